#include <gtest/gtest.h>
#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "libs/wxkr/configfiles.h"
#include "libs/wxkr/settings.h"
#include "tests/libs/wxkr/settings_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using std::string;

// The settings of the product key as stored in the user's file.
const char* const kProduct = "Amplora Pro 3";

TEST_F(SettingsTest, UserValuesBeatMachineValuesAndWritesGoToTheUser) {
    Put(UserFile(kProduct), "Both=user\n");
    Put(MachineFile(kProduct), "Both=machine\nMachineOnly=7\n[Group]\nDeep=m\n");
    const string machineBefore = Get(MachineFile(kProduct));

    wxString text;
    EXPECT_TRUE(ReadProductString("Both", text));
    EXPECT_EQ(text, "user");
    int number = 0;
    EXPECT_TRUE(ReadProductInt("MachineOnly", number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(ReadProductString("Group/Deep", text));
    EXPECT_EQ(text, "m");

    EXPECT_TRUE(WriteProductString("MachineOnly", "mine"));
    EXPECT_TRUE(WriteProductInt("Count", -3));
    EXPECT_EQ(Get(MachineFile(kProduct)), machineBefore);
    const string user = Get(UserFile(kProduct));
    EXPECT_NE(user.find("MachineOnly=mine"), string::npos);
    EXPECT_NE(user.find("Count=-3"), string::npos);
    EXPECT_TRUE(ReadProductString("machineonly", text));  // names ignore case
    EXPECT_EQ(text, "mine");
}

TEST_F(SettingsTest, ReadsLeaveTheTargetAloneWhenNothingIsStored) {
    Put(UserFile(kProduct), "Word=abc\nBig=4294967296\nPadded= 12 \n");
    wxString text = "kept";
    EXPECT_FALSE(ReadProductString("Missing", text));
    EXPECT_EQ(text, "kept");  // an empty default changes nothing
    EXPECT_FALSE(ReadProductString("Missing", text, "fallback"));
    EXPECT_EQ(text, "fallback");
    EXPECT_TRUE(ReadProductString("Word", text, "fallback"));
    EXPECT_EQ(text, "abc");

    int number = 5;
    EXPECT_FALSE(ReadProductInt("Missing", number));
    EXPECT_FALSE(ReadProductInt("Word", number));
    EXPECT_FALSE(ReadProductInt("Big", number));  // no int
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(ReadProductInt("Padded", number));
    EXPECT_EQ(number, 12);
}

TEST_F(SettingsTest, TwoHoldersOfOneFileKeepEachOthersChanges) {
    std::unique_ptr<wxConfigBase> first(GetProductConfig(false));
    std::unique_ptr<wxConfigBase> second(GetProductConfig(false));
    ASSERT_TRUE(first && second);
    first->SetPath("/Resize Methods/Lanczos");
    second->SetPath("Custom presets");
    EXPECT_TRUE(first->Write("DefaultPreset", wxString("Sharp")));
    EXPECT_TRUE(second->Write("Soft/Settings", wxString("-s 1")));
    // A typed write while both are held, and a read through a holder.
    EXPECT_TRUE(WriteProductInt("Typed", 1));
    int number = 0;
    EXPECT_TRUE(first->Read("/Typed", &number));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(first->GetPath(), "/Resize Methods/Lanczos");
    first.reset();
    second.reset();

    const string text = Get(UserFile(kProduct));
    EXPECT_NE(text.find("DefaultPreset=Sharp"), string::npos) << text;
    EXPECT_NE(text.find("Settings=-s 1"), string::npos) << text;
    EXPECT_NE(text.find("Typed=1"), string::npos) << text;

    // A file changed on disk is seen once nobody holds it.
    Put(UserFile(kProduct), "Typed=2\n");
    EXPECT_TRUE(ReadProductInt("Typed", number));
    EXPECT_EQ(number, 2);
}

TEST_F(SettingsTest, ObjectsMergeBothFilesAndNeverExpandVariables) {
    Put(UserFile(kProduct), "Home=$HOME/x\n[A]\nu=1\n[B]\nb=1\n");
    Put(MachineFile(kProduct), "[a]\nm=1\n[C]\nc=${HOME}\n");
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    ASSERT_TRUE(config);
    wxString text;
    EXPECT_TRUE(config->Read("Home", &text));
    EXPECT_EQ(text, "$HOME/x");
    EXPECT_TRUE(ReadProductString("C/c", text));
    EXPECT_EQ(text, "${HOME}");

    wxString name;
    long index;
    std::vector<wxString> groups;
    for (bool more = config->GetFirstGroup(name, index); more; more = config->GetNextGroup(name, index))
        groups.push_back(name);
    EXPECT_EQ(groups, (std::vector<wxString>{"A", "B", "C"}));
    EXPECT_EQ(config->GetNumberOfEntries(true), 5u);
    EXPECT_TRUE(config->HasGroup("C"));
    EXPECT_FALSE(config->HasGroup("D"));
    // Looking at a missing value makes no group appear.
    EXPECT_FALSE(config->Read("D/value", &text));
    EXPECT_FALSE(config->HasGroup("D"));
    config->SetPath("A");
    EXPECT_EQ(config->GetNumberOfEntries(), 2u);  // u from the user, m from the machine
    config->SetPath("../B/./..");
    EXPECT_EQ(config->GetPath(), "");
}

TEST_F(SettingsTest, DeletingRemovesOnlyTheUsersValues) {
    Put(UserFile(kProduct), "[G]\nv=user\nw=1\n");
    Put(MachineFile(kProduct), "[G]\nv=machine\n");
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->DeleteEntry("G/v"));
    EXPECT_EQ(config->Read("G/v", wxString()), "machine");
    EXPECT_FALSE(config->DeleteEntry("G/missing"));
    EXPECT_TRUE(config->DeleteGroup("G"));
    config.reset();
    EXPECT_EQ(Get(UserFile(kProduct)).find("w=1"), string::npos);
    // Deleting everything removes the user's file at once.
    Put(UserFile(kProduct), "[G]\nw=1\n");
    config.reset(GetProductConfig(false));
    EXPECT_TRUE(config->DeleteAll());
    EXPECT_EQ(Get(UserFile(kProduct)), "<none>");
    EXPECT_EQ(config->Read("G/v", wxString()), "machine");
    EXPECT_EQ(config->Read("G/w", wxString()), "");
}

TEST_F(SettingsTest, MachineWideWriterTargetsItsOwnKey) {
    // With no machine-wide file the text lands in the user's file.
    {
        wxLogNull quiet;
        std::unique_ptr<wxConfigBase> global(CreateConfig("Other", true));
        ASSERT_TRUE(global);
        EXPECT_TRUE(global->Write("Text", wxString("t1")));
    }
    EXPECT_NE(Get(UserFile("Other")).find("Text=t1"), string::npos);
    EXPECT_EQ(Get(MachineFile("Other")), "<none>");

    // With one, texts go there; numbers and flags go to the user's file of
    // the same key, never to the application's key.
    Put(MachineFile("Other"), "Old=1\n");
    {
        std::unique_ptr<wxConfigBase> global(CreateConfig("Other", true));
        EXPECT_TRUE(global->Write("/Language", wxString("de_DE")));
        EXPECT_TRUE(global->Write("Path\\Name", wxString("p")));
        EXPECT_TRUE(global->Write("Number", 42L));
        EXPECT_TRUE(global->Write("Flag", true));
        wxString text;
        EXPECT_TRUE(global->Read("Language", &text));
        EXPECT_EQ(text, "de_DE");
    }
    const string machine = Get(MachineFile("Other"));
    EXPECT_NE(machine.find("Language=de_DE"), string::npos) << machine;
    EXPECT_NE(machine.find("[Path]\nName=p"), string::npos) << machine;
    const string user = Get(UserFile("Other"));
    EXPECT_NE(user.find("Number=42"), string::npos) << user;
    EXPECT_NE(user.find("Flag=1"), string::npos) << user;
    EXPECT_EQ(machine.find("Number"), string::npos);
    EXPECT_EQ(Get(UserFile(kProduct)), "<none>");

    // The typed writers do the same through the scope objects.
    EXPECT_TRUE(WriteCommonString("Shared", "s", true));
    EXPECT_NE(Get(UserFile("Common")).find("Shared=s"), string::npos);
    Put(MachineFile("Common"), "");
    SaveLanguageSetting("fr_FR", true);
    EXPECT_NE(Get(MachineFile("Common")).find("Language=fr_FR"), string::npos);
    EXPECT_TRUE(WriteCommonInt("Count", 3, true));
    EXPECT_NE(Get(UserFile("Common")).find("Count=3"), string::npos);
}

TEST_F(SettingsTest, MachineWideWriterFallsBackWhenTheMachineFileIsReadOnly) {
    SKIP_IF_ROOT();
    Put(MachineFile(kProduct), "A=1\n");
    chmod(MachineFile(kProduct).c_str(), 0444);
    wxLogNull quiet;
    std::unique_ptr<wxConfigBase> global(GetProductConfig(true));
    EXPECT_TRUE(global->Write("Text", wxString("t")));
    global.reset();
    EXPECT_EQ(Get(MachineFile(kProduct)), "A=1\n");
    EXPECT_NE(Get(UserFile(kProduct)).find("Text=t"), string::npos);
}

TEST_F(SettingsTest, LanguageComesFromCommonThenProductThenDefault) {
    EXPECT_EQ(ReadLanguageSetting("en_US"), "en_US");
    Put(MachineFile(kProduct), "Language=it_IT\n");
    EXPECT_EQ(ReadLanguageSetting("en_US"), "it_IT");
    SaveLanguageSetting("de_DE", false);
    EXPECT_NE(Get(UserFile("Common")).find("Language=de_DE"), string::npos);
    EXPECT_EQ(ReadLanguageSetting("en_US"), "de_DE");
}

TEST_F(SettingsTest, UpdateCheckValues) {
    EXPECT_FALSE(HasAppConfigName());
    EXPECT_EQ(GetLastCheckForUpdate(), 0);
    EXPECT_EQ(GetUpgradeData(), 0);
    EXPECT_EQ(GetUpgradeInfo(), "");

    Put(UserFile(kProduct),
        "LastCheckForUpdate=soon\nLastAskedCheckForUpdate=4102444800\nUpgradeData=12x\n");
    EXPECT_EQ(GetLastCheckForUpdate(), 0);
    EXPECT_EQ(GetLastAskedCheckForUpdate(), 4102444800);  // after 2038
    EXPECT_EQ(GetUpgradeData(), 0);
    // Beyond the year 9999 a stored time is taken as never.
    Put(UserFile(kProduct),
        "LastCheckForUpdate=9223372036854775807\nLastAskedCheckForUpdate=-9223372036854775808\n"
        "UpgradeData=253402300800\n");
    EXPECT_EQ(GetLastCheckForUpdate(), 0);
    EXPECT_EQ(GetLastAskedCheckForUpdate(), 0);
    EXPECT_EQ(GetUpgradeData(), 0);
    Put(UserFile(kProduct), "UpgradeData=253402300799\n");
    EXPECT_EQ(GetUpgradeData(), 253402300799);

    const int64_t before = std::time(nullptr);
    SetLastCheckForUpdate();
    SetLastAskedCheckForUpdate();
    const int64_t after = std::time(nullptr);
    EXPECT_GE(GetLastCheckForUpdate(), before);
    EXPECT_LE(GetLastCheckForUpdate(), after);
    EXPECT_GE(GetLastAskedCheckForUpdate(), before);
    SetUpgradeData(-17);
    EXPECT_EQ(GetUpgradeData(), -17);
    SetUpgradeData(4102444800);  // after 2038: kept whole
    EXPECT_EQ(GetUpgradeData(), 4102444800);
    SetUpgradeData(-17);
    SetUpgradeInfo("3.1 available");
    EXPECT_EQ(GetUpgradeInfo(), "3.1 available");
    EXPECT_NE(Get(UserFile(kProduct)).find("UpgradeData=-17"), string::npos);

    // An application with a configuration name of its own keeps them there.
    m_info.configAppName = "Updater";
    EXPECT_TRUE(HasAppConfigName());
    EXPECT_EQ(GetUpgradeData(), 0);
    SetUpgradeData(5);
    EXPECT_NE(Get(UserFile("Updater")).find("UpgradeData=5"), string::npos);
}

TEST_F(SettingsTest, ScopesNameTheirKeys) {
    // The application scope falls back to the application's name and so
    // shares the product's file.
    EXPECT_TRUE(WriteScopeString(kApplicationScope, "Shared", "x"));
    wxString text;
    EXPECT_TRUE(ReadScopeString(kProductScope, "Shared", text));
    EXPECT_EQ(text, "x");
    EXPECT_EQ(GetScopeConfig(3, false), nullptr);
    EXPECT_FALSE(ReadScopeString(-1, "Shared", text));

    // Every get gives a handle of its own at the root.
    wxConfigBase* common = GetCommonConfig();
    ASSERT_TRUE(common);
    common->SetPath("/Deep/Down");
    wxConfigBase* second = GetCommonConfig();
    EXPECT_NE(second, common);
    EXPECT_EQ(second->GetPath(), "");
    EXPECT_EQ(common->GetPath(), "/Deep/Down");
    ReleaseCommonConfig();
    ReleaseCommonConfig();

    // A product sub-path is the product scope's root and stands in as the
    // toolkit's default configuration while a scope handle is held.
    UseProductKey("Custom Key", "Sub");
    EXPECT_TRUE(WriteProductString("Inside", "i"));
    EXPECT_NE(Get(UserFile("Custom Key")).find("[Sub]\nInside=i"), string::npos);
    EXPECT_EQ(wxConfigBase::Get(false), nullptr);  // the accessor's own handle is gone
    wxConfigBase* product = GetScopeConfig(kProductScope, false);
    EXPECT_EQ(wxConfigBase::Get(false), product);
    EXPECT_EQ(product->GetPath(), "/Sub");
    EXPECT_TRUE(ReadProductString("Inside", text));
    EXPECT_EQ(wxConfigBase::Get(false), product);
    ReleaseScopeConfig(product);
    EXPECT_EQ(wxConfigBase::Get(false), nullptr);
    ReleaseScopeConfig(product);  // a second release is ignored
    // Nor does the toolkit make a default object of its own.
    EXPECT_EQ(wxConfigBase::Get(true), nullptr);
}

TEST_F(SettingsTest, AHeldScopeObjectSurvivesTheTypedAccessors) {
    wxConfigBase* held = GetCommonConfig();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->Write("Held", 7L));
    EXPECT_TRUE(WriteCommonInt("Typed", 8));
    int typed = 0;
    EXPECT_TRUE(ReadCommonInt("Typed", typed));
    EXPECT_EQ(typed, 8);
    long number = 0;
    EXPECT_TRUE(held->Read("Held", &number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(held->Read("Typed", &number));  // the same shared file
    EXPECT_EQ(number, 8);
    ReleaseCommonConfig();
    EXPECT_NE(Get(UserFile("Common")).find("Held=7"), string::npos);
}

namespace {

std::atomic<int> g_assertions{0};
void CountAssertion(const wxString&, int, const wxString&, const wxString&, const wxString&) {
    ++g_assertions;
}

}  // namespace

TEST_F(SettingsTest, OnlyTheLoadingThreadsAssertionsAreSilenced) {
    const wxAssertHandler_t previous = wxSetAssertHandler(&CountAssertion);
    g_assertions = 0;
    // A damaged line trips the toolkit's parser while the file loads.
    Put(UserFile("Common"), "=novalue\nGood=1\n");
    int number = 0;
    EXPECT_TRUE(ReadCommonInt("Good", number));
    EXPECT_EQ(g_assertions.load(), 0);
    {
        configfiles::QuietAssertsOnThisThread quiet;
        wxFAIL_MSG("dropped");
        std::thread other([] { wxFAIL_MSG("reported"); });
        other.join();
        EXPECT_EQ(g_assertions.load(), 1);
    }
    wxFAIL_MSG("reported again");
    EXPECT_EQ(g_assertions.load(), 2);
    wxSetAssertHandler(previous);
}

TEST_F(SettingsTest, LinesTheParserReadsPastAreKeptQuietly) {
    // Text after a group's "]", repeated keys (an immutable one too) and an
    // entry without a name: the toolkit reads past them with a warning and
    // keeps them; setting the file aside would throw every setting away.
    const std::string text = "=novalue\nGood=1\nGood=2\n[G] tail\nv=2\n!i=1\n!i=2\n";
    Put(UserFile(kProduct), text);
    testsupport::LogRecordCapture log;
    int number = 0;
    EXPECT_TRUE(ReadProductInt("Good", number));
    EXPECT_EQ(number, 2);
    EXPECT_TRUE(ReadProductInt("G/v", number));
    EXPECT_EQ(number, 2);
    EXPECT_TRUE(WriteProductInt("G/w", 3));
    EXPECT_TRUE(ReadProductInt("G/w", number));
    EXPECT_EQ(number, 3);
    EXPECT_TRUE(log.records.empty()) << log.records[0].text;
    EXPECT_EQ(Get(UserFile(kProduct)), text + "w=3\n");
    EXPECT_FALSE(std::filesystem::exists(UserFile(kProduct) + configfiles::kSetAsideSuffix));
}

TEST_F(SettingsTest, DamagedFilesAreSetAsideOnce) {
    struct Case {
        const char* what;
        std::string text;
    };
    std::string deep = "[a";
    for (int i = 0; i < 200000; ++i) deep += "/a";
    std::string many;
    while (many.size() <= configfiles::kMaxFileBytes) many += "Key" + std::to_string(many.size()) + "=1\n";
    // One entry more than the bound, in a small file.
    std::string crowded = "/Language=de_DE\n";
    for (size_t i = 1; i <= configfiles::kMaxEntries; ++i) crowded.append("[").append(std::to_string(i)).append("]\n");
    const Case cases[] = {
        {"deep groups", "/Language=de_DE\n" + deep + "]\nx=1\n"},
        {"long line", "/Language=de_DE\nx=" + std::string(configfiles::kMaxLineBytes, 'y') + "\n"},
        {"large file", "/Language=de_DE\n" + many},
        // Lines the toolkit's parser refuses, with an error at every start.
        {"group without ]", "/Language=de_DE\n[WindowSettings\nx=1\n"},
        {"key without =", "/Language=de_DE\nWindowSettings\nx=1\n"},
        // The toolkit stops reading at a NUL, and reads no UTF-16 from
        // memory: a save would drop the rest.
        {"NUL", std::string("/Language=de_DE\nx=1\0\nkept=1\n", 28)},
        {"UTF-16", std::string("\xff\xfex\0=\0" "1\0\n\0", 10)},
        {"too many entries", crowded},
        // Not UTF-8: read as Latin-1, a save would double-encode the rest,
        // or keep bytes that no UTF-8 reader takes.
        {"mixed encoding", "/Language=de_DE\nKeep1=/home/caf\xc3\xa9\nKeep2=\xff\n"},
        {"encoded surrogate", "/Language=de_DE\nx=\xed\xa0\x80\n"},
        {"overlong", "/Language=de_DE\nx=\xc0\xaf\n"},
        {"above U+10FFFF", "/Language=de_DE\nx=\xf4\x90\x80\x80\n"},
    };
    // A file kept elsewhere and linked in is checked where it lies; the link
    // is what gets set aside, the file itself is never changed.
    const testsupport::TempDir dotfiles;
    const std::string kept = dotfiles.File("Common.conf");
    for (const Case& c : cases) {
        for (const bool machine : {false, true}) {
            for (const bool linked : {false, true}) {
                const std::string what = std::string(c.what) + (machine ? ", machine" : ", user") +
                                         (linked ? ", linked" : "");
                const std::string path = machine ? MachineFile("Common") : UserFile("Common");
                if (linked) {
                    Put(kept, c.text);
                    Link(kept, path);
                } else {
                    Put(path, c.text);
                }
                testsupport::LogRecordCapture log;
                // Start-up reads the language first: the defaults stand.
                EXPECT_EQ(ReadLanguageSetting("en_GB"), "en_GB") << what;
                int number = 0;
                EXPECT_FALSE(ReadCommonInt("x", number)) << what;
                ASSERT_EQ(log.records.size(), 1u) << what;
                EXPECT_EQ(log.records[0].level, wxLOG_Warning);
                EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(path)), wxString::npos) << log.records[0].text;
                EXPECT_EQ(Get(path), "<none>") << what;
                EXPECT_EQ(Get(path + configfiles::kSetAsideSuffix), c.text) << what;
                if (linked) {
                    EXPECT_TRUE(std::filesystem::is_symlink(path + configfiles::kSetAsideSuffix)) << what;
                    EXPECT_EQ(Get(kept), c.text) << what;
                }
                // Settings work again from their defaults.
                if (!machine) {
                    SaveLanguageSetting("fr_FR", false);
                    EXPECT_EQ(ReadLanguageSetting("en_GB"), "fr_FR");
                    std::filesystem::remove(path);
                }
                std::filesystem::remove(path + configfiles::kSetAsideSuffix);
            }
        }
    }
    // What the parser takes, past its escapes and leading space.
    const std::pair<std::string, bool> texts[] = {
        {"[a/b/c]\nx=" + std::string(1000, 'y') + "\n", true},
        {"[" + std::string(64, '/') + "]\n", false},
        {"; comment\n# comment\n\n \t\n[a\\]b]\nk\\==v\n", true},
        {"[a\\]\n", false},
        {"k\\=v\n", false},
        {"k\\", false},
        {"\f[a\n", false},
        {"x=1\r[a\r\n", false},
        {"x=1\r\ny=2\r", true},
        {"", true},
        // UTF-8 after an optional mark, and only UTF-8.
        {"\xef\xbb\xbf", true},
        {"\xef\xbb\xbfx=\xf0\x9f\x98\x80\n", true},
        {"x=\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\n", true},  // beside the surrogates, the last
        {"\xef\xbbx=1\n", false},
        {"\xfe\xffx=1\n", false},
        {"x=\xe0\x80\xaf\n", false},
        {"x=\xf0\x8f\xbf\xbf\n", false},
        {"x=\xed\xbf\xbf\n", false},
        {"x=\xf5\x80\x80\x80\n", false},
        {"x=\xc3\n", false},
        {"x=\xc3", false},
        {"x=\x80\n", false},
        {"x=\xe2\x82\n", false},
        {std::string("x=1\n\0", 5), false},
    };
    for (const auto& [text, parsable] : texts) EXPECT_EQ(configfiles::IsParsable(text), parsable) << text;
    // Groups and keys count toward the bound; comments and blank lines do not.
    std::string bound = "; comment\n\n";
    for (size_t i = 1; i < configfiles::kMaxEntries; ++i) bound.append("k").append(std::to_string(i)).append("=\n");
    EXPECT_TRUE(configfiles::IsParsable(bound + "[g]\n# comment\n"));
    EXPECT_FALSE(configfiles::IsParsable(bound + "[g]\nk=\n"));
}

