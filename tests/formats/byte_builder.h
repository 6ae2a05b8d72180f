// Builds the bytes of edge-case image files and fuzz seeds field by field:
// little- or big-endian integers, texts, padding, and patches at an offset
// once a later field's position is known.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"

namespace formatstest {

class ByteBuilder {
public:
    explicit ByteBuilder(bool bigEndian = false) : m_bigEndian(bigEndian) {}

    void SetBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    uint8_t* Data() { return m_bytes.data(); }
    std::string String() const { return std::string(m_bytes.begin(), m_bytes.end()); }

    ByteBuilder& U8(uint32_t value) {
        m_bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    ByteBuilder& U16(uint32_t value) { return Int(value, 2); }
    ByteBuilder& U32(uint32_t value) { return Int(value, 4); }
    ByteBuilder& U64(uint64_t value) { return Int(value, 8); }
    // Explicit byte order for formats that mix them.
    ByteBuilder& U16Le(uint32_t value) { return IntOrdered(value, 2, false); }
    ByteBuilder& U32Le(uint32_t value) { return IntOrdered(value, 4, false); }
    ByteBuilder& U16Be(uint32_t value) { return IntOrdered(value, 2, true); }
    ByteBuilder& U32Be(uint32_t value) { return IntOrdered(value, 4, true); }
    // The text's bytes without a terminator.
    ByteBuilder& Text(const char* text) { return Raw(text, std::strlen(text)); }
    ByteBuilder& Raw(const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        m_bytes.insert(m_bytes.end(), p, p + count);
        return *this;
    }
    ByteBuilder& Raw(const std::vector<uint8_t>& bytes) { return Raw(bytes.data(), bytes.size()); }
    ByteBuilder& Fill(size_t count, uint8_t value = 0) {
        m_bytes.insert(m_bytes.end(), count, value);
        return *this;
    }
    // Pads to a multiple of the alignment.
    ByteBuilder& Align(size_t alignment, uint8_t value = 0) {
        while (alignment && m_bytes.size() % alignment) m_bytes.push_back(value);
        return *this;
    }
    ByteBuilder& PadTo(size_t size, uint8_t value = 0) {
        if (m_bytes.size() < size) m_bytes.resize(size, value);
        return *this;
    }
    ByteBuilder& Truncate(size_t size) {
        if (m_bytes.size() > size) m_bytes.resize(size);
        return *this;
    }

    // Overwrites bytes at an offset in the builder's byte order (growing as needed).
    ByteBuilder& Patch8(size_t offset, uint32_t value) { return PatchInt(offset, value, 1, m_bigEndian); }
    ByteBuilder& Patch16(size_t offset, uint32_t value) { return PatchInt(offset, value, 2, m_bigEndian); }
    ByteBuilder& Patch32(size_t offset, uint32_t value) { return PatchInt(offset, value, 4, m_bigEndian); }
    ByteBuilder& Patch64(size_t offset, uint64_t value) { return PatchInt(offset, value, 8, m_bigEndian); }

    // A memory file over a copy of the bytes (closed with CloseFile).
    MemFile* NewFile() const {
        MemFile* file = NewMemFile();
        if (!m_bytes.empty()) file->Write(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
        file->Seek(0, 0);
        return file;
    }

private:
    ByteBuilder& Int(uint64_t value, int size) { return IntOrdered(value, size, m_bigEndian); }
    ByteBuilder& IntOrdered(uint64_t value, int size, bool bigEndian) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + static_cast<size_t>(size));
        return PatchInt(at, value, size, bigEndian);
    }
    ByteBuilder& PatchInt(size_t offset, uint64_t value, int size, bool bigEndian) {
        if (m_bytes.size() < offset + static_cast<size_t>(size)) m_bytes.resize(offset + static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (bigEndian ? size - 1 - i : i);
            m_bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> shift);
        }
        return *this;
    }

    std::vector<uint8_t> m_bytes;
    bool m_bigEndian;
};

}  // namespace formatstest
