#include "common/resamplers/generalinterpolation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "base/imageaccessor.h"
#include "common/resamplers/classicfilters.h"
#include "common/resamplers/classicrows.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/sourcecache.h"
#include "common/resamplers/unsharpmask.h"
#include "common/resizebase.h"
#include "src/cache/previewcache.h"

namespace {

// Positions are 16.16 fixed point held in 64 bits, so sources of any size
// the accessors can address work; the results are those of 32-bit positions
// wherever those did not overflow.
constexpr int64_t kOne = 65536;
constexpr int64_t kFractionMask = 0xFFFF;
// Source coordinates beyond this are refused: window columns and rows must
// stay inside 32 bits.
constexpr double kMaxSourceCoordinate = 536870912.0;  // 2^29
// The integer weights of every (row fraction, column fraction) pair are kept
// for the whole pass when they take no more than this; otherwise they are
// formed per pixel from the per-row and per-column weights.
constexpr uint64_t kWeightCacheBytes = 16u << 20;
// Room after each window row for the vector kernels' wide reads.
constexpr size_t kRowSlackBytes = 16;

// Vector weights are kept in 16-byte blocks (the allocation's alignment).
struct alignas(16) VectorBlock {
    unsigned char bytes[16];
};

// Columns (rows) whose positions share a fraction have the same weights; the
// fraction of column c repeats with this period.
int64_t FractionPeriod(int64_t step) {
    const uint64_t fraction = static_cast<uint64_t>(step & kFractionMask);
    return fraction == 0 ? 1 : kOne >> std::countr_zero(fraction);
}

// Kernel weights of the taps around a position with the given fraction,
// multiplied by 1 / sum unless the sum is tiny.
void KernelWeights(const FilterGeneralInterpolation& method, int64_t fraction, int32_t taps, int32_t firstTap,
                   double* w) {
    const double f = static_cast<double>(fraction) / 65536.0;
    for (int32_t i = 0; i < taps; ++i) w[i] = method.Kernel(static_cast<double>(firstTap + i) - f);
    double sum = 0.0;
    for (int32_t i = 0; i < taps; ++i) sum += w[i];
    if (sum < FilterGeneralInterpolation::kMinWeightSum) return;
    const double scale = 1.0 / sum;
    for (int32_t i = 0; i < taps; ++i) w[i] *= scale;
}

template <typename T>
std::unique_ptr<T[]> Allocate(uint64_t count) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

bool IsUsable(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxSourceCoordinate; }

}  // namespace

FilterGeneralInterpolation::FilterGeneralInterpolation() {
    {
        IxaThreadLocker lock(m_progressLock, __LINE__, __FILE__);
        m_done.store(0, std::memory_order_relaxed);
        m_total.store(1, std::memory_order_relaxed);
    }
    m_sourceCache = SourceCache::Acquire();
}

FilterGeneralInterpolation::~FilterGeneralInterpolation() { SourceCache::Release(); }

void FilterGeneralInterpolation::DefineSettings() {
    AddSettingDefinitions(kClassicSettings, kClassicSettingCount);
    struct Values {
        const wchar_t* name;
        int32_t state;
        float values[3];
    };
    static const Values kPresets[] = {
        {L"With Unsharp masking", kSettingOn, {1.0f, 1.0f, 2.5f}},
        {L"Without Unsharp masking", kSettingOff, {0.0f, 1.0f, 2.5f}},
    };
    for (const Values& p : kPresets) {
        auto* preset = new apMethodPreset(this, p.name);
        for (int64_t i = 0; i < 3; ++i) {
            apMethodSettingValue* v = preset->GetSettingValue(i);
            if (!v) continue;
            v->Set(p.state, v->GetValue());
            v->SetValue(p.values[i]);
        }
        AddPreset(preset);
    }
}

float FilterGeneralInterpolation::GetProgress() {
    IxaThreadLocker lock(m_progressLock, __LINE__, __FILE__);
    return static_cast<float>(m_done.load(std::memory_order_relaxed)) /
           static_cast<float>(m_total.load(std::memory_order_relaxed));
}

