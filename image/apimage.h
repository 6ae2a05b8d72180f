// The source image of a job document: a file (or the host image "plugin"),
// the description read from it and a non-destructive transform (crop,
// horizontal mirror, clockwise quarter turns). Readers see only the
// transformed image, line by line in a working format, through the
// process-wide line cache; the lines are read from the decoded source held by
// one of the two image caches.
//
// No locks: the caches behind every apImage are process-wide and unguarded,
// so one thread at a time reads source images (previews are suspended while a
// save runs).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "base/ixaimage.h"
#include "base/pixelformat.h"
#include "base/rowconvert.h"
#include "base/text.h"
#include "formats/imageinfo.h"
#include "image/selectionrect.h"
#include "src/cache/imagecache.h"

class apImageTransform {
public:
    apImageTransform() { Reset(); }

    // Crop (0, 0, 1, 1) not valid, pixel crop zeros, no mirror, angle 0, no source.
    void Reset();
    // Reset, then the whole source as pixel crop.
    void ResetTo(const BasicImageInfo& info);
    // The crop in fractions of the source (marked valid); the pixel crop is
    // trunc(v x side + 0.5) in single precision, kept inside the source with
    // at least one pixel each way.
    void SetCrop(const FloatRect& rect);
    // SetCrop keeping the rectangle's valid flag: the undo of a first crop
    // leaves an unedited crop.
    void RestoreCrop(const SelectionRect& crop) {
        SetCrop(crop);
        m_crop.valid = crop.valid;
    }
    // Clockwise; the angle stays one of 0, 90, 180, 270.
    void Rotate(float degrees);
    void SetMirror(bool mirror) { m_mirror = mirror; }

    const SelectionRect& GetCrop() const { return m_crop; }
    const IntRect& GetPixelCrop() const { return m_pixelCrop; }
    bool IsMirrored() const { return m_mirror; }
    float GetAngle() const { return m_angle; }
    int32_t GetQuarterTurns() const;
    // mirror * 4 + quarter turns: the row of kOrientationTable.
    int32_t GetOrientation() const { return (m_mirror ? 4 : 0) + GetQuarterTurns(); }
    int32_t GetSourceWidth() const { return m_sourceWidth; }
    int32_t GetSourceHeight() const { return m_sourceHeight; }
    // The transformed size: the crop, turned.
    IntSize GetSize() const;
    // For the preview-cache key: the angle and the mirror flag.
    uint32_t GetChecksum() const;
    // The edits as job command-line options ("--crop=\"x;y;w;h\" ",
    // "--fliphorz ", "--rotate=\"90.00\" "); empty when unedited.
    wxString GetCommandLine() const;

private:
    SelectionRect m_crop;
    IntRect m_pixelCrop;
    bool m_mirror = false;
    float m_angle = 0;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
};

class apImage : public CachedSource {
public:
    apImage();
    apImage(const apImage& other) : CachedSource() { CopyConstruct(other); }
    // Assigns only when the other's file name differs: the same image keeps
    // its own transform.
    apImage& operator=(const apImage& other);

    // The image with its header read and a cache chosen; the empty image
    // (and a logged error) when the file cannot be read.
    static apImage Create(const String& name, const String& forcedFormat);
    // The process-wide image that stands for no image.
    static const apImage& GetEmpty();

    void CopyConstruct(const apImage& other);
    void Assign(const apImage& other);

    // Header (level 1) or full description with metadata (level 2).
    bool ReadInfo(bool headerOnly);
    // The next ReadInfo reads the header again.
    void ClearReadFlags() {
        m_infoRead = false;
        m_fullInfoRead = false;
    }
    // Bytes of the source file; 0 when it cannot be read (not retried).
    int64_t GetFileSize();
    // The line-image cache for 32 MiB and more in the source's format, else
    // the whole-image cache.
    void ChooseCache();

    bool IsOpen() const { return !m_fileName.IsEmpty(); }
    const String& GetFileName() const { return m_fileName; }
    const String& GetForcedFormat() const { return m_forcedFormat; }
    IntSize GetSize() const;
    const ImageInfo& GetSourceInfo() const { return m_sourceInfo; }
    PixelFormat GetPixelFormat() const { return m_sourceInfo.GetPixelFormat(); }
    // The file's own format, paletted formats included.
    PixelFormat GetSourcePixelFormat() const { return m_sourcePixelFormat; }
    PixelFormat GetWorkingPixelFormat() const { return m_workingPixelFormat; }
    uint32_t GetSourceHeight() const { return m_sourceInfo.GetHeight(); }
    apImageTransform& GetTransform() { return m_transform; }
    const apImageTransform& GetTransform() const { return m_transform; }
    // The basic description with the transformed size; no file access.
    BasicImageInfo GetTransformedInfo() const;
    // The full description (read once after each header read) with the
    // transformed size.
    ImageInfo GetOutputInfo();
    // Format 22 when the source has alpha, else the requested one.
    PixelFormat GetDisplayPixelFormat(const PixelFormat& requested) const;

