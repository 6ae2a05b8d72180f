/*
 * Runs a filter over a rectangle on several threads. A partitioner cuts the rectangle into parts,
 * either vertical strips or blocks laid out as bands by columns. Workers pull parts one at a time
 * through the manager's NextPart and run their own filter instance on each part, while a
 * ProgressTracker merges the progress of every part. The manager creates one filter per thread and
 * starts the threads, or runs thread 0 on the caller when buffering the whole height, then polls
 * the done flags before joining and cleaning up. The host gives each worker its own read wrappers
 * around shared accessors, and every read goes through one global lock.
 */
#include "libs/gfxlib/multithread.h"

#include <algorithm>
#include <chrono>

namespace {

// Serialises every read through any MultiHelperReadAccessor.
IxaThreadLock s_readLock("mhra");

}  // namespace

// ---- Partitioners

bool Partitioner::Next() {
    // Begin leaves m_current at -1, so the first Next moves to part 0; it returns false once the
    // index passes m_count.
    ++m_current;
    return m_current < m_count;
}

int32_t PartitionerHorizontalSplit::Begin() {
    // Starts from the wanted count and lowers it until each strip is at least m_minWidth wide and
    // holds m_minArea pixels. With Run's (t, 50, 2500), a width of 300, a height of 40 and t = 8:
    // 7 gives 42 wide, 6 gives 50 × 40 = 2000, 5 gives 60 × 40 = 2400, and 4 gives 75 × 40 = 3000,
    // so there are 4 strips.
    int32_t count = m_wanted < 1 ? 1 : m_wanted;
    while (count > 1) {
        const int64_t w = m_rect.width / count;
        if (w >= m_minWidth && w * m_rect.height >= m_minArea) break;
        --count;
    }
    m_count = count;
    m_current = -1;
    return count;
}

void PartitionerHorizontalSplit::GetPartRect(IntRect& rect, int32_t part) const {
    // Floored edges shared by neighbouring parts cover the width exactly, with widths that differ
    // by at most 1. For example, a width of 10 with 3 parts gives edges 0, 3, 6 and 10.
    const int64_t x0 = m_rect.x + int64_t{part} * m_rect.width / m_count;
    const int64_t x1 = m_rect.x + int64_t{part + 1} * m_rect.width / m_count;
    rect = IntRect(static_cast<int32_t>(x0), m_rect.y, static_cast<int32_t>(x1 - x0), m_rect.height);
}

int32_t PartitionerBlocks::Begin() {
    const int64_t band = m_band < 1 ? 1 : m_band;
    // A rectangle narrower than two bands gets one column. Otherwise it gets the wanted number of
    // columns when they fit, or else width / band columns so each column stays at least a band
    // wide. For example, width 300, band 128 and 4 wanted gives 512 ≥ 300, so 2 columns.
    if (m_rect.width < 2 * band)
        m_columns = 1;
    else if (m_wanted * band < m_rect.width)
        m_columns = m_wanted < 1 ? 1 : m_wanted;
    else
        m_columns = static_cast<int32_t>(m_rect.width / band);
    // The band count rounds up, so the last band can be shorter; an empty height yields 0 parts.
    const int64_t bands = m_rect.height > 0 ? (m_rect.height + band - 1) / band : 0;
    m_count = static_cast<int32_t>(bands * m_columns);
    m_current = -1;
    return m_count;
}

void PartitionerBlocks::GetPartRect(IntRect& rect, int32_t part) const {
    // Parts run row-major: k is the column and j the band, and the bottom edge is clamped to the
    // rectangle's height.
    const int64_t k = part % m_columns, j = part / m_columns;
    const int64_t x0 = m_rect.width * k / m_columns;
    const int64_t x1 = m_rect.width * (k + 1) / m_columns;
    const int64_t top = int64_t{m_band} * j;
    const int64_t bottom = std::min<int64_t>(m_rect.height, int64_t{m_band} * (j + 1));
    rect = IntRect(static_cast<int32_t>(m_rect.x + x0), static_cast<int32_t>(m_rect.y + top),
                   static_cast<int32_t>(x1 - x0), static_cast<int32_t>(bottom - top));
}

