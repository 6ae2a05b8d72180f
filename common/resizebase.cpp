#include "common/resizebase.h"

#include <wx/app.h>
#include <wx/thread.h>

#include "common/filterdoc.h"
#include "common/resamplers/filter.h"

namespace {

std::atomic<int> s_threadCount{-1};

constexpr long kPollInterval = 100;  // milliseconds

}  // namespace

ResizeBase::ResizeBase(bool threaded, bool withTimer)
    : m_threaded(threaded), m_withTimer(withTimer) {}

ResizeBase::~ResizeBase() {
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    delete m_filter;
    m_filter = nullptr;
}

void ResizeBase::MarkAborted(bool failed) {
    if (failed) m_success.store(false, std::memory_order_release);
    m_abortState.fetch_or(kAbortedBit, std::memory_order_acq_rel);
}

void ResizeBase::Abort() { MarkAborted(true); }

void ResizeBase::SetFailed() { MarkAborted(true); }

void ResizeBase::RequestAbortCheck() {
    m_abortState.fetch_or(kCheckBit, std::memory_order_acq_rel);
}

bool ResizeBase::TestDestroy() { return false; }

bool ResizeBase::TestAbortSlow() {
    if (m_pumpEvents.load(std::memory_order_relaxed)) {
        if (wxThread::IsMain()) {
            const long now = GetElapsedTime();
            if (now >= m_nextPollTime) {
                if (!m_withTimer) PollProgress();
                if (wxAppConsole* app = wxAppConsole::GetInstance()) app->Yield(true);
                m_nextPollTime = now + kPollInterval;
            }
        }
    } else {
        // Cleared before asking, so a request made meanwhile is seen next time.
        m_abortState.fetch_and(static_cast<uint8_t>(~kCheckBit), std::memory_order_acq_rel);
    }
    if (!IsAborted() && TestDestroy()) MarkAborted(false);
    return IsAborted();
}

bool ResizeBase::ProcessPass(ImageAccessor* source, const FloatRect& sourceRect,
                             ImageAccessor* destination, const IntRect& destRect) {
    Filter* filter = nullptr;
    {
        IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
        delete m_filter;
        m_filter = nullptr;
        const Filter* method = m_document ? m_document->GetFilter() : nullptr;
        if (method) m_filter = method->CloneWithSettings();
        filter = m_filter;
    }
    if (!filter) {
        SetFailed();
        return false;
    }

    m_stopwatch.Start(0);
    m_nextPollTime = 0;
    const bool pump = !m_threaded && wxThread::IsMain();
    m_pumpEvents.store(pump, std::memory_order_relaxed);
    if (pump) RequestAbortCheck();

    filter->Process(source, sourceRect, destination, destRect, this);

    if (pump) {
        m_pumpEvents.store(false, std::memory_order_relaxed);
        m_abortState.fetch_and(static_cast<uint8_t>(~kCheckBit), std::memory_order_acq_rel);
    }
    if (IsAborted()) m_success.store(false, std::memory_order_release);
    return IsSuccess();
}

void ResizeBase::PollProgress() {
    IxaThreadLocker lock(m_lock, __LINE__, __FILE__);
    if (!m_filter) return;
    const float total = m_filter->GetTotalProgress();
    const float pass = m_filter->GetProgress();
    if (OnProgress(pass, total)) MarkAborted(true);
}

void ResizeBase::SetThreadCount(int storedCount) {
    s_threadCount.store(storedCount <= 0 ? -1 : storedCount, std::memory_order_relaxed);
}

int ResizeBase::GetThreadCount() { return s_threadCount.load(std::memory_order_relaxed); }
