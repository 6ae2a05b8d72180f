/*
 * Exercises the shared row cache that gives resamplers a window of source rows. Rows and columns
 * outside the image repeat the nearest edge pixel, and rows already in the window are not read
 * again. A failed row allocation fails the job, and the one instance lives from the first Acquire
 * to the last Release. Each fixture test takes a reference in SetUp, releases it in TearDown and
 * calls Configure before each pass of LoadRows. GreyImage logs which rows the cache reads, so
 * tests can check that rows are reused.
 */
#include "common/resamplers/sourcecache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/imageaccessor.h"
#include "tests/common/test_doubles.h"

namespace {

// A 16-bit grey image whose sample at (x, y) is 100 y + x; ReadRow is only
// ever asked for pixels inside it and logs the rows it reads.
class GreyImage : public ImageAccessor {
public:
    GreyImage(int32_t width, int32_t height) : m_width(width), m_height(height) {
        SetFormat(PixelFormat::FromCode(11));
    }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void*) override {
        // Fails the test if the cache asks for any pixel outside the image. Padding past the edges
        // has to come from the cache repeating edge pixels, not from reading out of range.
        EXPECT_TRUE(x >= 0 && y >= 0 && width >= 0 && x + width <= m_width && y < m_height)
            << x << "," << y << " width " << width;
        rowsRead.insert(y);
        auto* out = static_cast<uint16_t*>(destination);
        // The sample at column x + i is 100 y + x + i, so each value names its row and column;
        // pixel (5, 4) of a 6 x 5 image is 405.
        for (int32_t i = 0; i < width; ++i) out[i] = static_cast<uint16_t>(100 * y + x + i);
    }
    void WriteRow(int32_t, int32_t, int32_t, const void*, const void*) override {}

    // The rows read since the last call.
    std::set<int32_t> TakeRowsRead() { return std::exchange(rowsRead, {}); }

    // A set, so a row read twice counts once; the tests check which rows were read, not how often.
    std::set<int32_t> rowsRead;

private:
    int32_t m_width, m_height;
};

// Holds a reference for the test's duration.
class SourceCacheTest : public testing::Test {
protected:
    // Acquire returns the shared instance and adds a reference. TearDown's Release balances it, so
    // the lifetime test below can start from a count of zero.
    void SetUp() override { cache = ClassicSourceCache::Acquire(); }
    void TearDown() override { ClassicSourceCache::Release(); }

    ClassicSourceCache* cache = nullptr;
};

}  // namespace

TEST_F(SourceCacheTest, RowsReachPastTheImageWithItsEdgePixels) {
    GreyImage image(6, 5);
    // The window starts two columns left of the image and is 10 samples wide. That covers columns
    // -2 .. 7 of a 6-wide image, so there are two padding columns on each side.
    cache->Configure(&image, -2, 10, 10 * sizeof(uint16_t));
    // Rows -1 .. 2; row -1 is above the image and must repeat row 0.
    uint8_t* const* rows = cache->LoadRows(-1, 4, nullptr);
    ASSERT_NE(rows, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 10; ++j) {
            uint16_t v;
            std::memcpy(&v, rows[i] + 2 * j, 2);
            // Expected value is the nearest pixel inside the image: i = 0, j = 9 is row -1, column
            // 7, which clamps to (0, 5) = 5.
            const int32_t y = std::clamp(i - 1, 0, 4), x = std::clamp(j - 2, 0, 5);
            EXPECT_EQ(v, 100 * y + x) << "row " << i - 1 << " column " << j - 2;
        }

    // Beyond the bottom, and a window entirely right of the image.
    cache->Configure(&image, 7, 3, 3 * sizeof(uint16_t));
    // Rows 5 and 6 are below the 5-row image, and the window's columns 7 .. 9 are right of it.
    // Every sample is therefore the corner pixel (5, 4) = 405.
    rows = cache->LoadRows(5, 2, nullptr);
    ASSERT_NE(rows, nullptr);
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            uint16_t v;
            std::memcpy(&v, rows[i] + 2 * j, 2);
            EXPECT_EQ(v, 405);
        }
}

