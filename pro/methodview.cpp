/*
 * The resize-method box is a choicebook with one page per registered method. Each page holds a
 * preset choice, one control per setting row, and buttons to save or remove custom presets.
 * apMethodView ties the box to the document selection. UpdateFromDocuments merges the documents'
 * methods into one shown state, and ShowMethod moves the box to it. Edits return through
 * ApplySetting, ApplyPreset or a page change; each marks the selection modified and notifies the
 * other views with an apUpdateViewHint. Whether the details are open lives in m_detailsShown, read
 * from and written to the product config under "ViewDetails", and dialogs go through a replaceable
 * apPresetAsker.
 */
#include "pro/methodview.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include <memory>

#include "base/fourcc.h"
#include "common/docselection.h"
#include "common/filterdoc.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "libs/wxkr/appshell.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/translate.h"

namespace {

// Sent to the other views after the shown method changes. It carries the restart flag as well, so
// the preview renders again with the new method.
constexpr int kMethodHint = apUpdateViewHint::kMethodChanged | apUpdateViewHint::kRestartPreview;
// Serves as the buttons' sizer border and also in ScrollDetailsIntoView. There it is added below
// the save button so the scroll reveals the whole row with its margin.
constexpr int kPresetButtonsBorder = 5;  // above and below the preset buttons

wxString T(const wchar_t* english) { return wxString(Translate(english)); }

// The default asker, which uses the toolkit's own dialogs with no parent window.
class ToolkitAsker : public apPresetAsker {
public:
    wxString AskText(const wxString& message, const wxString& caption, const wxString& proposed) override {
        // The final argument centres the dialog. A cancelled dialog returns an empty string, which
        // SavePreset treats as giving up.
        return wxGetTextFromUser(message, caption, proposed, nullptr, wxDefaultCoord, wxDefaultCoord, true);
    }
    int ShowMessage(const wxString& message, const wxString& caption, long style) override {
        return wxMessageBox(message, caption, style, nullptr);
    }
};

// s_asker never becomes null: SetPresetAsker falls back to this object when handed null.
ToolkitAsker s_toolkitAsker;
apPresetAsker* s_asker = &s_toolkitAsker;

// The name the save button proposes; the last one typed.
wxString s_proposedName;

// These are the rows whose value a document stores; headings carry none, so CreateSelectedFilter
// skips them.
bool IsValueRow(int32_t type) {
    return type == kSettingSwitch || type == kSettingNumber || type == kSettingBoolNumber;
}

// The new label keeps the mnemonic of the old one at the same character.
wxString CarryMnemonic(const wxString& oldLabel, const wxString& newLabel) {
    // Example: old "&>>" has the mark at 0, so new "<<" becomes "&<<". A mark past the new label's
    // end leaves the new label unchanged, as does an old label without one.
    const int mark = oldLabel.Find('&');
    if (mark == wxNOT_FOUND || static_cast<size_t>(mark) > newLabel.length()) return newLabel;
    wxString label = newLabel;
    label.insert(static_cast<size_t>(mark), "&");
    return label;
}

// The state of a check box as a setting state; the third state only for a
// box that has it.
int32_t CheckBoxState(const wxCheckBox* box) {
    // An undetermined box that is not three-state counts as off.
    switch (box->Get3StateValue()) {
        case wxCHK_CHECKED:
            return kSettingOn;
        case wxCHK_UNDETERMINED:
            return box->Is3State() ? kSettingUndetermined : kSettingOff;
        default:
            return kSettingOff;
    }
}

// The first of the first |E| - 1 enabled presets with the method's values;
// -1 for none.
int MatchPreset(const PresetList& enabled, const apMethodSettings& values) {
    // The last enabled entry is never compared: with 4 enabled presets only 0..2 are tested, and
    // the first match wins. An empty or one-entry list gives -1, and callers then fall back to
    // that last entry.
    for (int64_t k = 0; k + 1 < enabled.Count(); ++k)
        if (enabled[k]->HasSameValues(values)) return static_cast<int>(k);
    return -1;
}

}  // namespace

apPresetAsker* SetPresetAsker(apPresetAsker* asker) {
    // Returns the asker that was set before, or null while the toolkit asker was in place. Passing
    // the result back therefore restores the earlier state, and passing null reinstalls the
    // toolkit asker.
    apPresetAsker* previous = s_asker == &s_toolkitAsker ? nullptr : s_asker;
    s_asker = asker ? asker : &s_toolkitAsker;
    return previous;
}

int FindFilterIndex(uint32_t id) {
    // The four-space code is turned away at once. Like an id no registered filter has, it gives
    // -1, and ShowMethod then finds no page and does nothing.
    if (id == FourCharCode("    ")) return -1;
    const int64_t count = GetFilterCount();
    for (int64_t i = 0; i < count; ++i)
        if (GetFilter(i)->GetId() == id) return static_cast<int>(i);
    return -1;
}

// Growing the window by one pixel and back makes it lay out its children again even though its
// size ends unchanged. Freezing keeps the passing size from being drawn, and a null window is
// ignored.
void ForceRelayout(wxWindow* window) {
    if (!window) return;
    const wxSize size = window->GetSize();
    window->Freeze();
    window->SetSize(size + wxSize(1, 1));
    window->SetSize(size);
    window->Thaw();
}

