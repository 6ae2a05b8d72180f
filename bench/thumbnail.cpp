// The navigation thumbnail's first step for a large source: a generated
// 24-bit 6000 x 4000 picture (decoded into a line image), upright or turned
// a quarter, reduced to the 1200 x 800 intermediate by block means (what the
// thumbnail draws) and by nearest sampling (the quick preview's way), in the
// display format.
#include <benchmark/benchmark.h>

#include "base/ixaimage.h"
#include "bench/synthsource.h"
#include "image/apimage.h"
#include "image/imageopener.h"
#include "tests/image/synth_codec.h"

namespace {

void Intermediate(benchmark::State& state) {
    const bool averaged = state.range(0) != 0;
    const bool turned = state.range(1) != 0;
    if (GetFormatCodecs().IsEmpty()) RegisterFormatCodec(imagetest::CreateSynthCodec);
    ImageOpener::SetShowProgress(false);
    ResetSourceImageCaches();
    imagetest::Synth().width = 6000;
    imagetest::Synth().height = 4000;
    imagetest::Synth().format = PixelFormat::FromCode(20);

    apImage image = apImage::Create(String(SynthSourceFile().c_str()), String());
    if (turned) {
        image.GetTransform().Rotate(90.0f);
        image.TransformChanged();
    }
    const PixelFormat display = PixelFormat::FromCode(20);
    if (!image.Prepare(display)) {
        state.SkipWithError("the source did not open");
        return;
    }
    const IntSize size = image.GetSize();
    IxaImage temp(1200, 800, display);
    for (auto _ : state) {
        if (averaged)
            image.DrawAveraged(temp);
        else
            image.DrawScaled(FloatRect(0, 0, static_cast<float>(size.width), static_cast<float>(size.height)), temp,
                             0, 0, 1200, 800, 0);
        benchmark::DoNotOptimize(temp.GetBits());
    }
}

// Averaged (1) or sampled (0); upright (0) or turned (1).
BENCHMARK(Intermediate)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunSynthSourceBenchmarks(argc, argv); }
