/*
 * Registers a ThreadWarmUp with googletest as a global environment, set up before the first test
 * runs.
 */
#include "tests/libs/gfxlib/threadwarmup.h"

namespace {
const auto* const kWarmUp = ::testing::AddGlobalTestEnvironment(new ThreadWarmUp);
}  // namespace
