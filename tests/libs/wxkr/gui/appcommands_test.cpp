// The Languages and Toolbar submenus and the Print command on real menus, with
// a modal-dialog hook that reads and answers every box.
#include <gtest/gtest.h>
#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include <memory>
#include <vector>

#include "libs/wxkr/appcommands.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/weblinks.h"
#include "tests/libs/wxkr/settings_fixture.h"
#include "tests/support/gui_support.h"

namespace {

// Registered for the hook's whole lifetime, it intercepts every modal dialog so that no box blocks
// the test. Message boxes have their text and caption recorded, and every dialog is ended at once
// with the answer the test has set.
class BoxHook : public wxModalDialogHook {
public:
    BoxHook() { Register(); }
    ~BoxHook() override { Unregister(); }
    int answer = wxID_OK;
    std::vector<wxString> messages, captions;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            messages.push_back(box->GetMessage());
            captions.push_back(box->GetCaption());
        }
        // Returning a value other than wxID_NONE means the dialog is not shown and ShowModal
        // returns this value.
        return answer;
    }
    void Exit(wxDialog*) override {}
};

// The launcher installed by the fixture records each requested address and reports success, so no
// browser is opened.
std::vector<wxString> s_urls;
bool RecordUrl(const wxString& url) {
    s_urls.push_back(url);
    return true;
}

class AppCommandsTest : public SettingsTest {
protected:
    // Product detection and the URL launcher are global, so they are reset or swapped here and put
    // back in TearDown.
    void SetUp() override {
        SettingsTest::SetUp();
        ResetProductDetection();
        m_previousLauncher = SetUrlLauncher(RecordUrl);
        s_urls.clear();
    }
    void TearDown() override {
        SetUrlLauncher(m_previousLauncher);
        SetLanguage(0);
        ResetProductDetection();
        SettingsTest::TearDown();
    }
    static wxString StoredLanguage() {
        wxString value;
        ReadCommonString("/Language", value, "<none>");
        return value;
    }
    // Sends the menu command straight to the handler, as choosing the item would.
    static void Choose(wxEvtHandler& app, int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        app.ProcessEvent(event);
    }
    // Returns the index of the first checked item, or -1 when none is checked.
    static int Checked(wxMenu* menu) {
        int index = 0;
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsChecked()) return index;
            ++index;
        }
        return -1;
    }

    // As a member, the hook is registered before each test body and unregistered after it.
    BoxHook m_hook;
    UrlLauncher m_previousLauncher = nullptr;
};

TEST_F(AppCommandsTest, LanguageChoiceIsConfirmedInTheChosenLanguage) {
    wxEvtHandler app;
    wxMenu options;
    options.Append(wxID_PREFERENCES, "Preferences");
    krImageAppCommands commands(&app);
    commands.AppendLanguageMenu(&options, -1, 0);
    commands.AppendLanguageMenu(&options, -1, 0);  // a second call adds nothing
    // There are two items: the languages submenu at position 0 and the existing Preferences item.
    ASSERT_EQ(options.GetMenuItemCount(), 2u);
    wxMenu* languages = options.FindItemByPosition(0)->GetSubMenu();
    ASSERT_EQ(languages, commands.GetLanguageMenu());
    EXPECT_EQ(languages->GetMenuItemCount(), static_cast<size_t>(kLanguageCount));
    EXPECT_EQ(Checked(languages), 0);

    // The running language: nothing shown, nothing stored.
    EXPECT_TRUE(commands.ChangeLanguage(GetLanguageLocale(0)));
    EXPECT_TRUE(m_hook.messages.empty());
    EXPECT_EQ(StoredLanguage(), "<none>");

    const int german = FindLanguageIndex("de_DE", false);
    // Choosing another language shows one box worded in the chosen language, not the running one,
    // and stores the locale, while GetCurrentLanguage stays unchanged.
    Choose(app, commands.GetLanguageItemId(german));
    ASSERT_EQ(m_hook.messages.size(), 1u);
    EXPECT_EQ(m_hook.messages[0], wxString(TranslateTo(L"This setting will be effective the next time the program is run.", german)));
    EXPECT_NE(m_hook.messages[0], "This setting will be effective the next time the program is run.");
    EXPECT_EQ(m_hook.captions[0], "Amplora Pro 3");
    EXPECT_EQ(StoredLanguage(), "de_DE");
    EXPECT_EQ(GetCurrentLanguage(), 0);  // the running texts stay as they were
    // The check mark follows the stored choice.
    EXPECT_EQ(Checked(languages), german);

    // Picked back: the running language is stored again, without a box.
    Choose(app, commands.GetLanguageItemId(0));
    EXPECT_EQ(m_hook.messages.size(), 1u);
    EXPECT_EQ(StoredLanguage(), GetLanguageLocale(0));
    EXPECT_EQ(Checked(languages), 0);
}

