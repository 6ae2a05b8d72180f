/*
 * Checks the ImageAccessor base class and IxaImageAccessor. It covers edge folding of coordinates
 * outside the image, per-client row windows that slide and are dropped when their pass ends, the
 * scan-line table, pending rows written back on commit, direct row pointers into an IxaImage, and
 * format conversion. FakeAccessor's pixels hold their own position, so Columns and RowOf show
 * which source pixel landed where. Its read counter shows what the base class kept instead of
 * reading again. Clients are opaque pointers: BeginPass and EndPass bracket a client's pass, and
 * GetRows or GetRowPointers return a table of row pointers for a rectangle.
 */
#include "base/imageaccessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ixaimage.h"
#include "base/threads.h"
#include "tests/base/functionthread.h"

namespace {

PixelFormat F(int code) { return PixelFormat::FromCode(code); }

// Format-22 pixels whose value names their place, (y << 16) | x; counts and
// records its reads.
class FakeAccessor : public ImageAccessor {
public:
    // One ReadRow or WriteRow call. The defaulted == lets whole call logs be compared as vectors.
    struct Read {
        int32_t x, y, width;
        bool operator==(const Read&) const = default;
    };

    FakeAccessor(int32_t width, int32_t height) : m_width(width), m_height(height) {}

    // For example, (3, 2) gives 0x00020003. Columns decodes the low half and RowOf the high half.
    static uint32_t Value(int32_t x, int32_t y) {
        return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
    }

    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* /*client*/) override {
        // An out-of-range request is only counted, not refused, so tests can assert that the base
        // class never asks for pixels outside the image.
        if (x < 0 || width <= 0 || x + width > m_width || y < 0 || y >= m_height) ++badReads;
        ++readCalls;
        if (recording) {
            // Reads may come from several threads, so appends to the log are serialised. The
            // counters are atomic for the same reason.
            std::lock_guard<std::mutex> g(m_mutex);
            reads.push_back({x, y, width});
        }
        auto* out = static_cast<uint32_t*>(destination);
        for (int32_t i = 0; i < width; ++i) out[i] = Value(x + i, y);
    }
    // Only the pixels of the latest write are kept, and written has no lock, so this is used from
    // one thread only.
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* /*client*/) override {
        written.push_back({x, y, width});
        const auto* in = static_cast<const uint32_t*>(source);
        writtenPixels.assign(in, in + width);
    }

    std::atomic<int64_t> readCalls{0};
    std::atomic<int64_t> badReads{0};
    // The threads test turns this off so the log does not grow on every read.
    bool recording = true;
    std::vector<Read> reads;
    std::vector<Read> written;
    std::vector<uint32_t> writtenPixels;

private:
    int32_t m_width, m_height;
    std::mutex m_mutex;
};

// Takes the low 16 bits, the column, of each 32-bit pixel in a row.
std::vector<int32_t> Columns(void* row, int32_t width) {
    std::vector<int32_t> columns;
    for (int32_t i = 0; i < width; ++i)
        columns.push_back(static_cast<int32_t>(static_cast<uint32_t*>(row)[i] & 0xFFFF));
    return columns;
}

// Takes the high 16 bits, the row, of the row's first pixel.
int32_t RowOf(void* row) { return static_cast<int32_t>(static_cast<uint32_t*>(row)[0] >> 16); }

TEST(ImageAccessorTest, FoldCoordinate) {
    struct Case {
        int32_t v, n;
        EdgeMode mode;
        int32_t expected;
    };
    // Mirror reflects without repeating the edge pixel. With n = 4, 4 maps to 2, 6 to 0, and -7 to
    // 1. With n = 1 everything maps to 0, and 1000001 is two past the last index 999999, so it
    // maps to 999997. Clamp pins values to 0 or n-1, and wrap takes them modulo n. The unnamed
    // mode value 3 and n = 0 both give 0 here.
    const Case cases[] = {
        {-1, 4, kEdgeMirror, 1}, {4, 4, kEdgeMirror, 2},
        {6, 4, kEdgeMirror, 0},  {-7, 4, kEdgeMirror, 1},
        {9, 1, kEdgeMirror, 0},  {-5, 4, kEdgeClamp, 0},
        {9, 4, kEdgeClamp, 3},   {2, 4, kEdgeClamp, 2},
        {-1, 4, kEdgeWrap, 3},   {-8, 4, kEdgeWrap, 0},
        {9, 4, kEdgeWrap, 1},    {7, 4, 3, 0},
        {-3, 0, kEdgeClamp, 0},  {1000001, 1000000, kEdgeMirror, 999997},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoldCoordinate(c.v, c.n, c.mode), c.expected) << c.v << " " << c.n << " " << c.mode;
}