TEST_F(SettingsTest, AnEarlierSetAsideCopyIsKept) {
    const std::string path = UserFile("Common");
    const std::string aside = path + configfiles::kSetAsideSuffix;
    Put(aside, "earlier");
    Put(aside + ".1", "earlier too");
    const std::string deep = "[a" + std::string(2 * configfiles::kMaxGroupDepth, '/') + "]\n";
    Put(path, deep);
    testsupport::LogRecordCapture log;
    int number = 0;
    EXPECT_FALSE(ReadCommonInt("x", number));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(aside + ".2")), wxString::npos) << log.records[0].text;
    EXPECT_EQ(Get(aside), "earlier");
    EXPECT_EQ(Get(aside + ".1"), "earlier too");
    EXPECT_EQ(Get(aside + ".2"), deep);
    EXPECT_EQ(Get(path), "<none>");
}

TEST_F(SettingsTest, LargeSoundFilesAreRead) {
    // A heavy user's file as the program saves it: 500 presets for each of
    // the eleven methods, a default preset each and the window's settings
    // (about 11,000 groups and keys in 500 KB); the bound lies well above.
    const char* const methods[] = {"tesselxl", "tessel",  "lanczos", "bicubic",  "bspline", "catmullrom",
                                   "mitchell", "bell",    "hermite", "bilinear", "nn"};
    std::string heavy = "AutoPreview=1\nPixelUnit=%\n[Custom\\ presets]\n";
    size_t entries = 3;
    for (const char* method : methods) {
        heavy.append("[Custom\\ presets/").append(method).append("]\n");
        for (int i = 0; i < 500; ++i) {
            const std::string number = std::to_string(10000 + i).substr(1);
            heavy.append("[Custom\\ presets/").append(method).append("/Portrait\\ ").append(number);
            heavy.append("\\ -\\ client\\,\\ soft]\nSettings=-nousm -in 1 -ra 2.5 -sh 90 -de 20 -eb 40\n");
        }
        heavy.append("[Resize\\ Methods/").append(method).append("]\nDefaultPreset=Portrait 0499 - client, soft\n");
        entries += 1 + 2 * 500 + 2;
    }
    ASSERT_LT(entries * 3, configfiles::kMaxEntries);
    // As many entries as are allowed, in a small file (in the order the
    // parser sorts them, which it takes quickest).
    std::string full = "x=1\n";
    for (size_t i = 1; i < configfiles::kMaxEntries; ++i)
        full.append("[").append(std::to_string(1000000 + i)).append("]\n");
    const std::pair<std::string, std::string> cases[] = {
        {heavy, "Custom presets/nn/Portrait 0499 - client, soft/Settings"}, {full, "x"}};
    for (const auto& [text, key] : cases) {
        Put(UserFile(kProduct), text);
        testsupport::LogRecordCapture log;
        wxString value;
        EXPECT_TRUE(ReadProductString(key, value)) << key;
        EXPECT_FALSE(value.empty());
        EXPECT_TRUE(log.records.empty()) << log.records[0].text;
        EXPECT_EQ(Get(UserFile(kProduct)), text);
    }
}

