#include "formats/ixaimagecodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpgcodec.h"
#include "formats/pngcodec.h"
#include "formats/tga.h"
#include "formats/tifcodec.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/gif_bytes.h"
#include "tests/formats/jpeg_bytes.h"

namespace {

using namespace formatstest;

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

std::unique_ptr<IxaImage> Load(const FakeSpec& spec, const char* bytes, const PixelFormat& format) {
    RegisterFakeCodec(spec);
    RegisterFormatCodec(CreateIxaImageCodec);
    ByteBuilder builder;
    builder.Text(bytes);
    return std::unique_ptr<IxaImage>(
        LoadIxaImageFromMemory(builder.Data(), static_cast<uint32_t>(builder.Size()), format));
}

TEST(IxaImageLoad, OwnFormatAndConversion) {
    CodecTestScope scope;
    FakeSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.readFormat = F(20);
    auto image = Load(spec, "FAKE", F(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat().GetId(), 20u);
    EXPECT_EQ(image->GetStride(), 9);
    EXPECT_EQ(image->GetBits()[9 + 4], FakeByte(1, 4));

    CodecTestScope again;
    image = Load(spec, "FAKE", F(22));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat().GetId(), 22u);
    EXPECT_EQ(image->GetStride(), 12);
    const uint8_t* pixel = image->GetBits() + 12 + 4;  // row 1, pixel 1: blue, green, red, alpha
    EXPECT_EQ(pixel[0], FakeByte(1, 3));
    EXPECT_EQ(pixel[1], FakeByte(1, 4));
    EXPECT_EQ(pixel[2], FakeByte(1, 5));
    EXPECT_EQ(pixel[3], 0xFF);
}

TEST(IxaImageLoad, BrokenFiles) {
    struct Case {
        int failRow;
        const char* bytes;
        bool image;
    } cases[] = {{2, "FAKE", true}, {0, "FAKE", false}, {-1, "unknown", false}};
    for (const Case& c : cases) {
        CodecTestScope scope;
        MessageCapture messages;
        FakeSpec spec;
        spec.width = 2;
        spec.height = 4;
        spec.failRow = c.failRow;
        auto image = Load(spec, c.bytes, F(0));
        ASSERT_EQ(image != nullptr, c.image) << c.failRow;
        if (c.bytes[0] == 'u') {
            EXPECT_TRUE(messages.Errors().empty());  // probing is silent
        }
        if (!image) continue;
        EXPECT_EQ(image->GetHeight(), 4);
        for (int y = 0; y < 4; ++y)
            for (int j = 0; j < 8; ++j)
                EXPECT_EQ(image->GetBits()[y * 8 + j], y < c.failRow ? FakeByte(static_cast<uint32_t>(y), j) : 0)
                    << y << "," << j;
    }
}

// ---- files that declare a huge picture and hold a few rows at most

std::vector<uint8_t> HugeTiff() {
    // 65535 x 65535 grey in one uncompressed strip of all its bytes; three rows
    // are there.
    ByteBuilder b;
    b.U16(0x4949).U16(42).U32(8).U16(9);
    const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, 65535}, {257, 4, 65535}, {258, 3, 8},      {259, 3, 1},
                   {262, 3, 1},     {273, 4, dataAt}, {277, 3, 1},     {278, 4, 65535},
                   {279, 4, 65535u * 65535u}};
    for (const auto& e : entries) b.U16(e.tag).U16(e.type).U32(1).U32(e.value);
    b.U32(0);
    for (int row = 0; row < 3; ++row) b.Fill(65535, static_cast<uint8_t>(0x40 + row));
    return b.Bytes();
}

std::vector<uint8_t> HugePaletteTiff() {
    // 30000 x 30000 palette (read whole by the library's RGBA reader) in strips
    // of 16 rows; the first is there, the others lie past the end of the file.
    const uint32_t width = 30000, height = 30000, rowsPerStrip = 16;
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<uint8_t> rows(size_t{width} * rowsPerStrip, 0);
    std::vector<uint8_t> packed(compressBound(rows.size()));
    uLongf packedSize = packed.size();
    compress(packed.data(), &packedSize, rows.data(), rows.size());
    packed.resize(packedSize);
    ByteBuilder b;
    b.U16(0x4949).U16(42).U32(8).U16(10);
    const uint32_t mapAt = 8 + 2 + 10 * 12 + 4;
    const uint32_t offsetsAt = mapAt + 3 * 256 * 2;
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t dataAt = countsAt + 4 * strips;
    const struct {
        uint16_t tag, type;
        uint32_t count, value;
    } entries[] = {{256, 4, 1, width},    {257, 4, 1, height},   {258, 3, 1, 8},       {259, 3, 1, 8},
                   {262, 3, 1, 3},        {273, 4, strips, offsetsAt}, {277, 3, 1, 1}, {278, 4, 1, rowsPerStrip},
                   {279, 4, strips, countsAt}, {320, 3, 3 * 256, mapAt}};
    for (const auto& e : entries) b.U16(e.tag).U16(e.type).U32(e.count).U32(e.value);
    b.U32(0);
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 256; ++i) b.U16(i == 0 ? 0xC000 : 0);  // index 0: light grey
    for (uint32_t i = 0; i < strips; ++i) b.U32(i == 0 ? dataAt : 0x7FFFFF00u);
    for (uint32_t i = 0; i < strips; ++i) b.U32(i == 0 ? static_cast<uint32_t>(packed.size()) : 100);
    return b.Raw(packed).Bytes();
}