    // Makes the image readable in the format (the source's when not valid);
    // false without a file or when it cannot be decoded.
    bool Prepare(const PixelFormat& format);
    // Opens the image again in its cache without reusing the open entry.
    bool ReopenCache();
    // After every edit of the transform.
    void TransformChanged();
    // n pixels of transformed line y from column x in the working format,
    // valid until the next line request; null when they cannot be delivered.
    const uint8_t* GetLinePointer(int32_t x, int32_t y, int32_t n);

    // ---- single pixels in transformed coordinates, read through the line
    // cache in the working format (Prepare first)
    // Wraps a coordinate outside the image into it with kBlitWrap, else
    // clamps it to the edge; false for an image without pixels.
    bool ClampCoordinates(int32_t& x, int32_t& y, BlitFlags flags) const;
    // The raw pixel of up to 32 bits (0 for wider pixels or on failure).
    uint32_t GetPixel(int32_t x, int32_t y, BlitFlags flags);
    // The raw pixel of up to 64 bits.
    uint64_t GetPixel64(int32_t x, int32_t y, BlitFlags flags);
    uint32_t GetPixelARGB(int32_t x, int32_t y, BlitFlags flags);
    // The 4 x 4 kernel sample (kernel from the flags) at a 16.16 position.
    uint32_t GetPixelFiltered(int64_t x16, int64_t y16, BlitFlags flags);

    // ---- drawing into a raster (thumbnails and quick previews); the image
    // is prepared in the destination's format, or in ARGB when it has alpha.
    // Nothing is drawn at a transparency above 255.
    // Unscaled, clipped to the destination and to this image.
    void Draw(const IntRect& sourceRect, IxaImage& destination, int32_t dx, int32_t dy, BlitFlags flags);
    // The source rectangle (transformed pixels) scaled into (dx, dy, dw, dh),
    // nearest or filtered as the flags' kernel bits say.
    void DrawScaled(const FloatRect& sourceRect, IxaImage& destination, int32_t dx, int32_t dy, int32_t dw,
                    int32_t dh, BlitFlags flags);
    // The whole image reduced into the whole destination, each destination
    // pixel the mean of the pixels of its block, so that fine detail keeps its
    // tone (the thumbnail's first step). The source's rows are read once, in
    // their own order whatever the turn; a source of 8 or 16-bit channels is
    // averaged in its own format and only the result converted. False, and
    // nothing drawn, when the destination is larger than the image either way
    // or neither format has such channels.
    bool DrawAveraged(IxaImage& destination);

    // ---- CachedSource
    const String& GetCacheFileName() const override { return m_fileName; }
    const String& GetCacheForcedFormat() const override { return m_forcedFormat; }
    ImageCache* GetImageCache() const override { return m_imageCache; }
    PixelFormat GetWorkingFormat() const override { return m_workingPixelFormat; }
    int32_t GetTransformedWidth() const override { return GetSize().width; }
    void GetTransformKey(int32_t key[5]) const override;
    bool ReadTransformedLine(int32_t x, int32_t y, int32_t n, uint8_t* out) override;
    IxaImage* DecodeWhole(IxaFile* file) override;
    LineImage* DecodeLines(IxaFile* file) override;

private:
    void ResetFormats();
    // After the description changed: the key of its ICC profile.
    void UpdateProfileKey();
    // The profile source rows are converted through (CMYK rows into RGB).
    SourceColorProfile RowProfile() const;
    uint8_t* Temp(uint64_t bytes);
    void ConvertSpan(const SourceRows& rows, const uint8_t* row, int64_t sourceX, int32_t n, uint8_t* out);

    String m_fileName;
    apImageTransform m_transform;
    ImageCache* m_imageCache = nullptr;
    ImageInfo m_sourceInfo;
    PixelFormat m_sourcePixelFormat;
    PixelFormat m_workingPixelFormat;
    uint64_t m_profileKey = 0;  // ColorProfileKey of the description's profile
    int64_t m_fileSize = -1;
    bool m_infoRead = false;
    bool m_fullInfoRead = false;
    String m_forcedFormat;
    // Scratch of the line fetch, kept and grown; never copied.
    std::vector<uint8_t> m_temp;
};
