// Enlarges a synthetic 16-bit RGB image of 2000 x 1500 pixels four times
// (8000 x 6000) with each classic interpolator, without and with the
// unsharp-mask pass, in one pass on one thread. "MP/s" is megapixels of
// output per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/resamplers/classicfilters.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/tessel.h"
#include "tests/common/test_doubles.h"

namespace {

constexpr int32_t kSourceWidth = 2000, kSourceHeight = 1500, kScale = 4;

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

// Takes the rows and throws them away.
class NullDestination : public ImageAccessor {
public:
    NullDestination(int32_t w, int32_t h) : m_width(w), m_height(h) {
        SetFormat(testdoubles::SampleFormat(3));
    }
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    void WriteRow(int32_t, int32_t, int32_t, const void* source, const void*) override {
        benchmark::DoNotOptimize(source);
        ++rows;
    }
    int64_t rows = 0;

private:
    int32_t m_width, m_height;
};

template <typename Method>
void Enlarge(benchmark::State& state) {
    const bool unsharp = state.range(0) != 0;
    Method method;
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[0], unsharp ? 1.0f : 0.0f,
                                                unsharp ? kSettingOn : kSettingOff));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[1], 1.0f, kSettingOn));
    method.AppendValue(new apMethodSettingValue(&kClassicSettings[2], 2.5f, kSettingOn));

    testdoubles::ClampingSourceAccessor& source = Source();
    const int32_t dw = kSourceWidth * kScale, dh = kSourceHeight * kScale;
    const FloatRect sourceRect(0, 0, kSourceWidth, kSourceHeight);
    for (auto _ : state) {
        NullDestination destination(dw, dh);
        testdoubles::TestJob job(false);
        method.Resample(&source, sourceRect, &destination, IntRect(0, 0, dw, dh), &job, false, 0);
        if (destination.rows != dh) state.SkipWithError("rows missing");
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(dw) * dh / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

#define CLASSIC_BENCHMARK(Method)       \
    BENCHMARK_TEMPLATE(Enlarge, Method) \
        ->ArgName("usm")                \
        ->Arg(0)                        \
        ->Arg(1)                        \
        ->Unit(benchmark::kMillisecond) \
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
        NullDestination destination(dw, dh);
        testdoubles::TestJob job(false);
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
        NullDestination destination(dw, dh);
        testdoubles::TestJob job(false);
        method.Resample(&source, sourceRect, &destination, IntRect(0, 0, dw, dh), &job, false, 0);
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(dw) * dh / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(LanczosTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
