// Whole pictures above the memory limit, on every road that holds one: the
// readers' own buffers, whole-image loading, the image opener and the host's
// reading and document. The small files hold pictures above a limit the test sets, as a
// crafted file of a few bytes declares one above the machine's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/memroutines.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/ixaimagecodec.h"
#include "formats/jpgcodec.h"
#include "formats/pngcodec.h"
#include "formats/tga.h"
#include "formats/tifcodec.h"
#include "host/hostcolor.h"
#include "host/hostdocument.h"
#include "host/hostimagefile.h"
#include "image/imageopener.h"
#include "libs/wxkr/units.h"
#include "src/cache/imagecache.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/formats/jpeg_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#ifdef AMPLORA_TEST_HOOKS
namespace {

using formatstest::ByteBuilder;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSide = 512;                // every picture is 512 x 512
constexpr uint64_t kLimit = 64 * 1024;         // below the smallest, 256 KB of grey
constexpr uint64_t kRoomy = 16 * 1024 * 1024;  // above the largest, 1 MB of RGBA

class ScopedImageMemoryLimit {
public:
    explicit ScopedImageMemoryLimit(uint64_t bytes) : m_previous(GetImageMemoryLimit()) {
        SetImageMemoryLimit(bytes);
    }
    ~ScopedImageMemoryLimit() { SetImageMemoryLimit(m_previous); }

private:
    uint64_t m_previous;
};

// Run-length 8-bit BMP that ends at once with end-of-bitmap, a valid early
// end: every row reads as palette index 0.
Bytes EndingRleBmp(uint32_t side = kSide) {
    ByteBuilder b;
    b.Text("BM").U32(54 + 1024 + 2).U32(0).U32(54 + 1024);
    b.U32(40).U32(side).U32(side).U16(1).U16(8).U32(1).U32(2).U32(2835).U32(2835).U32(256).U32(0);
    b.Fill(1024).U8(0).U8(1);
    return b.Bytes();
}

// Run-length grey TGA, top row first, one run of 128 pixels at a time.
Bytes FlatTga(uint32_t side = kSide) {
    ByteBuilder b;
    b.U8(0).U8(0).U8(11).Fill(5).U16(0).U16(0).U16(side).U16(side).U8(8).U8(0x20);
    for (uint64_t i = 0; i < uint64_t{side} * side / 128; ++i) b.U8(0x80 | 127).U8(0x40);
    return b.Bytes();
}

// A GIF of one colour coded as runs: each code names the longest run in the
// table, and once the table is full the codes go on at 12 bits with no clear
// (a deferred clear), so a few bytes fill any frame.
Bytes OneColourGif(uint32_t side = kSide) {
    ByteBuilder b;
    b.Text("GIF89a").U16(side).U16(side).U8(0x81).U8(0).U8(0).Raw(Bytes{0x40, 0x40, 0x40}).Fill(9);
    b.U8(0x2C).U16(0).U16(0).U16(side).U16(side).U8(0).U8(2);
    Bytes codes;
    uint32_t bits = 0;
    int count = 0;
    int width = 3;
    auto put = [&](int code) {
        bits |= static_cast<uint32_t>(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8) codes.push_back(static_cast<uint8_t>(bits));
    };
    constexpr int kClear = 4;
    put(kClear);
    int decoderNext = kClear + 2;  // the decoder adds its entry one code late
    int longest = 1;               // run lengths 2, 3, ... have codes kClear + length
    uint64_t left = uint64_t{side} * side;
    for (bool first = true; left > 0; first = false) {
        const int run = static_cast<int>(std::min<uint64_t>(longest, left));
        put(run == 1 ? 0 : kClear + run);
        left -= static_cast<uint64_t>(run);
        if (!first && decoderNext < 4096 && ++decoderNext > (1 << width) - 1 && width < 12) ++width;
        if (kClear + longest + 1 < 4096) ++longest;
    }
    put(kClear + 1);
    if (count > 0) codes.push_back(static_cast<uint8_t>(bits));
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        b.U8(static_cast<uint32_t>(n)).Raw(codes.data() + at, n);
    }
    b.U8(0).U8(0x3B);
    return b.Bytes();
}

