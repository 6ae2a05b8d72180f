// The window-independent core of the preview navigator: view geometry over
// five coordinate spaces, the navigation thumbnail with the box of the visible
// area, the quick scaled preview, and the scheduling of preview renders on a
// worker thread.
//
// Coordinate spaces, numbered as the conversions number them:
//   0 relative (fractions of the image), 1 source pixels, 2 destination
//   pixels, 3 navigation window pixels, 4 preview window pixels.
// The preview window shows the destination image at m_zoom window pixels per
// destination pixel, with the view centre in the middle of the window.
//
// Everything runs on the main thread except Render and what it calls (the
// quick draw and RenderPreview), which run on the render thread. StartRender
// prepares on the main thread everything the render thread writes into (the
// render view, its origin, whether the quick draw is needed), so that the
// render thread touches no image the main thread paints from. Lock order:
// m_renderStatusLock first; m_previewAbortFlagLock and m_bJustFinishedLock are
// taken inside it, never the reverse.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/geometry.h"
#include "base/ixaimage.h"
#include "base/pixelformat.h"
#include "base/threads.h"
#include "libs/guicontrols/navsourceimage.h"

class ImageNavigatorBase {
public:
    ImageNavigatorBase() = default;
    ImageNavigatorBase(const ImageNavigatorBase&) = delete;
    ImageNavigatorBase& operator=(const ImageNavigatorBase&) = delete;
    virtual ~ImageNavigatorBase() = default;

    // Copies the finished rows (counted from the top of the render view) to
    // the preview; -99 means all rows.
    virtual void RefreshPreview(int32_t rows) = 0;
    virtual void DrawNavigationImage(const IntRect& thumb) = 0;
    virtual void DrawNavigation(const IntRect& box) = 0;
    virtual void DrawPreview(const FloatRect& sourceRect, const IntRect& windowRect, bool drawImage) = 0;
    virtual void UpdateScrollBars() = 0;
    virtual void StartRender() = 0;
    virtual void StopRender() = 0;
    // Milliseconds of any origin; only 32-bit differences are used.
    virtual uint32_t GetTimeMs() = 0;
    virtual void DeleteRenderThread(IxaThread* thread) { (void)thread; }

    // Auto Preview: render on its own after a view change.
    void SetAutoPreview(bool on) { m_autoPreview = on; }
    bool GetAutoPreview() const { return m_autoPreview; }

protected:
    bool m_autoPreview = true;
    IxaThread* m_renderThread = nullptr;  // owned; the running or finished render
    bool m_geometryDirty = true;          // recompute the thumbnail at the next update
    uint32_t m_sourceWidth = 0, m_sourceHeight = 0;
    int32_t m_destWidth = 0, m_destHeight = 0;
    uint32_t m_navWidth = 0, m_navHeight = 0;
    uint32_t m_previewWidth = 0, m_previewHeight = 0;
    IntRect m_thumbRect;  // where the thumbnail lies in the navigation window
    // Source and navigation sizes for which m_thumbRect was computed.
    uint32_t m_thumbBasis[4] = {0, 0, 0, 0};
    double m_centreX = 0.5, m_centreY = 0.5;  // relative
    double m_zoom = 1.0;                      // window pixels per destination pixel
    bool m_dragActive = false, m_dragMoved = false, m_dragRelative = false, m_dragInPreview = false;
    double m_dragStartCentreX = 0.5, m_dragStartCentreY = 0.5;
    int32_t m_dragStartX = 0, m_dragStartY = 0;
    uint32_t m_changeTime = 0;  // clock value at which the render delay started
    bool m_bJustFinished = false;  // a render's rows wait to be shown
    IxaThreadLock m_bJustFinishedLock{"ImageNavigatorbase::m_bJustFinishedLock"};
    bool m_dirty = false;          // the view changed since the last render started
    bool m_inDrag = false;         // re-entrancy guard of DragTo
    bool m_delayRunning = false;   // the delay clock runs for the current change
    uint32_t m_renderDelay = 750;  // quiet milliseconds before an automatic render
};

class IxaImageNavigator : public ImageNavigatorBase {
public:
    // Positions by space number.
    enum Space : int32_t {
        kSpaceRelative = 0,
        kSpaceSource = 1,
        kSpaceDest = 2,
        kSpaceNavigation = 3,
        kSpacePreview = 4,
    };

