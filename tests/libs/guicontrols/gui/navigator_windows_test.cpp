// The navigator's windows and the crop selection under Xvfb, over a generated
// image, with a render side that never starts a thread. No dialog is ever left
// waiting for a user: a modal-dialog hook answers it.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "libs/guicontrols/selectionrectview.h"
#include "libs/guicontrols/wximagenavigator.h"
#include "tests/support/gui_support.h"

using testsupport::PumpEvents;
using testsupport::PumpUntil;

namespace {

// Code 20, used for the navigator's source and for the DrawImageToDC image.
const PixelFormat kRgb24 = PixelFormat::FromCode(20);

// A navigator whose time, sleeping and render thread are replaced. No thread is ever created, so
// rendering cannot race the checks, and time advances only when a test changes clock.
class TestNavigator : public wxImageNavigator {
public:
    TestNavigator(wxWindow* parent, wxWindow* navParent)
        : wxImageNavigator(parent, 149, 100, navParent, kWithNavigation | kWithZoom, "Preview zooming:") {}
    // Stops rendering while these overrides are still in place, before the base part is destroyed.
    ~TestNavigator() override { StopRender(); }

    // Milliseconds returned by GetTimeMs; the timer test steps it by hand.
    uint32_t clock = 1000;
    // Counts OnSelectionChanged calls. In these tests the programmatic SetSelection calls add
    // nothing to it, while Escape and a finished drag each add one.
    int selectionChanges = 0;

    uint32_t GetTimeMs() override { return clock; }
    void SleepMs(int32_t) override {}
    IxaThread* CreateRenderThread() override { return nullptr; }
    void DeleteRenderThread(IxaThread*) override {}
    bool IsRenderThreadRunning(IxaThread*) override { return false; }
    // Counts the call, then hands it on to the base so the navigator's own reaction is kept.
    void OnSelectionChanged() override {
        ++selectionChanges;
        wxImageNavigator::OnSelectionChanged();
    }
    // The visible rectangle in navigation-window pixels, rounded so it compares with integer mouse
    // positions.
    IntRect NavBox() const { return RoundRect(GetVisibleRect(kSpaceNavigation)); }
    const IntRect& Thumb() const { return m_thumbRect; }
    hlSelectionRectView* Selection() { return GetPreviewWindow()->GetSelectionView(true); }
};

// Counts the status messages and keeps the last one.
class StatusLog : public wxLog {
public:
    std::vector<wxString> texts;

protected:
    // Messages other than status messages are dropped, so texts lists the status-bar texts in
    // order.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level == wxLOG_Status) texts.push_back(msg);
    }
};

