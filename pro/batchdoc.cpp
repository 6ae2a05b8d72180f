/*
 * Holds a batch of job documents and writes it to a batch file. A batch holds either a list of
 * items or one single document; GetDocCount and GetDocs present the single document as a one-entry
 * list that all batches share, rebuilt under m_docsLock whenever it names another document, and
 * emptied when that document is replaced or its batch is deleted. Modify reports each change of
 * the modified state through a global hook that the application installs. Saving checks that every
 * item name can be quoted, builds the text through an in-memory file configuration, and replaces
 * the target by renaming a temporary file over it.
 */
#include "pro/batchdoc.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "common/jobcommandline.h"
#include "libs/wxkr/translate.h"

namespace {

// Null until the application installs a hook; Modify checks it before calling.
BatchDoc::TitleRefreshHook s_titleRefresh = nullptr;

wxString Tr(const wchar_t* english) { return wxString(Translate(english)); }

// The process-wide list that GetDocs hands out for a single document.
DynList<FilterDoc>& SingleDocList() {
    // A function-local static shared by every batch, so the pointer GetDocs returns stays valid
    // across calls.
    static DynList<FilterDoc> list;
    return list;
}

const char* FileExistsActionName(int action) {
    switch (action) {
        // 1 and 2 name the other two actions; any other value, 0 included, is written as Skip.
        case 1: return "Unique Name";
        case 2: return "Overwrite";
        default: return "Skip";
    }
}

void LogSaveError(const wxString& text) {
    // Logged as an error with DoSaveDocument given as the function, so every save message carries
    // that source.
    wxLogger(wxLOG_Error, __FILE__, __LINE__, "BatchDoc::DoSaveDocument", wxLOG_COMPONENT).Log("%s", text);
}

bool IsListedByManager(wxDocument* doc) {
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    // With no document manager, no document counts as listed.
    return manager && manager->GetDocuments().Member(doc);
}

}  // namespace

BatchDoc::BatchDoc() { SetFilename(Tr(L"Untitled"), false); }

BatchDoc::~BatchDoc() {
    for (FilterDoc* item : m_items) {
        if (!item) continue;
        // A document no manager lists would not be deleted by it.
        if (IsListedByManager(item))
            wxDocManager::GetDocumentManager()->CloseDocument(item, true);
        else
            delete item;
    }
    m_items.RemoveAll();
    // The single document is deleted here only if no manager lists it.
    if (m_singleDoc && !IsListedByManager(m_singleDoc)) delete m_singleDoc;
    IxaThreadLocker lock(m_docsLock, __LINE__, __FILE__);
    DynList<FilterDoc>& shared = SingleDocList();
    // The shared list is emptied only if it still names this batch's single document, so a list
    // another batch set up stays as it is.
    if (shared.Count() == 1 && shared.Get(0) == m_singleDoc) shared.RemoveAll();
}

void BatchDoc::SetTitleRefreshHook(TitleRefreshHook hook) { s_titleRefresh = hook; }

void BatchDoc::Modify(bool modified) {
    // The change is measured before the base call, so Modify(true) on an already modified batch
    // does not call the hook.
    const bool changed = IsModified() != modified;
    apFilterDocSelection::Modify(modified);
    if (changed && s_titleRefresh) s_titleRefresh();
}

// A single document counts as 1 whatever the item list holds.
int64_t BatchDoc::GetDocCount() { return m_singleDoc ? 1 : apFilterDocSelection::GetDocCount(); }

DynList<FilterDoc>* BatchDoc::GetDocs() {
    IxaThreadLocker lock(m_docsLock, __LINE__, __FILE__);
    if (!m_singleDoc) return apFilterDocSelection::GetDocs();
    DynList<FilterDoc>& list = SingleDocList();
    // The list is rebuilt only when stale, for example when it still names another batch's single
    // document.
    if (list.Count() != 1 || list.Get(0) != m_singleDoc) {
        list.RemoveAll();
        list.Append(m_singleDoc);
    }
    return &list;
}

void BatchDoc::SetSingleDoc(FilterDoc* document, bool deletePrevious) {
    // The old document is deleted only on request and only if it differs from the new one, so
    // passing the current document again keeps it.
    if (deletePrevious && m_singleDoc && m_singleDoc != document) {
        {
            IxaThreadLocker lock(m_docsLock, __LINE__, __FILE__);
            DynList<FilterDoc>& shared = SingleDocList();
            // The shared list is emptied under the lock before the delete, so it never names a
            // deleted document.
            if (shared.Count() == 1 && shared.Get(0) == m_singleDoc) shared.RemoveAll();
        }
        delete m_singleDoc;
    }
    m_singleDoc = document;
}

void BatchDoc::ReloadDocumentsUsingFile(const wxString& name) {
    for (FilterDoc* item : m_items)
        if (item) item->ReloadIfSourceIs(name);
    // Both the listed items and the single document reload if their source is the named file.
    if (m_singleDoc) m_singleDoc->ReloadIfSourceIs(name);
}

wxString BatchDoc::GetFileFilter() {
    // Both batch extensions are offered in one filter entry.
    return wxString::Format("Amplora Batch (*.%s;*.%s)|*.%s;*.%s", "apb", "tsb", "apb", "tsb");
}

