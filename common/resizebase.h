// One pass of a job document's resize method over its source image into a
// destination: a file for a save, an in-memory raster for the preview. It runs
// on a worker thread of its own or on the caller's thread, reports progress
// through hooks, can be paused, resumed and aborted, estimates the time left
// and releases whatever it made whatever the outcome.
#pragma once

#include <wx/stopwatch.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/geometry.h"
#include "base/pixelformat.h"
#include "base/threads.h"
#include "common/gfxlibinterface/gfxlibrary.h"

class Filter;
class FilterDoc;
class FormatEncoder;
class ImageAccessor;
class ImageAccessorBase;
class ImageAccessorDestEncoder;
class ImageAccessorSourceImage;
class ImageLine;
class IxaFile;
class IxaImage;
class ResizeBase;
class Win32DiskFile;
struct PreviewKeyInputs;

// Polls a threaded job's progress on the main thread every 250 ms.
class FilterTimer : public wxTimer {
public:
    explicit FilterTimer(ResizeBase* job);
    void Notify() override;
    // No poll reaches the job after this returns.
    void Detach();
    void Arm();

private:
    IxaThreadLock m_lock{"ft"};
    ResizeBase* m_job;
    bool m_armed = false;
};

class ResizeBase {
public:
    // A threaded job runs on a worker thread of its own; a synchronous one on
    // the caller's. A job with a timer is polled for progress by the timer.
    ResizeBase(bool threaded, bool withTimer);
    ResizeBase(const ResizeBase&) = delete;
    ResizeBase& operator=(const ResizeBase&) = delete;
    // Waits for the worker; also releases the timer and the method copy when
    // Destroy has not.
    virtual ~ResizeBase();

    // ---- hooks
    // The row into which a finished destination row is converted for the encoder.
    virtual ImageLine* GetLineBuffer(int32_t row);
    // True while the worker thread is asked to stop; waits there while the
    // job is paused.
    virtual bool TestDestroy();
    // After every pass, once the encoder has closed the file.
    virtual void DoProcessCleanUp() = 0;
    // True for preview jobs, false for save jobs; asked once per pass.
    virtual bool UsePreviewCache() = 0;
    // The encoder's accepted format closest to the document image's format.
    virtual PixelFormat GetOutputPixelFormat();
    // On the calling thread, from Reset.
    virtual void OnStart() = 0;
    // The method's progress of the pass and in total (0 to 1); true asks to
    // abort.
    virtual bool OnProgress(float pass, float total) = 0;
    // Under the job's lock, from Stop.
    virtual void OnStop() = 0;
    // After the pass, on the thread that ran it.
    virtual void OnFinished() = 0;
    // First in the pass; false skips it.
    virtual bool PrepareOutput() { return true; }
    // Makes the encoder, the output, the line buffer and both accessors:
    // into the destination image when there is one (a preview), else into
    // a ".part" file of the job's own next to the document's output.
    virtual bool DoProcessInit();
    // The ".part" file this job made ("<output>.<6 characters>.part"); empty
    // until it is made.
    wxString GetPartFilePath() const { return m_partPath; }

    // ---- running
    // Stopwatch from 0, not aborted, timer armed, then OnStart.
    void Reset();
    // Runs the pass for the document: on a new worker thread when threaded,
    // else before returning. OnFinished follows in both cases, also when the
    // worker cannot be started. A threaded job reads the image's full
    // description here, on the calling thread, before the worker exists.
    void Start(FilterDoc* document, void* userData);
    // The pass; the result is the success flag.
    bool DoProcess();
    // Finishes the encoder, then the line buffer, DoProcessCleanUp and the
    // accessors go.
    void CleanUp();

    // Polled by the methods before every destination pixel: true once the
    // job is aborted, and true from then on. Costs one atomic load unless a
    // check is due (a stop or pause request, or the event pump of a
    // synchronous pass on the main thread).
    bool TestAbort() {
        const uint8_t state = m_abortState.load(std::memory_order_acquire);
        if ((state & (kAbortedBit | kCheckBit)) == 0) return false;
        if (state & kAbortedBit) return true;
        return TestAbortSlow();
    }
    // Makes the next TestAbort consult TestDestroy. Whoever makes TestDestroy
    // turn true (a stop or pause request) calls this afterwards.
    void RequestAbortCheck();

    // The user stopped the job (main thread): acts once; success false,
    // a paused worker resumed, a pending "Retry?" answered no, then waits
    // until the worker has finished.
    void Abort();
    // The "failed" mark: a writer refused a row or a method could not
    // allocate what it needs. Success false, aborted.
    void SetFailed();
    // Ends the job's activity: OnStop, timer gone, worker joined, method copy
    // deleted.
    void Stop();
    // Once: Stop, then deletes the job.
    void Destroy();

    bool IsAborted() const {
        return (m_abortState.load(std::memory_order_acquire) & kAbortedBit) != 0;
    }
    bool IsSuccess() const {
        return (m_abortState.load(std::memory_order_acquire) & kFailedBit) == 0;
    }

    // Main thread. Cooperative: the worker stops at its next TestAbort.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused.load(std::memory_order_acquire); }

    // Under "rb:f": the method copy's progress to OnProgress; an answer of
    // true aborts the job.
    void PollProgress();
    // Milliseconds since Reset, paused periods excluded (main thread).
    virtual long GetElapsedTime() const { return m_stopwatch.Time(); }
    // Milliseconds left, 0 when no estimate can be given (main thread).
    long EstimateTimeLeft();

