#include "common/resizebase.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/thread.h>

#include "common/filterdoc.h"
#include "common/imageaccessors.h"
#include "common/resamplers/filter.h"
#include "formats/codec.h"
#include "base/filesys.h"
#include "base/ixaimage.h"
#include "common/resizesavebase.h"
#include "image/apimage.h"
#include "libs/wxkr/translate.h"

#include <wx/log.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace {

std::atomic<int> s_threadCount{-1};
std::atomic<int> s_renderPriority{1};

constexpr long kPollInterval = 100;   // milliseconds between event pumps
constexpr int kTimerPeriod = 250;     // milliseconds between progress polls
constexpr int32_t kWorkerPriority = 3;

}  // namespace

// The worker thread of one job.
class MyThread : public IxaThread {
public:
    explicit MyThread(ResizeBase* job) : m_job(job) {}
    // Run uses the job through this object: wait before anything goes.
    ~MyThread() override { Join(); }

    void Run() override {
        if (!m_job->DoProcess()) m_job->ClearSuccess();
        m_job->OnFinished();
    }

private:
    ResizeBase* m_job;
};

// ---- FilterTimer

FilterTimer::FilterTimer(ResizeBase* job) : m_job(job) { Start(kTimerPeriod, wxTIMER_CONTINUOUS); }

void FilterTimer::Notify() {
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    if (!m_armed || !m_job || m_job->IsPaused()) return;
    m_armed = false;
    m_job->PollProgress();
    m_armed = true;
}

void FilterTimer::Detach() {
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    m_job = nullptr;
    m_armed = false;
}

void FilterTimer::Arm() {
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    m_armed = m_job != nullptr;
}

// ---- ResizeBase

ResizeBase::ResizeBase(bool threaded, bool withTimer) : m_threaded(threaded) {
    m_stopwatch.Start(0);
    if (withTimer) m_timer = new FilterTimer(this);
    SetThreadCount(s_previewThreads.load(std::memory_order_relaxed));
    SetRenderPriority(s_previewPriority.load(std::memory_order_relaxed));
}

ResizeBase::~ResizeBase() {
    JoinWorker();
    // Without Destroy the timer would poll a job that is gone.
    delete m_timer;
    m_timer = nullptr;
    CloseFile(m_partFile);
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    delete m_filter;
    m_filter = nullptr;
    delete m_methodSnapshot;
}

void ResizeBase::SetMethodSnapshot(Filter* method, const PreviewKeyInputs& keyInputs) {
    delete m_methodSnapshot;
    m_methodSnapshot = method;
    m_keySnapshot = std::make_unique<PreviewKeyInputs>(keyInputs);
}

int32_t ResizeBase::ComputePreviewKey(const FloatRect& sourceRect, const IntRect& destRect) const {
    if (m_keySnapshot) return FilterDoc::ComputePreviewKey(*m_keySnapshot, sourceRect, destRect);
    return m_document ? m_document->ComputePreviewKey(sourceRect, destRect) : 0;
}

ImageLine* ResizeBase::GetLineBuffer(int32_t /*row*/) { return m_lineBuffer; }

PixelFormat ResizeBase::GetOutputPixelFormat() {
    if (!m_encoder || !m_document) return PixelFormat();
    return ChooseClosestPixelFormat(m_encoder->GetFormats(), m_encoder->GetFormatCount(),
                                    m_document->GetImagePixelFormat());
}

IxaFile* ResizeBase::CreateOutputFile(const wxString& outputPath, uint32_t type) {
    // Creator and type codes have no place on this file system.
    (void)type;
    std::unique_ptr<Win32DiskFileSys> fs(NewWin32DiskFileSys());
    // A name nobody else uses, made only where nothing is: whatever the user
    // or a crashed save left beside the output is never touched.
    String name;
    Win32DiskFile* file = fs->CreateNewUnique(String(outputPath.utf8_str()) + ".", ".part", name);
    if (!file) return nullptr;
    // The job syncs and finishes the file through a handle of its own after
    // the encoder has closed its one, never through the name.
    m_partFile = file->Duplicate();
    if (!m_partFile) {
        CloseFile(file);
        fs->DeleteFile(name);
        return nullptr;
    }
    m_partPath = wxString::FromUTF8(name.c_str());
    return file;
}

