// Test entry point: points the settings store at temporary folders and
// initialises the toolkit's base library (threads, configuration, logging).
#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdio>

#include "base/memroutines.h"
#include "base/threads.h"
#include "tests/support/test_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::UseTestConfigDirs();
    wxInitializer init;
    if (!init.IsOk()) return 2;
    // Before any test starts a thread: tests start several at once.
    if (!MakeToolkitThreadRecords()) {
        std::fprintf(stderr, "The system refused a thread; the tests cannot run.\n");
        return 2;
    }
#ifdef AMPLORA_TEST_HOOKS
    // Whole pictures of any size unless a test sets a limit: what a test
    // declares must not pass on one machine and be refused on a smaller one.
    SetImageMemoryLimit(UINT64_MAX);
#endif
    return RUN_ALL_TESTS();
}
