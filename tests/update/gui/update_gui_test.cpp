// The update check's windows and the road of a check, under Xvfb. No dialog
// waits for a user (a modal-dialog hook answers it) and no request leaves the
// process (a transport of the test answers it).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "libs/wxkr/settings.h"
#include "libs/wxkr/weblinks.h"
#include "tests/libs/wxkr/settings_fixture.h"
#include "tests/support/gui_support.h"
#include "tests/support/log_capture.h"
#include "update/revisor.h"
#include "update/updatedialogs.h"

namespace {

// One day in milliseconds, the unit the update clock and DecideStartupCheck use.
constexpr int64_t kDayMs = 86400000;
// The time the fixed clock reports; stored check times are this value divided by 1000.
int64_t s_nowMs = 0;
int64_t FixedClock() { return s_nowMs; }

// Every URL handed to the launcher; RecordUrl accepts each one.
std::vector<wxString> s_opened;
bool RecordUrl(const wxString& url) {
    s_opened.push_back(url);
    return true;
}

// Registered for its lifetime, so each ShowModal reaches Enter, which records the dialog (and, for
// message boxes, the message, caption and style) and returns answer's reply as the result without
// showing anything; with no answer set it returns wxID_CANCEL.
class AnswerHook : public wxModalDialogHook {
public:
    AnswerHook() { Register(); }
    ~AnswerHook() override { Unregister(); }
    std::function<int(wxDialog*)> answer;
    std::vector<wxDialog*> seen;
    std::vector<wxString> messages, captions;
    std::vector<long> styles;

protected:
    int Enter(wxDialog* dialog) override {
        seen.push_back(dialog);
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            messages.push_back(box->GetMessage());
            captions.push_back(box->GetCaption());
            styles.push_back(box->GetMessageDialogStyle());
        }
        return answer ? answer(dialog) : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// Records each requested URL; when answers is false, Fetch fails with an empty reply, otherwise it
// hands back reply.
class FakeTransport : public UpdateTransport {
public:
    bool answers = true;
    std::string reply;
    std::vector<std::string> urls;
    bool Fetch(const std::string& url, std::string& out) override {
        urls.push_back(url);
        out = answers ? reply : std::string();
        return answers;
    }
};

// SetUp swaps in the fixed clock, fake transport and recording launcher and keeps the previous
// ones for TearDown to restore; the reminder frequency and successor note are cleared at both ends
// so no test sees another's.
class UpdateGuiTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_clock = SetUpdateClock(FixedClock);
        m_transport = SetUpdateTransport(&transport);
        m_launcher = SetUrlLauncher(RecordUrl);
        ForgetUpdateReminderFrequency();
        SetSuccessorNote(wxString());
        s_nowMs = 1800000000000;
        s_opened.clear();
    }
    void TearDown() override {
        SetUpdateClock(m_clock);
        SetUpdateTransport(m_transport);
        SetUrlLauncher(m_launcher);
        ForgetUpdateReminderFrequency();
        SetSuccessorNote(wxString());
        SettingsTest::TearDown();
    }
    // Runs the user-started check with the same product name and version in every test.
    void Check() { Revisor::DoCheckForUpdatesDialog("Amplora Pro 3", "3.5.0", "", ""); }

    FakeTransport transport;
    AnswerHook hook;
    // The capture is the active log target for the whole test, so everything the check reports
    // lands in records.
    testsupport::LogRecordCapture log;

private:
    UpdateClock m_clock = nullptr;
    UpdateTransport* m_transport = nullptr;
    UrlLauncher m_launcher = nullptr;
};

TEST_F(UpdateGuiTest, CheckReportsItsResultAndRemembersTheTime) {
    struct Case {
        bool answers;
        std::string reply;
        wxLogLevel level;
        const char* text;
        bool storesTime;
    } cases[] = {
        {true, "latestversion=3.5.0\n", wxLOG_Message, "There are no updates.", true},
        {true, "info=nothing new\n", wxLOG_Message, "There are no updates.", true},
        {true, "ab", wxLOG_Error, "Unable to connect to the server.", false},
        {true, "", wxLOG_Error, "Unable to connect to the server.", true},
        {false, "", wxLOG_Error, "Unable to connect to the server.", true},
    };
    // Each case starts from a stored time of 5. A reply naming the current version or no version
    // reports no updates and stores the clock's seconds; the malformed "ab" reports the connection
    // error and keeps 5; an empty reply or a failed fetch reports the same error but still stores
    // the time.
    for (const Case& c : cases) {
        SetLastCheckForUpdate(5);
        log.records.clear();
        transport.answers = c.answers;
        transport.reply = c.reply;
        Check();
        // Exactly one record per check; the reply is streamed so a failure names its case.
        ASSERT_EQ(log.records.size(), 1u) << c.reply;
        EXPECT_EQ(log.records[0].level, c.level);
        EXPECT_EQ(log.records[0].text, c.text);
        EXPECT_EQ(log.records[0].function, "Revisor::DoCheckForUpdatesDialog");
        EXPECT_EQ(GetLastCheckForUpdate(), c.storesTime ? s_nowMs / 1000 : 5) << c.reply;
    }
    // The check reports only through the log, never through a modal dialog.
    EXPECT_TRUE(hook.seen.empty());
    ASSERT_FALSE(transport.urls.empty());
    // rfind at position 0 tests for a prefix; the query goes on after the trailing "&".
    EXPECT_EQ(transport.urls[0].rfind("https://service.halvaro.example/check.php?product=AmploraPro3&version=3.5.0&", 0), 0u);
}

