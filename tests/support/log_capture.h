// Log targets that collect what the toolkit's log receives while they live.
#pragma once

#include <wx/log.h>

#include <string>
#include <vector>

namespace testsupport {

// The errors only.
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

// Collects every record logged while it lives, with its level and context.
class LogRecordCapture : public wxLog {
public:
    LogRecordCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogRecordCapture() override { wxLog::SetActiveTarget(m_previous); }
    LogRecordCapture(const LogRecordCapture&) = delete;
    LogRecordCapture& operator=(const LogRecordCapture&) = delete;

    struct Record {
        wxLogLevel level;
        wxString text;
        std::string function;
    };
    std::vector<Record> records;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override {
        records.push_back({level, text, info.func ? info.func : ""});
    }

private:
    wxLog* m_previous;
};

}  // namespace testsupport
