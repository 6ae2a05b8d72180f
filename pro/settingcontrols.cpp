/*
 * Builds the controls of setting rows and keeps each one in step with its setting's state and
 * number. TriStateContainer::OnValueChanged turns a state into one of three display calls, and
 * each container subclass implements them for its own widgets: a check box set into a heading
 * line, a bare heading line, a plain tri-state check box, or a number edit with a 0 to 100 slider.
 * In CommonValue the edit and the slider drive each other through the owner pointers they carry:
 * typing stores the value, moves the slider and switches the setting on, and scrolling writes the
 * converted slider position back into the edit. Each container builds its own row sizer, which the
 * page takes through GetRowSizer.
 */
#include "pro/settingcontrols.h"

#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

// The leading line is leadingLength pixels wide and the trailing line has proportion 1, so it
// takes the rest of the row; for example, a length of 20 and a spacing of 5 give 20 pixels of
// line, 5 of space, the label, 5 of space, then line to the edge.
wxBoxSizer* CreateHeadingSizer(wxWindow* parent, const wxString& label, int leadingLength, int spacing,
                               wxWindow* labelWindow) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The spacer that follows is still added at length 0, so the label stays indented by the
    // spacing.
    if (leadingLength != 0)
        row->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxSize(leadingLength, -1), wxLI_HORIZONTAL,
                                  "staticLine"),
                 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(spacing);
    // When the caller passes its own window, such as a check box, that window takes the label's
    // place and the label text is not used here.
    if (!labelWindow)
        labelWindow = new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    row->Add(labelWindow, 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(spacing);
    row->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 1,
             wxALIGN_CENTER_VERTICAL);
    return row;
}

// ---------------------------------------------------------------------------

void TriStateContainer::OnValueChanged(int32_t state, float /*value*/) {
    // The value argument is ignored because the Show methods read the setting's value themselves;
    // any state other than on or undetermined falls to the disabled display.
    switch (state) {
        case kSettingOn:
            ShowValue();
            break;
        case kSettingUndetermined:
            ShowMixed();
            break;
        default:
            ShowDisabled();
            break;
    }
}

// ---------------------------------------------------------------------------

CheckedDelimiterContainer::CheckBox::CheckBox(wxWindow* parent, const wxString& label,
                                              CheckedDelimiterContainer* container)
    : wxCheckBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE, wxDefaultValidator,
                 "check"),
      m_container(container) {}

CheckedDelimiterContainer::CheckedDelimiterContainer(wxWindow* page, const wxString& label, int leadingLength,
                                                     int spacing)
    : TriStateContainer(page) {
    // The check box is both the heading's label window and the row's main control, so it sits
    // inside the delimiter line.
    m_box = new CheckBox(page, label, this);
    m_mainControl = m_box;
    m_rowSizer = CreateHeadingSizer(page, label, leadingLength, spacing, m_box);
}

// All three displays keep a switch enabled, so the disabled state only unchecks it and the user
// can still turn it on.
void CheckedDelimiterContainer::ShowDisabled() {
    m_box->Enable();
    m_box->Set3StateValue(wxCHK_UNCHECKED);
}

void CheckedDelimiterContainer::ShowValue() {
    m_box->Enable();
    m_box->Set3StateValue(wxCHK_CHECKED);
}

void CheckedDelimiterContainer::ShowMixed() {
    m_box->Enable();
    m_box->Set3StateValue(wxCHK_UNDETERMINED);
}

// ---------------------------------------------------------------------------

LineDelimiterContainer::LineDelimiterContainer(wxWindow* page, const wxString& label, int leadingLength,
                                               int spacing)
    : TriStateContainer(page) {
    m_rowSizer = CreateHeadingSizer(page, label, leadingLength, spacing);
}

// ---------------------------------------------------------------------------

TriStateCheckBoxContainer::CheckBox::CheckBox(wxWindow* parent, const wxString& label,
                                              TriStateCheckBoxContainer* container)
    : wxCheckBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE, wxDefaultValidator,
                 "check"),
      m_container(container) {}