std::vector<uint8_t> HugeBmp() {
    ByteBuilder b;
    b.Text("BM").U32(54 + 64).U32(0).U32(54);
    b.U32(40).U32(65536).U32(65536).U16(1).U16(24).U32(0).U32(0).U32(2835).U32(2835).U32(0).U32(0);
    return b.Fill(64, 0x7F).Bytes();
}

std::vector<uint8_t> HugeJpeg(bool progressive) {
    // Baseline: 16 real rows of a 65500-wide picture, the scan cut after them;
    // progressive: a 64 x 64 picture's scans under a 64250 x 64250 header.
    const std::string bytes = progressive ? WithJpegSize(EncodeJpeg(64, 64, 1, true), 64250, 64250)
                                          : WithoutJpegEnd(WithJpegSize(EncodeJpeg(65500, 16, 1, false), 65500, 65500));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> HugeTga() {
    ByteBuilder b;
    b.U8(0).U8(0).U8(2).Fill(5).U16(0).U16(0).U16(65535).U16(65535).U8(24).U8(0x20);
    return b.Fill(300, 0x11).Bytes();
}

std::vector<uint8_t> HugePng() {
    // 65535 x 65535 grey; the image data holds three rows and the file ends there.
    const uint32_t width = 65535;
    std::vector<uint8_t> rows;
    for (int row = 0; row < 3; ++row) {
        rows.push_back(0);  // no filter
        rows.insert(rows.end(), width, static_cast<uint8_t>(0x40 + row));
    }
    std::vector<uint8_t> packed(compressBound(rows.size()));
    uLongf packedSize = packed.size();
    compress(packed.data(), &packedSize, rows.data(), rows.size());
    packed.resize(packedSize);
    ByteBuilder b(true);
    b.U8(0x89).Text("PNG\r\n\x1A\n");
    auto chunk = [&b](const char* type, const std::vector<uint8_t>& data) {
        b.U32(static_cast<uint32_t>(data.size()));
        const size_t at = b.Size();
        b.Text(type).Raw(data);
        b.U32(static_cast<uint32_t>(crc32(0, b.Data() + at, static_cast<uInt>(b.Size() - at))));
    };
    chunk("IHDR", ByteBuilder(true).U32(width).U32(65535).U8(8).U8(0).U8(0).U8(0).U8(0).Bytes());
    chunk("IDAT", packed);
    return b.Bytes();
}

std::vector<uint8_t> HugeGif() {
    // 65535 x 65535 with a two-colour palette; the image data breaks off.
    ByteBuilder b;
    b.Text("GIF89a").U16(65535).U16(65535).U8(0x80).U8(0).U8(0).Raw(std::vector<uint8_t>{0, 0, 0, 255, 255, 255});
    b.U8(0x2C).U16(0).U16(0).U16(65535).U16(65535).U8(0).U8(2).U8(4).Raw(std::vector<uint8_t>{0x84, 0x10, 0x42, 0x08});
    return b.Bytes();
}

// Each load ends at once with the reader's message, costing the rows the file
// holds, not what its header declares (a zero-filled image of the declared
// size is never touched beyond them); peak memory is measured outside the tests.
TEST(IxaImageLoad, HugeDeclaredSizesCostOnlyWhatTheFileHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer writes the shadow of each gigabyte-sized zeroed block when
    // it is freed: two minutes for the table, which the plain build runs in a
    // fraction of a second. The fuzz targets check these readers' memory use.
    GTEST_SKIP() << "sanitizer allocators write the shadow of huge blocks";
#endif
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        int rows;             // decoded before the refused row; -1: no image
        uint8_t firstSample;  // of row 0
        const char* error;
    } cases[] = {
        {"TIFF 65535 x 65535", HugeTiff, 3, 0x40, "File truncated"},
        {"palette TIFF 30000 x 30000", HugePaletteTiff, 16, 0xC0, "File truncated"},
        {"BMP 65536 x 65536", HugeBmp, -1, 0, "File truncated"},
        {"baseline JPEG 65500 x 65500", [] { return HugeJpeg(false); }, 16, JpegSample(0, 0, 0), "File truncated"},
        {"progressive JPEG 64250 x 64250", [] { return HugeJpeg(true); }, -1, 0, "Not enough memory"},
        {"TGA 65535 x 65535", HugeTga, -1, 0, "File truncated"},
        {"PNG 65535 x 65535", HugePng, 3, 0x40, "File truncated or damaged"},
        {"GIF 65535 x 65535", HugeGif, -1, 0, "File truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodecTestScope scope;
        MessageCapture messages;
        for (FormatCodecFactory factory :
             {CreateTifCodec, CreatePngCodec, CreateJpgCodec, CreateBmpCodec, CreateTgaCodec, CreateGifCodec})
            RegisterFormatCodec(factory);
        const std::vector<uint8_t> bytes = c.bytes();
        std::unique_ptr<IxaImage> image(
            LoadIxaImageFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), F(0)));
        EXPECT_EQ(messages.Errors(), std::vector<std::string>{c.error});
        if (c.rows < 0) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_GE(image->GetHeight(), 30000);
        EXPECT_EQ(image->GetPixelAddress(0, 0)[0], c.firstSample);
        const int64_t stride = image->GetStride();
        const uint8_t* last = image->GetPixelAddress(0, c.rows - 1);
        const uint8_t* next = image->GetPixelAddress(0, c.rows);
        EXPECT_NE(std::count(last, last + stride, 0), stride);  // the last row decoded
        EXPECT_EQ(std::count(next, next + stride, 0), stride);  // and black after it
    }
}

