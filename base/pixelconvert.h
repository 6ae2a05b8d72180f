// Single pixels between formats: to and from 32-bit ARGB (0xAARRGGBB, format
// 22) and between any two formats through four 16-bit channels. Values are the
// little-endian integers of a pixel's bytes; unsupported formats give 0.
#pragma once

#include <cstdint>

#include "base/pixelformat.h"

uint32_t PixelToArgb32(uint32_t value, PixelFormat format);
uint32_t Argb32ToPixel(uint32_t argb, PixelFormat format);
// 64-bit ARGB (format 27) keeps blue in bits 0-15, green 16-31, red 32-47, alpha 48-63.
uint64_t ConvertPixel(uint64_t value, PixelFormat from, PixelFormat to);
