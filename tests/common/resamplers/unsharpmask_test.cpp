/*
 * Tests the unsharp-mask post-process pass and its grain helpers. RowSink stands in as the
 * destination and records both the bytes written and the order of the rows. MakeRows builds input
 * rows from a per-sample function, and RunPass drives a pass through its setters, Start, one
 * ProcessLine per row and Finish. The tests check kernel shape and sum, exact flat output,
 * clamping to a band near edges, when buffered rows get written, resumed passes, reproducible
 * grain, opaque alpha, and byte-exact agreement between vector kernel sets and the scalar one.
 */
#include "common/resamplers/unsharpmask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/imageaccessor.h"
#include "base/random.h"
#include "common/resamplers/classicrows.h"

namespace {

// A destination of any pixel format that keeps its rows and the order in
// which they were written (absolute row numbers).
class RowSink : public ImageAccessor {
public:
    // The buffer starts zeroed, and the format's bytes per pixel sets the stride.
    RowSink(int32_t width, int32_t height, PixelFormat format) : m_width(width), m_height(height) {
        SetFormat(format);
        m_bpp = static_cast<size_t>(format.GetBytesPerPixel());
        m_bytes.assign(static_cast<size_t>(width) * height * m_bpp, 0);
    }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    // Copies from the stored bytes; the last argument is ignored.
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void*) override {
        std::memcpy(destination, At(x, y), static_cast<size_t>(width) * m_bpp);
    }
    // The row number is recorded before the bounds check, so an out-of-range write still shows up
    // in order; a failed ASSERT_TRUE returns from WriteRow before the copy.
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void*) override {
        order.push_back(y);
        ASSERT_TRUE(x >= 0 && y >= 0 && x + width <= m_width && y < m_height) << x << "," << y;
        std::memcpy(At(x, y), source, static_cast<size_t>(width) * m_bpp);
    }
    uint8_t* At(int32_t x, int32_t y) {
        // Row-major with a stride of width times bytes per pixel; there is no bounds check.
        return m_bytes.data() + (static_cast<size_t>(y) * m_width + x) * m_bpp;
    }
    // Reads the c-th 16-bit sample through memcpy, so the pixel address needs no alignment; the
    // value is in host byte order.
    uint16_t Word(int32_t x, int32_t y, int32_t c) {
        uint16_t v;
        std::memcpy(&v, At(x, y) + 2 * c, 2);
        return v;
    }

    // Absolute y of each WriteRow call, in call order; comparing it with Range checks that each
    // row was written once and in sequence.
    std::vector<int32_t> order;

private:
    int32_t m_width, m_height;
    size_t m_bpp;
    std::vector<uint8_t> m_bytes;
};

// Rows of 16-bit samples (or bytes for 8-bit formats), one vector per row.
using Rows = std::vector<std::vector<uint8_t>>;

// value is a plain function pointer, so callers pass captureless lambdas and hand data over
// through statics; 8-bit formats keep the low byte of each value, others the first two bytes.
Rows MakeRows(int32_t width, int32_t height, PixelFormat format, uint32_t (*value)(int32_t x, int32_t y, int32_t c)) {
    const int32_t channels = format.GetChannelCount();
    const bool bytes = format.GetBitsPerChannel() == 8;
    const size_t bpp = static_cast<size_t>(format.GetBytesPerPixel());
    Rows rows(static_cast<size_t>(height), std::vector<uint8_t>(static_cast<size_t>(width) * bpp, 0));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                uint8_t* p = rows[y].data() + x * bpp;
                const uint32_t v = value(x, y, c);
                if (bytes)
                    p[c] = static_cast<uint8_t>(v);
                else
                    std::memcpy(p + 2 * c, &v, 2);  // little-endian low half
            }
    return rows;
}

