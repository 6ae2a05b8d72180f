/*
 * Runs the application's main window: a status bar with a progress gauge, the menus, the five
 * views tied to a document, saving of the single current document, and the settings written on
 * close. AttachDocument moves all the views onto one document. On close, SaveSettings runs first,
 * then the views are detached and deleted, and then the application is told so it can delete its
 * documents. The file-static s_closing blocks a second close and tells the destructor whether the
 * views were already deleted. A 100 ms timer drives the navigator's ticks until SaveSettings
 * deletes it.
 */
#include "pro/mainframe.h"

#include <wx/accel.h>
#include <wx/cmdproc.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "common/resamplers/filterregistry.h"
#include "formats/codec.h"
#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/appcommands.h"
#include "libs/wxkr/commonsizes.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/toolpictures.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"
#include "libs/wxkr/weblinks.h"
#include "pro/app.h"
#include "pro/destsizeview.h"
#include "pro/docimageinfo.h"
#include "pro/imagefiledialogs.h"
#include "pro/mainpanel.h"
#include "pro/methodview.h"
#include "pro/originalview.h"
#include "pro/pluginentry.h"
#include "pro/prefsdialog.h"
#include "pro/saveoptions.h"
#include "pro/toolbar.h"
#include "src/resizers/savedialog.h"

namespace {

// Shared by every MainFrame: set by OnClose, reset by the constructor and reported by IsClosing.
bool s_closing = false;

// Optional replacements for the save name and save options questions; while empty,
// SaveImageAskName uses the standard dialogs.
MainFrame::SaveNameQuestion s_askName;
MainFrame::SaveOptionsQuestion s_askOptions;

// Indices of the main window's settings in the application's settings table.
enum {
    kSettingAutoPreview = 0,
    kSettingOutputFormat = 1,
    kSettingOriginalPrintUnit = 2,
    kSettingOriginalDensityUnit = 3,
    kSettingPixelUnit = 4,
    kSettingPrintUnit = 5,
    kSettingDensityUnit = 6,
};

wxString Tr(const wchar_t* english) { return wxString(Translate(english)); }

// The application's document selection (the batch document).
apFilterDocSelection* GetAppSelection() {
    // Null when there is no application object, so every caller must check.
    TesselApp* app = GetTesselApp();
    return app ? app->GetBatchDoc() : nullptr;
}

wxString GetExampleImagePath() {
    // Empty when the example file does not exist, which OnMenu turns into a warning.
    const wxString path = wxFileName(GetProductFolder(kOwnProductId), "example.jpg").GetFullPath();
    return wxFileName::FileExists(path) ? path : wxString();
}

void OpenExampleImage(const wxString& path) {
    if (path.empty()) return;
    // Passes true, where OnOpen passes false for a file the user picked.
    if (TesselApp* app = GetTesselApp()) app->OpenImage(path, true);
}

// Units are stored by name, not by number, and are read back through ParseUnitName.
void SaveUnitSetting(int index, int unit) { WriteAppSetting(index, GetUnitName(unit, true)); }

// The stored unit of a kind, or false when none is stored.
bool ReadUnitSetting(int index, int kind, int& unit) {
    const wxString name = ReadAppSetting(index, wxString());
    // An empty stored name counts as no setting, so the caller keeps its current unit.
    return !name.empty() && ParseUnitName(name, kind, unit);
}

}  // namespace

// ---- status bar

wxBEGIN_EVENT_TABLE(StatusBar, wxStatusBar)
    EVT_SIZE(StatusBar::OnSize)
wxEND_EVENT_TABLE()

StatusBar::StatusBar(wxWindow* parent) : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE, "statusBar") {
    // Field 0 holds the status text and field 1 holds the gauge; OnSize sets their widths.
    SetFieldsCount(2);
    // SetProgress scales its fraction by this range of 1000.
    m_gauge = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH,
                          wxDefaultValidator, "gauge");
}

