/*
 * Tests for the Tessel XL filter method. They cover its identity and built-in presets, how its
 * settings turn into scaler parameters, and threaded passes checked against a run of the scaler
 * alone. They also cover the grain and unsharp-mask paths, opaque alpha, resuming from and storing
 * to the preview cache, allocation failure, progress reporting, stop and failure, degenerate input
 * and several pixel formats. RecordingDest receives each pass and checks every row it gets. The
 * TesselXLTest fixture registers the filter methods, creates the method with a patterned 60x40
 * source, and resets the thread count after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/resamplers/gfxfiltermethod.h"
#include "common/resamplers/unsharpmask.h"
#include "src/cache/previewcache.h"
#include "tests/base/failing_allocations.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/libs/gfxlib/xlscaler_support.h"

using testdoubles::TestJob;
using namespace xltest;

namespace {

// A destination over an in-memory image that records its rows: order,
// whole width, once each. It can stop the job (a user's stop request) after
// a number of rows or refuse rows from one on (marking the job failed).
class RecordingDest : public IxaImageAccessor {
public:
    // m_written holds one flag per row. Each row is zeroed so that rows the pass never writes stay
    // all-zero and compare the same way on every run.
    RecordingDest(int32_t width, int32_t height, const PixelFormat& format)
        : image(width, height, format), m_written(static_cast<size_t>(height), 0) {
        SetImage(&image, 0);
        for (int32_t y = 0; y < height; ++y)
            std::memset(image.GetPixelAddress(0, y), 0, static_cast<size_t>(width) * format.GetBytesPerPixel());
    }
    // The refusal check comes first, so a refused row is neither recorded nor copied; it only
    // marks the job failed. Once order reaches stopAfter rows (for example the 25th row when
    // stopAfter is 25), this row and every later one request the stop again and sleep.
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) override {
        if (job && refuseFrom >= 0 && y >= refuseFrom) {
            job->SetFailed();
            return;
        }
        // A partial row, a y outside the image, or a y already written each count as an error.
        if (x != 0 || width != GetWidth() || y < 0 || y >= GetHeight() || m_written[y]) ++errors;
        // Rows must arrive in strictly increasing y, so a repeated row also counts here, a second
        // time.
        if (!order.empty() && y <= order.back()) ++errors;
        // The bounds guard keeps an out-of-range y from indexing past m_written; such a row is
        // still only counted as an error.
        if (y >= 0 && y < GetHeight()) m_written[y] = 1;
        IxaImageAccessor::WriteRow(x, y, width, source, client);
        order.push_back(y);
        if (job && stopAfter >= 0 && static_cast<int32_t>(order.size()) >= stopAfter) {
            job->RequestStop();
            // Slow from here on, so that the manager's poll sees the stop
            // before its workers finish a small image.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    // No bounds check: y must lie in 0 .. height-1.
    bool Written(int32_t y) const { return m_written[y] != 0; }

    IxaImage image;
    std::vector<int32_t> order;
    // Count of rows that broke the width, range, once-only or ordering rules in WriteRow.
    int32_t errors = 0;
    // While job is null, refuseFrom and stopAfter have no effect; -1 also disables each of them.
    TestJob* job = nullptr;
    int32_t refuseFrom = -1, stopAfter = -1;

private:
    // One char per row, set to 1 when that row is written.
    std::vector<char> m_written;
};

// Compares rows from up to but not including to, over a's width and bytes per pixel, so b must
// have at least that width and the same format. When from equals to, nothing is compared and the
// result is true.
bool SameRows(const IxaImage& a, const IxaImage& b, int32_t from, int32_t to) {
    const size_t bytes = static_cast<size_t>(a.GetWidth()) * a.GetFormat().GetBytesPerPixel();
    for (int32_t y = from; y < to; ++y)
        if (std::memcmp(a.GetPixelAddress(0, y), b.GetPixelAddress(0, y), bytes) != 0) return false;
    return true;
}

class TesselXLTest : public EngineTest {
protected:
    // The static_cast relies on the single registered filter's instance being a FilterTesselXLMT.
    // The source is recreated per test so that tests replacing it do not affect others.
    void SetUp() override {
        EngineTest::SetUp();
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        RegisterGfxFilterMethods(config.get());
        ASSERT_EQ(GetFilterCount(), 1);
        method.reset(static_cast<FilterTesselXLMT*>(CreateFilterInstance(-1)));
        ASSERT_NE(method, nullptr);
        source = std::make_unique<XlHost>(60, 40, PixelFormat::FromCode(25));
        FillPattern(source->image);
    }
    void TearDown() override {
        // The thread count is reset before the method is destroyed, so a count set in one test
        // does not carry into the next.
        ResizeBase::SetThreadCount(0);
        method.reset();
        EngineTest::TearDown();
    }
    void UsePreset(const wchar_t* name) {
        // FindPreset's result is dereferenced unchecked, so the name must be one of the built-in
        // presets.
        const apMethodPreset* preset = GetFilter(0)->FindPreset(name, false);
        for (int64_t i = 0; i < method->GetValueCount(); ++i) method->SetValueAt(i, *preset->GetSettingValue(i));
    }
    // A 2x pass over the pattern.
    void Run(RecordingDest& dest, TestJob& job, bool cache = false, int32_t key = 5) {
        // The source rectangle is the whole 60x40 source and the destination rectangle the whole
        // destination. With the usual 120x80 destination that gives the 2x pass; cache and key
        // select a preview-cache entry.
        method->Resample(&source->input, FloatRect(0, 0, 60, 40), &dest,
                         IntRect(0, 0, dest.GetWidth(), dest.GetHeight()), &job, cache, key);
    }
    // The scaler alone, as the method's settings give it.
    std::unique_ptr<IxaImage> Direct(int32_t dw, int32_t dh) {
        // Builds parameters from the method's current settings and runs the scaler without the
        // method's threading, grain or cache, as the reference output.
        const TesselXLValues v(*method);
        source->Scale(dw, dh, v.sharpness, v.edgeBoost, v.detailBoost, true);
        return RunXl(*source, true);
    }

    std::unique_ptr<FilterTesselXLMT> method;
    std::unique_ptr<XlHost> source;
};

TEST_F(TesselXLTest, IdentityAndPresets) {
    EXPECT_EQ(method->GetId(), FourCharCode("tsxl"));
    EXPECT_EQ(method->GetName(), "Tessel XL");
    EXPECT_EQ(method->GetKey(), "tesselxl");
    EXPECT_EQ(GetDefaultFilterIndex(), 0);
    EXPECT_EQ(GetFilter(0)->GetDefaultPreset()->GetName(), "Generic");
    // Setting 4 is Sharpness; the others are addressed by index in the tests below.
    ASSERT_EQ(method->GetSettingInfos().size(), 8u);
    EXPECT_STREQ(method->GetSettingInfos()[4]->name, "Sharpness");

    struct Row {
        const wchar_t* name;
        int32_t states[8];
        float values[8];
    };
    // The rows follow the order GetBuiltInPresets returns, each with its eight setting states and
    // values in setting order.
    const Row rows[] = {
        {L"Generic", {0, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 2.5f, 1, 90, 20, 40, 30}},
        {L"Photo - Soft", {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 2.5f, 1, 75, 20, 10, 10}},
        {L"Photo - Detailed", {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 2.5f, 1, 95, 20, 35, 45}},
        {L"Graphics", {0, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 2.5f, 1, 100, 0, 80, 10}},
        {L"Reduce noise/artifacts", {0, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 2.5f, 1, 0, 15, 0, 60}},
        {L"Text", {0, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 2.5f, 1, 100, 0, 100, 0}},
        {L"Downsize", {0, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 2.5f, 1, 10, 0, 0, 0}},
    };
    const auto presets = GetFilter(0)->GetBuiltInPresets();
    ASSERT_EQ(presets->Count(), 7);
    for (int64_t i = 0; i < 7; ++i) {
        const apMethodPreset* p = (*presets)[static_cast<uint64_t>(i)];
        EXPECT_EQ(p->GetName(), wxString(rows[i].name));
        for (int64_t j = 0; j < 8; ++j) {
            EXPECT_EQ(p->GetSettingValue(j)->GetState(), rows[i].states[j]) << i << "," << j;
            EXPECT_EQ(p->GetSettingValue(j)->GetValue(), rows[i].values[j]) << i << "," << j;
        }
    }
    // New instances start with "Generic".
    EXPECT_TRUE(method->HasSameValues(*GetFilter(0)->FindPreset("Generic", false)));
}

TEST_F(TesselXLTest, SettingsToScalerParameters) {
    struct Case {
        float sh, de, eb, db;
        bool usm;
        float sharpness, grain, edge, detail;
        int32_t amplitude16;
    };
    // Expected sharpness is sqrt(setting)*0.15 in every row: 100 gives 10*0.15 = 1.5 and 25 gives
    // 5*0.15 = 0.75. The grain, edge and detail settings are scaled by 0.01. GrainAmplitude(16) is
    // grain times 65536: 0.2 gives 13107.2, expected as 13107, and 1.0 gives 65536. It is 0 in the
    // row with the unsharp switch on, although grain there is 0.2.
    const Case cases[] = {
        {100, 0, 0, 0, false, 1.5f, 0, 0, 0, 0},
        {0, 20, 40, 30, false, 0, 20 * 0.01f, 40 * 0.01f, 30 * 0.01f, 13107},
        {90, 20, 100, 100, true, sqrtf(90.0f) * 0.15f, 20 * 0.01f, 1.0f, 1.0f, 0},
        {25, 100, 1, 99, false, 0.75f, 1.0f, 0.01f, 99 * 0.01f, 65536},
    };
    for (const Case& c : cases) {
        // Setting 0 is the unsharp-mask switch, toggled through Set with the switch value.
        method->GetSettingValue(0)->Set(1, c.usm ? 1.0f : 0.0f);
        method->GetSettingValue(4)->SetValue(c.sh);
        method->GetSettingValue(5)->SetValue(c.de);
        method->GetSettingValue(6)->SetValue(c.eb);
        method->GetSettingValue(7)->SetValue(c.db);
        const TesselXLValues v(*method);
        EXPECT_EQ(v.unsharp, c.usm);
        EXPECT_EQ(v.sharpness, c.sharpness) << c.sh;
        EXPECT_EQ(v.grain, c.grain);
        EXPECT_EQ(v.edgeBoost, c.edge);
        EXPECT_EQ(v.detailBoost, c.detail);
        EXPECT_EQ(v.GrainAmplitude(16), c.amplitude16);
    }
    const TesselXLValues v(*method);
    XlHost host(4, 4, PixelFormat::FromCode(25));
    // skinFilter starts at 0 so the check below shows SetScalerParams writing 1.
    host.SetInt("skinFilter", 0);
    // The fractional coordinates are exact in binary floating point, so the reals can be compared
    // with EXPECT_EQ.
    v.SetScalerParams(host.GetParams(), FloatRect(1.5f, 2.25f, 30, 20.5f), IntRect(3, 4, 300, 205));
    const FilterParams* p = host.GetParams();
    EXPECT_EQ(p->GetReal(p->Find("sourceX")), 1.5);
    EXPECT_EQ(p->GetReal(p->Find("sourceY")), 2.25);
    EXPECT_EQ(p->GetReal(p->Find("sourceWidth")), 30.0);
    EXPECT_EQ(p->GetReal(p->Find("sourceHeight")), 20.5);
    EXPECT_EQ(p->GetInt(p->Find("destX")), 3);
    EXPECT_EQ(p->GetInt(p->Find("destY")), 4);
    EXPECT_EQ(p->GetInt(p->Find("destWidth")), 300);
    EXPECT_EQ(p->GetInt(p->Find("destHeight")), 205);
    EXPECT_EQ(p->GetInt(p->Find("skinFilter")), 1);
    EXPECT_EQ(static_cast<float>(p->GetReal(p->Find("sharpness"))), v.sharpness);
    EXPECT_EQ(static_cast<float>(p->GetReal(p->Find("detailBoost"))), v.detailBoost);
}

TEST_F(TesselXLTest, ThreadsWriteRowsInOrderAndEqualTheScaler) {
    // With no grain and no unsharp mask, the wrapper's output must equal the scaler's byte for
    // byte.
    UsePreset(L"Text");  // scaler only
    const auto reference = Direct(120, 80);
    // Eight threads is more than any of the others, to test work split finely over the 80 rows.
    for (int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        ResizeBase::SetThreadCount(threads);
        TestJob job(false);
        RecordingDest dest(120, 80, PixelFormat::FromCode(25));
        Run(dest, job);
        EXPECT_TRUE(job.IsSuccess());
        EXPECT_EQ(dest.errors, 0);
        EXPECT_EQ(dest.order.size(), 80u);
        EXPECT_TRUE(SameRows(dest.image, *reference, 0, 80));
        // Progress values read back as 0 once a pass has ended.
        EXPECT_EQ(method->GetProgress(), 0.0f);
        EXPECT_EQ(method->GetTotalProgress(), 0.0f);
    }
}

TEST_F(TesselXLTest, GrainAndUnsharpMask) {
    UsePreset(L"Text");
    const auto plain = Direct(120, 80);
    // Grain through the wrapper changes rows, but not the run's order.
    method->GetSettingValue(5)->SetValue(20);
    {
        TestJob job(false);
        RecordingDest dest(120, 80, PixelFormat::FromCode(25));
        Run(dest, job);
        EXPECT_EQ(dest.errors, 0);
        // The rows still arrive once each in order (errors 0), but their content must differ from
        // the grain-free reference.
        EXPECT_FALSE(SameRows(dest.image, *plain, 0, 80));
    }
    // With the switch on the grain goes through the unsharp-mask pass.
    method->GetSettingValue(0)->Set(1, 1.0f);
    method->GetSettingValue(1)->Set(1, 1.0f);
    method->GetSettingValue(2)->Set(1, 2.5f);
    TestJob job(false);
    RecordingDest dest(120, 80, PixelFormat::FromCode(25));
    ResizeBase::SetThreadCount(3);
    Run(dest, job);
    EXPECT_TRUE(job.IsSuccess());
    EXPECT_EQ(dest.errors, 0);

    // The expected image comes from feeding the grain-free reference rows through the unsharp-mask
    // pass, set by hand to the values the method should derive.
    RecordingDest expected(120, 80, PixelFormat::FromCode(25));
    UnsharpMaskPostProcess pass(&expected);
    pass.SetIntensity(0.75);
    pass.SetRadius(2.5 * 0.75);
    pass.SetGrain(20 * 0.01f);
    ASSERT_TRUE(pass.Start(IntRect(0, 0, 120, 80), expected.GetFormat()));
    for (int32_t y = 0; y < 80; ++y) pass.ProcessLine(y, 120, plain->GetPixelAddress(0, y));
    pass.Finish();
    EXPECT_TRUE(SameRows(dest.image, expected.image, 0, 80));
}

TEST_F(TesselXLTest, GrainLeavesAnOpaqueAlphaOpaque) {
    // "Generic" grains through the wrapper, "Photo - Soft" through the
    // unsharp-mask pass.
    for (const wchar_t* preset : {L"Generic", L"Photo - Soft"})
        for (int32_t code : {22, 27}) {
            SCOPED_TRACE(testing::Message() << wxString(preset) << " format " << code);
            UsePreset(preset);
            const PixelFormat format = PixelFormat::FromCode(code);
            // Formats with 8 bits per channel are written as bytes, the others as 16-bit words.
            // Each pixel is taken as four channels with alpha last.
            const bool bytes = format.GetBitsPerChannel() == 8;
            const uint32_t full = bytes ? 255 : 65535;
            source = std::make_unique<XlHost>(60, 40, format);
            for (int32_t y = 0; y < 40; ++y) {
                uint8_t* row = source->image.GetPixelAddress(0, y);
                for (int32_t x = 0; x < 60; ++x)
                    for (int32_t c = 0; c < 4; ++c) {
                        // Alpha is always full. Colour steps through 0, full/2 and full: for
                        // example x=7, y=5, c=0 gives (1+1+0)%3 = 2, which is 255 for bytes; a
                        // step of 1 in 16 bits gives 65535/2 = 32767.
                        const uint32_t v = c == 3 ? full : ((x / 5 + y / 4 + c) % 3) * full / 2;
                        if (bytes)
                            row[x * 4 + c] = static_cast<uint8_t>(v);
                        else
                            reinterpret_cast<uint16_t*>(row)[x * 4 + c] = static_cast<uint16_t>(v);
                    }
            }
            ResizeBase::SetThreadCount(2);
            TestJob job(false);
            RecordingDest dest(120, 80, format);
            Run(dest, job);
            ASSERT_TRUE(job.IsSuccess());
            ASSERT_EQ(dest.order.size(), 80u);
            // Counts destination pixels whose alpha is not full; grain must not touch alpha.
            int32_t translucent = 0;
            for (int32_t y = 0; y < 80; ++y) {
                const uint8_t* row = dest.image.GetPixelAddress(0, y);
                for (int32_t x = 0; x < 120; ++x)
                    translucent += (bytes ? row[x * 4 + 3] : reinterpret_cast<const uint16_t*>(row)[x * 4 + 3]) != full;
            }
            EXPECT_EQ(translucent, 0);
        }
}

TEST_F(TesselXLTest, PreviewCacheResumesAndStores) {
    UsePreset(L"Generic");
    ResizeBase::SetThreadCount(3);
    TestJob fresh(true);
    RecordingDest reference(120, 80, PixelFormat::FromCode(25));
    // A cache-free run with three threads gives the rows that any resumed or cached run must
    // reproduce.
    Run(reference, fresh, false);

    // The first 40 rows held (marked, to tell them from rendered ones):
    // rows 40 .. 79 rendered, 80 rows stored.
    PreviewCache* cache = GetPreviewCache();
    RecordingDest marked(120, 80, PixelFormat::FromCode(25));
    // The 0x5A fill lets rows restored from the cache be told apart from rows the pass renders.
    for (int32_t y = 0; y < 40; ++y) std::memset(marked.image.GetPixelAddress(0, y), 0x5A, 120 * 6);
    cache->StoreLines(&marked, IntRect(0, 0, 120, 40), 11);
    {
        TestJob job(true);
        RecordingDest dest(120, 80, PixelFormat::FromCode(25));
        Run(dest, job, true, 11);
        ASSERT_EQ(dest.order.size(), 80u);
        EXPECT_EQ(dest.errors, 0);
        EXPECT_TRUE(SameRows(dest.image, marked.image, 0, 40));
        EXPECT_TRUE(SameRows(dest.image, reference.image, 40, 80));
        RecordingDest probe(120, 80, PixelFormat::FromCode(25));
        // After the resumed run, the entry holds all 80 rows: the 40 stored plus the 40 rendered.
        EXPECT_EQ(cache->RestoreLines(&probe, IntPoint(0, 0), 11), 80);
        // Held entirely: nothing runs, nothing is stored anew.
        TestJob again(true);
        RecordingDest whole(120, 80, PixelFormat::FromCode(25));
        // A second run on a fully held entry must give the same image.
        Run(whole, again, true, 11);
        EXPECT_TRUE(SameRows(whole.image, dest.image, 0, 80));
    }

    // A stopped pass, then a resumed one, equal a fresh run (2x).
    for (int32_t threads : {1, 3}) {
        ResizeBase::SetThreadCount(threads);
        TestJob stopped(true);
        RecordingDest dest(120, 80, PixelFormat::FromCode(25));
        dest.job = &stopped;
        dest.stopAfter = 25;
        // The key depends on the thread count (13, then 15), so each loop pass starts with its own
        // cache entry.
        Run(dest, stopped, true, 12 + threads);
        // A user's stop leaves the job successful and writes only a prefix of the rows.
        EXPECT_TRUE(stopped.IsSuccess());
        EXPECT_LT(dest.order.size(), 80u);
        TestJob resumed(true);
        RecordingDest second(120, 80, PixelFormat::FromCode(25));
        // Same key as the stopped run, so this pass resumes from the rows that run stored.
        Run(second, resumed, true, 12 + threads);
        EXPECT_EQ(second.errors, 0);
        EXPECT_TRUE(SameRows(second.image, reference.image, 0, 80));
    }

    // With the unsharp-mask pass: a stopped pass stores nothing, a complete one all.
    method->GetSettingValue(0)->Set(1, 1.0f);
    method->GetSettingValue(1)->Set(1, 1.0f);
    {
        TestJob stopped(true);
        RecordingDest dest(120, 80, PixelFormat::FromCode(25));
        dest.job = &stopped;
        dest.stopAfter = 20;
        Run(dest, stopped, true, 30);
        RecordingDest probe(120, 80, PixelFormat::FromCode(25));
        // With the unsharp-mask pass on, a stopped run leaves nothing in the cache under its key.
        EXPECT_EQ(cache->RestoreLines(&probe, IntPoint(0, 0), 30), 0);
        TestJob complete(true);
        RecordingDest whole(120, 80, PixelFormat::FromCode(25));
        Run(whole, complete, true, 30);
        EXPECT_EQ(cache->RestoreLines(&probe, IntPoint(0, 0), 30), 80);
    }
}

TEST_F(TesselXLTest, APassThatRunsOutOfMemoryFailsAndKeepsNoRowItDidNotWrite) {
    // One row buffer refused at each point of a one-thread pass (the wrapper's
    // conversion buffer among them: a row then never reaches the
    // destination): the pass fails, and the preview cache holds only rows
    // the pass really wrote.
    UsePreset(L"Generic");
    TestJob fresh(true);
    ResizeBase::SetThreadCount(1);
    RecordingDest reference(120, 80, PixelFormat::FromCode(25));
    int64_t total = 0;
    {
        // INT64_MAX refuses nothing, so this block only counts the allocations of one full
        // one-thread pass.
        const FailingAllocations counting(INT64_MAX);
        Run(reference, fresh, false);
        total = FailingAllocations::Calls();
    }
    ASSERT_TRUE(fresh.IsSuccess());
    ASSERT_GE(total, 2);
    PreviewCache* cache = GetPreviewCache();
    int32_t failed = 0, key = 40;
    // Each iteration refuses one allocation at a later point. The last two iterations go past the
    // counted total and should refuse nothing, so those passes succeed.
    for (int64_t refused = 0; refused < total + 2; ++refused) {
        SCOPED_TRACE(refused);
        TestJob job(true);
        ResizeBase::SetThreadCount(1);
        RecordingDest dest(120, 80, PixelFormat::FromCode(25));
        {
            const FailingAllocations scarce(refused, 1);
            // The key is incremented before each run (41, 42, ...), so no pass sees rows stored by
            // an earlier one.
            Run(dest, job, true, ++key);
        }
        failed += !job.IsSuccess();
        RecordingDest restored(120, 80, PixelFormat::FromCode(25));
        const int32_t rows = cache->RestoreLines(&restored, IntPoint(0, 0), key);
        if (!job.IsSuccess()) {
            // A failed pass must leave nothing in the cache.
            EXPECT_EQ(rows, 0);
        }
        // Any rows restored must equal the reference; when none are restored the comparison is
        // empty and passes.
        EXPECT_TRUE(SameRows(restored.image, reference.image, 0, rows));
    }
    EXPECT_GE(failed, 2);
}

TEST_F(TesselXLTest, ProgressAbortAndFailure) {
    UsePreset(L"Generic");
    // A larger 300x200 source scaled 3x to 900x600 keeps the pass long enough for the reader
    // thread to take samples.
    source = std::make_unique<XlHost>(300, 200, PixelFormat::FromCode(25));
    FillPattern(source->image);
    ResizeBase::SetThreadCount(4);
    {
        TestJob job(false);
        RecordingDest dest(900, 600, PixelFormat::FromCode(25));
        std::atomic<bool> done{false};
        std::atomic<int32_t> regressions{0}, samples{0};
        // The reader flags total progress that falls during the pass, total above 1, pass progress
        // outside 0 .. 1, and total turning nonzero after it has dropped back to 0.
        std::thread reader([&] {
            // Monotone during the pass, then 0 once the pass has ended.
            float last = 0.0f;
            bool ended = false;
            while (!done.load()) {
                const float total = method->GetTotalProgress();
                const float pass = method->GetProgress();
                // A zero read after a positive one is taken as the end of the pass. Zeros read
                // before the pass starts do not set ended.
                if (total == 0.0f && last > 0.0f) ended = true;
                if ((ended && total != 0.0f) || (!ended && total < last) || total > 1.0f || pass < 0.0f ||
                    pass > 1.0f)
                    ++regressions;
                last = total;
                ++samples;
                std::this_thread::yield();
            }
        });
        method->Resample(&source->input, FloatRect(0, 0, 300, 200), &dest, IntRect(0, 0, 900, 600), &job, false,
                         0);
        done = true;
        reader.join();
        EXPECT_EQ(regressions.load(), 0);
        EXPECT_GT(samples.load(), 0);
        EXPECT_EQ(dest.order.size(), 600u);
        EXPECT_EQ(method->GetProgress(), 0.0f);
        EXPECT_EQ(method->GetTotalProgress(), 0.0f);
    }
    {
        // A stop: a prefix of rows, no failure mark.
        TestJob job(false);
        RecordingDest dest(900, 600, PixelFormat::FromCode(25));
        dest.job = &job;
        // The 50th row requests the stop. Rows already under way may still arrive, hence at least
        // 50 rows but fewer than 600.
        dest.stopAfter = 50;
        method->Resample(&source->input, FloatRect(0, 0, 300, 200), &dest, IntRect(0, 0, 900, 600), &job, false,
                         0);
        EXPECT_TRUE(job.IsSuccess());
        EXPECT_GE(dest.order.size(), 50u);
        EXPECT_LT(dest.order.size(), 600u);
        EXPECT_EQ(dest.errors, 0);
    }
    {
        // A refused row ends the pass as failed.
        TestJob job(false);
        RecordingDest dest(900, 600, PixelFormat::FromCode(25));
        dest.job = &job;
        // Rows from y = 10 on are refused and mark the job failed, so the pass cannot complete.
        dest.refuseFrom = 10;
        method->Resample(&source->input, FloatRect(0, 0, 300, 200), &dest, IntRect(0, 0, 900, 600), &job, false,
                         0);
        EXPECT_FALSE(job.IsSuccess());
        EXPECT_LT(dest.order.size(), 600u);
    }
}

TEST_F(TesselXLTest, DegenerateInputWritesNothing) {
    TestJob job(false);
    RecordingDest dest(20, 10, PixelFormat::FromCode(25));
    // Calls with a zero-width source, a NaN source x, a zero-width destination, and a null source,
    // destination or job. Each must return without writing a row or failing the job.
    const float nan = std::nanf("");
    method->Resample(&source->input, FloatRect(0, 0, 0, 40), &dest, IntRect(0, 0, 20, 10), &job, false, 0);
    method->Resample(&source->input, FloatRect(nan, 0, 60, 40), &dest, IntRect(0, 0, 20, 10), &job, false, 0);
    method->Resample(&source->input, FloatRect(0, 0, 60, 40), &dest, IntRect(0, 0, 0, 10), &job, false, 0);
    method->Resample(nullptr, FloatRect(0, 0, 60, 40), &dest, IntRect(0, 0, 20, 10), &job, false, 0);
    method->Resample(&source->input, FloatRect(0, 0, 60, 40), nullptr, IntRect(0, 0, 20, 10), &job, false, 0);
    method->Resample(&source->input, FloatRect(0, 0, 60, 40), &dest, IntRect(0, 0, 20, 10), nullptr, false, 0);
    EXPECT_TRUE(dest.order.empty());
    EXPECT_TRUE(job.IsSuccess());
}

TEST_F(TesselXLTest, DocumentFormatsRunEndToEnd) {
    UsePreset(L"Photo - Detailed");
    // Each format is scaled 2.5x, from 30x20 to 75x50, and must write all 50 rows once in order.
    for (int32_t code : {11, 25, 27, 28}) {
        SCOPED_TRACE(code);
        source = std::make_unique<XlHost>(30, 20, PixelFormat::FromCode(code));
        FillPattern(source->image);
        TestJob job(false);
        RecordingDest dest(75, 50, PixelFormat::FromCode(code));
        method->Resample(&source->input, FloatRect(0, 0, 30, 20), &dest, IntRect(0, 0, 75, 50), &job, false, 0);
        EXPECT_TRUE(job.IsSuccess());
        EXPECT_EQ(dest.order.size(), 50u);
        EXPECT_EQ(dest.errors, 0);
    }
}

}  // namespace
