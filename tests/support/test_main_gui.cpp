// Entry point of the test programs that create windows (run under xvfb-run):
// a full GUI toolkit start without an event loop of its own.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

#include "base/threads.h"
#include "platform/desktopleaks.h"
#include "tests/support/test_support.h"

// The desktop libraries' caches are not leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return kDesktopLeakSuppressions;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::UseTestConfigDirs();
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 2;
    // Before any test starts a thread: tests start several at once.
    if (!MakeToolkitThreadRecords()) {
        std::fprintf(stderr, "The system refused a thread; the tests cannot run.\n");
        wxEntryCleanup();
        return 2;
    }
    wxTheApp->CallOnInit();
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
