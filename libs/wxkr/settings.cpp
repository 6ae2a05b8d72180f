/*
 * Stores the program's settings in per-vendor configuration files under three scopes: common,
 * application and product. Single reads and writes open a fresh scope handle, use it, and flush
 * and delete it at once. GetScopeConfig instead hands out long-lived handles, recorded in
 * StoreState::held until released. While a product handle is held and a sub-path is set, the
 * newest such handle stands in as the toolkit's default configuration; the previous default is
 * saved and put back afterwards. krSettingsTable sets the product key name and sub-path that
 * product-scope access uses. Update-check values are stored as decimal text in the application
 * scope when the app has a config name, otherwise in the product scope.
 */
#include "libs/wxkr/settings.h"

#include <wx/log.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <vector>

#include "libs/wxkr/appinfo.h"

// Every configuration object is created under this vendor name.
const wchar_t* const kSettingsVendor = L"Halvaro";

// Indexed by main-window setting index; the array length is fixed by kMainWindowSettingCount.
const wchar_t* const kMainWindowSettingKeys[kMainWindowSettingCount] = {
    L"AutoPreview", L"OutputFormat", L"OriginalPrintUnit", L"OriginalDensityUnit",
    L"PixelUnit",   L"PrintUnit",    L"DensityUnit",       L"ShowResizeMethodSettings",
};

namespace {

// Valid scope values are 0 up to, but not including, this count.
constexpr int kScopeCount = 3;

struct StoreState {
    bool started = false;
    // Handles given out by GetScopeConfig and not yet released, oldest first.
    struct Held {
        ConfigScope scope;
        bool machineWide;
        wxConfigBase* config;
    };
    std::vector<Held> held;
    // The toolkit's default configuration while a product scope with a
    // sub-path stands in for it.
    wxConfigBase* savedDefault = nullptr;
    wxString productKeyName;
    wxString productSubPath;
};

StoreState& State() {
    // Created on first use and shared by every function here.
    static StoreState state;
    return state;
}

void StartStore() {
    StoreState& s = State();
    // Runs once per process, however many entry points call it.
    if (s.started) return;
    s.started = true;
    // The toolkit must never make a configuration object of its own that
    // writes behind the store's back.
    wxConfigBase::DontCreateOnDemand();
}

bool IsValidScope(ConfigScope scope) { return scope >= 0 && scope < kScopeCount; }

// A fresh handle over the scope's shared file, at the scope's root. Every
// holder has its own, so no release can pull an object from under another.
std::unique_ptr<wxConfigBase> OpenScope(ConfigScope scope, bool machineWide) {
    if (!IsValidScope(scope)) return nullptr;
    StartStore();
    const StoreState& s = State();
    const ApplicationInfo& info = GetApplicationInfo();
    wxString keyName;
    if (scope == kCommonScope)
        keyName = "Common";
    else if (scope == kApplicationScope)
        keyName = info.GetConfigAppName();
    else
        keyName = s.productKeyName;
    // An empty name falls back to the application name. For example, product scope before any
    // krSettingsTable sets a key name uses the application name.
    if (keyName.empty()) keyName = info.GetAppName();
    std::unique_ptr<wxConfigBase> config(CreateConfig(keyName, machineWide));
    if (!config) return nullptr;
    wxString path = "/";
    if (scope == kProductScope && !s.productSubPath.empty()) path += s.productSubPath;
    config->SetPath(path);
    return config;
}

// The toolkit's default follows the newest held product handle and goes back
// to what it was when none is held.
void UpdateToolkitDefault() {
    StoreState& s = State();
    wxConfigBase* standIn = nullptr;
    // The loop keeps overwriting, so the last, newest held product handle wins.
    if (!s.productSubPath.empty())
        for (const StoreState::Held& h : s.held)
            if (h.scope == kProductScope) standIn = h.config;
    wxConfigBase* const current = wxConfigBase::Get(false);
    bool currentIsHeld = false;
    for (const StoreState::Held& h : s.held) currentIsHeld = currentIsHeld || h.config == current;
    if (standIn) {
        // The original default is saved only once, and never when it is one of the store's own
        // handles, so switching between held handles keeps the true original.
        if (current != standIn && !currentIsHeld && !s.savedDefault) s.savedDefault = current;
        wxConfigBase::Set(standIn);
    } else if (currentIsHeld || s.savedDefault) {
        // Puts the saved object back, which may be null.
        wxConfigBase::Set(s.savedDefault);
        s.savedDefault = nullptr;
    }
}

void ReleaseHeld(size_t index) {
    StoreState& s = State();
    wxConfigBase* const config = s.held[index].config;
    // Erased before the default is recomputed, so the handle being released cannot be chosen
    // again.
    s.held.erase(s.held.begin() + static_cast<std::ptrdiff_t>(index));
    // The handle is dropped before the default moves on, so the toolkit
    // never points at it afterwards.
    if (wxConfigBase::Get(false) == config) wxConfigBase::Set(nullptr);
    UpdateToolkitDefault();
    config->Flush();
    delete config;
}

// Switches the toolkit's logging for one write: machine-wide writes are
// expected to fail for most users and stay quiet.
class WriteLogging {
public:
    // EnableLogging returns the previous state, which the destructor restores.
    explicit WriteLogging(bool machineWide) : m_was(wxLog::EnableLogging(!machineWide)) {}
    ~WriteLogging() { wxLog::EnableLogging(m_was); }

private:
    bool m_was;
};

ConfigScope UpdateCheckScope() { return HasAppConfigName() ? kApplicationScope : kProductScope; }

// Times are seconds either side of 1970 up to the end of year 9999; the
// update check computes with them in milliseconds, which then cannot overflow.
constexpr int64_t kLatestStoredSeconds = 253402300799;

// A stored time, 0 ("never") when missing, not a number or out of range.
int64_t ReadUpdateNumber(const wchar_t* key) {
    wxString text;
    if (!ReadScopeString(UpdateCheckScope(), key, text, wxEmptyString)) return 0;
    wxLongLong_t number;
    // Parsed in base 10, so "3600" gives 3600, while "abc" or a value beyond the year-9999 bound
    // gives 0.
    if (!text.ToLongLong(&number, 10) || number < -kLatestStoredSeconds || number > kLatestStoredSeconds) return 0;
    return static_cast<int64_t>(number);
}

void WriteUpdateText(const wchar_t* key, const wxString& text) {
    WriteScopeString(UpdateCheckScope(), key, text, false);
}

}  // namespace

