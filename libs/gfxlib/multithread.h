// Multi-threaded filter runs.
//
// MultiThreadGfxFilterManager runs one registered filter over a rectangle of
// an output image. The owner (a subclass) supplies the host, the filter
// factory, the abort answer and the progress sink, sets the thread count,
// the row budget and the whole-height flag, and calls Run.
//
// Contracts:
// - Threads: SetThreadCount(n), n < 0 = the processor count. A count of 0 or
//   1, or a filter flagged kFilterNoThreading, runs the filter on the calling
//   thread: thread index -1, no collector, the filter writes the output
//   itself, progress per row straight to SetProgress, the owner's IsAborted
//   asked before every row. Otherwise t = min(n, parts) workers (not capped
//   at the processor count), thread indices 0 .. t - 1, one filter instance
//   each, at priority min(caller's priority class, 5).
// - Rows: on a threaded run the output gets only WriteRow(run x, y, run
//   width) for y = run y, y + 1, ... strictly in order, each row once and
//   whole, one call at a time, on worker threads, with no library lock held
//   (see rowcollector.h).
// - Abort: the owner's IsAborted is asked only on the calling thread (while
//   polling, about every 100 ms; before each row on a single-thread run) and
//   never again once true. Workers stop before their next row; Run returns
//   when every worker has ended; the output then holds exactly a prefix of
//   the rows. The rows value given to SetProgress never exceeds that prefix,
//   and after a threaded run a final report gives it exactly.
// - Failure: Run returns false when the rows could not be produced for a
//   reason other than an abort (no description or filter, a worker that
//   cannot start, no memory); the owner then marks its job failed. A worker
//   that cannot start, a filter that cannot make a row (it tells its host,
//   SetFailed) and a collector without memory for a row end the run as an
//   abort does, so no writer waits for a row that will never come.
// - Blocking output: the output's WriteRow may block; whoever it waits for
//   must give up once the job is aborted, since the run cannot end before
//   the call returns.
// - Pause: the owner pauses its own thread (the poller) inside IsAborted;
//   while the calling IxaThread's pause is requested the workers wait before
//   their next row.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/geometry.h"
#include "base/imageaccessor.h"
#include "base/threads.h"
#include "libs/gfxlib/gfxfilter.h"
#include "libs/gfxlib/rowcollector.h"

class MultiThreadGfxFilterHost;
class MultiThreadGfxFilterManager;

// Cuts a rectangle into parts, handed out in index order.
class Partitioner {
public:
    virtual ~Partitioner() = default;
    // The part count; resets the current part.
    virtual int32_t Begin() = 0;
    // Advances; false past the last part.
    virtual bool Next();
    virtual void GetPartRect(IntRect& rect, int32_t part) const = 0;
    virtual void GetCurrentRect(IntRect& rect) const { GetPartRect(rect, m_current); }
    virtual int32_t GetCurrentIndex() const { return m_current; }

    void SetRect(const IntRect& rect) { m_rect = rect; }
    int32_t GetCount() const { return m_count; }

protected:
    IntRect m_rect{0, 0, 0, 0};
    int32_t m_count = 0;
    int32_t m_current = -1;
};

// Side-by-side strips of the full height, each at least minWidth wide and
// minArea in area (one strip is always allowed).
class PartitionerHorizontalSplit : public Partitioner {
public:
    PartitionerHorizontalSplit(int32_t wanted, int32_t minWidth, int32_t minArea)
        : m_wanted(wanted), m_minWidth(minWidth), m_minArea(minArea) {}
    int32_t Begin() override;
    void GetPartRect(IntRect& rect, int32_t part) const override;

private:
    int32_t m_wanted, m_minWidth, m_minArea;
};

// Bands of bandHeight rows, each cut into columns no narrower than a band
// is high; parts run band by band, left to right.
class PartitionerBlocks : public Partitioner {
public:
    PartitionerBlocks(int32_t bandHeight, int32_t wantedColumns) : m_band(bandHeight), m_wanted(wantedColumns) {}
    int32_t Begin() override;
    void GetPartRect(IntRect& rect, int32_t part) const override;
    int32_t GetColumns() const { return m_columns; }

private:
    int32_t m_band, m_wanted;
    int32_t m_columns = 1;
};

