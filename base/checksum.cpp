/*
 * Computes a rotating checksum that mixes each unit into a hash seeded with the byte count, and
 * folds per-block checksums into a running value.
 */
#include "base/checksum.h"

#include <bit>

namespace {

inline void Mix(uint32_t& h, uint32_t& sum, uint32_t unit) {
    h ^= unit - sum;
    sum += unit;
    // The rotation amount depends on the hash itself, taken modulo 32.
    h = std::rotl(h, static_cast<int>((h - 13u) & 31u));
}

}  // namespace

uint32_t CalcChecksum(const void* data, uint64_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t h = static_cast<uint32_t>(count);
    uint32_t sum = 0;
    uint64_t left = count;
    for (; left >= 4; left -= 4, p += 4)
        Mix(h, sum, uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    for (; left; --left, ++p) Mix(h, sum, *p);
    return h;
}

uint32_t ChecksumAccumulator::Add(const void* data, uint64_t length) {
    const uint32_t c = CalcChecksum(data, length);
    m_value = std::rotl(c ^ m_value, 11) + 666u;
    return c;
}
