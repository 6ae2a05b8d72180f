/*
 * Sends image-codec error messages to wxLog and asks the "Retry?" question on the main thread. A
 * worker thread queues a shared RetryQuestion, posts ShowQueued through CallAfter and then blocks
 * on the question's condition variable. It wakes when ShowQueued records the user's answer or when
 * CancelRetryQuestions answers "no". Under its own mutex each question moves from queued to shown
 * to answered. Cancelling only affects questions still queued, so a question already on screen
 * keeps the user's answer. The presenter pointer is atomic, so it can be swapped while workers
 * ask.
 */
#include "pro/codechooks.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/wxkr/appinfo.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/translate.h"

namespace {

// The default presenter, used whenever no other presenter is installed.
class MessageBoxPresenter : public RetryQuestionPresenter {
public:
    bool Ask(const wxString& text, const wxString& caption) override {
        // Above the save dialog that waits for the answer, not under it.
        wxMessageDialog dialog(GetMessageParent(), text, caption, wxYES_NO | wxICON_ERROR);
        return dialog.ShowModal() == wxID_YES;
    }
};

MessageBoxPresenter s_messageBox;
// Null means the message box is used.
std::atomic<RetryQuestionPresenter*> s_presenter{nullptr};

RetryQuestionPresenter& Presenter() {
    RetryQuestionPresenter* presenter = s_presenter.load();
    return presenter ? *presenter : s_messageBox;
}

// A question handed from a worker to the main thread.
struct RetryQuestion {
    // kQueued lasts until the main thread takes the question or it is cancelled; kShown lasts
    // while the dialog is up; only kAnswered releases the waiting worker.
    enum State { kQueued, kShown, kAnswered };
    std::string message;
    std::mutex mutex;
    std::condition_variable answered;
    State state = kQueued;
    bool answer = false;
};

std::mutex s_queueMutex;
// Questions posted but not yet taken by the main thread; CancelRetryQuestions empties this list.
std::vector<std::shared_ptr<RetryQuestion>> s_queued;

wxString MessageText(const char* message) {
    // FromUTF8 gives an empty string for invalid UTF-8, which is how the fallback below detects
    // such text.
    wxString text = wxString::FromUTF8(message);
    // Not UTF-8 (a library's 8-bit text): byte for byte.
    if (text.empty() && message && *message) text = wxString(message, wxConvISO8859_1);
    return text;
}

// Main thread: the translation cache and the windows live here.
bool AskOnMainThread(const char* message) {
    const wxString format(Translate(L"%s\nRetry?"));
    const wxString text = wxString::Format(format, MessageText(message));
    return Presenter().Ask(text, GetApplicationInfo().GetAppName());
}

// The question first leaves the queue, so a later cancel no longer sees it. It then checks its
// state, because a cancel may have answered it between CallAfter and this call.
void ShowQueued(const std::shared_ptr<RetryQuestion>& question) {
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        s_queued.erase(std::remove(s_queued.begin(), s_queued.end(), question), s_queued.end());
    }
    {
        std::lock_guard<std::mutex> lock(question->mutex);
        if (question->state != RetryQuestion::kQueued) return;  // cancelled
        question->state = RetryQuestion::kShown;
    }
    // The dialog runs with no lock held, so other workers and CancelRetryQuestions are not blocked
    // during its modal loop.
    const bool answer = AskOnMainThread(question->message.c_str());
    {
        std::lock_guard<std::mutex> lock(question->mutex);
        question->answer = answer;
        question->state = RetryQuestion::kAnswered;
    }
    question->answered.notify_all();
}

}  // namespace

void OnCodecError(const char* message) {
    // A null message logs nothing.
    if (!message) return;
    // The TIFF library's reports about damaged tags that it could not allocate.
    if (std::strncmp(message, "Failed to allocate", 18) == 0 &&
        (std::strstr(message, "fetch tag value") || std::strstr(message, "ReadDirEntryArray")))
        return;
    // Checked first, so no text is built for a disabled log level.
    if (!wxLog::IsLevelEnabled(wxLOG_Error, wxLOG_COMPONENT)) return;
    // The message is an argument, never the format.
    wxLogger(wxLOG_Error, __FILE__, __LINE__, "ImageCodecLogError", wxLOG_COMPONENT).Log("%s", MessageText(message));
}

bool AskRetry(const char* message) {
    // Without a running GUI application there is no one to ask, so the answer is "no".
    if (!wxTheApp || !wxTheApp->IsGUI()) return false;
    if (wxThread::IsMain()) return AskOnMainThread(message);

    // Shared ownership: the waiting worker, the queue and the CallAfter lambda all hold the
    // question, so it lives until the last of them lets go.
    auto question = std::make_shared<RetryQuestion>();
    question->message = message ? message : "";
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        // It is queued before posting, so a cancel that runs before ShowQueued can still answer
        // it.
        s_queued.push_back(question);
    }
    wxTheApp->CallAfter([question] { ShowQueued(question); });
    std::unique_lock<std::mutex> lock(question->mutex);
    // The predicate covers spurious wakeups and a notify that comes before the wait starts.
    question->answered.wait(lock, [&] { return question->state == RetryQuestion::kAnswered; });
    return question->answer;
}

void CancelRetryQuestions() {
    std::vector<std::shared_ptr<RetryQuestion>> queued;
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        // The list is swapped out so the queue lock is held only briefly. Questions queued after
        // this point are not cancelled.
        queued.swap(s_queued);
    }
    for (const auto& question : queued) {
        {
            std::lock_guard<std::mutex> lock(question->mutex);
            // Shown questions are skipped, so they wait for the user's answer.
            if (question->state != RetryQuestion::kQueued) continue;
            question->answer = false;
            question->state = RetryQuestion::kAnswered;
        }
        question->answered.notify_all();
    }
}

RetryQuestionPresenter* SetRetryQuestionPresenter(RetryQuestionPresenter* presenter) {
    return s_presenter.exchange(presenter);
}
