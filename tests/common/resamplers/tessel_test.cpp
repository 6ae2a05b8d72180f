// The Tessel method and its core: set-up and tables, the edge measure, the
// contrast step, flat fields, channel groups, abort and progress, the
// preview cache, row reads and a regression hash of both samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/resamplers/tessel.h"
#include "common/resamplers/tesselcore.h"
#include "common/resamplers/tesselsampling.h"
#include "common/resamplers/unsharpmask.h"
#include "src/cache/previewcache.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/common/resamplers/tessel_sums.h"

using testdoubles::AbortAtPollJob;
using testdoubles::ClampingSourceAccessor;
using testdoubles::MemoryDestAccessor;
using testdoubles::TestJob;

namespace {

// Values in the units of the method's settings. They match the Generic preset except detail, which
// is 0 here instead of 5.
struct TesselValues {
    bool unsharp = false;
    float intensity = 1, radius = 2.5f, detail = 0, strength = 50, sensitivity = 40, antiAliasing = 0;
};

// Clears the method's values and appends all eight in setting order: the unsharp switch,
// intensity, radius, a fixed 1, detail, strength, sensitivity and anti-aliasing. Only the first
// value can be marked off, and only when unsharp is false. One method object can be set up again
// this way between runs.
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
    // Strength, gradient weight and sensitivity start at the parameters that GenericSettingsInQ14
    // gets from the default settings. A core built on a bare block therefore behaves as with those
    // settings.
    MemoryBlock(int32_t w, int32_t h, int32_t channels_, int32_t dw, int32_t dh)
        : pixels(static_cast<size_t>(w) * h), m_w(w), m_h(h) {
        channels = channels_;
        source = FloatRect(0, 0, static_cast<float>(w), static_cast<float>(h));
        destination = IntRect(0, 0, dw, dh);
        strength = 0.375f;
        gradientWeight = 0.4937f;
        sensitivity = 0.2304f;
    }
    // Reads use only left, top offset and width; the height is ignored because ReadRow clamps rows
    // itself.
    void SetWindow(int32_t left, int32_t topOffset, int32_t width, int32_t) override {
        m_left = left;
        m_top = topOffset;
        m_width = width;
    }
    bool ReadRow(int32_t row, uint32_t* target) override {
        // Rows and columns outside the image repeat the nearest edge pixel, so the core can read a
        // padded window of any size.
        const int32_t y = std::clamp(row + m_top, 0, m_h - 1);
        for (int32_t i = 0; i < m_width; ++i) target[i] = pixels[static_cast<size_t>(y) * m_w + std::clamp(m_left + i, 0, m_w - 1)];
        return true;
    }
    bool WriteRow(int32_t row, const uint32_t* p) override {
        // Rows are stored in the order they arrive and the row index is ignored, so rows[k] is the
        // k-th row written.
        rows.emplace_back(p, p + destination.width);
        (void)row;
        return true;
    }

    // One 32-bit word per pixel in row-major order, w wide, with one byte per channel starting
    // from the low byte.
    std::vector<uint32_t> pixels;
    // Each row written, destination.width words long.
    std::vector<std::vector<uint32_t>> rows;

private:
    int32_t m_w, m_h, m_left = 0, m_top = 0, m_width = 0;
};

// A source whose ReadRow calls a hook first.
class HookedSource : public ClampingSourceAccessor {
public:
    using ClampingSourceAccessor::ClampingSourceAccessor;
    // The hook runs before the row is read, so a test can sample the method's state at that
    // moment.
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) override {
        if (hook) hook(y);
        ClampingSourceAccessor::ReadRow(x, y, width, destination, client);
    }
    std::function<void(int32_t)> hook;
};

// Copies every sample of the destination, taking its rows as one contiguous run starting at
// Pixel(0, 0).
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
                // Stripes of period 13 along x + 2y that switch between 40 and 220.
                int32_t v = (x + 2 * y) % 13 < 6 ? 40 : 220;  // slanted stripes
                // The right half gets values that vary with x, y and channel, so the channels
                // differ.
                if (x > w / 2) v = (x * 37 + y * 11 + c * 50) % 256;
                // A two-pixel checker of 10 and 250 in the lower left.
                if (y > h / 2 && x < w / 3) v = ((x / 2 + y / 2) & 1) ? 250 : 10;
                // Widens the 8-bit value to 16 bits by times 257 and adds 3 per channel, so
                // channels also differ in their low byte.
                src->Pixel(x, y)[c] = static_cast<uint16_t>(v * 257 + c * 3);
            }
    return src;
}

// Runs one Resample into a new destination and expects the job to succeed. It also serves
// reductions when the destination is the smaller size.
std::vector<uint16_t> Enlarge(FilterTessel& method, ClampingSourceAccessor& src, const FloatRect& rect, int32_t dw,
                          int32_t dh) {
    MemoryDestAccessor dst(dw, dh, src.GetChannels());
    TestJob job(false);
    // The last two arguments turn off preview caching and pass a key of 0.
    method.Resample(&src, rect, &dst, IntRect(0, 0, dw, dh), &job, false, 0);
    EXPECT_TRUE(job.IsSuccess());
    return Samples(dst);
}

