// Help lookup, product queries and install detection over temporary settings
// folders, the Links menu's choice of products, and the address checks that
// guard the browser. Nothing here opens a browser or a real product.
#include <gtest/gtest.h>
#include <wx/filename.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "libs/wxkr/language.h"
#include "libs/wxkr/weblinks.h"
#include "settings_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Every address the installed launcher was given, in order. SetUp clears it, and the address test
// clears it per case.
std::vector<wxString> s_opened;
// Installed as the URL launcher so the tests read the addresses instead of opening them; returning
// true reports the launch as successful.
bool RecordUrl(const wxString& url) {
    s_opened.push_back(url);
    return true;
}
// One kernel release that parses, giving the platform text linux6.1-64, and one that does not,
// giving linuxXYZ0.0-64.
wxString KernelSix() { return "6.1.0-18-amd64"; }
wxString KernelUnknown() { return "weird"; }

// Swaps in the recording launcher and the fixed kernel source and restores the previous ones
// afterwards. Product detection is reset on both sides because its results persist across calls
// until reset.
class WebLinksTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ResetProductDetection();
        m_previousLauncher = SetUrlLauncher(RecordUrl);
        m_previousKernel = SetKernelReleaseSource(KernelSix);
        s_opened.clear();
    }
    void TearDown() override {
        SetUrlLauncher(m_previousLauncher);
        SetKernelReleaseSource(m_previousKernel);
        SetLanguage(0);
        ResetProductDetection();
        SettingsTest::TearDown();
    }
    // Writes InstallationDir under the given settings key. ASSERT_TRUE inside this void helper
    // only leaves the helper, not the test.
    static void Install(const wxString& key, const wxString& folder) {
        std::unique_ptr<wxConfigBase> config(CreateConfig(key, false));
        ASSERT_TRUE(config);
        config->Write("InstallationDir", folder);
    }
    // Creates the missing parent folders first, so a nested help path can be written in one call.
    static void Touch(const std::string& path, const std::string& text = "x") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFileBytes(path, text);
    }

    testsupport::TempDir m_files;
    UrlLauncher m_previousLauncher = nullptr;
    KernelReleaseSource m_previousKernel = nullptr;
};

// Within one folder a localised page beats Help/index.html: folder b alone yields
// content/index_de.html for de_DE. Folder a wins here only because it is searched first.
TEST_F(WebLinksTest, HelpFilesAreFoundInOrder) {
    const std::string a = m_files.File("a"), b = m_files.File("b");
    Touch(b + "/Help/index.html");
    Touch(b + "/Help/content/index_de.html");
    Touch(a + "/Help/index.html");
    wxString file;
    ASSERT_TRUE(FindHelpFileIn({wxString(a), wxString(b)}, "de_DE", file));
    EXPECT_EQ(file, wxString(a + "/Help/index.html"));  // the first folder wins
    ASSERT_TRUE(FindHelpFileIn({wxString(b)}, "de_DE", file));
    EXPECT_EQ(file, wxString(b + "/Help/content/index_de.html"));
    Touch(b + "/Help/de/index.html");
    // Once Help/de exists it is preferred over content/index_de.html, and the upper-case language
    // part of "DE_de" still matches the lower-case folder name.
    ASSERT_TRUE(FindHelpFileIn({wxString(b)}, "DE_de", file));
    EXPECT_EQ(file, wxString(b + "/Help/de/index.html"));
    // An empty locale tries Help/index.html only.
    ASSERT_TRUE(FindHelpFileIn({wxString(b)}, "", file));
    EXPECT_EQ(file, wxString(b + "/Help/index.html"));
    // A folder with no Help pages at all makes the lookup return false.
    EXPECT_FALSE(FindHelpFileIn({wxString(m_files.File("none"))}, "de_DE", file));
}

