/*
 * Decodes an image file into one IxaImage or a LineImage. _DoOpen lets the decoder describe the
 * picture, claims memory, allocates the target, then points one ImageLine at each target row in
 * turn for the decoder to fill. Progress is one function-static state touched only on the main
 * thread: StartOpenProgress resets it, ReportOpenProgress runs before each row and may make and
 * update a view, and CloseOpenProgress deletes the view whether the decode ends or fails. The view
 * factory, clock and parent hook can be replaced through the setters.
 */
#include "image/imageopener.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/progdlg.h>

#include <chrono>
#include <utility>

#include "base/memroutines.h"
#include "base/threads.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"

namespace {

// The view's range; a fraction is scaled onto it, so 0.5 becomes 16000.
constexpr int kProgressMaximum = 32000;
// Used twice: as the time before a view is made and as the least gap between two view updates.
constexpr int64_t kProgressDelayMs = 1000;

class DialogProgressView : public OpenProgressView {
public:
    // Deleted at once: without a running event loop the dialog makes a
    // temporary one the active loop and deletes it with itself, and a
    // deferred Destroy would run that deletion inside a later yield of the
    // very loop, which then writes into it after it is freed.
    ~DialogProgressView() override { delete m_dialog; }
    bool Create(const wxString& title, const wxString& message, int maximum) override;
    bool Update(int value, const wxString& message) override { return m_dialog->Update(value, message); }

private:
    wxProgressDialog* m_dialog = nullptr;
};

int64_t SteadyClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

OpenProgressView* NewDialogProgressView() { return new DialogProgressView; }

// The decode in progress; main thread only.
struct OpenProgress {
    bool show = true;
    bool running = false;
    int64_t start = 0;
    OpenProgressView* view = nullptr;
    wxString message;
    float lastValue = 0;
    // Zero after a start; since the view is made no earlier than one second in, its first update
    // follows at once.
    int64_t lastUpdate = 0;
    OpenProgressViewFactory factory = NewDialogProgressView;
    OpenProgressClock clock = SteadyClock;
    OpenProgressParentHook parent = nullptr;
};

OpenProgress& Progress() {
    static OpenProgress progress;
    return progress;
}

bool DialogProgressView::Create(const wxString& title, const wxString& message, int maximum) {
    // Without a running GUI application there is nothing to show a dialog in.
    if (!wxTheApp || !wxTheApp->IsGUI()) return false;
    OpenProgress& p = Progress();
    wxWindow* parent = p.parent ? p.parent() : nullptr;
    m_dialog = new wxProgressDialog(title, message, maximum, parent,
                                    wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH);
    return true;
}

void StartOpenProgress() {
    OpenProgress& p = Progress();
    // Off the main thread the shared state is left alone; a view left from an earlier decode is
    // deleted before the reset.
    if (!IxaThread::IsMainThread()) return;
    delete p.view;
    p.view = nullptr;
    p.message = wxString(Translate(L"Opening image..."));
    p.lastValue = 0;
    p.lastUpdate = 0;
    p.start = p.clock();
    p.running = true;
}

void LogOpenError(const wxString& text) {
    wxLogger(wxLOG_Error, __FILE__, __LINE__, "ImageOpener::_DoOpen", wxLOG_COMPONENT).Log("%s", text);
}

}  // namespace

void SetOpenProgressViewFactory(OpenProgressViewFactory factory) {
    Progress().factory = factory ? factory : NewDialogProgressView;
}

void SetOpenProgressClock(OpenProgressClock clock) { Progress().clock = clock ? clock : SteadyClock; }

void SetOpenProgressParentHook(OpenProgressParentHook hook) { Progress().parent = hook; }

bool ReportOpenProgress(float fraction) {
    OpenProgress& p = Progress();
    if (!IxaThread::IsMainThread() || !p.show || !p.running) return true;
    if (fraction >= 1.0f) {
        CloseOpenProgress();
        return true;
    }
    const int64_t elapsed = p.clock() - p.start;
    if (!p.view) {
        // With the default clock, a call 400 ms after the start shows nothing; one at 1200 ms
        // makes the view.
        if (elapsed < kProgressDelayMs) return true;
        p.view = p.factory();
        // When no view can be made the decode goes on without one, and the next call tries again
        // since the view is null.
        if (!p.view || !p.view->Create(wxString(Translate(L"Progress")), p.message, kProgressMaximum)) {
            delete p.view;
            p.view = nullptr;
            return true;
        }
    }
    if (elapsed - p.lastUpdate < kProgressDelayMs) return true;
    // False here means the user cancelled; it is passed up so the caller stops decoding.
    const bool goOn = p.view->Update(static_cast<int>(fraction * kProgressMaximum), p.message);
    p.lastValue = fraction;
    p.lastUpdate = elapsed;
    return goOn;
}

void CloseOpenProgress() {
    OpenProgress& p = Progress();
    if (!IxaThread::IsMainThread()) return;
    p.running = false;
    delete p.view;
    p.view = nullptr;
}

void ImageOpener::SetShowProgress(bool on) { Progress().show = on; }

