// The vector row kernels against the scalar one: every method, one to four
// channels, 16-bit and 8-bit content (8-bit samples widened to 16 bits),
// extreme images, enlargements and reductions, cached and per-pixel weights.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/resamplers/classicfilters.h"
#include "common/resamplers/classicrows.h"
#include "tests/common/resamplers/classic_methods.h"
#include "tests/common/test_doubles.h"

using testdoubles::ClampingSourceAccessor;
using testdoubles::MemoryDestAccessor;
using testdoubles::TestJob;

namespace {

using classictest::Make;
using classictest::MethodFactory;
using classictest::NamedMethod;
// Every entry of the shared method list is run once per case in the cached-weights test below.
const auto& kMethods = classictest::kAllMethods;

// The image patterns fed to the kernels; kRandom8 holds 8-bit samples widened to 16 bits.
enum class Content { kZero, kFull, kStripes, kChecks, kRandom16, kRandom8 };

const char* ContentName(Content c) {
    switch (c) {
        case Content::kZero: return "all 0";
        case Content::kFull: return "all 65535";
        case Content::kStripes: return "0/65535 stripes";
        case Content::kChecks: return "0/65535 checks";
        case Content::kRandom16: return "random 16-bit";
        case Content::kRandom8: return "random 8-bit";
    }
    return "";
}

// Fills the image row by row, column by column, channel by channel from one linear congruential
// sequence. The seed starts at 2024 plus the channel count, so each channel count gets its own
// random image and a run is repeatable.
std::unique_ptr<ClampingSourceAccessor> MakeSource(int32_t w, int32_t h, int32_t channels, Content content) {
    auto src = std::make_unique<ClampingSourceAccessor>(w, h, channels);
    uint32_t seed = 2024u + static_cast<uint32_t>(channels);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                // The seed advances once per sample for every content kind, so the random contents
                // depend only on size and channel count.
                seed = seed * 1664525u + 1013904223u;
                uint16_t v = 0;
                switch (content) {
                    case Content::kZero: v = 0; break;
                    case Content::kFull: v = 65535; break;
                    case Content::kStripes: v = (x & 1) ? 65535 : 0; break;
                    // Alternates across column, row and channel at once: for example, (1,0,0)
                    // gives 65535 and (1,0,1) gives 0.
                    case Content::kChecks: v = ((x + y + c) & 1) ? 65535 : 0; break;
                    case Content::kRandom16: v = static_cast<uint16_t>(seed >> 16); break;
                    // The top 8 bits times 257 copy the byte into both halves, so byte 0 gives 0,
                    // byte 200 gives 51400 and byte 255 gives 65535.
                    case Content::kRandom8: v = static_cast<uint16_t>((seed >> 24) * 257u); break;
                }
                src->Pixel(x, y)[c] = v;
            }
    return src;
}

// Runs one resize with the given kernel set and returns the destination samples in one flat
// vector. The kernel set is set back to the best one afterwards so that later tests, such as the
// check that the current set equals the best, find the default.
std::vector<uint16_t> Resize(ClassicKernelSet set, const MethodFactory& make, ClampingSourceAccessor& src,
                             const FloatRect& rect, int32_t dw, int32_t dh) {
    EXPECT_TRUE(SetKernelSet(set));
    // Each call builds its own method object, so the vector run and the scalar run share nothing
    // but the source.
    std::unique_ptr<FilterGeneralInterpolation> method(make());
    MemoryDestAccessor dst(dw, dh, src.GetChannels());
    TestJob job(false);
    method->Resample(&src, rect, &dst, IntRect(0, 0, dw, dh), &job, false, 0);
    SetKernelSet(GetBestKernelSet());
    // Widened to size_t before multiplying so the sample count cannot overflow int32_t.
    const size_t count = static_cast<size_t>(dw) * dh * src.GetChannels();
    // Reads count samples starting at Pixel(0, 0), taking the destination as one contiguous block.
    return std::vector<uint16_t>(dst.Pixel(0, 0), dst.Pixel(0, 0) + count);
}

class VectorKernelTest : public testing::TestWithParam<ClassicKernelSet> {
protected:
    void SetUp() override {
        // A set the processor cannot run is reported as skipped rather than as passed.
        if (!IsKernelSetSupported(GetParam())) GTEST_SKIP() << "this processor lacks the instruction set";
    }
};

}  // namespace

