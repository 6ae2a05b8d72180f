/*
 * Serves the host's export image to the format pipeline. HostPixelFormatOf maps the record's mode,
 * depth and planes to a PixelFormat, from a table or a packed custom word. The size, byte and info
 * helpers read the record published for the current call. PsPluginDecoder fetches strips of rows
 * through the record's advanceState and converts each row into the requested format: float samples
 * through the display curve, 16-bit samples rescaled, CMYK inverted, some layouts with channels
 * swapped. Open also attaches the ICC profile and the Exif, IPTC and XMP properties read from the
 * host's property suite. A suite failure disables metadata until EnableHostMetadata.
 */
#include "pro/pspluginreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "formats/exivmetadata.h"
#include "formats/metadata.h"
#include "platform/hostutils.h"
#include "pro/hostfloatcurve.h"
#include "pro/hostsuites.h"
#include "pro/pluginentry.h"

namespace {

struct HostFormatRow {
    int16_t mode;
    int16_t depth;
    uint32_t exact;      // code below 30, else a custom word
    uint32_t withExtra;  // the same with one extra plane
};

// The CMYK words with an extra plane keep 0 = no ink, as the reader delivers
// CMYK (like formats 23 and 28): no minimum-is-white flavour.
constexpr HostFormatRow kHostFormats[] = {
    {plugInModeGrayScale, 8, 10, 12},       {plugInModeGrayScale, 16, 11, 13},
    {plugInModeGray16, 16, 11, 13},         {plugInModeGray32, 32, 11, 13},
    {plugInModeRGBColor, 8, 19, 22},        {plugInModeRGBColor, 16, 24, 27},
    {plugInModeRGB48, 16, 24, 27},          {plugInModeRGB96, 32, 24, 27},
    {plugInModeLabColor, 8, 0xA0019, 0xA0099}, {plugInModeLabColor, 16, 0xA001A, 0xA009A},
    {plugInModeLab48, 16, 0xA001A, 0xA009A},  {plugInModeCMYKColor, 8, 23, 0x600A1},
    {plugInModeCMYKColor, 16, 28, 28},      {plugInModeCMYK64, 16, 28, 0x600A2},
};

// Colour space and base channels of the custom word for a mode; false for
// modes without one.
bool CustomSpaceOf(int32_t mode, uint32_t& space, int32_t& channels) {
    switch (mode) {
        case plugInModeGrayScale: case plugInModeGray16: case plugInModeGray32:
            space = 3, channels = 1;
            return true;
        case plugInModeRGBColor: case plugInModeRGB48: case plugInModeRGB96:
            space = 4, channels = 3;
            return true;
        case plugInModeCMYKColor: case plugInModeCMYK64:
            space = 6, channels = 4;
            return true;
        case plugInModeLabColor: case plugInModeLab48:
            space = 10, channels = 3;
            return true;
        default:
            return false;
    }
}

}  // namespace

// Rows matching mode and depth are tried in order. Planes of -1, or equal to the exact format's
// channel count, give the exact format. Equal to the other's count gives withExtra. Otherwise, 0
// to 7 planes beyond the mode's base channels give a custom word. When nothing fits, a default
// PixelFormat comes back, which GetHostPixelFormat treats as unsupported through its zero id.
PixelFormat HostPixelFormatOf(int32_t mode, int32_t depth, int32_t planes) {
    for (const HostFormatRow& row : kHostFormats) {
        if (row.mode != mode || row.depth != depth) continue;
        const PixelFormat exact = PixelFormat::FromCode(static_cast<int>(row.exact));
        const PixelFormat withExtra = PixelFormat::FromCode(static_cast<int>(row.withExtra));
        if (planes == -1 || planes == exact.GetChannelCount()) return exact;
        if (planes == withExtra.GetChannelCount()) return withExtra;
        uint32_t space = 0;
        int32_t base = 0;
        if ((depth == 8 || depth == 16 || depth == 32) && CustomSpaceOf(mode, space, base)) {
            const int32_t extra = planes - base;
            if (extra >= 0 && extra <= 7) {
                // A 32-bit depth also packs 2 bytes per sample, matching ReadRow, which converts
                // float samples to 16 bits.
                const uint32_t bytes = depth == 8 ? 1 : 2;
                PixelFormat custom;
                // Example, 16-bit RGB with 5 planes when neither row format has 5 channels: bytes
                // 2, base 3, extra 2, space 4 gives 2 | 24 | 256 | 262144 = 262426.
                return custom.InitCustom(bytes | static_cast<uint32_t>(base) << 3 |
                                         static_cast<uint32_t>(extra) << 7 | space << 16);
            }
        }
    }
    return PixelFormat();
}