// ---------------------------------------------------------------------------
// apChoicebook

apChoicebook::apChoicebook(wxWindow* parent, wxWindowID id) : wxChoicebook(parent, id) {}

int apChoicebook::SelectPage(int index, bool notify) {
    // m_notify is false only while this call runs, so OnPageChanged ignores the change events a
    // notify=false call raises. Index -1 clears the choice control and the stored selection
    // without switching pages, and returns the selection that was current before.
    m_notify = notify;
    int result;
    if (index == -1) {
        result = m_selection;
        GetChoiceCtrl()->SetSelection(wxNOT_FOUND);
        m_selection = wxNOT_FOUND;
    } else {
        result = SetSelection(static_cast<size_t>(index));
    }
    m_notify = true;
    return result;
}

// Measures the current page, or page 0 when none is selected, and adds the book's own frame. The
// width never shrinks: after pages 300 and then 250 wide, the best width stays 300, so moving to a
// narrower method keeps the column steady.
wxSize apChoicebook::DoGetBestSize() const {
    wxWindow* page = GetCurrentPage();
    if (!page && GetPageCount() > 0) page = GetPage(0);
    wxSize best = page ? page->GetBestSize() : wxSize(0, 0);
    // Clamps negative components, such as a default -1, to zero before the frame is added.
    best.IncTo(wxSize(0, 0));
    best = CalcSizeFromPage(best);
    if (best.x < m_largestWidth)
        best.x = m_largestWidth;
    else
        m_largestWidth = best.x;
    m_lastHeight = best.y;
    CacheBestSize(best);
    return best;
}

// ---------------------------------------------------------------------------
// apPresetCombo

apPresetCombo::apPresetCombo(wxWindow* parent, wxWindowID id)
    : wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, "choice") {}

// Rebuilds the entries from the enabled presets in list order. m_indexes maps each entry to its
// index in the full list: with presets 0 and 2 enabled and 1 disabled it holds {0, 2}. The preset
// at full index 0 gets " *" when enabled, and a null method leaves the choice empty.
void apPresetCombo::FillPresets(const Filter* method) {
    m_indexes.clear();
    Clear();
    if (!method) return;
    const std::unique_ptr<PresetList> all = method->GetAllPresets();
    for (int64_t i = 0; i < all->Count(); ++i) {
        const apMethodPreset* preset = (*all)[i];
        if (!(preset->GetFlags() & kPresetEnabled)) continue;
        wxString text = preset->GetDisplayName();
        if (i == 0) text += " *";
        m_indexes.push_back(i);
        Append(text);
    }
    // Entry 0 is selected after a refill, and ShowMethod later moves to the matching entry. Other
    // methods index GetEnabledPresets with the same entry number.
    if (GetCount() > 0) SetSelection(0);
}

// ---------------------------------------------------------------------------
// apResizeMethodPanel

// clang-format off
wxBEGIN_EVENT_TABLE(apResizeMethodPanel, wxPanel)
    EVT_CHECKBOX(wxID_ANY, apResizeMethodPanel::OnCheckBox)
    EVT_COMMAND(wxID_ANY, hlEVT_EDITRANGE_CHANGED, apResizeMethodPanel::OnValueChanged)
    EVT_CHOICE(kPresetChoiceId, apResizeMethodPanel::OnPresetChoice)
    EVT_BUTTON(wxID_ANY, apResizeMethodPanel::OnButton)
wxEND_EVENT_TABLE()
// clang-format on

