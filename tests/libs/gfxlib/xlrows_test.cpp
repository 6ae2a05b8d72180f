// The XL scaler's fast road against its pixel-by-pixel reference road: the
// same samples bit for bit over sizes, scales, presets and channel counts,
// in every instruction set the processor has; and its edge-directed value
// against the reference form.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "tests/libs/gfxlib/xlscaler_support.h"

using namespace xltest;

namespace {

// A source that takes every branch of the refinement: the test pattern (hard
// edge, ramp, lines, texture, skin patch), with sine waves of changing
// direction over the texture and a few full-range spikes.
void FillBusy(IxaImage& image) {
    if (image.GetFormat().GetBitsPerChannel() == 8) {
        // Bytes: blocks of dark and light with noise.
        for (int32_t y = 0; y < image.GetHeight(); ++y) {
            uint8_t* row = image.GetPixelAddress(0, y);
            for (int32_t i = 0; i < image.GetWidth() * image.GetFormat().GetBytesPerPixel(); ++i)
                row[i] = static_cast<uint8_t>(((i / 9 + y / 5) % 2 ? 220 : 30) + (i * 7 + y * 13) % 23);
        }
        return;
    }
    FillPattern(image);
    const int32_t n = image.GetFormat().GetChannelCount();
    const int32_t spp = image.GetFormat().GetBytesPerPixel() / 2;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetPixelAddress(0, y));
        for (int32_t x = 24; x < image.GetWidth(); ++x)
            for (int32_t c = 0; c < n; ++c) {
                double v = 32768 + 30000 * std::sin(x * (0.37 + 0.1 * c) + y * 0.11 * c) * std::cos(y * 0.23);
                if ((x * 31 + y * 17 + c) % 53 == 0) v = (x + c) % 2 ? 65535 : 0;
                row[x * spp + c] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
            }
    }
}

struct Case {
    const char* name;
    int32_t format;
    int32_t sourceWidth, sourceHeight;
    int32_t destWidth, destHeight;
    double sourceX, sourceY, sourceW, sourceH;  // sourceW 0: the whole source
    double sharpness, edge, detail;
    bool skin;
};

// Sharpness of a preset's "Sharpness" value: sqrtf(v) x 0.15.
double Sharp(double v) { return std::sqrt(static_cast<float>(v)) * 0.15f; }

// Outputs wider than a stretch of the fast road (128 pixels) in the first
// and the cropped case.
const Case kCases[] = {
    {"rgb 4x Text", 25, 36, 16, 144, 64, 0, 0, 0, 0, Sharp(100), 1.0, 0.0, true},
    {"rgb 2x Generic", 25, 32, 20, 64, 40, 0, 0, 0, 0, Sharp(90), 0.4, 0.3, true},
    {"rgb 3.3x Photo - Detailed", 25, 30, 14, 99, 46, 0, 0, 0, 0, Sharp(95), 0.35, 0.45, true},
    {"argb 2.5x Photo - Soft", 27, 30, 16, 75, 40, 0, 0, 0, 0, Sharp(75), 0.1, 0.1, true},
    {"padded rgb 4x Text, no skin", 26, 28, 12, 112, 48, 0, 0, 0, 0, Sharp(100), 1.0, 0.0, false},
    {"grey 3x Reduce noise", 11, 30, 16, 90, 48, 0, 0, 0, 0, Sharp(0), 0.0, 0.6, true},
    {"alpha grey 1.7x Graphics", 13, 36, 20, 61, 34, 0, 0, 0, 0, Sharp(100), 0.8, 0.1, true},
    {"cmyk 2x Generic", 28, 30, 16, 60, 32, 0, 0, 0, 0, Sharp(90), 0.4, 0.3, true},
    {"8-bit rgb 2x Photo - Detailed", 20, 30, 16, 60, 32, 0, 0, 0, 0, Sharp(95), 0.35, 0.45, true},
    {"rgb 1x Downsize", 25, 40, 24, 40, 24, 0, 0, 0, 0, Sharp(10), 0.0, 0.0, true},
    {"rgb 0.6x Downsize", 25, 50, 40, 30, 24, 0, 0, 0, 0, Sharp(10), 0.0, 0.0, true},
    {"rgb 0.2x reduction", 25, 60, 40, 12, 8, 0, 0, 0, 0, Sharp(50), 0.5, 0.5, true},
    {"rgb crop at fractions 5.1x", 25, 40, 24, 150, 50, 3.37, 2.61, 29.3, 9.8, Sharp(60), 0.7, 0.2, true},
    {"argb shrinking x, growing y", 27, 60, 16, 40, 56, 0.5, 0, 0, 0, Sharp(40), 0.6, 0.8, false},
};

class XlRowsTest : public testing::Test {
protected:
    void TearDown() override { xl::SetRowKernels(xl::GetBestRowKernels()); }

    static std::vector<xl::RowKernels> FastSets() {
        std::vector<xl::RowKernels> sets;
        for (xl::RowKernels set : {xl::RowKernels::kBaseline, xl::RowKernels::kAvx2})
            if (xl::IsRowKernelsSupported(set)) sets.push_back(set);
        return sets;
    }

    static std::unique_ptr<IxaImage> Render(XlHost& host, xl::RowKernels set, bool refine = true,
                                            const IntRect* part = nullptr) {
        EXPECT_TRUE(xl::SetRowKernels(set));
        return RunXl(host, refine, part);
    }
};

