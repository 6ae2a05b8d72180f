/*
 * Reads and writes PNG through libpng, with the decoder's IxaFile as the byte source and the
 * encoder's WriteBytes as the sink. Open checks the eight-byte signature, reads the header, picks
 * a pixel format code from colour type and depth, and sets libpng transformations so rows arrive
 * in that layout; it then takes the iCCP profile and pHYs resolution. Interlaced images are
 * decoded whole into m_image during Open, while the others are pulled one row per ReadRow call, in
 * file order. libpng errors leave through PngUnwind, which the error callbacks throw and each
 * libpng-calling operation catches. The encoder sets the header and transformations in
 * WriteHeader, writes one row per WriteRow, and writes the file end after the last row.
 */
#include "formats/pngcodec.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/memroutines.h"

namespace {

// Thrown by the error callbacks and caught by the operation that called
// libpng; libpng's own frames hold nothing that needs destroying.
struct PngUnwind {};

// Texts for ReportError and png_error; the reader's error callback ignores its message, so a short
// read reaches the user as kDamagedText from the operation that caught it.
const char kReadErrorText[] = "Read Error";
const char kDamagedText[] = "File truncated or damaged";
const char kNoMemoryText[] = "Not enough memory";
const char kWriteErrorText[] = "File write error (disk full?)";

// The IxaFile of a reader: exactly the requested count, or an error.
void PngReadCallback(png_structp png, png_bytep data, size_t length) {
    // The decoder is libpng's I/O pointer, installed in Open by png_set_read_fn. Lengths beyond 32
    // bits cannot be passed to IxaFile::Read and count as a read error.
    auto* decoder = static_cast<PngDecoder*>(png_get_io_ptr(png));
    IxaFile* file = decoder->GetFile();
    if (!file || length > std::numeric_limits<uint32_t>::max() ||
        file->Read(data, static_cast<uint32_t>(length)) != length)
        png_error(png, kReadErrorText);
}

// Reading errors end the operation; the operation reports them.
[[noreturn]] void PngDecoderErrorCallback(png_structp, png_const_charp) { throw PngUnwind{}; }

// A false WriteBytes becomes a libpng error, which PngErrorCallback reports with the disk-full
// text before unwinding.
void PngWriteCallback(png_structp png, png_bytep data, size_t length) {
    auto* encoder = static_cast<PngEncoder*>(png_get_io_ptr(png));
    if (!encoder->WriteBytes(data, length)) png_error(png, kWriteErrorText);
}

// libpng's default flush would take the I/O pointer for a stdio FILE.
void PngFlushCallback(png_structp) {}

// The encoder is the error pointer given to png_create_write_struct, so libpng's message is
// reported before the exception ends the operation.
[[noreturn]] void PngErrorCallback(png_structp png, png_const_charp message) {
    static_cast<const PngEncoder*>(png_get_error_ptr(png))->ReportError(kCodecError, message);
    throw PngUnwind{};
}

// libpng warns on stderr by default (about every doubtful colour profile).
void PngSilentWarning(png_structp, png_const_charp) {}

// Profile names are Latin-1 in the file and UTF-8 in the program.
String Latin1ToUtf8(const char* text) {
    // Bytes below 0x80 pass through unchanged; every other byte becomes two, e.g. 0xE9 gives 0xC3
    // 0xA9.
    std::string utf8;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return String(utf8.c_str());
}

// Characters beyond Latin-1 become '?'.
std::string Utf8ToLatin1(const char* text) {
    std::string latin1;
    const char* cursor = text;
    // Stops at the decoded value 0; any value outside 1 to 255 is written as '?'.
    for (int32_t c = DecodeUtf8(cursor); c != 0; c = DecodeUtf8(cursor))
        latin1 += c > 0 && c <= 0xFF ? static_cast<char>(c) : '?';
    return latin1;
}

// Dots per inch to the chunk's pixels per metre (at most 2^31 - 1).
png_uint_32 PixelsPerMetre(double dotsPerInch) {
    // 72 dpi gives 72 * 100 / 2.54 + 0.5 = 2835.15, stored as 2835; NaN and values still negative
    // after rounding give 0, and anything at or above the 31-bit limit is clamped to it.
    const double value = dotsPerInch * 100.0 / 2.54 + 0.5;
    if (!(value >= 0)) return 0;
    if (value >= PNG_UINT_31_MAX) return PNG_UINT_31_MAX;
    return static_cast<png_uint_32>(value);
}

// Pixels per unit to dots per inch, in single precision as stored files
// have always been read.
int DotsPerInch(png_uint_32 pixelsPerUnit) {
    // 2835 pixels per metre gives 2835 * 2.54 / 100 + 0.5 = 72.51, truncated to 72, so the result
    // rounds to the nearest whole dpi.
    return static_cast<int>(static_cast<float>(pixelsPerUnit) * 2.54f / 100.0f + 0.5f);
}

}  // namespace

