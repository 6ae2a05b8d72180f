/*
 * Binds the image navigator to the single job document. apNavSourceImage draws the document's
 * transformed image for the navigator. apImageNavigator resets the source, selection and
 * destination size when the document reports a change. PreviewResizer renders the visible part of
 * the destination with the document's method. CreatePreviewResizer takes a snapshot of everything
 * the job needs on the main thread; RenderPreview only starts that prepared job, and StopRender
 * runs inside the application's command block. The job writes rows straight into the render view
 * and counts finished rows in an atomic, and OnProgress refreshes only those rows while driving
 * the status-bar gauge.
 */
#include "pro/apimagenavigator.h"

#include <wx/app.h>

#include <algorithm>

#include "formats/imageinfo.h"
#include "common/docselection.h"
#include "common/filterdoc.h"
#include "common/resamplers/filter.h"
#include "libs/wxkr/hlapp.h"
#include "libs/wxkr/translate.h"

namespace {

// Each axis is clamped on its own, so a 4000x600 image uses a 1200x600 intermediate; the final
// DrawScaledTo stretches it to the target.
constexpr int32_t kMaxIntermediateWidth = 1200;
constexpr int32_t kMaxIntermediateHeight = 800;
// A refresh needs more than 24 rows of advance: with 480 rows a step must exceed 24/480 = 0.05 of
// the whole.
constexpr double kRowsPerStep = 24.0;

// Null for a null hint or one of another type.
const apUpdateViewHint* AsHint(wxObject* hint) { return dynamic_cast<apUpdateViewHint*>(hint); }

// Raises the application's command block for its lifetime.
class CommandBlock {
public:
    // No block is raised when the application is not an hlApp, and the destructor unblocks only
    // what was blocked.
    CommandBlock() : m_app(dynamic_cast<hlApp*>(wxTheApp)) {
        if (m_app) m_app->BlockCommands();
    }
    ~CommandBlock() {
        if (m_app) m_app->UnblockCommands();
    }
    CommandBlock(const CommandBlock&) = delete;
    CommandBlock& operator=(const CommandBlock&) = delete;

private:
    hlApp* m_app;
};

}  // namespace

// ---------------------------------------------------------------------------
// apNavSourceImage

PixelFormat apNavSourceImage::GetPixelFormat(const PixelFormat& wanted) const {
    // Without an image the wanted format is returned unchanged.
    return m_apImage ? m_apImage->GetDisplayPixelFormat(wanted) : wanted;
}

void apNavSourceImage::CopyRect(const IntRect& sourceRect, IxaImage* target, int32_t x, int32_t y,
                                BlitFlags flags) {
    if (m_apImage && target) m_apImage->Draw(sourceRect, *target, x, y, flags);
}

void apNavSourceImage::DrawScaledRect(const FloatRect& sourceRect, IxaImage* target, int32_t x, int32_t y,
                                      int32_t w, int32_t h, BlitFlags flags) {
    if (m_apImage && target) m_apImage->DrawScaled(sourceRect, *target, x, y, w, h, flags);
}

IntSize apNavSourceImage::GetIntermediateSize(int32_t w0, int32_t h0) {
    return {std::min(w0, kMaxIntermediateWidth), std::min(h0, kMaxIntermediateHeight)};
}

void apNavSourceImage::DrawScaled(IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h,
                                  BlitFlags flags) {
    if (!m_apImage || !target) return;
    const IntSize size = m_apImage->GetSize();
    const int32_t w0 = size.width, h0 = size.height;
    if (w0 <= 0 || h0 <= 0) return;
    // A target at least as large as the image on both axes needs no reduction, so the image is
    // scaled straight into it.
    if (w >= w0 && h >= h0) {
        DrawScaledRect(FloatRect(0, 0, static_cast<float>(w0), static_cast<float>(h0)), target, x, y, w, h, flags);
        return;
    }
    const IntSize between = GetIntermediateSize(w0, h0);
    IxaImage temp(between.width, between.height, m_apImage->GetDisplayPixelFormat(target->GetFormat()));
    // An allocation failure leaves the target untouched.
    if (!temp.HasPixels()) return;
    // The intermediate is smaller than the image only when an axis exceeds a cap; otherwise it has
    // the image's size and takes a 1:1 copy.
    if (w0 > kMaxIntermediateWidth || h0 > kMaxIntermediateHeight) {
        // Averaged rather than sampled, so that a pattern finer than the
        // reduction shows its mean tone rather than one of its pixels.
        if (!m_apImage->DrawAveraged(temp))
            m_apImage->DrawScaled(FloatRect(0, 0, static_cast<float>(w0), static_cast<float>(h0)), temp, 0, 0,
                                  between.width, between.height, 0);
    } else {
        m_apImage->Draw(IntRect(0, 0, w0, h0), temp, 0, 0, 0);
    }
    temp.DrawScaledTo(*target, x, y, w, h, flags);
}

