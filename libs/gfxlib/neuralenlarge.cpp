/*
 * Renders each output row of the neural enlargement filter from its 16-bit input. Prepare reads
 * the source and destination rectangles, picks 0, 1 or 2 doublings per axis and their stage flags,
 * loads the network and sizes four row caches: source luminance as doubles (c0), chroma and extra
 * channels as 16-bit values, the first stage's output (c1, two-stage runs only) and the final
 * doubled grid (c2). For each row the caches report which rows they lack; only those are filled
 * from the input and the network stages. Grid luminance and source chroma are then sampled with
 * four-tap Lagrange weights. Initialize must precede Prepare, and Prepare every row.
 */
#include "libs/gfxlib/neuralenlarge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "libs/gfxlib/filterrows.h"
#include "libs/gfxlib/neuralnetwork.h"
#include "libs/gfxlib/neuralwindow.h"

namespace {

// A piecewise cubic that is 1 at distance 0 and 0 at distances 1, 2 and beyond. For a fraction of
// -0.5 the first three taps get K(-1.5), K(-0.5) and K(0.5), which are -0.0625, 0.5625 and 0.5625.
double LagrangeKernel(double d) {
    const double t = std::fabs(d);
    if (t < 1.0) return 1.0 - t * t - (t - t * t * t) / 2.0;
    if (t < 2.0) return t * t + 1.0 - (11.0 * t + t * t * t) / 6.0;
    return 0.0;
}

// Positions beyond this are not rendered (they would not fit the integer
// coordinates of the rows).
constexpr double kCoordinateLimit = 1e9;

// NaN fails the first test and gives 0. Minus infinity and anything at or below -2^31 give
// INT32_MIN, anything at or above 2^31 - 1 gives INT32_MAX, and the rest truncates toward zero.
int32_t SaturateToInt(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Truncated toward zero and clamped to 0 .. 65535 (NaN gives 0).
inline uint16_t Clamp16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(static_cast<int32_t>(v));
}

inline uint16_t Clamp16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// Left, top, right and bottom edges made even.
void GrowToEven(IntRect& r) { r.Inflate(r.x & 1, r.y & 1, r.Right() & 1, r.Bottom() & 1); }

// The window of the stage before, from the one it produces.
IntRect StageSource(const IntRect& r, bool dx, bool dy) {
    // A doubled axis halves the coordinates, then three pixels are added on each side for the 7 x
    // 7 window. Example: (10, 20, 8, 4) with dx only gives (2, 17, 10, 10). Callers grow the rect
    // to even edges first, so the halving is exact.
    const int32_t b = dx ? 2 : 1, d = dy ? 2 : 1;
    return IntRect(r.x / b - 3, r.y / d - 3, r.width / b + 6, r.height / d + 6);
}

}  // namespace

// The fourth weight takes what the first three leave, so the sum equals the total up to float
// rounding. A fraction of -0.5 and a total of 1 give -0.0625, 0.5625, 0.5625, -0.0625.
void LagrangeWeightsFloat(float* w, double fraction, double total) {
    w[0] = static_cast<float>(LagrangeKernel(fraction - 1.0) * total);
    w[1] = static_cast<float>(LagrangeKernel(fraction) * total);
    w[2] = static_cast<float>(LagrangeKernel(fraction + 1.0) * total);
    w[3] = static_cast<float>(total - (static_cast<double>(w[0]) + static_cast<double>(w[1]) + static_cast<double>(w[2])));
}

// The first three weights truncate toward zero and the fourth absorbs the difference, so the sum
// is exactly total. A fraction of -0.5 with 16384 gives -1024, 9216, 9216, -1024.
void LagrangeWeightsInt(int32_t* w, double fraction, int32_t total) {
    w[0] = static_cast<int32_t>(LagrangeKernel(fraction - 1.0) * total);
    w[1] = static_cast<int32_t>(LagrangeKernel(fraction) * total);
    w[2] = static_cast<int32_t>(LagrangeKernel(fraction + 1.0) * total);
    w[3] = total - (w[0] + w[1] + w[2]);
}

