// GIF reading (87a and 89a): the first image of the file as 24-bit RGB, or
// 32-bit ARGB when it has a transparent colour. There is no writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "base/memroutines.h"
#include "formats/codec.h"

class BlockReader;

class GifCodec : public FormatCodec {
public:
    void GetDescription(String& description) const override { description = "GIF - Graphics Interchange Format"; }
    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override { return nullptr; }
    void GetExtensions(String& extensions) const override { extensions = "gif"; }
    uint32_t GetMacType() const override { return FourCharCode("GIFf"); }
};

struct GifFrame {
    GifFrame();
    ~GifFrame();
    GifFrame(const GifFrame&) = delete;
    GifFrame& operator=(const GifFrame&) = delete;

    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int transparentIndex = -1;
    int disposal = -1;
    int delay = -1;
    // Whole rows from the top that the code stream reached; all of them once
    // it reached the last pixel.
    uint32_t decodedRows = 0;
    // width x height indices, top row first; calloc'ed, so pixels a short
    // code stream never reaches stay index 0.
    uint8_t* pixels = nullptr;
    ImageMemoryClaim claim;  // of pixels
    uint8_t palette[768];  // R, G, B
};

class GifParser {
public:
    enum Result : int {
        kOk = 0,
        kInvalidFormat = 1,
        kOutOfMemory = 2,
        kTruncated = 3,
        kInvalidCodeSize = 4,
        kInvalidImageSize = 5,
        kRefused = 6,  // by the frame check, which reports why
    };
    // Asked with the first image's size and transparency before it is
    // decoded; false refuses it.
    using FrameCheck = std::function<bool(const GifFrame&)>;

    GifParser() = default;
    GifParser(const GifParser&) = delete;
    GifParser& operator=(const GifParser&) = delete;
    ~GifParser() { FreeFrames(); }

    // Binds the parser to a borrowed file and clears its state.
    void Attach(IxaFile* file);
    // "GIF" in the next 3 bytes; the position is kept.
    bool CheckSignature();
    // Decodes the first image. One whose code stream ends before its last
    // pixel loads too when it has a whole row.
    int Load();
    // The message text of a result other than kOk.
    static const char* GetResultText(int result);
    // The next code of bits bits, least significant bit first; the end code
    // when the image data ends (a zero-length sub-block or a short read).
    int GetCode(int bits, int endCode);
    void FreeFrames();
    void SetFrameCheck(FrameCheck check) { m_frameCheck = std::move(check); }

    const GifFrame* GetFrame() const { return m_frame; }
    int GetFrameCount() const { return m_frameCount; }
    uint16_t GetScreenWidth() const { return m_screenWidth; }
    uint16_t GetScreenHeight() const { return m_screenHeight; }

private:
    int LoadBlocks(BlockReader& in);
    static bool SkipSubBlocks(BlockReader& in);

    IxaFile* m_file = nullptr;
    BlockReader* m_in = nullptr;  // while loading
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    int m_backgroundIndex = -1;
    bool m_allFrames = false;
    std::unique_ptr<GifFrame> m_frames;  // the first image only
    int m_frameCount = 0;
    GifFrame* m_frame = nullptr;
    FrameCheck m_frameCheck;

    // Bit reader.
    uint32_t m_bits = 0;
    int m_bitCount = 0;
    uint32_t m_blockSize = 0;
    uint32_t m_blockPosition = 0;
    uint8_t m_block[256] = {};
};

// Decodes the frame's code stream into its indices. Result as GifParser::Load.
int GifDecodeLzw(GifParser& parser, GifFrame& frame, bool interlaced, int initialCodeSize);

class GifDecoder : public FormatDecoder {
public:
    bool Open(int level) override;
    bool ReadRow(uint32_t row, ImageLine& line) override;

private:
    GifParser m_parser;
    bool m_attached = false;
};

FormatCodec* CreateGifCodec();
