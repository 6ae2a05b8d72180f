// The main window inside a real start through the stand-in host: menus per
// mode, command dispatch, the status-bar gauge, the save road with answered
// questions, the settings and placement it keeps, and its close.
#include <gtest/gtest.h>
#include <wx/cmdproc.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/filterdoc.h"
#include "formats/codec.h"
#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/appcommands.h"
#include "libs/wxkr/imageframe.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/units.h"
#include "pro/app.h"
#include "pro/mainframe.h"
#include "pro/pluginapp.h"
#include "pro/pluginentry.h"
#include "pro/prefsdialog.h"
#include "pro/methodview.h"
#include "common/resamplers/filterregistry.h"
#include <wx/choice.h>
#include "src/resizers/savedialog.h"
#include "tests/pro/gui/app_start.h"
#include "tests/pro/gui/file_dialog_answer.h"
#include "tests/support/gui_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace {

using protest::RunStart;
using protest::SaveDialogCloser;

void Click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void SendMenu(MainFrame& frame, int id, int checked = 0) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetInt(checked);
    event.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(event);
}

// Answers the save road's questions and counts them.
struct Answers {
    bool name = true;
    wxString path;
    wxString format;
    bool options = true;
    int nameAsked = 0;
    int optionsAsked = 0;
    wxString proposedFormat;

    void Install() {
        MainFrame::SetSaveQuestions(
            [this](wxString& fileName, wxString& chosen) {
                ++nameAsked;
                proposedFormat = chosen;
                if (!name) return false;
                fileName = path;
                chosen = format;
                return true;
            },
            [this](wxWindow*, const wxString&, const BasicImageInfo&) {
                ++optionsAsked;
                return options;
            });
    }
    ~Answers() { MainFrame::SetSaveQuestions(nullptr, nullptr); }
};

bool HasMenu(wxMenuBar* bar, const wchar_t* title) { return bar->FindMenu(title) != wxNOT_FOUND; }

TEST(MainFrame, MenusFollowTheHostRecordAndTheRunMode) {
    RunStart([](TesselApp&, MainFrame& frame) {
        wxMenuBar* bar = frame.GetMenuBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->FindItem(wxID_OPEN), nullptr);
        EXPECT_EQ(bar->FindItem(kCmdOpenExample), nullptr);
        EXPECT_NE(bar->FindItem(wxID_SAVEAS), nullptr);
        EXPECT_TRUE(HasMenu(bar, L"Edit"));
        for (int id : std::initializer_list<int>{wxID_UNDO, wxID_REDO, kCmdSelect, kCmdCrop, kCmdDeselect, kCmdResetImage})
            EXPECT_NE(bar->FindItem(id), nullptr) << id;
        EXPECT_NE(frame.GetAppCommands()->GetLanguageMenu(), nullptr);
        EXPECT_NE(frame.GetAppCommands()->GetToolbarMenu(), nullptr);
        for (int id : std::initializer_list<int>{wxID_PREFERENCES, kCmdPreview, kCmdAutoPreview, wxID_HELP, kCmdCheckForUpdates, kCmdSupport,
                       wxID_ABOUT, wxID_EXIT})
            EXPECT_NE(bar->FindItem(id), nullptr) << id;
        EXPECT_EQ(bar->GetMenuCount(), 5u);

        // Without the host's record: no Edit menu and no Save As.
        ExportRecord* record = GetExportRecord();
        SetExportRecord(nullptr);
        auto* plain = new MainFrame(nullptr);
        SetExportRecord(record);
        EXPECT_FALSE(HasMenu(plain->GetMenuBar(), L"Edit"));
        EXPECT_EQ(plain->GetMenuBar()->FindItem(wxID_SAVEAS), nullptr);
        EXPECT_EQ(plain->GetMenuBar()->GetMenuCount(), 4u);
        plain->Destroy();
        testsupport::PumpEvents(50);
    });
    RunStart(
        [](TesselApp& app, MainFrame& frame) {
            EXPECT_EQ(app.GetRunMode(), 0);
            wxMenuBar* bar = frame.GetMenuBar();
            EXPECT_NE(bar->FindItem(wxID_OPEN), nullptr);
            EXPECT_NE(bar->FindItem(kCmdOpenExample), nullptr);
            EXPECT_NE(bar->FindItem(wxID_SAVEAS), nullptr);
            EXPECT_TRUE(HasMenu(bar, L"Edit"));
        },
        true);
}

