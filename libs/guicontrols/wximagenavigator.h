// The preview navigator as the user sees it: a document view that is also the
// navigator core, with its windows (the navigation thumbnail, the preview,
// two scroll bars and the zoom choice), the tool mode and the crop selection.
// Everything here runs on the main thread; the render thread never touches a
// window.
#pragma once

#include <wx/choice.h>
#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/docview.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdint>

#include "image/selectionrect.h"
#include "libs/guicontrols/imagenavigator.h"
#include "libs/guicontrols/selectionrectview.h"

class hlToolWindow;
class wxDC;

// Draws the rectangle of the image at its own place in the context; only that
// part when it is at most a third of the image, else the whole image.
void DrawImageToDC(const IxaImage* image, wxDC& dc, const IntRect& rect);
// The once-a-session notice that zooming does not resize the image.
void ShowPreviewZoomNotice();

// The two hand cursors of panning (16 x 16, hotspot at the palm).
const wxCursor& GetOpenHandCursor();
const wxCursor& GetClosedHandCursor();

class wxImageNavigator;

// The preview window: the visible part of the destination at the chosen zoom.
class PreviewWindow : public wxControl {
public:
    PreviewWindow(wxWindow* parent, wxImageNavigator* navigator);
    ~PreviewWindow() override;

    void SetImage(IxaImage* image) { m_image = image; }
    IxaImage* GetImage() const { return m_image; }
    // Draws the image (the part in area, in window pixels; all of it without
    // one), the reached-row line and the selection.
    void PaintImage(wxDC& dc, const IntRect* area = nullptr);
    // The window row of the reached-row line last drawn; -1 when none.
    int32_t GetRowLine() const { return m_rowLine; }
    void SetSelectionMode(bool on);
    bool GetSelectionMode() const { return m_selectionMode; }
    // The selection view; made when asked for with create.
    hlSelectionRectView* GetSelectionView(bool create);
    const hlSelectionRectView* GetSelectionView() const { return m_selection; }
    // 0 none, 1 space bar held, 2 panning while it is held.
    int32_t GetSpaceState() const { return m_spaceState; }

private:
    void OnEraseBackground(wxEraseEvent&) {}
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndPan();
    bool SelectionDragging() const { return m_selection && m_selection->IsDragging(); }
    wxPoint MousePosition() const;
    void OnRepaintTimer(wxTimerEvent& event);

    wxImageNavigator* m_navigator;
    IxaImage* m_image = nullptr;
    hlSelectionRectView* m_selection = nullptr;
    bool m_selectionMode = false;
    int32_t m_spaceState = 0;
    int32_t m_lastSize[2] = {0, 0};
    int32_t m_rowLine = -1;
    wxTimer m_repaintTimer;  // the next paint while the selection is dragged

    wxDECLARE_EVENT_TABLE();
};

class wxImageNavigator : public wxView, public IxaImageNavigator {
public:
    // The thumbnail window with the box of the visible area.
    class NavigationWindow : public wxControl {
    public:
        NavigationWindow(wxWindow* parent, wxImageNavigator* navigator, const wxSize& size);
        void SetImage(IxaImage* image) { m_image = image; }
        IxaImage* GetImage() const { return m_image; }
        void PaintImage(wxDC& dc);
        // The navigator is gone; the window may outlive it.
        void Detach() { m_navigator = nullptr; }

    private:
        void OnEraseBackground(wxEraseEvent&) {}
        void OnPaint(wxPaintEvent& event);
        void OnMouse(wxMouseEvent& event);
        void OnCaptureLost(wxMouseCaptureLostEvent& event);

        IxaImage* m_image = nullptr;
        wxImageNavigator* m_navigator;

        wxDECLARE_EVENT_TABLE();
    };

    class ScrollBar : public wxScrollBar {
    public:
        ScrollBar(wxWindow* parent, wxImageNavigator* navigator, long style, const wxSize& size);
        void Detach() { m_navigator = nullptr; }

    private:
        void OnScroll(wxScrollEvent& event);
        void OnFocus(wxFocusEvent&) {}

        wxImageNavigator* m_navigator;

        wxDECLARE_EVENT_TABLE();
    };

    class ComboBoxPreviewZoom : public wxChoice {
    public:
        ComboBoxPreviewZoom(wxWindow* parent, IxaImageNavigator* navigator);
        void Detach() { m_navigator = nullptr; }

        static constexpr int kZoomCount = 9;
        static const double kZooms[kZoomCount];

