// The live preview in a plain frame over a real document: renders against a
// direct resize of the same rectangle, aborts and restarts, resuming from the
// preview cache, closing mid-render, the document-update decisions and the
// progress throttle.
#include "pro/apimagenavigator.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "common/previewstop.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/generalinterpolation.h"
#include "formats/codec.h"
#include "formats/imageinfo.h"
#include "formats/ixaimagecodec.h"
#include "libs/wxkr/units.h"
#include "src/cache/imagecache.h"
#include "src/cache/previewcache.h"
#include "tests/common/test_doubles.h"
#include "tests/image/synth_codec.h"
#include "tests/libs/wxkr/settings_fixture.h"
#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;

// A document selection over documents the test owns; it never deletes
// itself when its last view goes.
class TestSelection : public apFilterDocSelection {
public:
    void Set(FilterDoc* doc) {
        delete m_docs;
        m_docs = new DynList<FilterDoc>;
        if (doc) m_docs->Append(doc);
    }
    void OnChangedViewList() override {}
};

// Exposes what the render wrote and shows.
class TestNavigator : public apImageNavigator {
public:
    explicit TestNavigator(wxWindow* parent)
        : apImageNavigator(parent, 149, 100, parent, kWithNavigation | kWithZoom, "Zoom") {
        m_quickDrawBeforeRender = false;
    }
    IxaImage& RenderView() { return m_renderView; }
    IntPoint RenderOrigin() const { return m_renderOrigin; }
    bool IsDirty() const { return m_dirty; }
    void ClearAbort() { SetPreviewAbort(0); }
    bool HasThread() const { return m_renderThread != nullptr; }
    const hlNavSourceImage* Source() const { return m_source; }
    void RefreshPreview(int32_t rows) override {
        refreshed.push_back(rows);
        apImageNavigator::RefreshPreview(rows);
    }
    std::vector<int32_t> refreshed;
};

// Renders a rectangle of the document's image into a raster with the
// document's method, as a save would, without the preview cache.
using DirectJob = testdoubles::RasterJob;

bool SameRows(const IxaImage& a, const IxaImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    const size_t bytes = static_cast<size_t>(a.GetWidth()) * a.GetFormat().GetBytesPerPixel();
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetBits() + static_cast<int64_t>(y) * a.GetStride(),
                        b.GetBits() + static_cast<int64_t>(y) * b.GetStride(), bytes) != 0)
            return false;
    return true;
}

struct Gauge {
    PreviewProgressDisplay display;
    int begins = 0, ends = 0;
    std::vector<float> values;
    Gauge() {
        display.begin = [this] { ++begins; };
        display.set = [this](float v) { values.push_back(v); };
        display.end = [this] { ++ends; };
    }
};

class PreviewTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        Synth().width = 600;
        Synth().height = 400;
        Synth().format = PixelFormat::FromCode(20);
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        RegisterFormatCodec(CreateIxaImageCodec);
        RegisterClassicFilters(nullptr);
        m_doc = std::make_unique<FilterDoc>();
        ASSERT_TRUE(m_doc->OpenImage(imagetest::WriteSynthFile(m_dir, "source.syn"), ""));
        m_doc->SetFilter(GetFilter(0));  // Lanczos
        m_doc->SetPixelWidth(200, kUnitPercent);
        m_doc->SetPixelHeight(200, kUnitPercent);
        m_selection.Set(m_doc.get());

        m_frame = new wxFrame(nullptr, wxID_ANY, "preview", wxDefaultPosition, wxSize(700, 560));
        m_nav = new TestNavigator(m_frame);
        m_nav->SetProgressDisplay(&m_gauge.display);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(m_nav->GetNavigationWindow());
        sizer->Add(m_nav->GetSizer(), 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        m_frame->Show();
        m_frame->Layout();
        testsupport::PumpEvents(100);
        m_nav->SetDocument(&m_selection);
        m_nav->OnUpdate(nullptr, nullptr);
    }
    void TearDown() override {
        CloseNavigator();
        if (m_frame) m_frame->Destroy();
        testsupport::PumpEvents(20);
        m_doc.reset();
        DestroyFilters();
        ResetSourceImageCaches();
        UnregisterFormatCodecs();
        SettingsTest::TearDown();
    }
    void CloseNavigator() {
        if (!m_nav) return;
        m_selection.RemoveView(m_nav);
        delete m_nav;
        m_nav = nullptr;
    }
    // What shows a render moving: one more begun, its gauge, its rows.
    std::tuple<int, float, int32_t> RenderProgress() const {
        const PreviewResizer* job = m_nav->GetPreviewResizer();
        return {m_gauge.begins, m_gauge.values.empty() ? 0.0f : m_gauge.values.back(),
                job ? job->GetCommittedRows() : 0};
    }
    // Drives the frame's 100 ms tick until the render has been shown and
    // its thread deleted, for as long as the render moves.
    bool RenderToEnd() {
        return testsupport::PumpWhileProgressing(
            [&] {
                m_nav->OnTimerTick();
                return !m_nav->IsRendering() && !m_nav->HasThread();
            },
            [&] { return RenderProgress(); });
    }
    bool WaitForRows(int32_t rows) {
        return testsupport::PumpWhileProgressing(
            [&] {
                PreviewResizer* job = m_nav->GetPreviewResizer();
                return job && job->GetCommittedRows() >= rows;
            },
            [&] { return RenderProgress(); });
    }
    // The render view's rectangle resized straight from the document.
    std::unique_ptr<IxaImage> Direct() {
        const IxaImage& view = m_nav->RenderView();
        auto image = std::make_unique<IxaImage>(view.GetWidth(), view.GetHeight(), view.GetFormat());
        const IntPoint o = m_nav->RenderOrigin();
        DirectJob job;
        job.SetDestImage(image.get());
        job.SetRects(m_nav->ConvertRect(FloatRect(static_cast<float>(o.x), static_cast<float>(o.y),
                                                  static_cast<float>(view.GetWidth()),
                                                  static_cast<float>(view.GetHeight())),
                                        IxaImageNavigator::kSpaceDest, IxaImageNavigator::kSpaceSource),
                     IntRect(0, 0, view.GetWidth(), view.GetHeight()));
        job.Reset();
        job.Start(m_doc.get(), nullptr);
        EXPECT_TRUE(job.IsSuccess());
        return image;
    }

    testsupport::TempDir m_dir;
    std::unique_ptr<FilterDoc> m_doc;
    TestSelection m_selection;
    wxFrame* m_frame = nullptr;
    TestNavigator* m_nav = nullptr;
    Gauge m_gauge;
};

TEST_F(PreviewTest, FinishedRenderEqualsADirectResize) {
    ASSERT_TRUE(m_nav->IsViewValid());
    m_nav->SetCentre(0.3, 0.6);
    m_nav->RenderNow();
    ASSERT_TRUE(m_nav->IsRendering());
    EXPECT_EQ(m_gauge.begins, 1);
    ASSERT_TRUE(RenderToEnd());
    EXPECT_EQ(m_gauge.ends, 1);
    EXPECT_EQ(m_nav->GetPreviewResizer(), nullptr);
    ASSERT_GT(m_nav->RenderView().GetHeight(), 24);
    EXPECT_TRUE(SameRows(m_nav->RenderView(), *Direct()));

    // The same view again comes from the preview cache, with the same pixels.
    EXPECT_GT(GetPreviewCache()->GetBlockCount(), 0);
    IxaImage& view = m_nav->RenderView();
    for (int32_t y = 0; y < view.GetHeight(); ++y)
        std::memset(view.GetBits() + static_cast<int64_t>(y) * view.GetStride(), 0,
                    static_cast<size_t>(view.GetWidth()) * 3);
    m_nav->RenderNow();
    ASSERT_TRUE(RenderToEnd());
    EXPECT_TRUE(SameRows(m_nav->RenderView(), *Direct()));
}

