/*
 * Tests apImage over generated sources. The fixture registers the synthetic and host codecs,
 * writes each file from the shared spec Synth() through WriteSynthFile, and each test opens it
 * with apImage::Create. The line tests set a crop, a turn and a mirror on the image's transform,
 * Prepare a working format, and check GetLinePointer against ReferencePixel, which rebuilds any
 * source pixel from SynthByte and converts it on its own. Other tests check the header and output
 * descriptions, what assignment keeps, the orientation stated for a turned photo, the choice
 * between the two image caches at 32 MiB, and that failed opens or decodes leave nothing readable.
 */
#include "image/apimage.h"
#include "image/imageopener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/exivmetadata.h"
#include "formats/jpgcodec.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;
using imagetest::SynthByte;
using imagetest::SynthPaletteEntry;

class SourceImageTest : public ::testing::Test {
protected:
    // Caches are cleared so that no image opened by another test is reused, and Synth() is reset
    // because it is a global spec that earlier tests may have changed. Progress display is turned
    // off for the test, and TearDown turns it back on.
    void SetUp() override {
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        RegisterFormatCodec(imagetest::CreateHostCodec);
        ImageOpener::SetShowProgress(false);
    }
    void TearDown() override {
        ImageOpener::SetShowProgress(true);
        ResetSourceImageCaches();
    }
    // Writes the current Synth() spec to a file of that name in the test's temporary directory and
    // returns its path.
    String File(const char* name) { return String(imagetest::WriteSynthFile(m_dir, name).c_str()); }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
};

// Source pixel (x, y) in the working format, straight from the generator.
std::vector<uint8_t> ReferencePixel(const PixelFormat& fileFormat, uint32_t x, uint32_t y, const PixelFormat& working) {
    std::vector<uint8_t> out(working.GetBytesPerPixel());
    const int bits = fileFormat.GetBitsPerPixel();
    if (fileFormat.IsPaletted()) {
        const uint32_t entry = SynthPaletteEntry(SynthByte(y, x));
        PixelFormat::FromCode(22).ConvertRow(&entry, out.data(), working, 1, true);
    } else if (bits < 8) {
        const int perByte = 8 / bits;
        // Packed pixels start at the lowest bits of their byte: at 4 bits, x = 5 is the upper half
        // of byte 2, shifted right by 4 and masked with 0xF.
        const uint8_t v = static_cast<uint8_t>((SynthByte(y, x / perByte) >> ((x % perByte) * bits)) & ((1 << bits) - 1));
        fileFormat.ConvertRow(&v, out.data(), working, 1, true);
    } else {
        std::vector<uint8_t> pixel(bits / 8);
        for (size_t j = 0; j < pixel.size(); ++j) pixel[j] = SynthByte(y, x * pixel.size() + j);
        fileFormat.ConvertRow(pixel.data(), out.data(), working, 1, true);
    }
    return out;
}

