/*
 * Runs four small filters and a pass-through filter through the shared filter-run support and
 * checks their output. MakeImage builds a source image, ImageHost holds the filter's parameters
 * over it, RunFilter creates the filter, runs it over a rectangle and returns the result, and At
 * reads one channel of one pixel. Many expected values are exact integer formulas built from the
 * filters' fixed-point weights, where 16384 or 4096 stands for one. Some tests keep the filter
 * through RunFilter's last argument and call SetUp again to inspect its tables; those must call
 * FinishRun before deleting the filter.
 */
#include "libs/gfxlib/smallfilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/random.h"
#include "filterrun_support.h"
#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/reducejpegartifacts.h"

using filtertest::At;
using filtertest::ImageHost;
using filtertest::MakeImage;
using filtertest::RunFilter;

namespace {

// Gives deterministic per-pixel noise in 0..65535. The coordinates and the channel are multiplied
// by fixed odd constants, XORed, mixed with shifts and masked to 16 bits, so every run and every
// partition of a run sees the same image.
int32_t Noise(int32_t x, int32_t y, int32_t c) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ (c * 0x27D4EB2Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return static_cast<int32_t>((h ^ (h >> 13)) & 0xFFFF);
}

// ---------------------------------------------------------------------------
// Artifact reduction

TEST(ReduceJpegArtifactsTest, AmountZeroCopiesAndFlatStaysFlat) {
    // With Amount 0 the colour channels 0..2 must come out identical to the noisy source.
    auto noisy = MakeImage(24, 16, 25, Noise);
    ImageHost host(kReduceJpegArtifactsDescription, noisy.get());
    host.Set("Amount", 0);
    auto out = RunFilter(CreateGfxFilter<ReduceJpegArtifacts>, host, 24, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(At(*out, x, y, c), At(*noisy, x, y, c));

    // Each channel gets its own constant, and channel 3 is checked too. Smoothing a constant gives
    // back that constant, so full strength must not change any value.
    auto flat = MakeImage(12, 12, 27, [](int32_t, int32_t, int32_t c) { return 1000 + 9000 * c; });
    ImageHost flatHost(kReduceJpegArtifactsDescription, flat.get());
    flatHost.Set("Amount", 100);
    auto flatOut = RunFilter(CreateGfxFilter<ReduceJpegArtifacts>, flatHost, 12, 12);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x)
            for (int32_t c = 0; c < 4; ++c) ASSERT_EQ(At(*flatOut, x, y, c), 1000 + 9000 * c);
}

TEST(ReduceJpegArtifactsTest, SpikeKeepsTheSmoothedValue) {
    // The smoothing is separable with per-axis taps 21, 86, 21 out of 128. The centre therefore
    // weighs 86*86 = 7396 of 16384, and each diagonal neighbour 21*21 = 441. This gives
    // 7396*10280/16384 = 4640 at (4, 4).
    auto spike = MakeImage(9, 9, 11, [](int32_t x, int32_t y, int32_t) { return x == 4 && y == 4 ? 10280 : 0; });
    ImageHost host(kReduceJpegArtifactsDescription, spike.get());
    host.Set("Amount", 100);
    auto out = RunFilter(CreateGfxFilter<ReduceJpegArtifacts>, host, 9, 9);
    // Gradient 2726 (Gx = Gy = 1927.5) is below 3084: about 45 % stays.
    EXPECT_EQ(At(*out, 4, 4, 0), 7396 * 10280 / 16384);
    EXPECT_EQ(At(*out, 3, 3, 0), 441 * 10280 / 16384);
    // "Amount" 50: half way back to the source.
    host.Set("Amount", 50);
    auto half = RunFilter(CreateGfxFilter<ReduceJpegArtifacts>, host, 9, 9);
    // Amount 50 moves 64 of 128 of the way from the source to the full result. For example, (4640
    // - 10280) * 64 >> 7 = -2820, so the expected value is 7460.
    EXPECT_EQ(At(*half, 4, 4, 0), 10280 + (((7396 * 10280 / 16384 - 10280) * 64) >> 7));
}

// The straight step lies at x = 10, and the slanted one along 2x + y = 20. Each inner output pixel
// is compared with the minimum and maximum of its 3 x 3 source neighbourhood.
TEST(ReduceJpegArtifactsTest, StepEdgeStaysWithinTheLocalRange) {
    // A straight and a slanted step of 10280.
    for (int32_t slant : {0, 1}) {
        auto step = MakeImage(20, 20, 11, [slant](int32_t x, int32_t y, int32_t) {
            return 2 * x + slant * y >= 20 ? 10280 + 20000 : 20000;
        });
        ImageHost host(kReduceJpegArtifactsDescription, step.get());
        host.Set("Amount", 100);
        auto out = RunFilter(CreateGfxFilter<ReduceJpegArtifacts>, host, 20, 20);
        for (int32_t y = 1; y < 19; ++y)
            for (int32_t x = 1; x < 19; ++x) {
                int32_t lo = 65535, hi = 0;
                for (int32_t j = -1; j <= 1; ++j)
                    for (int32_t i = -1; i <= 1; ++i) {
                        lo = std::min<int32_t>(lo, At(*step, x + i, y + j, 0));
                        hi = std::max<int32_t>(hi, At(*step, x + i, y + j, 0));
                    }
                const int32_t v = At(*out, x, y, 0);
                // 9.8 % (6425 / 65536) of an overshoot passes the soft clamp.
                ASSERT_GE(v, lo - (10280 * 6425 >> 16)) << x << "," << y;
                ASSERT_LE(v, hi + (10280 * 6425 >> 16)) << x << "," << y;
                // Where the neighbourhood is uniform, the value must be kept exactly, with no
                // overshoot at all.
                if (hi == lo) {
                    ASSERT_EQ(v, lo);
                }
            }
        // Across a straight edge the source is kept (gradient above 16448).
        if (slant == 0)
            for (int32_t y = 2; y < 18; ++y) {
                // Columns 9 and 10 sit on either side of the straight edge. The 1100 tolerance is
                // slightly above the 1007 overshoot bound.
                EXPECT_NEAR(At(*out, 9, y, 0), 20000, 1100) << y;
                EXPECT_NEAR(At(*out, 10, y, 0), 30280, 1100) << y;
            }
    }
}

// The step at x = 6 is present in every channel, so alpha and colour start from equal values.
TEST(ReduceJpegArtifactsTest, AlphaIsOnlySmoothed) {
    // A step in alpha and in colour: alpha gets the plain 3 x 3 smoothing.
    auto image = MakeImage(12, 8, 27, [](int32_t x, int32_t, int32_t) { return x >= 6 ? 50000 : 10000; });
    ImageHost host(kReduceJpegArtifactsDescription, image.get());
    host.Set("Amount", 100);
    auto out = RunFilter(CreateGfxFilter<ReduceJpegArtifacts>, host, 12, 8);
    for (int32_t x = 1; x < 11; ++x) {
        int32_t sum = 0;
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i) {
                // Rebuilds the separable weight of tap (i, j) from the 21/86 taps: 7396 for the
                // centre, 1806 for edge taps and 441 for corners. Together they sum to 16384.
                const int32_t w = (i == 0 ? 86 : 21) * (j == 0 ? 86 : 21);
                sum += (w == 86 * 86 ? 7396 : w == 86 * 21 ? 1806 : 441) * At(*image, x + i, 4 + j, 3);
            }
        // Integer division by 16384 mirrors the fixed-point normalisation of the plain smoothing.
        EXPECT_EQ(At(*out, x, 4, 3), sum / 16384) << x;
    }
    // The colour channels are refined: the edge keeps its source values.
    EXPECT_NE(At(*out, 5, 4, 0), At(*out, 5, 4, 3));
}

