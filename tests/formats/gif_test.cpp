/*
 * Tests the GIF reader through the shared Decode helper, on generated fixtures and on files built
 * with MakeGif around LiteralCodes streams or hand-packed codes. Every built file uses
 * RampPalette, so expected pixels come from RampBgr over the same indices and any mismatch shows
 * as a wrong index. The tests cover clean streams, transparency, interlaced row order, signature
 * probing, damaged and cut files with their one error message, a table that fills before its clear
 * code, and rows asked for outside the image.
 */
#include "formats/gif.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/byte_builder.h"
#include "tests/formats/decode_helpers.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/gif_bytes.h"
#include "tests/formats/test_files.h"

namespace {

using namespace formatstest;

// Binds GifCodec so each test passes only bytes; the template takes std::string fixtures as well
// as byte vectors.
template <typename Bytes>
Decoded Decode(const Bytes& bytes) {
    return formatstest::Decode(GifCodec(), bytes);
}

// Deterministic indices that vary from pixel to pixel: (i * 7 + i / 5) % modulo, e.g. i = 5 gives
// 35 + 1 = 36 and i = 6 gives 43.
std::vector<uint8_t> Indices(size_t count, int modulo) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = uint8_t((i * 7 + i / 5) % size_t(modulo));
    return v;
}

TEST(GifCodec, Identity) {
    GifCodec codec;
    String text;
    codec.GetDescription(text);
    EXPECT_STREQ(text.c_str(), "GIF - Graphics Interchange Format");
    codec.GetExtensions(text);
    EXPECT_STREQ(text.c_str(), "gif");
    EXPECT_EQ(codec.GetMacType(), FourCharCode("GIFf"));
    EXPECT_TRUE(codec.CanRead());
    EXPECT_FALSE(codec.CanWrite());
}

// Both fixtures hold the same picture as the RGB source, so one expected buffer serves both; only
// the first image is read.
TEST(GifDecoder, GeneratedFilesReadTheirFirstImage) {
    REQUIRE_FIXTURE("gif-source.rgb");
    const std::string rgb = ReadFixture("gif-source.rgb");
    std::vector<uint8_t> bgr;
    // Swaps each RGB triple into the BGR order the decoder hands back; a trailing partial triple
    // is dropped by the bound i + 2 < size.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        bgr.insert(bgr.end(), {uint8_t(rgb[i + 2]), uint8_t(rgb[i + 1]), uint8_t(rgb[i])});
    // The animation's logical screen is 20 x 10; its first image is 13 x 7.
    for (const char* name : {"gif-interlaced.gif", "gif-anim.gif"}) {
        Decoded d = Decode(ReadFixture(name));
        ASSERT_TRUE(d.rowsOk) << name << d.FirstError();
        EXPECT_EQ(d.format, 20);
        EXPECT_EQ(d.width, 13u);
        EXPECT_EQ(d.height, 7u);
        EXPECT_EQ(d.xDpi, 72);
        EXPECT_EQ(d.pixels, bgr) << name;
    }
}

