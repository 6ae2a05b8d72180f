// Metadata carried from a source file into the JPEG and TIFF writers' output:
// every block kept, each block written on its own, and what the output states
// true to the pixels it holds. Read back with Exiv2 and with exiftool, an
// independent reader.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/exivmetadata.h"
#include "formats/jpgcodec.h"
#include "formats/tifcodec.h"
#include "tests/formats/decode_helpers.h"
#include "tests/formats/srgb_profile.h"
#include "tests/support/test_support.h"

namespace {

using namespace formatstest;

// Fills every row with bytes that vary by row and column, truncated to 8 bits: for y = 1 and i =
// 90 the byte is 7 + 270 = 277, stored as 21. Each save calls this again for its own width and
// height, so the rows always fit the size being written.
std::vector<std::vector<uint8_t>> GradientRows(const ImageInfo& info) {
    const uint64_t bytes = info.GetRowByteCount();
    std::vector<std::vector<uint8_t>> rows(info.GetHeight(), std::vector<uint8_t>(bytes));
    for (uint32_t y = 0; y < info.GetHeight(); ++y)
        for (uint64_t i = 0; i < bytes; ++i) rows[y][i] = static_cast<uint8_t>(y * 7 + i * 3);
    return rows;
}

// Opens the in-memory bytes with Exiv2's factory and reads their metadata before returning, so
// callers can query exifData, iptcData and xmpData at once.
std::unique_ptr<Exiv2::Image> ReadExiv(const std::string& bytes) {
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    // The factory's pointer is moved into a std::unique_ptr so every caller holds one owning type.
    std::unique_ptr<Exiv2::Image> owned(image.release());
    owned->readMetadata();
    return owned;
}

// A plain RGB JPEG of the size given the metadata that edit sets.
std::string SourceJpeg(uint32_t width, uint32_t height, const std::function<void(Exiv2::Image&)>& edit) {
    // The pixels come from the project's own JPEG writer with no metadata; Exiv2 then rewrites the
    // same in-memory image with whatever edit set.
    JpgCodec codec;
    const ImageInfo info = MakeInfo(width, height, 19);
    const Written plain = WriteImage(codec, info, GradientRows(info));
    EXPECT_TRUE(plain.ok);
    std::unique_ptr<Exiv2::Image> image = ReadExiv(plain.bytes);
    edit(*image);
    // writeMetadata rewrites the image held by Exiv2's in-memory io, so the bytes returned below
    // are the edited file, not plain.bytes.
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // mmap and size give the whole rewritten file, copied into a string before image and its io
    // are destroyed at the end of the function.
    return std::string(reinterpret_cast<const char*>(io.mmap()), io.size());
}

// The description a reader gives of the bytes, metadata included.
ImageInfo ReadDescription(const FormatCodec& codec, const std::string& bytes) {
    MemFile* file = NewMemFile();
    file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Writing leaves the position at the end of the data, and the decoder must start reading from
    // the first byte.
    file->Seek(0, 0);
    FormatDecoder* decoder = codec.CreateDecoder(file);
    ImageInfo info;
    EXPECT_TRUE(decoder->BeginRead());
    // When the decoder has no info, the default ImageInfo is returned and the caller's metadata
    // checks fail on it.
    if (decoder->GetInfo()) info = *decoder->GetInfo();
    DeleteDecoder(decoder);
    CloseFile(file);
    return info;
}

// The source enlarged to width x height at 300 dpi, as a save writes it.
Written SaveEnlarged(const FormatCodec& codec, const ImageInfo& source, uint32_t width, uint32_t height) {
    // Copying the source keeps its metadata, so the writer gets the source's blocks together with
    // the new size, 300 dpi and pixel format; the tests then check that the written metadata
    // states these new values, not the source's.
    ImageInfo output(source);
    output.SetSize(width, height);
    output.SetResolution(300, 300);
    output.SetPixelFormat(PixelFormat::FromCode(19));
    // Rows are generated for output, not source, so their count and length match the enlarged
    // size.
    return WriteImage(codec, output, GradientRows(output));
}

// exiftool's values for a print format such as "$IFD0:Make|$XMP-exif:ExifImageWidth",
// one line per file, with "-" for every tag a file does not hold and numbers
// as numbers. One run for all the files: the program takes a while to start.
std::vector<std::string> ExifTool(const std::vector<std::string>& paths, const std::string& format) {
    // -n makes exiftool print raw numbers (300, not a formatted rational) and -f prints "-" for a
    // missing tag, so each file's line can be compared as a plain string.
    std::string command = "exiftool -q -q -n -f -p '" + format + "'";
    for (const std::string& path : paths) command += " '" + path + "'";
    std::vector<std::string> lines;
    // Stderr is merged into the pipe, so any message exiftool prints becomes a line of its own and
    // the comparison fails showing it. If popen itself fails, the empty result also fails the
    // comparison.
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        // A line longer than the 511 characters fgets takes at once is split over several entries;
        // the print formats used here stay far shorter.
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            lines.emplace_back(buffer);
            if (lines.back().back() == '\n') lines.back().pop_back();
        }
        // A non-zero exit, for instance when exiftool is not installed, adds a hint line, which
        // also makes the result differ from the expected vector.
        if (pclose(pipe) != 0) lines.emplace_back("exiftool failed: is scripts/install-deps.sh run?");
    }
    return lines;
}

