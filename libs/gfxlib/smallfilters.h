// Small filters of the enlargement chain: area-averaging down-sampling, film
// grain, unsharp masking with an optional blur, and a copy. Each reads rows of
// its input for its thread through GetRows, works on 16-bit samples in the
// input's format at 16 bits per channel (input and output accessors are
// switched to it), and writes every row of its rectangle with
// GetRowBuffer/CommitRow. None can fail: abort is the only early end.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/gfxlib/filterrows.h"
#include "libs/gfxlib/gfxfilter.h"

// Area average of the source pixels under each output pixel, in 1/16384
// source pixels.
class DownSampler : public GfxScalerFilter {
public:
    ~DownSampler() override;
    void Initialize() override;
    void Prepare() override;
    void Finish() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
    void GetSourceRect(IntRect& rect, int32_t input) override;

    // Accumulator entries held (for tests).
    size_t GetCapacity() const { return m_accumulator.size(); }
    // Simulates an accumulator that cannot grow beyond its size (tests).
    void SetGrowthLimit(size_t entries) { m_growthLimit = entries; }

private:
    bool Reserve(size_t entries);
    void Accumulate(const uint16_t* row, int32_t rowWidth, int32_t width, int32_t channels, int32_t stride,
                    uint32_t weight, int64_t g, int64_t e);

    // Per output pixel: channel sums, then the weight sum. 64-bit entries:
    // 32 bits overflow beyond about 2^16 source pixels per output pixel.
    std::vector<uint64_t> m_accumulator;
    size_t m_growthLimit = SIZE_MAX;
    double m_scaleX = 0, m_scaleY = 0, m_offX = 0, m_offY = 0;
    ImageAccessor* m_input = nullptr;
    PixelFormat m_format;
};

// Brightness-scaled noise from a table; the noise of a row depends only on y.
class FilmGrain : public GfxFilter {
public:
    ~FilmGrain() override;
    void Initialize() override;
    void Prepare() override;
    void Finish() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
    void GetSourceRect(IntRect& rect, int32_t input) override;

    // The amplitude e of the last Prepare and the table (empty between parts).
    int32_t GetAmplitude() const { return m_amplitude; }
    const std::vector<int32_t>& GetTable() const { return m_table; }

private:
    std::vector<int32_t> m_table;
    bool m_active = false;
    int32_t m_amplitude = 0;
    int32_t m_xOffset = 0, m_yOffset = 0;
    ImageAccessor* m_input = nullptr;
    PixelFormat m_format;
};

// The blurred image plus intensity times its difference to a Gaussian of it,
// kept within a band of the local range.
class UnsharpMasking : public GfxFilter {
public:
    ~UnsharpMasking() override;
    void Initialize() override;
    void Prepare() override;
    void Finish() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
    void GetSourceRect(IntRect& rect, int32_t input) override;

    int32_t GetRadius() const { return m_r; }
    const std::vector<int32_t>& GetKernel() const { return m_kernel; }
    bool IsPassThrough() const { return m_passThrough; }

private:
    // The half size of the rows read: the kernel's, at least 2 for the 5 x 5
    // band.
    int32_t WindowRadius() const { return m_r > 2 ? m_r : 2; }

    int32_t m_bytesPerPixel = 0, m_channels = 0, m_bits = 0;
    int32_t m_xOffset = 0, m_yOffset = 0;
    int32_t m_r = 0, m_k = 1;
    std::vector<int32_t> m_kernel;
    bool m_noSharpen = true, m_noBlur = true, m_passThrough = true;
    ImageAccessor* m_input = nullptr;
    PixelFormat m_format;
};

// Copies its input row.
class DummyFilter : public GfxFilter {
public:
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
};
