// File doubles and file helpers for codec tests: a memory file that refuses
// writes beyond a limit and records what happened to it (the record outlives
// the file, which deletes itself on Close), sparse files for sizes above
// 4 GiB, and the generated fixtures.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"

namespace formatstest {

struct FileRecord {
    std::string bytes;
    int64_t writeLimit = -1;  // total bytes the file accepts; -1 no limit
    int writeCalls = 0;
    bool closed = false;
};

class RecordingFile : public IxaFile {
public:
    explicit RecordingFile(std::shared_ptr<FileRecord> record) : m_record(std::move(record)) {
        m_openMode = kCreate;
    }

    uint32_t Read(void* buffer, uint32_t count) override {
        const std::string& bytes = m_record->bytes;
        if (m_position >= static_cast<int64_t>(bytes.size())) return 0;
        const auto n = static_cast<uint32_t>(std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - m_position));
        std::memcpy(buffer, bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    // Writes what fits below the limit; the rest is refused (a short count).
    uint32_t Write(const void* buffer, uint32_t count) override {
        ++m_record->writeCalls;
        int64_t allowed = count;
        if (m_record->writeLimit >= 0) allowed = std::clamp<int64_t>(m_record->writeLimit - m_position, 0, count);
        std::string& bytes = m_record->bytes;
        if (static_cast<int64_t>(bytes.size()) < m_position + allowed)
            bytes.resize(static_cast<size_t>(m_position + allowed));
        if (allowed) std::memcpy(bytes.data() + m_position, buffer, static_cast<size_t>(allowed));
        m_position += allowed;
        return static_cast<uint32_t>(allowed);
    }
    int64_t Tell() override { return m_position; }
    int64_t GetSize() override { return static_cast<int64_t>(m_record->bytes.size()); }
    int64_t Seek(int64_t offset, int origin) override {
        const int64_t base = origin == 1 ? m_position : origin == 2 ? GetSize() : 0;
        m_position = std::clamp<int64_t>(base + offset, 0, GetSize());
        return m_position;
    }
    void Close() override {
        m_record->closed = true;
        delete this;
    }
    const void* Map() override { return m_record->bytes.data(); }
    void Unmap() override {}

private:
    ~RecordingFile() override = default;

    std::shared_ptr<FileRecord> m_record;
    int64_t m_position = 0;
};

// A file on disk with holes: pieces of bytes at their offsets, the whole
// file total bytes long. Takes no disk space for the holes.
inline bool WriteSparseFile(const std::string& path, const std::vector<std::pair<uint64_t, std::string>>& pieces,
                            uint64_t total) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
    for (const auto& [offset, bytes] : pieces)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

// The generated fixtures (tests/formats/fixtures/make_fixtures.py, run by
// CTest before this program).
inline std::string FixturePath(const std::string& name) { return std::string(AMPLORA_FORMATS_FIXTURES) + "/" + name; }

inline bool HaveFixture(const std::string& name) {
    struct stat info {};
    return ::stat(FixturePath(name).c_str(), &info) == 0;
}

}  // namespace formatstest

// Fails the test when a generated fixture is missing (run the program through
// CTest, or make_fixtures.py by hand).
#define REQUIRE_FIXTURE(name)                                                                   \
    do {                                                                                        \
        if (!::formatstest::HaveFixture(name))                                                  \
            FAIL() << "missing fixture " << (name) << ": run ctest -R formats (fixture setup)"; \
    } while (0)
