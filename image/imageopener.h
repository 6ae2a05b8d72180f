// Decoding a source file into memory for the image caches: whole into one
// IxaImage, or row by row into a LineImage, each row decoded straight into
// its final place. On the main thread a decode that takes longer than a
// second shows a progress dialog with a Cancel button.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "base/file.h"
#include "base/ixaimage.h"
#include "base/text.h"
#include "formats/codec.h"
#include "formats/imageinfo.h"
#include "src/cache/imagecache.h"

class wxWindow;

class ImageOpener {
public:
    // Null when the file is not recognised (or the forced format has no
    // codec), cannot be decoded or memory runs out. The caller closes the file.
    static IxaImage* OpenIxaImage(IxaFile* file, const String& forcedFormat);
    static LineImage* OpenLineImage(IxaFile* file, const String& forcedFormat);

    // The open-progress switch (on at load; start-up turns it off in the plug-in).
    static void SetShowProgress(bool on);
    static bool GetShowProgress();

    ImageOpener(const ImageOpener&) = delete;
    ImageOpener& operator=(const ImageOpener&) = delete;

private:
    explicit ImageOpener(const String& forcedFormat) : m_forcedFormat(forcedFormat) {}
    ~ImageOpener();
    bool _DoOpen(IxaFile* file, bool wholeImage);

    String m_forcedFormat;
    FormatDecoder* m_decoder = nullptr;
    IxaImage* m_wholeImage = nullptr;
    LineImage* m_lineImage = nullptr;
    ImageLine m_row;
};

// The progress dialog, replaceable for tests.
class OpenProgressView {
public:
    virtual ~OpenProgressView() = default;
    // False when no dialog could be made.
    virtual bool Create(const wxString& title, const wxString& message, int maximum) = 0;
    // False once the user has cancelled.
    virtual bool Update(int value, const wxString& message) = 0;
};

using OpenProgressViewFactory = OpenProgressView* (*)();
using OpenProgressClock = int64_t (*)();  // milliseconds, steadily rising
using OpenProgressParentHook = wxWindow* (*)();

// Null restores the default (the toolkit's progress dialog; the steady clock).
void SetOpenProgressViewFactory(OpenProgressViewFactory factory);
void SetOpenProgressClock(OpenProgressClock clock);
// The application's top window, the dialog's parent; null until the shell sets it.
void SetOpenProgressParentHook(OpenProgressParentHook hook);

// Fraction of the decode done; false when the user cancelled. Main thread
// only, with the switch on and a decode running; true otherwise.
bool ReportOpenProgress(float fraction);
void CloseOpenProgress();
