// Render scheduling on a fake clock, and renders on a real thread: showing a
// finished render, aborting one, stopping before every view change, the
// render buffer's reuse, and the process-wide stopping flag.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>

#include "libs/guicontrols/navsourceimage.h"
#include "tests/libs/guicontrols/test_navigator.h"

using navtest::Pattern;
using navtest::Rgb;
using navtest::TestNavigator;
using navtest::WaitUntil;

namespace {

struct RenderFixture : navtest::NavigatorFixture {
    // Ticks every 100 ms until a render starts; the number of the tick that
    // started it (1 = the first), or 0 when none did within the limit.
    int TicksUntilRender(int limit) {
        const int before = nav.renderStarts;
        for (int tick = 1; tick <= limit; ++tick) {
            nav.clock += 100;
            nav.OnTimerTick();
            if (nav.renderStarts != before) return tick;
        }
        return 0;
    }
    bool PreviewShowsRender() {
        for (int32_t y = 0; y < 300; y += 3)
            for (int32_t x = 0; x < 400; x += 3)
                if (Rgb(nav.m_previewImage, x, y) != Pattern(800 + x, 350 + y)) return false;
        return true;
    }
};

}  // namespace

TEST_F(RenderFixture, RenderStartsAtTheFirstTickMoreThan750msAfterTheChange) {
    nav.threads = false;
    struct Case {
        const char* name;
        uint32_t start;
    };
    for (const Case& c : {Case{"plain clock", 1000}, Case{"clock wrapping past 2^32", 0xFFFFFF00u}}) {
        SCOPED_TRACE(c.name);
        nav.clock = c.start;
        nav.SetCentre(0.4, 0.4);
        // Tick 1 starts the delay; tick 9 is 800 ms later.
        EXPECT_EQ(TicksUntilRender(20), 9);
        EXPECT_EQ(TicksUntilRender(20), 0) << "one render per change";

        // A change during the delay restarts it.
        nav.SetCentre(0.6, 0.6);
        EXPECT_EQ(TicksUntilRender(5), 0);
        nav.SetZoom(1.5);
        EXPECT_EQ(TicksUntilRender(20), 9);
        nav.SetZoom(1);
    }
}

TEST_F(RenderFixture, AutoPreviewOffRendersOnlyOnRequest) {
    nav.threads = false;
    nav.SetAutoPreview(false);
    nav.SetCentre(0.4, 0.4);
    EXPECT_EQ(TicksUntilRender(30), 0);
    nav.RenderNow();
    EXPECT_EQ(nav.renderStarts, 1);
    EXPECT_FALSE(nav.IsRendering()) << "no thread could be had";
}

TEST_F(RenderFixture, FinishedRenderIsShownAtTheNextTick) {
    nav.RenderNow();
    ASSERT_TRUE(WaitUntil([&] { return nav.JustFinished(); }));
    EXPECT_EQ(nav.Status(), IxaImageNavigator::kRenderFinished);
    EXPECT_FALSE(PreviewShowsRender()) << "nothing is shown before the tick";
    EXPECT_EQ(nav.m_renderOrigin, IntPoint(800, 350));

    const int shown = nav.previewShown;
    nav.OnTimerTick();
    EXPECT_EQ(nav.previewShown, shown + 1);
    EXPECT_EQ(nav.LastRefresh().height, -1) << "StopRender followed RefreshPreview(-99)";
    EXPECT_TRUE(PreviewShowsRender()) << "a 1:1 copy of the rendered rows";
    EXPECT_EQ(nav.threadsDeleted, 1);
    EXPECT_EQ(nav.Thread(), nullptr);
    EXPECT_EQ(nav.Status(), IxaImageNavigator::kRenderIdle);
    EXPECT_FALSE(nav.JustFinished());
    EXPECT_EQ(nav.previewRenders.load(), 1);
}

