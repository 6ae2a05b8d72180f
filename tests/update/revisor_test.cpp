// The update check's query, reply, reminder times and upgrade clock, without
// windows.
#include <gtest/gtest.h>

#include <string>

#include "libs/wxkr/settings.h"
#include "tests/libs/wxkr/settings_fixture.h"
#include "update/revisor.h"

namespace {

// Time in milliseconds that FixedClock hands to the update code; tests move it forward to step
// through the upgrade clock.
int64_t s_nowMs = 0;
int64_t FixedClock() { return s_nowMs; }
// A fixed platform text, so the expected queries below are exact strings.
wxString WindowsPlatform() { return "winNT6.1-64"; }

// Swaps the update clock and platform text for fixed ones, and TearDown puts back whatever hooks
// were set before.
class RevisorTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_clock = SetUpdateClock(FixedClock);
        m_platform = SetUpdatePlatformTextSource(WindowsPlatform);
        // The reminder interval is cached once read, so it is forgotten on both sides to make each
        // test read the settings afresh.
        ForgetUpdateReminderFrequency();
        s_nowMs = 1700000000000;
    }
    void TearDown() override {
        SetUpdateClock(m_clock);
        SetUpdatePlatformTextSource(m_platform);
        ForgetUpdateReminderFrequency();
        SettingsTest::TearDown();
    }

private:
    UpdateClock m_clock = nullptr;
    PlatformTextSource m_platform = nullptr;
};

// Blanks are dropped and reserved characters are percent-escaped, so '&' and '=' become %26 and
// %3D; an empty build still sends build=, while oem is added only when non-empty.
TEST_F(RevisorTest, QueryDescribesTheInstallation) {
    EXPECT_EQ(Revisor("Amplora Pro 3", "3.5.0", "", "").BuildQuery(),
              "product=AmploraPro3&version=3.5.0&build=&platform=winNT6.1-64&lang=en_GB");
    // Values cannot add parameters of their own; the OEM text comes last.
    EXPECT_EQ(Revisor("A&b=c", "3 .5", "x#y", "O E M").BuildQuery(),
              "product=A%26b%3Dc&version=3.5&build=x%23y&platform=winNT6.1-64&lang=en_GB&oem=OEM");
    EXPECT_EQ(GetUpdateCheckUrl(), "https://service.halvaro.example/check.php?");
}

// Statuses are 0 for an empty reply, 1 for one to three characters, 2 when parsed with no
// differing version, and 3 when latestversion differs from the running version as text.
TEST_F(RevisorTest, RepliesGiveTheirStatus) {
    struct Case {
        std::string reply;
        int status;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"abc", 1},
        {"\r\n\r", 1},
        {"\r\n\r\n", 2},  // four characters: a reply without keys
        {"latestversion=3.5.0\n", 2},
        {"latestversion=3.4.9\n", 3},
        {"latestversion=3.5.1", 3},
        {"LatestVersion=9\nfoo=bar\n", 2},  // keys are exact
        {"latestversion=\n", 2},
    };
    // A new Revisor per case, since parsed fields would otherwise carry over.
    for (const Case& c : cases) {
        Revisor revisor("Amplora Pro 3", "3.5.0", "", "");
        revisor.ParseReply(c.reply);
        EXPECT_EQ(revisor.GetStatus(), c.status) << c.reply;
    }
}

// CR and LF each end a line and blank lines are skipped; a repeated page keeps the last value,
// only the first '=' splits, and a bare info line adds an empty line to the info.
TEST_F(RevisorTest, ReplyLinesSetTheirFields) {
    Revisor revisor("Amplora Pro 3", "3.5.0", "", "");
    revisor.ParseReply(
        "page=old\r\npage=a=b\r\n\r\nfile=x.zip\rsize=12\ninfo=a<br>b\ninfo=c\nupgrade=XnRleHQ=\n"
        "info\nlatestversion=3.6.0\n");
    EXPECT_EQ(revisor.GetPage(), "a=b");
    EXPECT_EQ(revisor.GetFile(), "x.zip");
    EXPECT_EQ(revisor.GetSize(), "12");
    EXPECT_EQ(revisor.GetInfo(), "a<br>b\nc\n\n");
    EXPECT_EQ(revisor.GetUpgrade(), "XnRleHQ=");
    EXPECT_EQ(revisor.GetLatestVersion(), "3.6.0");
    EXPECT_EQ(revisor.GetStatus(), 3);
}

