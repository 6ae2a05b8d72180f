// The enlargement chain: up to five JPEG-artifact reduction passes, an area
// down-sampler, the neural doubling, a second down-sampler, the XL scaler,
// unsharp masking and film grain, chosen from the scale factors and the
// filter's parameters and wired anew at every set-up.
//
// Its own GetSourceRect leaves the area unchanged, whatever the scale: a run
// must provide the whole source through the combined filter's input.
// Degenerate sizes (a source or destination size of 0 or not finite) give
// zero rows.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/gfxlib/combinedfilter.h"

// Sets "sourceX" .. "sourceHeight" (reals) and "destX" .. "destHeight" (ints).
void SetScaleParams(FilterParams* params, double sx, double sy, double sw, double sh, int32_t dx, int32_t dy,
                    int32_t dw, int32_t dh);
// The source rectangle shrunk or grown to match the whole-pixel cover of the
// target.
void SetScaleParamsFromRects(FilterParams* params, const DoubleRect& source, const DoubleRect& target);

class TesselMax : public CombinedGfxFilter {
public:
    // ceil(4.7)
    static const int32_t kMaxPassCount;

    void Initialize() override;
    void RouteParameters() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;

    // For inspection.
    const std::vector<GfxFilter*>& GetPasses() const { return m_passes; }
    GfxFilter* GetDown1() const { return m_down1; }
    GfxFilter* GetDown2() const { return m_down2; }
    GfxFilter* GetNeural() const { return m_neural; }
    GfxFilter* GetScaler() const { return m_scaler; }
    GfxFilter* GetUsm() const { return m_usm; }
    GfxFilter* GetGrain() const { return m_grain; }
    GfxFilter* GetCopy() const { return m_copy; }
    int32_t GetUsedPasses() const { return m_usedPasses; }
    double GetBlur0() const { return m_blur0; }
    double GetBlur() const { return m_blur; }
    double GetArtifactStrength() const { return m_ra; }
    bool IsDegenerate() const { return m_degenerate; }

private:
    std::vector<GfxFilter*> m_passes;
    GfxFilter* m_down1 = nullptr;
    GfxFilter* m_down2 = nullptr;
    GfxFilter* m_neural = nullptr;
    GfxFilter* m_scaler = nullptr;
    GfxFilter* m_usm = nullptr;
    GfxFilter* m_grain = nullptr;
    GfxFilter* m_copy = nullptr;
    int32_t m_usedPasses = 0;
    double m_blur0 = 0, m_blur = 0, m_ra = 0;
    bool m_degenerate = false;
};
