// The nine classic kernel interpolators. Every kernel computes in double
// precision; the constants are the doubles the results were tuned with.
#pragma once

#include "base/fourcc.h"
#include "common/resamplers/generalinterpolation.h"

#define AMPLORA_CLASSIC_FILTER(Class)                 \
    class Class : public FilterGeneralInterpolation { \
    public:                                           \
        uint32_t GetId() const override;              \
        Filter* CreateNew() const override;           \
        wxString GetName() const override;            \
        wxString GetKey() const override;             \
        double Kernel(double x) const override;       \
        int32_t GetTaps() const override;             \
    };

// 'nn  ', 2 taps: 1 on [-0.5, 0.5), so a sample exactly between two pixels
// takes the left or upper one.
AMPLORA_CLASSIC_FILTER(FilterNearest)
// 'bili', 2 taps: the triangle.
AMPLORA_CLASSIC_FILTER(FilterBilinear)
// 'hrmt', 2 taps: the cubic Hermite step.
AMPLORA_CLASSIC_FILTER(FilterHermite)
// 'bell', 4 taps: the quadratic B-spline.
AMPLORA_CLASSIC_FILTER(FilterBell)
// 'mtch', 4 taps: Mitchell-Netravali with B = C = 1/3.
AMPLORA_CLASSIC_FILTER(FilterMitchell)
// 'ctmr', 4 taps: Catmull-Rom.
AMPLORA_CLASSIC_FILTER(FilterCatmullRom)
// 'bspl', 4 taps: the cubic B-spline.
AMPLORA_CLASSIC_FILTER(FilterBSpline)
// 'bicu', 4 taps: the cubic Lagrange kernel.
AMPLORA_CLASSIC_FILTER(FilterBicubic)
// 'lanc', 6 taps: the three-lobe Lanczos window.
AMPLORA_CLASSIC_FILTER(FilterLanczos)

#undef AMPLORA_CLASSIC_FILTER
