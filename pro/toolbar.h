// The main window's toolbar (placeholder: the frame runs without one).
#pragma once

#include <wx/toolbar.h>

class krToolBar : public wxToolBar {
public:
    using wxToolBar::wxToolBar;
};