TEST(ImageAccessorTest, OutsideColumnsAreFoldedByTheEdgeMode) {
    struct Case {
        EdgeMode mode;
        std::vector<int32_t> columns;
    };
    // Columns -2 to 5 of a 4-wide image. Mirror maps -2 and -1 to 2 and 1, and 4 and 5 to 2 and 1.
    // Clamp repeats 0 and 3, and wrap maps them to 2, 3 and 0, 1.
    const Case cases[] = {{kEdgeMirror, {2, 1, 0, 1, 2, 3, 2, 1}},
                          {kEdgeClamp, {0, 0, 0, 1, 2, 3, 3, 3}},
                          {kEdgeWrap, {2, 3, 0, 1, 2, 3, 0, 1}}};
    for (const Case& c : cases) {
        FakeAccessor a(4, 3);
        a.SetEdgeModes(c.mode, c.mode);
        void** rows = a.GetRows(IntRect(-2, 0, 8, 1), &a);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(Columns(rows[0], 8), c.columns) << c.mode;
        // One read of the inside part; outside pixels that fold onto it are copied.
        EXPECT_EQ(a.reads.front(), (FakeAccessor::Read{0, 0, 4}));
        EXPECT_EQ(a.badReads, 0);
    }

    // A 1-pixel-wide image mirrors onto column 0 everywhere.
    FakeAccessor narrow(1, 1);
    narrow.SetEdgeModes(kEdgeMirror, kEdgeMirror);
    // All seven columns, -3 to 3, fold onto column 0.
    EXPECT_EQ(Columns(narrow.GetRows(IntRect(-3, 0, 7, 1), &narrow)[0], 7), std::vector<int32_t>(7, 0));

    // A rectangle wholly right of the image: single folded pixels only.
    FakeAccessor right(4, 1);
    right.SetEdgeModes(kEdgeWrap, kEdgeWrap);
    // Columns 5, 6 and 7 wrap to 1, 2 and 3. The log shows a separate one-pixel read for each,
    // with no read of the whole row.
    EXPECT_EQ(Columns(right.GetRows(IntRect(5, 0, 3, 1), &right)[0], 3), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(right.reads, (std::vector<FakeAccessor::Read>{{1, 0, 1}, {2, 0, 1}, {3, 0, 1}}));
}

TEST(ImageAccessorTest, OutsideRowsAreFolded) {
    FakeAccessor a(2, 4);
    // The second argument sets the vertical mode. Clamp would give rows 0, 0 at the top, but the
    // expected 2, 1 is the mirror.
    a.SetEdgeModes(kEdgeClamp, kEdgeMirror);
    void** rows = a.GetRows(IntRect(0, -2, 2, 8), &a);
    std::vector<int32_t> seen;
    for (int i = 0; i < 8; ++i) seen.push_back(RowOf(rows[i]));
    // Rows -2 to 5 of a 4-high image: -2 and -1 mirror to 2 and 1, and 4 and 5 mirror to 2 and 1.
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 1, 0, 1, 2, 3, 2, 1}));
    EXPECT_EQ(a.badReads, 0);
}

