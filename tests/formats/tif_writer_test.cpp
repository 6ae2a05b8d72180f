/*
 * Tests the TIFF encoder end to end. Each test sets the encoder's global options and writes a
 * pattern image through TifEncoder into a FileRecord held by a RecordingFile. It then reads the
 * bytes back with MemTiff over libtiff, and in one case with Exiv2, to check tags, pixel rows,
 * strip layout, metadata directories and a rewritten Photoshop resource block. Other tests call
 * SerializeExifIfd directly, force write failures through writeLimit and s_writeErrorHandler, and
 * feed formatted text to the library message handlers. Row bytes come from Pattern, so any row can
 * be recomputed when read back.
 */
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/exivmetadata.h"
#include "formats/tifcodec.h"
#include "formats/tifmetadata.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/tif_test_support.h"

using namespace formatstest;

namespace {

// Byte j of row r of a test image.
uint8_t Pattern(uint32_t row, uint64_t j) { return static_cast<uint8_t>(row * 37 + j * 11 + 5); }

// Flags for each stage of a save. rows starts true so that WriteImage's loop runs, and the record
// is shared with the RecordingFile so the bytes outlive the encoder.
struct WriteResult {
    bool header = false;
    bool rows = true;
    bool finished = false;
    std::shared_ptr<FileRecord> record = std::make_shared<FileRecord>();
};

// Writes a pattern image through the framework into memory.
WriteResult WriteImage(const ImageInfo& info, const PixelFormat& rowFormat, int64_t writeLimit = -1,
                       std::vector<std::string>* rowsSent = nullptr) {
    WriteResult result;
    // The limit goes to the record. The failure test sets it to a byte count, and every other
    // caller passes the default of -1.
    result.record->writeLimit = writeLimit;
    TifEncoder encoder;
    result.header = encoder.Open(new RecordingFile(result.record), info);
    ImageLine line(static_cast<int>(info.GetWidth()), rowFormat);
    for (uint32_t y = 0; y < info.GetHeight() && result.rows; ++y) {
        for (uint64_t j = 0; j < line.GetByteCount(); ++j) line.GetData()[j] = Pattern(y, j);
        // The copy is taken before WriteNextRow, so rowsSent holds what the caller passed in,
        // whatever the encoder later does with the line.
        if (rowsSent) rowsSent->emplace_back(reinterpret_cast<char*>(line.GetData()), line.GetByteCount());
        result.rows = encoder.WriteNextRow(line);
        // The caller's row is never changed.
        for (uint64_t j = 0; j < line.GetByteCount() && result.rows; ++j)
            if (line.GetData()[j] != Pattern(y, j)) ADD_FAILURE() << "row " << y << " changed at " << j;
    }
    // Finish runs even after a refused row, so its result reports on a save that was cut short.
    result.finished = encoder.Finish();
    return result;
}

ImageInfo MakeInfo(uint32_t width, uint32_t height, const PixelFormat& format, double dpi = 300) {
    ImageInfo info;
    info.Init(width, height, format, dpi, dpi);
    return info;
}

// The string is copied because MemTiff takes a non-const pointer. The function returns 0 both when
// the bytes do not open and when the tag is absent.
uint16_t Compression(const std::string& bytes) {
    std::string copy = bytes;
    MemTiff tiff(&copy, "r");
    return tiff ? tiff.Field<uint16_t>(TIFFTAG_COMPRESSION) : 0;
}

}  // namespace

