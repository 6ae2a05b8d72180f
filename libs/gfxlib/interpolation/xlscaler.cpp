/*
 * Resamples a 16-bit image at a non-integer scale and then refines each colour sample near edges.
 * Prepare reads the filter parameters, maps output pixels to source positions (step and start per
 * axis) and fills per-column weight tables in m_tables; PrepareFastRoad may then hand rows to an
 * instruction-set renderer. ProcessRow computes the row's weights, fetches a seven-row source
 * window and either calls that renderer or runs a sharp bicubic pass plus a smooth one, followed
 * by RefinePixel. RefinePixel mixes cubic, Lanczos and edge-directed values by gradient strength,
 * limits them to the local range and adds detail. LanczosWeight reads the shared table without
 * building it, so LanczosTable, which Initialize calls, has to run first.
 */
#include "libs/gfxlib/interpolation/xlscaler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "base/threads.h"
#include "libs/gfxlib/interpolation/xlrows.h"

namespace xl {

namespace {

// Guards the one-time build of s_table: entry i holds the 1/128 fixed-point Lanczos weight at
// distance i / 256, so the 768 entries cover distances 0 up to 3.
IxaThreadLock s_tableLock("xl::g");
std::atomic<bool> s_tableBuilt{false};
int32_t s_table[768];

constexpr double kPi = 3.14159265358979323846;

// floorf of a value rounded to single precision with 0.5 added in double.
inline int32_t RoundedWeight(float scaled) {
    // Example: scaled 63.5 gives 64.0 after adding 0.5, and floorf keeps 64; -16.8 (from -17.3)
    // floors to -17.
    return static_cast<int32_t>(std::floor(static_cast<float>(static_cast<double>(scaled) + 0.5)));
}

}  // namespace

// With m = sharpness / 3, SharpCubic equals SmoothCubic at sharpness 0 (k1 0.5, k2 1, k4 2/3, k5
// -1/6, k6 4/3, k7 -2). At sharpness 1.5, m is 0.5, the centre weight k4 rises to 1 and k7 becomes
// -4. k3 feeds only k5 and k7.
CubicCoefficients::CubicCoefficients(float sharpness) {
    m = static_cast<float>(sharpness / 3.0);
    k1 = static_cast<float>(static_cast<double>(2.0f * m) + 0.5);
    k2 = 3.0f * m + 1.0f;
    k3 = -4.0f * m;
    k4 = 2.0f * (m + 1.0f) / 3.0f;
    k5 = (k3 - 1.0f) / 6.0f;
    k6 = 2.0f * k4;
    k7 = k3 - 2.0f;
}

// d is a distance and every caller passes it non-negative; the first branch covers the centre tap
// and the second covers the outer taps out to 2.
float SharpCubic(const CubicCoefficients& k, float d) {
    if (d < 1.0f) return (d * k.k1 - k.k2) * d * d + k.k4;
    if (d < 2.0f) return ((d * k.k5 + k.k2) * d + k.k7) * d + k.k6;
    return 0.0f;
}

// The cubic B-spline: 2/3 at distance 0, 1/6 at distance 1, never negative, so the smooth sums
// stay within the sample range.
double SmoothCubic(double d) {
    if (d < 1.0) return (0.5 * d - 1.0) * d * d + 0.6666666666666666;
    if (d < 2.0) return ((1.0 - d / 6.0) * d - 2.0) * d + 1.3333333333333333;
    return 0.0;
}

// Taps at distances 0, 1 and 1 weigh 0.75, 0.125 and 0.125, which sum to 1; the weight is 0 from
// distance 1.5 on.
double QuadraticBSpline(float d) {
    if (d < 0.5f) return 0.75 - static_cast<double>(d * d);
    const float t = static_cast<float>(1.5 - static_cast<double>(d));
    if (t > 0.0f) return 0.5 * t * t;
    return 0.0;
}

// The windowed sinc sin(pi x) sin(pi x / 3) / (pi x · pi x / 3); below 1e-6 the limit 1 is
// returned to avoid dividing by zero.
float Lanczos3(float x) {
    x = std::fabs(x);
    if (static_cast<double>(x) < 1e-6) return 1.0f;
    if (x >= 3.0f) return 0.0f;
    const float p = static_cast<float>(x * kPi);
    const float p3 = static_cast<float>(p / 3.0);
    return sinf(p) * sinf(p3) / (p3 * p);
}

// Weights are fixed point with 128 as one: 0.75 becomes 96.
int32_t WeightOf(float v) { return RoundedWeight(v * 128.0f); }
int32_t WeightOf(double v) { return RoundedWeight(static_cast<float>(v * 128.0)); }

// Double-checked build: the acquire load skips the lock once the table exists, the relaxed recheck
// under the lock stops a second build, and the release store publishes the entries before the
// flag.
const int32_t* LanczosTable() {
    if (!s_tableBuilt.load(std::memory_order_acquire)) {
        IxaThreadLocker lock(s_tableLock, __LINE__, __FILE__);
        if (!s_tableBuilt.load(std::memory_order_relaxed)) {
            s_table[0] = 128;
            for (int32_t i = 1; i < 768; ++i) s_table[i] = WeightOf(Lanczos3(static_cast<float>(i * 0.00390625)));
            s_tableBuilt.store(true, std::memory_order_release);
        }
    }
    return s_table;
}

// Rounds d · 256 to the nearest table index. Example: d = 1.5 gives index 384, Lanczos3(1.5) ≈
// -0.135, stored as -17; any index from 768 up (distance about 3 and beyond) weighs 0.
int32_t LanczosWeight(float d) {
    const float scaled = static_cast<float>(d * 256.0);
    const float i = std::floor(static_cast<float>(static_cast<double>(scaled) + 0.5));
    return i < 768.0f ? s_table[static_cast<int32_t>(i)] : 0;
}

// At reductions the boosts fade: scale 1.01 keeps about 1, 0.94 would give 0, and the result never
// drops below 0.15 (scale 0.5 gives 0.15). The negated test also returns 1 for NaN.
float BoostFactor(float scale) {
    if (!(scale < 1.01f)) return 1.0f;
    const double f = (scale - 0.94f) / 0.06999999284744263;
    return static_cast<float>(std::max(f, 0.15));
}

// The edge threshold rises from 6168 at sharpness 0 to 12336 at sharpness 0.5 and stays there; the
// ramp is 70% of it.
RowThresholds MakeRowThresholds(float sharpness) {
    RowThresholds t;
    t.edge = sharpness < 0.5f ? static_cast<float>((sharpness + 0.5) * 12336.0) : 12336.0f;
    t.edgeRamp = static_cast<float>(t.edge * 0.7);
    return t;
}

// low scales with the skin factor (1 to 3), so skin-like pixels need a stronger range before
// refinement. At sharpness 0, q is 1, giving low = skin · 2056 + 1028 and high = 16448.
PixelThresholds MakePixelThresholds(float sharpness, float skinFactor) {
    PixelThresholds t;
    if (sharpness < 0.5f) {
        const float q = static_cast<float>((0.5 - sharpness) * 2.0);
        t.low = static_cast<float>(skinFactor * 2056.0 + q * 4.0 * 257.0);
        t.high = static_cast<float>(q * 8.0 * 257.0 + 14392.0);
    } else {
        t.low = static_cast<float>(skinFactor * 2056.0);
        t.high = 14392.0f;
    }
    return t;
}

// Outside the sum range the factor is 1. Inside, e2 is a quadratic form in the red and blue
// shares; with cross term 1.94 < 2 it is never negative, and the B-spline of its scaled value
// gives 3 at the centre, falling to 1 away from it.
float SkinFactor(int32_t red, int32_t green, int32_t blue) {
    const int32_t sum = red + green + blue;
    if (sum < 33410 || sum > 192750) return 1.0f;
    const float fs = static_cast<float>(sum);
    const float u = (static_cast<float>(red) / fs - 0.42f) / 0.05f;
    const float bu = (static_cast<float>(blue) / fs - 0.26f) / 0.05f;
    const float e2 = u * u - u * (-1.94f) * bu + bu * bu;
    const float d = static_cast<float>(e2 * 0.5 / 0.05909997224807739);
    return static_cast<float>(QuadraticBSpline(std::fabs(d)) / 0.75) * 2.0f + 1.0f;
}

// The curve (1 - cos(pi a)) / 2 fixes 0, 0.5 and 1 and steepens the middle; st blends a toward it.
// Strengths above 1 apply whole passes first: st 2.5 gives two full passes, then half of a third.
float Shape(float a, float st) {
    while (st > 1.0f) {
        st -= 1.0f;
        a = Shape(a, 1.0f);
    }
    const float shifted = a + 0.5f;
    const double curve = 0.5 - 0.5 * std::sin(shifted * kPi);
    return static_cast<float>(a + st * (curve - a));
}

// n is indexed [column][row]. Each axis takes three taps around the rounded coordinate, and
// clamping to 0..4 repeats the edge samples. Example: xc 2.3 picks columns 1, 2 and 3 at distances
// 1.3, 0.3 and 0.7, weighing 0.02, 0.66 and 0.32.
float SampleGrid(const float n[5][5], float xc, float yr) {
    const int32_t c0 = RoundHalfAway(xc);
    const int32_t r0 = RoundHalfAway(yr);
    float cw[3], rw[3];
    int32_t ci[3], ri[3];
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t c = c0 - 1 + i, r = r0 - 1 + i;
        cw[i] = static_cast<float>(QuadraticBSpline(std::fabs(xc - static_cast<float>(c))));
        rw[i] = static_cast<float>(QuadraticBSpline(std::fabs(yr - static_cast<float>(r))));
        ci[i] = std::clamp(c, 0, 4);
        ri[i] = std::clamp(r, 0, 4);
    }
    float sum = 0.0f;
    for (int32_t r = 0; r < 3; ++r) {
        float line = 0.0f;
        for (int32_t c = 0; c < 3; ++c) line += cw[c] * n[ci[c]][ri[r]];
        sum += rw[r] * line;
    }
    return sum;
}

