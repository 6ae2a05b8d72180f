#include "formats/tifcodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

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

TIFF* OpenTiffHandle(const char* name, const char* mode, thandle_t client, std::atomic<bool>* muted,
                     TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size,
                     TIFFMapFileProc map, TIFFUnmapFileProc unmap) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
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

FormatDecoder* TifCodec::NewDecoder() const { return nullptr; }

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
