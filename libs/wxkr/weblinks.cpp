/*
 * Builds web-service links for a fixed product table, detects which of those products are present
 * by reading their settings keys, launches them or opens their pages, and shows a popup menu of
 * these links. A URL opened through OpenUrlInDefaultBrowser must pass a host allow-list, and local
 * help pages pass a separate file check, before the launcher runs. Detection results live in one
 * process-wide cache that GetProductInstallDir fills and IsProductInstalled and the menu read,
 * until ResetProductDetection clears it. The kernel-release reader and the URL launcher are
 * function pointers that SetKernelReleaseSource and SetUrlLauncher can replace.
 */
#include "libs/wxkr/weblinks.h"

#include <sys/utsname.h>

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>
#include <wx/uri.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <filesystem>
#include <map>

#include "libs/wxkr/appinfo.h"
#include "libs/wxkr/appshell.h"
#include "libs/wxkr/configfiles.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/settings.h"

namespace {

// displayName is shown in menus, sent with underscores for spaces as the query's product name, and
// used as the package subkey; executable is joined onto the install folder; id is the product id,
// not the row index.
struct InstalledProduct {
    const char* displayName;
    const char* executable;
    int id;
};

// Ids skip values, so lookups scan for the id: id 13 sits at index 12.
const InstalledProduct kProducts[kInstalledProductCount] = {
    {"Amplora Express", "Amplora.exe", 0},
    {"Amplora Express 3", "Amplora Express 3.exe", 1},
    {"Amplora Express 4", "Amplora Express 4.exe", 2},
    {"Amplora", "Amplora.exe", 3},
    {"Amplora Classic 3", "Amplora Classic 3.exe", 4},
    {"Amplora Classic 4", "Amplora Classic 4.exe", 5},
    {"Amplora Professional", "Amplora Professional.exe", 6},
    {"Amplora Pro 2", "Amplora Pro 2.exe", 7},
    {"Amplora Pro 3", "Amplora Pro 3.exe", 8},
    {"Amplora Pro 4", "Amplora Pro 4.exe", 9},
    {"Selvane Express", "Selvane Express.exe", 10},
    {"Selvane", "Selvane.exe", 11},
    {"Tindrow Express", "Tindrow Express.exe", 13},
    {"Tindrow", "Tindrow.exe", 14},
    {"Tindrow 2", "Tindrow 2.exe", 15},
    {"Quorvel Express", "Quorvel Express.exe", 17},
    {"Quorvel", "Quorvel.exe", 18},
    {"Folioset", "Folioset.exe", 20},
    {"Jostrel", "Jostrel.exe", 21},
};

// A line of products shown as a single Links entry; fallback is the id used when no member is
// available.
struct LinkGroup {
    std::vector<int> ids;  // newest first
    int fallback;
};

const std::vector<LinkGroup>& LinkGroups() {
    static const std::vector<LinkGroup> groups = {
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 9},
        {{21}, 21},
        {{15, 14, 13}, 15},
    };
    return groups;
}

// Used when the stored address is missing or empty.
constexpr const char* kDefaultHomePage = "https://www.halvaro.example/";
constexpr const char* kDefaultService = "https://service.halvaro.example/";
// Its host is also allowed by IsUrlAllowed.
constexpr const char* kToolkitSite = "https://www.wxwidgets.org/";

struct Detection {
    // Indexed by product index and written only while still 0, so a product's first detection
    // result stays until ResetProductDetection; ownKnown and ownDir cache the own product's folder
    // even when it is empty.
    int state[kInstalledProductCount] = {};  // 0 unknown, 1 under the package key, 2 not there
    bool ownKnown = false;
    wxString ownDir;
};
Detection& DetectionState() {
    static Detection detection;
    return detection;
}

wxString ReadKernelRelease() {
    utsname name{};
    // Empty when uname fails.
    return uname(&name) == 0 ? wxString::FromUTF8(name.release) : wxString();
}
// GetOsVersionText reads the release through this pointer.
KernelReleaseSource s_kernelRelease = ReadKernelRelease;

bool DefaultUrlLauncher(const wxString& url) { return wxLaunchDefaultBrowser(url); }
UrlLauncher s_urlLauncher = DefaultUrlLauncher;

bool HasOnlyPlainCharacters(const wxString& url) {
    for (wxUniChar c : url)
        if (c.GetValue() <= 0x20 || c.GetValue() >= 0x7f) return false;
    return true;
}

