/*
 * Tests the image description types: palettes that come and go with the pixel format and are
 * copied into storage of their own, row byte counts per format code up to widths whose count
 * overflows 32 bits, ICC profile and extras handling on copy, and ImageLine buffers that are owned
 * or borrowed and converted through a palette.
 */
#include "formats/imageinfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/exivmetadata.h"

namespace {

// Format codes reused below; the tests show code 4 carries 16 palette entries, code 5 carries 256,
// and code 22 expands an entry to four bytes.
const PixelFormat kPal4 = PixelFormat::FromCode(4);
const PixelFormat kPal8 = PixelFormat::FromCode(5);
const PixelFormat kRgb24 = PixelFormat::FromCode(20);
const PixelFormat kArgb32 = PixelFormat::FromCode(22);

// Gives each entry a distinct value, e.g. entry 5 becomes 0xFF050A0F, so copies can be compared
// byte for byte; the ASSERT returns only from this helper.
void FillPalette(BasicImageInfo& info) {
    ImagePalette* palette = info.GetPalette();
    ASSERT_NE(palette, nullptr);
    for (uint32_t i = 0; i < palette->GetCount(); ++i) palette->GetEntries()[i] = 0xFF000000u | (i * 0x010203u);
}

TEST(ImageInfo, PaletteFollowsTheFormat) {
    ImageInfo info;
    info.Init(10, 4, kPal4, 72, 72);
    ASSERT_NE(info.GetPalette(), nullptr);
    EXPECT_EQ(info.GetPalette()->GetCount(), 16u);
    EXPECT_EQ(info.GetPalette()->GetEntrySize(), 4u);
    FillPalette(info);

    // A copy owns equal entries in storage of its own.
    ImageInfo copy(info);
    ASSERT_NE(copy.GetPalette(), nullptr);
    EXPECT_NE(copy.GetPalette()->GetEntries(), info.GetPalette()->GetEntries());
    EXPECT_EQ(std::memcmp(copy.GetPalette()->GetEntries(), info.GetPalette()->GetEntries(), 16 * 4), 0);
    // A BasicImageInfo made from an ImageInfo keeps the palette entries too.
    BasicImageInfo basicCopy(info);
    ASSERT_NE(basicCopy.GetPalette(), nullptr);
    EXPECT_EQ(basicCopy.GetPalette()->GetEntries()[5], info.GetPalette()->GetEntries()[5]);

    // Another paletted format: a new palette of its depth.
    EXPECT_TRUE(info.SetPixelFormat(kPal8));
    ASSERT_NE(info.GetPalette(), nullptr);
    EXPECT_EQ(info.GetPalette()->GetCount(), 256u);
    // A plain format: no palette.
    EXPECT_FALSE(info.SetPixelFormat(kRgb24));
    EXPECT_EQ(info.GetPalette(), nullptr);
    // Assigning a description without a palette removes the copy's palette.
    copy = info;
    EXPECT_EQ(copy.GetPalette(), nullptr);
}

TEST(ImageInfo, RowByteCounts) {
    struct Case {
        uint32_t width;
        int code;
        uint64_t bytes;
    } cases[] = {{3, 7, 1}, {3, 20, 9}, {10, 9, 5}, {10, 4, 5}, {0, 22, 0}, {0xFFFFFFFFu, 27, 0xFFFFFFFFull * 8}};
    for (const Case& c : cases) {
        BasicImageInfo info;
        info.Init(c.width, 1, PixelFormat::FromCode(c.code), 0, 0);
        EXPECT_EQ(info.GetRowByteCount(), c.bytes) << c.width << " at code " << c.code;
        // ImageLine takes an int width, so only the small widths are checked against it.
        if (c.width < 100) {
            ImageLine line(static_cast<int>(c.width), PixelFormat::FromCode(c.code));
            EXPECT_EQ(line.GetByteCount(), c.bytes);
        }
    }
}

TEST(ImageInfo, ProfilesAndExtras) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ImageInfo info;
    // A fresh description reports alpha kind 255.
    EXPECT_EQ(info.GetAlphaKind(), 255);
    EXPECT_TRUE(info.SetIccProfile(bytes, sizeof bytes, String()));
    // An empty name falls back to a default name.
    EXPECT_STREQ(info.GetIccProfileName().c_str(), "ICC Color Profile");
    EXPECT_TRUE(info.SetIccProfile(bytes, 4, String("Reader's name")));
    EXPECT_STREQ(info.GetIccProfileName().c_str(), "Reader's name");
    // Zero bytes change nothing.
    EXPECT_TRUE(info.SetIccProfile(bytes, 0, String("other")));
    // A null pointer with a non-zero size also leaves the stored profile as it was.
    EXPECT_TRUE(info.SetIccProfile(nullptr, 5, String("other")));
    EXPECT_EQ(info.GetIccProfileSize(), 4u);
    EXPECT_STREQ(info.GetIccProfileName().c_str(), "Reader's name");

