// A 6000 x 4000 host document in RGB, CMYK (in the host's CMYK profile, which
// it carries) and Lab, 8 bits, read as the module reads it:
// - Decode: the host's rows into the image cache and every line converted to
//   the display format (BGR), as the navigator and preview first see it;
// - Preview: a 1200 x 800 visible area rendered at 100 % with Nearest
//   Neighbour (sharpening off) into the display format, the source's lines
//   converted anew each run; the method costs little, so the colour model's
//   conversion shows.
// Compare each model's time with RGB's in the same run (the machine's load
// moves all of them alike).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <wx/init.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ixaimage.h"
#include "bench/benchjob.h"
#include "common/filterdoc.h"
#include "common/resamplers/classicfilters.h"
#include "common/resamplers/filterregistry.h"
#include "formats/codec.h"
#include "formats/ixaimagecodec.h"
#include "host/hostcolor.h"
#include "host/hostdocument.h"
#include "host/standinhost.h"
#include "image/apimage.h"
#include "image/imageopener.h"
#include "pro/hostsuites.h"
#include "pro/pluginentry.h"
#include "pro/pspluginreader.h"
#include "src/cache/imagecache.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int32_t kViewWidth = 1200;
constexpr int32_t kViewHeight = 800;
const PixelFormat kDisplay = PixelFormat::FromCode(20);

void Entry(int16_t selector, void* block, intptr_t* data, int16_t* result) {
    HandlePluginCall(selector, block, data, result);
}

// Smooth hues with a little noise, as a photograph's colours vary.
HostSourceImage Picture() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            const double t = static_cast<double>(x) / kWidth, fade = static_cast<double>(y) / kHeight;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double v = 0.5 + 0.5 * std::cos(2 * M_PI * (t - c / 3.0));
                p[c] = static_cast<uint8_t>(std::lround(255 * (v * (1 - fade) + 0.5 * fade) * 0.97) + (seed >> 29));
            }
        }
    return HostRgbPicture(rgb.data(), kWidth, kHeight);
}

// The document of each mode, made once.
const HostDocument& Document(int16_t mode) {
    static std::map<int16_t, HostDocument> documents;
    auto found = documents.find(mode);
    if (found != documents.end()) return found->second;
    static const HostSourceImage picture = Picture();
    HostDocument& document = documents[mode];
    if (!MakeHostDocument(picture, mode, 8, -1, 0, kDefaultCmykProfilePath, document, nullptr)) document = {};
    return document;
}

// The module's side of one host call: the document served, the module's
// globals made.
class Session {
public:
    explicit Session(int16_t mode) : m_host(Document(mode), Options()) { m_host.Call(Entry, exportSelectorPrepare); }
    ~Session() {
        ResetSourceImageCaches();
        ReleaseHostSuites();
    }
    bool Ok() const { return m_host.Document().width == kWidth; }

private:
    static HostOptions Options() {
        HostOptions options;
        options.serveExif = options.serveIptc = options.serveXmp = false;
        return options;
    }
    StandInHost m_host;
};

void BM_Decode(benchmark::State& state) {
    const auto mode = static_cast<int16_t>(state.range(0));
    Session session(mode);
    if (!session.Ok()) {
        state.SkipWithError("no document");
        return;
    }
    std::vector<uint8_t> line(static_cast<size_t>(kWidth) * 3);
    for (auto _ : state) {
        ResetSourceImageCaches();
        apImage image = apImage::Create(String("plugin"), String("plugin"));
        if (!image.Prepare(kDisplay)) {
            state.SkipWithError("the document did not open");
            break;
        }
        for (int32_t y = 0; y < kHeight; ++y) image.ReadTransformedLine(0, y, kWidth, line.data());
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * static_cast<double>(kHeight) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The preview's road: the method over the visible area into a raster.
class PreviewJob : public BenchJob {
public:
    ImageLine* GetLineBuffer(int32_t row) override {
        m_lineBuffer->SetData(GetDestImage()->GetPixelAddress(0, row));
        return m_lineBuffer;
    }
    PixelFormat GetOutputPixelFormat() override { return GetDestImage()->GetFormat(); }
};

void BM_Preview(benchmark::State& state) {
    const auto mode = static_cast<int16_t>(state.range(0));
    Session session(mode);
    FilterDoc doc;
    if (!session.Ok() || !doc.OpenImage("plugin", "plugin")) {
        state.SkipWithError("the document did not open");
        return;
    }
    static Filter* method = [] {
        auto* m = new FilterNearest();
        RegisterFilter(m, nullptr);
        m->GetSettingValue(0)->Set(kSettingOff, 0.0f);
        return m;
    }();
    doc.SetFilter(method);
    IxaImage view(kViewWidth, kViewHeight, kDisplay);
    apImage& image = doc.GetImage();
    (void)image.GetOutputInfo();
    const FloatRect visible((kWidth - kViewWidth) / 2.0f, (kHeight - kViewHeight) / 2.0f, kViewWidth, kViewHeight);
    for (auto _ : state) {
        image.Prepare(kDisplay);
        image.TransformChanged();  // the lines converted anew
        PreviewJob job;
        job.SetDestImage(&view);
        job.SetRects(visible, IntRect(0, 0, kViewWidth, kViewHeight));
        job.Reset();
        job.Start(&doc, nullptr);
        if (!job.IsSuccess()) state.SkipWithError("the preview failed");
        benchmark::DoNotOptimize(view.GetBits());
    }
    state.counters["MP/s"] = benchmark::Counter(kViewWidth * static_cast<double>(kViewHeight) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Modes: 3 RGB, 4 CMYK, 9 Lab.
BENCHMARK(BM_Decode)->Arg(3)->Arg(4)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Preview)->Arg(3)->Arg(4)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path config = std::filesystem::temp_directory_path() / "colour_documents_config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 2;
    EnableExtendedColorModels();
    RegisterFormatCodec(CreatePsPluginCodec);
    RegisterFormatCodec(CreateIxaImageCodec);
    ImageOpener::SetShowProgress(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyFilters();
    ResetSourceImageCaches();
    UnregisterFormatCodecs();
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return 0;
}