// Runs a pass over the rectangle, giving it rows first .. height - 1.
void RunPass(RowSink& sink, const IntRect& rect, PixelFormat format, double intensity, double radius,
             const Rows& rows, int32_t first = 0, double grain = 0) {
    UnsharpMaskPostProcess pass(&sink);
    pass.SetIntensity(intensity);
    pass.SetRadius(radius);
    pass.SetGrain(grain);
    ASSERT_TRUE(pass.Start(rect, format));
    // Row n goes in with its absolute y of rect.y + n; rows before first are never supplied, which
    // is how a resumed pass is simulated.
    for (int32_t n = first; n < rect.height; ++n) pass.ProcessLine(rect.y + n, rect.width, rows[n].data());
    pass.Finish();
}

// Half-open range from .. to - 1; empty when from >= to.
std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

struct Strength {
    double intensity, radius;
};

// Classic presets and maximum (scaled by 0.75), the edge-adaptive method's
// presets and maximum (unscaled).
const Strength kPresetStrengths[] = {
    {0.75, 1.875}, {3.75, 7.5}, {1, 2.5}, {2, 2},     {2.5, 3},   {1, 2},
    {2.25, 2.75},  {1.5, 1.75}, {3, 3.5}, {5, 10},    {0.01, 0.6},
};

}  // namespace

// A kernel whose weights sum to 4096 maps a flat field onto itself, so every strength must leave
// each byte unchanged, including the extremes 0, 65535 and 255, and must write rows 0 .. 22 in
// order.
TEST(UnsharpMaskTest, FlatFieldsStayExactlyFlatAtEveryPresetStrength) {
    struct Case {
        int code;
        uint32_t value;
    };
    const Case cases[] = {{11, 50000}, {25, 50000}, {27, 65535}, {25, 0}, {13, 1234}, {20, 200}, {10, 255}};
    for (const Strength& s : kPresetStrengths)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "intensity " << s.intensity << " radius " << s.radius
                                            << " format " << c.code << " value " << c.value);
            const PixelFormat format = PixelFormat::FromCode(c.code);
            // Static so the captureless lambda can read it; it is reassigned before each MakeRows
            // call.
            static uint32_t flat;
            flat = c.value;
            const Rows rows = MakeRows(25, 23, format, [](int32_t, int32_t, int32_t) { return flat; });
            RowSink sink(25, 23, format);
            RunPass(sink, {0, 0, 25, 23}, format, s.intensity, s.radius, rows);
            ASSERT_EQ(sink.order, Range(0, 23));
            for (int32_t y = 0; y < 23; ++y)
                ASSERT_EQ(std::memcmp(sink.At(0, y), rows[y].data(), rows[y].size()), 0) << "row " << y;
        }
}

TEST(UnsharpMaskTest, KernelSizeSumAndWhenThePassIsOff) {
    RowSink sink(10, 10, PixelFormat::FromCode(11));
    struct Case {
        double intensity, radius;
        int32_t height;
        int32_t expectRadius;  // 0: inactive
    };
    // Radius 0.6 and 0.01 give kernel radius 1, and 7.5 gives 8; radius 2.5 gives 3, which stays
    // active at height 4 but not at height 3; intensity or radius 0.009 turns the pass off.
    const Case cases[] = {{1, 0.6, 10, 1},   {1, 7.5, 10, 8},    {1, 2.5, 4, 3},    {1, 2.5, 3, 0},
                          {1, 0.009, 10, 0}, {0.009, 2.5, 10, 0}, {1, 0.01, 10, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.intensity << " " << c.radius << " " << c.height);
        UnsharpMaskPostProcess pass(&sink);
        pass.SetIntensity(c.intensity);
        pass.SetRadius(c.radius);
        ASSERT_TRUE(pass.Start({0, 0, 10, c.height}, PixelFormat::FromCode(11)));
        // The pass counts as active exactly when the expected kernel radius is nonzero.
        EXPECT_EQ(pass.IsActive(), c.expectRadius != 0);
        EXPECT_EQ(pass.GetKernelRadius(), c.expectRadius);
        if (!pass.IsActive()) continue;
        const int32_t k = 2 * c.expectRadius + 1;
        const int32_t* w = pass.GetKernel();
        int64_t sum = 0;
        // Weights are fixed point with 4096 as 1.0; only the centre (index k*k/2) may be positive.
        for (int32_t i = 0; i < k * k; ++i) {
            sum += w[i];
            if (i != k * k / 2) {
                EXPECT_LE(w[i], 0);
            }
        }
        EXPECT_EQ(sum, 4096);
        // Symmetric in both directions.
        for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j < k; ++j) {
                // Equal to the transpose and to the vertical flip, which together also imply the
                // horizontal flip.
                EXPECT_EQ(w[i * k + j], w[j * k + i]);
                EXPECT_EQ(w[i * k + j], w[(k - 1 - i) * k + j]);
            }
        pass.Finish();
    }
}