// Upgrade text from a reply is stored as sent and survives a later reply that carries none.
TEST_F(UpdateGuiTest, NewUpgradeInformationIsStored) {
    transport.reply = "latestversion=3.5.0\nupgrade=XkhlbGxv\n";
    Check();
    EXPECT_EQ(GetUpgradeInfo(), "XkhlbGxv");
    transport.reply = "latestversion=3.5.0\n";
    Check();
    EXPECT_EQ(GetUpgradeInfo(), "XkhlbGxv");
}

TEST_F(UpdateGuiTest, AnUpdateOffersTheDownloadPage) {
    // Without info the plain question; the page opens on Yes.
    transport.reply = "latestversion=3.4.9\npage=https://www.halvaro.example/get?x=1\n";
    hook.answer = [](wxDialog*) { return wxID_YES; };
    Check();
    ASSERT_EQ(hook.messages.size(), 1u);
    EXPECT_EQ(hook.messages[0], "An update has been found.\n\nDo you want to go to the download page?");
    EXPECT_EQ(s_opened, std::vector<wxString>{"https://www.halvaro.example/get?x=1"});
    EXPECT_TRUE(log.records.empty());

    // A page the launcher refuses gives the default download page.
    s_opened.clear();
    transport.reply = "latestversion=4\npage=http://elsewhere.example/x.exe\n";
    Check();
    EXPECT_EQ(s_opened, std::vector<wxString>{"https://service.halvaro.example/download.php"});

    // No: nothing opens.
    s_opened.clear();
    hook.answer = [](wxDialog*) { return wxID_NO; };
    Check();
    EXPECT_TRUE(s_opened.empty());

    // With info the details dialog asks, holding the info lines.
    wxString details;
    // The details are read before the answer; any other kind of dialog is cancelled.
    hook.answer = [&](wxDialog* dialog) {
        auto* update = dynamic_cast<hlUpdateDialog*>(dialog);
        if (!update) return wxID_CANCEL;
        details = update->GetDetailsText()->GetValue();
        return wxID_YES;
    };
    transport.reply = "latestversion=4\ninfo=a<br>b\ninfo=c\n";
    Check();
    // "<br>" and each info line become line breaks: "a<br>b" and "c" give "a\nb\nc\n".
    EXPECT_EQ(details, "a\nb\nc\n");
    EXPECT_EQ(s_opened, std::vector<wxString>{"https://service.halvaro.example/download.php"});
}

// Built without being shown; the details start hidden.
TEST_F(UpdateGuiTest, UpdateDialogTogglesItsDetails) {
    hlUpdateDialog dialog("Question?", "one<br>two\n");
    EXPECT_EQ(dialog.GetTitle(), "Amplora Pro 3");
    EXPECT_EQ(dialog.GetName(), "dialog");
    EXPECT_FALSE(dialog.GetDetailsText()->IsShown());
    EXPECT_EQ(dialog.GetDetailsButton()->GetLabel(), "Details >>");
    EXPECT_EQ(dialog.GetDetailsText()->GetValue(), "one\ntwo\n");
    // The height before toggling, to show that opening the details makes the dialog taller.
    const int narrow = dialog.GetSize().y;

    // A synthetic button event sent through the button's handler runs the same toggle as a click,
    // with no event loop needed.
    wxCommandEvent click(wxEVT_BUTTON, dialog.GetDetailsButton()->GetId());
    click.SetEventObject(dialog.GetDetailsButton());
    dialog.GetDetailsButton()->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(dialog.GetDetailsText()->IsShown());
    EXPECT_EQ(dialog.GetDetailsButton()->GetLabel(), "<< Details");
    EXPECT_GT(dialog.GetSize().y, narrow);
    EXPECT_GE(dialog.GetDetailsText()->GetSize().x, 82 * dialog.GetDetailsText()->GetCharWidth());
    dialog.ShowDetails(false);
    EXPECT_FALSE(dialog.GetDetailsText()->IsShown());
    EXPECT_EQ(dialog.GetDetailsButton()->GetLabel(), "Details >>");
}