TriStateCheckBoxContainer::TriStateCheckBoxContainer(wxWindow* page, const wxString& label)
    : TriStateContainer(page) {
    m_box = new CheckBox(page, label, this);
    m_mainControl = m_box;
    m_rowSizer = new wxBoxSizer(wxHORIZONTAL);
    m_rowSizer->Add(m_box, 0, wxALIGN_CENTER_VERTICAL);
}

// Unlike the switch, a disabled boolean number is greyed out and shows the undetermined mark.
void TriStateCheckBoxContainer::ShowDisabled() {
    m_box->Disable();
    m_box->Set3StateValue(wxCHK_UNDETERMINED);
}

// Values such as 1.7 truncate to 1 and show checked, while 2.0 or -0.5 show unchecked.
void TriStateCheckBoxContainer::ShowValue() {
    m_box->Enable();
    // Truncated, not rounded: 0.999 is no 1.
    m_box->Set3StateValue(std::trunc(GetValue()) == 1.0f ? wxCHK_CHECKED : wxCHK_UNCHECKED);
}

void TriStateCheckBoxContainer::ShowMixed() {
    m_box->Enable();
    m_box->Set3StateValue(wxCHK_UNDETERMINED);
}

// ---------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(CommonValueEdit, hlEditRange);

// clang-format off
wxBEGIN_EVENT_TABLE(CommonValueEdit, hlEditRange)
    EVT_COMMAND(wxID_ANY, hlEVT_EDITRANGE_CHANGED, CommonValueEdit::OnValueChanged)
wxEND_EVENT_TABLE()
// clang-format on

CommonValueEdit::CommonValueEdit(wxWindow* parent, double minimum, double maximum, CommonValue* owner)
    : hlEditRange(parent, wxID_ANY, 4, minimum, maximum, 1, 0, 2, 4, true), m_owner(owner) {}

void CommonValueEdit::OnValueChanged(wxCommandEvent& event) {
    // Only events whose object is this edit reach the owner; the event is skipped in every case,
    // so the page sees it too.
    if (m_owner && event.GetEventObject() == this) m_owner->OnEditChanged();
    // On to the page.
    event.Skip();
}

wxIMPLEMENT_DYNAMIC_CLASS(CommonValueSlider, wxSlider);

// clang-format off
wxBEGIN_EVENT_TABLE(CommonValueSlider, wxSlider)
    EVT_SCROLL(CommonValueSlider::OnScroll)
wxEND_EVENT_TABLE()
// clang-format on

CommonValueSlider::CommonValueSlider(wxWindow* parent, CommonValue* owner)
    : wxSlider(parent, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxSize(100, -1), wxSL_HORIZONTAL | wxSL_AUTOTICKS,
               wxDefaultValidator, "slider"),
      m_owner(owner) {}

// EVT_SCROLL routes every kind of scroll event here, so dragging the thumb, paging and arrow keys
// all update the edit.
void CommonValueSlider::OnScroll(wxScrollEvent&) {
    if (m_owner) m_owner->OnSliderMoved();
}

// ---------------------------------------------------------------------------

int CommonValue::SliderPosition(float value, float maximum) {
    // A maximum that is zero, negative or NaN fails this test and gives 0; for example, value 2.5
    // with maximum 4 gives 62.5, which truncates to 62, and values past the maximum clamp to 100.
    if (!(maximum > 0.0f)) return 0;
    const float position = value * 100.0f / maximum;
    // Outside the scale (or no number) the conversion would be undefined.
    if (!(position > 0.0f)) return 0;
    if (position > 100.0f) return 100;
    return static_cast<int>(position);
}

float CommonValue::SliderValue(int position, float maximum) {
    const float scaled = static_cast<float>(position) * maximum;
    // The guard keeps the int cast in range and returns 0 for NaN; position 62 with maximum 4
    // gives 248, truncated, then 2.48, so a round trip from 2.5 ends at 2.48.
    if (!(std::fabs(scaled) < 2.0e9f)) return 0.0f;
    return static_cast<float>(static_cast<int>(scaled)) / 100.0f;
}

