/*
 * Carries out each undoable edit on a job document. It first asks the first view to stop
 * rendering, then changes the image transform and adjusts the document's selection and entered
 * sizes to match. Finally it calls TransformChanged, marks the document modified and sends an
 * update hint to the submitting view or to all of the owner's views. Undo runs the same path with
 * undo set: a turn goes the other way, a flip repeats itself, and a crop restores the previous
 * crop. Reset and reload refuse undo. The command holds the document and view pointers without
 * owning them.
 */
#include "common/filtercommand.h"

#include "common/filterdoc.h"
#include "common/previewstop.h"
#include "libs/wxkr/units.h"

namespace {

const char* CommandName(int kind) {
    switch (kind) {
        case apFilterCommand::kCrop: return "Crop";
        case apFilterCommand::kFlipHorizontal: return "Flip Horizontal";
        case apFilterCommand::kFlipVertical: return "Flip Vertical";
        case apFilterCommand::kRotateLeft: return "Rotate Left";
        case apFilterCommand::kRotateRight: return "Rotate Right";
        case apFilterCommand::kResetImage: return "Reset Image";
        case apFilterCommand::kReloadImage: return "Reload Image";
        default: return "";
    }
}

}  // namespace

// The first wxCommand argument is canUndo, so reset and reload are built as not undoable; an
// unknown kind gets an empty name, and Apply returns false for it.
apFilterCommand::apFilterCommand(int kind, FilterDoc* document, wxView* view)
    : wxCommand(kind != kResetImage && kind != kReloadImage, CommandName(kind)),
      m_kind(kind),
      m_document(document),
      m_cropRect(SelectionRect::MakeRelativeRect()),
      m_previousCrop(SelectionRect::MakeRelativeRect()),
      m_view(view) {}

bool apFilterCommand::Apply(bool undo) {
    // Waiting for the render thread lets events through: a second edit now
    // would change the transform under a render that is still reading it.
    if (g_navigatorStopping.load()) return false;
    if ((m_kind == kResetImage || m_kind == kReloadImage) && undo) return false;

    // Rendering is stopped before the transform changes, so no view draws from a half-changed
    // transform.
    wxDocument* owner = m_document->GetOwnerDocument();
    if (owner) {
        if (wxView* first = owner->GetFirstView()) {
            apUpdateViewHint stop(apUpdateViewHint::kStopRendering);
            first->OnUpdate(nullptr, &stop);
        }
    }

    int flags = apUpdateViewHint::kRestartPreview;
    wxObject* subject = nullptr;
    bool allViews = false;
    apImage& image = m_document->GetImage();
    apImageTransform& transform = image.GetTransform();
    // Read before the switch, so every case works from the state before the edit.
    const int q = transform.GetQuarterTurns();
    const bool mirror = transform.IsMirrored();

    switch (m_kind) {
        case kCrop:
            if (!undo) {
                m_previousCrop = transform.GetCrop();
                const IntSize size = image.GetSize();
                const SelectionRect r =
                    SelectionRect::MakeRelativeCopy(m_cropRect.Transform(size.width, size.height, 4 - q, mirror));
                const SelectionRect& p = m_previousCrop;
                // The new crop nests inside the previous one. For example, a previous x of 0.5 and
                // width of 0.5, with a relative x of 0.2 and width of 0.5, gives x = 0.5 + 0.5 *
                // 0.2 = 0.6 and width 0.25.
                ApplyCrop(FloatRect(p.x + p.width * r.x, p.y + p.height * r.y, p.width * r.width,
                                    p.height * r.height));
            } else {
                ApplyCrop(m_previousCrop);
                // The crop as it was, an unedited one included.
                transform.RestoreCrop(m_previousCrop);
            }
            break;
        case kFlipHorizontal:
            m_document->TransformSelection(0, true);
            transform.SetMirror(!mirror);
            // On a turned image, the shown horizontal axis is the source's vertical one, so the
            // mirror needs a half turn with it; doing the flip twice toggles the mirror back and
            // turns a full circle.
            if (q & 1) transform.Rotate(180);
            break;
        case kFlipVertical:
            m_document->TransformSelection(2, true);
            transform.SetMirror(!mirror);
            if (!(q & 1)) transform.Rotate(180);
            break;
        case kRotateLeft:
        case kRotateRight: {
            // An undone right turn turns left, and an undone left turn turns right.
            const bool right = (m_kind == kRotateRight) != undo;
            m_document->TransformSelection(right ? 1 : 3, false);
            // The entered widths and heights trade places so they stay with the axes they were
            // entered for.
            m_document->SwapSizeAxes();
            transform.Rotate(right ? 90.0f : -90.0f);
            allViews = true;
            break;
        }
        case kResetImage:
            // The selection is turned back by the remaining quarter turns, with the mirror, before
            // the transform returns to the source's own orientation.
            m_document->TransformSelection(4 - q, mirror);
            transform.ResetTo(image.GetSourceInfo());
            m_document->ResetSize();
            allViews = true;
            break;
        case kReloadImage: {
            SelectionRect selection = m_document->GetSelection();
            selection.valid = false;
            m_document->SetSelection(selection);
            transform.Reset();
            m_document->ResetSize();
            // A file that can no longer be read leaves the document failed;
            // the views are told all the same.
            if (m_document->ReopenImage()) m_document->GetImage().ReopenCache();
            // The hint carries the document as its subject, so views can tell a reload from an
            // edit.
            flags |= apUpdateViewHint::kSourceReloaded;
            subject = m_document;
            allViews = true;
            break;
        }
        default: return false;
    }

    m_document->GetImage().TransformChanged();
    m_document->Modify(true);

    // A flip or crop from a view updates only that view. Turns, reset, reload, or an edit without
    // a view update all of the owner's views with the size marked as changed. Without either a
    // view or an owner, no hint is sent.
    if (!allViews && m_view) {
        apUpdateViewHint hint(flags | apUpdateViewHint::kImageChanged, subject);
        m_view->OnUpdate(m_view, &hint);
    } else if (owner) {
        apUpdateViewHint hint(flags | apUpdateViewHint::kImageChanged | apUpdateViewHint::kSizeChanged, subject);
        owner->UpdateAllViews(nullptr, &hint);
    }
    return true;
}

void apFilterCommand::ApplyCrop(const FloatRect& rect) {
    apImage& image = m_document->GetImage();
    const IntSize before = image.GetSize();
    image.GetTransform().SetCrop(rect);
    const IntSize after = image.GetSize();
    m_document->SetSelection(SelectionRect::MakePixelRect());
    // An empty image before the crop gives no ratio; the sizes stay as they are, and the selection
    // is already cleared.
    if (before.width <= 0 || before.height <= 0) return;
    const float ratioX = static_cast<float>(after.width) / static_cast<float>(before.width);
    const float ratioY = static_cast<float>(after.height) / static_cast<float>(before.height);
    // Pixel and print sizes only: a resolution keeps its value, so the
    // enlargement factor stays as entered.
    for (int i = FilterDoc::kPixelWidth; i <= FilterDoc::kPrintHeight; ++i) {
        if (!m_document->IsSizeValueSet(i) || IsPercentUnit(m_document->GetSizeUnit(i))) continue;
        // Even indices hold widths and odd ones heights. For example, a crop that halves a
        // 4000-pixel width gives a ratioX of 0.5, so a width entered as 3000 px becomes 1500 px;
        // percent values already follow the source and are skipped.
        m_document->m_sizeValues[i] *= (i % 2 == 0) ? ratioX : ratioY;
    }
}
