/*
 * Implements the image navigator's windows and the control of its render thread. An optional
 * navigation window shows an overview image and turns mouse drags into StartDrag, DragTo and
 * EndDrag calls. Two scroll bars and a zoom choice feed SetCentre and SetZoom. The preview window
 * paints the rendered image, the line reached by the render and the selection, and sends each
 * mouse event either to its lazily created hlSelectionRectView or to panning. Holding the space
 * key switches to panning while in selection mode; m_spaceState follows this, with 0 meaning not
 * held, 1 held and 2 panning started under it. The navigator builds this layout, forwards document
 * updates to the tool row and stops the render thread, using a shared stopping flag while the
 * thread is deleted.
 */
#include "libs/guicontrols/wximagenavigator.h"

#include <wx/dcbuffer.h>
#include <wx/region.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "common/previewstop.h"
#include "common/resizebase.h"
#include "libs/guicontrols/toolwindow.h"
#include "libs/wxkr/appshell.h"
#include "libs/wxkr/pmsgbox.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/translate.h"

namespace {

const wxColour kRowLineColour(0x80, 0x80, 0x80);
// The delay before the next repaint that keeps the ants moving while the selection is dragged.
constexpr int kRepaintWhileDraggingMs = 10;

// The hand pictures: X black outline, o white hand, . magenta (transparent).
const char* const kOpenHand[16] = {
    ".......XX.......", "...XX.XooXXX....", "..XooXXooXooX...", "..XooXXooXooX.X.",
    "...XooXooXooXXoX", "...XooXooXooXooX", ".XX.XooooooooooX", "XooXXoooooooooX.",
    "XoooXoooooooooX.", ".XoooooooooooX..", "..XooooooooooX..", "..XoooooooooX...",
    "...XooooooooX...", "....XoooooooX...", ".....XooooooX...", ".....XooooooX...",
};
const char* const kClosedHand[16] = {
    "................", "................", "................", "....XX.XX.XX....",
    "...XooXooXooXX..", "...XooooooooXoX.", "....XoooooooooX.", "...XXoooooooooX.",
    "..XooooooooooX..", "..XooooooooooX..", "...XoooooooooX..", "...XooooooooX...",
    "....XoooooooX...", ".....XooooooX...", ".....XooooooX...", "................",
};
// The centre of the 16x16 hand pictures, so the cursor grabs at the middle of the hand.
constexpr int kHotspotX = 8, kHotspotY = 8;

// Works like MakeGridImage but with a black outline and no blue. Magenta cells become the
// transparent mask, and the hotspot options place the click point before the image is turned into
// a cursor.
wxCursor MakeHandCursor(const char* const rows[16]) {
    wxImage image(16, 16, false);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const char c = rows[y][x];
            if (c == 'X')
                image.SetRGB(x, y, 0, 0, 0);
            else if (c == 'o')
                image.SetRGB(x, y, 255, 255, 255);
            else
                image.SetRGB(x, y, 255, 0, 255);
        }
    image.SetMaskColour(255, 0, 255);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, kHotspotX);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, kHotspotY);
    return wxCursor(image);
}

bool g_zoomNoticeShown = false;

}  // namespace

// The function-local static builds the cursor on the first call only; every later call returns
// that same object.
const wxCursor& GetOpenHandCursor() {
    static const wxCursor cursor = MakeHandCursor(kOpenHand);
    return cursor;
}

const wxCursor& GetClosedHandCursor() {
    static const wxCursor cursor = MakeHandCursor(kClosedHand);
    return cursor;
}

