// The plug-in module's entry: PluginMain with the export selectors, the
// globals the host keeps between calls, the module-wide pointers of the
// current call and the start routine that runs the application inside one
// host call.
#pragma once

#include <cstdint>

#include "platform/pluginhost.h"

class PluginContext;

// Kept by the host in its data slot between selectors.
struct PluginGlobals {
    int16_t* result;          // the host's result of the current call
    ExportRecord* parameters;  // the record of the current call
    uint8_t initialised;
    uint64_t reserved;
};
static_assert(sizeof(PluginGlobals) == 32);

// The work of the module's PluginMain (pro/module/module.cpp): one host call.
// No exception leaves it: an allocation failure gives -108, anything else a
// general error.
void HandlePluginCall(int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result) noexcept;

void InitGlobals(PluginGlobals* globals);
// Remembers the record; switches to 32-bit coordinates when the host has them.
void SetExportRecord(ExportRecord* record);
// True until a host has given an export record.
bool IsStandaloneMode();
// Whether rectangles and sizes go through the 32-bit fields.
bool IsUsing32BitCoordinates(const ExportRecord* record);

// Runs the application inside the call (about mode when the about record is
// given) and releases the suites acquired meanwhile.
void RunPluginApplication(PluginGlobals* globals, AboutRecord* about);

ExportRecord* GetExportRecord();
PluginGlobals* GetPluginGlobals();
AboutRecord* GetAboutRecord();
PluginContext* GetPluginContext();
void SetPluginContext(PluginContext* context);
// Sets the host's result of the current call (nothing outside one).
void SetHostResult(int16_t result);

// The requested rectangle in the field set in use.
void SetRequestRect(ExportRecord* record, const VRect& rect);
// All four sides 0: no more data is wanted.
void ClearRequestRect(ExportRecord* record);

// The toolkit's entry as RunPluginApplication calls it (wxEntry with no
// arguments); replaceable so that the protocol can be driven in-process.
using ToolkitEntryProc = int (*)();
ToolkitEntryProc SetToolkitEntry(ToolkitEntryProc entry);
// How often the toolkit's build check ran in this module.
int GetToolkitBuildCheckCount();
