#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "base/threads.h"
#include "tests/base/functionthread.h"

namespace {

// Built by the static initialisers, before any thread exists, like the
// program's own static locks.
IxaThreadLock g_staticLock("test::staticLock");

// A second thread that takes a lock and reports what it found behind it.
struct LockProbe {
    std::latch trying{1};
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    int shared = 0;  // written by the test while holding the probed lock
    int seen = -1;

    void Body(IxaThreadLock& lock) {
        trying.count_down();
        lock.Lock(__LINE__, __FILE__);
        {
            std::lock_guard<std::mutex> g(m);
            entered = true;
        }
        cv.notify_all();
        seen = shared;
        lock.Unlock();
    }

    bool EntersWithin(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, wait, [this] { return entered; });
    }
    // Not needed for a working lock, whose holder always passes: gives a lock
    // that fails to exclude a chance to let the probe in.
    bool EntersWhileHeld() { return EntersWithin(std::chrono::milliseconds(20)); }
};

// Whether a thread that no IxaThread started (so threading stays as it is)
// takes the lock while this thread holds it. A no-op lets it in at once.
bool OtherGetsInWhileHeld(IxaThreadLock& lock, std::chrono::milliseconds wait) {
    LockProbe probe;
    lock.Lock(__LINE__, __FILE__);
    std::thread other([&] { probe.Body(lock); });
    const bool entered = probe.EntersWithin(wait);
    // The probe's no-op release comes before ours.
    if (entered) other.join();
    lock.Unlock();
    if (!entered) other.join();
    return entered;
}
// Whether a probe blocked on the lock gets in; if not, this thread lets go of
// the holds it has left so that the probe can end.
bool FreeForOthers(IxaThreadLock& lock, LockProbe& probe) {
    if (probe.EntersWithin(std::chrono::seconds(30))) return true;
    for (int i = 0; i < 16 && lock.Unlock() == wxMUTEX_NO_ERROR; ++i) {
    }
    return false;
}
bool IsNoOp(IxaThreadLock& lock) { return OtherGetsInWhileHeld(lock, std::chrono::seconds(30)); }
bool Excludes(IxaThreadLock& lock) {
    return !OtherGetsInWhileHeld(lock, std::chrono::milliseconds(20));
}

// The system refusing every new thread, as a process at its limit of threads
// or memory does: the default stack asked for from now on is larger than the
// address space. The default comes back when this goes.
class ThreadRefusal {
public:
    ThreadRefusal() {
        m_saved = pthread_getattr_default_np(&m_default) == 0;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        if (m_saved && pthread_attr_setstacksize(&huge, std::size_t{1} << 50) == 0)
            pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadRefusal() {
        if (!m_saved) return;
        pthread_setattr_default_np(&m_default);
        pthread_attr_destroy(&m_default);
    }
    ThreadRefusal(const ThreadRefusal&) = delete;
    ThreadRefusal& operator=(const ThreadRefusal&) = delete;

    bool Refuses() const {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, +[](void*) -> void* { return nullptr; }, nullptr) != 0) return true;
        pthread_join(thread, nullptr);
        return false;
    }

private:
    pthread_attr_t m_default;
    bool m_saved = false;
};

int OwnNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno ? -100 : nice;
}

class ThreadsTest : public ::testing::Test {
protected:
    // Every test starts and ends with threading shut down, as in a fresh host.
    void SetUp() override { IxaThreadLock::ShutdownThreading(); }
    void TearDown() override { IxaThreadLock::ShutdownThreading(); }
};

TEST_F(ThreadsTest, StaticLockCyclesThroughTwoRuns) {
    // No-op: locking costs nothing and unlocking reports nothing, even when
    // unbalanced.
    EXPECT_TRUE(g_staticLock.Lock(-1, "unknown"));
    EXPECT_EQ(g_staticLock.Unlock(), wxMUTEX_NO_ERROR);
    EXPECT_EQ(g_staticLock.Unlock(), wxMUTEX_NO_ERROR);
    EXPECT_TRUE(IsNoOp(g_staticLock));

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        LockProbe probe;
        FunctionThread thread([&] { probe.Body(g_staticLock); });
        std::unique_ptr<IxaThreadLock> late;
        {
            // Taken while still a no-op; threading starts inside the scope,
            // which must stay protected.
            IxaThreadLocker outer(g_staticLock, __LINE__, __FILE__);
            IxaThreadLocker inner(&g_staticLock, __LINE__, __FILE__);
            ASSERT_EQ(thread.Start(3), wxTHREAD_NO_ERROR);
            probe.trying.wait();
            EXPECT_FALSE(probe.EntersWhileHeld());
            probe.shared = 1;
            late = std::make_unique<IxaThreadLock>("test::late");
        }
        // The probe finishing shows the scope let go of every hold.
        thread.Join();
        EXPECT_EQ(probe.seen, 1);

        IxaThreadLock::ShutdownThreading();
        EXPECT_TRUE(IsNoOp(g_staticLock));
        // A lock made while threading ran keeps its mutex until it goes.
        EXPECT_TRUE(Excludes(*late));
        late.reset();
    }
}

