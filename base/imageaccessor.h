// Row-based access to images for resize methods, graphics filters and jobs.
//
// A reading party (a client, identified by an opaque key the accessor never
// dereferences) asks for the rows of a rectangle and gets row pointers, with
// pixels outside the image folded back by the edge modes and every pixel in
// the accessor's working format. A writing party fills one row buffer at a
// time and commits it. Subclasses supply the size and single-row reads and
// writes.
//
// Protocol: the creator sets the working format and the edge modes; a reader
// calls BeginPass, then GetRows for each band it needs (typically a window of
// fixed height sliding down one row at a time), then EndPass with the same
// client; a writer calls GetRowBuffer, fills the row, and CommitRow, one row
// after another.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "base/lists.h"
#include "base/pixelformat.h"
#include "base/threads.h"

class IxaImage;

using EdgeMode = int32_t;
constexpr EdgeMode kEdgeMirror = 0;  // mirrored without repeating the edge pixel
constexpr EdgeMode kEdgeClamp = 1;
constexpr EdgeMode kEdgeWrap = 2;

// v folded into 0 to n - 1 (0 for an empty range or an unknown mode).
inline int32_t FoldCoordinate(int32_t v, int32_t n, EdgeMode mode) {
    if (v >= 0 && v < n) return v;
    if (n <= 0) return 0;
    switch (mode) {
        case kEdgeMirror: {
            const int64_t p = 2 * static_cast<int64_t>(n) - 2;
            if (p == 0) return 0;
            int64_t r = v % p;
            if (r < 0) r += p;
            return static_cast<int32_t>(r < n ? r : p - r);
        }
        case kEdgeClamp: return v < 0 ? 0 : n - 1;
        case kEdgeWrap: {
            int32_t r = v % n;
            return r < 0 ? r + n : r;
        }
        default: return 0;
    }
}

class ImageAccessor {
public:
    // x or y of no row: no pending output row, or an empty window.
    static constexpr int32_t kNoRow = static_cast<int32_t>(0x87654321u);

    // One client's window of cached rows: a table of row pointers followed by
    // the rows, in one block.
    class ScanLineCache {
    public:
        ScanLineCache(ImageAccessor* owner, const void* client);
        ScanLineCache(const ScanLineCache&) = delete;
        ScanLineCache& operator=(const ScanLineCache&) = delete;
        ~ScanLineCache();

        // Makes the block fit rows rows of width pixels; false without
        // memory. Cached rows stay valid when the block is kept, the window
        // is at least as wide and has as many rows; otherwise the window is
        // emptied.
        bool Reserve(int32_t width, int32_t rows);
        // Entry i becomes the old entry (i + n) modulo the row count.
        void Rotate(int32_t n);

        ImageAccessor* GetOwner() const { return m_owner; }
        const void* GetClient() const { return m_client; }
        int32_t GetWidth() const { return m_width; }
        int32_t GetRowCount() const { return m_rows; }
        int32_t GetX() const { return m_x; }
        int32_t GetY() const { return m_y; }
        bool IsEmpty() const { return m_y == kNoRow; }
        void** GetTable() const { return static_cast<void**>(m_block); }

    private:
        friend class ImageAccessor;

        ImageAccessor* m_owner;
        const void* m_client;
        int32_t m_width = 0;  // of the last window; also the row capacity
        int32_t m_rows = 0;
        int32_t m_x = kNoRow;
        int32_t m_y = kNoRow;
        void* m_block = nullptr;
        uint64_t m_blockSize = 0;
    };