// Ends a really shown modal dialog by a click on a button or the close box.
int RunModal(wxDialog& dialog, std::function<void()> action) {
    // CallAfter queues the action to run inside ShowModal's loop once the dialog is up; ShowModal
    // then returns the code the action ends it with.
    dialog.CallAfter(action);
    return dialog.ShowModal();
}

// Yes, No and the close box end a shown dialog with Yes, No and No.
void ExpectYesNoEndings(wxDialog& dialog) {
    // Only the id is set on the event; it goes to the dialog's handler as a click would.
    auto press = [&](int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        dialog.GetEventHandler()->ProcessEvent(click);
    };
    EXPECT_EQ(RunModal(dialog, [&] { press(wxID_YES); }), wxID_YES);
    EXPECT_EQ(RunModal(dialog, [&] { press(wxID_NO); }), wxID_NO);
    EXPECT_EQ(RunModal(dialog, [&] { dialog.Close(); }), wxID_NO);
}

TEST_F(UpdateGuiTest, DialogsEndWithYesOrNo) {
    hook.Unregister();  // these dialogs really run
    hlUpdateDialog update("Q", "i");
    ExpectYesNoEndings(update);
    hlAskUpdateDialog ask(nullptr);
    EXPECT_EQ(ask.GetTitle(), "Amplora Pro 3");
    ExpectYesNoEndings(ask);
    // Registered again before the test ends, to match the hook's destructor, which unregisters it.
    hook.Register();
}

TEST_F(UpdateGuiTest, StartupQuestionFollowsTheTimes) {
    const int64_t now = s_nowMs / 1000;
    struct Case {
        int64_t asked, checked, intervalDays;
        int result;
    } cases[] = {
        {now - 23 * 3600, 0, 30, 0},        // asked 23 hours ago
        {0, 0, 0, 0},                       // reminder off
        {0, now - 29 * 86400, 30, 0},       // checked 29 days ago
        {0, now - 31 * 86400, 30, 2},       // 31 days: the question
        {now - 25 * 3600, 0, 30, 2},        // never checked
        {now + 3600, now + 3600, 30, 2},    // times in the future ask again
        {0, now - 31LL * 86400, 99, 0},     // 99 days need 64 bits
        // Crafted settings beyond any real time count as never.
        {INT64_MIN, INT64_MAX, 30, 2},
        {INT64_MAX, INT64_MIN, 30, 2},
    };
    // Stored times are in seconds and the interval is in milliseconds. Result 2 comes with one ask
    // dialog, answered Yes, and stores now as the asked time, while 0 shows nothing and leaves the
    // asked time as it was; for example, a check 31 days ago with a 30-day interval asks, 29 days
    // does not, and an ask 23 hours ago is too recent while 25 hours is not.
    for (const Case& c : cases) {
        SetLastAskedCheckForUpdate(c.asked);
        SetLastCheckForUpdate(c.checked);
        hook.seen.clear();
        hook.answer = [](wxDialog* dialog) {
            return dynamic_cast<hlAskUpdateDialog*>(dialog) ? wxID_YES : wxID_CANCEL;
        };
        EXPECT_EQ(Revisor::DecideStartupCheck(c.intervalDays * kDayMs), c.result) << c.asked << " " << c.checked;
        EXPECT_EQ(hook.seen.size(), c.result ? 1u : 0u);
        EXPECT_EQ(GetLastAskedCheckForUpdate(), c.result ? now : c.asked);
    }
    // The check time is still the extreme from the last case, so the question is asked; answering
    // No gives 1 rather than 2.
    SetLastAskedCheckForUpdate(0);
    hook.answer = [](wxDialog*) { return wxID_NO; };
    EXPECT_EQ(Revisor::DecideStartupCheck(30 * kDayMs), 1);
}

