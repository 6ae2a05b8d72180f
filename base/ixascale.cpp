// Scaled drawing between images, and re-creating an image in a new size or format.
#include <cmath>

#include "base/ixaimage.h"
#include "base/pixelconvert.h"
#include "base/rasterdetail.h"

using namespace rasterdetail;

namespace {

// The fixed formats ConvertPixel translates through: 64-bit raw values and averages become kArgb64
// for DrawPixel64, and 32-bit averages are widened from kArgb32 when the destination is deeper
// than 8 bits a channel.
constexpr PixelFormat kArgb32 = PixelFormat::FromCode(22);
constexpr PixelFormat kArgb64 = PixelFormat::FromCode(27);

// Source rectangles beyond this many pixels cannot lie inside an image, and
// their 16.16 and 1/1024 positions would not fit 64 bits.
constexpr double kSourceLimit = 4294967296.0;

// The limit keeps the later fixed-point products in range: 4294967296 × 65536 is 2^48 and × 1024
// is 2^42. Any comparison with NaN is false, so a NaN position or size fails here, and so does a
// negative size.
bool IsUsableSource(const FloatRect& r) {
    return std::fabs(r.x) <= kSourceLimit && std::fabs(r.y) <= kSourceLimit && r.width >= 0 &&
           r.width <= kSourceLimit && r.height >= 0 && r.height <= kSourceLimit;  // false for NaN too
}

// Rounds to the nearest 1/65536 by adding a half before the cast, for example 1.5 gives 98304; the
// cast truncates toward zero, so -0.25 gives -16383 rather than -16384.
inline int64_t ToFixed16(float v) { return static_cast<int64_t>(static_cast<double>(v) * 65536.0 + 0.5); }

// Nearest whole number of a source coordinate.
inline double RoundCoordinate(float v) { return std::floor(static_cast<double>(v) + 0.5); }

// Ceiling of a / b for positive b. Integer division truncates toward zero, which is already the
// ceiling for a negative a: CeilDiv(7, 2) = 4 and CeilDiv(-7, 2) = -3.
inline int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

// Keeps the destination pixels [0, count) of a stepped line whose 16.16
// source positions pos + i x step (step >= 0) lie inside [0, size); dest and
// pos move to the first one kept.
void ClipToSource(int64_t& pos, int64_t step, int32_t size, int64_t& dest, int64_t& count) {
    const int64_t limit = int64_t{size} << 16;
    // With no step every pixel reads the same source position, so the whole line is either kept or
    // dropped.
    if (step == 0) {
        if (pos < 0 || pos >= limit) count = 0;
        return;
    }
    // First index i with pos + i × step >= 0; for pos -100000 and a half-pixel step of 32768 it is
    // CeilDiv(100000, 32768) = 4, whose position is 31072.
    const int64_t first = pos >= 0 ? 0 : CeilDiv(-pos, step);
    // One past the last index still below the limit; for size 10 (limit 655360), pos 0 and a step
    // of 2 pixels it is 5, so sources 0, 2, 4, 6 and 8 are read.
    const int64_t end = pos < limit ? Min(count, CeilDiv(limit - pos, step)) : 0;
    count = end - first;
    // An empty or negative count returns before dest and pos move, so callers test only the count.
    if (count <= 0) return;
    dest += first;
    pos += first * step;
}

}  // namespace

// ---------------------------------------------------------------------------
// Stretching

