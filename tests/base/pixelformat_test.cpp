/*
 * Checks PixelFormat, which describes a pixel layout by a table row for its code, by a word in
 * m_cmsType, or by both. Formats from FromCode expose m_code, m_tableOnly and m_cmsType. The tests
 * set m_tableOnly directly to compare answers from the row with answers from the word. The rest
 * covers equality, deriving formats with another channel size or colour model, match scores and
 * text names.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "base/pixelformat.h"

namespace {

// Builds the predefined format for a code; codes of 30 and more are read as a word.
PixelFormat F(int code) { return PixelFormat::FromCode(code); }
// Wraps a raw word as a custom format.
PixelFormat Custom(uint32_t word) { return PixelFormat().InitCustom(word); }

TEST(PixelFormatTest, Construction) {
    const PixelFormat argb = F(22);
    EXPECT_EQ(argb.m_tableOnly, 0);
    EXPECT_EQ(argb.m_cmsType, 0x44499u);
    EXPECT_EQ(argb.m_code, 22);
    // Code 21 has no word, so it is answered from its table row only.
    EXPECT_EQ(F(21).m_tableOnly, 1);
    EXPECT_EQ(F(19).m_cmsType, 0x40019u);
    EXPECT_EQ(F(25).m_cmsType, 0x4041Au);

    // 30 and above is a word: 8-bit gray with inverted samples.
    const PixelFormat inverted = F(0x32009);
    EXPECT_TRUE(inverted.IsCustom());
    // The code becomes kPixelFormatCustom, so the word alone describes the format.
    EXPECT_EQ(inverted.m_code, kPixelFormatCustom);
    EXPECT_EQ(inverted.GetColorModel(), kColorModelGray);
    EXPECT_EQ(inverted.GetBitsPerPixel(), 8);
    EXPECT_EQ(inverted.GetId(), 0x32009u);

    // Negative codes have no meaning and give the empty format.
    for (int code : {-1, -30, INT_MIN}) {
        const PixelFormat f = F(code);
        EXPECT_EQ(f.m_code, 0) << code;
        EXPECT_EQ(f.m_tableOnly, 1) << code;
        EXPECT_FALSE(f.IsValid()) << code;
    }

    // Code 29 from the table is the list end marker: it describes nothing.
    const PixelFormat marker = F(29);
    EXPECT_EQ(marker.m_tableOnly, 1);
    EXPECT_FALSE(marker.IsCustom());
    EXPECT_FALSE(marker.IsValid());
    EXPECT_EQ(marker.GetDescription(false), "");

    const struct {
        int bits;
        bool alpha;
        int code;
    } depths[] = {{1, false, 7},  {2, true, 8},   {4, false, 9},   {8, false, 10}, {16, false, 16},
                  {16, true, 17}, {24, true, 20}, {32, false, 21}, {32, true, 22}, {48, false, 25},
                  {64, false, 26}, {64, true, 27}, {12, false, 0}, {0, false, 0}};
    // Bit depths with no predefined format, such as 12 or 0, give code 0; alpha picks between
    // pairs, e.g. 64 bits gives 26 or 27.
    for (const auto& d : depths) {
        const PixelFormat f = PixelFormat::FromBitsPerPixel(d.bits, d.alpha);
        EXPECT_TRUE(f.IsEqual(F(d.code))) << d.bits << " " << d.alpha;
        EXPECT_EQ(f.m_code, d.code);
    }
}

TEST(PixelFormatTest, QueriesFromTableAndWord) {
    // The six codes with words answer the same from the word as from their row.
    for (int code : {10, 19, 20, 22, 24, 25}) {
        const PixelFormat viaWord = F(code);
        PixelFormat viaRow = viaWord;
        // Setting m_tableOnly on a copy forces every query to read the table row instead of the
        // word.
        viaRow.m_tableOnly = 1;
        EXPECT_EQ(viaWord.GetBitsPerPixel(), viaRow.GetBitsPerPixel()) << code;
        EXPECT_EQ(viaWord.GetBitsPerChannel(), viaRow.GetBitsPerChannel()) << code;
        EXPECT_EQ(viaWord.GetChannelCount(), viaRow.GetChannelCount()) << code;
        EXPECT_EQ(viaWord.GetColorChannelCount(), viaRow.GetColorChannelCount()) << code;
        EXPECT_EQ(viaWord.HasAlpha(), viaRow.HasAlpha()) << code;
        EXPECT_EQ(viaWord.GetColorModel(), viaRow.GetColorModel()) << code;
    }
    // Code 19's word says RGB, its row says BGR; the row wins.
    EXPECT_EQ(F(19).GetColorModel(), kColorModelBgr);

    EXPECT_EQ(F(13).GetBytesPerPixel(), 4);
    EXPECT_EQ(F(3).GetBytesPerPixel(), 1);
    EXPECT_TRUE(F(2).IsPaletted());
    EXPECT_TRUE(F(5).IsPaletted());
    EXPECT_FALSE(F(7).IsPaletted());
    // Codes 1 and 6 are invalid, yet code 6 still reports one colour channel.
    EXPECT_FALSE(F(1).IsValid());
    EXPECT_FALSE(F(6).IsValid());
    EXPECT_EQ(F(6).GetColorChannelCount(), 1);

    // 16-bit RGB plus one extra channel.
    const PixelFormat argb16 = Custom(0x4449A);
    // The custom word 0x4449A reads as 64 bits in four 16-bit channels, three of colour plus
    // alpha.
    EXPECT_EQ(argb16.GetBitsPerPixel(), 64);
    EXPECT_EQ(argb16.GetBitsPerChannel(), 16);
    EXPECT_EQ(argb16.GetChannelCount(), 4);
    EXPECT_EQ(argb16.GetColorChannelCount(), 3);
    EXPECT_TRUE(argb16.HasAlpha());
    EXPECT_EQ(argb16.GetColorModel(), kColorModelArgb);
    // Passing false leaves alpha out of the answer, so ARGB is reported as RGB.
    EXPECT_EQ(argb16.GetColorModelCountingAlpha(false), kColorModelRgb);
    EXPECT_EQ(Custom(0x30009 | (1 << 7)).GetColorModel(), kColorModelAlphaGray);
    EXPECT_EQ(Custom(0x50019).GetColorModel(), kColorModelCmyk);  // CMY
    EXPECT_EQ(Custom(0xA0019).GetColorModel(), kColorModelLab);
    EXPECT_EQ(Custom(0x70019).GetColorModel(), kColorModelNone);  // YCbCr
}

TEST(PixelFormatTest, Identity) {
    const PixelFormat customArgb = Custom(0x44499);
    // IsEqual compares what the formats describe, so a custom word equal to code 22's matches
    // F(22) both ways, while Is and IsNot compare codes and see kPixelFormatCustom instead of 22.
    EXPECT_TRUE(customArgb.IsEqual(F(22)));
    EXPECT_TRUE(F(22).IsEqual(customArgb));
    EXPECT_FALSE(customArgb.Is(22));
    EXPECT_TRUE(customArgb.IsNot(22));
    EXPECT_TRUE(F(22).Is(22));
    EXPECT_TRUE(F(21).IsDifferent(F(22)));
    EXPECT_TRUE(F(21).IsEqual(F(21)));
    EXPECT_FALSE(F(19).IsEqual(F(20)));
    // A custom format never equals the table-only end marker.
    EXPECT_FALSE(Custom(0x44499).IsEqual(F(29)));
}

TEST(PixelFormatTest, WithBitsPerChannel) {
    const struct {
        int from, bits, to;
    } cases[] = {// The padded layouts 21 and 26 count three channels, so they map to 25 and 20.
                 {19, 16, 25}, {22, 16, 27}, {3, 16, 0},  {21, 16, 25}, {26, 8, 20}, {12, 16, 13}, {7, 16, 11},
                 {7, 8, 10},   {24, 8, 20},  {25, 3, 20}, {27, 8, 22},  {28, 8, 23},  {23, 16, 28},
                 {14, 16, 25}, {15, 8, 22},  {13, 1, 12}, {0, 16, 0},   {11, 8, 10}};
    // Traced cases: code 3 at 16 bits gives 0, 25 at 3 bits gives 20, and 13 at 1 bit gives 12.
    for (const auto& c : cases)
        EXPECT_TRUE(F(c.from).WithBitsPerChannel(c.bits).IsEqual(F(c.to))) << c.from << " at " << c.bits;

    // For a custom format only the low three bits change: 0x32009 becomes 0x3200A and stays
    // custom.
    const PixelFormat gray16 = Custom(0x32009).WithBitsPerChannel(16);
    EXPECT_TRUE(gray16.IsCustom());
    EXPECT_EQ(gray16.m_cmsType, 0x3200Au);
    // Only the three-bit field changes, whatever the argument.
    EXPECT_EQ(Custom(0x32009).WithBitsPerChannel(64).m_cmsType & ~7u, 0x32008u);
}

TEST(PixelFormatTest, WithColorModel) {
    // Formats with words keep their channels and sample size and change the space.
    const PixelFormat grayArgb = F(22).WithColorModel(kColorModelGray);
    EXPECT_TRUE(grayArgb.IsCustom());
    EXPECT_EQ(grayArgb.m_cmsType, 0x34499u);
    EXPECT_EQ(F(24).WithColorModel(kColorModelLab).m_cmsType, 0xA001Au);
    EXPECT_EQ(F(10).WithColorModel(kColorModelPaletted).m_cmsType, 0x00009u);
    EXPECT_TRUE(F(22).WithColorModel(kColorModelArgb).IsEqual(F(22)));

    const struct {
        int from;
        ColorModel model;
        int to;
    } cases[] = {{11, kColorModelArgb, 27}, {21, kColorModelGray, 10}, {26, kColorModelAlphaGray, 13},
                 {14, kColorModelBgr, 20},  {28, kColorModelCmyk, 28}, {21, kColorModelNone, 20},
                 {13, kColorModelLab, 20},  {2, kColorModelRgb, 20}};
    // Table-only formats map to a predefined code instead, never a custom one; e.g. 21 to gray
    // gives 10.
    for (const auto& c : cases) {
        const PixelFormat f = F(c.from).WithColorModel(c.model);
        EXPECT_TRUE(f.IsEqual(F(c.to))) << c.from << " to model " << c.model;
        EXPECT_FALSE(f.IsCustom());
    }
}

TEST(PixelFormatTest, Matching) {
    const struct {
        int holder, held, match;
    } cases[] = {
        {22, 20, 1}, {20, 22, 0}, {25, 19, 1}, {19, 20, 2}, {20, 21, 3}, {21, 20, 3}, {22, 22, 3},
        {10, 12, 0}, {12, 10, 1}, {27, 22, 1}, {23, 22, 0}, {20, 10, 1}, {10, 20, 0}, {13, 11, 1},
        {26, 21, 1}, {5, 10, 1},  {2, 7, 1},   {23, 23, 3}, {28, 23, 1},
    };
    // Scores run 0 to 3 and are not symmetric: 22 holding 20 scores 1, 20 holding 22 scores 0, and
    // identical formats score 3.
    for (const auto& c : cases) EXPECT_EQ(F(c.holder).GetMatch(F(c.held)), c.match) << c.holder << " <- " << c.held;

    EXPECT_EQ(F(20).GetModelMatch(kColorModelBgr), 2);
    EXPECT_EQ(F(19).GetModelMatch(kColorModelRgb), 2);
    EXPECT_EQ(F(20).GetModelMatch(kColorModelPaletted), 1);
    EXPECT_EQ(F(20).GetModelMatch(kColorModelAlphaGray), 0);
    EXPECT_EQ(F(22).GetModelMatch(kColorModelAlphaGray), 1);
    EXPECT_EQ(F(22).GetModelMatch(kColorModelCmyk), 0);
    EXPECT_EQ(F(12).GetModelMatch(kColorModelGray), 1);
    EXPECT_EQ(F(10).GetModelMatch(kColorModelPaletted), 0);
    EXPECT_EQ(F(23).GetModelMatch(kColorModelRgb), 0);
    // A custom 16-bit word with alpha matches the ARGB model fully, scoring 3.
    EXPECT_EQ(Custom(0x4449A).GetModelMatch(kColorModelArgb), 3);
}

TEST(PixelFormatTest, SameExceptAlpha) {
    const struct {
        int a, b;
        bool same;
    } cases[] = {{21, 22, true},  {22, 21, true},  {14, 15, true},  {17, 16, true},  {26, 27, true},
                 {27, 26, true},  {11, 12, false}, {12, 11, false}, {10, 12, false}, {20, 21, false},
                 {19, 20, false}, {25, 26, false}, {16, 18, false}, {20, 20, true}};
    // Pairs differing only by alpha count as the same both ways, 21 and 22 for instance, while 11
    // and 12 do not; a format is the same as itself.
    for (const auto& c : cases) EXPECT_EQ(F(c.a).IsSameExceptAlpha(F(c.b)), c.same) << c.a << " " << c.b;
    EXPECT_TRUE(Custom(0x44499).IsSameExceptAlpha(F(22)));
    EXPECT_FALSE(Custom(0x44499).IsSameExceptAlpha(F(21)));
    EXPECT_FALSE(Custom(0x44499).IsSameExceptAlpha(Custom(0x40499)));
}

TEST(PixelFormatTest, Texts) {
    const struct {
        int code;
        bool longForm;
        const char* text;
    } cases[] = {
        {21, false, "RGB/8"},  {24, false, "RGB/16"}, {12, false, "8 bit alpha-grayscale"},
        {3, false, "4 colors"}, {0, false, ""},        {22, false, "32 bit ARGB"},
        {11, false, "Gray/16"}, {23, false, "CMYK/8"}, {28, false, "CMYK/16"},
        {21, true, "32 bit RGB"}, {19, true, "24 bit BGR"}, {2, true, "2 colors paletted"},
        {0, true, ""},          {6, true, ""},
    };
    // An empty string comes back for code 0 in either form and for code 6 in long form.
    for (const auto& c : cases) EXPECT_EQ(F(c.code).GetDescription(c.longForm), c.text) << c.code;

    EXPECT_EQ(Custom(0x32009).GetDescription(true), "Gray/8");
    EXPECT_EQ(Custom(0x00019).GetDescription(false), "Unknown/8");
    EXPECT_EQ(Custom(0xA001A).GetDescription(false), "Lab/16");
    // The word 0x70019 is described as RGB/8 here although its model was kColorModelNone earlier.
    EXPECT_EQ(Custom(0x70019).GetDescription(false), "RGB/8");

    EXPECT_EQ(GetColorSpaceName(0x50000), "CMY");
    EXPECT_EQ(GetColorSpaceName(0x80000), "YUV");
    EXPECT_EQ(GetColorSpaceName(0x90000), "XYZ");
    // A space field with no name gives Unknown.
    EXPECT_EQ(GetColorSpaceName(0x1F0000), "Unknown");
    EXPECT_EQ(GetColorModelName(F(19)), "RGB");
    EXPECT_EQ(GetColorModelName(F(5)), "");
    // A custom format is named by its space without alpha.
    EXPECT_EQ(GetColorModelName(Custom(0x44499)), "RGB");
    EXPECT_EQ(GetColorModelName(Custom(0x30089)), "Gray");
}

}  // namespace
