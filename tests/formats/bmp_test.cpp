#include "formats/bmp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/blockreader.h"
#include "formats/ixaimagecodec.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/decode_helpers.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/test_files.h"
#include "tests/support/test_support.h"

namespace {

using namespace formatstest;

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

// A bitmap built field by field; the pixel data offset follows what is written.
struct BmpSpec {
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint32_t planes = 1;
    uint32_t bits = 24;
    uint32_t compression = 0;
    uint32_t xPpm = 0;
    uint32_t yPpm = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;  // 56-byte headers: all four inside; 40: after the header
    std::vector<uint8_t> palette;
    std::vector<uint8_t> pixels;
};

std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
    ByteBuilder b;
    b.Text("BM").U32(0).U32(0).U32(0).U32(s.headerSize);
    if (s.headerSize == 12) {
        b.U16(static_cast<uint32_t>(s.width)).U16(static_cast<uint32_t>(s.height)).U16(s.planes).U16(s.bits);
    } else {
        b.U32(static_cast<uint32_t>(s.width)).U32(static_cast<uint32_t>(s.height)).U16(s.planes).U16(s.bits);
        b.U32(s.compression).U32(0).U32(s.xPpm).U32(s.yPpm).U32(s.colorsUsed).U32(0);
        for (size_t i = 0; i < (s.headerSize == 56 ? 4 : s.masks.size()); ++i)
            b.U32(i < s.masks.size() ? s.masks[i] : 0);
    }
    b.Raw(s.palette);
    b.Patch32(10, static_cast<uint32_t>(b.Size()));
    b.Raw(s.pixels);
    b.Patch32(2, static_cast<uint32_t>(b.Size()));
    return b.Bytes();
}

// 4-byte palette entries (blue, green, red, 0).
std::vector<uint8_t> Palette(const std::vector<uint32_t>& rgb) {
    std::vector<uint8_t> bytes;
    for (uint32_t c : rgb) bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    return bytes;
}

Decoded Decode(const std::vector<uint8_t>& bytes) { return formatstest::Decode(BmpCodec(), bytes); }

std::string FirstError(const Decoded& d) { return d.FirstError(); }

Written Write(const ImageInfo& info, const std::vector<std::vector<uint8_t>>& rows, int64_t writeLimit = -1) {
    return WriteImage(BmpCodec(), info, rows, writeLimit);
}

ImageInfo Info(uint32_t width, uint32_t height, int code, double dpi = 72) { return MakeInfo(width, height, code, dpi); }

