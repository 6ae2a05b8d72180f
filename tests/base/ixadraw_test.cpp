#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/ixaimage.h"
#include "base/pixelconvert.h"
#include "tests/base/rasterreference.h"

namespace {

using namespace rasterreference;

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

const uint32_t kTransparencies[] = {0, 1, 77, 128, 255};

// ---------------------------------------------------------------------------

TEST(IxaDrawTest, DrawPixelFollowsTheBlendFormulas) {
    const uint32_t colours[] = {0x00000000, 0xFFFFFFFF, 0x80808080, 0xFF123456,
                                0x7FA0B0C0, 0x01FEDCBA, 0xC0E0F0FF};
    const BlitFlags extras[] = {0,
                                0x10,
                                BlitTransparency(1),
                                BlitTransparency(128),
                                BlitTransparency(255),
                                0x10 | BlitTransparency(77),
                                0x100};
    IxaImage image(1, 1, F(22));
    for (uint32_t mode = 0; mode < 16; ++mode)
        for (const BlitFlags extra : extras)
            for (const uint32_t s : colours)
                for (const uint32_t d : colours) {
                    const BlitFlags flags = mode | extra;
                    image.SetPixel(0, 0, d);
                    image.DrawPixel(0, 0, s, flags);
                    ASSERT_EQ(image.GetPixel(0, 0), RefDrawPixel(s, d, flags))
                        << std::hex << "mode " << mode << " flags " << flags << " s " << s << " d " << d;
                }
}

TEST(IxaDrawTest, DrawPixelEdgeCases) {
    IxaImage image(3, 2, F(22));
    image.Fill(0xFF000000);
    // Transparency 128: opaque white over opaque black is opaque gray 0x7F.
    image.DrawPixel(0, 0, 0xFFFFFFFF, BlitTransparency(128));
    EXPECT_EQ(image.GetPixel(0, 0), 0xFF7F7F7Fu);
    // Transparency 256 (and more) draws nothing; 255 keeps almost only the destination.
    image.DrawPixel(1, 0, 0xFFFFFFFF, BlitTransparency(256));
    image.DrawPixel(1, 0, 0xFFFFFFFF, 0x1FF000);
    EXPECT_EQ(image.GetPixel(1, 0), 0xFF000000u);
    image.DrawPixel(1, 0, 0xFFFFFFFF, BlitTransparency(255));
    EXPECT_EQ(image.GetPixel(1, 0), 0xFF000000u);  // 255 x 1 / 256 rounds down
    // The source alpha: 0 leaves the pixel, 255 in mode 0 sets the colour with its alpha.
    image.SetPixel(2, 0, 0x11223344);
    image.DrawPixel(2, 0, 0x00FFFFFF, 0x10);
    EXPECT_EQ(image.GetPixel(2, 0), 0x11223344u);
    image.DrawPixel(2, 0, 0xFFABCDEF, 0x10);
    EXPECT_EQ(image.GetPixel(2, 0), 0xFFABCDEFu);
    // Mode 1 saturates and clears alpha; mode 12 draws black with alpha 0.
    image.SetPixel(0, 1, 0xFF909090);
    image.DrawPixel(0, 1, 0x80808080, 1);
    EXPECT_EQ(image.GetPixel(0, 1), 0x00FFFFFFu);
    image.SetPixel(1, 1, 0xFF909090);
    image.DrawPixel(1, 1, 0xFFFFFFFF, 12);
    EXPECT_EQ(image.GetPixel(1, 1), 0x00000000u);
    // Outside: ignored, or wrapped with 0x100.
    std::vector<uint8_t> before(image.GetBits(), image.GetBits() + 24);
    image.DrawPixel(3, 1, 0xFF0000FF, 0);
    image.DrawPixel(-1, 0, 0xFF0000FF, 0);
    image.DrawPixel(0, 2, 0xFF0000FF, 1);
    EXPECT_EQ(std::memcmp(before.data(), image.GetBits(), 24), 0);
    image.DrawPixel(5, 3, 0xFF00FF00, 0x100);  // wraps to (2, 1)
    EXPECT_EQ(image.GetPixel(2, 1), 0xFF00FF00u);
    // Other formats go through 32-bit ARGB.
    IxaImage gray(1, 1, F(10));
    gray.SetPixel(0, 0, 100);
    gray.DrawPixel(0, 0, 0xFFC8C8C8, BlitTransparency(128));
    EXPECT_EQ(gray.GetPixel(0, 0), 150u);
}

TEST(IxaDrawTest, DrawPixel64) {
    // A 16-bit image in mode 0 blends with 16-bit weights.
    IxaImage deep(2, 1, F(27));
    deep.SetPixel64(0, 0, 0xFFFF000000000000ull);
    deep.DrawPixel64(0, 0, 0xFFFFFFFFFFFFFFFFull, BlitTransparency(128));
    EXPECT_EQ(deep.GetPixel64(0, 0), 0xFFFF7FFF7FFF7FFFull);
    // With source alpha the weights come from the 16-bit alpha word.
    deep.SetPixel64(1, 0, 0x0000000000000000ull);
    deep.DrawPixel64(1, 0, 0x8000FFFF00000000ull, 0x10);
    // w = 0x8000, f = 0x8001, g = 0x7FFF
    const uint64_t red = (0xFFFFull * 0x8001) >> 16, alpha = (0x8000ull * 0x8001) >> 16;
    EXPECT_EQ(deep.GetPixel64(1, 0), alpha << 48 | red << 32);
    // Alpha 0 with the alpha flag draws nothing; no flags store the colour.
    deep.DrawPixel64(1, 0, 0x0000FFFFFFFFFFFFull, 0x10);
    EXPECT_EQ(deep.GetPixel64(1, 0), alpha << 48 | red << 32);
    deep.DrawPixel64(1, 0, 0x123456789ABCDEF0ull, 0);
    EXPECT_EQ(deep.GetPixel64(1, 0), 0x123456789ABCDEF0ull);
    // Blend modes on a deep image run at 8 bits.
    deep.SetPixel64(0, 0, 0xFFFF909090909090ull);
    deep.DrawPixel64(0, 0, 0xFFFF808080808080ull, 1);
    EXPECT_EQ(deep.GetPixel64(0, 0), 0x0000FFFFFFFFFFFFull);
    // An 8-bit image draws the converted colour with DrawPixel.
    IxaImage narrow(1, 1, F(22));
    narrow.SetPixel(0, 0, 0xFF000000);
    narrow.DrawPixel64(0, 0, 0xFFFFFFFFFFFFFFFFull, BlitTransparency(128));
    EXPECT_EQ(narrow.GetPixel(0, 0), 0xFF7F7F7Fu);
}

// Every 32-bit row loop against its own formula, for same-layout blits of
// formats 22 and 21 in both directions.
TEST(IxaDrawTest, BlitRowLoopsFollowTheirFormulas) {
    const int pairs[][2] = {{22, 22}, {22, 21}, {21, 22}, {21, 21}};
    for (const auto& pair : pairs)
        for (const BlitFlags loop : {0x00u, 0x01u, 0x10u, 0x11u})
            for (const uint32_t t : kTransparencies) {
                const BlitFlags flags = loop | BlitTransparency(t);
                IxaImage src(23, 3, F(pair[0])), dst(23, 3, F(pair[1])), before(23, 3, F(pair[1]));
                FillRandom32(src, 1);
                FillRandom32(dst, 2);
                FillRandom32(before, 2);
                src.BlitTo(dst, 0, 0, flags);
                // Without an alpha channel in use (format 21 with the flag, or
                // no flag) at t = 0 in mode 0, the rows are copied.
                const bool sourceAlpha = (loop & 0x10) && pair[0] == 22;
                const bool copy = !sourceAlpha && (loop & 1) == 0 && t == 0;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 23; ++x) {
                        const uint32_t s = src.GetPixel(x, y), d = before.GetPixel(x, y);
                        const uint32_t expected = copy ? s : RefRowLoop(s, d, flags);
                        ASSERT_EQ(dst.GetPixel(x, y), expected)
                            << std::hex << pair[0] << "->" << pair[1] << " flags " << flags << " at " << x;
                    }
            }
}

