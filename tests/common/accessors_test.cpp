// The job's accessors over a generated source image and a recording encoder:
// clamped rows and repeated edge pixels, the 8 and 16-bit conversions with
// padding bytes, reading a raster back, bottom-up encoders and refused rows.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <vector>

#include "base/ixaimage.h"
#include "common/filterdoc.h"
#include "common/imageaccessors.h"
#include "common/resizebase.h"
#include "formats/codec.h"
#include "image/apimage.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;
using imagetest::SynthByte;

// Keeps every row it is given, in the order given.
class RowEncoder : public FormatEncoder {
public:
    RowEncoder(PixelFormat format, bool bottomUp, int64_t refuseRow = -1)
        : m_format(format), m_bottomUp(bottomUp), m_refuseRow(refuseRow) {}
    bool IsBottomUp() const override { return m_bottomUp; }
    int GetFormatCount() const override { return 1; }
    const PixelFormat* GetFormats() const override { return &m_format; }
    bool WriteHeader() override { return true; }
    bool WriteRow(const ImageLine& line) override {
        if (static_cast<int64_t>(m_rowCounter) == m_refuseRow) return false;
        rows.emplace_back(line.GetData(), line.GetData() + line.GetByteCount());
        return true;
    }
    std::vector<std::vector<uint8_t>> rows;

private:
    PixelFormat m_format;
    bool m_bottomUp;
    int64_t m_refuseRow;
};

class AccessorJob : public ResizeBase {
public:
    AccessorJob() : ResizeBase(false, false) {}
    ~AccessorJob() override {
        if (m_encoder) m_encoder->Finish();
        delete m_encoder;
        delete m_lineBuffer;
        m_encoder = nullptr;
        m_lineBuffer = nullptr;
    }
    // The encoder takes a memory file and the description; the line buffer
    // follows the encoder's format.
    RowEncoder* Use(RowEncoder* encoder, uint32_t width, uint32_t height) {
        m_encoder = encoder;
        ImageInfo info;
        info.Init(width, height, encoder->GetFormats()[0], 72, 72);
        EXPECT_TRUE(encoder->Open(NewMemFile(), info));
        m_lineBuffer = new ImageLine(static_cast<int>(width), encoder->GetFormats()[0]);
        return encoder;
    }
    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
    void DoProcessCleanUp() override {}
};

class AccessorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
    }
    void TearDown() override {
        ResetSourceImageCaches();
        EngineTest::TearDown();
    }
    // The document over a generated source, prepared in its own format.
    void Open(uint32_t width, uint32_t height, int code) {
        Synth().width = width;
        Synth().height = height;
        Synth().format = PixelFormat::FromCode(code);
        ASSERT_TRUE(m_doc.OpenImage(imagetest::WriteSynthFile(m_dir, "s" + std::to_string(m_files++) + ".syn"), ""));
        ASSERT_TRUE(m_doc.GetImage().Prepare(PixelFormat::FromCode(code)));
        m_job.SetDocument(&m_doc);
    }
    // Source byte j of row r as the method sees it.
    static uint16_t Word(uint32_t row, uint64_t j) { return static_cast<uint16_t>(SynthByte(row, j) * 257); }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
    int m_files = 0;
    FilterDoc m_doc;
    AccessorJob m_job;
};

}  // namespace

TEST_F(AccessorTest, RowsClampAndColumnsRepeatTheEdges) {
    Open(3, 4, 20);
    ImageAccessorSourceImage source(&m_job);
    ASSERT_EQ(source.GetFormat().GetId(), 25u);
    ASSERT_EQ(source.GetWidth(), 3);
    ASSERT_EQ(source.GetHeight(), 4);
    uint16_t out[8 * 3];

    // y -5 reads row 0; x -2 for 4 pixels gives pixels 0, 0, 0, 1.
    source.ReadRow(-2, -5, 4, out, nullptr);
    const int pixels[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i * 3 + c], Word(0, pixels[i] * 3 + c)) << i << c;

    // Beyond the width: copies of the last pixel of the last row.
    source.ReadRow(5, 4 + 3, 3, out, nullptr);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i * 3 + c], Word(3, 2 * 3 + c));

    // A span that covers both edges.
    source.ReadRow(-1, 2, 5, out, nullptr);
    const int wide[] = {0, 0, 1, 2, 2};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i * 3 + c], Word(2, wide[i] * 3 + c));

    // Writing to the source does nothing.
    source.WriteRow(0, 0, 1, out, nullptr);
    EXPECT_TRUE(m_job.IsSuccess());
}