// Clips rect to the image first. When the clipped area is at most a third of the image (the
// integer ratio is at least 3), only that part is drawn through a sub-image, and otherwise the
// whole image is drawn at 0,0. Example: for an 800x600 image (480000 pixels), a 200x200 clip gives
// 480000 / 40000 = 12, so it takes the sub-image path; a 600x500 clip gives 1, so the whole image
// is drawn.
void DrawImageToDC(const IxaImage* image, wxDC& dc, const IntRect& rect) {
    if (!image || !image->HasPixels()) return;
    const IntRect c = rect.Intersection(IntRect(0, 0, image->GetWidth(), image->GetHeight()));
    const int64_t area = int64_t{c.width} * c.height;
    // Returns with nothing drawn when rect lies entirely outside the image.
    if (c.width <= 0 || c.height <= 0 || area == 0) return;
    if (int64_t{image->GetWidth()} * image->GetHeight() / area >= 3) {
        static IxaImage spare;
        // One static image is reused for every partial draw: it is attached to the pixels of c,
        // drawn at c's own position, and then detached.
        spare.AttachSubImage(const_cast<IxaImage&>(*image), c.x, c.y, c.width, c.height);
        spare.DrawToDC(dc, c.x, c.y);
        // Detaches the spare image so it no longer refers to this image's pixels once the draw is
        // done.
        spare.Attach(nullptr, 0, 0, image->GetFormat());
    } else {
        image->DrawToDC(dc, 0, 0);
    }
}

// The dialog is keyed "PreviewZoomWarning" and given the common config, which is where its "don't
// display again" box is stored. The config is taken just for the call and released right after it.
void ShowPreviewZoomNotice() {
    wxPMessageDialogOptions options;
    options.m_checkLabel = Translate(L"Don't display this message again");
    wxConfigBase* config = GetCommonConfig();
    const ApplicationShell& shell = GetApplicationShell();
    wxPMessageBox("PreviewZoomWarning",
                  Translate(L"Note that this option doesn't actually resize the image. It merely magnifies the "
                            L"preview temporarily."),
                  shell.GetDisplayName(), wxOK | wxICON_EXCLAMATION, shell.GetTopFrame(), config, &options);
    ReleaseCommonConfig();
}

// ---------------------------------------------------------------------------
// The navigation window

wxBEGIN_EVENT_TABLE(wxImageNavigator::NavigationWindow, wxControl)
    EVT_PAINT(wxImageNavigator::NavigationWindow::OnPaint)
    EVT_ERASE_BACKGROUND(wxImageNavigator::NavigationWindow::OnEraseBackground)
    EVT_MOUSE_EVENTS(wxImageNavigator::NavigationWindow::OnMouse)
    EVT_MOUSE_CAPTURE_LOST(wxImageNavigator::NavigationWindow::OnCaptureLost)
wxEND_EVENT_TABLE()

wxImageNavigator::NavigationWindow::NavigationWindow(wxWindow* parent, wxImageNavigator* navigator,
                                                     const wxSize& size)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, size, wxSUNKEN_BORDER | wxCLIP_CHILDREN | wxTAB_TRAVERSAL,
                wxDefaultValidator, "control"),
      m_navigator(navigator) {
    SetMinSize(size);
    // The paint handler draws the whole client area, so the toolkit does not clear the background
    // first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_SIZING));
}

void wxImageNavigator::NavigationWindow::PaintImage(wxDC& dc) {
    if (m_image) DrawImageToDC(m_image, dc, IntRect(0, 0, m_image->GetWidth(), m_image->GetHeight()));
}

void wxImageNavigator::NavigationWindow::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintImage(dc);
}

// The mouse is captured on press so that a drag continues when the pointer leaves the window. The
// move step reaches the navigator only while a button is down and the capture is held. Every event
// is skipped so default handling still runs.
void wxImageNavigator::NavigationWindow::OnMouse(wxMouseEvent& event) {
    if (!m_navigator) {
        event.Skip();
        return;
    }
    if (event.LeftDown()) {
        if (!HasCapture()) CaptureMouse();
        m_navigator->StartDrag(event.GetX(), event.GetY(), false);
    } else if (event.LeftUp()) {
        if (HasCapture()) ReleaseMouse();
        m_navigator->EndDrag();
    } else if (event.Moving() || event.Dragging()) {
        if (event.ButtonIsDown(wxMOUSE_BTN_ANY) && HasCapture()) m_navigator->DragTo(event.GetX(), event.GetY());
    }
    event.Skip();
}

