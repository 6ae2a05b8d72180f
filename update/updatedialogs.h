// The windows of the update check: the update-found question with its
// details, and the start-up question.
#pragma once

#include <wx/dialog.h>

#include "libs/wxkr/prefspanel.h"

class wxButton;
class wxCheckBox;
class wxSpinCtrl;
class wxStaticText;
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

// The start-up reminder's interval: a check box, the number of days and the
// rest of the label; optionally a button that checks at once. Built by its
// constructor.
class hlUpdatePrefsPanel : public hlPrefsPanel {
public:
    hlUpdatePrefsPanel(wxWindow* parent, bool checkNowButton);

    void SaveSettings() override;
    void CreateControls() override;

    wxCheckBox* GetCheckBox() const { return m_check; }
    wxSpinCtrl* GetDaysControl() const { return m_days; }
    wxStaticText* GetTrailingText() const { return m_text; }

private:
    void OnCheck(wxCommandEvent& event);
    void OnCheckNow(wxCommandEvent& event);

    wxCheckBox* m_check = nullptr;
    wxStaticText* m_text = nullptr;
    wxSpinCtrl* m_days = nullptr;
    const bool m_checkNowButton;

    wxDECLARE_EVENT_TABLE();
};

// Ends with wxID_YES for the Yes button and wxID_NO for every other way out;
// every button stores the reminder settings first.
class hlAskUpdateDialog : public wxDialog {
public:
    explicit hlAskUpdateDialog(wxWindow* parent);

    hlUpdatePrefsPanel* GetPrefsPanel() const { return m_panel; }

private:
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    hlUpdatePrefsPanel* m_panel = nullptr;

    wxDECLARE_EVENT_TABLE();
};
