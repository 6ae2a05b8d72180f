#include "common/resamplers/unsharpmask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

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
    if (!m_kernel || !m_ring) {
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

void UnsharpMaskPostProcess::SharpenLine(int32_t width) {
    uint8_t* out = m_ring[m_k];
    if (!m_wordSamples) {
        Sharpen<uint8_t, 0>(out, width);
        return;
    }
    auto* words = reinterpret_cast<uint16_t*>(out);
    switch (m_channels) {
        case 1: Sharpen<uint16_t, 1>(words, width); break;
        case 3: Sharpen<uint16_t, 3>(words, width); break;
        case 4: Sharpen<uint16_t, 4>(words, width); break;
        default: Sharpen<uint16_t, 0>(words, width); break;
    }
}

// kChannels 0: the channel count is only known at run time.
template <typename T, int kChannels>
void UnsharpMaskPostProcess::Sharpen(T* out, int32_t width) const {
    constexpr int kMaxChannels = 32;
    const int32_t channels = kChannels ? kChannels : std::min(m_channels, kMaxChannels);
    const size_t stride = static_cast<size_t>(m_bytesPerPixel) / sizeof(T);
    const int32_t k = m_k;
    const int32_t near0 = std::max(m_r - 2, 0), near1 = std::min(m_r + 2, k - 1);
    const int32_t full = m_full;
    int64_t sum[kChannels ? kChannels : kMaxChannels];
    int32_t lo[kChannels ? kChannels : kMaxChannels];
    int32_t hi[kChannels ? kChannels : kMaxChannels];
    for (int32_t x = 0; x < width; ++x) {
        const size_t offset = static_cast<size_t>(x) * stride;
        for (int32_t c = 0; c < channels; ++c) sum[c] = 0;
        const int32_t* weight = m_kernel;
        for (int32_t ky = 0; ky < k; ++ky) {
            const T* s = reinterpret_cast<const T*>(m_ring[ky]) + offset;
            for (int32_t kx = 0; kx < k; ++kx, ++weight, s += stride)
                for (int32_t c = 0; c < channels; ++c) sum[c] += static_cast<int64_t>(s[c]) * *weight;
        }
        for (int32_t c = 0; c < channels; ++c) {
            lo[c] = full;
            hi[c] = 0;
        }
        for (int32_t ky = near0; ky <= near1; ++ky) {
            const T* s = reinterpret_cast<const T*>(m_ring[ky]) + offset + static_cast<size_t>(near0) * stride;
            for (int32_t kx = near0; kx <= near1; ++kx, s += stride)
                for (int32_t c = 0; c < channels; ++c) {
                    lo[c] = std::min<int32_t>(lo[c], s[c]);
                    hi[c] = std::max<int32_t>(hi[c], s[c]);
                }
        }
        T* o = out + offset;
        for (int32_t c = 0; c < channels; ++c) {
            const int64_t v = sum[c] >> kShift;
            const int32_t low = (lo[c] * kBandFactor) >> kShift;
            const int32_t high = (hi[c] * kBandFactor + (4096 - kBandFactor) * full) >> kShift;
            o[c] = static_cast<T>(v < low ? low : std::min<int64_t>(v, high));
        }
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