TEST(ImageAccessorTest, SlidingWindowReadsOnlyNewRows) {
    FakeAccessor a(16, 20);
    // Counts the ReadRow calls made by one GetRows, after checking that each returned row starts
    // at the requested column and row.
    const auto readsFor = [&a](const IntRect& r) {
        const int64_t before = a.readCalls;
        void** rows = a.GetRows(r, &a);
        // Whatever was read or kept, the rows are the asked ones.
        for (int32_t i = 0; i < r.height; ++i) {
            EXPECT_EQ(RowOf(rows[i]), r.y + i);
            EXPECT_EQ(static_cast<uint32_t*>(rows[i])[0] & 0xFFFF, static_cast<uint32_t>(r.x));
        }
        return a.readCalls - before;
    };
    // Once the window exists, a slide of one row reads one row, and the same rectangle reads
    // nothing. Going up by 2 from rows 2 to 6 reads rows 0 and 1. A jump, a new x or a new row
    // count rereads everything. A narrower request at the same x is served from the window. After
    // the width-6 requests, asking for width 8 again rereads all four rows.
    EXPECT_EQ(readsFor(IntRect(0, 0, 8, 5)), 5);
    EXPECT_EQ(readsFor(IntRect(0, 1, 8, 5)), 1);
    EXPECT_EQ(readsFor(IntRect(0, 2, 8, 5)), 1);
    EXPECT_EQ(readsFor(IntRect(0, 2, 8, 5)), 0);
    EXPECT_EQ(readsFor(IntRect(0, 0, 8, 5)), 2);   // up by 2
    EXPECT_EQ(readsFor(IntRect(0, 10, 8, 5)), 5);  // a jump
    EXPECT_EQ(readsFor(IntRect(1, 10, 8, 5)), 5);  // another x
    EXPECT_EQ(readsFor(IntRect(1, 11, 8, 4)), 4);  // another row count
    EXPECT_EQ(readsFor(IntRect(1, 11, 6, 4)), 0);  // narrower: kept
    EXPECT_EQ(readsFor(IntRect(1, 12, 6, 4)), 1);
    EXPECT_EQ(readsFor(IntRect(1, 12, 8, 4)), 4);  // wider again: all
}

TEST(ImageAccessorTest, WindowsBelongToClientsAndEndWithTheirPass) {
    FakeAccessor a(8, 8);
    int clientA = 0, clientB = 0;
    const IntRect r(0, 0, 8, 3);
    // Each client gets its own window, so the two first reads cost 3 rows each, 6 in total.
    a.BeginPass(r, &clientA);
    a.BeginPass(r, &clientB);
    a.GetRows(r, &clientA);
    a.GetRows(r, &clientB);
    EXPECT_EQ(a.readCalls, 6);
    EXPECT_EQ(a.GetPassCount(), 2);
    a.EndPass(&clientA);
    a.GetRows(r, &clientB);  // B's window stays
    EXPECT_EQ(a.readCalls, 6);
    // The window is gone, so the same rectangle is read again: 3 more reads, 9 in total.
    a.GetRows(r, &clientA);  // A's went with its pass
    EXPECT_EQ(a.readCalls, 9);
    a.EndPass(&clientB);  // the last pass: every window goes
    EXPECT_EQ(a.GetPassCount(), 0);
    // Once the last pass has ended, GetRows still works outside any pass, but it starts with an
    // empty window: 3 more reads, 12 in total.
    a.GetRows(r, &clientA);
    EXPECT_EQ(a.readCalls, 12);
}

TEST(ImageAccessorTest, RotateMovesTheTable) {
    FakeAccessor a(2, 2);
    // The cache is looked up by client, which here is the accessor itself.
    ImageAccessor::ScanLineCache* cache = a.GetScanLineCache(&a);
    // Reserving allocates row buffers but fills none, so the cache still counts as empty.
    ASSERT_TRUE(cache->Reserve(2, 3));
    EXPECT_TRUE(cache->IsEmpty());
    void** t = cache->GetTable();
    void* const original[3] = {t[0], t[1], t[2]};
    // The table itself shifts: Rotate(1) moves each pointer one slot toward the start, and the
    // first goes to the end. Two Rotate(-1) calls then turn [o1,o2,o0] into [o0,o1,o2] and then
    // into [o2,o0,o1].
    cache->Rotate(1);
    EXPECT_EQ(t[0], original[1]);
    EXPECT_EQ(t[2], original[0]);
    cache->Rotate(-1);
    cache->Rotate(-1);
    EXPECT_EQ(t[0], original[2]);
    EXPECT_EQ(t[1], original[0]);
}

