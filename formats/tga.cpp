/*
 * Decodes Targa files whole during Open into a top-row-first buffer from which ReadRow copies any
 * row, and writes them as an 18-byte header followed by uncompressed rows. Open validates the
 * header, skips the ID field, loads or skips the colour map, picks the output format from kind,
 * depth and alpha bits and, at row level, allocates the image and runs Decode. Decode places each
 * file row by the origin bits, mirrors right-to-left rows and expands run-length packets and
 * colour-map indices. The encoder declares a top-left origin, so its rows go out in the order they
 * arrive.
 */
#include "formats/tga.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/memroutines.h"
#include "formats/blockreader.h"

namespace {

const char kTruncated[] = "File truncated";
const char kNoMemory[] = "Not enough memory";
const char kUnknownHeader[] = "Unknown header";
const char kUnknownType[] = "Unknown image type";
const char kSeekFailure[] = "File seek failure";
const char kWriteError[] = "File write error";

// Header fields.
constexpr int kIdLength = 0;
// Byte offsets into the 18-byte header; its 16-bit fields are little-endian.
constexpr int kMapType = 1;
constexpr int kImageType = 2;
constexpr int kMapFirst = 3;
constexpr int kMapLength = 5;
constexpr int kMapEntrySize = 7;
constexpr int kWidth = 12;
constexpr int kHeight = 14;
constexpr int kDepth = 16;
constexpr int kDescriptor = 17;

// Kinds are the low three bits of the image type byte; the bit of value 8 marks run-length
// encoding.
constexpr int kKindMapped = 1;
constexpr int kKindTrueColor = 2;
constexpr int kKindGray = 3;

// The output format of a file's kind, depth and alpha bits; 0 when unsupported.
int FormatCode(int kind, int depth, int alphaBits) {
    // A mapped image always yields code 20 whatever its depth; 16-bit true colour depends on the
    // alpha bits, so 8 alpha bits there yield 0 and the open fails.
    switch (kind) {
        case kKindMapped: return 20;
        case kKindTrueColor:
            if (depth == 16) return alphaBits == 0 ? 16 : alphaBits == 1 ? 17 : alphaBits == 4 ? 15 : 0;
            if (depth == 24) return 20;
            if (depth == 32) return 22;
            return 0;
        case kKindGray:
            if (depth == 8) return 10;
            if (depth == 16) return alphaBits == 0 ? 11 : 12;
            return 0;
        default: return 0;
    }
}

}  // namespace

// ---- TgaCodec

FormatDecoder* TgaCodec::NewDecoder() const { return new TgaDecoder; }

FormatEncoder* TgaCodec::NewEncoder() const { return new TgaEncoder; }

FormatCodec* CreateTgaCodec() { return new TgaCodec; }

// ---- TgaDecoder

TgaDecoder::~TgaDecoder() { FreeImage(); }

void TgaDecoder::FreeImage() {
    std::free(m_image);
    m_image = nullptr;
    m_claim.Release();
}

bool TgaDecoder::Close() {
    FreeImage();
    return true;
}

