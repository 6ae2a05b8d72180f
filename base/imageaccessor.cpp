/*
 * Implements the row windows and edge folding shared by all accessors, plus the accessor over an
 * in-memory image. A reader's GetRows finds or creates its client's ScanLineCache under
 * m_cacheLock, keeps the rows still inside the new band by rotating the pointer table, and reads
 * only the rest through ReadRowEdged, which folds outside coordinates before calling the
 * subclass's ReadRow. A writer gets one shared buffer from GetRowBuffer (or, in IxaImageAccessor,
 * sometimes the image row itself), and CommitRow passes it to WriteRow. EndPass drops the client's
 * window, and the end of the last pass drops them all. IxaImageAccessor also keeps per-client
 * tables of direct pointers into the image, whose lifetime follows a used flag across EndPass
 * calls.
 */
#include "base/imageaccessor.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "base/ixaimage.h"
#include "base/memroutines.h"
#include "base/rowconvert.h"

namespace {

// Rounds up to a multiple of 1024: 1500 becomes 2048, and 2048 stays 2048.
inline uint64_t RoundUp1K(uint64_t n) { return (n + 1023) & ~uint64_t{1023}; }

// A block of need bytes may stay when it is large enough and not wastefully large.
inline bool KeepBlock(uint64_t size, uint64_t need, uint64_t smallLimit) {
    // Blocks up to smallLimit are never replaced for being too large. Above it, a block over eight
    // times the need is replaced: with a limit of 262144, a 300000-byte block is replaced for a
    // need of 30000 (300000 exceeds 240000), but kept for a need of 40000.
    return size >= need && (size <= smallLimit || size <= 8 * need);
}

}  // namespace

// ---------------------------------------------------------------------------
// Windows

ImageAccessor::ScanLineCache::ScanLineCache(ImageAccessor* owner, const void* client)
    : m_owner(owner), m_client(client) {}

ImageAccessor::ScanLineCache::~ScanLineCache() { MemFree(m_block); }

bool ImageAccessor::ScanLineCache::Reserve(int32_t width, int32_t rows) {
    if (width < 0 || rows < 0) return false;
    const uint64_t bpp = static_cast<uint64_t>(m_owner->m_format.GetBytesPerPixel());
    const uint64_t rowBytes = static_cast<uint64_t>(width) * bpp;
    // Each row costs its pixels plus one table entry: 3 rows of 10 pixels at 4 bytes need 3 * (40
    // + 8) = 144 bytes when pointers are 8 bytes.
    const uint64_t need = static_cast<uint64_t>(rows) * (rowBytes + sizeof(void*));
    const bool kept = m_block && KeepBlock(m_blockSize, need, 262144);
    if (!kept) {
        MemFree(m_block);
        m_blockSize = RoundUp1K(need);
        m_block = MemAlloc(m_blockSize);
        if (!m_block) {
            m_blockSize = 0;
            m_width = m_rows = 0;
            m_x = m_y = kNoRow;
            return false;
        }
    } else if (m_width >= width && m_rows == rows) {
        // When the row count is the same and the layout is at least as wide, the table and cached
        // rows still fit, so the window stays for GetRows to reuse.
        return true;
    }
    void** table = static_cast<void**>(m_block);
    uint8_t* area = static_cast<uint8_t*>(m_block) + static_cast<uint64_t>(rows) * sizeof(void*);
    for (int32_t i = 0; i < rows; ++i) table[i] = area + static_cast<uint64_t>(i) * rowBytes;
    m_width = width;
    m_rows = rows;
    // A new layout invalidates the cached rows, so the window is marked empty and GetRows reads
    // every row.
    m_x = m_y = kNoRow;
    return true;
}

void ImageAccessor::ScanLineCache::Rotate(int32_t n) {
    if (m_rows <= 1) return;
    // The remainder is brought into 0 to m_rows - 1: with 5 rows, n = -2 gives k = 3, so entry 0
    // becomes old entry 3.
    int32_t k = n % m_rows;
    if (k < 0) k += m_rows;
    void** table = GetTable();
    std::rotate(table, table + k, table + m_rows);
}

