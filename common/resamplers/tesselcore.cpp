/*
 * Resamples images of one to four 8-bit channels packed into uint32 pixels, holding a sliding
 * window of source rows in several same-sized images. The constructor sizes and allocates
 * everything and sets m_ready; Begin maps each destination column to a window column and a
 * sub-pixel phase; each RenderRow reloads the window when needed and fills Row() for one
 * destination row. A reload reads source rows through the block's ReadRow, then derives the edge
 * image, an optional jaggy-smoothed copy, local minimum and maximum images and detail levels.
 * Drive runs several cores row by row in lockstep and hands each finished row to its block's
 * WriteRow, recording the resume row in startRow.
 */
#include "common/resamplers/tesselcore.h"

#include "common/resamplers/tesselsampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int32_t kOne = 16384;      // 1.0 in Q14
constexpr int32_t kMaxSum = 0x3FC000;  // 255.0 in Q14

// Rounding to Q14, half away from zero, in the precision of the argument.
int32_t QFloat(float v) {
    // The cast truncates toward zero, so adding ±0.5 first rounds halves outward: 0.5f gives 8192
    // and -1.0f gives -16384.
    return static_cast<int32_t>(v >= 0 ? v * 16384.0f + 0.5f : v * 16384.0f - 0.5f);
}
int32_t QDouble(double v) { return static_cast<int32_t>(v >= 0 ? v * 16384.0 + 0.5 : v * 16384.0 - 0.5); }

// trunc(v), minus 1 for negative v (so T(-2) is -3).
int64_t TruncDown(double v) {
    // For non-integers this is floor: -1.5 gives -2 and 0.7 gives 0.
    const int64_t t = static_cast<int64_t>(v);
    return v < 0 ? t - 1 : t;
}

// 2.5 gives 3 and -2.5 gives -3.
int64_t RoundAway(double v) { return static_cast<int64_t>(v >= 0 ? v + 0.5 : v - 0.5); }

inline int32_t Channel(uint32_t pixel, int c) { return static_cast<int32_t>((pixel >> (8 * c)) & 255u); }

inline int32_t Finish(int32_t sum) { return tessel::FinishSum(sum); }

double Sinc(double t) {
    // Callers pass absolute distances. Near zero the limit value 1 is returned instead of dividing
    // 0 by 0.
    if (t < 0.0001) return 1.0;
    const double p = 3.141592653589793 * t;
    return std::sin(p) / p;
}

// The S-curve contrast step of one channel.
inline int32_t RemapChannel(int32_t v, int32_t lo, int32_t hi, int32_t edge, const int32_t* s, int32_t l) {
    // An inverted range collapses to its midpoint, and the next test then returns v unchanged.
    if (lo > hi) lo = hi = (lo + hi) >> 1;
    if (v < lo || v > hi || lo == hi) return v;
    const int32_t range = hi - lo;
    // t is v's position within [lo, hi] in Q14, from 0 to 16384, so t >> shift indexes the r + 1
    // entries of the S-curve.
    int32_t t = ((v - lo) << 14) / range;
    int32_t m = TesselRemapSteepness(edge);
    const int32_t shift = 14 - l;
    if (m > kOne) {
        // m above 1.0 is split into k whole passes through the curve plus a remainder of at most
        // 1.0. Edge 255 gives m = 53804, so k = 3 and m = 4652; edge 0 gives m = 3276, which skips
        // the loop and blends about 20 % toward the curve.
        const int32_t k = ((m - 16385) >> 14) + 1;
        m -= kOne * k;
        for (int32_t i = 0; i < k; ++i) t = s[t >> shift];
    }
    // Linear blend between t and the curved t, weighted by the remaining m.
    t += ((s[t >> shift] - t) * m) >> 14;
    // Maps t back into [lo, hi]; for example, lo 40, hi 200 and t 8192 give 120.
    return std::clamp(lo + ((t * range) >> 14), 0, 255);
}

// The window rows around a sample: six rows of the sampling source from
// Y - 2 and four rows of the analysis images from Y - 1.
struct SampleRowSet {
    const uint32_t* sampling[6];
    const uint32_t* minimum[4];
    const uint32_t* maximum[4];
    const uint32_t* edge[4];
};

