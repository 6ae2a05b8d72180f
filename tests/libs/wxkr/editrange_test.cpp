// The window-free parts of the numeric entry controls: the track bar's scale,
// number reading, key steps, and the destination-size formats and ranges.
#include <gtest/gtest.h>

#include "libs/wxkr/editrange.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"

namespace {

// Positions run from 0 to 128 and clamp at both ends, as -5 and 500 show. A range of up to 1000
// maps linearly, so 64 gives the midpoint, while larger ranges follow a curve that gives small
// values more positions; 64 on 0..2000 gives 520.91, not 1000.
TEST(TrackBarScaleTest, PositionToValue) {
    const struct {
        double position, minimum, maximum, value, tolerance;
    } cases[] = {
        {64, 0, 1000000, 1576.34, 0.005},  {120, 0, 1000000, 395703.87, 0.005},
        {64, 0, 2000, 520.91, 0.005},      {64, 0, 100, 50, 0},
        {32, 0, 1000, 250, 0},             {64, 10, 20, 15, 0},
        {0, 0, 1000000, 0, 0},             {-5, 3, 1000000, 3, 0},
        {128, 0, 1000000, 1000000, 0},     {500, 1, 7, 7, 0},
        // A range of 1000 is still linear.
        {64, 0, 1000, 500, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(hlTrackBar::PositionToValue(c.position, c.minimum, c.maximum), c.value, c.tolerance)
            << c.position << " on " << c.minimum << ".." << c.maximum;
    // Finer over small values: monotonic and below the straight line.
    double last = -1;
    // Walking every whole position shows the curve strictly increases and stays below the straight
    // line p/128 of the range everywhere except at its two ends.
    for (int p = 0; p <= 128; ++p) {
        const double v = hlTrackBar::PositionToValue(p, 0, 1000000);
        EXPECT_GT(v, last) << p;
        if (p > 0 && p < 128) {
            EXPECT_LT(v, p / 128.0 * 1000000) << p;
        }
        last = v;
    }
}

TEST(TrackBarScaleTest, ValueToPositionBisects) {
    // The position is found by bisection, so it lands on a fine step rather than exactly 64:
    // 63.984375 is 64 minus 1/64.
    EXPECT_DOUBLE_EQ(hlTrackBar::ValueToPosition(50, 0, 100), 63.984375);
    EXPECT_EQ(hlTrackBar::ValueToPosition(0, 0, 100), 0);
    // A value just below the maximum still reaches 128, and a value below the minimum gives 0.
    EXPECT_EQ(hlTrackBar::ValueToPosition(100 - 1e-9, 0, 100), 128);
    EXPECT_EQ(hlTrackBar::ValueToPosition(-3, 0, 100), 0);
    // The value lies within the last 32nd of a pixel around the knob.
    for (double v : {1.0, 17.0, 1576.34, 250000.0, 999000.0}) {
        const double p = hlTrackBar::ValueToPosition(v, 0, 1000000);
        EXPECT_LT(hlTrackBar::PositionToValue(p - 1.0 / 64, 0, 1000000), v) << v;
        EXPECT_GE(hlTrackBar::PositionToValue(p + 1.0 / 64, 0, 1000000), v) << v;
    }
}

// Whatever separator is set, '.', ',' and U+066B are all read as the decimal point. Leading space
// is accepted, while trailing text, nan, inf, empty input, a lone sign, thousands grouping and
// overflow such as 1e999 are rejected.
TEST(EditRangeParseTest, EitherSeparator) {
    const struct {
        const char* separator;
        const wchar_t* text;
        bool ok;
        double value;
    } cases[] = {
        {".", L"1.5", true, 1.5},      {".", L"1,5", true, 1.5},   {".", L"1\u066B5", true, 1.5},
        {",", L"1,5", true, 1.5},      {",", L"1.5", true, 1.5},   {",", L"1\u066B5", true, 1.5},
        {"\u066B", L"1\u066B5", true, 1.5}, {".", L" -2.25", true, -2.25}, {".", L"500", true, 500},
        {".", L"1.5x", false, 0},      {",", L"1,5x", false, 0},   {".", L"nan", false, 0},
        {".", L"inf", false, 0},       {".", L"", false, 0},       {".", L"1,000.5", false, 0},
        {".", L"-", false, 0},         {",", L"1e999", false, 0},
    };
    for (const auto& c : cases) {
        SetDecimalSeparator(wxString::FromUTF8(c.separator));
        // -7 is a sentinel: a failed parse must leave the output untouched.
        double value = -7;
        EXPECT_EQ(hlEditRange::ParseNumber(c.text, value), c.ok) << wxString(c.text) << " " << c.separator;
        EXPECT_EQ(value, c.ok ? c.value : -7) << wxString(c.text);
    }
    SetDecimalSeparator("");
}

// The step is scaled by modifiers that multiply together: Shift by 2, Control by 10 and Alt by
// 100, so all three on Page Up give 10 * 2 * 10 * 100 = 20000 steps. Page Up and Page Down start
// from 10 steps instead of 1.
TEST(EditRangeKeyTest, StepsByModifiers) {
    const struct {
        int key, modifiers;
        double steps;
    } cases[] = {
        {WXK_UP, wxMOD_NONE, 1},
        {WXK_DOWN, wxMOD_NONE, -1},
        {WXK_UP, wxMOD_SHIFT, 2},
        {WXK_UP, wxMOD_CONTROL, 10},
        {WXK_UP, wxMOD_CONTROL | wxMOD_SHIFT, 20},
        {WXK_DOWN, wxMOD_ALT, -100},
        {WXK_PAGEUP, wxMOD_NONE, 10},
        {WXK_PAGEDOWN, wxMOD_SHIFT, -20},
        {WXK_PAGEUP, wxMOD_ALT, 1000},
        {WXK_PAGEUP, wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT, 20000},
        {WXK_NUMPAD_UP, wxMOD_NONE, 1},
    };
    for (const auto& c : cases) {
        double delta = 0;
        ASSERT_TRUE(hlEditRange::KeyDelta(c.key, c.modifiers, 0.5, delta)) << c.key;
        EXPECT_EQ(delta, c.steps * 0.5) << c.key << " " << c.modifiers;
    }
    // Keys that are not step keys return false and leave the previous delta of 3 untouched.
    double delta = 3;
    for (int key : {int(WXK_ESCAPE), int(WXK_TAB), int('5'), int(WXK_LEFT), int(WXK_HOME)}) {
        EXPECT_FALSE(hlEditRange::KeyDelta(key, wxMOD_CONTROL, 1, delta)) << key;
        EXPECT_EQ(delta, 3);
    }
}

// Pixels round to whole numbers, so 1234.56 gives 1235. Percent keeps one to two decimals, so 50
// gives 50.0 and 33.3333 gives 33.33. Inch, print percent and dots per centimetre keep up to four
// decimals.
TEST(EditDimensionTest, FormatsByUnit) {
    const auto text = [](int unit, double value) {
        const hlEditDimension::Format f = hlEditDimension::FormatOf(unit);
        return FormatNumber(value, f.minDigits, f.minDecimals, f.maxDecimals);
    };
    EXPECT_EQ(text(kUnitPixels, 1234.56), "1235");
    EXPECT_EQ(text(kUnitPixels, 800), "800");
    EXPECT_EQ(text(kUnitPercent, 50), "50.0");
    EXPECT_EQ(text(kUnitPercent, 33.3333), "33.33");
    EXPECT_EQ(text(kUnitPercent, 12.25), "12.25");
    EXPECT_EQ(text(kUnitInch, 8.123456), "8.1235");
    EXPECT_EQ(text(kUnitInch, 8.5), "8.5");
    EXPECT_EQ(text(kUnitMillimetre, 297), "297");
    EXPECT_EQ(text(kUnitPrintPercent, 12.345678), "12.3457");
    EXPECT_EQ(text(kUnitDotsPerInch, 300), "300");
    EXPECT_EQ(text(kUnitDotsPerCentimetre, 118.1102362), "118.1102");
}

// Percent-type units reach largest / base * 100, so 30000 / 1000 * 100 = 3000. Lengths reach
// largest / dpi, so 30000 / 300 = 100 inch, which is 2540 mm or 7200 points. Pixels and
// resolutions start at 1, the others at 0.
TEST(EditDimensionTest, RangesByUnit) {
    // Largest output 30000 pixels, a 1000-pixel base at 300 dots per inch.
    const struct {
        int unit, kind;
        double base, minimum, maximum;
    } cases[] = {
        {kUnitPercent, kPixelKind, 1000, 0, 3000},
        {kUnitPixels, kPixelKind, 1000, 1, 30000},
        {kUnitPrintPercent, kLengthKind, 1000, 0, 3000},
        {kUnitInch, kLengthKind, 1000, 0, 100},
        {kUnitMillimetre, kLengthKind, 1000, 0, 2540},
        {kUnitPoint, kLengthKind, 1000, 0, 7200},
        {kUnitDotsPerInch, kResolutionKind, 1000, 1, 300000},
        {kUnitDotsPerCentimetre, kResolutionKind, 1000, 1, 300000 / 2.54},
        {kUnitDensityPercent, kResolutionKind, 1000, 0, 3000},
        // A missing base counts as one pixel.
        {kUnitPercent, kPixelKind, 0, 0, 3000000},
    };
    for (const auto& c : cases) {
        const hlEditDimension::Range r = hlEditDimension::RangeOf(c.unit, c.kind, 30000, c.base, 300);
        EXPECT_EQ(r.minimum, c.minimum) << c.unit;
        EXPECT_NEAR(r.maximum, c.maximum, 1e-9 * c.maximum) << c.unit;
    }
    // With a resolution of 0, the inch maximum is still finite, 300 for these inputs.
    EXPECT_EQ(hlEditDimension::RangeOf(kUnitInch, kLengthKind, 300, 100, 0).maximum, 300);
}

}  // namespace