// ---------------------------------------------------------------------------
// Accessor

ImageAccessor::ImageAccessor() = default;

ImageAccessor::~ImageAccessor() {
    MemFree(m_rowBuffer);
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    DeleteAllCaches();
}

void ImageAccessor::DeleteAllCaches() { m_caches.DeleteLast(m_caches.Count()); }

void ImageAccessor::BeginPass(const IntRect& /*area*/, const void* /*client*/) {
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    ++m_passCount;
}

void ImageAccessor::EndPass(const void* client) {
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    // Walks backwards, so deleting entry i never shifts an entry that has not been visited yet.
    for (int64_t i = m_caches.Count() - 1; i >= 0; --i)
        if (m_caches[i]->m_client == client) m_caches.DeleteAt(i);
    // An unmatched end counts as the last one rather than leaving the count
    // below zero for good.
    if (--m_passCount <= 0) {
        m_passCount = 0;
        DeleteAllCaches();
    }
}

void ImageAccessor::SetFormat(const PixelFormat& format) {
    // Setting an equal format with the same id keeps every window.
    if (format.IsEqual(m_format) && format.GetId() == m_format.GetId()) return;
    m_format = format;
    // Their rows were laid out for the old pixel size.
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    DeleteAllCaches();
}

int32_t ImageAccessor::GetPassCount() {
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    return m_passCount;
}

void* ImageAccessor::GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* /*client*/) {
    const uint64_t need = static_cast<uint64_t>(std::max(width, 0)) * m_format.GetBytesPerPixel();
    // The row buffer uses a 64 KiB limit. A 1000-pixel row at 4 bytes needs 4000 bytes, rounded up
    // to 4096; an 80000-byte buffer left from a wider row is replaced, because it exceeds both
    // 65536 and 32000.
    if (!KeepBlock(m_rowBufferSize, need, 65536) || !m_rowBuffer) {
        MemFree(m_rowBuffer);
        m_rowBufferSize = RoundUp1K(need);
        m_rowBuffer = static_cast<uint8_t*>(MemAlloc(m_rowBufferSize));
        if (!m_rowBuffer) {
            m_rowBufferSize = 0;
            // Clearing the pending row makes a later CommitRow do nothing.
            m_pendingX = kNoRow;
            return nullptr;
        }
    }
    // One buffer and one pending row serve every client; the client key is not consulted.
    m_pendingX = x;
    m_pendingY = y;
    m_pendingWidth = width;
    return m_rowBuffer;
}

void ImageAccessor::CommitRow(const void* client) {
    if (m_pendingX == kNoRow) return;
    WriteRow(m_pendingX, m_pendingY, m_pendingWidth, m_rowBuffer, client);
    m_pendingX = kNoRow;
}

int32_t ImageAccessor::GetFormatMatch(const PixelFormat& /*format*/) const { return 0; }

ImageAccessor::ScanLineCache* ImageAccessor::GetScanLineCache(const void* client) {
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    for (ScanLineCache* cache : m_caches)
        if (cache->m_client == client) return cache;
    // A new window starts with kNoRow coordinates and no block, so it is empty until Reserve
    // allocates.
    auto* cache = new (std::nothrow) ScanLineCache(this, client);
    if (cache) m_caches.Append(cache);
    return cache;
}