TEST_F(SettingsTest, TextIsUtf8AfterAnOptionalMark) {
    // Characters beyond the first plane, and a mark the program never writes.
    const std::string text = "\xef\xbb\xbfHome=/home/caf\xc3\xa9\nEmoji=\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\n";
    Put(UserFile(kProduct), text);
    testsupport::LogRecordCapture log;
    wxString value;
    EXPECT_TRUE(ReadProductString("Home", value));  // not a name behind the mark
    EXPECT_EQ(value, wxString::FromUTF8("/home/caf\xc3\xa9"));
    EXPECT_TRUE(ReadProductString("Emoji", value));
    EXPECT_EQ(value, wxString::FromUTF8("\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"));
    EXPECT_TRUE(WriteProductInt("Count", 1));
    EXPECT_TRUE(log.records.empty()) << log.records[0].text;
    EXPECT_EQ(Get(UserFile(kProduct)), text.substr(3) + "Count=1\n");
}

#ifdef AMPLORA_TEST_HOOKS
namespace {

std::string g_countAt;
int g_loads = 0;
void CountLoad(const std::string& target) { g_loads += target == g_countAt; }

}  // namespace

TEST_F(SettingsTest, FilesAreParsedAgainOnlyWhenAnotherProgramChangedThem) {
    namespace fs = std::filesystem;
    const std::string path = UserFile(kProduct);
    Put(path, "Value=1\n");
    g_countAt = path;
    configfiles::SetLoadHook(&CountLoad);
    g_loads = 0;
    int number = 0;
    EXPECT_TRUE(ReadProductInt("Value", number));
    EXPECT_EQ(number, 1);
    // Kept after the last release, and kept as saved.
    EXPECT_TRUE(WriteProductInt("Value", 2));
    EXPECT_TRUE(WriteProductInt("Other", 7));
    EXPECT_TRUE(ReadProductInt("Value", number));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(Get(path), "Value=2\nOther=7\n");

    // Another program's saves, each with the size and modification time of
    // the file before (a save within one tick of the clock): a new file
    // moved into place, then the same file written over.
    const auto time = fs::last_write_time(path);
    Put(path + ".new", "Value=3\nOther=7\n");
    fs::last_write_time(path + ".new", time);
    fs::rename(path + ".new", path);
    EXPECT_TRUE(ReadProductInt("Value", number));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(g_loads, 2);
    Put(path, "Value=4\nOther=7\n");
    fs::last_write_time(path, time + std::chrono::nanoseconds(1));
    EXPECT_TRUE(ReadProductInt("Value", number));
    EXPECT_EQ(number, 4);
    EXPECT_EQ(g_loads, 3);
    // Gone, then back.
    fs::remove(path);
    EXPECT_FALSE(ReadProductInt("Value", number));
    Put(path, "Value=5\n");
    EXPECT_TRUE(ReadProductInt("Value", number));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(g_loads, 5);
    // Written over in place at the same size with the modification time put
    // back (cp -p, touch -r): only the change time tells, which moves on
    // with the clock's tick.
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const auto kept = fs::last_write_time(path);
    Put(path, "Value=6\n");
    for (struct stat after;;) {
        fs::last_write_time(path, kept);
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ReadProductInt("Value", number));
    EXPECT_EQ(number, 6);
    EXPECT_EQ(g_loads, 6);
    // The program's own save is still not parsed again.
    EXPECT_TRUE(WriteProductInt("Value", 7));
    EXPECT_TRUE(ReadProductInt("Value", number));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(g_loads, 6);
    configfiles::SetLoadHook(nullptr);
}