TEST(MainFrame, AutoPreviewGaugeAndScreenshot) {
    RunStart([](TesselApp&, MainFrame& frame) {
        wxMenuBar* bar = frame.GetMenuBar();
        frame.SetAutoPreview(true);
        EXPECT_FALSE(bar->IsEnabled(kCmdPreview));
        EXPECT_TRUE(bar->IsChecked(kCmdAutoPreview));
        EXPECT_TRUE(frame.GetNavigator()->GetAutoPreview());
        // The menu command with the item's new state.
        SendMenu(frame, kCmdAutoPreview, 0);
        EXPECT_TRUE(bar->IsEnabled(kCmdPreview));
        EXPECT_FALSE(bar->IsChecked(kCmdAutoPreview));
        EXPECT_FALSE(frame.GetNavigator()->GetAutoPreview());

        wxGauge* gauge = frame.GetStatusBarWindow()->GetGauge();
        EXPECT_EQ(gauge->GetRange(), 1000);
        EXPECT_FALSE(gauge->IsShown());
        frame.BeginProgress();
        EXPECT_TRUE(gauge->IsShown());
        frame.SetProgress(0.4567f);
        EXPECT_EQ(gauge->GetValue(), 456);
        frame.SetProgress(1.5f);
        EXPECT_EQ(gauge->GetValue(), 1000);
        frame.EndProgress();
        EXPECT_FALSE(gauge->IsShown());
        EXPECT_EQ(gauge->GetValue(), 0);

        // The gauge lies over the second field, which starts below the preview.
        frame.SetSize(900, 600);
        frame.SendSizeEvent();
        testsupport::PumpEvents(100);
        wxRect field;
        ASSERT_TRUE(frame.GetStatusBarWindow()->GetFieldRect(1, field));
        EXPECT_NEAR(field.x, frame.GetNavigator()->GetPanel()->GetPosition().x, 4);
        frame.BeginProgress();
        frame.SetProgress(0.5f);
        testsupport::PumpEvents(100);
        testsupport::SaveScreenshot(&frame, "mainframe");
        frame.EndProgress();
    });
}

TEST(MainFrame, NoDocumentClosesWithoutAsking) {
    Answers answers;
    answers.Install();
    bool closing = false;
    RunStart([&](TesselApp& app, MainFrame& frame) {
        // An empty batch document, as when the host image failed to open.
        BatchDoc* old = app.GetBatchDoc();
        app.SetBatchDoc(new BatchDoc);
        delete old;
        Click(frame.GetOkButton());
        closing = MainFrame::IsClosing();
    });
    EXPECT_TRUE(closing);
    EXPECT_EQ(answers.nameAsked, 0);
    EXPECT_EQ(answers.optionsAsked, 0);
}

