// The classic interpolators: kernels, the fixed-point resampler against a
// plain per-pixel rendering of its steps, edges, large sources, abort,
// progress, the unsharp-mask pass, the preview cache, settings and presets.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "common/resamplers/classicfilters.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/sourcecache.h"
#include "common/resamplers/unsharpmask.h"
#include "src/cache/previewcache.h"
#include "tests/base/functionthread.h"
#include "tests/common/resamplers/classic_methods.h"
#include "tests/common/resamplers/engine_fixture.h"

using testdoubles::AbortAtPollJob;
using testdoubles::ClampingSourceAccessor;
using testdoubles::MemoryDestAccessor;
using testdoubles::TestJob;

namespace {

using classictest::Make;
using classictest::MethodFactory;
using classictest::NamedMethod;
using classictest::kAllMethods;

// A source filled with a fixed pseudo-random pattern.
std::unique_ptr<ClampingSourceAccessor> NoiseSource(int32_t w, int32_t h, int32_t channels,
                                                    uint32_t seed = 12345) {
    // Each sample comes from a 32-bit linear congruential step that wraps modulo 2^32, keeping its
    // top 16 bits. The same size, channel count and seed always give the same image, so separate
    // calls can be compared sample for sample.
    auto src = std::make_unique<ClampingSourceAccessor>(w, h, channels);
    uint32_t s = seed;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                s = s * 1664525u + 1013904223u;
                src->Pixel(x, y)[c] = static_cast<uint16_t>(s >> 16);
            }
    return src;
}

// Copies width × height × channels samples starting at Pixel(0, 0). It treats the destination's
// rows as one contiguous buffer, row after row with channels interleaved, which is the layout
// Reference produces.
std::vector<uint16_t> Samples(MemoryDestAccessor& dst) {
    const int32_t n = dst.GetWidth() * dst.GetHeight() * dst.GetChannels();
    return std::vector<uint16_t>(dst.Pixel(0, 0), dst.Pixel(0, 0) + n);
}

// Resamples the given source rectangle onto a whole dw × dh destination with the source's channel
// count. The false flag and key 0 mark a non-preview pass, which the preview tests show neither
// reads nor fills the preview cache.
std::vector<uint16_t> Resize(FilterGeneralInterpolation& method, ClampingSourceAccessor& src,
                             const FloatRect& rect, int32_t dw, int32_t dh) {
    MemoryDestAccessor dst(dw, dh, src.GetChannels());
    TestJob job(false);
    method.Resample(&src, rect, &dst, IntRect(0, 0, dw, dh), &job, false, 0);
    return Samples(dst);
}

// The factory overload owns the new method only for this one call, so each call starts from a
// freshly constructed object.
std::vector<uint16_t> Resize(const MethodFactory& make, ClampingSourceAccessor& src, const FloatRect& rect,
                             int32_t dw, int32_t dh) {
    std::unique_ptr<FilterGeneralInterpolation> method(make());
    return Resize(*method, src, rect, dw, dh);
}

FloatRect Whole(const ClampingSourceAccessor& src) {
    return FloatRect(0, 0, static_cast<float>(src.GetWidth()), static_cast<float>(src.GetHeight()));
}