// ---- Worker

void GfxFilterThread::Run() {
    // A worker drains parts until none are left, checking the abort flag only between parts.
    if (!m_host->IsAborted()) {
        FilterPart part;
        while (m_manager->NextPart(&part)) {
            m_filter->SetPartIndex(part.index);
            m_filter->SetUp(part.rect, m_output.GetWidth(), m_output.GetHeight(), m_output.GetFormat());
            m_filter->RunRows(&m_output);
            m_filter->FinishRun();
            if (m_host->IsAborted()) break;
        }
    }
    // This is reached even when the worker ran no part, since the manager's wait ends only when
    // every done flag is set.
    m_manager->MarkThreadDone(m_threadIndex);
}

// ---- Progress

ProgressTracker::ProgressTracker(int32_t parts, MultiThreadGfxFilterManager* manager, bool wholeHeight,
                                 const IntRect& runRect, const MultiHelperCollectingAccessor* collector)
    : m_parts(new Part[static_cast<size_t>(parts > 0 ? parts : 1)]),
      m_count(parts),
      m_manager(manager),
      m_wholeHeight(wholeHeight),
      m_runRect(runRect),
      m_collector(collector) {}

// Indices out of range are ignored. Each part keeps its best fraction so far and the furthest
// absolute row it reached, both under its own mutex.
void ProgressTracker::Update(int32_t part, double fraction, int32_t rows, const IntRect& partRect) {
    if (part < 0 || part >= m_count) return;
    {
        Part& p = m_parts[part];
        std::lock_guard<std::mutex> lock(p.lock);
        p.best = std::max(p.best, fraction);
        p.active = true;
        p.furthest = std::max(p.furthest, partRect.y + rows);
    }
    // Whole-height runs have no polling loop, so progress is reported straight away.
    if (m_wholeHeight) Report();
}

void ProgressTracker::PartEnded(int32_t part) {
    if (part < 0 || part >= m_count) return;
    std::lock_guard<std::mutex> lock(m_parts[part].lock);
    m_parts[part].active = false;
}

// The fraction is the mean over all parts. The row count is the lowest furthest row among active
// parts, relative to the run's top. For example, furthest rows 140 and 200 with a top of 100 give
// 40 rows; if the collector has written only 30, the count becomes 30.
void ProgressTracker::Report(bool final) {
    double sum = 0.0;
    bool any = false;
    int32_t least = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        Part& p = m_parts[i];
        std::lock_guard<std::mutex> lock(p.lock);
        sum += p.best;
        if (p.active && (!any || p.furthest < least)) {
            least = p.furthest;
            any = true;
        }
    }
    // Parts not yet started do not count as running: cap by what reached the output.
    int32_t rows = any ? least - m_runRect.y : 0;
    if (m_collector) rows = final ? m_collector->GetRowsWritten() : std::min(rows, m_collector->GetRowsWritten());
    m_manager->SetProgress(m_count > 0 ? sum / m_count : 1.0, std::max(rows, 0));
}

// ---- Manager

MultiThreadGfxFilterManager::MultiThreadGfxFilterManager() : m_threadCount(IxaThread::GetProcessorCount()) {}

MultiThreadGfxFilterManager::~MultiThreadGfxFilterManager() = default;

void MultiThreadGfxFilterManager::SetThreadCount(int32_t count) {
    // A negative count means the processor count. Zero and one both lead Run to the single-thread
    // road.
    m_threadCount = count < 0 ? IxaThread::GetProcessorCount() : count;
}

int32_t MultiThreadGfxFilterManager::GetWindowRows(int64_t budget, int32_t width, int32_t height,
                                                   const PixelFormat& format) {
    // Bytes per row round up. For example, width 1000 at 48 bits per pixel is 6000 bytes, so a
    // budget of 1000000 gives 166 rows, kept within 1 .. height.
    const int64_t rowBytes = (int64_t{width} * format.GetBitsPerPixel() + 7) / 8;
    if (rowBytes <= 0 || height <= 0) return 1;
    const int64_t rows = static_cast<int64_t>(static_cast<uint64_t>(budget) / static_cast<uint64_t>(rowBytes));
    return static_cast<int32_t>(std::clamp<int64_t>(rows, 1, height));
}

