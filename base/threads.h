// Worker threads and named recursive locks.
//
// The program lives in a plug-in module whose static objects, locks included,
// are built when the host loads it. Locks made before the first thread starts
// cost nothing; the first IxaThread::Start gives each of them a recursive
// mutex, and IxaThreadLock::ShutdownThreading takes the mutexes away again so
// the next run of the plug-in in the same process starts afresh.
#pragma once

#include <wx/thread.h>

#include <atomic>
#include <cstdint>

// A named recursive lock. The name states the lock's role and is not kept.
// Lock always waits without limit; the owner may lock again and must unlock
// as often as it locked.
class IxaThreadLock {
public:
    explicit IxaThreadLock(const char* name);
    IxaThreadLock() : IxaThreadLock("unnamed lock") {}
    IxaThreadLock(const IxaThreadLock&) = delete;
    IxaThreadLock& operator=(const IxaThreadLock&) = delete;
    virtual ~IxaThreadLock();

    // The call site's source line and file (-1 and "unknown" when it has
    // none) are for the reader of the call and are not used. Returns true.
    bool Lock(int32_t line, const char* file);
    // The toolkit's mutex error code; 0 while the lock is a no-op.
    wxMutexError Unlock();

    // Gives every lock made so far a recursive mutex; only the first call
    // after load or after a shutdown acts, and calls on several threads at
    // once wait for it. Called by IxaThread::Start before any other thread of
    // the program exists. False, with threading left unstarted, when the
    // system refuses a thread; a later call tries again.
    [[nodiscard]] static bool InitThreading();
    // Turns the locks made before threading started back into no-ops; called
    // after the last thread of a run has ended.
    static void ShutdownThreading();

private:
    wxMutex* m_mutex = nullptr;
    IxaThreadLock* m_next = nullptr;
    IxaThreadLock* m_prev = nullptr;
    bool m_registered = false;
    // Holds taken while a no-op, so that threading starting inside such a
    // scope leaves the new mutex held as often as the scope will unlock it.
    int32_t m_noopHolds = 0;

    static wxMutex* NewMutex();

    // Constant-initialised: locks in other files register from their static
    // initialisers, in any order.
    static constinit std::atomic<bool> s_threadingStarted;
    static constinit IxaThreadLock* s_firstRegistered;
    static constinit IxaThreadLock* s_lastRegistered;
    static constinit IxaThreadLock* listProtection;
};

// The toolkit keeps its per-thread records in a list whose lock it makes
// lazily, on the first thread other than the main one that needs a record
// (every thread the toolkit starts, and any thread that logs). Made while
// other threads start, that lock's construction is ordered with their use of
// it only inside the toolkit, where the thread sanitizer cannot see it. This
// makes it on a short thread of its own, with the toolkit initialised and
// before a second thread exists: InitThreading calls it, and so do programs
// whose own threads use the toolkit first. False, with nothing made, when the
// system refuses the thread.
[[nodiscard]] bool MakeToolkitThreadRecords();

// Holds a lock for its scope.
class IxaThreadLocker {
public:
    IxaThreadLocker(IxaThreadLock* lock, int32_t line, const char* file) : m_lock(lock) {
        m_lock->Lock(line, file);
    }
    IxaThreadLocker(IxaThreadLock& lock, int32_t line, const char* file)
        : IxaThreadLocker(&lock, line, file) {}
    IxaThreadLocker(const IxaThreadLocker&) = delete;
    IxaThreadLocker& operator=(const IxaThreadLocker&) = delete;
    ~IxaThreadLocker() { m_lock->Unlock(); }

private:
    IxaThreadLock* m_lock;
};

class ThreadImpl;

// Base of every worker thread; a subclass implements Run.
//
// A subclass's own members are destroyed before this base destructor waits
// for the thread, so a subclass whose Run uses them calls Join (after asking
// Run to stop through its own flag) in its destructor or before deleting it.
class IxaThread {
public:
    IxaThread();
    IxaThread(const IxaThread&) = delete;
    IxaThread& operator=(const IxaThread&) = delete;
    // Resumes the thread when paused, waits until Run has returned, frees
    // the toolkit thread. A thread that had not yet entered Run never runs it.
    virtual ~IxaThread();

    // The thread body, run on the new thread.
    virtual void Run() = 0;

    // Starts the thread at a priority class from 0 (lowest) to 5 (highest),
    // 3 being normal. Returns the toolkit's error code (wxTHREAD_NO_ERROR on
    // success; wxTHREAD_NO_RESOURCE when the system refuses a thread). A
    // thread object is started once; after a failed start it may try again.
    wxThreadError Start(int32_t priorityClass);
    // Takes a new priority class while the toolkit thread exists but is not
    // running (inside Start, or paused); ignored otherwise and for classes
    // outside 0 to 5. Classes below normal raise the thread's nice value when
    // it starts (0: 19, 1: 10, 2: 5); a later change is only remembered.
    void SetPriority(int32_t priorityClass);
    int32_t GetPriorityClass() const { return m_priorityClass.load(std::memory_order_relaxed); }

    // Pausing is cooperative: the thread stops in its next TestDestroy.
    wxThreadError Pause();
    wxThreadError Resume();
    bool IsPaused() const;
    // Whether a pause has been asked for and not yet resumed: one atomic load,
    // for other threads that pause cooperatively along with this one.
    bool IsPauseRequested() const { return m_pauseRequested.load(std::memory_order_relaxed); }
    // Polled by the thread itself, often (once per output pixel): cheap unless
    // a pause was asked for, where it blocks until resumed. False on any
    // other thread. Never true here, since no toolkit deletion is requested:
    // callers keep their own stop flags.
    bool TestDestroy();

    // Resumes the thread when paused and waits until Run has returned.
    // Does nothing when the thread was never started or is already joined.
    void Join();

    // The toolkit thread (null before Start); its IsAlive() tells whether Run
    // is still running.
    ThreadImpl* GetImpl() const { return m_impl; }

    // The IxaThread running the calling thread; null on the main thread and on
    // threads no IxaThread started.
    static IxaThread* GetCurrent();
    static IxaThread* FindByWxThread(const wxThread* thread);
    // True on the thread that initialised the toolkit's thread support, and
    // on every thread before that.
    static bool IsMainThread();
    static void Sleep(int32_t milliseconds);
    // At least 1.
    static int32_t GetProcessorCount();

private:
    friend class ThreadImpl;

    std::atomic<int32_t> m_priorityClass{3};
    std::atomic<bool> m_alive{true};
    std::atomic<bool> m_pauseRequested{false};
    bool m_joined = false;
    ThreadImpl* m_impl = nullptr;
};

// A joinable toolkit thread that runs its owner's body. Every live object is
// in a list (newest first) guarded by s_threadListLock.
class ThreadImpl : public wxThread {
public:
    explicit ThreadImpl(IxaThread* owner);
    ~ThreadImpl() override;

    IxaThread* GetOwner() const { return m_owner; }

protected:
    ExitCode Entry() override;

private:
    friend class IxaThread;

    IxaThread* m_owner;
    ThreadImpl* m_next = nullptr;
    ThreadImpl* m_prev = nullptr;

    static constinit ThreadImpl* s_firstThread;
    static IxaThreadLock s_threadListLock;
};