// Spans are fetched alone (not their whole row): every span equals the same
// columns of the whole row, as stored, mirrored and turned, whichever span of
// the row came first; from an RGB source and from a CMYK one, whose spans
// are converted alone.
TEST_F(AccessorTest, SpansEqualTheirPartOfTheWholeRow) {
    for (int run = 0; run < 6; ++run) {
        const int edit = run % 3, code = run < 3 ? 20 : 23;
        SCOPED_TRACE(testing::Message() << "edit " << edit << " source " << code);
        ResetSourceImageCaches();
        Open(40, 6, code);
        if (edit == 1) m_doc.FlipHorizontal(nullptr);
        if (edit == 2) m_doc.RotateRight(nullptr);
        ASSERT_TRUE(m_doc.GetImage().Prepare(PixelFormat::FromCode(20)));
        ImageAccessorSourceImage source(&m_job);
        const int32_t width = source.GetWidth(), height = source.GetHeight();
        std::vector<uint16_t> whole(static_cast<size_t>(width) * 3);
        std::vector<uint16_t> span(64 * 3);
        const int32_t spans[][2] = {{5, 7}, {20, 13}, {-3, 7}, {width - 4, 9}, {0, width}, {12, 1}};
        for (int32_t y = 0; y < height; ++y)
            for (const auto& s : spans) {
                source.ReadRow(s[0], y, s[1], span.data(), nullptr);
                // The whole row from an accessor that has read nothing of it yet.
                ResetSourceImageCaches();
                ASSERT_TRUE(m_doc.GetImage().Prepare(PixelFormat::FromCode(20)));
                ImageAccessorSourceImage fresh(&m_job);
                fresh.ReadRow(0, y, width, whole.data(), nullptr);
                for (int32_t i = 0; i < s[1]; ++i) {
                    const int32_t column = std::clamp(s[0] + i, 0, width - 1);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(span[i * 3 + c], whole[column * 3 + c])
                            << y << " span " << s[0] << " pixel " << i;
                }
            }
        EXPECT_TRUE(m_job.IsSuccess());
    }
}

TEST_F(AccessorTest, EightAndSixteenBitValuesWithPaddingBytes) {
    Open(4, 2, 21);  // 32-bit RGB: a padding byte per pixel
    ImageAccessorSourceImage source(&m_job);
    ImageAccessorDestSave dest(&m_job);
    ASSERT_EQ(source.GetFormat().GetId(), 25u);

    const uint8_t half[4] = {128, 0, 255, 7};
    uint16_t words[3];
    source.ConvertRowsTo16(0, 1, half, PixelFormat::FromCode(21), reinterpret_cast<uint8_t*>(words));
    EXPECT_EQ(words[0], 32896);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 65535);

    const uint16_t high[3] = {0x80FF, 0x00FF, 0xFFFF};
    uint8_t bytes[4] = {9, 9, 9, 9};
    dest.ConvertRowsFrom16(1, reinterpret_cast<const uint8_t*>(high), bytes, PixelFormat::FromCode(21));
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0);  // padding

    // A whole row there and back, stepped by 4 bytes a pixel.
    uint16_t row[4 * 3];
    source.ReadRow(0, 1, 4, row, nullptr);
    uint8_t back[16];
    dest.ConvertRowsFrom16(4, reinterpret_cast<const uint8_t*>(row), back, PixelFormat::FromCode(21));
    for (int j = 0; j < 16; ++j) EXPECT_EQ(back[j], j % 4 == 3 ? 0 : SynthByte(1, j)) << j;

    // Reading from the file destination yields nothing.
    uint16_t untouched[4] = {1, 2, 3, 4};
    dest.ReadRow(0, 0, 1, untouched, nullptr);
    EXPECT_EQ(untouched[0], 1);

    // 16-bit rows are copied.
    Open(2, 2, 25);
    ImageAccessorSourceImage deep(&m_job);
    uint16_t copy[6];
    deep.ReadRow(0, 1, 2, copy, nullptr);
    EXPECT_EQ(0, std::memcmp(copy, m_doc.GetImage().GetLinePointer(0, 1, 2), sizeof(copy)));
}