// Samples the nine points one at a time with SampleGrid; RefinePixel uses this form.
float EdgeDirectedValueReference(const float n[5][5], float dx, float dy, float sx, float sy, float g2,
                                 double epsilon, float edgeThreshold, float edgeRamp, double sharpnessTerm,
                                 float* edgeWeight) {
    const auto sampleAll = [n](const float* xc, const float* yr, float* g) {
        for (int32_t i = 0; i < 9; ++i) g[i] = SampleGrid(n, xc[i], yr[i]);
    };
    return EdgeValue(sampleAll, dx, dy, sx, sy, g2, epsilon, edgeThreshold, edgeRamp, sharpnessTerm, edgeWeight);
}

// Forwards to the fast road's baseline build, so callers share its arithmetic.
float EdgeDirectedValue(const float n[5][5], float dx, float dy, float sx, float sy, float g2, double epsilon,
                        float edgeThreshold, float edgeRamp, double sharpnessTerm, float* edgeWeight) {
    return EdgeDirectedValueFast(n, dx, dy, sx, sy, g2, epsilon, edgeThreshold, edgeRamp, sharpnessTerm,
                                 edgeWeight);
}

}  // namespace xl

namespace {

using xl::kWindowRows;
// Beyond this many source columns per output pixel the stretches' sums would
// cover columns no pixel reads: strong reductions take the reference road.
constexpr float kFastMaxStep = 4.0f;

// NaN maps to 0 and out-of-range values saturate, so extreme mapped rectangles still give a valid
// IntRect.
int32_t SaturateToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The source position of output column (or row) j of the part.
inline float Position(int32_t j, float step, float start) {
    // Example: step 0.5 with start -0.25 puts output column 0 at -0.25 and column 199 at 99.25.
    return static_cast<float>(j) * step + start;
}

}  // namespace

