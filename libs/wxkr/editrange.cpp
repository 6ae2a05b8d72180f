/*
 * A numeric entry control built from a text field, a spin button and an optional drop button that
 * opens a pop-up track bar for dragging the value. Every path ends in hlEditRange::SetValue, which
 * clamps to the bounds and, when asked to notify, posts hlEVT_EDITRANGE_CHANGED unless a
 * subclass's HandleChange takes the change. Typing parses the field into the value, while spin
 * presses, step keys, the track bar and focus loss rewrite the field from the value;
 * m_textHandling keeps those rewrites from being parsed back. hlEditDimension derives its number
 * format and bounds from a unit.
 */
#include "libs/wxkr/editrange.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/module.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"

// Posted by hlEditRange::SetValue as a pending event, so handlers run after the change, not inside
// it.
wxDEFINE_EVENT(hlEVT_EDITRANGE_CHANGED, wxCommandEvent);

namespace {

// The drop-button picture, one byte per row from the top, least significant
// bit leftmost: a down-pointing triangle above a bar.
constexpr uint8_t kDropPicture[8] = {0x00, 0x00, 0x7E, 0x3C, 0x18, 0x00, 0x7E, 0x00};

// Built on first use and shared by every control; DropBitmapModule frees it when the toolkit shuts
// down.
wxBitmap* s_dropBitmap = nullptr;

// Drawn in the button-text colour on a transparent ground rather than as a
// 1-bit bitmap with a mask, which the toolkit renders differently by theme.
const wxBitmap& DropBitmap() {
    // The button-text colour is read only here, when the picture is first built.
    if (!s_dropBitmap) {
        const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
        wxImage image(8, 8);
        image.InitAlpha();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                image.SetRGB(x, y, ink.Red(), ink.Green(), ink.Blue());
                // Bit x of row y gives pixel (x, y): row 2 is 0x7E, bits 1 to 6, so pixels 1 to 6
                // of that row are opaque and pixels 0 and 7 transparent.
                image.SetAlpha(x, y, (kDropPicture[y] >> x & 1) ? 255 : 0);
            }
        s_dropBitmap = new wxBitmap(image);
    }
    return *s_dropBitmap;
}

// Frees the shared picture while the toolkit still runs.
class DropBitmapModule : public wxModule {
public:
    bool OnInit() override { return true; }
    void OnExit() override {
        delete s_dropBitmap;
        // Cleared so that a later DropBitmap call builds the picture again rather than using a
        // freed one.
        s_dropBitmap = nullptr;
    }

private:
    wxDECLARE_DYNAMIC_CLASS(DropBitmapModule);
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(DropBitmapModule, wxModule);

// ---------------------------------------------------------------------------
// Edit

wxBEGIN_EVENT_TABLE(Edit, wxTextCtrl)
    EVT_TEXT(wxID_ANY, Edit::OnText)
    EVT_CHAR(Edit::OnChar)
    EVT_KILL_FOCUS(Edit::OnKillFocus)
wxEND_EVENT_TABLE()

Edit::Edit(hlEditRange* owner) : m_owner(owner) {
    // Wide enough for the sample text in the owner's font; 80 is used when the measurement is not
    // positive.
    int width = owner->GetTextExtent("####.####").x;
    if (width <= 0) width = 80;
    Create(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1), 0, wxDefaultValidator,
           "text");
}

// Only left presses are offered to the owner first; every other event goes straight to the text
// control.
bool Edit::ProcessEvent(wxEvent& event) {
    // The control may act on a press in its field before the field does.
    if (event.GetEventType() == wxEVT_LEFT_DOWN && m_owner->GetEventHandler()->ProcessEvent(event))
        return true;
    return wxTextCtrl::ProcessEvent(event);
}

// Text the owner writes itself arrives with m_textHandling false and is ignored. Text that does
// not parse leaves the value alone, and a parsed value is clamped without rewriting the field, so
// typing 500 with a maximum of 100 sets 100 while still showing 500 until focus loss.
void Edit::OnText(wxCommandEvent& event) {
    if (m_owner->m_textHandling) {
        double value;
        if (m_owner->ParseText(value)) {
            m_owner->SetValue(value, true);
            m_owner->Enable();
        }
    }
    event.Skip();
}

