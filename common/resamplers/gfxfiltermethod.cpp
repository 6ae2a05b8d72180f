/*
 * Runs a graphics-library filter as a resize method. Resample resumes after the rows the preview
 * cache restored, builds an apFilterManager under the manager lock, lets the subclass's RunFilter
 * render the remaining rows, stores finished rows back in the cache and deletes the manager.
 * MphViewImageAccessor sits between the scaler and the job's accessors: it converts each row
 * between the wrapped format and a 16-bit view, and on writes it adds grain or routes rows through
 * the unsharp-mask pass. Tessel XL turns its settings into scaler parameters and post-pass options
 * through TesselXLValues and defines its presets.
 */
#include "common/resamplers/gfxfiltermethod.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/rowconvert.h"
#include "common/gfxlibinterface/filtermanager.h"
#include "common/gfxlibinterface/gfxlibrary.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/unsharpmask.h"
#include "common/resizebase.h"
#include "libs/gfxlib/builtinfilters.h"
#include "src/cache/previewcache.h"

namespace {

// Rows the collector may buffer: eight times the library's default.
constexpr int64_t kRowBudget = 0x10000000;

// Bytes a converted row of width pixels needs in either format.
uint64_t ConversionBytes(int32_t width, const PixelFormat& a, const PixelFormat& b) {
    // One scratch size serves both directions. It takes the larger bytes per pixel of the two
    // formats and at least two bytes per channel of the first. Example: 8-bit RGBA wrapped (4)
    // against its 16-bit view (8) gives 8 bytes, so a 100-pixel row needs 800 bytes.
    const int64_t perPixel = std::max({a.GetBytesPerPixel(), b.GetBytesPerPixel(), a.GetChannelCount() * 2});
    // A negative width is treated as zero, which keeps the product from wrapping.
    return static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(perPixel);
}

bool IsFinite(const FloatRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

// ---- MphViewImageAccessor

MphViewImageAccessor::MphViewImageAccessor(ImageAccessor* wrapped) : m_wrapped(wrapped) {
    // The view keeps the wrapped channel layout and only widens each sample to 16 bits. Edge modes
    // are copied so edge-folding reads on the view behave like the wrapped accessor.
    m_format = wrapped->GetFormat().WithBitsPerChannel(16);
    m_edgeModeX = wrapped->GetEdgeModeX();
    m_edgeModeY = wrapped->GetEdgeModeY();
}

void MphViewImageAccessor::ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) {
    const PixelFormat& wrappedFormat = m_wrapped->GetFormat();
    // The scratch buffer is resized on every row, so rows of any width work. An allocation failure
    // leaves the destination untouched and is reported through HasFailed.
    if (!m_conversion.Resize(ConversionBytes(width, wrappedFormat, m_format))) {
        m_failed = true;
        return;
    }
    // The wrapped accessor fills the scratch buffer in its own format, which is then widened into
    // the caller's 16-bit row.
    m_wrapped->ReadRow(x, y, width, m_conversion.Data(), client);
    ConvertPaletteRow(m_conversion.Data(), destination, wrappedFormat, m_format, static_cast<uint32_t>(width),
                      nullptr);
}

void MphViewImageAccessor::WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) {
    const PixelFormat& wrappedFormat = m_wrapped->GetFormat();
    if (!m_conversion.Resize(ConversionBytes(width, wrappedFormat, m_format))) {
        m_failed = true;
        return;
    }
    const void* data = source;
    // Grain is added on a copy, so the caller's row is never changed.
    if (m_grainAmplitude > 0) {
        const int32_t bytes = m_format.GetBytesPerPixel();
        if (!m_grain.Resize(static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(bytes))) {
            m_failed = true;
            return;
        }
        // Alpha and extra channels keep their samples.
        AddGrain(static_cast<size_t>(std::max(width, 0)), m_format.GetBitsPerChannel(),
                 std::min(m_format.GetColorChannelCount(), m_format.GetChannelCount()), bytes, source, m_grain.Data(),
                 m_grainAmplitude, y * 139 + x);
        // From here the grained copy replaces the caller's row as the data to convert.
        data = m_grain.Data();
    }
    // Narrows the 16-bit row back to the wrapped format. The unsharp-mask pass and the wrapped
    // accessor both receive data in that format.
    ConvertPaletteRow(data, m_conversion.Data(), m_format, wrappedFormat, static_cast<uint32_t>(width), nullptr);
    if (m_unsharp)
        m_unsharp->ProcessLine(y, width, m_conversion.Data());
    else
        m_wrapped->WriteRow(x, y, width, m_conversion.Data(), client);
    // Called after both branches, including when the row went to the unsharp-mask pass and has not
    // yet reached the wrapped accessor.
    OnRowWritten(y);
}

