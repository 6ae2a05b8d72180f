/*
 * Tests the neural enlargement filter through its helpers and through whole runs. Enlarge builds a
 * host with the adaptive scaling description, sets the source and destination rectangles and the
 * Type, then calls SetUp, RunRows and FinishRun on one output image. Between the last two it reads
 * the filter's mode, stage count and window count. Outputs are checked against a cubic Lagrange
 * reference computed here with Kernel, against the network evaluated directly through
 * EvaluateWindow, and against a reference run when thread counts change, when a run is aborted and
 * when allocations fail.
 */
#include "libs/gfxlib/neuralenlarge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "filterrun_support.h"
#include "tests/base/failing_allocations.h"
#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/multithread.h"
#include "libs/gfxlib/neuralnetwork.h"
#include "libs/gfxlib/neuralwindow.h"

using filtertest::At;
using filtertest::ImageHost;
using filtertest::MakeImage;

namespace {

// The source rectangle goes in as reals and the destination as ints. Both start at the origin, so
// the whole source maps onto the whole destination.
void SetScale(FilterParams* p, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    p->SetReal(p->Find("sourceX"), 0);
    p->SetReal(p->Find("sourceY"), 0);
    p->SetReal(p->Find("sourceWidth"), sw);
    p->SetReal(p->Find("sourceHeight"), sh);
    p->SetInt(p->Find("destX"), 0);
    p->SetInt(p->Find("destY"), 0);
    p->SetInt(p->Find("destWidth"), dw);
    p->SetInt(p->Find("destHeight"), dh);
}

// Filled by Enlarge with the output image and the mode, stage count and window count the filter
// reports.
struct RunResult {
    std::unique_ptr<IxaImage> output;
    int32_t mode = -1;
    int32_t stages = -1;
    int64_t windows = 0;
};

// The counts are read after RunRows and before FinishRun. type goes into the "Type" parameter, and
// 0 is the default used by most tests.
RunResult Enlarge(IxaImage& source, int32_t dw, int32_t dh, int32_t type = 0) {
    ImageHost host(kAdaptiveScalingDescription, &source);
    SetScale(host.GetParams(), source.GetWidth(), source.GetHeight(), dw, dh);
    host.GetParams()->SetInt(host.GetParams()->Find("Type"), type);
    RunResult r;
    r.output = std::make_unique<IxaImage>(dw, dh, source.GetFormat());
    IxaImageAccessor out(r.output.get(), 0);
    std::unique_ptr<GfxFilter> filter(CreateNeuralEnlarge(&host, -1));
    auto* ne = static_cast<NeuralEnlarge*>(filter.get());
    filter->SetUp(IntRect(0, 0, dw, dh), dw, dh, source.GetFormat());
    filter->RunRows(&out);
    r.mode = ne->GetMode();
    r.stages = ne->GetStageCount();
    r.windows = ne->GetWindowCount();
    filter->FinishRun();
    return r;
}

// Cubic Lagrange weight for a tap at distance d. It is 1 at 0, zero at 1 and from 2 on, and
// negative between 1 and 2: Kernel(1.5) = 3.25 - 19.875/6 = -0.0625.
double Kernel(double d) {
    const double t = std::fabs(d);
    if (t < 1) return 1 - t * t - (t - t * t * t) / 2;
    if (t < 2) return t * t + 1 - (11 * t + t * t * t) / 6;
    return 0;
}

// The channel argument is ignored, so every channel gets the same value. Values stay within
// 32767.5 ± 20000, so no sample clips at 0 or 65535.
uint16_t SoftGrey(int32_t x, int32_t y, int32_t) {
    return static_cast<uint16_t>(32767.5 + 20000 * std::sin(x * 0.45) * std::cos(y * 0.3 + 0.2 * x));
}

TEST(NeuralEnlargeTest, LagrangeWeightsAndModes) {
    float f[4];
    // With a zero offset the whole scale falls on the centre tap: f[1] = 255.999 and the
    // neighbouring taps are zero.
    LagrangeWeightsFloat(f, 0.0, 255.999);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 255.999f);
    EXPECT_EQ(f[2], 0.0f);
    LagrangeWeightsFloat(f, -0.3, 255.999);
    EXPECT_NEAR(double{f[0]} + f[1] + f[2] + f[3], 255.999, 1e-4);
    // f[0] is the tap one step before the centre, which for offset -0.3 lies at distance -1.3.
    EXPECT_EQ(f[0], static_cast<float>(Kernel(-1.3) * 255.999));
    int32_t w[4];
    // Integer weights must sum to exactly 16384. The outer tap gets Kernel(1.5) × 16384 = -1024,
    // so the negative lobe survives the integer path.
    LagrangeWeightsInt(w, -0.5, 16384);
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 16384);
    EXPECT_EQ(w[0], static_cast<int32_t>(Kernel(1.5) * 16384));
    EXPECT_LT(w[0], 0);

    struct Case {
        int32_t gx, gy, mode;
        NeuralEnlarge::StageFlags flags;
    };
    // Each case gives the doubling count per axis, the mode it maps to and the four stage flags.
    // In every row, firstX is set when gx ≥ 1 and secondX when gx is 2, and firstY and secondY
    // follow gy the same way.
    const Case cases[] = {
        {0, 0, 0, {false, false, false, false}}, {1, 1, 1, {true, true, false, false}},
        {1, 0, 2, {true, false, false, false}},  {0, 1, 3, {false, true, false, false}},
        {2, 2, 4, {true, true, true, true}},     {2, 1, 5, {true, true, true, false}},
        {1, 2, 6, {true, true, false, true}},    {2, 0, 7, {true, false, true, false}},
        {0, 2, 8, {false, true, false, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeuralEnlarge::ModeFromCounts(c.gx, c.gy), c.mode);
        const NeuralEnlarge::StageFlags f2 = NeuralEnlarge::FlagsOfMode(c.mode);
        EXPECT_EQ(f2.firstX, c.flags.firstX) << c.mode;
        EXPECT_EQ(f2.firstY, c.flags.firstY) << c.mode;
        EXPECT_EQ(f2.secondX, c.flags.secondX) << c.mode;
        EXPECT_EQ(f2.secondY, c.flags.secondY) << c.mode;
    }
}