bool Launch(const wxString& url) {
    // Silences wx log messages while the launcher runs; failure shows only as the false return.
    wxLogNull quiet;
    return s_urlLauncher(url);
}

// kOwnProductId stands for the running application's product id.
int ResolveId(int id) { return id == kOwnProductId ? GetApplicationInfo().GetProductId() : id; }

wxString Translated(const wchar_t* english) { return wxString(Translate(english)); }

wxString WithSlash(wxString address) {
    if (!address.EndsWith("/")) address += "/";
    return address;
}

wxString HostOf(const wxString& address) {
    wxURI uri(address);
    return uri.GetServer().Lower();
}

wxString VisitUrl(const char* page, int index) {
    // Example: a service address without a trailing slash gets one, then visit.php?page=support
    // plus product, platform, optional version and language parameters.
    return WithSlash(GetWebServiceUrl()) + "visit.php?page=" + page + BuildProductQuery(index);
}

wxString JoinPath(const wxString& folder, const wxString& name) {
    // Avoids a doubled slash when the folder already ends with one.
    return folder.EndsWith("/") ? folder + name : folder + "/" + name;
}

bool IsFile(const wxString& path) {
    std::error_code error;
    // The error_code overload reports missing or unreadable paths as false instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(path.utf8_string()), error);
}

// The Links menu's state while it is up.
struct LinksMenuState {
    int websiteId = wxID_NONE;
    std::map<int, int> productItems;  // menu id -> product index
    // Set by the menu handler when a product item is picked, so the busy cursor starts only then.
    bool chosen = false;
};
// Static because the menu handler lambda captures nothing and reaches the state through here.
LinksMenuState& LinksState() {
    static LinksMenuState state;
    return state;
}

// Created on the first GetBusyCursorTimer call; DeleteBusyCursorTimer frees it.
_krBusyCursorTimer* s_busyTimer = nullptr;

}  // namespace

bool FindHelpFileIn(const std::vector<wxString>& folders, const wxString& locale, wxString& file) {
    // Example: locale de_DE gives de; a locale shorter than two characters searches for
    // Help/index.html alone.
    const wxString lang = locale.length() >= 2 ? locale.Lower().Left(2) : wxString();
    for (const wxString& folder : folders) {
        if (folder.empty()) continue;
        std::vector<wxString> names;
        if (!lang.empty()) {
            names.push_back("Help/" + lang + "/index.html");
            names.push_back("Help/modules/index_" + lang + ".html");
            names.push_back("Help/content/index_" + lang + ".html");
        }
        names.push_back("Help/index.html");
        // Folders are tried in order, and in each the language names before Help/index.html; the
        // first existing file wins.
        for (const wxString& name : names) {
            const wxString path = JoinPath(folder, name);
            if (IsFile(path)) {
                file = path;
                return true;
            }
        }
    }
    return false;
}

