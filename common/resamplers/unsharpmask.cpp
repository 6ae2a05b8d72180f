#include "common/resamplers/unsharpmask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/imageaccessor.h"
#include "base/memroutines.h"
#include "base/random.h"

namespace {

constexpr int32_t kGrainTableSize = 32768;
constexpr uint32_t kGrainMask = kGrainTableSize - 1;
int32_t g_grainTable[kGrainTableSize];
std::once_flag g_grainOnce;

// Band limits: 0.8 of the local minimum, 0.8 of the local maximum plus 0.2
// of full scale.
constexpr int32_t kBandFactor = static_cast<int32_t>(4096 * 0.8);

// Samples of a line sharpened per block: the block's sums, minima, maxima and
// folded rows stay in the first-level cache while the kernel walks them.
constexpr size_t kBlockSamples = 512;

template <typename T>
void AddGrainTyped(size_t count, int32_t channels, int32_t bytesPerPixel, const uint8_t* source,
                   uint8_t* target, int32_t amplitude, uint32_t seed) {
    constexpr int32_t kMax = std::numeric_limits<T>::max();
    for (size_t i = 0; i < count; ++i) {
        ++seed;
        const int32_t noise = (amplitude * g_grainTable[seed & kGrainMask]) >> 16;
        const T* s = reinterpret_cast<const T*>(source);
        T* t = reinterpret_cast<T*>(target);
        for (int32_t c = 0; c < channels; ++c) t[c] = static_cast<T>(std::clamp(s[c] + noise, 0, kMax));
        source += bytesPerPixel;
        target += bytesPerPixel;
    }
}

}  // namespace

void BuildGrainTable() {
    std::call_once(g_grainOnce, [] {
        Random random(0x7ACE5C1D);
        for (int32_t& entry : g_grainTable) entry = random.NextInRange(-4000, 4001);
    });
}

void AddGrain(size_t count, int32_t bits, int32_t channels, int32_t bytesPerPixel, const void* source,
              void* target, int32_t amplitude, int32_t seed) {
    BuildGrainTable();
    const int32_t sampleBytes = bits == 8 ? 1 : 2;
    auto* s = static_cast<const uint8_t*>(source);
    auto* t = static_cast<uint8_t*>(target);
    // Bytes of a pixel beyond its channels are kept as they are.
    if (s != t && bytesPerPixel != channels * sampleBytes)
        MemCopy(t, s, count * static_cast<size_t>(std::max(bytesPerPixel, 0)));
    if (channels <= 0 || channels * sampleBytes > bytesPerPixel) return;
    if (sampleBytes == 1)
        AddGrainTyped<uint8_t>(count, channels, bytesPerPixel, s, t, amplitude, static_cast<uint32_t>(seed));
    else
        AddGrainTyped<uint16_t>(count, channels, bytesPerPixel, s, t, amplitude, static_cast<uint32_t>(seed));
}

UnsharpMaskPostProcess::UnsharpMaskPostProcess(ImageAccessor* destination) : m_destination(destination) {
    BuildGrainTable();
}

UnsharpMaskPostProcess::~UnsharpMaskPostProcess() { FreeBuffers(); }

void UnsharpMaskPostProcess::FreeBuffers() {
    MemFree(m_ring);
    m_ring = nullptr;
    MemFree(m_kernel);
    m_kernel = nullptr;
    MemFree(m_scratch);
    m_scratch = nullptr;
    MemFree(m_pairs);
    m_pairs = nullptr;
    m_pairCount = 0;
    m_active = false;
}