TEST(UnsharpMaskTest, KernelOfTheClassicPresetWorkedOutByHand) {
    // Radius 1.875 gives r = trunc(2.865) = 2 and m = 3 / 1.875^2 = 0.853333;
    // the one-dimensional Gaussian is e(0) = 1, e(1) = exp(-m) = 0.425993,
    // e(2) = exp(-4m) = 0.0329312, so S = (1 + 2 e(1) + 2 e(2))^2 = 3.678140.
    // With t = 0.75 a weight off the centre is -t / S x e(i) e(j) x 4096
    // rounded to the nearest integer: corner -0.906 -> -1, e(2) e(1) ->
    // -11.72 -> -12, e(2) -> -27.50 -> -28, e(1)^2 -> -151.56 -> -152,
    // e(1) -> -355.8 -> -356; the centre makes the sum 4096: 4096 + 2244.
    const int32_t expected[25] = {
        -1,  -12,  -28,  -12,  -1,   -12, -152, -356, -152, -12, -28, -356, 6340,
        -356, -28, -12,  -152, -356, -152, -12, -1,  -12,  -28,  -12,  -1,
    };
    RowSink sink(8, 8, PixelFormat::FromCode(25));
    UnsharpMaskPostProcess pass(&sink);
    pass.SetIntensity(0.75);
    pass.SetRadius(1.875);
    ASSERT_TRUE(pass.Start({0, 0, 8, 8}, PixelFormat::FromCode(25)));
    ASSERT_EQ(pass.GetKernelRadius(), 2);
    // Whole 25-weight vectors are compared, so a mismatch prints the full kernel.
    EXPECT_EQ(std::vector<int32_t>(pass.GetKernel(), pass.GetKernel() + 25),
              std::vector<int32_t>(expected, expected + 25));
    pass.Finish();
}

// With intensity 0 no rows are buffered: each ProcessLine writes its row at once, unchanged, at
// offset (2, 3) inside the larger sink.
TEST(UnsharpMaskTest, InactivePassWritesEachRowAtOnceUnchanged) {
    const PixelFormat format = PixelFormat::FromCode(25);
    const Rows rows = MakeRows(6, 5, format, [](int32_t x, int32_t y, int32_t c) { return uint32_t(x * 1000 + y * 77 + c); });
    RowSink sink(10, 10, format);
    UnsharpMaskPostProcess pass(&sink);
    pass.SetIntensity(0);
    pass.SetRadius(2);
    ASSERT_TRUE(pass.Start({2, 3, 6, 5}, format));
    for (int32_t n = 0; n < 5; ++n) {
        pass.ProcessLine(3 + n, 6, rows[n].data());
        EXPECT_EQ(sink.order.size(), static_cast<size_t>(n + 1));
        EXPECT_EQ(std::memcmp(sink.At(2, 3 + n), rows[n].data(), rows[n].size()), 0);
    }
    pass.Finish();
}