void StatusBar::OnSize(wxSizeEvent& event) {
    auto* frame = dynamic_cast<MainFrame*>(GetParent());
    if (m_gauge && frame) {
        int x = 0;
        if (wxImageNavigator* navigator = frame->GetNavigator())
            if (navigator->GetPanel()) x = navigator->GetPanel()->GetPosition().x;
        // Field 0 ends where the navigator's panel starts, so the gauge lines up with the panel;
        // -1 gives field 1 the rest of the width. Without a panel x stays 0 and field 0 gets zero
        // width.
        const int widths[2] = {x, -1};
        SetStatusWidths(2, widths);
        wxRect field;
        // The gauge is inset 2 pixels at top and bottom but is never less than 1 pixel tall: a
        // 3-pixel field gives height 1.
        if (GetFieldRect(1, field)) m_gauge->SetSize(field.x, field.y + 2, field.width, std::max(1, field.height - 4));
    }
    // Skip lets the status bar's own resize handling run as well.
    event.Skip();
}

// ---- frame

wxBEGIN_EVENT_TABLE(MainFrame, hlImageFrame)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_BUTTON(wxID_ANY, MainFrame::OnButton)
    EVT_MENU(wxID_OPEN, MainFrame::OnOpen)
    EVT_MENU(wxID_SAVEAS, MainFrame::OnSaveAs)
    EVT_MENU(wxID_EXIT, MainFrame::OnExit)
    EVT_MENU(wxID_ABOUT, MainFrame::OnAbout)
    EVT_MENU_OPEN(MainFrame::OnMenuOpen)
    EVT_MENU(wxID_ANY, MainFrame::OnMenu)
    EVT_TIMER(kNavigatorTimerId, MainFrame::OnTimer)
wxEND_EVENT_TABLE()

// There is no host window to float on: the frame is a plain top-level window.
MainFrame::MainFrame(wxWindow* parent) : hlImageFrame(parent, wxID_ANY, wxString()) {
    // Reset here so that a frame made after an earlier one closed does not start out as closing.
    s_closing = false;
    SetIcons(GetWindowIcons());
    BuildMenuBar();
    m_mainPanel = new MainPanel(this, this);
    // Auto preview defaults to on when nothing is stored; SetAutoPreview accepts a null navigator
    // and still sets the menu check and the toolbar tool.
    SetAutoPreview(ReadAppSettingBool(kSettingAutoPreview, true));
    const wxString format = ReadAppSetting(kSettingOutputFormat, wxString());
    if (!format.empty()) m_outputFormat = format;
    // Runs after MainPanel is built; a view pointer that is still null is skipped, but the
    // application still gets the stored unit.
    ReadUnitSettings();

    // Adds Ctrl+Shift+Z as a second redo key next to the Edit menu's Ctrl+Y.
    wxAcceleratorEntry redo(wxACCEL_CTRL | wxACCEL_SHIFT, 'Z', wxID_REDO);
    SetAcceleratorTable(wxAcceleratorTable(1, &redo));

    m_statusBar = new StatusBar(this);
    SetStatusBar(m_statusBar);
    if (wxTheApp) SetStatusText(wxTheApp->GetAppDisplayName(), 0);

    // Mnemonics are chosen for the menu bar first, and the panel then avoids the letters already
    // used there.
    const wxString used = AssignMenuMnemonics(GetMenuBar());
    AssignMnemonics(m_mainPanel, used);

    // The gauge is shown only between BeginProgress and EndProgress.
    m_statusBar->GetGauge()->Hide();
    m_statusBar->GetGauge()->SetValue(0);

    m_timer = new wxTimer(this, kNavigatorTimerId);
    // Ticks every 100 ms until SaveSettings deletes the timer.
    m_timer->Start(100, wxTIMER_CONTINUOUS);

    m_frameView = new apFrameView(this);
}

MainFrame::~MainFrame() {
    // A frame destroyed without its close (start-up failing) still lets go of its views.
    if (!s_closing) DetachAndDeleteViews();
    // After SaveSettings this pointer is null, and deleting null does nothing.
    delete m_timer;
}

bool MainFrame::IsClosing() { return s_closing; }

wxString MainFrame::GetLargeOutputError() { return Tr(L"The selected output format does not support large images."); }

void MainFrame::SetSaveQuestions(SaveNameQuestion name, SaveOptionsQuestion options) {
    // Stored for every frame; an empty function brings back the standard dialog.
    s_askName = std::move(name);
    s_askOptions = std::move(options);
}