// The resampler's steps done plainly: every weight from the kernel at every
// pixel, clamped source reads, no tables or windows.
std::vector<uint16_t> Reference(const FilterGeneralInterpolation& method, ClampingSourceAccessor& src,
                                const FloatRect& rect, int32_t dw, int32_t dh) {
    // A tap count of 2 gives l = 0, 3 or 4 give -1, and 6 gives -2: l is the offset of the first
    // tap from the sample's integer position.
    const int32_t taps = method.GetTaps();
    const int32_t l = -((taps - 1) >> 1);
    const int32_t ch = src.GetChannels();
    // Steps are 16.16 fixed point and truncated. A 2-pixel row to 4 outputs gives 2 × 65536 / 4 =
    // 32768, half a source pixel per output pixel.
    const int64_t stepY = static_cast<int64_t>(static_cast<double>(rect.height) * 65536.0 / dh);
    const int64_t stepX = static_cast<int64_t>(static_cast<double>(rect.width) * 65536.0 / dw);
    // The start centres the first output pixel. For that 2 → 4 row it is 0 + (32768 − 65536) / 2 =
    // −16384, a quarter pixel left of the first source pixel.
    const int64_t startX = static_cast<int64_t>(
        static_cast<double>(static_cast<int64_t>(std::floor(static_cast<double>(rect.x) * 65536.0))) +
        (static_cast<double>(stepX) - 65536.0) * 0.5);
    const int64_t startY = static_cast<int64_t>(
        static_cast<double>(static_cast<int64_t>(std::floor(static_cast<double>(rect.y) * 65536.0))) +
        (static_cast<double>(stepY) - 65536.0) * 0.5);
    // The whole part of the horizontal start plus l becomes the base column. With startX = −16384
    // and l = 0 it is −1, and X below keeps only the fraction, 49152.
    const int64_t cx0 = (startX >> 16) + l;
    // Fills w with the kernel at each tap's distance from the fractional position f, then scales
    // the weights to sum to one. A sum below 0.0001 leaves the raw weights, so a kernel that is
    // zero on every tap gives zero instead of dividing by almost nothing.
    auto weights = [&](double f, std::vector<double>& w) {
        double sum = 0;
        for (int32_t i = 0; i < taps; ++i) sum += (w[i] = method.Kernel((l + i) - f));
        if (sum >= 0.0001)
            for (double& v : w) v *= 1.0 / sum;
    };
    // Reads outside the source repeat its edge pixels, so taps left of column 0 or past the last
    // row take those edge values.
    auto sample = [&](int64_t x, int64_t y, int32_t c) {
        const int32_t cx = static_cast<int32_t>(std::clamp<int64_t>(x, 0, src.GetWidth() - 1));
        const int32_t cy = static_cast<int32_t>(std::clamp<int64_t>(y, 0, src.GetHeight() - 1));
        return static_cast<uint32_t>(src.Pixel(cx, cy)[c]);
    };
    std::vector<uint16_t> out(static_cast<size_t>(dw) * dh * ch);
    std::vector<double> wy(taps), wx(taps);
    // Y carries the l rows above inside its own value, whereas the horizontal position folds l
    // into cx0; both put the first tap at the same place.
    int64_t Y = startY + static_cast<int64_t>(l) * 65536;
    for (int32_t y = 0; y < dh; ++y) {
        const int64_t sy = Y >> 16;
        weights((Y & 0xFFFF) / 65536.0, wy);
        Y += stepY;
        // Trace for the bilinear golden: the first output has sx = 0 and fraction 0.75, so taps at
        // columns −1 and 0 (both clamped to 0) weigh 0.25 and 0.75.
        int64_t X = startX & 0xFFFF;
        for (int32_t x = 0; x < dw; ++x) {
            const int64_t sx = X >> 16;
            weights((X & 0xFFFF) / 65536.0, wx);
            X += stepX;
            for (int32_t c = 0; c < ch; ++c) {
                // acc is unsigned so that negative weights, cast through int32, wrap modulo 2^32.
                // Reinterpreting the total as int32 restores the signed sum.
                uint32_t acc = 0;
                // Each pair's weight is the product of the row and column weights in 13-bit fixed
                // point (8192 is one), truncated toward zero per pair. For the 2 → 4 row, the
                // second output sums 6144 × 0 + 2048 × 65535 = 134215680, which shifts down by 13
                // to 16383.
                for (int32_t i = 0; i < taps; ++i)
                    for (int32_t j = 0; j < taps; ++j)
                        acc += static_cast<uint32_t>(static_cast<int32_t>(wy[i] * 8192.0 * wx[j])) *
                               sample(cx0 + sx + j, sy + i, c);
                // C++20 makes the right shift of a negative value arithmetic, so an undershoot
                // stays negative and is clamped to 0. Sums past 65535 clamp to 65535.
                const int32_t v = static_cast<int32_t>(acc) >> 13;
                out[(static_cast<size_t>(y) * dw + x) * ch + c] =
                    static_cast<uint16_t>(std::clamp(v, 0, 65535));
            }
        }
    }
    return out;
}

// A single source row.
std::unique_ptr<ClampingSourceAccessor> RowSource(const std::vector<uint16_t>& values) {
    auto src = std::make_unique<ClampingSourceAccessor>(static_cast<int32_t>(values.size()), 1, 1);
    for (size_t i = 0; i < values.size(); ++i) src->Pixel(static_cast<int32_t>(i), 0)[0] = values[i];
    return src;
}

// A kernel width the product's methods do not use: 3 taps, the first one
// tap left of the sample.
class ThreeTapTriangle : public FilterBilinear {
public:
    // A triangle of half-width 1.5: 1 at 0, 1/3 at ±1 and 0 from ±1.5 on, so all three taps at
    // offsets −1, 0 and 1 can carry weight.
    double Kernel(double x) const override { return std::max(0.0, 1.0 - std::fabs(x) / 1.5); }
    // The odd count gives l = −1, the same first offset as the four-tap methods, but with one tap
    // fewer on the right.
    int32_t GetTaps() const override { return 3; }
};

// Gives a method the classic values: unsharp masking on or off.
void SetUnsharp(Filter& method, bool on, float intensity, float radius) {
    // Replaces any earlier values, then appends the three classic settings in table order. Only
    // the on/off entry changes its state with the flag; intensity and radius are always marked on.
    method.ClearValues();
    method.AppendValue(
        new apMethodSettingValue(&kClassicSettings[0], on ? 1.0f : 0.0f, on ? kSettingOn : kSettingOff));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[1], intensity, kSettingOn));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[2], radius, kSettingOn));
}

}  // namespace

