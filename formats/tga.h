// Truevision Targa: colour-mapped, true-colour and grey images, uncompressed
// or run-length encoded, any origin corner; written uncompressed with a
// top-left origin as 8-bit grey or 24/32-bit colour.
#pragma once

#include <cstdint>

#include "base/memroutines.h"
#include "formats/codec.h"

class BlockReader;

class TgaCodec : public FormatCodec {
public:
    void GetDescription(String& description) const override { description = "TGA - Truevision Targa"; }
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;
    void GetExtensions(String& extensions) const override { extensions = "tga;targa;tpic;vda;icb;vst"; }
    uint32_t GetMacType() const override { return FourCharCode("TPIC"); }
};

class TgaDecoder : public FormatDecoder {
public:
    TgaDecoder() = default;
    ~TgaDecoder() override;

    bool Close() override;
    // The whole image is decoded at level 3: origin and run-length packets
    // rule out seeking to a row.
    bool Open(int level) override;
    bool ReadRow(uint32_t row, ImageLine& line) override;

private:
    void FreeImage();
    bool Decode(BlockReader& in);

    uint8_t m_header[18] = {};
    uint8_t m_colorTable[256 * 4] = {};  // blue, green, red, alpha or 0
    uint32_t m_mapEntryBytes = 0;
    uint32_t m_pixelBytes = 0;  // of the output format
    uint8_t* m_image = nullptr;  // height x row bytes, top row first
    ImageMemoryClaim m_claim;    // of m_image
};

class TgaEncoder : public FormatEncoder {
public:
    int GetFormatCount() const override { return 4; }
    const PixelFormat* GetFormats() const override;
    bool WriteHeader() override;
    bool WriteRow(const ImageLine& line) override;
};

FormatCodec* CreateTgaCodec();