template <int kChannels>
inline uint32_t AdaptivePixel(const SampleRowSet& rows, int32_t x, const tessel::TapWeights<4>& weights,
                              const tessel::TapWeights<6>& sharpWeights, const int32_t* s, int32_t l) {
    // One B-spline weight set for the four smooth samples.
    const tessel::ChannelSums smooth = weights.Apply(rows.sampling + 1, x - 1);
    const tessel::ChannelSums lo = weights.Apply(rows.minimum, x - 1);
    const tessel::ChannelSums hi = weights.Apply(rows.maximum, x - 1);
    const tessel::ChannelSums ed = weights.Apply(rows.edge, x - 1);
    // The sharp sample is 6 x 6 Lanczos, starting two rows and two columns before the pixel,
    // against the 4 x 4 B-spline.
    const tessel::ChannelSums sharpSums = sharpWeights.Apply(rows.sampling, x - 2);
    uint32_t sharp = 0;
    for (int c = 0; c < kChannels; ++c) sharp |= static_cast<uint32_t>(Finish(sharpSums[c])) << (8 * c);
    uint32_t result = 0;
    for (int c = 0; c < kChannels; ++c) {
        const int32_t sh = Channel(sharp, c);
        const int32_t e = Finish(ed[c]);
        // The edge value picks between the two samples: 0 keeps the sharp one and 255 nearly the
        // smooth one. With sh 100, smooth 140 and e 128: (25600 + 40 x 128) >> 8 = 120.
        const int32_t blended = (sh * 256 + (Finish(smooth[c]) - sh) * e) >> 8;
        // The blend is then pushed through the S-curve inside the B-spline interpolated local
        // minimum and maximum, steeper where the edge is stronger.
        result |= static_cast<uint32_t>(RemapChannel(blended, Finish(lo[c]), Finish(hi[c]), e, s, l)) << (8 * c);
    }
    return result;
}

}  // namespace

int32_t TesselRemapSteepness(int32_t edge) {
    // Edge 0 to 255 maps to about 0.2 to 3.28 in Q14: 0 gives 3276 and 255 gives 53804. The
    // product stays within int32.
    const int32_t e = edge * 64;
    return ((e + 1638) * (e + 32768)) >> 14;
}

TesselParams::~TesselParams() = default;

bool TesselParams::TestAbort() { return false; }