// Answers every modal dialog with OK, counting them.
class CountingAsker : public wxModalDialogHook {
public:
    // Registered for the object's lifetime, so one made on a test's stack covers exactly that
    // test.
    CountingAsker() { Register(); }
    ~CountingAsker() override { Unregister(); }
    int count = 0;
    wxString lastCaption;

protected:
    // Returning wxID_OK rather than wxID_NONE makes wx end ShowModal with that code without
    // showing the dialog, so no test waits.
    int Enter(wxDialog* dialog) override {
        ++count;
        lastCaption = dialog->GetTitle();
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Red grows by 7 and green by 5 per pixel, wrapping at 256, over a fixed blue of 0x60, so
// neighbouring pixels differ.
void Fill(IxaImage& image) {
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x)
            image.SetPixelArgb32(x, y, 0xFF000000u | ((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | 0x60);
}

// Sends the event straight to the window's handler without moving the real pointer; m_leftDown is
// the button state that motion handlers see.
void SendMouse(wxWindow* window, wxEventType type, int x, int y, bool leftDown) {
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    event.m_leftDown = leftDown;
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

// Source 1000 x 500 shown 1:1 in a preview of about 400 x 300.
struct NavigatorWindowsTest : ::testing::Test {
    wxFrame* frame = nullptr;
    TestNavigator* nav = nullptr;
    IxaImage source{1000, 500, kRgb24};
    StatusLog* log = nullptr;
    wxLog* oldLog = nullptr;
    // Moves the real pointer, so it needs screen coordinates from ToScreen and events pumped after
    // each step.
    wxUIActionSimulator sim;

    void SetUp() override {
        Fill(source);
        frame = new wxFrame(nullptr, wxID_ANY, "Navigator", wxPoint(0, 0), wxSize(640, 440));
        auto* side = new wxPanel(frame);
        auto* main = new wxPanel(frame);
        // The navigator places its preview under main and its navigation window under side.
        nav = new TestNavigator(main, side);
        auto* sideSizer = new wxBoxSizer(wxVERTICAL);
        sideSizer->Add(nav->GetNavigationWindow(), 0, wxALL, 4);
        side->SetSizer(sideSizer);
        main->SetSizer(nav->GetSizer());
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(side, 0, wxEXPAND);
        row->Add(main, 1, wxEXPAND);
        frame->SetSizer(row);
        frame->Show();
        frame->Layout();
        // Events are pumped so the frame reaches its final size before the image is set, and the
        // view is built for the laid-out preview.
        PumpEvents(150);
        nav->SetSourceImage(&source, -1, -1, true, true);
        PumpEvents(50);
        // The log is installed only after setup, so texts holds only what a test causes.
        log = new StatusLog;
        oldLog = wxLog::SetActiveTarget(log);
    }
    void TearDown() override {
        // The old target is restored before the log is deleted, and the navigator goes before its
        // frame. nav may already be null here.
        wxLog::SetActiveTarget(oldLog);
        delete log;
        delete nav;
        frame->Destroy();
        PumpEvents(50);
    }

    PreviewWindow* Preview() const { return nav->GetPreviewWindow(); }
    wxPoint ToScreen(wxWindow* w, int x, int y) const { return w->ClientToScreen(wxPoint(x, y)); }
    // The source pixel under a preview window point.
    DoublePoint PreviewToSource(int x, int y) const {
        // Used to predict the selection origin from the press point.
        return nav->ConvertPoint(DoublePoint(x, y), IxaImageNavigator::kSpacePreview, IxaImageNavigator::kSpaceSource);
    }
    // Each move is followed by 40 ms of events, so the preview sees the motion before the next
    // step.
    void SimMove(wxWindow* w, int x, int y) {
        sim.MouseMove(ToScreen(w, x, y));
        PumpEvents(40);
    }
};

TEST_F(NavigatorWindowsTest, WindowsAndStartingState) {
    // At start the preview's reported size matches its client area, the navigation tool is active
    // and selection mode is off.
    uint32_t pw = 0, ph = 0;
    nav->GetPreviewSize(&pw, &ph);
    const wxSize client = Preview()->GetClientSize();
    EXPECT_EQ(pw, static_cast<uint32_t>(client.x));
    EXPECT_EQ(ph, static_cast<uint32_t>(client.y));
    EXPECT_TRUE(nav->IsViewValid());
    EXPECT_EQ(nav->GetToolMode(), wxImageNavigator::kNavigationTool);
    EXPECT_FALSE(Preview()->GetSelectionMode());
    EXPECT_EQ(nav->GetPanel()->GetName(), "panel");
    EXPECT_EQ(Preview()->GetName(), "control");
    EXPECT_EQ(nav->GetHScrollBar()->GetName(), "scrollBar");

    wxChoice* zoom = nav->GetZoomChoice();
    // Nine zoom steps from 25% to 400%; index 2, 100%, is selected for the 1:1 view.
    ASSERT_EQ(zoom->GetCount(), 9u);
    const char* texts[9] = {"25%", "50%", "100%", "125%", "150%", "175%", "200%", "300%", "400%"};
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(zoom->GetString(i), texts[i]);
    EXPECT_EQ(zoom->GetSelection(), 2);

    // The horizontal bar: position of the visible area, range of the image.
    const FloatRect v = nav->GetVisibleRect(IxaImageNavigator::kSpaceRelative);
    // At 1:1 a bar's range is the source size in pixels, and the thumb position is the visible
    // left edge in those pixels, the relative x times 1000.
    EXPECT_EQ(nav->GetHScrollBar()->GetRange(), 1000);
    EXPECT_EQ(nav->GetHScrollBar()->GetThumbPosition(), static_cast<int>(1000 * v.x));
    EXPECT_EQ(nav->GetVScrollBar()->GetRange(), 500);
    // Saves the window for inspection; no check depends on it.
    testsupport::SaveScreenshot(frame, "navigator");
}

TEST_F(NavigatorWindowsTest, NavigationWindowDragsTheBoxOrCentresOnThePoint) {
    wxWindow* w = nav->GetNavigationWindow();
    const IntRect box = nav->NavBox();
    const IntRect thumb = nav->Thumb();
    // A press inside the box drags it by the pointer's motion.
    const int px = box.x + box.width / 2, py = box.y + box.height / 2;
    // The press captures the mouse but leaves the box in place until there is motion.
    SendMouse(w, wxEVT_LEFT_DOWN, px, py, true);
    EXPECT_TRUE(w->HasCapture());
    EXPECT_EQ(nav->NavBox(), box);
    // Ten pixels of pointer motion move the box ten pixels in navigation-window space.
    SendMouse(w, wxEVT_MOTION, px + 10, py, true);
    EXPECT_EQ(nav->NavBox().x, box.x + 10);
    EXPECT_EQ(nav->NavBox().y, box.y);
    SendMouse(w, wxEVT_LEFT_UP, px + 10, py, false);
    EXPECT_FALSE(w->HasCapture());
    // Motion without a button moves nothing.
    SendMouse(w, wxEVT_MOTION, px + 30, py, false);
    EXPECT_EQ(nav->NavBox().x, box.x + 10);

    // A press outside centres the view on the point at once, and motion follows.
    const int ox = thumb.x + 5, oy = thumb.y + thumb.height / 2;
    SendMouse(w, wxEVT_LEFT_DOWN, ox, oy, true);
    const FloatPoint c1 = nav->GetCentre(IxaImageNavigator::kSpaceRelative);
    EXPECT_NEAR(c1.x, nav->GetVisibleRect(IxaImageNavigator::kSpaceRelative).width / 2, 1e-3);  // clamped at the left
    // At three fifths of the thumb the view is not clamped, so the relative centre equals (fx -
    // thumb.x) / thumb.width.
    const int fx = thumb.x + thumb.width * 3 / 5;
    SendMouse(w, wxEVT_MOTION, fx, oy, true);
    EXPECT_NEAR(nav->GetCentre(IxaImageNavigator::kSpaceRelative).x, double(fx - thumb.x) / thumb.width, 1e-6);
    SendMouse(w, wxEVT_LEFT_UP, fx, oy, false);
}

TEST_F(NavigatorWindowsTest, ScrollBarsMoveTheCentre) {
    wxScrollBar* h = nav->GetHScrollBar();
    const double vy = nav->GetCentre(IxaImageNavigator::kSpaceRelative).y;
    // A thumb-track event at 100 puts the visible left edge at source pixel 100. The centre then
    // lies half a thumb further on, (100 + thumb size / 2) / 1000 in relative units, and y is
    // untouched.
    wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, h->GetId(), 100, wxHORIZONTAL);
    e.SetEventObject(h);
    h->GetEventHandler()->ProcessEvent(e);
    EXPECT_NEAR(nav->GetCentre(IxaImageNavigator::kSpaceRelative).x, (100 + h->GetThumbSize() / 2) / 1000.0, 1e-6);
    EXPECT_DOUBLE_EQ(nav->GetCentre(IxaImageNavigator::kSpaceRelative).y, vy);
    EXPECT_EQ(h->GetThumbPosition(), 100);

    wxScrollBar* v = nav->GetVScrollBar();
    wxScrollEvent ev(wxEVT_SCROLL_LINEDOWN, v->GetId(), 0, wxVERTICAL);
    ev.SetEventObject(v);
    v->GetEventHandler()->ProcessEvent(ev);
    EXPECT_NEAR(nav->GetCentre(IxaImageNavigator::kSpaceRelative).y, nav->GetVisibleRect(0).height / 2, 1e-3);
}

TEST_F(NavigatorWindowsTest, OnePixelBothWaysKeepsThePreviewSize) {
    uint32_t w0 = 0, h0 = 0, w = 0, h = 0;
    nav->GetPreviewSize(&w0, &h0);
    const wxSize size = Preview()->GetSize();
    // Growing both axes by one pixel leaves the reported preview size alone, though the client
    // area did grow by one.
    Preview()->SetSize(size.x + 1, size.y + 1);
    PumpEvents(50);
    nav->GetPreviewSize(&w, &h);
    EXPECT_EQ(w, w0);
    EXPECT_EQ(h, h0);
    ASSERT_EQ(Preview()->GetClientSize().x, static_cast<int>(w0) + 1);
    // Once one axis changes by two, both axes take their current client size, including the
    // one-pixel change in height.
    Preview()->SetSize(size.x + 2, size.y + 1);  // one axis only
    PumpEvents(50);
    nav->GetPreviewSize(&w, &h);
    EXPECT_EQ(w, w0 + 2);
    EXPECT_EQ(h, h0 + 1);
}

TEST_F(NavigatorWindowsTest, ZoomNoticeOncePerProcess) {
    CountingAsker asker;
    wxChoice* zoom = nav->GetZoomChoice();
    // Sets the choice and sends the event a user's pick would, through the choice's own handler.
    auto choose = [&](int i) {
        zoom->SetSelection(i);
        wxCommandEvent e(wxEVT_CHOICE, zoom->GetId());
        e.SetInt(i);
        e.SetEventObject(zoom);
        zoom->GetEventHandler()->ProcessEvent(e);
    };
    // Staying at 100% asks nothing. The first zoom above it raises one notice, answered by the
    // hook, and later changes, even to 400%, raise none.
    choose(2);
    EXPECT_EQ(asker.count, 0);
    EXPECT_DOUBLE_EQ(nav->GetZoom(), 1.0);
    choose(6);
    EXPECT_EQ(asker.count, 1);
    EXPECT_EQ(asker.lastCaption, "Amplora Pro 3");
    EXPECT_DOUBLE_EQ(nav->GetZoom(), 2.0);
    choose(1);
    choose(8);
    EXPECT_EQ(asker.count, 1);
    EXPECT_DOUBLE_EQ(nav->GetZoom(), 4.0);
}

TEST(DrawImageToDCTest, SmallPartAloneLargePartWholeImage) {
    // A 90 x 90 pure-blue image drawn on a 100 x 100 red bitmap; red left at a point means nothing
    // was drawn there.
    IxaImage image(90, 90, kRgb24);
    image.Fill(0xFF0000FF);
    struct Case {
        IntRect rect;
        bool outsideDrawn;
    } cases[] = {
        {IntRect(10, 10, 30, 30), false},   // 8100 / 900 = 9
        {IntRect(10, 10, 51, 52), true},    // 8100 / 2652 = 3: still only the part
        {IntRect(0, 0, 60, 80), true},      // 8100 / 4800 = 1: the whole image
        {IntRect(80, 80, 40, 40), false},   // clipped to 10 x 10
    };
    cases[1].outsideDrawn = false;
    for (const Case& c : cases) {
        wxBitmap bitmap(100, 100, 24);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        DrawImageToDC(&image, dc, c.rect);
        dc.SelectObject(wxNullBitmap);
        const wxImage out = bitmap.ConvertToImage();
        // Two pixels inside the rectangle must be blue, whichever part was drawn.
        const int ix = c.rect.x + 2, iy = c.rect.y + 2;
        EXPECT_EQ(out.GetBlue(ix, iy), 255) << c.rect.x << "," << c.rect.width;
        EXPECT_EQ(out.GetRed(ix, iy), 0);
        // A pixel of the image outside the rectangle.
        const int ox = c.rect.x > 0 ? c.rect.x - 2 : 85, oy = c.rect.y > 0 ? c.rect.y - 2 : 85;
        EXPECT_EQ(out.GetRed(ox, oy), c.outsideDrawn ? 0 : 255) << c.rect.x << "," << c.rect.width;
        // (95, 95) lies past the 90 x 90 image and must stay red.
        EXPECT_EQ(out.GetRed(95, 95), 255);  // never beyond the image
    }
    // An empty image and a null pointer are passed too; the test only needs the calls to return.
    IxaImage empty;
    wxBitmap bitmap(10, 10, 24);
    wxMemoryDC dc(bitmap);
    DrawImageToDC(&empty, dc, IntRect(0, 0, 10, 10));
    DrawImageToDC(nullptr, dc, IntRect(0, 0, 10, 10));
}

// ---------------------------------------------------------------------------
// The selection's geometry, without windows

TEST(SelectionGeometryTest, HitTestOnTheBandAndHandles) {
    // Codes: 0, 1 and 2 are top-left, top-middle and top-right; 3 and 4 the middles of the left
    // and right edges; 5, 6 and 7 bottom-left, bottom-middle and bottom-right; 8 inside; -1 none.
    // The last column and row are 139 and 129. Handles reach 7 pixels past them, so (146, 136)
    // still hits 7, (147, 136) does not, and (93, 93) still hits 0.
    const IntRect r(100, 100, 40, 30);
    const struct {
        int x, y, hit;
    } cases[] = {
        {100, 100, 0}, {119, 100, 1}, {139, 100, 2}, {100, 114, 3}, {139, 114, 4}, {100, 129, 5},
        {119, 129, 6}, {139, 129, 7}, {120, 115, 8}, {150, 150, -1},
        {146, 136, 7}, {147, 136, -1}, {107, 107, 8}, {93, 93, 0}, {92, 100, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(hlSelectionRectView::HitTestRect(r, c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(SelectionGeometryTest, HandleCentresAndDrawnSizes) {
    // Centres by truncating division: column -1 is the left edge, 1 the last column.
    EXPECT_EQ(hlSelectionRectView::HandleRect(IntRect(100, 100, 40, 30), 0, false), IntRect(97, 97, 7, 7));
    // Handle 7 centres on the last column and row, 139 and 129, giving 136 and 126.
    EXPECT_EQ(hlSelectionRectView::HandleRect(IntRect(100, 100, 40, 30), 7, false), IntRect(136, 126, 7, 7));
    // With the flag set, edge-middle handles cover a band. Handle 1 spans x 106..131 on the top
    // edge and is 14 tall; handle 4 is 14 wide and spans y 106..121.
    EXPECT_EQ(hlSelectionRectView::HandleRect(IntRect(100, 100, 40, 30), 1, true), IntRect(106, 93, 26, 14));
    EXPECT_EQ(hlSelectionRectView::HandleRect(IntRect(100, 100, 40, 30), 4, true), IntRect(132, 106, 14, 16));
    // Middle handles on an edge of 20 pixels get width 0, and at 21 pixels the full 7. Corner and
    // side handles keep 7, and the left-middle handle vanishes when the height is 20.
    for (int width : {20, 21}) {
        const IntRect r(0, 0, width, 40);
        EXPECT_EQ(hlSelectionRectView::HandleRect(r, 1, false).width, width == 21 ? 7 : 0);
        EXPECT_EQ(hlSelectionRectView::HandleRect(r, 6, false).width, width == 21 ? 7 : 0);
        EXPECT_EQ(hlSelectionRectView::HandleRect(r, 3, false).width, 7);
        EXPECT_EQ(hlSelectionRectView::HandleRect(r, 0, false).width, 7);
    }
    EXPECT_EQ(hlSelectionRectView::HandleRect(IntRect(0, 0, 40, 20), 3, false).width, 0);
}

TEST(SelectionGeometryTest, DashesAndStatusText) {
    using Spans = std::vector<std::pair<int32_t, int32_t>>;
    // Dashes are 4 pixels on and 4 off, starting phase pixels before the lower end and clipped to
    // the range. Phase 3 from 0 gives [-3, 1), [5, 9) and [13, 17). From 10 with phase 8 gives [2,
    // 6), dropped, then [10, 14) and [18, 22) clipped to 20. The ends may come in either order,
    // and an empty range gives no spans.
    EXPECT_EQ(hlSelectionRectView::DashSpans(0, 20, 3), (Spans{{0, 1}, {5, 9}, {13, 17}}));
    EXPECT_EQ(hlSelectionRectView::DashSpans(20, 0, 3), (Spans{{0, 1}, {5, 9}, {13, 17}}));
    EXPECT_EQ(hlSelectionRectView::DashSpans(10, 20, 8), (Spans{{10, 14}, {18, 20}}));
    EXPECT_EQ(hlSelectionRectView::DashSpans(10, 10, 0), Spans{});
    // Position and size are truncated to integers: 3.9 shows as 3 and 100.5 as 100.
    EXPECT_EQ(hlSelectionRectView::StatusText(FloatRect(3.9f, 4.0f, 100.5f, 7.0f)), "X:3, Y:4  (100x7)");
}

// ---------------------------------------------------------------------------
// The selection with real windows

TEST_F(NavigatorWindowsTest, ToolsSelectionApiAndEscape) {
    nav->SelectSelectionTool();
    EXPECT_EQ(nav->GetToolMode(), wxImageNavigator::kSelectionTool);
    EXPECT_TRUE(Preview()->GetSelectionMode());
    EXPECT_FALSE(nav->HasSelection());

    // The rectangle -10..40 x 400..600 is clipped to the 1000 x 500 source: x 0..40 and y
    // 400..500.
    nav->SetSelection(SelectionRect::MakePixelCopy(FloatRect(-10, 400, 50, 200)));
    EXPECT_TRUE(nav->HasSelection());
    const SelectionRect r = nav->GetSelection();
    EXPECT_EQ(FloatRect(r), FloatRect(0, 400, 40, 100));  // clipped to the source
    EXPECT_TRUE(r.IsPixels());
    // Setting a selection starts its animation timer.
    EXPECT_TRUE(nav->Selection()->IsTimerRunning());
    EXPECT_TRUE(log->texts.empty());  // a programmatic selection shows no status

    // ClearSelection stops the timer, but the rectangle is still reported as a selection.
    nav->ClearSelection();
    EXPECT_FALSE(nav->Selection()->IsTimerRunning());
    EXPECT_TRUE(nav->HasSelection());

    // Escape without a selection is passed on; with one it removes it.
    nav->SetSelection(SelectionRect::MakePixelCopy(FloatRect(10, 10, 50, 50)));
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(Preview());
    // Escape with a selection removes it, and that is the first change OnSelectionChanged hears;
    // the two programmatic SetSelection calls added none.
    Preview()->GetEventHandler()->ProcessEvent(key);
    EXPECT_FALSE(nav->HasSelection());
    EXPECT_EQ(nav->selectionChanges, 1);
    EXPECT_FALSE(nav->Selection()->IsTimerRunning());

    nav->SelectNavigationTool();
    EXPECT_FALSE(Preview()->GetSelectionMode());
}

TEST_F(NavigatorWindowsTest, TimerStepsThePhaseAndHoldsDuringDrags) {
    nav->SelectSelectionTool();
    nav->SetSelection(SelectionRect::MakePixelCopy(FloatRect(500, 200, 60, 40)));
    hlSelectionRectView* s = nav->Selection();
    const int32_t phase = s->GetPhase();  // the first tick at once stepped it
    // 244 ms after the first tick the phase still holds. One more millisecond, 245 in all, lets
    // the next tick step it, wrapping after 8.
    nav->clock += 244;
    PumpEvents(120);
    EXPECT_EQ(s->GetPhase(), phase);
    nav->clock += 1;
    EXPECT_TRUE(PumpUntil([&] { return s->GetPhase() == (phase + 1) % 8; }, 500));
}

TEST_F(NavigatorWindowsTest, ClickWithoutDragDeselectsAndEndsTheDrag) {
    nav->SelectSelectionTool();
    nav->SetSelection(SelectionRect::MakePixelCopy(FloatRect(500, 200, 60, 40)));
    const wxSize client = Preview()->GetClientSize();
    // Far from the selection: a press starts a new one, a release within 3 pixels removes it.
    SimMove(Preview(), 20, client.y - 20);
    sim.MouseDown();
    PumpEvents(60);
    EXPECT_EQ(nav->Selection()->GetDragMode(), hlSelectionRectView::kDragCreate);
    EXPECT_TRUE(Preview()->HasCapture());
    SimMove(Preview(), 23, client.y - 17);
    sim.MouseUp();
    PumpEvents(60);
    EXPECT_FALSE(nav->HasSelection());
    EXPECT_EQ(nav->Selection()->GetDragMode(), hlSelectionRectView::kDragNone);
    EXPECT_FALSE(Preview()->HasCapture());

    // The selection comes back: the timer runs and the handles show.
    nav->SetSelection(SelectionRect::MakePixelCopy(FloatRect(500, 200, 60, 40)));
    EXPECT_TRUE(nav->Selection()->IsTimerRunning());
}

TEST_F(NavigatorWindowsTest, DraggingOutASelectionScrollsAndClips) {
    nav->SelectSelectionTool();
    const wxSize client = Preview()->GetClientSize();
    const double startCentre = nav->GetCentre(IxaImageNavigator::kSpaceSource).x;
    SimMove(Preview(), client.x / 2, client.y / 2);
    // The source point under the press; the finished selection must start at its truncated
    // coordinates.
    const DoublePoint pressed = PreviewToSource(client.x / 2, client.y / 2);
    sim.MouseDown();
    PumpEvents(40);
    SimMove(Preview(), client.x / 2 + 40, client.y / 2 + 30);
    EXPECT_EQ(nav->Selection()->GetDragMode(), hlSelectionRectView::kDragCreate);
    // During the drag each change posts the selection's status text, so the last text describes
    // the current rectangle.
    ASSERT_FALSE(log->texts.empty());
    const SelectionRect mid = nav->GetSelection();
    EXPECT_EQ(log->texts.back(), hlSelectionRectView::StatusText(mid));
    // Past the right and bottom edges of the window: the view scrolls.
    for (int i = 1; i <= 30; ++i) SimMove(Preview(), client.x + 60, client.y + 60);
    EXPECT_GT(nav->GetCentre(IxaImageNavigator::kSpaceSource).x, startCentre);
    sim.MouseUp();
    PumpEvents(60);
    const SelectionRect r = nav->GetSelection();
    // After scrolling, the start corner stays at the source pixel first pressed, and the far
    // corner is clipped to the 1000 x 500 source.
    EXPECT_EQ(r.x, static_cast<float>(static_cast<int>(pressed.x)));
    EXPECT_EQ(r.y, static_cast<float>(static_cast<int>(pressed.y)));
    EXPECT_LE(r.x + r.width, 1000.0f);
    EXPECT_LE(r.y + r.height, 500.0f);
    EXPECT_EQ(r.y + r.height, 500.0f);  // the view reached the bottom
    EXPECT_EQ(nav->Selection()->GetDragMode(), hlSelectionRectView::kDragNone);
    // Only the release reports a selection change, once, and the timer starts on the finished
    // selection.
    EXPECT_EQ(nav->selectionChanges, 1);
    EXPECT_TRUE(nav->Selection()->IsTimerRunning());
    PumpEvents(100);
    testsupport::SaveScreenshot(frame, "navigator_selection");

    // Clearing the selection clears the status bar too.
    const size_t shown = log->texts.size();
    // Deselect posts an empty status text.
    nav->Deselect();
    ASSERT_EQ(log->texts.size(), shown + 1);
    EXPECT_EQ(log->texts.back(), "");
}

TEST_F(NavigatorWindowsTest, MovePastAnEdgeStopsThereAndTheTopHandleChangesOnlyYAndHeight) {
    nav->SelectSelectionTool();
    // With the view at the top-left and zoom 1, window pixels map one to one onto source pixels,
    // so the drags below are in source units.
    nav->SetCentre(0.0, 0.0);  // top-left of the image in view
    const FloatRect start(40, 40, 80, 60);
    nav->SetSelection(SelectionRect::MakePixelCopy(start));
    const IntRect w = nav->Selection()->GetWindowRect();

    // Moving: press inside, drag far up and left; the rectangle stops at the corner.
    SimMove(Preview(), w.x + w.width / 2, w.y + w.height / 2);
    sim.MouseDown();
    PumpEvents(40);
    EXPECT_EQ(nav->Selection()->GetDragMode(), hlSelectionRectView::kDragMove);
    // Moving 30 left and 20 up shifts the rectangle from (40, 40) to (10, 20) and keeps its size.
    SimMove(Preview(), w.x + w.width / 2 - 30, w.y + w.height / 2 - 20);
    EXPECT_EQ(FloatRect(nav->GetSelection()), FloatRect(10, 20, 80, 60));
    // Dragging on to (2, 2) would carry the corner past 0, so it stops at (0, 0) and keeps 80 x
    // 60.
    SimMove(Preview(), 2, 2);
    sim.MouseUp();
    PumpEvents(60);
    EXPECT_EQ(FloatRect(nav->GetSelection()), FloatRect(0, 0, 80, 60));

    // The top handle: down by 10 window pixels (zoom 1, destination = source).
    nav->SetSelection(SelectionRect::MakePixelCopy(start));
    const IntRect w2 = nav->Selection()->GetWindowRect();
    const IntRect top = hlSelectionRectView::HandleRect(w2, 1, false);
    // Pressing 3 pixels inside the 7 x 7 top handle starts a resize.
    SimMove(Preview(), top.x + 3, top.y + 3);
    sim.MouseDown();
    PumpEvents(40);
    EXPECT_EQ(nav->Selection()->GetDragMode(), hlSelectionRectView::kDragResize);
    // The pointer moves 20 right and 10 down. The top handle ignores the horizontal part, so only
    // y grows by 10 and the height shrinks by 10.
    SimMove(Preview(), top.x + 23, top.y + 13);
    sim.MouseUp();
    PumpEvents(60);
    const SelectionRect r = nav->GetSelection();
    EXPECT_EQ(r.x, start.x);
    EXPECT_EQ(r.width, start.width);
    EXPECT_EQ(r.y, start.y + 10);
    EXPECT_EQ(r.height, start.height - 10);
}

TEST_F(NavigatorWindowsTest, SpaceBarPansInSelectionMode) {
    nav->SelectSelectionTool();
    const wxSize client = Preview()->GetClientSize();
    SimMove(Preview(), client.x / 2, client.y / 2);
    // Holding space puts the preview in state 1, and a press while it is held starts panning in
    // state 2. The releases step back to 1 and then 0.
    sim.KeyDown(' ');
    ASSERT_TRUE(PumpUntil([&] { return Preview()->GetSpaceState() == 1; }, 1000));
    const FloatPoint c0 = nav->GetCentre(IxaImageNavigator::kSpacePreview);
    const double x0 = nav->GetCentre(IxaImageNavigator::kSpaceSource).x;
    (void)c0;
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return Preview()->GetSpaceState() == 2; }, 1000));
    // Dragging 50 pixels left moves the centre 50 source pixels right at zoom 1, within half a
    // pixel.
    SimMove(Preview(), client.x / 2 - 50, client.y / 2);
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return Preview()->GetSpaceState() == 1; }, 1000));
    EXPECT_NEAR(nav->GetCentre(IxaImageNavigator::kSpaceSource).x, x0 + 50, 0.5);
    EXPECT_FALSE(nav->HasSelection());  // the press made no selection
    sim.KeyUp(' ');
    EXPECT_TRUE(PumpUntil([&] { return Preview()->GetSpaceState() == 0; }, 1000));
}

}  // namespace

namespace {

// The panel and the navigation window belong to their parents and may
// outlive the navigator; their input then does nothing.
TEST_F(NavigatorWindowsTest, WindowsOutlivingTheNavigatorIgnoreInput) {
    wxWindow* navWindow = nav->GetNavigationWindow();
    wxScrollBar* bar = nav->GetHScrollBar();
    wxChoice* zoom = nav->GetZoomChoice();
    // The navigator is deleted and nulled so TearDown skips it, while its windows stay alive under
    // the frame.
    delete nav;
    nav = nullptr;
    // Mouse, scroll and choice events go to windows whose navigator is gone. The test passes if
    // none of them crashes and no capture is left.
    SendMouse(navWindow, wxEVT_LEFT_DOWN, 20, 20, true);
    SendMouse(navWindow, wxEVT_LEFT_UP, 20, 20, false);
    wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, bar->GetId(), 10, wxHORIZONTAL);
    e.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(e);
    wxCommandEvent c(wxEVT_CHOICE, zoom->GetId());
    c.SetInt(2);
    c.SetEventObject(zoom);
    zoom->GetEventHandler()->ProcessEvent(c);
    navWindow->Refresh();
    PumpEvents(50);
    EXPECT_FALSE(navWindow->HasCapture());
}

}  // namespace
