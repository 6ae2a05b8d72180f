/*
 * Tests PlaceImageOnPage, which takes a printable area in device pixels, its dots per inch and an
 * image size in inches. It returns the printed size in inches, the target size in pixels and the
 * offset that centres it. Images larger than the page shrink to fit with their aspect kept, and
 * smaller ones keep their size.
 */
#include <gtest/gtest.h>

#include "libs/wxkr/printing.h"

namespace {

// A page of the printable size in inches at the resolution.
wxSize Page(double widthInches, double heightInches, double dpi) {
    // Truncation is exact for the sizes used: 8 x 300 = 2400, 10.5 x 300 = 3150, 10.5 x 96 = 1008.
    return wxSize(static_cast<int>(widthInches * dpi), static_cast<int>(heightInches * dpi));
}

TEST(PrintPlacement, LargerThanThePageIsShrunkAndCentred) {
    const FloatPoint dpi(300.0f, 300.0f);
    // A 10 x 6.667 inch image on an 8 x 10.5 page: the width ratio 0.8 is below the height ratio
    // 1.575, giving 8 x 5.333 inches, 2400 x 1600 pixels and a vertical offset of (3150 - 1600) /
    // 2 = 775.
    const hlPagePlacement p = PlaceImageOnPage(Page(8, 10.5, 300), dpi, FloatPoint(3000.0 / 300, 2000.0 / 300));
    EXPECT_NEAR(p.size.x, 8.0, 1e-4);
    EXPECT_NEAR(p.size.y, 5.3333, 1e-3);
    EXPECT_EQ(p.target.x, 2400);
    EXPECT_NEAR(p.target.y, 1600, 1);
    EXPECT_EQ(p.offset.x, 0);
    EXPECT_NEAR(p.offset.y, (3150 - 1600) / 2, 1);
}

TEST(PrintPlacement, SmallerThanThePageKeepsItsSizeCentred) {
    const hlPagePlacement p =
        PlaceImageOnPage(Page(8, 10.5, 300), FloatPoint(300.0f, 300.0f), FloatPoint(600.0 / 300, 400.0 / 300));
    EXPECT_FLOAT_EQ(p.size.x, 2.0f);
    EXPECT_NEAR(p.size.y, 1.3333, 1e-3);
    EXPECT_EQ(p.target.x, 600);
    EXPECT_NEAR(p.target.y, 400, 1);
    EXPECT_EQ(p.offset.x, (2400 - 600) / 2);
    EXPECT_NEAR(p.offset.y, (3150 - 400) / 2, 1);
}

TEST(PrintPlacement, PreviewAndPrinterAgreeRelativeToThePage) {
    // The third size is taller than the page, so the height ratio 10.5 / 12 limits it. Results are
    // compared as fractions of the page, within two screen pixels.
    for (const FloatPoint size : {FloatPoint(10.0f, 6.6667f), FloatPoint(2.0f, 1.3333f), FloatPoint(3.0f, 12.0f)}) {
        const wxSize screen = Page(8, 10.5, 96), printer = Page(8, 10.5, 600);
        const hlPagePlacement a = PlaceImageOnPage(screen, FloatPoint(96.0f, 96.0f), size);
        const hlPagePlacement b = PlaceImageOnPage(printer, FloatPoint(600.0f, 600.0f), size);
        EXPECT_NEAR(a.size.x, b.size.x, 0.02);
        EXPECT_NEAR(a.size.y, b.size.y, 0.02);
        EXPECT_NEAR(double(a.offset.x) / screen.x, double(b.offset.x) / printer.x, 2.0 / screen.x);
        EXPECT_NEAR(double(a.offset.y) / screen.y, double(b.offset.y) / printer.y, 2.0 / screen.y);
        EXPECT_NEAR(double(a.target.x) / screen.x, double(b.target.x) / printer.x, 2.0 / screen.x);
        EXPECT_NEAR(double(a.target.y) / screen.y, double(b.target.y) / printer.y, 2.0 / screen.y);
    }
}

TEST(PrintPlacement, NoSizeGivesNoTarget) {
    // A zero image size gives a zero target placed at the page centre, 800 / 2 by 1000 / 2.
    const hlPagePlacement p = PlaceImageOnPage(wxSize(800, 1000), FloatPoint(96.0f, 96.0f), FloatPoint(0.0f, 0.0f));
    EXPECT_EQ(p.target, wxSize(0, 0));
    EXPECT_EQ(p.offset, wxPoint(400, 500));
}

}  // namespace
