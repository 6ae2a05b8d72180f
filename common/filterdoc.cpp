#include "common/filterdoc.h"

#include "base/checksum.h"
#include "common/resamplers/filter.h"

FilterDoc::FilterDoc() = default;

FilterDoc::~FilterDoc() { delete m_filter; }

void FilterDoc::SetFilter(const Filter* method) {
    delete m_filter;
    m_filter = method ? method->CloneWithSettings() : nullptr;
}

int32_t FilterDoc::ComputePreviewKey(const FloatRect& sourceRect, const IntRect& destRect) const {
    ChecksumAccumulator key(m_filter ? m_filter->GetId() : 0);
    key.Add(&sourceRect, sizeof(sourceRect));
    key.Add(&destRect, sizeof(destRect));
    key.Add(&m_imageState, sizeof(m_imageState));
    if (!m_filename.empty()) {
        // Every byte of the UTF-8 name, so names that differ only in
        // characters beyond ASCII give different keys.
        const wxScopedCharBuffer name = m_filename.utf8_str();
        key.Add(name.data(), name.length());
    }
    const uint32_t settings = m_filter ? m_filter->GetChecksum() : 0;
    key.Add(&settings, sizeof(settings));
    return static_cast<int32_t>(key.Value());
}
