#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/timer.h>

#include <functional>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "libs/wxkr/language.h"
#include "src/resizers/savedialog.h"

namespace {

// A selection over documents the test makes and owns.
class TestSelection : public apFilterDocSelection {
public:
    explicit TestSelection(int count) {
        m_docs = new DynList<FilterDoc>;
        for (int i = 0; i < count; ++i) m_docs->Append(new FilterDoc);
    }
    // The selection deletes only the list.
    ~TestSelection() override {
        for (FilterDoc* document : *m_docs) delete document;
    }
    void ReloadDocumentsUsingFile(const wxString& name) override { reloaded.push_back(name); }
    std::vector<wxString> reloaded;
};

// Runs the step every 20 ms inside the dialog's modal loop; a dialog still
// open after 10 s is ended so a failing test never hangs.
class Driver : public wxTimer {
public:
    Driver(wxDialog* dialog, std::function<void()> step) : m_dialog(dialog), m_step(std::move(step)) {
        Start(20);
    }
    void Notify() override {
        m_waited += 20;
        if (m_waited > 10000) {
            Stop();
            timedOut = true;
            if (m_dialog->IsModal()) m_dialog->EndModal(-1);
            return;
        }
        m_step();
    }
    bool timedOut = false;

private:
    wxDialog* m_dialog;
    std::function<void()> m_step;
    int m_waited = 0;
};

void Click(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// The output goes to a folder that does not exist, so the save fails.
void AimAtMissingFolder(FilterDoc* document) {
    document->SetOutputFileName(
        wxFileName(wxFileName::GetTempDir() + "/amplora-no-such-folder/out.tif"));
}

}  // namespace

TEST(SaveDialogTest, TimeFormatCountsTotalHours) {
    const struct {
        long ms;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {999, "00:00:00"}, {3723000, "01:02:03"}, {360000000, "100:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(SaveDialog::FormatTime(c.ms), c.text) << c.ms;
}

TEST(SaveDialogTest, DoSaveWithoutExactlyOneDocumentShowsNothing) {
    for (int count : {0, 2}) {
        TestSelection selection(count);
        EXPECT_TRUE(SaveDialog::DoSave(nullptr, &selection, false)) << count;
        EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u) << count;
    }
}

TEST(SaveDialogTest, ConstructionShowsTitlePauseAbortAndHidesBrowse) {
    TestSelection selection(1);
    AimAtMissingFolder(selection.GetSingleDoc());
    {
        SaveDialog dialog(nullptr, &selection, false);
        EXPECT_EQ(dialog.GetTitle(), "Save - " + selection.GetSingleDoc()->GetOutputPath());
        EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Pause");
        EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Abort");
        EXPECT_EQ(dialog.GetAbortButton()->GetId(), wxID_OK);
        EXPECT_FALSE(dialog.GetBrowseButton()->IsShown());
        EXPECT_EQ(dialog.GetElapsedValue()->GetLabel(), "00:00:00");
        EXPECT_TRUE(dialog.GetTimeLeftValue()->GetLabel().empty());
        // Room for the widest time the values will show.
        const int wide = dialog.GetElapsedValue()->GetTextExtent("5555:55:55").x;
        EXPECT_GE(dialog.GetElapsedValue()->GetSize().x, wide);
        EXPECT_GE(dialog.GetTimeLeftValue()->GetSize().x, wide);
    }
    SaveDialog forPrint(nullptr, &selection, true);
    EXPECT_EQ(forPrint.GetTitle(), "Saving for print...");
}

TEST(SaveDialogTest, FailedSaveEndsWithCloseAndNoBrowse) {
    TestSelection selection(1);
    AimAtMissingFolder(selection.GetSingleDoc());
    SaveDialog dialog(nullptr, &selection, false);
    bool checked = false;
    Driver driver(&dialog, [&] {
        if (checked || dialog.GetAbortButton()->GetLabelText() != "Close") return;
        checked = true;
        EXPECT_FALSE(dialog.GetBrowseButton()->IsShown());
        EXPECT_FALSE(dialog.GetPauseButton()->IsShown());
        EXPECT_EQ(dialog.GetJob(), nullptr);
        EXPECT_EQ(dialog.GetTimeLeftValue()->GetLabel(), "00:00:00");
        Click(dialog.GetAbortButton());
    });
    EXPECT_FALSE(dialog.Run());
    EXPECT_TRUE(checked);
    EXPECT_FALSE(driver.timedOut);
    EXPECT_FALSE(wxFileName::FileExists(selection.GetSingleDoc()->GetOutputPath()));
}

TEST(SaveDialogTest, CancelAfterTheEndClosesWithTheResult) {
    // Escape and the close box arrive as the Cancel id.
    TestSelection selection(1);
    AimAtMissingFolder(selection.GetSingleDoc());
    SaveDialog dialog(nullptr, &selection, false);
    Driver driver(&dialog, [&] {
        if (dialog.GetAbortButton()->GetLabelText() != "Close" || !dialog.IsModal()) return;
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        dialog.GetEventHandler()->ProcessEvent(cancel);
    });
    EXPECT_FALSE(dialog.Run());
    EXPECT_FALSE(driver.timedOut);
}

TEST(SaveDialogTest, ForPrintClosesItselfWhenTheJobStops) {
    TestSelection selection(1);
    AimAtMissingFolder(selection.GetSingleDoc());
    SaveDialog dialog(nullptr, &selection, true);
    Driver driver(&dialog, [] {});
    EXPECT_FALSE(dialog.Run());
    EXPECT_FALSE(driver.timedOut);
}

TEST(SaveDialogTest, GermanLabels) {
    SetLanguage(FindLanguageIndex("de_DE", false));
    TestSelection selection(1);
    AimAtMissingFolder(selection.GetSingleDoc());
    {
        SaveDialog dialog(nullptr, &selection, false);
        EXPECT_TRUE(dialog.GetTitle().StartsWith("Speichern - "));
        EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Pause");
        EXPECT_EQ(dialog.GetBrowseButton()->GetLabelText(), "Ordner anzeigen");
        EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Abbrechen");
        bool closed = false;
        Driver driver(&dialog, [&] {
            if (closed || dialog.GetAbortButton()->GetLabelText() != wxString::FromUTF8("Schließen")) return;
            closed = true;
            Click(dialog.GetAbortButton());
        });
        EXPECT_FALSE(dialog.Run());
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(SaveDialog(nullptr, &selection, true).GetTitle(), wxString::FromUTF8("Speichern für den Druck..."));
    SetLanguage(0);
}
