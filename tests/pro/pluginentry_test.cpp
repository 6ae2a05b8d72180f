#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "libs/wxkr/language.h"
#include "platform/hostutils.h"
#include "pro/hostsuites.h"
#include "pro/plugincontext.h"
#include "pro/pluginentry.h"
#include "pro/pspluginreader.h"
#include "tests/pro/host_fixture.h"

namespace {

// The one entry every test passes to host.Call. The refusal test also calls it directly with a
// null block once the host has ended.
void Entry(int16_t selector, void* block, intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, block, data, result);
}

// Stands in for the toolkit's entry: what the application would do inside a
// start call, chosen per test.
enum class StartAction { Nothing, Context, UseSuite, ThrowBadAlloc, ThrowOther };
// State shared between FakeToolkitEntry and the tests. SetUp resets only s_action and s_entries;
// the other three keep whatever the last start into the fake left in them.
StartAction s_action = StartAction::Nothing;
int s_entries = 0;
bool s_sawAbout = false;
bool s_sawGlobals = false;
SPErr s_suiteError = kSPNoError;

// Returns 0 for every action that does not throw. The throwing actions let their exception reach
// HandlePluginCall, so NoExceptionCrossesTheEntry can see which result code each one is turned
// into.
int FakeToolkitEntry() {
    ++s_entries;
    s_sawAbout = GetAboutRecord() != nullptr;
    s_sawGlobals = GetPluginGlobals() != nullptr;
    switch (s_action) {
        case StartAction::Context:
            // Builds a plugin context and frees it straight away, and only outside about mode.
            // UnsupportedModesAreRefusedAtStart uses this action.
            if (!GetAboutRecord()) delete CreatePluginContext();
            break;
        case StartAction::UseSuite:
            // The suite's error code is stored rather than rethrown, so a start that fails to get
            // a suite still returns noErr to the host.
            try {
                GetHostSuite(kPropertySuiteHolder).Use();
                s_suiteError = kSPNoError;
            } catch (const HostSuiteError& e) {
                s_suiteError = e.GetCode();
            }
            break;
        case StartAction::ThrowBadAlloc:
            throw std::bad_alloc();
        case StartAction::ThrowOther:
            throw std::runtime_error("boom");
        case StartAction::Nothing:
            break;
    }
    return 0;
}

class PluginEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetToolkitEntry hands back the entry it replaced. TearDown restores it, so no later test
        // inherits the fake.
        m_previous = SetToolkitEntry(FakeToolkitEntry);
        s_action = StartAction::Nothing;
        s_entries = 0;
    }
    void TearDown() override { SetToolkitEntry(m_previous); }

    ToolkitEntryProc m_previous = nullptr;
};

// Above 524288 the host's maxData is lowered to exactly 524288, and at or below it the value is
// kept. For example 1000000 and 524289 both become 524288, while 524288, 100000 and 0 stay as they
// are.
TEST_F(PluginEntryTest, PrepareLowersMaxDataOnlyAboveTheLimit) {
    const struct {
        int32_t given, expected;
    } cases[] = {{1000000, 524288}, {524289, 524288}, {524288, 524288}, {100000, 100000}, {0, 0}};
    for (const auto& c : cases) {
        HostOptions options;
        options.maxData = c.given;
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), options);
        EXPECT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
        EXPECT_EQ(host.Record().maxData, c.expected) << c.given;
        host.End();
        EXPECT_TRUE(host.Faults().empty());
    }
}

// Both rectangles start out non-zero. Continue must zero only the one that matches the coordinate
// mode, and OR-ing its four fields gives 0 only when all four are zero.
TEST_F(PluginEntryTest, ContinueClearsTheRectangleOfTheCoordinateModeInUse) {
    for (const bool coords32 : {true, false}) {
        HostOptions options;
        options.coords32 = coords32;
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), options);
        host.Record().theRect = Rect16{1, 2, 3, 4};
        host.Record().theRect32 = VRect{5, 6, 7, 8};
        EXPECT_EQ(host.Call(Entry, exportSelectorContinue), noErr);
        const ExportRecord& r = host.Record();
        EXPECT_EQ(r.PluginUsing32BitCoordinates, coords32 ? 1 : 0);
        if (coords32) {
            EXPECT_EQ(r.theRect32.top | r.theRect32.left | r.theRect32.bottom | r.theRect32.right, 0);
            EXPECT_EQ(r.theRect.bottom, 3);  // the other field set is left alone
        } else {
            EXPECT_EQ(r.theRect.top | r.theRect.left | r.theRect.bottom | r.theRect.right, 0);
            EXPECT_EQ(r.theRect32.bottom, 7);
        }
    }
}

