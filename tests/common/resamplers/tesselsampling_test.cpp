// The Tessel interpolation kernel on its portable path (the SSE2 path is
// what x86-64 builds use; both must give the plain tap-by-tap sums).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#undef __SSE2__
namespace portable {
#include "common/resamplers/tesselsampling.h"
}

#include "tests/common/resamplers/tessel_sums.h"

TEST(TesselSamplingTest, PortableSumsEqualThePlainSums) {
    ExpectPlainSums<4>([](const uint32_t* const* rows, const int32_t* wx, const int32_t* wy) {
        return portable::tessel::TapWeights<4>(wx, wy).Apply(rows, 1);
    });
    ExpectPlainSums<6>([](const uint32_t* const* rows, const int32_t* wx, const int32_t* wy) {
        return portable::tessel::TapWeights<6>(wx, wy).Apply(rows, 1);
    });
}
