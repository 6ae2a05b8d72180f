// amplora-host: loads the export module and drives it with an image the way
// the photo editor would, then reports what the module asked of it.
#include <dlfcn.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/log.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "formats/codec.h"
#include "formats/jpgcodec.h"
#include "formats/metadata.h"
#include "formats/pngcodec.h"
#include "formats/tifcodec.h"
#include "host/hostcolor.h"
#include "host/hostdocument.h"
#include "host/hostimagefile.h"
#include "host/standinhost.h"
#include "libs/wxkr/units.h"
#include "platform/desktopleaks.h"

// The module's toolkit brings the desktop libraries and their caches.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this list at start-up, so leaks inside those libraries do not fail a
    // sanitized run.
    return kDesktopLeakSuppressions;
}

namespace {

// Printed to stdout for --help and to stderr after a bad argument.
constexpr const char* kUsage =
    "usage: amplora-host [options] [image]\n"
    "  image               TIFF, PNG or JPEG file (default: the sample beside the program)\n"
    "  --module PATH       the plug-in module (default: AmploraPro.so beside the program)\n"
    "  --sequence LIST     selectors to call, comma-separated (default 4,1,2,3; 0 = about)\n"
    "  --mode N            image mode: 1 grey, 3 RGB, 4 CMYK, 9 Lab, 10 grey 16, 11 RGB 48,\n"
    "                      12 Lab 48, 13 CMYK 64, 16 RGB 96, 17 grey 32 (default 3)\n"
    "  --depth N           8, 16 or 32 bits (default: 8, or the mode's own depth)\n"
    "  --cmyk-profile PATH the CMYK profile pictures of other colour models are\n"
    "                      converted into for the CMYK modes, and CMYK files without\n"
    "                      a profile are read with (default: Ghostscript's, from\n"
    "                      Debian's libgs-common)\n"
    "  --planes N          planes including extra ones (default: the mode's colour planes)\n"
    "  --maxdata N         maxData before the prepare call (default 8388608)\n"
    "  --coords16          a host without 32-bit coordinates\n"
    "  --no-handle-procs   offer no handle procedures\n"
    "  --fail-alloc        the handle procedures refuse every allocation\n"
    "  --no-suites         the basic suite serves no suites (no metadata for the module)\n"
    "  --no-icc, --no-exif, --no-iptc, --no-xmp\n"
    "                      withhold the image's profile or that kind of metadata\n"
    "  --abort-after N     the abort test fires after N calls\n"
    "  --close-after MS    end the module's dialogs and close its windows MS ms into\n"
    "                      a start or about call, once the work the module has\n"
    "                      queued is done (for unattended runs)\n"
    "  --stride-pad N      pad every row by N bytes\n"
    "  --name TEXT         the document's name (default: the image's file name)\n"
    "  --export LINE       a job command line for the module's test build's unattended\n"
    "                      export (AMPLORA_TEST_EXPORT); given again, the next start\n"
    "                      call takes the next line\n"
    "  --expect-output PATH\n"
    "                      every call must answer 0, handles and suites must be given\n"
    "                      back, and PATH must decode; with the checks below (given\n"
    "                      again: a further output)\n"
    "  --expect-size WxH   the output's pixel size (given again: the next output's)\n"
    "  --expect-res DPI    the output's resolution (within 0.01)\n"
    "  --expect-icc        the output carries the image's ICC profile\n"
    "  --expect-metadata   the output carries Exif and XMP\n"
    "  --expect-pixels TOL the output's pixels, as 8-bit RGB, differ by at most TOL\n"
    "                      levels from what the module's in-memory road gives for\n"
    "                      the same document (0: exactly equal)\n"
    "  --expect-values     the output holds the image's own values: the same colour\n"
    "                      model, depth, size and samples\n"
    "  --expect-managed TOL\n"
    "                      the output's pixels, as 8-bit RGB, differ by at most TOL\n"
    "                      levels from the image taken into the document's colour\n"
    "                      model and back into sRGB by Little CMS directly\n"
    "  --expect-no-output PATH\n"
    "                      neither PATH nor a save's PATH.<6 characters>.part may exist\n"
    "                      afterwards\n";

// The whole text must be one decimal integer within low..high inclusive. For example, "12x" stops
// at the 'x', so ptr is not end and the result is false; an empty text, overflow or a value out of
// range are also false.
bool ParseInt(const char* text, long long low, long long high, long long& value) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// readlink does not terminate the path, so its length n is used. The result is "." when the link
// cannot be read or the path holds no slash.
std::string ProgramFolder() {
    std::vector<char> buffer(PATH_MAX + 1, 0);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    std::string path = n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string(".");
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Ends the module's dialogs and message boxes and closes its windows once the
// time has passed. The module's toolkit is the same shared library as ours, so
// its events pass our filter and its modal dialogs our hook. A timer looks at
// the time; it can only be made once the module's application object exists,
// so the first event or dialog of the call makes it. The steps themselves are
// taken on the idle event after a tick: the toolkit runs every pending event
// first, so work the module has posted (opening the host's image, say) is done
// before its window closes, however late a busy machine lets it run.
class ModuleWindowCloser : public wxEventFilter, public wxModalDialogHook {
public:
    // The deadline counts from construction: the closer is made just before the module call it
    // watches.
    explicit ModuleWindowCloser(int32_t ms) : m_ms(ms), m_start(wxGetLocalTimeMillis()) {
        wxEvtHandler::AddFilter(this);
        Register();
    }
    // The timer goes first, so no tick can call back into a closer that is being unregistered.
    ~ModuleWindowCloser() override {
        m_timer.reset();
        Unregister();
        wxEvtHandler::RemoveFilter(this);
    }

    // Every event the shared toolkit processes passes through here. Event_Skip always lets the
    // event go on to its normal handlers: the closer only watches.
    int FilterEvent(wxEvent& event) override {
        StartTimer();
        // No further idle event is asked for: the next tick brings one.
        if (m_stepDue && event.GetEventType() == wxEVT_IDLE) {
            m_stepDue = false;
            Step();
        }
        return Event_Skip;
    }

protected:
    // Called before each modal dialog shows. Past the deadline the dialog is refused at once and
    // reported; before it, the dialog is recorded as open, and wxID_NONE lets it show normally.
    int Enter(wxDialog* dialog) override {
        StartTimer();
        if (Due()) {
            Report(dialog);
            return wxID_CANCEL;  // never shown
        }
        m_open.push_back(dialog);
        return wxID_NONE;
    }
    // Clearing m_ending lets the next step end the next innermost dialog now that this one is
    // gone.
    void Exit(wxDialog* dialog) override {
        std::erase(m_open, dialog);
        m_ending = false;
    }

private:
    class Timer : public wxTimer {
    public:
        explicit Timer(ModuleWindowCloser& closer) : m_closer(closer) {}
        void Notify() override { m_closer.OnTimer(); }

    private:
        ModuleWindowCloser& m_closer;
    };

    // Once due, the closer takes a step at every tick until the call ends.
    static constexpr int kStepMs = 20;

    // Milliseconds left until the deadline, negative after it. For example, with m_ms 3000 and
    // 3200 ms gone it is -200, so Due is true.
    int64_t Remaining() const { return m_ms - (wxGetLocalTimeMillis() - m_start).GetValue(); }
    bool Due() const { return Remaining() <= 0; }

    // At most one timer per closer. It needs the application object and the main thread. The delay
    // is clamped to 1..m_ms, so a closer already past its deadline still waits at least 1 ms.
    void StartTimer() {
        if (m_timer || !wxTheApp || !wxThread::IsMain()) return;
        m_timer = std::make_unique<Timer>(*this);
        m_timer->StartOnce(static_cast<int>(std::clamp<int64_t>(Remaining(), 1, m_ms)));
    }

    // A tick that comes before the deadline re-arms the timer for the time still left. Once due,
    // the timer re-arms every kStepMs and flags a step for the next idle event, so steps go on
    // until the closer is destroyed.
    void OnTimer() {
        if (!Due()) {
            m_timer->StartOnce(static_cast<int>(std::clamp<int64_t>(Remaining(), 1, m_ms)));
            return;
        }
        m_timer->StartOnce(kStepMs);
        m_stepDue = true;
    }

    void Step() {
        // While a dialog or box is up its loop runs under the windows: the
        // innermost ends first, the windows close on a later step when none
        // is left, never under a loop still running.
        if (!m_open.empty()) {
            // While m_ending is set, the innermost dialog's loop is still winding down, so no
            // second End is sent to it.
            if (!m_ending) End(m_open.back());
            return;
        }
        // Windows already being deleted are skipped, so a window is not asked to close twice.
        for (wxWindow* window : wxTopLevelWindows)
            if (!window->IsBeingDeleted() && window->IsShown()) window->Close();
    }

    // What the closer ends is printed, so that a run can fail on a box the
    // user would have seen.
    static void Report(wxDialog* dialog) {
        // Message boxes are reported by their text, other dialogs by their title.
        if (const auto* box = dynamic_cast<const wxMessageDialogBase*>(dialog))
            std::printf("closer ended a message box: %s\n", box->GetMessage().utf8_str().data());
        else
            std::printf("closer ended a dialog: %s\n", dialog->GetTitle().utf8_str().data());
        // Flushed, so the line comes out before the module's own output even when stdout is a
        // pipe.
        std::fflush(stdout);
    }

    // m_ending stays set until Exit sees the dialog go, and it holds off further ends.
    void End(wxDialog* dialog) {
        Report(dialog);
        m_ending = true;
        // A modal toolkit dialog is ended through its own loop, as its Cancel button would end it.
        if (dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        // A native message box runs its own loop and is no modal toolkit
        // dialog: answer it as its Cancel (or Escape) would, through the
        // desktop toolkit the module's toolkit has loaded.
#ifdef __WXGTK__
        using DialogResponse = void (*)(void* dialog, int response);
        constexpr int kGtkResponseCancel = -6;
        // The GTK function is looked up once, among the libraries already loaded in the process,
        // so the host itself needs no GTK link. When GTK is not loaded, nothing is answered.
        static const auto respond = reinterpret_cast<DialogResponse>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        if (respond && dynamic_cast<wxMessageDialog*>(dialog) && dialog->GetHandle())
            respond(dialog->GetHandle(), kGtkResponseCancel);
#endif
    }

    // The delay in ms, counted from m_start, after which dialogs are ended and windows closed.
    int32_t m_ms;
    wxLongLong m_start;
    std::unique_ptr<Timer> m_timer;
    std::vector<wxDialog*> m_open;  // shown and not yet ended, innermost last
    bool m_ending = false;
    bool m_stepDue = false;  // a tick came since the last step
};

// The printed names of the selectors, as --sequence numbers them.
const char* SelectorName(int16_t selector) {
    switch (selector) {
        case 0: return "about";
        case 1: return "start";
        case 2: return "continue";
        case 3: return "finish";
        case 4: return "prepare";
        default: return "unknown";
    }
}

// Everything the command line sets. An empty image or module means main uses the file beside the
// program.
struct Arguments {
    std::string image;
    std::string module;
    std::string name;
    // Kept apart from name, so that an explicit empty --name still replaces the image's file name.
    bool nameGiven = false;
    // By default: prepare, start, continue, then finish.
    std::vector<int16_t> sequence{4, 1, 2, 3};
    int16_t mode = plugInModeRGBColor;
    // 0 means the mode's own depth (DefaultDepth).
    int16_t depth = 0;
    // -1 means the mode's own colour planes.
    int16_t planes = -1;
    int32_t stridePad = 0;
    // -1 means no closer is made.
    int32_t closeAfter = -1;
    std::string cmykProfile = kDefaultCmykProfilePath;
    HostOptions options;
    // The checks of an unattended export.
    std::vector<std::string> exports;
    // Matched by index with expectSizes and with the start calls that take the export lines.
    std::vector<std::string> expectOutputs;
    std::string expectNoOutput;
    std::vector<std::pair<long long, long long>> expectSizes;
    // Negative tolerances and resolution mean that check is not made.
    double expectRes = -1;
    bool expectIcc = false, expectMetadata = false, expectValues = false;
    long long expectPixels = -1, expectManaged = -1;
};

// 2 after printing the usage on a bad argument.
int Parse(int argc, char** argv, Arguments& a) {
    // Returns 2, which main passes on as the exit code.
    auto bad = [](const std::string& what) {
        std::fprintf(stderr, "amplora-host: %s\n%s", what.c_str(), kUsage);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps past the option's value even when parsing fails. With no argument left, it is
        // false without stepping.
        auto value = [&](long long low, long long high, long long& out) {
            return i + 1 < argc && ParseInt(argv[++i], low, high, out);
        };
        long long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // 1 marks --help, which main turns into exit code 0.
            return 1;
        } else if (arg == "--module" && i + 1 < argc) {
            a.module = argv[++i];
        } else if (arg == "--name" && i + 1 < argc) {
            a.name = argv[++i];
            a.nameGiven = true;
        } else if (arg == "--sequence" && i + 1 < argc) {
            a.sequence.clear();
            std::string list = argv[++i];
            size_t start = 0;
            // The loop runs once past the last comma, so each item must be a number. For "4,1",
            // the items are "4" and then "1" (the comma clamped to the end), and start reaches 4 >
            // 3. "4,1," or an empty list yields an empty item and is refused.
            while (start <= list.size()) {
                const size_t comma = std::min(list.find(',', start), list.size());
                const std::string item = list.substr(start, comma - start);
                if (!ParseInt(item.c_str(), 0, 4, n)) return bad("bad selector list: " + list);
                a.sequence.push_back(static_cast<int16_t>(n));
                start = comma + 1;
            }
        } else if (arg == "--mode") {
            if (!value(0, 17, n)) return bad("bad --mode");
            a.mode = static_cast<int16_t>(n);
        } else if (arg == "--depth") {
            if (!value(1, 32, n)) return bad("bad --depth");
            a.depth = static_cast<int16_t>(n);
        } else if (arg == "--cmyk-profile" && i + 1 < argc) {
            a.cmykProfile = argv[++i];
        } else if (arg == "--planes") {
            if (!value(-1, 16, n)) return bad("bad --planes");
            a.planes = static_cast<int16_t>(n);
        } else if (arg == "--maxdata") {
            // Any 32-bit value passes, including negative ones, and goes to the host as it is.
            if (!value(INT32_MIN, INT32_MAX, n)) return bad("bad --maxdata");
            a.options.maxData = static_cast<int32_t>(n);
        } else if (arg == "--close-after") {
            if (!value(1, INT32_MAX, n)) return bad("bad --close-after");
            a.closeAfter = static_cast<int32_t>(n);
        } else if (arg == "--abort-after") {
            if (!value(0, INT32_MAX, n)) return bad("bad --abort-after");
            a.options.abortAfter = static_cast<int32_t>(n);
        } else if (arg == "--stride-pad") {
            if (!value(0, 4096, n)) return bad("bad --stride-pad");
            a.stridePad = static_cast<int32_t>(n);
        } else if (arg == "--coords16") {
            a.options.coords32 = false;
        } else if (arg == "--no-handle-procs") {
            a.options.handleProcs = false;
        } else if (arg == "--fail-alloc") {
            a.options.failAlloc = true;
        } else if (arg == "--no-suites") {
            a.options.suites = false;
        } else if (arg == "--no-icc") {
            a.options.serveIcc = false;
        } else if (arg == "--no-exif") {
            a.options.serveExif = false;
        } else if (arg == "--no-iptc") {
            a.options.serveIptc = false;
        } else if (arg == "--no-xmp") {
            a.options.serveXmp = false;
        } else if (arg == "--export" && i + 1 < argc) {
            a.exports.push_back(argv[++i]);
        } else if (arg == "--expect-output" && i + 1 < argc) {
            a.expectOutputs.push_back(argv[++i]);
        } else if (arg == "--expect-no-output" && i + 1 < argc) {
            a.expectNoOutput = argv[++i];
        } else if (arg == "--expect-size" && i + 1 < argc) {
            const std::string size = argv[++i];
            const size_t x = size.find('x');
            long long w = 0, h = 0;
            // For "640x480", 'x' is at 3, w is 640 and h is 480. "640x" fails because its height
            // text is empty.
            if (x == std::string::npos || !ParseInt(size.substr(0, x).c_str(), 1, INT32_MAX, w) ||
                !ParseInt(size.substr(x + 1).c_str(), 1, INT32_MAX, h))
                return bad("bad --expect-size");
            a.expectSizes.emplace_back(w, h);
        } else if (arg == "--expect-res" && i + 1 < argc) {
            char* end = nullptr;
            // The whole text must be consumed, and !(x > 0) refuses zero, negative values and NaN
            // alike.
            a.expectRes = std::strtod(argv[++i], &end);
            if (!end || *end || !(a.expectRes > 0)) return bad("bad --expect-res");
        } else if (arg == "--expect-icc") {
            a.expectIcc = true;
        } else if (arg == "--expect-metadata") {
            a.expectMetadata = true;
        } else if (arg == "--expect-pixels") {
            if (!value(0, 255, n)) return bad("bad --expect-pixels");
            a.expectPixels = n;
        } else if (arg == "--expect-managed") {
            if (!value(0, 255, n)) return bad("bad --expect-managed");
            a.expectManaged = n;
        } else if (arg == "--expect-values") {
            a.expectValues = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return bad("unknown option " + arg);
        } else if (a.image.empty()) {
            a.image = arg;
        } else {
            return bad("more than one image");
        }
    }
    return 0;
}

// 16 for the 16-bit modes, 32 for the 32-bit ones, and 8 for every other mode, including modes
// without a colour model.
int16_t DefaultDepth(int16_t mode) {
    switch (mode) {
        case plugInModeGray16: case plugInModeRGB48: case plugInModeLab48: case plugInModeCMYK64: return 16;
        case plugInModeGray32: case plugInModeRGB96: return 32;
        default: return 8;
    }
}

// Decodes an image file inside the host's own toolkit initialisation, so that
// none of it is still held when the module's toolkit entry runs.
bool ReadImageFile(const std::string& path, HostSourceImage& image, std::string& error,
                   const HostCopiesBeside& beside = nullptr) {
    // Declared outside the block, so the result outlives the initializer.
    bool ok = false;
    {
        wxInitializer init;
        if (!init.IsOk()) {
            error = "the toolkit could not be initialised";
            return false;
        }
        // The codecs are registered only for this read and unregistered before the toolkit ends.
        // CheckExpectations reuses this function for the outputs.
        InitMetadataSupport();
        RegisterFormatCodec(CreateTifCodec);
        RegisterFormatCodec(CreatePngCodec);
        RegisterFormatCodec(CreateJpgCodec);
        ok = ReadHostSourceImage(path, image, &error, beside);
        UnregisterFormatCodecs();
    }
    // Logging created a log target; left in place it would take the module's
    // messages to stderr instead of its own message boxes.
    delete wxLog::SetActiveTarget(nullptr);
    return ok;
}

// The document the editor makes of the picture in the requested mode.
bool PrepareDocument(const Arguments& a, const HostSourceImage& source, HostDocument& document) {
    std::string error;
    // The same depth rule main used when the reader asked the budget for the document's copies.
    const int16_t depth = a.depth ? a.depth : DefaultDepth(a.mode);
    if (!MakeHostDocument(source, a.mode, depth, a.planes, a.stridePad, a.cmykProfile, document, &error)) {
        // Modes the stand-in cannot make (indexed, duotone, ...) are still
        // offered to the module, which must refuse them.
        if (IsHostModeSupported(a.mode, depth) || HostColorPlanes(a.mode) != 0) {
            std::fprintf(stderr, "amplora-host: %s (mode %d, depth %d, planes %d)\n", error.c_str(), a.mode, depth,
                         a.planes);
            return false;
        }
        document = HostDocument();
        document.mode = a.mode;
        document.depth = depth;
        // -1 planes means a single plane for such a mode.
        document.planes = a.planes == -1 ? 1 : a.planes;
        document.width = source.width;
        document.height = source.height;
        // Bytes of a row: width x planes x bytes per sample, with at least one byte for depths
        // under 8. For example, width 1000 at depth 1 with one plane gives 1000 bytes.
        const int64_t rowBytes = static_cast<int64_t>(source.width) * document.planes * std::max<int>(depth / 8, 1);
        if (rowBytes > INT32_MAX) {
            std::fprintf(stderr, "amplora-host: rows too long (mode %d, depth %d, planes %d)\n", a.mode, depth,
                         a.planes);
            return false;
        }
        document.rowBytes = static_cast<int32_t>(rowBytes);
        try {
            // A failed allocation is reported with the out-of-memory text for the document's own
            // format.
            document.pixels.resize(static_cast<size_t>(rowBytes) * static_cast<size_t>(source.height));
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "amplora-host: %s (mode %d, depth %d, planes %d)\n",
                         FormatOutOfMemoryText(static_cast<uint32_t>(source.width),
                                               static_cast<uint32_t>(source.height),
                                               HostDocumentFormat(a.mode, depth, document.planes), false)
                             .utf8_str()
                             .data(),
                         a.mode, depth, a.planes);
            return false;
        }
    }
    // Resolutions in 16.16 fixed point: 72 dpi becomes 72 x 65536 = 4718592.
    document.hRes = static_cast<int32_t>(std::lround(source.xResolution * 65536.0));
    document.vRes = static_cast<int32_t>(std::lround(source.yResolution * 65536.0));
    // The name and metadata are set the same way for made and blank documents alike.
    document.name = a.nameGiven ? a.name : source.name;
    document.exif = source.exif;
    document.iptc = source.iptc;
    document.xmp = source.xmp;
    return true;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A save's ".part" file left beside the path: "<name>.<6 of [0-9a-z]>.part".
bool PartFileExists(const std::string& path) {
    // For "out.tif", a match is "out.tif.a1b2c3.part": the prefix plus 11 characters.
    // find_first_not_of must land on the '.' of ".part", so all six middle characters are digits
    // or lowercase letters. A folder that cannot be read gives no entries and so false.
    const std::filesystem::path output(path);
    const std::string prefix = output.filename().string() + ".";
    std::error_code ec;
    const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 11 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 5, 5, ".part") == 0 &&
            name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", prefix.size()) == name.size() - 5)
            return true;
    }
    return false;
}