// ---- PngCodec

FormatCodec* CreatePngCodec() { return new PngCodec; }

void PngCodec::GetDescription(String& description) const { description = "PNG - Portable Network Graphics"; }

FormatDecoder* PngCodec::NewDecoder() const { return new PngDecoder; }

FormatEncoder* PngCodec::NewEncoder() const { return new PngEncoder; }

void PngCodec::GetExtensions(String& extensions) const { extensions = "png;ping"; }

uint32_t PngCodec::GetMacType() const { return FourCharCode("PNGf"); }

// ---- PngDecoder

PngDecoder::~PngDecoder() { DestroyStructures(); }

void PngDecoder::DestroyStructures() {
    // The info struct is passed only when it exists; both pointers are cleared, so a second call
    // or the destructor leaves libpng alone.
    if (m_png) png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
    m_png = nullptr;
    m_pngInfo = nullptr;
    // Frees the interlaced image, releases its memory claim and frees the row pointer table built
    // over it.
    std::free(m_image);
    m_image = nullptr;
    m_claim.Release();
    std::free(m_imageRows);
    m_imageRows = nullptr;
    m_rowBytes = 0;
}

bool PngDecoder::Close() {
    DestroyStructures();
    return true;
}

bool PngDecoder::Open(int level) {
    DestroyStructures();
    // A row failure from an earlier open does not block the new one.
    m_failed = false;
    png_byte signature[8];
    // The signature is checked by hand, so an open at kOpenSignature needs no libpng state.
    if (!m_file || m_file->Read(signature, sizeof signature) != sizeof signature)
        return ReportError(kCodecError, "File truncated");
    if (png_sig_cmp(signature, 0, sizeof signature) != 0) return ReportError(kCodecError, "Unknown header");
    if (level == kOpenSignature) return true;

    try {
        // The decoder's error callback only unwinds, and warnings are dropped.
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, PngDecoderErrorCallback, PngSilentWarning);
        if (!m_png) return false;
        m_pngInfo = png_create_info_struct(m_png);
        if (!m_pngInfo) {
            DestroyStructures();
            return false;
        }
        // Tells libpng the eight signature bytes were already consumed from the file.
        png_set_sig_bytes(m_png, sizeof signature);
        png_set_read_fn(m_png, this, PngReadCallback);
        png_read_info(m_png, m_pngInfo);

        const png_uint_32 width = png_get_image_width(m_png, m_pngInfo);
        const png_uint_32 height = png_get_image_height(m_png, m_pngInfo);
        const int depth = png_get_bit_depth(m_png, m_pngInfo);
        const int colorType = png_get_color_type(m_png, m_pngInfo);
        // code stays 0 for any colour type and depth pair not handled below, which fails the open
        // as an unknown type.
        int code = 0;
        switch (colorType) {
            case PNG_COLOR_TYPE_GRAY:
                switch (depth) {
                    case 1: code = 7; break;
                    case 2: code = 8; break;
                    case 4: code = 9; break;
                    case 8: code = 10; break;
                    case 16: code = 11; break;
                    default: break;
                }
                // Depths below 8 stay packed; packswap puts the leftmost pixel into the low-order
                // bits of each byte.
                if (depth < 8) png_set_packswap(m_png);
                break;
            case PNG_COLOR_TYPE_RGB:
                if (depth == 8) {
                    code = 20;
                    png_set_bgr(m_png);
                } else if (depth == 16) {
                    code = 25;
                    png_set_bgr(m_png);
                    png_set_strip_alpha(m_png);
                }
                break;
            // Palettes are expanded to RGB; the code depends on whether tRNS holds at least one
            // alpha value, and without one the alpha channel is stripped.
            case PNG_COLOR_TYPE_PALETTE: {
                png_bytep alphas = nullptr;
                int alphaCount = 0;
                png_color_16p transparent = nullptr;
                const bool hasAlpha =
                    png_get_tRNS(m_png, m_pngInfo, &alphas, &alphaCount, &transparent) && alphaCount > 0;
                png_set_palette_to_rgb(m_png);
                png_set_bgr(m_png);
                if (hasAlpha) {
                    code = 22;
                } else {
                    code = 20;
                    png_set_strip_alpha(m_png);
                }
                break;
            }
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                if (depth == 8) code = 12;
                if (depth == 16) code = 13;
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                if (depth == 8) code = 22;
                if (depth == 16) code = 27;
                if (code) png_set_bgr(m_png);
                break;
            default: break;
        }
        if (!code) {
            DestroyStructures();
            return ReportError(kCodecError, "Unknown image type");
        }
        PixelFormat format = PixelFormat::FromCode(code);
        // ReadRow uses this to clear the partial last byte of each row.
        m_subByte = format.GetBitsPerPixel() < 8;
        // PNG stores 16-bit samples high byte first; png_set_swap delivers them low byte first.
        if (format.GetBitsPerChannel() == 16) png_set_swap(m_png);

        // An ImageInfo is created on the first open and reused by later ones.
        if (!m_info) m_info = new ImageInfo;
        png_charp profileName = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profileSize = 0;
        // A missing profile name is passed on as empty.
        if (png_get_iCCP(m_png, m_pngInfo, &profileName, &compression, &profile, &profileSize) && profile)
            m_info->SetIccProfile(profile, profileSize, Latin1ToUtf8(profileName ? profileName : ""));

        double x = s_defaultResolution.x;
        double y = s_defaultResolution.y;
        png_uint_32 xPixels = 0;
        png_uint_32 yPixels = 0;
        int unit = 0;  // ignored: files with unit 0 have long been read as if in metres
        // A zero density takes the other one, and both zero give 72 by 72; e.g. x 0 and y 3780
        // pixels give y = 96 and so x = 96 dpi.
        if (png_get_pHYs(m_png, m_pngInfo, &xPixels, &yPixels, &unit)) {
            int xDots = DotsPerInch(xPixels);
            int yDots = DotsPerInch(yPixels);
            if (!xDots) {
                xDots = yDots ? yDots : 72;
                if (!yDots) yDots = 72;
            }
            if (!yDots) yDots = xDots;
            x = xDots;
            y = yDots;
        }
        SetImageInfo(width, height, format, x, y);

        // Below kOpenRows only the description is wanted, so libpng's state is freed at once.
        if (level < kOpenRows) {
            DestroyStructures();
            return true;
        }
        // png_read_update_info applies every transformation set above, so rowbytes is the length
        // of a delivered row rather than a stored one.
        const bool interlaced = png_get_interlace_type(m_png, m_pngInfo) != PNG_INTERLACE_NONE;
        if (interlaced) png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_pngInfo);
        m_rowBytes = png_get_rowbytes(m_png, m_pngInfo);
        if (interlaced) {
            // Every pass touches every row: the image is decoded whole.
            const uint64_t total = static_cast<uint64_t>(height) * m_rowBytes;
            // A refusal from CheckDescription frees libpng's state before returning false.
            if (!CheckDescription()) {
                DestroyStructures();
                return false;
            }
            // Zeroed: libpng leaves the unused bits of a row's last byte alone.
            if (m_claim.Take(height, m_rowBytes)) {
                // The zero guards keep calloc and malloc from being asked for zero bytes; either
                // being null fails the open as out of memory.
                m_image = static_cast<uint8_t*>(std::calloc(total ? total : 1, 1));
                m_imageRows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * (height ? height : 1)));
            }
            if (!m_image || !m_imageRows) {
                DestroyStructures();
                return ReportError(kCodecError, kNoMemoryText);
            }
            // Row pointers into the single buffer, m_rowBytes apart, for png_read_image.
            for (png_uint_32 row = 0; row < height; ++row) m_imageRows[row] = m_image + row * m_rowBytes;
            png_read_image(m_png, m_imageRows);
        }
        return true;
    } catch (const PngUnwind&) {
        // Any libpng error during the open, a short read included, frees all state and is reported
        // as a damaged file.
        DestroyStructures();
        return ReportError(kCodecError, kDamagedText);
    }
}