bool MultiThreadGfxFilterManager::Run(int32_t filterIndex, ImageAccessor* output, const IntRect& rect) {
    const FilterDescription* description = GetDescription(filterIndex);
    // Without a description, output or host the run fails; an empty rectangle succeeds without
    // running anything.
    if (!description || !output || !GetHost()) return false;
    if (rect.width <= 0 || rect.height <= 0) return true;
    const uint32_t flags = description->flags;
    int32_t t = m_threadCount;
    if ((flags & kFilterNoThreading) && t != 0) t = 1;
    if (t <= 1) return RunSingle(filterIndex, output, rect);

    const int32_t window =
        m_wholeHeight ? rect.height : GetWindowRows(m_rowBudget, rect.width, rect.height, output->GetFormat());
    std::unique_ptr<Partitioner> partitioner;
    // Over-partitioned filters use bands of 128 rows, or the whole window if it is 64 .. 127 rows.
    // A window holding fewer than three bands asks for twice as many columns; for example, a
    // window of 300 rows gives 300 / 128 = 2 bands, so 2t columns are wanted.
    if ((flags & kFilterOverPartition) && window >= 64) {
        const int32_t band = window >= 128 ? 128 : window;
        partitioner = std::make_unique<PartitionerBlocks>(band, window / band >= 3 ? t : 2 * t);
    } else {
        partitioner = std::make_unique<PartitionerHorizontalSplit>(t, 50, 2500);
    }
    partitioner->SetRect(rect);
    const int32_t parts = partitioner->Begin();
    if (parts <= 0) return true;
    // There are never more threads than parts.
    t = std::min(t, parts);

    MultiHelperCollectingAccessor collector(output, this, rect, window, t);
    m_partitioner = partitioner.get();
    const bool ok = RunThreaded(filterIndex, &collector, rect);
    m_partitioner = nullptr;
    // Success needs the threaded run, a healthy collector and no reported failure.
    return ok && collector.IsHealthy() && !HasFailed();
}

bool MultiThreadGfxFilterManager::RunSingle(int32_t filterIndex, ImageAccessor* output, const IntRect& rect) {
    // A zero m_runThreads sends HostIsAborted and HostSetProgress down their single-thread paths;
    // the filter is created with thread index -1.
    m_runThreads = 0;
    GfxFilter* filter = CreateFilter(GetHost(), filterIndex, -1);
    if (!filter) return false;
    filter->SetUp(rect, output->GetWidth(), output->GetHeight(), output->GetFormat());
    filter->RunRows(output);
    filter->FinishRun();
    DeleteFilter(filterIndex, filter);
    return !HasFailed();
}