// ---- FilterGfxFilter

FilterGfxFilter::~FilterGfxFilter() = default;

float FilterGfxFilter::GetProgress() {
    // The lock keeps Resample from deleting the manager while the fraction is being read.
    IxaThreadLocker lock(m_managerLock, __LINE__, __FILE__);
    if (!m_manager) return 0.0f;
    double fraction = 0.0;
    m_manager->GetProgress(&fraction, nullptr);
    return static_cast<float>(fraction);
}

float FilterGfxFilter::GetTotalProgress() {
    IxaThreadLocker lock(m_managerLock, __LINE__, __FILE__);
    if (!m_manager || m_totalRows <= 0) return 0.0f;
    int32_t rows = 0;
    m_manager->GetProgress(nullptr, &rows);
    // Restored rows count as done. Example: 40 rows restored, 20 rendered, height 100 gives 0.6.
    return static_cast<float>(m_startRow + rows) / static_cast<float>(m_totalRows);
}

void FilterGfxFilter::Resample(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                               const IntRect& destRect, ResizeBase* job, bool usePreviewCache, int32_t previewKey) {
    if (!source || !destination || !job) return;
    if (destRect.width <= 0 || destRect.height <= 0 || !IsFinite(sourceRect) || !(sourceRect.width > 0) ||
        !(sourceRect.height > 0))
        return;

    // When restoring, the result is clamped to 0..height, so a cache holding more rows than the
    // rectangle cannot push start past the end.
    PreviewCache* const preview = usePreviewCache ? GetPreviewCache() : nullptr;
    int32_t start = 0;
    if (preview)
        start = std::clamp(preview->RestoreLines(destination, IntPoint(destRect.x, destRect.y), previewKey), 0,
                           destRect.height);

    // When the cache already covers every row, no manager is built and only the cleanup below
    // runs.
    if (start < destRect.height) {
        m_library = job->GetGfxLibrary();
        m_job = job;
        m_rowsDelayed = false;
        m_passFailed = false;
        {
            // The counters and the manager pointer are set together under the lock, so a progress
            // reader never sees a new manager paired with the previous pass's counters.
            IxaThreadLocker lock(m_managerLock, __LINE__, __FILE__);
            m_totalRows = destRect.height;
            m_startRow = start;
            m_manager = new (std::nothrow) apFilterManager(m_library, job);
            if (m_manager) {
                // The thread count and row budget must be set before RunFilter runs the manager.
                m_manager->SetThreadCount(ResizeBase::GetThreadCount());
                m_manager->SetRowBudget(kRowBudget);
            }
        }
        if (!m_manager) {
            job->SetFailed();
        } else {
            RunFilter(source, sourceRect, destination, destRect, start, destRect.height);
            // A failed pass may have counted rows it never wrote: none is kept.
            if (preview && !m_passFailed) {
                int32_t rows = 0;
                m_manager->GetProgress(nullptr, &rows);
                // Rows of the unsharp-mask pass reach the destination a
                // kernel radius late: only a complete pass is kept.
                const bool complete = start + rows >= destRect.height;
                if (rows > 0 && (complete || !m_rowsDelayed))
                    preview->StoreLines(destination, IntRect(destRect.x, destRect.y, destRect.width, start + rows),
                                        previewKey);
            }
        }
    }

    {
        IxaThreadLocker lock(m_managerLock, __LINE__, __FILE__);
        // The manager is deleted under the lock that GetProgress and GetTotalProgress take.
        // Outside a pass both then report 0.
        delete m_manager;
        m_manager = nullptr;
    }
    m_library = nullptr;
    m_job = nullptr;
}

