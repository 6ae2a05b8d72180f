// The resize-method interface. Every method is a Filter subclass registered
// once as a prototype (filterregistry.h); documents, jobs and the method panel
// work on clones. A method object is itself a settings set; the method's
// setting definitions, presets and default preset name live in process-wide
// tables indexed by its registry index.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "common/resamplers/filtersettings.h"

class ImageAccessor;
class ResizeBase;
class wxConfigBase;

using PresetList = DynList<apMethodPreset>;

class Filter : public apMethodSettings {
public:
    Filter() = default;
    ~Filter() override;

    // Called once at registration: appends the method's definition rows
    // (AddSettingDefinitions) and adds its built-in presets (AddPreset). At
    // least one preset must be enabled.
    virtual void DefineSettings() = 0;
    // Four-character identifier (FourCharCode).
    virtual uint32_t GetId() const = 0;
    // Progress of the running pass, 0 to 1. Called from another thread while
    // Resample runs; methods guard their counters with a lock of their own.
    virtual float GetProgress() = 0;
    // Progress of the whole job, 0 to 1.
    virtual float GetTotalProgress() { return GetProgress(); }
    // Appends to the target a copy of each of this object's values and gives
    // it this object's registry index.
    virtual void GetSettings(apMethodSettings& target) const;
    // CreateNew with this object's registry index and no values; null when
    // allocation fails.
    virtual Filter* Clone() const;
    // A new object of the same class in its initial state; null when
    // allocation fails.
    virtual Filter* CreateNew() const = 0;
    // Renders the destination rectangle from the source rectangle through the
    // accessors, polling job->TestAbort() and, when asked, resuming from and
    // storing rows in the preview cache under the key.
    virtual void Resample(ImageAccessor* source, const FloatRect& sourceRect,
                          ImageAccessor* destination, const IntRect& destRect, ResizeBase* job,
                          bool usePreviewCache, int32_t previewKey) = 0;
    // Display name (translated for some methods).
    virtual wxString GetName() const = 0;
    // Settings key: stored settings, preset storage, command lines.
    virtual wxString GetKey() const = 0;

    // Clone with copies of this object's current values; null when
    // allocation fails.
    Filter* CloneWithSettings() const;
    // The entry a job calls: asks the job whether to use the preview cache,
    // has the job's document compute the key, then Resample.
    void Process(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* destination,
                 const IntRect& destRect, ResizeBase* job);

    // The method's definition rows in definition order (empty before
    // registration).
    const std::vector<const FilterSettingInfo*>& GetSettingInfos() const;

    // Presets. The lists are new and do not own the presets.
    void AddPreset(apMethodPreset* preset, int64_t position = -1);  // takes ownership
    std::unique_ptr<PresetList> GetPresets(int32_t value, int32_t mask) const;
    std::unique_ptr<PresetList> GetAllPresets() const { return GetPresets(0, 0); }
    std::unique_ptr<PresetList> GetBuiltInPresets() const { return GetPresets(0, kPresetCustom); }
    std::unique_ptr<PresetList> GetEnabledPresets() const {
        return GetPresets(kPresetEnabled, kPresetEnabled);
    }
    // First preset whose stored (or display) name equals the name ignoring case.
    apMethodPreset* FindPreset(const wxString& name, bool byDisplayName) const;
    apMethodPreset* FindEnabledPreset(const wxString& name, bool byDisplayName) const;
    // Clears the enabled flag of every preset found by its stored name among
    // the "|"-separated names (a stored "DisabledPresets" value); names that
    // match no preset are ignored.
    void ApplyDisabledPresets(const wxString& text);
    wxString GetDefaultPresetName() const;
    void SetDefaultPresetName(const wxString& name);
    // The enabled preset of the default name, else the first enabled preset,
    // else the first preset; null only for a method without presets.
    apMethodPreset* GetDefaultPreset() const;
    // Appends copies of the default preset's values (to an object without values).
    void ApplyDefaultPreset();
    // Marks the preset custom and not built-in and inserts it before
    // "Custom-made"; takes ownership.
    void AddCustomPreset(apMethodPreset* preset);
    // Takes a custom preset out of the list and deletes its stored settings.
    // The preset goes to the caller, who deletes it; null when the index is
    // out of range or the preset is not custom or built in ("Custom-made"),
    // and nothing changes then.
    apMethodPreset* RemovePreset(int64_t index);
    // Stores the preset's values as its "Settings" text.
    void SaveCustomPreset(const apMethodPreset* preset) const;

    // Used by the registry: creates the method's table entries at the index,
    // defines its settings and adds "Custom-made"; reads the stored default
    // preset name and custom presets; deletes the presets and table entries.
    void SetupPresets(int64_t index);
    void LoadConfig(wxConfigBase* config);
    void ReleaseTables();

protected:
    // For DefineSettings: appends definition rows (not owned).
    void AddSettingDefinitions(const FilterSettingInfo* rows, int count);

private:
    PresetList* Presets() const;
};

// A preset name as one settings group name: '/', '\\', '%', control
// characters and a leading '.' percent-encoded, so that no name can nest
// groups, climb out of its own or break the configuration file.
wxString EncodePresetGroupName(const wxString& name);
// The reverse; a '%' that does not begin one of those codes stays as it is.
wxString DecodePresetGroupName(const wxString& group);
