// The 2 x 2 prediction of the neural enlargement for one source pixel from
// its 7 x 7 neighbourhood of luminance values in [0, 1], and the window
// operations it is built from. Training draws its samples through the same
// functions, so the network learns exactly what the filter asks of it.
#pragma once

#include <cstdint>

class NeuralNetworkBase;

constexpr int32_t kNeuralWindowSize = 7;
constexpr int32_t kNeuralWindowCount = kNeuralWindowSize * kNeuralWindowSize;
// Windows whose range is below this are flat: every sub-pixel is the centre.
constexpr double kNeuralFlatRange = 0.00002;
// Narrower windows are stretched to this range before the network sees them.
constexpr double kNeuralStretchRange = 0.3183098861837907;  // 1/pi

// How a window's values are mapped before evaluation: v' = (v - low) *
// stretchedRange / range + stretchedLow.
struct NeuralStretch {
    double low = 0;
    double range = 0;
    double stretchedLow = 0;
    double stretchedRange = 0;
};

// Minimum and range of the 49 values, and the mapping that stretches a range
// below 1/pi to 1/pi (kept inside [0, 1]); wider windows map onto themselves.
NeuralStretch MeasureNeuralWindow(const double* window);
void StretchNeuralWindow(double* window, const NeuralStretch& stretch);

// Window operations on 7 x 7 values stored row by row.
void MirrorWindowHorizontally(double* window);  // reverses every row
void MirrorWindowVertically(double* window);    // reverses the order of the rows
void TransposeWindow(double* window);

// The four sub-pixels of the pixel at column + 3 of rows[3], from the window
// of rows[0..6], columns column .. column + 6: top receives top-left and
// top-right, bottom bottom-left and bottom-right, each in [0, 1]. With
// combine, each prediction averages the window and its transpose. The
// enlargement filter's NeuralEnlarge::EvaluateWindow.
void EvaluateNeuralWindow(NeuralNetworkBase* network, const double* const* rows, int32_t column, double* top,
                          double* bottom, bool combine);