TEST_F(AppCommandsTest, DeclinedLanguageStoresNothingAndPutsTheCheckBack) {
    bool displayable = true;
    ImageAppHooks hooks;
    // When canDisplayLanguage returns false, a question box is shown and its answer decides
    // whether the change goes ahead.
    hooks.canDisplayLanguage = [&](int32_t) { return displayable; };
    wxEvtHandler app;
    wxMenu options;
    krImageAppCommands commands(&app, hooks);
    commands.AppendLanguageMenu(&options, 7000, 0);
    wxMenu* languages = commands.GetLanguageMenu();
    // Item ids start one above the given base, so language i has id 7001 + i.
    EXPECT_EQ(commands.GetLanguageItemId(0), 7001);

    const int german = FindLanguageIndex("de_DE", false), french = FindLanguageIndex("fr_FR", false),
              spanish = FindLanguageIndex("es_ES", false);
    // Refused before anything was confirmed: back to the running language.
    displayable = false;
    m_hook.answer = wxID_NO;
    // The check is moved by hand first, as a click would move it, so the test can see
    // ChangeLanguage move it back on refusal.
    languages->Check(7001 + german, true);
    EXPECT_FALSE(commands.ChangeLanguage("de_DE"));
    EXPECT_EQ(Checked(languages), 0);
    EXPECT_EQ(StoredLanguage(), "<none>");
    // The refusal box asks a question spread over more than one line.
    EXPECT_NE(m_hook.messages.back().Find("?"), wxNOT_FOUND);
    EXPECT_NE(m_hook.messages.back().Find("\n"), wxNOT_FOUND);

    displayable = true;
    m_hook.answer = wxID_OK;
    EXPECT_TRUE(commands.ChangeLanguage("de_DE"));
    EXPECT_TRUE(commands.ChangeLanguage("fr"));  // the two-letter fallback
    EXPECT_EQ(StoredLanguage(), "fr_FR");
    displayable = false;
    // wxID_CANCEL refuses like wxID_NO, and the check goes back to the last confirmed language,
    // French, not to the running one.
    m_hook.answer = wxID_CANCEL;
    languages->Check(7001 + spanish, true);
    EXPECT_FALSE(commands.ChangeLanguage("es_ES"));
    EXPECT_EQ(Checked(languages), french);
    EXPECT_EQ(StoredLanguage(), "fr_FR");
    // wxID_YES accepts just as wxID_OK does.
    m_hook.answer = wxID_YES;
    EXPECT_TRUE(commands.ChangeLanguage("es_ES"));
    EXPECT_EQ(StoredLanguage(), "es_ES");

    // An id beyond the languages is ignored.
    const size_t shown = m_hook.messages.size();
    // This id is one past the last language's id.
    Choose(app, 7001 + kLanguageCount);
    EXPECT_EQ(m_hook.messages.size(), shown);

    wxMenu few;
    krImageAppCommands limited(nullptr);
    // The third argument limits the submenu to five languages.
    limited.AppendLanguageMenu(&few, -1, 5);
    EXPECT_EQ(limited.GetLanguageMenu()->GetMenuItemCount(), 5u);
}

TEST_F(AppCommandsTest, ASecondApplicationGetsItsOwnSubmenus) {
    // Each run uses a fresh handler and commands object, checking that its submenus are created
    // and its commands reach its own hooks.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        int shownSize = -1;
        ImageAppHooks hooks;
        hooks.showToolBar = [&](int size) { shownSize = size; };
        auto app = std::make_unique<wxEvtHandler>();
        wxMenu options;
        krImageAppCommands commands(app.get(), hooks);
        commands.AppendLanguageMenu(&options, -1, 0);
        EXPECT_NE(commands.AppendToolbarMenu(&options), 0);
        ASSERT_NE(commands.GetLanguageMenu(), nullptr);
        ASSERT_NE(commands.GetToolbarMenu(), nullptr);
        const size_t before = m_hook.messages.size();
        Choose(*app, commands.GetLanguageItemId(FindLanguageIndex("it_IT", false)));
        EXPECT_EQ(m_hook.messages.size(), before + 1);
        // Toolbar item 3 passes size 64 to the showToolBar hook.
        Choose(*app, commands.GetToolbarItemId(3));
        EXPECT_EQ(shownSize, 64);
    }
}

TEST_F(AppCommandsTest, ToolbarSizeIsStoredNegated) {
    struct Case {
        long stored;
        int size;
    };
    // Each case writes a raw ViewToolbar value and expects the size AppendToolbarMenu returns; 1
    // and -1 differ, giving 32 and 16, while 3 and -3 both give 64.
    for (const Case& c : {Case{-3, 64}, Case{1, 32}, Case{7, 32}, Case{0, 0}, Case{-1, 16}, Case{3, 64}}) {
        SCOPED_TRACE(c.stored);
        // The unique_ptr deletes the config object at the end of the statement, before the
        // commands read the value.
        std::unique_ptr<wxConfigBase>(GetProductConfig(true))->Write("ViewToolbar", c.stored);
        wxMenu view;
        krImageAppCommands commands(nullptr);
        EXPECT_EQ(commands.AppendToolbarMenu(&view), c.size);
        // A second call adds nothing and returns 0, leaving a single item in the menu.
        EXPECT_EQ(commands.AppendToolbarMenu(&view), 0);
        EXPECT_EQ(view.GetMenuItemCount(), 1u);
    }

    int shownSize = -1;
    ImageAppHooks hooks;
    hooks.showToolBar = [&](int size) { shownSize = size; };
    wxEvtHandler app;
    wxMenu view;
    krImageAppCommands commands(&app, hooks);
    commands.AppendToolbarMenu(&view);
    Choose(app, commands.GetToolbarItemId(1));  // Small
    EXPECT_EQ(shownSize, 16);
    // Choosing Small writes -1 back to the settings.
    EXPECT_EQ(std::unique_ptr<wxConfigBase>(GetProductConfig(true))->ReadLong("ViewToolbar", 99), -1);
}