// Ends the navigator's drag when capture is taken away, so no drag stays open without a button
// release.
void wxImageNavigator::NavigationWindow::OnCaptureLost(wxMouseCaptureLostEvent&) {
    if (m_navigator) m_navigator->EndDrag();
}

// ---------------------------------------------------------------------------
// Scroll bars and the zoom choice

wxBEGIN_EVENT_TABLE(wxImageNavigator::ScrollBar, wxScrollBar)
    EVT_SCROLL(wxImageNavigator::ScrollBar::OnScroll)
    EVT_SET_FOCUS(wxImageNavigator::ScrollBar::OnFocus)
wxEND_EVENT_TABLE()

wxImageNavigator::ScrollBar::ScrollBar(wxWindow* parent, wxImageNavigator* navigator, long style,
                                       const wxSize& size)
    : wxScrollBar(parent, wxID_ANY, wxDefaultPosition, size, style, wxDefaultValidator, "scrollBar"),
      m_navigator(navigator) {}

// Turns the thumb's middle into a fraction of the range and passes -1 for the axis this bar does
// not control. Example: range 1000, thumb 200, position 300 gives (300 + 100) / 1000 = 0.4. The
// thumb size is halved with integer division.
void wxImageNavigator::ScrollBar::OnScroll(wxScrollEvent& event) {
    const int range = GetRange();
    if (range <= 0 || !m_navigator) return;
    const double centre = (event.GetPosition() + GetThumbSize() / 2) / static_cast<double>(range);
    if (IsVertical())
        m_navigator->SetCentre(-1, centre);
    else
        m_navigator->SetCentre(centre, -1);
}

// The zoom factors offered in order; each label is the factor times 100, rounded, followed by "%",
// for example "25%" and "175%".
const double wxImageNavigator::ComboBoxPreviewZoom::kZooms[kZoomCount] = {0.25, 0.5,  1.0, 1.25, 1.5,
                                                                          1.75, 2.0, 3.0, 4.0};

wxBEGIN_EVENT_TABLE(wxImageNavigator::ComboBoxPreviewZoom, wxChoice)
    EVT_CHOICE(wxID_ANY, wxImageNavigator::ComboBoxPreviewZoom::OnSelect)
wxEND_EVENT_TABLE()

wxImageNavigator::ComboBoxPreviewZoom::ComboBoxPreviewZoom(wxWindow* parent, IxaImageNavigator* navigator)
    : wxChoice(parent, wxID_ANY), m_navigator(navigator) {
    int selected = -1;
    for (int i = 0; i < kZoomCount; ++i) {
        Append(wxString::Format("%s%%", wxString::Format("%.0f", kZooms[i] * 100)));
        // Picks the first entry whose whole part is 1, which is 1.0 at index 2. The entries 1.25,
        // 1.5 and 1.75 also truncate to 1 but come later, so they are never picked.
        if (selected < 0 && static_cast<int>(kZooms[i]) == 1) selected = i;
    }
    SetSelection(selected);
}

void wxImageNavigator::ComboBoxPreviewZoom::OnSelect(wxCommandEvent& event) {
    const int i = event.GetSelection();
    if (i < 0 || i >= kZoomCount || !m_navigator) return;
    // The notice appears at most once per process, on the first choice other than 100%. The
    // dialog's own check box can suppress it across runs.
    if (kZooms[i] != 1.0 && !g_zoomNoticeShown) {
        g_zoomNoticeShown = true;
        ShowPreviewZoomNotice();
    }
    m_navigator->SetZoom(kZooms[i]);
}

// ---------------------------------------------------------------------------
// The preview window