TEST(ClassicKernelTest, TapsAndValuesAtKeyDistances) {
    struct Case {
        FilterGeneralInterpolation* method;
        int32_t taps;
        double at0, at05, at1, at15;
    } cases[] = {
        {new FilterNearest, 2, 1, 0, 0, 0},
        {new FilterBilinear, 2, 1, 0.5, 0, 0},
        {new FilterHermite, 2, 1, 0.5, 0, 0},
        {new FilterBell, 4, 0.75, 0.5, 0.125, 0},
        {new FilterMitchell, 4, 0.8888888888888888, 0.5347222222222221, 0.05555555555555555,
         -0.03472222222222222},
        {new FilterCatmullRom, 4, 1, 0.5625, 0, -0.0625},
        {new FilterBSpline, 4, 0.6666666666666666, 0.4791666666666667, 0.16666666666666666,
         0.020833333333333332},
        {new FilterBicubic, 4, 1, 0.5625, 0, -0.0625},
        {new FilterLanczos, 6, 1, 0.6079271018540267, 0, -0.13509491152311703},
    };
    for (const Case& c : cases) {
        // Each case's method is owned here, so the raw new in the table is freed after its checks
        // even when an EXPECT fails.
        std::unique_ptr<FilterGeneralInterpolation> m(c.method);
        SCOPED_TRACE(m->GetKey().utf8_string());
        EXPECT_EQ(m->GetTaps(), c.taps);
        EXPECT_NEAR(m->Kernel(0), c.at0, 1e-12);
        EXPECT_NEAR(m->Kernel(1), c.at1, 1e-12);
        EXPECT_NEAR(m->Kernel(1.5), c.at15, 1e-12);
        EXPECT_NEAR(m->Kernel(-1.5), c.at15, 1e-12);
        EXPECT_EQ(m->Kernel(3.5), 0.0);
        // Nearest is skipped at ±0.5 because its kernel is asymmetric there; that case is checked
        // separately below.
        if (m->GetId() != FourCharCode("nn  ")) {
            EXPECT_NEAR(m->Kernel(0.5), c.at05, 1e-12);
            EXPECT_NEAR(m->Kernel(-0.5), c.at05, 1e-12);
        }
    }
    // Nearest is 1 on [-0.5, 0.5): a sample between two pixels takes the first.
    FilterNearest nn;
    EXPECT_EQ(nn.Kernel(-0.5), 1.0);
    EXPECT_EQ(nn.Kernel(0.5), 0.0);
    EXPECT_EQ(nn.Kernel(0.4999), 1.0);
}

TEST(ClassicResampleTest, MicroGoldens) {
    struct Case {
        const char* name;
        MethodFactory make;
        std::vector<uint16_t> source;
        int32_t width;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"bilinear", Make<FilterBilinear>(), {0, 65535}, 4, {0, 16383, 49151, 65535}},
        {"nearest", Make<FilterNearest>(), {10, 20}, 3, {10, 10, 20}},
        {"catmull-rom",
         Make<FilterCatmullRom>(),
         {0, 0, 65535, 65535},
         8,
         {0, 0, 0, 13311, 52223, 65535, 65535, 65535}},
    };
    // Trace for nearest, 2 → 3: the step is 43690, the start −10923 and the base column −1. The
    // middle output lands at fraction 32767/65536, just short of halfway because the step was
    // truncated, so it still takes the left pixel, 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = RowSource(c.source);
        EXPECT_EQ(Resize(c.make, *src, Whole(*src), c.width, 1), c.expected);
    }
    // Lanczos, 8 -> 20 pixels: worked out separately from the kernel
    // s(a) s(a / 3), the 16.16 positions, the truncated 13-bit weights and
    // the clamped 32-bit sums; the stripes drive the sums past both ends.
    {
        // Alternating full-scale stripes make Lanczos's negative lobes push sums below 0 and above
        // 65535, so both clamps after the final shift are exercised.
        auto row = RowSource({0, 65535, 0, 65535, 30000, 10000, 50000, 20000});
        EXPECT_EQ(Resize(Make<FilterLanczos>(), *row, Whole(*row), 20, 1),
                  (std::vector<uint16_t>{0, 6215, 41663, 65511, 50390, 13669, 796, 27331, 60875, 65535,
                                         48329, 24608, 9252, 7878, 21615, 41689, 50352, 39943, 23060,
                                         15399}));
    }
    // A sample exactly between two pixels takes the left one.
    auto src = RowSource({100, 200, 300});
    // Here the step is exactly 65536 and the start is 32768, so both outputs sit at fraction 0.5,
    // where Nearest's kernel is 1 on the left tap and 0 on the right.
    EXPECT_EQ(Resize(Make<FilterNearest>(), *src, FloatRect(0.5f, 0, 2, 1), 2, 1),
              (std::vector<uint16_t>{100, 200}));
}

TEST(ClassicResampleTest, ScaleOneReproducesTheSourceWhereTheKernelIsOneAtZero) {
    auto src = NoiseSource(9, 7, 3);
    // The expected copy is written row by row from the source itself, so it has the same layout
    // that Samples returns.
    const std::vector<uint16_t> original = [&] {
        MemoryDestAccessor copy(9, 7, 3);
        for (int32_t y = 0; y < 7; ++y) copy.WriteRow(0, y, 9, src->Pixel(0, y), nullptr);
        return Samples(copy);
    }();
    for (const NamedMethod& m : kAllMethods) {
        SCOPED_TRACE(m.name);
        // At scale one the step is 65536 and the start offset is zero, so every fraction is 0 and
        // each output is the kernel at whole-pixel distances. Bell, Mitchell and B-Spline are
        // below 1 at 0 (0.75, 0.888…, 0.666…), so they blend neighbours; every other method must
        // copy the source exactly.
        const std::vector<uint16_t> out = Resize(m.make, *src, Whole(*src), 9, 7);
        const std::string name = m.name;
        const bool blurs = name == "Bell" || name == "Mitchell" || name == "BSpline";
        if (blurs)
            EXPECT_NE(out, original);
        else
            EXPECT_EQ(out, original);
    }
}

