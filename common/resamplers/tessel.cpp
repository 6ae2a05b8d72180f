/*
 * Implements the Tessel method: an edge-adaptive core works on pixels packed as 32-bit words of up
 * to four 8-bit channels. Resample splits the source channels into groups of four and gives each
 * group its own MyParams block. The blocks share one read buffer and one interleaved write row.
 * MyParams::ReadRow narrows 16-bit source samples into packed words. WriteRow widens them back
 * into the group's channels of the shared row, and the last group hands the finished row to the
 * unsharp-mask pass. Progress and resumption use the first block, which Resample publishes under
 * the pass lock.
 */
#include "common/resamplers/tessel.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "base/fourcc.h"
#include "base/imageaccessor.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/unsharpmask.h"
#include "src/cache/previewcache.h"

namespace {

// Source coordinates beyond this are refused: window columns and rows must
// stay inside 32 bits.
constexpr float kMaxSourceCoordinate = 536870912.0f;  // 2^29

// The check rejects NaN and infinities as well as magnitudes above 2^29.
bool IsUsable(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxSourceCoordinate; }

struct PresetValues {
    const wchar_t* name;
    // Unsharp masking, Intensity, Radius, heading, Artificial Detail,
    // Strength, Sensitivity, Use anti-aliasing.
    float values[8];
};

const PresetValues kPresets[] = {
    {L"Generic", {1, 1, 2.5f, 1, 5, 50, 40, 0}},
    {L"Photo - Regular", {1, 2, 2, 1, 10, 50, 40, 0}},
    {L"Photo - Detailed", {1, 2.5f, 3, 1, 5, 65, 60, 0}},
    {L"Photo - Soft", {1, 1, 2, 1, 5, 30, 35, 0}},
    {L"Photo - Portrait", {1, 2.25f, 2.75f, 1, 15, 75, 65, 0}},
    {L"Photo - Grained", {1, 1.5f, 1.75f, 1, 30, 40, 25, 0}},
    {L"Graphics - Regular", {1, 1, 2.5f, 1, 10, 75, 70, 0}},
    {L"Graphics - Strong Edges", {1, 2.25f, 2.75f, 1, 10, 90, 85, 0}},
    {L"Text", {1, 3, 3.5f, 1, 0, 100, 100, 1}},
};

}  // namespace

MyParams::MyParams(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                   const IntRect& destRect, UnsharpMaskPostProcess* unsharp, ResizeBase* job_)
    : m_sourceAccessor(source), m_destinationAccessor(destination), m_unsharp(unsharp) {
    this->source = sourceRect;
    this->destination = destRect;
    // Holds all the source's channels until SetGroup narrows it to this block's group.
    channels = source->GetFormat().GetChannelCount();
    job = job_;
}

void MyParams::SetGroup(SharedRows* rows, int32_t firstChannel, int32_t count, bool last) {
    m_rows = rows;
    m_firstChannel = firstChannel;
    channels = count;
    m_last = last;
}

void MyParams::SetWindow(int32_t left, int32_t topOffset, int32_t width, int32_t height) {
    m_left = left;
    m_topOffset = topOffset;
    m_width = width;
    m_height = height;
    // The read buffer only grows. A failed allocation leaves readPixels at 0, so the next ReadRow
    // fails the job instead of overrunning the buffer.
    if (!m_rows || m_rows->readPixels >= width) return;
    const uint64_t samples = static_cast<uint64_t>(width) * static_cast<uint64_t>(m_rows->channels);
    m_rows->read.reset(samples <= SIZE_MAX / sizeof(uint16_t) ? new (std::nothrow) uint16_t[samples] : nullptr);
    m_rows->readPixels = m_rows->read ? width : 0;
}

bool MyParams::ReadRow(int32_t row, uint32_t* target) {
    // A missing or too-small buffer fails the job rather than reading past the end.
    if (!m_rows || m_rows->readPixels < m_width) {
        if (job) job->SetFailed();
        return false;
    }
    // Rows above the source rectangle are read as they are; below its bottom
    // the bottom row repeats. The accessor clamps into the image.
    int64_t y = static_cast<int64_t>(row) + m_topOffset;
    // Example: source y 10 and height 5.5 give bottom 15, so any later row is read as row 15.
    const int64_t bottom = static_cast<int64_t>(std::floor(source.y + source.height));
    if (y < 0) y = 0;
    if (y > bottom) y = bottom;
    uint16_t* samples = m_rows->read.get();
    m_sourceAccessor->ReadRowEdged(m_left, static_cast<int32_t>(y), m_width, samples, this);
    const size_t stride = static_cast<size_t>(m_rows->channels);
    // Starts at this group's first channel and steps by the full interleaved pixel stride.
    const uint16_t* s = samples + m_firstChannel;
    for (int32_t i = 0; i < m_width; ++i, s += stride) {
        uint32_t word = 0;
        // Each 16-bit sample keeps its high byte (0xABCD becomes 0xAB). Channel c lands in bits 8c
        // to 8c+7, so an RGBA group packs as R | G<<8 | B<<16 | A<<24.
        for (int32_t c = 0; c < channels; ++c) word |= static_cast<uint32_t>(s[c] >> 8) << (8 * c);
        target[i] = word;
    }
    return !TestAbort();
}

