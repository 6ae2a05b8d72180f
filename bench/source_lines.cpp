// Reads every transformed line of a generated 24-bit source (4000 x 3000,
// decoded into a line image; 2000 x 1500, decoded whole) straight through the
// line fetch, for a row-wise, a reversed and a quarter-turned orientation,
// in the source's own format and converted to 32-bit ARGB. Throughput is
// megapixels delivered per second (the "MP" counter).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/synthsource.h"
#include "image/apimage.h"
#include "image/imageopener.h"
#include "tests/image/synth_codec.h"

namespace {

void ReadLines(benchmark::State& state) {
    const int orientation = static_cast<int>(state.range(0));
    const PixelFormat working = PixelFormat::FromCode(static_cast<int>(state.range(1)));
    const bool large = state.range(2) != 0;
    if (GetFormatCodecs().IsEmpty()) RegisterFormatCodec(imagetest::CreateSynthCodec);
    ImageOpener::SetShowProgress(false);
    ResetSourceImageCaches();
    imagetest::Synth().width = large ? 4000 : 2000;
    imagetest::Synth().height = large ? 3000 : 1500;
    imagetest::Synth().format = PixelFormat::FromCode(20);

    apImage image = apImage::Create(String(SynthSourceFile().c_str()), String());
    image.GetTransform().SetMirror(orientation >= 4);
    image.GetTransform().Rotate(static_cast<float>((orientation & 3) * 90));
    image.TransformChanged();
    if (!image.Prepare(working)) {
        state.SkipWithError("the source did not open");
        return;
    }
    const IntSize size = image.GetSize();
    std::vector<uint8_t> line(static_cast<size_t>(size.width) * working.GetBytesPerPixel());
    for (auto _ : state) {
        for (int32_t y = 0; y < size.height; ++y) {
            image.ReadTransformedLine(0, y, size.width, line.data());
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.counters["MP"] = benchmark::Counter(static_cast<double>(size.width) * size.height * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Orientation (mirror * 4 + turns), working format, line image.
BENCHMARK(ReadLines)
    ->ArgsProduct({{0, 2, 1, 7}, {20, 22}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunSynthSourceBenchmarks(argc, argv); }
