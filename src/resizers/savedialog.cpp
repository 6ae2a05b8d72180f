#include "src/resizers/savedialog.h"

#include <wx/sizer.h>
#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <vector>

#include "base/threads.h"
#include "common/docselection.h"
#include "common/filterdoc.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/translate.h"

wxDEFINE_EVENT(EVT_SAVE_JOB_FINISHED, wxCommandEvent);

namespace {
wxString Tr(const wchar_t* english) { return wxString(Translate(english)); }
}  // namespace

// Stands in for the log while a save dialog runs. Where that log shows its
// messages in boxes, the errors and warnings are kept for the dialog to show
// above itself: the toolkit's own box would take the disabled main window as
// its parent and may map under the dialog, whose buttons then do nothing.
// Everything else, and everything where the log writes elsewhere, goes on.
class SaveDialogLog : public wxLog {
public:
    SaveDialogLog()
        : m_previous(wxLog::GetActiveTarget()), m_keep(dynamic_cast<wxLogGui*>(m_previous) != nullptr) {
        wxLog::SetActiveTarget(this);
    }
    // Gives back the log, with what was kept and not shown.
    ~SaveDialogLog() override {
        wxLog::SetActiveTarget(m_previous);
        if (m_previous)
            for (const Kept& message : m_kept) m_previous->LogRecord(message.level, message.text, message.info);
    }
    SaveDialogLog(const SaveDialogLog&) = delete;
    SaveDialogLog& operator=(const SaveDialogLog&) = delete;

    // The kept messages as one text, one per line, and whether any of them
    // is an error; false when there are none. From then on everything goes
    // on to the log.
    bool Take(wxString& text, bool& error) {
        m_keep = false;
        if (m_kept.empty()) return false;
        text.clear();
        error = false;
        for (const Kept& message : m_kept) {
            if (!text.empty()) text << '\n';
            text << message.text;
            error = error || message.level == wxLOG_Error;
        }
        m_kept.clear();
        return true;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override {
        if (m_keep && (level == wxLOG_Error || level == wxLOG_Warning))
            m_kept.push_back({level, text, info});
        else if (m_previous)
            m_previous->LogRecord(level, text, info);
    }

private:
    struct Kept {
        wxLogLevel level;
        wxString text;
        wxLogRecordInfo info;
    };
    wxLog* m_previous;
    bool m_keep;
    std::vector<Kept> m_kept;
};

// ---- SaveDialogResizer

SaveDialogResizer::SaveDialogResizer(SaveDialog* dialog, bool threaded)
    : ResizeSaveBase(threaded), m_dialog(dialog) {}

SaveDialogResizer::~SaveDialogResizer() = default;

SaveDialogResizer* SaveDialogResizer::Create(SaveDialog* dialog, bool threaded) {
    auto* job = new SaveDialogResizer(dialog, threaded);
    job->Reset();
    return job;
}

bool SaveDialogResizer::OnProgress(float pass, float /*total*/) {
    if (m_dialog) m_dialog->UpdateProgress(pass);
    return false;
}

void SaveDialogResizer::OnStop() {
    if (m_dialog) m_dialog->OnJobStopped();
}

void SaveDialogResizer::OnFinished() {
    // The event is made here and handed over whole: nothing of it is copied
    // or shared on this thread after queueing.
    if (m_dialog) wxQueueEvent(m_dialog, new wxCommandEvent(EVT_SAVE_JOB_FINISHED, 0));
}

// ---- SaveDialog

wxBEGIN_EVENT_TABLE(SaveDialog, wxDialog)
    EVT_COMMAND(0, EVT_SAVE_JOB_FINISHED, SaveDialog::OnJobFinished)
    EVT_BUTTON(wxID_ANY, SaveDialog::OnButton)
wxEND_EVENT_TABLE()

bool SaveDialog::DoSave(wxWindow* parent, apFilterDocSelection* selection, bool forPrint) {
    if (!selection || selection->GetDocCount() != 1) return true;
    SaveDialog dialog(parent, selection, forPrint);
    return dialog.Run();
}

SaveDialog::SaveDialog(wxWindow* parent, apFilterDocSelection* selection, bool forPrint)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      m_selection(selection),
      m_forPrint(forPrint) {
    m_pauseText = Tr(L"Pause");
    m_continueText = Tr(L"Continue");
    m_abortText = Tr(L"Abort");

    FilterDoc* document = selection ? selection->GetSingleDoc() : nullptr;
    if (forPrint)
        SetTitle(Tr(L"Saving for print..."));
    else
        SetTitle(wxString::Format("%s - %s", Tr(L"Save"),
                                  document ? document->GetOutputFileName().GetFullPath() : wxString()));

    m_progressBox = new wxStaticBox(this, wxID_ANY, Tr(L"Progress"), wxDefaultPosition, wxDefaultSize, 0,
                                    "groupBox");
    auto* elapsedLabel = new wxStaticText(this, wxID_ANY, Tr(L"Elapsed Time:"), wxDefaultPosition,
                                          wxDefaultSize, 0, "staticText");
    m_elapsedValue = new wxStaticText(this, wxID_ANY, FormatTime(0), wxDefaultPosition, wxDefaultSize, 0,
                                      "staticText");
    auto* leftLabel = new wxStaticText(this, wxID_ANY, Tr(L"Estimated Time Left:"), wxDefaultPosition,
                                       wxDefaultSize, 0, "staticText");
    m_timeLeftValue = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                       "staticText");
    // The widest time the values will show, so the layout stays still as
    // the times grow.
    for (wxStaticText* value : {m_elapsedValue, m_timeLeftValue}) {
        const wxSize extent = value->GetTextExtent("5555:55:55");
        const wxSize size(extent.x, value->GetBestSize().y);
        value->SetMinSize(size);
        value->SetSize(size);
    }
    m_gauge = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxSize(250, -1),
                          wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");

