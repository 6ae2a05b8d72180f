// Plain rectangle and point values. The right and bottom edges (x + width,
// y + height) lie outside a rectangle; (0, 0, -1, -1) means "not chosen yet".
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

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
static_assert(std::is_trivially_copyable_v<IntRect> && std::is_standard_layout_v<IntRect>);
static_assert(std::is_trivially_copyable_v<FloatRect> && std::is_standard_layout_v<FloatRect>);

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
// Edges are summed in 64 bits for integer rectangles so that a far-reaching
// rectangle (such as one meaning "everything") cannot overflow.
template <typename T>
using Edge = std::conditional_t<std::is_integral_v<T>, int64_t, T>;

template <typename R>
void Intersect(R& a, const R& b) {
    using T = decltype(a.x);
    using E = Edge<T>;
    const E ar = E(a.x) + a.width, ab = E(a.y) + a.height;
    const E br = E(b.x) + b.width, bb = E(b.y) + b.height;
    if (a.x < br && b.x < ar && a.y < bb && b.y < ab) {
        const T nx = a.x > b.x ? a.x : b.x;
        const T ny = a.y > b.y ? a.y : b.y;
        const E right = ar < br ? ar : br;
        const E bottom = ab < bb ? ab : bb;
        a.x = nx;
        a.y = ny;
        a.width = static_cast<T>(right - nx);
        a.height = static_cast<T>(bottom - ny);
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
        const int64_t right = std::max(int64_t{x} + width, int64_t{o.x} + o.width);
        const int64_t bottom = std::max(int64_t{y} + height, int64_t{o.y} + o.height);
        *this = IntRect(nx, ny, static_cast<int32_t>(right - nx), static_cast<int32_t>(bottom - ny));
    } else if (otherSet) {
        *this = o;
    }
}
