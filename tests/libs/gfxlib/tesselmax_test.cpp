/*
 * Tests how TesselMax picks and parameterises a chain of sub-filters from the scale and its
 * "Reduce Artifacts" and "Sharpness" parameters. The sub-filters are artifact passes,
 * down-samplers, a neural enlarger, a scaler, unsharp masking, grain and copy. Rig builds the
 * filter over a dummy 4 x 4 image. After Scale and RouteParameters, Chain turns the filter's
 * connection list into a '>'-joined string of target names, and Param reads a routed value from a
 * sub-filter's host. The last test runs whole chains with one and three threads and checks that
 * each row is written once and that the results agree.
 */
#include "libs/gfxlib/tesselmax.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filterrun_support.h"
#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/multithread.h"

using filtertest::ImageHost;
using filtertest::MakeImage;

namespace {

// Finds the parameter by name in the filter's host parameter set and returns its real value.
double Param(GfxFilter* f, const char* name) {
    const FilterParams* p = f->GetHost()->GetParams();
    return p->GetReal(p->Find(name));
}

struct Rig {
    // The image content is irrelevant here, because routing depends only on the parameters.
    Rig() : image(MakeImage(4, 4, 25, [](int32_t, int32_t, int32_t) { return 0; })), host(kTesselMaxDescription, image.get()) {
        filter.reset(static_cast<TesselMax*>(CreateGfxFilter<TesselMax>(&host, -1)));
    }
    void Scale(double sx, double sy, double sw, double sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
        SetScaleParams(host.GetParams(), sx, sy, sw, sh, dx, dy, dw, dh);
    }
    // Names the target of each connection in the order the filter stores them. "?" marks a target
    // that is none of the known sub-filters, and with no connections the string is empty.
    std::string Chain() {
        TesselMax* t = filter.get();
        const auto name = [t](const GfxFilter* f) -> std::string {
            if (f == t) return "output";
            for (size_t i = 0; i < t->GetPasses().size(); ++i)
                if (f == t->GetPasses()[i]) return "pass";
            if (f == t->GetDown1()) return "down1";
            if (f == t->GetDown2()) return "down2";
            if (f == t->GetNeural()) return "neural";
            if (f == t->GetScaler()) return "scaler";
            if (f == t->GetUsm()) return "usm";
            if (f == t->GetGrain()) return "grain";
            if (f == t->GetCopy()) return "copy";
            return "?";
        };
        std::string chain;
        for (const CombinedGfxFilter::ConnectionInfo* c : t->GetConnections()) {
            if (!chain.empty()) chain += '>';
            chain += name(c->target);
        }
        return chain;
    }