// Folds each sample into the hash by xor, then multiply, so a change in any sample or in the order
// of samples changes the result.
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
    // At 1x, 1.5x and 0.5x the resolution is 128, and at 2x it is 256. A 100 -> 401 stretch still
    // gives 128 while 100 -> 407 gives 512, and both 1000x cases give 16384.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        MemoryBlock block(c.sw, c.sh, 1, c.dw, c.dh);
        TesselCore core(&block, nullptr);
        ASSERT_TRUE(core.IsReady());
        EXPECT_EQ(core.GetResolution(), c.r);
        // In each case the resolution is a power of two, and GetResolutionBits is its log2.
        EXPECT_EQ(1 << core.GetResolutionBits(), c.r);
        const int32_t* s = core.GetSCurve();
        EXPECT_EQ(s[0], 0);
        // The S-curve has r + 1 entries in Q14: 0 at the start, 8192 (one half) at the middle and
        // 16384 (one) at the end.
        EXPECT_EQ(s[c.r / 2], 8192);
        EXPECT_EQ(s[c.r], 16384);
        // Checks that the curve never falls, over all r + 1 entries.
        for (int32_t j = 0; j < c.r; ++j) ASSERT_LE(s[j], s[j + 1]);
    }
    // Window: width + 64 up to a multiple of 8; height from 256 KiB, within
    // 80 .. 240.
    MemoryBlock narrow(100, 30, 1, 200, 60);
    TesselCore a(&narrow, nullptr);
    // 100 + 64 = 164, rounded up to a multiple of 8, is 168.
    EXPECT_EQ(a.GetWindowWidth(), 168);
    EXPECT_EQ(a.GetWindowHeight(), 96);  // 30 + 64 = 94 -> 96
    MemoryBlock wide(4000, 300, 1, 8000, 600);
    TesselCore b(&wide, nullptr);
    // 4000 + 64 = 4064 is already a multiple of 8. At 4 bytes a word that is the 16256 bytes per
    // row used for the height.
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
    // Rounding each tap to Q14 lets the sum drift. Six Lanczos taps may miss 16384 by 8, and
    // four-tap kernels by 2.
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
    // At phase r / 2 the point lies midway between taps 2 and 3, so the weights mirror about that
    // gap. Tap 1 carries Lanczos's negative lobe.
    EXPECT_EQ(half[2], half[3]);
    EXPECT_EQ(half[1], half[4]);
    EXPECT_LT(half[1], 0);
}

TEST(TesselCoreTest, GenericSettingsInQ14) {
    FilterTessel method;
    SetValues(method, {});  // Generic: detail 5, strength 50, sensitivity 40
    TesselValues generic;
    generic.detail = 5;
    // Detail 5 becomes 2 in the parameters.
    SetValues(method, generic);
    const FilterTessel::Parameters p = method.GetParameters();
    EXPECT_EQ(p.detail, 2);
    EXPECT_FLOAT_EQ(p.strength, 0.375f);
    EXPECT_NEAR(p.gradientWeight, 0.4937f, 1e-4);
    EXPECT_FLOAT_EQ(p.sensitivity, 0.2304f);
    EXPECT_EQ(p.intensity, 0.0f);  // unsharp masking off

    MemoryBlock block(20, 20, 1, 40, 40);
    // The core converts each float parameter to Q14.
    block.strength = p.strength;
    block.gradientWeight = p.gradientWeight;
    block.sensitivity = p.sensitivity;
    TesselCore core(&block, nullptr);
    // 0.375 x 16384 = 6144. 0.4937 x 16384 is about 8088.8, which gives 8089. 0.2304 x 16384 is
    // about 3774.9, which gives 3775.
    EXPECT_EQ(core.GetStrength(), 6144);
    EXPECT_EQ(core.GetGradientWeight(), 8089);
    EXPECT_EQ(core.GetSensitivity(), 3775);
    // Proximity is the same for (0, 1) and (-1, 0). It is 16384 at no offset and falls to 5707 at
    // (2, 2).
    EXPECT_EQ(core.GetProximity(0, 1), 12609);
    EXPECT_EQ(core.GetProximity(-1, 0), 12609);
    EXPECT_EQ(core.GetProximity(2, 2), 5707);
    EXPECT_EQ(core.GetProximity(0, 0), 16384);
    // At edge 0 the steepness is 3276, about a fifth of 16384; that is the mild step on flat
    // areas. At edge 255 it is over three times 16384.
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
    // Only the edge stage is run. The measure is then read at image pixel (4, 4), moved into
    // window coordinates.
    core.LoadWindow(-32, 32, TesselCore::kStageEdge);
    const int32_t w = core.GetWindowWidth();
    const int64_t row = 4 - core.GetWindowTop();
    const int32_t column = 4 - core.GetWindowLeft();
    const uint32_t edge = core.GetEdgeImage()[row * w + column];
    EXPECT_EQ(edge & 255, 104u);
    // Only the first channel has the bright diagonals, so the bits above the low byte are zero.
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
    // The arguments are the value and the per-channel minimum, maximum and edge strength. Channel
    // 0 has a minimum equal to its maximum, at 90.
    const uint32_t result = core.Remap(value, pack(90, 20, 20, 40), pack(90, 200, 200, 200), pack(255, 255, 255, 255));
    // The three low channels come back unchanged. Channel 3 moves from 60 toward the nearer
    // extreme, 40, but not past it.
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
    // The cases cover one to four channels, uneven scales, a stretch along one axis only and a
    // reduction.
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
            // Only the high byte carries through: 0x1234 comes out as 0x12 x 257 = 0x1212, and
            // 0xABFF as 0xABAB.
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
            // The five-channel copy repeats the four channels and adds channel 1 again as channel
            // 4.
            for (int32_t c = 0; c < 4; ++c) five.Pixel(x, y)[c] = four->Pixel(x, y)[c];
            five.Pixel(x, y)[4] = four->Pixel(x, y)[1];
        }
    FilterTessel method;
    SetValues(method, {});
    const std::vector<uint16_t> a = Enlarge(method, *four, Whole(*four), 31, 27);
    const std::vector<uint16_t> b = Enlarge(method, five, Whole(five), 31, 27);
    for (size_t p = 0; p < a.size() / 4; ++p) {
        // The first four channels must match the four-channel run exactly, so the extra channel
        // does not change how the group of four is computed.
        for (size_t c = 0; c < 4; ++c) ASSERT_EQ(b[p * 5 + c], a[p * 4 + c]) << p;
        // The fifth channel is a core of its own: bytes widened to 16 bits.
        ASSERT_EQ(b[p * 5 + 4] % 257, 0) << p;
    }
    ClampingSourceAccessor one(13, 11, 1);
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 13; ++x) one.Pixel(x, y)[0] = four->Pixel(x, y)[1];
    const std::vector<uint16_t> single = Enlarge(method, one, Whole(one), 31, 27);
    // Channel 4 must equal the same data run alone as a one-channel image.
    for (size_t p = 0; p < single.size(); ++p) ASSERT_EQ(b[p * 5 + 4], single[p]) << p;
}

