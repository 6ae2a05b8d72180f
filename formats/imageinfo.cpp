/*
 * Holds the owned memory behind an image description and its rows. SetPixelFormat is the one place
 * that frees and rebuilds the palette of a BasicImageInfo, at 2^bits entries for a paletted
 * format. Copies run it first and then overwrite the new palette with the source's entries.
 * ImageInfo adds a profile, a Photoshop block and metadata, each deep-copied on copy and freed by
 * ClearExtras. An ImageLine either owns its row or borrows caller memory, as m_owned records, and
 * always owns its palette copy; ConvertTo swaps in an owned, converted buffer.
 */
#include "formats/imageinfo.h"

#include <new>

#include "base/memroutines.h"
#include "base/rowconvert.h"
#include "formats/metadata.h"

namespace {

const char kCopiedProfileName[] = "ICC Profile";
const char kDefaultProfileName[] = "ICC Color Profile";

// A copy of count bytes, or null (also for count 0).
uint8_t* CopyBytes(const void* bytes, uint64_t count) {
    // Null for null or empty input, so a caller can read a null result with a nonzero count as out
    // of memory.
    if (!bytes || !count) return nullptr;
    auto* copy = static_cast<uint8_t*>(MemAlloc(count));
    if (copy) MemCopy(copy, bytes, count);
    return copy;
}

}  // namespace

// ---- ImagePalette

