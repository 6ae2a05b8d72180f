#include "formats/jpgcodec.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/exivmetadata.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/jpeg_bytes.h"
#include "tests/formats/test_files.h"
#include "tests/support/test_support.h"

namespace {

using namespace formatstest;

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

ImageInfo Description(uint32_t width, uint32_t height, int code, double dpi = 72) {
    ImageInfo info;
    info.Init(width, height, F(code), dpi, dpi);
    return info;
}

// Flat 16x16 blocks survive compression nearly unchanged: pixel values depend
// on the block only, and the blocks differ only in brightness (the same
// offset on every channel), so the smoothed chroma of RGB files stays exact.
std::vector<uint8_t> BlockPixels(const ImageInfo& info) {
    const int channels = info.GetPixelFormat().GetBytesPerPixel();
    std::vector<uint8_t> pixels(info.GetRowByteCount() * info.GetHeight());
    for (uint32_t y = 0; y < info.GetHeight(); ++y)
        for (uint32_t x = 0; x < info.GetWidth(); ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(y * info.GetWidth() + x) * channels + c] =
                    static_cast<uint8_t>((x / 16) * 30 + (y / 16) * 20 + c * 60 + 20);
    return pixels;
}

// Every pixel different: scan data of some length.
std::vector<uint8_t> NoisePixels(const ImageInfo& info) {
    std::vector<uint8_t> pixels(info.GetRowByteCount() * info.GetHeight());
    uint32_t state = 12345;
    for (uint8_t& value : pixels) {
        state = state * 1103515245u + 12345u;
        value = static_cast<uint8_t>(state >> 24);
    }
    return pixels;
}

// Encodes the rows; beforeFinish runs after the last row.
bool Encode(const ImageInfo& info, const std::vector<uint8_t>& pixels, const std::shared_ptr<FileRecord>& record,
            const std::function<void()>& beforeFinish = {}) {
    JpgEncoder encoder;
    bool ok = encoder.Open(new RecordingFile(record), info);
    const uint64_t rowBytes = info.GetRowByteCount();
    for (uint32_t y = 0; ok && y < info.GetHeight(); ++y) {
        ImageLine line(static_cast<int>(info.GetWidth()), info.GetPixelFormat(),
                       const_cast<uint8_t*>(pixels.data() + y * rowBytes));
        ok = encoder.WriteNextRow(line);
    }
    if (beforeFinish) beforeFinish();
    return encoder.Finish() && ok;
}

std::string EncodeToBytes(const ImageInfo& info, const std::vector<uint8_t>& pixels) {
    auto record = std::make_shared<FileRecord>();
    EXPECT_TRUE(Encode(info, pixels, record));
    return record->bytes;
}

struct Decoded {
    bool ok = false;
    ImageInfo info;
    std::vector<uint8_t> pixels;  // rows in the description's format
    uint32_t rows = 0;            // read before the first refused one
    bool opened = false;          // BeginRead succeeded
};

Decoded Decode(const std::string& bytes) {
    Decoded result;
    MemFile* file = NewMemFile();
    file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Seek(0, 0);
    JpgCodec codec;
    FormatDecoder* decoder = codec.CreateDecoder(file);
    if (decoder->BeginRead()) {
        result.opened = true;
        result.info = *decoder->GetInfo();
        const uint64_t rowBytes = result.info.GetRowByteCount();
        result.pixels.resize(rowBytes * result.info.GetHeight());
        result.ok = true;
        for (uint32_t y = 0; result.ok && y < result.info.GetHeight(); ++y) {
            ImageLine line(static_cast<int>(result.info.GetWidth()), result.info.GetPixelFormat(),
                           result.pixels.data() + y * rowBytes);
            result.ok = decoder->ReadNextRow(line);
            if (result.ok) ++result.rows;
        }
    }
    DeleteDecoder(decoder);
    CloseFile(file);
    return result;
}

std::unique_ptr<Exiv2::Image> ReadExiv(const std::string& bytes) {
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    std::unique_ptr<Exiv2::Image> owned(image.release());
    owned->readMetadata();
    return owned;
}

// The bytes with metadata edited by Exiv2.
std::string EditMetadata(const std::string& bytes, const std::function<void(Exiv2::Image&)>& edit) {
    std::unique_ptr<Exiv2::Image> image = ReadExiv(bytes);
    edit(*image);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    return std::string(reinterpret_cast<const char*>(io.mmap()), io.size());
}

// Marker segments before the scan: offset of the FF and the length field.
struct Segment {
    uint8_t marker;
    size_t offset;
    size_t length;
};

std::vector<Segment> Segments(const std::string& bytes) {
    std::vector<Segment> list;
    size_t at = 2;
    while (at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) {
        const auto marker = static_cast<uint8_t>(bytes[at + 1]);
        const size_t length = static_cast<uint8_t>(bytes[at + 2]) * 256u + static_cast<uint8_t>(bytes[at + 3]);
        list.push_back({marker, at, length});
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return list;
}

std::string IccSegment(int sequence, int count, const std::string& chunk, const char* signature = "ICC_PROFILE") {
    std::string data = std::string(signature, 11) + '\0' + static_cast<char>(sequence) + static_cast<char>(count);
    data += chunk;
    const size_t length = data.size() + 2;
    return std::string("\xFF\xE2", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + data;
}

// An RGB profile of exactly size bytes: sRGB padded with a private tag.
std::vector<uint8_t> PaddedProfile(uint32_t size) {
    auto build = [](uint32_t padding) {
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        std::vector<uint8_t> pad(padding, 0x5A);
        if (padding) cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x7A7A7A7A), pad.data(), padding);
        cmsUInt32Number bytes = 0;
        cmsSaveProfileToMem(profile, nullptr, &bytes);
        std::vector<uint8_t> data(bytes);
        cmsSaveProfileToMem(profile, data.data(), &bytes);
        cmsCloseProfile(profile);
        return data;
    };
    const auto base = static_cast<uint32_t>(build(0).size());
    uint32_t padding = size - base - 12;
    std::vector<uint8_t> profile = build(padding);
    padding += size - static_cast<uint32_t>(profile.size());
    return build(padding);
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// ---- reading

TEST(JpgRead, SignatureErrors) {
    CodecTestScope scope;
    MessageCapture messages;
    const struct {
        std::vector<uint8_t> bytes;
        bool ok;
        const char* error;
    } cases[] = {
        {{0xFF, 0xD8}, false, "File truncated"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false, "Unknown header"},
        {{0xFF, 0xD8, 0xFF}, true, nullptr},
    };
    JpgCodec codec;
    for (const auto& c : cases) {
        MemFile* file = ByteBuilder().Raw(c.bytes).NewFile();
        FormatDecoder* decoder = codec.CreateDecoder(file);
        EXPECT_EQ(decoder->Open(kOpenSignature), c.ok);
        DeleteDecoder(decoder);
        CloseFile(file);
    }
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"File truncated", "Unknown header"}));

    // Registered, the codec recognises its files by content and extension.
    RegisterFormatCodec(CreateJpgCodec);
    REQUIRE_FIXTURE("rgb.jpg");
    IxaFile* jpeg = new Win32DiskFile(FixturePath("rgb.jpg").c_str(), IxaFile::kReadOnly);
    EXPECT_NE(FindCodecForFile(jpeg), nullptr);
    CloseFile(jpeg);
    EXPECT_NE(FindCodecByExtension("JFIF"), nullptr);
    EXPECT_EQ(FindCodecByExtension("jpg")->GetMacType(), FourCharCode("JPEG"));
}

