/*
 * Checks how filter description texts and parameter declaration strings are parsed. The
 * description tests build texts with Desc, construct a FilterDescription and check the fields it
 * derives: id, names, inputs, flags, unique and precopy inputs and the format table. The parameter
 * tests construct FilterParams from semicolon-separated declarations and check counts, types,
 * attribute lookup, clamped and scaled reads, value texts and the value block. The last group
 * checks ParseParamInt, ParseParamReal and EscapeParamText case by case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "libs/gfxlib/filterdescription.h"
#include "libs/gfxlib/filterparams.h"

namespace {

// Builds a description text from entries; each entry's key and value are
// joined by 0x02, entries are preceded by 0x01.
std::string Desc(std::initializer_list<std::pair<std::string, std::string>> entries) {
    std::string text;
    for (const auto& [key, value] : entries) {
        text += '\x01';
        text += key;
        // An empty value leaves the key bare with no 0x02, which is how flag entries such as
        // "allunique" or "animated" are written.
        if (!value.empty()) {
            text += '\x02';
            text += value;
        }
    }
    return text;
}

TEST(FilterDescriptionTest, SingleIdEntryGetsTheCompletionDefaults) {
    // Only the id is given, so every other field checked below must come from the defaults applied
    // after parsing.
    FilterDescription d(Desc({{"id", "0xA004"}}).c_str());
    EXPECT_EQ(d.id, 0xA004);
    EXPECT_TRUE(d.name.IsEmpty());
    ASSERT_EQ(d.inputs.Count(), 1);
    EXPECT_EQ(d.inputs[0], "Input 1");
    ASSERT_EQ(d.outputs.Count(), 1);
    EXPECT_EQ(d.outputs[0], "Output 1");
    ASSERT_EQ(d.depths.Count(), 1);
    EXPECT_EQ(d.depths[0], "8");
    ASSERT_EQ(d.colorModels.Count(), 1);
    EXPECT_EQ(d.colorModels[0], "ARGB");
    // The default format table has two entries; the second, Is(29), also ends the table built from
    // explicit depths and models in FormatTableOrdersDepthsWithinModels.
    ASSERT_EQ(d.formats.size(), 2u);
    EXPECT_TRUE(d.formats[0].Is(22));
    EXPECT_TRUE(d.formats[1].Is(29));
    EXPECT_EQ(d.precopyInput, -1);
    // An empty text still constructs and yields id 0.
    EXPECT_EQ(FilterDescription("").id, 0);
}

TEST(FilterDescriptionTest, TrimsFoldsKeysAndKeepsValueCase) {
    // Blanks and tabs around keys and values are trimmed, and the key "NAME" matches "name" while
    // the value keeps its case. The empty entry between two 0x01 and the entry with a second 0x02
    // must not disturb name or id, and "0x10" is read as hex, giving 16.
    const std::string text = "\x01 NAME \x02\t Tessel XL \x01\x01 id\x02 0x10 \x01 three\x02pieces\x02here";
    FilterDescription d(text.c_str());
    EXPECT_EQ(d.name, "Tessel XL");
    EXPECT_EQ(d.id, 16);
}

TEST(FilterDescriptionTest, UniqueInputsSeeOnlyEarlierInputs) {
    // Each case gives the expected input count and the unique-input bitmask, in which bit i stands
    // for input i.
    struct Case {
        std::string text;
        int64_t inputs;
        uint32_t mask;
    } cases[] = {
        {Desc({{"input_num", "3"}, {"unique_nrs", "0|2"}}), 3, 0x5},
        {Desc({{"unique_nrs", "0|2"}, {"input_num", "3"}}), 3, 0},
        {Desc({{"input_names", "A|B"}, {"unique_names", "B|C"}}), 2, 0x2},
        {Desc({{"input_num", "0"}}), 0, 0},
        {Desc({{"input_num", "2"}, {"allunique", ""}}), 2, 0xFFFFFFFF},
    };
    // Entry order matters: unique_nrs "0|2" after input_num 3 sets bits 0 and 2 (0x5), but before
    // it there are no inputs to mark, giving 0. Unique names that are not inputs (C) are dropped,
    // so "B|C" over inputs A|B gives only bit 1, and allunique sets all 32 bits.
    for (const Case& c : cases) {
        FilterDescription d(c.text.c_str());
        EXPECT_EQ(d.inputs.Count(), c.inputs);
        EXPECT_EQ(d.uniqueInputs, c.mask);
    }
    // precopy_name is looked up among the input names, and Mask is input 1.
    FilterDescription p(Desc({{"input_names", "Src|Mask"}, {"precopy_name", "Mask"}}).c_str());
    EXPECT_EQ(p.precopyInput, 1);
    FilterDescription q(Desc({{"input_num", "2"}, {"precopy_nr", "1"}}).c_str());
    EXPECT_EQ(q.precopyInput, 1);
    // As with unique_nrs, a precopy_nr given before input_num is not kept, so the precopy input
    // stays -1.
    FilterDescription r(Desc({{"precopy_nr", "0"}, {"input_num", "2"}}).c_str());
    EXPECT_EQ(r.precopyInput, -1);
}

TEST(FilterDescriptionTest, EveryFlagSetsItsBit) {
    const std::pair<const char*, uint32_t> flags[] = {
        {"animated", 0x1},         {"masking", 0x2},         {"colors_only", 0x4},
        {"NoThreading", 0x8},      {"noblockpartition", 0x10}, {"overpartition", 0x20},
        {"unknownflag", 0},
    };
    // Each known flag sets its own bit, and keys match regardless of case, as "NoThreading" shows;
    // an unknown key leaves flags at 0.
    for (const auto& [flag, bit] : flags) EXPECT_EQ(FilterDescription(Desc({{flag, ""}}).c_str()).flags, bit) << flag;
    // useres_textures adds nine texture paths (index 3 is textures\Cracks), and useresimg appends
    // its value after them, giving ten entries.
    FilterDescription t(Desc({{"useres_textures", ""}, {"useresimg", "paper"}}).c_str());
    ASSERT_EQ(t.resourceImages.Count(), 10);
    EXPECT_EQ(t.resourceImages[3], "textures\\Cracks");
    EXPECT_EQ(t.resourceImages[9], "paper");
}

TEST(FilterDescriptionTest, ExpandsTexturesAndBlendModes) {
    // %TEXTURES and %BLENDMODES inside an items attribute are replaced by pipe-separated name
    // lists.
    FilterDescription d(Desc({{"params", "opt Texture; items=%TEXTURES; opt Mode; items=%BLENDMODES"}}).c_str());
    FilterParams p(d.params.c_str());
    EXPECT_EQ(p.GetAttribute(0, "items"),
              "Canvas 1|Canvas 2|Canvas 3|Cracks|Crosshatch|Sandstone 1|Sandstone 2|Stitching 1|Stitching 2");
    const String modes = p.GetAttribute(1, "items");
    EXPECT_TRUE(modes.Left(21) == "Normal|Darken|Lighten");
    EXPECT_TRUE(modes.Right(16) == "Hard Light|Gamma");
    // An opt value is an index into its items, so 3 renders as the fourth name, Cracks.
    p.SetInt(0, 3);
    EXPECT_EQ(p.GetValueText(0), "Cracks");
}

TEST(FilterDescriptionTest, FormatTableOrdersDepthsWithinModels) {
    // Two depths over two models give four entries plus the trailing Is(29) one, with depths
    // running inside each model. Combinations with no built-in format get custom entries with
    // consecutive ids.
    FilterDescription d(Desc({{"bitsperchannel", "8|16"}, {"colormodels", "GRAY|LAB"}}).c_str());
    ASSERT_EQ(d.formats.size(), 5u);
    EXPECT_TRUE(d.formats[0].Is(10));
    EXPECT_TRUE(d.formats[1].Is(11));
    EXPECT_TRUE(d.formats[2].IsCustom());
    EXPECT_EQ(d.formats[2].GetId(), 0xA0019u);
    EXPECT_TRUE(d.formats[3].IsCustom());
    EXPECT_EQ(d.formats[3].GetId(), 0xA001Au);
    EXPECT_TRUE(d.formats[4].Is(29));

    // An unsupported depth gives Is(0) entries, and the same model repeated in another case is not
    // merged: two entries plus the trailing one.
    FilterDescription odd(Desc({{"bitsperchannel", "12"}, {"colormodels", "rgb|RGB"}}).c_str());
    ASSERT_EQ(odd.formats.size(), 3u);
    EXPECT_TRUE(odd.formats[0].Is(0));
    EXPECT_TRUE(odd.formats[1].Is(0));
}

TEST(FilterParamsTest, ParsesDeclarationsAndAttributes) {
    // Segments are split on ';'. A known type word, in any case, starts a parameter named by the
    // rest of the segment, and key=value segments become attributes of the last parameter. An
    // unknown type word with a name ("widget w") declares an unknown-type parameter, while a lone
    // word ("bogus") declares nothing.
    FilterParams p("int destX; min=0; max=-1;DOUBLE Film Grain; def=25;  max = 9; widget w; bogus; gui_label Note;");
    // "max = 9": the first separator is a blank, so it declares "= 9" of an unknown type.
    ASSERT_EQ(p.GetCount(), 5);
    EXPECT_EQ(p.GetName(1), "Film Grain");
    EXPECT_EQ(p.GetType(1), kParamDouble);
    EXPECT_EQ(p.GetName(2), "= 9");
    EXPECT_EQ(p.GetType(2), kParamUnknown);
    EXPECT_EQ(p.GetType(3), kParamUnknown);
    EXPECT_EQ(p.GetType(4), kParamGuiLabel);
    EXPECT_EQ(p.Find("film grain"), 1);
    EXPECT_EQ(p.Find("nothing"), -1);
    EXPECT_EQ(p.GetAttribute(0, "MAX"), "-1");
    EXPECT_EQ(p.GetAttribute(0, "def", "none"), "none");
    EXPECT_EQ(p.GetReal(1), 1.0);  // a double without "max" has the range 0 to 1
    EXPECT_EQ(p.GetAttribute(1, "max"), "");
    // A parameter of unknown type has no value, so it renders empty and reads 0.
    EXPECT_EQ(p.GetValueText(3), "");
    EXPECT_EQ(p.GetInt(3), 0);
    // GetText lists name=value lines but skips gui_label. An '=' in a name is escaped, an unknown
    // type lists an empty value, and Film Grain shows its default of 25 clamped to 1.
    EXPECT_EQ(p.GetText(), "destX=0\nFilm Grain=1\n\\= 9=\nw=");
}

TEST(FilterParamsTest, ReadsClampAndScalePerType) {
    FilterParams p(
        "int destX; min=0; max=-1; double Amount; max=100; def=30; opt Type; items=Old|Matrix; def=0;"
        "angle Rot; pct P; bool skinFilter; def=true; bool b2; def=yes; bool b3; def=TRUE; bool b4; def=no;"
        "int small; min=10; max=20; def=15");
    // With min=0 and max=-1, destX is not clamped, so 5000 is kept.
    p.SetInt(p.Find("destX"), 5000);
    EXPECT_EQ(p.GetInt(0), 5000);
    EXPECT_EQ(p.GetInt(0, 100), 5000);  // unbounded: never scaled
    EXPECT_DOUBLE_EQ(p.GetReal(1), 30.0);
    // A scaled read maps 0..max onto 0..scale: 30 of max 100 at scale 1.0 gives 0.3.
    EXPECT_DOUBLE_EQ(p.GetReal(1, 1.0), 0.3);
    EXPECT_EQ(p.GetInt(1), 30);
    EXPECT_EQ(p.GetValueText(2), "Old");
    // An angle wraps into one turn: -90 reads 270, and scaled by 1.0 it gives 270/360 = 0.75.
    p.SetInt(3, -90);
    EXPECT_EQ(p.GetInt(3), 270);
    EXPECT_DOUBLE_EQ(p.GetReal(3, 1.0), 0.75);
    // A pct parameter clamps to 100, and scaled by 50 it reads 100 * 50 / 100 = 50.
    p.SetInt(4, 150);
    EXPECT_EQ(p.GetInt(4), 100);
    EXPECT_EQ(p.GetInt(4, 50), 50);
    // "true", "yes" and "TRUE" all read 1, while "no" (index 8) reads 0.
    for (int i = 5; i <= 7; ++i) EXPECT_EQ(p.GetInt(i), 1) << i;
    EXPECT_EQ(p.GetInt(8), 0);
    const int32_t small = p.Find("small");
    // Scaling is measured from min: 15 in 10..20 is halfway, so 0.5 * 100 = 50.
    EXPECT_EQ(p.GetInt(small, 100), 50);
    p.SetInt(small, 99);
    // Setting clamps to max 20, which is the top of the range and so reads as the full scale 2.0.
    EXPECT_EQ(p.GetInt(small), 20);
    EXPECT_DOUBLE_EQ(p.GetReal(small, 2.0), 2.0);
    p.SetInt(2, 7);
    EXPECT_EQ(p.GetValueText(2), "");  // an index past the items renders empty
    // Out-of-range indices read 0 and are ignored by setters.
    p.SetInt(99, 1);
    p.SetReal(-1, 1.0);
    EXPECT_EQ(p.GetInt(99), 0);
    EXPECT_EQ(p.GetReal(-1), 0.0);
    EXPECT_EQ(p.GetValueText(99), "");
}

TEST(FilterParamsTest, WideAndNonFiniteValuesStayDefined) {
    FilterParams p("int w; min=-2000000000; max=2000000000; double d; min=0; max=-1; int i; min=0; max=-1");
    p.SetInt(0, 2000000000);
    // The range is 4000000000 wide, yet the top value scales to exactly 1000, so the scaled read
    // must not overflow 32 bits.
    EXPECT_EQ(p.GetInt(0, 1000), 1000);
    // Reading an unbounded double as int: NaN gives 0, values beyond the int range saturate to
    // INT32_MIN or INT32_MAX, and finite values truncate toward zero (-2.9 gives -2).
    p.SetReal(1, std::nan(""));
    EXPECT_EQ(p.GetInt(1), 0);
    p.SetReal(1, 1e30);
    EXPECT_EQ(p.GetInt(1), INT32_MAX);
    p.SetReal(1, -1e30);
    EXPECT_EQ(p.GetInt(1), INT32_MIN);
    p.SetReal(1, -2.9);
    EXPECT_EQ(p.GetInt(1), -2);
    // An int parameter saturates a real that is too large in the same way.
    p.SetReal(2, 1e30);
    EXPECT_EQ(p.GetInt(2), INT32_MAX);
    p.SetInt(1, 7);
    EXPECT_EQ(p.GetReal(1), 7.0);
}

TEST(FilterParamsTest, ValueTextsPerType) {
    FilterParams p(
        "double a; max=10; def=1.5; double b; max=10; def=2; color c; def=#FF8000; pos xy; font f;"
        "aspectratio r; histogram h; text t; def=a=b; pos one; def=7; aspectratio land; def=1.5|landscape;"
        "font g; color=#12; seed s; text plain");
    // Doubles print without trailing zeros, as "1.5" and "2".
    EXPECT_EQ(p.GetValueText(0), "1.5");
    EXPECT_EQ(p.GetValueText(1), "2");
    EXPECT_EQ(p.GetValueText(2), "#FF8000");
    // An unset pos defaults to "32768|32768" and an unset font to a six-field FONTv1 record. A
    // color attribute on a font fills the record's fourth field (index 10).
    EXPECT_EQ(p.GetValueText(3), "32768|32768");
    EXPECT_EQ(p.GetValueText(4), "FONTv1|Arial|25|#FFFFFF|#0|#0");
    // An aspectratio text is a ratio and a letter joined by an escaped pipe; "landscape" becomes L
    // (index 9).
    EXPECT_EQ(p.GetValueText(5), "1\\|A");
    EXPECT_EQ(p.GetValueText(6), "1|0|128|255");
    // Only the first '=' splits "def=a=b", and the value text escapes the second one.
    EXPECT_EQ(p.GetValueText(7), "a\\=b");
    // A pos given a single number uses it for both coordinates.
    EXPECT_EQ(p.GetValueText(8), "7|7");
    EXPECT_EQ(p.GetValueText(9), "1.5\\|L");
    EXPECT_EQ(p.GetValueText(10), "FONTv1|Arial|25|#12|#0|#0");
    // A text parameter without def renders "Text".
    EXPECT_EQ(p.GetValueText(12), "Text");
    // Values after the variable-length ones are still found.
    p.SetInt(11, 42);
    EXPECT_EQ(p.GetInt(11), 42);
    EXPECT_EQ(p.GetValueText(12), "Text");
}

TEST(FilterParamsTest, GetTextFollowsSelectionAndOrder) {
    FilterParams p("int B; def=2; gui_label Head; int a=b; def=1; int C; def=3");
    EXPECT_EQ(p.GetText(), "B=2\na\\=b=1\nC=3");
    // The selection matches names regardless of case and is separated by '|', but the output keeps
    // declaration order (B before C). Selecting only a gui_label or an unknown name gives empty
    // text.
    EXPECT_EQ(p.GetText("c|b"), "B=2\nC=3");
    EXPECT_EQ(p.GetText("Head"), "");
    EXPECT_EQ(p.GetText("none"), "");
}

TEST(FilterParamsTest, SeedsDifferBetweenLoads) {
    FilterParams a("seed s"), b("seed s");
    FilterParams c("seed s");
    // Each load of a seed without def draws a fresh value; two of the three may collide, so the
    // test only requires that they are not all equal.
    EXPECT_FALSE(a.GetInt(0) == b.GetInt(0) && b.GetInt(0) == c.GetInt(0));
}

TEST(FilterParamsTest, ValueBlockStartsWithTheDefinitions) {
    const char* text = "int a; def=5";
    FilterParams p(text);
    const ByteBuffer& block = p.GetValueBlock();
    // The block holds the declaration text with its terminating zero, followed by 4 bytes for the
    // one int value; the first of those bytes equals 5 here.
    ASSERT_EQ(block.Size(), StrLen(text) + 1 + 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.Data()), text);
    EXPECT_EQ(block.Data()[StrLen(text) + 1], 5);
}

TEST(ParamTextTest, ParseParamInt) {
    const std::pair<const char*, int32_t> cases[] = {
        {"0xA005", 40965}, {"#FF8000", 16744448}, {"-12", -12}, {"12px", 12},      {"no", 0},
        {"TRUE", 1},       {"Yes", 1},            {"FALSE", 0}, {"#12#34", 18},    {"4294967297", 1},
        {"", 0},           {"abc", 0},            {"0X1f", 31}, {"-0x10", -16},    {"99999999999", 1215752191},
    };
    // The prefixes 0x and # read hex, reading stops at the first invalid character (12px gives 12,
    // #12#34 gives 18), and true or yes in any case gives 1. Decimal overflow wraps modulo 2^32:
    // 4294967297 gives 1, and 99999999999 - 23 * 4294967296 = 1215752191.
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseParamInt(text), value) << text;
    EXPECT_EQ(ParseParamInt(nullptr), 0);
}

TEST(ParamTextTest, ParseParamReal) {
    const std::pair<const char*, double> cases[] = {
        {"1,5", 1.5}, {" -0.25x", -0.25}, {"", 0.0}, {"1e5", 1.0}, {"\t+3.", 3.0}, {"2.5.1", 2.5}, {"- 1", 0.0},
        {".5", 0.5},  {"abc", 0.0},
    };
    // A comma counts as the decimal point and leading blanks and '+' are skipped. Exponents are
    // not read (1e5 gives 1), reading stops at a second '.', and a sign separated from its digits
    // gives 0.
    for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(ParseParamReal(text), value) << text;
    // A 30-digit integer part must stay finite and match to about twelve significant digits.
    const double longValue = ParseParamReal("123456789012345678901234567890.123456789");
    EXPECT_TRUE(std::isfinite(longValue));
    EXPECT_NEAR(longValue / 1.2345678901234568e29, 1.0, 1e-12);
}

TEST(ParamTextTest, EscapeParamText) {
    EXPECT_EQ(EscapeParamText("a=b;c"), "a\\=b\\;c");
    // A backslash is doubled and a newline becomes backslash-n.
    EXPECT_EQ(EscapeParamText("x|y\\z\nw"), "x\\|y\\\\z\\nw");
    EXPECT_EQ(EscapeParamText(nullptr), "");
}

}  // namespace
