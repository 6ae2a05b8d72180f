/*
 * Converts single pixel values between the formats named by PixelFormat codes. PixelToArgb32 and
 * Argb32ToPixel go through one 32-bit value holding alpha, red, green and blue bytes from high to
 * low. ConvertPixel goes between any two formats through 16-bit channels, so wide formats keep
 * their precision. Grey targets come from a weighted sum of red, green and blue. Four-ink values
 * use the same ink-minus-black rule at either width. Custom formats and unknown codes give 0 as
 * targets, and also as sources in the two 32-bit routines.
 */
#include "base/pixelconvert.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// Copies the top bits into the freed low bits so the full range maps onto 0 to 255: 31 gives 255
// and 16 gives 132.
inline uint32_t Expand5To8(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6To8(uint32_t v) { return (v << 2) | (v >> 4); }
// 0x8421 repeats five bits four times in 20 bits, and the top 16 are kept, so 31 gives 0xFFFF.
inline uint32_t Expand5To16(uint32_t v) { return (v * 0x8421u) >> 4; }
// 0x41041 repeats six bits four times (24 bits); the top 16 of those are the widened value.
inline uint32_t Expand6To16(uint32_t v) { return (v * 0x41041u) >> 8; }

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Channels sit c, m, y, k from the low byte up. Each colour is 255 minus its ink and the black,
// floored at 0, and the result is opaque.
inline uint32_t CmykToArgb32(uint32_t v) {
    const int32_t c = v & 0xFF, m = (v >> 8) & 0xFF, y = (v >> 16) & 0xFF, k = (v >> 24) & 0xFF;
    const int32_t r = 255 - c - k, g = 255 - m - k, b = 255 - y - k;
    return kOpaque | Rgb(r > 0 ? r : 0, g > 0 ? g : 0, b > 0 ? b : 0);
}

// Black is 255 minus the brightest channel, and each ink is its channel's gap to that brightest
// one; alpha is dropped. Red 200, green 100, blue 50 gives inks 0, 100, 150 and black 55, which
// CmykToArgb32 turns back into the same colour.
inline uint32_t Argb32ToCmyk(uint32_t argb) {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint32_t m = r > g ? r : g;
    if (b > m) m = b;
    return (m - r) | ((m - g) << 8) | ((m - b) << 16) | ((255 - m) << 24);
}

}  // namespace

