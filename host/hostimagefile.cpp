#include "host/hostimagefile.h"

#include <lcms2.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/memroutines.h"
#include "formats/codec.h"
#include "formats/exivmetadata.h"
#include "formats/imageinfo.h"
#include "formats/metadata.h"
#include "host/hostorientation.h"
#include "libs/wxkr/units.h"

namespace {

struct FileCloser {
    void operator()(IxaFile* file) const { CloseFile(file); }
};

// The reader's complaints while the host reads a file (damaged data read only
// in part, say): the host has no message boxes, so they go to stderr.
const std::string* s_readingPath = nullptr;

void PrintReadingError(const char* text) {
    const std::string path = s_readingPath ? *s_readingPath : std::string();
    // The TIFF library's texts begin with the name the reader opened the file by.
    const bool named =
        text && !path.empty() && std::strncmp(text, path.c_str(), path.size()) == 0 && text[path.size()] == ':';
    if (named)
        std::fprintf(stderr, "amplora-host: %s\n", text);
    else
        std::fprintf(stderr, "amplora-host: %s: %s\n", path.c_str(), text);
}

struct ReadingErrorScope {
    explicit ReadingErrorScope(const std::string& path) : saved(s_codecErrorHandler) {
        s_readingPath = &path;
        s_codecErrorHandler = PrintReadingError;
    }
    ~ReadingErrorScope() {
        s_codecErrorHandler = saved;
        s_readingPath = nullptr;
    }
    CodecMessageHandler saved;
};

struct DecoderDeleter {
    void operator()(FormatDecoder* decoder) const { DeleteDecoder(decoder); }
};

// The picture as the host holds the file's: size, model and depth (alpha left
// out). False for a size the host cannot hold.
bool Describe(const ImageInfo& info, HostSourceImage& image) {
    const PixelFormat format = info.GetPixelFormat();
    switch (format.GetColorModelCountingAlpha(false)) {
        case kColorModelGray: case kColorModelAlphaGray: image.model = HostModel::Gray; break;
        case kColorModelCmyk: image.model = HostModel::Cmyk; break;
        case kColorModelLab: image.model = HostModel::Lab; break;
        default: image.model = HostModel::Rgb; break;
    }
    image.bits = format.GetBitsPerChannel() > 8 && !format.IsPaletted() ? 16 : 8;
    const uint64_t rowBytes = static_cast<uint64_t>(info.GetWidth()) * static_cast<uint64_t>(image.BytesPerPixel());
    if (info.GetWidth() == 0 || info.GetHeight() == 0 || info.GetWidth() > INT32_MAX || info.GetHeight() > INT32_MAX ||
        rowBytes > INT32_MAX)
        return false;
    image.width = static_cast<int32_t>(info.GetWidth());
    image.height = static_cast<int32_t>(info.GetHeight());
    return true;
}

void ReportOutOfMemory(const HostSourceImage& image, const PixelFormat& format) {
    ReportCodecError(FormatOutOfMemoryText(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                                           format, false)
                         .utf8_str());
}

// Whether whole pictures of these formats, the described picture's size, fit
// in the image budget together; else says the out-of-memory text of the first
// that does not fit beside those before it.
bool FitTogether(const HostSourceImage& image, const std::vector<PixelFormat>& formats) {
    const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    uint64_t total = 0;
    for (const PixelFormat& format : formats) {
        const auto bytesPerPixel = static_cast<uint64_t>(format.GetBytesPerPixel());
        const uint64_t bytes = pixels <= UINT64_MAX / std::max<uint64_t>(bytesPerPixel, 1) ? pixels * bytesPerPixel
                                                                                          : UINT64_MAX;
        total = bytes <= UINT64_MAX - total ? total + bytes : UINT64_MAX;
        if (!ImageMemoryFits(total)) {
            ReportOutOfMemory(image, format);
            return false;
        }
    }
    return true;
}

// Zero samples for the described picture from the image budget, untouched;
// false after saying so when the budget cannot cover them.
bool HoldSamples(HostSourceImage& image) {
    image.samples = HostSamples();
    try {
        image.samples.resize(image.RowBytes() * static_cast<size_t>(image.height));
        return true;
    } catch (const std::bad_alloc&) {
        // The size of the samples as the host holds them, not as the file does.
        ReportOutOfMemory(image, HostPixelFormat(image.model, image.bits));
        return false;
    }
}

// Every row in the file's own model at 8 or 16 bits (alpha left out), into
// the samples held for it unless the reader describes another picture. A
// file that ends early keeps black rows after the last one read; false when
// not even the first could be read.
bool ReadSamples(IxaFile* file, HostSourceImage& image) {
    std::unique_ptr<FormatDecoder, DecoderDeleter> decoder(OpenDecoderForFile(file));
    if (!decoder || !decoder->BeginRead()) return false;
    const ImageInfo& info = *decoder->GetInfo();
    HostSourceImage described;
    if (!Describe(info, described)) return false;
    if (described.width != image.width || described.height != image.height || described.model != image.model ||
        described.bits != image.bits || image.samples.size() != described.RowBytes() * info.GetHeight()) {
        image.width = described.width;
        image.height = described.height;
        image.model = described.model;
        image.bits = described.bits;
        if (!HoldSamples(image)) return false;
    }
    const size_t rowBytes = image.RowBytes();
    ImageLine line(image.width, HostPixelFormat(image.model, image.bits), image.samples.data(), info.GetPalette());
    uint32_t rows = 0;
    for (; rows < info.GetHeight(); ++rows) {
        line.SetData(image.samples.data() + rowBytes * rows);
        if (!decoder->ReadNextRow(line)) break;
    }
    return rows > 0;
}

}  // namespace