// The counts are clamped to 0 .. 2 and index the table as [gx][gy]. For example gx = 2, gy = 1
// gives mode 5, whose first stage doubles both axes and whose second stage doubles X only.
int32_t NeuralEnlarge::ModeFromCounts(int32_t gx, int32_t gy) {
    static const int32_t kModes[3][3] = {{0, 3, 8}, {2, 1, 6}, {7, 5, 4}};
    return kModes[std::clamp(gx, 0, 2)][std::clamp(gy, 0, 2)];
}

// The first stage doubles each axis whose count is at least 1, the second each axis whose count is
// 2. Mode 0 (no doubling) sets all four flags false.
NeuralEnlarge::StageFlags NeuralEnlarge::FlagsOfMode(int32_t mode) {
    return StageFlags{mode != 0 && mode != 3 && mode != 8, mode != 0 && mode != 2 && mode != 7,
                      mode == 4 || mode == 5 || mode == 7, mode == 4 || mode == 6 || mode == 8};
}

void NeuralEnlarge::EvaluateWindow(NeuralNetworkBase* network, const double* const* rows, int32_t column,
                                   double* top, double* bottom, bool combine) {
    EvaluateNeuralWindow(network, rows, column, top, bottom, combine);
}

// Each cache is cleared before it is deleted; the null checks let this run even when Initialize
// never ran.
NeuralEnlarge::~NeuralEnlarge() {
    delete m_network;
    for (CustomScanLineCache* c : {m_c0, m_chromaCache, m_c1, m_c2}) {
        if (c) c->Clear();
        delete c;
    }
}

// Prepare and RenderRow dereference all four caches without checks, so this has to run first.
void NeuralEnlarge::Initialize() {
    m_c0 = new CustomScanLineCache(8, 0);
    m_chromaCache = new CustomScanLineCache(2, 0);
    m_c1 = new CustomScanLineCache(8, 0);
    m_c2 = new CustomScanLineCache(8, 0);
}

// Resets both margins, then widens the rect that MapRect returns by 9 pixels before it and 12
// after, on each axis. Saturation keeps far-off coordinates from overflowing. Example: a mapped x
// range 10.3 .. 15.5 gives x 1 and width 27.
void NeuralEnlarge::GetSourceRect(IntRect& rect, int32_t) {
    m_sourceMargin = IntRect(-1, -1, 4, 4);
    m_gridMargin = IntRect(-1, -1, 4, 4);
    const DoubleRect d = MapRect(rect);
    const int32_t x0 = SaturateToInt(std::floor(d.x) - 9.0), y0 = SaturateToInt(std::floor(d.y) - 9.0);
    const int32_t x1 = SaturateToInt(std::ceil(d.x + d.width) + 12.0);
    const int32_t y1 = SaturateToInt(std::ceil(d.y + d.height) + 12.0);
    rect = IntRect(x0, y0, SaturateToInt(static_cast<double>(x1) - x0), SaturateToInt(static_cast<double>(y1) - y0));
}

