/*
 * Tests the Exiv2-backed metadata carrier returned by CreateExivMetadata on its own, without an
 * image codec. Fixture files are written with Exiv2 (a blank JPEG given a block's Exif, IPTC, XMP
 * and comment) and with libtiff (a 4 x 2 grey TIFF at 150 dpi), then opened as project disk files.
 * The tests check how UpdateForImage rewrites resolution, dimensions and thumbnail data for an
 * output image, queries by tag number and deep cloning. They also check that reading puts back the
 * file position and releases only the memory views it mapped, that damaged input answers false
 * without throwing, writing into a finished JPEG, and XMP after metadata support is started a
 * second time.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "formats/codec.h"
#include "formats/exivmetadata.h"
#include "formats/imageinfo.h"
#include "tests/support/test_support.h"

namespace {

// Casts the factory's result to hlExiv so tests reach GetExifData and the Exif queries; the
// unique_ptr deletes it at the end of each test or case.
std::unique_ptr<hlExiv> NewCarrier() { return std::unique_ptr<hlExiv>(static_cast<hlExiv*>(CreateExivMetadata())); }

// A blank JPEG made by Exiv2, then given the metadata of the block.
void WriteJpeg(const std::string& path, const ExivMetadataBlock& block) {
    // Exiv2 creates the file at path as a minimal JPEG; writeMetadata below adds the block's four
    // parts to it.
    auto image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, path);
    image->setExifData(block.exif);
    image->setIptcData(block.iptc);
    image->setXmpData(block.xmp);
    image->setComment(block.comment);
    image->writeMetadata();
}

void WriteTiff(const std::string& path) {
    // ASSERT_NE in a void helper returns from the helper only; the calling test then fails again
    // when OpenDisk cannot open the file.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // These 150 dpi are what TiffReadGivesBackOnlyItsOwnViews expects back as the Exif resolution.
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 150.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 150.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    uint8_t row[4] = {1, 2, 3, 4};
    // Two scanlines, one per image row, each holding the same four grey samples.
    TIFFWriteScanline(tiff, row, 0, 0);
    TIFFWriteScanline(tiff, row, 1, 0);
    TIFFClose(tiff);
}

IxaFile* OpenDisk(const std::string& path) {
    // Opened read-only; the caller owns the file and closes it with CloseFile.
    auto* file = new Win32DiskFile(path.c_str(), IxaFile::kReadOnly);
    EXPECT_TRUE(file->IsOpen());
    return file;
}

TEST(Metadata, UpdateForImage) {
    struct Case {
        double dpi;
        const char* text;
    } cases[] = {{300, "3000000/10000"}, {72.5, "725000/10000"}, {0.00001, "0/10000"},
                 {-5, "0/10000"},       {1e12, "4294967295/10000"}, {std::nan(""), "0/10000"}};
    for (const Case& c : cases) {
        auto carrier = NewCarrier();
        ExivMetadataBlock& block = *carrier->GetExifData();
        block.exif["Exif.Photo.PixelXDimension"] = uint32_t(10);
        // Thumbnail tags are planted so the test can check that UpdateForImage drops the whole
        // thumbnail directory.
        block.exif["Exif.Thumbnail.Compression"] = uint16_t(6);
        block.exif["Exif.Thumbnail.JPEGInterchangeFormat"] = uint32_t(100);
        block.xmp["Xmp.tiff.YResolution"] = "1/1";
        block.xmp["Xmp.dc.format"] = "image/jpeg";

        BasicImageInfo output;
        // X resolution comes from the case while Y is always 100, so the XMP YResolution below
        // reads 100 x 10000 = 1000000 over 10000 in every case.
        output.Init(4000, 3000, PixelFormat::FromCode(20), c.dpi, 100);
        carrier->UpdateForImage(output);

        const Exiv2::ExifData& exif = block.exif;
        auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        ASSERT_NE(x, exif.end());
        EXPECT_EQ(x->toString(), c.text) << c.dpi;
        EXPECT_EQ(x->typeId(), Exiv2::unsignedRational);
        auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        ASSERT_NE(unit, exif.end());
        EXPECT_EQ(unit->typeId(), Exiv2::signedShort);
        // Unit 2 means inches in Exif.
        EXPECT_EQ(unit->toLong(), 2);
        auto width = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        ASSERT_NE(width, exif.end());
        // Unsigned: other readers drop a signed size.
        EXPECT_EQ(width->typeId(), Exiv2::unsignedLong);
        EXPECT_EQ(width->toLong(), 4000);
        // Dimensions only where present.
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")), exif.end());
        // No thumbnail directory.
        for (const Exiv2::Exifdatum& datum : exif) EXPECT_STRNE(datum.ifdName(), "IFD1") << datum.key();
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Thumbnail.Compression")), exif.end());
        // XMP: present keys updated, absent ones stay absent.
        EXPECT_EQ(block.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.YResolution"))->toString(), "1000000/10000");
        EXPECT_EQ(block.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.XResolution")), block.xmp.end());
        EXPECT_EQ(block.xmp.findKey(Exiv2::XmpKey("Xmp.exif.PixelXDimension")), block.xmp.end());
    }
}

TEST(Metadata, ExifQueries) {
    auto carrier = NewCarrier();
    int16_t unit = 77;
    float resolution = 5;
    // Queries on an empty carrier answer false and leave the outputs at 77 and 5.
    EXPECT_FALSE(carrier->GetExifShort(296, &unit));
    EXPECT_FALSE(carrier->GetExifFloat(282, &resolution));
    EXPECT_EQ(unit, 77);
    EXPECT_EQ(resolution, 5);

    ExivMetadataBlock& block = *carrier->GetExifData();
    // 6000/20 is 300, so GetExifFloat(282) reads this XResolution as 300.
    block.exif["Exif.Image.XResolution"] = Exiv2::URational(6000, 20);
    block.exif["Exif.Image.ResolutionUnit"] = uint16_t(3);
    EXPECT_TRUE(carrier->GetExifFloat(282, &resolution));
    EXPECT_FLOAT_EQ(resolution, 300.0f);
    EXPECT_TRUE(carrier->GetExifShort(296, &unit));
    EXPECT_EQ(unit, 3);
    // Tag 283 was never set, so the query fails and unit keeps the 3 from the call before.
    EXPECT_FALSE(carrier->GetExifShort(283, &unit));
    EXPECT_EQ(unit, 3);

    // A copy is deep and of the same kind.
    std::unique_ptr<hlMetadata> copy(CloneExivMetadata(*carrier));
    ASSERT_NE(dynamic_cast<hlExiv*>(copy.get()), nullptr);
    // Clearing the original after cloning shows the copy holds Exif data of its own.
    block.exif.clear();
    EXPECT_TRUE(copy->HasExif());
    EXPECT_FALSE(carrier->HasExif());
}

TEST(Metadata, ReadsJpegAndRestoresThePosition) {
    testsupport::TempDir dir;
    ExivMetadataBlock source;
    source.exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    source.iptc["Iptc.Application2.Caption"] = "caption";
    source.xmp["Xmp.dc.format"] = "image/jpeg";
    source.comment = "a comment";
    WriteJpeg(dir.File("a.jpg"), source);

    IxaFile* file = OpenDisk(dir.File("a.jpg"));
    // Starting at 7 rather than 0 makes restoring the position distinguishable from rewinding the
    // file.
    file->Seek(7, 0);
    auto carrier = NewCarrier();
    EXPECT_TRUE(carrier->ReadFromFile(file));
    EXPECT_EQ(file->Tell(), 7);
    EXPECT_EQ(file->GetMapCount(), 0);
    EXPECT_TRUE(carrier->HasExif());
    EXPECT_TRUE(carrier->HasIptc());
    EXPECT_TRUE(carrier->HasXmp());
    // The JPEG comment is kept in the block alongside the three metadata kinds.
    EXPECT_EQ(carrier->Block().comment, "a comment");
    CloseFile(file);

    // Only XMP: kept, but the answer is false.
    ExivMetadataBlock xmpOnly;
    xmpOnly.xmp["Xmp.dc.format"] = "image/jpeg";
    WriteJpeg(dir.File("x.jpg"), xmpOnly);
    file = OpenDisk(dir.File("x.jpg"));
    auto second = NewCarrier();
    EXPECT_FALSE(second->ReadFromFile(file));
    EXPECT_TRUE(second->HasXmp());
    CloseFile(file);
}

TEST(Metadata, CorruptMetadataAnswersFalse) {
    // A JPEG whose Exif segment holds a TIFF header pointing far beyond its end,
    // and bytes of no image type at all.
    const uint8_t damaged[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x16, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0,
                               0xF0, 0xFF, 0xFF, 0x7F, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xD9};
    const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Three inputs: the damaged JPEG, the junk bytes and an empty buffer; each must answer false
    // without an exception, put the position back and leave no view mapped.
    for (auto bytes : {std::vector<uint8_t>(std::begin(damaged), std::end(damaged)),
                       std::vector<uint8_t>(std::begin(junk), std::end(junk)), std::vector<uint8_t>()}) {
        MemFile* file = NewMemFileView(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Seeking to 3 first makes restoring the position distinguishable from rewinding to 0.
        file->Seek(3, 0);
        const int64_t before = file->Tell();
        auto carrier = NewCarrier();
        bool result = true;
        EXPECT_NO_THROW(result = carrier->ReadFromFile(file));
        EXPECT_FALSE(result);
        EXPECT_EQ(file->Tell(), before);
        EXPECT_EQ(file->GetMapCount(), 0);
        CloseFile(file);
    }
}

TEST(Metadata, TiffReadGivesBackOnlyItsOwnViews) {
    testsupport::TempDir dir;
    WriteTiff(dir.File("a.tif"));
    IxaFile* file = OpenDisk(dir.File("a.tif"));
    auto carrier = NewCarrier();
    // Exiv2 lists a TIFF's structural tags as Exif.
    EXPECT_TRUE(carrier->ReadFromFile(file));
    float resolution = 0;
    // 282 reads the 150 dpi that WriteTiff stored.
    EXPECT_TRUE(carrier->GetExifFloat(282, &resolution));
    EXPECT_FLOAT_EQ(resolution, 150.0f);
    EXPECT_EQ(file->GetMapCount(), 0);

    // Another user's view (the TIFF library's) survives the read.
    const void* view = file->MapView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(carrier->ReadFromFile(file));
    EXPECT_EQ(file->GetMapCount(), 1);
    // The test releases its own view before closing the file.
    file->ReleaseView();
    CloseFile(file);
}

TEST(Metadata, WritesIntoAFinishedJpeg) {
    testsupport::TempDir dir;
    // An empty block gives a JPEG without metadata, so everything read back below was written by
    // WriteToFile.
    WriteJpeg(dir.File("out.jpg"), ExivMetadataBlock());
    auto carrier = NewCarrier();
    ExivMetadataBlock& block = *carrier->GetExifData();
    block.exif["Exif.Image.Artist"] = "someone";
    block.iptc["Iptc.Application2.Caption"] = "caption";
    block.comment = "written back";
    BasicImageInfo output;
    output.Init(10, 20, PixelFormat::FromCode(20), 240, 240);
    // UpdateForImage adds the resolution for 240 dpi, which reads back as 2400000/10000.
    carrier->UpdateForImage(output);
    carrier->WriteToFile(String(dir.File("out.jpg").c_str()));

    auto image = Exiv2::ImageFactory::open(dir.File("out.jpg"));
    image->readMetadata();
    EXPECT_EQ(image->exifData()["Exif.Image.Artist"].toString(), "someone");
    EXPECT_EQ(image->exifData()["Exif.Image.XResolution"].toString(), "2400000/10000");
    EXPECT_EQ(image->iptcData()["Iptc.Application2.Caption"].toString(), "caption");
    EXPECT_EQ(image->comment(), "written back");

    // Not an image, and a name that is no file: the library's errors pass.
    testsupport::WriteFileBytes(dir.File("text.jpg"), "plain text");
    // Exiv2's exceptions propagate out of WriteToFile rather than becoming a return value.
    EXPECT_THROW(carrier->WriteToFile(String(dir.File("text.jpg").c_str())), Exiv2::AnyError);
    EXPECT_THROW(carrier->WriteToFile(String("-")), Exiv2::AnyError);
}

TEST(Metadata, XmpWorksAfterAnotherStart) {
    // A second application start in one process follows the first one's exit.
    UnregisterFormatCodecs();
    InitMetadataSupport();
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.format"] = "image/tiff";
    std::string packet;
    // encode and decode both return 0 on success; the round trip shows the XMP parser works after
    // support is started again.
    EXPECT_EQ(Exiv2::XmpParser::encode(packet, xmp), 0);
    Exiv2::XmpData decoded;
    EXPECT_EQ(Exiv2::XmpParser::decode(decoded, packet), 0);
    EXPECT_EQ(decoded["Xmp.dc.format"].toString(), "image/tiff");
}

}  // namespace