// Looks a key up in any Exiv2 metadata container; "(none)" stands for an absent key, so absence is
// asserted with the same string comparison as presence.
template <typename Data, typename Key>
std::string Value(const Data& data, const char* key) {
    auto found = data.findKey(Key(key));
    return found == data.end() ? std::string("(none)") : found->toString();
}

std::string Exif(const Exiv2::Image& image, const char* key) {
    return Value<Exiv2::ExifData, Exiv2::ExifKey>(image.exifData(), key);
}
std::string Iptc(const Exiv2::Image& image, const char* key) {
    return Value<Exiv2::IptcData, Exiv2::IptcKey>(image.iptcData(), key);
}
std::string Xmp(const Exiv2::Image& image, const char* key) {
    return Value<Exiv2::XmpData, Exiv2::XmpKey>(image.xmpData(), key);
}

// One output format under test: the extension given to exiftool's copies, and a factory returning
// a new codec, which each loop wraps in a std::unique_ptr.
struct Writer {
    const char* extension;
    std::function<FormatCodec*()> make;
};

// Every loop over kWriters runs the same checks once with JPEG output and once with TIFF output.
const Writer kWriters[] = {{"jpg", [] { return new JpgCodec; }}, {"tif", [] { return new TifCodec; }}};

}  // namespace

TEST(MetadataCarry, XmpOfPhotoToolsAndIptcReachJpegAndTiff) {
    CodecTestScope scope;
    // XMP as photo managers write it: the dimensions and resolution as XMP.
    const std::string source = SourceJpeg(32, 16, [](Exiv2::Image& image) {
        // The source's Exif holds only the width, as PixelXDimension; the output's Exif is checked
        // for that one dimension.
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Tester";
        exif["Exif.Photo.PixelXDimension"] = uint32_t(32);
        image.setExifData(exif);
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Caption"] = "Caption";
        image.setIptcData(iptc);
        Exiv2::XmpData xmp;
        xmp["Xmp.exif.PixelXDimension"] = "32";
        xmp["Xmp.exif.PixelYDimension"] = "16";
        // 72/1 here must come out as 3000000/10000: the 300 dpi that SaveEnlarged sets, over a
        // denominator of 10000.
        xmp["Xmp.tiff.XResolution"] = "72/1";
        xmp["Xmp.tiff.ImageWidth"] = "32";
        xmp["Xmp.tiff.ImageLength"] = "16";
        // Not in the TIFF schema, but photo managers write it.
        xmp["Xmp.tiff.ImageHeight"] = "16";
        xmp["Xmp.dc.title"] = "Title";
        image.setXmpData(xmp);
    });
    // The description read back from the source carries its metadata; the saves below carry only
    // what it holds.
    const ImageInfo description = ReadDescription(JpgCodec(), source);
    ASSERT_NE(description.GetMetadata(), nullptr);

    testsupport::TempDir dir;
    std::vector<std::string> paths;
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.extension);
        std::unique_ptr<FormatCodec> codec(writer.make());
        // Doubling 32 x 16 to 64 x 32 makes every dimension tag differ from the source, so a copy
        // left unchanged fails the checks below.
        const Written out = SaveEnlarged(*codec, description, 64, 32);
        ASSERT_TRUE(out.ok);
        // The streamed out.errors.front() is evaluated only when the check fails, that is when
        // errors is not empty.
        EXPECT_TRUE(out.errors.empty()) << out.errors.front();

        std::unique_ptr<Exiv2::Image> image = ReadExiv(out.bytes);
        EXPECT_EQ(Exif(*image, "Exif.Image.Make"), "Tester");
        EXPECT_EQ(Exif(*image, "Exif.Photo.PixelXDimension"), "64");
        EXPECT_EQ(Iptc(*image, "Iptc.Application2.Caption"), "Caption");
        EXPECT_EQ(Xmp(*image, "Xmp.exif.PixelXDimension"), "64");
        EXPECT_EQ(Xmp(*image, "Xmp.exif.PixelYDimension"), "32");
        EXPECT_EQ(Xmp(*image, "Xmp.tiff.XResolution"), "3000000/10000");
        EXPECT_EQ(Xmp(*image, "Xmp.tiff.ImageWidth"), "64");
        EXPECT_EQ(Xmp(*image, "Xmp.tiff.ImageLength"), "32");
        EXPECT_EQ(Xmp(*image, "Xmp.tiff.ImageHeight"), "32");
        // Exiv2 renders dc.title, a language alternative, with its default-language qualifier in
        // front of the text.
        EXPECT_EQ(Xmp(*image, "Xmp.dc.title"), "lang=\"x-default\" Title");

        // Each output is kept as a file in the temporary directory so exiftool can read both in
        // one run after the loop.
        paths.push_back(dir.File(std::string("out.") + writer.extension));
        testsupport::WriteFileBytes(paths.back(), out.bytes);
    }
    // Both files must give the same line, one per writer; with -n the XMP resolution prints as
    // 300.
    EXPECT_EQ(ExifTool(paths, "$IFD0:Make|$IPTC:Caption-Abstract|$XMP-exif:ExifImageWidth|$XMP-tiff:XResolution"),
              std::vector<std::string>(2, "Tester|Caption|64|300"));
}

