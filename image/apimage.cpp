/*
 * Describes an image file and its crop, mirror and quarter-turn transform, and produces
 * transformed pixels from the decoded source. apImageTransform keeps the crop both as fractions
 * and as source pixels, and the angle snapped to a multiple of 90. apImage reads header
 * information through ReadInfo and picks an image cache by size; Prepare sets the working pixel
 * format, resetting the line cache when that format changes. ReadTransformedLine maps a
 * destination span through kOrientationTable onto a source row or column and converts it, and
 * DrawAveraged box-averages the whole crop into a smaller destination. Both read the cache's
 * current entry only when it belongs to this file, and share one reusable scratch buffer from
 * Temp.
 */
#include "image/apimage.h"

#include <lcms2.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/checksum.h"
#include "base/rowconvert.h"
#include "formats/codec.h"
#include "formats/metadata.h"
#include "image/imageopener.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"

namespace {

// Lanes of a pixel averaged as a whole (CMYK and alpha in 16-bit words is 5).
constexpr int kMaxMeanLanes = 8;

// Used here with a count of 11.
uint32_t RotateLeft(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

// Rounds to the nearest quarter turn, and & 3 wraps negative turns through two's complement: -90
// gives floor(-0.5) = -1, which becomes 3; 135 gives floor(2) = 2; 44 gives 0.
int32_t QuarterTurnsOf(float angle) {
    return static_cast<int32_t>(static_cast<int64_t>(std::floor(angle / 90.0f + 0.5f)) & 3);
}

// Pixels moved as units of their size.
template <int Bytes>
struct Pixel {
    // A plain block of Bytes bytes, so that assigning or swapping one moves a whole pixel in a
    // single copy.
    uint8_t b[Bytes];
};

template <int Bytes>
void ReverseInPlace(uint8_t* p, int32_t n) {
    auto* px = reinterpret_cast<Pixel<Bytes>*>(p);
    // Swaps pixels from both ends toward the middle; with an odd n the middle pixel stays put.
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(px[i], px[j]);
}

void ReversePixels(uint8_t* p, int32_t n, int bytes) {
    switch (bytes) {
        case 1: ReverseInPlace<1>(p, n); return;
        case 2: ReverseInPlace<2>(p, n); return;
        case 3: ReverseInPlace<3>(p, n); return;
        case 4: ReverseInPlace<4>(p, n); return;
        case 6: ReverseInPlace<6>(p, n); return;
        case 8: ReverseInPlace<8>(p, n); return;
        default:
            // Sizes without a specialisation, such as 5 or 10 bytes, swap byte ranges instead.
            for (int32_t i = 0, j = n - 1; i < j; ++i, --j)
                std::swap_ranges(p + static_cast<int64_t>(i) * bytes, p + static_cast<int64_t>(i + 1) * bytes,
                                 p + static_cast<int64_t>(j) * bytes);
    }
}

template <int Bytes>
void ReverseCopyUnits(const uint8_t* source, uint8_t* out, int32_t n) {
    const auto* s = reinterpret_cast<const Pixel<Bytes>*>(source);
    auto* d = reinterpret_cast<Pixel<Bytes>*>(out);
    // Reads from the far end while writing from the near one, so source and out must be separate
    // buffers.
    for (int32_t i = 0; i < n; ++i) d[i] = s[n - 1 - i];
}

void ReverseCopy(const uint8_t* source, uint8_t* out, int32_t n, int bytes) {
    switch (bytes) {
        case 1: ReverseCopyUnits<1>(source, out, n); return;
        case 2: ReverseCopyUnits<2>(source, out, n); return;
        case 3: ReverseCopyUnits<3>(source, out, n); return;
        case 4: ReverseCopyUnits<4>(source, out, n); return;
        case 6: ReverseCopyUnits<6>(source, out, n); return;
        case 8: ReverseCopyUnits<8>(source, out, n); return;
        default:
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(out + static_cast<int64_t>(i) * bytes, source + static_cast<int64_t>(n - 1 - i) * bytes,
                            bytes);
    }
}

// Walks n pixels down (step 1) or up (step -1) one source column, starting at
// row y, byte offset within the row; plain pointer steps, no call per pixel.
template <int Bytes>
void WalkColumnUnits(const SourceRows& rows, int64_t y, int32_t step, int64_t offset, int32_t n, uint8_t* out) {
    auto* d = reinterpret_cast<Pixel<Bytes>*>(out);
    // With a row-pointer table each pixel is fetched through its own row; otherwise a single base
    // and stride are used, and stride × step is negative for an upward walk.
    if (rows.rows) {
        for (int32_t i = 0; i < n; ++i, y += step) d[i] = *reinterpret_cast<const Pixel<Bytes>*>(rows.rows[y] + offset);
    } else {
        const uint8_t* p = rows.base + y * rows.stride + offset;
        const int64_t stride = rows.stride * step;
        for (int32_t i = 0; i < n; ++i, p += stride) d[i] = *reinterpret_cast<const Pixel<Bytes>*>(p);
    }
}

void WalkColumn(const SourceRows& rows, int64_t y, int32_t step, int64_t offset, int32_t n, int bytes, uint8_t* out) {
    switch (bytes) {
        case 1: WalkColumnUnits<1>(rows, y, step, offset, n, out); return;
        case 2: WalkColumnUnits<2>(rows, y, step, offset, n, out); return;
        case 3: WalkColumnUnits<3>(rows, y, step, offset, n, out); return;
        case 4: WalkColumnUnits<4>(rows, y, step, offset, n, out); return;
        case 6: WalkColumnUnits<6>(rows, y, step, offset, n, out); return;
        case 8: WalkColumnUnits<8>(rows, y, step, offset, n, out); return;
        default:
            for (int32_t i = 0; i < n; ++i, y += step)
                std::memcpy(out + static_cast<int64_t>(i) * bytes, rows.Row(y) + offset, bytes);
    }
}

// Packed pixels (1, 2 or 4 bits, the first in the lowest bits): n pixels
// from pixel x of each row the walk visits, packed from bit 0 of out.
void RepackPixels(const SourceRows& rows, int64_t y, int32_t rowStep, int64_t x, int32_t n, int bits,
                  uint8_t* out) {
    // At 2 bits, for example, a byte holds 4 pixels and mask is 3.
    const int perByte = 8 / bits;
    const uint32_t mask = (1u << bits) - 1;
    // Cleared first because each pixel is ORed into place.
    std::memset(out, 0, (static_cast<uint64_t>(n) * bits + 7) / 8);
    for (int32_t i = 0; i < n; ++i) {
        // rowStep 0 walks along row y from pixel x; a nonzero rowStep stays at column x and moves
        // rowStep rows per pixel.
        const int64_t sx = rowStep ? x : x + i;
        const uint8_t* row = rows.Row(rowStep ? y + static_cast<int64_t>(i) * rowStep : y);
        // At 4 bits, source pixel 5 sits in byte 2, shifted right by 4.
        const uint32_t v = (row[sx / perByte] >> ((sx % perByte) * bits)) & mask;
        out[i / perByte] = static_cast<uint8_t>(out[i / perByte] | v << ((i % perByte) * bits));
    }
}

// Channels of whole bytes or 16-bit words, interleaved and in the machine's
// order, at most kMaxMeanLanes of them: the mean of each byte or word of the
// pixels is the mean of its channel.
bool AveragesByLane(const PixelFormat& f) {
    const int channel = f.GetBitsPerChannel();
    // Accepts, for example, 8-bit RGBA at 32 bits per pixel as 4 lanes, or 16-bit CMYK plus alpha
    // at 80 bits as 5 lanes.
    if (f.IsPaletted() || (channel != 8 && channel != 16) || f.GetBitsPerPixel() % channel != 0 ||
        f.GetBitsPerPixel() / channel > kMaxMeanLanes)
        return false;
    const cmsUInt32Number type = f.GetId();
    // Custom formats must also be unpacked, interleaved and in native 16-bit order, per the lcms2
    // type flags; other formats pass without these checks.
    return !f.IsCustom() || (!T_FLOAT(type) && !T_PLANAR(type) && !T_ENDIAN16(type));
}

// Adds n lanes of a row to the column sums (the first row of a band sets them).
template <typename Lane>
void AddLanes(const uint8_t* row, size_t n, bool first, uint32_t* sums) {
    for (size_t k = 0; k < n; ++k) {
        Lane value;
        // Read through memcpy because a lane inside a row need not be aligned.
        std::memcpy(&value, row + k * sizeof(Lane), sizeof(Lane));
        // The first row of a band overwrites the sums, so they never need clearing between bands.
        sums[k] = first ? value : sums[k] + value;
    }
}

// Writes the means of runs of columns of one bin: columns from 0 to n of the
// sums (each summed over `rows` rows) whose bins are equal, in order, each
// run's mean to out + bin * step.
template <typename Lane, int Lanes>
void WriteBinMeans(const uint32_t* sums, int64_t n, int lanes, const int32_t* bins, int64_t rows, uint8_t* out,
                   int64_t step) {
    // A fixed lane count from the dispatcher lets the inner loops use a constant bound; 0 keeps
    // the runtime count.
    if constexpr (Lanes > 0) lanes = Lanes;
    for (int64_t u = 0; u < n;) {
        const int32_t bin = bins[u];
        uint64_t totals[kMaxMeanLanes] = {};
        int64_t count = 0;
        // Columns of one bin must be adjacent; the bin tables built in DrawAveraged run steadily
        // up or down, which keeps them adjacent.
        for (; u < n && bins[u] == bin; ++u, ++count)
            for (int l = 0; l < lanes; ++l) totals[l] += sums[u * lanes + l];
        const auto all = static_cast<uint64_t>(count * rows);
        uint8_t* d = out + bin * step;
        for (int l = 0; l < lanes; ++l) {
            // Rounds to nearest: a byte lane over 2 columns and 2 rows summing 10 + 11 + 12 + 13 =
            // 46 gives (46 + 2) / 4 = 12.
            const auto mean = static_cast<Lane>((totals[l] + all / 2) / all);
            std::memcpy(d + l * sizeof(Lane), &mean, sizeof(Lane));
        }
    }
}

template <typename Lane>
void WriteBinMeans(const uint32_t* sums, int64_t n, int lanes, const int32_t* bins, int64_t rows, uint8_t* out,
                   int64_t step) {
    switch (lanes) {
        case 1: return WriteBinMeans<Lane, 1>(sums, n, lanes, bins, rows, out, step);
        case 3: return WriteBinMeans<Lane, 3>(sums, n, lanes, bins, rows, out, step);
        case 4: return WriteBinMeans<Lane, 4>(sums, n, lanes, bins, rows, out, step);
        default: return WriteBinMeans<Lane, 0>(sums, n, lanes, bins, rows, out, step);
    }
}

}  // namespace

// ---- transform

void apImageTransform::Reset() {
    // A fractional crop covering the whole image; the pixel crop stays empty until ResetTo
    // supplies the source size.
    m_crop = SelectionRect(SelectionRect::kRelative);
    m_crop.x = 0;
    m_crop.y = 0;
    m_crop.width = 1;
    m_crop.height = 1;
    m_pixelCrop = IntRect(0, 0, 0, 0);
    m_mirror = false;
    m_angle = 0;
    m_sourceWidth = 0;
    m_sourceHeight = 0;
}

void apImageTransform::ResetTo(const BasicImageInfo& info) {
    Reset();
    m_sourceWidth = static_cast<int32_t>(info.GetWidth());
    m_sourceHeight = static_cast<int32_t>(info.GetHeight());
    m_pixelCrop = IntRect(0, 0, m_sourceWidth, m_sourceHeight);
}

// Both forms are kept: the fractions for the command line, and the pixels for reading; with a
// 200-pixel-wide source, x 0.25 gives pixel 50.
void apImageTransform::SetCrop(const FloatRect& rect) {
    m_crop.AssignGeometry(rect);
    const float w = static_cast<float>(m_sourceWidth);
    const float h = static_cast<float>(m_sourceHeight);
    IntRect c(static_cast<int32_t>(rect.x * w + 0.5f), static_cast<int32_t>(rect.y * h + 0.5f),
              static_cast<int32_t>(rect.width * w + 0.5f), static_cast<int32_t>(rect.height * h + 0.5f));
    // Offset and size are rounded apart, so together they can pass the
    // source's edge (x = w = 0.5 of 101 gives 51 + 51): keep the crop inside.
    if (m_sourceWidth > 0 && m_sourceHeight > 0) {
        c.x = std::clamp(c.x, 0, m_sourceWidth - 1);
        c.y = std::clamp(c.y, 0, m_sourceHeight - 1);
        c.width = std::clamp(c.width, 1, m_sourceWidth - c.x);
        c.height = std::clamp(c.height, 1, m_sourceHeight - c.y);
    }
    m_pixelCrop = c;
}

void apImageTransform::Rotate(float degrees) {
    // The stored angle is a multiple of 90 in 0 to 270: 270 + 180 gives floor(5.5) = 5, and 5 & 3
    // = 1, so 90.
    m_angle = static_cast<float>(QuarterTurnsOf(m_angle + degrees) * 90);
}

int32_t apImageTransform::GetQuarterTurns() const { return QuarterTurnsOf(m_angle); }

IntSize apImageTransform::GetSize() const {
    // An odd number of quarter turns swaps width and height.
    if (GetQuarterTurns() & 1) return {m_pixelCrop.height, m_pixelCrop.width};
    return {m_pixelCrop.width, m_pixelCrop.height};
}

uint32_t apImageTransform::GetChecksum() const {
    // Covers the angle and the mirror flag only; the crop does not enter the checksum.
    const uint8_t mirror = m_mirror ? 1 : 0;
    const uint32_t a = CalcChecksum(&m_angle, sizeof m_angle);
    const uint32_t b = CalcChecksum(&mirror, 1);
    const uint32_t v = RotateLeft(a, 11) + 666;
    return RotateLeft(b ^ v, 11) + 666;
}

wxString apImageTransform::GetCommandLine() const {
    // Each option ends with a space so that further options can be appended directly.
    wxString text;
    if (m_crop.valid) {
        const auto number = [](float v) { return FormatNumberC(v, 1, 0, 7); };
        text += "--crop=\"" + number(m_crop.x) + ";" + number(m_crop.y) + ";" + number(m_crop.width) + ";" +
                number(m_crop.height) + "\" ";
    }
    if (m_mirror) text += "--fliphorz ";
    if (GetQuarterTurns() != 0) text += "--rotate=\"" + FormatNumberC(m_angle, 1, 2, 2) + "\" ";
    return text;
}

// ---- image

apImage::apImage() { ResetFormats(); }

void apImage::ResetFormats() {
    m_sourcePixelFormat = PixelFormat();
    m_workingPixelFormat = PixelFormat();
    // -1 marks the file size as not yet known; GetFileSize reads it on demand.
    m_fileSize = -1;
    m_infoRead = false;
    m_fullInfoRead = false;
}

void apImage::CopyConstruct(const apImage& other) { Assign(other); }

void apImage::Assign(const apImage& other) {
    m_fileName = other.m_fileName;
    m_transform = other.m_transform;
    m_imageCache = other.m_imageCache;
    // An image with no source description does not wipe this one's.
    if (other.m_sourceInfo.GetWidth() != 0) m_sourceInfo = other.m_sourceInfo;
    m_sourcePixelFormat = other.m_sourcePixelFormat;
    m_workingPixelFormat = other.m_workingPixelFormat;
    // Rebuilt from whichever m_sourceInfo was kept, so the key matches the profile actually held.
    UpdateProfileKey();
    m_fileSize = other.m_fileSize;
    m_infoRead = other.m_infoRead;
    m_fullInfoRead = other.m_fullInfoRead;
    m_forcedFormat = other.m_forcedFormat;
}

apImage& apImage::operator=(const apImage& other) {
    // Nothing is copied when both name the same file, not even the transform or the cache.
    if (other.m_fileName != m_fileName) Assign(other);
    return *this;
}

const apImage& apImage::GetEmpty() {
    static const apImage empty = [] {
        apImage image;
        // Size 0 stops GetFileSize from trying to open a file for the empty image.
        image.m_fileSize = 0;
        return image;
    }();
    return empty;
}

apImage apImage::Create(const String& name, const String& forcedFormat) {
    apImage image;
    image.m_fileName = name;
    image.m_forcedFormat = forcedFormat;
    // Only the header is read here; the full metadata waits for GetOutputInfo.
    if (image.ReadInfo(true)) {
        image.ChooseCache();
        return image;
    }
    wxLogger log(wxLOG_Error, __FILE__, __LINE__, "apImage::Create", wxLOG_COMPONENT);
    if (!forcedFormat.IsEmpty())
        log.Log("%s", wxString(Translate(L"Could not open document.")));
    else
        log.Log(wxString(Translate(L"Could not open file '%s'.")), wxString::FromUTF8(name.c_str()));
    // On failure the caller gets a copy of the shared empty image, after a log message that varies
    // with whether a format was forced.
    return GetEmpty();
}

bool apImage::ReadInfo(bool headerOnly) {
    // Returns early only after both passes; a header pass alone leaves m_fullInfoRead false.
    if (m_infoRead && m_fullInfoRead) return true;
    // Marked before reading, so a failing full read is not attempted again.
    if (!headerOnly) m_fullInfoRead = true;
    IxaFile* file = OpenSourceFile(m_fileName, m_forcedFormat);
    if (!file) return false;
    ImageInfo info;
    const bool ok = ReadImageFileInfo(file, info, headerOnly ? kOpenDescription : kOpenMetadata, m_forcedFormat);
    // The file size is taken even when reading the description failed.
    m_fileSize = file->GetSize();
    CloseFile(file);
    if (headerOnly) {
        if (!ok) return false;
        m_fullInfoRead = false;
        m_sourcePixelFormat = info.GetPixelFormat();
        // m_sourcePixelFormat keeps the palette format, while the described format becomes the one
        // PixelFormat::FromCode(20) gives.
        if (m_sourcePixelFormat.IsPaletted()) info.SetPixelFormat(PixelFormat::FromCode(20));
        m_sourceInfo = info;
        m_transform.ResetTo(m_sourceInfo);
        m_infoRead = true;
        UpdateProfileKey();
        return true;
    }
    if (ok) {
        // The full pass takes metadata from the new read but keeps size, pixel format and
        // resolution from the header pass.
        info.SetSize(m_sourceInfo.GetWidth(), m_sourceInfo.GetHeight());
        info.SetPixelFormat(m_sourceInfo.GetPixelFormat());
        info.SetResolution(m_sourceInfo.GetXResolution(), m_sourceInfo.GetYResolution());
        m_sourceInfo = info;
        UpdateProfileKey();
    }
    // A failed full read still reports success, leaving the header information in place.
    return true;
}

int64_t apImage::GetFileSize() {
    if (m_fileSize < 0) {
        ReadInfo(true);
        // A file that cannot be read counts as size 0, so it is not retried.
        if (m_fileSize < 0) m_fileSize = 0;
    }
    return m_fileSize;
}

void apImage::ChooseCache() {
    const uint32_t w = m_sourceInfo.GetWidth();
    const uint32_t h = m_sourceInfo.GetHeight();
    constexpr uint32_t kMaxInt = std::numeric_limits<int32_t>::max();
    // The || stops evaluation before the int casts when a dimension exceeds int32; images at or
    // above kLineImageThreshold bytes use the line cache.
    const bool large = w > kMaxInt || h > kMaxInt ||
                       GetImageByteSize(static_cast<int>(w), static_cast<int>(h), m_sourceInfo.GetPixelFormat()) >=
                           kLineImageThreshold;
    m_imageCache = large ? static_cast<ImageCache*>(&GetLineImageCache()) : &GetIxaImageCache();
}

IntSize apImage::GetSize() const {
    if (!IsOpen()) return {};
    return m_transform.GetSize();
}

BasicImageInfo apImage::GetTransformedInfo() const {
    BasicImageInfo info(m_sourceInfo);
    const IntSize size = GetSize();
    info.SetSize(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
    return info;
}

ImageInfo apImage::GetOutputInfo() {
    // Metadata is read the first time output information is asked for.
    if (!m_fullInfoRead) ReadInfo(false);
    ImageInfo info(m_sourceInfo);
    const IntSize size = GetSize();
    info.SetSize(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
    // Turned or flipped here, the pixels are as they are meant to be seen: a
    // stated orientation would turn them again.
    if (m_transform.GetOrientation() != 0)
        if (hlMetadata* metadata = info.GetMetadata()) SetImageOrientation(*metadata, 1);
    return info;
}

PixelFormat apImage::GetDisplayPixelFormat(const PixelFormat& requested) const {
    // Sources with alpha get the format PixelFormat::FromCode(20 + 2) gives, whatever was
    // requested; others get the requested format.
    return m_sourceInfo.GetPixelFormat().HasAlpha() ? PixelFormat::FromCode(22) : requested;
}

bool apImage::Prepare(const PixelFormat& format) {
    if (!IsOpen()) return false;
    // An invalid format asks for the source's own.
    const PixelFormat wanted = format.IsValid() ? format : m_sourceInfo.GetPixelFormat();
    if (wanted.IsDifferent(m_workingPixelFormat)) {
        m_workingPixelFormat = wanted;
        // The line cache holds lines in the old working format, so it is reset whenever that
        // format changes.
        GetLineCache().Reset(*this);
    }
    return m_imageCache && m_imageCache->Open(*this, false);
}

bool apImage::ReopenCache() { return IsOpen() && m_imageCache && m_imageCache->Open(*this, true); }

// Cached lines are already transformed, so any transform change must drop them.
void apImage::TransformChanged() { GetLineCache().Reset(*this); }

const uint8_t* apImage::GetLinePointer(int32_t x, int32_t y, int32_t n) {
    return GetLineCache().GetLine(*this, x, y, n);
}

// Crop and orientation together identify which transformed lines a cache holds.
void apImage::GetTransformKey(int32_t key[5]) const {
    const IntRect& c = m_transform.GetPixelCrop();
    key[0] = c.x;
    key[1] = c.y;
    key[2] = c.width;
    key[3] = c.height;
    key[4] = m_transform.GetOrientation();
}

IxaImage* apImage::DecodeWhole(IxaFile* file) { return ImageOpener::OpenIxaImage(file, m_forcedFormat); }

LineImage* apImage::DecodeLines(IxaFile* file) { return ImageOpener::OpenLineImage(file, m_forcedFormat); }

void apImage::UpdateProfileKey() {
    m_profileKey = ColorProfileKey(m_sourceInfo.GetIccProfileData(), m_sourceInfo.GetIccProfileSize());
}

SourceColorProfile apImage::RowProfile() const {
    SourceColorProfile profile;
    // A key of 0 means the source has no profile, and the empty profile is returned.
    if (m_profileKey == 0) return profile;
    profile.bytes = m_sourceInfo.GetIccProfileData();
    profile.size = m_sourceInfo.GetIccProfileSize();
    profile.key = m_profileKey;
    return profile;
}

uint8_t* apImage::Temp(uint64_t bytes) {
    // Grows and never shrinks, so growth moves the buffer; a pointer from Temp is stale after any
    // later call that uses Temp, ConvertSpan included.
    if (m_temp.size() < bytes) m_temp.resize(bytes);
    return m_temp.data();
}

// n source pixels of a row from column sourceX, converted into out.
void apImage::ConvertSpan(const SourceRows& rows, const uint8_t* row, int64_t sourceX, int32_t n, uint8_t* out) {
    const PixelFormat& source = rows.format;
    const int bits = source.GetBitsPerPixel();
    const uint8_t* span = row + sourceX * bits / 8;
    // A packed span starting mid-byte, such as 4-bit pixels from column 3 (bit 12), is repacked so
    // its first pixel is at bit 0.
    if (bits < 8 && (sourceX * bits) % 8 != 0) {
        // Move the first pixel to bit 0, as the column walk packs it.
        uint8_t* temp = Temp((static_cast<uint64_t>(n) * bits + 7) / 8);
        SourceRows one = rows;
        one.rows = nullptr;
        one.base = const_cast<uint8_t*>(row);
        one.stride = 0;
        // A stride of 0 with row step 0 makes RepackPixels read only the given row.
        RepackPixels(one, 0, 0, sourceX, n, bits, temp);
        span = temp;
    }
    const SourceColorProfile profile = RowProfile();
    if (source.IsEqual(m_workingPixelFormat))
        std::memcpy(out, span, static_cast<uint64_t>(n) * (bits / 8));
    else
        source.ConvertRow(span, out, m_workingPixelFormat, static_cast<uint32_t>(n), true, &profile);
}

bool apImage::ReadTransformedLine(int32_t x, int32_t y, int32_t n, uint8_t* out) {
    const int bits = m_workingPixelFormat.GetBitsPerPixel();
    // Working formats must be whole bytes per pixel, because out is addressed in bytes.
    if (bits == 0 || bits % 8 != 0 || !m_imageCache) return false;
    // Only the decode of this image: another image may have taken the entry.
    const SourceImageInfo* entry = m_imageCache->GetCurrentEntry();
    SourceRows rows;
    if (entry->GetFileName() != m_fileName || !entry->GetRows(rows)) return false;
    const IntRect& c = m_transform.GetPixelCrop();
    const IntSize size = GetSize();
    // Bounds are in transformed coordinates: the span must lie on one row inside GetSize().
    if (x < 0 || n <= 0 || y < 0 || static_cast<int64_t>(x) + n > size.width || y >= size.height) return false;
    // The crop must also lie inside the decoded rows, which may not match the header's size.
    if (c.x < 0 || c.y < 0 || c.width <= 0 || c.height <= 0 || static_cast<int64_t>(c.x) + c.width > rows.width ||
        static_cast<int64_t>(c.y) + c.height > rows.height)
        return false;

    const PixelFormat& source = rows.format;
    const int sourceBits = source.GetBitsPerPixel();
    const int sourceBytes = sourceBits / 8;
    const int bytes = bits / 8;
    const bool same = source.IsEqual(m_workingPixelFormat);
    const SourceColorProfile profile = RowProfile();
    const int orientation = m_transform.GetOrientation();
    const int8_t* a = kOrientationTable[orientation];

    // Even orientations keep source rows as rows: 0 reads top-down forward, 2 bottom-up reversed,
    // 4 top-down reversed, and 6 bottom-up forward.
    if (!(orientation & 1)) {
        // Row-wise: one span of one source row, forward or reversed.
        const bool bottomUp = orientation == 2 || orientation == 6;
        const bool forward = orientation == 0 || orientation == 6;
        const int64_t sourceY = bottomUp ? static_cast<int64_t>(c.y) + c.height - 1 - y : static_cast<int64_t>(c.y) + y;
        // Reversed spans start from the right: crop x 10, width 100, x 0, n 20 gives source
        // columns 90 to 109, with 109 written first.
        const int64_t sourceX =
            forward ? static_cast<int64_t>(c.x) + x : static_cast<int64_t>(c.x) + c.width - x - n;
        const uint8_t* row = rows.Row(sourceY);
        if (forward) {
            ConvertSpan(rows, row, sourceX, n, out);
        } else if (bytes < sourceBytes || sourceBits < 8) {
            // Reverse in the narrower format.
            ConvertSpan(rows, row, sourceX, n, out);
            ReversePixels(out, n, bytes);
        } else if (!same) {
            const uint64_t spanBytes = static_cast<uint64_t>(n) * sourceBytes;
            uint8_t* temp = Temp(spanBytes);
            std::memcpy(temp, row + sourceX * sourceBytes, spanBytes);
            ReversePixels(temp, n, sourceBytes);
            source.ConvertRow(temp, out, m_workingPixelFormat, static_cast<uint32_t>(n), true, &profile);
        } else {
            // With equal formats the reversal copies straight into out.
            ReverseCopy(row + sourceX * sourceBytes, out, n, bytes);
        }
        return true;
    }

    // Quarter turns: walk a source column (a2 is 0 and a3 the row step).
    const int64_t sourceX = c.x + a[0] * static_cast<int64_t>(c.width - 1) + a[2] * static_cast<int64_t>(x) +
                            a[4] * static_cast<int64_t>(y);
    const int64_t sourceY = c.y + a[1] * static_cast<int64_t>(c.height - 1) + a[3] * static_cast<int64_t>(x) +
                            a[5] * static_cast<int64_t>(y);
    const int32_t step = a[3];
    if (sourceBits < 8) {
        uint8_t* temp = Temp((static_cast<uint64_t>(n) * sourceBits + 7) / 8);
        // Packed pixels are gathered down the column into bit-0 order, then converted.
        RepackPixels(rows, sourceY, step, sourceX, n, sourceBits, temp);
        source.ConvertRow(temp, out, m_workingPixelFormat, static_cast<uint32_t>(n), true, &profile);
        return true;
    }
    // With equal formats the column is walked straight into out; otherwise it goes through Temp
    // first.
    uint8_t* walked = same ? out : Temp(static_cast<uint64_t>(n) * sourceBytes);
    WalkColumn(rows, sourceY, step, sourceX * sourceBytes, n, sourceBytes, walked);
    if (!same) source.ConvertRow(walked, out, m_workingPixelFormat, static_cast<uint32_t>(n), true, &profile);
    return true;
}

bool apImage::DrawAveraged(IxaImage& destination) {
    const int64_t w = destination.GetWidth(), h = destination.GetHeight();
    // Only downscaling is handled; the destination must have pixels.
    if (w <= 0 || h <= 0 || !destination.HasPixels()) return false;
    // Fails unless the working format, after Prepare, is exactly the destination's format.
    if (!Prepare(GetDisplayPixelFormat(destination.GetFormat())) ||
        m_workingPixelFormat.IsDifferent(destination.GetFormat()) || !m_imageCache)
        return false;
    const SourceImageInfo* entry = m_imageCache->GetCurrentEntry();
    SourceRows rows;
    if (!entry || entry->GetFileName() != m_fileName || !entry->GetRows(rows)) return false;
    const IntRect& c = m_transform.GetPixelCrop();
    if (c.x < 0 || c.y < 0 || c.width <= 0 || c.height <= 0 || static_cast<int64_t>(c.x) + c.width > rows.width ||
        static_cast<int64_t>(c.y) + c.height > rows.height)
        return false;
    const IntSize size = GetSize();
    const int64_t w0 = size.width, h0 = size.height;
    if (w > w0 || h > h0) return false;

    // The source's own pixels are averaged where they allow it, and only the
    // small result converted; else each row is converted first.
    const bool inSource = AveragesByLane(rows.format);
    const PixelFormat& lanesFormat = inSource ? rows.format : m_workingPixelFormat;
    if (!AveragesByLane(lanesFormat)) return false;
    const int laneBytes = lanesFormat.GetBitsPerChannel() / 8;
    const int pixelBytes = lanesFormat.GetBytesPerPixel();
    const int lanes = pixelBytes / laneBytes;
    // The 32-bit column sums hold bands of up to 2^24 rows of bytes or 2^16
    // rows of words.
    const int64_t band = (h0 + h - 1) / h, across = (w0 + w - 1) / w;
    if (std::max(band, across) > (laneBytes == 1 ? int64_t{1} << 24 : int64_t{1} << 16)) return false;

    // Destination column j covers the transformed columns from j * w0 / w up
    // to (j + 1) * w0 / w, and rows likewise; a coordinate's bin is the last
    // whose start is not above it.
    const auto bin = [](int64_t t, int64_t n, int64_t bins) { return static_cast<int32_t>(((t + 1) * bins - 1) / n); };
    // The crop is read in the source's own order, a row at a time: each
    // source column lands in a destination column, each source row in a
    // destination row; a quarter turn swaps them.
    const int8_t* a = kOrientationTable[m_transform.GetOrientation()];
    // Quarter turns have a2 zero, as ReadTransformedLine relies on.
    const bool turned = a[2] == 0;
    const int64_t cw = c.width, ch = c.height;
    std::vector<int32_t> columnBin(static_cast<size_t>(cw)), rowBin(static_cast<size_t>(ch));
    for (int64_t u = 0; u < cw; ++u) {
        // t is the transformed coordinate of source column u; mirrored (a0 1, a2 -1) it is cw - 1
        // - u, and turned it becomes a destination row.
        const int64_t t = (u - a[0] * (cw - 1)) * (turned ? a[4] : a[2]);
        columnBin[static_cast<size_t>(u)] = turned ? bin(t, h0, h) : bin(t, w0, w);
    }
    for (int64_t v = 0; v < ch; ++v) {
        const int64_t t = (v - a[1] * (ch - 1)) * (turned ? a[3] : a[5]);
        rowBin[static_cast<size_t>(v)] = turned ? bin(t, w0, w) : bin(t, h0, h);
    }

    // Consecutive source rows of one bin are summed column by column, then
    // each run of columns of one bin gives a pixel of the means.
    const auto laneCount = static_cast<size_t>(cw * lanes);
    std::vector<uint32_t> sums(laneCount);
    // The converted-row buffer is needed only when averaging in the working format.
    std::vector<uint8_t> line(inSource ? 0 : static_cast<size_t>(cw * pixelBytes));
    const int64_t meansStride = w * pixelBytes;
    std::vector<uint8_t> means(static_cast<size_t>(meansStride * h));
    // Unturned, successive column bins step across a destination row; turned, they step down a
    // destination column.
    const int64_t moving = turned ? meansStride : pixelBytes;  // between the bins of source columns
    for (int64_t v = 0; v < ch;) {
        const int32_t fixed = rowBin[static_cast<size_t>(v)];
        int64_t count = 0;
        // Rows of one bin are adjacent in the source, so each band is summed and written before
        // the next one starts.
        for (; v < ch && rowBin[static_cast<size_t>(v)] == fixed; ++v, ++count) {
            const uint8_t* row = line.data();
            if (inSource)
                row = rows.Row(c.y + v) + static_cast<int64_t>(c.x) * pixelBytes;
            else
                ConvertSpan(rows, rows.Row(c.y + v), c.x, static_cast<int32_t>(cw), line.data());
            if (laneBytes == 1)
                AddLanes<uint8_t>(row, laneCount, count == 0, sums.data());
            else
                AddLanes<uint16_t>(row, laneCount, count == 0, sums.data());
        }
        // The band's bin fixes a destination row, or a destination column when turned.
        uint8_t* out = means.data() + (turned ? fixed * int64_t{pixelBytes} : fixed * meansStride);
        if (laneBytes == 1)
            WriteBinMeans<uint8_t>(sums.data(), cw, lanes, columnBin.data(), count, out, moving);
        else
            WriteBinMeans<uint16_t>(sums.data(), cw, lanes, columnBin.data(), count, out, moving);
    }
    for (int64_t r = 0; r < h; ++r) {
        const uint8_t* from = means.data() + r * meansStride;
        uint8_t* to = destination.GetPixelAddress(0, static_cast<int32_t>(r));
        // Means kept in the source format are converted row by row into the destination; in the
        // working format they are copied.
        if (lanesFormat.IsEqual(m_workingPixelFormat))
            std::memcpy(to, from, static_cast<size_t>(meansStride));
        else
            lanesFormat.ConvertRow(from, to, m_workingPixelFormat, static_cast<uint32_t>(w), true);
    }
    return true;
}
