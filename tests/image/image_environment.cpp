// Starts the metadata library once for the whole program, as the application
// does at start-up.
#include <gtest/gtest.h>

#include "formats/metadata.h"

namespace {

class ImageEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InitMetadataSupport(); }
};

[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new ImageEnvironment);

}  // namespace