// OnKey returns true only when the parent took a Tab; every other key, including steps OnKey acted
// on, still reaches the field.
void Edit::OnChar(wxKeyEvent& event) {
    if (m_owner->OnKey(event)) return;
    event.Skip();
}

// Losing the focus replaces whatever was typed with the formatted, clamped value.
void Edit::OnKillFocus(wxFocusEvent& event) {
    m_owner->UpdateText();
    event.Skip();
}

// ---------------------------------------------------------------------------
// Spin

wxBEGIN_EVENT_TABLE(Spin, wxSpinButton)
    EVT_SPIN_UP(wxID_ANY, Spin::OnSpinUp)
    EVT_SPIN_DOWN(wxID_ANY, Spin::OnSpinDown)
wxEND_EVENT_TABLE()

Spin::Spin(hlEditRange* owner) : m_owner(owner) {
    // Created here, so that the toolkit asks this class whether it takes the focus.
    Create(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS | wxSP_WRAP,
           "wxSpinButton");
}

// The spin button's own position is ignored: each press adds one step, and SetValue's clamping
// keeps the value at the maximum despite wxSP_WRAP.
void Spin::OnSpinUp(wxSpinEvent&) {
    m_owner->SetValue(m_owner->GetValue() + m_owner->GetStep(), true);
    m_owner->UpdateText();
}

void Spin::OnSpinDown(wxSpinEvent&) {
    m_owner->SetValue(m_owner->GetValue() - m_owner->GetStep(), true);
    m_owner->UpdateText();
}

// ---------------------------------------------------------------------------
// DropButton

wxBEGIN_EVENT_TABLE(DropButton, wxBitmapButton)
    EVT_SET_FOCUS(DropButton::OnSetFocus)
    EVT_BUTTON(wxID_ANY, DropButton::OnClick)
    EVT_LEFT_DOWN(DropButton::OnLeftDown)
wxEND_EVENT_TABLE()

DropButton::DropButton(hlEditRange* owner, wxWindowID id, const wxBitmap& bitmap) : m_owner(owner) {
    // Created here, so that the toolkit asks this class whether it takes the focus.
    Create(owner, id, bitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW, wxDefaultValidator,
           "button");
}

// OnLeftDown does not skip the press, so the button never sees mouse presses and a click comes
// only from other activation, such as the keyboard; the bar then opens at the button's top-left
// corner.
void DropButton::OnClick(wxCommandEvent&) { ShowTrackBar(wxPoint(0, 0)); }

// Opened on the press itself, so the same press can be dragged on into the bar and released there.
void DropButton::OnLeftDown(wxMouseEvent& event) { ShowTrackBar(event.GetPosition()); }

void DropButton::ShowTrackBar(const wxPoint& p) {
    const wxPoint screen = ClientToScreen(p);
    hlTrackBar* const bar = new hlTrackBar(this, m_owner, screen.x);
    // The knob's tip under the pointer: the bar's border lies left of the scale.
    const int border = (bar->GetSize().x - bar->GetClientSize().x) / 2;
    // With the pointer at screen x 500, the knob at 64 and a border of 1, the bar's left edge goes
    // to 435, putting client x 64 at 500.
    bar->PopupAt(wxPoint(screen.x - static_cast<int>(bar->GetKnobPosition()) - border, screen.y + 14), p);
}

// ---------------------------------------------------------------------------
// hlPopupWindowBase

wxBEGIN_EVENT_TABLE(hlPopupWindowBase, wxPopupTransientWindow)
    EVT_LEFT_DOWN(hlPopupWindowBase::OnLeftDown)
    EVT_LEFT_UP(hlPopupWindowBase::OnLeftUp)
    EVT_MOUSE_EVENTS(hlPopupWindowBase::OnMouse)
    EVT_KEY_DOWN(hlPopupWindowBase::OnKeyDown)
    EVT_MOUSE_CAPTURE_LOST(hlPopupWindowBase::OnCaptureLost)
wxEND_EVENT_TABLE()

hlPopupWindowBase::hlPopupWindowBase(wxWindow* owner, int style)
    : wxPopupTransientWindow(owner, style), m_owner(owner) {}

hlPopupWindowBase::~hlPopupWindowBase() {
    // Destroyed with its owner while open: the toolkit insists on a released capture.
    if (HasCapture()) ReleaseMouse();
}

