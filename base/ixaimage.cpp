/*
 * Holds a raster of 1- to 64-bit pixels, either in a buffer it allocates and frees or in memory it
 * is attached to, described by width, height, a signed row stride and a pixel format. m_bits
 * points at row 0, so a negative stride lays the rows out bottom-up from the start of the block;
 * PlaceRows sets this up after each allocation. Reads and writes work on raw values and convert to
 * and from 32-bit or 64-bit ARGB through the pixelconvert routines. Sampling weights a 4 x 4
 * neighbourhood by GetKernelWeight at 16.16 positions, and the area averages walk spans in
 * 1/1024-pixel units.
 */
#include "base/ixaimage.h"

#include <bit>
#include <cstring>
#include <limits>

#include "base/memroutines.h"
#include "base/pixelconvert.h"
#include "base/rasterdetail.h"

static_assert(std::endian::native == std::endian::little, "pixel values are read as little-endian integers");

namespace {

using rasterdetail::Fold;
using rasterdetail::Load;
using rasterdetail::Min;
using rasterdetail::Store;

constexpr PixelFormat kArgb32 = PixelFormat::FromCode(22);
constexpr PixelFormat kArgb64 = PixelFormat::FromCode(27);

}  // namespace

// d is the distance from the sample in 16.16 fixed point, and a weight of 16384 stands for 1.0, so
// the four taps of one axis add up to about 16384. The tent kernel gives 12288 at 0.25 (0x4000)
// and 4096 at 0.75. Lagrange is 16384 at 0 and 0 at 1, and it goes negative between 1 and 2. The
// B-spline peaks at 10922, two thirds.
int32_t GetKernelWeight(int64_t d, BlitFlags flags) {
    // Every kernel is zero from two pixels out.
    if (d <= -0x20000 || d >= 0x20000) return 0;
    const int64_t ad = d < 0 ? -d : d;
    const double x = static_cast<double>(ad) / 65536.0;
    switch (flags & kBlitKernelMask) {
        case kBlitKernelBox:
            // Half-way samples take the right or lower pixel.
            return d >= -0x7FFF && d <= 0x8000 ? 16384 : 0;
        case kBlitKernelTent: return ad < 0x10000 ? static_cast<int32_t>((0x10000 - ad) >> 2) : 0;
        case kBlitKernelLagrange:
            if (x < 1.0) return static_cast<int32_t>((1.0 - (x - x * x * x) * 0.5 - x * x) * 16384.0);
            return static_cast<int32_t>((x * x + 1.0 - (11.0 * x + x * x * x) / 6.0) * 16384.0);
        default: {  // cubic B-spline
            if (x < 1.0) return static_cast<int32_t>((x * x * x * 0.5 - x * x + 2.0 / 3.0) * 16384.0);
            const double t = 2.0 - x;
            return static_cast<int32_t>(t * t * t / 6.0 * 16384.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Construction and memory

IxaImage::IxaImage() { SetFormat(PixelFormat::FromCode(21)); }

IxaImage::IxaImage(const PixelFormat& format) { SetFormat(format); }

// If Create fails, the image is left empty with width and height 0 rather than reporting an error.
IxaImage::IxaImage(int32_t width, int32_t height, const PixelFormat& format, int32_t stride) {
    SetFormat(format);
    Create(width, height, format, stride);
}

// The caller keeps ownership of the pixels, which must outlive the image; the destructor frees
// only a buffer that Create allocated.
IxaImage::IxaImage(void* pixels, int32_t width, int32_t height, const PixelFormat& format, int32_t stride) {
    Attach(pixels, width, height, format, stride);
}

IxaImage::~IxaImage() { FreeBuffer(); }

void IxaImage::SetFormat(const PixelFormat& format) {
    m_format = format;
    m_bitsPerPixel = format.GetBitsPerPixel();
}

// Only the buffer this image allocated is freed. Attached memory in m_bits is left alone and
// m_bits is not reset, so callers follow with Clear or with new geometry.
void IxaImage::FreeBuffer() {
    if (m_buffer) MemFree(m_buffer);
    m_buffer = nullptr;
    m_claim.Release();
}

// Clears the geometry only; the buffer and the format are untouched.
void IxaImage::Clear() {
    m_width = m_height = m_stride = 0;
    m_bits = nullptr;
}

// With a negative stride the block's first bytes hold the last row, so row 0 starts (height - 1)
// strides in: height 3 and stride -100 put m_bits at block + 200 and row 2 at block.
void IxaImage::PlaceRows(uint8_t* block) {
    if (!block || m_height == 0 || m_stride == 0) {
        m_bits = nullptr;
    } else if (m_stride > 0) {
        m_bits = block;
    } else {
        m_bits = block + static_cast<int64_t>(m_height - 1) * -static_cast<int64_t>(m_stride);
    }
}

// Rows under 8 bits per pixel round up to whole bytes and wider ones to multiples of 4 bytes: 3
// pixels of 4 bits take 2 bytes, and 5 pixels of 24 bits take 16 bytes.
int64_t IxaImage::GetDefaultStride(int32_t width, const PixelFormat& format) {
    const int64_t bits = static_cast<int64_t>(width) * format.GetBitsPerPixel();
    if (format.GetBitsPerPixel() < 8) return (bits + 7) / 8;
    return (bits + 31) / 32 * 4;
}

bool IxaImage::Create(int32_t width, int32_t height, const PixelFormat& format, int32_t stride, bool zeroed) {
    const int64_t rowBytes = (static_cast<int64_t>(width) * format.GetBitsPerPixel() + 7) / 8;
    const int64_t newStride = stride ? stride : GetDefaultStride(width, format);
    const int64_t absStride = newStride < 0 ? -newStride : newStride;
    // Sizes that make no image, or rows that would not fit their stride.
    if (width < 0 || height < 0 || newStride > std::numeric_limits<int32_t>::max() || absStride < rowBytes) {
        // Failure still leaves a consistent empty image that carries the requested format.
        FreeBuffer();
        SetFormat(format);
        Clear();
        return false;
    }

    const uint64_t newBytes = static_cast<uint64_t>(height) * static_cast<uint64_t>(absStride);
    const uint64_t oldBytes =
        static_cast<uint64_t>(m_height) *
        static_cast<uint64_t>(m_stride < 0 ? -static_cast<int64_t>(m_stride) : m_stride);
    // A buffer of the same byte count is reused without reallocation, even when width, height and
    // stride differ: 100 x 50 at stride 400 and 50 x 100 at stride 200 both need 20000 bytes. The
    // old bytes stay unless zeroed is set.
    if (newBytes == oldBytes && (m_buffer || newBytes == 0)) {
        m_width = width;
        m_height = height;
        m_stride = static_cast<int32_t>(newStride);
        SetFormat(format);
        PlaceRows(m_buffer);
        if (zeroed && m_buffer) MemSet(m_buffer, 0, newBytes);
        return true;
    }

    FreeBuffer();
    m_width = width;
    m_height = height;
    m_stride = static_cast<int32_t>(newStride);
    SetFormat(format);
    // A width or height of 0 makes an image with no pixels, which still counts as success.
    if (newBytes == 0) {
        m_bits = nullptr;
        return true;
    }
    m_buffer = static_cast<uint8_t*>(zeroed ? MemAllocZeroed(newBytes) : MemAlloc(newBytes));
    // A failed allocation keeps the new format but clears the geometry.
    if (!m_buffer) {
        Clear();
        return false;
    }
    PlaceRows(m_buffer);
    return true;
}

// A stride of 0 takes the default stride for the width; a negative stride is used as given, with
// pixels taken as the start of row 0.
void IxaImage::Attach(void* pixels, int32_t width, int32_t height, const PixelFormat& format,
                      int32_t stride) {
    FreeBuffer();
    SetFormat(format);
    m_width = width;
    m_height = height;
    m_stride = stride ? stride : static_cast<int32_t>(GetDefaultStride(width, format));
    m_bits = static_cast<uint8_t*>(pixels);
}

void IxaImage::AttachSubImage(IxaImage& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The address is taken before FreeBuffer runs. x, y, width and height are not checked, so the
    // caller must keep the rectangle inside the image. The sub-image shares the parent's stride
    // and memory, which must outlive it.
    uint8_t* bits = image.GetPixelAddress(x, y);
    // A sub-image of itself keeps its buffer, which still holds the pixels.
    if (&image != this) {
        FreeBuffer();
        SetFormat(image.m_format);
        m_stride = image.m_stride;
    }
    m_width = width;
    m_height = height;
    m_bits = bits;
}

bool IxaImage::CreateFrom(const void* pixels, int32_t width, int32_t height, const PixelFormat& format,
                          int32_t sourceStride, int32_t stride) {
    // A sourceStride of 0 means the source rows are packed at the default stride. If pixels is
    // null, the image is created but nothing is copied. Only the bytes that a row's pixels use are
    // copied, not the padding.
    if (!Create(width, height, format, stride)) return false;
    if (sourceStride == 0) sourceStride = static_cast<int32_t>(GetDefaultStride(width, format));
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * m_bitsPerPixel + 7) / 8;
    if (m_bits && pixels)
        MemCopy2D(m_bits, pixels, rowBytes, static_cast<uint64_t>(height), m_stride, sourceStride);
    return true;
}

// Returns null when Create fails, so no empty image is ever handed out.
IxaImage* NewIxaImage(int32_t width, int32_t height, const PixelFormat& format, int32_t stride, bool zeroed) {
    auto* image = new IxaImage(format);
    if (!image->Create(width, height, format, stride, zeroed)) {
        delete image;
        return nullptr;
    }
    return image;
}

// A null pointer to the pointer is accepted, and the caller's pointer is set to null after
// deletion.
void DeleteIxaImage(IxaImage** image) {
    if (!image) return;
    delete *image;
    *image = nullptr;
}

// ---------------------------------------------------------------------------
// Pixel access

uint32_t IxaImage::ReadRaw32(const uint8_t* row, int32_t x) const {
    // Sub-byte pixels fill each byte from its lowest bit up: 4-bit pixel 3 starts at bit 12, in
    // bits 4 to 7 of byte 1. Sizes other than those listed read as 0.
    switch (m_bitsPerPixel) {
        case 1:
        case 2:
        case 4: {
            const int64_t bit = static_cast<int64_t>(x) * m_bitsPerPixel;
            return (row[bit >> 3] >> (bit & 7)) & ((1u << m_bitsPerPixel) - 1);
        }
        case 8: return row[x];
        case 16: return static_cast<uint32_t>(Load(row + 2 * static_cast<int64_t>(x), 2));
        case 24: return static_cast<uint32_t>(Load(row + 3 * static_cast<int64_t>(x), 3));
        case 32: return static_cast<uint32_t>(Load(row + 4 * static_cast<int64_t>(x), 4));
        default: return 0;
    }
}

uint64_t IxaImage::ReadRaw64(const uint8_t* row, int32_t x) const {
    // Values of up to 32 bits come back unchanged in the low bits.
    if (m_bitsPerPixel <= 32) return ReadRaw32(row, x);
    if (m_bitsPerPixel == 48) return Load(row + 6 * static_cast<int64_t>(x), 6);
    if (m_bitsPerPixel == 64) return Load(row + 8 * static_cast<int64_t>(x), 8);
    return 0;
}

// Reads never fail for coordinates outside the image, because Fold brings them in, wrapping when
// kBlitWrap is set. An image without pixels reads as 0.
uint32_t IxaImage::GetPixel(int32_t x, int32_t y, BlitFlags flags) const {
    if (!HasPixels()) return 0;
    const bool wrap = flags & kBlitWrap;
    const int64_t cx = Fold(x, m_width, wrap), cy = Fold(y, m_height, wrap);
    return ReadRaw32(m_bits + cy * m_stride, static_cast<int32_t>(cx));
}

uint64_t IxaImage::GetPixel64(int32_t x, int32_t y, BlitFlags flags) const {
    if (!HasPixels()) return 0;
    const bool wrap = flags & kBlitWrap;
    const int64_t cx = Fold(x, m_width, wrap), cy = Fold(y, m_height, wrap);
    return ReadRaw64(m_bits + cy * m_stride, static_cast<int32_t>(cx));
}

// Unlike reads, writes outside the image are dropped unless kBlitWrap wraps them in. x and y are
// rewritten in place for the caller.
bool IxaImage::PlacePixel(int32_t& x, int32_t& y, BlitFlags flags) const {
    if (!HasPixels()) return false;
    if (x < 0 || x >= m_width || y < 0 || y >= m_height) {
        if (!(flags & kBlitWrap)) return false;
        x = static_cast<int32_t>(Fold(x, m_width, true));
        y = static_cast<int32_t>(Fold(y, m_height, true));
    }
    return true;
}

void IxaImage::SetPixel(int32_t x, int32_t y, uint32_t value, BlitFlags flags) {
    if (!PlacePixel(x, y, flags)) return;
    uint8_t* row = m_bits + static_cast<int64_t>(y) * m_stride;
    switch (m_bitsPerPixel) {
        case 1:
        case 2:
        case 4: {
            const int64_t bit = static_cast<int64_t>(x) * m_bitsPerPixel;
            const uint32_t mask = (1u << m_bitsPerPixel) - 1;
            const int shift = static_cast<int>(bit & 7);
            uint8_t& b = row[bit >> 3];
            // The pixel's bits are cleared before the masked value goes in, so its neighbours in
            // the same byte keep their values.
            b = static_cast<uint8_t>((b & ~(mask << shift)) | ((value & mask) << shift));
            break;
        }
        case 8: row[x] = static_cast<uint8_t>(value); break;
        case 16: Store(row + 2 * static_cast<int64_t>(x), value, 2); break;
        case 24: Store(row + 3 * static_cast<int64_t>(x), value, 3); break;
        case 32: Store(row + 4 * static_cast<int64_t>(x), value, 4); break;
        default: break;
    }
}

void IxaImage::SetPixel64(int32_t x, int32_t y, uint64_t value, BlitFlags flags) {
    if (!PlacePixel(x, y, flags)) return;
    // Images of 32 bits or less per pixel go through 32-bit ARGB and SetPixelArgb32.
    if (m_bitsPerPixel <= 32) {
        SetPixelArgb32(x, y, static_cast<uint32_t>(ConvertPixel(value, m_format, kArgb32)));
        return;
    }
    uint8_t* row = m_bits + static_cast<int64_t>(y) * m_stride;
    if (m_bitsPerPixel == 48)
        Store(row + 6 * static_cast<int64_t>(x), value, 6);
    else if (m_bitsPerPixel == 64)
        Store(row + 8 * static_cast<int64_t>(x), value, 8);
}

uint32_t IxaImage::GetPixelArgb32(int32_t x, int32_t y, BlitFlags flags) const {
    if (m_bitsPerPixel <= 32) return PixelToArgb32(GetPixel(x, y, flags), m_format);
    return static_cast<uint32_t>(ConvertPixel(GetPixel64(x, y, flags), m_format, kArgb32));
}

// No flags are passed on, so pixels outside the image are dropped rather than wrapped.
void IxaImage::SetPixelArgb32(int32_t x, int32_t y, uint32_t argb) {
    if (m_bitsPerPixel <= 32)
        SetPixel(x, y, Argb32ToPixel(argb, m_format));
    else
        SetPixel64(x, y, ConvertPixel(argb, kArgb32, m_format));
}

uint64_t IxaImage::GetPixelArgb64(int32_t x, int32_t y, BlitFlags flags) const {
    return ConvertPixel(GetPixel64(x, y, flags), m_format, kArgb64);
}

void IxaImage::SetPixelArgb64(int32_t x, int32_t y, uint64_t argb64) {
    SetPixel64(x, y, ConvertPixel(argb64, kArgb64, m_format));
}

// ---------------------------------------------------------------------------
// Sampling

namespace {

// The 4 x 4 neighbourhood of a 16.16 position along one axis: the kernel
// weight and the (wrapped or clamped) index of each column or row.
struct Taps {
    int32_t weight[4];
    int32_t index[4];
};

// The taps start one pixel before the integer part. Position 2.25 (0x24000) puts them at pixels 1
// to 4, at distances -1.25, -0.25, 0.75 and 1.75, which the tent kernel weights 0, 12288, 4096 and
// 0.
inline Taps MakeTaps(int64_t pos, int32_t size, BlitFlags flags) {
    Taps taps;
    const int64_t first = (pos >> 16) - 1;
    for (int i = 0; i < 4; ++i) {
        // Tap i lies (i - 1) pixels minus the position's fraction from the sample.
        taps.weight[i] = GetKernelWeight((i - 1) * int64_t{65536} - (pos & 0xFFFF), flags);
        taps.index[i] = static_cast<int32_t>(Fold(first + i, size, (flags & kBlitWrap) != 0));
    }
    return taps;
}

}  // namespace

uint32_t IxaImage::SampleArgb32(int64_t x, int64_t y, BlitFlags flags) const {
    if (!HasPixels()) return 0;
    const Taps cols = MakeTaps(x, m_width, flags), rows = MakeTaps(y, m_height, flags);

    const bool deep = m_bitsPerPixel > 32;
    int64_t a = 0, r = 0, g = 0, b = 0;
    for (int j = 0; j < 4; ++j) {
        const int32_t wy = rows.weight[j];
        if (wy == 0) continue;  // adds nothing
        const uint8_t* row = m_bits + static_cast<int64_t>(rows.index[j]) * m_stride;
        for (int i = 0; i < 4; ++i) {
            // Each product of two 16384-scaled weights is cut to a scale of 2^18, which the final
            // shift by 18 undoes: one tap of full weight gives 16384 x 16384 >> 10 = 262144.
            const int32_t w = (cols.weight[i] * wy) >> 10;
            if (w == 0) continue;
            const uint32_t argb =
                deep ? static_cast<uint32_t>(ConvertPixel(ReadRaw64(row, cols.index[i]), m_format, kArgb32))
                     : PixelToArgb32(ReadRaw32(row, cols.index[i]), m_format);
            a += static_cast<int64_t>(argb >> 24) * w;
            r += static_cast<int64_t>((argb >> 16) & 0xFF) * w;
            g += static_cast<int64_t>((argb >> 8) & 0xFF) * w;
            b += static_cast<int64_t>(argb & 0xFF) * w;
        }
    }
    // Kernels with negative weights can push a sum below 0 or past 255, so each channel is
    // clamped.
    const auto channel = [](int64_t sum) -> uint32_t {
        const int64_t v = sum >> 18;
        return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

uint64_t IxaImage::SamplePixel(int64_t x, int64_t y, BlitFlags flags) const {
    // Formats under 16 bits per channel are sampled through the 32-bit ARGB path and converted
    // back.
    if (m_format.GetBitsPerChannel() < 16) return Argb32ToPixel(SampleArgb32(x, y, flags), m_format);
    if (!HasPixels()) return 0;
    const Taps cols = MakeTaps(x, m_width, flags), rows = MakeTaps(y, m_height, flags);

    // Raw values are split into up to four 16-bit lanes without conversion, so the result stays in
    // the image's own format.
    int32_t lanes = m_format.GetChannelCount();
    if (lanes > 4) lanes = 4;
    int64_t sums[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const int64_t wy = rows.weight[j];
        if (wy == 0) continue;
        const uint8_t* row = m_bits + static_cast<int64_t>(rows.index[j]) * m_stride;
        for (int i = 0; i < 4; ++i) {
            // Up to 2^28 x 65535 per tap: the sums need 64 bits.
            const int64_t w = cols.weight[i] * wy;
            if (w == 0) continue;
            const uint64_t raw = ReadRaw64(row, cols.index[i]);
            for (int lane = 0; lane < lanes; ++lane)
                sums[lane] += w * static_cast<int64_t>((raw >> (16 * lane)) & 0xFFFF);
        }
    }
    const int32_t bits = m_format.GetBitsPerChannel();
    const int64_t maxValue = bits >= 16 ? 0xFFFF : (int64_t{1} << bits) - 1;
    uint64_t result = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        // The weight product carries a scale of 2^28, which is removed here before the value is
        // clamped to the channel's maximum (0xFFFF at 16 bits or more).
        int64_t v = sums[lane] >> 28;
        v = v < 0 ? 0 : v > maxValue ? maxValue : v;
        result |= static_cast<uint64_t>(v) << (16 * lane);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Area averages (1/1024 pixel units)

namespace {

// Walks a span: a partial first pixel, whole pixels, a partial last pixel.
template <typename AddPixel>
inline void WalkSpan(int64_t x, int64_t width, AddPixel add) {
    // Position and width are in units of 1/1024 pixel: x 1536 and width 2048 give column 1 a
    // weight of 512, column 2 a weight of 1024 and column 3 a weight of 512.
    int64_t column = x >> 10;
    int64_t left = width;
    const int64_t fraction = x & 1023;
    if (fraction != 0 && left > 0) {
        const int64_t w = Min(left, 1024 - fraction);
        add(column++, w);
        left -= w;
    }
    for (; left >= 1024; left -= 1024) add(column++, 1024);
    if (left > 0) add(column, left);
}

// Rows of an area: the first weighted by its covered part, whole rows as they
// are, the last by its covered part. Totals are wide enough for a whole
// 1,000,000 x 1,000,000 image of 16-bit lanes.
using Total = unsigned __int128;

template <typename SumRow>
inline void WalkArea(int64_t y, int64_t height, Total totals[4], Total& weight, SumRow sumRow) {
    int64_t row = y >> 10;
    // Each row's channel sums and span weight are scaled by the covered part over 1024, so rows
    // and columns are weighted alike and the total weight comes to width x height / 1024.
    const auto addRow = [&](int64_t part) {
        uint64_t sums[4] = {0, 0, 0, 0};
        const int64_t w = sumRow(row++, sums);
        for (int c = 0; c < 4; ++c)
            totals[c] +=
                part == 1024 ? sums[c] : static_cast<Total>(sums[c]) * static_cast<uint64_t>(part) / 1024;
        weight += part == 1024
                      ? static_cast<uint64_t>(w)
                      : static_cast<Total>(static_cast<uint64_t>(w)) * static_cast<uint64_t>(part) / 1024;
    };
    // The first row takes the rest of its pixel, or the whole height if that is less: y 512 with
    // height 1024 gives parts of 512 and 512, while y 0 gives one full row.
    const int64_t first = Min(height, 1024 - (y & 1023));
    addRow(first);
    height -= first;
    for (; height >= 1024; height -= 1024) addRow(1024);
    if (height > 0) addRow(height);
}

// Most areas stay far below 2^64; their quotients need no 128-bit division.
inline Total Divide(Total a, Total b) {
    if ((a >> 64) == 0 && (b >> 64) == 0) return static_cast<uint64_t>(a) / static_cast<uint64_t>(b);
    return a / b;
}

}  // namespace

int64_t IxaImage::SumSpan32(int64_t x, int64_t width, int64_t row, uint64_t sums[4]) const {
    if (!HasPixels()) return 0;
    // Rows and columns outside the image are folded in without wrapping, so an area that runs past
    // an edge takes the edge pixels again.
    const uint8_t* bits = m_bits + Fold(row, m_height, false) * m_stride;
    const bool deep = m_bitsPerPixel > 32;
    WalkSpan(x, width, [&](int64_t column, int64_t weight) {
        const auto cx = static_cast<int32_t>(Fold(column, m_width, false));
        const uint32_t argb =
            deep ? static_cast<uint32_t>(ConvertPixel(ReadRaw64(bits, cx), m_format, kArgb32))
                 : PixelToArgb32(ReadRaw32(bits, cx), m_format);
        const auto w = static_cast<uint64_t>(weight);
        // Sums are kept in R, G, B, A order; GetAreaAverage32 moves alpha back to the top byte.
        sums[0] += w * ((argb >> 16) & 0xFF);
        sums[1] += w * ((argb >> 8) & 0xFF);
        sums[2] += w * (argb & 0xFF);
        sums[3] += w * (argb >> 24);
    });
    // The span's weight is its width in 1/1024 units.
    return width;
}

int64_t IxaImage::SumSpan64(int64_t x, int64_t width, int64_t row, uint64_t sums[4]) const {
    if (!HasPixels()) return 0;
    const uint8_t* bits = m_bits + Fold(row, m_height, false) * m_stride;
    WalkSpan(x, width, [&](int64_t column, int64_t weight) {
        const uint64_t raw = ReadRaw64(bits, static_cast<int32_t>(Fold(column, m_width, false)));
        const auto w = static_cast<uint64_t>(weight);
        // All four 16-bit lanes are summed raw, in the image's own format.
        for (int lane = 0; lane < 4; ++lane) sums[lane] += w * ((raw >> (16 * lane)) & 0xFFFF);
    });
    return width;
}

uint32_t IxaImage::GetAreaAverage32(int64_t x, int64_t y, int64_t width, int64_t height) const {
    if (width <= 0 || height <= 0) return 0;
    Total totals[4] = {0, 0, 0, 0}, weight = 0;
    WalkArea(y, height, totals, weight,
             [&](int64_t row, uint64_t sums[4]) { return SumSpan32(x, width, row, sums); });
    // A zero weight becomes 1 so that the division stays defined.
    if (weight == 0) weight = 1;
    uint32_t channels[4];
    for (int c = 0; c < 4; ++c) {
        const Total v = Divide(totals[c], weight);
        channels[c] = v > 255 ? 255 : static_cast<uint32_t>(v);
    }
    // The sums' R, G, B, A order is turned back into ARGB.
    return channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2];
}

uint64_t IxaImage::GetAreaAverage64(int64_t x, int64_t y, int64_t width, int64_t height) const {
    if (width <= 0 || height <= 0) return 0;
    Total totals[4] = {0, 0, 0, 0}, weight = 0;
    WalkArea(y, height, totals, weight,
             [&](int64_t row, uint64_t sums[4]) { return SumSpan64(x, width, row, sums); });
    if (weight == 0) weight = 1;
    uint64_t result = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const Total v = Divide(totals[lane], weight);
        // Each lane is capped at 0xFFFF and put back at its 16-bit place.
        result |= (v > 0xFFFF ? uint64_t{0xFFFF} : static_cast<uint64_t>(v)) << (16 * lane);
    }
    return result;
}