    IxaImageNavigator();
    // A subclass whose render thread may still run stops it in its own
    // destructor: the thread operations are gone by the time this one runs.
    ~IxaImageNavigator() override;

    // --- operations the window layer and the application may replace
    void RefreshPreview(int32_t rows) override;
    void DrawNavigationImage(const IntRect& thumb) override;
    void DrawNavigation(const IntRect& box) override;
    void DrawPreview(const FloatRect& sourceRect, const IntRect& windowRect, bool drawImage) override;
    void UpdateScrollBars() override {}
    void StartRender() override;
    void StopRender() override;
    uint32_t GetTimeMs() override = 0;
    void DeleteRenderThread(IxaThread* thread) override = 0;
    // Shows no image.
    virtual void ClearImage();
    virtual void ShowNavigationImage(IxaImage* image) { (void)image; }
    virtual void ShowPreviewImage(IxaImage* image) { (void)image; }
    // The preview image again after a change inside the rectangle (preview
    // window pixels) only.
    virtual void ShowPreviewPart(IxaImage* image, const IntRect& changed) {
        (void)changed;
        ShowPreviewImage(image);
    }
    virtual void SleepMs(int32_t ms) = 0;
    // A started thread whose body calls Render; null when none could be had.
    virtual IxaThread* CreateRenderThread() = 0;
    virtual bool IsRenderThreadRunning(IxaThread* thread) = 0;
    virtual void RenderWithSource(IxaImage* source, IxaImage* target, IntPoint* origin);
    // Around every redraw of an image by the core.
    virtual void BeginImageUpdate() {}
    virtual void EndImageUpdate() {}
    // The real preview resize, on the render thread: fills the target with
    // the destination rows whose top-left pixel is at origin, top to bottom,
    // stopping early once IsPreviewAborted turns true.
    virtual void RenderPreview(hlNavSourceImage& source, IxaImage* target, IntPoint* origin) {
        (void)source, (void)target, (void)origin;
    }

    // --- the view
    // Shows a clone of the source (nothing more for null). A destination size
    // of -1 takes the source's size.
    void SetSource(hlNavSourceImage* source, int32_t destWidth, int32_t destHeight, bool resetView, bool redraw);
    void SetSourceImage(IxaImage* image, int32_t destWidth, int32_t destHeight, bool resetView, bool redraw);
    void SetImage(IxaImage* image, bool resetView);
    void SetSourceSize(uint32_t width, uint32_t height);
    void SetNavigationSize(uint32_t width, uint32_t height);
    void SetPreviewSize(uint32_t width, uint32_t height);
    void SetDestSize(int32_t width, int32_t height);
    // -1 keeps that coordinate; the centre is clamped so that the visible
    // area stays inside the image.
    void SetCentre(double x, double y);
    // Clamped to 0.00001 .. 100000.
    void SetZoom(double zoom);
    void ResetView();

    double GetZoom() const { return m_zoom; }
    void GetSourceSize(uint32_t* width, uint32_t* height) const;
    void GetDestSize(int32_t* width, int32_t* height) const;
    void GetPreviewSize(uint32_t* width, uint32_t* height) const;
    FloatPoint GetCentre(int32_t space) const;
    // Source, destination and preview sizes all set.
    bool IsViewValid() const;
    bool IsRendering() const { return m_renderStatus.load(std::memory_order_acquire) == kRenderRunning; }

    // (-1, -1) while the view is not valid.
    DoublePoint ConvertPoint(const DoublePoint& point, int32_t from, int32_t to) const;
    FloatPoint ConvertPoint(const FloatPoint& point, int32_t from, int32_t to) const;
    // Converts the corners; the size is their difference.
    DoubleRect ConvertRect(const DoubleRect& rect, int32_t from, int32_t to) const;
    FloatRect ConvertRect(const FloatRect& rect, int32_t from, int32_t to) const;
    // The part of the image the preview window shows; all zeros while the
    // view is not valid.
    FloatRect GetVisibleRect(int32_t space) const;

    void UpdateView(bool redraw);
    // Restarts the render delay.
    void MarkDirty();
    // Every 100 ms on the main thread: shows a finished render, or starts one
    // once the view has been quiet for the render delay.
    void OnTimerTick();
    void RenderNow() { StartRender(); }