std::unique_ptr<TesselTables> BuildTesselTables() {
    std::unique_ptr<TesselTables> tables;
    try {
        // A failed allocation returns null, which the core accepts only when neither anti-aliasing
        // nor detail is on.
        tables.reset(new TesselTables());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Drawn on every pass, also without detail: the draws move the
    // thread's generator on.
    BuildUnitVectors(tables->unitVectors);
    return tables;
}

TesselCore::TesselCore(TesselParams* params, const TesselTables* tables) : m_params(params), m_tables(tables) {
    // Groups larger than four channels are split by the caller; the core never addresses more than
    // four bytes of a pixel.
    m_channels = std::clamp(params->channels, 1, 4);
    const FloatRect& s = params->source;
    const IntRect& d = params->destination;
    // The negated comparisons also reject NaN sizes. Every early return leaves m_ready false, so
    // Begin reports failure and RunTesselCores gives up.
    if (!(s.width > 0) || !(s.height > 0) || d.width <= 0 || d.height <= 0) return;
    if (!tables && (params->antiAliasing || params->detail != 0)) return;

    // 32 columns of margin on each side, rounded up to a multiple of 8: a source width of 100.5
    // gives 164, then 168.
    int64_t w = static_cast<int64_t>(std::trunc(s.width)) + 64;
    w = (w + 7) & ~int64_t{7};
    // Caps one image at about 256 KiB for wide sources, but never fewer than 76 rows, rounded up
    // to 80 to 240. A 168-wide window with a 50-row source gives min(390, 114) = 114, then 120.
    int64_t h = std::min<int64_t>(262144 / (4 * w), TruncDown(s.height) + 64);
    h = std::clamp<int64_t>(h, 76, 240);
    h = (h + 7) & ~int64_t{7};
    if (w > INT32_MAX / 2) return;
    m_width = static_cast<int32_t>(w);
    m_height = static_cast<int32_t>(h);

    // Resolution: the smallest power of two above 64 x the scale factor.
    int64_t r0 = 64;
    // Each enlargement factor is scaled by 64. Doubling the width of a 100-pixel source gives r0 =
    // 128, bit_width 8, so R = 256. r0 stays at least 64, so m_l is at least 7.
    if (static_cast<float>(d.width) > s.width)
        r0 = static_cast<int64_t>(static_cast<float>(d.width) * 64.0f / s.width);
    if (static_cast<int64_t>(static_cast<float>(d.height) * 16.0f / s.height) > r0)
        r0 = static_cast<int64_t>(static_cast<float>(d.height) * 64.0f / s.height);
    m_l = std::min(static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(std::max<int64_t>(r0, 1)))), 14);
    m_r = 1 << m_l;
    m_mask = m_r - 1;

    // Every window image zero-filled: some border cells are read, never
    // written.
    const uint64_t imageSize = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // Source, edge, minimum and maximum always, plus the smoothed copy with anti-aliasing. Detail
    // adds three levels, each half the size of the one before.
    const int images = params->antiAliasing ? 5 : 4;
    uint64_t total = imageSize * images;
    if (params->detail != 0) {
        for (int k = 0; k < 3; ++k) {
            m_levelWidth[k] = m_width >> (k + 1);
            m_levelHeight[k] = m_height >> (k + 1);
            total += static_cast<uint64_t>(m_levelWidth[k]) * static_cast<uint64_t>(m_levelHeight[k]);
        }
    }
    // Guards the size_t multiplication in calloc.
    if (total > SIZE_MAX / sizeof(uint32_t)) return;
    m_block = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(total), sizeof(uint32_t)));
    const size_t columns = static_cast<size_t>(d.width);
    m_lagrange.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_r) * kCubicTaps]);
    m_bspline.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_r) * kCubicTaps]);
    m_lanczos.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_r) * kLanczosTaps]);
    m_sCurve.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_r) + 1]);
    m_columnWindow.reset(new (std::nothrow) int32_t[columns]);
    m_columnPhase.reset(new (std::nothrow) int32_t[columns]);
    m_rowBuffer.reset(new (std::nothrow) uint32_t[columns]);
    if (params->detail != 0) {
        m_columnDetail.reset(new (std::nothrow) DetailAxis[columns]);
        if (!m_columnDetail) return;
    }
    // Weights are cached per distinct horizontal phase. There are at most R phases and at most one
    // per column, whichever is fewer.
    const size_t slots = std::min(columns, static_cast<size_t>(m_r));
    m_phaseSlot.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_r)]);
    m_columnSlot.reset(new (std::nothrow) int32_t[columns]);
    // Zero-initialised, so a slot counts as stale until RenderPixels stamps it with a row number.
    m_slotRow.reset(new (std::nothrow) uint32_t[slots]());
    m_cubicWeights.reset(new (std::nothrow) tessel::TapWeights<kCubicTaps>[slots]);
    m_lanczosWeights.reset(new (std::nothrow) tessel::TapWeights<kLanczosTaps>[slots]);
    // Any null leaves m_ready false. The unique_ptr members and free() in the destructor release
    // whatever was allocated.
    if (!m_phaseSlot || !m_columnSlot || !m_slotRow || !m_cubicWeights || !m_lanczosWeights) return;
    if (params->detail != 0)
        for (int k = 0; k < 3; ++k) {
            m_detailWeights[k].reset(new (std::nothrow) tessel::TapWeights<kCubicTaps>[slots]);
            m_detailSlotRow[k].reset(new (std::nothrow) uint32_t[slots]());
            if (!m_detailWeights[k] || !m_detailSlotRow[k]) return;
        }
    if (!m_block || !m_lagrange || !m_bspline || !m_lanczos || !m_sCurve || !m_columnWindow ||
        !m_columnPhase || !m_rowBuffer)
        return;
    m_row = m_rowBuffer.get();

    // Carves the single zeroed block into consecutive images in a fixed order: source, edge,
    // minimum, maximum, then smoothed, then the detail levels.
    uint32_t* next = m_block;
    m_source = next;
    m_edge = (next += imageSize);
    m_minimum = (next += imageSize);
    m_maximum = (next += imageSize);
    next += imageSize;
    if (params->antiAliasing) {
        m_smoothed = next;
        next += imageSize;
    }
    // With anti-aliasing, min/max and every sample read the jaggy-smoothed copy; the edge image
    // always reads m_source.
    m_sampling = m_smoothed ? m_smoothed : m_source;
    if (params->detail != 0)
        for (int k = 0; k < 3; ++k) {
            m_levels[k] = next;
            next += static_cast<size_t>(m_levelWidth[k]) * static_cast<size_t>(m_levelHeight[k]);
        }

    if (params->antiAliasing) {
        try {
            for (int i = 0; i < JaggyTemplates::kLevels; ++i) {
                const std::vector<int32_t>& pairs = tables->jaggies.GetLevel(i).pairs;
                m_jaggyPairs[i].resize(pairs.size() / 2);
                for (size_t p = 0; p < pairs.size() / 2; ++p)
                    m_jaggyPairs[i][p] = pairs[2 * p + 1] * m_width + pairs[2 * p];
            }
        } catch (const std::bad_alloc&) {
            return;
        }
    }

    // Settings in Q14, for the edge filter and the proximity weights.
    m_strength = QFloat(params->strength);
    m_gradientWeight = QFloat(params->gradientWeight);
    m_sensitivity = QFloat(params->sensitivity);
    BuildTables();
    m_ready = true;
}

TesselCore::~TesselCore() { std::free(m_block); }