void MainFrame::ReadUnitSettings() {
    TesselApp* app = GetTesselApp();
    if (!app) return;
    int unit = 0;
    // Each stored unit goes to the application and, when that view exists, to the view that shows
    // it; a missing or unparseable name changes neither.
    if (ReadUnitSetting(kSettingOriginalPrintUnit, kLengthKind, unit)) {
        app->SetOriginalPrintUnit(unit);
        if (m_originalView) m_originalView->SetLengthUnit(unit);
    }
    if (ReadUnitSetting(kSettingOriginalDensityUnit, kResolutionKind, unit)) {
        app->SetOriginalDensityUnit(unit);
        if (m_originalView) m_originalView->SetDensityUnit(unit);
    }
    if (ReadUnitSetting(kSettingPixelUnit, kPixelKind, unit)) {
        app->SetPixelUnit(unit);
        if (m_destSizeView) m_destSizeView->SetPixelUnit(unit);
    }
    if (ReadUnitSetting(kSettingPrintUnit, kLengthKind, unit)) {
        app->SetPrintUnit(unit);
        if (m_destSizeView) m_destSizeView->SetPrintUnit(unit);
    }
    if (ReadUnitSetting(kSettingDensityUnit, kResolutionKind, unit)) {
        app->SetDensityUnit(unit);
        if (m_destSizeView) m_destSizeView->SetDensityUnit(unit);
    }
}

void MainFrame::BuildMenuBar() {
    TesselApp* app = GetTesselApp();
    // Save As and the Edit menu exist only outside standalone mode; Open and the example image
    // appear only in run mode 0.
    const bool hostRecord = !IsStandaloneMode();
    const bool normalMode = app && app->GetRunMode() == 0;

    ImageAppHooks hooks;
    if (app) {
        hooks.printsByItself = app->PrintsByItself();
        hooks.printCurrentImage = [app] { return app->PrintCurrentImage(); };
        // The window is passed as null, and the temporary file is always marked for deletion
        // afterwards.
        hooks.saveTempImage = [app](wxString& file, bool& deleteAfterwards) {
            wxWindow* window = nullptr;
            deleteAfterwards = true;
            return app->SaveTempImage(file, window);
        };
    }
    hooks.showToolBar = [this](int size) {
        // The old toolbar is removed first; a size of 0 leaves no toolbar.
        ShowToolBar(false, 0);
        ShowToolBar(size != 0, size);
        // A new toolbar gets its Print tool and the tools' states back.
        if (wxToolBar* toolbar = GetToolBar()) m_appCommands->AppendPrintCommands(nullptr, toolbar);
        if (m_frameView) m_frameView->ApplyCommandStates();
        Layout();
    };
    m_appCommands = std::make_unique<krImageAppCommands>(wxTheApp, std::move(hooks));

    m_fileMenu = new wxMenu;
    if (normalMode) m_fileMenu->Append(wxID_OPEN, Tr(L"Open...") + "\tCtrl+O");
    if (hostRecord) m_fileMenu->Append(wxID_SAVEAS, Tr(L"Save As...") + "\tCtrl+S");
    if (normalMode) {
        m_fileMenu->AppendSeparator();
        m_fileMenu->Append(kCmdOpenExample, Tr(L"Open Example Image"));
    }
    m_fileMenu->AppendSeparator();
    m_fileMenu->Append(wxID_EXIT, Tr(L"Exit"));

    if (hostRecord) {
        m_editMenu = new wxMenu;
        m_editMenu->Append(wxID_UNDO, Tr(L"Undo") + "\tCtrl+Z", Tr(L"Undoes the last action"));
        m_editMenu->Append(wxID_REDO, Tr(L"Redo") + "\tCtrl+Y", Tr(L"Redoes the last action"));
        m_editMenu->AppendSeparator();
        m_editMenu->Append(kCmdSelect, Tr(L"Select") + "\tM", Tr(L"Creates a selection"));
        m_editMenu->Append(kCmdCrop, Tr(L"Crop"), Tr(L"Crops the image to the current selection"));
        m_editMenu->Append(kCmdDeselect, Tr(L"Deselect") + "\tCtrl+D", Tr(L"Deselects the current selection"));
        m_editMenu->AppendSeparator();
        m_editMenu->Append(kCmdFlipHorizontal, Tr(L"Flip Horizontal"), Tr(L"Flips the image horizontally"));
        m_editMenu->Append(kCmdFlipVertical, Tr(L"Flip Vertical"), Tr(L"Flips the image vertically"));
        m_editMenu->Append(kCmdRotateLeft, Tr(L"Rotate Left"), Tr(L"Rotates the image 90 degrees counterclockwise"));
        m_editMenu->Append(kCmdRotateRight, Tr(L"Rotate Right"), Tr(L"Rotates the image 90 degrees clockwise"));
        m_editMenu->AppendSeparator();
        m_editMenu->Append(kCmdResetImage, Tr(L"Reset Image"), Tr(L"Resets the image to its original state"));
        // Only the document that is current while the menus are built gets the Edit menu tied to
        // its undo history.
        if (FilterDoc* doc = app ? app->GetCurrentDocument() : nullptr) {
            if (wxCommandProcessor* processor = doc->GetCommandProcessor()) {
                processor->SetEditMenu(m_editMenu);
                // Matches the Ctrl+Y shown on the Redo item.
                processor->SetRedoAccelerator("\tCtrl+Y");
                processor->SetMenuStrings();
            }
        }
    }

    m_optionsMenu = new wxMenu;
    m_appCommands->AppendLanguageMenu(m_optionsMenu, -1, 0);
    m_optionsMenu->Append(wxID_PREFERENCES, Tr(L"Preferences..."), Tr(L"Changes preferences"));

    m_viewMenu = new wxMenu;
    m_viewMenu->Append(kCmdPreview, Tr(L"Preview"));
    m_viewMenu->AppendCheckItem(kCmdAutoPreview, Tr(L"Auto Preview"));
    m_viewMenu->AppendSeparator();
    // A returned size of 0 leaves the toolbar hidden.
    const int toolbarSize = m_appCommands->AppendToolbarMenu(m_viewMenu);
    ShowToolBar(toolbarSize != 0, toolbarSize);

    m_helpMenu = new wxMenu;
    m_helpMenu->Append(wxID_HELP, GetHelpMenuLabel());
    m_helpMenu->AppendSeparator();
    m_helpMenu->Append(kCmdCheckForUpdates, Tr(L"Check for Updates"));
    m_helpMenu->Append(kCmdSupport, Tr(L"Support..."));
    m_helpMenu->AppendSeparator();
    m_helpMenu->Append(wxID_ABOUT, Tr(L"About"));

    // Runs after the toolbar exists, so the print commands go on the toolbar as well as into the
    // File menu.
    m_appCommands->AppendPrintCommands(m_fileMenu, GetToolBar());

    auto* menuBar = new wxMenuBar;
    menuBar->Append(m_fileMenu, Tr(L"File"));
    if (m_editMenu) menuBar->Append(m_editMenu, Tr(L"Edit"));
    menuBar->Append(m_optionsMenu, Tr(L"Options"));
    menuBar->Append(m_viewMenu, Tr(L"View"));
    menuBar->Append(m_helpMenu, Tr(L"Help"));
    SetMenuBar(menuBar);
}

