// The toolkit makes a mutex of its own lazily on the first thread it runs and
// orders later uses through code ThreadSanitizer cannot see; a test program
// whose tests start several threads at once runs one thread to its end first
// (register ThreadWarmUp as a global test environment), so the reports stay
// about our code.
#pragma once

#include <gtest/gtest.h>

#include "tests/base/functionthread.h"

class ThreadWarmUp : public ::testing::Environment {
public:
    void SetUp() override {
        FunctionThread warm([] {});
        warm.Start(3);
    }
};
