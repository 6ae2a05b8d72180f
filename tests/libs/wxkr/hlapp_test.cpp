/*
 * Checks the static helpers of hlApp that need no running application: the version text, the title
 * name, the --noversion switch and the event filter.
 */
#include <gtest/gtest.h>
#include <wx/event.h>

#include "libs/wxkr/hlapp.h"

TEST(HlAppTexts, DisplayVersionDropsATrailingZeroPart) {
    const struct {
        const char *given, *expected;
    } cases[] = {{"3.5.0", "3.5"}, {"3.5.1", "3.5.1"}, {"1.0", "1"}, {"", "3.5"}, {"10", "10"}};
    for (const auto& c : cases) EXPECT_EQ(hlApp::DisplayVersionOf(c.given, "3.5.0"), c.expected) << c.given;
}

// Without the full version the title keeps only the major digit, and a major version of 1 adds
// nothing.
TEST(HlAppTexts, TitleNameShowsTheVersionOrOnlyTheMajorDigit) {
    EXPECT_EQ(hlApp::TitleNameOf("Halvaro Amplora Pro", true, "3.5"), "Halvaro Amplora Pro 3.5");
    EXPECT_EQ(hlApp::TitleNameOf("Halvaro Amplora Pro", false, "3.5"), "Halvaro Amplora Pro 3");
    EXPECT_EQ(hlApp::TitleNameOf("Halvaro Amplora Pro", false, "1.2"), "Halvaro Amplora Pro");
}

// Only argv[1] counts. It is compared without regard to case but in full, so --noversions does not
// match.
TEST(HlAppStart, NoVersionCountsOnlyAsTheFirstArgumentInAnyCase) {
    const struct {
        std::vector<wxString> args;
        bool expected;
    } cases[] = {{{"prog", "--noversion"}, true},
                 {{"prog", "--NoVersion", "x"}, true},
                 {{"prog", "x", "--noversion"}, false},
                 {{"prog"}, false},
                 {{"prog", "--noversions"}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(hlApp::HasNoVersionSwitch(static_cast<int>(c.args.size()), c.args.data()), c.expected)
            << c.args.size();
}

// -1 lets the event be processed and 0 ignores it, as in wxEventFilter. Any nonzero all blocks
// every event, while any nonzero commands, negative too, blocks only command events.
TEST(HlAppEvents, FilterIgnoresAllWhileBlockedAndCommandsWhileCommandsAreBlocked) {
    wxCommandEvent command(wxEVT_MENU, 1);
    wxMouseEvent mouse(wxEVT_LEFT_DOWN);
    const struct {
        int32_t all, commands;
        int forCommand, forMouse;
    } cases[] = {{0, 0, -1, -1}, {0, 1, 0, -1}, {1, 0, 0, 0}, {2, 3, 0, 0}, {0, -1, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(hlApp::FilterEventFor(command, c.all, c.commands), c.forCommand) << c.all << c.commands;
        EXPECT_EQ(hlApp::FilterEventFor(mouse, c.all, c.commands), c.forMouse) << c.all << c.commands;
    }
}