wxConfigBase* GetScopeConfig(ConfigScope scope, bool machineWide) {
    std::unique_ptr<wxConfigBase> config = OpenScope(scope, machineWide);
    if (!config) return nullptr;
    StoreState& s = State();
    // Recorded before the update so that a new product handle can become the default right away.
    s.held.push_back({scope, machineWide, config.get()});
    UpdateToolkitDefault();
    return config.release();
}

void ReleaseScopeConfig(wxConfigBase* config) {
    StoreState& s = State();
    // Searched from newest to oldest. A pointer not handed out here is ignored.
    for (size_t i = s.held.size(); i-- > 0;)
        if (s.held[i].config == config) {
            ReleaseHeld(i);
            return;
        }
}

wxConfigBase* CreateConfig(const wxString& keyName, bool machineWide) {
    StartStore();
    // Machine-wide settings use krGlobalConfig; per-user settings use krConfig.
    krConfig* config = machineWide ? new krGlobalConfig(keyName, kSettingsVendor)
                                   : new krConfig(keyName, kSettingsVendor);
    if (!config->IsOk()) {
        delete config;
        return nullptr;
    }
    return config;
}

wxConfigBase* GetDefaultConfig() {
    // An existing default is returned as it is, even when it is a held scope handle.
    if (wxConfigBase* current = wxConfigBase::Get(false)) return current;
    // Where the toolkit would make its own object under the vendor's key for
    // the application's name, the settings files stand in.
    wxConfigBase* created = CreateConfig(GetApplicationInfo().GetAppName(), false);
    if (created) wxConfigBase::Set(created);
    return created;
}

wxString GetProductConfigKey() {
    const ApplicationInfo& info = GetApplicationInfo();
    const int id = info.GetProductId();
    // Takes the first registry name of the product whose id matches; returns an empty string when
    // no product matches.
    for (const ProductInfo& product : info.GetProductList())
        if (product.id == id && !product.registryNames.empty()) return product.registryNames[0];
    return wxString();
}

wxConfigBase* GetProductConfig(bool machineWide) {
    return CreateConfig(GetProductConfigKey(), machineWide);
}

bool ReadScopeString(ConfigScope scope, const wxString& key, wxString& value,
                     const wxString& defaultValue) {
    const std::unique_ptr<wxConfigBase> config = OpenScope(scope, false);
    if (!config) return false;
    wxString text;
    const bool found = config->Read(key, &text);
    if (found)
        value = text;
    else if (!defaultValue.empty())
        value = defaultValue;
    return found;
}

bool WriteScopeString(ConfigScope scope, const wxString& key, const wxString& value,
                      bool machineWide) {
    const std::unique_ptr<wxConfigBase> config = OpenScope(scope, machineWide);
    if (!config) return false;
    bool ok;
    {
        WriteLogging logging(machineWide);
        // Flushes only if the write succeeded. The logging switch is undone before returning.
        ok = config->Write(key, value) && config->Flush();
    }
    return ok;
}

bool ReadScopeInt(ConfigScope scope, const wxString& key, int& value) {
    const std::unique_ptr<wxConfigBase> config = OpenScope(scope, false);
    if (!config) return false;
    long number;
    // A number outside the int range is no stored int.
    const bool found = config->Read(key, &number) && number >= INT32_MIN && number <= INT32_MAX;
    if (found) value = static_cast<int>(number);
    return found;
}

bool WriteScopeInt(ConfigScope scope, const wxString& key, int value, bool machineWide) {
    const std::unique_ptr<wxConfigBase> config = OpenScope(scope, machineWide);
    if (!config) return false;
    bool ok;
    {
        WriteLogging logging(machineWide);
        ok = config->Write(key, static_cast<long>(value)) && config->Flush();
    }
    return ok;
}