// Demands bit-exact equality with the scalar kernel for every channel count, geometry, content and
// method, including a crop whose edges fall between pixels.
TEST_P(VectorKernelTest, EqualsTheScalarKernelWithCachedWeights) {
    struct Geometry {
        const char* name;
        int32_t sw, sh;
        FloatRect rect;
        int32_t dw, dh;
    } geometries[] = {
        {"4x", 9, 7, FloatRect(0, 0, 9, 7), 36, 28},
        {"3.5x", 8, 6, FloatRect(0, 0, 8, 6), 28, 21},
        {"same size", 11, 5, FloatRect(0, 0, 11, 5), 11, 5},
        {"reduction", 40, 31, FloatRect(0, 0, 40, 31), 15, 11},
        {"fractional crop", 17, 13, FloatRect(1.3f, 0.7f, 12.4f, 9.9f), 29, 23},
    };
    const Content contents[] = {Content::kZero,   Content::kFull,     Content::kStripes,
                                Content::kChecks, Content::kRandom16, Content::kRandom8};
    for (int32_t channels = 1; channels <= 4; ++channels)
        for (const Geometry& g : geometries)
            for (Content content : contents) {
                auto src = MakeSource(g.sw, g.sh, channels, content);
                for (const NamedMethod& m : kMethods) {
                    SCOPED_TRACE(testing::Message() << m.name << ", " << g.name << ", " << channels
                                                    << " channels, " << ContentName(content));
                    // ASSERT stops at the first mismatch; the scoped trace names the method,
                    // geometry, channels and content that failed.
                    ASSERT_EQ(Resize(GetParam(), m.make, *src, g.rect, g.dw, g.dh),
                              Resize(ClassicKernelSet::kScalar, m.make, *src, g.rect, g.dw, g.dh));
                }
            }
}

TEST_P(VectorKernelTest, EqualsTheScalarKernelWithWeightsFormedPerPixel) {
    // Fractions that hardly repeat in either direction: too many weight
    // sets to keep, so every pixel forms its own.
    struct Large {
        const char* name;
        MethodFactory make;
        int32_t dw, dh;
    } large[] = {{"Lanczos", Make<FilterLanczos>(), 360, 341},
                 {"CatmullRom", Make<FilterCatmullRom>(), 521, 511},
                 {"Bilinear", Make<FilterBilinear>(), 1031, 1029}};
    for (int32_t channels = 1; channels <= 4; ++channels)
        for (Content content : {Content::kStripes, Content::kRandom16}) {
            auto src = MakeSource(37, 29, channels, content);
            const FloatRect rect(0, 0, 37, 29);
            for (const Large& g : large) {
                // Only the Bilinear entry is wider than 600, and it runs just once, with three
                // channels and random 16-bit content, to keep the run short.
                if (g.dw > 600 && (channels != 3 || content != Content::kRandom16)) continue;
                SCOPED_TRACE(testing::Message() << g.name << ", " << channels << " channels, "
                                                << ContentName(content));
                ASSERT_EQ(Resize(GetParam(), g.make, *src, rect, g.dw, g.dh),
                          Resize(ClassicKernelSet::kScalar, g.make, *src, rect, g.dw, g.dh));
            }
        }
}

// Runs every vector test once for SSE4.1 and once for AVX2; the lambda gives each instance a
// readable suffix.
INSTANTIATE_TEST_SUITE_P(Sets, VectorKernelTest,
                         testing::Values(ClassicKernelSet::kSse41, ClassicKernelSet::kAvx2),
                         [](const testing::TestParamInfo<ClassicKernelSet>& info) {
                             return std::string(info.param == ClassicKernelSet::kAvx2 ? "Avx2" : "Sse41");
                         });

TEST(KernelSetTest, TheBestSetIsSupportedAndTheScalarOneAlways) {
    EXPECT_TRUE(IsKernelSetSupported(ClassicKernelSet::kScalar));
    EXPECT_TRUE(IsKernelSetSupported(GetBestKernelSet()));
    // This holds only if every Resize call above has restored the best set.
    EXPECT_EQ(GetKernelSet(), GetBestKernelSet());
    // Odd tap counts and more than four channels keep the scalar kernel.
    EXPECT_EQ(SelectRowFunction(GetBestKernelSet(), 3, 3, true),
              SelectRowFunction(ClassicKernelSet::kScalar, 3, 3, true));
    EXPECT_EQ(SelectRowFunction(GetBestKernelSet(), 6, 5, false),
              SelectRowFunction(ClassicKernelSet::kScalar, 6, 5, false));
}