TEST(ImageAccessorTest, PendingRowIsWrittenOnCommit) {
    FakeAccessor a(8, 8);
    // With no row pending, CommitRow does nothing.
    a.CommitRow(&a);  // nothing pending
    EXPECT_TRUE(a.written.empty());
    // This is a buffer for row 5, columns 2 to 4. It goes to WriteRow only when committed.
    auto* row = static_cast<uint32_t*>(a.GetRowBuffer(2, 5, 3, &a));
    ASSERT_NE(row, nullptr);
    row[0] = 7;
    row[1] = 8;
    row[2] = 9;
    a.CommitRow(&a);
    // The first commit clears the pending row, so the second writes nothing and the log holds one
    // call.
    a.CommitRow(&a);
    EXPECT_EQ(a.written, (std::vector<FakeAccessor::Read>{{2, 5, 3}}));
    EXPECT_EQ(a.writtenPixels, (std::vector<uint32_t>{7, 8, 9}));
    // A narrower row reuses the buffer.
    EXPECT_EQ(a.GetRowBuffer(0, 6, 2, &a), row);
}

TEST(IxaImageAccessorTest, WritesGoStraightIntoTheImage) {
    IxaImage image(6, 4, F(22));
    image.Fill(0);
    IxaImageAccessor a(&image, 2);
    EXPECT_EQ(a.GetTag(), 2);
    EXPECT_TRUE(a.GetFormat().IsEqual(F(22)));
    EXPECT_EQ(a.GetWidth(), 6);
    // A row that lies inside the image and uses the image's own format is handed out in place, at
    // the image's own address.
    auto* direct = static_cast<uint32_t*>(a.GetRowBuffer(1, 2, 3, &a));
    EXPECT_EQ(direct, reinterpret_cast<uint32_t*>(image.GetPixelAddress(1, 2)));
    // A second buffer before the commit is the scratch row.
    auto* scratch = static_cast<uint32_t*>(a.GetRowBuffer(0, 3, 2, &a));
    EXPECT_NE(scratch, reinterpret_cast<uint32_t*>(image.GetPixelAddress(0, 3)));
    direct[0] = 0x11;
    scratch[0] = 0x22;
    scratch[1] = 0x33;
    // Pending rows are committed one per call, in the order they were requested. The direct row is
    // already in place, and the scratch row is not copied until the next commit.
    a.CommitRow(&a);  // the direct row: nothing to copy
    EXPECT_EQ(image.GetPixel(1, 2), 0x11u);
    EXPECT_EQ(image.GetPixel(0, 3), 0u);
    a.CommitRow(&a);
    EXPECT_EQ(image.GetPixel(0, 3), 0x22u);
    EXPECT_EQ(image.GetPixel(1, 3), 0x33u);

    // A row reaching outside the image goes through the scratch row and is cut.
    auto* edge = static_cast<uint32_t*>(a.GetRowBuffer(-1, 0, 8, &a));
    for (int i = 0; i < 8; ++i) edge[i] = 0x100u + i;
    a.CommitRow(&a);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(image.GetPixel(x, 0), 0x101u + x);
    const uint32_t lost[2] = {1, 2};
    // Row 4 lies below the 4-row image and column 6 lies past its width, so neither write changes
    // any pixel.
    a.WriteRow(0, 4, 2, lost, &a);
    a.WriteRow(6, 1, 2, lost, &a);
    EXPECT_EQ(image.GetPixel(5, 1), 0u);
}

TEST(IxaImageAccessorTest, OtherWorkingFormatsAreConverted) {
    IxaImage image(3, 2, F(20));
    image.SetPixel(0, 0, 0x112233);
    image.SetPixel(2, 1, 0xAABBCC);
    IxaImageAccessor a(&image, 0);
    a.SetFormat(F(27));
    // There are four 16-bit samples per pixel, so the 12 samples hold up to three pixels.
    uint16_t row[12];
    a.ReadRow(0, 0, 3, row, &a);
    // The 8-bit channels are widened by repeating the byte, with blue first: 0x33 becomes 0x3333.
    // The fourth sample reads 0xFFFF.
    EXPECT_EQ(row[0], 0x3333);
    EXPECT_EQ(row[2], 0x1111);
    EXPECT_EQ(row[3], 0xFFFF);
    a.ReadRow(2, 1, 1, row, &a);
    EXPECT_EQ(row[0], 0xCCCC);

    // A converted row can never point into the image, so this buffer is scratch.
    EXPECT_NE(a.GetRowBuffer(0, 1, 1, &a), image.GetPixelAddress(0, 1));
    const uint16_t pixel[4] = {0x0101, 0x0202, 0x0303, 0xFFFF};
    // Writing keeps the high byte of each sample, so 0x0101, 0x0202 and 0x0303 become 0x030201.
    a.WriteRow(1, 1, 1, pixel, &a);
    EXPECT_EQ(image.GetPixel(1, 1), 0x030201u);

    // The image's own format scores 3 and the working format scores 0. An accessor with no image
    // scores 0.
    EXPECT_EQ(a.GetFormatMatch(F(20)), 3);
    EXPECT_EQ(a.GetFormatMatch(F(27)), 0);
    EXPECT_EQ(IxaImageAccessor().GetFormatMatch(F(20)), 0);
}