// Runs two full rounds of prepare, start, continue and finish, eight calls in all. The data slot
// keeps the same single live handle throughout. s_entries being 2 shows that only start enters the
// application, and the build check runs only once across both rounds.
TEST_F(PluginEntryTest, ExportSequenceKeepsOneGlobalsHandleAndChecksTheBuildOnce) {
    StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), HostOptions());
    intptr_t globals = 0;
    for (int round = 0; round < 2; ++round) {
        for (const int16_t selector : {exportSelectorPrepare, exportSelectorStart, exportSelectorContinue,
                                       exportSelectorFinish}) {
            EXPECT_EQ(host.Call(Entry, selector), noErr);
            ASSERT_NE(host.DataSlot(), 0);
            if (globals == 0) globals = host.DataSlot();
            EXPECT_EQ(host.DataSlot(), globals);
            EXPECT_EQ(StandInHost::LiveHandles(), 1);
        }
    }
    EXPECT_EQ(s_entries, 2);
    EXPECT_TRUE(s_sawGlobals);
    EXPECT_FALSE(s_sawAbout);
    EXPECT_EQ(GetToolkitBuildCheckCount(), 1);
    EXPECT_FALSE(IsStandaloneMode());

    // The globals block is locked only to read its fields, then unlocked before End so that the
    // host records no fault.
    const auto* block = static_cast<const PluginGlobals*>(
        HostLockHandle(host.Record().handleProcs, reinterpret_cast<Handle>(host.DataSlot()), false));
    EXPECT_EQ(block->initialised, 1);
    EXPECT_EQ(block->reserved, 0u);
    HostUnlockHandle(host.Record().handleProcs, reinterpret_cast<Handle>(host.DataSlot()));
    host.End();
    EXPECT_TRUE(host.Faults().empty()) << host.Summary();
}

// About leaves the data slot at 0, and the application runs seeing the about record but no
// globals.
TEST_F(PluginEntryTest, AboutAllocatesNoGlobalsAndRunsInAboutMode) {
    StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorAbout), noErr);
    EXPECT_EQ(host.DataSlot(), 0);
    EXPECT_EQ(s_entries, 1);
    EXPECT_TRUE(s_sawAbout);
    EXPECT_FALSE(s_sawGlobals);
    host.End();
    EXPECT_TRUE(host.Faults().empty()) << host.Summary();
}

// Once the host has ended, a direct call with a null block must give kPluginGeneralError for both
// about and start, without ever entering the application.
TEST_F(PluginEntryTest, CallsWithoutTheirRecordAreRefused) {
    // An export first, so that a record of an earlier call is known.
    StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), HostOptions());
    EXPECT_EQ(host.Call(Entry, exportSelectorPrepare), noErr);
    host.End();
    for (const int16_t selector : {exportSelectorAbout, exportSelectorStart}) {
        intptr_t data = 0;
        int16_t result = noErr;
        Entry(selector, nullptr, &data, &result);
        EXPECT_EQ(result, kPluginGeneralError) << selector;
    }
    EXPECT_EQ(s_entries, 0);  // the application never ran
}

// Indexed, duotone and two-plane RGB are refused with exportBadMode, while three-plane RGB and
// one-plane grayscale start with noErr.
TEST_F(PluginEntryTest, UnsupportedModesAreRefusedAtStart) {
    s_action = StartAction::Context;
    const struct {
        int16_t mode, depth, planes, expected;
    } cases[] = {{plugInModeIndexedColor, 8, 1, exportBadMode}, {plugInModeDuotone, 8, 1, exportBadMode},
                 {plugInModeRGBColor, 8, 2, exportBadMode},     {plugInModeRGBColor, 8, 3, noErr},
                 {plugInModeGrayScale, 8, 1, noErr}};
    for (const auto& c : cases) {
        StandInHost host(protest::MakeDocument(c.mode, c.depth, c.planes), HostOptions());
        EXPECT_EQ(host.Call(Entry, exportSelectorStart), c.expected) << c.mode;
        host.End();
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
}

// When the allocation fails, both prepare and start give memFullErr, the application never runs
// and maxData is left as given. Without handle procs the data slot is still filled, yet the host
// counts no live handles.
TEST_F(PluginEntryTest, RefusedGlobalsGiveMemFullAndOwnMemoryServesWithoutHandleProcs) {
    {
        HostOptions options;
        options.failAlloc = true;
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), options);
        EXPECT_EQ(host.Call(Entry, exportSelectorPrepare), memFullErr);
        EXPECT_EQ(host.Call(Entry, exportSelectorStart), memFullErr);
        EXPECT_EQ(s_entries, 0);
        EXPECT_EQ(host.Record().maxData, options.maxData);
        host.End();
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
    {
        HostOptions options;
        options.handleProcs = false;
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), options);
        for (const int16_t selector : {exportSelectorPrepare, exportSelectorStart, exportSelectorFinish})
            EXPECT_EQ(host.Call(Entry, selector), noErr);
        EXPECT_NE(host.DataSlot(), 0);
        EXPECT_EQ(StandInHost::LiveHandles(), 0);
        host.End();
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
}