void TesselCore::BuildTables() {
    const float rf = static_cast<float>(m_r);
    for (int32_t p = 0; p < m_r; ++p) {
        // f is the sub-pixel phase p / R. Each table row holds the tap weights for that phase.
        const float f = static_cast<float>(p) / rf;
        int32_t* lagrange = m_lagrange.get() + p * kCubicTaps;
        int32_t* bspline = m_bspline.get() + p * kCubicTaps;
        for (int i = 0; i < kCubicTaps; ++i) {
            // Distances from the phase to the taps at -1, 0, 1 and 2.
            const float x = std::fabs(static_cast<float>(i - 1) - f);
            float k = 0.0f;
            if (x < 1.0f) {
                // The Catmull-free cubic Lagrange kernel. At f = 0.5 the distances 1.5, 0.5, 0.5,
                // 1.5 give -0.0625, 0.5625, 0.5625, -0.0625, which is -1024, 9216, 9216, -1024 in
                // Q14 and sums to 1.
                k = 1.0f - 0.5f * (x - x * x * x) - x * x;
            } else if (x < 2.0f) {
                const float t = 2.0f - x;
                k = (t * t * t - t) / 6.0f;
            }
            lagrange[i] = QFloat(k);

            const double xd = x;
            double b = 0.0;
            if (xd < 1.0) {
                // The cubic B-spline. At f = 0 the taps are 1/6, 2/3, 1/6, 0, which is 2731,
                // 10923, 2731, 0.
                b = 0.5 * xd * xd * xd - xd * xd + static_cast<double>(0.6666667f);
            } else if (xd < 2.0) {
                const double t = 2.0 - xd;
                b = t * t * t / 6.0;
            }
            bspline[i] = QDouble(b);
        }

        int32_t* lanczos = m_lanczos.get() + p * kLanczosTaps;
        int64_t sum = 0;
        for (int i = 0; i < kLanczosTaps; ++i) {
            const float x = std::fabs(static_cast<float>(i - 2) - f);
            float k = 0.0f;
            if (x < 3.0f) {
                const double xd = x;
                // Lanczos with three lobes, over six taps at -2 to 3.
                k = static_cast<float>(Sinc(xd) * Sinc(xd / 3.0));
            }
            lanczos[i] = QFloat(k);
            sum += lanczos[i];
        }
        // Rescales the quantised taps to sum to about 16384: c is 2^30 / sum, and w x c >> 16 is
        // about w x 16384 / sum. A zero sum gives all-zero taps.
        const int64_t c = sum != 0 ? (int64_t{1} << 30) / sum : 0;
        for (int i = 0; i < kLanczosTaps; ++i) lanczos[i] = static_cast<int32_t>((lanczos[i] * c) >> 16);
    }

    const int32_t half = m_r / 2;
    // A half sine period from 0 at j = 0 through 8192 at R / 2 to 16384 at R, monotone increasing.
    for (int32_t j = 0; j <= m_r; ++j)
        m_sCurve[j] = static_cast<int32_t>(
            (std::sin(static_cast<double>(j - half) * 3.141592654 / m_r) + 1.0) * 0.5 * 16384.0 + 0.5);

    for (int32_t a = -2; a <= 2; ++a)
        for (int32_t b = -2; b <= 2; ++b) {
            const double distance = std::sqrt(static_cast<double>(a * a + b * b));
            // The weight falls linearly with distance and is cut at zero. Sensitivity 0.5 gives
            // 8192 at distance 1 and 0 at the corners (distance 2.83).
            m_proximity[(a + 2) * 5 + b + 2] =
                std::max(0, kOne - static_cast<int32_t>(m_sensitivity * distance));
        }
}

void TesselCore::Begin(int32_t /*mode*/) {
    TesselParams* const p = m_params;
    const FloatRect& s = p->source;
    const IntRect& d = p->destination;
    // The window starts 32 columns and rows before the source rectangle's origin, matching the
    // constructor's 64 pixels of margin.
    m_left = static_cast<int32_t>(TruncDown(s.x) - 32);
    m_topOffset = static_cast<int32_t>(TruncDown(s.y) - 32);
    // The block gets its window even when the core is not ready.
    p->SetWindow(m_left, m_topOffset, m_width, static_cast<int32_t>(TruncDown(s.height + 64.0f)));
    if (!m_ready) {
        m_status = -1;
        return;
    }
    m_status = 0;

    const float rf = static_cast<float>(m_r);
    const int64_t wx = RoundAway(static_cast<double>(rf * s.width));
    const int64_t wy = RoundAway(static_cast<double>(rf * s.height));
    // The source position of destination pixel 0's centre, in 1/R pixel. With x 0, a 100 to 200
    // enlargement and R 256: (0.5 - 1) x 0.5 x 256 = -64.
    m_x0 = RoundAway(((static_cast<double>(s.width) / d.width - 1.0) * 0.5 + s.x) * m_r);
    m_y0 = RoundAway(((static_cast<double>(s.height) / d.height - 1.0) * 0.5 + s.y) * m_r);

    // A horizontal reduction takes the plain cubic sampler, which needs no
    // local extremes.
    m_adaptive = !(s.width > static_cast<float>(d.width));
    m_stages = m_adaptive ? (kStageEdge | kStageMinMax | kStageSmooth | kStageDetail)
                          : (kStageEdge | kStageSmooth | kStageDetail);

    const int32_t start = std::clamp(p->startRow, 0, d.height);
    // A resumed pass counts the rows already written as done.
    p->pixelsDone.store(static_cast<int64_t>(start) * d.width, std::memory_order_relaxed);
    p->pixelsTotal.store(static_cast<int64_t>(d.height) * d.width, std::memory_order_relaxed);

    // Positions in 1/R pixel, 64 bits: R x width x R / 16 passes 2^31 at
    // large enlargements of wide sources.
    m_noiseScaleX = static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(d.width) / s.width));
    m_noiseScaleY = static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(d.height) / s.height));

    // m_l is at least 7, so m_n is at least 3. The steps carry m_n extra fraction bits below 1/R.
    m_n = m_l - 4;
    m_stepY = (wy << m_n) / d.height;
    m_acc = m_stepY * start;
    const int64_t stepX = (wx << m_n) / d.width;
    std::fill(m_phaseSlot.get(), m_phaseSlot.get() + m_r, -1);
    int32_t slots = 0;
    // In the 100 to 200 example with R 256: stepX = (25600 << 4) / 200 = 2048, so x = 128j - 64.
    // Column 1 lands at phase 64, a quarter pixel.
    for (int32_t j = 0; j < d.width; ++j) {
        const int64_t x = ((stepX * j) >> m_n) + m_x0;
        const int32_t phase = static_cast<int32_t>(x & m_mask);
        m_columnWindow[static_cast<size_t>(j)] = static_cast<int32_t>((x >> m_l) - m_left);
        m_columnPhase[static_cast<size_t>(j)] = phase;
        // Slots are numbered in order of first appearance. The example alternates phases 192 and
        // 64, so only two weight sets are built per row.
        if (m_phaseSlot[static_cast<size_t>(phase)] < 0) m_phaseSlot[static_cast<size_t>(phase)] = slots++;
        m_columnSlot[static_cast<size_t>(j)] = m_phaseSlot[static_cast<size_t>(phase)];
        if (m_columnDetail) m_columnDetail[static_cast<size_t>(j)] = DetailColumn(x);
    }
    if (m_columnDetail)
        for (int k = 0; k < 3; ++k) {
            // Each detail level has its own phases, so m_phaseSlot is reset and reused per level.
            std::fill(m_phaseSlot.get(), m_phaseSlot.get() + m_r, -1);
            int32_t levelSlots = 0;
            for (int32_t j = 0; j < d.width; ++j) {
                DetailAxis& column = m_columnDetail[static_cast<size_t>(j)];
                int32_t& slot = m_phaseSlot[static_cast<size_t>(column.phase[k])];
                if (slot < 0) slot = levelSlots++;
                column.slot[k] = slot;
            }
        }
}

