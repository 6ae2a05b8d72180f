// The program's command pictures (64 x 64 PNG blocks for the toolbar) and the
// window icon in four sizes.
#pragma once

#include <wx/iconbndl.h>

#include "libs/wxkr/guiutils.h"

extern const EmbeddedBlock embedded_tool_open;
extern const EmbeddedBlock embedded_tool_save;
extern const EmbeddedBlock embedded_tool_preview;
extern const EmbeddedBlock embedded_tool_preferences;
extern const EmbeddedBlock embedded_tool_help;
extern const EmbeddedBlock embedded_tool_about;
extern const EmbeddedBlock embedded_tool_links;
extern const EmbeddedBlock embedded_tool_print;

// The window icon at 16, 32, 48 and 64 pixels.
wxIconBundle GetWindowIcons();
