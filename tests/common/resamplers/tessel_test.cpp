// The Tessel method and its core: set-up and tables, the edge measure, the
// contrast step, flat fields, channel groups, abort and progress, the
// preview cache, row reads and a regression hash of both samplers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/resamplers/tessel.h"
#include "common/resamplers/tesselcore.h"
#include "common/resamplers/unsharpmask.h"
#include "src/cache/previewcache.h"
#include "tests/common/resamplers/engine_fixture.h"

using testdoubles::AbortAtPollJob;
using testdoubles::ClampingSourceAccessor;
using testdoubles::MemoryDestAccessor;
using testdoubles::TestJob;

namespace {

struct TesselValues {
    bool unsharp = false;
    float intensity = 1, radius = 2.5f, detail = 0, strength = 50, sensitivity = 40, antiAliasing = 0;
};

void SetValues(Filter& method, const TesselValues& v) {
    method.ClearValues();
    const float values[8] = {v.unsharp ? 1.0f : 0.0f, v.intensity, v.radius, 1, v.detail, v.strength,
                             v.sensitivity, v.antiAliasing};
    for (int i = 0; i < 8; ++i)
        method.AppendValue(new apMethodSettingValue(&kTesselSettings[i], values[i],
                                                    i == 0 && !v.unsharp ? kSettingOff : kSettingOn));
}

// A block over a byte image in memory, with the source rows clamped.
class MemoryBlock : public TesselParams {
public:
    MemoryBlock(int32_t w, int32_t h, int32_t channels_, int32_t dw, int32_t dh)
        : pixels(static_cast<size_t>(w) * h), m_w(w), m_h(h) {
        channels = channels_;
        source = FloatRect(0, 0, static_cast<float>(w), static_cast<float>(h));
        destination = IntRect(0, 0, dw, dh);
        strength = 0.375f;
        gradientWeight = 0.4937f;
        sensitivity = 0.2304f;
    }
    void SetWindow(int32_t left, int32_t topOffset, int32_t width, int32_t) override {
        m_left = left;
        m_top = topOffset;
        m_width = width;
    }
    bool ReadRow(int32_t row, uint32_t* target) override {
        const int32_t y = std::clamp(row + m_top, 0, m_h - 1);
        for (int32_t i = 0; i < m_width; ++i) target[i] = pixels[static_cast<size_t>(y) * m_w + std::clamp(m_left + i, 0, m_w - 1)];
        return true;
    }
    bool WriteRow(int32_t row, const uint32_t* p) override {
        rows.emplace_back(p, p + destination.width);
        (void)row;
        return true;
    }

    std::vector<uint32_t> pixels;
    std::vector<std::vector<uint32_t>> rows;

private:
    int32_t m_w, m_h, m_left = 0, m_top = 0, m_width = 0;
};

// A source whose ReadRow calls a hook first.
class HookedSource : public ClampingSourceAccessor {
public:
    using ClampingSourceAccessor::ClampingSourceAccessor;
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) override {
        if (hook) hook(y);
        ClampingSourceAccessor::ReadRow(x, y, width, destination, client);
    }
    std::function<void(int32_t)> hook;
};

std::vector<uint16_t> Samples(MemoryDestAccessor& dst) {
    const size_t n = static_cast<size_t>(dst.GetWidth()) * dst.GetHeight() * dst.GetChannels();
    return std::vector<uint16_t>(dst.Pixel(0, 0), dst.Pixel(0, 0) + n);
}

FloatRect Whole(const ClampingSourceAccessor& src) {
    return FloatRect(0, 0, static_cast<float>(src.GetWidth()), static_cast<float>(src.GetHeight()));
}

// Hard edges, a ramp and a checker: every stage has work.
std::unique_ptr<HookedSource> EdgeSource(int32_t w, int32_t h, int32_t channels) {
    auto src = std::make_unique<HookedSource>(w, h, channels);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                int32_t v = (x + 2 * y) % 13 < 6 ? 40 : 220;  // slanted stripes
                if (x > w / 2) v = (x * 37 + y * 11 + c * 50) % 256;
                if (y > h / 2 && x < w / 3) v = ((x / 2 + y / 2) & 1) ? 250 : 10;
                src->Pixel(x, y)[c] = static_cast<uint16_t>(v * 257 + c * 3);
            }
    return src;
}