// With reminders off, the first start shows nothing and stores the upgrade time as the clock plus
// a fixed delay, in seconds.
TEST_F(UpdateGuiTest, FirstStartStartsTheUpgradeClockAndShowsNothing) {
    SetUpdateReminderFrequency(0);
    SetUpgradeInfo("XkhlbGxv");
    EXPECT_FALSE(Revisor::CheckAtStartup());
    EXPECT_TRUE(hook.seen.empty());
    EXPECT_EQ(GetUpgradeData(), (s_nowMs + 950400000) / 1000);

    // Once due, the information shows instead of a question.
    s_nowMs += 12 * kDayMs;
    hook.answer = [](wxDialog*) { return wxID_OK; };
    EXPECT_FALSE(Revisor::CheckAtStartup());
    ASSERT_EQ(hook.messages.size(), 1u);
    EXPECT_EQ(hook.messages[0], "Hello");

    // A wanted check is posted, not run here.
    SetUpdateReminderFrequency(30);
    hook.answer = [](wxDialog*) { return wxID_YES; };
    EXPECT_TRUE(Revisor::CheckAtStartup());
    EXPECT_TRUE(transport.urls.empty());
}

// Standard base64 with "=" padding, so the test controls the plain text behind the stored upgrade
// info. Each 3 bytes give 4 digits; in a final group of 2 bytes, such as "ab", n holds only two
// bytes, giving three digits and one "=".
std::string Base64(const std::string& text) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        // Going through unsigned char keeps bytes above 127 (the UTF-8 é in one case) from
        // sign-extending into the high bits.
        uint32_t n = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < text.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < text.size() ? digits[n & 63] : '=';
    }
    return out;
}

TEST_F(UpdateGuiTest, UpgradeInformationByKind) {
    const wxString visit = "Would you like to visit our website for more information or a trial version?";
    struct Case {
        std::string text;
        int answer;
        wxString shown;
        long style;
        bool visits;
    } cases[] = {
        {"^Only so", wxID_OK, "Only so", wxOK | wxICON_INFORMATION | wxCENTRE, false},
        {"?Try it?", wxID_YES, "Try it?", wxYES_NO | wxICON_QUESTION | wxCENTRE, true},
        {"Grand news \xC3\xA9", wxID_NO, wxString::FromUTF8("Grand news \xC3\xA9") + "\n\n" + visit,
         wxYES_NO | wxICON_QUESTION | wxCENTRE, false},
    };
    // The first character picks the kind: "^" gives an OK information box, "?" a Yes/No question
    // that visits the site on Yes, and plain text a question with the visit sentence appended,
    // where No opens nothing; each shown text moves the upgrade time to the clock plus a longer
    // delay.
    for (const Case& c : cases) {
        SetUpgradeInfo(Base64(c.text));
        hook.messages.clear();
        hook.styles.clear();
        s_opened.clear();
        hook.answer = [&](wxDialog*) { return c.answer; };
        EXPECT_TRUE(ShowUpgradeInformation());
        ASSERT_EQ(hook.messages.size(), 1u);
        EXPECT_EQ(hook.messages[0], c.shown);
        EXPECT_EQ(hook.captions[0], "Amplora Pro 3 Upgrade Information");
        // Only the button and icon bits are compared; other style bits such as centring may
        // differ.
        EXPECT_EQ(hook.styles[0] & (wxOK | wxYES_NO | wxICON_MASK), c.style & (wxOK | wxYES_NO | wxICON_MASK));
        EXPECT_EQ(s_opened.size(), c.visits ? 1u : 0u);
        if (c.visits) {
            EXPECT_TRUE(s_opened[0].StartsWith("https://service.halvaro.example/visit.php?page=upgrade"));
        }
        EXPECT_EQ(GetUpgradeData(), (s_nowMs + 9417600000) / 1000);
    }

    // "_" shows nothing and keeps the clock; nothing stored falls back to the
    // successor note.
    SetUpgradeData(77);
    SetUpgradeInfo(Base64("_"));
    hook.messages.clear();
    EXPECT_FALSE(ShowUpgradeInformation());
    EXPECT_TRUE(hook.messages.empty());
    EXPECT_EQ(GetUpgradeData(), 77);
    // An empty stored text with no successor note shows nothing.
    SetUpgradeInfo("");
    EXPECT_FALSE(ShowUpgradeInformation());
    SetSuccessorNote("Note: a successor is out.");
    hook.answer = [](wxDialog*) { return wxID_NO; };
    EXPECT_TRUE(ShowUpgradeInformation());
    ASSERT_EQ(hook.messages.size(), 1u);
    EXPECT_EQ(hook.messages[0], "Note: a successor is out.\n\n" + visit);
}

}  // namespace

namespace {

// Sends a command event as the control itself would; a check box event carries the box's current
// value in its int, so the caller sets the value first.
void Click(wxWindow* control, wxEventType type) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    if (type == wxEVT_CHECKBOX) event.SetInt(static_cast<wxCheckBox*>(control)->GetValue());
    control->GetEventHandler()->ProcessEvent(event);
}