// ---------------------------------------------------------------------------
// Down-sampler

void SetArea(ImageHost& host, double sx, double sy, double sw, double sh, int32_t dw, int32_t dh) {
    // The source rectangle is given in real-valued source pixels, and the destination size in
    // whole pixels.
    host.Set("sourceX", sx);
    host.Set("sourceY", sy);
    host.Set("sourceWidth", sw);
    host.Set("sourceHeight", sh);
    host.SetInt("destWidth", dw);
    host.SetInt("destHeight", dh);
}

// Maps a 10 x 5 area at (3, 2) to a 10 x 5 destination. At scale one, each output pixel must be
// the offset source pixel.
TEST(DownSamplerTest, ScaleOneCopiesAndThreeToTwoWeighs) {
    auto source = MakeImage(20, 10, 25, Noise);
    ImageHost host(kDownSamplerDescription, source.get());
    SetArea(host, 3, 2, 10, 5, 10, 5);
    auto out = RunFilter(CreateGfxFilter<DownSampler>, host, 10, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 10; ++x)
            for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(At(*out, x, y, c), At(*source, x + 3, y + 2, c));

    // Three source pixels go into two outputs, so each output covers 1.5 source pixels. Output 0
    // gets all of a and half of b, where 8192*10001 >> 14 = 5000. The sum of 35001 is scaled by
    // about 2/3, giving 23334.
    const int32_t a = 30001, b = 10001, c = 50001;
    auto three = MakeImage(3, 1, 11, [&](int32_t x, int32_t, int32_t) { return x == 0 ? a : x == 1 ? b : c; });
    ImageHost h3(kDownSamplerDescription, three.get());
    SetArea(h3, 0, 0, 3, 1, 2, 1);
    auto two = RunFilter(CreateGfxFilter<DownSampler>, h3, 2, 1);
    // Weights 16384 + 8192 and 8192 + 16384.
    EXPECT_EQ(At(*two, 0, 0, 0), static_cast<int32_t>((a + (8192 * b >> 14)) * (16384.24 / 24576)));
    EXPECT_EQ(At(*two, 1, 0, 0), static_cast<int32_t>(((8192 * b >> 14) + c) * (16384.24 / 24576)));
}

