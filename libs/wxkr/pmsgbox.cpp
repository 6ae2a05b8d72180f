/*
 * Shows a message box that can remember its answer in the configuration. wxPMessageBox reads the
 * value stored under the key and returns a remembered answer without showing anything. Otherwise
 * it shows a wxPMessageDialog, maps its result to an answer code, and writes back the answer, or
 * -1 when the check box is unticked. wxPConfigEntry splits the key into path and entry and moves
 * the configuration into that path for its lifetime, restoring the former path on Leave or
 * destruction. The dialog lays out an icon, the message, standard buttons, and an optional check
 * box with up to six radio choices.
 */
#include "libs/wxkr/pmsgbox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/confbase.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <algorithm>

#include "libs/wxkr/settings.h"
#include "libs/wxkr/translate.h"

namespace {

// The answer codes are the toolkit's style flags; they are also the values that are stored and
// returned.
constexpr int kYes = wxYES;        // 2
constexpr int kOk = wxOK;          // 4
constexpr int kNo = wxNO;          // 8
constexpr int kCancel = wxCANCEL;  // 16

// The answer code of a modal result, whether it came from a button of ours, a
// standard id or the close box.
int AnswerCode(int result) {
    switch (result) {
        case kYes:
        case kOk:
        case kNo:
            return result;
        case wxID_OK:
            return kOk;
        case wxID_YES:
            return kYes;
        case wxID_NO:
            return kNo;
        default:
            return kCancel;
    }
}

void ReleaseMouseCapture() {
    if (wxWindow* holder = wxWindow::GetCapture()) holder->ReleaseMouse();
}

}  // namespace

// A non-empty label is what makes the dialog add its check box.
wxPMessageDialogOptions::wxPMessageDialogOptions()
    : m_checkLabel(Translate(L"Don't show this message again ")) {}

// "Foo/Bar" with group "HiddenDialogs" gives path "/HiddenDialogs/Foo" and entry "Bar".
// "/Abs/Name" gives "/Abs" and "Name". A key without a slash gives "/HiddenDialogs/" and the whole
// key. "/Name" leaves the path empty, so the entry is read wherever the config already is.
wxPConfigEntry::wxPConfigEntry(const wxString& key, const wxString& group, wxConfigBase* config) {
    if (!key.empty()) {
        const int slash = key.Find('/', true);
        const wxString subPath = slash == wxNOT_FOUND ? wxString() : key.Left(slash);
        m_entry = slash == wxNOT_FOUND ? key : key.Mid(slash + 1);
        m_path = key.StartsWith("/") ? subPath : "/" + group + "/" + subPath;
    }
    // Without a config the entry does nothing, and Enter returns false.
    m_config = config ? config : wxConfigBase::Get(false);
    Enter();
}

wxPConfigEntry::~wxPConfigEntry() { Leave(); }

bool wxPConfigEntry::Enter() {
    if (!m_config) return false;
    m_savedPath = m_config->GetPath();
    if (!m_path.empty()) m_config->SetPath(m_path);
    m_restored = false;
    return true;
}

void wxPConfigEntry::Leave() {
    // m_restored makes Leave act once, so an early Leave followed by the destructor restores the
    // path only once.
    if (m_restored) return;
    m_restored = true;
    if (m_config) m_config->SetPath(m_savedPath);
}

wxPMessageDialog::wxPMessageDialog(wxWindow* parent, const wxString& message, const wxString& caption,
                                   long style, const wxPMessageDialogOptions& options)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      m_yesOnly(options.m_yesOnly) {
    wxArtID art = wxART_INFORMATION;
    // Warning, error and question styles pick their own art; any other style shows the information
    // icon.
    switch (style & 0x40F00) {
        case wxICON_WARNING:
            art = wxART_WARNING;
            break;
        case wxICON_ERROR:
            art = wxART_ERROR;
            break;
        case wxICON_QUESTION:
            art = wxART_QUESTION;
            break;
    }
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_OTHER), wxDefaultPosition,
                                    wxDefaultSize, 0, "staticBitmap");
    auto* text = new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0, "staticText");

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(icon, 0, wxRIGHT, 5);
    row->Add(text, 1, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 1, wxEXPAND);
    column->AddSpacer(5);
    if (wxSizer* buttons = CreateStdDialogButtonSizer(style & (wxOK | wxCANCEL | wxYES_NO | wxNO_DEFAULT)))
        column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 5);

    if (!options.m_checkLabel.empty()) {
        outer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"),
                   0, wxEXPAND);
        auto* checkRow = new wxBoxSizer(wxHORIZONTAL);
        m_check = new wxCheckBox(this, wxID_ANY, options.m_checkLabel, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "check");
        checkRow->Add(m_check, 0, wxALIGN_CENTER_VERTICAL);
        // Radio choices appear only with two or more, and at most six are shown.
        if (options.m_choices.size() >= 2) {
            m_choiceCount = static_cast<int>(std::min<size_t>(options.m_choices.size(), 6));
            auto* radios = new wxBoxSizer(wxVERTICAL);
            for (int i = 0; i < m_choiceCount; ++i) {
                m_radios[i] = new wxRadioButton(this, wxID_ANY, options.m_choices[i], wxDefaultPosition,
                                                wxDefaultSize, i == 0 ? wxRB_GROUP : 0, wxDefaultValidator,
                                                "radioButton");
                radios->Add(m_radios[i], 0, wxBOTTOM, 5);
            }
            if (options.m_choice >= 0 && options.m_choice < m_choiceCount) m_radios[options.m_choice]->SetValue(true);
            checkRow->Add(radios, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);
        }
        // The box starts ticked unless m_choice is -1, which is how a stored -1 reaches the
        // dialog.
        m_check->SetValue(options.m_choice != -1);
        outer->Add(checkRow, 0, wxALL, 5);
        m_check->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) { EnableChoices(event.IsChecked()); });
    }
    SetSizerAndFit(outer);
    // Applied once after layout, so the radios and the No button match the initial tick.
    if (m_check) EnableChoices(m_check->GetValue());
    Centre(wxBOTH);
    Bind(wxEVT_BUTTON, &wxPMessageDialog::OnButton, this);
}

