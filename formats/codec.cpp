/*
 * Holds what every codec shares. FormatCodec turns GetDescription, GetExtensions and the New*
 * factories into decoders, capability checks and filter strings; FormatBase carries error
 * reporting and chunked writes. FormatDecoder runs Attach, BeginRead (Open at kOpenRows,
 * StartRows, the description check, a working line), ReadNextRow per row and Finish, converting
 * rows to the caller's format; FormatEncoder runs Open (format choice, header), WriteNextRow and
 * Finish, converting lines into its own format. m_state records the stage, and kFormatIdle marks a
 * failure that Finish must not turn into success.
 */
#include "formats/codec.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <lcms2.h>

#include "base/memroutines.h"
#include "base/rowconvert.h"

namespace {

// IxaFile transfers take 32-bit counts.
constexpr uint64_t kMaxWritePiece = 0x40000000;

// Passed to s_writeErrorHandler after a short write.
const char kWriteErrorText[] = "File write error (disk full?)";
const char kTooLargeText[] = "Image is too large for image format";

// Restores the report switch also when a probe throws.
class ReportSwitch {
public:
    // Keeps the setting found so the destructor can put it back.
    ReportSwitch(FormatBase& base, bool report) : m_base(base), m_saved(base.GetReportErrors()) {
        m_base.SetReportErrors(report);
    }
    ~ReportSwitch() { m_base.SetReportErrors(m_saved); }

private:
    FormatBase& m_base;
    bool m_saved;
};

// Reverses the three bytes of every pixel (format 20 <-> 19).
void SwapRgbBytes(const uint8_t* source, uint8_t* destination, uint64_t pixels) {
    // Red and green are read before anything is written, so source and destination may be the same
    // buffer.
    for (uint64_t i = 0; i < pixels; ++i, source += 3, destination += 3) {
        const uint8_t r = source[0];
        const uint8_t g = source[1];
        destination[0] = source[2];
        destination[1] = g;
        destination[2] = r;
    }
}

// Converts count pixels of a line into another of a different format.
void ConvertLine(const ImageLine& from, ImageLine& to, uint32_t count) {
    const PixelFormat source = from.GetPixelFormat();
    const PixelFormat target = to.GetPixelFormat();
    // Paletted sources convert through their table's entries for the source format.
    const uint32_t* palette = from.GetPalette() ? from.GetPalette()->EntriesFor(source) : nullptr;
    // A paletted source with no table gives a zeroed target rather than a conversion from nothing.
    if (source.IsPaletted() && !palette) {
        MemSet(to.GetData(), 0, ImageLine::ByteCount(count, target));
        return;
    }
    ConvertPaletteRow(from.GetData(), to.GetData(), source, target, count, palette);
}

}  // namespace

// ---- FormatCodec

FormatDecoder* FormatCodec::CreateDecoder(IxaFile* file) const {
    // A codec without a decoder returns null here, with nothing attached.
    FormatDecoder* decoder = NewDecoder();
    if (decoder) decoder->Attach(file);
    return decoder;
}

bool FormatCodec::CanRead() const {
    // Builds and frees a decoder only to learn whether the codec has one; CanWrite does the same
    // for encoders.
    std::unique_ptr<FormatDecoder> decoder(NewDecoder());
    return decoder != nullptr;
}

bool FormatCodec::CanWrite() const {
    std::unique_ptr<FormatEncoder> encoder(NewEncoder());
    return encoder != nullptr;
}

Strings FormatCodec::GetExtensionList() const {
    String extensions;
    GetExtensions(extensions);
    Strings list;
    // "bmp;dib" gives bmp and dib.
    list.Split(extensions.c_str(), ";");
    return list;
}

String FormatCodec::GetWildcard() const {
    Strings list = GetExtensionList();
    // For BMP this gives "*.bmp;*.dib".
    list.PrependToEach("*.");
    return list.Join(";");
}

