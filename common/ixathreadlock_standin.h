// STAND-IN, to be deleted when the thread layer lands: the named recursive
// lock and its scoped guard with the thread layer's interface. Includes of
// this file become "base/threads.h"; nothing else changes.
#pragma once

#include <wx/thread.h>

#include <cstdint>
#include <mutex>

class IxaThreadLock {
public:
    // The name states the lock's role and is not kept.
    explicit IxaThreadLock(const char* /*name*/) {}
    IxaThreadLock() : IxaThreadLock("unnamed lock") {}
    IxaThreadLock(const IxaThreadLock&) = delete;
    IxaThreadLock& operator=(const IxaThreadLock&) = delete;
    virtual ~IxaThreadLock() = default;

    bool Lock(int32_t /*line*/, const char* /*file*/) {
        m_mutex.lock();
        return true;
    }
    wxMutexError Unlock() {
        m_mutex.unlock();
        return wxMUTEX_NO_ERROR;
    }

private:
    std::recursive_mutex m_mutex;
};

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