uint32_t U32At(const std::string& bytes, size_t offset) {
    return LeU32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

TEST(BmpCodec, Identity) {
    BmpCodec codec;
    String text;
    codec.GetDescription(text);
    EXPECT_STREQ(text.c_str(), "BMP - Windows Bitmap");
    codec.GetExtensions(text);
    EXPECT_STREQ(text.c_str(), "bmp;dib");
    EXPECT_EQ(codec.GetMacType(), 0x424D5020u);
    EXPECT_FALSE(codec.IsInternal());
    EXPECT_TRUE(codec.CanRead());
    EXPECT_TRUE(codec.CanWrite());
}

// ImageMagick's 40-byte 24-bit, OS/2 8-bit (3-byte palette ending at the
// pixels) and RLE8 files all give the source picture.
TEST(BmpDecoder, GeneratedFilesMatchTheirSource) {
    CodecTestScope scope;
    RegisterFormatCodec(CreateBmpCodec);
    REQUIRE_FIXTURE("bmp-source.rgb");
    const std::string rgb = ReadFixture("bmp-source.rgb");
    ASSERT_EQ(rgb.size(), 13u * 7 * 3);
    for (const char* name : {"bmp-im24.bmp", "bmp-os2-8.bmp", "bmp-rle8.bmp"}) {
        const std::string bytes = ReadFixture(name);
        std::unique_ptr<IxaImage> image(LoadIxaImageFromMemory(bytes.data(), uint32_t(bytes.size()), F(20)));
        ASSERT_NE(image, nullptr) << name;
        ASSERT_EQ(image->GetWidth(), 13);
        ASSERT_EQ(image->GetHeight(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(image->GetBits()[y * image->GetStride() + x * 3 + c],
                              static_cast<uint8_t>(rgb[size_t(y * 13 + x) * 3 + 2 - c]))
                        << name << " " << x << "," << y;
    }
    const std::string os2Bytes = ReadFixture("bmp-os2-8.bmp");
    Decoded os2 = Decode(std::vector<uint8_t>(os2Bytes.begin(), os2Bytes.end()));
    EXPECT_EQ(os2.format, 5);
    EXPECT_EQ(os2.xDpi, 72);
}

TEST(BmpDecoder, SixteenBitLayouts) {
    struct Case {
        uint32_t headerSize;
        uint32_t compression;
        std::vector<uint32_t> masks;
        int format;
        uint16_t pixel;
        uint16_t read;
    } cases[] = {
        {40, 0, {}, 16, 0x7FFF, 0x7FFF},
        {40, 3, {0xF800, 0x7E0, 0x1F}, 18, 0x1234, 0x1234},
        {56, 3, {0x7C00, 0x3E0, 0x1F, 0x8000}, 17, 0x8001, 0x8001},
        {56, 0, {0x7C00, 0x3E0, 0x1F, 0}, 16, 0x0001, 0x0001},
        {56, 3, {0xF00, 0xF0, 0xF, 0xF000}, 15, 0x3ABC, 0xCABC},  // alpha nibble a -> 15 - a
        {56, 3, {0xF00, 0xF0, 0xF, 0}, 14, 0x0ABC, 0x0ABC},
        {56, 3, {0x7C00, 0x3E0, 0x1F, 0x4000}, 18, 0x0102, 0x0102},
    };
    for (const Case& c : cases) {
        BmpSpec s;
        s.headerSize = c.headerSize;
        s.width = 2;
        s.bits = 16;
        s.compression = c.compression;
        s.masks = c.masks;
        s.pixels = {uint8_t(c.pixel), uint8_t(c.pixel >> 8), 0, 0};
        Decoded d = Decode(MakeBmp(s));
        ASSERT_TRUE(d.rowsOk) << c.format << FirstError(d);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.pixels[0] | d.pixels[1] << 8, c.read) << c.format;
    }
}

TEST(BmpDecoder, PalettesAndGreyRamps) {
    // An 8-bit identity ramp reads as grey, its palette set aside.
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = i * 0x010101;
    BmpSpec s;
    s.bits = 8;
    s.width = 3;
    s.palette = Palette(ramp);
    s.pixels = {7, 200, 255, 0};
    Decoded d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.format, 10);
    EXPECT_TRUE(d.palette.empty());
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{7, 200, 255}));

    // A 4-bit ramp 0..15 keeps its palette; the first pixel lands in the low bits.
    s.bits = 4;
    s.palette = Palette(std::vector<uint32_t>(ramp.begin(), ramp.begin() + 16));
    s.pixels = {0x12, 0x30, 0, 0};
    d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.format, 4);
    ASSERT_EQ(d.palette.size(), 16u);
    EXPECT_EQ(d.palette[15], 0xFF0F0F0Fu);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0x21, 0x03}));

    // A short table (colours used 2) leaves the other entries black (every
    // entry opaque: the fourth byte of a palette entry is reserved); a count
    // far beyond the depth reads no more than 2^bits entries.
    s.bits = 1;
    s.width = 9;
    s.colorsUsed = 0xFFFFFFFF;
    s.palette = Palette({0xFF0000, 0x00FF00});
    s.pixels = {0x80, 0x80, 0, 0};
    d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk) << FirstError(d);
    EXPECT_EQ(d.format, 2);
    EXPECT_EQ(d.palette, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00}));
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0x01, 0x01}));

    s.bits = 8;
    s.colorsUsed = 2;
    s.width = 2;
    s.pixels = {1, 5, 0, 0};
    d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.format, 5);
    ASSERT_EQ(d.palette.size(), 256u);
    EXPECT_EQ(d.palette[1], 0xFF00FF00u);
    EXPECT_EQ(d.palette[5], 0xFF000000u);
}