namespace {

// Names the user's file, and the folder when the folder is what stands in
// the way.
wxString CreateFailureText(const wxString& outputPath) {
    wxString text = wxString::Format(wxString(Translate(L"Unable to create the file '%s'.")), outputPath);
    const wxString folder = wxFileName(outputPath).GetPath();
    if (folder.empty()) return text;
    std::unique_ptr<Win32DiskFileSys> fs(NewWin32DiskFileSys());
    const String name(folder.utf8_str());
    if (!fs->DirExists(name)) {
        // The first sentence of the question asked where a folder is missing.
        const wxString missing =
            wxString(Translate(L"The folder '%s' doesn't exist.\nDo you want this folder to be created now?"))
                .BeforeFirst('\n');
        text << '\n' << wxString::Format(missing, folder);
    } else if (!fs->CanCreateIn(name)) {
        text << '\n' << wxString::Format(wxString(Translate(L"The folder '%s' cannot be written to.")), folder);
    }
    return text;
}

}  // namespace

bool ResizeBase::DoProcessInit() {
    FilterDoc* doc = m_document;
    if (!doc) return false;
    uint32_t width = 0, height = 0;
    double resolution = 99;
    if (m_destImage) {
        m_encoder = NewEncoderForExtension("ixaimage");
        width = static_cast<uint32_t>(std::max(0, m_destImage->GetWidth()));
        height = static_cast<uint32_t>(std::max(0, m_destImage->GetHeight()));
    } else {
        JobOutputInfo output(doc);
        output.Init();
        m_encoder = output.encoder;
        width = output.width;
        height = output.height;
        resolution = output.resolution;
    }
    if (!m_encoder) return false;

    const PixelFormat format = GetOutputPixelFormat();
    apImage& image = doc->GetImage();
    if (!image.Prepare(format)) return false;
    ImageInfo description;
    description.Init(width, height, format, resolution, resolution);
    if (!image.IsOpen()) return false;
    description.CopyExtrasFrom(image.GetOutputInfo());

    wxLogger log(wxLOG_Error, __FILE__, __LINE__, "ResizeBase::DoProcessInit", wxLOG_COMPONENT);
    if (!m_destImage) {
        const IntSize size = image.GetSize();
        m_sourceRect = FloatRect(0, 0, static_cast<float>(size.width), static_cast<float>(size.height));
        m_destRect = IntRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
        const wxString& outputFormat = doc->GetOutputFormat();
        FormatCodec* codec = FindCodecByExtension(outputFormat.utf8_str());
        if (!codec) {
            log.Log(wxString("Unable to find a suitable codec for format '%s'"), outputFormat);
            return false;
        }
        if (outputFormat != "plugin") {
            m_outputFile = CreateOutputFile(doc->GetOutputPath(), codec->GetMacType());
            if (!m_outputFile) {
                log.Log("%s", CreateFailureText(doc->GetOutputPath()));
                return false;
            }
        }
    } else {
        const uint64_t bytes =
            static_cast<uint64_t>(height) * ImageLine::ByteCount(width, m_destImage->GetFormat());
        if (!m_destImage->GetBits() || bytes > UINT32_MAX) return false;
        m_outputFile = NewMemFileView(m_destImage->GetBits(), static_cast<uint32_t>(bytes));
    }
    // The encoder owns the file from here, whatever the answer.
    IxaFile* file = m_outputFile;
    if (!m_encoder->Open(file, description)) return false;

    m_lineBuffer = new (std::nothrow) ImageLine();
    if (!m_lineBuffer ||
        !m_lineBuffer->Create(static_cast<int>(width), format, m_destImage ? m_destImage->GetBits() : nullptr))
        return false;
    m_sourceAccessor = new ImageAccessorSourceImage(this);
    m_destAccessor = m_destImage ? new ImageAccessorDestEncoder(this, m_destImage) : new ImageAccessorDestSave(this);
    return true;
}

void ResizeBase::MarkAborted(bool failed) {
    uint8_t state = m_abortState.load(std::memory_order_acquire);
    for (;;) {
        uint8_t next = state | kAbortedBit;
        // Once the output is being kept, success stays: it is on disk.
        if (failed && !(state & kKeptBit)) next |= kFailedBit;
        if (m_abortState.compare_exchange_weak(state, next, std::memory_order_acq_rel)) return;
    }
}

bool ResizeBase::DecideToKeepOutput() {
    uint8_t state = m_abortState.load(std::memory_order_acquire);
    for (;;) {
        if (state & (kAbortedBit | kFailedBit)) {
            if (state & kFailedBit) return false;
            // Stopped without failing (a stop request): not successful either.
            if (m_abortState.compare_exchange_weak(state, state | kFailedBit, std::memory_order_acq_rel))
                return false;
            continue;
        }
        if (m_abortState.compare_exchange_weak(state, state | kKeptBit, std::memory_order_acq_rel))
            return true;
    }
}

void ResizeBase::MarkOutputLost() {
    m_abortState.fetch_or(kFailedBit | kAbortedBit, std::memory_order_acq_rel);
}

