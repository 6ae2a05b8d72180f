// The in-memory raster: width, height, row stride and pixel format over pixel
// memory that the image owns or borrows.
#pragma once

#include <cstdint>
#include <utility>

#include "base/geometry.h"
#include "base/memroutines.h"
#include "base/pixelformat.h"

class wxDC;

// Flags word of pixel access and drawing.
using BlitFlags = uint32_t;
constexpr BlitFlags kBlitModeMask = 0x0F;     // blend mode
constexpr BlitFlags kBlitSourceAlpha = 0x10;  // weigh the source by its alpha
constexpr BlitFlags kBlitKernelMask = 0xE0;   // resampling kernel of filtered samples
constexpr BlitFlags kBlitKernelBox = 0x00;
constexpr BlitFlags kBlitKernelTent = 0x20;
constexpr BlitFlags kBlitKernelLagrange = 0x40;
constexpr BlitFlags kBlitKernelBSpline = 0x60;  // and every higher kernel value
constexpr BlitFlags kBlitWrap = 0x100;          // wrap coordinates into the image
constexpr BlitFlags kBlitFill = 0x200;          // fill rectangles instead of outlining them
constexpr int kBlitTransparencyShift = 12;      // bits 12-20: transparency 0 to 256
constexpr BlitFlags kBlitTransparencyMask = 0x1FF000;
// The bits that change what drawing a pixel does: mode, source alpha, transparency.
constexpr BlitFlags kBlitBlendMask = kBlitModeMask | kBlitSourceAlpha | kBlitTransparencyMask;

// Flags for a transparency of 0 (opaque) to 256 (invisible).
constexpr BlitFlags BlitTransparency(uint32_t t) {
    return (t << kBlitTransparencyShift) & kBlitTransparencyMask;
}

// Weight (16384 = 1.0) of the kernel chosen by the flags at a signed 16.16
// distance.
int32_t GetKernelWeight(int64_t distance, BlitFlags flags);

class IxaImage {
public:
    // Empty image of format 21.
    IxaImage();
    explicit IxaImage(const PixelFormat& format);
    IxaImage(int32_t width, int32_t height, const PixelFormat& format, int32_t stride = 0);
    IxaImage(void* pixels, int32_t width, int32_t height, const PixelFormat& format, int32_t stride = 0);
    IxaImage(const IxaImage&) = delete;
    IxaImage& operator=(const IxaImage&) = delete;
    virtual ~IxaImage();

    // Stride 0 means (width x bits + 7) / 8 below 8 bits per pixel, else the
    // row rounded up to a multiple of four bytes.
    static int64_t GetDefaultStride(int32_t width, const PixelFormat& format);

    // Owned pixels of undefined contents, or all zero when asked (a new large
    // buffer then costs only the pages written); the buffer is kept when the
    // byte count is unchanged. A negative stride stores the rows bottom-up.
    // False (and an empty image) when the memory cannot be had or the sizes
    // make no image.
    bool Create(int32_t width, int32_t height, const PixelFormat& format, int32_t stride = 0, bool zeroed = false);
    bool SetSize(int32_t width, int32_t height, int32_t stride = 0) {
        return Create(width, height, m_format, stride);
    }
    // Borrows memory; pixels is the address of row 0.
    void Attach(void* pixels, int32_t width, int32_t height, const PixelFormat& format, int32_t stride = 0);
    // Borrows a rectangle of another image (same format and stride).
    void AttachSubImage(IxaImage& image, int32_t x, int32_t y, int32_t width, int32_t height);
    // Create, then copies the rows from memory (source stride 0 = the default stride).
    bool CreateFrom(const void* pixels, int32_t width, int32_t height, const PixelFormat& format,
                    int32_t sourceStride = 0, int32_t stride = 0);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetStride() const { return m_stride; }
    const PixelFormat& GetFormat() const { return m_format; }
    int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    // Row 0; null when the image has no pixels.
    uint8_t* GetBits() const { return m_bits; }
    bool OwnsPixels() const { return m_buffer != nullptr; }
    // Counts the owned pixels in the image budget until they are freed or replaced.
    void HoldMemoryClaim(ImageMemoryClaim claim) { m_claim = std::move(claim); }
    bool HasPixels() const { return m_bits != nullptr && m_width > 0 && m_height > 0; }

    // Byte holding pixel (x, y); no bounds test.
    uint8_t* GetPixelAddress(int32_t x, int32_t y) const {
        return m_bits + static_cast<int64_t>(y) * m_stride + (static_cast<int64_t>(x) * m_bitsPerPixel) / 8;
    }

    // Raw values of up to 32 bits. Reads outside the image are wrapped
    // (kBlitWrap) or clamped to the edge; writes outside are wrapped or ignored.
    uint32_t GetPixel(int32_t x, int32_t y, BlitFlags flags = 0) const;
    void SetPixel(int32_t x, int32_t y, uint32_t value, BlitFlags flags = 0);
    // Raw values of any depth up to 64 bits (6-byte pixels as three 16-bit words).
    uint64_t GetPixel64(int32_t x, int32_t y, BlitFlags flags = 0) const;
    void SetPixel64(int32_t x, int32_t y, uint64_t value, BlitFlags flags = 0);
    uint32_t GetPixelArgb32(int32_t x, int32_t y, BlitFlags flags = 0) const;
    void SetPixelArgb32(int32_t x, int32_t y, uint32_t argb);
    uint64_t GetPixelArgb64(int32_t x, int32_t y, BlitFlags flags = 0) const;
    void SetPixelArgb64(int32_t x, int32_t y, uint64_t argb64);