void FilterGfxFilter::FailPass() {
    // The flag must be set before the job is told, because Resample reads it to decide whether to
    // store rows. The call needs m_job, so it is valid only during a pass.
    m_passFailed = true;
    m_job->SetFailed();
}

// ---- Tessel XL

TesselXLValues::TesselXLValues(const apMethodSettings& s) {
    unsharp = s.GetBoolValue("nousm");
    // Intensity and radius reach the unsharp-mask pass at three quarters of the settings' values.
    intensity = static_cast<double>(s.GetFloatValue("in")) * 0.75;
    radius = static_cast<double>(s.GetFloatValue("ra")) * 0.75;
    // Example: a sharpness setting of 4 gives sqrt(4) * 0.15 = 0.3.
    sharpness = sqrtf(s.GetFloatValue("sh")) * 0.15f;
    // Percent settings become fractions: 50 becomes 0.5.
    grain = s.GetFloatValue("de") * 0.01f;
    edgeBoost = s.GetFloatValue("eb") * 0.01f;
    detailBoost = s.GetFloatValue("db") * 0.01f;
}

int32_t TesselXLValues::GrainAmplitude(int32_t bits) const {
    // A negative or NaN grain fails the > 0 test and gives no grain.
    if (unsharp || !(grain > 0.0f)) return 0;
    // Grain above 1 is capped at full scale. Example: 16 bits and grain 0.5 give 65536 * 0.5 =
    // 32768.
    return static_cast<int32_t>(std::trunc(static_cast<float>(1 << bits) * std::min(grain, 1.0f)));
}

void TesselXLValues::SetScalerParams(FilterParams* p, const FloatRect& s, const IntRect& d) const {
    // Every parameter is looked up by name on each call. skinFilter is always set to 1, whatever
    // the settings are.
    p->SetReal(p->Find("sourceX"), s.x);
    p->SetReal(p->Find("sourceY"), s.y);
    p->SetReal(p->Find("sourceWidth"), s.width);
    p->SetReal(p->Find("sourceHeight"), s.height);
    p->SetInt(p->Find("destX"), d.x);
    p->SetInt(p->Find("destY"), d.y);
    p->SetInt(p->Find("destWidth"), d.width);
    p->SetInt(p->Find("destHeight"), d.height);
    p->SetInt(p->Find("skinFilter"), 1);
    p->SetReal(p->Find("sharpness"), sharpness);
    p->SetReal(p->Find("edgeBoost"), edgeBoost);
    p->SetReal(p->Find("detailBoost"), detailBoost);
}

namespace {

// State / value of the eight settings in each built-in preset.
struct TesselXLPreset {
    const wchar_t* name;
    struct {
        int32_t state;
        float value;
    } values[8];
};

// The heading "Fine-tuning" (row 3) is on with 1 everywhere.
const TesselXLPreset kTesselXLPresets[] = {
    {L"Generic", {{0, 0}, {0, 1}, {0, 2.5f}, {1, 1}, {1, 90}, {1, 20}, {1, 40}, {1, 30}}},
    {L"Photo - Soft", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 75}, {1, 20}, {1, 10}, {1, 10}}},
    {L"Photo - Detailed", {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 95}, {1, 20}, {1, 35}, {1, 45}}},
    {L"Graphics", {{0, 0}, {0, 1}, {0, 2.5f}, {1, 1}, {1, 100}, {1, 0}, {1, 80}, {1, 10}}},
    {L"Reduce noise/artifacts", {{0, 0}, {0, 1}, {0, 2.5f}, {1, 1}, {1, 0}, {1, 15}, {1, 0}, {1, 60}}},
    {L"Text", {{0, 0}, {0, 1}, {0, 2.5f}, {1, 1}, {1, 100}, {1, 0}, {1, 100}, {1, 0}}},
    {L"Downsize", {{0, 0}, {0, 1}, {0, 2.5f}, {1, 1}, {1, 10}, {1, 0}, {1, 0}, {1, 0}}},
};

}  // namespace