TEST(BmpDecoder, PalettedPicturesConvertOpaque) {
    CodecTestScope scope;
    RegisterFormatCodec(CreateBmpCodec);
    std::vector<uint32_t> colors(256);
    for (uint32_t i = 0; i < 256; ++i) colors[i] = 0x030507 * i;
    for (uint32_t bits : {1u, 4u, 8u}) {
        BmpSpec s;
        s.bits = bits;
        s.width = 2;
        s.palette = Palette(std::vector<uint32_t>(colors.begin(), colors.begin() + (1 << bits)));
        s.pixels = {0x12, 0x34, 0, 0};
        const std::vector<uint8_t> bytes = MakeBmp(s);
        std::unique_ptr<IxaImage> image(LoadIxaImageFromMemory(bytes.data(), uint32_t(bytes.size()), F(22)));
        ASSERT_NE(image, nullptr) << bits;
        const uint8_t* argb = image->GetBits();
        EXPECT_EQ(argb[3], 0xFF) << bits;
        EXPECT_EQ(argb[7], 0xFF) << bits;
        const uint32_t second = bits == 8 ? 0x34 : bits == 4 ? 2 : 0;
        EXPECT_EQ(LeU32(argb + 4), 0xFF000000u | colors[second]) << bits;
    }
}

TEST(BmpDecoder, ThirtyTwoBitAlphaOnlyWhereSomeIsStored) {
    CodecTestScope scope;
    RegisterFormatCodec(CreateBmpCodec);
    // 70 x 70 pixels: more than one block of the scan; the alpha byte of one
    // pixel, or of none, is not 0.
    struct Case {
        const char* what;
        uint32_t headerSize;
        std::vector<uint32_t> masks;
        int64_t alphaAt;  // pixel index, -1 for none
        int format;
    } cases[] = {
        {"fourth byte 0 everywhere", 40, {}, -1, 21},
        {"alpha in the last pixel", 40, {}, 70 * 70 - 1, 22},
        {"alpha in the first pixel", 40, {}, 0, 22},
        {"declared alpha mask, all 0", 56, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, -1, 22},
    };
    for (const Case& c : cases) {
        BmpSpec s;
        s.headerSize = c.headerSize;
        s.masks = c.masks;
        s.bits = 32;
        s.width = s.height = 70;
        s.pixels.assign(70 * 70 * 4, 0x40);
        for (size_t i = 3; i < s.pixels.size(); i += 4) s.pixels[i] = 0;
        if (c.alphaAt >= 0) s.pixels[size_t(c.alphaAt) * 4 + 3] = 0x80;
        const std::vector<uint8_t> bytes = MakeBmp(s);
        Decoded d = Decode(bytes);
        ASSERT_TRUE(d.rowsOk) << c.what << FirstError(d);
        EXPECT_EQ(d.format, c.format) << c.what;
        std::unique_ptr<IxaImage> image(LoadIxaImageFromMemory(bytes.data(), uint32_t(bytes.size()), F(22)));
        ASSERT_NE(image, nullptr);
        // The bottom-left pixel is the file's first.
        const uint8_t* first = image->GetBits() + 69 * image->GetStride();
        EXPECT_EQ(first[0], 0x40) << c.what;
        EXPECT_EQ(first[3], c.format == 21 ? 0xFF : c.alphaAt == 0 ? 0x80 : 0) << c.what;
    }

    // This program's own 32-bit files keep their alpha, zeros included.
    Written w = Write(Info(2, 1, 22), {{1, 2, 3, 0, 4, 5, 6, 200}});
    ASSERT_TRUE(w.ok);
    Decoded d = Decode(std::vector<uint8_t>(w.bytes.begin(), w.bytes.end()));
    EXPECT_EQ(d.format, 22);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 200}));
}