bool TgaDecoder::Open(int level) {
    FreeImage();
    uint8_t* h = m_header;
    // The header bytes stay in m_header; Decode and ReadRow read the size and flags from it again.
    if (m_file->Read(h, sizeof m_header) != sizeof m_header) return ReportError(kCodecError, kTruncated);
    const uint32_t width = LeU16(h + kWidth);
    const uint32_t height = LeU16(h + kHeight);
    const int depth = h[kDepth];
    const int alphaBits = h[kDescriptor] & 0x0F;
    // A zero width or height is a bad header; the checks below fail as an unsupported type.
    if (width == 0 || height == 0) return ReportError(kCodecError, kUnknownHeader);
    // Accepted only: depth 1 to 32, alpha bits 0, 1, 4 or 8, descriptor bit 0x40 clear, map type 0
    // or 1, image type below 16.
    if (depth < 1 || depth > 32 || (alphaBits != 0 && alphaBits != 1 && alphaBits != 4 && alphaBits != 8) ||
        (h[kDescriptor] & 0x40) || h[kMapType] > 1 || h[kImageType] >= 16)
        return ReportError(kCodecError, kUnknownType);
    if (level == kOpenSignature) return true;

    // The ID field follows the header; its length byte gives how far to seek past the current
    // position.
    const int64_t afterId = m_file->Tell() + h[kIdLength];
    if (m_file->Seek(afterId, 0) != afterId) return ReportError(kCodecError, kSeekFailure);

    BlockReader in(m_file);
    const int kind = h[kImageType] & 7;
    // Only a colour map fills the table: a mapped image without one reads black.
    std::memset(m_colorTable, 0, sizeof m_colorTable);
    m_mapEntryBytes = 0;
    if (h[kMapType] == 1) {
        const uint32_t first = LeU16(h + kMapFirst);
        const uint32_t length = LeU16(h + kMapLength);
        const int entrySize = h[kMapEntrySize];
        if (kind == kKindMapped) {
            if (entrySize != 24 && entrySize != 32) return ReportError(kCodecError, kUnknownType);
            // 24-bit entries fill three of the four table bytes; the fourth stays zero from the
            // zeroed entry.
            m_mapEntryBytes = static_cast<uint32_t>(entrySize / 8);
            for (uint32_t i = 0; i < length; ++i) {
                uint8_t entry[4] = {};
                if (!in.Read(entry, m_mapEntryBytes)) return ReportError(kCodecError, kTruncated);
                // Entries whose index, counted from first, reaches 256 are still read to keep the
                // stream in step, but are not stored.
                if (first + i < 256) std::memcpy(m_colorTable + 4 * (first + i), entry, 4);
            }
        } else if (!in.Skip(uint64_t(length) * static_cast<uint64_t>((entrySize + 7) / 8))) {
            return ReportError(kCodecError, kTruncated);
        }
    }

    const int code = FormatCode(kind, depth, alphaBits);
    if (!code) return ReportError(kCodecError, kUnknownType);
    PixelFormat format = PixelFormat::FromCode(code);
    // Bytes per pixel of the output format, not of the file.
    m_pixelBytes = static_cast<uint32_t>(format.GetBytesPerPixel());
    SetImageInfo(width, height, format, s_defaultResolution.x, s_defaultResolution.y);
    if (level < kOpenRows) return true;
    if (!CheckDescription()) return false;

    // The buffer is allocated only when the memory claim for height by width pixels is granted.
    if (m_claim.Take(uint64_t(height) * width, m_pixelBytes))
        m_image = static_cast<uint8_t*>(std::malloc(uint64_t(height) * width * m_pixelBytes));
    if (!m_image) return ReportError(kCodecError, kNoMemory);
    // A failed decode frees the buffer, so ReadRow then refuses every row.
    if (!Decode(in)) {
        FreeImage();
        return false;
    }
    in.Sync();
    return true;
}

