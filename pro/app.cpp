/*
 * Starts and stops the application object and serves its windows. The constructor sets names,
 * units, the settings table and the format filters. OnInitApp registers the codecs and resize
 * methods, builds the main frame with a new batch document, and queues the first open. The
 * destructor undoes those steps, removing documents before the registries they depend on. Job
 * documents come from a document manager built on first use and are handed to the batch document
 * as its single document, which then updates all views; apFrameView answers by enabling commands
 * only for exactly one document.
 */
#include "pro/app.h"
#include "pro/testexport.h"

#include <dlfcn.h>

#include <wx/cmdproc.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "base/filesys.h"
#include "base/threads.h"
#include "common/filterdoc.h"
#include "common/jobcommandline.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "common/resamplers/generalinterpolation.h"
#include "common/resamplers/gfxfiltermethod.h"
#include "common/resamplers/tessel.h"
#include "formats/bmp.h"
#include "formats/codec.h"
#include "formats/gif.h"
#include "formats/ixaimagecodec.h"
#include "formats/jpgcodec.h"
#include "formats/metadata.h"
#include "formats/pngcodec.h"
#include "formats/tga.h"
#include "formats/tifcodec.h"
#include "image/imageopener.h"
#include "libs/gfxlib/rowcollector.h"
#include "libs/wxkr/appcommands.h"
#include "libs/wxkr/commandprocessor.h"
#include "libs/wxkr/commonsizes.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"
#include "libs/wxkr/weblinks.h"
#include "pro/codechooks.h"
#include "pro/imagefiledialogs.h"
#include "pro/mainframe.h"
#include "pro/plugincontext.h"
#include "src/cache/imagecache.h"
#include "pro/pluginentry.h"
#include "pro/preferences.h"
#include "pro/pspluginreader.h"
#include "update/revisor.h"

namespace {

// The family's newest product, named in the upgrade note.
const char* const kSuccessorProductName = "Amplora Pro 4";

// Set while the outermost PreviewSuspender is acting, so nested guards do nothing and only the
// outermost one restores the preview.
bool s_previewSuspended = false;

// The menu command that runs the visible update check.
constexpr int kCheckForUpdatesCommand = 6279;

// The batch document reaches whichever application runs.
void RefreshFrameTitle() {
    // GetTesselApp gives null when the running application is not a TesselApp, and the hook then
    // does nothing.
    if (TesselApp* app = GetTesselApp()) app->UpdateFrameTitle();
}

}  // namespace

// ---- documents

apDocTemplate::apDocTemplate(wxDocManager* manager)
    : wxDocTemplate(manager, "Image", "*.apb", "", "apb", "Image Doc", "Image View", CLASSINFO(ResampleJobMain),
                    nullptr, wxTEMPLATE_VISIBLE) {}

// The manager and its template are built on the first call and reused until DeleteDocManager
// resets the pointer; the high open-document limit keeps the manager's own limit out of play as
// documents accumulate.
FilterDoc* apAppBase::CreateDocument(wxDocument* batchDoc) {
    if (!m_docManager) {
        m_docManager = new apDocManager;
        m_docManager->SetMaxDocsOpen(1000000);
        new apDocTemplate(m_docManager);  // the manager owns its templates
    }
    // wxDOC_NEW makes a new document from the template rather than reading a file; a result that
    // is not a FilterDoc gives null.
    auto* doc = dynamic_cast<FilterDoc*>(m_docManager->CreateDocument("test", wxDOC_NEW));
    if (!doc) return nullptr;
    // The name the manager gave is cleared so the job starts without a file name; false keeps the
    // views from being notified.
    doc->SetFilename(wxString(), false);
    doc->SetOwnerDocument(batchDoc);
    return doc;
}

// Resetting the pointer lets the next CreateDocument build a fresh manager and template, and makes
// a second call delete null.
void apAppBase::DeleteDocManager() {
    delete m_docManager;
    m_docManager = nullptr;
}

// ---- the frame view

