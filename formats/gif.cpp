/*
 * Decodes the first image of a GIF file into palette indices, then hands them out row by row as
 * 24-bit or 32-bit pixels. GifParser::Load walks the header, the optional global palette and the
 * extension blocks through a BlockReader that is reachable as m_in only while Load runs. At the
 * first image descriptor it allocates the frame and calls GifDecodeLzw, which pulls variable-width
 * codes back out of the parser with GetCode. GifDecoder attaches the parser once, lets its caller
 * refuse the image through the frame check before any decoding, and ReadRow then maps indices
 * through the palette.
 */
#include "formats/gif.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/memroutines.h"
#include "formats/blockreader.h"

namespace {

// Each of the three int tables (prefix, suffix, stack) gets this many slots; kMaxCodes is the
// 12-bit code limit and also the bound on stack depth.
constexpr int kTableSize = 4097;
constexpr int kMaxCodes = 4096;

// Whole rows from the top when the code stream ended inside row y of the
// given pass. Interlaced rows arrive in pass order: the run from the top ends
// at the first row its pass has not finished.
uint32_t RowsDecoded(uint32_t height, bool interlaced, int pass, uint32_t y) {
    if (!interlaced) return y;
    for (uint32_t r = 0; r < height; ++r) {
        // Pass of row r: multiples of 8 are pass 1, 4 mod 8 pass 2, 2 mod 4 pass 3, odd rows pass
        // 4. For example, with height 16, pass 2 and y 12, row 0 is done but row 1 (pass 4) is
        // not, so 1 is returned.
        const int rowPass = r % 8 == 0 ? 1 : r % 8 == 4 ? 2 : r % 4 == 2 ? 3 : 4;
        if (rowPass > pass || (rowPass == pass && r >= y)) return r;
    }
    return height;
}

}  // namespace

// ---- GifCodec

FormatDecoder* GifCodec::NewDecoder() const { return new GifDecoder; }

FormatCodec* CreateGifCodec() { return new GifCodec; }

// ---- GifFrame

GifFrame::GifFrame() { std::memset(palette, 0, sizeof palette); }

// pixels comes from calloc in LoadBlocks, so it is released with free.
GifFrame::~GifFrame() { std::free(pixels); }

// ---- GifParser

void GifParser::Attach(IxaFile* file) {
    // Resets the file, bit-reader and frame state; m_allFrames and the frame check are left as
    // they are.
    FreeFrames();
    m_file = file;
    m_in = nullptr;
    m_screenWidth = m_screenHeight = 0;
    m_backgroundIndex = -1;
    m_bits = 0;
    m_bitCount = 0;
    m_blockSize = m_blockPosition = 0;
}

const char* GifParser::GetResultText(int result) {
    switch (result) {
        case kTruncated: return "File truncated";
        case kOutOfMemory: return "Not enough memory";
        case kInvalidCodeSize: return "Invalid LZW code size";
        case kInvalidImageSize: return "Invalid image size";
        default: return "Unknown error";
    }
}

void GifParser::FreeFrames() {
    m_frames.reset();
    m_frame = nullptr;
    m_frameCount = 0;
}

bool GifParser::CheckSignature() {
    SavedFilePosition position(m_file);
    char signature[3];
    return m_file->Read(signature, 3) == 3 && std::memcmp(signature, "GIF", 3) == 0;
}

// Bits queue least significant first in m_bits and are refilled a sub-block at a time. A request
// is at most 12 bits, so no more than 19 bits are ever held. For example, bits 9 takes the mask
// 0x1FF.
int GifParser::GetCode(int bits, int endCode) {
    while (m_bitCount < bits) {
        if (m_blockPosition == m_blockSize) {
            uint8_t size = 0;
            // A zero-length sub-block or a short read yields the end code, which the decoder
            // treats as the end of the stream.
            if (!m_in->Byte(size) || size == 0) return endCode;
            if (!m_in->Read(m_block, size)) return endCode;
            m_blockSize = size;
            m_blockPosition = 0;
        }
        m_bits |= static_cast<uint32_t>(m_block[m_blockPosition++]) << m_bitCount;
        m_bitCount += 8;
    }
    const int code = static_cast<int>(m_bits & ((1u << bits) - 1));
    m_bits >>= bits;
    m_bitCount -= bits;
    return code;
}

