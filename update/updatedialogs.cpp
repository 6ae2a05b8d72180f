#include "update/updatedialogs.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include "libs/wxkr/appshell.h"
#include "libs/wxkr/translate.h"

namespace {

constexpr int kDetailsId = wxID_HIGHEST + 1;

wxString Translated(const wchar_t* english) { return wxString(Translate(english)); }

wxString HiddenDetailsLabel() { return Translated(L"Details") + " >>"; }
wxString ShownDetailsLabel() { return "<< " + Translated(L"Details"); }

wxBitmap QuestionIcon() {
    return wxArtProvider::GetBitmap(wxART_QUESTION, wxART_MESSAGE_BOX);
}

}  // namespace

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

    wxString text = details;
    text.Replace("<br>", "\n");
    m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    m_text->SetMinSize(wxSize(82 * m_text->GetCharWidth(), -1));
    top->Add(m_text, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    m_text->Hide();

    SetEscapeId(wxID_NO);
    SetSizerAndFit(top);
    Centre(wxBOTH);
}

void hlUpdateDialog::ShowDetails(bool show) {
    m_text->Show(show);
    m_detailsButton->SetLabel(show ? ShownDetailsLabel() : HiddenDetailsLabel());
    GetSizer()->SetSizeHints(this);
    Fit();
}

void hlUpdateDialog::OnYes(wxCommandEvent&) { EndModal(wxID_YES); }
void hlUpdateDialog::OnNo(wxCommandEvent&) { EndModal(wxID_NO); }
void hlUpdateDialog::OnDetails(wxCommandEvent&) { ShowDetails(!m_text->IsShown()); }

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

    SetEscapeId(wxID_NO);
    SetSizerAndFit(top);
    Centre(wxBOTH);
}

void hlAskUpdateDialog::OnButton(wxCommandEvent& event) {
    EndModal(event.GetId() == wxID_YES ? wxID_YES : wxID_NO);
}

void hlAskUpdateDialog::OnClose(wxCloseEvent&) {
    if (IsModal()) EndModal(wxID_NO);
}