TEST(BmpDecoder, Rle8DeltaAndClipping) {
    BmpSpec s;
    s.bits = 8;
    s.compression = 1;
    s.width = 5;
    s.height = 3;
    std::vector<uint32_t> colors(256);
    for (uint32_t i = 0; i < 256; ++i) colors[i] = 0x10000 * i;  // not a grey ramp
    s.palette = Palette(colors);
    s.pixels = {
        7, 9,              // bottom row: a run past the width, clipped
        0, 0,              // end of line
        0, 3, 1, 2, 3, 0,  // absolute run of 3 with its padding byte
        0, 2, 1, 1,        // delta: one right, one up
        2, 4,              // lands at byte 4 of the top row, clipped after one
        0, 1,              // end of bitmap
    };
    Decoded d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk) << FirstError(d);
    EXPECT_EQ(d.format, 5);
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 4, 1, 2, 3, 0, 0, 9, 9, 9, 9, 9};
    EXPECT_EQ(d.pixels, expected);

    // Long absolute runs and runs beyond the width never write past a row,
    // and a stream that breaks off is truncated.
    s.pixels = {0, 255};
    s.pixels.resize(2 + 256, 7);
    s.pixels.insert(s.pixels.end(), {0, 2, 255, 0, 255, 1, 0, 1});
    d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.pixels[10], 7);
    EXPECT_EQ(d.pixels[14], 7);
    s.pixels = {4, 1, 0, 0, 2};
    d = Decode(MakeBmp(s));
    EXPECT_FALSE(d.opened);
    EXPECT_EQ(FirstError(d), "File truncated");
}

TEST(BmpDecoder, TopDownAndBitFields) {
    BmpSpec s;
    s.width = 1;
    s.height = -2;
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    Decoded d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.height, 2u);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    s.height = 2;
    d = Decode(MakeBmp(s));
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

    // 56-byte 32-bit bit fields R, G, B in the high bytes are shifted down.
    s = BmpSpec();
    s.headerSize = 56;
    s.bits = 32;
    s.compression = 3;
    s.masks = {0xFF000000, 0xFF0000, 0xFF00, 0};
    s.pixels = {0x11, 0x22, 0x33, 0x44};
    d = Decode(MakeBmp(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.format, 21);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0x22, 0x33, 0x44, 0}));

    // A 40-byte 32-bit file reads as ARGB; with bit fields it opens and fails
    // every row, so the whole-image loader answers null.
    s.headerSize = 40;
    s.masks.clear();
    s.compression = 0;
    d = Decode(MakeBmp(s));
    EXPECT_TRUE(d.rowsOk);
    EXPECT_EQ(d.format, 22);
    s.compression = 3;
    d = Decode(MakeBmp(s));
    EXPECT_TRUE(d.opened);
    EXPECT_FALSE(d.rowsOk);
    EXPECT_EQ(FirstError(d), "Unknown image type");
    CodecTestScope scope;
    RegisterFormatCodec(CreateBmpCodec);
    const std::vector<uint8_t> bytes = MakeBmp(s);
    std::unique_ptr<IxaImage> image(LoadIxaImageFromMemory(bytes.data(), uint32_t(bytes.size()), F(0)));
    EXPECT_EQ(image, nullptr);
}

TEST(BmpDecoder, Resolution) {
    struct Case {
        uint32_t headerSize, xPpm, yPpm;
        double x, y;
    } cases[] = {
        {40, 11811, 11811, 300, 300}, {40, 0, 3937, 100, 100}, {40, 3937, 0, 100, 100},
        {40, 0, 0, 72, 72},           {56, 11811, 11811, 72, 72}, {12, 0, 0, 72, 72},
    };
    for (const Case& c : cases) {
        BmpSpec s;
        s.headerSize = c.headerSize;
        s.xPpm = c.xPpm;
        s.yPpm = c.yPpm;
        s.pixels = {1, 2, 3, 0};
        Decoded d = Decode(MakeBmp(s));
        ASSERT_TRUE(d.opened);
        EXPECT_EQ(d.xDpi, c.x) << c.headerSize << " " << c.xPpm;
        EXPECT_EQ(d.yDpi, c.y) << c.headerSize << " " << c.yPpm;
    }
}