TEST(UnsharpMaskTest, SharpensAStepEdgeWithinTheBand) {
    const PixelFormat format = PixelFormat::FromCode(11);
    const Rows rows = MakeRows(40, 23, format, [](int32_t x, int32_t, int32_t) { return x < 20 ? 10000u : 50000u; });
    for (const Strength& s : kPresetStrengths) {
        SCOPED_TRACE(testing::Message() << s.intensity << " " << s.radius);
        RowSink sink(40, 23, format);
        RunPass(sink, {0, 0, 40, 23}, format, s.intensity, s.radius, rows);
        // The test's own reach of the kernel, for example radius 1.875 gives 2 and radius 10 gives
        // 10; columns farther than this from the edge at 20 must stay exact.
        const int32_t r = static_cast<int32_t>(s.radius + 0.99);
        // The band allows 3276/4096 (about 0.8) of the darkest neighbour and 0.8 of the brightest
        // plus 820/4096 (about 0.2) of full scale: low = 32760000 >> 12 = 7998, high = 217538700
        // >> 12 = 53110.
        const int32_t low = (10000 * 3276) >> 12, high = (50000 * 3276 + 820 * 65535) >> 12;
        for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const int32_t v = sink.Word(x, y, 0);
                // The dark side only falls, the bright side only rises, each
                // within 0.8 of its own level and 0.8 of 50000 + 0.2 of full.
                const bool farFromEdge = x < 20 - r || x >= 20 + r;
                ASSERT_TRUE(farFromEdge ? v == (x < 20 ? 10000 : 50000)
                                        : (x < 20 ? v >= low && v <= 10000 : v >= 50000 && v <= high))
                    << x << "," << y << ": " << v;
            }
        // The weakest preset (0.01) is exempt, since its rounded weights may not move these
        // samples at all.
        if (s.intensity >= 0.1) {
            EXPECT_LT(sink.Word(19, 4, 0), 10000);
            EXPECT_GT(sink.Word(20, 4, 0), 50000);
        }
    }
    // Strong sharpening is capped by the band.
    RowSink sink(40, 23, format);
    // At intensity 5 the overshoot passes both limits, so the edge pixels land exactly on 53110
    // and 7998.
    RunPass(sink, {0, 0, 40, 23}, format, 5, 3, rows);
    EXPECT_EQ(sink.Word(20, 4, 0), (50000 * 3276 + 820 * 65535) >> 12);
    EXPECT_EQ(sink.Word(19, 4, 0), (10000 * 3276) >> 12);
}

// A row is written only once the rows the kernel needs below it have arrived; the rectangle's last
// row has nothing below, so row 10 releases rows 7 .. 10 together.
TEST(UnsharpMaskTest, ARectangleOneRowTallerThanTheRadiusIsWrittenAtItsLastRow) {
    const PixelFormat format = PixelFormat::FromCode(25);
    const Rows rows = MakeRows(5, 4, format, [](int32_t x, int32_t y, int32_t c) { return uint32_t(x * y * 999 + c); });
    RowSink sink(12, 20, format);
    UnsharpMaskPostProcess pass(&sink);
    pass.SetIntensity(1);
    pass.SetRadius(2.5);  // r = 3
    ASSERT_TRUE(pass.Start({4, 7, 5, 4}, format));
    for (int32_t n = 0; n < 3; ++n) pass.ProcessLine(7 + n, 5, rows[n].data());
    EXPECT_TRUE(sink.order.empty());
    pass.ProcessLine(10, 5, rows[3].data());
    EXPECT_EQ(sink.order, Range(7, 11));
    pass.Finish();
}

TEST(UnsharpMaskTest, AResumedPassWritesNothingAboveItsFirstRow) {
    // A pass resumed at row R behaves as a full pass whose rows above R
    // repeat row R, and writes rows R and below only.
    const PixelFormat format = PixelFormat::FromCode(27);
    const Rows rows = MakeRows(13, 14, format, [](int32_t x, int32_t y, int32_t c) {
        return uint32_t((x * 7919 + y * y * 611 + c * 4099) % 65536);
    });
    for (int32_t resume : {1, 2, 3, 4, 9, 13}) {
        SCOPED_TRACE(testing::Message() << "resumed at " << resume);
        RowSink resumed(13, 20, format);
        RunPass(resumed, {0, 5, 13, 14}, format, 2.25, 2.75, rows, resume);
        // The rectangle covers rows 5 .. 18, so output starts at 5 + resume and nothing above it
        // is written.
        EXPECT_EQ(resumed.order, Range(5 + resume, 19));

        Rows padded = rows;
        // Rows above the resume point repeat the first supplied row, which is what the resumed
        // pass must behave like.
        for (int32_t y = 0; y < resume; ++y) padded[y] = rows[resume];
        RowSink full(13, 20, format);
        RunPass(full, {0, 5, 13, 14}, format, 2.25, 2.75, padded);
        for (int32_t y = 5 + resume; y < 19; ++y)
            EXPECT_EQ(std::memcmp(resumed.At(0, y), full.At(0, y), 13 * 8), 0) << "row " << y;
    }
}

