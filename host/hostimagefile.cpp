#include "host/hostimagefile.h"

#include <lcms2.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/file.h"
#include "base/memroutines.h"
#include "formats/codec.h"
#include "formats/exivmetadata.h"
#include "formats/imageinfo.h"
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

// The host's layout of a model at 8 or 16 bits.
PixelFormat HostFormatOf(HostModel model, int32_t bits) {
    const bool deep = bits == 16;
    switch (model) {
        case HostModel::Gray: return PixelFormat::FromCode(deep ? 11 : 10);
        case HostModel::Rgb: return PixelFormat::FromCode(deep ? 24 : 19);
        case HostModel::Cmyk: return PixelFormat::FromCode(deep ? 28 : 23);
        case HostModel::Lab: return PixelFormat::FromCode(deep ? TYPE_Lab_16 : TYPE_Lab_8);
    }
    return PixelFormat();
}

// Every row in the file's own model at 8 or 16 bits (alpha left out). A
// file that ends early keeps black rows after the last one read; false when
// not even the first could be read.
bool ReadSamples(IxaFile* file, HostSourceImage& image) {
    std::unique_ptr<FormatDecoder, DecoderDeleter> decoder(OpenDecoderForFile(file));
    if (!decoder || !decoder->BeginRead()) return false;
    const ImageInfo& info = *decoder->GetInfo();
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
    // Zero on demand, never filled: a huge declared picture that breaks off
    // early costs only the rows read. One the machine could not hold is
    // refused: a reader may deliver every row of a tiny file.
    image.samples = HostSamples();
    const PixelFormat held = HostFormatOf(image.model, image.bits);
    bool allocated = ImageMemoryFits(info.GetHeight(), rowBytes);
    try {
        if (allocated) image.samples.resize(rowBytes * info.GetHeight());
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) {
        // The size of the samples as the host holds them, not as the file does.
        ReportCodecError(FormatOutOfMemoryText(info.GetWidth(), info.GetHeight(), held, false).utf8_str());
        return false;
    }
    ImageLine line(image.width, held, image.samples.data(), info.GetPalette());
    uint32_t rows = 0;
    for (; rows < info.GetHeight(); ++rows) {
        line.SetData(image.samples.data() + rowBytes * rows);
        if (!decoder->ReadNextRow(line)) break;
    }
    return rows > 0;
}

}  // namespace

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
    image.width = width;
    image.height = height;
    image.samples.assign(rgb, rgb + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    return image;
}

bool ReadHostSourceImage(const std::string& path, HostSourceImage& image, std::string* error) {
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
    if (!ReadSamples(file.get(), image)) return fail("cannot decode " + path);

    image.xResolution = info.GetXResolution();
    image.yResolution = info.GetYResolution();
    UprightHostPicture(image.samples, image.width, image.height, static_cast<size_t>(image.BytesPerPixel()),
                       image.xResolution, image.yResolution, info.GetMetadata());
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