bool GifParser::SkipSubBlocks(BlockReader& in) {
    for (;;) {
        uint8_t size = 0;
        if (!in.Byte(size)) return false;
        if (size == 0) return true;
        if (!in.Skip(size)) return false;
    }
}

int GifParser::Load() {
    FreeFrames();
    // The bit reader must start empty for each load, because GetCode reads from m_in, which is
    // valid only until LoadBlocks returns.
    m_bits = 0;
    m_bitCount = 0;
    m_blockSize = m_blockPosition = 0;
    BlockReader in(m_file);
    m_in = &in;
    const int result = LoadBlocks(in);
    m_in = nullptr;
    in.Sync();
    // After a failure GetFrame returns null, so ReadRow refuses every row.
    if (result != kOk) FreeFrames();
    return result;
}

int GifParser::LoadBlocks(BlockReader& in) {
    uint8_t header[13];
    if (!in.Read(header, 3) || std::memcmp(header, "GIF", 3) != 0) return kInvalidFormat;
    if (!in.Read(header + 3, sizeof header - 3)) return kTruncated;
    // The 13-byte header holds the signature and version in bytes 0-5, the screen size at 6 and 8,
    // the flags at 10 and the background index at 11.
    m_screenWidth = LeU16(header + 6);
    m_screenHeight = LeU16(header + 8);
    const uint8_t flags = header[10];
    uint8_t globalPalette[768] = {};
    bool hasGlobal = false;
    if (flags & 0x80) {
        m_backgroundIndex = header[11];
        // A palette has 2 << n entries of 3 bytes: n 0 gives 6 bytes and n 7 gives 768, which is
        // exactly globalPalette.
        if (!in.Read(globalPalette, 3u * (2u << (flags & 7)))) return kTruncated;
        hasGlobal = true;
    }

    // Graphic control values carry over to the next image descriptor.
    int transparent = -1;
    int disposal = -1;
    int delay = -1;
    int lastBlock = -1;
    uint8_t block = 0;
    while (in.Byte(block)) {
        lastBlock = block;
        if (block == 0x3B) break;
        if (block == 0x21) {
            uint8_t label = 0;
            if (!in.Byte(label)) break;
            if (label == 0xF9) {
                uint8_t control[6];
                if (!in.Read(control, sizeof control)) return kTruncated;
                if (control[1] & 1) transparent = control[4];
                disposal = (control[1] & 0x1C) - 1;
                // The delay is given in hundredths of a second: 5 becomes 50 milliseconds.
                delay = LeU16(control + 2) * 10;
            } else if (!SkipSubBlocks(in)) {
                break;
            }
        } else if (block == 0x2C) {
            uint8_t descriptor[9];
            if (!in.Read(descriptor, sizeof descriptor)) return kTruncated;
            const uint16_t width = LeU16(descriptor + 4);
            const uint16_t height = LeU16(descriptor + 6);
            if (width == 0 || height == 0) return kInvalidImageSize;
            std::unique_ptr<GifFrame> frame(new (std::nothrow) GifFrame);
            if (!frame) return kOutOfMemory;
            frame->left = LeU16(descriptor);
            frame->top = LeU16(descriptor + 2);
            frame->width = width;
            frame->height = height;
            frame->transparentIndex = transparent;
            frame->disposal = disposal;
            frame->delay = delay;
            // Only the first image is offered to the frame check, and before its pixels are
            // allocated.
            if (m_frameCount == 0 && m_frameCheck && !m_frameCheck(*frame)) return kRefused;
            // Zeroed pages cost nothing until the decoder writes them; a few
            // codes can write a whole frame, so it must fit the budget.
            if (frame->claim.Take(width, height)) frame->pixels = static_cast<uint8_t*>(std::calloc(width, height));
            if (!frame->pixels) return kOutOfMemory;
            const uint8_t imageFlags = descriptor[8];
            if (imageFlags & 0x80) {
                // Without a local or a global palette, the frame keeps the zeroed palette from its
                // constructor.
                if (!in.Read(frame->palette, 3u * (2u << (imageFlags & 7)))) return kTruncated;
            } else if (hasGlobal) {
                std::memcpy(frame->palette, globalPalette, sizeof globalPalette);
            }
            uint8_t codeSize = 0;
            if (!in.Byte(codeSize)) return kTruncated;
            m_frames = std::move(frame);
            m_frame = m_frames.get();
            // Bit 0x40 of the image flags marks an interlaced image.
            const int result = GifDecodeLzw(*this, *m_frame, (imageFlags & 0x40) != 0, codeSize);
            if (result != kOk) return result;
            ++m_frameCount;
            if (!m_allFrames) break;
        }
    }
    // Without an image: a trailer ends a file that has none, else it broke off.
    if (m_frameCount == 0) return lastBlock == 0x3B ? kInvalidFormat : kTruncated;
    // A whole first image is kept whatever follows it: a missing trailer or a
    // later frame cut off takes nothing from it. One that ends short, whatever
    // follows, shows its whole rows and fails the first row after them.
    return m_frame->decodedRows > 0 ? kOk : kTruncated;
}