TEST_F(UpdateGuiTest, ReminderPanelShowsAndStoresTheInterval) {
    wxDialog parent(nullptr, wxID_ANY, "host");
    {
        hlUpdatePrefsPanel panel(&parent, false);  // nothing stored: 30 days, on
        EXPECT_EQ(panel.GetCheckBox()->GetLabel(), "Remind me at startup every");
        ASSERT_NE(panel.GetTrailingText(), nullptr);
        EXPECT_EQ(panel.GetTrailingText()->GetLabel(), "days");
        EXPECT_TRUE(panel.GetCheckBox()->GetValue());
        EXPECT_EQ(panel.GetDaysControl()->GetValue(), 30);
        EXPECT_EQ(panel.GetDaysControl()->GetMin(), 1);
        EXPECT_EQ(panel.GetDaysControl()->GetMax(), 99);
        EXPECT_TRUE(panel.GetDaysControl()->IsEnabled());
        // Without the flag there is no window named "button", so no Check Now button.
        EXPECT_EQ(wxWindow::FindWindowByName("button", &panel), nullptr);
        panel.GetDaysControl()->SetValue(45);
        panel.SaveSettings();
        EXPECT_EQ(GetUpdateReminderFrequency(), 45);
        int stored = 0;
        EXPECT_TRUE(ReadProductInt("CheckForUpdateReminderFreq", stored));
        EXPECT_EQ(stored, 45);
    }
    // Zero means reminders off.
    SetUpdateReminderFrequency(0);
    {
        hlUpdatePrefsPanel panel(&parent, true);  // off: unchecked, 30 shown, disabled
        EXPECT_FALSE(panel.GetCheckBox()->GetValue());
        EXPECT_EQ(panel.GetDaysControl()->GetValue(), 30);
        EXPECT_FALSE(panel.GetDaysControl()->IsEnabled());
        EXPECT_FALSE(panel.GetTrailingText()->IsEnabled());
        // SetValue sends no event, so Click follows to run the panel's enabling logic.
        panel.GetCheckBox()->SetValue(true);
        Click(panel.GetCheckBox(), wxEVT_CHECKBOX);
        EXPECT_TRUE(panel.GetDaysControl()->IsEnabled());
        EXPECT_TRUE(panel.GetTrailingText()->IsEnabled());
        panel.SaveSettings();
        EXPECT_EQ(GetUpdateReminderFrequency(), 30);
        panel.GetCheckBox()->SetValue(false);
        Click(panel.GetCheckBox(), wxEVT_CHECKBOX);
        EXPECT_FALSE(panel.GetDaysControl()->IsEnabled());
        panel.SaveSettings();
        EXPECT_EQ(GetUpdateReminderFrequency(), 0);

        // Check Now runs the visible check.
        wxWindow* checkNow = wxWindow::FindWindowByName("button", &panel);
        ASSERT_NE(checkNow, nullptr);
        EXPECT_EQ(checkNow->GetLabel(), "Check Now");
        transport.reply = "latestversion=3.5.0\n";
        // One fetch and one log record show that the click reached the check.
        Click(checkNow, wxEVT_BUTTON);
        ASSERT_EQ(transport.urls.size(), 1u);
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].text, "There are no updates.");
    }
}

// The panel is stored on either button before the dialog ends; the distinct values 12 for Yes and
// 13 for No show which press was stored.
TEST_F(UpdateGuiTest, StartupQuestionStoresItsPanelOnEveryButton) {
    hook.Unregister();  // the dialog really runs
    for (int button : {wxID_YES, wxID_NO}) {
        SetUpdateReminderFrequency(30);
        hlAskUpdateDialog dialog(nullptr);
        dialog.GetPrefsPanel()->GetDaysControl()->SetValue(button == wxID_YES ? 12 : 13);
        // The button is found among the dialog's children by its id and clicked from inside
        // ShowModal's loop.
        dialog.CallAfter([&] { Click(dialog.FindWindow(button), wxEVT_BUTTON); });
        EXPECT_EQ(dialog.ShowModal(), button);
        EXPECT_EQ(GetUpdateReminderFrequency(), button == wxID_YES ? 12 : 13);
    }
    // The close box stores nothing.
    SetUpdateReminderFrequency(30);
    hlAskUpdateDialog dialog(nullptr);
    dialog.GetPrefsPanel()->GetDaysControl()->SetValue(14);
    dialog.CallAfter([&] { dialog.Close(); });
    // Closing ends the dialog with No, like the No button, yet the 14 in the panel is not stored.
    EXPECT_EQ(dialog.ShowModal(), wxID_NO);
    EXPECT_EQ(GetUpdateReminderFrequency(), 30);
    hook.Register();
}

}  // namespace
