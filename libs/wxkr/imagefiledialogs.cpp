#include "libs/wxkr/imagefiledialogs.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "libs/wxkr/translate.h"

namespace {

// The folder of the last file chosen in either dialog.
wxString s_dialogFolder;

const krImageFileDialogs::FormatFilters* s_filters = nullptr;

wxWindow* DialogParent() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace

const krImageFileDialogs::FormatFilters* krImageFileDialogs::SetFormatFilters(const FormatFilters* filters) {
    const FormatFilters* previous = s_filters;
    s_filters = filters;
    return previous;
}

bool krImageFileDialogs::AskOpenImageName(wxString& fileName) {
    if (!s_filters) return false;
    const wxString filter = s_filters->buildOpenFilter(Translate(L"All Formats (%s)"));
    wxFileDialog dialog(DialogParent(), Translate(L"Open Image"), s_dialogFolder, wxEmptyString, filter,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    dialog.SetName("filedlg");  // the GTK dialog names itself
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxString path = dialog.GetPath();
    s_dialogFolder = wxFileName(path).GetPath();
    fileName = path;
    return true;
}

bool krImageFileDialogs::AskSaveImageName(wxString& fileName, wxString& format) {
    if (!s_filters) return false;
    wxString extension = format;
    if (extension.empty()) extension = s_filters->saveExtensionOfFilterIndex(0);
    wxFileName defaultName(fileName);
    defaultName.SetExt(extension);

    wxFileDialog dialog(DialogParent(), Translate(L"Save As"), s_dialogFolder, defaultName.GetFullName(),
                        s_filters->buildSaveFilter(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    dialog.SetName("filedlg");
    const int filterIndex = s_filters->saveFilterIndexOfExtension(extension);
    if (filterIndex >= 0) dialog.SetFilterIndex(filterIndex);
    if (dialog.ShowModal() != wxID_OK) return false;

    const wxString path = dialog.GetPath();
    if (path.empty()) return false;
    s_dialogFolder = wxFileName(path).GetPath();
    // The selected filter decides the format, whatever extension was typed.
    format = s_filters->saveExtensionOfFilterIndex(dialog.GetFilterIndex());
    fileName = path;
    return true;
}
