// The classic separable interpolators share one resampler: a floating-point
// source rectangle is mapped onto an integer destination rectangle in 16.16
// fixed point, and every destination pixel is the sum of taps x taps source
// pixels with 13-bit integer weights formed from a one-dimensional kernel.
// Each method class only supplies its identifier, names, kernel and width.
//
// Source rows come through the process-wide source-line window (or a window
// of the pass's own while another pass holds it), finished rows go to the
// destination or through the unsharp-mask pass, and a preview resumes after
// the rows the preview cache still holds.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/threads.h"
#include "common/resamplers/filter.h"

class ClassicSourceCache;
class wxConfigBase;

class FilterGeneralInterpolation : public Filter {
public:
    // The process-wide source-line window that every classic object holds a
    // reference to; one classic pass runs at a time.
    using SourceCache = ClassicSourceCache;

    FilterGeneralInterpolation();
    ~FilterGeneralInterpolation() override;

    // The three classic settings and the presets "With Unsharp masking" and
    // "Without Unsharp masking".
    void DefineSettings() override;
    // Done / total destination pixels of the running or last pass.
    float GetProgress() override;
    // Polls job->TestAbort() before every destination pixel; an aborted pass
    // leaves the rows finished so far written and reports nothing. Sources
    // and positions of any size up to 2^29 pixels are handled; a degenerate
    // rectangle writes nothing. When a buffer cannot be allocated the job is
    // marked failed.
    void Resample(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                  const IntRect& destRect, ResizeBase* job, bool usePreviewCache,
                  int32_t previewKey) override;

    // The weight of a distance (in source pixels) from the sample position.
    virtual double Kernel(double x) const = 0;
    // Kernel width in taps: 2, 4 or 6 (any width from 1 up works).
    virtual int32_t GetTaps() const = 0;

    // Weight sums below this are left unnormalised.
    static constexpr double kMinWeightSum = 0.0001;

private:
    SourceCache* m_sourceCache;
    // Progress counters: the pass stores done after every pixel without the
    // lock; readers take the lock, so a pass start (both set together) is
    // never seen half done.
    std::atomic<uint64_t> m_done{0};
    std::atomic<uint64_t> m_total{1};
    IxaThreadLock m_progressLock{"fgi::p"};
};

// Registers the nine classic methods in registry order (Lanczos, Bicubic,
// B-Spline, Catmull-Rom, Mitchell, Bell, Hermite, Bilinear, Nearest
// Neighbour); start-up calls it after the two Tessel methods.
void RegisterClassicFilters(wxConfigBase* config);