void MainFrame::SetAutoPreview(bool on) {
    if (m_navigator) m_navigator->SetAutoPreview(on);
    if (wxMenuBar* menuBar = GetMenuBar()) {
        // Preview can be used only while auto preview is off; items that are not in the menu bar
        // are skipped.
        if (menuBar->FindItem(kCmdPreview)) menuBar->Enable(kCmdPreview, !on);
        if (menuBar->FindItem(kCmdAutoPreview)) menuBar->Check(kCmdAutoPreview, on);
    }
    if (wxToolBar* toolBar = GetToolBar()) toolBar->EnableTool(kCmdPreview, !on);
}

void MainFrame::BeginProgress() {
    wxGauge* gauge = m_statusBar ? m_statusBar->GetGauge() : nullptr;
    if (!gauge) return;
    gauge->SetValue(0);
    gauge->Show();
}

void MainFrame::SetProgress(float fraction) {
    wxGauge* gauge = m_statusBar ? m_statusBar->GetGauge() : nullptr;
    if (!gauge) return;
    // Example: a range of 1000 with fraction 0.42 gives 420, while fraction 1.5 gives 1500, which
    // the next line caps at 1000.
    const float value = static_cast<float>(gauge->GetRange()) * fraction;
    // Outside 0..1 (or NaN) the gauge stays within its range.
    const int position = value >= 0 ? std::min(static_cast<int>(std::min(value, 1.0e9f)), gauge->GetRange()) : 0;
    gauge->SetValue(position);
}