bool GetHostPixelFormat(PixelFormat& format) {
    const ExportRecord* record = GetExportRecord();
    // Without a record the format is the default one and the call reports false.
    format = record ? HostPixelFormatOf(record->imageMode, record->depth, record->planes) : PixelFormat();
    return format.GetId() != 0;
}

// ---- reader

namespace {

bool s_metadataEnabled = true;

// Bytes of one sample in the host's rows.
int32_t HostSampleBytes(int32_t depth) { return depth == 32 ? 4 : depth == 16 ? 2 : 1; }

// The planes the host delivers per pixel; -1 counts as the format's channels.
int32_t HostPlanes(const ExportRecord* record, const PixelFormat& format) {
    return record->planes == -1 ? format.GetChannelCount() : record->planes;
}

bool IsCmyk(const PixelFormat& format) {
    const ColorModel model = format.GetColorModelCountingAlpha(false);
    return model == kColorModelCmyk;
}

// 32-bit samples: clamp to 0..1, the display curve, 16 bits.
void ConvertFloatRow(const uint8_t* source, uint16_t* out, uint32_t width, int32_t n, int32_t p, bool cmyk) {
    const HostFloatCurve& curve = HostFloatCurve::Get();
    // The source moves p host planes of 4 bytes per pixel while the output moves n samples, so
    // host planes beyond n are skipped.
    for (uint32_t x = 0; x < width; ++x, source += 4 * p, out += n) {
        for (int32_t c = 0; c < n; ++c) {
            float f;
            // memcpy reads the float without assuming the host row is aligned.
            std::memcpy(&f, source + 4 * c, 4);
            const uint16_t value = curve(f);
            // CMYK samples are inverted after the curve, as in the 16-bit and 8-bit paths.
            out[c] = cmyk ? static_cast<uint16_t>(65535 - value) : value;
        }
    }
}

// 16-bit samples on 0..32768 to 0..65535.
void ConvertHalfRow(const uint8_t* source, uint16_t* out, uint32_t width, int32_t n, int32_t p, bool cmyk) {
    const uint16_t flip = cmyk ? 0xffff : 0;
    if (n == p) {
        // Pixels back to back: one run the compiler can vectorise.
        const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(n);
        for (uint64_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, source + 2 * i, 2);
            // Maps 0..32768 onto 0..65535: v 16384 gives 32768, and v 32768 gives 65536 - 1 =
            // 65535. The XOR with 0xffff equals 65535 minus the value, which inverts CMYK.
            out[i] = static_cast<uint16_t>((2 * v - (v >> 15)) ^ flip);
        }
        return;
    }
    // With extra host planes, each pixel is read at its own offset of 2 * p bytes.
    for (uint32_t x = 0; x < width; ++x, source += 2 * p, out += n) {
        for (int32_t c = 0; c < n; ++c) {
            uint16_t v;
            std::memcpy(&v, source + 2 * c, 2);
            out[c] = static_cast<uint16_t>((2 * v - (v >> 15)) ^ flip);
        }
    }
}

}  // namespace

FormatDecoder* PsPluginCodec::NewDecoder() const { return new PsPluginDecoder; }

FormatCodec* CreatePsPluginCodec() { return new PsPluginCodec; }

void GetHostImageSize(int32_t& width, int32_t& height) {
    const ExportRecord* record = GetExportRecord();
    if (!record) {
        width = height = 0;
    } else if (IsUsing32BitCoordinates(record)) {
        width = record->imageSize32.h;
        height = record->imageSize32.v;
    } else {
        width = record->imageSize.h;
        height = record->imageSize.v;
    }
}

uint64_t GetHostImageBytes() {
    const ExportRecord* record = GetExportRecord();
    int32_t width = 0, height = 0;
    GetHostImageSize(width, height);
    if (!record || width <= 0 || height <= 0 || record->depth <= 0) return 0;
    PixelFormat format;
    GetHostPixelFormat(format);
    const int32_t planes = HostPlanes(record, format);
    if (planes <= 0) return 0;
    // Rows are rounded up to whole bytes per plane. Width 1000 at depth 16 gives 2000 bytes, and
    // with height 500 and 3 planes the total is 3,000,000.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(record->depth) + 7) / 8;
    return rowBytes * static_cast<uint64_t>(height) * static_cast<uint64_t>(planes);
}

