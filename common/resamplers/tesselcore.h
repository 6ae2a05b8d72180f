// The Tessel core: enlarges the source rectangle of a parameter block into
// its destination rectangle one destination row at a time. It keeps a
// sliding window of source rows as packed 8-bit pixels (channel c in bits
// 8c .. 8c + 7, at most four channels) together with an edge-measure image
// and images of the local minimum and maximum. Every destination pixel is
// interpolated sharply (Lanczos) and smoothly (cubic B-spline), blended by
// the edge measure and pushed toward the local extremes through an S-curve,
// so edges come out sharp with little ringing. A horizontal reduction uses a
// plain cubic interpolator instead. The per-pixel work is integer
// arithmetic with Q14 weights (16384 = 1.0).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "common/resamplers/tesseldetail.h"
#include "common/resamplers/tesseljaggy.h"
#include "common/resamplers/tesselsampling.h"
#include "common/resizebase.h"

// What the core works on: the rectangles and settings of one pass, the
// row exchange with the caller and the progress counters, which another
// thread reads while the pass runs.
class TesselParams {
public:
    TesselParams() = default;
    TesselParams(const TesselParams&) = delete;
    TesselParams& operator=(const TesselParams&) = delete;
    virtual ~TesselParams();

    // The block of source columns the core reads (from column left, width
    // pixels) and the offset of its row numbers.
    virtual void SetWindow(int32_t left, int32_t topOffset, int32_t width, int32_t height) = 0;
    // One window row of packed pixels (row + topOffset is the source row);
    // false when the pass must stop.
    virtual bool ReadRow(int32_t row, uint32_t* target) = 0;
    // One finished destination row of packed pixels; false when the pass
    // must stop.
    virtual bool WriteRow(int32_t row, const uint32_t* pixels) = 0;
    // True when the pass must stop.
    virtual bool TestAbort();

    // The poll of the per-pixel loops: the job's inline poll when there is
    // a job, so no virtual call is made per pixel.
    bool PollAbort() { return job ? job->TestAbort() : TestAbort(); }

    int32_t channels = 1;  // 1 to 4
    FloatRect source;
    IntRect destination;
    float sensitivity = 0.22f;
    float gradientWeight = 0.7f;  // of the gradient terms of the edge measure
    float strength = 0.4f;        // of the curvature terms
    bool antiAliasing = false;
    int32_t detail = 0;  // 0: no artificial detail
    // Destination rows present when the pass starts; afterwards the rows
    // completed.
    int32_t startRow = 0;
    std::atomic<int64_t> pixelsDone{0};
    std::atomic<int64_t> pixelsTotal{1};
    std::atomic<float> outputProgress{0.0f};
    // The job whose abort poll the core calls; may be null.
    ResizeBase* job = nullptr;
};

// The tables of one pass that do not depend on the block: built at the
// start of every pass, read-only while it runs; every core of the pass
// shares them.
struct TesselTables {
    JaggyTemplates jaggies;
    int32_t unitVectors[2 * kUnitVectorCount];
};

// Builds the templates and draws the unit vectors from the calling
// thread's generator; null when memory runs out.
std::unique_ptr<TesselTables> BuildTesselTables();

// The steepness of the contrast step at an edge measure (0 .. 255), Q14:
// about 0.2 on flat areas, about 3.28 on the strongest edges.
int32_t TesselRemapSteepness(int32_t edge);

enum TesselMode : int32_t {
    kTesselEdgeAdaptive = 0,
};

class TesselCore {
public:
    // Taps of the three interpolation kernels.
    static constexpr int kCubicTaps = 4;
    static constexpr int kLanczosTaps = 6;

    // Sets up the window, the resolution and the tables; IsReady tells
    // whether every allocation succeeded. The pass tables are needed with
    // anti-aliasing or detail on.
    TesselCore(TesselParams* params, const TesselTables* tables);
    TesselCore(const TesselCore&) = delete;
    TesselCore& operator=(const TesselCore&) = delete;
    ~TesselCore();

    bool IsReady() const { return m_ready; }

