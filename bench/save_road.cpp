// The job's whole save of a generated 16-bit RGB TIFF enlarged 2 times with
// Bicubic (sharpening off) to an uncompressed TIFF, against its parts measured
// alone: the decode of the source's transformed lines, the same resize between
// in-memory accessors, and the encode of the same rows from memory into a
// file, flushed to disk as the save flushes its ".part". Sources: 2000 x 1500
// (decoded whole) and 2400 x 2400 (above 32 MiB: the line-image cache), each
// as stored and turned a quarter. The image caches are emptied before every
// run, so every run decodes. Compare the whole's time with the sum of the
// three parts' times for the same arguments.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/filesys.h"
#include "bench/benchjob.h"
#include "common/filterdoc.h"
#include "common/resamplers/classicfilters.h"
#include "common/resamplers/filterregistry.h"
#include "common/resizesavebase.h"
#include "formats/codec.h"
#include "formats/tifcodec.h"
#include "image/apimage.h"
#include "image/imageopener.h"
#include "libs/wxkr/units.h"
#include "src/cache/imagecache.h"
#include "tests/common/test_doubles.h"

namespace {

// A scratch directory made with mkdtemp on construction and removed with everything under it on
// destruction; when mkdtemp fails, path stays empty and the destructor removes nothing.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/save_road.XXXXXX";
        if (::mkdtemp(pattern)) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

// One folder for the whole process, made on first use and removed during static destruction after
// main returns; main calls it first, so the config directory also lives inside it.
Folder& Temp() {
    static Folder folder;
    return folder;
}

// Gradients with fine detail, written once by the TIFF writer, uncompressed.
std::string Source(bool large) {
    const std::string path = Temp().File(large ? "large.tif" : "small.tif");
    // Indexed by the large flag, so each size is written at most once per process; a failed write
    // leaves its flag false and the next call writes the file again.
    static bool written[2] = {false, false};
    if (written[large]) return path;
    const uint32_t w = large ? 2400 : 2000, h = large ? 2400 : 1500;
    ImageInfo info;
    info.Init(w, h, PixelFormat::FromCode(25), 300, 300);
    std::vector<uint16_t> row(static_cast<size_t>(w) * 3);
    // The line wraps the row buffer, so each row is filled in place and then handed to the encoder
    // without a copy; a row holds w pixels of three samples.
    ImageLine line(static_cast<int>(w), PixelFormat::FromCode(25));
    line.SetData(row.data());
    std::unique_ptr<Win32DiskFileSys> files(NewWin32DiskFileSys());
    FormatEncoder* encoder = NewEncoderForExtension("tif");
    bool ok = encoder && encoder->Open(files->Create(String(path.c_str())), info);
    uint32_t seed = 12345;
    for (uint32_t y = 0; ok && y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                // A horizontal ramp across the width, plus 97 per row and 8000 per channel, keeps
                // its top ten bits through the mask; the low six bits come from the generator's
                // top bits (seed >> 26 is 0 to 63). For example, x = 1000 of 2000 gives 1000 *
                // 65535 / 2000 = 32767 before the row and channel terms.
                row[x * 3 + c] = static_cast<uint16_t>(((x * 65535u / w + y * 97u + c * 8000u) & 0xFFC0u) | (seed >> 26));
            }
        ok = encoder->WriteNextRow(line);
    }
    // Finish runs even after a failed row so the encoder is closed; the file counts as written
    // only when every row and Finish succeed.
    ok = encoder && encoder->Finish() && ok;
    delete encoder;
    written[large] = ok;
    return path;
}