TEST_F(AccessorTest, ReversedChannelOrderMovesLikeTheSameOrder) {
    // 24-bit RGB (R, G, B) works as 48-bit BGR: the values move reversed,
    // narrowed by the high byte as for 24-bit BGR (0xFF80 would be 254 to
    // the nearest).
    Open(1, 1, 19);
    ImageAccessorSourceImage source(&m_job);
    ImageAccessorDestSave dest(&m_job);
    ASSERT_EQ(source.GetFormat().GetId(), 25u);
    const uint8_t rgb[3] = {1, 128, 255};
    uint16_t words[3];
    source.ConvertRowsTo16(0, 1, rgb, PixelFormat::FromCode(19), reinterpret_cast<uint8_t*>(words));
    EXPECT_EQ(words[0], 255 * 257);
    EXPECT_EQ(words[2], 1 * 257);
    const uint16_t bgr16[3] = {0x0080, 0xFF80, 0x12FF};
    uint8_t asRgb[3] = {}, asBgr[3] = {};
    dest.ConvertRowsFrom16(1, reinterpret_cast<const uint8_t*>(bgr16), asRgb, PixelFormat::FromCode(19));
    dest.ConvertRowsFrom16(1, reinterpret_cast<const uint8_t*>(bgr16), asBgr, PixelFormat::FromCode(20));
    EXPECT_EQ(std::vector<uint8_t>(asRgb, asRgb + 3), (std::vector<uint8_t>{0x12, 0xFF, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(asBgr, asBgr + 3), (std::vector<uint8_t>{0x00, 0xFF, 0x12}));
}

TEST_F(AccessorTest, RasterReadsBackFromItsColumn) {
    Open(3, 2, 20);
    IxaImage raster(20, 2, PixelFormat::FromCode(20));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t j = 0; j < 60; ++j) raster.GetBits()[y * raster.GetStride() + j] = static_cast<uint8_t>(y * 100 + j);
    m_job.Use(new RowEncoder(PixelFormat::FromCode(20), false), 20, 2);
    ImageAccessorDestEncoder dest(&m_job, &raster);
    uint16_t out[2 * 3];
    dest.ReadRow(10, 1, 2, out, nullptr);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(out[j], (100 + 30 + j) * 257) << j;
}

TEST_F(AccessorTest, BottomUpEncoderGetsTheLastRowFirst) {
    Open(2, 3, 20);
    RowEncoder* encoder = m_job.Use(new RowEncoder(PixelFormat::FromCode(20), true), 2, 3);
    ImageAccessorSourceImage source(&m_job);
    ImageAccessorDestSave dest(&m_job);
    // An identity pass, as a method runs it: rows in increasing order.
    uint16_t row[2 * 3];
    for (int32_t y = 0; y < 3; ++y) {
        source.ReadRow(0, y, 2, row, nullptr);
        dest.WriteRow(0, y, 2, row, nullptr);
    }
    ASSERT_EQ(encoder->rows.size(), 3u);
    // The file stores rows bottom-up: its first row is the image's last.
    for (uint32_t i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j) EXPECT_EQ(encoder->rows[i][j], SynthByte(2 - i, j)) << i << j;
    EXPECT_EQ(dest.GetRowsWritten(), 3);
    EXPECT_TRUE(m_job.IsSuccess());
}

TEST_F(AccessorTest, RefusedRowFailsTheJob) {
    Open(2, 8, 20);
    RowEncoder* encoder = m_job.Use(new RowEncoder(PixelFormat::FromCode(20), false, 5), 2, 8);
    ImageAccessorSourceImage source(&m_job);
    ImageAccessorDestSave dest(&m_job);
    uint16_t row[2 * 3];
    int32_t y = 0;
    for (; y < 8 && !m_job.TestAbort(); ++y) {
        source.ReadRow(0, y, 2, row, nullptr);
        dest.WriteRow(0, y, 2, row, nullptr);
    }
    EXPECT_EQ(y, 6);  // the method stops at its next poll
    EXPECT_EQ(encoder->rows.size(), 5u);
    EXPECT_EQ(dest.GetRowsWritten(), 5);
    EXPECT_FALSE(m_job.IsSuccess());
    EXPECT_TRUE(m_job.IsAborted());
}