void ResizeBase::ClearSuccess() {
    uint8_t state = m_abortState.load(std::memory_order_acquire);
    while (!(state & kKeptBit) &&
           !m_abortState.compare_exchange_weak(state, state | kFailedBit, std::memory_order_acq_rel)) {
    }
}

void ResizeBase::SetFailed() { MarkAborted(true); }

void ResizeBase::RequestAbortCheck() {
    m_abortState.fetch_or(kCheckBit, std::memory_order_acq_rel);
}

bool ResizeBase::TestDestroy() {
    // Blocks here while paused, on the worker only.
    if (m_thread) m_thread->TestDestroy();
    return false;
}

bool ResizeBase::TestAbortSlow() {
    if (m_pumpEvents.load(std::memory_order_relaxed)) {
        if (wxThread::IsMain()) {
            const long now = GetElapsedTime();
            if (now >= m_nextPollTime) {
                if (!m_timer) PollProgress();
                if (wxAppConsole* app = wxAppConsole::GetInstance()) app->Yield(true);
                m_nextPollTime = now + kPollInterval;
            }
        }
    } else {
        // Cleared before asking, so a request made meanwhile is seen next time.
        m_abortState.fetch_and(static_cast<uint8_t>(~kCheckBit), std::memory_order_acq_rel);
    }
    if (!IsAborted() && TestDestroy()) MarkAborted(false);
    // Another thread of the method may have taken the check meant for the
    // worker: keep asking while a pause stands.
    if (m_paused.load(std::memory_order_acquire)) RequestAbortCheck();
    return IsAborted();
}

void ResizeBase::Reset() {
    m_stopwatch.Start(0);
    m_nextPollTime = 0;
    m_abortState.fetch_and(static_cast<uint8_t>(~kAbortedBit), std::memory_order_acq_rel);
    if (m_timer) m_timer->Arm();
    OnStart();
}

void ResizeBase::Start(FilterDoc* document, void* userData) {
    m_document = document;
    m_userData = userData;
    m_abortState.fetch_and(static_cast<uint8_t>(~kAbortedBit), std::memory_order_acq_rel);
    if (!m_threaded) {
        if (!DoProcess()) ClearSuccess();
        OnFinished();
        return;
    }
    // The window goes on reading the document's image while the worker runs.
    // The pass needs its full description (metadata, profile) for the output;
    // read lazily on the worker, it would replace what the window is reading.
    // An image not open yet is left to the pass, which reports its failure.
    if (document && document->GetOpenedImage().IsOpen()) (void)document->GetImage().GetOutputInfo();
    m_thread = new MyThread(this);
    if (StartWorker(*m_thread) != wxTHREAD_NO_ERROR) {
        // No worker will ever report: report here, or the owner waits forever.
        delete m_thread;
        m_thread = nullptr;
        ClearSuccess();
        OnFinished();
    }
}

wxThreadError ResizeBase::StartWorker(IxaThread& thread) { return thread.Start(kWorkerPriority); }

bool ResizeBase::DoProcess() {
    if (!PrepareOutput()) return false;
    if (!DoProcessInit()) {
        MarkAborted(true);
        CleanUp();
        return false;
    }
    ProcessPass(m_sourceAccessor, m_sourceRect, m_destAccessor, m_destRect);
    if (m_timer) m_timer->Detach();
    // A method that stopped early without a word has not made the file.
    if (!m_destImage && m_destAccessor && m_destAccessor->GetRowsWritten() < m_destAccessor->GetHeight())
        SetFailed();
    if (IsAborted()) MarkAborted(true);
    CleanUp();
    return IsSuccess();
}

void ResizeBase::CleanUp() {
    if (m_encoder) {
        // A writer that cannot complete its file (its last strip, its
        // directory) fails the job here.
        if (!m_encoder->Finish()) {
            m_encoderFailed = true;
            MarkAborted(true);
        }
        delete m_encoder;
        m_encoder = nullptr;
        m_outputFile = nullptr;  // the encoder closed it
    }
    delete m_lineBuffer;
    m_lineBuffer = nullptr;
    DoProcessCleanUp();
    CloseFile(m_partFile);
    m_partFile = nullptr;
    delete m_sourceAccessor;
    m_sourceAccessor = nullptr;
    delete m_destAccessor;
    m_destAccessor = nullptr;
}

