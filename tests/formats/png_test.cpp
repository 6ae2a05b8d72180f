/*
 * Tests the PNG codec: its identity, reading every colour type and depth from fixture files,
 * resolution from pHYs, reports for damaged or truncated files, and writing every accepted format
 * with its compression level, colour profile and failures. Decode and Encode are the two paths the
 * tests share: Decode runs a decoder over in-memory bytes and collects the description and every
 * row up to the first failure, while Encode feeds rows to an encoder over a recording file and
 * returns the bytes only when every step succeeded. FindChunk and Be32 inspect written bytes
 * directly, and AddChunk with MakeTwoChunkPng build PNGs by hand so damage can be placed inside
 * the image data. Reported errors are checked through MessageCapture.
 */
#include "formats/pngcodec.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/ixaimagecodec.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/srgb_profile.h"
#include "tests/formats/test_files.h"
#include "tests/support/test_support.h"

namespace {

using namespace formatstest;

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

std::string Fixture(const std::string& name) { return testsupport::ReadFileBytes(FixturePath(name)); }

// ByteBuilder copies the bytes into a new memory file, which the caller closes with CloseFile.
MemFile* FileOf(const std::string& bytes) { return ByteBuilder().Raw(bytes.data(), bytes.size()).NewFile(); }

// What one decode yields; the description fields keep their defaults when BeginRead fails.
struct Decoded {
    bool begun = false;
    int rowsRead = 0;  // rows delivered before the first failure
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format;
    double xdpi = 0;
    double ydpi = 0;
    bool hasProfile = false;
    std::string profile;
    std::string profileName;
    std::string rows;  // every row delivered, in the reader's format
};

Decoded Decode(const std::string& bytes) {
    Decoded result;
    PngCodec codec;
    MemFile* file = FileOf(bytes);
    FormatDecoder* decoder = codec.CreateDecoder(file);
    result.begun = decoder->BeginRead();
    if (result.begun) {
        const ImageInfo& info = *decoder->GetInfo();
        result.width = info.GetWidth();
        result.height = info.GetHeight();
        result.format = info.GetPixelFormat();
        result.xdpi = info.GetXResolution();
        result.ydpi = info.GetYResolution();
        result.hasProfile = info.HasIccProfile();
        if (result.hasProfile) {
            result.profile.assign(reinterpret_cast<const char*>(info.GetIccProfileData()), info.GetIccProfileSize());
            result.profileName = info.GetIccProfileName().c_str();
        }
        // One line buffer, sized for the reader's width and format, is reused for every row.
        ImageLine line(static_cast<int>(result.width), result.format);
        for (uint32_t row = 0; row < result.height; ++row) {
            // Stops at the first failed row, so rowsRead and rows hold only what came before it;
            // the damaged-file tests rely on this count.
            if (!decoder->ReadNextRow(line)) break;
            result.rows.append(reinterpret_cast<const char*>(line.GetData()), line.GetByteCount());
            ++result.rowsRead;
        }
    }
    // Decoder and file are freed on every path, including a failed BeginRead.
    DeleteDecoder(decoder);
    CloseFile(file);
    return result;
}

// Writes the rows (height x row bytes of the info's format); the file's bytes,
// or empty when any step failed.
std::string Encode(const ImageInfo& info, const std::string& rows) {
    // The record is shared with the RecordingFile, so the captured bytes stay readable here after
    // the encoder is done with the file.
    auto record = std::make_shared<FileRecord>();
    PngCodec codec;
    std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
    bool ok = encoder->Open(new RecordingFile(record), info);
    const uint64_t rowBytes = info.GetRowByteCount();
    for (uint32_t row = 0; ok && row < info.GetHeight(); ++row) {
        ImageLine line(static_cast<int>(info.GetWidth()), info.GetPixelFormat(),
                       const_cast<char*>(rows.data() + row * rowBytes));
        ok = encoder->WriteNextRow(line);
    }
    // Finish is called before && so it runs even after a failed Open or row; a failure anywhere
    // gives an empty result.
    ok = encoder->Finish() && ok;
    return ok ? record->bytes : std::string();
}

// The data of the first chunk of the type; empty when there is none.
std::string FindChunk(const std::string& file, const char* type) {
    // Starts at 8, past the PNG signature; each chunk takes 12 bytes beyond its data (4 length, 4
    // type, 4 CRC), so a 13-byte IHDR moves at from 8 to 33.
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at);
        const uint32_t length = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (file.compare(at + 4, 4, type) == 0) return file.substr(at + 8, length);
        at += 12 + static_cast<size_t>(length);
    }
    return {};
}