TEST(MainFrame, RefusedSavesKeepTheWindowAndTheDocument) {
    testsupport::TempDir dir;
    Answers answers;
    answers.Install();
    RunStart([&](TesselApp& app, MainFrame& frame) {
        FilterDoc* doc = app.GetCurrentDocument();
        ASSERT_NE(doc, nullptr);
        const wxString name = doc->GetOutputPath();
        const wxString format = doc->GetOutputFormat();

        // A cancelled Save As dialog.
        answers.name = false;
        SendMenu(frame, wxID_SAVEAS);
        EXPECT_EQ(answers.nameAsked, 1);
        EXPECT_EQ(answers.optionsAsked, 0);
        EXPECT_FALSE(MainFrame::IsClosing());
        EXPECT_EQ(doc->GetOutputPath(), name);
        EXPECT_EQ(doc->GetOutputFormat(), format);

        // 70000 pixels wide in JPEG: refused with the error, the format remembered.
        doc->SetPixelWidth(70000, kUnitPixels);
        answers.name = true;
        answers.path = wxString::FromUTF8(dir.File("large.jpg"));
        answers.format = "jpg";
        {
            testsupport::ErrorLogCapture log;
            Click(frame.GetOkButton());
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0], "The selected output format does not support large images.");
            EXPECT_EQ(log.functions[0], "MainFrame::SaveImageAskName");
        }
        EXPECT_FALSE(MainFrame::IsClosing());
        EXPECT_EQ(frame.GetRememberedFormat(), "jpg");
        EXPECT_EQ(doc->GetOutputPath(), name);

        // Cancelled options keep the format remembered before; the next
        // Save As proposes it.
        answers.format = "png";
        answers.options = false;
        SendMenu(frame, wxID_SAVEAS);
        EXPECT_EQ(answers.proposedFormat, "jpg");
        EXPECT_EQ(frame.GetRememberedFormat(), "jpg");
        EXPECT_FALSE(MainFrame::IsClosing());
    });
    EXPECT_FALSE(wxFileExists(dir.File("large.jpg")));
}

TEST(MainFrame, OkSavesTheDocumentAndCloses) {
    testsupport::TempDir dir;
    Answers answers;
    answers.Install();
    answers.path = wxString::FromUTF8(dir.File("out.png"));
    answers.format = "png";
    bool closing = false;
    wxString finished;
    RunStart([&](TesselApp&, MainFrame& frame) {
        SaveDialogCloser closer;
        Click(frame.GetOkButton());
        closing = MainFrame::IsClosing();
        finished = closer.finished;
    });
    EXPECT_EQ(finished, "Done");
    EXPECT_TRUE(closing);
    // The PNG header's size (the toolkit's image handlers left with the application).
    const std::string bytes = testsupport::ReadFileBytes(dir.File("out.png"));
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 40u);
    EXPECT_EQ(be32(20), 24u);
    EXPECT_TRUE(testsupport::PartFilesOf(dir.File("out.png")).empty());
}

TEST(MainFrame, SettingsAndPlacementAreStoredAtCloseAndReadAtStart) {
    Answers answers;
    answers.Install();
    const wxString key = PlacementKey(MainFrame::GetSettingsName());
    RunStart([&](TesselApp& app, MainFrame& frame) {
        // Placement: applied from the stored text, stored from the window.
        WriteProductString(key, "0.1;0.2;0.5;0.5");
        frame.LoadPlacement(MainFrame::GetSettingsName());
        testsupport::PumpEvents(100);
        const wxRect work = GetPrimaryWorkArea();
        const wxRect expected = DecodePlacement("0.1;0.2;0.5;0.5", work).rect;
        EXPECT_NEAR(frame.GetRect().x, expected.x, 2);
        EXPECT_NEAR(frame.GetRect().y, expected.y, 2);
        EXPECT_NEAR(frame.GetRect().width, expected.width, 2);
        EXPECT_NEAR(frame.GetRect().height, expected.height, 2);

        SendMenu(frame, kCmdAutoPreview, 0);
        app.SetPixelUnit(kUnitPixels);
        app.SetDensityUnit(kUnitDotsPerCentimetre);
        // Remembered once the options are confirmed, though the save is refused.
        app.GetCurrentDocument()->SetPixelWidth(70000, kUnitPixels);
        answers.path = "large.jpg";
        answers.format = "jpg";
        {
            testsupport::ErrorLogCapture quiet;
            SendMenu(frame, wxID_SAVEAS);
        }

        // The first close stores; a second one does nothing. (Without a
        // window manager the start's maximised state may stay set.)
        const bool maximised = frame.IsMaximized();
        frame.Close(true);
        EXPECT_TRUE(MainFrame::IsClosing());
        EXPECT_EQ(app.GetMainFrame(), nullptr);
        WriteAppSetting(1, "changed");
        frame.Close(true);
        EXPECT_EQ(ReadAppSetting(1, wxString()), "changed");
        WriteAppSetting(1, "jpg");
        wxString stored;
        EXPECT_TRUE(ReadProductString(key, stored));
        const FramePlacement back = DecodePlacement(stored, work);
        EXPECT_NEAR(back.rect.x, expected.x, 2);
        EXPECT_NEAR(back.rect.y, expected.y, 2);
        EXPECT_NEAR(back.rect.width, expected.width, 2);
        EXPECT_NEAR(back.rect.height, expected.height, 2);
        EXPECT_EQ(back.maximise, maximised);
    });
    RunStart([&](TesselApp& app, MainFrame& frame) {
        EXPECT_FALSE(frame.GetMenuBar()->IsChecked(kCmdAutoPreview));
        EXPECT_TRUE(frame.GetMenuBar()->IsEnabled(kCmdPreview));
        EXPECT_EQ(frame.GetRememberedFormat(), "jpg");
        EXPECT_EQ(app.GetPixelUnit(), kUnitPixels);
        EXPECT_EQ(app.GetDensityUnit(), kUnitDotsPerCentimetre);
        EXPECT_EQ(ReadAppSetting(4, wxString()), "pixels");
        frame.Close(true);
        // A stored "%" density reads back as dots per inch next time.
        WriteAppSetting(6, "%");
    });
    RunStart([&](TesselApp& app, MainFrame&) { EXPECT_EQ(app.GetDensityUnit(), kUnitDotsPerInch); });
}

