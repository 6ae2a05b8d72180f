// The application object: the product line's base (documents), the product's
// application with its start-up in the host's two call modes, its services
// to the windows, and the concrete object the toolkit creates.
#pragma once

#include <wx/cmdline.h>
#include <wx/docview.h>
#include <wx/string.h>

#include <memory>
#include <vector>

#include "libs/wxkr/hlapp.h"
#include "libs/wxkr/printing.h"
#include "pro/batchdoc.h"

class FilterDoc;
class MainFrame;
class hlCommandProcessor;
class hlWXPrinter;
class PluginContext;
class wxConfigBase;

// Single-document, and without the toolkit's own set-up (file history and
// its menu), which the application does not use. The toolkit reads no flag
// today; 1 is its single-document value.
class apDocManager : public wxDocManager {
public:
    static constexpr long kSingleDocument = 1;
    apDocManager() : wxDocManager(kSingleDocument, false) {}
};

class apDocTemplate : public wxDocTemplate {
public:
    explicit apDocTemplate(wxDocManager* manager);
};

// The main frame's view of the batch document: keeps the Edit menu and the
// enabled commands current.
class apFrameView : public wxView {
public:
    explicit apFrameView(MainFrame* frame) : m_frame(frame) {}
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;
    // Save As, Preview and Print enabled for exactly one document, in the
    // menus and on the toolbar (also a rebuilt one).
    void ApplyCommandStates();

private:
    MainFrame* m_frame;
};

class apAppBase : public krImageApp {
public:
    apAppBase() = default;

    // A new job document owned by the caller, its owner the batch document.
    FilterDoc* CreateDocument(wxDocument* batchDoc);
    apDocManager* GetDocManager() const { return m_docManager; }
    // The main frame deletes the manager when it closes.
    void DeleteDocManager();

protected:
    apDocManager* m_docManager = nullptr;
};

class TesselApp : public apAppBase {
public:
    TesselApp();
    ~TesselApp() override;

    bool OnInitApp() override;
    int OnExit() override;

    wxWindow* GetTopFrame() const override;
    int GetProductId() const override { return 8; }
    wxString GetVersionString() const override { return "3.5.0"; }

    void OpenImage(const wxString& path, bool flag) override;
    // The current result in a new temporary TIFF file, and the window the
    // print program is to sit on (pro/appprinting.cpp).
    bool SaveTempImage(wxString& fileName, wxWindow*& window) override;
    // The current result in the print preview window.
    bool PrintCurrentImage() override;
    // Made on first use, parented on the top frame.
    hlWXPrinter* GetPrinter();

    int GetRunMode() const { return m_runMode; }
    wxString GetRunModeName(int index) const;
    void ParseRunMode();

    MainFrame* GetMainFrame() const { return m_mainFrame; }
    BatchDoc* GetBatchDoc() const { return m_batchDoc; }
    // The application's undo history, created on first use (unlimited).
    hlCommandProcessor* GetCommandProcessor();
    int GetDocumentCount() const;
    FilterDoc* GetCurrentDocument() const;
    wxCmdLineParser& GetCommandLineParser() { return *m_parser; }
    const wxString& GetUpgradeNote() const { return m_upgradeNote; }
    int GetExitCallCount() const { return m_exitCalls; }

    void SetBatchDoc(BatchDoc* doc);
    void StopPreview();
    void PostCheckForUpdates();
    void CheckForUpdates();

    wxString GetFrameTitle() const;
    void UpdateFrameTitle();
    wxString GetAboutText() const;
    wxString GetVersionText() const { return GetVersionString(); }
    wxString GetCachedVersionText();
    static wxString GetBuildDate();
    static wxString GetHostFormatName() { return "plugin"; }

    // Called by the main frame as it closes: it deletes the batch document
    // and the document manager, and is gone.
    void OnMainFrameClosed();

private:
    void OnOpenDocumentEvent(wxCommandEvent& event);
    void DescribeCommandLine();
    friend void PostOpenDocument(TesselApp* app, const wxString& path, bool flag);

    MainFrame* m_mainFrame = nullptr;
    hlCommandProcessor* m_commandProcessor = nullptr;
    std::unique_ptr<wxCmdLineParser> m_parser;
    BatchDoc* m_batchDoc = nullptr;
    int m_runMode = 1;
    wxString m_cachedVersion;
    wxString m_upgradeNote;
    int m_exitCalls = 0;
    const FormatFilters* m_previousFormatFilters = nullptr;
    bool m_codecsRegistered = false;
    bool m_methodsRegistered = false;
    std::unique_ptr<hlWXPrinter> m_printer;
};

class Apx2App : public TesselApp {
public:
    wxString GetProductName() const override { return "Amplora Pro"; }
};

// The toolkit's application factory: build check, then a new Apx2App.
wxAppConsole* wxCreateApp();

// The running application; null outside a start.
TesselApp* GetTesselApp();
inline TesselApp& wxGetApp() { return *GetTesselApp(); }

// Queues the opening of the path; handled once the main loop runs.
void PostOpenDocument(TesselApp* app, const wxString& path, bool flag);

// Stops the main frame's preview for as long as the outermost guard lives.
class PreviewSuspender {
public:
    PreviewSuspender();
    ~PreviewSuspender();
    PreviewSuspender(const PreviewSuspender&) = delete;
    PreviewSuspender& operator=(const PreviewSuspender&) = delete;

private:
    bool m_acting = false;
};

// Registers the eleven resize methods in their fixed order.
void RegisterResizeMethods(wxConfigBase* config);
// The toolkit's image handlers, then TIFF, PNG, JPEG, BMP, TGA and GIF.
void RegisterStandardCodecs();

// The main window's eight settings in the product scope.
wxString ReadAppSetting(int index, const wxString& defaultValue);
bool ReadAppSettingBool(int index, bool defaultValue);
void WriteAppSetting(int index, const wxString& value);
void WriteAppSettingBool(int index, bool value);

// 22: the running program's folder; other products: their installation folder.
wxString GetProductFolder(int productId);
// The plug-in module's own file.
wxString GetModuleFilePath();
// The Help menu item's label.
wxString GetHelpMenuLabel();
