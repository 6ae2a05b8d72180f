// The host's own reading of an image file: the pixels in the file's own
// colour model and depth, and its ICC profile, Exif, IPTC and XMP in the
// forms the editor hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/pixelformat.h"
#include "host/hostmemory.h"
#include "host/standinhost.h"

enum class HostModel { Gray, Rgb, Cmyk, Lab };


// A picture as the host holds it: samples of 8 or 16 bits (in the machine's
// byte order), the channels of a pixel side by side, rows back to back.
// CMYK samples are ink amounts (0 none); Lab 8 holds L x 255 / 100 and
// a + 128, b + 128; Lab 16 holds L x 65535 / 100 and a x 256 + 32768,
// b x 256 + 32768. Steps that rearrange pixels work on BytesPerPixel units.
struct HostSourceImage {
    int32_t width = 0;
    int32_t height = 0;
    HostModel model = HostModel::Rgb;
    int32_t bits = 8;
    HostSamples samples;
    double xResolution = 72;
    double yResolution = 72;
    std::string name;
    std::vector<uint8_t> iccProfile, exif, iptc, xmp;

    int32_t Channels() const { return model == HostModel::Gray ? 1 : model == HostModel::Cmyk ? 4 : 3; }
    int32_t BytesPerPixel() const { return Channels() * bits / 8; }
    size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel()); }
    // Sample i of the whole picture (channels of pixel 0, then pixel 1, ...).
    uint32_t Sample(size_t i) const {
        if (bits == 8) return samples[i];
        uint16_t v;
        std::memcpy(&v, samples.data() + 2 * i, 2);
        return v;
    }
};

// The layout of the host's samples of a model at 8 or 16 bits.
PixelFormat HostPixelFormat(HostModel model, int32_t bits);

// A picture of width x height pixels of R, G, B bytes; an empty one when it
// cannot be held.
HostSourceImage HostRgbPicture(const uint8_t* rgb, int32_t width, int32_t height);

// The whole-picture copies the caller will hold beside the samples (a
// converted picture, a document), each the picture's size in its format, for
// a picture as the file describes it (size, model and depth; no samples).
using HostCopiesBeside = std::function<std::vector<PixelFormat>(const HostSourceImage& described)>;

// Reads the file through the registered codecs (the caller registers them
// and holds the toolkit's initialisation). False with a message on failure.
// The samples and the copies beside them are asked of the image budget from
// the file's description, before anything is decoded: a picture that could
// not be held is refused with the out-of-memory text of the first of them
// the budget cannot cover.
bool ReadHostSourceImage(const std::string& path, HostSourceImage& image, std::string* error,
                         const HostCopiesBeside& beside = nullptr);

// The Exif block, IPTC records and XMP packet of a carrier's parts; a part
// that cannot be encoded stays empty.
void EncodeHostMetadata(const struct ExivMetadataBlock& block, std::vector<uint8_t>& exif,
                        std::vector<uint8_t>& iptc, std::vector<uint8_t>& xmp);
