#include "base/threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

// ---------------------------------------------------------------------------
// Locks

constinit std::atomic<bool> IxaThreadLock::s_threadingStarted{false};
constinit IxaThreadLock* IxaThreadLock::s_firstRegistered = nullptr;
constinit IxaThreadLock* IxaThreadLock::s_lastRegistered = nullptr;
constinit IxaThreadLock* IxaThreadLock::listProtection = nullptr;

namespace {

// Serialises starting and ending threading: the check and the set of the
// started flag are one step.
constinit std::mutex s_threadingSwitch;
// Set once every lock has its mutex: later starts pass without the switch,
// which a thread holding one of those locks must not wait for.
constinit std::atomic<bool> s_threadingReady{false};

}  // namespace

bool MakeToolkitThreadRecords() {
    // Asked on a thread other than the main one, whether logging is on makes
    // that thread's record, and with the first record the list's lock. The
    // join orders it before every thread started afterwards.
    try {
        std::thread([] { (void)wxLog::IsEnabled(); }).join();
    } catch (const std::system_error&) {
        // The system refused the thread (its limit on threads or memory).
        return false;
    }
    return true;
}

wxMutex* IxaThreadLock::NewMutex() {
    wxMutex* mutex = new wxMutex(wxMUTEX_RECURSIVE);
    if (mutex->IsOk()) return mutex;
    // Without a mutex the lock stays a no-op.
    delete mutex;
    return nullptr;
}

IxaThreadLock::IxaThreadLock(const char* /*name*/) {
    if (s_threadingStarted.load(std::memory_order_relaxed)) {
        m_mutex = NewMutex();
        return;
    }
    // Only the loading thread exists now: the registry needs no lock.
    m_prev = s_lastRegistered;
    if (s_lastRegistered)
        s_lastRegistered->m_next = this;
    else
        s_firstRegistered = this;
    s_lastRegistered = this;
    m_registered = true;
}

IxaThreadLock::~IxaThreadLock() {
    if (m_registered) {
        IxaThreadLock* protection = listProtection;
        if (protection) protection->Lock(-1, "unknown");
        if (m_prev)
            m_prev->m_next = m_next;
        else
            s_firstRegistered = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
        else
            s_lastRegistered = m_prev;
        m_registered = false;
        if (protection) protection->Unlock();
    }
    delete m_mutex;
}

bool IxaThreadLock::Lock(int32_t /*line*/, const char* /*file*/) {
    if (m_mutex)
        m_mutex->Lock();
    else if (!s_threadingStarted.load(std::memory_order_relaxed))
        ++m_noopHolds;
    return true;
}

wxMutexError IxaThreadLock::Unlock() {
    if (m_mutex) return m_mutex->Unlock();
    if (m_noopHolds > 0 && !s_threadingStarted.load(std::memory_order_relaxed)) --m_noopHolds;
    return wxMUTEX_NO_ERROR;
}

