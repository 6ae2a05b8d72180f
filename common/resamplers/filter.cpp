/*
 * Implements the Filter base: copying settings, cloning, the preview-cache entry point and
 * per-method tables. The tables hold setting definitions, presets and the default preset name in
 * one process-wide vector indexed by registry index. SetupPresets runs first for each method, in
 * index order: it sets m_index, creates the table entry, lets DefineSettings fill it and appends
 * "Custom-made" last. LoadConfig then inserts the stored custom presets before "Custom-made", from
 * groups named by EncodePresetGroupName. ReleaseTables drops the entries in reverse order.
 */
#include "common/resamplers/filter.h"

#include <wx/arrstr.h>
#include <wx/confbase.h>

#include <memory>

#include "common/filterdoc.h"
#include "common/resizebase.h"
#include "libs/wxkr/settings.h"

namespace {

// The per-method tables, indexed by registry index.
struct MethodTables {
    // Pointers to the rows passed to AddSettingDefinitions, which must outlive the table.
    std::vector<const FilterSettingInfo*> definitions;
    PresetList presets;  // owns its presets
    wxString defaultPresetName;

    ~MethodTables() { presets.DeleteAll(); }
};

// A function-local static, so the vector exists at the first registration whatever the order of
// static initialisation.
std::vector<std::unique_ptr<MethodTables>>& AllTables() {
    static std::vector<std::unique_ptr<MethodTables>> tables;
    return tables;
}

MethodTables* TablesAt(int64_t index) {
    std::vector<std::unique_ptr<MethodTables>>& tables = AllTables();
    // An object whose index was never set up, or was released, has no tables; the accessors then
    // return empty results or null.
    if (index < 0 || static_cast<uint64_t>(index) >= tables.size()) return nullptr;
    return tables[static_cast<size_t>(index)].get();
}

const wchar_t* const kCustomMadeName = L"Custom-made";

}  // namespace

Filter::~Filter() = default;

void Filter::GetSettings(apMethodSettings& target) const {
    for (int64_t i = 0; i < GetValueCount(); ++i)
        target.AppendValue(new apMethodSettingValue(*GetSettingValue(i)));
    target.SetIndex(m_index);
}

Filter* Filter::Clone() const {
    Filter* clone = CreateNew();
    // Only the registry index is carried over; the new object's values stay as CreateNew left
    // them.
    if (clone) clone->SetIndex(m_index);
    return clone;
}

Filter* Filter::CloneWithSettings() const {
    Filter* clone = Clone();
    if (clone) GetSettings(*clone);
    return clone;
}

void Filter::Process(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                     const IntRect& destRect, ResizeBase* job) {
    const bool use = job->UsePreviewCache();
    // The key is 0 when the cache is not used.
    const int32_t key = use ? job->ComputePreviewKey(sourceRect, destRect) : 0;
    Resample(source, sourceRect, destination, destRect, job, use, key);
}

const std::vector<const FilterSettingInfo*>& Filter::GetSettingInfos() const {
    // A static empty list lets a method without tables still return a reference.
    static const std::vector<const FilterSettingInfo*> none;
    const MethodTables* tables = TablesAt(m_index);
    return tables ? tables->definitions : none;
}

void Filter::AddSettingDefinitions(const FilterSettingInfo* rows, int count) {
    MethodTables* tables = TablesAt(m_index);
    if (!tables) return;
    // Each row is stored by address, in the order given.
    for (int i = 0; i < count; ++i) tables->definitions.push_back(rows + i);
}

PresetList* Filter::Presets() const {
    MethodTables* tables = TablesAt(m_index);
    return tables ? &tables->presets : nullptr;
}

void Filter::AddPreset(apMethodPreset* preset, int64_t position) {
    PresetList* presets = Presets();
    // A null preset is ignored. Without tables the preset is deleted, since the caller handed over
    // ownership.
    if (!preset) return;
    if (!presets) {
        delete preset;
        return;
    }
    // Example: with three presets, position 3 or -1 appends, and position 1 inserts before the
    // second preset.
    if (position < 0 || position > presets->Count())
        presets->Append(preset);
    else
        presets->InsertAt(static_cast<uint64_t>(position), preset);
}