bool TesselCore::RenderRow(int32_t /*i*/) {
    if (m_status != 0) return false;
    // y is the source row position in 1/R pixel, and g is its whole source row.
    const int64_t y = (m_acc >> m_n) + m_y0;
    const int64_t g = y >> m_l;
    // Keeps rows g - 32 to g + 32 resident; most calls return at once because the window still
    // covers them.
    LoadWindow(g - 32, g + 32, m_stages);
    if (m_status != 0) return false;
    const bool complete = RenderPixelsFor(y);
    // Progress advances by a whole row even when an abort cut the row short.
    m_params->pixelsDone.fetch_add(m_params->destination.width, std::memory_order_relaxed);
    m_acc += m_stepY;
    return complete && m_status == 0;
}

bool TesselCore::RenderPixelsFor(int64_t y) {
    switch (m_channels) {
        case 1: return m_adaptive ? RenderPixels<1, true>(y) : RenderPixels<1, false>(y);
        case 2: return m_adaptive ? RenderPixels<2, true>(y) : RenderPixels<2, false>(y);
        case 3: return m_adaptive ? RenderPixels<3, true>(y) : RenderPixels<3, false>(y);
        default: return m_adaptive ? RenderPixels<4, true>(y) : RenderPixels<4, false>(y);
    }
}

