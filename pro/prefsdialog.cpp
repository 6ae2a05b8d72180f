/*
 * Builds the modal Preferences dialog: a notebook with a Presets page and an Image Formats page.
 * The Presets page keeps one FilterInfo per registered method in a process-wide list. A method's
 * enabled states are copied from its presets the first time it is shown. Check boxes and the two
 * buttons then edit those states. On OK the dialog remembers the page, each FilterInfo writes its
 * states back into the preset flags and the config, each format page saves itself, and the method
 * view reloads. The two page indexes live on across dialogs.
 */
#include "pro/prefsdialog.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/config.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>

#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/translate.h"
#include "pro/methodview.h"
#include "pro/saveoptions.h"

int s_prefsPage = 0;
int s_formatPage = -1;

namespace {

// Looks up the translation of the English text and wraps it as a wxString.
wxString T(const wchar_t* english) { return wxString(Translate(english)); }

// The process-wide entries of the Presets page; deleted with the list.
struct FilterInfoList : DynList<apPresetPrefsPanel::FilterInfo> {
    ~FilterInfoList() override { DeleteAll(); }
};
FilterInfoList s_filterInfos;

int64_t BuiltInPresetCount(const Filter* method) {
    const std::unique_ptr<PresetList> presets = method->GetBuiltInPresets();
    // A method without a built-in preset list counts zero presets.
    return presets ? presets->Count() : 0;
}

}  // namespace

void ShowPrefsDialog(wxWindow* parent, apMethodView* methodView) {
    apPrefsDialog dialog(parent, methodView);
    dialog.Centre(wxBOTH);
    dialog.ShowModal();
}

// ---- the entries

apPresetPrefsPanel::FilterInfo::FilterInfo(Filter* method)
    : states(static_cast<size_t>(method ? BuiltInPresetCount(method) : 0), -1), filter(method) {}

bool apPresetPrefsPanel::FilterInfo::IsLoaded() const {
    // A method with no built-in presets has an empty vector and so counts as loaded from the
    // start.
    return std::none_of(states.begin(), states.end(), [](int state) { return state == -1; });
}

void apPresetPrefsPanel::FilterInfo::LoadStates() {
    if (!filter || IsLoaded()) return;
    const std::unique_ptr<PresetList> presets = filter->GetBuiltInPresets();
    // Capped at both sizes, so a preset list that differs in length from the one counted at
    // construction is never overrun.
    const size_t count = std::min(states.size(), static_cast<size_t>(presets->Count()));
    for (size_t i = 0; i < count; ++i) states[i] = ((*presets)[i]->GetFlags() & kPresetEnabled) ? 1 : 0;
}

void apPresetPrefsPanel::FilterInfo::SaveStates(wxConfigBase* config) {
    // A method never shown still has -1 states and is skipped, so its flags and stored entry stay
    // untouched.
    if (!filter || !IsLoaded()) return;
    const std::unique_ptr<PresetList> presets = filter->GetBuiltInPresets();
    const size_t count = std::min(states.size(), static_cast<size_t>(presets->Count()));
    wxString names;
    bool first = true;
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        apMethodPreset* preset = (*presets)[i];
        const bool disabled = states[i] == 0;
        if (disabled) {
            // Disabled names are joined with "|": disabling A and C gives "A|C", the text
            // LoadMethodDisabledPresets later passes to ApplyDisabledPresets.
            if (!first) names += "|";
            names += preset->GetName();
            first = false;
        }
        const int32_t old = preset->GetFlags();
        // Only the enabled bit changes; the preset's other flag bits are kept.
        const int32_t flags = disabled ? (old & ~kPresetEnabled) : (old | kPresetEnabled);
        preset->SetFlags(flags);
        if (flags != old) changed = true;
    }
    // Nothing is written unless some flag actually changed, so an untouched method keeps its
    // stored entry.
    if (!changed || !config) return;
    config->SetPath("/Resize Methods/" + filter->GetKey());
    // With nothing disabled the entry is removed, and its group too once that group is empty.
    if (!names.empty())
        config->Write("DisabledPresets", names);
    else
        config->DeleteEntry("DisabledPresets", true);
    config->SetPath("/");
}

// ---- the Presets page

