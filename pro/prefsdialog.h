// The "Preferences" dialog: the built-in presets each resize method offers,
// and the options of the JPEG, PNG and TIFF writers. OK stores every page;
// Cancel, Escape and the close box store nothing.
#pragma once

#include <wx/dialog.h>

#include <vector>

#include "base/lists.h"
#include "libs/wxkr/prefspanel.h"

class Filter;
class apMethodView;
class wxButton;
class wxCheckListBox;
class wxChoice;
class wxChoicebook;
class wxCommandEvent;
class wxConfigBase;
class wxNotebook;

// The notebook page shown when the dialog was last closed with OK.
extern int s_prefsPage;
// The format page shown when the formats page last stored; -1 the last (TIFF).
extern int s_formatPage;

// Shows the dialog modally, centred on the parent. methodView: the main
// window's method view (may be null), which shows the first method and
// reloads its preset lists after OK.
void ShowPrefsDialog(wxWindow* parent, apMethodView* methodView);

class apPresetPrefsPanel : public hlPrefsPanel {
public:
    // The page's view of one method's built-in presets.
    struct FilterInfo {
        explicit FilterInfo(Filter* method);
        // Not before the first look at the method: its states are still -1.
        bool IsLoaded() const;
        // The presets' current enabled flags, on the first look only.
        void LoadStates();
        // Sets the flags from the states and, when one changed, writes the
        // method's "DisabledPresets" (or deletes it when none is disabled).
        // A method never looked at is left alone.
        void SaveStates(wxConfigBase* config);

        // One per built-in preset: -1 not loaded, 0 disabled, 1 enabled.
        std::vector<int> states;
        Filter* filter;  // not owned
    };

    // Whoever creates the page calls Init.
    apPresetPrefsPanel(wxWindow* parent, apMethodView* methodView);

    void CreateControls() override;
    void SaveSettings() override;
    void ShowMethod(int index);

    // One entry per registered method, made when the page builds its
    // controls; they live until the next page is built.
    static const DynList<FilterInfo>& GetFilterInfos();

    wxChoice* GetMethodChoice() const { return m_choice; }
    wxCheckListBox* GetPresetList() const { return m_list; }
    wxButton* GetEnableAllButton() const { return m_enableAll; }
    int GetShownMethod() const { return m_shown; }

private:
    void OnButton(wxCommandEvent& event);
    void OnMethodChoice(wxCommandEvent& event);
    void OnCheckToggled(wxCommandEvent& event);
    // Null when the shown index names no entry.
    FilterInfo* ShownInfo() const;

    apMethodView* m_methodView;
    wxChoice* m_choice = nullptr;
    wxCheckListBox* m_list = nullptr;
    wxButton* m_enableAll = nullptr;
    int m_shown = -1;

    wxDECLARE_EVENT_TABLE();
};

class apFormatPrefsPanel : public hlPrefsPanel {
public:
    // Whoever creates the page calls Init.
    explicit apFormatPrefsPanel(wxWindow* parent) : hlPrefsPanel(parent) {}

    void CreateControls() override;
    void SaveSettings() override;

    wxChoicebook* GetChoicebook() const { return m_choicebook; }
    // JPEG, PNG, TIFF; child windows of the choicebook.
    const DynList<hlPrefsPanel>& GetPages() const { return m_pages; }

private:
    wxChoicebook* m_choicebook = nullptr;
    DynList<hlPrefsPanel> m_pages;
};

class apPrefsDialog : public wxDialog {
public:
    apPrefsDialog(wxWindow* parent, apMethodView* methodView);

    // OK: remembers the page, stores both pages and reloads the method
    // view's presets.
    bool TransferDataFromWindow() override;

    wxNotebook* GetNotebook() const { return m_notebook; }
    apPresetPrefsPanel* GetPresetPage() const { return m_presetPage; }
    apFormatPrefsPanel* GetFormatPage() const { return m_formatPage; }

private:
    apMethodView* m_methodView;
    wxNotebook* m_notebook = nullptr;
    apPresetPrefsPanel* m_presetPage = nullptr;
    apFormatPrefsPanel* m_formatPage = nullptr;
};
