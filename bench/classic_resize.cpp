// Enlarges a synthetic 16-bit RGB image of 2000 x 1500 pixels four times
// (8000 x 6000) with each classic interpolator, without and with the
// unsharp-mask pass, in one pass on one thread. "MP/s" is megapixels of
// output per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "bench/nulldestination.h"
#include "common/resamplers/classicfilters.h"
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
        NullDestination destination(dw, dh, testdoubles::SampleFormat(3));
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

}  // namespace

BENCHMARK_MAIN();
