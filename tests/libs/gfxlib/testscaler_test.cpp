/*
 * Checks the nearest-neighbour test scaler through a small host that owns an in-memory source
 * image and returns it as the input accessor for every index. Each test sets the source and
 * destination sizes as real parameters on the host before Make creates the filter. RunAll then
 * calls SetUp, RunRows and FinishRun in that order over one output rectangle. The tests cover the
 * description string, pixel repetition at 2x, posterize and the thread tint at 16 and 8 bits, how
 * far the source rectangle reaches, and a run that fails when a source row is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/testscaler.h"
#include "tests/libs/gfxlib/filterrun_support.h"

namespace {

class ScalerHost : public GfxFilterHost {
public:
    ScalerHost(int32_t width, int32_t height, const PixelFormat& format)
        : GfxFilterHost(kTestScalerDescription), image(width, height, format), input(&image, 0) {}
    // The index is ignored, so whatever input the filter asks for, it reads from image.
    ImageAccessor* GetInputAccessor(int32_t) override { return &input; }
    // Parameters are found by name, so each name must match an entry in the description's
    // parameter string.
    void Set(const char* name, double value) { GetParams()->SetReal(GetParams()->Find(name), value); }
    // Only the four sizes are set, and the offsets keep their current values, so the whole source
    // maps onto the whole destination only while sourceX and sourceY are untouched.
    void Scale(double sw, double sh, double dw, double dh) {
        Set("sourceWidth", sw);
        Set("sourceHeight", sh);
        Set("destWidth", dw);
        Set("destHeight", dh);
    }
    IxaImage image;
    IxaImageAccessor input;
};

std::unique_ptr<SimpleScaler> Make(ScalerHost& host) {
    // The filter is made with a pointer to host, and the unique_ptr takes ownership of the created
    // object.
    std::unique_ptr<SimpleScaler> f(static_cast<SimpleScaler*>(CreateGfxFilter<SimpleScaler>(&host, -1)));
    return f;
}

void RunAll(SimpleScaler& f, IxaImageAccessor& out, const IntRect& r) {
    // SetUp receives the output rectangle and the output's size and format before any rows run,
    // and FinishRun comes last.
    f.SetUp(r, out.GetWidth(), out.GetHeight(), out.GetFormat());
    f.RunRows(&out);
    f.FinishRun();
}

TEST(TestScalerTest, DescriptionAndDefaults) {
    FilterDescription d(kTestScalerDescription);
    EXPECT_EQ(d.id, 0xD008);
    EXPECT_EQ(d.name, "Nearest neighbour scaling");
    EXPECT_EQ(d.flags, kFilterOverPartition);
    EXPECT_EQ(d.params,
              "bool posterize; bool ShowThreads; double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; "
              "double sourceWidth; min=0; max=-1; double sourceHeight; min=0; max=-1; double destX; min=0; "
              "max=-1; double destY; min=0; max=-1; double destWidth; min=0; max=-1; double destHeight; min=0; "
              "max=-1; int slow; min=0; max=10; def=0; bool RandomDelays;");
}

TEST(TestScalerTest, ScaleTwoRepeatsEachSourcePixel) {
    ScalerHost host(4, 2, PixelFormat::FromCode(22));
    for (int32_t x = 0; x < 4; ++x) {
        host.image.SetPixel(x, 0, 0xFF000010u + x);
        host.image.SetPixel(x, 1, 0xFF000020u + x);
    }
    host.Scale(4, 2, 8, 4);
    auto f = Make(host);
    IxaImage outImage(8, 4, PixelFormat::FromCode(22));
    IxaImageAccessor out(&outImage, 0);
    RunAll(*f, out, IntRect(0, 0, 8, 4));
    // At a factor of 2 each way, output (5, 3) takes source (2, 1), which is pixel 0xFF000022.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(outImage.GetPixel(x, y), host.image.GetPixel(x / 2, y / 2)) << x << "," << y;
}

TEST(TestScalerTest, PosterizeAndTintPerDepth) {
    ScalerHost host(4, 1, PixelFormat::FromCode(27));  // 16-bit ARGB
    const uint16_t samples[4] = {0x3FFF, 0x4000, 0xBFFF, 0xFFFF};
    auto* row = reinterpret_cast<uint16_t*>(host.image.GetPixelAddress(0, 0));
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t j = 0; j < 4; ++j) row[4 * x + j] = samples[(x + j) % 4];
    host.Scale(4, 1, 4, 1);
    host.GetParams()->SetInt(host.GetParams()->Find("posterize"), 1);
    auto f = Make(host);
    IxaImage outImage(4, 1, PixelFormat::FromCode(27));
    IxaImageAccessor out(&outImage, 0);
    RunAll(*f, out, IntRect(0, 0, 4, 1));
    const auto* result = reinterpret_cast<const uint16_t*>(outImage.GetPixelAddress(0, 0));
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(result[i] % 16384, 0) << i;
        // Posterize keeps the top two bits of each sample: 0x3FFF becomes 0, 0x4000 stays, 0xBFFF
        // becomes 0x8000 and 0xFFFF becomes 0xC000.
        EXPECT_EQ(result[i], samples[(i / 4 + i % 4) % 4] & 0xC000) << i;
    }

    // The filter is reused without being remade, so parameter changes made after creation must
    // take effect on the next RunAll.
    host.GetParams()->SetInt(host.GetParams()->Find("posterize"), 0);
    host.GetParams()->SetInt(host.GetParams()->Find("ShowThreads"), 1);
    f->SetColour(0x40302010);
    RunAll(*f, out, IntRect(0, 0, 4, 1));
    // The tint colour is read a byte at a time from its low end, so sample 0 takes 0x10 and sample
    // 3 takes 0x40.
    const uint8_t tint[4] = {0x10, 0x20, 0x30, 0x40};
    for (int32_t i = 0; i < 16; ++i) {
        const uint16_t v = samples[(i / 4 + i % 4) % 4];
        // Each 16-bit sample is the mean of the tint byte times 256 and the source; for example,
        // pixel 1 sample 0 is 0x10 * 128 + 0x4000 / 2 = 0x2800.
        EXPECT_EQ(result[i], static_cast<uint16_t>(tint[i % 4] * 128 + v / 2)) << i;
    }

    ScalerHost host8(2, 1, PixelFormat::FromCode(22));
    host8.image.SetPixel(0, 0, 0x80FF7F01u);
    host8.image.SetPixel(1, 0, 0x00000000u);
    host8.Scale(2, 1, 2, 1);
    host8.GetParams()->SetInt(host8.GetParams()->Find("ShowThreads"), 1);
    auto g = Make(host8);
    g->SetColour(0x40302010);
    IxaImage out8Image(2, 1, PixelFormat::FromCode(22));
    IxaImageAccessor out8(&out8Image, 0);
    RunAll(*g, out8, IntRect(0, 0, 2, 1));
    const uint8_t* px = out8Image.GetPixelAddress(0, 0);
    // These are pixel 0's bytes in memory order, so SetPixel stores 0x80FF7F01 low byte first.
    const uint8_t in[4] = {0x01, 0x7F, 0xFF, 0x80};
    // At 8 bits the blend is a plain mean rounded down: sample 0 gives (0x10 + 0x01) / 2 = 8, and
    // sample 3 gives (0x40 + 0x80) / 2 = 0x60.
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(px[j], (tint[j] + in[j]) / 2) << j;
}

TEST(TestScalerTest, SourceRectReachesTwoOutputPixelsFurther) {
    ScalerHost host(100, 50, PixelFormat::FromCode(22));
    host.Scale(100, 50, 400, 200);
    auto f = Make(host);
    IntRect r(40, 20, 8, 4);
    f->GetSourceRect(r, 0);
    // x: 40 / 4 = 10 to (40 + 8 + 2) / 4 = 12 -> 3 columns; y: 5 to (20 + 4 + 2) / 4 = 6 -> 2 rows.
    EXPECT_EQ(r, IntRect(10, 5, 3, 2));
    host.Set("sourceX", 7);
    IntRect s(0, 0, 4, 4);
    f->GetSourceRect(s, 0);
    // The reach is (0 + 4 + 2) / 4 = 1, so columns 7 to 8 and rows 0 to 1 are read.
    EXPECT_EQ(s, IntRect(7, 0, 2, 2));
}

TEST(TestScalerTest, ARowItCannotMakeEndsTheRunAsFailed) {
    // Source rows beyond 256 MiB are refused: on one thread and on four the
    // run ends failed instead of reporting success with rows missing.
    IxaImage image(20, 10, PixelFormat::FromCode(22));
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        // A fresh manager for each thread count, so no failed state carries over from the previous
        // round.
        filtertest::ImageManager m(kTestScalerDescription, CreateGfxFilter<SimpleScaler>, &image);
        FilterParams* p = m.host.GetParams();
        p->SetReal(p->Find("sourceWidth"), 1e9);
        p->SetReal(p->Find("sourceHeight"), 10);
        p->SetReal(p->Find("destWidth"), 300);
        p->SetReal(p->Find("destHeight"), 200);
        m.SetThreadCount(threads);
        IxaImage out(300, 200, PixelFormat::FromCode(22));
        IxaImageAccessor acc(&out, 0);
        EXPECT_FALSE(m.Run(0, &acc, IntRect(0, 0, 300, 200)));
        EXPECT_TRUE(m.HasFailed());
    }
}

}  // namespace
