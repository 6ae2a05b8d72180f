// Helpers shared by the raster's source files; not part of its interface.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/ixaimage.h"

namespace rasterdetail {

inline uint64_t Load(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

inline void Store(uint8_t* p, uint64_t v, int bytes) { std::memcpy(p, &v, static_cast<size_t>(bytes)); }

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

// Maps a coordinate into [0, size): wrapped or clamped to the nearest edge.
inline int64_t Fold(int64_t c, int32_t size, bool wrap) {
    if (c >= 0 && c < size) return c;
    if (wrap) {
        const int64_t r = c % size;
        return r < 0 ? r + size : r;
    }
    return c < 0 ? 0 : size - 1;
}

inline uint32_t GetTransparency(BlitFlags flags) {
    return (flags & kBlitTransparencyMask) >> kBlitTransparencyShift;
}

// ---------------------------------------------------------------------------
// Whole-word arithmetic on 32-bit pixels: red and blue travel together under
// 0x00FF00FF, green alone under 0x0000FF00, so no lane can carry into the next.

// Colour channels times w / 256 (w <= 256); the fourth byte becomes 0.
inline uint32_t ScaleColor(uint32_t s, uint32_t w) {
    return ((((s & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu) | ((((s & 0x0000FF00u) * w) >> 8) & 0x0000FF00u);
}

// Colour channels min(255, d + s); the fourth byte becomes 0.
inline uint32_t AddColorSaturated(uint32_t d, uint32_t s) {
    uint32_t rb = (d & 0x00FF00FFu) + (s & 0x00FF00FFu);
    const uint32_t rbCarry = rb & 0x01000100u;
    rb = (rb | (rbCarry - (rbCarry >> 8))) & 0x00FF00FFu;
    uint32_t g = (d & 0x0000FF00u) + (s & 0x0000FF00u);
    const uint32_t gCarry = g & 0x00010000u;
    g = (g | (gCarry - (gCarry >> 8))) & 0x0000FF00u;
    return rb | g;
}

// Colour channels (s x w + d x (256 - w)) >> 8 (w <= 256); the fourth byte becomes 0.
inline uint32_t MixColor(uint32_t s, uint32_t d, uint32_t w) {
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((s & 0x00FF00FFu) * w + (d & 0x00FF00FFu) * iw) >> 8) & 0x00FF00FFu;
    const uint32_t g = (((s & 0x0000FF00u) * w + (d & 0x0000FF00u) * iw) >> 8) & 0x0000FF00u;
    return rb | g;
}

// All four bytes (s x f + d x g) >> 8 (f + g <= 256).
inline uint32_t MixAll(uint32_t s, uint32_t d, uint32_t f, uint32_t g) {
    const uint32_t rb = (((s & 0x00FF00FFu) * f + (d & 0x00FF00FFu) * g) >> 8) & 0x00FF00FFu;
    const uint32_t ag = ((((s >> 8) & 0x00FF00FFu) * f + ((d >> 8) & 0x00FF00FFu) * g)) & 0xFF00FF00u;
    return rb | ag;
}

// The 32-bit row loops of same-layout blits in modes 0 and 1, chosen by
// flags AND 0x1F, for a transparency below 256. source(i) gives the i-th
// source pixel of the row; a is the source's fourth byte whatever it means.
template <typename Source>
inline void BlendRow32(uint8_t* dst, int64_t count, const Source& source, BlitFlags flags) {
    const uint32_t t = GetTransparency(flags);
    const uint32_t v = 256 - t;
    switch (flags & (kBlitModeMask | kBlitSourceAlpha)) {
        case 0x00:
            for (int64_t i = 0; i < count; ++i, dst += 4) Store32(dst, MixAll(source(i), Load32(dst), v, t));
            break;
        case 0x01:
            if (t == 0) {
                for (int64_t i = 0; i < count; ++i, dst += 4)
                    Store32(dst, AddColorSaturated(Load32(dst), source(i)));
            } else {
                for (int64_t i = 0; i < count; ++i, dst += 4)
                    Store32(dst, AddColorSaturated(Load32(dst), ScaleColor(source(i), v)));
            }
            break;
        case 0x10:
            for (int64_t i = 0; i < count; ++i, dst += 4) {
                const uint32_t s = source(i);
                const uint32_t a = t == 0 ? s >> 24 : ((s >> 24) * v) >> 8;
                if (a == 0) continue;
                const uint32_t d = Load32(dst);
                Store32(dst, MixColor(s, d, a + 1) | (d & 0xFF000000u));
            }
            break;
        case 0x11:
            for (int64_t i = 0; i < count; ++i, dst += 4) {
                const uint32_t s = source(i);
                const uint32_t a = s >> 24;
                uint32_t w;
                if (t == 0) {
                    if (a == 0) continue;
                    w = a + 1;
                } else {
                    w = ((a + 1) * v) >> 8;
                }
                Store32(dst, AddColorSaturated(Load32(dst), ScaleColor(s, w)));
            }
            break;
        default: break;
    }
}

}  // namespace rasterdetail
