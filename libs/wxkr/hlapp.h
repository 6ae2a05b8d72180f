// The maker's application bases: hlApp (start-up switches, event blocking,
// the busy hook, titles and the settings table) and krImageApp (the size
// panels' units and the image operations every image program offers).
#pragma once

#include <wx/app.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>

#include "libs/wxkr/appinfo.h"
#include "libs/wxkr/appshell.h"
#include "libs/wxkr/imagefiledialogs.h"

class krSettingsTable;
class wxWindow;

// Carries a function and its argument to the main thread.
class hlCallFunctionEvent : public wxEvent {
public:
    using Function = bool (*)(void* argument);

    hlCallFunctionEvent(Function function = nullptr, void* argument = nullptr);
    wxEvent* Clone() const override { return new hlCallFunctionEvent(*this); }

    Function GetFunction() const { return m_function; }
    void* GetArgument() const { return m_argument; }

private:
    Function m_function;
    void* m_argument;
};

wxDECLARE_EVENT(hlEVT_CALL_FUNCTION, hlCallFunctionEvent);

// The result of the last function a call-function event ran.
bool GetCallFunctionResult();

class hlApp : public wxApp {
public:
    hlApp();
    ~hlApp() override;

    bool OnInit() override;
    int FilterEvent(wxEvent& event) override;
    int MainLoop() override;

    // The real start-up; true runs the main loop.
    virtual bool OnInitApp() = 0;
    // Default: the toolkit's application display name.
    virtual wxString GetProductName() const;
    // The window dialogs are parented on. Default: the toolkit's top window.
    virtual wxWindow* GetTopFrame() const;
    virtual int GetProductId() const = 0;
    virtual wxString GetVersionString() const { return wxString(); }
    // Names the settings store's update-check scope; empty: none.
    virtual wxString GetConfigAppName() const { return wxString(); }

    void ConfigAppName(wxString& name) const { name = GetConfigAppName(); }

    // Vendor, a space and the product name ("Halvaro Amplora Pro").
    wxString GetFullProductName() const;
    // The version without a trailing ".0"; the running version when empty.
    wxString GetDisplayVersion(const wxString& version) const;
    wxString GetTitleName() const;
    bool ShowsVersion() const { return m_showVersion; }
    bool IsLinksToolHidden() const;
    bool IsJostrelApp() const;

    // Window-free forms of the text operations.
    static wxString DisplayVersionOf(const wxString& version, const wxString& running);
    static wxString TitleNameOf(const wxString& fullProductName, bool showVersion, const wxString& displayVersion);
    // Whether the first argument after the program name is "--noversion".
    static bool HasNoVersionSwitch(int argc, const wxString* argv);
    // -1 process, 0 ignore.
    static int FilterEventFor(const wxEvent& event, int32_t blockAll, int32_t blockCommands);

    bool OnBusyHook(bool begin);
    void BlockCommands() { ++m_blockCommands; }
    void UnblockCommands() { --m_blockCommands; }
    int32_t GetBlockCommandsCount() const { return m_blockCommands; }
    int32_t GetBlockAllCount() const { return m_blockAll; }

    krSettingsTable* GetSettingsTable() const { return m_settings; }

protected:
    void OnCallFunctionEvent(hlCallFunctionEvent& event);
    // Takes ownership.
    void SetSettingsTable(krSettingsTable* table);
    // The answers of the shell's windows and of the settings store come from
    // this object while it lives.
    void InstallApplicationFacts();
    // Puts the previous answers back; the most derived destructor calls it
    // while its overrides still answer.
    void RemoveApplicationFacts();

private:
    class Shell;
    class Info;

    krSettingsTable* m_settings = nullptr;
    int32_t m_blockAll = 0;
    int32_t m_blockCommands = 0;
    bool m_busyOpen = false;
    bool m_showVersion = true;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<Info> m_info;
    const ApplicationShell* m_previousShell = nullptr;
    const ApplicationInfo* m_previousInfo = nullptr;
    bool m_factsInstalled = false;
};

// The Open and Save As dialogs come with the file-dialog mix-in.
class krImageApp : public hlApp, public krImageFileDialogs {
public:
    krImageApp() = default;

    virtual void OpenImage(const wxString& path, bool flag) = 0;
    virtual void ShowToolBar(int /*iconSize*/) {}
    virtual bool PrintCurrentImage() { return false; }
    virtual bool SaveTempImage(wxString& fileName, wxWindow*& window) = 0;

    // The about dialog with the product name and the display version.
    void ShowAboutDialog(wxWindow* parent, const wxString& fullProductName);

    int GetOriginalPrintUnit() const { return m_originalPrintUnit; }
    void SetOriginalPrintUnit(int unit) { m_originalPrintUnit = unit; }
    int GetOriginalDensityUnit() const { return m_originalDensityUnit; }
    void SetOriginalDensityUnit(int unit) { m_originalDensityUnit = unit; }
    int GetPixelUnit() const { return m_pixelUnit; }
    void SetPixelUnit(int unit) { m_pixelUnit = unit; }
    int GetPrintUnit() const { return m_printUnit; }
    void SetPrintUnit(int unit) { m_printUnit = unit; }
    int GetDensityUnit() const { return m_densityUnit; }
    void SetDensityUnit(int unit) { m_densityUnit = unit; }
    bool PrintsByItself() const { return m_printsByItself; }

protected:
    int m_originalPrintUnit = 0;
    int m_originalDensityUnit = 0;
    int m_pixelUnit = 0;
    int m_printUnit = 0;
    int m_densityUnit = 0;
    bool m_printsByItself = false;
};