bool MyParams::WriteRow(int32_t row, const uint32_t* pixels) {
    // Every block stores its own fraction. Only the first block, which is m_pass, is reported.
    outputProgress.store(static_cast<float>(row) / static_cast<float>(destination.height),
                         std::memory_order_relaxed);
    const size_t stride = static_cast<size_t>(m_rows->channels);
    uint16_t* out = m_rows->write.get() + m_firstChannel;
    for (int32_t i = 0; i < destination.width; ++i, out += stride) {
        const uint32_t p = pixels[i];
        // Multiplying by 257 widens 8 bits to 16 across the full range: 0xAB becomes 0xABAB and
        // 255 becomes 65535.
        for (int32_t c = 0; c < channels; ++c) out[c] = static_cast<uint16_t>(((p >> (8 * c)) & 255u) * 257u);
    }
    // Each block fills only its own channels of the shared row. The last group's block hands the
    // whole row on.
    if (m_last) m_unsharp->ProcessLine(destination.y + row, destination.width, m_rows->write.get());
    return !TestAbort();
}

bool MyParams::TestAbort() { return job && job->TestAbort(); }

FilterTessel::~FilterTessel() = default;

void FilterTessel::DefineSettings() {
    AddSettingDefinitions(kTesselSettings, kTesselSettingCount);
    for (const PresetValues& p : kPresets) {
        auto* preset = new apMethodPreset(this, p.name);
        for (int64_t i = 0; i < 8; ++i) {
            apMethodSettingValue* v = preset->GetSettingValue(i);
            if (!v) continue;
            // Every row of every preset is switched on before its value is set.
            v->Set(kSettingOn, v->GetValue());
            v->SetValue(p.values[i]);
        }
        AddPreset(preset);
    }
}

uint32_t FilterTessel::GetId() const { return FourCharCode("tess"); }

Filter* FilterTessel::CreateNew() const { return new (std::nothrow) FilterTessel(); }

wxString FilterTessel::GetName() const { return "Tessel"; }

wxString FilterTessel::GetKey() const { return "tessel"; }

float FilterTessel::GetProgress() {
    IxaThreadLocker lock(m_passLock, __LINE__, __FILE__);
    if (!m_pass) return 0.0f;
    // With anti-aliasing, the first 8% of the bar is counted as done and pixels fill the rest.
    // Example: 50 of 100 pixels gives 0.5 * 0.92 + 0.08 = 0.54.
    const float r = m_pass->antiAliasing ? 0.08f : 0.0f;
    const float done = static_cast<float>(m_pass->pixelsDone.load(std::memory_order_relaxed));
    const float total = static_cast<float>(m_pass->pixelsTotal.load(std::memory_order_relaxed));
    return done / total * (1.0f - r) + r;
}

float FilterTessel::GetTotalProgress() {
    IxaThreadLocker lock(m_passLock, __LINE__, __FILE__);
    return m_pass ? m_pass->outputProgress.load(std::memory_order_relaxed) : 0.0f;
}

FilterTessel::Parameters FilterTessel::GetParameters() const {
    Parameters p;
    // Intensity and radius are read only when the switch is set; otherwise they keep Parameters'
    // defaults.
    if (GetBoolValue("nousm")) {
        p.intensity = GetFloatValue("in");
        p.radius = GetFloatValue("ra");
    }
    // Truncated after scaling: a setting of 30 gives detail 12.
    p.detail = static_cast<int32_t>(GetFloatValue("de") * 0.4f);
    float s = GetFloatValue("st") * 0.01f;
    // Equals (s + s^2) / 2. Example: 50 gives 0.5, then 0.375, and a gradient weight of (0.612 +
    // 0.375) / 2, about 0.494.
    s = s + (s * s - s) * 0.5f;
    p.strength = s;
    p.gradientWeight = (std::sqrt(s) + s) * 0.5f;
    float v = 1.0f - GetFloatValue("se") * 0.01f;
    v = v + (v * v - v) * 0.5f;
    // Example: a sensitivity of 40 gives v = 0.6, then 0.48, and 0.48^2 = 0.2304.
    p.sensitivity = v * v;
    p.antiAliasing = GetBoolValue("aa");
    return p;
}