// The folder name contains a blank. The launched address is turned back into a file name before
// comparing, so the test does not depend on how the URL is encoded.
TEST_F(WebLinksTest, GermanHelpInTheInstallationFolderOpens) {
    const std::string folder = m_files.File("install dir");
    Touch(folder + "/Help/modules/index_de.html");
    Install("Amplora Pro 3", wxString::FromUTF8(folder));
    SetLanguage(FindLanguageIndex("de_DE", false));
    // An empty argument still makes the lookup use the installation folder and the current German
    // language.
    OpenHelpFile(wxString());
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_EQ(wxFileName::URLToFileName(s_opened[0]).GetFullPath(),
              wxString::FromUTF8(folder + "/Help/modules/index_de.html"));
}

TEST_F(WebLinksTest, QueriesNameProductPlatformVersionAndLanguage) {
    EXPECT_EQ(GetPlatformText(), "linux6.1-64");
    SetKernelReleaseSource(KernelUnknown);
    // The unparsable release falls back to the placeholder XYZ and version 0.0 while keeping the
    // 64-bit suffix.
    EXPECT_EQ(GetPlatformText(), "linuxXYZ0.0-64");
    SetKernelReleaseSource(KernelSix);
    SetLanguage(FindLanguageIndex("de_DE", false));
    // Product 8's query carries a version but product 9's has none; both take the current language
    // de_DE.
    EXPECT_EQ(BuildProductQuery(8), "&product=Amplora_Pro_3&platform=linux6.1-64&version=3.5.0&lang=de_DE");
    EXPECT_EQ(BuildProductQuery(9), "&product=Amplora_Pro_4&platform=linux6.1-64&lang=de_DE");
    // Indexes outside the product table, such as 19 and -1, give "Unknown" as the query name and
    // an empty display name.
    EXPECT_EQ(GetProductQueryName(19), "Unknown");
    EXPECT_EQ(GetProductQueryName(-1), "Unknown");
    EXPECT_EQ(GetSupportPageUrl(kOwnProductId),
              "https://service.halvaro.example/visit.php?page=support&product=Amplora_Pro_3"
              "&platform=linux6.1-64&version=3.5.0&lang=de_DE");
    struct Case {
        int id, index;
    };
    // Ids map to table indexes in no numeric order, for example 22 to 8 and 13 to 12. Ids 12, 23
    // and 0xffffff are unknown and give -1.
    for (const Case& c : {Case{22, 8}, Case{21, 18}, Case{13, 12}, Case{12, -1}, Case{0xffffff, -1}, Case{23, -1}})
        EXPECT_EQ(GetProductIndex(c.id), c.index) << c.id;
    EXPECT_EQ(GetProductDisplayNameById(15), "Tindrow 2");
    EXPECT_EQ(GetProductDisplayName(19), "");
}

TEST_F(WebLinksTest, LinkProductsFollowWhatIsInstalled) {
    std::vector<int> list;
    CollectLinkProducts(kOwnProductId, list);
    // With nothing installed, the own product's list ends in 14, and 14 is not available.
    EXPECT_EQ(list, (std::vector<int>{9, 18, 14}));
    EXPECT_FALSE(IsProductAvailable(14));

    // Tindrow under the package's key counts as installed.
    Install("Jostrel/Tindrow", wxString::FromUTF8(m_files.File("tindrow")));
    // Detection results persist, so they must be reset before the new install is seen.
    ResetProductDetection();
    list.clear();
    CollectLinkProducts(kOwnProductId, list);
    // Once 14 is installed, the last entry becomes 13.
    EXPECT_EQ(list, (std::vector<int>{9, 18, 13}));
    EXPECT_TRUE(IsProductInstalled(14));
    EXPECT_TRUE(IsProductAvailable(kOwnProductId));
    EXPECT_FALSE(IsProductInstalled(kOwnProductId));
}