TEST(TesselResampleTest, ASourceItCannotReadFailsTheJob) {
    auto src = EdgeSource(12, 10, 3);
    ClampingSourceAccessor none(12, 10, 0);
    FilterTessel method;
    SetValues(method, {});
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        ClampingSourceAccessor* source;
        FloatRect rect;
        int32_t dw;
        bool fails;
    };
    // Cases: no channels, a NaN origin, an infinite width, zero and negative heights, and an
    // origin far beyond the image all fail. A zero destination width succeeds with nothing to do.
    const Case cases[] = {
        {&none, Whole(none), 30, true},          {src.get(), FloatRect(nan, 0, 12, 10), 30, true},
        {src.get(), FloatRect(0, 0, inf, 10), 30, true}, {src.get(), FloatRect(0, 0, 12, 0), 30, true},
        {src.get(), FloatRect(0, 0, 12, -4), 30, true},  {src.get(), FloatRect(1e9f, 0, 12, 10), 30, true},
        {src.get(), Whole(*src), 0, false},  // nothing to do
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x"
                                        << c.rect.height << " channels " << c.source->GetChannels());
        MemoryDestAccessor dst(30, 25, 3);
        TestJob job(false);
        method.Resample(c.source, c.rect, &dst, IntRect(0, 0, c.dw, 25), &job, false, 0);
        EXPECT_EQ(job.IsSuccess(), !c.fails);
        // No case writes a row, whether it fails or not.
        EXPECT_TRUE(dst.WriteOrder().empty());
    }
}