void apFrameView::OnUpdate(wxView* /*sender*/, wxObject* hint) {
    // Only a view on a BatchDoc with a frame acts; any other update is ignored.
    auto* batch = dynamic_cast<BatchDoc*>(GetDocument());
    if (!batch || !m_frame) return;
    wxMenuBar* menuBar = m_frame->GetMenuBar();
    // With one job document, that document's undo history is tied to the Edit menu, so the undo
    // and redo items follow its commands.
    if (FilterDoc* doc = batch->GetSingleDoc()) {
        if (wxCommandProcessor* processor = doc->GetCommandProcessor()) {
            if (menuBar) {
                // The menu is found by its translated title, so the search matches the running
                // language; a missing Edit menu leaves the processor's menu as it was.
                const int editMenu = menuBar->FindMenu(Translate(L"Edit"));
                if (editMenu != wxNOT_FOUND) processor->SetEditMenu(menuBar->GetMenu(editMenu));
            }
            processor->SetRedoAccelerator("\tCtrl+Y");
            // SetMenuStrings rewrites the undo and redo labels now, including the Ctrl+Y
            // accelerator just set.
            processor->SetMenuStrings();
        }
    }
    auto* viewHint = dynamic_cast<apUpdateViewHint*>(hint);
    // A hint of this type without kImageChanged skips the command refresh; no hint, or a hint of
    // another type, always refreshes.
    if (viewHint && !(viewHint->m_flags & apUpdateViewHint::kImageChanged)) return;
    ApplyCommandStates();
}

void apFrameView::ApplyCommandStates() {
    auto* batch = dynamic_cast<BatchDoc*>(GetDocument());
    if (!batch || !m_frame) return;
    // For example, a count of 0 or 2 disables Save As, item 6277 and printing alike.
    const bool one = batch->GetDocCount() == 1;
    bool preview = false;
    if (wxMenuBar* menuBar = m_frame->GetMenuBar()) {
        // Enable on an id the menu bar lacks fails a toolkit check, so each item is looked up
        // first.
        if (menuBar->FindItem(wxID_SAVEAS)) menuBar->Enable(wxID_SAVEAS, one);
        wxMenuItem* autoPreview = menuBar->FindItem(6278);
        // Item 6277 is enabled only with one document and an existing, unchecked item 6278;
        // without that item, preview stays false.
        preview = one && autoPreview && !autoPreview->IsChecked();
        if (menuBar->FindItem(6277)) menuBar->Enable(6277, preview);
    }
    if (wxToolBar* toolBar = m_frame->GetToolBar()) {
        toolBar->EnableTool(wxID_SAVEAS, one);
        toolBar->EnableTool(6277, preview);
    }
    if (krImageAppCommands* commands = m_frame->GetAppCommands()) commands->EnablePrintCommands(one);
}

// ---- the application

wxAppConsole* wxCreateApp() {
    // Checks that the toolkit library was built with options matching this module before the
    // application object is made.
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Amplora Pro");
    return new Apx2App;
}

// dynamic_cast gives null when no application exists or it is of another type.
TesselApp* GetTesselApp() { return dynamic_cast<TesselApp*>(wxTheApp); }

TesselApp::TesselApp() : m_parser(std::make_unique<wxCmdLineParser>()) {
    wxLog::DisableTimestamp();
    SetVendorName("Halvaro");
    SetAppName("Amplora Pro 3");
    // The toolkit's default print and density units are kept before the application's own units
    // are set.
    m_originalPrintUnit = GetDefaultPrintUnit();
    m_originalDensityUnit = GetDefaultDensityUnit();
    m_pixelUnit = kUnitPercent;
    m_printUnit = kUnitInch;
    m_densityUnit = kUnitDotsPerInch;
    SetSettingsTable(new krSettingsTable(kMainWindowSettingKeys, kMainWindowSettingCount, wxString(), wxString()));
    InstallApplicationFacts();
    // From here on, each change in a batch document's modified state retitles the main frame.
    BatchDoc::SetTitleRefreshHook(RefreshFrameTitle);
    // SetFormatFilters returns the filters it replaces; the destructor puts them back.
    m_previousFormatFilters = SetFormatFilters(&CodecFormatFilters());
    // The main frame runs the check for its Help command; a frame without
    // that command lets it reach the application.
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { CheckForUpdates(); }, kCheckForUpdatesCommand);
}