std::vector<uint16_t> Enlarge(FilterTessel& method, ClampingSourceAccessor& src, const FloatRect& rect, int32_t dw,
                          int32_t dh) {
    MemoryDestAccessor dst(dw, dh, src.GetChannels());
    TestJob job(false);
    method.Resample(&src, rect, &dst, IntRect(0, 0, dw, dh), &job, false, 0);
    EXPECT_TRUE(job.IsSuccess());
    return Samples(dst);
}

uint64_t Hash(const std::vector<uint16_t>& v) {
    uint64_t h = 1469598103934665603ull;
    for (uint16_t s : v) h = (h ^ s) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(TesselCoreTest, ResolutionAndWindowFollowTheScale) {
    struct Case {
        int32_t sw, sh, dw, dh, r;
    } cases[] = {
        {100, 100, 200, 200, 256}, {100, 100, 100, 100, 128}, {100, 100, 150, 150, 128},
        {100, 100, 100, 401, 128}, {100, 100, 100, 407, 512}, {10, 10, 10000, 10000, 16384},
        {10, 10, 10, 10000, 16384}, {100, 100, 50, 50, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        MemoryBlock block(c.sw, c.sh, 1, c.dw, c.dh);
        TesselCore core(&block, nullptr);
        ASSERT_TRUE(core.IsReady());
        EXPECT_EQ(core.GetResolution(), c.r);
        EXPECT_EQ(1 << core.GetResolutionBits(), c.r);
        const int32_t* s = core.GetSCurve();
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[c.r / 2], 8192);
        EXPECT_EQ(s[c.r], 16384);
        for (int32_t j = 0; j < c.r; ++j) ASSERT_LE(s[j], s[j + 1]);
    }
    // Window: width + 64 up to a multiple of 8; height from 256 KiB, within
    // 80 .. 240.
    MemoryBlock narrow(100, 30, 1, 200, 60);
    TesselCore a(&narrow, nullptr);
    EXPECT_EQ(a.GetWindowWidth(), 168);
    EXPECT_EQ(a.GetWindowHeight(), 96);  // 30 + 64 = 94 -> 96
    MemoryBlock wide(4000, 3000, 1, 8000, 6000);
    TesselCore b(&wide, nullptr);
    EXPECT_EQ(b.GetWindowWidth(), 4064);
    EXPECT_EQ(b.GetWindowHeight(), 80);  // 262144 / 16256 = 16 -> 76 -> 80
}

TEST(TesselCoreTest, KernelTablesAreNormalisedAndExactAtPhaseZero) {
    MemoryBlock block(50, 50, 3, 100, 100);
    TesselCore core(&block, nullptr);
    ASSERT_TRUE(core.IsReady());
    const int32_t r = core.GetResolution();
    // At phase 0 Lagrange and Lanczos reproduce the pixel.
    EXPECT_EQ(std::vector<int32_t>(core.GetLagrange(0), core.GetLagrange(0) + 4),
              (std::vector<int32_t>{0, 16384, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(core.GetLanczos(0), core.GetLanczos(0) + 6),
              (std::vector<int32_t>{0, 0, 16384, 0, 0, 0}));
    // The B-spline's 2/3 is the float 0.6666667: 1/6 and 2/3 in Q14.
    EXPECT_EQ(std::vector<int32_t>(core.GetBSpline(0), core.GetBSpline(0) + 4),
              (std::vector<int32_t>{2731, 10923, 2731, 0}));
    for (int32_t p = 0; p < r; ++p) {
        int32_t lanczos = 0, lagrange = 0, bspline = 0;
        for (int i = 0; i < 6; ++i) lanczos += core.GetLanczos(p)[i];
        for (int i = 0; i < 4; ++i) lagrange += core.GetLagrange(p)[i];
        for (int i = 0; i < 4; ++i) bspline += core.GetBSpline(p)[i];
        ASSERT_NEAR(lanczos, 16384, 8) << p;
        ASSERT_NEAR(lagrange, 16384, 2) << p;
        ASSERT_NEAR(bspline, 16384, 2) << p;
    }
    // Half way, the kernels are symmetric.
    const int32_t* half = core.GetLanczos(r / 2);
    EXPECT_EQ(half[2], half[3]);
    EXPECT_EQ(half[1], half[4]);
    EXPECT_LT(half[1], 0);
}

TEST(TesselCoreTest, GenericSettingsInQ14) {
    FilterTessel method;
    SetValues(method, {});  // Generic: detail 5, strength 50, sensitivity 40
    TesselValues generic;
    generic.detail = 5;
    SetValues(method, generic);
    const FilterTessel::Parameters p = method.GetParameters();
    EXPECT_EQ(p.detail, 2);
    EXPECT_FLOAT_EQ(p.strength, 0.375f);
    EXPECT_NEAR(p.gradientWeight, 0.4937f, 1e-4);
    EXPECT_FLOAT_EQ(p.sensitivity, 0.2304f);
    EXPECT_EQ(p.intensity, 0.0f);  // unsharp masking off

    MemoryBlock block(20, 20, 1, 40, 40);
    block.strength = p.strength;
    block.gradientWeight = p.gradientWeight;
    block.sensitivity = p.sensitivity;
    TesselCore core(&block, nullptr);
    EXPECT_EQ(core.GetStrength(), 6144);
    EXPECT_EQ(core.GetGradientWeight(), 8089);
    EXPECT_EQ(core.GetSensitivity(), 3775);
    EXPECT_EQ(core.GetProximity(0, 1), 12609);
    EXPECT_EQ(core.GetProximity(-1, 0), 12609);
    EXPECT_EQ(core.GetProximity(2, 2), 5707);
    EXPECT_EQ(core.GetProximity(0, 0), 16384);
    EXPECT_EQ(TesselRemapSteepness(0), 3276);
    EXPECT_EQ(TesselRemapSteepness(255), 53803);

    // The extremes of the settings.
    struct Extreme {
        float strength, sensitivity;
        int32_t q14Strength, q14Gradient, q14Sensitivity;
    } extremes[] = {{100, 100, 16384, 16384, 0}, {50, 0, 6144, 8089, 16384}};
    for (const Extreme& e : extremes) {
        TesselValues v;
        v.strength = e.strength;
        v.sensitivity = e.sensitivity;
        SetValues(method, v);
        const FilterTessel::Parameters q = method.GetParameters();
        MemoryBlock b(20, 20, 1, 40, 40);
        b.strength = q.strength;
        b.gradientWeight = q.gradientWeight;
        b.sensitivity = q.sensitivity;
        TesselCore c(&b, nullptr);
        EXPECT_EQ(c.GetStrength(), e.q14Strength);
        EXPECT_EQ(c.GetGradientWeight(), e.q14Gradient);
        EXPECT_EQ(c.GetSensitivity(), e.q14Sensitivity);
    }
}

TEST(TesselCoreTest, EdgeMeasureUsesTheFloatDiagonalFactor) {
    // Four diagonal neighbours of 100 around a dark pixel: curvature
    // f x 400 with f = trunc(6144 x 0.7f) = 4300, so the edge is 104 (4301
    // would give 105).
    MemoryBlock block(9, 9, 2, 18, 18);
    for (int32_t y : {3, 5})
        for (int32_t x : {3, 5}) block.pixels[static_cast<size_t>(y) * 9 + x] = 100;
    TesselCore core(&block, nullptr);
    core.Begin(kTesselEdgeAdaptive);
    core.LoadWindow(-32, 32, TesselCore::kStageEdge);
    const int32_t w = core.GetWindowWidth();
    const int64_t row = 4 - core.GetWindowTop();
    const int32_t column = 4 - core.GetWindowLeft();
    const uint32_t edge = core.GetEdgeImage()[row * w + column];
    EXPECT_EQ(edge & 255, 104u);
    EXPECT_EQ(edge >> 8, 0u);  // the second channel is flat
}

TEST(TesselCoreTest, RemapLeavesFlatOrOutsideValuesAndSteepensInside) {
    MemoryBlock block(20, 20, 4, 40, 40);
    TesselCore core(&block, nullptr);
    ASSERT_TRUE(core.IsReady());
    auto pack = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 8 | c << 16 | d << 24; };
    // Channel 0: min = max; 1: below the minimum; 2: above the maximum;
    // 3: inside, pushed toward the nearer extreme at a strong edge.
    const uint32_t value = pack(90, 10, 250, 60);
    const uint32_t result = core.Remap(value, pack(90, 20, 20, 40), pack(90, 200, 200, 200), pack(255, 255, 255, 255));
    EXPECT_EQ(result & 0xFFFFFFu, value & 0xFFFFFFu);
    EXPECT_LT(result >> 24, 60u);
    EXPECT_GE(result >> 24, 40u);
    // Minimum above maximum: both become their mean, which leaves the value.
    EXPECT_EQ(core.Remap(pack(70, 0, 0, 0), pack(90, 0, 0, 0), pack(50, 0, 0, 0), 0) & 255, 70u);
    // On a flat area the step is mild: about a fifth of the way.
    const uint32_t mild = core.Remap(pack(60, 0, 0, 0), pack(40, 0, 0, 0), pack(200, 0, 0, 0), 0) & 255;
    EXPECT_LT(mild, 60u);
    EXPECT_GT(mild, 55u);
}

TEST(TesselResampleTest, FlatFieldsComeOutAsTheirHighByte) {
    struct Case {
        int32_t sw, sh, dw, dh, channels;
    } cases[] = {
        {10, 8, 20, 16, 1}, {10, 8, 25, 19, 3}, {9, 9, 9, 40, 2}, {7, 5, 60, 45, 4}, {30, 20, 12, 9, 3},
    };
    for (const Case& c : cases) {
        for (uint16_t v : {uint16_t(0), uint16_t(0x1234), uint16_t(0xABFF), uint16_t(0xFFFF)}) {
            SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " ch "
                                            << c.channels << " v " << v);
            ClampingSourceAccessor src(c.sw, c.sh, c.channels);
            for (int32_t y = 0; y < c.sh; ++y)
                for (int32_t x = 0; x < c.sw; ++x)
                    for (int32_t k = 0; k < c.channels; ++k) src.Pixel(x, y)[k] = v;
            FilterTessel method;
            SetValues(method, {});
            const std::vector<uint16_t> out = Enlarge(method, src, Whole(src), c.dw, c.dh);
            const uint16_t expected = static_cast<uint16_t>((v >> 8) * 257);
            for (uint16_t s : out) ASSERT_EQ(s, expected);
        }
    }
}

TEST(TesselResampleTest, FiveChannelsRunAsAGroupOfFourAndOne) {
    auto four = EdgeSource(13, 11, 4);
    ClampingSourceAccessor five(13, 11, 5);
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 13; ++x) {
            for (int32_t c = 0; c < 4; ++c) five.Pixel(x, y)[c] = four->Pixel(x, y)[c];
            five.Pixel(x, y)[4] = four->Pixel(x, y)[1];
        }
    FilterTessel method;
    SetValues(method, {});
    const std::vector<uint16_t> a = Enlarge(method, *four, Whole(*four), 31, 27);
    const std::vector<uint16_t> b = Enlarge(method, five, Whole(five), 31, 27);
    for (size_t p = 0; p < a.size() / 4; ++p) {
        for (size_t c = 0; c < 4; ++c) ASSERT_EQ(b[p * 5 + c], a[p * 4 + c]) << p;
        // The fifth channel is a core of its own: one channel of the same data.
        ASSERT_LE(b[p * 5 + 4] >> 8, 255);
    }
    ClampingSourceAccessor one(13, 11, 1);
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 13; ++x) one.Pixel(x, y)[0] = four->Pixel(x, y)[1];
    const std::vector<uint16_t> single = Enlarge(method, one, Whole(one), 31, 27);
    for (size_t p = 0; p < single.size(); ++p) ASSERT_EQ(b[p * 5 + 4], single[p]) << p;
}

