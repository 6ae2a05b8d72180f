// The job command line's option tables for the toolkit's parser, and the
// quoting of a file name inside a job command line.
#pragma once

#include <wx/cmdline.h>
#include <wx/string.h>

// The job options (source, output, sizes, edits and run flags), ended by an
// entry of kind wxCMD_LINE_NONE.
const wxCmdLineEntryDesc* GetJobOptionTable();
// The run-mode switches (normal, wizard, batch, export, command line).
const wxCmdLineEntryDesc* GetRunModeSwitchTable();
// The job options, then "format", "method" and "settings" with help texts
// listing the registered codecs and methods.
void AddJobOptions(wxCmdLineParser& parser);
// The help texts of "format" and "method": one line per registered codec
// (its extensions) and per method (key, name, " [Default]" on the default).
wxString GetFormatOptionHelp();
wxString GetMethodOptionHelp();

// The value quoted so that the toolkit's DOS-style split reads it back as one
// value, unchanged where CanQuoteCommandLineValue is true. That split cannot
// give back a double quote unless an odd number of backslashes stands before
// it; such a value still reads back as one value, with a backslash added.
bool CanQuoteCommandLineValue(const wxString& value);
wxString QuoteCommandLineValue(const wxString& value);