TesselApp::~TesselApp() {
    // The plug-in context goes first, and the pointer is reset so later code cannot reach the
    // deleted object.
    delete GetPluginContext();
    SetPluginContext(nullptr);
    delete m_batchDoc;
    m_batchDoc = nullptr;
    // The documents the manager still lists go before the codecs and
    // methods their images and method clones were made by.
    DeleteDocManager();
    // The decoded host image is cached under the pseudo-file's name, which
    // the next host call's (other) image carries too.
    ResetSourceImageCaches();
    ClearCommonSizes();
    // Each registry is torn down only if OnInitApp set its flag, so a start-up that returned early
    // skips the teardown.
    if (m_codecsRegistered) UnregisterFormatCodecs();
    if (m_methodsRegistered) DestroyFilters();
    delete m_commandProcessor;
    m_commandProcessor = nullptr;
    m_parser.reset();
    DeleteBusyCursorTimer();
    BatchDoc::SetTitleRefreshHook(nullptr);
    // The hook and the filters are reset last, after every document that could call or use them is
    // gone.
    SetFormatFilters(m_previousFormatFilters);
    RemoveApplicationFacts();
}

bool TesselApp::OnInitApp() {
#ifdef AMPLORA_TEST_HOOKS
    InstallTestExportLog();
#endif
    // Image opening runs without a progress display, and the pixel-size limit is set before any
    // job document opens.
    ImageOpener::SetShowProgress(false);
    EnableExtendedColorModels();
    FilterDoc::SetMaxPixelSize(1000000);

    // An about-only call shows the about box and returns false, so the toolkit ends the run
    // without a main loop.
    if (GetAboutRecord()) {
        // There is no host window to wrap on this platform.
        wxInitAllImageHandlers();
        ShowAboutDialog(nullptr, GetFullProductName());
        return false;
    }

    InitLanguage(nullptr);
    ResetProductDetection();
    PluginContext* context = CreatePluginContext();
    // Without a plug-in context the start fails.
    if (!context) return false;
    SetPluginContext(context);
    InitCommonSizes(kCommonSizeTable, kCommonSizeTableCount);

    // Codec warnings go unhandled, errors go to OnCodecError, and a failed write asks whether to
    // retry.
    s_codecWarningHandler = nullptr;
    s_codecErrorHandler = OnCodecError;
    s_writeErrorHandler = AskRetry;
    s_cancelRetryQuestions = CancelRetryQuestions;

    InitMetadataSupport();
    // The flag is set before registering, so the destructor also unregisters a registration that
    // stopped part way.
    m_codecsRegistered = true;
    // The plug-in codec is registered first, the standard codecs next and the IXA codec last.
    RegisterFormatCodec(CreatePsPluginCodec);
    RegisterStandardCodecs();
    RegisterFormatCodec(CreateIxaImageCodec);
    {
        // The configuration is deleted at the end of this block, after the methods have read their
        // settings from it.
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        m_methodsRegistered = true;
        RegisterResizeMethods(config.get());
    }
    LoadPreferences();
    DescribeCommandLine();

    // One argument naming an existing file skips the switch parse; any other command line may pick
    // normal or export mode.
    const wxString argument = argc == 2 ? wxString(argv[1]) : wxString();
    if (!wxFileName::FileExists(argument)) ParseRunMode();

    // The frame sits on the host window and restores its saved placement.
    m_mainFrame = new MainFrame(context->GetHostWindow());
    m_mainFrame->RestorePlacement(false, MainFrame::GetSettingsName());
    // SetBatchDoc attaches the batch to the frame's views, so the frame must already exist.
    SetBatchDoc(new BatchDoc);
    LoadProcessingSettings();
    m_mainFrame->SetFrameTitle(GetFrameTitle());
    StopPreview();
    m_mainFrame->Show();
    // When the loaded settings leave the batch empty, the host's image is opened once the main
    // loop runs.
    if (m_batchDoc->GetDocCount() == 0) PostOpenDocument(this, GetHostFormatName(), false);

    m_upgradeNote = wxString::Format(
        Translate(L"Note: %s is now available! This is the successor to %s, and contains many new features and "
                  L"improvements."),
        kSuccessorProductName, "Amplora Pro 3");
    SetSuccessorNote(m_upgradeNote);
#ifdef AMPLORA_TEST_HOOKS
    // An unattended export asks no question of its own.
    if (QueueTestExport(this)) return true;
#endif
    // The update check is queued, so it runs from the main loop after start-up returns.
    if (Revisor::CheckAtStartup()) PostCheckForUpdates();
    return true;
}

