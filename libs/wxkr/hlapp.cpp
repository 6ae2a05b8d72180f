/*
 * Provides the application base and its hooks. The constructor binds the call-function event and
 * installs the busy hook. That hook counts up m_blockCommands, and while it is non-zero
 * FilterEvent drops command events. Shell and Info forward questions to the running hlApp;
 * InstallApplicationFacts makes them the global shell and info, and RemoveApplicationFacts
 * restores the previous ones. OnInit reads the --noversion switch before OnInitApp, and it feeds
 * the version and title formatting.
 */
#include "libs/wxkr/hlapp.h"

#include <wx/evtloop.h>
#include <wx/sysopt.h>

#include "base/appcallback.h"
#include "base/rowconvert.h"
#include "libs/wxkr/aboutdialog.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/settings.h"

wxDEFINE_EVENT(hlEVT_CALL_FUNCTION, hlCallFunctionEvent);

namespace {

// Result of the last call-function event, read through GetCallFunctionResult; each event
// overwrites it.
bool s_callFunctionResult = false;

// The foundation library keeps a plain function; it reaches whichever
// application object is running.
bool BusyHookTrampoline(bool begin) {
    hlApp* app = dynamic_cast<hlApp*>(wxTheApp);
    // With no hlApp running the hook answers true.
    return app ? app->OnBusyHook(begin) : true;
}

}  // namespace

hlCallFunctionEvent::hlCallFunctionEvent(Function function, void* argument)
    : wxEvent(wxID_ANY, hlEVT_CALL_FUNCTION), m_function(function), m_argument(argument) {}

bool GetCallFunctionResult() { return s_callFunctionResult; }

class hlApp::Shell : public ApplicationShell {
public:
    explicit Shell(const hlApp& app) : m_app(app) {}
    wxString GetDisplayName() const override { return m_app.GetAppDisplayName(); }
    wxWindow* GetTopFrame() const override { return m_app.GetTopFrame(); }
    wxString GetProductName() const override { return m_app.GetProductName(); }
    wxString GetVersionString() const override { return m_app.GetVersionString(); }
    // The thanks and photo-credit lists come from the default shell, not from the application.
    std::vector<wxString> GetThanksList() const override { return DefaultApplicationShell().GetThanksList(); }
    std::vector<wxString> GetPhotoCreditsList() const override {
        return DefaultApplicationShell().GetPhotoCreditsList();
    }

private:
    const hlApp& m_app;
};

class hlApp::Info : public ApplicationInfo {
public:
    // The product list is built once, when the adapter is made.
    explicit Info(const hlApp& app) : m_app(app), m_products(MakerProductList()) {}
    wxString GetVendorName() const override { return m_app.GetVendorName(); }
    wxString GetAppName() const override { return m_app.GetAppName(); }
    wxString GetConfigAppName() const override { return m_app.GetConfigAppName(); }
    int GetProductId() const override { return m_app.GetProductId(); }
    const ProductList& GetProductList() const override { return m_products; }

private:
    const hlApp& m_app;
    ProductList m_products;
};

hlApp::hlApp() {
    Bind(hlEVT_CALL_FUNCTION, &hlApp::OnCallFunctionEvent, this);
    SetAppCallback(BusyHookTrampoline);
    IgnoreColorManagementErrors();
}

hlApp::~hlApp() {
    // Clears the hook only if it is still this trampoline, leaving alone a hook set by someone
    // else.
    if (GetAppCallback() == BusyHookTrampoline) SetAppCallback(nullptr);
    // Restores the previous shell and info before the adapters they point to are destroyed with
    // the members.
    RemoveApplicationFacts();
    delete m_settings;
}

void hlApp::RemoveApplicationFacts() {
    // Safe to call more than once; only the first call after installing restores anything.
    if (!m_factsInstalled) return;
    SetApplicationShell(m_previousShell);
    SetApplicationInfo(m_previousInfo);
    m_factsInstalled = false;
}

void hlApp::InstallApplicationFacts() {
    if (m_factsInstalled) return;
    m_shell = std::make_unique<Shell>(*this);
    m_info = std::make_unique<Info>(*this);
    // The setters return the previous objects, which are kept for RemoveApplicationFacts.
    m_previousShell = SetApplicationShell(m_shell.get());
    m_previousInfo = SetApplicationInfo(m_info.get());
    m_factsInstalled = true;
}

void hlApp::SetSettingsTable(krSettingsTable* table) {
    delete m_settings;
    m_settings = table;
}

