// The image file dialogs' filters, taken from the codec registry.
#pragma once

#include "libs/wxkr/imagefiledialogs.h"

// Lives for the process; the application installs it while it runs.
const krImageFileDialogs::FormatFilters& CodecFormatFilters();