template <int kChannels, bool kAdaptive>
bool TesselCore::RenderPixels(int64_t y) {
    const int32_t wy = static_cast<int32_t>((y >> m_l) - m_windowTop);
    const int32_t py = static_cast<int32_t>(y & m_mask);
    SampleRowSet rows;
    for (int k = 0; k < 6; ++k) rows.sampling[k] = Image(m_sampling, wy - 2 + k);
    if constexpr (kAdaptive)
        for (int k = 0; k < 4; ++k) {
            rows.minimum[k] = Image(m_minimum, wy - 1 + k);
            rows.maximum[k] = Image(m_maximum, wy - 1 + k);
            rows.edge[k] = Image(m_edge, wy - 1 + k);
        }
    const int32_t* const by = GetBSpline(py);
    const int32_t* const ly = GetLanczos(py);
    const int32_t* const gy = GetLagrange(py);
    const int32_t* const s = m_sCurve.get();
    const int32_t l = m_l;
    const int32_t width = m_params->destination.width;
    TesselParams* const params = m_params;
    ResizeBase* const job = params->job;
    const bool detail = params->detail != 0;
    DetailAxis detailRow{};
    DetailWeights detailWeights{};
    if (detail) {
        detailRow = DetailRow(y);
        for (int k = 0; k < 3; ++k) {
            detailWeights.weights[k] = m_detailWeights[k].get();
            detailWeights.rowOf[k] = m_detailSlotRow[k].get();
        }
    }
    const DetailAxis* const detailColumns = m_columnDetail.get();
    const int32_t* const columnWindow = m_columnWindow.get();
    const int32_t* const columnPhase = m_columnPhase.get();
    const int32_t* const bspline = m_bspline.get();
    const int32_t* const lanczos = m_lanczos.get();
    const int32_t* const lagrange = m_lagrange.get();
    const int32_t* const columnSlot = m_columnSlot.get();
    uint32_t* const slotRow = m_slotRow.get();
    tessel::TapWeights<kCubicTaps>* const cubicWeights = m_cubicWeights.get();
    tessel::TapWeights<kLanczosTaps>* const lanczosWeights = m_lanczosWeights.get();
    // Vertical weights change every row, so a slot's combined weights are reused only within this
    // row's number.
    const uint32_t rowNumber = ++m_rowNumber;
    detailWeights.row = rowNumber;
    uint32_t* const out = m_row;
    for (int32_t j = 0; j < width; ++j) {
        // The job's poll takes precedence, and the block's own TestAbort is used only without a
        // job.
        if (job ? job->TestAbort() : params->TestAbort()) {
            m_status = -1;
            return false;
        }
        const int32_t x = columnWindow[j];
        const int32_t slot = columnSlot[j];
        // The first column seen with this phase builds the weights from its horizontal table and
        // this row's vertical table.
        if (slotRow[slot] != rowNumber) {
            slotRow[slot] = rowNumber;
            const int32_t px = columnPhase[j];
            if constexpr (kAdaptive) {
                cubicWeights[slot] = tessel::TapWeights<kCubicTaps>(bspline + px * kCubicTaps, by);
                lanczosWeights[slot] = tessel::TapWeights<kLanczosTaps>(lanczos + px * kLanczosTaps, ly);
            } else {
                cubicWeights[slot] = tessel::TapWeights<kCubicTaps>(lagrange + px * kCubicTaps, gy);
            }
        }
        uint32_t pixel;
        if constexpr (kAdaptive) {
            pixel = AdaptivePixel<kChannels>(rows, x, cubicWeights[slot], lanczosWeights[slot], s, l);
        } else {
            // The reducing path interpolates 4 x 4 with Lagrange weights on the sampling rows Y -
            // 1 to Y + 2.
            const tessel::ChannelSums sum = cubicWeights[slot].Apply(rows.sampling + 1, x - 1);
            pixel = 0;
            for (int c = 0; c < kChannels; ++c) pixel |= static_cast<uint32_t>(Finish(sum[c])) << (8 * c);
        }
        if (detail) pixel = ApplyDetail<kChannels>(pixel, detailColumns[j], detailRow, &detailWeights);
        out[j] = pixel;
    }
    return true;
}

void TesselCore::MoveRows(uint32_t* image, int32_t d) {
    // Shifts rows d to m_height - 1 up to the top, so the regions overlap and need memmove.
    // LoadWindow reloads only once g + 32 passes the window, which keeps d at least m_height - 64.
    std::memmove(image, Image(image, d),
                 static_cast<size_t>(m_height - d) * static_cast<size_t>(m_width) * sizeof(uint32_t));
}

void TesselCore::LoadWindow(int64_t a, int64_t b, uint32_t stages) {
    // Reloads only when the lowest row needed falls outside the window.
    if (m_windowLoaded && b < m_windowTop + m_height) return;
    if (stages & kStageSmooth) stages |= kStageEdge;
    const bool smoothing = m_params->antiAliasing && (stages & kStageSmooth);
    // The first load reads every row.
    const int64_t d = m_windowLoaded ? a - m_windowTop : m_height;
    int32_t first = 0;
    if (m_height - d > 0) {
        const int32_t rows = static_cast<int32_t>(d);
        if (stages & kStageMinMax) {
            MoveRows(m_minimum, rows);
            MoveRows(m_maximum, rows);
        }
        if (stages & kStageEdge) MoveRows(m_edge, rows);
        if (smoothing) MoveRows(m_smoothed, rows);
        MoveRows(m_source, rows);
        // Rows from first to the end are new and must be read and derived.
        first = m_height - rows;
    }
    m_windowTop = a;
    m_windowLoaded = true;

    for (int32_t r = first; r < m_height; ++r) {
        // Window row r is source row r + a relative to the block's window top.
        if (!m_params->ReadRow(static_cast<int32_t>(r + a - m_topOffset), Image(m_source, r))) {
            m_status = -1;
            return;
        }
    }

    // Edge row r needs source rows r - 1 to r + 1, so the two rows left unfinished by the previous
    // load (now first - 2 and first - 1) are redone. The last two rows wait for the next load, and
    // rows 0 and 1 are never computed.
    const int32_t e0 = std::max(2, first - 2), e1 = std::max(2, m_height - 2);
    if (stages & kStageEdge)
        for (int32_t r = e0; r < e1; ++r) ComputeEdgeRow(r);
    if (smoothing)
        for (int32_t r = e0; r < e1; ++r) {
            SmoothJaggiesRow(r);
            // The driver notices the abort at its next poll.
            if (m_params->PollAbort()) return;
        }
    // Min/max uses a 5 x 5 neighbourhood of sampling rows, so it starts and ends two rows inside
    // the edge and smoothing range.
    const int32_t m0 = std::max(2, e0 - 2), m1 = std::max(2, e1 - 2);
    if (stages & kStageMinMax)
        for (int32_t r = m0; r < m1; ++r) ComputeMinMaxRow(r);
    // The detail levels are rebuilt from scratch on every reload.
    if (m_params->detail != 0 && (stages & kStageDetail)) BuildDetailLevels();
}