TEST(TesselResampleTest, AbortDropsTheRowInProgress) {
    auto src = EdgeSource(12, 10, 3);
    const int32_t dw = 30, dh = 25;
    FilterTessel method;
    SetValues(method, {});
    // A complete run gives the reference rows that the aborted runs are compared with.
    const std::vector<uint16_t> full = Enlarge(method, *src, Whole(*src), dw, dh);
    for (int64_t poll : {int64_t(1), int64_t(300), int64_t(700)}) {
        SCOPED_TRACE(poll);
        MemoryDestAccessor dst(dw, dh, 3);
        // The job aborts at its poll-th poll. The poll count is checked against it, so the test
        // knows exactly where the abort came.
        AbortAtPollJob job(poll, false);
        method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, false, 0);
        EXPECT_EQ(job.polls, poll);
        const int32_t rows = static_cast<int32_t>(dst.WriteOrder().size());
        EXPECT_LT(rows, dh);
        // Rows are written top to bottom with no gaps, and each abort point here stops before the
        // last row.
        for (int32_t y = 0; y < dh; ++y) EXPECT_EQ(dst.IsRowWritten(y), y < rows);
        const std::vector<uint16_t> out = Samples(dst);
        const size_t done = static_cast<size_t>(rows) * dw * 3;
        // Rows written before the abort equal the complete run's rows. The row in progress at the
        // abort is not written.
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
        // A new method reports no progress before its first run.
        EXPECT_EQ(method.GetProgress(), 0.0f);
        std::vector<float> atRead, total;
        src->hook = [&](int32_t) {
            atRead.push_back(method.GetProgress());
            total.push_back(method.GetTotalProgress());
        };
        Enlarge(method, *src, Whole(*src), dw, dh);
        src->hook = nullptr;
        ASSERT_FALSE(atRead.empty());
        // With anti-aliasing on, 0.08 is already reported at the first row read, as the smoothing
        // share; without it progress starts at 0.
        EXPECT_FLOAT_EQ(atRead.front(), aa ? 0.08f : 0.0f);
        // Total progress stays 0 at the first row read.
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
    // The source rectangle starts at y = 10.5 and is 19.7 rows tall.
    MyParams block(&src, FloatRect(0, 10.5f, 4, 19.7f), &dst, IntRect(0, 0, 8, 40), &pass, &job);
    MyParams::SharedRows rows;
    rows.channels = 1;
    block.SetGroup(&rows, 0, 1, true);
    // The window starts one column left of the image and is six columns wide, so each read fills
    // all six words of target.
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
    // Key identifies the cached preview; the later runs reuse it.
    const int32_t dw = 27, dh = 35, key = 99;
    FilterTessel method;
    SetValues(method, {});
    const std::vector<uint16_t> fresh = Enlarge(method, *src, Whole(*src), dw, dh);

    {
        MemoryDestAccessor dst(dw, dh, 3);
        TestJob job(true);
        // The destination aborts the job after seven rows.
        dst.AbortAfterRows(&job, 7);
        // A preview run with a key stores the finished rows as one cache block.
        method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, key);
        ASSERT_EQ(cache->GetBlockCount(), 1);
        // The start row equals the rows written.
        EXPECT_EQ(cache->GetBlock(0)->GetHeight(), 7);
    }
    MemoryDestAccessor dst(dw, dh, 3);
    TestJob job(true);
    // The same key again resumes from the stored block. The output must equal the fresh run, and
    // all 35 rows are still written to the destination.
    method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, key);
    EXPECT_EQ(Samples(dst), fresh);
    EXPECT_EQ(dst.WriteOrder().size(), static_cast<size_t>(dh));
    ASSERT_EQ(cache->GetBlockCount(), 1);
    // After the complete run the block covers the full height.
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
        // With unsharp masking on, the aborted run adds no block.
        EXPECT_EQ(cache->GetBlockCount(), 1);
    }
    MemoryDestAccessor whole(dw, dh, 3);
    TestJob complete(true);
    method.Resample(src.get(), Whole(*src), &whole, IntRect(0, 0, dw, dh), &complete, true, key + 1);
    // The complete unsharp run adds a second block, and block 0 still holds the full height.
    ASSERT_EQ(cache->GetBlockCount(), 2);
    EXPECT_EQ(cache->GetBlock(0)->GetHeight(), dh);
    // Unsharp masking changes the output compared with the plain run.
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
    // The setting infos are the kTesselSettings entries themselves, in order.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(method->GetSettingInfos()[static_cast<size_t>(i)], &kTesselSettings[i]);
    std::unique_ptr<PresetList> presets = method->GetAllPresets();
    ASSERT_EQ(presets->Count(), 10);
    const char* names[] = {"Generic", "Photo - Regular", "Photo - Detailed", "Photo - Soft", "Photo - Portrait",
                           "Photo - Grained", "Graphics - Regular", "Graphics - Strong Edges", "Text", "Custom-made"};
    for (int64_t i = 0; i < 10; ++i) EXPECT_EQ((*presets)[static_cast<uint64_t>(i)]->GetName(), names[i]);
    // Six of the eight values appear on the command line, in setting order.
    EXPECT_EQ((*presets)[0]->ToCommandLine(false), "-in 1 -ra 2.5 -de 5 -st 50 -se 40 -aa 0");
    EXPECT_EQ((*presets)[8]->ToCommandLine(false), "-in 3 -ra 3.5 -de 0 -st 100 -se 100 -aa 1");
    // Every value of the first nine presets is on; Custom-made is not checked.
    for (int64_t i = 0; i < 9; ++i)
        for (int64_t v = 0; v < 8; ++v) EXPECT_EQ((*presets)[static_cast<uint64_t>(i)]->GetValueState(v), kSettingOn);

    std::unique_ptr<Filter> instance(CreateFilterInstance(0));
    auto* tessel = dynamic_cast<FilterTessel*>(instance.get());
    ASSERT_NE(tessel, nullptr);
    const FilterTessel::Parameters p = tessel->GetParameters();
    EXPECT_EQ(p.intensity, 1.0f);  // unscaled
    EXPECT_EQ(p.radius, 2.5f);
    // The preset's detail of 5 becomes 2, as in GenericSettingsInQ14.
    EXPECT_EQ(p.detail, 2);
    EXPECT_FALSE(p.antiAliasing);
}

TEST(TesselResampleTest, RegressionHashOfBothSamplers) {
    auto src = EdgeSource(24, 18, 3);
    FilterTessel method;
    SetValues(method, {});
    // The pinned hashes catch any change in any output sample.
    const uint64_t enlarged = Hash(Enlarge(method, *src, Whole(*src), 61, 45));
    // The reduction starts from a fractional origin and shrinks the width while stretching the
    // height.
    const uint64_t reduced = Hash(Enlarge(method, *src, FloatRect(1.5f, 2.25f, 20, 14), 13, 21));
    EXPECT_EQ(enlarged, 0x14d6416c65d986baull) << std::hex << enlarged;
    EXPECT_EQ(reduced, 0x7bb2c81e5ab86c27ull) << std::hex << reduced;
}

// --- Jaggy smoothing and artificial detail

