/*
 * Runs the update check and the upgrade-information reminder. A Revisor builds an escaped query,
 * fetches check.php through the current transport and parses the key=value reply into fields and a
 * status from 0 to 3; DoCheckForUpdatesDialog then turns that status into a log message or the
 * update dialog. At startup, CheckAtStartup asks whether to check, based on stored times and the
 * cached reminder interval, and shows upgrade information when the stored upgrade time is due. The
 * transport, clock and platform text are global hooks that fall back to HTTPS, the system clock
 * and GetPlatformText when unset.
 */
#include "update/revisor.h"

#include <wx/busyinfo.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

#include "base/base64.h"
#include "libs/wxkr/appshell.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/weblinks.h"
#include "update/httpsget.h"
#include "update/updatedialogs.h"

namespace {

constexpr int64_t kDayMs = 86400000;
// Delays for the upgrade clock: 11 days to the first showing, 109 days between showings, and 150
// days as the furthest plausible future time.
constexpr int64_t kFirstUpgradeDelayMs = 950400000;     // 11 days
constexpr int64_t kUpgradeRepeatDelayMs = 9417600000;   // 109 days
constexpr int64_t kUpgradeFutureLimitMs = 12960000000;  // 150 days
constexpr int kDefaultReminderDays = 30;
constexpr const char* kCheckFunction = "Revisor::DoCheckForUpdatesDialog";

class HttpsTransport : public UpdateTransport {
public:
    bool Fetch(const std::string& url, std::string& reply) override { return HttpsGet(url, reply); }
};

HttpsTransport s_httpsTransport;
// Null means s_httpsTransport is used; tests install their own transport through
// SetUpdateTransport.
UpdateTransport* s_transport = nullptr;

int64_t SystemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
UpdateClock s_clock = nullptr;
PlatformTextSource s_platformText = nullptr;

// Days between startup questions, read from settings on first use and reset by
// ForgetUpdateReminderFrequency.
int s_reminderDays = -1;  // -1 until read
wxString s_successorNote;

wxString Translated(const wchar_t* english) { return wxString(Translate(english)); }

wxString WithSlash(wxString address) {
    if (!address.EndsWith("/")) address += "/";
    return address;
}

// A query value with its blanks removed and everything but the unreserved
// characters percent-escaped, so a value cannot add parameters of its own.
wxString QueryValue(wxString value) {
    value.Replace(" ", "");
    const wxScopedCharBuffer utf8 = value.utf8_str();
    wxString out;
    for (size_t i = 0; i < utf8.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8.data()[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += wxString::Format("%%%02X", c);
    }
    return out;
}

// Keeps the reminder interval in 0..99 days; 0 turns the startup question off, as
// DecideStartupCheck shows.
int ClampDays(int days) { return std::clamp(days, 0, 99); }

// Reply values are stored in settings files and shown in dialogs: control
// characters (a NUL would cut a stored value short) are dropped.
wxString WithoutControlCharacters(const wxString& text) {
    wxString out;
    out.reserve(text.length());
    for (const wxUniChar c : text) {
        const auto code = c.GetValue();
        // Keeps code points from 0x20 up, except DEL and the C1 range 0x7f to 0x9f; tab is dropped
        // too.
        if (code >= 0x20 && !(code >= 0x7f && code < 0xa0)) out += c;
    }
    return out;
}

void LogCheckResult(wxLogLevel level, const wxString& text) {
    wxLogger(level, __FILE__, __LINE__, kCheckFunction, wxLOG_COMPONENT).Log("%s", text);
}

}  // namespace

UpdateTransport* SetUpdateTransport(UpdateTransport* transport) {
    UpdateTransport* previous = s_transport;
    s_transport = transport;
    return previous;
}

UpdateClock SetUpdateClock(UpdateClock clock) {
    const UpdateClock previous = s_clock;
    s_clock = clock;
    return previous;
}

int64_t UpdateNowMs() { return s_clock ? s_clock() : SystemNowMs(); }

PlatformTextSource SetUpdatePlatformTextSource(PlatformTextSource source) {
    const PlatformTextSource previous = s_platformText;
    s_platformText = source;
    return previous;
}

// WithSlash adds a '/' only when it is missing, so an address with or without one yields the same
// path.
wxString GetUpdateCheckUrl() { return WithSlash(GetWebServiceUrl()) + "check.php?"; }

wxString GetDefaultDownloadPageUrl() {
    wxString address;
    ReadProductString("DownloadPageAddress", address, wxEmptyString);
    return address.empty() ? WithSlash(GetWebServiceUrl()) + "download.php" : address;
}

wxString DecodeReplyText(const std::string& bytes) {
    wxString text;
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            text += static_cast<wchar_t>(c);
            ++i;
            continue;
        }
        // Continuation bytes and the lead bytes 0xC0, 0xC1 and 0xF5 upward start no sequence, so
        // length stays 0 and the byte becomes '?'.
        int length = 0;
        uint32_t code = 0, minimum = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, code = c & 0x1F, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, code = c & 0x0F, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, code = c & 0x07, minimum = 0x10000;
        }
        // A sequence cut off by the end of the input fails here; only its first byte is replaced,
        // and the bytes after it are then read as lone continuation bytes.
        bool ok = length > 0 && i + length <= n;
        for (int k = 1; ok && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong forms, values past U+10FFFF and surrogates; for example, E0 80 80
        // decodes to 0, which is under the 0x800 minimum.
        ok = ok && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (ok) {
            text += wxUniChar(code);
            i += length;
        } else {
            text += '?';
            ++i;
        }
    }
    return text;
}

