// The main window's command toolbar: flat, with text labels above the small
// size, and disabled bitmaps faded toward the button face.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/image.h>
#include <wx/toolbar.h>

class wxFrame;

// Moves every pixel three quarters of the way to the face colour: each channel
// c becomes face + (c - face) / 4, truncated toward zero. Pixels of the mask
// colour are left alone. Unset face: the system's button face.
void FadeToButtonFace(wxImage& image, const wxColour& face = wxNullColour);
// The disabled look of a tool bitmap; its mask stays.
wxBitmap CreateDisabledBitmap(const wxBitmap& bitmap, const wxColour& face = wxNullColour);

class krToolBar : public wxToolBar {
public:
    // Bitmap sizes of the Toolbar submenu's three sizes.
    static constexpr int kSmall = 16, kMedium = 32, kLarge = 64;
    static constexpr int kLinksToolId = 6282;

    // A toolbar named "toolbar" on the frame; labels only above 16 pixels.
    krToolBar(wxFrame* frame, int size);

    void SetToolBitmapSize(const wxSize& size) override;

    bool ShowsLabels() const { return HasFlag(wxTB_TEXT); }

    wxToolBarToolBase* AddToolEx(int id, const wxString& label, const wxBitmap& bitmap, const wxString& help,
                                 wxItemKind kind = wxITEM_NORMAL);
    wxToolBarToolBase* InsertToolAt(size_t position, int id, const wxString& label, const wxBitmap& bitmap,
                                    const wxString& help, wxItemKind kind = wxITEM_NORMAL);
    // Position -1 appends.
    wxToolBarToolBase* InsertToolEx(int position, int id, const wxString& label, const wxBitmap& bitmap,
                                    const wxString& help, wxItemKind kind = wxITEM_NORMAL);
    // A separator and the Links tool, unless the application hides it; the
    // tool's command pops up the Links menu.
    void AddLinksTool(int id = kLinksToolId);
};
