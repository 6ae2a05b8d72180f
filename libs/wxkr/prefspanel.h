// The base of every settings page (preferences, format options, update
// reminder) and the layout pieces the settings dialogs share.
#pragma once

#include <wx/panel.h>

class wxDialog;
class wxSizer;

class hlPrefsPanel : public wxPanel {
public:
    // Builds nothing: whoever creates a page calls Init right after.
    explicit hlPrefsPanel(wxWindow* parent);

    // Builds the controls into the content sizer, then makes a vertical sizer
    // around it the panel's own and fits the panel.
    void Init();

    // Stores the page's values.
    virtual void SaveSettings() = 0;
    // Fills m_contentSizer.
    virtual void CreateControls() = 0;

protected:
    wxSizer* m_contentSizer = nullptr;
};

// A vertical sizer: a 7-pixel spacer, then the content (proportion 1,
// expanding) with 12 pixels left, right and below.
wxSizer* AddPageMargins(wxSizer* content);

// A vertical sizer: 6-pixel spacer, the content (proportion 1, expanding, 6
// pixels left and right), 6-pixel spacer, the dialog's OK and Cancel buttons
// with translated texts, and a final 6-pixel spacer when asked. OK runs the
// dialog's TransferDataFromWindow; Cancel stores nothing.
wxSizer* AddDialogButtons(wxDialog* dialog, wxSizer* content, bool trailingSpacer);

// The border around controls of the option dialogs.
int DialogBorder();