    info.SetAlphaKind(2);
    info.SetPhotoshopResources(bytes, 3);
    // Handed to AdoptMetadata; the test never frees it itself.
    hlMetadata* metadata = CreateExivMetadata();
    static_cast<hlExiv*>(metadata)->GetExifData()->exif["Exif.Image.Make"] = "maker";
    info.AdoptMetadata(metadata);

    ImageInfo copy(info);
    EXPECT_EQ(copy.GetAlphaKind(), 2);
    // The copy's profile gets this name, not the source's.
    EXPECT_STREQ(copy.GetIccProfileName().c_str(), "ICC Profile");
    ASSERT_EQ(copy.GetIccProfileSize(), 4u);
    EXPECT_NE(copy.GetIccProfileData(), info.GetIccProfileData());
    EXPECT_EQ(std::memcmp(copy.GetIccProfileData(), bytes, 4), 0);
    ASSERT_NE(copy.GetPhotoshopResources(), nullptr);
    EXPECT_EQ(copy.GetPhotoshopResources()->GetSize(), 3u);
    ASSERT_NE(copy.GetMetadata(), nullptr);
    EXPECT_NE(copy.GetMetadata(), info.GetMetadata());
    EXPECT_TRUE(copy.GetMetadata()->HasExif());

    // Extras from a description without a profile keep the own profile and
    // drop the metadata.
    ImageInfo plain;
    copy.CopyExtrasFrom(plain);
    EXPECT_EQ(copy.GetIccProfileSize(), 4u);
    EXPECT_EQ(copy.GetMetadata(), nullptr);
    // CopyExtrasFrom also resets the alpha kind to the plain description's default.
    EXPECT_EQ(copy.GetAlphaKind(), 255);
}

TEST(ImageLine, OwnedBorrowedAndConverted) {
    uint8_t row[12] = {};
    ImageLine borrowed(4, kRgb24, row);
    EXPECT_EQ(borrowed.GetData(), row);
    EXPECT_FALSE(borrowed.OwnsData());

    // Converting to the own format allocates nothing.
    borrowed.ConvertTo(kRgb24, nullptr);
    EXPECT_EQ(borrowed.GetData(), row);

    // Paletted: the converting copy expands through the palette.
    ImageInfo info;
    info.Init(4, 1, kPal8, 0, 0);
    FillPalette(info);
    info.GetPalette()->GetEntries()[3] = 0xFF112233u;
    // Built from the description, the line picks up its palette.
    ImageLine indices(info);
    ASSERT_NE(indices.GetPalette(), nullptr);
    std::memset(indices.GetData(), 3, 4);
    ImageLine argb(indices, kArgb32);
    EXPECT_TRUE(argb.OwnsData());
    EXPECT_EQ(argb.GetPixelFormat().GetId(), 22u);
    EXPECT_EQ(argb.GetPalette(), nullptr);
    uint32_t pixel = 0;
    // Pixel 2 starts at byte 8 of the four-byte format and holds palette entry 3 unchanged.
    std::memcpy(&pixel, argb.GetData() + 8, 4);
    EXPECT_EQ(pixel, 0xFF112233u);

    // Code 0 keeps the format.
    ImageLine same(indices, PixelFormat());
    EXPECT_EQ(same.GetPixelFormat().GetId(), 5u);
    // The copy keeps format 5 but has a buffer of its own.
    EXPECT_NE(same.GetData(), indices.GetData());

    // SetData frees the owned buffer and borrows.
    argb.SetData(row);
    EXPECT_EQ(argb.GetData(), row);
    EXPECT_FALSE(argb.OwnsData());
    argb.Reset();
    EXPECT_EQ(argb.GetWidth(), 0);
    EXPECT_EQ(argb.GetData(), nullptr);
}

}  // namespace
