/*
 * Runs each host call. HandlePluginCall turns exceptions into result codes around DoPluginMain.
 * DoPluginMain handles about calls at once. Other calls get locked globals holding the result
 * pointer and record, publish the record through SetExportRecord, then act on the selector. The
 * module-wide pointers below are what the context, reader and host-result code read through the
 * getters. The export record stays set after a call, while globals and the about record exist only
 * while RunPluginApplication runs the toolkit.
 */
#include "pro/pluginentry.h"

#include <wx/app.h>
#include <wx/init.h>

#include <new>

#include "base/memroutines.h"
#include "platform/hostutils.h"
#include "pro/hostsuites.h"
#include "pro/pluginapp.h"
#include "pro/pspluginreader.h"

namespace {

// Prepare lowers the host's maxData to this, and PsPluginDecoder::Open divides maxData by one
// row's bytes to size its strips.
constexpr int32_t kMaxDataLimit = 524288;

// Never cleared, so IsStandaloneMode stays false once any export record has arrived.
ExportRecord* s_exportRecord = nullptr;
PluginGlobals* s_globals = nullptr;
AboutRecord* s_about = nullptr;
PluginContext* s_context = nullptr;
// The toolkit's build check runs on the first RunPluginApplication only; the count lets callers
// confirm that.
bool s_buildChecked = false;
int s_buildCheckCount = 0;

int RunToolkitEntry() {
    int argc = 0;
    // argc 0 with a null argv; the application object comes from the initializer installed just
    // before.
    return wxEntry(argc, static_cast<char**>(nullptr));
}

ToolkitEntryProc s_toolkitEntry = RunToolkitEntry;

// Unlocks the globals when the call ends, also when an exception passes.
class GlobalsLock {
public:
    GlobalsLock(const HandleProcs* procs, const intptr_t* data) : m_procs(procs), m_data(data) {}
    GlobalsLock(const GlobalsLock&) = delete;
    GlobalsLock& operator=(const GlobalsLock&) = delete;
    // Unlocks with the same procs and data slot that AllocateGlobals used.
    ~GlobalsLock() { UnlockGlobals(m_procs, m_data); }

private:
    const HandleProcs* m_procs;
    const intptr_t* m_data;
};

class SuiteRelease {
public:
    SuiteRelease() = default;
    SuiteRelease(const SuiteRelease&) = delete;
    SuiteRelease& operator=(const SuiteRelease&) = delete;
    // Releases every host suite acquired while the application ran, also when an exception leaves
    // the run.
    ~SuiteRelease() { ReleaseHostSuites(); }
};

void DoPluginMain(int16_t selector, void* block, intptr_t* data, int16_t* result) {
    if (selector == exportSelectorAbout) {
        // Without its record the call would run as an export, on whatever
        // export record an earlier call left.
        auto* about = static_cast<AboutRecord*>(block);
        if (!about) {
            *result = kPluginGeneralError;
            return;
        }
        SetHostBasicSuite(about->sSPBasic);
        RunPluginApplication(nullptr, about);
        return;
    }
    auto* record = static_cast<ExportRecord*>(block);
    if (!record) {
        *result = kPluginGeneralError;
        return;
    }
    // The basic suite must be set before anything below asks the host for a suite.
    SetHostBasicSuite(record->sSPBasic);
    bool isNew = false;
    auto* globals =
        static_cast<PluginGlobals*>(AllocateGlobals(record->handleProcs, data, sizeof(PluginGlobals), &isNew));
    if (!globals) {
        *result = memFullErr;
        return;
    }
    // Declared after the null check, so a failed allocation is never unlocked.
    GlobalsLock lock(record->handleProcs, data);
    // Only a fresh block is initialised; globals kept by the host between selectors keep their
    // fields.
    if (isNew) InitGlobals(globals);
    // The result pointer is refreshed on every call, so SetHostResult writes into this call's
    // slot.
    globals->result = result;
    globals->parameters = record;
    *result = noErr;
    // Must precede the switch: the context and reader fetch the record through GetExportRecord
    // during Start.
    SetExportRecord(globals->parameters);

    switch (selector) {
        case exportSelectorStart:
            RunPluginApplication(globals, nullptr);
            break;
        case exportSelectorContinue:
            // The image is read inside Start through advanceState, so a Continue asks for nothing
            // more.
            ClearRequestRect(record);
            break;
        case exportSelectorPrepare:
            if (record->maxData > kMaxDataLimit) record->maxData = kMaxDataLimit;
            break;
        default:
            break;
    }
}

}  // namespace