// ---- files cut short or damaged: what their data holds, and why no more

struct Loaded {
    std::unique_ptr<IxaImage> image;
    std::vector<std::string> errors;
};

Loaded LoadWithAllCodecs(const std::string& bytes) {
    CodecTestScope scope;
    MessageCapture messages;
    for (FormatCodecFactory factory :
         {CreateTifCodec, CreatePngCodec, CreateJpgCodec, CreateBmpCodec, CreateTgaCodec, CreateGifCodec})
        RegisterFormatCodec(factory);
    Loaded loaded;
    loaded.image.reset(LoadIxaImageFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), F(0)));
    loaded.errors = messages.Errors();
    return loaded;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Peak signal-to-noise ratio of the first rows of two images of one format.
double RowsPsnr(const IxaImage& a, const IxaImage& b, int rows) {
    double squares = 0;
    uint64_t count = 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* p = a.GetPixelAddress(0, y);
        const uint8_t* q = b.GetPixelAddress(0, y);
        for (int64_t i = 0; i < a.GetStride(); ++i, ++count) squares += double(p[i] - q[i]) * (p[i] - q[i]);
    }
    if (squares == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * double(count) / squares);
}

// A GIF of the given size whose codes hold the indices given, then the end
// code, the zero-length sub-block and the trailer.
std::string GifOf(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices) {
    GifSpec spec;
    spec.globalPalette = RampPalette();
    spec.width = width;
    spec.height = height;
    spec.data = LiteralCodes(indices, 8);
    return Text(MakeGif(spec));
}

std::vector<uint8_t> Pattern(size_t count) {
    std::vector<uint8_t> indices(count);
    for (size_t i = 0; i < count; ++i) indices[i] = static_cast<uint8_t>(i * 7 % 251);
    return indices;
}

