// The TIFF codec over libtiff with client procedures on the program's own
// files: a reader of baseline and extended TIFF files and a writer of ten
// pixel formats with compression, byte order, resolution, colour profile,
// Photoshop resources and the source's metadata.
#pragma once

#include <tiffio.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>

#include "base/memroutines.h"
#include "formats/codec.h"

// Lab of 8- and 16-bit samples with a* and b* centred on 128 (0x8000).
inline constexpr PixelFormat s_lab8Format = PixelFormat::FromCode(0xA0019);
inline constexpr PixelFormat s_lab16Format = PixelFormat::FromCode(0xA001A);

// Installs the library's process-wide message handlers and makes the codec.
FormatCodec* CreateTifCodec();

// The library's process-wide handlers (messages of no open file).
void TiffWarningHandler(const char* module, const char* format, va_list arguments);
void TiffErrorHandler(const char* module, const char* format, va_list arguments);

// Makes the next reader of any file pass the library's header messages on,
// as when a different file is opened (memory files all have the empty name).
void ForgetLastTiffFileName();

// JPEG compression is offered for formats without alpha.
bool TifJpegCompressionAllowed(const PixelFormat& format);

// Sets the description's Photoshop resources as tag 34377, every
// ResolutionInfo record given the image's resolution. Nothing without them.
void WriteTiffPhotoshopResources(TIFF* tif, const ImageInfo& info);

class TifCodec : public FormatCodec {
public:
    void GetDescription(String& description) const override;
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;
    void GetExtensions(String& extensions) const override;
    uint32_t GetMacType() const override;
};

class TifDecoder : public FormatDecoder {
public:
    TifDecoder() = default;
    ~TifDecoder() override;

    bool Close() override;
    bool IsRandomAccess() const override;
    bool Open(int level) override;
    bool ReadRow(uint32_t row, ImageLine& line) override;

    // Views of the file this reader holds through the library's mapping.
    int GetMappedViews() const { return m_views; }
    // The header's messages are held back (the same file opened again).
    bool IsMuted() const { return m_muted; }

private:
    enum class Unpack { kNone, kBytes, kWords, kFloatToWords, kPlanes };
    // Channels of the widest format: the planes a separate-planes file delivers.
    static constexpr int kMaxPlanes = 4;

    static tmsize_t ReadProc(thandle_t client, void* bytes, tmsize_t count);
    static toff_t SeekProc(thandle_t client, toff_t offset, int whence);
    static toff_t SizeProc(thandle_t client);
    static int MapProc(thandle_t client, void** base, toff_t* size);
    static void UnmapProc(thandle_t client, void* base, toff_t size);

    void FreeState();
    // A library handle on the reader's file; muted: its header messages are
    // held back. maxSingleAlloc bounds the library's allocations (0: any).
    TIFF* OpenHandle(bool muted, uint64_t maxSingleAlloc = 0);
    // The resolution in dots per inch by the file's tags, unit and fallbacks.
    void ReadResolution(double& x, double& y);
    // Numerators of XResolution and YResolution stored with a zero
    // denominator, read from the first directory's raw entries.
    void ReadZeroDenominatorNumerators();

    TIFF* m_tif = nullptr;
    // Separate planes: a handle of its own for each plane after the first,
    // so that each reads its plane's strips in order.
    TIFF* m_planeTifs[kMaxPlanes - 1] = {};
    uint32_t* m_raster = nullptr;  // whole image from the RGBA reader, in the file's row order
    ImageMemoryClaim m_rasterClaim;  // of m_raster
    uint32_t m_rasterRows = 0;     // decoded into it, from the file's first row
    bool m_rasterBottomUp = false;  // the file's first row is the picture's last
    uint8_t* m_scanline = nullptr;  // one row: a scanline, or one scanline per plane
    uint64_t m_planeBytes = 0;      // separate planes: the bytes of one plane's row
    int m_planes = 0;               // separate planes read and interleaved (0: one scanline)
    int m_sampleBytes = 0;          // of the interleaved planes
    uint16_t m_photometric = 0;
    uint16_t m_compression = 1;
    uint16_t m_sampleFormat = 1;
    uint16_t m_bitsPerSample = 1;
    uint16_t m_samplesPerPixel = 1;
    int m_extraSamples = 0;
    Unpack m_unpack = Unpack::kNone;
    bool m_direct = true;
    bool m_wholeImage = false;
    // 0xFFFFFFFF: the tag's denominator was not zero.
    uint32_t m_resolutionNumerators[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::atomic<bool> m_muted{false};
    int m_views = 0;
};

class TifEncoder : public FormatEncoder {
public:
    TifEncoder() = default;
    // Frees the library state of a file that was never closed, silently.
    ~TifEncoder() override;

    bool Close() override;
    int GetFormatCount() const override { return 10; }
    const PixelFormat* GetFormats() const override;
    bool SupportsLargeImages() const override { return true; }
    bool WriteHeader() override;
    bool WriteRow(const ImageLine& line) override;

    // The open library handle (null before the header and after Close).
    TIFF* GetHandle() const { return m_tif; }
    // A write was refused: the file cannot be completed.
    bool HasFailed() const { return m_failed; }

private:
    enum class RowChange { kNone, kSwapBytes, kSwapWords, kLab8, kLab16 };

    static tmsize_t WriteProc(thandle_t client, void* bytes, tmsize_t count);
    static toff_t SeekProc(thandle_t client, toff_t offset, int whence);
    static toff_t SizeProc(thandle_t client);

    TIFF* m_tif = nullptr;
    std::atomic<bool> m_muted{false};  // read by the handle's message handlers
    bool m_failed = false;
    RowChange m_rowChange = RowChange::kNone;
    bool m_copyRows = false;  // the library swaps bytes in place: rows go through m_row
    std::unique_ptr<uint8_t[]> m_row;
};