    m_pauseButton = new wxButton(this, wxID_ANY, m_pauseText, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    m_browseButton = new wxButton(this, wxID_ANY, Tr(L"Browse to Folder"), wxDefaultPosition, wxDefaultSize,
                                  0, wxDefaultValidator, "button");
    m_abortButton = new wxButton(this, wxID_OK, m_abortText, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");

    auto* grid = new wxFlexGridSizer(2, 0, 4);
    grid->Add(elapsedLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    grid->Add(m_elapsedValue, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(leftLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    grid->Add(m_timeLeftValue, 0, wxALIGN_CENTER_VERTICAL);

    auto* boxSizer = new wxStaticBoxSizer(m_progressBox, wxHORIZONTAL);
    boxSizer->Add(grid, 0, wxALIGN_CENTER_VERTICAL);
    boxSizer->AddSpacer(8);
    boxSizer->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_pauseButton);
    buttons->Add(m_browseButton);
    buttons->AddStretchSpacer();
    buttons->Add(m_abortButton);

    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(boxSizer, 1, wxEXPAND);
    inner->AddSpacer(8);
    inner->Add(buttons, 0, wxEXPAND | wxTOP, 10);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(inner, 1, wxEXPAND | wxALL, 5);
    SetSizer(outer);
    outer->Fit(this);
    // Fitted with the browse button, so its place stays free until the end.
    m_browseButton->Hide();
    SetMinSize(outer->GetMinSize());
    AssignMnemonics(this);
    CentreOnParent(wxBOTH);
}

SaveDialog::~SaveDialog() {
    // A dialog closed while a job still runs (never through the buttons,
    // which abort first) must not leave the job pointing at it.
    if (m_job) {
        SaveDialogResizer* job = m_job;
        m_job = nullptr;
        job->Abort();
        job->Destroy();
    }
}

bool SaveDialog::Run() {
    SaveDialogLog log;
    m_log = &log;
    wxQueueEvent(this, new wxCommandEvent(EVT_SAVE_JOB_FINISHED, 0));
    ShowModal();
    m_log = nullptr;
    return m_aborted ? false : m_success;
}

void SaveDialog::OnJobFinished(wxCommandEvent& /*event*/) {
    const bool ended = m_job != nullptr;
    if (m_job) {
        m_success = m_job->IsSuccess();
        // Destroy stops the job, whose OnStop still finds it here.
        m_job->Destroy();
        m_job = nullptr;
    }
    if (m_aborted) return;
    StartNextJob();
    // The finished worker's messages are all queued by now.
    if (ended && !m_forPrint) ShowKeptMessages();
}

void SaveDialog::ShowKeptMessages() {
    wxLog::FlushActive();
    wxString text;
    bool error = false;
    if (!m_log || !m_log->Take(text, error)) return;
    ShowMessage(error ? kMessageError : kMessageWarning, text, this);
}

void SaveDialog::StartNextJob() {
    if (s_outputExisted && m_started > 0 && m_document)
        m_selection->ReloadDocumentsUsingFile(m_document->GetOutputPath());
    if (m_started == 0) {
        m_started = 1;
        m_document = m_selection->GetSingleDoc();
        s_outputExisted = m_document && m_document->OutputFileExists();
        m_job = SaveDialogResizer::Create(this, true);
        m_job->Start(m_document, nullptr);
        return;
    }
    const bool ok = !m_aborted && m_success;
    m_abortButton->SetLabel(ok ? Tr(L"Done") : Tr(L"Close"));
    m_abortButton->SetDefault();
    m_abortButton->SetFocus();
    Layout();
    m_pauseButton->Hide();
    if (ok) {
        m_browseButton->Show();
        Layout();
    }
}

wxString SaveDialog::FormatTime(long milliseconds) {
    return wxTimeSpan::Milliseconds(milliseconds).Format("%H:%M:%S");
}

void SaveDialog::UpdateProgress(float progress) {
    if (!IxaThread::IsMainThread() || !m_job) return;
    const long elapsed = m_job->GetElapsedTime();
    const long left = m_job->EstimateTimeLeft();
    const wxString elapsedText = FormatTime(elapsed);
    if (elapsedText != m_elapsedValue->GetLabel()) m_elapsedValue->SetLabel(elapsedText);
    const wxString leftText = left != 0 ? FormatTime(left) : wxString();
    if (!leftText.empty() && leftText != m_timeLeftValue->GetLabel()) m_timeLeftValue->SetLabel(leftText);
    const int value = static_cast<int>(progress * 1000.0f);
    if (value != m_gauge->GetValue()) m_gauge->SetValue(value);
}

void SaveDialog::OnJobStopped() {
    if (!m_job) return;
    if (m_job->IsSuccess()) UpdateProgress(1.0f);
    m_progressBox->Disable();
    m_gauge->Hide();
    if (m_forPrint) EndModal(0);
    m_timeLeftValue->SetLabel(FormatTime(0));
}

void SaveDialog::PauseJob() {
    if (m_job && !m_job->IsPaused()) m_job->Pause();
}

void SaveDialog::ResumeJob() {
    if (m_job && m_job->IsPaused()) m_job->Resume();
}

void SaveDialog::OnButton(wxCommandEvent& event) {
    wxObject* source = event.GetEventObject();
    if (source == m_pauseButton) {
        if (m_job) {
            if (m_job->IsPaused()) {
                m_pauseButton->SetLabel(m_pauseText);
                ResumeJob();
            } else {
                PauseJob();
                m_pauseButton->SetLabel(m_continueText);
            }
            Layout();
        }
        return;
    }
    if (source == m_abortButton || event.GetId() == wxID_CANCEL) {
        if (m_job) {
            PauseJob();
            if (!AskYesNo(Tr(L"Are you sure you want to abort?"), this, wxString())) {
                ResumeJob();
                // Back to Pause: the job runs again whatever it was before.
                m_pauseButton->SetLabel(m_pauseText);
                return;
            }
            // The question's loop may have delivered the job's end: then
            // there is nothing left to abort and its result stands.
            if (m_job) {
                wxBusyCursor busy;
                m_aborted = true;
                m_success = false;
                SaveDialogResizer* job = m_job;
                m_job = nullptr;
                job->Abort();
                job->Destroy();
            }
        }
        if (event.GetId() == wxID_CANCEL) {
            // No Cancel button to pass it on to: close as the button would.
            EndModal(wxID_CANCEL);
            return;
        }
        event.Skip();
        return;
    }
    if (source == m_browseButton && m_document) ShowInExplorer(m_document->GetOutputPath());
    event.Skip();
}