bool hlApp::OnInit() {
    // Turns off the toolkit's remapping of toolbar bitmap colours on Windows.
    wxSystemOptions::SetOption("msw.remap", 0);
    MigrateVendorSettings();
    std::vector<wxString> args;
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    if (HasNoVersionSwitch(argc, args.data())) m_showVersion = false;
    return OnInitApp();
}

bool hlApp::HasNoVersionSwitch(int count, const wxString* args) {
    // Only the first argument is checked, case-insensitively: "app --NoVersion x" counts, "app x
    // --noversion" does not.
    return count >= 2 && args[1].IsSameAs("--noversion", false);
}

int hlApp::FilterEventFor(const wxEvent& event, int32_t blockAll, int32_t blockCommands) {
    // Event_Ignore drops the event; Event_Skip lets normal processing go on. A non-zero blockAll
    // drops every event.
    if (blockAll != 0 || (blockCommands != 0 && event.IsCommandEvent())) return Event_Ignore;
    return Event_Skip;
}

int hlApp::FilterEvent(wxEvent& event) { return FilterEventFor(event, m_blockAll, m_blockCommands); }

// No message pre-processors exist on this platform, so the loop is the
// toolkit's own; keeping a loop object of our own still lets a nested
// application start run with its own loop.
int hlApp::MainLoop() {
    // Restoring the outer loop after Run returns lets a nested run end without losing the
    // enclosing loop.
    wxEventLoopBase* kept = m_mainLoop;
    auto* loop = new wxGUIEventLoop;
    m_mainLoop = loop;
    const int code = loop->Run();
    delete loop;
    m_mainLoop = kept;
    return code;
}

wxString hlApp::GetProductName() const { return GetAppDisplayName(); }

wxWindow* hlApp::GetTopFrame() const { return GetTopWindow(); }

wxString hlApp::GetFullProductName() const { return GetVendorName() + " " + GetProductName(); }

wxString hlApp::DisplayVersionOf(const wxString& version, const wxString& running) {
    wxString text = version.empty() ? running : version;
    // Removes one trailing ".0": "2.0" gives "2", while "2.0.0" gives "2.0".
    if (text.EndsWith(".0")) text = text.BeforeLast('.');
    return text;
}

wxString hlApp::GetDisplayVersion(const wxString& version) const {
    return DisplayVersionOf(version, GetVersionString());
}

wxString hlApp::TitleNameOf(const wxString& fullProductName, bool showVersion, const wxString& displayVersion) {
    wxString title = fullProductName;
    // With the version shown: "Vendor Product 2.1". Without it, only the first character is
    // appended, and only when it is not '1': "3.2" adds " 3", while "1.5" and "12" add nothing.
    if (showVersion)
        title << " " << displayVersion;
    else if (!displayVersion.empty() && displayVersion[0] != '1')
        title << " " << displayVersion[0];
    return title;
}

wxString hlApp::GetTitleName() const {
    return TitleNameOf(GetFullProductName(), m_showVersion, GetDisplayVersion(wxString()));
}

bool hlApp::IsLinksToolHidden() const {
    const char* locale = GetLanguageLocale(GetCurrentLanguage());
    // True for locales starting with "ja".
    return locale && locale[0] == 'j' && locale[1] == 'a';
}

bool hlApp::IsJostrelApp() const { return GetConfigAppName().IsSameAs("Jostrel", false); }

bool hlApp::OnBusyHook(bool begin) {
    if (begin) {
        // Each begin adds one. An end takes one away only after a begin, and at most once until
        // the next begin.
        ++m_blockCommands;
        m_busyOpen = true;
    } else if (m_busyOpen) {
        --m_blockCommands;
        m_busyOpen = false;
    }
    return true;
}

void hlApp::OnCallFunctionEvent(hlCallFunctionEvent& event) {
    bool result = false;
    try {
        // A null function leaves false; any exception thrown by the function is turned into false.
        if (event.GetFunction()) result = event.GetFunction()(event.GetArgument());
    } catch (...) {
        result = false;
    }
    s_callFunctionResult = result;
}

void krImageApp::ShowAboutDialog(wxWindow* parent, const wxString& fullProductName) {
    const ApplicationShell& shell = GetApplicationShell();
    ::ShowAboutDialog(parent, fullProductName, GetDisplayVersion(wxString()), kCreditJpeg | kCreditTiff,
                      shell.GetThanksList(), shell.GetPhotoCreditsList());
}