// Where the row loops and the per-pixel blend share their formulas they must
// give the same pixels.
TEST(IxaDrawTest, BlitFastPathsMatchPerPixelWhereFormulasCoincide) {
    std::vector<BlitFlags> cases;
    for (const uint32_t t : kTransparencies) cases.push_back(BlitTransparency(t));
    cases.push_back(1);
    for (const BlitFlags flags : cases) {
        IxaImage src(17, 2, F(22)), fast(17, 2, F(22)), slow(17, 2, F(22));
        FillRandom32(src, 3);
        FillRandom32(fast, 4);
        FillRandom32(slow, 4);
        src.BlitTo(fast, 0, 0, flags);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 17; ++x) slow.DrawPixel(x, y, src.GetPixelArgb32(x, y), flags);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 17; ++x)
                ASSERT_EQ(fast.GetPixel(x, y), slow.GetPixel(x, y)) << flags << " " << x;
    }
}

TEST(IxaDrawTest, BlitPerPixelPathsAndByteOrders) {
    IxaImage src(4, 2, F(22));
    FillRandom32(src, 5);

    // Modes above 1 go pixel by pixel through DrawPixel.
    for (const BlitFlags flags : {2u, 9u, 11u | 0x10u | BlitTransparency(40)}) {
        IxaImage dst(4, 2, F(22)), ref(4, 2, F(22));
        FillRandom32(dst, 6);
        FillRandom32(ref, 6);
        src.BlitTo(dst, 0, 0, flags);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                ref.DrawPixel(x, y, src.GetPixel(x, y), flags);
                EXPECT_EQ(dst.GetPixel(x, y), ref.GetPixel(x, y)) << flags;
            }
    }

    // 22 and 21 to 19 reorder the bytes; 20 to 19 converts each pixel.
    for (const int code : {22, 21, 20}) {
        IxaImage from(4, 2, F(code)), to(4, 2, F(19));
        FillRandom32(from, 7);
        from.BlitTo(to, 0, 0, 0);
        for (int x = 0; x < 4; ++x) {
            const uint8_t* s = from.GetPixelAddress(x, 1);
            const uint8_t* d = to.GetPixelAddress(x, 1);
            EXPECT_EQ(d[0], s[2]);
            EXPECT_EQ(d[1], s[1]);
            EXPECT_EQ(d[2], s[0]);
        }
    }

    // Format 22 to 21 with flags 0 copies the rows, alpha bytes included.
    IxaImage rgb(4, 2, F(21));
    src.BlitTo(rgb, 0, 0, 0);
    EXPECT_EQ(std::memcmp(rgb.GetBits(), src.GetBits(), 32), 0);

    // Formats of more than 32 bits without flags keep their 16-bit values.
    IxaImage wide(2, 1, F(25)), wider(2, 1, F(27));
    wide.SetPixel64(0, 0, 0x0000123456789ABCull);
    wide.SetPixel64(1, 0, 0x0000FFFF00010002ull);
    wide.BlitTo(wider, 0, 0, 0);
    EXPECT_EQ(wider.GetPixel64(0, 0), 0xFFFF123456789ABCull);
    EXPECT_EQ(wider.GetPixel64(1, 0), 0xFFFFFFFF00010002ull);
}

