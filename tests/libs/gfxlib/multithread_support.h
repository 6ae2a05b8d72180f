// A test-local manager, host, filter and recording output for the
// multi-threaded filter runs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/gfxlib/multithread.h"

namespace mttest {

// Mixes the two coordinates into one 32-bit value with multiplies and shifts. Being a pure
// function of (x, y), it lets InputValue and OutputValue recompute the expected pixel anywhere
// without storing a reference image.
inline uint32_t Hash(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// The input pixel at (x, y) and the value the filter makes of it.
inline uint32_t InputValue(int32_t x, int32_t y) { return Hash(x, y) | 0xFF000000u; }
// XORs only the low 24 bits, so the top byte forced on by InputValue stays set. TestFilter applies
// the same XOR to the row it reads, which is why every check compares against this function.
inline uint32_t OutputValue(int32_t x, int32_t y) { return InputValue(x, y) ^ 0x00A5A5A5u; }

// Whole rows only, in order, one call at a time; optionally blocking.
class RecordingOutput : public ImageAccessor {
public:
    // Pixels start at 0, so a row that was never written reads back as zero, which the abort and
    // collector tests rely on.
    RecordingOutput(int32_t width, int32_t height)
        : m_width(width), m_height(height), pixels(static_cast<size_t>(width) * height, 0) {}
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    // fetch_add returns the previous count, so a non-zero value means another WriteRow is still
    // inside and the calls overlapped. The order check requires each row to span the whole run and
    // to come next in sequence: after 3 rows of a run starting at y 0, only y 3 passes. The copy
    // assumes 4 bytes per pixel and is skipped for pieces outside the image. rowsWritten rises
    // only after the copy, so a reader that sees the new count also sees the pixels.
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void*) override {
        if (inFlight.fetch_add(1) != 0) ++errors;
        if (onWrite) onWrite(y);
        if (x != run.x || width != run.width || y != run.y + rowsWritten.load()) ++errors;
        if (y >= 0 && y < m_height && x >= 0 && x + width <= m_width)
            std::memcpy(&pixels[static_cast<size_t>(y) * m_width + x], source, static_cast<size_t>(width) * 4);
        rowsWritten.fetch_add(1);
        inFlight.fetch_sub(1);
    }
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * m_width + x]; }

    // Must be set before rows arrive, or every row counts as an error; RunOnce and CollectorRig
    // set it.
    IntRect run;
    std::atomic<int32_t> rowsWritten{0};
    std::atomic<int32_t> errors{0};
    std::atomic<int32_t> inFlight{0};
    // Called while inFlight is held and before rowsWritten rises, so a hook that blocks keeps the
    // row uncounted and the call open.
    std::function<void(int32_t)> onWrite;

private:
    int32_t m_width, m_height;

public:
    std::vector<uint32_t> pixels;
};

class TestHost : public MultiThreadGfxFilterHost {
public:
    // Fills every pixel with InputValue so filters read known data.
    TestHost(MultiThreadGfxFilterManager* manager, int32_t width, int32_t height)
        : MultiThreadGfxFilterHost(manager), image(width, height, PixelFormat::FromCode(22)), input(&image, 0) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) image.SetPixel(x, y, InputValue(x, y));
    }
    // Ignores the index: every request gets the same accessor.
    ImageAccessor* GetInputAccessor(int32_t) override { return &input; }

    IxaImage image;
    IxaImageAccessor input;
};

// Reads its input row, writes OutputValue; optional delay per row.
class TestFilter : public GfxFilter {
public:
    // Must run before ProcessRow, which reads through m_input.
    void Prepare() override { m_input = m_host->GetInput(0, m_threadIndex); }
    // A null output buffer skips the row with no commit. When shuffle is set, rows with Hash(x, y)
    // % 5 == 0 yield to vary the order in which threads commit; a row delay takes precedence over
    // the yield.
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override {
        m_row.resize(static_cast<size_t>(width));
        m_input->ReadRowEdged(x, y, width, m_row.data(), this);
        auto* out = static_cast<uint32_t*>(output->GetRowBuffer(x, y, width, this));
        if (!out) return;
        for (int32_t i = 0; i < width; ++i) out[i] = m_row[i] ^ 0x00A5A5A5u;
        if (rowDelayMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(rowDelayMicros));
        else if (shuffle && Hash(x, y) % 5 == 0) std::this_thread::yield();
        output->CommitRow(this);
    }

    // Static, so each setting applies to every filter in every later test until reset.
    static inline std::atomic<int32_t> rowDelayMicros{0};
    static inline std::atomic<bool> shuffle{false};

private:
    ImageAccessor* m_input = nullptr;
    std::vector<uint32_t> m_row;
};

class TestManager : public MultiThreadGfxFilterManager {
public:
    TestManager(int32_t width, int32_t height, const char* description = "\x01" "id" "\x02" "0x1")
        : desc(description), host(this, width, height) {}

    MultiThreadGfxFilterHost* GetHost() override { return &host; }
    // Records the thread argument of each creation; one-thread runs show -1, and three workers
    // show 0, 1, 2.
    GfxFilter* CreateFilter(MultiThreadGfxFilterHost* h, int32_t index, int32_t thread) override {
        if (index != 0) return nullptr;
        ++created;
        threadIndices.push_back(thread);
        return CreateGfxFilter<TestFilter>(h, thread);
    }
    const FilterDescription* GetDescription(int32_t index) override { return index == 0 ? &desc : nullptr; }
    void DeleteFilter(int32_t, GfxFilter* filter) override { delete filter; }
    // pollsAfterAbort counts polls made after an abort was already reported. With abortAfterPolls
    // 50, poll 51 makes polls exceed 50 and is the first to return true.
    bool IsAborted() override {
        ++polls;
        if (afterAbort) ++pollsAfterAbort;
        if (IxaThread* self = IxaThread::GetCurrent()) self->TestDestroy();
        if (abortAfterPolls >= 0 && polls > abortAfterPolls) afterAbort = true;
        return afterAbort;
    }
    // Guarded by a lock for calls from several threads. overReports counts reports that claim more
    // rows than the output has received.
    void SetProgress(double fraction, int32_t rows) override {
        std::lock_guard<std::mutex> lock(progressLock);
        lastFraction = fraction;
        lastRows = rows;
        ++reports;
        if (output && rows > output->rowsWritten.load()) ++overReports;
    }
    // startCalls++ compares the old value, so failStartAt 2 fails the third call only; every other
    // call goes to the base class.
    bool StartThread(GfxFilterThread* thread, int32_t priority) override {
        if (failStartAt >= 0 && startCalls++ == failStartAt) return false;
        return MultiThreadGfxFilterManager::StartThread(thread, priority);
    }

    FilterDescription desc;
    TestHost host;
    // Only when set does SetProgress count overReports.
    RecordingOutput* output = nullptr;
    std::vector<int32_t> threadIndices;
    int32_t created = 0;
    int32_t polls = 0;
    int32_t pollsAfterAbort = 0;
    int32_t abortAfterPolls = -1;
    bool afterAbort = false;
    int32_t failStartAt = -1;
    int32_t startCalls = 0;
    std::mutex progressLock;
    double lastFraction = 0.0;
    int32_t lastRows = 0;
    int32_t reports = 0;
    int32_t overReports = 0;
};

}  // namespace mttest