TEST_F(SourceCacheTest, ReadsOnlyTheRowsEnteringTheWindow) {
    GreyImage image(8, 40);
    cache->Configure(&image, -1, 10, 10 * sizeof(uint16_t));
    // The first load of rows 3 .. 6 reads each of them.
    ASSERT_NE(cache->LoadRows(3, 4, nullptr), nullptr);
    EXPECT_EQ(image.TakeRowsRead(), (std::set<int32_t>{3, 4, 5, 6}));
    // The same rows again are all in the window, so nothing is read.
    ASSERT_NE(cache->LoadRows(3, 4, nullptr), nullptr);
    EXPECT_TRUE(image.TakeRowsRead().empty());
    // Moving down one row leaves only row 7 new.
    ASSERT_NE(cache->LoadRows(4, 4, nullptr), nullptr);
    EXPECT_EQ(image.TakeRowsRead(), (std::set<int32_t>{7}));
    // Rows 10 .. 13 share none of the rows 4 .. 7 now in the window, so all four are read.
    ASSERT_NE(cache->LoadRows(10, 4, nullptr), nullptr);
    EXPECT_EQ(image.TakeRowsRead(), (std::set<int32_t>{10, 11, 12, 13}));

    // A new pass starts with an empty window.
    cache->Configure(&image, -1, 10, 10 * sizeof(uint16_t));
    // Configure empties the window, so rows that were just loaded are read again.
    ASSERT_NE(cache->LoadRows(10, 4, nullptr), nullptr);
    EXPECT_EQ(image.TakeRowsRead(), (std::set<int32_t>{10, 11, 12, 13}));
}

TEST_F(SourceCacheTest, RowsThatCannotBeAllocatedMarkTheJobFailed) {
    GreyImage image(8, 8);
    testdoubles::TestJob job(true);
    // A row size of 2^62 bytes cannot be allocated, so LoadRows has to fail before it reads any
    // row.
    cache->Configure(&image, 0, 8, size_t{1} << 62);
    // On failure LoadRows returns null, marks the job unsuccessful and leaves it reporting an
    // abort.
    EXPECT_EQ(cache->LoadRows(0, 4, &job), nullptr);
    EXPECT_FALSE(job.IsSuccess());
    EXPECT_TRUE(job.TestAbort());
    EXPECT_TRUE(image.TakeRowsRead().empty());

    // The next pass works again.
    cache->Configure(&image, 0, 8, 8 * sizeof(uint16_t));
    // After the failed allocation the cache still works for a pass with a normal row size.
    EXPECT_NE(cache->LoadRows(0, 4, nullptr), nullptr);
}

TEST(SourceCacheLifetimeTest, LivesFromTheFirstReferenceToTheLast) {
    // The count is shared by the whole process. If other objects still hold references, the test
    // cannot start from zero.
    if (ClassicSourceCache::GetReferenceCount() != 0) GTEST_SKIP() << "classic method objects are alive";
    EXPECT_EQ(ClassicSourceCache::Get(), nullptr);
    ClassicSourceCache* first = ClassicSourceCache::Acquire();
    ASSERT_NE(first, nullptr);
    // A second Acquire returns the same instance and only raises the count.
    EXPECT_EQ(ClassicSourceCache::Acquire(), first);
    EXPECT_EQ(ClassicSourceCache::GetReferenceCount(), 2);
    ClassicSourceCache::Release();
    // With one reference left the instance is still alive.
    EXPECT_EQ(ClassicSourceCache::Get(), first);

    // Method copies come and go on worker threads.
    std::vector<std::thread> threads;
    // Eight threads each do 2000 Acquire and Release pairs. Afterwards the count and the instance
    // must be unchanged, which needs the counting to hold up under threads.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                ClassicSourceCache* c = ClassicSourceCache::Acquire();
                EXPECT_NE(c, nullptr);
                ClassicSourceCache::Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ClassicSourceCache::GetReferenceCount(), 1);
    EXPECT_EQ(ClassicSourceCache::Get(), first);

    ClassicSourceCache::Release();
    // The last Release ends the instance, and Get returns null.
    EXPECT_EQ(ClassicSourceCache::Get(), nullptr);
    EXPECT_EQ(ClassicSourceCache::GetReferenceCount(), 0);
    // An extra release does nothing.
    ClassicSourceCache::Release();
    // A Release at zero leaves the count at zero instead of going negative.
    EXPECT_EQ(ClassicSourceCache::GetReferenceCount(), 0);
}