uint32_t Be32(const std::string& bytes, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Distinct bytes for every position (and both bytes of 16-bit samples).
std::string Pattern(size_t count, uint32_t seed = 7) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed + i / 253) & 0xFF);
    return bytes;
}

ImageInfo Description(uint32_t width, uint32_t height, int code, double dpi = 72) {
    ImageInfo info;
    info.Init(width, height, F(code), dpi, dpi);
    return info;
}

// ---- the codec

TEST(PngCodec, Identity) {
    PngCodec codec;
    String text;
    codec.GetDescription(text);
    EXPECT_STREQ(text.c_str(), "PNG - Portable Network Graphics");
    codec.GetExtensions(text);
    EXPECT_STREQ(text.c_str(), "png;ping");
    EXPECT_EQ(codec.GetMacType(), 0x504E4766u);  // 'PNGf'
    EXPECT_FALSE(codec.IsInternal());
    std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
    // The nine formats the encoder accepts, in order; PngWrite.EveryFormatRoundTrips writes each
    // of them.
    ASSERT_EQ(encoder->GetFormatCount(), 9);
    const int expected[] = {10, 11, 12, 13, 19, 20, 22, 25, 27};
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(encoder->GetFormats()[i].Is(expected[i])) << i;
    EXPECT_TRUE(encoder->SupportsLargeImages());
    EXPECT_FALSE(encoder->IsBottomUp());
}

// ---- reading

TEST(PngRead, EveryColourTypeAndDepth) {
    // Sub-byte grey keeps the first pixel in the lowest bits, RGB arrives as
    // B, G, R, 16-bit samples little-endian, palettes expanded (to ARGB only
    // with tRNS); interlaced images read row for row like plain ones.
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"png-gray1", 7},   {"png-gray2", 8},       {"png-gray4", 9},      {"png-gray8", 10},
        {"png-gray16", 11}, {"png-rgb8", 20},       {"png-rgb16", 25},     {"png-pal4", 20},
        {"png-pal8", 20},   {"png-pal4-trns", 22},  {"png-graya8", 12},    {"png-graya16", 13},
        {"png-rgba8", 22},  {"png-rgba16", 27},     {"png-rgb16-adam7", 25}, {"png-gray2-adam7", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_FIXTURE(std::string(c.name) + ".png");
        const Decoded image = Decode(Fixture(std::string(c.name) + ".png"));
        ASSERT_TRUE(image.begun);
        EXPECT_TRUE(image.format.Is(c.code)) << image.format.GetId();
        EXPECT_EQ(image.rowsRead, static_cast<int>(image.height));
        // Each fixture's .expect file holds its rows as the reader delivers them.
        EXPECT_EQ(image.rows, Fixture(std::string(c.name) + ".expect"));
        EXPECT_EQ(image.xdpi, 72);
    }
}

