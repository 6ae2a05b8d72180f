#include "pro/apimagenavigator.h"

#include <wx/stopwatch.h>

#include "base/threads.h"
#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/translate.h"

namespace {

class PlainNavigator : public wxImageNavigator {
public:
    using wxImageNavigator::wxImageNavigator;
    ~PlainNavigator() override { StopRender(); }

    uint32_t GetTimeMs() override { return static_cast<uint32_t>(wxGetLocalTimeMillis().GetValue()); }
    void SleepMs(int32_t ms) override { IxaThread::Sleep(ms); }
    IxaThread* CreateRenderThread() override { return nullptr; }
    void DeleteRenderThread(IxaThread* thread) override { delete thread; }
    bool IsRenderThreadRunning(IxaThread*) override { return false; }
};

}  // namespace

wxImageNavigator* CreateImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent) {
    return new PlainNavigator(parent, navWidth, navHeight, navParent,
                              wxImageNavigator::kWithNavigation | wxImageNavigator::kWithZoom, Translate(L"Zoom:"));
}
