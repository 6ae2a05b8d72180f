/*
 * Runs an unattended export in test builds, driven by the environment. InstallTestExportLog comes
 * first and sends log messages to stderr; QueueTestExport then defers RunTestExport until the
 * application's queued work has run. RunTestExport applies the job line to the current document
 * through ApplyJobCommandLine and saves through the main window's save path. During the save a
 * timer presses the save dialog's finishing button and a presenter answers retry questions No, so
 * no step waits on a person. It reports each outcome on stdout, can render the document in memory
 * into a PPM file for comparison, and closes the main window at the end.
 */
#ifdef AMPLORA_TEST_HOOKS

#include "pro/testexport.h"

#include <wx/button.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/msgout.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/ixaimage.h"
#include "common/filterdoc.h"
#include "common/jobcommandline.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "common/resizebase.h"
#include "formats/imageinfo.h"
#include "image/apimage.h"
#include "image/selectionrect.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"
#include "pro/app.h"
#include "pro/codechooks.h"
#include "pro/mainframe.h"
#include "src/resizers/savedialog.h"

namespace {

// The parser's complaints, kept instead of shown.
class CollectedOutput : public wxMessageOutput {
public:
    // Messages are appended with no separator of their own, so the collected text is whatever the
    // parser printed, in order.
    void Output(const wxString& text) override { collected += text; }
    wxString collected;
};

// Index of the size value an option sets; the second "-res" is the height's.
int SizeIndex(const wxString& name, bool& resolutionSeen) {
    // The resolutionSeen flag is kept across the calls for one job line: the first "-res" sets the
    // width's resolution, and every later one sets the height's.
    if (name == "w") return FilterDoc::kPixelWidth;
    if (name == "h") return FilterDoc::kPixelHeight;
    if (name == "printw") return FilterDoc::kPrintWidth;
    if (name == "printh") return FilterDoc::kPrintHeight;
    if (name == "res") {
        const int index = resolutionSeen ? FilterDoc::kResolutionHeight : FilterDoc::kResolutionWidth;
        resolutionSeen = true;
        return index;
    }
    // Options that set no size value give -1, and the caller skips them.
    return -1;
}

// A number and one of the unit suffixes the job line writes.
bool ParseSizeValue(const wxString& text, int index, double& value, int& unit) {
    // The number is the leading run of digits, dots and minus signs, and the rest, trimmed, is the
    // unit; "50 %" on a pixel value gives 50 in percent, and a bare "300" on a resolution value
    // gives dots per inch.
    size_t end = 0;
    while (end < text.size() && (wxIsdigit(text[end]) || text[end] == '.' || text[end] == '-')) ++end;
    if (end == 0 || !StringToDouble(text.substr(0, end), value) || !std::isfinite(value) || value < 0) return false;
    const wxString suffix = text.substr(end).Trim().Trim(false);
    // The kind relies on the size indices being ordered pixel values, then print lengths, then
    // resolutions.
    const int kind = index <= FilterDoc::kPixelHeight ? kPixelKind
                     : index <= FilterDoc::kPrintHeight ? kLengthKind
                                                        : kResolutionKind;
    if (suffix == "%") {
        unit = kind == kPixelKind ? kUnitPercent : kind == kLengthKind ? kUnitPrintPercent : kUnitDensityPercent;
        return true;
    }
    if (suffix.empty()) {
        unit = kind == kPixelKind ? kUnitPixels : kind == kLengthKind ? kUnitInch : kUnitDotsPerInch;
        return true;
    }
    // Any other suffix must match the name of a unit of the same kind; a unit of another kind, or
    // an unknown suffix, fails the value.
    for (int candidate = kUnitPixels; candidate < kUnitNone; ++candidate)
        if (GetUnitKind(candidate) == kind && GetUnitName(candidate, true) == suffix) {
            unit = candidate;
            return true;
        }
    return false;
}

// The text must hold exactly four fractions separated by ';', each from 0 to 1, with the third and
// fourth above 0; NaN fails the range test.
bool ParseCrop(const wxString& text, FloatRect& rect) {
    const wxArrayString parts = wxSplit(text, ';', '\0');
    if (parts.size() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!StringToDouble(parts[i].Strip(wxString::both), v[i]) || !(v[i] >= 0 && v[i] <= 1)) return false;
    if (v[2] <= 0 || v[3] <= 0) return false;
    rect = FloatRect(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                     static_cast<float>(v[3]));
    return true;
}

// The unattended export's log: one line on stderr per message.
class TestExportLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override {
        // Only levels up to wxLOG_Info are written: fatal errors and errors get "error: ",
        // warnings get "warning: ", and messages, status and info lines get no mark; each line is
        // flushed at once.
        if (level > wxLOG_Info) return;
        const char* kind = level <= wxLOG_Error ? "error: " : level == wxLOG_Warning ? "warning: " : "";
        std::fprintf(stderr, "test export: %s%s\n", kind, static_cast<const char*>(text.utf8_str()));
        std::fflush(stderr);
    }
};

