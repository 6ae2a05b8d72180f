/*
 * Measures, stretches, mirrors and transposes 7 x 7 windows, and predicts a pixel's four
 * sub-pixels by evaluating one stretched window in four mirrored orientations. Each network output
 * becomes an offset around the centre value and is mapped back through the inverse of the stretch.
 */
#include "libs/gfxlib/neuralwindow.h"

#include <algorithm>
#include <utility>

#include "libs/gfxlib/neuralnetwork.h"

NeuralStretch MeasureNeuralWindow(const double* window) {
    double lo = window[0], hi = window[0];
    for (int32_t i = 1; i < kNeuralWindowCount; ++i) {
        lo = std::min(lo, window[i]);
        hi = std::max(hi, window[i]);
    }
    NeuralStretch s;
    s.low = lo;
    s.range = hi - lo;
    if (s.range < kNeuralStretchRange) {
        // Example: lo = 0.5 and range 0.1 give low = 0.5 - 0.55 x 0.2183, about 0.380, so the
        // window then spans roughly [0.380, 0.698].
        double low = lo - (s.range / 2 + lo) * (kNeuralStretchRange - s.range);
        // Keeps the stretched window from starting below 0.
        if (low < 0) low = 0;
        if (low + kNeuralStretchRange > 1) low = 0.6816901138162093;  // 1 - 1/pi
        s.stretchedLow = low;
        s.stretchedRange = kNeuralStretchRange;
    } else {
        s.stretchedLow = lo;
        s.stretchedRange = s.range;
    }
    return s;
}

void StretchNeuralWindow(double* window, const NeuralStretch& s) {
    for (int32_t i = 0; i < kNeuralWindowCount; ++i)
        window[i] = (window[i] - s.low) * s.stretchedRange / s.range + s.stretchedLow;
}

void MirrorWindowHorizontally(double* window) {
    for (int32_t r = 0; r < kNeuralWindowSize; ++r) std::reverse(window + r * 7, window + r * 7 + 7);
}

void MirrorWindowVertically(double* window) {
    // Swaps row r with row 6 - r for r = 0 to 2; the middle row 3 stays in place.
    for (int32_t r = 0; r < 3; ++r) std::swap_ranges(window + r * 7, window + r * 7 + 7, window + (6 - r) * 7);
}

void TransposeWindow(double* window) {
    for (int32_t r = 0; r < kNeuralWindowSize; ++r)
        for (int32_t c = r + 1; c < kNeuralWindowSize; ++c) std::swap(window[r * 7 + c], window[c * 7 + r]);
}

void EvaluateNeuralWindow(NeuralNetworkBase* network, const double* const* rows, int32_t column, double* top,
                          double* bottom, bool combine) {
    double w[kNeuralWindowCount];
    for (int32_t r = 0; r < kNeuralWindowSize; ++r)
        std::copy(rows[r] + column, rows[r] + column + kNeuralWindowSize, w + r * kNeuralWindowSize);
    const NeuralStretch s = MeasureNeuralWindow(w);
    // Flat windows skip the network. This check also keeps range away from zero before
    // StretchNeuralWindow divides by it.
    if (s.range < kNeuralFlatRange) {
        const double centre = rows[3][column + 3];
        top[0] = top[1] = bottom[0] = bottom[1] = centre;
        return;
    }
    StretchNeuralWindow(w, s);
    const double c = w[24];
    const double k = combine ? 1.0 : 2.0;
    // Orientation trace: i = 0 uses the window as it is, for top-left. A horizontal mirror then
    // gives top-right, a vertical mirror gives bottom-right, and a final horizontal mirror gives
    // bottom-left.
    double* const outputs[4] = {&top[0], &top[1], &bottom[1], &bottom[0]};
    for (int32_t i = 0; i < 4; ++i) {
        // An output of 0.5 leaves the centre unchanged: c - 1 + 2 x 0.5 = c. Without combine the
        // one output counts twice; with combine the transpose's output supplies the second share.
        double v = c - 1;
        if (combine) {
            TransposeWindow(w);
            v += network->Forward(w)[0];
            // The second transpose restores the window before the plain evaluation and the next
            // mirror.
            TransposeWindow(w);
        }
        v += k * network->Forward(w)[0];
        // Inverse of the stretch, back to the window's own range.
        const double x = (v - s.stretchedLow) / s.stretchedRange * s.range + s.low;
        *outputs[i] = std::clamp(x, 0.0, 1.0);
        if (i == 0 || i == 2)
            MirrorWindowHorizontally(w);
        else if (i == 1)
            MirrorWindowVertically(w);
    }
}
