/*
 * Reduces blocking in 16-bit images one row at a time. Prepare reads the amount and the input
 * format. ProcessRow fetches seven rows with a three-pixel border and blurs every channel with a 3
 * x 3 kernel. It then passes colour channels through RefineSample, which uses the 3 x 3 range and
 * weighted gradient sums of the 7 x 7 neighbourhood to mix the blur, the source sample and an
 * edge-directed value. Each result is finally blended back toward the source by the amount.
 */
#include "libs/gfxlib/reducejpegartifacts.h"

#include <algorithm>
#include <cmath>

#include "libs/gfxlib/interpolation/xlscaler.h"
#include "libs/gfxlib/filterrows.h"

namespace {

constexpr float kFlat = 3084.0f;       // 12 x 257
constexpr float kEdge = 6168.0f;       // 24 x 257
constexpr float kEdgeRamp = 4317.6f;   // 0.7 x E
constexpr float kSource = 16448.0f;    // 64 x 257
constexpr float kSourceSpan = 13364.0f;

inline int32_t Clamp16(int32_t v) { return v <= 0 ? 0 : v > 65535 ? 65535 : v; }

}  // namespace

ReduceJpegArtifacts::~ReduceJpegArtifacts() = default;

// Adds three pixels on every side, the radius of the 7 x 7 neighbourhood that ProcessRow reads.
void ReduceJpegArtifacts::GetSourceRect(IntRect& rect, int32_t) { rect.Inflate(3, 3, 3, 3); }

void ReduceJpegArtifacts::Prepare() {
    m_amount = gfx16::ReadReal(GetParams(), "Amount", 1.0);
    m_input = gfx16::PrepareInput(m_host, m_threadIndex, &m_format);
    m_colorModel = m_format.GetColorModelCountingAlpha(true);
    m_rgb = m_colorModel == kColorModelRgb || m_colorModel == kColorModelBgr || m_colorModel == kColorModelArgb;
    // Samples per pixel, at two bytes each.
    m_spp = m_format.GetBytesPerPixel() / 2;
    m_channels = m_format.GetChannelCount();
    // Refined channels are capped at 16 and at the channel count; the remaining channels get only
    // the blur.
    m_colorChannels = std::min({m_format.GetColorChannelCount(), m_channels, 16});
    m_firstColumn = m_rect.x;
    m_lastColumn = m_rect.x + m_rect.width - 1;
}

int32_t ReduceJpegArtifacts::RefineSample(const int32_t p[7][7], int32_t s) {
    // q(r, k): the sample at row offset r, column offset k from the centre.
    const auto q = [p](int32_t r, int32_t k) { return p[3 + r][3 + k]; };
    int32_t lo = q(0, 0), hi = lo;
    for (int32_t r = -1; r <= 1; ++r)
        for (int32_t k = -1; k <= 1; ++k) {
            lo = std::min(lo, q(r, k));
            hi = std::max(hi, q(r, k));
        }
    // In flat areas the blurred value is kept.
    if (static_cast<float>(hi - lo) <= kFlat) return s;

    // Row weights 1, 6, 1 times the same inner weights give 8 x 8 = 64 in all. The scaling below,
    // x 256 / 16384, divides by 64, so Gx is a weighted mean absolute difference.
    static constexpr int32_t w[3] = {1, 6, 1};
    int64_t hx = 0, vy = 0, shx = 0, svy = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t r = i - 1;
        // d0 to d2 are differences across two pixels, centred at column offsets -1, 0 and 1 in row
        // r; e0 to e2 do the same down column k. hx and vy sum magnitudes, while shx and svy keep
        // signs for the edge direction.
        const int32_t d0 = q(r, 0) - q(r, -2), d1 = q(r, 1) - q(r, -1), d2 = q(r, 2) - q(r, 0);
        hx += w[i] * (std::abs(d0) + 6 * std::abs(d1) + std::abs(d2));
        shx += w[i] * (d0 + 6 * d1 + d2);
        const int32_t k = i - 1;
        const int32_t e0 = q(0, k) - q(-2, k), e1 = q(1, k) - q(-1, k), e2 = q(2, k) - q(0, k);
        vy += w[i] * (std::abs(e0) + 6 * std::abs(e1) + std::abs(e2));
        svy += w[i] * (e0 + 6 * e1 + e2);
    }
    constexpr float kScale = 1.0f / 16384.0f;
    const float Gx = static_cast<float>(hx * 256) * kScale, Gy = static_cast<float>(vy * 256) * kScale;
    const float G = std::sqrt(Gx * Gx + Gy * Gy);
    float X;
    if (G <= kFlat) {
        X = static_cast<float>(s);
    } else {
        const auto src = static_cast<float>(q(0, 0));
        float a = 0.0f, Ev = 0.0f, G2 = 0.0f;
        if (G > kEdge) {
            const float sx = static_cast<float>(shx * 256) * kScale;
            const float sy = -(static_cast<float>(svy * 256) * kScale);
            // The cheap sum of magnitudes is tested before the square root.
            if (std::fabs(sx) + std::fabs(sy) > kEdge) {
                G2 = std::sqrt(sx * sx + sy * sy);
                if (G2 > kEdge) {
                    float n[5][5];
                    for (int32_t k = 0; k < 5; ++k)
                        for (int32_t r = 0; r < 5; ++r) n[k][r] = static_cast<float>(q(r - 2, k - 2));
                    Ev = xl::EdgeDirectedValue(n, 0.0f, 0.0f, sx, sy, G2, 1e-7, kEdge, kEdgeRamp, 0.0, &a);
                }
            }
        }
        // kFlat + kSourceSpan equals kSource, so t runs from 0 at kFlat to 1 at kSource. Example:
        // G halfway between them gives an even mix of the blur and the source.
        if (G < kSource) {
            const float t = std::min((G - kFlat) / kSourceSpan, 1.0f);
            X = (1.0f - t) * static_cast<float>(s) + t * src;
        } else {
            X = src;
        }
        if (a > 0.0f) {
            const float ratio = G2 / G;
            // Signed sums never exceed absolute ones, so G2 is at most G and the ratio only
            // shrinks the edge weight.
            a = a * (ratio * ratio);
            X = a >= 1.0f ? Ev : (1.0f - a) * X + a * Ev;
        }
        const auto fmax = static_cast<float>(hi), fmin = static_cast<float>(lo);
        // Overshoot beyond the 3 x 3 range is pulled toward the bound it passed. k rises linearly
        // to 0.8 at G = 16448 and then falls to 0.6 at G = 32640.
        if (X > fmax || X < fmin) {
            float k = G < kSource ? static_cast<float>(G * 0.8 / 16448.0)
                                  : static_cast<float>(0.8 - (G - 16448.0) * 0.2 / 16192.0);
            if (k > 1.0f) k = 1.0f;
            X = (1.0f - k) * X + k * (X > fmax ? fmax : fmin);
        }
    }
    int32_t v = Clamp16(static_cast<int32_t>(std::floor(X + 0.5f)));
    // Whatever still lies outside [lo, hi] after rounding is cut to 6425/65536 of its distance.
    if (v < lo)
        v = lo - (((lo - v) * 6425) >> 16);
    else if (v > hi)
        v = hi + (((v - hi) * 6425) >> 16);
    return Clamp16(v);
}