// Runs every encoder format in little and then big byte order, setting s_tiffByteOrder before each
// write. It checks the tags and checks that each row reads back as sent, apart from the per-format
// byte changes below.
TEST(TifWriter, EveryFormatReadsBackInBothByteOrders) {
    CodecTestScope scope;
    MessageCapture messages;
    struct Case {
        PixelFormat format;
        uint16_t bits, photometric, samples;
    };
    const Case cases[] = {
        {PixelFormat::FromCode(10), 8, PHOTOMETRIC_MINISBLACK, 1}, {PixelFormat::FromCode(19), 8, PHOTOMETRIC_RGB, 3},
        {PixelFormat::FromCode(22), 8, PHOTOMETRIC_RGB, 4},        {PixelFormat::FromCode(23), 8, PHOTOMETRIC_SEPARATED, 4},
        {PixelFormat::FromCode(11), 16, PHOTOMETRIC_MINISBLACK, 1}, {PixelFormat::FromCode(24), 16, PHOTOMETRIC_RGB, 3},
        {PixelFormat::FromCode(27), 16, PHOTOMETRIC_RGB, 4},       {PixelFormat::FromCode(28), 16, PHOTOMETRIC_SEPARATED, 4},
        {s_lab8Format, 8, PHOTOMETRIC_CIELAB, 3},                  {s_lab16Format, 16, PHOTOMETRIC_CIELAB, 3},
    };
    // There are exactly ten formats, so cases[i] lines up with GetFormats()[i], which the loop
    // checks one by one.
    ASSERT_EQ(TifEncoder().GetFormatCount(), 10);
    for (const char order : {'l', 'b'}) {
        s_tiffByteOrder = order;
        for (int i = 0; i < 10; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << "format " << i << " order " << order);
            EXPECT_TRUE(TifEncoder().GetFormats()[i].IsEqual(c.format));
            ImageInfo info = MakeInfo(7, 5, c.format);
            // Alpha kind 2 must come back as the single ExtraSamples value for formats with alpha.
            // Formats without alpha get no ExtraSamples tag at all.
            info.SetAlphaKind(2);
            std::vector<std::string> sent;
            WriteResult written = WriteImage(info, c.format, -1, &sent);
            ASSERT_TRUE(written.header && written.rows && written.finished);
            std::string bytes = written.record->bytes;
            // A TIFF file begins with II for little-endian or MM for big-endian.
            EXPECT_EQ(bytes.substr(0, 2), order == 'b' ? "MM" : "II");
            MemTiff tiff(&bytes, "r");
            ASSERT_TRUE(tiff);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_BITSPERSAMPLE), c.bits);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_PHOTOMETRIC), c.photometric);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_SAMPLESPERPIXEL), c.samples);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
            EXPECT_FLOAT_EQ(tiff.Field<float>(TIFFTAG_XRESOLUTION), 300.0f);
            uint16_t extraCount = 0;
            uint16_t* extra = nullptr;
            if (c.format.HasAlpha()) {
                ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra), 1);
                ASSERT_EQ(extraCount, 1);
                EXPECT_EQ(extra[0], 2);
            } else {
                EXPECT_EQ(TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra), 0);
            }
            std::vector<uint8_t> scan(static_cast<size_t>(TIFFScanlineSize(tiff.get())));
            // The stored row has the same byte count as the row sent, so only the byte values can
            // differ.
            ASSERT_EQ(scan.size(), sent[0].size());
            for (uint32_t y = 0; y < 5; ++y) {
                ASSERT_EQ(TIFFReadScanline(tiff.get(), scan.data(), y, 0), 1);
                std::string expected = sent[y];
                auto* e = reinterpret_cast<uint8_t*>(expected.data());
                for (uint32_t x = 0; x < 7; ++x) {
                    // Format 22 rows are stored with bytes 0 and 2 of each 4-byte pixel exchanged.
                    // Format 27 likewise exchanges its first and third 2-byte samples in each
                    // 8-byte pixel.
                    if (c.format.Is(22)) std::swap(e[x * 4], e[x * 4 + 2]);
                    if (c.format.Is(27)) {
                        std::swap(e[x * 8], e[x * 8 + 4]);
                        std::swap(e[x * 8 + 1], e[x * 8 + 5]);
                    }
                    // Lab rows change their second and third samples. In 8-bit rows the values
                    // drop by 128 modulo 256, so a sent 5 reads back as 133. In 16-bit rows the
                    // top bit of each sample's second byte is flipped.
                    if (c.format.IsEqual(s_lab8Format)) e[x * 3 + 1] -= 128, e[x * 3 + 2] -= 128;
                    if (c.format.IsEqual(s_lab16Format)) e[x * 6 + 3] ^= 0x80, e[x * 6 + 5] ^= 0x80;
                }
                EXPECT_EQ(std::memcmp(scan.data(), expected.data(), scan.size()), 0) << "row " << y;
            }
        }
    }
    EXPECT_TRUE(messages.Errors().empty());
    EXPECT_TRUE(messages.Warnings().empty());
}

