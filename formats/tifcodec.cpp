#include "formats/tifcodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/memroutines.h"
#include "formats/exivmetadata.h"
#include "formats/metadata.h"
#include "formats/tifmetadata.h"

namespace {

constexpr uint16_t kDeflateLegacy = 32946;
// Uncompressed images above this many bytes are written with Deflate.
constexpr uint64_t kMaxUncompressedBytes = 0x7FFF0000;
constexpr uint64_t kStripBytes = 8192;
// libtiff's JPEG codec refuses wider strips.
constexpr uint32_t kMaxJpegWidth = 65500;
// Bounds what the library allocates at once while decoding the whole image:
// this many times the 32-bit raster (16 bytes a pixel: eight 16-bit samples),
// and never less than the floor, which small images with large tiles need.
constexpr uint64_t kWholeImageLayoutFactor = 4;
constexpr uint64_t kWholeImageAllocFloor = uint64_t{256} << 20;

struct TifFormatRow {
    PixelFormat format;
    uint16_t bitsPerSample;
    uint16_t photometric;
    uint16_t samplesPerPixel;
};

constexpr TifFormatRow kWriterFormats[10] = {
    {PixelFormat::FromCode(10), 8, PHOTOMETRIC_MINISBLACK, 1},
    {PixelFormat::FromCode(19), 8, PHOTOMETRIC_RGB, 3},
    {PixelFormat::FromCode(22), 8, PHOTOMETRIC_RGB, 4},
    {PixelFormat::FromCode(23), 8, PHOTOMETRIC_SEPARATED, 4},
    {PixelFormat::FromCode(11), 16, PHOTOMETRIC_MINISBLACK, 1},
    {PixelFormat::FromCode(24), 16, PHOTOMETRIC_RGB, 3},
    {PixelFormat::FromCode(27), 16, PHOTOMETRIC_RGB, 4},
    {PixelFormat::FromCode(28), 16, PHOTOMETRIC_SEPARATED, 4},
    {s_lab8Format, 8, PHOTOMETRIC_CIELAB, 3},
    {s_lab16Format, 16, PHOTOMETRIC_CIELAB, 3},
};

// ---- messages

// The library's message as the user sees it: at most 511 characters, without
// a leading ": ". False when there is nothing to show.
bool FormatTiffMessage(char (&text)[512], const char* format, va_list arguments) {
    if (!format) return false;
    va_list copy;
    va_copy(copy, arguments);
    const int n = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (n < 0) return false;
    if (text[0] == ':' && text[1] == ' ') std::memmove(text, text + 2, std::strlen(text + 2) + 1);
    return true;
}

void PassWarning(const char* format, va_list arguments) {
    char text[512];
    if (!FormatTiffMessage(text, format, arguments)) return;
    // The writer's own choice of the Deflate code is no news to the user.
    if (std::strncmp(text, "Creating TIFF with legacy Deflate codec identifier", 50) == 0) return;
    ReportCodecWarning(text);
}

void PassError(const char* format, va_list arguments) {
    char text[512];
    if (!FormatTiffMessage(text, format, arguments)) return;
    // Damaged ReferenceBlackWhite values are common and harmless.
    if (std::strncmp(text, "ReferenceBlackWhite", 19) == 0 && std::strstr(text, "zero denominator")) return;
    // Data the directory places past the end of the file: the library's
    // byte counts (wrapped below zero when an offset lies beyond the end)
    // tell the user nothing.
    if (std::strncmp(text, "Read error", 10) == 0 || std::strncmp(text, "Seek error", 10) == 0) {
        ReportCodecError("File truncated");
        return;
    }
    ReportCodecError(text);
}

// Per-handle handlers; the client data is the codec's mute flag. Answering 1
// keeps the process-wide handler out.
int HandleWarning(TIFF*, void* muted, const char*, const char* format, va_list arguments) {
    if (!static_cast<const std::atomic<bool>*>(muted)->load()) PassWarning(format, arguments);
    return 1;
}

int HandleError(TIFF*, void* muted, const char*, const char* format, va_list arguments) {
    if (!static_cast<const std::atomic<bool>*>(muted)->load()) PassError(format, arguments);
    return 1;
}

// ---- client procedures shared by reader and writer

IxaFile* ClientFile(thandle_t client) { return static_cast<FormatBase*>(static_cast<void*>(client))->GetFile(); }

int ClientSeekOrigin(int whence) { return whence == SEEK_SET ? 0 : whence == SEEK_END ? 2 : 1; }

tmsize_t RefuseTransfer(thandle_t, void*, tmsize_t) { return -1; }

int CloseNothing(thandle_t) { return 0; }

int MapNothing(thandle_t, void**, toff_t*) { return 0; }

void UnmapNothing(thandle_t, void*, toff_t) {}

// maxSingleAlloc: the largest block the library may allocate at once (0: any).
TIFF* OpenTiffHandle(const char* name, const char* mode, thandle_t client, std::atomic<bool>* muted,
                     TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size,
                     TIFFMapFileProc map, TIFFUnmapFileProc unmap, tmsize_t maxSingleAlloc = 0) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, HandleError, muted);
    TIFFOpenOptionsSetWarningHandlerExtR(options, HandleWarning, muted);
    TIFF* tif = TIFFClientOpenExt(name, mode, client, read, write, seek, CloseNothing, size, map, unmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

uint32_t FixedResolution(double dpi) {
    const double value = dpi * 65536.0;
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

void PutBe32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// ---- row changes for writing: the library's channel order and Lab encoding

void CopySwappingBytes(const uint8_t* s, uint8_t* d, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i, s += 4, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
    }
}

void CopySwappingWords(const uint8_t* s, uint8_t* d, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i, s += 8, d += 8) {
        uint16_t w[4];
        std::memcpy(w, s, 8);
        std::swap(w[0], w[2]);
        std::memcpy(d, w, 8);
    }
}