wxBEGIN_EVENT_TABLE(PreviewWindow, wxControl)
    EVT_ERASE_BACKGROUND(PreviewWindow::OnEraseBackground)
    EVT_PAINT(PreviewWindow::OnPaint)
    EVT_SIZE(PreviewWindow::OnSize)
    EVT_MOUSE_EVENTS(PreviewWindow::OnMouse)
    EVT_IDLE(PreviewWindow::OnIdle)
    EVT_KEY_DOWN(PreviewWindow::OnKey)
    EVT_MOUSE_CAPTURE_LOST(PreviewWindow::OnCaptureLost)
wxEND_EVENT_TABLE()

PreviewWindow::PreviewWindow(wxWindow* parent, wxImageNavigator* navigator)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxSUNKEN_BORDER | wxCLIP_CHILDREN | wxTAB_TRAVERSAL | wxWANTS_CHARS, wxDefaultValidator,
                "control"),
      m_navigator(navigator), m_repaintTimer(this) {
    // The repaint timer is owned by this window and sends its events here, so OnRepaintTimer
    // receives them.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_TIMER, &PreviewWindow::OnRepaintTimer, this);
}

// Stops the timer and gives back mouse capture before the window goes away. The selection view is
// owned here and deleted with the window.
PreviewWindow::~PreviewWindow() {
    m_repaintTimer.Stop();
    if (HasCapture()) ReleaseMouse();
    delete m_selection;
}

// Creates the view on the first call that asks for it; with create false the result may be null.
hlSelectionRectView* PreviewWindow::GetSelectionView(bool create) {
    if (!m_selection && create) m_selection = new hlSelectionRectView(this, m_navigator);
    return m_selection;
}

void PreviewWindow::PaintImage(wxDC& dc, const IntRect* area) {
    if (!m_image) return;
    // Read before drawing; a value above 0 means a render is in progress and the grey line must be
    // drawn.
    const int32_t rows = m_navigator->GetRefreshedRows();
    DrawImageToDC(m_image, dc, area ? *area : IntRect(0, 0, m_image->GetWidth(), m_image->GetHeight()));
    // Reset every paint so that ShowPreviewPart only adds a line that was actually drawn this
    // time.
    m_rowLine = -1;
    if (rows > 0) {
        // The row the render has reached, in plain grey over the image.
        const IntRect r = RoundRect(m_navigator->GetVisibleRect(IxaImageNavigator::kSpacePreview));
        // Example: zoom 2, rows 50 and a visible rect starting at y 10 give 2 * 48 + 10 = 106.
        const int y = static_cast<int>(m_navigator->GetZoom() * (rows - 2) + r.y);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(kRowLineColour));
        dc.DrawRectangle(r.x, y, r.width, 1);
        dc.SetBrush(wxNullBrush);
        dc.SetPen(wxNullPen);
        m_rowLine = y;
    }
    // HasSelection is true only when the view exists, so m_selection is not null here.
    if (m_navigator->HasSelection()) {
        if (m_selection->IsDragging())
            m_selection->DrawWhileDragging(dc);
        else
            m_selection->Draw(dc, 8 - m_selection->GetPhase(), true);
    }
}

void PreviewWindow::OnPaint(wxPaintEvent&) {
    {
        // The toolkit buffers the window itself: no second buffer. Only the
        // part to be repainted is drawn.
        wxAutoBufferedPaintDC dc(this);
        // An empty update box means no part was named, so the whole image is painted.
        const wxRect box = GetUpdateRegion().GetBox();
        const IntRect area(box.x, box.y, box.width, box.height);
        PaintImage(dc, box.IsEmpty() ? nullptr : &area);
    }
    // Keeps the ants marching while the selection is dragged; a timer rather
    // than a sleep here, which would hold the event loop in paint after paint.
    if (m_navigator->HasSelection() && SelectionDragging() && !m_repaintTimer.IsRunning())
        m_repaintTimer.StartOnce(kRepaintWhileDraggingMs);
}

void PreviewWindow::OnRepaintTimer(wxTimerEvent&) {
    if (m_navigator->HasSelection() && SelectionDragging()) Refresh(false);
}

