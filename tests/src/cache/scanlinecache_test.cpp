#include "src/cache/scanlinecache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Fills each line with its own index and records which lines it filled.
class CountingCache : public ScanLineCache {
public:
    std::vector<int32_t> filled;

    // Every table entry holds the line it stands for.
    void ExpectWindow(int32_t first, size_t count) const {
        ASSERT_EQ(GetFirstLine(), first);
        ASSERT_EQ(GetLineCount(), count);
        for (size_t k = 0; k < count; ++k) {
            int32_t line;
            std::memcpy(&line, GetLine(k), sizeof line);
            EXPECT_EQ(line, first + static_cast<int32_t>(k)) << "entry " << k;
        }
    }

protected:
    void FillLine(int32_t line, uint8_t* buffer) override {
        filled.push_back(line);
        std::memset(buffer, 0xEE, GetLineBytes());
        std::memcpy(buffer, &line, sizeof line);
    }
};

struct LoadStep {
    int32_t first;
    size_t lineBytes;
    size_t count;
    std::vector<int32_t> expectFilled;
};

}  // namespace

TEST(ScanLineCacheTest, LoadsReadOnlyTheLinesThatEnterTheWindow) {
    const std::vector<LoadStep> steps = {
        {0, 16, 5, {0, 1, 2, 3, 4}},      // first load reads all
        {0, 16, 5, {}},                   // same window: nothing
        {1, 16, 5, {5}},                  // down by one: the last line
        {0, 16, 5, {0}},                  // up by one: the first line
        {3, 16, 5, {5, 6, 7}},            // down by three
        {1, 16, 5, {1, 2}},               // up by two
        {6, 16, 5, {6, 7, 8, 9, 10}},     // down by n: all
        {1, 16, 5, {1, 2, 3, 4, 5}},      // touching from above: all
        {-3, 16, 5, {-3, -2, -1, 0}},     // up by four, into negative rows
        {-3, 24, 5, {-3, -2, -1, 0, 1}},  // other line bytes: all
        {-3, 24, 4, {-3, -2, -1, 0}},     // other line count: all
        {-2, 24, 4, {1}},
    };
    CountingCache cache;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        cache.filled.clear();
        ASSERT_TRUE(cache.Load(steps[i].first, steps[i].lineBytes, steps[i].count));
        EXPECT_EQ(cache.filled, steps[i].expectFilled);
        cache.ExpectWindow(steps[i].first, steps[i].count);
    }
}

TEST(ScanLineCacheTest, InvalidateRereadsAndASmallerWindowKeepsTheBlock) {
    CountingCache cache;
    ASSERT_TRUE(cache.Load(10, 100, 6));
    const size_t block = cache.GetBlockSize();
    EXPECT_EQ(block, 6 * (100 + 2 * sizeof(void*)));

    cache.Invalidate();
    cache.filled.clear();
    ASSERT_TRUE(cache.Load(10, 100, 6));
    EXPECT_EQ(cache.filled.size(), 6u);

    cache.filled.clear();
    ASSERT_TRUE(cache.Load(11, 40, 3));
    EXPECT_EQ(cache.filled, (std::vector<int32_t>{11, 12, 13}));
    EXPECT_EQ(cache.GetBlockSize(), block);
    cache.ExpectWindow(11, 3);
}

TEST(ScanLineCacheTest, AWindowThatCannotBeAllocatedFailsAndTheNextLoadWorks) {
    CountingCache cache;
    ASSERT_TRUE(cache.Load(0, 8, 2));
    EXPECT_FALSE(cache.Load(0, size_t{1} << 62, 2));
    EXPECT_FALSE(cache.Load(0, SIZE_MAX - 4, 3));
    EXPECT_EQ(cache.GetLineCount(), 0u);
    EXPECT_EQ(cache.GetBlockSize(), 0u);
    EXPECT_TRUE(cache.filled.size() == 2);

    cache.filled.clear();
    ASSERT_TRUE(cache.Load(0, 8, 2));
    EXPECT_EQ(cache.filled, (std::vector<int32_t>{0, 1}));
    cache.ExpectWindow(0, 2);
}
