// The Open and Save As dialogs of the image applications: filters from the
// codec registry and one remembered folder shared by both dialogs.
//
// The image-application base class of the application object derives from
// krImageFileDialogs, so these are its AskOpenImageName and AskSaveImageName.
// They read nothing of the application object (the dialogs are parented on
// the toolkit's top window), hence static. Main thread only.
#pragma once

#include <wx/string.h>

class krImageFileDialogs {
public:
    // The Open dialog; on OK the chosen path and true. A cancelled dialog
    // leaves fileName as it was.
    static bool AskOpenImageName(wxString& fileName);
    // The Save As dialog for fileName in the format of the extension format
    // (empty: the first writable format). On OK fileName is the chosen path
    // and format the extension of the filter the user selected; on Cancel
    // neither changes.
    static bool AskSaveImageName(wxString& fileName, wxString& format);
};