void FilterTesselXLMT::DefineSettings() {
    AddSettingDefinitions(kTesselXLSettings, kTesselXLSettingCount);
    for (const TesselXLPreset& p : kTesselXLPresets) {
        // Each preset starts from the method's current settings, and only the eight rows listed in
        // the table are changed.
        auto* preset = new apMethodPreset(this, p.name);
        for (int64_t i = 0; i < 8; ++i) {
            apMethodSettingValue* v = preset->GetSettingValue(i);
            // A preset with fewer setting rows skips the missing indices instead of failing.
            if (!v) continue;
            // The state is set while the current value is kept, and the preset's value then
            // replaces it.
            v->Set(p.values[i].state, v->GetValue());
            v->SetValue(p.values[i].value);
        }
        AddPreset(preset);
    }
}

Filter* FilterTesselXLMT::CreateNew() const { return new (std::nothrow) FilterTesselXLMT(); }

void FilterTesselXLMT::RunFilter(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                                 const IntRect& destRect, int32_t firstRow, int32_t endRow) {
    // Outside a pass, or over an empty row range, nothing runs and nothing is marked failed.
    if (!m_manager || !m_job || firstRow >= endRow) return;
    // Both wrappers live on this stack frame and must outlive m_manager->Run, which reads and
    // writes through them.
    MphViewImageAccessor sourceWrapper(source);
    MphViewImageAccessor destWrapper(destination);
    const TesselXLValues values(*this);

    std::unique_ptr<UnsharpMaskPostProcess> unsharp;
    if (values.unsharp) {
        unsharp.reset(new (std::nothrow) UnsharpMaskPostProcess(destination));
        if (!unsharp) {
            FailPass();
            return;
        }
        unsharp->SetIntensity(values.intensity);
        unsharp->SetRadius(values.radius);
        unsharp->SetGrain(values.grain);
        // A pass that fails to start is still finished before the pass is failed.
        if (!unsharp->Start(destRect, destination->GetFormat())) {
            unsharp->Finish();
            FailPass();
            return;
        }
        destWrapper.SetUnsharpMask(unsharp.get());
        // Tells Resample that the manager's row count runs ahead of the rows actually written.
        m_rowsDelayed = true;
    } else if (values.grain > 0.0f) {
        // The grain table is built before the amplitude is set, since WriteRow applies grain from
        // the first row.
        BuildGrainTable();
        // The grain goes onto the wrapper's 16-bit rows.
        destWrapper.SetGrain(values.GrainAmplitude(destWrapper.GetFormat().GetBitsPerChannel()));
    }

    {
        // The host's scope ends before the unsharp-mask pass is finished, so no more rows arrive
        // after Finish.
        FilterHost host(m_manager, &sourceWrapper);
        apGfxLibrary::LoadDescription(m_library, &host, kGfxXlScaler);
        if (host.GetParams()) values.SetScalerParams(host.GetParams(), sourceRect, destRect);
        // Rows go to the destination wrapper as the manager produces them rather than after the
        // whole height.
        m_manager->SetWholeHeightBuffering(false);
        const bool ran = host.GetParams() != nullptr &&
                         m_manager->Run(kGfxXlScaler, &destWrapper,
                                        IntRect(0, firstRow, destination->GetWidth(), endRow - firstRow));
        // A conversion that fails for want of memory fails the pass even when Run itself
        // succeeded.
        if (!ran || sourceWrapper.HasFailed() || destWrapper.HasFailed()) FailPass();
    }
    // Runs on every path past a successful Start, including a failed run.
    if (unsharp) unsharp->Finish();
}

// Registers a fresh Tessel XL object together with the configuration.
void RegisterGfxFilterMethods(wxConfigBase* config) { RegisterFilter(new FilterTesselXLMT(), config); }
