// The unsharp-mask post pass of the resize methods: finished destination
// rows go in top to bottom and come out sharpened, a kernel radius later,
// through the destination accessor. Sharpening is one two-dimensional
// integer Gaussian unsharp mask whose result is held inside a band around
// the local minimum and maximum so that halos stay small. Film grain, a
// per-pixel offset from a fixed table of pseudo-random values, is added to
// the rows as they are written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytebuffer.h"
#include "base/geometry.h"
#include "base/pixelformat.h"
#include "common/resamplers/classicrows.h"

class ImageAccessor;

// Two taps of the sharpening kernel summed by one multiply-add: window lines,
// sample offsets within them, and the two 16-bit weights (A low, B high).
struct UnsharpTapPair {
    int32_t lineA, lineB;
    size_t offsetA, offsetB;
    int32_t weights;
};

class UnsharpMaskPostProcess {
public:
    // Builds the grain table if it does not exist yet.
    explicit UnsharpMaskPostProcess(ImageAccessor* destination);
    UnsharpMaskPostProcess(const UnsharpMaskPostProcess&) = delete;
    UnsharpMaskPostProcess& operator=(const UnsharpMaskPostProcess&) = delete;
    virtual ~UnsharpMaskPostProcess();

    // Take effect at Start. Grain is a fraction of full scale, 0 to 1.
    void SetRadius(double radius) { m_radius = radius; }
    void SetIntensity(double intensity) { m_intensity = intensity; }
    void SetGrain(double grain) { m_grain = grain; }

    // Prepares a pass over the rows of the rectangle, whose samples have the
    // given format. Sharpening is off for a radius or intensity below 0.01
    // or a rectangle no taller than the kernel radius; rows then go straight
    // through (with grain when set). False when the pass's buffers cannot be
    // allocated: rows then go through unsharpened as well.
    bool Start(const IntRect& destination, const PixelFormat& format);
    // Takes the finished destination row y (absolute) and writes the rows it
    // completes. Rows come in order; the first one need not be the
    // rectangle's first (a resumed pass): nothing above it is written, and
    // the rows above it are taken to repeat it.
    void ProcessLine(int32_t y, int32_t width, const void* row);
    // Writes a row (relative to the rectangle) with grain added when set.
    void WriteLine(int32_t row, int32_t width, const void* data);
    // Frees the pass's buffers. Rows not yet finished are not written.
    void Finish();

    bool IsActive() const { return m_active; }
    // The kernel's half size; 0 when inactive.
    int32_t GetKernelRadius() const { return m_active ? m_r : 0; }
    // (2r + 1)^2 weights in units of 1/4096, row by row; null when inactive.
    const int32_t* GetKernel() const { return m_active ? m_kernel : nullptr; }
    int32_t GetGrainAmplitude() const { return m_grainAmplitude; }

    static constexpr int32_t kShift = 12;

private:
    template <typename T>
    void Sharpen(T* out, int32_t width) const;
    void SharpenLine(int32_t width);
    void FillWindowLine(uint8_t* line, const uint8_t* row, int32_t width) const;
    void FreeBuffers();

    ImageAccessor* m_destination;
    double m_radius = 0;
    double m_intensity = 0;
    double m_grain = 0;
    int32_t m_grainAmplitude = 0;
    ByteBuffer m_grainRow;

    int32_t m_destX = 0, m_destY = 0, m_destWidth = 0, m_destHeight = 0;
    int32_t m_r = 0;
    int32_t m_k = 0;
    // k window lines (oldest first), then the output line; the pointers come
    // first in the block, then the lines.
    uint8_t** m_ring = nullptr;
    int32_t* m_kernel = nullptr;
    void* m_scratch = nullptr;  // working rows of one line block
    UnsharpTapPair* m_pairs = nullptr;
    int32_t m_pairCount = 0;
    uint32_t m_correction = 0;
    ClassicKernelSet m_kernelSet = ClassicKernelSet::kScalar;  // the sums' kernels
    bool m_active = false;
    bool m_wordSamples = true;
    bool m_wideSums = false;  // sums need 64 bits
    int32_t m_bytesPerPixel = 0;
    int32_t m_channels = 0;
    int32_t m_colorChannels = 0;  // grained; alpha and extra channels are not
    int32_t m_bitsPerChannel = 0;
    int32_t m_full = 0;
    size_t m_lineBytes = 0;
    static constexpr int32_t kNoRow = -123456;
    int32_t m_lastRow = kNoRow;
    int32_t m_firstRow = 0;
};

// Adds grain to count pixels: for each pixel the seed advances by one and
// picks an offset from the grain table, scaled by amplitude / 65536 and added
// to each of the pixel's first `channels` samples (clamped); the rest of the
// pixel (alpha, extra channels) is copied. Samples are bytes when bits is 8,
// else 16-bit words; pixels are bytesPerPixel apart. Source and target may
// be the same row.
void AddGrain(size_t count, int32_t bits, int32_t channels, int32_t bytesPerPixel, const void* source,
              void* target, int32_t amplitude, int32_t seed);
// Builds the process-wide grain table once; safe to call from any thread.
void BuildGrainTable();
