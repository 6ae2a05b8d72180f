// The menus of common sizes.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <map>
#include <memory>

#include "libs/wxkr/commonsizes.h"
#include "libs/wxkr/units.h"

namespace {

// Tally of one menu level only; items inside submenus are not counted.
struct MenuCount {
    int items = 0, separators = 0;
};

MenuCount Count(const wxMenu& menu) {
    MenuCount c;
    // Each item goes into exactly one of the two counters, chosen by whether it is a separator.
    for (const wxMenuItem* item : menu.GetMenuItems()) (item->IsSeparator() ? c.separators : c.items)++;
    return c;
}

class CommonSizeMenuTest : public ::testing::Test {
protected:
    // Each test installs its own table, so the shared table is cleared after every test to keep
    // the tests independent.
    void TearDown() override { ClearCommonSizes(); }
};

TEST_F(CommonSizeMenuTest, ProgramTableMenus) {
    // The expected counts, labels and rows below all come from the program's built-in table.
    InitCommonSizes(kCommonSizeTable, kCommonSizeTableCount);

    std::map<int, int> printRows;
    // The caller owns the returned menu, and the map is filled from each item id to its table row.
    std::unique_ptr<wxMenu> print(BuildCommonSizeMenu(kLengthKind, printRows));
    const MenuCount p = Count(*print);
    EXPECT_EQ(p.items, 53);
    EXPECT_EQ(p.separators, 2);
    const wxMenuItemList& printItems = print->GetMenuItems();
    EXPECT_EQ(printItems[0]->GetItemLabelText(), "Original Size (100 x 100 percent)");
    EXPECT_TRUE(printItems[1]->IsSeparator());
    EXPECT_EQ(printItems[2]->GetItemLabelText(), "A0 Sheet (841 x 1189 mm)");
    EXPECT_TRUE(printItems[43]->IsSeparator());
    EXPECT_EQ(printItems[44]->GetItemLabelText(), "Digital Photo (3:4) (11 x 15 cm)");
    EXPECT_EQ(printItems.back()->GetItemLabelText(), "Panorama Photo (25 x 75 cm)");
    ASSERT_EQ(printRows.size(), 53u);
    // Item ids map back to table rows; in the print menu, items 0 and 44 sit at the same index as
    // their rows.
    EXPECT_EQ(printRows.at(printItems[0]->GetId()), 0);
    EXPECT_EQ(printRows.at(printItems[44]->GetId()), 44);
    EXPECT_EQ(printItems[0]->GetHelp(), "");

    std::map<int, int> pixelRows;
    std::unique_ptr<wxMenu> pixels(BuildCommonSizeMenu(kPixelKind, pixelRows));
    const MenuCount x = Count(*pixels);
    EXPECT_EQ(x.items, 17);
    EXPECT_EQ(x.separators, 4);
    const wxMenuItemList& pixelItems = pixels->GetMenuItems();
    EXPECT_EQ(pixelItems[0]->GetItemLabelText(), "Original Size (100 x 100 percent)");
    EXPECT_TRUE(pixelItems[1]->IsSeparator());
    EXPECT_EQ(pixelItems[2]->GetItemLabelText(), "NTSC (352 x 240 pixels)");
    // The pixel menu skips print-only rows, so its third item maps to row 56 rather than row 2.
    EXPECT_EQ(pixelRows.at(pixelItems[2]->GetId()), 56);
    EXPECT_EQ(pixelItems.back()->GetItemLabelText(), "Desktop (1600 x 1200 pixels)");
    // Ids are the toolkit's and differ between the menus.
    for (const auto& [id, row] : pixelRows) EXPECT_EQ(printRows.count(id), 0u) << row;
}

TEST_F(CommonSizeMenuTest, SubmenusAndPendingSeparators) {
    // Rows with an empty name act as separators, a leading + opens a submenu and a lone - closes
    // it. Percent rows with equal sides appear in both menus.
    const CommonSizeRow table[] = {
        {"", false, 0, 0, kUnitNone},                 // 0: nothing before it, so no separator
        {"Square", false, 50, 50, kUnitPercent},      // 1: both kinds
        {"Wide", false, 200, 100, kUnitPercent},      // 2: unequal sides: pixel sizes only
        {"+Paper", false, 0, 0, kUnitMillimetre},     // 3: a print submenu
        {"A4", false, 210, 297, kUnitMillimetre},     // 4
        {"", false, 0, 0, kUnitNone},                 // 5
        {"A5", false, 148, 210, kUnitMillimetre},     // 6
        {"-", false, 0, 0, kUnitMillimetre},          // 7
        {"-", false, 0, 0, kUnitMillimetre},          // 8: no parent left: ignored
        {"", false, 0, 0, kUnitNone},                 // 9
        {"VGA", false, 640, 480, kUnitPixels},        // 10
        {"Letter", false, 8.5, 11, kUnitInch},        // 11: after a separator still pending
        {"+Video", false, 0, 0, kUnitPixels},         // 12: not a print submenu
        {"Postcard", false, 4, 6, kUnitInch},         // 13
        {"-", false, 0, 0, kUnitPixels},              // 14
    };
    InitCommonSizes(table, 15);

    std::map<int, int> rows;
    // Print trace: row 0 adds nothing, and Wide is pixel-only. Row 9's separator waits past VGA
    // and is placed before Letter. Postcard lands at the top level because Video is not a print
    // submenu.
    std::unique_ptr<wxMenu> print(BuildCommonSizeMenu(kLengthKind, rows));
    const wxMenuItemList& items = print->GetMenuItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0]->GetItemLabelText(), "Square (50 x 50 percent)");
    ASSERT_TRUE(items[1]->IsSubMenu());
    EXPECT_EQ(items[1]->GetItemLabelText(), "Paper");
    const wxMenuItemList& paper = items[1]->GetSubMenu()->GetMenuItems();
    ASSERT_EQ(paper.size(), 3u);
    EXPECT_EQ(paper[0]->GetItemLabelText(), "A4 (210 x 297 mm)");
    EXPECT_TRUE(paper[1]->IsSeparator());
    EXPECT_EQ(paper[2]->GetItemLabelText(), "A5 (148 x 210 mm)");
    EXPECT_TRUE(items[2]->IsSeparator());
    EXPECT_EQ(items[3]->GetItemLabelText(), "Letter (8 1/2 x 11 inch)");
    EXPECT_EQ(items[4]->GetItemLabelText(), "Postcard (4 x 6 inch)");
    // Five rows map: Square, A4, A5, Letter and Postcard. Separators and the Paper submenu header
    // get no entry.
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.at(paper[2]->GetId()), 6);

    rows.clear();
    // Pixel trace: Square and Wide come first, then row 9's separator and VGA. The Video submenu
    // stays empty because Postcard is print-only and row 14 closes the submenu.
    std::unique_ptr<wxMenu> pixels(BuildCommonSizeMenu(kPixelKind, rows));
    const wxMenuItemList& px = pixels->GetMenuItems();
    ASSERT_EQ(px.size(), 5u);
    EXPECT_EQ(px[0]->GetItemLabelText(), "Square (50 x 50 percent)");
    EXPECT_EQ(px[1]->GetItemLabelText(), "Wide (200 x 100 percent)");
    EXPECT_TRUE(px[2]->IsSeparator());
    EXPECT_EQ(px[3]->GetItemLabelText(), "VGA (640 x 480 pixels)");
    ASSERT_TRUE(px[4]->IsSubMenu());
    EXPECT_EQ(px[4]->GetSubMenu()->GetMenuItemCount(), 0u);
    // Three rows map: Square, Wide and VGA.
    EXPECT_EQ(rows.size(), 3u);
}

}  // namespace
