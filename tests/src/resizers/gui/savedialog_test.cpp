/*
 * Tests the save-progress dialog: its time format, its labels and button states before, during and
 * after a save, and how it answers Abort, Cancel, Escape and the close box. The tests without a
 * job aim the output at a missing folder, so each save fails quickly. The job tests open a
 * generated 7×5 source through a copy method held at a latch before its third row, and write with
 * the TIFF writer or with a gated fake writer. A Driver timer calls a Script inside the dialog's
 * modal loop, and modal hooks answer and record the message boxes. The shared atomic flags form a
 * gate between the fake encoders on the worker and the test on the main thread.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/regex.h>
#include <wx/timer.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "formats/tifcodec.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/language.h"
#include "pro/codechooks.h"
#include "src/cache/imagecache.h"
#include "src/resizers/savedialog.h"
#include "tests/common/copy_method.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"

namespace {

// A selection over documents the test makes and owns.
class TestSelection : public apFilterDocSelection {
public:
    // Builds the list that the base class deletes and fills it with count new documents; a count
    // of 0 gives an empty selection.
    explicit TestSelection(int count) {
        m_docs = new DynList<FilterDoc>;
        for (int i = 0; i < count; ++i) m_docs->Append(new FilterDoc);
    }
    // The selection deletes only the list.
    ~TestSelection() override {
        // Deletes each document first, because the base destructor deletes only the list and would
        // leave the documents behind.
        for (FilterDoc* document : *m_docs) delete document;
    }
    // Records the name instead of reloading anything, so a test can check which output path the
    // dialog asked the documents to reload.
    void ReloadDocumentsUsingFile(const wxString& name) override { reloaded.push_back(name); }
    std::vector<wxString> reloaded;
};

// Runs the step every 20 ms inside the dialog's modal loop; a dialog still
// open after 10 s is ended so a failing test never hangs.
class Driver : public wxTimer {
public:
    // Starts a repeating 20 ms timer at once. It only fires while events are delivered, that is
    // inside Run's modal loop or a nested loop such as a message box.
    Driver(wxDialog* dialog, std::function<void()> step) : m_dialog(dialog), m_step(std::move(step)) {
        Start(20);
    }
    void Notify() override {
        // Counts nominal ticks, not wall time: the 10000 limit is 500 ticks, so a slow event loop
        // stretches the real wait.
        m_waited += 20;
        if (m_waited > 10000) {
            Stop();
            timedOut = true;
            // EndModal is called only while the dialog is still modal. The step is skipped on this
            // tick, and timedOut lets each test assert that the loop ended on its own.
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

// Steps run in order inside the modal loop, each as soon as its condition
// holds.
class Script {
public:
    // Appends a step and returns the script, so When calls can be chained. A step's condition is
    // not evaluated until every earlier step has run.
    Script& When(std::function<bool()> condition, std::function<void()> action) {
        m_steps.emplace_back(std::move(condition), std::move(action));
        return *this;
    }
    void operator()() {
        // At most one action runs per call, so consecutive steps always fall on different ticks. A
        // condition is evaluated again on every tick until it holds, so a condition with side
        // effects repeats them each time.
        if (m_next < m_steps.size() && m_steps[m_next].first()) m_steps[m_next++].second();
    }
    // True once every step has run; a script with no steps counts as done from the start.
    bool Done() const { return m_next == m_steps.size(); }

private:
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    size_t m_next = 0;
};

void Click(wxButton* button) {
    // Sends the button event straight to the button's handler, as a real click would. It is
    // handled synchronously, so when Click returns the dialog has reacted, including any message
    // box it opened and answered.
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

// Hours are not wrapped at 24. 3723000 ms is 3600000 + 120000 + 3000, giving 01:02:03. 360000000
// ms is 100 hours and shows three hour digits. 999 ms is truncated to 00:00:00.
TEST(SaveDialogTest, TimeFormatCountsTotalHours) {
    const struct {
        long ms;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {999, "00:00:00"}, {3723000, "01:02:03"}, {360000000, "100:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(SaveDialog::FormatTime(c.ms), c.text) << c.ms;
}

// With zero or two documents, DoSave returns true and no top-level window is left, which is
// counted through wxTopLevelWindows.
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
        // Scoped so this dialog is destroyed before the for-print dialog below is built on the
        // same selection.
        SaveDialog dialog(nullptr, &selection, false);
        EXPECT_EQ(dialog.GetTitle(), "Save - " + selection.GetSingleDoc()->GetOutputPath());
        EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Pause");
        EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Abort");
        // The Abort button carries the wxID_OK id while still labelled Abort.
        EXPECT_EQ(dialog.GetAbortButton()->GetId(), wxID_OK);
        EXPECT_FALSE(dialog.GetBrowseButton()->IsShown());
        EXPECT_EQ(dialog.GetElapsedValue()->GetLabel(), "00:00:00");
        EXPECT_TRUE(dialog.GetTimeLeftValue()->GetLabel().empty());
        // Room for the widest time the values will show.
        const int wide = dialog.GetElapsedValue()->GetTextExtent("5555:55:55").x;
        // Each value field must be at least as wide as the widest expected text, so long elapsed
        // or remaining times are not cut off.
        EXPECT_GE(dialog.GetElapsedValue()->GetSize().x, wide);
        EXPECT_GE(dialog.GetTimeLeftValue()->GetSize().x, wide);
    }
    // With forPrint true, the title is a fixed text and does not name the output path.
    SaveDialog forPrint(nullptr, &selection, true);
    EXPECT_EQ(forPrint.GetTitle(), "Saving for print...");
}

TEST(SaveDialogTest, FailedSaveEndsWithCloseAndNoBrowse) {
    TestSelection selection(1);
    AimAtMissingFolder(selection.GetSingleDoc());
    SaveDialog dialog(nullptr, &selection, false);
    bool checked = false;
    // The checks run only once, on the first tick where the Abort button reads Close; checked
    // keeps a later tick from clicking again.
    Driver driver(&dialog, [&] {
        if (checked || dialog.GetAbortButton()->GetLabelText() != "Close") return;
        checked = true;
        EXPECT_FALSE(dialog.GetBrowseButton()->IsShown());
        EXPECT_FALSE(dialog.GetPauseButton()->IsShown());
        // Once the failed job has ended, GetJob is null and the time left reads zero.
        EXPECT_EQ(dialog.GetJob(), nullptr);
        EXPECT_EQ(dialog.GetTimeLeftValue()->GetLabel(), "00:00:00");
        Click(dialog.GetAbortButton());
    });
    // Run returns false for a failed save even though the user closed the dialog with the Close
    // button.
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
        // The Cancel id goes to the dialog's own handler, not to a button; it waits for both the
        // Close label and the modal loop.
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
    // An empty step: the driver serves only as the 10 s guard, because the for-print dialog must
    // end its own loop when the job stops.
    Driver driver(&dialog, [] {});
    EXPECT_FALSE(dialog.Run());
    EXPECT_FALSE(driver.timedOut);
}

TEST(SaveDialogTest, GermanLabels) {
    // The language is switched before the dialog is built, since the labels are checked right
    // after construction. SetLanguage(0) at the end restores it for the tests that follow.
    SetLanguage(FindLanguageIndex("de_DE", false));
    TestSelection selection(1);
    AimAtMissingFolder(selection.GetSingleDoc());
    {
        SaveDialog dialog(nullptr, &selection, false);
        EXPECT_TRUE(dialog.GetTitle().StartsWith("Speichern - "));
        EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Pause");
        // The Browse button already has its translated label even while it is hidden.
        EXPECT_EQ(dialog.GetBrowseButton()->GetLabelText(), "Ordner anzeigen");
        EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Abbrechen");
        bool closed = false;
        Driver driver(&dialog, [&] {
            // FromUTF8 decodes the literal explicitly, so the comparison does not depend on how
            // the source file's encoding is read.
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

// ---- with a real job: a generated source, the real TIFF writer, a method
// held before its third row until the test lets it go.

namespace {

using testdoubles::CopyMethod;
namespace fs = std::filesystem;

// Answers the message boxes (the abort question) and lets every other modal
// dialog, the progress dialog itself, run its own loop.
class AbortAnswer : public wxModalDialogHook {
public:
    // Registering applies the hook to every modal dialog while this object lives. The destructor
    // unregisters it, so each hook is scoped to one dialog.
    AbortAnswer(SaveDialog* dialog, int answer) : answer(answer), m_dialog(dialog) { Register(); }
    ~AbortAnswer() override { Unregister(); }

    int answer;
    int asked = 0;
    int askedWhilePaused = 0;
    // Runs on the main thread while the question is open.
    std::function<void()> beforeAnswer;

protected:
    // Returning wxID_NONE lets any dialog that is not a message box, the save dialog included, run
    // normally. A message box is counted and answered without being shown.
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box) return wxID_NONE;
        ++asked;
        EXPECT_EQ(box->GetMessage(), "Are you sure you want to abort?");
        // In the No test, askedWhilePaused is 1 even when Pause was never clicked, so the dialog
        // pauses the job while it asks.
        if (m_dialog->GetJob() && m_dialog->GetJob()->IsPaused()) ++askedWhilePaused;
        // Runs inside the question before the answer reaches the dialog, letting a test move the
        // worker or pump events while the question is open.
        if (beforeAnswer) beforeAnswer();
        return answer;
    }
    void Exit(wxDialog*) override {}

private:
    SaveDialog* m_dialog;
};

// The fake writers' gate: the worker waits at it until the test opens it.
std::atomic<bool> s_atGate{false}, s_gateOpen{false}, s_asking{false};

wxString s_openedFolder;
// Stands in for the folder opener: it stores the folder it was given and reports success, so the
// dialog stays open.
bool RecordFolder(const wxString& folder) {
    s_openedFolder = folder;
    return true;
}

class SaveDialogJobTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Clears the cached source images, so an image left by an earlier test is not reused.
        ResetSourceImageCaches();
        // Resets the synthetic source to a fresh spec, then sets it to 7×5; ExpectWritten's size
        // floor and row count rely on these two values.
        imagetest::Synth() = imagetest::SynthSpec();
        imagetest::Synth().width = 7;
        imagetest::Synth().height = 5;
        imagetest::Synth().format = PixelFormat::FromCode(25);
        // The synthetic codec reads the source and the TIFF codec writes the output; the gated
        // tests register fake writers on top.
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        RegisterFormatCodec(CreateTifCodec);
        // No write-error handler by default, so AskingEncoder fails at once unless a test installs
        // AskRetry.
        s_writeErrorHandler = nullptr;
        CopyMethod::rowsDone = 0;
        // Armed at 2, so the copy method holds before its third row until the test opens the
        // latch.
        CopyMethod::latch.Arm(2);
        testdoubles::MethodSpec spec;
        spec.key = "copy";
        auto* method = new CopyMethod(spec);
        // The product config is only needed to register the filter and is deleted when SetUp
        // returns.
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        RegisterFilter(method, config.get());
        m_doc = m_selection.GetSingleDoc();
        ASSERT_TRUE(m_doc->OpenImage(imagetest::WriteSynthFile(m_dir, "source.syn"), ""));
        m_doc->SetFilter(method);
        m_doc->SetOutputFileName(wxFileName(wxString::FromUTF8(m_dir.File("out.tif"))));
        m_doc->SetOutputFormat("tif");
        // Overwrite mode replaces an existing out.tif without asking the user.
        m_doc->m_fileExistsAction = FilterDoc::kOverwrite;
        // Keeps the previous opener so TearDown can put it back.
        m_previousOpener = SetFolderOpener(RecordFolder);
        s_openedFolder.clear();
    }
    void TearDown() override {
        SetFolderOpener(m_previousOpener);
        // Arm(-1) leaves the method unheld, which ForPrintClosesItselfAfterASuccess relies on to
        // run the whole save; no later test starts with the method held.
        CopyMethod::latch.Arm(-1);
        ResetSourceImageCaches();
        EngineTest::TearDown();
    }
    // True once the copy method has reached its latch, meaning the job is running and stopped
    // mid-image.
    static bool Held() { return CopyMethod::latch.Reached(); }
    // To the fake writer (registered by the test), whose gate starts shut.
    void OutputThroughGate() {
        // The gated tests hold the worker in the encoder instead of the method, so the latch is
        // disarmed. The gate flags are reset on every call because loops reuse them between cases.
        CopyMethod::latch.Arm(-1);
        m_doc->SetOutputFileName(wxFileName(wxString::FromUTF8(m_dir.File("out.fake"))));
        m_doc->SetOutputFormat("fake");
        s_atGate = s_gateOpen = s_asking = false;
    }
    // The Pause button hides when the job ends, whether it succeeded or failed, so this serves as
    // the end signal.
    static bool Ended(SaveDialog& dialog) { return !dialog.GetPauseButton()->IsShown(); }
    // Uses symlink_status, so a dangling link still counts as existing.
    bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(m_dir.File(name))); }
    // A TIFF file of the whole image, not what was there before.
    void ExpectWritten() {
        const std::string bytes = testsupport::ReadFileBytes(m_dir.File("out.tif"));
        // More than 7×5×6 = 210 bytes, which rules out the three-byte "old" file written earlier.
        ASSERT_GT(bytes.size(), 7u * 5u * 6u);
        // The length of 4 is given because both TIFF signatures contain a NUL byte; either byte
        // order is accepted.
        EXPECT_TRUE(bytes.compare(0, 4, "II*\0", 4) == 0 || bytes.compare(0, 4, "MM\0*", 4) == 0);
        EXPECT_EQ(CopyMethod::rowsDone, 5);
        // The rows count of 5 shows the whole image was copied, and no part files may be left next
        // to the output.
        EXPECT_TRUE(testsupport::PartFilesOf(m_dir.File("out.tif")).empty());
    }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
    TestSelection m_selection{1};
    FilterDoc* m_doc = nullptr;
    FolderOpener m_previousOpener = nullptr;
};

}  // namespace

TEST_F(SaveDialogJobTest, SuccessEndsWithDoneFocusedAndBrowse) {
    // A pre-existing output makes OutputExisted true and leads to the reload check once the save
    // is done.
    testsupport::WriteFileBytes(m_dir.File("out.tif"), "old");
    SaveDialog dialog(nullptr, &m_selection, false);
    Script script;
    script
        .When(Held,
              [&] {
                  EXPECT_TRUE(dialog.GetPauseButton()->IsShown());
                  EXPECT_FALSE(dialog.GetBrowseButton()->IsShown());
                  EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Abort");
                  EXPECT_TRUE(SaveDialog::OutputExisted());
                  EXPECT_TRUE(m_selection.reloaded.empty());
                  // Lets the held method go on to its remaining rows.
                  CopyMethod::latch.Open();
              })
        .When([&] { return Ended(dialog); },
              [&] {
                  EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Done");
                  // After a success, the Done button is both the default item and focused.
                  EXPECT_EQ(dialog.GetDefaultItem(), dialog.GetAbortButton());
                  EXPECT_EQ(wxWindow::FindFocus(), dialog.GetAbortButton());
                  EXPECT_TRUE(dialog.GetBrowseButton()->IsShown());
                  EXPECT_EQ(dialog.GetTimeLeftValue()->GetLabel(), "00:00:00");
                  EXPECT_EQ(dialog.GetJob(), nullptr);
                  // The written file replaced the one documents may show.
                  EXPECT_EQ(m_selection.reloaded, std::vector<wxString>{m_doc->GetOutputPath()});
                  // Browse calls RecordFolder through the opener and leaves the dialog open; the
                  // Done click that follows ends it.
                  Click(dialog.GetBrowseButton());
                  EXPECT_TRUE(dialog.IsModal());
                  Click(dialog.GetAbortButton());
              });
    Driver driver(&dialog, [&] { script(); });
    // Run returns true for a successful save closed with Done.
    EXPECT_TRUE(dialog.Run());
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(driver.timedOut);
    EXPECT_EQ(s_openedFolder, wxString::FromUTF8(m_dir.Path()));
    ExpectWritten();
}

TEST_F(SaveDialogJobTest, ForPrintClosesItselfAfterASuccess) {
    // Disarmed, so the job runs straight through and the for-print dialog must close itself.
    CopyMethod::latch.Arm(-1);
    SaveDialog dialog(nullptr, &m_selection, true);
    Driver driver(&dialog, [] {});
    EXPECT_TRUE(dialog.Run());
    EXPECT_FALSE(driver.timedOut);
    ExpectWritten();
}

TEST_F(SaveDialogJobTest, AbortAnsweredNoGoesOnAndWrites) {
    for (bool pausedBefore : {false, true}) {
        SCOPED_TRACE(pausedBefore);
        CopyMethod::latch.Arm(2);
        CopyMethod::rowsDone = 0;
        // The output is removed on each pass, so ExpectWritten checks the file this pass wrote.
        fs::remove(m_dir.File("out.tif"));
        SaveDialog dialog(nullptr, &m_selection, false);
        AbortAnswer hook(&dialog, wxID_NO);
        Script script;
        script
            .When(Held,
                  [&] {
                      if (pausedBefore) {
                          Click(dialog.GetPauseButton());
                          EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Continue");
                          EXPECT_TRUE(dialog.GetJob()->IsPaused());
                      }
                      // With the hook answering No, the question is asked while the job is paused.
                      // After No, the job runs again even if it was paused before the click, and
                      // the labels return to Pause and Abort.
                      Click(dialog.GetAbortButton());
                      EXPECT_EQ(hook.asked, 1);
                      EXPECT_EQ(hook.askedWhilePaused, 1);
                      // The click was consumed: still open, the job running.
                      EXPECT_TRUE(dialog.IsModal());
                      ASSERT_NE(dialog.GetJob(), nullptr);
                      EXPECT_FALSE(dialog.GetJob()->IsPaused());
                      EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Pause");
                      EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Abort");
                      CopyMethod::latch.Open();
                  })
            .When([&] { return Ended(dialog); }, [&] { Click(dialog.GetAbortButton()); });
        Driver driver(&dialog, [&] { script(); });
        EXPECT_TRUE(dialog.Run());
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(driver.timedOut);
        ExpectWritten();
    }
}

TEST_F(SaveDialogJobTest, AbortAnsweredYesLeavesNoOutputAndKeepsTheOldOne) {
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        CopyMethod::latch.Arm(2);
        // Only the second pass starts with an old file, which must survive the abort unchanged.
        if (existed)
            testsupport::WriteFileBytes(m_dir.File("out.tif"), "old bytes");
        SaveDialog dialog(nullptr, &m_selection, false);
        AbortAnswer hook(&dialog, wxID_YES);
        Script script;
        script.When(Held, [&] { Click(dialog.GetAbortButton()); });
        Driver driver(&dialog, [&] { script(); });
        // Run returns false once the abort question is answered Yes.
        EXPECT_FALSE(dialog.Run());
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(driver.timedOut);
        EXPECT_EQ(hook.asked, 1);
        EXPECT_EQ(dialog.GetJob(), nullptr);
        // Neither pass may leave part files; an aborted save with no earlier file leaves nothing
        // behind.
        EXPECT_TRUE(testsupport::PartFilesOf(m_dir.File("out.tif")).empty());
        if (existed)
            EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("out.tif")), "old bytes");
        else
            EXPECT_FALSE(Exists("out.tif"));
    }
}

TEST_F(SaveDialogJobTest, EscapeAndCloseBoxAskWhileRunningAndCloseAfterTheEnd) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox);
        CopyMethod::latch.Arm(2);
        SaveDialog dialog(nullptr, &m_selection, false);
        AbortAnswer hook(&dialog, wxID_NO);
        // The close box is Close(); Escape is a char-hook event with WXK_ESCAPE. While the job
        // runs both ask the question, and after it ends both close without asking, so asked stays
        // 1.
        auto dismiss = [&] {
            if (closeBox) {
                dialog.Close();
                return;
            }
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            escape.SetEventObject(&dialog);
            dialog.GetEventHandler()->ProcessEvent(escape);
        };
        Script script;
        script
            .When(Held,
                  [&] {
                      dismiss();
                      EXPECT_EQ(hook.asked, 1);
                      EXPECT_TRUE(dialog.IsModal());
                      CopyMethod::latch.Open();
                  })
            .When([&] { return Ended(dialog); }, dismiss);
        Driver driver(&dialog, [&] { script(); });
        EXPECT_TRUE(dialog.Run());
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(driver.timedOut);
        EXPECT_EQ(hook.asked, 1);
    }
}

TEST_F(SaveDialogJobTest, ZeroEstimateKeepsTheLastTimeLeft) {
    SaveDialog dialog(nullptr, &m_selection, false);
    // At least two hour digits, then two-digit minutes and seconds.
    const wxRegEx time("^[0-9]{2,}:[0-9]{2}:[0-9]{2}$");
    wxString shown;
    Script script;
    script
        .When(Held, [] {})
        // The held method moves on a little between ticks until an estimate
        // can be made.
        .When(
            [&] {
                // Each evaluation nudges CopyMethod::progress up by 0.05 and refreshes the dialog
                // at 0.5, until some time left is shown.
                CopyMethod::progress = CopyMethod::progress + 0.05f;
                dialog.UpdateProgress(0.5f);
                shown = dialog.GetTimeLeftValue()->GetLabel();
                return !shown.empty();
            },
            [&] {
                EXPECT_TRUE(time.Matches(shown)) << shown;
                // Standing still: no estimate, the last text stays.
                EXPECT_EQ(dialog.GetJob()->EstimateTimeLeft(), 0);
                // The gauge uses a 0–1000 scale, so 0.75 gives 750, while a zero estimate leaves
                // the time text as it was.
                dialog.UpdateProgress(0.75f);
                EXPECT_EQ(dialog.GetTimeLeftValue()->GetLabel(), shown);
                EXPECT_EQ(dialog.GetGauge()->GetValue(), 750);
                CopyMethod::latch.Open();
            })
        .When([&] { return Ended(dialog); }, [&] { Click(dialog.GetAbortButton()); });
    Driver driver(&dialog, [&] { script(); });
    EXPECT_TRUE(dialog.Run());
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(driver.timedOut);
}

namespace {

// Waits at a gate the test opens, then fails its first write and asks the
// write-error question, as a full disk would.
class AskingEncoder : public formatstest::FakeEncoder {
public:
    using FakeEncoder::FakeEncoder;
    // Sets s_atGate and sleeps 1 ms at a time until the test opens the gate, then sets s_asking.
    // With no handler, or with the handler refusing, the header fails; otherwise the base writes
    // it.
    bool WriteHeader() override {
        s_atGate = true;
        while (!s_gateOpen) wxMilliSleep(1);
        s_asking = true;
        if (!s_writeErrorHandler || !s_writeErrorHandler("Disk full")) return false;
        return FakeEncoder::WriteHeader();
    }
};

// Waits at the gate while it ends the file, past the job's last poll.
class ClosingEncoder : public formatstest::FakeEncoder {
public:
    using FakeEncoder::FakeEncoder;
    // Holds the worker inside Close, after the job's last poll, until the gate opens.
    bool Close() override {
        s_atGate = true;
        while (!s_gateOpen) wxMilliSleep(1);
        return FakeEncoder::Close();
    }
};

template <typename Encoder>
class GatedCodec : public formatstest::FakeCodec {
public:
    using FakeCodec::FakeCodec;
    // Each call creates a new encoder of the given type with the codec's spec.
    FormatEncoder* NewEncoder() const override { return new Encoder(Spec()); }
};

template <typename Encoder>
FormatCodec* CreateGatedCodec() {
    formatstest::FakeSpec spec;
    // The fake writer accepts only the synthetic source's pixel format.
    spec.writeFormats = {PixelFormat::FromCode(25)};
    return new GatedCodec<Encoder>(spec);
}

// Waits without delivering events (the main thread is inside a handler).
template <typename Condition>
bool WaitWithoutEvents(Condition condition) {
    // At most 5000 sleeps of 1 ms, with no event delivery, so posted events stay pending; it
    // returns the final check, which is false on timeout.
    for (int waited = 0; waited < 5000 && !condition(); ++waited) wxMilliSleep(1);
    return condition();
}

struct CountingPresenter : RetryQuestionPresenter {
    // Counts the questions it would show and answers false, meaning no retry.
    bool Ask(const wxString&, const wxString&) override {
        ++asked;
        return false;
    }
    int asked = 0;
};

}  // namespace

TEST_F(SaveDialogJobTest, AbortWhileARetryQuestionIsQueuedEndsTheWorker) {
    RegisterFormatCodec(CreateGatedCodec<AskingEncoder>);
    OutputThroughGate();
    // The real retry handler posts its question to the main thread; CancelRetryQuestions lets an
    // abort withdraw it.
    s_writeErrorHandler = AskRetry;
    s_cancelRetryQuestions = CancelRetryQuestions;
    CountingPresenter presenter;
    // Keeps the previous presenter so it can be restored at the end of the test.
    RetryQuestionPresenter* previous = SetRetryQuestionPresenter(&presenter);

    SaveDialog dialog(nullptr, &m_selection, false);
    AbortAnswer hook(&dialog, wxID_YES);
    // The main thread sits in the abort question, so the worker's question
    // is posted and not yet shown when the answer comes.
    hook.beforeAnswer = [] {
        // Opens the gate while the main thread sits in the abort question, then waits until the
        // worker has asked and its post is pending.
        s_gateOpen = true;
        EXPECT_TRUE(WaitWithoutEvents([] { return s_asking && wxTheApp->HasPendingEvents(); }));
    };
    Script script;
    // Clicks Abort once the worker is at the gate; the hook answers Yes.
    script.When([] { return s_atGate.load(); }, [&] { Click(dialog.GetAbortButton()); });
    Driver driver(&dialog, [&] { script(); });
    EXPECT_FALSE(dialog.Run());
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(driver.timedOut);
    EXPECT_EQ(dialog.GetJob(), nullptr);
    // The cancelled question never shows, also once its post is delivered.
    testsupport::PumpEvents(50);
    EXPECT_EQ(presenter.asked, 0);
    // The aborted save leaves neither the output nor part files.
    EXPECT_FALSE(Exists("out.fake"));
    EXPECT_TRUE(testsupport::PartFilesOf(m_dir.File("out.fake")).empty());
    SetRetryQuestionPresenter(previous);
}

TEST_F(SaveDialogJobTest, JobEndingWhileTheAbortQuestionIsOpenKeepsItsResult) {
    RegisterFormatCodec(CreateGatedCodec<ClosingEncoder>);
    const struct {
        bool forPrint;
        int answer;
    } cases[] = {{false, wxID_YES}, {false, wxID_NO}, {true, wxID_YES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forPrint << " " << c.answer);
        OutputThroughGate();
        SaveDialog dialog(nullptr, &m_selection, c.forPrint);
        AbortAnswer hook(&dialog, c.answer);
        // The question's own loop delivers the job's end before the answer.
        hook.beforeAnswer = [&] {
            s_gateOpen = true;
            // Pumps events inside the question until the job has ended and been cleared.
            EXPECT_TRUE(testsupport::PumpUntil([&] { return dialog.GetJob() == nullptr; }));
        };
        Script script;
        script.When([] { return s_atGate.load(); }, [&] { Click(dialog.GetAbortButton()); });
        // No leaves the finished dialog open.
        if (c.answer == wxID_NO)
            script.When([&] { return Ended(dialog); }, [&] { Click(dialog.GetAbortButton()); });
        Driver driver(&dialog, [&] { script(); });
        // The job finishes before the answer arrives, so even Yes keeps the success: Run returns
        // true, the label reads Done, and the file exists.
        EXPECT_TRUE(dialog.Run());
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(driver.timedOut);
        EXPECT_EQ(hook.asked, 1);
        EXPECT_EQ(dialog.GetAbortButton()->GetLabelText(), "Done");
        EXPECT_TRUE(Exists("out.fake"));
        // Removed, so the next case's Exists check sees only its own output.
        fs::remove(m_dir.File("out.fake"));
    }
}

namespace {

// The log that shows its messages in boxes, as the application's does.
class BoxLog {
public:
    // Makes a wxLogGui the active log target and restores the previous target in the destructor.
    BoxLog() : m_previous(wxLog::SetActiveTarget(&m_log)) {}
    ~BoxLog() { wxLog::SetActiveTarget(m_previous); }

private:
    wxLogGui m_log;
    wxLog* m_previous;
};

// Notes every message box with its parent and the save dialog's state at
// that moment, and answers it.
class BoxRecorder : public wxModalDialogHook {
public:
    BoxRecorder(SaveDialog* dialog, int answer) : m_dialog(dialog), m_answer(answer) { Register(); }
    ~BoxRecorder() override { Unregister(); }

    struct Box {
        wxString message;
        wxWindow* parent;
        bool dialogModal;
        wxString buttonLabel;  // the dialog's Abort/Close button
    };
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box) return wxID_NONE;
        // Stores the message, its parent, and whether the save dialog was modal, together with its
        // button label, at the moment the box opens.
        boxes.push_back({box->GetMessage(), box->GetParent(), m_dialog->IsModal(),
                         m_dialog->GetAbortButton()->GetLabelText()});
        return m_answer;
    }
    void Exit(wxDialog*) override {}

private:
    SaveDialog* m_dialog;
    int m_answer;
};

// Logs an error as the writer starts, then waits at the gate and fails.
class LoggingEncoder : public formatstest::FakeEncoder {
public:
    using FakeEncoder::FakeEncoder;
    bool WriteHeader() override {
        // The error is logged while the job is running, before the gate, and the header then
        // fails.
        wxLogError("The disk went away.");
        s_atGate = true;
        while (!s_gateOpen) wxMilliSleep(1);
        return false;
    }
};

}  // namespace

TEST_F(SaveDialogJobTest, ErrorsOfAFailedSaveShowAboveTheDialogOnceItHasEnded) {
    RegisterFormatCodec(CreateGatedCodec<LoggingEncoder>);
    OutputThroughGate();
    BoxLog log;
    // The main window behind, as in the application.
    wxFrame frame(nullptr, wxID_ANY, "main");
    frame.Show();
    // The frame is the top window, so a box given no parent would belong to it and not to the
    // dialog.
    wxTheApp->SetTopWindow(&frame);
    {
        SaveDialog dialog(&frame, &m_selection, false);
        BoxRecorder recorder(&dialog, wxID_OK);
        int waited = 0;
        Script script;
        // The error waits while the job runs, idle time and all.
        script.When([&] { return s_atGate && ++waited > 10; }, [] { s_gateOpen = true; })
            .When([&] { return !recorder.boxes.empty() && Ended(dialog); }, [&] { Click(dialog.GetAbortButton()); });
        Driver driver(&dialog, [&] { script(); });
        EXPECT_FALSE(dialog.Run());
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(driver.timedOut);
        // Nothing left for the log to show afterwards.
        testsupport::PumpEvents(50);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        const BoxRecorder::Box& box = recorder.boxes[0];
        EXPECT_EQ(box.message, "The disk went away.");
        // The single box appeared above the dialog while it was still modal and already showed
        // Close.
        EXPECT_EQ(box.parent, &dialog);
        EXPECT_TRUE(box.dialogModal);
        EXPECT_EQ(box.buttonLabel, "Close");
    }
    wxTheApp->SetTopWindow(nullptr);
}

TEST_F(SaveDialogJobTest, RetryQuestionStandsAboveTheDialog) {
    RegisterFormatCodec(CreateGatedCodec<AskingEncoder>);
    OutputThroughGate();
    // The gate starts open, so the worker goes straight to the retry question.
    s_gateOpen = true;
    s_writeErrorHandler = AskRetry;
    s_cancelRetryQuestions = CancelRetryQuestions;
    wxFrame frame(nullptr, wxID_ANY, "main");
    frame.Show();
    wxTheApp->SetTopWindow(&frame);
    {
        SaveDialog dialog(&frame, &m_selection, false);
        // Answering No to the retry question makes the save fail.
        BoxRecorder recorder(&dialog, wxID_NO);
        Driver driver(&dialog, [&] {
            if (Ended(dialog) && dialog.IsModal()) Click(dialog.GetAbortButton());
        });
        EXPECT_FALSE(dialog.Run());
        EXPECT_FALSE(driver.timedOut);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        // The message is the handler's text followed by a line asking to retry.
        EXPECT_EQ(recorder.boxes[0].message, "Disk full\nRetry?");
        EXPECT_EQ(recorder.boxes[0].parent, &dialog);
        EXPECT_TRUE(recorder.boxes[0].dialogModal);
    }
    // Clears the top window so the frame, destroyed with this scope, is not left as the
    // application's top window.
    wxTheApp->SetTopWindow(nullptr);
}
