// Message boxes and the remembered-answer box with real windows under Xvfb.
// No dialog is ever left waiting for a user: a modal-dialog hook answers it.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/statline.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "libs/wxkr/appinfo.h"
#include "libs/wxkr/appshell.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/pmsgbox.h"
#include "libs/wxkr/settings.h"
#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"

using testsupport::PumpEvents;

namespace {

// Answers every modal dialog at once with what `answer` returns for it.
class AnswerHook : public wxModalDialogHook {
public:
    // The hook is registered for the object's whole lifetime, so it must be declared before any
    // dialog the test shows.
    AnswerHook() { Register(); }
    ~AnswerHook() override { Unregister(); }

    std::function<int(wxDialog*)> answer;
    std::vector<wxString> captions;
    std::vector<long> styles;

protected:
    // Records the caption and style of message boxes, and only the title of other dialogs. A code
    // returned from Enter ends ShowModal with that code, standing in for the user.
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            captions.push_back(box->GetCaption());
            styles.push_back(box->GetMessageDialogStyle());
        } else {
            captions.push_back(dialog->GetTitle());
            styles.push_back(0);
        }
        // Without an answer function every dialog is cancelled.
        return answer ? answer(dialog) : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST(MessageBoxTest, CaptionsAndIconsFollowTheKind) {
    AnswerHook hook;
    hook.answer = [](wxDialog*) { return wxID_YES; };
    // AskYesNo turns Yes into true and No into false.
    EXPECT_TRUE(AskYesNo("Replace it?"));
    hook.answer = [](wxDialog*) { return wxID_NO; };
    EXPECT_FALSE(AskYesNo("Replace it?", nullptr, "Own caption"));
    ShowMessage(kMessageError, "It broke.");
    ShowWarning("Careful.");
    ShowMessage(kMessageError, "It broke.", nullptr, "Given");

    // Default captions use the shell's display name, with a suffix for errors and warnings. A
    // caption passed in replaces that name entirely.
    const wxString name = GetApplicationShell().GetDisplayName();
    EXPECT_EQ(name, "Amplora Pro 3");
    ASSERT_EQ(hook.captions.size(), 5u);
    EXPECT_EQ(hook.captions[0], name);
    EXPECT_EQ(hook.captions[1], "Own caption");
    EXPECT_EQ(hook.captions[2], name + " - Error");
    EXPECT_EQ(hook.captions[3], name + " - Warning");
    EXPECT_EQ(hook.captions[4], "Given");
    // Icons follow the kind of box: the question icon with Yes and No buttons, the error icon, and
    // the warning icon.
    const long icons = wxICON_MASK;
    EXPECT_EQ(hook.styles[0] & (icons | wxYES_NO), wxICON_QUESTION | wxYES_NO);
    EXPECT_EQ(hook.styles[2] & icons, wxICON_ERROR);
    EXPECT_EQ(hook.styles[3] & icons, wxICON_WARNING);
    EXPECT_EQ(hook.styles[4] & (icons & ~wxICON_NONE), 0);
}

// The application object installs its own display name through the seam.
TEST(MessageBoxTest, InstalledShellNamesTheCaption) {
    struct Shell : DefaultApplicationShell {
        wxString GetDisplayName() const override { return "Other Name"; }
    } shell;
    // Installing a shell returns the previous one. It is put back before the assertions, so a
    // failing check cannot leave the test shell installed.
    const ApplicationShell* previous = SetApplicationShell(&shell);
    AnswerHook hook;
    ShowWarning("x");
    SetApplicationShell(previous);
    ASSERT_EQ(hook.captions.size(), 1u);
    EXPECT_EQ(hook.captions[0], "Other Name - Warning");
}

class RememberedAnswerTest : public ::testing::Test {
protected:
    // Each test gets its own file in a temporary directory. The current path is set to /Elsewhere
    // so Box can check that the call leaves it unchanged.
    RememberedAnswerTest()
        : m_config("", "", m_dir.Path() + "/answers.conf", "", wxCONFIG_USE_LOCAL_FILE) {
        m_config.SetPath("/Elsewhere");
    }

    // Shows the box; the hook optionally checks the box, then answers.
    int Box(int answer, bool check, long style = wxOK | wxICON_WARNING) {
        // The hook optionally ticks the check box before answering. With check false, it records
        // the state the box started in.
        m_hook.answer = [=, this](wxDialog* dialog) {
            auto* box = static_cast<wxPMessageDialog*>(dialog);
            if (check && box->GetCheckBox()) box->GetCheckBox()->SetValue(true);
            m_startedChecked = box->GetCheckBox() && box->GetCheckBox()->GetValue();
            return answer;
        };
        const size_t shownBefore = m_hook.captions.size();
        const int result = wxPMessageBox("PreviewZoomWarning", "Zoom is approximate.", "Note", style, nullptr,
                                         &m_config, &m_options);
        // The box counts as shown when the hook saw a new dialog during the call.
        m_shown = m_hook.captions.size() > shownBefore;
        EXPECT_EQ(m_config.GetPath(), "/Elsewhere");
        return result;
    }
    // Remembered answers live under /HiddenDialogs, keyed by the box's name.
    long Stored() { return m_config.ReadLong("/HiddenDialogs/PreviewZoomWarning", 0); }
    void Store(long value) { m_config.Write("/HiddenDialogs/PreviewZoomWarning", value); }