#endif

#ifdef AMPLORA_TEST_HOOKS
namespace {

std::string g_swapAt, g_swapIn;
// Another program puts a file in place at the path the store reads, after
// the store has read and checked what was there.
void SwapFile(const std::string& target) {
    if (target != g_swapAt) return;
    const std::string part = target + ".new";
    testsupport::WriteFileBytes(part, g_swapIn);
    std::filesystem::rename(part, target);
}

}  // namespace

TEST_F(SettingsTest, WhatIsParsedIsWhatWasChecked) {
    struct Case {
        const char* what;
        std::string before;
        int expected;  // x as read, 0 when missing
    };
    const Case cases[] = {
        {"sound, then broken", "x=1\n", 1},
        // Set aside: the settings start empty, whatever is at the path now.
        {"deep, then sound", "[a" + std::string(2 * configfiles::kMaxGroupDepth, '/') + "]\nx=3\n", 0},
    };
    for (const Case& c : cases) {
        const std::string path = UserFile("Common");
        Put(path, c.before);
        g_swapAt = path;
        g_swapIn = c.expected ? "x=2\n[WindowSettings\n" : "x=2\n";
        configfiles::SetLoadHook(&SwapFile);
        testsupport::LogRecordCapture log;
        int number = 0;
        EXPECT_EQ(ReadCommonInt("x", number), c.expected != 0) << c.what;
        configfiles::SetLoadHook(nullptr);
        EXPECT_EQ(number, c.expected) << c.what;
        // Nothing but the one warning of a set-aside reaches the user.
        EXPECT_EQ(log.records.size(), c.expected ? 0u : 1u) << c.what;
        EXPECT_EQ(Get(path), g_swapIn) << c.what;
        std::filesystem::remove(path);
        std::filesystem::remove(path + configfiles::kSetAsideSuffix);
    }
}
#endif

