// The resize method "Tessel": the edge-adaptive enlargement of the Tessel
// core, with unsharp masking of its result, jaggy smoothing and artificial
// detail. Its settings become a parameter block that the core runs on; the
// block converts between the core's packed 8-bit pixels and the job's
// 16-bit rows.
#pragma once

#include <cstdint>
#include <memory>

#include "base/threads.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/tesselcore.h"

class ImageAccessor;
class UnsharpMaskPostProcess;

// The parameter block bound to the job's accessors, for one group of at
// most four channels starting at a channel offset.
class MyParams : public TesselParams {
public:
    // Rows of a pass shared by every group: the 16-bit source row that the
    // groups pack from and the 16-bit destination row they fill.
    struct SharedRows {
        int32_t channels = 0;  // of the image
        std::unique_ptr<uint16_t[]> read;
        int64_t readPixels = 0;
        std::unique_ptr<uint16_t[]> write;
    };

    MyParams(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
             const IntRect& destRect, UnsharpMaskPostProcess* unsharp, ResizeBase* job);

    // The group this block covers; the last group passes finished rows on.
    void SetGroup(SharedRows* rows, int32_t firstChannel, int32_t count, bool last);

    void SetWindow(int32_t left, int32_t topOffset, int32_t width, int32_t height) override;
    bool ReadRow(int32_t row, uint32_t* target) override;
    bool WriteRow(int32_t row, const uint32_t* pixels) override;
    bool TestAbort() override;

private:
    ImageAccessor* m_sourceAccessor;
    ImageAccessor* m_destinationAccessor;
    UnsharpMaskPostProcess* m_unsharp;
    SharedRows* m_rows = nullptr;
    int32_t m_firstChannel = 0;
    bool m_last = true;
    int32_t m_left = 0, m_topOffset = 0, m_width = 0, m_height = 0;
};

class FilterTessel : public Filter {
public:
    FilterTessel() = default;
    ~FilterTessel() override;

    // The eight Tessel settings and the nine presets.
    void DefineSettings() override;
    // 'tess'
    uint32_t GetId() const override;
    // Pixels done of the pass, with the first 8 % standing for jaggy
    // smoothing when it is on; 0 between passes.
    float GetProgress() override;
    // Destination rows written / destination height; 0 between passes.
    float GetTotalProgress() override;
    Filter* CreateNew() const override;
    // Polls job->TestAbort() before every destination pixel; an abort drops
    // the row in progress. Images of more than four channels run one core
    // per group of four. When memory runs out, or the source cannot be read
    // (no channels, an empty, non-finite or too distant source rectangle),
    // the job is marked failed; an empty destination is nothing to do.
    void Resample(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                  const IntRect& destRect, ResizeBase* job, bool usePreviewCache, int32_t previewKey) override;
    // "Tessel", the same in every language.
    wxString GetName() const override;
    wxString GetKey() const override;

    // The block values of the method's settings.
    struct Parameters {
        float intensity = 0;
        float radius = 0;
        int32_t detail = 0;
        float strength = 0;
        float gradientWeight = 0;
        float sensitivity = 0;
        bool antiAliasing = false;
    };
    Parameters GetParameters() const;

private:
    // The running pass's first block, for progress reads from another thread.
    TesselParams* m_pass = nullptr;
    IxaThreadLock m_passLock{"tess:p"};
};