// The reference for each output pixel is an area average. Every source pixel is weighted by its
// overlap with the output footprint [x*sx, (x+1)*sx) times [y*sy, (y+1)*sy). The tolerance of one
// level absorbs fixed-point rounding.
TEST(DownSamplerTest, LongReductionIsTheAreaAverage) {
    auto source = MakeImage(103, 71, 11, Noise);
    ImageHost host(kDownSamplerDescription, source.get());
    SetArea(host, 0, 0, 103, 71, 7, 5);
    auto out = RunFilter(CreateGfxFilter<DownSampler>, host, 7, 5);
    const double sx = 103.0 / 7, sy = 71.0 / 5;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            double sum = 0, weight = 0;
            for (int32_t j = 0; j < 71; ++j)
                for (int32_t i = 0; i < 103; ++i) {
                    const double wx = std::max(0.0, std::min(i + 1.0, (x + 1) * sx) - std::max<double>(i, x * sx));
                    const double wy = std::max(0.0, std::min(j + 1.0, (y + 1) * sy) - std::max<double>(j, y * sy));
                    sum += wx * wy * At(*source, i, j, 0);
                    weight += wx * wy;
                }
            EXPECT_NEAR(At(*out, x, y, 0), sum / weight, 1.0) << x << "," << y;
        }
}

