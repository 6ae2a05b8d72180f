/*
 * Implements the layers between a source image and its readers. The first is a list of whole
 * decoded images, reused by full path and modification time and kept within a byte limit. Next
 * come two image caches, each with one entry: one entry holds a whole image, the other a
 * row-by-row image. Last is a line cache of transformed lines. ImageCache::Open decodes into an
 * entry through OpenImage and resets the line cache. LineCache::GetLine then serves spans of
 * lines, keyed by the entry's generation, the working format and the transform.
 * GiveBackCachedImages frees all of these when a decode needs memory.
 */
#include "src/cache/imagecache.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>

#include "base/filesys.h"
#include "base/memroutines.h"
#include "libs/wxkr/translate.h"

namespace {

// Process-wide counter behind every entry's generation: each successful open, including a reuse
// from the list, takes the next value, so 0 means no decode yet.
uint64_t s_lastGeneration = 0;

wxString WxName(const String& name) { return wxString::FromUTF8(name.c_str()); }

}  // namespace

// ---- line image

LineImage::~LineImage() {
    // Frees only the rows counted in m_rowCount, so an image whose Create failed partway is
    // deleted without touching unallocated slots.
    for (uint32_t y = 0; y < m_rowCount; ++y) MemFree(m_rows[y]);
    MemFree(m_rows);
}

LineImage* LineImage::Create(uint32_t width, uint32_t height, const PixelFormat& format) {
    // A zero width, height or bit depth gives null before anything is allocated.
    if (!width || !height || !format.GetBitsPerPixel()) return nullptr;
    LineImage* image = new LineImage;
    image->Init(width, height, format, 0, 0);
    const uint64_t rowBytes = image->GetRowByteCount();
    image->m_rows = static_cast<uint8_t**>(MemAlloc(static_cast<uint64_t>(height) * sizeof(uint8_t*)));
    if (!image->m_rows) {
        delete image;
        return nullptr;
    }
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(MemAlloc(rowBytes));
        if (!row) {
            delete image;
            return nullptr;
        }
        image->m_rows[image->m_rowCount++] = row;
    }
    return image;
}

bool LineKey::operator==(const LineKey& other) const {
    return cache == other.cache && generation == other.generation && formatId == other.formatId &&
           formatCustom == other.formatCustom && std::equal(transform, transform + 5, other.transform);
}

IxaFile* OpenSourceFile(const String& name, const String&) {
    if (name == "plugin") return NewMemFile();
    Win32DiskFileSys fileSys;
    return fileSys.Open(name);
}

// ---- decoded-image list

CachedImage::~CachedImage() { DeleteIxaImage(&image); }

int64_t CachedImageList::GetFileTime(const String& name, const String& forcedFormat) {
    if (!forcedFormat.IsEmpty() || name.IsEmpty()) return CachedImage::kNoFileTime;
    wxLogNull quiet;
    const wxDateTime time = wxFileName(WxName(name)).GetModificationTime();
    if (!time.IsValid()) return CachedImage::kNoFileTime;
    return time.GetValue().GetValue();
}

// The stride may be negative, so its absolute value is used: height 100 with stride -400 gives
// 40,000 bytes.
uint64_t CachedImageList::ImageBytes(const IxaImage* image) {
    const int64_t stride = image->GetStride();
    return static_cast<uint64_t>(image->GetHeight()) * static_cast<uint64_t>(stride < 0 ? -stride : stride);
}

CachedImage* CachedImageList::Find(const String& name, const String& forcedFormat) {
    if (name.IsEmpty()) return nullptr;
    const int64_t time = GetFileTime(name, forcedFormat);
    if (time == CachedImage::kNoFileTime) return nullptr;
    // Paths are compared in full form, so different spellings of one file find the same entry. The
    // time must match exactly, so a file changed on disk is decoded again while its old entry
    // stays until evicted.
    const wxString fullPath = wxFileName(WxName(name)).GetFullPath();
    for (CachedImage* entry : m_entries)
        if (entry->fileTime == time && wxFileName(WxName(entry->name)).GetFullPath() == fullPath) return entry;
    return nullptr;
}

void CachedImageList::Add(const String& name, const String& forcedFormat, IxaImage* image) {
    const uint64_t bytes = ImageBytes(image);
    // Room is made only when the new image would pass the limit. With limit 100, 80 held and 30
    // new, the oldest entries go until held + 30 <= 100. Add never refuses an image.
    if (m_limit < m_bytes + bytes) MakeRoom(bytes);
    CachedImage* entry = new CachedImage;
    entry->name = name;
    entry->fileTime = GetFileTime(name, forcedFormat);
    entry->image = image;
    m_entries.Append(entry);
    m_bytes += bytes;
}