TEST(ClassicResampleTest, MatchesThePlainPerPixelSteps) {
    struct Geometry {
        const char* name;
        int32_t sw, sh, channels;
        FloatRect rect;
        int32_t dw, dh;
    } geometries[] = {
        {"4x", 6, 5, 3, FloatRect(0, 0, 6, 5), 24, 20},
        {"odd enlargement, 1 channel", 7, 6, 1, FloatRect(0, 0, 7, 6), 23, 17},
        {"reduction, 4 channels", 21, 15, 4, FloatRect(0, 0, 21, 15), 8, 6},
        {"fractional rectangle, 2 channels", 14, 9, 2, FloatRect(0.1f, 0.3f, 10.8f, 7.4f), 22, 15},
        {"offset crop, 5 channels", 16, 12, 5, FloatRect(3.25f, 2.5f, 6.5f, 5.75f), 13, 11},
        {"one row and column", 1, 1, 3, FloatRect(0, 0, 1, 1), 5, 3},
    };
    // The three-tap triangle joins the nine so that an odd tap count is compared too.
    std::vector<NamedMethod> methods(std::begin(kAllMethods), std::end(kAllMethods));
    methods.push_back({"3 taps", Make<ThreeTapTriangle>()});
    // The geometries cover enlargement, reduction, fractional and offset source rectangles, and a
    // 1 × 1 source where every tap reads the single clamped pixel.
    for (const Geometry& g : geometries) {
        auto src = NoiseSource(g.sw, g.sh, g.channels);
        for (const NamedMethod& m : methods) {
            SCOPED_TRACE(std::string(g.name) + ", " + m.name);
            std::unique_ptr<FilterGeneralInterpolation> method(m.make());
            EXPECT_EQ(Resize(*method, *src, g.rect, g.dw, g.dh),
                      Reference(*method, *src, g.rect, g.dw, g.dh));
        }
    }
    // Outputs whose fractions hardly repeat in either direction, too many
    // for the pass's weight table: the weights are formed per pixel.
    struct Large {
        const char* name;
        MethodFactory make;
        int32_t dw, dh;
    } large[] = {{"Lanczos", Make<FilterLanczos>(), 360, 341},
                 {"CatmullRom", Make<FilterCatmullRom>(), 521, 511}};
    // One channel keeps the large comparisons quick; 37 → 360 gives a step of 6735/65536, about a
    // tenth of a pixel.
    auto src = NoiseSource(37, 29, 1);
    for (const Large& g : large) {
        SCOPED_TRACE(g.name);
        std::unique_ptr<FilterGeneralInterpolation> method(g.make());
        EXPECT_EQ(Resize(*method, *src, Whole(*src), g.dw, g.dh),
                  Reference(*method, *src, Whole(*src), g.dw, g.dh));
    }
}

TEST(ClassicResampleTest, ReadsEachSourceRowOnceWhileEnlarging) {
    // The ClampingSourceAccessor counts the rows it reads. Enlarging 10 rows to 40 makes each
    // source row serve about four output rows, yet the total may exceed 10 only by the tap count,
    // so rows are not re-read per output row.
    auto src = NoiseSource(6, 10, 3);
    for (const NamedMethod& m : kAllMethods) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<FilterGeneralInterpolation> method(m.make());
        src->rowsRead = 0;
        Resize(*method, *src, Whole(*src), 24, 40);
        EXPECT_LE(src->rowsRead.load(), 10 + method->GetTaps());
    }
}

TEST(ClassicResampleTest, FlatFieldsStayFlatWithinTheRounding) {
    // Flat fields test the weight normalisation and rounding at zero, a small value, a large one
    // and full scale.
    for (uint16_t v : {uint16_t(0), uint16_t(1000), uint16_t(40000), uint16_t(65535)}) {
        ClampingSourceAccessor src(7, 5, 3);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x) std::fill_n(src.Pixel(x, y), 3, v);
        for (const NamedMethod& m : kAllMethods) {
            std::unique_ptr<FilterGeneralInterpolation> method(m.make());
            const int32_t taps = method->GetTaps();
            // Each of the taps² weight products is truncated by under one 8192nd, so the weights'
            // sum may be up to taps²/8192 away from one. For v = 65535 and six taps this is 65535
            // × 36 / 8192 = 287, plus 1.
            const int32_t tolerance = static_cast<int32_t>(int64_t(v) * taps * taps / 8192) + 1;
            for (auto [dw, dh] : {std::pair{19, 13}, std::pair{3, 2}}) {
                SCOPED_TRACE(std::string(m.name) + " " + std::to_string(v) + " " + std::to_string(dw));
                for (uint16_t s : Resize(*method, src, Whole(src), dw, dh)) {
                    ASSERT_LE(std::abs(int32_t(s) - int32_t(v)), tolerance);
                    if (m.name == std::string("Nearest")) {
                        // Nearest's single weight is exactly 8192, so its outputs must equal the
                        // field.
                        ASSERT_EQ(s, v);
                    }
                }
            }
        }
    }
}

