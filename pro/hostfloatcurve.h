// The host's 32-bit samples as 16-bit values: the sample clamped to 0..1,
// raised to 0.6060606060606061 in double precision, times 65535.4, truncated.
#pragma once

#include <cstdint>

// The defining form: one double-precision pow per sample.
uint16_t HostFloatToValue16Pow(float sample);

// The same values at about twice the speed: a single-precision estimate
// corrected against the exact lower bound of every output value, so the
// estimate's error never shows in a result. The bounds are found once, on
// first use (about 2 million pow calls).
class HostFloatCurve {
public:
    static const HostFloatCurve& Get();

    uint16_t operator()(float sample) const;

private:
    HostFloatCurve();

    // m_threshold[v]: bit pattern of the smallest sample in 0..1 that gives at
    // least v (positive floats order like their bit patterns); [65536] is
    // above every sample.
    uint32_t m_threshold[65537];
};
