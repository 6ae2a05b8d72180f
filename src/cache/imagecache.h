// The two layers between a source image and its readers: the image caches
// (the decoded source, whole in one block or row by row) with the list of
// decoded images kept for reuse, and the line cache of transformed lines in
// the working format.
//
// No locks, by design: one thread at a time reads source images (previews
// are suspended while a save runs), and every object here is process-wide.
#pragma once

#include <cstdint>
#include <utility>

#include "base/file.h"
#include "base/ixaimage.h"
#include "base/lists.h"
#include "base/memroutines.h"
#include "base/pixelformat.h"
#include "base/text.h"
#include "formats/imageinfo.h"

class ImageCache;

// An image whose rows are separate buffers, so that no single huge block is
// needed. Resolution 0 x 0.
class LineImage : public BasicImageInfo {
public:
    ~LineImage() override;
    // Every row allocated ((width x bits + 7) / 8 bytes each, contents
    // undefined); null when one cannot be had (nothing kept).
    static LineImage* Create(uint32_t width, uint32_t height, const PixelFormat& format);

    uint8_t* GetRow(uint32_t y) const { return m_rows[y]; }
    // The row table, one entry per row.
    uint8_t* const* GetRows() const { return m_rows; }
    uint8_t* GetPixelAddress(int64_t x, int64_t y) const {
        return GetRow(static_cast<uint32_t>(y)) + x * GetBitsPerPixel() / 8;
    }
    // Counts the rows in the image budget until the image is deleted.
    void HoldMemoryClaim(ImageMemoryClaim claim) { m_claim = std::move(claim); }

private:
    LineImage() = default;
    // The table and its rows are MemAlloc'ed (a failed allocation is an
    // answer here, not an exception).
    uint8_t** m_rows = nullptr;
    uint32_t m_rowCount = 0;
    ImageMemoryClaim m_claim;
};

// What a line needs to stay valid: the decoded image it came from, the
// working format and the transform. Lines of another key are never served.
struct LineKey {
    const ImageCache* cache = nullptr;
    uint64_t generation = 0;  // of the decode current in that cache
    uint32_t formatId = 0;
    bool formatCustom = false;
    int32_t transform[5] = {0, 0, 0, 0, 0};  // crop x, y, width, height, orientation

    bool operator==(const LineKey& other) const;
};

// Rows of the current decoded image for walking without a call per pixel:
// a row table (line image) or a base address and a stride (whole image).
struct SourceRows {
    uint8_t* const* rows = nullptr;
    uint8_t* base = nullptr;
    int64_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format;

    uint8_t* Row(int64_t y) const { return rows ? rows[y] : base + y * stride; }
};

// What the caches need of a source image: its file, how to decode it, and
// the transformed lines it reads from the decoded image.
class CachedSource {
public:
    virtual ~CachedSource() = default;
    virtual const String& GetCacheFileName() const = 0;
    virtual const String& GetCacheForcedFormat() const = 0;
    // The image cache the image was assigned to.
    virtual ImageCache* GetImageCache() const = 0;
    // Code 0 until the image is prepared.
    virtual PixelFormat GetWorkingFormat() const = 0;
    virtual int32_t GetTransformedWidth() const = 0;
    // Crop and orientation as LineKey::transform.
    virtual void GetTransformKey(int32_t key[5]) const = 0;
    // n pixels of transformed line y from column x into out, in the working
    // format; false when nothing could be delivered.
    virtual bool ReadTransformedLine(int32_t x, int32_t y, int32_t n, uint8_t* out) = 0;
    // The decoders: the whole file into one block, or row by row.
    virtual IxaImage* DecodeWhole(IxaFile* file) = 0;
    virtual LineImage* DecodeLines(IxaFile* file) = 0;
};

// For the name "plugin" (exact case) an empty memory file (the host codec
// reads the host's image, not the file); otherwise the file opened for
// reading; null when it cannot be opened.
IxaFile* OpenSourceFile(const String& name, const String& forcedFormat);

// ---- decoded-image list

struct CachedImage {
    CachedImage() = default;
    CachedImage(const CachedImage&) = delete;
    CachedImage& operator=(const CachedImage&) = delete;
    ~CachedImage();
    String name;
    int64_t fileTime = kNoFileTime;  // modification time in ms, or kNoFileTime
    IxaImage* image = nullptr;       // owned