TEST(PngRead, ResolutionFromPhys) {
    CodecTestScope scope;
    s_defaultResolution = {96, 96};  // files without pHYs only
    const struct {
        const char* name;
        double x;
        double y;
    } cases[] = {
        {"png-phys-11811.png", 300, 300},  // pixels per metre, single precision rounding
        {"png-phys-unit0.png", 72, 72},    // unit ignored; 1 x 1 rounds to 0 x 0
        {"png-phys-x0.png", 300, 300},     // a zero side takes the other
        {"png-gray8.png", 96, 96},
    };
    // 11811 pixels per metre is 11811 x 0.0254 = 299.9994 dpi, which the test expects as exactly
    // 300.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_FIXTURE(c.name);
        const Decoded image = Decode(Fixture(c.name));
        ASSERT_TRUE(image.begun);
        EXPECT_EQ(image.xdpi, c.x);
        EXPECT_EQ(image.ydpi, c.y);
    }
}

TEST(PngRead, BadFilesAreReported) {
    CodecTestScope scope;
    MessageCapture messages;
    REQUIRE_FIXTURE("png-short7.png");
    REQUIRE_FIXTURE("rgb.jpg");
    // Two failed decodes give the two messages below: a PNG cut to seven bytes and a JPEG.
    EXPECT_FALSE(Decode(Fixture("png-short7.png")).begun);
    EXPECT_FALSE(Decode(Fixture("rgb.jpg")).begun);
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"File truncated", "Unknown header"}));

    // Probing says nothing and leaves the position alone.
    PngCodec codec;
    MemFile* file = FileOf(Fixture("rgb.jpg"));
    FormatDecoder* decoder = codec.CreateDecoder(file);
    // Probing refuses the JPEG without adding a message, and the position stays at 0; the count of
    // 2 below confirms no message was added.
    EXPECT_FALSE(decoder->Probe());
    EXPECT_EQ(file->Tell(), 0);
    DeleteDecoder(decoder);
    CloseFile(file);
    EXPECT_EQ(messages.Errors().size(), 2u);

    // libpng's own errors (a short read, a damaged header) are one message each.
    const std::string plain = Fixture("png-rgb16.png");
    // Cutting 60 bytes from a non-interlaced file leaves the header readable, so reading begins
    // and fails partway through the rows.
    const Decoded cutRows = Decode(plain.substr(0, plain.size() - 60));
    EXPECT_TRUE(cutRows.begun);
    EXPECT_LT(cutRows.rowsRead, static_cast<int>(cutRows.height));
    const std::string interlaced = Fixture("png-rgb16-adam7.png");
    // The interlaced file cut the same way is expected to fail in BeginRead already, with no rows
    // read.
    EXPECT_FALSE(Decode(interlaced.substr(0, interlaced.size() - 60)).begun);
    std::string badHeader = plain;
    // 8 bytes of signature and IHDR's length and type put its data at 16; width and height take 8
    // more, so byte 24 is the bit depth.
    badHeader[16 + 8] = 3;  // IHDR bit depth 3
    EXPECT_FALSE(Decode(badHeader).begun);
    // 20 bytes stop inside IHDR's width and height.
    EXPECT_FALSE(Decode(plain.substr(0, 20)).begun);
    // Four more messages, one each for the cut rows, the cut interlaced file, the bad bit depth
    // and the 20-byte file.
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"File truncated", "Unknown header",
                                                           "File truncated or damaged", "File truncated or damaged",
                                                           "File truncated or damaged", "File truncated or damaged"}));
}

