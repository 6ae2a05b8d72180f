/*
 * Holds one shared source-row window for the classic interpolators. Its reference count and
 * pointer are guarded by one mutex, and a pass can also make a private window. Configure binds a
 * window to a source accessor and a column span before LoadRows fills rows, reading through the
 * accessor's edge-folding read.
 */
#include "common/resamplers/sourcecache.h"

#include <mutex>
#include <new>

#include "base/imageaccessor.h"
#include "common/resizebase.h"

namespace {

std::mutex g_sourceCacheMutex;
// The mutex guards both this pointer and the count. Get and GetReferenceCount lock it as well.
ClassicSourceCache* g_sourceCache = nullptr;
int64_t g_references = 0;

}  // namespace

ClassicSourceCache* ClassicSourceCache::Acquire() {
    std::lock_guard<std::mutex> hold(g_sourceCacheMutex);
    // The window is created lazily, on the first reference only.
    if (!g_sourceCache) g_sourceCache = new ClassicSourceCache();
    ++g_references;
    return g_sourceCache;
}

void ClassicSourceCache::Release() {
    ClassicSourceCache* last = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_sourceCacheMutex);
        // A Release without a matching Acquire does nothing, so the count never goes negative.
        if (g_references <= 0) return;
        if (--g_references == 0) {
            last = g_sourceCache;
            g_sourceCache = nullptr;
        }
    }
    // Deletion happens after the mutex is released, so the destructor never runs while the lock is
    // held.
    delete last;
}

ClassicSourceCache* ClassicSourceCache::Get() {
    std::lock_guard<std::mutex> hold(g_sourceCacheMutex);
    return g_sourceCache;
}

int64_t ClassicSourceCache::GetReferenceCount() {
    std::lock_guard<std::mutex> hold(g_sourceCacheMutex);
    return g_references;
}

std::unique_ptr<ClassicSourceCache> ClassicSourceCache::CreateForOnePass() {
    return std::unique_ptr<ClassicSourceCache>(new (std::nothrow) ClassicSourceCache());
}

void ClassicSourceCache::Configure(ImageAccessor* source, int32_t x0, int32_t width, size_t rowBytes) {
    m_source = source;
    m_x0 = x0;
    m_width = width;
    m_rowBytes = rowBytes;
    // Rows loaded for an earlier source or column span must not be served again.
    Invalidate();
}

uint8_t* const* ClassicSourceCache::LoadRows(int32_t first, size_t count, ResizeBase* job) {
    if (Load(first, m_rowBytes, count)) return GetLines();
    // The job may be null. In that case the failure shows only as a null result.
    if (job) job->SetFailed();
    return nullptr;
}

void ClassicSourceCache::FillLine(int32_t line, uint8_t* buffer) {
    // The window reaches past the image's edges and ReadRow is defined only
    // inside it: the edge-folding read supplies the rest by the accessor's
    // edge modes, which clamp on the job's accessors (the default).
    m_source->ReadRowEdged(m_x0, line, m_width, buffer, this);
}
