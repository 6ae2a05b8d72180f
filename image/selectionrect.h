// A rectangle in pixels or in fractions of an image, with a valid flag, and
// the eight orientations (mirror, quarter turns) that a source image and its
// selections are mapped through.
#pragma once

#include <cstdint>

#include "base/geometry.h"

// The transformed pixel (X, Y) of a crop (cx, cy, cw, ch) is the source pixel
// x = cx + a0 (cw - 1) + a2 X + a4 Y, y = cy + a1 (ch - 1) + a3 X + a5 Y;
// indexed by mirror * 4 + clockwise quarter turns (the mirror comes first).
extern const int8_t kOrientationTable[8][6];

// The size of a transformed image.
struct IntSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const IntSize& o) const = default;
};

class SelectionRect : public FloatRect {
public:
    static constexpr int kRelative = 0;
    static constexpr int kPixels = 1;

    // Geometry (0, 0, -1, -1), not valid.
    explicit SelectionRect(int kind = kRelative) : kind(kind) {}
    static SelectionRect MakePixelRect() { return SelectionRect(kPixels); }
    static SelectionRect MakeRelativeRect() { return SelectionRect(kRelative); }
    // The other's geometry, marked valid, labelled with the kind (the other's
    // kind is not consulted).
    static SelectionRect MakePixelCopy(const FloatRect& other);
    static SelectionRect MakeRelativeCopy(const FloatRect& other);

    void Copy(const SelectionRect& other) { *this = other; }
    void Assign(const SelectionRect& other) { *this = other; }
    // Takes the geometry and marks it valid; the kind stays.
    void AssignGeometry(const FloatRect& other);

    bool IsPixels() const { return kind == kPixels; }
    bool IsValid() const { return valid; }

    // Where this rectangle lies after its W x H image is turned clockwise by
    // the quarter turns and then, with mirror, mirrored horizontally. Corners
    // are truncated toward zero; relative rectangles are mapped through
    // pixels (single precision). Kind and valid flag are kept.
    SelectionRect Transform(int32_t width, int32_t height, int32_t turns, bool mirror) const;

    int kind;
    bool valid = false;
};
