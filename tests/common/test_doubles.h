// Test doubles of the resize engine's neighbours: a job, a clamping source
// accessor, a destination that keeps its rows in memory and gives them back,
// and a configurable resize method.
//
// The two accessors work on rows of unsigned 16-bit samples: their working
// format is a custom format of that many 16-bit channels.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/fourcc.h"
#include "base/imageaccessor.h"
#include "base/ixaimage.h"
#include "common/resamplers/filter.h"
#include "common/resizebase.h"
#include "formats/imageinfo.h"

namespace testdoubles {

// channels 16-bit samples per pixel.
inline PixelFormat SampleFormat(int32_t channels) {
    return PixelFormat().InitCustom((static_cast<uint32_t>(channels) << 3) | 2);
}

// A job whose preview-cache answer, progress handling and stop request are
// set by the test.
class TestJob : public ResizeBase {
public:
    explicit TestJob(bool preview, bool threaded = true, bool withTimer = true)
        : ResizeBase(threaded, withTimer), m_preview(preview) {}

    void DoProcessCleanUp() override {}
    void OnStart() override {}
    void OnStop() override {}
    void OnFinished() override {}
    bool UsePreviewCache() override { return m_preview; }
    bool OnProgress(float pass, float total) override {
        ++progressCalls;
        lastPass = pass;
        lastTotal = total;
        return abortOnProgress;
    }
    bool TestDestroy() override {
        ++destroyChecks;
        return stopRequested.load();
    }
    // As the thread layer's stop request: TestDestroy turns true and the next
    // TestAbort is told to look.
    void RequestStop() {
        stopRequested = true;
        RequestAbortCheck();
    }

    int progressCalls = 0;
    float lastPass = -1, lastTotal = -1;
    bool abortOnProgress = false;
    std::atomic<int> destroyChecks{0};
    std::atomic<bool> stopRequested{false};

private:
    bool m_preview;
};

// The document's method into the job's destination raster, in the raster's
// own format, on the caller's thread and without the preview cache.
class RasterJob : public ResizeBase {
public:
    RasterJob() : ResizeBase(false, false) {}
    ImageLine* GetLineBuffer(int32_t row) override {
        m_lineBuffer->SetData(GetDestImage()->GetPixelAddress(0, row));
        return m_lineBuffer;
    }
    PixelFormat GetOutputPixelFormat() override { return GetDestImage()->GetFormat(); }
    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
    void DoProcessCleanUp() override {}
};

// A job whose TestAbort turns true at the given poll.
class AbortAtPollJob : public ResizeBase {
public:
    explicit AbortAtPollJob(int64_t poll, bool preview = false)
        : ResizeBase(true, true), m_poll(poll), m_preview(preview) {
        RequestAbortCheck();
    }
    void DoProcessCleanUp() override {}
    void OnStart() override {}
    void OnStop() override {}
    void OnFinished() override {}
    bool UsePreviewCache() override { return m_preview; }
    bool OnProgress(float, float) override { return false; }
    bool TestDestroy() override {
        if (++polls >= m_poll) return true;
        RequestAbortCheck();
        return false;
    }
    int64_t polls = 0;

private:
    int64_t m_poll;
    bool m_preview;
};

// A source image of 16-bit samples whose ReadRow takes any row and column:
// the row index is clamped into the image and columns outside it repeat the
// first and last pixel, as the job's source accessor does.
class ClampingSourceAccessor : public ImageAccessor {
public:
    ClampingSourceAccessor(int32_t width, int32_t height, int32_t channels)
        : m_width(width),
          m_height(height),
          m_channels(channels),
          m_samples(static_cast<size_t>(width) * height * channels) {
        SetFormat(SampleFormat(channels));
    }

    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    int32_t GetChannels() const { return m_channels; }
    uint16_t* Pixel(int32_t x, int32_t y) {
        return m_samples.data() + (static_cast<size_t>(y) * m_width + x) * m_channels;
    }

    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* /*client*/) override {
        ++rowsRead;
        const int32_t row = std::clamp(y, 0, m_height - 1);
        auto* out = static_cast<uint16_t*>(destination);
        for (int32_t i = 0; i < width; ++i) {
            const int32_t column = std::clamp(x + i, 0, m_width - 1);
            std::memcpy(out + static_cast<size_t>(i) * m_channels, Pixel(column, row),
                        sizeof(uint16_t) * m_channels);
        }
    }
    void WriteRow(int32_t, int32_t, int32_t, const void*, const void*) override {}

    std::atomic<int64_t> rowsRead{0};

private:
    int32_t m_width, m_height, m_channels;
    std::vector<uint16_t> m_samples;
};

// A destination that keeps every written row and reads it back, as the
// preview's memory destination does. It can refuse rows from a given row on
// (marking the job failed, as a refusing writer does) and abort the job after
// a number of rows.
class MemoryDestAccessor : public ImageAccessor {
public:
    MemoryDestAccessor(int32_t width, int32_t height, int32_t channels)
        : m_width(width),
          m_height(height),
          m_channels(channels),
          m_samples(static_cast<size_t>(width) * height * channels),
          m_written(static_cast<size_t>(height), false) {
        SetFormat(SampleFormat(channels));
    }

    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    int32_t GetChannels() const { return m_channels; }
    uint16_t* Pixel(int32_t x, int32_t y) {
        return m_samples.data() + (static_cast<size_t>(y) * m_width + x) * m_channels;
    }
    bool IsRowWritten(int32_t y) const { return y >= 0 && y < m_height && m_written[y]; }
    // Rows in the order they were written.
    const std::vector<int32_t>& WriteOrder() const { return m_order; }

