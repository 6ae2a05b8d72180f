// The neural enlargement filter: doubles the luminance once or twice per axis
// with the built-in network (each source pixel's 2 x 2 sub-pixels predicted
// from its 7 x 7 neighbourhood), then samples the doubled luminance and the
// source's chroma and extra channels with a four-tap cubic Lagrange kernel at
// the exact output positions. Below a factor of 1.5 per axis it is a plain
// cubic interpolator.
//
// Reads and writes the input's format at 16 bits per channel (both accessors
// are switched to it); a format without 16-bit channels gives zero rows. Every
// intermediate row is computed once per part and kept in row caches; one
// instance per thread, nothing is locked. A row that cannot be made for want
// of memory is not committed and fails the run (the host's SetFailed).
#pragma once

#include <cstdint>
#include <vector>

#include "libs/gfxlib/gfxfilter.h"

class NeuralNetworkBase;

// Cubic Lagrange weights of the four taps floor(p) - 1 .. floor(p) + 2 for the
// fraction argument floor(p) - p: three from the kernel, the last the rest of
// the total.
void LagrangeWeightsFloat(float* weights, double fraction, double total);
void LagrangeWeightsInt(int32_t* weights, double fraction, int32_t total);

class NeuralEnlarge : public GfxScalerFilter {
public:
    struct StageFlags {
        bool firstX, firstY, secondX, secondY;
    };
    // The mode of the doubling counts (each 0, 1 or 2) and its stage flags.
    static int32_t ModeFromCounts(int32_t gx, int32_t gy);
    static StageFlags FlagsOfMode(int32_t mode);

    NeuralEnlarge() = default;
    ~NeuralEnlarge() override;

    void Initialize() override;
    void Prepare() override;
    void Finish() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;
    void GetSourceRect(IntRect& rect, int32_t input) override;

    static void EvaluateWindow(NeuralNetworkBase* network, const double* const* rows, int32_t column, double* top,
                               double* bottom, bool combine);

    int32_t GetMode() const { return m_mode; }
    int32_t GetStageCount() const { return m_stages; }
    // Lines of the chroma cache (0 for one-channel images).
    int32_t GetChromaLineCount() const { return m_chromaCache ? m_chromaCache->GetLineCount() : 0; }
    // Network evaluations (windows) since the last Prepare.
    int64_t GetWindowCount() const { return m_windows; }

private:
    struct Column {
        int32_t lumaTap;
        float lumaWeights[4];
        int32_t chromaTap;
        int32_t chromaWeights[4];
    };
    using Job = CustomScanLineCache::FillJob;

    // The row's work; false when memory for it could not be had (the row is
    // then not committed).
    bool RenderRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output);
    // False after an abort, or a failed read (which fails the run).
    bool FillSource(const IntRect& r0, uint8_t** ccRows, ImageAccessor* input);
    // Computes the jobs of a stage from the rows of the stage's source cache.
    bool RunStage(std::vector<Job>& jobs, uint8_t** sourceRows, const IntRect& origin, bool dx, bool dy,
                  bool combine);

    int32_t m_gx = 0, m_gy = 0, m_stages = 0, m_mode = 0;
    StageFlags m_flags{false, false, false, false};
    IntRect m_sourceMargin{-1, -1, 4, 4};
    IntRect m_gridMargin{-1, -1, 4, 4};
    CustomScanLineCache* m_c0 = nullptr;
    CustomScanLineCache* m_chromaCache = nullptr;
    CustomScanLineCache* m_c1 = nullptr;
    CustomScanLineCache* m_c2 = nullptr;
    ColorModel m_outputModel = kColorModelNone;
    double m_sX = 0, m_oX = 0, m_sY = 0, m_oY = 0;
    double m_GX = 0, m_OGX = 0, m_GY = 0, m_OGY = 0;
    std::vector<Column> m_columns;
    int32_t m_tableX = 0, m_tableWidth = -1;
    NeuralNetworkBase* m_network = nullptr;
    PixelFormat m_format;
    int32_t m_channels = 0;
    // YCC split: the blue- and red-role channels, colour channels, complement.
    bool m_ycc = false;
    int32_t m_blue = 0, m_red = 2, m_cc = 1;
    uint16_t m_complement = 0;
    std::vector<Job> m_j0, m_j1, m_j2;
    std::vector<double> m_scratch;
    int64_t m_windows = 0;
};

// The factory of the filter registered as "Adaptive Scaling".
inline GfxFilter* CreateNeuralEnlarge(GfxFilterHost* host, int32_t threadIndex) {
    return CreateGfxFilter<NeuralEnlarge>(host, threadIndex);
}