TEST(TifWriter, CompressionAndStripsFollowTheOptions) {
    CodecTestScope scope;
    MessageCapture messages;
    struct Case {
        int option;
        PixelFormat format;
        uint32_t width;
        uint16_t compression;
        uint32_t rowsPerStrip;
    };
    // Non-JPEG strips hold as many rows as fit in 8192 bytes. A 100-pixel row of 3 bytes per pixel
    // is 300 bytes, and 8192/300 gives 27; a 600-byte lab16 row gives 13 and a 30000-byte row
    // gives 1. The JPEG heights are those counts rounded up to a multiple of 8, so 8192/400 = 20
    // becomes 24 for format 23. With option 3, the 16-bit formats stay uncompressed and format 22
    // gets 32946. Options -1 and 7 give no compression.
    const Case cases[] = {
        {-1, PixelFormat::FromCode(19), 100, COMPRESSION_NONE, 27},
        {1, PixelFormat::FromCode(19), 100, COMPRESSION_LZW, 27},
        {2, PixelFormat::FromCode(19), 100, 32946, 27},
        {3, PixelFormat::FromCode(19), 100, COMPRESSION_JPEG, 32},
        {3, PixelFormat::FromCode(10), 300, COMPRESSION_JPEG, 32},
        {3, PixelFormat::FromCode(23), 100, COMPRESSION_JPEG, 24},
        {3, s_lab8Format, 100, COMPRESSION_JPEG, 32},
        {3, s_lab16Format, 100, COMPRESSION_NONE, 13},
        {3, PixelFormat::FromCode(22), 75, 32946, 27},
        {3, PixelFormat::FromCode(24), 50, COMPRESSION_NONE, 27},
        {7, PixelFormat::FromCode(19), 100, COMPRESSION_NONE, 27},
        {1, PixelFormat::FromCode(19), 10000, COMPRESSION_LZW, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " format " << c.format.GetId());
        s_tiffCompression = c.option;
        EXPECT_EQ(TifJpegCompressionAllowed(c.format), !c.format.HasAlpha());
        WriteResult written = WriteImage(MakeInfo(c.width, 40, c.format), c.format);
        ASSERT_TRUE(written.header && written.rows && written.finished);
        std::string bytes = written.record->bytes;
        MemTiff tiff(&bytes, "r");
        ASSERT_TRUE(tiff);
        EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_COMPRESSION), c.compression);
        EXPECT_EQ(tiff.Field<uint32_t>(TIFFTAG_ROWSPERSTRIP), c.rowsPerStrip);
        // Lossless options give the rows back exactly.
        if (c.compression != COMPRESSION_JPEG) {
            std::vector<uint8_t> scan(static_cast<size_t>(TIFFScanlineSize(tiff.get())));
            // Every row is read, so a damaged strip fails here. Afterwards scan holds row 39,
            // whose byte 5 must be Pattern(39, 5) = (1443 + 55 + 5) mod 256 = 223.
            for (uint32_t y = 0; y < 40; ++y) ASSERT_EQ(TIFFReadScanline(tiff.get(), scan.data(), y, 0), 1);
            // Formats whose stored bytes differ from the sent ones, as traced in the first test,
            // skip the byte comparison.
            const bool changed = c.format.Is(22) || c.format.IsEqual(s_lab8Format) || c.format.IsEqual(s_lab16Format);
            if (!changed) {
                EXPECT_EQ(scan[5], Pattern(39, 5));
            }
        }
    }
    EXPECT_TRUE(messages.Warnings().empty());
    EXPECT_TRUE(messages.Errors().empty());
}

