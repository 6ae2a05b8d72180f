// Entry point of the test programs that create windows (run under xvfb-run):
// a full GUI toolkit start without an event loop of its own.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>

#include "tests/support/test_support.h"

// The desktop libraries under the toolkit keep caches for the life of the
// process (fonts, the session bus, type registries); LeakSanitizer would report
// them at exit in the sanitizer build.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libX11.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n";
}

int main(int argc, char** argv) {
    setenv("XDG_CONFIG_HOME", testsupport::UserConfigDir().c_str(), 1);
    setenv("AMPLORA_MACHINE_CONFIG_DIR", testsupport::MachineConfigDir().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
