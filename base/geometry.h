// Plain rectangle and point values. The right and bottom edges (x + width,
// y + height) lie outside a rectangle; (0, 0, -1, -1) means "not chosen yet".
#pragma once

#include <cmath>
#include <cstdint>

struct IntRect {
    int32_t x = 0, y = 0, width = -1, height = -1;

    IntRect() = default;
    IntRect(int32_t x_, int32_t y_, int32_t w, int32_t h) : x(x_), y(y_), width(w), height(h) {}

    bool operator==(const IntRect& o) const = default;
    int32_t Right() const { return x + width; }
    int32_t Bottom() const { return y + height; }

    void Inflate(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        x -= left;
        y -= top;
        width += left + right;
        height += top + bottom;
    }
    // Overlap (rectangles that only touch do not overlap); all zeros when none.
    void Intersect(const IntRect& o);
    IntRect Intersection(const IntRect& o) const {
        IntRect r(*this);
        r.Intersect(o);
        return r;
    }
    // Bounding box; only a zero width or height marks a rectangle as empty.
    void Union(const IntRect& o);
};

struct FloatRect {
    float x = 0, y = 0, width = -1, height = -1;

    FloatRect() = default;
    FloatRect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
    explicit FloatRect(const struct DoubleRect& r);

    bool operator==(const FloatRect& o) const = default;
    void Intersect(const FloatRect& o);
};

struct DoubleRect {
    double x = 0, y = 0, width = -1, height = -1;

    DoubleRect() = default;
    DoubleRect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}

    bool operator==(const DoubleRect& o) const = default;
    // The integer rectangle covering this one (floor of the origin, ceiling of the far edges).
    IntRect ToIntRect() const {
        const double nx = std::floor(x), ny = std::floor(y);
        return IntRect(static_cast<int32_t>(nx), static_cast<int32_t>(ny),
                       static_cast<int32_t>(std::ceil(x + width) - nx),
                       static_cast<int32_t>(std::ceil(y + height) - ny));
    }
};

inline FloatRect::FloatRect(const DoubleRect& r)
    : x(static_cast<float>(r.x)), y(static_cast<float>(r.y)), width(static_cast<float>(r.width)),
      height(static_cast<float>(r.height)) {}

// The preview key hashes the raw bytes of these two.
static_assert(sizeof(IntRect) == 16, "IntRect must be four packed 32-bit fields");
static_assert(sizeof(FloatRect) == 16, "FloatRect must be four packed 32-bit fields");

struct DoublePoint {
    double x, y;
    DoublePoint(double x_, double y_) : x(x_), y(y_) {}
};

struct FloatPoint {
    float x, y;
    FloatPoint(float x_, float y_) : x(x_), y(y_) {}
    FloatPoint(double x_, double y_) : x(static_cast<float>(x_)), y(static_cast<float>(y_)) {}
    explicit FloatPoint(const DoublePoint& p) : FloatPoint(p.x, p.y) {}

    FloatPoint operator-(const FloatPoint& o) const { return FloatPoint(x - o.x, y - o.y); }
    // The factor is converted to float first; the product is computed in float.
    FloatPoint operator*(double factor) const {
        const float f = static_cast<float>(factor);
        return FloatPoint(x * f, y * f);
    }
};

struct IntPoint {
    int32_t x, y;
    IntPoint(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    // Truncates toward zero.
    explicit IntPoint(const FloatPoint& p) : x(static_cast<int32_t>(p.x)), y(static_cast<int32_t>(p.y)) {}
    bool operator==(const IntPoint& o) const = default;
};

namespace geometry_detail {
template <typename R>
void Intersect(R& a, const R& b) {
    if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) {
        const auto nx = a.x > b.x ? a.x : b.x;
        const auto ny = a.y > b.y ? a.y : b.y;
        const auto right = (a.x + a.width) < (b.x + b.width) ? a.x + a.width : b.x + b.width;
        const auto bottom = (a.y + a.height) < (b.y + b.height) ? a.y + a.height : b.y + b.height;
        a.x = nx;
        a.y = ny;
        a.width = right - nx;
        a.height = bottom - ny;
    } else {
        a.x = a.y = a.width = a.height = 0;
    }
}
}  // namespace geometry_detail

inline void IntRect::Intersect(const IntRect& o) { geometry_detail::Intersect(*this, o); }
inline void FloatRect::Intersect(const FloatRect& o) { geometry_detail::Intersect(*this, o); }

inline void IntRect::Union(const IntRect& o) {
    const bool thisSet = width != 0 && height != 0;
    const bool otherSet = o.width != 0 && o.height != 0;
    if (thisSet && otherSet) {
        const int32_t nx = x < o.x ? x : o.x;
        const int32_t ny = y < o.y ? y : o.y;
        const int32_t right = Right() > o.Right() ? Right() : o.Right();
        const int32_t bottom = Bottom() > o.Bottom() ? Bottom() : o.Bottom();
        *this = IntRect(nx, ny, right - nx, bottom - ny);
    } else if (otherSet) {
        *this = o;
    }
}