TEST_F(SettingsTest, LinkedFilesAreSavedWhereTheyLieAndStayLinks) {
    namespace fs = std::filesystem;
    const testsupport::TempDir dotfiles;
    const std::string mine = dotfiles.File("mine.conf");
    const std::string shared = dotfiles.File("shared.conf");
    Put(mine, "Language=de_DE\n");
    chmod(mine.c_str(), 0600);
    Link(mine, UserFile("Common"));
    Put(shared, "Machine=1\n");
    // Links made by hand are often relative.
    Link(fs::relative(shared, fs::path(MachineFile("Common")).parent_path()), MachineFile("Common"));

    EXPECT_EQ(ReadLanguageSetting("en_GB"), "de_DE");
    int number = 0;
    EXPECT_TRUE(ReadCommonInt("Machine", number));
    EXPECT_TRUE(WriteCommonString("/Language", "fr_FR"));
    EXPECT_TRUE(WriteCommonString("Shared", "s", true));

    EXPECT_TRUE(fs::is_symlink(UserFile("Common")));
    EXPECT_TRUE(fs::is_symlink(MachineFile("Common")));
    EXPECT_EQ(Get(mine), "Language=fr_FR\n");
    EXPECT_EQ(Get(shared), "Machine=1\nShared=s\n");
    EXPECT_EQ(fs::status(mine).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Nothing was left beside the links or their files.
    const std::pair<std::string, long> counts[] = {
        {dotfiles.Path(), 2}, {m_user.Path() + "/Halvaro", 1}, {m_machine.Path() + "/Halvaro", 1}};
    for (const auto& [folder, count] : counts)
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), count) << folder;
}

