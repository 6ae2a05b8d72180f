// Single-pixel access and drawing of the transformed source image: the
// navigator's thumbnails and quick previews. They run on the main thread
// while no render thread reads the image, so nothing here locks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/pixelconvert.h"
#include "image/apimage.h"

namespace {

// One source pixel in 16.16 fixed point; the kernel weights below are taken at whole-pixel offsets
// from the sample position in these units.
constexpr int64_t kOne = 65536;

// The transparency field of the flags; both draw methods return before preparing the image when it
// exceeds 255.
uint32_t Transparency(BlitFlags flags) { return (flags & kBlitTransparencyMask) >> kBlitTransparencyShift; }

// The little-endian value of a pixel of 1 to 8 whole bytes.
uint64_t ReadBytes(const uint8_t* p, int bytes) {
    // v starts at zero, so the bytes above the pixel's width stay zero: a 3-byte pixel fills only
    // the low three bytes.
    uint64_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

// The raw value of up to 32 bits: packed pixels by their bits (the first in
// the lowest bits), whole pixels of 1 to 4 bytes; 0 for anything wider.
uint32_t RawPixel(const uint8_t* p, int32_t x, int bits) {
    // For packed pixels, p points at the byte holding pixel x, and the shift picks its bits.
    // Example: 2 bits at x = 5 gives (10 % 8) = 2, so the result is (p[0] >> 2) & 3.
    if (bits == 1 || bits == 2 || bits == 4) {
        const int shift = static_cast<int>((static_cast<int64_t>(x) * bits) % 8);
        return (p[0] >> shift) & ((1u << bits) - 1);
    }
    // Whole-byte pixels are read as 1, 2, 3 or 4 bytes; any other width yields 0.
    if (bits == 8 || bits == 16 || bits == 24 || bits == 32) return static_cast<uint32_t>(ReadBytes(p, bits / 8));
    return 0;
}

uint64_t RawPixel64(const uint8_t* p, int32_t x, int bits) {
    // Widths up to 32 bits go through RawPixel; 48 and 64-bit pixels read 6 or 8 bytes.
    if (bits <= 32) return RawPixel(p, x, bits);
    if (bits == 48 || bits == 64) return ReadBytes(p, bits / 8);
    return 0;
}

// 0xAARRGGBB of a raw pixel of the format.
uint32_t ToArgb(uint64_t raw, const PixelFormat& format, int bits) {
    // Pixels wider than 32 bits are converted to format 22 at full width and truncated to 32 bits;
    // narrower ones go through PixelToArgb32.
    if (bits > 32) return static_cast<uint32_t>(ConvertPixel(raw, format, PixelFormat::FromCode(22)));
    return PixelToArgb32(static_cast<uint32_t>(raw), format);
}

int32_t Wrap(int64_t v, int32_t size) {
    // The % operator keeps the dividend's sign, so a negative remainder is moved up by size: v =
    // -3 with size 10 gives 7.
    const int64_t r = v % size;
    return static_cast<int32_t>(r < 0 ? r + size : r);
}

int32_t Place(int64_t v, int32_t size, BlitFlags flags) {
    // Inside coordinates pass unchanged; outside ones wrap with kBlitWrap, else clamp to the
    // nearest edge (v = 12 with size 10 gives 9).
    if (v >= 0 && v < size) return static_cast<int32_t>(v);
    if (flags & kBlitWrap) return Wrap(v, size);
    return v < 0 ? 0 : size - 1;
}

}  // namespace

bool apImage::ClampCoordinates(int32_t& x, int32_t& y, BlitFlags flags) const {
    const IntSize size = GetSize();
    // An image without pixels reports false, so the pixel readers return 0 without asking the line
    // cache.
    if (size.width <= 0 || size.height <= 0) return false;
    x = Place(x, size.width, flags);
    y = Place(y, size.height, flags);
    return true;
}

uint32_t apImage::GetPixel(int32_t x, int32_t y, BlitFlags flags) {
    if (!ClampCoordinates(x, y, flags)) return 0;
    // A one-pixel request starting at x; RawPixel still receives x for the bit shift of packed
    // formats.
    const uint8_t* p = GetLinePointer(x, y, 1);
    return p ? RawPixel(p, x, m_workingPixelFormat.GetBitsPerPixel()) : 0;
}

uint64_t apImage::GetPixel64(int32_t x, int32_t y, BlitFlags flags) {
    if (!ClampCoordinates(x, y, flags)) return 0;
    const uint8_t* p = GetLinePointer(x, y, 1);
    return p ? RawPixel64(p, x, m_workingPixelFormat.GetBitsPerPixel()) : 0;
}

uint32_t apImage::GetPixelARGB(int32_t x, int32_t y, BlitFlags flags) {
    const int bits = m_workingPixelFormat.GetBitsPerPixel();
    // Wide formats take the 64-bit read, because RawPixel returns 0 for pixels above 32 bits.
    if (bits > 32) return ToArgb(GetPixel64(x, y, flags), m_workingPixelFormat, bits);
    return ToArgb(GetPixel(x, y, flags), m_workingPixelFormat, bits);
}

uint32_t apImage::GetPixelFiltered(int64_t x16, int64_t y16, BlitFlags flags) {
    const IntSize size = GetSize();
    if (size.width <= 0 || size.height <= 0) return 0;
    // The shift rounds toward minus infinity, so x16 = -0x8000 gives x = -1 and fx = 0x8000.
    const int64_t x = x16 >> 16;
    const int64_t y = y16 >> 16;
    const int64_t fx = x16 & 0xFFFF;
    const int64_t fy = y16 & 0xFFFF;
    int32_t wx[4];
    int32_t columns[4];
    for (int j = 0; j < 4; ++j) {
        // Taps sit at columns x-1 to x+2, with kernel offsets -1-f, -f, 1-f and 2-f in 16.16; each
        // column is wrapped or clamped like a single pixel.
        wx[j] = GetKernelWeight((j - 1) * kOne - fx, flags);
        columns[j] = Place(x + j - 1, size.width, flags);
    }
    // The four columns in one line request when they lie side by side.
    const bool together = columns[3] - columns[0] == 3;
    const int bits = m_workingPixelFormat.GetBitsPerPixel();
    const int bytes = bits / 8;
    int64_t sums[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const int32_t wy = GetKernelWeight((i - 1) * kOne - fy, flags);
        const int32_t row = Place(y + i - 1, size.height, flags);
        // Packed formats (bytes == 0) cannot be indexed by byte, so they fall back to one
        // GetPixelARGB call per tap.
        const uint8_t* line = together && bytes > 0 ? GetLinePointer(columns[0], row, 4) : nullptr;
        for (int j = 0; j < 4; ++j) {
            // With a shared request, tap j lies j*bytes into the line, and RawPixel64 is given x =
            // 0 because no bit shift applies.
            const uint32_t argb = line ? ToArgb(RawPixel64(line + j * bytes, 0, bits), m_workingPixelFormat, bits)
                                       : GetPixelARGB(columns[j], row, flags);
            // The weight product loses 10 bits here and the sums lose 18 more when the result is
            // packed, 28 bits in all.
            const int64_t w = (static_cast<int64_t>(wy) * wx[j]) >> 10;
            // sums[c] collects the channel at bits 8c of 0xAARRGGBB: blue, green, red, then alpha.
            sums[0] += w * static_cast<int64_t>(argb & 0xFF);
            sums[1] += w * static_cast<int64_t>((argb >> 8) & 0xFF);
            sums[2] += w * static_cast<int64_t>((argb >> 16) & 0xFF);
            sums[3] += w * static_cast<int64_t>(argb >> 24);
        }
    }
    uint32_t result = 0;
    // Each sum is shifted down, clamped into a byte and put back at its channel's bit position.
    for (int c = 0; c < 4; ++c) result |= static_cast<uint32_t>(std::clamp<int64_t>(sums[c] >> 18, 0, 255)) << (8 * c);
    return result;
}

void apImage::Draw(const IntRect& sourceRect, IxaImage& destination, int32_t dx, int32_t dy, BlitFlags flags) {
    if (Transparency(flags) > 255) return;
    // The image is prepared in format 22 when the source has alpha, else in the destination's
    // format; a failed Prepare or an empty destination draws nothing.
    if (!Prepare(GetDisplayPixelFormat(destination.GetFormat())) || !destination.HasPixels()) return;
    const IntSize size = GetSize();
    // Clipped to the destination and to the image; the other side's origin
    // moves along.
    int64_t sx = sourceRect.x, sy = sourceRect.y, x0 = dx, y0 = dy;
    int64_t w = sourceRect.width, h = sourceRect.height;
    // When a start is negative, the matching start on the other side moves forward by the same
    // amount and the width shrinks. Example: dx = -5, sx = 2, w = 10 becomes x0 = 0, sx = 7, w =
    // 5.
    const auto clipStart = [](int64_t& a, int64_t& b, int64_t& n) {
        if (a < 0) { b -= a; n += a; a = 0; }
    };
    clipStart(x0, sx, w);
    clipStart(sx, x0, w);
    clipStart(y0, sy, h);
    clipStart(sy, y0, h);
    // With both starts clipped, the width is limited by what is left of the destination and of the
    // image.
    w = std::min({w, destination.GetWidth() - x0, size.width - sx});
    h = std::min({h, destination.GetHeight() - y0, size.height - sy});
    if (w <= 0 || h <= 0) return;

    const PixelFormat& working = m_workingPixelFormat;
    const PixelFormat& target = destination.GetFormat();
    const int bits = working.GetBitsPerPixel();
    const int bytes = bits / 8;
    const auto n = static_cast<int32_t>(w);
    // Same layout apart from alpha, and no blending: whole rows are copied raw, alpha bytes
    // included.
    if (working.IsSameExceptAlpha(target) && (flags & kBlitBlendMask) == 0) {
        for (int64_t r = 0; r < h; ++r) {
            const uint8_t* line = GetLinePointer(static_cast<int32_t>(sx), static_cast<int32_t>(sy + r), n);
            // A row the cache cannot deliver is skipped, and the destination keeps its old pixels
            // there.
            if (line)
                std::memcpy(destination.GetPixelAddress(static_cast<int32_t>(x0), static_cast<int32_t>(y0 + r)), line,
                            static_cast<size_t>(w) * bytes);
        }
        return;
    }
    // Only with no flags at all does a wide format on either side convert at full depth through
    // SetPixel64; every other case goes through 32-bit ARGB and DrawPixel with the flags.
    const bool wide = (bits > 32 || target.GetBitsPerPixel() > 32) && flags == 0;
    for (int64_t r = 0; r < h; ++r) {
        const auto y = static_cast<int32_t>(y0 + r);
        const uint8_t* line = GetLinePointer(static_cast<int32_t>(sx), static_cast<int32_t>(sy + r), n);
        if (!line) continue;
        for (int32_t c = 0; c < n; ++c) {
            const uint64_t raw = RawPixel64(line + static_cast<int64_t>(c) * bytes, 0, bits);
            const auto x = static_cast<int32_t>(x0 + c);
            if (wide)
                destination.SetPixel64(x, y, ConvertPixel(raw, working, target), 0);
            else
                destination.DrawPixel(x, y, ToArgb(raw, working, bits), flags);
        }
    }
}

void apImage::DrawScaled(const FloatRect& sourceRect, IxaImage& destination, int32_t dx, int32_t dy, int32_t dw,
                         int32_t dh, BlitFlags flags) {
    // A zero or negative destination size, or a transparency above 255, draws nothing.
    if (Transparency(flags) > 255 || dw <= 0 || dh <= 0) return;
    const double fx = sourceRect.x, fy = sourceRect.y, fw = sourceRect.width, fh = sourceRect.height;
    // Written as !(fw > 0), the size test also rejects NaN; non-finite positions are rejected as
    // well.
    if (!std::isfinite(fx) || !std::isfinite(fy) || !(fw > 0) || !(fh > 0) || !std::isfinite(fw) ||
        !std::isfinite(fh))
        return;
    const int64_t dwidth = destination.GetWidth();
    const int64_t dheight = destination.GetHeight();
    int64_t x0 = dx, y0 = dy, w = dw, h = dh;
    // A destination rectangle lying wholly outside the raster returns before Prepare, so nothing
    // is decoded for it.
    if (x0 >= dwidth || y0 >= dheight || x0 + w <= 0 || y0 + h <= 0) return;
    if (!Prepare(GetDisplayPixelFormat(destination.GetFormat())) || !destination.HasPixels()) return;
    const IntSize size = GetSize();
    if (size.width <= 0 || size.height <= 0) return;

    // 16.16 positions in 64 bits: images reach a million pixels a side.
    int64_t sx = static_cast<int64_t>(fx * 65536.0 + 0.5);
    int64_t sy = static_cast<int64_t>(fy * 65536.0 + 0.5);
    // The source step per destination pixel. Example: fw = 100 and dw = 50 give 6553600 / 50 =
    // 131072, which is two source pixels.
    const int64_t stepX = static_cast<int64_t>(fw * 65536.0 + 0.5) / dw;
    const int64_t stepY = static_cast<int64_t>(fh * 65536.0 + 0.5) / dh;
    if (x0 < 0) {
        // Destination columns clipped on the left advance the source position by that many steps.
        sx -= x0 * stepX;
        w += x0;
        x0 = 0;
    }
    if (y0 < 0) {
        sy -= y0 * stepY;
        h += y0;
        y0 = 0;
    }
    w = std::min(w, dwidth - x0);
    h = std::min(h, dheight - y0);
    if (w <= 0 || h <= 0) return;

    const PixelFormat& working = m_workingPixelFormat;
    const PixelFormat& target = destination.GetFormat();
    const int bits = working.GetBitsPerPixel();
    const int bytes = bits / 8;
    const bool filtered = (flags & kBlitKernelMask) != 0;
    // Blending by alpha applies only from the ARGB working format onto the 3-byte formats 19 and
    // 20, and only when kBlitSourceAlpha is set.
    const bool alpha = working.Is(22) && (flags & kBlitSourceAlpha) && (target.Is(19) || target.Is(20));
    const bool copy = !filtered && (flags & kBlitBlendMask) == 0 && working.IsSameExceptAlpha(target) &&
                      (bits == 24 || bits == 32);

    // Filtered drawing samples each destination pixel through GetPixelFiltered; filtered drawing
    // with alpha instead takes the nearest-sample blend below.
    if (filtered && !alpha) {
        for (int64_t r = 0; r < h; ++r)
            for (int64_t c = 0; c < w; ++c)
                destination.DrawPixel(static_cast<int32_t>(x0 + c), static_cast<int32_t>(y0 + r),
                                      GetPixelFiltered(sx + c * stepX, sy + r * stepY, flags), flags);
        return;
    }

    // The requested columns end at ceil(x + w) - 1 and stay inside the image.
    const int64_t first = std::clamp<int64_t>(sx >> 16, 0, size.width - 1);
    const int64_t last = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(fx + fw)) - 1, first, size.width - 1);
    const auto n = static_cast<int32_t>(last - first + 1);
    // Byte offset of each destination column's sample within the request.
    std::vector<int64_t> offsets(static_cast<size_t>(w));
    for (int64_t c = 0; c < w; ++c)
        offsets[static_cast<size_t>(c)] = (std::clamp((sx + c * stepX) >> 16, first, last) - first) * bytes;

    for (int64_t r = 0; r < h; ++r) {
        // Rows are clamped into the image rather than wrapped.
        const auto row = static_cast<int32_t>(std::clamp<int64_t>((sy + r * stepY) >> 16, 0, size.height - 1));
        const uint8_t* line = GetLinePointer(static_cast<int32_t>(first), row, n);
        if (!line) continue;
        const auto y = static_cast<int32_t>(y0 + r);
        uint8_t* d = destination.GetPixelAddress(static_cast<int32_t>(x0), y);
        if (copy) {
            if (bits == 32) {
                for (int64_t c = 0; c < w; ++c) std::memcpy(d + c * 4, line + offsets[static_cast<size_t>(c)], 4);
            } else {
                for (int64_t c = 0; c < w; ++c) std::memcpy(d + c * 3, line + offsets[static_cast<size_t>(c)], 3);
            }
        } else if (alpha) {
            // ARGB bytes are B, G, R, A; format 20 holds B, G, R and 19 R, G, B.
            const bool rgb = target.Is(19);
            for (int64_t c = 0; c < w; ++c, d += 3) {
                const uint8_t* s = line + offsets[static_cast<size_t>(c)];
                // Source byte 3 holds alpha, and each channel is mixed as (v*a + d*(255-a)) >> 8.
                // Example: a = 255, v = 255, d = 0 gives 254.
                const uint32_t a = s[3];
                for (int k = 0; k < 3; ++k) {
                    // For format 19, destination bytes R, G, B take source bytes 2, 1, 0; for
                    // format 20, the order is kept.
                    const uint32_t v = s[rgb ? 2 - k : k];
                    d[k] = static_cast<uint8_t>((v * a + d[k] * (255 - a)) >> 8);
                }
            }
        } else {
            for (int64_t c = 0; c < w; ++c) {
                // Every other combination goes through ARGB and DrawPixel, so the flags' blending
                // applies.
                const uint64_t raw = RawPixel64(line + offsets[static_cast<size_t>(c)], 0, bits);
                destination.DrawPixel(static_cast<int32_t>(x0 + c), y, ToArgb(raw, working, bits), flags);
            }
        }
    }
}