TEST(GifDecoder, PlainAndOneByteSubBlocks) {
    GifSpec s;
    s.globalPalette = RampPalette();
    s.width = 37;
    s.height = 23;
    const std::vector<uint8_t> indices = Indices(37 * 23, 256);
    s.data = LiteralCodes(indices, 8);
    Decoded plain = Decode(MakeGif(s));
    ASSERT_TRUE(plain.rowsOk) << plain.FirstError();
    EXPECT_EQ(plain.pixels, RampBgr(indices));
    // The end code now lies in sub-blocks after the one holding the last pixel.
    s.subBlock = 1;
    Decoded tiny = Decode(MakeGif(s));
    ASSERT_TRUE(tiny.rowsOk) << tiny.FirstError();
    EXPECT_EQ(tiny.pixels, plain.pixels);
    // Codes past the last pixel, then the end code a sub-block later; more blocks before the trailer.
    s.subBlock = 255;
    s.data = LiteralCodes(indices, 8, true, true, {1, 2, 3});
    // These blocks sit between the image and the trailer; the pixels must still equal the plain
    // decode, so the reader stops after the first image.
    s.after = {0x21, 0xFE, 2, 'h', 'i', 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 1, 2, 3, 4, 5, 6, 2, 2, 0x4C, 1, 0};
    Decoded more = Decode(MakeGif(s));
    ASSERT_TRUE(more.rowsOk) << more.FirstError();
    EXPECT_EQ(more.pixels, plain.pixels);
    // Strings of repeated codes (the code about to be made) decode too.
    s.after.clear();
    // A single-colour image lets each code name a string longer than the one before it.
    std::vector<uint8_t> flat(37 * 23, 9);
    BitWriter w;
    w.Put(256, 9);
    int width = 9;
    int next = 258;
    bool previous = false;
    size_t done = 0;
    // Mirrors the bookkeeping in LiteralCodes: the first code after a clear adds no table entry,
    // so next only advances once previous is set, and the width grows when next passes 2^width -
    // 1, up to 12.
    auto emit = [&](int code, size_t length) {
        w.Put(code, width);
        done += length;
        if (previous && ++next > (1 << width) - 1 && width < 12) ++width;
        previous = true;
    };
    emit(9, 1);
    // Each code names the string about to be made: one 9 longer than the last.
    while (done + size_t(next - 258 + 2) <= flat.size()) emit(next, size_t(next - 258 + 2));
    while (done < flat.size()) emit(9, 1);
    // The end code goes out at the width then current, as the decoder expects it.
    w.Put(257, width);
    s.data = w.Finish();
    Decoded runs = Decode(MakeGif(s));
    ASSERT_TRUE(runs.rowsOk) << runs.FirstError();
    EXPECT_EQ(runs.pixels, RampBgr(flat));
}

// MakeGif writes a graphic control extension naming index 5 as transparent, which switches the
// output to a four-byte format.
TEST(GifDecoder, TransparentIndex) {
    GifSpec s;
    s.globalPalette = RampPalette();
    s.transparent = 5;
    s.width = 4;
    s.height = 2;
    const std::vector<uint8_t> indices = {5, 1, 5, 2, 3, 5, 4, 6};
    s.data = LiteralCodes(indices, 8);
    Decoded d = Decode(MakeGif(s));
    ASSERT_TRUE(d.rowsOk);
    EXPECT_EQ(d.format, 22);
    for (size_t i = 0; i < indices.size(); ++i) {
        // Alpha is 0 only where the index is the transparent one; byte 2 is red, which RampPalette
        // sets to the index itself.
        EXPECT_EQ(d.pixels[4 * i + 3], indices[i] == 5 ? 0 : 0xFF) << i;
        EXPECT_EQ(d.pixels[4 * i + 2], indices[i]) << i;
    }
}

// Each row is filled with y + 1, so a row written in the wrong place or twice shows up in the
// compare. Heights 1 to 9 include cases where some passes are empty, e.g. height 2 holds only pass
// 0 (row 0) and pass 3 (row 1).
TEST(GifDecoder, InterlacedHeightsWriteEveryRowOnce) {
    for (uint32_t height = 1; height <= 9; ++height) {
        GifSpec s;
        s.globalPalette = RampPalette();
        s.width = 3;
        s.height = height;
        s.interlaced = true;
        std::vector<uint8_t> stream;
        const uint32_t starts[] = {0, 4, 2, 1};
        const uint32_t steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (uint32_t y = starts[pass]; y < height; y += steps[pass])
                stream.insert(stream.end(), 3, uint8_t(y + 1));
        // Guards the test itself: the four passes together must name every row exactly once.
        ASSERT_EQ(stream.size(), 3 * height);
        s.data = LiteralCodes(stream, 8);
        Decoded d = Decode(MakeGif(s));
        ASSERT_TRUE(d.rowsOk) << height << d.FirstError();
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < height; ++y) expected.insert(expected.end(), 3, uint8_t(y + 1));
        EXPECT_EQ(d.pixels, RampBgr(expected)) << height;
    }
}

