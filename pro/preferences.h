// The stored preferences read at start-up: the format options, the disabled
// built-in presets and the processing settings.
#pragma once

#include <wx/string.h>

class Filter;

// The format options, then the disabled presets; after the methods are registered.
void LoadPreferences();
// Every registered method's "DisabledPresets", in registration order.
void LoadDisabledPresets();
void LoadMethodDisabledPresets(Filter* method);
// "/Processing/": the thread counts (negative counts 0) and the priorities.
void LoadProcessingSettings();
// "Low" 1, "Normal" 3, "High" 5, compared case-sensitively; anything else 1.
int PriorityClassOf(const wxString& text);