// Presses the save dialog's Done or Close button once it shows, as a user
// would.
class SaveDialogPresser : public wxTimer {
public:
    // The save dialog is searched for every 50 ms until a button is pressed or the presser is
    // destroyed.
    SaveDialogPresser() { Start(50); }
    // Only direct children of a modal save dialog are looked at, and the label must read exactly
    // "Done" or "Close"; the timer stops before the click, so no second press can follow.
    void Notify() override {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<SaveDialog*>(window);
            if (!dialog || !dialog->IsModal()) continue;
            for (wxWindow* child : dialog->GetChildren()) {
                auto* button = dynamic_cast<wxButton*>(child);
                if (!button || !button->IsShown() || !button->IsEnabled()) continue;
                const wxString label = button->GetLabel();
                if (label != "Done" && label != "Close") continue;
                std::printf("test export: save dialog ends with \"%s\"\n", static_cast<const char*>(label.utf8_str()));
                std::fflush(stdout);
                Stop();
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->GetEventHandler()->ProcessEvent(click);
                return;
            }
        }
    }
};

// Answers every retry question No, after saying it was asked.
class NoToRetry : public RetryQuestionPresenter {
public:
    // Newlines become spaces so the question fits on one stdout line; returning false is the No
    // answer.
    bool Ask(const wxString& text, const wxString&) override {
        wxString line = text;
        line.Replace("\n", " ");
        std::printf("test export: retry question \"%s\" answered No\n", static_cast<const char*>(line.utf8_str()));
        std::fflush(stdout);
        return false;
    }
};

// The window's menus with their item counts and the toolbar's tool count,
// so that two windows of one process can be compared.
wxString DescribeWindow(MainFrame& frame) {
    // The text looks like "menus File(12) Edit(8), toolbar 20 tools", with -1 tools when the
    // window has no toolbar.
    wxString text = "menus";
    if (wxMenuBar* bar = frame.GetMenuBar())
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            text += wxString::Format(" %s(%d)", bar->GetMenuLabelText(i),
                                     static_cast<int>(bar->GetMenu(i)->GetMenuItemCount()));
    wxToolBar* toolbar = frame.GetToolBar();
    text += wxString::Format(", toolbar %d tools", toolbar ? static_cast<int>(toolbar->GetToolsCount()) : -1);
    return text;
}

// The in-memory road: the document's method rendered through the in-memory
// pseudo-format into an RGB raster, the way a preview renders, but over the
// whole output and on the calling thread.
class MemoryRoadJob : public ResizeBase {
public:
    MemoryRoadJob() : ResizeBase(false, false) {}
    // The shared line buffer is pointed at the destination row, so the render writes straight into
    // the raster.
    ImageLine* GetLineBuffer(int32_t row) override {
        m_lineBuffer->SetData(GetDestImage()->GetPixelAddress(0, row));
        return m_lineBuffer;
    }
    PixelFormat GetOutputPixelFormat() override { return GetDestImage()->GetFormat(); }
    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
    void DoProcessCleanUp() override {}
};

