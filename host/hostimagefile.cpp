#include "host/hostimagefile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/file.h"
#include "formats/codec.h"
#include "formats/exivmetadata.h"
#include "formats/ixaimagecodec.h"
#include "host/hostorientation.h"

namespace {

struct FileCloser {
    void operator()(IxaFile* file) const { CloseFile(file); }
};

// The reader's complaints while the host reads a file (damaged data read only
// in part, say): the host has no message boxes, so they go to stderr.
const std::string* s_readingPath = nullptr;

void PrintReadingError(const char* text) {
    std::fprintf(stderr, "amplora-host: %s: %s\n", s_readingPath ? s_readingPath->c_str() : "", text);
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

bool ReadHostSourceImage(const std::string& path, HostSourceImage& image, std::string* error) {
    auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    ReadingErrorScope messages(path);
    std::unique_ptr<IxaFile, FileCloser> file(new Win32DiskFile(path.c_str(), Win32DiskFile::kReadOnly));
    if (!static_cast<Win32DiskFile*>(file.get())->IsOpen()) return fail("cannot open " + path);
    ImageInfo info;
    if (!ReadImageFileInfo(file.get(), info, kOpenMetadata, String()))
        return fail("not an image the host can read: " + path);
    IxaImage* loaded = LoadIxaImage(file.get(), PixelFormat::FromCode(19));
    if (!loaded) return fail("cannot decode " + path);
    image.width = loaded->GetWidth();
    image.height = loaded->GetHeight();
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    image.rgb.resize(rowBytes * static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(image.rgb.data() + rowBytes * static_cast<size_t>(y), loaded->GetPixelAddress(0, y), rowBytes);
    DeleteIxaImage(&loaded);

    image.xResolution = info.GetXResolution();
    image.yResolution = info.GetYResolution();
    UprightHostPicture(image.rgb, image.width, image.height, 3, image.xResolution, image.yResolution,
                       info.GetMetadata());
    const size_t slash = path.find_last_of('/');
    image.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (info.GetIccProfileSize() > 0)
        image.iccProfile.assign(info.GetIccProfileData(), info.GetIccProfileData() + info.GetIccProfileSize());
    if (hlMetadata* metadata = info.GetMetadata())
        if (const ExivMetadataBlock* block = metadata->GetExifData())
            EncodeHostMetadata(*block, image.exif, image.iptc, image.xmp);
    return true;
}
