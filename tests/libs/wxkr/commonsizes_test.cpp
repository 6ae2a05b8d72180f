/*
 * Checks the list of common page and screen sizes and the number and unit-name helpers behind its
 * labels. Each test fills the global list with InitCommonSizes, from the program's own table or a
 * small local one, and reads entries back by index through GetCommonSize. The list, the language
 * and the decimal separator are shared global state, so the fixture resets all three after each
 * test. Labels combine a name with width, height and unit, with inch values written as mixed
 * fractions by FormatFraction. ParseUnitName is checked under each unit kind and by round trips
 * from GetUnitName.
 */
#include <gtest/gtest.h>

#include "libs/wxkr/commonsizes.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"

namespace {

// Fills the list from a table for one test and empties it again.
class CommonSizesTest : public ::testing::Test {
protected:
    // Every test may change the list, the language or the decimal separator, so all three are
    // reset here to keep tests independent of their order.
    void TearDown() override {
        ClearCommonSizes();
        SetLanguage(0);
        // An empty string is what these tests pass to undo a separator set earlier.
        SetDecimalSeparator("");
    }
};

TEST_F(CommonSizesTest, ProgramTableLabels) {
    // The indices checked below depend on the table having exactly 75 rows, so a changed table
    // fails here first.
    ASSERT_EQ(kCommonSizeTableCount, 75);
    InitCommonSizes(kCommonSizeTable, kCommonSizeTableCount);
    ASSERT_EQ(GetCommonSizeCount(), 75);
    EXPECT_EQ(GetCommonSize(0).GetLabel(), "Original Size (100 x 100 percent)");
    EXPECT_EQ(GetCommonSize(6).GetLabel(), "A4 Sheet (210 x 297 mm)");
    EXPECT_EQ(GetCommonSize(7).GetLabel(), "US Letter (8 1/2 x 11 inch)");
    EXPECT_EQ(GetCommonSize(23).GetLabel(), "#9 Envelope (3 7/8 x 8 7/8 inch)");
    EXPECT_EQ(GetCommonSize(44).GetLabel(), "Digital Photo (3:4) (11 x 15 cm)");
    EXPECT_EQ(GetCommonSize(74).GetLabel(), "Desktop (1600 x 1200 pixels)");
    int separators = 0;
    // IsSeparator returns a bool, summed as 0 or 1 to count the six separator rows.
    for (int i = 0; i < GetCommonSizeCount(); ++i) separators += GetCommonSize(i).IsSeparator();
    EXPECT_EQ(separators, 6);
    EXPECT_TRUE(GetCommonSize(1).IsSeparator());
    // Neither an empty name by itself nor the unit kUnitNone by itself makes an entry a separator.
    EXPECT_FALSE(Dimension("", 2, 3, kUnitMillimetre).IsSeparator());
    EXPECT_FALSE(Dimension("x", 2, 3, kUnitNone).IsSeparator());
    // Without a name, the label is only the dimensions and the unit, with no brackets.
    EXPECT_EQ(Dimension("", 2, 3, kUnitMillimetre).GetLabel(), "2 x 3 mm");

    ClearCommonSizes();
    EXPECT_EQ(GetCommonSizeCount(), 0);
}

TEST_F(CommonSizesTest, NamesAreTranslatedAtFilling) {
    // Rows whose second field is true have their names translated when the list is filled, and
    // false rows keep the English name; a leading + or - stays in front of the translated text.
    const CommonSizeRow table[] = {
        {"A4 Sheet", true, 210, 297, kUnitMillimetre},
        {"A4 Sheet", false, 210, 297, kUnitMillimetre},
        {"+Analog Photo", true, 0, 0, kUnitCentimetre},
        {"-Analog Photo", true, 0, 0, kUnitCentimetre},
        {"+Analog Photo", false, 0, 0, kUnitCentimetre},
    };
    // The language is set before filling, since names are translated at that point and not when
    // they are read.
    SetLanguage(FindLanguageIndex("de_DE", false));
    InitCommonSizes(table, 5);
    EXPECT_EQ(GetCommonSize(0).GetName(), "A4-Blatt");
    EXPECT_EQ(GetCommonSize(1).GetName(), "A4 Sheet");
    EXPECT_EQ(GetCommonSize(2).GetName(), "+Analogfoto");
    EXPECT_EQ(GetCommonSize(3).GetName(), "-Analogfoto");
    EXPECT_EQ(GetCommonSize(4).GetName(), "+Analog Photo");
}

TEST_F(CommonSizesTest, FormatFraction) {
    const struct {
        double x;
        const char* text;
    } cases[] = {{0.5, "0 1/2"}, {3.875, "3 7/8"}, {7.25, "7 1/4"}, {8.5, "8 1/2"}, {11, "11"},
                 {297, "297"},   {2.54, "2.54"},   {1.0 / 3, "0 1/3"}, {2.1234, "2.123"}, {10.375, "10 3/8"},
                 {3.625, "3 5/8"}, {0, "0"}};
    // Values made of a whole number plus a simple fraction, such as 7/8, 1/3 or 3/8, print as
    // "whole numerator/denominator", with 0 as the whole part below one; others fall back to at
    // most three decimals, so 2.1234 gives 2.123.
    for (const auto& c : cases) EXPECT_EQ(FormatFraction(c.x), c.text) << c.x;
    // The decimal fallback uses the current decimal separator, which TearDown resets.
    SetDecimalSeparator(",");
    EXPECT_EQ(FormatFraction(2.54), "2,54");
}

TEST(ParseUnitNameTest, StoredNamesByKind) {
    const struct {
        const char* text;
        int pixelKind, lengthKind, resolutionKind;
    } cases[] = {
        {"pixels", 0, 4, 8},  // no row begins with "pixels"
        {"pixel", 0, 4, 8},   {"%", 1, 7, 8},     {"mm", 2, 2, 8},    {"cm", 3, 3, 8},
        {"inch", 4, 4, 8},    {"pica", 5, 5, 8},  {"point", 6, 6, 8}, {"dpi", 8, 8, 8},
        {"dpcm", 9, 9, 9},    {"pr%", 7, 7, 8},   {"print%", 7, 7, 8}, {"Inch", 0, 4, 8},
        {"", 0, 4, 8},        {"p", 0, 4, 8},     {"milli", 2, 2, 8},  {"dotsperc", 9, 9, 9},
    };
    for (const auto& c : cases) {
        const int expected[] = {c.pixelKind, c.lengthKind, c.resolutionKind};
        for (int kind = 0; kind < 3; ++kind) {
            int unit = -1;
            // Every text parses successfully under every kind; text that matches no row, such as
            // "Inch", "" or "p", gives that kind's default of 0, 4 or 8.
            EXPECT_TRUE(ParseUnitName(c.text, kind, unit));
            EXPECT_EQ(unit, expected[kind]) << '"' << c.text << "\" kind " << kind;
        }
    }
    // Every short name the main window stores reads back as its unit.
    for (int unit = 0; unit <= 9; ++unit) {
        // Only the print-percent unit is left out of the round trip.
        if (unit == kUnitPrintPercent) continue;
        int read = -1;
        // Each short name is parsed under its own unit's kind, so a name shared between kinds
        // still resolves to the right unit.
        ParseUnitName(GetUnitName(unit, true), GetUnitKind(unit), read);
        EXPECT_EQ(read, unit) << unit;
    }
}

}  // namespace