bool MultiThreadGfxFilterManager::RunThreaded(int32_t filterIndex, MultiHelperCollectingAccessor* collector,
                                              const IntRect& rect) {
    const int32_t parts = m_partitioner->GetCount();
    const int32_t t = std::min(m_threadCount, parts);
    ProgressTracker tracker(parts, this, m_wholeHeight, rect, collector);
    MultiThreadGfxFilterHost* host = GetHost();
    host->PrepareThreads(t);

    std::vector<GfxFilter*> filters(static_cast<size_t>(t), nullptr);
    std::vector<std::unique_ptr<GfxFilterThread>> threads(static_cast<size_t>(t));
    bool ok = true;
    // Creation stops at the first failure, leaving the later entries null, and then no thread
    // starts.
    for (int32_t i = 0; i < t && ok; ++i) {
        filters[i] = CreateFilter(host, filterIndex, i);
        if (!filters[i]) ok = false;
    }
    // A done flag is allocated per thread; AllDone scans m_doneCount of them.
    m_done.reset(new std::atomic<bool>[static_cast<size_t>(t)]);
    for (int32_t i = 0; i < t; ++i) m_done[i].store(false);
    m_doneCount = t;
    m_tracker = &tracker;
    m_runThreads = t;
    m_caller = IxaThread::GetCurrent();
    m_lastWorkers = 0;

    if (ok) {
        for (int32_t i = 0; i < t; ++i)
            threads[i] = std::make_unique<GfxFilterThread>(i, filters[i], host, collector, this);
        int32_t priority = m_caller ? m_caller->GetPriorityClass() : 3;
        priority = std::min(priority, m_maxPriorityClass);

        if (m_wholeHeight) {
            // Thread 0 runs on the caller and pulls every part itself through NextPart. The other
            // flags are set by hand, and MarkThreadDone does not touch m_running in this mode.
            threads[0]->Run();
            for (int32_t i = 1; i < t; ++i) m_done[i].store(true);
        } else {
            for (int32_t i = 0; i < t; ++i) {
                // The count rises before the start, so a thread that finishes at once cannot take
                // it below zero.
                m_running.fetch_add(1);
                if (StartThread(threads[i].get(), priority)) {
                    ++m_lastWorkers;
                    continue;
                }
                // Every strip needs its thread: without it the run cannot finish.
                m_running.fetch_sub(1);
                // A thread that failed to start aborts the others and marks its own slot done, so
                // that AllDone can still become true.
                m_aborted.store(true, std::memory_order_release);
                m_done[i].store(true, std::memory_order_release);
                ok = false;
            }
            bool ownerAborted = false;
            // Wakes every 100 ms, or as soon as m_running reaches 0. Each round it copies an abort
            // by the owner into m_aborted, which workers read, and reports progress.
            while (!AllDone()) {
                if (!m_aborted.load(std::memory_order_acquire)) {
                    ownerAborted = IsAborted();
                    if (ownerAborted) m_aborted.store(true, std::memory_order_release);
                }
                tracker.Report();
                std::unique_lock<std::mutex> lock(m_pollLock);
                m_pollWake.wait_for(lock, std::chrono::milliseconds(100),
                                    [this] { return m_running.load(std::memory_order_acquire) == 0; });
            }
        }
    }
    threads.clear();  // joins
    for (int32_t i = 0; i < t; ++i)
        if (filters[i]) DeleteFilter(filterIndex, filters[i]);
    host->ReleaseThreads();

    // The exact prefix that reached the output.
    tracker.Report(true);
    // These resets send later host calls down the single-thread paths.
    m_tracker = nullptr;
    m_runThreads = 0;
    m_caller = nullptr;
    m_done.reset();
    return ok;
}

bool MultiThreadGfxFilterManager::AllDone() const {
    for (int32_t i = 0; i < m_doneCount; ++i)
        if (!m_done[i].load(std::memory_order_acquire)) return false;
    return true;
}

void MultiThreadGfxFilterManager::MarkThreadDone(int32_t threadIndex) {
    // Indices out of range, such as -1 from RunSingle, are ignored.
    if (threadIndex < 0 || threadIndex >= m_doneCount) return;
    m_done[threadIndex].store(true, std::memory_order_release);
    if (m_wholeHeight) return;
    // The decrement and the notify happen under m_pollLock, so the polling wait cannot miss the
    // wake-up.
    std::lock_guard<std::mutex> lock(m_pollLock);
    m_running.fetch_sub(1, std::memory_order_acq_rel);
    m_pollWake.notify_all();
}

bool MultiThreadGfxFilterManager::NextPart(FilterPart* part) {
    // m_jobLock ensures each part is handed out once. After a run, with no partitioner set, it
    // returns false.
    IxaThreadLocker lock(m_jobLock, __LINE__, __FILE__);
    if (!m_partitioner || !m_partitioner->Next()) return false;
    part->index = m_partitioner->GetCurrentIndex();
    m_partitioner->GetCurrentRect(part->rect);
    return true;
}

bool MultiThreadGfxFilterManager::StartThread(GfxFilterThread* thread, int32_t priorityClass) {
    return thread->Start(priorityClass) == wxTHREAD_NO_ERROR;
}