TEST(TesselResampleTest, AbortDropsTheRowInProgress) {
    auto src = EdgeSource(12, 10, 3);
    const int32_t dw = 30, dh = 25;
    FilterTessel method;
    SetValues(method, {});
    const std::vector<uint16_t> full = Enlarge(method, *src, Whole(*src), dw, dh);
    for (int64_t poll : {int64_t(1), int64_t(300), int64_t(700)}) {
        SCOPED_TRACE(poll);
        MemoryDestAccessor dst(dw, dh, 3);
        AbortAtPollJob job(poll, false);
        method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, false, 0);
        EXPECT_EQ(job.polls, poll);
        const int32_t rows = static_cast<int32_t>(dst.WriteOrder().size());
        EXPECT_LT(rows, dh);
        for (int32_t y = 0; y < dh; ++y) EXPECT_EQ(dst.IsRowWritten(y), y < rows);
        const std::vector<uint16_t> out = Samples(dst);
        const size_t done = static_cast<size_t>(rows) * dw * 3;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + done, full.begin()));
    }
}

TEST(TesselResampleTest, ProgressStartsAfterTheSmoothingShare) {
    auto src = EdgeSource(10, 8, 1);
    const int32_t dw = 20, dh = 16;
    for (bool aa : {false, true}) {
        SCOPED_TRACE(aa);
        FilterTessel method;
        TesselValues v;
        v.antiAliasing = aa ? 1.0f : 0.0f;
        SetValues(method, v);
        EXPECT_EQ(method.GetProgress(), 0.0f);
        std::vector<float> atRead, total;
        src->hook = [&](int32_t) {
            atRead.push_back(method.GetProgress());
            total.push_back(method.GetTotalProgress());
        };
        Enlarge(method, *src, Whole(*src), dw, dh);
        src->hook = nullptr;
        ASSERT_FALSE(atRead.empty());
        EXPECT_FLOAT_EQ(atRead.front(), aa ? 0.08f : 0.0f);
        EXPECT_EQ(total.front(), 0.0f);
        EXPECT_EQ(method.GetProgress(), 0.0f);  // between passes
        EXPECT_EQ(method.GetTotalProgress(), 0.0f);
    }
}