uint32_t PixelToArgb32(uint32_t v, PixelFormat format) {
    if (format.IsCustom()) return 0;
    switch (format.m_code) {
        case 2:
        // Only the lowest bit counts: 1 is opaque white and 0 is opaque black.
        case 7: return (v & 1) ? 0xFFFFFFFFu : kOpaque;
        case 3:
        // Multiplying by 0x555555 copies the level into all three bytes at full scale: 3 gives
        // white and 1 gives 0x555555.
        case 8: return kOpaque | (v & 3) * 0x555555u;
        case 4:
        case 9: return kOpaque | (v & 15) * 0x111111u;
        case 5:
        case 10: return kOpaque | (v & 0xFF) * 0x010101u;
        // Only the high byte of the 16-bit grey is kept.
        case 11: return kOpaque | ((v >> 8) & 0xFF) * 0x010101u;
        case 12: return ((v >> 8) & 0xFF) << 24 | (v & 0xFF) * 0x010101u;
        case 13: return ((v >> 24) & 0xFF) << 24 | ((v >> 8) & 0xFF) * 0x010101u;
        case 14:
        case 15: {
            // Multiplying by 17 maps a nibble 0..15 onto 0..255, so 15 gives 255.
            const uint32_t a = format.m_code == 15 ? ((v >> 12) & 15) * 17 : 255;
            return (a << 24) | Rgb(((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
        }
        case 16:
        case 17: {
            // Code 16 is always opaque. Code 17 is opaque only when its top bit is set.
            const uint32_t a = format.m_code == 16 || (v & 0x8000) ? 255 : 0;
            return (a << 24) | Rgb(Expand5To8((v >> 10) & 31), Expand5To8((v >> 5) & 31), Expand5To8(v & 31));
        }
        case 18:
            return kOpaque | Rgb(Expand5To8((v >> 11) & 31), Expand6To8((v >> 5) & 63), Expand5To8(v & 31));
        // The low byte becomes red here, the reverse of codes 20 to 22.
        case 19: return kOpaque | Rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
        case 20:
        case 21: return kOpaque | (v & 0xFFFFFF);
        // Code 22 passes its alpha through. Codes 20 and 21 are forced opaque.
        case 22: return v;
        case 23: return CmykToArgb32(v);
        default: return 0;
    }
}

uint32_t Argb32ToPixel(uint32_t argb, PixelFormat format) {
    if (format.IsCustom()) return 0;
    const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Weights 21, 27 and 16 sum to 64, so white gives 255. The grey cases keep its top bits; for
    // example, l >> 7 gives one bit.
    const uint32_t l = (21 * r + 27 * g + 16 * b) >> 6;
    switch (format.m_code) {
        case 2:
        case 7: return l >> 7;
        case 3:
        case 8: return l >> 6;
        case 4:
        case 9: return l >> 4;
        case 5:
        case 10: return l;
        // These weights sum to 257, so white gives 255 * 257 = 65535.
        case 11: return 65 * r + 108 * g + 84 * b;
        case 12: return l | (a << 8);
        // Alpha is widened to 16 bits by multiplying by 257 and placed in the upper half.
        case 13: return (65 * r + 108 * g + 84 * b) | ((a * 257) << 16);
        case 14: return ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        case 15: return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        case 16: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        // Alpha keeps only its top bit, so 128 and above is opaque.
        case 17: return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        case 18: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        case 19: return (b << 16) | (g << 8) | r;
        case 20:
        case 21:
        // The value is copied whole, alpha byte included.
        case 22: return argb;
        case 23: return Argb32ToCmyk(argb);
        default: return 0;
    }
}

uint64_t ConvertPixel(uint64_t value, PixelFormat from, PixelFormat to) {
    if (from.IsEqual(to)) return value;

    const uint32_t v = static_cast<uint32_t>(value);
    // Returns the 16-bit field at position i, counting from the low end.
    const auto word = [value](int i) { return static_cast<uint32_t>(value >> (16 * i)) & 0xFFFF; };
    // Alpha starts opaque for sources that carry none. A custom or unknown source decodes as
    // opaque black.
    uint32_t r = 0, g = 0, b = 0, a = 0xFFFF;
    switch (from.IsCustom() ? -1 : from.m_code) {
        case 2:
        case 7: r = g = b = (v & 1) * 0xFFFF; break;
        case 3:
        case 8: r = g = b = (v & 3) * 0x5555; break;
        case 4:
        case 9: r = g = b = (v & 15) * 0x1111; break;
        case 5:
        // Multiplying by 257 widens a byte exactly: 0xFF gives 0xFFFF.
        case 10: r = g = b = (v & 0xFF) * 257; break;
        case 11: r = g = b = v & 0xFFFF; break;
        case 12:
            r = g = b = (v & 0xFF) * 257;
            a = ((v >> 8) & 0xFF) * 257;
            break;
        case 13:
            r = g = b = v & 0xFFFF;
            // v holds 32 bits, so the shift leaves exactly the 16-bit alpha.
            a = v >> 16;
            break;
        case 14:
        case 15:
            r = ((v >> 8) & 15) * 0x1111;
            g = ((v >> 4) & 15) * 0x1111;
            b = (v & 15) * 0x1111;
            if (from.m_code == 15) a = ((v >> 12) & 15) * 0x1111;
            break;
        case 16:
        case 17:
            r = Expand5To16((v >> 10) & 31);
            g = Expand5To16((v >> 5) & 31);
            b = Expand5To16(v & 31);
            if (from.m_code == 17) a = (v & 0x8000) ? 0xFFFF : 0;
            break;
        case 18:
            r = Expand5To16((v >> 11) & 31);
            g = Expand6To16((v >> 5) & 63);
            b = Expand5To16(v & 31);
            break;
        case 19:
            r = (v & 0xFF) * 257;
            g = ((v >> 8) & 0xFF) * 257;
            b = ((v >> 16) & 0xFF) * 257;
            break;
        case 20:
        case 21:
        case 22:
            b = (v & 0xFF) * 257;
            g = ((v >> 8) & 0xFF) * 257;
            r = ((v >> 16) & 0xFF) * 257;
            // Only code 22 reads an alpha byte; codes 20 and 21 stay opaque.
            if (from.m_code == 22) a = (v >> 24) * 257;
            break;
        case 23: {
            const uint32_t argb = CmykToArgb32(v);
            r = ((argb >> 16) & 0xFF) * 257;
            g = ((argb >> 8) & 0xFF) * 257;
            b = (argb & 0xFF) * 257;
            // CmykToArgb32 always returns full alpha, so this gives 0xFFFF.
            a = (argb >> 24) * 257;
            break;
        }
        case 24:
            r = word(0);
            g = word(1);
            b = word(2);
            break;
        case 25:
        case 26:
        case 27:
            b = word(0);
            g = word(1);
            r = word(2);
            if (from.m_code == 27) a = word(3);
            break;
        case 28: {
            // The 16-bit-per-channel form of CmykToArgb32, with the same flooring at 0 and alpha
            // left at full.
            const int32_t c = word(0), m = word(1), y = word(2), k = word(3);
            const int32_t rr = 65535 - c - k, gg = 65535 - m - k, bb = 65535 - y - k;
            r = rr > 0 ? rr : 0;
            g = gg > 0 ? gg : 0;
            b = bb > 0 ? bb : 0;
            break;
        }
        default: break;
    }

    // With 16-bit channels the sum is at most 64 * 65535, which is under 2^22, so it fits in 32
    // bits. Shifting by 21, 20, 18, 14 and 6 leaves 1, 2, 4, 8 and 16 bits of grey.
    const uint32_t s = 21 * r + 27 * g + 16 * b;
    // These 64-bit copies keep the shifts by 32 and 48 below from overflowing.
    const uint64_t r64 = r, g64 = g, b64 = b, a64 = a;
    switch (to.IsCustom() ? -1 : to.m_code) {
        case 2:
        case 7: return s >> 21;
        case 3:
        case 8: return s >> 20;
        case 4:
        case 9: return s >> 18;
        case 5:
        case 10: return s >> 14;
        case 11: return s >> 6;
        // The high byte of alpha lands in bits 8 to 15, above the 8-bit grey.
        case 12: return (s >> 14) | ((a >> 8) << 8);
        case 13: return (s >> 6) | (a64 << 16);
        case 14: return ((r >> 12) << 8) | ((g >> 12) << 4) | (b >> 12);
        case 15: return ((a >> 12) << 12) | ((r >> 12) << 8) | ((g >> 12) << 4) | (b >> 12);
        case 16: return ((r >> 11) << 10) | ((g >> 11) << 5) | (b >> 11);
        // Alpha keeps only its top bit.
        case 17: return ((a >> 15) << 15) | ((r >> 11) << 10) | ((g >> 11) << 5) | (b >> 11);
        case 18: return ((r >> 11) << 11) | ((g >> 10) << 5) | (b >> 11);
        case 19: return (r >> 8) | ((g >> 8) << 8) | ((b >> 8) << 16);
        case 20: return (b >> 8) | ((g >> 8) << 8) | ((r >> 8) << 16);
        case 21:
        // Codes 21 and 22 also write the high byte of alpha into the top byte.
        case 22: return (b >> 8) | ((g >> 8) << 8) | ((r >> 8) << 16) | ((a >> 8) << 24);
        // Channels are narrowed to bytes and packed, then converted; Argb32ToCmyk discards the
        // alpha.
        case 23: return Argb32ToCmyk(((a >> 8) << 24) | Rgb(r >> 8, g >> 8, b >> 8));
        case 24: return r64 | (g64 << 16) | (b64 << 32);
        case 25:
        case 26: return b64 | (g64 << 16) | (r64 << 32);
        case 27: return b64 | (g64 << 16) | (r64 << 32) | (a64 << 48);
        case 28: {
            uint64_t m = r > g ? r : g;
            if (b > m) m = b;
            // Same rule as Argb32ToCmyk at 16 bits per channel; alpha is not stored.
            return (m - r64) | ((m - g64) << 16) | ((m - b64) << 32) | ((65535 - m) << 48);
        }
        // A custom or unknown target gives 0.
        default: return 0;
    }
}