bool FindHelpFile(const wxString& folder, wxString& file) {
    std::vector<wxString> folders;
    if (!folder.empty()) {
        folders.push_back(folder);
    } else {
        const wxString installed = GetProductInstallDir(kOwnProductId);
        if (!installed.empty()) folders.push_back(installed);
        folders.push_back(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
        folders.push_back(wxGetCwd());
    }
    return FindHelpFileIn(folders, GetLanguageLocale(GetCurrentLanguage()), file);
}

void OpenHelpFile(const wxString& fallbackFolder) {
    wxString file;
    if (FindHelpFile(wxString(), file) || (!fallbackFolder.empty() && FindHelpFile(fallbackFolder, file))) {
        const wxString url = wxFileName::FileNameToURL(wxFileName(file));
        // A found file whose URL fails the check is silently not opened; the message below appears
        // only when no file was found.
        if (IsHelpFileUrlAllowed(url)) Launch(url);
        return;
    }
    wxMessageDialog box(GetApplicationShell().GetTopFrame(), Translated(L"Could not find help file."), "Message",
                        wxOK | wxCENTRE);
    box.ShowModal();
}

wxString GetOsVersionText() {
    const wxString release = s_kernelRelease();
    unsigned long major = 0, minor = 0;
    // Example: release 6.8.0-45-generic gives major 6 and, from the leading digits after the first
    // dot, minor 8, so 6.8-64.
    const wxString majorText = release.BeforeFirst('.');
    wxString minorText = release.AfterFirst('.');
    size_t digits = 0;
    while (digits < minorText.length() && wxIsdigit(minorText[digits])) ++digits;
    minorText = minorText.Left(digits);
    // At most six digits each keeps the numbers small enough for ToULong; an empty or non-numeric
    // part gives the fixed fallback text.
    if (!majorText.empty() && !minorText.empty() && majorText.length() <= 6 && minorText.length() <= 6 &&
        majorText.ToULong(&major) && minorText.ToULong(&minor))
        return wxString::Format("%lu.%lu-64", major, minor);
    return "XYZ0.0-64";
}

wxString GetPlatformText() { return "linux" + GetOsVersionText(); }

KernelReleaseSource SetKernelReleaseSource(KernelReleaseSource source) {
    const KernelReleaseSource previous = s_kernelRelease;
    // A null source restores the uname reader; the previous one is returned so the caller can put
    // it back.
    s_kernelRelease = source ? source : ReadKernelRelease;
    return previous;
}

wxString GetProductQueryName(int index) {
    // Out-of-range indices, including -1 from a failed lookup, send Unknown.
    if (index < 0 || index >= kInstalledProductCount) return "Unknown";
    wxString name = kProducts[index].displayName;
    name.Replace(" ", "_");
    return name;
}

wxString BuildProductQuery(int index) {
    wxString query = wxString::Format("&product=%s&platform=%s", GetProductQueryName(index), GetPlatformText());
    // The version goes only with the running application's own product; the index >= 0 check keeps
    // -1 from matching.
    if (index >= 0 && index == GetProductIndex(kOwnProductId)) {
        const wxString version = GetApplicationShell().GetVersionString();
        if (!version.empty()) query += "&version=" + version;
    }
    const wxString locale = GetLanguageLocale(GetCurrentLanguage());
    if (!locale.empty()) query += "&lang=" + locale;
    return query;
}

int GetProductIndex(int id) {
    id = ResolveId(id);
    // After resolving, kNoProductId and ids from kOwnProductId up have no table row.
    if (id == kNoProductId || id >= kOwnProductId) return -1;
    for (int i = 0; i < kInstalledProductCount; ++i)
        if (kProducts[i].id == id) return i;
    return -1;
}

bool FindProductGroup(int id, int& group, int& position) {
    id = ResolveId(id);
    const std::vector<LinkGroup>& groups = LinkGroups();
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t p = 0; p < groups[g].ids.size(); ++p)
            if (groups[g].ids[p] == id) {
                // group and position are written only when the id is found.
                group = static_cast<int>(g);
                position = static_cast<int>(p);
                return true;
            }
    return false;
}

wxString GetProductDisplayName(int index) {
    return index >= 0 && index < kInstalledProductCount ? wxString(kProducts[index].displayName) : wxString();
}

wxString GetProductDisplayNameById(int id) { return GetProductDisplayName(GetProductIndex(id)); }

wxString GetProductExecutableName(int id) {
    const int index = GetProductIndex(id);
    return index >= 0 ? wxString(kProducts[index].executable) : wxString();
}

wxString GetMakerHomePageUrl() {
    wxString address;
    ReadProductString("HomePageAddress", address, kDefaultHomePage);
    // A stored empty address also falls back to the default.
    return address.empty() ? wxString(kDefaultHomePage) : address;
}

wxString GetWebServiceUrl() {
    wxString address;
    ReadProductString("ServiceAddress", address, kDefaultService);
    return address.empty() ? wxString(kDefaultService) : address;
}

// The product page takes a table index; the other pages take a product id and convert it.
wxString GetProductPageUrl(int index) { return VisitUrl("products", index); }
wxString GetSupportPageUrl(int id) { return VisitUrl("support", GetProductIndex(id)); }
wxString GetHomePageUrl(int id) { return VisitUrl("home", GetProductIndex(id)); }
wxString GetUpgradePageUrl(int id) { return VisitUrl("upgrade", GetProductIndex(id)); }
void VisitProductPage(int index) { OpenUrlInDefaultBrowser(GetProductPageUrl(index)); }
void VisitSupportPage(int id) { OpenUrlInDefaultBrowser(GetSupportPageUrl(id)); }
void VisitUpgradePage(int id) { OpenUrlInDefaultBrowser(GetUpgradePageUrl(id)); }