// Counts how often it was done.
class CountingCommand : public wxCommand {
public:
    explicit CountingCommand(int& done) : wxCommand(true, "Count"), m_done(done) {}
    bool Do() override {
        ++m_done;
        return true;
    }
    bool Undo() override {
        --m_done;
        return true;
    }

private:
    int& m_done;
};

TEST(MainFrame, UndoRedoByMenuAndByCtrlShiftZ) {
    int done = 0;
    RunStart([&](TesselApp& app, MainFrame& frame) {
        wxCommandProcessor* processor = app.GetCurrentDocument()->GetCommandProcessor();
        ASSERT_NE(processor, nullptr);
        processor->Submit(new CountingCommand(done));
        EXPECT_EQ(done, 1);
        SendMenu(frame, wxID_UNDO);
        EXPECT_EQ(done, 0);
        SendMenu(frame, wxID_REDO);
        EXPECT_EQ(done, 1);
        SendMenu(frame, wxID_UNDO);
        EXPECT_EQ(done, 0);

        frame.Raise();
        frame.GetOkButton()->SetFocus();
        testsupport::PumpEvents(200);
        wxUIActionSimulator keys;
        keys.Char('z', wxMOD_CONTROL | wxMOD_SHIFT);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return done == 1; }, 2000));
    });
}

// What the user sees when the Edit menu opens.
void OpenMenu(MainFrame& frame, wxMenu* menu) {
    wxMenuEvent event(wxEVT_MENU_OPEN, 0, menu);
    event.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(event);
}

