// A navigator with the window layer's operations filled in for tests: a
// settable millisecond clock, a real render thread, a preview resize that
// writes a known pattern row by row (optionally holding at a row until the
// test releases it or the render is aborted), and counters of what was shown.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/ixaimage.h"
#include "base/threads.h"
#include "common/previewstop.h"
#include "libs/guicontrols/imagenavigator.h"
#include "tests/base/functionthread.h"

namespace navtest {

inline const PixelFormat kRgb24 = PixelFormat::FromCode(20);
inline const PixelFormat kArgb32 = PixelFormat::FromCode(22);

// The colour (RGB) of pixel (x, y) of the rendered destination, or of a test source.
inline uint32_t Pattern(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(x) * 0x010307u + static_cast<uint32_t>(y) * 0x050201u) & 0xFFFFFFu;
}

inline void FillPattern(IxaImage& image) {
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x) image.SetPixelArgb32(x, y, 0xFF000000u | Pattern(x, y));
}

inline uint32_t Rgb(const IxaImage& image, int32_t x, int32_t y) {
    return image.GetPixelArgb32(x, y) & 0xFFFFFFu;
}

// Waits (in 1 ms steps, at most 20 s) until the condition holds.
template <typename Condition>
bool WaitUntil(Condition condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        IxaThread::Sleep(1);
    }
    return condition();
}

class TestNavigator : public IxaImageNavigator {
public:
    ~TestNavigator() override { StopRender(); }

    // --- what the test sets
    uint32_t clock = 0;
    bool threads = true;           // false: CreateRenderThread only counts
    int32_t holdRow = -1;          // the render holds before writing this row
    std::atomic<bool> release{false};
    bool thumbOnly = false;        // DrawNavigationImage records the thumbnail only
    std::function<void()> onShowPreview;  // runs inside ShowPreviewImage

    // --- what the test reads
    int renderStarts = 0;
    int threadsDeleted = 0;
    int navShown = 0, previewShown = 0;
    IxaImage* shownNav = nullptr;
    IntRect lastThumb;
    bool sawStoppingFlag = false;
    std::atomic<bool> holding{false};
    std::atomic<int32_t> rowsDone{0};
    std::atomic<int> previewRenders{0};
    std::vector<IntRect> shownParts;  // the changed areas ShowPreviewPart was given

    uint32_t GetTimeMs() override { return clock; }
    void SleepMs(int32_t ms) override {
        if (IxaThread::IsMainThread() && g_navigatorStopping.load()) sawStoppingFlag = true;
        IxaThread::Sleep(ms);
    }
    IxaThread* CreateRenderThread() override {
        ++renderStarts;
        if (!threads) return nullptr;
        auto* thread = new FunctionThread([this] { Render(false); });
        if (thread->Start(3) != wxTHREAD_NO_ERROR) {
            delete thread;
            return nullptr;
        }
        return thread;
    }
    void DeleteRenderThread(IxaThread* thread) override {
        ++threadsDeleted;
        delete thread;
    }
    bool IsRenderThreadRunning(IxaThread* thread) override {
        if (IxaThread::IsMainThread() && g_navigatorStopping.load()) sawStoppingFlag = true;
        return thread && thread->GetImpl() && thread->GetImpl()->IsAlive();
    }
    void ShowNavigationImage(IxaImage* image) override {
        shownNav = image;
        ++navShown;
    }
    void ShowPreviewImage(IxaImage*) override {
        ++previewShown;
        if (onShowPreview) onShowPreview();
    }
    void ShowPreviewPart(IxaImage* image, const IntRect& changed) override {
        shownParts.push_back(changed);
        IxaImageNavigator::ShowPreviewPart(image, changed);
    }
    void DrawNavigationImage(const IntRect& thumb) override {
        lastThumb = thumb;
        if (!thumbOnly) IxaImageNavigator::DrawNavigationImage(thumb);
    }
    void RenderPreview(hlNavSourceImage&, IxaImage* target, IntPoint* origin) override {
        ++previewRenders;
        rowsDone.store(0);
        for (int32_t y = 0; y < target->GetHeight(); ++y) {
            if (y == holdRow) {
                holding.store(true);
                while (!release.load() && !IsPreviewAborted()) IxaThread::Sleep(1);
            }
            if (IsPreviewAborted()) return;
            for (int32_t x = 0; x < target->GetWidth(); ++x)
                target->SetPixelArgb32(x, y, 0xFF000000u | Pattern(origin->x + x, origin->y + y));
            rowsDone.store(y + 1);
        }
    }

    bool JustFinished() {
        IxaThreadLocker lock(m_bJustFinishedLock, __LINE__, __FILE__);
        return m_bJustFinished;
    }
    int32_t Status() const { return m_renderStatus.load(); }
    IxaThread* Thread() const { return m_renderThread; }
    bool Dirty() const { return m_dirty; }
    const IntRect& LastRefresh() const { return m_lastRefresh; }
    const IntRect& Thumb() const { return m_thumbRect; }
    using IxaImageNavigator::m_navBoxImage;
    using IxaImageNavigator::m_navImage;
    using IxaImageNavigator::m_previewImage;
    using IxaImageNavigator::m_renderImage;
    using IxaImageNavigator::m_renderOrigin;
    using IxaImageNavigator::m_renderView;
    using IxaImageNavigator::SetPreviewAbort;
};

// Source 1000 x 500 (the pattern), destination 2000 x 1000, navigation
// 149 x 100, preview 400 x 300, zoom 1, centre (0.5, 0.5): the visible
// destination area is (800, 350, 400, 300).
struct NavigatorFixture : ::testing::Test {
    IxaImage source{1000, 500, kRgb24};
    TestNavigator nav;

    void SetUp() override {
        FillPattern(source);
        nav.SetNavigationSize(149, 100);
        nav.SetPreviewSize(400, 300);
        nav.SetSourceImage(&source, 2000, 1000, true, true);
    }
};

}  // namespace navtest