void CachedImageList::MakeRoom(uint64_t bytes) {
    while (m_limit < m_bytes + bytes && !m_entries.IsEmpty()) {
        m_bytes -= ImageBytes(m_entries.Get(0)->image);
        m_entries.DeleteAt(0);
    }
}

void CachedImageList::Clear() {
    // Each CachedImage's destructor deletes its image, so any whole-image entry still pointing
    // into the list is left dangling.
    m_entries.DeleteAll();
    m_entries.RemoveAll();
    m_bytes = 0;
}

// ---- image cache entries

SourceImageInfo::~SourceImageInfo() { CloseOpenFile(); }

void SourceImageInfo::CloseOpenFile() { CloseAndClearFile(&m_file); }

// Open always starts over: m_tried is cleared so that OpenImage decodes again, even for the name
// this entry already holds.
bool LineOrIxaImageInfo::Open(CachedSource& source) {
    CloseOpenFile();
    m_tried = false;
    m_fileName = source.GetCacheFileName();
    m_forcedFormat = source.GetCacheForcedFormat();
    return OpenImage(source);
}

bool LineOrIxaImageInfo::OpenImage(CachedSource& source) {
    // After the first attempt, later calls return true without decoding until Open or Clear resets
    // m_tried.
    if (m_tried) return true;
    m_tried = true;
    if (DoOpen(source)) {
        m_generation = ++s_lastGeneration;
        return true;
    }
    wxLogger(wxLOG_Error, __FILE__, __LINE__, "LineOrIxaImageInfo::OpenImage", wxLOG_COMPONENT)
        .Log(wxString(Translate(L"Could not open file '%s'.")), WxName(m_fileName));
    // The name is cleared on failure so that ImageCache::Open cannot match this entry by name.
    m_fileName = String();
    return false;
}

uint8_t* IxaImageInfo::GetPixelAddress(int64_t x, int64_t y) const {
    // x * bits / 8 gives the pixel's byte: at 24 bits, pixel 10 starts at byte 30.
    return m_image->GetBits() + y * m_image->GetStride() + x * m_image->GetBitsPerPixel() / 8;
}

bool IxaImageInfo::GetRows(SourceRows& rows) const {
    // A whole image fills base and stride and leaves rows null, so SourceRows::Row takes the
    // stride branch.
    if (!m_image || !m_image->HasPixels()) return false;
    rows.rows = nullptr;
    rows.base = m_image->GetBits();
    rows.stride = m_image->GetStride();
    rows.width = static_cast<uint32_t>(m_image->GetWidth());
    rows.height = static_cast<uint32_t>(m_image->GetHeight());
    rows.format = m_image->GetFormat();
    return true;
}

void IxaImageInfo::Clear() {
    CloseOpenFile();
    // Only the pointer is dropped: the image belongs to the decoded-image list.
    m_image = nullptr;
    m_fileName = String();
    m_tried = false;
    m_generation = 0;
}

bool IxaImageInfo::DoOpen(CachedSource& source) {
    m_image = nullptr;
    CachedImageList& list = GetCachedImageList();
    if (CachedImage* entry = list.Find(m_fileName, m_forcedFormat)) {
        // A list hit whose image is missing or zero wide counts as a failed open, without decoding
        // again.
        if (!entry->image || entry->image->GetWidth() == 0) return false;
        m_image = entry->image;
        return true;
    }
    m_file = OpenSourceFile(m_fileName, m_forcedFormat);
    if (!m_file) return false;
    IxaImage* image = nullptr;
    {
        // A memory claim during this decode may call GiveBackCachedImages. m_file is set for the
        // whole block, so this entry reports IsDecoding and is skipped there.
        ImageMemoryGiveBack giveBack(GiveBackCachedImages);
        image = source.DecodeWhole(m_file);
    }
    CloseOpenFile();
    if (!image) return false;
    // The list takes ownership and may evict older images to make room; this entry only borrows
    // the new one.
    list.Add(m_fileName, m_forcedFormat, image);
    m_image = image;
    return true;
}

LineImageInfo::~LineImageInfo() { delete m_image; }

uint8_t* LineImageInfo::GetPixelAddress(int64_t x, int64_t y) const { return m_image->GetPixelAddress(x, y); }

bool LineImageInfo::GetRows(SourceRows& rows) const {
    if (!m_image) return false;
    rows.rows = m_image->GetRows();
    rows.base = nullptr;
    rows.stride = 0;
    rows.width = m_image->GetWidth();
    rows.height = m_image->GetHeight();
    rows.format = m_image->GetPixelFormat();
    return true;
}

