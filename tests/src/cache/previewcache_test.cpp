#include "src/cache/previewcache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/imageaccessor.h"

namespace {

// An image of 16-bit grey samples that records the rows written to it.
class RowStore : public ImageAccessor {
public:
    RowStore(int32_t width, int32_t height)
        : m_width(width), m_height(height), m_samples(static_cast<size_t>(width) * height) {
        SetFormat(PixelFormat::FromCode(11));
    }

    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void*) override {
        ++rowsRead;
        std::memcpy(destination, At(x, y), sizeof(uint16_t) * static_cast<size_t>(width));
    }
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void*) override {
        writtenRows.push_back(y);
        std::memcpy(At(x, y), source, sizeof(uint16_t) * static_cast<size_t>(width));
    }

    uint16_t* At(int32_t x, int32_t y) { return m_samples.data() + static_cast<size_t>(y) * m_width + x; }
    // Every sample of the rectangle set to the value.
    void Fill(const IntRect& r, uint16_t value) {
        for (int32_t y = r.y; y < r.Bottom(); ++y)
            for (int32_t x = r.x; x < r.Right(); ++x) *At(x, y) = value;
    }

    int rowsRead = 0;
    std::vector<int32_t> writtenRows;

private:
    int32_t m_width, m_height;
    std::vector<uint16_t> m_samples;
};

std::vector<int32_t> Keys(const PreviewCache& cache) {
    std::vector<int32_t> keys;
    for (int64_t i = 0; i < cache.GetBlockCount(); ++i) keys.push_back(cache.GetBlock(i)->GetKey());
    return keys;
}

}  // namespace

TEST(PreviewCacheTest, StoresRowsAndRestoresThemAtTheGivenOrigin) {
    RowStore image(8, 10);
    image.Fill({0, 0, 8, 10}, 0);
    image.Fill({2, 1, 4, 3}, 777);
    PreviewCache cache;
    cache.StoreLines(&image, {2, 1, 4, 3}, 42);
    EXPECT_EQ(image.rowsRead, 3);
    ASSERT_EQ(cache.GetBlockCount(), 1);
    EXPECT_EQ(cache.GetBlock(0)->GetRowBytes(), 8u);

    RowStore target(8, 10);
    target.Fill({0, 0, 8, 10}, 1);
    EXPECT_EQ(cache.RestoreLines(&target, {3, 5}, 42), 3);
    EXPECT_EQ(target.writtenRows, (std::vector<int32_t>{5, 6, 7}));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(*target.At(x, y), (y >= 5 && y < 8 && x >= 3 && x < 7) ? 777 : 1) << x << "," << y;

    EXPECT_EQ(cache.RestoreLines(&target, {0, 0}, 43), 0);
    cache.StoreLines(&image, {0, 0, 8, 0}, 44);
    EXPECT_EQ(cache.GetBlockCount(), 1);
}

TEST(PreviewCacheTest, KeepsElevenBlocksMostRecentFirst) {
    RowStore image(4, 4);
    PreviewCache cache;
    for (int32_t key = 1; key <= 11; ++key) cache.StoreLines(&image, {0, 0, 4, 1}, key);
    EXPECT_EQ(Keys(cache), (std::vector<int32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

    // Restoring moves the block to the front; the rest keep their order.
    EXPECT_EQ(cache.RestoreLines(&image, {0, 0}, 3), 1);
    EXPECT_EQ(Keys(cache), (std::vector<int32_t>{3, 11, 10, 9, 8, 7, 6, 5, 4, 2, 1}));

    // The twelfth key drops the least recently stored or used block.
    cache.StoreLines(&image, {0, 0, 4, 1}, 12);
    EXPECT_EQ(Keys(cache), (std::vector<int32_t>{12, 3, 11, 10, 9, 8, 7, 6, 5, 4, 2}));
    EXPECT_EQ(cache.RestoreLines(&image, {0, 0}, 1), 0);
}

TEST(PreviewCacheTest, StoringAKeyAgainReplacesItsBlock) {
    RowStore image(4, 6);
    image.Fill({0, 0, 4, 6}, 10);
    PreviewCache cache;
    cache.StoreLines(&image, {0, 0, 4, 2}, 7);
    cache.StoreLines(&image, {0, 0, 4, 2}, 8);
    image.Fill({0, 0, 4, 6}, 20);
    cache.StoreLines(&image, {0, 0, 4, 5}, 7);
    EXPECT_EQ(Keys(cache), (std::vector<int32_t>{7, 8}));

    RowStore target(4, 6);
    EXPECT_EQ(cache.RestoreLines(&target, {0, 0}, 7), 5);
    EXPECT_EQ(*target.At(3, 4), 20);
}

TEST(PreviewCacheTest, ABlockWithoutPixelsRestoresNothing) {
    RowStore image(4, 4);
    PreviewCache cache;
    // Far more bytes than any machine has: the pixels cannot be allocated.
    image.SetFormat(PixelFormat::FromCode(27));
    cache.StoreLines(&image, {0, 0, INT32_MAX, INT32_MAX}, 5);
    ASSERT_EQ(cache.GetBlockCount(), 1);
    EXPECT_EQ(cache.GetBlock(0)->GetHeight(), 0);
    EXPECT_EQ(image.rowsRead, 0);
    EXPECT_EQ(cache.RestoreLines(&image, {0, 0}, 5), 0);
    EXPECT_TRUE(image.writtenRows.empty());
}

// A new block takes over the pixels of the block it drops (the oldest, or
// the one of its key) when they are large enough, and fresh ones when not:
// every block restores its own rows either way.
TEST(PreviewCacheTest, BlocksOnRecycledPixelsHoldTheirOwnRows) {
    RowStore image(16, 40);
    PreviewCache cache;
    const auto store = [&](int32_t key, const IntRect& r) {
        image.Fill(r, static_cast<uint16_t>(1000 + key));
        cache.StoreLines(&image, r, key);
    };
    for (int32_t key = 0; key < PreviewCache::kMaxBlocks; ++key) store(key, {0, 0, 8, 4});
    store(100, {0, 0, 6, 3});   // the oldest's pixels, more than it needs
    store(101, {0, 0, 16, 9});  // more than the oldest's: fresh pixels
    store(100, {0, 0, 7, 2});   // its own key's pixels
    for (int32_t key : {100, 101, 10, 2}) {
        SCOPED_TRACE(key);
        RowStore target(16, 40);
        target.Fill({0, 0, 16, 40}, 0);
        const int32_t rows = cache.RestoreLines(&target, {0, 0}, key);
        const int32_t width = key == 100 ? 7 : key == 101 ? 16 : 8;
        ASSERT_EQ(rows, key == 100 ? 2 : key == 101 ? 9 : 4);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(*target.At(x, y), x < width ? 1000 + key : 0) << x << "," << y;
    }
    EXPECT_EQ(cache.GetBlockCount(), PreviewCache::kMaxBlocks);
}
