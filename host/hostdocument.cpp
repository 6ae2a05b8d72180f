#include "host/hostdocument.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

enum class Model { Gray, Rgb, Cmyk, Lab };

bool ModelOf(int16_t mode, Model& model) {
    switch (mode) {
        case plugInModeGrayScale: case plugInModeGray16: case plugInModeGray32: model = Model::Gray; return true;
        case plugInModeRGBColor: case plugInModeRGB48: case plugInModeRGB96: model = Model::Rgb; return true;
        case plugInModeCMYKColor: case plugInModeCMYK64: model = Model::Cmyk; return true;
        case plugInModeLabColor: case plugInModeLab48: model = Model::Lab; return true;
        default: return false;
    }
}

// The colour planes of one pixel, each as a fraction of full scale for 16
// and 32 bits or a byte value for 8 bits, in the editor's stored sense.
struct PlaneWriter {
    int16_t depth;
    uint8_t* out;
    void Put(int index, uint32_t value8, uint32_t value16) const {
        switch (depth) {
            case 8: out[index] = static_cast<uint8_t>(value8); break;
            case 16: {
                // Padded rows leave samples unaligned.
                const auto v = static_cast<uint16_t>(value16);
                std::memcpy(out + 2 * index, &v, 2);
                break;
            }
            default: {
                // 0..32768 to the 16-bit value the reader makes of it, then to a float.
                const uint32_t v16 = 2 * value16 - (value16 >> 15);
                const float f = HostFloatForValue16(static_cast<uint16_t>(v16));
                std::memcpy(out + 4 * index, &f, 4);
            }
        }
    }
};

uint32_t To32768(uint32_t value8) { return (value8 * 32768 + 127) / 255; }

}  // namespace

float HostFloatForValue16(uint16_t v) {
    if (v == 0) return 0.0f;
    if (v == 65535) return 1.0f;
    // The reader computes pow(f, 0.6060606060606061) * 65535.4 and truncates:
    // aim at the middle of v's interval.
    const double target = (v + 0.5) / 65535.4;
    return static_cast<float>(std::pow(target, 1.0 / 0.6060606060606061));
}

bool IsHostModeSupported(int16_t mode, int16_t depth) {
    Model model;
    if (!ModelOf(mode, model)) return false;
    switch (mode) {
        case plugInModeGrayScale: case plugInModeRGBColor: case plugInModeLabColor: case plugInModeCMYKColor:
            return depth == 8 || depth == 16;
        case plugInModeGray16: case plugInModeRGB48: case plugInModeLab48: case plugInModeCMYK64:
            return depth == 16;
        default:
            return depth == 32;
    }
}

int16_t HostColorPlanes(int16_t mode) {
    Model model;
    if (!ModelOf(mode, model)) return 0;
    return model == Model::Gray ? 1 : model == Model::Cmyk ? 4 : 3;
}

bool MakeHostDocument(const uint8_t* rgb, int32_t width, int32_t height, int64_t sourceStride, int16_t mode,
                      int16_t depth, int16_t planes, int32_t stridePad, HostDocument& document, std::string* error) {
    auto fail = [error](const char* text) {
        if (error) *error = text;
        return false;
    };
    Model model;
    if (!ModelOf(mode, model) || !IsHostModeSupported(mode, depth)) return fail("mode and depth not served");
    const int16_t colorPlanes = HostColorPlanes(mode);
    if (planes == -1) planes = colorPlanes;
    if (planes < colorPlanes || planes > colorPlanes + 7) return fail("plane count not served");
    if (width <= 0 || height <= 0 || stridePad < 0) return fail("no image");

    document.mode = mode;
    document.depth = depth;
    document.planes = planes;
    document.width = width;
    document.height = height;
    const int64_t rowBytes = static_cast<int64_t>(width) * planes * depth / 8 + stridePad;
    if (rowBytes > INT32_MAX) return fail("rows too long");
    document.rowBytes = static_cast<int32_t>(rowBytes);
    document.pixels.assign(static_cast<size_t>(rowBytes * height), 0);

    // Lab through Little CMS's built-in sRGB and Lab (D50) profiles.
    std::unique_ptr<void, void (*)(void*)> labTransform(nullptr, [](void* t) {
        if (t) cmsDeleteTransform(t);
    });
    if (model == Model::Lab) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        labTransform.reset(cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
        if (!labTransform) return fail("no Lab transform");
    }

    const int bytes = depth / 8;
    std::vector<cmsCIELab> labRow(model == Model::Lab ? static_cast<size_t>(width) : 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = rgb + y * sourceStride;
        uint8_t* out = document.pixels.data() + y * rowBytes;
        if (model == Model::Lab) cmsDoTransform(labTransform.get(), source, labRow.data(), static_cast<cmsUInt32Number>(width));
        for (int32_t x = 0; x < width; ++x, source += 3, out += planes * bytes) {
            const PlaneWriter w{depth, out};
            const uint32_t r = source[0], g = source[1], b = source[2];
            switch (model) {
                case Model::Gray: {
                    const uint32_t v = (r * 299 + g * 587 + b * 114 + 500) / 1000;
                    w.Put(0, v, To32768(v));
                    break;
                }
                case Model::Rgb:
                    w.Put(0, r, To32768(r));
                    w.Put(1, g, To32768(g));
                    w.Put(2, b, To32768(b));
                    break;
                case Model::Cmyk: {
                    // Ink amounts by the plain formula, stored inverted (255 = no ink).
                    const uint32_t k = 255 - std::max({r, g, b});
                    const uint32_t ink[4] = {
                        k == 255 ? 0 : (255 - r - k) * 255 / (255 - k),
                        k == 255 ? 0 : (255 - g - k) * 255 / (255 - k),
                        k == 255 ? 0 : (255 - b - k) * 255 / (255 - k), k};
                    for (int i = 0; i < 4; ++i) w.Put(i, 255 - ink[i], 32768 - To32768(ink[i]));
                    break;
                }
                case Model::Lab: {
                    const cmsCIELab& lab = labRow[static_cast<size_t>(x)];
                    const double l = std::clamp(lab.L, 0.0, 100.0);
                    const double a = std::clamp(lab.a, -128.0, 127.0);
                    const double bb = std::clamp(lab.b, -128.0, 127.0);
                    w.Put(0, static_cast<uint32_t>(std::lround(l * 255.0 / 100.0)),
                          static_cast<uint32_t>(std::lround(l * 32768.0 / 100.0)));
                    w.Put(1, static_cast<uint32_t>(std::lround(a + 128.0)),
                          static_cast<uint32_t>(std::lround(a * 128.0 + 16384.0)));
                    w.Put(2, static_cast<uint32_t>(std::lround(bb + 128.0)),
                          static_cast<uint32_t>(std::lround(bb * 128.0 + 16384.0)));
                    break;
                }
            }
            // Extra planes are opaque; CMYK planes are all stored inverted.
            for (int i = colorPlanes; i < planes; ++i) {
                if (model == Model::Cmyk)
                    w.Put(i, 0, 0);
                else
                    w.Put(i, 255, 32768);
            }
        }
    }
    return true;
}