TEST_F(SettingsTest, LinksToNoFileAreReadAsEmptyAndLeftAlone) {
    namespace fs = std::filesystem;
    const testsupport::TempDir dotfiles;
    const std::string gone = dotfiles.File("gone.conf");
    const std::string pipe = dotfiles.File("pipe.conf");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* key;
        std::string target;
        bool machine;
    };
    // A file that is there but cannot be read: even root gets an error
    // reading this one.
    const std::string unreadable = "/proc/self/mem";
    const Case cases[] = {{"Dangling", gone, false},         {"Fifo", pipe, false},
                          {"Unreadable", unreadable, false}, {"MachineDangling", gone, true},
                          {"MachineFifo", pipe, true},       {"MachineUnreadable", unreadable, true}};
    for (const Case& c : cases) {
        const std::string path = c.machine ? MachineFile(c.key) : UserFile(c.key);
        Link(c.target, path);
        Put(c.machine ? UserFile(c.key) : MachineFile(c.key), "Other=1\n");
        testsupport::LogRecordCapture log;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::unique_ptr<wxConfigBase> config(CreateConfig(c.key, false));
            ASSERT_TRUE(config);
            EXPECT_EQ(config->ReadLong("Other", 0), 1) << c.key;
            // A change to a user file that is not there cannot land anywhere.
            EXPECT_TRUE(config->Write("Count", attempt));
            EXPECT_EQ(config->Flush(), c.machine) << c.key;
        }
        ASSERT_EQ(log.records.size(), 1u) << c.key;
        EXPECT_EQ(log.records[0].level, wxLOG_Warning);
        EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(path)), wxString::npos) << log.records[0].text;
        EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(c.target)), wxString::npos) << log.records[0].text;
        EXPECT_TRUE(fs::is_symlink(path)) << c.key;
        EXPECT_FALSE(fs::exists(gone)) << c.key;
        EXPECT_TRUE(fs::is_fifo(pipe)) << c.key;
    }
}