TEST_F(ThreadsTest, RecursiveLockNeedsAsManyUnlocks) {
    for (bool madeBeforeStart : {true, false}) {
        SCOPED_TRACE(madeBeforeStart);
        IxaThreadLock::ShutdownThreading();
        std::unique_ptr<IxaThreadLock> lock;
        if (madeBeforeStart) {
            // The first hold is counted while a no-op, the second is real.
            lock = std::make_unique<IxaThreadLock>("test::recursive");
            lock->Lock(__LINE__, __FILE__);
            ASSERT_TRUE(IxaThreadLock::InitThreading());
        } else {
            ASSERT_TRUE(IxaThreadLock::InitThreading());
            lock = std::make_unique<IxaThreadLock>();
            lock->Lock(__LINE__, __FILE__);
        }
        lock->Lock(__LINE__, __FILE__);

        LockProbe probe;
        FunctionThread thread([&] { probe.Body(*lock); });
        ASSERT_EQ(thread.Start(3), wxTHREAD_NO_ERROR);
        probe.trying.wait();
        EXPECT_EQ(lock->Unlock(), wxMUTEX_NO_ERROR);
        EXPECT_FALSE(probe.EntersWhileHeld());
        probe.shared = 1;
        EXPECT_EQ(lock->Unlock(), wxMUTEX_NO_ERROR);
        thread.Join();
        EXPECT_EQ(probe.seen, 1);
    }
}

TEST_F(ThreadsTest, HoldsBeforeStartAreReplayedOnce) {
    IxaThreadLock lock("test::holds");
    lock.Lock(__LINE__, __FILE__);
    lock.Lock(__LINE__, __FILE__);
    lock.Lock(__LINE__, __FILE__);
    EXPECT_EQ(lock.Unlock(), wxMUTEX_NO_ERROR);
    ASSERT_TRUE(IxaThreadLock::InitThreading());

    // Two holds are left, now real.
    LockProbe probe;
    std::thread other([&] { probe.Body(lock); });
    probe.trying.wait();
    EXPECT_FALSE(probe.EntersWhileHeld());
    EXPECT_EQ(lock.Unlock(), wxMUTEX_NO_ERROR);
    EXPECT_FALSE(probe.EntersWhileHeld());
    probe.shared = 1;
    EXPECT_EQ(lock.Unlock(), wxMUTEX_NO_ERROR);
    EXPECT_TRUE(FreeForOthers(lock, probe));
    other.join();
    EXPECT_EQ(probe.seen, 1);

    // The next run starts from no holds.
    IxaThreadLock::ShutdownThreading();
    ASSERT_TRUE(IxaThreadLock::InitThreading());
    LockProbe again;
    std::thread another([&] { again.Body(lock); });
    EXPECT_TRUE(FreeForOthers(lock, again));
    another.join();
}