int wxPMessageDialog::GetSelectedChoice() const {
    // -1 when the box is unticked or no radio is set, 0 for a ticked box without choices, and
    // otherwise the selected radio's index.
    if (!m_check || !m_check->GetValue()) return -1;
    if (m_choiceCount == 0) return 0;
    for (int i = 0; i < m_choiceCount; ++i)
        if (m_radios[i]->GetValue()) return i;
    return -1;
}

void wxPMessageDialog::EnableChoices(bool enable) {
    for (int i = 0; i < m_choiceCount; ++i) m_radios[i]->Enable(enable);
    // With m_yesOnly a No answer is never remembered, so No is disabled while the box is ticked.
    if (m_yesOnly)
        if (wxWindow* no = FindWindow(wxID_NO)) no->Enable(!enable);
}

void wxPMessageDialog::OnButton(wxCommandEvent& event) {
    switch (event.GetId()) {
        case wxID_OK:
            EndModal(kOk);
            break;
        case wxID_YES:
            EndModal(kYes);
            break;
        case wxID_NO:
            EndModal(kNo);
            break;
        // Every other button id, Cancel included, ends as cancel.
        default:
            EndModal(kCancel);
            break;
    }
}

int wxPMessageBox(const wxString& key, const wxString& message, const wxString& caption, long style,
                  wxWindow* parent, wxConfigBase* config, wxPMessageDialogOptions* options) {
    // Off the main thread nothing is shown and cancel comes back.
    wxCHECK_MSG(wxIsMainThread(), kCancel, "message boxes are shown on the main thread only");
    wxConfigBase* store = config ? config : GetDefaultConfig();
    // Without a key or a store nothing can be remembered, so a plain message dialog is shown.
    if (key.empty() || !store) {
        wxMessageDialog dialog(parent, message, caption, style);
        return AnswerCode(dialog.ShowModal());
    }

    // The entry's destructor puts the store's path back on every return below.
    wxPConfigEntry entry(key, "HiddenDialogs", store);
    const long stored = store->ReadLong(entry.GetEntry(), 0);
    wxPMessageDialogOptions defaults;
    wxPMessageDialogOptions& opts = options ? *options : defaults;
    // A stored 2 or 32 answers yes, and 8 or 64 answers no, without a dialog. A stored -1 shows
    // the dialog with the box unticked by writing -1 into the caller's options. 0 means nothing is
    // stored, and any other stored value is returned as it is.
    switch (stored) {
        case 2:
        case 32:
            return kYes;
        case 8:
        case 64:
            return kNo;
        case -1:
            opts.m_choice = -1;
            break;
        case 0:
            break;
        default:
            return static_cast<int>(stored);
    }

    ReleaseMouseCapture();
    wxPMessageDialog dialog(parent, message, caption, style, opts);
    const int answer = AnswerCode(dialog.ShowModal());
    // Cancel is never remembered. Unticking stores -1; ticking stores the answer, so ticking and
    // pressing Yes stores 2 and the next call returns yes at once. A No under m_yesOnly writes
    // nothing, leaving any earlier value.
    if (answer != kCancel) {
        // The selected choice goes back to the caller through its options.
        opts.m_choice = dialog.GetSelectedChoice();
        if (opts.m_choice == -1)
            store->Write(entry.GetEntry(), -1L);
        else if (!(answer == kNo && opts.m_yesOnly))
            store->Write(entry.GetEntry(), static_cast<long>(answer));
    }
    return answer;
}
