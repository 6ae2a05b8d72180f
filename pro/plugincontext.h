// One export: the host document's name and the globals through which the
// host's result is set. There is no host window on this platform, so the
// context has no window wrapper and disables nothing.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>

#include "platform/pluginhost.h"

struct PluginGlobals;
class wxWindow;

class PluginContext {
public:
    PluginContext() = default;
    PluginContext(const PluginContext&) = delete;
    PluginContext& operator=(const PluginContext&) = delete;
    ~PluginContext() = default;

    // False, with -30201 given to the host, when the image's format is not one
    // the reader serves.
    bool Init(PluginGlobals* globals, ExportRecord* record);

    const wxFileName& GetDocumentName() const { return m_documentName; }
    // The parent for the main frame and dialogs: none here.
    wxWindow* GetHostWindow() const { return nullptr; }
    PluginGlobals* GetGlobals() const { return m_globals; }

private:
    wxFileName m_documentName;
    PluginGlobals* m_globals = nullptr;
};

// The context of the current export from the module-wide record and globals;
// null when it cannot be initialised.
PluginContext* CreatePluginContext();

// The host's length-prefixed name: UTF-8, or Latin-1 when it is not valid
// UTF-8; the translated "Untitled" when empty.
wxString HostDocumentName(const uint8_t* lengthPrefixed);
