// The placement arithmetic of the frames that remember their window, without
// a window: Xvfb has no window manager, so maximising is a decision here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libs/wxkr/imageframe.h"
#include "libs/wxkr/numbertext.h"

namespace {

const wxRect kWorkArea(0, 0, 1280, 1024);

TEST(FramePlacement, DecodesStoredTexts) {
    struct Case {
        const char* text;
        wxRect rect;
        bool maximise;
    } const cases[] = {
        {"", wxRect(64, 51, 1152, 921), true},
        {"0.1;0.2;0.5;0.5", wxRect(128, 204, 640, 512), false},
        {"0.1;0.2;0.5;0.5;x", wxRect(128, 204, 640, 512), true},
        {"0.1;0.2;0.5;0.5;Maximize", wxRect(128, 204, 640, 512), true},
        // A separator with nothing after it asks for nothing.
        {"0.1;0.2;0.5;0.5; ", wxRect(128, 204, 640, 512), false},
        {"0.1;0.2;0.5", wxRect(64, 51, 1152, 921), true},
        {"abc", wxRect(64, 51, 1152, 921), true},
        // A decimal comma is not a number here: the default.
        {"0,1;0,2;0,5;0,5", wxRect(64, 51, 1152, 921), true},
        {"nan;0.2;0.5;0.5", wxRect(64, 51, 1152, 921), true},
    };
    for (const Case& c : cases) {
        const FramePlacement p = DecodePlacement(c.text, kWorkArea);
        EXPECT_EQ(p.rect, c.rect) << c.text;
        EXPECT_EQ(p.maximise, c.maximise) << c.text;
        EXPECT_TRUE(p.move) << c.text;
    }
}

TEST(FramePlacement, FractionsAreOfTheWorkAreaFromItsOrigin) {
    const FramePlacement p = DecodePlacement("0.1;0.2;0.5;0.5", wxRect(100, 30, 1000, 500));
    EXPECT_EQ(p.rect, wxRect(200, 130, 500, 250));
    EXPECT_EQ(EncodePlacement(p.rect, false, wxRect(100, 30, 1000, 500)), "0.1000;0.2000;0.5000;0.5000");
}

TEST(FramePlacement, LongFifthWordMaximises) {
    const std::string text = "0.1;0.2;0.5;0.5;" + std::string(5000, 'w');
    const FramePlacement p = DecodePlacement(wxString::FromUTF8(text), kWorkArea);
    EXPECT_TRUE(p.maximise);
    EXPECT_EQ(p.rect, wxRect(128, 204, 640, 512));
}

TEST(FramePlacement, HugeFractionsStayInsideTheIntRange) {
    const FramePlacement p = DecodePlacement("1e30;-1e30;1e30;0.5", kWorkArea);
    EXPECT_GT(p.rect.x, 0);
    EXPECT_LT(p.rect.y, 0);
    EXPECT_EQ(p.rect.height, 512);
}

TEST(FramePlacement, EncodesInPointNotationWhateverTheInterfaceSeparator) {
    const wxRect normal(128, 204, 640, 512);
    EXPECT_EQ(EncodePlacement(normal, false, kWorkArea), "0.1000;0.1992;0.5000;0.5000");
    EXPECT_EQ(EncodePlacement(normal, true, kWorkArea), "0.1000;0.1992;0.5000;0.5000;Maximize");
    // A work area without size gives no fractions to store.
    EXPECT_EQ(EncodePlacement(normal, true, wxRect(0, 0, 0, 768)), "");
    EXPECT_EQ(EncodePlacement(normal, false, wxRect(0, 0, 1280, 0)), "");
    SetDecimalSeparator(",");
    EXPECT_EQ(EncodePlacement(normal, false, kWorkArea), "0.1000;0.1992;0.5000;0.5000");
    // And it reads back as numbers, not as the default.
    const FramePlacement again = DecodePlacement(EncodePlacement(normal, false, kWorkArea), kWorkArea);
    SetDecimalSeparator("");
    EXPECT_FALSE(again.maximise);
    // Truncation drifts: 1024 * 0.1992 is 203.98.
    EXPECT_EQ(again.rect.y, 203);
    EXPECT_LE(std::abs(again.rect.x - normal.x), 2);
    EXPECT_LE(std::abs(again.rect.y - normal.y), 2);
    EXPECT_LE(std::abs(again.rect.width - normal.width), 2);
    EXPECT_LE(std::abs(again.rect.height - normal.height), 2);
}

TEST(FramePlacement, OffEveryDisplayOnlyMaximises) {
    auto onScreen = [](const wxPoint& point) { return kWorkArea.Contains(point); };
    const FramePlacement off = DecodePlacement("2.0;2.0;0.5;0.5", kWorkArea, onScreen);
    EXPECT_TRUE(off.maximise);
    EXPECT_FALSE(off.move);
    // Only the top right corner on a display is enough.
    const FramePlacement partly = DecodePlacement("-0.3;0.1;0.5;0.5", kWorkArea, onScreen);
    EXPECT_FALSE(partly.maximise);
    EXPECT_TRUE(partly.move);
}

TEST(FramePlacement, KeyOfANameAndOfNone) {
    EXPECT_EQ(PlacementKey("Export"), "WindowSettings/Export/Main");
    EXPECT_EQ(PlacementKey(""), "WindowSettings/Main");
}

}  // namespace
