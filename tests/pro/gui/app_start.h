// One start of the application through the stand-in host, in-process, with a
// test's body run once the host image has opened; and the closer of the save
// dialog. For the programs that bring their own main (every start is a
// toolkit entry of its own).
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/timer.h>

#include <functional>
#include <utility>

#include "libs/wxkr/settings.h"
#include "pro/app.h"
#include "pro/mainframe.h"
#include "pro/pluginapp.h"
#include "pro/pluginentry.h"
#include "src/resizers/savedialog.h"
#include "tests/pro/host_fixture.h"
#include "update/revisor.h"

namespace protest {

using StartBody = std::function<void(TesselApp&, MainFrame&)>;

inline StartBody s_startBody;
inline bool s_startNormalMode = false;
inline bool s_startRan = false;

inline void StartEntry(int16_t selector, void* block, intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, block, data, result);
}

// Runs the body once the host image has opened; the window is closed
// afterwards unless the body closed it.
class StartTestApp : public Apx2App {
public:
    bool OnInitApp() override {
        if (s_startNormalMode) {
            static char program[] = "host";
            static char normal[] = "--normal";
            static char* arguments[] = {program, normal, nullptr};
            argc = 2;
            argv.Init(2, arguments);
        }
        // No update reminder or upgrade note is due (asked a minute ago).
        SetLastAskedCheckForUpdate(UpdateNowMs() / 1000 - 60);
        SetUpgradeData(0);
        if (!Apx2App::OnInitApp()) return false;
        CallAfter([this] {
            s_startRan = true;
            if (s_startBody && GetMainFrame()) s_startBody(*this, *GetMainFrame());
            if (GetMainFrame()) GetMainFrame()->Close(true);
        });
        return true;
    }
};

inline wxAppConsole* CreateStartTestApp() {
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Amplora Pro tests");
    return new StartTestApp;
}

// One start with the given host image.
inline void RunStartWith(HostDocument document, StartBody body, bool normalMode = false) {
    const PluginAppFactory previous = SetPluginAppFactory(CreateStartTestApp);
    s_startBody = std::move(body);
    s_startNormalMode = normalMode;
    s_startRan = false;
    {
        StandInHost host(document, HostOptions());
        EXPECT_EQ(host.Call(StartEntry, exportSelectorPrepare), noErr);
        EXPECT_EQ(host.Call(StartEntry, exportSelectorStart), noErr);
        host.End();
    }
    EXPECT_TRUE(s_startRan);
    s_startBody = nullptr;
    s_startNormalMode = false;
    SetPluginAppFactory(previous);
}

// One start with a 40 x 24 RGB host image named "Harbour.tif".
inline void RunStart(StartBody body, bool normalMode = false) {
    HostDocument document = MakeDocument(plugInModeRGBColor, 8, 3, 40, 24);
    document.name = "Harbour.tif";
    RunStartWith(std::move(document), std::move(body), normalMode);
}

// Ends the save dialog once its job is over, as the user's Done would.
class SaveDialogCloser : public wxTimer {
public:
    SaveDialogCloser() { Start(50); }
    void Notify() override {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<SaveDialog*>(window);
            if (!dialog || !dialog->IsModal()) continue;
            for (wxWindow* child : dialog->GetChildren()) {
                auto* button = dynamic_cast<wxButton*>(child);
                if (button && (button->GetLabel() == "Done" || button->GetLabel() == "Close")) {
                    finished = button->GetLabel();
                    dialog->EndModal(wxID_OK);
                    return;
                }
            }
        }
    }
    wxString finished;
};

}  // namespace protest
