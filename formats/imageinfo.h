// The description of an image that travels with every reader and writer
// (size, resolution, pixel format, palette, alpha kind, colour profile,
// Photoshop resources, metadata) and one row of pixels in a given format.
#pragma once

#include <cstdint>

#include "base/pixelformat.h"
#include "base/text.h"

class hlMetadata;

// The colour table of a paletted format: count entries of 4 bytes, each a
// format-22 pixel (0xAARRGGBB word), as ConvertPaletteRow expands indices.
class ImagePalette {
public:
    static constexpr uint32_t kEntrySize = 4;

    ImagePalette() = default;
    // Entries of undefined contents; count 0 when they cannot be allocated.
    explicit ImagePalette(uint32_t count) { Allocate(count); }
    ImagePalette(const ImagePalette& other) { CopyFrom(other); }
    ImagePalette& operator=(const ImagePalette& other);
    ~ImagePalette();

    // Replaces the entries with count new ones; false (count 0) when out of memory.
    bool Allocate(uint32_t count);
    // Copies count * 4 bytes (nothing when the other holds none).
    bool CopyFrom(const ImagePalette& other);

    uint32_t GetCount() const { return m_count; }
    uint32_t GetEntrySize() const { return kEntrySize; }
    uint32_t* GetEntries() { return m_entries; }
    const uint32_t* GetEntries() const { return m_entries; }
    // The entries when they cover every index of the format's depth, else
    // null (ConvertPaletteRow must never read past the table).
    const uint32_t* EntriesFor(const PixelFormat& format) const;

private:
    uint32_t m_count = 0;
    uint32_t* m_entries = nullptr;
};

// Size, resolution in dots per inch and pixel format. Invariant: a palette
// exists exactly while the format is paletted (codes 2 to 5).
class BasicImageInfo {
public:
    BasicImageInfo() = default;
    BasicImageInfo(const BasicImageInfo& other);
    BasicImageInfo& operator=(const BasicImageInfo& other);
    virtual ~BasicImageInfo();

    void Init(uint32_t width, uint32_t height, const PixelFormat& format, double xResolution,
              double yResolution);
    // Stores the format and frees the palette; a paletted format gets a new
    // palette of 2^bits entries whose contents the caller fills. Result:
    // whether a palette was made.
    bool SetPixelFormat(const PixelFormat& format);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    void SetSize(uint32_t width, uint32_t height) {
        m_width = width;
        m_height = height;
    }
    double GetXResolution() const { return m_xResolution; }
    double GetYResolution() const { return m_yResolution; }
    void SetResolution(double x, double y) {
        m_xResolution = x;
        m_yResolution = y;
    }
    PixelFormat GetPixelFormat() const { return m_format; }
    // Null when the format is not paletted.
    ImagePalette* GetPalette() const { return m_palette; }
    int32_t GetBitsPerPixel() const { return m_format.GetBitsPerPixel(); }
    // (width x bits per pixel + 7) / 8, in 64 bits.
    uint64_t GetRowByteCount() const;

protected:
    void FreePalette();

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    double m_xResolution = 0;
    double m_yResolution = 0;
    PixelFormat m_format;
    ImagePalette* m_palette = nullptr;
};

// An embedded colour profile with its name.
class IccProfile {
public:
    IccProfile() = default;
    IccProfile(const IccProfile&) = delete;
    IccProfile& operator=(const IccProfile&) = delete;
    ~IccProfile();

    // Copies the bytes; false (size 0) when they cannot be allocated.
    bool Set(const void* bytes, uint32_t size);
    void SetName(const String& name) { m_name = name; }

    const uint8_t* GetData() const { return m_bytes; }
    uint32_t GetSize() const { return m_size; }
    const String& GetName() const { return m_name; }

private:
    uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
    String m_name;
};

// The Photoshop image-resource block kept from a TIFF file.
class PhotoshopResources {
public:
    PhotoshopResources() = default;
    PhotoshopResources(const PhotoshopResources&) = delete;
    PhotoshopResources& operator=(const PhotoshopResources&) = delete;
    ~PhotoshopResources();

    // Copies the bytes; false (size 0) when they cannot be allocated.
    bool Set(const void* bytes, uint32_t size);
    const uint8_t* GetData() const { return m_bytes; }
    uint32_t GetSize() const { return m_size; }

private:
    uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
};

// What travels from a source file to the output: the basic description plus
// alpha kind, colour profile, Photoshop resources and metadata, all owned and
// deep-copied with every copy.
class ImageInfo : public BasicImageInfo {
public:
    static constexpr int kAlphaKindUnset = 255;