    static constexpr int64_t kNoFileTime = INT64_MIN;
};

class CachedImageList {
public:
    explicit CachedImageList(uint64_t limit) : m_limit(limit) {}
    ~CachedImageList() { Clear(); }
    CachedImageList(const CachedImageList&) = delete;
    CachedImageList& operator=(const CachedImageList&) = delete;

    // The first entry with a valid modification time equal to the file's
    // and the same full path; null for an empty name and for a forced format
    // (no time: decoded again every time).
    CachedImage* Find(const String& name, const String& forcedFormat);
    // Takes the image over, making room first (oldest first).
    void Add(const String& name, const String& forcedFormat, IxaImage* image);
    // Evicts oldest entries until bytes fit; an image above the limit empties
    // the list and is then kept alone.
    void MakeRoom(uint64_t bytes);
    void Clear();

    int64_t Count() const { return m_entries.Count(); }
    CachedImage* Get(int64_t i) const { return m_entries.Get(i); }
    uint64_t GetBytes() const { return m_bytes; }
    uint64_t GetLimit() const { return m_limit; }

    // Modification time in ms, or kNoFileTime (forced format, or unreadable).
    static int64_t GetFileTime(const String& name, const String& forcedFormat);

private:
    static uint64_t ImageBytes(const IxaImage* image);

    DynList<CachedImage> m_entries;
    uint64_t m_bytes = 0;
    uint64_t m_limit;
};

// ---- image caches

class Cache {
public:
    Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    virtual ~Cache() = default;
    virtual uint32_t GetCount() const = 0;
    virtual int32_t GetBudget() const { return m_budget; }

protected:
    int32_t m_budget = 0;
};

// One decoded source: which file, whether its open was tried, the image.
class SourceImageInfo {
public:
    SourceImageInfo() = default;
    SourceImageInfo(const SourceImageInfo&) = delete;
    SourceImageInfo& operator=(const SourceImageInfo&) = delete;
    virtual ~SourceImageInfo();
    virtual bool Open(CachedSource& source) = 0;
    virtual uint8_t* GetPixelAddress(int64_t, int64_t) const { return nullptr; }
    virtual bool OpenImage(CachedSource& source) = 0;
    // False without a decoded image.
    virtual bool GetRows(SourceRows& rows) const = 0;
    // Forgets the image and the name.
    virtual void Clear() = 0;

    const String& GetFileName() const { return m_fileName; }
    uint64_t GetGeneration() const { return m_generation; }
    // A decode into this entry is in progress.
    bool IsDecoding() const { return m_file != nullptr; }

protected:
    void CloseOpenFile();

    String m_fileName;
    String m_forcedFormat;
    IxaFile* m_file = nullptr;  // only while decoding
    bool m_tried = false;
    uint64_t m_generation = 0;  // changes with every successful decode or reuse
};

class LineOrIxaImageInfo : public SourceImageInfo {
public:
    bool Open(CachedSource& source) override;
    bool OpenImage(CachedSource& source) override;

protected:
    virtual bool DoOpen(CachedSource& source) = 0;
};

// Borrows its image from the decoded-image list.
class IxaImageInfo : public LineOrIxaImageInfo {
public:
    uint8_t* GetPixelAddress(int64_t x, int64_t y) const override;
    bool GetRows(SourceRows& rows) const override;
    void Clear() override;
    IxaImage* GetImage() const { return m_image; }

protected:
    bool DoOpen(CachedSource& source) override;

private:
    IxaImage* m_image = nullptr;  // not owned
};

// Owns its line image; it is not kept after being replaced.
class LineImageInfo : public LineOrIxaImageInfo {
public:
    ~LineImageInfo() override;
    uint8_t* GetPixelAddress(int64_t x, int64_t y) const override;
    bool GetRows(SourceRows& rows) const override;
    void Clear() override;
    LineImage* GetImage() const { return m_image; }

protected:
    bool DoOpen(CachedSource& source) override;

private:
    LineImage* m_image = nullptr;
};

