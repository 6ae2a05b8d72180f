/*
 * Builds the artificial detail of the Tessel core. A per-thread generator draws the pass's
 * unit-vector table, and NoiseAt blends the gradients of a noise cell's four corners.
 * BuildDetailLevels turns the sampling window into three ever coarser levels of texture magnitude.
 * MakeDetailAxis precomputes, for a destination column or row, each level's first B-spline tap and
 * phase and the noise cell's hash, fraction and S-curve value. ApplyDetail then interpolates each
 * level's magnitude, scales it by that level's noise and adds the sum, times the detail setting,
 * to every channel. BuildDetailLevels has to run on the loaded window before ApplyDetail reads the
 * levels.
 */
#include "common/resamplers/tesseldetail.h"

#include <algorithm>
#include <cmath>

#include "common/resamplers/tesselcore.h"
#include "common/resamplers/tesselsampling.h"

namespace {

// Starts at 1 in every thread, so a fresh thread's first table is always the same; only
// ResetTesselRandom sets it back.
thread_local uint32_t t_randomState = 1;

// Rounds half away from zero into Q14: 0.5 gives 8192 and -0.5 gives -8192.
int32_t QFloat(float v) {
    return static_cast<int32_t>(v >= 0 ? v * 16384.0f + 0.5f : v * 16384.0f - 0.5f);
}

// The remainder in 0 .. 4050 of a 32-bit value taken as signed.
inline int32_t Corner(uint32_t h) {
    // In C++ a negative int32 gives a negative remainder, so it is shifted up: -1 becomes 4050.
    const int32_t r = static_cast<int32_t>(h) % kUnitVectorCount;
    return r < 0 ? r + kUnitVectorCount : r;
}

// Q14 dot product. Each product is shifted on its own, so each term rounds toward negative
// infinity. Example: e = (16384, 0) and dx = 8192 give 8192.
inline int32_t Dot(const int32_t* e, int32_t dx, int32_t dy) { return ((e[0] * dx) >> 14) + ((e[1] * dy) >> 14); }

// The noise of the cell with hash h at the fraction (fx, fy) whose S-curve
// values are sx and sy.
inline int32_t NoiseAt(uint32_t h, int32_t fx, int32_t fy, int32_t sx, int32_t sy, const int32_t* unitVectors) {
    // The cell hash is cx x 14629 + cy x 14633 (see GradientNoise and MakeDetailAxis). So adding
    // 14629 reaches the next cell column, 14633 the next cell row, and their sum 29262 the
    // diagonal cell.
    const int32_t* e00 = unitVectors + 2 * Corner(h);
    const int32_t* e10 = unitVectors + 2 * Corner(h + 14629u);
    const int32_t* e01 = unitVectors + 2 * Corner(h + 14633u);
    const int32_t* e11 = unitVectors + 2 * Corner(h + 29262u);
    // Each corner's dot product uses the offset from that corner, so fx - 16384 is measured from
    // the right-hand corners.
    const int32_t d00 = Dot(e00, fx, fy);
    const int32_t d10 = Dot(e10, fx - 16384, fy);
    const int32_t d01 = Dot(e01, fx, fy - 16384);
    const int32_t d11 = Dot(e11, fx - 16384, fy - 16384);
    // Blends the four dot products with weights built from the fractions and their S-curve values;
    // every Q14 product is shifted back right after its multiply.
    return ((d11 * ((sx * sy) >> 14)) >> 14) + (((((16384 - fx) * sy) >> 14) * d01) >> 14) +
           (((((16384 - fy) * sx) >> 14) * d10) >> 14) + (((((fx - 16384) * (fy - 16384)) >> 14) * d00) >> 14);
}

}  // namespace

// One step modulo 2^32 by unsigned wrap; the output keeps 15 bits, 0 .. 32767.
int32_t NextTesselRandom() {
    t_randomState = t_randomState * 214013u + 2531011u;
    return static_cast<int32_t>((t_randomState >> 16) & 0x7FFFu);
}

void ResetTesselRandom() { t_randomState = 1; }

// Entries are drawn in order, so the table depends on how many draws the thread made before.
void BuildUnitVectors(int32_t* table) {
    for (int32_t i = 0; i < kUnitVectorCount; ++i) {
        float b, d, e;
        // A point inside the unit circle; the centre itself has no direction
        // and is drawn again like a point outside.
        do {
            const int32_t r1 = NextTesselRandom();
            const int32_t r2 = NextTesselRandom();
            // r % 10000 / 5000 - 1 maps into -1 .. 0.9998 in steps of 0.0002; for example r = 7500
            // gives 0.5.
            b = static_cast<float>((r1 % 10000) / 5000.0 - 1);
            d = static_cast<float>((r2 % 10000) / 5000.0 - 1);
            e = d * d + b * b;
        } while (e > 1 || e == 0);
        // Normalises to length 1; e is never 0 here because the loop rejects it.
        e = std::sqrt(e);
        b = b / e;
        d = d / e;
        // Stored interleaved, x then y, each in Q14 within -16384 .. 16384.
        table[2 * i] = QFloat(b);
        table[2 * i + 1] = QFloat(d);
    }
}