TEST(DownSamplerTest, RowsSpanningMoreThan131072SourcePixels) {
    // Positions in 1/16384 source pixels pass 2^31 past source column 131072.
    constexpr int32_t kWide = 140000;
    // The ramp is computed in 64 bits because x * 65535 exceeds the int32 range for columns near
    // 140000.
    auto ramp = MakeImage(kWide, 1, 11, [](int32_t x, int32_t, int32_t) {
        return static_cast<int32_t>(int64_t{x} * 65535 / (kWide - 1));
    });
    ImageHost host(kDownSamplerDescription, ramp.get());
    SetArea(host, 0, 0, kWide, 1, kWide / 2, 1);
    auto out = RunFilter(CreateGfxFilter<DownSampler>, host, kWide / 2, 1);
    // Halving the width makes each output pixel the mean of two adjacent source pixels. The test
    // counts outputs that stray from that mean by more than one level.
    int32_t wrong = 0;
    for (int32_t x = 0; x < kWide / 2; ++x) {
        const double mean = (At(*ramp, 2 * x, 0, 0) + At(*ramp, 2 * x + 1, 0, 0)) / 2.0;
        wrong += std::abs(At(*out, x, 0, 0) - mean) > 1.0;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(DownSamplerTest, ZeroWeightSliverAndAccumulatorLimits) {
    // 2 rows enlarged 20000x: row 19999 covers 1/20000 of source row 0 at
    // its bottom, which weighs trunc(0.82) = 0.
    auto source = MakeImage(2, 2, 11, [](int32_t x, int32_t y, int32_t) { return 1000 + 100 * x + 10000 * y; });
    ImageHost host(kDownSamplerDescription, source.get());
    SetArea(host, 0, 0, 2, 2, 2, 40000);
    // Only row 19999 is run, as a one-row part. That output row lies entirely within source row 0,
    // so it must equal row 0 exactly.
    auto out = RunFilter(CreateGfxFilter<DownSampler>, host, 2, 40000, IntRect(0, 19999, 2, 1));
    EXPECT_EQ(At(*out, 0, 19999, 0), 1000);
    EXPECT_EQ(At(*out, 1, 19999, 0), 1100);

    // The accumulator is reserved for the part's width; a wider row that
    // cannot grow it is committed as zeros.
    auto wide = MakeImage(40, 4, 11, [](int32_t, int32_t, int32_t) { return 5000; });
    ImageHost wideHost(kDownSamplerDescription, wide.get());
    SetArea(wideHost, 0, 0, 40, 4, 40, 4);
    GfxFilter* filter = nullptr;
    // The run covers the left 20 columns only, and the filter object is kept for direct calls
    // afterwards.
    RunFilter(CreateGfxFilter<DownSampler>, wideHost, 40, 4, IntRect(0, 0, 20, 4), &filter);
    auto* down = static_cast<DownSampler*>(filter);
    // SetUp for a 20-wide part reserves a capacity of 40. Capping growth at that capacity keeps
    // the accumulator from being enlarged later.
    filter->SetUp(IntRect(0, 0, 20, 4), 40, 4, wide->GetFormat());
    EXPECT_EQ(down->GetCapacity(), 20u * 2);
    down->SetGrowthLimit(down->GetCapacity());
    IxaImage image(40, 4, wide->GetFormat());
    IxaImageAccessor acc(&image, 0);
    // A row of width 20 fits the reserved accumulator and yields the source value.
    filter->ProcessRow(0, 1, 20, &acc);
    EXPECT_EQ(At(image, 19, 1, 0), 5000);
    // Row 2 is pre-filled with 0xFF bytes, so the zeros written next can be told apart from
    // untouched memory.
    std::fill_n(image.GetPixelAddress(0, 2), 80, 0xFF);
    // A 40-wide row needs more than the capped accumulator, so every pixel of that row must be
    // written as zero.
    filter->ProcessRow(0, 2, 40, &acc);
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(At(image, x, 2, 0), 0);
    filter->FinishRun();
    delete filter;
}

TEST(DownSamplerTest, AbortLeavesTheRowUnwritten) {
    // 4 : 1; per output row one poll of the row loop and one per source row.
    auto source = MakeImage(16, 16, 11, [](int32_t, int32_t, int32_t) { return 7000; });
    ImageHost host(kDownSamplerDescription, source.get());
    SetArea(host, 0, 0, 16, 16, 4, 4);
    // Once the abort is seen, output row 1 is dropped while only partly accumulated. Rows 1 to 3
    // therefore keep the output's zeros, and row 0 stays complete.
    host.abortAfter = 7;  // the second source row of output row 1
    auto out = RunFilter(CreateGfxFilter<DownSampler>, host, 4, 4);
    EXPECT_EQ(At(*out, 3, 0, 0), 7000);
    for (int32_t y = 1; y < 4; ++y) EXPECT_EQ(At(*out, 0, y, 0), 0) << y;
}

// ---------------------------------------------------------------------------
// Film grain

TEST(FilmGrainTest, AmountsAndTable) {
    auto source = MakeImage(30, 6, 25, Noise);
    ImageHost host(kFilmGrainDescription, source.get());
    // Grain 0 must copy the colour channels unchanged.
    host.Set("Film Grain", 0);
    auto copy = RunFilter(CreateGfxFilter<FilmGrain>, host, 30, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 30; ++x)
            for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(At(*copy, x, y, c), At(*source, x, y, c));

    host.Set("Film Grain", 100);
    GfxFilter* filter = nullptr;
    RunFilter(CreateGfxFilter<FilmGrain>, host, 30, 6, IntRect(), &filter);
    auto* grain = static_cast<FilmGrain*>(filter);
    // Full grain strength gives an amplitude of 9000.
    EXPECT_EQ(grain->GetAmplitude(), 9000);
    filter->SetUp(IntRect(0, 0, 30, 6), 30, 6, source->GetFormat());
    ASSERT_EQ(grain->GetTable().size(), 16384u);
    // Reseeds a Random the way the filter does from its amplitude. Each of the 16384 table entries
    // must match the next draw in [-9000, 9000].
    Random random(static_cast<int32_t>(9000u - 0x3FFE8532u));
    int32_t low = 0, high = 0;
    for (int32_t v : grain->GetTable()) {
        ASSERT_EQ(v, random.NextInRange(-9000, 9000));
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // The draws reach the bottom of the range, but the test requires the top value to stay between
    // 8990 and 8999.
    EXPECT_EQ(low, -9000);
    EXPECT_LE(high, 8999);
    EXPECT_GE(high, 8990);
    // FinishRun must release the table.
    filter->FinishRun();
    EXPECT_TRUE(grain->GetTable().empty());
    delete filter;
}

TEST(FilmGrainTest, RowsDependOnYOnlyAndScaleWithBrightness) {
    auto source = MakeImage(64, 40, 25, [](int32_t x, int32_t, int32_t) { return x < 32 ? 10000 : 55000; });
    ImageHost host(kFilmGrainDescription, source.get());
    host.Set("Film Grain", 60);
    auto whole = RunFilter(CreateGfxFilter<FilmGrain>, host, 64, 40);
    // A part starting at row 17 must reproduce the whole run's rows byte for byte, because the
    // grain depends on y and not on where a part starts.
    auto part = RunFilter(CreateGfxFilter<FilmGrain>, host, 64, 40, IntRect(0, 17, 64, 9));
    for (int32_t y = 17; y < 26; ++y)
        ASSERT_EQ(std::memcmp(whole->GetPixelAddress(0, y), part->GetPixelAddress(0, y), 64 * 6), 0) << y;
    // Amplitude ((m + 65536) >> 2) / 2^15: 0.576 at 10000, 0.920 at 55000.
    double dark = 0, light = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            dark += std::abs(At(*whole, x, y, 1) - 10000);
            light += std::abs(At(*whole, x + 32, y, 1) - 55000);
        }
    // Compares the mean absolute grain on the light half with that on the dark half. The expected
    // ratio is (120536 >> 2) / (75536 >> 2) = 30134 / 18884, about 1.60.
    EXPECT_NEAR(light / dark, (120536 >> 2) / static_cast<double>(75536 >> 2), 0.1);
    // Offsets move the input.
    host.SetInt("Xoffset", 32);
    host.Set("Film Grain", 0);
    auto moved = RunFilter(CreateGfxFilter<FilmGrain>, host, 32, 40);
    EXPECT_EQ(At(*moved, 0, 0, 0), 55000);
}

// ---------------------------------------------------------------------------
// Unsharp masking

TEST(UnsharpMaskingTest, Kernels) {
    auto source = MakeImage(10, 10, 11, [](int32_t, int32_t, int32_t) { return 30000; });
    ImageHost host(kUnsharpMaskingDescription, source.get());
    // Radius 2 gives a 5 x 5 kernel. Intensity 1 with no blur gives a sharpening kernel.
    host.Set("radius", 2);
    host.Set("intensity", 1);
    host.Set("blur", 0);
    GfxFilter* filter = nullptr;
    auto flat = RunFilter(CreateGfxFilter<UnsharpMasking>, host, 10, 10, IntRect(), &filter);
    auto* usm = static_cast<UnsharpMasking*>(filter);
    filter->SetUp(IntRect(0, 0, 10, 10), 10, 10, source->GetFormat());
    ASSERT_EQ(usm->GetRadius(), 2);
    const std::vector<int32_t> kernel = usm->GetKernel();
    ASSERT_EQ(kernel.size(), 25u);
    int32_t sum = 0;
    for (int32_t v : kernel) sum += v;
    // The kernel sums to exactly 4096, so the centre exceeds 4096 while its left neighbour (11)
    // and upper neighbour (7) are negative. A flat image must therefore stay flat.
    EXPECT_EQ(sum, 4096);
    EXPECT_GT(kernel[12], 4096);
    EXPECT_LT(kernel[11], 0);
    EXPECT_LT(kernel[7], 0);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(At(*flat, x, y, 0), 30000);

    host.Set("blur", 0.5);
    host.Set("intensity", 0);
    // FinishRun followed by SetUp rebuilds the kernel from the changed parameters.
    filter->FinishRun();
    filter->SetUp(IntRect(0, 0, 10, 10), 10, 10, source->GetFormat());
    // The radius parameter still sizes the kernel.
    ASSERT_EQ(usm->GetRadius(), 2);
    // For blur 0.5 the reference expects a per-axis falloff of exp(-i*i*D) with D = 1/0.51,
    // normalised by the total S over the 5 x 5 cells.
    const double D = 1 / 0.51;
    double S = 0;
    for (int32_t j = -2; j <= 2; ++j)
        for (int32_t i = -2; i <= 2; ++i) S += std::exp(-(i * D * i)) * std::exp(-(j * D * j));
    int32_t rest = 0;
    // Every cell other than the centre is rounded to the nearest integer. The centre takes the
    // remainder, so the kernel still sums to exactly 4096.
    for (int32_t cell = 0; cell < 25; ++cell) {
        if (cell == 12) continue;
        const int32_t i = cell % 5 - 2, j = cell / 5 - 2;
        const auto expected = static_cast<int32_t>(std::floor(4096 / S * std::exp(-(i * D * i)) * std::exp(-(j * D * j)) + 0.5));
        EXPECT_EQ(usm->GetKernel()[cell], expected) << cell;
        rest += expected;
    }
    EXPECT_EQ(usm->GetKernel()[12], 4096 - rest);
    filter->FinishRun();
    delete filter;
}

TEST(UnsharpMaskingTest, OffsetsBandAndStrongKernels) {
    auto source = MakeImage(40, 12, 11, [](int32_t x, int32_t, int32_t) { return x < 20 ? 0 : 65535; });
    ImageHost host(kUnsharpMaskingDescription, source.get());
    // With radius 0 and Xoffset 20, output column 0 reads source column 20, which is 65535.
    host.Set("radius", 0);
    host.SetInt("Xoffset", 20);
    auto moved = RunFilter(CreateGfxFilter<UnsharpMasking>, host, 20, 12);
    EXPECT_EQ(At(*moved, 0, 0, 0), 65535);

    // The strongest settings on a hard edge: the sums need 64 bits; the
    // result stays in the band of the 5 x 5 neighbourhood.
    host.SetInt("Xoffset", 0);
    // Radius 50 and intensity 10 on the edge at x = 20: away from the edge the output equals the
    // source, and no value may exceed 65535.
    host.Set("radius", 50);
    host.Set("intensity", 10);
    auto hard = RunFilter(CreateGfxFilter<UnsharpMasking>, host, 40, 3);
    for (int32_t x = 0; x < 40; ++x) {
        const int32_t v = At(*hard, x, 1, 0);
        if (x < 18) {
            EXPECT_EQ(v, 0) << x;
        }
        if (x >= 22) {
            EXPECT_EQ(v, 65535) << x;
        }
        EXPECT_LE(v, 65535);
    }
    // A small kernel (r = 1) reads the 5 x 5 band beyond its own window.
    host.Set("radius", 1);
    host.Set("intensity", 1);
    auto small = RunFilter(CreateGfxFilter<UnsharpMasking>, host, 40, 3);
    EXPECT_EQ(At(*small, 19, 1, 0), 0);
    EXPECT_EQ(At(*small, 20, 1, 0), 65535);
}

TEST(DummyFilterTest, Copies) {
    auto source = MakeImage(9, 4, 27, Noise);
    ImageHost host(kDummyFilterDescription, source.get());
    // A full byte comparison of every row checks that the dummy filter copies exactly.
    auto out = RunFilter(CreateGfxFilter<DummyFilter>, host, 9, 4);
    for (int32_t y = 0; y < 4; ++y)
        ASSERT_EQ(std::memcmp(out->GetPixelAddress(0, y), source->GetPixelAddress(0, y), 9 * 8), 0);
}

}  // namespace
