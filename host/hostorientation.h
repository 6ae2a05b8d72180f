// A photo editor hands over the picture as it shows it: upright, whatever
// orientation the file states for its stored pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/hostimagefile.h"

class hlMetadata;

// Turns and flips the picture (rows of width pixels of pixelBytes bytes, no
// padding) as the metadata's orientation asks, swapping the sides and the
// resolutions with a quarter turn, and makes the metadata state orientation 1.
// Nothing changes without metadata or with orientation 1. False, the picture
// and the metadata as they were, when the upright copy cannot be held.
bool UprightHostPicture(HostSamples& pixels, int32_t& width, int32_t& height, size_t pixelBytes,
                        double& xResolution, double& yResolution, hlMetadata* metadata);