bool apNavSourceImage::Prepare() { return m_apImage && m_apImage->Prepare(PixelFormat::FromCode(0)); }

// ---------------------------------------------------------------------------
// PreviewResizer

PreviewResizer::PreviewResizer(apImageNavigator* navigator, const PreviewProgressDisplay* frame)
    : ResizeBase(false, true), m_navigator(navigator), m_frame(frame) {
    Reset();
}

ImageLine* PreviewResizer::GetLineBuffer(int32_t row) {
    IxaImage* view = GetDestImage();
    // No view, or a row outside it, gets no buffer.
    if (!view || row < 0 || row >= view->GetHeight()) return nullptr;
    // The writer hands rows over in order: asking for this one means every
    // row above it is in the render view.
    if (row > m_committedRows.load(std::memory_order_relaxed)) m_committedRows.store(row, std::memory_order_release);
    if (!m_lineBuffer) return nullptr;
    // The shared line buffer is pointed at the row inside the render view, so the writer fills the
    // view directly; the 64-bit product keeps row times stride from overflowing.
    m_lineBuffer->SetData(view->GetBits() + static_cast<int64_t>(row) * view->GetStride());
    return m_lineBuffer;
}

bool PreviewResizer::TestDestroy() { return m_navigator->IsPreviewAborted(); }

PixelFormat PreviewResizer::GetOutputPixelFormat() { return m_navigator->GetRenderPixelFormat(); }

void PreviewResizer::OnStart() {
    if (m_frame && m_frame->begin) m_frame->begin();
}

bool PreviewResizer::IsStepLarge(float step) const {
    // The first call, with no pass recorded yet, always counts as large.
    return m_lastPass == 0 || static_cast<double>(step) > kRowsPerStep / m_rows;
}

bool PreviewResizer::OnProgress(float pass, float total) {
    if (m_navigator->IsPreviewAborted()) return true;
    // Small steps are dropped only singly: the first sets m_skipped to 1 and returns, and the
    // second reaches 2 and goes on, so at most every other call is skipped.
    if (!IsStepLarge(pass - m_lastPass)) {
        ++m_skipped;
        if (m_skipped < 2) return false;
    }
    m_skipped = 0;
    if (IsStepLarge(total - m_lastTotal)) {
        // Progress runs ahead of the rows actually in the render view (pixels
        // count before their row is written, a sharpening pass holds rows
        // back): only written rows are shown.
        const int32_t byProgress = static_cast<int32_t>(static_cast<float>(m_rows) * total);
        // With 480 rows and total 0.5, byProgress is 240; if only 200 rows are written, 200 are
        // shown.
        const int32_t rows = std::min(byProgress, GetCommittedRows());
        m_navigator->RefreshPreview(rows);
        // In that case m_lastTotal becomes 200/480, about 0.417, so the next refresh is measured
        // from the rows actually shown.
        m_lastTotal = rows < byProgress && m_rows > 0 ? static_cast<float>(rows) / static_cast<float>(m_rows) : total;
    }
    if (m_frame && m_frame->set) m_frame->set(pass);
    m_lastPass = pass;
    return false;
}

void PreviewResizer::OnStop() {
    if (m_frame && m_frame->end) m_frame->end();
    // Clearing m_frame stops any later gauge call from this job, including begin on a restart.
    m_frame = nullptr;
}

// ---------------------------------------------------------------------------
// apImageNavigator

apImageNavigator::apImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent, long flags,
                                   const wxString& zoomLabel)
    : wxImageNavigator(parent, navWidth, navHeight, navParent, flags, zoomLabel) {}

// The render is stopped first so that the job writes no more rows into the members being
// destroyed.
apImageNavigator::~apImageNavigator() { StopRender(); }