TEST(ClassicResampleTest, SourcesBeyond32768PixelsDoNotOverflow) {
    // The same pattern far out in a large source and near the origin of a
    // small one resamples to the same rows.
    const std::vector<uint16_t> pattern = {0, 9000, 65535, 300, 42000, 12345, 777, 60000, 5};
    // 70000 × 65536 exceeds 2^31, so a 16.16 position this far out no longer fits in 32 bits; that
    // limit is reached at 32768 pixels.
    const int32_t far = 70000;
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "rows" : "columns");
        const int32_t big = far + 20;
        ClampingSourceAccessor large(vertical ? 1 : big, vertical ? big : 1, 1);
        ClampingSourceAccessor small(vertical ? 1 : 30, vertical ? 30 : 1, 1);
        for (size_t i = 0; i < pattern.size(); ++i) {
            const int32_t at = static_cast<int32_t>(i);
            (vertical ? large.Pixel(0, far + at) : large.Pixel(far + at, 0))[0] = pattern[i];
            (vertical ? small.Pixel(0, 10 + at) : small.Pixel(10 + at, 0))[0] = pattern[i];
        }
        const float n = static_cast<float>(pattern.size());
        // Both rectangles start the same quarter pixel into the pattern, so the two runs differ
        // only in absolute position.
        auto rect = [&](float at) {
            return vertical ? FloatRect(0, at + 0.25f, 1, n) : FloatRect(at + 0.25f, 0, n, 1);
        };
        const int32_t dw = vertical ? 1 : 29, dh = vertical ? 29 : 1;
        for (const NamedMethod& m : kAllMethods) {
            SCOPED_TRACE(m.name);
            const std::vector<uint16_t> expected = Resize(m.make, small, rect(10), dw, dh);
            EXPECT_EQ(Resize(m.make, large, rect(static_cast<float>(far)), dw, dh), expected);
            // Guards against a trivial pass: if both outputs were all zero, the equality above
            // would prove nothing.
            EXPECT_NE(std::count(expected.begin(), expected.end(), 0), dw * dh);
        }
    }
}

TEST(ClassicResampleTest, DegenerateRectanglesWriteNothing) {
    auto src = NoiseSource(4, 4, 1);
    const float nan = std::nanf("");
    // The bad rectangles have zero width, negative height, a NaN origin, infinite width, or an x
    // far outside the source. Each must leave the destination untouched and the job successful, so
    // invalid geometry is a no-op, not a failure.
    const FloatRect bad[] = {FloatRect(0, 0, 0, 4), FloatRect(0, 0, 4, -1), FloatRect(nan, 0, 4, 4),
                             FloatRect(0, 0, INFINITY, 4), FloatRect(1e12f, 0, 4, 4)};
    for (const FloatRect& r : bad) {
        MemoryDestAccessor dst(3, 3, 1);
        TestJob job(false);
        FilterCatmullRom().Resample(src.get(), r, &dst, IntRect(0, 0, 3, 3), &job, false, 0);
        EXPECT_TRUE(dst.WriteOrder().empty());
        EXPECT_TRUE(job.IsSuccess());
    }
    MemoryDestAccessor dst(3, 3, 1);
    TestJob job(false);
    // An empty destination rectangle is likewise a no-op.
    FilterCatmullRom().Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, 0, 3), &job, false, 0);
    EXPECT_TRUE(dst.WriteOrder().empty());
}

TEST(ClassicResampleTest, AbortStopsBeforeThePixelAndKeepsFinishedRows) {
    auto src = NoiseSource(5, 4, 3);
    const int32_t dw = 11, dh = 9;
    const std::vector<uint16_t> full = Resize(Make<FilterLanczos>(), *src, Whole(*src), dw, dh);
    // The job aborts at the first poll, at the last pixel of row 0, or at the fifth pixel of row
    // 3.
    for (int64_t poll : {int64_t(1), int64_t(dw), int64_t(3 * dw + 4)}) {
        SCOPED_TRACE(poll);
        FilterLanczos method;
        MemoryDestAccessor dst(dw, dh, 3);
        AbortAtPollJob job(poll);
        method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, false, 0);
        // Every pixel polls once; the poll that aborts finishes nothing.
        EXPECT_EQ(job.polls, poll);
        // rows = (poll − 1) / dw. This is 0 for poll 1 and also for poll 11, since the last pixel
        // of row 0 is the one that aborts; for poll 37 it is 36 / 11 = 3.
        const int32_t rows = static_cast<int32_t>((poll - 1) / dw);
        EXPECT_EQ(static_cast<int32_t>(dst.WriteOrder().size()), rows);
        for (int32_t y = 0; y < dh; ++y) EXPECT_EQ(dst.IsRowWritten(y), y < rows);
        const std::vector<uint16_t> out = Samples(dst);
        const size_t done = static_cast<size_t>(rows) * dw * 3;
        // Finished rows must equal the same rows of a full run, so an abort does not disturb
        // earlier output.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + done, full.begin()));
        // Progress counts finished pixels over all pixels: for poll 37 it is 36 / 99.
        EXPECT_FLOAT_EQ(method.GetProgress(), float(poll - 1) / float(dw * dh));
    }
}

