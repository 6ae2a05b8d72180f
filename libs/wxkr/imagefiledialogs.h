// The Open and Save As dialogs of the image applications: filters from the
// codec registry and one remembered folder shared by both dialogs.
//
// krImageApp derives from krImageFileDialogs, so these are its
// AskOpenImageName and AskSaveImageName. They read nothing of the
// application object (the dialogs are parented on the toolkit's top window),
// hence static. The codec registry sits above this library: it supplies the
// filters through SetFormatFilters. Main thread only.
#pragma once

#include <wx/string.h>

class krImageFileDialogs {
public:
    // The file filters of the readable and writable formats.
    struct FormatFilters {
        // Every readable format, the first entry titled by the label (which
        // holds one "%s" for the joined wildcards).
        wxString (*buildOpenFilter)(const wxString& allFormatsLabel);
        // Every writable format.
        wxString (*buildSaveFilter)();
        // The preferred extension of a save filter entry.
        wxString (*saveExtensionOfFilterIndex)(int index);
        // The save filter entry of an extension; -1 for none.
        int (*saveFilterIndexOfExtension)(const wxString& extension);
    };
    // Not owned; null: no formats, and the dialogs are not shown. Returns the
    // previous one.
    static const FormatFilters* SetFormatFilters(const FormatFilters* filters);

    // The Open dialog; on OK the chosen path and true. A cancelled dialog
    // leaves fileName as it was.
    static bool AskOpenImageName(wxString& fileName);
    // The Save As dialog for fileName in the format of the extension format
    // (empty: the first writable format). On OK fileName is the chosen path
    // and format the extension of the filter the user selected; on Cancel
    // neither changes.
    static bool AskSaveImageName(wxString& fileName, wxString& format);
};
