/*
 * Tests the SelectionRect constructors and copies, and its Transform mapping of a rectangle
 * through quarter turns and a mirror for a given image size. It also tests apImageTransform's
 * angle normalisation, checksum, command-line text and rounding of the crop to whole pixels. Each
 * test builds its own values, so no state is shared between them.
 */
#include "image/selectionrect.h"

#include <gtest/gtest.h>

#include "image/apimage.h"

namespace {

// EXPECT_FLOAT_EQ allows a few units in the last place, so relative fractions such as 0.5 compare
// without exact-bit equality.
void ExpectRect(const FloatRect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

TEST(SelectionRectTest, MadeAndCopied) {
    const SelectionRect fresh = SelectionRect::MakePixelRect();
    EXPECT_FALSE(fresh.valid);
    EXPECT_EQ(fresh.kind, SelectionRect::kPixels);
    // A fresh pixel rectangle is invalid, with a width and height of -1.
    ExpectRect(fresh, 0, 0, -1, -1);

    SelectionRect pixels = SelectionRect::MakePixelCopy(FloatRect(1, 2, 3, 4));
    EXPECT_TRUE(pixels.valid);
    // Relabelling only changes the kind; the numbers 1, 2, 3, 4 are not scaled into fractions.
    const SelectionRect relabelled = SelectionRect::MakeRelativeCopy(pixels);
    EXPECT_EQ(relabelled.kind, SelectionRect::kRelative);
    ExpectRect(relabelled, 1, 2, 3, 4);

    SelectionRect relative = SelectionRect::MakeRelativeRect();
    // Assigning geometry is what makes a rectangle valid.
    relative.AssignGeometry(FloatRect(0.5f, 0, 0.5f, 1));
    EXPECT_TRUE(relative.valid);
    EXPECT_EQ(relative.kind, SelectionRect::kRelative);
    SelectionRect copy;
    // Assign takes both the kind and the valid flag from the source.
    copy.Assign(pixels);
    EXPECT_EQ(copy.kind, SelectionRect::kPixels);
    EXPECT_TRUE(copy.valid);
}

// Moves the unit pixel (0, 0) of a 4 x 2 image. One turn puts it at (1, 0) in the turned image, a
// mirror alone puts it at (3, 0), and turn counts act modulo 4, so -1 and 3 agree, as do 4 and 0.
TEST(SelectionRectTest, TransformTable) {
    struct Case {
        int turns;
        bool mirror;
        float x, y;
    };
    // A 4 x 2 image, the pixel (0, 0).
    const Case cases[] = {{1, false, 1, 0}, {0, true, 3, 0}, {2, true, 0, 1}, {1, true, 0, 0},
                          {0, false, 0, 0}, {4, false, 0, 0}, {-1, false, 0, 3}, {3, false, 0, 3},
                          {2, false, 3, 1}};
    const SelectionRect pixel = SelectionRect::MakePixelCopy(FloatRect(0, 0, 1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "turns " << c.turns << " mirror " << c.mirror);
        // The width and height passed are those of the image before it is transformed.
        const SelectionRect r = pixel.Transform(4, 2, c.turns, c.mirror);
        ExpectRect(r, c.x, c.y, 1, 1);
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.kind, SelectionRect::kPixels);
    }
    // Fractions are truncated before mapping.
    ExpectRect(SelectionRect::MakePixelCopy(FloatRect(0.9f, 0, 1, 1)).Transform(4, 2, 1, false), 1, 0, 1, 1);
    // A relative rectangle maps through pixels.
    SelectionRect half = SelectionRect::MakeRelativeCopy(FloatRect(0.5f, 0, 0.5f, 1));
    // The valid flag is cleared to show that Transform carries the flag over rather than setting
    // it.
    half.valid = false;
    // The right half of a 10 x 6 image, turned once, becomes the bottom half (0, 0.5, 1, 0.5) and
    // stays relative.
    const SelectionRect turned = half.Transform(10, 6, 1, false);
    ExpectRect(turned, 0, 0.5f, 1, 0.5f);
    EXPECT_FALSE(turned.valid);
    EXPECT_EQ(turned.kind, SelectionRect::kRelative);
}

TEST(ImageTransformTest, RotationChecksumAndCommandLine) {
    apImageTransform t;
    // A default transform has a fixed checksum and produces no command line.
    EXPECT_EQ(t.GetChecksum(), 0x8015529Au);
    EXPECT_EQ(t.GetCommandLine(), "");
    t.Rotate(-90);
    // Angles are brought into 0-359 degrees: -90 becomes 270, and 450 becomes 90 after a Reset.
    EXPECT_EQ(t.GetAngle(), 270);
    t.Reset();
    t.Rotate(450);
    EXPECT_EQ(t.GetAngle(), 90);
    EXPECT_EQ(t.GetChecksum(), 0x00155AF0u);
    EXPECT_EQ(t.GetCommandLine(), "--rotate=\"90.00\" ");
    t.SetMirror(true);
    // The mirror option comes before the rotation in the command line.
    EXPECT_EQ(t.GetCommandLine(), "--fliphorz --rotate=\"90.00\" ");

    t.Reset();
    t.SetCrop(FloatRect(0.25f, 0.5f, 0.5f, 0.25f));
    // Crop values are printed without trailing zeros and separated by semicolons.
    EXPECT_EQ(t.GetCommandLine(), "--crop=\"0.25;0.5;0.5;0.25\" ");
}

TEST(ImageTransformTest, PixelCropStaysInsideTheSource) {
    BasicImageInfo info;
    info.Init(101, 101, PixelFormat::FromCode(20), 72, 72);
    apImageTransform t;
    t.ResetTo(info);
    EXPECT_EQ(t.GetPixelCrop(), IntRect(0, 0, 101, 101));
    EXPECT_FALSE(t.GetCrop().valid);

    t.SetCrop(FloatRect(0, 0, 0.25f, 0.5f));
    EXPECT_EQ(t.GetPixelCrop(), IntRect(0, 0, 25, 51));
    EXPECT_TRUE(t.GetCrop().valid);
    // Offset and size rounded apart would give 51 + 51 columns of 101.
    t.SetCrop(FloatRect(0.5f, 0.5f, 0.5f, 0.5f));
    // The offset 50.5 becomes 51 and the width becomes 50, so 51 + 50 = 101 ends exactly at the
    // source edge.
    EXPECT_EQ(t.GetPixelCrop(), IntRect(51, 51, 50, 50));
    // Narrower than half a pixel: still one pixel.
    t.SetCrop(FloatRect(0.999f, 0, 0.001f, 1));
    // 0.999 x 101 = 100.9 lands on column 100, and the width is held at one pixel.
    EXPECT_EQ(t.GetPixelCrop(), IntRect(100, 0, 1, 101));

    t.Rotate(90);
    // The size is reported after the turn: the 1 x 101 crop becomes 101 wide and 1 tall.
    EXPECT_EQ(t.GetSize(), (IntSize{101, 1}));
}

}  // namespace
