// PNG files through libpng over the program's own files: every colour type
// and depth is read (interlaced images whole, the others row by row); grey,
// grey with alpha, RGB and RGB with alpha are written at 8 or 16 bits. The
// resolution (pHYs) and the colour profile (iCCP) travel with the image.
#pragma once

#include <cstdint>

#include "base/memroutines.h"
#include "formats/codec.h"

struct png_struct_def;
struct png_info_def;

// "png;ping", 'PNGf'.
FormatCodec* CreatePngCodec();

class PngCodec : public FormatCodec {
public:
    void GetDescription(String& description) const override;
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;
    void GetExtensions(String& extensions) const override;
    uint32_t GetMacType() const override;
};

class PngDecoder : public FormatDecoder {
public:
    PngDecoder() = default;
    ~PngDecoder() override;

    bool Close() override;
    bool Open(int level) override;
    bool ReadRow(uint32_t row, ImageLine& line) override;

private:
    void DestroyStructures();

    png_struct_def* m_png = nullptr;
    png_info_def* m_pngInfo = nullptr;
    // Interlaced images only: the whole decoded image and its rows.
    uint8_t* m_image = nullptr;
    ImageMemoryClaim m_claim;  // of m_image
    uint8_t** m_imageRows = nullptr;
    uint64_t m_rowBytes = 0;
    bool m_subByte = false;  // pixels smaller than a byte
    // libpng is not called again after one of its errors.
    bool m_failed = false;
};

class PngEncoder : public FormatEncoder {
public:
    PngEncoder() = default;
    // After a refused row the framework never calls Close: libpng's state
    // goes here.
    ~PngEncoder() override;

    bool Close() override;
    int GetFormatCount() const override;
    const PixelFormat* GetFormats() const override;
    bool SupportsLargeImages() const override { return true; }
    bool WriteHeader() override;
    bool WriteRow(const ImageLine& line) override;

private:
    void DestroyStructures();

    png_struct_def* m_png = nullptr;
    png_info_def* m_pngInfo = nullptr;
    bool m_complete = false;  // the end of the file is written
};