bool ResizeBase::ProcessPass(ImageAccessor* source, const FloatRect& sourceRect,
                             ImageAccessor* destination, const IntRect& destRect) {
    Filter* filter = nullptr;
    {
        IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
        delete m_filter;
        m_filter = nullptr;
        const Filter* method = m_methodSnapshot ? m_methodSnapshot : m_document ? m_document->GetFilter() : nullptr;
        if (method) m_filter = method->CloneWithSettings();
        filter = m_filter;
    }
    if (!filter) {
        SetFailed();
        return false;
    }

    const bool pump = !m_threaded && wxThread::IsMain();
    m_pumpEvents.store(pump, std::memory_order_relaxed);
    if (pump) RequestAbortCheck();

    filter->Process(source, sourceRect, destination, destRect, this);

    if (pump) {
        m_pumpEvents.store(false, std::memory_order_relaxed);
        m_abortState.fetch_and(static_cast<uint8_t>(~kCheckBit), std::memory_order_acq_rel);
    }
    if (IsAborted()) MarkAborted(true);
    return IsSuccess();
}

void ResizeBase::PollProgress() {
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    if (!m_filter) return;
    const float total = m_filter->GetTotalProgress();
    const float pass = m_filter->GetProgress();
    if (OnProgress(pass, total)) MarkAborted(true);
}

long ResizeBase::EstimateTimeLeft() {
    double p = 0;
    {
        IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
        if (!m_filter) return 0;
        p = m_filter->GetProgress();
    }
    const long now = GetElapsedTime();
    if (m_sampleIndex < 0) {
        for (Sample& s : m_samples) s = {0, 0.0};
        m_sampleIndex = 0;
        for (int& r : m_rates) r = 0;
        m_rateAverage = 0;
        return 0;
    }
    const Sample previous = m_samples[m_sampleIndex];
    m_sampleIndex = (m_sampleIndex + 1) % 10;
    m_samples[m_sampleIndex] = {now, p};
    if (!(p - previous.progress > 0.00001)) return 0;
    const long dt = now - previous.time;
    if (dt <= 0) return 0;
    const double rateValue = static_cast<double>(dt) / (p - previous.progress);
    if (!(rateValue > 0) || rateValue >= 2147483647.0) return 0;
    const int rate = static_cast<int>(rateValue);
    if (rate <= 0) return 0;
    m_rateIndex = (m_rateIndex + 1) % 19;
    m_rates[m_rateIndex] = rate;
    if (m_rateIndex % 2 == 0) {
        int64_t sum = 0;
        int count = 0;
        for (int r : m_rates) {
            if (r != 0) {
                sum += r;
                ++count;
            }
        }
        m_rateAverage = count ? static_cast<int>(sum / count) : 0;
    }
    const long left = static_cast<long>(m_rateAverage * (1.0 - p));
    return left > 0 ? left + 1000 : 0;
}

void ResizeBase::Pause() {
    if (m_paused.exchange(true, std::memory_order_acq_rel)) return;
    if (m_thread) m_thread->Pause();
    RequestAbortCheck();
    m_stopwatch.Pause();
}

void ResizeBase::Resume() {
    if (!m_paused.load(std::memory_order_acquire)) return;
    m_stopwatch.Resume();
    if (m_thread) m_thread->Resume();
    m_paused.store(false, std::memory_order_release);
}

void ResizeBase::JoinWorker() {
    if (!m_thread) return;
    // The worker may be waiting for the main thread's answer to "Retry?",
    // and may ask again before it sees the abort: answer no until it ends.
    if (IsAborted()) {
        for (;;) {
            if (s_cancelRetryQuestions) s_cancelRetryQuestions();
            ThreadImpl* impl = m_thread->GetImpl();
            if (!impl || !impl->IsAlive()) break;
            IxaThread::Sleep(5);
        }
    }
    delete m_thread;
    m_thread = nullptr;
}

void ResizeBase::Abort() {
    if (m_abortCalled.exchange(true, std::memory_order_acq_rel)) return;
    MarkAborted(true);
    Resume();
    JoinWorker();
}

void ResizeBase::Stop() {
    {
        IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
        OnStop();
        MarkAborted(true);
    }
    // Joined outside "rb:f": the worker takes it to make its method copy.
    Resume();
    JoinWorker();
    if (m_timer) {
        if (m_timer->IsRunning()) m_timer->Stop();
        delete m_timer;
        m_timer = nullptr;
    }
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    delete m_filter;
    m_filter = nullptr;
}

void ResizeBase::Destroy() {
    if (m_destroying) return;
    m_destroying = true;
    MarkAborted(false);
    Stop();
    delete this;
}

void ResizeBase::SetThreadCount(int storedCount) {
    s_threadCount.store(storedCount <= 0 ? -1 : storedCount, std::memory_order_relaxed);
}

int ResizeBase::GetThreadCount() { return s_threadCount.load(std::memory_order_relaxed); }

void ResizeBase::SetRenderPriority(int priorityClass) {
    s_renderPriority.store(priorityClass, std::memory_order_relaxed);
}

int ResizeBase::GetRenderPriority() { return s_renderPriority.load(std::memory_order_relaxed); }
