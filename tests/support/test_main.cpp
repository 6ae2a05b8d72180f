// Test entry point: points the settings store at temporary folders and
// initialises the toolkit's base library (threads, configuration, logging).
#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdlib>

#include "base/threads.h"
#include "tests/support/test_support.h"

int main(int argc, char** argv) {
    setenv("XDG_CONFIG_HOME", testsupport::UserConfigDir().c_str(), 1);
    setenv("AMPLORA_MACHINE_CONFIG_DIR", testsupport::MachineConfigDir().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer init;
    if (!init.IsOk()) return 2;
    // Before any test starts a thread: tests start several at once.
    MakeToolkitThreadRecords();
    return RUN_ALL_TESTS();
}