bool UnsharpMaskPostProcess::Start(const IntRect& destination, const PixelFormat& format) {
    FreeBuffers();
    m_bytesPerPixel = format.GetBytesPerPixel();
    m_channels = format.GetChannelCount();
    m_bitsPerChannel = format.GetBitsPerChannel();
    m_wordSamples = m_bitsPerChannel != 8;
    const int32_t sampleBits = m_wordSamples ? std::clamp(m_bitsPerChannel, 1, 16) : 8;
    m_full = (1 << sampleBits) - 1;
    const bool usable = m_channels > 0 && m_channels * (m_wordSamples ? 2 : 1) <= m_bytesPerPixel;

    const double grain = m_grain > 0 ? std::min(m_grain, 1.0) : 0.0;  // NaN gives 0
    m_grainAmplitude = usable ? static_cast<int32_t>((1 << sampleBits) * grain) : 0;

    m_destX = destination.x;
    m_destY = destination.y;
    m_destWidth = std::max(destination.width, 0);
    m_destHeight = destination.height;
    m_lastRow = kNoRow;

    if (!usable || !(m_radius >= 0.01) || !(m_intensity >= 0.01)) return true;
    const double r = std::trunc(m_radius + 0.99);
    if (!(r < m_destHeight)) return true;
    m_r = static_cast<int32_t>(r);
    m_k = 2 * m_r + 1;

    const size_t k = static_cast<size_t>(m_k);
    const size_t pixels = static_cast<size_t>(m_destWidth) + 2 * static_cast<size_t>(m_r);
    m_lineBytes = pixels * static_cast<size_t>(m_bytesPerPixel);
    constexpr size_t kLimit = static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());
    if (m_lineBytes > kLimit / 2 / (k + 1) || k > kLimit / sizeof(int32_t) / k) return false;
    m_kernel = static_cast<int32_t*>(MemAlloc(k * k * sizeof(int32_t)));
    m_ring = static_cast<uint8_t**>(MemAlloc((k + 1) * (m_lineBytes + sizeof(uint8_t*))));
    // One block's folded row and column minima and maxima.
    const size_t stride = static_cast<size_t>(m_bytesPerPixel) / (m_wordSamples ? 2 : 1);
    m_scratch = MemAlloc(3 * (kBlockSamples + (k - 1) * stride) * sizeof(int64_t));
    if (!m_kernel || !m_ring || !m_scratch) {
        FreeBuffers();
        return false;
    }
    // A resumed pass must never see stale memory in its window.
    uint8_t* line = reinterpret_cast<uint8_t*>(m_ring + k + 1);
    std::memset(line, 0, (k + 1) * m_lineBytes);
    for (size_t i = 0; i <= k; ++i, line += m_lineBytes) m_ring[i] = line;

    // Weights of (1 + t) x pixel - t x blur, rounded to 1/4096; the centre
    // takes whatever makes the kernel sum to exactly 4096, so a flat area
    // stays exactly flat.
    const double m = 3.0 / (m_radius * m_radius);
    std::vector<double> e(k);
    for (int32_t j = 0; j < m_k; ++j) e[static_cast<size_t>(j)] = std::exp(-(j - m_r) * m * (j - m_r));
    double sum = 0;
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) sum += e[j] * e[i];
    const double t = m_intensity;
    const size_t centre = static_cast<size_t>(m_r) * k + static_cast<size_t>(m_r);
    int64_t others = 0;
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) {
            const size_t index = i * k + j;
            if (index == centre) continue;
            m_kernel[index] = static_cast<int32_t>(std::floor(-(t / sum) * (e[j] * e[i]) * 4096.0 + 0.5));
            others += m_kernel[index];
        }
    m_kernel[centre] = static_cast<int32_t>(4096 - others);
    // Samples are never negative, so every partial sum lies between the
    // negative weights' total and the positive weights' total times full
    // scale; 32 bits hold it unless those reach 2^31.
    int64_t positive = 0, negative = 0;
    for (size_t i = 0; i < k * k; ++i) (m_kernel[i] > 0 ? positive : negative) += m_kernel[i];
    m_wideSums = positive * m_full > INT32_MAX || negative * m_full < INT32_MIN;
    // Taps two by two for the multiply-add sums (the last one alone with a
    // weight of 0), when every weight fits 16 bits; the samples' offset of
    // 32768 comes back as 32768 times the weights' sum.
    m_pairCount = 0;
    bool narrowWeights = !m_wideSums;
    for (size_t i = 0; i < k * k; ++i) narrowWeights = narrowWeights && std::abs(m_kernel[i]) <= 32767;
    if (narrowWeights) {
        const size_t taps = k * k;
        m_pairs = static_cast<UnsharpTapPair*>(MemAlloc((taps + 1) / 2 * sizeof(UnsharpTapPair)));
        if (!m_pairs) {
            FreeBuffers();
            return false;
        }
        const size_t stride = static_cast<size_t>(m_bytesPerPixel) / (m_wordSamples ? 2 : 1);
        for (size_t t = 0; t < taps; t += 2) {
            const size_t u = t + 1 < taps ? t + 1 : t;
            const int32_t wa = m_kernel[t], wb = t + 1 < taps ? m_kernel[u] : 0;
            UnsharpTapPair& pair = m_pairs[m_pairCount++];
            pair.lineA = static_cast<int32_t>(t / k);
            pair.lineB = static_cast<int32_t>(u / k);
            pair.offsetA = (t % k) * stride;
            pair.offsetB = (u % k) * stride;
            const uint32_t low = static_cast<uint32_t>(wa) & 0xFFFFu;
            pair.weights = static_cast<int32_t>((static_cast<uint32_t>(wb) << 16) | low);
        }
        m_correction = static_cast<uint32_t>(positive + negative) * 32768u;
    }
    // The folded sums need the kernel's symmetry, which exp and the rounding
    // keep exactly; a kernel that lost it would be a fault, not a result.
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j)
            if (m_kernel[i * k + j] != m_kernel[(k - 1 - i) * k + j] ||
                m_kernel[i * k + j] != m_kernel[i * k + (k - 1 - j)]) {
                FreeBuffers();
                return false;
            }
    m_active = true;
    return true;
}

