// Answers the toolkit's file dialog in tests as a user would, through the
// toolkit's modal-dialog testing hook: the native chooser never waits.
#pragma once

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/testing.h>

#include "tests/support/gui_support.h"

namespace protest {

// What the dialog looked like when it was shown.
struct SeenFileDialog {
    int shown = 0;
    wxString message, name, directory, filename, wildcard;
    long style = 0;
    int filterIndex = -1;
    wxString renamed;  // the name once the filter was picked
};

// Reports unmet or unexpected dialogs as test failures instead of toolkit assertions.
// The hook keeps pointers to its expectations: they must outlive it.
class FileDialogHook : public wxTestingModalHook {
public:
    ~FileDialogHook() override { CheckUnmetExpectations(); }

protected:
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};

// Records the dialog, then answers as a user would: the filter selected and
// the path typed; returns the answer.
inline int AnswerFileDialog(wxFileDialog* dialog, SeenFileDialog& seen, const wxString& typed, int filterIndex,
                            int id = wxID_OK) {
    ++seen.shown;
    // The native chooser takes its folder and names in the main loop.
    testsupport::PumpUntil([dialog] { return !dialog->GetDirectory().empty(); }, 500);
    seen.message = dialog->GetMessage();
    seen.name = dialog->GetName();
    seen.directory = dialog->GetDirectory();
    seen.filename = dialog->GetFilename();
    seen.wildcard = dialog->GetWildcard();
    seen.style = dialog->GetWindowStyle();
    seen.filterIndex = dialog->GetFilterIndex();
    if (filterIndex >= 0) {
        dialog->SetFilterIndex(filterIndex);
        const wxString before = seen.filename;
        testsupport::PumpUntil([&] { return dialog->GetFilename() != before; }, 1000);
        seen.renamed = dialog->GetFilename();
    }
    if (id == wxID_OK && !typed.empty()) {
        // Typed: the toolkit's SetPath would also pick the filter of the
        // path's extension.
        const wxFileName path(typed);
        dialog->SetDirectory(path.GetPath());
        dialog->SetFilename(path.GetFullName());
        testsupport::PumpUntil([&] { return dialog->GetPath() == typed; }, 2000);
    }
    return id;
}

// The same as an expectation of the toolkit's testing hook (the toolkit's
// own expectation only sets the path).
class ExpectFileDialog : public wxExpectModalBase<wxFileDialog, ExpectFileDialog> {
public:
    ExpectFileDialog(SeenFileDialog& seen, const wxString& path, int filterIndex, int id = wxID_OK)
        : m_seen(&seen), m_path(path), m_filterIndex(filterIndex), m_id(id) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        return AnswerFileDialog(dialog, *m_seen, m_path, m_filterIndex, m_id);
    }

private:
    SeenFileDialog* m_seen;
    wxString m_path;
    int m_filterIndex;
    int m_id;
};

}  // namespace protest