void hlPopupWindowBase::PopupAt(const wxPoint& pos, const wxPoint& press) {
    // The press is given in the owner's client coordinates; kept in screen coordinates for
    // OnMouse's comparison.
    m_press = m_owner->ClientToScreen(press);
    m_state = kJustOpened;
    Position(pos, wxSize(0, 0));
    Popup();
    // The toolkit routes the keys to the pop-up while it is shown, but they
    // reach no handler unless the pop-up can hold the focus.
    SetCanFocus(true);
    SetFocus();
    // The toolkit's own pop-up grab delivers neither motion outside the window
    // nor outside clicks to it; an explicit capture does.
    if (!HasCapture()) CaptureMouse();
}

// Returns false for a press inside the client area of the window that reported it, letting normal
// handling go on.
bool hlPopupWindowBase::ProcessLeftDown(wxMouseEvent& event) {
    const wxWindow* const win = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (win && win->GetClientRect().Contains(event.GetPosition())) return false;
    // A click outside closes the pop-up and goes no further.
    Dismiss(&event);
    return true;
}

void hlPopupWindowBase::Dismiss(wxEvent* event) {
    if (event) event->Skip(false);
    // Once closing, every later call returns at once, so a further OnDismiss or capture loss
    // neither hides nor destroys twice.
    if (m_closing) return;
    m_closing = true;
    if (HasCapture()) ReleaseMouse();
    wxPopupTransientWindow::Dismiss();
    // Deferred: this may run inside one of the window's own handlers.
    Destroy();
}

// Closing begun by the toolkit takes the same path, so the capture is released and the window
// destroyed.
void hlPopupWindowBase::OnDismiss() { Dismiss(nullptr); }

void hlPopupWindowBase::OnLeftDown(wxMouseEvent& event) {
    // Only reached when the toolkit did not ask ProcessLeftDown first.
    if (!GetClientRect().Contains(event.GetPosition())) {
        ProcessLeftDown(event);
        return;
    }
    // A press inside the open bar also closes it; the value already follows the knob.
    Dismiss(&event);
}

// A release after a drag of 3 or more pixels ends the gesture and closes the bar; a release before
// any such drag leaves it open for later clicks.
void hlPopupWindowBase::OnLeftUp(wxMouseEvent& event) {
    if (m_state == kDragging)
        Dismiss(&event);
    else if (m_state == kJustOpened)
        m_state = kStaysOpen;
}

// Motion reaches here after hlTrackBar::OnMotion skips it. A press at (500, 300) stays kJustOpened
// at (502, 302) but turns to kDragging at (503, 300).
void hlPopupWindowBase::OnMouse(wxMouseEvent& event) {
    if (m_state == kJustOpened) {
        const wxPoint p = ClientToScreen(event.GetPosition());
        if (std::abs(p.x - m_press.x) >= 3 || std::abs(p.y - m_press.y) >= 3) m_state = kDragging;
    }
    event.Skip();
}

// Escape restores the opening value before closing; other keys are neither acted on nor passed on.
void hlPopupWindowBase::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        OnCancel();
        Dismiss(&event);
    }
}

// Any loss of the capture closes the bar, since it would no longer see outside clicks or motion.
void hlPopupWindowBase::OnCaptureLost(wxMouseCaptureLostEvent&) { Dismiss(nullptr); }

// ---------------------------------------------------------------------------
// hlTrackBar

wxBEGIN_EVENT_TABLE(hlTrackBar, hlPopupWindowBase)
    EVT_PAINT(hlTrackBar::OnPaint)
    EVT_MOTION(hlTrackBar::OnMotion)
wxEND_EVENT_TABLE()

hlTrackBar::hlTrackBar(wxWindow* owner, hlEditRange* edit, int pointerX)
    : hlPopupWindowBase(owner, wxBORDER_THEME),
      m_pointerAtOpening(pointerX),
      m_edit(edit),
      m_valueAtOpening(edit->GetValue()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(kWidth, kHeight);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    // Kept equal so that MoveKnob can tell when the knob is back at its start.
    m_knob = m_knobAtOpening = ValueToPosition();
}

