#include "libs/wxkr/imagefiledialogs.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include <utility>
#include <vector>

#include "libs/wxkr/translate.h"

namespace {

// The folder of the last file chosen in either dialog.
wxString s_dialogFolder;

const krImageFileDialogs::FormatFilters* s_filters = nullptr;

wxWindow* DialogParent() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

// A tool's tooltip shown when the dialog opens would stay over it: the
// pointer never leaves the tool. The parent frame's tools have no tooltips
// while a file dialog is up.
class ToolTipsAway {
public:
    ToolTipsAway() {
        auto* frame = wxDynamicCast(DialogParent(), wxFrame);
        m_toolbar = frame ? frame->GetToolBar() : nullptr;
        if (!m_toolbar) return;
        for (size_t i = 0; i < m_toolbar->GetToolsCount(); ++i) {
            const wxToolBarToolBase* tool = m_toolbar->GetToolByPos(static_cast<int>(i));
            m_tips.emplace_back(tool->GetId(), tool->GetShortHelp());
            m_toolbar->SetToolShortHelp(tool->GetId(), wxString());
        }
    }
    ~ToolTipsAway() {
        if (m_toolbar)
            for (const auto& [id, tip] : m_tips) m_toolbar->SetToolShortHelp(id, tip);
    }
    ToolTipsAway(const ToolTipsAway&) = delete;
    ToolTipsAway& operator=(const ToolTipsAway&) = delete;

private:
    wxWeakRef<wxToolBar> m_toolbar;
    std::vector<std::pair<int, wxString>> m_tips;
};

// Renames the name in the Save As dialog when the user picks another filter.
// The native chooser reports no filter change, so the selection is watched
// while the dialog is up.
class FilterFollower : public wxTimer {
public:
    explicit FilterFollower(wxFileDialog& dialog) : m_dialog(dialog), m_index(dialog.GetFilterIndex()) {
        Start(100);
    }
    void Notify() override {
        const int index = m_dialog.GetFilterIndex();
        if (index == m_index) return;
        m_index = index;
        const wxString name = m_dialog.GetFilename();
        if (name.empty()) return;
        const wxString renamed = krImageFileDialogs::NameForSaveFilter(name, index);
        if (renamed != name) m_dialog.SetFilename(renamed);
    }

private:
    wxFileDialog& m_dialog;
    int m_index;
};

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
    const ToolTipsAway noToolTips;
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

    const ToolTipsAway noToolTips;
    wxString name = defaultName.GetFullName();
    int filterIndex = s_filters->saveFilterIndexOfExtension(extension);
    for (;;) {
        wxFileDialog dialog(DialogParent(), Translate(L"Save As"), s_dialogFolder, name, s_filters->buildSaveFilter(),
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
        dialog.SetName("filedlg");
        if (filterIndex >= 0) dialog.SetFilterIndex(filterIndex);
        int answer = wxID_CANCEL;
        {
            FilterFollower follower(dialog);
            answer = dialog.ShowModal();
        }
        if (answer != wxID_OK) return false;

        const wxString typed = dialog.GetPath();
        if (typed.empty()) return false;
        s_dialogFolder = wxFileName(typed).GetPath();
        // The selected filter decides the format, and the name follows it.
        filterIndex = dialog.GetFilterIndex();
        const wxString path = NameForSaveFilter(typed, filterIndex);
        // The dialog asked before replacing the typed file only: a renamed
        // one that exists is shown again for the user to confirm.
        if (path != typed && wxFileExists(path)) {
            name = wxFileName(path).GetFullName();
            continue;
        }
        format = s_filters->saveExtensionOfFilterIndex(filterIndex);
        fileName = path;
        return true;
    }
}

wxString krImageFileDialogs::NameForSaveFilter(const wxString& name, int filterIndex) {
    if (!s_filters) return name;
    wxFileName file(name);
    const wxString extension = file.GetExt();
    if (!extension.empty() && s_filters->saveFilterIndexOfExtension(extension) == filterIndex) return name;
    const wxString wanted = s_filters->saveExtensionOfFilterIndex(filterIndex);
    if (wanted.empty()) return name;
    const bool imageExtension = s_filters->isImageExtension && s_filters->isImageExtension(extension);
    if (!extension.empty() && !imageExtension) return name + "." + wanted;
    file.SetExt(wanted);
    return file.GetFullPath();
}
