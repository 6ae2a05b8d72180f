// The Exiv2 implementation of the metadata carrier and the Exiv2 I/O object
// over an IxaFile through which Exiv2 reads the program's files.
#pragma once

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <string>

#include "formats/metadata.h"

class IxaFile;

// The carrier's four parts.
struct ExivMetadataBlock {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    std::string comment;
};

class hlExiv : public hlMetadata {
public:
    hlExiv() = default;
    // Copies the parts of another Exiv2 carrier (nothing of any other kind).
    explicit hlExiv(const hlMetadata& other);

    bool HasExif() const override { return !m_block.exif.empty(); }
    bool HasIptc() const override { return !m_block.iptc.empty(); }
    bool HasXmp() const override { return !m_block.xmp.empty(); }
    bool ReadFromFile(IxaFile* file) override;
    bool GetExifFloat(uint16_t tag, float* value) const override;
    bool GetExifShort(uint16_t tag, int16_t* value) const override;
    void WriteToFile(const String& path) const override;
    void UpdateForImage(const BasicImageInfo& output) override;
    ExivMetadataBlock* GetExifData() override { return &m_block; }

    const ExivMetadataBlock& Block() const { return m_block; }
    // The value of the first Exif entry with that tag number, whatever its
    // directory; null when none has one.
    const Exiv2::Value* FindExifTag(uint16_t tag) const;
    // Sets an XMP entry only when the key names XMP and the entry exists.
    void UpdateXmpValue(const char* key, const Exiv2::Value& value);

private:
    ExivMetadataBlock m_block;
};

// Exiv2's I/O over an IxaFile that it neither owns nor closes. Made, it saves
// the position and seeks to 0; destroyed, it gives back the views it took
// (Exiv2 maps a TIFF and never unmaps it) and restores the position.
class IxaFileIo : public Exiv2::BasicIo {
public:
    explicit IxaFileIo(IxaFile* file);
    ~IxaFileIo() override;

    int open() override { return 0; }
    int close() override { return 0; }
    long write(const Exiv2::byte* data, long count) override;
    long write(Exiv2::BasicIo& source) override;
    int putb(Exiv2::byte data) override;
    Exiv2::DataBuf read(long count) override;
    long read(Exiv2::byte* buffer, long count) override;
    int getb() override;
    void transfer(Exiv2::BasicIo& source) override;
    int seek(long offset, Position origin) override;
    Exiv2::byte* mmap(bool writeable = false) override;
    int munmap() override;
    long tell() const override;
    size_t size() const override;
    bool isopen() const override { return true; }
    int error() const override { return m_file ? 0 : 1; }
    bool eof() const override;
    std::string path() const override;

    // Views taken through mmap and not yet given back.
    int32_t GetViewCount() const { return m_views; }

private:
    IxaFile* m_file;
    int64_t m_savedPosition = 0;
    int32_t m_views = 0;
};
