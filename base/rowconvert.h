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