void UnsharpMaskPostProcess::Finish() {
    if (m_active) FreeBuffers();
}

void UnsharpMaskPostProcess::FillWindowLine(uint8_t* line, const uint8_t* row, int32_t width) const {
    const size_t bpp = static_cast<size_t>(m_bytesPerPixel);
    const size_t r = static_cast<size_t>(m_r);
    const size_t w = static_cast<size_t>(width);
    for (size_t i = 0; i < r; ++i) std::memcpy(line + i * bpp, row, bpp);
    std::memcpy(line + r * bpp, row, w * bpp);
    const uint8_t* last = row + (w - 1) * bpp;
    for (size_t i = r + w; i < w + 2 * r; ++i) std::memcpy(line + i * bpp, last, bpp);
}

void UnsharpMaskPostProcess::ProcessLine(int32_t y, int32_t width, const void* row) {
    const int32_t n = y - m_destY;
    if (!m_active) {
        WriteLine(n, width, row);
        return;
    }
    width = std::min(width, m_destWidth);
    if (width <= 0) return;
    const auto* data = static_cast<const uint8_t*>(row);
    uint8_t** window = m_ring;
    const int32_t newest = m_k - 1;
    if (m_lastRow == kNoRow) {
        // The rows above the first one given repeat it: the top edge of the
        // rectangle, or of a resumed pass.
        m_firstRow = n;
        FillWindowLine(window[newest], data, width);
        for (int32_t i = 0; i < newest; ++i) std::memcpy(window[i], window[newest], m_lineBytes);
    } else {
        uint8_t* reused = window[0];
        std::memmove(window, window + 1, static_cast<size_t>(newest) * sizeof(uint8_t*));
        window[newest] = reused;
        FillWindowLine(reused, data, width);
    }
    m_lastRow = n;

    // Row n - r is finished when row n arrives; the last row finishes the
    // remaining r + 1 rows, repeating itself below the bottom edge.
    const int32_t steps = n == m_destHeight - 1 ? m_r + 1 : 1;
    for (int32_t i = 0; i < steps; ++i) {
        if (i > 0) {
            uint8_t* reused = window[0];
            std::memmove(window, window + 1, static_cast<size_t>(newest) * sizeof(uint8_t*));
            window[newest] = reused;
            std::memcpy(reused, window[newest - 1], m_lineBytes);
        }
        const int32_t out = n - m_r + i;
        if (out < m_firstRow) continue;
        SharpenLine(width);
        WriteLine(out, width, m_ring[m_k]);
    }
}