// Each file shows the rows its data holds and says once that it is cut; one
// that holds nothing to show, or declares what cannot be had, is refused
// with the reason, fast (a few bytes never cost the picture they declare).
TEST(IxaImageLoad, CutAndDamagedFilesShowWhatTheyHoldAndSayWhy) {
    const bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        true;
#else
        false;
#endif
    // The sample picture in progressive files, Huffman and arithmetic coded.
    const std::vector<uint8_t> picture = SamplePicture(320, 240);
    const std::string progressive = EncodeJpegPixels(picture, 320, 240, 3, true, false, 90);
    const std::string arithmetic = EncodeJpegPixels(picture, 320, 240, 3, true, true, 90);
    const std::string baseline = EncodeJpegPixels(picture, 320, 240, 3, false, false, 90);
    const std::unique_ptr<IxaImage> progressiveWhole = LoadWithAllCodecs(progressive).image;
    const std::unique_ptr<IxaImage> arithmeticWhole = LoadWithAllCodecs(arithmetic).image;
    ASSERT_NE(progressiveWhole, nullptr);
    ASSERT_NE(arithmeticWhole, nullptr);
    const auto afterFirstScan = [](const std::string& bytes) { return bytes.substr(0, FirstScanData(bytes).second); };
    const auto share = [](const std::string& bytes, int percent) {
        return bytes.substr(0, bytes.size() * size_t(percent) / 100);
    };
    // GIFs whose codes end before their last pixel: 30000 x 30000 with one
    // row and a bit, the whole file but 23 pixels.
    const std::vector<uint8_t> gifRows = Pattern(30000 + 7);
    std::unique_ptr<IxaImage> gifFirstRow(NewIxaImage(30000, 1, F(20)));
    std::copy_n(RampBgr(gifRows).begin(), 30000 * 3, gifFirstRow->GetBits());
    const std::string gifWhole = GifOf(120, 80, Pattern(120 * 80));
    const std::unique_ptr<IxaImage> gifWholeImage = LoadWithAllCodecs(gifWhole).image;
    ASSERT_NE(gifWholeImage, nullptr);
    // A few hundred bytes of progressive data under a 20000 x 20000 header.
    const std::string bomb = WithJpegSize(EncodeJpeg(64, 64, 1, true), 20000, 20000);
    ASSERT_GT(JpegMarkerOffset(progressive, 0xC4, 3), FirstScanData(progressive).second);
    ASSERT_GT(JpegMarkerOffset(progressive, 0xDA, 2), FirstScanData(progressive).second);
    std::string app1PastTheEnd = std::string("\xFF\xD8\xFF\xE1\xEA\x60", 6) + "Exif" + std::string(2, '\0');
    app1PastTheEnd += baseline.substr(2, 500);

    const double kSame = std::numeric_limits<double>::infinity();
    const IxaImage* huffman = progressiveWhole.get();
    const IxaImage* arith = arithmeticWhole.get();
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> errors;
        int rows;                       // handed over from the top; -1: no image
        bool large = false;             // skipped under the sanitizers
        const IxaImage* like = nullptr;  // what the first rows of them show,
        int likeRows = 0;
        double psnr = 0;  // this close (dB)
    } cases[] = {
        {"GIF 30000 x 30000 whose codes end in its second row", GifOf(30000, 30000, gifRows), {"File truncated"}, 1,
         true, gifFirstRow.get(), 1, kSame},
        {"GIF 100 x 100 of two pixels", GifOf(100, 100, {1, 2}), {"File truncated"}, -1},
        {"GIF whose codes end 23 pixels short", GifOf(120, 80, Pattern(120 * 80 - 23)), {"File truncated"}, 79, false,
         gifWholeImage.get(), 79, kSame},
        {"progressive cut near its end", share(progressive, 95), {"File truncated"}, 240, false, huffman, 240, 35},
        {"progressive cut between scans", afterFirstScan(progressive), {"File truncated"}, 240, false, huffman, 240,
         14},
        {"progressive cut inside its first scan", CutInFirstScan(progressive), {"File truncated"}, 240, false, huffman,
         40, 20},
        {"progressive without its end marker", WithoutJpegEnd(progressive), {}, 240, false, huffman, 240, kSame},
        {"arithmetic progressive cut near its end", share(arithmetic, 95), {"File truncated"}, 240, false, arith, 240,
         35},
        {"arithmetic progressive cut between scans", afterFirstScan(arithmetic), {"File truncated"}, 240, false, arith,
         240, 14},
        {"arithmetic progressive cut inside its first scan", CutInFirstScan(arithmetic), {"File truncated"}, 240,
         false, arith, 40, 20},
        {"progressive 20000 x 20000 cut in its first scan", CutInFirstScan(bomb), {"File truncated"}, -1},
        {"progressive 20000 x 20000 whose first scan is short", ShortFirstScan(bomb), {"File truncated"}, -1},
        {"progressive 20000 x 20000 of 90 short scans", WithShortScans(bomb, 90), {"File truncated"}, -1},
        {"JPEG cut before its first scan", baseline.substr(0, JpegMarkerOffset(baseline, 0xC4) + 9),
         {"File truncated"}, -1},
        {"progressive cut a few bytes into a later DHT",
         progressive.substr(0, JpegMarkerOffset(progressive, 0xC4, 3) + 3), {"File truncated"}, -1},
        {"progressive cut a few bytes into a later SOS",
         progressive.substr(0, JpegMarkerOffset(progressive, 0xDA, 2) + 5), {"File truncated"}, -1},
        {"JPEG whose APP1 runs past its end", app1PastTheEnd, {"File truncated"}, -1},
        {"JPEG of width 0", WithJpegSize(baseline, 0, 240), {"Invalid image size"}, -1},
        {"RLE8 BMP of 2^31-1 x 2^31-1",
         Text(ByteBuilder().Text("BM").U32(0).U32(0).U32(54 + 1024).U32(40).U32(INT32_MAX).U32(INT32_MAX).U16(1)
                  .U16(8).U32(1).U32(0).U32(2835).U32(2835).U32(256).U32(0).Fill(1024).U8(2).U8(5).U8(0).U8(1)
                  .Bytes()),
         {"Not enough memory"}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.large && sanitized) continue;
        const Loaded loaded = LoadWithAllCodecs(c.bytes);
        EXPECT_EQ(loaded.errors, c.errors);
        if (c.rows < 0) {
            EXPECT_EQ(loaded.image, nullptr);
            continue;
        }
        if (!loaded.image) {
            ADD_FAILURE() << "no image";
            continue;
        }
        const IxaImage& image = *loaded.image;
        if (c.rows < image.GetHeight()) {
            // Black after them: the reader stopped there.
            const uint8_t* next = image.GetPixelAddress(0, c.rows);
            EXPECT_EQ(std::count(next, next + image.GetStride(), 0), image.GetStride());
            const uint8_t* last = image.GetPixelAddress(0, image.GetHeight() - 1);
            EXPECT_EQ(std::count(last, last + image.GetStride(), 0), image.GetStride());
        }
        const double psnr = RowsPsnr(image, *c.like, c.likeRows);
        EXPECT_GE(psnr, c.psnr);
        if (c.psnr < kSame) {
            EXPECT_LT(psnr, kSame);  // a cut shows less than the whole
        }
    }
}