namespace {

// Two kernels match when their size, anchor and every weight agree.
bool SameKernel(const TemplateKernel& a, const TemplateKernel& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() && a.GetAnchorX() == b.GetAnchorX() &&
           a.GetAnchorY() == b.GetAnchorY() &&
           std::equal(a.GetWeights(), a.GetWeights() + a.GetWidth() * a.GetHeight(), b.GetWeights());
}

// Loads the whole window of a block with jaggy smoothing on.
struct SmoothedWindow {
    // The core gets the raw tables pointer. Declaring tables before core builds the tables first
    // and destroys them after the core.
    explicit SmoothedWindow(MemoryBlock& block) : tables(BuildTesselTables()), core(&block, tables.get()) {
        core.Begin(kTesselEdgeAdaptive);
        // Runs only the edge and smoothing stages.
        core.LoadWindow(-32, 32, TesselCore::kStageEdge | TesselCore::kStageSmooth);
    }
    // (source, smoothed, edge) of image pixel (x, y).
    uint32_t At(const uint32_t* image, int32_t x, int32_t y) const {
        return image[(y - core.GetWindowTop()) * core.GetWindowWidth() + (x - core.GetWindowLeft())];
    }
    // Pixels of columns x0 .. x1 - 1 whose smoothed value differs from the
    // source.
    int32_t Changed(int32_t x0, int32_t x1, int32_t h) const {
        int32_t n = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = x0; x < x1; ++x)
                n += At(core.GetSourceWindow(), x, y) != At(core.GetSmoothedWindow(), x, y);
        return n;
    }

    std::unique_ptr<TesselTables> tables;
    TesselCore core;
};

// A dark area over a bright one whose boundary falls by one row every run
// columns.
void Staircase(MemoryBlock& block, int32_t w, int32_t h, int32_t run, uint32_t dark, uint32_t bright) {
    // The boundary is row 4 + x / run; with run 4, columns 0 .. 3 switch at row 4 and columns 4 ..
    // 7 at row 5.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) block.pixels[static_cast<size_t>(y) * w + x] = y < 4 + x / run ? dark : bright;
}

// Texture of +-8 levels in the left columns, flat grey elsewhere.
std::unique_ptr<ClampingSourceAccessor> TextureSource(int32_t w, int32_t h, int32_t texturedColumns) {
    // Textured columns get 120 .. 136 and the rest get 128, the same in all three channels. The
    // seeded generator gives the same image on every call.
    auto src = std::make_unique<ClampingSourceAccessor>(w, h, 3);
    uint32_t s = 7;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int32_t v = x < texturedColumns ? 120 + static_cast<int32_t>((s >> 24) % 17) : 128;
            for (int32_t c = 0; c < 3; ++c) src->Pixel(x, y)[c] = static_cast<uint16_t>(v * 257);
        }
    return src;
}

}  // namespace

TEST(TesselDetailTest, UnitVectorsFollowTheThreadsGenerator) {
    // Resets the calling thread's generator to its starting state.
    ResetTesselRandom();
    std::vector<int32_t> table(2 * kUnitVectorCount);
    BuildUnitVectors(table.data());
    // The first entries of the table built right after the reset are pinned.
    EXPECT_EQ(table[0], 10888);
    EXPECT_EQ(table[1], 12243);
    EXPECT_EQ(table[2], 16142);
    EXPECT_EQ(table[3], 2803);
    EXPECT_EQ(table[4], 15805);
    EXPECT_EQ(table[5], -4318);
    EXPECT_EQ(table[2 * kUnitVectorCount - 2], -12043);
    EXPECT_EQ(table[2 * kUnitVectorCount - 1], 11108);
    // 5359 pairs of draws from state 1.
    uint32_t state = 1;
    // The generator steps state x 214013 + 2531011 and returns bits 16 .. 30. The table took 2 x
    // 5359 steps, and the extra step is the draw NextTesselRandom makes.
    for (int i = 0; i < 2 * 5359 + 1; ++i) state = state * 214013u + 2531011u;
    EXPECT_EQ(NextTesselRandom(), static_cast<int32_t>((state >> 16) & 0x7FFF));

    // The next pass on the thread: 5354 pairs.
    ResetTesselRandom();
    BuildUnitVectors(table.data());
    // The second build continues from where the first stopped, so its table differs from the
    // first.
    BuildUnitVectors(table.data());
    EXPECT_EQ(table[0], -12502);
    EXPECT_EQ(table[1], 10589);
    EXPECT_EQ(table[2 * kUnitVectorCount - 2], -3276);
    EXPECT_EQ(table[2 * kUnitVectorCount - 1], 16053);
    // state already holds 10719 steps. The second table's 10708 more steps, and this draw, reach
    // the generator's current value.
    for (int i = 0; i < 2 * 5354; ++i) state = state * 214013u + 2531011u;
    EXPECT_EQ(NextTesselRandom(), static_cast<int32_t>((state >> 16) & 0x7FFF));

    // A fresh thread starts at state 1.
    std::vector<int32_t> fresh(2 * kUnitVectorCount), first(2 * kUnitVectorCount);
    ResetTesselRandom();
    BuildUnitVectors(first.data());
    // A new thread's generator starts at state 1 whatever this thread has drawn, so its table
    // equals the first table built after the reset.
    std::thread([&] { BuildUnitVectors(fresh.data()); }).join();
    EXPECT_EQ(fresh, first);
}