bool PngDecoder::ReadRow(uint32_t row, ImageLine& line) {
    // Rows are refused after a libpng failure, when Open did not reach row level, or when the line
    // is shorter than a delivered row.
    if (!m_png || m_failed || !m_info || row >= m_info->GetHeight() || !line.GetData() ||
        line.GetByteCount() < m_rowBytes)
        return false;
    // Interlaced images were decoded whole, so any row number can be served.
    if (m_image) {
        std::memcpy(line.GetData(), m_imageRows[row], m_rowBytes);
        return true;
    }
    // libpng keeps the unused bits of a last partial byte: make them zero.
    if (m_subByte && m_rowBytes) line.GetData()[m_rowBytes - 1] = 0;
    // Rows come in file order whatever the number asked for.
    try {
        png_read_row(m_png, line.GetData(), nullptr);
        return true;
    } catch (const PngUnwind&) {
        // The rows before stay the caller's; the user must hear that the rest is missing.
        m_failed = true;
        return ReportError(kCodecError, kDamagedText);
    }
}

// ---- PngEncoder

PngEncoder::~PngEncoder() { DestroyStructures(); }

void PngEncoder::DestroyStructures() {
    // The info struct is destroyed only when it was created.
    if (m_png) png_destroy_write_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr);
    m_png = nullptr;
    m_pngInfo = nullptr;
}

