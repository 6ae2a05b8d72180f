// The modal dialog every save runs through: one job on a worker thread, its
// elapsed and remaining time and progress, pause, continue and abort, and a
// "Done"/"Close" end from which the output's folder can be opened.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "common/resizesavebase.h"

class apFilterDocSelection;
class FilterDoc;
class SaveDialog;
class SaveDialogLog;

wxDECLARE_EVENT(EVT_SAVE_JOB_FINISHED, wxCommandEvent);

// The save job bound to a SaveDialog (not owned).
class SaveDialogResizer : public ResizeSaveBase {
public:
    static SaveDialogResizer* Create(SaveDialog* dialog, bool threaded);
    ~SaveDialogResizer() override;

    bool UsePreviewCache() override { return false; }
    void OnStart() override {}
    bool OnProgress(float pass, float total) override;
    void OnStop() override;
    // Worker thread: only posts the dialog's job-finished event.
    void OnFinished() override;

private:
    SaveDialogResizer(SaveDialog* dialog, bool threaded);
    SaveDialog* m_dialog;
};

class SaveDialog : public wxDialog {
public:
    // No dialog and true unless the selection holds exactly one document.
    static bool DoSave(wxWindow* parent, apFilterDocSelection* selection, bool forPrint);

    SaveDialog(wxWindow* parent, apFilterDocSelection* selection, bool forPrint);
    ~SaveDialog() override;

    // Modal; true when the job succeeded and the user did not abort. Where
    // the log shows its messages in boxes, the errors and warnings logged
    // meanwhile are shown by the dialog in one box above itself once the
    // job has ended (after the dialog has closed, for print).
    bool Run();
    // Main thread only; other threads return at once.
    void UpdateProgress(float progress);
    void OnJobStopped();
    void StartNextJob();
    void PauseJob();
    void ResumeJob();

    // "%H:%M:%S" with total hours.
    static wxString FormatTime(long milliseconds);
    // Whether the output file existed when the last job started.
    static bool OutputExisted() { return s_outputExisted; }

    // For tests.
    wxButton* GetPauseButton() const { return m_pauseButton; }
    wxButton* GetBrowseButton() const { return m_browseButton; }
    wxButton* GetAbortButton() const { return m_abortButton; }
    wxStaticText* GetElapsedValue() const { return m_elapsedValue; }
    wxStaticText* GetTimeLeftValue() const { return m_timeLeftValue; }
    wxGauge* GetGauge() const { return m_gauge; }
    SaveDialogResizer* GetJob() const { return m_job; }

private:
    void OnJobFinished(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    // The messages kept while the job ran, in one box above the dialog.
    void ShowKeptMessages();

    apFilterDocSelection* m_selection;
    bool m_forPrint;
    unsigned m_started = 0;
    FilterDoc* m_document = nullptr;
    SaveDialogResizer* m_job = nullptr;
    bool m_success = true;
    bool m_aborted = false;
    wxString m_pauseText, m_continueText, m_abortText;
    wxStaticBox* m_progressBox = nullptr;
    wxStaticText* m_elapsedValue = nullptr;
    wxStaticText* m_timeLeftValue = nullptr;
    wxGauge* m_gauge = nullptr;
    wxButton* m_pauseButton = nullptr;
    wxButton* m_browseButton = nullptr;
    wxButton* m_abortButton = nullptr;
    SaveDialogLog* m_log = nullptr;  // while Run runs

    static inline bool s_outputExisted = false;

    wxDECLARE_EVENT_TABLE();
};
