/*
 * Builds an enlargement chain of sub-filters from the requested source rectangle, destination
 * rectangle and user parameters. Initialize creates every sub-filter once. RouteParameters runs at
 * each set-up: it checks the geometry, copies parameters into the sub-filters, decides which
 * stages run and connects them in a fixed order. It then walks forward to give each scaling stage
 * its source and target rectangles, and backward to size each stage's output and map the area it
 * needs to its input. ProcessRow writes zero rows after a degenerate set-up and otherwise lets the
 * combined filter run the chain.
 */
#include "libs/gfxlib/tesselmax.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/interpolation/xlscaler.h"
#include "libs/gfxlib/neuralenlarge.h"
#include "libs/gfxlib/reducejpegartifacts.h"
#include "libs/gfxlib/smallfilters.h"

const int32_t TesselMax::kMaxPassCount = static_cast<int32_t>(std::ceil(4.7));

namespace {

// Names the list lacks are skipped silently, so one helper serves sub-filters with different
// parameter sets.
void SetReal(FilterParams* p, const char* name, double v) {
    const int32_t i = p->Find(name);
    if (i >= 0) p->SetReal(i, v);
}

void SetInt(FilterParams* p, const char* name, int32_t v) {
    const int32_t i = p->Find(name);
    if (i >= 0) p->SetInt(i, v);
}

// Coordinates beyond this do not fit the chain's integer rectangles.
constexpr double kLimit = 1e8;

// Rejects NaN, the infinities and magnitudes of 1e8 or more.
bool Usable(double v) { return std::isfinite(v) && std::fabs(v) < kLimit; }

// Moves an intermediate image to an origin of 32 plus its fraction.
void Place(DoubleRect& t) {
    // The integer part becomes 32 and the fraction is kept. For example, -5.3 becomes -5.3 + 32 +
    // 6 = 32.7, so intermediates sit at a small positive origin with their sub-pixel phase
    // unchanged.
    t.x = t.x + 32.0 - std::floor(t.x);
    t.y = t.y + 32.0 - std::floor(t.y);
}

}  // namespace

void SetScaleParams(FilterParams* p, double sx, double sy, double sw, double sh, int32_t dx, int32_t dy,
                    int32_t dw, int32_t dh) {
    SetReal(p, "sourceX", sx);
    SetReal(p, "sourceY", sy);
    SetReal(p, "sourceWidth", sw);
    SetReal(p, "sourceHeight", sh);
    SetInt(p, "destX", dx);
    SetInt(p, "destY", dy);
    SetInt(p, "destWidth", dw);
    SetInt(p, "destHeight", dh);
}

void SetScaleParamsFromRects(FilterParams* p, const DoubleRect& s, const DoubleRect& t) {
    // The source is shifted and stretched by the source-per-target ratios so it maps onto the
    // integer target. For example, with s = (0, 0, 100, 100), t = (32.5, 32.5, 50, 50) and i =
    // (32, 32, 51, 51), the source becomes (-1, -1, 102, 102).
    const IntRect i = t.ToIntRect();
    const double mx = s.width / t.width, my = s.height / t.height;
    SetScaleParams(p, (i.x - t.x) * mx + s.x, (i.y - t.y) * my + s.y, i.width * mx, i.height * my, i.x, i.y,
                   i.width, i.height);
}

// All passes are created even though only some may be connected; RouteParameters treats any null
// pointer as a degenerate set-up.
void TesselMax::Initialize() {
    for (int32_t i = 0; i < kMaxPassCount; ++i)
        m_passes.push_back(AddSubFilter(kReduceJpegArtifactsDescription, CreateGfxFilter<ReduceJpegArtifacts>, 1.0f));
    m_down1 = AddSubFilter(kDownSamplerDescription, CreateGfxFilter<DownSampler>, 1.0f);
    m_down2 = AddSubFilter(kDownSamplerDescription, CreateGfxFilter<DownSampler>, 1.0f);
    m_neural = AddSubFilter(kAdaptiveScalingDescription, CreateNeuralEnlarge, 1.0f);
    m_scaler = AddSubFilter(kXlScalerDescription, CreateGfxFilter<MphView2>, 1.0f);
    m_usm = AddSubFilter(kUnsharpMaskingDescription, CreateGfxFilter<UnsharpMasking>, 1.0f);
    m_grain = AddSubFilter(kFilmGrainDescription, CreateGfxFilter<FilmGrain>, 1.0f);
    m_copy = AddSubFilter(kDummyFilterDescription, CreateGfxFilter<DummyFilter>, 1.0f);
}

