// A resize method for the save tests: copies the source row for row (nearest
// pixel), polling before each row, and can be held before one row until the
// test lets it go, so a test decides when a running job goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/common/test_doubles.h"

namespace testdoubles {

// Holds the worker before one row. While held it keeps polling the job, so a
// pause stops it and an abort ends it as in a real pass.
class RowLatch {
public:
    // Holds before the row from now on (-1: never).
    void Arm(int row) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_row = row;
        m_open = false;
        m_reached = false;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool Reached() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }
    // Worker: false when the job was aborted while held.
    bool Pass(int row, ResizeBase* job) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (row != m_row) return true;
        m_reached = true;
        while (!m_open) {
            // Never poll with the lock held: a paused poll waits for the main
            // thread, which may be opening the latch.
            lock.unlock();
            if (job->TestAbort()) return false;
            lock.lock();
            m_changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return m_open; });
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_row = -1;
    bool m_open = true;
    bool m_reached = false;
};

class CopyMethod : public TestMethod {
public:
    explicit CopyMethod(MethodSpec spec) : TestMethod(spec), m_spec(spec) {}
    Filter* CreateNew() const override { return new CopyMethod(m_spec); }
    // The share of rows written, unless the test sets another while the
    // method is held.
    float GetProgress() override { return progress; }
    float GetTotalProgress() override { return progress; }
    void Resample(ImageAccessor* source, const FloatRect&, ImageAccessor* destination, const IntRect& destRect,
                  ResizeBase* job, bool, int32_t) override {
        const int32_t sw = source->GetWidth(), sh = source->GetHeight();
        const size_t pixel = static_cast<size_t>(source->GetFormat().GetBytesPerPixel());
        std::vector<uint8_t> in(pixel * sw), out(pixel * destRect.width);
        progress = 0;
        for (int32_t y = 0; y < destRect.height; ++y) {
            if (holdUntilAbort && y == 2) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!job->TestAbort() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (job->TestAbort()) return;
            if (stopAtRow == y) return;  // a method that gives up without a word
            if (!latch.Pass(y, job)) return;
            source->ReadRow(0, static_cast<int32_t>(static_cast<int64_t>(y) * sh / destRect.height), sw, in.data(), this);
            for (int32_t x = 0; x < destRect.width; ++x)
                std::memcpy(out.data() + pixel * x, in.data() + pixel * (static_cast<int64_t>(x) * sw / destRect.width), pixel);
            destination->WriteRow(0, y, destRect.width, out.data(), this);
            ++rowsDone;
            progress = static_cast<float>(y + 1) / static_cast<float>(destRect.height);
        }
    }
    static inline std::atomic<int> rowsDone{0};
    static inline int stopAtRow = -1;
    static inline std::atomic<float> progress{0};
    static inline RowLatch latch;
    // Waits mid-image for an abort, so the progress poll gets its turn.
    static inline bool holdUntilAbort = false;

private:
    MethodSpec m_spec;
};

}  // namespace testdoubles