// Zero and negative sizes never reach the navigator. A change of exactly one pixel in both
// directions is dropped as well, yet m_lastSize still takes the new size. Example: going from
// 400x300 to 401x301 is ignored, while going to 401x300 calls SetPreviewSize.
void PreviewWindow::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    const int32_t w = size.x, h = size.y;
    if (w > 0 && h > 0 && (w != m_lastSize[0] || h != m_lastSize[1])) {
        // A change of exactly one pixel both ways comes from the layout
        // shuffling, not from the user; it would throw the render away.
        if (!(std::abs(w - m_lastSize[0]) == 1 && std::abs(h - m_lastSize[1]) == 1))
            m_navigator->SetPreviewSize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    }
    m_lastSize[0] = w;
    m_lastSize[1] = h;
    event.Skip();
}

// Gives the pointer position where no mouse event is at hand: idle, lost capture and the tool
// switch.
wxPoint PreviewWindow::MousePosition() const { return ScreenToClient(wxGetMousePosition()); }

// Skipped by default. In selection mode with space not held, the selection view gets the event and
// cancels the skip when it uses it; every other case pans. Nothing happens without a valid view.
void PreviewWindow::OnMouse(wxMouseEvent& event) {
    event.Skip();
    if (!m_navigator->IsViewValid()) return;
    // Space is also checked here, not only in OnIdle, so a press made with space already down pans
    // at once. This check is never made in the middle of a selection drag.
    if (m_selectionMode && m_spaceState == 0 && !SelectionDragging() && wxGetKeyState(WXK_SPACE)) m_spaceState = 1;
    if (m_spaceState == 0 && m_selectionMode) {
        if (GetSelectionView(true)->HandleMouseEvent(event)) event.Skip(false);
        return;
    }
    if (event.LeftDown()) {
        // State 2 marks a pan that began while space was held.
        if (m_spaceState == 1) m_spaceState = 2;
        if (!HasCapture()) CaptureMouse();
        SetCursor(GetClosedHandCursor());
        m_navigator->StartDrag(event.GetX(), event.GetY(), true);
    } else if (event.LeftUp()) {
        if (HasCapture()) ReleaseMouse();
        EndPan();
    } else if (event.Dragging() && HasCapture()) {
        m_navigator->DragTo(event.GetX(), event.GetY());
    }
}

void PreviewWindow::EndPan() {
    m_navigator->EndDrag();
    // A pan begun under space returns to state 1, the ready state, and OnIdle drops it to 0 once
    // space is released.
    if (m_spaceState != 0) m_spaceState = 1;
    SetCursor(GetOpenHandCursor());
}

// Space is polled on idle rather than waited for as a key event. Only state 1 changes back to 0,
// which gives the selection view its cursor again; a pan in progress (state 2) is left alone.
void PreviewWindow::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (!m_selection || !m_selectionMode || SelectionDragging()) return;
    const bool space = wxGetKeyState(WXK_SPACE);
    if (space && m_spaceState == 0) {
        SetCursor(GetOpenHandCursor());
        m_spaceState = 1;
    } else if (!space && m_spaceState == 1) {
        m_selection->UpdateCursor(MousePosition());
        m_spaceState = 0;
    }
}

void PreviewWindow::OnKey(wxKeyEvent& event) {
    // Escape is used up only when there is a selection to drop; every other key passes on.
    if (m_navigator->HasSelection() && event.GetKeyCode() == WXK_ESCAPE) {
        m_navigator->Deselect();
        return;
    }
    event.Skip();
}

// Ends a pan in navigation mode or under space. Otherwise it ends the selection drag at the
// pointer's current place, because no release event will come.
void PreviewWindow::OnCaptureLost(wxMouseCaptureLostEvent&) {
    if (m_spaceState != 0 || !m_selectionMode) {
        if (HasCapture()) ReleaseMouse();
        EndPan();
    } else if (m_selection) {
        m_selection->EndDrag(MousePosition());
    }
}

