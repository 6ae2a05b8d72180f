// The job runner: the time-left estimate, a threaded pass with pause, resume
// and abort, the end of a job, the hooks around a pass that never starts, the
// event pump of a synchronous pass and an abort while the worker waits for
// the "Retry?" answer.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/filterdoc.h"
#include "common/resizebase.h"
#include "formats/codec.h"
#include "tests/common/resamplers/engine_fixture.h"

using testdoubles::MethodSpec;
using testdoubles::TestMethod;

namespace {

// A job whose pass needs no output: the method only polls.
class RunnerJob : public ResizeBase {
public:
    explicit RunnerJob(bool threaded = true, bool withTimer = true) : ResizeBase(threaded, withTimer) {}

    bool UsePreviewCache() override { return false; }
    void OnStart() override { ++starts; }
    bool OnProgress(float, float) override {
        ++progressCalls;
        return abortOnProgress;
    }
    void OnStop() override {
        ++stops;
        if (destroyFromStop) Destroy();
    }
    void OnFinished() override {
        finishedSuccess = IsSuccess();
        ++finished;
    }
    bool PrepareOutput() override { return prepare; }
    bool DoProcessInit() override {
        ++inits;
        SetRects(FloatRect(0, 0, 4, 4), IntRect(0, 0, 8, 8));
        return true;
    }
    void DoProcessCleanUp() override { ++cleanUps; }
    wxThreadError StartWorker(IxaThread& thread) override {
        return failStart ? wxTHREAD_NO_RESOURCE : ResizeBase::StartWorker(thread);
    }
    long GetElapsedTime() const override { return clock >= 0 ? clock : ResizeBase::GetElapsedTime(); }

    bool prepare = true, failStart = false, abortOnProgress = false, destroyFromStop = false;
    long clock = -1;
    int starts = 0, progressCalls = 0, inits = 0, cleanUps = 0;
    std::atomic<int> finished{0}, stops{0};
    std::atomic<bool> finishedSuccess{true};
};

// Runs the main thread's event loop (the timer's polls) for a while, or
// until the condition holds.
template <class Condition>
bool PumpUntil(Condition done, int milliseconds) {
    wxConsoleEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        loop.DispatchTimeout(5);
    }
    return done();
}

bool Never() { return false; }

class RunnerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        TestMethod::livePolls = 0;
    }
    // A method of many rows that polls once per row.
    FilterDoc& Doc(int rows = 1000000, int sleepMicros = 200, void (*onPoll)(int) = nullptr) {
        MethodSpec spec;
        spec.pollLimit = rows;
        spec.pollSleepMicros = sleepMicros;
        spec.onPoll = onPoll;
        m_doc.SetFilter(Register(spec));
        return m_doc;
    }

    FilterDoc m_doc;
};

}  // namespace

TEST_F(RunnerTest, TimeLeftFromSteadyRates) {
    RunnerJob job(false, false);
    EXPECT_EQ(job.EstimateTimeLeft(), 0);  // no method copy yet
    job.Start(&Doc(0), nullptr);
    ASSERT_TRUE(job.finishedSuccess);
    TestMethod* copy = TestMethod::lastRun;

    struct Step {
        long time;
        float progress;
        long left;
    };
    // 20000 ms per pass: the first call only starts the rings, the second
    // stores the first rate at an odd index, the third averages.
    const Step steps[] = {{0, 0.0f, 0},          {5000, 0.25f, 0},  {10000, 0.5f, 11000},
                          {12000, 0.5f, 0},      // no progress: no rate
                          {15000, 0.75f, 6000},  // odd index: the average stays 20000
                          {16000, 0.875f, 2875}};  // (20000 + 20000 + 12000 + 8000) / 4 x 0.125
    for (const Step& s : steps) {
        job.clock = s.time;
        copy->progress = s.progress;
        EXPECT_EQ(job.EstimateTimeLeft(), s.left) << s.time;
    }
}