TEST(IxaImageAccessorTest, RowPointersPointIntoTheImageStrictlyInside) {
    IxaImage image(5, 4, F(22));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) image.SetPixel(x, y, FakeAccessor::Value(x, y));
    IxaImageAccessor a(&image, 0);
    int client = 0;
    a.BeginPass(IntRect(0, 0, 5, 4), &client);
    // (1, 1, 3, 2) stays clear of the last column and the last row, so the table points straight
    // at the image's rows.
    void** rows = a.GetRowPointers(IntRect(1, 1, 3, 2), &client);
    EXPECT_EQ(rows[0], image.GetPixelAddress(1, 1));
    EXPECT_EQ(rows[1], image.GetPixelAddress(1, 2));
    // Touching the last column or row, or reaching outside: through the window.
    for (const IntRect& r : {IntRect(0, 0, 5, 4), IntRect(1, 1, 4, 2), IntRect(-1, 0, 2, 2)}) {
        rows = a.GetRowPointers(r, &client);
        for (int32_t i = 0; i < r.height; ++i) {
            // A rectangle starting at x = -1 has no image address to compare with.
            if (r.x >= 0) {
                EXPECT_NE(rows[i], image.GetPixelAddress(r.x, r.y + i));
            }
            // Rows served through the window must still hold the right pixel up to their last
            // column.
            EXPECT_EQ(static_cast<uint32_t*>(rows[i])[r.width - 1],
                      FakeAccessor::Value(r.x + r.width - 1, r.y + i));
        }
    }
    a.EndPass(&client);

    // Another working format is never handed out in place.
    a.SetFormat(F(27));
    // This happens outside any pass, but the working format alone rules out direct pointers.
    rows = a.GetRowPointers(IntRect(1, 1, 2, 2), &client);
    EXPECT_NE(rows[0], image.GetPixelAddress(1, 1));
}

TEST(IxaImageAccessorTest, DirectListsLiveUntilTheirClientSkipsAPass) {
    IxaImage image(8, 8, F(22));
    image.Fill(0);
    IxaImageAccessor a(&image, 0);
    int reader = 0, other = 0;
    const IntRect r(1, 1, 4, 4);
    a.BeginPass(r, &reader);
    void** rows = a.GetRowPointers(r, &reader);
    // This count is the number of direct pointer lists the accessor holds.
    EXPECT_EQ(a.GetSourceLineListCount(), 1);
    // Other clients' passes leave the reader's pointers alone.
    for (int pass = 0; pass < 3; ++pass) {
        a.BeginPass(r, &other);
        a.EndPass(&other);
    }
    EXPECT_EQ(a.GetSourceLineListCount(), 1);
    EXPECT_EQ(rows[3], image.GetPixelAddress(1, 4));
    a.EndPass(&reader);
    // The list is kept because the reader used it in the pass that just ended. The next pass by
    // the reader, which does not use it, drops it.
    EXPECT_EQ(a.GetSourceLineListCount(), 1);  // used in the pass just ended
    a.BeginPass(r, &reader);
    a.EndPass(&reader);
    EXPECT_EQ(a.GetSourceLineListCount(), 0);  // not used since
}

