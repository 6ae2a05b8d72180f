// Little-endian field decoding and a block-buffered sequential reader for the
// codecs that parse their files themselves (BMP, TGA, GIF): one file read per
// block instead of one per byte or pixel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/file.h"
#include "base/memroutines.h"

inline uint16_t LeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LeU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t LeI32(const uint8_t* p) { return static_cast<int32_t>(LeU32(p)); }
inline void PutLeU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLeU32(uint8_t* p, uint32_t v) {
    PutLeU16(p, v);
    PutLeU16(p + 2, v >> 16);
}

// Reads count bytes in pieces the file's 32-bit transfers can take; false
// when fewer arrived.
inline bool ReadFileFully(IxaFile* file, void* buffer, uint64_t count) {
    constexpr uint64_t kPiece = 0x40000000;
    auto* out = static_cast<uint8_t*>(buffer);
    while (count) {
        const auto piece = static_cast<uint32_t>(std::min(count, kPiece));
        const uint32_t got = file->Read(out, piece);
        if (got != piece) return false;
        out += got;
        count -= got;
    }
    return true;
}

// Sequential reads from the file's current position through a block buffer.
// The file position runs ahead of what was consumed; Sync puts it back.
class BlockReader {
public:
    static constexpr uint32_t kBlockSize = 0x10000;

    explicit BlockReader(IxaFile* file) : m_file(file) {
        m_buffer = static_cast<uint8_t*>(MemAlloc(kBlockSize));
        if (m_buffer) {
            m_capacity = kBlockSize;
        } else {
            m_buffer = m_small;
            m_capacity = sizeof m_small;
        }
    }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;
    ~BlockReader() {
        if (m_buffer != m_small) MemFree(m_buffer);
    }

    bool Byte(uint8_t& value) {
        if (m_position == m_fill && !Fill()) return false;
        value = m_buffer[m_position++];
        return true;
    }

    // All count bytes, or false.
    bool Read(void* destination, uint64_t count) {
        auto* out = static_cast<uint8_t*>(destination);
        while (count) {
            if (m_position == m_fill && !Fill()) return false;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, m_fill - m_position));
            std::memcpy(out, m_buffer + m_position, n);
            m_position += n;
            out += n;
            count -= n;
        }
        return true;
    }

    // Skips count bytes; false when the file ends first.
    bool Skip(uint64_t count) {
        const uint32_t buffered = m_fill - m_position;
        if (count <= buffered) {
            m_position += static_cast<uint32_t>(count);
            return true;
        }
        count -= buffered;
        m_position = m_fill = 0;
        const int64_t target = m_file->Tell() + static_cast<int64_t>(count);
        return target >= 0 && target <= m_file->GetSize() && m_file->Seek(target, 0) == target;
    }

    // The file position of the next unread byte.
    int64_t Tell() const { return m_file->Tell() - (m_fill - m_position); }
    void Sync() {
        if (m_position != m_fill) m_file->Seek(Tell(), 0);
        m_position = m_fill = 0;
    }

private:
    bool Fill() {
        m_position = 0;
        m_fill = m_file->Read(m_buffer, m_capacity);
        return m_fill != 0;
    }

    IxaFile* m_file;
    uint8_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_fill = 0;
    uint32_t m_position = 0;
    uint8_t m_small[256];
};
