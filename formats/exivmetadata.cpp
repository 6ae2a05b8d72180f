#include "formats/exivmetadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "base/file.h"
#include "formats/imageinfo.h"

namespace {

// IxaFile transfers take 32-bit counts.
constexpr long kMaxPiece = 0x40000000;

std::mutex s_xmpMutex;

void LockXmp(void* data, bool lock) {
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// The library's warnings about odd files are of no use to the user.
void DiscardExivMessage(int, const char*) {}

// Resolution in dots per inch as a rational in 1/10000, saturated to the
// 32-bit numerator (NaN and negative values give 0).
Exiv2::URationalValue ResolutionValue(double dpi) {
    double scaled = dpi * 10000.0;
    if (!(scaled > 0)) scaled = 0;
    if (scaled > static_cast<double>(std::numeric_limits<uint32_t>::max()))
        scaled = static_cast<double>(std::numeric_limits<uint32_t>::max());
    Exiv2::URationalValue value;
    value.value_.push_back(Exiv2::URational(static_cast<uint32_t>(scaled), 10000));
    return value;
}

}  // namespace

// ---- start and end

void InitMetadataSupport() {
    Exiv2::LogMsg::setHandler(DiscardExivMessage);
    Exiv2::XmpParser::initialize(LockXmp, &s_xmpMutex);
}

void ShutdownMetadataSupport() { Exiv2::XmpParser::terminate(); }

// ---- factories

hlMetadata* CreateExivMetadata() { return new (std::nothrow) hlExiv; }

hlMetadata* CloneExivMetadata(const hlMetadata& other) {
    try {
        return new hlExiv(other);
    } catch (...) {
        return nullptr;
    }
}

// ---- hlExiv

hlExiv::hlExiv(const hlMetadata& other) {
    if (const auto* exiv = dynamic_cast<const hlExiv*>(&other)) m_block = exiv->m_block;
}

bool hlExiv::ReadFromFile(IxaFile* file) {
    if (!file) return false;
    try {
        // The image object owns the I/O object; deleting it restores the position.
        auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new IxaFileIo(file)));
        std::unique_ptr<Exiv2::Image> owned(image.release());
        if (!owned) return false;
        owned->readMetadata();
        ExivMetadataBlock block;
        block.exif = owned->exifData();
        block.iptc = owned->iptcData();
        block.xmp = owned->xmpData();
        block.comment = owned->comment();
        owned.reset();
        m_block = std::move(block);
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    } catch (...) {
    }
    return HasExif() || HasIptc();
}

const Exiv2::Value* hlExiv::FindExifTag(uint16_t tag) const {
    for (const Exiv2::Exifdatum& datum : m_block.exif) {
        if (datum.tag() != tag) continue;
        try {
            return &datum.value();
        } catch (...) {
            return nullptr;  // an entry without a value
        }
    }
    return nullptr;
}

bool hlExiv::GetExifFloat(uint16_t tag, float* value) const {
    try {
        const Exiv2::Value* found = FindExifTag(tag);
        if (!found || found->count() < 1) return false;
        *value = found->toFloat(0);
        return true;
    } catch (...) {
        return false;
    }
}

bool hlExiv::GetExifShort(uint16_t tag, int16_t* value) const {
    try {
        const Exiv2::Value* found = FindExifTag(tag);
        if (!found || found->count() < 1) return false;
        *value = static_cast<int16_t>(static_cast<uint16_t>(found->toLong(0)));
        return true;
    } catch (...) {
        return false;
    }
}

void hlExiv::WriteToFile(const String& path) const {
    // Through FileIo: a path text given to the factory could name a network
    // address or standard input.
    auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(path.c_str())));
    std::unique_ptr<Exiv2::Image> owned(image.release());
    if (!owned) throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType, path.c_str());
    owned->readMetadata();
    owned->setExifData(m_block.exif);
    owned->setIptcData(m_block.iptc);
    owned->setXmpData(m_block.xmp);
    owned->setComment(m_block.comment);
    owned->writeMetadata();
}

