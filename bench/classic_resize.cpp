// Enlarges a synthetic 16-bit RGB image of 2000 x 1500 pixels 4 times (8000 x
// 6000, where the weights repeat and are cached) and 3.5 times (7000 x 5250,
// where they are formed per pixel) with each classic interpolator, with the
// scalar row kernel and with the one dispatched for this processor, and 4
// times with the unsharp-mask pass as well; in one pass on one thread.
// "MP/s" is megapixels of output per second; "x scalar" is the dispatched
// kernel's rate over the scalar one's measured just before it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "bench/nulldestination.h"
#include "common/resamplers/classicfilters.h"
#include "common/resamplers/classicrows.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/tessel.h"
#include "tests/common/test_doubles.h"

namespace {

constexpr int32_t kSourceWidth = 2000, kSourceHeight = 1500;

// Smooth gradients with some fine detail, so that no kernel sees a flat field.
testdoubles::ClampingSourceAccessor& Source() {
    static testdoubles::ClampingSourceAccessor* source = [] {
        auto* s = new testdoubles::ClampingSourceAccessor(kSourceWidth, kSourceHeight, 3);
        for (int32_t y = 0; y < kSourceHeight; ++y)
            for (int32_t x = 0; x < kSourceWidth; ++x) {
                uint16_t* p = s->Pixel(x, y);
                p[0] = static_cast<uint16_t>(x * 65535 / kSourceWidth);
                p[1] = static_cast<uint16_t>(y * 65535 / kSourceHeight);
                p[2] = static_cast<uint16_t>(32768 + 30000 * std::sin(x * 0.37) * std::cos(y * 0.23));
            }
        return s;
    }();
    return *source;
}

// A job without the progress timer: the toolkit's timers need an application
// object, which a benchmark has not, and nothing here polls the progress.
class Job : public testdoubles::TestJob {
public:
    Job() : TestJob(false, true, false) {}
};

// Scalar rates by method, scale and unsharp switch, for the ratio.
std::map<std::tuple<std::string, int64_t, int64_t>, double>& ScalarRates() {
    static std::map<std::tuple<std::string, int64_t, int64_t>, double> rates;
    return rates;
}

// Arguments: scale x 10, unsharp mask (0 or 1), kernels (0 scalar, 1 the
// dispatched ones, 2 SSE4.1 for comparison).
template <typename Method>
void Enlarge(benchmark::State& state) {
    const int64_t scale10 = state.range(0);
    const bool unsharp = state.range(1) != 0;
    const bool dispatched = state.range(2) != 0;
    const ClassicKernelSet kernels = state.range(2) == 2 ? ClassicKernelSet::kSse41
                                     : dispatched        ? GetBestKernelSet()
                                                         : ClassicKernelSet::kScalar;
    if (!SetKernelSet(kernels)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    Method method;
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[0], unsharp ? 1.0f : 0.0f,
                                                unsharp ? kSettingOn : kSettingOff));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[1], 1.0f, kSettingOn));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[2], 2.5f, kSettingOn));

    testdoubles::ClampingSourceAccessor& source = Source();
    const int32_t dw = static_cast<int32_t>(kSourceWidth * scale10 / 10);
    const int32_t dh = static_cast<int32_t>(kSourceHeight * scale10 / 10);
    const FloatRect sourceRect(0, 0, kSourceWidth, kSourceHeight);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        NullDestination destination(dw, dh, testdoubles::SampleFormat(3));
        Job job;
        method.Resample(&source, sourceRect, &destination, IntRect(0, 0, dw, dh), &job, false, 0);
        if (destination.rows != dh) state.SkipWithError("rows missing");
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    SetKernelSet(GetBestKernelSet());
    const double megapixels = static_cast<double>(dw) * dh / 1e6 * static_cast<double>(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsRate);
    const double rate = megapixels / elapsed.count();
    const auto key = std::make_tuple(method.GetKey().utf8_string(), scale10, state.range(1));
    if (!dispatched)
        ScalarRates()[key] = rate;
    else if (ScalarRates().count(key))
        state.counters["x scalar"] = rate / ScalarRates()[key];
    state.SetLabel(kernels == ClassicKernelSet::kAvx2    ? "avx2"
                   : kernels == ClassicKernelSet::kSse41 ? "sse4.1"
                                                         : "scalar");
}