TEST_F(SettingsTest, FilesThatCannotBeReadAreReadAsEmptyAndLeftAlone) {
    namespace fs = std::filesystem;
    // Root reads a file without read permission: a folder in the file's place
    // is what every user cannot read as a file.
    const std::string folder = UserFile("Folder");
    fs::create_directories(folder + "/inside");
    std::vector<std::string> keys = {"Folder"};
    if (geteuid() != 0) {
        Put(UserFile("Locked"), "Good=1\n");
        chmod(UserFile("Locked").c_str(), 0);
        keys.push_back("Locked");
    }
    for (const std::string& key : keys) {
        const std::string path = UserFile(key);
        Put(MachineFile(key), "Other=1\n");
        testsupport::LogRecordCapture log;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::unique_ptr<wxConfigBase> config(CreateConfig(key, false));
            ASSERT_TRUE(config);
            EXPECT_EQ(config->ReadLong("Good", 0), 0) << key;
            EXPECT_EQ(config->ReadLong("Other", 0), 1) << key;
            EXPECT_TRUE(config->Write("Count", attempt));
            EXPECT_FALSE(config->Flush()) << key;
            EXPECT_FALSE(config->DeleteAll()) << key;
        }
        ASSERT_EQ(log.records.size(), 1u) << key;
        EXPECT_EQ(log.records[0].level, wxLOG_Warning);
        EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(path)), wxString::npos) << log.records[0].text;
    }
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));
    if (keys.size() > 1) {
        chmod(UserFile("Locked").c_str(), 0600);
        EXPECT_EQ(Get(UserFile("Locked")), "Good=1\n");
    }
}

TEST_F(SettingsTest, ALinkedFileThatCannotBeSavedFailsOnceByName) {
    namespace fs = std::filesystem;
    const testsupport::TempDir dotfiles;
    const std::string folder = dotfiles.File("kept");
    const std::string mine = folder + "/mine.conf";
    Put(mine, "Good=1\n");
    Link(mine, UserFile(kProduct));
    const std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->ReadLong("Good", 0), 1);
    // The file's folder goes while the settings are held: a place that even
    // root cannot save into.
    fs::remove_all(folder);
    testsupport::LogRecordCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_TRUE(config->Write("Count", attempt));
        EXPECT_FALSE(config->Flush());
    }
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, wxLOG_Error);
    EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(mine)), wxString::npos) << log.records[0].text;
    EXPECT_TRUE(fs::is_symlink(UserFile(kProduct)));
    // Once a save works again, the next failure is reported again.
    fs::create_directories(folder);
    EXPECT_TRUE(config->Flush());
    EXPECT_EQ(Get(mine), "Good=1\nCount=1\n");
    EXPECT_TRUE(config->Write("Count", 2));
    fs::remove_all(folder);
    EXPECT_FALSE(config->Flush());
    EXPECT_EQ(log.records.size(), 2u);
}

TEST_F(SettingsTest, ASaveThatWouldCutALineKeepsTheFile) {
    Put(UserFile(kProduct), "Good=1\n");
    const std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    ASSERT_TRUE(config);
    testsupport::LogRecordCapture log;
    // The toolkit writes such a line only up to the NUL, without its line
    // end, which would join the next line to it.
    EXPECT_TRUE(config->Write("Cut", wxString(L"a\0b", 3)));
    EXPECT_TRUE(config->Write("Next", 1L));
    EXPECT_FALSE(config->Flush());
    EXPECT_EQ(Get(UserFile(kProduct)), "Good=1\n");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, wxLOG_Error);
}

TEST_F(SettingsTest, ASaveTheNextStartWouldSetAsideKeepsTheFile) {
    struct Case {
        const char* what;
        std::string text;
        std::string key, value;  // what the program adds
    };
    // Read at the bound, one key more is past it.
    std::string full = "x=1\n";
    for (size_t i = 1; i < configfiles::kMaxEntries; ++i)
        full.append("[").append(std::to_string(1000000 + i)).append("]\n");
    // Nested groups just under the byte limit.
    std::string nested = "x=1\n";
    for (int i = 0; nested.size() < configfiles::kMaxFileBytes - 100; ++i)
        nested.append("[Custom\\ presets/tessel/Preset\\ ")
            .append(std::to_string(i))
            .append("]\nSettings=-nousm -in 1 -ra 2.5 -sh 90 -de 20 -eb 40\n");
    const Case cases[] = {
        {"entries", full, "WindowSettings/Left", "120"},
        {"bytes", nested, "WindowSettings/Placement", std::string(200, '1')},
        {"line", "x=1\n", "Preset", std::string(configfiles::kMaxLineBytes, 'p')},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(configfiles::IsParsable(c.text)) << c.what;
        Put(UserFile(kProduct), c.text);
        testsupport::LogRecordCapture log;
        {
            const std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
            ASSERT_TRUE(config);
            EXPECT_EQ(config->ReadLong("x", 0), 1) << c.what;
            EXPECT_TRUE(config->Write(c.key, wxString(c.value)));
            EXPECT_FALSE(config->Flush()) << c.what;
            EXPECT_FALSE(config->Flush()) << c.what;
        }
        // One report naming the file, which is left as it was.
        ASSERT_EQ(log.records.size(), 1u) << c.what;
        EXPECT_EQ(log.records[0].level, wxLOG_Error);
        EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(UserFile(kProduct))), wxString::npos);
        EXPECT_TRUE(Get(UserFile(kProduct)) == c.text) << c.what;
        // The next start reads every setting quietly.
        testsupport::LogRecordCapture next;
        int number = 0;
        EXPECT_TRUE(ReadProductInt("x", number)) << c.what;
        EXPECT_EQ(number, 1);
        EXPECT_TRUE(next.records.empty()) << next.records[0].text;
        EXPECT_EQ(Get(UserFile(kProduct) + configfiles::kSetAsideSuffix), "<none>");
        // A save that works lets the next case's failure be reported.
        Put(UserFile(kProduct), "");
        EXPECT_TRUE(WriteProductInt("x", 1));
    }
}

