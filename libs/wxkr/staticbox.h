// A group box whose sizer leaves room for the frame the toolkit draws around
// its children.
#pragma once

#include <wx/statbox.h>

// Under GTK 3 the children of a group box live in an inner area that the
// frame's border insets on every side, while the toolkit tells the sizer to
// keep only the label's height free at the top and nothing at the sides: a
// box laid out at its minimum size cuts a pixel or two off the children at
// its right and bottom, and each nested box adds its own. The inset belongs to
// the theme, so it can only be measured once a box is on screen: the first box
// there measures it, every box answers the sizer with it from then on, and a
// box laid out before that lays its window out again.
class hlStaticBox : public wxStaticBox {
public:
    hlStaticBox(wxWindow* parent, const wxString& label, const wxString& name = wxASCII_STR(wxStaticBoxNameStr));

    void GetBordersForSizer(int* borderTop, int* borderOther) const override;

    // The frame's inset beyond what the toolkit reports (x at the sides and
    // the bottom, y at the top), once a box has measured it; else (0, 0).
    static wxSize GetFrameInset();

private:
    void OnIdle(wxIdleEvent& event);
    void ToolkitBorders(int& top, int& other) const;

    // The borders the sizer last used; -1 until a sizer has asked.
    mutable int m_laidTop = -1;
    mutable int m_laidOther = -1;
};