TEST_F(WebLinksTest, ProductsStartThroughTheirExecutable) {
    // The installed executable is a shell script, so it cannot run without /bin/sh.
    if (!std::filesystem::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh";
#if defined(__SANITIZE_THREAD__)
    // The toolkit waits for the child in select(), which ThreadSanitizer does
    // not intercept: it holds the child-exit signal back and the wait never ends.
    GTEST_SKIP() << "a waiting launch hangs under ThreadSanitizer";
#endif
    const std::string folder = m_files.File("pro folder");
    const std::string out = m_files.File("args.txt");
    // Product 6 with only its second executable name installed.
    Touch(folder + "/Amplora Pro.exe", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out + "\"\n");
    // owner_all makes the script executable, which the launch needs.
    std::filesystem::permissions(folder + "/Amplora Pro.exe", std::filesystem::perms::owner_all);
    Install("Amplora Professional", wxString::FromUTF8(folder));
    EXPECT_EQ(GetProductExecutable(6), wxString::FromUTF8(folder + "/Amplora Pro.exe"));
    ASSERT_TRUE(LaunchProduct(6, {"a b", "it's \"q\"; rm -rf x"}, 1));
    EXPECT_EQ(testsupport::ReadFileBytes(out), "a b|it's \"q\"; rm -rf x|");
    // Product 9 has no executable installed, so launching it fails.
    EXPECT_FALSE(LaunchProduct(9, {}, 1));

    // A product that cannot start has its page visited instead.
    LaunchOrVisitProduct(9);
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_TRUE(s_opened[0].StartsWith("https://service.halvaro.example/visit.php?page=products&product=Amplora_Pro_4"));
}

TEST_F(WebLinksTest, VersionComesFromThePackageWhenPlausible) {
    // With no package version written, the given default is returned.
    EXPECT_EQ(ReadProductVersion("1.2.0"), "1.2.0");
    std::unique_ptr<wxConfigBase> config(CreateConfig("Jostrel", false));
    config->Write("Version", "2.0.1");
    // Destroying the config writes the value out before ReadProductVersion reads it.
    config.reset();
    EXPECT_EQ(ReadProductVersion("1.2.0"), "2.0.1");
    config.reset(CreateConfig("Jostrel", false));
    config->Write("Version", "2.0.1-a-very-long-one");
    config.reset();
    // An overlong version is not accepted, and the default comes back.
    EXPECT_EQ(ReadProductVersion("1.2.0"), "1.2.0");
}

// Each address goes through both the browser gate and the help-file check. The existing local page
// passes only the help-file check; the browser refuses it, as it does every file address.
TEST_F(WebLinksTest, OnlyCheckedAddressesReachTheBrowser) {
    const std::string page = m_files.File("page.html");
    Touch(page);
    Touch(m_files.File("page.sh"));
    struct Case {
        wxString url;
        bool allowed;
    };
    const wxString pageUrl = wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(page)));
    const Case cases[] = {
        {"https://www.halvaro.example/", true},
        {"https://service.halvaro.example/visit.php?page=home&lang=de_DE", true},
        {"HTTPS://WWW.HALVARO.EXAMPLE:443/x", true},
        {"https://www.wxwidgets.org/", true},
        // An existing local page only as the help page, never from a reply or a document.
        {pageUrl, false},
        {pageUrl + "?x=1", false},
        {"http://www.halvaro.example/", false},
        {"file:///etc/hostname", false},
        {wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(m_files.File("page.sh")))), false},
        {"/etc/hostname", false},
        {"javascript:alert(1)", false},
        {"https://user@www.halvaro.example/", false},
        {"https://evil.example/", false},
        {"https://www.halvaro.example.evil.example/", false},
        {"https://www.halvaro.example/a b", false},
        {"https://www.halvaro.example/\nx", false},
        {"https:///path", false},
        {"", false},
    };
    // The list is cleared per case, so a refused address must leave it empty, and an allowed one
    // must add exactly one entry.
    for (const Case& c : cases) {
        s_opened.clear();
        EXPECT_EQ(OpenUrlInDefaultBrowser(c.url), c.allowed) << c.url;
        EXPECT_EQ(s_opened.size(), c.allowed ? 1u : 0u) << c.url;
        EXPECT_EQ(IsHelpFileUrlAllowed(c.url), c.url == pageUrl) << c.url;
    }
}

}  // namespace