#define CLASSIC_BENCHMARK(Method)                                            \
    BENCHMARK_TEMPLATE(Enlarge, Method)                                      \
        ->ArgNames({"scale10", "usm", "dispatched"})                         \
        ->Args({40, 0, 0})                                                   \
        ->Args({40, 0, 1})                                                   \
        ->Args({35, 0, 0})                                                   \
        ->Args({35, 0, 1})                                                   \
        ->Args({40, 1, 0})                                                   \
        ->Args({40, 1, 1})                                                   \
        ->Unit(benchmark::kMillisecond)                                      \
        ->UseRealTime();

CLASSIC_BENCHMARK(FilterNearest)
CLASSIC_BENCHMARK(FilterBilinear)
CLASSIC_BENCHMARK(FilterHermite)
CLASSIC_BENCHMARK(FilterBell)
CLASSIC_BENCHMARK(FilterMitchell)
CLASSIC_BENCHMARK(FilterCatmullRom)
CLASSIC_BENCHMARK(FilterBSpline)
CLASSIC_BENCHMARK(FilterBicubic)
CLASSIC_BENCHMARK(FilterLanczos)

// The SSE4.1 kernels beside them, for processors without AVX2.
BENCHMARK_TEMPLATE(Enlarge, FilterCatmullRom)
    ->ArgNames({"scale10", "usm", "dispatched"})
    ->Args({40, 0, 2})
    ->Args({35, 0, 2})
    ->Args({40, 1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(Enlarge, FilterLanczos)
    ->ArgNames({"scale10", "usm", "dispatched"})
    ->Args({40, 0, 2})
    ->Args({35, 0, 2})
    ->Args({40, 1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Tessel at 2x and 4x with three of its presets, unsharp masking off; Lanczos
// at 2x beside it for the ratio (4x is above).
void TesselEnlarge(benchmark::State& state) {
    static const wchar_t* const kPresets[] = {L"Generic", L"Text", L"Photo - Grained"};
    const wxString preset = kPresets[state.range(0)];
    const int32_t scale = static_cast<int32_t>(state.range(1));
    if (GetFilterCount() == 0) RegisterFilter(new FilterTessel(), nullptr);
    std::unique_ptr<Filter> method(CreateFilterInstance(0));
    const apMethodPreset* values = method->FindPreset(preset, false);
    if (!values) {
        state.SkipWithError("no preset");
        return;
    }
    method->ClearValues();
    for (int64_t i = 0; i < values->GetValueCount(); ++i)
        method->AppendValue(new apMethodSettingValue(*values->GetSettingValue(i)));
    method->GetSettingValue(0)->Set(kSettingOff, 0.0f);

    testdoubles::ClampingSourceAccessor& source = Source();
    const int32_t dw = kSourceWidth * scale, dh = kSourceHeight * scale;
    const FloatRect sourceRect(0, 0, kSourceWidth, kSourceHeight);
    for (auto _ : state) {
        NullDestination destination(dw, dh, testdoubles::SampleFormat(3));
        Job job;
        method->Resample(&source, sourceRect, &destination, IntRect(0, 0, dw, dh), &job, false, 0);
        if (destination.rows != dh) state.SkipWithError("rows missing");
    }
    state.SetLabel(preset.utf8_string());
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(dw) * dh / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(TesselEnlarge)
    ->ArgNames({"preset", "scale"})
    ->ArgsProduct({{0, 1, 2}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void LanczosTwice(benchmark::State& state) {
    FilterLanczos method;
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[0], 0.0f, kSettingOff));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[1], 1.0f, kSettingOn));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[2], 2.5f, kSettingOn));
    testdoubles::ClampingSourceAccessor& source = Source();
    const int32_t dw = kSourceWidth * 2, dh = kSourceHeight * 2;
    const FloatRect sourceRect(0, 0, kSourceWidth, kSourceHeight);
    for (auto _ : state) {
        NullDestination destination(dw, dh, testdoubles::SampleFormat(3));
        Job job;
        method.Resample(&source, sourceRect, &destination, IntRect(0, 0, dw, dh), &job, false, 0);
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(dw) * dh / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(LanczosTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
