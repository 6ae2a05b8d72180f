/*
 * Implements the pull-driven sub-filter graph. Each sub-filter gets a SubFilterHost that forwards
 * to the combined filter's host, and a SubFilterImageAccessor through which readers pull its rows;
 * a read points the inner write accessor at the reader's buffer and runs the sub-filter's row
 * operation. CombinedGfxFilter owns these objects and the connection list, counts each
 * sub-filter's readers after every change of wiring, and blends the sub-filters' progress by
 * weight.
 */
#include "libs/gfxlib/combinedfilter.h"

#include <cassert>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Write accessor

int32_t SubFilterWriteImageAccessor::GetWidth() const { return m_owner->GetWidth(); }
int32_t SubFilterWriteImageAccessor::GetHeight() const { return m_owner->GetHeight(); }

// Copies one row into the target set by the reading accessor, then clears the target, so any
// further write before the next read is dropped.
void SubFilterWriteImageAccessor::WriteRow(int32_t, int32_t, int32_t width, const void* source, const void*) {
    if (!m_target || width <= 0) return;
    const PixelFormat& ownerFormat = m_owner->GetFormat();
    // Same format: a plain copy of width times bytes per pixel, so 100 pixels at 4 bytes is 400
    // bytes; otherwise ConvertRow converts between the two formats.
    if (ownerFormat.IsEqual(m_format))
        std::memcpy(m_target, source, static_cast<size_t>(width) * static_cast<size_t>(m_format.GetBytesPerPixel()));
    else
        m_format.ConvertRow(source, m_target, ownerFormat, static_cast<uint32_t>(width), true);
    m_target = nullptr;
}

int32_t SubFilterWriteImageAccessor::GetFormatMatch(const PixelFormat& format) const {
    return m_owner->GetFormat().GetMatch(format);
}

// ---------------------------------------------------------------------------
// Sub-filter output

SubFilterImageAccessor::SubFilterImageAccessor(GfxFilter* subFilter)
    : m_writeAccessor(new SubFilterWriteImageAccessor(this)), m_subFilter(subFilter) {}

SubFilterImageAccessor::~SubFilterImageAccessor() { delete m_writeAccessor; }

void SubFilterImageAccessor::BeginPass(const IntRect& area, const void* client) {
    // The first reader's area replaces whatever the last run asked for; later ones widen it.
    if (m_readerPasses == 0) m_requestedArea = area;
    ++m_readerPasses;
    m_requestedArea.Union(area);
    ImageAccessor::BeginPass(area, client);
    // Only when the last reader has begun is the sub-filter set up, over the union: readers
    // wanting rows 0-99 and 50-149 give 0-149.
    if (m_readerPasses == m_readers) {
        ImageAccessor::BeginPass(m_requestedArea, m_subFilter);
        m_subFilter->SetUp(m_requestedArea, m_outputWidth, m_outputHeight, m_format);
    }
}

void SubFilterImageAccessor::EndPass(const void* client) {
    --m_readerPasses;
    ImageAccessor::EndPass(client);
    // The last reader ending finishes the sub-filter, then ends its own pass opened in BeginPass.
    if (m_readerPasses == 0) {
        m_subFilter->FinishRun();
        ImageAccessor::EndPass(m_subFilter);
    }
}

// The sub-filter writes the row straight into the reader's buffer; the target is cleared
// afterwards so a stray write has nowhere to go.
void SubFilterImageAccessor::ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void*) {
    m_writeAccessor->SetTarget(destination);
    m_subFilter->ProcessRow(x, y, width, m_writeAccessor);
    m_writeAccessor->SetTarget(nullptr);
    const IntRect& r = m_subFilter->GetRect();
    // Progress counts rows from the sub-filter's own rectangle: top 100, height 200, row 150 gives
    // 0.25.
    m_subFilter->GetHost()->SetProgress(m_subFilter->GetPartIndex(),
                                        static_cast<float>(y - r.y) / static_cast<float>(r.height), y - r.y);
}

// ---------------------------------------------------------------------------
// Host

SubFilterHost::SubFilterHost(const char* description, CombinedGfxFilter* combined)
    : GfxFilterHost(description), m_combined(combined) {}