TEST(BmpDecoder, BadHeadersFailCleanly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    auto spec = [](auto change) {
        BmpSpec s;
        s.pixels = {1, 2, 3, 0};
        change(s);
        return MakeBmp(s);
    };
    std::vector<uint8_t> notBm = spec([](BmpSpec&) {});
    notBm[1] = 'X';
    std::vector<uint8_t> shortInfo = spec([](BmpSpec&) {});
    shortInfo.resize(30);
    const Case cases[] = {
        {"10 bytes", std::vector<uint8_t>(10, 'B'), "File truncated"},
        {"no BM", notBm, "Unknown header"},
        {"124-byte header", spec([](BmpSpec& s) { s.headerSize = 124; }), "Unknown image type"},
        {"short info header", shortInfo, "File truncated"},
        {"RLE4", spec([](BmpSpec& s) { s.bits = 4, s.compression = 2; }), "Unknown image type"},
        {"24-bit RLE", spec([](BmpSpec& s) { s.compression = 1; }), "Unknown image type"},
        {"4-bit RLE8", spec([](BmpSpec& s) { s.bits = 4, s.compression = 1; }), "Unknown image type"},
        {"1-bit fields", spec([](BmpSpec& s) { s.bits = 1, s.compression = 3; }), "Unknown image type"},
        {"16-bit RLE8", spec([](BmpSpec& s) { s.bits = 16, s.compression = 1; }), "Unknown image type"},
        {"compression 4", spec([](BmpSpec& s) { s.compression = 4; }), "Unknown image type"},
        {"2 bits", spec([](BmpSpec& s) { s.bits = 2; }), "Unknown image type"},
        {"2 planes", spec([](BmpSpec& s) { s.planes = 2; }), "Unknown image type"},
        {"width 0", spec([](BmpSpec& s) { s.width = 0; }), "Unknown image type"},
        {"width -1", spec([](BmpSpec& s) { s.width = -1; }), "Unknown image type"},
        {"height 0", spec([](BmpSpec& s) { s.height = 0; }), "Unknown image type"},
        {"height INT_MIN", spec([](BmpSpec& s) { s.height = INT_MIN; }), "Unknown image type"},
        {"OS/2 width 0", spec([](BmpSpec& s) { s.headerSize = 12, s.width = 0; }), "Unknown image type"},
        {"16-bit fields without masks", spec([](BmpSpec& s) { s.bits = 16, s.compression = 3, s.pixels.clear(); }),
         "File truncated"},
        {"palette cut off", spec([](BmpSpec& s) { s.bits = 8, s.pixels.clear(); }), "File truncated"},
        // 256 entries of 3 bytes cannot end at offset 26 + 4.
        {"OS/2 palette before the file", spec([](BmpSpec& s) { s.headerSize = 12, s.bits = 8; }),
         "File truncated"},
        {"rows cut off", spec([](BmpSpec& s) { s.height = 2; }), "File truncated"},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.bytes);
        EXPECT_FALSE(d.opened && d.rowsOk) << c.what;
        EXPECT_EQ(FirstError(d), c.error) << c.what;
    }
}

TEST(BmpEncoder, HeaderFieldsAndPadding) {
    EXPECT_EQ(BmpEncoder().GetFormatCount(), 4);
    EXPECT_FALSE(BmpEncoder().IsBottomUp());  // the writer places the rows itself
    EXPECT_TRUE(BmpEncoder().SupportsLargeImages());
    const PixelFormat* formats = BmpEncoder().GetFormats();
    EXPECT_TRUE(formats[0].Is(10) && formats[1].Is(20) && formats[2].Is(21) && formats[3].Is(22));

    Written w = Write(Info(1, 2, 20, 300), {{1, 2, 3}, {4, 5, 6}});
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.bytes.size(), 62u);
    EXPECT_EQ(w.bytes.substr(0, 2), "BM");
    EXPECT_EQ(U32At(w.bytes, 2), 62u);
    EXPECT_EQ(U32At(w.bytes, 10), 54u);
    EXPECT_EQ(U32At(w.bytes, 14), 40u);
    EXPECT_EQ(U32At(w.bytes, 22), 2u);
    EXPECT_EQ(U32At(w.bytes, 34), 8u);
    EXPECT_EQ(U32At(w.bytes, 38), 11811u);
    EXPECT_EQ(U32At(w.bytes, 42), 11811u);
    EXPECT_EQ(U32At(w.bytes, 46), 0u);
    // Bottom row first, each padded to 4 bytes.
    EXPECT_EQ(w.bytes.substr(54), std::string("\4\5\6\0\1\2\3\0", 8));
    Decoded d = Decode(std::vector<uint8_t>(w.bytes.begin(), w.bytes.end()));
    EXPECT_EQ(d.xDpi, 300);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // Grey: a 256-entry ramp palette.
    w = Write(Info(3, 1, 10), {{9, 8, 7}});
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.bytes.size(), 54u + 1024 + 4);
    EXPECT_EQ(U32At(w.bytes, 10), 1078u);
    EXPECT_EQ(U32At(w.bytes, 46), 256u);
    EXPECT_EQ(U32At(w.bytes, 54 + 4 * 200), 200u * 0x010101);
}

