// Makes row buffers (ByteBuffer blocks) run out: while an object lives, the
// new blocks first .. first + count - 1 (counted from 0, on any thread) are
// refused and the others are had.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/bytebuffer.h"

class FailingAllocations {
public:
    explicit FailingAllocations(int64_t first, int64_t count = INT64_MAX) {
        s_first.store(first);
        s_end.store(count > INT64_MAX - first ? INT64_MAX : first + count);
        s_calls.store(0);
        ByteBuffer::SetFailureHook(&Hook);
    }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    ~FailingAllocations() { ByteBuffer::SetFailureHook(nullptr); }

    // Blocks asked for so far.
    static int64_t Calls() { return s_calls.load(); }

private:
    static bool Hook(uint64_t) {
        const int64_t call = s_calls.fetch_add(1);
        return call >= s_first.load() && call < s_end.load();
    }

    static inline std::atomic<int64_t> s_first{0};
    static inline std::atomic<int64_t> s_end{0};
    static inline std::atomic<int64_t> s_calls{0};
};
