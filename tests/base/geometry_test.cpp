/*
 * Checks the integer, float and double rectangle and point types: the default rectangle (0, 0, -1,
 * -1), intersection and union including empty, touching and 32-bit-overflowing rectangles,
 * inflation by four edges, and conversions between the three precisions. Table-driven cases run
 * through ExpectRect, which prints all four fields on failure so a mismatch shows which edge is
 * off.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/geometry.h"

namespace {

void ExpectRect(const IntRect& r, int x, int y, int w, int h) {
    // Streams the fields of the actual rectangle on failure, so the message shows the values that
    // were produced.
    EXPECT_EQ(r, IntRect(x, y, w, h)) << "got " << r.x << "," << r.y << "," << r.width << "," << r.height;
}

TEST(GeometryTest, Defaults) {
    // A width and height of -1 mark the default as distinct from the all-zero rectangle that an
    // empty intersection returns.
    ExpectRect(IntRect(), 0, 0, -1, -1);
    EXPECT_EQ(FloatRect(), FloatRect(0, 0, -1, -1));
    EXPECT_EQ(DoubleRect(), DoubleRect(0, 0, -1, -1));
}

TEST(GeometryTest, Intersect) {
    struct Case { IntRect a, b, expected; };
    // Each row is a, b and the expected result of a ∩ b. Whenever there is no overlap the result
    // is (0, 0, 0, 0), not a zero-width rectangle at the touching edge. In the INT_MAX rows, the
    // right edge of a (10 + INT_MAX) does not fit in an int, yet b still comes back whole.
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},  // touching only
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{5, 5, 10, 10}, {0, 0, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},   // contained
        {{0, 0, 10, 10}, {0, 20, 10, 10}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {}, {0, 0, 0, 0}},             // the default overlaps nothing
        // Edges beyond 32 bits must not wrap.
        {{10, 10, INT_MAX, INT_MAX}, {100, 100, 10, 10}, {100, 100, 10, 10}},
        {{-5, -5, INT_MAX, INT_MAX}, {INT_MAX - 20, 0, 10, 10}, {INT_MAX - 20, 0, 10, 10}},
    };
    // Each case is checked twice, in place through Intersect and through the const Intersection.
    // The last check shows that Intersection leaves its source unchanged.
    for (const Case& c : cases) {
        IntRect r = c.a;
        r.Intersect(c.b);
        ExpectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
        const IntRect copy = c.a;
        ExpectRect(copy.Intersection(c.b), c.expected.x, c.expected.y, c.expected.width, c.expected.height);
        EXPECT_EQ(copy, c.a);
    }

    FloatRect f(0, 0, 10, 10);
    f.Intersect(FloatRect(2.5f, 10, 5, 5));
    // At y = 10 the two rectangles only touch, so the float version also collapses to all zeros.
    EXPECT_EQ(f, FloatRect(0, 0, 0, 0));
    f = FloatRect(0, 0, 10, 10);
    f.Intersect(FloatRect(2.5f, 9.5f, 5, 5));
    // The overlap runs from y = 9.5 to 10, which gives a height of 0.5.
    EXPECT_EQ(f, FloatRect(2.5f, 9.5f, 5, 0.5f));
}

TEST(GeometryTest, UnionAndInflate) {
    struct Case { IntRect a, b, expected; };
    // An empty side, with a zero width or height, adds nothing, but the default with its -1 size
    // does take part. Its origin stretches {2,2,3,3} out to (0,0,5,5). Last row: left -4, top 0,
    // right max(-2, 1) = 1, bottom max(8, 1) = 8, which gives (-4, 0, 5, 8).
    const Case cases[] = {
        {{0, 0, 0, 5}, {2, 2, 3, 3}, {2, 2, 3, 3}},     // empty this: becomes the other
        {{}, {2, 2, 3, 3}, {0, 0, 5, 5}},               // the default takes part
        {{2, 2, 3, 3}, {0, 0, 5, 0}, {2, 2, 3, 3}},     // empty other: unchanged
        {{0, 0, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {20, 30, 5, 5}, {0, 0, 25, 35}},
        {{-4, 6, 2, 2}, {0, 0, 1, 1}, {-4, 0, 5, 8}},
    };
    for (const Case& c : cases) {
        IntRect r = c.a;
        r.Union(c.b);
        ExpectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
    }

    IntRect r(10, 10, 5, 5);
    // The arguments move the left, top, right and bottom edges outward. From (10,10,5,5), x drops
    // by 1 and y by 2, the width grows by 1 + 3 = 4, and the height grows by 2 + 4 = 6.
    r.Inflate(1, 2, 3, 4);
    ExpectRect(r, 9, 8, 9, 11);
    r.Inflate(-1, -2, -3, -4);
    ExpectRect(r, 10, 10, 5, 5);
}

TEST(GeometryTest, Conversions) {
    struct Case { DoubleRect d; IntRect expected; };
    // ToIntRect rounds outward to cover every pixel the double rectangle touches. Take {-2.25,
    // -1.75, 0.5, 0.5}: left floor(-2.25) = -3, right ceil(-1.75) = -1, so the width is 2. Top
    // floor(-1.75) = -2, bottom ceil(-1.25) = -1, so the height is 1.
    const Case cases[] = {
        {{0.5, 0.5, 1.0, 1.0}, {0, 0, 2, 2}},
        {{-0.5, 0, 1, 1}, {-1, 0, 2, 1}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{-2.25, -1.75, 0.5, 0.5}, {-3, -2, 2, 1}},
    };
    for (const Case& c : cases) {
        const IntRect r = c.d.ToIntRect();
        ExpectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height);
    }

    EXPECT_EQ(FloatRect(DoubleRect(0.1, 1, 2, 3)), FloatRect(0.1f, 1, 2, 3));

    // Unlike the rectangle conversion, a point truncates toward zero, so -1.7 becomes -1 and not
    // -2.
    EXPECT_EQ(IntPoint(FloatPoint(-1.7f, 2.7f)), IntPoint(-1, 2));
    const FloatPoint fp(DoublePoint(0.1, -2.5));
    EXPECT_EQ(fp.x, 0.1f);
    EXPECT_EQ(fp.y, -2.5f);
    const FloatPoint diff = FloatPoint(5.0f, 1.0f) - FloatPoint(1.5f, 3.0f);
    EXPECT_EQ(diff.x, 3.5f);
    EXPECT_EQ(diff.y, -2.0f);
    // The factor goes to float before the multiplication: 3 * 1.1 computed in
    // double and then narrowed would be a different float.
    const FloatPoint scaled = FloatPoint(3.0f, 7.0f) * 1.1;
    EXPECT_EQ(scaled.x, 3.0f * 1.1f);
    // This makes sure the two orders of rounding really differ for this value, so that the line
    // above can tell them apart.
    EXPECT_NE(scaled.x, static_cast<float>(3.0 * 1.1));
    EXPECT_EQ(scaled.y, 7.0f * 1.1f);
}

}  // namespace