// The position is scaled by 1/128 and the ends are exact. Up to a range of 1000 the scale is
// linear; above it a curve is blended in, weighted from 0 at 1000 to full at 3000. The exponent e
// makes the curve give r at t = 0.65, so for a range of 10000 (r about 0.0251) 65% of the scale
// reaches only about 251 above the minimum, giving fine control over small values.
double hlTrackBar::PositionToValue(double position, double minimum, double maximum) {
    double t = position * 0.0078125;
    const double range = maximum - minimum;
    if (t <= 0) return minimum;
    if (t >= 1) return maximum;
    if (range > 1000) {
        const double w = std::min(1.0, (range - 1000) / 2000);
        const double r = std::pow(range, 0.6) / range;
        const double e = std::log(0.65 * r / (1.3 - r)) / std::log(0.65);
        const double h = std::clamp(std::pow(t, e) * (1 - r / 1.3) + r * t / 1.3, 0.0, 1.0);
        t += (h - t) * w;
    }
    return minimum + t * range;
}

// Bisection, relying on PositionToValue rising with position: 12 halvings of 0 to kWidth leave the
// answer within kWidth/8192. Values within 1e-8 of either end map straight to that end.
double hlTrackBar::ValueToPosition(double value, double minimum, double maximum) {
    if (value - minimum < 1e-8) return 0;
    if (maximum - value < 1e-8) return kWidth;
    double low = 0, high = kWidth;
    for (int i = 0; i < 12; ++i) {
        const double mid = (low + high) / 2;
        if (value > PositionToValue(mid, minimum, maximum))
            low = mid;
        else
            high = mid;
    }
    return (low + high) / 2;
}

double hlTrackBar::PositionToValue(double position) const {
    return PositionToValue(position, m_edit->GetMin(), m_edit->GetMax());
}

double hlTrackBar::ValueToPosition() const {
    return ValueToPosition(m_edit->GetValue(), m_edit->GetMin(), m_edit->GetMax());
}

void hlTrackBar::MoveKnob(double position) {
    position = std::clamp(position, 0.0, static_cast<double>(kWidth));
    // An unchanged position causes neither a repaint nor a value change.
    if (position == m_knob) return;
    m_knob = position;
    Refresh();
    // The value follows at once (repaints may be merged). The opening position
    // stands for the opening value: the scale cannot hit it exactly.
    const double value = m_knob == m_knobAtOpening ? m_valueAtOpening : PositionToValue(m_knob);
    if (value != m_edit->GetValue()) m_edit->SetValueAndText(value, true);
}

void hlTrackBar::OnMotion(wxMouseEvent& event) {
    const wxPoint p = ClientToScreen(event.GetPosition());
    // The knob moves by the pointer's horizontal travel since opening: opened with the knob at 64
    // and the pointer at 500, a pointer at 520 puts it at 84. The capture lets this follow the
    // pointer beyond the bar.
    MoveKnob((p.x - m_pointerAtOpening) + m_knobAtOpening);
    event.Skip();
}

// Notifies, since the drag may already have notified other values.
void hlTrackBar::OnCancel() { m_edit->SetValueAndText(m_valueAtOpening, true); }

void hlTrackBar::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;

    dc.SetBackground(wxBrush(face));
    dc.Clear();

    // Eleven ticks across w - 2 pixels, every fifth 5 pixels long and the rest 3, each followed by
    // a light line one pixel right and down; a width of 130 puts them at 0, 12, 25, ... 128.
    for (int i = 0; i <= 10; ++i) {
        const int x = i * (w - 2) / 10;
        const int length = i % 5 == 0 ? 5 : 3;
        dc.SetPen(wxPen(text));
        dc.DrawLine(x, 0, x, length);
        dc.SetPen(wxPen(light));
        dc.DrawLine(x + 1, 1, x + 1, length + 1);
    }

    const int mid = h / 2;
    dc.SetPen(wxPen(shadow));
    dc.DrawLine(0, mid - 1, w, mid - 1);
    dc.SetPen(wxPen(light));
    dc.DrawLine(0, mid, w, mid);

    const int k = static_cast<int>(m_knob);
    const int bottom = h - 1;
    // A pentagon with its tip at (k, 1) and a half-width of 3, lit on its left and upper edges and
    // shaded on the others.
    const wxPoint knob[5] = {{k, 1}, {k + 3, 4}, {k + 3, bottom}, {k - 3, bottom}, {k - 3, 4}};
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(face));
    dc.DrawPolygon(5, knob);
    dc.SetPen(wxPen(light));
    dc.DrawLine(k - 3, bottom, k - 3, 4);
    dc.DrawLine(k - 3, 4, k, 1);
    // Plain colours only: logical raster operations are unreliable here.
    dc.SetPen(wxPen(shadow.ChangeLightness(60)));
    dc.DrawLine(k, 1, k + 3, 4);
    dc.DrawLine(k + 3, 4, k + 3, bottom);
    dc.DrawLine(k + 3, bottom, k - 3, bottom);
}