TEST(MetadataCarry, BlockThatCannotBeWrittenCostsOnlyItselfAndIsReported) {
    CodecTestScope scope;
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.extension);
        ImageInfo description = MakeInfo(16, 8, 19);
        // The carrier is filled directly, without a source file: Exif and IPTC that serialise, and
        // an XMP packet that cannot because of the integer value added below.
        auto* carrier = static_cast<hlExiv*>(CreateExivMetadata());
        ExivMetadataBlock& block = *carrier->GetExifData();
        block.exif["Exif.Image.Make"] = "Tester";
        block.iptc["Iptc.Application2.Caption"] = "Caption";
        block.xmp["Xmp.dc.format"] = "image/jpeg";
        // A value XMP cannot serialise breaks the whole packet.
        const Exiv2::LongValue number(5);
        block.xmp.add(Exiv2::XmpKey("Xmp.exif.SubjectDistance"), &number);
        description.AdoptMetadata(carrier);

        std::unique_ptr<FormatCodec> codec(writer.make());
        const Written out = SaveEnlarged(*codec, description, 32, 16);
        ASSERT_TRUE(out.ok);
        // Exactly one message: the XMP block is reported once, and the Exif and IPTC blocks add
        // nothing.
        EXPECT_EQ(out.errors, std::vector<std::string>{"The XMP metadata could not be written."});
        std::unique_ptr<Exiv2::Image> image = ReadExiv(out.bytes);
        EXPECT_EQ(Exif(*image, "Exif.Image.Make"), "Tester");
        EXPECT_EQ(Iptc(*image, "Iptc.Application2.Caption"), "Caption");
        // The whole XMP packet is missing from the output, including dc.format, which would
        // serialise on its own.
        EXPECT_TRUE(image->xmpData().empty());
    }
}

TEST(MetadataCarry, JpegFromTiffLeavesTheTiffLayoutOut) {
    CodecTestScope scope;
    TifCodec tif;
    ImageInfo tiffInfo = MakeInfo(24, 16, 19);
    const std::string profile = SrgbProfile();
    // The TIFF source carries an ICC profile as well as Exif, so the JPEG must carry the profile
    // without the TIFF tags that held it.
    tiffInfo.SetIccProfile(profile.data(), static_cast<uint32_t>(profile.size()), "sRGB");
    auto* carrier = static_cast<hlExiv*>(CreateExivMetadata());
    carrier->GetExifData()->exif["Exif.Image.Make"] = "Scanner";
    carrier->GetExifData()->exif["Exif.Photo.DateTimeOriginal"] = "2020:01:02 03:04:05";
    tiffInfo.AdoptMetadata(carrier);
    const Written tiff = WriteImage(tif, tiffInfo, GradientRows(tiffInfo));
    ASSERT_TRUE(tiff.ok);
    // Reading the written TIFF back is what puts its structural tags into the metadata next to
    // Make and DateTimeOriginal.
    const ImageInfo description = ReadDescription(tif, tiff.bytes);
    // Exiv2 lists the source's layout and profile tags as Exif.
    const auto* read = dynamic_cast<const hlExiv*>(description.GetMetadata());
    ASSERT_NE(read, nullptr);
    // These asserts make sure the description really holds layout and profile tags, so the checks
    // below show the JPEG writer removes them and not that they were never there.
    ASSERT_NE(read->FindExifTag(256), nullptr);
    ASSERT_NE(read->FindExifTag(0x8773), nullptr);

    const Written out = SaveEnlarged(JpgCodec(), description, 96, 64);
    ASSERT_TRUE(out.ok);
    std::unique_ptr<Exiv2::Image> image = ReadExiv(out.bytes);
    // Only data in Exiv2's Image group are checked; each is compared against every excluded tag
    // number in the list.
    for (const Exiv2::Exifdatum& datum : image->exifData()) {
        if (datum.groupName() != "Image") continue;
        for (const uint16_t tag : {256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 700, 33723, 34377, 0x8773})
            EXPECT_NE(datum.tag(), tag) << datum.key();
    }
    // Tags that do not describe layout pass through unchanged.
    EXPECT_EQ(Exif(*image, "Exif.Image.Make"), "Scanner");
    EXPECT_EQ(Exif(*image, "Exif.Photo.DateTimeOriginal"), "2020:01:02 03:04:05");
    // The profile once, in its own markers.
    ASSERT_TRUE(image->iccProfileDefined());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                          static_cast<size_t>(image->iccProfile()->size_)),
              profile);
}

