/*
 * Tests CombinedGfxFilter, which runs sub-filters wired into a graph and pulls rows from its
 * output back through that graph. Recording sub-filters log set-up rectangles, rows and finishes
 * into a thread-local EventLog, and a Rig supplies an input image filled with y * 1000 + x plus an
 * output image. Each run calls RouteParameters, which rebuilds the wiring through
 * ClearConnections, ConnectInput and Connect. The tests check the order of set-ups, that a
 * sub-filter with two readers is set up and finished once, the weighted progress, fixed output
 * sizes, format conversion, rewiring, and threaded runs.
 */
#include "libs/gfxlib/combinedfilter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "multithread_support.h"

namespace {

// What the test filters did, in order.
struct EventLog {
    // Events are kept in call order, so comparing the indexes returned by IndexOf checks ordering.
    std::vector<std::string> events;
    std::map<std::string, std::map<int32_t, int32_t>> rowCalls;  // name -> row -> calls
    void Add(const std::string& e) { events.push_back(e); }
    // Returns the first matching event, or -1 when there is none.
    int64_t IndexOf(const std::string& e) const {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == e) return static_cast<int64_t>(i);
        return -1;
    }
};
// When this is null, the filters record nothing; the tests that do not read the log leave it null.
thread_local EventLog* t_log = nullptr;

