// The application's codec hooks: the error sink that logs codec errors and
// the "Retry?" question after a failed write, asked on the main thread
// whichever thread the codec runs on. The application installs them at start
// (s_codecErrorHandler = OnCodecError, s_writeErrorHandler = AskRetry,
// s_cancelRetryQuestions = CancelRetryQuestions).
#pragma once

#include <wx/string.h>

// Logs the codec's UTF-8 message as an error (context "ImageCodecLogError"),
// except the TIFF library's allocation messages about damaged tags. Any thread.
void OnCodecError(const char* message);

// Asks the translated "%s\nRetry?" with the message inserted; true for Yes.
// On the main thread directly; on another thread through the main thread,
// waiting for the answer. "No" at once without a running GUI application.
bool AskRetry(const char* message);

// Main thread: answers "no" to every question not yet on screen; a question
// already shown waits for the user.
void CancelRetryQuestions();

// Shows the question; replaced by tests.
class RetryQuestionPresenter {
public:
    virtual ~RetryQuestionPresenter() = default;
    // Main thread only. True when the user answers Yes.
    virtual bool Ask(const wxString& text, const wxString& caption) = 0;
};

// Installs a presenter (not owned); null restores the message box. Returns
// the previous one (null for the message box).
RetryQuestionPresenter* SetRetryQuestionPresenter(RetryQuestionPresenter* presenter);