bool ProductKeyExists(int root, const wxString& path, const wxString& valueName) {
    // Root 1 reads the user branch, root 2 the machine branch.
    if (root != 1 && root != 2) return false;
    wxString normalised = path;
    // Example: path A\B with value V checks the key file named A, group /B and entry /B/V.
    normalised.Replace("\\", "/");
    const wxString key = normalised.BeforeFirst('/');
    const wxString below = normalised.AfterFirst('/');
    // Invalid names and the . and .. entries are refused before they become part of a file path.
    if (!configfiles::IsValidKeyName(key) || key == "." || key == "..") return false;
    const std::string file = configfiles::KeyFile(
        root == 1 ? configfiles::Branch::User : configfiles::Branch::Machine, kSettingsVendor, key);
    if (!configfiles::FileExists(file)) return false;
    // The lock is held across Acquire and Release of the shared file.
    std::lock_guard<std::recursive_mutex> lock(configfiles::Lock());
    configfiles::SharedFile* shared = configfiles::Acquire(file);
    if (!shared) return false;
    wxFileConfig& config = configfiles::Config(shared);
    const wxString group = "/" + below;
    // An empty remainder means an existing key file is enough.
    bool found = below.empty() || config.HasGroup(group);
    if (found && !valueName.empty()) found = config.HasEntry(JoinPath(group, valueName));
    configfiles::Release(shared);
    return found;
}

bool ReadProductValue(int index, const wxString& valueName, wxString& value, const wxString& subkey) {
    if (index < 0 || index >= kInstalledProductCount) return false;
    const int id = kProducts[index].id;
    // Every product-list entry with this id and each of its settings names is tried, the user
    // branch probed before the machine branch; the first successful read wins.
    for (const ProductInfo& product : GetApplicationInfo().GetProductList()) {
        if (product.id != id) continue;
        for (const wxString& name : product.registryNames) {
            const wxString path = subkey.empty() ? name : subkey + "/" + name;
            if (!ProductKeyExists(1, path, valueName) && !ProductKeyExists(2, path, valueName)) continue;
            std::unique_ptr<wxConfigBase> config(CreateConfig(path, false));
            if (config && config->Read(valueName, &value)) return true;
            // A failed read clears any partial value before the next name is tried.
            value.clear();
        }
    }
    return false;
}

wxString GetProductInstallDir(int id) {
    const bool own = id == kOwnProductId || id == GetApplicationInfo().GetProductId();
    const int index = GetProductIndex(id);
    if (index < 0) return wxString();
    Detection& detection = DetectionState();
    // The own product's folder is read once, then returned from the cache, empty or not.
    if (own && detection.ownKnown) return detection.ownDir;
    wxLogNull quiet;
    wxString folder;
    // Other products are looked for first under the package product's subkey; found (1) or not (2)
    // is recorded only the first time, then the top-level key is read.
    if (!own) {
        const wxString package = GetProductDisplayNameById(kPackageProductId);
        if (ReadProductValue(index, "InstallationDir", folder, package) && !folder.empty()) {
            if (detection.state[index] == 0) detection.state[index] = 1;
            return folder;
        }
        if (detection.state[index] == 0) detection.state[index] = 2;
    }
    if (!ReadProductValue(index, "InstallationDir", folder, wxString())) folder.clear();
    if (own) {
        detection.ownKnown = true;
        detection.ownDir = folder;
    }
    return folder;
}

bool IsProductAvailable(int id) {
    if (GetProductIndex(id) < 0) return false;
    // The running product counts as available without a settings lookup.
    if (ResolveId(id) == GetApplicationInfo().GetProductId()) return true;
    return !GetProductInstallDir(id).empty();
}

bool IsProductInstalled(int id) {
    if (ResolveId(id) == GetApplicationInfo().GetProductId()) return false;
    const int index = GetProductIndex(id);
    // IsProductAvailable runs first and fills the state read after it; only products found under
    // the package subkey count as installed.
    return IsProductAvailable(id) && index >= 0 && DetectionState().state[index] == 1;
}

wxString GetProductExecutable(int id) {
    const wxString folder = GetProductInstallDir(id);
    if (folder.empty()) return wxString();
    const wxString path = JoinPath(folder, GetProductExecutableName(id));
    if (IsFile(path)) return path;
    // Product id 6 also accepts a second executable name when the first is missing.
    if (ResolveId(id) == 6) {
        const wxString second = JoinPath(folder, "Amplora Pro.exe");
        if (IsFile(second)) return second;
    }
    return wxString();
}