std::unique_ptr<PresetList> Filter::GetPresets(int32_t value, int32_t mask) const {
    auto list = std::make_unique<PresetList>();
    // A preset matches when its flags equal value in every bit of mask: mask 0 selects all, and
    // value 0 with mask kPresetCustom selects the non-custom ones.
    if (const PresetList* presets = Presets())
        for (apMethodPreset* preset : *presets)
            if ((preset->GetFlags() & mask) == (value & mask)) list->Append(preset);
    return list;
}

namespace {

apMethodPreset* FindIn(const PresetList* presets, const wxString& name, bool byDisplayName,
                       bool enabledOnly) {
    if (!presets) return nullptr;
    for (apMethodPreset* preset : *presets) {
        if (enabledOnly && !(preset->GetFlags() & kPresetEnabled)) continue;
        const wxString candidate = byDisplayName ? preset->GetDisplayName() : preset->GetName();
        // Compares ignoring ASCII case only and returns the first match in list order.
        if (EqualsIgnoringAsciiCase(candidate, name)) return preset;
    }
    return nullptr;
}

}  // namespace

apMethodPreset* Filter::FindPreset(const wxString& name, bool byDisplayName) const {
    return FindIn(Presets(), name, byDisplayName, false);
}

apMethodPreset* Filter::FindEnabledPreset(const wxString& name, bool byDisplayName) const {
    return FindIn(Presets(), name, byDisplayName, true);
}

void Filter::ApplyDisabledPresets(const wxString& text) {
    // '\0' as the escape character turns escaping off, so a backslash in a name stays as it is.
    for (const wxString& name : wxSplit(text, '|', '\0'))
        if (apMethodPreset* preset = FindPreset(name, false))
            preset->SetFlags(preset->GetFlags() & ~kPresetEnabled);
}

wxString Filter::GetDefaultPresetName() const {
    const MethodTables* tables = TablesAt(m_index);
    return tables ? tables->defaultPresetName : wxString();
}

void Filter::SetDefaultPresetName(const wxString& name) {
    if (MethodTables* tables = TablesAt(m_index)) tables->defaultPresetName = name;
}

apMethodPreset* Filter::GetDefaultPreset() const {
    const PresetList* presets = Presets();
    if (!presets || presets->IsEmpty()) return nullptr;
    const wxString name = GetDefaultPresetName();
    // An empty or unknown default name, or one naming a disabled preset, falls through to the
    // first enabled preset.
    if (!name.empty())
        if (apMethodPreset* preset = FindEnabledPreset(name, false)) return preset;
    for (apMethodPreset* preset : *presets)
        if (preset->GetFlags() & kPresetEnabled) return preset;
    // A hand-edited list of disabled presets can leave none enabled.
    return presets->Get(0);
}

void Filter::ApplyDefaultPreset() {
    const apMethodPreset* preset = GetDefaultPreset();
    if (!preset) return;
    // Copies no more values than the method defines and no more than the preset holds.
    const int64_t count = static_cast<int64_t>(GetSettingInfos().size());
    for (int64_t i = 0; i < count && i < preset->GetValueCount(); ++i)
        AppendValue(new apMethodSettingValue(*preset->GetSettingValue(i)));
}

void Filter::AddCustomPreset(apMethodPreset* preset) {
    PresetList* presets = Presets();
    if (!preset) return;
    // Custom set and built-in cleared is the combination RemovePreset later accepts.
    preset->SetFlags((preset->GetFlags() | kPresetCustom) & ~kPresetBuiltIn);
    if (!presets) {
        delete preset;
        return;
    }
    // "Custom-made" is last, appended by SetupPresets, so Count() - 1 inserts just before it: [A,
    // B, Custom-made] becomes [A, B, X, Custom-made].
    if (presets->IsEmpty())
        presets->Append(preset);
    else
        presets->InsertAt(static_cast<uint64_t>(presets->Count() - 1), preset);
}

