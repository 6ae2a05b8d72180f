/*
 * Reads stored preferences from the product config: the format options, each resize method's
 * disabled built-in presets, and the processing thread counts and priorities. Each load opens its
 * own config object and reads under absolute paths, and the preset loader sets the path back to
 * the root afterwards.
 */
#include "pro/preferences.h"

#include <wx/config.h>

#include <memory>

#include "common/processingsettings.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "formats/formatoptions.h"
#include "libs/wxkr/settings.h"

namespace {

void LoadMethodDisabledPresets(Filter* method, wxConfigBase* config) {
    if (!method || !config) return;
    // One group per method, named by its key under "/Resize Methods/".
    config->SetPath("/Resize Methods/" + method->GetKey());
    wxString text;
    // A missing or empty entry leaves the method's presets as they are.
    if (config->Read("DisabledPresets", &text) && !text.empty()) method->ApplyDisabledPresets(text);
    // Restored so the next method's path and later readers start from the root.
    config->SetPath("/");
}

}  // namespace

void LoadPreferences() {
    LoadFormatOptions();
    LoadDisabledPresets();
}

void LoadDisabledPresets() {
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    // No config means no presets are touched.
    if (!config) return;
    for (int64_t i = 0; i < GetFilterCount(); ++i) LoadMethodDisabledPresets(GetFilter(i), config.get());
}

void LoadMethodDisabledPresets(Filter* method) {
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    // A null config reaches the helper, which then does nothing.
    LoadMethodDisabledPresets(method, config.get());
}

int PriorityClassOf(const wxString& text) {
    if (text == "Low") return 1;
    if (text == "Normal") return 3;
    if (text == "High") return 5;
    return 1;
}

void LoadProcessingSettings() {
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    if (!config) return;
    config->SetPath("/Processing/");
    long value = 0;
    // An absent key keeps the current count; only negative values are raised, to 0.
    if (config->Read("PreviewThreads", &value)) s_previewThreads = static_cast<int>(value);
    if (config->Read("SaveThreads", &value)) s_saveThreads = static_cast<int>(value);
    if (s_previewThreads < 0) s_previewThreads = 0;
    if (s_saveThreads < 0) s_saveThreads = 0;
    // A missing key reads as an empty string and so gives 1.
    s_previewPriority = PriorityClassOf(config->Read("PreviewPriority", wxString()));
    s_savePriority = PriorityClassOf(config->Read("SavePriority", wxString()));
}
