// The host's image as an image file: the pixel format of the host's mode,
// depth and planes.
#pragma once

#include <cstdint>

#include "base/pixelformat.h"
#include "platform/pluginhost.h"

// The format for a host mode, depth and plane count (planes -1: the mode's own
// channels); code 0 when none fits.
PixelFormat HostPixelFormatOf(int32_t mode, int32_t depth, int32_t planes);
// The format of the current export record's image; false (code 0) when none fits.
bool GetHostPixelFormat(PixelFormat& format);
