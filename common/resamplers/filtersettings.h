// Setting definitions of the resize methods, setting values, sets of values
// (with their checksum and command-line text) and named presets.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "base/lists.h"
#include "libs/wxkr/language.h"

class Filter;

enum FilterSettingType : int32_t {
    kSettingSwitch = 0,  // governs the rows after it up to the next switch or heading
    kSettingHeading = 1,
    kSettingNumber = 2,
    kSettingBoolNumber = 3,  // a number that is 0 or 1
};

// One static definition row; rows live as long as the program.
struct FilterSettingInfo {
    int32_t tag;       // 1 in every row
    const char* name;  // English label
    int32_t type;      // FilterSettingType
    float minimum;
    float maximum;
    const wchar_t* shortKey;  // empty for a heading
    const wchar_t* longKey;

    wxString GetShortKey() const { return wxString(shortKey ? shortKey : L""); }
    wxString GetLongKey() const { return wxString(longKey ? longKey : L""); }
};

// The row tables of the product: the classic interpolators, Tessel and
// Tessel XL.
extern const FilterSettingInfo kClassicSettings[];
extern const int kClassicSettingCount;
extern const FilterSettingInfo kTesselSettings[];
extern const int kTesselSettingCount;
extern const FilterSettingInfo kTesselXLSettings[];
extern const int kTesselXLSettingCount;

// States of a setting value.
enum : int32_t {
    kSettingOff = 0,
    kSettingOn = 1,
    kSettingUndetermined = 2,  // the mixed state of a tri-state check box
};

// One setting value: a tri-state flag and a number. The method panel's value
// controls derive from it and override OnValueChanged to update themselves.
class apMethodSettingValue {
public:
    apMethodSettingValue() = default;
    apMethodSettingValue(const apMethodSettingValue& other)
        : m_state(other.m_state), m_value(other.m_value), m_info(other.m_info) {}
    apMethodSettingValue(const FilterSettingInfo* info, float value, int32_t state)
        : m_state(state), m_value(value), m_info(info) {}
    apMethodSettingValue& operator=(const apMethodSettingValue&) = default;
    virtual ~apMethodSettingValue();

    // Called by Set and by the settings text whenever a state or value changes.
    virtual void OnValueChanged(int32_t state, float value);

    // Stores both, then notifies.
    void Set(int32_t state, float value);
    // Store one field without notification.
    void SetValue(float value) { m_value = value; }
    void SetState(int32_t state) { m_state = state; }

    float GetValue() const { return m_value; }
    int32_t GetState() const { return m_state; }
    const FilterSettingInfo* GetInfo() const { return m_info; }
    void SetInfo(const FilterSettingInfo* info) { m_info = info; }

    // Two values in state 0 are equal whatever their numbers; otherwise the
    // states and the numbers must match (a NaN never does).
    bool IsEqual(const apMethodSettingValue& other) const;

private:
    int32_t m_state = kSettingOff;
    float m_value = 0.0f;
    const FilterSettingInfo* m_info = nullptr;
};

// The setting values of one method, one per definition in definition order.
class apMethodSettings {
public:
    apMethodSettings() = default;
    apMethodSettings(const apMethodSettings&) = delete;
    apMethodSettings& operator=(const apMethodSettings&) = delete;
    virtual ~apMethodSettings();

    // The method's registry index; -1 before it has one.
    int64_t GetIndex() const { return m_index; }
    void SetIndex(int64_t index) { m_index = index; }

    int64_t GetValueCount() const { return m_values.Count(); }
    // 0 for an index that is not below the count.
    float GetValueAt(int64_t i) const;
    int32_t GetValueState(int64_t i) const;
    // Value i takes the state and number of the given value, with
    // notification; i must be below the count.
    void SetValueAt(int64_t i, const apMethodSettingValue& value);
    // The value object itself, for reading and setting state and number
    // directly; null for an index that is not below the count.
    apMethodSettingValue* GetSettingValue(int64_t i) const;
    // Takes ownership.
    void AppendValue(apMethodSettingValue* value) { m_values.Append(value); }
    // Deletes every value.
    void ClearValues();

    // Same count and every pair equal by apMethodSettingValue::IsEqual.
    bool HasSameValues(const apMethodSettings& other) const;

    // By short key, compared ignoring ASCII case: true when that value is on
    // and its number is 1; false when no definition has the key.
    bool GetBoolValue(const wxString& shortKey) const;
    // The number of the value with that short key; 0 when none has it.
    float GetFloatValue(const wxString& shortKey) const;

    // Over the numbers of the values in state 1; 0 when none is.
    uint32_t GetChecksum() const;

    // The values as command-line text ("-in 1 -ra 2.5" or
    // "--intensity=1 --radius=2.5"); a switch is written only when it is off.
    wxString ToCommandLine(bool longForm) const;
    // Applies a command-line text: every switch is set (absent means on) and
    // the values it governs take its state (those turned back on are the
    // ones that were off); numbers change only where given. A text the
    // parser rejects changes nothing and answers false.
    bool FromCommandLine(const wxString& text);

protected:
    int64_t m_index = -1;
    DynList<apMethodSettingValue> m_values;

private:
    // Sets, with notification, the state of the values the switch at the
    // index governs; with onlyOff, of those that are off.
    void SetGovernedStates(int64_t switchIndex, int32_t state, bool onlyOff);
};

// Flags of a preset.
enum : int32_t {
    kPresetCustom = 1,
    kPresetEnabled = 2,
    kPresetBuiltIn = 4,  // the name is an English key, translated for display
};

// A named set of values of one method.
class apMethodPreset : public apMethodSettings {
public:
    // Enabled and built-in, with one value per definition of the method, each
    // on with the number 0.
    apMethodPreset(const Filter* method, const wxString& name);
    ~apMethodPreset() override;

    int32_t GetFlags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    // The stored name.
    const wxString& GetName() const { return m_name; }
    void SetName(const wxString& name) { m_name = name; }
    // The stored name, translated for a built-in preset.
    wxString GetDisplayName() const;

private:
    int32_t m_flags = kPresetEnabled | kPresetBuiltIn;
    wxString m_name;
};

