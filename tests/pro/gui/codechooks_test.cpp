/*
 * Tests how a retry question reaches its presenter and which codec errors get logged.
 * TestPresenter replaces the installed question presenter for its own lifetime and records each
 * question it gets. AskFromWorker asks from a worker thread while the main thread runs a chosen
 * step. Together they show that a worker's question is carried to the main thread, that cancelling
 * answers no without showing anything, and that with no application the answer is always no.
 * OnCodecError is checked to drop two tag-allocation messages and log the rest verbatim as errors.
 */
#include "pro/codechooks.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

class TestPresenter : public RetryQuestionPresenter {
public:
    // Installing in the constructor and putting the previous presenter back in the destructor lets
    // presenters nest, as MainThreadAsksDirectly does with two of them.
    explicit TestPresenter(bool answer) : m_answer(answer) { m_previous = SetRetryQuestionPresenter(this); }
    ~TestPresenter() override { SetRetryQuestionPresenter(m_previous); }

    bool Ask(const wxString& text, const wxString& caption) override {
        ++calls;
        // Recorded so a test can check which thread the question was shown on.
        onMainThread = wxThread::IsMain();
        lastText = text;
        lastCaption = caption;
        return m_answer;
    }

    std::atomic<int> calls{0};
    bool onMainThread = false;
    wxString lastText;
    wxString lastCaption;

private:
    bool m_answer;
    RetryQuestionPresenter* m_previous;
};

// Asks on a worker thread and keeps the main thread's events flowing (or
// runs the given step instead) until the answer is back.
template <typename Step>
bool AskFromWorker(const char* message, Step step) {
    std::atomic<bool> done{false};
    bool answer = true;
    std::thread worker([&] {
        answer = AskRetry(message);
        done = true;
    });
    // The 20-second deadline bounds a test whose step never lets the question through.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        step();
        wxMilliSleep(1);
    }
    if (!done) CancelRetryQuestions();  // never leave the worker hanging
    worker.join();
    return answer;
}

TEST(AskRetry, WorkerQuestionIsShownOnTheMainThread) {
    TestPresenter presenter(true);
    EXPECT_TRUE(AskFromWorker("Disk full %s", [] { wxTheApp->ProcessPendingEvents(); }));
    EXPECT_EQ(presenter.calls, 1);
    EXPECT_TRUE(presenter.onMainThread);
    // The presenter gets the message unformatted, so the %s stays, with a retry line appended.
    EXPECT_EQ(presenter.lastText, "Disk full %s\nRetry?");
    EXPECT_EQ(presenter.lastCaption, "Amplora Pro 3");
}

TEST(AskRetry, CancelledBeforeShownNeverReachesThePresenter) {
    TestPresenter presenter(true);
    // Cancelling on the main thread before any pending event runs makes the worker's AskRetry
    // return false.
    EXPECT_FALSE(AskFromWorker("File write error", [] { CancelRetryQuestions(); }));
    wxTheApp->ProcessPendingEvents();  // the queued call finds the question answered
    EXPECT_EQ(presenter.calls, 0);
}

TEST(AskRetry, MainThreadAsksDirectly) {
    TestPresenter no(false);
    EXPECT_FALSE(AskRetry("x"));
    EXPECT_EQ(no.calls, 1);
    TestPresenter yes(true);
    EXPECT_TRUE(AskRetry("x"));
    EXPECT_EQ(yes.calls, 1);
}

TEST(AskRetry, NoApplicationAnswersNo) {
    TestPresenter presenter(true);
    wxAppConsole* app = wxApp::GetInstance();
    // With no application instance, AskRetry answers false on either thread and never calls the
    // presenter. The instance is put back before the checks.
    wxApp::SetInstance(nullptr);
    EXPECT_FALSE(AskRetry("x"));
    bool workerAnswer = true;
    std::thread worker([&] { workerAnswer = AskRetry("x"); });
    worker.join();
    wxApp::SetInstance(app);
    EXPECT_FALSE(workerAnswer);
    EXPECT_EQ(presenter.calls, 0);
}

TEST(OnCodecError, LogsAllButDamagedTagAllocations) {
    testsupport::LogRecordCapture capture;
    OnCodecError("Failed to allocate memory for ReadDirEntryArray (10 elements of 12 bytes each)");
    OnCodecError("Failed to allocate memory to fetch tag value");
    OnCodecError("Failed to allocate memory for strip buffer");
    // Printf-style specifiers are logged verbatim, and a null message logs nothing.
    OnCodecError("Not a %s with %d %n");
    OnCodecError(nullptr);

    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].text, "Failed to allocate memory for strip buffer");
    EXPECT_EQ(capture.records[1].text, "Not a %s with %d %n");
    for (const auto& record : capture.records) {
        EXPECT_EQ(record.level, wxLOG_Error);
        EXPECT_EQ(record.function, "ImageCodecLogError");
    }
}

}  // namespace