// Formats a rectangle as "x,y,width,height".
std::string RectText(const IntRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// Records its set-up rectangle (when the set-up begins, before its inputs
// begin their passes), rows and finish; pixels are 32-bit words.
class RecordingFilter : public GfxFilter {
public:
    // The rectangle is logged before SourceRect changes it, so the log shows the area asked of
    // this filter. Only input 0 logs, so a filter with two inputs writes one set-up line.
    void GetSourceRect(IntRect& r, int32_t input) override {
        if (input == 0 && t_log) t_log->Add(std::string(m_host->GetDescription()->name.c_str()) + " setup " + RectText(r));
        SourceRect(r, input);
    }
    // By default a filter needs the same area from its input as it produces.
    virtual void SourceRect(IntRect&, int32_t) {}
    // The name and the "add" parameter are read once per run. A filter with no "add" parameter,
    // such as Up, uses 0, because Find returns a negative value when the parameter is missing.
    void Prepare() override {
        m_name = m_host->GetDescription()->name.c_str();
        const int32_t add = m_host->GetParams()->Find("add");
        m_add = add >= 0 ? static_cast<uint32_t>(m_host->GetParams()->GetInt(add)) : 0;
    }
    void Finish() override {
        if (t_log) t_log->Add(m_name + " finish");
    }

protected:
    void Row(int32_t y) {
        if (t_log) ++t_log->rowCalls[m_name][y];
    }
    std::string m_name;
    uint32_t m_add = 0;
};

// Adds "add" to every pixel of its one input.
class AddFilter : public RecordingFilter {
public:
    // Reads the same span of input 0 for this filter's thread. If the input rows or the output
    // buffer are missing, it returns without committing the row.
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override {
        Row(y);
        void** rows = m_host->GetInput(0, m_threadIndex)->GetRows(IntRect(x, y, width, 1), this);
        auto* out = static_cast<uint32_t*>(output->GetRowBuffer(x, y, width, this));
        if (!rows || !out) return;
        const auto* in = static_cast<const uint32_t*>(rows[0]);
        for (int32_t i = 0; i < width; ++i) out[i] = in[i] + m_add;
        output->CommitRow(this);
    }
};

// Nearest 2x enlargement.
class Up2Filter : public RecordingFilter {
public:
    // Halves the requested edges, rounding down. For example, 0,0,60,100 gives x0 = 0 and a width
    // of FloorHalf(61) = 30, which yields 0,0,30,50, the area A is set up over.
    void SourceRect(IntRect& r, int32_t) override {
        const int32_t x0 = FloorHalf(r.x), y0 = FloorHalf(r.y);
        r = IntRect(x0, y0, FloorHalf(r.x + r.width + 1) - x0, FloorHalf(r.y + r.height + 1) - y0);
    }
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override {
        Row(y);
        // The input span runs from FloorHalf(x) to the half of the row's end. Output pixel x + i
        // then reads input column FloorHalf(x + i), measured from that span's start.
        const int32_t x0 = FloorHalf(x), w = FloorHalf(x + width + 1) - x0;
        void** rows = m_host->GetInput(0, m_threadIndex)->GetRows(IntRect(x0, FloorHalf(y), w, 1), this);
        auto* out = static_cast<uint32_t*>(output->GetRowBuffer(x, y, width, this));
        if (!rows || !out) return;
        const auto* in = static_cast<const uint32_t*>(rows[0]);
        for (int32_t i = 0; i < width; ++i) out[i] = in[FloorHalf(x + i) - x0];
        output->CommitRow(this);
    }

private:
    // Rounds toward minus infinity, so -1 becomes -1 and -3 becomes -2, where plain division would
    // give 0 and -1.
    static int32_t FloorHalf(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
};

// Two inputs: the first plus twice the second; reads a row above and below
// of the first input, so its area differs from its other reader's.
class SumFilter : public RecordingFilter {
public:
    // Input 0 is widened by one row above and one below, so 0,10,20,20 becomes 0,9,20,22. Input 1
    // keeps the area unchanged.
    void SourceRect(IntRect& r, int32_t input) override {
        if (input == 0) r.Inflate(0, 1, 0, 1);
    }
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override {
        Row(y);
        // Three rows are read starting at y - 1; a[1] is row y itself.
        void** a = m_host->GetInput(0, m_threadIndex)->GetRows(IntRect(x, y - 1, width, 3), this);
        void** b = m_host->GetInput(1, m_threadIndex)->GetRows(IntRect(x, y, width, 1), this);
        auto* out = static_cast<uint32_t*>(output->GetRowBuffer(x, y, width, this));
        if (!a || !b || !out) return;
        for (int32_t i = 0; i < width; ++i)
            out[i] = static_cast<const uint32_t*>(a[1])[i] + 2 * static_cast<const uint32_t*>(b[0])[i];
        output->CommitRow(this);
    }
};

// Writes a fixed 8-bit ARGB pixel per column (the x value in blue).
class ConstFormatFilter : public RecordingFilter {
public:
    // Ignores its inputs and does not count rows, writing only the constant word with the column
    // number in its low bits.
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override {
        auto* out = static_cast<uint32_t*>(output->GetRowBuffer(x, y, width, this));
        if (!out) return;
        for (int32_t i = 0; i < width; ++i) out[i] = 0x80402000u | static_cast<uint32_t>(x + i);
        output->CommitRow(this);
    }
};

// Each description is a sequence of "\x01" key "\x02" value fields. NAMED adds an int parameter
// "add" with a default of 1, D declares two inputs, and Up has neither.
#define NAMED(n) "\x01" "name" "\x02" n "\x01" "params" "\x02" "int add; def=1;"
const char* const kDescA = NAMED("A");
const char* const kDescB = NAMED("B");
const char* const kDescC = NAMED("C");
const char* const kDescD = "\x01" "name" "\x02" "D" "\x01" "input_num" "\x02" "2";
const char* const kDescUp = "\x01" "name" "\x02" "Up";
#undef NAMED

// A combined filter whose wiring the test supplies.
class TestCombined : public CombinedGfxFilter {
public:
    // Every call is counted, and the test's wiring runs each time, so changing the route between
    // runs rewires the graph.
    void RouteParameters() override {
        ++routes;
        if (route) route(*this);
    }
    std::function<void(TestCombined&)> route;
    int32_t routes = 0;
};

class SimpleHost : public GfxFilterHost {
public:
    // Input pixel (x, y) is y * 1000 + x, so every output value can be traced back to its source
    // coordinates.
    SimpleHost(int32_t width, int32_t height) : image(width, height, PixelFormat::FromCode(22)), input(&image, 0) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) image.SetPixel(x, y, static_cast<uint32_t>(y * 1000 + x));
    }
    ImageAccessor* GetInputAccessor(int32_t) override { return &input; }
    // Keeps every progress report so a test can read the latest one.
    void SetProgress(int32_t, float fraction, int32_t rows) override { reports.push_back({fraction, rows}); }

    IxaImage image;
    IxaImageAccessor input;
    std::vector<std::pair<float, int32_t>> reports;
};