TEST(MainFrame, EditMenuFollowsTheSelectionAndTheCommands) {
    int done = 0;
    RunStart([&](TesselApp& app, MainFrame& frame) {
        wxMenuBar* bar = frame.GetMenuBar();
        wxMenu* edit = bar->GetMenu(bar->FindMenu(L"Edit"));
        ASSERT_NE(edit, nullptr);
        OpenMenu(frame, edit);
        EXPECT_TRUE(edit->IsEnabled(kCmdSelect));
        EXPECT_FALSE(edit->IsEnabled(kCmdCrop));
        EXPECT_FALSE(edit->IsEnabled(kCmdDeselect));
        EXPECT_TRUE(edit->IsEnabled(kCmdFlipHorizontal));
        EXPECT_TRUE(edit->IsEnabled(kCmdResetImage));

        frame.GetNavigator()->SetSelection(SelectionRect::MakeRelativeCopy(FloatRect(0.2f, 0.2f, 0.5f, 0.5f)));
        OpenMenu(frame, edit);
        EXPECT_TRUE(edit->IsEnabled(kCmdCrop));
        EXPECT_TRUE(edit->IsEnabled(kCmdDeselect));

        // The labels name the command to undo or redo.
        wxCommandProcessor* processor = app.GetCurrentDocument()->GetCommandProcessor();
        processor->Submit(new CountingCommand(done));
        EXPECT_NE(edit->GetLabelText(wxID_UNDO).Find("Count"), wxNOT_FOUND) << edit->GetLabelText(wxID_UNDO);
        SendMenu(frame, wxID_UNDO);
        EXPECT_NE(edit->GetLabelText(wxID_REDO).Find("Count"), wxNOT_FOUND) << edit->GetLabelText(wxID_REDO);
        EXPECT_EQ(edit->GetLabelText(wxID_UNDO).Find("Count"), wxNOT_FOUND) << edit->GetLabelText(wxID_UNDO);

        // Without a document nothing but the menu's own items stays enabled.
        BatchDoc* old = app.GetBatchDoc();
        app.SetBatchDoc(new BatchDoc);
        delete old;
        OpenMenu(frame, edit);
        for (int id : std::initializer_list<int>{wxID_UNDO, wxID_REDO, kCmdSelect, kCmdCrop, kCmdDeselect, kCmdFlipHorizontal, kCmdFlipVertical,
                       kCmdRotateLeft, kCmdRotateRight, kCmdResetImage})
            EXPECT_FALSE(edit->IsEnabled(id)) << id;
    });
}

TEST(MainFrame, SavePreviewAndPrintFollowTheDocumentCountAlsoOnARebuiltToolbar) {
    testsupport::TempDir dir;
    std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->Write("InstallationDir", wxString::FromUTF8(dir.Path()));
    RunStart([&](TesselApp& app, MainFrame& frame) {
        frame.SetAutoPreview(false);
        wxMenuBar* bar = frame.GetMenuBar();
        krImageAppCommands* commands = frame.GetAppCommands();
        const auto expectEnabled = [&](bool enabled, const char* when) {
            SCOPED_TRACE(when);
            for (int id : std::initializer_list<int>{wxID_SAVEAS, wxID_PRINT, kCmdPreview}) {
                ASSERT_NE(bar->FindItem(id), nullptr) << id;
                EXPECT_EQ(bar->IsEnabled(id), enabled) << id;
                ASSERT_NE(frame.GetToolBar()->FindById(id), nullptr) << id;
                EXPECT_EQ(frame.GetToolBar()->GetToolEnabled(id), enabled) << id;
            }
        };
        const auto rebuildToolbar = [&](int index) {
            wxCommandEvent event(wxEVT_MENU, commands->GetToolbarItemId(index));
            wxTheApp->ProcessEvent(event);
            testsupport::PumpEvents(20);
        };
        expectEnabled(true, "one document");
        rebuildToolbar(1);
        expectEnabled(true, "one document, rebuilt");

        BatchDoc* old = app.GetBatchDoc();
        app.SetBatchDoc(new BatchDoc);
        delete old;
        expectEnabled(false, "no document");
        rebuildToolbar(3);
        expectEnabled(false, "no document, rebuilt");
    });
    std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->DeleteEntry("InstallationDir");
}

// Answers the Save As dialog and lets every other dialog run.
class SaveAsAnswer : public wxModalDialogHook {
public:
    SaveAsAnswer(const wxString& typed, int filterIndex) : m_typed(typed), m_filterIndex(filterIndex) { Register(); }
    ~SaveAsAnswer() override { Unregister(); }
    protest::SeenFileDialog seen;
    wxString saveToolTip = "<not shown>";  // while the dialog was up
    int id = wxID_OK;

protected:
    int Enter(wxDialog* dialog) override {
        auto* files = dynamic_cast<wxFileDialog*>(dialog);
        if (!files) return wxID_NONE;
        if (auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow()); frame && frame->GetToolBar())
            saveToolTip = frame->GetToolBar()->GetToolShortHelp(wxID_SAVEAS);
        return protest::AnswerFileDialog(files, seen, m_typed, m_filterIndex, id);
    }
    void Exit(wxDialog*) override {}

