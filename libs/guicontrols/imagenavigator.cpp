/*
 * Keeps a private copy of a source image and shows it two ways: a thumbnail fitted into the
 * navigation window, with a box marking the visible part, and a zoomed preview around a centre
 * held as fractions of the image (0 to 1 on each axis). Every size, centre or zoom change goes
 * through UpdateView, which redraws the thumbnail only when its basis changes, clamps the centre
 * and draws a quick scaled preview. It also marks the view dirty, so OnTimerTick starts a full
 * render once m_renderDelay has passed. The render fills m_renderView; RefreshPreviewRect copies
 * the rows done so far into the preview, and StopRender aborts the render and waits for its
 * thread. HoldSource suspends all reading of the source and replays the skipped drawing when
 * released.
 */
#include "libs/guicontrols/imagenavigator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/previewstop.h"

namespace {

// The box is filled one pixel larger in the outer colour and then in the inner colour, so the
// outer colour is left as a one-pixel edge.
constexpr uint32_t kBoxOuterColour = 0xFF000000;
constexpr uint32_t kBoxInnerColour = 0xFFFFFFFF;
// The box is never drawn smaller than this, so it stays visible at high zoom.
constexpr int32_t kMinBoxSize = 5;
// Grey levels of the checkerboard squares, which are 8 pixels wide (see FillCheckerboard).
constexpr uint8_t kCheckerDark = 0xB8;
constexpr uint8_t kCheckerLight = 0xF0;
// How far a source rectangle may be from whole pixels and from the target size before IsOneToOne
// treats the draw as a scaled one.
constexpr double kOneToOneTolerance = 0.000001;

// Add 0.5 and truncate toward zero; values beyond 32 bits (or NaN, from a
// degenerate view) saturate instead of being undefined.
int32_t RoundValue(double v) {
    const double r = v + 0.5;
    // Truncation rounds half up only for positive values: 2.4 gives 2.9 and so 2, but -1.6 gives
    // -1.1 and so -1. NaN fails this test and is not below 0, so it gives 0.
    if (!(r > -2147483648.0)) return r < 0 ? std::numeric_limits<int32_t>::min() : 0;
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// A centre coordinate that truncates to -1 (or is no number) means "keep".
bool IsKeep(double v) { return std::isnan(v) || (v > -2.0 && v <= -1.0); }

// Sizes over INT32_MAX are cut to INT32_MAX before they reach the int32_t image sizes.
int32_t ToInt32(uint32_t v) {
    return v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(v);
}

}  // namespace

// Each field is rounded on its own, so the rounded right edge can differ by one from the rounded x
// plus the rounded width.
IntRect RoundRect(const FloatRect& rect) {
    return IntRect(RoundValue(rect.x), RoundValue(rect.y), RoundValue(rect.width), RoundValue(rect.height));
}

IxaImageNavigator::IxaImageNavigator() = default;

// m_source is always owned here: SetSource stores a clone and SetImage a new wrapper.
IxaImageNavigator::~IxaImageNavigator() { delete m_source; }

// ---------------------------------------------------------------------------
// Sizes, source and view

void IxaImageNavigator::SetSource(hlNavSourceImage* source, int32_t destWidth, int32_t destHeight, bool resetView,
                                  bool redraw) {
    // Stopped first, so no render is using m_source while it is deleted and replaced below; the
    // stop happens even when source is null and nothing else changes.
    StopRender();
    if (!source) return;
    // -1 means the source's own size.
    if (destWidth == -1) destWidth = source->GetWidth();
    if (destHeight == -1) destHeight = source->GetHeight();
    m_destWidth = destWidth;
    m_destHeight = destHeight;
    delete m_source;
    // A clone, because the caller's object may not outlive the call: SetSourceImage passes one on
    // its stack.
    m_source = source->Clone();
    // Forces UpdateView to redraw the thumbnail even when all four sizes are unchanged. A zero
    // visible width can never match the next visible rectangle, so PrepareRender does a quick
    // draw.
    m_geometryDirty = true;
    m_lastVisibleRect.width = 0;
    if (m_source->IsValid()) {
        // When Prepare fails, SetImage(nullptr) drops the source and sets the source size to 0 x
        // 0, which leaves the view invalid.
        if (!m_source->Prepare()) {
            SetImage(nullptr, true);
            return;
        }
        m_sourceWidth = static_cast<uint32_t>(std::max(0, m_source->GetWidth()));
        m_sourceHeight = static_cast<uint32_t>(std::max(0, m_source->GetHeight()));
    } else {
        // Without a valid source, the destination size is used as the source size; the drawing
        // methods check IsValid and show only the checkerboard.
        m_sourceWidth = static_cast<uint32_t>(m_destWidth);
        m_sourceHeight = static_cast<uint32_t>(m_destHeight);
    }
    BeginImageUpdate();
    if (resetView) ResetView();
    UpdateView(redraw);
    EndImageUpdate();
}

void IxaImageNavigator::SetSourceImage(IxaImage* image, int32_t destWidth, int32_t destHeight, bool resetView,
                                       bool redraw) {
    hlNavSourceImage source(image);
    SetSource(&source, destWidth, destHeight, resetView, redraw);
}

void IxaImageNavigator::ClearImage() { SetSourceImage(nullptr, 0, 0, true, true); }

// Unlike SetSource, the image is wrapped as it is, without a clone or Prepare, and the destination
// size stays as it was.
void IxaImageNavigator::SetImage(IxaImage* image, bool resetView) {
    StopRender();
    delete m_source;
    m_source = image ? new hlNavSourceImage(image) : nullptr;
    BeginImageUpdate();
    m_lastVisibleRect.width = 0;
    m_geometryDirty = true;
    if (image)
        SetSourceSize(static_cast<uint32_t>(std::max(0, image->GetWidth())),
                      static_cast<uint32_t>(std::max(0, image->GetHeight())));
    else
        SetSourceSize(0, 0);
    if (resetView) ResetView();
    EndImageUpdate();
}

// UpdateView(false) draws the checkerboard around the picture but leaves the picture area itself
// for the next render.
void IxaImageNavigator::SetSourceSize(uint32_t width, uint32_t height) {
    StopRender();
    m_sourceWidth = width;
    m_sourceHeight = height;
    UpdateView(false);
}

void IxaImageNavigator::SetNavigationSize(uint32_t width, uint32_t height) {
    StopRender();
    m_navWidth = width;
    m_navHeight = height;
    UpdateView(false);
}

void IxaImageNavigator::SetPreviewSize(uint32_t width, uint32_t height) {
    StopRender();
    m_previewWidth = width;
    m_previewHeight = height;
    // A zero-sized preview gets no update at all; its size is only stored.
    if (width != 0 && height != 0) UpdateView(true);
}

void IxaImageNavigator::SetDestSize(int32_t width, int32_t height) {
    StopRender();
    const bool changed = width != m_destWidth || height != m_destHeight;
    m_destWidth = width;
    m_destHeight = height;
    // The preview picture is redrawn only when the destination size actually changed.
    UpdateView(changed);
}

void IxaImageNavigator::SetCentre(double x, double y) {
    // Clamped first, so a request beyond the edge that clamps to the current centre causes no
    // redraw. Example: SetCentre(-1, 0.3) moves only y.
    ClampCentre(x, y);
    const bool keepX = IsKeep(x) || x == m_centreX;
    const bool keepY = IsKeep(y) || y == m_centreY;
    if (keepX && keepY) return;
    StopRender();
    if (!IsKeep(x)) m_centreX = x;
    if (!IsKeep(y)) m_centreY = y;
    UpdateView(true);
}

void IxaImageNavigator::SetZoom(double zoom) {
    StopRender();
    // Written as a negated test so that NaN also becomes kMinZoom.
    if (!(zoom >= kMinZoom)) zoom = kMinZoom;
    if (zoom > kMaxZoom) zoom = kMaxZoom;
    m_zoom = zoom;
    UpdateView(true);
}

void IxaImageNavigator::ResetView() {
    StopRender();
    m_zoom = 1.0;
    // SetCentre returns without UpdateView when the centre is already at 0.5, 0.5 on both axes.
    SetCentre(0.5, 0.5);
}

void IxaImageNavigator::GetSourceSize(uint32_t* width, uint32_t* height) const {
    if (width) *width = m_sourceWidth;
    if (height) *height = m_sourceHeight;
}

void IxaImageNavigator::GetDestSize(int32_t* width, int32_t* height) const {
    if (width) *width = m_destWidth;
    if (height) *height = m_destHeight;
}

void IxaImageNavigator::GetPreviewSize(uint32_t* width, uint32_t* height) const {
    if (width) *width = m_previewWidth;
    if (height) *height = m_previewHeight;
}

FloatPoint IxaImageNavigator::GetCentre(int32_t space) const {
    // Returns (-1, -1) in any other space while the view is invalid (see ConvertPoint).
    return FloatPoint(ConvertPoint(DoublePoint(m_centreX, m_centreY), kSpaceRelative, space));
}

bool IxaImageNavigator::IsViewValid() const {
    // A negative destination size makes no image either.
    return m_sourceWidth != 0 && m_sourceHeight != 0 && m_destWidth > 0 && m_destHeight > 0 &&
           m_previewWidth != 0 && m_previewHeight != 0;
}

void IxaImageNavigator::ClampCentre(double& x, double& y) const {
    // window is the preview size and size the zoomed image size in pixels. When the image fits, it
    // is centred. Otherwise the centre is held so that the preview stays inside the image.
    // Example: preview 400, destination 1000, zoom 1: half 200, so the centre stays within 0.2 and
    // 0.8. For a preview of 401 the upper limit is 1 - 201/1000 = 0.799.
    auto clampAxis = [this](double& v, uint32_t window, int32_t dest) {
        if (IsKeep(v)) return;
        const double size = static_cast<double>(dest) * m_zoom;
        if (static_cast<double>(window) >= size) {
            v = 0.5;
            return;
        }
        // Integer halving, the same as the window / 2 of the preview conversions, so the clamped
        // edges land exactly on the image edge.
        const uint32_t half = window / 2;
        v = std::max(v, half / size);
        v = std::min(v, 1.0 - (window - half) / size);
    };
    clampAxis(x, m_previewWidth, m_destWidth);
    clampAxis(y, m_previewHeight, m_destHeight);
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

// One axis of the view: the source and destination sizes, the thumbnail's start and size in the
// navigation window, the preview size and the centre.
struct Axis {
    uint32_t source;
    int32_t dest;
    int32_t thumbStart, thumbSize;
    uint32_t window;
    double centre;
};

// Relative space is the fraction of the image. In preview space, pixel window / 2 sits at the
// centre and the scale is dest * zoom. Example: window 400, dest 1000, zoom 2, centre 0.5: preview
// pixel 0 gives (0 - 200) / 2000 + 0.5 = 0.4. Relative space and any unknown space pass through
// unchanged.
double ToRelative(double v, int32_t space, const Axis& a, double zoom) {
    switch (space) {
    case IxaImageNavigator::kSpaceSource: return v / a.source;
    case IxaImageNavigator::kSpaceDest: return v / a.dest;
    case IxaImageNavigator::kSpaceNavigation: return (v - a.thumbStart) / a.thumbSize;
    case IxaImageNavigator::kSpacePreview: return (v - a.window / 2) / (a.dest * zoom) + a.centre;
    default: return v;
    }
}

// The exact inverse of ToRelative, space by space.
double FromRelative(double v, int32_t space, const Axis& a, double zoom) {
    switch (space) {
    case IxaImageNavigator::kSpaceSource: return v * a.source;
    case IxaImageNavigator::kSpaceDest: return v * a.dest;
    case IxaImageNavigator::kSpaceNavigation: return v * a.thumbSize + a.thumbStart;
    case IxaImageNavigator::kSpacePreview: return (v - a.centre) * zoom * a.dest + a.window / 2;
    default: return v;
    }
}

}  // namespace

// Every conversion passes through relative space. An invalid view gives (-1, -1), which SetCentre
// reads as keep; the same space on both sides returns the point even then.
DoublePoint IxaImageNavigator::ConvertPoint(const DoublePoint& point, int32_t from, int32_t to) const {
    if (from == to) return point;
    if (!IsViewValid()) return DoublePoint(-1.0, -1.0);
    const Axis h{m_sourceWidth, m_destWidth, m_thumbRect.x, m_thumbRect.width, m_previewWidth, m_centreX};
    const Axis v{m_sourceHeight, m_destHeight, m_thumbRect.y, m_thumbRect.height, m_previewHeight, m_centreY};
    return DoublePoint(FromRelative(ToRelative(point.x, from, h, m_zoom), to, h, m_zoom),
                       FromRelative(ToRelative(point.y, from, v, m_zoom), to, v, m_zoom));
}

FloatPoint IxaImageNavigator::ConvertPoint(const FloatPoint& point, int32_t from, int32_t to) const {
    return FloatPoint(ConvertPoint(DoublePoint(point.x, point.y), from, to));
}

// Converts the two opposite corners. The mappings are linear, so the width and height come from
// their difference and keep their sign.
DoubleRect IxaImageNavigator::ConvertRect(const DoubleRect& rect, int32_t from, int32_t to) const {
    const DoublePoint a = ConvertPoint(DoublePoint(rect.x, rect.y), from, to);
    const DoublePoint b = ConvertPoint(DoublePoint(rect.x + rect.width, rect.y + rect.height), from, to);
    return DoubleRect(a.x, a.y, b.x - a.x, b.y - a.y);
}

FloatRect IxaImageNavigator::ConvertRect(const FloatRect& rect, int32_t from, int32_t to) const {
    return FloatRect(ConvertRect(DoubleRect(rect.x, rect.y, rect.width, rect.height), from, to));
}

FloatRect IxaImageNavigator::GetVisibleRect(int32_t space) const {
    if (!IsViewValid()) return FloatRect(0, 0, 0, 0);
    // The whole preview window seen in image fractions. It may reach beyond 0 or 1 when the zoomed
    // image is smaller than the preview.
    DoubleRect r = ConvertRect(DoubleRect(0, 0, m_previewWidth, m_previewHeight), kSpacePreview, kSpaceRelative);
    // Left and top are moved up to 0, and the width and height are cut where they pass 1, so the
    // result lies inside the image.
    if (r.x < 0) r.x = 0;
    if (r.y < 0) r.y = 0;
    if (r.x + r.width > 1) r.width = 1 - r.x;
    if (r.y + r.height > 1) r.height = 1 - r.y;
    return FloatRect(ConvertRect(r, kSpaceRelative, space));
}

// ---------------------------------------------------------------------------
// Drawing

void IxaImageNavigator::UpdateView(bool redraw) {
    StopRender();
    const uint32_t basis[4] = {m_sourceWidth, m_sourceHeight, m_navWidth, m_navHeight};
    // The thumbnail depends only on these four sizes, so it is recomputed only when they change or
    // m_geometryDirty asks for it.
    if (m_geometryDirty || !std::equal(basis, basis + 4, m_thumbBasis)) {
        std::copy(basis, basis + 4, m_thumbBasis);
        if (m_sourceWidth && m_sourceHeight && m_navWidth && m_navHeight) {
            // 64-bit products: sources reach 1,000,000 pixels a side.
            uint64_t width = m_sourceWidth, height = m_sourceHeight;
            // Fitted by aspect ratio and never enlarged. Example: source 4000 x 3000 into 200 x
            // 200: g = 3000 * 200 / 4000 = 150 fits, so the thumbnail is 200 x 150 at (0, 25). A
            // source smaller on both axes keeps its own size and is centred.
            if (m_navWidth < m_sourceWidth || m_navHeight < m_sourceHeight) {
                const uint64_t g = uint64_t{m_sourceHeight} * m_navWidth / m_sourceWidth;
                if (g > m_navHeight) {
                    width = uint64_t{m_sourceWidth} * m_navHeight / m_sourceHeight;
                    height = m_navHeight;
                } else {
                    width = m_navWidth;
                    height = g;
                }
            }
            m_thumbRect = IntRect(static_cast<int32_t>((m_navWidth - width) / 2),
                                  static_cast<int32_t>((m_navHeight - height) / 2), static_cast<int32_t>(width),
                                  static_cast<int32_t>(height));
        } else {
            m_thumbRect = IntRect(0, 0, 0, 0);
        }
        DrawNavigationImage(m_thumbRect);
        m_geometryDirty = false;
    }
    if (IsViewValid()) {
        // Sizes or zoom may have changed since the centre was last set, so it is clamped again
        // before anything is drawn.
        ClampCentre(m_centreX, m_centreY);
        DrawNavigation(RoundRect(GetVisibleRect(kSpaceNavigation)));
        DrawPreview(GetVisibleRect(kSpaceSource), RoundRect(GetVisibleRect(kSpacePreview)), redraw);
        UpdateScrollBars();
        // Marks a full render as wanted; clearing m_delayRunning makes OnTimerTick start its delay
        // again from this change.
        m_dirty = true;
        m_delayRunning = false;
    } else {
        DrawNavigation(IntRect(0, 0, 0, 0));
        DrawPreview(FloatRect(0, 0, 0, 0), IntRect(0, 0, 0, 0), redraw);
        UpdateScrollBars();
    }
}

void IxaImageNavigator::DrawNavigationImage(const IntRect& thumb) {
    // Both buffers are recreated at the navigation size: m_navImage keeps the plain thumbnail and
    // m_navBoxImage takes it with the box drawn on top.
    m_navImage.Create(ToInt32(m_navWidth), ToInt32(m_navHeight), kRgb24);
    m_navBoxImage.Create(ToInt32(m_navWidth), ToInt32(m_navHeight), kRgb24);
    FillCheckerboard(m_navImage, IntRect(0, 0, m_navImage.GetWidth(), m_navImage.GetHeight()));
    BeginImageUpdate();
    // While the source is held, the thumbnail is left blank, and HoldSource(false) redraws it
    // through m_drawSkipped.
    if (m_sourceHeld) m_drawSkipped = true;
    if (!m_sourceHeld && m_navWidth && m_navHeight && thumb.width > 0 && thumb.height > 0 && m_sourceWidth &&
        m_sourceHeight && m_source && m_source->IsValid()) {
        // Alpha sources are blended over the checkerboard filled above.
        const BlitFlags flags = m_source->GetPixelFormat(kRgb24).HasAlpha() ? kBlitSourceAlpha : 0;
        if (static_cast<uint32_t>(thumb.width) == m_sourceWidth &&
            static_cast<uint32_t>(thumb.height) == m_sourceHeight)
            m_source->CopyAt(&m_navImage, thumb.x, thumb.y, flags);
        else
            m_source->DrawScaled(&m_navImage, thumb.x, thumb.y, thumb.width, thumb.height, flags);
    }
    EndImageUpdate();
}

void IxaImageNavigator::DrawNavigation(const IntRect& box) {
    // An invalid view has no visible area, so it shows no box.
    if (!m_source || !m_source->IsValid() || !IsViewValid()) {
        ShowNavigationImage(&m_navImage);
        return;
    }
    // The box goes onto a fresh copy of the plain thumbnail each time, so the previous box is
    // gone.
    m_navImage.BlitTo(m_navBoxImage, 0, 0, 0);
    const int32_t width = std::max(box.width, kMinBoxSize);
    const int32_t height = std::max(box.height, kMinBoxSize);
    m_navBoxImage.FillRect(box.x - 1, box.y - 1, width + 2, height + 2, kBoxOuterColour, 0);
    m_navBoxImage.FillRect(box.x, box.y, width, height, kBoxInnerColour, 0);
    ShowNavigationImage(&m_navBoxImage);
}

void IxaImageNavigator::SizePreviewImage() {
    const int32_t width = ToInt32(m_previewWidth), height = ToInt32(m_previewHeight);
    if (m_previewImage.GetWidth() != width || m_previewImage.GetHeight() != height) {
        m_previewImage.Create(width, height, kRgb24);
        // A new buffer holds no rendered picture; clearing the last visible rectangle makes the
        // next PrepareRender do a quick draw.
        m_lastVisibleRect = FloatRect(0, 0, 0, 0);
    }
}

void IxaImageNavigator::DrawPreview(const FloatRect& sourceRect, const IntRect& windowRect, bool drawImage) {
    SizePreviewImage();
    // A cleared refresh window makes the next RefreshPreviewRect send its whole window to the
    // screen.
    m_lastRefreshWindow = IntRect(0, 0, 0, 0);
    BeginImageUpdate();
    const IntRect whole(0, 0, m_previewImage.GetWidth(), m_previewImage.GetHeight());
    if (windowRect.width != 0 && windowRect.height != 0 && m_source && m_source->IsValid()) {
        // Skipped while a save holds the source, the picture's place gets the
        // empty fill too: the buffer may be new and undrawn (a resize during
        // the save, or its first layout). The picture comes back at the hold's end.
        const bool held = drawImage && m_sourceHeld;
        // With alpha, the checkerboard also goes under the picture so transparent parts show it;
        // otherwise only the area around the picture is filled.
        if (held || GetRenderPixelFormat().HasAlpha())
            FillCheckerboard(m_previewImage, whole);
        else
            FillCheckerboardOutside(m_previewImage, windowRect);
        // With drawImage false, the picture area keeps whatever it held until a render refreshes
        // it.
        if (held)
            m_drawSkipped = true;
        else if (drawImage)
            DrawSourceScaled(*m_source, sourceRect, m_previewImage, windowRect, true);
    } else {
        FillCheckerboard(m_previewImage, whole);
    }
    EndImageUpdate();
    if (m_previewImage.GetWidth() != 0 && m_previewImage.GetHeight() != 0) ShowPreviewImage(&m_previewImage);
}

// True when the source rectangle has the target's size and sits on whole pixels, within
// kOneToOneTolerance. Example: (10.0000001, 20, 300, 200) against a 300 x 200 target copies from
// (10, 20) without scaling.
bool IxaImageNavigator::IsOneToOne(const FloatRect& s, const IntRect& d) {
    const int32_t rx = RoundValue(s.x), ry = RoundValue(s.y);
    return std::fabs(double{s.width} - d.width) < kOneToOneTolerance &&
           std::fabs(double{s.height} - d.height) < kOneToOneTolerance &&
           std::fabs(double{s.x} - rx) < kOneToOneTolerance && std::fabs(double{s.y} - ry) < kOneToOneTolerance;
}

void IxaImageNavigator::DrawSourceScaled(hlNavSourceImage& source, const FloatRect& s, IxaImage& target,
                                         const IntRect& d, bool alphaAllowed) {
    const BlitFlags flags =
        alphaAllowed && source.GetPixelFormat(target.GetFormat()).HasAlpha() ? kBlitSourceAlpha : 0;
    // A plain copy where nothing is scaled, so no filtering blurs a 1:1 view.
    if (IsOneToOne(s, d))
        source.CopyRect(IntRect(RoundValue(s.x), RoundValue(s.y), d.width, d.height), &target, d.x, d.y, flags);
    else
        source.DrawScaledRect(s, &target, d.x, d.y, d.width, d.height, flags);
}

void IxaImageNavigator::FillCheckerboard(IxaImage& image, const IntRect& rect) {
    // Only 24-bit images are filled, as the pattern is written three bytes a pixel.
    if (!image.HasPixels() || image.GetBitsPerPixel() != 24) return;
    const IntRect r = rect.Intersection(IntRect(0, 0, image.GetWidth(), image.GetHeight()));
    if (r.width <= 0 || r.height <= 0) return;
    // The two rows of the pattern over the rectangle's columns, copied down;
    // the squares are grey, so every byte of a pixel holds the same value.
    const size_t rowBytes = static_cast<size_t>(r.width) * 3;
    std::vector<uint8_t> rows(rowBytes * 2);
    for (int32_t x = 0; x < r.width; ++x) {
        // Bit 3 of the image coordinate picks the square, so 8-pixel squares line up with the
        // image rather than the rectangle. Bands filled separately by FillCheckerboardOutside
        // therefore join seamlessly: x 0 to 7 are dark and x 8 to 15 light in the first row phase.
        const bool odd = ((r.x + x) & 8) != 0;
        std::memset(&rows[static_cast<size_t>(x) * 3], odd ? kCheckerLight : kCheckerDark, 3);
        std::memset(&rows[rowBytes + static_cast<size_t>(x) * 3], odd ? kCheckerDark : kCheckerLight, 3);
    }
    for (int32_t y = 0; y < r.height; ++y) {
        // Every 8 rows the other prepared row is used, which alternates the squares.
        const size_t phase = ((r.y + y) & 8) != 0 ? rowBytes : 0;
        std::memcpy(image.GetPixelAddress(r.x, r.y + y), &rows[phase], rowBytes);
    }
}

void IxaImageNavigator::FillCheckerboardOutside(IxaImage& image, const IntRect& rect) {
    const int64_t w = image.GetWidth(), h = image.GetHeight();
    // 64-bit arithmetic, so rect.y + rect.height cannot overflow. Each edge is clamped into the
    // image, so the four bands (above, left, right, below) never overlap, and empty ones are
    // skipped by FillCheckerboard.
    const int64_t top = std::clamp<int64_t>(rect.y, 0, h);
    const int64_t bottom = std::clamp<int64_t>(int64_t{rect.y} + rect.height, top, h);
    const int64_t left = std::clamp<int64_t>(rect.x, 0, w);
    const int64_t right = std::clamp<int64_t>(int64_t{rect.x} + rect.width, left, w);
    auto band = [&image](int64_t x, int64_t y, int64_t bw, int64_t bh) {
        FillCheckerboard(image, IntRect(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(bw),
                                        static_cast<int32_t>(bh)));
    };
    band(0, 0, w, top);
    band(0, top, left, bottom - top);
    band(right, top, w - right, bottom - top);
    band(0, bottom, w, h - bottom);
}

PixelFormat IxaImageNavigator::GetRenderPixelFormat() const {
    if (!m_source) return m_renderImage.GetFormat();
    const PixelFormat format = m_source->GetPixelFormat(m_renderImage.GetFormat());
    // A source with alpha is always rendered as kArgb32.
    return format.HasAlpha() ? kArgb32 : format;
}

void IxaImageNavigator::SetRenderPixelFormat(const PixelFormat& format) {
    const PixelFormat& current = m_renderImage.GetFormat();
    // Formats without alpha all render as kRgb24, so switching from kRgb24 to another of them
    // changes nothing.
    if (current.IsEqual(format) || (!format.HasAlpha() && current.IsEqual(kRgb24))) return;
    // The render writes into this buffer.
    if (m_renderThread) StopRender();
    // The view is detached before the buffer is recreated empty; PrepareRender gives it its size
    // on the next render.
    m_renderView.Attach(nullptr, 0, 0, format.HasAlpha() ? format : kRgb24);
    m_renderImage.Create(0, 0, format.HasAlpha() ? format : kRgb24);
    m_lastVisibleRect = FloatRect(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Dragging

void IxaImageNavigator::StartDrag(int32_t x, int32_t y, bool inPreview) {
    if (!IsViewValid()) return;
    m_dragActive = true;
    m_dragMoved = false;
    // Three kinds of drag: in the preview, and inside the box, the centre follows the pointer's
    // movement. A press elsewhere in the navigation window jumps the centre to that point at once.
    m_dragRelative = true;
    m_dragStartCentreX = m_centreX;
    m_dragStartCentreY = m_centreY;
    m_dragStartX = x;
    m_dragStartY = y;
    m_dragInPreview = inPreview;
    if (inPreview) return;
    const IntRect box = RoundRect(GetVisibleRect(kSpaceNavigation));
    if (x >= box.x && int64_t{x} < int64_t{box.x} + box.width && y >= box.y &&
        int64_t{y} < int64_t{box.y} + box.height)
        return;
    m_dragRelative = false;
    DragTo(x, y);
}

void IxaImageNavigator::DragTo(int32_t x, int32_t y) {
    // m_inDrag stops a nested DragTo while SetCentre runs.
    if (m_inDrag || !m_dragActive) return;
    // A relative drag whose pointer has not yet left its start point changes nothing, so a plain
    // click does not move the view.
    if (m_dragRelative && !m_dragMoved && x == m_dragStartX && y == m_dragStartY) return;
    // Without a thumbnail a navigation-window point has no place in the image.
    if (!(m_dragRelative && m_dragInPreview) && (m_thumbRect.width <= 0 || m_thumbRect.height <= 0)) return;
    m_inDrag = true;
    m_dragMoved = true;
    const double dx = static_cast<double>(x) - m_dragStartX, dy = static_cast<double>(y) - m_dragStartY;
    double cx, cy;
    if (m_dragRelative && m_dragInPreview) {
        // Divided by the negative zoomed size, so the image moves with the pointer. Example: dest
        // 1000, zoom 2, 100 pixels right: the centre moves 0.05 left.
        cx = m_dragStartCentreX + dx / -(m_destWidth * m_zoom);
        cy = m_dragStartCentreY + dy / -(m_destHeight * m_zoom);
    } else if (m_dragRelative) {
        cx = m_dragStartCentreX + dx / m_thumbRect.width;
        cy = m_dragStartCentreY + dy / m_thumbRect.height;
    } else {
        // An absolute drag puts the centre at the pointer's fraction of the thumbnail.
        cx = (static_cast<double>(x) - m_thumbRect.x) / m_thumbRect.width;
        cy = (static_cast<double>(y) - m_thumbRect.y) / m_thumbRect.height;
    }
    SetCentre(cx, cy);
    m_inDrag = false;
}

void IxaImageNavigator::EnsureVisible(double x, double y, int32_t space) {
    if (!IsViewValid()) return;
    const DoublePoint p = ConvertPoint(DoublePoint(x, y), space, kSpaceRelative);
    const FloatRect v = GetVisibleRect(kSpaceRelative);
    const double right = double{v.x} + v.width, bottom = double{v.y} + v.height;
    // -1 keeps an axis where the point is already visible. Otherwise the centre moves only as far
    // as it takes to reach the point: for a visible 0.3 to 0.7 and p.x = 0.8, cx = centre + 0.1.
    double cx = -1, cy = -1;
    if (p.x < v.x)
        cx = m_centreX - (v.x - p.x);
    else if (p.x > right)
        cx = m_centreX + (p.x - right);
    if (p.y < v.y)
        cy = m_centreY - (v.y - p.y);
    else if (p.y > bottom)
        cy = m_centreY + (p.y - bottom);
    SetCentre(cx, cy);
}

// ---------------------------------------------------------------------------
// Scheduling and rendering

void IxaImageNavigator::MarkDirty() {
    if (!IsViewValid()) return;
    m_dirty = true;
    // Restarts the render delay from this change.
    m_delayRunning = false;
}

void IxaImageNavigator::OnTimerTick() {
    if (!IsViewValid()) return;
    bool finished;
    {
        // m_bJustFinished is set by Render under this lock, so it is read and cleared together.
        IxaThreadLocker lock(m_bJustFinishedLock, __LINE__, __FILE__);
        finished = m_bJustFinished;
        m_bJustFinished = false;
    }
    if (finished) {
        // A finished render is shown in full, then StopRender reaps its thread.
        RefreshPreview(kAllRows);
        StopRender();
        return;
    }
    if (!m_autoPreview) return;
    // The first tick after a change stamps m_changeTime; later changes clear m_delayRunning and so
    // restart the wait.
    if (m_dirty && !m_delayRunning) {
        m_changeTime = GetTimeMs();
        m_delayRunning = true;
    }
    if (!m_dirty) {
        m_delayRunning = false;
        return;
    }
    // A render starts only after m_renderDelay milliseconds without a new change, so a burst of
    // changes causes one render.
    if (static_cast<uint32_t>(GetTimeMs() - m_changeTime) > m_renderDelay) {
        m_delayRunning = false;
        m_dirty = false;
        StopRender();
        RenderNow();
    }
}

bool IxaImageNavigator::IsPreviewAborted() {
    // The abort flag is set from the calling thread and read during a render, so every access
    // takes the lock.
    IxaThreadLocker lock(m_previewAbortFlagLock, __LINE__, __FILE__);
    return m_previewAbortFlag != 0;
}

void IxaImageNavigator::SetPreviewAbort(int32_t value) {
    IxaThreadLocker lock(m_previewAbortFlagLock, __LINE__, __FILE__);
    m_previewAbortFlag = value;
}

void IxaImageNavigator::ForgetFinishedRender() {
    IxaThreadLocker lock(m_bJustFinishedLock, __LINE__, __FILE__);
    m_bJustFinished = false;
}

bool IxaImageNavigator::PrepareRender() {
    SizePreviewImage();
    const FloatRect v = GetVisibleRect(kSpaceDest);
    bool quickDraw = !(v == m_lastVisibleRect);
    m_lastVisibleRect = v;
    const double left = std::max(0.0, std::floor(double{v.x}));
    const double top = std::max(0.0, std::floor(double{v.y}));
    const double right = std::min(static_cast<double>(m_destWidth), std::ceil(double{v.x} + double{v.width}));
    const double bottom = std::min(static_cast<double>(m_destHeight), std::ceil(double{v.y} + double{v.height}));
    // Nothing of the destination is visible, so there is nothing to render.
    if (!(right > left && bottom > top)) return false;
    const auto width = static_cast<int32_t>(right - left), height = static_cast<int32_t>(bottom - top);

    const int64_t bufferWidth = m_renderImage.GetWidth(), bufferHeight = m_renderImage.GetHeight();
    // The buffer is kept while it is large enough and not more than 8 times larger on either axis.
    // Example: a 1000-wide buffer for a 100-wide view is replaced, since 800 < 1000.
    if (bufferWidth < width || bufferHeight < height || int64_t{width} * 8 < bufferWidth ||
        int64_t{height} * 8 < bufferHeight) {
        // The view refers to the buffer's pixels, so it is detached before the buffer is
        // recreated.
        m_renderView.Attach(nullptr, 0, 0, m_renderImage.GetFormat());
        if (!m_renderImage.Create(width, height, m_renderImage.GetFormat())) {
            // No memory for this area: the quick preview stays.
            m_lastVisibleRect = FloatRect(0, 0, 0, 0);
            return false;
        }
        // A new buffer or a different view size leaves the render view without a matching picture,
        // so Render first fills it with a quick scaled draw.
        quickDraw = true;
    }
    if (m_renderView.GetWidth() != width || m_renderView.GetHeight() != height) quickDraw = true;
    m_renderView.AttachSubImage(m_renderImage, 0, 0, width, height);
    m_renderOrigin = IntPoint(static_cast<int32_t>(left), static_cast<int32_t>(top));
    // The source area behind the whole-pixel destination area, used for that quick draw.
    m_renderQuickSource = ConvertRect(FloatRect(static_cast<float>(left), static_cast<float>(top),
                                                static_cast<float>(width), static_cast<float>(height)),
                                      kSpaceDest, kSpaceSource);
    m_renderQuickDraw = quickDraw;
    return true;
}

void IxaImageNavigator::HoldSource(bool hold) {
    if (hold == m_sourceHeld) return;
    // Stopped before holding, so no render is reading the source during the hold.
    if (hold) StopRender();
    m_sourceHeld = hold;
    if (hold) return;
    // Drawing and rendering skipped during the hold are done now.
    if (m_drawSkipped) {
        m_drawSkipped = false;
        m_geometryDirty = true;
        UpdateView(true);
    }
    if (m_renderSkipped) {
        m_renderSkipped = false;
        MarkDirty();
    }
}

void IxaImageNavigator::StartRender() {
    if (!IsViewValid()) return;
    if (m_sourceHeld) {
        m_renderSkipped = true;
        return;
    }
    StopRender();
    SetPreviewAbort(0);
    if (!PrepareRender()) return;
    // Set before the thread exists, so StopRender waits for this render; it goes back to idle if
    // no thread could be made.
    m_renderStatus.store(kRenderRunning, std::memory_order_release);
    m_renderThread = CreateRenderThread();
    if (!m_renderThread) m_renderStatus.store(kRenderIdle, std::memory_order_release);
}

void IxaImageNavigator::Render(bool alwaysQuickDraw) {
    BeginImageUpdate();
    const bool haveSource = m_source && m_source->IsValid();
    // The quick scaled draw puts an approximate picture into the view before RenderPreview
    // replaces it.
    if (haveSource && (m_renderQuickDraw || alwaysQuickDraw))
        DrawSourceScaled(*m_source, m_renderQuickSource, m_renderView,
                         IntRect(0, 0, m_renderView.GetWidth(), m_renderView.GetHeight()), false);
    if (m_source && !IsPreviewAborted()) RenderPreview(*m_source, &m_renderView, &m_renderOrigin);
    EndImageUpdate();

    IxaThreadLocker statusLock(m_renderStatusLock, __LINE__, __FILE__);
    // Finished, unless aborted, is set under m_renderStatusLock, the same lock StopRender takes to
    // turn Finished into Idle.
    m_renderStatus.store(IsPreviewAborted() ? kRenderIdle : kRenderFinished, std::memory_order_release);
    if (!IsPreviewAborted()) {
        IxaThreadLocker finishedLock(m_bJustFinishedLock, __LINE__, __FILE__);
        m_bJustFinished = true;
    }
}

void IxaImageNavigator::StopRender() {
    // Refresh tracking is reset, so the next refresh sends its whole window.
    m_lastRefresh.height = -1;
    m_lastRefreshWindow = IntRect(0, 0, 0, 0);
    m_dirty = false;
    IxaThread* thread = m_renderThread;
    if (!thread) return;
    // The flag is global: while one stop is waiting, any other stop returns at once without
    // waiting.
    if (g_navigatorStopping.exchange(true)) return;  // a stop is already waiting somewhere
    SetPreviewAbort(1);
    for (;;) {
        // Set on each pass, so a render that cleared it is aborted again. A finished render is
        // turned to Idle here; a running one sets Idle itself once it sees the abort.
        SetPreviewAbort(1);
        int32_t status;
        {
            IxaThreadLocker lock(m_renderStatusLock, __LINE__, __FILE__);
            int32_t finished = kRenderFinished;
            m_renderStatus.compare_exchange_strong(finished, kRenderIdle);
            status = m_renderStatus.load();
        }
        if (status == kRenderIdle) break;
        SleepMs(50);
    }
    while (IsRenderThreadRunning(thread)) SleepMs(50);
    m_renderThread = nullptr;
    // A completion flag from the stopped render is dropped, so OnTimerTick does not show its stale
    // picture.
    ForgetFinishedRender();
    DeleteRenderThread(thread);
    g_navigatorStopping.store(false);
}

void IxaImageNavigator::RefreshPreview(int32_t rows) {
    // Rows counted from the top of the render view; kAllRows asks for all of them.
    RefreshPreviewRect(IntRect(0, 0, m_renderView.GetWidth(), rows));
}

void IxaImageNavigator::RefreshPreviewRect(const IntRect& rows) {
    m_lastRefresh = rows;
    if (!IsPreviewAborted() && rows.width > 0 && (rows.height > 0 || rows.height == kAllRows) &&
        m_renderView.HasPixels()) {
        FloatRect p = GetVisibleRect(kSpaceDest);
        if (rows.height != kAllRows)
            p.Intersect(FloatRect(static_cast<float>(m_renderOrigin.x) + rows.x,
                                  static_cast<float>(m_renderOrigin.y) + rows.y, static_cast<float>(rows.width),
                                  static_cast<float>(rows.height)));
        if (p.width > 0 && p.height > 0) {
            const IntRect window = RoundRect(ConvertRect(p, kSpaceDest, kSpacePreview));
            // Moved into render-view coordinates, since the rendered wrapper starts at the render
            // view's top-left corner.
            p.x -= static_cast<float>(m_renderOrigin.x);
            p.y -= static_cast<float>(m_renderOrigin.y);
            if (GetRenderPixelFormat().HasAlpha()) FillCheckerboard(m_previewImage, window);
            hlNavSourceImage rendered(&m_renderView);
            DrawSourceScaled(rendered, p, m_previewImage, window, true);
            // Copied 1:1, the rows shown by the last refresh come out the
            // same: only those below them change on the screen.
            IntRect changed = window;
            const IntRect& last = m_lastRefreshWindow;
            // Only when the last refresh used the same window at 1:1 and covered no more rows.
            // Example: last window y 10, height 50, now height 80: top is 59, so rows 59 to 89 are
            // sent, which repeats the last row sent before.
            if (IsOneToOne(p, window) && last.width == window.width && last.x == window.x &&
                last.y == window.y && last.height > 0 && last.height <= window.height) {
                const int32_t top = last.y + last.height - 1;
                changed = IntRect(window.x, top, window.width, window.y + window.height - top);
            }
            m_lastRefreshWindow = window;
            ShowPreviewPart(&m_previewImage, changed);
        }
    }
    // A zero sleep between refreshes.
    SleepMs(0);
}

void IxaImageNavigator::RenderWithSource(IxaImage* source, IxaImage* target, IntPoint* origin) {
    // The raw image is wrapped so RenderPreview can take it the same way as m_source.
    hlNavSourceImage wrapped(source);
    RenderPreview(wrapped, target, origin);
}
