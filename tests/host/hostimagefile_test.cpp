#include "host/hostimagefile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "formats/codec.h"
#include "formats/pngcodec.h"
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