// Only the three-byte prefix decides recognition: any version bytes pass, and two bytes or a wrong
// third letter do not.
TEST(GifDecoder, ProbeAcceptsAnyVersion) {
    struct Case {
        std::string bytes;
        bool recognised;
    } cases[] = {{"GIF12x", true}, {"GIF", true}, {"GI", false}, {"GIX89a", false}};
    GifCodec codec;
    for (const Case& c : cases) {
        MemFile* file = ByteBuilder().Text(c.bytes.c_str()).NewFile();
        file->Seek(0, 0);
        FormatDecoder* decoder = codec.CreateDecoder(file);
        EXPECT_EQ(decoder->Probe(), c.recognised) << c.bytes;
        // Probing must leave the file where it found it, since decoding follows from position 0.
        EXPECT_EQ(file->Tell(), 0);
        DeleteDecoder(decoder);
        CloseFile(file);
    }
    GifSpec s;
    s.signature = "GIF00z";
    s.globalPalette = RampPalette();
    s.data = LiteralCodes({1}, 8);
    // A file whose version field is unknown still decodes in full.
    EXPECT_TRUE(Decode(MakeGif(s)).rowsOk);
}

TEST(GifDecoder, DamagedStreams) {
    GifSpec base;
    base.globalPalette = RampPalette();
    base.width = 4;
    base.height = 3;
    const std::vector<uint8_t> indices = Indices(12, 200);

    // A code stream that ends before the last pixel, trailer or not: the
    // whole rows it holds, then the first row after them is truncated; with
    // not even one whole row the file is.
    const std::vector<uint8_t> fivePixels(indices.begin(), indices.begin() + 5);
    // Five pixels of a 4-wide image are one whole row plus one pixel; the cases differ only in how
    // the stream stops after them. With three pixels not even row 0 is whole, so nothing opens.
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        bool terminator, trailer;
        bool opened;
    } shortStreams[] = {
        {"end code", LiteralCodes(fivePixels, 8), true, true, true},
        {"zero-length sub-block", LiteralCodes(fivePixels, 8, false), true, true, true},
        {"breaks off", LiteralCodes(fivePixels, 8, false), false, false, true},
        {"less than a row", LiteralCodes({1, 2, 3}, 8), true, true, false},
    };
    for (const auto& c : shortStreams) {
        GifSpec cut = base;
        cut.data = c.data;
        cut.terminator = c.terminator;
        cut.trailer = c.trailer;
        const Decoded d = Decode(MakeGif(cut));
        EXPECT_EQ(d.opened, c.opened) << c.what;
        EXPECT_FALSE(d.rowsOk) << c.what;
        EXPECT_EQ(d.errors, std::vector<std::string>{"File truncated"}) << c.what;
        if (c.opened) {
            // Only row 0 survives: the first four indices.
            EXPECT_EQ(d.pixels, RampBgr(std::vector<uint8_t>(indices.begin(), indices.begin() + 4))) << c.what;
        }
    }

    // No palette at all: black.
    GifSpec s = base;
    s.globalPalette.clear();
    s.data = LiteralCodes(indices, 8);
    Decoded d = Decode(MakeGif(s));
    ASSERT_TRUE(d.rowsOk);
    // 4 x 3 pixels at three bytes each: 36 zero bytes.
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(36, 0));

    // A local palette replaces the global one.
    s = base;
    // Two entries of R, G, B; byte 3 is entry 1's red. PaletteBits gives 0 for six bytes, so the
    // flags declare two entries, and a two-entry palette needs code size 2 (clear code 4).
    s.localPalette.assign(6, 0);
    s.localPalette[3] = 200;
    s.codeSize = 2;
    s.data = LiteralCodes({1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, 2);
    d = Decode(MakeGif(s));
    ASSERT_TRUE(d.rowsOk) << d.FirstError();
    // Pixel 0 has index 1, whose red lands at BGR offset 2; pixel 1 has index 0, red at offset 5.
    EXPECT_EQ(d.pixels[2], 200);
    EXPECT_EQ(d.pixels[5], 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<Case> cases;
    // Each case starts from a full valid stream for base and then alters one thing; all of them
    // must be refused outright with the named first error.
    auto add = [&](const char* what, const char* error, auto change) {
        GifSpec c = base;
        c.data = LiteralCodes(indices, 8);
        change(c);
        cases.push_back({what, MakeGif(c), error});
    };
    add("code above the next free code", "Unknown error",
        [&](GifSpec& c) { c.data = LiteralCodes({1, 2}, 8, true, true, {300}); });
    // Code 258 right after the clear names an entry being made from a previous string that does
    // not exist.
    add("the next code with no previous", "Unknown error", [](GifSpec& c) {
        BitWriter w;
        w.Put(256, 9);
        w.Put(258, 9);
        w.Put(257, 9);
        c.data = w.Finish();
    });
    add("code size 12", "Invalid LZW code size", [](GifSpec& c) { c.codeSize = 12; });
    add("width 0", "Invalid image size", [](GifSpec& c) { c.width = 0; });
    add("no image", "Invalid image size", [](GifSpec& c) { c.width = 0, c.data.clear(); });
    // For 100 bytes PaletteBits returns 5, so the flags declare 64 entries (192 bytes) and the
    // file ends inside the palette.
    add("cut in the palette", "File truncated", [](GifSpec& c) {
        c.globalPalette.resize(100);
        c.data.clear();
        c.terminator = false;
        c.trailer = false;
    });
    // Three pixels are less than one row of 4, and no end code, terminator or trailer follows.
    add("an image that breaks off in its first row", "File truncated", [&](GifSpec& c) {
        c.data = LiteralCodes({1, 2, 3}, 8, false);
        c.terminator = false;
        c.trailer = false;
    });
    for (const Case& c : cases) {
        Decoded bad = Decode(c.bytes);
        EXPECT_FALSE(bad.opened) << c.what;
        EXPECT_EQ(bad.FirstError(), c.error) << c.what;
    }

    // A whole first image is kept whatever follows it.
    GifSpec whole = base;
    whole.data = LiteralCodes(indices, 8);
    const std::vector<uint8_t> bytes = MakeGif(whole);
    const std::vector<uint8_t> wholePixels = RampBgr(indices);
    // Three files identical through the first image that differ only in what follows it: no
    // trailer, a stray byte, or a second image cut short.
    std::vector<GifSpec> kept(3, whole);
    kept[0].trailer = false;
    kept[1].after = {0x55};
    // A second frame cut inside its image data.
    kept[2].after = {0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0, 8, 20, 1, 2, 3};
    kept[2].trailer = false;
    for (const GifSpec& k : kept) {
        d = Decode(MakeGif(k));
        ASSERT_TRUE(d.rowsOk) << d.FirstError();
        EXPECT_EQ(d.pixels, wholePixels);
    }
    // Cut short anywhere (the codes in sub-blocks of one byte): never a
    // crash; whole once the last pixel is there, else truncated after the
    // whole rows decoded so far, never fewer for a longer cut.
    GifSpec fine = whole;
    fine.subBlock = 1;
    const std::vector<uint8_t> fineBytes = MakeGif(fine);
    uint32_t rowsBefore = 0;
    bool complete = false;
    // With one-byte sub-blocks every prefix length cuts the codes at a different point.
    for (size_t n = 0; n < fineBytes.size(); ++n) {
        Decoded cut = Decode(std::vector<uint8_t>(fineBytes.begin(), fineBytes.begin() + long(n)));
        if (cut.rowsOk) {
            EXPECT_EQ(cut.pixels, wholePixels) << n;
            // Completion is allowed only when at most the last four bytes are missing.
            EXPECT_GE(n + 4, fineBytes.size()) << n;
            complete = true;
            continue;
        }
        EXPECT_FALSE(complete) << n;
        // Prefixes shorter than three bytes are not recognised as GIF (the probe test refuses
        // "GI"), so no message is checked for them.
        if (n >= 3) {
            EXPECT_EQ(cut.errors, std::vector<std::string>{"File truncated"}) << n;
        }
        // Each row is 4 pixels of three bytes: 12 bytes.
        const auto rows = static_cast<uint32_t>(cut.pixels.size() / 12);
        EXPECT_GE(rows, rowsBefore) << n;
        // Whatever rows a cut yields must match the start of the whole image.
        EXPECT_TRUE(std::equal(cut.pixels.begin(), cut.pixels.end(), wholePixels.begin())) << n;
        rowsBefore = rows;
    }
    EXPECT_TRUE(complete);
    // The longest incomplete prefix still gives 2 of the 3 rows.
    EXPECT_EQ(rowsBefore, 2u);
}

// An encoder may defer its clear code: once the table holds 4096 codes the
// stream goes on with 12-bit codes of the entries there, until a clear code
// (here after 30000 pixels) starts a new table, which fills again.
TEST(GifDecoder, TableFullBeforeTheClearCode) {
    // With code size 2 the clear code is 4 and the first free code is 6, so about 4090 literals
    // fill the table, long before pixel 30000; the 10000 pixels after the clear fill it again.
    GifSpec s;
    s.globalPalette = RampPalette();
    s.width = 200;
    s.height = 200;
    s.codeSize = 2;
    std::vector<uint8_t> indices(200 * 200);
    uint32_t state = 2024;
    // The top two bits of each LCG step give indices 0 to 3, the range a code size of 2 allows.
    for (uint8_t& index : indices) index = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 30);
    s.data = LiteralCodes(indices, 2, true, false, {}, 30000);
    const Decoded d = Decode(MakeGif(s));
    ASSERT_TRUE(d.rowsOk) << d.FirstError();
    EXPECT_EQ(d.pixels, RampBgr(indices));
}