FilterDoc* apImageNavigator::GetDocument() const {
    // Null when the view's document is not an apFilterDocSelection or holds no single document.
    auto* selection = dynamic_cast<apFilterDocSelection*>(wxView::GetDocument());
    return selection ? selection->GetSingleDoc() : nullptr;
}

void apImageNavigator::StopRender() {
    // The block is held for the whole wait and released on any return, by the destructor.
    CommandBlock block;
    wxImageNavigator::StopRender();
}

void apImageNavigator::WakeRenderForAbort() {
    if (m_previewResizer) m_previewResizer->RequestAbortCheck();
}

void apImageNavigator::CreatePreviewResizer() {
    // When the document, view or method copy is missing, the new job stays without a method, and
    // RenderPreview then refuses to start it.
    DeletePreviewResizer();
    m_previewResizer = new PreviewResizer(this, m_progressDisplay);
    // Everything the render reads of the document is taken here, on the main
    // thread, while no render runs: the method view may replace or edit the
    // method before its update stops the render.
    FilterDoc* doc = GetDocument();
    if (!doc || !m_renderView.HasPixels()) return;
    const Filter* method = doc->GetFilter();
    // The clone carries the settings, so the render thread works on its own copy, not the
    // document's method.
    Filter* copy = method ? method->CloneWithSettings() : nullptr;
    if (!copy) return;
    apImage& image = doc->GetImage();
    // The full description and the working format, which the job would
    // otherwise fill in on the render thread while the size panel reads them.
    (void)image.GetOutputInfo();
    image.Prepare(GetRenderPixelFormat());

    const int32_t width = m_renderView.GetWidth(), height = m_renderView.GetHeight();
    // The render view's place in destination space is converted to the source rectangle the job
    // reads.
    const FloatRect source =
        ConvertRect(FloatRect(static_cast<float>(m_renderOrigin.x), static_cast<float>(m_renderOrigin.y),
                              static_cast<float>(width), static_cast<float>(height)),
                    kSpaceDest, kSpaceSource);
    m_previewResizer->SetMethodSnapshot(copy, doc->GetPreviewKeyInputs());
    m_previewResizer->SetHasMethod(true);
    m_previewResizer->SetDocument(doc);
    m_previewResizer->SetRows(height);
    m_previewResizer->SetDestImage(&m_renderView);
    m_previewResizer->SetRects(source, IntRect(0, 0, width, height));
}

void apImageNavigator::DeletePreviewResizer() {
    if (!m_previewResizer) return;
    PreviewResizer* job = m_previewResizer;
    // The pointer is cleared before Destroy, so nothing reaches the dying job through the
    // navigator.
    m_previewResizer = nullptr;
    job->Destroy();
}

void apImageNavigator::RenderPreview(hlNavSourceImage& source, IxaImage* target, IntPoint* origin) {
    (void)source, (void)target, (void)origin;
    // Set up on the main thread for exactly this target and origin.
    PreviewResizer* job = m_previewResizer;
    // The arguments go unused because the job was already bound to the render view and origin in
    // CreatePreviewResizer.
    if (!job || !job->HasMethod() || !job->GetDocument()) return;
    job->Start(job->GetDocument(), nullptr);
}

void apImageNavigator::OnSelectionChanged() {
    // The document takes the selection before the base class reacts to it.
    if (FilterDoc* doc = GetDocument()) doc->SetSelection(GetSelection());
    wxImageNavigator::OnSelectionChanged();
}

void apImageNavigator::Crop() {
    FilterDoc* doc = GetDocument();
    if (!doc) return;
    // The selection goes to relative coordinates, so the crop does not depend on the current pixel
    // size.
    const FloatRect relative = ConvertRect(FloatRect(doc->GetSelection()), kSpaceSource, kSpaceRelative);
    doc->Crop(SelectionRect::MakeRelativeCopy(relative));
    if (auto* selection = dynamic_cast<apFilterDocSelection*>(wxView::GetDocument())) selection->UpdateAllViews();
}

void apImageNavigator::FlipHorizontal() {
    if (FilterDoc* doc = GetDocument()) doc->FlipHorizontal(this);
}

void apImageNavigator::FlipVertical() {
    if (FilterDoc* doc = GetDocument()) doc->FlipVertical(this);
}

void apImageNavigator::RotateLeft() {
    if (FilterDoc* doc = GetDocument()) doc->RotateLeft(this);
}