// A PNG chunk: length, type, data, CRC.
void AddChunk(ByteBuilder& png, const char* type, const std::string& data) {
    // The length counts only the data, while the CRC covers type and data together.
    const std::string body = type + data;
    png.U32(static_cast<uint32_t>(data.size())).Raw(body.data(), body.size());
    png.U32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An 8-bit RGB image whose compressed data comes in two IDAT chunks: the
// first `split` rows flushed whole into the first, the rest into the second.
struct TwoChunkPng {
    std::string head;  // signature, IHDR and the first IDAT
    std::string rest;  // the rest of the stream
    // Any bytes can stand in the second IDAT; passing rest gives the intact image.
    std::string Bytes(const std::string& second) const {
        ByteBuilder png(true);
        png.Raw(head.data(), head.size());
        AddChunk(png, "IDAT", second);
        AddChunk(png, "IEND", "");
        return png.String();
    }
};

TwoChunkPng MakeTwoChunkPng(uint32_t width, uint32_t height, const std::string& rgb, uint32_t split) {
    std::string filtered;
    // Each row gets filter byte 0 (none) before its samples, so the deflate input is exactly what
    // the decoder unfilters.
    for (uint32_t y = 0; y < height; ++y) filtered += '\0' + rgb.substr(size_t(y) * width * 3, size_t(width) * 3);
    z_stream z{};
    deflateInit(&z, 6);
    // Compresses filtered[from, to) into a buffer sized by compressBound plus slack, continuing
    // the one stream z across both calls.
    auto pack = [&](size_t from, size_t to, int flush) {
        std::string out(compressBound(uLong(to - from)) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(filtered.data() + from);
        z.avail_in = uInt(to - from);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    // For width 16 and split 5, cut is 5 x (48 + 1) = 245 bytes: per row a filter byte plus three
    // bytes per pixel.
    const size_t cut = size_t(split) * (width * 3 + 1);
    // Z_FULL_FLUSH ends the first part on a byte boundary and resets the dictionary, so the second
    // part refers to nothing before it and can be replaced by damaged bytes while the first rows
    // still decode.
    const std::string first = pack(0, cut, Z_FULL_FLUSH);
    TwoChunkPng result;
    result.rest = pack(cut, filtered.size(), Z_FINISH);
    deflateEnd(&z);
    ByteBuilder png(true);
    png.Raw("\x89PNG\r\n\x1a\n", 8);
    ByteBuilder header(true);
    // IHDR data: width, height, bit depth 8, colour type 2, then compression, filter and interlace
    // methods all 0.
    header.U32(width).U32(height).U8(8).U8(2).U8(0).U8(0).U8(0);
    AddChunk(png, "IHDR", header.String());
    AddChunk(png, "IDAT", first);
    result.head = png.String();
    return result;
}

TEST(PngRead, DamagedImageDataIsReportedAndTheRowsBeforeKept) {
    CodecTestScope scope;
    RegisterFormatCodec(CreatePngCodec);
    const uint32_t width = 16, height = 12, split = 5;
    const std::string rgb = Pattern(size_t(width) * height * 3);
    const TwoChunkPng png = MakeTwoChunkPng(width, height, rgb, split);
    std::vector<uint8_t> bgr;
    // The reader delivers RGB as B, G, R, so the expected rows swap the first and third byte of
    // each pixel.
    for (size_t i = 0; i < rgb.size(); i += 3) bgr.insert(bgr.end(), {uint8_t(rgb[i + 2]), uint8_t(rgb[i + 1]), uint8_t(rgb[i])});
    const std::string want(bgr.begin(), bgr.end());
    // The intact file must decode fully first, or the damaged cases below would test nothing.
    ASSERT_EQ(Decode(png.Bytes(png.rest)).rows, want);

    // Garbled with a valid CRC (a deflate block of the reserved type), and cut
    // inside the image data.
    const std::string garbled = png.Bytes(std::string("\x07\x00\x00\x00", 4));
    const std::string whole = png.Bytes(png.rest);
    // Keeps the head, the second IDAT's length and type (8 bytes) and half of its data.
    const std::string cut = whole.substr(0, png.head.size() + 8 + png.rest.size() / 2);
    for (const std::string* bytes : {&garbled, &cut}) {
        SCOPED_TRACE(bytes == &cut ? "cut" : "garbled");
        MessageCapture messages;
        const Decoded d = Decode(*bytes);
        ASSERT_TRUE(d.begun);
        // Exactly the split rows held by the first IDAT decode; the damage starts with the next
        // row.
        EXPECT_EQ(d.rowsRead, static_cast<int>(split));
        EXPECT_EQ(d.rows, want.substr(0, d.rows.size()));
        EXPECT_EQ(messages.Errors(), std::vector<std::string>{"File truncated or damaged"});

        // The whole-image loader keeps the rows read, the rest black.
        MemFile* file = FileOf(*bytes);
        std::unique_ptr<IxaImage> image(LoadIxaImage(file, F(20)));
        CloseFile(file);
        ASSERT_NE(image, nullptr);
        const std::string loaded(reinterpret_cast<const char*>(image->GetBits()), want.size());
        // Rows past the failure are zero bytes.
        EXPECT_EQ(loaded, want.substr(0, d.rows.size()) + std::string(want.size() - d.rows.size(), '\0'));
        // Two messages: one from Decode above and one from the loader.
        EXPECT_EQ(messages.Errors().size(), 2u);
    }
}

TEST(PngRead, FoundByProbing) {
    CodecTestScope scope;
    RegisterFormatCodec(CreatePngCodec);
    REQUIRE_FIXTURE("rgb.png");
    MemFile* file = FileOf(Fixture("rgb.png"));
    EXPECT_NE(FindCodecForFile(file), nullptr);
    ImageInfo info;
    EXPECT_TRUE(ReadImageFileInfo(file, info, kOpenDescription, String("png")));
    EXPECT_EQ(info.GetWidth(), 16u);
    EXPECT_TRUE(info.GetPixelFormat().Is(20));
    CloseFile(file);
}

// ---- writing

TEST(PngWrite, EveryFormatRoundTrips) {
    CodecTestScope scope;
    const struct {
        int code;
        int depth;
        int colorType;
        int readsAs;
    } cases[] = {
        {10, 8, 0, 10}, {11, 16, 0, 11}, {12, 8, 4, 12}, {13, 16, 4, 13}, {19, 8, 2, 20},
        {20, 8, 2, 20}, {22, 8, 6, 22},  {25, 16, 2, 25}, {27, 16, 6, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A 7 x 3 image at 300 dpi, with rows patterned by a seed per format so formats differ.
        const ImageInfo info = Description(7, 3, c.code, 300);
        const std::string rows = Pattern(info.GetRowByteCount() * 3, static_cast<uint32_t>(c.code));
        const std::string file = Encode(info, rows);
        ASSERT_FALSE(file.empty());
        const std::string header = FindChunk(file, "IHDR");
        ASSERT_EQ(header.size(), 13u);
        // IHDR data holds width at 0-3 and height at 4-7, then bit depth at 8, colour type at 9
        // and interlace method at 12.
        EXPECT_EQ(header[8], c.depth);
        EXPECT_EQ(header[9], c.colorType);
        EXPECT_EQ(header[12], 0);  // not interlaced
        const std::string phys = FindChunk(file, "pHYs");
        ASSERT_EQ(phys.size(), 9u);
        // 300 dpi is 300 / 0.0254 = 11811.02 pixels per metre, written as 11811; reading back
        // gives 300 again.
        EXPECT_EQ(Be32(phys, 0), 11811u);
        EXPECT_EQ(Be32(phys, 4), 11811u);
        EXPECT_EQ(phys[8], 1);  // metre

        const Decoded back = Decode(file);
        ASSERT_TRUE(back.begun);
        EXPECT_TRUE(back.format.Is(c.readsAs));
        EXPECT_EQ(back.xdpi, 300);
        std::string expected = rows;
        if (c.code == 19)  // R, G, B written, read back as B, G, R
            for (size_t i = 0; i + 2 < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
        EXPECT_EQ(back.rows, expected);
    }
}

TEST(PngWrite, SixteenBitSamplesAreBigEndianInTheFile) {
    // A stored (level 0) 1 x 1 image shows the samples as written.
    CodecTestScope scope;
    s_pngCompressionLevel = 0;
    const ImageInfo info = Description(1, 1, 25);
    // The row holds B = 0x0201, G = 0x0403 and R = 0x0605 little-endian; the file must hold R, G,
    // B big-endian, that is 06 05 04 03 02 01.
    const std::string file = Encode(info, std::string("\x01\x02\x03\x04\x05\x06", 6));
    const std::string data = FindChunk(file, "IDAT");
    std::vector<uint8_t> raw(16);
    uLongf size = raw.size();
    // Seven bytes: one filter byte plus three 16-bit samples.
    ASSERT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
    ASSERT_EQ(size, 7u);
    // Filter byte, then R, G, B big-endian from the B, G, R little-endian row.
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 1, raw.begin() + 7), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
}

TEST(PngWrite, CompressionLevel) {
    CodecTestScope scope;
    const struct {
        int setting;
        int flevel;  // zlib's header: 0 for levels 0-1, 2 for 6, 3 for 7-9
        bool stored;
    } cases[] = {{12, 0, false}, {-1, 0, false}, {1, 0, false}, {0, 0, true}, {6, 2, false}, {9, 3, false}};
    const ImageInfo info = Description(64, 16, 20);
    std::string rows(info.GetRowByteCount() * 16, '\0');
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<char>(i % 192);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        s_pngCompressionLevel = c.setting;
        const std::string data = FindChunk(Encode(info, rows), "IDAT");
        ASSERT_GE(data.size(), 3u);
        // The second byte of zlib's header holds FLEVEL in its top two bits.
        EXPECT_EQ(static_cast<uint8_t>(data[1]) >> 6, c.flevel);
        // The third byte starts the first deflate block; its bits 1-2 are the block type, 0
        // meaning stored.
        EXPECT_EQ((static_cast<uint8_t>(data[2]) >> 1 & 3) == 0, c.stored);
    }
}

TEST(PngWrite, ColourProfile) {
    CodecTestScope scope;
    const std::string srgb = SrgbProfile();
    ImageInfo info = Description(3, 2, 20);
    info.SetIccProfile(srgb.data(), static_cast<uint32_t>(srgb.size()), String("sRGB"));
    const std::string rows = Pattern(info.GetRowByteCount() * 2);

    const std::string written = Encode(info, rows);
    const Decoded back = Decode(written);
    ASSERT_TRUE(back.begun);
    ASSERT_TRUE(back.hasProfile);
    EXPECT_EQ(back.profile, srgb);
    EXPECT_EQ(back.profileName, "ICC Profile");  // the writer's copy of a description renames it

    // The chunk's name is Latin-1 in the file.
    std::string chunk = std::string("iCCP") + "Caf\xE9 sRGB" + std::string(2, '\0');
    std::vector<uint8_t> packed(compressBound(srgb.size()));
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(srgb.data()), srgb.size()), Z_OK);
    chunk.append(reinterpret_cast<const char*>(packed.data()), packedSize);
    ByteBuilder named(true);
    // The first 33 bytes are the signature and IHDR (8 + 4 + 4 + 13 + 4); the iCCP length leaves
    // out the four type bytes at the front of chunk.
    named.Raw(written.data(), 33).U32(static_cast<uint32_t>(chunk.size() - 4)).Raw(chunk.data(), chunk.size());
    named.U32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
    // Everything after byte 33 comes from a file written without a profile, so the only iCCP is
    // the one inserted here.
    const std::string withoutProfile = Encode(Description(3, 2, 20), rows);
    named.Raw(withoutProfile.data() + 33, withoutProfile.size() - 33);
    const Decoded latin1 = Decode(named.String());
    ASSERT_TRUE(latin1.hasProfile);
    // The Latin-1 name reads back in UTF-8, the one byte becoming two.
    EXPECT_EQ(latin1.profileName, "Caf\xC3\xA9 sRGB");
    EXPECT_EQ(latin1.profile, srgb);
    EXPECT_EQ(latin1.rows, rows);

    // A profile Little CMS opens but libpng refuses (its length field disagrees
    // with the bytes): the image is still written, without the profile.
    MessageCapture messages;
    // Two extra zero bytes make the data longer than the length stated in the profile's own
    // header.
    const std::string padded = srgb + std::string(2, '\0');
    info.SetIccProfile(padded.data(), static_cast<uint32_t>(padded.size()), String("Padded"));
    const std::string file = Encode(info, rows);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(FindChunk(file, "iCCP").empty());
    const Decoded plain = Decode(file);
    EXPECT_FALSE(plain.hasProfile);
    EXPECT_EQ(plain.rows, rows);
    // The dropped profile is not reported as an error.
    EXPECT_TRUE(messages.Errors().empty());
}

TEST(PngWrite, WideImage) {
    CodecTestScope scope;
    // 70000 pixels is a width above 65535.
    const ImageInfo info = Description(70000, 2, 20);
    const std::string rows = Pattern(info.GetRowByteCount() * 2);
    const Decoded back = Decode(Encode(info, rows));
    ASSERT_TRUE(back.begun);
    EXPECT_EQ(back.width, 70000u);
    EXPECT_EQ(back.rows, rows);
}

TEST(PngWrite, FailedWritesAndIncompleteFiles) {
    CodecTestScope scope;
    MessageCapture messages;
    PngCodec codec;
    const ImageInfo info = Description(200, 20, 22);
    const std::string rows = Pattern(info.GetRowByteCount() * 20);

    // The disk fills during the rows and the retry is declined: the row is
    // refused, the file closed, libpng's state freed without Close.
    int prompts = 0;
    // The handler lambda captures nothing, so it reaches prompts through this static pointer.
    static int* s_prompts = nullptr;
    s_prompts = &prompts;
    s_writeErrorHandler = [](const char*) {
        ++*s_prompts;
        return false;
    };
    auto record = std::make_shared<FileRecord>();
    // Writes beyond 200 bytes fail, long before 20 rows of 200 pixels are written.
    record->writeLimit = 200;
    {
        std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
        bool ok = encoder->Open(new RecordingFile(record), info);
        uint32_t row = 0;
        for (; ok && row < 20; ++row) {
            ImageLine line(200, F(22), const_cast<char*>(rows.data() + row * info.GetRowByteCount()));
            ok = encoder->WriteNextRow(line);
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(record->closed);
        // After the failure the encoder is back at kFormatIdle, so Finish has nothing to finish
        // and answers false.
        EXPECT_EQ(encoder->GetState(), kFormatIdle);
        EXPECT_FALSE(encoder->Finish());
    }
    // The declined retry prompted once, and one message reports the failure.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"File write error (disk full?)"}));

    // Rows missing at the end: the file is not complete.
    auto partial = std::make_shared<FileRecord>();
    std::unique_ptr<FormatEncoder> encoder(codec.NewEncoder());
    ASSERT_TRUE(encoder->Open(new RecordingFile(partial), info));
    ImageLine line(200, F(22), const_cast<char*>(rows.data()));
    EXPECT_TRUE(encoder->WriteNextRow(line));
    // With one of 20 rows written, Finish refuses and no IEND is written.
    EXPECT_FALSE(encoder->Finish());
    EXPECT_TRUE(FindChunk(partial->bytes, "IEND").empty());

    // libpng's refusal of the header (no rows) is reported and fails the save.
    auto empty = std::make_shared<FileRecord>();
    std::unique_ptr<FormatEncoder> zero(codec.NewEncoder());
    // A height of 0 is refused when libpng writes the header, so Open fails.
    EXPECT_FALSE(zero->Open(new RecordingFile(empty), Description(5, 0, 20)));
    EXPECT_FALSE(zero->Finish());
    // One message more than before: the refused header.
    EXPECT_EQ(messages.Errors().size(), 2u);
}

}  // namespace
