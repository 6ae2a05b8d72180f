/*
 * Reads and writes BMP files through the FormatDecoder and FormatEncoder hooks. Open parses the
 * 14-byte file header and the info header, refuses depth and compression pairs it cannot read,
 * derives the resolution, loads the colour table and picks a pixel format code; for RLE8 it also
 * decodes the whole image into a top-down buffer. ReadRow then copies a row from that buffer, or
 * seeks to the row in the file and rearranges bit-field, nibble-alpha or sub-byte pixels. The
 * encoder writes a 54-byte header with a grey table for 8 bits, and WriteRow puts each row, taken
 * top first, at its bottom-up offset.
 */
#include "formats/bmp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/memroutines.h"
#include "formats/blockreader.h"

namespace {

const char kTruncated[] = "File truncated";
const char kUnknownHeader[] = "Unknown header";
const char kUnknownType[] = "Unknown image type";
const char kWriteError[] = "File write error";
const char kTooLarge[] = "Image is too large for image format";

// Palettes of 40- and 56-byte headers start at this size plus the header size, e.g. 14 + 40 = 54.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kWrittenHeaderSize = 54;  // file header and a 40-byte info header

// ((width x bits + 31) / 8) rounded down to a multiple of 4.
uint64_t PaddedRowSize(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// Pixel bytes of a row without padding: width 5 at 4 bits gives (20 + 7) / 8 = 3.
uint64_t RowByteCount(uint64_t width, uint64_t bits) { return (width * bits + 7) / 8; }

// The written palette: a grey ramp for 8 bits, none for more.
uint32_t PaletteEntries(uint64_t bits) { return bits <= 8 ? 1u << bits : 0; }
// Four bytes per entry: 8 bits gives 1024, 24 or 32 bits give 0.
uint64_t PaletteSize(uint64_t bits) { return uint64_t(4) * PaletteEntries(bits); }

// Pixels per metre from dots per inch, the 32-bit field's range kept.
uint32_t PixelsPerMetre(double dpi) {
    // 2.54 cm to the inch, rounded: 72 dpi gives 2834.6 + 0.5, stored as 2835.
    const double value = dpi * 100.0 / 2.54 + 0.5;
    // Negative and NaN input both fail this test and give 0.
    if (!(value >= 0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

}  // namespace

// ---- BmpCodec

FormatDecoder* BmpCodec::NewDecoder() const { return new BmpDecoder; }

FormatEncoder* BmpCodec::NewEncoder() const { return new BmpEncoder; }

FormatCodec* CreateBmpCodec() { return new BmpCodec; }

// ---- BmpDecoder

BmpDecoder::~BmpDecoder() { FreeState(); }

// Returns the decoder to its just-built state so Open can run again; m_bottomUp goes back to true
// because only a negative height clears it.
void BmpDecoder::FreeState() {
    std::free(m_rleImage);
    m_rleImage = nullptr;
    m_rleClaim.Release();
    delete[] m_palette;
    m_palette = nullptr;
    m_paletteCount = 0;
    m_paletteEntrySize = 0;
    m_grayPalette = false;
    std::memset(m_masks, 0, sizeof m_masks);
    m_bottomUp = true;
}

bool BmpDecoder::Close() {
    FreeState();
    return true;
}

// Wraps ReadPalette in a SavedFilePosition, as HasAlphaBytes does to keep its position, so the
// seek into the table is not left for the caller.
bool BmpDecoder::ReadPaletteKeepPosition() {
    SavedFilePosition position(m_file);
    return ReadPalette();
}

// The old table is dropped first, so any failure below leaves no table.
bool BmpDecoder::ReadPalette() {
    delete[] m_palette;
    m_palette = nullptr;
    m_paletteCount = 0;
    m_grayPalette = false;
    // Deeper images have no table; that counts as success.
    if (m_bitsPerPixel > 8) return true;
    const uint32_t maxEntries = 1u << m_bitsPerPixel;
    // A damaged count must not make us read (or allocate) more than the depth indexes.
    uint32_t count = m_colorsUsed == 0 ? maxEntries : std::min(m_colorsUsed, maxEntries);
    int64_t start = 0;
    uint32_t entrySize = 4;
    // A 12-byte header has 3-byte entries and the table is taken to end at the pixel offset: an
    // 8-bit file with offset 794 gives 794 - 768 = 26, right after 14 + 12.
    if (m_headerSize == 12) {
        entrySize = 3;
        start = static_cast<int64_t>(m_pixelOffset) - 3 * static_cast<int64_t>(count);
        // An offset too small to hold the table counts as a truncated file.
        if (start < 0) return ReportError(kCodecError, kTruncated);
    } else {
        start = kFileHeaderSize + m_headerSize;
    }
    auto* entries = new (std::nothrow) uint8_t[static_cast<size_t>(count) * entrySize];
    // Allocation failure returns false without a report.
    if (!entries) return false;
    // Seek returns the position reached, so any other value means the file is too short.
    if (m_file->Seek(start, 0) != start || !ReadFileFully(m_file, entries, uint64_t(count) * entrySize)) {
        delete[] entries;
        return ReportError(kCodecError, kTruncated);
    }
    m_palette = entries;
    m_paletteCount = count;
    m_paletteEntrySize = entrySize;
    // A table whose entry i is (i, i, i) in its first three bytes is a grey ramp; at 8 bits it is
    // dropped and m_grayPalette makes Open pick code 10 instead of 5.
    if (entrySize == 4) {
        bool ramp = true;
        for (uint32_t i = 0; i < count && ramp; ++i) {
            const uint8_t* e = entries + 4 * i;
            ramp = e[0] == i && e[1] == i && e[2] == i;
        }
        if (ramp && m_bitsPerPixel == 8) {
            m_grayPalette = true;
            delete[] m_palette;
            m_palette = nullptr;
            m_paletteCount = 0;
        }
    }
    return true;
}

// level sets how far it goes: kOpenSignature stops once the header is checked, levels below
// kOpenRows stop after SetImageInfo, and kOpenRows also fills the palette, seeks to the pixels and
// decodes RLE8.
bool BmpDecoder::Open(int level) {
    FreeState();
    // The 14-byte file header plus the info header's own 4-byte size field; offsets 10 and 14 hold
    // the pixel offset and that size.
    uint8_t head[18];
    if (m_file->Read(head, sizeof head) != sizeof head) return ReportError(kCodecError, kTruncated);
    if (head[0] != 'B' || head[1] != 'M') return ReportError(kCodecError, kUnknownHeader);
    m_pixelOffset = LeU32(head + 10);
    m_headerSize = LeU32(head + 14);
    // Any other info header size is refused.
    if (m_headerSize != 12 && m_headerSize != 40 && m_headerSize != 56)
        return ReportError(kCodecError, kUnknownType);

    // The rest of the info header, then the masks of a 56-byte header.
    uint8_t info[52];
    // Each size less the 4 bytes already read, so info[0] is byte 4 of the info header.
    const uint32_t rest = m_headerSize == 12 ? 8 : m_headerSize == 40 ? 36 : 52;
    if (m_file->Read(info, rest) != rest) return ReportError(kCodecError, kTruncated);
    // The 12-byte header has 16-bit sides and no compression or resolution; it is given a full
    // table count.
    if (m_headerSize == 12) {
        m_width = LeU16(info);
        m_height = LeU16(info + 2);
        m_planes = LeU16(info + 4);
        m_bitsPerPixel = LeU16(info + 6);
        m_compression = 0;
        m_xPixelsPerMetre = m_yPixelsPerMetre = 0;
        m_colorsUsed = m_bitsPerPixel <= 8 ? 1u << m_bitsPerPixel : 0;
    } else {
        // Signed sides: a negative height marks rows stored top first.
        m_width = LeI32(info);
        m_height = LeI32(info + 4);
        m_planes = LeU16(info + 8);
        m_bitsPerPixel = LeU16(info + 10);
        m_compression = LeU32(info + 12);
        m_xPixelsPerMetre = LeU32(info + 20);
        m_yPixelsPerMetre = LeU32(info + 24);
        m_colorsUsed = LeU32(info + 28);
        if (m_headerSize == 56) {
            for (int i = 0; i < 4; ++i) m_masks[i] = LeU32(info + 36 + 4 * i);
        } else if (m_bitsPerPixel == 16 && m_compression == 3) {
            uint8_t masks[12];
            if (m_file->Read(masks, sizeof masks) != sizeof masks) return ReportError(kCodecError, kTruncated);
            for (int i = 0; i < 3; ++i) m_masks[i] = LeU32(masks + 4 * i);
        } else if (m_bitsPerPixel == 32) {
            m_masks[3] = 0xFF;  // settled by HasAlphaBytes once the header is valid
        }
    }

    const uint32_t bits = m_bitsPerPixel;
    const bool bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Compression 2 is refused at every depth; the lines below narrow the rest: 1 and 24 bits only
    // uncompressed, 16 and 32 bits only 0 or 3, and compression 1 only at 8 bits.
    bool valid = bitsOk && m_planes == 1 && m_compression <= 3 && m_compression != 2;
    if ((bits == 1 || bits == 24) && m_compression != 0) valid = false;
    if ((bits == 16 || bits == 32) && m_compression != 0 && m_compression != 3) valid = false;
    if (m_compression == 1 && bits != 8) valid = false;
    // No rows, or a height that cannot be made positive.
    if (m_width <= 0 || m_height == 0 || m_height == INT_MIN) valid = false;
    if (!valid) return ReportError(kCodecError, kUnknownType);
    // A signature probe stops here, before anything past the headers is read.
    if (level == kOpenSignature) return true;
    // Only for an uncompressed 32-bit file with a 40-byte header: when every fourth byte is 0 the
    // alpha mask is cleared and the switch below picks 21, not 22.
    if (m_headerSize == 40 && bits == 32 && m_compression == 0 && !HasAlphaBytes()) m_masks[3] = 0;

    // Only a 40-byte header supplies resolution; 12- and 56-byte headers keep the defaults. 2835
    // pixels per metre gives trunc(72.009 + 0.5) = 72 dpi.
    double x = s_defaultResolution.x;
    double y = s_defaultResolution.y;
    if (m_headerSize == 40) {
        x = std::trunc(m_xPixelsPerMetre * 2.54 / 100.0 + 0.5);
        y = std::trunc(m_yPixelsPerMetre * 2.54 / 100.0 + 0.5);
    }
    // One axis at 0 takes the other's value; both at 0 become 72.
    if (std::trunc(x) == 0) {
        if (y == 0) {
            x = y = 72;
        } else {
            x = y;
        }
    }
    if (y == 0) y = x;

    // Read before the format code, since an 8-bit grey ramp changes it; a failure here was either
    // reported as truncation or was an allocation failure.
    if (!ReadPaletteKeepPosition()) return false;

    // 16-bit masks 0x7C00, 0x3E0, 0x1F give 17 with an alpha mask of 0x8000 and 16 without, as do
    // all-zero masks (plain 16-bit, zeroed by FreeState); 0xF00, 0xF0, 0xF give 15 with alpha
    // 0xF000, else 14; other masks give 18.
    int code = 0;
    const uint32_t r = m_masks[0], g = m_masks[1], b = m_masks[2], a = m_masks[3];
    switch (bits) {
        case 1: code = 2; break;
        case 4: code = 4; break;
        case 8: code = m_grayPalette ? 10 : 5; break;
        case 16:
            if (r == 0x7C00 && g == 0x3E0 && b == 0x1F && a == 0x8000)
                code = 17;
            else if ((r == 0x7C00 && g == 0x3E0 && b == 0x1F && a == 0) || (r == 0 && g == 0 && b == 0 && a == 0))
                code = 16;
            else if (r == 0xF00 && g == 0xF0 && b == 0xF)
                code = a == 0xF000 ? 15 : 14;
            else
                code = 18;
            break;
        case 24: code = 20; break;
        default: code = a != 0 ? 22 : 21; break;
    }
    m_formatCode = code;

    // INT_MIN was refused above, so the negated height is positive.
    if (m_height < 0) {
        m_bottomUp = false;
        m_height = -m_height;
    }
    // Rows are padded to 4 bytes: width 3 at 24 bits has 9 data bytes and a stride of 12.
    m_paddedRowSize = PaddedRowSize(static_cast<uint64_t>(m_width), bits);
    PixelFormat format = PixelFormat::FromCode(code);
    // SetImageInfo takes format by reference and may change its colour model.
    SetImageInfo(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height), format, x, y);
    if (level < kOpenRows) return true;

    // Only a paletted format has a table; it is prefilled with opaque black.
    if (ImagePalette* palette = m_info->GetPalette()) {
        uint32_t* entries = palette->GetEntries();
        const uint32_t count = palette->GetCount();
        // Indices beyond a short table show black, never stale memory.
        std::fill(entries, entries + count, 0xFF000000u);
        for (uint32_t i = 0; i < count && i < m_paletteCount; ++i) {
            // Entries are stored blue, green, red, so e[2] is red; stepping by the entry size
            // serves both 3- and 4-byte tables.
            const uint8_t* e = m_palette + static_cast<size_t>(i) * m_paletteEntrySize;
            // Opaque: the file's fourth byte is reserved, never alpha.
            entries[i] = 0xFF000000u | static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
        }
    }
    // ReadRow seeks for each row itself; the RLE decoder reads onward from here.
    m_file->Seek(m_pixelOffset, 0);
    // The description check runs before the whole RLE image is decoded, and BeginRead then skips
    // it because m_descriptionChecked is set.
    if (m_compression == 1) return CheckDescription() && DecodeRle8();
    return true;
}

bool BmpDecoder::HasAlphaBytes() {
    // Most writers leave the fourth byte of a 32-bit pixel 0 and mean no
    // alpha; this program's own writer keeps alpha there. Rows of 32 bits
    // need no padding, so the pixels are one run of 4-byte groups.
    SavedFilePosition position(m_file);
    const int64_t start = m_pixelOffset;
    if (m_file->Seek(start, 0) != start) return false;
    // Called before Open makes the height positive, so the magnitude is taken here; 100 x -50
    // pixels gives 20000 bytes to scan.
    const uint64_t rows = m_height < 0 ? uint64_t(-int64_t(m_height)) : uint64_t(m_height);
    uint64_t left = uint64_t(static_cast<uint32_t>(m_width)) * rows * 4;
    // 16384 is a multiple of 4, so i = 3, 7, ... lands on each pixel's fourth byte in every block.
    uint8_t block[16384];
    while (left > 0) {
        const uint32_t got = m_file->Read(block, static_cast<uint32_t>(std::min<uint64_t>(left, sizeof block)));
        for (uint32_t i = 3; i < got; i += 4)
            if (block[i]) return true;
        if (got < std::min<uint64_t>(left, sizeof block)) return false;  // the rows tell of the rest
        left -= got;
    }
    return false;
}

// Decodes the whole stream once into m_rleImage with row 0 on top, so ReadRow only copies; the x
// cursor never passes the width.
bool BmpDecoder::DecodeRle8() {
    const uint64_t width = static_cast<uint32_t>(m_width);
    const uint64_t height = static_cast<uint32_t>(m_height);
    const uint64_t stride = m_paddedRowSize;
    // Zeroed pages cost nothing until a run writes them; a tiny file may
    // declare a huge image, but not one the budget cannot cover.
    if (m_rleClaim.Take(height, stride)) m_rleImage = static_cast<uint8_t*>(std::calloc(height, stride));
    // A refused claim and a failed calloc both leave m_rleImage null.
    if (!m_rleImage) return ReportError(kCodecError, "Not enough memory");

    BlockReader in(m_file);
    uint64_t x = 0;
    uint64_t y = 0;
    uint8_t literal[256];
    while (y < height) {
        uint8_t count = 0;
        uint8_t value = 0;
        if (!in.Byte(count) || !in.Byte(value)) return ReportError(kCodecError, kTruncated);
        // The stream starts at the bottom row: with height 4, y = 0 writes buffer row 3.
        uint8_t* row = m_rleImage + (height - 1 - y) * stride;
        // Encoded run: count copies of value, cut at the width; x stops there, so the rest of an
        // over-long line is dropped.
        if (count) {
            if (x < width) std::memset(row + x, value, std::min<uint64_t>(count, width - x));
            x = std::min(x + count, width);
        } else if (value == 0) {
            ++y;
            x = 0;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            uint8_t dx = 0;
            uint8_t dy = 0;
            if (!in.Byte(dx) || !in.Byte(dy)) return ReportError(kCodecError, kTruncated);
            x = std::min(x + dx, width);
            y += dy;
        } else {
            // Absolute run, padded to an even count.
            if (!in.Read(literal, value + (value & 1u))) return ReportError(kCodecError, kTruncated);
            if (x < width) std::memcpy(row + x, literal, std::min<uint64_t>(value, width - x));
            x = std::min(x + value, width);
        }
    }
    // The reader fills ahead; Sync puts the file just after the last byte used.
    in.Sync();
    return true;
}

// row counts from the top of the image.
bool BmpDecoder::ReadRow(uint32_t row, ImageLine& line) {
    const uint64_t height = static_cast<uint32_t>(m_height);
    const uint64_t bits = m_bitsPerPixel;
    const uint64_t bytes = RowByteCount(static_cast<uint32_t>(m_width), bits);
    uint8_t* out = line.GetData();
    // Refuses rows past the end, lines without memory and lines shorter than a row.
    if (row >= height || !out || line.GetByteCount() < bytes) return false;
    if (m_rleImage) {
        std::memcpy(out, m_rleImage + row * m_paddedRowSize, bytes);
        return true;
    }
    // In a bottom-up file the top row is stored last: height 10 puts row 0 at index 9.
    const uint64_t index = m_bottomUp ? height - 1 - row : row;
    uint64_t offset = 0;
    // Overflow of index times stride, or of the sum with the pixel offset, is reported as
    // truncation.
    if (__builtin_mul_overflow(index, m_paddedRowSize, &offset) || offset > uint64_t(INT64_MAX) - m_pixelOffset)
        return ReportError(kCodecError, kTruncated);
    const auto position = static_cast<int64_t>(offset + m_pixelOffset);
    if (m_file->Seek(position, 0) != position || !ReadFileFully(m_file, out, bytes))
        return ReportError(kCodecError, kTruncated);

    // Only masks 0xFF000000, 0xFF0000, 0xFF00 and 0 are read; shifting each little-endian pixel
    // right by 8 moves its upper three bytes down one place and zeroes the fourth.
    if (m_compression == 3 && bits == 32) {
        if (m_masks[0] != 0xFF000000u || m_masks[1] != 0xFF0000u || m_masks[2] != 0xFF00u || m_masks[3] != 0)
            return ReportError(kCodecError, kUnknownType);
        for (uint64_t i = 0; i < bytes; i += 4) PutLeU32(out + i, LeU32(out + i) >> 8);
    } else if (m_formatCode == 15) {
        // The alpha nibble stored as opacity becomes this format's 15 - a.
        for (uint64_t i = 1; i < bytes; i += 2) out[i] ^= 0xF0;
    } else if (bits < 8) {
        FlipSubBytePixels(out, bytes, static_cast<int>(bits));
    }
    return true;
}

// ---- BmpEncoder

const PixelFormat* BmpEncoder::GetFormats() const {
    // Four codes, matching GetFormatCount; FormatEncoder::Open writes whichever is closest to the
    // source.
    static const PixelFormat formats[4] = {PixelFormat::FromCode(10), PixelFormat::FromCode(20),
                                           PixelFormat::FromCode(21), PixelFormat::FromCode(22)};
    return formats;
}

bool BmpEncoder::WriteHeader() {
    const ImageInfo& info = *GetInfo();
    const uint64_t width = info.GetWidth();
    const uint64_t height = info.GetHeight();
    const uint32_t bits = static_cast<uint32_t>(info.GetBitsPerPixel());
    // 2^bits grey entries at 8 bits or fewer, none above.
    const uint32_t entries = PaletteEntries(bits);
    // The size fields are 32-bit and the sides signed: refuse what they cannot
    // hold before writing anything, or a corrupt file would count as saved.
    if (width > INT32_MAX || height > INT32_MAX) return ReportError(kCodecError, kTooLarge);
    const uint64_t imageSize = height * PaddedRowSize(width, bits);
    const uint64_t paletteSize = PaletteSize(bits);
    // 100 x 100 at 24 bits: 54 + 0 + 30000 = 30054; at 8 bits: 54 + 1024 + 10000 = 11078.
    const uint64_t fileSize = kWrittenHeaderSize + paletteSize + imageSize;
    if (fileSize > UINT32_MAX) return ReportError(kCodecError, kTooLarge);

    // Room for the largest table; zero-initialised, so compression and every field not set below
    // stay 0.
    uint8_t header[kWrittenHeaderSize + 4 * 256] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLeU32(header + 2, static_cast<uint32_t>(fileSize));
    PutLeU32(header + 10, static_cast<uint32_t>(kWrittenHeaderSize + paletteSize));
    PutLeU32(header + 14, 40);
    PutLeU32(header + 18, static_cast<uint32_t>(width));
    // A positive height marks the file bottom-up.
    PutLeU32(header + 22, static_cast<uint32_t>(height));
    PutLeU16(header + 26, 1);
    PutLeU16(header + 28, bits);
    PutLeU32(header + 34, static_cast<uint32_t>(imageSize));
    PutLeU32(header + 38, PixelsPerMetre(info.GetXResolution()));
    PutLeU32(header + 42, PixelsPerMetre(info.GetYResolution()));
    PutLeU32(header + 46, entries);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* e = header + kWrittenHeaderSize + 4 * i;
        e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
    }
    // Header and table go out in one write.
    if (!WriteBytes(header, kWrittenHeaderSize + paletteSize)) return ReportError(kCodecError, kWriteError);
    return true;
}

bool BmpEncoder::WriteRow(const ImageLine& line) {
    const ImageInfo& info = *GetInfo();
    const uint64_t width = info.GetWidth();
    const uint64_t bits = static_cast<uint64_t>(info.GetBitsPerPixel());
    const uint64_t bytes = RowByteCount(width, bits);
    const uint64_t padded = PaddedRowSize(width, bits);
    // Rows arrive top first, as for every other format, so that a job gives
    // the same pixels whatever it saves to; each goes to its place in the
    // bottom-up file.
    const uint64_t offset =
        kWrittenHeaderSize + PaletteSize(bits) + (uint64_t(info.GetHeight()) - 1 - GetRowCounter()) * padded;
    // GetRowCounter is 0 during the first row, since WriteNextRow counts after WriteRow: height
    // 100 with 300-byte rows puts the first row at 54 + 99 x 300.
    static const uint8_t zeros[4] = {};
    // padded - bytes is at most 3, so four zeros cover the padding.
    if (!MoveTo(offset) || !WriteBytes(line.GetData(), bytes) || !WriteBytes(zeros, padded - bytes))
        return ReportError(kCodecError, kWriteError);
    return true;
}

// Seek origin 0 counts from the start and 2 from the end.
bool BmpEncoder::MoveTo(uint64_t offset) {
    const auto target = static_cast<int64_t>(offset);
    if (m_file->Seek(target, 0) == target) return true;
    // A file that cannot be positioned past its end (a memory file) is
    // filled up to the row instead.
    int64_t end = m_file->Seek(0, 2);
    // A file already longer than target that still would not seek to it fails here.
    if (end < 0 || end > target) return false;
    // From end 54 to target 30054 this appends seven pieces of 4096 bytes and one of 1328.
    static const uint8_t zeros[4096] = {};
    while (end < target) {
        const auto n = static_cast<uint64_t>(std::min<int64_t>(target - end, sizeof zeros));
        if (!WriteBytes(zeros, n)) return false;
        end += static_cast<int64_t>(n);
    }
    return true;
}