ImagePalette& ImagePalette::operator=(const ImagePalette& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

ImagePalette::~ImagePalette() { MemFree(m_entries); }

bool ImagePalette::Allocate(uint32_t count) {
    // Freed and zeroed first, so a failed allocation leaves an empty palette rather than stale
    // entries; count 0 gives no entries and success.
    MemFree(m_entries);
    m_entries = nullptr;
    m_count = 0;
    if (!count) return true;
    // The size is taken in 64 bits: 2^30 entries of 4 bytes would wrap to 0 in 32.
    m_entries = static_cast<uint32_t*>(MemAlloc(static_cast<uint64_t>(count) * kEntrySize));
    if (!m_entries) return false;
    m_count = count;
    return true;
}

bool ImagePalette::CopyFrom(const ImagePalette& other) {
    if (this == &other) return true;
    if (!Allocate(other.m_count)) return false;
    MemCopy(m_entries, other.m_entries, static_cast<uint64_t>(m_count) * kEntrySize);
    return true;
}

const uint32_t* ImagePalette::EntriesFor(const PixelFormat& format) const {
    const int bits = format.GetBitsPerPixel();
    // Only depths 1 to 8 index a table; a 4-bit format needs at least 16 entries, so a 15-entry
    // palette yields null.
    if (bits <= 0 || bits > 8 || !m_entries) return nullptr;
    return m_count >= (1u << bits) ? m_entries : nullptr;
}

// ---- BasicImageInfo

BasicImageInfo::BasicImageInfo(const BasicImageInfo& other)
    : m_width(other.m_width),
      m_height(other.m_height),
      m_xResolution(other.m_xResolution),
      m_yResolution(other.m_yResolution),
      m_format(other.m_format) {
    // The palette follows this object's format, not the source's pointer: a non-paletted format
    // gets none even when the source held one.
    if (m_format.IsPaletted() && other.m_palette) {
        m_palette = new (std::nothrow) ImagePalette(*other.m_palette);
    } else if (m_format.IsPaletted()) {
        // Keep the invariant even when the source broke it.
        m_palette = new (std::nothrow) ImagePalette(1u << m_format.GetBitsPerPixel());
    }
}

BasicImageInfo& BasicImageInfo::operator=(const BasicImageInfo& other) {
    if (this == &other) return *this;
    m_width = other.m_width;
    m_height = other.m_height;
    // SetPixelFormat rebuilds the palette at 2^bits entries, and CopyFrom then gives it the
    // source's own count; without a source palette the new one keeps undefined contents.
    SetPixelFormat(other.m_format);
    if (m_palette && other.m_palette) m_palette->CopyFrom(*other.m_palette);
    m_xResolution = other.m_xResolution;
    m_yResolution = other.m_yResolution;
    return *this;
}

BasicImageInfo::~BasicImageInfo() { FreePalette(); }

void BasicImageInfo::FreePalette() {
    delete m_palette;
    m_palette = nullptr;
}

void BasicImageInfo::Init(uint32_t width, uint32_t height, const PixelFormat& format, double xResolution,
                          double yResolution) {
    m_width = width;
    m_height = height;
    SetPixelFormat(format);
    m_xResolution = xResolution;
    m_yResolution = yResolution;
}

bool BasicImageInfo::SetPixelFormat(const PixelFormat& format) {
    m_format = format;
    FreePalette();
    // False for a non-paletted format as well as when the palette object cannot be made.
    if (!format.IsPaletted()) return false;
    m_palette = new (std::nothrow) ImagePalette(1u << format.GetBitsPerPixel());
    return m_palette != nullptr;
}

// For example width 10 at 1 bit per pixel: (10 + 7) / 8 = 2 bytes.
uint64_t BasicImageInfo::GetRowByteCount() const { return ImageLine::ByteCount(m_width, m_format); }

// ---- IccProfile, PhotoshopResources

IccProfile::~IccProfile() { MemFree(m_bytes); }

bool IccProfile::Set(const void* bytes, uint32_t size) {
    MemFree(m_bytes);
    m_bytes = CopyBytes(bytes, size);
    // The size is kept only with a copy; a null copy with a nonzero size is a failure, while size
    // 0 is success with no bytes.
    m_size = m_bytes ? size : 0;
    return m_bytes != nullptr || !size;
}

PhotoshopResources::~PhotoshopResources() { MemFree(m_bytes); }

bool PhotoshopResources::Set(const void* bytes, uint32_t size) {
    MemFree(m_bytes);
    m_bytes = CopyBytes(bytes, size);
    m_size = m_bytes ? size : 0;
    return m_bytes != nullptr || !size;
}

// ---- ImageInfo

ImageInfo::ImageInfo(const ImageInfo& other) : BasicImageInfo() { Assign(other); }

ImageInfo& ImageInfo::operator=(const ImageInfo& other) {
    // Assign clears this object's extras first, which on self-assignment would delete what it is
    // about to copy.
    if (this != &other) Assign(other);
    return *this;
}

ImageInfo::~ImageInfo() { ClearExtras(); }

void ImageInfo::Assign(const ImageInfo& other) {
    // Cleared first because CopyExtrasFrom keeps a profile or Photoshop block when the source has
    // none; assignment must leave an exact copy, not leftovers.
    ClearExtras();
    m_width = other.m_width;
    m_height = other.m_height;
    SetPixelFormat(other.m_format);
    if (m_palette && other.m_palette) m_palette->CopyFrom(*other.m_palette);
    m_xResolution = other.m_xResolution;
    m_yResolution = other.m_yResolution;
    CopyExtrasFrom(other);
}

void ImageInfo::CopyExtrasFrom(const ImageInfo& other) {
    if (this == &other) return;
    m_alphaKind = other.m_alphaKind;
    // Only a profile with bytes is copied, under the fixed copied name; a failed byte copy leaves
    // a profile of size 0.
    if (other.m_iccProfile && other.m_iccProfile->GetData() && other.m_iccProfile->GetSize()) {
        DeleteIccProfile();
        m_iccProfile = new (std::nothrow) IccProfile;
        if (m_iccProfile) {
            m_iccProfile->Set(other.m_iccProfile->GetData(), other.m_iccProfile->GetSize());
            m_iccProfile->SetName(kCopiedProfileName);
        }
    }
    if (other.m_photoshopResources)
        SetPhotoshopResources(other.m_photoshopResources->GetData(), other.m_photoshopResources->GetSize());
    // Unlike the profile and block, metadata is always replaced: a source without it removes this
    // one's.
    delete m_metadata;
    m_metadata = other.m_metadata ? CloneExivMetadata(*other.m_metadata) : nullptr;
}

void ImageInfo::ClearExtras() {
    DeleteIccProfile();
    delete m_photoshopResources;
    m_photoshopResources = nullptr;
    delete m_metadata;
    m_metadata = nullptr;
}

bool ImageInfo::SetIccProfile(const void* bytes, uint32_t size, const String& name) {
    // Empty input keeps any existing profile and counts as success.
    if (!bytes || !size) return true;
    DeleteIccProfile();
    m_iccProfile = new (std::nothrow) IccProfile;
    if (!m_iccProfile) return false;
    m_iccProfile->SetName(name.IsEmpty() ? String(kDefaultProfileName) : name);
    return m_iccProfile->Set(bytes, size);
}

const uint8_t* ImageInfo::GetIccProfileData() const { return m_iccProfile ? m_iccProfile->GetData() : nullptr; }

uint32_t ImageInfo::GetIccProfileSize() const { return m_iccProfile ? m_iccProfile->GetSize() : 0; }

String ImageInfo::GetIccProfileName() const { return m_iccProfile ? m_iccProfile->GetName() : String(); }

void ImageInfo::DeleteIccProfile() {
    delete m_iccProfile;
    m_iccProfile = nullptr;
}

void ImageInfo::SetPhotoshopResources(const void* bytes, uint32_t size) {
    if (!bytes || !size) return;
    // The old block goes before the new one is made, so an allocation failure leaves no block at
    // all.
    delete m_photoshopResources;
    m_photoshopResources = new (std::nothrow) PhotoshopResources;
    if (m_photoshopResources) m_photoshopResources->Set(bytes, size);
}

void ImageInfo::SetMetadata(const hlMetadata* metadata) {
    if (!metadata) return;
    // Cloned before the old carrier is deleted, so passing this object's own metadata still copies
    // valid data.
    hlMetadata* copy = CloneExivMetadata(*metadata);
    delete m_metadata;
    m_metadata = copy;
}

void ImageInfo::AdoptMetadata(hlMetadata* metadata) {
    // Adopting the pointer already held must not delete it.
    if (metadata == m_metadata) return;
    delete m_metadata;
    m_metadata = metadata;
}

// ---- ImageLine

ImageLine::ImageLine(int width, const PixelFormat& format, void* data, const ImagePalette* palette) {
    // Create starts with Free, which relies on the defaults: nothing owned and no palette.
    Create(width, format, data, palette);
}

ImageLine::ImageLine(const BasicImageInfo& info) { CreateForImage(info); }

ImageLine::ImageLine(const ImageLine& other, const PixelFormat& format) {
    // Converted with the other line's palette, since the copied pixels are its indices.
    if (CopyFrom(other) && format.IsValid() && format.IsDifferent(m_format))
        ConvertTo(format, other.m_palette);
}

ImageLine::~ImageLine() { Free(); }

void ImageLine::Reset() {
    m_width = 0;
    m_format = PixelFormat();
    m_data = nullptr;
    m_owned = false;
    m_palette = nullptr;
}

void ImageLine::Free() {
    if (m_owned) MemFree(m_data);
    // The palette is always this line's own copy, so it is deleted whether or not the data was
    // borrowed.
    delete m_palette;
    Reset();
}

bool ImageLine::Create(int width, const PixelFormat& format, void* data, const ImagePalette* palette) {
    Free();
    // A negative width becomes 0, so ByteCount sees no pixels.
    if (width < 0) width = 0;
    m_width = width;
    m_format = format;
    if (data) {
        m_data = static_cast<uint8_t*>(data);
    } else {
        m_data = static_cast<uint8_t*>(MemAlloc(ByteCount(width, format)));
        if (!m_data) {
            Reset();
            return false;
        }
        m_owned = true;
    }
    // A failed palette copy leaves the line without one.
    if (format.IsPaletted() && palette) m_palette = new (std::nothrow) ImagePalette(*palette);
    return true;
}

bool ImageLine::CreateForImage(const BasicImageInfo& info) {
    return Create(static_cast<int>(info.GetWidth()), info.GetPixelFormat(), nullptr, info.GetPalette());
}

bool ImageLine::CopyFrom(const ImageLine& other) {
    if (this == &other) return true;
    if (!Create(other.m_width, other.m_format, nullptr, other.m_palette)) return false;
    // Width and format now match the other's, so GetByteCount is its size; without source data the
    // row keeps undefined contents.
    if (other.m_data) MemCopy(m_data, other.m_data, GetByteCount());
    return true;
}

bool ImageLine::ConvertTo(const PixelFormat& format, const ImagePalette* palette) {
    if (format.IsEqual(m_format)) return true;
    // The new buffer comes before anything is freed, so out of memory leaves the line as it was.
    auto* converted = static_cast<uint8_t*>(MemAlloc(ByteCount(m_width, format)));
    if (!converted) return false;
    if (m_data && m_width > 0) {
        // An 8-bit line with a 16-entry palette gets null entries here and a zeroed row, since
        // expanding would read past the table.
        const uint32_t* entries = palette && m_format.IsPaletted() ? palette->EntriesFor(m_format) : nullptr;
        if (m_format.IsPaletted() && !entries)
            MemSet(converted, 0, ByteCount(m_width, format));  // no colours to expand
        else
            ConvertPaletteRow(m_data, converted, m_format, format, static_cast<uint32_t>(m_width), entries);
    }
    if (m_owned) MemFree(m_data);
    m_data = converted;
    m_owned = true;
    m_format = format;
    // A paletted target keeps the line's palette; any other target drops it.
    if (!format.IsPaletted()) {
        delete m_palette;
        m_palette = nullptr;
    }
    return true;
}

void ImageLine::SetData(void* data) {
    // LoadIxaImage points one line at each raster row this way; format and palette stay unchanged.
    if (m_owned) MemFree(m_data);
    m_data = static_cast<uint8_t*>(data);
    m_owned = false;
}
