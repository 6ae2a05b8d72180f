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
        // Whether an extension names an image format (also one only read);
        // null: none does.
        bool (*isImageExtension)(const wxString& extension);
    };
    // Not owned; null: no formats, and the dialogs are not shown. Returns the
    // previous one.
    static const FormatFilters* SetFormatFilters(const FormatFilters* filters);

    // The Open dialog; on OK the chosen path and true. A cancelled dialog
    // leaves fileName as it was.
    static bool AskOpenImageName(wxString& fileName);
    // The Save As dialog for fileName in the format of the extension format
    // (empty: the first writable format). On OK format is the extension of
    // the filter the user selected and fileName the chosen path, named for
    // that format (NameForSaveFilter); on Cancel neither changes. Picking
    // another filter renames the name in the dialog likewise.
    static bool AskSaveImageName(wxString& fileName, wxString& format);

    // The name, or path, with an extension of the save filter's format: kept
    // when it has one already, else a known image extension is replaced by
    // the format's first one and any other name gets it appended.
    static wxString NameForSaveFilter(const wxString& name, int filterIndex);
};