void LineImageInfo::Clear() {
    CloseOpenFile();
    delete m_image;
    m_image = nullptr;
    m_fileName = String();
    m_tried = false;
    m_generation = 0;
}

bool LineImageInfo::DoOpen(CachedSource& source) {
    // The previous line image is freed before decoding, so its memory is available to the new
    // decode, and a failed decode leaves the entry empty.
    delete m_image;
    m_image = nullptr;
    m_file = OpenSourceFile(m_fileName, m_forcedFormat);
    if (!m_file) return false;
    {
        ImageMemoryGiveBack giveBack(GiveBackCachedImages);
        m_image = source.DecodeLines(m_file);
    }
    CloseOpenFile();
    return m_image != nullptr;
}

// ---- image caches

uint8_t* ImageCache::GetPixelAddress(int64_t x, int64_t y, int32_t) const {
    return GetCurrentEntry()->GetPixelAddress(x, y);
}

bool ImageCache::Open(CachedSource& source, bool reopen) {
    LineCache& lines = GetLineCache();
    const String& name = source.GetCacheFileName();
    // With reopen set or an empty name, the search is skipped and a fresh decode follows.
    if (!reopen && !name.IsEmpty()) {
        for (uint32_t i = 0; i < GetCount(); ++i) {
            if (GetEntry(i)->GetFileName() != name) continue;
            // Moving to another entry, or a working format that differs from the line cache's,
            // resets the line cache. The same entry with the same format keeps its lines.
            if (i != m_current || source.GetWorkingFormat().IsDifferent(lines.GetFormat())) {
                m_current = i;
                lines.Reset(source);
            }
            return true;
        }
    }
    const uint32_t previous = m_current;
    // Both caches report a count of 1, so (0 + 1) % 1 is 0: the next entry is the current one, and
    // the decode goes over it.
    m_current = (m_current + 1) % GetCount();
    if (GetEntry(m_current)->Open(source)) {
        lines.Reset(source);
        return true;
    }
    // Only the index is restored on failure; the entry's own state is what its failed Open left.
    m_current = previous;
    return false;
}

void ImageCache::ClearEntries() {
    for (uint32_t i = 0; i < GetCount(); ++i) GetEntry(i)->Clear();
}

// ---- line cache

LineCacheInfo::Part LineCacheInfo::Update(int32_t x, int32_t line, int32_t n, bool& readAgain) {
    readAgain = false;
    Part part;
    // A different line, or a reset slot (line -1), discards the old span and reads the whole
    // request.
    if (m_line != line) {
        m_line = line;
        m_spanStart = x;
        m_spanLength = n;
        part.x = x;
        part.n = n;
        return part;
    }
    // Unsigned, as the span ends may lie one before column 0.
    const uint32_t b = static_cast<uint32_t>(m_spanStart);
    const uint32_t e = b + static_cast<uint32_t>(m_spanLength) - 1;
    const uint32_t s = static_cast<uint32_t>(x);
    const uint32_t c = s + static_cast<uint32_t>(n) - 1;
    // A request wholly inside the span [b, e] reads nothing.
    if (s >= b && c <= e) return part;
    // A request covering both ends reads the part before b, then asks for the whole request via
    // readAgain. The span becomes s..e.
    if (s < b && c > e) {
        m_spanStart = x;
        m_spanLength = static_cast<int32_t>(e - s + 1);
        part.x = x;
        part.n = static_cast<int32_t>(b - s);
        readAgain = true;
    } else if (c < b || (s < b && b <= c && c <= e)) {
        m_spanStart = x;
        m_spanLength = static_cast<int32_t>(e - s + 1);
        part.x = x;
        part.n = static_cast<int32_t>(b - s);
    } else if (s > e) {
        m_spanStart = x;
        m_spanLength = n;
        part.x = x;
        part.n = n;
    } else {
        m_spanLength = static_cast<int32_t>(c - b + 1);
        part.x = static_cast<int32_t>(e + 1);
        part.n = static_cast<int32_t>(c - e);
    }
    return part;
}

LineOrBlockCache::~LineOrBlockCache() { MemFree(m_slots); }

LineKey LineCache::MakeKey(const CachedSource& source) const {
    LineKey key;
    key.cache = source.GetImageCache();
    if (key.cache) key.generation = key.cache->GetCurrentEntry()->GetGeneration();
    const PixelFormat format = source.GetWorkingFormat();
    key.formatId = format.GetId();
    key.formatCustom = format.IsCustom();
    source.GetTransformKey(key.transform);
    return key;
}

