/*
 * Defines the setting rows of the classic, Tessel and Tessel XL methods. It also holds the setting
 * values built from those rows and the sets of values that methods and presets carry. A switch row
 * governs the rows after it up to the next switch or heading. FromCommandLine keeps that group's
 * states in step with the switch, and GetChecksum covers only values that are on. Set stores a
 * value and then calls the virtual OnValueChanged, which lets panel controls follow changes.
 * SetValue and SetState change a value without notifying anyone. ToCommandLine and FromCommandLine
 * turn a set of values into parser text and back again.
 */
#include "common/resamplers/filtersettings.h"

#include <wx/cmdline.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/checksum.h"
#include "common/resamplers/filter.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/translate.h"

// Intensity and Radius follow the switch, so the switch governs them.
const FilterSettingInfo kClassicSettings[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
};
const int kClassicSettingCount = sizeof(kClassicSettings) / sizeof(kClassicSettings[0]);

// The heading ends the unsharp-mask group, so the switch does not govern the fine-tuning numbers
// below it.
const FilterSettingInfo kTesselSettings[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingHeading, -1, 1, L"", L""},
    {1, "Artificial Detail", kSettingNumber, 0, 100, L"de", L"detail"},
    {1, "Strength", kSettingNumber, 0, 100, L"st", L"strength"},
    {1, "Sensitivity", kSettingNumber, 0, 100, L"se", L"sensitivity"},
    {1, "Use anti-aliasing", kSettingBoolNumber, 0, 1, L"aa", L"anti-aliasing"},
};
const int kTesselSettingCount = sizeof(kTesselSettings) / sizeof(kTesselSettings[0]);

const FilterSettingInfo kTesselXLSettings[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingHeading, -1, 1, L"", L""},
    {1, "Sharpness", kSettingNumber, 0, 100, L"sh", L"sharpness"},
    {1, "Artificial Detail", kSettingNumber, 0, 100, L"de", L"detail"},
    {1, "Edge Boost", kSettingNumber, 0, 100, L"eb", L"edgeboost"},
    {1, "Detail Boost", kSettingNumber, 0, 100, L"db", L"detailboost"},
};
const int kTesselXLSettingCount = sizeof(kTesselXLSettings) / sizeof(kTesselXLSettings[0]);

namespace {

// A value as an int; values an int cannot hold (and NaN) count as 0, so no
// stored or typed number can make the conversion undefined.
int ValueAsInt(float value) {
    // The negated test also fails for NaN. The bound float(INT_MAX) rounds up to 2^31, so the
    // strict comparison keeps the cast defined. For example, 3e9 gives 0 and 2.9 truncates to 2.
    if (!(value > static_cast<float>(INT_MIN) && value < static_cast<float>(INT_MAX))) return 0;
    return static_cast<int>(value);
}

// Only state Off is excluded, so an Undetermined value with number 1 also counts as on.
bool IsOnWithOne(const apMethodSettingValue& v) {
    return v.GetState() != kSettingOff && ValueAsInt(v.GetValue()) == 1;
}

// The key under which the parser knows a definition.
wxString ParserName(const FilterSettingInfo& info) {
    // A row with an empty short key is looked up in the parser by its long key.
    const wxString shortKey = info.GetShortKey();
    return shortKey.empty() ? info.GetLongKey() : shortKey;
}

}  // namespace

// --- apMethodSettingValue

apMethodSettingValue::~apMethodSettingValue() = default;

void apMethodSettingValue::OnValueChanged(int32_t, float) {}

// Both fields are stored before notifying, so an override reading the getters sees the new pair.
void apMethodSettingValue::Set(int32_t state, float value) {
    m_state = state;
    m_value = value;
    OnValueChanged(state, value);
}

// Comparison is by float ==, so 0.0 equals -0.0.
bool apMethodSettingValue::IsEqual(const apMethodSettingValue& other) const {
    if (m_state == kSettingOff && other.m_state == kSettingOff) return true;
    if (m_state != other.m_state) return false;
    return m_value == other.m_value;
}