wxBEGIN_EVENT_TABLE(apPresetPrefsPanel, hlPrefsPanel)
    EVT_BUTTON(wxID_ANY, apPresetPrefsPanel::OnButton)
    EVT_CHOICE(wxID_ANY, apPresetPrefsPanel::OnMethodChoice)
    EVT_CHECKLISTBOX(wxID_ANY, apPresetPrefsPanel::OnCheckToggled)
wxEND_EVENT_TABLE()

apPresetPrefsPanel::apPresetPrefsPanel(wxWindow* parent, apMethodView* methodView)
    : hlPrefsPanel(parent), m_methodView(methodView) {}

const DynList<apPresetPrefsPanel::FilterInfo>& apPresetPrefsPanel::GetFilterInfos() { return s_filterInfos; }

void apPresetPrefsPanel::CreateControls() {
    m_contentSizer = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(this, wxID_ANY, T(L"Enabled Built-in Presets for:"), wxDefaultPosition,
                                   wxDefaultSize, 0, "staticText");

    // Starts on the method view's selection; with no view or no selection, on the registry's
    // default method.
    int first = m_methodView ? m_methodView->GetSelectedMethod() : -1;
    if (first == -1) first = static_cast<int>(GetDefaultFilterIndex());

    m_choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                            "choice");
    m_choice->SetToolTip(T(L"Selects the resize method that will be used to resize the image"));
    // The previous page's entries, with any unsaved states, are freed before the new ones are
    // made.
    s_filterInfos.DeleteAll();
    const int64_t count = GetFilterCount();
    for (int64_t i = 0; i < count; ++i) {
        Filter* method = GetFilter(i);
        m_choice->Append(method->GetName());
        s_filterInfos.Append(new FilterInfo(method));
    }
    // An index outside the registry leaves no selection, so the following ShowMethod receives -1
    // and shows nothing.
    if (first >= 0 && first < count) m_choice->SetSelection(first);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(m_choice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    m_contentSizer->Add(row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_list = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                wxDefaultValidator, "listBox");
    // The list must exist before this call, because ShowMethod returns early without it.
    ShowMethod(m_choice->GetSelection());
    m_contentSizer->Add(m_list, 1, wxEXPAND | wxTOP, 4);

    m_contentSizer->AddSpacer(10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_enableAll = new wxButton(this, wxID_ANY, T(L"Enable All"));
    buttons->Add(m_enableAll);
    buttons->AddSpacer(12);
    buttons->Add(new wxButton(this, wxID_ANY, T(L"Disable All")));
    m_contentSizer->Add(buttons);

    m_contentSizer = AddPageMargins(m_contentSizer);
}

apPresetPrefsPanel::FilterInfo* apPresetPrefsPanel::ShownInfo() const {
    // Bounds check against the list, so -1 or a stale index gives null instead of an out-of-range
    // entry.
    if (m_shown < 0 || m_shown >= s_filterInfos.Count()) return nullptr;
    return s_filterInfos[static_cast<uint64_t>(m_shown)];
}

void apPresetPrefsPanel::ShowMethod(int index) {
    m_shown = index;
    FilterInfo* info = ShownInfo();
    if (!info || !info->filter || !m_list) return;
    m_list->Clear();
    // States load on the first show only, so edits made before switching methods survive the
    // switch back.
    info->LoadStates();
    const std::unique_ptr<PresetList> presets = info->filter->GetBuiltInPresets();
    for (int64_t i = 0; i < presets->Count(); ++i) {
        m_list->Append((*presets)[static_cast<uint64_t>(i)]->GetDisplayName());
        // A preset beyond the stored states shows checked.
        const bool enabled = static_cast<size_t>(i) >= info->states.size() || info->states[i] != 0;
        m_list->Check(static_cast<unsigned>(i), enabled);
    }
}

void apPresetPrefsPanel::OnButton(wxCommandEvent& event) {
    if (!m_list) return;
    // The Enable All button checks every item; any other button of the page, here Disable All,
    // clears them.
    const bool check = event.GetEventObject() == m_enableAll;
    const unsigned count = m_list->GetCount();
    for (unsigned i = 0; i < count; ++i) m_list->Check(i, check);
    // The states follow the list afterwards, so the next save sees the bulk change.
    if (FilterInfo* info = ShownInfo())
        for (unsigned i = 0; i < count && i < info->states.size(); ++i) info->states[i] = m_list->IsChecked(i);
}

void apPresetPrefsPanel::OnMethodChoice(wxCommandEvent& event) {
    // A choice event without a selection leaves the shown method as it is.
    if (event.GetSelection() != -1) ShowMethod(event.GetSelection());
}

void apPresetPrefsPanel::OnCheckToggled(wxCommandEvent& event) {
    FilterInfo* info = ShownInfo();
    const int item = event.GetInt();
    // The toggled index must lie inside both the states and the list before it is copied.
    if (!info || !m_list || item < 0 || static_cast<size_t>(item) >= info->states.size() ||
        static_cast<unsigned>(item) >= m_list->GetCount())
        return;
    info->states[static_cast<size_t>(item)] = m_list->IsChecked(static_cast<unsigned>(item));
}

void apPresetPrefsPanel::SaveSettings() {
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    // Every entry is offered the config; those never shown skip themselves in SaveStates.
    for (FilterInfo* info : s_filterInfos) info->SaveStates(config.get());
}

// ---- the Image Formats page

void apFormatPrefsPanel::CreateControls() {
    m_contentSizer = new wxBoxSizer(wxVERTICAL);
    m_choicebook = new wxChoicebook(this, wxID_ANY);
    // GTK's first allocation of the hidden notebook page leaves no room for
    // the book's own border and complains about negative page heights.
    m_choicebook->SetInternalBorder(0);
    hlPrefsPanel* page = hlJpegPrefsPanel::Create(m_choicebook);
    m_choicebook->AddPage(page, "JPEG");
    m_pages.Append(page);
    page = hlPngPrefsPanel::Create(m_choicebook);
    m_choicebook->AddPage(page, "PNG");
    m_pages.Append(page);
    page = hlTiffPrefsPanel::Create(m_choicebook, nullptr);
    m_choicebook->AddPage(page, "TIFF");
    m_pages.Append(page);
    // -1 means the last page: with three pages, index 2.
    if (s_formatPage == -1) s_formatPage = static_cast<int>(m_pages.Count()) - 1;
    // A remembered index beyond the book's pages is ignored and the book keeps its default page.
    if (s_formatPage >= 0 && static_cast<size_t>(s_formatPage) < m_choicebook->GetPageCount())
        m_choicebook->SetSelection(static_cast<size_t>(s_formatPage));
    m_contentSizer->Add(m_choicebook, 1, wxEXPAND | wxTOP, 4);
    m_contentSizer = AddPageMargins(m_contentSizer);
}

void apFormatPrefsPanel::SaveSettings() {
    for (hlPrefsPanel* page : m_pages) page->SaveSettings();
    // Remembered here, so the next dialog reopens on the same format page.
    s_formatPage = m_choicebook->GetSelection();
}

// ---- the dialog

apPrefsDialog::apPrefsDialog(wxWindow* parent, apMethodView* methodView)
    : wxDialog(parent, wxID_ANY, T(L"Preferences"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      m_methodView(methodView) {
    m_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");

    m_presetPage = new apPresetPrefsPanel(m_notebook, methodView);
    m_presetPage->Init();
    m_notebook->AddPage(m_presetPage, T(L"Presets"), false);
    m_formatPage = new apFormatPrefsPanel(m_notebook);
    m_formatPage->Init();
    m_notebook->AddPage(m_formatPage, T(L"Image Formats"), false);
    // At least 320 x 320; a set minimum would otherwise also cut wider pages.
    const wxSize best = m_notebook->GetBestSize();
    // For example, a best size of 280 x 400 becomes a minimum of 320 x 400.
    m_notebook->SetMinSize(wxSize(std::max(320, best.x), std::max(320, best.y)));
    // The remembered page is applied only when this notebook has that many pages.
    if (s_prefsPage >= 0 && static_cast<size_t>(s_prefsPage) < m_notebook->GetPageCount())
        m_notebook->SetSelection(static_cast<size_t>(s_prefsPage));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_notebook, 1, wxEXPAND);
    SetSizerAndFit(AddDialogButtons(this, sizer, true));

    AssignMnemonics(this);
}

bool apPrefsDialog::TransferDataFromWindow() {
    // Order matters: the presets are stored before the method view reloads, so the view sees the
    // new flags.
    s_prefsPage = m_notebook->GetSelection();
    m_presetPage->SaveSettings();
    m_formatPage->SaveSettings();
    if (m_methodView) m_methodView->ReloadPresets();
    // Always true, so OK closes the dialog even when nothing changed.
    return true;
}
