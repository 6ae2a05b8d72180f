#include "common/resamplers/tesseldetail.h"

#include <algorithm>
#include <cmath>

#include "common/resamplers/tesselcore.h"

namespace {

thread_local uint32_t t_randomState = 1;

int32_t QFloat(float v) {
    return static_cast<int32_t>(v >= 0 ? v * 16384.0f + 0.5f : v * 16384.0f - 0.5f);
}

// The remainder in 0 .. 4050 of a 32-bit value taken as signed.
inline int32_t Corner(uint32_t h) {
    const int32_t r = static_cast<int32_t>(h) % kUnitVectorCount;
    return r < 0 ? r + kUnitVectorCount : r;
}

inline int32_t Dot(const int32_t* e, int32_t dx, int32_t dy) { return ((e[0] * dx) >> 14) + ((e[1] * dy) >> 14); }

}  // namespace

int32_t NextTesselRandom() {
    t_randomState = t_randomState * 214013u + 2531011u;
    return static_cast<int32_t>((t_randomState >> 16) & 0x7FFFu);
}

void ResetTesselRandom() { t_randomState = 1; }

void BuildUnitVectors(int32_t* table) {
    for (int32_t i = 0; i < kUnitVectorCount; ++i) {
        float b, d, e;
        // A point inside the unit circle; the centre itself has no direction
        // and is drawn again like a point outside.
        do {
            const int32_t r1 = NextTesselRandom();
            const int32_t r2 = NextTesselRandom();
            b = static_cast<float>((r1 % 10000) / 5000.0 - 1);
            d = static_cast<float>((r2 % 10000) / 5000.0 - 1);
            e = d * d + b * b;
        } while (e > 1 || e == 0);
        e = std::sqrt(e);
        b = b / e;
        d = d / e;
        table[2 * i] = QFloat(b);
        table[2 * i + 1] = QFloat(d);
    }
}

int32_t GradientNoise(int32_t x, int32_t y, const int32_t* unitVectors, const int32_t* sCurve, int32_t l) {
    const int32_t cx = x >> 14, cy = y >> 14;
    const int32_t fx = x & 16383, fy = y & 16383;
    // The cell hash wraps in 32 bits.
    const uint32_t h = static_cast<uint32_t>(cx) * 14629u + static_cast<uint32_t>(cy) * 14633u;
    const int32_t* e00 = unitVectors + 2 * Corner(h);
    const int32_t* e10 = unitVectors + 2 * Corner(h + 14629u);
    const int32_t* e01 = unitVectors + 2 * Corner(h + 14633u);
    const int32_t* e11 = unitVectors + 2 * Corner(h + 29262u);
    const int32_t d00 = Dot(e00, fx, fy);
    const int32_t d10 = Dot(e10, fx - 16384, fy);
    const int32_t d01 = Dot(e01, fx, fy - 16384);
    const int32_t d11 = Dot(e11, fx - 16384, fy - 16384);
    const int32_t shift = 14 - l;
    const int32_t sx = sCurve[fx >> shift], sy = sCurve[fy >> shift];
    return ((d11 * ((sx * sy) >> 14)) >> 14) + (((((16384 - fx) * sy) >> 14) * d01) >> 14) +
           (((((16384 - fy) * sx) >> 14) * d10) >> 14) + (((((fx - 16384) * (fy - 16384)) >> 14) * d00) >> 14);
}

namespace {

// Replaces every channel of each level pixel by f(its value, the four
// channel values of its 2 x 2 block in the finer image).
template <typename F>
void MapBlocks(uint32_t* level, int32_t lw, int32_t lh, const uint32_t* finer, int32_t finerWidth,
               int32_t channels, F f) {
    for (int32_t i = 0; i < lh; ++i) {
        const uint32_t* a = finer + static_cast<size_t>(2 * i) * static_cast<size_t>(finerWidth);
        const uint32_t* b = a + finerWidth;
        uint32_t* out = level + static_cast<size_t>(i) * static_cast<size_t>(lw);
        for (int32_t j = 0; j < lw; ++j) {
            uint32_t p = 0;
            for (int32_t c = 0; c < channels; ++c) {
                const int shift = 8 * c;
                auto v = [shift](uint32_t q) { return static_cast<int32_t>((q >> shift) & 255u); };
                p |= static_cast<uint32_t>(f(v(out[j]), v(a[2 * j]), v(a[2 * j + 1]), v(b[2 * j]), v(b[2 * j + 1])))
                     << shift;
            }
            out[j] = p;
        }
    }
}

}  // namespace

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
                      const int32_t sum =
                          std::abs(p - avg) + std::abs(q - avg) + std::abs(r - avg) + std::abs(s - avg);
                      return sum < 64 ? 4 * sum : 0;
                  });
}

uint32_t TesselCore::AddDetail(uint32_t pixel, int64_t x, int64_t y) const {
    const int32_t l = m_l;
    const int64_t rx = x - (static_cast<int64_t>(m_left) << l);
    const int64_t ry = y - (m_windowTop << l);
    // The noise positions wrap in 32 bits.
    const int32_t nx = static_cast<int32_t>((m_noiseScaleX * static_cast<uint32_t>(x)) << (14 - l));
    const int32_t ny = static_cast<int32_t>((m_noiseScaleY * static_cast<uint32_t>(y)) << (14 - l));
    const int32_t* const unitVectors = m_tables->unitVectors;
    const int32_t* const s = m_sCurve.get();
    int32_t acc = 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t lw = m_levelWidth[k], lh = m_levelHeight[k];
        const int64_t lx = (lw * rx) / m_width;
        const int64_t ly = (lh * ry) / m_height;
        const int32_t* bx = GetBSpline(static_cast<int32_t>(lx & m_mask));
        const int32_t* by = GetBSpline(static_cast<int32_t>(ly & m_mask));
        const uint32_t* level = m_levels[k];
        const int32_t x0 = static_cast<int32_t>(lx >> l) - 1;
        const int32_t y0 = static_cast<int32_t>(ly >> l) - 1;
        int32_t sum[4] = {};
        for (int i = 0; i < 4; ++i) {
            const uint32_t* row = level + static_cast<size_t>(y0 + i) * static_cast<size_t>(lw) + x0;
            for (int j = 0; j < 4; ++j) {
                const int32_t w = (by[i] * bx[j]) >> 14;
                for (int32_t c = 0; c < m_channels; ++c)
                    sum[c] += w * static_cast<int32_t>((row[j] >> (8 * c)) & 255u);
            }
        }
        // One magnitude for all channels: the sum over the block's channels.
        int32_t m = 0;
        for (int32_t c = 0; c < m_channels; ++c)
            m += (std::min(std::max(sum[c] + 8192, 0), 0x3FC000) >> 14) * 64;
        m >>= 2;
        const int32_t n = GradientNoise(nx >> k, ny >> k, unitVectors, s, l);
        acc += (m * 2 * n) >> 14;
    }
    uint32_t result = 0;
    const int32_t detail = m_params->detail;
    for (int32_t c = 0; c < m_channels; ++c) {
        const int32_t v = (static_cast<int32_t>((pixel >> (8 * c)) & 255u) * 16384 + acc * detail) >> 14;
        result |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (8 * c);
    }
    return result;
}