class ImageCache : public Cache {
public:
    uint32_t GetCount() const override { return 1; }
    // Address of source pixel (x, y) of the current entry; the n pixels that
    // follow in its row are contiguous.
    uint8_t* GetPixelAddress(int64_t x, int64_t y, int32_t n) const;
    // Reuses the entry of the same name unless reopen is set; otherwise
    // decodes into the next entry. False (the previous entry current) when
    // the image cannot be decoded.
    bool OpenImage(CachedSource& source, bool reopen) { return Open(source, reopen); }
    bool Open(CachedSource& source, bool reopen);
    virtual SourceImageInfo* GetEntry(uint32_t index) const = 0;
    SourceImageInfo* GetCurrentEntry() const { return GetEntry(m_current); }
    // Forgets every entry's image and name.
    void ClearEntries();

protected:
    uint32_t m_current = 0;
};

class IxaImageCache : public ImageCache {
public:
    SourceImageInfo* GetEntry(uint32_t) const override { return const_cast<IxaImageInfo*>(&m_entry); }

private:
    IxaImageInfo m_entry;
};

class LineImageCache : public ImageCache {
public:
    SourceImageInfo* GetEntry(uint32_t) const override { return const_cast<LineImageInfo*>(&m_entry); }

private:
    LineImageInfo m_entry;
};

// ---- line cache

class CacheInfo {
public:
    virtual ~CacheInfo() = default;
    virtual void Reset() = 0;
};

// One slot: the line it holds and its valid span.
class LineCacheInfo : public CacheInfo {
public:
    // A part of a line to read; n 0 = nothing.
    struct Part {
        int32_t x = 0;
        int32_t n = 0;
    };

    void Reset() override {
        m_spanStart = 0;
        m_line = -1;
        m_spanLength = 0;
    }
    // Decides what of the request (x, line, n) must be read and extends the
    // span; readAgain asks for the whole request to be read after the part.
    Part Update(int32_t x, int32_t line, int32_t n, bool& readAgain);

    uint8_t* m_buffer = nullptr;
    int32_t m_spanStart = 0;
    int32_t m_line = -1;
    int32_t m_spanLength = 0;
};

class LineOrBlockCache : public Cache {
public:
    ~LineOrBlockCache() override;
    uint32_t GetCount() const override { return m_count; }

protected:
    uint8_t* m_slots = nullptr;  // owned
    uint32_t m_count = 0;
};

class LineCache : public LineOrBlockCache {
public:
    static constexpr int32_t kBudget = 0x400000;
    static constexpr uint32_t kMaxSlots = 4096;

    LineCache() { m_budget = kBudget; }

    // Frees the slots and sizes them for the source's working format and
    // transformed width (a width of 0 keeps the previous one). A format of
    // code 0, or slots that cannot be had, leave the cache empty.
    void Reset(const CachedSource& source);
    // Pointer to n pixels of the transformed line from column x, valid until
    // the next request; null when the line cannot be delivered.
    uint8_t* GetLine(CachedSource& source, int32_t x, int32_t line, int32_t n);

    uint32_t GetMaxSlots() const { return kMaxSlots; }
    uint64_t GetSlotBytes() const { return m_slotBytes; }
    int32_t GetLineWidth() const { return m_lineWidth; }
    PixelFormat GetFormat() const { return m_format; }
    const LineCacheInfo& GetSlotInfo(uint32_t index) const { return m_info[index]; }
    uint32_t GetLastSlot() const { return m_lastSlot; }

private:
    LineCacheInfo* GetSlot(int32_t line);
    bool FillSlot(CachedSource& source, LineCacheInfo* slot, int32_t x, int32_t line, int32_t n);
    LineKey MakeKey(const CachedSource& source) const;

    uint32_t m_lastSlot = 0;
    PixelFormat m_format;
    int32_t m_lineWidth = 0;
    int32_t m_bitsPerPixel = 0;
    uint64_t m_slotBytes = 0;
    LineKey m_key;
    LineCacheInfo m_info[kMaxSlots];
};

// ---- process-wide instances

// Images below this size (in their own format) are decoded whole.
constexpr int64_t kLineImageThreshold = 0x2000000;
constexpr uint64_t kDecodedImageLimit = 0x2a00000;

LineCache& GetLineCache();
IxaImageCache& GetIxaImageCache();
LineImageCache& GetLineImageCache();
CachedImageList& GetCachedImageList();
// Empties the decoded-image list and both image caches' entries.
void ResetSourceImageCaches();
// Gives back the pictures the caches hold, but not an entry being decoded
// into: the images they were for are decoded again when next opened. True
// when any was held. The caches' decodes let a claim that the image budget
// cannot cover call it, on their own thread, before it is refused.
bool GiveBackCachedImages();