void NeuralEnlarge::Prepare() {
    // The old network is deleted before a new one is loaded; a "Type" of 1 selects the matrix
    // loader.
    delete m_network;
    m_network = nullptr;
    FilterParams* p = GetParams();
    const int32_t type = p->Find("Type");
    if (type >= 0 && p->GetInt(type) == 1)
        m_network = LoadNeuralNetworkMatrix(s_neuralEnlargeNetwork);
    else
        m_network = LoadNeuralNetwork(s_neuralEnlargeNetwork);
    m_windows = 0;

    const auto real = [p](const char* name) { return p->GetReal(p->Find(name), 0.0); };
    const auto integer = [p](const char* name) {
        const int32_t i = p->Find(name);
        return i >= 0 ? p->GetInt(i) : 0;
    };
    const double sx = real("sourceX"), sy = real("sourceY"), sw = real("sourceWidth"), sh = real("sourceHeight");
    const double dx = integer("destX"), dy = integer("destY"), dw = integer("destWidth"), dh = integer("destHeight");
    // Output pixel x maps to source position x * m_sX + m_oX, with pixel centres aligned. Example:
    // sourceX 0, destX 0 and width 100 enlarged to 400 give m_sX 0.25 and m_oX -0.375, so output
    // pixel 0 samples source position -0.375.
    m_sX = sw / dw;
    m_oX = (m_sX - 1.0) / 2.0 + sx - dx * m_sX;
    m_sY = sh / dh;
    m_oY = (m_sY - 1.0) / 2.0 + sy - dy * m_sY;

    // The size ratio, rounded to the nearest integer, picks the doublings: 4 or more gives 2, 2 or
    // 3 gives 1, and below 2 (a ratio under 1.5) gives none.
    const auto count = [](double dest, double source) {
        const double e = std::floor(dest / source + 0.5);
        return e >= 4.0 ? 2 : e >= 2.0 ? 1 : 0;
    };
    m_gx = count(dw, sw);
    m_gy = count(dh, sh);
    m_stages = std::max(m_gx, m_gy);
    m_mode = ModeFromCounts(m_gx, m_gy);
    m_flags = FlagsOfMode(m_mode);
    // The same mapping, onto the grid after 2^gx doublings. In the 100-to-400 example m_GX is 1
    // and m_OGX is 0, so grid and output positions coincide.
    m_GX = std::ldexp(1.0, m_gx) * m_sX;
    m_OGX = std::ldexp(1.0, m_gx) * sx + (m_GX - 1.0) / 2.0 - m_GX * dx;
    m_GY = std::ldexp(1.0, m_gy) * m_sY;
    m_OGY = std::ldexp(1.0, m_gy) * sy + (m_GY - 1.0) / 2.0 - m_GY * dy;

    // A width of -1 forces the column table to be rebuilt, and clearing the caches drops rows
    // computed under the old parameters.
    m_tableWidth = -1;
    for (CustomScanLineCache* c : {m_c0, m_chromaCache, m_c1, m_c2}) c->Clear();

    // Rows are read and written in the input's format at 16 bits per channel.
    gfx16::PrepareInput(m_host, m_threadIndex, &m_format);
    m_channels = m_format.GetChannelCount();
    m_outputModel = m_outputFormat.GetColorModelCountingAlpha(true);

    // Colour handling.
    m_ycc = m_channels > 1 && (m_outputModel == kColorModelRgb || m_outputModel == kColorModelBgr ||
                               m_outputModel == kColorModelArgb || m_outputModel == kColorModelCmyk);
    // CMYK values are XORed with 0xFFFF on the way in and out, so the colour split works on
    // inverted values. The blue- and red-role indices follow the model's channel order. m_cc
    // colour channels are split; fewer than three turn the split off.
    m_complement = m_outputModel == kColorModelCmyk ? 0xFFFF : 0;
    if (m_ycc) {
        const bool rgbOrder = m_outputModel == kColorModelRgb || m_outputModel == kColorModelArgb;
        m_blue = rgbOrder ? 0 : 2;
        m_red = rgbOrder ? 2 : 0;
        m_cc = m_outputModel == kColorModelCmyk ? 3 : std::min(m_outputFormat.GetColorChannelCount(), m_channels);
        if (m_cc < 3) m_ycc = false;
    }
    // Other models: the first channel is the luminance, the rest are carried.
    if (!m_ycc) m_cc = 1;

    // The three luminance caches hold one double per pixel, the chroma cache channels - 1 16-bit
    // values per pixel. A one-channel image gets no chroma lines.
    m_c0->SetBytesPerPixel(8);
    m_c1->SetBytesPerPixel(8);
    m_c2->SetBytesPerPixel(8);
    if (m_channels > 1) m_chromaCache->SetBytesPerPixel((m_channels - 1) * 2);
    m_c0->SetLineCount(24);
    m_chromaCache->SetLineCount(m_channels > 1 ? 24 : 0);
    m_c1->SetLineCount(12);
    m_c2->SetLineCount(4);
}

