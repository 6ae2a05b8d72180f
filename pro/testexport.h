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

// When the environment holds a test export line, every message from here on
// goes to stderr, errors and warnings marked "test export: error: " and
// "test export: warning: " for the test to fail on: an unattended run must
// never wait on a message box nobody answers. Call it before anything can
// log: first in the application's start (the toolkit replaces any log
// target set before its entry has made the application).
void InstallTestExportLog();

// True when the environment holds a test export line: the export is queued
// behind the posted open, and the caller must not ask questions of its own.
bool QueueTestExport(TesselApp* app);

#endif
