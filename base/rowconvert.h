// Whole-row pixel conversion: PixelFormat::ConvertRow (declared with the
// format) and the palette expansion in front of it, over Little CMS 2.
#pragma once

#include <cstdint>

#include "base/pixelformat.h"

// Expands palette indices (0xAARRGGBB entries) and converts the row to the
// destination format. Indices of fewer than eight bits are taken from the
// least significant bits of each byte upwards; the palette must hold an entry
// for every index the source's depth can give (at most 256). Without a
// palette: the source format's ConvertRow with the fallback allowed.
void ConvertPaletteRow(const void* source, void* destination, const PixelFormat& sourceFormat,
                       const PixelFormat& destFormat, uint32_t count, const uint32_t* palette);

// Silences Little CMS's error reports; called once at start.
void IgnoreColorManagementErrors();

// The ICC profile a source's samples are in. CMYK rows converted with one go
// through it to sRGB (relative colorimetric, black point compensated);
// without one, or when Little CMS cannot use it, by the plain ink formula.
// The bytes stay the owner's; the key tells the cached transforms apart.
struct SourceColorProfile {
    const void* bytes = nullptr;
    uint32_t size = 0;
    uint64_t key = 0;  // ColorProfileKey of the bytes
};

// A 64-bit digest of the profile's bytes; 0 for none.
uint64_t ColorProfileKey(const void* bytes, uint32_t size);

// How many Little CMS transforms the row conversions made so far. Each
// (source word, destination word, profile) in use is made once while it
// stays among the few kept.
uint64_t GetColorTransformsMade();