TEST(UnsharpMaskTest, GrainFollowsTheTableOfItsSeed) {
    // The table as the product defines it.
    std::vector<int32_t> table(32768);
    Random random(0x7ACE5C1D);
    // The 4000 bound checked below matches the range given here.
    for (int32_t& t : table) t = random.NextInRange(-4000, 4001);

    const int32_t count = 300;
    std::vector<uint16_t> source(static_cast<size_t>(count) * 3), target(source.size());
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>((i * 2477) % 65536);
    // Samples of 0 and 65535 (pixel 0 and pixel 1, channel 0) exercise clamping at both ends.
    source[0] = 0;
    source[3] = 65535;
    for (int32_t amplitude : {65536, 20000}) {
        const int32_t seed = 32700;  // wraps around the table
        // Pixel i takes table[(seed + 1 + i) & 32767] scaled by amplitude >> 16, so 65536 uses the
        // entry as is; with seed 32700, i = 67 reaches index 32768 and wraps to 0; with amplitude
        // 20000 an entry of 4000 gives 80000000 >> 16 = 1220.
        AddGrain(count, 16, 3, 6, source.data(), target.data(), amplitude, seed);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t noise = (amplitude * table[static_cast<size_t>(seed + 1 + i) & 32767]) >> 16;
            for (int32_t c = 0; c < 3; ++c) {
                const size_t s = static_cast<size_t>(i) * 3 + c;
                // Sample plus noise is computed in int before clamping, so there is no 16-bit
                // wrap-around.
                ASSERT_EQ(target[s], std::clamp(source[s] + noise, 0, 65535)) << i << "/" << c;
                ASSERT_LE(std::abs(target[s] - source[s]), 4000);
            }
        }
    }
    // 8-bit samples clamp to 0 .. 255; the same pixel gets the same offset
    // in every channel.
    std::vector<uint8_t> bytes(400), grained(400);
    // Bytes alternate 0 and 255, so every pixel has channels at both clamp limits.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 2 ? 255 : 0);
    AddGrain(100, 8, 4, 4, bytes.data(), grained.data(), 256, 5);
    for (int32_t i = 0; i < 100; ++i) {
        // Amplitude 256 reduces an entry t to (256 * t) >> 16, roughly -16 .. 15; indices 6 .. 105
        // need no wrap mask.
        const int32_t noise = (256 * table[static_cast<size_t>(5 + 1 + i)]) >> 16;
        for (int32_t c = 0; c < 4; ++c)
            ASSERT_EQ(grained[i * 4 + c], std::clamp(bytes[i * 4 + c] + noise, 0, 255));
    }
}