void NeuralEnlarge::Finish() {
    for (CustomScanLineCache* c : {m_c0, m_chromaCache, m_c1, m_c2}) c->Clear();
}

// For each fill job of the luminance cache, reads one input row and stores its luminance as
// doubles in the job's buffer. The remaining values go, interleaved per pixel, into the chroma row
// of the same y, counted from r0. The stride is in 16-bit units. Without the YCC split, luminance
// is scaled to 0 .. 1 and the other channels are copied.
bool NeuralEnlarge::FillSource(const IntRect& r0, uint8_t** ccRows, ImageAccessor* input) {
    const int32_t stride = input->GetFormat().GetBytesPerPixel() / 2;
    const int32_t values = m_channels - 1;
    for (const Job& job : m_j0) {
        if (m_host->IsAborted()) return false;
        void** rows = input->GetRows(IntRect(job.x, job.y, job.width, 1), this);
        if (!rows) {
            m_host->SetFailed();
            return false;
        }
        const auto* in = static_cast<const uint16_t*>(rows[0]);
        auto* luma = reinterpret_cast<double*>(job.buffer);
        uint16_t* chroma = values > 0 ? reinterpret_cast<uint16_t*>(ccRows[job.y - r0.y]) : nullptr;
        for (int32_t i = 0; i < job.width; ++i, in += stride) {
            if (m_ycc) {
                const double g = in[1] ^ m_complement, b = in[m_blue] ^ m_complement, r = in[m_red] ^ m_complement;
                luma[i] = g * 8.957045853360799e-6 + b * 1.739528496223392e-6 + r * 4.56244754711223e-6;
                chroma[0] = Clamp16(static_cast<int32_t>(32767.5 - 0.16874 * r - 0.33126 * g + 0.5 * b));
                // The green weight makes the three sum to 0, so greys stay neutral.
                chroma[1] = Clamp16(static_cast<int32_t>(32767.5 + 0.5 * r - 0.41869 * g - 0.08131 * b));
                // Channels past the colour ones follow the two difference values unchanged.
                for (int32_t c = m_cc; c < m_channels; ++c) chroma[2 + c - m_cc] = in[c];
            } else {
                luma[i] = in[0] / 65535.0;
                for (int32_t c = 1; c < m_channels; ++c) chroma[c - 1] = in[c];
            }
            if (chroma) chroma += values;
        }
    }
    return true;
}

bool NeuralEnlarge::RunStage(std::vector<Job>& jobs, uint8_t** sourceRows, const IntRect& origin, bool dx,
                             bool dy, bool combine) {
    // Finds the buffer this stage fills for row y, or null when that row is not a job.
    const auto find = [&jobs](int32_t y) -> double* {
        for (const Job& j : jobs)
            if (j.y == y) return reinterpret_cast<double*>(j.buffer);
        return nullptr;
    };
    const double* window[kNeuralWindowSize];
    for (const Job& job : jobs) {
        if (m_host->IsAborted()) return false;
        double* top = reinterpret_cast<double*>(job.buffer);
        double* bottom = nullptr;
        int32_t base = job.y;
        // Vertical doubling makes rows in even/odd pairs from source row base / 2. A half whose
        // row is not a job is written into m_scratch and discarded.
        if (dy) {
            if (job.y & 1) {
                // Made with its even partner, unless that one is held already.
                if (find(job.y - 1)) continue;
                base = job.y - 1;
                bottom = top;
                top = nullptr;
            } else {
                bottom = find(job.y + 1);
            }
            if (static_cast<int64_t>(m_scratch.size()) < job.width) m_scratch.resize(static_cast<size_t>(job.width));
            if (!top) top = m_scratch.data();
            if (!bottom) bottom = m_scratch.data();
        }
        // The seven window rows are sourceRow - 3 .. sourceRow + 3, indexed relative to the source
        // cache's origin.
        const int32_t sourceRow = dy ? base / 2 : base;
        for (int32_t i = 0; i < kNeuralWindowSize; ++i)
            window[i] = reinterpret_cast<const double*>(sourceRows[sourceRow - 3 + i - origin.y]);
        // first is the window's left column relative to origin.x: job.x 10 with dx and origin.x 2
        // gives 5 - 3 - 2 = 0.
        const int32_t n = dx ? job.width / 2 : job.width;
        const int32_t first = (dx ? job.x / 2 : job.x) - 3 - origin.x;
        double t[2], b[2];
        // Each evaluation yields a 2 x 2 block, t the upper pair and b the lower. An axis that is
        // not doubled gets the mean of its pair.
        for (int32_t k = 0; k < n; ++k) {
            EvaluateNeuralWindow(m_network, window, first + k, t, b, combine);
            if (dx && dy) {
                top[2 * k] = t[0];
                top[2 * k + 1] = t[1];
                bottom[2 * k] = b[0];
                bottom[2 * k + 1] = b[1];
            } else if (dx) {
                top[2 * k] = (t[0] + b[0]) / 2.0;
                top[2 * k + 1] = (t[1] + b[1]) / 2.0;
            } else {
                top[k] = (t[0] + t[1]) / 2.0;
                bottom[k] = (b[0] + b[1]) / 2.0;
            }
        }
        m_windows += n;
    }
    return true;
}

