// The application's one document selection: it holds the job document being
// edited, and the batch settings and items, which it can save as a batch
// file (INI text whose items are job command lines).
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>

#include "base/lists.h"
#include "base/threads.h"
#include "common/docselection.h"

class BatchDoc : public apFilterDocSelection {
public:
    BatchDoc();
    // Closes every item through the document manager, with force.
    ~BatchDoc() override;

    // Asks for the batch file and saves; true also when the user cancels.
    bool SaveAs() override;
    // Tells the application to refresh the main window's title when the
    // flag changes.
    void Modify(bool modified) override;
    // Writes the batch file next to the target and moves it over the target
    // in one step; the old file stays as it was when that fails.
    bool DoSaveDocument(const wxString& path) override;
    // The application owns the batch document: losing its last view does
    // not delete it.
    void OnChangedViewList() override {}
    // 1 with a single document, else the base's count.
    int64_t GetDocCount() override;
    // With a single document, a process-wide one-entry list holding it.
    // Safe on any thread.
    DynList<FilterDoc>* GetDocs() override;

    void SetSingleDoc(FilterDoc* document, bool deletePrevious);
    int64_t GetItemCount() const { return m_items.Count(); }
    // The batch items (owned).
    DynList<FilterDoc>& GetItems() { return m_items; }
    wxString GetOutputFolder() const { return m_outputFolder; }
    wxString GetOutputFormat() const { return m_outputFormat; }
    // Every item, then the single document, reloads its image when its
    // source is the named file.
    void ReloadDocumentsUsingFile(const wxString& name) override;

    static wxString GetFileFilter();
    static wxString MakeItemKey(unsigned index);
    // "mac", "win" or "unix" ("unix" for any other; native is this platform's).
    static wxString GetPathFormatName(wxPathFormat format);

    // The application's title refresh, called when the modified flag changes.
    using TitleRefreshHook = void (*)();
    static void SetTitleRefreshHook(TitleRefreshHook hook);

    // Batch settings.
    wxString m_outputFolder;
    bool m_createSubfolders = false;
    wxString m_outputFormat;
    int m_fileExistsAction = 0;

private:
    FilterDoc* m_singleDoc = nullptr;
    IxaThreadLock m_docsLock{"bd::gs"};
    DynList<FilterDoc> m_items;
};