TEST_F(AppCommandsTest, PrintCommandFollowsThePrintProgram) {
    // The frame owns the toolbar shared by the three blocks below.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "print");
    wxToolBar* toolbar = frame->CreateToolBar();
    toolbar->AddTool(wxID_OPEN, "Open", wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR));
    toolbar->AddTool(wxID_SAVEAS, "Save As", wxArtProvider::GetBitmap(wxART_FILE_SAVE_AS, wxART_TOOLBAR));
    toolbar->AddTool(wxID_HELP, "Help", wxArtProvider::GetBitmap(wxART_HELP, wxART_TOOLBAR));
    toolbar->Realize();
    const auto fileMenu = [] {
        auto menu = std::make_unique<wxMenu>();
        menu->Append(wxID_OPEN, "Open");
        menu->Append(wxID_SAVEAS, "Save As");
        menu->Append(wxID_EXIT, "Exit");
        return menu;
    };

    // No print program: nothing added.
    {
        wxEvtHandler app;
        krImageAppCommands commands(&app);
        auto menu = fileMenu();
        commands.AppendPrintCommands(menu.get(), toolbar);
        EXPECT_EQ(menu->GetMenuItemCount(), 3u);
        EXPECT_EQ(toolbar->GetToolPos(wxID_PRINT), wxNOT_FOUND);
    }

    // Registered: after Save As behind a separator, and after the tool.
    {
        // The directory need not exist for the print item and tool to be added.
        std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->Write("InstallationDir", "/nonexistent");
        wxEvtHandler app;
        krImageAppCommands commands(&app);
        auto menu = fileMenu();
        commands.AppendPrintCommands(menu.get(), toolbar);
        ASSERT_EQ(menu->GetMenuItemCount(), 5u);
        EXPECT_TRUE(menu->FindItemByPosition(2)->IsSeparator());
        EXPECT_EQ(menu->FindItemByPosition(3)->GetId(), wxID_PRINT);
        EXPECT_EQ(menu->FindItemByPosition(3)->GetItemLabel(), "Print...\tCtrl+P");
        // The tool is placed right after Save As, at position 2.
        EXPECT_EQ(toolbar->GetToolPos(wxID_PRINT), 2);
        commands.EnablePrintCommands(false);
        EXPECT_FALSE(menu->IsEnabled(wxID_PRINT));
        EXPECT_FALSE(toolbar->GetToolEnabled(wxID_PRINT));
        commands.EnablePrintCommands(true);
        EXPECT_TRUE(menu->IsEnabled(wxID_PRINT));

        wxMenu noSave;
        noSave.Append(wxID_OPEN, "Open");
        // A menu with no Save As item gets no print item.
        commands.AppendPrintCommands(&noSave, nullptr);
        EXPECT_EQ(noSave.GetMenuItemCount(), 1u);
        // Removes the tool and the entry so that the next block starts unregistered.
        toolbar->DeleteTool(wxID_PRINT);
        std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->DeleteEntry("InstallationDir");
    }

    // Unavailable when chosen: the download question, Yes visits its page.
    {
        wxEvtHandler app;
        krImageAppCommands commands(&app);
        wxMenu menu;
        menu.Append(wxID_SAVE, "Save");
        // The print program is registered only while the commands are appended, so the Print
        // command exists but the program is unavailable when it is chosen.
        std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->Write("InstallationDir", "/nonexistent");
        commands.AppendPrintCommands(&menu, nullptr);
        std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->DeleteEntry("InstallationDir");
        // Answering Yes opens the download page through the recording launcher.
        m_hook.answer = wxID_YES;
        Choose(app, wxID_PRINT);
        ASSERT_EQ(m_hook.captions.size(), 1u);
        EXPECT_EQ(m_hook.captions[0], "Message");
        EXPECT_EQ(m_hook.messages[0], "To print you need Folioset.\nWould you like to download the application?");
        ASSERT_EQ(s_urls.size(), 1u);
        EXPECT_NE(s_urls[0].Find("page=products&product=Folioset"), wxNOT_FOUND);
    }
    // Destroy is deferred, so events are pumped to let the frame be deleted before the test ends.
    frame->Destroy();
    testsupport::PumpEvents(50);
}

}  // namespace