// Rows copied 1:1 that an earlier refresh of the render showed come out the
// same: only the rows below them are reported changed. Scaled, every
// refresh reports its whole area.
TEST_F(RenderFixture, RefreshesReportOnlyTheNewRowsOfA1to1Copy) {
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        nav.SetZoom(zoom);
        nav.shownParts.clear();
        nav.holdRow = 100;
        nav.release = false;
        nav.RenderNow();
        ASSERT_TRUE(WaitUntil([&] { return nav.holding.load(); }));
        nav.RefreshPreview(100);
        nav.release = true;
        ASSERT_TRUE(WaitUntil([&] { return nav.JustFinished(); }));
        nav.RefreshPreview(200);
        nav.OnTimerTick();  // all rows, then the stop
        ASSERT_EQ(nav.shownParts.size(), 3u);
        const IntRect whole = RoundRect(nav.GetVisibleRect(IxaImageNavigator::kSpacePreview));
        if (zoom == 1.0) {
            EXPECT_EQ(nav.shownParts[0], IntRect(0, 0, 400, 100));
            EXPECT_EQ(nav.shownParts[1], IntRect(0, 99, 400, 101));
            EXPECT_EQ(nav.shownParts[2], IntRect(0, 199, 400, 101));
            EXPECT_TRUE(PreviewShowsRender());
        } else {
            EXPECT_EQ(nav.shownParts[0], IntRect(whole.x, whole.y, whole.width, 200));
            EXPECT_EQ(nav.shownParts[1], IntRect(whole.x, whole.y, whole.width, 300));
            EXPECT_EQ(nav.shownParts[2], whole);
        }
        nav.holding = false;
    }
}

TEST_F(RenderFixture, AbortedRenderShowsNothing) {
    nav.holdRow = 100;
    nav.RenderNow();
    ASSERT_TRUE(WaitUntil([&] { return nav.holding.load(); }));
    EXPECT_TRUE(nav.IsRendering());

    // Rows already done may be shown while the render runs.
    const int shown = nav.previewShown;
    nav.RefreshPreview(nav.rowsDone.load());
    EXPECT_EQ(nav.previewShown, shown + 1);
    EXPECT_EQ(Rgb(nav.m_previewImage, 10, 99), Pattern(810, 449));
    nav.RefreshPreview(0);
    EXPECT_EQ(nav.previewShown, shown + 1) << "RefreshPreview(0) shows nothing";
    EXPECT_EQ(nav.LastRefresh().height, 0);

    // The window layer's way of aborting: the flag only.
    nav.SetPreviewAbort(1);
    ASSERT_TRUE(WaitUntil([&] { return !nav.IsRenderThreadRunning(nav.Thread()); }));
    EXPECT_EQ(nav.Status(), IxaImageNavigator::kRenderIdle);
    EXPECT_FALSE(nav.JustFinished());
    EXPECT_EQ(nav.rowsDone.load(), 100);

    nav.OnTimerTick();
    nav.RefreshPreview(IxaImageNavigator::kAllRows);
    EXPECT_EQ(nav.previewShown, shown + 1) << "the aborted rows are never shown";
    EXPECT_NE(Rgb(nav.m_previewImage, 10, 150), Pattern(810, 500));
    nav.StopRender();
    EXPECT_EQ(nav.threadsDeleted, 1);
}

TEST_F(RenderFixture, EveryViewChangeStopsTheRenderFirst) {
    nav.holdRow = 10;
    nav.RenderNow();
    ASSERT_TRUE(WaitUntil([&] { return nav.holding.load(); }));

    // The current centre changes nothing, not even the render.
    const int shown = nav.previewShown;
    nav.SetCentre(0.5, 0.5);
    nav.SetCentre(-1, -1);
    EXPECT_TRUE(nav.IsRendering());
    EXPECT_EQ(nav.Thread() != nullptr, true);
    EXPECT_EQ(nav.previewShown, shown);

    nav.SetZoom(2);
    EXPECT_EQ(nav.Thread(), nullptr);
    EXPECT_EQ(nav.threadsDeleted, 1);
    EXPECT_FALSE(nav.IsRendering());
    EXPECT_TRUE(nav.sawStoppingFlag) << "the flag is up while the stop waits";
    EXPECT_FALSE(g_navigatorStopping.load());
    EXPECT_TRUE(nav.Dirty()) << "the new view waits for its own render";
}

