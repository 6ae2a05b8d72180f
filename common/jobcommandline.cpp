/*
 * Builds wxWidgets parser tables for the job's options and for the run-mode switches. The format
 * and method options get help text built at run time, listing each codec's extensions and each
 * resize filter with the default marked. It also wraps a value in quotes so that the toolkit's
 * split reads it back as one argument. CanQuoteCommandLineValue tells whether that quoting leaves
 * the value unchanged.
 */
#include "common/jobcommandline.h"

#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "formats/codec.h"

namespace {

constexpr int kOptional = wxCMD_LINE_PARAM_OPTIONAL;

// Ends with a wxCMD_LINE_NONE entry, as the parser requires. Input is mandatory, so parsing fails
// without -i.
const wxCmdLineEntryDesc s_jobOptions[] = {
    {wxCMD_LINE_SWITCH, "?", "help", "Show this help message", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_SWITCH, "test", "test",
     "Go into test mode. This merely shows output information given the input. It doesn't perform the resizing",
     wxCMD_LINE_VAL_NONE, kOptional},
    {wxCMD_LINE_OPTION, "i", "input", "Input file", wxCMD_LINE_VAL_STRING, wxCMD_LINE_OPTION_MANDATORY},
    {wxCMD_LINE_OPTION, "o", "output", "Output file", wxCMD_LINE_VAL_STRING, kOptional},
    {wxCMD_LINE_OPTION, "d", "directory", "Output directory", wxCMD_LINE_VAL_STRING, kOptional},
    {wxCMD_LINE_SWITCH, "ow", "overwrite", "Overwrite existing files. (Default is to not overwrite existing files)",
     wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, "w", "width",
     "Pixel width of output image (By default in pixels, append a % for pixel-percentage)", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "h", "height",
     "Pixel height of output image (By default in pixels, append a % for pixel-percentage)", wxCMD_LINE_VAL_STRING,
     0},
    {wxCMD_LINE_OPTION, "printw", "printwidth", "Printing width of output file", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "printh", "printheight", "Printing height of output file", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "res", "resolution", "Resolution of the image in DPI", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "crop", "Cropping rectangle (in the format \"x;y;w;h\", with values in range [0,1]",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, nullptr, "fliphorz", "Flip the image horizontally", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, nullptr, "rotate", "Rotate the image", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, "nw", "nowindow", "Don't open a command window", wxCMD_LINE_VAL_NONE, kOptional},
    {wxCMD_LINE_SWITCH, "x", "exit", "Exit when done resizing", wxCMD_LINE_VAL_NONE, kOptional},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

// AddJobOptions does not add these switches; GetRunModeSwitchTable hands them to callers.
const wxCmdLineEntryDesc s_runModes[] = {
    {wxCMD_LINE_SWITCH, "nor", "normal", "Start in normal mode", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "wiz", "wizard", "Start in Wizard mode", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "batch", "batch", "Start in Batch mode", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "exp", "export", "Start in Export mode", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "cmd", "cmdline", "Start in command line mode", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

}  // namespace

const wxCmdLineEntryDesc* GetJobOptionTable() { return s_jobOptions; }

const wxCmdLineEntryDesc* GetRunModeSwitchTable() { return s_runModes; }

wxString GetFormatOptionHelp() {
    wxString formats = "Output format. Can be:\n";
    for (FormatCodec* codec : GetFormatCodecs()) {
        // One help line per codec, with its extensions joined by ", ": a codec listing jpg and
        // jpeg gives a tab-indented "jpg, jpeg" line.
        const Strings extensions = codec->GetExtensionList();
        formats += "\t\t\t" + wxString::FromUTF8(extensions.Join(", ").c_str()) + "\n";
    }
    return formats;
}

wxString GetMethodOptionHelp() {
    wxString methods = "Resizing method that will be used. Can be:\n";
    const int64_t count = GetFilterCount();
    // Indices with no filter are skipped. Only the line whose index equals GetDefaultFilterIndex
    // gets " [Default]".
    for (int64_t i = 0; i < count; ++i) {
        const Filter* method = GetFilter(i);
        if (!method) continue;
        methods += "\t\t\t" + method->GetKey() + " (" + method->GetName() + ")";
        if (i == GetDefaultFilterIndex()) methods += " [Default]";
        methods += "\n";
    }
    return methods;
}

void AddJobOptions(wxCmdLineParser& parser) {
    // The fixed table is set first. The three options whose help is built at run time are then
    // added on top, since their text cannot live in the static table.
    parser.SetDesc(s_jobOptions);
    parser.AddOption("f", "format", GetFormatOptionHelp(), wxCMD_LINE_VAL_STRING, kOptional);
    parser.AddOption("m", "method", GetMethodOptionHelp(), wxCMD_LINE_VAL_STRING, kOptional);
    parser.AddOption("s", "settings", "Resize method specific settings", wxCMD_LINE_VAL_STRING, kOptional);
}

bool CanQuoteCommandLineValue(const wxString& value) {
    size_t backslashes = 0;
    // Tracks the run of backslashes before each character. A quote after an even run, including
    // none, would end a quoted value, so the value cannot pass through unchanged. Example: a\"b
    // gives true, a"b gives false.
    for (const wxUniChar c : value) {
        if (c == '"' && backslashes % 2 == 0) return false;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return true;
}

wxString QuoteCommandLineValue(const wxString& value) {
    // The toolkit's split keeps every backslash, and a quote stays in the
    // value only behind an odd run of them. So the value goes between quotes
    // as it is, but for a closing run of backslashes, which follows the
    // closing quote so that it cannot make that quote part of the value.
    size_t end = value.length();
    while (end > 0 && value[end - 1] == '\\') --end;
    wxString out = "\"";
    size_t backslashes = 0;
    for (size_t i = 0; i < end; ++i) {
        const wxUniChar c = value[i];
        // A quote that would end the value gets a backslash: the value stays
        // one, though it then reads back with that backslash.
        if (c == '"' && backslashes % 2 == 0) out += '\\';
        // Resets to zero on any other character, so only the run directly before a quote counts.
        backslashes = c == '\\' ? backslashes + 1 : 0;
        out += c;
    }
    return out + "\"" + value.substr(end);
}