TEST(ClassicResampleTest, ProgressRunsFromZeroToOne) {
    FilterBilinear method;
    // A method that has not resampled yet reports 0.
    EXPECT_EQ(method.GetProgress(), 0.0f);
    auto src = NoiseSource(3, 3, 1);
    Resize(method, *src, Whole(*src), 7, 5);
    EXPECT_EQ(method.GetProgress(), 1.0f);
}

TEST(ClassicResampleTest, WritesRowsAtTheDestinationRectangle) {
    auto src = NoiseSource(4, 3, 2);
    const std::vector<uint16_t> plain = Resize(Make<FilterHermite>(), *src, Whole(*src), 6, 4);
    MemoryDestAccessor dst(9, 7, 2);
    TestJob job(false);
    FilterHermite().Resample(src.get(), Whole(*src), &dst, IntRect(2, 3, 6, 4), &job, false, 0);
    // Rows go to destination rows 3 to 6 in order. Each row's 6 pixels of 2 channels start at x =
    // 2 and must match the corresponding 12-sample row of a plain run.
    EXPECT_EQ(dst.WriteOrder(), (std::vector<int32_t>{3, 4, 5, 6}));
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_TRUE(std::equal(dst.Pixel(2, y + 3), dst.Pixel(8, y + 3), plain.begin() + y * 12));
}

// --- Settings, presets and registration

using ClassicRegistryTest = EngineTest;

TEST_F(ClassicRegistryTest, NineMethodsInRegistryOrderWithTheirSettingsAndPresets) {
    // After registration the test expects exactly nine methods, in the order of the table below,
    // which is the reverse of kAllMethods.
    RegisterClassicFilters(nullptr);
    struct Expected {
        const char* id;
        const char* key;
        const char* name;
        int32_t taps;
    } expected[] = {
        {"lanc", "lanczos", "Lanczos", 6},      {"bicu", "bicubic", "Bicubic", 4},
        {"bspl", "bspline", "B-Spline", 4},     {"ctmr", "catmullrom", "Catmull-Rom", 4},
        {"mtch", "mitchell", "Mitchell", 4},    {"bell", "bell", "Bell", 4},
        {"hrmt", "hermite", "Hermite", 2},      {"bili", "bilinear", "Bilinear", 2},
        {"nn  ", "nn", "Nearest Neighbour", 2},
    };
    ASSERT_EQ(GetFilterCount(), 9);
    for (int64_t i = 0; i < 9; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.key);
        auto* method = dynamic_cast<FilterGeneralInterpolation*>(GetFilter(i));
        ASSERT_NE(method, nullptr);
        // The cast passes the four-character id plus its terminator as a char array of five, the
        // same form as the literal given to FourCharCode in the kernel test.
        EXPECT_EQ(method->GetId(), FourCharCode(*reinterpret_cast<const char(*)[5]>(e.id)));
        EXPECT_EQ(method->GetKey(), e.key);
        EXPECT_EQ(method->GetName(), e.name);
        EXPECT_EQ(method->GetTaps(), e.taps);

        const std::vector<const FilterSettingInfo*>& infos = method->GetSettingInfos();
        ASSERT_EQ(infos.size(), 3u);
        // Every method shares the same three setting descriptions, checked by address.
        for (int r = 0; r < 3; ++r) EXPECT_EQ(infos[r], &kClassicSettings[r]);

        std::unique_ptr<PresetList> presets = method->GetAllPresets();
        ASSERT_EQ(presets->Count(), 3);
        EXPECT_EQ((*presets)[0]->GetName(), "With Unsharp masking");
        EXPECT_EQ((*presets)[1]->GetName(), "Without Unsharp masking");
        EXPECT_EQ((*presets)[2]->GetName(), "Custom-made");
        // The first two presets hold the same intensity 1 and radius 2.5; the second adds -nousm
        // and marks intensity and radius off.
        EXPECT_EQ((*presets)[0]->ToCommandLine(false), "-in 1 -ra 2.5");
        EXPECT_EQ((*presets)[1]->ToCommandLine(false), "-nousm -in 1 -ra 2.5");
        EXPECT_EQ((*presets)[1]->GetValueState(1), kSettingOff);
        EXPECT_EQ((*presets)[1]->GetValueState(2), kSettingOff);
        EXPECT_TRUE((*presets)[0]->GetBoolValue("nousm"));
        EXPECT_FALSE((*presets)[1]->GetBoolValue("nousm"));

        // A fresh instance takes the first preset: unsharp masking on.
        std::unique_ptr<Filter> instance(CreateFilterInstance(i));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetId(), method->GetId());
        // The new instance reads the same nousm value and radius as the first preset.
        EXPECT_TRUE(instance->GetBoolValue("nousm"));
        EXPECT_EQ(instance->GetFloatValue("ra"), 2.5f);
    }
}

// --- The unsharp-mask pass and the preview cache

