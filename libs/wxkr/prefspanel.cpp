/*
 * Lays out settings pages and settings dialogs. Init first lets the subclass's CreateControls fill
 * m_contentSizer, then wraps that sizer in the panel's own vertical sizer. AddPageMargins and
 * AddDialogButtons each wrap a content sizer in a new vertical sizer that adds fixed spacing, and
 * the second also adds OK and Cancel.
 */
#include "libs/wxkr/prefspanel.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include "libs/wxkr/translate.h"

hlPrefsPanel::hlPrefsPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {}

void hlPrefsPanel::Init() {
    CreateControls();
    auto* outer = new wxBoxSizer(wxVERTICAL);
    // If CreateControls leaves m_contentSizer null, the panel gets an empty sizer and fits to
    // nothing.
    if (m_contentSizer) outer->Add(m_contentSizer, 1, wxEXPAND);
    SetSizerAndFit(outer);
}

wxSizer* AddPageMargins(wxSizer* content) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(7);
    sizer->Add(content, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    return sizer;
}

wxSizer* AddDialogButtons(wxDialog* dialog, wxSizer* content, bool trailingSpacer) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(6);
    sizer->Add(content, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    sizer->AddSpacer(6);
    // When this returns null, no buttons are added and only the spacers remain.
    wxStdDialogButtonSizer* buttons = dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    if (buttons) {
        if (wxButton* ok = buttons->GetAffirmativeButton()) ok->SetLabel(Translate(L"OK"));
        if (wxButton* cancel = buttons->GetCancelButton()) cancel->SetLabel(Translate(L"Cancel"));
        sizer->Add(buttons, 0, wxEXPAND | wxRIGHT, 3);
    }
    if (trailingSpacer) sizer->AddSpacer(6);
    return sizer;
}

// A fixed 6 pixels, the same spacing the button layout above uses.
int DialogBorder() { return 6; }