TEST_F(PreviewTest, InterruptedRenderResumesToTheSamePicture) {
    m_doc->SetPixelWidth(600, kUnitPercent);
    m_doc->SetPixelHeight(600, kUnitPercent);
    apUpdateViewHint size(apUpdateViewHint::kSizeChanged);
    m_nav->OnUpdate(nullptr, &size);
    m_nav->RenderNow();
    ASSERT_TRUE(WaitForRows(2));
    m_nav->StopRender();
    EXPECT_FALSE(m_nav->IsRendering());
    EXPECT_FALSE(m_nav->HasThread());
    EXPECT_FALSE(g_navigatorStopping.load());
    EXPECT_EQ(m_gauge.ends, 1);

    m_nav->RenderNow();
    ASSERT_TRUE(RenderToEnd());
    EXPECT_TRUE(SameRows(m_nav->RenderView(), *Direct()));
}

TEST_F(PreviewTest, MethodChangeDuringARenderStopsAndRestartsIt) {
    m_doc->SetPixelWidth(600, kUnitPercent);
    m_doc->SetPixelHeight(600, kUnitPercent);
    apUpdateViewHint size(apUpdateViewHint::kSizeChanged);
    m_nav->OnUpdate(nullptr, &size);
    m_nav->RenderNow();
    ASSERT_TRUE(WaitForRows(1));
    // The method view replaces the method before its update reaches the
    // navigator: the render must not be using the document's method.
    m_doc->SetFilter(GetFilter(1));
    m_doc->SetFilter(GetFilter(2));
    apUpdateViewHint settings(apUpdateViewHint::kMethodChanged);
    m_nav->OnUpdate(nullptr, &settings);
    EXPECT_FALSE(m_nav->IsRendering());
    EXPECT_EQ(m_nav->GetPreviewResizer(), nullptr);
    EXPECT_EQ(m_gauge.ends, 1);
    EXPECT_TRUE(m_nav->IsDirty());

    // The tick starts it again after the quiet time.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            m_nav->OnTimerTick();
            return m_nav->IsRendering();
        },
        5000));
    ASSERT_TRUE(RenderToEnd());
    EXPECT_TRUE(SameRows(m_nav->RenderView(), *Direct()));

    // Replaced the moment the render starts, while its thread sets up.
    for (int i = 0; i < 30; ++i) {
        m_nav->RenderNow();
        for (int k = 0; k < 300; ++k) m_doc->SetFilter(GetFilter(k % 3));
        m_nav->OnUpdate(nullptr, &settings);
    }
    EXPECT_FALSE(m_nav->HasThread());
}

TEST_F(PreviewTest, ClosingDuringARenderJoinsTheThread) {
    m_doc->SetPixelWidth(800, kUnitPercent);
    m_doc->SetPixelHeight(800, kUnitPercent);
    apUpdateViewHint size(apUpdateViewHint::kSizeChanged);
    m_nav->OnUpdate(nullptr, &size);
    m_nav->RenderNow();
    ASSERT_TRUE(WaitForRows(1));
    CloseNavigator();
    EXPECT_EQ(m_gauge.ends, 1);
    EXPECT_FALSE(g_navigatorStopping.load());
}

