/*
 * Checks IxaImage's scaling against values the tests work out on their own. It covers
 * nearest-pixel stretching with 16.16 fixed-point steps, the row loops and per-pixel modes chosen
 * by blit flags, and kernel-filtered stretches. It also covers block and area averaging when
 * reducing, and Rescale, ConvertTo and Reformat. Each test compares two routes to one result:
 * expected pixels come from the rasterreference helpers (FillRandom32, RefRowLoop, Ch, Pack), or
 * from drawing the same pixels through DrawPixel, Blit or GetAreaAverage32. A destination and its
 * reference copy are filled with the same seed so that both start from the same pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/ixaimage.h"
#include "base/pixelconvert.h"
#include "tests/base/rasterreference.h"

namespace {

using namespace rasterreference;

// Shorthand for building a PixelFormat from its numeric code; the tests name formats only by these
// codes.
PixelFormat F(int code) { return PixelFormat::FromCode(code); }

// Compares size first and then every pixel through GetPixel64, so it works for any format both
// images share; it returns false at the first difference.
bool SamePixels(const IxaImage& a, const IxaImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetPixel64(x, y) != b.GetPixel64(x, y)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Stretching

TEST(IxaScaleTest, NearestEnlargementRepeatsPixels) {
    IxaImage src(2, 2, F(22));
    const uint32_t colours[] = {0xFF102030, 0x80405060, 0x00708090, 0xFFA0B0C0};
    // Fills the 2 x 2 source row by row: i % 2 is the column and i / 2 the row, so colours[1] sits
    // at (1, 0).
    for (int i = 0; i < 4; ++i) src.SetPixel(i % 2, i / 2, colours[i]);
    IxaImage dst(4, 4, F(22));
    src.DrawScaledTo(dst, 0, 0, 4, 4, 0);  // both axes grow: a stretch, step 0x8000
    // Each destination pixel repeats source pixel (x / 2, y / 2); for example (3, 1) must read
    // colours[1].
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.GetPixel(x, y), colours[(y / 2) * 2 + x / 2]) << x << "," << y;

    // x = -2 skips two destination columns and starts the source two steps on.
    IxaImage row(4, 1, F(22)), wide(8, 1, F(22));
    for (int x = 0; x < 4; ++x) row.SetPixel(x, 0, 0xFF000000u + x);
    wide.Fill(0x12345678);
    // With step 0x8000, column c of the 8-wide target reads source column c / 2. Only target
    // columns 2..7 fall inside the image, landing at 0..5, so they read 1,1,2,2,3,3 and column 6
    // keeps the fill.
    row.StretchBlit(FloatRect(0, 0, 4, 1), wide, -2, 0, 8, 1, 0);
    const uint32_t expected[] = {1, 1, 2, 2, 3, 3};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(wide.GetPixel(x, 0), 0xFF000000u + expected[x]) << x;
    EXPECT_EQ(wide.GetPixel(6, 0), 0x12345678u);
}

// The row loops of the stretch, stepping through the source.
TEST(IxaScaleTest, StretchRowLoopsFollowTheirFormulas) {
    IxaImage src(7, 3, F(22));
    FillRandom32(src, 11);
    // Loop bits 0x01 and 0x10, alone and together, each combined with four transparency levels
    // from BlitTransparency.
    for (const BlitFlags loop : {0x00u, 0x01u, 0x10u, 0x11u})
        for (const uint32_t t : {0u, 1u, 128u, 255u}) {
            const BlitFlags flags = loop | BlitTransparency(t);
            IxaImage dst(17, 5, F(22)), before(17, 5, F(22));
            FillRandom32(dst, 12);
            FillRandom32(before, 12);
            src.StretchBlit(FloatRect(0, 0, 7, 3), dst, 0, 0, 17, 5, flags);
            // The expected steps truncate. 7 * 65536 / 17 = 26985, so column 16 reads source
            // column (16 * 26985) >> 16 = 6. 3 * 65536 / 5 = 39321, so row 4 reads source row 2.
            const int64_t stepX = (7 * 65536) / 17, stepY = (3 * 65536) / 5;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 17; ++x) {
                    const uint32_t s = src.GetPixel(static_cast<int32_t>((x * stepX) >> 16),
                                                    static_cast<int32_t>((y * stepY) >> 16));
                    const uint32_t d = before.GetPixel(x, y);
                    // Only loop 0 with transparency 0 is a plain copy; every other combination
                    // must equal RefRowLoop of the stepped source pixel over the untouched
                    // destination pixel.
                    const uint32_t want = (loop == 0 && t == 0) ? s : RefRowLoop(s, d, flags);
                    ASSERT_EQ(dst.GetPixel(x, y), want) << std::hex << flags << " at " << x << "," << y;
                }
        }
}

TEST(IxaScaleTest, StretchPathsByFormat) {
    // 22 to 19: bytes reordered.
    IxaImage src(3, 2, F(22));
    FillRandom32(src, 13);
    IxaImage rgb(6, 4, F(19));
    src.StretchBlit(FloatRect(0, 0, 3, 2), rgb, 0, 0, 6, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Doubling both axes maps destination (x, y) to source (x / 2, y / 2); the first three
            // bytes must come out in reverse order.
            const uint8_t* s = src.GetPixelAddress(x / 2, y / 2);
            const uint8_t* d = rgb.GetPixelAddress(x, y);
            ASSERT_TRUE(d[0] == s[2] && d[1] == s[1] && d[2] == s[0]) << x << "," << y;
        }

    // 16-bit channels: copied whole, or drawn with DrawPixel64.
    IxaImage deep(2, 1, F(27));
    deep.SetPixel64(0, 0, 0x8000123456789ABCull);
    deep.SetPixel64(1, 0, 0xFFFF0102030405FFull);
    IxaImage deep4(4, 1, F(27));
    // Both images use format 27, so the pixels land unchanged: columns 1 and 3 read source columns
    // 0 and 1.
    deep.StretchBlit(FloatRect(0, 0, 2, 1), deep4, 0, 0, 4, 1, 0);
    EXPECT_EQ(deep4.GetPixel64(1, 0), 0x8000123456789ABCull);
    EXPECT_EQ(deep4.GetPixel64(3, 0), 0xFFFF0102030405FFull);
    IxaImage narrow(4, 1, F(22)), ref(1, 1, F(22));
    narrow.Fill(0xFF000000);
    ref.Fill(0xFF000000);
    // With flag 0x10 into format 22, each pixel goes through DrawPixel64. ref repeats that for
    // source column 0, which column 1 reads at step 0x8000, onto the same fill.
    deep.StretchBlit(FloatRect(0, 0, 2, 1), narrow, 0, 0, 4, 1, 0x10);
    ref.DrawPixel64(0, 0, deep.GetPixel64(0, 0), 0x10);
    EXPECT_EQ(narrow.GetPixel(1, 0), ref.GetPixel(0, 0));

    // Other modes go through DrawPixel with the stepped pixel.
    IxaImage dst(6, 4, F(22)), expected(6, 4, F(22));
    FillRandom32(dst, 14);
    FillRandom32(expected, 14);
    // Flags 9 with transparency 30. The expected image draws each stepped source pixel with
    // DrawPixel and the same flags onto an identical random fill.
    src.StretchBlit(FloatRect(0, 0, 3, 2), dst, 0, 0, 6, 4, 9 | BlitTransparency(30));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            expected.DrawPixel(x, y, src.GetPixel(x / 2, y / 2), 9 | BlitTransparency(30));
    EXPECT_TRUE(SamePixels(dst, expected));
}

TEST(IxaScaleTest, FilteredStretchKeepsFlatFields) {
    for (const int code : {22, 27}) {
        IxaImage src(5, 4, F(code));
        src.Fill(0xFF804020);
        for (const BlitFlags kernel : {kBlitKernelTent, kBlitKernelLagrange, kBlitKernelBSpline}) {
            IxaImage dst(13, 11, F(22));
            dst.Fill(0);
            // A source origin of 0.25 and width 4.5 make the scale fractional, so each kernel
            // filters rather than steps; a flat field must still come out flat in both source
            // formats.
            src.StretchBlit(FloatRect(0.25f, 0, 4.5f, 4), dst, 0, 0, 13, 11, kernel);
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 13; ++x) {
                    // The B-spline's taps sum to a little under one: a level may be lost.
                    const uint32_t p = dst.GetPixel(x, y);
                    for (int c = 0; c < 4; ++c) {
                        const uint32_t want = Ch(0xFF804020, c);
                        // Accepts a channel equal to the fill or exactly one level below it, never
                        // above.
                        ASSERT_TRUE(Ch(p, c) <= want && Ch(p, c) + 1 >= want)
                            << std::hex << p << " kernel " << kernel << " format " << code;
                    }
                }
        }
    }
}

TEST(IxaScaleTest, StretchClipsSourceOutsideTheImage) {
    IxaImage src(2, 2, F(22));
    src.Fill(0xFFFFFFFF);
    // Every path (copy, row loop, per pixel, filtered) draws only the
    // destination pixels whose source pixel exists.
    for (const BlitFlags flags : {0u, 1u, 11u, kBlitKernelTent}) {
        IxaImage dst(6, 6, F(22));
        dst.Fill(0);
        // At scale 1 the source rectangle starts at (-2, -1), so source columns 0..1 land in
        // destination columns 2..3 and rows 0..1 in rows 1..2; everything else must stay zero.
        src.StretchBlit(FloatRect(-2, -1, 6, 6), dst, 0, 0, 6, 6, flags);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
                EXPECT_EQ(dst.GetPixel(x, y) != 0, inside) << flags << " at " << x << "," << y;
            }
    }
    // Nonsense rectangles draw nothing.
    IxaImage dst(4, 4, F(22));
    dst.Fill(0);
    // None of these calls may touch a pixel: a negative source width, an origin far beyond the
    // image, a zero destination width, a destination starting at the right edge, and in DrawScaled
    // a huge source width.
    src.StretchBlit(FloatRect(0, 0, -2, 2), dst, 0, 0, 4, 4, 0);
    src.StretchBlit(FloatRect(1e30f, 0, 2, 2), dst, 0, 0, 4, 4, 0);
    src.StretchBlit(FloatRect(0, 0, 2, 2), dst, 0, 0, 0, 4, 0);
    src.StretchBlit(FloatRect(0, 0, 2, 2), dst, 4, 0, 4, 4, 0);
    src.DrawScaled(FloatRect(0, 0, 1e30f, 2), dst, 0, 0, 4, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.GetPixel(x, y), 0u);
}

// ---------------------------------------------------------------------------
// Choosing and reducing

TEST(IxaScaleTest, EqualSizeWithWholeOriginIsABlit) {
    IxaImage src(6, 5, F(22));
    FillRandom32(src, 21);
    // Mode 1 applies once; an origin within 1e-5 of a whole pixel counts as that pixel.
    for (const float sx : {1.0f, 0.999999f, 1.000001f}) {
        IxaImage dst(7, 4, F(22)), ref(7, 4, F(22));
        FillRandom32(dst, 22);
        FillRandom32(ref, 22);
        // 0.999999 and 1.000001 both lie within 1e-5 of 1, so each equal-size draw must match Blit
        // of the whole-pixel rectangle from (1, 1) with mode 1.
        src.DrawScaled(FloatRect(sx, 1, 4, 3), dst, 2, 0, 4, 3, 1);
        src.Blit(IntRect(1, 1, 4, 3), ref, 2, 0, 1);
        EXPECT_TRUE(SamePixels(dst, ref)) << sx;
    }
}

// The expected block average: each channel's sum over the block, shifted.
uint32_t BlockAverage(const IxaImage& src, int x, int y, int bw, int bh) {
    uint32_t sums[4] = {0, 0, 0, 0};
    for (int r = 0; r < bh; ++r)
        for (int c = 0; c < bw; ++c)
            for (int i = 0; i < 4; ++i) sums[i] += Ch(src.GetPixel(x + c, y + r), i);
    // Integer division truncates each channel's mean, the same result as a shift when the block
    // size is a power of two.
    for (auto& s : sums) s /= static_cast<uint32_t>(bw * bh);
    return Pack(sums);
}

TEST(IxaScaleTest, PowerOfTwoReductionsAverageBlocks) {
    IxaImage src(64, 64, F(22));
    FillRandom32(src, 31);
    const struct { int width, height; } sizes[] = {{32, 32}, {8, 64}, {16, 8}, {64, 32}};
    for (const auto& size : sizes) {
        IxaImage dst(size.width, size.height, F(22));
        src.DrawScaledTo(dst, 0, 0, size.width, size.height, 0);
        // Block size per axis: 32 x 32 averages 2 x 2 blocks, 8 x 64 averages 8 x 1, 16 x 8
        // averages 4 x 8 and 64 x 32 averages 1 x 2.
        const int bw = 64 / size.width, bh = 64 / size.height;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                ASSERT_EQ(dst.GetPixel(x, y), BlockAverage(src, x * bw, y * bh, bw, bh))
                    << size.width << "x" << size.height << " at " << x << "," << y;
    }

    // With source alpha the average is blended over the destination like the
    // copy-with-alpha row loop, keeping the destination's alpha.
    IxaImage dst(16, 16, F(22)), before(16, 16, F(22));
    FillRandom32(dst, 32);
    FillRandom32(before, 32);
    // With flag 0x10 each 4 x 4 block average becomes the source pixel that RefRowLoop blends over
    // the untouched destination pixel.
    src.DrawScaledTo(dst, 0, 0, 16, 16, 0x10);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(dst.GetPixel(x, y),
                      RefRowLoop(BlockAverage(src, x * 4, y * 4, 4, 4), before.GetPixel(x, y), 0x10));

    // A 4:1 reduction of a rectangle with a whole origin, partly outside
    // both images: blocks outside the source are not drawn.
    IxaImage small(8, 8, F(22));
    small.Fill(0x01010101);
    // Destination column x reads source column (x - 2) * 4 - 8, which is 0 or more only from x =
    // 4. Row y reads 48 + (y - 1) * 4, which stays below 64 only for y < 5. Row 0 lies above the
    // destination origin.
    src.DrawScaled(FloatRect(-8, 48, 32, 32), small, 2, 1, 8, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool drawn = x >= 4 && y >= 1 && y < 5;
            const uint32_t want =
                drawn ? BlockAverage(src, (x - 2) * 4 - 8, 48 + (y - 1) * 4, 4, 4) : 0x01010101u;
            ASSERT_EQ(small.GetPixel(x, y), want) << x << "," << y;
        }
}

TEST(IxaScaleTest, OtherReductionsAverageAreas) {
    // 64 x 64 to 48 x 48 takes the area averages: 4/3 source pixel per destination pixel.
    IxaImage src(64, 64, F(22));
    FillRandom32(src, 41);
    IxaImage dst(48, 48, F(22));
    src.DrawScaledTo(dst, 0, 0, 48, 48, 0);
    for (const int i : {0, 1, 2, 17, 47})
        for (const int j : {0, 2, 30, 47}) {
            // Row and column bounds scaled by 1024 and truncated: i = 1 gives r0 = 1365 and r1 =
            // 2730, a span of 1365 for 4/3 of a source pixel.
            const int64_t r0 = static_cast<int64_t>(i * 1024 * (64.0 / 48)),
                          r1 = static_cast<int64_t>((i + 1) * 1024 * (64.0 / 48));
            const int64_t c0 = static_cast<int64_t>(j * 1024 * (64.0 / 48)),
                          c1 = static_cast<int64_t>((j + 1) * 1024 * (64.0 / 48));
            EXPECT_EQ(dst.GetPixel(j, i), src.GetAreaAverage32(c0, r0, c1 - c0, r1 - r0)) << j << "," << i;
        }

    // Flat fields stay flat, across depths. (Areas of partial pixels weigh
    // their rows with truncated weights, which can lift 16-bit averages by a
    // few steps; those cases use whole-pixel areas.)
    const struct {
        int from, to, width, height;
        uint64_t fill, expected;
    } cases[] = {
        {22, 22, 48, 40, 0xFF804020, 0xFF804020},
        {25, 25, 32, 16, 0x0000123456789ABC, 0x0000123456789ABC},
        {27, 22, 16, 32, 0x8000FF0040002000, 0x80FF4020},
        {22, 27, 48, 40, 0xFF804020, 0xFFFF808040402020},  // an 8-bit source into 16-bit channels
        {16, 22, 48, 40, 0x7C1F, 0xFFFF00FF},              // 5-bit channels
        {10, 25, 48, 40, 0x80, 0x0000808080808080},
    };
    // Each case fills a 64 x 64 image of format from, reduces it to width x height in format to,
    // and expects every pixel read with GetPixel64 to equal expected.
    for (const auto& c : cases) {
        IxaImage flat(64, 64, F(c.from)), out(c.width, c.height, F(c.to));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) flat.SetPixel64(x, y, c.fill);
        flat.DrawScaledTo(out, 0, 0, c.width, c.height, 0);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(out.GetPixel64(x, y), c.expected)
                    << c.from << "->" << c.to << " at " << x << "," << y;
    }

    // Narrowing one axis while stretching the other far: no row is empty.
    IxaImage stripes(40, 2, F(22));
    // Rows 0 and 1 hold two different values. Narrowing 40 to 4 columns averages equal pixels, so
    // any output other than those two values would mean a blend across rows or, on the zero fill,
    // a row left empty.
    stripes.FillRect(0, 0, 40, 1, 0xFFFF0000, kBlitFill);
    stripes.FillRect(0, 1, 40, 1, 0xFF0000FF, kBlitFill);
    IxaImage tall(4, 3000, F(22));
    tall.Fill(0);
    stripes.DrawScaledTo(tall, 0, 0, 4, 3000, 0);
    for (int y = 0; y < 3000; ++y)
        for (const int x : {0, 3}) {
            const uint32_t p = tall.GetPixel(x, y);
            ASSERT_TRUE(p == 0xFFFF0000u || p == 0xFF0000FFu) << std::hex << p << " at " << y;
        }
    // The ends must come from the matching source rows: the first output row from row 0, the last
    // from row 1.
    EXPECT_EQ(tall.GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(tall.GetPixel(0, 2999), 0xFF0000FFu);
}

// ---------------------------------------------------------------------------
// Reformatting

TEST(IxaScaleTest, RescaleOfBorrowedPixelsMakesThemOwned) {
    std::vector<uint8_t> memory(4 * 3 * 5);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> original = memory;
    IxaImage image(memory.data(), 3, 5, F(22), 0);
    // Even at unchanged size and format, Rescale moves borrowed pixels into owned memory holding
    // the same bytes.
    image.Rescale(3, 5);
    ASSERT_TRUE(image.OwnsPixels());
    EXPECT_NE(image.GetBits(), memory.data());
    EXPECT_EQ(std::memcmp(image.GetBits(), original.data(), original.size()), 0);
    // Owned pixels of the same size and format stay where they are.
    uint8_t* const bits = image.GetBits();
    image.Rescale(3, 5);
    EXPECT_EQ(image.GetBits(), bits);

    // A bottom-up borrowed image keeps its rows in order.
    IxaImage flipped(memory.data() + 4 * 3 * 4, 3, 5, F(22), -12);
    const uint32_t top = flipped.GetPixel(1, 0);
    flipped.Rescale(3, 5);
    EXPECT_TRUE(flipped.OwnsPixels());
    EXPECT_EQ(flipped.GetPixel(1, 0), top);
    EXPECT_EQ(memory, original);
}

TEST(IxaScaleTest, ReformatConvertsAndResizes) {
    IxaImage image(2, 2, F(22));
    const uint32_t colours[] = {0xFF102030, 0x80405060, 0x00708090, 0xFFA0B0C0};
    for (int i = 0; i < 4; ++i) image.SetPixel(i % 2, i / 2, colours[i]);

    image.ConvertTo(F(27));
    EXPECT_EQ(image.GetFormat().m_code, 27);
    // Converting to format 27 widens each 8-bit channel by repeating its byte: 0x80405060 becomes
    // 0x8080404050506060.
    EXPECT_EQ(image.GetPixel64(1, 0), 0x8080404050506060ull);

    // The second argument sets the stride to 16; colours[2] reads back as 0x708090, without its
    // alpha byte.
    image.ConvertTo(F(20), 16);
    EXPECT_EQ(image.GetStride(), 16);
    EXPECT_EQ(image.GetPixel(0, 1), 0x708090u);

    image.Rescale(4, 4);
    EXPECT_EQ(image.GetWidth(), 4);
    // Rescale does not keep the custom stride of 16: four pixels now take 12 bytes per row.
    EXPECT_EQ(image.GetStride(), 12);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.GetPixel(x, y), colours[(y / 2) * 2 + x / 2] & 0xFFFFFF) << x << "," << y;

    // With a kernel the stretch is filtered: a flat image stays flat (to a
    // level), an edge is smoothed.
    IxaImage edge(2, 1, F(22));
    edge.SetPixel(0, 0, 0xFF000000);
    edge.SetPixel(1, 0, 0xFFFFFFFF);
    // Stretches 2 x 1 to 8 x 1 with the tent kernel. The channels must stay equal and never fall
    // from left to right, and column 2 must lie strictly between the two source levels.
    edge.Reformat(8, 1, F(22), 0, kBlitKernelTent);
    for (int x = 0; x < 8; ++x) {
        const uint32_t p = edge.GetPixel(x, 0);
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_TRUE(Ch(p, 0) == Ch(p, 1) && Ch(p, 1) == Ch(p, 2)) << std::hex << p;
        if (x > 0) {
            EXPECT_GE(Ch(p, 0), Ch(edge.GetPixel(x - 1, 0), 0));
        }
    }
    EXPECT_EQ(edge.GetPixel(0, 0), 0xFF000000u);
    EXPECT_GT(Ch(edge.GetPixel(2, 0), 0), 0u);
    EXPECT_LT(Ch(edge.GetPixel(2, 0), 0), 255u);

    // An image without pixels is only re-created; a size of 0 leaves none.
    IxaImage empty(F(10));
    empty.Reformat(5, 2, F(22), 0, 0);
    EXPECT_EQ(empty.GetWidth(), 5);
    EXPECT_TRUE(empty.HasPixels());
    empty.Rescale(0, 0);
    EXPECT_FALSE(empty.HasPixels());
    EXPECT_FALSE(empty.OwnsPixels());
}

}  // namespace