TEST(MetadataCarry, MakerNotesReachTiff) {
    CodecTestScope scope;
    testsupport::TempDir dir;
    // Notes addressed from the start of the Exif data (Canon) and from a
    // header of their own (Nikon), as Exiv2 makes them for a camera's make.
    struct Case {
        const char* make;
        const char* key;
        const char* value;
        const char* exiftool;  // what exiftool reads back
    } cases[] = {{"Canon", "Exif.Canon.OwnerName", "Owner Name", "Owner Name|-"},
                 {"NIKON CORPORATION", "Exif.Nikon3.Quality", "FINE", "-|FINE"}};
    std::vector<std::string> paths, expected;
    for (const Case& c : cases) {
        // Each case's source sets that maker's make, DateTimeOriginal in the Exif sub-directory
        // and one maker-note tag, so both kinds of note addressing are written.
        const std::string source = SourceJpeg(16, 8, [&](Exiv2::Image& image) {
            Exiv2::ExifData exif;
            exif["Exif.Image.Make"] = c.make;
            exif["Exif.Photo.DateTimeOriginal"] = "2020:01:02 03:04:05";
            exif[c.key] = c.value;
            image.setExifData(exif);
        });
        const ImageInfo description = ReadDescription(JpgCodec(), source);
        // Each description is saved once little-endian and once big-endian, giving four files in
        // all for the single exiftool run.
        for (const char order : {'l', 'b'}) {
            SCOPED_TRACE(testing::Message() << c.make << " " << order);
            // s_tiffByteOrder is a global setting, read by the TIFF writer during the save below.
            s_tiffByteOrder = order;
            const Written out = SaveEnlarged(TifCodec(), description, 32, 16);
            ASSERT_TRUE(out.ok);
            EXPECT_TRUE(out.errors.empty()) << out.errors.front();
            std::unique_ptr<Exiv2::Image> image = ReadExiv(out.bytes);
            EXPECT_EQ(Exif(*image, c.key), c.value);
            EXPECT_EQ(Exif(*image, "Exif.Photo.DateTimeOriginal"), "2020:01:02 03:04:05");
            // The pixels are where the directory says.
            EXPECT_TRUE(Decode(TifCodec(), out.bytes).rowsOk);
            // Files are named by their index, 0.tif to 3.tif, and expected receives the matching
            // exiftool line in the same order.
            paths.push_back(dir.File(std::to_string(paths.size()) + ".tif"));
            testsupport::WriteFileBytes(paths.back(), out.bytes);
            expected.push_back(c.exiftool);
        }
    }
    // One exiftool run checks all four files: a Canon file prints "-" for the Nikon tag and a
    // Nikon file the reverse.
    EXPECT_EQ(ExifTool(paths, "$Canon:OwnerName|$Nikon:Quality"), expected);

    // A note Exiv2 cannot read has offsets nobody knows: left out, and said so.
    ImageInfo description = MakeInfo(16, 8, 19);
    auto* carrier = static_cast<hlExiv*>(CreateExivMetadata());
    ExivMetadataBlock& block = *carrier->GetExifData();
    block.exif["Exif.Image.Make"] = "Unknown Maker";
    block.exif["Exif.Photo.DateTimeOriginal"] = "2020:01:02 03:04:05";
    // Eight undefined bytes read from decimal text, under a make that is none of the cases above.
    Exiv2::Value::AutoPtr note = Exiv2::Value::create(Exiv2::undefined);
    note->read("1 0 2 0 3 0 4 0");
    block.exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), note.get());
    description.AdoptMetadata(carrier);
    const Written out = SaveEnlarged(TifCodec(), description, 32, 16);
    ASSERT_TRUE(out.ok);
    // One message for the dropped note; DateTimeOriginal, in the same Exif sub-directory, must
    // still be written.
    EXPECT_EQ(out.errors, std::vector<std::string>{"The camera maker's notes could not be written."});
    std::unique_ptr<Exiv2::Image> image = ReadExiv(out.bytes);
    EXPECT_EQ(Exif(*image, "Exif.Photo.MakerNote"), "(none)");
    EXPECT_EQ(Exif(*image, "Exif.Photo.DateTimeOriginal"), "2020:01:02 03:04:05");
}