TEST(IxaDrawTest, BlitFromSixteenToEightBitChannels) {
    IxaImage src(3, 1, F(27));
    src.SetPixel64(0, 0, 0x8000FFFF00000000ull);  // half-transparent red
    src.SetPixel64(1, 0, 0x0000FFFFFFFFFFFFull);  // transparent white
    src.SetPixel64(2, 0, 0xFFFF12FF34FF56FFull);
    // Without alpha in use: each pixel converted and stored, alpha included.
    IxaImage plain(3, 1, F(22));
    src.BlitTo(plain, 0, 0, 0);
    EXPECT_EQ(plain.GetPixel(0, 0), 0x80FF0000u);
    EXPECT_EQ(plain.GetPixel(2, 0), 0xFF123456u);
    // With alpha: DrawPixel64 of each pixel.
    IxaImage blended(3, 1, F(22)), ref(3, 1, F(22));
    blended.Fill(0xFF0000FF);
    ref.Fill(0xFF0000FF);
    src.BlitTo(blended, 0, 0, 0x10);
    for (int x = 0; x < 3; ++x) {
        ref.DrawPixel64(x, 0, src.GetPixel64(x, 0), 0x10);
        EXPECT_EQ(blended.GetPixel(x, 0), ref.GetPixel(x, 0)) << x;
    }
    EXPECT_EQ(blended.GetPixel(1, 0), 0xFF0000FFu);  // alpha 0 draws nothing
}