void CopyLab8(const uint8_t* s, uint8_t* d, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i, s += 3, d += 3) {
        d[0] = s[0];
        d[1] = static_cast<uint8_t>(s[1] ^ 0x80);
        d[2] = static_cast<uint8_t>(s[2] ^ 0x80);
    }
}

void CopyLab16(const uint8_t* s, uint8_t* d, uint64_t pixels) {
    for (uint64_t i = 0; i < pixels; ++i, s += 6, d += 6) {
        uint16_t w[3];
        std::memcpy(w, s, 6);
        w[1] ^= 0x8000;
        w[2] ^= 0x8000;
        std::memcpy(d, w, 6);
    }
}

}  // namespace

// ---- process-wide

namespace {

// The file of the last reader opened at level 1 or more: its header messages
// are not repeated when it is opened again for its rows.
std::mutex& LastFileNameLock() {
    static std::mutex lock;
    return lock;
}

std::string& LastFileName() {
    static std::string name;
    return name;
}

}  // namespace

void ForgetLastTiffFileName() {
    std::lock_guard<std::mutex> guard(LastFileNameLock());
    LastFileName().clear();
}

void TiffWarningHandler(const char*, const char* format, va_list arguments) { PassWarning(format, arguments); }

void TiffErrorHandler(const char*, const char* format, va_list arguments) { PassError(format, arguments); }

FormatCodec* CreateTifCodec() {
    TIFFSetWarningHandler(TiffWarningHandler);
    TIFFSetErrorHandler(TiffErrorHandler);
    return new TifCodec;
}

bool TifJpegCompressionAllowed(const PixelFormat& format) { return !format.HasAlpha(); }

// ---- TifCodec

void TifCodec::GetDescription(String& description) const { description = "TIFF - Tagged Image File Format"; }

FormatDecoder* TifCodec::NewDecoder() const { return new TifDecoder; }

FormatEncoder* TifCodec::NewEncoder() const { return new TifEncoder; }

void TifCodec::GetExtensions(String& extensions) const { extensions = "tif;tiff"; }

uint32_t TifCodec::GetMacType() const { return FourCharCode("TIFF"); }

// ---- Photoshop resources

void WriteTiffPhotoshopResources(TIFF* tif, const ImageInfo& info) {
    const PhotoshopResources* resources = info.GetPhotoshopResources();
    if (!resources || !resources->GetData() || !resources->GetSize()) return;
    const uint64_t size = resources->GetSize();
    std::vector<uint8_t> block(resources->GetData(), resources->GetData() + size);
    const uint32_t xres = FixedResolution(info.GetXResolution());
    const uint32_t yres = FixedResolution(info.GetYResolution());
    uint64_t at = 0;
    while (at + 8 <= size && std::memcmp(&block[at], "8BIM", 4) == 0) {
        const uint32_t id = (uint32_t{block[at + 4]} << 8) | block[at + 5];
        const uint64_t nameBytes = (uint64_t{block[at + 6]} + 2) & ~uint64_t{1};
        const uint64_t sizeAt = at + 6 + nameBytes;
        if (sizeAt + 4 > size) break;
        const uint64_t dataSize = (uint64_t{block[sizeAt]} << 24) | (uint64_t{block[sizeAt + 1]} << 16) |
                                  (uint64_t{block[sizeAt + 2]} << 8) | block[sizeAt + 3];
        const uint64_t dataAt = sizeAt + 4;
        if (dataAt + dataSize > size) break;
        // Horizontal resolution at bytes 0-3, vertical at 8-11 (16.16 fixed point).
        if (id == 1005 && dataSize >= 16) {
            PutBe32(&block[dataAt], xres);
            PutBe32(&block[dataAt + 8], yres);
        }
        at = dataAt + ((dataSize + 1) & ~uint64_t{1});
    }
    TIFFSetField(tif, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(size), block.data());
}

// ---- TifEncoder

TifEncoder::~TifEncoder() {
    if (!m_tif) return;
    // A refused row ended the image: the file is gone or abandoned, so the
    // library's last flush must neither write nor complain.
    m_muted = true;
    m_failed = true;
    TIFFClose(m_tif);
    m_tif = nullptr;
}

const PixelFormat* TifEncoder::GetFormats() const {
    static const auto* formats = [] {
        static PixelFormat list[10];
        for (int i = 0; i < 10; ++i) list[i] = kWriterFormats[i].format;
        return list;
    }();
    return formats;
}

tmsize_t TifEncoder::WriteProc(thandle_t client, void* bytes, tmsize_t count) {
    auto* self = static_cast<TifEncoder*>(static_cast<FormatBase*>(static_cast<void*>(client)));
    if (count < 0 || self->m_failed || !self->m_file) {
        self->m_failed = true;
        return 0;
    }
    if (!self->WriteBytes(bytes, static_cast<uint64_t>(count))) {
        self->m_failed = true;
        return 0;
    }
    return count;
}

toff_t TifEncoder::SeekProc(thandle_t client, toff_t offset, int whence) {
    auto* self = static_cast<TifEncoder*>(static_cast<FormatBase*>(static_cast<void*>(client)));
    IxaFile* file = self->m_file;
    constexpr auto kFailed = static_cast<toff_t>(-1);
    if (!file || offset == kFailed) return kFailed;
    const int origin = ClientSeekOrigin(whence);
    const auto target = static_cast<int64_t>(offset);
    int64_t position = file->Seek(target, origin);
    if (position < 0) return kFailed;
    // The library writes a directory's values before the directory itself,
    // past the end of the file; files that cannot be positioned there get zeros.
    if (origin == 0 && position < target && position == file->GetSize()) {
        static const uint8_t zeros[4096] = {};
        while (position < target) {
            const auto piece = static_cast<uint64_t>(std::min<int64_t>(target - position, sizeof zeros));
            if (self->m_failed || !self->WriteBytes(zeros, piece)) {
                self->m_failed = true;
                return kFailed;
            }
            position += static_cast<int64_t>(piece);
        }
        position = file->Tell();
    }
    return static_cast<toff_t>(position);
}

