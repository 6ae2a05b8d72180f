// Drawing into an image: blended pixels, blits between images and fills.
#include <cstring>

#include "base/ixaimage.h"
#include "base/memroutines.h"
#include "base/pixelconvert.h"
#include "base/rasterdetail.h"

using namespace rasterdetail;

namespace {

// These are the 32-bit and 64-bit ARGB formats that colours pass through when DrawPixel64, Blit
// and FillArea convert between formats.
constexpr PixelFormat kArgb32 = PixelFormat::FromCode(22);
constexpr PixelFormat kRgb32 = PixelFormat::FromCode(21);
constexpr PixelFormat kArgb64 = PixelFormat::FromCode(27);

// The blend modes on 32-bit ARGB values.
uint32_t BlendArgb(uint32_t mode, uint32_t s, uint32_t d) {
    // Colour channels through op, alpha 0.
    const auto colors = [s, d](auto op) {
        // Each colour channel's result is masked to 8 bits before it is shifted back, so a channel
        // that overflows wraps inside its own byte instead of carrying into its neighbour: adding
        // 200 and 100 gives 44. The loop stops below bit 24, which leaves alpha at 0.
        uint32_t r = 0;
        for (int shift = 0; shift < 24; shift += 8)
            r |= (op((s >> shift) & 0xFF, (d >> shift) & 0xFF) & 0xFFu) << shift;
        return r;
    };
    // All four channels through op.
    const auto all = [s, d](auto op) {
        // There is no mask here, because the only ops passed in, minimum and maximum, already
        // return values from 0 to 255.
        uint32_t r = 0;
        for (int shift = 0; shift < 32; shift += 8)
            r |= op((s >> shift) & 0xFF, (d >> shift) & 0xFF) << shift;
        return r;
    };
    // The mode is the flags' mode bits. The cases below cover 0 to 11, and every other value falls
    // to the default.
    switch (mode) {
        case 0: return s;
        case 1: return AddColorSaturated(d, s);
        // Gives the destination minus the source for each colour channel, stopping at 0:
        // destination 50 and source 80 give 0.
        case 2: return colors([](uint32_t a, uint32_t b) { return b > a ? b - a : 0u; });
        case 3:
            // Averages the two colours. Red and blue are added in one 32-bit sum, where each
            // lane's total of at most 510 stays inside its 16-bit lane, then halved and masked.
            // Green is halved before adding, so red 200 and 100 give 150 while green 201 and 99
            // give 100 plus 49, which is 149. Alpha comes out 0.
            return (((s & 0x00FF00FFu) + (d & 0x00FF00FFu)) >> 1 & 0x00FF00FFu) |
                   ((((s >> 8) & 0xFF) >> 1) + (((d >> 8) & 0xFF) >> 1)) << 8;
        case 4: return colors([](uint32_t a, uint32_t b) { return a + b; });
        // Unlike mode 2, this wraps within the byte: destination 10 minus source 20 gives 246.
        case 5: return colors([](uint32_t a, uint32_t b) { return b - a; });
        case 6: return s | d;
        case 7: return s & d;
        case 8: return s ^ d;
        // The product is divided by 256, not 255, so 255 times 255 gives 254.
        case 9: return colors([](uint32_t a, uint32_t b) { return (a * b) >> 8; });
        // Minimum and maximum take alpha along with the colours, byte by byte.
        case 10: return all([](uint32_t a, uint32_t b) { return a < b ? a : b; });
        case 11: return all([](uint32_t a, uint32_t b) { return a > b ? a : b; });
        default: return 0;  // 12 to 15: black, alpha 0
    }
}

// Weights of the source (f) and the destination (g), summing to 256, of a
// colour with 8-bit alpha a; false when nothing is to be drawn.
inline bool GetWeights(uint32_t a, BlitFlags flags, uint32_t& f, uint32_t& g) {
    // A transparency of 256 or more hides the colour entirely. Without source alpha the weights
    // are 256 - t and t, so t 64 gives 192 and 64. With source alpha, w scales the alpha by the
    // opacity, and f = w + 1 with g = 255 - w keeps the sum at 256: alpha 255 at t 0 gives 256 and
    // 0, and alpha 128 gives 129 and 127.
    const uint32_t t = GetTransparency(flags);
    if (t >= 256) return false;
    if (!(flags & kBlitSourceAlpha)) {
        f = 256 - t;
        g = t;
        return true;
    }
    const uint32_t w = (a * (256 - t)) >> 8;
    // A weight of 0 means the source adds nothing, so callers skip the pixel instead of rewriting
    // it unchanged.
    if (w == 0) return false;
    f = w + 1;
    g = 255 - w;
    return true;
}

// The same with 16-bit weights summing to 65536 and a 16-bit alpha.
inline bool GetWeights16(uint64_t a, BlitFlags flags, uint64_t& f, uint64_t& g) {
    // Without source alpha, f is the 8-bit weight times 256, so t 64 gives 49152 and 16384. With
    // source alpha, alpha 65535 at t 0 gives w 65535 and weights of 65536 and 0, which is a fully
    // opaque source.
    const uint32_t t = GetTransparency(flags);
    if (t >= 256) return false;
    if (!(flags & kBlitSourceAlpha)) {
        f = (256 - t) * 256u;
        g = 65536 - f;
        return true;
    }
    const uint64_t w = (a * (256 - t)) >> 8;
    if (w == 0) return false;
    f = w + 1;
    g = 65535 - w;
    return true;
}

// Rows of equal layout copied byte for byte. Overlapping rows of one image
// are moved in the order that reads every row before it is overwritten.
void CopyRows(uint8_t* dst, const uint8_t* src, int64_t rowBytes, int64_t rows, int32_t dstStride,
              int32_t srcStride) {
    // Finds the lowest and highest byte addresses the rows touch. A negative stride walks
    // downwards from p, so its span lies below p.
    const auto extent = [rowBytes, rows](const uint8_t* p, int32_t stride, const uint8_t*& lo,
                                         const uint8_t*& hi) {
        const int64_t span = (rows - 1) * static_cast<int64_t>(stride);
        lo = span < 0 ? p + span : p;
        hi = (span < 0 ? p : p + span) + rowBytes;
    };
    const uint8_t *dLo, *dHi, *sLo, *sHi;
    extent(dst, dstStride, dLo, dHi);
    extent(src, srcStride, sLo, sHi);
    // Regions that share no byte go through MemCopy2D in one call.
    if (dHi <= sLo || sHi <= dLo) {
        MemCopy2D(dst, src, static_cast<uint64_t>(rowBytes), static_cast<uint64_t>(rows), dstStride,
                  srcStride);
        return;
    }
    // When the rows overlap and the strides are equal, and the destination lies further along the
    // direction the rows advance, rows are copied from the last to the first so no source row is
    // overwritten before it is read; memmove handles any overlap within a row. A destination 100
    // bytes past a source with stride 100 copies its last row first.
    const bool upwards = dstStride == srcStride && (dst > src) == (dstStride > 0);
    for (int64_t i = 0; i < rows; ++i) {
        const int64_t r = upwards ? rows - 1 - i : i;
        std::memmove(dst + r * dstStride, src + r * srcStride, static_cast<size_t>(rowBytes));
    }
}

// Clips a span [pos, pos + size) of a line of limit pixels, moving the
// matching position of the other image along.
inline void ClipSpan(int64_t& pos, int64_t& size, int64_t& other, int64_t limit) {
    // The part of the span before 0 is cut off, and the other image's position moves by the same
    // amount: pos -3, size 10 and other 5 become 0, 7 and 8. A span that starts at or past the
    // limit ends with a size of 0 or less, which callers test.
    if (pos < 0) {
        size += pos;
        other -= pos;
        pos = 0;
    }
    size = Min(size, limit - pos);
}

void FillArea(IxaImage& image, int64_t x, int64_t y, int64_t width, int64_t height, uint32_t argb,
              BlitFlags flags);

}  // namespace