// Finish frees the tables before m_fast, and with it its column and row-sum vectors, goes.
MphView2::~MphView2() {
    Finish();
    delete m_fast;
}

// Building the Lanczos table here means every later LanczosWeight call reads filled entries.
void MphView2::Initialize() {
    delete[] m_tables;
    m_tables = nullptr;
    xl::LanczosTable();
}

void MphView2::GetSourceRect(IntRect& rect, int32_t) {
    const DoubleRect s = MapRect(rect);
    // Grows the mapped rectangle by 4 before it and 9 in size, so the taps three columns and rows
    // out, used by the seven-row window and the far Lanczos tap, stay inside it.
    rect = IntRect(SaturateToInt(std::floor(s.x - 3 - 1)), SaturateToInt(std::floor(s.y - 3 - 1)),
                   SaturateToInt(std::ceil(s.width + 6 + 3)), SaturateToInt(std::ceil(s.height + 6 + 3)));
}

void MphView2::Prepare() {
    // Tables are dropped and the fast road switched off first, so any early return below leaves
    // ProcessRow on its zero-filling path.
    delete[] m_tables;
    m_tables = nullptr;
    if (m_fast) m_fast->render = nullptr;
    m_input = m_host->GetInput(0, m_threadIndex);
    if (!m_input) return;
    // Forcing 16 bits per channel matches the uint16_t reads throughout.
    m_format = m_input->GetFormat().WithBitsPerChannel(16);
    m_colorModel = m_format.GetColorModelCountingAlpha(true);
    m_input->SetFormat(m_format);

    const FilterParams* p = GetParams();
    // A missing parameter reads as 0.
    const auto real = [p](const char* name) {
        const int32_t i = p->Find(name);
        return i < 0 ? 0.0 : p->GetReal(i);
    };
    const int32_t skinIndex = p->Find("skinFilter");
    m_skin = skinIndex >= 0 && p->GetInt(skinIndex) != 0;
    m_sharpness = static_cast<float>(real("sharpness"));
    m_edgeBoost = static_cast<float>(real("edgeBoost"));
    m_detailBoost = static_cast<float>(real("detailBoost"));

    const DoubleRect s = MapRect(m_rect);
    m_sharpness = std::clamp(m_sharpness, 0.0f, 1.5f);
    // std::clamp passes NaN through unchanged, so NaN is caught only after it.
    if (!(m_sharpness == m_sharpness)) m_sharpness = 0.0f;

    // Samples per pixel, counted in 16-bit units.
    m_spp = m_format.GetBytesPerPixel() / 2;
    m_channels = m_format.GetChannelCount();
    m_colorChannels = std::min(m_format.GetColorChannelCount(), 16);
    m_rgb = m_colorModel == kColorModelRgb || m_colorModel == kColorModelBgr || m_colorModel == kColorModelArgb;

    // Non-finite rectangles (a destination size of 0) count as empty too.
    if (m_rect.width < 1 || m_rect.height < 1 || !(s.width >= 1e-12) || !(s.height >= 1e-12) ||
        !std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.width) || !std::isfinite(s.height))
        return;

    // Example: 100 source columns onto 200 output columns give step 0.5 and start s.x - 0.25, so
    // output pixel centres sit evenly over the source pixels.
    m_stepX = static_cast<float>(s.width) / static_cast<float>(m_rect.width);
    m_stepY = static_cast<float>(s.height) / static_cast<float>(m_rect.height);
    m_startX = static_cast<float>((m_stepX - 1.0) * 0.5 + s.x);
    m_startY = static_cast<float>((m_stepY - 1.0) * 0.5 + s.y);

    // Takes the larger axis enlargement; below 1.01 both boosts shrink by BoostFactor, for example
    // times 0.15 at half size.
    const float scale = std::max(static_cast<float>(m_rect.width) / static_cast<float>(s.width),
                                 static_cast<float>(m_rect.height) / static_cast<float>(s.height));
    if (scale < 1.01f) {
        const float f = xl::BoostFactor(scale);
        m_detailBoost *= f;
        m_edgeBoost *= f;
    }

    // Positions beyond the int range cannot address source columns.
    const float lastPosition = Position(m_rect.width - 1, m_stepX, m_startX);
    const float lastRow = Position(m_rect.height - 1, m_stepY, m_startY);
    constexpr float kLimit = 1.0e9f;
    if (!(std::fabs(m_startX) < kLimit && std::fabs(lastPosition) < kLimit && std::fabs(m_startY) < kLimit &&
          std::fabs(lastRow) < kLimit))
        return;

    // The block holds kTableCount tables of width entries each; table t starts at m_tables + t ·
    // width.
    m_tables = new (std::nothrow) int32_t[static_cast<size_t>(kTableCount) * static_cast<size_t>(m_rect.width)];
    if (!m_tables) return;
    m_firstCol = static_cast<int32_t>(std::floor(m_startX));
    m_lastCol = static_cast<int32_t>(std::ceil(lastPosition));
    // Source rows start at column m_firstCol - 3, as fetched in ProcessRow, so column c lies at
    // sample offset (c + m_colBase) · spp.
    m_colBase = 3 - m_firstCol;
    m_k = xl::CubicCoefficients(m_sharpness);

    const int32_t w = m_rect.width;
    int32_t* t[kTableCount];
    for (int32_t i = 0; i < kTableCount; ++i) t[i] = m_tables + int64_t{i} * w;
    // For each output column: ix is the floor of P, and a0, a1 and a2 are the distances to ix, ix
    // - 1 and ix + 1. Example: P 10.25 gives 0.25, 1.25 and 0.75. The ix + 2 weight is 128 minus
    // the others, so each set sums to exactly 128 despite rounding.
    for (int32_t j = 0; j < w; ++j) {
        const float P = Position(j, m_stepX, m_startX);
        const int32_t ix = static_cast<int32_t>(std::floor(P));
        const float a0 = std::fabs(P - static_cast<float>(ix));
        const float a1 = std::fabs(P + 1.0f - static_cast<float>(ix));
        const float a2 = std::fabs(P - 1.0f - static_cast<float>(ix));
        t[kS0][j] = xl::WeightOf(xl::SharpCubic(m_k, a0));
        t[kS1][j] = xl::WeightOf(xl::SharpCubic(m_k, a1));
        t[kS2][j] = xl::WeightOf(xl::SharpCubic(m_k, a2));
        t[kS3][j] = 128 - t[kS0][j] - t[kS1][j] - t[kS2][j];
        t[kB0][j] = xl::WeightOf(xl::SmoothCubic(a0));
        t[kB1][j] = xl::WeightOf(xl::SmoothCubic(a1));
        t[kB2][j] = xl::WeightOf(xl::SmoothCubic(a2));
        t[kB3][j] = 128 - t[kB0][j] - t[kB1][j] - t[kB2][j];

        // nx is P rounded half up; e0, e1 and e2 are the distances to nx, nx - 1 and nx + 1.
        const int32_t nx = static_cast<int32_t>(std::floor(static_cast<float>(static_cast<double>(P) + 0.5)));
        const float e0 = std::fabs(P - static_cast<float>(nx));
        const float e1 = std::fabs(P - static_cast<float>(nx - 1));
        const float e2 = std::fabs(P - static_cast<float>(nx + 1));
        int32_t far;
        float fd;
        // The sixth Lanczos column lies three away on the side P leans to. Example: P 10.25 gives
        // e1 1.25 and e2 0.75, so far is 13 at distance 2.75.
        if (e2 > e1) {
            far = nx - 3;
            fd = static_cast<float>(e1 + 2.0);
        } else {
            far = nx + 3;
            fd = static_cast<float>(e2 + 2.0);
        }
        t[kQ0][j] = xl::WeightOf(xl::QuadraticBSpline(e0));
        t[kQ1][j] = xl::WeightOf(xl::QuadraticBSpline(e1));
        // The nx + 1 quadratic weight is the remainder, so the three sum to 128.
        t[kQ2][j] = 128 - t[kQ0][j] - t[kQ1][j];
        t[kFarOff][j] = (far + m_colBase) * m_spp;
        t[kFarW][j] = xl::LanczosWeight(fd);
    }
    PrepareFastRoad();
}