bool PngEncoder::Close() {
    DestroyStructures();
    // True only after WriteRow wrote the file end; closing after fewer rows reports failure.
    return m_complete;
}

int PngEncoder::GetFormatCount() const { return 9; }

const PixelFormat* PngEncoder::GetFormats() const {
    // The nine codes WriteHeader accepts, matching GetFormatCount.
    static constexpr PixelFormat kFormats[] = {
        PixelFormat::FromCode(10), PixelFormat::FromCode(11), PixelFormat::FromCode(12),
        PixelFormat::FromCode(13), PixelFormat::FromCode(19), PixelFormat::FromCode(20),
        PixelFormat::FromCode(22), PixelFormat::FromCode(25), PixelFormat::FromCode(27),
    };
    return kFormats;
}

bool PngEncoder::WriteHeader() {
    DestroyStructures();
    m_complete = false;
    const ImageInfo* info = GetInfo();
    if (!info) return false;
    const PixelFormat format = info->GetPixelFormat();
    // For codes 20, 22, 25 and 27 the rows' colour order is reversed by png_set_bgr; code 19 rows
    // are written in the order given.
    int colorType = 0;
    bool bgr = false;
    if (format.Is(10) || format.Is(11)) {
        colorType = PNG_COLOR_TYPE_GRAY;
    } else if (format.Is(12) || format.Is(13)) {
        colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    } else if (format.Is(19)) {
        colorType = PNG_COLOR_TYPE_RGB;
    } else if (format.Is(20) || format.Is(25)) {
        colorType = PNG_COLOR_TYPE_RGB;
        bgr = true;
    } else if (format.Is(22) || format.Is(27)) {
        colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        bgr = true;
    } else {
        return false;
    }
    // 8 or 16, used both for IHDR and for deciding the byte swap.
    const int depth = format.GetBitsPerChannel();

    try {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, PngErrorCallback, PngSilentWarning);
        if (!m_png) return false;
        m_pngInfo = png_create_info_struct(m_png);
        if (!m_pngInfo) {
            DestroyStructures();
            return false;
        }
        png_set_write_fn(m_png, this, PngWriteCallback, PngFlushCallback);
        // A profile libpng refuses is left out instead of failing the save.
        png_set_benign_errors(m_png, 1);
        png_set_IHDR(m_png, m_pngInfo, info->GetWidth(), info->GetHeight(), depth, colorType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (EmbedsIccProfile()) {
            // The program's UTF-8 profile name becomes Latin-1 for the chunk.
            const std::string name = Utf8ToLatin1(info->GetIccProfileName().c_str());
            png_set_iCCP(m_png, m_pngInfo, name.c_str(), PNG_COMPRESSION_TYPE_BASE, info->GetIccProfileData(),
                         info->GetIccProfileSize());
        }
        // Resolution is always written, in pixels per metre.
        png_set_pHYs(m_png, m_pngInfo, PixelsPerMetre(info->GetXResolution()),
                     PixelsPerMetre(info->GetYResolution()), PNG_RESOLUTION_METER);
        const int level = s_pngCompressionLevel;
        // Levels outside 0 to 9 fall back to 1.
        png_set_compression_level(m_png, level >= 0 && level <= 9 ? level : 1);
        png_write_info(m_png, m_pngInfo);
        // Transformations take effect only once the header is written.
        if (bgr) png_set_bgr(m_png);
        if (depth == 16) png_set_swap(m_png);
        return true;
    } catch (const PngUnwind&) {
        // PngErrorCallback has already reported the reason; libpng's state is left for Close or
        // the destructor.
        return false;
    }
}

bool PngEncoder::WriteRow(const ImageLine& line) {
    // Needs a successful WriteHeader.
    if (!m_png || !line.GetData()) return false;
    try {
        png_write_row(m_png, line.GetData());
        // The file end is written only after the last row, which is what lets Close answer true.
        if (IsLastRow()) {
            png_write_end(m_png, m_pngInfo);
            m_complete = true;
        }
        return true;
    } catch (const PngUnwind&) {
        return false;
    }
}
