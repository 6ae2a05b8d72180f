/*
 * Defines the nine classic resampling kernels. A macro writes each class's identity members:
 * four-character code, allocation, translated name, settings key and tap count. Each Kernel maps a
 * signed distance in source pixels to a weight and returns 0 outside its support. The tap count
 * covers that support: Bell's 1.5 needs 4 taps, and the Lanczos window's 3 needs 6.
 */
#include "common/resamplers/classicfilters.h"

#include <cmath>
#include <new>

#include "libs/wxkr/translate.h"

namespace {

constexpr double kPi = 3.141592653589793;

// sin(pi t) / (pi t), 1 near 0.
double Sinc(double t) {
    // The only caller passes a non-negative t. The cut-off avoids 0/0 at t = 0, where the limit is
    // 1.
    if (t < 0.0001) return 1.0;
    const double p = kPi * t;
    return std::sin(p) / p;
}

}  // namespace

// CreateNew uses nothrow new, so a failed allocation yields null, as Filter::Clone and
// CloneWithSettings allow for.
#define AMPLORA_CLASSIC_BASICS(Class, id, english, key, taps)                \
    uint32_t Class::GetId() const { return FourCharCode(id); }               \
    Filter* Class::CreateNew() const { return new (std::nothrow) Class(); }  \
    wxString Class::GetName() const { return wxString(Translate(english)); } \
    wxString Class::GetKey() const { return key; }                           \
    int32_t Class::GetTaps() const { return taps; }

AMPLORA_CLASSIC_BASICS(FilterNearest, "nn  ", L"Nearest Neighbour", "nn", 2)
AMPLORA_CLASSIC_BASICS(FilterBilinear, "bili", L"Bilinear", "bilinear", 2)
AMPLORA_CLASSIC_BASICS(FilterHermite, "hrmt", L"Hermite", "hermite", 2)
AMPLORA_CLASSIC_BASICS(FilterBell, "bell", L"Bell", "bell", 4)
AMPLORA_CLASSIC_BASICS(FilterMitchell, "mtch", L"Mitchell", "mitchell", 4)
AMPLORA_CLASSIC_BASICS(FilterCatmullRom, "ctmr", L"Catmull-Rom", "catmullrom", 4)
AMPLORA_CLASSIC_BASICS(FilterBSpline, "bspl", L"B-Spline", "bspline", 4)
AMPLORA_CLASSIC_BASICS(FilterBicubic, "bicu", L"Bicubic", "bicubic", 4)
AMPLORA_CLASSIC_BASICS(FilterLanczos, "lanc", L"Lanczos", "lanczos", 6)

#undef AMPLORA_CLASSIC_BASICS

// The polynomials are written term by term as they were tuned: a different
// grouping can move a weight across a truncation boundary.

double FilterNearest::Kernel(double x) const { return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0; }

double FilterBilinear::Kernel(double x) const {
    const double a = std::fabs(x);
    return a < 1.0 ? 1.0 - a : 0.0;
}

double FilterHermite::Kernel(double x) const {
    const double a = std::fabs(x);
    // At a = 0.5 this gives 0.25 - 0.75 + 1 = 0.5, and the weight falls smoothly to 0 at a = 1.
    return a < 1.0 ? 2.0 * a * a * a - 3.0 * a * a + 1.0 : 0.0;
}

double FilterBell::Kernel(double x) const {
    const double a = std::fabs(x);
    // Both pieces meet at a = 0.5: the inner one gives 0.75 - 0.25 = 0.5, and the outer one gives
    // 0.5 x (-1)^2 = 0.5.
    if (a < 0.5) return 0.75 - a * a;
    if (a < 1.5) {
        const double t = a - 1.5;
        return 0.5 * t * t;
    }
    return 0.0;
}

double FilterMitchell::Kernel(double x) const {
    const double a = std::fabs(x);
    // At whole-pixel offsets the weights are about 0.889 at a = 0 and 0.056 at a = 1 on either
    // side, summing to 1, so even unscaled images are slightly smoothed.
    if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 5.333333333333333) * 0.16666666666666666;
    if (a < 2.0)
        return (12.0 * a * a - 2.3333333333333335 * a * a * a - 20.0 * a + 2.6666666666666665 + 8.0) *
               0.16666666666666666;
    return 0.0;
}

double FilterCatmullRom::Kernel(double x) const {
    const double a = std::fabs(x);
    // At a = 1 both pieces give 0, so at whole-pixel offsets only the centre pixel counts and
    // samples pass through unchanged.
    if (a < 1.0) return 1.5 * a * a * a - 2.5 * a * a + 1.0;
    if (a < 2.0) return 2.5 * a * a - 0.5 * a * a * a - 4.0 * a + 2.0;
    return 0.0;
}

double FilterBSpline::Kernel(double x) const {
    const double a = std::fabs(x);
    // The weight is 2/3 at a = 0 and 1/6 at a = 1 from either piece, so the kernel never reaches 1
    // and blurs even at whole-pixel offsets.
    if (a < 1.0) return 0.5 * a * a * a - a * a + 0.6666666666666666;
    if (a < 2.0) {
        const double t = 2.0 - a;
        return t * t * t / 6.0;
    }
    return 0.0;
}

double FilterBicubic::Kernel(double x) const {
    const double a = std::fabs(x);
    // Both pieces give 0 at a = 1, and the outer one reaches 0 at a = 2 (4 + 1 - 30/6), so
    // whole-pixel offsets reproduce the source.
    if (a < 1.0) return 1.0 - 0.5 * (a - a * a * a) - a * a;
    if (a < 2.0) return a * a + 1.0 - (11.0 * a + a * a * a) / 6.0;
    return 0.0;
}

double FilterLanczos::Kernel(double x) const {
    const double a = std::fabs(x);
    // The window cuts off beyond three pixels. Within it, sinc(a) is damped by the wider
    // sinc(a/3).
    if (a > 3.0) return 0.0;
    return Sinc(a) * Sinc(a / 3.0);
}