// Where the module's test build leaves its in-memory rendering of an output.
std::string ReferencePath(const std::string& output) { return output + ".memory.ppm"; }

// A binary PPM as the module's test build writes it: 8-bit RGB rows.
bool ReadReference(const std::string& path, HostSourceImage& image) {
    // The reference is always 8-bit RGB. These are set before the read, so a failed read still
    // leaves that description.
    image.model = HostModel::Rgb;
    image.bits = 8;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    int width = 0, height = 0, maximum = 0;
    // Only a "P6 width height 255" header with one newline before the rows is taken, each side
    // capped at 100000.
    if (!file || std::fscanf(file.get(), "P6 %d %d %d", &width, &height, &maximum) != 3 || maximum != 255 ||
        width <= 0 || height <= 0 || width > 100000 || height > 100000 || std::fgetc(file.get()) != '\n')
        return false;
    image.width = width;
    image.height = height;
    try {
        image.samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // True only when every byte of the rows was read; a short file is false.
    return std::fread(image.samples.data(), 1, image.samples.size(), file.get()) == image.samples.size();
}

// Empty when every sample of two 8-bit RGB pictures is within the
// tolerance, else what differs; `road` names where the expected ones come from.
std::string ComparePixels(const HostSourceImage& output, const HostSourceImage& expected, long long tolerance,
                          const std::string& road) {
    // Sizes are compared first, so the loop below can index both pictures with the same i.
    if (output.width != expected.width || output.height != expected.height)
        return "size " + std::to_string(output.width) + " x " + std::to_string(output.height) + ", " + road +
               " gives " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
    int worst = 0;
    size_t worstAt = 0, over = 0;
    // Counts the samples over the tolerance and keeps the first largest difference; when nothing
    // differs, pixel 0 is reported.
    for (size_t i = 0; i < output.samples.size(); ++i) {
        const int difference = std::abs(int(output.samples[i]) - int(expected.samples[i]));
        if (difference > tolerance) ++over;
        if (difference > worst) worst = difference, worstAt = i;
    }
    // Sample to pixel: with a width of 1000, sample 3007 is pixel 1002, printed as 2,1.
    const size_t pixel = worstAt / 3, at = pixel * 3;
    const HostSamples& o = output.samples;
    const HostSamples& e = expected.samples;
    // Printed even when all samples are within tolerance, so a passing run still shows its margin.
    std::printf("pixels: largest difference %d at %zu,%zu (output %d %d %d, %s %d %d %d), %zu samples over %lld\n",
                worst, pixel % static_cast<size_t>(output.width), pixel / static_cast<size_t>(output.width), o[at],
                o[at + 1], o[at + 2], road.c_str(), e[at], e[at + 1], e[at + 2], over, tolerance);
    if (over == 0) return std::string();
    return std::to_string(over) + " samples differ from " + road + " by more than " + std::to_string(tolerance);
}

// Empty when the output holds exactly the image's own samples.
std::string CompareValues(const HostSourceImage& output, const HostSourceImage& image) {
    // Model, depth and size must match before any sample is compared.
    if (output.model != image.model || output.bits != image.bits) return "another colour model or depth";
    if (output.width != image.width || output.height != image.height) return "another size";
    size_t differ = 0, first = 0;
    // The number of samples, not bytes: 1200 bytes at 16 bits are 600 samples.
    const size_t count = image.samples.size() * 8 / static_cast<size_t>(image.bits);
    for (size_t i = 0; i < count; ++i)
        if (output.Sample(i) != image.Sample(i) && differ++ == 0) first = i;
    if (differ == 0) return std::string();
    const auto channels = static_cast<size_t>(image.Channels());
    const size_t pixel = first / channels;
    return std::to_string(differ) + " samples differ from the image's, the first at " +
           std::to_string(pixel % static_cast<size_t>(image.width)) + "," +
           std::to_string(pixel / static_cast<size_t>(image.width)) + " channel " + std::to_string(first % channels) +
           ": " + std::to_string(output.Sample(first)) + ", the image " + std::to_string(image.Sample(first));
}

// The checks of --expect-*: each failure printed, false when any failed.
bool CheckExpectations(const Arguments& a, const StandInHost& host, bool allZero, const HostSourceImage& image,
                       const std::vector<uint8_t>& sourceIcc) {
    // Failures are collected rather than returned at once, so that every one is printed.
    std::vector<std::string> failures;
    auto fail = [&failures](const std::string& what) { failures.push_back(what); };
    // The checks on the calls, suites and handles apply only when an output is expected.
    if (!a.expectOutputs.empty()) {
        if (!allZero) fail("a call did not answer 0");
        if (host.SuitesHeld() != 0) fail("suites still held");
        if (StandInHost::LiveHandles() != 0) fail("handles still live");
    }
    for (size_t k = 0; k < a.expectOutputs.size(); ++k) {
        const std::string& path = a.expectOutputs[k];
        HostSourceImage output;
        std::string error;
        // Each output is read through the host's own reader, in a toolkit initialisation of its
        // own.
        if (!ReadImageFile(path, output, error)) {
            fail(path + " does not decode: " + error);
            continue;
        }
        std::printf("output %d x %d, %.2f x %.2f dpi, icc %zu bytes, exif %zu, xmp %zu\n", output.width,
                    output.height, output.xResolution, output.yResolution, output.iccProfile.size(),
                    output.exif.size(), output.xmp.size());
        if (k < a.expectSizes.size() &&
            (output.width != a.expectSizes[k].first || output.height != a.expectSizes[k].second))
            fail("size " + std::to_string(output.width) + " x " + std::to_string(output.height) + ", expected " +
                 std::to_string(a.expectSizes[k].first) + " x " + std::to_string(a.expectSizes[k].second));
        if (a.expectRes > 0 && (std::fabs(output.xResolution - a.expectRes) > 0.01 ||
                                std::fabs(output.yResolution - a.expectRes) > 0.01))
            fail("resolution differs");
        // Fails when the image had no profile, even if the output has none either.
        if (a.expectIcc && (sourceIcc.empty() || output.iccProfile != sourceIcc)) fail("ICC profile differs");
        if (a.expectMetadata && (output.exif.empty() || output.xmp.empty())) fail("Exif or XMP missing");
        if (a.expectValues)
            if (const std::string difference = CompareValues(output, image); !difference.empty()) fail(difference);
        // Without a pixel check, the output is not converted.
        if (a.expectPixels < 0 && a.expectManaged < 0) continue;
        HostSourceImage rgb;
        // Both pixel checks compare 8-bit RGB, so the output is converted once for both.
        if (!HostPictureAsRgb8(output, a.cmykProfile, rgb, &error)) {
            fail(path + " has no RGB pixels: " + error);
            continue;
        }
        if (a.expectPixels >= 0) {
            HostSourceImage expected;
            // The module's test build writes this file at the path main gave it in
            // AMPLORA_TEST_REFERENCE.
            if (!ReadReference(ReferencePath(path), expected))
                fail("no in-memory road for " + path);
            else if (const std::string difference = ComparePixels(rgb, expected, a.expectPixels, "the in-memory road");
                     !difference.empty())
                fail(difference);
        }
        if (a.expectManaged >= 0) {
            // The document's model and back, through Little CMS alone.
            HostModel model = HostModel::Rgb;
            HostSourceImage there, back;
            // Uses the picture's samples, which main keeps whenever --expect-managed is given.
            if (!HostModelOfMode(host.Document().mode, model) ||
                !ConvertHostPicture(image, model, 8, a.cmykProfile, there, &error) ||
                !HostPictureAsRgb8(there, a.cmykProfile, back, &error))
                fail("no round trip through Little CMS: " + error);
            else if (const std::string difference = ComparePixels(rgb, back, a.expectManaged, "Little CMS");
                     !difference.empty())
                fail(difference);
        }
    }
    // Checked after every call, so a save that left its .part file behind is caught too.
    if (!a.expectNoOutput.empty() && (FileExists(a.expectNoOutput) || PartFileExists(a.expectNoOutput)))
        fail("an output exists: " + a.expectNoOutput);
    for (const std::string& failure : failures) std::printf("expectation failed: %s\n", failure.c_str());
    return failures.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    // 1 (help) exits with 0; 2 (bad argument) exits with 2.
    if (const int rc = Parse(argc, argv, a)) return rc == 1 ? 0 : rc;
    const std::string folder = ProgramFolder();
    if (a.image.empty()) a.image = folder + "/amplora-sample.tif";
    if (a.module.empty()) a.module = folder + "/AmploraPro.so";

    HostSourceImage image;
    std::string error;
    // The depth is worked out before reading, so the budget is asked for the document's copies
    // too.
    const int16_t depth = a.depth ? a.depth : DefaultDepth(a.mode);
    // Handed to the reader, which asks the image budget for the picture and these copies together
    // before decoding anything.
    const auto documentCopies = [&a, depth](const HostSourceImage& described) -> std::vector<PixelFormat> {
        // Modes without a colour model get a blank document of their planes.
        if (HostColorPlanes(a.mode) == 0) return {HostDocumentFormat(a.mode, depth, a.planes == -1 ? 1 : a.planes)};
        return HostDocumentCopies(described.model, a.mode, depth, a.planes);
    };
    if (!ReadImageFile(a.image, image, error, documentCopies)) {
        std::fprintf(stderr, "amplora-host: %s\n", error.c_str());
        return 2;
    }
    HostDocument document;
    if (!PrepareDocument(a, image, document)) return 2;
    // Only the checks of the output's values read the picture again: without
    // them its samples are given back while the module runs.
    const bool samplesReadAgain = a.expectValues || a.expectManaged >= 0;
    // The empty vector frees the samples, and its allocator gives the claim back to the image
    // budget.
    if (!samplesReadAgain) image.samples = HostSamples();

    // GTK cannot be unloaded safely: the module stays for the process's life.
    void* module = dlopen(a.module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        std::fprintf(stderr, "amplora-host: cannot load the module: %s\n", dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<PluginMainProc>(dlsym(module, "PluginMain"));
    if (!entry) {
        std::fprintf(stderr, "amplora-host: the module has no PluginMain\n");
        return 2;
    }

    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    // Copied before the document is moved into the host.
    const std::vector<uint8_t> sourceIcc = document.iccProfile;
    StandInHost host(std::move(document), a.options);
    bool allZero = true;
    size_t nextExport = 0;
    std::printf("module %s\nimage %s (%s)\n", a.module.c_str(), a.image.c_str(), host.Document().name.c_str());
    if (!sourceIcc.empty())
        std::printf("profile handed over: %zu bytes, %s\n", sourceIcc.size(), HostProfileSpace(sourceIcc).c_str());
    for (const int16_t selector : a.sequence) {
        if ((selector == exportSelectorStart || selector == exportSelectorAbout) && !display)
            std::printf("no display: the module's window cannot open, its toolkit start will fail\n");
        // Each start call takes the next --export line. The old reference is removed first, so a
        // file from an earlier run cannot pass the pixel check.
        if (selector == exportSelectorStart && nextExport < a.exports.size()) {
            if (a.expectPixels >= 0 && nextExport < a.expectOutputs.size()) {
                const std::string reference = ReferencePath(a.expectOutputs[nextExport]);
                unlink(reference.c_str());
                setenv("AMPLORA_TEST_REFERENCE", reference.c_str(), 1);
            }
            setenv("AMPLORA_TEST_EXPORT", a.exports[nextExport++].c_str(), 1);
        }
        // A closer only watches start and about calls. It is destroyed right after the call, so
        // its filter and hook never outlive it.
        std::unique_ptr<ModuleWindowCloser> closer;
        if (a.closeAfter > 0 && (selector == exportSelectorStart || selector == exportSelectorAbout))
            closer = std::make_unique<ModuleWindowCloser>(a.closeAfter);
        const int16_t result = host.Call(entry, selector);
        closer.reset();
        // Any non-zero answer fails the --expect-output check.
        if (result != 0) allZero = false;
        std::printf("selector %d (%s): result %d\n", selector, SelectorName(selector), result);
        if (selector == exportSelectorPrepare) std::printf("  maxData %d\n", host.Record().maxData);
        if (selector == exportSelectorContinue) {
            const ExportRecord& r = host.Record();
            // The rectangle is printed from the field the record's 32-bit flag points to.
            if (r.PluginUsing32BitCoordinates)
                std::printf("  theRect32 %d %d %d %d\n", r.theRect32.top, r.theRect32.left, r.theRect32.bottom,
                            r.theRect32.right);
            else
                std::printf("  theRect %d %d %d %d\n", r.theRect.top, r.theRect.left, r.theRect.bottom,
                            r.theRect.right);
        }
    }
    host.End();
    std::fputs(host.Summary().c_str(), stdout);
    const bool expected = CheckExpectations(a, host, allZero, image, sourceIcc);
    // Exit code 1 when the host recorded any fault or any expectation failed.
    return host.Faults().empty() && expected ? 0 : 1;
}