TEST(BmpEncoder, EveryFormatRoundTrips) {
    struct Case {
        int format;
        int readsAs;
    } cases[] = {{10, 10}, {20, 20}, {21, 22}, {22, 22}};
    for (const Case& c : cases) {
        const uint32_t width = 5;
        const uint32_t height = 3;
        const int bpp = F(c.format).GetBytesPerPixel();
        std::vector<std::vector<uint8_t>> rows(height);
        std::vector<uint8_t> all;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t i = 0; i < width * bpp; ++i) rows[y].push_back(uint8_t(y * 50 + i * 7 + 1));
            all.insert(all.end(), rows[y].begin(), rows[y].end());
        }
        Written w = Write(Info(width, height, c.format), rows);
        ASSERT_TRUE(w.ok) << c.format;
        Decoded d = Decode(std::vector<uint8_t>(w.bytes.begin(), w.bytes.end()));
        ASSERT_TRUE(d.rowsOk) << c.format;
        EXPECT_EQ(d.format, c.readsAs);
        EXPECT_EQ(d.pixels, all) << c.format;
    }
}

TEST(BmpEncoder, RowsComeTopFirstAndLandBottomUp) {
    // On disk the writer seeks past the end for the top row; a memory file
    // that cannot is filled up to it. Both give the same file.
    const uint32_t width = 3, height = 4;
    std::vector<std::vector<uint8_t>> rows(height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < width * 3; ++i) rows[y].push_back(uint8_t(y * 40 + i + 1));
    const Written memory = Write(Info(width, height, 20), rows);
    ASSERT_TRUE(memory.ok);
    ASSERT_EQ(memory.bytes.size(), 54u + height * 12);
    for (uint32_t y = 0; y < height; ++y)
        EXPECT_EQ(memory.bytes.substr(54 + (height - 1 - y) * 12, 9), std::string(rows[y].begin(), rows[y].end()));

    testsupport::TempDir dir;
    const std::string path = dir.File("rows.bmp");
    std::unique_ptr<FormatEncoder> encoder(BmpCodec().NewEncoder());
    ASSERT_TRUE(encoder->Open(new Win32DiskFile(path.c_str(), IxaFile::kCreate), Info(width, height, 20)));
    for (uint32_t y = 0; y < height; ++y) {
        ImageLine line(int(width), F(20), rows[y].data());
        ASSERT_TRUE(encoder->WriteNextRow(line));
    }
    ASSERT_TRUE(encoder->Finish());
    EXPECT_EQ(testsupport::ReadFileBytes(path), memory.bytes);
}

TEST(BmpEncoder, WriteFailures) {
    Written w = Write(Info(4, 4, 20), std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(12)), 20);
    EXPECT_FALSE(w.ok);
    ASSERT_FALSE(w.errors.empty());
    EXPECT_EQ(w.errors.front(), "File write error");
    w = Write(Info(4, 4, 20), std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(12)), 54 + 20);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.errors.front(), "File write error");
}