int TesselApp::OnExit() {
    // Counts every call, so callers can tell whether exit has already run.
    ++m_exitCalls;
    SaveDefaultPresetNames();
    // Threading is shut down and the span node pool freed before the base class's exit.
    IxaThreadLock::ShutdownThreading();
    SpanList::FreeNodePool();
    return apAppBase::OnExit();
}

void TesselApp::DescribeCommandLine() {
    AddJobOptions(*m_parser);
    m_parser->SetLogo(GetAboutText());
}

wxString TesselApp::GetRunModeName(int index) const {
    // Index 2 stands for the current mode: with m_runMode 0 it gives "normal"; every value other
    // than 0 gives "export".
    if (index == 2) index = m_runMode;
    return index == 0 ? "normal" : "export";
}

void TesselApp::ParseRunMode() {
    // Without arguments the default export mode stays.
    if (argc <= 1) return;
    wxCmdLineParser parser(GetRunModeSwitchTable(), argc, argv);
    wxLogNull quiet;
    // wxLogNull keeps parse errors silent, and a failed parse leaves the mode unchanged; with both
    // switches present, normal wins.
    if (parser.Parse(false) != 0) return;
    if (parser.Found("normal"))
        m_runMode = 0;
    else if (parser.Found("export"))
        m_runMode = 1;
}

wxWindow* TesselApp::GetTopFrame() const {
    PluginContext* context = GetPluginContext();
    // The host window is preferred as the top frame; without one, the main frame serves.
    if (context && context->GetHostWindow()) return context->GetHostWindow();
    return m_mainFrame;
}

int TesselApp::GetDocumentCount() const { return m_batchDoc ? static_cast<int>(m_batchDoc->GetDocCount()) : 0; }

hlCommandProcessor* TesselApp::GetCommandProcessor() {
    // Made on the first call and deleted by the destructor.
    if (!m_commandProcessor) m_commandProcessor = new hlCommandProcessor(-1);
    return m_commandProcessor;
}

FilterDoc* TesselApp::GetCurrentDocument() const { return m_batchDoc ? m_batchDoc->GetSingleDoc() : nullptr; }

void TesselApp::SetBatchDoc(BatchDoc* doc) {
    // The preview stops before the batch is replaced; the previous batch document is not deleted
    // here.
    StopPreview();
    m_batchDoc = doc;
    // The frame hands the document to its views in their fixed order.
    if (m_mainFrame) m_mainFrame->AttachDocument(doc);
    // A null document detaches the frame's views and updates nothing.
    if (doc) doc->UpdateAllViews();
}

void TesselApp::StopPreview() {
    if (m_mainFrame) m_mainFrame->StopPreview();
}

