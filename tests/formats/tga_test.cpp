/*
 * Tests of the TGA codec. Each test builds a TGA file byte by byte from a TgaSpec through MakeTga,
 * or reads a generated fixture, then decodes it with a fresh TgaCodec through formatstest::Decode
 * and checks the output format code, the pixels or the first error. The decoder cases cover origin
 * and direction bits, RLE packets, colour maps and malformed or short files; the encoder cases
 * check the header and bytes written and read them back. RleAcrossRows builds RLE streams so a
 * compressed file can be compared with its uncompressed twin.
 */
#include "formats/tga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ixaimagecodec.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/decode_helpers.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/test_files.h"

namespace {

using namespace formatstest;

// Fields follow the header order MakeTga writes. The defaults describe a 1 x 1, 24-bit,
// uncompressed true-colour image with no ID and no map, so each test sets only the fields it is
// about.
struct TgaSpec {
    std::string id;
    uint32_t mapType = 0;
    uint32_t imageType = 2;
    uint32_t mapFirst = 0;
    uint32_t mapLength = 0;
    uint32_t mapEntrySize = 0;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 24;
    uint32_t descriptor = 0;
    std::vector<uint8_t> map;
    std::vector<uint8_t> pixels;
};

// Lays out the 18-byte header (ID length taken from id, 16-bit fields via U16, both origins 0),
// then the ID, the map and the pixel bytes verbatim; a file of 17 zero bytes is therefore one byte
// short of a header.
std::vector<uint8_t> MakeTga(const TgaSpec& s) {
    ByteBuilder b;
    b.U8(uint32_t(s.id.size())).U8(s.mapType).U8(s.imageType).U16(s.mapFirst).U16(s.mapLength).U8(s.mapEntrySize);
    b.U16(0).U16(0).U16(s.width).U16(s.height).U8(s.depth).U8(s.descriptor);
    b.Text(s.id.c_str()).Raw(s.map).Raw(s.pixels);
    return b.Bytes();
}

// Lets tests pass a std::string fixture or a built vector alike, each time with a new codec.
template <typename Bytes>
Decoded Decode(const Bytes& bytes) {
    return formatstest::Decode(TgaCodec(), bytes);
}

TEST(TgaCodec, Identity) {
    TgaCodec codec;
    String text;
    codec.GetDescription(text);
    EXPECT_STREQ(text.c_str(), "TGA - Truevision Targa");
    codec.GetExtensions(text);
    EXPECT_STREQ(text.c_str(), "tga;targa;tpic;vda;icb;vst");
    EXPECT_EQ(codec.GetMacType(), FourCharCode("TPIC"));
    EXPECT_TRUE(codec.CanRead());
    EXPECT_TRUE(codec.CanWrite());
}

// The source is 13 x 7 RGB; it is swapped to BGR because format 20 output is compared in that byte
// order, and the grey fixture is compared with its raw source as is.
TEST(TgaDecoder, GeneratedFilesMatchTheirSource) {
    REQUIRE_FIXTURE("tga-source.rgb");
    const std::string rgb = ReadFixture("tga-source.rgb");
    ASSERT_EQ(rgb.size(), 13u * 7 * 3);
    std::vector<uint8_t> bgr;
    for (size_t i = 0; i < rgb.size(); i += 3)
        bgr.insert(bgr.end(), {uint8_t(rgb[i + 2]), uint8_t(rgb[i + 1]), uint8_t(rgb[i])});
    // True colour, and RLE colour-mapped with a 24-bit map and an image ID.
    for (const char* name : {"tga-im24.tga", "tga-cm-rle-id.tga"}) {
        Decoded d = Decode(ReadFixture(name));
        ASSERT_TRUE(d.rowsOk) << name << d.FirstError();
        EXPECT_EQ(d.format, 20);
        EXPECT_EQ(d.width, 13u);
        EXPECT_EQ(d.xDpi, 72);
        EXPECT_EQ(d.pixels, bgr) << name;
    }
    const std::string gray = ReadFixture("tga-gray.raw");
    Decoded d = Decode(ReadFixture("tga-gray.tga"));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.format, 10);
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(gray.begin(), gray.end()));
}

