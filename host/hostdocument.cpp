/*
 * Builds the document an editor plug-in receives from a decoded picture. Host mode codes map to a
 * colour model, and only certain mode and depth pairs are served. MakeHostDocument checks mode,
 * depth, plane count and the input. It then asks the image budget for the converted copy and the
 * document together, and converts through ConvertHostPicture when the models differ. Finally it
 * interleaves the planes into padded rows with PlaneWriter at 8 bits, 16 bits or 32-bit float,
 * with CMYK inverted and extra planes filled as opaque. HostDocumentFormat describes that layout
 * as a Little CMS format word.
 */
#include "host/hostdocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <lcms2.h>

#include "host/hostcolor.h"
#include "libs/wxkr/units.h"

// Each listed mode gives its model; any other mode returns false and leaves model untouched.
bool HostModelOfMode(int16_t mode, HostModel& model) {
    switch (mode) {
        case plugInModeGrayScale: case plugInModeGray16: case plugInModeGray32: model = HostModel::Gray; return true;
        case plugInModeRGBColor: case plugInModeRGB48: case plugInModeRGB96: model = HostModel::Rgb; return true;
        case plugInModeCMYKColor: case plugInModeCMYK64: model = HostModel::Cmyk; return true;
        case plugInModeLabColor: case plugInModeLab48: model = HostModel::Lab; return true;
        default: return false;
    }
}

namespace {

std::string OutOfMemoryText(const HostSourceImage& picture, const PixelFormat& format) {
    return FormatOutOfMemoryText(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height), format,
                                 false)
        .utf8_str()
        .data();
}

// Writes the samples of one pixel at the host's depth.
struct PlaneWriter {
    // 8 or 16 bits per sample; any other value takes the float branch.
    int16_t depth;
    bool inverted;  // CMYK: the editor stores 0 for full ink
    // First byte of the pixel being written.
    uint8_t* out;
    // value: a sample of `bits` bits.
    void Put(int index, uint32_t value, int32_t bits) const {
        switch (depth) {
            case 8: {
                // 16 bits to 8 with rounding: 32768 gives (32768·255+32767)/65535 = 128.
                uint32_t v = bits == 8 ? value : (value * 255 + 32767) / 65535;
                out[index] = static_cast<uint8_t>(inverted ? 255 - v : v);
                break;
            }
            case 16: {
                // 8 bits to 16 by ×257, so 255 becomes 65535 and 128 becomes 32896.
                uint32_t v = bits == 8 ? value * 257 : value;
                // Padded rows leave samples unaligned.
                const uint16_t h = HostSample16(inverted ? 65535 - v : v);
                std::memcpy(out + 2 * index, &h, 2);
                break;
            }
            default: {
                // The 16-bit value the reader makes of the editor's sample, as a float.
                const uint32_t h = HostSample16(bits == 8 ? value * 257 : value);
                // Doubles h and subtracts one once its top bit is set: 16384 gives 32768, and
                // 32768 gives 65535.
                const float f = HostFloatForValue16(static_cast<uint16_t>(2 * h - (h >> 15)));
                std::memcpy(out + 4 * index, &f, 4);
            }
        }
    }
};

}  // namespace

float HostFloatForValue16(uint16_t v) {
    if (v == 0) return 0.0f;
    if (v == 65535) return 1.0f;
    // The reader computes pow(f, 0.6060606060606061) * 65535.4 and truncates:
    // aim at the middle of v's interval.
    const double target = (v + 0.5) / 65535.4;
    return static_cast<float>(std::pow(target, 1.0 / 0.6060606060606061));
}

// Plain modes take 8 or 16 bits, the 16-bit modes only 16, and the remaining mapped modes (the
// 32-bit ones) only 32.
bool IsHostModeSupported(int16_t mode, int16_t depth) {
    HostModel model;
    if (!HostModelOfMode(mode, model)) return false;
    switch (mode) {
        case plugInModeGrayScale: case plugInModeRGBColor: case plugInModeLabColor: case plugInModeCMYKColor:
            return depth == 8 || depth == 16;
        case plugInModeGray16: case plugInModeRGB48: case plugInModeLab48: case plugInModeCMYK64:
            return depth == 16;
        default:
            return depth == 32;
    }
}

// 1 for grey, 4 for CMYK, 3 for RGB and Lab, and 0 for an unknown mode.
int16_t HostColorPlanes(int16_t mode) {
    HostModel model;
    if (!HostModelOfMode(mode, model)) return 0;
    return model == HostModel::Gray ? 1 : model == HostModel::Cmyk ? 4 : 3;
}

// An unknown mode describes grey with every plane as a channel.
PixelFormat HostDocumentFormat(int16_t mode, int16_t depth, int16_t planes) {
    HostModel model = HostModel::Gray;
    const bool modelled = HostModelOfMode(mode, model);
    uint32_t space = PT_GRAY;
    if (model == HostModel::Rgb) space = PT_RGB;
    if (model == HostModel::Cmyk) space = PT_CMYK;
    if (model == HostModel::Lab) space = PT_Lab;
    // Little CMS words hold up to 15 channels and 7 extra ones.
    const int all = std::max<int>(planes, 1);
    const int channels = std::min(modelled ? HostColorPlanes(mode) : all, 15);
    const int extra = std::clamp(all - channels, 0, 7);
    // The clamps keep each count within its field of the format word. CMYK at 8 bits with 5 planes
    // gives 4 channels, 1 extra and 1 byte; depth 32 gives 4 bytes with the float flag.
    const int bytes = std::clamp(depth / 8, 1, 7);
    const uint32_t word = COLORSPACE_SH(space) | CHANNELS_SH(static_cast<uint32_t>(channels)) |
                          EXTRA_SH(static_cast<uint32_t>(extra)) | BYTES_SH(static_cast<uint32_t>(bytes)) |
                          FLOAT_SH(depth == 32 ? 1 : 0);
    return PixelFormat::FromCode(static_cast<int>(word));
}