TEST(NeuralEnlargeTest, BelowOneAndAHalfIsCubicInterpolation) {
    auto source = MakeImage(21, 17, 11, SoftGrey);
    const int32_t dw = 29, dh = 23;
    // 29/21 and 23/17 are both below 1.5, so the filter must choose mode 0 and report no windows.
    RunResult r = Enlarge(*source, dw, dh);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.windows, 0);
    const double sX = 21.0 / dw, sY = 17.0 / dh;
    int32_t worst = 0;
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            // Output pixel centres are mapped onto source pixel centres. For x = 0, sX ≈ 0.724 and
            // px ≈ -0.138, so the taps run from column -2 to 1 and are clamped to the edge column.
            const double px = x * sX + (sX - 1) / 2, py = y * sY + (sY - 1) / 2;
            const double fx = std::floor(px), fy = std::floor(py);
            double v = 0;
            for (int32_t j = -1; j <= 2; ++j)
                for (int32_t i = -1; i <= 2; ++i) {
                    const int32_t sx = std::clamp(static_cast<int32_t>(fx) + i, 0, 20);
                    const int32_t sy = std::clamp(static_cast<int32_t>(fy) + j, 0, 16);
                    v += Kernel(fx + i - px) * Kernel(fy + j - py) * At(*source, sx, sy, 0);
                }
            // The output scale is 255.999 squared, that is 65535.488, so the reference is
            // stretched by 65535.488/65535 before clamping.
            const double expected = std::clamp(v * 65535.488 / 65535.0, 0.0, 65535.0);
            worst = std::max(worst, static_cast<int32_t>(std::fabs(At(*r.output, x, y, 0) - expected) + 0.5));
        }
    EXPECT_LE(worst, 1);

    // Colour: luminance, Cb and Cr (the filter's transform) interpolated and
    // turned back; the filter's integer chroma path stays within a few
    // levels of that.
    auto colour = MakeImage(21, 17, 25, [](int32_t x, int32_t y, int32_t c) {
        return static_cast<uint16_t>(30000 + 12000 * std::sin(x * 0.4 + c) + 8000 * std::cos(y * 0.5 - c));
    });
    RunResult rc = Enlarge(*colour, dw, dh);
    const auto ycc = [&](int32_t x, int32_t y, int32_t k) {
        const double b = At(*colour, x, y, 0), g = At(*colour, x, y, 1), r = At(*colour, x, y, 2);
        if (k == 0) return (0.587 * g + 0.114 * b + 0.299 * r) * 65535.488 / 65535.0;
        if (k == 1) return 32767.5 - 0.16874 * r - 0.33126 * g + 0.5 * b;
        return 32767.5 + 0.5 * r - 0.41869 * g - 0.08131 * b;
    };
    worst = 0;
    // Two-pixel borders are skipped because ycc reads without clamping. At x = 2 the first tap is
    // column 0, and at x = 26 the last tap is column 20, the source's last.
    for (int32_t y = 2; y < dh - 2; ++y)
        for (int32_t x = 2; x < dw - 2; ++x) {
            const double px = x * sX + (sX - 1) / 2, py = y * sY + (sY - 1) / 2;
            const double fx = std::floor(px), fy = std::floor(py);
            double v[3] = {};
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t j = -1; j <= 2; ++j)
                    for (int32_t i = -1; i <= 2; ++i)
                        v[k] += Kernel(fx + i - px) * Kernel(fy + j - py) *
                                ycc(static_cast<int32_t>(fx) + i, static_cast<int32_t>(fy) + j, k);
            // Inverse of ycc. The constants are the 32767.5 chroma offset times 1.772, 0.34414 +
            // 0.71414 and 1.402, for example 1.772 × 32767.5 ≈ 58064.01.
            const double expected[3] = {v[0] + 1.772 * v[1] - 58064.01,
                                        v[0] + 34677.19 - 0.34414 * v[1] - 0.71414 * v[2],
                                        v[0] + 1.402 * v[2] - 45940.04};
            for (int32_t c = 0; c < 3; ++c)
                worst = std::max(worst, static_cast<int32_t>(std::fabs(At(*rc.output, x, y, c) - expected[c]) + 0.5));
        }
    // Chroma is truncated at the split and at both integer passes, and Cb
    // comes back with a factor of 1.772.
    EXPECT_LE(worst, 6);
}

