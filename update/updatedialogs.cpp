/*
 * Builds the update windows: the update-found question with a details pane that can be opened and
 * closed, the start-up question, and the reminder panel that the start-up question embeds. Each
 * event table routes buttons by id to small handlers that end the modal run with wxID_YES or
 * wxID_NO. The start-up question saves the panel's interval before it closes, whichever answer is
 * given. The panel's Check Now button starts the visible check through RunCheckForUpdatesCommand.
 */
#include "update/updatedialogs.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include "libs/wxkr/appshell.h"
#include "libs/wxkr/translate.h"
#include "update/revisor.h"

namespace {

// These ids sit above wxID_HIGHEST so they cannot clash with the stock ids wxID_YES, wxID_NO and
// wxID_CANCEL that the same event tables route.
constexpr int kDetailsId = wxID_HIGHEST + 1;
constexpr int kCheckId = wxID_HIGHEST + 2;
constexpr int kCheckNowId = wxID_HIGHEST + 3;

wxString Translated(const wchar_t* english) { return wxString(Translate(english)); }

// The arrows point the way the pane will go: ">>" while the details are hidden, "<<" while they
// are shown.
wxString HiddenDetailsLabel() { return Translated(L"Details") + " >>"; }
wxString ShownDetailsLabel() { return "<< " + Translated(L"Details"); }

wxBitmap QuestionIcon() {
    return wxArtProvider::GetBitmap(wxART_QUESTION, wxART_MESSAGE_BOX);
}

}  // namespace

// wxID_CANCEL is mapped to OnNo as well, so a Cancel-id button event ends the dialog with wxID_NO,
// just as No does.
wxBEGIN_EVENT_TABLE(hlUpdateDialog, wxDialog)
    EVT_BUTTON(wxID_YES, hlUpdateDialog::OnYes)
    EVT_BUTTON(wxID_NO, hlUpdateDialog::OnNo)
    EVT_BUTTON(wxID_CANCEL, hlUpdateDialog::OnNo)
    EVT_BUTTON(kDetailsId, hlUpdateDialog::OnDetails)
    EVT_CLOSE(hlUpdateDialog::OnClose)
wxEND_EVENT_TABLE()

hlUpdateDialog::hlUpdateDialog(const wxString& message, const wxString& details)
    : wxDialog(nullptr, wxID_ANY, GetApplicationShell().GetDisplayName(), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxYES_NO | wxCENTRE, "dialog") {
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, QuestionIcon(), wxDefaultPosition, wxDefaultSize, 0,
                                "staticBitmap"));
    row->Add(CreateTextSizer(message), 0, wxLEFT, 10);
    top->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);

    top->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                              "staticLine"),
             0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_YES));
    buttons->Add(new wxButton(this, wxID_NO));
    buttons->AddSpacer(25);
    buttons->AddStretchSpacer();
    m_detailsButton = new wxButton(this, kDetailsId, HiddenDetailsLabel(), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(m_detailsButton);
    top->Add(buttons, 0, wxEXPAND | wxALL, 10);

    // The details text can contain "<br>" breaks. They become newlines because the plain
    // multi-line control shows no markup.
    wxString text = details;
    text.Replace("<br>", "\n");
    m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    // A minimum width of about 82 average characters keeps the opened pane from wrapping lines
    // tightly.
    m_text->SetMinSize(wxSize(82 * m_text->GetCharWidth(), -1));
    top->Add(m_text, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    // The pane is hidden before SetSizerAndFit, so the first fit leaves it out and the dialog
    // opens compact.
    m_text->Hide();

    // Escape acts as the No button instead of producing the default cancel id.
    SetEscapeId(wxID_NO);
    SetSizerAndFit(top);
    Centre(wxBOTH);
}

void hlUpdateDialog::ShowDetails(bool show) {
    m_text->Show(show);
    m_detailsButton->SetLabel(show ? ShownDetailsLabel() : HiddenDetailsLabel());
    // Resetting the size hints lets the minimum size shrink again after the pane is hidden; with
    // Fit alone, the larger minimum from the open pane would stay.
    GetSizer()->SetSizeHints(this);
    Fit();
}

void hlUpdateDialog::OnYes(wxCommandEvent&) { EndModal(wxID_YES); }
void hlUpdateDialog::OnNo(wxCommandEvent&) { EndModal(wxID_NO); }
void hlUpdateDialog::OnDetails(wxCommandEvent&) { ShowDetails(!m_text->IsShown()); }

// Outside a modal run the close request is taken and nothing further happens.
void hlUpdateDialog::OnClose(wxCloseEvent&) {
    if (IsModal()) EndModal(wxID_NO);
}

wxBEGIN_EVENT_TABLE(hlAskUpdateDialog, wxDialog)
    EVT_BUTTON(wxID_ANY, hlAskUpdateDialog::OnButton)
    EVT_CLOSE(hlAskUpdateDialog::OnClose)
wxEND_EVENT_TABLE()

hlAskUpdateDialog::hlAskUpdateDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, GetApplicationShell().GetDisplayName(), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog") {
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, QuestionIcon()), 0, wxALIGN_CENTER_VERTICAL);
    row->Add(CreateTextSizer(Translated(L"Do you want to check if there's a newer version available?")), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    top->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_YES), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_NO), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    top->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    m_panel = new hlUpdatePrefsPanel(this, false);
    top->Add(m_panel, 0, wxALL, 10);

    SetEscapeId(wxID_NO);
    SetSizerAndFit(top);
    Centre(wxBOTH);
}