String FormatCodec::GetFilterEntry() const {
    String description;
    GetDescription(description);
    const String wildcard = GetWildcard();
    String entry = description + " (" + wildcard + ")|" + wildcard;
    const Strings list = GetExtensionList();
    // For BMP: "BMP - Windows Bitmap (*.bmp;*.dib)|*.bmp;*.dib;*.bmp", the first extension
    // appended once more when there are several.
    if (list.Count() > 1) entry = entry + ";*." + list[0];
    return entry;
}

// ---- FormatBase

FormatBase::~FormatBase() { delete m_info; }

bool FormatBase::ReportError(int code, const char* text) const {
    // Silenced, a kCodecError still yields false and any other code true, so callers can return
    // the result directly.
    if (m_reportErrors) return ReportCodecMessage(code, text);
    return code != kCodecError;
}

bool FormatBase::WriteBytes(const void* bytes, uint64_t count) {
    // Zero bytes succeed even with no file.
    if (!count) return true;
    if (!m_file || !bytes) return false;
    const auto* cursor = static_cast<const uint8_t*>(bytes);
    uint64_t remaining = count;
    while (remaining) {
        const auto piece = static_cast<uint32_t>(std::min(remaining, kMaxWritePiece));
        const uint32_t written = m_file->Write(cursor, piece);
        cursor += written;
        remaining -= written;
        // The cursor already stands past the bytes written, so when the handler returns true the
        // loop retries only the rest; no handler, or false, fails the write.
        if (written == piece) continue;
        if (!s_writeErrorHandler || !s_writeErrorHandler(kWriteErrorText)) return false;
    }
    return true;
}

void FormatBase::ReleaseFile() {
    CloseFile(m_file);
    m_file = nullptr;
}

// ---- FormatDecoder

FormatDecoder::~FormatDecoder() { delete m_line; }

// Readies the decoder for a new file: the working line goes and Close may run again.
void FormatDecoder::Attach(IxaFile* file) {
    m_file = file;
    m_closed = false;
    delete m_line;
    m_line = nullptr;
    m_state = kFormatAttached;
}

void FormatDecoder::CreateInfo() {
    delete m_info;
    m_info = new ImageInfo;
}

bool FormatDecoder::Probe() {
    // Signature-level Open with reports off; ReportSwitch restores the setting even if Open
    // throws.
    ReportSwitch silent(*this, false);
    SavedFilePosition position(m_file);
    return Open(kOpenSignature);
}

void FormatDecoder::SetImageInfo(uint32_t width, uint32_t height, PixelFormat& format, double xResolution,
                                 double yResolution) {
    if (!m_info) m_info = new ImageInfo;
    // Unless extended models are allowed, a model at kColorModelCmyk or beyond is kept as
    // m_nativeFormat and the caller's format becomes RGB; ReadRowAs then converts each row.
    if (!s_allowExtendedColorModels && format.GetColorModelCountingAlpha(true) >= kColorModelCmyk) {
        m_nativeFormat = format;
        format = format.WithColorModel(kColorModelRgb);
    } else {
        m_nativeFormat = PixelFormat();
    }
    m_info->Init(width, height, format, xResolution, yResolution);
    // An alpha format with no alpha kind set gets kind 1.
    if (m_info->GetAlphaKind() == ImageInfo::kAlphaKindUnset && format.HasAlpha()) m_info->SetAlphaKind(1);
}

bool FormatDecoder::BeginRead() {
    m_closed = false;
    CreateInfo();
    delete m_line;
    m_line = nullptr;
    m_rowCounter = 0;
    m_descriptionChecked = false;
    // Order matters: the check is skipped when Open already ran it, as BMP's RLE path does.
    bool ok = Open(kOpenRows) && StartRows() && (m_descriptionChecked || CheckDescription());
    // An ImageLine is int wide.
    ok = ok && m_info->GetWidth() <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (ok) {
        m_line = new ImageLine(*m_info);
        // A failed line allocation is tolerated only for width 0.
        ok = m_line->GetData() != nullptr || m_info->GetWidth() == 0;
    }
    if (!ok) {
        // Idle before Finish keeps Finish from marking the read finished; Finish still runs Close.
        m_state = kFormatIdle;
        Finish();
        return false;
    }
    m_state = kFormatStreaming;
    return true;
}