TEST(JpgRead, GeneratedFiles) {
    CodecTestScope scope;
    // Per band of 16 pixels: the samples of the drawn colour in the decoded format.
    const struct {
        const char* name;
        bool extended;
        int format;
        std::vector<std::vector<int>> bands;
    } cases[] = {
        {"jpeg-gray.jpg", false, 10, {{0}, {85}, {170}, {255}}},
        {"jpeg-rgb.jpg", false, 20, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}},
        {"jpeg-progressive.jpg", false, 20, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}},
        {"jpeg-cmyk.jpg", true, 23, {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 0}}},
        // Delivered as RGB while extended colour models are off.
        {"jpeg-cmyk.jpg", false, 20, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_FIXTURE(c.name);
        s_allowExtendedColorModels = c.extended;
        const Decoded decoded = Decode(testsupport::ReadFileBytes(FixturePath(c.name)));
        ASSERT_TRUE(decoded.ok);
        ASSERT_TRUE(decoded.info.GetPixelFormat().Is(c.format));
        ASSERT_EQ(decoded.info.GetWidth(), 64u);
        ASSERT_EQ(decoded.info.GetHeight(), 16u);
        const size_t channels = c.bands[0].size();
        int worst = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                for (size_t k = 0; k < channels; ++k)
                    worst = std::max(worst, std::abs(decoded.pixels[(y * 64 + x) * channels + k] - c.bands[x / 16][k]));
        EXPECT_LE(worst, 3);
    }
}

// Refused without a word from the library on the terminal; the reason is
// told where it is known: a file that ended where the library looked for
// more. Other damage keeps its silence.
TEST(JpgRead, DamagedFilesSayWhyWhereKnown) {
    CodecTestScope scope;
    // A signature followed by nothing that libjpeg can use.
    std::string garbage("\xFF\xD8\xFF\xE0\x00\x04zz", 8);
    garbage += std::string(100, '\x55');
    // A whole header of 12-bit samples, which the library does not read.
    std::string deep = EncodeJpeg(16, 16, 1, false);
    deep[JpegFrameOffset(deep) + 4] = 12;
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> errors;
    } cases[] = {
        {"no marker after the first", garbage, {"File truncated"}},
        {"signature only", std::string("\xFF\xD8\xFF", 3), {"File truncated"}},
        {"12-bit samples", deep, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageCapture messages;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Decode(c.bytes).opened);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(messages.Errors(), c.errors);
    }
}