TEST(IxaImageAccessorTest, AreaAndImageChanges) {
    IxaImage image(4, 3, F(22));
    image.Fill(0);
    IxaImageAccessor a(&image, 0);
    // Accessor coordinates are offset by the area's origin, so (11, 21) here is image pixel (1,
    // 1).
    a.SetArea(10, 20, 4, 3);
    EXPECT_EQ(a.GetArea(), IntRect(10, 20, 4, 3));
    auto* row = static_cast<uint32_t*>(a.GetRowBuffer(11, 21, 2, &a));
    EXPECT_EQ(row, reinterpret_cast<uint32_t*>(image.GetPixelAddress(1, 1)));
    a.CommitRow(&a);

    // A new image drops the windows of the old one.
    IxaImage other(4, 3, F(22));
    other.Fill(0xFF00FF00u);
    a.SetArea(0, 0, 4, 3);
    void** rows = a.GetRows(IntRect(0, 0, 4, 3), &a);
    EXPECT_EQ(static_cast<uint32_t*>(rows[0])[0], 0u);
    // A new image drops the windows of the old one. The same rectangle then returns the new
    // image's pixels, and the area stays the bounds of the 4×3 image.
    a.SetImage(&other, 0);
    rows = a.GetRows(IntRect(0, 0, 4, 3), &a);
    EXPECT_EQ(static_cast<uint32_t*>(rows[0])[0], 0xFF00FF00u);
    EXPECT_EQ(a.GetArea(), IntRect(0, 0, 4, 3));

    a.SetImage(nullptr, 0);
    EXPECT_EQ(a.GetWidth(), 0);
    // With no image, a buffer is still handed out, so callers need no special case.
    EXPECT_NE(a.GetRowBuffer(0, 0, 1, &a), nullptr);
    a.CommitRow(&a);  // nowhere to write: nothing happens
}

TEST(IxaImageAccessorTest, PixelsSmallerThanAByteKeepTheirNeighbours) {
    // The filled value reads back as black and the stored value 1 reads back as white.
    IxaImage image(16, 2, F(7));
    image.Fill(0xFF000000u);
    image.SetPixel(4, 0, 1);
    image.SetPixel(9, 0, 1);
    IxaImageAccessor a(&image, 0);
    a.SetFormat(F(22));
    uint32_t row[7];
    // Columns 3 to 9 are read, so the white pixels at x = 4 and x = 9 land at indices 1 and 6.
    a.ReadRow(3, 0, 7, row, &a);
    const uint32_t w = 0xFFFFFFFFu, b = 0xFF000000u;
    EXPECT_EQ(std::vector<uint32_t>(row, row + 7), (std::vector<uint32_t>{b, w, b, b, b, b, w}));
    const uint32_t write[2] = {w, w};
    a.WriteRow(3, 1, 2, write, &a);
    // Only x = 3 and x = 4 change, and the pixels that share their storage keep the value 0.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(image.GetPixel(x, 1), x == 3 || x == 4 ? 1u : 0u) << x;
}

TEST(IxaImageAccessorTest, ReadRowOutsideTheImageIsRefused) {
    // Threadsafe death tests re-run the test binary for each dying statement, which gtest advises
    // when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IxaImage image(4, 4, F(22));
    image.Fill(0);
    IxaImageAccessor a(&image, 0);
    uint32_t row[8] = {};
    // Debug builds stop; others read nothing outside the image.
    EXPECT_DEBUG_DEATH(a.ReadRow(-1, 0, 2, row, &a), "outside");
    EXPECT_DEBUG_DEATH(a.ReadRow(0, 4, 2, row, &a), "outside");
    EXPECT_EQ(row[0], 0u);
}

// ---------------------------------------------------------------------------
// Several clients at once

