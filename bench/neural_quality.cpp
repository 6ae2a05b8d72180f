// The neural enlargement filter: (a) quality on the held-out photographs of
// the network's training (truth = photograph halved, input = truth halved, in
// RGB), enlarged 2x by the filter (Type 0 and 1, through the application's
// manager and host) and by Lanczos; PSNR of luminance and of RGB over 16-bit
// values less an 8-pixel border, per photograph and as a mean ("... Y" and
// "... RGB" counters in dB, "gain Y" = filter minus Lanczos). Photographs
// missing (package mate-backgrounds): skipped. (b) Speed in output MP/s at
// 2x and 4x, Type 0 and 1, at one thread and at the processor count.
#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchjob.h"
#include "bench/nulldestination.h"
#include "common/gfxlibinterface/filtermanager.h"
#include "common/resizebase.h"
#include "libs/gfxlib/builtinfilters.h"
#include "libs/gfxlib/training/neuraltraining.h"

namespace {

// Made on first use and never deleted, so every Enlarge call in every benchmark shares one library
// and job.
BenchJob& Job() {
    static BenchJob* job = new BenchJob;
    return *job;
}

// Runs the filter over the whole destination; false when a row is missing.
bool Enlarge(ImageAccessor* input, int32_t sw, int32_t sh, ImageAccessor* output, int32_t dw, int32_t dh,
             int32_t type, int32_t threads) {
    // Each call builds a fresh manager and host. LoadDescription fills the host's parameters for
    // the adaptive scaling filter, and the named ones are then overwritten. Source sizes are set
    // as reals, destination sizes as integers.
    apFilterManager manager(Job().GetGfxLibrary(), &Job());
    FilterHost host(&manager, input);
    apGfxLibrary::LoadDescription(Job().GetGfxLibrary(), &host, kGfxAdaptiveScaling);
    FilterParams* p = host.GetParams();
    p->SetInt(p->Find("Type"), type);
    p->SetReal(p->Find("sourceWidth"), sw);
    p->SetReal(p->Find("sourceHeight"), sh);
    p->SetInt(p->Find("destWidth"), dw);
    p->SetInt(p->Find("destHeight"), dh);
    manager.SetThreadCount(threads);
    // The run covers the whole destination rectangle, from 0,0 to dw by dh.
    return manager.Run(kGfxAdaptiveScaling, output, IntRect(0, 0, dw, dh));
}

// Code 25 keeps blue, green, red in memory.
IxaImage* ToImage(const LumaImage* rgb) {
    // The caller owns the returned image. Each value is clamped to 0..1 and rounded to 16 bits:
    // 0.5 gives 32767.5 + 0.5, stored as 32768. Plane c goes to slot 2 - c, so red lands third.
    auto* image = new IxaImage(rgb[0].width, rgb[0].height, PixelFormat::FromCode(25));
    for (int32_t y = 0; y < rgb[0].height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->GetPixelAddress(0, y));
        for (int32_t x = 0; x < rgb[0].width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                row[3 * x + 2 - c] = static_cast<uint16_t>(std::clamp(rgb[c].At(x, y), 0.0, 1.0) * 65535.0 + 0.5);
    }
    return image;
}

// Inverse of ToImage: sizes the three planes from the image, swaps the slot order back and divides
// by 65535, so 32768 reads as about 0.50001.
void FromImage(const IxaImage& image, LumaImage* rgb) {
    for (int32_t c = 0; c < 3; ++c) {
        rgb[c].width = image.GetWidth();
        rgb[c].height = image.GetHeight();
        rgb[c].values.resize(static_cast<size_t>(rgb[c].width) * rgb[c].height);
    }
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(image.GetPixelAddress(0, y));
        for (int32_t x = 0; x < image.GetWidth(); ++x)
            for (int32_t c = 0; c < 3; ++c) rgb[c].At(x, y) = row[3 * x + 2 - c] / 65535.0;
    }
}

// Copying the red plane keeps its width and height; its values are then replaced by the 0.299,
// 0.587, 0.114 weighted sum, so all three planes must be the same size.
LumaImage Luminance(const LumaImage* rgb) {
    LumaImage y = rgb[0];
    for (size_t i = 0; i < y.values.size(); ++i)
        y.values[i] = 0.299 * rgb[0].values[i] + 0.587 * rgb[1].values[i] + 0.114 * rgb[2].values[i];
    return y;
}

struct Scores {
    double luma = 0, rgb = 0;
};

Scores Score(const LumaImage* result, const LumaImage* truth) {
    Scores s;
    s.luma = Psnr16(Luminance(result), Luminance(truth), 8);
    double mse = 0;
    for (int32_t c = 0; c < 3; ++c) mse += std::pow(10.0, -Psnr16(result[c], truth[c], 8) / 10.0) / 3.0;
    s.rgb = -10.0 * std::log10(mse);
    return s;
}

