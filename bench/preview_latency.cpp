// The live preview's latency: a 6000 x 4000 RGB photograph-like source (8
// and 16 bits per channel, written once as an uncompressed TIFF and kept in
// $TMPDIR/amplora-preview-latency) in a 1280 x 1024 preview window at 100 %
// zoom, enlarged 2 and 4 times with Lanczos and with Tessel XL ("Generic").
// Each run moves the view to a place not rendered before, lets the view
// change settle, then times from the tick that starts the render (the end of
// the quiet delay) until the render thread has written the last visible row
// into the render buffer and ended its pass (the rows kept in the preview
// cache, which has been filled by earlier views first, as in a session under
// way). "Cached" runs return to a view rendered just before another one, so
// the rows come from the preview cache. The main loop turns as the
// application's does (events, the 100 ms frame tick). "wait ms" is the
// longest single stretch the main thread spent in one call over the view
// change, the render and the display of its rows; "change ms", "start ms",
// "events ms" and "ticks ms" that of each kind of call (the view change, the
// tick that starts the render, the progress display while it runs, the later
// ticks that show all rows and end the thread). "main cpu ms" is the
// processor time of the main thread in those calls and "render cpu ms" that
// of the other threads (the render and the filter library's workers) from
// the tick to the display: a loaded machine stretches the times, much less
// these.
//
// It needs a display: scripts/xvfb-test.sh 1600x1200 build/release/bench/bench_preview_latency
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/filesys.h"
#include "common/docselection.h"
#include "common/filterdoc.h"
#include "common/resamplers/classicfilters.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/gfxfiltermethod.h"
#include "formats/codec.h"
#include "formats/ixaimagecodec.h"
#include "formats/tifcodec.h"
#include "image/imageopener.h"
#include "libs/wxkr/units.h"
#include "pro/apimagenavigator.h"
#include "src/cache/imagecache.h"
#include "src/cache/previewcache.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSourceWidth = 6000, kSourceHeight = 4000;
constexpr int kViewWidth = 1280, kViewHeight = 1024;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the calling thread or of the process, in milliseconds.
double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The sources stay between runs (written again when missing).
std::string SourceFolder() {
    const char* tmp = getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/amplora-preview-latency";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// A photograph stand-in: soft gradients and large blobs, hard-edged shapes,
// thin lines and fine grain, so that every branch of the methods runs.
uint16_t Photo(uint32_t x, uint32_t y, uint32_t c, uint32_t& seed) {
    double v = 0.25 + 0.35 * x / kSourceWidth + 0.2 * y / kSourceHeight;
    v += 0.15 * std::sin(x * 0.0031 + c) * std::cos(y * 0.0023 - c);
    if (((x / 700) + (y / 500)) % 3 == 0 && x % 700 > 120 && y % 500 > 80) v = 0.85 - 0.1 * c;
    if ((x + 2 * y) % 331 < 2 || (3 * x - y + 100000) % 547 < 2) v = 0.05;
    v += 0.06 * std::sin(x * 0.9 + y * 0.4) * std::sin(y * 0.7);
    seed = seed * 1664525u + 1013904223u;
    v += ((seed >> 24) - 128) / 128.0 * 0.015;
    return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0);
}

// The source of the given depth, written on first use.
std::string Source(int bits) {
    const std::string path = SourceFolder() + (bits == 16 ? "/photo16.tif" : "/photo8.tif");
    const uint64_t bytes16 = uint64_t{kSourceWidth} * kSourceHeight * 3 * (bits / 8);
    std::error_code error;
    if (std::filesystem::file_size(path, error) > bytes16 && !error) return path;
    const PixelFormat format = PixelFormat::FromCode(bits == 16 ? 25 : 20);
    ImageInfo info;
    info.Init(kSourceWidth, kSourceHeight, format, 300, 300);
    std::vector<uint16_t> row(static_cast<size_t>(kSourceWidth) * 3);
    std::vector<uint8_t> bytes(row.size());
    ImageLine line(static_cast<int>(kSourceWidth), format);
    line.SetData(bits == 16 ? static_cast<void*>(row.data()) : static_cast<void*>(bytes.data()));
    std::unique_ptr<Win32DiskFileSys> files(NewWin32DiskFileSys());
    FormatEncoder* encoder = NewEncoderForExtension("tif");
    bool ok = encoder && encoder->Open(files->Create(String(path.c_str())), info);
    uint32_t seed = 2024;
    for (uint32_t y = 0; ok && y < kSourceHeight; ++y) {
        for (uint32_t x = 0; x < kSourceWidth; ++x)
            for (uint32_t c = 0; c < 3; ++c) row[x * 3 + c] = Photo(x, y, c, seed);
        for (size_t i = 0; i < row.size(); ++i) bytes[i] = static_cast<uint8_t>(row[i] >> 8);
        ok = encoder->WriteNextRow(line);
    }
    ok = encoder && encoder->Finish() && ok;
    delete encoder;
    if (!ok) std::filesystem::remove(path, error);
    return path;
}