// Interlaced rows arrive in pass order (rows 0, 8, 4, 2, 6, then the odd
// ones): a stream that ends early keeps the whole rows from the top that its
// passes reached.
TEST(GifDecoder, InterlacedStreamThatEndsEarly) {
    // The pass order for a height of 9: pass 0 gives rows 0 and 8, pass 1 row 4, pass 2 rows 2 and
    // 6, pass 3 the odd rows.
    const uint32_t order[] = {0, 8, 4, 2, 6, 1, 3, 5, 7};
    std::vector<uint8_t> stream;
    for (uint32_t y : order) stream.insert(stream.end(), 3, uint8_t(y + 1));
    const struct {
        size_t pixels;  // of the stream
        uint32_t rows;  // whole rows from the top; 0: the file is refused
    } cases[] = {{2, 0}, {3, 1}, {15, 1}, {18, 3}, {24, 7}, {25, 7}};
    for (const auto& c : cases) {
        GifSpec s;
        s.globalPalette = RampPalette();
        s.width = 3;
        s.height = 9;
        s.interlaced = true;
        s.data = LiteralCodes(std::vector<uint8_t>(stream.begin(), stream.begin() + long(c.pixels)), 8);
        const Decoded d = Decode(MakeGif(s));
        EXPECT_EQ(d.opened, c.rows > 0) << c.pixels;
        EXPECT_EQ(d.errors, std::vector<std::string>{"File truncated"}) << c.pixels;
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < c.rows; ++y) expected.insert(expected.end(), 3, uint8_t(y + 1));
        EXPECT_EQ(d.pixels, RampBgr(expected)) << c.pixels;
    }
}

// A 2 x 2 image read row by row: a row index at the height and a line of another pixel format must
// both be refused.
TEST(GifDecoder, RowsOutsideTheImage) {
    GifSpec s;
    s.globalPalette = RampPalette();
    s.width = 2;
    s.height = 2;
    s.data = LiteralCodes({1, 2, 3, 4}, 8);
    const std::vector<uint8_t> bytes = MakeGif(s);
    MemFile* file = ByteBuilder().Raw(bytes).NewFile();
    GifCodec codec;
    FormatDecoder* decoder = codec.CreateDecoder(file);
    // BeginRead comes first; the info the line is built from is taken after it.
    ASSERT_TRUE(decoder->BeginRead());
    ImageLine line(*decoder->GetInfo());
    EXPECT_TRUE(decoder->ReadRow(1, line));
    EXPECT_FALSE(decoder->ReadRow(2, line));
    // Built for format code 10 instead of from the decoder's info, so its format does not match.
    ImageLine gray(2, PixelFormat::FromCode(10));
    EXPECT_FALSE(decoder->ReadRow(0, gray));
    DeleteDecoder(decoder);
    CloseFile(file);
}

}  // namespace
