// Collects the errors logged through the toolkit's log while it lives.
#pragma once

#include <wx/log.h>

#include <string>
#include <vector>

namespace testsupport {

class ErrorLogCapture : public wxLog {
public:
    ErrorLogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ErrorLogCapture() override { wxLog::SetActiveTarget(m_previous); }
    ErrorLogCapture(const ErrorLogCapture&) = delete;
    ErrorLogCapture& operator=(const ErrorLogCapture&) = delete;

    std::vector<std::string> errors;
    std::vector<std::string> functions;  // the logging function's context

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override {
        if (level != wxLOG_Error) return;
        errors.push_back(text.utf8_string());
        functions.push_back(info.func ? info.func : "");
    }

private:
    wxLog* m_previous;
};

}  // namespace testsupport
