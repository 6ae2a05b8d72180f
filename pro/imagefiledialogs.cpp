#include "pro/imagefiledialogs.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "formats/codec.h"
#include "libs/wxkr/translate.h"

namespace {

// The folder of the last file chosen in either dialog.
wxString s_dialogFolder;

wxString FromText(const String& text) { return wxString::FromUTF8(text.c_str()); }

wxWindow* DialogParent() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace

bool krImageFileDialogs::AskOpenImageName(wxString& fileName) {
    const wxString label(Translate(L"All Formats (%s)"));
    const wxString filter = FromText(BuildOpenFileFilter(String(label.utf8_str())));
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
    wxString extension = format;
    if (extension.empty()) extension = FromText(GetSaveExtensionOfFilterIndex(0));
    wxFileName defaultName(fileName);
    defaultName.SetExt(extension);

    wxFileDialog dialog(DialogParent(), Translate(L"Save As"), s_dialogFolder, defaultName.GetFullName(),
                        FromText(BuildSaveFileFilter()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    dialog.SetName("filedlg");
    const int filterIndex = GetSaveFilterIndexOfExtension(extension.utf8_str());
    if (filterIndex >= 0) dialog.SetFilterIndex(filterIndex);
    if (dialog.ShowModal() != wxID_OK) return false;

    const wxString path = dialog.GetPath();
    if (path.empty()) return false;
    s_dialogFolder = wxFileName(path).GetPath();
    // The selected filter decides the format, whatever extension was typed.
    format = FromText(GetSaveExtensionOfFilterIndex(dialog.GetFilterIndex()));
    fileName = path;
    return true;
}