bool SubFilterHost::QueryFlag(int32_t what) { return m_combined->GetHost()->QueryFlag(what); }
void SubFilterHost::QueryRecord(GfxHostRecord* record) { m_combined->GetHost()->QueryRecord(record); }
bool SubFilterHost::IsAborted() { return m_combined->GetHost()->IsAborted(); }
void SubFilterHost::SetFailed() {
    GfxFilterHost::SetFailed();
    m_combined->GetHost()->SetFailed();
}

ImageAccessor* SubFilterHost::GetNamedImage(const char* name, int32_t width, int32_t height, int32_t) {
    // The combined filter's thread index is passed on in place of the one given, so images come
    // from the combined filter's thread.
    return m_combined->GetHost()->GetNamedImage(name, width, height, m_combined->GetThreadIndex());
}

ImageAccessor* SubFilterHost::GetImage(const void* data, int32_t width, int32_t height, uint32_t size, int32_t) {
    return m_combined->GetHost()->GetImage(data, width, height, size, m_combined->GetThreadIndex());
}

void SubFilterHost::ReleaseImage(ImageAccessor* accessor, int32_t) {
    m_combined->GetHost()->ReleaseImage(accessor, m_combined->GetThreadIndex());
}

void SubFilterHost::SetProgress(int32_t, float fraction, int32_t rowsDone) {
    // A lower fraction is dropped, so each sub-filter's share never falls.
    if (fraction < m_bestProgress) return;
    m_bestProgress = fraction;
    m_progressRows = rowsDone;
    m_combined->ReportProgress();
}