TEST_F(RenderFixture, StopWaitsForNoOtherStop) {
    nav.holdRow = 10;
    nav.RenderNow();
    ASSERT_TRUE(WaitUntil([&] { return nav.holding.load(); }));
    // Another StopRender is waiting somewhere in the process: this one returns.
    g_navigatorStopping.store(true);
    nav.StopRender();
    EXPECT_NE(nav.Thread(), nullptr);
    EXPECT_TRUE(nav.IsRendering());
    g_navigatorStopping.store(false);
    nav.StopRender();
    EXPECT_EQ(nav.Thread(), nullptr);
    EXPECT_EQ(nav.threadsDeleted, 1);
}

// A render that finished just before a view change belongs to the old view:
// the change must neither show its rows nor lose its own render.
TEST_F(RenderFixture, ChangeAfterAFinishedRenderRendersTheNewView) {
    nav.RenderNow();
    ASSERT_TRUE(WaitUntil([&] { return nav.JustFinished(); }));
    nav.SetCentre(0.3, 0.3);
    EXPECT_FALSE(nav.JustFinished());
    const int shown = nav.previewShown;
    nav.OnTimerTick();
    EXPECT_EQ(nav.previewShown, shown);
    EXPECT_TRUE(nav.Dirty());
    nav.threads = false;
    EXPECT_EQ(TicksUntilRender(20), 8);  // the tick above started the delay
}

TEST_F(RenderFixture, RenderBufferIsReusedUnlessFarTooLarge) {
    nav.threads = false;  // only the buffer matters here
    nav.RenderNow();
    ASSERT_EQ(nav.m_renderImage.GetWidth(), 400);
    ASSERT_EQ(nav.m_renderImage.GetHeight(), 300);
    const uint8_t* buffer = nav.m_renderImage.GetBits();

    nav.SetZoom(2);  // 200 x 150: half the buffer
    nav.RenderNow();
    EXPECT_EQ(nav.m_renderImage.GetBits(), buffer);
    EXPECT_EQ(nav.m_renderImage.GetWidth(), 400);
    EXPECT_EQ(nav.m_renderView.GetWidth(), 200);
    EXPECT_EQ(nav.m_renderView.GetHeight(), 150);
    EXPECT_EQ(nav.m_renderView.GetBits(), buffer);
    EXPECT_EQ(nav.m_renderOrigin, IntPoint(900, 425));

    nav.SetZoom(10);  // 40 x 30: below an eighth
    nav.RenderNow();
    EXPECT_EQ(nav.m_renderImage.GetWidth(), 40);
    EXPECT_EQ(nav.m_renderImage.GetHeight(), 30);
    EXPECT_EQ(nav.m_renderView.GetWidth(), 40);

    nav.SetZoom(0.1);  // the whole 2000 x 1000 destination: larger
    nav.RenderNow();
    EXPECT_EQ(nav.m_renderImage.GetWidth(), 2000);
    EXPECT_EQ(nav.m_renderImage.GetHeight(), 1000);
    EXPECT_EQ(nav.m_renderOrigin, IntPoint(0, 0));
}

TEST(NavigatorRenderTest, BufferThatCannotBeHadEndsTheRenderQuietly) {
    TestNavigator nav;
    nav.thumbOnly = true;
    nav.SetPreviewSize(100000, 4);
    nav.SetSourceSize(1000, 10);
    nav.SetDestSize(1000000000, 10);
    nav.SetZoom(0.00001);  // the whole destination is visible: 3 GB per row
    ASSERT_TRUE(nav.IsViewValid());
    nav.RenderNow();
    EXPECT_EQ(nav.renderStarts, 0);
    EXPECT_FALSE(nav.IsRendering());
    EXPECT_FALSE(nav.m_renderView.HasPixels());
}