TEST(JpgRead, UnknownImageType) {
    CodecTestScope scope;
    MessageCapture messages;
    // A CMYK file whose frame header claims a fifth component.
    const ImageInfo info = Description(8, 8, 23);
    std::string bytes = EncodeToBytes(info, BlockPixels(info));
    size_t frame = 0;
    for (const Segment& segment : Segments(bytes))
        if (segment.marker == 0xC0) frame = segment.offset;
    ASSERT_NE(frame, 0u);
    ASSERT_EQ(bytes[frame + 9], 4);
    bytes[frame + 3] = static_cast<char>(bytes[frame + 3] + 3);
    bytes[frame + 9] = 5;
    bytes.insert(frame + 10 + 4 * 3, std::string("\x05\x11\x00", 3));

    MemFile* file = ByteBuilder().Raw(bytes.data(), bytes.size()).NewFile();
    JpgCodec codec;
    FormatDecoder* decoder = codec.CreateDecoder(file);
    decoder->CreateInfo();
    EXPECT_FALSE(decoder->Open(kOpenDescription));
    DeleteDecoder(decoder);
    CloseFile(file);
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"Unknown image type"}));
}

// Rows past the end of the scan data would be made up: the first row read
// after it fails, the rows before it are kept. An end marker missing after
// complete data is no cut. A progressive file is read whole before its first
// row: every row shows what its data holds, and the cut is reported once.
TEST(JpgRead, FileCutInTheScanStopsAtTheCut) {
    CodecTestScope scope;
    const std::string baseline = EncodeJpeg(64, 64, 3, false);
    const std::string progressive = EncodeJpeg(64, 64, 3, true);
    const Decoded whole = Decode(baseline);
    ASSERT_EQ(whole.rows, 64u);
    const Decoded wholeProgressive = Decode(progressive);
    ASSERT_EQ(wholeProgressive.rows, 64u);
    const struct {
        const char* name;
        std::string bytes;
        uint32_t minRows, maxRows;  // rows read
        bool truncated;
        const Decoded* same;  // the rows read are these ones (null: not checked)
    } cases[] = {
        {"cut in the scan", CutInFirstScan(baseline), 8, 56, true, &whole},
        {"end marker early", CutInFirstScan(baseline) + "\xFF\xD9", 8, 56, true, &whole},
        {"no end marker", WithoutJpegEnd(baseline), 64, 64, false, &whole},
        {"progressive cut", CutInFirstScan(progressive), 64, 64, true, nullptr},
        {"progressive without end marker", WithoutJpegEnd(progressive), 64, 64, false, &wholeProgressive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture messages;
        testing::internal::CaptureStderr();
        const Decoded decoded = Decode(c.bytes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(decoded.opened);
        EXPECT_EQ(decoded.info.GetHeight(), 64u);
        EXPECT_GE(decoded.rows, c.minRows);
        EXPECT_LE(decoded.rows, c.maxRows);
        if (c.same) {
            const size_t kept = decoded.rows * decoded.info.GetRowByteCount();
            EXPECT_TRUE(std::equal(decoded.pixels.begin(), decoded.pixels.begin() + kept, c.same->pixels.begin()));
        }
        EXPECT_EQ(decoded.ok, decoded.rows == 64);
        const std::vector<std::string> errors = c.truncated ? std::vector<std::string>{"File truncated"}
                                                            : std::vector<std::string>{};
        EXPECT_EQ(messages.Errors(), errors);
        EXPECT_TRUE(messages.Warnings().empty());
    }
}

// Describing a progressive file reads its header only; its rows need the
// whole image's coefficients, which the decoder's own limit refuses for a few
// bytes that declare 64250 x 64250 (an environment limit changes nothing).
TEST(JpgRead, HugeProgressiveHeaderIsDescribedButNotDecoded) {
    CodecTestScope scope;
    MessageCapture messages;
    RegisterFormatCodec(CreateJpgCodec);
    const std::string bomb = WithJpegSize(EncodeJpeg(64, 64, 1, true), 64250, 64250);
    for (const int level : {kOpenDescription, kOpenMetadata}) {
        MemFile* file = ByteBuilder().Raw(bomb.data(), bomb.size()).NewFile();
        ImageInfo info;
        EXPECT_TRUE(ReadImageFileInfo(file, info, level, String("jpg")));
        EXPECT_EQ(info.GetWidth(), 64250u);
        EXPECT_EQ(info.GetHeight(), 64250u);
        CloseFile(file);
    }
    EXPECT_TRUE(messages.Errors().empty());
    EXPECT_FALSE(Decode(bomb).ok);
    EXPECT_EQ(messages.Errors(), std::vector<std::string>{"Not enough memory"});

    const std::string progressive = EncodeJpeg(64, 64, 3, true);
    setenv("JPEGMEM", "1k", 1);
    const Decoded small = Decode(progressive);
    unsetenv("JPEGMEM");
    EXPECT_EQ(small.rows, 64u);
}

// A few hundred bytes of progressive data declaring 400 megapixels (within
// the library's memory limit), cut in a scan or with a scan that ends early:
// opening stops where the data does instead of working through the whole
// image's made-up blocks (seconds each). A small file whose scan ends early
// opens with what its data holds, and says it is truncated.
TEST(JpgRead, CutProgressiveFileFailsWhereItsDataEnds) {
    CodecTestScope scope;
    const std::string bomb = WithJpegSize(EncodeJpeg(64, 64, 1, true), 20000, 20000);
    for (const std::string& bytes : {CutInFirstScan(bomb), ShortFirstScan(bomb)}) {
        MessageCapture messages;
        const Decoded decoded = Decode(bytes);
        EXPECT_FALSE(decoded.opened);
        EXPECT_EQ(messages.Errors(), std::vector<std::string>{"File truncated"});
    }
    MessageCapture messages;
    const Decoded small = Decode(ShortFirstScan(EncodeJpeg(64, 64, 1, true)));
    EXPECT_EQ(small.rows, 64u);
    EXPECT_EQ(messages.Errors(), std::vector<std::string>{"File truncated"});
}

// An arithmetic scan may end early at the next marker (the rest counts as
// zeros): the file is whole, and opens without a word.
TEST(JpgRead, ArithmeticScanEndingEarlyIsNoCut) {
    CodecTestScope scope;
    MessageCapture messages;
    const Decoded small = Decode(ShortFirstScan(EncodeJpeg(64, 64, 1, true, true)));
    EXPECT_EQ(small.rows, 64u);
    EXPECT_TRUE(messages.Errors().empty());
}

// The bytes with marker segments of a code inserted at an offset, total data
// bytes in all, each beginning with a signature.
std::string WithSegments(const std::string& bytes, size_t at, uint8_t marker, size_t total,
                         const std::string& signature) {
    std::string segments;
    for (size_t left = total; left > 0;) {
        const size_t data = std::min<size_t>(left, 65533);
        std::string body = signature.substr(0, data) + std::string(data - std::min(data, signature.size()), '\x5A');
        segments += std::string("\xFF", 1) + static_cast<char>(marker) + static_cast<char>((data + 2) >> 8) +
                    static_cast<char>((data + 2) & 0xFF) + body;
        left -= data;
    }
    return bytes.substr(0, at) + segments + bytes.substr(at);
}

// Every scan works through all of its blocks, whatever its data holds, so a
// few bytes making many passes over a large picture are refused, whole or
// cut: arithmetic scans that end early at the next marker (legal: the
// decoder goes on with zeros), a flat picture in 100 scans (arithmetic, or
// Huffman with end-of-band runs). Only a file that ran short is called cut.
// Bytes outside the scans buy no work: padded with segments the library
// skips or keeps, with stray bytes or 0xFF fill before a marker (between
// scans or in one), the flat picture is refused as it is without them.
// Whole data is refused only when its work is large too: a plain white
// 12-megapixel picture, thousands of blocks per byte in its first scan,
// opens.
TEST(JpgRead, FewBytesOfManyPassesAreRefused) {
    CodecTestScope scope;
    const std::string shortScans = WithJpegSize(EncodeJpeg(64, 64, 1, true, true), 2000, 2000);
    // Flat 256 x 256 in 100 arithmetic scans declaring 3200 x 3200: zeros
    // after their data, so as flat (and cheaper to make).
    const std::vector<uint8_t> flat(256 * 256, 128);
    const std::string flatArithmetic =
        WithJpegSize(EncodeJpegPixels(flat, 256, 256, 1, true, true, 75, HundredScans()), 3200, 3200);
    const size_t secondScan = JpegMarkerOffset(flatArithmetic, 0xDA, 1);
    // The same with restart markers, stray bytes before the first.
    const std::string restarts =
        WithJpegSize(EncodeJpegPixels(flat, 256, 256, 1, true, true, 75, HundredScans(), 1), 3200, 3200);
    const size_t firstRestart = restarts.find("\xFF\xD0", JpegMarkerOffset(restarts, 0xDA));
    // In Huffman coding, its scans cut.
    const std::string huffmanRestarts =
        WithJpegSize(EncodeJpegPixels(flat, 256, 256, 1, true, false, 75, HundredScans(), 1), 3200, 3200);
    const std::vector<uint8_t> flatLarge(3200 * 3200, 128);
    const std::vector<uint8_t> white(4000 * 3000 * 3, 255);
    const struct {
        const char* name;
        std::string bytes;
        const char* error;  // none: the picture opens
    } cases[] = {
        {"arithmetic scans ending early, 2000 x 2000, cut in its first scan", CutInFirstScan(shortScans),
         "File truncated"},
        {"flat 3200 x 3200 in 100 arithmetic scans ending early", flatArithmetic, "Invalid image size"},
        {"the same after 200 KB of skipped segments", WithSegments(flatArithmetic, 2, 0xEF, 200000, "PAD"),
         "Invalid image size"},
        {"the same with 200 KB of kept segments before its second scan",
         WithSegments(flatArithmetic, secondScan, 0xE2, 200000, "PADDING"), "Invalid image size"},
        {"the same with 200 KB of stray bytes before its second scan",
         flatArithmetic.substr(0, secondScan) + std::string("\xFF\xEF\x00\x02", 4) + std::string(200000, '\x5A') +
             flatArithmetic.substr(secondScan),
         "Invalid image size"},
        {"the same with restarts, 300 KB of stray bytes before the first",
         restarts.substr(0, firstRestart) + std::string(300000, '\x5A') + restarts.substr(firstRestart),
         "Invalid image size"},
        {"the same with restarts", restarts, "Invalid image size"},
        {"the same with restarts, 100 fill bytes before each", WithFillBeforeRestarts(restarts, 100),
         "Invalid image size"},
        {"flat 3200 x 3200 in 100 Huffman scans with restarts, cut", huffmanRestarts, "File truncated"},
        // Made-up bits counted as skipped past all the bytes read so far.
        {"the same after 256 empty restart intervals", WithEmptyRestartIntervals(huffmanRestarts, 256, 20),
         "File truncated"},
        {"flat 3200 x 3200 in 100 Huffman scans",
         EncodeJpegPixels(flatLarge, 3200, 3200, 1, true, false, 75, HundredScans()), "Invalid image size"},
        {"plain white 4000 x 3000, arithmetic progressive", EncodeJpegPixels(white, 4000, 3000, 3, true, true),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture messages;
        const Decoded decoded = Decode(c.bytes);
        if (c.error) {
            EXPECT_FALSE(decoded.opened);
            EXPECT_EQ(messages.Errors(), std::vector<std::string>{c.error});
        } else {
            EXPECT_TRUE(decoded.ok);
            EXPECT_TRUE(messages.Errors().empty());
        }
    }
}

// 0xFF fill before restart markers is legal: pictures padded with it decode
// as they do without it.
TEST(JpgRead, FillBeforeRestartsChangesNothing) {
    CodecTestScope scope;
    const std::vector<uint8_t> picture = SamplePicture(200, 120);
    const struct {
        const char* name;
        bool progressive, arithmetic;
    } cases[] = {
        {"baseline", false, false},
        {"progressive", true, false},
        {"progressive, arithmetic", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = EncodeJpegPixels(picture, 200, 120, 3, c.progressive, c.arithmetic, 90, {}, 1);
        const std::string padded = WithFillBeforeRestarts(plain, 28);
        ASSERT_GE(padded.size(), plain.size() + 28 * 7);  // a restart every row of blocks
        MessageCapture messages;
        const Decoded expected = Decode(plain);
        const Decoded decoded = Decode(padded);
        ASSERT_TRUE(expected.ok);
        EXPECT_TRUE(decoded.ok);
        EXPECT_TRUE(decoded.pixels == expected.pixels);
        EXPECT_TRUE(messages.Errors().empty());
    }
}

// Photos hold a few blocks of scans per byte at any point of their reading.
// A progressive one of 13 megapixels, whose first scan alone covers 150
// blocks per byte of the buffer its headers come in, opens whole, Huffman or
// arithmetic coded.
TEST(JpgRead, LargeProgressivePhotosOpen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Four and a half seconds of processor time there, twice the plain
    // build's, for a count the sanitizers check nothing more of; the
    // refusals above run there.
    GTEST_SKIP() << "two 13-megapixel pictures encoded and decoded";
#endif
    CodecTestScope scope;
    const uint32_t width = 4208, height = 3120;
    const std::vector<uint8_t> picture = NoisyPicture(width, height);
    for (const bool arithmetic : {false, true}) {
        SCOPED_TRACE(arithmetic ? "arithmetic" : "Huffman");
        const std::string bytes = EncodeJpegPixels(picture, width, height, 3, true, arithmetic, 90);
        ASSERT_LT(JpegMarkerOffset(bytes, 0xDA), 2048u);
        MessageCapture messages;
        const Decoded decoded = Decode(bytes);
        EXPECT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.rows, height);
        EXPECT_TRUE(messages.Errors().empty());
    }
}

// Each scan of a progressive file runs over the whole image: a file of a
// hundred scans and more is refused before it keeps the reader busy.
TEST(JpgRead, ProgressiveFilesOfTooManyScansAreRefused) {
    CodecTestScope scope;
    MessageCapture messages;
    const std::string progressive = EncodeJpeg(64, 64, 1, true);
    EXPECT_EQ(Decode(WithEmptyScans(progressive, 80)).rows, 64u);
    EXPECT_FALSE(Decode(WithEmptyScans(progressive, 120)).ok);
    EXPECT_TRUE(messages.Errors().empty());
}

// Resolution from the JFIF densities, then from Exif, then the default.
TEST(JpgRead, Resolution) {
    CodecTestScope scope;
    const ImageInfo info = Description(8, 8, 10);
    const std::string base = EncodeToBytes(info, BlockPixels(info));
    ASSERT_EQ(base.substr(6, 5), std::string("JFIF\0", 5));
    const auto exif = [](uint16_t unit, Exiv2::URational x, Exiv2::URational y) {
        return [=](Exiv2::Image& image) {
            Exiv2::ExifData data;
            data["Exif.Image.ResolutionUnit"] = unit;
            data["Exif.Image.XResolution"] = x;
            data["Exif.Image.YResolution"] = y;
            image.setExifData(data);
        };
    };
    const struct {
        int unit;
        int xDensity;
        int yDensity;
        std::function<void(Exiv2::Image&)> metadata;
        double x;
        double y;
    } cases[] = {
        {1, 150, 200, nullptr, 150, 200},
        {2, 100, 50, nullptr, 254, 127},
        {0, 1, 1, nullptr, 72, 72},
        {1, 0, 200, nullptr, 200, 200},
        {1, 0, 0, nullptr, 72, 72},
        {0, 1, 1, exif(3, {11811, 100}, {11811, 100}), 299.9994, 299.9994},
        {0, 1, 1, exif(2, {240, 1}, {180, 1}), 240, 180},
        {0, 1, 1, exif(5, {240, 1}, {180, 1}), 72, 72},
        {1, 96, 96, exif(2, {240, 1}, {180, 1}), 96, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit << " " << c.xDensity << "x" << c.yDensity);
        std::string bytes = base;
        bytes[13] = static_cast<char>(c.unit);
        bytes[14] = static_cast<char>(c.xDensity >> 8);
        bytes[15] = static_cast<char>(c.xDensity & 0xFF);
        bytes[16] = static_cast<char>(c.yDensity >> 8);
        bytes[17] = static_cast<char>(c.yDensity & 0xFF);
        if (c.metadata) bytes = EditMetadata(bytes, c.metadata);
        const Decoded decoded = Decode(bytes);
        ASSERT_TRUE(decoded.ok);
        EXPECT_NEAR(decoded.info.GetXResolution(), c.x, 0.01);
        EXPECT_NEAR(decoded.info.GetYResolution(), c.y, 0.01);
        EXPECT_EQ(decoded.info.GetMetadata() != nullptr, c.metadata != nullptr);
    }
}

// ---- ICC profiles

TEST(JpgIcc, LargeProfileIsSplitAndReassembled) {
    CodecTestScope scope;
    const std::vector<uint8_t> profile = PaddedProfile(140000);
    ASSERT_EQ(profile.size(), 140000u);
    ImageInfo info = Description(16, 16, 19);
    info.SetIccProfile(profile.data(), static_cast<uint32_t>(profile.size()), "sRGB");
    const std::string bytes = EncodeToBytes(info, BlockPixels(info));

    std::vector<Segment> icc;
    for (const Segment& segment : Segments(bytes))
        if (segment.marker == 0xE2) icc.push_back(segment);
    ASSERT_EQ(icc.size(), 3u);
    const size_t chunks[] = {65519, 65519, 8962};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(icc[i].length, chunks[i] + 14 + 2);
        EXPECT_EQ(bytes.substr(icc[i].offset + 4, 12), std::string("ICC_PROFILE\0", 12));
        EXPECT_EQ(bytes[icc[i].offset + 16], static_cast<char>(i + 1));
        EXPECT_EQ(bytes[icc[i].offset + 17], 3);
    }

    const Decoded decoded = Decode(bytes);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.info.GetIccProfileSize(), 140000u);
    EXPECT_EQ(std::memcmp(decoded.info.GetIccProfileData(), profile.data(), profile.size()), 0);
    EXPECT_EQ(decoded.info.GetIccProfileName(), String("ICC Profile"));

    // Without the second marker: no profile, the image still reads.
    std::string missing = bytes;
    missing.erase(icc[1].offset, icc[1].length + 2);
    const Decoded partial = Decode(missing);
    EXPECT_TRUE(partial.ok);
    EXPECT_FALSE(partial.info.HasIccProfile());
    EXPECT_LE(MaxDifference(partial.pixels, decoded.pixels), 0);
}

TEST(JpgIcc, ProfileOfTheWrongColourSpaceIsNotEmbedded) {
    CodecTestScope scope;
    const std::vector<uint8_t> rgb = PaddedProfile(4000);
    ImageInfo info = Description(8, 8, 10);
    info.SetIccProfile(rgb.data(), static_cast<uint32_t>(rgb.size()), "sRGB");
    const Decoded decoded = Decode(EncodeToBytes(info, BlockPixels(info)));
    ASSERT_TRUE(decoded.ok);
    EXPECT_FALSE(decoded.info.HasIccProfile());
}

TEST(JpgIcc, ReassemblyRules) {
    CodecTestScope scope;
    const ImageInfo info = Description(8, 8, 10);
    const std::string base = EncodeToBytes(info, BlockPixels(info));
    const struct {
        const char* label;
        std::vector<std::string> segments;
        std::string profile;  // empty: none
    } cases[] = {
        {"in file order", {IccSegment(1, 2, "AA"), IccSegment(2, 2, "BB")}, "AABB"},
        {"by sequence number", {IccSegment(2, 2, "BB"), IccSegment(1, 2, "AA")}, "AABB"},
        {"other APP2 ignored", {IccSegment(1, 1, "AA"), IccSegment(1, 1, "XX", "ICC_PROFILX")}, "AA"},
        {"missing chunk", {IccSegment(1, 3, "AA"), IccSegment(3, 3, "CC")}, ""},
        {"sequence 0", {IccSegment(0, 1, "AA"), IccSegment(1, 1, "BB")}, ""},
        {"sequence above count", {IccSegment(1, 1, "AA"), IccSegment(2, 1, "BB")}, ""},
        {"repeated", {IccSegment(1, 2, "AA"), IccSegment(1, 2, "AA"), IccSegment(2, 2, "BB")}, ""},
        {"count differs", {IccSegment(1, 2, "AA"), IccSegment(2, 3, "BB")}, ""},
        {"empty chunks", {IccSegment(1, 2, ""), IccSegment(2, 2, "")}, ""},
        {"header only", {std::string("\xFF\xE2\x00\x0F", 4) + std::string("ICC_PROFILE\0\x01", 13)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = base.substr(0, 2);
        for (const std::string& segment : c.segments) bytes += segment;
        bytes += base.substr(2);
        const Decoded decoded = Decode(bytes);
        ASSERT_TRUE(decoded.ok);
        if (c.profile.empty()) {
            EXPECT_FALSE(decoded.info.HasIccProfile());
        } else {
            ASSERT_EQ(decoded.info.GetIccProfileSize(), c.profile.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.info.GetIccProfileData()), c.profile.size()),
                      c.profile);
        }
    }
}

// ---- writing

TEST(JpgWrite, RoundTripsKeepSamples) {
    CodecTestScope scope;
    EnableExtendedColorModels();
    // CMYK samples are inverted on writing and on reading.
    for (const int format : {10, 19, 23}) {
        SCOPED_TRACE(format);
        ImageInfo info = Description(32, 16, format, 300);
        const std::vector<uint8_t> pixels = BlockPixels(info);
        const Decoded decoded = Decode(EncodeToBytes(info, pixels));
        ASSERT_TRUE(decoded.ok);
        EXPECT_NEAR(decoded.info.GetXResolution(), 300, 0.01);
        if (format == 19) {
            // Read back as B, G, R.
            ASSERT_TRUE(decoded.info.GetPixelFormat().Is(20));
            std::vector<uint8_t> rgb = decoded.pixels;
            for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
            EXPECT_LE(MaxDifference(rgb, pixels), 3);
        } else {
            ASSERT_TRUE(decoded.info.GetPixelFormat().Is(format));
            EXPECT_LE(MaxDifference(decoded.pixels, pixels), 3);
        }
    }
}

TEST(JpgWrite, Refusals) {
    CodecTestScope scope;
    MessageCapture messages;
    // The size limit.
    {
        auto record = std::make_shared<FileRecord>();
        JpgEncoder encoder;
        EXPECT_FALSE(encoder.Open(new RecordingFile(record), Description(65501, 1, 19)));
        EXPECT_FALSE(encoder.Finish());
        EXPECT_TRUE(record->closed);
    }
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"Image is too large for image format"}));
    // A refused row ends the encoder without Close; its destructor frees the library state.
    for (const int format : {19, 23}) {
        auto record = std::make_shared<FileRecord>();
        auto* encoder = new JpgEncoder;
        const ImageInfo info = Description(16, 4, format);
        ASSERT_TRUE(encoder->Open(new RecordingFile(record), info));
        std::vector<uint8_t> row(16 * 4, 7);
        ImageLine narrow(8, F(format), row.data());
        EXPECT_FALSE(encoder->WriteNextRow(narrow));
        EXPECT_EQ(encoder->GetState(), kFormatIdle);
        delete encoder;
        EXPECT_TRUE(record->closed);
    }
    // An aborted save: rows missing, the file is not complete.
    {
        auto record = std::make_shared<FileRecord>();
        JpgEncoder encoder;
        const ImageInfo info = Description(16, 4, 19);
        ASSERT_TRUE(encoder.Open(new RecordingFile(record), info));
        std::vector<uint8_t> row(16 * 3, 7);
        EXPECT_TRUE(encoder.WriteNextRow(ImageLine(16, F(19), row.data())));
        EXPECT_FALSE(encoder.Finish());
    }
}

