/*
 * Checks single-pixel conversion between pixel formats chosen by numeric code. It covers decoding
 * to and encoding from 32-bit ARGB, the general ConvertPixel between any two codes, and round
 * trips that must return the starting value. The case tables pin exact results, including 0 for
 * formats the converters do not handle. The last test requires ConvertPixel into code 22 to agree
 * with PixelToArgb32 for every listed code.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/pixelconvert.h"

namespace {

// Builds the predefined format for a numeric code.
PixelFormat F(int code) { return PixelFormat::FromCode(code); }

// Rows give source value, format code and expected ARGB; codes 0, 6, 24 and 28 decode to 0.
TEST(PixelConvertTest, PixelToArgb32) {
    const struct {
        uint32_t value;
        int code;
        uint32_t argb;
    } cases[] = {
        {0x7FFF, 16, 0xFFFFFFFF},     {0x8000, 17, 0xFF000000},     {0x001F, 18, 0xFF0000FF},
        {0xF800, 18, 0xFFFF0000},     {0x07E0, 18, 0xFF00FF00},     {0x0020, 18, 0xFF000400},
        {1, 7, 0xFFFFFFFF},           {0, 2, 0xFF000000},           {2, 3, 0xFFAAAAAA},
        {2, 8, 0xFFAAAAAA},           {0xA, 9, 0xFFAAAAAA},         {0x80, 10, 0xFF808080},
        {0x80, 5, 0xFF808080},        {0x12FF, 11, 0xFF121212},     {0x8040, 12, 0x80404040},
        {0x7F001234, 13, 0x7F121212}, {0x0F84, 14, 0xFFFF8844},     {0x7F84, 15, 0x77FF8844},
        {0xFC00, 17, 0xFFFF0000},     {0x563412, 19, 0xFF123456},   {0x123456, 20, 0xFF123456},
        {0xAB123456, 21, 0xFF123456}, {0x12345678, 22, 0x12345678}, {0x00000000, 23, 0xFFFFFFFF},
        {0xFF000000, 23, 0xFF000000}, {0x40302010, 23, 0xFFAF9F8F}, {0x00F00010, 23, 0xFFEFFF0F},
        {0xF00000F0, 23, 0xFF000F0F}, {0x1234, 24, 0},              {0x1234, 0, 0},
        {0x1234, 6, 0},               {0x1234, 28, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelToArgb32(c.value, F(c.code)), c.argb) << std::hex << c.value << " code " << std::dec << c.code;
    // PixelToArgb32 gives 0 for a custom format, even one whose word matches code 22, while
    // ConvertPixel treats that same format as code 22 further down.
    EXPECT_EQ(PixelToArgb32(0x12345678, PixelFormat().InitCustom(0x44499)), 0u);
}

// Encoding keeps only what the target holds: white to code 7 is 1, and alpha 0x80 to code 17 sets
// 0x8000 while 0x7F does not.
TEST(PixelConvertTest, Argb32ToPixel) {
    const struct {
        uint32_t argb;
        int code;
        uint32_t value;
    } cases[] = {
        {0xFFFFFFFF, 10, 255},        {0xFFFFFFFF, 11, 65535},      {0xFFFFFFFF, 4, 15},
        {0xFFFFFFFF, 23, 0},          {0xFF000000, 23, 0xFF000000}, {0xFFFFFFFF, 7, 1},
        {0xFFFFFFFF, 3, 3},           {0xFFFFFFFF, 8, 3},           {0xFFFFFFFF, 9, 15},
        {0xFF808080, 2, 1},           {0xFF7F7F7F, 2, 0},           {0xFF102030, 5, 0x1E},
        {0xFFFF0000, 11, 65 * 255},   {0xFF0000FF, 11, 84 * 255},   {0x80FFFFFF, 12, 0x80FF},
        {0x00102030, 12, 0x001E},     {0x80FFFFFF, 13, 0x8080FFFF}, {0xFF0000FF, 13, 0xFFFF0000 | (84 * 255)},
        {0xFFFF8844, 14, 0x0F84},     {0x77FF8844, 15, 0x7F84},     {0xFFFF0000, 16, 0x7C00},
        {0x80FF0000, 17, 0xFC00},     {0x7FFF0000, 17, 0x7C00},     {0xFFFF0000, 18, 0xF800},
        {0xFF00FF00, 18, 0x07E0},     {0xFF123456, 19, 0x563412},   {0xAB123456, 20, 0xAB123456},
        {0xAB123456, 21, 0xAB123456}, {0xAB123456, 22, 0xAB123456}, {0xFF102030, 23, 0xCF001020},
        {0xFFFFFFFF, 24, 0},          {0xFFFFFFFF, 0, 0},           {0xFFFFFFFF, 28, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Argb32ToPixel(c.argb, F(c.code)), c.value) << std::hex << c.argb << " code " << std::dec << c.code;
}

TEST(PixelConvertTest, PackedRoundTrips) {
    // Every value with the unused bits clear comes back.
    const struct {
        int code;
        uint32_t usedBits;
    } formats[] = {{14, 0x0FFF}, {15, 0xFFFF}, {16, 0x7FFF}, {17, 0xFFFF}, {18, 0xFFFF}};
    for (const auto& f : formats) {
        for (uint32_t v = 0; v <= 0xFFFF; ++v) {
            // Values with bits outside usedBits are skipped, as only the bits inside are expected
            // back; code 14 therefore tests just its 4096 twelve-bit values.
            if (v & ~f.usedBits) continue;
            ASSERT_EQ(Argb32ToPixel(PixelToArgb32(v, F(f.code)), F(f.code)), v) << f.code << " " << v;
        }
    }
    // CMYK values that a colour produces come back through 32-bit ARGB.
    for (uint32_t argb : {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u, 0xFFFF0080u}) {
        // Only CMYK values produced from a colour are expected to survive, and each must also
        // decode to the exact colour it came from.
        const uint32_t cmyk = Argb32ToPixel(argb, F(23));
        EXPECT_EQ(Argb32ToPixel(PixelToArgb32(cmyk, F(23)), F(23)), cmyk);
        EXPECT_EQ(PixelToArgb32(cmyk, F(23)), argb);
    }
}

TEST(PixelConvertTest, ConvertPixel) {
    const struct {
        uint64_t value;
        int from, to;
        uint64_t result;
    } cases[] = {
        {0x80FF0000, 22, 27, 0x8080FFFF00000000},
        {0x80FF0000, 22, 25, 0x0000FFFF00000000},
        {0x80FF0000, 22, 26, 0x0000FFFF00000000},
        {0xFFFFFFFF, 22, 4, 15},
        {0xAB123456, 21, 21, 0xAB123456},
        {0xAB123456, 21, 22, 0xFF123456},
        {0xAB123456, 21, 20, 0x123456},
        {0x80123456, 22, 21, 0x80123456},
        {0x80123456, 22, 19, 0x563412},
        {0xFF123456, 22, 24, 0x565634341212},
        {0xFFFFFFFF, 22, 2, 1},
        {0xFFFFFFFF, 22, 3, 3},
        {0xFFFFFFFF, 22, 5, 255},
        {0xFFFFFFFF, 22, 14, 0x0FFF},
        {0xFFFFFFFF, 22, 15, 0xFFFF},
        {0x7FFFFFFF, 22, 17, 0x7FFF},
        {0xFFFFFFFF, 22, 18, 0xFFFF},
        {0xFF000000, 22, 23, 0xFF000000},
        {0xFF102030, 22, 28, 0xCFCF000010102020},
        {0x0000000000000000, 28, 22, 0xFFFFFFFF},
        {0xFFFF000000000000, 28, 27, 0xFFFF000000000000},
        {0x10000F000A0B0C0D, 24, 25, 0x0C0D0A0B0F00},
        {0x10000F000A0B0C0D, 24, 22, 0xFF0C0A0F},
        // Grey sources and destinations.
        {0xFFFFFFFF, 22, 11, 65535},
        {0xFFFF0000, 22, 11, (21 * 65535) >> 6},
        {0x80FFFFFF, 22, 12, 0x80FF},
        {0x80FFFFFF, 22, 13, 0x8080FFFF},
        {0xFFFFFFFF, 22, 8, 3},
        {0xFF808080, 22, 8, 2},
        {0xFFFFFFFF, 22, 9, 15},
        {0xFF808080, 22, 9, 8},
        {2, 8, 22, 0xFFAAAAAA},
        {0xA, 9, 22, 0xFFAAAAAA},
        {0xA, 9, 27, 0xFFFFAAAAAAAAAAAA},
        {1, 7, 27, 0xFFFFFFFFFFFFFFFF},
        {0x1234, 11, 27, 0xFFFF123412341234},
        {0x80C0, 12, 27, 0x8080C0C0C0C0C0C0},
        {0x8000C0C1, 13, 27, 0x8000C0C1C0C1C0C1},
        {0x8000C0C1, 13, 11, 0xC0C1},
        {0xFF, 10, 8, 3},
        {0x07E0, 18, 27, 0xFFFF0000FFFF0000},
        {0x0020, 18, 27, 0xFFFF000004100000},
        {0xFC00, 17, 27, 0xFFFFFFFF00000000},
        {0x7C00, 17, 27, 0x0000FFFF00000000},
        // Unsupported sources give black channels, unsupported destinations 0.
        {0x1234, 0, 27, 0xFFFF000000000000},
        {0x1234, 22, 6, 0},
    };
    // Widening an 8-bit channel c gives c * 0x101: 0x80FF0000 from code 22 to 27 becomes channels
    // 0x8080, 0xFFFF, 0, 0, and codes 25 and 26 drop the 0x8080.
    for (const auto& c : cases)
        EXPECT_EQ(ConvertPixel(c.value, F(c.from), F(c.to)), c.result)
            << std::hex << c.value << std::dec << " " << c.from << " -> " << c.to;

    // A custom format equal to a predefined one passes values untouched.
    EXPECT_EQ(ConvertPixel(0x12345678, PixelFormat().InitCustom(0x44499), F(22)), 0x12345678u);
    // Converting into the custom word 0x30009 yields 0 rather than a value.
    EXPECT_EQ(ConvertPixel(0x12345678, F(22), PixelFormat().InitCustom(0x30009)), 0u);
}

// Each value is widened and narrowed back, so narrowing must exactly undo the c * 0x101 widening
// for every 8-bit c.
TEST(PixelConvertTest, WideningRoundTrips) {
    for (uint32_t v = 0; v < 256; ++v) {
        // 8 -> 16 -> 8 bits.
        ASSERT_EQ(ConvertPixel(ConvertPixel(v, F(10), F(11)), F(11), F(10)), v);
        // Low byte v and high byte 255 - v make both halves vary, e.g. v = 1 gives 0xFE01.
        const uint32_t ag = v | ((255 - v) << 8);
        ASSERT_EQ(ConvertPixel(ConvertPixel(ag, F(12), F(13)), F(13), F(12)), ag);
        // Alpha is v and the colour bytes come from v * 0x010203 masked to 24 bits: v = 2 gives
        // 0x02020406.
        const uint32_t argb = (v << 24) | (v * 0x010203u & 0xFFFFFF);
        ASSERT_EQ(ConvertPixel(ConvertPixel(argb, F(22), F(27)), F(27), F(22)), argb);
        const uint32_t rgb = v * 0x030507u & 0xFFFFFF;
        ASSERT_EQ(ConvertPixel(ConvertPixel(rgb, F(20), F(25)), F(25), F(20)), rgb);
        ASSERT_EQ(ConvertPixel(ConvertPixel(rgb, F(19), F(24)), F(24), F(19)), rgb);
        // CMYK is generated from an opaque colour, the only kind of CMYK value the earlier test
        // expects to round trip.
        const uint32_t cmyk = static_cast<uint32_t>(Argb32ToPixel(0xFF000000u | rgb, F(23)));
        ASSERT_EQ(ConvertPixel(ConvertPixel(cmyk, F(23), F(28)), F(28), F(23)), cmyk);
    }
    // 2-bit samples expand to full bytes and back: 2 decodes to 0xFFAAAAAA and must encode back to
    // 2.
    for (uint32_t v = 0; v < 4; ++v) ASSERT_EQ(ConvertPixel(ConvertPixel(v, F(8), F(22)), F(22), F(8)), v);
    for (uint32_t v = 0; v < 16; ++v) ASSERT_EQ(ConvertPixel(ConvertPixel(v, F(9), F(22)), F(22), F(9)), v);
}

TEST(PixelConvertTest, ConvertPixelToArgbAgreesWithPixelToArgb32) {
    // Decoding through 16-bit channels keeps the 8-bit expansion in the high byte.
    const uint32_t samples[] = {0, 1, 2, 3, 0x1F, 0x20, 0x3F, 0x7E0, 0x8421, 0x7FFF, 0xFFFF,
                                0x123456, 0xFF00FF, 0x80402010, 0xFFFFFFFF, 0x0F0F0F0F};
    const int codes[] = {2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    for (int code : codes) {
        const uint32_t bits = static_cast<uint32_t>(F(code).GetBitsPerPixel());
        // Masks each sample to the pixel's width; shifting 1u by 32 is undefined, so widths of 32
        // or more use all ones. At 16 bits, 0x123456 becomes 0x3456.
        const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        for (uint32_t s : samples)
            EXPECT_EQ(ConvertPixel(s & mask, F(code), F(22)), PixelToArgb32(s & mask, F(code)))
                << code << " " << std::hex << s;
    }
}

}  // namespace