// A selection over one document the bench owns.
class Selection : public apFilterDocSelection {
public:
    void Set(FilterDoc* doc) {
        delete m_docs;
        m_docs = new DynList<FilterDoc>;
        if (doc) m_docs->Append(doc);
    }
    void OnChangedViewList() override {}
};

class Navigator : public apImageNavigator {
public:
    explicit Navigator(wxWindow* parent)
        : apImageNavigator(parent, 149, 100, parent, kWithNavigation | kWithZoom, "Zoom") {
        SetQuickDrawBeforeRender(false);
    }
    bool HasThread() const { return m_renderThread != nullptr; }
};

// The frame, the navigator and the documents, made once.
struct Stage {
    wxFrame* frame = nullptr;
    Navigator* navigator = nullptr;
    Selection selection;
    std::unique_ptr<FilterDoc> docs[2];  // 8 and 16 bits
    Filter* lanczos = nullptr;
    Filter* tesselXL = nullptr;

    Stage() {
        // As the application: the file formats, then the in-memory format
        // previews render through.
        RegisterFormatCodec(CreateTifCodec);
        RegisterFormatCodec(CreateIxaImageCodec);
        ImageOpener::SetShowProgress(false);
        RegisterGfxFilterMethods(nullptr);
        RegisterClassicFilters(nullptr);
        for (int64_t i = 0; i < GetFilterCount(); ++i) {
            Filter* method = GetFilter(i);
            if (method->GetKey() == "lanczos") lanczos = method;
            if (method->GetKey() == "tesselxl") tesselXL = method;
        }
        if (tesselXL)
            if (const apMethodPreset* preset = tesselXL->FindPreset(L"Generic", false))
                for (int64_t i = 0; i < tesselXL->GetValueCount(); ++i)
                    tesselXL->SetValueAt(i, *preset->GetSettingValue(i));
        frame = new wxFrame(nullptr, wxID_ANY, "preview latency", wxDefaultPosition, wxSize(1500, 1200));
        navigator = new Navigator(frame);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(navigator->GetNavigationWindow());
        sizer->Add(navigator->GetSizer(), 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        Pump(200);
        // Grow the frame until the preview window is exactly the view size.
        for (int i = 0; i < 3; ++i) {
            const wxSize have = navigator->GetPreviewWindow()->GetClientSize();
            const wxSize frameSize = frame->GetClientSize();
            frame->SetClientSize(frameSize.x + kViewWidth - have.x, frameSize.y + kViewHeight - have.y);
            frame->Layout();
            Pump(200);
        }
        navigator->SetDocument(&selection);
    }

    // Handles what is queued: the toolkit's events (paints, timers) and
    // posted ones; no idle processing, which the application's loop does
    // only when nothing else is pending.
    static void Dispatch() {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop && loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
    }

    static void Pump(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            Dispatch();
            wxMilliSleep(1);
        }
    }

    FilterDoc* Document(int bits) {
        std::unique_ptr<FilterDoc>& doc = docs[bits == 16];
        if (!doc) {
            doc = std::make_unique<FilterDoc>();
            if (!doc->OpenImage(wxString::FromUTF8(Source(bits)), "")) doc.reset();
        }
        return doc.get();
    }

    // Shows the document with the method at the scale.
    bool Show(int bits, Filter* method, int scale) {
        FilterDoc* doc = Document(bits);
        if (!doc || !method) return false;
        navigator->StopRender();
        doc->SetFilter(method);
        doc->SetPixelWidth(100.0 * scale, kUnitPercent);
        doc->SetPixelHeight(100.0 * scale, kUnitPercent);
        selection.Set(doc);
        apUpdateViewHint hint(apUpdateViewHint::kImageChanged);
        navigator->OnUpdate(nullptr, &hint);
        uint32_t w = 0, h = 0;
        navigator->GetPreviewSize(&w, &h);
        int32_t dw = 0, dh = 0;
        navigator->GetDestSize(&dw, &dh);
        return w == static_cast<uint32_t>(kViewWidth) && h == static_cast<uint32_t>(kViewHeight) &&
               dw == static_cast<int32_t>(kSourceWidth) * scale && dh == static_cast<int32_t>(kSourceHeight) * scale;
    }
};

Stage& GetStage() {
    static Stage* stage = new Stage;
    return *stage;
}

struct Timing {
    double latency = 0;  // tick to the render's end
    // The longest main-thread call of each kind: the view change, the tick
    // that starts the render, the event handling while it runs (progress
    // display), the later ticks (the display of all rows, the thread's end).
    double change = 0, start = 0, events = 0, ticks = 0;
    double mainCpu = 0;    // processor time of the main thread in those calls
    double renderCpu = 0;  // that of the other threads from the tick to the display
    bool ok = false;
    double Wait() const { return std::max(std::max(change, start), std::max(events, ticks)); }
};

