/*
 * Tests the multi-threaded filter pipeline layer by layer: the partitioners that split a rectangle
 * into parts, the row-window size, the span list that joins pieces of a row, the collecting
 * accessor that assembles pieces from several writers into whole rows in order, and complete runs
 * through TestManager. Complete runs use RunOnce, which attaches a RecordingOutput to count
 * overlapping or out-of-order rows and over-reported progress. ExpectAllValues then compares every
 * pixel with OutputValue. Tests that set TestFilter's static delay or shuffle reset it at the end,
 * because those values are seen by every later test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>

#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/interpolation/xlscaler.h"
#include "libs/gfxlib/smallfilters.h"
#include "tests/base/functionthread.h"
#include "tests/libs/gfxlib/filterrun_support.h"
#include "tests/libs/gfxlib/multithread_support.h"

using namespace mttest;

namespace {

// Each adds one entry to the default description. The runs below show kNoThreading keeping the
// filter on the calling thread at index -1.
const char* const kOverPartition = "\x01" "id" "\x02" "0x1" "\x01" "overpartition";
const char* const kNoThreading = "\x01" "id" "\x02" "0x1" "\x01" "nothreading";

// SetRect must come before Begin, and Begin before Next and GetCurrentRect. The count Begin
// returns is checked against the parts actually iterated.
std::vector<IntRect> Parts(Partitioner& p, const IntRect& r) {
    p.SetRect(r);
    std::vector<IntRect> parts;
    const int32_t n = p.Begin();
    while (p.Next()) {
        IntRect part;
        p.GetCurrentRect(part);
        parts.push_back(part);
    }
    EXPECT_EQ(static_cast<int32_t>(parts.size()), n);
    return parts;
}

// Strips are at least 50 wide, so 120 gives 2 and 60 gives 1; 1001 is capped at 8 parts of 125.
// The last part keeps the remainder: its right edge is 10 + 1001 = 1011. Blocks split 1000 into 4
// columns of 250 and 300 into bands of 128, 128 and 44, giving 12 parts. A 200-wide rect fits 1
// column, and 300 wide fits 2 because 300 / 128 = 2.
TEST(PartitionerTest, StripsAndBlocks) {
    PartitionerHorizontalSplit strips(8, 50, 2500);
    EXPECT_EQ(Parts(strips, IntRect(0, 0, 120, 1000)).size(), 2u);
    EXPECT_EQ(Parts(strips, IntRect(0, 0, 60, 30)).size(), 1u);
    const auto three = Parts(strips, IntRect(10, 5, 1001, 100));
    ASSERT_EQ(three.size(), 8u);
    EXPECT_EQ(three[0], IntRect(10, 5, 125, 100));
    EXPECT_EQ(three[7].Right(), 1011);

    PartitionerBlocks blocks(128, 4);
    const auto parts = Parts(blocks, IntRect(0, 0, 1000, 300));
    ASSERT_EQ(parts.size(), 12u);
    EXPECT_EQ(blocks.GetColumns(), 4);
    EXPECT_EQ(parts[0], IntRect(0, 0, 250, 128));
    EXPECT_EQ(parts[3], IntRect(750, 0, 250, 128));
    EXPECT_EQ(parts[4], IntRect(0, 128, 250, 128));
    EXPECT_EQ(parts[11], IntRect(750, 256, 250, 44));
    EXPECT_EQ(Parts(blocks, IntRect(0, 0, 200, 300)).size(), 3u);
    EXPECT_EQ(blocks.GetColumns(), 1);
    EXPECT_EQ(Parts(blocks, IntRect(0, 0, 300, 10)).size(), 2u);  // 300 / 128 columns
    EXPECT_TRUE(Parts(blocks, IntRect(0, 0, 1000, 0)).empty());
}

// 0x2000000 / (10000 × 4) = 838.8, rounded down to 838. The result is capped at the height (100)
// and never falls below 1, even for a tiny budget or zero width.
TEST(PartitionerTest, WindowRows) {
    EXPECT_EQ(MultiThreadGfxFilterManager::GetWindowRows(0x2000000, 10000, 5000, PixelFormat::FromCode(22)), 838);
    EXPECT_EQ(MultiThreadGfxFilterManager::GetWindowRows(0x2000000, 10000, 100, PixelFormat::FromCode(22)), 100);
    EXPECT_EQ(MultiThreadGfxFilterManager::GetWindowRows(10, 10000, 100, PixelFormat::FromCode(22)), 1);
    EXPECT_EQ(MultiThreadGfxFilterManager::GetWindowRows(0x2000000, 0, 100, PixelFormat::FromCode(22)), 1);
}

// [0,10) and [20,30) stay two nodes until [10,20) joins them into [0,30), which covers the range.
// Order of arrival does not matter, spans with gaps keep separate nodes with the lowest start
// first, and released nodes go to a pool shared by all lists.
TEST(SpanListTest, MergesTouchingSpans) {
    SpanList list(0, 30, 4);
    list.AddSpan(0, 10);
    list.AddSpan(20, 10);
    EXPECT_EQ(list.GetNodeCount(), 2);
    EXPECT_FALSE(list.IsComplete());
    list.AddSpan(10, 10);
    EXPECT_EQ(list.GetNodeCount(), 1);
    EXPECT_EQ(list.GetFirst()->start, 0);
    EXPECT_EQ(list.GetFirst()->end, 30);
    EXPECT_TRUE(list.IsComplete());

    SpanList reverse(0, 9, 4);
    for (int x : {6, 0, 3}) reverse.AddSpan(x, 3);
    EXPECT_TRUE(reverse.IsComplete());
    SpanList gaps(0, 9, 4);
    for (int x : {7, 1, 4}) gaps.AddSpan(x, 1);
    EXPECT_EQ(gaps.GetNodeCount(), 3);
    EXPECT_EQ(gaps.GetFirst()->start, 1);
    reverse.ReleaseNodes();
    EXPECT_GE(SpanList::GetPooledNodeCount(), 1);
}

// A collector over a recording output with a manager that can be aborted.
struct CollectorRig {
    // The window argument is the number of rows the collector holds. output.run covers the whole
    // image, so RecordingOutput's order check starts at row 0.
    explicit CollectorRig(int32_t width, int32_t height, int32_t window)
        : manager(width, height), output(width, height), collector(&output, &manager, IntRect(0, 0, width, height),
                                                                 window, 2) {
        output.run = IntRect(0, 0, width, height);
    }
    // The client pointer tells the collector which writer a piece belongs to.
    void Write(int32_t x, int32_t y, int32_t width, const void* client) {
        std::vector<uint32_t> row(static_cast<size_t>(width));
        for (int32_t i = 0; i < width; ++i) row[i] = OutputValue(x + i, y);
        collector.WriteRow(x, y, width, row.data(), client);
    }
    // abortAfterPolls 0 makes the very first poll report an abort.
    void Abort() {
        manager.abortAfterPolls = 0;
        manager.HostIsAborted();  // single-thread path: asks the owner
    }
    TestManager manager;
    RecordingOutput output;
    MultiHelperCollectingAccessor collector;
};

// Each thread writes one half of every row. A row reaches the output only once both halves are in,
// and errors 0 shows the rows came whole, in order and one at a time.
TEST(CollectorTest, HalvesFromTwoThreadsGiveWholeRowsInOrder) {
    CollectorRig rig(40, 50, 4);
    int a = 0, b = 0;
    FunctionThread left([&] {
        for (int32_t y = 0; y < 50; ++y) rig.Write(0, y, 20, &a);
    });
    FunctionThread right([&] {
        for (int32_t y = 0; y < 50; ++y) rig.Write(20, y, 20, &b);
    });
    left.Start(3);
    right.Start(3);
    left.Join();
    right.Join();
    EXPECT_EQ(rig.output.rowsWritten.load(), 50);
    EXPECT_EQ(rig.output.errors.load(), 0);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(rig.output.At(x, y), OutputValue(x, y));
}

// Window 8: rows 0 to 3 pass at once, and row 5 waits for row 4. When row 4 arrives both flush,
// giving 6.
TEST(CollectorTest, LaterRowsWaitForTheTopRow) {
    CollectorRig rig(10, 10, 8);
    int c = 0;
    for (int32_t y = 0; y < 4; ++y) rig.Write(0, y, 10, &c);
    rig.Write(0, 5, 10, &c);
    EXPECT_EQ(rig.output.rowsWritten.load(), 4);
    rig.Write(0, 4, 10, &c);
    EXPECT_EQ(rig.output.rowsWritten.load(), 6);
    EXPECT_EQ(rig.collector.GetRowsWritten(), 6);
    // A row already passed, or outside the run: a scratch, dropped.
    rig.Write(0, 2, 10, &c);
    rig.Write(0, 20, 10, &c);
    rig.Write(-5, 6, 10, &c);
    EXPECT_EQ(rig.output.rowsWritten.load(), 6);
    EXPECT_EQ(rig.output.errors.load(), 0);
}

// With a one-row window, row 1 cannot get a buffer while row 0 is pending. The latch ensures the
// thread has reached the call before the 30 ms check, and writing row 0 releases it.
TEST(CollectorTest, AWriterAheadOfAOneRowWindowWaits) {
    CollectorRig rig(10, 10, 1);
    int a = 0, b = 0;
    std::latch asked(1);
    std::atomic<bool> returned{false};
    FunctionThread ahead([&] {
        asked.count_down();
        void* buffer = rig.collector.GetRowBuffer(0, 1, 10, &b);
        returned = true;
        std::memset(buffer, 0, 40);
        rig.collector.CommitRow(&b);
    });
    ahead.Start(3);
    asked.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned.load());
    rig.Write(0, 0, 10, &a);
    ahead.Join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(rig.output.rowsWritten.load(), 2);
}

// After the abort, a piece for row 5, beyond the two-row window, returns at once instead of
// waiting. As rows 0 and 1 complete, the window moves on far enough to take row 2.
TEST(CollectorTest, AfterAnAbortWritersBeyondTheWindowReturnAtOnce) {
    CollectorRig rig(10, 10, 2);
    rig.Abort();
    int c = 0;
    const auto start = std::chrono::steady_clock::now();
    rig.Write(0, 5, 10, &c);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    rig.Write(0, 0, 10, &c);
    rig.Write(0, 1, 10, &c);
    rig.Write(0, 2, 10, &c);
    // Rows in the window still complete; the piece beyond it was dropped.
    EXPECT_EQ(rig.output.rowsWritten.load(), 3);
    EXPECT_EQ(rig.output.At(0, 5), 0u);
}

// Code 25 pixels take 6 bytes, so a 5-pixel piece is 30 bytes.
TEST(CollectorTest, TheFirstPieceFixesTheRowFormat) {
    // The output's 32-bit pixels; pieces of 48-bit RGB make the rows 48-bit,
    // and the output is switched to that format before each row.
    CollectorRig rig(10, 4, 4);
    const PixelFormat rgb48 = PixelFormat::FromCode(25);
    int a = 0, b = 0;
    auto* left = static_cast<uint8_t*>(rig.collector.GetPieceBuffer(0, 0, 5, &a, rgb48));
    ASSERT_NE(left, nullptr);
    std::memset(left, 0x11, 5 * 6);
    rig.collector.CommitRow(&a);
    EXPECT_TRUE(rig.collector.GetFormat().IsEqual(rgb48));
    auto* right = static_cast<uint8_t*>(rig.collector.GetPieceBuffer(5, 0, 5, &b, rgb48));
    std::memset(right, 0x22, 5 * 6);
    rig.collector.CommitRow(&b);
    EXPECT_EQ(rig.output.rowsWritten.load(), 1);
    EXPECT_TRUE(rig.output.GetFormat().IsEqual(rgb48));
    EXPECT_TRUE(rig.collector.IsHealthy());
    // A piece of another size cannot join those rows: the run has failed.
    rig.collector.GetPieceBuffer(0, 1, 10, &a, PixelFormat::FromCode(22));
    rig.collector.CommitRow(&a);
    EXPECT_FALSE(rig.collector.IsHealthy());
    EXPECT_EQ(rig.output.rowsWritten.load(), 1);
}

struct RunResult {
    bool ok;
    int32_t rows;
};

// Sets the output and run before Run, so progress and order are checked against a run starting at
// row 0.
RunResult RunOnce(TestManager& m, RecordingOutput& out, int32_t filterIndex = 0) {
    m.output = &out;
    out.run = IntRect(0, 0, out.GetWidth(), out.GetHeight());
    const bool ok = m.Run(filterIndex, &out, out.run);
    return {ok, out.rowsWritten.load()};
}

// Stops at the first wrong pixel to keep the report short.
void ExpectAllValues(const RecordingOutput& out) {
    for (int32_t y = 0; y < out.GetHeight(); ++y)
        for (int32_t x = 0; x < out.GetWidth(); ++x)
            if (out.At(x, y) != OutputValue(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                return;
            }
}

// 4 × 2 × 4 × 2 = 64 runs. The budget of window × width × 4 bytes gives a window of that many
// rows, so window 1 serialises tightly and 100000 covers the whole height. overReports 0 shows
// progress never ran ahead of the output.
TEST(MultiThreadRunTest, Matrix) {
    TestFilter::shuffle = true;
    const int32_t height = 300;
    for (int32_t threads : {1, 2, 3, 8})
        for (int32_t width : {1001, 60})
            for (int32_t window : {1, 3, 64, 100000})
                for (bool over : {false, true}) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, width " << width << ", window "
                                                    << window << (over ? ", overpartition" : ""));
                    TestManager m(width, height, over ? kOverPartition : "\x01" "id" "\x02" "0x1");
                    m.SetThreadCount(threads);
                    m.SetRowBudget(int64_t{window} * width * 4);
                    RecordingOutput out(width, height);
                    const RunResult r = RunOnce(m, out);
                    EXPECT_TRUE(r.ok);
                    EXPECT_EQ(r.rows, height);
                    EXPECT_EQ(out.errors.load(), 0);
                    EXPECT_EQ(m.lastRows, height);
                    EXPECT_EQ(m.overReports, 0);
                    ExpectAllValues(out);
                    if (threads == 1) {
                        EXPECT_EQ(m.threadIndices, std::vector<int32_t>{-1});
                    }
                }
    TestFilter::shuffle = false;
}

// Three strips of 50 over a width of 150, so only 3 filters are made, with thread indices 0, 1, 2.
TEST(MultiThreadRunTest, ThreadCountsAndEmptyRuns) {
    {
        // Strips of at least 50 pixels: 3 parts over 150, so 8 threads start 3.
        TestManager m(150, 60);
        m.SetThreadCount(8);
        RecordingOutput out(150, 60);
        EXPECT_TRUE(RunOnce(m, out).ok);
        EXPECT_EQ(m.created, 3);
        EXPECT_EQ(m.GetLastWorkerCount(), 3);
        EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), m.threadIndices);
        ExpectAllValues(out);
    }
    {
        TestManager m(200, 50, kNoThreading);
        m.SetThreadCount(4);
        RecordingOutput out(200, 50);
        EXPECT_TRUE(RunOnce(m, out).ok);
        EXPECT_EQ(m.threadIndices, std::vector<int32_t>{-1});
        // Height 50, one poll per row.
        EXPECT_EQ(m.polls, 50);  // asked before every row
        ExpectAllValues(out);
    }
    // An empty rectangle in either direction succeeds without creating any filter.
    for (const IntRect& r : {IntRect(0, 0, 100, 0), IntRect(0, 0, 0, 100)}) {
        TestManager m(100, 100, kOverPartition);
        m.SetThreadCount(4);
        RecordingOutput out(100, 100);
        m.output = &out;
        EXPECT_TRUE(m.Run(0, &out, r));
        EXPECT_EQ(out.rowsWritten.load(), 0);
        EXPECT_EQ(m.created, 0);
    }
    TestManager m(10, 10);
    RecordingOutput out(10, 10);
    EXPECT_FALSE(RunOnce(m, out, 3).ok);  // no such filter
}

// No workers start: every part runs on the caller.
TEST(MultiThreadRunTest, WholeHeightBufferingRunsEveryPartOnTheCallingThread) {
    TestManager m(400, 90, kOverPartition);
    m.SetThreadCount(3);
    m.SetWholeHeightBuffering(true);
    m.SetRowBudget(400 * 4);  // ignored: the window is the whole height
    RecordingOutput out(400, 90);
    const RunResult r = RunOnce(m, out);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.rows, 90);
    EXPECT_EQ(m.GetLastWorkerCount(), 0);
    EXPECT_GE(m.polls, 90);  // no poller: the row loop asks the owner through the host
    EXPECT_EQ(m.lastRows, 90);
    EXPECT_EQ(out.errors.load(), 0);
    ExpectAllValues(out);
}

// The 1 ms row delay lets the abort land mid-run. The run still returns ok, nobody polls again
// after seeing the abort, and the output is an unbroken prefix followed by an untouched zero row.
// With one thread, progress may trail the written rows by one; with three, it matches them
// exactly.
TEST(MultiThreadRunTest, AbortLeavesAnExactPrefix) {
    TestFilter::rowDelayMicros = 1000;
    for (int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        TestManager m(300, 2000, kOverPartition);
        m.SetThreadCount(threads);
        m.abortAfterPolls = threads == 1 ? 50 : 1;
        RecordingOutput out(300, 2000);
        const RunResult r = RunOnce(m, out);
        EXPECT_TRUE(r.ok);
        EXPECT_LT(r.rows, 2000);
        EXPECT_EQ(out.errors.load(), 0);
        EXPECT_EQ(m.pollsAfterAbort, 0);
        EXPECT_EQ(m.overReports, 0);
        if (threads == 1)
            EXPECT_LE(r.rows - m.lastRows, 1);
        else
            EXPECT_EQ(m.lastRows, r.rows);
        for (int32_t y = 0; y < r.rows; ++y)
            for (int32_t x = 0; x < 300; ++x) ASSERT_EQ(out.At(x, y), OutputValue(x, y));
        for (int32_t x = 0; x < 300; ++x) ASSERT_EQ(out.At(x, r.rows), 0u);
    }
    TestFilter::rowDelayMicros = 0;
}

// The third StartThread call fails. The run reports failure, but the rows already written stayed
// whole and in order.
TEST(MultiThreadRunTest, AWorkerThatCannotStartFailsTheRun) {
    TestFilter::rowDelayMicros = 200;
    TestManager m(400, 300);
    m.SetThreadCount(4);
    m.SetRowBudget(400 * 4 * 2);
    m.failStartAt = 2;
    RecordingOutput out(400, 300);
    const RunResult r = RunOnce(m, out);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.rows, 300);
    EXPECT_EQ(out.errors.load(), 0);
    TestFilter::rowDelayMicros = 0;
}

// After a 30 ms settle, the output gains at most 2 rows in 150 ms while the caller is paused.
// Resuming completes all 400 rows.
TEST(MultiThreadRunTest, PausingTheCallingThreadStopsTheOutput) {
    TestFilter::rowDelayMicros = 2000;
    TestManager m(200, 400);
    m.SetThreadCount(2);
    RecordingOutput out(200, 400);
    RunResult result{false, 0};
    FunctionThread caller([&] { result = RunOnce(m, out); });
    caller.Start(3);
    while (out.rowsWritten.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    caller.Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int32_t settled = out.rowsWritten.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(out.rowsWritten.load() - settled, 2);
    EXPECT_LT(out.rowsWritten.load(), 400);
    caller.Resume();
    caller.Join();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.rows, 400);
    ExpectAllValues(out);
    TestFilter::rowDelayMicros = 0;
}

// The hook blocks row 0, so for 50 ms nothing is counted. Once released, all 64 rows arrive in
// order.
TEST(MultiThreadRunTest, ABlockingOutputHoldsNoLock) {
    // While one writer is blocked inside the output's WriteRow the others go on
    // committing until the window is full.
    TestManager m(200, 64);
    m.SetThreadCount(2);
    m.SetRowBudget(200 * 4 * 16);
    RecordingOutput out(200, 64);
    std::atomic<bool> release{false};
    out.onWrite = [&](int32_t y) {
        if (y == 0)
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    RunResult result{false, 0};
    FunctionThread caller([&] { result = RunOnce(m, out); });
    caller.Start(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(out.rowsWritten.load(), 0);
    release = true;
    caller.Join();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.rows, 64);
    EXPECT_EQ(out.errors.load(), 0);
    ExpectAllValues(out);
}

// Each case runs once with 1 thread and once with 4, then compares the two outputs byte by byte.
TEST(MultiThreadRunTest, FiltersWorkingInAnotherFormatThanTheOutputGiveTheOneThreadRows) {
    // The filters write their input's format at 16 bits; the collector must
    // assemble rows in that format, not the output's.
    struct Case {
        const char* what;
        const char* description;
        GfxFilterFactory factory;
        int32_t input, output;
    };
    const Case cases[] = {
        {"down-sampler 48 to 24 bits", kDownSamplerDescription, CreateGfxFilter<DownSampler>, 25, 20},
        {"down-sampler 24 to 64 bits", kDownSamplerDescription, CreateGfxFilter<DownSampler>, 20, 27},
        {"XL scaler 48 to 24 bits", kXlScalerDescription, CreateGfxFilter<MphView2>, 25, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelFormat in = PixelFormat::FromCode(c.input), outFormat = PixelFormat::FromCode(c.output);
        IxaImage source(300, 200, in);
        const int32_t samples = 300 * in.GetChannelCount();
        // Hash(i / 7, y / 5) repeats each value over 7 samples and 5 rows, stored as 8 or 16 bits
        // to match the channel depth.
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t i = 0; i < samples; ++i) {
                const uint32_t v = Hash(i / 7, y / 5);
                if (in.GetBitsPerChannel() == 8)
                    source.GetPixelAddress(0, y)[i] = static_cast<uint8_t>(v);
                else
                    reinterpret_cast<uint16_t*>(source.GetPixelAddress(0, y))[i] = static_cast<uint16_t>(v);
            }
        std::vector<std::unique_ptr<IxaImage>> results;
        for (int32_t threads : {1, 4}) {
            filtertest::ImageManager m(c.description, c.factory, &source);
            FilterParams* p = m.host.GetParams();
            // Halves the 300 × 200 source to 150 × 100.
            p->SetReal(p->Find("sourceWidth"), 300);
            p->SetReal(p->Find("sourceHeight"), 200);
            p->SetInt(p->Find("destWidth"), 150);
            p->SetInt(p->Find("destHeight"), 100);
            m.SetThreadCount(threads);
            auto out = std::make_unique<IxaImage>(150, 100, outFormat);
            for (int32_t y = 0; y < 100; ++y)
                std::memset(out->GetPixelAddress(0, y), 0x5A, 150 * static_cast<size_t>(outFormat.GetBytesPerPixel()));
            IxaImageAccessor acc(out.get(), 0);
            ASSERT_TRUE(m.Run(0, &acc, IntRect(0, 0, 150, 100)));
            results.push_back(std::move(out));
        }
        int32_t differing = 0;
        for (int32_t y = 0; y < 100; ++y)
            differing += std::memcmp(results[0]->GetPixelAddress(0, y), results[1]->GetPixelAddress(0, y),
                                     150 * static_cast<size_t>(outFormat.GetBytesPerPixel())) != 0;
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