    // While another job reads the source image (a save), the navigator
    // neither renders nor draws from it: the image's working format and line
    // cache are that job's. Draws and renders asked for meanwhile are made
    // when the hold ends; until then the preview shows the empty fill where
    // the picture would be. Main thread.
    void HoldSource(bool hold);
    bool IsSourceHeld() const { return m_sourceHeld; }

    void StartDrag(int32_t x, int32_t y, bool inPreview);
    void DragTo(int32_t x, int32_t y);
    void EndDrag() { m_dragActive = false; }
    // Scrolls the view the least distance that brings the point into it.
    void EnsureVisible(double x, double y, int32_t space);

    PixelFormat GetRenderPixelFormat() const;
    void SetRenderPixelFormat(const PixelFormat& format);
    // Copies rows (in render view coordinates) of the render to the preview.
    void RefreshPreviewRect(const IntRect& rows);

    // The render thread's body: the quick draw when needed, then RenderPreview,
    // then the end-of-render status.
    void Render(bool alwaysQuickDraw);
    // The abort flag, read under its lock: the running render must stop.
    bool IsPreviewAborted();

    // Fills the part of the rectangle inside the image, or the bands around
    // it, with the 8 x 8 checkerboard; 24-bit images only.
    static void FillCheckerboard(IxaImage& image, const IntRect& rect);
    static void FillCheckerboardOutside(IxaImage& image, const IntRect& rect);
    // A 1:1 copy when the source rectangle matches the target rectangle
    // within 0.000001 (IsOneToOne), else scaled drawing.
    static bool IsOneToOne(const FloatRect& sourceRect, const IntRect& targetRect);
    static void DrawSourceScaled(hlNavSourceImage& source, const FloatRect& sourceRect, IxaImage& target,
                                 const IntRect& targetRect, bool alphaAllowed);

    static constexpr int32_t kRenderIdle = 0, kRenderRunning = 1, kRenderFinished = 2;
    static constexpr int32_t kAllRows = -99;
    static constexpr double kMinZoom = 0.00001, kMaxZoom = 100000.0;

protected:
    static constexpr PixelFormat kRgb24 = PixelFormat::FromCode(20);
    static constexpr PixelFormat kArgb32 = PixelFormat::FromCode(22);

    void SetPreviewAbort(int32_t value);
    // Drops the mark of a finished render. Whatever ends a render thread calls
    // it: a render that finished before the stop belongs to the old view, and
    // the next tick would show its rows and swallow the new view's render.
    void ForgetFinishedRender();
    // Sizes m_previewImage to the preview window; a new size forces a fresh quick draw.
    void SizePreviewImage();
    void ClampCentre(double& x, double& y) const;
    // Sizes the render buffer and view for the visible destination area; false
    // when the buffer cannot be had.
    bool PrepareRender();

    hlNavSourceImage* m_source = nullptr;  // owned clone
    IntRect m_lastRefresh;                 // rows last shown; height -99 = all
    // The preview-window area the render's rows last went to (empty when the
    // preview image has been redrawn since).
    IntRect m_lastRefreshWindow{0, 0, 0, 0};
    IxaImage m_navImage{kRgb24};           // checkerboard and thumbnail
    IxaImage m_navBoxImage{kRgb24};        // m_navImage with the visible-area box
    IxaImage m_renderImage{kRgb24};        // buffer the render writes into
    IxaImage m_renderView{kRgb24};         // top-left part of the buffer being rendered
    IntPoint m_renderOrigin{0, 0};         // destination position of the view's top-left pixel
    std::atomic<int32_t> m_renderStatus{kRenderIdle};
    IxaThreadLock m_renderStatusLock{"IxaImageNavigator::m_renderStatusLock"};
    IxaImage m_previewImage{kRgb24};  // what the preview window shows
    FloatRect m_lastVisibleRect;      // destination area of the last render
    int32_t m_previewAbortFlag = 0;
    IxaThreadLock m_previewAbortFlagLock{"IxaImageNavigator::m_previewAbortFlagLock"};
    // Handed to the render thread by StartRender.
    FloatRect m_renderQuickSource;  // source area of the render view
    bool m_renderQuickDraw = false;
    bool m_sourceHeld = false;
    bool m_drawSkipped = false;    // a draw from the source waits for the hold's end
    bool m_renderSkipped = false;  // so does a render
};

// Field-wise rounding (add 0.5, truncate toward zero) of a float rectangle.
IntRect RoundRect(const FloatRect& rect);
