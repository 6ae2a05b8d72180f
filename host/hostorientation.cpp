/*
 * Turns a picture upright as its metadata's orientation asks, by copying every pixel into a second
 * buffer of the same size from where the stored picture keeps it, then swapping the buffers. The
 * metadata is set to orientation 1 only once that copy is held, so a failed allocation leaves the
 * picture and the metadata as they were.
 */
#include "host/hostorientation.h"

#include <cstring>
#include <new>
#include <utility>

#include "formats/metadata.h"

bool UprightHostPicture(HostSamples& pixels, int32_t& width, int32_t& height, size_t pixelBytes,
                        double& xResolution, double& yResolution, hlMetadata* metadata) {
    if (!metadata) return true;
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // A picture with no pixels, or with fewer bytes than its sides claim, is left alone and
    // reported as done.
    if (width <= 0 || height <= 0 || pixels.size() < w * h * pixelBytes) return true;
    const int orientation = GetImageOrientation(*metadata);
    // Orientation 1 is still written back, so the metadata ends up stating it.
    if (orientation == 1) {
        SetImageOrientation(*metadata, 1);
        return true;
    }

    // Orientations 5 to 8 store the picture turned a quarter: its rows are
    // the upright picture's columns.
    const bool turned = orientation >= 5;
    const size_t outWidth = turned ? h : w, outHeight = turned ? w : h;
    HostSamples upright;
    try {
        // The copy has the same byte count, because a quarter turn only exchanges the sides.
        upright.resize(pixels.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    SetImageOrientation(*metadata, 1);
    for (size_t y = 0; y < outHeight; ++y) {
        uint8_t* out = upright.data() + y * outWidth * pixelBytes;
        for (size_t x = 0; x < outWidth; ++x, out += pixelBytes) {
            // Where the stored picture holds upright pixel (x, y).
            size_t sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                // With w 4 and h 3 under orientation 6, upright pixel (0,0) comes from stored
                // (0,2), the stored picture's bottom-left pixel.
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(out, pixels.data() + (sy * w + sx) * pixelBytes, pixelBytes);
        }
    }
    pixels.swap(upright);
    // Once turned, the sides and the resolutions swap together, so the dpi stays with its axis.
    if (turned) {
        std::swap(width, height);
        std::swap(xResolution, yResolution);
    }
    return true;
}