void LineCache::Reset(const CachedSource& source) {
    MemFree(m_slots);
    m_slots = nullptr;
    m_count = 0;
    m_key = MakeKey(source);
    const PixelFormat format = source.GetWorkingFormat();
    // An unprepared format of code 0 leaves no slots and a line width of 0, so GetLine returns
    // null.
    if (format.Is(0)) {
        m_format = format;
        m_lineWidth = 0;
        return;
    }
    m_format = format;
    m_bitsPerPixel = format.GetBitsPerPixel();
    const int32_t width = source.GetTransformedWidth();
    if (width > 0) m_lineWidth = width;
    m_slotBytes = (static_cast<uint64_t>(m_bitsPerPixel) * static_cast<uint64_t>(m_lineWidth) + 7) / 8;
    if (!m_slotBytes) return;
    // The slot count is the budget divided by the slot size, rounded up and capped at kMaxSlots.
    // At 1000 pixels and 24 bits, 3000-byte slots give ceil(4194304 / 3000) = 1399 slots. A
    // 100-byte slot would give 41944, capped to 4096.
    const uint64_t count = std::min<uint64_t>(kMaxSlots, (kBudget + m_slotBytes - 1) / m_slotBytes);
    m_slots = static_cast<uint8_t*>(MemAlloc(count * m_slotBytes));
    if (!m_slots) return;
    m_count = static_cast<uint32_t>(count);
    // All kMaxSlots infos are reset, not only the first count, so no line from the freed buffers
    // is served.
    for (LineCacheInfo& info : m_info) info.Reset();
}

LineCacheInfo* LineCache::GetSlot(int32_t line) {
    const uint32_t index = static_cast<uint32_t>(line) % m_count;
    m_lastSlot = index;
    LineCacheInfo* slot = &m_info[index];
    if (slot->m_line != line) {
        slot->m_buffer = m_slots + index * m_slotBytes;
        slot->Reset();
    }
    return slot;
}

bool LineCache::FillSlot(CachedSource& source, LineCacheInfo* slot, int32_t x, int32_t line, int32_t n) {
    // Pixels are written at their own column offset in the slot: x=7 at 4 bits lands at byte 28 /
    // 8 = 3.
    return source.ReadTransformedLine(x, line, n, slot->m_buffer + static_cast<int64_t>(x) * m_bitsPerPixel / 8);
}

uint8_t* LineCache::GetLine(CachedSource& source, int32_t x, int32_t line, int32_t n) {
    // Any change of decode generation, working format or transform resizes and empties every slot
    // before use.
    if (!(MakeKey(source) == m_key)) Reset(source);
    // The sum is taken in 64 bits: width 1000, x 990, n 20 gives 1010 > 1000, so null.
    if (!m_slots || x < 0 || n <= 0 || line < 0 || static_cast<int64_t>(x) + n > m_lineWidth) return nullptr;
    LineCacheInfo* slot = GetSlot(line);
    bool readAgain = false;
    const LineCacheInfo::Part part = slot->Update(x, line, n, readAgain);
    if (part.n > 0) {
        // A failed read leaves nothing marked valid.
        if (!FillSlot(source, slot, part.x, line, part.n) || (readAgain && !FillSlot(source, slot, x, line, n))) {
            slot->Reset();
            return nullptr;
        }
    }
    return slot->m_buffer + static_cast<int64_t>(x) * m_bitsPerPixel / 8;
}

// ---- process-wide instances

LineCache& GetLineCache() {
    static LineCache cache;
    return cache;
}

IxaImageCache& GetIxaImageCache() {
    static IxaImageCache cache;
    return cache;
}

LineImageCache& GetLineImageCache() {
    static LineImageCache cache;
    return cache;
}

CachedImageList& GetCachedImageList() {
    static CachedImageList list(kDecodedImageLimit);
    return list;
}

bool GiveBackCachedImages() {
    bool held = false;
    for (SourceImageInfo* entry :
         {GetIxaImageCache().GetCurrentEntry(), GetLineImageCache().GetCurrentEntry()}) {
        // The entry being decoded into is skipped because its decode is the caller asking for
        // memory.
        if (entry->IsDecoding()) continue;
        SourceRows rows;
        // GetRows succeeds exactly when the entry holds a decoded image, which is then counted as
        // given back.
        held = entry->GetRows(rows) || held;
        entry->Clear();
    }
    // Only now: the whole-image entry borrowed its image from the list.
    CachedImageList& list = GetCachedImageList();
    if (list.Count() > 0) {
        list.Clear();
        held = true;
    }
    return held;
}

void ResetSourceImageCaches() {
    // Entries first: the whole-image entry borrows from the list.
    GetIxaImageCache().ClearEntries();
    GetLineImageCache().ClearEntries();
    GetCachedImageList().Clear();
}
