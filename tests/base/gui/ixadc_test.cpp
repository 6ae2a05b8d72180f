/*
 * Checks IxaImage::DrawToDC by drawing images into a wxMemoryDC and reading the bitmap back.
 * Canvas paints a 24-bit bitmap with a fixed background, draws one image per Draw call, and
 * snapshots the result as a wxImage. At then reads pixels from that snapshot as 0xRRGGBB. The
 * tests compare pixels inside the drawn area with Pattern, masked to the bits each format keeps,
 * and expect every pixel outside to stay the background. The cases cover all listed formats with
 * alpha ignored, sub-images and bottom-up rows, images taller than 2048 rows, clipping at the
 * context edge, and an image without pixels.
 */
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstdint>
#include <vector>

#include "base/ixaimage.h"

namespace {

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

// A window-sized canvas: draws through DrawToDC into a memory device context
// and reads the pixels back as 0xRRGGBB.
class Canvas {
public:
    // The bitmap has 24 bits, so it holds no alpha. The background matches kBackground, so any
    // pixel the draw left alone is easy to spot.
    Canvas(int width, int height) : m_bitmap(width, height, 24) {
        wxMemoryDC dc(m_bitmap);
        dc.SetBackground(wxBrush(wxColour(0x11, 0x22, 0x33)));
        dc.Clear();
    }
    void Draw(const IxaImage& image, int x, int y) {
        wxMemoryDC dc(m_bitmap);
        image.DrawToDC(dc, x, y);
        // The bitmap is deselected first, so the conversion sees the finished drawing rather than
        // waiting for the DC's destructor.
        dc.SelectObject(wxNullBitmap);
        m_pixels = m_bitmap.ConvertToImage();
    }
    uint32_t At(int x, int y) const {
        // This reads the snapshot from the latest Draw, so each At must follow a Draw.
        return static_cast<uint32_t>(m_pixels.GetRed(x, y)) << 16 | m_pixels.GetGreen(x, y) << 8 |
               m_pixels.GetBlue(x, y);
    }

private:
    wxBitmap m_bitmap;
    wxImage m_pixels;
};

constexpr uint32_t kBackground = 0x112233;

// Pixel (x, y) of the test pattern, as 32-bit ARGB with a varying alpha.
uint32_t Pattern(int x, int y) {
    // Alpha changes with the position, so a drawing that blended with alpha would not match. For
    // example, Pattern(1, 2) has alpha 59, red 40, green 100 and blue 51, which is 0x3B286433.
    return static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 24 | static_cast<uint32_t>(x * 40) << 16 |
           static_cast<uint32_t>(y * 50) << 8 | static_cast<uint32_t>((x + y) * 17);
}

// Pixels are written as ARGB with a varying alpha. The expected colour drops the alpha, so every
// format must be drawn opaque.
TEST(IxaDrawToDCTest, DrawsEveryFormatWithoutAlpha) {
    const struct {
        int code;
        uint32_t mask;  // colour bits that survive the format
    } cases[] = {{20, 0xFFFFFF}, {21, 0xFFFFFF}, {22, 0xFFFFFF}, {19, 0xFFFFFF},
                 {25, 0xFFFFFF}, {27, 0xFFFFFF}, {16, 0xF8F8F8}};
    for (const auto& c : cases) {
        IxaImage image(5, 4, F(c.code));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) image.SetPixelArgb32(x, y, Pattern(x, y));
        Canvas canvas(12, 10);
        canvas.Draw(image, 3, 2);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                // The 5×4 image sits at (3, 2), so it covers columns 3 to 7 and rows 2 to 5 of the
                // canvas.
                const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
                const uint32_t want = inside ? Pattern(x - 3, y - 2) & c.mask : kBackground;
                // Inside the image, only the bits the format keeps are compared; for format 16
                // those are 0xF8F8F8. Outside, the whole colour must still be the background.
                ASSERT_EQ(canvas.At(x, y) & (inside ? c.mask : 0xFFFFFF), want)
                    << "format " << c.code << " at " << x << "," << y;
            }
    }
}

TEST(IxaDrawToDCTest, RowsOfAnyStride) {
    IxaImage big(9, 7, F(22));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) big.SetPixel(x, y, Pattern(x, y));
    // A rectangle of a wider image, and rows stored bottom-up.
    IxaImage part;
    // part is the 4×3 window of big that starts at (2, 1), so canvas (x, y) should show Pattern(x
    // + 2, y + 1).
    part.AttachSubImage(big, 2, 1, 4, 3);
    std::vector<uint8_t> memory(3 * 4 * 3);
    // The pointer starts at the last of three 12-byte rows and the stride is -12. Image row 0 is
    // therefore the last row in memory, and each later row lies 12 bytes before it.
    IxaImage flipped(memory.data() + 2 * 12, 3, 3, F(20), -12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) flipped.SetPixelArgb32(x, y, Pattern(x, y));

    Canvas canvas(8, 8);
    canvas.Draw(part, 0, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(canvas.At(x, y), Pattern(x + 2, y + 1) & 0xFFFFFF) << x << "," << y;
    // The pixel just right of the 4-wide part must stay background, so the rest of big's row is
    // not drawn.
    EXPECT_EQ(canvas.At(4, 0), kBackground);
    canvas.Draw(flipped, 5, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(canvas.At(x + 5, y + 5), Pattern(x, y) & 0xFFFFFF) << x << "," << y;
}

TEST(IxaDrawToDCTest, LargeImagesAndEdges) {
    // Taller than one band of rows handed to the toolkit.
    IxaImage tall(2048, 2100, F(21));
    for (int y = 0; y < 2100; ++y)
        for (int x = 0; x < 2048; x += 511) tall.SetPixel(x, y, static_cast<uint32_t>(y) * 0x0101);
    // This paints columns 1 to 510 opaque 0x123456 over the whole height, between the first two
    // marked columns.
    tall.FillRect(1, 0, 510, 2100, 0xFF123456, kBlitFill);
    Canvas canvas(2048, 2100);
    canvas.Draw(tall, 0, 0);
    for (const int y : {0, 1, 2047, 2048, 2049, 2099}) {
        EXPECT_EQ(canvas.At(0, y), (static_cast<uint32_t>(y) * 0x0101) & 0xFFFFFF) << y;
        EXPECT_EQ(canvas.At(2044, y), (static_cast<uint32_t>(y) * 0x0101) & 0xFFFFFF) << y;
        EXPECT_EQ(canvas.At(300, y), 0x123456u) << y;
    }

    // Partly off the context, or without pixels: no harm done.
    IxaImage small(4, 4, F(22));
    small.Fill(0xFFFFFFFF);
    Canvas edge(4, 4);
    // Placed at (-2, 3) on a 4×4 canvas, only canvas columns 0 and 1 of row 3 are covered.
    // Everything else stays background.
    edge.Draw(small, -2, 3);
    EXPECT_EQ(edge.At(0, 3), 0xFFFFFFu);
    EXPECT_EQ(edge.At(2, 3), kBackground);
    EXPECT_EQ(edge.At(0, 2), kBackground);
    IxaImage empty(F(22));
    // The image has a format but no size, and drawing it must leave the canvas as it was.
    edge.Draw(empty, 0, 0);
    EXPECT_EQ(edge.At(1, 1), kBackground);
}

}  // namespace