    // The row driver: every destination row from the block's start row on,
    // each written through the block; the block's start row ends as the
    // number of rows written.
    void Run(int32_t mode);
    // Run in steps, for driving several cores in lockstep: Begin names the
    // window and sets the counters; RenderRow computes destination row i
    // into Row() (false when the pass must stop); Stop marks the core stopped.
    void Begin(int32_t mode);
    bool RenderRow(int32_t i);
    const uint32_t* Row() const { return m_row; }
    void Stop() { m_status = -1; }
    // Runs the cores of the blocks in lockstep (see RunTesselCores).
    static void Drive(TesselCore* const* cores, TesselParams* const* blocks, int32_t count, int32_t mode);
    int32_t GetStatus() const { return m_status; }

    // Window stages.
    enum : uint32_t {
        kStageEdge = 1,
        kStageMinMax = 2,
        kStageSmooth = 4,
        kStageDetail = 8,
    };
    // Makes the window cover source rows first .. end and brings the
    // analysis images up to date.
    void LoadWindow(int64_t first, int64_t end, uint32_t stages);
    void ComputeEdgeRow(int32_t r);
    void ComputeMinMaxRow(int32_t r);
    void SmoothJaggiesRow(int32_t r);
    void BuildDetailLevels();

    // One separable interpolation in a window image at window column x0,
    // row y0 with taps x taps weights (taps 4 or 6).
    uint32_t Sample(const uint32_t* image, int32_t x0, int32_t y0, int32_t taps, const int32_t* wx,
                    const int32_t* wy) const;
    // The samplers at a source position in units of 1/R pixel.
    uint32_t SampleEdgeAdaptive(int64_t x, int64_t y) const;
    uint32_t SampleReduce(int64_t x, int64_t y) const;
    uint32_t Remap(uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t edge) const;
    uint32_t AddDetail(uint32_t pixel, int64_t x, int64_t y) const;

    // Set-up results.
    int32_t GetWindowWidth() const { return m_width; }
    int32_t GetWindowHeight() const { return m_height; }
    int32_t GetResolution() const { return m_r; }
    int32_t GetResolutionBits() const { return m_l; }
    int32_t GetStrength() const { return m_strength; }
    int32_t GetGradientWeight() const { return m_gradientWeight; }
    int32_t GetSensitivity() const { return m_sensitivity; }
    // Entries of phase p.
    const int32_t* GetLagrange(int32_t p) const { return m_lagrange.get() + p * kCubicTaps; }
    const int32_t* GetBSpline(int32_t p) const { return m_bspline.get() + p * kCubicTaps; }
    const int32_t* GetLanczos(int32_t p) const { return m_lanczos.get() + p * kLanczosTaps; }
    // R + 1 entries.
    const int32_t* GetSCurve() const { return m_sCurve.get(); }
    // Offsets a (row) and b (column) in -2 .. 2.
    int32_t GetProximity(int32_t a, int32_t b) const { return m_proximity[(a + 2) * 5 + b + 2]; }
    int64_t GetWindowTop() const { return m_windowTop; }
    int32_t GetWindowLeft() const { return m_left; }
    // Window images, H rows of W packed pixels.
    const uint32_t* GetSourceWindow() const { return m_source; }
    const uint32_t* GetSmoothedWindow() const { return m_smoothed; }
    const uint32_t* GetEdgeImage() const { return m_edge; }
    const uint32_t* GetMinimumImage() const { return m_minimum; }
    const uint32_t* GetMaximumImage() const { return m_maximum; }

private:
    template <int kChannels, bool kAdaptive>
    bool RenderPixels(int64_t y);
    bool RenderPixelsFor(int64_t y);
    uint32_t* Image(uint32_t* image, int32_t row) const {
        return image + static_cast<size_t>(row) * static_cast<size_t>(m_width);
    }
    const uint32_t* Image(const uint32_t* image, int32_t row) const {
        return image + static_cast<size_t>(row) * static_cast<size_t>(m_width);
    }
    void MoveRows(uint32_t* image, int32_t d);

    // What the detail stage needs of a column (or row) position, per level:
    // the first tap, the B-spline phase, and the noise cell's hash part,
    // fraction and S-curve value.
    struct DetailAxis {
        int32_t start[3];
        int32_t phase[3];
        int32_t slot[3];  // of a column: its phase's weight slot
        uint32_t hash[3];
        int32_t fraction[3];
        int32_t s[3];
    };
    DetailAxis MakeDetailAxis(int64_t position, int64_t windowStart, const int32_t* levelSize, int32_t windowSize,
                              uint32_t noiseScale, uint32_t hashFactor) const;
    DetailAxis DetailColumn(int64_t x) const;
    DetailAxis DetailRow(int64_t y) const;
    // Per level, the B-spline weights of the current row by column slot,
    // made at a slot's first use in the row.
    struct DetailWeights {
        tessel::TapWeights<kCubicTaps>* weights[3];
        uint32_t* rowOf[3];
        uint32_t row;
    };
    // cache may be null: the weights are then made for the pixel.
    template <int kChannels>
    uint32_t ApplyDetail(uint32_t pixel, const DetailAxis& column, const DetailAxis& row,
                         DetailWeights* cache) const;
    void BuildTables();