struct FilterPart {
    int32_t index = -1;
    IntRect rect;
};

// One worker: takes parts until none are left or the run is aborted.
class GfxFilterThread : public IxaThread {
public:
    GfxFilterThread(int32_t threadIndex, GfxFilter* filter, MultiThreadGfxFilterHost* host,
                    MultiHelperCollectingAccessor* collector, MultiThreadGfxFilterManager* manager)
        : m_threadIndex(threadIndex),
          m_filter(filter),
          m_host(host),
          m_output(collector, manager),
          m_manager(manager) {}
    ~GfxFilterThread() override { Join(); }
    void Run() override;

private:
    int32_t m_threadIndex;
    GfxFilter* m_filter;
    MultiThreadGfxFilterHost* m_host;
    MultiHelperWriteAccessor m_output;  // this worker's view of the collector
    MultiThreadGfxFilterManager* m_manager;
};

// Per part: the best fraction reported, the furthest row reached and
// whether the part is running.
class ProgressTracker {
public:
    ProgressTracker(int32_t parts, MultiThreadGfxFilterManager* manager, bool wholeHeight, const IntRect& runRect,
                    const MultiHelperCollectingAccessor* collector);
    void Update(int32_t part, double fraction, int32_t rows, const IntRect& partRect);
    void PartEnded(int32_t part);
    // Reports the mean fraction and the rows every running part has passed,
    // never more than the rows written to the output; the final report gives
    // exactly the rows written.
    void Report(bool final = false);

private:
    struct Part {
        std::mutex lock;
        double best = 0.0;
        int32_t furthest = 0;
        bool active = false;
    };
    std::unique_ptr<Part[]> m_parts;
    int32_t m_count;
    MultiThreadGfxFilterManager* m_manager;
    bool m_wholeHeight;
    IntRect m_runRect;
    const MultiHelperCollectingAccessor* m_collector;
};

class MultiThreadGfxFilterManager {
public:
    MultiThreadGfxFilterManager();
    MultiThreadGfxFilterManager(const MultiThreadGfxFilterManager&) = delete;
    MultiThreadGfxFilterManager& operator=(const MultiThreadGfxFilterManager&) = delete;
    virtual ~MultiThreadGfxFilterManager();

    virtual MultiThreadGfxFilterHost* GetHost() = 0;
    virtual GfxFilter* CreateFilter(MultiThreadGfxFilterHost* host, int32_t filterIndex, int32_t threadIndex) = 0;
    virtual const FilterDescription* GetDescription(int32_t filterIndex) = 0;
    virtual void DeleteFilter(int32_t filterIndex, GfxFilter* filter) = 0;
    // The owner's abort test; calling thread only.
    virtual bool IsAborted() = 0;
    virtual void SetProgress(double fraction, int32_t rowsDone) = 0;
    virtual bool Run(int32_t filterIndex, ImageAccessor* output, const IntRect& rect);

    void SetThreadCount(int32_t count);
    int32_t GetThreadCount() const { return m_threadCount; }
    void SetRowBudget(int64_t bytes) { m_rowBudget = bytes; }
    int64_t GetRowBudget() const { return m_rowBudget; }
    void SetWholeHeightBuffering(bool on) { m_wholeHeight = on; }
    // Once true it stays true for the manager's life.
    bool WasAborted() const { return m_aborted.load(std::memory_order_acquire); }
    // Workers started by the last threaded run.
    int32_t GetLastWorkerCount() const { return m_lastWorkers; }

    // Rows the collecting window holds for a run of that width and format.
    static int32_t GetWindowRows(int64_t budget, int32_t width, int32_t height, const PixelFormat& format);

    // Host hooks.
    bool HostIsAborted();
    void HostSetProgress(int32_t part, double fraction, int32_t rows);
    void HostPartDone(int32_t part);
    // The aborted flag alone, for writers waiting on the collecting window.
    bool IsRunAborted() const { return m_aborted.load(std::memory_order_acquire); }
    // A row could not be made: the run ends and Run returns false. Any thread.
    void HostSetFailed();
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }

    // Worker hooks.
    bool NextPart(FilterPart* part);
    void MarkThreadDone(int32_t threadIndex);

