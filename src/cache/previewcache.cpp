/*
 * Keeps recently used blocks of preview rows, each tagged with an integer key, so they can be
 * written back instead of recomputed. StoreLines copies a rectangle of rows out through an
 * ImageAccessor into a new block at the front, dropping blocks with the same key and the last one
 * when full. RestoreLines finds a block by key, moves it to the front and writes its rows at an
 * origin. The list thus runs most recently used first. The largest buffer of the dropped blocks is
 * reused for the new one when big enough.
 */
#include "src/cache/previewcache.h"

#include <limits>
#include <utility>

#include "base/imageaccessor.h"
#include "base/memroutines.h"

PreviewCache::CacheImage::CacheImage(ImageAccessor* accessor, const IntRect& rows, int32_t key,
                                     uint8_t* recycled, size_t recycledBytes)
    : m_key(key), m_pixels(recycled), m_capacity(recycled ? recycledBytes : 0) {
    // An empty rectangle reads no rows; any recycled buffer is still held and freed with the
    // block.
    if (rows.width <= 0 || rows.height <= 0) return;
    const size_t rowBytes =
        static_cast<size_t>(rows.width) * static_cast<size_t>(accessor->GetFormat().GetBytesPerPixel());
    const size_t height = static_cast<size_t>(rows.height);
    // A zero row size is rejected, as is any total above PTRDIFF_MAX. The check divides, so
    // rowBytes * height cannot overflow.
    if (rowBytes == 0 || rowBytes > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()) / height)
        return;
    // 400 rows of 2,400 bytes need 960,000, so a recycled 1,000,000-byte buffer is reused and
    // keeps its capacity. A smaller buffer is freed and one of the exact size is allocated.
    if (!m_pixels || m_capacity < rowBytes * height) {
        MemFree(m_pixels);
        m_capacity = 0;
        m_pixels = static_cast<uint8_t*>(MemAlloc(rowBytes * height));
        if (!m_pixels) return;
        m_capacity = rowBytes * height;
    }
    m_width = rows.width;
    m_height = rows.height;
    m_rowBytes = rowBytes;
    uint8_t* row = m_pixels;
    // Rows are packed m_rowBytes apart with no padding.
    for (int32_t i = 0; i < m_height; ++i, row += m_rowBytes)
        accessor->ReadRow(rows.x, rows.y + i, m_width, row, this);
}

PreviewCache::CacheImage::~CacheImage() { MemFree(m_pixels); }

// Hands over the full capacity, not just the used bytes, so a recycled buffer's true size is
// known.
uint8_t* PreviewCache::CacheImage::TakePixels(size_t* bytes) {
    uint8_t* pixels = m_pixels;
    *bytes = m_capacity;
    m_pixels = nullptr;
    m_capacity = 0;
    m_height = 0;
    return pixels;
}

int32_t PreviewCache::CacheImage::Restore(ImageAccessor* accessor, const IntPoint& origin) {
    // A block without pixels restores nothing and returns 0, as does a key not found.
    if (!m_pixels) return 0;
    const uint8_t* row = m_pixels;
    for (int32_t i = 0; i < m_height; ++i, row += m_rowBytes)
        accessor->WriteRow(origin.x, origin.y + i, m_width, row, this);
    return m_height;
}

PreviewCache::~PreviewCache() { m_blocks.DeleteAll(); }

int32_t PreviewCache::RestoreLines(ImageAccessor* accessor, const IntPoint& origin, int32_t key) {
    for (int64_t i = 0; i < m_blocks.Count(); ++i) {
        CacheImage* block = m_blocks[static_cast<uint64_t>(i)];
        if (block->GetKey() != key) continue;
        // Moving the hit to the front keeps the list ordered by last use.
        if (i != 0) m_blocks.Move(static_cast<uint64_t>(i), 0);
        return block->Restore(accessor, origin);
    }
    return 0;
}

void PreviewCache::StoreLines(ImageAccessor* accessor, const IntRect& rows, int32_t key) {
    if (rows.height <= 0) return;
    // The largest pixels of the blocks that go.
    uint8_t* recycled = nullptr;
    size_t recycledBytes = 0;
    const auto drop = [&](uint64_t index) {
        size_t bytes = 0;
        uint8_t* pixels = m_blocks[index]->TakePixels(&bytes);
        // Only the largest taken buffer survives; each smaller one, or the earlier largest when
        // outdone, is freed.
        if (bytes > recycledBytes) {
            std::swap(pixels, recycled);
            std::swap(bytes, recycledBytes);
        }
        MemFree(pixels);
        m_blocks.DeleteAt(index);
    };
    // Every block with the key is dropped. i advances only when nothing was removed, since
    // DeleteAt shifts the later blocks down.
    for (int64_t i = 0; i < m_blocks.Count();) {
        if (m_blocks[static_cast<uint64_t>(i)]->GetKey() == key)
            drop(static_cast<uint64_t>(i));
        else
            ++i;
    }
    // At kMaxBlocks the last, least recently used block goes, so the insert that follows keeps the
    // count at the limit.
    if (m_blocks.Count() >= kMaxBlocks) drop(static_cast<uint64_t>(m_blocks.Count() - 1));
    m_blocks.InsertAt(0, new CacheImage(accessor, rows, key, recycled, recycledBytes));
}