// Each pair is a file format and a working format, and every pair is read in all 8 orientations,
// once uncropped and once cropped.
TEST_F(SourceImageTest, LineFetchMatchesThePerPixelReference) {
    const std::pair<int, int> formats[] = {{10, 10}, {10, 22}, {20, 20}, {20, 22}, {22, 22}, {22, 20},
                                           {25, 25}, {25, 20}, {27, 27}, {27, 22}, {5, 20},  {5, 22},
                                           {7, 10},  {9, 10},  {9, 22}};
    const FloatRect crops[] = {FloatRect(0, 0, 1, 1), FloatRect(0.2f, 0.25f, 0.6f, 0.5f)};
    for (const auto& [fileCode, workingCode] : formats) {
        // Every format is written under the same file name, and an image of the same name is kept
        // rather than reopened (see HeaderAndDescriptions), so the cache is cleared to read the
        // new file.
        ResetSourceImageCaches();
        Synth().width = 11;
        Synth().height = 9;
        Synth().format = PixelFormat::FromCode(fileCode);
        const PixelFormat working = PixelFormat::FromCode(workingCode);
        const int bytes = working.GetBytesPerPixel();
        apImage image = apImage::Create(File("a.syn"), String());
        ASSERT_TRUE(image.IsOpen());
        for (int o = 0; o < 8; ++o)
            for (const FloatRect& crop : crops) {
                SCOPED_TRACE(testing::Message() << "file " << fileCode << " working " << workingCode
                                                << " orientation " << o << " crop " << crop.x);
                apImageTransform& t = image.GetTransform();
                // The transform is reset to the source before each case, so turns and mirrors
                // don't pile up from one case to the next.
                t.ResetTo(image.GetSourceInfo());
                // o 0..3 are quarter turns and 4..7 are the same turns mirrored, which is the
                // order kOrientationTable is indexed in.
                t.SetMirror(o >= 4);
                t.Rotate(static_cast<float>((o & 3) * 90));
                t.SetCrop(crop);
                image.TransformChanged();
                ASSERT_TRUE(image.Prepare(working));
                const IntRect c = t.GetPixelCrop();
                const IntSize size = image.GetSize();
                const int8_t* a = kOrientationTable[o];
                for (int32_t y = 0; y < size.height; ++y) {
                    // The whole line, then spans starting inside it.
                    const std::pair<int32_t, int32_t> spans[] = {{0, size.width}, {1, size.width - 2}, {size.width - 1, 1}};
                    for (const auto& [x0, n] : spans) {
                        const uint8_t* line = image.GetLinePointer(x0, y, n);
                        ASSERT_NE(line, nullptr);
                        for (int32_t i = 0; i < n; ++i) {
                            const int32_t X = x0 + i;
                            // Each row of the table gives offsets onto the crop's far edges (a[0],
                            // a[1]) and how shown x and y feed source x and y (a[2]..a[5]). The
                            // sums are unsigned, so negative terms wrap around modulo 2³² and
                            // cancel out in the final value.
                            const uint32_t sx = c.x + a[0] * (c.width - 1) + a[2] * X + a[4] * y;
                            const uint32_t sy = c.y + a[1] * (c.height - 1) + a[3] * X + a[5] * y;
                            const std::vector<uint8_t> expected = ReferencePixel(Synth().format, sx, sy, working);
                            ASSERT_EQ(std::memcmp(line + i * bytes, expected.data(), bytes), 0)
                                << "pixel " << X << ", " << y << " from " << sx << ", " << sy;
                        }
                    }
                }
            }
    }
}

TEST_F(SourceImageTest, QuarterTurnReadsAColumnBottomUp) {
    Synth().width = 3;
    Synth().height = 2;
    Synth().format = PixelFormat::FromCode(10);
    apImage image = apImage::Create(File("a.syn"), String());
    image.GetTransform().Rotate(90);
    image.TransformChanged();
    // A 3 × 2 source turned a quarter is shown 2 wide and 3 tall.
    EXPECT_EQ(image.GetSize(), (IntSize{2, 3}));
    // An empty working format keeps the file's own format.
    ASSERT_TRUE(image.Prepare(PixelFormat()));
    EXPECT_TRUE(image.GetWorkingPixelFormat().Is(10));
    const uint8_t* line = image.GetLinePointer(0, 0, 2);
    ASSERT_NE(line, nullptr);
    // Shown row 0 is source column 0 read upward, so source row 1 comes first, then row 0.
    EXPECT_EQ(line[0], SynthByte(1, 0));
    EXPECT_EQ(line[1], SynthByte(0, 0));
}

