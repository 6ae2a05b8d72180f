/*
 * Tests the XL scaler's refinement stage, first through the threshold and shaping helpers in
 * namespace xl, then through whole runs. The runs use XlHost and RunXl to compare refined output
 * (refine true) against the plain cubic (refine false). Properties are checked on a skin-toned
 * field, a step edge, a black and white step, random alpha and random grey noise. Six tunings of
 * FillPattern are pinned by exact FNV hashes. Sample reads 16-bit samples only, so every image
 * passed to it must have 16 bits per channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/libs/gfxlib/xlscaler_support.h"

using namespace xltest;

namespace {

// Samples per pixel are taken as bytes per pixel over 2, and a sample sits at x times that count
// plus c in row y.
uint16_t Sample(const IxaImage& image, int32_t x, int32_t y, int32_t c) {
    const int32_t spp = image.GetFormat().GetBytesPerPixel() / 2;
    return reinterpret_cast<const uint16_t*>(image.GetPixelAddress(0, y))[x * spp + c];
}

TEST(XlRefineTest, Thresholds) {
    const xl::RowThresholds r0 = xl::MakeRowThresholds(0.0f);
    EXPECT_EQ(r0.edge, 6168.0f);
    EXPECT_EQ(r0.edgeRamp, static_cast<float>(6168.0f * 0.7));
    const xl::PixelThresholds p0 = xl::MakePixelThresholds(0.0f, 1.0f);
    EXPECT_EQ(p0.low, 2056.0f + 1028.0f);
    EXPECT_EQ(p0.high, 16448.0f);
    // At sharpness 0, low is the second argument times 2056 plus 1028, so a factor of 3 gives
    // 7196.
    EXPECT_EQ(xl::MakePixelThresholds(0.0f, 3.0f).low, 3 * 2056.0f + 1028.0f);
    for (float s : {0.5f, 1.0f, 1.5f}) {
        EXPECT_EQ(xl::MakeRowThresholds(s).edge, 12336.0f);
        const xl::PixelThresholds p = xl::MakePixelThresholds(s, 2.0f);
        // From sharpness 0.5 upward, low is the factor times 2056, so a factor of 2 gives 4112 and
        // the skin factor of 3 below gives 6168.
        EXPECT_EQ(p.low, 4112.0f);
        EXPECT_EQ(p.high, 14392.0f);
    }
    EXPECT_EQ(xl::SkinFactor(42000, 32000, 26000), 3.0f);
    EXPECT_EQ(xl::MakePixelThresholds(1.0f, xl::SkinFactor(42000, 32000, 26000)).low, 6168.0f);
    // The same proportions outside the brightness band, and a grey.
    EXPECT_EQ(xl::SkinFactor(42 * 300, 32 * 300, 26 * 300), 1.0f);
    EXPECT_EQ(xl::SkinFactor(65535, 65535, 65535), 1.0f);
    EXPECT_EQ(xl::SkinFactor(30000, 30000, 30000), 1.0f);
    // A 24-bit BGR document reaches the scaler as 16-bit RGB.
    EXPECT_TRUE(PixelFormat::FromCode(24).WithBitsPerChannel(16).Is(25));
}

TEST(XlRefineTest, Shape) {
    for (float a : {0.0f, 0.2f, 0.7f, 1.0f}) EXPECT_EQ(xl::Shape(a, 0.0f), a);
    EXPECT_EQ(xl::Shape(0.5f, 1.0f), 0.5f);
    for (float st : {0.5f, 1.0f, 2.6f}) {
        EXPECT_NEAR(xl::Shape(0.0f, st), 0.0f, 1e-6);
        EXPECT_NEAR(xl::Shape(1.0f, st), 1.0f, 1e-6);
    }
    // Exact equality means strength 2 must round exactly as two strength-1 passes do.
    for (float a : {0.1f, 0.3f, 0.8f}) EXPECT_EQ(xl::Shape(a, 2.0f), xl::Shape(xl::Shape(a, 1.0f), 1.0f));
    EXPECT_LT(xl::Shape(0.2f, 1.0f), 0.2f);
    EXPECT_GT(xl::Shape(0.8f, 1.0f), 0.8f);
}

// A skin-toned field with a small bump (range between tL and 3 tL): plain
// pixels are refined, skin pixels keep the cubic value.
TEST(XlRefineTest, SkinRaisesTheFlatThroughTheScaler) {
    for (int32_t code : {25, 27}) {
        SCOPED_TRACE(code);
        XlHost host(12, 12, PixelFormat::FromCode(code));
        // Code 25 is filled as 3 samples per pixel and code 27 as 4, with the fourth set to 65535.
        const int32_t spp = code == 25 ? 3 : 4;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                uint16_t* px = host.Row(y) + x * spp;
                px[0] = 26000;
                px[1] = 32000;
                // Only the centre pixel's sample 2 rises, from 42000 to 46500.
                px[2] = static_cast<uint16_t>((x == 6 && y == 6) ? 46500 : 42000);
                if (spp == 4) px[3] = 65535;
            }
        // 12 to 36 is 3x, with sharpness 1.0, edge 0.5, detail 0.5 and skin on.
        host.Scale(36, 36, 1.0, 0.5, 0.5, true);
        const auto off = RunXl(host, false);
        const auto skin = RunXl(host, true);
        // Equal hashes mean every pixel of the skin field kept its cubic value under refinement.
        EXPECT_EQ(HashImage(*off), HashImage(*skin));
        host.SetInt("skinFilter", 0);
        const auto plain = RunXl(host, true);
        EXPECT_NE(HashImage(*off), HashImage(*plain));
    }
}

// Writes the first width samples of each row, so it suits one-sample-per-pixel formats, with dark
// in columns 0 to 7 and light from column 8.
IxaImage* StepImage(XlHost& host, uint16_t dark, uint16_t light) {
    for (int32_t y = 0; y < host.image.GetHeight(); ++y)
        for (int32_t x = 0; x < host.image.GetWidth(); ++x) host.Row(y)[x] = x < 8 ? dark : light;
    return &host.image;
}

TEST(XlRefineTest, StepEdgeStaysNearItsRange) {
    for (int32_t factor : {2, 3})
        for (double edge : {0.0, 1.0})
            for (double detail : {0.0, 1.0}) {
                SCOPED_TRACE(testing::Message() << factor << "x edge " << edge << " detail " << detail);
                XlHost host(16, 6, PixelFormat::FromCode(11));
                StepImage(host, 10000, 50000);
                // Sharpness 1.5 at each factor, with edge and detail switched fully off or fully
                // on in every combination.
                host.Scale(16 * factor, 6 * factor, 1.5, edge, detail);
                const auto out = RunXl(host, true);
                // Before the soft clamp a value can overshoot the range by at
                // most the detail term (0.82 of the range) plus the cubic's
                // own overshoot; 9.8 % of that remains.
                for (int32_t y = 0; y < out->GetHeight(); ++y)
                    for (int32_t x = 0; x < out->GetWidth(); ++x) {
                        const int32_t v = Sample(*out, x, y, 0);
                        // The margin of 4400 applies on both sides of the 10000 to 50000 range.
                        ASSERT_GE(v, 10000 - 4400) << x;
                        ASSERT_LE(v, 50000 + 4400) << x;
                    }
                // The refinement steepens the edge: the sharp cubic (Catmull-Rom)
                // overshoots, the refined result pulls the overshoot in.
                const auto cubic = RunXl(host, false);
                int32_t cubicMin = 65535, refinedMin = 65535;
                // Row 3 crosses the vertical step in every output, so its minimum shows the
                // undershoot on the dark side.
                for (int32_t x = 0; x < out->GetWidth(); ++x) {
                    cubicMin = std::min<int32_t>(cubicMin, Sample(*cubic, x, 3, 0));
                    refinedMin = std::min<int32_t>(refinedMin, Sample(*out, x, 3, 0));
                }
                EXPECT_LT(cubicMin, 10000);
                EXPECT_GT(refinedMin, cubicMin);
            }
}

TEST(XlRefineTest, FlatExitKeepsTheCubicValueOutsideTheRange) {
    // Sharpness 0 at 3x: the B-spline spreads the white column two pixels
    // into black, where every window is black (L = H = 0).
    XlHost host(16, 6, PixelFormat::FromCode(11));
    StepImage(host, 0, 65535);
    host.Scale(48, 18, 0.0, 1, 1);
    const auto cubic = RunXl(host, false);
    const auto out = RunXl(host, true);
    bool found = false;
    for (int32_t x = 0; x < 48; ++x)
        if (Sample(*cubic, x, 9, 0) == 511) {
            found = true;
            EXPECT_EQ(Sample(*out, x, 9, 0), 511) << x;
        }
    EXPECT_TRUE(found);
}

TEST(XlRefineTest, AlphaKeepsTheSharpCubicValue) {
    XlHost host(20, 14, PixelFormat::FromCode(27));
    FillPattern(host.image);
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 20; ++x)
            host.Row(y)[4 * x + 3] = static_cast<uint16_t>((x * 7919 + y * 104729) & 0xFFFF);
    host.Scale(20, 14, 1.5, 1, 1);
    const auto out = RunXl(host, true);
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(Sample(*out, x, y, 3), host.Row(y)[4 * x + 3]);
    // At 1x the alpha must round-trip exactly; at 50 by 33 it must match the cubic bit for bit.
    host.Scale(50, 33, 0.6, 1, 1);
    const auto scaled = RunXl(host, true);
    const auto cubic = RunXl(host, false);
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 50; ++x) ASSERT_EQ(Sample(*scaled, x, y, 3), Sample(*cubic, x, y, 3));
}

TEST(XlRefineTest, DetailBoost) {
    XlHost host(40, 30, PixelFormat::FromCode(11));
    uint32_t seed = 99;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // A linear congruential generator; its upper bits give grey values from 15000 to
            // 44999.
            seed = seed * 1664525u + 1013904223u;
            host.Row(y)[x] = static_cast<uint16_t>(15000 + (seed >> 16) % 30000);
        }
    host.Scale(80, 60, 1.0, 0, 0);
    const auto base = RunXl(host, true);
    host.Set("sharpness", 0.0);
    const auto smooth = RunXl(host, false);  // the B-spline
    host.Set("sharpness", 1.0);
    host.Set("detailBoost", 1.0);
    const auto boosted = RunXl(host, true);
    std::vector<double> ratios;
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const int32_t v = Sample(*base, x, y, 0), s = Sample(*smooth, x, y, 0), b = Sample(*boosted, x, y, 0);
            // Only pixels where refinement moved the base away from the B-spline by more than 1500
            // count; each ratio is the boost's extra move per unit of that difference.
            if (std::abs(v - s) > 1500) ratios.push_back(static_cast<double>(b - v) / (v - s));
        }
    ASSERT_GT(ratios.size(), 100u);
    // Partial selection puts the median at the middle index without a full sort.
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 2], 0.82, 0.08);
}

TEST(XlRefineTest, RegressionHashes) {
    struct Case {
        double sharpness, edge, detail;
        bool skin;
        uint64_t hash;
    };
    const Case cases[] = {
        {1.5, 1.0, 0.0, true, 0x22e9b5e1ba134475ull},  {1.5, 0.4, 0.3, true, 0x3821fa8ca3ed5b07ull},
        {0.6, 0.4, 0.45, true, 0xd605bffd07e6b64bull}, {0.6, 0.4, 0.45, false, 0x620a7072c758b2baull},
        {0.0, 0.0, 1.0, true, 0x67a7df93ba4f741full},  {0.0, 1.0, 0.6, false, 0x4ef93d0e39bf5dd9ull},
    };
    for (const Case& c : cases) {
        XlHost host(32, 24, PixelFormat::FromCode(25));
        FillPattern(host.image);
        host.Scale(80, 60, c.sharpness, c.edge, c.detail, c.skin);
        const auto out = RunXl(host, true);
        // On a mismatch the actual hash is printed in hex beside the failure.
        EXPECT_EQ(HashImage(*out), c.hash) << std::hex << "0x" << HashImage(*out);
    }
}

}  // namespace