// Writes what the in-memory road gives for the document as a binary PPM,
// for the host to compare with the saved file.
bool WriteMemoryRoad(FilterDoc& doc, const char* path) {
    // No render may read the document's source meanwhile.
    PreviewSuspender suspend;
    // The suspender lives until the function returns, covering the render and the file writing
    // alike.
    uint32_t width = 0, height = 0;
    doc.GetOutputPixelSize(width, height);
    // Sizes outside 1 to 100000 pixels on either side are refused before the raster is allocated.
    if (width == 0 || height == 0 || width > 100000 || height > 100000) return false;
    IxaImage raster(static_cast<int32_t>(width), static_cast<int32_t>(height), PixelFormat::FromCode(19));
    if (!raster.GetBits()) return false;
    apImage& image = doc.GetImage();
    (void)image.GetOutputInfo();
    if (!image.Prepare(raster.GetFormat())) return false;
    const IntSize size = image.GetSize();
    MemoryRoadJob job;
    job.SetDestImage(&raster);
    // The source rectangle covers the whole prepared image and the destination the whole output,
    // so one run renders everything.
    job.SetRects(FloatRect(0, 0, static_cast<float>(size.width), static_cast<float>(size.height)),
                 IntRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)));
    job.Reset();
    job.Start(&doc, nullptr);
    if (!job.IsSuccess()) return false;
    // The unique_ptr closes the file on every return path, including a failed row write.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "wb"), std::fclose);
    if (!file) return false;
    // A P6 header, then each row as width three-byte pixels; the result is true only when the
    // final flush succeeds.
    std::fprintf(file.get(), "P6\n%u %u\n255\n", width, height);
    for (uint32_t y = 0; y < height; ++y)
        if (std::fwrite(raster.GetPixelAddress(0, static_cast<int32_t>(y)), 3, width, file.get()) != width)
            return false;
    return std::fflush(file.get()) == 0;
}

// Without a main window nothing is reported; every other failure is printed to stderr, and the
// window is closed so the run can end.
void RunTestExport(const wxString& line) {
    TesselApp* app = GetTesselApp();
    MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (!frame) return;
    FilterDoc* doc = app->GetCurrentDocument();
    wxString output, format, error;
    if (!doc)
        error = "no document is open";
    else
        ApplyJobCommandLine(*doc, line, output, format, error);
    if (error.empty() && output.empty()) error = "no output file";
    if (!error.empty()) {
        std::fprintf(stderr, "test export: %s\n", static_cast<const char*>(error.utf8_str()));
        frame->Close(true);
        return;
    }
    std::printf("test export: window %s\n", static_cast<const char*>(DescribeWindow(*frame).utf8_str()));
    NoToRetry answer;
    RetryQuestionPresenter* previous = SetRetryQuestionPresenter(&answer);
    bool saved = false;
    {
        SaveDialogPresser presser;
        saved = frame->SaveImagePausePreview(output, format, false);
    }
    SetRetryQuestionPresenter(previous);
    std::printf("test export: %s\n", saved ? "saved" : "not saved");
    // The in-memory render is written only after a successful save, and only when the variable
    // names a non-empty path.
    if (const char* reference = std::getenv("AMPLORA_TEST_REFERENCE"); saved && reference && *reference)
        std::printf("test export: in-memory road %s\n", WriteMemoryRoad(*doc, reference) ? "written" : "failed");
    std::fflush(stdout);
    // The close road a user's save takes: the window goes on failure too,
    // so that the host gets its call back.
    if (app->GetMainFrame()) app->GetMainFrame()->Close(true);
}

}  // namespace