    private:
        void OnSelect(wxCommandEvent& event);

        IxaImageNavigator* m_navigator;

        wxDECLARE_EVENT_TABLE();
    };

    // The render thread: its body is the core's Render.
    class MyThread : public IxaThread {
    public:
        explicit MyThread(wxImageNavigator* navigator) : m_navigator(navigator) {}
        // Joined here: the base class waits only after this object's
        // members are gone, and Run uses them.
        ~MyThread() override { Join(); }
        void Run() override;

    private:
        wxImageNavigator* m_navigator;
    };

    // Flag bits of the constructor.
    static constexpr long kWithNavigation = 1, kWithZoom = 2;
    static constexpr int32_t kSelectionTool = 0, kNavigationTool = 1;

    wxImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent, long flags,
                     const wxString& zoomLabel);
    // A subclass whose render needs its own members (the preview job) stops
    // the render in its own destructor.
    ~wxImageNavigator() override;

    // --- the view
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;

    // --- operations the application implements
    virtual void OnSelectionChanged();
    virtual void Crop() {}
    virtual void FlipHorizontal() {}
    virtual void FlipVertical() {}
    virtual void RotateLeft() {}
    virtual void RotateRight() {}
    virtual void ResetImage() {}
    virtual void ResetSource() {}
    virtual void ResetSourceImage() {}
    virtual void UpdateFromDocument(wxView* sender, wxObject* hint) { (void)sender, (void)hint; }
    virtual void CreatePreviewResizer() {}
    virtual void DeletePreviewResizer() {}

    // --- the render thread, the clock and the stop
    // Aborts the render and waits until its thread has ended; the thread and
    // the preview job are gone afterwards.
    void StopRender() override;
    // Monotonic milliseconds, low 32 bits.
    uint32_t GetTimeMs() override;
    void DeleteRenderThread(IxaThread* thread) override;
    void SleepMs(int32_t ms) override;
    IxaThread* CreateRenderThread() override;
    bool IsRenderThreadRunning(IxaThread* thread) override;
    // After the abort flag is raised: lets the running render notice it at
    // its next poll instead of at its next progress report.
    virtual void WakeRenderForAbort() {}

    // --- the core's window operations
    void UpdateScrollBars() override;
    void ShowNavigationImage(IxaImage* image) override;
    void ShowPreviewImage(IxaImage* image) override;
    void ShowPreviewPart(IxaImage* image, const IntRect& changed) override;

    // --- tools and selection
    // The tool window above the panel (once; nothing when create is false).
    void CreateToolWindow(bool create);
    hlToolWindow* GetToolWindow() const { return m_toolWindow; }
    void SetTool(int32_t mode);
    void SelectSelectionTool();
    void SelectNavigationTool() { SetTool(kNavigationTool); }
    int32_t GetToolMode() const { return m_toolMode; }
    // In source pixels.
    SelectionRect GetSelection();
    bool HasSelection() const;
    void SetSelection(const SelectionRect& rect);
    void ClearSelection();
    void Deselect();

    wxPanel* GetPanel() const { return m_panel; }
    wxSizer* GetSizer() const { return m_sizer; }
    NavigationWindow* GetNavigationWindow() const { return m_navigationWindow; }
    PreviewWindow* GetPreviewWindow() const { return m_previewWindow; }
    ScrollBar* GetHScrollBar() const { return m_hScrollBar; }
    ScrollBar* GetVScrollBar() const { return m_vScrollBar; }
    ComboBoxPreviewZoom* GetZoomChoice() const { return m_zoomChoice; }
    // The finished rows of the running render, for the reached-row line.
    int32_t GetRefreshedRows() const { return IsRendering() ? m_lastRefresh.height : 0; }

protected:
    bool m_quickDrawBeforeRender = true;
    hlToolWindow* m_toolWindow = nullptr;  // made by CreateToolWindow
    wxBoxSizer* m_sizer = nullptr;
    wxWindow* m_parent;
    NavigationWindow* m_navigationWindow = nullptr;
    wxPanel* m_panel = nullptr;
    PreviewWindow* m_previewWindow = nullptr;
    ScrollBar* m_hScrollBar = nullptr;
    ScrollBar* m_vScrollBar = nullptr;
    wxStaticText* m_zoomLabel = nullptr;
    ComboBoxPreviewZoom* m_zoomChoice = nullptr;
    int32_t m_toolMode = kNavigationTool;
};