// x and y are Q14 positions: the bits above 14 give the cell and the low 14 bits the fraction
// within it.
int32_t GradientNoise(int32_t x, int32_t y, const int32_t* unitVectors, const int32_t* sCurve, int32_t l) {
    const int32_t fx = x & 16383, fy = y & 16383;
    // The S-curve has 2^l + 1 entries, so the fraction is cut to l bits to index it: with l = 7,
    // fx = 8192 reads entry 64.
    const int32_t shift = 14 - l;
    // The cell hash wraps in 32 bits.
    return NoiseAt(static_cast<uint32_t>(x >> 14) * 14629u + static_cast<uint32_t>(y >> 14) * 14633u, fx, fy,
                   sCurve[fx >> shift], sCurve[fy >> shift], unitVectors);
}

namespace {

// Replaces every channel of each level pixel by f(its value, the four
// channel values of its 2 x 2 block in the finer image).
template <typename F>
void MapBlocks(uint32_t* level, int32_t lw, int32_t lh, const uint32_t* finer, int32_t finerWidth,
               int32_t channels, F f) {
    // Level pixel (i, j) reads the finer pixels (2i, 2j) to (2i + 1, 2j + 1), so lw and lh must
    // not exceed half the finer size.
    for (int32_t i = 0; i < lh; ++i) {
        const uint32_t* a = finer + static_cast<size_t>(2 * i) * static_cast<size_t>(finerWidth);
        const uint32_t* b = a + finerWidth;
        uint32_t* out = level + static_cast<size_t>(i) * static_cast<size_t>(lw);
        for (int32_t j = 0; j < lw; ++j) {
            uint32_t p = 0;
            for (int32_t c = 0; c < channels; ++c) {
                const int shift = 8 * c;
                auto v = [shift](uint32_t q) { return static_cast<int32_t>((q >> shift) & 255u); };
                // Each channel is computed on its own and repacked. out[j] is read before it is
                // overwritten, which is how the magnitude pass gets the average.
                p |= static_cast<uint32_t>(f(v(out[j]), v(a[2 * j]), v(a[2 * j + 1]), v(b[2 * j]), v(b[2 * j + 1])))
                     << shift;
            }
            out[j] = p;
        }
    }
}

}  // namespace

// Each level pixel covers a 2 x 2 block of the next finer image; level 0 reads the sampling
// window.
void TesselCore::BuildDetailLevels() {
    // 2 x 2 averages, each level from the one above.
    for (int k = 0; k < 3; ++k)
        MapBlocks(m_levels[k], m_levelWidth[k], m_levelHeight[k], k == 0 ? m_sampling : m_levels[k - 1],
                  k == 0 ? m_width : m_levelWidth[k - 1], m_channels,
                  [](int32_t, int32_t p, int32_t q, int32_t r, int32_t s) { return (p + q + r + s) >> 2; });
    // Texture magnitudes, coarsest first, so that each step still reads the
    // finer level's averages.
    for (int k = 2; k >= 0; --k)
        MapBlocks(m_levels[k], m_levelWidth[k], m_levelHeight[k], k == 0 ? m_sampling : m_levels[k - 1],
                  k == 0 ? m_width : m_levelWidth[k - 1], m_channels,
                  [](int32_t avg, int32_t p, int32_t q, int32_t r, int32_t s) {
                      // The sum of absolute deviations from the level's own average. Example: 10,
                      // 20, 30 and 40 around the average 25 give 40, stored as 160.
                      const int32_t sum =
                          std::abs(p - avg) + std::abs(q - avg) + std::abs(r - avg) + std::abs(s - avg);
                      // Below 64 the sum is scaled by 4 (at most 252, so it fits a byte); from 64
                      // on it is 0, so strong edges get no texture.
                      return sum < 64 ? 4 * sum : 0;
                  });
}

TesselCore::DetailAxis TesselCore::MakeDetailAxis(int64_t position, int64_t windowStart, const int32_t* levelSize,
                                                   int32_t windowSize, uint32_t noiseScale,
                                                   uint32_t hashFactor) const {
    const int32_t l = m_l;
    DetailAxis axis{};
    // position is in 1/R source pixels (R = 2^l); relative is measured from the window start in
    // the same units.
    const int64_t relative = position - (windowStart << l);
    // The noise position wraps in 32 bits.
    const int32_t noise = static_cast<int32_t>((noiseScale * static_cast<uint32_t>(position)) << (14 - l));
    for (int k = 0; k < 3; ++k) {
        // 64 bits: level size x position passes 2^31 at ordinary sizes.
        const int64_t p = (levelSize[k] * relative) / windowSize;
        // start is the first of the four B-spline taps, one before the level pixel; phase is the
        // remaining fraction in 1/R.
        axis.start[k] = static_cast<int32_t>(p >> l) - 1;
        axis.phase[k] = static_cast<int32_t>(p & m_mask);
        // Each coarser level shifts the noise position right by one more bit, halving its
        // frequency.
        const int32_t n = noise >> k;
        // Cell index times this axis's factor; the column hash plus the row hash give the cell
        // hash that NoiseAt expects.
        axis.hash[k] = static_cast<uint32_t>(n >> 14) * hashFactor;
        axis.fraction[k] = n & 16383;
        // The fraction is cut to l bits for the S-curve lookup, as in GradientNoise.
        axis.s[k] = m_sCurve[static_cast<size_t>(axis.fraction[k] >> (14 - l))];
    }
    return axis;
}

