// Multi-threaded graphics filter runs through the application's manager and
// host, at 1, 2, 4 ... threads up to the processor count: (a) the test
// scaler enlarging a synthetic 16-bit RGB image of 2000 x 1500 pixels four
// times into a discarding output (memory-bound); (b) a compute-bound 9 x 9
// integer convolution at 1:1 over the same image; (c) the Tessel XL method
// through Resample, enlarging the image 4x and 2x with the presets "Text"
// (scaler only), "Generic" (grain) and "Photo - Detailed" (unsharp mask),
// against the one-threaded classic Lanczos 4x on the same image. "MP/s" is
// megapixels of output per second of real time (the calling thread sleeps in
// its poll); "speed-up" is the rate over that of one thread; "vs Lanczos" the
// rate over Lanczos's.
#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/benchjob.h"
#include "bench/nulldestination.h"
#include "common/gfxlibinterface/filtermanager.h"
#include "common/resamplers/classicfilters.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/gfxfiltermethod.h"
#include "common/resizebase.h"
#include "libs/gfxlib/builtinfilters.h"

namespace {

constexpr int32_t kSourceWidth = 2000, kSourceHeight = 1500, kScale = 4;

IxaImage& Source() {
    static IxaImage* image = [] {
        auto* img = new IxaImage(kSourceWidth, kSourceHeight, PixelFormat::FromCode(25));
        for (int32_t y = 0; y < kSourceHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(img->GetPixelAddress(0, y));
            for (int32_t x = 0; x < kSourceWidth; ++x) {
                row[3 * x] = static_cast<uint16_t>(x * 65535 / kSourceWidth);
                row[3 * x + 1] = static_cast<uint16_t>(y * 65535 / kSourceHeight);
                row[3 * x + 2] = static_cast<uint16_t>(32768 + 30000 * std::sin(x * 0.37) * std::cos(y * 0.23));
            }
        }
        return img;
    }();
    return *image;
}

// A 9 x 9 integer kernel over 16-bit RGB, rows folded at the edges.
class Convolution9 : public GfxFilter {
public:
    void Prepare() override { m_input = m_host->GetInput(0, m_threadIndex); }
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override {
        void** rows = m_input->GetRows(IntRect(x - 4, y - 4, width + 8, 9), this);
        auto* out = static_cast<uint16_t*>(output->GetRowBuffer(x, y, width, this));
        if (!rows || !out) return;
        static constexpr int32_t kTaps[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};  // sum 256
        for (int32_t i = 0; i < width; ++i)
            for (int32_t c = 0; c < 3; ++c) {
                int64_t sum = 0;
                for (int32_t r = 0; r < 9; ++r) {
                    const auto* row = static_cast<const uint16_t*>(rows[r]) + 3 * i + c;
                    int64_t line = 0;
                    for (int32_t k = 0; k < 9; ++k) line += kTaps[k] * row[3 * k];
                    sum += kTaps[r] * line;
                }
                out[3 * i + c] = static_cast<uint16_t>(sum >> 16);
            }
        output->CommitRow(this);
    }

private:
    ImageAccessor* m_input = nullptr;
};

const char* const kConvolutionDescription = "\x01" "id" "\x02" "0x7F01" "\x01" "name" "\x02" "Convolution 9x9";

// The job that keeps the library started, with the convolution registered
// after the built-in filters.
BenchJob& Job() {
    static BenchJob* job = [] {
        auto* j = new BenchJob;
        apGfxLibrary::AddFilter(CreateGfxFilter<Convolution9>, kConvolutionDescription);
        return j;
    }();
    return *job;
}

void RunFilter(benchmark::State& state, int32_t number, int32_t width, int32_t height) {
    BenchJob& job = Job();
    IxaImageAccessor input(&Source(), 0);
    int64_t pixels = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        apFilterManager manager(job.GetGfxLibrary(), &job);
        FilterHost host(&manager, &input);
        apGfxLibrary::LoadDescription(job.GetGfxLibrary(), &host, number);
        FilterParams* p = host.GetParams();
        p->SetReal(p->Find("sourceWidth"), kSourceWidth);
        p->SetReal(p->Find("sourceHeight"), kSourceHeight);
        p->SetReal(p->Find("destWidth"), width);
        p->SetReal(p->Find("destHeight"), height);
        manager.SetThreadCount(static_cast<int32_t>(state.range(0)));
        NullDestination out(width, height, PixelFormat::FromCode(25));
        if (!manager.Run(number, &out, IntRect(0, 0, width, height)) || out.rows != height) {
            state.SkipWithError("the run did not produce every row");
            return;
        }
        pixels += int64_t{width} * height;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
    // Speed-up over the one-thread run of the same filter, which runs first.
    static double oneThread[kGfxBuiltInFilterCount + 1] = {};
    const double rate = static_cast<double>(pixels) / std::max(seconds, 1e-9);
    if (state.range(0) == 1) oneThread[number] = rate;
    if (oneThread[number] > 0) state.counters["speed-up"] = rate / oneThread[number];
}

void TestScaler(benchmark::State& state) {
    RunFilter(state, kGfxTestScaler, kSourceWidth * kScale, kSourceHeight * kScale);
}

void Convolution(benchmark::State& state) { RunFilter(state, kGfxBuiltInFilterCount, kSourceWidth, kSourceHeight); }

void ThreadCounts(benchmark::internal::Benchmark* b) {
    const int32_t processors = IxaThread::GetProcessorCount();
    for (int32_t n = 1; n < processors; n *= 2) b->Arg(n);
    b->Arg(processors);
}

// Output megapixels per second of classic Lanczos 4x (one thread).
double s_lanczosRate = 0;

void Lanczos4x(benchmark::State& state) {
    FilterLanczos method;
    IxaImageAccessor source(&Source(), 0);
    const int32_t dw = kSourceWidth * kScale, dh = kSourceHeight * kScale;
    int64_t pixels = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        NullDestination destination(dw, dh, PixelFormat::FromCode(25));
        method.Resample(&source, FloatRect(0, 0, kSourceWidth, kSourceHeight), &destination, IntRect(0, 0, dw, dh),
                        &Job(), false, 0);
        if (destination.rows != dh) state.SkipWithError("rows missing");
        pixels += int64_t{dw} * dh;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    s_lanczosRate = static_cast<double>(pixels) / std::max(seconds, 1e-9);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

const wchar_t* const kTesselXLPresets[] = {L"Text", L"Generic", L"Photo - Detailed"};

// Arguments: thread count, scale, preset index.
void TesselXL(benchmark::State& state) {
    BenchJob& job = Job();
    static FilterTesselXLMT* method = [] {
        RegisterGfxFilterMethods(nullptr);
        return static_cast<FilterTesselXLMT*>(CreateFilterInstance(0));
    }();
    const apMethodPreset* preset = GetFilter(0)->FindPreset(kTesselXLPresets[state.range(2)], false);
    for (int64_t i = 0; i < method->GetValueCount(); ++i) method->SetValueAt(i, *preset->GetSettingValue(i));
    ResizeBase::SetThreadCount(static_cast<int>(state.range(0)));
    IxaImageAccessor source(&Source(), 0);
    const int32_t scale = static_cast<int32_t>(state.range(1));
    const int32_t dw = kSourceWidth * scale, dh = kSourceHeight * scale;
    int64_t pixels = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        NullDestination destination(dw, dh, PixelFormat::FromCode(25));
        method->Resample(&source, FloatRect(0, 0, kSourceWidth, kSourceHeight), &destination, IntRect(0, 0, dw, dh),
                         &job, false, 0);
        if (destination.rows != dh) {
            state.SkipWithError("rows missing");
            return;
        }
        pixels += int64_t{dw} * dh;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double rate = static_cast<double>(pixels) / std::max(seconds, 1e-9);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
    static double oneThread[5][3] = {};
    if (state.range(0) == 1) oneThread[scale][state.range(2)] = rate;
    if (oneThread[scale][state.range(2)] > 0) state.counters["speed-up"] = rate / oneThread[scale][state.range(2)];
    if (s_lanczosRate > 0) state.counters["vs Lanczos"] = rate / s_lanczosRate;
}

void TesselXLArguments(benchmark::internal::Benchmark* b) {
    const int32_t processors = IxaThread::GetProcessorCount();
    for (int64_t scale : {4, 2})
        for (int64_t preset = 0; preset < 3; ++preset) {
            for (int32_t n = 1; n < std::min(processors, 8); n *= 2) b->Args({n, scale, preset});
            b->Args({std::min(processors, 8), scale, preset});
        }
}

}  // namespace

BENCHMARK(Lanczos4x)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TesselXL)->Apply(TesselXLArguments)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TestScaler)->Apply(ThreadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Convolution)->Apply(ThreadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);

// The toolkit's thread support needs the toolkit started.
int main(int argc, char** argv) {
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