bool GetHostImageInfo(BasicImageInfo& info) {
    PixelFormat format;
    if (!GetHostPixelFormat(format)) return false;
    int32_t width = 0, height = 0;
    GetHostImageSize(width, height);
    if (width <= 0 || height <= 0) return false;
    const ExportRecord* record = GetExportRecord();
    // The record's resolutions are 16.16 fixed point: 4718592 / 65536 = 72.
    info.Init(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, record->imageHRes / 65536.0,
              record->imageVRes / 65536.0);
    return true;
}

bool RequestStrip(const VRect& rect, const uint8_t*& data, int32_t& rowStride) {
    data = nullptr;
    rowStride = 0;
    ExportRecord* record = GetExportRecord();
    // Without a record or an advanceState procedure, false is returned with data null and stride
    // 0.
    if (!record || !record->advanceState) return false;
    PixelFormat format;
    GetHostPixelFormat(format);
    record->loPlane = 0;
    // Every host plane is requested, from 0 to the plane count minus one.
    record->hiPlane = static_cast<int16_t>(HostPlanes(record, format) - 1);
    SetRequestRect(record, rect);
    // A host error or a null data pointer fails the request; the outputs then stay null and 0.
    if (record->advanceState() != noErr || !record->data) return false;
    data = static_cast<const uint8_t*>(record->data);
    rowStride = record->rowBytes;
    return true;
}

PsPluginDecoder::~PsPluginDecoder() = default;

bool PsPluginDecoder::Close() {
    // A zero rectangle tells the host that no more data is wanted.
    if (ExportRecord* record = GetExportRecord()) ClearRequestRect(record);
    m_data = nullptr;
    return true;
}

void PsPluginDecoder::ResetStrip(int32_t width) {
    m_data = nullptr;
    // With no data and an empty strip, the next ReadRow always requests a new strip.
    m_strip = VRect{-1, 0, -1, width};
    m_stripFirstRow = 0;
    m_rowStride = 0;
}

bool PsPluginDecoder::Open(int level) {
    m_data = nullptr;
    // At signature level only an empty file is accepted; the image itself comes from the host, not
    // from the file.
    if (level == kOpenSignature) return GetFile() && GetFile()->GetSize() == 0;

    BasicImageInfo host;
    if (!GetHostImageInfo(host)) return false;
    PixelFormat format = host.GetPixelFormat();
    SetImageInfo(host.GetWidth(), host.GetHeight(), format, host.GetXResolution(), host.GetYResolution());
    const ExportRecord* record = GetExportRecord();
    ResetStrip(static_cast<int32_t>(host.GetWidth()));

    // As many host rows as fit into maxData, at least one.
    const PixelFormat& hostFormat = host.GetPixelFormat();
    const int64_t hostRowBytes = static_cast<int64_t>(host.GetWidth()) * HostPlanes(record, hostFormat) *
                                 HostSampleBytes(record->depth);
    // For example, maxData 524288 with 1000 pixels of 3 8-bit planes (3000 bytes a row) gives 174
    // rows; without a positive maxData, one row.
    int64_t rows = record->maxData > 0 && hostRowBytes > 0 ? record->maxData / hostRowBytes : 1;
    // Clamped so a strip holds at least one row and never more rows than the image has.
    m_rowsPerStrip = static_cast<int32_t>(std::clamp<int64_t>(rows, 1, host.GetHeight()));

    // The host's own handles can be read only through its handle procedures.
    if (record->canUseICCProfiles && record->iCCprofileSize > 0 && record->iCCprofileData &&
        HostHasHandleProcs(record->handleProcs)) {
        const int32_t handleSize = HostGetHandleSize(record->handleProcs, record->iCCprofileData);
        // The profile is cut to the handle's real size when the host reports one.
        const int32_t size = handleSize > 0 ? std::min(handleSize, record->iCCprofileSize) : record->iCCprofileSize;
        if (const void* bytes = HostLockHandle(record->handleProcs, record->iCCprofileData, false)) {
            m_info->SetIccProfile(bytes, static_cast<uint32_t>(size), "ICC Profile");
            HostUnlockHandle(record->handleProcs, record->iCCprofileData);
        }
    }
    // At description level no metadata is read.
    if (level != kOpenDescription) m_info->AdoptMetadata(CreateHostMetadata());
    return true;
}

