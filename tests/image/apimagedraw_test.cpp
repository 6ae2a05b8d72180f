/*
 * Tests apImage's pixel reading and drawing on generated sources, comparing each path against the
 * single-pixel accessors. The areas covered are: clamping and wrapping of coordinates; GetPixel64,
 * GetPixel and GetPixelARGB under a turn; filtered sampling; Draw with clipping and transparency;
 * DrawScaled in 16.16 fixed point; source-alpha blending into RGB targets; positions too large for
 * signed 32-bit fixed point; and DrawAveraged's block means in every orientation. CountingImage
 * records the highest column read, so clipping is checked by what was read as well as by what was
 * drawn. Each Open writes a new synthetic file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/pixelconvert.h"
#include "image/apimage.h"
#include "image/imageopener.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;
using imagetest::SynthByte;

// Notes the highest column the line cache asks it to read.
class CountingImage : public apImage {
public:
    // A call reads columns x to x + n − 1. The override keeps the highest last column seen so far,
    // then does the real read.
    bool ReadTransformedLine(int32_t x, int32_t y, int32_t n, uint8_t* out) override {
        maxColumn = std::max(maxColumn, x + n - 1);
        return apImage::ReadTransformedLine(x, y, n, out);
    }
    // −1 means nothing has been read yet; tests set it back to −1 before taking a new measurement.
    int32_t maxColumn = -1;
};

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        ImageOpener::SetShowProgress(false);
    }
    void TearDown() override {
        ImageOpener::SetShowProgress(true);
        ResetSourceImageCaches();
    }
    // A generated source of that size and format.
    void Open(apImage& image, uint32_t width, uint32_t height, int format) {
        Synth().width = width;
        Synth().height = height;
        Synth().format = PixelFormat::FromCode(format);
        // The counter is shared by all tests and gives every file a new name (s0.syn, s1.syn and
        // so on), so an image cached under an earlier name is never handed back for new content.
        static int files = 0;
        std::string name = "s";
        name += std::to_string(files++);
        name += ".syn";
        image = apImage::Create(String(imagetest::WriteSynthFile(m_dir, name).c_str()), String());
        ASSERT_TRUE(image.IsOpen());
    }
    // Drops the top byte so that only colour is compared: 0xFF123456 and 0x00123456 compare equal.
    static uint32_t Pixel(const IxaImage& d, int32_t x, int32_t y) { return d.GetPixel(x, y) & 0xFFFFFF; }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
};

TEST_F(DrawTest, SinglePixels) {
    apImage image;
    Open(image, 5, 3, 24);  // 48-bit
    image.GetTransform().Rotate(90);  // shown 3 x 5
    ASSERT_TRUE(image.Prepare(PixelFormat()));
    const struct {
        int32_t x, y;
        BlitFlags flags;
        int32_t cx, cy;
    } cases[] = {{-1, 0, 0, 0, 0}, {3, 7, 0, 2, 4}, {-1, -2, kBlitWrap, 2, 3}, {7, 11, kBlitWrap, 1, 1}};
    for (const auto& c : cases) {
        int32_t x = c.x, y = c.y;
        ASSERT_TRUE(image.ClampCoordinates(x, y, c.flags));
        EXPECT_EQ(x, c.cx);
        EXPECT_EQ(y, c.cy);
    }
    // Shown (X, Y) at a quarter turn is source (Y, 2 - X).
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            uint64_t expected = 0;
            // Six bytes per pixel, built from j = 5 down, so the first generated byte becomes the
            // lowest byte of the 64-bit value. Shown pixel (x, y) reads bytes y × 6 onward of
            // source row 2 − x.
            for (int j = 5; j >= 0; --j) expected = expected << 8 | SynthByte(2 - x, y * 6 + j);
            EXPECT_EQ(image.GetPixel64(x, y, 0), expected);
            EXPECT_EQ(image.GetPixel(x, y, 0), 0u);  // wider than 32 bits
            EXPECT_EQ(image.GetPixelARGB(x, y, 0),
                      static_cast<uint32_t>(ConvertPixel(expected, PixelFormat::FromCode(24), PixelFormat::FromCode(22))));
        }
    }
    apImage none;
    int32_t x = 0, y = 0;
    // A default-constructed image has nothing to clamp to and samples as 0.
    EXPECT_FALSE(none.ClampCoordinates(x, y, 0));
    EXPECT_EQ(none.GetPixelFiltered(0, 0, 0), 0u);
}

TEST_F(DrawTest, FilteredSamplesOfAFlatImage) {
    apImage image;
    Open(image, 1, 1, 22);  // one pixel: every neighbour is that pixel
    ASSERT_TRUE(image.Prepare(PixelFormat()));
    const uint32_t flat = image.GetPixelARGB(0, 0, 0);
    for (BlitFlags kernel : {kBlitKernelBox, kBlitKernelTent, kBlitKernelLagrange, kBlitKernelBSpline}) {
        // Positions are 16.16 fixed point, where 0x10000 is one pixel, so f and 0x10000 − f walk
        // the same fractions in opposite directions along the two axes.
        for (int64_t f : {0, 1, 0x4000, 0x8000, 0xC000, 0xFFFF}) {
            const uint32_t v = image.GetPixelFiltered(f, 0x10000 - f, kernel);
            for (int c = 0; c < 32; c += 8) {
                const int got = static_cast<int>((v >> c) & 0xFF);
                const int want = static_cast<int>((flat >> c) & 0xFF);
                // The box kernel must return the pixel exactly; each byte from the other kernels
                // may be 1 off.
                if (kernel == kBlitKernelBox)
                    EXPECT_EQ(got, want);
                else
                    EXPECT_LE(std::abs(got - want), 1) << kernel << " " << f;
            }
        }
    }
}

TEST_F(DrawTest, DrawCopiesAndDrawsPixelsAlike) {
    apImage image;
    Open(image, 13, 9, 20);
    image.GetTransform().Rotate(90);
    image.GetTransform().SetMirror(true);
    // 13 × 9 turned and mirrored is shown 9 wide and 13 tall.
    image.TransformChanged();
    IxaImage copied(12, 10, PixelFormat::FromCode(20));
    IxaImage drawn(12, 10, PixelFormat::FromCode(20));
    copied.Fill(0x123456);
    drawn.Fill(0x123456);
    // Clipped on the left by the destination and on the right by the image (9 wide).
    const IntRect source(4, 1, 8, 5);
    // Drawn at x = −1, source column 4 falls off the destination, so destination column 0 holds
    // source column 5. The image ends at column 8, which leaves 4 columns. Source rows 1..5 land
    // on rows 3..7, hence x + 5 and y − 2 below.
    image.Draw(source, copied, -1, 3, 0);
    image.Draw(source, drawn, -1, 3, kBlitSourceAlpha);  // opaque source: the pixel path, same result
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            ASSERT_EQ(Pixel(copied, x, y), Pixel(drawn, x, y)) << x << "," << y;
            const bool inside = x < 4 && y >= 3 && y < 8;
            const uint32_t expected = inside ? image.GetPixelARGB(x + 5, y - 2, 0) & 0xFFFFFF : 0x123456;
            EXPECT_EQ(Pixel(copied, x, y), expected) << x << "," << y;
        }
    }
    // Invisible: nothing drawn.
    IxaImage untouched(4, 4, PixelFormat::FromCode(20));
    untouched.Fill(0x010203);
    // A transparency of 256 draws nothing, so the fill must remain.
    image.Draw(IntRect(0, 0, 4, 4), untouched, 0, 0, BlitTransparency(256));
    EXPECT_EQ(Pixel(untouched, 1, 1), 0x010203u);
}

TEST_F(DrawTest, ScaledDrawingClipsByMovingTheSource) {
    CountingImage image;
    Open(image, 50, 20, 22);
    const FloatRect source(3.5f, 2, 30.3f, 12);
    const int32_t dw = 45, dh = 25;
    IxaImage whole(60, 30, PixelFormat::FromCode(22));
    IxaImage shifted(60, 30, PixelFormat::FromCode(22));
    whole.Fill(0);
    shifted.Fill(0);
    image.DrawScaled(source, whole, 0, 0, dw, dh, 0);
    image.DrawScaled(source, shifted, -10, 0, dw, dh, 0);
    // Fractional source start and width drawn to 45 × 25: the scaler must read no column past
    // ceil(3.5 + 30.3) − 1 = 33.
    EXPECT_LE(image.maxColumn, static_cast<int32_t>(std::ceil(3.5 + 30.3)) - 1);
    const int64_t sx = static_cast<int64_t>(3.5 * 65536 + 0.5), sy = 2 * 65536;
    // The expected mapping in 16.16: start at 3.5 × 65536 = 229376, step round(30.3 × 65536) / 45
    // across and 12 × 65536 / 25 = 31457 down. A destination pixel shows the source pixel at the
    // whole part of start + index × step.
    const int64_t stepX = static_cast<int64_t>(30.3f * 65536.0 + 0.5) / dw, stepY = 12 * 65536 / dh;
    for (int32_t y = 0; y < dh; ++y) {
        for (int32_t x = 0; x < dw; ++x) {
            const auto sxp = static_cast<int32_t>((sx + x * stepX) >> 16);
            const auto syp = static_cast<int32_t>((sy + y * stepY) >> 16);
            ASSERT_EQ(whole.GetPixel(x, y), image.GetPixelARGB(sxp, syp, 0)) << x << "," << y;
            // Drawn 10 pixels further left, the clipped draw must start later in the source rather
            // than resample, so each surviving pixel matches the unclipped draw's pixel 10 columns
            // to the right.
            if (x >= 10) {
                ASSERT_EQ(shifted.GetPixel(x - 10, y), whole.GetPixel(x, y));
            }
        }
    }
    // The same through the general path (drawn pixel by pixel, opaque).
    IxaImage general(60, 30, PixelFormat::FromCode(20));
    // A format-20 destination goes through the per-pixel path and must give the same colours.
    image.DrawScaled(source, general, 0, 0, dw, dh, 0);
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) ASSERT_EQ(Pixel(general, x, y), whole.GetPixel(x, y) & 0xFFFFFF);
    // A source reaching past the image is read only up to its edge.
    image.maxColumn = -1;
    // This asks for source columns 40..60 of a 50-wide image with a step of 32768, half a pixel.
    // Column 39 would map to 59.5, but reads stop at column 49, and that last column is what it
    // shows.
    image.DrawScaled(FloatRect(40, 0, 20, 10), whole, 0, 0, 40, 20, 0);
    EXPECT_EQ(image.maxColumn, 49);
    EXPECT_EQ(whole.GetPixel(39, 0), image.GetPixelARGB(49, 0, 0));
}

TEST_F(DrawTest, SourceAlphaOntoRgbTargets) {
    apImage image;
    Open(image, 8, 4, 22);
    for (int target : {19, 20}) {
        IxaImage d(8, 4, PixelFormat::FromCode(target));
        d.Fill(0x405060);
        const uint32_t before = d.GetPixel(0, 0);
        image.DrawScaled(FloatRect(0, 0, 8, 4), d, 0, 0, 8, 4, kBlitSourceAlpha | 0x5);  // mode ignored
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const uint32_t s = image.GetPixelARGB(x, y, 0);
                const uint32_t a = s >> 24;
                uint8_t expected[3];
                for (int k = 0; k < 3; ++k) {
                    // Byte k of the target: 19 holds R, G, B, 20 holds B, G, R.
                    const int shift = target == 19 ? 16 - 8 * k : 8 * k;
                    const uint32_t sv = (s >> shift) & 0xFF;
                    const uint32_t dv = (before >> (8 * k)) & 0xFF;
                    // The blend divides by 256 through >> 8, so even full alpha falls short by
                    // one: at a = 255, 200 drawn over 200 gives (200 × 255) >> 8 = 199.
                    expected[k] = static_cast<uint8_t>((sv * a + dv * (255 - a)) >> 8);
                }
                ASSERT_EQ(std::memcmp(d.GetPixelAddress(x, y), expected, 3), 0) << target << " " << x << "," << y;
            }
        }
    }
}

TEST_F(DrawTest, SourcesWiderThanSixteenBitPositions) {
    apImage image;
    // 40000 × 65536 = 2 621 440 000, which exceeds the largest signed 32-bit value. Scaled, plain
    // and filtered draws from here must still match GetPixelARGB.
    Open(image, 40100, 2, 20);
    IxaImage scaled(100, 2, PixelFormat::FromCode(20));
    IxaImage plain(100, 2, PixelFormat::FromCode(20));
    image.DrawScaled(FloatRect(40000, 0, 100, 2), scaled, 0, 0, 100, 2, 0);
    image.Draw(IntRect(40000, 0, 100, 2), plain, 0, 0, 0);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            const uint32_t expected = image.GetPixelARGB(40000 + x, y, 0) & 0xFFFFFF;
            ASSERT_EQ(Pixel(scaled, x, y), expected) << x;
            ASSERT_EQ(Pixel(plain, x, y), expected) << x;
        }
    }
    // Filtered at 1:1 on whole pixels with the box kernel: the pixels themselves.
    IxaImage filtered(100, 2, PixelFormat::FromCode(20));
    image.DrawScaled(FloatRect(40000, 0, 100, 2), filtered, 0, 0, 100, 2, kBlitKernelTent);
    // Only columns 1..98 are compared; columns 0 and 99 each have a neighbour outside the drawn
    // source range.
    for (int32_t x = 1; x < 99; ++x)
        EXPECT_EQ(Pixel(filtered, x, 0), image.GetPixelFiltered((40000 + x) * int64_t{65536}, 0, kBlitKernelTent) & 0xFFFFFF);
}

// Each destination pixel of DrawAveraged is the rounded mean, byte by byte, of
// the transformed pixels of its block, read here through the single-pixel
// path; bins split the sides as evenly as whole pixels go.
::testing::AssertionResult AveragedLikeTheBlocks(apImage& image, const IxaImage& d, int tolerance) {
    const IntSize size = image.GetSize();
    const int bytes = d.GetFormat().GetBytesPerPixel();
    for (int64_t r = 0; r < d.GetHeight(); ++r) {
        for (int64_t j = 0; j < d.GetWidth(); ++j) {
            for (int b = 0; b < bytes; ++b) {
                uint64_t sum = 0, n = 0;
                // Destination row r covers source rows r × H / h up to, but not including, (r + 1)
                // × H / h. H = 7 into h = 2 gives rows 0..2 and 3..6, and columns split the same
                // way.
                for (int64_t y = r * size.height / d.GetHeight(); y < (r + 1) * size.height / d.GetHeight(); ++y)
                    for (int64_t x = j * size.width / d.GetWidth(); x < (j + 1) * size.width / d.GetWidth(); ++x, ++n)
                        sum += (image.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), 0) >> (8 * b)) & 0xFF;
                // Rounded half up by adding n / 2 before dividing: a sum of 5 over 2 pixels gives
                // 3.
                const int expected = static_cast<int>((sum + n / 2) / n);
                const int actual = d.GetPixelAddress(static_cast<int32_t>(j), static_cast<int32_t>(r))[b];
                // The first byte that is off by more than tolerance fails the check, naming the
                // pixel, the byte and both values.
                if (std::abs(actual - expected) > tolerance)
                    return ::testing::AssertionFailure() << "pixel " << j << "," << r << " byte " << b << ": "
                                                         << actual << " instead of " << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(DrawTest, AveragedReductionTakesTheMeanOfEveryBlockInEveryOrientation) {
    const struct {
        int format;  // of the source
        uint32_t width, height;
        float turn;
        bool mirror;
        FloatRect crop;  // fractions; empty: none
        int32_t w, h;    // of the destination
        int tolerance;   // 16-bit sources are averaged before they are narrowed,
                         // paletted ones after they are converted
    } cases[] = {
        {20, 12, 9, 0, false, {}, 4, 3, 0},           {20, 10, 7, 0, false, {}, 3, 2, 0},
        {20, 10, 7, 90, false, {}, 2, 3, 0},          {20, 13, 11, 270, true, {0.2f, 0.1f, 0.7f, 0.8f}, 3, 4, 0},
        {20, 9, 6, 180, true, {}, 9, 2, 0},           {19, 11, 8, 90, true, {}, 3, 3, 0},
        {24, 12, 10, 90, false, {}, 5, 4, 1},         {5, 10, 6, 0, false, {}, 3, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height << " turn " << c.turn);
        apImage image;
        Open(image, c.width, c.height, c.format);
        // A crop of width 0 means none, so the transform stays uncropped.
        if (c.crop.width > 0) image.GetTransform().SetCrop(c.crop);
        image.GetTransform().Rotate(c.turn);
        image.GetTransform().SetMirror(c.mirror);
        image.TransformChanged();
        IxaImage d(c.w, c.h, PixelFormat::FromCode(20));
        d.Fill(0);
        ASSERT_TRUE(image.DrawAveraged(d));
        EXPECT_TRUE(AveragedLikeTheBlocks(image, d, c.tolerance));
    }
    // Every orientation of a cropped source.
    for (int orientation = 0; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        apImage image;
        Open(image, 17, 13, 20);
        image.GetTransform().SetCrop(FloatRect(0.1f, 0.2f, 0.8f, 0.7f));
        image.GetTransform().Rotate(90.0f * static_cast<float>(orientation & 3));
        image.GetTransform().SetMirror(orientation >= 4);
        image.TransformChanged();
        const IntSize size = image.GetSize();
        // A third of the shown width and half its height, so each bin is about 3 × 2 source
        // pixels, with some bins one wider or taller where a side doesn't divide evenly.
        IxaImage d(size.width / 3, size.height / 2, PixelFormat::FromCode(20));
        ASSERT_TRUE(image.DrawAveraged(d));
        EXPECT_TRUE(AveragedLikeTheBlocks(image, d, 0));
    }
    // A destination larger than the image either way gets nothing.
    apImage image;
    Open(image, 6, 4, 20);
    IxaImage wide(7, 2, PixelFormat::FromCode(20)), tall(2, 5, PixelFormat::FromCode(20));
    // 7 > 6 across and 5 > 4 down: DrawAveraged refuses both and returns false.
    EXPECT_FALSE(image.DrawAveraged(wide));
    EXPECT_FALSE(image.DrawAveraged(tall));
}

}  // namespace
