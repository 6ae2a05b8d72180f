#include <gtest/gtest.h>

#include "tests/base/functionthread.h"

namespace {

// The toolkit makes a mutex of its own lazily on the first thread it runs and
// orders later uses through code ThreadSanitizer cannot see; running one
// thread to its end first keeps the thread tests' reports about our code.
class ThreadWarmUp : public ::testing::Environment {
public:
    void SetUp() override {
        FunctionThread warm([] {});
        warm.Start(3);
    }
};

const auto* const kWarmUp = ::testing::AddGlobalTestEnvironment(new ThreadWarmUp);

}  // namespace
