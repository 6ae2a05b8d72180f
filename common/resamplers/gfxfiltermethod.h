// Resize methods that run a graphics filter of the library on the filter
// manager's worker threads: the bridge FilterGfxFilter, the Tessel XL method
// (the XL scaler) and the accessor wrapper that shows the scaler 16-bit
// samples and passes finished rows through grain or the unsharp-mask pass.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bytebuffer.h"
#include "base/fourcc.h"
#include "base/imageaccessor.h"
#include "base/threads.h"
#include "common/resamplers/filter.h"

class apFilterManager;
class apGfxLibrary;
class FilterParams;
class UnsharpMaskPostProcess;
class wxConfigBase;

// Wraps a job's accessor: reads come converted to, and writes are taken in,
// the wrapped accessor's format at 16 bits per channel. Written rows get
// grain when a grain source is set and go through the unsharp-mask pass
// when one is set, else straight to the wrapped accessor. Not for
// concurrent use: the filter host serialises reads, the row collector
// writes one row at a time.
class MphViewImageAccessor : public ImageAccessor {
public:
    explicit MphViewImageAccessor(ImageAccessor* wrapped);

    int32_t GetWidth() const override { return m_wrapped->GetWidth(); }
    int32_t GetHeight() const override { return m_wrapped->GetHeight(); }
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) override;
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) override;
    int32_t GetFormatMatch(const PixelFormat&) const override { return 0; }
    virtual void OnRowWritten(int32_t) {}

    void SetUnsharpMask(UnsharpMaskPostProcess* pass) { m_unsharp = pass; }
    // Grain of the amplitude on every written row (0: none).
    void SetGrain(int32_t amplitude) { m_grainAmplitude = amplitude; }
    int32_t GetGrainAmplitude() const { return m_grainAmplitude; }
    // True once a row could not be converted for want of memory (it was
    // then not written).
    bool HasFailed() const { return m_failed; }

private:
    ImageAccessor* m_wrapped;
    ByteBuffer m_conversion;
    ByteBuffer m_grain;
    UnsharpMaskPostProcess* m_unsharp = nullptr;
    int32_t m_grainAmplitude = 0;
    bool m_failed = false;
};

// A graphics filter as a resize method. One pass: resume from the preview
// cache, make the manager (thread count from the jobs' setting, 256 MiB of
// buffered rows), RunFilter over the rows left, store what was done.
class FilterGfxFilter : public Filter {
public:
    FilterGfxFilter() = default;
    ~FilterGfxFilter() override;

    // Fraction of the running pass; 0 outside a pass. Any thread.
    float GetProgress() override;
    // (restored rows + rows done) / height; 0 outside a pass. Any thread.
    float GetTotalProgress() override;
    // Degenerate input (a missing accessor or job, an empty or non-finite
    // rectangle) writes nothing. A failed run or allocation marks the job
    // failed; an abort leaves the rows done so far.
    void Resample(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                  const IntRect& destRect, ResizeBase* job, bool usePreviewCache, int32_t previewKey) override;

    // Renders destination rows first .. end - 1 over the destination's full
    // width with the pass's manager.
    virtual void RunFilter(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                           const IntRect& destRect, int32_t firstRow, int32_t endRow) = 0;

protected:
    // Marks the job failed; the pass's rows are then not kept in the preview
    // cache.
    void FailPass();

    // During a pass (RunFilter).
    apFilterManager* m_manager = nullptr;
    apGfxLibrary* m_library = nullptr;
    ResizeBase* m_job = nullptr;
    // Set by RunFilter when finished rows reach the destination later than
    // the manager reports them (the unsharp-mask pass): only a complete pass
    // is then stored in the preview cache.
    bool m_rowsDelayed = false;
    bool m_passFailed = false;

private:
    int32_t m_totalRows = 0;
    int32_t m_startRow = 0;
    IxaThreadLock m_managerLock{"fgf:m"};
};

// What the Tessel XL settings give the scaler and the post pass.
struct TesselXLValues {
    bool unsharp = false;
    double intensity = 0, radius = 0;  // of the unsharp-mask pass
    float sharpness = 0, grain = 0, edgeBoost = 0, detailBoost = 0;

    explicit TesselXLValues(const apMethodSettings& settings);
    // The grain amplitude on rows of the given bits per channel (0 with
    // the unsharp-mask pass, which adds the grain itself).
    int32_t GrainAmplitude(int32_t bits) const;
    // The XL scaler's parameters.
    void SetScalerParams(FilterParams* params, const FloatRect& source, const IntRect& dest) const;
};

class FilterTesselXLMT : public FilterGfxFilter {
public:
    static constexpr uint32_t kId = FourCharCode("tsxl");

    void DefineSettings() override;
    uint32_t GetId() const override { return kId; }
    Filter* CreateNew() const override;
    wxString GetName() const override { return "Tessel XL"; }
    wxString GetKey() const override { return "tesselxl"; }
    void RunFilter(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                   const IntRect& destRect, int32_t firstRow, int32_t endRow) override;
};

// Registers the graphics-filter methods (Tessel XL); start-up calls it before
// any other method registration, so Tessel XL is the default method.
void RegisterGfxFilterMethods(wxConfigBase* config);
