// What the resize methods rely on of the job: the abort poll, the "failed"
// mark, the method copy and its progress, the preview key of the document,
// the thread setting, and the accessor doubles the method tests build on.
#include <gtest/gtest.h>
#include <wx/log.h>

#include <cstring>
#include <memory>
#include <thread>

#include "base/checksum.h"
#include "common/filterdoc.h"
#include "common/resizebase.h"
#include "tests/common/resamplers/engine_fixture.h"

using testdoubles::ClampingSourceAccessor;
using testdoubles::MemoryDestAccessor;
using testdoubles::MethodSpec;
using testdoubles::TestJob;
using testdoubles::TestMethod;

TEST(ResizeBaseTest, TestAbortTurnsTrueAndStaysTrue) {
    TestJob job(false);
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(job.TestAbort());
    EXPECT_TRUE(job.IsSuccess());
    job.Abort();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(job.TestAbort());
    EXPECT_TRUE(job.IsAborted());
    EXPECT_FALSE(job.IsSuccess());

    TestJob failed(true);
    failed.SetFailed();
    EXPECT_TRUE(failed.TestAbort());
    EXPECT_TRUE(failed.TestAbort());
    EXPECT_FALSE(failed.IsSuccess());
}

TEST(ResizeBaseTest, StopRequestIsConsultedOnlyWhenAnnounced) {
    TestJob job(false);
    job.stopRequested = true;
    EXPECT_FALSE(job.TestAbort());  // not announced: the poll stays on its fast path
    EXPECT_EQ(job.destroyChecks, 0);

    job.stopRequested = false;
    job.RequestAbortCheck();
    EXPECT_FALSE(job.TestAbort());
    EXPECT_EQ(job.destroyChecks, 1);
    EXPECT_FALSE(job.TestAbort());  // looked once, then back to the fast path
    EXPECT_EQ(job.destroyChecks, 1);

    job.RequestStop();
    EXPECT_TRUE(job.TestAbort());
    job.stopRequested = false;
    EXPECT_TRUE(job.TestAbort());  // and true from then on
    EXPECT_TRUE(job.IsAborted());
}

TEST(ResizeBaseTest, AbortFromAnotherThreadReachesThePoll) {
    TestJob job(false);
    std::thread other([&job] { job.RequestStop(); });
    while (!job.TestAbort()) {
    }
    other.join();
    EXPECT_TRUE(job.TestAbort());

    TestJob aborted(false);
    std::thread aborter([&aborted] { aborted.Abort(); });
    while (!aborted.TestAbort()) {
    }
    aborter.join();
    EXPECT_FALSE(aborted.IsSuccess());
}

TEST(ResizeBaseTest, ThreadSettingTurnsAutomaticIntoMinusOne) {
    ResizeBase::SetThreadCount(0);
    EXPECT_EQ(ResizeBase::GetThreadCount(), -1);
    ResizeBase::SetThreadCount(6);
    EXPECT_EQ(ResizeBase::GetThreadCount(), 6);
    ResizeBase::SetThreadCount(1);
    EXPECT_EQ(ResizeBase::GetThreadCount(), 1);
    ResizeBase::SetThreadCount(0);
}

using JobPassTest = EngineTest;

TEST_F(JobPassTest, PassRunsACopyOfTheDocumentsMethod) {
    MethodSpec spec;
    spec.pollLimit = 1000;
    TestMethod* method = Register(spec);
    FilterDoc doc;
    doc.SetFilter(method);
    doc.GetFilter()->GetSettingValue(2)->SetValue(7.5f);
    // The document keeps its own copy.
    EXPECT_FALSE(method->HasSameValues(*doc.GetFilter()));

    TestJob job(false);
    job.SetDocument(&doc);
    EXPECT_TRUE(job.ProcessPass(nullptr, FloatRect(0, 0, 10, 10), nullptr, IntRect(0, 0, 20, 20)));
    EXPECT_NE(TestMethod::lastRun, doc.GetFilter());
    EXPECT_NE(TestMethod::lastRun, method);
    EXPECT_TRUE(TestMethod::lastRun->HasSameValues(*doc.GetFilter()));
    EXPECT_EQ(TestMethod::lastPolls, 1000);
    // A threaded job is polled by its timer, never from TestAbort.
    EXPECT_EQ(job.progressCalls, 0);

    // The copy stays for progress polls.
    job.PollProgress();
    EXPECT_EQ(job.progressCalls, 1);
    EXPECT_EQ(job.lastPass, 0.25f);
    EXPECT_EQ(job.lastTotal, 0.5f);
    job.abortOnProgress = true;
    job.PollProgress();
    EXPECT_TRUE(job.TestAbort());
    EXPECT_FALSE(job.IsSuccess());

    TestJob orphan(false);
    EXPECT_FALSE(orphan.ProcessPass(nullptr, FloatRect(), nullptr, IntRect()));
    EXPECT_TRUE(orphan.TestAbort());
    FilterDoc empty;
    TestJob noMethod(false);
    noMethod.SetDocument(&empty);
    EXPECT_FALSE(noMethod.ProcessPass(nullptr, FloatRect(), nullptr, IntRect()));
}

