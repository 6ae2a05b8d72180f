// Entry point of the test programs whose tests start the application through
// the stand-in host: every start is a toolkit entry of its own, so this main
// starts no toolkit; it only points the settings store at temporary folders.
#include <gtest/gtest.h>

#include "platform/desktopleaks.h"
#include "tests/support/test_support.h"

// The desktop libraries' caches are not leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return kDesktopLeakSuppressions;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::UseTestConfigDirs();
    return RUN_ALL_TESTS();
}