TEST(NeuralEnlargeTest, FlatImagesStayFlat) {
    struct Case {
        int32_t code, factor;
    };
    // Each case pairs a format code with an enlargement factor. Channel values are fixed per
    // channel, and a format with fewer channels uses only the first entries of the table.
    for (const Case& c : {Case{25, 2}, Case{24, 3}, Case{25, 4}, Case{27, 2}, Case{28, 2}, Case{11, 4}}) {
        auto flat = MakeImage(12, 10, c.code, [](int32_t, int32_t, int32_t ch) {
            static const uint16_t v[4] = {30000, 20000, 10000, 40000};
            return v[ch];
        });
        RunResult r = Enlarge(*flat, 12 * c.factor, 10 * c.factor);
        const int32_t channels = flat->GetFormat().GetChannelCount();
        int32_t worst = 0;
        for (int32_t y = 0; y < r.output->GetHeight(); ++y)
            for (int32_t x = 0; x < r.output->GetWidth(); ++x)
                for (int32_t ch = 0; ch < channels; ++ch)
                    worst = std::max(worst, std::abs(At(*r.output, x, y, ch) - At(*flat, 0, 0, ch)));
        // The YCC round trip truncates: a few levels.
        EXPECT_LE(worst, 3) << "code " << c.code << " x" << c.factor;
    }
}

TEST(NeuralEnlargeTest, ExtraChannelsPassTheCubicPath) {
    // ARGB: constant alpha under varying colour; CMYK: constant K.
    for (int32_t code : {27, 28}) {
        auto image = MakeImage(16, 12, code, [](int32_t x, int32_t y, int32_t c) {
            if (c == 3) return uint16_t{40000};
            return static_cast<uint16_t>(32000 + 15000 * std::sin(x * 0.7 + c) * std::cos(y * 0.6));
        });
        RunResult r = Enlarge(*image, 32, 24);
        // 2x on both axes is mode 1 and runs network windows. Channel 3 must still come back
        // exactly 40000 at every pixel.
        EXPECT_EQ(r.mode, 1);
        EXPECT_GT(r.windows, 0);
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(At(*r.output, x, y, 3), 40000) << code << " " << x << "," << y;
    }
    // CMYK colours are complemented around the luminance: a light colour
    // (small ink values) comes back light.
    auto cmyk = MakeImage(10, 10, 28, [](int32_t, int32_t, int32_t c) { return uint16_t(c == 3 ? 0 : 5000); });
    RunResult r = Enlarge(*cmyk, 20, 20);
    // Channel 0 at the centre of the 20x20 output must stay within 3 levels of the 5000 ink value.
    EXPECT_NEAR(At(*r.output, 10, 10, 0), 5000, 3);
}

