// The application's start of the graphics filter library and its registry of
// filters.
//
// Every resize job holds an apGfxLibrary: the first one alive registers the
// built-in filters (in the fixed order of libs/gfxlib/builtinfilters.h), the
// last one to go removes them. Jobs are made and deleted on the main thread,
// so start and release take no lock; runs only read the registry. The
// address of a job's apGfxLibrary is the library handle passed around; the
// registry operations accept it and do not use it.
#pragma once

#include <cstdint>

#include "base/lists.h"
#include "libs/gfxlib/filterdescription.h"
#include "libs/gfxlib/gfxfilter.h"

class apGfxLibrary {
public:
    apGfxLibrary();
    apGfxLibrary(const apGfxLibrary&) = delete;
    apGfxLibrary& operator=(const apGfxLibrary&) = delete;
    ~apGfxLibrary();

    // Registers a filter under the next number; the text must outlive the
    // registration. A name replaces the description's own. The factory may
    // be null (a filter not built yet).
    static void AddFilter(GfxFilterFactory factory, const char* description, const char* name = nullptr);
    // Null for an unregistered number or a filter without a factory.
    static GfxFilter* CreateFilter(apGfxLibrary* handle, GfxFilterHost* host, int32_t number, int32_t threadIndex);
    static void DeleteFilter(apGfxLibrary* handle, GfxFilter* filter);
    // Gives the host the filter's description (and so its default parameters);
    // nothing for an unregistered number.
    static void LoadDescription(apGfxLibrary* handle, GfxFilterHost* host, int32_t number);
    // Null for an unregistered number.
    static const FilterDescription* GetRecord(int32_t number);

    static int32_t GetRegisteredCount();
    static int32_t GetReferenceCount();
    // The registry's listing: each filter's params text and its default values
    // as "name=value" lines.
    static const Strings& GetParamsTexts();
    static const Strings& GetDefaultTexts();
};

// Calls add(factory, description, no name) for each built-in filter in order.
void RegisterGfxFilters(void (*add)(GfxFilterFactory, const char*, const char*));
