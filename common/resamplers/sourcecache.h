// The source-line cache of the classic interpolators: one process-wide
// window of source rows, each row a block of columns read from the source
// accessor of the running pass. It lives from the first classic method
// object to the last (Acquire in each object's constructor, Release in its
// destructor). A pass claims the shared window for its duration; a pass that
// finds it claimed (a preview beside a save) works with a window of its own.
// Method copies are made and destroyed on worker threads, so the reference
// count is locked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "src/cache/scanlinecache.h"

class ImageAccessor;
class ResizeBase;

class ClassicSourceCache : public ScanLineCache {
public:
    // Takes a reference to the process-wide cache, creating it for the first.
    static ClassicSourceCache* Acquire();
    // Drops a reference; the last one deletes the cache.
    static void Release();
    // The cache, or null while no classic method object exists.
    static ClassicSourceCache* Get();
    static int64_t GetReferenceCount();
    // A window for one pass alone, or null when allocation fails.
    static std::unique_ptr<ClassicSourceCache> CreateForOnePass();

    // Takes the window for a pass; false when another pass holds it.
    bool TryClaim() { return !m_claimed.exchange(true, std::memory_order_acquire); }
    void Unclaim() { m_claimed.store(false, std::memory_order_release); }

    // Sets up a pass: rows are read from the accessor from column x0, width
    // pixels wide, rowBytes bytes each; the window is emptied.
    void Configure(ImageAccessor* source, int32_t x0, int32_t width, size_t rowBytes);
    // Loads source rows first .. first + count - 1 and returns the row table,
    // entry i holding row first + i. Any rows and columns may be asked for:
    // outside the image they are folded by the accessor's edge modes (by
    // default clamped). When the rows cannot be allocated the job is marked
    // failed and the result is null.
    uint8_t* const* LoadRows(int32_t first, size_t count, ResizeBase* job);

    ImageAccessor* GetSource() const { return m_source; }
    int32_t GetX0() const { return m_x0; }
    int32_t GetWidth() const { return m_width; }
    size_t GetRowBytes() const { return m_rowBytes; }

protected:
    void FillLine(int32_t line, uint8_t* buffer) override;

public:
    ~ClassicSourceCache() override = default;

private:
    ClassicSourceCache() = default;

    std::atomic<bool> m_claimed{false};

    ImageAccessor* m_source = nullptr;
    int32_t m_x0 = 0;
    int32_t m_width = 0;
    size_t m_rowBytes = 0;
};