apMethodPreset* Filter::RemovePreset(int64_t index) {
    PresetList* presets = Presets();
    if (!presets || index < 0 || index >= presets->Count()) return nullptr;
    // Example: a preset loaded by LoadConfig has custom set and built-in cleared, so it passes the
    // check below; a built-in preset does not.
    apMethodPreset* preset = presets->Get(static_cast<uint64_t>(index));
    // "Custom-made" is custom too, but built in: every method keeps it.
    if ((preset->GetFlags() & (kPresetCustom | kPresetBuiltIn)) != kPresetCustom) return nullptr;
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    // An empty name is no group of its own: deleting it would take every
    // custom preset of the method with it.
    if (config && !preset->GetName().empty()) {
        // The group to delete is the encoded name, matching what SaveCustomPreset wrote.
        config->SetPath("/Custom presets/" + GetKey());
        config->DeleteGroup(EncodePresetGroupName(preset->GetName()));
    }
    // Taken from the list but not deleted: ownership passes to the caller.
    presets->RemoveAt(static_cast<uint64_t>(index));
    return preset;
}

void Filter::SaveCustomPreset(const apMethodPreset* preset) const {
    // An unnamed preset has no group of its own, so nothing is written.
    if (!preset || preset->GetName().empty()) return;
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    if (!config) return;
    // The name is encoded, so a '/' in it cannot create nested groups.
    config->SetPath("/Custom presets/" + GetKey() + "/" + EncodePresetGroupName(preset->GetName()));
    config->Write("Settings", preset->ToCommandLine(false));
}

void Filter::SetupPresets(int64_t index) {
    // Set before anything else: DefineSettings, AddPreset and Presets find the tables through
    // m_index.
    m_index = index;
    std::vector<std::unique_ptr<MethodTables>>& tables = AllTables();
    // Registry indexes are table positions: a method is only ever appended.
    wxASSERT_MSG(index >= 0 && static_cast<uint64_t>(index) == tables.size(), "methods are set up in order");
    // With a wrong index the object gets no tables, so later preset calls find nothing.
    if (index < 0 || static_cast<uint64_t>(index) != tables.size()) return;
    tables.push_back(std::make_unique<MethodTables>());

    DefineSettings();

    // "Custom-made" starts with the values of the first enabled preset, copied by position up to
    // the shorter of the two value counts.
    auto* customMade = new apMethodPreset(this, kCustomMadeName);
    customMade->SetFlags(kPresetCustom | kPresetEnabled | kPresetBuiltIn);
    const PresetList* presets = Presets();
    const apMethodPreset* first = nullptr;
    for (const apMethodPreset* preset : *presets)
        if (preset->GetFlags() & kPresetEnabled) {
            first = preset;
            break;
        }
    if (first)
        for (int64_t i = 0; i < customMade->GetValueCount() && i < first->GetValueCount(); ++i)
            customMade->SetValueAt(i, *first->GetSettingValue(i));
    // Appended after every preset DefineSettings added, so it is last; AddCustomPreset and
    // LoadConfig rely on that position.
    AddPreset(customMade);
}