TEST(TesselResampleTest, RowsAboveTheRectangleAreRealAndBelowItRepeat) {
    ClampingSourceAccessor src(4, 100, 1);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 4; ++x) src.Pixel(x, y)[0] = static_cast<uint16_t>(y << 8);
    MemoryDestAccessor dst(8, 40, 1);
    TestJob job(false);
    UnsharpMaskPostProcess pass(&dst);
    MyParams block(&src, FloatRect(0, 10.5f, 4, 19.7f), &dst, IntRect(0, 0, 8, 40), &pass, &job);
    MyParams::SharedRows rows;
    rows.channels = 1;
    block.SetGroup(&rows, 0, 1, true);
    block.SetWindow(-1, 0, 6, 80);
    uint32_t target[6];
    // floor(10.5 + 19.7) = 30 is the last row read.
    for (auto [row, expected] : std::vector<std::pair<int32_t, uint32_t>>{
             {-5, 0}, {4, 4}, {12, 12}, {30, 30}, {31, 30}, {99, 30}}) {
        ASSERT_TRUE(block.ReadRow(row, target));
        for (uint32_t word : target) EXPECT_EQ(word, expected) << row;
    }
}

using TesselPreviewTest = EngineTest;

TEST_F(TesselPreviewTest, ResumedPreviewEqualsAFreshRunAndStoresFollowTheSwitch) {
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    RegisterFilter(new FilterTessel(), config.get());
    PreviewCache* cache = GetPreviewCache();
    ASSERT_NE(cache, nullptr);
    auto src = EdgeSource(11, 14, 3);
    const int32_t dw = 27, dh = 35, key = 99;
    FilterTessel method;
    SetValues(method, {});
    const std::vector<uint16_t> fresh = Enlarge(method, *src, Whole(*src), dw, dh);

    {
        MemoryDestAccessor dst(dw, dh, 3);
        TestJob job(true);
        dst.AbortAfterRows(&job, 7);
        method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, key);
        ASSERT_EQ(cache->GetBlockCount(), 1);
        // The start row equals the rows written.
        EXPECT_EQ(cache->GetBlock(0)->GetHeight(), 7);
    }
    MemoryDestAccessor dst(dw, dh, 3);
    TestJob job(true);
    method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, key);
    EXPECT_EQ(Samples(dst), fresh);
    EXPECT_EQ(dst.WriteOrder().size(), static_cast<size_t>(dh));
    ASSERT_EQ(cache->GetBlockCount(), 1);
    EXPECT_EQ(cache->GetBlock(0)->GetHeight(), dh);

    // With unsharp masking on, an aborted preview stores nothing.
    TesselValues sharp;
    sharp.unsharp = true;
    SetValues(method, sharp);
    {
        MemoryDestAccessor part(dw, dh, 3);
        TestJob aborted(true);
        part.AbortAfterRows(&aborted, 4);
        method.Resample(src.get(), Whole(*src), &part, IntRect(0, 0, dw, dh), &aborted, true, key + 1);
        EXPECT_EQ(cache->GetBlockCount(), 1);
    }
    MemoryDestAccessor whole(dw, dh, 3);
    TestJob complete(true);
    method.Resample(src.get(), Whole(*src), &whole, IntRect(0, 0, dw, dh), &complete, true, key + 1);
    ASSERT_EQ(cache->GetBlockCount(), 2);
    EXPECT_EQ(cache->GetBlock(0)->GetHeight(), dh);
    EXPECT_NE(Samples(whole), fresh);
}

