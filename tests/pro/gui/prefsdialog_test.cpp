// The preferences dialog over registered test methods, shown modally under
// Xvfb; the modal loop is driven from queued calls that act on the pages and
// end the dialog.
#include "pro/prefsdialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/config.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include <functional>
#include <memory>
#include <vector>

#include "common/resamplers/filter.h"
#include "formats/codec.h"
#include "pro/methodview.h"
#include "pro/preferences.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/support/gui_support.h"

using testdoubles::MethodSpec;

namespace {

// The four-letter key serves both as the method's code and as its config key.
MethodSpec Spec(const char (&key)[5], std::vector<testdoubles::PresetSpec> presets) {
    MethodSpec spec;
    spec.id = FourCharCode(key);
    spec.key = key;
    spec.presets = std::move(presets);
    return spec;
}

// Only a prefs dialog that is currently modal is returned, which means its loop is already
// running.
apPrefsDialog* FindShownDialog() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<apPrefsDialog*>(window); dialog && dialog->IsModal()) return dialog;
    return nullptr;
}

// Opens the dialog and runs act once it runs modally; act must end it.
void RunDialog(apMethodView* view, std::function<void(apPrefsDialog*)> act) {
    bool acted = false;
    // Two nested CallAfter calls push act one more event-loop pass back, so it runs inside the
    // modal loop once the dialog is up; if no dialog is found, act never runs and the test fails.
    wxTheApp->CallAfter([&] {
        wxTheApp->CallAfter([&] {
            if (apPrefsDialog* dialog = FindShownDialog()) {
                acted = true;
                act(dialog);
            }
        });
    });
    ShowPrefsDialog(nullptr, view);
    EXPECT_TRUE(acted);
}

void Press(wxWindow* dialog, int id) {
    wxWindow* button = dialog->FindWindow(id);
    // ASSERT in a void function fails and returns; the event is then not sent.
    ASSERT_NE(button, nullptr);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void Click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void ChooseMethod(apPresetPrefsPanel* page, int index) {
    wxChoice* choice = page->GetMethodChoice();
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetInt(index);
    event.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(event);
}

// Flips the item's check and sends the event a user's click on the box would raise.
void Toggle(apPresetPrefsPanel* page, unsigned item) {
    wxCheckListBox* list = page->GetPresetList();
    list->Check(item, !list->IsChecked(item));
    wxCommandEvent event(wxEVT_CHECKLISTBOX, list->GetId());
    event.SetInt(static_cast<int>(item));
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
}

// The first direct child button that is not the Enable-all button.
wxButton* DisableAllButton(apPresetPrefsPanel* page) {
    for (wxWindow* child : page->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child); button && button != page->GetEnableAllButton())
            return button;
    return nullptr;
}

std::vector<bool> Checks(apPresetPrefsPanel* page) {
    std::vector<bool> checks;
    for (unsigned i = 0; i < page->GetPresetList()->GetCount(); ++i)
        checks.push_back(page->GetPresetList()->IsChecked(i));
    return checks;
}

// One entry per built-in preset, in list order: whether kPresetEnabled is set.
std::vector<bool> Flags(const Filter* method) {
    std::vector<bool> flags;
    const std::unique_ptr<PresetList> presets = method->GetBuiltInPresets();
    for (const apMethodPreset* preset : *presets)
        flags.push_back((preset->GetFlags() & kPresetEnabled) != 0);
    return flags;
}

class PrefsDialogTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Registered in this order, the methods are registry indices 0, 1 and 2, with three, two
        // and one presets.
        m_alpha = Register(Spec("alph", {{L"Sharp", L""}, {L"Soft", L""}, {L"Smooth", L""}}));
        m_beta = Register(Spec("beta", {{L"Photo", L""}, {L"Text", L""}}));
        m_gamma = Register(Spec("gamm", {{L"Plain", L""}}));
        s_prefsPage = 0;
        // -1 stands for no stored format page yet; the compression values are saved here and
        // restored in TearDown.
        s_formatPage = -1;
        m_savedTiff = s_tiffCompression;
        m_savedPng = s_pngCompressionLevel;
    }
    void TearDown() override {
        delete m_view;
        if (m_frame) m_frame->Destroy();
        testsupport::PumpEvents(20);
        s_tiffCompression = m_savedTiff;
        s_pngCompressionLevel = m_savedPng;
        s_prefsPage = 0;
        s_formatPage = -1;
        EngineTest::TearDown();
    }

    // Writes stored entries and loads them as start-up does.
    void StartWith(const std::vector<std::pair<const char*, const char*>>& stored) {
        {
            std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
            for (const auto& [key, names] : stored) config->Write(wxString("/Resize Methods/") + key + "/DisabledPresets", names);
        }
        LoadDisabledPresets();
    }

    static wxString Stored(const char* key) {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        return config->Read(wxString("/Resize Methods/") + key + "/DisabledPresets", "<none>");
    }
    static bool HasGroup(const char* key) {
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        return config->HasGroup(wxString("/Resize Methods/") + key);
    }

    // The method box in a frame, showing the method of the index.
    apMethodView* OpenMethodView(int index) {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Method box", wxDefaultPosition, wxSize(520, 640));
        m_view = new apMethodView(m_frame);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_view->GetPanel(), 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        m_frame->Show();
        // The view shows the method without any document.
        m_view->ShowMethod(GetFilter(index), false);
        testsupport::PumpEvents(20);
        return m_view;
    }

    testdoubles::TestMethod* m_alpha = nullptr;
    testdoubles::TestMethod* m_beta = nullptr;
    testdoubles::TestMethod* m_gamma = nullptr;
    wxFrame* m_frame = nullptr;
    apMethodView* m_view = nullptr;

private:
    int m_savedTiff = 0, m_savedPng = 0;
};

TEST_F(PrefsDialogTest, LayoutAndTheFirstPagesShown) {
    // Index 1 is beta, with the presets "Photo" and "Text".
    apMethodView* view = OpenMethodView(1);
    ASSERT_EQ(view->GetSelectedMethod(), 1);
    RunDialog(view, [&](apPrefsDialog* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "Preferences");
        EXPECT_GE(dialog->GetNotebook()->GetMinSize().x, 320);
        EXPECT_GE(dialog->GetNotebook()->GetMinSize().y, 320);
        ASSERT_EQ(dialog->GetNotebook()->GetPageCount(), 2u);
        EXPECT_EQ(dialog->GetNotebook()->GetPageText(0), "Presets");
        EXPECT_EQ(dialog->GetNotebook()->GetPageText(1), "Image Formats");
        EXPECT_EQ(dialog->GetNotebook()->GetSelection(), 0);
        apPresetPrefsPanel* page = dialog->GetPresetPage();
        EXPECT_EQ(page->GetMethodChoice()->GetCount(), 3u);
        EXPECT_EQ(page->GetMethodChoice()->GetSelection(), 1);  // the method view's method
        // The minimum does not cut a wider page.
        EXPECT_GE(page->GetMethodChoice()->GetSize().x, page->GetMethodChoice()->GetBestSize().x);
        EXPECT_EQ(page->GetPresetList()->GetString(0), "Photo");
        EXPECT_EQ(page->GetPresetList()->GetCount(), 2u);
        EXPECT_EQ(apPresetPrefsPanel::GetFilterInfos().Count(), 3);
        // Mnemonics on the page's buttons.
        EXPECT_NE(page->GetEnableAllButton()->GetLabel().Find('&'), wxNOT_FOUND);
        // Image Formats: TIFF first.
        EXPECT_EQ(dialog->GetFormatPage()->GetChoicebook()->GetSelection(), 2);
        EXPECT_EQ(dialog->GetFormatPage()->GetChoicebook()->GetPageText(2), "TIFF");
        testsupport::SaveScreenshot(dialog, "prefs_presets");

        // Leave on the formats page showing PNG.
        dialog->GetNotebook()->SetSelection(1);
        dialog->GetFormatPage()->GetChoicebook()->SetSelection(1);
        testsupport::PumpEvents(50);
        testsupport::SaveScreenshot(dialog, "prefs_formats");
        // OK stores the notebook page and the format page shown.
        Press(dialog, wxID_OK);
    });
    EXPECT_EQ(s_prefsPage, 1);
    EXPECT_EQ(s_formatPage, 1);

    // The next opening shows the pages stored; Cancel keeps them.
    RunDialog(view, [&](apPrefsDialog* dialog) {
        EXPECT_EQ(dialog->GetNotebook()->GetSelection(), 1);
        EXPECT_EQ(dialog->GetFormatPage()->GetChoicebook()->GetSelection(), 1);
        dialog->GetNotebook()->SetSelection(0);
        dialog->GetFormatPage()->GetChoicebook()->SetSelection(0);
        Press(dialog, wxID_CANCEL);
    });
    EXPECT_EQ(s_prefsPage, 1);
    EXPECT_EQ(s_formatPage, 1);
}