void Flush(const std::string& path) {
    // The descriptor is only read-only for fsync, so the encode part pays the same disk write the
    // save pays for its file; a path that cannot be opened is skipped without error.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Bicubic with sharpening off, registered once.
Filter* Method() {
    // Built once and registered; later callers get the same instance, whose setting 0 is already
    // off.
    static Filter* method = [] {
        auto* m = new FilterBicubic();
        RegisterFilter(m, nullptr);
        m->GetSettingValue(0)->Set(kSettingOff, 0.0f);
        return m;
    }();
    return method;
}

// Threaded, as the save dialog runs it; the main thread's loop turns.
class SaveJob : public ResizeSaveBase {
public:
    SaveJob() : ResizeSaveBase(true) {}
    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override { finished = true; }
    // Atomic because the main loop polls it while the job runs.
    std::atomic<bool> finished{false};
};

void Counters(benchmark::State& state, bool large) {
    // Counts output pixels: the source area times 4 for the doubling on each side. The small
    // source gives 2000 * 1500 * 4 = 12 MP per iteration; the rate counter multiplies by the
    // iterations and divides by the time.
    const double pixels = (large ? 2400.0 * 2400.0 : 2000.0 * 1500.0) * 4;
    state.counters["MP/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: large source, quarter turn.
void BM_WholeSave(benchmark::State& state) {
    const bool large = state.range(0) != 0, turned = state.range(1) != 0;
    FilterDoc doc;
    if (!doc.OpenImage(wxString::FromUTF8(Source(large)), "")) {
        state.SkipWithError("the source did not open");
        return;
    }
    // The turn goes through the document's undoable edit, so the transform and the entered sizes
    // follow it as they do in the application.
    if (turned) doc.RotateRight(nullptr);
    doc.SetFilter(Method());
    doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
    // With width leading at 200 percent, the height follows the aspect: 4000 x 3000 for the small
    // source, and 3000 x 4000 when turned.
    doc.SetPixelWidth(200, kUnitPercent);
    doc.SetOutputFileName(wxFileName(wxString::FromUTF8(Temp().File("whole.tif"))));
    doc.SetOutputFormat("tif");
    // Without overwrite, every iteration after the first would find whole.tif and skip it.
    doc.m_fileExistsAction = FilterDoc::kOverwrite;
    wxConsoleEventLoop loop;
    // The loop is active so DispatchTimeout can deliver the events the job posts; the iteration
    // waits on finished while dispatching them.
    wxEventLoopActivator active(&loop);
    for (auto _ : state) {
        // Emptied before each start, so every iteration decodes the source again.
        ResetSourceImageCaches();
        auto* job = new SaveJob;
        job->Reset();
        job->Start(&doc, nullptr);
        while (!job->finished) loop.DispatchTimeout(1);
        const bool success = job->IsSuccess();
        job->Destroy();
        if (!success) state.SkipWithError("the save failed");
    }
    // Left empty, so the next benchmark also starts cold.
    ResetSourceImageCaches();
    Counters(state, large);
}

// The source's lines as the job reads them, decoded anew each run.
apImage OpenSource(bool large, bool turned) {
    apImage image = apImage::Create(String(Source(large).c_str()), String());
    // The transform is set before TransformChanged, so lines read later come out turned.
    if (turned) image.GetTransform().Rotate(90);
    image.TransformChanged();
    return image;
}

void BM_PartDecode(benchmark::State& state) {
    const bool large = state.range(0) != 0, turned = state.range(1) != 0;
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        ResetSourceImageCaches();
        apImage image = OpenSource(large, turned);
        const PixelFormat format = image.GetPixelFormat();
        // Prepared in the source's own format, so no conversion is timed.
        if (!image.Prepare(format)) {
            state.SkipWithError("the source did not open");
            break;
        }
        const IntSize size = image.GetSize();
        const size_t rowBytes = static_cast<size_t>(size.width) * format.GetBytesPerPixel();
        pixels.resize(rowBytes * size.height);
        // The whole transformed image is buffered, one rowBytes stride per line, as the job reads
        // it.
        for (int32_t y = 0; y < size.height; ++y) image.ReadTransformedLine(0, y, size.width, pixels.data() + rowBytes * y);
        benchmark::DoNotOptimize(pixels.data());
    }
    ResetSourceImageCaches();
    Counters(state, large);
}

void BM_PartResize(benchmark::State& state) {
    const bool large = state.range(0) != 0, turned = state.range(1) != 0;
    int32_t w = large ? 2400 : 2000, h = large ? 2400 : 1500;
    // The in-memory source has the oriented size: turning swaps the sides.
    if (turned) std::swap(w, h);
    testdoubles::ClampingSourceAccessor source(w, h, 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) source.Pixel(x, y)[c] = static_cast<uint16_t>(x * 31 + y * 17 + c * 4000);
    // Twice each side, matching the 200 percent of the whole save.
    testdoubles::MemoryDestAccessor destination(2 * w, 2 * h, 3);
    std::unique_ptr<Filter> method(Method()->CloneWithSettings());
    BenchJob job;
    for (auto _ : state)
        method->Resample(&source, FloatRect(0, 0, static_cast<float>(w), static_cast<float>(h)), &destination,
                         IntRect(0, 0, 2 * w, 2 * h), &job, false, 0);
    Counters(state, large);
}

void BM_PartEncode(benchmark::State& state) {
    const bool large = state.range(0) != 0, turned = state.range(1) != 0;
    // The encoder writes the output size, twice the source's, with the sides swapped when turned.
    int32_t w = large ? 4800 : 4000, h = large ? 4800 : 3000;
    if (turned) std::swap(w, h);
    testdoubles::MemoryDestAccessor rows(w, h, 3);
    // The rows in the format the job hands the writer.
    const PixelFormat format = OpenSource(large, false).GetPixelFormat();
    ImageInfo info;
    info.Init(static_cast<uint32_t>(w), static_cast<uint32_t>(h), format, 600, 600);
    ImageLine line(w, format);
    const std::string path = Temp().File("parts.tif");
    std::unique_ptr<Win32DiskFileSys> files(NewWin32DiskFileSys());
    for (auto _ : state) {
        FormatEncoder* encoder = NewEncoderForExtension("tif");
        bool ok = encoder && encoder->Open(files->Create(String(path.c_str())), info);
        for (int32_t y = 0; ok && y < h; ++y) {
            // The line points straight into each row of the memory accessor.
            line.SetData(rows.Pixel(0, y));
            ok = encoder->WriteNextRow(line);
        }
        ok = encoder && encoder->Finish() && ok;
        delete encoder;
        // The fsync is inside the timed loop, so its cost counts against the encode.
        Flush(path);
        if (!ok) state.SkipWithError("the TIFF was not written");
    }
    Counters(state, large);
}

}  // namespace

// Four cases each: small or large, upright or turned. Wall time is measured because the whole save
// runs off the calling thread, with at least two seconds per case.
BENCHMARK(BM_WholeSave)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PartDecode)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PartResize)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PartEncode)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
    // Settings written during the run land in the scratch folder and are removed with it.
    setenv("XDG_CONFIG_HOME", Temp().File("config").c_str(), 1);
    wxInitializer toolkit;
    // Exit code 2 when the toolkit does not start; no benchmark runs.
    if (!toolkit.IsOk()) return 2;
    RegisterFormatCodec(CreateTifCodec);
    // Set before any benchmark runs, so the source and every TIFF written afterwards share one
    // compression setting.
    s_tiffCompression = -1;
    ImageOpener::SetShowProgress(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleanup runs after the benchmarks and before the scratch folder is removed at static
    // destruction.
    DestroyFilters();
    ResetSourceImageCaches();
    UnregisterFormatCodecs();
    return 0;
}