    TesselParams* m_params;
    const TesselTables* m_tables;
    bool m_ready = false;
    int32_t m_channels = 1;
    int32_t m_width = 0;   // W
    int32_t m_height = 0;  // H
    // One block: source, edge, minimum, maximum, smoothed (with
    // anti-aliasing) windows, then the detail levels.
    uint32_t* m_block = nullptr;
    uint32_t* m_source = nullptr;
    uint32_t* m_edge = nullptr;
    uint32_t* m_minimum = nullptr;
    uint32_t* m_maximum = nullptr;
    uint32_t* m_smoothed = nullptr;
    uint32_t* m_sampling = nullptr;  // smoothed or source window
    uint32_t* m_levels[3] = {};
    int32_t m_levelWidth[3] = {};
    int32_t m_levelHeight[3] = {};

    int64_t m_windowTop = 0;
    bool m_windowLoaded = false;
    int32_t m_left = 0;
    int32_t m_topOffset = 0;
    int32_t m_r = 128;
    int32_t m_l = 7;
    int32_t m_mask = 127;

    std::unique_ptr<int32_t[]> m_lagrange;
    std::unique_ptr<int32_t[]> m_bspline;
    std::unique_ptr<int32_t[]> m_lanczos;
    std::unique_ptr<int32_t[]> m_sCurve;
    int32_t m_proximity[25] = {};
    int32_t m_strength = 0;
    int32_t m_gradientWeight = 0;
    int32_t m_sensitivity = 0;
    int32_t m_status = 0;
    // The binarised neighbourhood of a template match.
    int32_t m_jaggyScratch[JaggyTemplates::kMaxCells] = {};
    // Per level, the step pairs of its templates as (dark, bright) linear
    // offsets in the source window.
    std::vector<int32_t> m_jaggyPairs[JaggyTemplates::kLevels];
    // Whole destination pixels per source pixel, for the noise positions.
    uint32_t m_noiseScaleX = 0, m_noiseScaleY = 0;

    // Per pass: the sampler, the stages and the positions.
    bool m_adaptive = true;
    uint32_t m_stages = 0;
    int64_t m_x0 = 0, m_y0 = 0;
    int64_t m_stepY = 0, m_acc = 0;
    int32_t m_n = 0;
    // Per destination column: window column and phase.
    std::unique_ptr<int32_t[]> m_columnWindow;
    std::unique_ptr<int32_t[]> m_columnPhase;
    std::unique_ptr<DetailAxis[]> m_columnDetail;  // with detail on
    // Columns sharing a phase share their 2-D weights: per slot (one per
    // phase in use), the weights of the current row, made at the slot's
    // first use in the row.
    std::unique_ptr<int32_t[]> m_phaseSlot;  // R entries
    std::unique_ptr<int32_t[]> m_columnSlot;
    std::unique_ptr<uint32_t[]> m_slotRow;
    std::unique_ptr<tessel::TapWeights<kCubicTaps>[]> m_cubicWeights;
    std::unique_ptr<tessel::TapWeights<kLanczosTaps>[]> m_lanczosWeights;
    uint32_t m_rowNumber = 0;
    std::unique_ptr<tessel::TapWeights<kCubicTaps>[]> m_detailWeights[3];
    std::unique_ptr<uint32_t[]> m_detailSlotRow[3];
    std::unique_ptr<uint32_t[]> m_rowBuffer;
    uint32_t* m_row = nullptr;
};

// Creates a core for the block, runs it and destroys it; false when the
// core's memory could not be allocated (nothing was run).
bool RunTesselCore(TesselParams* block, const TesselTables* tables, int32_t mode);
// Drives one core per block in lockstep, row by row: every core computes
// row i, then every block's WriteRow takes it, in block order. For images
// of more than four channels, one block per group of channels. The blocks
// share the rectangles and the start row.
bool RunTesselCores(TesselParams* const* blocks, int32_t count, const TesselTables* tables, int32_t mode);