int GifDecodeLzw(GifParser& parser, GifFrame& frame, bool interlaced, int initialCodeSize) {
    // Codes grow to one bit wider than the initial size and stop at 12 bits, so sizes above 11 are
    // refused.
    if (initialCodeSize > 11) return GifParser::kInvalidCodeSize;
    // Zeroed: a broken stream may name entries never written.
    auto* tables = static_cast<int*>(std::calloc(3 * kTableSize, sizeof(int)));
    if (!tables) return GifParser::kOutOfMemory;
    struct Free {
        int* p;
        ~Free() { std::free(p); }
    } release{tables};
    int* prefix = tables;
    int* suffix = tables + kTableSize;
    int* stack = tables + 2 * kTableSize;

    // For example, size 8 gives clear 256, end 257, the first free code 258, width 9 and maxCode
    // 511.
    const int clearCode = 1 << initialCodeSize;
    const int endCode = clearCode + 1;
    int codeWidth = initialCodeSize + 1;
    int nextCode = clearCode + 2;
    int maxCode = (1 << codeWidth) - 1;
    int previous = -1;
    int firstChar = 0;

    const uint32_t width = frame.width;
    const uint32_t height = frame.height;
    // Both tables are indexed by pass 1-4; slot 0 is unused.
    static const uint32_t kPassStart[5] = {0, 0, 4, 2, 1};
    static const uint32_t kPassStep[5] = {0, 8, 8, 4, 2};
    int pass = 1;
    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t* row = frame.pixels;

    for (;;) {
        const int code = parser.GetCode(codeWidth, endCode);
        if (code == endCode) break;
        if (code == clearCode) {
            codeWidth = initialCodeSize + 1;
            nextCode = clearCode + 2;
            maxCode = (1 << codeWidth) - 1;
            previous = -1;
            continue;
        }
        int sp = 0;
        int c = code;
        // A code not yet in the table expands to the previous string followed by its own first
        // character. That character is pushed first, so it comes out last.
        if (code >= nextCode) {
            // Only the code about to be made may be named, and only after a previous one.
            if (code > nextCode || previous < 0) return GifParser::kInvalidFormat;
            stack[sp++] = firstChar;
            c = previous;
        }
        // Walks the prefix chain and pushes the suffixes, so the string sits on the stack last
        // character first. Each entry's prefix is a lower code, so the walk ends.
        while (c > endCode) {
            if (sp >= kMaxCodes) return GifParser::kInvalidFormat;
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        if (sp >= kMaxCodes) return GifParser::kInvalidFormat;
        firstChar = c;
        stack[sp++] = c;
        // A full table takes no more entries: the encoder may defer its clear
        // code and go on with 12-bit codes of the entries it has.
        if (previous >= 0 && nextCode < kMaxCodes) {
            prefix[nextCode] = previous;
            suffix[nextCode] = firstChar;
            ++nextCode;
            // For example, at width 9 the table reaching 512 entries raises the width to 10 bits
            // and maxCode to 1023.
            if (nextCode > maxCode && codeWidth < 12) {
                ++codeWidth;
                maxCode = (1 << codeWidth) - 1;
            }
        }
        previous = code;

        // Pops the stack, which puts the string back into reading order.
        while (sp > 0) {
            row[x] = static_cast<uint8_t>(stack[--sp]);
            if (++x < width) continue;
            x = 0;
            if (!interlaced) {
                if (++y >= height) {
                    frame.decodedRows = height;
                    return GifParser::kOk;
                }
            } else {
                y += kPassStep[pass];
                // Passes that would start at or below the last row are skipped.
                while (y >= height) {
                    if (++pass > 4) {
                        frame.decodedRows = height;
                        return GifParser::kOk;
                    }
                    y = kPassStart[pass];
                }
            }
            row = frame.pixels + static_cast<uint64_t>(y) * width;
        }
    }
    // The stream ended before the last pixel, so decodedRows counts only the whole rows from the
    // top.
    frame.decodedRows = RowsDecoded(height, interlaced, pass, y);
    return GifParser::kOk;
}

// ---- GifDecoder

bool GifDecoder::Open(int level) {
    // The parser is attached on the first Open only, so later calls reuse the same parser.
    if (!m_attached) {
        m_parser.Attach(m_file);
        m_attached = true;
    }
    if (level == kOpenSignature) return m_parser.CheckSignature();
    auto describe = [this](const GifFrame& frame) {
        // Code 22, with alpha, is chosen when the graphic control gave a transparent index;
        // otherwise code 20.
        PixelFormat format = PixelFormat::FromCode(frame.transparentIndex >= 0 ? 22 : 20);
        SetImageInfo(frame.width, frame.height, format, s_defaultResolution.x, s_defaultResolution.y);
    };
    // The frame is decoded whole: its caller is asked before.
    m_parser.SetFrameCheck([&](const GifFrame& frame) {
        describe(frame);
        return CheckDescription();
    });
    const int result = m_parser.Load();
    m_parser.SetFrameCheck(nullptr);
    // A refusal was already reported by CheckDescription, so no error is reported here.
    if (result == GifParser::kRefused) return false;
    if (result != GifParser::kOk) return ReportError(kCodecError, GifParser::GetResultText(result));
    describe(*m_parser.GetFrame());
    return true;
}

bool GifDecoder::ReadRow(uint32_t row, ImageLine& line) {
    const GifFrame* frame = m_parser.GetFrame();
    const PixelFormat format = line.GetPixelFormat();
    const bool alpha = format.Is(22);
    if (!frame || (!alpha && !format.Is(20)) || row >= frame->height || !line.GetData() ||
        line.GetWidth() < frame->width)
        return false;
    // Rows the code stream never reached would be made up.
    if (row >= frame->decodedRows) return ReportError(kCodecError, GifParser::GetResultText(GifParser::kTruncated));
    const uint8_t* indices = frame->pixels + static_cast<uint64_t>(row) * frame->width;
    uint8_t* out = line.GetData();
    const uint8_t* palette = frame->palette;
    const int transparent = frame->transparentIndex;
    for (uint32_t x = 0; x < frame->width; ++x) {
        const uint8_t index = indices[x];
        // An index is at most 255, so its three bytes lie within the 768-byte palette. They are
        // written out in reverse order.
        const uint8_t* rgb = palette + 3 * index;
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        if (alpha) {
            // transparentIndex -1 never equals a byte index, so every pixel stays opaque.
            out[3] = index == transparent ? 0 : 0xFF;
            out += 4;
        } else {
            out += 3;
        }
    }
    return true;
}