TEST_F(JobPassTest, SynchronousPassOnTheMainThreadPollsProgress) {
    MethodSpec spec;
    spec.pollLimit = 50;
    TestMethod* method = Register(spec);
    FilterDoc doc;
    doc.SetFilter(method);

    // Without a timer the poll itself reports progress; the handler's answer
    // aborts the pass at once.
    TestJob job(true, false, false);
    job.SetDocument(&doc);
    job.abortOnProgress = true;
    EXPECT_FALSE(job.ProcessPass(nullptr, FloatRect(0, 0, 1, 1), nullptr, IntRect(0, 0, 1, 1)));
    EXPECT_EQ(job.progressCalls, 1);
    EXPECT_EQ(TestMethod::lastPolls, 0);
    EXPECT_TRUE(TestMethod::lastUse);

    // With a timer the timer reports progress, not the poll.
    TestJob timed(true, false, true);
    timed.SetDocument(&doc);
    timed.abortOnProgress = true;
    EXPECT_TRUE(timed.ProcessPass(nullptr, FloatRect(0, 0, 1, 1), nullptr, IntRect(0, 0, 1, 1)));
    EXPECT_EQ(timed.progressCalls, 0);
    EXPECT_EQ(TestMethod::lastPolls, 50);

    // Off the main thread a synchronous pass (the preview's render thread)
    // stays on the fast path.
    TestJob render(true, false, false);
    render.SetDocument(&doc);
    render.abortOnProgress = true;
    bool ok = false;
    std::thread thread([&] {
        ok = render.ProcessPass(nullptr, FloatRect(0, 0, 1, 1), nullptr, IntRect(0, 0, 1, 1));
    });
    thread.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(render.progressCalls, 0);
    EXPECT_EQ(render.destroyChecks, 0);
    EXPECT_EQ(TestMethod::lastPolls, 50);
}

TEST_F(JobPassTest, PreviewKeyFollowsItsRecipe) {
    TestMethod* method = Register(MethodSpec{});
    FilterDoc doc;
    doc.SetFilter(method);
    const FloatRect source(1.25f, 2.5f, 300, 200);
    const IntRect dest(0, 0, 1200, 800);

    // A file that never opens: the image stays unopened, its transform editable.
    wxLogNull quiet;
    auto recipe = [&](const char* name) {
        const apImageTransform& transform = doc.GetOpenedImage().GetTransform();
        ChecksumAccumulator key(FourCharCode("test"));
        key.Add(&source, 16);
        key.Add(&dest, 16);
        const uint32_t turns = transform.GetChecksum();
        key.Add(&turns, 4);
        if (*name) key.Add(name, std::strlen(name));  // no name adds nothing
        const uint32_t settings = doc.GetFilter()->GetChecksum();
        key.Add(&settings, 4);
        const IntRect crop = transform.GetPixelCrop();
        key.Add(&crop, 16);
        const uint32_t load = 0;  // never opened
        key.Add(&load, 4);
        return static_cast<int32_t>(key.Value());
    };
    EXPECT_EQ(doc.ComputePreviewKey(source, dest), recipe(""));
    doc.SetFilename("/pictures/dog.tif");
    const int32_t base = doc.ComputePreviewKey(source, dest);
    EXPECT_EQ(base, recipe("/pictures/dog.tif"));

    EXPECT_NE(doc.ComputePreviewKey(FloatRect(1.25f, 2.5f, 300, 201), dest), base);
    EXPECT_NE(doc.ComputePreviewKey(source, IntRect(0, 1, 1200, 800)), base);
    doc.SetFilename(wxString::FromUTF8("/pictures/d\xC3\xB6g.tif"));
    const int32_t other = doc.ComputePreviewKey(source, dest);
    doc.SetFilename(wxString::FromUTF8("/pictures/d\xC3\xA4g.tif"));
    EXPECT_NE(doc.ComputePreviewKey(source, dest), other);
    doc.SetFilename("/pictures/dog.tif");
    doc.GetImage().GetTransform().Rotate(90);
    const int32_t turned = doc.ComputePreviewKey(source, dest);
    EXPECT_NE(turned, base);
    EXPECT_EQ(turned, recipe("/pictures/dog.tif"));
    doc.GetImage().GetTransform().Rotate(-90);
    EXPECT_EQ(doc.ComputePreviewKey(source, dest), base);

    // Values that are on count; values that are off do not.
    doc.GetFilter()->GetSettingValue(1)->SetValue(4.0f);
    const int32_t changed = doc.ComputePreviewKey(source, dest);
    EXPECT_NE(changed, base);
    doc.GetFilter()->GetSettingValue(1)->SetState(kSettingOff);
    const int32_t off = doc.ComputePreviewKey(source, dest);
    doc.GetFilter()->GetSettingValue(1)->SetValue(1.0f);
    EXPECT_EQ(doc.ComputePreviewKey(source, dest), off);

    // Another method with the same values gives another key.
    MethodSpec otherSpec;
    otherSpec.id = FourCharCode("tess");
    otherSpec.key = "other";
    FilterDoc second;
    second.SetFilter(Register(otherSpec));
    second.SetFilename("/pictures/dog.tif");
    EXPECT_NE(second.ComputePreviewKey(source, dest), base);
}

