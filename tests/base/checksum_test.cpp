#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <time.h>

#include "base/base64.h"
#include "base/checksum.h"
#include "base/timeseed.h"

namespace {

TEST(ChecksumTest, KnownValues) {
    struct Case { std::string bytes; uint32_t expected; };
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const Case cases[] = {
        {"", 0},
        {std::string(1, '\x01'), 0},
        {"a", 0x03000000},
        {"abc", 0xDD07FF79},
        {"abcd", 0x65646362},
        {"abcde", 0xAEAFB5A9},  // one word and one byte
        {all, 0x202E0B62},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalcChecksum(c.bytes.data(), c.bytes.size()), c.expected) << c.bytes.size() << " bytes";
        // Words are read as little-endian values wherever the block starts.
        std::string shifted = "?" + c.bytes;
        EXPECT_EQ(CalcChecksum(shifted.data() + 1, c.bytes.size()), c.expected);
    }
}

TEST(ChecksumTest, Accumulator) {
    ChecksumAccumulator acc(0);
    EXPECT_EQ(acc.Add("abc", 3), 0xDD07FF79u);  // the block's own checksum
    EXPECT_EQ(acc.Value(), 0x3FFBD182u);

    // The running value folds in each block in turn from the creator's start.
    ChecksumAccumulator chained(0x74737860);
    const uint32_t c1 = chained.Add("abcde", 5);
    const uint32_t c2 = chained.Add("", 0);
    const uint32_t v1 = std::rotl(c1 ^ 0x74737860u, 11) + 666u;
    EXPECT_EQ(chained.Value(), std::rotl(c2 ^ v1, 11) + 666u);
}

TEST(Base64Test, Decode) {
    struct Case { const char* text; std::string expected; };
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFuTWE", "ManMa"},    // no fill characters needed
        {"TWFuT", "Man"},        // a lone sextet gives nothing
        {"TWFu!TWFu", "Man"},    // stops at the first character outside the alphabet
        {"TWFu\nTWFu", "Man"},
        {"TW=u", "M"},
        {"", ""},
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(Base64Decode(c.text).c_str()), c.expected) << c.text;
        unsigned char out[16];
        const int64_t n = Base64DecodeBytes(c.text, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.expected) << c.text;
    }

    // Zero bytes are written and counted; the text form ends at the first.
    unsigned char out[8];
    ASSERT_EQ(Base64DecodeBytes("AAEC", out), 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 2);
    EXPECT_TRUE(Base64Decode("AAEC").IsEmpty());
    EXPECT_TRUE(Base64Decode(nullptr).IsEmpty());
}

TEST(TimeSeedTest, MillisecondClockMasked) {
    const auto nowMs = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
    };
    const uint32_t before = nowMs();
    const uint32_t clock = static_cast<uint32_t>(GetTimeSeed()) ^ 0x1924C873u;
    const uint32_t after = nowMs();
    EXPECT_LE(clock - before, after - before);  // unsigned: survives the 32-bit wrap
}

}  // namespace