// The fast road needs a renderer for the selected kernel set (null selects the reference road) and
// at most 4 source columns per output pixel.
void MphView2::PrepareFastRoad() {
    const xl::RowRenderer render = xl::GetRowRenderer(xl::GetRowKernels());
    if (!render || !(m_stepX <= kFastMaxStep)) return;
    const int32_t w = m_rect.width;
    // Source columns of one stretch: its pixels' taps span at most
    // (kStretch - 1) x stepX + 10 columns.
    const int32_t capacity = static_cast<int32_t>(std::ceil(xl::kStretch * m_stepX)) + 16;
    try {
        if (!m_fast) m_fast = new xl::FastRoad;
        m_fast->columns.resize(static_cast<size_t>(w));
        m_fast->rowSums.resize(static_cast<size_t>(xl::kRowSumArrays) * static_cast<size_t>(capacity) *
                                   static_cast<size_t>(m_spp) +
                               xl::kRowSumSlack);
    } catch (const std::bad_alloc&) {
        // Without memory for them the reference road serves.
        if (m_fast) {
            m_fast->columns = {};
            m_fast->rowSums = {};
        }
        return;
    }
    const int32_t* farW = m_tables + int64_t{kFarW} * w;
    int32_t sharpColumnWeights = 0;
    for (int32_t j = 0; j < w; ++j) {
        int32_t weights = 0;
        // The largest absolute sharp-weight sum over all columns; it goes into
        // part.sharpColumnWeights.
        for (int32_t t = kS0; t <= kS3; ++t) weights += std::abs(m_tables[int64_t{t} * w + j]);
        sharpColumnWeights = std::max(sharpColumnWeights, weights);
        xl::Column& col = m_fast->columns[static_cast<size_t>(j)];
        const float P = Position(j, m_stepX, m_startX);
        col.ix = static_cast<int32_t>(std::floor(P));
        col.nx = static_cast<int32_t>(std::floor(static_cast<float>(static_cast<double>(P) + 0.5)));
        col.Dx = P - static_cast<float>(col.nx);
        col.dx = std::fabs(col.Dx);
        // side is +1 when P lies right of nx, otherwise -1, choosing the direction of the shifted
        // windows.
        col.side = P > static_cast<float>(col.nx) ? 1 : -1;
        const float e1 = std::fabs(P - static_cast<float>(col.nx - 1));
        const float e2 = std::fabs(P - static_cast<float>(col.nx + 1));
        col.far = e2 > e1 ? col.nx - 3 : col.nx + 3;
        col.lanczos[0] = xl::LanczosWeight(static_cast<float>(e1 + 1.0));
        col.lanczos[1] = xl::LanczosWeight(e1);
        col.lanczos[2] = xl::LanczosWeight(col.dx);
        col.lanczos[3] = xl::LanczosWeight(e2);
        // The nx + 2 weight takes the remainder after the far column's table weight, so all six
        // Lanczos weights sum to 128.
        col.lanczos[4] = 128 - col.lanczos[0] - col.lanczos[1] - col.lanczos[2] - col.lanczos[3] - farW[j];
    }
    xl::Part& part = m_fast->part;
    part.tables = m_tables;
    part.columns = m_fast->columns.data();
    part.width = w;
    part.spp = m_spp;
    part.channels = m_channels;
    part.colorChannels = m_colorChannels;
    part.colBase = m_colBase;
    part.refine = m_refine && m_colorChannels > 0;
    part.skin = m_skin && m_rgb;
    part.bgr = m_colorModel == kColorModelBgr;
    part.sharpness = m_sharpness;
    part.edgeBoost = m_edgeBoost;
    part.plain = xl::MakePixelThresholds(m_sharpness, 1.0f);
    part.sharpColumnWeights = sharpColumnWeights;
    part.rowSums = m_fast->rowSums.data();
    part.rowSumStride = capacity * m_spp;
    // Setting render last means only a fully filled Part is ever used.
    m_fast->render = render;
}