void MainFrame::EndProgress() {
    wxGauge* gauge = m_statusBar ? m_statusBar->GetGauge() : nullptr;
    if (!gauge) return;
    gauge->Hide();
    gauge->SetValue(0);
}

// A view leaves its document's list directly: RemoveView of the last view
// would ask about saving and delete the document, which the application
// deletes itself, and clearing the view's pointer alone would leave it listed.
void MainFrame::AttachDocument(wxDocument* doc) {
    // A view already on doc is left alone; a null doc only detaches the view, which
    // DetachAndDeleteViews relies on.
    auto attach = [doc](wxView* view) {
        if (!view || view->GetDocument() == doc) return;
        if (view->GetDocument()) view->GetDocument()->GetViews().DeleteObject(view);
        view->SetDocument(doc);
    };
    attach(m_navigator);
    attach(m_frameView);
    attach(m_originalView);
    attach(m_destSizeView);
    attach(m_methodView);
}

Filter* MainFrame::CreateMethod() const {
    // Without a method view, -1 is passed to CreateFilterInstance.
    if (m_methodView) return m_methodView->CreateFilter();
    return CreateFilterInstance(-1);
}

void MainFrame::StopPreview() {
    if (m_navigator) m_navigator->StopRender();
}

void MainFrame::HoldPreviewSource(bool hold) {
    if (m_navigator) m_navigator->HoldSource(hold);
}

// ---- commands

void MainFrame::OnMenu(wxCommandEvent& event) {
    TesselApp* app = GetTesselApp();
    switch (event.GetId()) {
        case wxID_UNDO:
        case wxID_REDO: {
            // Undo and redo act on the current document's own command processor.
            FilterDoc* doc = app ? app->GetCurrentDocument() : nullptr;
            wxCommandProcessor* processor = doc ? doc->GetCommandProcessor() : nullptr;
            if (processor) {
                if (event.GetId() == wxID_UNDO)
                    processor->Undo();
                else
                    processor->Redo();
            }
            return;
        }
        case wxID_HELP:
            OpenHelpFile(wxFileName(GetModuleFilePath()).GetPath());
            return;
        case wxID_PREFERENCES:
            // The dialog's parent is the application's top frame when there is one, otherwise this
            // frame.
            ShowPrefsDialog(app ? app->GetTopFrame() : this, m_methodView);
            return;
        case kCmdOpenExample: {
            const wxString path = GetExampleImagePath();
            if (path.empty())
                ShowWarning(Tr(L"Could not find example image."), nullptr, wxString());
            else
                OpenExampleImage(path);
            return;
        }
        case kCmdSelect:
            if (m_navigator) m_navigator->SelectSelectionTool();
            return;
        case kCmdDeselect:
            if (m_navigator) m_navigator->Deselect();
            return;
        case kCmdCrop:
            if (m_navigator) m_navigator->Crop();
            return;
        case kCmdFlipHorizontal:
            if (m_navigator) m_navigator->FlipHorizontal();
            return;
        case kCmdFlipVertical:
            if (m_navigator) m_navigator->FlipVertical();
            return;
        case kCmdRotateLeft:
            if (m_navigator) m_navigator->RotateLeft();
            return;
        case kCmdRotateRight:
            if (m_navigator) m_navigator->RotateRight();
            return;
        case kCmdResetImage:
            if (m_navigator) m_navigator->ResetImage();
            return;
        case kCmdPreview:
            if (m_navigator) m_navigator->RenderNow();
            return;
        case kCmdAutoPreview:
            // The item's new check state is applied to the navigator, the menu and the toolbar.
            SetAutoPreview(event.IsChecked());
            return;
        case kCmdCheckForUpdates:
            if (app) app->CheckForUpdates();
            return;
        case kCmdSupport:
            VisitSupportPage(kOwnProductId);
            return;
        default:
            // Ids not handled here are skipped on, so later handlers can still process them.
            event.Skip();
    }
}

void MainFrame::OnOpen(wxCommandEvent& /*event*/) {
    wxString path;
    if (!krImageFileDialogs::AskOpenImageName(path)) return;
    if (TesselApp* app = GetTesselApp()) app->OpenImage(path, false);
}

