/*
 * Keeps the process-wide list of resize-method prototypes and the preview cache that lives
 * alongside it. RegisterFilter appends prototypes and creates the cache on the first registration.
 * Callers read prototypes by index or clone one for use, so each registry index doubles as the
 * method's preset index. SaveDefaultPresetNames writes each method's default preset name back to
 * the product configuration. DestroyFilters tears everything down, and a later registration starts
 * over with a new cache.
 */
#include "common/resamplers/filterregistry.h"

#include <wx/confbase.h>

#include <memory>

#include "base/fourcc.h"
#include "base/lists.h"
#include "common/resamplers/filter.h"
#include "libs/wxkr/settings.h"
#include "src/cache/previewcache.h"

namespace {

DynList<Filter> s_filterRegistry;
PreviewCache* s_previewCache = nullptr;

constexpr uint32_t kPreferredMethods[] = {FourCharCode("tsmx"), FourCharCode("tsxl"),
                                          FourCharCode("tess")};

}  // namespace

void RegisterFilter(Filter* method, wxConfigBase* config) {
    if (!method) return;
    // The cache is created before the duplicate check, so even a first call that passes an
    // already-listed method would still create it.
    if (s_filterRegistry.IsEmpty() && !s_previewCache) s_previewCache = new PreviewCache();
    if (s_filterRegistry.Find(method) >= 0) return;
    // The current count becomes the method's index, so the first method gets 0 and the next gets
    // 1.
    method->SetupPresets(s_filterRegistry.Count());
    if (config) method->LoadConfig(config);
    method->ApplyDefaultPreset();
    s_filterRegistry.Append(method);
}

int64_t GetFilterCount() { return s_filterRegistry.Count(); }

Filter* GetFilter(int64_t index) { return s_filterRegistry[static_cast<uint64_t>(index)]; }

// The preference order wins over the registration order: with [tess, tsxl] registered, 'tsmx' is
// absent, so 'tsxl' at index 1 is chosen even though 'tess' is also present.
int64_t GetDefaultFilterIndex() {
    for (uint32_t id : kPreferredMethods)
        for (int64_t i = s_filterRegistry.Count() - 1; i >= 0; --i)
            if (GetFilter(i)->GetId() == id) return i;
    // With an empty registry this gives -1, which CreateFilterInstance rejects.
    return s_filterRegistry.Count() - 1;
}

Filter* CreateFilterInstance(int64_t index) {
    if (index == -1) index = GetDefaultFilterIndex();
    // An index of -1 that resolved to -1 (empty registry) fails this check and yields null.
    if (index < 0 || index >= s_filterRegistry.Count()) return nullptr;
    Filter* instance = GetFilter(index)->Clone();
    if (instance) instance->ApplyDefaultPreset();
    return instance;
}

void SaveDefaultPresetNames() {
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    if (!config) return;
    for (Filter* method : s_filterRegistry) {
        config->SetPath("/Resize Methods/" + method->GetKey());
        const wxString name = method->GetDefaultPresetName();
        // An empty name removes any stored entry, so a stale name is not read back by LoadConfig
        // at the next start.
        if (!name.empty())
            config->Write("DefaultPreset", name);
        else if (config->HasEntry("DefaultPreset"))
            config->DeleteEntry("DefaultPreset", true);
    }
}

void DestroyFilters() {
    // Every method releases its tables before any method is deleted.
    for (int64_t i = s_filterRegistry.Count() - 1; i >= 0; --i) GetFilter(i)->ReleaseTables();
    for (int64_t i = s_filterRegistry.Count() - 1; i >= 0; --i) delete GetFilter(i);
    // The registry is emptied, so the next RegisterFilter call creates a new preview cache.
    s_filterRegistry.RemoveAll();
    delete s_previewCache;
    s_previewCache = nullptr;
}

PreviewCache* GetPreviewCache() { return s_previewCache; }