toff_t TifEncoder::SizeProc(thandle_t client) {
    IxaFile* file = ClientFile(client);
    return file ? static_cast<toff_t>(file->GetSize()) : 0;
}

bool TifEncoder::WriteHeader() {
    if (!m_info || !m_file) return false;
    m_failed = false;
    m_muted = false;
    const char* mode = s_tiffByteOrder == 'b' ? "wb" : "wl";
    const String name = m_file->GetName();
    m_tif = OpenTiffHandle(name.c_str(), mode, static_cast<thandle_t>(static_cast<FormatBase*>(this)), &m_muted,
                           RefuseTransfer, WriteProc, SeekProc, SizeProc, MapNothing, UnmapNothing);
    if (!m_tif) return false;

    const uint32_t width = m_info->GetWidth();
    const uint32_t height = m_info->GetHeight();
    TIFFSetField(m_tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(m_tif, TIFFTAG_IMAGELENGTH, height);
    if (EmbedsIccProfile())
        TIFFSetField(m_tif, TIFFTAG_ICCPROFILE, m_info->GetIccProfileSize(), m_info->GetIccProfileData());
    WriteTiffPhotoshopResources(m_tif, *m_info);

    const PixelFormat format = m_info->GetPixelFormat();
    const TifFormatRow* row = nullptr;
    for (const TifFormatRow& candidate : kWriterFormats)
        if (candidate.format.IsEqual(format)) row = &candidate;
    if (!row) return false;
    TIFFSetField(m_tif, TIFFTAG_BITSPERSAMPLE, row->bitsPerSample);
    TIFFSetField(m_tif, TIFFTAG_PHOTOMETRIC, row->photometric);
    TIFFSetField(m_tif, TIFFTAG_SAMPLESPERPIXEL, row->samplesPerPixel);

    const bool alpha = format.HasAlpha();
    const bool eightBit = row->bitsPerSample == 8;
    uint16_t compression = COMPRESSION_NONE;
    switch (s_tiffCompression) {
        case 1: compression = COMPRESSION_LZW; break;
        case 2: compression = kDeflateLegacy; break;
        case 3:
            if (eightBit && !alpha && width <= kMaxJpegWidth) compression = COMPRESSION_JPEG;
            else if (eightBit) compression = kDeflateLegacy;
            break;
        default: break;
    }
    const uint64_t imageBytes = static_cast<uint64_t>(format.GetBytesPerPixel()) * width * height;
    if (compression == COMPRESSION_NONE && imageBytes > kMaxUncompressedBytes) compression = kDeflateLegacy;
    TIFFSetField(m_tif, TIFFTAG_COMPRESSION, compression);
    const bool jpeg = compression == COMPRESSION_JPEG;
    if (jpeg) TIFFSetField(m_tif, TIFFTAG_JPEGQUALITY, s_tiffJpegQuality);
    TIFFSetField(m_tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);

    const uint64_t rowBytes = m_info->GetRowByteCount();
    uint64_t rowsPerStrip = std::max<uint64_t>(1, kStripBytes / std::max<uint64_t>(1, rowBytes));
    if (jpeg) rowsPerStrip = (rowsPerStrip + 7) & ~uint64_t{7};
    TIFFSetField(m_tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
    TIFFSetField(m_tif, TIFFTAG_XRESOLUTION, m_info->GetXResolution());
    TIFFSetField(m_tif, TIFFTAG_YRESOLUTION, m_info->GetYResolution());
    TIFFSetField(m_tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(m_tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const int alphaKind = m_info->GetAlphaKind();
    const uint16_t extraSample =
        static_cast<uint16_t>(alphaKind >= 0 && alphaKind <= 2 ? alphaKind : EXTRASAMPLE_UNSPECIFIED);
    if (alpha) TIFFSetField(m_tif, TIFFTAG_EXTRASAMPLES, 1, &extraSample);

    hlMetadata* metadata = m_info->GetMetadata();
    ExivMetadataBlock* block = nullptr;
    if (metadata && (metadata->HasExif() || metadata->HasIptc() || metadata->HasXmp())) {
        metadata->UpdateForImage(*m_info);
        block = metadata->GetExifData();
    }
    if (block) WriteTiffMetadata(m_tif, block->exif, block->iptc, block->xmp);
    else if (!TIFFCheckpointDirectory(m_tif)) return false;
    if (alpha && TIFFIsByteSwapped(m_tif)) {
        // Writing a directory swaps the library's ExtraSamples array in place;
        // a fresh copy keeps the final directory of the other byte order right.
        TIFFSetField(m_tif, TIFFTAG_EXTRASAMPLES, 1, &extraSample);
    }

    // Rows are changed for the file; the caller's memory is never touched,
    // and the library byte-swaps 16-bit rows of the other byte order in place.
    if (format.Is(22)) m_rowChange = RowChange::kSwapBytes;
    else if (format.Is(27)) m_rowChange = RowChange::kSwapWords;
    else if (format.IsEqual(s_lab8Format)) m_rowChange = RowChange::kLab8;
    else if (format.IsEqual(s_lab16Format)) m_rowChange = RowChange::kLab16;
    else m_rowChange = RowChange::kNone;
    m_copyRows = m_rowChange != RowChange::kNone || (row->bitsPerSample == 16 && TIFFIsByteSwapped(m_tif));
    m_row.reset();
    if (m_copyRows) {
        if (rowBytes > std::numeric_limits<size_t>::max()) return false;
        m_row.reset(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<uint64_t>(rowBytes, 1))]);
        if (!m_row) return false;
    }
    return !m_failed;
}

bool TifEncoder::WriteRow(const ImageLine& line) {
    if (!m_tif || !m_info || m_failed || !line.GetData()) return false;
    void* data = line.GetData();
    if (m_copyRows) {
        const uint8_t* source = line.GetData();
        uint8_t* row = m_row.get();
        const uint64_t pixels = m_info->GetWidth();
        switch (m_rowChange) {
            case RowChange::kSwapBytes: CopySwappingBytes(source, row, pixels); break;
            case RowChange::kSwapWords: CopySwappingWords(source, row, pixels); break;
            case RowChange::kLab8: CopyLab8(source, row, pixels); break;
            case RowChange::kLab16: CopyLab16(source, row, pixels); break;
            case RowChange::kNone: std::memcpy(row, source, static_cast<size_t>(m_info->GetRowByteCount())); break;
        }
        data = row;
    }
    if (TIFFWriteScanline(m_tif, data, GetRowCounter(), 0) < 0) return false;
    return !m_failed;
}

bool TifEncoder::Close() {
    if (!m_tif) return false;
    const bool complete = m_info && GetRowCounter() >= m_info->GetHeight();
    // The library's complaints about an unfinished file are no news to the user.
    if (!complete) m_muted = true;
    const bool flushed = TIFFFlush(m_tif) == 1;
    TIFFClose(m_tif);
    m_tif = nullptr;
    return flushed && complete && !m_failed;
}

// ---- TifDecoder

namespace {

constexpr uint32_t kNoNumerator = 0xFFFFFFFFu;
// Files of 4 GiB and more are read without mapping.
constexpr int64_t kMaxMappedKiB = 4194303;
constexpr uint32_t kMaxReadPiece = 1u << 30;

const char kTruncatedText[] = "File truncated";
const char kUnknownHeaderText[] = "Unknown header";
const char kUnknownTypeText[] = "Unknown image type";
const char kNoMemoryText[] = "Not enough memory";

// Grey with the minimum-is-white flavour, grey of 4-byte samples, and RGB of
// 3- or 4-byte samples (Little CMS pixel-type words).
constexpr uint32_t kMinIsWhiteGray8 = 0x32009;
constexpr uint32_t kGray32 = 0x3000C;
constexpr uint32_t kRgbWideBase = 0x40018;

TifDecoder* Decoder(thandle_t client) {
    return static_cast<TifDecoder*>(static_cast<FormatBase*>(static_cast<void*>(client)));
}

uint32_t Read32(const uint8_t* at, bool bigEndian) {
    return bigEndian ? (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3]
                     : (uint32_t{at[3]} << 24) | (uint32_t{at[2]} << 16) | (uint32_t{at[1]} << 8) | at[0];
}

uint16_t Read16(const uint8_t* at, bool bigEndian) {
    return static_cast<uint16_t>(bigEndian ? (at[0] << 8) | at[1] : (at[1] << 8) | at[0]);
}

// Whether a tile the RGBA reader takes for the band of rows from row on lies
// past the end of the file: the library's mapped road fails on it without a
// word (its strip road says "Read error").
bool BandTilesPastTheEnd(TIFF* tif, const TIFFRGBAImage& image, uint32_t row, uint64_t fileSize) {
    uint32_t tileWidth = 0;
    if (!TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || tileWidth == 0) return false;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Separate planes: the colour ones, then alpha when there is one.
    const bool grey = image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK ||
                      image.photometric == PHOTOMETRIC_PALETTE;
    const int planes = planar == PLANARCONFIG_SEPARATE ? (grey ? 1 : 3) + (image.alpha ? 1 : 0) : 1;
    for (int plane = 0; plane < planes; ++plane) {
        for (uint64_t x = 0; x < image.width; x += tileWidth) {
            const uint32_t tile = TIFFComputeTile(tif, static_cast<uint32_t>(x), row, 0, static_cast<uint16_t>(plane));
            const uint64_t offset = TIFFGetStrileOffset(tif, tile);
            const uint64_t count = TIFFGetStrileByteCount(tif, tile);
            if (offset > fileSize || count > fileSize - offset) return true;
        }
    }
    return false;
}

// Truncated toward zero it is 0 (NaN too).
bool TruncatesToZero(double value) { return !(std::fabs(value) >= 1.0); }

// The pixel format for a layout, and whether a scanline is one row of it.
PixelFormat ChooseReadFormat(int n, int e, uint16_t photometric, uint16_t bits, uint16_t sampleFormat,
                             bool& direct) {
    direct = e == 0;
    const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    // Only 32-bit grey converts its floats; any other float layout (half
    // floats above all) would be read as integers, a garbage picture.
    if (sampleFormat == SAMPLEFORMAT_IEEEFP && !(n == 1 && grey && bits == 32 && e == 0)) return PixelFormat();
    if (n == 1 && grey) {
        // Sub-byte pixels with extra samples have no format of their own.
        if (bits == 1) return e == 0 ? PixelFormat::FromCode(7) : PixelFormat();
        if (bits == 4) return e == 0 ? PixelFormat::FromCode(9) : PixelFormat();
        if (bits == 8 && e == 1) {
            direct = true;
            return PixelFormat::FromCode(12);
        }
        if (bits == 8) return photometric == PHOTOMETRIC_MINISBLACK ? PixelFormat::FromCode(10)
                                                                    : PixelFormat::FromCode(kMinIsWhiteGray8);
        if (bits == 16 && e == 1) {
            direct = true;
            return PixelFormat::FromCode(13);
        }
        if (bits == 16) return PixelFormat::FromCode(11);
        if (bits == 32 && e == 0 && sampleFormat == SAMPLEFORMAT_IEEEFP) return PixelFormat::FromCode(11);
        if (bits == 32 && e == 0 && sampleFormat == SAMPLEFORMAT_UINT) return PixelFormat::FromCode(kGray32);
        return PixelFormat();
    }
    if ((n == 3 || n == 4) && photometric == PHOTOMETRIC_RGB) {
        const bool alpha = e == 1 || (n == 4 && e == 0);
        if (bits == 8 || bits == 16) {
            if (alpha) direct = true;
            if (bits == 8) return PixelFormat::FromCode(alpha ? 22 : 19);
            return PixelFormat::FromCode(alpha ? 27 : 24);
        }
        if (n == 3 && e == 0 && (bits == 24 || bits == 32)) return PixelFormat::FromCode(kRgbWideBase | (bits / 8));
        return PixelFormat();
    }
    if (n == 4 && photometric == PHOTOMETRIC_SEPARATED) {
        if (bits == 8) return PixelFormat::FromCode(23);
        if (bits == 16) return PixelFormat::FromCode(28);
        return PixelFormat();
    }
    if (n == 3 && photometric == PHOTOMETRIC_CIELAB) {
        if (bits == 8) return s_lab8Format;
        if (bits == 16) return s_lab16Format;
    }
    return PixelFormat();
}

// Channels of every pixel from a scanline of samplesPerPixel samples each.
template <typename Sample>
void UnpackSamples(const uint8_t* scanline, uint8_t* row, uint64_t pixels, int channels, int samplesPerPixel) {
    const auto* s = reinterpret_cast<const Sample*>(scanline);
    auto* d = reinterpret_cast<Sample*>(row);
    for (uint64_t i = 0; i < pixels; ++i, s += samplesPerPixel, d += channels)
        for (int c = 0; c < channels; ++c) d[c] = s[c];
}

// Samples of 3 bytes (and of any size) copied as one value.
template <int N>
struct SampleBytes {
    uint8_t bytes[N];
};

// Channel c of every pixel from plane c (the planes one after the other).
template <typename Sample>
void InterleavePlanes(const uint8_t* planes, uint64_t planeBytes, uint8_t* row, uint64_t pixels, int channels) {
    auto* d = reinterpret_cast<Sample*>(row);
    for (int c = 0; c < channels; ++c) {
        const auto* s = reinterpret_cast<const Sample*>(planes + planeBytes * static_cast<uint64_t>(c));
        for (uint64_t i = 0; i < pixels; ++i) d[i * static_cast<uint64_t>(channels) + static_cast<uint64_t>(c)] = s[i];
    }
}

void UnpackFloats(const uint8_t* scanline, uint8_t* row, uint64_t pixels, int samplesPerPixel) {
    const auto* s = reinterpret_cast<const float*>(scanline);
    auto* d = reinterpret_cast<uint16_t*>(row);
    for (uint64_t i = 0; i < pixels; ++i, s += samplesPerPixel) {
        const float v = *s;
        d[i] = v >= 65535.0f ? uint16_t{65535} : v > 0.0f ? static_cast<uint16_t>(v) : uint16_t{0};
    }
}

}  // namespace

TifDecoder::~TifDecoder() { FreeState(); }

void TifDecoder::FreeState() {
    if (m_tif) TIFFClose(m_tif);
    m_tif = nullptr;
    for (TIFF*& plane : m_planeTifs) {
        if (plane) TIFFClose(plane);
        plane = nullptr;
    }
    m_planes = 0;
    std::free(m_raster);
    m_raster = nullptr;
    m_rasterClaim.Release();
    std::free(m_scanline);
    m_scanline = nullptr;
}

bool TifDecoder::Close() {
    FreeState();
    return true;
}

TIFF* TifDecoder::OpenHandle(bool muted, uint64_t maxSingleAlloc) {
    m_file->Seek(0, 0);
    const bool wasMuted = m_muted;
    m_muted = muted;
    TIFF* tif = OpenTiffHandle(m_file->GetName().c_str(), "r", static_cast<thandle_t>(static_cast<FormatBase*>(this)),
                               &m_muted, ReadProc, RefuseTransfer, SeekProc, SizeProc, MapProc, UnmapProc,
                               static_cast<tmsize_t>(maxSingleAlloc));
    m_muted = wasMuted;
    return tif;
}

bool TifDecoder::IsRandomAccess() const { return m_compression == COMPRESSION_NONE || m_raster; }

tmsize_t TifDecoder::ReadProc(thandle_t client, void* bytes, tmsize_t count) {
    IxaFile* file = ClientFile(client);
    if (!file || count < 0) return -1;
    auto* cursor = static_cast<uint8_t*>(bytes);
    tmsize_t done = 0;
    while (done < count) {
        const auto piece = static_cast<uint32_t>(std::min<tmsize_t>(count - done, kMaxReadPiece));
        const uint32_t got = file->Read(cursor + done, piece);
        done += got;
        if (got < piece) break;
    }
    return done;
}

toff_t TifDecoder::SeekProc(thandle_t client, toff_t offset, int whence) {
    IxaFile* file = ClientFile(client);
    constexpr auto kFailed = static_cast<toff_t>(-1);
    if (!file || offset == kFailed) return kFailed;
    const int64_t position = file->Seek(static_cast<int64_t>(offset), ClientSeekOrigin(whence));
    return position < 0 ? kFailed : static_cast<toff_t>(position);
}

toff_t TifDecoder::SizeProc(thandle_t client) {
    IxaFile* file = ClientFile(client);
    const int64_t size = file ? file->GetSize() : 0;
    return size > 0 ? static_cast<toff_t>(size) : 0;
}

int TifDecoder::MapProc(thandle_t client, void** base, toff_t* size) {
    TifDecoder* self = Decoder(client);
    IxaFile* file = self->m_file;
    if (!file) return 0;
    const int64_t bytes = file->GetSize();
    if (bytes <= 0 || bytes / 1024 > kMaxMappedKiB) return 0;
    // A counted view: the metadata reader maps the same file while the library reads it.
    const void* view = file->MapView();
    if (!view) {
        file->ReleaseView();
        return 0;
    }
    ++self->m_views;
    *base = const_cast<void*>(view);
    *size = static_cast<toff_t>(bytes);
    return 1;
}

void TifDecoder::UnmapProc(thandle_t client, void*, toff_t) {
    TifDecoder* self = Decoder(client);
    if (self->m_views <= 0 || !self->m_file) return;
    --self->m_views;
    self->m_file->ReleaseView();
}

void TifDecoder::ReadZeroDenominatorNumerators() {
    // The library reads a rational with a zero denominator as 0; the file's
    // own entries still hold the numerator.
    SavedFilePosition keep(m_file);
    uint8_t head[8];
    if (m_file->Seek(0, 0) != 0 || m_file->Read(head, 8) != 8) return;
    const bool big = head[0] == 'M';
    const uint32_t directory = Read32(head + 4, big);
    uint8_t countBytes[2];
    if (m_file->Seek(directory, 0) != directory || m_file->Read(countBytes, 2) != 2) return;
    const uint16_t count = Read16(countBytes, big);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[12];
        const int64_t at = int64_t{directory} + 2 + 12 * int64_t{i};
        if (m_file->Seek(at, 0) != at || m_file->Read(entry, 12) != 12) return;
        const uint16_t tag = Read16(entry, big);
        if (tag > TIFFTAG_YRESOLUTION) return;  // entries are sorted
        if (tag < TIFFTAG_XRESOLUTION || Read16(entry + 2, big) != TIFF_RATIONAL || Read32(entry + 4, big) < 1)
            continue;
        const uint32_t valueAt = Read32(entry + 8, big);
        uint8_t value[8];
        if (m_file->Seek(valueAt, 0) != valueAt || m_file->Read(value, 8) != 8) continue;
        if (Read32(value + 4, big) == 0) m_resolutionNumerators[tag - TIFFTAG_XRESOLUTION] = Read32(value, big);
    }
}

void TifDecoder::ReadResolution(double& x, double& y) {
    x = s_defaultResolution.x;
    y = s_defaultResolution.y;
    uint16_t unit = RESUNIT_INCH;  // a missing unit counts as inch
    TIFFGetField(m_tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    float fx = 0, fy = 0;
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return;
    if (TIFFGetField(m_tif, TIFFTAG_XRESOLUTION, &fx) != 1 || TIFFGetField(m_tif, TIFFTAG_YRESOLUTION, &fy) != 1)
        return;
    if (fx == 0 || fy == 0) ReadZeroDenominatorNumerators();
    double values[2] = {fx, fy};
    for (int i = 0; i < 2; ++i) {
        const uint32_t numerator = m_resolutionNumerators[i];
        if (numerator == kNoNumerator) continue;
        values[i] = numerator <= 1 ? 0.0 : static_cast<double>(numerator);
        m_resolutionNumerators[i] = kNoNumerator;
    }
    if (unit == RESUNIT_CENTIMETER) values[0] *= 2.54, values[1] *= 2.54;
    x = values[0];
    y = values[1];
    if (TruncatesToZero(x)) {
        if (TruncatesToZero(y)) {
            x = s_defaultResolution.x;
            y = s_defaultResolution.y;
        } else {
            x = y;
        }
    }
    if (TruncatesToZero(y)) y = x;
}

bool TifDecoder::Open(int level) {
    m_resolutionNumerators[0] = m_resolutionNumerators[1] = kNoNumerator;
    FreeState();
    m_extraSamples = 0;
    m_wholeImage = false;
    m_unpack = Unpack::kNone;

    uint8_t head[4];
    if (!m_file || m_file->Read(head, 4) != 4) return ReportError(kCodecError, kTruncatedText);
    const bool little = head[0] == 'I' && head[1] == 'I';
    const bool big = head[0] == 'M' && head[1] == 'M';
    if ((!little && !big) || Read16(head + 2, big) != 42) return ReportError(kCodecError, kUnknownHeaderText);
    if (level == kOpenSignature) return true;

    const String name = m_file->GetName();
    {
        std::lock_guard<std::mutex> guard(LastFileNameLock());
        const std::string text(name.c_str());
        m_muted = text == LastFileName();
        LastFileName() = text;
    }
    m_tif = OpenHandle(m_muted);
    if (!m_tif) return false;
    if (!m_info) CreateInfo();

    m_photometric = 0;
    m_sampleFormat = SAMPLEFORMAT_UINT;
    m_compression = COMPRESSION_NONE;
    uint32_t count = 0;
    void* bytes = nullptr;
    if (TIFFGetField(m_tif, TIFFTAG_PHOTOSHOP, &count, &bytes) == 1 && bytes && count)
        m_info->SetPhotoshopResources(bytes, count);
    TIFFGetField(m_tif, TIFFTAG_COMPRESSION, &m_compression);
    uint32_t width = 0, height = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    double xResolution = 0, yResolution = 0;
    ReadResolution(xResolution, yResolution);

    m_samplesPerPixel = 1;
    m_bitsPerSample = 1;
    TIFFGetField(m_tif, TIFFTAG_SAMPLESPERPIXEL, &m_samplesPerPixel);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // Not the defaulted value: 4 RGB samples without the tag are ARGB.
    if (TIFFGetField(m_tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extra) {
        m_extraSamples = extraCount;
        if (extraCount > 0) m_info->SetAlphaKind(extra[0]);
    }
    TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &m_photometric);
    TIFFGetField(m_tif, TIFFTAG_BITSPERSAMPLE, &m_bitsPerSample);
    TIFFGetField(m_tif, TIFFTAG_SAMPLEFORMAT, &m_sampleFormat);
    if (m_sampleFormat == SAMPLEFORMAT_VOID) m_sampleFormat = SAMPLEFORMAT_UINT;

    const int n = int{m_samplesPerPixel} - m_extraSamples;
    PixelFormat format;
    if (n >= 1) format = ChooseReadFormat(n, m_extraSamples, m_photometric, m_bitsPerSample, m_sampleFormat, m_direct);

    if (TIFFGetField(m_tif, TIFFTAG_ICCPROFILE, &count, &bytes) == 1 && bytes && count &&
        !m_info->SetIccProfile(bytes, count, "ICC Profile"))
        return false;

    // Separate planes of a layout in the table are read plane by plane and
    // interleaved, keeping their alpha and depth.
    if ((!format.IsValid() || TIFFIsTiled(m_tif)) && m_sampleFormat != SAMPLEFORMAT_IEEEFP &&
        (m_bitsPerSample == 8 || (m_bitsPerSample == 16 && m_photometric == PHOTOMETRIC_RGB))) {
        format = PixelFormat::FromCode(19);
        m_wholeImage = true;
        m_direct = true;
    }
    // An ImageLine is int wide.
    if (!format.IsValid() || width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return ReportError(kCodecError, kUnknownTypeText);

    SetImageInfo(width, height, format, xResolution, yResolution);
    if (level == kOpenDescription) return true;

    hlMetadata* metadata = CreateExivMetadata();
    if (metadata && metadata->ReadFromFile(m_file)) m_info->AdoptMetadata(metadata);
    else delete metadata;
    if (level == kOpenMetadata) return true;

    m_muted = false;
    if (m_wholeImage) {
        const uint64_t pixels = uint64_t{width} * height;
        if (pixels > std::numeric_limits<size_t>::max() / 4) return false;
        if (!CheckDescription()) return false;
        if (!m_rasterClaim.Take(pixels, 4)) return ReportError(kCodecError, kNoMemoryText);
        // The RGBA reader decodes whole strips or tiles in the file's own
        // layout. For a real image one of them stays within a few times the
        // raster, but a few header bytes (thousands of samples per pixel) can
        // make it gigabytes for a tiny image: the handle is opened again with
        // the library's single allocations bounded, so such a file fails with
        // the library's message. Muted: the first handle has told its news.
        if (pixels <= static_cast<uint64_t>(std::numeric_limits<tmsize_t>::max()) / 4 / kWholeImageLayoutFactor) {
            TIFFClose(m_tif);
            m_tif = OpenHandle(true, std::max(pixels * 4 * kWholeImageLayoutFactor, kWholeImageAllocFloor));
            if (!m_tif) return false;
        }
        // Zeroed on demand, and decoded a strip or tile row at a time up to the
        // first that fails: a header that declares a huge picture costs the
        // bands the file holds, never repeated copies of a stale one.
        m_raster = static_cast<uint32_t*>(std::calloc(std::max<size_t>(static_cast<size_t>(pixels), 1), 4));
        if (!m_raster) return ReportError(kCodecError, kNoMemoryText);
        char message[1024] = "";
        TIFFRGBAImage image;
        if (!TIFFRGBAImageOK(m_tif, message) || !TIFFRGBAImageBegin(&image, m_tif, 1, message)) {
            TIFFErrorExtR(m_tif, "", "%s", message);
            FreeState();
            return false;
        }
        // Rows in the file's own order, each band where the file has it (a
        // flip by the library would turn each band on its own); only a
        // right-to-left file's rows are turned by the library.
        const uint16_t orientation = image.orientation;
        m_rasterBottomUp = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT ||
                           orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
        image.req_orientation = m_rasterBottomUp ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT;
        uint32_t band = 0;
        if (!TIFFGetFieldDefaulted(m_tif, TIFFIsTiled(m_tif) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &band) ||
            band == 0 || band > height)
            band = height;
        const auto fileSize = static_cast<uint64_t>(std::max<int64_t>(m_file->GetSize(), 0));
        m_rasterRows = 0;
        while (m_rasterRows < height) {
            const uint32_t rows = std::min(band, height - m_rasterRows);
            image.row_offset = static_cast<int>(m_rasterRows);
            image.col_offset = 0;
            if (BandTilesPastTheEnd(m_tif, image, m_rasterRows, fileSize)) {
                ReportError(kCodecError, kTruncatedText);
                break;
            }
            if (!TIFFRGBAImageGet(&image, m_raster + uint64_t{m_rasterRows} * width, width, rows)) break;
            m_rasterRows += rows;
        }
        TIFFRGBAImageEnd(&image);
        if (m_rasterRows == 0) FreeState();
        return m_raster != nullptr;
    }
    // Rows are decoded in the file's own format, also when RGB is delivered.
    const PixelFormat rowFormat = GetNativeFormat().IsValid() ? GetNativeFormat() : format;
    const uint64_t scanlineBytes = static_cast<uint64_t>(TIFFScanlineSize64(m_tif));
    const bool floats = m_bitsPerSample == 32 && m_sampleFormat == SAMPLEFORMAT_IEEEFP;
    const uint64_t rowBytes = ImageLine::ByteCount(width, rowFormat);
    const int channels = rowFormat.GetChannelCount();
    if (planar == PLANARCONFIG_SEPARATE && m_samplesPerPixel > 1) {
        // A scanline is one plane's row: the planes of the delivered channels
        // are read one by one (the extra samples after them are left out).
        const int sampleBits = rowFormat.GetBitsPerPixel() / channels;
        if (channels > kMaxPlanes || channels > m_samplesPerPixel || sampleBits != m_bitsPerSample ||
            scanlineBytes < (width * uint64_t{m_bitsPerSample} + 7) / 8)
            return ReportError(kCodecError, kUnknownTypeText);
        for (int plane = 1; plane < channels; ++plane)
            if (!(m_planeTifs[plane - 1] = OpenHandle(true))) return false;
        m_unpack = Unpack::kPlanes;
        m_planes = channels;
        m_planeBytes = scanlineBytes;
        m_sampleBytes = sampleBits / 8;
        const uint64_t bytes = scanlineBytes * static_cast<uint64_t>(channels);
        if (bytes > std::numeric_limits<size_t>::max()) return false;
        m_scanline = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        return m_scanline != nullptr;
    }
    // Straight into the line only when a scanline fits it.
    if (!m_direct || floats || scanlineBytes > rowBytes) {
        const int channelBits = rowFormat.GetBitsPerChannel();
        if (floats) m_unpack = Unpack::kFloatToWords;
        else if (channelBits == 8) m_unpack = Unpack::kBytes;
        else if (channelBits == 16) m_unpack = Unpack::kWords;
        else return ReportError(kCodecError, kUnknownTypeText);
        // Never step past what a scanline holds.
        const uint64_t sampleBytes = floats ? 4 : static_cast<uint64_t>(channelBits / 8);
        if (scanlineBytes < width * sampleBytes * m_samplesPerPixel) return ReportError(kCodecError, kUnknownTypeText);
        if (scanlineBytes > std::numeric_limits<size_t>::max()) return false;
        m_scanline = static_cast<uint8_t*>(std::malloc(std::max<size_t>(static_cast<size_t>(scanlineBytes), 1)));
        if (!m_scanline) return false;
    }
    return true;
}

bool TifDecoder::ReadRow(uint32_t row, ImageLine& line) {
    uint8_t* data = line.GetData();
    if (!m_info || !data || row >= m_info->GetHeight()) return false;
    const uint64_t width = m_info->GetWidth();
    if (m_raster) {
        // The rows after a failed band are refused; the library has told why.
        const uint64_t fileRow = m_rasterBottomUp ? m_info->GetHeight() - 1 - row : row;
        if (fileRow >= m_rasterRows) return false;
        const uint32_t* source = m_raster + fileRow * width;
        for (uint64_t x = 0; x < width; ++x, data += 3) {
            const uint32_t pixel = source[x];
            data[0] = static_cast<uint8_t>(TIFFGetR(pixel));
            data[1] = static_cast<uint8_t>(TIFFGetG(pixel));
            data[2] = static_cast<uint8_t>(TIFFGetB(pixel));
        }
        return true;
    }
    if (!m_tif) return false;
    if (m_planes) {
        for (int plane = 0; plane < m_planes; ++plane) {
            TIFF* tif = plane ? m_planeTifs[plane - 1] : m_tif;
            if (TIFFReadScanline(tif, m_scanline + m_planeBytes * static_cast<uint64_t>(plane), row,
                                 static_cast<uint16_t>(plane)) != 1)
                return false;
        }
    } else if (TIFFReadScanline(m_tif, m_scanline ? m_scanline : data, row, 0) != 1) {
        return false;
    }

    const PixelFormat format = line.GetPixelFormat();
    const int bitsPerPixel = format.GetBitsPerPixel();
    if (bitsPerPixel < 8) {
        FlipSubBytePixelsInvert(data, line.GetByteCount(), bitsPerPixel, m_photometric == PHOTOMETRIC_MINISWHITE);
        return true;
    }
    const int channels = format.GetChannelCount();
    switch (m_unpack) {
        case Unpack::kBytes: UnpackSamples<uint8_t>(m_scanline, data, width, channels, m_samplesPerPixel); break;
        case Unpack::kWords: UnpackSamples<uint16_t>(m_scanline, data, width, channels, m_samplesPerPixel); break;
        case Unpack::kFloatToWords: UnpackFloats(m_scanline, data, width, m_samplesPerPixel); break;
        case Unpack::kPlanes:
            switch (m_sampleBytes) {
                case 1: InterleavePlanes<uint8_t>(m_scanline, m_planeBytes, data, width, m_planes); break;
                case 2: InterleavePlanes<uint16_t>(m_scanline, m_planeBytes, data, width, m_planes); break;
                case 3: InterleavePlanes<SampleBytes<3>>(m_scanline, m_planeBytes, data, width, m_planes); break;
                default: InterleavePlanes<uint32_t>(m_scanline, m_planeBytes, data, width, m_planes); break;
            }
            break;
        case Unpack::kNone: break;
    }
    if (format.Is(22)) {
        for (uint64_t x = 0; x < width; ++x) std::swap(data[x * 4], data[x * 4 + 2]);
    } else if (format.Is(27)) {
        auto* words = reinterpret_cast<uint16_t*>(data);
        for (uint64_t x = 0; x < width; ++x) std::swap(words[x * 4], words[x * 4 + 2]);
    } else if (format.IsEqual(s_lab8Format)) {
        for (uint64_t x = 0; x < width; ++x) data[x * 3 + 1] ^= 0x80, data[x * 3 + 2] ^= 0x80;
    } else if (format.IsEqual(s_lab16Format)) {
        auto* words = reinterpret_cast<uint16_t*>(data);
        for (uint64_t x = 0; x < width; ++x) words[x * 3 + 1] ^= 0x8000, words[x * 3 + 2] ^= 0x8000;
    }
    return true;
}