Revisor::Revisor(const wxString& product, const wxString& version, const wxString& build,
                 const wxString& oem)
    : m_product(product), m_version(version), m_build(build), m_oem(oem) {}

wxString Revisor::BuildQuery() const {
    const wxString platform = s_platformText ? s_platformText() : GetPlatformText();
    wxString query = "product=" + QueryValue(m_product) + "&version=" + QueryValue(m_version) +
                     "&build=" + QueryValue(m_build) + "&platform=" + QueryValue(platform) +
                     "&lang=" + QueryValue(wxString::FromUTF8(GetLanguageLocale(GetCurrentLanguage())));
    if (!m_oem.empty()) query += "&oem=" + QueryValue(m_oem);
    return query;
}

void Revisor::QueryServer() {
    const wxString url = GetUpdateCheckUrl() + BuildQuery();
    UpdateTransport& transport = s_transport ? *s_transport : s_httpsTransport;
    std::string reply;
    if (!transport.Fetch(url.utf8_string(), reply)) {
        // A failed fetch is status 0, and the fields keep their defaults.
        m_status = 0;
        return;
    }
    ParseReply(reply);
}

void Revisor::ParseReply(const std::string& bytes) {
    const wxString reply = DecodeReplyText(bytes);
    // The length is measured after decoding: one to three characters is status 1 and no field is
    // read, while four characters, even if all are line breaks, are parsed.
    if (reply.length() <= 3) {
        m_status = reply.empty() ? 0 : 1;
        return;
    }
    size_t start = 0;
    while (start < reply.length()) {
        size_t end = reply.find_first_of("\r\n", start);
        if (end == wxString::npos) end = reply.length();
        const wxString line = WithoutControlCharacters(reply.substr(start, end - start));
        // Resuming after a single break character means \r\n yields an empty line, which is
        // skipped.
        start = end + 1;
        if (line.empty()) continue;
        const size_t equals = line.find('=');
        const wxString key = equals == wxString::npos ? line : line.substr(0, equals);
        // Only the first '=' splits, so page=a=b stores a=b; a line without '=' is a key with an
        // empty value.
        const wxString value = equals == wxString::npos ? wxString() : line.substr(equals + 1);
        // Unknown keys and keys in another case are ignored; each known key except info keeps its
        // last value, while info lines accumulate, each ending in a newline.
        if (key == "latestversion")
            m_latestVersion = value;
        else if (key == "page")
            m_page = value;
        else if (key == "file")
            m_file = value;
        else if (key == "size")
            m_size = value;
        else if (key == "upgrade")
            m_upgrade = value;
        else if (key == "info")
            m_info += value + "\n";
    }
    m_status = 2;
    // The versions are compared as text, not ordered, so 3.4.9 against 3.5.0 is also status 3; an
    // absent or empty latestversion stays at status 2.
    if (!m_latestVersion.empty() && m_latestVersion != m_version) m_status = 3;
}