void ReduceJpegArtifacts::ProcessRow(int32_t x, int32_t y, int32_t w, ImageAccessor* output) {
    gfx16::UseFormat(output, m_format);
    if (w <= 0) return;
    // The amount is in 1/128 steps: 1.0 gives 128, which skips the blend, and 0.5 gives 64.
    const auto ai = static_cast<int32_t>(std::floor(m_amount * 128.0 + 0.5));
    // Only 16-bit formats are processed; any other input, or a failed fetch, writes a zero row.
    void** rows = m_input && m_format.GetBitsPerChannel() == 16
                      ? m_input->GetRows(IntRect(x - 3, y - 3, w + 6, 7), this)
                      : nullptr;
    if (!rows) {
        gfx16::WriteZeroRow(output, x, y, w, this);
        return;
    }
    auto* out = static_cast<uint16_t*>(output->GetRowBuffer(x, y, w, this));
    if (!out) return;
    const int32_t spp = m_spp;
    const uint16_t* src[7];
    for (int32_t r = 0; r < 7; ++r) src[r] = static_cast<const uint16_t*>(rows[r]);
    int32_t p[7][7];
    for (int32_t i = 0; i < w; ++i, out += spp) {
        for (int32_t c = 0; c < m_channels; ++c) {
            // p(r, k) is src[3 + r][(i + 3 + k) x spp + c].
            const auto at = [&](int32_t r, int32_t k) -> int32_t { return src[3 + r][(i + 3 + k) * spp + c]; };
            const int32_t centre = at(0, 0);
            // The kernel weights sum to 7396 + 4 x 1806 + 4 x 441 = 16384, so the division yields
            // a weighted average.
            const int32_t sum = 7396 * centre + 1806 * (at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)) +
                                441 * (at(-1, -1) + at(-1, 1) + at(1, -1) + at(1, 1));
            int32_t value = Clamp16(sum / 16384);
            if (c < m_colorChannels) {
                for (int32_t r = 0; r < 7; ++r)
                    for (int32_t k = 0; k < 7; ++k) p[r][k] = src[r][(i + k) * spp + c];
                value = RefineSample(p, value);
            }
            // Example: ai = 64 moves the result halfway from the centre sample toward the refined
            // value.
            if (ai != 128) value = Clamp16(centre + (((value - centre) * ai) >> 7));
            out[c] = static_cast<uint16_t>(value);
        }
    }
    output->CommitRow(this);
}