// Two grained runs must match byte for byte, and grain 0.5 must change each of the six rows
// compared with the run without grain.
TEST(UnsharpMaskTest, GrainedRowsAreReproducibleAndGrainZeroLeavesRowsUnchanged) {
    const PixelFormat format = PixelFormat::FromCode(25);
    const Rows rows = MakeRows(9, 6, format, [](int32_t x, int32_t y, int32_t c) { return uint32_t(30000 + x * 100 + y * 10 + c); });
    RowSink a(20, 20, format), b(20, 20, format), plain(20, 20, format);
    RunPass(a, {3, 4, 9, 6}, format, 1, 2, rows, 0, 0.5);
    RunPass(b, {3, 4, 9, 6}, format, 1, 2, rows, 0, 0.5);
    RunPass(plain, {3, 4, 9, 6}, format, 1, 2, rows, 0, 0);
    int differing = 0;
    for (int32_t y = 4; y < 10; ++y) {
        EXPECT_EQ(std::memcmp(a.At(3, y), b.At(3, y), 9 * 6), 0);
        differing += std::memcmp(a.At(3, y), plain.At(3, y), 9 * 6) != 0;
    }
    EXPECT_EQ(differing, 6);

    // Without sharpening and grain, rows go through unchanged; with grain
    // only, each row carries the grain of its own seed.
    RowSink none(20, 20, format), grainOnly(20, 20, format);
    // No setters are called, so default settings must let rows pass through unchanged.
    UnsharpMaskPostProcess pass(&none);
    ASSERT_TRUE(pass.Start({3, 4, 9, 6}, format));
    for (int32_t n = 0; n < 6; ++n) pass.ProcessLine(4 + n, 9, rows[n].data());
    RunPass(grainOnly, {3, 4, 9, 6}, format, 0, 0, rows, 0, 1.0);
    std::vector<uint8_t> expect(9 * 6);
    for (int32_t n = 0; n < 6; ++n) {
        EXPECT_EQ(std::memcmp(none.At(3, 4 + n), rows[n].data(), 9 * 6), 0);
        // Seeds come from the absolute row, (y * 139) + 3, and grain 1.0 is expected to equal
        // amplitude 65536; 16, 3, 6 are the bits, channels and bytes per pixel of format 25 as
        // used here.
        AddGrain(9, 16, 3, 6, rows[n].data(), expect.data(), 65536, (4 + n) * 139 + 3);
        EXPECT_EQ(std::memcmp(grainOnly.At(3, 4 + n), expect.data(), expect.size()), 0);
    }
}

TEST(UnsharpMaskTest, AnOpaqueAlphaStaysOpaqueThroughSharpeningAndGrain) {
    // Hard colour edges up to the rectangle's borders beside a full alpha;
    // grain at its strongest.
    for (int code : {22, 27, 13}) {
        const PixelFormat format = PixelFormat::FromCode(code);
        static uint32_t full;
        // Full scale for the format, 255 or 65535; static so the lambda below can read it.
        full = (1u << format.GetBitsPerChannel()) - 1;
        static int32_t colours;
        colours = format.GetColorChannelCount();
        const Rows rows = MakeRows(17, 12, format, [](int32_t x, int32_t y, int32_t c) {
            // Channels at or past the colour count are alpha and held at full.
            if (c >= colours) return full;
            return ((x / 3 + y / 2 + c) % 2) ? full / 4 * 3 : full / 4;
        });
        for (const Strength& s : {Strength{5, 10}, Strength{2.25, 2.75}, Strength{0, 0}}) {
            SCOPED_TRACE(testing::Message() << "format " << code << " radius " << s.radius);
            RowSink sink(17, 12, format);
            RunPass(sink, {0, 0, 17, 12}, format, s.intensity, s.radius, rows, 0, 1.0);
            ASSERT_EQ(sink.order.size(), 12u);
            int32_t grained = 0;
            for (int32_t y = 0; y < 12; ++y)
                for (int32_t x = 0; x < 17; ++x) {
                    // Alpha is the first sample after the colour channels, read as a byte or a
                    // 16-bit word.
                    const uint32_t alpha = full == 255 ? *(sink.At(x, y) + colours) : sink.Word(x, y, colours);
                    ASSERT_EQ(alpha, full) << x << "," << y;
                    grained += std::memcmp(sink.At(x, y), rows[y].data() + x * format.GetBytesPerPixel(),
                                           static_cast<size_t>(format.GetBytesPerPixel())) != 0;
                }
            // More than half the pixels must differ from the input, so grain has to show even at
            // strength 0.
            EXPECT_GT(grained, 17 * 12 / 2);
        }
    }
}

