// What a resize method needs of the job that runs it: the abort poll, the
// preview-cache question, the job's document, the "failed" mark, the method
// copy made under the job's lock and the process-wide thread setting. The
// full job runner (output, worker thread, timer, time estimate) builds on
// this class.
#pragma once

#include <wx/stopwatch.h>

#include <atomic>
#include <cstdint>

#include "base/geometry.h"
#include "base/threads.h"
#include "common/gfxlibinterface/gfxlibrary.h"

class Filter;
class FilterDoc;
class ImageAccessor;

class ResizeBase {
public:
    // A threaded job runs on a worker thread of its own; a synchronous one on
    // the caller's. A job with a timer is polled for progress by the timer.
    ResizeBase(bool threaded, bool withTimer);
    ResizeBase(const ResizeBase&) = delete;
    ResizeBase& operator=(const ResizeBase&) = delete;
    // Deletes the method copy.
    virtual ~ResizeBase();

    // Polled by the methods before every destination pixel: true once the
    // job is aborted, and true from then on. Costs one atomic load unless a
    // check is due (a stop request, or the event pump of a synchronous pass
    // on the main thread).
    bool TestAbort() {
        const uint8_t state = m_abortState.load(std::memory_order_acquire);
        if (state == 0) return false;
        if (state & kAbortedBit) return true;
        return TestAbortSlow();
    }

    // The user stopped the job: success false, aborted.
    void Abort();
    // The "failed" mark: a writer refused a row or a method could not
    // allocate what it needs. Success false, aborted.
    void SetFailed();
    bool IsAborted() const {
        return (m_abortState.load(std::memory_order_acquire) & kAbortedBit) != 0;
    }
    bool IsSuccess() const { return m_success.load(std::memory_order_acquire); }

    // Makes the next TestAbort consult TestDestroy. Whoever makes TestDestroy
    // turn true (a stop or pause request) calls this afterwards.
    void RequestAbortCheck();
    // True when the job's thread has been asked to stop; false here.
    virtual bool TestDestroy();

    // True for preview jobs, false for save jobs; asked once per pass.
    virtual bool UsePreviewCache() = 0;
    // The method's progress of the pass and in total (0 to 1); true asks to
    // abort.
    virtual bool OnProgress(float pass, float total) = 0;

    // The document the job works on (not owned).
    FilterDoc* GetDocument() const { return m_document; }
    void SetDocument(FilterDoc* document) { m_document = document; }
    bool IsThreaded() const { return m_threaded; }

    // The method run of a pass: under the lock "rb:f" the document's method
    // is copied (a later change of the document's method does not reach the
    // pass), then the copy runs through Filter::Process. The copy stays for
    // progress polls until the job goes. False when the job has no document
    // or method, the copy cannot be made, or the pass failed or was aborted.
    bool ProcessPass(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                     const IntRect& destRect);
    // Under "rb:f": the method copy's progress to OnProgress; an answer of
    // true aborts the job.
    void PollProgress();
    // Milliseconds since the pass began.
    long GetElapsedTime() const { return m_stopwatch.Time(); }

    // The worker-thread count of multi-threaded methods, set by every job
    // from the user's preference; a stored 0 (automatic) becomes -1, one
    // thread per processor.
    static void SetThreadCount(int storedCount);
    static int GetThreadCount();

    // The graphics filter library, started while the job exists; its address
    // is the library handle the job's filter runs use.
    apGfxLibrary* GetGfxLibrary() { return &m_gfxLibrary; }

private:
    enum : uint8_t { kAbortedBit = 1, kCheckBit = 2 };

    bool TestAbortSlow();
    void MarkAborted(bool failed);

    std::atomic<uint8_t> m_abortState{0};
    std::atomic<bool> m_success{true};
    const bool m_threaded;
    const bool m_withTimer;
    // Set for a synchronous pass on the main thread, which keeps the user
    // interface alive through TestAbort.
    std::atomic<bool> m_pumpEvents{false};
    long m_nextPollTime = 0;
    wxStopWatch m_stopwatch;
    FilterDoc* m_document = nullptr;
    Filter* m_filter = nullptr;
    IxaThreadLock m_lock{"rb:f"};
    apGfxLibrary m_gfxLibrary;
};