bool IxaThreadLock::InitThreading() {
    if (s_threadingReady.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> guard(s_threadingSwitch);
    if (s_threadingStarted.load(std::memory_order_relaxed)) return true;
    // Left unstarted: no thread could run now, and the next start tries again.
    if (!MakeToolkitThreadRecords()) return false;
    s_threadingStarted.store(true, std::memory_order_relaxed);
    listProtection = new IxaThreadLock("IxaThreadLock::listProtection");
    for (IxaThreadLock* lock = s_firstRegistered; lock; lock = lock->m_next) {
        lock->m_mutex = NewMutex();
        // The holds were taken on this thread, the only one there was.
        if (lock->m_mutex)
            for (int32_t i = 0; i < lock->m_noopHolds; ++i) lock->m_mutex->Lock();
        lock->m_noopHolds = 0;
    }
    s_threadingReady.store(true, std::memory_order_release);
    return true;
}

void IxaThreadLock::ShutdownThreading() {
    std::lock_guard<std::mutex> guard(s_threadingSwitch);
    if (!s_threadingStarted.load(std::memory_order_relaxed)) return;
    s_threadingReady.store(false, std::memory_order_relaxed);
    s_threadingStarted.store(false, std::memory_order_relaxed);
    for (IxaThreadLock* lock = s_firstRegistered; lock; lock = lock->m_next) {
        delete lock->m_mutex;
        lock->m_mutex = nullptr;
    }
    delete listProtection;
    listProtection = nullptr;
}

// ---------------------------------------------------------------------------
// Threads

constinit ThreadImpl* ThreadImpl::s_firstThread = nullptr;
IxaThreadLock ThreadImpl::s_threadListLock("ThreadImpl::s_threadListLock");

namespace {

// The toolkit's priorities do not reach the scheduler here, and raising a
// thread's priority needs privileges: classes below normal raise the nice
// value instead, never lowering one the thread inherited.
void ApplyPriorityClass(int32_t priorityClass) {
    int nice;
    switch (priorityClass) {
        case 0: nice = 19; break;
        case 1: nice = 10; break;
        case 2: nice = 5; break;
        default: return;
    }
    const pid_t tid = gettid();
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0 || current >= nice) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

}  // namespace

ThreadImpl::ThreadImpl(IxaThread* owner) : wxThread(wxTHREAD_JOINABLE), m_owner(owner) {
    IxaThreadLocker locker(s_threadListLock, __LINE__, __FILE__);
    m_next = s_firstThread;
    if (m_next) m_next->m_prev = this;
    s_firstThread = this;
}

ThreadImpl::~ThreadImpl() {
    IxaThreadLocker locker(s_threadListLock, __LINE__, __FILE__);
    if (m_prev)
        m_prev->m_next = m_next;
    else
        s_firstThread = m_next;
    if (m_next) m_next->m_prev = m_prev;
}

wxThread::ExitCode ThreadImpl::Entry() {
    if (m_owner->m_alive.load()) {
        ApplyPriorityClass(m_owner->GetPriorityClass());
        m_owner->Run();
    }
    return nullptr;
}

IxaThread::IxaThread() = default;

IxaThread::~IxaThread() {
    m_alive.store(false);
    if (m_impl) {
        Join();
        delete m_impl;
        m_impl = nullptr;
    }
}

wxThreadError IxaThread::Start(int32_t priorityClass) {
    if (m_impl) return wxTHREAD_RUNNING;
    m_priorityClass.store(priorityClass, std::memory_order_relaxed);
    if (!IxaThreadLock::InitThreading()) return wxTHREAD_NO_RESOURCE;
    m_impl = new ThreadImpl(this);
    // The toolkit asserts when asked to run a thread it could not create.
    const wxThreadError created = m_impl->Create(0);
    if (created != wxTHREAD_NO_ERROR) {
        delete m_impl;
        m_impl = nullptr;
        return created;
    }
    SetPriority(priorityClass);
    return m_impl->Run();
}

void IxaThread::SetPriority(int32_t priorityClass) {
    if (!m_impl || m_impl->IsRunning() || priorityClass < 0 || priorityClass > 5) return;
    m_priorityClass.store(priorityClass, std::memory_order_relaxed);
}

wxThreadError IxaThread::Pause() {
    if (!m_impl) return wxTHREAD_NOT_RUNNING;
    m_pauseRequested.store(true);
    const wxThreadError result = m_impl->Pause();
    if (result != wxTHREAD_NO_ERROR) m_pauseRequested.store(m_impl->IsPaused());
    return result;
}

wxThreadError IxaThread::Resume() {
    if (!m_impl) return wxTHREAD_NOT_RUNNING;
    m_pauseRequested.store(false);
    return m_impl->Resume();
}

bool IxaThread::IsPaused() const { return m_impl && m_impl->IsPaused(); }

bool IxaThread::TestDestroy() {
    if (!m_pauseRequested.load(std::memory_order_relaxed)) return false;
    // The toolkit's test may only be called by the thread itself.
    if (!m_impl || wxThread::This() != m_impl) return false;
    return m_impl->TestDestroy();
}

void IxaThread::Join() {
    if (!m_impl || m_joined) return;
    // Waiting for a paused thread would never end.
    if (m_impl->IsPaused()) Resume();
    m_impl->Wait(wxTHREAD_WAIT_BLOCK);
    m_joined = true;
}

IxaThread* IxaThread::GetCurrent() {
    wxThread* self = wxThread::This();
    return self ? FindByWxThread(self) : nullptr;
}

IxaThread* IxaThread::FindByWxThread(const wxThread* thread) {
    if (!thread) return nullptr;
    IxaThreadLocker locker(ThreadImpl::s_threadListLock, __LINE__, __FILE__);
    for (ThreadImpl* impl = ThreadImpl::s_firstThread; impl; impl = impl->m_next)
        if (impl == thread) return impl->m_owner;
    return nullptr;
}

bool IxaThread::IsMainThread() { return wxThread::IsMain(); }

void IxaThread::Sleep(int32_t milliseconds) {
    wxThread::Sleep(static_cast<unsigned long>(std::max<int32_t>(milliseconds, 0)));
}

int32_t IxaThread::GetProcessorCount() { return std::max(wxThread::GetCPUCount(), 1); }