TEST(TifWriter, PhotoshopResolutionInfoTakesTheImageResolution) {
    CodecTestScope scope;
    // An unrelated record, a ResolutionInfo with a name, then a short one.
    std::string block;
    // Appends one resource record in this order: the signature, the big-endian id, and the
    // name-length byte plus the name, padded so the pair has even length. Then come the big-endian
    // 32-bit data size and the data, padded to even length.
    auto record = [&](uint16_t id, const std::string& name, const std::string& data) {
        block += "8BIM";
        block += static_cast<char>(id >> 8);
        block += static_cast<char>(id);
        block += static_cast<char>(name.size());
        block += name;
        if ((name.size() + 1) & 1) block += '\0';
        const auto n = static_cast<uint32_t>(data.size());
        for (int s = 24; s >= 0; s -= 8) block += static_cast<char>(n >> s);
        block += data;
        if (data.size() & 1) block += '\0';
    };
    // This first record takes 4+2+1+1 pad+4+3+1 pad = 16 bytes. The named record's header takes
    // 4+2+1+2+1 pad+4 = 14 bytes, so its data starts at 30.
    record(1034, "", std::string(3, 'c'));
    std::string resolution(16, '\0');
    // Bytes 4-5 and 12-13 are nonzero and are never overwritten in expected, so the writer must
    // keep them. Only the two 4-byte values may change.
    resolution[4] = 0, resolution[5] = 1, resolution[12] = 0, resolution[13] = 2;
    record(1005, "ab", resolution);
    record(1005, "", std::string(8, '\x11'));
    ImageInfo info = MakeInfo(4, 2, PixelFormat::FromCode(19), 300);
    // The vertical resolution differs from the 300 given to MakeInfo, and the rewritten record
    // must carry 150.5.
    info.SetResolution(300, 150.5);
    info.SetPhotoshopResources(block.data(), static_cast<uint32_t>(block.size()));
    WriteResult written = WriteImage(info, PixelFormat::FromCode(19));
    ASSERT_TRUE(written.finished);
    std::string bytes = written.record->bytes;
    MemTiff tiff(&bytes, "r");
    uint32_t size = 0;
    uint8_t* data = nullptr;
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_PHOTOSHOP, &size, &data), 1);
    ASSERT_EQ(size, block.size());
    std::string expected = block;
    const size_t at = 16 + 14;  // data of the named ResolutionInfo
    // The values are big-endian 16.16 fixed point: 0x012C is 300 with no fraction, and 0x0096
    // followed by 0x8000 is 150 plus one half. The first record and the third, which is only 8
    // bytes long, stay unchanged.
    const char x[] = {0x01, 0x2C, 0x00, 0x00}, y[] = {0x00, static_cast<char>(0x96), static_cast<char>(0x80), 0x00};
    std::memcpy(&expected[at], x, 4);
    std::memcpy(&expected[at + 8], y, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), expected);
}

namespace {

// Exif of a photograph: primary-image entries, Exif, Interoperability and GPS.
hlExiv* MakeCarrier(bool exifGroup, bool gpsGroup, bool iptc) {
    auto* carrier = new hlExiv;
    ExivMetadataBlock& block = *carrier->GetExifData();
    block.exif["Exif.Image.Orientation"] = uint16_t(6);
    block.exif["Exif.Image.Model"] = "Camera Z";
    // Make is given the undefined type rather than text. The metadata test expects no Make tag to
    // be written from it.
    Exiv2::Value::AutoPtr make = Exiv2::Value::create(Exiv2::undefined);
    make->read("65 66 67");
    block.exif.add(Exiv2::ExifKey("Exif.Image.Make"), make.get());
    if (exifGroup) {
        block.exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        block.exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
        block.exif["Exif.Photo.LensModel"] = "A long lens model name";
        block.exif["Exif.Iop.InteroperabilityIndex"] = "R98";
        Exiv2::Value::AutoPtr note = Exiv2::Value::create(Exiv2::undefined);
        note->read("1 2 3 4 5 6");
        // The maker note is expected to be left out of the written file.
        block.exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), note.get());
    }
    if (gpsGroup) {
        block.exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        Exiv2::URationalValue latitude;
        latitude.read("48/1 51/1 2400/100");
        block.exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    }
    if (iptc) block.iptc["Iptc.Application2.ObjectName"] = "Hello";
    return carrier;
}

}  // namespace

