// Inside the XL scaler: the state a row and a part share with the fast road,
// the fast road's entry points per instruction set, and the parts of the
// edge-directed value both roads use.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "libs/gfxlib/interpolation/xlscaler.h"

namespace xl {

constexpr int32_t kWindowRows = 7;

// Everything a row's pixels share.
struct RowState {
    const uint16_t* rows[kWindowRows];  // source rows ny - 3 .. ny + 3
    int32_t iy = 0, ny = 0;
    int32_t sharpRow[4];   // weights of rows iy - 1 .. iy + 2
    int32_t smoothRow[4];
    float fy = 0, Dy = 0, dy = 0;
    int32_t farRow = 0, ySide = 0;
    int32_t quadRow[3];     // rows ny - 1, ny, ny + 1
    int32_t lanczosRow[6];  // rows ny - 2 .. ny + 2, then farRow
    RowThresholds thresholds{};
    int32_t detailWeight = 0;  // wd, 0 .. 640
};

// What the fast road keeps per output column of the part.
struct Column {
    int32_t ix = 0;           // the cubic taps are columns ix - 1 .. ix + 2
    int32_t nx = 0;           // the nearest source column
    int32_t far = 0;          // the sixth Lanczos column
    int32_t side = 0;         // the shifted windows' column offset: -1 or 1
    float Dx = 0, dx = 0;     // signed and absolute offset from nx
    int32_t lanczos[5] = {};  // Lanczos weights of columns nx - 2 .. nx + 2
};

// What the fast road reads of the part (set up by Prepare).
struct Part {
    const int32_t* tables = nullptr;  // the column tables, width entries each
    const Column* columns = nullptr;
    int32_t width = 0;
    int32_t spp = 0, channels = 0, colorChannels = 0, colBase = 0;
    bool refine = false;
    bool skin = false;  // skin filter on an RGB image
    bool bgr = false;
    float sharpness = 0, edgeBoost = 0;
    PixelThresholds plain{};  // those of a pixel that is not skin
    int32_t sharpColumnWeights = 0;  // the largest sum of a column's absolute sharp weights
    int32_t* rowSums = nullptr;
    int32_t rowSumStride = 0;  // samples per row-sum array
};

// Output pixels per stretch of the fast road, whose row sums then stay in
// the first-level cache at enlargements.
constexpr int32_t kStretch = 128;
// Row-sum arrays per stretch, and the slack after them for 4-wide loads.
constexpr int32_t kRowSumArrays = 15;
constexpr int32_t kRowSumSlack = 4;

// Renders output pixels first .. first + w - 1 of the part's row into out.
using RowRenderer = void (*)(const Part& part, const RowState& row, uint16_t* out, int32_t first, int32_t w);
// Null for the reference road.
RowRenderer GetRowRenderer(RowKernels set);

// The fast road of one part.
struct FastRoad {
    RowRenderer render = nullptr;
    Part part;
    std::vector<Column> columns;
    std::vector<int32_t> rowSums;
};

// v rounded half away from zero (|v| well inside the int range): exact,
// since a float plus 0.5 is exact in double.
inline int32_t RoundHalfAway(float v) {
    const int32_t m = static_cast<int32_t>(static_cast<double>(std::fabs(v)) + 0.5);
    return v < 0.0f ? -m : m;
}

// Quadratic B-spline interpolation of the 5 x 5 grid n[k][r] at (xc, yr),
// the reference form.
float SampleGrid(const float n[5][5], float xc, float yr);

// The direction, the 3 x 3 grid along and across the edge (sample(xc, yr)
// interpolates the neighbourhood; sampleAll(xc, yr, g) may take all nine at
// once) and the edge value.
template <typename Sampler>
float EdgeValue(Sampler&& sampleAll, float dx, float dy, float sx, float sy, float g2, double epsilon,
                float edgeThreshold, float edgeRamp, double sharpnessTerm, float* edgeWeight) {
    float ux, uy;
    if (static_cast<double>(std::fabs(sy)) < epsilon) {
        ux = sx > 0.0f ? 1.0f : -1.0f;
        uy = 0.0f;
    } else if (static_cast<double>(std::fabs(sx)) < epsilon) {
        ux = 0.0f;
        uy = 1.0f;
    } else {
        ux = std::fabs(sx) / g2;
        uy = std::fabs(sy) / g2;
        if ((sx >= 0.0f && sy < 0.0f) || (sx < 0.0f && sy >= 0.0f)) ux = -ux;
    }
    // Sample i is (e, s) = (i / 3 - 1, i % 3 - 1): e along the edge, s across it.
    float xc[9], yr[9];
    for (int32_t i = 0; i < 9; ++i) {
        const float fe = static_cast<float>(i / 3 - 1), fsv = static_cast<float>(i % 3 - 1);
        yr[i] = 2.0f + dy + fe * ux + fsv * uy;
        xc[i] = 2.0f + dx + fe * uy - fsv * ux;
    }
    // g[e + 1][s + 1]
    float g[3][3];
    sampleAll(xc, yr, &g[0][0]);
    const float f = std::min(std::fabs(2.0f * g[1][1] - g[0][1] - g[2][1]) / 98688.0f, 1.0f);
    float a = std::min(g2 / 37008.0f + f, 1.0f);
    if (g2 < edgeThreshold + edgeRamp) a = a * (g2 - edgeThreshold) / edgeRamp;
    const float fH = static_cast<float>(f + 1.0 / 3.0);
    const float fI = static_cast<float>((1.0 - fH) * 0.5);
    const float fJ = static_cast<float>(sharpnessTerm + 0.8 + a + f);
    *edgeWeight = a;
    return ((g[0][0] + g[0][2] + g[2][0] + g[2][2]) * fI + (g[1][0] + g[1][2]) * fH) *
               static_cast<float>((1.0 - fJ) * 0.5) +
           ((g[0][1] + g[2][1]) * fI + g[1][1] * fH) * fJ;
}

// The edge-directed value of the fast road's baseline build.
float EdgeDirectedValueFast(const float n[5][5], float dx, float dy, float sx, float sy, float g2, double epsilon,
                            float edgeThreshold, float edgeRamp, double sharpnessTerm, float* edgeWeight);

}  // namespace xl
