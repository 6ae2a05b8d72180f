/*
 * Checks that IxaImage picks row strides, keeps or drops its pixel block as Create, Attach and
 * AttachSubImage change it, and reads and writes pixels of every depth, clamping or wrapping at
 * the edges. Further tests pin the integer weights of GetKernelWeight, the sampling built on them
 * at 16.16 fixed-point positions, and area averages measured in 1/1024 of a pixel, including sums
 * too large for 32 bits. The last two tests drive ByteBuffer's growth and shrinking and its
 * copying of external data. Each test builds its own images and buffers; no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/bytebuffer.h"
#include "base/ixaimage.h"
#include "base/pixelconvert.h"

namespace {

// Turns a numeric format code into a PixelFormat so the tables below can list formats by number.
PixelFormat F(int code) { return PixelFormat::FromCode(code); }

// Shows which rows are padded to a multiple of four bytes and which are not: ten 3-byte pixels of
// format 20 give 32 bytes rather than 30, while format 4 keeps 5. A width of zero gives stride 0.
TEST(IxaImageTest, DefaultStrides) {
    const struct {
        int width, code, stride;
    } cases[] = {{10, 2, 2}, {10, 3, 3}, {10, 4, 5}, {10, 20, 32}, {10, 16, 20}, {10, 25, 60},
                 {10, 22, 40}, {3, 10, 4}, {1, 27, 8}, {0, 22, 0}};
    for (const auto& c : cases) {
        IxaImage image;
        // Create is given stride 0 in every case, so the stride it picks must match what
        // GetDefaultStride reports for the same width and format.
        ASSERT_TRUE(image.Create(c.width, 2, F(c.code), 0)) << c.code;
        EXPECT_EQ(image.GetStride(), c.stride) << c.width << " x format " << c.code;
        EXPECT_EQ(IxaImage::GetDefaultStride(c.width, F(c.code)), c.stride);
    }
    // The default constructor uses format 21; the format-only constructor keeps the format it was
    // given.
    EXPECT_EQ(IxaImage().GetFormat().m_code, 21);
    EXPECT_EQ(IxaImage(F(10)).GetFormat().m_code, 10);
}

// 200 x 50 four-byte pixels and 100 x 100 four-byte pixels are both 40000 bytes, so Create reuses
// the existing block instead of allocating a new one.
TEST(IxaImageTest, CreateKeepsBufferOfSameByteCount) {
    IxaImage image(200, 50, F(22));
    uint8_t* const block = image.GetBits();
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(image.Create(100, 100, F(22), 0));
    EXPECT_EQ(image.GetBits(), block);

    // Bottom-up rows in the same block: row 0 is the last row of the buffer.
    ASSERT_TRUE(image.Create(100, 100, F(22), -400));
    EXPECT_EQ(image.GetBits(), block + 99 * 400);
    EXPECT_EQ(image.GetPixelAddress(0, 99), block);
    image.SetPixel(0, 99, 0x11223344);
    uint32_t first;
    std::memcpy(&first, block, 4);
    EXPECT_EQ(first, 0x11223344u);

    // Same byte count in another format still keeps it.
    ASSERT_TRUE(image.Create(400, 100, F(10), 0));
    EXPECT_EQ(image.GetBits(), block);
    EXPECT_TRUE(image.OwnsPixels());

    // A zero size releases the block. Reads then return 0, writes do nothing, and SetSize
    // allocates again.
    ASSERT_TRUE(image.Create(0, 0, F(22), 0));
    EXPECT_EQ(image.GetBits(), nullptr);
    EXPECT_FALSE(image.OwnsPixels());
    EXPECT_EQ(image.GetPixel(0, 0), 0u);  // nothing to read
    image.SetPixel(0, 0, 1);
    EXPECT_TRUE(image.SetSize(4, 4));
    EXPECT_NE(image.GetBits(), nullptr);
}

// A failed Create leaves the image empty (width 0, no bits), so the later GetPixel reads 0 instead
// of stale pixels.
TEST(IxaImageTest, CreateRejectsSizesThatMakeNoImage) {
    IxaImage image(8, 8, F(22));
    EXPECT_FALSE(image.Create(-1, 8, F(22), 0));
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetBits(), nullptr);
    EXPECT_FALSE(image.Create(8, -1, F(22), 0));
    // Rows of 32 bytes cannot live 16 bytes apart.
    EXPECT_FALSE(image.Create(8, 8, F(22), 16));
    EXPECT_FALSE(image.Create(8, 8, F(22), -16));
    EXPECT_EQ(image.GetPixel(0, 0), 0u);

    // NewIxaImage returns null when Create fails. DeleteIxaImage nulls the caller's pointer and
    // accepts both a null pointer and a pointer to null.
    EXPECT_EQ(NewIxaImage(-5, 5, F(22)), nullptr);
    IxaImage* created = NewIxaImage(5, 5, F(22));
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->OwnsPixels());
    DeleteIxaImage(&created);
    EXPECT_EQ(created, nullptr);
    DeleteIxaImage(&created);
    DeleteIxaImage(nullptr);
}

// Attach wraps caller memory without owning it. Pixel (2, 1) sits at byte 16 + 2 x 4 = 24, and its
// value is stored least significant byte first.
TEST(IxaImageTest, AttachAndSubImage) {
    std::vector<uint8_t> memory(4 * 3 * 4, 0);
    IxaImage image(memory.data(), 4, 3, F(22));
    EXPECT_EQ(image.GetStride(), 16);
    EXPECT_FALSE(image.OwnsPixels());
    image.SetPixel(2, 1, 0xAABBCCDD);
    EXPECT_EQ(memory[16 + 8], 0xDD);
    EXPECT_EQ(memory[16 + 11], 0xAA);

    // Bottom-up memory: row 0 is the last row in memory.
    IxaImage flipped;
    // Starting at byte 32 with stride -16, row 0 is the buffer's last row and row 1 is at byte 16,
    // the same place as the top-down image's row 1. Row 2 is at byte 0.
    flipped.Attach(memory.data() + 32, 4, 3, F(22), -16);
    EXPECT_EQ(flipped.GetPixel(2, 1), 0xAABBCCDDu);
    flipped.SetPixel(0, 2, 0x01020304);
    EXPECT_EQ(memory[0], 0x04);

    IxaImage sub;
    // The sub-image starts at parent (1, 1) and keeps the parent's stride, so sub (1, 0) is parent
    // (2, 1) and sub (0, 1) is parent (1, 2).
    sub.AttachSubImage(image, 1, 1, 2, 2);
    EXPECT_EQ(sub.GetStride(), 16);
    EXPECT_EQ(sub.GetPixel(1, 0), 0xAABBCCDDu);
    sub.SetPixel(0, 1, 0x55);
    EXPECT_EQ(image.GetPixel(1, 2), 0x55u);
    // Reads outside the sub-image clamp to its own edge, not the parent's.
    EXPECT_EQ(sub.GetPixel(5, 0), 0xAABBCCDDu);

    // An owning image can narrow itself to a part of its own pixels.
    IxaImage owner(4, 4, F(10));
    owner.SetPixel(2, 3, 9);
    // Narrowing onto its own pixels moves parent (2, 3) to (0, 1) of the new view and keeps
    // ownership, so the block is not released.
    owner.AttachSubImage(owner, 2, 2, 2, 2);
    EXPECT_TRUE(owner.OwnsPixels());
    EXPECT_EQ(owner.GetPixel(0, 1), 9u);
}

// Only the 3 pixel bytes of each 4-byte source row are copied; the 0xEE padding is skipped. The
// copy goes into a new owned block with the requested stride of -8.
TEST(IxaImageTest, CreateFromCopiesRows) {
    const uint8_t source[] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};  // 3 pixels of 8 bits, stride 4
    IxaImage image;
    ASSERT_TRUE(image.CreateFrom(source, 3, 2, F(10), 4, -8));
    EXPECT_EQ(image.GetStride(), -8);
    EXPECT_TRUE(image.OwnsPixels());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image.GetPixel(x, y), source[y * 4 + x]);
}

// Pixel 3 of the one-bit format is bit 3 of byte 0 (0x08), and pixel 9 is bit 1 of byte 1 (0x02).
TEST(IxaImageTest, SubBytePixelsAreLeastSignificantFirst) {
    IxaImage bits(16, 1, F(7));
    std::memset(bits.GetBits(), 0, 2);
    bits.SetPixel(3, 0, 1);
    EXPECT_EQ(bits.GetBits()[0], 0x08);
    bits.SetPixel(9, 0, 1);
    EXPECT_EQ(bits.GetBits()[1], 0x02);
    bits.SetPixel(11, 0, 1);
    // With wrapping, -5 modulo 16 is 11, the pixel set just above. Without it, -5 clamps to pixel
    // 0 and 100 clamps to pixel 15, both still clear.
    EXPECT_EQ(bits.GetPixel(-5, 0, 0), 0u);                // clamps to pixel 0
    EXPECT_EQ(bits.GetPixel(-5, 0, kBlitWrap), 1u);        // wraps to pixel 11
    EXPECT_EQ(bits.GetPixel(100, 0, 0), 0u);               // pixel 15
    bits.SetPixel(3, 0, 0);
    EXPECT_EQ(bits.GetBits()[0], 0x00);

    // Pixel 1 takes the high nibble of byte 0 (0xA0), and pixel 2 the low nibble of byte 1.
    IxaImage nibbles(4, 2, F(9));
    std::memset(nibbles.GetBits(), 0, 2 * nibbles.GetStride());
    nibbles.SetPixel(1, 0, 0xA);
    nibbles.SetPixel(2, 0, 0x3);
    EXPECT_EQ(nibbles.GetBits()[0], 0xA0);
    EXPECT_EQ(nibbles.GetBits()[1], 0x03);
    // A value too wide for the pixel does not spill into its neighbour.
    nibbles.SetPixel(0, 0, 0x1F);
    EXPECT_EQ(nibbles.GetBits()[0], 0xAF);

    // In the two-bit format, pixel 2 occupies bits 4 and 5, so the value 3 becomes 0x30.
    IxaImage pairs(4, 1, F(8));
    pairs.GetBits()[0] = 0;
    pairs.SetPixel(2, 0, 3);
    EXPECT_EQ(pairs.GetBits()[0], 0x30);
    EXPECT_EQ(pairs.GetPixel(2, 0), 3u);
}

// Unwrapped writes one step past each edge must leave all 12 bytes of the 4 x 3 one-byte image at
// zero.
TEST(IxaImageTest, WritesOutsideAreIgnoredUnlessWrapped) {
    IxaImage image(4, 3, F(10));
    std::memset(image.GetBits(), 0, 12);
    for (const auto& p : {std::pair{4, 0}, std::pair{-1, 0}, std::pair{0, 3}, std::pair{0, -1}})
        image.SetPixel(p.first, p.second, 0x77, 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image.GetBits()[i], 0) << i;

    // With wrapping, (4, 0) lands on (0, 0) and (-1, -1) on (3, 2). The read at (-9, -7) also
    // reaches (3, 2), since -9 mod 4 = 3 and -7 mod 3 = 2.
    image.SetPixel(4, 0, 0x77, kBlitWrap);
    image.SetPixel(-1, -1, 0x66, kBlitWrap);
    EXPECT_EQ(image.GetPixel(0, 0), 0x77u);
    EXPECT_EQ(image.GetPixel(3, 2), 0x66u);
    EXPECT_EQ(image.GetPixel(-9, -7, kBlitWrap), 0x66u);
    EXPECT_EQ(image.GetPixel(7, 8), 0x66u);  // clamped to the corner

    // The 64-bit and ARGB writers also ignore positions outside the image.
    image.SetPixel64(-1, 0, 0x10, 0);
    image.SetPixelArgb32(-1, 0, 0xFFFFFFFF);
    EXPECT_EQ(image.GetPixel(3, 0), 0u);
}

TEST(IxaImageTest, RawPixelsOfEveryDepth) {
    // Format 20 keeps only the low 24 bits. The ARGB read adds an opaque alpha.
    IxaImage rgb(3, 2, F(20));
    rgb.SetPixel(2, 1, 0xAA123456);
    EXPECT_EQ(rgb.GetPixel(2, 1), 0x123456u);
    EXPECT_EQ(rgb.GetPixelAddress(2, 1)[0], 0x56);
    EXPECT_EQ(rgb.GetPixelArgb32(2, 1), 0xFF123456u);

    IxaImage deep(2, 2, F(25));
    deep.SetPixel64(1, 1, 0xFFFF'1111'2222'3333);
    EXPECT_EQ(deep.GetPixel64(1, 1), 0x1111'2222'3333u);  // 48 bits stored
    EXPECT_EQ(deep.GetPixel(1, 1), 0u);                     // raw 32-bit reads stop at 4 bytes
    // The 32-bit ARGB view takes the high byte of each 16-bit channel: 0x11, 0x22 and 0x33.
    EXPECT_EQ(deep.GetPixelArgb32(1, 1), 0xFF112233u);
    EXPECT_EQ(deep.GetPixelArgb64(1, 1), 0xFFFF'1111'2222'3333u);
    // Widening repeats each byte (0x80 becomes 0x8080, 0xFF becomes 0xFFFF). Alpha is dropped
    // because format 25 stores 48 bits.
    deep.SetPixelArgb32(0, 0, 0x80FF0080);
    EXPECT_EQ(deep.GetPixel64(0, 0), 0xFFFF'0000'8080u);
    deep.SetPixelArgb64(0, 1, 0x1234'5678'9ABC'DEF0);
    EXPECT_EQ(deep.GetPixel64(0, 1), 0x5678'9ABC'DEF0u);

    IxaImage wide(2, 1, F(27));
    wide.SetPixel64(1, 0, 0x0102'0304'0506'0708);
    EXPECT_EQ(wide.GetPixel64(1, 0), 0x0102'0304'0506'0708u);
    EXPECT_EQ(wide.GetPixel64(5, 0), 0x0102'0304'0506'0708u);
    // Here the high bytes of the four channels are 0x01, 0x03, 0x05 and 0x07. The read at (5, 0)
    // shows that column 5 clamps to column 1.
    EXPECT_EQ(wide.GetPixelArgb32(1, 0), 0x01030507u);

    // Smaller formats take a 64-bit value as their own raw pixel.
    IxaImage packed(2, 1, F(16));
    packed.SetPixel64(0, 0, 0x7C1F);
    EXPECT_EQ(packed.GetPixel(0, 0), 0x7C1Fu);
    EXPECT_EQ(packed.GetPixel64(0, 0), 0x7C1Fu);
}

// For example, in format 8 the grey 0x80 is stored as level 2 of 0 to 3, and level 2 reads back as
// 0xAA.
TEST(IxaImageTest, ArgbAccessOfGrayFormats) {
    // Each format stores an ARGB value and reads back the nearest it can hold.
    const struct {
        int code;
        uint32_t argb, stored, readBack;
    } cases[] = {
        {8, 0xFFFFFFFF, 3, 0xFFFFFFFF},       {8, 0xFF808080, 2, 0xFFAAAAAA},
        {9, 0xFFFFFFFF, 15, 0xFFFFFFFF},      {9, 0xFF888888, 8, 0xFF888888},
        {11, 0xFFFFFFFF, 65535, 0xFFFFFFFF},  {11, 0xFF808080, 0x8080, 0xFF808080},
        {12, 0x80FFFFFF, 0x80FF, 0x80FFFFFF}, {12, 0x40303030, 0x4030, 0x40303030},
        {13, 0x80FFFFFF, 0x8080FFFF, 0x80FFFFFF}, {13, 0x00101010, 0x00001010, 0x00101010},
        {2, 0xFFFFFFFF, 1, 0xFFFFFFFF},       {23, 0xFF00FF00, 0x00FF00FF, 0xFF00FF00},
    };
    // Pixel 1 is zeroed first so that the stored value comes only from SetPixelArgb32.
    for (const auto& c : cases) {
        IxaImage image(2, 1, F(c.code));
        image.SetPixel(1, 0, 0);
        image.SetPixelArgb32(1, 0, c.argb);
        EXPECT_EQ(image.GetPixel(1, 0), c.stored) << c.code << " " << std::hex << c.argb;
        EXPECT_EQ(image.GetPixelArgb32(1, 0), c.readBack) << c.code << " " << std::hex << c.argb;
    }

    // 64-bit ARGB into 16-bit alpha-gray goes through ConvertPixel's grey encoder.
    IxaImage alphaGray(1, 1, F(13));
    alphaGray.SetPixelArgb64(0, 0, 0xFFFF'FFFF'FFFF'FFFF);
    EXPECT_EQ(alphaGray.GetPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(alphaGray.GetPixelArgb64(0, 0), 0xFFFF'FFFF'FFFF'FFFFu);
}

// Distances are 16.16 fixed point (0x10000 is one pixel) and weights are scaled so that 16384 is
// one. For example, the B-spline gives 10922 and 2730 at 0 and one pixel: two thirds and one sixth
// of 16384, truncated. The box includes +0x8000 but excludes -0x8000. Each kernel is ORed with
// kBlitWrap to show that this bit does not change the weight.
TEST(IxaImageTest, KernelWeights) {
    const struct {
        BlitFlags kernel;
        int64_t distance;
        int32_t weight;
    } cases[] = {
        {kBlitKernelBox, 0, 16384},           {kBlitKernelBox, 0x10000, 0},
        {kBlitKernelBox, -0x7FFF, 16384},     {kBlitKernelBox, -0x8000, 0},
        {kBlitKernelBox, 0x8000, 16384},      {kBlitKernelBox, 0x8001, 0},
        {kBlitKernelTent, 0, 16384},          {kBlitKernelTent, 0x10000, 0},
        {kBlitKernelTent, -0x8000, 8192},     {kBlitKernelTent, 0xFFFF, 0},
        {kBlitKernelLagrange, 0, 16384},      {kBlitKernelLagrange, 0x10000, 0},
        {kBlitKernelLagrange, 0x8000, 9216},  {kBlitKernelLagrange, -0x18000, -1024},
        {kBlitKernelLagrange, 0x20000, 0},    {kBlitKernelBSpline, 0, 10922},
        {kBlitKernelBSpline, 0x10000, 2730},  {kBlitKernelBSpline, -0x10000, 2730},
        {kBlitKernelBSpline, 0x18000, 341},   {kBlitKernelBSpline, 0x20000, 0},
        {0xE0, 0, 10922},                     {0x80, 0x10000, 2730},
        {kBlitKernelBox, INT64_MIN, 0},       {kBlitKernelBSpline, INT64_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetKernelWeight(c.distance, c.kernel | kBlitWrap), c.weight)
            << std::hex << c.kernel << " at " << c.distance;
}

// Pixel i of a row holds an ARGB value that tells columns apart.
uint32_t Column(int64_t i) {
    // Bits 16 to 23 hold 7i mod 256 and the low byte holds i mod 256, so neighbouring columns
    // differ in two channels.
    return 0xFF000000u | static_cast<uint32_t>((i * 7) & 0xFF) << 16 | static_cast<uint32_t>(i & 0xFF);
}

TEST(IxaImageTest, SampleArgb32) {
    IxaImage image(4, 4, F(22));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image.SetPixel(x, y, Column(x) + static_cast<uint32_t>(y << 8));

    // Box: a whole position is that pixel; half-way takes the right or lower one.
    EXPECT_EQ(image.SampleArgb32(int64_t{1} << 16, int64_t{2} << 16, kBlitKernelBox), image.GetPixel(1, 2));
    // 0x18000 is column 1.5. At exactly half-way the box takes the higher column; at 0x17FFF it
    // stays on column 1.
    EXPECT_EQ(image.SampleArgb32(0x18000, 0, kBlitKernelBox), image.GetPixel(2, 0));
    EXPECT_EQ(image.SampleArgb32(0x17FFF, 0x18000, kBlitKernelBox), image.GetPixel(1, 2));
    // Tent half-way between two columns averages them.
    IxaImage pair(2, 1, F(22));
    pair.SetPixel(0, 0, 0xFF000000);
    pair.SetPixel(1, 0, 0xFFC8643C);
    // Averaging with black halves each channel: 0xC8/2 = 0x64, 0x64/2 = 0x32, 0x3C/2 = 0x1E.
    EXPECT_EQ(pair.SampleArgb32(0x8000, 0, kBlitKernelTent), 0xFF64321Eu);
    // Outside the image: clamped to the edge, or wrapped.
    EXPECT_EQ(pair.SampleArgb32(-0x30000, 0, kBlitKernelBox), 0xFF000000u);
    EXPECT_EQ(pair.SampleArgb32(0x30000, 5 << 16, kBlitKernelBox), 0xFFC8643Cu);
    // With wrapping, column 3 maps to 3 mod 2 = 1 and column 2 to 0. The tent at 1.5 then averages
    // column 1 with column 0.
    EXPECT_EQ(pair.SampleArgb32(0x30000, 0, kBlitKernelBox | kBlitWrap), 0xFFC8643Cu);
    EXPECT_EQ(pair.SampleArgb32(0x20000, 0, kBlitKernelBox | kBlitWrap), 0xFF000000u);
    EXPECT_EQ(pair.SampleArgb32(0x18000, 0, kBlitKernelTent | kBlitWrap), 0xFF64321Eu);

    // Kernels with weights summing to one keep a flat image; the B-spline's
    // truncated weights lose a little.
    IxaImage flat(5, 5, F(22));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) flat.SetPixel(x, y, 0xFFFFFFFF);
    EXPECT_EQ(flat.SampleArgb32(0x24000, 0x21000, kBlitKernelTent), 0xFFFFFFFFu);
    EXPECT_EQ(flat.SampleArgb32(0x20000, 0x20000, kBlitKernelLagrange), 0xFFFFFFFFu);
    // The B-spline's three taps sum to 2730 + 10922 + 2730 = 16382 per axis. 255 x (16382/16384)^2
    // is just under 255, so it truncates to 0xFE.
    EXPECT_EQ(flat.SampleArgb32(0x20000, 0x20000, kBlitKernelBSpline), 0xFEFEFEFEu);

    // Lagrange overshoot next to an edge is clamped.
    IxaImage edge(4, 1, F(22));
    edge.SetPixel(0, 0, 0xFF000000);
    edge.SetPixel(1, 0, 0xFF000000);
    edge.SetPixel(2, 0, 0xFFFFFFFF);
    edge.SetPixel(3, 0, 0xFFFFFFFF);
    // At 2.5 the taps 1.5 pixels away weigh -1024, that is -1/16. The sum is 255 x (9 + 9 - 1)/16
    // for columns 2, 3 and 3 (clamped), which exceeds 255 and is clamped to 0xFF. At 0.5 the one
    // negative white tap pushes the result below zero, and it is clamped to 0.
    const uint32_t over = edge.SampleArgb32(0x28000, 0, kBlitKernelLagrange);
    EXPECT_EQ(over & 0xFF, 0xFFu);
    const uint32_t under = edge.SampleArgb32(0x08000, 0, kBlitKernelLagrange);
    EXPECT_EQ(under & 0xFF, 0x00u);
}

TEST(IxaImageTest, SamplePixelOfDeepFormats) {
    // One white tap weighs 2^28 x 65535: beyond 32 bits.
    IxaImage image(3, 3, F(27));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) image.SetPixel64(x, y, 0xFFFF'FFFF'FFFF'FFFF);
    image.SetPixel64(1, 1, 0x8000'1234'0000'FFFF);
    // At a whole position the box returns exactly one pixel, with all four 16-bit lanes intact.
    EXPECT_EQ(image.SamplePixel(0x10000, 0x10000, kBlitKernelBox), 0x8000'1234'0000'FFFFu);
    EXPECT_EQ(image.SamplePixel(0, 0, kBlitKernelBox), 0xFFFF'FFFF'FFFF'FFFFu);
    // Tent half-way between (0, 0) and (1, 0).
    image.SetPixel64(0, 0, 0x0000'0000'0000'0000);
    image.SetPixel64(1, 0, 0xFFFF'8000'4000'0002);
    // Each lane is halved against black: 0xFFFF to 0x7FFF, 0x8000 to 0x4000, 0x4000 to 0x2000, and
    // 2 to 1.
    EXPECT_EQ(image.SamplePixel(0x8000, 0, kBlitKernelTent), 0x7FFF'4000'2000'0001u);

    // Three lanes for a 48-bit format; nothing above them.
    IxaImage rgb48(2, 1, F(25));
    rgb48.SetPixel64(0, 0, 0xFFFF'FFFF'FFFF);
    rgb48.SetPixel64(1, 0, 0xFFFF'FFFF'FFFF);
    EXPECT_EQ(rgb48.SamplePixel(0x8000, 0, kBlitKernelTent), 0xFFFF'FFFF'FFFFu);
    EXPECT_EQ(rgb48.SamplePixel(0x8000, 0, kBlitKernelLagrange), 0xFFFF'FFFF'FFFFu);

    // Shallow formats sample in ARGB and convert.
    IxaImage gray(2, 1, F(10));
    gray.SetPixel(0, 0, 0);
    gray.SetPixel(1, 0, 200);
    // The grey values go through ARGB and back: (0 + 200)/2 = 100.
    EXPECT_EQ(gray.SamplePixel(0x8000, 0, kBlitKernelTent), 100u);
}

// Column 32768 at 16.16 is 2^31, which is past the int32 range, so positions are passed as int64.
TEST(IxaImageTest, SamplingBeyond32768Pixels) {
    // 16.16 positions of columns from 32768 on need more than 31 bits.
    constexpr int kWidth = 70000;
    IxaImage row(kWidth, 1, F(22));
    for (int x = 0; x < kWidth; ++x) row.SetPixel(x, 0, Column(x));
    for (int64_t column : {int64_t{32767}, int64_t{32768}, int64_t{40000}, int64_t{65535}, int64_t{69998}}) {
        const int64_t pos = column << 16;
        EXPECT_EQ(row.SampleArgb32(pos, 0, kBlitKernelBox), Column(column)) << column;
        const uint32_t a = Column(column), b = Column(column + 1);
        // The tent at half-way averages the two columns channel by channel, with integer division.
        const uint32_t mid = 0xFF000000u | ((((a >> 16) & 0xFF) + ((b >> 16) & 0xFF)) / 2) << 16 |
                             (((a & 0xFF) + (b & 0xFF)) / 2);
        EXPECT_EQ(row.SampleArgb32(pos + 0x8000, 0, kBlitKernelTent), mid) << column;
        EXPECT_EQ(row.SampleArgb32(pos + 0x8000, 0, kBlitKernelBox), b) << column;
    }
    // Wrapping a position far past the image lands on the right column.
    EXPECT_EQ(row.SampleArgb32((int64_t{kWidth} * 3 + 12345) << 16, 0, kBlitKernelBox | kBlitWrap), Column(12345));

    // The same down a column of a deep image.
    IxaImage column(1, kWidth, F(27));
    for (int y = 0; y < kWidth; ++y)
        column.SetPixel64(0, y, static_cast<uint64_t>(y & 0xFFFF) | (uint64_t{0xFFFF} << 48));
    EXPECT_EQ(column.SamplePixel(0, int64_t{50000} << 16, kBlitKernelBox), 50000u | (uint64_t{0xFFFF} << 48));
    // (40000 + 40001)/2 truncates to 40000 in the low lane. Alpha stays 0xFFFF.
    EXPECT_EQ(column.SamplePixel(0, (int64_t{40000} << 16) + 0x8000, kBlitKernelTent),
              (40000u + 40001u) / 2 | (uint64_t{0xFFFF} << 48));
}

// Area positions and sizes are in units of 1/1024 of a pixel, so 1024 x 1024 at the origin is
// exactly pixel (0, 0).
TEST(IxaImageTest, AreaAverages) {
    IxaImage image(4, 2, F(22));
    const uint32_t pixels[2][4] = {{0xFF102030, 0x80304050, 0x00FFFFFF, 0xFF000000},
                                   {0x00000000, 0xFFFFFFFF, 0x10101010, 0x20202020}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) image.SetPixel(x, y, pixels[y][x]);

    EXPECT_EQ(image.GetAreaAverage32(0, 0, 1024, 1024), 0xFF102030u);
    // Channels are averaged without weighting by alpha: (0xFF + 0x80)/2 = 0xBF and (0x10 + 0x30)/2
    // = 0x20.
    EXPECT_EQ(image.GetAreaAverage32(0, 0, 2048, 1024), 0xBF203040u);
    EXPECT_EQ(image.GetAreaAverage32(512, 0, 1024, 1024), 0xBF203040u);
    // Half of pixel (0, 0) and half of the transparent black pixel below it halve every channel:
    // 0xFF to 0x7F, 0x10 to 0x08.
    EXPECT_EQ(image.GetAreaAverage32(0, 512, 1024, 1024), 0x7F081018u);
    // Pixel (1, 0) averaged with white below it: (0x30 + 0xFF)/2 = 0x97 and (0x80 + 0xFF)/2 =
    // 0xBF.
    EXPECT_EQ(image.GetAreaAverage32(1024, 0, 1024, 2048), 0xBF979FA7u);
    // A quarter of pixel 0 and three quarters of pixel 1.
    EXPECT_EQ(image.GetAreaAverage32(768, 0, 1024, 1024), 0x9F283848u);
    // An empty area in either direction gives 0 rather than dividing by zero.
    EXPECT_EQ(image.GetAreaAverage32(0, 0, 0, 1024), 0u);
    EXPECT_EQ(image.GetAreaAverage32(0, 0, 1024, 0), 0u);
    // Areas past the edge read the edge pixels.
    EXPECT_EQ(image.GetAreaAverage32(8192, 8192, 1024, 1024), 0x20202020u);

    uint64_t sums[4] = {0, 0, 0, 0};
    // The span covers 512 units of pixel 0 and 1024 of pixel 1, and the call returns their total
    // of 1536. sums[0] collects bits 16 to 23 of each pixel, and sums[3] the top byte.
    EXPECT_EQ(image.SumSpan32(512, 1536, 0, sums), 1536);
    EXPECT_EQ(sums[0], 512u * 0x10 + 1024u * 0x30);
    EXPECT_EQ(sums[3], 512u * 0xFF + 1024u * 0x80);
}

TEST(IxaImageTest, AreaAveragesOfLargeAreas) {
    // A first row of 17 white pixels already weighs more than 32 bits hold.
    IxaImage white(64, 64, F(22));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) white.SetPixel(x, y, 0xFFFFFFFF);
    // Each full pixel weighs 1024 x 1024 in the sum. 17 white pixels give 17 x 1048576 x 255,
    // about 4.55e9, which exceeds 2^32; 16 pixels would still fit.
    EXPECT_EQ(white.GetAreaAverage32(0, 0, 17 * 1024, 1024), 0xFFFFFFFFu);
    EXPECT_EQ(white.GetAreaAverage32(0, 0, 64 * 1024, 64 * 1024), 0xFFFFFFFFu);
    EXPECT_EQ(white.GetAreaAverage32(300, 700, 63 * 1024, 63 * 1024 - 5), 0xFFFFFFFFu);

    IxaImage deep(64, 64, F(27));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) deep.SetPixel64(x, y, 0xFFFF'FFFF'FFFF'FFFF);
    deep.SetPixel64(0, 0, 0);
    // Starting one pixel in skips the black pixel at (0, 0), so the average stays full white.
    EXPECT_EQ(deep.GetAreaAverage64(1024, 0, 63 * 1024, 64 * 1024), 0xFFFF'FFFF'FFFF'FFFFu);
    EXPECT_EQ(deep.GetAreaAverage64(0, 0, 1024, 1024), 0u);
    // Black beside white halves each 16-bit lane to 0x7FFF.
    EXPECT_EQ(deep.GetAreaAverage64(0, 0, 2048, 1024), 0x7FFF'7FFF'7FFF'7FFFu);

    // Shallow formats give their raw value as two lanes.
    IxaImage gray(2, 1, F(11));
    gray.SetPixel(0, 0, 0x1000);
    gray.SetPixel(1, 0, 0x3000);
    // (0x1000 + 0x3000)/2 = 0x2000.
    EXPECT_EQ(gray.GetAreaAverage64(0, 0, 2048, 1024), 0x2000u);
}

TEST(ByteBufferTest, Resize) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    ASSERT_TRUE(buffer.Resize(300, 0));
    // A size of 300 gets a 512-byte block.
    EXPECT_EQ(buffer.Capacity(), 512u);
    EXPECT_EQ(buffer.Size(), 300u);
    for (int i = 0; i < 300; ++i) buffer.Data()[i] = static_cast<uint8_t>(i);

    // 10 < 512 / 4: a smaller block, keeping what fits.
    ASSERT_TRUE(buffer.Resize(10, 4));
    EXPECT_EQ(buffer.Capacity(), 256u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer.Data()[i], i);
    uint8_t* const block = buffer.Data();
    // 100 bytes fit in the 256-byte block, so no new block is taken.
    ASSERT_TRUE(buffer.Resize(100, 0));
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Size(), 100u);
    // Growing to 1000 takes a 1024-byte block and carries over the bytes held so far.
    ASSERT_TRUE(buffer.Resize(1000, 0));
    EXPECT_EQ(buffer.Capacity(), 1024u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer.Data()[i], i);

    // After Free the buffer can still allocate again.
    buffer.Free();
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
    ASSERT_TRUE(buffer.Resize(8, 0));
    EXPECT_NE(buffer.Data(), nullptr);
}

// m_external marks data the buffer did not allocate. Shrinking keeps that pointer; growing copies
// into an owned block, clears the flag and leaves the outside array untouched.
TEST(ByteBufferTest, ExternalDataIsCopiedNotFreed) {
    uint8_t outside[16];
    for (int i = 0; i < 16; ++i) outside[i] = static_cast<uint8_t>(100 + i);
    ByteBuffer buffer;
    buffer.m_data = outside;
    buffer.m_size = 16;
    buffer.m_capacity = 16;
    buffer.m_external = true;
    ASSERT_TRUE(buffer.Resize(12, 0));
    EXPECT_EQ(buffer.Data(), outside);
    ASSERT_TRUE(buffer.Resize(40, 0));
    EXPECT_NE(buffer.Data(), outside);
    EXPECT_FALSE(buffer.m_external);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(buffer.Data()[i], 100 + i);
    EXPECT_EQ(outside[0], 100);
}

}  // namespace
