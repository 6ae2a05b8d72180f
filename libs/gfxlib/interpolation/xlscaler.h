// The XL scaler: a sharpness-tuned cubic interpolation of 16-bit samples,
// refined per colour sample by an edge-adaptive step (Lanczos-3 values at
// contrasty spots, edge-directed filtering along strong edges, S-curve
// contrast shaping and detail relative to a smooth B-spline interpolation).
//
// Weights are integers in 1/128 units; every tap set sums to exactly 128 so
// flat areas stay flat. Column weights are built per part in Prepare, row
// weights per row. Positions are computed per part in single precision, so
// at scales whose positions are not exact a weight can move by 1/128 between
// different partitions of the same output.
//
// Two roads render a row with the same result bit for bit. The reference
// road works pixel by pixel. The fast one first forms, for the source
// columns a stretch of the row reads, every partial sum that does not depend
// on the output column (the vertical cubic and Lanczos sums, the local
// minima and maxima, the gradient terms), once per source sample instead of
// once per output pixel that reads it; the pixels then combine them with
// their column weights. All of these are integer sums, whose order does not
// change them. The fast road is built for the baseline instruction set and
// for AVX2; the processor decides which one runs.
#pragma once

#include <cstdint>

#include "libs/gfxlib/gfxfilter.h"

namespace xl {

// Kernels and their integer weights, exposed for tests.
struct CubicCoefficients {
    float m, k1, k2, k3, k4, k5, k6, k7;
    explicit CubicCoefficients(float sharpness);
};
float SharpCubic(const CubicCoefficients& k, float d);
double SmoothCubic(double d);
double QuadraticBSpline(float d);
float Lanczos3(float x);
int32_t WeightOf(float v);
int32_t WeightOf(double v);
// The Lanczos-3 table (768 entries, 1/256-pixel steps, built on first use).
const int32_t* LanczosTable();
// The table's weight at distance d (0 from 3 on).
int32_t LanczosWeight(float d);
// The damping of both boosts for a scale below 1.01 (1 at or above it).
float BoostFactor(float scale);

// Per-row thresholds of the refinement.
struct RowThresholds {
    float edge;      // E
    float edgeRamp;  // 0.7 E
};
RowThresholds MakeRowThresholds(float sharpness);
// Flat threshold and blend end for a pixel's skin factor.
struct PixelThresholds {
    float low;   // tL
    float high;  // tH
};
PixelThresholds MakePixelThresholds(float sharpness, float skinFactor);
// The skin factor (1 .. 3) of a pixel's red, green and blue samples.
float SkinFactor(int32_t red, int32_t green, int32_t blue);
// The S-curve: a in 0 .. 1 shaped with strength st >= 0.
float Shape(float a, float st);

// The roads rows take.
enum class RowKernels { kReference, kBaseline, kAvx2 };
// Whether this processor can run the set.
bool IsRowKernelsSupported(RowKernels set);
// The best set this processor supports, found once.
RowKernels GetBestRowKernels();
// The set parts prepared from now on use (the best one until changed); a set
// the processor lacks is refused. For tests and benchmarks.
bool SetRowKernels(RowKernels set);
RowKernels GetRowKernels();

// The edge-directed value of a 5 x 5 neighbourhood N[k][r] (k column, r row,
// 0 .. 4) at sub-pixel offset (dx, dy) from its centre, for the signed
// gradient (sx, sy) of magnitude g2. epsilon is the direction's zero test;
// sharpnessTerm is added to fJ (sharpness / 3 for the scaler). The edge
// weight a (before the blend with G2 / G) comes back through edgeWeight.
float EdgeDirectedValue(const float n[5][5], float dx, float dy, float sx, float sy, float g2, double epsilon,
                        float edgeThreshold, float edgeRamp, double sharpnessTerm, float* edgeWeight);
// The same value computed sample by sample, in double where the kernels are
// written in double: the reference the faster form above must equal.
float EdgeDirectedValueReference(const float n[5][5], float dx, float dy, float sx, float sy, float g2,
                                 double epsilon, float edgeThreshold, float edgeRamp, double sharpnessTerm,
                                 float* edgeWeight);

struct RowState;
struct FastRoad;

}  // namespace xl

class MphView2 : public GfxScalerFilter {
public:
    ~MphView2() override;

    void Initialize() override;
    void Prepare() override;
    void Finish() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
    void ProcessImage(ImageAccessor*) override {}
    void GetSourceRect(IntRect& rect, int32_t input) override;

    // For tests: the refinement can be switched off (sharp cubic values only).
    void SetRefinement(bool on) { m_refine = on; }
    float GetSharpness() const { return m_sharpness; }
    float GetEdgeBoost() const { return m_edgeBoost; }
    float GetDetailBoost() const { return m_detailBoost; }
    bool HasTables() const { return m_tables != nullptr; }
    // Column table t (0 .. 12 in the order S0 .. S3, B0 .. B3, Q0 .. Q2, farOff, farW).
    const int32_t* GetTable(int32_t t) const { return m_tables ? m_tables + int64_t{t} * m_rect.width : nullptr; }

    enum Table { kS0, kS1, kS2, kS3, kB0, kB1, kB2, kB3, kQ0, kQ1, kQ2, kFarOff, kFarW, kTableCount };

private:
    void RefinePixel(const xl::RowState& row, int32_t j, float fx, uint16_t* pixel, const int32_t* smooth) const;
    void PrepareFastRoad();

    float m_stepX = 0, m_stepY = 0, m_startX = 0, m_startY = 0;
    int32_t m_firstCol = 0, m_lastCol = 0, m_colBase = 0;
    xl::CubicCoefficients m_k{0.0f};
    ImageAccessor* m_input = nullptr;
    PixelFormat m_format;
    ColorModel m_colorModel = kColorModelNone;
    int32_t m_spp = 0, m_channels = 0, m_colorChannels = 0;
    bool m_skin = false, m_rgb = false;
    float m_sharpness = 0, m_edgeBoost = 0, m_detailBoost = 0;
    int32_t* m_tables = nullptr;
    bool m_refine = true;
    // The fast road of the part; null for the reference road.
    xl::FastRoad* m_fast = nullptr;
};
