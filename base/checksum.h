// Rotating 32-bit checksums for cache keys and image-state values.
#pragma once

#include <cstdint>

// Over little-endian 32-bit words, then the last one to three bytes singly.
uint32_t CalcChecksum(const void* data, uint64_t count);

// Folds the checksums of several byte blocks into one running value.
class ChecksumAccumulator {
public:
    explicit ChecksumAccumulator(uint32_t start) : m_value(start) {}

    // Returns the block's own checksum.
    uint32_t Add(const void* data, uint64_t length);
    uint32_t Value() const { return m_value; }

private:
    uint32_t m_value;
};
