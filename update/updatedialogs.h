// The windows of the update check: the update-found question with its
// details, and the start-up question.
#pragma once

#include <wx/dialog.h>

class wxButton;
class wxTextCtrl;

// Yes ends with wxID_YES; No, Escape and the close box with wxID_NO.
class hlUpdateDialog : public wxDialog {
public:
    hlUpdateDialog(const wxString& message, const wxString& details);
    void ShowDetails(bool show);

    wxButton* GetDetailsButton() const { return m_detailsButton; }
    wxTextCtrl* GetDetailsText() const { return m_text; }

private:
    void OnYes(wxCommandEvent& event);
    void OnNo(wxCommandEvent& event);
    void OnDetails(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxButton* m_detailsButton = nullptr;
    wxTextCtrl* m_text = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// Ends with wxID_YES for the Yes button and wxID_NO for every other way out.
class hlAskUpdateDialog : public wxDialog {
public:
    explicit hlAskUpdateDialog(wxWindow* parent);

private:
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxDECLARE_EVENT_TABLE();
};
