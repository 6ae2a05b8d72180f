/*
 * Checks the seeded generator Random: fixed output for fixed seeds and reseeding. It checks that
 * range helpers consume exactly one Next() per call and reduce it, and that empty ranges consume
 * nothing. It also checks that time-based seeding never hands two generators the same seed, even
 * across threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "base/random.h"

namespace {

// These sequences are part of the program's behaviour (seeded noise must look
// the same in every version); they change only if the constants change.
TEST(RandomTest, PinnedSequences) {
    struct Case { int32_t seed; uint32_t first[6]; };
    const Case cases[] = {
        {0, {0xB011923C, 0xCE4E524F, 0xB801EABD, 0x8705E34F, 0x774C0FFF, 0x66CFC5C5}},
        {0x12345678, {0xCC5583C9, 0x16F32E29, 0x4035DB79, 0x60CCFF21, 0x41074A1F, 0xF59B0F1F}},
        {-1, {0x34A2F284, 0x7EF2249C, 0x1183080F, 0xF02CAD21, 0x82F5C674, 0xD0693D59}},
    };
    for (const Case& c : cases) {
        Random r(c.seed);
        for (uint32_t expected : c.first) EXPECT_EQ(r.Next(), expected) << "seed " << c.seed;
        // Seeding again restarts the sequence.
        r.Seed(c.seed);
        EXPECT_EQ(r.Next(), c.first[0]);
    }
}

TEST(RandomTest, SameSeedSameSequence) {
    Random a(987654), b(987654), c(987655);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t v = a.Next();
        EXPECT_EQ(v, b.Next());
        // c's seed differs by 1, so at least one of 1000 draws must differ.
        differs |= v != c.Next();
    }
    EXPECT_TRUE(differs);
}

TEST(RandomTest, DegenerateRangesDoNotAdvance) {
    // twin never draws here, so matching Next() afterwards proves the degenerate calls left r's
    // state untouched.
    Random r(42), twin(42);
    EXPECT_EQ(r.NextBelow(0), 0u);
    EXPECT_EQ(r.NextInRange(7, 7), 7);
    EXPECT_EQ(r.NextInRange(INT_MIN, INT_MIN), INT_MIN);
    EXPECT_EQ(r.Next(), twin.Next());
}

TEST(RandomTest, Ranges) {
    Random r(1), twin(1);
    // The same draws as plain Next(), reduced as documented.
    EXPECT_EQ(r.NextBelow(10), twin.Next() % 10);
    // The full range counts up from INT_MIN by Next() % 0xFFFFFFFF, and with the bounds reversed
    // counts down from INT_MAX; the modulus leaves the far bound unreachable.
    EXPECT_EQ(r.NextInRange(INT_MIN, INT_MAX), static_cast<int32_t>(0x80000000u + twin.Next() % 0xFFFFFFFFu));
    EXPECT_EQ(r.NextInRange(INT_MAX, INT_MIN), static_cast<int32_t>(0x7FFFFFFFu - twin.Next() % 0xFFFFFFFFu));
    const uint32_t d = twin.Next();
    // NextDouble scales the low 31 bits to [0, 1) and maps that onto [lo, hi).
    EXPECT_EQ(r.NextDouble(-1, 1), static_cast<double>(d & 0x7FFFFFFF) / 2147483648.0 * 2.0 - 1.0);

    struct Case { int32_t a, b, lo, hi; };
    // The second bound is excluded either way: -5 to 5 yields -5..4, 5 to -5 yields -4..5, and 0
    // to 1 always gives 0.
    const Case cases[] = {{-5, 5, -5, 4}, {5, -5, -4, 5}, {0, 1, 0, 0}, {-4000, 4001, -4000, 4000}};
    for (const Case& c : cases) {
        int32_t seenLo = INT_MAX, seenHi = INT_MIN;
        // 20000 draws must hit both ends, as the min and max checks require.
        for (int i = 0; i < 20000; ++i) {
            const int32_t v = r.NextInRange(c.a, c.b);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            seenLo = std::min(seenLo, v);
            seenHi = std::max(seenHi, v);
        }
        EXPECT_EQ(seenLo, c.lo);
        EXPECT_EQ(seenHi, c.hi);
    }
    for (int i = 0; i < 10000; ++i) {
        ASSERT_LT(r.NextBelow(3), 3u);
        const double v = r.NextDouble(2.0, 3.0);
        ASSERT_GE(v, 2.0);
        ASSERT_LT(v, 3.0);
    }
}

TEST(RandomTest, TimeSeedsDiffer) {
    // Made in the same millisecond, still different.
    Random a, b;
    EXPECT_NE(a.Next(), b.Next());

    // The seed chain is shared by all threads; no two generators may get the
    // same link of it.
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::vector<uint64_t>> firsts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&firsts, t] {
            for (int i = 0; i < kEach; ++i) {
                Random r;
                const uint64_t high = r.Next();
                // Two draws form one 64-bit key, so distinct keys show distinct generator states.
                firsts[t].push_back(high << 32 | r.Next());
            }
        });
    for (std::thread& t : threads) t.join();
    std::set<uint64_t> all;
    for (const auto& list : firsts) all.insert(list.begin(), list.end());
    // 400 distinct keys means no two generators, on any thread, began alike.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
