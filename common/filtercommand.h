// The undoable edits of a job document's source image. An edit never touches
// pixels: it changes the image's transform (crop, mirror, quarter turns),
// carries the document's selection and entered sizes along, marks the
// document modified and tells the views. Main thread only.
#pragma once

#include <wx/cmdproc.h>

#include "image/selectionrect.h"

class FilterDoc;
class wxView;

class apFilterCommand : public wxCommand {
public:
    enum Kind {
        kCrop = 1,
        kFlipHorizontal = 2,
        kFlipVertical = 3,
        kRotateLeft = 4,
        kRotateRight = 5,
        kResetImage = 6,
        kReloadImage = 7,
    };

    // The name and the undo flag come with the kind; view is the navigator
    // that submitted a flip or turn (null otherwise).
    apFilterCommand(int kind, FilterDoc* document, wxView* view = nullptr);

    bool Do() override { return Apply(false); }
    bool Undo() override { return Apply(true); }

    // False (nothing changed) while the navigator waits for its render
    // thread, and for an undo of a reset or reload.
    bool Apply(bool undo);
    // Sets the crop (fractions of the whole source), empties the selection
    // and rescales the absolute pixel and print sizes with the new source.
    void ApplyCrop(const FloatRect& rect);

    int GetKind() const { return m_kind; }
    // Crop: the selection to crop to, relative to the image as shown.
    void SetCropRect(const SelectionRect& rect) { m_cropRect = rect; }
    const SelectionRect& GetCropRect() const { return m_cropRect; }

private:
    int m_kind;
    FilterDoc* m_document;
    SelectionRect m_cropRect;
    SelectionRect m_previousCrop;
    wxView* m_view;
};