TEST(JpgWrite, WriteFailures) {
    CodecTestScope scope;
    MessageCapture messages;
    const ImageInfo info = Description(64, 64, 19);
    const std::vector<uint8_t> pixels = NoisePixels(info);
    // The disk fills while the rows are compressed.
    {
        auto record = std::make_shared<FileRecord>();
        record->writeLimit = 5000;
        EXPECT_FALSE(Encode(info, pixels, record));
        EXPECT_TRUE(record->closed);
        EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"File write error (disk full?)"}));
    }
    // The disk fills while the metadata is added: Finish must not report a whole file.
    {
        ImageInfo cmyk = Description(64, 64, 23);
        const std::vector<uint8_t> cmykPixels = NoisePixels(cmyk);
        auto record = std::make_shared<FileRecord>();
        EXPECT_FALSE(Encode(cmyk, cmykPixels, record, [&] { record->writeLimit = record->bytes.size() + 16; }));
        EXPECT_TRUE(record->closed);
        EXPECT_EQ(messages.Errors().size(), 2u);
    }
}

TEST(JpgWrite, MetadataIsCarriedAndUpdated) {
    CodecTestScope scope;
    // A source with Exif (and a thumbnail), IPTC, XMP and a comment.
    const ImageInfo small = Description(8, 8, 19);
    const std::string thumbnail = EncodeToBytes(small, BlockPixels(small));
    const ImageInfo sourceInfo = Description(32, 16, 19);
    const std::string plain = EncodeToBytes(sourceInfo, BlockPixels(sourceInfo));
    const std::string source = EditMetadata(plain, [&](Exiv2::Image& image) {
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Tester";
        exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(32);
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                                static_cast<long>(thumbnail.size()));
        image.setExifData(exif);
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Caption"] = "Caption";
        image.setIptcData(iptc);
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.title"] = "Title";
        image.setXmpData(xmp);
        image.setComment("Comment");
    });
    ASSERT_NE(ReadExiv(source)->exifData().findKey(Exiv2::ExifKey("Exif.Thumbnail.Compression")),
              ReadExiv(source)->exifData().end());

    Decoded decoded = Decode(source);
    ASSERT_TRUE(decoded.ok);
    ASSERT_NE(decoded.info.GetMetadata(), nullptr);
    // The enlarged output.
    ImageInfo output = decoded.info;
    output.SetSize(64, 32);
    output.SetResolution(300, 300);
    ImageInfo outputRgb = output;
    outputRgb.SetPixelFormat(F(19));
    const std::string written = EncodeToBytes(outputRgb, BlockPixels(outputRgb));

    std::unique_ptr<Exiv2::Image> image = ReadExiv(written);
    const Exiv2::ExifData& exif = image->exifData();
    ASSERT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end());
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Tester");
    EXPECT_NEAR(exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"))->toFloat(), 300, 0.001);
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"))->toLong(), 64);
    for (const Exiv2::Exifdatum& datum : exif) EXPECT_STRNE(datum.ifdName(), "IFD1") << datum.key();
    EXPECT_EQ(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Caption"))->toString(), "Caption");
    EXPECT_EQ(image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"))->toString(), "lang=\"x-default\" Title");
    EXPECT_EQ(image->comment(), "Comment");
    // The image itself is whole and keeps its profile-free JFIF resolution.
    const Decoded again = Decode(written);
    EXPECT_TRUE(again.ok);
    EXPECT_NEAR(again.info.GetXResolution(), 300, 0.01);
}

TEST(JpgWrite, DateForCmykAndNothingForTheRest) {
    CodecTestScope scope;
    const std::string today = FormatTodayIso().c_str();
    ASSERT_EQ(today.size(), 10u);
    EXPECT_EQ(today[4], '-');
    testsupport::TempDir folder;
    for (const int format : {10, 19, 23}) {
        SCOPED_TRACE(format);
        // Through a disk file, as a save writes it.
        const ImageInfo info = Description(16, 8, format);
        const std::string path = folder.File("out.jpg");
        JpgEncoder encoder;
        ASSERT_TRUE(encoder.Open(new Win32DiskFile(path.c_str(), IxaFile::kCreate), info));
        std::vector<uint8_t> pixels = BlockPixels(info);
        const uint64_t rowBytes = info.GetRowByteCount();
        for (uint32_t y = 0; y < info.GetHeight(); ++y)
            ASSERT_TRUE(encoder.WriteNextRow(ImageLine(16, F(format), pixels.data() + y * rowBytes)));
        ASSERT_TRUE(encoder.Finish());
        const std::string written = testsupport::ReadFileBytes(path);
        EXPECT_TRUE(Decode(written).ok);
        std::unique_ptr<Exiv2::Image> image = ReadExiv(written);
        EXPECT_TRUE(image->xmpData().empty());
        if (format == 23) {
            // The carrier made for the date gets the output's resolution too.
            auto unit = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
            ASSERT_NE(unit, image->exifData().end());
            EXPECT_EQ(unit->toLong(), 2);
            auto date = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.DigitizationDate"));
            ASSERT_NE(date, image->iptcData().end());
            EXPECT_EQ(date->toString(), today);
        } else {
            EXPECT_TRUE(image->exifData().empty());
            EXPECT_TRUE(image->iptcData().empty());
        }
    }
    // A CMYK source with IPTC of its own gets no date.
    ImageInfo info = Description(16, 8, 23);
    auto* carrier = static_cast<hlExiv*>(CreateExivMetadata());
    carrier->GetExifData()->iptc["Iptc.Application2.Caption"] = "Caption";
    info.AdoptMetadata(carrier);
    std::unique_ptr<Exiv2::Image> image = ReadExiv(EncodeToBytes(info, BlockPixels(info)));
    EXPECT_EQ(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.DigitizationDate")), image->iptcData().end());
    EXPECT_NE(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Caption")), image->iptcData().end());
}

TEST(JpgWrite, MetadataTooLargeForASegmentIsLeftOutAndReported) {
    CodecTestScope scope;
    MessageCapture messages;
    ImageInfo info = Description(16, 8, 19);
    const std::vector<uint8_t> pixels = BlockPixels(info);
    const std::string plain = EncodeToBytes(info, pixels);
    // Exif and an XMP packet each beyond a JPEG segment: Exiv2 refuses them.
    auto* carrier = static_cast<hlExiv*>(CreateExivMetadata());
    ExivMetadataBlock& block = *carrier->GetExifData();
    for (const char* key : {"Exif.Image.ImageDescription", "Exif.Image.Artist", "Exif.Image.Software",
                            "Exif.Image.HostComputer"})
        block.exif[key] = std::string(19000, 'e');
    block.xmp["Xmp.dc.source"] = std::string(70000, 'x');
    info.AdoptMetadata(carrier);
    auto record = std::make_shared<FileRecord>();
    EXPECT_TRUE(Encode(info, pixels, record));
    // Nothing could be added: the file is as the encoder made it.
    EXPECT_EQ(record->bytes, plain);
    EXPECT_EQ(messages.Errors(), (std::vector<std::string>{"The Exif metadata could not be written.",
                                                           "The XMP metadata could not be written."}));

    // A packet that fits goes in without the Exif.
    block.xmp["Xmp.dc.source"] = "small";
    ImageInfo second = Description(16, 8, 19);
    second.AdoptMetadata(CloneExivMetadata(*carrier));
    record = std::make_shared<FileRecord>();
    EXPECT_TRUE(Encode(second, pixels, record));
    std::unique_ptr<Exiv2::Image> image = ReadExiv(record->bytes);
    EXPECT_TRUE(image->exifData().empty());
    auto source = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.source"));
    ASSERT_NE(source, image->xmpData().end());
    EXPECT_EQ(source->toString(), "small");
    EXPECT_EQ(messages.Errors().size(), 3u);
}

}  // namespace