void hlExiv::UpdateXmpValue(const char* key, const Exiv2::Value& value) {
    if (!key || !std::strstr(key, "Xmp.")) return;
    auto entry = m_block.xmp.findKey(Exiv2::XmpKey(key));
    if (entry != m_block.xmp.end()) entry->setValue(&value);
}

void hlExiv::UpdateForImage(const BasicImageInfo& output) {
    try {
        const Exiv2::URationalValue x = ResolutionValue(output.GetXResolution());
        const Exiv2::URationalValue y = ResolutionValue(output.GetYResolution());
        // A signed unit on purpose: the TIFF metadata writer filters by type.
        const Exiv2::ShortValue unit(2);
        // Unsigned, as the Exif standard has them: readers drop signed sizes.
        const Exiv2::ULongValue width(output.GetWidth());
        const Exiv2::ULongValue height(output.GetHeight());

        Exiv2::ExifData& exif = m_block.exif;
        exif["Exif.Image.XResolution"].setValue(&x);
        exif["Exif.Image.YResolution"].setValue(&y);
        exif["Exif.Image.ResolutionUnit"].setValue(&unit);
        auto entry = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        if (entry != exif.end()) entry->setValue(&width);
        entry = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
        if (entry != exif.end()) entry->setValue(&height);

        // XMP holds text: a value of any other kind makes its packet unwritable.
        auto text = [](const Exiv2::Value& value) { return Exiv2::XmpTextValue(value.toString()); };
        const Exiv2::XmpTextValue xmpX = text(x), xmpY = text(y), xmpUnit = text(unit);
        const Exiv2::XmpTextValue xmpWidth = text(width), xmpHeight = text(height);
        UpdateXmpValue("Xmp.tiff.XResolution", xmpX);
        UpdateXmpValue("Xmp.tiff.YResolution", xmpY);
        UpdateXmpValue("Xmp.tiff.ResolutionUnit", xmpUnit);
        UpdateXmpValue("Xmp.exif.PixelXDimension", xmpWidth);
        UpdateXmpValue("Xmp.exif.PixelYDimension", xmpHeight);
        UpdateXmpValue("Xmp.tiff.ImageWidth", xmpWidth);
        UpdateXmpValue("Xmp.tiff.ImageLength", xmpHeight);
        // Not in the TIFF schema, but written by photo managers for the height.
        UpdateXmpValue("Xmp.tiff.ImageHeight", xmpHeight);

        // The source's thumbnail does not show the output.
        for (auto it = exif.begin(); it != exif.end();) {
            if (std::strcmp(it->ifdName(), "IFD1") == 0)
                it = exif.erase(it);
            else
                ++it;
        }
    } catch (...) {
        // The metadata stays as far as it was adapted; the image is unaffected.
    }
}

// ---- orientation

