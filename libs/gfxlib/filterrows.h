// Row helpers shared by the filters that work on 16-bit samples in their
// input's format.
#pragma once

#include <cstdint>

#include "base/imageaccessor.h"
#include "libs/gfxlib/gfxfilterhost.h"

namespace gfx16 {
// The host's input for the thread switched to its format at 16 bits per
// channel; format receives that format (empty without an input).
ImageAccessor* PrepareInput(GfxFilterHost* host, int32_t threadIndex, PixelFormat* format);
// Switches the output to the format when it differs (and the format is valid).
void UseFormat(ImageAccessor* output, const PixelFormat& format);
// Writes the row as zeros (rows must never be left uncommitted).
void WriteZeroRow(ImageAccessor* output, int32_t x, int32_t y, int32_t width, const void* client);
// Reads a parameter, 0 when absent.
double ReadReal(const FilterParams* params, const char* name, double scale = 0.0);
int32_t ReadInt(const FilterParams* params, const char* name);
}  // namespace gfx16