TEST_F(SettingsTest, FilesInFoldersTheUserCannotChange) {
    SKIP_IF_ROOT();
    namespace fs = std::filesystem;
    const testsupport::TempDir dotfiles;
    const std::string locked = dotfiles.File("locked");
    const std::string sound = locked + "/sound.conf";
    const std::string deep = locked + "/deep.conf";
    Put(sound, "Good=1\n");
    Put(deep, "[a" + std::string(2 * configfiles::kMaxGroupDepth, '/') + "]\nGood=1\n");
    Put(UserFile("Plain"), "Good=1\n");
    Link(sound, UserFile("Linked"));
    Link(deep, MachineFile("Damaged"));
    struct Case {
        const char* key;
        std::string path;  // the settings file, as the store sees it
        std::string file;  // where its bytes lie
        bool sound;
    };
    const Case cases[] = {
        {"Plain", UserFile("Plain"), UserFile("Plain"), true},
        {"Linked", UserFile("Linked"), sound, true},
        {"Damaged", MachineFile("Damaged"), deep, false},
    };
    const std::string folders[] = {locked, m_user.Path() + "/Halvaro", m_machine.Path() + "/Halvaro"};
    for (const std::string& folder : folders) chmod(folder.c_str(), 0555);
    for (const Case& c : cases) {
        const std::string before = Get(c.file);
        testsupport::LogRecordCapture log;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::unique_ptr<wxConfigBase> config(CreateConfig(c.key, false));
            ASSERT_TRUE(config);
            // Read and checked as usual; only the save fails.
            EXPECT_EQ(config->ReadLong("Good", 0), c.sound ? 1 : 0) << c.key;
            if (!c.sound) continue;
            EXPECT_TRUE(config->Write("Count", attempt));
            EXPECT_FALSE(config->Flush()) << c.key;
        }
        ASSERT_EQ(log.records.size(), 1u) << c.key;
        EXPECT_EQ(log.records[0].level, c.sound ? wxLOG_Error : wxLOG_Warning) << c.key;
        EXPECT_NE(log.records[0].text.find(wxString::FromUTF8(c.sound ? c.file : c.path)), wxString::npos)
            << log.records[0].text;
        EXPECT_EQ(Get(c.file), before) << c.key;
        EXPECT_EQ(fs::is_symlink(c.path), c.path != c.file) << c.key;
    }
    for (const std::string& folder : folders) chmod(folder.c_str(), 0755);
}

TEST_F(SettingsTest, DecimalsAreFiniteNumbers) {
    Put(UserFile(kProduct), "Nan=nan\nInf=-inf\nHalf=0.5\nBlank= 2.25 \n");
    std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
    ASSERT_TRUE(config);
    double value = 7;
    EXPECT_FALSE(config->Read("Nan", &value));
    EXPECT_FALSE(config->Read("Inf", &value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(config->Read("Half", &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(config->Read("Blank", &value));
    EXPECT_EQ(value, 2.25);
}

TEST_F(SettingsTest, KeyNames) {
    EXPECT_EQ(GetProductConfigKey(), kProduct);
    m_info.productId = 99;
    EXPECT_EQ(GetProductConfigKey(), "");
    m_info.productId = 8;

    for (const char* bad : {"a/../b", "..", "a//b", "/a", "a\\", "."})
        EXPECT_EQ(CreateConfig(bad, false), nullptr) << bad;

    // A key below another lives in the outer key's file.
    std::unique_ptr<wxConfigBase> nested(CreateConfig("Jostrel\\Amplora Pro 3", false));
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->Write("InstallationDir", wxString("/opt/amplora")));
    nested->SetPath("../..");
    EXPECT_FALSE(nested->HasEntry("Jostrel"));
    nested.reset();
    EXPECT_NE(Get(UserFile("Jostrel")).find("[Amplora\\ Pro\\ 3]\nInstallationDir=/opt/amplora"),
              string::npos);

    // An empty key name is the application's.
    std::unique_ptr<wxConfigBase> own(CreateConfig("", false));
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->Write("Mine", 1L));
    own.reset();
    EXPECT_NE(Get(UserFile(kProduct)).find("Mine=1"), string::npos);
}

TEST_F(SettingsTest, SettingsTableReadsAndWritesByIndex) {
    krSettingsTable table(kMainWindowSettingKeys, kMainWindowSettingCount, "", "");
    bool flag = true;
    EXPECT_FALSE(table.ReadBool(0, flag));
    table.WriteBool(0, false);
    EXPECT_TRUE(table.ReadBool(0, flag));
    EXPECT_FALSE(flag);
    table.WriteString(4, "pixels");
    wxString text;
    EXPECT_TRUE(table.ReadString(4, text, "x"));
    EXPECT_EQ(text, "pixels");
    EXPECT_FALSE(table.ReadString(5, text, "inch"));
    EXPECT_EQ(text, "inch");

    const string before = Get(UserFile(kProduct));
    EXPECT_FALSE(table.ReadBool(kMainWindowSettingCount, flag));
    EXPECT_FALSE(table.ReadBool(-1, flag));
    EXPECT_FALSE(table.ReadString(kMainWindowSettingCount, text, "d"));
    table.WriteBool(kMainWindowSettingCount, true);
    table.WriteString(-1, "x");
    EXPECT_EQ(Get(UserFile(kProduct)), before);
    EXPECT_NE(before.find("AutoPreview=0"), string::npos);
    EXPECT_NE(before.find("PixelUnit=pixels"), string::npos);
}

TEST_F(SettingsTest, CanWriteMachineSettingsAsksTheMachineFolder) {
    EXPECT_TRUE(CanWriteMachineSettings(true));
    setenv("AMPLORA_MACHINE_CONFIG_DIR", m_machine.File("missing").c_str(), 1);
    EXPECT_FALSE(CanWriteMachineSettings(true));
}

}  // namespace