bool PsPluginDecoder::ReadRow(uint32_t row, ImageLine& line) {
    ExportRecord* record = GetExportRecord();
    if (!record || !m_info || row >= m_info->GetHeight() || !line.GetData()) return false;
    const auto y = static_cast<int32_t>(row);
    const auto height = static_cast<int32_t>(m_info->GetHeight());
    const PixelFormat& format = line.GetPixelFormat();
    const int32_t n = format.GetChannelCount();
    const int32_t p = HostPlanes(record, m_info->GetPixelFormat());
    const int32_t sampleBytes = HostSampleBytes(record->depth);
    // Only as many pixels as both the line and the image hold are converted.
    const uint32_t width = std::min<uint32_t>(static_cast<uint32_t>(line.GetWidth()), m_info->GetWidth());

    // A row outside the cached strip fetches a new strip starting at that row, so rows read in
    // order cost one request per strip.
    if (!m_data || y < m_strip.top || y >= m_strip.bottom) {
        m_strip.top = y;
        // Capped at the image height: rows per strip 300, height 1000, row 900 give the strip
        // 900..1000.
        m_strip.bottom = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(y) + m_rowsPerStrip, height));
        m_stripFirstRow = y;
        m_rowStride = 0;
        // On failure the cache is emptied, so the next call requests again.
        if (!RequestStrip(m_strip, m_data, m_rowStride)) {
            ResetStrip(static_cast<int32_t>(m_info->GetWidth()));
            return false;
        }
    }
    // Every byte the conversion reads must lie within the delivered row.
    const int64_t readBytes = static_cast<int64_t>(width) *
                              std::max<int64_t>(static_cast<int64_t>(p) * sampleBytes, format.GetBytesPerPixel());
    // For example, width 100 with 4 planes of 16 bits needs 800 bytes, more if the output's pixel
    // is wider; a shorter stride fails the row.
    if (readBytes > m_rowStride) return false;

    // The host's abort is checked on every row, and cancellation is reported as the call's result.
    if (record->abortProc && record->abortProc()) {
        SetHostResult(userCanceledErr);
        return false;
    }

    // The row's offset inside the cached strip.
    const uint8_t* source = m_data + static_cast<int64_t>(y - m_stripFirstRow) * m_rowStride;
    uint8_t* out = line.GetData();
    const bool cmyk = IsCmyk(format);
    switch (format.GetBitsPerChannel()) {
        case 16: {
            auto* out16 = reinterpret_cast<uint16_t*>(out);
            if (n > p) return false;  // would read past the pixel
            if (record->depth == 32)
                ConvertFloatRow(source, out16, width, n, p, cmyk);
            else if (record->depth == 16)
                ConvertHalfRow(source, out16, width, n, p, cmyk);
            else
                return false;
            // For format 27 the first and third samples of each pixel swap places; other 16-bit
            // formats must have one of the listed models, or the row fails after conversion.
            if (format.Is(27)) {
                for (uint32_t x = 0; x < width; ++x, out16 += n) std::swap(out16[0], out16[2]);
            } else {
                switch (format.GetColorModelCountingAlpha(true)) {
                    case kColorModelCmyk: case kColorModelBgr: case kColorModelRgb: case kColorModelArgb:
                    case kColorModelGray: case kColorModelAlphaGray: case kColorModelLab:
                        break;
                    default:
                        return false;
                }
            }
            break;
        }
        case 8:
            // Four host planes into four output samples lie back to back, so the row is inverted
            // as one run.
            if (cmyk && n == 4 && p == 4) {
                const uint64_t count = static_cast<uint64_t>(width) * 4;
                for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(255 - source[i]);
            } else if (cmyk) {
                // With extra planes on either side, only the channels both have are inverted; the
                // others stay as they are.
                const int32_t count = std::min(p, n);
                for (uint32_t x = 0; x < width; ++x, source += p, out += n)
                    for (int32_t c = 0; c < count; ++c) out[c] = static_cast<uint8_t>(255 - source[c]);
            } else if (format.Is(22)) {
                for (uint32_t x = 0; x < width; ++x, source += p, out += 4) {
                    out[0] = source[2];
                    out[1] = source[1];
                    out[2] = source[0];
                    out[3] = source[3];
                }
            } else {
                // Other 8-bit formats are copied unchanged; the readBytes check above keeps the
                // copy inside the delivered row.
                std::memcpy(out, source, static_cast<size_t>(width) * static_cast<size_t>(format.GetBytesPerPixel()));
            }
            break;
        default:
            break;
    }
    return true;
}