namespace {

#if defined(__SSE2__)
// The sums of the block with 16-bit multiply-adds, 16 samples at a time:
// the taps go in pairs, each sample becomes a signed 16-bit value s - 32768,
// and the sum of the weights times 32768 is added back, all modulo 2^32,
// which gives the plain sum exactly wherever it fits 32 bits.
template <typename T>
inline void PairedSums(const uint8_t* const* window, const UnsharpTapPair* pairs, int32_t pairCount,
                       uint32_t correction, size_t begin, size_t n, int32_t* sum) {
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(-32768));
    const auto load = [&](int32_t line, size_t at) {
        const T* p = reinterpret_cast<const T*>(window[line]) + at;
        if constexpr (sizeof(T) == 1)
            return _mm_xor_si128(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()),
                flip);
        else
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), flip);
    };
    const __m128i start = _mm_set1_epi32(static_cast<int32_t>(correction));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i acc0 = start, acc1 = start, acc2 = start, acc3 = start;
        const size_t at = begin + i;
        for (int32_t p = 0; p < pairCount; ++p) {
            const UnsharpTapPair& pair = pairs[p];
            const __m128i a0 = load(pair.lineA, at + pair.offsetA);
            const __m128i b0 = load(pair.lineB, at + pair.offsetB);
            const __m128i a1 = load(pair.lineA, at + pair.offsetA + 8);
            const __m128i b1 = load(pair.lineB, at + pair.offsetB + 8);
            const __m128i w = _mm_set1_epi32(pair.weights);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i), acc0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 4), acc1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 8), acc2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 12), acc3);
    }
    for (; i + 8 <= n; i += 8) {
        __m128i acc0 = start, acc1 = start;
        const size_t at = begin + i;
        for (int32_t p = 0; p < pairCount; ++p) {
            const UnsharpTapPair& pair = pairs[p];
            const __m128i a = load(pair.lineA, at + pair.offsetA);
            const __m128i b = load(pair.lineB, at + pair.offsetB);
            const __m128i w = _mm_set1_epi32(pair.weights);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i), acc0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 4), acc1);
    }
    for (; i < n; ++i) {
        uint32_t acc = correction;
        for (int32_t p = 0; p < pairCount; ++p) {
            const UnsharpTapPair& pair = pairs[p];
            const int32_t a = reinterpret_cast<const T*>(window[pair.lineA])[begin + i + pair.offsetA] - 32768;
            const int32_t b = reinterpret_cast<const T*>(window[pair.lineB])[begin + i + pair.offsetB] - 32768;
            const int32_t wa = static_cast<int16_t>(pair.weights & 0xFFFF), wb = pair.weights >> 16;
            acc += static_cast<uint32_t>(wa * a) + static_cast<uint32_t>(wb * b);
        }
        sum[i] = static_cast<int32_t>(acc);
    }
}
#endif