TEST(BmpLarge, WideRoundTripAndRefusals) {
    const uint32_t width = 70000;
    std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(width * 3));
    for (uint32_t i = 0; i < width * 3; ++i) {
        rows[0][i] = uint8_t(i);
        rows[1][i] = uint8_t(i * 3);
    }
    Written w = Write(Info(width, 2, 20), rows);
    ASSERT_TRUE(w.ok);
    Decoded d = Decode(std::vector<uint8_t>(w.bytes.begin(), w.bytes.end()));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.width, width);
    EXPECT_TRUE(std::equal(rows[0].begin(), rows[0].end(), d.pixels.begin()));
    EXPECT_TRUE(std::equal(rows[1].begin(), rows[1].end(), d.pixels.begin() + width * 3));

    // Outputs whose 32-bit size fields would wrap are refused before any byte.
    for (const ImageInfo& info : {Info(40000, 40000, 20), Info(65536, 65536, 10), Info(0x80000000u, 1, 10)}) {
        w = Write(info, {});
        EXPECT_FALSE(w.ok);
        EXPECT_TRUE(w.bytes.empty());
        ASSERT_FALSE(w.errors.empty());
        EXPECT_EQ(w.errors.front(), "Image is too large for image format");
    }
    w = Write(Info(30000, 30000, 10), {});  // 900 MB fits: the header is written
    EXPECT_EQ(w.bytes.size(), 1078u);
}

TEST(BmpLarge, RowsPastFourGigabytes) {
    // Bottom-up 24-bit, 1000 pixels wide: row 0 (the top) lies past 4 GiB.
    const uint32_t width = 1000;
    const uint32_t height = 1500000;
    const uint64_t padded = 3000;
    BmpSpec s;
    s.width = width;
    s.height = height;
    std::vector<uint8_t> header = MakeBmp(s);
    const uint64_t top = header.size() + uint64_t(height - 1) * padded;
    ASSERT_GT(top, uint64_t(1) << 32);
    std::string row(padded, '\0');
    for (uint32_t i = 0; i < width * 3; ++i) row[i] = char(i * 11);
    testsupport::TempDir dir;
    const std::string path = dir.File("big.bmp");
    ASSERT_TRUE(WriteSparseFile(path, {{0, std::string(header.begin(), header.end())}, {top, row}},
                                top + padded));
    auto* file = new Win32DiskFile(path.c_str(), IxaFile::kReadOnly);
    ASSERT_TRUE(file->IsOpen());
    BmpCodec codec;
    FormatDecoder* decoder = codec.CreateDecoder(file);
    ASSERT_TRUE(decoder->BeginRead());
    ImageLine line(*decoder->GetInfo());
    ASSERT_TRUE(decoder->ReadNextRow(line));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.GetData()), width * 3), row.substr(0, width * 3));
    DeleteDecoder(decoder);
    CloseFile(file);

    // A million by a million on a short file: the first row is truncated.
    s.width = 1000000;
    s.height = 1000000;
    s.pixels.assign(100, 1);
    Decoded d = Decode(MakeBmp(s));
    EXPECT_TRUE(d.opened);
    EXPECT_FALSE(d.rowsOk);
    EXPECT_EQ(FirstError(d), "File truncated");
}

TEST(BmpLarge, Rle8ImageBuffer) {
    // A tiny RLE8 file claiming 60000 x 60000: the zeroed buffer is not
    // touched, and the stream that ends early is truncated.
    BmpSpec s;
    s.bits = 8;
    s.compression = 1;
    s.width = 60000;
    s.height = 60000;
    std::vector<uint32_t> colors(256, 0x123456);
    s.palette = Palette(colors);
    s.pixels = {255, 1, 0, 0, 0, 2, 255, 255};
    Decoded d = Decode(MakeBmp(s));
    EXPECT_FALSE(d.opened);
    EXPECT_EQ(FirstError(d), "File truncated");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A buffer that cannot be had fails the open and says why.
    s.width = INT32_MAX;
    s.height = INT32_MAX;
    d = Decode(MakeBmp(s));
    EXPECT_FALSE(d.opened);
    EXPECT_EQ(d.errors, std::vector<std::string>{"Not enough memory"});
#endif
}

}  // namespace