void TesselApp::OpenImage(const wxString& path, bool /*flag*/) {
    if (!m_mainFrame) return;
    StopPreview();
    FilterDoc* doc = CreateDocument(m_batchDoc);
    // Either a failed open or a failed Prepare for the working pixel format discards the new
    // document.
    bool opened = doc && doc->OpenImage(path, GetHostFormatName());
    if (opened) opened = doc->GetImage().Prepare(PixelFormat());
    if (!opened) {
        // Logged messages are flushed first, so the user sees why the open failed.
        wxLog::FlushActive();
        delete doc;
        return;
    }
    const int unit = GetPixelUnit();
    const double width = doc->GetImage().GetSize().width;
    // The full image width is converted from pixels into the user's pixel unit, with the width
    // itself as the reference.
    doc->SetPixelWidth(FilterDoc::ConvertPixelUnit(width, width, kUnitPixels, unit), unit);
    doc->SetMaintainAspect(true);
    if (PluginContext* context = GetPluginContext()) doc->SetSuggestedOutputName(context->GetDocumentName());
    // The new document starts with the method the method view shows.
    if (Filter* method = m_mainFrame->CreateMethod()) {
        doc->SetFilter(method);
        delete method;
    }
    if (m_batchDoc) {
        // true deletes the previous single document, so opening replaces the current job.
        m_batchDoc->SetSingleDoc(doc, true);
        apUpdateViewHint hint(apUpdateViewHint::kDocumentOpened);
        m_batchDoc->UpdateAllViews(nullptr, &hint);
    } else {
        // Without a batch document the new job has nowhere to go and is dropped.
        delete doc;
    }
    UpdateFrameTitle();
}

void TesselApp::OnOpenDocumentEvent(wxCommandEvent& event) { OpenImage(event.GetString(), event.GetInt() != 0); }

void PostOpenDocument(TesselApp* app, const wxString& path, bool flag) {
    if (!app) return;
    // Each call binds a fresh id to OnOpenDocumentEvent; the flag travels as 1 or 0 in the event's
    // integer.
    const int id = wxWindow::NewControlId();
    app->Bind(wxEVT_MENU, &TesselApp::OnOpenDocumentEvent, app, id);
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetString(path);
    event.SetInt(flag ? 1 : 0);
    // Queued rather than run, so the open happens from the event loop after the caller returns.
    app->AddPendingEvent(event);
}

void TesselApp::PostCheckForUpdates() {
    if (!m_mainFrame) return;
    wxCommandEvent event(wxEVT_MENU, kCheckForUpdatesCommand);
    // Sent to the frame's handler, where the frame or, failing that, the application's binding
    // picks the command up.
    m_mainFrame->GetEventHandler()->AddPendingEvent(event);
}

// The display name is the toolkit application name and the version the
// cached version text, as the running application's shell answers them.
void TesselApp::CheckForUpdates() { RunCheckForUpdatesCommand(); }

// The title is the title name followed by the translated word "Exporter".
wxString TesselApp::GetFrameTitle() const { return GetTitleName() + " " + Translate(L"Exporter"); }

void TesselApp::UpdateFrameTitle() {
    if (m_mainFrame) m_mainFrame->SetFrameTitle(GetFrameTitle());
}

wxString TesselApp::GetBuildDate() { return "Feb 26 2014"; }

// The version shown comes from GetDisplayVersion with an empty string, followed by the build date.
wxString TesselApp::GetAboutText() const {
    return wxString::Format("%s %s\nBuild date: %s", GetAppDisplayName(), GetDisplayVersion(wxString()),
                            GetBuildDate());
}

wxString TesselApp::GetCachedVersionText() {
    // Filled on the first call; an empty version text would be asked for again on each call.
    if (m_cachedVersion.empty()) m_cachedVersion = GetVersionText();
    return m_cachedVersion;
}

void TesselApp::OnMainFrameClosed() {
    // The frame pointer is cleared last, so later calls such as StopPreview and UpdateFrameTitle
    // do nothing.
    StopPreview();
    delete m_batchDoc;
    m_batchDoc = nullptr;
    DeleteDocManager();
    m_mainFrame = nullptr;
}

// ---- preview suspender