bool LaunchProduct(int id, const std::vector<wxString>& arguments, int flags) {
    if (!IsProductAvailable(id)) return false;
    const wxString executable = GetProductExecutable(id);
    if (executable.empty()) return false;
    // argv keeps the strings alive while pointers holds their wide buffers plus the terminating
    // null that wxExecute needs.
    std::vector<wxString> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<const wchar_t*> pointers;
    for (const wxString& argument : argv) pointers.push_back(argument.wc_str());
    pointers.push_back(nullptr);
    wxLogNull quiet;
    // flags 1 waits for the program; any other value starts it asynchronously.
    const long result = wxExecute(const_cast<wchar_t**>(pointers.data()), flags == 1 ? wxEXEC_BLOCK : wxEXEC_ASYNC);
    // Waiting gives the exit code (-1 when the program could not be run);
    // otherwise the process id (0 when it could not be started).
    return flags == 1 ? result != -1 : result != 0;
}

void LaunchOrVisitProduct(int index) {
    if (index < 0 || index >= kInstalledProductCount) return;
    // A product that cannot be started opens its web page instead.
    if (!LaunchProduct(kProducts[index].id, {}, 0)) VisitProductPage(index);
}

// Adds at most one index per group: in the own group nothing when the own product is newest, else
// the newest available newer product or the one just newer than own; other groups take their
// newest available member or the fallback.
void CollectLinkProducts(int ownId, std::vector<int>& list) {
    int ownGroup = -1, ownPosition = 0;
    if (!FindProductGroup(ownId, ownGroup, ownPosition)) ownGroup = -1;
    const std::vector<LinkGroup>& groups = LinkGroups();
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        const LinkGroup& group = groups[g];
        int chosen = -1;
        // Example: own id 7 at position 2 of group 0 tries 9 then 8 and falls back to 8.
        if (g == ownGroup) {
            if (ownPosition == 0) continue;
            for (int p = 0; p < ownPosition && chosen < 0; ++p)
                if (IsProductAvailable(group.ids[p])) chosen = group.ids[p];
            if (chosen < 0) chosen = group.ids[ownPosition - 1];
        } else {
            for (int id : group.ids)
                if (chosen < 0 && IsProductAvailable(id)) chosen = id;
            if (chosen < 0) chosen = group.fallback;
        }
        const int index = GetProductIndex(chosen);
        // Chosen ids without a table row are dropped.
        if (index >= 0) list.push_back(index);
    }
}

// Clears product states and the cached own folder, so the next lookups read the settings again.
void ResetProductDetection() { DetectionState() = Detection(); }

wxString ReadProductVersion(const wxString& defaultValue) {
    wxString value;
    // Example: default 4.2.1 (5 characters) gives a limit of 10; a longer stored value returns the
    // default.
    const size_t limit = std::max<size_t>(10, 2 * defaultValue.length());
    if (!ReadProductValue(GetProductIndex(kPackageProductId), "Version", value, wxString()) || value.length() > limit)
        return defaultValue;
    return value;
}

void ShowLinksMenu() {
    wxWindow* top = GetApplicationShell().GetTopFrame();
    if (!top) return;
    LinksMenuState& state = LinksState();
    // Fresh state for each popup; the handler reads it while the menu is up.
    state = LinksMenuState();
    wxMenu menu;
    const wxString vendor = GetApplicationInfo().GetVendorName();
    // Ids reserved here are released after the popup returns.
    state.websiteId = wxWindow::NewControlId();
    menu.Append(state.websiteId, wxString::Format(Translated(L"Visit %s website"), vendor),
                wxString::Format(Translated(L"Visits %s website"), vendor));
    std::vector<int> products;
    CollectLinkProducts(kOwnProductId, products);
    for (int index : products) {
        const wxString name = GetProductDisplayName(index);
        const bool available = IsProductAvailable(kProducts[index].id);
        const int id = wxWindow::NewControlId();
        state.productItems[id] = index;
        // Available products get a launch item, others a homepage item.
        menu.Append(id, wxString::Format(Translated(available ? L"Launch %s" : L"Visit %s homepage"), name),
                    wxString::Format(Translated(available ? L"Launches %s" : L"Visits %s homepage"), name));
    }
    menu.Bind(wxEVT_MENU, [](wxCommandEvent& event) {
        LinksMenuState& links = LinksState();
        if (event.GetId() == links.websiteId) {
            // Goes through OpenUrlInDefaultBrowser, so the home page address must pass the host
            // allow-list.
            OpenUrlInDefaultBrowser(GetMakerHomePageUrl());
            return;
        }
        const auto item = links.productItems.find(event.GetId());
        if (item == links.productItems.end()) return;
        links.chosen = true;
        LaunchOrVisitProduct(item->second);
    });
    state.chosen = false;
    // Returns after the menu closes, with the handler already run for a picked item.
    top->PopupMenu(&menu);
    // A picked product shows the busy cursor for two seconds.
    if (state.chosen) GetBusyCursorTimer().Start(2000);
    wxWindow::UnreserveControlId(state.websiteId);
    for (const auto& item : state.productItems) wxWindow::UnreserveControlId(item.first);
}