void** ImageAccessor::GetRows(const IntRect& rect, const void* client) {
    ScanLineCache* cache = GetScanLineCache(client);
    if (!cache || !cache->Reserve(rect.width, rect.height)) return nullptr;
    void** table = cache->GetTable();
    const int64_t height = rect.height;
    int64_t first = 0, last = height;
    // Rows are reused only from the same left column; a narrower request finds its pixels at the
    // start of each wider cached row.
    if (!cache->IsEmpty() && cache->m_x == rect.x) {
        const int64_t oldY = cache->m_y, newY = rect.y;
        if (oldY == newY) {
            first = last = 0;
        } else if (newY < oldY && oldY < newY + height) {
            // Band moved up: with oldY 10, newY 7 and 5 rows, s is 3. Rotate(-3) moves rows 10 and
            // 11 to entries 3 and 4, and rows 7 to 9 are read into entries 0 to 2.
            const int64_t s = oldY - newY;
            cache->Rotate(static_cast<int32_t>(-s));
            last = s;
        } else if (oldY < newY && newY < oldY + cache->m_rows) {
            // Band moved down: with oldY 10, newY 11 and 5 rows, Rotate(1) puts rows 11 to 14 in
            // entries 0 to 3, and only entry 4 is read, for row 15. m_rows equals rect.height
            // here, because Reserve keeps a window only for an equal row count.
            const int64_t s = newY - oldY;
            cache->Rotate(static_cast<int32_t>(s));
            first = height - s;
        }
    }
    // A band with no overlap keeps first at 0 and last at height, so every row is read.
    for (int64_t i = first; i < last; ++i)
        ReadRowEdged(rect.x, static_cast<int32_t>(rect.y + i), rect.width, table[i], client);
    cache->m_x = rect.x;
    cache->m_y = rect.y;
    cache->m_width = rect.width;
    cache->m_rows = rect.height;
    return table;
}

void ImageAccessor::ReadRowEdged(int32_t x, int32_t y, int32_t width, void* destination, const void* client) {
    if (width <= 0) return;
    const int32_t w = GetWidth(), h = GetHeight();
    const int64_t b = m_format.GetBytesPerPixel();
    auto* out = static_cast<uint8_t*>(destination);
    if (w <= 0 || h <= 0) {
        // Nothing to fold onto.
        std::memset(out, 0, static_cast<size_t>(width * b));
        return;
    }
    // With clamping and h 100, row 105 reads row 99.
    if (y < 0 || y >= h) y = FoldCoordinate(y, h, m_edgeModeY);

    const int64_t end = static_cast<int64_t>(x) + width;
    // The inside span is read first, in one call, so the outside columns can copy from it.
    const int64_t inLeft = std::max<int64_t>(x, 0), inRight = std::min<int64_t>(end, w);
    if (inLeft < inRight)
        ReadRow(static_cast<int32_t>(inLeft), y, static_cast<int32_t>(inRight - inLeft),
                out + (inLeft - x) * b, client);

    // With clamping, x -2, width 5 and w 10, columns -2 and -1 fold to 0, which was already read,
    // so each copies the pixel at offset 2.
    const auto outside = [&](int64_t column) {
        uint8_t* pixel = out + (column - x) * b;
        const int32_t folded = FoldCoordinate(static_cast<int32_t>(column), w, m_edgeModeX);
        if (folded >= inLeft && folded < inRight)
            std::memcpy(pixel, out + (folded - x) * b, static_cast<size_t>(b));
        else
            ReadRow(folded, y, 1, pixel, client);
    };
    for (int64_t c = x; c < std::min<int64_t>(end, 0); ++c) outside(c);
    for (int64_t c = std::max<int64_t>(x, w); c < end; ++c) outside(c);
}

// ---------------------------------------------------------------------------
// In-memory image

void** RowPointerList::Resize(int64_t n) {
    Reserve(n);
    if (!m_items) return nullptr;
    m_count = n;
    return m_items;
}

IxaImageAccessor::IxaImageAccessor(IxaImage* image, int32_t tag) { SetImage(image, tag); }

IxaImageAccessor::~IxaImageAccessor() {
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    m_sourceLines.DeleteLast(m_sourceLines.Count());
}

void IxaImageAccessor::SetImage(IxaImage* image, int32_t tag) {
    m_image = image;
    m_tag = tag;
    // A null image gives an empty area, so the size reads as 0 and ReadRowEdged zero-fills.
    m_area = image ? IntRect(0, 0, image->GetWidth(), image->GetHeight()) : IntRect(0, 0, 0, 0);
    m_directRowOut = false;
    if (image) m_format = image->GetFormat();
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    // Windows are dropped here directly, because the working format may not change while the
    // cached rows still come from the former image.
    DeleteAllCaches();
    // Their pointers lead into the former image.
    m_sourceLines.DeleteLast(m_sourceLines.Count());
}

