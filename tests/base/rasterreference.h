// Plain scalar statements of the drawing formulas, one channel at a time
// (channel 0 blue, 1 green, 2 red, 3 alpha), for checking the whole-word code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "base/ixaimage.h"

namespace rasterreference {

// Returns byte i of v, so Ch(0x80112233, 3) is 0x80 and Ch(0x80112233, 0) is 0x33.
inline uint32_t Ch(uint32_t v, int i) { return (v >> (8 * i)) & 0xFF; }
// Channel 0 goes in the lowest byte, and each value must already be below 256 or it spills into
// the next channel.
inline uint32_t Pack(const uint32_t c[4]) { return c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24; }

// Modes 0, 6, 7, 8, 10 and 11 apply to alpha as well as colour; the other modes set alpha to 0,
// and any unknown mode gives 0 in every channel.
inline uint32_t RefBlend(uint32_t mode, uint32_t s, uint32_t d) {
    uint32_t out[4];
    for (int i = 0; i < 4; ++i) {
        const int S = static_cast<int>(Ch(s, i)), D = static_cast<int>(Ch(d, i));
        const bool color = i < 3;
        int r = 0;
        switch (mode) {
            case 0: r = S; break;
            case 1: r = color ? std::min(255, S + D) : 0; break;
            case 2: r = color ? std::max(0, D - S) : 0; break;
            // Green halves each side before adding while the other colours add first, so S = D = 1
            // gives 0 in green but 1 in blue and red.
            case 3: r = !color ? 0 : i == 1 ? (S >> 1) + (D >> 1) : (S + D) >> 1; break;
            case 4: r = color ? (S + D) % 256 : 0; break;
            case 5: r = color ? (D - S + 256) % 256 : 0; break;
            case 6: r = S | D; break;
            case 7: r = S & D; break;
            case 8: r = S ^ D; break;
            // The product is divided by 256, not 255, so 255 and 255 give 254.
            case 9: r = color ? (S * D) >> 8 : 0; break;
            case 10: r = std::min(S, D); break;
            case 11: r = std::max(S, D); break;
            default: r = 0; break;
        }
        out[i] = static_cast<uint32_t>(r);
    }
    return Pack(out);
}

// DrawPixel on a format-22 pixel d.
inline uint32_t RefDrawPixel(uint32_t s, uint32_t d, BlitFlags flags) {
    // With no mode bit, no bit 4 and no t field set, the source replaces d unchanged.
    if ((flags & 0x1FF01F) == 0) return s;
    const uint32_t t = (flags >> 12) & 0x1FF;
    if (t >= 256) return d;
    uint32_t f, g;
    if (flags & 0x10) {
        // t sits in bits 12 to 20; bit 4 scales source alpha by 256 - t. For example, alpha 255
        // with t 128 gives w 127, so f is 128 and g is 128. In both branches f + g is 256, so the
        // shift by 8 below divides by their sum.
        const uint32_t w = ((s >> 24) * (256 - t)) >> 8;
        if (w == 0) return d;
        f = w + 1;
        g = 255 - w;
    } else {
        f = 256 - t;
        g = t;
    }
    const uint32_t r = RefBlend(flags & 15, s, d);
    // g is 0 when t is 0 without bit 4, or when alpha is 255 and t is 0 with it; the blend is then
    // returned without mixing.
    if (g == 0) return r;
    uint32_t out[4];
    for (int i = 0; i < 4; ++i) out[i] = (Ch(r, i) * f + Ch(d, i) * g) >> 8;
    return Pack(out);
}

// The 32-bit row loops, flags AND 0x1F in {0x00, 0x01, 0x10, 0x11}, t below 256.
inline uint32_t RefRowLoop(uint32_t s, uint32_t d, BlitFlags flags) {
    // v is the source weight and a is the source alpha.
    const uint32_t t = (flags >> 12) & 0x1FF, v = 256 - t, a = s >> 24;
    uint32_t out[4];
    switch (flags & 0x1F) {
        case 0x00:
            for (int i = 0; i < 4; ++i) out[i] = (Ch(s, i) * v + Ch(d, i) * t) >> 8;
            break;
        case 0x01:
            // At t 0, v is 256, so the source is added at full strength, and the sum saturates at
            // 255.
            for (int i = 0; i < 3; ++i)
                out[i] = std::min(255u, Ch(d, i) + (t == 0 ? Ch(s, i) : (Ch(s, i) * v) >> 8));
            out[3] = 0;
            break;
        case 0x10: {
            // With alpha 0 (after scaling), d is returned whole, alpha included. Otherwise d's
            // alpha is kept.
            const uint32_t aa = t == 0 ? a : (a * v) >> 8;
            if (aa == 0) return d;
            const uint32_t w = aa + 1;
            // Alpha 255 with t 0 gives w 256, so the colour comes out as the source exactly.
            for (int i = 0; i < 3; ++i) out[i] = (Ch(s, i) * w + Ch(d, i) * (256 - w)) >> 8;
            out[3] = Ch(d, 3);
            break;
        }
        default: {  // 0x11
            uint32_t w;
            if (t == 0) {
                if (a == 0) return d;
                w = a + 1;
            } else {
                // Alpha 255 with t 128 gives w = (256 * 128) >> 8 = 128.
                w = ((a + 1) * v) >> 8;
            }
            for (int i = 0; i < 3; ++i) out[i] = std::min(255u, Ch(d, i) + ((Ch(s, i) * w) >> 8));
            out[3] = 0;
            break;
        }
    }
    return Pack(out);
}

// Random pixels of up to 32 bits; the fourth bytes include 0 and 255, and
// some colours saturate when added.
inline void FillRandom32(IxaImage& image, uint32_t seed) {
    // The seed alone fixes the image, so each test can repeat it.
    std::mt19937 rng(seed);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            uint32_t v = rng();
            // Column 10 falls under both rules: alpha 0 from x % 5 == 0, then colour 0xF0 in each
            // channel from x % 7 == 3, with that zero alpha kept.
            if (x % 5 == 0) v &= 0x00FFFFFF;
            if (x % 5 == 1) v |= 0xFF000000;
            if (x % 7 == 3) v = (v & 0xFF000000) | 0x00F0F0F0;  // saturates when added
            image.SetPixel(x, y, v);
        }
}

}  // namespace rasterreference