bool MultiThreadGfxFilterManager::HostIsAborted() {
    // In a threaded run, workers never query the owner; the caller's polling loop does that, and
    // workers only read the shared flag. They also sleep in 5 ms steps while a pause is requested.
    if (m_runThreads != 0 && !m_wholeHeight) {
        // The cooperative pause: while the calling thread is asked to pause,
        // the workers wait before their next row.
        while (m_caller && m_caller->IsPauseRequested() && !m_aborted.load(std::memory_order_acquire))
            IxaThread::Sleep(5);
        return m_aborted.load(std::memory_order_acquire);
    }
    if (m_aborted.load(std::memory_order_acquire)) return true;
    // Single thread, or whole-height buffering: on the calling thread.
    if (IsAborted()) m_aborted.store(true, std::memory_order_release);
    return m_aborted.load(std::memory_order_acquire);
}

void MultiThreadGfxFilterManager::HostSetFailed() {
    // A failure also aborts, so the other workers stop at their next check.
    m_failed.store(true, std::memory_order_release);
    m_aborted.store(true, std::memory_order_release);
}

void MultiThreadGfxFilterManager::HostSetProgress(int32_t part, double fraction, int32_t rows) {
    // The part's rectangle turns the part's row count into an absolute row for the tracker.
    if (m_runThreads != 0 && m_tracker && m_partitioner) {
        IntRect r;
        m_partitioner->GetPartRect(r, part);
        m_tracker->Update(part, fraction, rows, r);
    } else {
        SetProgress(fraction, rows);
    }
}

void MultiThreadGfxFilterManager::HostPartDone(int32_t part) {
    if (m_runThreads != 0 && m_tracker) m_tracker->PartEnded(part);
}

// ---- Read wrapper

void MultiHelperReadAccessor::ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) {
    // Wrappers share one accessor but may want different formats, so setting the format and
    // reading happen under one lock. Otherwise another thread could switch the format between the
    // two.
    IxaThreadLocker lock(s_readLock, __LINE__, __FILE__);
    m_wrapped->SetFormat(m_format);
    m_wrapped->ReadRow(x, y, width, destination, client);
}

// ---- Multi-threaded host

MultiThreadGfxFilterHost::MultiThreadGfxFilterHost(MultiThreadGfxFilterManager* manager, const char* description)
    : GfxFilterHost(description), m_manager(manager) {
    SetBufferedWholeImage(false);
}

MultiThreadGfxFilterHost::~MultiThreadGfxFilterHost() {
    ReleaseThreads();
    for (MultiHelperReadAccessor* w : m_callerNamed) delete w;
}

void MultiThreadGfxFilterHost::PrepareThreads(int32_t count) {
    // Earlier wrappers are dropped, then one empty wrapper set is made per thread along with a
    // fresh wrapper lock.
    ReleaseThreads();
    m_threads.resize(static_cast<size_t>(count > 0 ? count : 0));
    m_wrapperLock = std::make_unique<IxaThreadLock>("mtgfh::i");
}

void MultiThreadGfxFilterHost::ReleaseThreads() {
    for (ThreadWrappers& t : m_threads) {
        for (MultiHelperReadAccessor* w : t.inputs) delete w;
        for (auto& [id, w] : t.images) delete w;
    }
    m_threads.clear();
    m_wrapperLock.reset();
}

ImageAccessor* MultiThreadGfxFilterHost::GetInput(int32_t input, int32_t threadIndex) {
    // Calls for an unknown thread or a negative input get the shared accessor unwrapped. The
    // lookup without a lock reads only this thread's own list.
    if (threadIndex < 0 || threadIndex >= static_cast<int32_t>(m_threads.size()) || input < 0)
        return GetInputAccessor(input);
    std::vector<MultiHelperReadAccessor*>& list = m_threads[threadIndex].inputs;
    if (input < static_cast<int32_t>(list.size()) && list[input]) return list[input];
    IxaThreadLocker lock(*m_wrapperLock, __LINE__, __FILE__);
    ImageAccessor* shared = GetInputAccessor(input);
    if (!shared) return nullptr;
    if (static_cast<int32_t>(list.size()) <= input) list.resize(static_cast<size_t>(input) + 1, nullptr);
    // The wrapper copies the shared accessor's format, which other workers'
    // reads switch under "mhra".
    IxaThreadLocker readLock(s_readLock, __LINE__, __FILE__);
    list[input] = new MultiHelperReadAccessor(shared, m_manager);
    return list[input];
}

