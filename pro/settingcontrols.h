// The controls of a resize method's setting rows. Each control is at the same
// time the setting's value (state and number): Set shows the pair, and the
// page reads it back after the user changed it. Switches and boolean numbers
// leave as check-box events, numbers as the edit's value-changed event.
#pragma once

#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/string.h>

#include "common/resamplers/filtersettings.h"
#include "libs/wxkr/editrange.h"

class wxBoxSizer;
class wxSizer;
class wxStaticText;
class wxWindow;

// A row of a leading line (none for length 0), a spacer, the label window, a
// spacer and a line taking the remaining width. With a null label window a
// static text with the label is made.
wxBoxSizer* CreateHeadingSizer(wxWindow* parent, const wxString& label, int leadingLength, int spacing,
                               wxWindow* labelWindow = nullptr);

class TriStateContainer : public apMethodSettingValue {
public:
    explicit TriStateContainer(wxWindow* parent) : m_parent(parent) {}
    ~TriStateContainer() override = default;

    // 0 disabled, 1 the value, 2 mixed; anything else as 0.
    void OnValueChanged(int32_t state, float value) override;
    virtual void ShowDisabled() = 0;
    virtual void ShowValue() = 0;
    virtual void ShowMixed() = 0;

    // Owned by the page's sizers once added.
    wxBoxSizer* GetRowSizer() const { return m_rowSizer; }
    wxWindow* GetMainControl() const { return m_mainControl; }
    // The setting row the control stands for.
    int GetRow() const { return m_row; }
    void SetRow(int row) { m_row = row; }

protected:
    wxBoxSizer* m_rowSizer = nullptr;
    wxWindow* m_parent;
    wxWindow* m_mainControl = nullptr;
    int m_row = -1;
};

// A switch: a check box set into a delimiter line.
class CheckedDelimiterContainer : public TriStateContainer {
public:
    class CheckBox : public wxCheckBox {
    public:
        CheckBox(wxWindow* parent, const wxString& label, CheckedDelimiterContainer* container);
        CheckedDelimiterContainer* GetContainer() const { return m_container; }

    private:
        CheckedDelimiterContainer* m_container;
    };

    CheckedDelimiterContainer(wxWindow* page, const wxString& label, int leadingLength, int spacing);

    void ShowDisabled() override;
    void ShowValue() override;
    void ShowMixed() override;

    CheckBox* GetCheckBox() const { return m_box; }

private:
    CheckBox* m_box;
};

// A heading: a labelled delimiter line; it shows no value.
class LineDelimiterContainer : public TriStateContainer {
public:
    LineDelimiterContainer(wxWindow* page, const wxString& label, int leadingLength, int spacing);

    void ShowDisabled() override {}
    void ShowValue() override {}
    void ShowMixed() override {}
};

// A boolean number: a check box that is checked for a value of 1.
class TriStateCheckBoxContainer : public TriStateContainer {
public:
    class CheckBox : public wxCheckBox {
    public:
        CheckBox(wxWindow* parent, const wxString& label, TriStateCheckBoxContainer* container);
        TriStateCheckBoxContainer* GetContainer() const { return m_container; }

    private:
        TriStateCheckBoxContainer* m_container;
    };

    TriStateCheckBoxContainer(wxWindow* page, const wxString& label);

    void ShowDisabled() override;
    void ShowValue() override;
    void ShowMixed() override;

    CheckBox* GetCheckBox() const { return m_box; }

private:
    CheckBox* m_box;
};

class CommonValue;

class CommonValueEdit : public hlEditRange {
public:
    CommonValueEdit() = default;
    CommonValueEdit(wxWindow* parent, double minimum, double maximum, CommonValue* owner);
    CommonValue* GetOwner() const { return m_owner; }

private:
    void OnValueChanged(wxCommandEvent& event);

    CommonValue* m_owner = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CommonValueEdit);
    wxDECLARE_EVENT_TABLE();
};

class CommonValueSlider : public wxSlider {
public:
    CommonValueSlider() = default;
    CommonValueSlider(wxWindow* parent, CommonValue* owner);
    CommonValue* GetOwner() const { return m_owner; }

private:
    void OnScroll(wxScrollEvent& event);

    CommonValue* m_owner = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CommonValueSlider);
    wxDECLARE_EVENT_TABLE();
};

// A number: a value edit with a slider between its minimum and maximum.
class CommonValue : public TriStateContainer {
public:
    CommonValue(wxWindow* page, const wxString& label, float minimum, float maximum);

    void ShowDisabled() override;
    void ShowValue() override;
    void ShowMixed() override;

    CommonValueEdit* GetEdit() const { return m_edit; }
    CommonValueSlider* GetSlider() const { return m_slider; }

    // The slider's scale (0 to 100 over 0 to the maximum), in single precision.
    static int SliderPosition(float value, float maximum);
    static float SliderValue(int position, float maximum);
    static int TickFrequency(float maximum);

    // The edit's value changed (edit handler) or the slider moved.
    void OnEditChanged();
    void OnSliderMoved();

private:
    void MoveSlider(float value);
    void EnableSlider(bool enable);

    CommonValueEdit* m_edit;
    CommonValueSlider* m_slider;
    wxStaticText* m_minLabel;
    wxStaticText* m_maxLabel;
};