void HandlePluginCall(int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result) noexcept {
    int16_t ignored = 0;
    // A null result pointer is swapped for a local, so the code below never writes through null.
    if (!result) result = &ignored;
    try {
        DoPluginMain(selector, pluginParamBlock, data, result);
    } catch (const std::bad_alloc&) {
        *result = memFullErr;
    } catch (...) {
        *result = kPluginGeneralError;
    }
}

void InitGlobals(PluginGlobals* globals) {
    globals->initialised = 1;
    globals->reserved = 0;
}

void SetExportRecord(ExportRecord* record) {
    s_exportRecord = record;
    // Opts into the 32-bit fields whenever the host offers them, so large images need not fit
    // 16-bit coordinates.
    if (record && record->HostSupports32BitCoordinates) record->PluginUsing32BitCoordinates = 1;
}

bool IsStandaloneMode() { return s_exportRecord == nullptr; }

bool IsUsing32BitCoordinates(const ExportRecord* record) {
    return record->HostSupports32BitCoordinates && record->PluginUsing32BitCoordinates;
}

void RunPluginApplication(PluginGlobals* globals, AboutRecord* about) {
    SuiteRelease release;
    s_globals = globals;
    // Guarded by the flag, not the count, so the check runs once per loaded module.
    if (!s_buildChecked) {
        s_buildChecked = true;
        ++s_buildCheckCount;
        wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Amplora Export plug-in");
    }
    // The module's instance handle has no use here: resources are not loaded
    // from the library on this platform.
    s_about = about;
    // The host's document is held already, by the same machine: what the
    // module holds comes on top of it. One the budget cannot cover is left
    // uncounted.
    ImageMemoryClaim hostDocument;
    if (globals) (void)hostDocument.Take(GetHostImageBytes());
    InstallPluginAppFactory();
    s_toolkitEntry();
    // Cleared so that SetHostResult after the call writes nothing and GetAboutRecord reports no
    // about mode.
    s_globals = nullptr;
    s_about = nullptr;
}

ExportRecord* GetExportRecord() { return s_exportRecord; }
PluginGlobals* GetPluginGlobals() { return s_globals; }
AboutRecord* GetAboutRecord() { return s_about; }
PluginContext* GetPluginContext() { return s_context; }
void SetPluginContext(PluginContext* context) { s_context = context; }

void SetHostResult(int16_t result) {
    if (s_globals && s_globals->result) *s_globals->result = result;
}

void SetRequestRect(ExportRecord* record, const VRect& rect) {
    if (IsUsing32BitCoordinates(record)) {
        record->theRect32 = rect;
    } else {
        // The 16-bit fields take each side narrowed to int16_t.
        record->theRect.top = static_cast<int16_t>(rect.top);
        record->theRect.left = static_cast<int16_t>(rect.left);
        record->theRect.bottom = static_cast<int16_t>(rect.bottom);
        record->theRect.right = static_cast<int16_t>(rect.right);
    }
}

void ClearRequestRect(ExportRecord* record) { SetRequestRect(record, VRect{0, 0, 0, 0}); }

ToolkitEntryProc SetToolkitEntry(ToolkitEntryProc entry) {
    ToolkitEntryProc previous = s_toolkitEntry;
    // Null restores wxEntry, matching SetPluginAppFactory.
    s_toolkitEntry = entry ? entry : RunToolkitEntry;
    return previous;
}

int GetToolkitBuildCheckCount() { return s_buildCheckCount; }
