// The update check: the visible check against the maker's update service, the
// start-up reminder and the upgrade information the service sent earlier.
// Main thread only; the request blocks it behind a busy notice.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>

// Where the check's reply comes from (default: an HTTPS GET of the address).
// Returns false when there is no answer.
class UpdateTransport {
public:
    virtual ~UpdateTransport() = default;
    virtual bool Fetch(const std::string& url, std::string& reply) = 0;
};
// Installs a transport (not owned; null puts the default back) and returns
// the previous one (null for the default).
UpdateTransport* SetUpdateTransport(UpdateTransport* transport);

// The clock of the update check, milliseconds since 1970; null puts the
// system clock back. Returns the previous one (null for the system clock).
using UpdateClock = int64_t (*)();
UpdateClock SetUpdateClock(UpdateClock clock);
int64_t UpdateNowMs();

// The platform text sent with the query (default GetPlatformText); null puts
// the default back. Returns the previous one.
using PlatformTextSource = wxString (*)();
PlatformTextSource SetUpdatePlatformTextSource(PlatformTextSource source);

// The service's check address (ending in "check.php?") and the download page
// opened when the reply names none the launcher accepts: product setting
// "DownloadPageAddress", by default under the service's address.
wxString GetUpdateCheckUrl();
wxString GetDefaultDownloadPageUrl();

// Decodes UTF-8 with every byte that does not belong to a valid sequence
// taken as "?".
wxString DecodeReplyText(const std::string& bytes);

class Revisor {
public:
    Revisor(const wxString& product, const wxString& version, const wxString& build,
            const wxString& oem);

    // The visible check (the Check for Updates command).
    static void DoCheckForUpdatesDialog(const wxString& product, const wxString& version,
                                        const wxString& build, const wxString& oem);
    // The start-up step: true when the visible check is to run.
    static bool CheckAtStartup();
    // 0 nothing to do, 1 the user declined, 2 the user wants the check.
    static int DecideStartupCheck(int64_t intervalMs);

    wxString BuildQuery() const;
    void QueryServer();
    // Reads a reply's bytes into the reply fields and the status.
    void ParseReply(const std::string& bytes);
    void ShowUpdateFound();

    const wxString& GetLatestVersion() const { return m_latestVersion; }
    const wxString& GetPage() const { return m_page; }
    const wxString& GetFile() const { return m_file; }
    const wxString& GetSize() const { return m_size; }
    const wxString& GetInfo() const { return m_info; }
    const wxString& GetUpgrade() const { return m_upgrade; }
    int GetStatus() const { return m_status; }

private:
    wxString m_latestVersion;
    wxString m_page;
    wxString m_file;
    wxString m_size;
    wxString m_info;
    wxString m_upgrade;
    wxString m_product;
    wxString m_version;
    wxString m_build;
    wxString m_oem;
    int m_status = 0;
};

// The reminder interval in days (0..99, 0 = no reminder), read once and kept.
int GetUpdateReminderFrequency();
// Stores a new interval (clamped to 0..99) and keeps it.
void SetUpdateReminderFrequency(int days);
// Makes the next GetUpdateReminderFrequency read the setting again.
void ForgetUpdateReminderFrequency();

// The successor note shown as upgrade information when the service sent none
// (the application prepares it at start-up).
void SetSuccessorNote(const wxString& note);
bool IsUpgradeInfoDue();
bool ShowUpgradeInformation();

// The Check for Updates command: the visible check with the running
// application's display name and version, an empty build identifier and no
// OEM text.
void RunCheckForUpdatesCommand();
