/*
 * Checks the unit helpers as tables over unit codes 0 to 11 and a few codes outside them. Each
 * code's kind, validity, percent or absolute class and measuring system is compared with an
 * expected array. The tests then cover the default units per kind, unit names in long and short
 * form, length and density conversions, and the byte size of an image in a given pixel format.
 */
#include <gtest/gtest.h>

#include "base/pixelformat.h"
#include "libs/wxkr/units.h"

namespace {

TEST(UnitsTest, KindsAndDefaults) {
    // Expected kind for each code 0..11, indexed by code. Code 11 fails IsValidUnit below but
    // still has kind 3, the same kind that the out-of-range codes get.
    const int kinds[] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3};
    for (int unit = 0; unit <= 11; ++unit) {
        EXPECT_EQ(GetUnitKind(unit), kinds[unit]) << unit;
        EXPECT_EQ(IsValidUnit(unit), unit <= 10) << unit;
        EXPECT_EQ(IsResolutionUnit(unit), kinds[unit] == 2) << unit;
        // The percent codes are 1, 7 and 10. Every other code in the loop counts as absolute,
        // including the invalid 11, so IsAbsoluteUnit is checked as the exact negation.
        const bool percent = unit == 1 || unit == 7 || unit == 10;
        EXPECT_EQ(IsPercentUnit(unit), percent) << unit;
        EXPECT_EQ(IsAbsoluteUnit(unit), !percent) << unit;
    }
    // Codes past either end fall into kind 3, whose default unit is pixels, the same as kind 0.
    EXPECT_EQ(GetUnitKind(-1), 3);
    EXPECT_EQ(GetUnitKind(12), 3);
    EXPECT_EQ(GetDefaultUnitOfKind(0), kUnitPixels);
    EXPECT_EQ(GetDefaultUnitOfKind(1), kUnitInch);
    EXPECT_EQ(GetDefaultUnitOfKind(2), kUnitDotsPerInch);
    EXPECT_EQ(GetDefaultUnitOfKind(3), kUnitPixels);
    EXPECT_EQ(GetDefaultPrintUnit(), kUnitInch);
    EXPECT_EQ(GetDefaultDensityUnit(), kUnitDotsPerInch);

    // Measuring system per code: only codes 2..5 are non-zero, and the invalid 11 falls into
    // system 0.
    const int systems[] = {0, 0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0};
    for (int unit = 0; unit <= 11; ++unit) EXPECT_EQ(GetUnitSystem(unit), systems[unit]) << unit;
    // The range -1..6 steps one past each end, so the codes outside the width fields 0, 2 and 4
    // are covered on both sides.
    for (int field = -1; field <= 6; ++field)
        EXPECT_EQ(IsWidthField(field), field == 0 || field == 2 || field == 4) << field;
}

TEST(UnitsTest, Names) {
    EXPECT_EQ(GetUnitName(kUnitPixels, false), "pixels");
    EXPECT_EQ(GetUnitName(kUnitPrintPercent, false), "percent");
    EXPECT_EQ(GetUnitName(kUnitPrintPercent, true), "%");
    EXPECT_EQ(GetUnitName(kUnitDotsPerInch, false), "dots per inch");
    EXPECT_EQ(GetUnitName(kUnitDotsPerInch, true), "dpi");
    EXPECT_EQ(GetUnitName(kUnitDotsPerCentimetre, true), "dpcm");
    // The short name need not be an abbreviation; for points it is the plain word.
    EXPECT_EQ(GetUnitName(kUnitPoint, true), "point");
    EXPECT_EQ(GetUnitName(kUnitNone, false), "");
    EXPECT_EQ(GetUnitName(kUnitNone, true), "");
    // A negative code gives the same empty name as kUnitNone.
    EXPECT_EQ(GetUnitName(-5, true), "");
}

TEST(UnitsTest, LengthConversions) {
    EXPECT_DOUBLE_EQ(ConvertLength(1, kUnitInch, kUnitMillimetre), 25.4);
    EXPECT_DOUBLE_EQ(ConvertLength(1, kUnitInch, kUnitCentimetre), 2.54);
    EXPECT_DOUBLE_EQ(ConvertLength(1, kUnitInch, kUnitPica), 6);
    EXPECT_DOUBLE_EQ(ConvertLength(1, kUnitInch, kUnitPoint), 72);
    EXPECT_DOUBLE_EQ(ConvertLength(72, kUnitPoint, kUnitPica), 6);
    EXPECT_DOUBLE_EQ(ConvertLength(25.4, kUnitMillimetre, kUnitInch), 1);
    EXPECT_DOUBLE_EQ(ConvertLength(2.54, kUnitCentimetre, kUnitPixels), 1);  // inches
    EXPECT_EQ(ConvertLength(10, kUnitPrintPercent, kUnitMillimetre), 0);  // a percent is no length
    EXPECT_EQ(ToInches(5, kUnitPixels), 0);
    // 600 pixels at 300 per inch is 2 inches, and 2 x 2.54 = 5.08 cm.
    EXPECT_DOUBLE_EQ(PixelsToLength(600, 300, kUnitCentimetre), 5.08);
    // 50 of 200 is 25 percent; FromPercent reverses this, giving 25 % of 200 = 50.
    EXPECT_DOUBLE_EQ(ToPercent(200, 50), 25);
    EXPECT_DOUBLE_EQ(FromPercent(200, 25), 50);
}

TEST(UnitsTest, DensityConversions) {
    // 300 / 2.54 = 118.1102..., which is not exact, hence the tolerance. The reverse conversion
    // comes back to 300 within the same bound.
    EXPECT_NEAR(ConvertDensity(300, kUnitDotsPerInch, kUnitDotsPerCentimetre), 118.11, 0.001);
    EXPECT_NEAR(ConvertDensity(118.11, kUnitDotsPerCentimetre, kUnitDotsPerInch), 300, 0.001);
    EXPECT_EQ(ConvertDensity(300, kUnitDotsPerInch, kUnitDotsPerInch), 300);
    // A source that is no resolution counts as dots per inch.
    EXPECT_EQ(ConvertDensity(300, kUnitPixels, kUnitDotsPerInch), 300);
    // Millimetre is no resolution, so 254 is taken as dots per inch, and 254 / 2.54 = 100 dots per
    // centimetre.
    EXPECT_DOUBLE_EQ(ConvertDensity(254, kUnitMillimetre, kUnitDotsPerCentimetre), 100);
}

TEST(UnitsTest, ImageByteSize) {
    const PixelFormat rgb24 = PixelFormat::FromBitsPerPixel(24, false);
    const PixelFormat bits1 = PixelFormat::FromBitsPerPixel(1, false);
    const PixelFormat bits4 = PixelFormat::FromBitsPerPixel(4, false);
    // 3 pixels at 24 bits, 3 bytes each, give 9 bytes.
    EXPECT_EQ(GetImageByteSize(3, 1, rgb24), 9);
    EXPECT_EQ(GetImageByteSize(1, 1, bits1), 0);  // 0.125 + 0.5, truncated
    EXPECT_EQ(GetImageByteSize(3, 1, bits4), 2);  // 1.5 + 0.5
    // 10^12 pixels at 8 bytes each is 8 x 10^12, far beyond 32 bits, so the size must be computed
    // and returned in 64 bits.
    EXPECT_EQ(GetImageByteSize(1000000, 1000000, PixelFormat::FromBitsPerPixel(64, true)),
              8000000000000);
    // A default-constructed format yields zero bytes whatever the dimensions.
    EXPECT_EQ(GetImageByteSize(100, 100, PixelFormat()), 0);
}

}  // namespace
