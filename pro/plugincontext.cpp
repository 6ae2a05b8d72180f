/*
 * Builds the context of one export from the module-wide record and globals, and turns the host's
 * length-prefixed document name into a string.
 */
#include "pro/plugincontext.h"

#include <wx/strconv.h>

#include <memory>

#include "base/pixelformat.h"
#include "libs/wxkr/translate.h"
#include "pro/pluginentry.h"
#include "pro/pspluginreader.h"

bool PluginContext::Init(PluginGlobals* globals, ExportRecord* record) {
    m_globals = globals;
    PixelFormat format;
    // With no record, or a host format the table does not map, exportBadMode goes to the host
    // through the globals' result slot when both exist.
    if (!record || !GetHostPixelFormat(format)) {
        if (globals && globals->result) *globals->result = exportBadMode;
        return false;
    }
    m_documentName = wxFileName(HostDocumentName(record->filename));
    return true;
}

PluginContext* CreatePluginContext() {
    auto context = std::make_unique<PluginContext>();
    // When Init fails, the unique_ptr frees the context; on success, release hands ownership to
    // the caller.
    if (!context->Init(GetPluginGlobals(), GetExportRecord())) return nullptr;
    return context.release();
}

wxString HostDocumentName(const uint8_t* lengthPrefixed) {
    const size_t length = lengthPrefixed ? lengthPrefixed[0] : 0;
    if (length == 0) return wxString(Translate(L"Untitled"));
    const char* bytes = reinterpret_cast<const char*>(lengthPrefixed + 1);
    wxString name = wxString::FromUTF8(bytes, length);
    // FromUTF8 yields an empty string for invalid UTF-8, so the same bytes are then read as
    // Latin-1, one character per byte.
    if (name.empty()) name = wxString(bytes, wxConvISO8859_1, length);
    return name;
}