// For example, index 3 gives "/Items/Item3".
wxString BatchDoc::MakeItemKey(unsigned index) { return wxString::Format("/Items/Item%u", index); }

wxString BatchDoc::GetPathFormatName(wxPathFormat format) {
    // The native format is resolved to the build platform's format, so a file never records
    // "native".
    if (format == wxPATH_NATIVE) {
#ifdef __WINDOWS__
        format = wxPATH_WIN;
#else
        format = wxPATH_UNIX;
#endif
    }
    if (format == wxPATH_MAC) return "mac";
    if (format == wxPATH_WIN) return "win";
    return "unix";
}

bool BatchDoc::SaveAs() {
    const wxFileName current(GetFilename());
    wxApp* app = wxDynamicCast(wxAppConsole::GetInstance(), wxApp);
    wxFileDialog dialog(app ? app->GetTopWindow() : nullptr, Tr(L"Save Batch As"), current.GetPath(wxPATH_GET_VOLUME),
                        current.GetName(), GetFileFilter(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    // A cancelled dialog returns true and saves nothing.
    if (dialog.ShowModal() != wxID_OK) return true;
    const wxString path = dialog.GetPath();
    SetFilename(path, false);
    Modify(true);
    return OnSaveDocument(path);
}

bool BatchDoc::DoSaveDocument(const wxString& path) {
    std::optional<wxBusyCursor> busy;
    const wxAppConsole* app = wxAppConsole::GetInstance();
    // The busy cursor exists only in a GUI application and ends when the function returns.
    if (app && app->IsGUI()) busy.emplace();

    // A job line names its source between quotes, and the toolkit's split
    // cannot give back every name: refuse rather than write a line that reads
    // back as another file.
    for (int64_t i = 0; i < m_items.Count(); ++i) {
        // Every item is checked before anything is written, so a refusal leaves the target file as
        // it was.
        if (m_items[i] && !CanQuoteCommandLineValue(m_items[i]->GetFilename())) {
            LogSaveError(wxString::Format(Tr(L"The file name '%s' cannot be stored in a batch: a double quote in it must follow a backslash."),
                                          m_items[i]->GetFilename()));
            LogSaveError(Tr(L"Saving batch failed."));
            return false;
        }
    }

    wxString text;
    {
        // An empty stream gives a configuration without entries, so only the values written below
        // appear.
        wxStringInputStream empty(wxString{});
        wxFileConfig config(empty);
        config.SetPath("/Items");
        for (int64_t i = 0; i < m_items.Count(); ++i) {
            config.SetPath(MakeItemKey(static_cast<unsigned>(i)));
            // A null item is stored as an empty command, so the item numbers stay continuous.
            config.Write("Cmd", m_items[i] ? m_items[i]->GetCommandLine() : wxString());
        }
        config.SetPath("/Settings");
        config.Write("Output Folder", m_outputFolder);
        config.Write("Create Subfolders", m_createSubfolders);
        config.Write("Output Format", m_outputFormat);
        config.Write("File Exists Action", wxString(FileExistsActionName(m_fileExistsAction)));
        config.SetPath("/");
        config.Write("Version", wxString("1.1"));
        config.Write("PathFormat", GetPathFormatName(wxPATH_NATIVE));
        wxStringOutputStream out(&text);
        // The configuration saves into the string; nothing reaches the disk yet.
        if (!config.Save(out)) {
            LogSaveError(Tr(L"Saving batch failed."));
            return false;
        }
    }
    // The file configuration leaves out a group without entries.
    if (!text.Contains("[Items]")) {
        const int at = text.Find("[Settings]");
        // For example, an empty batch gets "[Items]" just before "[Settings]", or at the end when
        // that group is missing.
        text.insert(at == wxNOT_FOUND ? text.length() : static_cast<size_t>(at), "[Items]\n");
    }

    // Written beside the target and moved over it in one rename: the old
    // file stays whole until the new one is complete.
    wxFileName target(path);
    target.MakeAbsolute();
    wxFile file;
    // The temporary file is made in the target's folder, so the rename stays on one file system.
    const wxString temp = wxFileName::CreateTempFileName(target.GetPathWithSep() + "apb", &file);
    if (temp.empty()) {
        LogSaveError(Tr(L"Saving batch failed."));
        return false;
    }
    const wxScopedCharBuffer bytes = text.utf8_str();
    // A short write or a failed flush or close removes the temporary file.
    const bool written = file.Write(bytes.data(), bytes.length()) == bytes.length() && file.Flush() && file.Close();
    if (!written) {
        wxRemoveFile(temp);
        LogSaveError(Tr(L"Saving batch failed."));
        return false;
    }
    if (std::rename(temp.fn_str(), target.GetFullPath().fn_str()) == 0) return true;
    wxRemoveFile(temp);
    // After a failed rename, a target that still exists is reported as not removable; otherwise
    // the rename itself is reported.
    if (wxFileName::Exists(target.GetFullPath()))
        LogSaveError(wxString::Format(Tr(L"Could not remove file '%s'."), path));
    else
        LogSaveError(wxString::Format(Tr(L"Unable to rename '%s' to '%s'."), temp, path));
    LogSaveError(Tr(L"Saving batch failed."));
    return false;
}