void IxaImage::StretchBlit(const FloatRect& source, IxaImage& dst, int32_t x, int32_t y, int32_t width,
                           int32_t height, BlitFlags flags) const {
    const uint32_t t = GetTransparency(flags);
    // A transparency of 256 or more is invisible, so such a call draws nothing.
    if (t >= 256 || width <= 0 || height <= 0 || !HasPixels() || !dst.HasPixels()) return;
    // The sums are widened to 64 bits so that x + width cannot overflow int32.
    if (x >= dst.m_width || y >= dst.m_height || int64_t{x} + width <= 0 || int64_t{y} + height <= 0) return;
    if (!IsUsableSource(source)) return;

    int64_t posX = ToFixed16(source.x), posY = ToFixed16(source.y);
    // Source pixels per destination pixel in 16.16, truncated: a source 10 wide drawn 4 wide steps
    // 655360 / 4 = 163840, or 2.5 pixels.
    const int64_t stepX = ToFixed16(source.width) / width;
    const int64_t stepY = ToFixed16(source.height) / height;

    int64_t dx = x, dy = y, columns = width, rows = height;
    // Columns cut off at the left still advance the source position, so the visible part samples
    // as if drawn whole.
    if (dx < 0) {
        posX += -dx * stepX;
        columns += dx;
        dx = 0;
    }
    if (dy < 0) {
        posY += -dy * stepY;
        rows += dy;
        dy = 0;
    }
    columns = Min(columns, dst.m_width - dx);
    rows = Min(rows, dst.m_height - dy);
    // Destination pixels whose source pixel lies outside the source are not drawn.
    ClipToSource(posX, stepX, m_width, dx, columns);
    ClipToSource(posY, stepY, m_height, dy, rows);
    if (columns <= 0 || rows <= 0) return;

    // The box kernel value is zero, and it selects nearest sampling.
    const bool nearest = (flags & kBlitKernelMask) == 0;
    // Source alpha counts only when the source format has an alpha channel.
    const bool sourceAlpha = (flags & kBlitSourceAlpha) && m_format.HasAlpha();
    const uint32_t mode = flags & kBlitModeMask;
    const PixelFormat& dstFormat = dst.m_format;
    const auto sourceRow = [&](int64_t r) {
        // The integer part of the row's 16.16 position picks the source row.
        return m_bits + ((posY + r * stepY) >> 16) * static_cast<int64_t>(m_stride);
    };
    const auto destRow = [&](int64_t r) {
        return dst.GetPixelAddress(static_cast<int32_t>(dx), static_cast<int32_t>(dy + r));
    };

    if (nearest && m_format.IsSameExceptAlpha(dstFormat)) {
        // Copying whole-byte pixels with no blending moves raw bytes. Sub-byte formats and any
        // blending fall through to the later paths.
        if (!sourceAlpha && mode == 0 && t == 0 && m_bitsPerPixel >= 8) {
            const int bytes = m_bitsPerPixel / 8;
            for (int64_t r = 0; r < rows; ++r) {
                const uint8_t* s = sourceRow(r);
                uint8_t* d = destRow(r);
                int64_t pos = posX;
                for (int64_t i = 0; i < columns; ++i, pos += stepX, d += bytes)
                    Store(d, Load(s + (pos >> 16) * bytes, bytes), bytes);
            }
            return;
        }
        // Mode 0 or 1 on 32-bit pixels goes through BlendRow32, which receives the flags and a
        // callback that loads the nearest source pixel for column i.
        if (m_bitsPerPixel == 32 && mode <= 1) {
            for (int64_t r = 0; r < rows; ++r) {
                const uint8_t* s = sourceRow(r);
                BlendRow32(
                    destRow(r), columns,
                    [s, posX, stepX](int64_t i) { return Load32(s + ((posX + i * stepX) >> 16) * 4); },
                    flags);
            }
            return;
        }
    }

    // Nearest copies from 4-byte source pixels into these 3-byte destination pixels write the
    // first three source bytes in reverse order and drop the fourth.
    if (nearest && (m_format.Is(22) || m_format.Is(21)) && dstFormat.Is(19) && !sourceAlpha && mode == 0 &&
        t == 0) {
        for (int64_t r = 0; r < rows; ++r) {
            const uint8_t* s = sourceRow(r);
            uint8_t* d = destRow(r);
            int64_t pos = posX;
            for (int64_t i = 0; i < columns; ++i, pos += stepX, d += 3) {
                const uint8_t* p = s + (pos >> 16) * 4;
                d[0] = p[2];
                d[1] = p[1];
                d[2] = p[0];
            }
        }
        return;
    }

    // Per destination pixel; the alpha flag means nothing for a source without alpha.
    const BlitFlags drawFlags = sourceAlpha ? flags : flags & ~kBlitSourceAlpha;
    // Sources deeper than 32 bits keep their precision on the 64-bit path.
    const bool deep = m_bitsPerPixel > 32;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t py = posY + r * stepY;
        const auto ty = static_cast<int32_t>(dy + r);
        int64_t px = posX;
        for (int64_t i = 0; i < columns; ++i, px += stepX) {
            const auto tx = static_cast<int32_t>(dx + i);
            if (deep) {
                const uint64_t raw =
                    nearest ? GetPixel64(static_cast<int32_t>(px >> 16), static_cast<int32_t>(py >> 16))
                            : SamplePixel(px, py, flags);
                dst.DrawPixel64(tx, ty, ConvertPixel(raw, m_format, kArgb64), drawFlags);
            } else {
                const uint32_t argb =
                    nearest ? GetPixelArgb32(static_cast<int32_t>(px >> 16), static_cast<int32_t>(py >> 16))
                            : SampleArgb32(px, py, flags);
                dst.DrawPixel(tx, ty, argb, drawFlags);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Choosing between blit, stretch and reduction

void IxaImage::DrawScaled(const FloatRect& source, IxaImage& dst, int32_t x, int32_t y, int32_t width,
                          int32_t height, BlitFlags flags) const {
    if (width <= 0 || height <= 0 || !IsUsableSource(source)) return;

    const double originX = RoundCoordinate(source.x), originY = RoundCoordinate(source.y);
    // The origin counts as whole within 1e-5, so a source at (3.000001, 0) sized 64 × 64 and drawn
    // at 64 × 64 becomes a plain Blit from column 3.
    const bool exactOrigin = std::fabs(source.x - originX) < 1e-5 && std::fabs(source.y - originY) < 1e-5;
    if (exactOrigin && source.width == static_cast<float>(width) &&
        source.height == static_cast<float>(height)) {
        Blit(IntRect(static_cast<int32_t>(originX), static_cast<int32_t>(originY), width, height), dst, x, y,
             flags);
        return;
    }
    // Only enlargement along both axes goes to StretchBlit. A reduction along either axis, or an
    // unchanged size with a fractional origin, takes the averaging path below.
    if (width > source.width && height > source.height) {
        StretchBlit(source, dst, x, y, width, height, flags);
        return;
    }

    // Reduction in at least one direction.
    if (!HasPixels() || !dst.HasPixels()) return;
    if (!m_format.HasAlpha()) flags &= ~kBlitSourceAlpha;
    const PixelFormat& dstFormat = dst.m_format;
    const uint32_t t = GetTransparency(flags);
    if (t >= 256) return;

    // Destination rows and columns inside the destination.
    const int64_t j0 = Max(0, -int64_t{x}), j1 = Min(width, int64_t{dst.m_width} - x);
    const int64_t i0 = Max(0, -int64_t{y}), i1 = Min(height, int64_t{dst.m_height} - y);
    // An empty range means the rectangle lies wholly outside the destination.
    if (j0 >= j1 || i0 >= i1) return;

    // Reductions by 1, 2, 4 or 8 in each direction from an exact origin
    // average whole blocks.
    const auto powerOfTwo = [](int32_t size, float sourceSize) {
        // Returns k when the source size is 2^k times the destination size: 640 to 160 gives 2,
        // and 640 to 200 gives -1.
        for (int k = 0; k <= 3; ++k)
            if (std::fabs(size - static_cast<double>(sourceSize) / (1 << k)) < 1e-7) return k;
        return -1;
    };
    const int kx = powerOfTwo(width, source.width), ky = powerOfTwo(height, source.height);
    // The block path needs identical 4-byte, 8-bit-channel formats, a whole origin, copy mode and
    // no transparency.
    if (m_format.GetBytesPerPixel() == 4 && m_format.GetBitsPerChannel() == 8 &&
        dstFormat.IsEqual(m_format) && exactOrigin && (flags & kBlitModeMask) == 0 && t == 0 && kx >= 0 &&
        ky >= 0) {
        const int64_t bw = int64_t{1} << kx, bh = int64_t{1} << ky;
        const auto ox = static_cast<int64_t>(originX), oy = static_cast<int64_t>(originY);
        // Only blocks wholly inside the source are drawn.
        const int64_t bj0 = Max(j0, ox < 0 ? CeilDiv(-ox, bw) : 0), bj1 = Min(j1, (m_width - ox) / bw);
        // Partial blocks at the source edges are skipped: with m_height 100 and bh 8, rows 96 to
        // 99 are not read; with oy -5 and bh 4 drawing starts at block 2, source row 3.
        const int64_t bi0 = Max(i0, oy < 0 ? CeilDiv(-oy, bh) : 0), bi1 = Min(i1, (m_height - oy) / bh);
        // Dividing by the block's pixel count is a shift, since both block sides are powers of
        // two; a 4 × 2 block shifts by 3.
        const int shift = kx + ky;
        const bool blend = flags & kBlitSourceAlpha;
        for (int64_t i = bi0; i < bi1; ++i) {
            const uint8_t* top = m_bits + (oy + i * bh) * static_cast<int64_t>(m_stride);
            uint8_t* d = dst.GetPixelAddress(static_cast<int32_t>(x + bj0), static_cast<int32_t>(y + i));
            for (int64_t j = bj0; j < bj1; ++j, d += 4) {
                // Up to 64 bytes of 255 per lane: the sums fit 16-bit lanes.
                uint32_t rb = 0, ag = 0;
                const uint8_t* blockRow = top + (ox + j * bw) * 4;
                for (int64_t r = 0; r < bh; ++r, blockRow += m_stride) {
                    for (int64_t c = 0; c < bw; ++c) {
                        const uint32_t p = Load32(blockRow + 4 * c);
                        // Bytes 0 and 2 accumulate in the two 16-bit lanes of rb, and bytes 1 and
                        // 3 in those of ag.
                        rb += p & 0x00FF00FFu;
                        ag += (p >> 8) & 0x00FF00FFu;
                    }
                }
                // Each lane is divided, truncating, and put back in its byte position.
                const uint32_t s = ((rb & 0xFFFF) >> shift) | (((rb >> 16) >> shift) << 16) |
                                   (((ag & 0xFFFF) >> shift) << 8) | (((ag >> 16) >> shift) << 24);
                if (!blend) {
                    Store32(d, s);
                    continue;
                }
                const uint32_t a = s >> 24;
                // A block whose averaged alpha is 0 leaves the destination pixel as it was.
                if (a == 0) continue;
                const uint32_t old = Load32(d);
                // A weight of a + 1 runs from 2 to 256, so a fully opaque block weighs 256.
                Store32(d, MixColor(s, old, a + 1) | (old & 0xFF000000u));
            }
        }
        return;
    }

    // Area averages in 1/1024 pixel. Reads outside the source are clamped to
    // its edges. A row or column of less than 1/1024 pixel (a strong
    // enlargement along one axis) averages its 1/1024-pixel point.
    const auto x0 = static_cast<int64_t>(static_cast<double>(source.x) * 1024.0);
    const auto y0 = static_cast<int64_t>(static_cast<double>(source.y) * 1024.0);
    // Source pixels per destination pixel: 1000 columns drawn as 300 give fx 3.333, so column 0
    // averages 1/1024 positions 0 to 3413 from the source origin.
    const double fx = static_cast<double>(source.width) / width,
                 fy = static_cast<double>(source.height) / height;
    // Lanes of the raw 64-bit average are channels only in formats of 16-bit channels.
    const bool wide = m_format.GetBitsPerChannel() == 16;
    // Destinations of 8 bits a channel or fewer take the 32-bit average as it is; deeper ones get
    // it widened to kArgb64.
    const bool narrowDestination = dstFormat.GetBitsPerChannel() <= 8;
    for (int64_t i = i0; i < i1; ++i) {
        // Both row bounds come from the same formula, so consecutive rows share a boundary and
        // leave no gap.
        const auto r0 = static_cast<int64_t>(static_cast<double>(i * 1024) * fy);
        const auto r1 = static_cast<int64_t>(static_cast<double>((i + 1) * 1024) * fy);
        const int64_t areaHeight = Max(1, r1 - r0);
        const auto ty = static_cast<int32_t>(y + i);
        for (int64_t j = j0; j < j1; ++j) {
            const auto c0 = static_cast<int64_t>(static_cast<double>(j * 1024) * fx);
            const auto c1 = static_cast<int64_t>(static_cast<double>((j + 1) * 1024) * fx);
            const int64_t areaWidth = Max(1, c1 - c0);
            const auto tx = static_cast<int32_t>(x + j);
            if (wide) {
                const uint64_t average = GetAreaAverage64(x0 + c0, y0 + r0, areaWidth, areaHeight);
                dst.DrawPixel64(tx, ty, ConvertPixel(average, m_format, kArgb64), flags);
            } else {
                const uint32_t average = GetAreaAverage32(x0 + c0, y0 + r0, areaWidth, areaHeight);
                if (narrowDestination)
                    dst.DrawPixel(tx, ty, average, flags);
                else
                    dst.DrawPixel64(tx, ty, ConvertPixel(average, kArgb32, kArgb64), flags);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Re-creating

void IxaImage::Reformat(int32_t width, int32_t height, const PixelFormat& format, int32_t stride,
                        BlitFlags flags) {
    // An unchanged size and format keeps the pixels in place.
    if (width == m_width && height == m_height && format.IsEqual(m_format)) {
        if (!m_buffer && m_bits) {
            // Borrowed pixels become a copy of their own.
            const uint8_t* pixels = m_bits;
            // The address and stride are saved first because Create sets the image's own row
            // address and stride.
            const int32_t oldStride = m_stride;
            m_bits = nullptr;
            CreateFrom(pixels, width, height, m_format, oldStride, 0);
        }
        return;
    }

    // The old pixels, and their buffer, pass to a temporary image that frees
    // them once they are drawn into the new ones.
    IxaImage old(m_format);
    old.m_width = m_width;
    old.m_height = m_height;
    old.m_stride = m_stride;
    old.m_bits = m_bits;
    old.m_buffer = m_buffer;
    old.m_claim = std::move(m_claim);
    // Nulling m_buffer leaves old as the only holder of the buffer.
    m_buffer = nullptr;
    Clear();

    // A failed Create leaves this image empty, and old then frees the former pixels without their
    // being drawn.
    if (!Create(width, height, format, stride) || !old.HasPixels()) return;
    // At the same size only the format changes, so a copy-mode Blit converts; any other size is
    // stretched with the caller's kernel.
    if (width == old.m_width && height == old.m_height)
        old.Blit(IntRect(0, 0, width, height), *this, 0, 0, 0);
    else
        old.StretchBlit(
            FloatRect(0.0f, 0.0f, static_cast<float>(old.m_width), static_cast<float>(old.m_height)), *this,
            0, 0, width, height, flags);
}