    // Working format 22, both edges clamped, no pending row, no pass.
    ImageAccessor();
    ImageAccessor(const ImageAccessor&) = delete;
    ImageAccessor& operator=(const ImageAccessor&) = delete;
    virtual ~ImageAccessor();

    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // Counts a pass begun; the area is for subclasses.
    virtual void BeginPass(const IntRect& area, const void* client);
    // Counts the pass ended and drops the client's window; the end of the
    // last pass drops every window.
    virtual void EndPass(const void* client);
    // A buffer for width pixels of row y from column x in the working format,
    // pending until CommitRow; null without memory. One row is pending at a
    // time.
    virtual void* GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* client);
    // Writes the pending row, if any.
    virtual void CommitRow(const void* client);
    // width pixels of row y from column x, in the working format. Defined for
    // coordinates inside the image only (others go through ReadRowEdged);
    // called from several threads at once.
    virtual void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) = 0;
    virtual void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) = 0;
    // 0 to 3: how well the image behind the accessor holds pixels of the format.
    virtual int32_t GetFormatMatch(const PixelFormat& format) const;

    // rect.height row pointers, each to rect.width pixels in the working
    // format from column rect.x, outside pixels folded; null without memory.
    // Valid until the client's next GetRows or EndPass. Only rows new to the
    // client's window are read.
    void** GetRows(const IntRect& rect, const void* client);
    // One row of any extent, outside coordinates folded, through ReadRow.
    void ReadRowEdged(int32_t x, int32_t y, int32_t width, void* destination, const void* client);
    // The client's window, made empty on first use; null without memory.
    ScanLineCache* GetScanLineCache(const void* client);

    const PixelFormat& GetFormat() const { return m_format; }
    // Set before the first pass; a change drops every window.
    void SetFormat(const PixelFormat& format);
    EdgeMode GetEdgeModeX() const { return m_edgeModeX; }
    EdgeMode GetEdgeModeY() const { return m_edgeModeY; }
    void SetEdgeModes(EdgeMode x, EdgeMode y) {
        m_edgeModeX = x;
        m_edgeModeY = y;
    }
    int32_t GetPassCount();

protected:
    // Deletes every window; the caller holds the cache lock.
    void DeleteAllCaches();

    EdgeMode m_edgeModeX = kEdgeClamp;
    EdgeMode m_edgeModeY = kEdgeClamp;
    PixelFormat m_format = PixelFormat::FromCode(22);
    DynList<ScanLineCache> m_caches;
    // Guards the window list and the pass count (not the windows' rows,
    // which belong to their client).
    IxaThreadLock m_cacheLock{"ImageAccessor::cacheLock"};
    uint8_t* m_rowBuffer = nullptr;
    uint64_t m_rowBufferSize = 0;
    int32_t m_pendingWidth = 0;
    int32_t m_pendingX = kNoRow;
    int32_t m_pendingY = kNoRow;
    int32_t m_passCount = 0;
};

// A list of row pointers whose array is handed out.
class RowPointerList : public PtrList {
public:
    // n entries of undefined value; null without memory.
    void** Resize(int64_t n);
    void** Data() const { return m_items; }
};

// An accessor over an in-memory image (not owned). Rows of the image's own
// format are written straight into it and read rectangles strictly inside it
// are handed out as pointers into it; other rows are converted.
class IxaImageAccessor : public ImageAccessor {
public:
    // One client's direct row pointers.
    struct SourceScanLines {
        const void* client = nullptr;
        bool used = false;
        RowPointerList lines;
    };

    IxaImageAccessor() = default;
    IxaImageAccessor(IxaImage* image, int32_t tag);
    ~IxaImageAccessor() override;

    // Serves the image (may be null) with its format as the working format
    // and its size as the area; drops every window.
    void SetImage(IxaImage* image, int32_t tag);
    // Places the image at (x, y) of the accessor's coordinates with the
    // accessor's size (width, height): row y of a write lands in image row
    // y - area y. Reads address the image the same way.
    void SetArea(int32_t x, int32_t y, int32_t width, int32_t height) {
        m_area = IntRect(x, y, width, height);
    }

    IxaImage* GetImage() const { return m_image; }
    // The creator's value kept with the image; not interpreted here.
    int32_t GetTag() const { return m_tag; }
    const IntRect& GetArea() const { return m_area; }

    int32_t GetWidth() const override { return m_area.width; }
    int32_t GetHeight() const override { return m_area.height; }
    void EndPass(const void* client) override;
    void* GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* client) override;
    void CommitRow(const void* client) override;
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) override;
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) override;
    int32_t GetFormatMatch(const PixelFormat& format) const override;
    // As GetRows; pointers straight into the image when the rectangle lies
    // strictly inside it (not touching the last column or row) and the
    // working format is the image's.
    virtual void** GetRowPointers(const IntRect& rect, const void* client);

    // Direct-pointer lists alive (for tests).
    int64_t GetSourceLineListCount();

private:
    IxaImage* m_image = nullptr;
    int32_t m_tag = 0;
    IntRect m_area{0, 0, 0, 0};
    bool m_directRowOut = false;
    DynList<SourceScanLines> m_sourceLines;
};