PixelFormat HostPixelFormat(HostModel model, int32_t bits) {
    const bool deep = bits == 16;
    switch (model) {
        case HostModel::Gray: return PixelFormat::FromCode(deep ? 11 : 10);
        case HostModel::Rgb: return PixelFormat::FromCode(deep ? 24 : 19);
        case HostModel::Cmyk: return PixelFormat::FromCode(deep ? 28 : 23);
        case HostModel::Lab: return PixelFormat::FromCode(deep ? TYPE_Lab_16 : TYPE_Lab_8);
    }
    return PixelFormat();
}

void EncodeHostMetadata(const ExivMetadataBlock& block, std::vector<uint8_t>& exif, std::vector<uint8_t>& iptc,
                        std::vector<uint8_t>& xmp) {
    exif.clear();
    iptc.clear();
    xmp.clear();
    try {
        if (!block.exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, block.exif);
            exif.assign(blob.begin(), blob.end());
        }
    } catch (...) {
        exif.clear();
    }
    try {
        if (!block.iptc.empty()) {
            const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(block.iptc);
            if (buffer.pData_ && buffer.size_ > 0) iptc.assign(buffer.pData_, buffer.pData_ + buffer.size_);
        }
    } catch (...) {
        iptc.clear();
    }
    try {
        if (!block.xmp.empty()) {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, block.xmp) == 0) xmp.assign(packet.begin(), packet.end());
        }
    } catch (...) {
        xmp.clear();
    }
}

HostSourceImage HostRgbPicture(const uint8_t* rgb, int32_t width, int32_t height) {
    HostSourceImage image;
    try {
        image.samples.assign(rgb, rgb + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    } catch (const std::bad_alloc&) {
        return HostSourceImage();
    }
    image.width = width;
    image.height = height;
    return image;
}

bool ReadHostSourceImage(const std::string& path, HostSourceImage& image, std::string* error,
                         const HostCopiesBeside& beside) {
    auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    ReadingErrorScope messages(path);
    std::unique_ptr<IxaFile, FileCloser> file(new Win32DiskFile(path.c_str(), Win32DiskFile::kReadOnly));
    if (!static_cast<Win32DiskFile*>(file.get())->IsOpen()) return fail("cannot open " + path);
    // CMYK and Lab files as they are, not made RGB by the codecs.
    EnableExtendedColorModels();
    ImageInfo info;
    if (!ReadImageFileInfo(file.get(), info, kOpenMetadata, String()))
        return fail("not an image the host can read: " + path);
    // Everything the picture will take is asked for before a reader decodes
    // it: one that could not be held is refused at once, and a reader that
    // decodes the whole picture when it opens finds the samples already held.
    // The reader's own description decides when it differs.
    image.samples = HostSamples();
    if (Describe(info, image)) {
        const PixelFormat held = HostPixelFormat(image.model, image.bits);
        std::vector<PixelFormat> road{held};
        if (beside)
            for (const PixelFormat& format : beside(image)) road.push_back(format);
        // A picture stored turned is copied upright while it is held.
        const hlMetadata* metadata = info.GetMetadata();
        const bool copiedUpright = metadata && GetImageOrientation(*metadata) != 1;
        if (!FitTogether(image, road) || (copiedUpright && !FitTogether(image, {held, held})) || !HoldSamples(image))
            return fail("cannot decode " + path);
    }
    if (!ReadSamples(file.get(), image)) return fail("cannot decode " + path);

    image.xResolution = info.GetXResolution();
    image.yResolution = info.GetYResolution();
    if (!UprightHostPicture(image.samples, image.width, image.height, static_cast<size_t>(image.BytesPerPixel()),
                            image.xResolution, image.yResolution, info.GetMetadata())) {
        ReportOutOfMemory(image, HostPixelFormat(image.model, image.bits));
        return fail("cannot turn " + path + " upright");
    }
    const size_t slash = path.find_last_of('/');
    image.name = slash == std::string::npos ? path : path.substr(slash + 1);
    image.iccProfile.clear();
    if (info.GetIccProfileSize() > 0)
        image.iccProfile.assign(info.GetIccProfileData(), info.GetIccProfileData() + info.GetIccProfileSize());
    if (hlMetadata* metadata = info.GetMetadata())
        if (const ExivMetadataBlock* block = metadata->GetExifData())
            EncodeHostMetadata(*block, image.exif, image.iptc, image.xmp);
    return true;
}
