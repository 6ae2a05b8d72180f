// A bitmap toggle button that shows a highlighted bitmap while hovered,
// pressed or focused, and that can refuse to be released by a click.
#pragma once

#include <wx/tglbtn.h>

class hlToggleButton : public wxBitmapToggleButton {
public:
    hlToggleButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap);

    // Draws the normal bitmap on the inactive-border colour and uses that for
    // the hovered, pressed and focused states.
    void CreateStateBitmaps();

    // Whether a click may release the button once it is pressed.
    bool m_allowRelease = false;

private:
    void OnLeftDown(wxMouseEvent& event);
};
