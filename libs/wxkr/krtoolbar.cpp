/*
 * Builds the main window's toolbar. Every tool added through InsertToolEx gets a disabled bitmap
 * made by fading its picture toward the button face colour. The style gains text labels only above
 * the small size. AddLinksTool appends the Links tool unless the application hides it. It routes
 * the tool's command to one handler bound on the application object, so rebuilt toolbars reach
 * OnLinksTool without duplicate bindings.
 */
#include "libs/wxkr/krtoolbar.h"

#include <wx/frame.h>
#include <wx/settings.h>

#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/hlapp.h"
#include "libs/wxkr/toolpictures.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/weblinks.h"

namespace {

// Example: size 16 gives a flat horizontal bar without labels, while 32 and 64 add wxTB_TEXT.
long ToolBarStyle(int size) { return wxTB_FLAT | wxTB_HORIZONTAL | (size > krToolBar::kSmall ? wxTB_TEXT : 0); }

// The Links tool's command, bound on the application object.
class LinksToolHandler : public wxEvtHandler {
public:
    void OnTool(wxCommandEvent&) { OnLinksTool(); }
};

}  // namespace

void FadeToButtonFace(wxImage& image, const wxColour& face) {
    if (!image.IsOk()) return;
    const wxColour f = face.IsOk() ? face : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const int target[3] = {f.Red(), f.Green(), f.Blue()};
    const bool masked = image.HasMask();
    // Masked pixels are skipped so that transparent areas stay transparent once the image becomes
    // a bitmap again.
    const unsigned char mask[3] = {image.GetMaskRed(), image.GetMaskGreen(), image.GetMaskBlue()};
    unsigned char* p = image.GetData();
    // wxImage data is packed RGB, three bytes per pixel, and the alpha channel is not touched.
    const size_t count = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
    for (size_t i = 0; i < count; ++i, p += 3) {
        // Example with a face channel of 192: a channel value of 0 becomes 192 + (-192)/4 = 144,
        // and 255 becomes 192 + 63/4 = 207.
        if (masked && p[0] == mask[0] && p[1] == mask[1] && p[2] == mask[2]) continue;
        // C++ division truncates toward zero, as the fade wants.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(target[c] + (p[c] - target[c]) / 4);
    }
}

wxBitmap CreateDisabledBitmap(const wxBitmap& bitmap, const wxColour& face) {
    if (!bitmap.IsOk()) return wxBitmap();
    wxImage image = bitmap.ConvertToImage();
    FadeToButtonFace(image, face);
    // Depth -1 asks for the screen's default depth.
    return wxBitmap(image, -1);
}

krToolBar::krToolBar(wxFrame* frame, int size)
    : wxToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, ToolBarStyle(size), "toolbar") {}

void krToolBar::SetToolBitmapSize(const wxSize& size) {
    // GTK always draws toolbars through the desktop theme, so labelled tools
    // always get the themed margins.
    if (ShowsLabels()) SetMargins(static_cast<int>(size.x * 0.33), 4);
    // The margins are set before the base call applies the size. Example: 32-pixel bitmaps give a
    // horizontal margin of 10 (32 × 0.33 = 10.56, truncated).
    wxToolBar::SetToolBitmapSize(size);
}

wxToolBarToolBase* krToolBar::AddToolEx(int id, const wxString& label, const wxBitmap& bitmap,
                                        const wxString& help, wxItemKind kind) {
    return InsertToolEx(-1, id, label, bitmap, help, kind);
}

wxToolBarToolBase* krToolBar::InsertToolAt(size_t position, int id, const wxString& label, const wxBitmap& bitmap,
                                           const wxString& help, wxItemKind kind) {
    return InsertToolEx(static_cast<int>(position), id, label, bitmap, help, kind);
}

wxToolBarToolBase* krToolBar::InsertToolEx(int position, int id, const wxString& label, const wxBitmap& bitmap,
                                           const wxString& help, wxItemKind kind) {
    const wxBitmap disabled = CreateDisabledBitmap(bitmap);
    // A negative or past-the-end position appends, so InsertToolAt with any position beyond the
    // last tool also appends.
    if (position < 0 || static_cast<size_t>(position) >= GetToolsCount())
        return AddTool(id, label, bitmap, disabled, kind, help, wxString());
    return InsertTool(static_cast<size_t>(position), id, label, bitmap, disabled, kind, help, wxString());
}

void krToolBar::AddLinksTool(int id) {
    // When the application is not an hlApp, the cast yields null and the tool is always added.
    hlApp* app = dynamic_cast<hlApp*>(wxTheApp);
    if (app && app->IsLinksToolHidden()) return;
    AddSeparator();
    AddToolEx(id, Translate(L"Links"), LoadToolBarBitmap(embedded_tool_links, this),
              Translate(L"Starts other Halvaro applications or visits their homepage"));
    if (wxTheApp) {
        // Created once per process and never deleted, so it outlives every toolbar. Being bound on
        // the application object, it receives the command from any frame's tool.
        static LinksToolHandler* handler = new LinksToolHandler;
        // Every rebuilt toolbar adds its tool again, the command once.
        wxTheApp->Unbind(wxEVT_MENU, &LinksToolHandler::OnTool, handler, id);
        wxTheApp->Bind(wxEVT_MENU, &LinksToolHandler::OnTool, handler, id);
    }
}