bool FormatDecoder::CheckDescription() {
    m_descriptionChecked = true;
    // No check, or no info, passes.
    return !m_descriptionCheck || !m_info || m_descriptionCheck(*m_info);
}

bool FormatDecoder::ReadRowAs(uint32_t row, ImageLine& line) {
    if (!m_nativeFormat.IsValid()) return ReadRow(row, line);
    // The codec fills a whole image row whatever the caller's width.
    const int width = std::max(line.GetWidth(), m_line ? m_line->GetWidth() : 0);
    // The native line is rebuilt only when its width or format changed or it has no memory.
    if (m_nativeLine.GetWidth() != width || m_nativeLine.GetPixelFormat().IsDifferent(m_nativeFormat) ||
        !m_nativeLine.GetData()) {
        if (!m_nativeLine.Create(width, m_nativeFormat)) return false;
    }
    const bool ok = ReadRow(row, m_nativeLine);
    // Only line.GetWidth() pixels are converted out of the possibly wider native row.
    if (ok && line.GetData() && line.GetWidth() > 0)
        m_nativeFormat.ConvertRow(m_nativeLine.GetData(), line.GetData(), line.GetPixelFormat(),
                                  static_cast<uint32_t>(line.GetWidth()), true);
    return ok;
}

bool FormatDecoder::ReadNextRow(ImageLine& line) {
    // Fails without counting once all rows are read or when BeginRead has not succeeded.
    if (!m_info || !m_line || m_rowCounter >= m_info->GetHeight()) return false;
    bool ok = false;
    const int width = m_line->GetWidth();
    if (!line.GetData() && line.GetWidth() > 0) {
        ok = false;  // a line without memory
    } else if (line.GetPixelFormat().IsEqual(m_line->GetPixelFormat()) && line.GetWidth() >= width) {
        // Straight into the caller's memory.
        ok = ReadCurrentRow(line);
    } else {
        // Otherwise the row goes into the working line and is converted, cut to the narrower of
        // the two widths.
        ok = ReadCurrentRow(*m_line);
        if (ok) {
            const auto count = static_cast<uint32_t>(std::min(line.GetWidth(), width));
            // From code 20 to 19 only the byte order changes, so SwapRgbBytes does it directly.
            if (line.GetPixelFormat().Is(19) && m_line->GetPixelFormat().Is(20))
                SwapRgbBytes(m_line->GetData(), line.GetData(), count);
            else
                ConvertLine(*m_line, line, count);
        }
    }
    // Failed rows count too, so the next call moves on rather than retrying.
    ++m_rowCounter;
    return ok;
}

void FormatDecoder::Finish() {
    // Info and line go on every call; Close runs once per Attach or BeginRead, guarded by
    // m_closed.
    delete m_info;
    m_info = nullptr;
    delete m_line;
    m_line = nullptr;
    if (m_state != kFormatIdle) m_state = kFormatFinished;
    if (m_closed) return;
    m_closed = true;
    Close();
}

// Nulls the caller's pointer so it cannot be deleted twice.
void DeleteDecoder(FormatDecoder*& decoder) {
    if (!decoder) return;
    decoder->Finish();
    delete decoder;
    decoder = nullptr;
}

// ---- FormatEncoder

FormatEncoder::~FormatEncoder() { ReleaseFile(); }