void MainFrame::OnSaveAs(wxCommandEvent& /*event*/) {
    // SaveImageAskName also returns true when there is not exactly one document, which closes the
    // frame without saving; a cancelled dialog keeps the frame open.
    if (SaveImageAskName()) Close(true);
}

// Close(false) can be vetoed, while Save As, OK and Cancel force the close.
void MainFrame::OnExit(wxCommandEvent& /*event*/) { Close(false); }

void MainFrame::OnAbout(wxCommandEvent& /*event*/) { ShowAbout(); }

void MainFrame::ShowAbout() {
    // The same box as the host's About call: the full product name and the
    // version as it is shown.
    if (TesselApp* app = GetTesselApp()) app->ShowAboutDialog(app->GetTopFrame(), app->GetFullProductName());
}

void MainFrame::OnButton(wxCommandEvent& event) {
    if (event.GetId() == wxID_OK) {
        if (SaveImageAskName()) Close(true);
    } else if (event.GetId() == wxID_CANCEL) {
        Close(true);
    } else if (m_aboutButton && event.GetEventObject() == m_aboutButton) {
        ShowAbout();
    } else {
        event.Skip();
    }
}

void MainFrame::OnMenuOpen(wxMenuEvent& event) {
    // Skip is set at once, so every early return below still lets other handlers see the event.
    event.Skip();
    wxMenu* menu = event.GetMenu();
    // Only a menu that holds the Select item is adjusted, and only outside standalone mode while
    // the navigator shows the batch document.
    if (IsStandaloneMode() || !menu || !menu->FindItem(kCmdSelect) || !m_navigator) return;
    TesselApp* app = GetTesselApp();
    if (!app || !m_navigator->GetDocument() || m_navigator->GetDocument() != app->GetBatchDoc()) return;
    apFilterDocSelection* selection = GetAppSelection();
    if (!selection) return;
    // With more than one document, undo, redo and every per-image edit are disabled, and crop and
    // deselect stay off because hasSelection stays false.
    const bool single = selection->GetDocCount() == 1;
    bool hasSelection = false;
    if (single) {
        hasSelection = m_navigator->HasSelection();
    } else {
        menu->Enable(wxID_UNDO, false);
        menu->Enable(wxID_REDO, false);
    }
    menu->Enable(kCmdSelect, single);
    menu->Enable(kCmdCrop, hasSelection);
    menu->Enable(kCmdDeselect, hasSelection);
    for (int id : {kCmdFlipHorizontal, kCmdFlipVertical, kCmdRotateLeft, kCmdRotateRight, kCmdResetImage})
        menu->Enable(id, single);
}

void MainFrame::OnTimer(wxTimerEvent& event) {
    // Events from other timers are passed on.
    if (event.GetId() != kNavigatorTimerId) {
        event.Skip();
        return;
    }
    if (m_navigator) m_navigator->OnTimerTick();
}

// ---- saving

bool MainFrame::SaveImageAskName() {
    TesselApp* app = GetTesselApp();
    // Returns true without saving unless exactly one document is open, which lets the callers
    // close the frame.
    if (!app || app->GetDocumentCount() != 1) return true;
    FilterDoc* doc = app->GetCurrentDocument();
    if (!doc) return true;
    wxString fileName = doc->GetSuggestedOutputName().GetFullPath();
    wxString format = m_outputFormat;
    const BasicImageInfo image = GetDocumentImageInfo(*doc);

    // An installed question replaces the standard dialog; either one may change fileName and
    // format.
    const bool named = s_askName ? s_askName(fileName, format) : krImageFileDialogs::AskSaveImageName(fileName, format);
    if (!named) return false;
    const bool confirmed = s_askOptions ? s_askOptions(app->GetTopFrame(), format, image)
                                        : hlSavePrefsDialog::AskSaveOptions(app->GetTopFrame(), format, false, &image);
    if (!confirmed) return false;
    // The chosen format is kept for the next save and written to the settings on close.
    m_outputFormat = format;

    // Checked after both questions; returning false keeps the frame open after the error is
    // logged.
    if (doc->IsOutputLarge() && !ExtensionSupportsLargeImages(format.utf8_str())) {
        wxLogger(wxLOG_Error, __FILE__, __LINE__, "MainFrame::SaveImageAskName", wxLOG_COMPONENT)
            .Log("%s", GetLargeOutputError());
        return false;
    }
    // Preview stays suspended until the save returns.
    PreviewSuspender suspend;
    return SaveImage(fileName, format, false);
}

