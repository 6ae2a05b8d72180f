// Numeric entry controls: a text field for a value within a range, spin
// buttons and an optional pop-up track bar; the destination-size variant
// that knows its measurement unit.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

class hlEditRange;

// Posted by an hlEditRange (id = its window id, object = the control) when
// the user changed its value; rises through the parents and arrives after
// the input handler has returned.
wxDECLARE_EVENT(hlEVT_EDITRANGE_CHANGED, wxCommandEvent);

// The text field of an hlEditRange.
class Edit : public wxTextCtrl {
public:
    explicit Edit(hlEditRange* owner);

    bool ProcessEvent(wxEvent& event) override;

private:
    void OnText(wxCommandEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);

    hlEditRange* m_owner;

    wxDECLARE_EVENT_TABLE();
};

// The spin buttons of an hlEditRange; their own position is never used.
class Spin : public wxSpinButton {
public:
    explicit Spin(hlEditRange* owner);

    // Like the drop button, the spin buttons leave the focus in the field.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

private:
    void OnSpinUp(wxSpinEvent& event);
    void OnSpinDown(wxSpinEvent& event);

    hlEditRange* m_owner;

    wxDECLARE_EVENT_TABLE();
};

// The small button that opens the track bar; it never takes the focus, so
// the focus stays in the text field.
class DropButton : public wxBitmapButton {
public:
    DropButton(hlEditRange* owner, wxWindowID id, const wxBitmap& bitmap);

    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // Opens the track bar with its knob under p (client coordinates).
    void ShowTrackBar(const wxPoint& p);

private:
    void OnSetFocus(wxFocusEvent&) {}
    void OnClick(wxCommandEvent& event);
    void OnLeftDown(wxMouseEvent& event);

    hlEditRange* m_owner;

    wxDECLARE_EVENT_TABLE();
};

// A transient pop-up that closes on a click, at the end of a drag or on
// Escape, and destroys itself when it closes. It holds the mouse capture
// while it is open.
class hlPopupWindowBase : public wxPopupTransientWindow {
public:
    // States.
    enum { kJustOpened = -1, kStaysOpen = 1, kDragging = 2 };

    hlPopupWindowBase(wxWindow* owner, int style);
    ~hlPopupWindowBase() override;

    // Shows the pop-up at pos (screen); press is where the opening press
    // happened, in the owner's client coordinates.
    void PopupAt(const wxPoint& pos, const wxPoint& press);
    bool ProcessLeftDown(wxMouseEvent& event) override;
    // Hides the pop-up, marks the event (if any) as handled and lets the
    // toolkit destroy the window once its events are done.
    void Dismiss(wxEvent* event);
    void Dismiss() override { Dismiss(nullptr); }
    virtual void OnCancel() {}

    int GetState() const { return m_state; }
    bool IsClosing() const { return m_closing; }

protected:
    void OnDismiss() override;

    wxWindow* m_owner;

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    wxPoint m_press;  // screen coordinates
    int m_state = kJustOpened;
    bool m_closing = false;

    wxDECLARE_EVENT_TABLE();
};

// The pop-up track bar: a knob on a 128-pixel scale that sets the control's
// value as it moves.
class hlTrackBar : public hlPopupWindowBase {
public:
    enum { kWidth = 128, kHeight = 14 };

    hlTrackBar(wxWindow* owner, hlEditRange* edit, int pointerX);

    double PositionToValue(double position) const;
    double ValueToPosition() const;
    double GetKnobPosition() const { return m_knob; }
    // Moves the knob to a position (0 to 128) and the value with it.
    void MoveKnob(double position);
    void OnCancel() override;

    // The scale over any range: linear up to a range of 1000, finer over
    // small values above it.
    static double PositionToValue(double position, double minimum, double maximum);
    // The knob position of a value (a 12-step bisection of the scale).
    static double ValueToPosition(double value, double minimum, double maximum);

private:
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);

    double m_knob = 0;
    int m_pointerAtOpening;
    double m_knobAtOpening = 0;
    hlEditRange* m_edit;
    double m_valueAtOpening;

    wxDECLARE_EVENT_TABLE();
};

class hlEditRange : public wxPanel {
public:
    // A control without windows, for the toolkit's class factory.
    hlEditRange();
    hlEditRange(wxWindow* parent, wxWindowID id, double value, double minimum, double maximum,
                double step, int minDigits, int minDecimals, int maxDecimals, bool withDropButton);
    ~hlEditRange() override;

    double GetValue() const { return m_value; }
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }
    double GetStep() const { return m_step; }

    // Clamps the value into the range; an unchanged value does nothing. A
    // change posts hlEVT_EDITRANGE_CHANGED when notify is set, unless
    // HandleChange takes it over. The text stays as it is.
    void SetValue(double value, bool notify);
    // Shows the formatted value and enables the spin buttons.
    void UpdateText();
    void SetValueAndText(double value, bool notify);
    // Puts a text into the field as if typed; an empty text shows that there
    // is no single value and changes nothing.
    void SetText(const wxString& text);
    // The field's text as a number: in the locale's notation, else with ","
    // and the Arabic decimal separator read as a point.
    bool ParseText(double& value) const;
    // The formatted value.
    wxString FormatValue(double value) const;

    // A change the subclass takes over itself posts no event.
    virtual bool HandleChange(double value);

    // Acts on a key typed in the field; true when it moved the focus itself
    // and the key must go no further.
    bool OnKey(wxKeyEvent& event);
    // The change of Up, Down, Page Up and Page Down under the key event's
    // modifiers (wxMOD_ flags); false for any other key.
    static bool KeyDelta(int keyCode, int modifiers, double step, double& delta);
    // ParseText's reading of a text.
    static bool ParseNumber(const wxString& text, double& value);

    Edit* GetEdit() const { return m_edit; }
    Spin* GetSpin() const { return m_spin; }
    DropButton* GetDropButton() const { return m_drop; }

protected:
    friend class Edit;

    bool m_textHandling = true;
    Edit* m_edit = nullptr;
    Spin* m_spin = nullptr;
    DropButton* m_drop = nullptr;
    double m_value = -1;
    double m_min = 0;
    double m_max = 0;
    double m_step = 0;
    int m_minDigits = 0;
    int m_minDecimals = 0;
    int m_maxDecimals = 0;

    wxDECLARE_DYNAMIC_CLASS(hlEditRange);
};

// A destination-size value in a measurement unit, ranged by the largest
// output in pixels.
class hlEditDimension : public hlEditRange {
public:
    struct Format {
        int minDigits, minDecimals, maxDecimals;
    };
    struct Range {
        double minimum, maximum;
    };

    hlEditDimension(wxWindow* parent, int kind, int referenceMaximum);

    int GetUnit() const { return m_unit; }
    // Changes the unit within its kind and the range with it; the value is
    // clamped at its next setting. base: the pixel extent the percent refers
    // to; density: the resolution (dots per inch) of the print size.
    void SetUnit(int unit, double base, double density);
    void UpdateFormat();

    static Format FormatOf(int unit);
    static Range RangeOf(int unit, int kind, int referenceMaximum, double base, double density);

private:
    int m_unit;
    int m_referenceMaximum;
};