void NeuralEnlarge::ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) {
    if (width <= 0) return;
    // A row that cannot be made for want of memory is left uncommitted and
    // ends the run as failed.
    try {
        if (!RenderRow(x, y, width, output)) m_host->SetFailed();
    } catch (const std::bad_alloc&) {
        m_host->SetFailed();
    }
}

bool NeuralEnlarge::RenderRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) {
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    // Switches the output to the input's 16-bit format before that format is read.
    gfx16::UseFormat(output, m_format);
    const PixelFormat& outFormat = output->GetFormat();
    // sx0 and sy0 are the row's first source position, gx0 and gy0 its first position on the
    // doubled grid; lastS and lastG belong to the row's last pixel.
    const double sx0 = x * m_sX + m_oX, sy0 = y * m_sY + m_oY;
    const double gx0 = x * m_GX + m_OGX, gy0 = y * m_GY + m_OGY;
    const double lastS = (width - 1) * m_sX + sx0, lastG = (width - 1) * m_GX + gx0;
    const auto inRange = [](double v) { return std::fabs(v) < kCoordinateLimit; };
    // Formats that do not match at 16 bits, or positions beyond kCoordinateLimit, give a zero row
    // and count as success. A doubling stage with no loaded network is a failure.
    if (!input || m_channels < 1 || input->GetFormat().GetBitsPerChannel() != 16 ||
        outFormat.GetBitsPerChannel() != 16 || outFormat.GetChannelCount() != m_channels ||
        input->GetFormat().GetBytesPerPixel() != outFormat.GetBytesPerPixel() || !inRange(sx0) || !inRange(sy0) ||
        !inRange(gx0) || !inRange(gy0) || !inRange(lastS) || !inRange(lastG)) {
        gfx16::WriteZeroRow(output, x, y, width, this);
        return true;
    }
    if (m_stages > 0 && !m_network) return false;
    const int32_t fx = static_cast<int32_t>(std::floor(sx0)), fy = static_cast<int32_t>(std::floor(sy0));
    const int32_t gfx = static_cast<int32_t>(std::floor(gx0)), gfy = static_cast<int32_t>(std::floor(gy0));

    // Each position's four taps run from floor - 1 to floor + 2, so r0 spans from the first
    // pixel's first tap to the last pixel's last, over four rows. Example: sx0 -0.375 and lastS
    // 0.375 give x -2 and width 5.
    IntRect r0(fx - 1, fy - 1, static_cast<int32_t>(std::floor(lastS)) + 2 - (fx - 1) + 1, 4);
    IntRect r1(gfx - 1, gfy - 1, static_cast<int32_t>(std::floor(lastG)) + 2 - (gfx - 1) + 1, 4);
    GrowToEven(r1);
    IntRect r2(0, 0, 0, 0);

    uint8_t** gridRows = nullptr;
    uint8_t** onceRows = nullptr;
    m_j1.clear();
    m_j2.clear();
    // When the grid cache lacks rows, each stage's needs are chained back toward the source. With
    // two stages, r2 is read from c1, and the first stage's source is added only when c1 also
    // lacks rows. r0 grows to cover that source as well as the chroma taps.
    if (m_stages > 0) {
        m_c2->ClearFillJobs();
        gridRows = m_c2->GetLines(r1.x, r1.y, r1.height, r1.width);
        int32_t n = 0;
        const Job* jobs = m_c2->GetFillJobs(&n);
        m_j2.assign(jobs, jobs + n);
        if (!m_j2.empty()) {
            IntRect r3;
            if (m_stages == 2) {
                r2 = StageSource(r1, m_flags.secondX, m_flags.secondY);
                GrowToEven(r2);
                m_c1->ClearFillJobs();
                onceRows = m_c1->GetLines(r2.x, r2.y, r2.height, r2.width);
                jobs = m_c1->GetFillJobs(&n);
                m_j1.assign(jobs, jobs + n);
                r3 = m_j1.empty() ? IntRect(0, 0, 0, 0) : StageSource(r2, m_flags.firstX, m_flags.firstY);
            } else {
                r3 = StageSource(r1, m_flags.firstX, m_flags.firstY);
            }
            r0.Union(r3);
        }
    }

    m_c0->ClearFillJobs();
    uint8_t** lumaRows = m_c0->GetLines(r0.x, r0.y, r0.height, r0.width);
    uint8_t** ccRows = nullptr;
    // The chroma rows share r0, and their fill jobs are dropped because FillSource fills them
    // alongside c0's jobs.
    if (m_channels > 1) {
        ccRows = m_chromaCache->GetLines(r0.x, r0.y, r0.height, r0.width);
        m_chromaCache->ClearFillJobs();
    }
    {
        int32_t n = 0;
        const Job* jobs = m_c0->GetFillJobs(&n);
        m_j0.assign(jobs, jobs + n);
    }
    const auto allRows = [](uint8_t** rows, int32_t count) {
        if (!rows) return false;
        for (int32_t i = 0; i < count; ++i)
            if (!rows[i]) return false;
        return true;
    };
    // A null row array or row means the caches could not get memory, which fails the run.
    if (!allRows(lumaRows, r0.height) || (m_channels > 1 && !allRows(ccRows, r0.height)) ||
        (m_stages > 0 && !allRows(gridRows, r1.height)) || (!m_j1.empty() && !allRows(onceRows, r2.height)))
        return false;

    // An abort ends the row unwritten; a failed read has failed the run.
    if (!FillSource(r0, ccRows, input)) return true;
    // One stage writes c2 from c0; two stages write c1 from c0, then c2 from c1.
    if (m_stages == 1) {
        if (!RunStage(m_j2, lumaRows, r0, m_flags.firstX, m_flags.firstY, true)) return true;
    } else if (m_stages == 2) {
        if (!m_j1.empty() && !RunStage(m_j1, lumaRows, r0, m_flags.firstX, m_flags.firstY, true)) return true;
        if (!m_j2.empty() && !RunStage(m_j2, onceRows, r2, m_flags.secondX, m_flags.secondY, false)) return true;
    }

    // The per-column taps and weights are rebuilt only when x or width changes, so consecutive
    // rows of the same span reuse them. Luma weights total 255.999 per axis, so the two passes
    // multiply a luminance of 1 to about 65535.49. Chroma weights are 14-bit fixed point.
    if (x != m_tableX || width != m_tableWidth) {
        if (m_host->IsAborted()) return true;
        m_columns.resize(static_cast<size_t>(width));
        for (int32_t k = 0; k < width; ++k) {
            Column& c = m_columns[static_cast<size_t>(k)];
            const double g = gx0 + k * m_GX, fg = std::floor(g);
            c.lumaTap = static_cast<int32_t>(fg) - 1;
            LagrangeWeightsFloat(c.lumaWeights, fg - g, 255.999);
            const double s = sx0 + k * m_sX, fs = std::floor(s);
            c.chromaTap = static_cast<int32_t>(fs) - 1;
            LagrangeWeightsInt(c.chromaWeights, fs - s, 16384);
        }
        m_tableX = x;
        m_tableWidth = width;
    }

    float lumaV[4];
    int32_t chromaV[4];
    LagrangeWeightsFloat(lumaV, gfy - gy0, 255.999);
    LagrangeWeightsInt(chromaV, fy - sy0, 16384);
    // With doubling stages, luminance is sampled from the grid rows; otherwise it comes straight
    // from the source luminance.
    const IntRect& lumaOrigin = m_stages > 0 ? r1 : r0;
    const double* luma[4];
    const uint16_t* chroma[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        luma[i] = reinterpret_cast<const double*>((m_stages > 0 ? gridRows : lumaRows)[gfy - 1 + i - lumaOrigin.y]);
        if (ccRows) chroma[i] = reinterpret_cast<const uint16_t*>(ccRows[fy - 1 + i - r0.y]);
    }

    auto* out = static_cast<uint16_t*>(output->GetRowBuffer(x, y, width, this));
    if (!out) return false;
    const int32_t stride = outFormat.GetBytesPerPixel() / 2;
    const int32_t values = m_channels - 1;
    int32_t a[64];
    for (int32_t k = 0; k < width; ++k, out += stride) {
        const Column& c = m_columns[static_cast<size_t>(k)];
        const int32_t lx = c.lumaTap - lumaOrigin.x;
        double yv = 0.0;
        for (int32_t r = 0; r < 4; ++r) {
            const double* row = luma[r] + lx;
            const double h = c.lumaWeights[0] * row[0] + static_cast<double>(c.lumaWeights[1]) * row[1] +
                             static_cast<double>(c.lumaWeights[2]) * row[2] +
                             static_cast<double>(c.lumaWeights[3]) * row[3];
            yv += static_cast<double>(lumaV[r]) * h;
        }
        // Chroma values are interleaved per pixel, so the next tap lies values entries on. Each
        // pass shifts by 14 bits: a constant 1000 gives 16384000 horizontally, 1000 after the
        // shift, and 1000 again after the vertical pass.
        const int32_t cx = (c.chromaTap - r0.x) * values;
        for (int32_t v = 0; v < values && v < 64; ++v) {
            int32_t sum = 0;
            for (int32_t r = 0; r < 4; ++r) {
                const uint16_t* row = chroma[r] + cx + v;
                const int32_t h = c.chromaWeights[0] * row[0] + c.chromaWeights[1] * row[values] +
                                  c.chromaWeights[2] * row[2 * values] + c.chromaWeights[3] * row[3 * values];
                sum += chromaV[r] * (h >> 14);
            }
            a[v] = sum >> 14;
        }
        // The YCC split is turned back into the blue-, green- and red-role channels, complemented
        // back for CMYK; extra channels follow from a[2].
        if (m_ycc) {
            const double cb = a[0], cr = a[1];
            out[m_blue] = Clamp16(yv + 1.772 * cb - 58064.01) ^ m_complement;
            out[1] = Clamp16(yv + 34677.19 - 0.34414 * cb - 0.71414 * cr) ^ m_complement;
            out[m_red] = Clamp16(yv + 1.402 * cr - 45940.04) ^ m_complement;
            for (int32_t i = 0; m_cc + i < m_channels; ++i) out[m_cc + i] = Clamp16(a[2 + i]);
        } else {
            out[0] = Clamp16(yv);
            for (int32_t i = 0; 1 + i < m_channels; ++i) out[1 + i] = Clamp16(a[i]);
        }
    }
    // The row is committed only after every pixel has been written.
    output->CommitRow(this);
    return true;
}