void hlAskUpdateDialog::OnButton(wxCommandEvent& event) {
    // The interval is saved on either answer, so a changed reminder setting is kept even when the
    // user declines the check.
    m_panel->SaveSettings();
    EndModal(event.GetId() == wxID_YES ? wxID_YES : wxID_NO);
}

void hlAskUpdateDialog::OnClose(wxCloseEvent&) {
    if (IsModal()) EndModal(wxID_NO);
}

wxBEGIN_EVENT_TABLE(hlUpdatePrefsPanel, hlPrefsPanel)
    EVT_CHECKBOX(kCheckId, hlUpdatePrefsPanel::OnCheck)
    EVT_BUTTON(kCheckNowId, hlUpdatePrefsPanel::OnCheckNow)
wxEND_EVENT_TABLE()

hlUpdatePrefsPanel::hlUpdatePrefsPanel(wxWindow* parent, bool checkNowButton)
    : hlPrefsPanel(parent), m_checkNowButton(checkNowButton) {
    Init();
}

void hlUpdatePrefsPanel::CreateControls() {
    // The spin control goes where "%d" is in the label. For "Remind me at startup every %d days",
    // the check box gets "Remind me at startup every" and the trailing text gets "days". If a
    // translation has no "%d", the whole label goes to the check box and m_text stays null, which
    // is why the later uses check it.
    const wxString label = Translated(L"Remind me at startup every %d days");
    const int split = label.Find("%d");
    wxString before = split == wxNOT_FOUND ? label : label.Left(split);
    wxString after = split == wxNOT_FOUND ? wxString() : label.Mid(split + 2);
    before.Trim(true).Trim(false);
    after.Trim(true).Trim(false);

    // A stored 0 means the reminder is off: the box is unchecked and the spin control shows 30,
    // disabled, because its range 1..99 cannot show 0. A stored 14 gives a checked box with 14.
    const int stored = GetUpdateReminderFrequency();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_check = new wxCheckBox(this, kCheckId, before, wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "check");
    m_check->SetValue(stored != 0);
    row->Add(m_check, 0, wxALIGN_CENTER_VERTICAL);
    m_days = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS, 1, 99, stored == 0 ? 30 : stored, "wxSpinCtrl");
    // Room for eight digits; GTK's spin buttons sit beside the text, so never
    // narrower than the control needs for them.
    m_days->SetMinSize(wxSize(std::max(GetTextExtent("########").x, m_days->GetBestSize().x), -1));
    row->Add(m_days, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    if (split != wxNOT_FOUND) {
        m_text = new wxStaticText(this, wxID_ANY, after, wxDefaultPosition, wxDefaultSize, 0, "staticText");
        row->Add(m_text, 0, wxALIGN_CENTER_VERTICAL);
    }
    m_days->Enable(stored != 0);
    if (m_text) m_text->Enable(stored != 0);

    // Without the button, the row itself is the content. With it, the row is wrapped and a stretch
    // spacer pushes Check Now to the right edge.
    if (!m_checkNowButton) {
        m_contentSizer = row;
        return;
    }
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(row, 0, wxALL, 5);
    content->AddStretchSpacer();
    content->Add(new wxButton(this, kCheckNowId, Translated(L"Check Now"), wxDefaultPosition, wxDefaultSize,
                              0, wxDefaultValidator, "button"),
                 0, wxALL, 5);
    m_contentSizer = content;
}

void hlUpdatePrefsPanel::SaveSettings() {
    // An unchecked box stores 0 whatever number of days is shown.
    SetUpdateReminderFrequency(m_check->GetValue() ? m_days->GetValue() : 0);
}

void hlUpdatePrefsPanel::OnCheck(wxCommandEvent&) {
    // Toggling only enables or disables the controls; nothing is stored until SaveSettings.
    const bool on = m_check->GetValue();
    m_days->Enable(on);
    if (m_text) m_text->Enable(on);
}

void hlUpdatePrefsPanel::OnCheckNow(wxCommandEvent&) { RunCheckForUpdatesCommand(); }