bool TgaDecoder::Decode(BlockReader& in) {
    const uint8_t* h = m_header;
    const uint64_t width = LeU16(h + kWidth);
    const uint64_t height = LeU16(h + kHeight);
    const int kind = h[kImageType] & 7;
    const bool mapped = kind == kKindMapped;
    const bool rle = (h[kImageType] & 8) != 0;
    const bool topDown = (h[kDescriptor] & 0x20) != 0;
    const bool rightToLeft = (h[kDescriptor] & 0x10) != 0;
    // Bytes per stored pixel rounded up: 15 or 16 bits take 2, 24 take 3.
    const uint32_t fileBytes = (h[kDepth] + 7u) / 8u;
    const uint32_t p = m_pixelBytes;
    const uint64_t rowBytes = width * p;

    uint8_t pixel[4] = {};
    // Packets run on across rows, as common writers emit them; what a packet
    // holds past the last pixel is never read.
    uint32_t rawLeft = 0;
    uint32_t runLeft = 0;
    for (uint64_t fileRow = 0; fileRow < height; ++fileRow) {
        // Without the top-down bit the file starts at the bottom, so file row 0 lands in output
        // row height - 1.
        uint8_t* row = m_image + (topDown ? fileRow : height - 1 - fileRow) * rowBytes;
        if (!rle && !mapped && !rightToLeft) {
            // Stored exactly as the output format lays it out.
            if (!in.Read(row, rowBytes)) return ReportError(kCodecError, kTruncated);
            continue;
        }
        for (uint64_t i = 0; i < width; ++i) {
            // Uncompressed pixels and the literal pixels of a raw packet are read one by one; a
            // repeat run reuses the last pixel read.
            if (!rle || rawLeft) {
                if (!in.Read(pixel, fileBytes)) return ReportError(kCodecError, kTruncated);
                if (rawLeft) --rawLeft;
            } else if (runLeft) {
                --runLeft;
            } else {
                // A packet byte of 0x83 is a run of four: one pixel is read here and reused three
                // more times. 0x02 is three literal pixels, one read here and two on the next
                // iterations.
                uint8_t packet = 0;
                if (!in.Byte(packet) || !in.Read(pixel, fileBytes)) return ReportError(kCodecError, kTruncated);
                if (packet & 0x80)
                    runLeft = packet & 0x7Fu;
                else
                    rawLeft = packet & 0x7Fu;
            }
            // A mapped pixel uses its first byte as the table index, so only the 256 stored
            // entries are reachable.
            const uint8_t* source = mapped ? m_colorTable + 4 * pixel[0] : pixel;
            std::memcpy(row + (rightToLeft ? width - 1 - i : i) * p, source, p);
        }
    }
    return true;
}

bool TgaDecoder::ReadRow(uint32_t row, ImageLine& line) {
    // Any row may be asked for, as the image is decoded whole; a shorter line receives only its
    // own length.
    if (!m_image || !line.GetData() || row >= LeU16(m_header + kHeight)) return false;
    const uint64_t rowBytes = uint64_t(LeU16(m_header + kWidth)) * m_pixelBytes;
    std::memcpy(line.GetData(), m_image + row * rowBytes, std::min(rowBytes, line.GetByteCount()));
    return true;
}

// ---- TgaEncoder

const PixelFormat* TgaEncoder::GetFormats() const {
    // The four codes WriteHeader handles: code 10 as grey, the others as true colour.
    static const PixelFormat formats[4] = {PixelFormat::FromCode(10), PixelFormat::FromCode(20),
                                           PixelFormat::FromCode(21), PixelFormat::FromCode(22)};
    return formats;
}

bool TgaEncoder::WriteHeader() {
    const ImageInfo& info = *GetInfo();
    const PixelFormat format = info.GetPixelFormat();
    uint8_t header[18] = {};
    header[kImageType] = format.Is(10) ? kKindGray : kKindTrueColor;
    PutLeU16(header + kWidth, info.GetWidth());
    PutLeU16(header + kHeight, info.GetHeight());
    // The depth byte holds the whole pixel's bits; no colour map and no ID field are written, so
    // those header bytes stay zero.
    header[kDepth] = static_cast<uint8_t>(format.GetBitsPerPixel());
    // 0x20 marks a top-left origin; for code 22, 0x28 also declares eight alpha bits.
    header[kDescriptor] = format.Is(22) ? 0x28 : 0x20;
    if (!WriteBytes(header, sizeof header)) return ReportError(kCodecError, kWriteError);
    return true;
}

bool TgaEncoder::WriteRow(const ImageLine& line) {
    const ImageInfo& info = *GetInfo();
    // Each row is written raw, width times bytes per pixel, top row first as the header's origin
    // states.
    const uint64_t bytes = uint64_t(info.GetWidth()) * static_cast<uint64_t>(info.GetPixelFormat().GetBytesPerPixel());
    if (!WriteBytes(line.GetData(), bytes)) return ReportError(kCodecError, kWriteError);
    return true;
}