TEST_F(ThreadsTest, ThreadingStartedOnSeveralThreadsAtOnceStartsOnce) {
    // Threads of the program's own start threads too: the first of them
    // gives the locks their mutexes, the others wait for it. Made twice, a
    // lock's mutex would be written by two threads and the first one lost.
    std::atomic<int> failed{0};
    for (int round = 0; round < 40; ++round) {
        IxaThreadLock::ShutdownThreading();
        std::latch start(8);
        std::vector<std::thread> starters;
        for (int i = 0; i < 8; ++i)
            starters.emplace_back([&start, &failed] {
                start.arrive_and_wait();
                if (!IxaThreadLock::InitThreading()) ++failed;
            });
        for (std::thread& starter : starters) starter.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(Excludes(g_staticLock));
}

TEST_F(ThreadsTest, AStartTheSystemRefusesFailsAndALaterOneRuns) {
    // Refused at the first start, which starts threading, and at a start
    // once threading runs, which needs only the toolkit's thread.
    for (const bool threadingRunning : {false, true}) {
        SCOPED_TRACE(threadingRunning);
        IxaThreadLock::ShutdownThreading();
        if (threadingRunning) {
            ASSERT_TRUE(IxaThreadLock::InitThreading());
        }
        std::atomic<int> runs{0};
        FunctionThread thread([&] { ++runs; });
        {
            ThreadRefusal refusal;
            if (!refusal.Refuses()) {
                GTEST_SKIP() << "the system gives threads whatever their stack";
            }
            EXPECT_EQ(thread.Start(3), wxTHREAD_NO_RESOURCE);
            EXPECT_EQ(thread.GetImpl(), nullptr);
            EXPECT_FALSE(MakeToolkitThreadRecords());
        }
        // Threading is as it was: the locks made before are still no-ops
        // when the refused start was the first.
        EXPECT_EQ(Excludes(g_staticLock), threadingRunning);
        // The same object starts once the system gives threads again.
        ASSERT_EQ(thread.Start(3), wxTHREAD_NO_ERROR);
        thread.Join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_TRUE(Excludes(g_staticLock));
    }
}

TEST_F(ThreadsTest, CurrentAndMainThread) {
    EXPECT_EQ(IxaThread::GetCurrent(), nullptr);
    EXPECT_TRUE(IxaThread::IsMainThread());
    EXPECT_EQ(IxaThread::FindByWxThread(nullptr), nullptr);

    // Two threads alive at once, each finding itself in the live list.
    std::latch bothRunning(2);
    IxaThread* seen[2] = {nullptr, nullptr};
    bool onMain[2] = {true, true};
    FunctionThread a([&] {
        bothRunning.arrive_and_wait();
        seen[0] = IxaThread::GetCurrent();
        onMain[0] = IxaThread::IsMainThread();
    });
    FunctionThread b([&] {
        bothRunning.arrive_and_wait();
        seen[1] = IxaThread::GetCurrent();
        onMain[1] = IxaThread::IsMainThread();
    });
    ASSERT_EQ(a.Start(3), wxTHREAD_NO_ERROR);
    ASSERT_EQ(b.Start(3), wxTHREAD_NO_ERROR);
    EXPECT_EQ(IxaThread::FindByWxThread(a.GetImpl()), &a);
    EXPECT_EQ(IxaThread::FindByWxThread(b.GetImpl()), &b);
    a.Join();
    b.Join();
    EXPECT_EQ(seen[0], &a);
    EXPECT_EQ(seen[1], &b);
    EXPECT_FALSE(onMain[0]);
    EXPECT_FALSE(onMain[1]);

    // A thread no IxaThread started.
    IxaThread* foreignCurrent = &a;
    bool foreignMain = true;
    std::thread foreign([&] {
        foreignCurrent = IxaThread::GetCurrent();
        foreignMain = IxaThread::IsMainThread();
    });
    foreign.join();
    EXPECT_EQ(foreignCurrent, nullptr);
    EXPECT_FALSE(foreignMain);

    EXPECT_EQ(IxaThread::GetCurrent(), nullptr);
    EXPECT_GE(IxaThread::GetProcessorCount(), 1);
    IxaThread::Sleep(0);
    IxaThread::Sleep(-5);
}

TEST_F(ThreadsTest, NeverStartedThread) {
    bool ran = false;
    {
        FunctionThread thread([&] { ran = true; });
        EXPECT_EQ(thread.GetImpl(), nullptr);
        EXPECT_EQ(thread.GetPriorityClass(), 3);
        thread.SetPriority(0);  // no toolkit thread yet: ignored
        EXPECT_EQ(thread.GetPriorityClass(), 3);
        EXPECT_FALSE(thread.IsPaused());
        EXPECT_FALSE(thread.TestDestroy());
        EXPECT_NE(thread.Pause(), wxTHREAD_NO_ERROR);
        EXPECT_NE(thread.Resume(), wxTHREAD_NO_ERROR);
        thread.Join();
    }
    EXPECT_FALSE(ran);
}

TEST_F(ThreadsTest, JoinThenDestroy) {
    std::latch release(1);
    std::atomic<int> runs{0};
    auto thread = std::make_unique<FunctionThread>([&] {
        release.wait();
        ++runs;
    });
    ASSERT_EQ(thread->Start(3), wxTHREAD_NO_ERROR);
    ASSERT_NE(thread->GetImpl(), nullptr);
    EXPECT_TRUE(thread->GetImpl()->IsAlive());
    EXPECT_EQ(thread->Start(3), wxTHREAD_RUNNING);  // started once
    release.count_down();
    thread->Join();
    EXPECT_FALSE(thread->GetImpl()->IsAlive());
    EXPECT_EQ(runs.load(), 1);
    thread->Join();
    thread.reset();
    EXPECT_EQ(runs.load(), 1);
}

// Polls TestDestroy once per token it is given, counting the polls begun and
// ended, until told to stop.
struct PollingWorker {
    std::counting_semaphore<> tokens{0};
    std::mutex m;
    std::condition_variable cv;
    int begun = 0;
    int ended = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> destroyAnswered{false};

    void Body(IxaThread& self) {
        while (true) {
            tokens.acquire();
            if (stop.load()) return;
            Count(begun);
            if (self.TestDestroy()) destroyAnswered = true;
            Count(ended);
        }
    }
    void Count(int& counter) {
        {
            std::lock_guard<std::mutex> g(m);
            ++counter;
        }
        cv.notify_all();
    }
    // Gives one token and waits until the poll it allows has begun.
    void Poll() {
        std::unique_lock<std::mutex> g(m);
        const int target = begun + 1;
        tokens.release();
        cv.wait(g, [&] { return begun >= target; });
    }
    void WaitForEnded(int n) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return ended >= n; });
    }
    int Ended() {
        std::lock_guard<std::mutex> g(m);
        return ended;
    }
};