TEST_F(PreviewTest, DocumentUpdates) {
    // Stop only: the picture stays.
    m_nav->RenderNow();
    apUpdateViewHint stop(apUpdateViewHint::kStopRendering);
    m_nav->OnUpdate(nullptr, &stop);
    EXPECT_FALSE(m_nav->IsRendering());
    EXPECT_FALSE(m_nav->HasThread());
    EXPECT_TRUE(m_nav->IsViewValid());
    EXPECT_NE(m_nav->GetPreviewWindow()->GetImage(), nullptr);

    // No single document: disabled, no image; one document again: enabled.
    m_selection.Set(nullptr);
    m_nav->OnUpdate(nullptr, nullptr);
    EXPECT_FALSE(m_nav->GetPanel()->IsEnabled());
    EXPECT_FALSE(m_nav->IsViewValid());
    m_selection.Set(m_doc.get());
    m_nav->OnUpdate(nullptr, nullptr);
    EXPECT_TRUE(m_nav->GetPanel()->IsEnabled());
    EXPECT_TRUE(m_nav->IsViewValid());

    // A size change sets the destination size.
    m_doc->SetPixelWidth(300, kUnitPercent);
    m_doc->SetPixelHeight(300, kUnitPercent);
    apUpdateViewHint size(apUpdateViewHint::kSizeChanged);
    m_nav->OnUpdate(nullptr, &size);
    int32_t w = 0, h = 0;
    m_nav->GetDestSize(&w, &h);
    EXPECT_EQ(w, 1800);
    EXPECT_EQ(h, 1200);

    // An image change takes the new source size.
    m_doc->GetImage().GetTransform().Rotate(90);
    m_doc->GetImage().TransformChanged();
    apUpdateViewHint image(apUpdateViewHint::kImageChanged);
    m_nav->OnUpdate(nullptr, &image);
    uint32_t sw = 0, sh = 0;
    m_nav->GetSourceSize(&sw, &sh);
    EXPECT_EQ(sw, 400u);
    EXPECT_EQ(sh, 600u);

    // An image edit renders at once with Auto Preview.
    apUpdateViewHint edit(apUpdateViewHint::kRestartPreview);
    m_nav->OnUpdate(nullptr, &edit);
    EXPECT_TRUE(m_nav->IsRendering() || m_nav->HasThread());
    m_nav->StopRender();

    // A settings change only restarts the delay.
    apUpdateViewHint settings(apUpdateViewHint::kMethodChanged);
    m_nav->OnUpdate(nullptr, &settings);
    EXPECT_FALSE(m_nav->HasThread());
    EXPECT_TRUE(m_nav->IsDirty());
    // Preview during the quiet time: the tick must not restart that render.
    m_nav->RenderNow();
    EXPECT_FALSE(m_nav->IsDirty());
    m_nav->StopRender();

    // Without Auto Preview: a quick preview, no render, until Preview.
    m_nav->SetAutoPreview(false);
    m_nav->OnUpdate(nullptr, &settings);
    m_nav->OnUpdate(nullptr, &edit);
    m_nav->OnTimerTick();
    EXPECT_FALSE(m_nav->HasThread());
    m_nav->RenderNow();
    EXPECT_TRUE(m_nav->HasThread());
    ASSERT_TRUE(RenderToEnd());
}

TEST_F(PreviewTest, SelectionAndEditCommands) {
    m_doc->SetOwnerDocument(&m_selection);
    // The selection goes to the document; Crop takes it from there.
    m_nav->SetSelection(SelectionRect::MakePixelCopy(FloatRect(100, 50, 200, 100)));
    m_nav->OnSelectionChanged();
    const SelectionRect stored = m_doc->GetSelection();
    EXPECT_TRUE(stored.IsValid());
    EXPECT_FLOAT_EQ(stored.width, 200);
    m_nav->Crop();
    uint32_t sw = 0, sh = 0;
    m_nav->GetSourceSize(&sw, &sh);
    EXPECT_EQ(sw, 200u);
    EXPECT_EQ(sh, 100u);
    // The crop's own update of every view restarts the quiet time.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            m_nav->OnTimerTick();
            return m_nav->IsRendering();
        },
        5000));
    ASSERT_TRUE(RenderToEnd());
    EXPECT_TRUE(SameRows(m_nav->RenderView(), *Direct()));

    // A rotation renders at once.
    m_nav->RotateRight();
    EXPECT_TRUE(m_nav->HasThread());
    m_nav->GetSourceSize(&sw, &sh);
    EXPECT_EQ(sw, 100u);
    EXPECT_EQ(sh, 200u);
    ASSERT_TRUE(RenderToEnd());
    EXPECT_TRUE(SameRows(m_nav->RenderView(), *Direct()));

    // Deselect clears the document's selection too.
    m_nav->Deselect();
    EXPECT_FALSE(m_nav->HasSelection());
    EXPECT_FALSE(m_doc->GetSelection().IsValid());
    m_doc->SetOwnerDocument(nullptr);
}

