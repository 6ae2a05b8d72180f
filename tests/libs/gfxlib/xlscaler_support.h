// Helpers for running the XL scaler directly over in-memory 16-bit images.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/ixaimage.h"
#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/interpolation/xlscaler.h"

namespace xltest {

// Holds the source image and serves it as every input to a scaler built from kXlScalerDescription.
class XlHost : public GfxFilterHost {
public:
    XlHost(int32_t width, int32_t height, const PixelFormat& format)
        : GfxFilterHost(kXlScalerDescription), image(width, height, format), input(&image, 0) {}
    ImageAccessor* GetInputAccessor(int32_t) override { return &input; }
    void Set(const char* name, double value) { GetParams()->SetReal(GetParams()->Find(name), value); }
    // destWidth, destHeight and skinFilter are integer parameters and go through SetInt; the
    // others are real.
    void SetInt(const char* name, int32_t value) { GetParams()->SetInt(GetParams()->Find(name), value); }
    // The whole source onto a dw x dh destination, with the given tuning.
    void Scale(int32_t dw, int32_t dh, double sharpness = 1.5, double edge = 0, double detail = 0, bool skin = true) {
        // The source size is taken from the image, and sourceX and sourceY are not reset, so a
        // crop set earlier stays in force.
        Set("sourceWidth", image.GetWidth());
        Set("sourceHeight", image.GetHeight());
        SetInt("destWidth", dw);
        SetInt("destHeight", dh);
        Set("sharpness", sharpness);
        Set("edgeBoost", edge);
        Set("detailBoost", detail);
        SetInt("skinFilter", skin ? 1 : 0);
    }
    // Row y as 16-bit samples from column 0; callers index it by x times the samples per pixel.
    uint16_t* Row(int32_t y) { return reinterpret_cast<uint16_t*>(image.GetPixelAddress(0, y)); }
    IxaImage image;
    IxaImageAccessor input;
};

inline std::unique_ptr<MphView2> MakeXl(GfxFilterHost& host) {
    return std::unique_ptr<MphView2>(static_cast<MphView2*>(CreateGfxFilter<MphView2>(&host, -1)));
}

// Renders rectangle r of a destination image of the host's destination size.
inline std::unique_ptr<IxaImage> RunXl(XlHost& host, bool refine, const IntRect* part = nullptr) {
    const FilterParams* p = host.GetParams();
    // The destination size is read back from the parameters, so Scale or SetInt must have set it
    // first.
    const int32_t dw = p->GetInt(p->Find("destWidth")), dh = p->GetInt(p->Find("destHeight"));
    // The output always has 16 bits per channel, so an 8-bit source yields a 16-bit result.
    auto out = std::make_unique<IxaImage>(dw, dh, host.image.GetFormat().WithBitsPerChannel(16));
    IxaImageAccessor acc(out.get(), 0);
    auto f = MakeXl(host);
    f->SetRefinement(refine);
    // Without a part, the whole destination is requested; with one, only that rectangle is passed
    // to SetUp.
    const IntRect r = part ? *part : IntRect(0, 0, dw, dh);
    f->SetUp(r, dw, dh, acc.GetFormat());
    f->RunRows(&acc);
    f->FinishRun();
    return out;
}

// Runs 64-bit FNV-1a over width times bytes-per-pixel bytes of each row, so any row padding beyond
// that is not hashed.
inline uint64_t HashImage(const IxaImage& image) {
    uint64_t h = 1469598103934665603ull;
    const int32_t bytes = image.GetWidth() * image.GetFormat().GetBytesPerPixel();
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        const uint8_t* p = image.GetPixelAddress(0, y);
        for (int32_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// A synthetic test picture: a hard edge, a soft ramp, a diagonal line, fine
// texture and (when rgb) a skin-coloured patch.
inline void FillPattern(IxaImage& image) {
    const int32_t n = image.GetFormat().GetChannelCount();
    // Samples per pixel can exceed the channel count in padded formats; the extra samples are left
    // unwritten.
    const int32_t spp = image.GetFormat().GetBytesPerPixel() / 2;
    uint32_t seed = 12345;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetPixelAddress(0, y));
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            for (int32_t c = 0; c < n; ++c) {
                int32_t v;
                if (x < 8) v = y < 10 ? 0 : 65535;                               // hard edge
                else if (x < 16) v = (x - 8) * 8000 + c * 1000;                  // ramp
                else if (x < 24) v = (x - 16 == y % 8) ? 60000 : 5000;           // diagonal lines
                else {
                    // The seed carries over from row to row, so the texture depends on the image's
                    // width as well as its position.
                    seed = seed * 1664525u + 1013904223u;                       // texture
                    v = 20000 + static_cast<int32_t>((seed >> 16) % 12000);
                }
                // Overrides every region for x 4 to 11 and y 14 to 19 when there are at least
                // three channels; channels past 2 get 65535.
                if (x >= 4 && x < 12 && y >= 14 && y < 20 && n >= 3) {
                    const int32_t skin[3] = {26000, 32000, 42000};             // B, G, R in samples 0, 1, 2
                    v = c < 3 ? skin[c] : 65535;
                }
                row[x * spp + c] = static_cast<uint16_t>(v);
            }
        }
    }
}

}  // namespace xltest