TEST_F(RenderFixture, QuickDrawFillsTheRenderViewBeforeTheResize) {
    // The render holds before its first row: the view holds the quick draw,
    // the source scaled to the destination.
    nav.holdRow = 0;
    nav.RenderNow();
    ASSERT_TRUE(WaitUntil([&] { return nav.holding.load(); }));
    // Destination pixel (800 + x, 350 + y) is source pixel (400 + x / 2, 175 + y / 2).
    EXPECT_EQ(Rgb(nav.m_renderView, 0, 0), Pattern(400, 175));
    EXPECT_EQ(Rgb(nav.m_renderView, 10, 20), Pattern(405, 185));
    nav.release.store(true);
    ASSERT_TRUE(WaitUntil([&] { return nav.JustFinished(); }));
    nav.OnTimerTick();
    EXPECT_TRUE(PreviewShowsRender());
}

namespace {

// A source that counts every read of its pixels, its clones' included.
class CountingSource : public hlNavSourceImage {
public:
    CountingSource(IxaImage* image, std::shared_ptr<std::atomic<int>> reads)
        : hlNavSourceImage(image), m_reads(std::move(reads)) {}
    hlNavSourceImage* Clone() const override { return new CountingSource(m_image, m_reads); }
    void CopyRect(const IntRect& r, IxaImage* target, int32_t x, int32_t y, BlitFlags flags) override {
        ++*m_reads;
        hlNavSourceImage::CopyRect(r, target, x, y, flags);
    }
    void DrawScaledRect(const FloatRect& r, IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h,
                        BlitFlags flags) override {
        ++*m_reads;
        hlNavSourceImage::DrawScaledRect(r, target, x, y, w, h, flags);
    }
    void DrawScaled(IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h, BlitFlags flags) override {
        ++*m_reads;
        hlNavSourceImage::DrawScaled(target, x, y, w, h, flags);
    }
    bool Prepare() override {
        ++*m_reads;
        return hlNavSourceImage::Prepare();
    }

private:
    std::shared_ptr<std::atomic<int>> m_reads;
};

}  // namespace

TEST_F(RenderFixture, HeldSourceIsNeitherDrawnNorRenderedUntilReleased) {
    // Another job (a save) reads the image meanwhile: a relayout, a view
    // change or a restart must not touch it.
    auto reads = std::make_shared<std::atomic<int>>(0);
    CountingSource counting(&source, reads);
    nav.SetSource(&counting, 2000, 1000, true, true);
    nav.HoldSource(true);
    EXPECT_TRUE(nav.IsSourceHeld());
    const int before = reads->load();
    nav.SetPreviewSize(380, 280);
    nav.SetNavigationSize(120, 80);
    nav.SetCentre(0.4, 0.4);
    nav.RenderNow();
    EXPECT_EQ(TicksUntilRender(20), 0);
    EXPECT_EQ(nav.renderStarts, 0);
    EXPECT_EQ(reads->load(), before);

    // The release draws what was skipped and renders after the usual delay.
    nav.HoldSource(false);
    EXPECT_GT(reads->load(), before);
    EXPECT_EQ(nav.Thumb(), nav.lastThumb);
    ASSERT_GT(TicksUntilRender(20), 0);
    ASSERT_TRUE(WaitUntil([&] { return nav.JustFinished(); }));
    nav.OnTimerTick();
    EXPECT_EQ(nav.renderStarts, 1);
}

TEST_F(RenderFixture, HoldingStopsARunningRender) {
    nav.holdRow = 5;
    nav.RenderNow();
    ASSERT_TRUE(WaitUntil([&] { return nav.holding.load(); }));
    nav.HoldSource(true);
    EXPECT_FALSE(nav.IsRendering());
    EXPECT_EQ(nav.Thread(), nullptr);
    nav.HoldSource(false);
}