    std::unique_ptr<IxaImage> image;
    ImageHost host;
    std::unique_ptr<TesselMax> filter;
};

TEST(TesselMaxTest, Routing) {
    struct Case {
        const char* what;
        double sw, sh;
        int32_t dw, dh;
        double artifacts, sharpness;
        const char* chain;
    };
    // At 2x, artifacts 25 adds one pass before the neural step and artifacts 100 adds five. With
    // artifacts 0 the passes drop out, and sharpness 50 adds usm after the neural step.
    const Case cases[] = {
        {"2x", 100, 80, 200, 160, 25, 100, "pass>neural>output"},
        {"3x", 100, 80, 300, 240, 25, 100, "pass>neural>scaler>grain>output"},
        {"1.2x", 100, 80, 120, 96, 0, 100, "copy>scaler>grain>output"},
        {"50 %", 100, 80, 50, 40, 25, 100, "pass>down1>output"},
        {"equal", 100, 80, 100, 80, 0, 100, "grain>output"},
        {"artifacts 100", 100, 80, 200, 160, 100, 100, "pass>pass>pass>pass>pass>neural>output"},
        {"sharpness 50", 100, 80, 200, 160, 0, 50, "neural>usm>output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.Scale(0, 0, c.sw, c.sh, 0, 0, c.dw, c.dh);
        rig.host.Set("Reduce Artifacts", c.artifacts);
        rig.host.Set("Sharpness", c.sharpness);
        rig.filter->RouteParameters();
        EXPECT_EQ(rig.Chain(), c.chain);
    }
}

TEST(TesselMaxTest, RoutedParameters) {
    {  // 2x: one pass of 89.05; the neural target is the destination.
        // Uses the description's default parameters, which produce artifact strength 0.8905
        // carried by a single pass as Amount 89.05.
        Rig rig;
        rig.Scale(0, 0, 100, 80, 0, 0, 200, 160);
        rig.filter->RouteParameters();
        EXPECT_NEAR(rig.filter->GetArtifactStrength(), 0.8905, 1e-4);
        EXPECT_EQ(rig.filter->GetUsedPasses(), 1);
        EXPECT_NEAR(Param(rig.filter->GetPasses()[0], "Amount"), 89.05, 0.01);
        GfxFilter* n = rig.filter->GetNeural();
        EXPECT_EQ(Param(n, "destX"), 0);
        EXPECT_EQ(Param(n, "destWidth"), 200);
        EXPECT_EQ(Param(n, "destHeight"), 160);
        EXPECT_EQ(Param(n, "sourceWidth"), 100);
        EXPECT_EQ(Param(rig.filter->GetScaler(), "sharpness"), 1.4);
        EXPECT_NEAR(rig.filter->GetBlur0(), 1.843, 1e-3);
        EXPECT_EQ(rig.filter->GetBlur(), 0);
    }
    {  // 3x from a fractional origin: the neural image placed at 32 plus the fraction.
        Rig rig;
        rig.Scale(10.25, 0, 100, 80, 0, 0, 300, 240);
        rig.filter->RouteParameters();
        GfxFilter* n = rig.filter->GetNeural();
        // T.x = 20.5 -> 32.5: whole pixels from 32 to 233, source grown to match.
        EXPECT_EQ(Param(n, "destX"), 32);
        EXPECT_EQ(Param(n, "destWidth"), 201);
        // The neural source starts half a destination pixel before 10.25 in source scale: (32 -
        // 32.5) / 2 + 10.25 = 10. Its width is 201 / 2 = 100.5.
        EXPECT_DOUBLE_EQ(Param(n, "sourceX"), (32 - 32.5) / 2 + 10.25);
        EXPECT_DOUBLE_EQ(Param(n, "sourceWidth"), 201 / 2.0);
        GfxFilter* s = rig.filter->GetScaler();
        // The scaler reads the neural image from 32.5 over 200 pixels, which is the 100 source
        // pixels doubled, and enlarges them to 300.
        EXPECT_DOUBLE_EQ(Param(s, "sourceX"), 32.5);
        EXPECT_EQ(Param(s, "sourceWidth"), 200);
        EXPECT_EQ(Param(s, "destWidth"), 300);
        EXPECT_NEAR(rig.filter->GetBlur0(), 2.386, 1e-3);
        // The grain is sized by nothing; the scaler's accessor covers the destination.
        const auto* info = rig.filter->FindSubFilter(s);
        EXPECT_EQ(info->accessor->GetWidth(), 300);
        EXPECT_FALSE(info->accessor->IsSizeFollowing());
    }
    {  // 50 %: down1's target is the destination rectangle.
        Rig rig;
        rig.Scale(0, 0, 100, 80, 0, 0, 50, 40);
        rig.filter->RouteParameters();
        GfxFilter* d = rig.filter->GetDown1();
        EXPECT_EQ(Param(d, "destX"), 0);
        EXPECT_EQ(Param(d, "destWidth"), 50);
        EXPECT_EQ(Param(d, "sourceWidth"), 100);
    }
    {  // Equal sizes: the grain gets the offsets from the source origin.
        Rig rig;
        // Source origin (3.4, 2.6) with destination origin (1, 0) must route grain offsets of 2
        // and 3.
        rig.Scale(3.4, 2.6, 100, 80, 1, 0, 100, 80);
        rig.host.Set("Reduce Artifacts", 0);
        rig.filter->RouteParameters();
        EXPECT_EQ(rig.Chain(), "grain>output");
        EXPECT_EQ(Param(rig.filter->GetGrain(), "Xoffset"), 2);
        EXPECT_EQ(Param(rig.filter->GetGrain(), "Yoffset"), 3);
        EXPECT_EQ(Param(rig.filter->GetGrain(), "Film Grain"), 0);
        EXPECT_NEAR(rig.filter->GetBlur0(), 1.3, 1e-12);
    }
    {  // "Reduce Artifacts" 100: 100, 100, 100, 100, 70.
        Rig rig;
        rig.Scale(0, 0, 100, 80, 0, 0, 200, 160);
        rig.host.Set("Reduce Artifacts", 100);
        rig.filter->RouteParameters();
        ASSERT_EQ(rig.filter->GetUsedPasses(), 5);
        // Artifact strength 100 is split into four full passes and a fifth pass at 70.
        for (int32_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(Param(rig.filter->GetPasses()[i], "Amount"), 100);
        EXPECT_NEAR(Param(rig.filter->GetPasses()[4], "Amount"), 70, 1e-9);
    }
    {  // "Sharpness" 50 turns usm on with half of blur0.
        Rig rig;
        rig.Scale(0, 0, 100, 80, 0, 0, 200, 160);
        rig.host.Set("Sharpness", 50);
        rig.filter->RouteParameters();
        EXPECT_NEAR(Param(rig.filter->GetUsm(), "blur"), 0.5 * rig.filter->GetBlur0(), 1e-9);
    }
    {  // Degenerate: no wiring beyond a copy, zero rows.
        Rig rig;
        // A zero source width marks the filter degenerate and leaves only copy feeding the output.
        rig.Scale(0, 0, 0, 80, 0, 0, 200, 160);
        rig.filter->RouteParameters();
        EXPECT_TRUE(rig.filter->IsDegenerate());
        EXPECT_EQ(rig.Chain(), "copy>output");
    }
}

// 16-bit RGB rows; counts every row written.
class RowsOutput : public ImageAccessor {
public:
    // All pixels start at zero, and each row has its own write counter.
    RowsOutput(int32_t w, int32_t h) : m_width(w), m_height(h), pixels(static_cast<size_t>(w) * h * 3, 0), writes(h, 0) {
        SetFormat(PixelFormat::FromCode(25));
    }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void*) override {
        // Ignores any write that is not a whole in-range row at x 0 in format 25. Such a write
        // leaves the counter at zero and fails the once-per-row check.
        if (y < 0 || y >= m_height || x != 0 || width != m_width || GetFormat().IsNot(25)) return;
        std::memcpy(&pixels[static_cast<size_t>(y) * m_width * 3], source, static_cast<size_t>(width) * 6);
        ++writes[static_cast<size_t>(y)];
    }
    int32_t m_width, m_height;
    std::vector<uint16_t> pixels;
    std::vector<int32_t> writes;
};

TEST(TesselMaxTest, ChainsRunEndToEnd) {
    auto flat = MakeImage(30, 24, 25, [](int32_t, int32_t, int32_t c) { return 30000 - 5000 * c; });
    auto soft = MakeImage(30, 24, 25, [](int32_t x, int32_t y, int32_t c) {
        return static_cast<int32_t>(30000 + 12000 * std::sin(x * 0.4 + c) * std::cos(y * 0.3));
    });
    struct Case {
        const char* what;
        int32_t dw, dh;
        bool exact;  // partitions give identical rows (no XL scaler in the chain)
    };
    // exact marks chains whose rows must match across partitions bit for bit.
    for (const Case& c : {Case{"2x", 60, 48, true}, Case{"3x", 90, 72, false}, Case{"1.2x", 36, 29, false},
                          Case{"0.5x", 15, 12, true}}) {
        SCOPED_TRACE(c.what);
        for (IxaImage* image : {flat.get(), soft.get()}) {
            std::vector<uint16_t> reference;
            // The single-thread run becomes the reference, and the three-thread run is compared
            // with it.
            for (int32_t threads : {1, 3}) {
                filtertest::ImageManager m(kTesselMaxDescription, CreateGfxFilter<TesselMax>, image);
                SetScaleParams(m.host.GetParams(), 0, 0, 30, 24, 0, 0, c.dw, c.dh);
                m.SetThreadCount(threads);
                RowsOutput out(c.dw, c.dh);
                ASSERT_TRUE(m.Run(0, &out, IntRect(0, 0, c.dw, c.dh)));
                for (int32_t y = 0; y < c.dh; ++y) ASSERT_EQ(out.writes[static_cast<size_t>(y)], 1) << y;
                // For the flat input, i % 3 picks the channel, and each value must stay within 2
                // of that channel's constant.
                if (image == flat.get()) {
                    for (size_t i = 0; i < out.pixels.size(); ++i)
                        ASSERT_LE(std::abs(out.pixels[i] - (30000 - 5000 * static_cast<int32_t>(i % 3))), 2) << i;
                }
                if (reference.empty()) {
                    reference = out.pixels;
                    continue;
                }
                int32_t worst = 0;
                for (size_t i = 0; i < reference.size(); ++i)
                    worst = std::max(worst, std::abs(reference[i] - out.pixels[i]));
                // Chains marked exact must match the reference exactly, while the others may
                // differ by up to 600 levels.
                if (c.exact)
                    EXPECT_EQ(worst, 0);
                else
                    EXPECT_LE(worst, 600);
            }
        }
    }
}

}  // namespace