TesselCore::DetailAxis TesselCore::DetailColumn(int64_t x) const {
    return MakeDetailAxis(x, m_left, m_levelWidth, m_width, m_noiseScaleX, 14629u);
}

TesselCore::DetailAxis TesselCore::DetailRow(int64_t y) const {
    return MakeDetailAxis(y, m_windowTop, m_levelHeight, m_height, m_noiseScaleY, 14633u);
}

template <int kChannels>
uint32_t TesselCore::ApplyDetail(uint32_t pixel, const DetailAxis& column, const DetailAxis& row,
                                 DetailWeights* cache) const {
    const int32_t* const bspline = m_bspline.get();
    int32_t acc = 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t lw = m_levelWidth[k];
        const int32_t* bx = bspline + column.phase[k] * kCubicTaps;
        const int32_t* by = bspline + row.phase[k] * kCubicTaps;
        const uint32_t* level =
            m_levels[k] + static_cast<size_t>(row.start[k]) * static_cast<size_t>(lw) + column.start[k];
        // The 4 x 4 tap block of level k starting at (row.start, column.start).
        const uint32_t* rows[4] = {level, level + lw, level + 2 * lw, level + 3 * lw};
        // Flat and strongly edged areas have no texture: nothing to add.
        constexpr uint32_t kMask = kChannels == 4 ? 0xFFFFFFFFu : (1u << (8 * kChannels)) - 1u;
        uint32_t any = 0;
        for (const uint32_t* r : rows) any |= r[0] | r[1] | r[2] | r[3];
        if ((any & kMask) == 0) continue;
        tessel::ChannelSums sum;
        if (cache) {
            const int32_t slot = column.slot[k];
            // cache->row changes with each destination row, so a slot's weights are made once per
            // row and reused by every column that shares the phase.
            if (cache->rowOf[k][slot] != cache->row) {
                cache->rowOf[k][slot] = cache->row;
                cache->weights[k][slot] = tessel::TapWeights<kCubicTaps>(bx, by);
            }
            sum = cache->weights[k][slot].Apply(rows, 0);
        } else {
            sum = tessel::TapWeights<kCubicTaps>(bx, by).Apply(rows, 0);
        }
        // One magnitude for all channels: the sum over the block's channels.
        int32_t m = 0;
        // Example: two channels at 3 give 192 each, 384 in all, and 384 >> 2 = 96.
        for (int c = 0; c < kChannels; ++c) m += tessel::FinishSum(sum[c]) * 64;
        m >>= 2;
        if (m == 0) continue;  // adds nothing, whatever the noise
        const int32_t n = NoiseAt(column.hash[k] + row.hash[k], column.fraction[k], row.fraction[k], column.s[k],
                                  row.s[k], m_tables->unitVectors);
        // Magnitude times twice the noise, in Q14: m = 96 and n = 8192 add 96.
        acc += (m * 2 * n) >> 14;
    }
    // A zero sum leaves the pixel unchanged and skips the repack.
    if (acc == 0) return pixel;
    uint32_t result = 0;
    const int32_t detail = m_params->detail;
    for (int c = 0; c < kChannels; ++c) {
        // detail scales acc in Q14: with acc = 96 and detail = 16384, a channel value of 100
        // becomes 196 before clamping.
        const int32_t v = (static_cast<int32_t>((pixel >> (8 * c)) & 255u) * 16384 + acc * detail) >> 14;
        result |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (8 * c);
    }
    return result;
}

// Explicit instantiations for the four channel counts that AddDetail dispatches on.
template uint32_t TesselCore::ApplyDetail<1>(uint32_t, const DetailAxis&, const DetailAxis&, DetailWeights*) const;
template uint32_t TesselCore::ApplyDetail<2>(uint32_t, const DetailAxis&, const DetailAxis&, DetailWeights*) const;
template uint32_t TesselCore::ApplyDetail<3>(uint32_t, const DetailAxis&, const DetailAxis&, DetailWeights*) const;
template uint32_t TesselCore::ApplyDetail<4>(uint32_t, const DetailAxis&, const DetailAxis&, DetailWeights*) const;

// The uncached path: axes and weights are made for this one pixel; a channel count above 3 uses
// the four-channel form.
uint32_t TesselCore::AddDetail(uint32_t pixel, int64_t x, int64_t y) const {
    const DetailAxis column = DetailColumn(x), row = DetailRow(y);
    switch (m_channels) {
        case 1: return ApplyDetail<1>(pixel, column, row, nullptr);
        case 2: return ApplyDetail<2>(pixel, column, row, nullptr);
        case 3: return ApplyDetail<3>(pixel, column, row, nullptr);
        default: return ApplyDetail<4>(pixel, column, row, nullptr);
    }
}