// Descriptor 0x20 means top row first and 0x10 right to left. In the first case file rows
// {1,2},{3,4} are stored bottom first, so the output is {3,4,1,2}; with 0x10 alone both flips
// apply and the 24-bit pixels come out fully reversed. In the RLE case 0x81 is a run of two 7s and
// 0x01 a raw packet of 8, 9.
TEST(TgaDecoder, OriginsAndDirection) {
    struct Case {
        uint32_t imageType, depth, descriptor;
        std::vector<uint8_t> pixels;  // file order: 2 x 2
        std::vector<uint8_t> expected;
    } cases[] = {
        // Bit 5 off: the first file row is the bottom row.
        {3, 8, 0x00, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {3, 8, 0x20, {1, 2, 3, 4}, {1, 2, 3, 4}},
        // Right to left: mirrored back, grey as colour; grey with alpha from
        // the bottom-right corner.
        {3, 8, 0x30, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {2, 24, 0x30, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {2, 2, 2, 1, 1, 1, 4, 4, 4, 3, 3, 3}},
        {2, 24, 0x10, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1}},
        // RLE: a run of 2, then a raw packet of 2.
        {11, 8, 0x20, {0x81, 7, 0x01, 8, 9}, {7, 7, 8, 9}},
        // 16-bit grey with alpha bits, 32-bit ARGB, 16-bit 1555 and 4444.
        {3, 16, 0x28, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {3, 16, 0x18, {1, 2, 3, 4, 5, 6, 7, 8}, {7, 8, 5, 6, 3, 4, 1, 2}},
        {2, 32, 0x28, std::vector<uint8_t>(16, 9), std::vector<uint8_t>(16, 9)},
        {2, 16, 0x21, {1, 0x80, 2, 0, 3, 0, 4, 0}, {1, 0x80, 2, 0, 3, 0, 4, 0}},
        {2, 16, 0x24, {1, 0xF0, 2, 0, 3, 0, 4, 0}, {1, 0xF0, 2, 0, 3, 0, 4, 0}},
    };
    // Parallel to cases and indexed by i, so adding a case needs a matching format code here.
    const int formats[] = {10, 10, 10, 20, 20, 10, 12, 12, 22, 17, 15};
    int i = 0;
    for (const Case& c : cases) {
        TgaSpec s;
        s.imageType = c.imageType;
        s.depth = c.depth;
        s.descriptor = c.descriptor;
        s.width = 2;
        s.height = 2;
        s.pixels = c.pixels;
        Decoded d = Decode(MakeTga(s));
        ASSERT_TRUE(d.rowsOk) << i << d.FirstError();
        EXPECT_EQ(d.format, formats[i]) << i;
        EXPECT_EQ(d.pixels, c.expected) << i;
        ++i;
    }
}

// The RLE stream of pixels (each of bytes bytes) as packets of at most
// packet pixels, runs where neighbours repeat, laid without regard to rows.
std::vector<uint8_t> RleAcrossRows(const std::vector<uint8_t>& pixels, size_t bytes, size_t packet) {
    std::vector<uint8_t> out;
    // Trailing bytes short of a whole pixel are ignored.
    const size_t count = pixels.size() / bytes;
    // Compares pixel a with pixel b over all bytes of each.
    auto same = [&](size_t a, size_t b) {
        return std::equal(pixels.begin() + long(a * bytes), pixels.begin() + long((a + 1) * bytes),
                          pixels.begin() + long(b * bytes));
    };
    for (size_t i = 0; i < count;) {
        size_t n = 1;
        // A run packet starts only when the next pixel repeats this one and grows while pixels
        // still match the first, up to packet pixels.
        if (i + 1 < count && same(i, i + 1)) {
            while (n < packet && i + n < count && same(i, i + n)) ++n;
            // High bit marks a run; the low bits hold count minus one, followed by one copy of the
            // pixel.
            out.push_back(uint8_t(0x80 | (n - 1)));
            out.insert(out.end(), pixels.begin() + long(i * bytes), pixels.begin() + long((i + 1) * bytes));
        } else {
            while (n < packet && i + n < count && !(i + n + 1 < count && same(i + n, i + n + 1))) ++n;
            // High bit clear marks a raw packet, followed by all n pixels.
            out.push_back(uint8_t(n - 1));
            out.insert(out.end(), pixels.begin() + long(i * bytes), pixels.begin() + long((i + n) * bytes));
        }
        i += n;
    }
    return out;
}

// Descriptor 0x08 declares 8 alpha bits; the RLE file is compared with the decode of the plain
// file, not with fixed bytes, so row order needs no thought here.
TEST(TgaDecoder, RunLengthPacketsRunOnAcrossRows) {
    // A 32-bit picture of runs and noise, 7 x 5: the packets of up to 6
    // pixels cross row ends; read as the same picture stored uncompressed.
    TgaSpec plain;
    plain.width = 7;
    plain.height = 5;
    plain.depth = 32;
    plain.descriptor = 0x08;
    // Every pixel differs in its third byte, so the stream is raw packets of 6 starting at 0, 6,
    // 12 and so on; the one at 6 spans the end of the first 7-pixel row.
    for (uint32_t i = 0; i < 35; ++i) {
        const uint8_t v = i % 9 < 4 ? 200 : uint8_t(i * 29);
        plain.pixels.insert(plain.pixels.end(), {v, uint8_t(v ^ 0x55), uint8_t(i), 0xFF});
    }
    const Decoded want = Decode(MakeTga(plain));
    ASSERT_TRUE(want.rowsOk);
    TgaSpec rle = plain;
    rle.imageType = 10;
    rle.pixels = RleAcrossRows(plain.pixels, 4, 6);
    Decoded d = Decode(MakeTga(rle));
    ASSERT_TRUE(d.rowsOk) << d.FirstError();
    EXPECT_EQ(d.pixels, want.pixels);

    // 2 x 2 in one raw packet of 4: the rows are not copies of each other.
    TgaSpec one;
    one.imageType = 11;
    one.depth = 8;
    one.width = one.height = 2;
    one.descriptor = 0x20;
    // Header 0x03 is a raw packet of four pixels covering both rows.
    one.pixels = {0x03, 1, 2, 3, 4};
    d = Decode(MakeTga(one));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 4}));

    // Packets that run past the last pixel are cut there: a run of 128, and a
    // raw packet whose pixels beyond the image the file does not even hold.
    one.pixels = {0x81, 5, 0xFF, 6};
    d = Decode(MakeTga(one));
    ASSERT_TRUE(d.rowsOk) << d.FirstError();
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{5, 5, 6, 6}));
    // 0x7F asks for 128 raw pixels while only four follow, and decoding must still succeed.
    one.pixels = {0x7F, 1, 2, 3, 4};
    d = Decode(MakeTga(one));
    ASSERT_TRUE(d.rowsOk) << d.FirstError();
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(TgaDecoder, ColourMaps) {
    // A 32-bit map from index 250: entries at 256 and above are read and
    // dropped, the alpha dropped with 24-bit output; an ID is skipped.
    TgaSpec s;
    s.id = "id";
    s.mapType = 1;
    s.imageType = 1;
    // Entries cover indices 250 to 257. Index 250 maps to entry 0 (0,10,20), 255 to entry 5
    // (5,15,25), and index 3, below the first entry, comes out 0,0,0.
    s.mapFirst = 250;
    s.mapLength = 8;
    s.mapEntrySize = 32;
    for (uint32_t i = 0; i < 8; ++i) s.map.insert(s.map.end(), {uint8_t(i), uint8_t(10 + i), uint8_t(20 + i), 0x80});
    s.width = 3;
    s.depth = 8;
    s.descriptor = 0x20;
    s.pixels = std::vector<uint8_t>{250, 255, 3};
    Decoded d = Decode(MakeTga(s));
    ASSERT_TRUE(d.rowsOk) << d.FirstError();
    EXPECT_EQ(d.format, 20);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0, 10, 20, 5, 15, 25, 0, 0, 0}));

    // A mapped image without a map reads black, never stale memory.
    s = TgaSpec();
    // Type 9 is RLE colour-mapped; 0x81 77 is a run of two of index 77, giving two black 24-bit
    // pixels (six zero bytes).
    s.imageType = 9;
    s.depth = 8;
    s.width = 2;
    s.pixels = std::vector<uint8_t>{0x81, 77};
    d = Decode(MakeTga(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(6, 0));

    // A true-colour image skips its 16-bit map.
    s = TgaSpec();
    // Type stays 2 (true colour); the six 0xEE map bytes must be skipped so the pixel reads 1,2,3.
    s.mapType = 1;
    s.mapLength = 3;
    s.mapEntrySize = 16;
    s.map.assign(6, 0xEE);
    s.pixels = std::vector<uint8_t>{1, 2, 3};
    d = Decode(MakeTga(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(TgaDecoder, BadFilesFailCleanly) {
    // Builds a valid 1 x 1 24-bit file and then applies one change, so each case differs from a
    // good file in a single field.
    auto spec = [](auto change) {
        TgaSpec s;
        s.pixels = std::vector<uint8_t>{1, 2, 3};
        change(s);
        return MakeTga(s);
    };
    std::vector<uint8_t> longId = spec([](TgaSpec&) {});
    // Claims a 200-byte ID though only the three pixel bytes follow the header.
    longId[0] = 200;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"17 bytes", std::vector<uint8_t>(17, 0), "File truncated"},
        {"width 0", spec([](TgaSpec& s) { s.width = 0; }), "Unknown header"},
        {"height 0", spec([](TgaSpec& s) { s.height = 0; }), "Unknown header"},
        {"depth 0", spec([](TgaSpec& s) { s.depth = 0; }), "Unknown image type"},
        {"depth 33", spec([](TgaSpec& s) { s.depth = 33; }), "Unknown image type"},
        {"2 alpha bits", spec([](TgaSpec& s) { s.descriptor = 2; }), "Unknown image type"},
        {"interleaved", spec([](TgaSpec& s) { s.descriptor = 0x40; }), "Unknown image type"},
        {"map type 2", spec([](TgaSpec& s) { s.mapType = 2; }), "Unknown image type"},
        {"image type 16", spec([](TgaSpec& s) { s.imageType = 16; }), "Unknown image type"},
        {"image type 0", spec([](TgaSpec& s) { s.imageType = 0; }), "Unknown image type"},
        {"16-bit, 8 alpha bits", spec([](TgaSpec& s) { s.depth = 16, s.descriptor = 8; }), "Unknown image type"},
        {"depth 15", spec([](TgaSpec& s) { s.depth = 15; }), "Unknown image type"},
        {"grey 24", spec([](TgaSpec& s) { s.imageType = 3; }), "Unknown image type"},
        {"16-bit map for a mapped image",
         spec([](TgaSpec& s) { s.mapType = 1, s.imageType = 1, s.mapLength = 1, s.mapEntrySize = 16; }),
         "Unknown image type"},
        {"ID past the end", longId, "File seek failure"},
        {"map cut off", spec([](TgaSpec& s) { s.mapType = 1, s.imageType = 1, s.mapLength = 2, s.mapEntrySize = 24; }),
         "File truncated"},
        // A true-colour image skips its map, but not past the end of the file.
        {"skipped map past the end", spec([](TgaSpec& s) { s.mapType = 1, s.mapLength = 2, s.mapEntrySize = 24; }),
         "File truncated"},
        {"pixels cut off", spec([](TgaSpec& s) { s.height = 2; }), "File truncated"},
        {"RLE cut off",
         spec([](TgaSpec& s) { s.imageType = 10, s.width = 3, s.pixels = std::vector<uint8_t>{0x02, 1, 2, 3}; }),
         "File truncated"},
    };
    // Every case must fail to open and report exactly the listed first error.
    for (const Case& c : cases) {
        Decoded d = Decode(c.bytes);
        EXPECT_FALSE(d.opened) << c.what;
        EXPECT_EQ(d.FirstError(), c.error) << c.what;
    }
    // The header is the whole probe; level 0 is silent.
    TgaCodec codec;
    // The depth-15 file is refused by decoding above, yet Probe accepts it; the decoder is deleted
    // before its file is closed.
    MemFile* file = ByteBuilder().Raw(spec([](TgaSpec& s) { s.depth = 15; })).NewFile();
    FormatDecoder* decoder = codec.CreateDecoder(file);
    EXPECT_TRUE(decoder->Probe());
    DeleteDecoder(decoder);
    CloseFile(file);

    // A 65535 x 65535 header on a short file fails at once (the 4 GiB image
    // is never touched; the allocation itself may fail silently).
    TgaSpec big;
    // 8-bit grey at 65535 x 65535 with only 100 pixel bytes; either no error is recorded or the
    // first one is truncation.
    big.imageType = 3;
    big.width = big.height = 65535;
    big.depth = 8;
    big.pixels.assign(100, 1);
    Decoded d = Decode(MakeTga(big));
    EXPECT_FALSE(d.opened);
    EXPECT_TRUE(d.errors.empty() || d.FirstError() == "File truncated");
}

TEST(TgaEncoder, HeadersAndRoundTrips) {
    const PixelFormat* formats = TgaEncoder().GetFormats();
    // The encoder offers grey 10, 24-bit 20 and the 32-bit formats 21 and 22.
    EXPECT_EQ(TgaEncoder().GetFormatCount(), 4);
    EXPECT_TRUE(formats[0].Is(10) && formats[1].Is(20) && formats[2].Is(21) && formats[3].Is(22));
    EXPECT_FALSE(TgaEncoder().IsBottomUp());
    EXPECT_FALSE(TgaEncoder().SupportsLargeImages());
    struct Case {
        int format, type, depth, descriptor, readsAs;
    } cases[] = {{10, 3, 8, 0x20, 10}, {20, 2, 24, 0x20, 20}, {21, 2, 32, 0x20, 22}, {22, 2, 32, 0x28, 22}};
    for (const Case& c : cases) {
        const uint32_t width = 3;
        const uint32_t height = 2;
        const uint32_t bpp = uint32_t(PixelFormat::FromCode(c.format).GetBytesPerPixel());
        std::vector<std::vector<uint8_t>> rows(height);
        std::vector<uint8_t> all;
        for (uint32_t y = 0; y < height; ++y) {
            // Values y*60 + i*5 + 1 differ between rows, so a row swap or a lost row would show.
            for (uint32_t i = 0; i < width * bpp; ++i) rows[y].push_back(uint8_t(y * 60 + i * 5 + 1));
            all.insert(all.end(), rows[y].begin(), rows[y].end());
        }
        Written w = WriteImage(TgaCodec(), MakeInfo(width, height, c.format), rows);
        ASSERT_TRUE(w.ok) << c.format;
        ASSERT_EQ(w.bytes.size(), 18 + all.size());
        const std::string header = w.bytes.substr(0, 18);
        // Width 3 at offsets 12 and 13 and height 2 at 14 and 15, little-endian, with no ID and no
        // map.
        EXPECT_EQ(header, std::string({0, 0, char(c.type), 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, char(c.depth),
                                       char(c.descriptor)}))
            << c.format;
        // Pixels follow the header unchanged and in row order.
        EXPECT_EQ(w.bytes.substr(18), std::string(all.begin(), all.end())) << c.format;
        Decoded d = Decode(w.bytes);
        ASSERT_TRUE(d.rowsOk);
        EXPECT_EQ(d.format, c.readsAs);
        EXPECT_EQ(d.pixels, all) << c.format;
    }

    // Sides above 65500 are refused before anything is written.
    Written w = WriteImage(TgaCodec(), MakeInfo(70000, 1, 20), {});
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.bytes.empty());
    ASSERT_FALSE(w.errors.empty());
    EXPECT_EQ(w.errors.front(), "Image is too large for image format");
    // The same 2 x 2 image with a final argument of 10 must fail with a write error instead of
    // reporting success.
    w = WriteImage(TgaCodec(), MakeInfo(2, 2, 20), {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}, 10);
    EXPECT_FALSE(w.ok);
    ASSERT_FALSE(w.errors.empty());
    EXPECT_EQ(w.errors.front(), "File write error");
}

}  // namespace