// The same bytes in rectangle r (the whole image without one).
bool SameImage(const IxaImage& a, const IxaImage& b, std::string* where, const IntRect* r = nullptr) {
    const IntRect area = r ? *r : IntRect(0, 0, a.GetWidth(), a.GetHeight());
    const int32_t bpp = a.GetFormat().GetBytesPerPixel(), bytes = area.width * bpp;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        const uint8_t *p = a.GetPixelAddress(area.x, y), *q = b.GetPixelAddress(area.x, y);
        if (std::memcmp(p, q, bytes) == 0) continue;
        const int32_t i = static_cast<int32_t>(std::mismatch(p, p + bytes, q).first - p);
        *where = "pixel " + std::to_string(area.x + i / bpp) + ", " + std::to_string(y);
        return false;
    }
    return true;
}

TEST_F(XlRowsTest, FastRoadEqualsTheReference) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        XlHost host(c.sourceWidth, c.sourceHeight, PixelFormat::FromCode(c.format));
        FillBusy(host.image);
        host.Scale(c.destWidth, c.destHeight, c.sharpness, c.edge, c.detail, c.skin);
        if (c.sourceW > 0) {
            host.Set("sourceX", c.sourceX);
            host.Set("sourceY", c.sourceY);
            host.Set("sourceWidth", c.sourceW);
            host.Set("sourceHeight", c.sourceH);
        } else if (c.sourceX > 0) {
            host.Set("sourceX", c.sourceX);
            host.Set("sourceWidth", c.sourceWidth - c.sourceX);
        }
        for (bool refine : {true, false}) {
            const auto reference = Render(host, xl::RowKernels::kReference, refine);
            for (xl::RowKernels set : FastSets()) {
                SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(set) << " refine " << refine);
                const auto fast = Render(host, set, refine);
                std::string where;
                EXPECT_TRUE(SameImage(*reference, *fast, &where)) << where;
            }
        }
    }
}

// A part that starts inside the output, as the threads' parts do.
TEST_F(XlRowsTest, PartsOfTheOutput) {
    XlHost host(44, 30, PixelFormat::FromCode(25));
    FillBusy(host.image);
    host.Scale(176, 120, Sharp(95), 0.35, 0.45);
    const IntRect part(37, 41, 131, 23);
    const auto reference = Render(host, xl::RowKernels::kReference, true, &part);
    for (xl::RowKernels set : FastSets()) {
        const auto fast = Render(host, set, true, &part);
        std::string where;
        EXPECT_TRUE(SameImage(*reference, *fast, &where, &part)) << static_cast<int>(set) << " " << where;
    }
}

TEST_F(XlRowsTest, KernelSets) {
    EXPECT_TRUE(xl::IsRowKernelsSupported(xl::RowKernels::kReference));
    EXPECT_TRUE(xl::IsRowKernelsSupported(xl::RowKernels::kBaseline));
    EXPECT_EQ(xl::GetRowKernels(), xl::GetBestRowKernels());
    EXPECT_NE(xl::GetBestRowKernels(), xl::RowKernels::kReference);
    EXPECT_TRUE(xl::SetRowKernels(xl::RowKernels::kReference));
    EXPECT_EQ(xl::GetRowKernels(), xl::RowKernels::kReference);
    if (!xl::IsRowKernelsSupported(xl::RowKernels::kAvx2)) {
        EXPECT_FALSE(xl::SetRowKernels(xl::RowKernels::kAvx2));
        EXPECT_EQ(xl::GetRowKernels(), xl::RowKernels::kReference);
    }
}

// The edge value's faster form (single-precision weights, rows side by side)
// against the reference over random neighbourhoods and directions, including
// the axis-aligned directions and the half-pixel offsets where the rounding
// of a tap position is decided.
TEST(XlEdgeValueTest, FastFormEqualsTheReference) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float offsets[] = {0.0f, 0.5f, -0.5f, 0.25f, -0.125f};
    int32_t mismatches = 0;
    for (int32_t i = 0; i < 40000; ++i) {
        float n[5][5];
        for (auto& column : n)
            for (float& v : column) v = std::floor(unit(random) * 65535.0f);
        float dx = unit(random) - 0.5f, dy = unit(random) - 0.5f;
        if (i % 7 == 0) dx = offsets[i % 5];
        if (i % 11 == 0) dy = offsets[(i / 11) % 5];
        float sx = (unit(random) - 0.5f) * 60000.0f, sy = (unit(random) - 0.5f) * 60000.0f;
        if (i % 13 == 0) sy = 0.0f;
        if (i % 17 == 0) sx = 0.0f;
        if (i % 19 == 0) sx = sy;
        const float g2 = std::sqrt(sx * sx + sy * sy) + 1.0f;
        const double epsilon = i % 2 ? 1e-6 : 1e-7;
        const double sharpness = (i % 4) * 0.5 / 3.0;
        float aFast = -1, aReference = -2;
        const float fast = xl::EdgeDirectedValue(n, dx, dy, sx, sy, g2, epsilon, 12336.0f, 8635.2f, sharpness, &aFast);
        const float reference =
            xl::EdgeDirectedValueReference(n, dx, dy, sx, sy, g2, epsilon, 12336.0f, 8635.2f, sharpness, &aReference);
        if (std::memcmp(&fast, &reference, sizeof fast) != 0 || aFast != aReference) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