// The sums of the block in Acc arithmetic. The kernel is symmetric in both
// directions, so rows ky and k - 1 - ky are added first and then columns kx
// and k - 1 - kx: the sums are those of the plain k x k loop, exactly.
// scratch holds n + (k - 1) x stride values.
template <typename T, typename Acc>
inline void FoldedSums(const uint8_t* const* window, const int32_t* kernel, int32_t k, int32_t r,
                       size_t stride, size_t begin, size_t n, Acc* scratch, Acc* sum) {
    const size_t span = n + static_cast<size_t>(k - 1) * stride;
    const auto line = [&](int32_t ky) { return reinterpret_cast<const T*>(window[ky]) + begin; };
    // The centre first: it starts the sums.
    {
        const Acc weight = kernel[static_cast<size_t>(r) * static_cast<size_t>(k) + static_cast<size_t>(r)];
        const T* __restrict centre = line(r) + static_cast<size_t>(r) * stride;
        for (size_t i = 0; i < n; ++i) sum[i] = weight * static_cast<Acc>(centre[i]);
    }
    for (int32_t ky = 0; ky <= r; ++ky) {
        Acc* __restrict folded = scratch;
        const T* __restrict a = line(ky);
        if (ky < r) {
            const T* __restrict b = line(k - 1 - ky);
            for (size_t j = 0; j < span; ++j) folded[j] = static_cast<Acc>(a[j]) + static_cast<Acc>(b[j]);
        } else {
            for (size_t j = 0; j < span; ++j) folded[j] = a[j];
        }
        const int32_t* w = kernel + static_cast<size_t>(ky) * static_cast<size_t>(k);
        for (int32_t kx = 0; kx < r; ++kx) {
            const Acc weight = w[kx];
            const Acc* __restrict left = folded + static_cast<size_t>(kx) * stride;
            const Acc* __restrict right = folded + static_cast<size_t>(k - 1 - kx) * stride;
            for (size_t i = 0; i < n; ++i) sum[i] += weight * (left[i] + right[i]);
        }
        if (ky == r) break;
        const Acc weight = w[r];
        const Acc* __restrict middle = folded + static_cast<size_t>(r) * stride;
        for (size_t i = 0; i < n; ++i) sum[i] += weight * middle[i];
    }
}

// Sharpens samples [begin, begin + n) of the output line; sample i belongs to
// pixel i / stride of the line and is read from the window lines at the same
// index plus the kernel column's offset. Acc is int32_t where no partial sum
// can leave 32 bits, else int64_t; with tap pairs (32-bit sums, weights that
// fit 16 bits) the sums come from 16-bit multiply-adds. The band limits come
// from minima and maxima taken down the columns, then along the rows.
// scratch holds 3 x (n + (k - 1) x stride) values of Acc.
template <typename T, typename Acc>
inline void SharpenBlock(const uint8_t* const* window, const int32_t* kernel, int32_t k, int32_t r,
                         size_t stride, int32_t full, size_t begin, size_t n, T* out, int32_t channels,
                         Acc* scratch, const UnsharpTapPair* pairs, int32_t pairCount, uint32_t correction) {
    const size_t span = n + static_cast<size_t>(k - 1) * stride;
    const auto line = [&](int32_t ky) { return reinterpret_cast<const T*>(window[ky]) + begin; };

    Acc sum[kBlockSamples];
    bool paired = false;
#if defined(__SSE2__)
    if constexpr (sizeof(Acc) == 4)
        if (pairs) {
            PairedSums<T>(window, pairs, pairCount, correction, begin, n, sum);
            paired = true;
        }
#else
    (void)pairs;
    (void)pairCount;
    (void)correction;
#endif
    if (!paired) FoldedSums<T, Acc>(window, kernel, k, r, stride, begin, n, scratch, sum);

    // Minima and maxima of the 5 x 5 neighbourhood (or the whole kernel when
    // it is smaller): down the columns first, then along the rows.
    const int32_t near0 = std::max(r - 2, 0), near1 = std::min(r + 2, k - 1);
    const size_t offset0 = static_cast<size_t>(near0) * stride;
    const size_t nearSpan = n + static_cast<size_t>(near1 - near0) * stride;
    T* __restrict columnLo = reinterpret_cast<T*>(scratch + span);
    T* __restrict columnHi = columnLo + span;
    {
        const T* __restrict s = line(near0) + offset0;
        for (size_t j = 0; j < nearSpan; ++j) columnLo[j] = columnHi[j] = s[j];
    }
    for (int32_t ky = near0 + 1; ky <= near1; ++ky) {
        const T* __restrict s = line(ky) + offset0;
        for (size_t j = 0; j < nearSpan; ++j) {
            const T v = s[j];
            columnLo[j] = columnLo[j] < v ? columnLo[j] : v;
            columnHi[j] = columnHi[j] > v ? columnHi[j] : v;
        }
    }
    T lo[kBlockSamples], hi[kBlockSamples];
    for (size_t i = 0; i < n; ++i) {
        lo[i] = columnLo[i];
        hi[i] = columnHi[i];
    }
    for (int32_t kx = 1; kx <= near1 - near0; ++kx) {
        const T* __restrict l = columnLo + static_cast<size_t>(kx) * stride;
        const T* __restrict h = columnHi + static_cast<size_t>(kx) * stride;
        for (size_t i = 0; i < n; ++i) {
            lo[i] = lo[i] < l[i] ? lo[i] : l[i];
            hi[i] = hi[i] > h[i] ? hi[i] : h[i];
        }
    }

    const int32_t top = (4096 - kBandFactor) * full;
    for (size_t i = 0; i < n; ++i) {
        constexpr int32_t kShift = UnsharpMaskPostProcess::kShift;
        const Acc v = sum[i] >> kShift;
        const int32_t low = (static_cast<int32_t>(lo[i]) * kBandFactor) >> kShift;
        const int32_t high = (static_cast<int32_t>(hi[i]) * kBandFactor + top) >> kShift;
        sum[i] = v < low ? low : (v < high ? v : high);
    }
    T* __restrict o = out + begin;
    if (static_cast<size_t>(channels) == stride) {
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<T>(sum[i]);
    } else {
        // Bytes of a pixel beyond its channels are left as they are.
        for (size_t i = 0; i < n; ++i)
            if ((begin + i) % stride < static_cast<size_t>(channels)) o[i] = static_cast<T>(sum[i]);
    }
}

}  // namespace