int GetImageOrientation(const hlMetadata& metadata) {
    const auto* exiv = dynamic_cast<const hlExiv*>(&metadata);
    if (!exiv) return 1;
    const ExivMetadataBlock& block = exiv->Block();
    long value = 0;
    try {
        // The primary image's tag only: maker notes reuse the number.
        auto exif = block.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        auto xmp = block.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        if (exif != block.exif.end() && exif->count() > 0)
            value = exif->toLong(0);
        else if (xmp != block.xmp.end() && xmp->count() > 0)
            value = xmp->toLong(0);
    } catch (...) {
        value = 0;
    }
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

void SetImageOrientation(hlMetadata& metadata, uint16_t orientation) {
    auto* exiv = dynamic_cast<hlExiv*>(&metadata);
    if (!exiv) return;
    ExivMetadataBlock& block = *exiv->GetExifData();
    try {
        auto exif = block.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (exif != block.exif.end()) *exif = orientation;
        exiv->UpdateXmpValue("Xmp.tiff.Orientation", Exiv2::XmpTextValue(std::to_string(orientation)));
    } catch (...) {
    }
}

// ---- IxaFileIo

IxaFileIo::IxaFileIo(IxaFile* file) : m_file(file) {
    if (!m_file) return;
    m_savedPosition = m_file->Tell();
    m_file->Seek(0, 0);
}

IxaFileIo::~IxaFileIo() {
    if (!m_file) return;
    // Only this object's views: another user of the file (the TIFF library
    // reading the same mapping) keeps its own.
    for (; m_views > 0; --m_views) m_file->ReleaseView();
    m_file->Seek(m_savedPosition, 0);
}

long IxaFileIo::write(const Exiv2::byte* data, long count) {
    if (!m_file || !data || count <= 0) return 0;
    long done = 0;
    while (done < count) {
        const auto piece = static_cast<uint32_t>(std::min(count - done, kMaxPiece));
        const uint32_t written = m_file->Write(data + done, piece);
        done += written;
        if (written != piece) break;
    }
    return done;
}

long IxaFileIo::write(Exiv2::BasicIo&) { return 0; }

int IxaFileIo::putb(Exiv2::byte data) {
    if (!m_file) return -1;
    return m_file->Write(&data, 1) == 1 ? data : -1;
}

Exiv2::DataBuf IxaFileIo::read(long count) {
    // As Exiv2's own file I/O: a count beyond the file is a damaged length
    // field, not a reason to allocate.
    if (count < 0 || static_cast<size_t>(count) > size()) throw Exiv2::Error(Exiv2::kerInvalidMalloc);
    Exiv2::DataBuf buffer(count);
    buffer.size_ = read(buffer.pData_, count);
    return buffer;
}

long IxaFileIo::read(Exiv2::byte* buffer, long count) {
    if (!m_file || !buffer || count <= 0) return 0;
    long done = 0;
    while (done < count) {
        const auto piece = static_cast<uint32_t>(std::min(count - done, kMaxPiece));
        const uint32_t got = m_file->Read(buffer + done, piece);
        done += got;
        if (got != piece) break;
    }
    return done;
}

int IxaFileIo::getb() {
    Exiv2::byte value = 0;
    if (!m_file || m_file->Read(&value, 1) != 1) return -1;
    return value;
}

void IxaFileIo::transfer(Exiv2::BasicIo&) {}

int IxaFileIo::seek(long offset, Position origin) {
    if (!m_file) return 1;
    const int from = origin == beg ? 0 : origin == cur ? 1 : 2;
    const int64_t result = m_file->Seek(offset, from);
    if (result < 0) return 1;
    if (from == 0 && result != offset) return 1;
    return 0;
}

Exiv2::byte* IxaFileIo::mmap(bool) {
    if (!m_file) throw Exiv2::Error(Exiv2::kerCallFailed, path(), "mmap", "no file");
    const void* view = m_file->MapView();
    ++m_views;
    if (!view) {
        m_file->ReleaseView();
        --m_views;
        throw Exiv2::Error(Exiv2::kerCallFailed, path(), "mmap", "cannot map the file");
    }
    // Read-only: Exiv2 asks for a writeable mapping only to write in place,
    // which nothing does through this object.
    return static_cast<Exiv2::byte*>(const_cast<void*>(view));
}

int IxaFileIo::munmap() {
    if (m_file && m_views > 0) {
        m_file->ReleaseView();
        --m_views;
    }
    return 0;
}

long IxaFileIo::tell() const { return m_file ? static_cast<long>(m_file->Tell()) : -1; }

size_t IxaFileIo::size() const {
    if (!m_file) return static_cast<size_t>(-1);
    const int64_t bytes = m_file->GetSize();
    return bytes < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(bytes);
}

bool IxaFileIo::eof() const {
    // At or past the end: a disk file may be positioned beyond its end, where
    // "equal" would never become true and a reading loop would not stop.
    return !m_file || m_file->Tell() >= m_file->GetSize();
}

std::string IxaFileIo::path() const { return m_file ? std::string(m_file->GetName().c_str()) : std::string(); }
