// The interpolation kernel shared by the stages of the Tessel core: the
// weighted sums, per channel, of taps x taps packed 8-bit pixels with the
// 2-D Q14 weights (wy[i] x wx[j]) >> 14.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel {

// A Q14 sum rounded to a byte.
inline int32_t FinishSum(int32_t sum) {
    const int32_t v = sum + 8192;
    return (v < 0 ? 0 : (v > 0x3FC000 ? 0x3FC000 : v)) >> 14;
}

// Four channel sums; those of absent channels mean nothing.
struct ChannelSums {
    alignas(16) int32_t v[4];
    int32_t operator[](int c) const { return v[c]; }
};

// One 2-D weight set, applied to any number of images.
template <int kTaps>
class TapWeights {
    static_assert(kTaps % 2 == 0);

public:
    TapWeights() = default;
    TapWeights(const int32_t* wx, const int32_t* wy) {
        for (int i = 0; i < kTaps; ++i)
            for (int j = 0; j < kTaps; j += 2) {
                const int32_t w0 = (wy[i] * wx[j]) >> 14, w1 = (wy[i] * wx[j + 1]) >> 14;
#if defined(__SSE2__)
                // Every 2-D weight fits 16 bits (|w| <= 16384 plus rounding).
                m_pairs[i * (kTaps / 2) + j / 2] = _mm_set1_epi32(
                    static_cast<int>((static_cast<uint32_t>(w1) << 16) | (static_cast<uint32_t>(w0) & 0xFFFFu)));
#else
                m_weights[i * kTaps + j] = w0;
                m_weights[i * kTaps + j + 1] = w1;
#endif
            }
    }

    // rows[i] points at tap row i; x0 is the first tap column.
    ChannelSums Apply(const uint32_t* const* rows, int32_t x0) const {
        ChannelSums sums;
#if defined(__SSE2__)
        // Two neighbouring taps at once: their channels as 16-bit lanes
        // (a0 b0 a1 b1 ...) times the (w0 w1) pair, added per channel. The
        // sums are exact, so they equal the tap-by-tap sums.
        __m128i sum = _mm_setzero_si128();
        for (int i = 0; i < kTaps; ++i)
            for (int k = 0; k < kTaps / 2; ++k) {
                const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[i] + x0 + 2 * k));
                const __m128i lanes =
                    _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 4)), _mm_setzero_si128());
                sum = _mm_add_epi32(sum, _mm_madd_epi16(lanes, m_pairs[i * (kTaps / 2) + k]));
            }
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.v), sum);
#else
        for (int c = 0; c < 4; ++c) sums.v[c] = 0;
        for (int i = 0; i < kTaps; ++i)
            for (int j = 0; j < kTaps; ++j) {
                const uint32_t p = rows[i][x0 + j];
                for (int c = 0; c < 4; ++c)
                    sums.v[c] += m_weights[i * kTaps + j] * static_cast<int32_t>((p >> (8 * c)) & 255u);
            }
#endif
        return sums;
    }

private:
#if defined(__SSE2__)
    __m128i m_pairs[kTaps * kTaps / 2];
#else
    int32_t m_weights[kTaps * kTaps];
#endif
};

}  // namespace tessel
