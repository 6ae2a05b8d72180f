/*
 * Checks the XL scaling filter from its registered description down to its output, through the
 * XlHost helpers. It covers the parameter string and factory entry, the fixed-point kernel weights
 * and Lanczos table, and the per-column tables that SetUp builds. Weights are integers where 128
 * stands for 1.0, as t[0] and the Catmull-Rom weight at distance 0 show. Tables exist only between
 * SetUp and FinishRun. Whole runs are checked on flat fields, exact 1:1 copies, every channel
 * layout, an empty source part, the source rectangle a destination part needs, and a golden hash.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/libs/gfxlib/xlscaler_support.h"

using namespace xltest;

namespace {

TEST(XlScalerTest, DescriptionParams) {
    FilterDescription d(kXlScalerDescription);
    EXPECT_EQ(d.id, 0xA005);
    EXPECT_EQ(d.name, "Tessel XL scaling");
    EXPECT_EQ(d.flags, kFilterOverPartition);
    EXPECT_EQ(d.params,
              "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
              "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "
              "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;double sharpness; min=0; "
              "max=1.5;double edgeBoost; min=0; max=1;double detailBoost; min=0; max=1;bool skinFilter; "
              "def=true;");
    EXPECT_EQ(kBuiltInGfxFilters[kGfxXlScaler].factory, &CreateGfxFilter<MphView2>);
}

TEST(XlScalerTest, KernelAndTableGoldens) {
    const xl::CubicCoefficients bspline(0.0f);
    // B-spline weights in 128ths: 2/3 of 128 is 85.33 and 1/6 of 128 is 21.33, which land on 85
    // and 21.
    EXPECT_EQ(xl::WeightOf(xl::SharpCubic(bspline, 0.0f)), 85);
    EXPECT_EQ(xl::WeightOf(xl::SharpCubic(bspline, 1.0f)), 21);
    // The expected k1, k2 and k4 match the Catmull-Rom terms 1.5, 2.5 and 1. Its weight is 128 at
    // distance 0 and 0 at distance 1, which is why integer positions copy the source in the 1:1
    // test below.
    const xl::CubicCoefficients cr(1.5f);
    EXPECT_EQ(cr.m, 0.5f);
    EXPECT_EQ(cr.k1, 1.5f);
    EXPECT_EQ(cr.k2, 2.5f);
    EXPECT_EQ(cr.k4, 1.0f);
    EXPECT_EQ(xl::WeightOf(xl::SharpCubic(cr, 0.0f)), 128);
    EXPECT_EQ(xl::WeightOf(xl::SharpCubic(cr, 1.0f)), 0);

    // The table holds 256 entries per unit of distance: t[128] equals LanczosWeight(0.5), t[256]
    // is the zero at distance 1, t[384] is the negative lobe at 1.5, and the weight is 0 again at
    // distance 3.
    const int32_t* t = xl::LanczosTable();
    EXPECT_EQ(t[0], 128);
    EXPECT_EQ(t[128], 78);
    EXPECT_EQ(t[256], 0);
    EXPECT_EQ(t[384], -17);
    EXPECT_EQ(t[640], 3);
    EXPECT_EQ(xl::LanczosWeight(3.0f), 0);
    EXPECT_EQ(xl::LanczosWeight(0.5f), 78);

    EXPECT_NEAR(xl::BoostFactor(1.0f), 0.857, 0.001);
    EXPECT_EQ(xl::BoostFactor(0.5f), 0.15f);
    EXPECT_EQ(xl::BoostFactor(1.01f), 1.0f);
}

TEST(XlScalerTest, ColumnTables) {
    // Sharpness 0 at 1:1: every position at an integer, B-spline taps 21, 85, 21, 1.
    XlHost host(8, 4, PixelFormat::FromCode(25));
    host.Scale(8, 4, 0.0);
    auto f = MakeXl(host);
    IxaImage outImage(8, 4, PixelFormat::FromCode(25));
    IxaImageAccessor out(&outImage, 0);
    f->SetUp(IntRect(0, 0, 8, 4), 8, 4, out.GetFormat());
    ASSERT_TRUE(f->HasTables());
    // The four taps 21 + 85 + 21 + 1 add up to 128, so a flat input keeps its value.
    EXPECT_EQ(f->GetTable(MphView2::kS1)[3], 21);
    EXPECT_EQ(f->GetTable(MphView2::kS0)[3], 85);
    EXPECT_EQ(f->GetTable(MphView2::kS2)[3], 21);
    EXPECT_EQ(f->GetTable(MphView2::kS3)[3], 1);
    // 1:1 halves the boosts' damping to 0.857.
    host.Set("edgeBoost", 1);
    // The run is finished and set up again before the edge boost is read back. After the last
    // FinishRun no tables are left.
    f->FinishRun();
    f->SetUp(IntRect(0, 0, 8, 4), 8, 4, out.GetFormat());
    EXPECT_NEAR(f->GetEdgeBoost(), 0.857, 0.001);
    f->FinishRun();
    EXPECT_FALSE(f->HasTables());

    // 4 -> 8: positions -0.25, 0.25, 0.75 ...; sixth Lanczos tap on the nearer
    // side; a position of exactly .5 (2 -> 4 with an offset) rounds nx up.
    XlHost half(4, 4, PixelFormat::FromCode(25));
    // The destination stays 4 pixels wide while sourceWidth 2 maps 2 source columns onto it, so
    // each output column steps 0.5 in the source. sourceX 0.25 moves the first position to 0.
    half.Scale(4, 4);
    half.Set("sourceX", 0.25);  // positions 0, 0.5, 1, ...
    half.Set("sourceWidth", 2);
    auto g = MakeXl(half);
    g->SetUp(IntRect(0, 0, 4, 4), 4, 4, out.GetFormat());
    ASSERT_TRUE(g->HasTables());
    // Column 1 sits at 0.5: nx rounds up to 1, column 0 is the nearer
    // neighbour (0.5 against 1.5), so the sixth tap is nx - 3 at 2.5.
    const int32_t colBase = 3 - 0;
    // Column 1: nx - 3 is 1 - 3 = -2, plus colBase 3 gives 1, and times 3 gives 3. Its weight is
    // the table value at distance 2.5, t[640] = 3.
    EXPECT_EQ(g->GetTable(MphView2::kFarOff)[1], (-2 + colBase) * 3);
    EXPECT_EQ(g->GetTable(MphView2::kFarW)[1], xl::LanczosWeight(2.5f));
    // Column 0 at 0 exactly: both neighbours at 1, the tap goes to nx + 3.
    EXPECT_EQ(g->GetTable(MphView2::kFarOff)[0], (3 + colBase) * 3);
    g->FinishRun();
}

TEST(XlScalerTest, FlatFieldsStayFlat) {
    // A constant field must come out unchanged at every sharpness and size, including channels at
    // 0 and 65535, where weights not adding up to the full scale would show.
    for (double sharpness : {0.0, 0.6, 1.5})
        for (int32_t dw : {7, 16, 29, 61}) {
            SCOPED_TRACE(testing::Message() << sharpness << " -> " << dw);
            XlHost host(12, 9, PixelFormat::FromCode(27));
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 12; ++x) {
                    // Four 16-bit channels, 8 bytes per pixel, copied into every pixel of the 12 x
                    // 9 source.
                    const uint16_t px[4] = {12345, 65535, 0, 40000};
                    std::memcpy(host.Row(y) + 4 * x, px, 8);
                }
            // Heights follow dw * 3 / 4: 7 -> 5, 16 -> 12, 29 -> 21 and 61 -> 45, so both
            // shrinking and enlarging the 12 x 9 source are covered.
            host.Scale(dw, dw * 3 / 4, sharpness, 1, 1);
            auto out = RunXl(host, true);
            for (int32_t y = 0; y < out->GetHeight(); ++y) {
                const auto* row = reinterpret_cast<const uint16_t*>(out->GetPixelAddress(0, y));
                for (int32_t x = 0; x < out->GetWidth(); ++x) {
                    ASSERT_EQ(row[4 * x], 12345);
                    ASSERT_EQ(row[4 * x + 1], 65535);
                    ASSERT_EQ(row[4 * x + 2], 0);
                    ASSERT_EQ(row[4 * x + 3], 40000);
                }
            }
        }
}

TEST(XlScalerTest, CatmullRomAtOneToOneReproducesTheSource) {
    XlHost host(23, 17, PixelFormat::FromCode(25));
    FillPattern(host.image);
    // Sharpness 1.5 gives taps of 128 and 0 at integer positions, so at 23 x 17 -> 23 x 17 every
    // byte must match the source, 23 pixels of 6 bytes per row.
    host.Scale(23, 17, 1.5);
    auto out = RunXl(host, false);
    for (int32_t y = 0; y < 17; ++y)
        ASSERT_EQ(std::memcmp(out->GetPixelAddress(0, y), host.image.GetPixelAddress(0, y), 23 * 6), 0) << y;
}

TEST(XlScalerTest, AnyChannelCountRuns) {
    // Grey, alpha-grey, RGB, padded RGB, ARGB, CMYK at 16 bits, and an 8-bit
    // RGB source read as 16 bits.
    for (int32_t code : {11, 13, 25, 26, 27, 28, 20}) {
        SCOPED_TRACE(code);
        XlHost host(10, 6, PixelFormat::FromCode(code));
        // Every byte is set to 0x80, so a 16-bit channel reads 0x8080. The 8-bit source's 0x80
        // must also come out as 0x8080 (128 * 257), since the output is 16 bits per channel for
        // each code.
        for (int32_t y = 0; y < 6; ++y)
            std::memset(host.image.GetPixelAddress(0, y), 0x80, 10 * host.image.GetFormat().GetBytesPerPixel());
        host.Scale(25, 15, 1.0, 0.5, 0.5);
        auto out = RunXl(host, true);
        EXPECT_EQ(out->GetFormat().GetBitsPerChannel(), 16);
        // (12, 7) lies inside the 25 x 15 output, away from its borders.
        const auto* row = reinterpret_cast<const uint16_t*>(out->GetPixelAddress(12, 7));
        for (int32_t c = 0; c < out->GetFormat().GetChannelCount(); ++c) EXPECT_EQ(row[c], 0x8080) << c;
    }
}

TEST(XlScalerTest, EmptyPartStillCommitsItsRows) {
    // Source width 0: no tables, every row committed once (zeros).
    XlHost host(10, 6, PixelFormat::FromCode(25));
    host.Scale(20, 12);
    host.Set("sourceWidth", 0);
    IxaImage outImage(20, 12, PixelFormat::FromCode(25));
    // The output is filled with 0xFF first, so a zero afterwards proves each row was written.
    for (int32_t y = 0; y < 12; ++y) std::memset(outImage.GetPixelAddress(0, y), 0xFF, 20 * 6);
    IxaImageAccessor out(&outImage, 0);
    auto f = MakeXl(host);
    f->SetUp(IntRect(0, 0, 20, 12), 20, 12, out.GetFormat());
    // With zero source width SetUp builds no tables, yet RunRows still writes every row.
    EXPECT_FALSE(f->HasTables());
    f->RunRows(&out);
    f->FinishRun();
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t i = 0; i < 20 * 6; ++i) ASSERT_EQ(outImage.GetPixelAddress(0, y)[i], 0) << y;
}

TEST(XlScalerTest, SourceRect) {
    XlHost host(100, 50, PixelFormat::FromCode(25));
    host.Scale(400, 200);
    auto f = MakeXl(host);
    IntRect r(40, 20, 8, 4);
    // The part 40..48 x 20..24 maps by a factor of 4 to source x 10..12 and y 5..6. The result
    // reaches 4 pixels before and 5 after that span: 10 - 4 = 6 and 12 + 5 = 17 = 6 + 11; 5 - 4 =
    // 1 and 6 + 5 = 11 = 1 + 10.
    f->GetSourceRect(r, 0);
    // x 10, width 2 -> (floor(6), ceil(11)); y 5, height 1 -> (1, 10).
    EXPECT_EQ(r, IntRect(6, 1, 11, 10));
}

TEST(XlScalerTest, RegressionHashWithoutRefinement) {
    XlHost host(32, 24, PixelFormat::FromCode(25));
    FillPattern(host.image);
    host.Scale(96, 72, 1.0);
    auto out = RunXl(host, false);
    // Golden hash of the 3x enlargement of the pattern. Any change in kernels, tables or rounding
    // alters it, and the hex value is printed on failure.
    EXPECT_EQ(HashImage(*out), 0xbe71be7194505952ull) << std::hex << HashImage(*out);
}

}  // namespace