TEST(ClassicUnsharpTest, SharpensWithThreeQuartersOfIntensityAndRadius) {
    auto src = NoiseSource(8, 6, 3);
    const int32_t dw = 20, dh = 15;
    FilterMitchell plainMethod;
    const std::vector<uint16_t> plain = Resize(plainMethod, *src, Whole(*src), dw, dh);

    MemoryDestAccessor expected(dw, dh, 3);
    UnsharpMaskPostProcess pass(&expected);
    // These are three quarters of the method's settings: 2.0 × 0.75 = 1.5 for intensity and 2.5 ×
    // 0.75 = 1.875 for radius.
    pass.SetIntensity(1.5);
    pass.SetRadius(1.875);
    // The pass is fed by hand: Start with the area and format, each row in order through
    // ProcessLine, then Finish, after which expected holds the sharpened image.
    pass.Start(IntRect(0, 0, dw, dh), expected.GetFormat());
    for (int32_t y = 0; y < dh; ++y) pass.ProcessLine(y, dw, plain.data() + static_cast<size_t>(y) * dw * 3);
    pass.Finish();

    FilterMitchell method;
    SetUnsharp(method, true, 2.0f, 2.5f);
    const std::vector<uint16_t> sharpened = Resize(method, *src, Whole(*src), dw, dh);
    EXPECT_EQ(sharpened, Samples(expected));
    // Guards against an unsharp pass that changes nothing.
    EXPECT_NE(sharpened, plain);

    // Switched off, the values do not matter.
    SetUnsharp(method, false, 2.0f, 2.5f);
    // Only the on/off value changes, so getting the plain result shows that intensity and radius
    // are ignored.
    EXPECT_EQ(Resize(method, *src, Whole(*src), dw, dh), plain);
}

using ClassicPreviewTest = EngineTest;

TEST_F(ClassicPreviewTest, ResumedPreviewEqualsAFreshRun) {
    RegisterClassicFilters(nullptr);
    PreviewCache* cache = GetPreviewCache();
    ASSERT_NE(cache, nullptr);
    auto src = NoiseSource(7, 9, 3);
    // key names the preview's cache entry; preview passes with the same key share it.
    const int32_t dw = 15, dh = 21, key = 4711;
    const std::vector<uint16_t> fresh = Resize(Make<FilterBicubic>(), *src, Whole(*src), dw, dh);
    // exchange resets the counter and keeps the fresh run's read count for comparison with the
    // resumed run.
    const int64_t freshReads = src->rowsRead.exchange(0);

    // A preview aborted after 5 rows keeps them.
    FilterBicubic method;
    {
        MemoryDestAccessor dst(dw, dh, 3);
        TestJob job(true);
        // The destination aborts the job once 5 rows are written, which leaves a 5-row cached
        // block.
        dst.AbortAfterRows(&job, 5);
        method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, key);
        ASSERT_EQ(cache->GetBlockCount(), 1);
        EXPECT_EQ(cache->GetBlock(0)->GetHeight(), 5);
    }
    // The next preview writes them back and resamples only the rest.
    MemoryDestAccessor dst(dw, dh, 3);
    TestJob job(true);
    src->rowsRead = 0;
    // The same method, key and geometry, so the 5-row block is found and written back before the
    // rest is resampled.
    method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, key);
    EXPECT_EQ(Samples(dst), fresh);
    // All dh rows reach the destination, the restored ones included.
    EXPECT_EQ(dst.WriteOrder().size(), static_cast<size_t>(dh));
    EXPECT_LT(src->rowsRead.load(), freshReads);
    EXPECT_EQ(method.GetProgress(), 1.0f);
    // The partial block is replaced, not joined by a second one.
    ASSERT_EQ(cache->GetBlockCount(), 1);
    const PreviewCache::CacheImage* complete = cache->GetBlock(0);
    EXPECT_EQ(complete->GetHeight(), dh);

    // A block holding every row is only written back, not stored again.
    MemoryDestAccessor again(dw, dh, 3);
    src->rowsRead = 0;
    method.Resample(src.get(), Whole(*src), &again, IntRect(0, 0, dw, dh), &job, true, key);
    EXPECT_EQ(Samples(again), fresh);
    // There are zero source reads: the complete block alone fills the destination.
    EXPECT_EQ(src->rowsRead.load(), 0);
    // The pointer is unchanged, so the block was not stored again.
    EXPECT_EQ(cache->GetBlock(0), complete);

    // Save passes neither restore nor store.
    MemoryDestAccessor saved(dw, dh, 3);
    // With the preview flag false and key 0, the result is recomputed and the block count stays at
    // one.
    method.Resample(src.get(), Whole(*src), &saved, IntRect(0, 0, dw, dh), &job, false, 0);
    EXPECT_EQ(Samples(saved), fresh);
    EXPECT_EQ(cache->GetBlockCount(), 1);
}

TEST_F(ClassicPreviewTest, UnsharpResultsAreKeptOnlyWhenComplete) {
    RegisterClassicFilters(nullptr);
    PreviewCache* cache = GetPreviewCache();
    auto src = NoiseSource(6, 6, 1);
    const int32_t dw = 12, dh = 12;
    FilterBilinear method;
    // With unsharp on, the aborted preview below stores no block, unlike the plain Bicubic run in
    // the previous test.
    SetUnsharp(method, true, 1.0f, 2.5f);
    {
        MemoryDestAccessor dst(dw, dh, 1);
        TestJob job(true);
        dst.AbortAfterRows(&job, 4);
        method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, 1);
        EXPECT_EQ(cache->GetBlockCount(), 0);
    }
    MemoryDestAccessor dst(dw, dh, 1);
    TestJob job(true);
    // The complete run stores one block of all 12 rows, and a third run restores samples equal to
    // it.
    method.Resample(src.get(), Whole(*src), &dst, IntRect(0, 0, dw, dh), &job, true, 1);
    ASSERT_EQ(cache->GetBlockCount(), 1);
    EXPECT_EQ(cache->GetBlock(0)->GetHeight(), dh);
    MemoryDestAccessor restored(dw, dh, 1);
    method.Resample(src.get(), Whole(*src), &restored, IntRect(0, 0, dw, dh), &job, true, 1);
    EXPECT_EQ(Samples(restored), Samples(dst));
}