// One tick per unit of the setting: maximum 4 gives 25; maximum 50 gives 2, raised to 5; maximum
// 0.5 gives 200, capped at 100; a maximum that is not positive gives 5.
int CommonValue::TickFrequency(float maximum) {
    if (!(maximum > 0.0f)) return 5;
    const float ticks = 100.0f / maximum;
    if (ticks > 100.0f) return 100;
    return std::max(5, static_cast<int>(ticks));
}

CommonValue::CommonValue(wxWindow* page, const wxString& label, float minimum, float maximum)
    : TriStateContainer(page) {
    m_rowSizer = new wxBoxSizer(wxHORIZONTAL);
    // Without a label the row has no main control, and m_mainControl stays null.
    if (!label.empty()) {
        m_mainControl = new wxStaticText(page, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
        m_rowSizer->Add(m_mainControl, 0, wxALIGN_CENTER_VERTICAL);
    }
    m_rowSizer->AddStretchSpacer();

    m_edit = new CommonValueEdit(page, minimum, maximum, this);
    // Both limit labels are as wide as the text "100", so the sliders of neighbouring rows line
    // up; 24 pixels stands in when the text has no measured width.
    int labelWidth = page->GetTextExtent("100").x;
    if (labelWidth <= 0) labelWidth = 24;
    // The limits are shown with no decimals, so a fractional minimum or maximum appears rounded.
    m_minLabel = new wxStaticText(page, wxID_ANY, wxString::Format("%.0f", minimum), wxDefaultPosition,
                                  wxSize(labelWidth, -1), wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "staticText");
    m_maxLabel = new wxStaticText(page, wxID_ANY, wxString::Format("%.0f", maximum), wxDefaultPosition,
                                  wxSize(labelWidth, -1), wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "staticText");
    m_slider = new CommonValueSlider(page, this);
    m_slider->SetTickFreq(TickFrequency(maximum));

    m_rowSizer->Add(m_edit, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_rowSizer->Add(m_minLabel, 0, wxALIGN_CENTER_VERTICAL);
    m_rowSizer->Add(m_slider, 0, wxALIGN_CENTER_VERTICAL);
    m_rowSizer->Add(m_maxLabel, 0, wxALIGN_CENTER_VERTICAL);
    SetValue(4);
}

// The slider is scaled against the edit's maximum, so both controls share one range.
void CommonValue::MoveSlider(float value) {
    m_slider->SetValue(SliderPosition(value, static_cast<float>(m_edit->GetMax())));
}

void CommonValue::EnableSlider(bool enable) {
    m_slider->Enable(enable);
    m_minLabel->Enable(enable);
    m_maxLabel->Enable(enable);
}

// The edit is disabled and emptied, while the slider is greyed but still placed at the stored
// value.
void CommonValue::ShowDisabled() {
    m_edit->Disable();
    m_edit->SetText(wxString());
    if (m_slider->IsEnabled()) EnableSlider(false);
    MoveSlider(GetValue());
}

void CommonValue::ShowValue() {
    if (!m_edit->IsEnabled()) m_edit->Enable();
    m_edit->SetValueAndText(GetValue(), false);
    MoveSlider(GetValue());
    if (!m_slider->IsEnabled()) EnableSlider(true);
}

// The edit stays enabled but empty, so the user can type one value for all; the slider is greyed
// and keeps its last position.
void CommonValue::ShowMixed() {
    m_edit->SetText(wxString());
    if (m_slider->IsEnabled()) EnableSlider(false);
}

// Typing into a mixed or disabled row makes it a plain value: the slider follows, then the value
// is stored and the state set to on.
void CommonValue::OnEditChanged() {
    const float value = static_cast<float>(m_edit->GetValue());
    MoveSlider(value);
    SetValue(value);
    if (!m_slider->IsEnabled()) EnableSlider(true);
    SetState(kSettingOn);
}

void CommonValue::OnSliderMoved() {
    // The integer position passes through SliderValue, so the edit receives a truncated value, for
    // example 2.48 where 2.5 had placed the slider.
    m_edit->SetValueAndText(SliderValue(m_slider->GetValue(), static_cast<float>(m_edit->GetMax())), true);
}