bool MainFrame::SaveImage(const wxString& fileName, const wxString& format, bool keepOutputSettings) {
    TesselApp* app = GetTesselApp();
    apFilterDocSelection* selection = GetAppSelection();
    // As in SaveImageAskName, returns true without saving unless the selection holds exactly one
    // document.
    if (!app || !selection || selection->GetDocCount() != 1) return true;
    FilterDoc* doc = selection->GetSingleDoc();
    if (!doc) return true;

    // The document's output settings are copied so they can be put back when keepOutputSettings is
    // set.
    const wxFileName keptName = doc->GetOutputFileName();
    const wxString keptFormat = doc->GetOutputFormat();
    const int keptAction = doc->m_fileExistsAction;

    doc->SetOutputFileName(wxFileName(fileName));
    doc->SetOutputFormat(format);
    // For this save the document is set to overwrite an existing file.
    doc->m_fileExistsAction = FilterDoc::kOverwrite;
    bool result = false;
    {
        PreviewSuspender suspend;
        result = SaveDialog::DoSave(app->GetTopFrame(), selection, keepOutputSettings);
    }
    // Without keepOutputSettings, the new name, format and overwrite action stay on the document
    // after the save.
    if (keepOutputSettings) {
        doc->SetOutputFileName(keptName);
        doc->SetOutputFormat(keptFormat);
        doc->m_fileExistsAction = keptAction;
    }
    return result;
}

bool MainFrame::SaveImagePausePreview(const wxString& fileName, const wxString& format, bool keepOutputSettings) {
    PreviewSuspender suspend;
    return SaveImage(fileName, format, keepOutputSettings);
}

// ---- close

void MainFrame::SaveSettings() {
    // Deleting the timer first stops the navigator's ticks before the preview stops; the
    // destructor's later delete then sees null.
    delete m_timer;
    m_timer = nullptr;
    StopPreview();
    WriteAppSetting(kSettingOutputFormat, m_outputFormat);
    if (TesselApp* app = GetTesselApp()) {
        // The application's current units are written by name whether or not they changed.
        SaveUnitSetting(kSettingOriginalPrintUnit, app->GetOriginalPrintUnit());
        SaveUnitSetting(kSettingOriginalDensityUnit, app->GetOriginalDensityUnit());
        SaveUnitSetting(kSettingPixelUnit, app->GetPixelUnit());
        SaveUnitSetting(kSettingPrintUnit, app->GetPrintUnit());
        SaveUnitSetting(kSettingDensityUnit, app->GetDensityUnit());
    }
    if (wxMenuBar* menuBar = GetMenuBar())
        if (menuBar->FindItem(kCmdAutoPreview)) WriteAppSettingBool(kSettingAutoPreview, menuBar->IsChecked(kCmdAutoPreview));
    if (TesselApp* app = GetTesselApp()) app->StopPreview();
}

void MainFrame::DetachAndDeleteViews() {
    // Detaching first takes every view out of its document's list, so deleting the views leaves no
    // stale entries.
    AttachDocument(nullptr);
    // Deleting a null pointer does nothing, so views that were never set are skipped.
    wxView* views[5] = {m_navigator, m_frameView, m_originalView, m_destSizeView, m_methodView};
    for (wxView* view : views) delete view;
    m_navigator = nullptr;
    m_frameView = nullptr;
    m_originalView = nullptr;
    m_destSizeView = nullptr;
    m_methodView = nullptr;
}

void MainFrame::OnClose(wxCloseEvent& event) {
    // A second close event, after the first has already torn down the views, is ignored without
    // Skip.
    if (s_closing) return;
    SaveSettings();
    SavePlacement(GetSettingsName());
    // Set before the views are deleted, so the destructor does not detach and delete them a second
    // time.
    s_closing = true;
    DetachAndDeleteViews();
    // The application deletes its batch document and document manager.
    if (TesselApp* app = GetTesselApp()) app->OnMainFrameClosed();
    // Skip lets the default close handling destroy the window.
    event.Skip();
}
