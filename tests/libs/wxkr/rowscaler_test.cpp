/*
 * Tests hlRowScaler, which takes source rows one at a time through PushRow and hands out scaled
 * rows through GetReadyRowCount and GetRow once each can be built. Each source pixel stores its
 * row and column in its bytes, so every output pixel shows which source pixel nearest sampling
 * picked. RunScaler feeds a source, drains rows as they become ready, and checks order, position
 * and the kept first and last rows and columns. Further tests cover sizes whose products pass 32
 * bits and sizes that produce no scaler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "libs/wxkr/rowscaler.h"

namespace {

// A source pixel, bytes red, green, blue in memory: red the row, green the column, blue fixed.
void FillRow(std::vector<uint8_t>& row, int32_t y) {
    // Row and column are stored in one byte each, so the tested sizes must stay below 256.
    for (size_t x = 0; x < row.size() / 3; ++x) {
        row[x * 3] = static_cast<uint8_t>(y);
        row[x * 3 + 1] = static_cast<uint8_t>(x);
        row[x * 3 + 2] = 0x5A;
    }
}

// Output pixels carry alpha in the top byte, then red, green and blue. Red holds the source row
// and green the column.
int32_t RowOf(uint32_t argb) { return static_cast<int32_t>((argb >> 16) & 0xFF); }
int32_t ColumnOf(uint32_t argb) { return static_cast<int32_t>((argb >> 8) & 0xFF); }

// Feeds the whole source and fetches rows as soon as they are ready, the way
// a page is drawn; checks every fetched row against where nearest sampling
// with kept ends must take it from.
void RunScaler(int32_t outW, int32_t outH, int32_t srcW, int32_t srcH) {
    SCOPED_TRACE(testing::Message() << srcW << "x" << srcH << " -> " << outW << "x" << outH);
    hlRowScaler scaler(outW, outH, srcW, srcH);
    ASSERT_TRUE(scaler.IsOk());
    std::vector<uint8_t> row(static_cast<size_t>(srcW) * 3);
    std::vector<uint32_t> out(static_cast<size_t>(outW));
    int32_t drawn = 0;
    int32_t previousSourceRow = -1;
    for (int32_t y = 0; y < srcH; ++y) {
        FillRow(row, y);
        scaler.PushRow(row.data(), PixelFormat::FromCode(19));
        const int32_t ready = scaler.GetReadyRowCount();
        ASSERT_LE(ready, outH);
        ASSERT_GE(ready, drawn);
        // A ring that holds the whole source gives nothing before the end.
        if (y + 1 < srcH && srcH - scaler.GetRingSize() + 1 <= 0) {
            ASSERT_EQ(ready, 0);
        }
        for (; drawn < ready; ++drawn) {
            ASSERT_TRUE(scaler.GetRow(drawn, out.data())) << "row " << drawn << " after " << y + 1;
            const int32_t r = RowOf(out[0]);
            // A row may come only from a source row already pushed, and source rows never go
            // backwards.
            ASSERT_LE(r, y);
            ASSERT_GE(r, previousSourceRow);
            previousSourceRow = r;
            // Exact position with both ends kept: for 5 source rows and 3 output rows it is 0, 2,
            // 4. The tolerance of 1 admits any nearest rounding.
            const double exactRow = outH > 1 ? double(drawn) * (srcH - 1) / (outH - 1) : 0.0;
            ASSERT_LT(std::fabs(r - exactRow), 1.0);
            for (int32_t i = 0; i < outW; ++i) {
                // Alpha comes out opaque, and the fixed blue byte passes through unchanged.
                ASSERT_EQ(out[i] >> 24, 0xFFu);
                ASSERT_EQ(out[i] & 0xFF, 0x5Au);
                ASSERT_EQ(RowOf(out[i]), r);
                const double exactColumn = outW > 1 ? double(i) * (srcW - 1) / (outW - 1) : 0.0;
                ASSERT_LT(std::fabs(ColumnOf(out[i]) - exactColumn), 1.0);
            }
            EXPECT_EQ(ColumnOf(out[0]), 0);
            // A single output column takes source column 0.
            EXPECT_EQ(ColumnOf(out[outW - 1]), outW > 1 ? srcW - 1 : 0);
        }
    }
    EXPECT_EQ(drawn, outH);
    // After the last push every output row was fetched exactly once, and the last one came from
    // the last source row.
    EXPECT_EQ(previousSourceRow, outH > 1 ? srcH - 1 : 0);
    EXPECT_FALSE(scaler.GetRow(outH, out.data()));
}

TEST(RowScaler, EveryOutputRowOnceInOrderWithEndsKept) {
    for (int32_t srcH = 1; srcH <= 40; ++srcH)
        for (int32_t outH = 1; outH <= 40; ++outH)
            for (const auto& [srcW, outW] : {std::pair{1, 1}, {1, 4}, {5, 1}, {5, 3}, {7, 7}, {3, 11}}) {
                RunScaler(outW, outH, srcW, srcH);
                // An ASSERT failure only returns from RunScaler, so the loops stop here instead of
                // repeating failures.
                if (HasFatalFailure()) return;
            }
}

TEST(RowScaler, LargeSizesDoNotOverflowTheProducts) {
    // (output height - 1) x rows pushed passes 2^31 here.
    hlRowScaler scaler(1, 60000, 1, 50000);
    ASSERT_TRUE(scaler.IsOk());
    uint8_t pixel[3] = {1, 2, 3};
    for (int32_t y = 0; y < 49999; ++y) scaler.PushRow(pixel, PixelFormat::FromCode(19));
    const int32_t ready = scaler.GetReadyRowCount();
    // With one source row still missing, almost every output row is ready, but not the last, which
    // needs that row. The final push below releases it.
    EXPECT_GT(ready, 59990);
    EXPECT_LT(ready, 60000);
    scaler.PushRow(pixel, PixelFormat::FromCode(19));
    EXPECT_EQ(scaler.GetReadyRowCount(), 60000);
}

TEST(RowScaler, NoSizeNoScaler) {
    // Any zero or negative dimension gives a scaler that is not usable, ignores pushed rows and
    // reports none ready.
    for (const auto& [ow, oh, sw, sh] : {std::tuple{0, 5, 5, 5}, {5, 0, 5, 5}, {5, 5, 0, 5}, {5, 5, 5, -1}}) {
        hlRowScaler scaler(ow, oh, sw, sh);
        EXPECT_FALSE(scaler.IsOk());
        uint32_t pixel = 0;
        scaler.PushRow(&pixel, PixelFormat::FromCode(22));
        EXPECT_EQ(scaler.GetReadyRowCount(), 0);
    }
}

}  // namespace
