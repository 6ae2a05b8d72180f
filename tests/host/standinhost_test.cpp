#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/hostdocument.h"
#include "host/standinhost.h"

namespace {

HostDocument Document(int16_t mode, int16_t depth, int16_t planes, const std::vector<uint8_t>& rgb, int32_t width,
                      int32_t stridePad = 0) {
    HostDocument document;
    const int32_t height = static_cast<int32_t>(rgb.size() / 3 / static_cast<size_t>(width));
    EXPECT_TRUE(MakeHostDocument(rgb.data(), width, height, static_cast<int64_t>(width) * 3, mode, depth, planes,
                                 stridePad, document, nullptr));
    return document;
}

TEST(StandInHost, ServesValidRequestsAndRecordsFaultyOnes) {
    std::vector<uint8_t> rgb(4 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
    StandInHost host(Document(plugInModeRGBColor, 8, 3, rgb, 4, 2), HostOptions());
    ExportRecord& r = host.Record();
    r.PluginUsing32BitCoordinates = 1;
    r.loPlane = 0;
    r.hiPlane = 2;
    r.theRect32 = VRect{1, 1, 3, 4};
    ASSERT_EQ(r.advanceState(), noErr);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.rowBytes, 4 * 3 + 2);
    EXPECT_EQ(static_cast<const uint8_t*>(r.data)[0], rgb[(4 + 1) * 3]);
    ASSERT_EQ(host.Requests().size(), 1u);
    EXPECT_EQ(host.Requests()[0].bytes, 2 * 3 * 3);
    EXPECT_TRUE(host.Faults().empty());

    const VRect outside[] = {{-1, 0, 1, 4}, {0, 0, 4, 4}, {0, 0, 1, 5}, {2, 0, 1, 4}};
    for (const VRect& rect : outside) {
        r.theRect32 = rect;
        EXPECT_NE(r.advanceState(), noErr);
        EXPECT_EQ(r.data, nullptr);
    }
    r.theRect32 = VRect{0, 0, 1, 4};
    r.hiPlane = 3;
    EXPECT_NE(r.advanceState(), noErr);
    EXPECT_EQ(host.Faults().size(), 5u);
}

TEST(StandInHost, CountsHandlesAndSuitesAndFiresTheAbortTest) {
    HostOptions options;
    options.abortAfter = 2;
    StandInHost host(Document(plugInModeGrayScale, 8, 1, std::vector<uint8_t>(6), 2), options);
    ExportRecord& r = host.Record();
    EXPECT_FALSE(r.abortProc());
    EXPECT_FALSE(r.abortProc());
    EXPECT_TRUE(r.abortProc());

    const void* suite = nullptr;
    ASSERT_EQ(r.sSPBasic->AcquireSuite(kPSPropertySuite, 1, &suite), kSPNoError);
    EXPECT_NE(suite, nullptr);
    EXPECT_NE(r.sSPBasic->AcquireSuite("SP Runtime Suite", 5, &suite), kSPNoError);
    Handle leaked = r.handleProcs->newProc(10);
    ASSERT_NE(leaked, nullptr);
    EXPECT_EQ(r.handleProcs->getSizeProc(leaked), 10);
    host.End();
    ASSERT_EQ(host.Faults().size(), 2u);  // one handle leaked, one suite held
    r.handleProcs->disposeProc(leaked);
    EXPECT_EQ(StandInHost::LiveHandles(), 0);
}

TEST(HostDocument, SamplesFollowTheEditorsConventions) {
    const std::vector<uint8_t> rgb = {255, 128, 0, 0, 0, 0};
    {
        const HostDocument d = Document(plugInModeRGB48, 16, 4, rgb, 2);
        const auto* v = reinterpret_cast<const uint16_t*>(d.Row(0));
        EXPECT_EQ(v[0], 32768);
        EXPECT_EQ(v[1], 16448);  // 128 of 255 on 0..32768
        EXPECT_EQ(v[2], 0);
        EXPECT_EQ(v[3], 32768);  // extra planes are opaque
    }
    {
        const HostDocument d = Document(plugInModeCMYKColor, 8, 4, rgb, 2);
        // Orange: no cyan ink, half magenta, full yellow, no black; stored inverted.
        EXPECT_EQ(d.Row(0)[0], 255);
        EXPECT_EQ(d.Row(0)[1], 128);
        EXPECT_EQ(d.Row(0)[2], 0);
        EXPECT_EQ(d.Row(0)[3], 255);
        EXPECT_EQ(d.Row(0)[7], 0);  // black: full black ink
    }
    {
        const HostDocument d = Document(plugInModeLabColor, 8, 3, rgb, 2);
        EXPECT_EQ(d.Row(0)[3], 0);  // black: L 0, a and b at 128
        EXPECT_EQ(d.Row(0)[4], 128);
        EXPECT_EQ(d.Row(0)[5], 128);
    }
    // Floats come back through the reader's curve as the 16-bit value they stand for.
    for (uint32_t v = 0; v <= 65535; v += 97) {
        const double f = HostFloatForValue16(static_cast<uint16_t>(v));
        const auto back = static_cast<uint32_t>(std::pow(std::clamp(f, 0.0, 1.0), 0.6060606060606061) * 65535.4);
        EXPECT_LE(std::abs(static_cast<int>(back) - static_cast<int>(v)), 1) << v;
    }
    HostDocument unused;
    EXPECT_FALSE(MakeHostDocument(rgb.data(), 2, 1, 6, plugInModeRGBColor, 8, 2, 0, unused, nullptr));
    EXPECT_FALSE(MakeHostDocument(rgb.data(), 2, 1, 6, plugInModeIndexedColor, 8, 1, 0, unused, nullptr));
    EXPECT_FALSE(MakeHostDocument(rgb.data(), 2, 1, 6, plugInModeRGB96, 16, 3, 0, unused, nullptr));
}

}  // namespace
