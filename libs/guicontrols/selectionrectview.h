// The crop selection of the preview window: a rectangle in source pixels that
// the user draws, resizes with eight handles and moves, drawn with marching
// ants. The preview window creates it, forwards its mouse events in selection
// mode and asks it to draw itself when painting. Main thread only.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "image/selectionrect.h"

class wxDC;
class wxImageNavigator;
class wxWindow;

class hlSelectionRectView : public wxEvtHandler {
public:
    // Hit indices: handles 0-7 by row then column (the middle left out),
    // inside the rectangle, nothing.
    static constexpr int32_t kInside = 8, kNothing = -1;
    static constexpr int32_t kDragNone = 0, kDragCreate = 1, kDragResize = 2, kDragMove = 3;

    hlSelectionRectView(wxWindow* window, wxImageNavigator* navigator);
    ~hlSelectionRectView() override;

    void SetRectSourceCoords(const SelectionRect& rect);
    // True when the event was used and must not be passed on.
    bool HandleMouseEvent(wxMouseEvent& event);
    void EndDrag(const wxPoint& point);
    int32_t HitTest(const wxPoint& point) const;
    void UpdateCursor(const wxPoint& point);
    // Phase -1 draws no ants; solid draws the white line under black dashes.
    void Draw(wxDC& dc, int32_t phase, bool solid);
    void DrawWhileDragging(wxDC& dc);
    SelectionRect GetRect() const { return m_rect; }
    void Show();
    void StartTimer();
    void StopTimer();

    int32_t GetDragMode() const { return m_dragMode; }
    bool IsDragging() const { return m_dragMode != kDragNone; }
    int32_t GetPhase() const { return m_phase; }
    bool IsTimerRunning() const { return m_timer && m_timer->IsRunning(); }
    // The selection in preview window pixels, truncated.
    IntRect GetWindowRect() const;

    // --- the geometry, free of windows
    // Hit index of a point against a selection r in window pixels.
    static int32_t HitTestRect(const IntRect& r, int32_t x, int32_t y);
    // Handle 0-7 of r, with the hit-testing or the drawn size (width or
    // height 0: not drawn).
    static IntRect HandleRect(const IntRect& r, int32_t handle, bool forHitTest);
    // The dashes, [start, end) each, of a line over [a, b) at a phase.
    static std::vector<std::pair<int32_t, int32_t>> DashSpans(int32_t a, int32_t b, int32_t phase);
    // The text shown in the status bar while the selection changes.
    static wxString StatusText(const FloatRect& r);

private:
    void OnTimer(wxTimerEvent& event);
    IntPoint MouseToSource(const wxPoint& point) const;
    SelectionRect RectFromAnchor(const wxPoint& point) const;
    SelectionRect ClipToSource(const SelectionRect& rect) const;
    SelectionRect MoveInsideSource(const SelectionRect& rect) const;
    void BeginResize(int32_t handle);
    void ShowStatus(const wxString& text);
    void DrawDashedLine(wxDC& dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t phase, bool solid);

    wxWindow* m_window;
    wxImageNavigator* m_navigator;
    wxTimer* m_timer = nullptr;
    SelectionRect m_rect = SelectionRect::MakePixelRect();
    int32_t m_phase = 0;
    uint32_t m_lastStep = 0;
    int32_t m_dragMode = kDragNone;
    bool m_moveX = false, m_moveY = false;
    IntPoint m_anchor{0, 0};
    FloatPoint m_startCentre{0.0f, 0.0f};
    IntPoint m_lastMouse{0, 0};
    IntPoint m_press{0, 0};
    SelectionRect m_startRect = SelectionRect::MakePixelRect();
    bool m_statusShown = false;
};