TEST(TifWriter, MetadataDirectoriesReadBack) {
    CodecTestScope scope;
    struct Case {
        bool exif, gps, iptc;
        char order;
    };
    // The cases cover all groups in both byte orders, GPS alone, Exif alone and no groups.
    for (const Case c : {Case{true, true, true, 'l'}, Case{true, true, true, 'b'}, Case{false, true, false, 'b'},
                         Case{true, false, false, 'l'}, Case{false, false, false, 'l'}}) {
        SCOPED_TRACE(testing::Message() << c.exif << c.gps << c.iptc << c.order);
        s_tiffByteOrder = c.order;
        ImageInfo info = MakeInfo(9, 4, PixelFormat::FromCode(19));
        info.AdoptMetadata(MakeCarrier(c.exif, c.gps, c.iptc));
        WriteResult written = WriteImage(info, PixelFormat::FromCode(19));
        ASSERT_TRUE(written.finished);
        std::string bytes = written.record->bytes;

        {
            MemTiff tiff(&bytes, "r");
            ASSERT_TRUE(tiff);
            // Orientation and Model from the primary-image entries become tags of the image
            // directory itself.
            EXPECT_EQ(tiff.Field<uint16_t>(TIFFTAG_ORIENTATION), 6);
            char* text = nullptr;
            EXPECT_EQ(TIFFGetField(tiff.get(), TIFFTAG_MAKE, &text), 0);
            ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_MODEL, &text), 1);
            EXPECT_STREQ(text, "Camera Z");
            uint32_t count = 0;
            uint8_t* data = nullptr;
            if (c.iptc) {
                ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_RICHTIFFIPTC, &count, &data), 1);
                EXPECT_EQ(count, 12u);
                EXPECT_EQ(data[10], 0);
                EXPECT_EQ(data[11], 0);
            }
            uint64_t exifOffset = 0, gpsOffset = 0;
            // The Exif and GPS pointer tags are present exactly when those groups were given.
            EXPECT_EQ(TIFFGetField(tiff.get(), TIFFTAG_EXIFIFD, &exifOffset) == 1, c.exif);
            EXPECT_EQ(TIFFGetField(tiff.get(), TIFFTAG_GPSIFD, &gpsOffset) == 1, c.gps);
            if (c.exif) {
                // Reading a custom directory moves the handle away from the image directory, so
                // the GPS read below relies on gpsOffset having been fetched beforehand.
                ASSERT_EQ(TIFFReadEXIFDirectory(tiff.get(), exifOffset), 1);
                uint16_t* iso = nullptr;
                float exposure = 0;
                ASSERT_EQ(TIFFGetField(tiff.get(), EXIFTAG_EXPOSURETIME, &exposure), 1);
                EXPECT_NEAR(exposure, 1.0 / 250, 1e-9);
                ASSERT_EQ(TIFFGetField(tiff.get(), EXIFTAG_ISOSPEEDRATINGS, &count, &iso), 1);
                EXPECT_EQ(iso[0], 400);
            }
            if (c.gps) {
                ASSERT_EQ(TIFFReadGPSDirectory(tiff.get(), gpsOffset), 1);
                ASSERT_EQ(TIFFGetField(tiff.get(), GPSTAG_LATITUDEREF, &text), 1);
                EXPECT_STREQ(text, "N");
                if (c.exif) {
                    // When both groups are written, the GPS directory lies after the Exif one.
                    EXPECT_GT(gpsOffset, exifOffset);
                }
            }
        }

        // Exiv2 parses the same bytes independently. This covers the Interoperability entry and
        // the maker note, which are not read through libtiff here.
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto find = [&](const char* key) { return exif.findKey(Exiv2::ExifKey(key)); };
        EXPECT_EQ(find("Exif.Image.Orientation")->toLong(), 6);
        EXPECT_EQ(find("Exif.Photo.LensModel") != exif.end(), c.exif);
        if (c.exif) {
            EXPECT_EQ(find("Exif.Photo.LensModel")->toString(), "A long lens model name");
            EXPECT_EQ(find("Exif.Iop.InteroperabilityIndex")->toString(), "R98");
            EXPECT_EQ(find("Exif.Photo.MakerNote"), exif.end());
        }
        if (c.gps) EXPECT_EQ(find("Exif.GPSInfo.GPSLatitude")->toString(), "48/1 51/1 2400/100");
        else EXPECT_EQ(find("Exif.GPSInfo.GPSLatitude"), exif.end());
        if (c.iptc) {
            EXPECT_EQ(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.ObjectName"))->toString(), "Hello");
        }
    }
}