// Three hosts are used. A normal one acquires the suite once and holds nothing after start. One
// without suites gives kSPSuiteNotFoundError, both in the caught error and in the holder's last
// error. One with a null sSPBasic gives kSPBadParameterError.
TEST_F(PluginEntryTest, SuitesAreReleasedAfterEveryStartAndMissingOnesReportTheirCode) {
    s_action = StartAction::UseSuite;
    {
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), HostOptions());
        EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
        EXPECT_EQ(s_suiteError, kSPNoError);
        EXPECT_EQ(host.SuiteAcquisitions(), 1);
        EXPECT_EQ(host.SuitesHeld(), 0);
        EXPECT_FALSE(GetHostSuite(kPropertySuiteHolder).IsAcquired());
        host.End();
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
    {
        HostOptions options;
        options.suites = false;
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), options);
        EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
        EXPECT_EQ(s_suiteError, kSPSuiteNotFoundError);
        EXPECT_EQ(GetHostSuite(kPropertySuiteHolder).GetLastError(), kSPSuiteNotFoundError);
    }
    {
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), HostOptions());
        host.Record().sSPBasic = nullptr;
        EXPECT_EQ(host.Call(Entry, exportSelectorStart), noErr);
        EXPECT_EQ(s_suiteError, kSPBadParameterError);
    }
}

// std::bad_alloc must come back as memFullErr, and any other exception as kPluginGeneralError.
TEST_F(PluginEntryTest, NoExceptionCrossesTheEntry) {
    const struct {
        StartAction action;
        int16_t expected;
    } cases[] = {{StartAction::ThrowBadAlloc, memFullErr}, {StartAction::ThrowOther, kPluginGeneralError}};
    for (const auto& c : cases) {
        s_action = c.action;
        StandInHost host(protest::MakeDocument(plugInModeRGBColor, 8, 3), HostOptions());
        EXPECT_EQ(host.Call(Entry, exportSelectorStart), c.expected);
        host.End();
        // The globals were unlocked on the way out.
        EXPECT_TRUE(host.Faults().empty()) << host.Summary();
    }
}

TEST(HostPixelFormat, Table) {
    const struct {
        int16_t mode, depth, planes;
        uint32_t id;
    } cases[] = {
        {3, 8, 3, 19},         {3, 8, 4, 22},         {3, 8, 5, 0x40119},    {3, 8, -1, 19},
        {3, 8, 2, 0},          {4, 8, 6, 0x60121},    {4, 16, 5, 0x600A2},   {4, 8, 5, 0x600A1},
        {13, 16, 5, 0x600A2},  {17, 32, 3, 0x3010A},  {1, 8, 1, 10},         {1, 8, 2, 12},
        {10, 16, 1, 11},       {17, 32, 2, 13},       {11, 16, 4, 27},       {16, 32, 3, 24},
        {9, 8, 3, 0xA0019},    {12, 16, 4, 0xA009A},  {4, 16, 4, 28},        {13, 16, 4, 28},
        {4, 8, 4, 23},         {2, 8, 1, 0},          {8, 8, 1, 0},          {3, 8, 11, 0},
        {3, 32, 3, 0},         {16, 8, 3, 0},
    };
    // On a mismatch the failure message names the mode, depth and planes of the row, because the
    // ids alone do not say which case failed.
    for (const auto& c : cases) {
        const PixelFormat format = HostPixelFormatOf(c.mode, c.depth, c.planes);
        EXPECT_EQ(format.GetId(), c.id) << "mode " << c.mode << " depth " << c.depth << " planes " << c.planes;
    }
    // The mended CMYK words carry no minimum-is-white flavour.
    EXPECT_EQ(HostPixelFormatOf(4, 8, 5).GetColorModel(), kColorModelCmyk);
}

TEST(PluginContextName, Utf8Latin1AndEmpty) {
    // Builds a 256-byte Pascal string: a length byte followed by the bytes, with the rest
    // zero-filled.
    auto pascal = [](const std::string& bytes) {
        std::string block(256, '\0');
        block[0] = static_cast<char>(bytes.size());
        block.replace(1, bytes.size(), bytes);
        return block;
    };
    // An empty name becomes "Untitled". Valid UTF-8 passes through unchanged, and a byte that is
    // not valid UTF-8 is read as Latin-1 and converted to UTF-8.
    const struct {
        std::string bytes;
        const char* expected;  // UTF-8
    } cases[] = {{"", "Untitled"},
                 {"Photo 1.tif", "Photo 1.tif"},
                 {"Caf\xc3\xa9 \xe2\x82\xac.psd", "Caf\xc3\xa9 \xe2\x82\xac.psd"},
                 {"Caf\xe9.psd", "Caf\xc3\xa9.psd"}};
    for (const auto& c : cases) {
        const std::string block = pascal(c.bytes);
        EXPECT_EQ(HostDocumentName(reinterpret_cast<const uint8_t*>(block.data())),
                  wxString::FromUTF8(c.expected));
    }
    // No name: "Untitled" in the user's language.
    SetLanguage(FindLanguageIndex("de_DE", false));
    // A null name gives "Untitled" in the current language. SetLanguage(0) afterwards restores the
    // default so that later tests are not affected.
    EXPECT_EQ(HostDocumentName(nullptr), "Unbenannt");
    SetLanguage(0);
}

}  // namespace