// Six threads build the table and add grain at the same time; identical results show each one saw
// the same finished table.
TEST(UnsharpMaskTest, GrainTableIsBuiltOnceAcrossThreads) {
    std::vector<std::vector<uint16_t>> results(6, std::vector<uint16_t>(3000));
    const std::vector<uint16_t> source(3000, 30000);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] {
            BuildGrainTable();
            AddGrain(3000, 16, 1, 2, source.data(), result.data(), 65536, 77);
        });
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

TEST(UnsharpMaskTest, MatchesADirectComputationWithRepeatedEdges) {
    // Each output sample from the kernel over the input with its edge rows
    // and columns repeated, held in the band of the 5 x 5 neighbourhood.
    // Predefined formats and the custom ones of n 16-bit channels that the
    // resize jobs use.
    std::vector<PixelFormat> formats;
    for (int code : {25, 27, 13, 11, 20, 10}) formats.push_back(PixelFormat::FromCode(code));
    // Custom formats with 3 and 5 channels, built from the codes the resize jobs use.
    for (uint32_t channels : {3u, 5u}) formats.push_back(PixelFormat().InitCustom((channels << 3) | 2));
    // The most channels a format can carry (15 plus 7 extra), past the line
    // blocks of the pass at this width.
    formats.push_back(PixelFormat().InitCustom((15u << 3) | (7u << 7) | 2));
    ASSERT_EQ(formats.back().GetChannelCount(), 22);
    for (const PixelFormat& format : formats) {
        // The last strength needs 64-bit sums for 16-bit samples.
        for (const Strength& s : {Strength{0.75, 1.875}, Strength{2.5, 3}, Strength{1, 0.6}, Strength{8, 2}}) {
            SCOPED_TRACE(testing::Message() << "format " << format.GetId() << " radius " << s.radius);
            const bool bytes = format.GetBitsPerChannel() == 8;
            const int32_t channels = format.GetChannelCount(), bpp = format.GetBytesPerPixel();
            const int32_t full = bytes ? 255 : 65535, w = 53, h = 9;
            static bool s_bytes;
            s_bytes = bytes;
            const Rows rows = MakeRows(w, h, format, [](int32_t x, int32_t y, int32_t c) {
                // Spread-out pseudo-random samples, reduced to the format's range.
                const uint32_t v = (x * 7919u + y * 104729u + c * 1299709u) * 2654435761u >> 7;
                return s_bytes ? v % 256 : v % 65536;
            });
            // Coordinates are clamped, so edge rows and columns repeat; the reference uses this as
            // its edge rule.
            auto sample = [&](int32_t x, int32_t y, int32_t c) -> int32_t {
                const uint8_t* p = rows[std::clamp(y, 0, h - 1)].data() + std::clamp(x, 0, w - 1) * bpp;
                if (bytes) return p[c];
                uint16_t v;
                std::memcpy(&v, p + 2 * c, 2);
                return v;
            };
            RowSink sink(w, h, format);
            UnsharpMaskPostProcess pass(&sink);
            pass.SetIntensity(s.intensity);
            pass.SetRadius(s.radius);
            ASSERT_TRUE(pass.Start({0, 0, w, h}, format));
            ASSERT_TRUE(pass.IsActive());
            const std::vector<int32_t> kernel(pass.GetKernel(), pass.GetKernel() + (2 * pass.GetKernelRadius() + 1) * (2 * pass.GetKernelRadius() + 1));
            const int32_t r = pass.GetKernelRadius();
            for (int32_t y = 0; y < h; ++y) pass.ProcessLine(y, w, rows[y].data());
            pass.Finish();
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int32_t c = 0; c < channels; ++c) {
                        int64_t sum = 0;
                        int32_t lo = full, hi = 0;
                        for (int32_t i = -r; i <= r; ++i)
                            for (int32_t j = -r; j <= r; ++j) {
                                const int32_t v = sample(x + j, y + i, c);
                                sum += int64_t{v} * kernel[(i + r) * (2 * r + 1) + j + r];
                                // The band always comes from the 5 x 5 neighbourhood, even when
                                // the kernel radius is 1 or larger than 2.
                                if (std::abs(i) <= 2 && std::abs(j) <= 2) {
                                    lo = std::min(lo, v);
                                    hi = std::max(hi, v);
                                }
                            }
                        // Shifting right by 12 removes the 4096 scale and floors negative sums.
                        const int64_t v = sum >> 12;
                        const int64_t low = (lo * 3276) >> 12, high = (hi * 3276 + 820 * full) >> 12;
                        // Below the band gives low, otherwise the sum is capped at high.
                        const int64_t expect = v < low ? low : std::min(v, high);
                        const int32_t got = bytes ? sink.At(x, y)[c] : sink.Word(x, y, c);
                        ASSERT_EQ(got, expect) << x << "," << y << "," << c;
                    }
        }
    }
}