TEST(TifWriter, SerializedDirectoryUsesAbsoluteEvenOffsets) {
    Exiv2::ExifData exif;
    exif["Exif.Photo.LensModel"] = "odd";  // 4 bytes: inline
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 8);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(100);
    exif["Exif.Iop.InteroperabilityIndex"] = "R98";
    exif["Exif.Photo.ImageUniqueID"] = "abcde";  // 6 bytes, out of line
    // An odd base shows whether out-of-line values and the Interoperability directory land on even
    // absolute offsets.
    const uint64_t base = 1001;
    const std::string block = SerializeExifIfd(exif, ExifGroup::kExif, base, Exiv2::littleEndian);
    ASSERT_GT(block.size(), 18u);
    auto u16 = [&](uint64_t at) { return static_cast<uint16_t>(uint8_t(block[at]) | uint8_t(block[at + 1]) << 8); };
    auto u32 = [&](uint64_t at) { return uint32_t{u16(at)} | uint32_t{u16(at + 2)} << 16; };
    // The block starts with a one-entry directory: a count of 1 and tag 34665 pointing to base +
    // 18. The Exif directory follows after the 2-byte count, the 12-byte entry and the 4-byte next
    // offset.
    EXPECT_EQ(u16(0), 1);
    EXPECT_EQ(u16(2), 34665);
    EXPECT_EQ(u32(10), base + 18);
    EXPECT_EQ(u16(18), 5);  // four entries and the Interoperability pointer
    uint16_t last = 0;
    uint32_t interop = 0;
    for (int i = 0; i < 5; ++i) {
        // Entries follow the 2-byte count at 20 in 12-byte steps and must be in ascending tag
        // order. A value whose count times type size exceeds 4 bytes is stored elsewhere in the
        // block, at an even offset.
        const uint64_t entry = 20 + 12 * i;
        EXPECT_GT(u16(entry), last);
        last = u16(entry);
        const uint32_t bytes = u32(entry + 4) * static_cast<uint32_t>(Exiv2::TypeInfo::typeSize(Exiv2::TypeId(u16(entry + 2))));
        if (bytes > 4) {
            EXPECT_EQ(u32(entry + 8) % 2, 0u);
            EXPECT_LE(u32(entry + 8) - base + bytes, block.size());
        }
        // 0xA005 is the Exif tag pointing to the Interoperability directory.
        if (last == 0xA005) interop = u32(entry + 8);
    }
    EXPECT_EQ(u32(20 + 12 * 5), 0u);  // no next directory
    ASSERT_NE(interop, 0u);
    EXPECT_EQ(interop % 2, 0u);
    // Offsets are absolute, so subtracting base gives the position in block. That directory holds
    // one entry, with tag 1.
    EXPECT_EQ(u16(interop - base), 1);
    EXPECT_EQ(u16(interop - base + 2), 1);  // InteroperabilityIndex
    // No GPS keys were given, so that group serializes to nothing.
    EXPECT_TRUE(SerializeExifIfd(exif, ExifGroup::kGps, base, Exiv2::littleEndian).empty());
    // Maker notes alone cannot be written.
    Exiv2::ExifData notes;
    Exiv2::Value::AutoPtr note = Exiv2::Value::create(Exiv2::undefined);
    note->read("1 2");
    notes.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), note.get());
    // ExtractExifIfd still counts the maker note, even though nothing is serialized from it.
    EXPECT_EQ(ExtractExifIfd(notes, ExifGroup::kExif).count(), 1);
    EXPECT_TRUE(SerializeExifIfd(notes, ExifGroup::kExif, base, Exiv2::littleEndian).empty());
}

TEST(TifWriter, LargeImagesAvoidWhatTheLibraryCannotWrite) {
    CodecTestScope scope;
    // JPEG strips wider than 65500 pixels are refused by the library: Deflate.
    s_tiffCompression = 3;
    // 70000 pixels of 3 bytes make a 210000-byte row, so scan[209999] is the last byte of row 1.
    WriteResult wide = WriteImage(MakeInfo(70000, 2, PixelFormat::FromCode(19)), PixelFormat::FromCode(19));
    ASSERT_TRUE(wide.header && wide.rows && wide.finished);
    EXPECT_EQ(Compression(wide.record->bytes), 32946);
    {
        std::string bytes = wide.record->bytes;
        MemTiff tiff(&bytes, "r");
        std::vector<uint8_t> scan(static_cast<size_t>(TIFFScanlineSize(tiff.get())));
        ASSERT_EQ(TIFFReadScanline(tiff.get(), scan.data(), 1, 0), 1);
        EXPECT_EQ(scan[209999], Pattern(1, 209999));
    }

    // Uncompressed images above 0x7FFF0000 bytes get Deflate; the checkpointed
    // directory tells without writing a row.
    s_tiffCompression = -1;
    // 46341 squared is 2147488281 one-byte pixels, above 0x7FFF0000 = 2147418112. 46340 squared is
    // 2147395600, which stays below, so only the larger side switches to 32946.
    for (const auto& [side, compression] : {std::pair<uint32_t, uint16_t>{46341, 32946}, {46340, COMPRESSION_NONE}}) {
        auto record = std::make_shared<FileRecord>();
        TifEncoder encoder;
        ASSERT_TRUE(encoder.Open(new RecordingFile(record), MakeInfo(side, side, PixelFormat::FromCode(10))));
        EXPECT_EQ(Compression(record->bytes), compression) << side;
        EXPECT_FALSE(encoder.Finish());  // no rows: incomplete
    }
}