TEST(IxaDrawTest, BlitClipsAgainstDestinationAndSource) {
    IxaImage src(6, 4, F(22));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src.SetPixel(x, y, 0xFF000000u | (y << 8) | x);
    const auto fresh = [] {
        IxaImage* d = NewIxaImage(5, 3, F(22));
        d->Fill(0x11111111);
        return d;
    };
    // x = -3 draws the source from its fourth column at column 0.
    IxaImage* dst = fresh();
    src.BlitTo(*dst, -3, 1, 0);
    EXPECT_EQ(dst->GetPixel(0, 1), 0xFF000003u);
    EXPECT_EQ(dst->GetPixel(2, 2), 0xFF000105u);
    EXPECT_EQ(dst->GetPixel(3, 1), 0x11111111u);
    EXPECT_EQ(dst->GetPixel(0, 0), 0x11111111u);
    DeleteIxaImage(&dst);

    // A source rectangle reaching outside the source is cut to it.
    dst = fresh();
    src.Blit(IntRect(-2, 2, 100, 100), *dst, 0, 0, 1 | BlitTransparency(5));
    src.Blit(IntRect(-2, 2, 100, 100), *dst, 0, 0, 0);
    EXPECT_EQ(dst->GetPixel(1, 0), 0x11111111u);
    EXPECT_EQ(dst->GetPixel(2, 0), 0xFF000200u);
    EXPECT_EQ(dst->GetPixel(4, 1), 0xFF000302u);
    EXPECT_EQ(dst->GetPixel(4, 2), 0x11111111u);
    DeleteIxaImage(&dst);

    // Far away, empty or invisible: nothing.
    dst = fresh();
    src.BlitTo(*dst, 5, 0, 0);
    src.BlitTo(*dst, 0, -4, 0);
    src.BlitTo(*dst, INT32_MIN, INT32_MIN, 0);
    src.Blit(IntRect(0, 0, -1, -1), *dst, 0, 0, 0);
    src.Blit(IntRect(INT32_MAX, 0, INT32_MAX, 1), *dst, 0, 0, 0);
    src.BlitTo(*dst, 0, 0, BlitTransparency(256));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dst->GetPixel(x, y), 0x11111111u);
    DeleteIxaImage(&dst);
}

TEST(IxaDrawTest, BlitWithinOneImage) {
    IxaImage image(8, 8, F(22));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) image.SetPixel(x, y, y * 8 + x);
    // Overlapping rectangles move as if through a copy.
    image.Blit(IntRect(0, 0, 8, 6), image, 0, 2, 0);
    for (int y = 2; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(image.GetPixel(x, y), static_cast<uint32_t>((y - 2) * 8 + x));
    image.Blit(IntRect(0, 2, 8, 6), image, 0, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(image.GetPixel(x, y), static_cast<uint32_t>(y * 8 + x));
}

TEST(IxaDrawTest, BlitOfPackedPixelsLeavesTheirNeighbours) {
    IxaImage src(8, 1, F(9)), dst(8, 1, F(9));
    for (int x = 0; x < 8; ++x) {
        src.SetPixel(x, 0, 15);
        dst.SetPixel(x, 0, static_cast<uint32_t>(x));
    }
    src.Blit(IntRect(0, 0, 1, 1), dst, 3, 0, 0);  // a pixel sharing its byte
    src.Blit(IntRect(2, 0, 2, 1), dst, 6, 0, 0);  // a whole byte
    const uint32_t expected[] = {0, 1, 2, 15, 4, 5, 15, 15};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.GetPixel(x, 0), expected[x]) << x;
}

