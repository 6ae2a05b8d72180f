/*
 * Builds the main window's toolbar from three mode flags, and shows or removes it on request.
 * BuildToolBar gathers the flags from the frame, the app's run mode and the View menu.
 * CreateMainToolBar then attaches a new bar to the frame, adds the tools in a fixed order and
 * realises it. ShowToolBar builds a bar only when the frame has none, and hides it by detaching
 * and destroying it.
 */
#include "pro/toolbar.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/toolpictures.h"
#include "libs/wxkr/translate.h"
#include "pro/app.h"
#include "pro/mainframe.h"
#include "pro/pluginentry.h"

// The bar is attached to the frame before any tool is added, and its bitmaps are square, so a size
// of 24 gives 24 x 24.
krToolBar* CreateMainToolBar(wxFrame* frame, int size, const ToolBarModes& modes) {
    auto* toolbar = new krToolBar(frame, size);
    frame->SetToolBar(toolbar);
    toolbar->SetToolBitmapSize(wxSize(size, size));

    const wxBitmap open = LoadToolBarBitmap(embedded_tool_open, toolbar);
    const wxBitmap save = LoadToolBarBitmap(embedded_tool_save, toolbar);
    const wxBitmap preview = LoadToolBarBitmap(embedded_tool_preview, toolbar);
    const wxBitmap preferences = LoadToolBarBitmap(embedded_tool_preferences, toolbar);
    const wxBitmap help = LoadToolBarBitmap(embedded_tool_help, toolbar);
    const wxBitmap about = LoadToolBarBitmap(embedded_tool_about, toolbar);

    // Outside normal mode the Open tool is left out entirely, so Save becomes the first tool.
    if (modes.normalMode)
        toolbar->AddToolEx(kToolOpen, Translate(L"Open"), open, Translate(L"Opens an image for resizing"));
    // Without a host record the Save tool keeps its bitmap and tooltip but has an empty label.
    toolbar->AddToolEx(kToolSave, modes.hostRecord ? wxString(Translate(L"Save")) : wxString(), save,
                       Translate(L"Resizes and saves the image"));
    toolbar->AddSeparator();
    toolbar->AddToolEx(kToolPreview, Translate(L"Preview"), preview, wxString());
    toolbar->AddToolEx(kToolPreferences, Translate(L"Preferences"), preferences, wxString());
    toolbar->AddSeparator();
    toolbar->AddToolEx(kToolHelp, Translate(L"Help"), help, Translate(L"Displays the help file"));
    toolbar->AddSeparator();
    toolbar->AddToolEx(kToolAbout, Translate(L"About"), about,
                       Translate(L"Displays the program information and copyright"));
    toolbar->AddLinksTool(krToolBar::kLinksToolId);
    toolbar->Realize();
    // Preview's enabled state is set once, after realising: it is the inverse of the auto-preview
    // flag.
    toolbar->EnableTool(kToolPreview, !modes.autoPreview);
    return toolbar;
}

void MainFrame::BuildToolBar(int size) {
    ToolBarModes modes;
    modes.hostRecord = !IsStandaloneMode();
    const TesselApp* app = GetTesselApp();
    // A missing app object counts as normal mode; otherwise only run mode 0 does.
    modes.normalMode = !app || app->GetRunMode() == 0;
    // The View menu's check is the live state; before the menu exists the
    // stored one.
    const wxMenuBar* menuBar = GetMenuBar();
    const wxMenuItem* autoPreview = menuBar ? menuBar->FindItem(kToolAutoPreview) : nullptr;
    modes.autoPreview = autoPreview ? autoPreview->IsChecked() : ReadAppSettingBool(0, true);
    CreateMainToolBar(this, size, modes);
}

// An existing bar is never rebuilt here, so a new size takes effect only after hiding and showing
// again.
void MainFrame::ShowToolBar(bool show, int size) {
    wxToolBar* toolbar = GetToolBar();
    if (show) {
        if (!toolbar) BuildToolBar(size);
        return;
    }
    if (!toolbar) return;
    // The frame is detached from the bar before the bar is destroyed, so the frame is no longer
    // pointing at it.
    SetToolBar(nullptr);
    toolbar->Destroy();
}