// A tiled grey TIFF: it is read whole, as RGBA.
Bytes TiledTiff() {
    testsupport::TempDir dir;
    const std::string path = dir.File("tiled.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 256);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 256);
    std::vector<uint8_t> tile(256 * 256, 0x40);
    for (uint32_t y = 0; y < kSide; y += 256)
        for (uint32_t x = 0; x < kSide; x += 256) TIFFWriteTile(t, tile.data(), x, y, 0, 0);
    TIFFClose(t);
    const std::string bytes = testsupport::ReadFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

// A grey TIFF stored on its side ("rotate 90 CW"): the host copies it upright.
Bytes SidewaysTiff() {
    testsupport::TempDir dir;
    const std::string path = dir.File("sideways.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kSide);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    std::vector<uint8_t> row(kSide, 0x40);
    for (uint32_t y = 0; y < kSide; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
    const std::string bytes = testsupport::ReadFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

void AddPngChunk(ByteBuilder& png, const char* type, const Bytes& data) {
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.U32(static_cast<uint32_t>(data.size())).Raw(body.data(), body.size());
    png.U32(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A flat 8-bit grey PNG, with alpha or without, plain or Adam7-interlaced.
Bytes FlatPng(bool interlaced, bool alpha = false) {
    struct Pass {
        uint32_t x, y, dx, dy;
    };
    const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                                    {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                                    {0, 1, 1, 2}}
                                                : std::vector<Pass>{{0, 0, 1, 1}};
    Bytes raw;
    for (const Pass& p : passes) {
        const uint32_t width = (kSide - p.x + p.dx - 1) / p.dx;
        const uint32_t rows = (kSide - p.y + p.dy - 1) / p.dy;
        for (uint32_t y = 0; y < rows; ++y) {
            raw.push_back(0);  // no filter
            raw.insert(raw.end(), width * (alpha ? 2 : 1), 0x40);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    ByteBuilder png(true);
    png.Raw(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    AddPngChunk(png, "IHDR", ByteBuilder(true).U32(kSide).U32(kSide).U8(8).U8(alpha ? 4 : 0).U8(0).U8(0)
                                 .U8(interlaced ? 1 : 0).Bytes());
    AddPngChunk(png, "IDAT", packed);
    AddPngChunk(png, "IEND", {});
    return png.Bytes();
}

// What a road made of a file: a picture or not, and the texts it gave.
struct Outcome {
    bool ok = false;
    std::vector<std::string> texts;
};
using Road = std::function<Outcome(const Bytes&)>;

MemFile* NewFileOf(const Bytes& bytes) {
    MemFile* file = NewMemFile();
    file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Seek(0, 0);
    return file;
}

// A reader on its own, every row read.
Road Reader(FormatCodecFactory factory) {
    return [factory](const Bytes& bytes) {
        formatstest::MessageCapture messages;
        std::unique_ptr<FormatCodec> codec(factory());
        MemFile* file = NewFileOf(bytes);
        FormatDecoder* decoder = codec->CreateDecoder(file);
        Outcome outcome;
        if (decoder->BeginRead()) {
            ImageLine line(*decoder->GetInfo());
            outcome.ok = true;
            for (uint32_t y = 0; y < decoder->GetInfo()->GetHeight() && outcome.ok; ++y)
                outcome.ok = decoder->ReadNextRow(line);
        }
        DeleteDecoder(decoder);
        CloseFile(file);
        outcome.texts = messages.Errors();
        return outcome;
    };
}

Outcome Load(const Bytes& bytes) {
    formatstest::MessageCapture messages;
    std::unique_ptr<IxaImage> image(
        LoadIxaImageFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), PixelFormat::FromCode(0)));
    return {image != nullptr, messages.Errors()};
}

Road Opener(bool whole) {
    return [whole](const Bytes& bytes) {
        formatstest::MessageCapture messages;
        testsupport::ErrorLogCapture log;
        MemFile* file = NewFileOf(bytes);
        bool ok = false;
        if (whole) {
            std::unique_ptr<IxaImage> image(ImageOpener::OpenIxaImage(file, String()));
            ok = image != nullptr;
        } else {
            std::unique_ptr<LineImage> image(ImageOpener::OpenLineImage(file, String()));
            ok = image != nullptr;
        }
        CloseFile(file);
        std::vector<std::string> texts = messages.Errors();
        texts.insert(texts.end(), log.errors.begin(), log.errors.end());
        return Outcome{ok, texts};
    };
}

// The host's reading of a file and, given a mode, the document it makes of
// it; asking first, the reading asks for the document's copies with the
// samples, as the host program does. The reading says what went wrong on
// stderr, a line each, after the file's name; the document in its message.
Road Host(int16_t mode = 0, int16_t depth = 8, bool askFirst = false) {
    return [=](const Bytes& bytes) {
        testsupport::TempDir dir;
        const std::string path = dir.File("picture");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const uint64_t heldBefore = GetImageMemoryInUse();
        Outcome outcome;
        {
            HostSourceImage image;
            std::string error;
            HostCopiesBeside beside;
            if (askFirst)
                beside = [=](const HostSourceImage& described) {
                    return HostDocumentCopies(described.model, mode, depth, -1);
                };
            testing::internal::CaptureStderr();
            outcome.ok = ReadHostSourceImage(path, image, &error, beside);
            std::istringstream said(testing::internal::GetCapturedStderr());
            const std::string prefix = "amplora-host: " + path + ": ";
            for (std::string line; std::getline(said, line);)
                outcome.texts.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
            if (outcome.ok && mode != 0) {
                HostDocument document;
                outcome.ok = MakeHostDocument(image, mode, depth, -1, 0, kDefaultCmykProfilePath, document, &error);
                if (!outcome.ok) outcome.texts.push_back(error);
            }
        }
        // Every copy gave its memory back.
        EXPECT_EQ(GetImageMemoryInUse(), heldBefore);
        return outcome;
    };
}

TEST(WholePictureMemory, EveryRoadRefusesAPictureAboveTheLimitBeforeReadingIt) {
    formatstest::CodecTestScope scope;
    RegisterFormatCodec(CreatePngCodec);
    RegisterFormatCodec(CreateTifCodec);
    const std::string kGrey = "Out of memory (allocating 256 KB, 512 x 512 pixels)";
    const std::string kRgb = "Out of memory (allocating 768 KB, 512 x 512 pixels)";
    constexpr uint64_t kMegabyte = 1024 * 1024;
    const struct {
        const char* road;
        Bytes bytes;
        Road read;
        std::string text;
        uint64_t limit = kLimit;  // the budget the file is refused under
    } rows[] = {
        {"BMP run-length image", EndingRleBmp(), Reader(CreateBmpCodec), "Not enough memory"},
        {"TGA image", FlatTga(), Reader(CreateTgaCodec), "Not enough memory"},
        {"GIF frame", OneColourGif(), Reader(CreateGifCodec), "Not enough memory"},
        {"TIFF raster", TiledTiff(), Reader(CreateTifCodec), "Not enough memory"},
        {"interlaced PNG image", FlatPng(true), Reader(CreatePngCodec), "Not enough memory"},
        {"whole-image loading", FlatPng(false), Load, kGrey},
        {"image opener, whole", FlatPng(false), Opener(true), kGrey},
        {"image opener, rows", FlatPng(false), Opener(false),
         "Out of memory (allocating 256 KB of lines, 512 x 512 pixels)"},
        // Held without its alpha: the size is what the host would hold.
        {"host's reader", FlatPng(false, true), Host(), kGrey},
        // The grey samples (256 KB), the picture converted to RGB (768 KB)
        // and the RGB document (768 KB) each fit alone in 1 MB, not together:
        // the reading asks for all three before it decodes, and the document
        // road asks for the copies beside the samples it is given; the text
        // names the first that does not fit.
        {"host's reading for an RGB document", FlatPng(false), Host(plugInModeRGBColor, 8, true), kRgb, kMegabyte},
        {"host's document beside its samples", FlatPng(false), Host(plugInModeRGBColor), kRgb, kMegabyte},
        {"host's 16-bit CMYK conversion beside its samples", FlatPng(false), Host(plugInModeCMYK64, 16),
         "Out of memory (allocating 2 MB, 512 x 512 pixels)", kMegabyte},
        // A picture stored on its side is held twice while it is turned.
        {"host's upright copy beside its samples", SidewaysTiff(), Host(), kGrey, 384 * 1024},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        {
            ScopedImageMemoryLimit limit(row.limit);
            const Outcome refused = row.read(row.bytes);
            EXPECT_FALSE(refused.ok);
            EXPECT_EQ(refused.texts, std::vector<std::string>{row.text});
        }
        // The same file is a picture once the limit allows it.
        ScopedImageMemoryLimit limit(kRoomy);
        const Outcome read = row.read(row.bytes);
        EXPECT_TRUE(read.ok);
        EXPECT_THAT(read.texts, testing::IsEmpty());
    }
}


// ---- the module's roads: the copies of a picture counted together in the one
// budget, the picture asked for before a reader decodes whole, and the caches
// giving theirs back before a new picture is refused

constexpr uint64_t kGreyBytes = uint64_t{kSide} * kSide;

// The bytes with count of them from at made 0xFF.
Bytes Spoilt(Bytes bytes, size_t at, size_t count) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + count, bytes.size())), 0xFF);
    return bytes;
}

Bytes Cut(Bytes bytes, size_t count) {
    bytes.resize(std::min(count, bytes.size()));
    return bytes;
}

std::string OutOfMemory(const PixelFormat& format, bool lines) {
    return FormatOutOfMemoryText(kSide, kSide, format, lines).utf8_string();
}

TEST(WholePictureMemory, TheReadersCopyAndThePictureAreCountedTogetherAndAskedForFirst) {
    formatstest::CodecTestScope scope;
    for (FormatCodecFactory factory :
         {CreateBmpCodec, CreateTgaCodec, CreateGifCodec, CreateTifCodec, CreatePngCodec, CreateJpgCodec})
        RegisterFormatCodec(factory);
    const PixelFormat grey = PixelFormat::FromCode(10);
    const PixelFormat paletted = PixelFormat::FromCode(5);
    const PixelFormat rgb = PixelFormat::FromCode(20);
    const Bytes bmp = EndingRleBmp();
    const Bytes tga = FlatTga();
    const Bytes gif = OneColourGif();
    const Bytes tif = TiledTiff();
    const Bytes png = FlatPng(true);
    // The same files with their pixels cut or spoilt: a reader that decoded
    // before the picture was asked for would say so.
    const Bytes bmpCut = Cut(bmp, 54 + 1024);
    const Bytes tgaCut = Cut(tga, 18);
    const Bytes gifCut = Cut(gif, 36);
    const Bytes tifSpoilt = Spoilt(tif, 8, 64);
    const Bytes pngCut = Cut(png, 8 + 25 + 8 + 16);
    const std::string scans = formatstest::EncodeJpeg(kSide, kSide, 1, true);
    const Bytes jpg(scans.begin(), scans.end());
    const Bytes jpgCut = Cut(jpg, formatstest::JpegMarkerOffset(scans, 0xDA, 1));
    const struct {
        const char* road;
        const Bytes& bytes;
        const Bytes& damaged;
        Road read;
        uint64_t readerCopy;  // bytes; 0: the library's own, not counted
        PixelFormat format;   // of the road's picture
        bool lines;
    } rows[] = {
        {"BMP run-length, loading", bmp, bmpCut, Load, kGreyBytes, paletted, false},
        {"BMP run-length, opener", bmp, bmpCut, Opener(true), kGreyBytes, rgb, false},
        {"TGA, loading", tga, tgaCut, Load, kGreyBytes, grey, false},
        {"TGA, opener rows", tga, tgaCut, Opener(false), kGreyBytes, grey, true},
        {"GIF, loading", gif, gifCut, Load, kGreyBytes, rgb, false},
        {"GIF, opener", gif, gifCut, Opener(true), kGreyBytes, rgb, false},
        {"GIF, opener rows", gif, gifCut, Opener(false), kGreyBytes, rgb, true},
        {"TIFF raster, loading", tif, tifSpoilt, Load, 4 * kGreyBytes, rgb, false},
        {"TIFF raster, opener", tif, tifSpoilt, Opener(true), 4 * kGreyBytes, rgb, false},
        {"interlaced PNG, loading", png, pngCut, Load, kGreyBytes, grey, false},
        {"interlaced PNG, opener rows", png, pngCut, Opener(false), kGreyBytes, grey, true},
        {"JPEG of several scans, loading", jpg, jpgCut, Load, 0, grey, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        const uint64_t picture = kGreyBytes * static_cast<uint64_t>(row.format.GetBytesPerPixel());
        if (row.readerCopy) {
            // Either copy fits alone, not both: the picture is held first,
            // so the reader cannot make its copy.
            ScopedImageMemoryLimit limit(row.readerCopy + picture - 1);
            const Outcome outcome = row.read(row.bytes);
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.texts, std::vector<std::string>{"Not enough memory"});
        }
        {
            // Asked for before the reader decodes: the damage is never reached.
            ScopedImageMemoryLimit limit(picture - 1);
            const Outcome outcome = row.read(row.damaged);
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.texts, std::vector<std::string>{OutOfMemory(row.format, row.lines)});
        }
        // Both fit: the picture opens, and every claim is given back.
        ScopedImageMemoryLimit limit(row.readerCopy + picture);
        const Outcome outcome = row.read(row.bytes);
        EXPECT_TRUE(outcome.ok);
        EXPECT_THAT(outcome.texts, testing::IsEmpty());
        EXPECT_EQ(GetImageMemoryInUse(), 0u);
    }
}

TEST(WholePictureMemory, AHeldPictureCountsUntilItIsDeleted) {
    formatstest::CodecTestScope scope;
    RegisterFormatCodec(CreatePngCodec);
    ScopedImageMemoryLimit limit(3 * kGreyBytes);
    const Bytes png = FlatPng(false);
    std::unique_ptr<IxaImage> loaded(
        LoadIxaImageFromMemory(png.data(), static_cast<uint32_t>(png.size()), PixelFormat::FromCode(0)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetImageMemoryInUse(), kGreyBytes);
    MemFile* file = NewFileOf(png);
    std::unique_ptr<LineImage> lines(ImageOpener::OpenLineImage(file, String()));
    CloseFile(file);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(GetImageMemoryInUse(), 2 * kGreyBytes);
    // A third fits beside them, a fourth does not.
    std::unique_ptr<IxaImage> third(
        LoadIxaImageFromMemory(png.data(), static_cast<uint32_t>(png.size()), PixelFormat::FromCode(0)));
    EXPECT_NE(third, nullptr);
    EXPECT_FALSE(Opener(true)(png).ok);
    third.reset();
    loaded.reset();
    lines.reset();
    EXPECT_EQ(GetImageMemoryInUse(), 0u);
}

// A source of the caches that decodes its file through the image opener.
class FileSource : public CachedSource {
public:
    FileSource(const std::string& path, ImageCache* cache) : m_name(path.c_str()), m_cache(cache) {}
    const String& GetCacheFileName() const override { return m_name; }
    const String& GetCacheForcedFormat() const override { return m_forced; }
    ImageCache* GetImageCache() const override { return m_cache; }
    PixelFormat GetWorkingFormat() const override { return PixelFormat::FromCode(10); }
    int32_t GetTransformedWidth() const override { return kSide; }
    void GetTransformKey(int32_t key[5]) const override {
        const int32_t values[5] = {0, 0, kSide, kSide, 0};
        std::copy(values, values + 5, key);
    }
    bool ReadTransformedLine(int32_t, int32_t, int32_t, uint8_t*) override { return false; }
    IxaImage* DecodeWhole(IxaFile* file) override { return ImageOpener::OpenIxaImage(file, m_forced); }
    LineImage* DecodeLines(IxaFile* file) override { return ImageOpener::OpenLineImage(file, m_forced); }

private:
    String m_name;
    String m_forced;
    ImageCache* m_cache;
};

TEST(WholePictureMemory, TheCachesGiveTheirPicturesBackBeforeANewOneIsRefused) {
    formatstest::CodecTestScope scope;
    RegisterFormatCodec(CreatePngCodec);
    RegisterFormatCodec(CreateGifCodec);
    ResetSourceImageCaches();
    testsupport::TempDir dir;
    auto write = [&](const char* name, const Bytes& bytes) {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    // Grey (256 KB) and RGB (768 KB, read through a 256 KB frame): each fits
    // 1 MB alone, not with the other.
    const std::string greyPath = write("grey.png", FlatPng(false));
    const std::string rgbPath = write("rgb.gif", OneColourGif());
    ScopedImageMemoryLimit limit(4 * kGreyBytes);
    for (ImageCache* cache : {static_cast<ImageCache*>(&GetIxaImageCache()),
                              static_cast<ImageCache*>(&GetLineImageCache())}) {
        SCOPED_TRACE(cache == &GetIxaImageCache() ? "whole images" : "line images");
        FileSource grey(greyPath, cache);
        FileSource rgb(rgbPath, cache);
        // The other cache holds a picture of another document of the batch.
        FileSource other(greyPath, cache == &GetIxaImageCache() ? static_cast<ImageCache*>(&GetLineImageCache())
                                                                : &GetIxaImageCache());
        ASSERT_TRUE(other.GetImageCache()->Open(other, false));
        ASSERT_TRUE(cache->Open(grey, false));
        EXPECT_EQ(GetImageMemoryInUse(), 2 * kGreyBytes);
        {
            testsupport::ErrorLogCapture log;
            EXPECT_TRUE(cache->Open(rgb, false));
            EXPECT_THAT(log.errors, testing::IsEmpty());
        }
        EXPECT_EQ(GetImageMemoryInUse(), 3 * kGreyBytes);
        SourceRows rows;
        EXPECT_FALSE(other.GetImageCache()->GetCurrentEntry()->GetRows(rows));
        ASSERT_TRUE(cache->GetCurrentEntry()->GetRows(rows));
        EXPECT_EQ(rows.format.GetBytesPerPixel(), 3);

        // Refused even alone: nothing of it is held, and the earlier picture
        // opens again.
        ResetSourceImageCaches();
        ASSERT_TRUE(cache->Open(grey, false));
        {
            ScopedImageMemoryLimit small(3 * kGreyBytes - 1);
            testsupport::ErrorLogCapture log;
            EXPECT_FALSE(cache->Open(rgb, false));
            EXPECT_EQ(log.errors, (std::vector<std::string>{OutOfMemory(PixelFormat::FromCode(20),
                                                                         cache == &GetLineImageCache()),
                                                             "Could not open file '" + rgbPath + "'."}));
        }
        EXPECT_EQ(GetImageMemoryInUse(), 0u);
        ASSERT_TRUE(cache->Open(grey, false));
        ASSERT_TRUE(cache->GetCurrentEntry()->GetRows(rows));
        EXPECT_EQ(rows.Row(kSide - 1)[kSide - 1], 0x40);
        ResetSourceImageCaches();
        EXPECT_EQ(GetImageMemoryInUse(), 0u);
    }
}

}  // namespace
#else
TEST(WholePictureMemory, EveryRoadRefusesAPictureAboveTheLimitBeforeReadingIt) {
    GTEST_SKIP() << "the limit is set through the test hooks";
}
#endif