TEST_F(PrefsDialogTest, WithoutMethodViewTheDefaultMethodShowsFirst) {
    RunDialog(nullptr, [&](apPrefsDialog* dialog) {
        EXPECT_EQ(dialog->GetPresetPage()->GetMethodChoice()->GetSelection(), GetDefaultFilterIndex());
        Press(dialog, wxID_OK);
    });
}

TEST_F(PrefsDialogTest, OkWithoutChangesWritesAndDeletesNothing) {
    // beta's "Text" starts disabled.
    StartWith({{"beta", "Text"}});
    const std::string before = Get(ProductFile());
    RunDialog(nullptr, [&](apPrefsDialog* dialog) {
        // Looking at each method, ending on gamma's single preset, counts as a visit but changes
        // nothing.
        for (int i = 0; i < 3; ++i) ChooseMethod(dialog->GetPresetPage(), i);  // every method looked at
        EXPECT_EQ(Checks(dialog->GetPresetPage()), (std::vector<bool>{true}));
        ChooseMethod(dialog->GetPresetPage(), 1);
        EXPECT_EQ(Checks(dialog->GetPresetPage()), (std::vector<bool>{true, false}));
        Press(dialog, wxID_OK);
    });
    // The settings file is byte for byte as before, and the flags still match the stored entry.
    EXPECT_EQ(Get(ProductFile()), before);
    EXPECT_EQ(Flags(m_beta), (std::vector<bool>{true, false}));
}

TEST_F(PrefsDialogTest, DisablingAllStoresTheJoinedNamesAndEnablingDeletesTheEntry) {
    apMethodView* view = OpenMethodView(0);
    RunDialog(view, [&](apPrefsDialog* dialog) {
        Click(DisableAllButton(dialog->GetPresetPage()));
        EXPECT_EQ(Checks(dialog->GetPresetPage()), (std::vector<bool>{false, false, false}));
        Press(dialog, wxID_OK);
    });
    // Disabling all stores the names joined with '|', in preset order.
    EXPECT_EQ(Stored("alph"), "Sharp|Soft|Smooth");
    EXPECT_EQ(Flags(m_alpha), (std::vector<bool>{false, false, false}));
    // The method view lost the presets: only "Custom-made" is left.
    EXPECT_EQ(view->GetPage(0)->GetPresetChoice()->GetCount(), 1u);
    // What start-up reads back.
    {
        // Every preset is enabled again by hand so that only the stored entry can disable them.
        const std::unique_ptr<PresetList> presets = m_alpha->GetBuiltInPresets();
        for (apMethodPreset* preset : *presets) preset->SetFlags(preset->GetFlags() | kPresetEnabled);
    }
    LoadDisabledPresets();
    EXPECT_EQ(Flags(m_alpha), (std::vector<bool>{false, false, false}));

    RunDialog(view, [&](apPrefsDialog* dialog) {
        apPresetPrefsPanel* page = dialog->GetPresetPage();
        ChooseMethod(page, 0);
        EXPECT_EQ(Checks(page), (std::vector<bool>{false, false, false}));
        Click(page->GetEnableAllButton());
        Press(dialog, wxID_OK);
    });
    // Enabling all deletes the entry and the whole method group, rather than storing an empty
    // list.
    EXPECT_EQ(Stored("alph"), "<none>");
    EXPECT_FALSE(HasGroup("alph"));
    EXPECT_EQ(Flags(m_alpha), (std::vector<bool>{true, true, true}));
    // Three presets plus "Custom-made".
    EXPECT_EQ(view->GetPage(0)->GetPresetChoice()->GetCount(), 4u);
}