TEST(AccessorDoublesTest, SourceClampsAndDestinationReadsBack) {
    ClampingSourceAccessor source(3, 2, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            source.Pixel(x, y)[0] = static_cast<uint16_t>(100 * y + x);
            source.Pixel(x, y)[1] = 0xFFFF;
        }
    uint16_t row[7 * 2];
    source.ReadRow(-2, 5, 7, row, nullptr);
    const uint16_t expected[7] = {100, 100, 100, 101, 102, 102, 102};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(row[2 * i], expected[i]) << i;
        EXPECT_EQ(row[2 * i + 1], 0xFFFF) << i;
    }
    source.ReadRow(1, -3, 1, row, nullptr);
    EXPECT_EQ(row[0], 1);
    // Through the accessor's row window: 16-bit samples, edges folded.
    ImageAccessor& base = source;
    EXPECT_EQ(base.GetFormat().GetBytesPerPixel(), 4);
    auto* window = static_cast<uint16_t*>(base.GetRows(IntRect(-1, 1, 5, 1), &source)[0]);
    const uint16_t band[5] = {100, 100, 101, 102, 102};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(window[2 * i], band[i]) << i;

    TestJob job(true);
    MemoryDestAccessor dest(2, 4, 1);
    const uint16_t data[2] = {7, 8};
    dest.WriteRow(0, 1, 2, data, nullptr);
    uint16_t* buffer = static_cast<uint16_t*>(dest.GetRowBuffer(0, 0, 2, &dest));
    buffer[0] = 5;
    buffer[1] = 6;
    dest.CommitRow(&dest);
    dest.CommitRow(&dest);  // nothing pending: nothing written
    uint16_t back[2];
    dest.ReadRow(0, 1, 2, back, nullptr);
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[1], 8);
    dest.ReadRow(0, 0, 2, back, nullptr);
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(dest.WriteOrder(), (std::vector<int32_t>{1, 0}));

    // A refusing writer marks the job failed; rows before it stay written.
    dest.RefuseFromRow(&job, 2);
    dest.WriteRow(0, 2, 2, data, nullptr);
    EXPECT_FALSE(dest.IsRowWritten(2));
    EXPECT_TRUE(dest.IsRowWritten(1));
    EXPECT_TRUE(job.TestAbort());
    EXPECT_FALSE(job.IsSuccess());

    TestJob stopping(true);
    MemoryDestAccessor limited(1, 4, 1);
    limited.AbortAfterRows(&stopping, 2);
    limited.WriteRow(0, 0, 1, data, nullptr);
    EXPECT_FALSE(stopping.TestAbort());
    limited.WriteRow(0, 1, 1, data, nullptr);
    EXPECT_TRUE(stopping.TestAbort());
}