TEST(NeuralEnlargeTest, GreyHasNoChromaRows) {
    for (int32_t code : {11, 25}) {
        auto image = MakeImage(8, 8, code, SoftGrey);
        ImageHost host(kAdaptiveScalingDescription, image.get());
        SetScale(host.GetParams(), 8, 8, 16, 16);
        std::unique_ptr<GfxFilter> filter(CreateNeuralEnlarge(&host, -1));
        filter->SetUp(IntRect(0, 0, 16, 16), 16, 16, image->GetFormat());
        // For a 16-row output, code 11 must report no chroma lines and code 25 must report 24.
        EXPECT_EQ(static_cast<NeuralEnlarge*>(filter.get())->GetChromaLineCount(), code == 11 ? 0 : 24);
        filter->FinishRun();
    }
}

TEST(NeuralEnlargeTest, TypesAgreeWithinOneLevel) {
    auto source = MakeImage(20, 16, 11, SoftGrey);
    // Type 0 and Type 1 on the same 2x enlargement must agree within one level at every pixel.
    RunResult a = Enlarge(*source, 40, 32, 0);
    RunResult b = Enlarge(*source, 40, 32, 1);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_LE(std::abs(At(*a.output, x, y, 0) - At(*b.output, x, y, 0)), 1);
}

// At exact factors the grid positions fall on grid pixels, so the output is
// the network's prediction times 255.999 squared.
TEST(NeuralEnlargeTest, ExactDoublingIsTheNetworkPrediction) {
    auto source = MakeImage(20, 18, 11, SoftGrey);
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(s_neuralEnlargeNetwork));
    ASSERT_TRUE(network);
    struct Case {
        int32_t fx, fy, mode;
    };
    // 2x2, 2x1 and 1x2 enlargements map to modes 1, 2 and 3, matching the mode table.
    for (const Case& c : {Case{2, 2, 1}, Case{2, 1, 2}, Case{1, 2, 3}}) {
        RunResult r = Enlarge(*source, 20 * c.fx, 18 * c.fy);
        EXPECT_EQ(r.mode, c.mode);
        std::vector<double> luma(20 * 18);
        // Source luminance scaled to [0, 1], as EvaluateWindow is given it here.
        for (int32_t y = 0; y < 18; ++y)
            for (int32_t x = 0; x < 20; ++x) luma[y * 20 + x] = At(*source, x, y, 0) / 65535.0;
        int32_t worst = 0;
        // These ranges keep each 7x7 window inside the 20x18 source. Rows sy-3 to sy+3 reach at
        // most 16 and columns sx-3 to sx+3 at most 18.
        for (int32_t sy = 4; sy < 14; ++sy)
            for (int32_t sx = 4; sx < 16; ++sx) {
                const double* rows[7];
                for (int32_t i = 0; i < 7; ++i) rows[i] = &luma[(sy - 3 + i) * 20];
                double top[2], bottom[2];
                // One window yields a 2x2 block of predictions for source pixel (sx, sy): a top
                // row and a bottom row of two values each.
                NeuralEnlarge::EvaluateWindow(network.get(), rows, sx - 3, top, bottom, true);
                for (int32_t b = 0; b < 2; ++b)
                    for (int32_t a = 0; a < 2; ++a) {
                        double v;
                        // Mode 1 uses each prediction as it is. Mode 2 doubles only x, so each
                        // output is the mean of the two rows. Mode 3 doubles only y and averages
                        // the two columns.
                        if (c.mode == 1) v = (b ? bottom : top)[a];
                        else if (c.mode == 2) v = (top[a] + bottom[a]) / 2;
                        else v = b ? (bottom[0] + bottom[1]) / 2 : (top[0] + top[1]) / 2;
                        const int32_t ox = c.fx == 2 ? 2 * sx + a : sx, oy = c.fy == 2 ? 2 * sy + b : sy;
                        worst = std::max(worst,
                                         static_cast<int32_t>(std::fabs(At(*r.output, ox, oy, 0) - v * 65535.488)));
                    }
            }
        EXPECT_LE(worst, 1) << "mode " << c.mode;
    }
    // 4x on both axes must be mode 4, run as two stages.
    RunResult four = Enlarge(*source, 80, 72);
    EXPECT_EQ(four.mode, 4);
    EXPECT_EQ(four.stages, 2);
}

