#include "host/hostimagefile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "formats/codec.h"
#include "formats/pngcodec.h"
#include "formats/tifcodec.h"
#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"
#include "tests/support/test_support.h"

namespace {

// A noisy 8-bit RGB PNG, so that its image data spans many reads.
void WriteNoisyPng(const std::string& path, uint32_t width, uint32_t height) {
    ImageInfo info;
    info.Init(width, height, PixelFormat::FromCode(20), 72, 72);
    std::unique_ptr<FormatEncoder> encoder(PngCodec().NewEncoder());
    ASSERT_TRUE(encoder->Open(new Win32DiskFile(path.c_str(), IxaFile::kCreate), info));
    std::vector<uint8_t> row(size_t(width) * 3);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint8_t& b : row) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        ImageLine line(static_cast<int>(width), PixelFormat::FromCode(20), row.data());
        ASSERT_TRUE(encoder->WriteNextRow(line));
    }
    ASSERT_TRUE(encoder->Finish());
}

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

// A little-endian TIFF of one directory at offset 8, the bytes given after it.
void WriteTiff(const std::string& path, const std::vector<TiffEntry>& entries, const std::vector<uint8_t>& after) {
    formatstest::ByteBuilder b;
    b.U16(0x4949).U16(42).U32(8).U16(static_cast<uint32_t>(entries.size()));
    for (const TiffEntry& e : entries) b.U16(e.tag).U16(e.type).U32(e.count).U32(e.value);
    b.U32(0).Raw(after);
    const std::vector<uint8_t> bytes = b.Bytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// What the host read from a file, and what it said on stderr meanwhile.
struct HostRead {
    bool ok = false;
    std::string error;
    std::string said;
    HostSourceImage image;
};

HostRead ReadSayingWhat(const std::string& path) {
    HostRead read;
    testing::internal::CaptureStderr();
    read.ok = ReadHostSourceImage(path, read.image, &read.error);
    read.said = testing::internal::GetCapturedStderr();
    return read;
}

}  // namespace

TEST(HostImageFile, DamagedFileIsHandedOverInPartAndSaidSo) {
    formatstest::CodecTestScope scope;
    RegisterFormatCodec(CreatePngCodec);
    testsupport::TempDir dir;
    const std::string path = dir.File("cut.png");
    WriteNoisyPng(path, 128, 128);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 5);

    const HostRead read = ReadSayingWhat(path);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.image.width, 128);
    EXPECT_EQ(read.image.height, 128);
    EXPECT_EQ(read.said, "amplora-host: " + path + ": File truncated or damaged\n");
    // The handler is the caller's again.
    EXPECT_EQ(s_codecErrorHandler, nullptr);
}

// The TIFF library's texts begin with the file's name already: the host
// names the file once.
TEST(HostImageFile, ReaderTextNamesTheFileOnce) {
    formatstest::CodecTestScope scope;
    RegisterFormatCodec(CreateTifCodec);
    testsupport::TempDir dir;
    const std::string path = dir.File("fillorder.tif");
    // 2 x 2 grey with a FillOrder of no meaning.
    const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
    WriteTiff(path,
              {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {266, 3, 1, 65282},
               {273, 4, 1, dataAt}, {278, 3, 1, 2}, {279, 4, 1, 4}},
              {10, 20, 30, 40});
    const HostRead read = ReadSayingWhat(path);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.image.samples, (HostSamples{10, 20, 30, 40}));
    EXPECT_THAT(read.said, testing::HasSubstr("amplora-host: " + path + ": Bad value 65282 for \"FillOrder\" tag\n"));
    EXPECT_THAT(read.said, testing::Not(testing::HasSubstr(path + ": " + path)));
}

// A few hundred bytes declaring 65535 x 65535 RGB, 12.8 GB: the host must not
// fill that much memory before it finds the data missing.
TEST(HostImageFile, HugeDeclaredPictureFailsFast) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' bookkeeping of a gigabyte block takes minutes";
#endif
    formatstest::CodecTestScope scope;
    RegisterFormatCodec(CreateTifCodec);
    testsupport::TempDir dir;
    const std::string path = dir.File("huge.tif");
    {
        const uint32_t bitsAt = 8 + 2 + 9 * 12 + 4, dataAt = bitsAt + 6;
        // BitsPerSample 8, 8, 8, then 46000 bytes of the first rows.
        std::vector<uint8_t> after(6 + 46000, 0x40);
        after[0] = after[2] = after[4] = 8;
        after[1] = after[3] = after[5] = 0;
        WriteTiff(path,
                  {{256, 4, 1, 65535}, {257, 4, 1, 65535}, {258, 3, 3, bitsAt}, {259, 3, 1, 1}, {262, 3, 1, 2},
                   {273, 4, 1, dataAt}, {277, 3, 1, 3}, {278, 4, 1, 65535}, {279, 4, 1, 65535u * 65535u * 3u}},
                  after);
    }
    const auto start = std::chrono::steady_clock::now();
    const HostRead read = ReadSayingWhat(path);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(read.ok);
    // (Exiv2 may warn about the strip before.)
    EXPECT_THAT(read.said, testing::EndsWith("amplora-host: " + path + ": File truncated\n"));
    // A bound on a hang, not a timing figure: filling the memory took minutes.
    EXPECT_LT(took, std::chrono::seconds(20));
}