    void RefuseFromRow(ResizeBase* job, int32_t row) {
        m_job = job;
        m_refuseFrom = row;
    }
    void AbortAfterRows(ResizeBase* job, int32_t rows) {
        m_job = job;
        m_abortAfter = rows;
    }

    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* /*client*/) override {
        std::memcpy(destination, Pixel(x, y), sizeof(uint16_t) * m_channels * width);
    }
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* /*client*/) override {
        if (m_job && m_refuseFrom >= 0 && y >= m_refuseFrom) {
            m_job->SetFailed();
            return;
        }
        if (x < 0 || y < 0 || y >= m_height || x + width > m_width) return;
        std::memcpy(Pixel(x, y), source, sizeof(uint16_t) * m_channels * width);
        m_written[y] = true;
        m_order.push_back(y);
        if (m_job && m_abortAfter >= 0 && static_cast<int32_t>(m_order.size()) >= m_abortAfter)
            m_job->Abort();
    }
    // One pending row at a time, committed through WriteRow.
    void* GetRowBuffer(int32_t x, int32_t y, int32_t width, const void* /*client*/) override {
        m_pending.assign(static_cast<size_t>(width) * m_channels, 0);
        m_pendingX = x;
        m_pendingY = y;
        m_pendingWidth = width;
        m_hasPending = true;
        return m_pending.data();
    }
    void CommitRow(const void* client) override {
        if (!m_hasPending) return;
        m_hasPending = false;
        WriteRow(m_pendingX, m_pendingY, m_pendingWidth, m_pending.data(), client);
    }

private:
    int32_t m_width, m_height, m_channels;
    std::vector<uint16_t> m_samples;
    std::vector<bool> m_written;
    std::vector<int32_t> m_order;
    std::vector<uint16_t> m_pending;
    int32_t m_pendingX = 0, m_pendingY = 0, m_pendingWidth = 0;
    bool m_hasPending = false;
    ResizeBase* m_job = nullptr;
    int32_t m_refuseFrom = -1;
    int32_t m_abortAfter = -1;
};

// A built-in preset of a test method: stored name, settings text, flags.
struct PresetSpec {
    const wchar_t* name;
    const wchar_t* settings;
    int32_t flags = kPresetEnabled | kPresetBuiltIn;
};

// What a test method is: identifier, key, definition rows and presets.
struct MethodSpec {
    uint32_t id = FourCharCode("test");
    wxString key = "test";
    const FilterSettingInfo* rows = kClassicSettings;
    int rowCount = kClassicSettingCount;
    std::vector<PresetSpec> presets = {{L"Sharp", L"-in 2 -ra 1.5"}, {L"Soft", L"-nousm"}};
    // How often Resample polls the job at most.
    int pollLimit = 0;
    // A pause before every poll, as a method working through rows.
    int pollSleepMicros = 0;
    // Called before every poll with its number.
    void (*onPoll)(int poll) = nullptr;
};

// A resize method built from a MethodSpec. Resample records its arguments and
// polls the job up to the spec's pollLimit times, stopping when TestAbort
// turns true.
class TestMethod : public Filter {
public:
    explicit TestMethod(MethodSpec spec) : m_spec(std::make_shared<MethodSpec>(std::move(spec))) {}

    void DefineSettings() override {
        ++defineCalls;
        AddSettingDefinitions(m_spec->rows, m_spec->rowCount);
        for (const PresetSpec& p : m_spec->presets) {
            auto* preset = new apMethodPreset(this, p.name);
            preset->FromCommandLine(p.settings);
            preset->SetFlags(p.flags);
            AddPreset(preset);
        }
    }
    uint32_t GetId() const override { return m_spec->id; }
    float GetProgress() override { return progress; }
    float GetTotalProgress() override { return totalProgress; }
    Filter* CreateNew() const override { return new TestMethod(m_spec); }
    void Resample(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                  const IntRect& destRect, ResizeBase* job, bool usePreviewCache,
                  int32_t previewKey) override {
        ++resampleCalls;
        lastSource = source;
        lastDestination = destination;
        lastSourceRect = sourceRect;
        lastDestRect = destRect;
        lastJob = job;
        lastUse = usePreviewCache;
        lastKey = previewKey;
        lastRun = this;
        lastPolls = 0;
        livePolls = 0;
        for (;;) {
            if (lastPolls >= m_spec->pollLimit) break;
            if (m_spec->pollSleepMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(m_spec->pollSleepMicros));
            if (m_spec->onPoll) m_spec->onPoll(lastPolls);
            if (job->TestAbort()) break;
            ++lastPolls;
            ++livePolls;
        }
    }
    wxString GetName() const override { return "Test " + m_spec->key; }
    wxString GetKey() const override { return m_spec->key; }

    int defineCalls = 0;
    float progress = 0.25f, totalProgress = 0.5f;

    // Of the last Resample of any TestMethod.
    static inline int resampleCalls = 0;
    static inline ImageAccessor* lastSource = nullptr;
    static inline ImageAccessor* lastDestination = nullptr;
    static inline FloatRect lastSourceRect;
    static inline IntRect lastDestRect;
    static inline ResizeBase* lastJob = nullptr;
    static inline bool lastUse = false;
    static inline int32_t lastKey = -1;
    static inline TestMethod* lastRun = nullptr;
    static inline int lastPolls = 0;
    // lastPolls as it grows, for other threads.
    static inline std::atomic<int> livePolls{0};

private:
    explicit TestMethod(std::shared_ptr<MethodSpec> spec) : m_spec(std::move(spec)) {}

    std::shared_ptr<MethodSpec> m_spec;
};

}  // namespace testdoubles