void FilterGeneralInterpolation::Resample(ImageAccessor* source, const FloatRect& sourceRect,
                                          ImageAccessor* destination, const IntRect& destRect,
                                          ResizeBase* job, bool usePreviewCache, int32_t previewKey) {
    if (!source || !destination || !job) return;
    const int32_t taps = GetTaps();
    const int32_t dw = destRect.width, dh = destRect.height;
    if (taps < 1 || dw <= 0 || dh <= 0) return;
    if (!IsUsable(sourceRect.x) || !IsUsable(sourceRect.y) || !IsUsable(sourceRect.width) ||
        !IsUsable(sourceRect.height) || !(sourceRect.width > 0) || !(sourceRect.height > 0))
        return;
    const int32_t firstTap = -((taps - 1) >> 1);

    const int64_t stepY = static_cast<int64_t>(static_cast<double>(sourceRect.height) * 65536.0 / dh);
    const int64_t stepX = static_cast<int64_t>(static_cast<double>(sourceRect.width) * 65536.0 / dw);
    // Destination pixel centres on source pixel centres.
    const int64_t startX = static_cast<int64_t>(
        static_cast<double>(static_cast<int64_t>(std::floor(static_cast<double>(sourceRect.x) * 65536.0))) +
        (static_cast<double>(stepX) - 65536.0) * 0.5);
    const int64_t startY = static_cast<int64_t>(
        static_cast<double>(static_cast<int64_t>(std::floor(static_cast<double>(sourceRect.y) * 65536.0))) +
        (static_cast<double>(stepY) - 65536.0) * 0.5);
    const int32_t channels = source->GetFormat().GetChannelCount();
    if (channels < 1) return;

    // The unsharp-mask pass runs when its switch is on.
    std::unique_ptr<UnsharpMaskPostProcess> unsharp;
    if (GetBoolValue("nousm")) {
        unsharp.reset(new (std::nothrow) UnsharpMaskPostProcess(destination));
        if (!unsharp) {
            job->SetFailed();
            return;
        }
        unsharp->SetIntensity(static_cast<double>(GetFloatValue("in")) * 0.75);
        unsharp->SetRadius(static_cast<double>(GetFloatValue("ra")) * 0.75);
        // An unsharpened result must not pass for a finished one.
        if (!unsharp->Start(destRect, destination->GetFormat())) {
            job->SetFailed();
            return;
        }
    }

    const uint64_t rowSamples = static_cast<uint64_t>(dw) * static_cast<uint64_t>(channels);
    std::unique_ptr<uint16_t[]> row = Allocate<uint16_t>(rowSamples);

    // The source window: taps rows from column cx0, wide enough for every
    // tap of the row.
    const int64_t x0 = startX & kFractionMask;
    const int64_t cx0 = (startX >> 16) + firstTap;
    const int64_t windowWidth = ((x0 + static_cast<int64_t>(dw - 1) * stepX) >> 16) + taps;

    // Column weights by fraction slot.
    const int64_t periodX = FractionPeriod(stepX);
    const int32_t slotsX = static_cast<int32_t>(std::min<int64_t>(dw, periodX));
    std::unique_ptr<double[]> wx = Allocate<double>(static_cast<uint64_t>(slotsX) * taps);
    std::unique_ptr<double[]> wy = Allocate<double>(static_cast<uint64_t>(taps) * 2);
    std::unique_ptr<int32_t[]> scratch = Allocate<int32_t>(static_cast<uint64_t>(taps) * taps);
    std::unique_ptr<const uint16_t*[]> rowPointers = Allocate<const uint16_t*>(static_cast<uint64_t>(taps));
    if (!row || !wx || !wy || !scratch || !rowPointers) {
        if (unsharp) unsharp->Finish();
        job->SetFailed();
        return;
    }
    for (int32_t s = 0; s < slotsX; ++s)
        KernelWeights(*this, (x0 + static_cast<int64_t>(s) * stepX) & kFractionMask, taps, firstTap,
                      wx.get() + static_cast<size_t>(s) * taps);

    // Integer weights by (row slot, column slot), when they fit.
    const int64_t periodY = FractionPeriod(stepY);
    const int32_t slotsY = static_cast<int32_t>(std::min<int64_t>(dh, periodY));
    const uint64_t area = static_cast<uint64_t>(taps) * static_cast<uint64_t>(taps);
    const uint64_t rowTableSize = static_cast<uint64_t>(slotsX) * area;
    // The vector kernels keep the weights in a layout of their own, built
    // from one row of integer weights at a time.
    const ClassicKernelSet kernelSet = GetKernelSet();
    const size_t vectorBytes = GetVectorWeightBytes(kernelSet, taps, channels);
    const size_t vectorBlocks = vectorBytes / sizeof(VectorBlock);
    std::unique_ptr<int32_t[]> table;
    std::unique_ptr<VectorBlock[]> vectorTable;
    std::vector<uint8_t> tableRowDone;
    if (static_cast<uint64_t>(slotsY) * rowTableSize * sizeof(int32_t) <= kWeightCacheBytes) {
        if (vectorBytes) {
            table = Allocate<int32_t>(rowTableSize);
            const uint64_t slotCount = static_cast<uint64_t>(slotsY) * static_cast<uint64_t>(slotsX);
            vectorTable = Allocate<VectorBlock>(slotCount * vectorBlocks);
            if (!vectorTable) table.reset();
        } else {
            table = Allocate<int32_t>(static_cast<uint64_t>(slotsY) * rowTableSize);
        }
        if (table) tableRowDone.assign(static_cast<size_t>(slotsY), 0);
    }
    const bool cached = table != nullptr;
    const ClassicRowFunction resampleRow = SelectRowFunction(kernelSet, taps, channels, cached);

    // The shared window, unless another pass is using it.
    std::unique_ptr<SourceCache> ownWindow;
    SourceCache* window = m_sourceCache;
    if (!window->TryClaim()) {
        ownWindow = SourceCache::CreateForOnePass();
        if (!ownWindow) {
            if (unsharp) unsharp->Finish();
            job->SetFailed();
            return;
        }
        window = ownWindow.get();
    }
    struct Unclaim {
        SourceCache* shared;
        ~Unclaim() {
            if (shared) shared->Unclaim();
        }
    } unclaim{ownWindow ? nullptr : window};
    // The vector kernels read up to 16 bytes past a row's last tap.
    window->Configure(source, static_cast<int32_t>(cx0), static_cast<int32_t>(windowWidth),
                      static_cast<size_t>(windowWidth) * static_cast<size_t>(channels) * sizeof(uint16_t) +
                          kRowSlackBytes);

    PreviewCache* const preview = usePreviewCache ? GetPreviewCache() : nullptr;
    int32_t restored = 0;
    if (preview)
        restored = std::clamp(
            preview->RestoreLines(destination, IntPoint(destRect.x, destRect.y), previewKey), 0, dh);
    {
        IxaThreadLocker lock(m_progressLock, __LINE__, __FILE__);
        m_done.store(static_cast<uint64_t>(restored) * static_cast<uint64_t>(dw), std::memory_order_relaxed);
        m_total.store(static_cast<uint64_t>(dw) * static_cast<uint64_t>(dh), std::memory_order_relaxed);
    }

    ClassicRowPass pass{};
    pass.rows = rowPointers.get();
    pass.out = row.get();
    pass.width = dw;
    pass.channels = channels;
    pass.taps = taps;
    pass.x = x0;
    pass.stepX = stepX;
    pass.slots = slotsX;
    pass.wx = wx.get();
    pass.wyScaled = wy.get() + taps;
    pass.scratch = scratch.get();
    pass.job = job;
    pass.done = &m_done;

    double* const wyRow = wy.get();
    double* const wyScaled = wy.get() + taps;
    int64_t posY = startY + static_cast<int64_t>(firstTap) * kOne + static_cast<int64_t>(restored) * stepY;
    int64_t slotY = restored % periodY;
    int64_t lastFirstRow = INT64_MIN;
    const int64_t endY = static_cast<int64_t>(destRect.y) + dh;
    int64_t y = static_cast<int64_t>(destRect.y) + restored;
    for (; y < endY; ++y) {
        const int64_t sy = posY >> 16;
        KernelWeights(*this, posY & kFractionMask, taps, firstTap, wyRow);
        posY += stepY;
        for (int32_t i = 0; i < taps; ++i) wyScaled[i] = wyRow[i] * 8192.0;
        const int32_t currentSlotY = static_cast<int32_t>(slotY);
        if (++slotY == periodY) slotY = 0;

        if (cached) {
            const size_t slotRow = static_cast<size_t>(currentSlotY);
            int32_t* rowTable = table.get() + (vectorBytes ? 0 : slotRow * rowTableSize);
            VectorBlock* vectorRow =
                vectorBytes ? vectorTable.get() + slotRow * static_cast<size_t>(slotsX) * vectorBlocks : nullptr;
            if (!tableRowDone[static_cast<size_t>(currentSlotY)]) {
                for (int32_t s = 0; s < slotsX; ++s) {
                    const double* w = wx.get() + static_cast<size_t>(s) * taps;
                    int32_t* t = rowTable + static_cast<size_t>(s) * area;
                    for (int32_t i = 0; i < taps; ++i)
                        for (int32_t j = 0; j < taps; ++j)
                            t[i * taps + j] = ClassicTapWeight(wyScaled[i], w[j]);
                    if (vectorRow)
                        BuildVectorWeights(kernelSet, taps, channels, t,
                                           vectorRow + static_cast<size_t>(s) * vectorBlocks);
                }
                tableRowDone[static_cast<size_t>(currentSlotY)] = 1;
            }
            pass.weights = rowTable;
            pass.vectorWeights = vectorRow;
        }

        if (sy != lastFirstRow) {
            uint8_t* const* lines =
                window->LoadRows(static_cast<int32_t>(sy), static_cast<size_t>(taps), job);
            if (!lines) break;  // the job is marked failed
            for (int32_t i = 0; i < taps; ++i) rowPointers[i] = reinterpret_cast<const uint16_t*>(lines[i]);
            lastFirstRow = sy;
        }

        pass.doneBefore = static_cast<uint64_t>(y - destRect.y) * static_cast<uint64_t>(dw);
        if (resampleRow(pass) < dw) break;
        if (unsharp)
            unsharp->ProcessLine(static_cast<int32_t>(y), dw, row.get());
        else
            destination->WriteRow(destRect.x, static_cast<int32_t>(y), dw, row.get(), this);
    }

    if (unsharp) unsharp->Finish();
    // Rows handed to the unsharp-mask pass are written later than they come,
    // so only a complete result of that pass is kept.
    const int32_t rowsDone = static_cast<int32_t>(y - destRect.y);
    if (preview && rowsDone > restored && (rowsDone == dh || !unsharp))
        preview->StoreLines(destination, IntRect(destRect.x, destRect.y, dw, rowsDone), previewKey);
}

void RegisterClassicFilters(wxConfigBase* config) {
    RegisterFilter(new FilterLanczos(), config);
    RegisterFilter(new FilterBicubic(), config);
    RegisterFilter(new FilterBSpline(), config);
    RegisterFilter(new FilterCatmullRom(), config);
    RegisterFilter(new FilterMitchell(), config);
    RegisterFilter(new FilterBell(), config);
    RegisterFilter(new FilterHermite(), config);
    RegisterFilter(new FilterBilinear(), config);
    RegisterFilter(new FilterNearest(), config);
}