// ---------------------------------------------------------------------------
// Single pixels

void IxaImage::DrawPixel(int32_t x, int32_t y, uint32_t argb, BlitFlags flags) {
    // A pixel outside the image is dropped, or wrapped into it when kBlitWrap is set; PlacePixel
    // updates x and y.
    if (!PlacePixel(x, y, flags)) return;
    // With no blending bits, the colour is stored as it is and its alpha is not used as a weight.
    if ((flags & kBlitBlendMask) == 0) {
        SetPixelArgb32(x, y, argb);
        return;
    }
    uint32_t f, g;
    if (!GetWeights(argb >> 24, flags, f, g)) return;
    const uint32_t d = GetPixelArgb32(x, y, flags);
    // The blend mode picks the colour, which is then mixed with the old destination pixel by the
    // weights; a g of 0 leaves the mode's result alone.
    uint32_t r = BlendArgb(flags & kBlitModeMask, argb, d);
    if (g != 0) r = MixAll(r, d, f, g);
    SetPixelArgb32(x, y, r);
}

void IxaImage::DrawPixel64(int32_t x, int32_t y, uint64_t argb64, BlitFlags flags) {
    if (!PlacePixel(x, y, flags)) return;
    if ((flags & kBlitBlendMask) == 0) {
        SetPixelArgb64(x, y, argb64);
        return;
    }
    // Destinations with 8 bits per channel or fewer take the colour converted to 32 bits, with or
    // without alpha to match, and go through DrawPixel.
    if (m_format.GetBitsPerChannel() <= 8) {
        DrawPixel(
            x, y,
            static_cast<uint32_t>(ConvertPixel(argb64, kArgb64, m_format.HasAlpha() ? kArgb32 : kRgb32)),
            flags);
        return;
    }
    if (flags & kBlitModeMask) {
        // Blend modes run at 8 bits per channel.
        DrawPixel(x, y, static_cast<uint32_t>(ConvertPixel(argb64, kArgb64, kArgb32)), flags);
        return;
    }
    // Mixes all four lanes at 16 bits, alpha included: source alpha 32768 at t 0 gives weights of
    // 32769 and 32767, and a source lane of 65535 over 0 becomes 32768.
    uint64_t f, g;
    if (!GetWeights16(argb64 >> 48, flags, f, g)) return;
    uint64_t result = argb64;
    if (g != 0) {
        const uint64_t d = GetPixelArgb64(x, y, flags);
        result = 0;
        for (int shift = 0; shift < 64; shift += 16)
            result |= ((((argb64 >> shift) & 0xFFFF) * f + ((d >> shift) & 0xFFFF) * g) >> 16) << shift;
    }
    SetPixelArgb64(x, y, result);
}

