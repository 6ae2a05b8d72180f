/*
 * Checks the raw memory helpers: strided 2D copies, pattern fills, set, compare and freeing null.
 * When AMPLORA_TEST_HOOKS is defined it also checks the shared image memory budget. Each budget
 * test saves the limit, sets 1000 bytes and restores the old limit at the end. It scopes its
 * claims so their destructors have returned every byte before in-use is checked to be zero. The
 * give-back test reaches its callback's target through s_spare and s_giveBacks, which it sets
 * first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "base/memroutines.h"

namespace {

TEST(MemRoutinesTest, Copy2D) {
    // Three rows of 4 bytes in a source with stride 6.
    std::vector<uint8_t> src(18);
    // Each byte equals its offset, so every copied byte shows where it was read from.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);

    std::vector<uint8_t> dst(12, 0xEE);
    // Row 2 starts at source offset 12, giving 12..15; the 0xEE fill would expose any byte left
    // unwritten.
    MemCopy2D(dst.data(), src.data(), 4, 3, 4, 6);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15}));

    // Equal strides: one block.
    std::vector<uint8_t> block(12, 0);
    MemCopy2D(block.data(), src.data(), 4, 3, 4, 4);
    EXPECT_EQ(block, std::vector<uint8_t>(src.begin(), src.begin() + 12));

    // A negative destination stride writes the rows bottom up.
    std::vector<uint8_t> flipped(12, 0);
    // Starting at offset 8 with stride -4, source row 0 lands at 8..11, row 1 at 4..7 and row 2 at
    // 0..3.
    MemCopy2D(flipped.data() + 8, src.data(), 4, 3, -4, 6);
    EXPECT_EQ(flipped, (std::vector<uint8_t>{12, 13, 14, 15, 6, 7, 8, 9, 0, 1, 2, 3}));
}

TEST(MemRoutinesTest, Fills) {
    std::vector<uint8_t> b(14, 0);
    MemFill16(b.data(), 0x0201, 3);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 7), (std::vector<uint8_t>{1, 2, 1, 2, 1, 2, 0}));

    std::fill(b.begin(), b.end(), 0);
    // Only the low three bytes of the value are written, so 0xAA never appears; 3 elements cover 9
    // bytes and byte 9 stays 0.
    MemFill24(b.data(), 0xAA030201, 3);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 10),
              (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 0}));

    std::fill(b.begin(), b.end(), 0);
    const uint8_t pattern[6] = {1, 2, 3, 4, 5, 6};
    MemFill48(b.data(), pattern, 2);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 13),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0}));

    std::vector<uint32_t> w(3, 0);
    MemFill32(w.data(), 0xDEADBEEF, 2);
    EXPECT_EQ(w, (std::vector<uint32_t>{0xDEADBEEF, 0xDEADBEEF, 0}));
    std::vector<uint64_t> q(3, 0);
    MemFill64(q.data(), 0x0102030405060708ull, 3);
    EXPECT_EQ(q[2], 0x0102030405060708ull);

    std::vector<uint8_t> s(4, 0);
    MemSet(s.data(), 7, 3);
    EXPECT_EQ(s, (std::vector<uint8_t>{7, 7, 7, 0}));
    EXPECT_TRUE(MemEqual(s.data(), s.data(), 4));
    MemFree(nullptr);
}

}  // namespace

#ifdef AMPLORA_TEST_HOOKS
namespace {

TEST(ImageMemoryBudgetTest, ClaimsShareOneBudget) {
    const uint64_t previous = GetImageMemoryLimit();
    SetImageMemoryLimit(1000);
    {
        ImageMemoryClaim a;
        ASSERT_TRUE(a.Take(60, 10));
        EXPECT_EQ(GetImageMemoryInUse(), 600u);
        // Each fits alone, not beside the first.
        EXPECT_FALSE(ImageMemoryFits(500));
        ImageMemoryClaim b;
        // 600 + 500 exceeds 1000, and a failed first take leaves b empty; 400 then fits exactly,
        // so reaching the limit is allowed.
        EXPECT_FALSE(b.Take(500));
        EXPECT_FALSE(b.Holds());
        EXPECT_TRUE(b.Take(400));
        // A failed retake keeps what was held; a smaller one gives back the rest.
        EXPECT_FALSE(a.Take(700));
        EXPECT_EQ(a.Bytes(), 600u);
        EXPECT_TRUE(a.Take(100));
        EXPECT_EQ(GetImageMemoryInUse(), 500u);
        // Moving hands the claim over without counting it twice.
        ImageMemoryClaim c = std::move(b);
        EXPECT_EQ(GetImageMemoryInUse(), 500u);
        // Assigning an empty claim over c returns its 400 bytes: 500 - 400 = 100.
        c = ImageMemoryClaim();
        EXPECT_EQ(GetImageMemoryInUse(), 100u);
        // Sizes whose product overflows never fit.
        EXPECT_FALSE(c.Take(UINT64_MAX / 2, 3));
        EXPECT_FALSE(ImageMemoryFits(UINT64_MAX / 2, 3));
    }
    EXPECT_EQ(GetImageMemoryInUse(), 0u);
    SetImageMemoryLimit(previous);
}

ImageMemoryClaim* s_spare = nullptr;
int s_giveBacks = 0;

// Returns whether the spare held bytes before releasing them; the counter shows how often the
// budget asked.
bool GiveBackSpare() {
    ++s_giveBacks;
    const bool held = s_spare->Holds();
    s_spare->Release();
    return held;
}

TEST(ImageMemoryBudgetTest, AFailedClaimLetsItsOwnThreadGiveBackFirst) {
    const uint64_t previous = GetImageMemoryLimit();
    SetImageMemoryLimit(1000);
    {
        ImageMemoryClaim spare;
        // 800 of 1000 is taken, so a 500 claim cannot fit until the spare is given back.
        ASSERT_TRUE(spare.Take(800));
        s_spare = &spare;
        s_giveBacks = 0;
        ImageMemoryClaim claim;
        EXPECT_FALSE(claim.Take(500));
        {
            ImageMemoryGiveBack giveBack(GiveBackSpare);
            // Another thread's claim never frees what this one owns.
            bool otherTook = true;
            std::thread other([&] {
                ImageMemoryClaim mine;
                otherTook = mine.Take(500);
            });
            other.join();
            EXPECT_FALSE(otherTook);
            EXPECT_EQ(s_giveBacks, 0);
            // With the callback installed on this thread, the failed attempt calls it once, frees
            // 800 and the claim then fits.
            EXPECT_TRUE(claim.Take(500));
            EXPECT_EQ(s_giveBacks, 1);
            EXPECT_FALSE(spare.Holds());
            // Asked once more; with nothing left to free the claim fails.
            EXPECT_FALSE(claim.Take(2000));
            EXPECT_EQ(s_giveBacks, 2);
            EXPECT_EQ(claim.Bytes(), 500u);
        }
        // Once giveBack's scope ends no callback runs: 500 + 500 fills the limit, and 600 more
        // fails with the count still 2.
        ASSERT_TRUE(spare.Take(500));
        EXPECT_FALSE(claim.Take(600));
        EXPECT_EQ(s_giveBacks, 2);
        // Cleared before spare is destroyed so the pointer never outlives it.
        s_spare = nullptr;
    }
    EXPECT_EQ(GetImageMemoryInUse(), 0u);
    SetImageMemoryLimit(previous);
}

}  // namespace
#endif
