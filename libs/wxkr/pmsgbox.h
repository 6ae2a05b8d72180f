// A message box that can remember the user's answer in the settings, so that a
// notice the user asked not to see again is answered silently. Answers are
// the toolkit's message-box codes: wxYES 2, wxOK 4, wxNO 8, wxCANCEL 16.
// Main thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

#include <vector>

class wxCheckBox;
class wxConfigBase;
class wxRadioButton;

struct wxPMessageDialogOptions {
    wxPMessageDialogOptions();

    // Label of the "remember" check box; empty: no check box.
    wxString m_checkLabel;
    // Labels of radio buttons beside the check box (two to six are shown).
    std::vector<wxString> m_choices;
    // In: the radio button to preselect; the check box starts checked unless
    // this is -1. Out: the user's choice, -1 when the box was left unchecked.
    int m_choice = -1;
    // Only a positive answer may be remembered: No is disabled while the box
    // is checked, and No is never stored.
    bool m_yesOnly = false;
};

// One remembered key inside a configuration object, whose current path it
// moves to the key's group while it lives. A key starting with "/" is
// absolute; any other lives under "/<group>/". An empty key names nothing.
class wxPConfigEntry {
public:
    // Null config: the toolkit's process-wide object, if one exists.
    wxPConfigEntry(const wxString& key, const wxString& group, wxConfigBase* config);
    ~wxPConfigEntry();
    wxPConfigEntry(const wxPConfigEntry&) = delete;
    wxPConfigEntry& operator=(const wxPConfigEntry&) = delete;

    // Moves to the entry's group; false without a configuration object.
    bool Enter();
    // Puts the previous path back, once.
    void Leave();

    const wxString& GetEntry() const { return m_entry; }
    const wxString& GetPath() const { return m_path; }
    wxConfigBase* GetConfig() const { return m_config; }

private:
    bool m_restored = true;
    wxString m_entry;
    wxString m_path;
    wxString m_savedPath;
    wxConfigBase* m_config = nullptr;
};

class wxPMessageDialog : public wxDialog {
public:
    wxPMessageDialog(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                     const wxPMessageDialogOptions& options);

    // -1 when the check box is unchecked or absent; 0 when checked without
    // radio buttons; else the checked radio button's index (-1 if none).
    int GetSelectedChoice() const;
    // Enables the radio buttons; with yes-only answers No is enabled only
    // while the choices are not.
    void EnableChoices(bool enable);

    wxCheckBox* GetCheckBox() const { return m_check; }
    int GetChoiceCount() const { return m_choiceCount; }

private:
    void OnButton(wxCommandEvent& event);

    wxCheckBox* m_check = nullptr;
    int m_choiceCount = 0;
    wxRadioButton* m_radios[6] = {};
    bool m_yesOnly = false;
};

// Shows the box unless an answer is remembered under the key (group
// "HiddenDialogs"). An empty key, or no configuration object (null config and
// no process-wide one), shows a plain box and remembers nothing. Null options
// use a default record.
int wxPMessageBox(const wxString& key, const wxString& message, const wxString& caption, long style,
                  wxWindow* parent, wxConfigBase* config, wxPMessageDialogOptions* options);