// --- apMethodSettings

apMethodSettings::~apMethodSettings() { ClearValues(); }

// The objects are deleted first and then the list is emptied, which leaves no dangling pointers in
// it.
void apMethodSettings::ClearValues() {
    m_values.DeleteAll();
    m_values.RemoveAll();
}

float apMethodSettings::GetValueAt(int64_t i) const {
    const apMethodSettingValue* v = GetSettingValue(i);
    return v ? v->GetValue() : 0.0f;
}

// An out-of-range index reads as 0, which is kSettingOff.
int32_t apMethodSettings::GetValueState(int64_t i) const {
    const apMethodSettingValue* v = GetSettingValue(i);
    return v ? v->GetState() : 0;
}

void apMethodSettings::SetValueAt(int64_t i, const apMethodSettingValue& value) {
    if (apMethodSettingValue* v = GetSettingValue(i)) v->Set(value.GetState(), value.GetValue());
}

apMethodSettingValue* apMethodSettings::GetSettingValue(int64_t i) const {
    if (i < 0 || i >= m_values.Count()) return nullptr;
    return m_values[static_cast<uint64_t>(i)];
}

bool apMethodSettings::HasSameValues(const apMethodSettings& other) const {
    // With equal counts, every index below is in range for both sets.
    if (GetValueCount() != other.GetValueCount()) return false;
    for (int64_t i = 0; i < GetValueCount(); ++i)
        if (!GetSettingValue(i)->IsEqual(*other.GetSettingValue(i))) return false;
    return true;
}

bool apMethodSettings::GetBoolValue(const wxString& shortKey) const {
    for (const apMethodSettingValue* v : m_values) {
        const FilterSettingInfo* info = v ? v->GetInfo() : nullptr;
        // The first value whose row has the key wins, and values without a row are skipped.
        if (info && EqualsIgnoringAsciiCase(info->GetShortKey(), shortKey)) return IsOnWithOne(*v);
    }
    return false;
}

float apMethodSettings::GetFloatValue(const wxString& shortKey) const {
    for (const apMethodSettingValue* v : m_values) {
        const FilterSettingInfo* info = v ? v->GetInfo() : nullptr;
        if (info && EqualsIgnoringAsciiCase(info->GetShortKey(), shortKey)) return v->GetValue();
    }
    return 0.0f;
}

uint32_t apMethodSettings::GetChecksum() const {
    ChecksumAccumulator sum(0);
    for (const apMethodSettingValue* v : m_values) {
        // Values that are Off or Undetermined add nothing, so editing one of them leaves the
        // checksum unchanged.
        if (!v || !v->GetInfo() || v->GetState() != kSettingOn) continue;
        const float value = v->GetValue();
        sum.Add(&value, sizeof(value));
    }
    return sum.Value();
}

wxString apMethodSettings::ToCommandLine(bool longForm) const {
    wxString text;
    for (const apMethodSettingValue* v : m_values) {
        const FilterSettingInfo* info = v ? v->GetInfo() : nullptr;
        if (!info) continue;
        const wxString key = longForm ? info->GetLongKey() : info->GetShortKey();
        const wxString prefix = longForm ? "--" + key + "=" : "-" + key + " ";
        switch (info->type) {
            case kSettingSwitch:
                // Switch keys name the disabling option ('nousm'), so one is written only when the
                // switch is not on with 1.
                if (!IsOnWithOne(*v)) text << (longForm ? "--" : "-") << key << ' ';
                break;
            case kSettingNumber:
                text << prefix << FormatNumberC(v->GetValue(), 0, 0, 4) << ' ';
                break;
            case kSettingBoolNumber:
                // Headings fall through to default and write nothing.
                text << prefix << (IsOnWithOne(*v) ? 1 : 0) << ' ';
                break;
            default:
                break;
        }
    }
    // Trimming the right side removes the trailing space left by the last entry.
    text.Trim(true);
    return text;
}