// ---------------------------------------------------------------------------
// hlEditRange

wxIMPLEMENT_DYNAMIC_CLASS(hlEditRange, wxPanel);

hlEditRange::hlEditRange() = default;

hlEditRange::hlEditRange(wxWindow* parent, wxWindowID id, double value, double minimum, double maximum,
                         double step, int minDigits, int minDecimals, int maxDecimals, bool withDropButton)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | (withDropButton ? wxBORDER_STATIC : wxBORDER_NONE), "panel") {
    // Fetched before the children are made, so the picture exists for the drop button.
    const wxBitmap& picture = DropBitmap();

    m_edit = new Edit(this);
    m_spin = new Spin(this);
    // As tall as the field at least; the toolkit's own spin buttons may need more.
    const wxSize spinSize = m_spin->GetBestSize();
    m_spin->SetMinSize(wxSize(spinSize.x, std::max(spinSize.y, m_edit->GetSize().y)));
    if (withDropButton) m_drop = new DropButton(this, wxID_ANY, picture);

    wxBoxSizer* const sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_edit, 1, wxALIGN_CENTER_VERTICAL);
    sizer->AddSpacer(2);
    sizer->Add(m_spin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    if (m_drop) sizer->Add(m_drop, 0, wxEXPAND);
    SetSizerAndFit(sizer);

    m_minDigits = minDigits;
    m_minDecimals = minDecimals;
    m_maxDecimals = maxDecimals;
    // The bounds are set before the first SetValue so the starting value is clamped; that call
    // does not notify.
    m_min = minimum;
    m_max = maximum;
    SetValue(value, false);
    UpdateText();
    m_step = step;
}

hlEditRange::~hlEditRange() {
    // Cleared first: the field's focus loss during its deletion calls back.
    Edit* const edit = m_edit;
    Spin* const spin = m_spin;
    m_edit = nullptr;
    m_spin = nullptr;
    delete edit;
    delete spin;
}

void hlEditRange::SetValue(double value, bool notify) {
    // No number is no value (it would also defeat the clamping).
    if (std::isnan(value)) return;
    if (value < m_min) value = m_min;
    if (value > m_max) value = m_max;
    if (value == m_value) return;
    m_value = value;
    // HandleChange returns false in this class, so by default each notified change posts the
    // event.
    if (notify && !HandleChange(value)) {
        wxCommandEvent event(hlEVT_EDITRANGE_CHANGED, GetId());
        event.SetEventObject(this);
        GetEventHandler()->AddPendingEvent(event);
    }
}

wxString hlEditRange::FormatValue(double value) const {
    return FormatNumber(value, m_minDigits, m_minDecimals, m_maxDecimals);
}

void hlEditRange::UpdateText() {
    if (!m_edit) return;
    // Off while the field is rewritten, so the text event this raises is not parsed back into the
    // value.
    m_textHandling = false;
    m_edit->SetValue(FormatValue(m_value));
    m_textHandling = true;
    if (m_spin && !m_spin->IsEnabled()) m_spin->Enable();
}

void hlEditRange::SetValueAndText(double value, bool notify) {
    SetValue(value, notify);
    UpdateText();
}

void hlEditRange::SetText(const wxString& text) {
    if (!m_edit) return;
    // Left on, so text that parses also sets the value through Edit::OnText, with notification.
    m_textHandling = true;
    m_edit->SetValue(text);
    if (!text.empty() && m_spin) m_spin->Enable();
}

// Tries the text as given, then with ',' and U+066B replaced by '.', so "2,5" can be read as 2.5.
bool hlEditRange::ParseNumber(const wxString& text, double& value) {
    if (StringToDouble(text, value)) return true;
    wxString point = text;
    point.Replace(",", ".");
    point.Replace(wxString(wxUniChar(0x066B)), ".");
    return StringToDouble(point, value);
}

bool hlEditRange::ParseText(double& value) const {
    return m_edit && ParseNumber(m_edit->GetValue(), value);
}