struct Rig {
    Rig(int32_t inW, int32_t inH, int32_t outW, int32_t outH)
        : host(inW, inH), outImage(outW, outH, PixelFormat::FromCode(22)), output(&outImage, 0) {
        // Attach and Initialize run before the test adds sub-filters.
        combined.Attach(&host, -1);
        combined.Initialize();
    }
    // SetUp, RunRows and FinishRun run in that order for every run.
    void Run(const IntRect& r) {
        combined.SetUp(r, outImage.GetWidth(), outImage.GetHeight(), PixelFormat::FromCode(22));
        combined.RunRows(&output);
        combined.FinishRun();
    }
    uint32_t Out(int32_t x, int32_t y) { return outImage.GetPixel(x, y); }

    SimpleHost host;
    TestCombined combined;
    IxaImage outImage;
    IxaImageAccessor output;
};

// A adds 7 and Up doubles a 30-column input to 60 x 100. For example, output (5, 9) must be input
// (2, 4) + 7 = 4009.
TEST(CombinedFilterTest, ChainPullsEachRowOnce) {
    EventLog log;
    t_log = &log;
    Rig rig(30, 60, 60, 100);
    GfxFilter* a = rig.combined.AddSubFilter(kDescA, CreateGfxFilter<AddFilter>, 1.0f);
    GfxFilter* b = rig.combined.AddSubFilter(kDescUp, CreateGfxFilter<Up2Filter>, 1.0f);
    ASSERT_TRUE(a && b);
    a->GetHost()->GetParams()->SetInt(a->GetHost()->GetParams()->Find("add"), 7);
    rig.combined.route = [&](TestCombined& c) {
        c.ClearConnections();
        c.ConnectInput(0, a, 0);
        c.Connect(a, b, 0);
        c.Connect(b, &c, 0);
    };
    rig.Run(IntRect(0, 0, 60, 100));
    t_log = nullptr;

    // B over the output rows, then A over what B's source rectangle asks for.
    ASSERT_GE(log.events.size(), 4u);
    // Set-up starts at the output end: Up is set up first over the output rectangle, then A over
    // Up's source rectangle.
    EXPECT_EQ(log.events[0], "Up setup 0,0,60,100");
    EXPECT_EQ(log.events[1], "A setup 0,0,30,50");
    EXPECT_GE(log.IndexOf("Up finish"), 0);
    EXPECT_GE(log.IndexOf("A finish"), 0);
    // Up computes each of its 100 rows once, and A computes each of its 50 rows once, even though
    // every A row feeds two Up rows.
    EXPECT_EQ(log.rowCalls["Up"].size(), 100u);
    for (const auto& [y, n] : log.rowCalls["Up"]) EXPECT_EQ(n, 1) << y;
    EXPECT_EQ(log.rowCalls["A"].size(), 50u);
    for (const auto& [y, n] : log.rowCalls["A"]) EXPECT_EQ(n, 1) << y;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 60; ++x)
            ASSERT_EQ(rig.Out(x, y), static_cast<uint32_t>((y / 2) * 1000 + x / 2 + 7)) << x << "," << y;
    // Every pass ended: the sub-filter's accessor holds no windows.
    EXPECT_EQ(rig.combined.FindSubFilter(a)->accessor->GetPassCount(), 0);
    // The host input also ends with no open passes.
    EXPECT_EQ(rig.host.input.GetPassCount(), 0);
}

