// The document selection: how views and the save road reach the job
// documents in play, all of them or the one when there is exactly one.
#pragma once

#include <wx/docview.h>

#include <cstdint>

#include "base/lists.h"
#include "common/filterdoc.h"

class apFilterDocSelection : public wxDocument {
public:
    apFilterDocSelection() = default;
    apFilterDocSelection(const apFilterDocSelection&) = delete;
    apFilterDocSelection& operator=(const apFilterDocSelection&) = delete;
    // Deletes the list object, never the documents in it.
    ~apFilterDocSelection() override { delete m_docs; }

    virtual int64_t GetDocCount() { return m_docs ? m_docs->Count() : 0; }
    virtual DynList<FilterDoc>* GetDocs() { return m_docs; }

    // Null when there is none.
    FilterDoc* GetFirstDoc();
    // The caller keeps the index below the count.
    FilterDoc* GetDoc(int64_t index);
    // The document when there is exactly one, else null.
    FilterDoc* GetSingleDoc();
    // Documents whose source is the named file reload their image; the
    // application's selection does, a plain one holds nothing to reload.
    virtual void ReloadDocumentsUsingFile(const wxString& name) { (void)name; }

protected:
    DynList<FilterDoc>* m_docs = nullptr;
};
