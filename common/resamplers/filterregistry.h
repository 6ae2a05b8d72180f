// The process-wide registry of resize-method prototypes, in registration
// order, and the preview cache that lives as long as the registry.
#pragma once

#include <cstdint>

class Filter;
class PreviewCache;
class wxConfigBase;

// Registers a prototype (the registry owns it): sets up its tables and
// presets, reads its stored default preset and custom presets from the
// configuration object when one is given, and gives it its default preset's
// values. The first registration into an empty registry creates the preview
// cache. A method already registered is left alone.
void RegisterFilter(Filter* method, wxConfigBase* config);
int64_t GetFilterCount();
// The index must be below the count.
Filter* GetFilter(int64_t index);
// The last registered of the preferred methods ('tsmx', then 'tsxl', then
// 'tess'); else the last registered method; -1 for an empty registry.
int64_t GetDefaultFilterIndex();
// A clone of the prototype at the index (-1: the default method) with its
// default preset's values, owned by the caller; null for an index outside
// the registry or when allocation fails.
Filter* CreateFilterInstance(int64_t index);
// Stores every method's default preset name (at exit).
void SaveDefaultPresetNames();
// Releases every method's tables, last registered first, deletes the
// prototypes and the preview cache.
void DestroyFilters();
// The preview cache of the registered methods; null while none is registered.
PreviewCache* GetPreviewCache();