TEST(TifWriter, FailuresEndTheSave) {
    CodecTestScope scope;
    MessageCapture messages;
    // A static counter can be reached from the lambda without a capture. It is reset because a
    // static keeps its value between runs.
    static int prompts = 0;
    prompts = 0;
    s_writeErrorHandler = [](const char*) {
        ++prompts;
        // Declining the prompt is expected to end the save rather than retry the write.
        return false;
    };
    // Small rows stay in the strip buffer: the failure shows when the file is closed.
    const ImageInfo small = MakeInfo(10, 3, PixelFormat::FromCode(19));
    uint64_t headerSize = 0;
    {
        auto record = std::make_shared<FileRecord>();
        TifEncoder encoder;
        ASSERT_TRUE(encoder.Open(new RecordingFile(record), small));
        // Opening and finishing with no rows gives the size of what Open writes. The limit below
        // lets that through, plus 10 bytes.
        headerSize = record->bytes.size();
        encoder.Finish();
    }
    // Three rows of 30 bytes stay in the strip buffer, so every row is accepted and only Finish
    // fails.
    WriteResult atClose = WriteImage(small, PixelFormat::FromCode(19), static_cast<int64_t>(headerSize) + 10);
    EXPECT_TRUE(atClose.header);
    EXPECT_TRUE(atClose.rows);
    EXPECT_FALSE(atClose.finished);
    EXPECT_EQ(prompts, 1);  // later writes fail without asking again

    // Rows of 8192 bytes and more fill a strip each: the refusal shows one row
    // late, and the encoder frees the library state without Close.
    prompts = 0;
    const ImageInfo wide = MakeInfo(3000, 6, PixelFormat::FromCode(19));
    // 3000 pixels of 3 bytes is 9000 bytes per row, over 8192, so the 20000-byte limit is reached
    // while rows are still being written.
    WriteResult inRows = WriteImage(wide, PixelFormat::FromCode(19), 20000);
    EXPECT_TRUE(inRows.header);
    EXPECT_FALSE(inRows.rows);
    EXPECT_FALSE(inRows.finished);
    // The record is closed even though the save failed part way.
    EXPECT_TRUE(inRows.record->closed);
    EXPECT_EQ(prompts, 1);
}

namespace {

// Builds a va_list from the trailing arguments, so handlers that take one can be called the way
// the library calls them.
void CallHandler(void (*handler)(const char*, const char*, va_list), const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    handler("module", format, arguments);
    va_end(arguments);
}

}  // namespace

TEST(TifWriter, CodecAndLibraryMessages) {
    CodecTestScope scope;
    MessageCapture messages;
    RegisterFormatCodec(CreateTifCodec);
    FormatCodec* codec = FindCodecByExtension("TIFF");
    ASSERT_NE(codec, nullptr);
    String text;
    codec->GetDescription(text);
    EXPECT_EQ(text, "TIFF - Tagged Image File Format");
    EXPECT_EQ(codec->GetWildcard(), "*.tif;*.tiff");
    EXPECT_EQ(codec->GetMacType(), 0x54494646u);
    EXPECT_TRUE(ExtensionSupportsLargeImages("tif"));

    // The warning handler drops a leading ": " but keeps ":x". Of the three errors, the
    // ReferenceBlackWhite zero-denominator one is not reported, and the 600-character text is cut
    // to 511 characters.
    CallHandler(TiffWarningHandler, ": %s has %d", "tag", 3);
    CallHandler(TiffWarningHandler, ":x");
    CallHandler(TiffErrorHandler, "ReferenceBlackWhite: Rational with zero denominator (num = %u)", 5u);
    CallHandler(TiffErrorHandler, "XResolution: zero denominator");
    const std::string longText(600, 'a');
    CallHandler(TiffErrorHandler, "%s", longText.c_str());
    EXPECT_EQ(messages.Warnings(), (std::vector<std::string>{"tag has 3", ":x"}));
    ASSERT_EQ(messages.Errors().size(), 2u);
    EXPECT_EQ(messages.Errors()[0], "XResolution: zero denominator");
    EXPECT_EQ(messages.Errors()[1], longText.substr(0, 511));
}