bool FormatEncoder::Open(IxaFile* file, const ImageInfo& source) {
    m_file = file;
    delete m_info;
    m_info = nullptr;
    m_headerFailed = false;
    // Sides above kMaxStandardImageSide are refused unless the encoder supports large images, as
    // BmpEncoder does.
    if (!SupportsLargeImages() &&
        (source.GetWidth() > kMaxStandardImageSide || source.GetHeight() > kMaxStandardImageSide)) {
        ReportError(kCodecError, kTooLargeText);
        ReleaseFile();
        m_state = kFormatIdle;
        return false;
    }
    m_info = new ImageInfo(source);
    m_rowCounter = 0;
    // ChooseOutputFormat reads m_info, still holding the source's format here, and picks the
    // nearest of GetFormats.
    m_info->SetPixelFormat(ChooseOutputFormat());
    // A paletted output keeps the source's colours when it had the same table.
    if (m_info->GetPalette() && source.GetPalette() && source.GetPixelFormat().IsEqual(m_info->GetPixelFormat()))
        m_info->GetPalette()->CopyFrom(*source.GetPalette());
    // Streaming even after a failed header, so Finish still calls Close; m_headerFailed then makes
    // Finish report failure.
    const bool ok = WriteHeader();
    m_headerFailed = !ok;
    m_state = kFormatStreaming;
    return ok;
}

PixelFormat FormatEncoder::ChooseOutputFormat() const {
    return ChooseClosestPixelFormat(GetFormats(), GetFormatCount(), m_info->GetPixelFormat());
}

bool FormatEncoder::WriteNextRow(const ImageLine& line) {
    if (!m_info || m_state != kFormatStreaming || m_rowCounter >= m_info->GetHeight()) return false;
    const PixelFormat output = m_info->GetPixelFormat();
    const int width = static_cast<int>(std::min<uint32_t>(m_info->GetWidth(), std::numeric_limits<int32_t>::max()));
    bool ok = false;
    // A line narrower than the image, or one without memory, fails the row.
    if (line.GetWidth() < width || (!line.GetData() && width > 0)) {
        ok = false;  // too short a row for the image
    } else if (line.GetPixelFormat().IsEqual(output)) {
        ok = WriteRow(line);
    } else {
        // The conversion line is reused across rows and rebuilt only on a width or format change,
        // with the output's palette.
        if (m_convertLine.GetWidth() != width || m_convertLine.GetPixelFormat().IsDifferent(output) ||
            !m_convertLine.GetData())
            m_convertLine.Create(width, output, nullptr, m_info->GetPalette());
        // If the line could not be made, ok stays false.
        if (m_convertLine.GetData() || width == 0) {
            if (width > 0) ConvertLine(line, m_convertLine, static_cast<uint32_t>(width));
            ok = WriteRow(m_convertLine);
        }
    }
    ++m_rowCounter;
    // Any failed row drops to Idle and finishes at once, releasing the file.
    if (!ok) {
        m_state = kFormatIdle;
        Finish();
    }
    return ok;
}

bool FormatEncoder::Finish() {
    // A second Finish after success returns true again.
    if (m_state == kFormatFinished) return true;
    if (m_state != kFormatIdle) {
        m_state = kFormatFinished;
        // Close failing, or the header having failed, turns the result into failure.
        if (!Close() || m_headerFailed) m_state = kFormatIdle;
    }
    ReleaseFile();
    // On failure m_info is kept.
    if (m_state != kFormatIdle) {
        delete m_info;
        m_info = nullptr;
    }
    return m_state == kFormatFinished;
}

bool FormatEncoder::EmbedsIccProfile() const {
    if (!m_info || !m_info->GetIccProfileData() || !m_info->GetIccProfileSize()) return false;
    // The profile is parsed only to read its colour space, which must match the output's model:
    // Lab to Lab, RGB or BGR to RGB, grey to grey, CMYK to CMYK or CMY; any other model returns
    // false.
    cmsHPROFILE profile = cmsOpenProfileFromMem(m_info->GetIccProfileData(), m_info->GetIccProfileSize());
    if (!profile) return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    cmsCloseProfile(profile);
    switch (m_info->GetPixelFormat().GetColorModelCountingAlpha(true)) {
        case kColorModelLab: return space == cmsSigLabData;
        case kColorModelRgb:
        case kColorModelBgr: return space == cmsSigRgbData;
        case kColorModelGray: return space == cmsSigGrayData;
        case kColorModelCmyk: return space == cmsSigCmykData || space == cmsSigCmyData;
        default: return false;
    }
}