void Revisor::ShowUpdateFound() {
    const wxString question =
        Translated(L"An update has been found.\n\nDo you want to go to the download page?");
    bool yes;
    if (!m_info.empty()) {
        hlUpdateDialog dialog(question, m_info);
        yes = dialog.ShowModal() == wxID_YES;
    } else {
        yes = AskYesNo(question);
    }
    if (!yes) return;
    // The page comes from the network: only what the launcher accepts opens.
    if (m_page.empty() || !OpenUrlInDefaultBrowser(m_page)) OpenUrlInDefaultBrowser(GetDefaultDownloadPageUrl());
}

void Revisor::DoCheckForUpdatesDialog(const wxString& product, const wxString& version,
                                      const wxString& build, const wxString& oem) {
    Revisor revisor(product, version, build, oem);
    {
        // The busy notice lives only in this block, so it is gone before any message or dialog
        // below.
        wxBusyInfo busy(wxBusyInfoFlags()
                            .Parent(GetApplicationShell().GetTopFrame())
                            .Text(Translated(L"Checking for updates...")));
        revisor.QueryServer();
    }
    // Every outcome except status 1 records the check time in seconds, including a failed fetch
    // (status 0).
    if (revisor.m_status != 1) SetLastCheckForUpdate(UpdateNowMs() / 1000);
    // Upgrade text from the reply is stored only when it is non-empty and different from what is
    // stored.
    if (!revisor.m_upgrade.empty() && revisor.m_upgrade != GetUpgradeInfo()) SetUpgradeInfo(revisor.m_upgrade);

    if (revisor.m_status == 0 || revisor.m_status == 1)
        LogCheckResult(wxLOG_Error, Translated(L"Unable to connect to the server."));
    else if (revisor.m_status == 3)
        revisor.ShowUpdateFound();
    else
        LogCheckResult(wxLOG_Message, Translated(L"There are no updates."));
}

// Returns 0 without asking when the question was asked within the last day, the interval is 0, or
// the last check is younger than the interval; otherwise it records the question time and returns
// 2 for yes and 1 for no. With a 30-day interval and a check 10 days ago, 864000000 ms is under
// 2592000000, so the result is 0.
int Revisor::DecideStartupCheck(int64_t intervalMs) {
    const int64_t now = UpdateNowMs() / 1000;
    const int64_t sinceAsked = (now - GetLastAskedCheckForUpdate()) * 1000;
    // A stored time in the future gives a negative difference and does not hold the question back.
    if (sinceAsked > 0 && sinceAsked < kDayMs) return 0;
    if (intervalMs == 0) return 0;
    const int64_t lastCheck = GetLastCheckForUpdate();
    if (lastCheck != 0) {
        const int64_t sinceCheck = (now - lastCheck) * 1000;
        if (sinceCheck > 0 && sinceCheck < intervalMs) return 0;
    }
    SetLastAskedCheckForUpdate(now);
    hlAskUpdateDialog dialog(GetApplicationShell().GetTopFrame());
    return dialog.ShowModal() == wxID_YES ? 2 : 1;
}