    // Filtered samples at a 16.16 position (64-bit, so columns and rows past
    // 32767 keep their fraction); neighbours outside the image are wrapped or
    // clamped as the flags say.
    uint32_t SampleArgb32(int64_t x, int64_t y, BlitFlags flags) const;
    // Raw value in the image's own format.
    uint64_t SamplePixel(int64_t x, int64_t y, BlitFlags flags) const;

    // Positions and sizes below are in 1/1024 pixel. A span of one row adds
    // weight x channel to the four sums (red, green, blue, alpha of the ARGB
    // value, or the raw pixel's four 16-bit lanes) and returns its weight.
    int64_t SumSpan32(int64_t x, int64_t width, int64_t row, uint64_t sums[4]) const;
    int64_t SumSpan64(int64_t x, int64_t width, int64_t row, uint64_t sums[4]) const;
    // Average over a rectangle: 32-bit ARGB, or the raw pixel's lanes packed as 64 bits.
    uint32_t GetAreaAverage32(int64_t x, int64_t y, int64_t width, int64_t height) const;
    uint64_t GetAreaAverage64(int64_t x, int64_t y, int64_t width, int64_t height) const;

    // Drawing. Blend modes (flags AND 0x0F): 0 copy, 1 add, 2 subtract,
    // 3 average, 4 add and 5 subtract modulo 256, 6 or, 7 and, 8 xor,
    // 9 multiply, 10 darken, 11 lighten, 12-15 black with alpha 0. Pixels
    // outside the destination are ignored (or wrapped with kBlitWrap).
    void DrawPixel(int32_t x, int32_t y, uint32_t argb, BlitFlags flags);
    void DrawPixel64(int32_t x, int32_t y, uint64_t argb64, BlitFlags flags);
    // Draws a rectangle of this image with its top-left corner at (x, y) of
    // the destination, converting, clipping and blending.
    void Blit(const IntRect& rect, IxaImage& destination, int32_t x, int32_t y, BlitFlags flags) const;
    void BlitTo(IxaImage& destination, int32_t x, int32_t y, BlitFlags flags) const {
        Blit(IntRect(0, 0, m_width, m_height), destination, x, y, flags);
    }
    // Fills the rectangle with kBlitFill, else draws its one-pixel outline.
    void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb, BlitFlags flags);
    void Fill(uint32_t argb, BlitFlags flags = 0);
    void DrawHorizontalLine(int32_t x1, int32_t x2, int32_t y, uint32_t argb, BlitFlags flags);
    void DrawVerticalLine(int32_t x, int32_t y1, int32_t y2, uint32_t argb, BlitFlags flags);

    // Scaled drawing of a source rectangle (in source pixels) into the
    // destination rectangle (x, y, width, height), nearest or filtered as the
    // kernel bits say.
    void StretchBlit(const FloatRect& source, IxaImage& destination, int32_t x, int32_t y, int32_t width,
                     int32_t height, BlitFlags flags) const;
    // Chooses a plain blit, a stretch or an averaging reduction.
    void DrawScaled(const FloatRect& source, IxaImage& destination, int32_t x, int32_t y, int32_t width,
                    int32_t height, BlitFlags flags) const;
    void DrawScaledTo(IxaImage& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                      BlitFlags flags) const {
        DrawScaled(FloatRect(0.0f, 0.0f, static_cast<float>(m_width), static_cast<float>(m_height)),
                   destination, x, y, width, height, flags);
    }

    // Re-creates the image with a new size, format and stride (0 = default),
    // keeping its content: converted, or stretched with the flags' kernel.
    // Borrowed pixels of an unchanged size and format become owned. Without
    // memory the image is left without pixels.
    void Reformat(int32_t width, int32_t height, const PixelFormat& format, int32_t stride, BlitFlags flags);
    void Rescale(int32_t width, int32_t height, BlitFlags flags = 0) {
        Reformat(width, height, m_format, 0, flags);
    }
    void ConvertTo(const PixelFormat& format, int32_t stride = 0) {
        Reformat(m_width, m_height, format, stride, 0);
    }

    // Draws the whole image, without alpha, at (x, y) of a device context.
    // Main thread only.
    void DrawToDC(wxDC& dc, int32_t x, int32_t y) const;

private:
    // The pixel a single-pixel write goes to: outside the image it folds
    // with the wrap flag and is dropped without it (false).
    bool PlacePixel(int32_t& x, int32_t& y, BlitFlags flags) const;
    void Clear();
    void FreeBuffer();
    void SetFormat(const PixelFormat& format);
    void PlaceRows(uint8_t* block);
    uint32_t ReadRaw32(const uint8_t* row, int32_t x) const;
    uint64_t ReadRaw64(const uint8_t* row, int32_t x) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    uint8_t* m_bits = nullptr;  // row 0
    PixelFormat m_format;
    uint8_t* m_buffer = nullptr;  // owned allocation, or null when borrowing
    int32_t m_bitsPerPixel = 0;   // of m_format, read on every pixel access
    ImageMemoryClaim m_claim;     // of m_buffer, when a caller counted it
};

// A new heap image made by Create; null when Create fails.
IxaImage* NewIxaImage(int32_t width, int32_t height, const PixelFormat& format, int32_t stride = 0,
                      bool zeroed = false);
// Deletes the image, if any, and nulls the pointer.
void DeleteIxaImage(IxaImage** image);