TEST(IxaImageCodec, NeverRecognisedOrListed) {
    CodecTestScope scope;
    RegisterFormatCodec(CreateIxaImageCodec);
    FormatCodec* codec = FindCodecByExtension("ixaimage");
    ASSERT_NE(codec, nullptr);
    EXPECT_TRUE(codec->IsInternal());
    EXPECT_EQ(codec->GetMacType(), FourCharCode("IXAI"));
    MemFile* file = ByteBuilder().Text("IXAIIXAI").NewFile();
    EXPECT_EQ(FindCodecForFile(file), nullptr);
    std::unique_ptr<FormatDecoder> decoder(codec->CreateDecoder(file));
    for (int level = 0; level <= 3; ++level) EXPECT_FALSE(decoder->Open(level));
    CloseFile(file);
    EXPECT_EQ(std::string(BuildOpenFileFilter(String()).c_str()), "All Formats ()||All Files (*.*)|*.*");
    EXPECT_STREQ(BuildSaveFileFilter().c_str(), "");
    EXPECT_TRUE(ExtensionSupportsLargeImages("ixaimage"));
}

TEST(IxaImageCodec, RendersWideImagesInPlace) {
    CodecTestScope scope;
    RegisterFormatCodec(CreateIxaImageCodec);
    for (int code : {19, 20, 21, 22}) {
        const int width = 65501;
        std::unique_ptr<IxaImage> raster(NewIxaImage(width, 2, F(code)));
        ASSERT_NE(raster, nullptr);
        MemSet(raster->GetBits(), 0x5A, static_cast<uint64_t>(raster->GetStride()) * 2);
        std::unique_ptr<FormatEncoder> encoder(NewEncoderForExtension("ixaimage"));
        ASSERT_NE(encoder, nullptr);
        ImageInfo info;
        info.Init(width, 2, F(code), 72, 72);
        MemFile* view = NewMemFileView(raster->GetBits(), static_cast<uint32_t>(raster->GetStride() * 2));
        ASSERT_TRUE(encoder->Open(view, info));
        EXPECT_EQ(encoder->GetInfo()->GetPixelFormat().GetId(), static_cast<uint32_t>(code));
        ImageLine line;
        line.Create(width, F(code), raster->GetBits());
        for (int y = 0; y < 2; ++y) {
            line.SetData(raster->GetBits() + raster->GetStride() * y);
            EXPECT_TRUE(encoder->WriteNextRow(line));
        }
        EXPECT_TRUE(encoder->Finish());
        EXPECT_EQ(raster->GetBits()[raster->GetStride() * 2 - 1], 0x5A);
    }
}

}  // namespace