TEST_F(PreviewTest, ProgressThrottle) {
    struct Case {
        int32_t rows;
        std::vector<std::pair<float, float>> calls;  // pass, total
        std::vector<int32_t> shown;
        size_t gaugeSets;
    };
    const Case cases[] = {
        // At most 24 rows: shown only while the pass is still 0 (then at the end).
        {20, {{0.3f, 0.3f}, {0.6f, 0.6f}, {0.9f, 0.9f}, {0.95f, 0.95f}}, {6}, 2},
        {20, {{0.0f, 0.0f}, {0.3f, 0.3f}, {0.6f, 0.6f}}, {0, 6}, 2},
        // 240 rows: a step must exceed a tenth; small steps show on every second call.
        {240, {{0.2f, 0.2f}, {0.25f, 0.25f}, {0.28f, 0.28f}, {0.5f, 0.5f}}, {48, 120}, 3},
    };
    m_nav->ClearAbort();  // as while a render runs
    for (const Case& c : cases) {
        m_nav->refreshed.clear();
        Gauge gauge;
        PreviewResizer job(m_nav, &gauge.display);
        IxaImage rows(8, c.rows, PixelFormat::FromCode(20));
        job.SetDestImage(&rows);
        job.SetRows(c.rows);
        job.GetLineBuffer(c.rows - 1);  // every row but the last is written
        for (const auto& [pass, total] : c.calls) EXPECT_FALSE(job.OnProgress(pass, total));
        EXPECT_EQ(m_nav->refreshed, c.shown) << c.rows;
        EXPECT_EQ(gauge.values.size(), c.gaugeSets) << c.rows;
        job.Stop();
    }

    // Rows not yet written are never shown, whatever the progress says.
    {
        PreviewResizer job(m_nav, nullptr);
        IxaImage rows(8, 200, PixelFormat::FromCode(20));
        job.SetDestImage(&rows);
        job.SetRows(200);
        job.GetLineBuffer(50);
        m_nav->refreshed.clear();
        job.OnProgress(0.9f, 0.9f);
        EXPECT_EQ(m_nav->refreshed, std::vector<int32_t>{50});
        job.Stop();
    }

    // After an abort: true, and the gauge stays.
    Gauge gauge;
    PreviewResizer job(m_nav, &gauge.display);
    job.SetRows(100);
    m_nav->StopRender();
    EXPECT_TRUE(job.OnProgress(0.5f, 0.5f));
    EXPECT_TRUE(gauge.values.empty());
    job.Stop();
}

TEST(NavSourceImageTest, ThumbnailIntermediate) {
    const struct {
        int32_t w, h, iw, ih;
    } cases[] = {{5000, 400, 1200, 400}, {100, 50, 100, 50}, {3000, 3000, 1200, 800}, {1000, 900, 1000, 800}};
    for (const auto& c : cases) {
        const IntSize size = apNavSourceImage::GetIntermediateSize(c.w, c.h);
        EXPECT_EQ(size.width, c.iw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.ih) << c.w << "x" << c.h;
    }
}

}  // namespace

