// The panel that fills the main window: a scrolled left column with the
// original image, navigation box, destination size and method, the OK, About
// and Cancel buttons under it, and the preview on the right.
#pragma once

#include <wx/panel.h>
#include <wx/scrolwin.h>

class MainFrame;

class MainPanel : public wxPanel {
public:
    // Creates the four views and the three buttons and stores them in the frame.
    MainPanel(wxWindow* parent, MainFrame* frame);

    wxScrolledWindow* GetColumn() const { return m_column; }
    // The room kept free at the column's right edge for its vertical scroll
    // bar: the bar's width while the column scrolls, else 0.
    int GetColumnBarMargin() const { return m_columnBarMargin; }

    bool Layout() override;

private:
    // Sets the margin the column's scrolling state asks for; true when it changed.
    bool UpdateColumnBarMargin();

    wxScrolledWindow* m_column;
    int m_columnBarMargin = 0;
};