    testsupport::TempDir m_dir;
    wxFileConfig m_config;
    AnswerHook m_hook;
    wxPMessageDialogOptions m_options;
    bool m_shown = false;
    bool m_startedChecked = false;
};

TEST_F(RememberedAnswerTest, StoredValuesAnswerWithoutADialog) {
    struct Case {
        long stored;
        int answer;
    };
    // A stored answer is returned without a dialog and is not rewritten. Stored 32 comes back as 2
    // and 64 as 8, while the other values come back as stored.
    for (const Case& c : {Case{2, 2}, Case{32, 2}, Case{8, 8}, Case{64, 8}, Case{4, 4}, Case{77, 77}}) {
        SCOPED_TRACE(c.stored);
        Store(c.stored);
        EXPECT_EQ(Box(16, false), c.answer);
        EXPECT_FALSE(m_shown);
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(RememberedAnswerTest, AnswersAreStoredAsTheUserAsks) {
    // OK unchecked: show again next time.
    EXPECT_EQ(Box(wxID_OK, false), 4);
    EXPECT_TRUE(m_shown);
    EXPECT_EQ(Stored(), -1);
    EXPECT_EQ(m_options.m_choice, -1);

    // -1 shows the box unchecked even when the caller preselected a choice.
    m_options.m_choice = 0;
    EXPECT_EQ(Box(wxID_CANCEL, false), 16);
    EXPECT_TRUE(m_shown);
    EXPECT_FALSE(m_startedChecked);
    EXPECT_EQ(Stored(), -1);  // Cancel stores nothing

    EXPECT_EQ(Box(wxID_CANCEL, true), 16);
    EXPECT_EQ(Stored(), -1);

    // OK checked: remembered, and answered silently from then on.
    EXPECT_EQ(Box(wxID_OK, true), 4);
    EXPECT_EQ(Stored(), 4);
    EXPECT_EQ(m_options.m_choice, 0);
    EXPECT_EQ(Box(wxID_CANCEL, false), 4);
    EXPECT_FALSE(m_shown);
}

TEST_F(RememberedAnswerTest, YesOnlyNeverStoresNo) {
    // In yes-only mode a checked No is returned as 8 but leaves the stored value at 0, so the box
    // shows again. A checked Yes stores 2 and answers later calls.
    m_options.m_yesOnly = true;
    EXPECT_EQ(Box(wxID_NO, true, wxYES_NO | wxICON_QUESTION), 8);
    EXPECT_EQ(Stored(), 0);
    EXPECT_EQ(Box(wxID_YES, true, wxYES_NO | wxICON_QUESTION), 2);
    EXPECT_EQ(Stored(), 2);
    EXPECT_EQ(Box(wxID_NO, false, wxYES_NO | wxICON_QUESTION), 2);
    EXPECT_FALSE(m_shown);
}

TEST_F(RememberedAnswerTest, WithoutKeyThePlainBoxShows) {
    m_hook.answer = [](wxDialog*) { return wxID_NO; };
    // An empty key shows a plain box each time and writes nothing to the configuration.
    EXPECT_EQ(wxPMessageBox("", "m", "Plain", wxYES_NO, nullptr, &m_config, nullptr), 8);
    m_hook.answer = [](wxDialog*) { return wxID_CANCEL; };
    EXPECT_EQ(wxPMessageBox("", "m", "Plain", wxOK | wxCANCEL, nullptr, &m_config, nullptr), 16);
    ASSERT_EQ(m_hook.captions.size(), 2u);
    EXPECT_EQ(m_config.GetNumberOfGroups(true) + m_config.GetNumberOfEntries(true), 0u);
}

// Without a configuration object the toolkit's process-wide one is made on
// demand, in the application's settings file, and remembers the answer.
TEST_F(RememberedAnswerTest, WithoutConfigurationTheProcessDefaultRemembers) {
    // XDG_CONFIG_HOME points the default configuration file into the temporary directory. The old
    // value and the global configuration object are put back at the end.
    const char* oldHome = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = oldHome ? oldHome : "";
    setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
    wxConfigBase* previous = wxConfigBase::Set(nullptr);
    m_hook.answer = [](wxDialog* dialog) {
        if (auto* box = dynamic_cast<wxPMessageDialog*>(dialog)) box->GetCheckBox()->SetValue(true);
        return wxID_OK;
    };
    wxPMessageDialogOptions options;
    options.m_checkLabel = "Don't display this message again";
    EXPECT_EQ(wxPMessageBox("Key", "m", "Remembered", wxOK, nullptr, nullptr, &options), 4);
    EXPECT_EQ(wxPMessageBox("Key", "m", "Remembered", wxOK, nullptr, nullptr, &options), 4);
    EXPECT_EQ(m_hook.captions.size(), 1u);  // the second answered silently
    ASSERT_NE(wxConfigBase::Get(false), nullptr);
    // Set hands back the object made on demand. Deleting it writes the file to disk before the
    // file is read.
    delete wxConfigBase::Set(previous);
    // The expected file is named after the application.
    const std::string file = m_dir.Path() + "/Halvaro/" + GetApplicationInfo().GetAppName().utf8_string() + ".conf";
    const std::string text = testsupport::ReadFileBytes(file);
    EXPECT_NE(text.find("[HiddenDialogs]\nKey=4"), std::string::npos) << file << ":\n" << text;
    setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
}

TEST(PMessageDialogTest, LayoutFollowsTheOptions) {
    struct Case {
        size_t choices;
        int radios;
    };
    // A single choice gets no radio buttons; two or more get one each, but seven choices give only
    // six.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{7, 6}}) {
        SCOPED_TRACE(c.choices);
        wxPMessageDialogOptions options;
        for (size_t i = 0; i < c.choices; ++i) options.m_choices.push_back(wxString::Format("Choice %zu", i));
        options.m_choice = c.choices > 1 ? 1 : -1;
        wxPMessageDialog dialog(nullptr, "Message", "Caption", wxOK | wxICON_ERROR, options);
        EXPECT_EQ(dialog.GetChoiceCount(), c.radios);
        int radios = 0;
        for (wxWindow* child : dialog.GetChildren()) radios += dynamic_cast<wxRadioButton*>(child) ? 1 : 0;
        EXPECT_EQ(radios, c.radios);
        ASSERT_NE(dialog.GetCheckBox(), nullptr);
        // The check box starts ticked exactly when a choice is preselected, which here happens
        // with more than one choice.
        EXPECT_EQ(dialog.GetCheckBox()->GetValue(), c.choices > 1);
        EXPECT_EQ(dialog.GetSelectedChoice(), c.choices > 1 ? 1 : -1);
        EXPECT_NE(dialog.FindWindow("staticLine"), nullptr);
    }
    wxPMessageDialogOptions bare;
    // An empty check label drops both the check box and the separating line.
    bare.m_checkLabel.clear();
    wxPMessageDialog dialog(nullptr, "Message", "Caption", wxOK, bare);
    EXPECT_EQ(dialog.GetCheckBox(), nullptr);
    EXPECT_EQ(dialog.FindWindow("staticLine"), nullptr);
    EXPECT_EQ(dialog.GetSelectedChoice(), -1);
}

TEST(PMessageDialogTest, CheckingWithYesOnlyDisablesNoAndButtonsEndWithTheirCodes) {
    wxPMessageDialogOptions options;
    options.m_yesOnly = true;
    options.m_choices = {"One", "Two"};
    wxPMessageDialog dialog(nullptr, "Message", "Caption", wxYES_NO | wxICON_QUESTION, options);
    wxWindow* no = dialog.FindWindow(wxID_NO);
    ASSERT_NE(no, nullptr);
    EXPECT_TRUE(no->IsEnabled());

    // A click on the check box as the toolkit delivers it.
    wxCheckBox* check = dialog.GetCheckBox();
    check->SetValue(true);
    // SetValue alone sends no event, so the click is also delivered as a checkbox event for the
    // dialog's handler.
    wxCommandEvent click(wxEVT_CHECKBOX, check->GetId());
    click.SetEventObject(check);
    click.SetInt(1);
    check->ProcessWindowEvent(click);
    // With yes-only set, ticking the box disables No.
    EXPECT_FALSE(no->IsEnabled());
    EXPECT_EQ(dialog.GetSelectedChoice(), 0);  // the first radio button is set by the toolkit's group

    // Each button ends the modal dialog with its answer code.
    struct Case {
        int id;
        int code;
    };
    for (const Case& c : {Case{wxID_YES, 2}, Case{wxID_NO, 8}}) {
        wxPMessageDialog shown(nullptr, "Message", "Caption", wxYES_NO, wxPMessageDialogOptions());
        // CallAfter queues the press so it runs inside ShowModal's loop; ShowModal then returns 2
        // for Yes and 8 for No.
        shown.CallAfter([&shown, c] {
            wxCommandEvent press(wxEVT_BUTTON, c.id);
            press.SetEventObject(shown.FindWindow(c.id));
            shown.ProcessWindowEvent(press);
        });
        EXPECT_EQ(shown.ShowModal(), c.code);
    }
}

}  // namespace
