#include "libs/wxkr/togglebutton.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>

hlToggleButton::hlToggleButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap)
    : wxBitmapToggleButton(parent, id, bitmap, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                           wxDefaultValidator, "check") {
    Bind(wxEVT_LEFT_DOWN, &hlToggleButton::OnLeftDown, this);
}

void hlToggleButton::CreateStateBitmaps() {
    const wxBitmap normal = GetBitmapLabel();
    if (!normal.IsOk()) return;
    wxBitmap highlighted(normal.GetWidth(), normal.GetHeight());
    {
        wxMemoryDC dc(highlighted);
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVEBORDER)));
        dc.Clear();
        dc.DrawBitmap(normal, 0, 0, true);
    }
    SetBitmapCurrent(highlighted);
    SetBitmapPressed(highlighted);
    SetBitmapFocus(highlighted);
}

void hlToggleButton::OnLeftDown(wxMouseEvent& event) {
    // Consumed, the click never reaches the button, which stays pressed.
    if (GetValue() && !m_allowRelease) return;
    event.Skip();
}