TEST(IxaDrawTest, FillRectOutlinesAndFills) {
    IxaImage image(8, 8, F(22));
    const auto count = [&image](uint32_t colour) {
        int n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) n += image.GetPixel(x, y) == colour;
        return n;
    };
    image.Fill(0);
    image.FillRect(2, 2, 3, 3, 0xFFFF0000, 0);
    EXPECT_EQ(count(0xFFFF0000), 8);
    EXPECT_EQ(image.GetPixel(3, 3), 0u);
    EXPECT_EQ(image.GetPixel(4, 4), 0xFFFF0000u);
    image.FillRect(2, 2, 3, 3, 0xFFFF0000, kBlitFill);
    EXPECT_EQ(count(0xFFFF0000), 9);
    // Thin outlines, outlines reaching outside, and nothing for empty sizes.
    image.Fill(0);
    image.FillRect(0, 0, 1, 4, 0xFF00FF00, 0);
    EXPECT_EQ(count(0xFF00FF00), 4);
    image.FillRect(6, 6, 5, 5, 0xFF0000FF, 0);
    EXPECT_EQ(count(0xFF0000FF), 3);  // (6, 6), (7, 6), (6, 7)
    image.FillRect(1, 1, 0, 5, 0xFFFFFFFF, 0);
    image.FillRect(1, 1, -3, 5, 0xFFFFFFFF, kBlitFill);
    EXPECT_EQ(count(0xFFFFFFFF), 0);
    // Lines are filled rectangles in either direction.
    image.Fill(0);
    image.DrawHorizontalLine(5, 2, 1, 0xFFFFFFFF, 0);
    image.DrawVerticalLine(0, 7, 6, 0xFFFFFFFF, 0);
    EXPECT_EQ(count(0xFFFFFFFF), 6);
    EXPECT_EQ(image.GetPixel(2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(image.GetPixel(5, 1), 0xFFFFFFFFu);
    image.DrawHorizontalLine(INT32_MIN, INT32_MAX, 3, 0xFF808080, 0);
    EXPECT_EQ(count(0xFF808080), 8);
}

TEST(IxaDrawTest, FillRectOfEveryDepth) {
    // 4-bit: exactly the two pixels.
    IxaImage nibbles(8, 3, F(9));
    nibbles.Fill(0);
    nibbles.FillRect(5, 1, 2, 1, 0xFFFFFFFF, kBlitFill);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(nibbles.GetPixel(x, y), (y == 1 && (x == 5 || x == 6)) ? 15u : 0u) << x << "," << y;

    const uint32_t colour = 0x80C08040;
    for (const int code : {2, 10, 16, 19, 20, 21, 22, 23, 25, 27}) {
        IxaImage image(5, 3, F(code));
        std::memset(image.GetBits(), 0, static_cast<size_t>(image.GetStride()) * 3);
        image.FillRect(1, 1, 3, 1, colour, kBlitFill);
        const int bits = image.GetBitsPerPixel();
        const uint64_t value =
            bits <= 32 ? Argb32ToPixel(colour, F(code)) : ConvertPixel(colour, F(22), F(code));
        const uint64_t expected = bits == 64 ? value : value & ((uint64_t{1} << bits) - 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = y == 1 && x >= 1 && x <= 3;
                ASSERT_EQ(image.GetPixel64(x, y), inside ? expected : 0u) << code << " at " << x << "," << y;
            }
    }
}

TEST(IxaDrawTest, BlendedFillsDrawThroughATemporaryImage) {
    // Small fills and large ones (one-row strips) blit a format-22 fill: the
    // row loops on format 22, DrawPixel on format 20.
    const uint32_t colour = 0x80406080;
    const BlitFlags flags = kBlitFill | 0x11;
    for (const int size : {4, 300})
        for (const int code : {22, 20}) {
            IxaImage image(size, size, F(code)), ref(size, size, F(code));
            FillRandom32(image, 8);
            FillRandom32(ref, 8);
            image.FillRect(1, 1, size, size - 2, colour, flags);
            for (int y = 1; y < size - 1; ++y)
                for (int x = 1; x < size; ++x) {
                    if (code == 22)
                        ref.SetPixel(x, y, RefRowLoop(colour, ref.GetPixel(x, y), 0x11));
                    else
                        ref.DrawPixel(x, y, colour, 0x11);
                }
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    ASSERT_EQ(image.GetPixel(x, y), ref.GetPixel(x, y)) << code << " at " << x << "," << y;
        }
    // Fills ignore the transparency.
    IxaImage image(2, 2, F(22));
    image.Fill(0xFF000000);
    image.FillRect(0, 0, 2, 1, 0xFFFFFFFF, kBlitFill | BlitTransparency(128));
    EXPECT_EQ(image.GetPixel(1, 0), 0xFFFFFFFFu);
    image.FillRect(0, 1, 2, 1, 0xFF404040, kBlitFill | 1 | BlitTransparency(128));
    EXPECT_EQ(image.GetPixel(1, 1), 0x00404040u);
}

}  // namespace
