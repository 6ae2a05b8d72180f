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

}  // namespace

TEST(HostImageFile, DamagedFileIsHandedOverInPartAndSaidSo) {
    formatstest::CodecTestScope scope;
    RegisterFormatCodec(CreatePngCodec);
    testsupport::TempDir dir;
    const std::string path = dir.File("cut.png");
    WriteNoisyPng(path, 128, 128);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 5);

    HostSourceImage image;
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = ReadHostSourceImage(path, image, &error);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(image.width, 128);
    EXPECT_EQ(image.height, 128);
    EXPECT_EQ(said, "amplora-host: " + path + ": File truncated or damaged\n");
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
    {
        // 2 x 2 grey with a FillOrder of no meaning.
        formatstest::ByteBuilder b;
        b.U16(0x4949).U16(42).U32(8).U16(9);
        const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
        const struct {
            uint16_t tag, type;
            uint32_t value;
        } entries[] = {{256, 3, 2},      {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                       {266, 3, 65282}, {273, 4, dataAt}, {278, 3, 2}, {279, 4, 4}};
        for (const auto& e : entries) b.U16(e.tag).U16(e.type).U32(1).U32(e.value);
        b.U32(0).U8(10).U8(20).U8(30).U8(40);
        const std::vector<uint8_t> bytes = b.Bytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    HostSourceImage image;
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = ReadHostSourceImage(path, image, &error);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(image.samples, (HostSamples{10, 20, 30, 40}));
    EXPECT_THAT(said, testing::HasSubstr("amplora-host: " + path + ": Bad value 65282 for \"FillOrder\" tag\n"));
    EXPECT_THAT(said, testing::Not(testing::HasSubstr(path + ": " + path)));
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
        formatstest::ByteBuilder b;
        b.U16(0x4949).U16(42).U32(8).U16(9);
        const uint32_t bitsAt = 8 + 2 + 9 * 12 + 4, dataAt = bitsAt + 6;
        const struct {
            uint16_t tag, type;
            uint32_t count, value;
        } entries[] = {{256, 4, 1, 65535}, {257, 4, 1, 65535}, {258, 3, 3, bitsAt},   {259, 3, 1, 1},
                       {262, 3, 1, 2},     {273, 4, 1, dataAt}, {277, 3, 1, 3},       {278, 4, 1, 65535},
                       {279, 4, 1, 65535u * 65535u * 3u}};
        for (const auto& e : entries) b.U16(e.tag).U16(e.type).U32(e.count).U32(e.value);
        b.U32(0).U16(8).U16(8).U16(8).Fill(46000, 0x40);
        const std::vector<uint8_t> bytes = b.Bytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    HostSourceImage image;
    std::string error;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ReadHostSourceImage(path, image, &error);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    // (Exiv2 may warn about the strip before.)
    EXPECT_THAT(said, testing::EndsWith("amplora-host: " + path + ": File truncated\n"));
    // A bound on a hang, not a timing figure: filling the memory took minutes.
    EXPECT_LT(took, std::chrono::seconds(20));
}
