// Blocks of destination rows that preview passes have finished, kept under
// the key of the document state so that a restarted preview of the same view
// writes them back at once and resamples only the rest. One object exists
// while resize methods are registered; preview passes run one at a time, so
// it has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/geometry.h"
#include "base/lists.h"

class ImageAccessor;

class PreviewCache {
public:
    // Blocks kept at most; the least recently stored or used goes first.
    static constexpr int64_t kMaxBlocks = 11;

    // One block of rows, top to bottom.
    class CacheImage {
    public:
        // Copies the rows of the rectangle out of the accessor, into the
        // recycled pixels when they are given and large enough (the block
        // takes them over in any case). When the pixels cannot be allocated
        // the block holds no rows (height 0).
        CacheImage(ImageAccessor* accessor, const IntRect& rows, int32_t key, uint8_t* recycled = nullptr,
                   size_t recycledBytes = 0);
        CacheImage(const CacheImage&) = delete;
        CacheImage& operator=(const CacheImage&) = delete;
        ~CacheImage();

        // Writes the rows with their top-left pixel at the origin; returns
        // how many were written.
        int32_t Restore(ImageAccessor* accessor, const IntPoint& origin);

        int32_t GetWidth() const { return m_width; }
        int32_t GetHeight() const { return m_height; }
        size_t GetRowBytes() const { return m_rowBytes; }
        int32_t GetKey() const { return m_key; }
        // Hands the pixels over (the block keeps no rows); bytes is their size.
        uint8_t* TakePixels(size_t* bytes);

    private:
        int32_t m_width = 0;
        int32_t m_height = 0;
        size_t m_rowBytes = 0;
        int32_t m_key;
        uint8_t* m_pixels = nullptr;
        size_t m_capacity = 0;
    };

    PreviewCache() = default;
    PreviewCache(const PreviewCache&) = delete;
    PreviewCache& operator=(const PreviewCache&) = delete;
    // Deletes every block.
    ~PreviewCache();

    // Writes the block of the key back, its top-left pixel at the origin, and
    // makes it the most recently used; returns the rows written (0 when no
    // block has the key). The block's own rectangle is not compared: the key
    // stands for it.
    int32_t RestoreLines(ImageAccessor* accessor, const IntPoint& origin, int32_t key);
    // Copies the rows of the rectangle into a new front block, replacing any
    // block of the same key and dropping the oldest when the cache is full.
    // The new block reuses the pixels of a block it replaces or drops: fresh
    // memory of a view's size costs a page fault per page on first touch.
    void StoreLines(ImageAccessor* accessor, const IntRect& rows, int32_t key);

    int64_t GetBlockCount() const { return m_blocks.Count(); }
    // Front (most recent) first.
    const CacheImage* GetBlock(int64_t index) const { return m_blocks[static_cast<uint64_t>(index)]; }

private:
    DynList<CacheImage> m_blocks;
};