TEST(TesselDetailTest, TheCentreOfTheCircleIsDrawnAgain) {
    // Pass 426 of a thread draws the point (0, 0); every entry stays a unit
    // vector.
    std::thread([] {
        std::vector<int32_t> table(2 * kUnitVectorCount);
        // Builds 426 tables on a new thread, so its generator reaches the pass that draws (0, 0).
        for (int pass = 1; pass <= 426; ++pass) BuildUnitVectors(table.data());
        for (int32_t i = 0; i < kUnitVectorCount; ++i) {
            // Every entry still has length 16384 within 3, so the point (0, 0) was not stored as a
            // vector.
            const double length = std::hypot(table[2 * i], table[2 * i + 1]);
            ASSERT_NEAR(length, 16384.0, 3.0) << i;
        }
    }).join();
}

TEST(TesselJaggyTest, TemplatesOfTheSixLevels) {
    JaggyTemplates templates;
    // Six levels hold 8, 16, 16, 24, 24 and 32 templates, and the threshold grows by 510 per level
    // from 1275.
    const size_t counts[] = {8, 16, 16, 24, 24, 32};
    for (int i = 0; i < JaggyTemplates::kLevels; ++i) {
        const JaggyTemplates::Level& level = templates.GetLevel(i);
        EXPECT_EQ(level.tests.size(), counts[i]);
        EXPECT_EQ(level.shapes.size(), counts[i]);
        EXPECT_EQ(level.threshold, 1275 + 510 * i);
        // Level i has 4 x (i + 4) pairs per template.
        EXPECT_EQ(level.pairs.size(), counts[i] * 4 * static_cast<size_t>(i + 4));
        for (const TemplateKernel& t : level.tests) {
            int32_t sum = 0;
            for (int32_t k = 0; k < t.GetWidth() * t.GetHeight(); ++k) sum += t.GetWeights()[k];
            // Test kernels sum to zero, so they give 0 on a flat area.
            EXPECT_EQ(sum, 0);
        }
        for (const TemplateKernel& k : level.shapes) {
            // Four quarter turns and two mirrors each give back the same kernel.
            EXPECT_TRUE(SameKernel(k.Rotate().Rotate().Rotate().Rotate(), k));
            EXPECT_TRUE(SameKernel(k.Mirror().Mirror(), k));
        }
        for (const TemplateKernel& k : level.tests) {
            EXPECT_TRUE(SameKernel(k.Rotate().Rotate().Rotate().Rotate(), k));
            EXPECT_TRUE(SameKernel(k.Mirror().Mirror(), k));
        }
    }
    auto shape = [&](int level, int j) {
        const TemplateKernel& k = templates.GetLevel(level).shapes[static_cast<size_t>(j)];
        return std::make_pair(k.At(0, 1), k.At(1, 1));
    };
    EXPECT_EQ(shape(0, 0), std::make_pair(166, 172));
    EXPECT_EQ(shape(5, 0), std::make_pair(248, 131));
    EXPECT_EQ(shape(5, 1), std::make_pair(182, 164));
    EXPECT_EQ(shape(5, 2), std::make_pair(117, 197));
    EXPECT_EQ(shape(5, 3), std::make_pair(59, 226));
    // Entry 1 of level 0 is entry 0 mirrored; entry 2 is entry 0 turned.
    const TemplateKernel& t0 = templates.GetLevel(0).tests[0];
    EXPECT_EQ(t0.GetWidth(), 3);
    EXPECT_EQ(t0.GetAnchorX(), 1);
    EXPECT_TRUE(SameKernel(templates.GetLevel(0).tests[1], t0.Mirror()));
    EXPECT_TRUE(SameKernel(templates.GetLevel(0).tests[2], t0.Rotate()));
    EXPECT_EQ(templates.GetLevel(0).tests[2].GetWidth(), 3);
    EXPECT_EQ(templates.GetLevel(0).tests[2].GetHeight(), 3);

    // Correlate: -1 outside, the weighted sum inside.
    std::vector<uint32_t> image(5 * 4, 0);
    image[0] = 10;  // (0, 0)
    image[1] = 20;  // (1, 0)
    // A position whose kernel would reach outside the 5 x 4 image gives -1: column 0 or 4, row 0
    // or 3.
    EXPECT_EQ(t0.Correlate(0, 0, 1, image.data(), 5, 4), -1);  // anchor column 1
    EXPECT_EQ(t0.Correlate(0, 1, 0, image.data(), 5, 4), -1);
    EXPECT_EQ(t0.Correlate(0, 4, 1, image.data(), 5, 4), -1);
    EXPECT_EQ(t0.Correlate(0, 1, 3, image.data(), 5, 4), -1);
    // At (1, 1) only pixels (0, 0) and (1, 0) are non-zero, and here each is weighted -2.
    EXPECT_EQ(t0.Correlate(0, 1, 1, image.data(), 5, 4), -2 * 10 - 2 * 20);
    EXPECT_EQ(t0.Correlate(1, 1, 1, image.data(), 5, 4), 0);
}

