#include "pro/hostfloatcurve.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kExponent = 0.6060606060606061;
constexpr double kScale = 65535.4;
constexpr uint32_t kOneBits = 0x3F800000;  // 1.0f

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

uint16_t HostFloatToValue16Pow(float sample) {
    const double v = sample > 0.0f ? (sample < 1.0f ? static_cast<double>(sample) : 1.0) : 0.0;
    return static_cast<uint16_t>(std::pow(v, kExponent) * kScale);
}

const HostFloatCurve& HostFloatCurve::Get() {
    static const HostFloatCurve* curve = new HostFloatCurve;
    return *curve;
}

HostFloatCurve::HostFloatCurve() {
    // The defining form never decreases over 0..1, so each bound is bisected
    // upwards from the previous one.
    m_threshold[0] = 0;
    uint32_t low = 0;
    for (uint32_t v = 1; v <= 65535; ++v) {
        uint32_t high = kOneBits;
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            if (HostFloatToValue16Pow(FloatOf(mid)) >= v)
                high = mid;
            else
                low = mid + 1;
        }
        m_threshold[v] = low;
    }
    m_threshold[65536] = 0xFFFFFFFF;
}

uint16_t HostFloatCurve::operator()(float sample) const {
    // NaN, zero and below give 0; 1 and above give 65535.
    if (!(sample > 0.0f)) return 0;
    if (sample >= 1.0f) return 65535;
    uint32_t bits;
    std::memcpy(&bits, &sample, 4);
    float estimate = std::pow(sample, static_cast<float>(kExponent)) * static_cast<float>(kScale);
    if (!(estimate < 65535.0f)) estimate = 65535.0f;
    if (estimate < 0.0f) estimate = 0.0f;
    auto v = static_cast<uint32_t>(estimate);
    // Rarely more than one step, whatever the single-precision library does.
    while (m_threshold[v + 1] <= bits) ++v;
    while (m_threshold[v] > bits) --v;
    return static_cast<uint16_t>(v);
}