bool Revisor::CheckAtStartup() {
    const int64_t interval = static_cast<int64_t>(GetUpdateReminderFrequency()) * kDayMs;
    const int decision = DecideStartupCheck(interval);
    // Called before the test below, so the upgrade clock starts even when the question was shown;
    // the information itself appears only when nothing was asked.
    const bool due = IsUpgradeInfoDue();
    if (decision == 0 && due) ShowUpgradeInformation();
    return decision == 2;
}

int GetUpdateReminderFrequency() {
    if (s_reminderDays < 0) {
        int days = kDefaultReminderDays;
        if (!ReadProductInt("CheckForUpdateReminderFreq", days)) days = kDefaultReminderDays;
        s_reminderDays = ClampDays(days);
    }
    return s_reminderDays;
}

void SetUpdateReminderFrequency(int days) {
    s_reminderDays = ClampDays(days);
    // The clamped value is both cached and stored, so 120 is saved as 99.
    WriteProductInt("CheckForUpdateReminderFreq", s_reminderDays);
}

void ForgetUpdateReminderFrequency() { s_reminderDays = -1; }

void SetSuccessorNote(const wxString& note) { s_successorNote = note; }

bool IsUpgradeInfoDue() {
    const int64_t stored = GetUpgradeData();
    const int64_t nowMs = UpdateNowMs();
    // A value of 0 means the clock never started: it starts now, the information becomes due 11
    // days on, and nothing is due yet; a negative result is stored as -1.
    if (stored == 0) {
        const int64_t first = (nowMs + kFirstUpgradeDelayMs) / 1000;
        SetUpgradeData(first < 0 ? -1 : first);
        return false;
    }
    const int64_t storedMs = stored * 1000;
    // Due when the stored second has passed or lies more than 150 days ahead.
    return storedMs < nowMs || storedMs - nowMs > kUpgradeFutureLimitMs;
}

bool ShowUpgradeInformation() {
    int kind = 1;
    wxString text;
    const wxString info = GetUpgradeInfo();
    if (!info.empty()) {
        const String decoded = Base64Decode(info.utf8_str().data());
        std::string bytes = decoded.c_str();
        // A leading '^' makes an OK-only notice and '?' a yes/no question without the added
        // sentence; any other text is kind 1, which appends the website question. The marker
        // itself is removed.
        if (!bytes.empty() && (bytes[0] == '^' || bytes[0] == '?')) {
            kind = bytes[0] == '^' ? 0 : 2;
            bytes.erase(0, 1);
        }
        text = DecodeReplyText(bytes);
    }
    // Without upgrade text, the successor note is shown as kind 1.
    if (text.empty()) {
        text = s_successorNote;
        kind = 1;
    }
    // Nothing is shown, and the clock is not moved, when there is no text or the text is exactly
    // "_".
    if (text.empty() || text == "_") return false;

    if (kind == 1)
        text += "\n\n" + Translated(L"Would you like to visit our website for more information or a trial version?");
    const wxString caption =
        wxString::Format(Translated(L"%s Upgrade Information"), GetApplicationShell().GetDisplayName());
    const long style = kind == 0 ? (wxOK | wxICON_INFORMATION | wxCENTRE) : (wxYES_NO | wxICON_QUESTION | wxCENTRE);
    wxMessageDialog box(nullptr, text, caption, style);
    const int answer = box.ShowModal();
    if (kind != 0 && answer == wxID_YES) VisitUpgradePage(kOwnProductId);
    // After each showing, the next one is due 109 days later.
    SetUpgradeData((UpdateNowMs() + kUpgradeRepeatDelayMs) / 1000);
    return true;
}

void RunCheckForUpdatesCommand() {
    const ApplicationShell& shell = GetApplicationShell();
    Revisor::DoCheckForUpdatesDialog(shell.GetDisplayName(), shell.GetVersionString(), wxEmptyString,
                                     wxEmptyString);
}