// After this, ProcessRow finds no tables and writes zero rows.
void MphView2::Finish() {
    delete[] m_tables;
    m_tables = nullptr;
    if (m_fast) m_fast->render = nullptr;
}

void MphView2::ProcessRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    if (m_format.IsValid() && output->GetFormat().IsDifferent(m_format)) output->SetFormat(m_format);
    // Without tables or input, a zeroed row is still committed.
    if (!m_tables || !m_input) {
        // An empty part still delivers its rows, or an in-order collector
        // would wait for them.
        void* out = output->GetRowBuffer(x, y, w, this);
        if (out && w > 0)
            std::memset(out, 0, static_cast<size_t>(w) * static_cast<size_t>(output->GetFormat().GetBytesPerPixel()));
        output->CommitRow(this);
        return;
    }

    xl::RowState row;
    const float fy = Position(y - m_rect.y, m_stepY, m_startY);
    row.fy = fy;
    // Row weights follow the column scheme but are stored in row order: iy - 1, iy, iy + 1, then
    // the remainder for iy + 2.
    row.iy = static_cast<int32_t>(std::floor(fy));
    {
        const float b0 = std::fabs(fy - static_cast<float>(row.iy));
        const float b1 = std::fabs(fy - static_cast<float>(row.iy - 1));
        const float b2 = std::fabs(fy - static_cast<float>(row.iy + 1));
        const int32_t v0 = xl::WeightOf(xl::SharpCubic(m_k, b0));
        const int32_t v1 = xl::WeightOf(xl::SharpCubic(m_k, b1));
        const int32_t v2 = xl::WeightOf(xl::SharpCubic(m_k, b2));
        row.sharpRow[0] = v1;
        row.sharpRow[1] = v0;
        row.sharpRow[2] = v2;
        row.sharpRow[3] = 128 - v0 - v1 - v2;
        const int32_t u0 = xl::WeightOf(xl::SmoothCubic(b0));
        const int32_t u1 = xl::WeightOf(xl::SmoothCubic(b1));
        const int32_t u2 = xl::WeightOf(xl::SmoothCubic(b2));
        row.smoothRow[0] = u1;
        row.smoothRow[1] = u0;
        row.smoothRow[2] = u2;
        row.smoothRow[3] = 128 - u0 - u1 - u2;
    }
    row.ny = static_cast<int32_t>(std::floor(static_cast<float>(static_cast<double>(fy) + 0.5)));
    row.Dy = fy - static_cast<float>(row.ny);
    row.dy = std::fabs(row.Dy);
    const float c1 = std::fabs(fy - static_cast<float>(row.ny - 1));
    const float c2 = std::fabs(fy - static_cast<float>(row.ny + 1));
    // The far Lanczos row is three rows out on the side fy leans to; ySide 2 moves the shifted
    // windows to rows ny .. ny + 2, while 0 moves them to ny - 2 .. ny.
    row.farRow = c2 > c1 ? row.ny - 3 : row.ny + 3;
    row.ySide = fy > static_cast<float>(row.ny) ? 2 : 0;
    {
        const int32_t y0 = xl::WeightOf(xl::QuadraticBSpline(row.dy));
        const int32_t y1 = xl::WeightOf(xl::QuadraticBSpline(c1));
        row.quadRow[0] = y1;
        row.quadRow[1] = y0;
        // Order is rows ny - 1, ny, then ny + 1 as the remainder.
        row.quadRow[2] = 128 - y0 - y1;
        const int32_t l0 = xl::LanczosWeight(row.dy);
        const int32_t l1 = xl::LanczosWeight(c1);
        const int32_t l2 = xl::LanczosWeight(c2);
        const int32_t lm2 = xl::LanczosWeight(static_cast<float>(c1 + 1.0));
        const int32_t lp2 = xl::LanczosWeight(static_cast<float>(c2 + 1.0));
        row.lanczosRow[0] = lm2;
        row.lanczosRow[1] = l1;
        row.lanczosRow[2] = l0;
        row.lanczosRow[3] = l2;
        row.lanczosRow[4] = lp2;
        // Order is rows ny - 2 .. ny + 2, then farRow. Unlike the columns, the far row takes the
        // remainder so the six sum to 128.
        row.lanczosRow[5] = 128 - l0 - l1 - l2 - lm2 - lp2;
    }
    row.thresholds = xl::MakeRowThresholds(m_sharpness);
    // Example: detailBoost 0.5 gives 320; the clamp keeps it within 0 .. 640.
    row.detailWeight = std::clamp(static_cast<int32_t>(std::trunc(m_detailBoost * 640.0f)), 0, 640);

    auto* out = static_cast<uint16_t*>(output->GetRowBuffer(x, y, w, this));
    // Columns m_firstCol - 3 .. m_lastCol + 3 and rows ny - 3 .. ny + 3, so window row r is source
    // row ny - 3 + r.
    void** source = m_input->GetRows(
        IntRect(m_firstCol - 3, row.ny - 3, m_lastCol - m_firstCol + 7, kWindowRows), this);
    if (!out) return;
    // Missing source rows give a zero row so the row is still committed.
    if (!source) {
        std::memset(out, 0, static_cast<size_t>(w) * static_cast<size_t>(m_spp) * 2);
        output->CommitRow(this);
        return;
    }
    for (int32_t r = 0; r < kWindowRows; ++r) row.rows[r] = static_cast<const uint16_t*>(source[r]);
    if (m_fast && m_fast->render) {
        // The renderer takes part-relative pixel indices, so x is shifted by the part's origin.
        m_fast->render(m_fast->part, row, out, x - m_rect.x, w);
        output->CommitRow(this);
        return;
    }

    const int32_t width = m_rect.width;
    const int32_t first = x - m_rect.x;
    const int32_t* S0 = m_tables + int64_t{kS0} * width;
    const int32_t* S1 = m_tables + int64_t{kS1} * width;
    const int32_t* S2 = m_tables + int64_t{kS2} * width;
    const int32_t* S3 = m_tables + int64_t{kS3} * width;
    const int32_t* B0 = m_tables + int64_t{kB0} * width;
    const int32_t* B1 = m_tables + int64_t{kB1} * width;
    const int32_t* B2 = m_tables + int64_t{kB2} * width;
    const int32_t* B3 = m_tables + int64_t{kB3} * width;
    const uint16_t* sharpRows[4];
    // iy is ny or ny - 1, so these indices are 2..5 or 1..4. Example: fy 10.7 gives iy 10 and ny
    // 11, so rows 9..12 are window rows 1..4.
    for (int32_t r = 0; r < 4; ++r) sharpRows[r] = row.rows[row.iy - 1 + r - row.ny + 3];
    const int32_t spp = m_spp;
    const bool refine = m_refine && m_colorChannels > 0;
    // Smooth sums per channel, scaled by 16384, that RefinePixel uses for detail.
    int32_t smooth[64];

    for (int32_t i = 0; i < w; ++i) {
        const int32_t j = first + i;
        const float fx = Position(j, m_stepX, m_startX);
        const int32_t ix = static_cast<int32_t>(std::floor(fx));
        const int32_t s0 = S0[j], s1 = S1[j], s2 = S2[j], s3 = S3[j];
        const int32_t t0 = B0[j], t1 = B1[j], t2 = B2[j], t3 = B3[j];
        // Sample offset of column ix - 1, the first cubic tap.
        const int32_t base = (ix - 1 + m_colBase) * spp;
        uint16_t* pixel = out + int64_t{i} * spp;
        for (int32_t c = 0; c < m_channels; ++c) {
            const int32_t o = base + c;
            int64_t sharp = 0;
            int32_t soft = 0;
            for (int32_t r = 0; r < 4; ++r) {
                const uint16_t* p = sharpRows[r];
                const int32_t q0 = p[o], q1 = p[o + spp], q2 = p[o + 2 * spp], q3 = p[o + 3 * spp];
                // Both sums carry a scale of 128 · 128. The sharp sum is 64-bit because negative
                // lobes let its absolute weights exceed 128; the smooth weights are never
                // negative, so 65535 · 16384 fits in 32 bits.
                sharp += int64_t{row.sharpRow[r]} * (s1 * q0 + s0 * q1 + s2 * q2 + s3 * q3);
                soft += row.smoothRow[r] * (t1 * q0 + t0 * q1 + t2 * q2 + t3 * q3);
            }
            // Division truncates toward zero and the clamp keeps 0 .. 65535.
            int32_t v = static_cast<int32_t>(sharp / 16384);
            v = v <= 0 ? 0 : (v > 65535 ? 65535 : v);
            pixel[c] = static_cast<uint16_t>(v);
            if (c < 64) smooth[c] = soft;
        }
        // Refinement starts from the sharp value now in pixel and the smooth sums.
        if (refine) RefinePixel(row, j, fx, pixel, smooth);
    }
    output->CommitRow(this);
}