// The parser's messages are caught by swapping in a CollectedOutput for the duration of the parse;
// Set hands back the collector when the previous output is restored, and it is deleted there.
bool ApplyJobCommandLine(FilterDoc& doc, const wxString& line, wxString& output, wxString& format, wxString& error) {
    wxCmdLineParser parser;
    AddJobOptions(parser);
    parser.SetCmdLine(line);
    int rc = 0;
    {
        auto collector = std::make_unique<CollectedOutput>();
        CollectedOutput* kept = collector.get();
        wxMessageOutput* previous = wxMessageOutput::Set(collector.release());
        rc = parser.Parse(false);
        error = kept->collected.Trim();
        delete wxMessageOutput::Set(previous);
    }
    if (rc != 0) {
        if (error.empty()) error = "the job line cannot be read";
        return false;
    }
    // A successful parse clears any collected text, so only real failures leave an error.
    error.clear();

    wxString value;
    if (parser.Found("crop", &value)) {
        FloatRect rect;
        if (!ParseCrop(value, rect)) {
            error = "bad crop value: " + value;
            return false;
        }
        doc.Crop(SelectionRect::MakeRelativeCopy(rect));
    }
    if (parser.Found("fliphorz")) doc.FlipHorizontal(nullptr);
    if (parser.Found("rotate", &value)) {
        double angle = 0;
        if (!StringToDouble(value, angle) || !std::isfinite(angle) || std::fabs(angle) > 1e6) {
            error = "bad rotate value: " + value;
            return false;
        }
        // Angles round to quarter turns, which are then folded into 0 to 3 right turns: -90 gives
        // -1, then 3, and 450 gives 5, then 1; the 1e6 limit keeps lround in range.
        const long turns = ((std::lround(angle / 90) % 4) + 4) % 4;
        for (long i = 0; i < turns; ++i) doc.RotateRight(nullptr);
    }

    // The edits rescale and swap the values already set: the line's own
    // values come last and replace them all.
    bool anySize = false;
    bool resolutionSeen = false;
    double values[FilterDoc::kSizeValueCount];
    int units[FilterDoc::kSizeValueCount];
    for (int i = 0; i < FilterDoc::kSizeValueCount; ++i) {
        // A value of -1 marks a size as unset; arguments are read in line order, so a repeated
        // option overwrites earlier ones.
        values[i] = -1;
        units[i] = kUnitNone;
    }
    int firstSet = -1;
    for (const wxCmdLineArg& arg : parser.GetArguments()) {
        if (arg.GetKind() != wxCMD_LINE_OPTION) continue;
        const int index = SizeIndex(arg.GetShortName(), resolutionSeen);
        if (index < 0) continue;
        if (!ParseSizeValue(arg.GetStrVal(), index, values[index], units[index])) {
            error = "bad size value: -" + arg.GetShortName() + " " + arg.GetStrVal();
            return false;
        }
        if (firstSet < 0) firstSet = index;
        anySize = true;
    }
    if (anySize) {
        doc.ResetSize();
        for (int i = 0; i < FilterDoc::kSizeValueCount; ++i) {
            doc.m_sizeValues[i] = values[i];
            doc.m_sizeUnits[i] = units[i];
        }
        // The aspect ratio is kept unless both pixel sides or both print sides were given; the
        // first size given becomes the last edited one.
        const bool bothSides = (values[0] >= 0 && values[1] >= 0) || (values[2] >= 0 && values[3] >= 0);
        doc.m_lastEditedSize = firstSet;
        doc.SetMaintainAspect(!bothSides);
    }

    wxString key;
    if (parser.Found("m", &key)) {
        Filter* method = nullptr;
        // The first registered filter whose key matches is instantiated; settings are applied only
        // when "-s" is present and non-empty.
        for (int64_t i = 0; i < GetFilterCount() && !method; ++i)
            if (GetFilter(i) && GetFilter(i)->GetKey() == key) method = CreateFilterInstance(i);
        if (!method) {
            error = "unknown method: " + key;
            return false;
        }
        std::unique_ptr<Filter> owned(method);
        wxString settings;
        if (parser.Found("s", &settings) && !settings.empty() && !method->FromCommandLine(settings)) {
            error = "bad method settings: " + settings;
            return false;
        }
        doc.SetFilter(method);
    }

    parser.Found("o", &output);
    // Without "-f" the format is the output's extension, for example "png" for "out.png".
    if (!parser.Found("f", &format) && !output.empty()) format = wxFileName(output).GetExt();
    doc.Modify(true);
    doc.UpdateAllViews();
    return true;
}

void InstallTestExportLog() {
    // The log target is replaced only when the export variable is set; the previous target
    // returned by SetActiveTarget is deleted.
    if (!std::getenv("AMPLORA_TEST_EXPORT")) return;
    // The toolkit deletes its log target when the application ends.
    delete wxLog::SetActiveTarget(new TestExportLog);
}

bool QueueTestExport(TesselApp* app) {
    const char* line = std::getenv("AMPLORA_TEST_EXPORT");
    if (!app || !line) return false;
    const wxString text = wxString::FromUTF8(line);
    // The line is captured by value, and CallAfter runs the export from the event loop once
    // earlier queued calls have run.
    app->CallAfter([text] { RunTestExport(text); });
    return true;
}

#endif