    // The method run of a pass: under the lock "rb:f" the document's method
    // is copied (a later change of the document's method does not reach the
    // pass), then the copy runs through Filter::Process. The copy stays for
    // progress polls until Stop. False when the job has no document or
    // method, the copy cannot be made, or the pass failed or was aborted.
    bool ProcessPass(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                     const IntRect& destRect);
    // A job that runs while the user may edit the document brings its own
    // method copy (taken over) and preview-key inputs, taken on the main
    // thread; its passes then never read the document's method.
    void SetMethodSnapshot(Filter* method, const PreviewKeyInputs& keyInputs);
    // The preview-cache key of the rectangles: from the snapshot when there
    // is one, else from the document; 0 without either.
    int32_t ComputePreviewKey(const FloatRect& sourceRect, const IntRect& destRect) const;

    // ---- accessors
    // The document the job works on (not owned).
    FilterDoc* GetDocument() const { return m_document; }
    void SetDocument(FilterDoc* document) { m_document = document; }
    void* GetUserData() const { return m_userData; }
    bool IsThreaded() const { return m_threaded; }
    FormatEncoder* GetEncoder() const { return m_encoder; }
    IxaImage* GetDestImage() const { return m_destImage; }
    void SetDestImage(IxaImage* image) { m_destImage = image; }
    const FloatRect& GetSourceRect() const { return m_sourceRect; }
    const IntRect& GetDestRect() const { return m_destRect; }
    void SetRects(const FloatRect& source, const IntRect& dest) {
        m_sourceRect = source;
        m_destRect = dest;
    }
    FilterTimer* GetTimer() const { return m_timer; }

    // ---- process-wide settings
    // The worker-thread count of multi-threaded methods, set by every job
    // from the user's preference; a stored 0 (automatic) becomes -1, one
    // thread per processor.
    static void SetThreadCount(int storedCount);
    static int GetThreadCount();
    // The priority class the navigator starts its render thread with.
    static void SetRenderPriority(int priorityClass);
    static int GetRenderPriority();
    // The processing settings: threads (0 automatic) and priority classes
    // (1, 3, 5) of previews and saves; start-up loads them.
    static inline std::atomic<int> s_previewThreads{0};
    static inline std::atomic<int> s_saveThreads{0};
    static inline std::atomic<int> s_previewPriority{1};
    static inline std::atomic<int> s_savePriority{1};

    // The graphics filter library, started while the job exists; its address
    // is the library handle the job's filter runs use.
    apGfxLibrary* GetGfxLibrary() { return &m_gfxLibrary; }

protected:
    // Made by DoProcessInit, released by CleanUp.
    ImageAccessorSourceImage* m_sourceAccessor = nullptr;
    ImageAccessorDestEncoder* m_destAccessor = nullptr;
    IxaFile* m_outputFile = nullptr;
    FormatEncoder* m_encoder = nullptr;
    ImageLine* m_lineBuffer = nullptr;

    // Starts the worker at its priority class; replaceable to exercise a
    // worker that cannot start.
    virtual wxThreadError StartWorker(IxaThread& thread);
    // The file for the encoder: a ".part" file made new, under a name of
    // its own, next to the output path; its name and a handle of the job's
    // own on it are kept. Null when it cannot be made. Replaceable to
    // exercise failing writes.
    virtual IxaFile* CreateOutputFile(const wxString& outputPath, uint32_t type);
    // The job's handle on its ".part" file (null when none was made), open
    // until CleanUp has run DoProcessCleanUp.
    Win32DiskFile* GetPartFile() const { return m_partFile; }

    // The end-of-pass decision, taken once against a racing abort: true when
    // the job's output is to be kept. From then on an abort leaves success
    // as it is, so the flags describe what is on disk.
    bool DecideToKeepOutput();
    // The kept output could not be put in place after all.
    void MarkOutputLost();
    // The encoder's file could not be completed (set by CleanUp).
    bool IsEncoderFailed() const { return m_encoderFailed; }

private:
    friend class FilterTimer;
    friend class MyThread;
    enum : uint8_t { kAbortedBit = 1, kCheckBit = 2, kFailedBit = 4, kKeptBit = 8 };

    bool TestAbortSlow();
    void MarkAborted(bool failed);
    // Success false without stopping anything (a skipped or failed pass).
    void ClearSuccess();
    void JoinWorker();

    std::atomic<uint8_t> m_abortState{0};
    FilterDoc* m_document = nullptr;
    void* m_userData = nullptr;
    IxaImage* m_destImage = nullptr;
    bool m_destroying = false;
    FloatRect m_sourceRect;
    IntRect m_destRect;
    wxStopWatch m_stopwatch;
    long m_nextPollTime = 0;
    class MyThread* m_thread = nullptr;
    // Set for a synchronous pass on the main thread, which keeps the user
    // interface alive through TestAbort.
    std::atomic<bool> m_pumpEvents{false};
    bool m_encoderFailed = false;
    wxString m_partPath;
    Win32DiskFile* m_partFile = nullptr;
    // Time-left estimate.
    struct Sample {
        long time;
        double progress;
    };
    Sample m_samples[10] = {};
    int m_rates[19] = {};
    int m_rateAverage = 0;
    int m_sampleIndex = -1;
    int m_rateIndex = 0;
    Filter* m_filter = nullptr;
    Filter* m_methodSnapshot = nullptr;
    std::unique_ptr<PreviewKeyInputs> m_keySnapshot;
    FilterTimer* m_timer = nullptr;
    IxaThreadLock m_lock{"rb:f"};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_abortCalled{false};
    const bool m_threaded;
    apGfxLibrary m_gfxLibrary;
};