void TesselMax::RouteParameters() {
    FilterParams* P = GetParams();
    const double sx = gfx16::ReadReal(P, "sourceX"), sy = gfx16::ReadReal(P, "sourceY");
    const double sw = gfx16::ReadReal(P, "sourceWidth"), sh = gfx16::ReadReal(P, "sourceHeight");
    const int32_t dx = gfx16::ReadInt(P, "destX"), dy = gfx16::ReadInt(P, "destY");
    const int32_t dw = gfx16::ReadInt(P, "destWidth"), dh = gfx16::ReadInt(P, "destHeight");
    // A source size of 0 makes these infinite or NaN; the Usable checks below catch that, as they
    // do products and sums that leave the integer range.
    const double fx = dw / sw, fy = dh / sh;

    bool complete = m_down1 && m_down2 && m_neural && m_scaler && m_usm && m_grain && m_copy;
    for (GfxFilter* pass : m_passes) complete = complete && pass;
    // Written as !(sw > 0) so that a NaN size also counts as degenerate.
    m_degenerate = !complete || !(sw > 0) || !(sh > 0) || dw <= 0 || dh <= 0 || !Usable(sx) || !Usable(sy) ||
                   !Usable(sw) || !Usable(sh) || !Usable(fx) || !Usable(fy) || !Usable(sx * fx) ||
                   !Usable(sy * fy) || !Usable(static_cast<double>(dx) + dw) || !Usable(static_cast<double>(dy) + dh);
    // Connections from the previous set-up are dropped before the chain is wired anew.
    ClearConnections();
    if (m_degenerate) {
        // Rows are written as zeros; a copy keeps the graph complete.
        if (m_copy) {
            ConnectInput(0, m_copy, 0);
            Connect(m_copy, this, 0);
        }
        return;
    }

    // s is the root mean square of the two factors, clamped to [1, 8]. m_blur0 runs linearly from
    // 1.3 at s = 1 to 5.1 at s = 8; with fx = fy = 4 it is 3/7 x 3.8 + 1.3 = 2.93.
    const double s = std::clamp(std::sqrt((fx * fx + fy * fy) * 0.5), 1.0, 8.0);
    m_blur0 = (s - 1.0) / 7.0 * 3.8 + 1.3;

    FilterParams* scalerParams = m_scaler->GetHost()->GetParams();
    SetInt(scalerParams, "skinFilter", 1);
    SetReal(scalerParams, "sharpness", 1.4);
    SetReal(scalerParams, "edgeBoost", 0.4);
    SetReal(scalerParams, "detailBoost", 0.2);

    // For example, Reduce Artifacts 0.5 gives 0.5^1.2 x 4.7 = 2.05, hence n = 3 with Amounts 100,
    // 100 and about 4.6.
    m_ra = std::pow(gfx16::ReadReal(P, "Reduce Artifacts", 1.0), 1.2) * 4.7;
    const int32_t n = std::clamp(static_cast<int32_t>(std::ceil(m_ra)), 0, kMaxPassCount);
    m_usedPasses = n;
    const double sharp = std::clamp(gfx16::ReadReal(P, "Sharpness", 1.0), 0.0, 1.0);
    // A Sharpness of 1 gives no blur and 0 gives the full m_blur0.
    m_blur = (1.0 - sharp) * m_blur0;
    const double m = gfx16::ReadReal(P, "Intensity"), o = gfx16::ReadReal(P, "Radius");
    const double t = gfx16::ReadReal(P, "Film Grain");
    // Every pass but the last runs at full strength; the last takes the fractional remainder.
    for (int32_t i = 0; i < n; ++i)
        SetReal(m_passes[static_cast<size_t>(i)]->GetHost()->GetParams(), "Amount",
                100.0 * (i == n - 1 ? m_ra - (n - 1) : 1.0));
    FilterParams* usmParams = m_usm->GetHost()->GetParams();
    SetReal(usmParams, "Intensity", m);
    SetReal(usmParams, "Radius", o);
    SetReal(usmParams, "Blur", m_blur);
    FilterParams* grainParams = m_grain->GetHost()->GetParams();
    SetReal(grainParams, "Film Grain", t);

    // Decisions.
    const bool downX = fx < 1, downY = fy < 1, down = downX || downY;
    // Factors below 1.5 skip the neural step, those below 3.5 double once, and larger ones use a
    // power of 4.
    const int32_t levelX = fx < 1.5 ? 0 : fx < 3.5 ? 1 : 2;
    const int32_t levelY = fy < 1.5 ? 0 : fy < 3.5 ? 1 : 2;
    const double powX = levelX == 0 ? 1 : levelX == 1 ? 2 : 4, powY = levelY == 0 ? 1 : levelY == 1 ? 2 : 4;
    const bool neuralOn = levelX != 0 || levelY != 0;
    // An axis overshoots when its power exceeds the factor (fx = 1.8 gives 2), so the second
    // down-sampler shrinks it. An axis is up when the factor exceeds the power (fx = 5 gives 4),
    // so the scaler finishes it.
    const bool overX = levelX != 0 && powX > fx, overY = levelY != 0 && powY > fy;
    const bool reduce2 = overX || overY;
    const bool upX = fx > powX, upY = fy > powY, scalerOn = upX || upY;
    const bool usmOn = (m > 0 && o > 0) || m_blur > 0;
    const bool scaling = down || neuralOn || reduce2 || scalerOn;
    bool grainOn = t > 0;
    if (scalerOn && !usmOn) grainOn = true;
    if (!scaling) grainOn = grainOn || !usmOn;

    // Connections.
    GfxFilter* prev = nullptr;
    bool copyUsed = false;
    // The first filter appended takes the combined input; each later one takes the one before it.
    const auto append = [&](GfxFilter* x) {
        if (prev)
            Connect(prev, x, 0);
        else
            ConnectInput(0, x, 0);
        prev = x;
    };
    for (int32_t i = 0; i < n; ++i) append(m_passes[static_cast<size_t>(i)]);
    if (down) append(m_down1);
    if (neuralOn) append(m_neural);
    if (reduce2) append(m_down2);
    if (scalerOn) {
        // When nothing precedes the scaler, the copy is put in front of it and noted, so that it
        // is sized below.
        if (!prev) {
            append(m_copy);
            copyUsed = true;
        }
        append(m_scaler);
    }
    if (usmOn) append(m_usm);
    if (grainOn) append(m_grain);
    Connect(prev, this, 0);

    // Offsets of the last two filters.
    int32_t ox = 0, oy = 0;
    // With no scaling, the final filters read source coordinates directly, shifted by the rounded
    // source origin minus the destination origin. For example, sx = 10.4 and dx = 0 give 10.
    if (!scaling) {
        ox = static_cast<int32_t>(std::floor(sx + 0.5)) - dx;
        oy = static_cast<int32_t>(std::floor(sy + 0.5)) - dy;
    }
    if (usmOn) {
        SetInt(usmParams, "Xoffset", ox);
        SetInt(usmParams, "Yoffset", oy);
        // Grain then reads the unsharp-masking output, which is already in destination
        // coordinates.
        ox = oy = 0;
    }
    if (grainOn) {
        SetInt(grainParams, "Xoffset", ox);
        SetInt(grainParams, "Yoffset", oy);
    }

    // Geometry, forward.
    DoubleRect cur(sx, sy, sw, sh);
    if (down) {
        // Shrinking axes go straight to their destination size; the other axes are kept.
        DoubleRect T(downX ? dx : cur.x, downY ? dy : cur.y, downX ? dw : cur.width, downY ? dh : cur.height);
        // Only the last scaling stage lands on the destination origin; earlier ones are placed
        // near 32.
        if (neuralOn || scalerOn || reduce2) {
            Place(T);
        } else {
            T.x = dx;
            T.y = dy;
        }
        SetScaleParamsFromRects(m_down1->GetHost()->GetParams(), cur, T);
        cur = T;
    }
    if (neuralOn) {
        DoubleRect T(0, 0, cur.width * powX, cur.height * powY);
        if (!upX && !overX) {
            T.x = dx;
            T.y = dy;
        } else {
            T.x = cur.x * powX;
            T.y = cur.y * powY;
            Place(T);
        }
        SetScaleParamsFromRects(m_neural->GetHost()->GetParams(), cur, T);
        cur = T;
    }
    if (reduce2) {
        // Overshooting axes are brought down to their destination size.
        DoubleRect T(overX ? dx : cur.x, overY ? dy : cur.y, overX ? dw : cur.width, overY ? dh : cur.height);
        if (scalerOn) {
            Place(T);
        } else {
            T.x = dx;
            T.y = dy;
        }
        SetScaleParamsFromRects(m_down2->GetHost()->GetParams(), cur, T);
        cur = T;
    }
    if (scalerOn) SetScaleParams(scalerParams, cur.x, cur.y, cur.width, cur.height, dx, dy, dw, dh);

    // Sizes, backward.
    IntRect R(dx, dy, dw, dh);
    const auto size = [&](GfxFilter* x) {
        // Each output is sized to reach R's right and bottom edges. For example, R = (10, 20, 100,
        // 50) gives 110 x 70.
        SetSubFilterOutputSize(x, std::max(R.width, R.x + R.width), std::max(R.height, R.y + R.height));
    };
    // R becomes the area this filter needs from its input, which is what the filter before it must
    // produce.
    const auto map = [&](GfxFilter* x) { x->GetSourceRect(R, 0); };
    if (grainOn) map(m_grain);
    if (usmOn) {
        size(m_usm);
        map(m_usm);
    }
    if (scalerOn) {
        size(m_scaler);
        map(m_scaler);
    }
    // The copy is only sized; R is not mapped through it.
    if (copyUsed) size(m_copy);
    if (reduce2) {
        size(m_down2);
        map(m_down2);
    }
    if (neuralOn) {
        size(m_neural);
        map(m_neural);
    }
    if (down) {
        size(m_down1);
        map(m_down1);
    }
    // Passes are walked last to first, matching the backward order of the whole chain.
    for (int32_t i = n - 1; i >= 0; --i) {
        size(m_passes[static_cast<size_t>(i)]);
        map(m_passes[static_cast<size_t>(i)]);
    }
}

void TesselMax::ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) {
    if (m_degenerate) {
        gfx16::WriteZeroRow(output, x, y, width, this);
        return;
    }
    CombinedGfxFilter::ProcessRow(x, y, width, output);
}
