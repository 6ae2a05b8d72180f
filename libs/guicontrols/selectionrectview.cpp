/*
 * Draws and edits the selection rectangle over the navigator's preview window as marching ants.
 * The selection is kept in source pixels in m_rect and converted to preview-window pixels through
 * the navigator for every hit test and paint, so it follows zooming and scrolling. A left press
 * creates, moves or resizes it depending on what lies under the mouse, and drags update it through
 * SetRectSourceCoords. The release in EndDrag either drops a mere click or reports the change and
 * restarts the timer. While no drag runs a 50 ms timer steps the dash phase m_phase through 0..7;
 * during a drag the timer is stopped and DrawWhileDragging steps it instead.
 */
#include "libs/guicontrols/selectionrectview.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/appshell.h"

namespace {

// The border's hit area reaches kBand pixels out of and into the rectangle; points deeper inside
// count as kInside.
constexpr int32_t kBand = 7;            // the handles' band on each side of the border
constexpr int32_t kHitSize = 14;        // hit-testing size of a corner handle
constexpr int32_t kDrawnSize = 7;       // drawn size of every handle
constexpr int32_t kClickDistance = 4;   // a press moved less than this is a click
// Pixels ahead of the mouse, in its direction of motion, that a move drag keeps visible.
constexpr int32_t kLookAhead = 20;      // scrolls ahead of a moving selection
constexpr int kTimerMs = 50;
// Least milliseconds between dash steps; with ticks every 50 ms a step lands on the fifth tick,
// about every 250 ms.
constexpr uint32_t kTimerStepMs = 245;
constexpr uint32_t kDragStepMs = 250;
const wxColour kGrey(0x80, 0x80, 0x80);

// Column and row (-1, 0, 1) of each handle.
constexpr int32_t kHandleColumn[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
// Handles are numbered row by row: 0 top-left, 1 top, 2 top-right, 3 left, 4 right, 5 bottom-left,
// 6 bottom, 7 bottom-right.
constexpr int32_t kHandleRow[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// Half-open test done in 64 bits so that x + width cannot overflow.
bool Contains(const IntRect& r, int32_t x, int32_t y) {
    return x >= r.x && int64_t{x} < int64_t{r.x} + r.width && y >= r.y && int64_t{y} < int64_t{r.y} + r.height;
}

// Nearest integer, halves up; negative values too (a selection may start left of the image).
int32_t Round(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

}  // namespace

hlSelectionRectView::hlSelectionRectView(wxWindow* window, wxImageNavigator* navigator)
    : m_window(window), m_navigator(navigator) {
    Bind(wxEVT_TIMER, &hlSelectionRectView::OnTimer, this);
}

hlSelectionRectView::~hlSelectionRectView() { StopTimer(); }

// ---------------------------------------------------------------------------
// Geometry

IntRect hlSelectionRectView::HandleRect(const IntRect& r, int32_t handle, bool forHitTest) {
    const int32_t column = kHandleColumn[handle], row = kHandleRow[handle];
    // Centre of the handle on the border: for a width of 10, column -1 gives r.x (integer division
    // turns -1/2 into 0), column 0 gives r.x + 4 and column 1 gives r.x + 9, the last pixel.
    const int32_t cx = r.x + ((column + 1) * r.width - 1) / 2;
    const int32_t cy = r.y + ((row + 1) * r.height - 1) / 2;
    int32_t w, h;
    // For hit testing corners are 14 x 14 squares and the top and bottom handles stretch between
    // them; on a 100-wide rectangle the top handle is 86 wide, from r.x + 6 to r.x + 92.
    if (forHitTest) {
        if (column != 0 && row != 0) {
            w = h = kHitSize;
        } else if (column == 0) {
            w = r.width < kHitSize ? 0 : r.width - kHitSize;
            h = kHitSize;
        } else {
            w = r.width < kHitSize ? kHitSize - r.width : kHitSize;
            h = r.height < kHitSize ? 0 : r.height - kHitSize;
        }
    } else {
        w = h = kDrawnSize;
        // Drawn handles are 7 x 7; the middle handles of a side shorter than 21 pixels get size 0,
        // so Draw skips them and only the corners remain.
        if ((column == 0 && r.width < 3 * kDrawnSize) || (row == 0 && r.height < 3 * kDrawnSize)) w = h = 0;
    }
    return IntRect(cx - w / 2, cy - h / 2, w, h);
}

int32_t hlSelectionRectView::HitTestRect(const IntRect& r, int32_t x, int32_t y) {
    IntRect outer = r;
    outer.Inflate(kBand, kBand, kBand, kBand);
    // Outside the band nothing is hit, and the inner rectangle counts whole as kInside, so handles
    // are searched only within the border band.
    if (!Contains(outer, x, y)) return kNothing;
    IntRect inner = r;
    inner.Inflate(-kBand, -kBand, -kBand, -kBand);
    if (Contains(inner, x, y)) return kInside;
    // Handles are grown by one pixel and tried in index order, so where a corner and a
    // neighbouring middle handle overlap the lower index wins; a band point on no handle hits
    // nothing.
    for (int32_t handle = 0; handle < 8; ++handle) {
        IntRect h = HandleRect(r, handle, true);
        h.Inflate(1, 1, 1, 1);
        if (Contains(h, x, y)) return handle;
    }
    return kNothing;
}

std::vector<std::pair<int32_t, int32_t>> hlSelectionRectView::DashSpans(int32_t a, int32_t b, int32_t phase) {
    std::vector<std::pair<int32_t, int32_t>> spans;
    if (a > b) std::swap(a, b);
    // Dashes are 4 pixels on and 4 off, shifted back by phase modulo 8 and clipped to [a, b): a =
    // 0, b = 10 and phase 2 give [0, 2) and [6, 10). 64-bit steps keep s + 8 from overflowing near
    // the int32 limit.
    for (int64_t s = int64_t{a} - phase % 8; s < b; s += 8) {
        const int64_t start = std::max<int64_t>(s, a), end = std::min<int64_t>(s + 4, b);
        if (start < end) spans.emplace_back(static_cast<int32_t>(start), static_cast<int32_t>(end));
    }
    return spans;
}

wxString hlSelectionRectView::StatusText(const FloatRect& r) {
    return wxString::Format("X:%d, Y:%d  (%dx%d)", static_cast<int>(r.x), static_cast<int>(r.y),
                            static_cast<int>(r.width), static_cast<int>(r.height));
}

IntRect hlSelectionRectView::GetWindowRect() const {
    // The source rectangle in preview-window pixels, each field truncated toward zero.
    const FloatRect w =
        m_navigator->ConvertRect(FloatRect(m_rect), IxaImageNavigator::kSpaceSource, IxaImageNavigator::kSpacePreview);
    return IntRect(static_cast<int32_t>(w.x), static_cast<int32_t>(w.y), static_cast<int32_t>(w.width),
                   static_cast<int32_t>(w.height));
}

int32_t hlSelectionRectView::HitTest(const wxPoint& point) const {
    if (!m_navigator->HasSelection()) return kNothing;
    return HitTestRect(GetWindowRect(), point.x, point.y);
}

IntPoint hlSelectionRectView::MouseToSource(const wxPoint& point) const {
    const wxSize client = m_window->GetClientSize();
    // The mouse is clamped into the client area first, so a drag past the window edge maps to the
    // edge pixel instead of beyond it.
    const double x = std::clamp(point.x, 0, std::max(0, client.x - 1));
    const double y = std::clamp(point.y, 0, std::max(0, client.y - 1));
    const DoublePoint p =
        m_navigator->ConvertPoint(DoublePoint(x, y), IxaImageNavigator::kSpacePreview, IxaImageNavigator::kSpaceSource);
    return IntPoint(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
}

SelectionRect hlSelectionRectView::ClipToSource(const SelectionRect& rect) const {
    uint32_t sw = 0, sh = 0;
    m_navigator->GetSourceSize(&sw, &sh);
    // Fields round half up, negative ones too: -3.5 becomes -3 and -3.6 becomes -4. The
    // intersection then cuts away what lies outside the source, whose size is capped at INT32_MAX
    // to fit the int32 fields.
    IntRect r(Round(rect.x), Round(rect.y), Round(rect.width), Round(rect.height));
    r.Intersect(IntRect(0, 0, static_cast<int32_t>(std::min<uint32_t>(sw, INT32_MAX)),
                        static_cast<int32_t>(std::min<uint32_t>(sh, INT32_MAX))));
    // Copying first keeps the members SelectionRect adds to FloatRect; only the geometry is
    // replaced.
    SelectionRect out = rect;
    static_cast<FloatRect&>(out) = FloatRect(static_cast<float>(r.x), static_cast<float>(r.y),
                                             static_cast<float>(r.width), static_cast<float>(r.height));
    return out;
}

SelectionRect hlSelectionRectView::RectFromAnchor(const wxPoint& point) const {
    const IntPoint p = MouseToSource(point);
    // The selection spans the anchor pixel and the mouse pixel inclusively: anchor (10, 10) and
    // mouse (4, 12) give x 4, y 10, width 7, height 3.
    const int32_t x0 = std::min(p.x, m_anchor.x), x1 = std::max(p.x, m_anchor.x);
    const int32_t y0 = std::min(p.y, m_anchor.y), y1 = std::max(p.y, m_anchor.y);
    SelectionRect r = m_rect;
    static_cast<FloatRect&>(r) = FloatRect(static_cast<float>(x0), static_cast<float>(y0),
                                           static_cast<float>(int64_t{x1} - x0 + 1),
                                           static_cast<float>(int64_t{y1} - y0 + 1));
    return ClipToSource(r);
}

SelectionRect hlSelectionRectView::MoveInsideSource(const SelectionRect& rect) const {
    uint32_t sw = 0, sh = 0;
    m_navigator->GetSourceSize(&sw, &sh);
    SelectionRect r = rect;
    const int64_t w = Round(rect.width), h = Round(rect.height);
    int64_t x = Round(rect.x), y = Round(rect.y);
    // The size is kept and only the position moves: negative coordinates go to 0 and a far edge
    // past the source is pulled back, so x 85 with width 30 on a 100-wide source becomes 70.
    x = x < 0 ? 0 : std::min<int64_t>(x, int64_t{sw} - w);
    y = y < 0 ? 0 : std::min<int64_t>(y, int64_t{sh} - h);
    static_cast<FloatRect&>(r) =
        FloatRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
    return r;
}

void hlSelectionRectView::BeginResize(int32_t handle) {
    // The top and bottom middle handles (1, 6) change only the height and the side handles (3, 4)
    // only the width; HandleMouseEvent restores the other axis from m_rect.
    m_moveX = handle != 1 && handle != 6;
    m_moveY = handle != 3 && handle != 4;
    const auto x = static_cast<int32_t>(m_rect.x), y = static_cast<int32_t>(m_rect.y);
    const auto w = static_cast<int32_t>(m_rect.width), h = static_cast<int32_t>(m_rect.height);
    // The anchor is the pixel opposite the handle: a left-side handle anchors the last column x +
    // w - 1 and a top handle the last row, so dragging handle 0 keeps the bottom-right pixel
    // fixed.
    m_anchor.x = (handle == 0 || handle == 3 || handle == 5) ? x + w - 1 : x;
    m_anchor.y = (handle == 0 || handle == 1 || handle == 2) ? y + h - 1 : y;
}

// ---------------------------------------------------------------------------
// Changing the rectangle

void hlSelectionRectView::ShowStatus(const wxString& text) {
    // The toolkit's status log shows the text in the top frame's status bar.
    if (auto* frame = wxDynamicCast(GetApplicationShell().GetTopFrame(), wxFrame))
        wxLogStatus(frame, "%s", text);
    else
        wxLogStatus("%s", text);
}

void hlSelectionRectView::SetRectSourceCoords(const SelectionRect& rect) {
    // Any change first stops the timer; Show restarts it when no drag runs.
    StopTimer();
    m_rect = ClipToSource(rect);
    // A valid rectangle returns without a repaint, so callers that need it on screen refresh the
    // window themselves, as the drag path does.
    if (m_rect.IsValid()) {
        Show();
        return;
    }
    // With no valid rectangle left, the window is repainted and a status text shown during a drag
    // is cleared once.
    m_window->Refresh(false);
    if (m_statusShown) {
        ShowStatus(wxString());
        m_statusShown = false;
    }
}

bool hlSelectionRectView::HandleMouseEvent(wxMouseEvent& event) {
    const wxPoint p = event.GetPosition();
    // During a press, a create drag or a resize drag the view scrolls to keep the mouse in sight;
    // a move drag scrolls with its own look-ahead below.
    if (event.LeftIsDown() && m_dragMode != kDragMove)
        m_navigator->EnsureVisible(p.x, p.y, IxaImageNavigator::kSpacePreview);

    if (event.LeftDown()) {
        if (!m_window->HasCapture()) m_window->CaptureMouse();
        const int32_t d = HitTest(p);
        m_press = IntPoint(p.x, p.y);
        m_lastMouse = m_press;
        // A press on nothing starts a new 1 x 1 selection at the pixel under the mouse and resizes
        // it from handle 7, which anchors that pixel.
        if (d == kNothing) {
            const IntPoint s = MouseToSource(p);
            SetRectSourceCoords(SelectionRect::MakePixelCopy(
                FloatRect(static_cast<float>(s.x), static_cast<float>(s.y), 1.0f, 1.0f)));
            m_dragMode = kDragCreate;
            // SetRectSourceCoords ran Show while the mode was still the old one and may have
            // started the timer; stopping it after setting the mode keeps it off for the drag.
            StopTimer();
            BeginResize(7);
        } else if (d == kInside) {
            m_dragMode = kDragMove;
            StopTimer();
            // The start rectangle and view centre let the drag add both the mouse travel and any
            // scrolling EnsureVisible does meanwhile.
            m_startRect = m_rect;
            m_startCentre = m_navigator->GetCentre(IxaImageNavigator::kSpaceSource);
        } else {
            m_dragMode = kDragResize;
            StopTimer();
            BeginResize(d);
        }
        m_window->Refresh(true);
        return true;
    }

    if (event.Dragging() && m_dragMode != kDragNone) {
        // A drag without the mouse capture changes nothing.
        if (!m_window->HasCapture()) return true;
        SelectionRect n = m_rect;
        if (m_dragMode == kDragMove) {
            m_navigator->EnsureVisible(p.x + kLookAhead * Sign(p.x - m_lastMouse.x),
                                       p.y + kLookAhead * Sign(p.y - m_lastMouse.y),
                                       IxaImageNavigator::kSpacePreview);
            m_lastMouse = IntPoint(p.x, p.y);
            uint32_t sw = 0, sh = 0;
            int32_t dw = 0, dh = 0;
            m_navigator->GetSourceSize(&sw, &sh);
            m_navigator->GetDestSize(&dw, &dh);
            const double zoom = m_navigator->GetZoom();
            const FloatPoint centre = m_navigator->GetCentre(IxaImageNavigator::kSpaceSource);
            // Mouse travel in window pixels is divided by window pixels per source pixel, zoom *
            // dw / sw: at zoom 2 with equal source and destination widths, 10 pixels move the
            // selection 5 source pixels. The centre's change in source pixels is added on top.
            n.x = static_cast<float>((p.x - m_press.x) / (zoom * dw / sw) + (centre.x - m_startCentre.x) +
                                     m_startRect.x);
            n.y = static_cast<float>((p.y - m_press.y) / (zoom * dh / sh) + (centre.y - m_startCentre.y) +
                                     m_startRect.y);
            n.width = m_startRect.width;
            n.height = m_startRect.height;
            n = MoveInsideSource(n);
        } else {
            n = RectFromAnchor(p);
            if (!m_moveX) {
                n.x = m_rect.x;
                n.width = m_rect.width;
            }
            if (!m_moveY) {
                n.y = m_rect.y;
                n.height = m_rect.height;
            }
            // A resize that rounds to the same rectangle returns early, skipping the status text
            // and the repaint.
            if (Round(n.x) == Round(m_rect.x) && Round(n.y) == Round(m_rect.y) &&
                Round(n.width) == Round(m_rect.width) && Round(n.height) == Round(m_rect.height))
                return true;
        }
        // m_statusShown lets SetRectSourceCoords clear the text once the selection vanishes.
        if (wxLog::IsEnabled()) {
            ShowStatus(StatusText(n));
            m_statusShown = true;
        }
        SetRectSourceCoords(n);
        // Needed because SetRectSourceCoords does not repaint a valid rectangle.
        m_window->Refresh(false);
        return true;
    }

    if (event.LeftUp()) {
        EndDrag(p);
        return true;
    }

    // Hovering without a drag only sets the cursor; returning false leaves the event to other
    // handlers.
    if (m_navigator->HasSelection() && m_dragMode == kDragNone) UpdateCursor(p);
    return false;
}

void hlSelectionRectView::EndDrag(const wxPoint& point) {
    if (m_window->HasCapture()) m_window->ReleaseMouse();
    const int32_t mode = m_dragMode;
    // Every path ends the drag: a mode left behind would hide the handles,
    // keep the timer off and repaint the window without end.
    m_dragMode = kDragNone;
    // A create that moved less than 4 pixels on both axes, or whose rectangle truncates to zero
    // width or height, drops the selection instead of reporting it.
    if (mode == kDragCreate &&
        ((std::abs(point.x - m_press.x) < kClickDistance && std::abs(point.y - m_press.y) < kClickDistance) ||
         static_cast<int32_t>(m_rect.width) == 0 || static_cast<int32_t>(m_rect.height) == 0)) {
        m_navigator->Deselect();
        return;
    }
    // Stopping first deletes the old timer, so StartTimer creates a fresh one and runs an
    // immediate tick.
    StopTimer();
    StartTimer();
    m_navigator->OnSelectionChanged();
    UpdateCursor(point);
}

void hlSelectionRectView::UpdateCursor(const wxPoint& point) {
    wxStockCursor id;
    // Handles on the same diagonal or axis share a cursor: 0 and 7 resize north-west to
    // south-east, 2 and 5 north-east to south-west.
    switch (HitTest(point)) {
    case 0:
    case 7: id = wxCURSOR_SIZENWSE; break;
    case 2:
    case 5: id = wxCURSOR_SIZENESW; break;
    case 1:
    case 6: id = wxCURSOR_SIZENS; break;
    case 3:
    case 4: id = wxCURSOR_SIZEWE; break;
    case kInside: id = wxCURSOR_SIZING; break;
    default: id = wxCURSOR_ARROW; break;
    }
    m_window->SetCursor(wxCursor(id));
}

// ---------------------------------------------------------------------------
// Animation

void hlSelectionRectView::Show() {
    // Starts the animation only when no drag runs and the timer is not already running, so
    // repeated calls change nothing.
    if (m_dragMode == kDragNone && !IsTimerRunning()) StartTimer();
}

void hlSelectionRectView::StartTimer() {
    // m_lastStep is reset so the step clock starts over, and OnTimer is called directly so the
    // first tick does not wait for the 50 ms interval.
    m_lastStep = 0;
    if (!m_timer) m_timer = new wxTimer(this);
    m_timer->Start(kTimerMs);
    wxTimerEvent event(*m_timer);
    OnTimer(event);
}

void hlSelectionRectView::StopTimer() {
    if (!m_timer) return;
    m_timer->Stop();
    // The timer is deleted, not only stopped, so StartTimer allocates a new one after this.
    delete m_timer;
    m_timer = nullptr;
}

void hlSelectionRectView::OnTimer(wxTimerEvent&) {
    // A drag stops the timer but keeps the object; DrawWhileDragging advances the phase meanwhile.
    if (m_dragMode != kDragNone) {
        if (m_timer) m_timer->Stop();
        return;
    }
    // While the navigator renders, the phase is held, so the ants stand still.
    if (m_navigator->IsRendering()) return;
    const uint32_t now = m_navigator->GetTimeMs();
    // Unsigned subtraction keeps the difference right across a wrap of the millisecond clock.
    if (static_cast<uint32_t>(now - m_lastStep) >= kTimerStepMs) {
        m_lastStep = now;
        m_phase = (m_phase + 1) % 8;
    }
}

// ---------------------------------------------------------------------------
// Drawing. Raster operations do nothing on GTK 3, and every paint draws the
// backing image first: the ants are plain black dashes (over white when
// solid) and the handles plain grey.

void hlSelectionRectView::DrawDashedLine(wxDC& dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t phase,
                                         bool solid) {
    // Only horizontal or vertical lines are drawn, as 1-pixel rectangles; a line counts as
    // horizontal when y1 equals y2, and its end coordinate is exclusive.
    const bool horizontal = y1 == y2;
    const int32_t a = horizontal ? std::min(x1, x2) : std::min(y1, y2);
    const int32_t b = horizontal ? std::max(x1, x2) : std::max(y1, y2);
    if (a >= b) return;
    auto span = [&](int32_t s, int32_t e) {
        if (horizontal)
            dc.DrawRectangle(s, y1, e - s, 1);
        else
            dc.DrawRectangle(x1, s, 1, e - s);
    };
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Phase -1 draws a solid grey line and returns, as for the handles; solid lays white under the
    // black dashes.
    if (phase == -1 || solid) {
        dc.SetBrush(wxBrush(phase == -1 ? kGrey : *wxWHITE));
        span(a, b);
        if (phase == -1) return;
    }
    dc.SetBrush(*wxBLACK_BRUSH);
    for (const auto& [s, e] : DashSpans(a, b, phase)) span(s, e);
}

void hlSelectionRectView::Draw(wxDC& dc, int32_t phase, bool solid) {
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    const IntRect r = GetWindowRect();
    const int32_t w = r.width, h = r.height;
    // The sides share no pixel: the top covers columns x .. x+w-1 of row y, the bottom the same
    // columns of row y+h-1, and the right and left sides rows y+1 .. y+h-2 between them.
    DrawDashedLine(dc, r.x, r.y, r.x + w, r.y, phase, solid);
    // Offsetting the right side's phase by w carries the dash pattern on from the top side round
    // the corner.
    DrawDashedLine(dc, r.x + w - 1, r.y + 1, r.x + w - 1, r.y + h - 1, phase + w, solid);
    DrawDashedLine(dc, r.x, r.y + h - 1, r.x + w, r.y + h - 1, phase + 1, solid);
    DrawDashedLine(dc, r.x, r.y + 1, r.x, r.y + h - 1, phase + 2, solid);
    auto* preview = dynamic_cast<PreviewWindow*>(m_window);
    // Handles are drawn only in a PreviewWindow in selection mode and never during a drag; a
    // handle of size 0 from HandleRect is skipped.
    if (preview && preview->GetSelectionMode() && m_dragMode == kDragNone) {
        for (int32_t handle = 0; handle < 8; ++handle) {
            const IntRect k = HandleRect(r, handle, false);
            if (k.width == 0 || k.height == 0) continue;
            DrawDashedLine(dc, k.x, k.y, k.x + k.width, k.y, -1, false);
            DrawDashedLine(dc, k.x + k.width - 1, k.y + 1, k.x + k.width - 1, k.y + k.height - 1, -1, false);
            DrawDashedLine(dc, k.x, k.y + k.height - 1, k.x + k.width, k.y + k.height - 1, -1, false);
            DrawDashedLine(dc, k.x, k.y + 1, k.x, k.y + k.height - 1, -1, false);
        }
    }
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

void hlSelectionRectView::DrawWhileDragging(wxDC& dc) {
    const uint32_t now = m_navigator->GetTimeMs();
    // With the timer stopped during a drag, the phase steps here on paints at least 250 ms apart;
    // passing 8 - m_phase gives 1 .. 8, and 8 acts as 0 in DashSpans.
    if (static_cast<uint32_t>(now - m_lastStep) >= kDragStepMs) {
        m_lastStep = now;
        m_phase = (m_phase + 1) % 8;
    }
    Draw(dc, 8 - m_phase, false);
}