TEST_F(SourceImageTest, HeaderAndDescriptions) {
    Synth().format = PixelFormat::FromCode(5);
    const String name = File("p.syn");
    apImage image = apImage::Create(name, String());
    ASSERT_TRUE(image.IsOpen());
    // The file's format 5 is reported as 20 once opened, while the source description keeps 5.
    EXPECT_TRUE(image.GetPixelFormat().Is(20));
    EXPECT_TRUE(image.GetSourcePixelFormat().Is(5));
    EXPECT_EQ(image.GetSourceInfo().GetPalette(), nullptr);
    EXPECT_EQ(image.GetFileSize(), 5);
    // The default spec is 5 × 3, so the pixel crop covers all of it; a picture this small is held
    // in the Ixa cache.
    EXPECT_EQ(image.GetTransform().GetPixelCrop(), IntRect(0, 0, 5, 3));
    EXPECT_EQ(image.GetImageCache(), &GetIxaImageCache());

    image.GetTransform().Rotate(90);
    // Rotate alone, with no TransformChanged, already shows in the transformed and output
    // descriptions: 5 × 3 becomes 3 × 5.
    const BasicImageInfo transformed = image.GetTransformedInfo();
    EXPECT_EQ(transformed.GetWidth(), 3u);
    EXPECT_EQ(transformed.GetHeight(), 5u);
    const ImageInfo output = image.GetOutputInfo();
    EXPECT_EQ(output.GetWidth(), 3u);
    EXPECT_TRUE(output.GetPixelFormat().Is(20));
    EXPECT_EQ(output.GetXResolution(), 300);
    EXPECT_EQ(image.GetTransform().GetAngle(), 90);  // the full read keeps the transform
    EXPECT_TRUE(image.GetDisplayPixelFormat(PixelFormat::FromCode(20)).Is(20));

    // Same name: this image and its transform stay; another name assigns.
    apImage same = apImage::Create(name, String());
    // Assigning an image with the same file name leaves this image and its 90° turn in place; a
    // different name replaces both the image and the transform, which comes back unturned.
    image = same;
    EXPECT_EQ(image.GetTransform().GetAngle(), 90);
    apImage other = apImage::Create(File("q.syn"), String());
    image = other;
    EXPECT_EQ(image.GetTransform().GetAngle(), 0);
    EXPECT_EQ(std::string(image.GetFileName().c_str()), std::string(other.GetFileName().c_str()));

    // The host image reads through the host codec.
    Synth().format = PixelFormat::FromCode(22);
    // The name "plugin" with the document "plugin" opens through the host codec registered in
    // SetUp.
    apImage host = apImage::Create(String("plugin"), String("plugin"));
    ASSERT_TRUE(host.IsOpen());
    EXPECT_TRUE(host.GetDisplayPixelFormat(PixelFormat::FromCode(20)).Is(22));
    ASSERT_TRUE(host.Prepare(PixelFormat()));
    ASSERT_NE(host.GetLinePointer(0, 0, 5), nullptr);
}