TEST(TesselJaggyTest, StaircasesWithRunsOfTwoOrMoreAreSmoothed) {
    struct Case {
        int32_t run;
        uint32_t dark, bright;
        bool smoothed;
    } cases[] = {
        {4, 40, 200, true},  {4, 100, 116, true}, {4, 100, 115, false},
        {1, 40, 200, false}, {3, 20, 230, true},  {4, 90, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run " << c.run << " " << c.dark << "/" << c.bright);
        MemoryBlock block(40, 24, 1, 80, 48);
        block.antiAliasing = true;
        // Full strength and gradient weight, with anti-aliasing on.
        block.strength = 1.0f;
        block.gradientWeight = 1.0f;
        Staircase(block, 40, 24, c.run, c.dark, c.bright);
        SmoothedWindow window(block);
        ASSERT_TRUE(window.core.IsReady());
        // Away from the image's edges, where the repeated border pixels make
        // long runs of any staircase.
        EXPECT_EQ(window.Changed(6, 16, 24) > 0, c.smoothed);
        // Pixels of low edge are copied exactly; smoothed ones become strong
        // edges.
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const uint32_t source = window.At(window.core.GetSourceWindow(), x, y);
                const uint32_t smoothed = window.At(window.core.GetSmoothedWindow(), x, y);
                const uint32_t edge = window.At(window.core.GetEdgeImage(), x, y);
                if (edge <= 16) {
                    ASSERT_EQ(smoothed, source) << x << "," << y;
                }
                if (smoothed != source) {
                    ASSERT_EQ(edge, 255u) << x << "," << y;
                }
            }
    }
}

TEST(TesselDetailTest, NoiseOnlyWhereTheSourceHasFineTexture) {
    const int32_t w = 64, h = 24, dw = 256, dh = 96;
    FilterTessel method;
    TesselValues plain, detailed;
    detailed.detail = 100;  // detail 40
    // A flat source stays flat at any detail.
    for (float detail : {5.0f, 100.0f}) {
        ClampingSourceAccessor flat(w, h, 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < 3; ++c) flat.Pixel(x, y)[c] = 0x7777;
        TesselValues v;
        v.detail = detail;
        SetValues(method, v);
        // 0x7777 has equal bytes, so the high byte times 257 gives back the exact sample.
        for (uint16_t s : Enlarge(method, flat, Whole(flat), dw, dh)) ASSERT_EQ(s, 0x7777);
    }

    // Texture in the first 24 columns: noise there, none from column 40 on.
    auto texture = TextureSource(w, h, 24);
    SetValues(method, plain);
    const std::vector<uint16_t> without = Enlarge(method, *texture, Whole(*texture), dw, dh);
    SetValues(method, detailed);
    const std::vector<uint16_t> with = Enlarge(method, *texture, Whole(*texture), dw, dh);
    int32_t textured = 0, flat = 0;
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            const size_t i = (static_cast<size_t>(y) * dw + x) * 3;
            const bool differs = with[i] != without[i];
            // At 4x, source columns 0 .. 19 become destination columns 0 .. 79, and source column
            // 40 on becomes 160 on.
            if (x < 20 * 4) textured += differs;
            if (x >= 40 * 4) flat += differs;
            // The noise is one value for all channels.
            ASSERT_EQ(with[i + 1], with[i]);
        }
    // More than a quarter of the textured samples must change.
    EXPECT_GT(textured, 20 * 4 * dh / 4);
    EXPECT_EQ(flat, 0);

    // A hard edge has no texture.
    ClampingSourceAccessor edge(w, h, 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) edge.Pixel(x, y)[c] = x < 30 ? 0x1010 : 0xF0F0;
    SetValues(method, plain);
    const std::vector<uint16_t> edgePlain = Enlarge(method, edge, Whole(edge), dw, dh);
    SetValues(method, detailed);
    // A single hard edge gets no added detail.
    EXPECT_EQ(Enlarge(method, edge, Whole(edge), dw, dh), edgePlain);
}

TEST(TesselDetailTest, FreshThreadsGiveTheSameNoiseAndLaterPassesOther) {
    auto texture = TextureSource(32, 20, 32);
    FilterTessel method;
    TesselValues v;
    v.detail = 100;
    SetValues(method, v);
    auto run = [&] { return Enlarge(method, *texture, Whole(*texture), 80, 50); };
    std::vector<uint16_t> a, b, second;
    // Each new thread's generator starts over, so the first runs on two threads match. A second
    // run on the same thread continues the sequence and differs.
    std::thread([&] { a = run(); }).join();
    std::thread([&] {
        b = run();
        second = run();
    }).join();
    EXPECT_EQ(a, b);
    EXPECT_NE(second, b);
}

TEST(TesselResampleTest, RegressionHashWithSmoothingAndDetail) {
    auto src = EdgeSource(24, 18, 3);
    FilterTessel method;
    TesselValues v;
    v.antiAliasing = 1;
    v.detail = 50;
    v.strength = 75;
    v.sensitivity = 70;
    SetValues(method, v);
    uint64_t enlarged = 0, reduced = 0;
    // Runs on a new thread so the noise starts from the generator's first state, which keeps the
    // hashes repeatable.
    std::thread([&] {
        enlarged = Hash(Enlarge(method, *src, Whole(*src), 61, 45));
        reduced = Hash(Enlarge(method, *src, FloatRect(1.5f, 2.25f, 20, 14), 13, 21));
    }).join();
    EXPECT_EQ(enlarged, 16485159892788615447ull) << enlarged;
    EXPECT_EQ(reduced, 11973263794553188180ull) << reduced;
}