// The formats MakeHostDocument will allocate, in order: the converted copy, only when the models
// differ (8 bits for an 8-bit document, 16 otherwise), then the document itself. Empty for an
// unserved mode, depth or plane count; planes -1 means the colour planes alone, and up to 7 extra
// planes are allowed.
std::vector<PixelFormat> HostDocumentCopies(HostModel pictureModel, int16_t mode, int16_t depth, int16_t planes) {
    HostModel model;
    if (!HostModelOfMode(mode, model) || !IsHostModeSupported(mode, depth)) return {};
    if (planes == -1) planes = HostColorPlanes(mode);
    if (planes < HostColorPlanes(mode) || planes > HostColorPlanes(mode) + 7) return {};
    std::vector<PixelFormat> copies;
    if (pictureModel != model) copies.push_back(HostPixelFormat(model, depth == 8 ? 8 : 16));
    copies.push_back(HostDocumentFormat(mode, depth, planes));
    return copies;
}

bool MakeHostDocument(const HostSourceImage& picture, int16_t mode, int16_t depth, int16_t planes,
                      int32_t stridePad, const std::string& cmykProfilePath, HostDocument& document,
                      std::string* error) {
    // Unlike ConvertHostPicture's lambda, this one always overwrites the caller's error.
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    HostModel model;
    if (!HostModelOfMode(mode, model) || !IsHostModeSupported(mode, depth)) return fail("mode and depth not served");
    const int16_t colorPlanes = HostColorPlanes(mode);
    if (planes == -1) planes = colorPlanes;
    if (planes < colorPlanes || planes > colorPlanes + 7) return fail("plane count not served");
    // The picture must be non-empty and hold at least height full rows.
    if (picture.width <= 0 || picture.height <= 0 || stridePad < 0 ||
        picture.samples.size() < picture.RowBytes() * static_cast<size_t>(picture.height))
        return fail("no image");

    // The converted copy and the document are asked of the image budget
    // before either is made: a conversion is long.
    const std::vector<PixelFormat> copies = HostDocumentCopies(picture.model, mode, depth, planes);
    const uint64_t pixels = static_cast<uint64_t>(picture.width) * static_cast<uint64_t>(picture.height);
    uint64_t together = 0;
    // The total runs on, so the second test covers the copy and the document together, and the
    // text names the format that no longer fits.
    for (const PixelFormat& format : copies) {
        together += pixels * static_cast<uint64_t>(format.GetBytesPerPixel());
        if (!ImageMemoryFits(together)) return fail(OutOfMemoryText(picture, format));
    }

    // A picture of another model becomes the document's, as an editor
    // converts a file it opens in another mode.
    HostSourceImage converted;
    const HostSourceImage* source = &picture;
    // A 32-bit float document is also converted at 16 bits; PlaneWriter makes the floats
    // afterwards.
    if (picture.model != model) {
        if (!ConvertHostPicture(picture, model, depth == 8 ? 8 : 16, cmykProfilePath, converted, error))
            return false;
        source = &converted;
    }

    document.mode = mode;
    document.depth = depth;
    document.planes = planes;
    document.width = source->width;
    document.height = source->height;
    document.iccProfile = source->iccProfile;
    // A CMYK file without a profile is taken to be in the CMYK profile, as
    // the host reads it when it converts it.
    if (model == HostModel::Cmyk && document.iccProfile.empty())
        document.iccProfile = ReadHostCmykProfile(cmykProfilePath);
    // Width 1000, RGB at 16 bits and no pad gives 1000·3·16/8 = 6000 bytes. The arithmetic is done
    // in 64 bits so the INT32_MAX test sees any overflow.
    const int64_t rowBytes = static_cast<int64_t>(source->width) * planes * depth / 8 + stridePad;
    if (rowBytes > INT32_MAX) return fail("rows too long");
    document.rowBytes = static_cast<int32_t>(rowBytes);
    document.pixels = HostSamples();
    try {
        // Every row, the last one included, gets the full rowBytes with its pad.
        document.pixels.resize(static_cast<size_t>(rowBytes * source->height));
    } catch (const std::bad_alloc&) {
        return fail(OutOfMemoryText(*source, copies.back()));
    }

    const int bytes = depth / 8;
    const bool inverted = model == HostModel::Cmyk;
    // Opaque at the source's depth, so Put scales it like any other sample.
    const uint32_t opaque = source->bits == 8 ? 255 : 65535;
    // Runs on across rows, taking the source's colour samples in order with no per-row offset.
    size_t sample = 0;
    for (int32_t y = 0; y < source->height; ++y) {
        uint8_t* out = document.pixels.data() + y * rowBytes;
        // Each pixel advances by planes·bytes; the pad at the end of a row is never written.
        for (int32_t x = 0; x < source->width; ++x, out += planes * bytes) {
            const PlaneWriter w{depth, inverted, out};
            for (int i = 0; i < colorPlanes; ++i) w.Put(i, source->Sample(sample++), source->bits);
            // Extra planes are opaque (stored inverted with CMYK's, as 0).
            for (int i = colorPlanes; i < planes; ++i) w.Put(i, opaque, source->bits);
        }
    }
    return true;
}