void apImageNavigator::RotateRight() {
    if (FilterDoc* doc = GetDocument()) doc->RotateRight(this);
}

void apImageNavigator::ResetImage() {
    if (FilterDoc* doc = GetDocument()) doc->ResetImage();
}

void apImageNavigator::ResetSource() {
    // Clearing m_shownImage makes the next UpdateFromDocument treat the document's image as new.
    m_shownImage = nullptr;
    apNavSourceImage none(&m_noImage);
    SetSource(&none, 0, 0, true, true);
}

void apImageNavigator::ResetSourceImage() { ResetSource(); }

void apImageNavigator::UpdateFromDocument(wxView* sender, wxObject* hintObject) {
    (void)sender;
    const apUpdateViewHint* hint = AsHint(hintObject);
    // A stop-only hint stops the render and updates nothing else.
    if (hint && (hint->m_flags & apUpdateViewHint::kStopRendering)) {
        StopRender();
        return;
    }
    FilterDoc* doc = GetDocument();
    // The panel is enabled only while there is a document, and Enable is called only on a change.
    if (m_panel && m_panel->IsEnabled() != (doc != nullptr)) m_panel->Enable(doc != nullptr);
    if (!doc) {
        SetSelection(SelectionRect::MakePixelRect());
        ClearSelection();
        ResetSource();
        return;
    }
    StopRender();
    apImage& image = doc->GetImage();
    if (!image.IsOpen()) {
        ClearSelection();
        ResetSource();
        return;
    }

    bool updated = false;
    // The image counts as the same only when it is the same object and the current source is still
    // valid.
    const bool sameImage = m_shownImage == &image && m_source && m_source->IsValid();
    bool newImage = !sameImage;
    if (sameImage && hint) {
        // kImageChanged forces a full reload; kSizeChanged keeps the source and only sets the new
        // destination size.
        if (hint->m_flags & apUpdateViewHint::kImageChanged) {
            newImage = true;
        } else if (hint->m_flags & apUpdateViewHint::kSizeChanged) {
            ClearSelection();
            SetSelection(SelectionRect::MakePixelRect());
            uint32_t width = 0, height = 0;
            doc->GetOutputPixelSize(width, height);
            SetDestSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
            updated = true;
        }
    }
    if (newImage) {
        ClearSelection();
        SetSelection(SelectionRect::MakePixelRect());
        SetRenderPixelFormat(image.GetDisplayPixelFormat(PixelFormat::FromCode(20)));
        uint32_t width = 0, height = 0;
        doc->GetOutputPixelSize(width, height);
        apNavSourceImage source(&image);
        SetSource(&source, static_cast<int32_t>(width), static_cast<int32_t>(height), false, true);
        // m_shownImage is set only when SetSource produced a valid source, so a failed load is
        // retried on the next update.
        m_shownImage = m_source && m_source->IsValid() ? &image : nullptr;
        updated = true;
    }

    // A restart hint renders at once with auto preview and does nothing without it, even when
    // nothing else changed.
    if (hint && (hint->m_flags & apUpdateViewHint::kRestartPreview)) {
        if (GetAutoPreview()) RenderNow();
    } else if (!updated) {
        // When nothing changed, auto preview only marks the preview dirty; otherwise the visible
        // part is drawn again from the source.
        if (GetAutoPreview())
            MarkDirty();
        else
            DrawPreview(GetVisibleRect(kSpaceSource), RoundRect(GetVisibleRect(kSpacePreview)), true);
    }
    // After a new image or size, the pixel selection set above is replaced with the document's own
    // selection.
    if (updated) SetSelection(doc->GetSelection());
    wxImageNavigator::OnSelectionChanged();
}

wxImageNavigator* CreateImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent) {
    auto* navigator = new apImageNavigator(parent, navWidth, navHeight, navParent,
                                           wxImageNavigator::kWithNavigation | wxImageNavigator::kWithZoom,
                                           Translate(L"Preview zooming:"));
    // The navigator does not draw the source before the render fills the preview.
    navigator->SetQuickDrawBeforeRender(false);
    if (wxWindow* navigation = navigator->GetNavigationWindow())
        navigation->SetToolTip(Translate(L"Use the navigation box to preview different parts of the image"));
    if (wxWindow* zoom = navigator->GetZoomChoice()) zoom->SetToolTip(Translate(L"Sets preview zooming level"));
    return navigator;
}