// ---------------------------------------------------------------------------
// Blits

void IxaImage::Blit(const IntRect& rect, IxaImage& dst, int32_t x, int32_t y, BlitFlags flags) const {
    const uint32_t t = GetTransparency(flags);
    if (t >= 256 || !HasPixels() || !dst.HasPixels()) return;

    // A rectangle reaching outside the source is cut to the source, then to
    // the destination.
    int64_t sx = rect.x, sy = rect.y, width = rect.width, height = rect.height, dx = x, dy = y;
    // The source clips come first and move the destination position; the destination clips then
    // move the source position in step. A rectangle at x -2 with width 10, drawn at x 0, becomes
    // source x 0 with width 8, drawn at x 2.
    ClipSpan(sx, width, dx, m_width);
    ClipSpan(sy, height, dy, m_height);
    ClipSpan(dx, width, sx, dst.m_width);
    ClipSpan(dy, height, sy, dst.m_height);
    if (width <= 0 || height <= 0) return;

    // The source-alpha flag counts only when the source format has alpha to weight by.
    const bool sourceAlpha = (flags & kBlitSourceAlpha) && m_format.HasAlpha();
    const uint32_t mode = flags & kBlitModeMask;
    const PixelFormat& dstFormat = dst.m_format;
    const auto sourceRow = [&](int64_t r) {
        return GetPixelAddress(static_cast<int32_t>(sx), static_cast<int32_t>(sy + r));
    };
    const auto destRow = [&](int64_t r) {
        return dst.GetPixelAddress(static_cast<int32_t>(dx), static_cast<int32_t>(dy + r));
    };

    if (m_format.IsSameExceptAlpha(dstFormat)) {
        if (!sourceAlpha && mode == 0 && t == 0) {
            const int64_t bpp = m_bitsPerPixel;
            // Whole-byte copies work when pixels are at least a byte wide, or when every edge of
            // the rectangle falls on a byte boundary. Rows are rounded up to whole bytes, so 6
            // pixels of 4 bits take 3 bytes, while 4-bit pixels starting at x 1 go pixel by pixel.
            if (bpp >= 8 || ((sx * bpp) % 8 == 0 && (dx * bpp) % 8 == 0 && (width * bpp) % 8 == 0)) {
                CopyRows(destRow(0), sourceRow(0), (width * bpp + 7) / 8, height, dst.m_stride, m_stride);
            } else {
                // Pixels that share their bytes with pixels outside the
                // rectangle are copied one by one.
                for (int64_t r = 0; r < height; ++r)
                    for (int64_t c = 0; c < width; ++c)
                        dst.SetPixel(static_cast<int32_t>(dx + c), static_cast<int32_t>(dy + r),
                                     GetPixel(static_cast<int32_t>(sx + c), static_cast<int32_t>(sy + r)));
            }
            return;
        }
        // 32-bit pixels with mode 0 or 1 are blended a row at a time by BlendRow32, which loads
        // source pixel i counting from the row's start.
        if (m_bitsPerPixel == 32 && mode <= 1) {
            for (int64_t r = 0; r < height; ++r) {
                const uint8_t* s = sourceRow(r);
                BlendRow32(
                    destRow(r), width, [s](int64_t i) { return Load32(s + 4 * i); }, flags);
            }
            return;
        }
    }

    // Per-pixel drawing from here; the alpha flag means nothing for a source
    // without alpha.
    const BlitFlags drawFlags = sourceAlpha ? flags : flags & ~kBlitSourceAlpha;
    const auto forEach = [&](auto draw) {
        for (int64_t r = 0; r < height; ++r)
            for (int64_t c = 0; c < width; ++c)
                draw(static_cast<int32_t>(sx + c), static_cast<int32_t>(sy + r), static_cast<int32_t>(dx + c),
                     static_cast<int32_t>(dy + r));
    };

    // For 16-bit source channels into 8-bit ones, each pixel goes through DrawPixel64 as 64-bit
    // ARGB when there is source alpha, and a plain copy converts straight to the destination
    // format.
    if (m_format.GetBitsPerChannel() == 16 && dstFormat.GetBitsPerChannel() == 8) {
        if (sourceAlpha) {
            forEach([&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) {
                dst.DrawPixel64(tx, ty, ConvertPixel(GetPixel64(fx, fy), m_format, kArgb64), flags);
            });
            return;
        }
        if (mode == 0 && t == 0) {
            forEach([&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) {
                dst.SetPixel(tx, ty,
                             static_cast<uint32_t>(ConvertPixel(GetPixel64(fx, fy), m_format, dstFormat)));
            });
            return;
        }
    }

    // Opaque copies from the two 32-bit formats into format 19 reverse the order of the first
    // three bytes and drop the fourth.
    if ((m_format.Is(22) || m_format.Is(21)) && dstFormat.Is(19) && !sourceAlpha && mode == 0 && t == 0) {
        for (int64_t r = 0; r < height; ++r) {
            const uint8_t* s = sourceRow(r);
            uint8_t* d = destRow(r);
            for (int64_t c = 0; c < width; ++c, s += 4, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        return;
    }

    // Without blending, a deeper format on either side converts through 64-bit values, which keeps
    // more than 8 bits per channel.
    if ((m_bitsPerPixel > 32 || dst.m_bitsPerPixel > 32) && (drawFlags & kBlitBlendMask) == 0) {
        forEach([&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) {
            dst.SetPixel64(tx, ty, ConvertPixel(GetPixel64(fx, fy), m_format, dstFormat));
        });
        return;
    }
    // Every remaining case sends each pixel as 32-bit ARGB through DrawPixel.
    forEach([&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) {
        dst.DrawPixel(tx, ty, GetPixelArgb32(fx, fy), drawFlags);
    });
}

// ---------------------------------------------------------------------------
// Fills

namespace {

void FillArea(IxaImage& image, int64_t x, int64_t y, int64_t width, int64_t height, uint32_t argb,
              BlitFlags flags) {
    // Without kBlitFill, only the outline is drawn, as four strips that never touch a pixel twice,
    // which matters when they blend. A 4 by 3 rectangle at (0, 0) gives the top row, then (0, 1)
    // to (0, 2), then (1, 2) to (3, 2), then (3, 1).
    if (!(flags & kBlitFill)) {
        if (width <= 0 || height <= 0) return;
        flags |= kBlitFill;
        FillArea(image, x, y, width, 1, argb, flags);
        if (height > 1) FillArea(image, x, y + 1, 1, height - 1, argb, flags);
        if (width > 1 && height > 1) {
            FillArea(image, x + 1, y + height - 1, width - 1, 1, argb, flags);
            if (height > 2) FillArea(image, x + width - 1, y + 1, 1, height - 2, argb, flags);
        }
        return;
    }
    if (!image.HasPixels()) return;
    // Filling needs no position in another image, so the moved position is discarded.
    int64_t unused = 0;
    ClipSpan(x, width, unused, image.GetWidth());
    ClipSpan(y, height, unused, image.GetHeight());
    if (width <= 0 || height <= 0) return;

    if (flags & (kBlitModeMask | kBlitSourceAlpha)) {
        // Blended fills blit a filled strip; strips of one row keep large
        // fills from needing a second image of their size.
        const int64_t strip = width * height < 65537 ? height : 1;
        // Areas of up to 65536 pixels use one strip of the full height and a single blit; larger
        // ones blit a one-row strip once per row. Only the mode and source-alpha bits reach Blit.
        IxaImage temp;
        if (!temp.Create(static_cast<int32_t>(width), static_cast<int32_t>(strip), kArgb32)) return;
        temp.Fill(argb);
        const IntRect all(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(strip));
        for (int64_t row = 0; row < height; row += strip)
            temp.Blit(all, image, static_cast<int32_t>(x), static_cast<int32_t>(y + row),
                      flags & (kBlitModeMask | kBlitSourceAlpha));
        return;
    }

    const int32_t bpp = image.GetBitsPerPixel();
    const PixelFormat format = image.GetFormat();
    // The colour is converted to the image's raw value once, then repeated across each row.
    const uint64_t value = bpp <= 32 ? Argb32ToPixel(argb, format) : ConvertPixel(argb, kArgb32, format);
    const auto count = static_cast<uint64_t>(width);
    for (int64_t r = 0; r < height; ++r) {
        const auto row = static_cast<int32_t>(y + r);
        uint8_t* p = image.GetPixelAddress(static_cast<int32_t>(x), row);
        // Sub-byte pixels share bytes with neighbours outside the area, so they are set one at a
        // time.
        switch (bpp) {
            case 1:
            case 2:
            case 4:
                for (int64_t c = 0; c < width; ++c)
                    image.SetPixel(static_cast<int32_t>(x + c), row, static_cast<uint32_t>(value));
                break;
            case 8: MemSet(p, static_cast<uint8_t>(value), count); break;
            case 16: MemFill16(p, static_cast<uint16_t>(value), count); break;
            case 24: MemFill24(p, static_cast<uint32_t>(value), count); break;
            case 32: MemFill32(p, static_cast<uint32_t>(value), count); break;
            case 48: {
                // The value's 8 bytes are copied into a byte array, the form MemFill48 takes.
                uint8_t pattern[8];
                std::memcpy(pattern, &value, 8);
                MemFill48(p, pattern, count);
                break;
            }
            case 64: MemFill64(p, value, count); break;
            default: return;  // no pixels of a known size
        }
    }
}

}  // namespace

// Flags without kBlitFill give an outlined rectangle; flags with it give a filled one.
void IxaImage::FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb, BlitFlags flags) {
    FillArea(*this, x, y, width, height, argb, flags);
}

void IxaImage::Fill(uint32_t argb, BlitFlags flags) {
    FillArea(*this, 0, 0, m_width, m_height, argb, flags | kBlitFill);
}

// Both ends are included, in either order: x1 5 and x2 2 draw x 2 to 5, a length of 4. The 64-bit
// difference keeps a line from INT_MIN to INT_MAX from overflowing.
void IxaImage::DrawHorizontalLine(int32_t x1, int32_t x2, int32_t y, uint32_t argb, BlitFlags flags) {
    const int64_t left = x1 < x2 ? x1 : x2;
    const int64_t length = (x1 < x2 ? int64_t{x2} - x1 : int64_t{x1} - x2) + 1;
    FillArea(*this, left, y, length, 1, argb, flags | kBlitFill);
}

// kBlitFill is added here, as in DrawHorizontalLine, so the line takes the filling path rather
// than the outline.
void IxaImage::DrawVerticalLine(int32_t x, int32_t y1, int32_t y2, uint32_t argb, BlitFlags flags) {
    const int64_t top = y1 < y2 ? y1 : y2;
    const int64_t length = (y1 < y2 ? int64_t{y2} - y1 : int64_t{y1} - y2) + 1;
    FillArea(*this, x, top, 1, length, argb, flags | kBlitFill);
}