ImageAccessor* MultiThreadGfxFilterHost::WrapImage(ImageAccessor* accessor, GfxImageEntryId entry,
                                                   int32_t threadIndex) {
    // Calls for an unknown thread get a new wrapper on every request. Worker wrappers are cached
    // per thread and entry, so repeated requests return the same one.
    if (!accessor) return nullptr;
    // A new wrapper copies the shared accessor's format: see GetInput.
    if (threadIndex < 0 || threadIndex >= static_cast<int32_t>(m_threads.size())) {
        IxaThreadLocker readLock(s_readLock, __LINE__, __FILE__);
        return new MultiHelperReadAccessor(accessor, m_manager);
    }
    MultiHelperReadAccessor*& wrapper = m_threads[threadIndex].images[entry];
    if (!wrapper) {
        IxaThreadLocker readLock(s_readLock, __LINE__, __FILE__);
        wrapper = new MultiHelperReadAccessor(accessor, m_manager);
    }
    return wrapper;
}

ImageAccessor* MultiThreadGfxFilterHost::GetNamedImage(const char* name, int32_t width, int32_t height,
                                                       int32_t threadIndex) {
    GfxImageEntryId entry = 0;
    ImageAccessor* shared = AcquireNamedImage(name, width, height, &entry);
    ImageAccessor* wrapper = WrapImage(shared, entry, threadIndex);
    // Wrappers made for an unknown thread index are recorded here for deletion by the destructor.
    if (wrapper && (threadIndex < 0 || threadIndex >= static_cast<int32_t>(m_threads.size())))
        m_callerNamed.push_back(static_cast<MultiHelperReadAccessor*>(wrapper));
    return wrapper;
}

ImageAccessor* MultiThreadGfxFilterHost::GetImage(const void* data, int32_t width, int32_t height, uint32_t size,
                                                  int32_t threadIndex) {
    GfxImageEntryId entry = 0;
    ImageAccessor* shared = AcquireImage(data, width, height, size, &entry);
    return WrapImage(shared, entry, threadIndex);
}

void MultiThreadGfxFilterHost::ReleaseImage(ImageAccessor* accessor, int32_t threadIndex) {
    auto* wrapper = static_cast<MultiHelperReadAccessor*>(accessor);
    if (!wrapper) return;
    GfxImageEntryId entry = 0;
    const bool removed = ReleaseImageEntry(wrapper->GetWrapped(), &entry);
    if (threadIndex < 0 || threadIndex >= static_cast<int32_t>(m_threads.size())) {
        // Each request on the calling thread made its own wrapper.
        delete wrapper;
        return;
    }
    // A worker's cached wrapper is deleted only once the host reports that the entry itself was
    // removed.
    if (!removed) return;
    auto& images = m_threads[threadIndex].images;
    auto found = images.find(entry);
    if (found != images.end()) {
        delete found->second;
        images.erase(found);
    }
}

// A host without a manager is never aborted.
bool MultiThreadGfxFilterHost::IsAborted() { return m_manager ? m_manager->HostIsAborted() : false; }

void MultiThreadGfxFilterHost::SetFailed() {
    GfxFilterHost::SetFailed();
    // The failure is also recorded in the manager, so Run returns false and the workers abort.
    if (m_manager) m_manager->HostSetFailed();
}

void MultiThreadGfxFilterHost::SetProgress(int32_t partIndex, float fraction, int32_t rowsDone) {
    if (m_manager) m_manager->HostSetProgress(partIndex, static_cast<double>(fraction), rowsDone);
}

void MultiThreadGfxFilterHost::PartDone(int32_t partIndex) {
    if (m_manager) m_manager->HostPartDone(partIndex);
}

IxaImage* MultiThreadGfxFilterHost::DecodeImage(const void*, uint32_t) { return nullptr; }

void* MultiThreadGfxFilterHost::QueryPointer(int32_t, void*) { return nullptr; }