void PreviewWindow::SetSelectionMode(bool on) {
    m_selectionMode = on;
    // Creates the view on entering selection mode so the cursor at once matches the handle or area
    // under the pointer.
    if (on) GetSelectionView(true)->UpdateCursor(MousePosition());
    Refresh(false);
}

// ---------------------------------------------------------------------------
// The navigator

wxImageNavigator::wxImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent, long flags,
                                   const wxString& zoomLabel)
    : m_parent(parent) {
    // The navigation window is optional and goes under navParent when one is given.
    if (flags & kWithNavigation)
        m_navigationWindow =
            new NavigationWindow(navParent ? navParent : parent, this, wxSize(navWidth, navHeight));
    m_panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                          "panel");
    m_previewWindow = new PreviewWindow(m_panel, this);
    const int vWidth = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
    const int hHeight = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y);
    // A metric of 0 or less falls back to -1, the default size.
    const wxSize vSize(vWidth > 0 ? vWidth : -1, -1), hSize(-1, hHeight > 0 ? hHeight : -1);
    if (flags & kWithZoom) {
        m_zoomLabel = new wxStaticText(m_panel, wxID_ANY, zoomLabel, wxDefaultPosition, wxDefaultSize, 0,
                                       "staticText");
        m_zoomChoice = new ComboBoxPreviewZoom(m_panel, this);
    }
    m_hScrollBar = new ScrollBar(m_panel, this, wxSB_HORIZONTAL, hSize);
    m_vScrollBar = new ScrollBar(m_panel, this, wxSB_VERTICAL, vSize);

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(m_previewWindow, 1, wxEXPAND);
    top->Add(m_vScrollBar, 0, wxEXPAND);
    column->Add(top, 1, wxEXPAND);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    if (m_zoomLabel) bottom->Add(m_zoomLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    if (m_zoomChoice) bottom->Add(m_zoomChoice, 0, wxRIGHT, 4);
    bottom->Add(m_hScrollBar, 1, wxALIGN_CENTER_VERTICAL);
    // Shifts the end of the horizontal bar in by the width of the vertical bar, so it ends where
    // the preview does.
    bottom->AddSpacer(m_vScrollBar->GetBestSize().x);
    column->Add(bottom, 0, wxEXPAND);
    m_panel->SetSizer(column);

    // The outer sizer; CreateToolWindow later inserts the tool row at index 0.
    m_sizer = new wxBoxSizer(wxVERTICAL);
    m_sizer->Add(m_panel, 1, wxEXPAND);

    if (m_navigationWindow) {
        const wxSize client = m_navigationWindow->GetClientSize();
        // Sizes below 0 are clamped to 0 before the conversion to unsigned.
        SetNavigationSize(static_cast<uint32_t>(std::max(0, client.x)), static_cast<uint32_t>(std::max(0, client.y)));
    }
    SetTool(kNavigationTool);
}

wxImageNavigator::~wxImageNavigator() {
    // Called with its class qualifier, so this class's StopRender runs during destruction. The
    // render stops before any window is taken down.
    wxImageNavigator::StopRender();
    m_viewDocument = nullptr;
    if (m_navigationWindow) {
        m_navigationWindow->SetImage(nullptr);
        m_navigationWindow->Detach();
    }
    // These belong to their parents and may outlive the navigator.
    m_hScrollBar->Detach();
    m_vScrollBar->Detach();
    if (m_zoomChoice) m_zoomChoice->Detach();
    if (m_previewWindow) {
        m_previewWindow->SetImage(nullptr);
        // The selection timer is stopped before the preview window and its view are deleted.
        if (hlSelectionRectView* selection = m_previewWindow->GetSelectionView(false)) selection->StopTimer();
        delete m_previewWindow;
        m_previewWindow = nullptr;
    }
}

void wxImageNavigator::OnUpdate(wxView* sender, wxObject* hint) {
    UpdateFromDocument(sender, hint);
    // The tool row, if any, is brought in line with the updated document.
    if (m_toolWindow) m_toolWindow->EnableButtons(HasSelection(), IsViewValid());
}

