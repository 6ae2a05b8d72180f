// The settings store: configuration handles for the named scopes, typed
// accessors that take a handle of their own, use it and let it go (which
// writes the change to disk), the product's table of main-window settings,
// the language and update-check values, and the one-time copy of settings
// left under the maker's former vendor key.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "libs/wxkr/config.h"

using ConfigScope = int;
enum : int {
    kCommonScope = 0,       // "Common", shared by the maker's programs
    kApplicationScope = 1,  // the application's configuration name
    kProductScope = 2,      // the product's key (and sub-path)
};

// The vendor key that holds every setting of the maker's programs.
extern const wchar_t* const kSettingsVendor;

// A new handle over the scope's shared settings file, at the scope's root,
// held until ReleaseScopeConfig. Every call gives its own handle, so one
// holder's release never affects another's. While a product-scope handle is
// held and the product has a sub-path, it stands in as the toolkit's default
// configuration. Null for an unknown scope.
wxConfigBase* GetScopeConfig(ConfigScope scope, bool machineWide);
// Writes the handle's changes and deletes it; a pointer that GetScopeConfig
// did not give out (or that was released already) is ignored.
void ReleaseScopeConfig(wxConfigBase* config);
// A new object for a key name, owned by the caller: user-wide, or the
// machine-wide writer. Null when the name cannot name a key.
wxConfigBase* CreateConfig(const wxString& keyName, bool machineWide);
// The running product's key name in the maker's product list.
wxString GetProductConfigKey();
// The toolkit's process-wide configuration object, made on first need as a
// user object for the application's name and installed as the toolkit's
// default (which the toolkit deletes when the application ends); null when
// none can be made.
wxConfigBase* GetDefaultConfig();
// CreateConfig for the running product's key name.
wxConfigBase* GetProductConfig(bool machineWide);

bool ReadScopeString(ConfigScope scope, const wxString& key, wxString& value,
                     const wxString& defaultValue = wxEmptyString);
bool WriteScopeString(ConfigScope scope, const wxString& key, const wxString& value,
                      bool machineWide = false);
bool ReadScopeInt(ConfigScope scope, const wxString& key, int& value);
bool WriteScopeInt(ConfigScope scope, const wxString& key, int value, bool machineWide = false);

bool ReadCommonString(const wxString& key, wxString& value,
                      const wxString& defaultValue = wxEmptyString);
bool WriteCommonString(const wxString& key, const wxString& value, bool machineWide = false);
bool ReadCommonInt(const wxString& key, int& value);
bool WriteCommonInt(const wxString& key, int value, bool machineWide = false);
bool ReadProductString(const wxString& key, wxString& value,
                       const wxString& defaultValue = wxEmptyString);
bool WriteProductString(const wxString& key, const wxString& value);
bool ReadProductInt(const wxString& key, int& value);
bool WriteProductInt(const wxString& key, int value);

// A user handle of the Common scope, and the release of the newest one still
// held.
wxConfigBase* GetCommonConfig();
void ReleaseCommonConfig();

// Setting keys read and written by index in the product scope.
class krSettingsTable {
public:
    // Sets the process-wide product key name (GetProductConfigKey when empty)
    // and product sub-path.
    krSettingsTable(const wchar_t* const* keys, int count, const wxString& productKeyName,
                    const wxString& subPath);

    // Each read is false for an index outside the table; writes with such an
    // index do nothing.
    bool ReadBool(int index, bool& value) const;
    void WriteBool(int index, bool value);
    bool ReadString(int index, wxString& value, const wxString& defaultValue) const;
    void WriteString(int index, const wxString& value);

private:
    bool IsValidIndex(int index) const { return index >= 0 && index < m_count; }

    const wchar_t* const* m_keys;
    int m_count;
};

// The keys of the product's main-window settings, in table order.
extern const wchar_t* const kMainWindowSettingKeys[];
constexpr int kMainWindowSettingCount = 8;

// The user-interface language: "/Language" from Common, else from the
// product, else the default.
wxString ReadLanguageSetting(const wxString& defaultValue);
void SaveLanguageSetting(const wxString& localeName, bool machineWide);

// Update-check values, kept in the application scope when the application has
// a configuration name of its own, else in the product scope. Times are
// seconds since 1970; missing or unreadable values give 0.
bool HasAppConfigName();
int64_t GetLastCheckForUpdate();
void SetLastCheckForUpdate();
void SetLastCheckForUpdate(int64_t seconds);
int64_t GetLastAskedCheckForUpdate();
void SetLastAskedCheckForUpdate();
void SetLastAskedCheckForUpdate(int64_t seconds);
// Seconds as well, kept in 64 bits (the times lie beyond 2038 soon enough).
int64_t GetUpgradeData();
void SetUpgradeData(int64_t value);
wxString GetUpgradeInfo();
void SetUpgradeInfo(const wxString& info);

// True when machine-wide settings may be written; logs the reason otherwise
// unless quiet.
bool CanWriteMachineSettings(bool quiet);
// Copies settings that older installations left under the former vendor key;
// never overwrites. Called once at start-up, before any other settings access.
void MigrateVendorSettings();
