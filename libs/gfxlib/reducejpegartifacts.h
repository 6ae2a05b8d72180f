// Smooths flat and weakly structured areas at the image's own size while
// keeping and cleaning edges (the XL scaler's refinement pattern at the
// source position, with its own thresholds), blended with the source by
// "Amount". Colour channels are refined; alpha is only smoothed and blended.
#pragma once

#include <cstdint>

#include "libs/gfxlib/gfxfilter.h"

class ReduceJpegArtifacts : public GfxFilter {
public:
    ~ReduceJpegArtifacts() override;
    void Prepare() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
    // Grown by 3 on every side.
    void GetSourceRect(IntRect& rect, int32_t input) override;

    // One colour sample of the centre of a 7 x 7 window p[row][column] (the
    // pixel at [3][3]) from its smoothed value s; for tests.
    static int32_t RefineSample(const int32_t p[7][7], int32_t s);

private:
    double m_amount = 0;
    ImageAccessor* m_input = nullptr;
    PixelFormat m_format;
    ColorModel m_colorModel = kColorModelNone;
    bool m_rgb = false;  // kept, not used
    int32_t m_spp = 0, m_channels = 0, m_colorChannels = 0;
    int32_t m_firstColumn = 0, m_lastColumn = 0;  // kept, not used
};
