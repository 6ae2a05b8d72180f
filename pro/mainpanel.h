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

private:
    wxScrolledWindow* m_column;
};
