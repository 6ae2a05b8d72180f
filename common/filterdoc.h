// The job document as far as the resize engine needs it: the document's own
// copy of its method and the preview-cache key of its current state.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "base/geometry.h"

class Filter;

class FilterDoc {
public:
    FilterDoc();
    FilterDoc(const FilterDoc&) = delete;
    FilterDoc& operator=(const FilterDoc&) = delete;
    virtual ~FilterDoc();

    // Keeps a copy of the method with its current values (CloneWithSettings),
    // so later changes to the caller's method do not reach the document.
    void SetFilter(const Filter* method);
    Filter* GetFilter() const { return m_filter; }

    // The source file's name; empty for an image without a file.
    void SetFilename(const wxString& name) { m_filename = name; }
    const wxString& GetFilename() const { return m_filename; }
    // The checksum of the source image's state (its turns, mirror and crop).
    void SetImageStateChecksum(uint32_t checksum) { m_imageState = checksum; }
    uint32_t GetImageStateChecksum() const { return m_imageState; }

    // Key of the preview rows of these rectangles in the document's current
    // state: it changes with the method and the values of its settings that
    // are on, the rectangles, the image's state and the source file.
    int32_t ComputePreviewKey(const FloatRect& sourceRect, const IntRect& destRect) const;

private:
    Filter* m_filter = nullptr;
    wxString m_filename;
    uint32_t m_imageState = 0;
};
