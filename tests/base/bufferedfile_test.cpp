/*
 * Tests BufferedFile by wrapping a memory file that records each read reaching it, so each test
 * can check both the bytes returned and how many underlying reads the window saved. The tests
 * cover window placement after forward and backward reads, large reads that bypass or partly use
 * the window, seek clipping, writes cutting the window, mapping, files shorter than their claimed
 * size, and a long random run checked against a MemFile over the same bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/bufferedfile.h"
#include "base/file.h"

namespace {

// One underlying read, with its position and the count requested rather than the count returned.
struct Access {
    int64_t offset;
    uint32_t count;
    bool operator==(const Access&) const = default;
};

// What the test sees of the underlying file, also after it is closed.
struct Stats {
    std::vector<Access> reads;
    int unmaps = 0;
    bool closed = false;
};

// A memory file that records every read reaching it. It may claim a larger
// size than it holds, like a file cut short behind the reader's back.
class CountingFile : public IxaFile {
public:
    // A negative claimed size means the file reports the size of its data.
    CountingFile(std::vector<uint8_t>* data, Stats* stats, int64_t claimedSize = -1)
        : m_data(data), m_stats(stats), m_claimed(claimedSize) {
        m_openMode = kOpenAlways;
    }
    // The read is recorded before clipping, so the tests see what the buffered file asked for.
    uint32_t Read(void* buffer, uint32_t count) override {
        m_stats->reads.push_back({m_position, count});
        const int64_t available = static_cast<int64_t>(m_data->size()) - m_position;
        // The available count is negative when the position lies past the data, which can happen
        // when the claimed size is larger; clamping then returns 0.
        const uint32_t n = static_cast<uint32_t>(std::clamp<int64_t>(available, 0, count));
        if (n) std::memcpy(buffer, m_data->data() + m_position, n);
        m_position += n;
        return n;
    }
    uint32_t Write(const void* buffer, uint32_t count) override {
        if (m_data->size() < static_cast<size_t>(m_position) + count) m_data->resize(m_position + count);
        std::memcpy(m_data->data() + m_position, buffer, count);
        m_position += count;
        return count;
    }
    int64_t Tell() override { return m_position; }
    int64_t Seek(int64_t offset, int origin) override {
        // Origin 0 counts from the start, 1 from the current position, and any other value from
        // the end.
        const int64_t base = origin == 0 ? 0 : origin == 1 ? m_position : Size();
        // A negative target is refused with -1 and leaves the position as it was.
        if (base + offset < 0) return -1;
        return m_position = base + offset;
    }
    // Deletes itself; the stats belong to the test and stay readable afterwards.
    void Close() override {
        m_stats->closed = true;
        delete this;
    }
    const void* Map() override { return m_data->data(); }
    void Unmap() override { ++m_stats->unmaps; }

private:
    int64_t Size() const { return m_claimed >= 0 ? m_claimed : static_cast<int64_t>(m_data->size()); }

    std::vector<uint8_t>* m_data;
    Stats* m_stats;
    int64_t m_claimed;
    int64_t m_position = 0;
};

// A fixed linear congruential sequence, so each run gets the same bytes and a copy from the wrong
// offset fails memcmp.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> data(n);
    uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

// GetBuffered on the counting file yields its buffered wrapper; the cast reaches the window
// accessors the tests inspect, and CloseFile on it also closes the counting file.
BufferedFile* Wrap(std::vector<uint8_t>* data, Stats* stats, int64_t claimedSize = -1) {
    IxaFile* buffered = (new CountingFile(data, stats, claimedSize))->GetBuffered();
    return static_cast<BufferedFile*>(buffered);
}

TEST(BufferedFileTest, SmallReadsCostOneUnderlyingRead) {
    std::vector<uint8_t> data = Pattern(1000);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats);
    // A buffered file returns itself rather than wrapping again.
    EXPECT_EQ(file->GetBuffered(), file);
    EXPECT_EQ(file->GetSize(), 1000);
    uint8_t piece[10];
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(file->Read(piece, 10), 10u);
        ASSERT_EQ(std::memcmp(piece, data.data() + i * 10, 10), 0);
    }
    EXPECT_EQ(file->Read(piece, 10), 0u);
    // The whole 1000-byte file comes in with the first read, and the read at the end does not
    // reach the file again.
    EXPECT_EQ(stats.reads, (std::vector<Access>{{0, 1000}}));
    CloseFile(file);
    EXPECT_TRUE(stats.closed);
}

TEST(BufferedFileTest, WindowFollowsTheReadingDirection) {
    std::vector<uint8_t> data = Pattern(1 << 20);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats);
    uint8_t piece[10];
    file->Seek(500000, 0);
    ASSERT_EQ(file->Read(piece, 10), 10u);
    // After a forward read, the expected direction is 0.7 and the window starts at the read
    // position.
    EXPECT_NEAR(file->GetDirection(), 0.7, 1e-6);
    EXPECT_EQ(file->GetWindowStart(), 500000);

    file->Seek(499000, 0);
    ASSERT_EQ(file->Read(piece, 10), 10u);
    // The step back turns the direction negative, so the window is placed to hold 51379 bytes
    // before the read position.
    EXPECT_NEAR(file->GetDirection(), -0.49, 1e-6);
    EXPECT_EQ(file->GetWindowStart(), 499000 - 51379);  // int(0.49 * 104857)
    EXPECT_EQ(std::memcmp(piece, data.data() + 499000, 10), 0);
    CloseFile(file);
}

TEST(BufferedFileTest, LargeReadsAndReadsEndingInsideTheWindow) {
    std::vector<uint8_t> data = Pattern(1 << 20);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats);
    std::vector<uint8_t> out(300000);

    // Outside the window: straight to the file, no copy through the window.
    file->Seek(600000, 0);
    ASSERT_EQ(file->Read(out.data(), 100000), 100000u);
    // The request reaches the file exactly as made, with no window fill.
    EXPECT_EQ(stats.reads.back(), (Access{600000, 100000}));
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 600000, 100000), 0);

    // Starting inside the window: the window's bytes count in the result.
    file->Seek(10000, 0);
    file->Read(out.data(), 10);  // window now [10000, 141072)
    file->Seek(20000, 0);
    ASSERT_EQ(file->Read(out.data(), 250000), 250000u);
    // 141072 - 20000 = 121072 bytes come from the window, and the other 128928 come from one read
    // starting at the window's end.
    EXPECT_EQ(stats.reads.back(), (Access{141072, 250000 - 121072}));
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 20000, 250000), 0);

    // Starting before the window and ending inside it: whole and in order.
    file->Seek(700000, 0);
    file->Read(out.data(), 10);
    const int64_t windowStart = file->GetWindowStart();
    file->Seek(windowStart - 5000, 0);
    ASSERT_EQ(file->Read(out.data(), 8000), 8000u);
    EXPECT_EQ(std::memcmp(out.data(), data.data() + windowStart - 5000, 8000), 0);
    // The result is whole although its first 5000 bytes precede the window and the rest lie inside
    // it.
    EXPECT_EQ(file->Tell(), windowStart + 3000);
    CloseFile(file);
}

TEST(BufferedFileTest, SeekClipsToTheSize) {
    std::vector<uint8_t> data = Pattern(100);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats);
    // Seeks are clipped to 0 through the size: 500 becomes 100, 100 - 5 is 95, and 500 back from
    // the end clips to 0 where the counting file would return -1.
    EXPECT_EQ(file->Seek(500, 0), 100);
    EXPECT_EQ(file->Seek(-5, 1), 95);
    EXPECT_EQ(file->Seek(-500, 2), 0);
    EXPECT_EQ(file->Seek(-3, 2), 97);
    // An unknown origin yields 0 here, and a huge offset from the end is clipped to the size.
    EXPECT_EQ(file->Seek(10, 9), 0);
    EXPECT_EQ(file->Seek(INT64_MAX, 2), 100);
    EXPECT_FALSE(file->Truncate());
    CloseFile(file);
}

TEST(BufferedFileTest, WriteCutsTheWindowAndGoesThrough) {
    std::vector<uint8_t> data = Pattern(1000);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats);
    uint8_t piece[10];
    file->Read(piece, 10);
    EXPECT_EQ(file->GetWindowFill(), 1000u);
    file->Seek(300, 0);
    EXPECT_EQ(file->Write("NEW", 3), 3u);
    // The write keeps only the window's bytes before the write position and goes straight to the
    // file.
    EXPECT_EQ(file->GetWindowFill(), 300u);
    EXPECT_EQ(std::memcmp(data.data() + 300, "NEW", 3), 0);
    file->Seek(299, 0);
    ASSERT_EQ(file->Read(piece, 5), 5u);
    // Byte 299 still comes from the old contents and the next three bytes are the written ones, so
    // no stale window bytes are served.
    EXPECT_EQ(piece[0], data[299]);
    EXPECT_EQ(std::memcmp(piece + 1, "NEW", 3), 0);

    // Writing at the end grows the size.
    file->Seek(0, 2);
    EXPECT_EQ(file->Write("tail", 4), 4u);
    EXPECT_EQ(file->GetSize(), 1004);
    CloseFile(file);
}

TEST(BufferedFileTest, MapShowsTheUnderlyingFile) {
    std::vector<uint8_t> data = Pattern(5000);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats);
    uint8_t piece[10];
    file->Seek(4000, 0);
    file->Read(piece, 10);
    EXPECT_EQ(file->MapView(), data.data());
    // Mapping resets the position to 0 and empties the window.
    EXPECT_EQ(file->Tell(), 0);
    EXPECT_EQ(file->GetWindowFill(), 0u);
    file->ReleaseView();
    EXPECT_EQ(stats.unmaps, 1);
    // Reading again after the map works from a fresh window.
    ASSERT_EQ(file->Read(piece, 10), 10u);
    EXPECT_EQ(std::memcmp(piece, data.data(), 10), 0);
    // Closing a mapped buffered file unmaps the underlying file too.
    file->MapView();
    CloseFile(file);
    // Closing while mapped unmaps the underlying file once more before closing it.
    EXPECT_EQ(stats.unmaps, 2);
    EXPECT_TRUE(stats.closed);
}

TEST(BufferedFileTest, FileShorterThanItsSizeEndsTheRead) {
    std::vector<uint8_t> data = Pattern(1000);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats, 300000);  // claims far more than it holds
    EXPECT_EQ(file->GetSize(), 300000);
    std::vector<uint8_t> out(200000);
    file->Seek(950, 0);
    // Only 50 bytes exist from 950, so the read ends there although the claimed size is far
    // larger.
    EXPECT_EQ(file->Read(out.data(), 100), 50u);
    EXPECT_EQ(std::memcmp(out.data(), data.data() + 950, 50), 0);
    file->Seek(2000, 0);
    EXPECT_EQ(file->Read(out.data(), 100), 0u);
    file->Seek(500, 0);
    // The large read also stops at what the file returns: 500 bytes from 500.
    EXPECT_EQ(file->Read(out.data(), 150000), 500u);
    CloseFile(file);

    // Line reading over such a file ends too, with what the file holds.
    std::vector<uint8_t> text(1000, 'a');
    Stats textStats;
    BufferedFile* lines = Wrap(&text, &textStats, 300000);
    // With no newline and a size that overstates the data, the line still ends with the 1000 bytes
    // held.
    EXPECT_EQ(lines->ReadLine().Length(), 1000u);
    CloseFile(lines);
}

TEST(BufferedFileTest, RandomAccessMatchesAMemoryFile) {
    std::vector<uint8_t> data = Pattern(1 << 20);
    Stats stats;
    BufferedFile* file = Wrap(&data, &stats);
    MemFile* reference = NewMemFileView(data.data(), static_cast<uint32_t>(data.size()));

    // A fixed seed makes a failing op repeatable; the op index is printed on mismatch.
    std::mt19937 random(20240611);
    std::vector<uint8_t> got(250000), want(250000);
    const int64_t size = static_cast<int64_t>(data.size());
    int64_t position = 0;
    for (int op = 0; op < 4000; ++op) {
        const int kind = static_cast<int>(random() % 10);
        if (kind < 3) {
            // Three ops in ten jump to a spot from 1000 before the start to 999 past the end, so
            // both files must clip alike; three step back, and the rest read on.
            position = static_cast<int64_t>(random() % (data.size() + 2000)) - 1000;
        } else if (kind < 6) {
            position -= static_cast<int64_t>(random() % 3000);  // walking backwards
        }
        ASSERT_EQ(file->Seek(position, 0), reference->Seek(position, 0));
        uint32_t count;
        const int span = static_cast<int>(random() % 10);
        // Six reads in ten are under 200 bytes, three under 40000, and one from 90000 to 239999,
        // which still fits the 250000-byte buffers.
        if (span < 6)
            count = random() % 200;
        else if (span < 9)
            count = random() % 40000;
        else
            count = 90000 + random() % 150000;
        const uint32_t n = file->Read(got.data(), count);
        ASSERT_EQ(n, reference->Read(want.data(), count)) << "op " << op;
        ASSERT_EQ(std::memcmp(got.data(), want.data(), n), 0) << "op " << op;
        ASSERT_EQ(file->Tell(), reference->Tell());
        position = file->Tell();
    }
    // Fewer underlying reads than ops shows the window served some reads by itself.
    EXPECT_LT(stats.reads.size(), 4000u);

    // Sequential small reads: one underlying read per window.
    stats.reads.clear();
    file->Seek(0, 0);
    uint8_t piece[100];
    while (file->Tell() < size) file->Read(piece, 100);
    // With the 131072-byte window seen earlier, 1 MiB takes 8 fills; the bound leaves one spare.
    EXPECT_LE(stats.reads.size(), 9u);

    // Backwards in small pieces: about one read per 104857 bytes once settled.
    stats.reads.clear();
    for (int64_t p = size - 100; p >= 0; p -= 100) {
        file->Seek(p, 0);
        ASSERT_EQ(file->Read(piece, 100), 100u);
        ASSERT_EQ(std::memcmp(piece, data.data() + p, 100), 0);
    }
    // 1048576 / 104857 is 10, so backward reading may cost up to 13 underlying reads.
    EXPECT_LE(stats.reads.size(), static_cast<size_t>(size / 104857 + 3));
    CloseFile(reference);
    CloseFile(file);
}

}  // namespace
