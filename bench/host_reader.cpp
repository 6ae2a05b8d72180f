// The host image reader's row conversions: a 4000-pixel-wide document read
// row by row through the stand-in host (one host call per strip), per
// conversion. Reports rows per second.
#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <memory>
#include <vector>

#include "base/file.h"
#include "host/hostcolor.h"
#include "host/hostdocument.h"
#include "host/standinhost.h"
#include "pro/hostsuites.h"
#include "pro/pluginentry.h"
#include "pro/pspluginreader.h"

namespace {

// Only 64 rows exist; the timed loop wraps y back to 0 after row 63, so any iteration count reads
// valid rows, each 4000 pixels wide.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 64;

// Adapts HandlePluginCall to the signature host.Call expects, passing selector, block, data and
// result through unchanged.
void Entry(int16_t selector, void* block, intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, block, data, result);
}

void ReadRows(benchmark::State& state, int16_t mode, int16_t depth, int16_t planes) {
    // Three bytes per pixel, 4000 × 64 × 3 = 768000 bytes, filled with i*31 plus i>>7, truncated
    // to a byte, so neighbouring rows differ.
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
    HostDocument document;
    // Builds the host document in the mode, depth and plane count under test; on failure the
    // benchmark is skipped before the host exists.
    if (!MakeHostDocument(HostRgbPicture(rgb.data(), kWidth, kHeight), mode, depth, planes, 0,
                          kDefaultCmykProfilePath, document, nullptr)) {
        state.SkipWithError("no document");
        return;
    }
    HostOptions options;
    // The host serves no EXIF, IPTC or XMP.
    options.serveExif = options.serveIptc = options.serveXmp = false;
    StandInHost host(std::move(document), options);
    // The plug-in entry runs once with the prepare selector before the codec and decoder are made.
    host.Call(Entry, exportSelectorPrepare);
    {
        // Declared before the codec, so the file is closed by this deleter only when the block
        // ends, after DeleteDecoder below.
        std::unique_ptr<IxaFile, void (*)(IxaFile*)> file(NewMemFile(), [](IxaFile* f) { CloseFile(f); });
        PsPluginCodec codec;
        FormatDecoder* decoder = codec.CreateDecoder(file.get());
        if (!decoder->BeginRead()) {
            state.SkipWithError("cannot open");
        } else {
            const PixelFormat native = decoder->GetNativeFormat();
            // The line buffer uses the decoder's native format when it is valid, else the image
            // info's format; its size is 4000 times that format's bytes per pixel.
            const PixelFormat format = native.IsValid() ? native : decoder->GetInfo()->GetPixelFormat();
            std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * static_cast<size_t>(format.GetBytesPerPixel()));
            ImageLine line(kWidth, format, bytes.data());
            uint32_t y = 0;
            for (auto _ : state) {
                benchmark::DoNotOptimize(decoder->ReadRow(y, line));
                benchmark::ClobberMemory();
                y = (y + 1) % kHeight;
            }
            // One row per iteration, so items processed equals rows read.
            state.SetItemsProcessed(state.iterations());
            state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
        }
        // Reached on both the failed-open and the timed path.
        DeleteDecoder(decoder);
    }
    // Runs after the decoder is deleted and the file closed.
    ReleaseHostSuites();
}

// Each case pairs a plug-in mode with its bit depth and plane count: RGB at 8, 16 and 32 bits,
// CMYK at 8 and 16.
void Rgb8Copy(benchmark::State& state) { ReadRows(state, plugInModeRGBColor, 8, 3); }
void Rgb16(benchmark::State& state) { ReadRows(state, plugInModeRGB48, 16, 3); }
void Rgb32Float(benchmark::State& state) { ReadRows(state, plugInModeRGB96, 32, 3); }
void Cmyk8(benchmark::State& state) { ReadRows(state, plugInModeCMYKColor, 8, 4); }
void Cmyk16(benchmark::State& state) { ReadRows(state, plugInModeCMYK64, 16, 4); }

BENCHMARK(Rgb8Copy);
BENCHMARK(Rgb16);
BENCHMARK(Rgb32Float);
BENCHMARK(Cmyk8);
BENCHMARK(Cmyk16);

}  // namespace

int main(int argc, char** argv) {
    // Kept alive for the whole run, so the toolkit stays initialised while the benchmarks run.
    wxInitializer init;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