void TesselCore::ComputeEdgeRow(int32_t r) {
    const int32_t s = m_strength;
    // Diagonal neighbours count 0.7 of the orthogonal ones, for both the curvature and the
    // gradient term.
    const int32_t f = static_cast<int32_t>(static_cast<float>(s) * 0.7f);
    const int32_t g = m_gradientWeight;
    const int32_t h = static_cast<int32_t>(static_cast<float>(g) * 0.7f);
    const int32_t centreWeight = 4 * (s + f);
    const uint32_t* up = Image(m_source, r - 1);
    const uint32_t* mid = Image(m_source, r);
    const uint32_t* down = Image(m_source, r + 1);
    uint32_t* out = Image(m_edge, r);
    const int32_t channels = m_channels;
    for (int32_t x = 1; x < m_width - 1; ++x) {
        uint32_t result = 0;
        for (int c = 0; c < channels; ++c) {
            const int32_t tl = Channel(up[x - 1], c), t = Channel(up[x], c), tr = Channel(up[x + 1], c);
            const int32_t lf = Channel(mid[x - 1], c), ctr = Channel(mid[x], c), rt = Channel(mid[x + 1], c);
            const int32_t bl = Channel(down[x - 1], c), bt = Channel(down[x], c), br = Channel(down[x + 1], c);
            // The centre weight equals the sum of the neighbour weights, so a flat area gives zero
            // curvature.
            const int32_t curvature = s * (lf + rt + t + bt) + f * (tl + tr + bl + br) - centreWeight * ctr;
            const int32_t gradient =
                g * (std::abs(lf - rt) + std::abs(t - bt)) + h * (std::abs(tr - bl) + std::abs(tl - br));
            // Capped at 255.0 and shifted to 8 bits. At strength 1.0, a single orthogonal
            // neighbour at 255 around a 0 centre gives 16384 x 255, exactly the cap. Border
            // columns 0 and m_width - 1 are never written.
            const int32_t e = std::min(std::max(std::abs(curvature), gradient), kMaxSum);
            result |= static_cast<uint32_t>(e >> 14) << (8 * c);
        }
        out[x] = result;
    }
}