// A feeds both B and C. B goes to D's input 0 and C to input 1, and the run covers rows 10-29.
TEST(CombinedFilterTest, DiamondSetsUpOnceOverTheUnion) {
    EventLog log;
    t_log = &log;
    Rig rig(20, 40, 20, 40);
    auto& c = rig.combined;
    GfxFilter* a = c.AddSubFilter(kDescA, CreateGfxFilter<AddFilter>, 1.0f);
    GfxFilter* b = c.AddSubFilter(kDescB, CreateGfxFilter<AddFilter>, 1.0f);
    GfxFilter* cc = c.AddSubFilter(kDescC, CreateGfxFilter<AddFilter>, 1.0f);
    GfxFilter* d = c.AddSubFilter(kDescD, CreateGfxFilter<SumFilter>, 1.0f);
    ASSERT_TRUE(a && b && cc && d);
    c.route = [&](TestCombined& t) {
        t.ClearConnections();
        t.ConnectInput(0, a, 0);
        t.Connect(a, b, 0);
        t.Connect(a, cc, 0);
        t.Connect(b, d, 0);
        t.Connect(cc, d, 1);
        t.Connect(d, &t, 0);
    };
    rig.Run(IntRect(0, 10, 20, 20));
    t_log = nullptr;

    // A has two readers, B and C; D has one, the combined filter's output.
    EXPECT_EQ(c.FindSubFilter(a)->accessor->GetReaders(), 2);
    EXPECT_EQ(c.FindSubFilter(d)->accessor->GetReaders(), 1);
    // D first; B (over D's first input, a row more each side) and C; A once,
    // after both, over the union of their areas.
    const int64_t setupA = log.IndexOf("A setup 0,9,20,22");
    EXPECT_EQ(log.IndexOf("D setup 0,10,20,20"), 0);
    EXPECT_GT(log.IndexOf("B setup 0,9,20,22"), 0);
    EXPECT_GT(log.IndexOf("C setup 0,10,20,20"), 0);
    EXPECT_GT(setupA, log.IndexOf("B setup 0,9,20,22"));
    EXPECT_GT(setupA, log.IndexOf("C setup 0,10,20,20"));
    int32_t setups = 0;
    for (const std::string& e : log.events) setups += e.rfind("A setup", 0) == 0;
    EXPECT_EQ(setups, 1);
    // A finishes once, when the second of its readers ends its passes (a
    // reader's own finish follows the end of its passes): after the first
    // reader's finish, before the second's.
    const int64_t finishA = log.IndexOf("A finish"), finishB = log.IndexOf("B finish"),
                  finishC = log.IndexOf("C finish");
    ASSERT_TRUE(finishA >= 0 && finishB >= 0 && finishC >= 0);
    EXPECT_GT(finishA, std::min(finishB, finishC));
    EXPECT_LT(finishA, std::max(finishB, finishC));
    int32_t finishes = 0;
    for (const std::string& e : log.events) finishes += e == "A finish";
    EXPECT_EQ(finishes, 1);
    // A's rows are computed once per reader window.
    for (const auto& [y, n] : log.rowCalls["A"]) EXPECT_LE(n, 2) << y;
    // B and C each give v + 2, so D = (v + 2) + 2(v + 2) = 3v + 6. For example, (0, 10) gives
    // 30006.
    for (int32_t y = 10; y < 30; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(rig.Out(x, y), static_cast<uint32_t>(3 * (y * 1000 + x) + 3 * 2)) << x << "," << y;
}

// A, with weight 1, is complete, and B, with weight 3, is at 0.5, giving (1 + 1.5) / 4 = 0.625. C
// is not reachable from the output, so its weight of 5 does not count.
TEST(CombinedFilterTest, ProgressIsTheWeightedBestOfUsedSubFilters) {
    Rig rig(4, 4, 4, 4);
    auto& c = rig.combined;
    GfxFilter* a = c.AddSubFilter(kDescA, CreateGfxFilter<AddFilter>, 1.0f);
    GfxFilter* b = c.AddSubFilter(kDescB, CreateGfxFilter<AddFilter>, 3.0f);
    GfxFilter* unused = c.AddSubFilter(kDescC, CreateGfxFilter<AddFilter>, 5.0f);
    c.ConnectInput(0, a, 0);
    c.Connect(a, b, 0);
    c.Connect(b, &c, 0);
    EXPECT_FALSE(c.FindSubFilter(unused)->used);
    a->GetHost()->SetProgress(0, 1.0f, 4);
    b->GetHost()->SetProgress(0, 0.5f, 2);
    ASSERT_FALSE(rig.host.reports.empty());
    EXPECT_FLOAT_EQ(rig.host.reports.back().first, 0.625f);
    EXPECT_EQ(rig.host.reports.back().second, 2);
    unused->GetHost()->SetProgress(0, 1.0f, 4);
    EXPECT_FLOAT_EQ(rig.host.reports.back().first, 0.625f);
    const size_t count = rig.host.reports.size();
    // A lower fraction than B's best, 0.5, produces no new report, and the best stays 0.5.
    b->GetHost()->SetProgress(0, 0.25f, 1);
    EXPECT_EQ(rig.host.reports.size(), count);
    EXPECT_FLOAT_EQ(CombinedGfxFilter::GetSubFilterHost(b)->GetBestProgress(), 0.5f);
}

TEST(CombinedFilterTest, OutputSizeSticksAndFormatsConvert) {
    Rig rig(8, 8, 8, 8);
    auto& c = rig.combined;
    GfxFilter* p = c.AddSubFilter(kDescA, CreateGfxFilter<ConstFormatFilter>, 1.0f);
    GfxFilter* a = c.AddSubFilter(kDescB, CreateGfxFilter<AddFilter>, 1.0f);
    c.route = [&](TestCombined& t) {
        t.ClearConnections();
        // Only the first routing sets P's size, yet it still holds after the second run, and P's
        // accessor no longer follows the size. A keeps following the 8-pixel width.
        if (t.routes == 1) t.SetSubFilterOutputSize(p, 123, 45);
        t.ConnectInput(0, p, 0);
        t.Connect(p, a, 0);
        t.Connect(a, &t, 0);
    };
    rig.Run(IntRect(0, 0, 8, 8));
    rig.Run(IntRect(0, 0, 8, 8));
    SubFilterImageAccessor* acc = c.FindSubFilter(p)->accessor;
    EXPECT_FALSE(acc->IsSizeFollowing());
    EXPECT_EQ(acc->GetWidth(), 123);
    EXPECT_EQ(acc->GetHeight(), 45);
    EXPECT_EQ(c.FindSubFilter(a)->accessor->GetWidth(), 8);

    // The owner reads 16-bit ARGB, the sub-filter writes 8-bit ARGB.
    acc->SetFormat(PixelFormat::FromCode(27));
    acc->GetWriteAccessor()->SetFormat(PixelFormat::FromCode(22));
    uint16_t row[4 * 3] = {};
    void* buffer = acc->GetWriteAccessor()->GetRowBuffer(5, 0, 3, p);
    ASSERT_NE(buffer, nullptr);
    for (uint32_t i = 0; i < 3; ++i) static_cast<uint32_t*>(buffer)[i] = 0x80402000u | (5 + i);
    acc->GetWriteAccessor()->SetTarget(row);
    acc->GetWriteAccessor()->CommitRow(p);
    std::vector<uint16_t> expected(12);
    uint32_t source[3] = {0x80402005u, 0x80402006u, 0x80402007u};
    PixelFormat::FromCode(22).ConvertRow(source, expected.data(), PixelFormat::FromCode(27), 3, true);
    EXPECT_EQ(std::vector<uint16_t>(row, row + 12), expected);
    // A nonzero expected value keeps the comparison from passing on an untouched zero row.
    EXPECT_NE(expected[0], 0);
}

TEST(CombinedFilterTest, RewiringBetweenRunsChangesTheResult) {
    Rig rig(10, 10, 10, 10);
    auto& c = rig.combined;
    GfxFilter* a = c.AddSubFilter(kDescA, CreateGfxFilter<AddFilter>, 1.0f);
    GfxFilter* b = c.AddSubFilter(kDescB, CreateGfxFilter<AddFilter>, 1.0f);
    b->GetHost()->GetParams()->SetInt(b->GetHost()->GetParams()->Find("add"), 100);
    bool both = true;
    c.route = [&](TestCombined& t) {
        t.ClearConnections();
        t.ConnectInput(0, a, 0);
        if (both) {
            t.Connect(a, b, 0);
            t.Connect(b, &t, 0);
        } else {
            t.Connect(a, &t, 0);
        }
    };
    rig.Run(IntRect(0, 0, 10, 10));
    // The first run goes through A (+1) and B (+100): pixel (3, 4) becomes 4003 + 101.
    EXPECT_EQ(rig.Out(3, 4), 4003u + 101u);
    both = false;
    rig.Run(IntRect(0, 0, 10, 10));
    // Once B is unwired, only A's +1 remains; B is marked unused and loses its reader.
    EXPECT_EQ(rig.Out(3, 4), 4003u + 1u);
    EXPECT_FALSE(c.FindSubFilter(b)->used);
    EXPECT_EQ(c.FindSubFilter(a)->accessor->GetReaders(), 1);
    EXPECT_EQ(c.FindSubFilter(b)->accessor->GetReaders(), 0);
}

// input -> A (+5) -> Up -> output, built by the factory per thread.
class ChainCombined : public CombinedGfxFilter {
public:
    // The sub-filters are made once, and RouteParameters rewires them on every run, so every
    // per-thread instance the factory builds gets the same graph.
    void Initialize() override {
        m_a = AddSubFilter(kDescA, CreateGfxFilter<AddFilter>, 1.0f);
        m_up = AddSubFilter(kDescUp, CreateGfxFilter<Up2Filter>, 2.0f);
        m_a->GetHost()->GetParams()->SetInt(m_a->GetHost()->GetParams()->Find("add"), 5);
    }
    void RouteParameters() override {
        ClearConnections();
        ConnectInput(0, m_a, 0);
        Connect(m_a, m_up, 0);
        Connect(m_up, this, 0);
    }

private:
    GfxFilter* m_a = nullptr;
    GfxFilter* m_up = nullptr;
};

class ChainManager : public mttest::TestManager {
public:
    using TestManager::TestManager;
    // Only filter index 0 has a filter; any other index gets null.
    GfxFilter* CreateFilter(MultiThreadGfxFilterHost* h, int32_t index, int32_t thread) override {
        return index == 0 ? CreateGfxFilter<ChainCombined>(h, thread) : nullptr;
    }
};

TEST(CombinedFilterTest, ThreadedRunsMatchTheSingleThreadRun) {
    const int32_t w = 37, h = 90;
    std::vector<uint32_t> reference;
    for (int32_t threads : {1, 2, 3}) {
        // An input of w / 2 + 1 by h / 2 + 1 covers the columns and rows that Up reads for a 37 x
        // 90 output.
        ChainManager m(w / 2 + 1, h / 2 + 1);
        m.SetThreadCount(threads);
        mttest::RecordingOutput out(w, h);
        out.run = IntRect(0, 0, w, h);
        ASSERT_TRUE(m.Run(0, &out, out.run)) << threads;
        EXPECT_EQ(out.rowsWritten.load(), h);
        EXPECT_EQ(out.errors.load(), 0);
        // The single-thread run is checked against the formula and then becomes the reference that
        // the 2- and 3-thread runs must match pixel for pixel.
        if (reference.empty()) {
            reference = out.pixels;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(out.At(x, y), mttest::InputValue(x / 2, y / 2) + 5u) << x << "," << y;
        } else {
            EXPECT_EQ(out.pixels, reference) << threads;
        }
    }
}

}  // namespace