TEST_F(TesselPreviewTest, RegisteredWithItsSettingsAndPresets) {
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    RegisterFilter(new FilterTessel(), config.get());
    ASSERT_EQ(GetFilterCount(), 1);
    Filter* method = GetFilter(0);
    EXPECT_EQ(method->GetId(), FourCharCode("tess"));
    EXPECT_EQ(method->GetKey(), "tessel");
    EXPECT_EQ(method->GetName(), "Tessel");
    ASSERT_EQ(method->GetSettingInfos().size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(method->GetSettingInfos()[static_cast<size_t>(i)], &kTesselSettings[i]);
    std::unique_ptr<PresetList> presets = method->GetAllPresets();
    ASSERT_EQ(presets->Count(), 10);
    const char* names[] = {"Generic", "Photo - Regular", "Photo - Detailed", "Photo - Soft", "Photo - Portrait",
                           "Photo - Grained", "Graphics - Regular", "Graphics - Strong Edges", "Text", "Custom-made"};
    for (int64_t i = 0; i < 10; ++i) EXPECT_EQ((*presets)[static_cast<uint64_t>(i)]->GetName(), names[i]);
    EXPECT_EQ((*presets)[0]->ToCommandLine(false), "-in 1 -ra 2.5 -de 5 -st 50 -se 40 -aa 0");
    EXPECT_EQ((*presets)[8]->ToCommandLine(false), "-in 3 -ra 3.5 -de 0 -st 100 -se 100 -aa 1");
    for (int64_t i = 0; i < 9; ++i)
        for (int64_t v = 0; v < 8; ++v) EXPECT_EQ((*presets)[static_cast<uint64_t>(i)]->GetValueState(v), kSettingOn);

    std::unique_ptr<Filter> instance(CreateFilterInstance(0));
    auto* tessel = dynamic_cast<FilterTessel*>(instance.get());
    ASSERT_NE(tessel, nullptr);
    const FilterTessel::Parameters p = tessel->GetParameters();
    EXPECT_EQ(p.intensity, 1.0f);  // unscaled
    EXPECT_EQ(p.radius, 2.5f);
    EXPECT_EQ(p.detail, 2);
    EXPECT_FALSE(p.antiAliasing);
}

TEST(TesselResampleTest, RegressionHashOfBothSamplers) {
    auto src = EdgeSource(24, 18, 3);
    FilterTessel method;
    SetValues(method, {});
    const uint64_t enlarged = Hash(Enlarge(method, *src, Whole(*src), 61, 45));
    const uint64_t reduced = Hash(Enlarge(method, *src, FloatRect(1.5f, 2.25f, 20, 14), 13, 21));
    EXPECT_EQ(enlarged, 0x14d6416c65d986baull) << std::hex << enlarged;
    EXPECT_EQ(reduced, 0x7bb2c81e5ab86c27ull) << std::hex << reduced;
}