TEST(ImageAccessorThreadsTest, ClientsSlideTheirWindowsAtOnce) {
    // The test runs three threads per accessor, each doing six passes over a 24×240 image with a
    // 5-row window that slides one row at a time. The image is read directly, converted to two
    // formats, and read through the fake. The tallies of wrong pixels and null tables must stay 0.
    constexpr int32_t kWidth = 24, kHeight = 240, kWindow = 5;
    IxaImage image(kWidth, kHeight, F(20));
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) image.SetPixel(x, y, static_cast<uint32_t>(y * 3) << 8 | x * 5);
    // The same image in its own format (direct pointers), and converted on
    // two different paths, so rows of several format pairs interleave.
    IxaImageAccessor own(&image, 0), wide(&image, 0), argb(&image, 0);
    wide.SetFormat(F(25));
    argb.SetFormat(F(27));
    FakeAccessor fake(kWidth, kHeight);
    fake.recording = false;
    for (ImageAccessor* acc : std::initializer_list<ImageAccessor*>{&own, &wide, &argb, &fake})
        acc->SetEdgeModes(kEdgeMirror, kEdgeMirror);

    // Expected 16-bit channels (or the fake's value) of a folded position.
    const auto expected = [&](ImageAccessor* acc, int32_t x, int32_t y) -> uint64_t {
        // Fold the position the way the accessors are set to, with mirror on both axes, to find
        // which pixel should appear there.
        const int32_t fx = FoldCoordinate(x, kWidth, kEdgeMirror),
                      fy = FoldCoordinate(y, kHeight, kEdgeMirror);
        if (acc == &fake) return FakeAccessor::Value(fx, fy);
        return image.GetPixel(fx, fy);
    };
    const auto actual = [&](ImageAccessor* acc, void* row, int32_t i) -> uint64_t {
        if (acc == &fake) return static_cast<uint32_t*>(row)[i];
        if (acc == &own) {
            // The image's own format is read as three bytes per pixel, low byte first.
            const uint8_t* p = static_cast<uint8_t*>(row) + 3 * i;
            return p[0] | p[1] << 8 | p[2] << 16;
        }
        // 16-bit samples of blue, green and red first: their high bytes.
        const uint16_t* p = static_cast<uint16_t*>(row) + (acc == &wide ? 3 : 4) * i;
        return (p[0] >> 8) | (p[1] >> 8) << 8 | static_cast<uint64_t>(p[2] >> 8) << 16;
    };

    std::atomic<int64_t> mismatches{0}, nulls{0};
    constexpr int kThreadsPerAccessor = 3, kPasses = 6;
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (ImageAccessor* acc : std::initializer_list<ImageAccessor*>{&own, &wide, &argb, &fake})
        for (int t = 0; t < kThreadsPerAccessor; ++t) {
            threads.push_back(std::make_unique<FunctionThread>([&, acc, t] {
                // Holds a per-thread copy of t for the client key described above.
                const void* client = &t;  // a key of its own: the thread's copy of t
                auto* ixa = dynamic_cast<IxaImageAccessor*>(acc);
                for (int pass = 0; pass < kPasses; ++pass) {
                    // x cycles through -1, 0 and 1 over the passes, and the width shrinks by 2x,
                    // plus 1 for odd t. For example, t = 2 in pass 0 gives x = 1 and width 22,
                    // while t = 0 gives x = -1 and width 24, which reaches past the left edge.
                    const int32_t x = (t + pass) % 3 - 1, width = kWidth - 2 * (x < 0 ? 0 : x) - (t % 2);
                    acc->BeginPass(IntRect(x, 0, width, kHeight), client);
                    // The windows start at rows -4 to 237, so they fold at the top and run up to
                    // row 241 past the bottom.
                    for (int32_t y = -2; y < kHeight; ++y) {
                        const IntRect r(x, y - 2, width, kWindow);
                        void** rows =
                            ixa && (pass % 2) ? ixa->GetRowPointers(r, client) : acc->GetRows(r, client);
                        if (!rows) {
                            ++nulls;
                            continue;
                        }
                        for (int32_t i = 0; i < kWindow; ++i)
                            for (int32_t c = 0; c < width; c += 3)
                                if (actual(acc, rows[i], c) != expected(acc, x + c, r.y + i)) ++mismatches;
                    }
                    acc->EndPass(client);
                }
            }));
        }
    // The toolkit makes its shared per-thread state when the first thread
    // starts; one thread run to its end first keeps threads starting together
    // from racing to make it (a race the thread sanitizer reports, since the
    // toolkit's static guards are not instrumented).
    FunctionThread([] {}).Start(3);
    for (auto& thread : threads) ASSERT_EQ(thread->Start(3), wxTHREAD_NO_ERROR);
    // Clearing destroys each thread, and its destructor joins it, so every worker has finished
    // before the tallies are read.
    threads.clear();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(nulls, 0);
    EXPECT_EQ(fake.badReads, 0);
    for (ImageAccessor* acc : std::initializer_list<ImageAccessor*>{&own, &wide, &argb, &fake})
        EXPECT_EQ(acc->GetPassCount(), 0);
    IxaThreadLock::ShutdownThreading();
}

}  // namespace