protected:
    // Starts a worker; a subclass may refuse (tests inject failures here).
    virtual bool StartThread(GfxFilterThread* thread, int32_t priorityClass);

private:
    bool RunSingle(int32_t filterIndex, ImageAccessor* output, const IntRect& rect);
    bool RunThreaded(int32_t filterIndex, MultiHelperCollectingAccessor* collector, const IntRect& rect);
    bool AllDone() const;

    IxaThreadLock m_jobLock{"mtgfm::j"};
    int32_t m_threadCount;
    int64_t m_rowBudget = 0x2000000;
    bool m_wholeHeight = false;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_failed{false};  // stays true, like m_aborted
    int32_t m_maxPriorityClass = 5;
    int32_t m_lastWorkers = 0;

    // During a run.
    int32_t m_runThreads = 0;  // 0 on the single-thread path
    Partitioner* m_partitioner = nullptr;
    ProgressTracker* m_tracker = nullptr;
    std::unique_ptr<std::atomic<bool>[]> m_done;
    int32_t m_doneCount = 0;
    IxaThread* m_caller = nullptr;
    std::mutex m_pollLock;
    std::condition_variable m_pollWake;
    std::atomic<int32_t> m_running{0};
};

// Reads the wrapped accessor under the process-wide lock "mhra", so shared
// source accessors are used by one thread at a time; keeps its own row
// windows. Writes do nothing.
class MultiHelperReadAccessor : public MultiHelperAccessor {
public:
    using MultiHelperAccessor::MultiHelperAccessor;
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) override;
    void WriteRow(int32_t, int32_t, int32_t, const void*, const void*) override {}
};

// A host whose filter runs on several threads: per-thread read wrappers over
// the inputs and shared images, abort and progress routed to the manager.
class MultiThreadGfxFilterHost : public GfxFilterHost {
public:
    explicit MultiThreadGfxFilterHost(MultiThreadGfxFilterManager* manager, const char* description = nullptr);
    ~MultiThreadGfxFilterHost() override;

    ImageAccessor* GetInput(int32_t input, int32_t threadIndex) override;
    ImageAccessor* GetNamedImage(const char* name, int32_t width, int32_t height, int32_t threadIndex) override;
    ImageAccessor* GetImage(const void* data, int32_t width, int32_t height, uint32_t size,
                            int32_t threadIndex) override;
    void ReleaseImage(ImageAccessor* accessor, int32_t threadIndex) override;
    bool IsAborted() override;
    // Fails the manager's run.
    void SetFailed() override;
    void SetProgress(int32_t partIndex, float fraction, int32_t rowsDone) override;
    void PartDone(int32_t partIndex) override;
    IxaImage* DecodeImage(const void* data, uint32_t size) override;
    void* QueryPointer(int32_t what, void* argument) override;

    // Per-thread wrapper lists for n workers (made on the calling thread
    // before the workers start), and their deletion after the run.
    void PrepareThreads(int32_t count);
    void ReleaseThreads();

    MultiThreadGfxFilterManager* GetManager() const { return m_manager; }

protected:
    void SetManager(MultiThreadGfxFilterManager* manager) { m_manager = manager; }

    MultiThreadGfxFilterManager* m_manager;

private:
    struct ThreadWrappers {
        std::vector<MultiHelperReadAccessor*> inputs;
        std::map<GfxImageEntryId, MultiHelperReadAccessor*> images;
    };
    ImageAccessor* WrapImage(ImageAccessor* accessor, GfxImageEntryId entry, int32_t threadIndex);

    std::vector<ThreadWrappers> m_threads;
    std::unique_ptr<IxaThreadLock> m_wrapperLock;  // "mtgfh::i"
    // Wrappers of images fetched by name on the calling thread (never given back).
    std::vector<MultiHelperReadAccessor*> m_callerNamed;
};
