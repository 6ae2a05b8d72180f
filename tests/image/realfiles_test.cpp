// The source image over the real PNG and TIFF codecs, with files written by
// the test (libpng for palettes, the TIFF writer for RGB).
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/filesys.h"
#include "formats/pngcodec.h"
#include "formats/tifcodec.h"
#include "image/apimage.h"
#include "image/imageopener.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::SynthPaletteEntry;

// Palette index of pixel (x, y) at the given depth.
uint8_t Index(uint32_t x, uint32_t y, int bits) { return static_cast<uint8_t>((x * 7 + y * 3) & ((1 << bits) - 1)); }

// Writes a non-interlaced paletted PNG whose palette holds SynthPaletteEntry(i) for every index
// the depth allows and whose pixel (x, y) is Index(x, y, bits). It returns false when the file
// cannot be opened, when libpng reports an error, or when the final close fails, so a caller can
// assert on one result.
bool WritePalettedPng(const std::string& path, uint32_t width, uint32_t height, int bits) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports write errors by jumping back here. Both libpng structures and the file are
    // released before returning false, so a failed write leaves nothing open.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One entry per possible index: 256 at 8 bits and 16 at 4 bits. Every value Index can produce,
    // which is masked to the same depth, therefore has a colour.
    std::vector<png_color> palette(1u << bits);
    for (uint32_t i = 0; i < palette.size(); ++i) {
        const uint32_t argb = SynthPaletteEntry(i);
        // Red, green and blue are taken from bits 16-23, 8-15 and 0-7 of the ARGB word. The alpha
        // byte is dropped because a PNG palette entry holds only RGB.
        palette[i] = {static_cast<png_byte>(argb >> 16), static_cast<png_byte>(argb >> 8), static_cast<png_byte>(argb)};
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // Bits per row are rounded up to whole bytes; a width of 7 at 4 bits gives (28 + 7) / 8 = 4
    // bytes.
    std::vector<png_byte> row((width * bits + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
        // The row must start at zero because pixels are ORed into their bit positions; without
        // clearing, bits from the previous row would remain.
        std::fill(row.begin(), row.end(), 0);
        // PNG packs the first pixel into the highest bits.
        for (uint32_t x = 0; x < width; ++x)
            row[x * bits / 8] |= static_cast<png_byte>(Index(x, y, bits) << (8 - bits - (x * bits) % 8));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose is returned so that a failed final flush also counts as a failed write.
    return std::fclose(file) == 0;
}

// Each test uses the real PNG and TIFF codecs inside a codec scope and clears the source-image
// caches on both sides. Progress is switched off, so opens show no dialog and cannot be cancelled,
// and the switch is turned back on afterwards.
class RealFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSourceImageCaches();
        RegisterFormatCodec(CreatePngCodec);
        RegisterFormatCodec(CreateTifCodec);
        ImageOpener::SetShowProgress(false);
    }
    void TearDown() override {
        ImageOpener::SetShowProgress(true);
        ResetSourceImageCaches();
    }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
};

TEST_F(RealFileTest, PalettedPngOpensAs24BitRgb) {
    for (int bits : {8, 4}) {
        SCOPED_TRACE(bits);
        const std::string path = m_dir.File("palette" + std::to_string(bits) + ".png");
        // Builds a 7 x 5 image, which is wider than it is tall, so a quarter turn visibly swaps
        // the axes.
        ASSERT_TRUE(WritePalettedPng(path, 7, 5, bits));
        apImage image = apImage::Create(String(path.c_str()), String());
        ASSERT_TRUE(image.IsOpen());
        // The PNG reader expands the palette itself (the opener's own palette
        // road is covered with a paletted generated codec).
        EXPECT_TRUE(image.GetPixelFormat().Is(20));
        // Turned once: line 0 is source column 0 from the bottom up.
        image.GetTransform().Rotate(90);
        // The transform is edited in place, and TransformChanged is called before Prepare, the
        // order every test here keeps.
        image.TransformChanged();
        // Lines are prepared as format 22, so each pixel can be read as one 32-bit word and
        // compared directly with an ARGB palette entry.
        ASSERT_TRUE(image.Prepare(PixelFormat::FromCode(22)));
        for (int32_t y = 0; y < 7; ++y) {
            // After the turn the 7 x 5 source is 5 wide and 7 tall, so each of the 7 lines is read
            // with 5 pixels.
            const uint32_t* line = reinterpret_cast<const uint32_t*>(image.GetLinePointer(0, y, 5));
            ASSERT_NE(line, nullptr);
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(line[x], SynthPaletteEntry(Index(y, 4 - x, bits))) << x << ", " << y;
        }
    }
}