// Per colour channel: the local range L..H from four 3 x 3 windows, a gradient G, then a value
// picked by G against the thresholds, limited to the range and given detail. Samples past
// colorChannels keep the cubic value.
void MphView2::RefinePixel(const xl::RowState& row, int32_t j, float fx, uint16_t* pixel, const int32_t* smooth) const {
    const int32_t spp = m_spp;
    const int32_t width = m_rect.width;
    const int32_t nx = static_cast<int32_t>(std::floor(static_cast<float>(static_cast<double>(fx) + 0.5)));
    const float Dx = fx - static_cast<float>(nx);
    const float dx = std::fabs(Dx);
    // The column counterparts of the row's ny, Dy, dy and ySide; xSide 2 moves the shifted windows
    // to columns nx .. nx + 2.
    const int32_t xSide = fx > static_cast<float>(nx) ? 2 : 0;
    const int32_t q0 = m_tables[int64_t{kQ0} * width + j];
    const int32_t q1 = m_tables[int64_t{kQ1} * width + j];
    const int32_t q2 = m_tables[int64_t{kQ2} * width + j];
    const int32_t farOff = m_tables[int64_t{kFarOff} * width + j];
    const int32_t farW = m_tables[int64_t{kFarW} * width + j];
    // y0 weighs row ny, y1 row ny - 1 and y2 row ny + 1.
    const int32_t y0 = row.quadRow[1], y1 = row.quadRow[0], y2 = row.quadRow[2];
    const float E = row.thresholds.edge, ramp = row.thresholds.edgeRamp;

    float skin = 1.0f;
    // The skin factor comes from the pixel's cubic result; the colour model decides which of the
    // first three samples is red and which is blue.
    if (m_skin && m_rgb) {
        if (m_colorModel == kColorModelBgr)
            skin = xl::SkinFactor(pixel[0], pixel[1], pixel[2]);
        else
            skin = xl::SkinFactor(pixel[2], pixel[1], pixel[0]);
    }
    const xl::PixelThresholds t = xl::MakePixelThresholds(m_sharpness, skin);

    // Sample offset of column nx - 2 in a source row.
    const int32_t left = (nx - 2 + m_colBase) * spp;
    // Window rows 1..5, with p row 2 at ny.
    const uint16_t* const* rows = row.rows + 1;  // rows ny - 2 .. ny + 2
    int32_t lanczosCol[6];
    // The Lanczos column weights are computed once per pixel, and only if some channel reaches the
    // Lanczos branch.
    bool haveLanczos = false;

    for (int32_t c = 0; c < m_colorChannels; ++c) {
        const int32_t cub = pixel[c];
        // p[r][k] = p(r - 2, k - 2)
        int32_t p[5][5];
        // Minimum and maximum of each row over the columns of the centred
        // windows (1 .. 3) and of the shifted ones (xSide .. xSide + 2).
        int32_t rowMin[2][5], rowMax[2][5];
        for (int32_t r = 0; r < 5; ++r) {
            const uint16_t* src = rows[r] + left + c;
            int32_t* pr = p[r];
            for (int32_t k = 0; k < 5; ++k) pr[k] = src[k * spp];
            const int32_t centreMin = std::min(pr[1], std::min(pr[2], pr[3]));
            const int32_t centreMax = std::max(pr[1], std::max(pr[2], pr[3]));
            const int32_t sideMin = std::min(pr[xSide], std::min(pr[xSide + 1], pr[xSide + 2]));
            const int32_t sideMax = std::max(pr[xSide], std::max(pr[xSide + 1], pr[xSide + 2]));
            rowMin[0][r] = centreMin;
            rowMax[0][r] = centreMax;
            rowMin[1][r] = sideMin;
            rowMax[1][r] = sideMax;
        }
        // Window w covers rows a .. a + 2 (a = 1, or ySide for w & 2) and
        // the centred or shifted columns (w & 1).
        int32_t mins[4], maxs[4];
        // w 0 is centred, w 1 has shifted columns, w 2 shifted rows and w 3 both.
        for (int32_t w = 0; w < 4; ++w) {
            const int32_t a = (w & 2) ? row.ySide : 1;
            const int32_t* lo = rowMin[w & 1];
            const int32_t* hi = rowMax[w & 1];
            mins[w] = std::min(lo[a], std::min(lo[a + 1], lo[a + 2]));
            maxs[w] = std::max(hi[a], std::max(hi[a + 1], hi[a + 2]));
        }
        // Interpolates bilinearly between the four windows by dx and dy, so at dx = dy = 0 only
        // the centred window counts.
        const auto blend = [&](const int32_t* m) {
            const float v = (static_cast<float>(m[2]) * (1.0f - dx) + static_cast<float>(m[3]) * dx) * row.dy +
                            (static_cast<float>(m[0]) * (1.0f - dx) + static_cast<float>(m[1]) * dx) * (1.0f - row.dy);
            return std::floor(static_cast<float>(static_cast<double>(v) + 0.5));
        };
        const float L = blend(mins), H = blend(maxs);
        const float R = H - L;
        // Ranges no wider than low leave the cubic value and skip the detail step too.
        if (R <= t.low) continue;

        // Quadratic-weighted gradient (p index 2 is the centre).
        int32_t hx[3], vy[3], shx[3], svy[3];
        // Differences two columns apart, centred on columns nx - 1, nx and nx + 1, weighted by the
        // quadratic column weights; the signed shx gives the gradient direction.
        for (int32_t r = 0; r < 3; ++r) {
            const int32_t* pr = p[r + 1];
            const int32_t d0 = pr[2] - pr[0], d1 = pr[3] - pr[1], d2 = pr[4] - pr[2];
            hx[r] = q1 * std::abs(d0) + q0 * std::abs(d1) + q2 * std::abs(d2);
            shx[r] = q1 * d0 + q0 * d1 + q2 * d2;
        }
        // The same down the columns, with row weights inside and column weights across.
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t d0 = p[2][k + 1] - p[0][k + 1], d1 = p[3][k + 1] - p[1][k + 1],
                          d2 = p[4][k + 1] - p[2][k + 1];
            vy[k] = y1 * std::abs(d0) + y0 * std::abs(d1) + y2 * std::abs(d2);
            svy[k] = y1 * d0 + y0 * d1 + y2 * d2;
        }
        constexpr float kScale = 1.0f / 16384.0f;
        const float Gx = static_cast<float>(y1 * hx[0] + y0 * hx[1] + y2 * hx[2]) * kScale;
        const float Gy = static_cast<float>(q1 * vy[0] + q0 * vy[1] + q2 * vy[2]) * kScale;
        const float G = std::sqrt(Gx * Gx + Gy * Gy);

        float X;
        bool shape = false;
        float a = 0.0f;
        // Weak gradients keep the cubic value, and shape stays false, so the range limiting below
        // is skipped.
        if (G <= t.low) {
            X = static_cast<float>(cub);
        } else {
            if (!haveLanczos) {
                const float e1 = std::fabs(fx - static_cast<float>(nx - 1));
                const float e2 = std::fabs(fx - static_cast<float>(nx + 1));
                lanczosCol[0] = xl::LanczosWeight(static_cast<float>(e1 + 1.0));
                lanczosCol[1] = xl::LanczosWeight(e1);
                lanczosCol[2] = xl::LanczosWeight(dx);
                lanczosCol[3] = xl::LanczosWeight(e2);
                lanczosCol[5] = farW;
                lanczosCol[4] = 128 - lanczosCol[0] - lanczosCol[1] - lanczosCol[2] - lanczosCol[3] - farW;
                haveLanczos = true;
            }
            // Six by six Lanczos taps: each of the five rows adds the far column at farOff, and
            // the sixth row is farRow read from the window.
            int64_t sum = 0;
            for (int32_t r = 0; r < 6; ++r) {
                const uint16_t* src = r < 5 ? rows[r] : row.rows[row.farRow - row.ny + 3];
                int64_t line = int64_t{lanczosCol[5]} * src[farOff + c];
                if (r < 5) {
                    for (int32_t k = 0; k < 5; ++k) line += int64_t{lanczosCol[k]} * p[r][k];
                } else {
                    for (int32_t k = 0; k < 5; ++k) line += int64_t{lanczosCol[k]} * src[left + c + k * spp];
                }
                sum += row.lanczosRow[r] * line;
            }
            X = static_cast<float>(sum) * kScale;
            float Ev = 0.0f, G2 = 0.0f;

            // The costly edge-directed value needs G above the edge threshold, then the cheaper L1
            // test, then the signed magnitude G2 above it; n is transposed to the [column][row]
            // order SampleGrid reads.
            if (G > E) {
                const float sx = static_cast<float>(y1 * shx[0] + y0 * shx[1] + y2 * shx[2]) * kScale;
                const float sy = -(static_cast<float>(q1 * svy[0] + q0 * svy[1] + q2 * svy[2]) * kScale);
                if (std::fabs(sx) + std::fabs(sy) > E) {
                    G2 = std::sqrt(sx * sx + sy * sy);
                    if (G2 > E) {
                        float n[5][5];
                        for (int32_t k = 0; k < 5; ++k)
                            for (int32_t r = 0; r < 5; ++r) n[k][r] = static_cast<float>(p[r][k]);
                        Ev = xl::EdgeDirectedValueReference(n, Dx, row.Dy, sx, sy, G2, 1e-6, E, ramp,
                                                            m_sharpness / 3.0, &a);
                    }
                }
            }
            // Between low and high the value fades from cubic to Lanczos. Example: low 2056, high
            // 14392, G 8224 gives blendT 0.5.
            if (G < t.high) {
                const float blendT = std::min((G - t.low) / (t.high - t.low), 1.0f);
                X = (1.0f - blendT) * static_cast<float>(cub) + blendT * X;
            }
            if (a > 0.0f) {
                // (G2 / G)² falls where signed differences cancel, so the edge weight is cut on
                // ragged texture.
                const float ratio = G2 / G;
                a = a * (ratio * ratio);
                if (a > 1.0f) a = 1.0f;
                if (a >= 1.0f)
                    X = Ev;
                else
                    X = (1.0f - a) * X + a * Ev;
            }
            shape = true;
        }

        if (shape) {
            // Overshoot is pulled toward the range by k, which rises to 0.8 at G 16448 and then
            // falls by 0.2 per 16192 of G.
            if (X > H || X < L) {
                float k = G < 16448.0f ? static_cast<float>(G * 0.8 / 16448.0)
                                       : static_cast<float>(0.8 - (G - 16448.0) * 0.2 / 16192.0);
                if (k > 1.0f) k = 1.0f;
                X = X > H ? (1.0f - k) * X + k * H : (1.0f - k) * X + k * L;
            } else {
                // Inside the range, the position within L..H is shaped with strength a · edgeBoost
                // · 2.6; for example, edgeBoost 0.5 and a 0.8 give st 1.04.
                const float b = static_cast<float>(m_edgeBoost * 2.6);
                const float st = std::clamp(a * b, 0.0f, b);
                X = xl::Shape((X - L) / R, st) * R + L;
            }
        }

        int32_t v = static_cast<int32_t>(std::floor(static_cast<float>(static_cast<double>(X) + 0.5)));
        v = v <= 0 ? 0 : (v > 65535 ? 65535 : v);
        // smooth[c] >> 7 brings the smooth sum to the 128 scale of v · 128, and detailWeight / 128
        // scales the added difference.
        const int32_t dd = (v * 128 - (smooth[c] >> 7)) / 783;
        v = v + ((row.detailWeight * dd) >> 7);
        const int32_t lo = static_cast<int32_t>(L), hi = static_cast<int32_t>(H);
        // Values past L or H keep about a tenth (6425 / 65536) of the excess: hi + 1000 becomes hi
        // + 98.
        if (v < lo)
            v = lo - (((lo - v) * 6425) >> 16);
        else if (v > hi)
            v = hi + (((v - hi) * 6425) >> 16);
        pixel[c] = static_cast<uint16_t>(v <= 0 ? 0 : (v > 65535 ? 65535 : v));
    }
}
