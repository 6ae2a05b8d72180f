/*
 * Builds selection rectangles of a chosen kind from plain geometry and maps one through an
 * orientation: relative values are scaled to pixels, two opposite corner pixels go through a table
 * row, and their bounding box, scaled back, is the result.
 */
#include "image/selectionrect.h"

#include <algorithm>

const int8_t kOrientationTable[8][6] = {
    {0, 0, 1, 0, 0, 1},  {0, 1, 0, -1, 1, 0}, {1, 1, -1, 0, 0, -1}, {1, 0, 0, 1, -1, 0},
    {1, 0, -1, 0, 0, 1}, {1, 1, 0, -1, -1, 0}, {0, 1, 1, 0, 0, -1}, {0, 0, 0, 1, 1, 0},
};

SelectionRect SelectionRect::MakePixelCopy(const FloatRect& other) {
    SelectionRect r(kPixels);
    r.AssignGeometry(other);
    return r;
}

SelectionRect SelectionRect::MakeRelativeCopy(const FloatRect& other) {
    SelectionRect r(kRelative);
    r.AssignGeometry(other);
    return r;
}

void SelectionRect::AssignGeometry(const FloatRect& other) {
    x = other.x;
    y = other.y;
    width = other.width;
    height = other.height;
    valid = true;
}

SelectionRect SelectionRect::Transform(int32_t imageWidth, int32_t imageHeight, int32_t turns, bool mirror) const {
    SelectionRect r = *this;
    const bool relative = kind == kRelative;
    if (relative) {
        r.x *= static_cast<float>(imageWidth);
        r.width *= static_cast<float>(imageWidth);
        r.y *= static_cast<float>(imageHeight);
        r.height *= static_cast<float>(imageHeight);
    }
    // Any turn count folds into 0..3 by its low bits: 1 gives 3, -1 gives 1, 4 gives 0.
    const int t = (-turns) & 3;
    const int8_t* a = kOrientationTable[(mirror ? 4 : 0) + t];
    // On odd values the sides swap, so A and B are the width and height after the turns.
    const int32_t A = (t & 1) ? imageHeight : imageWidth;
    const int32_t B = (t & 1) ? imageWidth : imageHeight;
    const int32_t x0 = static_cast<int32_t>(r.x);
    const int32_t y0 = static_cast<int32_t>(r.y);
    // Inclusive corners: x 10 and width 5 give x1 14, and the +1 below turns the span back into 5.
    const int32_t x1 = static_cast<int32_t>(r.x + r.width - 1);
    const int32_t y1 = static_cast<int32_t>(r.y + r.height - 1);
    const int32_t X0 = a[0] * (A - 1) + a[2] * x0 + a[4] * y0;
    const int32_t Y0 = a[1] * (B - 1) + a[3] * x0 + a[5] * y0;
    const int32_t X1 = a[0] * (A - 1) + a[2] * x1 + a[4] * y1;
    const int32_t Y1 = a[1] * (B - 1) + a[3] * x1 + a[5] * y1;
    r.x = static_cast<float>(std::min(X0, X1));
    r.y = static_cast<float>(std::min(Y0, Y1));
    r.width = static_cast<float>(std::max(X0, X1) - std::min(X0, X1) + 1);
    r.height = static_cast<float>(std::max(Y0, Y1) - std::min(Y0, Y1) + 1);
    if (relative) {
        r.x /= static_cast<float>(A);
        r.width /= static_cast<float>(A);
        r.y /= static_cast<float>(B);
        r.height /= static_cast<float>(B);
    }
    return r;
}