// Writes a 9 x 6 RGB TIFF at 150 dpi with the codec's own encoder and reads it back. It then
// checks each of the eight rotation and mirror combinations under a centred crop, byte by byte,
// against the orientation table.
TEST_F(RealFileTest, TiffReadsInEveryOrientation) {
    const std::string path = m_dir.File("rgb.tif");
    const uint32_t width = 9, height = 6;
    {
        ImageInfo info;
        info.Init(width, height, PixelFormat::FromCode(19), 150, 150);
        FormatEncoder* encoder = NewEncoderForExtension("tif");
        ASSERT_NE(encoder, nullptr);
        Win32DiskFileSys fileSys;
        // The encoder writes into the file that Create makes at the path. The block closes the
        // encoder with Finish before deleting it, and the read below starts only after that.
        ASSERT_TRUE(encoder->Open(fileSys.Create(path.c_str()), info));
        std::vector<uint8_t> row(width * 3);
        for (uint32_t y = 0; y < height; ++y) {
            // Byte j of row y is SynthByte(y, j), so each byte read back identifies its source row
            // and byte offset.
            for (uint32_t j = 0; j < row.size(); ++j) row[j] = imagetest::SynthByte(y, j);
            ImageLine line(static_cast<int>(width), PixelFormat::FromCode(19), row.data());
            ASSERT_TRUE(encoder->WriteNextRow(line));
        }
        EXPECT_TRUE(encoder->Finish());
        delete encoder;
    }
    apImage image = apImage::Create(String(path.c_str()), String());
    ASSERT_TRUE(image.IsOpen());
    ASSERT_TRUE(image.GetPixelFormat().Is(19)) << image.GetPixelFormat().GetId();
    EXPECT_EQ(image.GetSourceInfo().GetXResolution(), 150);
    // Values 0-3 give 0, 90, 180 and 270 degrees without a mirror; values 4-7 give the same angles
    // mirrored.
    for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(o);
        apImageTransform& t = image.GetTransform();
        // ResetTo starts each orientation from the plain source, so the angle and mirror from the
        // previous pass do not add up.
        t.ResetTo(image.GetSourceInfo());
        t.SetMirror(o >= 4);
        t.Rotate(static_cast<float>((o & 3) * 90));
        t.SetCrop(FloatRect(0.2f, 0.2f, 0.6f, 0.6f));
        image.TransformChanged();
        ASSERT_TRUE(image.Prepare(PixelFormat::FromCode(19)));
        const IntRect c = t.GetPixelCrop();
        const IntSize size = image.GetSize();
        // The six coefficients give the source column and row as linear functions of the output X
        // and Y. The first two pick whether counting starts from the far edge of the crop.
        const int8_t* a = kOrientationTable[o];
        for (int32_t Y = 0; Y < size.height; ++Y) {
            const uint8_t* line = image.GetLinePointer(0, Y, size.width);
            ASSERT_NE(line, nullptr);
            for (int32_t X = 0; X < size.width; ++X) {
                const uint32_t sx = c.x + a[0] * (c.width - 1) + a[2] * X + a[4] * Y;
                const uint32_t sy = c.y + a[1] * (c.height - 1) + a[3] * X + a[5] * Y;
                // Byte b of output pixel X must equal byte sx * 3 + b of source row sy, because
                // the pixels are 3-byte RGB.
                for (int b = 0; b < 3; ++b) ASSERT_EQ(line[X * 3 + b], imagetest::SynthByte(sy, sx * 3 + b));
            }
        }
    }
}

// Half of a 300 x 200 PNG is cut away. Opening still succeeds because the header is intact, but
// decoding the rows fails: Prepare returns false, no line is available, and the last error logged
// names the file.
TEST_F(RealFileTest, TruncatedPngFailsToDecode) {
    const std::string path = m_dir.File("cut.png");
    ASSERT_TRUE(WritePalettedPng(path, 300, 200, 8));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    testsupport::ErrorLogCapture log;
    apImage image = apImage::Create(String(path.c_str()), String());
    ASSERT_TRUE(image.IsOpen());
    EXPECT_FALSE(image.Prepare(PixelFormat::FromCode(20)));
    EXPECT_EQ(image.GetLinePointer(0, 0, 1), nullptr);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Could not open file '" + path + "'.");
}

}  // namespace