TEST_F(PrefsDialogTest, EnableAllThenOneUncheckedStoresExactlyThatName_UnvisitedKeepTheirEntries) {
    // gamma's stored entry names a preset that no longer exists: untouched too.
    StartWith({{"alph", "Sharp|Soft"}, {"beta", "Photo"}, {"gamm", "Gone"}});
    RunDialog(nullptr, [&](apPrefsDialog* dialog) {
        apPresetPrefsPanel* page = dialog->GetPresetPage();
        ChooseMethod(page, 0);
        EXPECT_EQ(Checks(page), (std::vector<bool>{false, false, true}));
        Click(page->GetEnableAllButton());
        // Item 2 is "Smooth", unchecked after Enable all.
        Toggle(page, 2);
        // Unstored marks survive a look at another method.
        ChooseMethod(page, 2);
        ChooseMethod(page, 0);
        EXPECT_EQ(Checks(page), (std::vector<bool>{true, true, false}));
        Press(dialog, wxID_OK);
    });
    // Only the one unchecked name is stored; beta and gamma, never visited, keep their entries,
    // including the name of a preset that does not exist.
    EXPECT_EQ(Stored("alph"), "Smooth");
    EXPECT_EQ(Flags(m_alpha), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(Stored("beta"), "Photo");
    EXPECT_EQ(Flags(m_beta), (std::vector<bool>{false, true}));
    EXPECT_EQ(Stored("gamm"), "Gone");
}

TEST_F(PrefsDialogTest, CancelEscapeAndTheCloseBoxStoreNothing) {
    const std::vector<std::pair<const char*, std::function<void(apPrefsDialog*)>>> ways = {
        {"Cancel", [](apPrefsDialog* dialog) { Press(dialog, wxID_CANCEL); }},
        {"Escape",
         [](apPrefsDialog* dialog) {
             // Escape reaches the dialog as a char-hook event, as a key press would.
             wxKeyEvent key(wxEVT_CHAR_HOOK);
             key.m_keyCode = WXK_ESCAPE;
             key.SetEventObject(dialog);
             dialog->GetEventHandler()->ProcessEvent(key);
         }},
        {"close box", [](apPrefsDialog* dialog) { dialog->Close(); }},
    };
    // For each way of closing, alpha's presets are disabled and the pages switched before the
    // dialog ends.
    for (const auto& [name, end] : ways) {
        SCOPED_TRACE(name);
        const std::string before = Get(ProductFile());
        const int pngLevel = s_pngCompressionLevel;
        RunDialog(nullptr, [&](apPrefsDialog* dialog) {
            apPresetPrefsPanel* page = dialog->GetPresetPage();
            ChooseMethod(page, 0);
            Click(DisableAllButton(page));
            dialog->GetNotebook()->SetSelection(1);
            dialog->GetFormatPage()->GetChoicebook()->SetSelection(0);
            end(dialog);
        });
        // None of them writes the file, changes a preset flag, keeps the page choice or touches
        // the PNG level.
        EXPECT_EQ(Get(ProductFile()), before);
        EXPECT_EQ(Flags(m_alpha), (std::vector<bool>{true, true, true}));
        EXPECT_EQ(s_prefsPage, 0);
        EXPECT_EQ(s_formatPage, 2);  // -1 became the last page when the page was built
        EXPECT_EQ(s_pngCompressionLevel, pngLevel);
    }
}

}  // namespace