void Filter::LoadConfig(wxConfigBase* config) {
    // Needs SetupPresets first; without tables nothing is read.
    if (!config || !Presets()) return;
    config->SetPath("/Resize Methods/" + GetKey());
    // A missing entry leaves the default name empty, so GetDefaultPreset picks the first enabled
    // preset.
    SetDefaultPresetName(config->Read("DefaultPreset", wxString()));

    config->SetPath("/Custom presets/" + GetKey());
    std::vector<wxString> groups;
    wxString group;
    long cookie = 0;
    // All group names are collected before any is read, so no read happens in the middle of the
    // enumeration.
    for (bool more = config->GetFirstGroup(group, cookie); more;
         more = config->GetNextGroup(group, cookie))
        groups.push_back(group);
    for (const wxString& name : groups) {
        wxString settings;
        // A group without a Settings entry is skipped.
        if (!config->Read(name + "/Settings", &settings)) continue;
        // The group name is decoded back to the preset name, so a stored "%2F" becomes '/'.
        auto* preset = new apMethodPreset(this, DecodePresetGroupName(name));
        preset->FromCommandLine(settings);
        // Whatever flags the settings text set, a loaded preset ends up custom and not built-in,
        // so RemovePreset accepts it.
        preset->SetFlags((preset->GetFlags() & ~kPresetBuiltIn) | kPresetCustom);
        PresetList* presets = Presets();
        // Each loaded preset goes before "Custom-made", in the order the configuration lists the
        // groups.
        if (presets->IsEmpty())
            presets->Append(preset);
        else
            presets->InsertAt(static_cast<uint64_t>(presets->Count() - 1), preset);
    }
}

void Filter::ReleaseTables() {
    std::vector<std::unique_ptr<MethodTables>>& tables = AllTables();
    // Taking out any but the last entry would move the later methods'
    // entries away from their indexes.
    wxASSERT_MSG(m_index >= 0 && static_cast<uint64_t>(m_index) + 1 == tables.size(),
                 "methods are released last first");
    // On a wrong order nothing is released and the entry stays.
    if (m_index < 0 || static_cast<uint64_t>(m_index) + 1 != tables.size()) return;
    tables.back()->presets.DeleteAll();
    tables.pop_back();
}

namespace {

// Characters that cannot stand in a group name as they are: separators, the
// escape itself and control characters, which would break the line-based
// configuration file.
bool NeedsCode(wxUniChar c, bool first) {
    const wxUniChar::value_type v = c.GetValue();
    // A '.' is coded only as the first character.
    return v == '/' || v == '\\' || v == '%' || v < 0x20 || v == 0x7F || (first && v == '.');
}

int HexValue(wxUniChar c) {
    const wxUniChar::value_type v = c.GetValue();
    // Accepts both letter cases; -1 marks a character that is not a hex digit.
    if (v >= '0' && v <= '9') return static_cast<int>(v - '0');
    if (v >= 'a' && v <= 'f') return static_cast<int>(v - 'a' + 10);
    if (v >= 'A' && v <= 'F') return static_cast<int>(v - 'A' + 10);
    return -1;
}

}  // namespace

wxString EncodePresetGroupName(const wxString& name) {
    wxString group;
    bool first = true;
    for (const wxUniChar c : name) {
        // Every coded character is below 0x80, so two hex digits always suffice: "a/b" becomes
        // "a%2Fb" and "%" becomes "%25".
        if (NeedsCode(c, first))
            group << wxString::Format("%%%02X", static_cast<unsigned>(c.GetValue()));
        else
            group << c;
        // Only the first character can have its '.' encoded: ".x" becomes "%2Ex", while "a.b"
        // stays as it is.
        first = false;
    }
    return group;
}

wxString DecodePresetGroupName(const wxString& group) {
    wxString name;
    const size_t n = group.length();
    for (size_t i = 0; i < n; ++i) {
        const wxUniChar c = group[i];
        // The test i + 2 < n ensures that group[i + 1] and group[i + 2] exist.
        if (c == '%' && i + 2 < n) {
            const int high = HexValue(group[i + 1]), low = HexValue(group[i + 2]);
            if (high >= 0 && low >= 0) {
                const wxUniChar decoded(static_cast<wxUniChar::value_type>(high * 16 + low));
                // Only the codes the encoding writes; any other '%' stays.
                if (NeedsCode(decoded, decoded == '.')) {
                    name << decoded;
                    i += 2;
                    continue;
                }
            }
        }
        // A '%' without a valid code after it is kept as it is, like any other character.
        name << c;
    }
    return name;
}
