// The "Resize method" box: one page per registered resize method with its
// preset choice, the details area of setting controls and the preset
// buttons. It edits the method copy of every document of the selection
// directly and tells the other views with apUpdateViewHint. Main thread only.
#pragma once

#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/docview.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <cstdint>
#include <vector>

#include "base/lists.h"
#include "pro/settingcontrols.h"

class Filter;
class FilterDoc;
class apFilterDocSelection;
class apMethodView;
class wxBoxSizer;
class wxButton;
class wxStaticText;

// Window ids.
constexpr int kMethodChoicebookId = 14191;
constexpr int kPresetChoiceId = 14192;
constexpr int kDetailsButtonId = 14193;

// The preset name entry and the message boxes of the preset buttons. The
// real one shows the toolkit's boxes without a parent; tests put their own.
class apPresetAsker {
public:
    virtual ~apPresetAsker() = default;
    // The typed text; empty for Cancel.
    virtual wxString AskText(const wxString& message, const wxString& caption, const wxString& proposed) = 0;
    // wxYES, wxNO, wxCANCEL or wxOK.
    virtual int ShowMessage(const wxString& message, const wxString& caption, long style) = 0;
};
// Installs an asker (not owned; null puts the real one back); returns the
// previous one.
apPresetAsker* SetPresetAsker(apPresetAsker* asker);

class apChoicebook : public wxChoicebook {
public:
    apChoicebook(wxWindow* parent, wxWindowID id);

    // With notify false the page-change handler ignores the change. -1
    // deselects and returns the previous selection; otherwise the toolkit's
    // SetSelection with its events.
    int SelectPage(int index, bool notify);
    bool GetNotify() const { return m_notify; }

protected:
    // The selected page's size; the width never shrinks below a width
    // returned before, the height follows the page.
    wxSize DoGetBestSize() const override;

private:
    bool m_notify = true;
    mutable int m_largestWidth = 0;
    mutable int m_lastHeight = 0;
};

class apPresetCombo : public wxChoice {
public:
    apPresetCombo(wxWindow* parent, wxWindowID id);

    // The enabled presets, the method's first preset marked " *"; entry 0
    // selected.
    void FillPresets(const Filter* method);
    // Each entry's position among all presets of the method.
    const std::vector<int64_t>& GetPresetIndexes() const { return m_indexes; }

private:
    std::vector<int64_t> m_indexes;
};

class apResizeMethodPanel : public wxPanel {
public:
    apResizeMethodPanel(apMethodView* view, wxWindow* parent, Filter* method);
    ~apResizeMethodPanel() override;

    // k: an entry of the choice, -1 for its selection.
    void UpdateButtons(int k);
    // k: an entry; -1 disables the page; -2 keeps the selection.
    void SelectPreset(int k);
    void ApplySetting(int row);

    Filter* GetMethod() const { return m_method; }
    apPresetCombo* GetPresetChoice() const { return m_presetChoice; }
    wxButton* GetDetailsButton() const { return m_detailsButton; }
    wxButton* GetSaveButton() const { return m_saveButton; }
    wxButton* GetRemoveButton() const { return m_removeButton; }
    wxStaticText* GetPresetsLabel() const { return m_presetsLabel; }
    wxBoxSizer* GetDetailsSizer() const { return m_detailsSizer; }
    const DynList<TriStateContainer>& GetValueControls() const { return m_valueControls; }
    // The control of a setting row; null for none.
    TriStateContainer* GetControl(int64_t row) const;
    void DetachView() { m_view = nullptr; }

private:
    void OnCheckBox(wxCommandEvent& event);
    void OnValueChanged(wxCommandEvent& event);
    void OnPresetChoice(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    void SavePreset(Filter* first);
    void RemovePreset(Filter* first);

    wxBoxSizer* m_detailsSizer;
    DynList<TriStateContainer> m_valueControls;
    wxStaticText* m_presetsLabel;
    apPresetCombo* m_presetChoice;
    wxButton* m_detailsButton;
    wxButton* m_saveButton;
    wxButton* m_removeButton;
    wxBoxSizer* m_buttonRow;
    Filter* m_method;
    apMethodView* m_view;

    wxDECLARE_EVENT_TABLE();
};

class FullPanel : public wxPanel {
public:
    FullPanel(apMethodView* view, wxWindow* parent);

    apChoicebook* GetChoicebook() const { return m_choicebook; }
    void DetachView();

private:
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnDetailsButton(wxCommandEvent& event);

    wxWindow* m_parent;
    apChoicebook* m_choicebook = nullptr;
    apMethodView* m_view;

    wxDECLARE_EVENT_TABLE();
};

class apMethodView : public wxView {
public:
    explicit apMethodView(wxWindow* parent);
    ~apMethodView() override;

    wxWindow* GetPanel() const;
    // The selected page's registry index, -1 for none.
    int GetSelectedMethod() const;
    // Owned by the caller: the selected page's method with the page's
    // values, else the default method.
    Filter* CreateFilter();
    // Null when no page is selected.
    Filter* CreateSelectedFilter();
    // After the enabled presets changed.
    void ReloadPresets();

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;

    void UpdateFromDocuments(wxObject* subject);
    // A null method disables the box and shows no page.
    void ShowMethod(const Filter* method, bool notify);
    void ShowNoPage();
    void ShowDetails(bool show, bool force);
    void ToggleDetails();
    // After the user opened the details or chose a method: scrolls the main
    // window's column so that the preset buttons are in view, as far as the
    // box's top stays in view.
    void ScrollDetailsIntoView();
    void SelectPresetEntry(int k);
    void ApplyPreset(int k);
    // Null when the index is not below the page count.
    apResizeMethodPanel* GetPage(int index) const;
    apResizeMethodPanel* GetSelectedPage() const;

    // The attached selection when it holds a document, else null.
    apFilterDocSelection* GetFilledSelection() const;
    bool IsDetailsShown() const { return m_detailsShown; }

private:
    friend class FullPanel;

    wxWindow* m_frame;
    bool m_detailsShown = false;
    int m_detailsApplied = -2;
    wxWeakRef<FullPanel> m_panel;
    int m_selectedMethod = -1;
};

// The registry index of the method with the id; -1 for none and for four
// blanks.
int FindFilterIndex(uint32_t id);
// Makes the window lay itself out again (a null window is left alone).
void ForceRelayout(wxWindow* window);
