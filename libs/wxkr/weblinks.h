// Everything that leads the user out of the application: the help pages, the
// maker's web pages, the maker's other programs (found through their settings
// keys, started when installed, else their home page visited), the Links menu
// and the launcher that opens web pages in the desktop's browser.
//
// Product ids are those of the maker's product list; kOwnProductId stands for
// the running program. Main thread only.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include <memory>
#include <vector>

class wxBusyCursor;
class wxTimer;
class wxTimerEvent;

constexpr int kOwnProductId = 22;
constexpr int kNoProductId = 0xffffff;
constexpr int kInstalledProductCount = 19;
// The package under whose settings key the maker's programs may be installed.
constexpr int kPackageProductId = 21;

// Help. The given folder only, else the installation folder, the running
// program's folder and the working folder; the first of Help/<ll>/index.html,
// Help/modules/index_<ll>.html, Help/content/index_<ll>.html (with the user
// interface's two-letter language code) and Help/index.html that exists.
bool FindHelpFile(const wxString& folder, wxString& file);
// The same over given folders and locale name ("" tries Help/index.html only).
bool FindHelpFileIn(const std::vector<wxString>& folders, const wxString& locale, wxString& file);
// Opens the help page in the browser, or says that none was found.
void OpenHelpFile(const wxString& fallbackFolder);

// "linux" + the kernel's major.minor + "-64" ("linux6.1-64"); the version part
// is "XYZ0.0" when the kernel release cannot be read.
wxString GetOsVersionText();
wxString GetPlatformText();
// Where the kernel release ("6.1.0-18-amd64") comes from; null puts back
// uname. Returns the previous source.
using KernelReleaseSource = wxString (*)();
KernelReleaseSource SetKernelReleaseSource(KernelReleaseSource source);

// Products by index in the installed-products table.
wxString GetProductQueryName(int index);
wxString BuildProductQuery(int index);
int GetProductIndex(int id);
// The link group holding the id and the id's position in it; false for none.
bool FindProductGroup(int id, int& group, int& position);
wxString GetProductDisplayName(int index);
wxString GetProductDisplayNameById(int id);
wxString GetProductExecutableName(int id);

// The maker's addresses: product settings "HomePageAddress" and
// "ServiceAddress", by default https://www.halvaro.example/ and
// https://service.halvaro.example/.
wxString GetMakerHomePageUrl();
wxString GetWebServiceUrl();
wxString GetProductPageUrl(int index);
wxString GetSupportPageUrl(int id);
wxString GetHomePageUrl(int id);
wxString GetUpgradePageUrl(int id);
void VisitProductPage(int index);
void VisitSupportPage(int id);
void VisitUpgradePage(int id);

// The settings key "<path>" (levels separated by '/' or '\\') of the user
// (root 1) or machine (root 2) branch exists and, with a value name, holds it.
bool ProductKeyExists(int root, const wxString& path, const wxString& valueName);
// A value of a product's settings key, tried under each of its key names.
bool ReadProductValue(int index, const wxString& valueName, wxString& value, const wxString& subkey);
wxString GetProductInstallDir(int id);
bool IsProductAvailable(int id);
bool IsProductInstalled(int id);
wxString GetProductExecutable(int id);
// Starts a product's executable with the arguments (an argument vector, no
// shell); flag 1 waits for it to end without processing events.
bool LaunchProduct(int id, const std::vector<wxString>& arguments, int flags);
void LaunchOrVisitProduct(int index);
// The product indexes the Links menu offers.
void CollectLinkProducts(int ownId, std::vector<int>& list);
// Forgets what the install detection found (the application's start).
void ResetProductDetection();
// The package's "Version" value, or the default when missing or implausibly
// long.
wxString ReadProductVersion(const wxString& defaultValue);

// The Links menu, popped up at the mouse over the application's top frame.
void ShowLinksMenu();
void OnLinksTool();

// Web pages go to the browser only as https addresses on the maker's hosts or
// the toolkit's site (no user part, no blanks or control characters); anything
// else is refused. Addresses from the network and from documents take this
// road.
bool IsUrlAllowed(const wxString& url);
bool OpenUrlInDefaultBrowser(const wxString& url);
// The help page alone may open a local file: the file address of an existing
// .html file.
bool IsHelpFileUrlAllowed(const wxString& url);
// Where allowed addresses go (default: the desktop's browser through the
// toolkit, the address as one argument, no shell). Returns the previous one;
// null puts the default back.
using UrlLauncher = bool (*)(const wxString& url);
UrlLauncher SetUrlLauncher(UrlLauncher launcher);

// Shows the busy cursor for a while, after another program was started.
class _krBusyCursorTimer : public wxEvtHandler {
public:
    _krBusyCursorTimer();
    ~_krBusyCursorTimer() override;
    void Start(int milliseconds);
    bool IsBusy() const { return m_busy != nullptr; }

private:
    void OnTimer(wxTimerEvent& event);

    std::unique_ptr<wxTimer> m_timer;
    std::unique_ptr<wxBusyCursor> m_busy;
};
// The instance, made on first use. The application object deletes it when it
// ends with DeleteBusyCursorTimer (the host may start the application again).
_krBusyCursorTimer& GetBusyCursorTimer();
void DeleteBusyCursorTimer();
