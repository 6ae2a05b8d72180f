#include "host/hostorientation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/exivmetadata.h"

namespace {

// The picture as letters, one row per text.
std::vector<std::string> Rows(const HostSamples& pixels, int32_t width, int32_t height) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height; ++y)
        rows.emplace_back(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    return rows;
}

TEST(HostOrientation, EveryExifOrientationComesOutUpright) {
    // Stored 3 x 2: "abc" over "def". Each orientation says how to show it.
    struct Case {
        int orientation;
        std::vector<std::string> upright;
    } cases[] = {{1, {"abc", "def"}},       {2, {"cba", "fed"}},       {3, {"fed", "cba"}},
                 {4, {"def", "abc"}},       {5, {"ad", "be", "cf"}},   {6, {"da", "eb", "fc"}},
                 {7, {"fc", "eb", "da"}},   {8, {"cf", "be", "ad"}},   {9, {"abc", "def"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        hlExiv metadata;
        metadata.GetExifData()->exif["Exif.Image.Orientation"] = uint16_t(c.orientation);
        metadata.GetExifData()->xmp["Xmp.tiff.Orientation"] = std::to_string(c.orientation);
        const std::string stored = "abcdef";
        HostSamples pixels(stored.begin(), stored.end());
        int32_t width = 3, height = 2;
        double x = 300, y = 600;
        UprightHostPicture(pixels, width, height, 1, x, y, &metadata);
        EXPECT_EQ(Rows(pixels, width, height), c.upright);
        const bool turned = c.orientation >= 5 && c.orientation <= 8;
        EXPECT_EQ(x, turned ? 600 : 300);
        EXPECT_EQ(y, turned ? 300 : 600);
        // What is handed over says the picture is upright.
        EXPECT_EQ(metadata.Block().exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toLong(), 1);
        EXPECT_EQ(metadata.Block().xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"))->toString(), "1");
    }

    // Wider pixels move whole; an orientation stated only in XMP counts.
    hlExiv xmpOnly;
    xmpOnly.GetExifData()->xmp["Xmp.tiff.Orientation"] = "6";
    HostSamples pixels = {1, 2, 3, 4};  // two 2-byte pixels side by side
    int32_t width = 2, height = 1;
    double x = 72, y = 72;
    UprightHostPicture(pixels, width, height, 2, x, y, &xmpOnly);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(pixels, (HostSamples{1, 2, 3, 4}));
    EXPECT_TRUE(xmpOnly.Block().exif.empty());
}

}  // namespace
