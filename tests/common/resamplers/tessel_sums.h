// Checks an implementation of the Tessel interpolation kernel against the
// plain tap-by-tap sums, on random pixels and weights of both signs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

// sums(rows, wx, wy) gives the four channel sums with the first tap at
// column 1 of each row.
template <int kTaps, typename Sums>
void ExpectPlainSums(Sums sums) {
    uint32_t s = 99;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<uint32_t>> image(kTaps, std::vector<uint32_t>(kTaps + 2));
        const uint32_t* rows[kTaps];
        for (int i = 0; i < kTaps; ++i) {
            for (uint32_t& p : image[i]) p = next();
            rows[i] = image[i].data();
        }
        int32_t wx[kTaps], wy[kTaps];
        for (int i = 0; i < kTaps; ++i) {
            wx[i] = static_cast<int32_t>(next() % 20000) - 3000;
            wy[i] = static_cast<int32_t>(next() % 20000) - 3000;
        }
        wx[0] = wy[0] = 16384;  // the largest weight
        int32_t expected[4] = {};
        for (int i = 0; i < kTaps; ++i)
            for (int j = 0; j < kTaps; ++j)
                for (int c = 0; c < 4; ++c)
                    expected[c] += ((wy[i] * wx[j]) >> 14) * static_cast<int32_t>((rows[i][1 + j] >> (8 * c)) & 255u);
        const auto got = sums(rows, wx, wy);
        for (int c = 0; c < 4; ++c) ASSERT_EQ(got[c], expected[c]) << round << " " << c;
    }
}