ImageAccessor* SubFilterHost::GetInputAccessor(int32_t input) {
    for (const CombinedGfxFilter::ConnectionInfo* c : m_combined->m_connections) {
        // Connections are tried in the order they were made; the first match decides.
        if (c->target != m_subFilter || (input != -1 && c->targetInput != input)) continue;
        // No source: the combined filter's own input with that connection's number.
        if (!c->source) return m_combined->GetHost()->GetInput(c->sourceInput, m_combined->GetThreadIndex());
        const CombinedGfxFilter::SubFilterInfo* info = m_combined->FindSubFilter(c->source);
        return info ? info->accessor : nullptr;
    }
    assert(!"an input of a sub-filter is not connected");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Combined filter

CombinedGfxFilter::CombinedGfxFilter() { m_inputsHandledBySubclass = true; }

CombinedGfxFilter::~CombinedGfxFilter() {
    for (SubFilterInfo* info : m_subFilters) {
        // The host is fetched before the filter is deleted, since it is reached through the
        // filter.
        GfxFilterHost* host = info->filter->GetHost();
        delete info->filter;
        delete host;
        delete info->accessor;
    }
    m_subFilters.DeleteAll();
    m_subFilters.RemoveAll();
    m_connections.DeleteAll();
    m_connections.RemoveAll();
}

void CombinedGfxFilter::RouteParameters() {}

GfxFilter* CombinedGfxFilter::AddSubFilter(const char* description, GfxFilterFactory factory, float weight) {
    // Each allocation is nothrow; a failure or a null factory frees what was made and returns
    // null, so a filter not built yet adds nothing.
    auto* host = new (std::nothrow) SubFilterHost(description, this);
    if (!host) return nullptr;
    GfxFilter* filter = factory ? factory(host, m_threadIndex) : nullptr;
    auto* accessor = filter ? new (std::nothrow) SubFilterImageAccessor(filter) : nullptr;
    auto* info = accessor ? new (std::nothrow) SubFilterInfo : nullptr;
    if (!info) {
        delete accessor;
        delete filter;
        delete host;
        return nullptr;
    }
    host->m_subFilter = filter;
    info->filter = filter;
    info->accessor = accessor;
    info->weight = weight;
    m_subFilters.Append(info);
    return filter;
}

CombinedGfxFilter::SubFilterInfo* CombinedGfxFilter::FindSubFilter(const GfxFilter* filter) const {
    for (SubFilterInfo* info : m_subFilters)
        if (info->filter == filter) return info;
    return nullptr;
}

void CombinedGfxFilter::CountReaders() {
    for (SubFilterInfo* info : m_subFilters) {
        int32_t readers = 0;
        // Each connection out of the sub-filter is one reader, whose pass BeginPass waits for.
        for (const ConnectionInfo* c : m_connections)
            if (c->source == info->filter) ++readers;
        info->accessor->m_readers = readers;
    }
}

void CombinedGfxFilter::ConnectInput(int32_t input, GfxFilter* target, int32_t targetInput) {
    auto* c = new ConnectionInfo{nullptr, input, target, targetInput};
    m_connections.Append(c);
    if (SubFilterInfo* info = FindSubFilter(target)) info->used = true;
    CountReaders();
}

void CombinedGfxFilter::Connect(GfxFilter* source, GfxFilter* target, int32_t targetInput) {
    auto* c = new ConnectionInfo{source, 0, target, targetInput};
    m_connections.Append(c);
    if (target == this) m_final = source;
    if (SubFilterInfo* info = FindSubFilter(source)) info->used = true;
    if (SubFilterInfo* info = FindSubFilter(target)) info->used = true;
    CountReaders();
}

void CombinedGfxFilter::ClearConnections() {
    m_connections.DeleteAll();
    m_connections.RemoveAll();
    // Reader counts go to zero and used flags are cleared, so progress weighs nothing until the
    // graph is wired again.
    m_final = nullptr;
    for (SubFilterInfo* info : m_subFilters) {
        info->used = false;
        info->accessor->m_readers = 0;
    }
}

void CombinedGfxFilter::SetSubFilterOutputSize(GfxFilter* subFilter, int32_t width, int32_t height) {
    SubFilterInfo* info = FindSubFilter(subFilter);
    if (!info) return;
    info->accessor->m_sizeFollows = false;
    info->accessor->m_width = width;
    info->accessor->m_height = height;
}

GfxFilter* CombinedGfxFilter::GetFinalSubFilter() const {
    for (const ConnectionInfo* c : m_connections)
        if (c->target == this) return c->source;
    return nullptr;
}

void CombinedGfxFilter::Prepare() {
    for (SubFilterInfo* info : m_subFilters) {
        // Progress restarts at zero and every accessor learns the combined output size before any
        // sub-filter is set up.
        GetSubFilterHost(info->filter)->m_bestProgress = 0.0f;
        info->accessor->m_outputWidth = m_outputWidth;
        info->accessor->m_outputHeight = m_outputHeight;
    }
    for (SubFilterInfo* info : m_subFilters) {
        SubFilterImageAccessor* a = info->accessor;
        if (a->m_sizeFollows) {
            a->m_width = m_outputWidth;
            a->m_height = m_outputHeight;
        }
        if (a->m_formatFollows) {
            a->SetFormat(m_outputFormat);
            a->m_writeAccessor->SetFormat(m_outputFormat);
        }
    }
    // Wiring may change here, so the final sub-filter is looked up again afterwards.
    RouteParameters();
    m_final = GetFinalSubFilter();
    assert(m_final && "a combined filter without a connection to its output");
    if (m_final) m_final->SetUp(m_rect, m_outputWidth, m_outputHeight, m_outputFormat);
}

void CombinedGfxFilter::ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) {
    if (!m_final) return;
    m_final->ProcessRow(x, y, width, output);
    // Reported through the final sub-filter's host, which feeds ReportProgress.
    m_final->GetHost()->SetProgress(m_final->GetPartIndex(),
                                    static_cast<float>(y - m_rect.y) / static_cast<float>(m_rect.height),
                                    y - m_rect.y);
}

void CombinedGfxFilter::Finish() {
    if (m_final) m_final->FinishRun();
}

void CombinedGfxFilter::ReportProgress() {
    float total = 0.0f, sum = 0.0f;
    for (const SubFilterInfo* info : m_subFilters) {
        if (!info->used) continue;
        total += info->weight;
        sum += info->weight * GetSubFilterHost(info->filter)->m_bestProgress;
    }
    // With no used sub-filter, or weights near zero, the mean would divide by zero; nothing is
    // reported.
    if (total < 1e-5f) return;
    const int32_t rows = m_final ? GetSubFilterHost(m_final)->m_progressRows : 0;
    // Weighted mean: weights 1 and 3 at 1.0 and 0.2 give (1 + 0.6) / 4 = 0.4. Rows done are the
    // final sub-filter's.
    m_host->SetProgress(m_partIndex, sum / total, rows);
}