bool ReadCommonString(const wxString& key, wxString& value, const wxString& defaultValue) {
    return ReadScopeString(kCommonScope, key, value, defaultValue);
}
bool WriteCommonString(const wxString& key, const wxString& value, bool machineWide) {
    return WriteScopeString(kCommonScope, key, value, machineWide);
}
bool ReadCommonInt(const wxString& key, int& value) { return ReadScopeInt(kCommonScope, key, value); }
bool WriteCommonInt(const wxString& key, int value, bool machineWide) {
    return WriteScopeInt(kCommonScope, key, value, machineWide);
}
bool ReadProductString(const wxString& key, wxString& value, const wxString& defaultValue) {
    return ReadScopeString(kProductScope, key, value, defaultValue);
}
bool WriteProductString(const wxString& key, const wxString& value) {
    return WriteScopeString(kProductScope, key, value, false);
}
bool ReadProductInt(const wxString& key, int& value) {
    return ReadScopeInt(kProductScope, key, value);
}
bool WriteProductInt(const wxString& key, int value) {
    return WriteScopeInt(kProductScope, key, value, false);
}

wxConfigBase* GetCommonConfig() { return GetScopeConfig(kCommonScope, false); }

void ReleaseCommonConfig() {
    StoreState& s = State();
    // Takes no pointer: it releases the newest per-user common handle, not necessarily the one
    // GetCommonConfig returned last.
    for (size_t i = s.held.size(); i-- > 0;)
        if (s.held[i].scope == kCommonScope && !s.held[i].machineWide) {
            ReleaseHeld(i);
            return;
        }
}

krSettingsTable::krSettingsTable(const wchar_t* const* keys, int count,
                                 const wxString& productKeyName, const wxString& subPath)
    : m_keys(keys), m_count(keys ? count : 0) {
    StoreState& s = State();
    // This writes the shared state, so the most recently constructed table decides the product key
    // name and sub-path for all product-scope access.
    s.productKeyName = productKeyName.empty() ? GetProductConfigKey() : productKeyName;
    s.productSubPath = subPath;
}

bool krSettingsTable::ReadBool(int index, bool& value) const {
    int number;
    if (!IsValidIndex(index) || !ReadProductInt(m_keys[index], number)) return false;
    // Any nonzero stored number reads as true.
    value = number != 0;
    return true;
}

void krSettingsTable::WriteBool(int index, bool value) {
    if (IsValidIndex(index)) WriteProductInt(m_keys[index], value ? 1 : 0);
}

bool krSettingsTable::ReadString(int index, wxString& value, const wxString& defaultValue) const {
    return IsValidIndex(index) && ReadProductString(m_keys[index], value, defaultValue);
}

void krSettingsTable::WriteString(int index, const wxString& value) {
    if (IsValidIndex(index)) WriteProductString(m_keys[index], value);
}

wxString ReadLanguageSetting(const wxString& defaultValue) {
    wxString name;
    // A language in the common scope wins. Otherwise the product scope is tried, and the default
    // is kept when it has none.
    if (ReadScopeString(kCommonScope, "/Language", name, wxEmptyString)) return name;
    name = defaultValue;
    ReadScopeString(kProductScope, "/Language", name, defaultValue);
    return name;
}

void SaveLanguageSetting(const wxString& localeName, bool machineWide) {
    // Only the common scope is written, which ReadLanguageSetting checks first.
    WriteScopeString(kCommonScope, "/Language", localeName, machineWide);
}

bool HasAppConfigName() { return !GetApplicationInfo().GetConfigAppName().empty(); }

int64_t GetLastCheckForUpdate() { return ReadUpdateNumber(L"LastCheckForUpdate"); }

// The current time from std::time, in seconds.
void SetLastCheckForUpdate() { SetLastCheckForUpdate(std::time(nullptr)); }

void SetLastCheckForUpdate(int64_t seconds) {
    // Stored as decimal text, so 3600 is written as "3600".
    WriteUpdateText(L"LastCheckForUpdate", wxString::Format("%lld", static_cast<long long>(seconds)));
}

int64_t GetLastAskedCheckForUpdate() { return ReadUpdateNumber(L"LastAskedCheckForUpdate"); }

void SetLastAskedCheckForUpdate() { SetLastAskedCheckForUpdate(std::time(nullptr)); }

void SetLastAskedCheckForUpdate(int64_t seconds) {
    WriteUpdateText(L"LastAskedCheckForUpdate",
                    wxString::Format("%lld", static_cast<long long>(seconds)));
}

int64_t GetUpgradeData() { return ReadUpdateNumber(L"UpgradeData"); }

void SetUpgradeData(int64_t value) {
    WriteUpdateText(L"UpgradeData", wxString::Format("%lld", static_cast<long long>(value)));
}

wxString GetUpgradeInfo() {
    wxString info;
    // A missing entry leaves the result empty.
    ReadScopeString(UpdateCheckScope(), "UpgradeInfo", info, wxEmptyString);
    return info;
}

// Stored as it is, without the range check applied to the numbers.
void SetUpgradeInfo(const wxString& info) { WriteUpdateText(L"UpgradeInfo", info); }
