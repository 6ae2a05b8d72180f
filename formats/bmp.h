// Windows and OS/2 bitmaps: 12-, 40- and 56-byte info headers, 1 to 32 bits
// per pixel, uncompressed, RLE8 and bit fields; written as 8-bit grey, 24-bit
// or 32-bit with a 40-byte header, bottom-up.
#pragma once

#include <cstdint>

#include "base/memroutines.h"
#include "formats/codec.h"

class BmpCodec : public FormatCodec {
public:
    void GetDescription(String& description) const override { description = "BMP - Windows Bitmap"; }
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;
    void GetExtensions(String& extensions) const override { extensions = "bmp;dib"; }
    uint32_t GetMacType() const override { return FourCharCode("BMP "); }
};

class BmpDecoder : public FormatDecoder {
public:
    BmpDecoder() = default;
    ~BmpDecoder() override;

    bool Close() override;
    bool Open(int level) override;
    bool ReadRow(uint32_t row, ImageLine& line) override;

    // The file's colour table (images of 8 bits or fewer); false after
    // reporting a short read.
    bool ReadPalette();
    bool ReadPaletteKeepPosition();

private:
    void FreeState();
    // Whether any pixel of a 32-bit file has a fourth byte other than 0; the
    // file position is kept.
    bool HasAlphaBytes();
    bool DecodeRle8();

    // Info header fields.
    uint32_t m_headerSize = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint16_t m_planes = 0;
    uint16_t m_bitsPerPixel = 0;
    uint32_t m_compression = 0;
    uint32_t m_xPixelsPerMetre = 0;
    uint32_t m_yPixelsPerMetre = 0;
    uint32_t m_colorsUsed = 0;
    uint32_t m_masks[4] = {};  // red, green, blue, alpha
    uint32_t m_pixelOffset = 0;
    uint64_t m_paddedRowSize = 0;
    int m_formatCode = 0;

    uint8_t* m_rleImage = nullptr;  // calloc'ed, height x padded row size
    ImageMemoryClaim m_rleClaim;    // of m_rleImage
    bool m_grayPalette = false;
    uint32_t m_paletteCount = 0;
    uint32_t m_paletteEntrySize = 0;
    uint8_t* m_palette = nullptr;  // null when none or set aside
    bool m_bottomUp = true;
};

// Takes rows top first and places each where the bottom-up file keeps it.
class BmpEncoder : public FormatEncoder {
public:
    int GetFormatCount() const override { return 4; }
    const PixelFormat* GetFormats() const override;
    bool SupportsLargeImages() const override { return true; }
    bool WriteHeader() override;
    bool WriteRow(const ImageLine& line) override;

private:
    // The file position at offset; false after a failed write.
    bool MoveTo(uint64_t offset);
};

FormatCodec* CreateBmpCodec();