TEST_F(RevisorTest, ReplyValuesCarryNoControlCharacters) {
    Revisor revisor("Amplora Pro 3", "3.5.0", "", "");
    // The length is given because the literal holds a NUL; NUL, SOH, tab, DEL and ESC are all
    // dropped from the values.
    revisor.ParseReply(std::string("upgrade=Xn\0Rl\x01" "eH\tQ=\x7f\ninfo=a\0b\nlatestversion=3.\x1b" "6\n", 49));
    EXPECT_EQ(revisor.GetUpgrade(), "XnRleHQ=");
    EXPECT_EQ(revisor.GetInfo(), "ab\n");
    EXPECT_EQ(revisor.GetLatestVersion(), "3.6");
}

// Every byte that does not start a valid sequence becomes one '?', so a three-byte surrogate gives
// three.
TEST_F(RevisorTest, ReplyTextIsUtf8WithBadBytesAsQuestionMarks) {
    EXPECT_EQ(DecodeReplyText("caf\xC3\xA9"), wxString::FromUTF8("caf\xC3\xA9"));
    EXPECT_EQ(DecodeReplyText("\xF0\x9F\x98\x80!"), wxString::FromUTF8("\xF0\x9F\x98\x80!"));
    EXPECT_EQ(DecodeReplyText("a\xE9z"), "a?z");            // Latin-1 byte
    EXPECT_EQ(DecodeReplyText("\xC0\xAF"), "??");           // overlong
    EXPECT_EQ(DecodeReplyText("\xED\xA0\x80"), "???");      // surrogate
    EXPECT_EQ(DecodeReplyText("x\xE2\x82"), "x??");         // cut at the end
}

// A setting written after the first read is ignored until the cache is forgotten; stored values
// are clamped into 0..99.
TEST_F(RevisorTest, ReminderIntervalIsReadOnceAndClamped) {
    EXPECT_EQ(GetUpdateReminderFrequency(), 30);
    WriteProductInt("CheckForUpdateReminderFreq", 7);
    EXPECT_EQ(GetUpdateReminderFrequency(), 30);  // kept
    ForgetUpdateReminderFrequency();
    EXPECT_EQ(GetUpdateReminderFrequency(), 7);
    for (auto [stored, kept] : {std::pair{0, 0}, {150, 99}, {-4, 0}}) {
        WriteProductInt("CheckForUpdateReminderFreq", stored);
        ForgetUpdateReminderFrequency();
        EXPECT_EQ(GetUpdateReminderFrequency(), kept);
    }
    SetUpdateReminderFrequency(120);
    EXPECT_EQ(GetUpdateReminderFrequency(), 99);
    int stored = 0;
    ASSERT_TRUE(ReadProductInt("CheckForUpdateReminderFreq", stored));
    EXPECT_EQ(stored, 99);
}

// 950400000 ms is 11 days: 1700000000123 plus that, in whole seconds, is 1700950400, and one
// second past it the information is due.
TEST_F(RevisorTest, UpgradeClockStartsElevenDaysAheadInSixtyFourBits) {
    s_nowMs = 1700000000123;
    EXPECT_FALSE(IsUpgradeInfoDue());
    EXPECT_EQ(GetUpgradeData(), (1700000000123 + 950400000) / 1000);
    EXPECT_FALSE(IsUpgradeInfoDue());
    s_nowMs += 950400000 + 1000;
    EXPECT_TRUE(IsUpgradeInfoDue());

    // Beyond 2038 the true time is kept, so the information is not due at
    // every start.
    SetUpgradeData(0);
    s_nowMs = 4102444800000;  // 2100
    EXPECT_FALSE(IsUpgradeInfoDue());
    EXPECT_EQ(GetUpgradeData(), (4102444800000 + 950400000) / 1000);
    EXPECT_FALSE(IsUpgradeInfoDue());

    // More than 150 days ahead counts as a clock that was set back.
    SetUpgradeData(s_nowMs / 1000 + 151 * 86400);
    EXPECT_TRUE(IsUpgradeInfoDue());
    SetUpgradeData(s_nowMs / 1000 + 149 * 86400);
    EXPECT_FALSE(IsUpgradeInfoDue());

    // A crafted value beyond any real time counts as never set: the clock
    // starts again.
    for (const int64_t crafted : {INT64_MAX, INT64_MIN}) {
        SetUpgradeData(crafted);
        EXPECT_EQ(GetUpgradeData(), 0);
        EXPECT_FALSE(IsUpgradeInfoDue());
        EXPECT_EQ(GetUpgradeData(), (s_nowMs + 950400000) / 1000);
    }
}

}  // namespace