void TesselCore::ComputeMinMaxRow(int32_t r) {
    // The neighbours with a nonzero weight (the centre changes nothing).
    struct Neighbour {
        const uint32_t* row;
        int32_t b;
        int32_t w;
    };
    Neighbour neighbours[24];
    int count = 0;
    for (int32_t a = -2; a <= 2; ++a)
        for (int32_t b = -2; b <= 2; ++b) {
            const int32_t w = GetProximity(a, b);
            if ((a == 0 && b == 0) || w == 0) continue;
            neighbours[count++] = {Image(m_sampling, r + a), b, w};
        }
    const uint32_t* mid = Image(m_sampling, r);
    uint32_t* lowOut = Image(m_minimum, r);
    uint32_t* highOut = Image(m_maximum, r);
    const int32_t channels = m_channels;
    for (int32_t x = 2; x < m_width - 2; ++x) {
        uint32_t low = 0, high = 0;
        for (int c = 0; c < channels; ++c) {
            const int32_t d = Channel(mid[x], c);
            const int32_t base = d << 14;
            int32_t mn = base, mx = base;
            for (int k = 0; k < count; ++k) {
                // Each neighbour is pulled toward the centre by its weight: centre 100, neighbour
                // 200 and weight 8192 give 150. The minimum and maximum therefore narrow with
                // distance and never cross the centre value.
                const int32_t v = base + (Channel(neighbours[k].row[x + neighbours[k].b], c) - d) * neighbours[k].w;
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
            // With weights at most 1.0, the values stay between 0 and 255.0 in Q14, so the shift
            // yields a valid byte.
            low |= static_cast<uint32_t>(mn >> 14) << (8 * c);
            high |= static_cast<uint32_t>(mx >> 14) << (8 * c);
        }
        lowOut[x] = low;
        highOut[x] = high;
    }
}

uint32_t TesselCore::Sample(const uint32_t* image, int32_t x0, int32_t y0, int32_t taps, const int32_t* wx,
                            const int32_t* wy) const {
    const uint32_t* rows[kLanczosTaps];
    // Collects up to six consecutive window rows from y0.
    for (int32_t i = 0; i < taps && i < kLanczosTaps; ++i) rows[i] = Image(image, y0 + i);
    const tessel::ChannelSums sum = taps == kLanczosTaps ? tessel::TapWeights<kLanczosTaps>(wx, wy).Apply(rows, x0)
                                                         : tessel::TapWeights<kCubicTaps>(wx, wy).Apply(rows, x0);
    uint32_t result = 0;
    for (int c = 0; c < m_channels; ++c) result |= static_cast<uint32_t>(Finish(sum[c])) << (8 * c);
    return result;
}

uint32_t TesselCore::SampleReduce(int64_t x, int64_t y) const {
    // The single-point form of the reducing path: 4 x 4 Lagrange around (x, y), given in 1/R
    // pixel.
    const int32_t wx = static_cast<int32_t>((x >> m_l) - m_left);
    const int32_t wy = static_cast<int32_t>((y >> m_l) - m_windowTop);
    return Sample(m_sampling, wx - 1, wy - 1, kCubicTaps, GetLagrange(static_cast<int32_t>(x & m_mask)),
                  GetLagrange(static_cast<int32_t>(y & m_mask)));
}

uint32_t TesselCore::SampleEdgeAdaptive(int64_t x, int64_t y) const {
    const int32_t wx = static_cast<int32_t>((x >> m_l) - m_left);
    const int32_t wy = static_cast<int32_t>((y >> m_l) - m_windowTop);
    const int32_t* bx = GetBSpline(static_cast<int32_t>(x & m_mask));
    const int32_t* by = GetBSpline(static_cast<int32_t>(y & m_mask));
    // The single-point form of AdaptivePixel: B-spline min, max, edge and smooth samples, a
    // Lanczos sharp sample, the same blend and the remap.
    const uint32_t maxS = Sample(m_maximum, wx - 1, wy - 1, kCubicTaps, bx, by);
    const uint32_t minS = Sample(m_minimum, wx - 1, wy - 1, kCubicTaps, bx, by);
    const uint32_t edgeS = Sample(m_edge, wx - 1, wy - 1, kCubicTaps, bx, by);
    const uint32_t smooth = Sample(m_sampling, wx - 1, wy - 1, kCubicTaps, bx, by);
    const uint32_t sharp = Sample(m_sampling, wx - 2, wy - 2, kLanczosTaps,
                                  GetLanczos(static_cast<int32_t>(x & m_mask)),
                                  GetLanczos(static_cast<int32_t>(y & m_mask)));
    uint32_t blended = 0;
    for (int c = 0; c < m_channels; ++c) {
        const int32_t sh = Channel(sharp, c);
        const int32_t v = (sh * 256 + (Channel(smooth, c) - sh) * Channel(edgeS, c)) >> 8;
        blended |= static_cast<uint32_t>(v) << (8 * c);
    }
    return Remap(blended, minS, maxS, edgeS);
}

uint32_t TesselCore::Remap(uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t edge) const {
    uint32_t result = 0;
    for (int c = 0; c < m_channels; ++c)
        result |= static_cast<uint32_t>(RemapChannel(Channel(value, c), Channel(minimum, c), Channel(maximum, c),
                                                     Channel(edge, c), m_sCurve.get(), m_l))
                  << (8 * c);
    return result;
}

void TesselCore::Run(int32_t mode) {
    // One core and one block, driven as a group of one.
    TesselCore* self = this;
    TesselParams* block = m_params;
    Drive(&self, &block, 1, mode);
}

void TesselCore::Drive(TesselCore* const* cores, TesselParams* const* blocks, int32_t count, int32_t mode) {
    // Every core sets its window and column maps before any row is rendered. A core that is not
    // ready gets status -1, and its first RenderRow stops the loop.
    for (int32_t g = 0; g < count; ++g) cores[g]->Begin(mode);
    const int32_t height = blocks[0]->destination.height;
    // Resumes at the first block's startRow, clamped to the destination.
    int32_t i = std::clamp(blocks[0]->startRow, 0, std::max(height, 0));
    int32_t written = i;
    for (; i < height; ++i) {
        bool running = true;
        // Cores render in group order, and the first failure skips the rest. No block then
        // receives row i.
        for (int32_t g = 0; g < count && running; ++g) running = cores[g]->RenderRow(i);
        if (!running) break;
        // Every block takes its part of the row, so the row is complete
        // when the last one passes it on.
        for (int32_t g = 0; g < count; ++g) running = blocks[g]->WriteRow(i, cores[g]->Row()) && running;
        written = i + 1;
        if (!running) {
            // A refused write still counts the row as written, then halts every core.
            for (int32_t g = 0; g < count; ++g) cores[g]->Stop();
            break;
        }
    }
    // Every block gets the same resume row, whether the pass finished, was aborted or a write was
    // refused.
    for (int32_t g = 0; g < count; ++g) blocks[g]->startRow = written;
}

bool RunTesselCores(TesselParams* const* blocks, int32_t count, const TesselTables* tables, int32_t mode) {
    // No groups means nothing to do, which counts as success.
    if (count <= 0) return true;
    std::vector<std::unique_ptr<TesselCore>> cores;
    std::vector<TesselCore*> pointers;
    try {
        cores.reserve(static_cast<size_t>(count));
        pointers.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t g = 0; g < count; ++g) {
        // Cores already built are freed with the vector when a later one fails to allocate or is
        // not ready.
        cores.emplace_back(new (std::nothrow) TesselCore(blocks[g], tables));
        if (!cores.back() || !cores.back()->IsReady()) return false;
        pointers.push_back(cores.back().get());
    }
    // Returns true once every core is ready, even if the pass then stops early; startRow shows how
    // far it got.
    TesselCore::Drive(pointers.data(), blocks, count, mode);
    return true;
}

bool RunTesselCore(TesselParams* block, const TesselTables* tables, int32_t mode) {
    // The single-group form.
    return RunTesselCores(&block, 1, tables, mode);
}