void UnsharpMaskPostProcess::SharpenLine(int32_t width) {
    uint8_t* out = m_ring[m_k];
    if (!m_wordSamples)
        Sharpen<uint8_t>(out, width);
    else
        Sharpen<uint16_t>(reinterpret_cast<uint16_t*>(out), width);
}

// Whole rows are walked per kernel weight, so the inner loops run over
// consecutive samples whatever the channel count.
template <typename T>
void UnsharpMaskPostProcess::Sharpen(T* out, int32_t width) const {
    const size_t stride = static_cast<size_t>(m_bytesPerPixel) / sizeof(T);
    const size_t samples = static_cast<size_t>(width) * stride;
    for (size_t begin = 0; begin < samples; begin += kBlockSamples) {
        const size_t n = std::min(samples - begin, kBlockSamples);
        if (m_wideSums)
            SharpenBlock<T, int64_t>(m_ring, m_kernel, m_k, m_r, stride, m_full, begin, n, out, m_channels,
                                     reinterpret_cast<int64_t*>(m_scratch), nullptr, 0, 0);
        else
            SharpenBlock<T, int32_t>(m_ring, m_kernel, m_k, m_r, stride, m_full, begin, n, out, m_channels,
                                     reinterpret_cast<int32_t*>(m_scratch), m_pairs, m_pairCount,
                                     m_correction);
    }
}

void UnsharpMaskPostProcess::WriteLine(int32_t row, int32_t width, const void* data) {
    if (m_grainAmplitude != 0 && width > 0) {
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(m_bytesPerPixel);
        if (m_grainRow.Resize(bytes)) {
            const uint32_t seed = static_cast<uint32_t>(int64_t{m_destY} + row) * 139u + static_cast<uint32_t>(m_destX);
            AddGrain(static_cast<size_t>(width), m_bitsPerChannel, m_channels, m_bytesPerPixel, data,
                     m_grainRow.Data(), m_grainAmplitude, static_cast<int32_t>(seed));
            data = m_grainRow.Data();
        }
    }
    m_destination->WriteRow(m_destX, m_destY + row, width, data, this);
}