TEST_F(SourceImageTest, OwnTurnsAndFlipsMakeTheOutputStateNoOrientation) {
    // The JPEG codec is registered only here. It writes a real 4 × 2 file, and Exiv2 then sets
    // that file's orientation tags.
    RegisterFormatCodec(CreateJpgCodec);
    // A photo stored on its side, tagged "Rotate 90 CW" in Exif and XMP.
    const std::string path = m_dir.File("side.jpg");
    {
        ImageInfo info;
        info.Init(4, 2, PixelFormat::FromCode(19), 72, 72);
        JpgEncoder encoder;
        ASSERT_TRUE(encoder.Open(new Win32DiskFile(path.c_str(), IxaFile::kCreate), info));
        std::vector<uint8_t> row(12, 128);
        for (int y = 0; y < 2; ++y)
            ASSERT_TRUE(encoder.WriteNextRow(ImageLine(4, PixelFormat::FromCode(19), row.data())));
        ASSERT_TRUE(encoder.Finish());
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        image->exifData()["Exif.Image.Orientation"] = uint16_t(6);
        image->xmpData()["Xmp.tiff.Orientation"] = "6";
        image->writeMetadata();
    }
    struct Case {
        float degrees;
        bool mirror;
        const char* stated;
    } cases[] = {{0, false, "6"}, {90, false, "1"}, {180, false, "1"}, {0, true, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " " << c.mirror);
        apImage image = apImage::Create(String(path.c_str()), String());
        ASSERT_TRUE(image.IsOpen());
        image.GetTransform().Rotate(c.degrees);
        image.GetTransform().SetMirror(c.mirror);
        const ImageInfo output = image.GetOutputInfo();
        const auto* metadata = dynamic_cast<const hlExiv*>(output.GetMetadata());
        ASSERT_NE(metadata, nullptr);
        const ExivMetadataBlock& block = metadata->Block();
        EXPECT_EQ(block.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toString(), c.stated);
        EXPECT_EQ(block.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"))->toString(), c.stated);
        // The source's own description keeps what the file says.
        EXPECT_EQ(GetImageOrientation(*image.GetSourceInfo().GetMetadata()), 6);
        // The same path is reopened in every case, so the cache is cleared to give each case a
        // fresh image and transform instead of the previous case's.
        ResetSourceImageCaches();
    }
}

TEST_F(SourceImageTest, CacheChoiceAtThirtyTwoMebibytes) {
    Synth().format = PixelFormat::FromCode(10);
    Synth().width = 8192;
    // One byte per pixel in this format: 8192 × 4096 = 33 554 432 bytes, exactly 32 MiB, goes to
    // the line cache.
    Synth().height = 4096;  // exactly 0x2000000 bytes
    EXPECT_EQ(apImage::Create(File("big.syn"), String()).GetImageCache(), &GetLineImageCache());
    Synth().width = 31 * 601;
    // 31 × 601 × 1801 = 33 554 431 bytes, one byte under, stays in the Ixa cache.
    Synth().height = 1801;  // 0x2000000 - 1 bytes
    EXPECT_EQ(apImage::Create(File("less.syn"), String()).GetImageCache(), &GetIxaImageCache());
}

TEST_F(SourceImageTest, FailuresLeaveNoImage) {
    {
        testsupport::ErrorLogCapture log;
        const std::string missing = m_dir.File("missing.syn");
        apImage image = apImage::Create(String(missing.c_str()), String());
        EXPECT_FALSE(image.IsOpen());
        // A failed open reports an empty size and a file size of 0, and refuses to prepare.
        EXPECT_EQ(image.GetSize(), (IntSize{0, 0}));
        EXPECT_EQ(image.GetFileSize(), 0);
        EXPECT_FALSE(image.Prepare(PixelFormat::FromCode(20)));
        apImage host = apImage::Create(String("plugin"), String("nothing"));
        EXPECT_FALSE(host.IsOpen());
        // One error is logged per failed Create, and the first names apImage::Create as the
        // reporting function.
        ASSERT_EQ(log.errors.size(), 2u);
        EXPECT_EQ(log.errors[0], "Could not open file '" + missing + "'.");
        EXPECT_EQ(log.errors[1], "Could not open document.");
        EXPECT_EQ(log.functions[0], "apImage::Create");
    }
    // A truncated source: the header reads, the decode fails.
    for (int height : {4, 5000}) {
        // A 5 × 4 picture and a 4000 × 5000 one, so the failure is met through both caches.
        // failRow 2 breaks the decode after the header has already been read.
        Synth().height = height;
        Synth().width = height == 4 ? 5 : 4000;
        Synth().format = PixelFormat::FromCode(22);  // 5000 rows of 4000: a line image
        Synth().failRow = 2;
        testsupport::ErrorLogCapture log;
        apImage image = apImage::Create(File(height == 4 ? "t.syn" : "u.syn"), String());
        ASSERT_TRUE(image.IsOpen());
        // Prepare fails, no line is served, and exactly one error is logged.
        EXPECT_FALSE(image.Prepare(PixelFormat::FromCode(20)));
        EXPECT_EQ(image.GetLinePointer(0, 0, 1), nullptr);
        EXPECT_EQ(log.errors.size(), 1u);
    }
}

}  // namespace
