#include "common/resamplers/unsharpmask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/imageaccessor.h"
#include "base/memroutines.h"
#include "base/random.h"
#include "common/resamplers/classicrows.h"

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
    m_colorChannels = std::min(format.GetColorChannelCount(), m_channels);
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
    m_kernelSet = GetKernelSet();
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

// The block kernel: the portable build is the reference (folded sums only);
// the vector builds add the multiply-add sums.
namespace {
namespace portable {
#include "common/resamplers/unsharpmask_rows.inc"
}  // namespace portable
}  // namespace

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("sse4.1")
namespace {
namespace sse41 {
#include "common/resamplers/unsharpmask_rows.inc"
}  // namespace sse41
}  // namespace
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace avx2 {
// The target region does not define the instruction set's macro.
#define AMPLORA_BUILD_AVX2 1
#include "common/resamplers/unsharpmask_rows.inc"
#undef AMPLORA_BUILD_AVX2
}  // namespace avx2
}  // namespace
#pragma GCC pop_options
#endif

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
        if (m_wideSums) {
            portable::SharpenBlock<T, int64_t>(m_ring, m_kernel, m_k, m_r, stride, m_full, begin, n, out,
                                               m_channels, reinterpret_cast<int64_t*>(m_scratch), nullptr, 0, 0);
            continue;
        }
        auto* scratch = reinterpret_cast<int32_t*>(m_scratch);
        switch (m_kernelSet) {
#if defined(__x86_64__)
            case ClassicKernelSet::kAvx2:
                avx2::SharpenBlock<T, int32_t>(m_ring, m_kernel, m_k, m_r, stride, m_full, begin, n, out,
                                               m_channels, scratch, m_pairs, m_pairCount, m_correction);
                break;
            case ClassicKernelSet::kSse41:
                sse41::SharpenBlock<T, int32_t>(m_ring, m_kernel, m_k, m_r, stride, m_full, begin, n, out,
                                                m_channels, scratch, m_pairs, m_pairCount, m_correction);
                break;
#endif
            default:
                portable::SharpenBlock<T, int32_t>(m_ring, m_kernel, m_k, m_r, stride, m_full, begin, n, out,
                                                   m_channels, scratch, nullptr, 0, 0);
                break;
        }
    }
}

void UnsharpMaskPostProcess::WriteLine(int32_t row, int32_t width, const void* data) {
    if (m_grainAmplitude != 0 && width > 0) {
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(m_bytesPerPixel);
        if (m_grainRow.Resize(bytes)) {
            const uint32_t seed = static_cast<uint32_t>(int64_t{m_destY} + row) * 139u + static_cast<uint32_t>(m_destX);
            AddGrain(static_cast<size_t>(width), m_bitsPerChannel, m_colorChannels, m_bytesPerPixel, data,
                     m_grainRow.Data(), m_grainAmplitude, static_cast<int32_t>(seed));
            data = m_grainRow.Data();
        }
    }
    m_destination->WriteRow(m_destX, m_destY + row, width, data, this);
}