TEST(TesselDetailTest, WideSourcesKeepTheirLevelPositionsInRange) {
    // At 2x of a source 4100 pixels wide, level width x window column passes
    // 2^31.
    const int32_t w = 4100, h = 3;
    auto src = TextureSource(w, h, w);
    FilterTessel method;
    TesselValues v;
    v.detail = 100;
    SetValues(method, v);
    const std::vector<uint16_t> out = Enlarge(method, *src, Whole(*src), 2 * w, 2 * h);
    // Noise everywhere along the row, also at its right end.
    TesselValues plain;
    SetValues(method, plain);
    const std::vector<uint16_t> without = Enlarge(method, *src, Whole(*src), 2 * w, 2 * h);
    int32_t differs = 0;
    // Checks the last 200 destination pixels in the first channel only; more than 50 must change.
    for (size_t i = (2 * w - 200) * 3; i < static_cast<size_t>(2 * w) * 3; i += 3) differs += out[i] != without[i];
    EXPECT_GT(differs, 50);
}

TEST(TesselResampleTest, RegressionHashOfLargerRunsWithEveryStage) {
    // Pinned before the stages were made faster; they must not change a value.
    auto edges = EdgeSource(70, 50, 3);
    auto texture = TextureSource(60, 40, 30);
    FilterTessel method;
    TesselValues v;
    v.antiAliasing = 1;
    v.detail = 100;
    SetValues(method, v);
    uint64_t hashes[3] = {};
    // A new thread, so the detail noise starts from the same state on every run.
    std::thread([&] {
        hashes[0] = Hash(Enlarge(method, *edges, Whole(*edges), 250, 180));
        hashes[1] = Hash(Enlarge(method, *texture, Whole(*texture), 130, 170));
        hashes[2] = Hash(Enlarge(method, *edges, FloatRect(3, 2, 60, 45), 41, 150));
    }).join();
    EXPECT_EQ(hashes[0], 626762701833485371ull);
    EXPECT_EQ(hashes[1], 9530168255083321975ull);
    EXPECT_EQ(hashes[2], 14522336342900476739ull);
}

TEST(TesselCoreTest, SamplersAtWholePixels) {
    MemoryBlock block(16, 12, 3, 40, 30);
    uint32_t s = 3;
    // Each word keeps 24 random bits after the shift, so the top byte is zero for this
    // three-channel block.
    for (uint32_t& p : block.pixels) p = (s = s * 1664525u + 1013904223u) >> 8;
    TesselCore core(&block, nullptr);
    core.Begin(kTesselEdgeAdaptive);
    core.LoadWindow(-32, 32, TesselCore::kStageEdge | TesselCore::kStageMinMax);
    const int32_t l = core.GetResolutionBits();
    // Positions are in phase units, so x << l is exactly pixel x.
    for (auto [x, y] : std::vector<std::pair<int64_t, int64_t>>{{5, 4}, {0, 0}, {15, 11}, {9, 2}}) {
        // At phase 0 the cubic sampler gives the pixel itself.
        EXPECT_EQ(core.SampleReduce(x << l, y << l), block.pixels[static_cast<size_t>(y) * 16 + x]) << x << "," << y;
    }
    // A flat window gives its value everywhere, at any phase.
    MemoryBlock flat(16, 12, 4, 40, 30);
    for (uint32_t& p : flat.pixels) p = 0x30A0C050;
    TesselCore flatCore(&flat, nullptr);
    flatCore.Begin(kTesselEdgeAdaptive);
    flatCore.LoadWindow(-32, 32, TesselCore::kStageEdge | TesselCore::kStageMinMax);
    for (int64_t x : {int64_t(0), int64_t(77), int64_t(1000)})
        for (int64_t y : {int64_t(5), int64_t(300)}) {
            // A flat window must give its value at any phase, including positions hundreds of
            // phases from the origin.
            EXPECT_EQ(flatCore.SampleEdgeAdaptive(x, y), 0x30A0C050u);
            EXPECT_EQ(flatCore.SampleReduce(x, y), 0x30A0C050u);
        }
}

TEST(TesselSamplingTest, SumsEqualThePlainSums) {
    ExpectPlainSums<4>([](const uint32_t* const* rows, const int32_t* wx, const int32_t* wy) {
        // Apply takes the first tap from column 1 of each row. Both tap counts must match the
        // plain sums bit for bit, with weights of both signs.
        return tessel::TapWeights<4>(wx, wy).Apply(rows, 1);
    });
    ExpectPlainSums<6>([](const uint32_t* const* rows, const int32_t* wx, const int32_t* wy) {
        return tessel::TapWeights<6>(wx, wy).Apply(rows, 1);
    });
}

TEST(TesselResampleTest, PositionsBeyond32BitsAt32xOfA2048PixelSource) {
    // R = 4096 and R x width x 2^(L - 4) = 2^31: the column steps need 64 bits.
    const int32_t w = 2048, h = 2;
    ClampingSourceAccessor src(w, h, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) src.Pixel(x, y)[0] = static_cast<uint16_t>((x / 8) * 257);
    FilterTessel method;
    SetValues(method, {});
    const int32_t dw = 32 * w, dh = 2;
    const std::vector<uint16_t> out = Enlarge(method, src, Whole(src), dw, dh);
    // The ramp stays a ramp across the whole row and ends where the source ends.
    for (int32_t x = 1; x < dw; ++x) ASSERT_GE(out[x], out[x - 1]) << x;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[dw - 1], 255 * 257);
}
