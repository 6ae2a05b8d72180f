#include "formats/ixaimagecodec.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/formats/byte_builder.h"
#include "tests/formats/fake_codecs.h"

namespace {

using namespace formatstest;

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

std::unique_ptr<IxaImage> Load(const FakeSpec& spec, const char* bytes, const PixelFormat& format) {
    RegisterFakeCodec(spec);
    RegisterFormatCodec(CreateIxaImageCodec);
    ByteBuilder builder;
    builder.Text(bytes);
    return std::unique_ptr<IxaImage>(
        LoadIxaImageFromMemory(builder.Data(), static_cast<uint32_t>(builder.Size()), format));
}

TEST(IxaImageLoad, OwnFormatAndConversion) {
    CodecTestScope scope;
    FakeSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.readFormat = F(20);
    auto image = Load(spec, "FAKE", F(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat().GetId(), 20u);
    EXPECT_EQ(image->GetStride(), 9);
    EXPECT_EQ(image->GetBits()[9 + 4], FakeByte(1, 4));

    CodecTestScope again;
    image = Load(spec, "FAKE", F(22));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat().GetId(), 22u);
    EXPECT_EQ(image->GetStride(), 12);
    const uint8_t* pixel = image->GetBits() + 12 + 4;  // row 1, pixel 1: blue, green, red, alpha
    EXPECT_EQ(pixel[0], FakeByte(1, 3));
    EXPECT_EQ(pixel[1], FakeByte(1, 4));
    EXPECT_EQ(pixel[2], FakeByte(1, 5));
    EXPECT_EQ(pixel[3], 0xFF);
}

TEST(IxaImageLoad, BrokenFiles) {
    struct Case {
        int failRow;
        const char* bytes;
        bool image;
    } cases[] = {{2, "FAKE", true}, {0, "FAKE", false}, {-1, "unknown", false}};
    for (const Case& c : cases) {
        CodecTestScope scope;
        MessageCapture messages;
        FakeSpec spec;
        spec.width = 2;
        spec.height = 4;
        spec.failRow = c.failRow;
        auto image = Load(spec, c.bytes, F(0));
        ASSERT_EQ(image != nullptr, c.image) << c.failRow;
        if (c.bytes[0] == 'u') {
            EXPECT_TRUE(messages.Errors().empty());  // probing is silent
        }
        if (!image) continue;
        EXPECT_EQ(image->GetHeight(), 4);
        for (int y = 0; y < 4; ++y)
            for (int j = 0; j < 8; ++j)
                EXPECT_EQ(image->GetBits()[y * 8 + j], y < c.failRow ? FakeByte(static_cast<uint32_t>(y), j) : 0)
                    << y << "," << j;
    }
}

TEST(IxaImageCodec, NeverRecognisedOrListed) {
    CodecTestScope scope;
    RegisterFormatCodec(CreateIxaImageCodec);
    FormatCodec* codec = FindCodecByExtension("ixaimage");
    ASSERT_NE(codec, nullptr);
    EXPECT_TRUE(codec->IsInternal());
    EXPECT_EQ(codec->GetMacType(), FourCharCode("IXAI"));
    MemFile* file = ByteBuilder().Text("IXAIIXAI").NewFile();
    EXPECT_EQ(FindCodecForFile(file), nullptr);
    std::unique_ptr<FormatDecoder> decoder(codec->CreateDecoder(file));
    for (int level = 0; level <= 3; ++level) EXPECT_FALSE(decoder->Open(level));
    CloseFile(file);
    EXPECT_EQ(std::string(BuildOpenFileFilter(String()).c_str()), "All Formats ()||All Files (*.*)|*.*");
    EXPECT_STREQ(BuildSaveFileFilter().c_str(), "");
    EXPECT_TRUE(ExtensionSupportsLargeImages("ixaimage"));
}

TEST(IxaImageCodec, RendersWideImagesInPlace) {
    CodecTestScope scope;
    RegisterFormatCodec(CreateIxaImageCodec);
    for (int code : {19, 20, 21, 22}) {
        const int width = 65501;
        std::unique_ptr<IxaImage> raster(NewIxaImage(width, 2, F(code)));
        ASSERT_NE(raster, nullptr);
        MemSet(raster->GetBits(), 0x5A, static_cast<uint64_t>(raster->GetStride()) * 2);
        std::unique_ptr<FormatEncoder> encoder(NewEncoderForExtension("ixaimage"));
        ASSERT_NE(encoder, nullptr);
        ImageInfo info;
        info.Init(width, 2, F(code), 72, 72);
        MemFile* view = NewMemFileView(raster->GetBits(), static_cast<uint32_t>(raster->GetStride() * 2));
        ASSERT_TRUE(encoder->Open(view, info));
        EXPECT_EQ(encoder->GetInfo()->GetPixelFormat().GetId(), static_cast<uint32_t>(code));
        ImageLine line;
        line.Create(width, F(code), raster->GetBits());
        for (int y = 0; y < 2; ++y) {
            line.SetData(raster->GetBits() + raster->GetStride() * y);
            EXPECT_TRUE(encoder->WriteNextRow(line));
        }
        EXPECT_TRUE(encoder->Finish());
        EXPECT_EQ(raster->GetBits()[raster->GetStride() * 2 - 1], 0x5A);
    }
}

}  // namespace