bool ImageOpener::GetShowProgress() { return Progress().show; }

ImageOpener::~ImageOpener() {
    m_row.Reset();
    DeleteDecoder(m_decoder);
}

// Each call uses its own opener; its destructor deletes the decoder, and the result stays null
// unless _DoOpen succeeded.
IxaImage* ImageOpener::OpenIxaImage(IxaFile* file, const String& forcedFormat) {
    ImageOpener opener(forcedFormat);
    opener._DoOpen(file, true);
    return opener.m_wholeImage;
}

LineImage* ImageOpener::OpenLineImage(IxaFile* file, const String& forcedFormat) {
    ImageOpener opener(forcedFormat);
    opener._DoOpen(file, false);
    return opener.m_lineImage;
}

bool ImageOpener::_DoOpen(IxaFile* file, bool wholeImage) {
    DeleteDecoder(m_decoder);
    m_wholeImage = nullptr;
    m_lineImage = nullptr;
    m_row.Reset();

    if (!m_forcedFormat.IsEmpty()) {
        if (const FormatCodec* codec = FindCodecByExtension(m_forcedFormat.c_str()))
            m_decoder = codec->CreateDecoder(file);
    } else {
        m_decoder = OpenDecoderForFile(file);
    }
    if (!m_decoder) {
        LogOpenError(wxString(Translate(L"Unrecognized file format")));
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat decoderFormat;
    PixelFormat format;
    uint64_t rowBytes = 0;
    auto describe = [&](const ImageInfo& info) {
        width = info.GetWidth();
        height = info.GetHeight();
        decoderFormat = info.GetPixelFormat();
        // Paletted sources are expanded into one fixed format; the palette goes to the row when it
        // is created below.
        format = decoderFormat.IsPaletted() ? PixelFormat::FromCode(20) : decoderFormat;
        rowBytes = ImageLine::ByteCount(width, format);
    };
    // The target is claimed from the description, before a reader that
    // decodes whole makes its own copy: both are held at once, and a picture
    // that cannot be held is refused before any of it is decoded.
    ImageMemoryClaim claim;
    bool refused = false;
    // Runs inside BeginRead once the size is known; false makes the read fail. Cleared at once, as
    // it captures this call's locals.
    m_decoder->SetDescriptionCheck([&](const ImageInfo& info) {
        describe(info);
        refused = !claim.Take(height, rowBytes);
        return !refused;
    });
    const bool begun = m_decoder->BeginRead();
    m_decoder->SetDescriptionCheck(nullptr);
    if (!begun) {
        if (refused) LogOpenError(FormatOutOfMemoryText(width, height, format, !wholeImage));
        return false;
    }
    const ImageInfo& info = *m_decoder->GetInfo();
    describe(info);

    IxaImage* whole = nullptr;
    LineImage* lines = nullptr;
    // A picture the budget cannot cover is refused before its rows fill
    // memory: a reader may deliver every row of a tiny file.
    constexpr uint64_t kMaxInt = 0x7FFFFFFF;
    // A whole image also needs nonzero size and a height and row length that fit int32 for
    // NewIxaImage; a row length over 0x7FFFFFFF is refused with the out-of-memory message.
    if (claim.Take(height, rowBytes)) {
        if (!wholeImage)
            lines = LineImage::Create(width, height, format);
        else if (width && height && height <= kMaxInt && rowBytes <= kMaxInt)
            whole = NewIxaImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format,
                                static_cast<int32_t>(rowBytes));
    }
    if (!whole && !lines) {
        LogOpenError(FormatOutOfMemoryText(width, height, format, !wholeImage));
        return false;
    }
    if (whole) whole->HoldMemoryClaim(std::move(claim));
    if (lines) lines->HoldMemoryClaim(std::move(claim));
    // Whole-image rows are contiguous: with rowBytes 3000, row 2 starts 6000 bytes in.
    auto rowAddress = [&](uint32_t y) -> uint8_t* {
        return whole ? whole->GetBits() + static_cast<uint64_t>(y) * rowBytes : lines->GetRow(y);
    };
    // The row is reset before the images are deleted so it never points into freed rows;
    // m_wholeImage and m_lineImage stay null.
    auto fail = [&] {
        CloseOpenProgress();
        m_row.Reset();
        delete whole;
        delete lines;
        return false;
    };
    if (!m_row.Create(static_cast<int>(width), format, rowAddress(0),
                      decoderFormat.IsPaletted() ? info.GetPalette() : nullptr))
        return fail();

    // Started after allocation, so the one-second delay counts decoding time only.
    StartOpenProgress();
    for (uint32_t y = 0; y < height; ++y) {
        m_row.SetData(rowAddress(y));
        // Reported before each row: for height 4 the fractions are 0.25, 0.5, 0.75 and 1, the last
        // closing the view before the final row is read.
        if (!ReportOpenProgress(static_cast<float>(y + 1) / static_cast<float>(height))) return fail();
        if (!m_decoder->ReadNextRow(m_row)) return fail();
    }
    m_row.Reset();
    m_wholeImage = whole;
    m_lineImage = lines;
    CloseOpenProgress();
    return true;
}