// Runs f on the main thread; the longest run goes to worst, its processor
// time to cpu.
template <typename F>
void Call(F&& f, double& worst, double& cpu) {
    const double cpuBefore = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const auto before = Clock::now();
    f();
    worst = std::max(worst, Ms(Clock::now() - before));
    cpu += CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
}

// Moves the view to the centre, lets the change settle as the quiet delay
// would, then renders as the tick does; the main loop turns until the rows
// are shown and the render thread is gone.
Timing RenderAt(double cx, double cy) {
    Stage& stage = GetStage();
    Navigator& nav = *stage.navigator;
    Timing t;
    double ignored = 0;
    Call([&] { nav.SetCentre(cx, cy); }, t.change, ignored);
    Stage::Pump(30);

    const double cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID), mainThread = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    Call(
        [&] {
            nav.OnTimerTick();  // the delay has not run: nothing starts
            nav.StopRender();
            nav.RenderNow();
        },
        t.start, t.mainCpu);
    auto nextTick = Clock::now() + std::chrono::milliseconds(100);
    bool rendered = false;
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < limit) {
        Call([] { Stage::Dispatch(); }, t.events, t.mainCpu);
        if (!rendered && !nav.IsRendering()) {
            t.latency = Ms(Clock::now() - start);
            rendered = true;
        }
        if (Clock::now() >= nextTick) {
            Call([&] { nav.OnTimerTick(); }, t.ticks, t.mainCpu);
            nextTick += std::chrono::milliseconds(100);
        }
        if (rendered && !nav.HasThread()) {
            t.renderCpu = (CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu) - (CpuMs(CLOCK_THREAD_CPUTIME_ID) - mainThread);
            t.ok = true;
            break;
        }
        ::usleep(500);
    }
    return t;
}

// Arguments: bits, method (0 Lanczos, 1 Tessel XL), scale, cached.
void Preview(benchmark::State& state) {
    Stage& stage = GetStage();
    const int bits = static_cast<int>(state.range(0));
    Filter* method = state.range(1) ? stage.tesselXL : stage.lanczos;
    const bool cached = state.range(3) != 0;
    if (!stage.Show(bits, method, static_cast<int>(state.range(2)))) {
        state.SkipWithError("no document, method or view of the size");
        return;
    }
    // Decodes the source and warms the caches. A session that has rendered
    // a few views reuses the preview cache's memory: fill it first (the first
    // views of a session pay for fresh memory, a page fault a page).
    static bool cacheFull = false;
    for (int i = 0; i < (cacheFull ? 1 : static_cast<int>(PreviewCache::kMaxBlocks)); ++i)
        RenderAt(0.05 + 0.01 * i, 0.9 - 0.01 * i);
    cacheFull = true;
    Timing worst;
    double mainCpu = 0, renderCpu = 0;
    int run = 0;
    for (auto _ : state) {
        ++run;
        // Places not rendered before.
        const double cx = 0.15 + 0.07 * (run % 10), cy = 0.2 + 0.06 * (run % 10) + 0.01 * (run / 10);
        Timing t;
        if (cached) {
            RenderAt(cx, cy);
            RenderAt(cx, cy + 0.25);
            t = RenderAt(cx, cy);
        } else {
            t = RenderAt(cx, cy);
        }
        if (!t.ok) {
            state.SkipWithError("the render did not end");
            return;
        }
        state.SetIterationTime(t.latency / 1000.0);
        worst.change = std::max(worst.change, t.change);
        worst.start = std::max(worst.start, t.start);
        worst.events = std::max(worst.events, t.events);
        worst.ticks = std::max(worst.ticks, t.ticks);
        mainCpu += t.mainCpu;
        renderCpu += t.renderCpu;
    }
    state.counters["wait ms"] = worst.Wait();
    state.counters["change ms"] = worst.change;
    state.counters["start ms"] = worst.start;
    state.counters["events ms"] = worst.events;
    state.counters["ticks ms"] = worst.ticks;
    // Loaded machines stretch the times; the processor time shows the work.
    state.counters["main cpu ms"] = mainCpu / run;
    state.counters["render cpu ms"] = renderCpu / run;
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int64_t bits : {8, 16})
        for (int64_t method : {0, 1})
            for (int64_t scale : {2, 4})
                for (int64_t cached : {0, 1}) b->Args({bits, method, scale, cached});
}

}  // namespace

BENCHMARK(Preview)->Apply(Arguments)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("XDG_CONFIG_HOME", (SourceFolder() + "/config").c_str(), 1);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GetStage().navigator->StopRender();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