void FilterTessel::Resample(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                            const IntRect& destRect, ResizeBase* job, bool usePreviewCache, int32_t previewKey) {
    if (!source || !destination || !job) return;
    const int32_t dw = destRect.width, dh = destRect.height;
    if (dw <= 0 || dh <= 0) return;
    // A source the core cannot read writes nothing: the job has failed.
    const int32_t channels = source->GetFormat().GetChannelCount();
    if (!IsUsable(sourceRect.x) || !IsUsable(sourceRect.y) || !IsUsable(sourceRect.width) ||
        !IsUsable(sourceRect.height) || !(sourceRect.width > 0) || !(sourceRect.height > 0) || channels < 1) {
        job->SetFailed();
        return;
    }
    const Parameters settings = GetParameters();
    const bool unsharpSwitch = GetBoolValue("nousm");

    std::unique_ptr<TesselTables> tables = BuildTesselTables();
    // The unsharp-mask pass is built even when the switch is off, because every finished row
    // reaches the destination through its ProcessLine.
    std::unique_ptr<UnsharpMaskPostProcess> unsharp(new (std::nothrow) UnsharpMaskPostProcess(destination));
    MyParams::SharedRows rows;
    rows.channels = channels;
    const uint64_t rowSamples = static_cast<uint64_t>(dw) * static_cast<uint64_t>(channels);
    if (rowSamples <= SIZE_MAX / sizeof(uint16_t)) rows.write.reset(new (std::nothrow) uint16_t[rowSamples]);
    if (!tables || !unsharp || !rows.write) {
        job->SetFailed();
        return;
    }

    // One block per group of at most four channels.
    const int32_t groups = (channels + 3) / 4;
    std::vector<std::unique_ptr<MyParams>> blocks;
    std::vector<TesselParams*> pointers;
    // Plain new and the vector growth can throw. Both are caught here, and the blocks built so far
    // are freed by their unique_ptrs.
    try {
        for (int32_t g = 0; g < groups; ++g) {
            blocks.emplace_back(new MyParams(source, sourceRect, destination, destRect, unsharp.get(), job));
            MyParams& block = *blocks.back();
            block.SetGroup(&rows, 4 * g, std::min(4, channels - 4 * g), g == groups - 1);
            block.detail = settings.detail;
            block.strength = settings.strength;
            block.gradientWeight = settings.gradientWeight;
            block.sensitivity = settings.sensitivity;
            block.antiAliasing = settings.antiAliasing;
            pointers.push_back(&block);
        }
    } catch (const std::bad_alloc&) {
        job->SetFailed();
        return;
    }

    unsharp->SetIntensity(settings.intensity);
    unsharp->SetRadius(settings.radius);
    bool ok = unsharp->Start(destRect, destination->GetFormat());
    if (ok) {
        PreviewCache* const preview = usePreviewCache ? GetPreviewCache() : nullptr;
        int32_t restored = 0;
        // The cache is restored only after the unsharp-mask pass has started. A failed start skips
        // both restoring and rendering.
        if (preview)
            restored = std::clamp(
                preview->RestoreLines(destination, IntPoint(destRect.x, destRect.y), previewKey), 0, dh);
        // Every block resumes at the same row, so the groups stay aligned on the shared row.
        for (auto& block : blocks) block->startRow = restored;
        {
            IxaThreadLocker lock(m_passLock, __LINE__, __FILE__);
            // Published under the lock, so GetProgress and GetTotalProgress read a block that
            // stays alive until it is cleared below.
            m_pass = blocks.front().get();
        }
        ok = RunTesselCores(pointers.data(), groups, tables.get(), kTesselEdgeAdaptive);
        // Rows handed to an active unsharp-mask pass are written later than
        // they come, so with the switch on only a complete result is kept.
        const int32_t done = blocks.front()->startRow;
        // Example: restored 20, done 60, height 100 stores 60 rows with the switch off and none
        // with it on.
        if (ok && preview && restored < done && (done == dh || !unsharpSwitch))
            preview->StoreLines(destination, IntRect(destRect.x, destRect.y, dw, done), previewKey);
    }
    if (!ok) job->SetFailed();
    tables.reset();
    // Finish runs on every path past construction, including a failed start or run.
    unsharp->Finish();
    {
        // Cleared before the blocks go out of scope, so progress readers return 0 from here on.
        IxaThreadLocker lock(m_passLock, __LINE__, __FILE__);
        m_pass = nullptr;
    }
}
