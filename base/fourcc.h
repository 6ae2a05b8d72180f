// Four-character identifiers ('tsxl', 'TIFF') as 32-bit values, first
// character in the most significant byte.
#pragma once

#include <cstdint>

constexpr uint32_t FourCharCode(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[3]));
}

static_assert(FourCharCode("TIFF") == 0x54494646u);
