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

#include "formats/codec.h"

// Lab of 8- and 16-bit samples with a* and b* centred on 128 (0x8000).
inline constexpr PixelFormat s_lab8Format = PixelFormat::FromCode(0xA0019);
inline constexpr PixelFormat s_lab16Format = PixelFormat::FromCode(0xA001A);

// Installs the library's process-wide message handlers and makes the codec.
FormatCodec* CreateTifCodec();

// The library's process-wide handlers (messages of no open file).
void TiffWarningHandler(const char* module, const char* format, va_list arguments);
void TiffErrorHandler(const char* module, const char* format, va_list arguments);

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