TEST_F(RunnerTest, PauseFreezesTheWorkerTheClockAndTheProgress) {
    auto* job = new RunnerJob;
    job->Reset();
    EXPECT_EQ(job->starts, 1);
    job->Start(&Doc(), nullptr);
    ASSERT_TRUE(PumpUntil([] { return TestMethod::livePolls > 20; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return job->progressCalls > 0; }, 2000));

    job->Pause();
    EXPECT_TRUE(job->IsPaused());
    job->Pause();  // nested: still one pause
    // The worker stops at its next poll.
    int polls = TestMethod::livePolls;
    for (int i = 0; i < 100 && TestMethod::livePolls != polls; ++i) {
        polls = TestMethod::livePolls;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long elapsed = job->GetElapsedTime();
    const int calls = job->progressCalls;
    PumpUntil(Never, 600);
    EXPECT_EQ(TestMethod::livePolls, polls);
    EXPECT_EQ(job->GetElapsedTime(), elapsed);
    EXPECT_EQ(job->progressCalls, calls);

    job->Resume();
    EXPECT_FALSE(job->IsPaused());
    EXPECT_TRUE(PumpUntil([&] { return TestMethod::livePolls > polls + 20 && job->progressCalls > calls; }, 5000));
    EXPECT_GT(job->GetElapsedTime(), elapsed);
    EXPECT_EQ(job->finished, 0);

    job->Abort();
    EXPECT_EQ(job->finished, 1);
    EXPECT_FALSE(job->finishedSuccess);
    EXPECT_FALSE(job->IsSuccess());
    EXPECT_TRUE(job->IsAborted());
    EXPECT_EQ(job->cleanUps, 1);
    job->Destroy();
    wxLog::FlushActive();
}

TEST_F(RunnerTest, AbortWhilePausedEndsTheJobOnce) {
    auto* job = new RunnerJob;
    job->Reset();
    job->Start(&Doc(), nullptr);
    ASSERT_TRUE(PumpUntil([] { return TestMethod::livePolls > 5; }, 5000));
    job->Pause();
    job->Abort();
    job->Abort();
    EXPECT_FALSE(job->IsPaused());
    EXPECT_EQ(job->finished, 1);
    EXPECT_FALSE(job->finishedSuccess);
    EXPECT_LT(TestMethod::lastPolls, 1000000);

    // An answer of true from the progress hook aborts too.
    auto* asked = new RunnerJob;
    asked->Reset();
    asked->abortOnProgress = true;
    asked->Start(&Doc(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return asked->finished == 1; }, 5000));
    EXPECT_FALSE(asked->finishedSuccess);
    asked->Destroy();
    job->Destroy();
}

TEST_F(RunnerTest, DestroyCalledAgainFromOnStopDoesNothing) {
    auto* job = new RunnerJob;
    job->Reset();
    job->destroyFromStop = true;
    job->Start(&Doc(50, 0), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return job->finished == 1; }, 5000));
    EXPECT_TRUE(job->finishedSuccess);
    job->Destroy();  // OnStop calls Destroy again: ignored, the job goes once
}

TEST_F(RunnerTest, PassesThatNeverRunStillFinish) {
    // Skipped output: nothing made, nothing cleaned up.
    RunnerJob skipped;
    skipped.prepare = false;
    skipped.Start(&Doc(10, 0), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return skipped.finished == 1; }, 5000));
    EXPECT_FALSE(skipped.finishedSuccess);
    EXPECT_EQ(skipped.inits, 0);
    EXPECT_EQ(skipped.cleanUps, 0);

    // A worker that cannot start reports on the caller.
    RunnerJob orphan;
    orphan.failStart = true;
    orphan.Start(&Doc(10, 0), nullptr);
    EXPECT_EQ(orphan.finished, 1);
    EXPECT_FALSE(orphan.finishedSuccess);

    // A synchronous job finishes before Start returns.
    RunnerJob sync(false, false);
    sync.Start(&Doc(10, 0), nullptr);
    EXPECT_EQ(sync.finished, 1);
    EXPECT_TRUE(sync.finishedSuccess);
    EXPECT_EQ(sync.cleanUps, 1);
}

TEST_F(RunnerTest, SynchronousPassPumpsAtMostEveryHundredMilliseconds) {
    RunnerJob job(false, false);
    job.Reset();
    const auto begin = std::chrono::steady_clock::now();
    job.Start(&Doc(400, 1000), nullptr);  // about 0.4 s of rows
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_TRUE(job.finishedSuccess);
    EXPECT_GE(job.progressCalls, 2);
    EXPECT_LE(job.progressCalls, ms / 100 + 1);
}

namespace {

std::atomic<int> s_questions{0};
std::atomic<bool> s_answered{false};

bool WaitForAnswer(const char*) {
    ++s_questions;
    while (!s_answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s_answered = false;
    return false;
}
void AnswerNo() { s_answered = true; }
void AskAtPollTen(int poll) {
    if (poll == 10 && s_writeErrorHandler) s_writeErrorHandler("disk full");
}

}  // namespace

TEST_F(RunnerTest, AbortAnswersAPendingRetryQuestion) {
    s_writeErrorHandler = WaitForAnswer;
    s_cancelRetryQuestions = AnswerNo;
    auto* job = new RunnerJob;
    job->Start(&Doc(1000000, 100, AskAtPollTen), nullptr);
    ASSERT_TRUE(PumpUntil([] { return s_questions == 1; }, 5000));
    job->Abort();
    EXPECT_EQ(job->finished, 1);
    EXPECT_FALSE(job->finishedSuccess);
    job->Destroy();
    s_writeErrorHandler = nullptr;
    s_cancelRetryQuestions = nullptr;
}