int32_t IxaImageAccessor::GetFormatMatch(const PixelFormat& format) const {
    return m_image ? m_image->GetFormat().GetMatch(format) : 0;
}

void IxaImageAccessor::EndPass(const void* client) {
    {
        IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
        // A list unused since its client's last pass ended is dropped. Only
        // the client itself marks its list unused, so another client's end
        // never takes away pointers a client is still reading.
        for (int64_t i = m_sourceLines.Count() - 1; i >= 0; --i) {
            SourceScanLines* lines = m_sourceLines[i];
            // A list lasts one EndPass beyond its client's: the client's own end clears the flag,
            // and the next end by any client deletes the list, unless GetRowPointers has set the
            // flag again in between.
            if (!lines->used)
                m_sourceLines.DeleteAt(i);
            else if (lines->client == client)
                lines->used = false;
        }
    }
    ImageAccessor::EndPass(client);
}

int64_t IxaImageAccessor::GetSourceLineListCount() {
    IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
    return m_sourceLines.Count();
}

void* IxaImageAccessor::GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* client) {
    if (!m_directRowOut && m_image && m_image->HasPixels() && m_format.IsEqual(m_image->GetFormat()) &&
        m_image->GetBitsPerPixel() >= 8) {
        const int64_t ix = static_cast<int64_t>(x) - m_area.x, iy = static_cast<int64_t>(y) - m_area.y;
        // Only a row wholly inside the image is written in place.
        if (ix >= 0 && width >= 0 && ix + width <= m_image->GetWidth() && iy >= 0 &&
            iy < m_image->GetHeight()) {
            // The row is already in the image, so CommitRow has nothing to write.
            m_directRowOut = true;
            return m_image->GetPixelAddress(static_cast<int32_t>(ix), static_cast<int32_t>(iy));
        }
    }
    return ImageAccessor::GetRowBuffer(x, y, width, client);
}

void IxaImageAccessor::CommitRow(const void* client) {
    if (m_directRowOut) {
        m_directRowOut = false;
        return;
    }
    ImageAccessor::CommitRow(client);
}

void IxaImageAccessor::ReadRow(int32_t x, int32_t y, int32_t width, void* destination,
                               const void* /*client*/) {
    if (width <= 0 || !m_image || !m_image->HasPixels()) return;
    const int64_t ix = static_cast<int64_t>(x) - m_area.x, iy = static_cast<int64_t>(y) - m_area.y;
    const bool inside = ix >= 0 && ix + width <= m_image->GetWidth() && iy >= 0 && iy < m_image->GetHeight();
    assert(inside && "ReadRow outside the image");
    // Without asserts, an outside request is skipped and the destination is left unchanged.
    if (!inside) return;
    const auto cx = static_cast<int32_t>(ix), cy = static_cast<int32_t>(iy);
    const PixelFormat& imageFormat = m_image->GetFormat();
    if (m_image->GetBitsPerPixel() < 8) {
        // Pixels that need not start on a byte: the raster finds their bits.
        IxaImage row(destination, width, 1, m_format, 0);
        m_image->Blit(IntRect(cx, cy, width, 1), row, 0, 0, 0);
        return;
    }
    const uint8_t* pixels = m_image->GetPixelAddress(cx, cy);
    // Same format: a plain copy. Otherwise each pixel is converted from the image's format to the
    // working format.
    if (imageFormat.IsEqual(m_format))
        std::memcpy(destination, pixels,
                    static_cast<size_t>(width) * static_cast<size_t>(m_format.GetBytesPerPixel()));
    else
        ConvertPaletteRow(pixels, destination, imageFormat, m_format, static_cast<uint32_t>(width), nullptr);
}