PreviewSuspender::PreviewSuspender() {
    // A guard made while another is acting keeps m_acting false and does nothing in either
    // constructor or destructor.
    if (s_previewSuspended) return;
    TesselApp* app = GetTesselApp();
    // Without an application or a main frame the guard is also inert, and the static flag stays
    // clear.
    if (!app || !app->GetMainFrame()) return;
    app->StopPreview();
    // Until the job ends, a relayout or repaint of the window must not draw
    // from the image the job reads: that would switch its working format
    // and refill its line cache under the job.
    app->GetMainFrame()->HoldPreviewSource(true);
    s_previewSuspended = true;
    m_acting = true;
}

PreviewSuspender::~PreviewSuspender() {
    if (!m_acting) return;
    // The flag is cleared even when the frame is gone by now, so a later guard can act again.
    s_previewSuspended = false;
    TesselApp* app = GetTesselApp();
    if (!app || !app->GetMainFrame()) return;
    app->GetMainFrame()->HoldPreviewSource(false);
    // Only the navigator view has work to take up again; the other views
    // would refresh every field for nothing.
    apUpdateViewHint hint(apUpdateViewHint::kRestartPreview);
    if (wxImageNavigator* navigator = app->GetMainFrame()->GetNavigator()) navigator->OnUpdate(nullptr, &hint);
}

// ---- registries

void RegisterResizeMethods(wxConfigBase* config) {
    // The graphics library's methods come first, then the Tessel method, then the classic ones.
    RegisterGfxFilterMethods(config);
    RegisterFilter(new FilterTessel(), config);
    RegisterClassicFilters(config);
}

void RegisterStandardCodecs() {
    // The toolkit's image handlers are installed before the product's own codecs.
    wxInitAllImageHandlers();
    RegisterFormatCodec(CreateTifCodec);
    RegisterFormatCodec(CreatePngCodec);
    RegisterFormatCodec(CreateJpgCodec);
    RegisterFormatCodec(CreateBmpCodec);
    RegisterFormatCodec(CreateTgaCodec);
    RegisterFormatCodec(CreateGifCodec);
}

// ---- settings and paths

wxString ReadAppSetting(int index, const wxString& defaultValue) {
    // The value starts at the default, so the default comes back when no application or settings
    // table exists.
    wxString value = defaultValue;
    TesselApp* app = GetTesselApp();
    if (app && app->GetSettingsTable()) app->GetSettingsTable()->ReadString(index, value, defaultValue);
    return value;
}

bool ReadAppSettingBool(int index, bool defaultValue) {
    bool value = defaultValue;
    TesselApp* app = GetTesselApp();
    // A failed read returns the default instead of whatever ReadBool left in value.
    if (!app || !app->GetSettingsTable() || !app->GetSettingsTable()->ReadBool(index, value)) return defaultValue;
    return value;
}

void WriteAppSetting(int index, const wxString& value) {
    TesselApp* app = GetTesselApp();
    if (app && app->GetSettingsTable()) app->GetSettingsTable()->WriteString(index, value);
}

void WriteAppSettingBool(int index, bool value) {
    TesselApp* app = GetTesselApp();
    if (app && app->GetSettingsTable()) app->GetSettingsTable()->WriteBool(index, value);
}

wxString GetProductFolder(int productId) {
    // Product id 22 resolves to the folder holding the host executable; any other id asks for that
    // product's installation folder.
    if (productId == 22) return wxFileName(wxString::FromUTF8(GetHostExePath().c_str())).GetPath();
    return GetProductInstallDir(productId);
}

wxString GetModuleFilePath() {
    Dl_info info{};
    // dladdr on a function inside this module names the shared object that contains it, so the
    // path is this module's rather than the host's; failure gives an empty string.
    if (dladdr(reinterpret_cast<void*>(&GetModuleFilePath), &info) == 0 || !info.dli_fname) return wxString();
    return wxString::FromUTF8(info.dli_fname);
}

// The tab puts F1 after the label as the item's accelerator.
wxString GetHelpMenuLabel() { return wxString(Translate(L"Help")) + "\tF1"; }