private:
    wxString m_typed;
    int m_filterIndex;
};

TEST(MainFrame, SaveAsWritesTheFormatOfTheTypeAndNamesItSo) {
    testsupport::TempDir dir;
    MainFrame::SetSaveQuestions(nullptr, [](wxWindow*, const wxString&, const BasicImageInfo&) { return true; });
    wxString finished;
    RunStart([&](TesselApp&, MainFrame& frame) {
        // "x.tif" typed with the PNG type selected.
        SaveAsAnswer answer(wxString::FromUTF8(dir.File("x.tif")), GetSaveFilterIndexOfExtension("png"));
        SaveDialogCloser closer;
        // No tool's tooltip stays over the dialog: they are back afterwards.
        const wxString tip = frame.GetToolBar()->GetToolShortHelp(wxID_SAVEAS);
        ASSERT_FALSE(tip.empty());
        answer.id = wxID_CANCEL;
        SendMenu(frame, wxID_SAVEAS);
        EXPECT_EQ(answer.saveToolTip, "");
        EXPECT_EQ(frame.GetToolBar()->GetToolShortHelp(wxID_SAVEAS), tip);

        answer.id = wxID_OK;
        SendMenu(frame, wxID_SAVEAS);
        finished = closer.finished;
        EXPECT_EQ(answer.seen.shown, 2);
    });
    MainFrame::SetSaveQuestions(nullptr, nullptr);
    EXPECT_EQ(finished, "Done");
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(dir.File("x.tif"))));
    const std::string bytes = testsupport::ReadFileBytes(dir.File("x.png"));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// Reads the titles of the dialogs shown and closes them.
class DialogTitles : public wxModalDialogHook {
public:
    DialogTitles() { Register(); }
    ~DialogTitles() override { Unregister(); }
    std::vector<wxString> titles;

protected:
    int Enter(wxDialog* dialog) override {
        titles.push_back(dialog->GetTitle());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

TEST(MainFrame, AboutNamesTheFullProductAndItsShownVersion) {
    RunStart([](TesselApp& app, MainFrame& frame) {
        DialogTitles shown;
        SendMenu(frame, wxID_ABOUT);
        Click(frame.GetAboutButton());
        const wxString expected = "About " + app.GetFullProductName() + " " + app.GetDisplayVersion(wxString());
        EXPECT_EQ(expected, "About Halvaro Amplora Pro 3.5");
        EXPECT_EQ(shown.titles, (std::vector<wxString>{expected, expected}));
    });
}

TEST(MainFrame, PreferencesCommandShowsTheDialogWithTheMethodViewsMethod) {
    RunStart([](TesselApp& app, MainFrame& frame) {
        ASSERT_NE(frame.GetMethodView(), nullptr);
        const int method = frame.GetMethodView()->GetSelectedMethod();
        int shown = -2;
        wxWindow* parent = nullptr;
        app.CallAfter([&] {
            app.CallAfter([&] {
                for (wxWindow* window : wxTopLevelWindows)
                    if (auto* dialog = dynamic_cast<apPrefsDialog*>(window); dialog && dialog->IsModal()) {
                        shown = dialog->GetPresetPage()->GetMethodChoice()->GetSelection();
                        parent = dialog->GetParent();
                        dialog->EndModal(wxID_CANCEL);
                    }
            });
        });
        SendMenu(frame, wxID_PREFERENCES);
        EXPECT_EQ(shown, method == -1 ? GetDefaultFilterIndex() : method);
        EXPECT_EQ(parent, app.GetTopFrame());
    });
}

}  // namespace