bool hlEditRange::HandleChange(double) { return false; }

// Shift doubles, Ctrl multiplies by 10 and Alt by 100, together multiplicatively, and page keys
// give ten times that: step 1 with Shift and Ctrl on Page Up gives 200. delta is untouched when
// false.
bool hlEditRange::KeyDelta(int keyCode, int modifiers, double step, double& delta) {
    double multiplier = (modifiers & wxMOD_SHIFT) ? 2 : 1;
    if (modifiers & wxMOD_CONTROL) multiplier *= 10;
    if (modifiers & wxMOD_ALT) multiplier *= 100;
    const double d = step * multiplier;
    switch (keyCode) {
        case WXK_UP:
        case WXK_NUMPAD_UP: delta = d; return true;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN: delta = -d; return true;
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP: delta = 10 * d; return true;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN: delta = -10 * d; return true;
        default: return false;
    }
}

bool hlEditRange::OnKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    double delta;
    if (KeyDelta(key, event.GetModifiers(), m_step, delta)) {
        SetValue(m_value + delta, true);
        UpdateText();
    } else if (key == WXK_ESCAPE) {
        UpdateText();
    } else if (key == WXK_TAB) {
        wxWindow* const parent = GetParent();
        if (!parent) return false;
        wxNavigationKeyEvent navigation;
        // Forward unless Shift is held; Ctrl asks for a move between windows rather than within
        // one.
        navigation.SetDirection(!event.ShiftDown());
        navigation.SetWindowChange(event.ControlDown());
        navigation.SetFromTab(true);
        navigation.SetCurrentFocus(this);
        navigation.SetEventObject(parent);
        // Containers with native traversal ignore the event; the key then goes
        // on to the toolkit, which moves the focus itself.
        return parent->GetEventHandler()->ProcessEvent(navigation);
    }
    return false;
}

// ---------------------------------------------------------------------------
// hlEditDimension

hlEditDimension::hlEditDimension(wxWindow* parent, int kind, int referenceMaximum)
    : hlEditRange(parent, wxID_ANY, 0, 0, 100, 1, 0, 2, 4, true),
      m_unit(GetDefaultUnitOfKind(kind)),
      m_referenceMaximum(referenceMaximum) {
    UpdateFormat();
    // Written directly, so these bounds apply from the next SetValue on.
    m_min = 1;
    m_max = referenceMaximum;
}

hlEditDimension::Format hlEditDimension::FormatOf(int unit) {
    // Relies on the unit constants from kUnitMillimetre to kUnitDensityPercent being consecutive;
    // those show up to 4 decimals, percent 1 to 2, all others whole numbers.
    if (unit >= kUnitMillimetre && unit <= kUnitDensityPercent) return {0, 0, 4};
    if (unit == kUnitPercent) return {0, 1, 2};
    return {0, 0, 0};
}

void hlEditDimension::UpdateFormat() {
    const Format format = FormatOf(m_unit);
    m_minDigits = format.minDigits;
    m_minDecimals = format.minDecimals;
    m_maxDecimals = format.maxDecimals;
}

hlEditDimension::Range hlEditDimension::RangeOf(int unit, int kind, int referenceMaximum, double base,
                                                double density) {
    // No image is smaller than a pixel; a missing extent or resolution must
    // not make the range infinite.
    if (!(base >= 1)) base = 1;
    if (!(density > 0)) density = 1;
    const double r = referenceMaximum;
    // A percentage reaches the reference maximum: with 30000 and a base of 3000, up to 1000.
    if (IsPercentUnit(unit)) return {0, r * 100 / base};
    switch (kind) {
        case kPixelKind: return {1, r};
        case kLengthKind: return {0, PixelsToLength(r, density, unit)};
        case kResolutionKind:
            return {1, ConvertDensity(density * 1000000 / base, kUnitDotsPerInch, unit)};
        default: return {1, r};
    }
}

void hlEditDimension::SetUnit(int unit, double base, double density) {
    // The kind comes from the unit being replaced, read before m_unit changes; the bounds then
    // follow the new unit within that kind.
    const int kind = GetUnitKind(m_unit);
    m_unit = unit;
    UpdateFormat();
    const Range range = RangeOf(unit, kind, m_referenceMaximum, base, density);
    m_min = range.minimum;
    m_max = range.maximum;
}