apResizeMethodPanel::apResizeMethodPanel(apMethodView* view, wxWindow* parent, Filter* method)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_method(method),
      m_view(view) {
    // The top row holds the label, the choice, which takes the spare width, and the details
    // toggle.
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    m_presetsLabel =
        new wxStaticText(this, wxID_ANY, T(L"Presets:"), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    m_presetChoice = new apPresetCombo(this, kPresetChoiceId);
    m_presetChoice->SetToolTip(T(L"Selects the resize method's pre-customized settings"));
    m_detailsButton = new wxButton(this, kDetailsButtonId, ">>", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                                   wxDefaultValidator, "button");
    m_detailsButton->SetToolTip(T(L"Shows or hides preset parameters of the resize method"));
    top->Add(m_presetsLabel, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(m_presetChoice, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    top->Add(m_detailsButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    m_presetChoice->FillPresets(method);

    m_detailsSizer = new wxBoxSizer(wxVERTICAL);
    // Only tagged rows of a known type get a control. Rows and controls therefore do not line up
    // by position, and GetControl searches by the stored row number.
    const std::vector<const FilterSettingInfo*>& rows = method->GetSettingInfos();
    const std::unique_ptr<PresetList> presets = method->GetAllPresets();
    // Controls start from the first preset's values, or 0 when the method has no presets.
    const apMethodPreset* first = presets->IsEmpty() ? nullptr : (*presets)[0];
    for (size_t i = 0; i < rows.size(); ++i) {
        const FilterSettingInfo* info = rows[i];
        if (!info->tag) continue;
        const wxString label = T(wxString(info->name).wc_str());
        TriStateContainer* control = nullptr;
        switch (info->type) {
            case kSettingSwitch:
                control = new CheckedDelimiterContainer(this, label, 4, 4);
                break;
            case kSettingHeading:
                control = new LineDelimiterContainer(this, label, 4, 4);
                break;
            case kSettingNumber:
                control = new CommonValue(this, label, info->minimum, info->maximum);
                break;
            case kSettingBoolNumber:
                control = new TriStateCheckBoxContainer(this, label);
                break;
            default:
                break;
        }
        if (!control) continue;
        control->SetInfo(info);
        control->SetRow(static_cast<int>(i));
        control->Set(kSettingOn, first ? first->GetValueAt(static_cast<int64_t>(i)) : 0.0f);
        // Spacers go only between controls, never before the first.
        if (!m_valueControls.IsEmpty()) m_detailsSizer->AddSpacer(3);
        m_valueControls.Append(control);
        // Value rows are indented by a 12-pixel spacer at the front of their row sizer; switches
        // and headings are not.
        if (info->type == kSettingNumber || info->type == kSettingBoolNumber)
            control->GetRowSizer()->Insert(0, 12, 12);
        m_detailsSizer->Add(control->GetRowSizer(), 0, wxEXPAND);
    }

    m_saveButton = new wxButton(this, wxID_ANY, T(L"Save Preset..."), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    m_removeButton = new wxButton(this, wxID_ANY, T(L"Remove Preset"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "button");
    m_buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_buttonRow->Add(m_saveButton);
    m_buttonRow->Add(m_removeButton, 0, wxLEFT, 5);
    m_detailsSizer->Add(m_buttonRow, 0, wxTOP | wxBOTTOM, kPresetButtonsBorder);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxTOP | wxBOTTOM, 4);
    sizer->Add(m_detailsSizer, 0, wxEXPAND);
    sizer->AddStretchSpacer(1);
    // Fitted without fixing a minimum size: the page's best size follows the
    // details.
    SetSizer(sizer);
    // Fit measures the panel with the details included. They are then hidden until ShowDetails
    // opens them.
    sizer->Fit(this);
    sizer->Show(m_detailsSizer, false);
}

apResizeMethodPanel::~apResizeMethodPanel() { m_valueControls.DeleteAll(); }

// A linear search by row number. It returns null for rows that got no control.
TriStateContainer* apResizeMethodPanel::GetControl(int64_t row) const {
    for (TriStateContainer* control : m_valueControls)
        if (control->GetRow() == row) return control;
    return nullptr;
}

// -1 means the current entry. Save works only on the last entry, and remove only on a custom entry
// other than the last, both only while the details show. Whether they show is read from the
// details sizer's first item. Example: with 5 entries, entry 4 enables save; a custom entry 2
// enables remove.
void apResizeMethodPanel::UpdateButtons(int k) {
    if (k == -1) k = m_presetChoice->GetSelection();
    const std::unique_ptr<PresetList> enabled = m_method->GetEnabledPresets();
    const bool custom = k >= 0 && k < enabled->Count() && ((*enabled)[k]->GetFlags() & kPresetCustom);
    const bool last = k >= 0 && k == static_cast<int>(m_presetChoice->GetCount()) - 1;
    wxSizerItem* item = m_detailsSizer->GetItemCount() > 0 ? m_detailsSizer->GetItem(static_cast<size_t>(0)) : nullptr;
    const bool details = item && item->IsShown();
    m_saveButton->Enable(last && details);
    m_removeButton->Enable(custom && !last && details);
}

// -1 disables the whole page, -2 keeps the current entry and only refreshes the buttons, and any
// other value selects that entry. A choice that had no selection gets its label and itself enabled
// again.
void apResizeMethodPanel::SelectPreset(int k) {
    UpdateButtons(k == -2 ? -1 : k);
    if (k == -1) {
        Disable();
        return;
    }
    const bool hadSelection = m_presetChoice->GetSelection() != wxNOT_FOUND;
    if (k != -2) m_presetChoice->SetSelection(k);
    if (!hadSelection) {
        m_presetsLabel->Enable();
        m_presetChoice->Enable();
    }
}

void apResizeMethodPanel::OnCheckBox(wxCommandEvent& event) {
    // Finds the container whose main control raised the event, stores the box's state as 1 or 0,
    // then applies that row. Without a view the click changes only the control.
    if (!m_view) return;
    for (TriStateContainer* control : m_valueControls) {
        if (control->GetMainControl() && control->GetMainControl() == event.GetEventObject()) {
            control->SetValue(event.GetInt() != 0 ? 1.0f : 0.0f);
            ApplySetting(control->GetRow());
            return;
        }
    }
}

void apResizeMethodPanel::OnValueChanged(wxCommandEvent& event) {
    // Only CommonValueEdit controls that know their owning container are handled here. Other
    // events are skipped so they travel on.
    auto* edit = wxDynamicCast(event.GetEventObject(), CommonValueEdit);
    if (!edit || !edit->GetOwner() || !m_view) {
        event.Skip();
        return;
    }
    ApplySetting(edit->GetOwner()->GetRow());
}

// Writes one row's control state into every document using this page's method. Document 0 also
// decides which preset entry is shown. The finished change is sent with this view as sender, so
// every other view is notified and this one is not.
void apResizeMethodPanel::ApplySetting(int row) {
    apFilterDocSelection* selection = m_view ? m_view->GetFilledSelection() : nullptr;
    if (!selection) return;
    const std::vector<const FilterSettingInfo*>& rows = m_method->GetSettingInfos();
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
    TriStateContainer* control = GetControl(row);
    if (!control) return;
    const int32_t type = rows[row]->type;
    const int64_t n = selection->GetDocCount();
    for (int64_t d = 0; d < n; ++d) {
        FilterDoc* doc = selection->GetDoc(d);
        Filter* f = doc ? doc->GetFilter() : nullptr;
        // A document of another method has no such row.
        if (!f || f->GetId() != m_method->GetId()) continue;
        apMethodSettingValue* value = f->GetSettingValue(row);
        if (!value) continue;
        switch (type) {
            // A switch also governs the rows after it, up to the next switch or heading. Example:
            // a switch at row 2, numbers at 3 and 4, a heading at 5: rows 3 and 4 take the
            // switch's state, and row 5 ends the loop.
            case kSettingSwitch: {
                auto* box = static_cast<wxCheckBox*>(control->GetMainControl());
                const int32_t s = CheckBoxState(box);
                const float v = s == kSettingOff ? 0.0f : 1.0f;
                control->Set(s, v);
                value->SetState(s);
                value->SetValue(v);
                for (size_t j = static_cast<size_t>(row) + 1; j < rows.size(); ++j) {
                    if (rows[j]->type == kSettingSwitch || rows[j]->type == kSettingHeading) break;
                    apMethodSettingValue* governed = f->GetSettingValue(static_cast<int64_t>(j));
                    if (!governed) continue;
                    TriStateContainer* c = GetControl(static_cast<int64_t>(j));
                    // For document 0 the governed controls show the new state with that document's
                    // values. Other documents, when switched on, take the controls' values, so all
                    // documents end up alike.
                    if (d == 0 && c) c->Set(s, governed->GetValue());
                    governed->SetState(s);
                    if (d != 0 && s == kSettingOn && c) governed->SetValue(c->GetValue());
                }
                break;
            }
            case kSettingNumber:
                value->SetValue(control->GetValue());
                break;
            case kSettingBoolNumber: {
                auto* box = static_cast<wxCheckBox*>(control->GetMainControl());
                value->SetValue(box->Get3StateValue() == wxCHK_CHECKED ? 1.0f : 0.0f);
                break;
            }
            default:
                break;
        }
        // Only document 0 chooses the preset entry. If it uses another method, that step is
        // skipped entirely.
        if (d != 0) continue;

        const std::unique_ptr<PresetList> enabled = f->GetEnabledPresets();
        if (enabled->IsEmpty()) continue;
        apResizeMethodPanel* page = m_view->GetSelectedPage();
        // A match selects its entry. Otherwise the last entry is selected and also stores the
        // edited row.
        const int k = MatchPreset(*enabled, *f);
        if (k >= 0) {
            if (page && k < static_cast<int>(page->GetPresetChoice()->GetCount())) {
                page->SelectPreset(k);
                m_view->ShowDetails(m_view->IsDetailsShown(), false);
            }
        } else {
            if (page) {
                const int last = static_cast<int>(page->GetPresetChoice()->GetCount()) - 1;
                if (page->GetPresetChoice()->GetSelection() != last) {
                    page->SelectPreset(last);
                    m_view->ShowDetails(m_view->IsDetailsShown(), false);
                }
            }
            // "Custom-made" keeps the edit, to come back when chosen later.
            if (apMethodSettingValue* custom = enabled->Last()->GetSettingValue(row)) {
                custom->SetState(value->GetState());
                custom->SetValue(value->GetValue());
            }
        }
    }
    selection->Modify(true);
    apUpdateViewHint hint(apUpdateViewHint::kMethodChanged);
    selection->UpdateAllViews(m_view, &hint);
}

// Refreshes the buttons for the new entry and then copies that preset into the documents. Without
// documents nothing happens.
void apResizeMethodPanel::OnPresetChoice(wxCommandEvent& event) {
    if (!m_view || !m_view->GetFilledSelection()) return;
    UpdateButtons(-1);
    if (m_presetChoice->GetSelection() == wxNOT_FOUND) {
        m_presetsLabel->Enable();
        m_presetChoice->Enable();
    }
    m_view->ApplyPreset(event.GetSelection());
}

void apResizeMethodPanel::OnButton(wxCommandEvent& event) {
    // Skipping lets the details button's click travel up to FullPanel::OnDetailsButton.
    if (event.GetEventObject() != m_saveButton && event.GetEventObject() != m_removeButton) {
        event.Skip();
        return;
    }
    apFilterDocSelection* selection = m_view ? m_view->GetFilledSelection() : nullptr;
    if (!selection) return;
    // GetFilledSelection has already ensured the first document exists.
    Filter* first = selection->GetFirstDoc()->GetFilter();
    // The page's presets hold this method's values only.
    if (!first || first->GetId() != m_method->GetId()) return;
    if (event.GetEventObject() == m_saveButton)
        SavePreset(first);
    else
        RemovePreset(first);
}

// Asks until the name is unused, the user agrees to overwrite a custom preset of that name, or
// gives up. An empty answer ends it. The typed name is proposed next time even when refused. Yes
// overwrites, No asks again, and Cancel stops. Any other existing preset is refused with a
// message.
void apResizeMethodPanel::SavePreset(Filter* first) {
    const wxString caption = GetApplicationShell().GetDisplayName();
    apMethodPreset* preset = nullptr;
    wxString name;
    for (;;) {
        if (s_proposedName.empty()) s_proposedName = T(L"My preset");
        name = s_asker->AskText(T(L"Specify a preset name:"), caption, s_proposedName);
        s_proposedName = name;
        if (name.empty()) return;
        preset = m_method->FindPreset(name, false);
        if (!preset) preset = m_method->FindPreset(name, true);
        if (!preset) break;
        // "Custom-made" is custom too, but it is the method's own and stored
        // by no name.
        if ((preset->GetFlags() & kPresetCustom) && !(preset->GetFlags() & kPresetBuiltIn)) {
            const int answer = s_asker->ShowMessage(
                wxString::Format(T(L"Preset '%s' already exists.\nDo you want to overwrite it?"), name), caption,
                wxYES_NO | wxCANCEL | wxICON_QUESTION);
            if (answer == wxYES) break;
            if (answer == wxNO) continue;
            return;
        }
        s_asker->ShowMessage(wxString::Format(T(L"Preset '%s' already exists and can't be overwritten."), name),
                             caption, wxOK | wxICON_INFORMATION);
        return;
    }
    // A new preset is built from the first document's filter, while an existing one is only
    // renamed. Values are copied up to the shorter of the two counts. The choice is then refilled
    // and ShowMethod selects the entry that now matches.
    const bool isNew = preset == nullptr;
    if (isNew)
        preset = new apMethodPreset(first, name);
    else
        preset->SetName(name);
    for (int64_t j = 0; j < preset->GetValueCount() && j < first->GetValueCount(); ++j)
        preset->SetValueAt(j, *first->GetSettingValue(j));
    if (isNew) m_method->AddCustomPreset(preset);
    m_method->SaveCustomPreset(preset);
    m_presetChoice->FillPresets(m_method);
    m_view->ShowMethod(first, false);
}

// The selected entry is mapped to its full-list index through m_indexes. A missing or out-of-range
// selection falls back to index 0. The preset RemovePreset hands back is deleted here.
void apResizeMethodPanel::RemovePreset(Filter* first) {
    const int entry = m_presetChoice->GetSelection();
    const std::vector<int64_t>& indexes = m_presetChoice->GetPresetIndexes();
    const int64_t index = entry < 0 || static_cast<size_t>(entry) >= indexes.size() ? 0 : indexes[entry];
    delete m_method->RemovePreset(index);
    m_presetChoice->FillPresets(m_method);
    m_view->ShowMethod(first, false);
}

// ---------------------------------------------------------------------------
// FullPanel

// clang-format off
wxBEGIN_EVENT_TABLE(FullPanel, wxPanel)
    EVT_CHOICEBOOK_PAGE_CHANGED(wxID_ANY, FullPanel::OnPageChanged)
    EVT_BUTTON(wxID_ANY, FullPanel::OnDetailsButton)
wxEND_EVENT_TABLE()
// clang-format on

FullPanel::FullPanel(apMethodView* view, wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_parent(parent),
      m_view(view) {
    // Each registered filter gets a page built on GetFilter's instance, and the default is
    // selected as it is added. m_choicebook is set only after that, so OnPageChanged skips the
    // events the adding raises.
    wxBoxSizer* heading = CreateHeadingSizer(this, T(L"Resize method"), 12, 4);

    auto* book = new apChoicebook(this, kMethodChoicebookId);
    book->SetInternalBorder(0);
    book->GetChoiceCtrl()->SetToolTip(T(L"Selects the resize method that will be used to resize the image"));
    const int64_t count = GetFilterCount();
    const int64_t defaultIndex = GetDefaultFilterIndex();
    for (int64_t i = 0; i < count; ++i) {
        Filter* method = GetFilter(i);
        book->AddPage(new apResizeMethodPanel(view, book, method), method->GetName(), i == defaultIndex);
    }
    m_choicebook = book;
    if (defaultIndex >= 0) book->SelectPage(static_cast<int>(defaultIndex), true);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(heading, 0, wxEXPAND | wxTOP, 12);
    sizer->AddSpacer(4);
    sizer->Add(book, 0, wxEXPAND);
    SetSizer(sizer);
    sizer->Fit(this);
    // The parent is the scrolled column; its parent is laid out again to take the new box.
    ForceRelayout(parent ? parent->GetParent() : nullptr);
}

// Clears the view pointer on the panel and on every page. After that, events arriving once the
// view is gone do nothing. ~apMethodView calls this.
void FullPanel::DetachView() {
    m_view = nullptr;
    if (!m_choicebook) return;
    for (size_t i = 0; i < m_choicebook->GetPageCount(); ++i)
        if (auto* page = dynamic_cast<apResizeMethodPanel*>(m_choicebook->GetPage(i))) page->DetachView();
}

void FullPanel::OnPageChanged(wxBookCtrlEvent& event) {
    // Does nothing before the top frame exists, nor for changes made through SelectPage with
    // notify false.
    if (!GetApplicationShell().GetTopFrame()) return;
    if (!m_choicebook || event.GetEventObject() != m_choicebook) {
        event.Skip();
        return;
    }
    if (!m_choicebook->GetNotify() || !m_view) return;
    apFilterDocSelection* selection = m_view->GetFilledSelection();
    if (!selection) return;
    // A filter is built from the new page's controls and chosen preset and given to every
    // document, then deleted. UpdateFromDocuments with a subject passes kMethodHint on, so the
    // preview restarts.
    Filter* method = m_view->CreateSelectedFilter();
    if (!method) return;
    const int64_t n = selection->GetDocCount();
    for (int64_t d = 0; d < n; ++d)
        if (FilterDoc* doc = selection->GetDoc(d)) doc->SetFilter(method);
    delete method;
    selection->Modify(true);
    m_view->UpdateFromDocuments(m_choicebook);
    m_view->ScrollDetailsIntoView();
}

void FullPanel::OnDetailsButton(wxCommandEvent& event) {
    if (event.GetId() != kDetailsButtonId) {
        event.Skip();
        return;
    }
    // Showing the settings reads no document: it works without one too.
    if (m_view) m_view->ToggleDetails();
}

// ---------------------------------------------------------------------------
// apMethodView

apMethodView::apMethodView(wxWindow* parent) : m_frame(parent) {
    {
        // The details start closed unless the config says otherwise.
        std::unique_ptr<wxConfigBase> config(GetProductConfig(true));
        if (config) config->Read("ViewDetails", &m_detailsShown, false);
    }
    auto* panel = new FullPanel(this, parent);
    m_panel = panel;
    // Starts at the default method's page, which FullPanel selected.
    m_selectedMethod = panel->GetChoicebook()->GetSelection();
}

apMethodView::~apMethodView() {
    if (m_panel) m_panel->DetachView();
}

wxWindow* apMethodView::GetPanel() const { return m_panel.get(); }

int apMethodView::GetSelectedMethod() const { return m_panel ? m_panel->GetChoicebook()->GetSelection() : -1; }

// Null unless the document is a selection with at least one document and a first one. Callers
// therefore use GetFirstDoc without checking it.
apFilterDocSelection* apMethodView::GetFilledSelection() const {
    auto* selection = dynamic_cast<apFilterDocSelection*>(GetDocument());
    if (!selection || selection->GetDocCount() <= 0 || !selection->GetFirstDoc()) return nullptr;
    return selection;
}

apResizeMethodPanel* apMethodView::GetPage(int index) const {
    if (!m_panel || index < 0 || static_cast<size_t>(index) >= m_panel->GetChoicebook()->GetPageCount())
        return nullptr;
    return dynamic_cast<apResizeMethodPanel*>(m_panel->GetChoicebook()->GetPage(static_cast<size_t>(index)));
}

apResizeMethodPanel* apMethodView::GetSelectedPage() const {
    return m_panel ? GetPage(m_panel->GetChoicebook()->GetSelection()) : nullptr;
}

// Falls back to the default method when no page is selected or the selected page yields no filter.
Filter* apMethodView::CreateFilter() {
    if (GetSelectedMethod() >= 0)
        if (Filter* method = CreateSelectedFilter()) return method;
    return CreateFilterInstance(GetDefaultFilterIndex());
}

// Builds a fresh instance of the selected method and fills it from the page. Rows with a value
// control take its state and value. Rows past the last control take the chosen preset's values,
// and earlier rows without a control keep the instance's own. Example: controls on rows 0–3 leave
// rows 4 and 5 to the preset.
Filter* apMethodView::CreateSelectedFilter() {
    const int s = GetSelectedMethod();
    if (s < 0 || s >= GetFilterCount()) return nullptr;
    Filter* method = CreateFilterInstance(s);
    apResizeMethodPanel* page = GetPage(s);
    if (!method || !page) return method;
    const std::vector<const FilterSettingInfo*>& rows = method->GetSettingInfos();
    int64_t lastControlRow = -1;
    for (const TriStateContainer* control : page->GetValueControls())
        lastControlRow = std::max<int64_t>(lastControlRow, control->GetRow());
    const std::unique_ptr<PresetList> enabled = method->GetEnabledPresets();
    const int entry = page->GetPresetChoice()->GetSelection();
    const apMethodPreset* chosen = entry >= 0 && entry < enabled->Count() ? (*enabled)[entry] : nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        apMethodSettingValue* value = method->GetSettingValue(static_cast<int64_t>(i));
        // The first row with no setting value ends the copy.
        if (!value) break;
        if (const TriStateContainer* control = page->GetControl(static_cast<int64_t>(i))) {
            if (!IsValueRow(rows[i]->type)) continue;
            value->SetState(control->GetState());
            value->SetValue(control->GetValue());
        } else if (static_cast<int64_t>(i) > lastControlRow && chosen) {
            if (const apMethodSettingValue* preset = chosen->GetSettingValue(static_cast<int64_t>(i)))
                method->SetValueAt(static_cast<int64_t>(i), *preset);
        }
    }
    return method;
}

// Refills every page's choice after the stored presets change, then shows the documents' state
// again.
void apMethodView::ReloadPresets() {
    if (!m_panel) return;
    for (size_t i = 0; i < m_panel->GetChoicebook()->GetPageCount(); ++i)
        if (apResizeMethodPanel* page = GetPage(static_cast<int>(i)))
            page->GetPresetChoice()->FillPresets(page->GetMethod());
    UpdateFromDocuments(nullptr);
}

void apMethodView::OnUpdate(wxView* /*sender*/, wxObject* hint) {
    // A hint without the method flag changes nothing here. Anything that is not a hint, null
    // included, refreshes without a subject.
    if (auto* update = dynamic_cast<apUpdateViewHint*>(hint)) {
        if (update->m_flags & apUpdateViewHint::kMethodChanged) UpdateFromDocuments(update->m_subject);
        return;
    }
    UpdateFromDocuments(nullptr);
}

// When the documents use different methods, the panel stays enabled with no page selected. When
// they share one, a clone of document 0's method is shown, with each value that differs in another
// document marked undetermined. Example: values 0.5, 0.5 and 0.7 mark that row undetermined.
void apMethodView::UpdateFromDocuments(wxObject* subject) {
    auto* selection = dynamic_cast<apFilterDocSelection*>(GetDocument());
    if (!selection || !m_panel) return;
    const int64_t n = selection->GetDocCount();
    if (n <= 0) {
        ShowMethod(nullptr, false);
        return;
    }
    const Filter* first = selection->GetDoc(0) ? selection->GetDoc(0)->GetFilter() : nullptr;
    bool same = first != nullptr;
    for (int64_t d = 1; same && d < n; ++d) {
        const Filter* other = selection->GetDoc(d) ? selection->GetDoc(d)->GetFilter() : nullptr;
        same = other && other->GetId() == first->GetId();
    }
    if (!same) {
        // Documents to act on: the user picks one method for all of them.
        m_panel->Enable();
        ShowNoPage();
    } else {
        std::unique_ptr<Filter> merged(first->CloneWithSettings());
        if (merged) {
            const int64_t count = static_cast<int64_t>(merged->GetSettingInfos().size());
            for (int64_t s = 0; s < count; ++s) {
                apMethodSettingValue* value = merged->GetSettingValue(s);
                if (!value) break;
                for (int64_t d = 1; d < n; ++d) {
                    // Exact: a NaN differs from everything.
                    const float other = selection->GetDoc(d)->GetFilter()->GetValueAt(s);
                    if (!(other == value->GetValue())) {
                        value->SetState(kSettingUndetermined);
                        break;
                    }
                }
            }
            ShowMethod(merged.get(), subject != nullptr);
        }
    }
    // With a subject the other views get kMethodHint; this view is the sender and is left out.
    if (subject) {
        apUpdateViewHint hint(kMethodHint, subject);
        selection->UpdateAllViews(this, &hint);
    }
}

// Disables and hides the page shown before and clears the choice without removing pages.
// Forgetting m_selectedMethod makes the next ShowMethod select a page again.
void apMethodView::ShowNoPage() {
    if (!m_panel) return;
    if (m_selectedMethod >= 0)
        if (apResizeMethodPanel* page = GetPage(m_selectedMethod)) {
            page->Disable();
            page->Hide();
        }
    m_panel->GetChoicebook()->SelectPage(-1, true);
    m_selectedMethod = -1;
    ForceRelayout(m_frame ? m_frame->GetParent() : nullptr);
}

void apMethodView::ScrollDetailsIntoView() {
    // Scrolls just far enough that the save button and the border below it are visible, in whole
    // scroll units. Example: unitY 16 and overflow 37 give 3 units, but with boxTop 40 only 40/16
    // = 2.
    auto* column = dynamic_cast<wxScrolledWindow*>(m_frame);
    apResizeMethodPanel* page = GetSelectedPage();
    if (!column || !page || !m_panel || !m_detailsShown) return;
    int unitX = 0, unitY = 0;
    column->GetScrollPixelsPerUnit(&unitX, &unitY);
    if (unitY <= 0) return;
    // Positions as laid out, relative to the column's visible area (the
    // native ones follow only once the toolkit has placed the windows).
    const auto top = [column](const wxWindow* window) {
        int y = 0;
        for (; window && window != column; window = window->GetParent()) y += window->GetPosition().y;
        return y;
    };
    const int boxTop = top(m_panel.get());
    const wxButton* save = page->GetSaveButton();
    const int bottom = top(save) + save->GetSize().y + kPresetButtonsBorder;
    const int overflow = bottom - column->GetClientSize().y;
    if (overflow <= 0 || boxTop <= 0) return;
    // Whole units down, as far as the box's own top stays in view.
    int units = (overflow + unitY - 1) / unitY;
    if (units * unitY > boxTop) units = boxTop / unitY;
    if (units <= 0) return;
    int x = 0, y = 0;
    column->GetViewStart(&x, &y);
    column->Scroll(x, y + units);
}

// A null method disables the box and selects no page. Otherwise it selects the method's page,
// applies the details state, picks the matching preset entry or else the last one, and sets each
// control from the method.
void apMethodView::ShowMethod(const Filter* method, bool notify) {
    if (!m_panel) return;
    if (!method) {
        m_panel->Disable();
        ShowNoPage();
        return;
    }
    const int i = FindFilterIndex(method->GetId());
    apResizeMethodPanel* page = GetPage(i);
    if (!page) return;
    if (!page->IsEnabled()) {
        m_panel->Enable();
        page->Enable();
    }
    if (i != m_selectedMethod) {
        m_panel->GetChoicebook()->SelectPage(i, notify);
        m_selectedMethod = i;
        // m_detailsApplied stays -2 until ShowDetails first applies a state.
        if (m_detailsApplied == -2 && !m_detailsShown) {
            // Shown once, so that the box is measured with the details.
            m_panel->Freeze();
            ShowDetails(true, true);
            ShowDetails(false, true);
            m_panel->Thaw();
        } else {
            ShowDetails(m_detailsShown, true);
            // Also at the start, with the settings remembered open.
            ScrollDetailsIntoView();
        }
    }
    // A method without presets gets its page disabled.
    if (page->GetMethod()->GetAllPresets()->IsEmpty()) {
        page->SelectPreset(-1);
        ShowDetails(m_detailsShown, false);
        return;
    }

    const std::unique_ptr<PresetList> enabled = method->GetEnabledPresets();
    const int k = MatchPreset(*enabled, *method);
    SelectPresetEntry(k >= 0 ? k : static_cast<int>(enabled->Count()) - 1);

    // A switch that is not on shows the value rows it governs as off, until the next heading
    // resets this.
    int32_t switchState = kSettingOn;
    for (TriStateContainer* control : page->GetValueControls()) {
        const int64_t row = control->GetRow();
        const FilterSettingInfo* info = control->GetInfo();
        if (!info) continue;
        switch (info->type) {
            case kSettingSwitch:
                switchState = method->GetValueState(row);
                control->Set(switchState, control->GetValue());
                break;
            case kSettingHeading:
                switchState = kSettingOn;
                break;
            case kSettingNumber:
            case kSettingBoolNumber:
                control->Set(switchState == kSettingOn ? method->GetValueState(row) : kSettingOff,
                             method->GetValueAt(row));
                break;
            default:
                break;
        }
    }
}

// Acts when the wanted state differs from the one applied or when force is set. m_detailsShown is
// updated even when no page is selected. Best sizes are invalidated from the page up to the panel
// so the choicebook measures the page again.
void apMethodView::ShowDetails(bool show, bool force) {
    if (!m_panel) return;
    bool changed = false;
    if (!(static_cast<int>(show) == m_detailsApplied && !force)) {
        m_detailsShown = show;
        apResizeMethodPanel* page = GetPage(m_selectedMethod);
        if (!page) return;
        wxButton* button = page->GetDetailsButton();
        button->SetLabel(CarryMnemonic(button->GetLabel(), show ? "<<" : ">>"));
        wxSizer* sizer = page->GetSizer();
        if (sizer && sizer->IsShown(page->GetDetailsSizer()) != show) {
            sizer->Show(page->GetDetailsSizer(), show);
            page->Layout();
            page->InvalidateBestSize();
            m_panel->GetChoicebook()->InvalidateBestSize();
            m_panel->InvalidateBestSize();
            m_panel->Layout();
            if (m_frame) m_frame->Layout();
        }
        m_detailsApplied = show ? 1 : 0;
        changed = true;
    }
    // Buttons are refreshed whenever details are requested open, since UpdateButtons reads whether
    // they show.
    if (show || changed)
        if (apResizeMethodPanel* selected = GetSelectedPage()) selected->UpdateButtons(-1);
    if (changed) ForceRelayout(m_frame ? m_frame->GetParent() : nullptr);
}

// Flips the state, applies it, and scrolls it into view. The state is written and flushed to the
// config so the next start opens the same way.
void apMethodView::ToggleDetails() {
    m_detailsShown = !m_detailsShown;
    ShowDetails(m_detailsShown, true);
    ScrollDetailsIntoView();
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    if (config) {
        config->Write("ViewDetails", m_detailsShown);
        config->Flush();
    }
}

void apMethodView::SelectPresetEntry(int k) {
    apResizeMethodPanel* page = GetSelectedPage();
    if (!page) return;
    // -1 passes through to disable the page, while entries past the choice's end are ignored.
    if (k != -1 && k >= static_cast<int>(page->GetPresetChoice()->GetCount())) return;
    page->SelectPreset(k);
    ShowDetails(m_detailsShown, false);
}

// Entry k of the first document's enabled presets is copied into every document with that method,
// up to the shorter value count. The null sender updates every view, this one included. The
// preset's name is then stored as the first filter's default.
void apMethodView::ApplyPreset(int k) {
    if (k == -1) return;
    apFilterDocSelection* selection = GetFilledSelection();
    if (!selection) return;
    Filter* f0 = selection->GetFirstDoc()->GetFilter();
    if (!f0) return;
    const std::unique_ptr<PresetList> enabled = f0->GetEnabledPresets();
    if (k < 0 || k >= enabled->Count()) return;
    const apMethodPreset* preset = (*enabled)[k];
    const int64_t n = selection->GetDocCount();
    for (int64_t d = 0; d < n; ++d) {
        Filter* f = selection->GetDoc(d) ? selection->GetDoc(d)->GetFilter() : nullptr;
        if (!f || f->GetId() != f0->GetId()) continue;
        for (int64_t j = 0; j < f->GetValueCount() && j < preset->GetValueCount(); ++j)
            f->SetValueAt(j, *preset->GetSettingValue(j));
    }
    selection->Modify(true);
    apUpdateViewHint hint(kMethodHint);
    selection->UpdateAllViews(nullptr, &hint);
    f0->SetDefaultPresetName(preset->GetName());
}