void IxaImageAccessor::WriteRow(int32_t x, int32_t y, int32_t width, const void* source,
                                const void* /*client*/) {
    if (width <= 0 || !m_image || !m_image->HasPixels()) return;
    const int64_t iy = static_cast<int64_t>(y) - m_area.y;
    if (iy < 0 || iy >= m_image->GetHeight()) return;
    // Pixels outside the image are dropped.
    int64_t ix = static_cast<int64_t>(x) - m_area.x, count = width;
    const auto* in = static_cast<const uint8_t*>(source);
    // Left clipping: image column -3 with width 10 leaves 7 pixels and skips the first 3 of the
    // source. The right edge is then clipped to the image width.
    if (ix < 0) {
        count += ix;
        in += -ix * m_format.GetBytesPerPixel();
        ix = 0;
    }
    count = std::min<int64_t>(count, m_image->GetWidth() - ix);
    if (count <= 0) return;
    const auto cx = static_cast<int32_t>(ix), cy = static_cast<int32_t>(iy), n = static_cast<int32_t>(count);
    const PixelFormat& imageFormat = m_image->GetFormat();
    if (m_image->GetBitsPerPixel() < 8) {
        const IxaImage row(const_cast<uint8_t*>(in), n, 1, m_format, 0);
        row.BlitTo(*m_image, cx, cy, 0);
        return;
    }
    uint8_t* pixels = m_image->GetPixelAddress(cx, cy);
    if (imageFormat.IsEqual(m_format)) {
        // A row written in place needs no copy.
        if (pixels != in)
            std::memmove(pixels, in,
                         static_cast<size_t>(n) * static_cast<size_t>(m_format.GetBytesPerPixel()));
    } else {
        // Here the conversion runs the other way, from the working format to the image's format.
        ConvertPaletteRow(in, pixels, m_format, imageFormat, static_cast<uint32_t>(n), nullptr);
    }
}

void** IxaImageAccessor::GetRowPointers(const IntRect& rect, const void* client) {
    const int64_t right = static_cast<int64_t>(rect.x) + rect.width;
    const int64_t bottom = static_cast<int64_t>(rect.y) + rect.height;
    // The comparisons are strict: with an area 100 wide, x 90 and width 10 give right 100, so that
    // rectangle goes through GetRows.
    bool direct = m_image && m_image->HasPixels() && m_image->GetBitsPerPixel() >= 8 &&
                  m_format.IsEqual(m_image->GetFormat()) && rect.x >= 0 && rect.y >= 0 && rect.width >= 0 &&
                  rect.height >= 0 && right < m_area.width && bottom < m_area.height;
    const int64_t ix = static_cast<int64_t>(rect.x) - m_area.x, iy = static_cast<int64_t>(rect.y) - m_area.y;
    // Never a pointer outside the image, whatever the area says.
    if (direct)
        direct = ix >= 0 && iy >= 0 && ix + rect.width <= m_image->GetWidth() &&
                 iy + rect.height <= m_image->GetHeight();
    if (!direct) return GetRows(rect, client);

    SourceScanLines* lines = nullptr;
    {
        // The list is found or created and then flagged under one lock, so no EndPass sees it
        // unflagged in between.
        IxaThreadLocker locker(m_cacheLock, __LINE__, __FILE__);
        for (SourceScanLines* l : m_sourceLines)
            if (l->client == client) {
                lines = l;
                break;
            }
        if (!lines) {
            lines = new (std::nothrow) SourceScanLines;
            if (!lines) return nullptr;
            lines->client = client;
            m_sourceLines.Append(lines);
        }
        lines->used = true;
    }
    // The list is the client's own from here; its flag keeps it alive.
    void** table = lines->lines.Resize(rect.height);
    if (!table) return nullptr;
    // Entry i points at column ix of image row iy + i, so the client reads the image memory
    // itself.
    for (int32_t i = 0; i < rect.height; ++i)
        table[i] = m_image->GetPixelAddress(static_cast<int32_t>(ix), static_cast<int32_t>(iy + i));
    return table;
}