    ImageInfo() = default;
    ImageInfo(const ImageInfo& other);
    ImageInfo& operator=(const ImageInfo& other);
    ~ImageInfo() override;

    void Assign(const ImageInfo& other);
    // Alpha kind, profile (renamed "ICC Profile"; kept when the other has
    // none), Photoshop resources (kept when the other has none) and metadata
    // (replaced by a copy of the other's, or removed).
    void CopyExtrasFrom(const ImageInfo& other);
    void ClearExtras();

    // TIFF ExtraSamples terms: 0 unspecified, 1 associated, 2 unassociated, 255 unset.
    int GetAlphaKind() const { return m_alphaKind; }
    void SetAlphaKind(int kind) { m_alphaKind = kind; }

    // Nothing for null bytes or size 0 (result true); an empty name gives
    // "ICC Color Profile". False only when the bytes cannot be copied (the
    // profile then exists with size 0).
    bool SetIccProfile(const void* bytes, uint32_t size, const String& name);
    bool HasIccProfile() const { return m_iccProfile != nullptr; }
    const IccProfile* GetIccProfile() const { return m_iccProfile; }
    // Null, 0 and empty when there is no profile.
    const uint8_t* GetIccProfileData() const;
    uint32_t GetIccProfileSize() const;
    String GetIccProfileName() const;
    void DeleteIccProfile();

    const PhotoshopResources* GetPhotoshopResources() const { return m_photoshopResources; }
    // Ignored for null bytes or size 0; otherwise replaces the block with a copy.
    void SetPhotoshopResources(const void* bytes, uint32_t size);

    hlMetadata* GetMetadata() const { return m_metadata; }
    // Nothing for null; otherwise keeps a copy of the given carrier.
    void SetMetadata(const hlMetadata* metadata);
    // Takes the carrier over (null removes the metadata).
    void AdoptMetadata(hlMetadata* metadata);

private:
    int m_alphaKind = kAlphaKindUnset;
    hlMetadata* m_metadata = nullptr;
    IccProfile* m_iccProfile = nullptr;
    PhotoshopResources* m_photoshopResources = nullptr;
};

// One row of pixels in a format, owning its bytes or pointing into memory of
// its owner. A line whose memory could not be allocated has no data.
class ImageLine {
public:
    ImageLine() = default;
    ImageLine(int width, const PixelFormat& format, void* data = nullptr, const ImagePalette* palette = nullptr);
    explicit ImageLine(const BasicImageInfo& info);
    // An owned copy of the other line, then converted to the format unless
    // that is code 0 or the line's own.
    ImageLine(const ImageLine& other, const PixelFormat& format);
    ImageLine(const ImageLine&) = delete;
    ImageLine& operator=(const ImageLine&) = delete;
    ~ImageLine();

    // Forgets everything without freeing.
    void Reset();
    // Sets width and format; uses the given memory (not owned) or allocates
    // the row (owned, contents undefined); copies the palette for a paletted
    // format. False, with no data, when the memory cannot be had. Frees what
    // the line owned before.
    bool Create(int width, const PixelFormat& format, void* data = nullptr, const ImagePalette* palette = nullptr);
    bool CreateForImage(const BasicImageInfo& info);
    bool CopyFrom(const ImageLine& other);
    // Converts the pixels into a new owned buffer; the palette is the one of
    // the current pixels when they are paletted. Nothing when the format is
    // already the same. False, the line unchanged, when out of memory.
    bool ConvertTo(const PixelFormat& format, const ImagePalette* palette);
    // Frees an owned buffer and points the line at caller memory.
    void SetData(void* data);

    int GetWidth() const { return m_width; }
    uint8_t* GetData() const { return m_data; }
    PixelFormat GetPixelFormat() const { return m_format; }
    const ImagePalette* GetPalette() const { return m_palette; }
    bool OwnsData() const { return m_owned; }
    uint64_t GetByteCount() const { return ByteCount(m_width, m_format); }

    static uint64_t ByteCount(int64_t width, const PixelFormat& format) {
        return (static_cast<uint64_t>(width < 0 ? 0 : width) * static_cast<uint64_t>(format.GetBitsPerPixel()) + 7) / 8;
    }

private:
    void Free();

    int m_width = 0;
    PixelFormat m_format;
    uint8_t* m_data = nullptr;
    bool m_owned = false;
    ImagePalette* m_palette = nullptr;
};