void wxImageNavigator::OnSelectionChanged() {
    if (m_toolWindow) m_toolWindow->EnableCrop(HasSelection());
}

// The position is the visible start scaled to preview pixels; the thumb and page are the preview
// size; the range is the whole scaled image. Example: dest width 1000, zoom 2 and v.x 0.25 give
// position 500 in a range of 2000. OnScroll turns such positions back into a centre.
void wxImageNavigator::UpdateScrollBars() {
    if (!m_hScrollBar || !m_vScrollBar) return;
    const FloatRect v = GetVisibleRect(kSpaceRelative);
    const auto zoom = static_cast<float>(m_zoom);
    m_hScrollBar->SetScrollbar(static_cast<int>(m_destWidth * v.x * zoom), static_cast<int>(m_previewWidth),
                               static_cast<int>(m_destWidth * zoom), static_cast<int>(m_previewWidth), true);
    m_vScrollBar->SetScrollbar(static_cast<int>(m_destHeight * v.y * zoom), static_cast<int>(m_previewHeight),
                               static_cast<int>(m_destHeight * zoom), static_cast<int>(m_previewHeight), true);
}

void wxImageNavigator::ShowNavigationImage(IxaImage* image) {
    if (!m_navigationWindow) return;
    m_navigationWindow->SetImage(image);
    // Update after Refresh paints at once instead of waiting for the event loop.
    m_navigationWindow->Refresh(false);
    m_navigationWindow->Update();
}

void wxImageNavigator::ShowPreviewImage(IxaImage* image) {
    if (!m_previewWindow) return;
    m_previewWindow->SetImage(image);
    if (!image)
        if (hlSelectionRectView* selection = m_previewWindow->GetSelectionView(false)) selection->StopTimer();
    m_previewWindow->Refresh(false);
    m_previewWindow->Update();
}

void wxImageNavigator::ShowPreviewPart(IxaImage* image, const IntRect& changed) {
    // A missing window, a null image or an image other than the one shown falls back to a full
    // repaint.
    if (!m_previewWindow || !image || m_previewWindow->GetImage() != image) {
        ShowPreviewImage(image);
        return;
    }
    // The changed rows, and the reached-row line where it was drawn.
    wxRect area(changed.x, changed.y, changed.width, changed.height);
    const int32_t line = m_previewWindow->GetRowLine();
    // Adds the previous reached-row line across the full width so the old line is painted over.
    // Example: changed rows (0, 100, 400, 20) with the line at 90 give the area from y 90 to 120.
    if (line >= 0) area.Union(wxRect(0, line, m_previewWindow->GetClientSize().x, 1));
    m_previewWindow->Refresh(false, &area);
    m_previewWindow->Update();
}

void wxImageNavigator::SetTool(int32_t mode) {
    // The mode is stored before the window check, so a later tool row still gets it through
    // CreateToolWindow.
    m_toolMode = mode;
    if (!m_previewWindow) return;
    // Every mode other than the navigation tool turns on selection mode.
    if (mode == kNavigationTool) {
        m_previewWindow->SetSelectionMode(false);
        m_previewWindow->SetCursor(GetOpenHandCursor());
    } else {
        m_previewWindow->SetSelectionMode(true);
    }
    if (m_toolWindow) m_toolWindow->SetTool(mode);
}

void wxImageNavigator::SelectSelectionTool() { SetTool(kSelectionTool); }

// Creates the selection view if needed, so a rectangle is always returned.
SelectionRect wxImageNavigator::GetSelection() { return m_previewWindow->GetSelectionView(true)->GetRect(); }

bool wxImageNavigator::HasSelection() const {
    if (!IsViewValid() || !m_previewWindow) return false;
    // Called through a const pointer, since this method is const.
    const hlSelectionRectView* selection = static_cast<const PreviewWindow*>(m_previewWindow)->GetSelectionView();
    if (!selection) return false;
    const SelectionRect r = selection->GetRect();
    // A valid rectangle of zero width or height counts as no selection.
    return r.IsValid() && r.width > 0 && r.height > 0;
}