// Figures for people to read (never asserted): a 6000 x 4000 source enlarged
// 2x with Lanczos, the preview filling a 1280 x 1024 screen at 100 %.
class PreviewFigures : public PreviewTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "figures are taken in the release build";
#endif
        PreviewTest::SetUp();
    }
    static double Ms(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    }
    // The frame's 100 ms tick, with the event loop turning between ticks.
    bool TickUntil(bool (PreviewFigures::*done)(), int ms) {
        auto last = std::chrono::steady_clock::now();
        m_nav->OnTimerTick();
        return testsupport::PumpUntil(
            [&] {
                if (Ms(last) >= 100) {
                    last = std::chrono::steady_clock::now();
                    m_nav->OnTimerTick();
                }
                return (this->*done)();
            },
            ms);
    }

public:
    bool Shown() { return !m_nav->IsRendering() && !m_nav->HasThread(); }
    bool Running() { return m_nav->IsRendering(); }
};

TEST_F(PreviewFigures, LargeSourceAtFullScreen) {
    CloseNavigator();
    m_frame->Destroy();
    testsupport::PumpEvents(20);
    ResetSourceImageCaches();
    Synth().width = 6000;
    Synth().height = 4000;
    m_doc = std::make_unique<FilterDoc>();
    ASSERT_TRUE(m_doc->OpenImage(imagetest::WriteSynthFile(m_dir, "large.syn"), ""));
    m_doc->SetFilter(GetFilter(0));
    m_doc->SetPixelWidth(100, kUnitPercent);
    m_doc->SetPixelHeight(100, kUnitPercent);
    m_selection.Set(m_doc.get());
    m_frame = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(0, 0), wxSize(1280, 1024));
    m_nav = new TestNavigator(m_frame);
    m_frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    m_frame->GetSizer()->Add(m_nav->GetSizer(), 1, wxEXPAND);
    m_frame->Show();
    m_frame->Layout();
    testsupport::PumpEvents(200);
    m_nav->SetDocument(&m_selection);
    m_nav->OnUpdate(nullptr, nullptr);
    ASSERT_TRUE(TickUntil(&PreviewFigures::Shown, 60000));

    // (a) a new width typed in the size panel, to the last rows shown.
    auto start = std::chrono::steady_clock::now();
    m_doc->SetPixelWidth(200, kUnitPercent);
    m_doc->SetPixelHeight(200, kUnitPercent);
    apUpdateViewHint size(apUpdateViewHint::kSizeChanged);
    m_nav->OnUpdate(nullptr, &size);
    ASSERT_TRUE(TickUntil(&PreviewFigures::Running, 5000));
    ASSERT_TRUE(TickUntil(&PreviewFigures::Shown, 60000));
    const double typed = Ms(start);
    uint32_t pw = 0, ph = 0;
    m_nav->GetPreviewSize(&pw, &ph);

    // (b) the render alone, of a view not rendered before.
    m_nav->SetCentre(0.3, 0.3);
    start = std::chrono::steady_clock::now();
    m_nav->RenderNow();
    ASSERT_TRUE(TickUntil(&PreviewFigures::Shown, 60000));
    const double render = Ms(start);

    // (c) the same view again, from the preview cache.
    start = std::chrono::steady_clock::now();
    m_nav->RenderNow();
    ASSERT_TRUE(TickUntil(&PreviewFigures::Shown, 60000));
    const double cached = Ms(start);

    // (d) the longest wait in StopRender while the view is dragged during renders.
    double longest = 0;
    for (int i = 0; i < 4; ++i) {
        m_nav->SetCentre(0.2 + 0.12 * i, 0.5);
        m_nav->RenderNow();
        WaitForRows(1 + 80 * i);
        start = std::chrono::steady_clock::now();
        m_nav->StopRender();
        longest = std::max(longest, Ms(start));
    }
    std::printf("preview %ux%u of a 6000x4000 source at 2x, Lanczos:\n"
                "  (a) size change to last rows shown (750 ms delay included): %.0f ms\n"
                "  (b) render alone: %.0f ms\n  (c) same view from the preview cache: %.0f ms\n"
                "  (d) longest wait in StopRender during a render: %.1f ms\n",
                pw, ph, typed, render, cached, longest);
}