namespace {

// Each parameter is a vector kernel set; the test is skipped where the processor lacks it.
class UnsharpVectorTest : public testing::TestWithParam<ClassicKernelSet> {
protected:
    void SetUp() override {
        if (!IsKernelSetSupported(GetParam())) GTEST_SKIP() << "this processor lacks the instruction set";
    }
    // Puts back the best set so later tests do not run on a forced choice.
    void TearDown() override { SetKernelSet(GetBestKernelSet()); }
};

}  // namespace

TEST_P(UnsharpVectorTest, EqualsTheScalarSumsAtEveryPresetStrengthAndTheMaximum) {
    // Extreme rows (0/full stripes drive the sums to both ends) and noise, in
    // 8- and 16-bit formats of one to four channels; widths that leave tails
    // after every vector width.
    std::vector<PixelFormat> formats;
    for (int code : {10, 11, 12, 13, 20, 25, 22, 27}) formats.push_back(PixelFormat::FromCode(code));
    static bool s_bytes;
    static int s_pattern;
    for (const PixelFormat& format : formats)
        for (int pattern = 0; pattern < 3; ++pattern)
            for (const Strength& s : kPresetStrengths) {
                SCOPED_TRACE(testing::Message() << "format " << format.GetId() << " pattern " << pattern
                                                << " intensity " << s.intensity << " radius " << s.radius);
                s_bytes = format.GetBitsPerChannel() == 8;
                s_pattern = pattern;
                // A width of 67 leaves a tail after every vector width.
                const int32_t w = 67, h = 23;
                const Rows rows = MakeRows(w, h, format, [](int32_t x, int32_t y, int32_t c) -> uint32_t {
                    const uint32_t full = s_bytes ? 255 : 65535;
                    // Pattern 0 alternates 0 and full per column, shifted by channel; pattern 1
                    // uses three-wide stripes that flip each row; pattern 2 is noise.
                    if (s_pattern == 0) return ((x + c) & 1) ? full : 0;
                    if (s_pattern == 1) return ((x / 3 + y) & 1) ? full : 0;
                    const uint32_t v = (x * 7919u + y * 104729u + c * 1299709u) * 2654435761u >> 7;
                    return v % (full + 1);
                });
                std::vector<uint8_t> results[2];
                for (int run = 0; run < 2; ++run) {
                    // Run 0 is scalar and run 1 the parameter set; their output must match byte
                    // for byte.
                    ASSERT_TRUE(SetKernelSet(run == 0 ? ClassicKernelSet::kScalar : GetParam()));
                    RowSink sink(w, h, format);
                    RunPass(sink, {0, 0, w, h}, format, s.intensity, s.radius, rows);
                    for (int32_t y = 0; y < h; ++y)
                        results[run].insert(results[run].end(), sink.At(0, y), sink.At(0, y) + rows[y].size());
                }
                ASSERT_EQ(results[1], results[0]);
            }
}

// Runs the suite once for SSE4.1 and once for AVX2, named after each set.
INSTANTIATE_TEST_SUITE_P(Sets, UnsharpVectorTest,
                         testing::Values(ClassicKernelSet::kSse41, ClassicKernelSet::kAvx2),
                         [](const testing::TestParamInfo<ClassicKernelSet>& info) {
                             return std::string(info.param == ClassicKernelSet::kAvx2 ? "Avx2" : "Sse41");
                         });