TEST_F(ThreadsTest, PauseResumeAndDestroyWhilePaused) {
    PollingWorker worker;
    auto thread = std::make_unique<FunctionThread>([&] { worker.Body(*IxaThread::GetCurrent()); });
    ASSERT_EQ(thread->Start(3), wxTHREAD_NO_ERROR);
    worker.Poll();
    worker.WaitForEnded(1);  // not paused: the poll returns at once

    ASSERT_EQ(thread->Pause(), wxTHREAD_NO_ERROR);
    EXPECT_TRUE(thread->IsPaused());
    // Asked from another thread: no answer from the toolkit, no assertion.
    EXPECT_FALSE(thread->TestDestroy());
    worker.Poll();
    EXPECT_EQ(worker.Ended(), 1);  // the poll holds the worker until resumed
    ASSERT_EQ(thread->Resume(), wxTHREAD_NO_ERROR);
    EXPECT_FALSE(thread->IsPaused());
    worker.WaitForEnded(2);

    ASSERT_EQ(thread->Pause(), wxTHREAD_NO_ERROR);
    worker.Poll();
    worker.stop = true;
    worker.tokens.release();
    thread.reset();  // must resume the worker before waiting for it
    EXPECT_EQ(worker.Ended(), 3);
    EXPECT_FALSE(worker.destroyAnswered.load());
}

TEST_F(ThreadsTest, PriorityClassAndNiceValue) {
    const int base = OwnNice();
    ASSERT_NE(base, -100);
    struct Case {
        int priorityClass;
        int nice;
    };
    const Case cases[] = {{0, 19}, {1, 10}, {2, 5}, {3, base}, {4, base}, {5, base}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priorityClass);
        int nice = -100;
        int priorityClass = -1;
        FunctionThread thread([&] {
            nice = OwnNice();
            priorityClass = IxaThread::GetCurrent()->GetPriorityClass();
        });
        ASSERT_EQ(thread.Start(c.priorityClass), wxTHREAD_NO_ERROR);
        thread.Join();
        // A thread never gets a lower nice value than the one it inherits.
        EXPECT_EQ(nice, std::max(base, c.nice));
        EXPECT_EQ(priorityClass, c.priorityClass);
    }
    EXPECT_EQ(OwnNice(), base);
}

TEST_F(ThreadsTest, PriorityChangesOnlyWhileNotRunning) {
    std::latch release(1);
    FunctionThread thread([&] { release.wait(); });
    ASSERT_EQ(thread.Start(3), wxTHREAD_NO_ERROR);
    thread.SetPriority(0);  // running: ignored
    EXPECT_EQ(thread.GetPriorityClass(), 3);
    ASSERT_EQ(thread.Pause(), wxTHREAD_NO_ERROR);
    thread.SetPriority(6);  // out of range: ignored
    EXPECT_EQ(thread.GetPriorityClass(), 3);
    thread.SetPriority(1);  // paused: remembered
    EXPECT_EQ(thread.GetPriorityClass(), 1);
    release.count_down();
}

}  // namespace