// ---- metadata

bool IsHostMetadataEnabled() { return s_metadataEnabled; }
// Turns metadata back on after a failed suite request has switched it off.
void EnableHostMetadata() { s_metadataEnabled = true; }

bool ReadHostProperty(hlMetadata& carrier, int kind) {
    uint32_t key = 0;
    // Each kind maps to its host property key; an unknown kind fails before anything else.
    switch (kind) {
        case kHostExif: key = propEXIFData; break;
        case kHostIptc: key = propCaption; break;
        case kHostXmp: key = propXMP; break;
        default: return false;
    }
    if (!s_metadataEnabled) return false;
    ExivMetadataBlock* block = carrier.GetExifData();
    const ExportRecord* record = GetExportRecord();
    if (!block || !record || !HostHasHandleProcs(record->handleProcs)) return false;
    const PSPropertySuite1* suite = nullptr;
    try {
        // A throwing suite request switches metadata off for every later call until
        // EnableHostMetadata.
        suite = UseHostSuite<PSPropertySuite1>(kPropertySuiteHolder);
    } catch (...) {
        s_metadataEnabled = false;
        return false;
    }
    if (!suite || !suite->getPropertyProc) return false;
    Handle handle = nullptr;
    // A failed or empty request still passes whatever handle came back to the host's dispose
    // procedure.
    if (suite->getPropertyProc(kPhotoshopSignature, key, 0, nullptr, &handle) != noErr || !handle) {
        HostDisposeHandle(record->handleProcs, handle);
        return false;
    }
    // The handle is ours now: given back whatever happens.
    const HandleProcs* procs = record->handleProcs;
    // Its destructor disposes of the handle on every return below, after the unlock further down.
    struct Disposer {
        const HandleProcs* procs;
        Handle handle;
        ~Disposer() { HostDisposeHandle(procs, handle); }
    } disposer{procs, handle};
    const int32_t size = HostGetHandleSize(procs, handle);
    if (size <= 0) return false;
    const auto* bytes = static_cast<const Exiv2::byte*>(HostLockHandle(procs, handle, false));
    if (!bytes) return false;
    bool failed = false;
    try {
        switch (kind) {
            case kHostExif:
                // For Exif, only an exception counts as failure; the decoder's return value is not
                // consulted.
                Exiv2::ExifParser::decode(block->exif, bytes, static_cast<uint32_t>(size));
                break;
            case kHostIptc:
                failed = Exiv2::IptcParser::decode(block->iptc, bytes, static_cast<uint32_t>(size)) != 0;
                break;
            default:
                // XMP is decoded from a string copy of exactly the handle's bytes.
                failed = Exiv2::XmpParser::decode(
                             block->xmp, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size))) != 0;
                break;
        }
    } catch (const Exiv2::AnyError&) {
        failed = true;
    } catch (const std::exception&) {
        failed = true;
    } catch (...) {
        failed = true;
    }
    HostUnlockHandle(procs, handle);
    if (failed) {
        // A failed decode clears that kind's part, so no partial data remains in the block.
        if (kind == kHostExif) block->exif.clear();
        if (kind == kHostIptc) block->iptc.clear();
        if (kind == kHostXmp) block->xmp.clear();
        return false;
    }
    // True only when the decoded part holds at least one entry.
    return kind == kHostExif ? !block->exif.empty() : kind == kHostIptc ? !block->iptc.empty() : !block->xmp.empty();
}

hlMetadata* CreateHostMetadata() {
    hlMetadata* carrier = CreateExivMetadata();
    if (!carrier) return nullptr;
    // All three are read, each independently, so one failing kind does not stop the others.
    const bool exif = ReadHostProperty(*carrier, kHostExif);
    const bool iptc = ReadHostProperty(*carrier, kHostIptc);
    const bool xmp = ReadHostProperty(*carrier, kHostXmp);
    // The carrier is returned when any kind gave data; otherwise it is freed and null is returned.
    if (exif || iptc || xmp) return carrier;
    delete carrier;
    return nullptr;
}
