/*
 * Tests the TIFF decoder from end to end. Each test builds a file in memory with libtiff, with the
 * project's encoder or by hand, sometimes patching raw directory bytes. It then reads the file
 * through a Reader, which owns the file and the decoder, and checks the delivered format, rows,
 * resolution, metadata and the errors and warnings caught by the fixture's MessageCapture. The
 * helpers at the top find and rewrite directory values in either byte order, so that damaged or
 * unusual headers can be produced. A Reader keeps its own copy of the bytes, and its destructor
 * finishes the decoder before closing the file.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/filesys.h"
#include "formats/exivmetadata.h"
#include "formats/ixaimagecodec.h"
#include "formats/tifcodec.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/tif_test_support.h"
#include "tests/support/test_support.h"

using namespace formatstest;

namespace {

// A TIFF written by libtiff: the tags, then the rows (one string each).
std::string LibTiff(const std::function<void(TIFF*)>& tags, const std::vector<std::string>& rows,
                    const char* mode = "w") {
    // Each string goes to TIFFWriteScanline unchanged as row y of sample plane 0, so it must
    // already hold the packed samples the tags describe. The tags callback must set the layout
    // before the first scanline is written. Mode "wb" makes libtiff write big-endian.
    std::string bytes;
    MemTiff tiff(&bytes, mode);
    tags(tiff.get());
    for (size_t y = 0; y < rows.size(); ++y)
        TIFFWriteScanline(tiff.get(), const_cast<char*>(rows[y].data()), static_cast<uint32_t>(y), 0);
    tiff.Finish();
    return bytes;
}

// Sets the minimum layout for an uncompressed image with interleaved samples. RowsPerStrip equal
// to the height puts the whole picture in one strip, so there is a single strip offset, which fits
// in the entry's own value field.
void BasicTags(TIFF* tif, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
}

// Reinterprets the elements as raw bytes in host order, the packed row form LibTiff needs for
// samples wider than a byte. The expected rows in the tests are built the same way.
template <typename T>
std::string Row(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// The offset of a tag's value (or value field) in the first directory.
uint32_t EntryValueOffset(const std::string& bytes, uint16_t tag, bool field = false) {
    // Follows the classic TIFF layout. The first byte gives the byte order ('M' big-endian,
    // anything else little), the first directory's offset sits at byte 4, and the directory is a
    // 2-byte count followed by 12-byte entries whose 4-byte value field is at entry + 8. With
    // field set, the position of that field is returned, for values stored inline; otherwise the
    // field is read as the offset of out-of-line data such as an 8-byte rational. Example: a
    // directory at 8 puts the third entry at 8 + 2 + 24 = 34 and its value field at 42.
    const bool big = bytes[0] == 'M';
    // Bytes are cast to uint8_t before shifting so a char above 0x7F is not sign-extended; u32
    // joins two halves in the same file order.
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(big ? uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1])
                                         : uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) {
        return big ? uint32_t{u16(at)} << 16 | u16(at + 2) : uint32_t{u16(at)} | uint32_t{u16(at + 2)} << 16;
    };
    const uint32_t directory = u32(4);
    for (uint32_t i = 0; i < u16(directory); ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (u16(entry) == tag) return field ? static_cast<uint32_t>(entry + 8) : u32(entry + 8);
    }
    // A missing tag records a non-fatal test failure and returns 0.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

// Writes value in the file's byte order, taken from the first byte as in EntryValueOffset. Byte i
// of the value, least significant first, goes to at + i in little-endian or to at + 3 - i in
// big-endian, so 0x01020304 lands as 04 03 02 01 or as 01 02 03 04. The caller must keep at + 3
// inside the string.
void PatchU32(std::string& bytes, size_t at, uint32_t value) {
    const bool big = bytes[0] == 'M';
    for (int i = 0; i < 4; ++i) bytes[at + (big ? 3 - i : i)] = static_cast<char>(value >> (8 * i));
}

// A reader over a copy of the bytes in memory (the decoder borrows the file).
struct Reader {
    // The memory view points into the member copy, not the caller's string, so the bytes live
    // exactly as long as the Reader.
    explicit Reader(const std::string& bytes) : data(bytes) {
        file = NewMemFileView(data.data(), static_cast<uint32_t>(data.size()));
        decoder.reset(static_cast<TifDecoder*>(TifCodec().CreateDecoder(file)));
    }
    // Takes a file already opened from disk; the destructor closes it, so callers must not close
    // it themselves.
    explicit Reader(IxaFile* disk) : file(disk) {
        decoder.reset(static_cast<TifDecoder*>(TifCodec().CreateDecoder(file)));
    }
    // The decoder is finished and destroyed before CloseFile, so it never outlives the file it
    // reads from.
    ~Reader() {
        decoder->Finish();
        decoder.reset();
        CloseFile(file);
    }
    // Every row in the image's format.
    std::vector<std::string> Rows() {
        // Returns nothing when BeginRead fails, otherwise copies rows in the image's own pixel
        // format until ReadNextRow returns false. A short result therefore shows where reading
        // stopped, which the truncation tests rely on.
        std::vector<std::string> rows;
        if (!decoder->BeginRead()) return rows;
        const ImageInfo* info = decoder->GetInfo();
        ImageLine line(static_cast<int>(info->GetWidth()), info->GetPixelFormat());
        while (decoder->ReadNextRow(line))
            rows.emplace_back(reinterpret_cast<char*>(line.GetData()), line.GetByteCount());
        return rows;
    }

    // data stays empty for the disk constructor; decoder is cast from what TifCodec::CreateDecoder
    // returns.
    std::string data;
    IxaFile* file = nullptr;
    std::unique_ptr<TifDecoder> decoder;
};

// The colour gradient the fixtures are compared against. Channel 0 ramps 0..255 across, channel 1
// ramps down, and channel 2 is (x + y) mod 256. With w = 20, x = 19 gives 19 * 255 / 19 = 255 and
// x = 10 gives 2550 / 19 = 134. w and h must be above 1.
uint8_t GradientRgb(uint32_t x, uint32_t y, int c, uint32_t w, uint32_t h) {
    if (c == 0) return static_cast<uint8_t>(x * 255 / (w - 1));
    if (c == 1) return static_cast<uint8_t>(y * 255 / (h - 1));
    return static_cast<uint8_t>((x + y) & 0xFF);
}

// The pixel's index in reading order times 7, mod 256: x = 2, y = 1, w = 20 gives 22 * 7 = 154.
uint8_t GradientGray(uint32_t x, uint32_t y, uint32_t w) { return static_cast<uint8_t>(((x + y * w) * 7) & 0xFF); }

// Each test runs inside a CodecTestScope, and its errors and warnings are collected by m_messages.
// SetUp forgets the last TIFF file name, so the suppression of warnings for a repeated file cannot
// carry over from an earlier test.
class TifReaderTest : public testing::Test {
protected:
    void SetUp() override { ForgetLastTiffFileName(); }
    CodecTestScope m_scope;
    MessageCapture m_messages;
};

}  // namespace

// Every bad header must fail Probe without any message, then fail Open with exactly one error of
// the expected text.
TEST_F(TifReaderTest, HeaderChecks) {
    struct Case {
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {std::string("II\x2B\x00\x08\x00\x00\x00", 8), "Unknown header"},  // BigTIFF
        {std::string("MM\x00\x2B\x00\x00\x00\x08", 8), "Unknown header"},
        {std::string("XX\x2A\x00\x08\x00\x00\x00", 8), "Unknown header"},
        {std::string("II\x2A", 3), "File truncated"},
    };
    for (const Case& c : cases) {
        Reader reader(c.bytes);
        EXPECT_FALSE(reader.decoder->Probe());
        EXPECT_TRUE(m_messages.Errors().empty());  // probing is silent
        // CreateInfo comes before Open here and in every test that opens only the description.
        reader.decoder->CreateInfo();
        EXPECT_FALSE(reader.decoder->Open(kOpenDescription));
        ASSERT_EQ(m_messages.Errors().size(), 1u);
        EXPECT_EQ(m_messages.Errors()[0], c.error);
        // Errors() is read-only, so it is cast to clear it between cases; otherwise the next
        // case's size check would count earlier errors.
        const_cast<std::vector<std::string>&>(m_messages.Errors()).clear();
    }
    // An eight-byte big-endian header whose directory offset points past the data still probes
    // true, so Probe looks only at the header.
    Reader valid(std::string("MM\x00\x2A\x00\x00\x00\x08", 8));
    EXPECT_TRUE(valid.decoder->Probe());
}

TEST_F(TifReaderTest, ResolutionRules) {
    struct Case {
        const char* name;
        uint16_t unit;  // 0: no tag
        uint32_t xNum, xDen, yNum, yDen;
        double x, y;
        const char* mode = "w";
    };
    // Rules from the table: a zero denominator keeps the numerator (300/0 reads as 300); 1/0 and 0
    // count as missing and take the other axis, and both missing give 72. Centimetres are
    // multiplied by 2.54, so 11811/100 = 118.11 gives 299.9994 and 100/0 gives 254. An explicit
    // unit of none gives 72, while no unit tag reads the values as inches, each axis on its own.
    const Case cases[] = {
        {"300/0 both", RESUNIT_INCH, 300, 0, 300, 0, 300, 300},
        {"300/0 both, big-endian", RESUNIT_INCH, 300, 0, 300, 0, 300, 300, "wb"},
        {"1/0 falls to the other axis", RESUNIT_INCH, 1, 0, 200, 1, 200, 200},
        {"0 and 1/0 give the default", RESUNIT_INCH, 0, 1, 1, 0, 72, 72},
        {"y 1/0 takes x", RESUNIT_INCH, 240, 1, 1, 0, 240, 240},
        {"centimetre", RESUNIT_CENTIMETER, 11811, 100, 11811, 100, 299.9994, 299.9994},
        {"centimetre 100/0", RESUNIT_CENTIMETER, 100, 0, 100, 1, 254, 254},
        {"unit none", RESUNIT_NONE, 300, 1, 300, 1, 72, 72},
        {"no unit counts as inch", 0, 150, 1, 300, 1, 150, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Placeholder resolutions of 1.0 make libtiff write both rationals out of line. The real
        // numerators and denominators, zero denominators included, are then written straight into
        // the bytes.
        std::string bytes = LibTiff(
            [&](TIFF* tif) {
                BasicTags(tif, 2, 1, 8, 1, PHOTOMETRIC_MINISBLACK);
                TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0);
                TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0);
                if (c.unit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, c.unit);
            },
            {"ab"}, c.mode);
        // A rational is eight bytes, numerator then denominator, so each axis takes one patch at
        // its value offset and one four bytes after.
        const uint32_t x = EntryValueOffset(bytes, TIFFTAG_XRESOLUTION), y = EntryValueOffset(bytes, TIFFTAG_YRESOLUTION);
        PatchU32(bytes, x, c.xNum), PatchU32(bytes, x + 4, c.xDen);
        PatchU32(bytes, y, c.yNum), PatchU32(bytes, y + 4, c.yDen);
        Reader reader(bytes);
        reader.decoder->CreateInfo();
        ASSERT_TRUE(reader.decoder->Open(kOpenDescription));
        EXPECT_NEAR(reader.decoder->GetInfo()->GetXResolution(), c.x, 0.01);
        EXPECT_NEAR(reader.decoder->GetInfo()->GetYResolution(), c.y, 0.01);
    }
    // None of the cases, not even the zero denominators, may raise an error or a warning.
    EXPECT_TRUE(m_messages.Errors().empty());
    EXPECT_TRUE(m_messages.Warnings().empty());
}

TEST_F(TifReaderTest, FixtureLayouts) {
    // Without this, CMYK is delivered as 24-bit colour (see ExtendedModelsOffDeliverRgb), so the
    // expected ids below assume extended models are on.
    EnableExtendedColorModels();
    struct Case {
        const char* name;
        uint32_t format;  // code or Little CMS word; 0: refused
        bool randomAccess;
        int tolerance;  // against the drawn gradient; -1 unchecked
    };
    // YCbCr and palette fixtures get wider tolerances because their pixels do not reproduce the
    // gradient exactly; a format of 0 means BeginRead must fail with "Unknown image type".
    const Case cases[] = {
        {"tif-bigendian.tif", 19, true, 0},   {"tif-tiled.tif", 19, true, 0},
        {"tif-planar.tif", 19, false, 0},      {"tif-ycbcr.tif", 19, true, 24},
        {"tif-palette8.tif", 19, true, 64},   {"tif-palette4.tif", 0, false, -1},
        {"tif-miniswhite.tif", 0x32009, false, -1}, {"tif-bilevel.tif", 7, false, -1},
        {"tif-lab.tif", 0xA0019, false, -1},  {"tif-cmyk.tif", 23, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_FIXTURE(c.name);
        Reader reader(Win32DiskFileSys().Open(String(FixturePath(c.name).c_str())));
        ASSERT_NE(reader.file, nullptr);
        // Refused layouts stop here; everything else is checked for id and random access, and then
        // every row is read.
        if (!c.format) {
            EXPECT_FALSE(reader.decoder->BeginRead());
            ASSERT_FALSE(m_messages.Errors().empty());
            EXPECT_EQ(m_messages.Errors().back(), "Unknown image type");
            continue;
        }
        ASSERT_TRUE(reader.decoder->BeginRead());
        const ImageInfo* info = reader.decoder->GetInfo();
        EXPECT_EQ(info->GetPixelFormat().GetId(), c.format);
        EXPECT_EQ(reader.decoder->IsRandomAccess(), c.randomAccess);
        const uint32_t w = info->GetWidth(), h = info->GetHeight();
        const bool gray = info->GetPixelFormat().GetColorModel() == kColorModelGray;
        // Rows are read into a grey line (10) or a colour line (19) whatever format is delivered,
        // so the decoder converts. The checks below take one byte per grey pixel and three per
        // colour pixel.
        ImageLine line(static_cast<int>(w), PixelFormat::FromCode(gray ? 10 : 19));
        for (uint32_t y = 0; y < h; ++y) {
            ASSERT_TRUE(reader.decoder->ReadNextRow(line));
            for (uint32_t x = 0; x < w; ++x) {
                // ImageMagick keeps the samples and marks them min-is-white: the image shows inverted.
                if (c.format == 0x32009) {
                    ASSERT_EQ(line.GetData()[x], 255 - GradientGray(x, y, w)) << x << "," << y;
                } else if (c.format == 7) {
                    ASSERT_EQ(line.GetData()[x], GradientGray(x, y, w) >= 128 ? 255 : 0) << x << "," << y;
                } else if (c.tolerance >= 0) {
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(line.GetData()[x * 3 + k], GradientRgb(x, y, k, w, h), c.tolerance)
                            << x << "," << y << " channel " << k;
                }
            }
        }
    }
    EXPECT_TRUE(m_messages.Warnings().empty());
}

TEST_F(TifReaderTest, LayoutsWrittenWithLibtiff) {
    EnableExtendedColorModels();
    // Float grey: clamped to 0..65535 and truncated.
    {
        Reader reader(LibTiff(
            [](TIFF* tif) {
                BasicTags(tif, 4, 1, 32, 1, PHOTOMETRIC_MINISBLACK);
                TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
            },
            {Row(std::vector<float>{70000.0f, -3.5f, 1234.9f, 65534.99f})}));
        // 70000 clamps to 65535, -3.5 to 0, 1234.9 truncates to 1234 and 65534.99 to 65534; the
        // row comes out as four 16-bit values, eight bytes.
        std::vector<std::string> rows = reader.Rows();
        ASSERT_EQ(rows.size(), 1u);
        std::vector<uint16_t> values(4);
        std::memcpy(values.data(), rows[0].data(), 8);
        EXPECT_EQ(values, (std::vector<uint16_t>{65535, 0, 1234, 65534}));
    }
    struct Case {
        const char* name;
        std::function<void(TIFF*)> tags;
        std::string row;
        uint32_t format;
        std::string expected;  // the row as delivered
        int alphaKind;
    };
    // The first kind is unassociated alpha and the second unspecified; cases passing a count of 1
    // use only the first.
    const uint16_t two[] = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
    // Expected bytes from the table. Four RGB samples without ExtraSamples count as alpha, and
    // bytes one and three swap (01 02 03 04 becomes 03 02 01 04). Samples after the first extra
    // one are dropped. Lab a* and b* have their top bit flipped (FF to 7F, 10 to 90, 16-bit FFFF
    // to 7FFF). 16-bit RGB plus alpha swaps words one and three. 24- and 32-bit samples pass
    // through as written. alphaKind is 255 where no alpha is reported.
    const Case cases[] = {
        {"four RGB samples without ExtraSamples are ARGB",
         [](TIFF* tif) { BasicTags(tif, 2, 1, 8, 4, PHOTOMETRIC_RGB); }, "\x01\x02\x03\x04\x05\x06\x07\x08", 22,
         "\x03\x02\x01\x04\x07\x06\x05\x08", 1},
        {"two extra samples are skipped",
         [&](TIFF* tif) {
             BasicTags(tif, 2, 1, 8, 5, PHOTOMETRIC_RGB);
             TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 2, two);
         },
         "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 19, "\x01\x02\x03\x06\x07\x08", 2},
        {"grey with two extra samples",
         [&](TIFF* tif) {
             BasicTags(tif, 2, 1, 8, 3, PHOTOMETRIC_MINISBLACK);
             TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 2, two);
         },
         "\x01\x02\x03\x04\x05\x06", 10, "\x01\x04", 2},
        {"Lab8 a* of -1 becomes 0x7F",
         [](TIFF* tif) { BasicTags(tif, 1, 1, 8, 3, PHOTOMETRIC_CIELAB); }, "\x50\xFF\x10", 0xA0019,
         "\x50\x7F\x90", 255},
        {"Lab16 words centred",
         [](TIFF* tif) { BasicTags(tif, 1, 1, 16, 3, PHOTOMETRIC_CIELAB); }, Row(std::vector<uint16_t>{0x8000, 0xFFFF, 0x0100}),
         0xA001A, Row(std::vector<uint16_t>{0x8000, 0x7FFF, 0x8100}), 255},
        {"64-bit ARGB words swapped",
         [&](TIFF* tif) {
             BasicTags(tif, 1, 1, 16, 4, PHOTOMETRIC_RGB);
             TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, two);
         },
         Row(std::vector<uint16_t>{1, 2, 3, 4}), 27, Row(std::vector<uint16_t>{3, 2, 1, 4}), 2},
        {"RGB of 4-byte samples",
         [](TIFF* tif) { BasicTags(tif, 1, 1, 32, 3, PHOTOMETRIC_RGB); }, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C",
         0x4001C, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 255},
        {"RGB of 3-byte samples",
         [](TIFF* tif) { BasicTags(tif, 1, 1, 24, 3, PHOTOMETRIC_RGB); }, "\x01\x02\x03\x04\x05\x06\x07\x08\x09",
         0x4001B, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", 255},
        {"grey of 4-byte samples",
         [](TIFF* tif) { BasicTags(tif, 1, 1, 32, 1, PHOTOMETRIC_MINISBLACK); }, "\x01\x02\x03\x04", 0x3000C,
         "\x01\x02\x03\x04", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads one row in the delivered format, so expected holds the exact bytes of
        // one ImageLine.
        Reader reader(LibTiff(c.tags, {c.row}));
        std::vector<std::string> rows;
        ASSERT_TRUE(reader.decoder->BeginRead());
        const ImageInfo* info = reader.decoder->GetInfo();
        EXPECT_EQ(info->GetPixelFormat().GetId(), c.format);
        EXPECT_EQ(info->GetAlphaKind(), c.alphaKind);
        ImageLine line(static_cast<int>(info->GetWidth()), info->GetPixelFormat());
        ASSERT_TRUE(reader.decoder->ReadNextRow(line));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(line.GetData()), line.GetByteCount()), c.expected);
    }
    // A width beyond what a line can hold is refused.
    std::string wide = LibTiff([](TIFF* tif) { BasicTags(tif, 70000, 1, 8, 1, PHOTOMETRIC_MINISBLACK); },
                               {std::string(70000, 'w')});
    // The 70000 width is stored inline, so its value field is overwritten with 0x80000001 while
    // the strip keeps its 70000 bytes; Open must refuse that header rather than size a line from
    // it.
    PatchU32(wide, EntryValueOffset(wide, TIFFTAG_IMAGEWIDTH, true), 0x80000001u);
    Reader tooWide(wide);
    tooWide.decoder->CreateInfo();
    EXPECT_FALSE(tooWide.decoder->Open(kOpenDescription));
    EXPECT_EQ(m_messages.Errors().back(), "Unknown image type");
    // Sub-byte pixels with extra samples have no format.
    Reader subByte(LibTiff(
        [&](TIFF* tif) {
            // Eight pixels of two 4-bit samples make the 8-byte row.
            BasicTags(tif, 8, 1, 4, 2, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, two);
        },
        {"\x12\x34\x56\x78\x9A\xBC\xDE\xF0"}));
    EXPECT_FALSE(subByte.decoder->BeginRead());
    EXPECT_EQ(m_messages.Errors().back(), "Unknown image type");
}

// Separate planes (Deflate, one strip each, so each plane must be read in
// order) give the picture that interleaved samples give, alpha and depth
// kept, and never a read past the one plane a scanline holds.
TEST_F(TifReaderTest, SeparatePlanesReadAsInterleavedSamples) {
    EnableExtendedColorModels();
    const uint16_t extraKinds[] = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
    // format8 and format16 are the ids expected from the contiguous file at each depth; the
    // separate file must match whatever the contiguous one delivers.
    const struct {
        const char* name;
        uint16_t samples;
        uint16_t photometric;
        uint16_t extras;
        int format8, format16;
    } cases[] = {
        {"grey + alpha", 2, PHOTOMETRIC_MINISBLACK, 1, 12, 13},
        {"grey + two extra samples", 3, PHOTOMETRIC_MINISBLACK, 2, 10, 11},
        {"RGB", 3, PHOTOMETRIC_RGB, 0, 19, 24},
        {"RGB + alpha", 4, PHOTOMETRIC_RGB, 1, 22, 27},
        {"CMYK + alpha", 5, PHOTOMETRIC_SEPARATED, 1, 23, 28},
        {"Lab + alpha", 4, PHOTOMETRIC_CIELAB, 1, 0xA0019, 0xA001A},
    };
    const uint32_t width = 7, height = 5;
    for (const uint16_t bits : {8, 16}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bits == 8 ? ", 8 bits" : ", 16 bits"));
            // Distinct for every pixel and sample: (31x + 17y + 59s + 7) mod 256, widened for 16
            // bits as v * 257 + s so the two bytes differ. x = 1, y = 0, s = 1 gives 97, or 97 *
            // 257 + 1 = 24930.
            auto sample = [&](uint32_t x, uint32_t y, uint32_t s) {
                const uint32_t v = (x * 31 + y * 17 + s * 59 + 7) & 0xFF;
                return bits == 8 ? v : v * 257 + s;
            };
            // Builds rows in the order TIFFWriteScanline takes them. Contiguous files get height
            // rows with samples interleaved; separate files get height rows of sample 0, then of
            // sample 1 and so on. String i then goes to row i % height of plane i / height, so
            // with height 5, i = 6 is row 1 of plane 1.
            auto write = [&](uint16_t planar) {
                std::vector<std::string> rows;
                const uint32_t bytes = bits / 8;
                for (uint32_t s = 0; s < (planar == PLANARCONFIG_SEPARATE ? c.samples : 1u); ++s) {
                    for (uint32_t y = 0; y < height; ++y) {
                        std::string row;
                        for (uint32_t x = 0; x < width; ++x)
                            for (uint32_t k = 0; k < (planar == PLANARCONFIG_SEPARATE ? 1u : c.samples); ++k) {
                                const uint32_t v = sample(x, y, planar == PLANARCONFIG_SEPARATE ? s : k);
                                row.append(reinterpret_cast<const char*>(&v), bytes);  // little-endian host
                            }
                        rows.push_back(row);
                    }
                }
                std::string file;
                MemTiff tiff(&file, "w");
                BasicTags(tiff.get(), width, height, bits, c.samples, c.photometric);
                // Set after BasicTags, which fixes contiguous samples, so the planar argument
                // takes effect.
                TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, planar);
                if (c.extras) TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, c.extras, extraKinds);
                if (planar == PLANARCONFIG_SEPARATE) TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
                for (size_t i = 0; i < rows.size(); ++i)
                    TIFFWriteScanline(tiff.get(), rows[i].data(), static_cast<uint32_t>(i % height),
                                      static_cast<uint16_t>(i / height));
                tiff.Finish();
                return file;
            };
            Reader contiguous(write(PLANARCONFIG_CONTIG));
            Reader separate(write(PLANARCONFIG_SEPARATE));
            // The uncompressed contiguous file is the reference: its rows and its id are what the
            // separate file must reproduce.
            const std::vector<std::string> expected = contiguous.Rows();
            ASSERT_EQ(expected.size(), height);
            EXPECT_EQ(contiguous.decoder->GetInfo()->GetPixelFormat().GetId(),
                      static_cast<uint32_t>(bits == 8 ? c.format8 : c.format16));
            EXPECT_EQ(separate.Rows(), expected);
            EXPECT_EQ(separate.decoder->GetInfo()->GetPixelFormat().GetId(),
                      contiguous.decoder->GetInfo()->GetPixelFormat().GetId());
        }
    }
    EXPECT_TRUE(m_messages.Errors().empty());
}

// Only 32-bit grey converts its floats; half floats and float colour would
// come out as a garbage picture.
TEST_F(TifReaderTest, FloatsOtherThanGrey32AreRefused) {
    const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
    const struct {
        const char* name;
        uint16_t bits, samples, photometric, extras;
    } cases[] = {
        {"half-float grey", 16, 1, PHOTOMETRIC_MINISBLACK, 0},
        {"half-float RGB", 16, 3, PHOTOMETRIC_RGB, 0},
        {"half-float RGBA", 16, 4, PHOTOMETRIC_RGB, 1},
        {"float RGB", 32, 3, PHOTOMETRIC_RGB, 0},
        {"float RGBA", 32, 4, PHOTOMETRIC_RGB, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is filler of the right length, two pixels of samples * bits / 8 bytes each;
        // BeginRead must fail before any row is read.
        Reader reader(LibTiff(
            [&](TIFF* tif) {
                BasicTags(tif, 2, 1, c.bits, c.samples, c.photometric);
                TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
                if (c.extras) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, alpha);
            },
            {std::string(2u * c.samples * c.bits / 8, '\x3C')}));
        EXPECT_FALSE(reader.decoder->BeginRead());
        ASSERT_FALSE(m_messages.Errors().empty());
        EXPECT_EQ(m_messages.Errors().back(), "Unknown image type");
    }
}

// A grey picture in tiles of 16 x 16, each sample its row's number.
std::string TiledGrey(uint32_t width, uint32_t height) {
    // Tiles are written a row of tiles at a time, so 40 x 40 takes three tiles each way, with the
    // right and bottom tiles running past the image. Each tile row is filled with y + row, the
    // picture row it covers, so a delivered row's first byte is its row number while the height
    // stays under 256.
    std::string bytes;
    MemTiff tiff(&bytes, "w");
    TIFF* tif = tiff.get();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::string tile(16 * 16, '\0');
    for (uint32_t y = 0; y < height; y += 16)
        for (uint32_t x = 0; x < width; x += 16) {
            for (uint32_t row = 0; row < 16; ++row) std::fill_n(&tile[row * 16], 16, static_cast<char>(y + row));
            TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
        }
    tiff.Finish();
    return bytes;
}

// A strip or tile placed past the end of the file, or running past it, is a
// cut file, whatever byte counts the library works out (and where its
// mapped reading of tiles fails without a word); the rows before it are kept.
TEST_F(TifReaderTest, DataPastTheEndIsAFileTruncated) {
    const std::string strip =
        LibTiff([](TIFF* tif) { BasicTags(tif, 90, 2, 8, 1, PHOTOMETRIC_MINISBLACK); }, {std::string(90, 'a'), std::string(90, 'b')});
    const std::string tiles = TiledGrey(40, 40);  // 3 x 3 tiles
    // The data of the entries from first on moved to offset.
    auto moved = [](std::string bytes, uint16_t tag, uint32_t count, uint32_t first, uint32_t offset) {
        // Works on a copy and rewrites offsets first to count - 1. A single offset sits in the
        // entry's own value field, while several form an out-of-line array of 4-byte values, entry
        // i at at + 4i. Tiles are numbered in reading order, so index 3 is the first tile of the
        // second tile row and index 8 is the bottom-right one.
        const uint32_t at = count == 1 ? EntryValueOffset(bytes, tag, true) : EntryValueOffset(bytes, tag);
        for (uint32_t i = first; i < count; ++i) PatchU32(bytes, at + 4 * i, offset);
        return bytes;
    };
    // Puts data 50 bytes before the end, so a 180-byte strip or a 256-byte uncompressed tile runs
    // past it.
    const auto near = [](const std::string& bytes) { return static_cast<uint32_t>(bytes.size()) - 50; };
    const struct {
        const char* name;
        std::string bytes;
        size_t rows;
    } cases[] = {
        {"strip past the end", moved(strip, TIFFTAG_STRIPOFFSETS, 1, 0, 100000), 0},
        {"strip running past the end", moved(strip, TIFFTAG_STRIPOFFSETS, 1, 0, near(strip)), 0},
        {"all tiles past the end", moved(tiles, TIFFTAG_TILEOFFSETS, 9, 0, 100000), 0},
        {"tiles after the first row of them past the end", moved(tiles, TIFFTAG_TILEOFFSETS, 9, 3, 100000), 16},
        {"the last tile running past the end", moved(tiles, TIFFTAG_TILEOFFSETS, 9, 8, near(tiles)), 32},
    };
    // Each case expects the rows above the first bad block and exactly one "File truncated". With
    // tile rows 16 high, moving tiles from index 3 keeps 16 rows and moving only the last tile
    // keeps 32. The last kept row's first byte is then 15 or 31.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader(c.bytes);
        const std::vector<std::string> rows = reader.Rows();
        EXPECT_EQ(rows.size(), c.rows);
        if (!rows.empty()) {
            EXPECT_EQ(rows.back()[0], static_cast<char>(c.rows - 1));
        }
        EXPECT_EQ(m_messages.Errors(), std::vector<std::string>{"File truncated"});
        const_cast<std::vector<std::string>&>(m_messages.Errors()).clear();
    }
}

// With extended colour models off, the CMYK fixture comes out as 24-bit pixels that are not CMYK,
// while GetNativeFormat still reports the file's own layout.
TEST_F(TifReaderTest, ExtendedModelsOffDeliverRgb) {
    REQUIRE_FIXTURE("tif-cmyk.tif");
    s_allowExtendedColorModels = false;
    Reader reader(Win32DiskFileSys().Open(String(FixturePath("tif-cmyk.tif").c_str())));
    ASSERT_TRUE(reader.decoder->BeginRead());
    const PixelFormat delivered = reader.decoder->GetInfo()->GetPixelFormat();
    EXPECT_EQ(delivered.GetBitsPerPixel(), 24);
    EXPECT_NE(delivered.GetColorModel(), kColorModelCmyk);
    EXPECT_TRUE(reader.decoder->GetNativeFormat().Is(23));
    ImageLine line(20, PixelFormat::FromCode(19));
    ASSERT_TRUE(reader.decoder->ReadNextRow(line));
    // The top left pixel of the gradient is black.
    EXPECT_LT(line.GetData()[0] + line.GetData()[1] + line.GetData()[2], 60);
}

TEST_F(TifReaderTest, ReopeningForRowsRepeatsNoHeaderWarning) {
    // An unknown tag in the directory: the library warns about it.
    std::string bytes = LibTiff(
        [](TIFF* tif) {
            BasicTags(tif, 2, 1, 8, 1, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_ARTIST, "x");
        },
        {"ab"});
    // The directory offset and entry count are read as little-endian from their low bytes, which
    // is what LibTiff's "w" mode gives on a little-endian host. The Artist entry keeps its place
    // but gets a tag number the library does not know.
    const uint32_t directory = static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8;
    for (uint32_t i = 0, n = static_cast<uint8_t>(bytes[directory]); i < n; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if ((static_cast<uint8_t>(bytes[entry]) | static_cast<uint8_t>(bytes[entry + 1]) << 8) == TIFFTAG_ARTIST)
            bytes[entry] = static_cast<char>(0x3C), bytes[entry + 1] = static_cast<char>(0xC3);  // tag 50000
    }
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("warn.tif"), bytes);
    Win32DiskFileSys files;
    const String path(dir.File("warn.tif").c_str());
    {
        // Opening just the description already makes the library warn; the count after it is the
        // baseline.
        Reader reader(files.Open(path));  // the description
        reader.decoder->CreateInfo();
        ASSERT_TRUE(reader.decoder->Open(kOpenDescription));
    }
    const size_t warnings = m_messages.Warnings().size();
    EXPECT_GT(warnings, 0u);
    {
        Reader reader(files.Open(path));  // a new reader of the same file, for its rows
        EXPECT_EQ(reader.Rows().size(), 1u);
        // Holding back the repeated warnings must not leave the decoder muted once reading is
        // done.
        EXPECT_TRUE(reader.decoder->IsMuted() == false);
    }
    // A reader of the same file name adds no warnings while that name is still remembered.
    EXPECT_EQ(m_messages.Warnings().size(), warnings);
    // Another file in between: the warnings come again.
    ForgetLastTiffFileName();
    {
        Reader reader(files.Open(path));
        EXPECT_EQ(reader.Rows().size(), 1u);
    }
    // After the name is forgotten, reading the same path warns again.
    EXPECT_GT(m_messages.Warnings().size(), warnings);
}

TEST_F(TifReaderTest, EveryWriterFormatRoundTrips) {
    EnableExtendedColorModels();
    const TifEncoder formats;
    // For both byte orders and every format the encoder lists, a 5 x 3 image is written to memory
    // and read back. It carries a 300 x 200 resolution, alpha kind 2 where the format has alpha,
    // and a 14-byte Photoshop resource block. The format, alpha kind (255 without alpha),
    // resolutions, resources and every row must come back exactly, and the file must allow random
    // access.
    for (const char order : {'l', 'b'}) {
        // The global order is set before each encoder is built, so each pass writes in that order.
        s_tiffByteOrder = order;
        for (int i = 0; i < formats.GetFormatCount(); ++i) {
            const PixelFormat format = formats.GetFormats()[i];
            SCOPED_TRACE(testing::Message() << "format " << format.GetId() << " order " << order);
            ImageInfo info;
            info.Init(5, 3, format, 300, 200);
            if (format.HasAlpha()) info.SetAlphaKind(2);
            const std::string resources("8BIM\x04\x0A\x00\x00\x00\x00\x00\x02zz", 14);
            info.SetPhotoshopResources(resources.data(), static_cast<uint32_t>(resources.size()));
            auto record = std::make_shared<FileRecord>();
            std::vector<std::string> sent;
            {
                // The encoder lives in its own block, so it is finished and destroyed before
                // record->bytes is read.
                TifEncoder encoder;
                ASSERT_TRUE(encoder.Open(new RecordingFile(record), info));
                ImageLine line(5, format);
                for (uint32_t y = 0; y < 3; ++y) {
                    // Each byte is y * 31 + j * 7 truncated to 8 bits, so rows and positions
                    // differ: y = 1, j = 2 gives 45.
                    for (uint64_t j = 0; j < line.GetByteCount(); ++j) line.GetData()[j] = static_cast<uint8_t>(y * 31 + j * 7);
                    sent.emplace_back(reinterpret_cast<char*>(line.GetData()), line.GetByteCount());
                    ASSERT_TRUE(encoder.WriteNextRow(line));
                }
                ASSERT_TRUE(encoder.Finish());
            }
            Reader reader(record->bytes);
            ASSERT_TRUE(reader.decoder->BeginRead());
            const ImageInfo* read = reader.decoder->GetInfo();
            EXPECT_TRUE(read->GetPixelFormat().IsEqual(format));
            EXPECT_EQ(read->GetAlphaKind(), format.HasAlpha() ? 2 : 255);
            EXPECT_DOUBLE_EQ(read->GetXResolution(), 300);
            EXPECT_DOUBLE_EQ(read->GetYResolution(), 200);
            ASSERT_NE(read->GetPhotoshopResources(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->GetPhotoshopResources()->GetData()),
                                  read->GetPhotoshopResources()->GetSize()),
                      resources);
            EXPECT_TRUE(reader.decoder->IsRandomAccess());
            ImageLine line(5, format);
            for (uint32_t y = 0; y < 3; ++y) {
                ASSERT_TRUE(reader.decoder->ReadNextRow(line));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(line.GetData()), line.GetByteCount()), sent[y]) << y;
            }
        }
    }
}

TEST_F(TifReaderTest, LargeFiles) {
    // 70000 x 2 RGB, written by our writer.
    auto record = std::make_shared<FileRecord>();
    {
        ImageInfo info;
        // 70000 pixels of three bytes make rows of 210000 bytes.
        info.Init(70000, 2, PixelFormat::FromCode(19), 72, 72);
        TifEncoder encoder;
        ASSERT_TRUE(encoder.Open(new RecordingFile(record), info));
        ImageLine line(70000, PixelFormat::FromCode(19));
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint64_t j = 0; j < line.GetByteCount(); ++j) line.GetData()[j] = static_cast<uint8_t>(j * 3 + y);
            ASSERT_TRUE(encoder.WriteNextRow(line));
        }
        ASSERT_TRUE(encoder.Finish());
    }
    {
        Reader reader(record->bytes);
        std::vector<std::string> rows = reader.Rows();
        ASSERT_EQ(rows.size(), 2u);
        // The last byte of the second row was written as 209999 * 3 + 1 = 629998, which as a byte
        // is 238.
        EXPECT_EQ(static_cast<uint8_t>(rows[1][209999]), static_cast<uint8_t>(209999 * 3 + 1));
    }

    // A file above 4 GiB (a classic TIFF followed by a hole) is read without mapping.
    const std::string small = LibTiff([](TIFF* tif) { BasicTags(tif, 3, 2, 8, 1, PHOTOMETRIC_MINISBLACK); },
                                      {"abc", "def"});
    testsupport::TempDir dir;
    // The sparse file holds the small TIFF at offset 0 and ends 4096 bytes past 4 GiB; it must be
    // read with no mapped view.
    ASSERT_TRUE(WriteSparseFile(dir.File("big.tif"), {{0, small}}, (uint64_t{4} << 30) + 4096));
    {
        Reader reader(Win32DiskFileSys().Open(String(dir.File("big.tif").c_str())));
        std::vector<std::string> rows = reader.Rows();
        EXPECT_EQ(rows, (std::vector<std::string>{"abc", "def"}));
        EXPECT_EQ(reader.decoder->GetMappedViews(), 0);
    }
    // A small one is mapped, through one counted view given back at the end.
    testsupport::WriteFileBytes(dir.File("small.tif"), small);
    {
        // A small disk file is mapped through exactly one view: the decoder counts it, and the
        // file counts one map until Finish gives it back.
        Reader reader(Win32DiskFileSys().Open(String(dir.File("small.tif").c_str())));
        ASSERT_TRUE(reader.decoder->BeginRead());
        EXPECT_EQ(reader.decoder->GetMappedViews(), 1);
        EXPECT_EQ(reader.file->GetMapCount(), 1);
        reader.decoder->Finish();
        EXPECT_EQ(reader.file->GetMapCount(), 0);
    }
}

TEST_F(TifReaderTest, MetadataIsReadWhileTheLibraryHoldsTheMapping) {
    auto record = std::make_shared<FileRecord>();
    {
        ImageInfo info;
        info.Init(4, 2, PixelFormat::FromCode(10), 300, 300);
        auto* carrier = new hlExiv;
        // The ISO speed value travels through the encoder; it is read back below by its Exif tag
        // number.
        carrier->GetExifData()->exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(800);
        info.AdoptMetadata(carrier);
        TifEncoder encoder;
        ASSERT_TRUE(encoder.Open(new RecordingFile(record), info));
        ImageLine line(4, PixelFormat::FromCode(10));
        std::memcpy(line.GetData(), "abcd", 4);
        ASSERT_TRUE(encoder.WriteNextRow(line));
        std::memcpy(line.GetData(), "efgh", 4);
        ASSERT_TRUE(encoder.WriteNextRow(line));
        ASSERT_TRUE(encoder.Finish());
    }
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("meta.tif"), record->bytes);
    // Read from disk so that the library maps the file. Reading the metadata must leave that one
    // mapping in place, and the rows must still read after it, the second being "efgh".
    Reader reader(Win32DiskFileSys().Open(String(dir.File("meta.tif").c_str())));
    ASSERT_TRUE(reader.decoder->BeginRead());
    const hlMetadata* metadata = reader.decoder->GetInfo()->GetMetadata();
    ASSERT_NE(metadata, nullptr);
    int16_t iso = 0;
    EXPECT_TRUE(metadata->GetExifShort(0x8827, &iso));
    EXPECT_EQ(iso, 800);
    EXPECT_EQ(reader.file->GetMapCount(), 1);  // the library's view survived the metadata read
    ImageLine line(4, PixelFormat::FromCode(10));
    ASSERT_TRUE(reader.decoder->ReadNextRow(line));
    ASSERT_TRUE(reader.decoder->ReadNextRow(line));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.GetData()), 4), "efgh");

    // Sixteen-bit grey comes as format 11, two bytes a pixel.
    REQUIRE_FIXTURE("gray16.tif");
    Reader gray(Win32DiskFileSys().Open(String(FixturePath("gray16.tif").c_str())));
    ASSERT_TRUE(gray.decoder->BeginRead());
    EXPECT_TRUE(gray.decoder->GetInfo()->GetPixelFormat().Is(11));
    EXPECT_EQ(gray.decoder->GetInfo()->GetRowByteCount(), 2u * gray.decoder->GetInfo()->GetWidth());
}

// The library's whole-image reader works a strip at a time: a damaged strip
// ends the picture there, keeping the rows above it, and a bottom-up file
// still comes out top row first.
TEST_F(TifReaderTest, WholeImageStripsUpToADamagedOne) {
    // Builds a 2 x 3 palette image, one row per strip, with indices 1, 2 and 3 by row. The
    // colormap gives index i a red of i * 0x1000, expected back as 0x10, 0x20 and 0x30, and a blue
    // of 0xFF00. The orientation tag decides which written row is the top.
    auto palette = [](uint16_t orientation) {
        return LibTiff(
            [orientation](TIFF* tif) {
                BasicTags(tif, 2, 3, 8, 1, PHOTOMETRIC_PALETTE);
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
                TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
                std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
                for (int i = 1; i <= 3; ++i) red[i] = static_cast<uint16_t>(i * 0x1000), blue[i] = 0xFF00;
                TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
            },
            {"\x01\x01", "\x02\x02", "\x03\x03"});
    };
    // The test takes the first byte of a delivered row as its red.
    auto redOf = [](const std::string& row) { return static_cast<uint8_t>(row[0]); };

    // Bottom-up, the last written row (index 3) comes out first, so row 0 reads 0x30 and row 2
    // reads 0x10.
    Reader bottomUp(palette(ORIENTATION_BOTLEFT));
    const std::vector<std::string> rows = bottomUp.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(redOf(rows[0]), 0x30);
    EXPECT_EQ(redOf(rows[2]), 0x10);

    std::string damaged = palette(ORIENTATION_TOPLEFT);
    // Three strip offsets form an out-of-line array; moving its third value past the end keeps
    // rows 0 and 1 and reports one "File truncated".
    const uint32_t offsets = EntryValueOffset(damaged, TIFFTAG_STRIPOFFSETS);
    PatchU32(damaged, offsets + 8, 100000);  // the third strip
    Reader cut(damaged);
    const std::vector<std::string> kept = cut.Rows();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(redOf(kept[1]), 0x20);
    EXPECT_EQ(m_messages.Errors(), std::vector<std::string>{"File truncated"});
}

TEST_F(TifReaderTest, HugeLayoutOfATinyImageIsRefused) {
    // 4 x 63994 pixels of one Deflate strip whose header claims 18761 samples
    // per pixel and no strip byte counts: the library estimates a 4.8 GB strip
    // for the RGBA reader. A few bytes must not cost gigabytes and minutes.
    ByteBuilder b;
    // The strip starts right after the header (8 bytes), the entry count (2), seven 12-byte
    // entries and the 4-byte next-directory offset: 8 + 2 + 84 + 4 = 98.
    const uint32_t dataAt = 8 + 2 + 7 * 12 + 4;
    b.U16(0x4949).U16(42).U32(8).U16(7);  // "II"
    // The entries are in ascending tag order: width, length, bits, compression, photometric, strip
    // offsets and samples per pixel. A type 3 value fills the first two bytes of its field and is
    // zero-padded, and the type 4 offset fills all four. StripByteCounts is left out, so the
    // library has to estimate the strip size.
    for (const auto& [tag, type, value] : {std::tuple<uint16_t, uint16_t, uint32_t>{256, 3, 4},
                                           {257, 3, 63994},
                                           {258, 3, 8},
                                           {259, 3, COMPRESSION_ADOBE_DEFLATE},
                                           {262, 3, PHOTOMETRIC_MINISWHITE},
                                           {273, 4, dataAt},
                                           {277, 3, 18761}}) {
        b.U16(tag).U16(type).U32(1);
        if (type == 3) b.U16(value).U16(0);
        else b.U32(value);
    }
    // A zero next-directory offset ends the chain, then 64 bytes of 0x5A follow as the strip data.
    b.U32(0).Fill(64, 0x5A);
    Reader reader(b.String());
    // BeginRead must fail with an error naming a byte limit rather than allocate for the estimate.
    EXPECT_FALSE(reader.decoder->BeginRead());
    ASSERT_FALSE(m_messages.Errors().empty());
    EXPECT_TRUE(std::any_of(m_messages.Errors().begin(), m_messages.Errors().end(),
                            [](const std::string& e) { return e.find("byte limit") != std::string::npos; }));
}

TEST_F(TifReaderTest, WholeImageInTheFilesOwnFormat) {
    // Code 0 asks for the file's own format: 16-bit grey stays 16-bit grey.
    REQUIRE_FIXTURE("gray16.tif");
    RegisterFormatCodec(CreateTifCodec);
    IxaFile* file = Win32DiskFileSys().Open(String(FixturePath("gray16.tif").c_str()));
    ASSERT_NE(file, nullptr);
    // LoadIxaImage reads the whole picture, so the file is closed right after and the image is
    // still used.
    std::unique_ptr<IxaImage> image(LoadIxaImage(file, PixelFormat::FromCode(0)));
    CloseFile(file);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->GetFormat().Is(11));
    EXPECT_EQ(image->GetWidth(), 12);
    // At width 12 the stride is exactly two bytes a pixel, with no padding.
    EXPECT_EQ(image->GetStride(), 2 * image->GetWidth());
}

TEST_F(TifReaderTest, FoundByContentThroughTheRegistry) {
    REQUIRE_FIXTURE("rgb.tif");
    RegisterFormatCodec(CreateTifCodec);
    IxaFile* file = Win32DiskFileSys().Open(String(FixturePath("rgb.tif").c_str()));
    ASSERT_NE(file, nullptr);
    // The codec is chosen from the file's content. Detection must leave the position at 0 so the
    // info read starts at the header, and reading the info must leave no mapped view.
    FormatCodec* codec = FindCodecForFile(file);
    ASSERT_NE(codec, nullptr);
    String description;
    codec->GetDescription(description);
    EXPECT_EQ(description, "TIFF - Tagged Image File Format");
    EXPECT_EQ(file->Tell(), 0);
    ImageInfo info;
    ASSERT_TRUE(ReadImageFileInfo(file, info, kOpenMetadata, String()));
    EXPECT_EQ(info.GetWidth(), 16u);
    EXPECT_EQ(info.GetHeight(), 8u);
    EXPECT_TRUE(info.GetPixelFormat().Is(19));
    EXPECT_EQ(file->GetMapCount(), 0);
    CloseFile(file);
}

TEST_F(TifReaderTest, ColourProfileTravelsWhenItFitsTheFormat) {
    // An sRGB profile from Little CMS, saved first with a null buffer to get its size, then into a
    // string of that size.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &size));
    std::string profile(size, '\0');
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, profile.data(), &size));
    cmsCloseProfile(srgb);
    // For colour (19) the profile must come back byte for byte, under the name "ICC Profile"
    // rather than the "sRGB" it was given; for grey (10) none is embedded.
    for (const int code : {19, 10}) {
        SCOPED_TRACE(code);
        ImageInfo info;
        info.Init(2, 1, PixelFormat::FromCode(code), 72, 72);
        info.SetIccProfile(profile.data(), size, "sRGB");
        auto record = std::make_shared<FileRecord>();
        {
            TifEncoder encoder;
            ASSERT_TRUE(encoder.Open(new RecordingFile(record), info));
            ImageLine line(2, PixelFormat::FromCode(code));
            std::memset(line.GetData(), 9, line.GetByteCount());
            ASSERT_TRUE(encoder.WriteNextRow(line));
            ASSERT_TRUE(encoder.Finish());
        }
        Reader reader(record->bytes);
        reader.decoder->CreateInfo();
        ASSERT_TRUE(reader.decoder->Open(kOpenDescription));
        const ImageInfo* read = reader.decoder->GetInfo();
        ASSERT_EQ(read->HasIccProfile(), code == 19);  // an RGB profile is not embedded in grey
        if (code == 19) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->GetIccProfileData()), read->GetIccProfileSize()),
                      profile);
            EXPECT_EQ(read->GetIccProfileName(), "ICC Profile");
        }
    }
}