void Quality(benchmark::State& state) {
    std::vector<Scores> type0, type1, lanczos;
    for (auto _ : state) {
        // Cleared on each pass, so only the last pass's scores are reported.
        type0.clear();
        type1.clear();
        lanczos.clear();
        for (const std::string& name : kNeuralHeldOutPhotos) {
            LumaImage photo[3];
            std::string error;
            // One missing photograph skips the whole benchmark with the loader's message.
            if (!LoadPhotoRgb(std::string(kNeuralPhotoFolder) + "/" + name + ".jpg", photo, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            LumaImage truth[3], input[3], result[3];
            for (int32_t c = 0; c < 3; ++c) {
                // Truth and input are made one channel at a time.
                TruthAndInput t = MakeTruthAndInput(photo[c]);
                truth[c] = std::move(t.truth);
                input[c] = std::move(t.input);
            }
            std::unique_ptr<IxaImage> source(ToImage(input));
            IxaImageAccessor sourceAccessor(source.get(), 0);
            // The filter output is twice the input in each direction.
            const int32_t dw = input[0].width * 2, dh = input[0].height * 2;
            for (int32_t type = 0; type < 2; ++type) {
                IxaImage out(dw, dh, PixelFormat::FromCode(25));
                IxaImageAccessor outAccessor(&out, 0);
                // Passes -1 as the thread count to SetThreadCount.
                if (!Enlarge(&sourceAccessor, input[0].width, input[0].height, &outAccessor, dw, dh, type, -1)) {
                    state.SkipWithError("the run failed");
                    return;
                }
                // result is reused, so it is overwritten for each type and again for Lanczos
                // below.
                FromImage(out, result);
                (type == 0 ? type0 : type1).push_back(Score(result, truth));
            }
            for (int32_t c = 0; c < 3; ++c) result[c] = EnlargeWithLanczos(input[c]);
            lanczos.push_back(Score(result, truth));
        }
    }
    // Index 0 holds Type 0, 1 holds Type 1 and 2 holds Lanczos. Each mean is built by adding value
    // divided by the photo count. Every vector gets one entry per photo in list order, so index i
    // names the same photograph in all three.
    Scores mean[3];
    for (size_t i = 0; i < lanczos.size(); ++i) {
        const std::string& name = kNeuralHeldOutPhotos[i];
        state.counters[name + " Y T0"] = type0[i].luma;
        state.counters[name + " Y T1"] = type1[i].luma;
        state.counters[name + " Y Lanczos"] = lanczos[i].luma;
        state.counters[name + " RGB T0"] = type0[i].rgb;
        state.counters[name + " RGB Lanczos"] = lanczos[i].rgb;
        const Scores* all[3] = {&type0[i], &type1[i], &lanczos[i]};
        for (int32_t k = 0; k < 3; ++k) {
            mean[k].luma += all[k]->luma / static_cast<double>(lanczos.size());
            mean[k].rgb += all[k]->rgb / static_cast<double>(lanczos.size());
        }
    }
    state.counters["mean Y T0"] = mean[0].luma;
    state.counters["mean Y T1"] = mean[1].luma;
    state.counters["mean Y Lanczos"] = mean[2].luma;
    state.counters["mean RGB T0"] = mean[0].rgb;
    state.counters["mean RGB T1"] = mean[1].rgb;
    state.counters["mean RGB Lanczos"] = mean[2].rgb;
    // The gain compares Type 0 with Lanczos only: 33.1 against 32.4 dB reports 0.7.
    state.counters["gain Y"] = mean[0].luma - mean[2].luma;
}

// Outputs are 1200 × 800 at factor 2 and 2400 × 1600 at factor 4.
constexpr int32_t kSpeedWidth = 600, kSpeedHeight = 400;

IxaImage& SpeedSource() {
    // Built once and never freed, so every Speed run shares it. Each channel is a sine of x at its
    // own frequency times a cosine of y, 32768 ± 30000, which stays within 2768..62768.
    static IxaImage* image = [] {
        auto* img = new IxaImage(kSpeedWidth, kSpeedHeight, PixelFormat::FromCode(25));
        for (int32_t y = 0; y < kSpeedHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(img->GetPixelAddress(0, y));
            for (int32_t x = 0; x < kSpeedWidth; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    row[3 * x + c] =
                        static_cast<uint16_t>(32768 + 30000 * std::sin(x * 0.037 * (c + 1)) * std::cos(y * 0.023));
        }
        return img;
    }();
    return *image;
}

// Arguments: factor, type, threads (0: the processor count).
void Speed(benchmark::State& state) {
    const auto factor = static_cast<int32_t>(state.range(0));
    const auto type = static_cast<int32_t>(state.range(1));
    // Argument 0 resolves to the processor count, and the counter below reports the resolved
    // count.
    const int32_t threads = state.range(2) == 0 ? IxaThread::GetProcessorCount() : static_cast<int32_t>(state.range(2));
    IxaImageAccessor input(&SpeedSource(), 0);
    const int32_t dw = kSpeedWidth * factor, dh = kSpeedHeight * factor;
    int64_t pixels = 0;
    for (auto _ : state) {
        // Made fresh each iteration, so rows starts at 0 and must reach dh for the run to count.
        NullDestination out(dw, dh, PixelFormat::FromCode(25));
        if (!Enlarge(&input, kSpeedWidth, kSpeedHeight, &out, dw, dh, type, threads) || out.rows != dh) {
            state.SkipWithError("the run did not produce every row");
            return;
        }
        // Output pixels, 3.84 million per iteration at factor 4. The rate counter divides them by
        // wall time, because the benchmark uses real time.
        pixels += int64_t{dw} * dh;
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}

}  // namespace

// The quality pass runs exactly once, reported in seconds.
BENCHMARK(Quality)->Iterations(1)->Unit(benchmark::kSecond);
// Every combination of factor, type and threads, 2 × 2 × 2 = 8 runs; threads 0 means the processor
// count.
BENCHMARK(Speed)
    ->ArgsProduct({{2, 4}, {0, 1}, {1, 0}})
    ->ArgNames({"factor", "type", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The toolkit's thread support needs the toolkit started.
int main(int argc, char** argv) {
    wxInitializer toolkit;
    // Returns 1 when the toolkit does not start, as it does for unrecognised arguments.
    if (!toolkit.IsOk()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