bool apMethodSettings::FromCommandLine(const wxString& text) {
    wxCmdLineParser parser;
    parser.SetCmdLine(text);
    for (const apMethodSettingValue* v : m_values) {
        const FilterSettingInfo* info = v ? v->GetInfo() : nullptr;
        if (!info) continue;
        // Numbers are taken as optional strings and parsed below, so out-of-range values can be
        // clamped rather than rejected.
        if (info->type == kSettingSwitch)
            parser.AddSwitch(info->GetShortKey(), info->GetLongKey(), "Switch");
        else if (info->type == kSettingNumber || info->type == kSettingBoolNumber)
            parser.AddOption(info->GetShortKey(), info->GetLongKey(), "Param",
                             wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    }
    // Parse(false) shows no usage text, and any nonzero result returns before a single value has
    // changed.
    if (parser.Parse(false) != 0) return false;

    for (int64_t i = 0; i < GetValueCount(); ++i) {
        apMethodSettingValue* v = GetSettingValue(i);
        const FilterSettingInfo* info = v ? v->GetInfo() : nullptr;
        if (!info) continue;
        if (info->type == kSettingSwitch) {
            if (parser.Found(ParserName(*info))) {
                // The notification carries the previous number, and the 0 that follows is stored
                // without notifying.
                v->Set(kSettingOff, v->GetValue());
                v->SetValue(0.0f);
                // The values the switch governs go off with it.
                SetGovernedStates(i, kSettingOff, false);
            } else {
                v->Set(kSettingOn, v->GetValue());
                v->SetValue(1.0f);
                // And come back on with it: the pass reads them, so the
                // checksum must cover them.
                SetGovernedStates(i, kSettingOn, true);
            }
        } else if (info->type == kSettingNumber || info->type == kSettingBoolNumber) {
            // A number that is given changes only the stored number, silently, and leaves its
            // state as it was.
            wxString given;
            double number;
            // Non-finite numbers are refused here and leave the value as it is.
            if (!parser.Found(ParserName(*info), &given) || !StringToDouble(given, number) ||
                !std::isfinite(number))
                continue;
            // With "-in 9" and a range of 0 to 5, Intensity becomes 5.
            number = std::clamp(number, static_cast<double>(info->minimum),
                                static_cast<double>(info->maximum));
            float value = static_cast<float>(number);
            // After clamping to 0..1, 0.6 truncates to 0 and becomes 0, while only 1 stays 1.
            if (info->type == kSettingBoolNumber) value = ValueAsInt(value) != 0 ? 1.0f : 0.0f;
            v->SetValue(value);
        }
    }
    return true;
}

// In the Tessel rows, the switch at 0 governs rows 1 and 2, and the heading at 3 stops the walk.
void apMethodSettings::SetGovernedStates(int64_t switchIndex, int32_t state, bool onlyOff) {
    for (int64_t j = switchIndex + 1; j < GetValueCount(); ++j) {
        apMethodSettingValue* follower = GetSettingValue(j);
        const FilterSettingInfo* f = follower ? follower->GetInfo() : nullptr;
        if (f && (f->type == kSettingSwitch || f->type == kSettingHeading)) break;
        // With onlyOff, values that are On or Undetermined keep their state when the switch turns
        // on.
        if (follower && (!onlyOff || follower->GetState() == kSettingOff))
            follower->Set(state, follower->GetValue());
    }
}

// --- apMethodPreset

apMethodPreset::apMethodPreset(const Filter* method, const wxString& name) : m_name(name) {
    // Each preset takes its method's registry index, with one value per row of the method, all on
    // with the number 0.
    m_index = method->GetIndex();
    for (const FilterSettingInfo* info : method->GetSettingInfos())
        AppendValue(new apMethodSettingValue(info, 0.0f, kSettingOn));
}

apMethodPreset::~apMethodPreset() = default;

wxString apMethodPreset::GetDisplayName() const {
    // Built-in names are English keys translated for display, while other names are shown as
    // stored.
    if (m_flags & kPresetBuiltIn) return wxString(Translate(m_name.wc_str()));
    return m_name;
}
