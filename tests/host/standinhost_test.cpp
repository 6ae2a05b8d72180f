/*
 * Tests a StandInHost, built over a HostDocument, by working its ExportRecord the way a plug-in
 * would: it sets a rectangle and a plane range and calls advanceState, polls abortProc, acquires
 * suites and allocates handles, then checks what the host logged in Requests() and Faults(). The
 * HostDocument tests check MakeHostDocument: how each mode stores its samples, which conversions
 * go through ICC profiles (checked against Little CMS called directly), and which requests it
 * refuses. Document builds a document from interleaved 8-bit RGB, Picture builds a one-row source
 * of a given model, and Samples16 reads 16-bit pixels back.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/hostcolor.h"
#include "host/hostdocument.h"
#include "host/standinhost.h"

namespace {

// Height comes from the sample count: 36 RGB bytes at width 4 are 12 pixels, so 3 rows, and a
// count that isn't whole rows is truncated. A failed build is reported through EXPECT_TRUE, which
// fails the test but still returns the document as MakeHostDocument left it. stridePad is extra
// bytes at the end of each row, as rowBytes in the first test shows.
HostDocument Document(int16_t mode, int16_t depth, int16_t planes, const std::vector<uint8_t>& rgb, int32_t width,
                      int32_t stridePad = 0) {
    HostDocument document;
    const int32_t height = static_cast<int32_t>(rgb.size() / 3 / static_cast<size_t>(width));
    EXPECT_TRUE(MakeHostDocument(HostRgbPicture(rgb.data(), width, height), mode, depth, planes, stridePad,
                                 kDefaultCmykProfilePath, document, nullptr));
    return document;
}

// A picture of one model holding the given samples in one row.
HostSourceImage Picture(HostModel model, int32_t bits, const std::vector<uint16_t>& samples) {
    HostSourceImage picture;
    picture.model = model;
    picture.bits = bits;
    picture.height = 1;
    // Integer division, so the sample list must hold whole pixels of the model; a partial last
    // pixel is left out of the width, though its samples are still stored.
    picture.width = static_cast<int32_t>(samples.size()) / picture.Channels();
    for (const uint16_t v : samples) {
        if (bits == 8) {
            picture.samples.push_back(static_cast<uint8_t>(v));
        } else {
            // 16-bit samples are stored low byte first.
            picture.samples.push_back(static_cast<uint8_t>(v & 0xFF));
            picture.samples.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    return picture;
}

std::vector<uint16_t> Samples16(const HostDocument& d) {
    // Only whole 16-bit values are copied, and memcpy rather than a pointer cast means the byte
    // buffer needs no particular alignment.
    std::vector<uint16_t> v(d.pixels.size() / 2);
    std::memcpy(v.data(), d.pixels.data(), v.size() * 2);
    return v;
}

// A 4 × 3 RGB document whose samples are numbered 0..35, with 2 bytes of padding after each row.
TEST(StandInHost, ServesValidRequestsAndRecordsFaultyOnes) {
    std::vector<uint8_t> rgb(4 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
    StandInHost host(Document(plugInModeRGBColor, 8, 3, rgb, 4, 2), HostOptions());
    ExportRecord& r = host.Record();
    r.PluginUsing32BitCoordinates = 1;
    r.loPlane = 0;
    r.hiPlane = 2;
    // Top, left, bottom, right: rows 1 and 2 and columns 1 to 3, which the host counts as 2 × 3 ×
    // 3 planes = 18 bytes; the first byte served is sample (4 + 1) × 3 of the picture, row 1,
    // column 1.
    r.theRect32 = VRect{1, 1, 3, 4};
    ASSERT_EQ(r.advanceState(), noErr);
    ASSERT_NE(r.data, nullptr);
    // rowBytes is the document's full padded row, 4 × 3 + 2 = 14, not the width of the request.
    EXPECT_EQ(r.rowBytes, 4 * 3 + 2);
    EXPECT_EQ(static_cast<const uint8_t*>(r.data)[0], rgb[(4 + 1) * 3]);
    ASSERT_EQ(host.Requests().size(), 1u);
    EXPECT_EQ(host.Requests()[0].bytes, 2 * 3 * 3);
    EXPECT_TRUE(host.Faults().empty());

    // In order: a negative top, a bottom past the 3 rows, a right edge past the 4 columns, and a
    // top below the bottom. Each is refused, clears data and adds one fault.
    const VRect outside[] = {{-1, 0, 1, 4}, {0, 0, 4, 4}, {0, 0, 1, 5}, {2, 0, 1, 4}};
    for (const VRect& rect : outside) {
        r.theRect32 = rect;
        EXPECT_NE(r.advanceState(), noErr);
        EXPECT_EQ(r.data, nullptr);
    }
    r.theRect32 = VRect{0, 0, 1, 4};
    // Planes run 0..2 in a 3-plane document, so hiPlane 3 is refused and is the fifth fault.
    r.hiPlane = 3;
    EXPECT_NE(r.advanceState(), noErr);
    EXPECT_EQ(host.Faults().size(), 5u);
}

TEST(StandInHost, CountsHandlesAndSuitesAndFiresTheAbortTest) {
    HostOptions options;
    // With abortAfter 2, the first two polls answer false and the third answers true.
    options.abortAfter = 2;
    StandInHost host(Document(plugInModeGrayScale, 8, 1, std::vector<uint8_t>(6), 2), options);
    ExportRecord& r = host.Record();
    EXPECT_FALSE(r.abortProc());
    EXPECT_FALSE(r.abortProc());
    EXPECT_TRUE(r.abortProc());

    const void* suite = nullptr;
    // Version 1 of the property suite is served; the runtime suite asked for at version 5 is
    // refused.
    ASSERT_EQ(r.sSPBasic->AcquireSuite(kPSPropertySuite, 1, &suite), kSPNoError);
    EXPECT_NE(suite, nullptr);
    EXPECT_NE(r.sSPBasic->AcquireSuite("SP Runtime Suite", 5, &suite), kSPNoError);
    Handle leaked = r.handleProcs->newProc(10);
    ASSERT_NE(leaked, nullptr);
    EXPECT_EQ(r.handleProcs->getSizeProc(leaked), 10);
    // End() reports what is still outstanding: the 10-byte handle was never disposed and the
    // property suite never released, which gives the two faults.
    host.End();
    ASSERT_EQ(host.Faults().size(), 2u);  // one handle leaked, one suite held
    r.handleProcs->disposeProc(leaked);
    // LiveHandles is called on the class, not on the host, and reads 0 only once the handle has
    // been disposed, which here happens after End().
    EXPECT_EQ(StandInHost::LiveHandles(), 0);
}

TEST(HostDocument, SamplesFollowTheEditorsConventions) {
    const std::vector<uint8_t> rgb = {255, 128, 0, 0, 0, 0};
    {
        const HostDocument d = Document(plugInModeRGB48, 16, 4, rgb, 2);
        const auto* v = reinterpret_cast<const uint16_t*>(d.Row(0));
        // In 16-bit modes, 8-bit values are scaled onto 0..32768: 255 becomes 32768, and 128 ×
        // 32768 / 255 = 16448.25 is kept as 16448.
        EXPECT_EQ(v[0], 32768);
        EXPECT_EQ(v[1], 16448);  // 128 of 255 on 0..32768
        EXPECT_EQ(v[2], 0);
        EXPECT_EQ(v[3], 32768);  // extra planes are opaque
    }
    // Pictures of the mode's own model keep their values: CMYK inks stored
    // inverted, Lab as it is, 16 bits on the editor's scale.
    HostDocument d;
    ASSERT_TRUE(MakeHostDocument(Picture(HostModel::Cmyk, 8, {0, 10, 255, 128}), plugInModeCMYKColor, 8, 5, 0,
                                 kDefaultCmykProfilePath, d, nullptr));
    // Inks are stored as 255 − v, so 0, 10, 255, 128 become 255, 245, 0, 127; the fifth plane
    // comes out 0.
    EXPECT_EQ(d.pixels, (HostSamples{255, 245, 0, 127, 0}));
    ASSERT_TRUE(MakeHostDocument(Picture(HostModel::Cmyk, 16, {0, 65535, 1000, 65534}), plugInModeCMYK64, 16, 4, 0,
                                 kDefaultCmykProfilePath, d, nullptr));
    // 16-bit inks are inverted on 0..65535 before scaling: 1000 becomes 64535, 65534 becomes 1,
    // and 0 becomes the full 32768.
    EXPECT_EQ(Samples16(d), (std::vector<uint16_t>{32768, 0, HostSample16(64535), HostSample16(1)}));
    ASSERT_TRUE(MakeHostDocument(Picture(HostModel::Lab, 8, {200, 10, 250}), plugInModeLabColor, 8, 3, 0,
                                 kDefaultCmykProfilePath, d, nullptr));
    EXPECT_EQ(d.pixels, (HostSamples{200, 10, 250}));
    EXPECT_TRUE(d.iccProfile.empty());
    ASSERT_TRUE(MakeHostDocument(Picture(HostModel::Lab, 16, {65535, 32768, 4}), plugInModeLab48, 16, 3, 0,
                                 kDefaultCmykProfilePath, d, nullptr));
    // At 16 bits, Lab values are roughly halved: 65535 becomes 32768, 32768 becomes 16384, and 4
    // becomes 2.
    EXPECT_EQ(Samples16(d), (std::vector<uint16_t>{32768, 16384, 2}));

    // Every even 16-bit value and full scale come back from the reader as they were.
    for (uint32_t u = 0; u <= 65535; u += u == 65534 ? 1 : 2) {
        const uint32_t h = HostSample16(u);
        // u steps by 2 up to 65534, then by 1 to reach 65535. The expression 2h − (h >> 15) undoes
        // the scaling: 65535 gives h = 32768 and 65536 − 1 = 65535; 32768 gives h = 16384, which
        // maps back to 32768.
        ASSERT_EQ(2 * h - (h >> 15), u) << u;
    }
    // Floats come back through the reader's curve as the 16-bit value they stand for.
    for (uint32_t v = 0; v <= 65535; v += 97) {
        const double f = HostFloatForValue16(static_cast<uint16_t>(v));
        // Every 97th value is clamped to 0..1 and put through the test's own inverse of the
        // reader's curve, and the result must land within 1 of v.
        const auto back = static_cast<uint32_t>(std::pow(std::clamp(f, 0.0, 1.0), 0.6060606060606061) * 65535.4);
        EXPECT_LE(std::abs(static_cast<int>(back) - static_cast<int>(v)), 1) << v;
    }
    HostDocument unused;
    const HostSourceImage picture = HostRgbPicture(rgb.data(), 2, 1);
    // Three requests are refused: a 2-plane RGB document, an indexed mode, and the 96 mode at
    // depth 16.
    EXPECT_FALSE(MakeHostDocument(picture, plugInModeRGBColor, 8, 2, 0, "", unused, nullptr));
    EXPECT_FALSE(MakeHostDocument(picture, plugInModeIndexedColor, 8, 1, 0, "", unused, nullptr));
    EXPECT_FALSE(MakeHostDocument(picture, plugInModeRGB96, 16, 3, 0, "", unused, nullptr));
}

TEST(HostDocument, OtherModelsAreConvertedThroughProfiles) {
    // The test needs the CMYK profile to exist at kDefaultCmykProfilePath; the comparison below is
    // made with that same profile.
    const std::vector<uint8_t> profile = ReadHostCmykProfile(kDefaultCmykProfilePath);
    ASSERT_FALSE(profile.empty()) << "scripts/install-deps.sh installs " << kDefaultCmykProfilePath;
    const std::vector<uint8_t> rgb = {255, 128, 0, 20, 90, 200};
    const HostSourceImage picture = HostRgbPicture(rgb.data(), 2, 1);

    // RGB into CMYK: sRGB to the CMYK profile, which goes along.
    HostDocument d;
    ASSERT_TRUE(MakeHostDocument(picture, plugInModeCMYKColor, 8, 4, 0, kDefaultCmykProfilePath, d, nullptr));
    EXPECT_EQ(d.iccProfile, profile);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHTRANSFORM transform =
        cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_HIGHRESPRECALC);
    ASSERT_NE(transform, nullptr);
    uint8_t inks[8];
    // The reference is the same conversion done directly with Little CMS on both pixels: sRGB to
    // the CMYK profile, relative colorimetric, with black point compensation.
    cmsDoTransform(transform, rgb.data(), inks, 2);
    cmsDeleteTransform(transform);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    // 2 pixels × 4 inks, and the document holds each ink inverted.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.pixels[i], 255 - inks[i]) << i;

    // Into grey and Lab with the profile of what they became; an untagged
    // CMYK picture takes the CMYK profile.
    ASSERT_TRUE(MakeHostDocument(picture, plugInModeGrayScale, 8, 1, 0, "", d, nullptr));
    // Grey and Lab documents are built with an empty CMYK path, and each carries a profile of its
    // own space.
    EXPECT_EQ(HostProfileSpace(d.iccProfile), "grey");
    ASSERT_TRUE(MakeHostDocument(picture, plugInModeLabColor, 8, 3, 0, "", d, nullptr));
    EXPECT_EQ(HostProfileSpace(d.iccProfile), "Lab");
    // L runs 0..100 and is stored on 0..255, so 67 is about 170; a and b are stored offset by 128.
    EXPECT_NEAR(d.pixels[0], 67 * 255 / 100, 3);  // orange: L about 67, a and b well above 0
    EXPECT_GT(d.pixels[1], 128 + 30);
    EXPECT_GT(d.pixels[2], 128 + 50);
    ASSERT_TRUE(MakeHostDocument(Picture(HostModel::Cmyk, 8, {1, 2, 3, 4}), plugInModeCMYKColor, 8, 4, 0,
                                 kDefaultCmykProfilePath, d, nullptr));
    EXPECT_EQ(d.iccProfile, profile);

    // Without a CMYK profile nothing becomes CMYK, and CMYK nothing else.
    std::string error;
    EXPECT_FALSE(MakeHostDocument(picture, plugInModeCMYK64, 16, 4, 0, "/nonexistent/cmyk.icc", d, &error));
    // The error text names the profile path that could not be used.
    EXPECT_NE(error.find("/nonexistent/cmyk.icc"), std::string::npos) << error;
    EXPECT_FALSE(MakeHostDocument(Picture(HostModel::Cmyk, 8, {1, 2, 3, 4}), plugInModeRGBColor, 8, 3, 0,
                                  "/nonexistent/cmyk.icc", d, &error));
}

}  // namespace
