// The test build's unattended export: a job command line from the
// environment, applied to the opened host image and saved through the main
// window's save road. Compiled only with AMPLORA_TEST_HOOKS.
#pragma once

#ifdef AMPLORA_TEST_HOOKS

#include <wx/string.h>

class FilterDoc;
class TesselApp;

// Parses the job command line with the application's job options and
// applies it to the document: crop, flip, quarter turns, then the size
// values, the method and its settings. False with the reason when an
// option or a value is not understood (the document may be half changed).
bool ApplyJobCommandLine(FilterDoc& doc, const wxString& line, wxString& output, wxString& format, wxString& error);

// True when the environment holds a test export line: the export is queued
// behind the posted open, and the caller must not ask questions of its own.
bool QueueTestExport(TesselApp* app);

#endif