void OnLinksTool() { ShowLinksMenu(); }

bool IsUrlAllowed(const wxString& url) {
    if (!HasOnlyPlainCharacters(url) || !url.Lower().StartsWith("https://")) return false;
    const wxString rest = url.Mid(8);
    const wxString authority = rest.substr(0, rest.find_first_of("/?#"));
    // Authorities with user information (@) or a backslash are refused.
    if (authority.empty() || authority.Contains("@") || authority.Contains("\\")) return false;
    wxString host = authority.Lower();
    // Example: authority Name:8443 splits into host name and port 8443; an empty or non-numeric
    // port is refused.
    if (host.Contains(":")) {
        const wxString port = host.AfterLast(':');
        host = host.BeforeLast(':');
        if (port.empty() || !port.IsNumber()) return false;
    }
    // Only exact matches with the hosts of the home page, the web service and the toolkit site
    // pass; an empty host never matches.
    for (const wxString& allowed : {HostOf(GetMakerHomePageUrl()), HostOf(GetWebServiceUrl()), HostOf(kToolkitSite)})
        if (!allowed.empty() && host == allowed) return true;
    return false;
}

bool IsHelpFileUrlAllowed(const wxString& url) {
    if (!HasOnlyPlainCharacters(url) || !url.StartsWith("file://")) return false;
    const wxFileName file = wxFileName::URLToFileName(url);
    // Only existing absolute .html files without query or fragment pass; the extension comparison
    // is case-sensitive.
    return file.IsAbsolute() && file.GetExt() == "html" && IsFile(file.GetFullPath()) && !url.Contains("?") &&
           !url.Contains("#");
}

bool OpenUrlInDefaultBrowser(const wxString& url) { return IsUrlAllowed(url) && Launch(url); }

UrlLauncher SetUrlLauncher(UrlLauncher launcher) {
    const UrlLauncher previous = s_urlLauncher;
    // A null launcher restores the wxLaunchDefaultBrowser one; the previous launcher is returned.
    s_urlLauncher = launcher ? launcher : DefaultUrlLauncher;
    return previous;
}

// The wxTimer created in Start has this handler as owner, so its events arrive at OnTimer.
_krBusyCursorTimer::_krBusyCursorTimer() { Bind(wxEVT_TIMER, &_krBusyCursorTimer::OnTimer, this); }

_krBusyCursorTimer::~_krBusyCursorTimer() {
    // Stops the timer before restoring the cursor.
    m_timer.reset();
    m_busy.reset();
}

void _krBusyCursorTimer::Start(int milliseconds) {
    // Restarting drops the old timer and busy cursor first, so a pending timeout cannot cut the
    // new period short and busy cursors do not stack.
    m_timer.reset();
    m_busy.reset();
    m_busy = std::make_unique<wxBusyCursor>();
    m_timer = std::make_unique<wxTimer>(this);
    m_timer->StartOnce(milliseconds);
}

// Restores the cursor; the timer object stays until the next Start or destruction.
void _krBusyCursorTimer::OnTimer(wxTimerEvent&) { m_busy.reset(); }

_krBusyCursorTimer& GetBusyCursorTimer() {
    if (!s_busyTimer) s_busyTimer = new _krBusyCursorTimer;
    return *s_busyTimer;
}

void DeleteBusyCursorTimer() {
    // Resetting the pointer lets a later GetBusyCursorTimer create a new one.
    delete s_busyTimer;
    s_busyTimer = nullptr;
}