TEST(NeuralEnlargeTest, ThreadsGiveTheSameRowsAndAbortLeavesAPrefix) {
    auto source = MakeImage(30, 40, 25, [](int32_t x, int32_t y, int32_t c) {
        return static_cast<uint16_t>(30000 + 15000 * std::sin(x * 0.5 + c) * std::cos(y * 0.35));
    });
    std::unique_ptr<IxaImage> reference;
    // The first run, on one thread, becomes the reference. Runs on 2 and 3 threads must match it
    // byte for byte, with each row holding 60 pixels of 6 bytes.
    for (int32_t threads : {1, 2, 3}) {
        filtertest::ImageManager m(kAdaptiveScalingDescription, CreateNeuralEnlarge, source.get());
        SetScale(m.host.GetParams(), 30, 40, 60, 80);
        m.SetThreadCount(threads);
        auto out = std::make_unique<IxaImage>(60, 80, source->GetFormat());
        IxaImageAccessor acc(out.get(), 0);
        ASSERT_TRUE(m.Run(0, &acc, IntRect(0, 0, 60, 80)));
        if (!reference) {
            reference = std::move(out);
            continue;
        }
        for (int32_t y = 0; y < 80; ++y)
            ASSERT_EQ(std::memcmp(out->GetPixelAddress(0, y), reference->GetPixelAddress(0, y), 60 * 6), 0)
                << threads << " threads, row " << y;
    }
    filtertest::ImageManager m(kAdaptiveScalingDescription, CreateNeuralEnlarge, source.get());
    SetScale(m.host.GetParams(), 30, 40, 60, 80);
    m.SetThreadCount(1);
    m.abortAfter = 40;
    IxaImage out(60, 80, source->GetFormat());
    // The output is zeroed first so that rows the aborted run never wrote can be told apart.
    for (int32_t y = 0; y < 80; ++y) std::memset(out.GetPixelAddress(0, y), 0, 60 * 6);
    IxaImageAccessor acc(&out, 0);
    m.Run(0, &acc, IntRect(0, 0, 60, 80));
    int32_t rows = 0;
    // Counts the leading rows that match the reference. abortAfter must stop the run before all 80
    // rows.
    while (rows < 80 && std::memcmp(out.GetPixelAddress(0, rows), reference->GetPixelAddress(0, rows), 60 * 6) == 0)
        ++rows;
    EXPECT_LT(rows, 80);
    // The row at index rows may be partly written, so only the rows after it must still be all
    // zero.
    for (int32_t y = rows + 1; y < 80; ++y) {
        const auto* p = out.GetPixelAddress(0, y);
        for (int32_t i = 0; i < 60 * 6; ++i) ASSERT_EQ(p[i], 0) << "row " << y;
    }
}

TEST(NeuralEnlargeTest, RunningOutOfMemoryEndsTheRunAsFailed) {
    // Memory runs out at points spread over a run, on one thread and on
    // three: every run ends (none waits for a row that will never come) and
    // either fails or is whole.
    auto source = MakeImage(64, 8, 25, [](int32_t x, int32_t y, int32_t c) {
        return static_cast<uint16_t>(30000 + 15000 * std::sin(x * 0.7 + c) * std::cos(y * 0.5));
    });
    // Memory runs short only inside the run: -1 allocations means no limit.
    int64_t calls = 0;
    // Performs one run with an allocation allowance. It returns whether Run succeeded and leaves
    // the allocation count of that run in calls.
    const auto run = [&](int32_t threads, IxaImage& out, int64_t allowed) {
        filtertest::ImageManager m(kAdaptiveScalingDescription, CreateNeuralEnlarge, source.get());
        SetScale(m.host.GetParams(), 64, 8, 128, 16);
        m.SetThreadCount(threads);
        m.SetRowBudget(128 * 6 * 4);  // a window of 4 rows: writers wait for it
        IxaImageAccessor acc(&out, 0);
        const FailingAllocations scarce(allowed < 0 ? INT64_MAX : allowed);
        const bool ok = m.Run(0, &acc, IntRect(0, 0, 128, 16));
        calls = FailingAllocations::Calls();
        return ok;
    };
    IxaImage reference(128, 16, source->GetFormat());
    // An unlimited run on three threads gives the reference output and, through calls, the number
    // of allocations a whole run makes.
    ASSERT_TRUE(run(3, reference, -1));
    const int64_t total = calls;
    ASSERT_GT(total, 10);
    int32_t failed = 0;
    for (int32_t threads : {1, 3})
        for (int64_t allowed : {int64_t{0}, total / 8, total / 4, total / 2, total * 3 / 4}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << allowed << " allocations");
            IxaImage out(128, 16, source->GetFormat());
            if (!run(threads, out, allowed)) {
                ++failed;
                continue;
            }
            for (int32_t y = 0; y < 16; ++y)
                ASSERT_EQ(std::memcmp(out.GetPixelAddress(0, y), reference.GetPixelAddress(0, y), 128 * 6), 0) << y;
        }
    // At least six of the ten starved runs must fail.
    EXPECT_GE(failed, 6);
}

}  // namespace