void wxImageNavigator::SetSelection(const SelectionRect& rect) {
    if (!m_previewWindow) return;
    // Only creates a view for a valid rectangle, so clearing before any selection exists makes no
    // view.
    if (m_previewWindow->GetSelectionView(false) || rect.IsValid())
        m_previewWindow->GetSelectionView(true)->SetRectSourceCoords(rect);
}

void wxImageNavigator::ClearSelection() {
    // Only stops the selection's timer; the rectangle itself stays.
    if (HasSelection()) m_previewWindow->GetSelectionView(false)->StopTimer();
}

void wxImageNavigator::Deselect() {
    // An empty pixel rectangle fails HasSelection's size test. The notification then turns Crop
    // off.
    SetSelection(SelectionRect::MakePixelRect());
    OnSelectionChanged();
}

// ---------------------------------------------------------------------------
// The render thread

void wxImageNavigator::MyThread::Run() { m_navigator->Render(m_navigator->m_quickDrawBeforeRender); }

void wxImageNavigator::StopRender() {
    // A height of -1 and an empty window rectangle reset what was last refreshed, for the next
    // render.
    m_lastRefresh.height = -1;
    m_lastRefreshWindow = IntRect(0, 0, 0, 0);
    // Whatever changes the view marks it dirty after stopping; a mark left
    // from before would restart a render begun by the Preview command.
    m_dirty = false;
    // The abort flag is raised and the thread woken before it is deleted, so it can leave its work
    // rather than be waited on.
    SetPreviewAbort(1);
    WakeRenderForAbort();
    {
        IxaThreadLocker lock(m_renderStatusLock, __LINE__, __FILE__);
        // Marked idle under the status lock so readers that take the lock see the stop.
        m_renderStatus.store(kRenderIdle, std::memory_order_release);
    }
    IxaThread* thread = m_renderThread;
    // The member is cleared before the deletion, so nothing reaches the thread through the
    // navigator during it.
    m_renderThread = nullptr;
    // A render that finished before this stop belongs to the old view.
    ForgetFinishedRender();
    if (!thread) return;
    // The edit commands wait for the image until the thread is gone.
    const bool outer = !g_navigatorStopping.exchange(true);
    DeleteRenderThread(thread);
    if (outer) g_navigatorStopping.store(false);
}

// Milliseconds of the steady clock cut to 32 bits; the value wraps about every 49.7 days, but
// unsigned differences between two readings stay correct across the wrap.
uint32_t wxImageNavigator::GetTimeMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void wxImageNavigator::DeleteRenderThread(IxaThread* thread) {
    if (!thread) return;
    // The thread is deleted before its preview resizer, the reverse of the order in which
    // CreateRenderThread makes them.
    delete thread;
    DeletePreviewResizer();
}

void wxImageNavigator::SleepMs(int32_t ms) {
    // The main thread sleeps with wxMilliSleep, with negative values clamped to 0; every other
    // thread uses IxaThread::Sleep.
    if (IxaThread::IsMainThread())
        wxMilliSleep(static_cast<unsigned long>(std::max(0, ms)));
    else
        IxaThread::Sleep(ms);
}

IxaThread* wxImageNavigator::CreateRenderThread() {
    auto* thread = new MyThread(this);
    // The resizer exists before the thread starts. If the start fails, both are undone and null is
    // returned.
    CreatePreviewResizer();
    if (thread->Start(ResizeBase::GetRenderPriority()) != wxTHREAD_NO_ERROR) {
        delete thread;
        DeletePreviewResizer();
        return nullptr;
    }
    return thread;
}

bool wxImageNavigator::IsRenderThreadRunning(IxaThread* thread) {
    // Counts as running only when the thread, its implementation and the live state are all
    // present.
    return thread && thread->GetImpl() && thread->GetImpl()->IsAlive();
}