namespace {

// A destination far wider than memory allows for the unsharp pass's lines;
// it counts the rows it is given.
class WideDestination : public ImageAccessor {
public:
    // Only the width is large. It has four rows and a four-channel format; reads do nothing and
    // writes are counted.
    explicit WideDestination(int32_t width) : m_width(width) { SetFormat(testdoubles::SampleFormat(4)); }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return 4; }
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    void WriteRow(int32_t, int32_t, int32_t, const void*, const void*) override { ++rows; }
    int64_t rows = 0;

private:
    int32_t m_width;
};

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in a child process whose address space is capped below what the
// unsharp pass's lines need (six lines of 800 MB).
void SharpenBeyondMemory() {
    struct rlimit limit;
    // Caps the child's address space at 2^31 bytes, 2 GiB.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(1) << 31;
    setrlimit(RLIMIT_AS, &limit);
    ClampingSourceAccessor src(2, 2, 4);
    WideDestination dst(100000000);
    FilterBilinear method;
    SetUnsharp(method, true, 1.0f, 2.5f);
    TestJob job(false);
    method.Resample(&src, Whole(src), &dst, IntRect(0, 0, dst.GetWidth(), 4), &job, false, 0);
    // Exits with 0 only if the job reports failure and no row reached the destination; any other
    // outcome, including success, exits with 1.
    std::exit(!job.IsSuccess() && dst.rows == 0 ? 0 : 1);
}
#endif

}  // namespace

TEST(ClassicUnsharpTest, AnUnsharpPassThatCannotAllocateFailsTheJob) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators ignore address-space limits";
#else
    // EXPECT_EXIT runs SharpenBeyondMemory in a separate process, so the address-space limit never
    // applies to the test runner itself.
    EXPECT_EXIT(SharpenBeyondMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(ClassicSourceCacheTest, TwoPassesAtOnceOnTwoThreadsGiveTheResultsOfOne) {
    // A preview and a save may resample at the same time; each must get the
    // result it would get alone.
    auto srcA = NoiseSource(41, 37, 3, 1), srcB = NoiseSource(29, 53, 3, 2);
    // Each method's result when run alone is computed first; both threads must reproduce it.
    const std::vector<uint16_t> aloneA = Resize(Make<FilterLanczos>(), *srcA, Whole(*srcA), 97, 83);
    const std::vector<uint16_t> aloneB = Resize(Make<FilterCatmullRom>(), *srcB, Whole(*srcB), 71, 113);
    // Three rounds, each with new methods and destinations, give the threads more than one chance
    // to interleave.
    for (int round = 0; round < 3; ++round) {
        FilterLanczos methodA;
        FilterCatmullRom methodB;
        MemoryDestAccessor dstA(97, 83, 3), dstB(71, 113, 3);
        TestJob jobA(false), jobB(false);
        {
            // The locks are real once the thread layer has started.
            FunctionThread starter([] {});
            // Starting and ending a FunctionThread once sets up the thread layer before the two
            // std::threads run.
            ASSERT_EQ(starter.Start(3), wxTHREAD_NO_ERROR);
        }
        {
            // The latch holds both threads until each has arrived, so the two resamplings start
            // together and overlap.
            std::latch start(2);
            std::thread first([&] {
                start.arrive_and_wait();
                methodA.Resample(srcA.get(), Whole(*srcA), &dstA, IntRect(0, 0, 97, 83), &jobA, false, 0);
            });
            std::thread second([&] {
                start.arrive_and_wait();
                methodB.Resample(srcB.get(), Whole(*srcB), &dstB, IntRect(0, 0, 71, 113), &jobB, false, 0);
            });
            first.join();
            second.join();
        }
        EXPECT_EQ(Samples(dstA), aloneA) << round;
        EXPECT_EQ(Samples(dstB), aloneB) << round;
    }
}

TEST(ClassicSourceCacheTest, EveryClassicObjectHoldsTheSharedWindow) {
    // The count is read first so the checks are relative to any other objects that already hold
    // the cache.
    const int64_t before = ClassicSourceCache::GetReferenceCount();
    {
        FilterLanczos a;
        std::unique_ptr<Filter> b(a.Clone());
        // The method and its clone each add one reference.
        EXPECT_EQ(ClassicSourceCache::GetReferenceCount(), before + 2);
        EXPECT_NE(ClassicSourceCache::Get(), nullptr);
    }
    // Leaving the scope destroys both objects and drops the count back.
    EXPECT_EQ(ClassicSourceCache::GetReferenceCount(), before);
}
