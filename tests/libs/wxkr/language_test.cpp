/*
 * Checks the translation layer end to end. This covers the case-folding bisection over the sorted
 * English key row, the strict UTF-8 to wide conversion that table entries pass through, and the
 * per-language cache behind Translate and TranslateTo. It also covers the locale, charset and
 * complex-script lookups, and InitLanguage, which weighs a requested locale, the stored setting
 * and the system locale. Each fixture resets the language state before and after its tests,
 * because the current language and the cache are shared by every call.
 */
#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/wxkr/language.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/translationtable.h"
#include "tests/libs/wxkr/settings_fixture.h"

namespace {

// Returns whatever the conversion produced, but fails the test when the text is not valid UTF-8.
std::wstring Wide(const char* text) {
    bool ok = false;
    std::wstring wide = Utf8ToWide(text, ok);
    EXPECT_TRUE(ok) << text;
    return wide;
}

// Searches the English row, which is the first kTranslationTexts entries of the table.
int KeyIndex(const wchar_t* key) { return FindTextIndex(key, kTranslationTable, kTranslationTexts); }

// The table is row-major with one row of kTranslationTexts entries per language. Entry i of
// language 7 sits at 7 * kTranslationTexts + i, and a null entry means untranslated.
const char* TableEntry(int language, int i) {
    return kTranslationTable[static_cast<size_t>(language) * kTranslationTexts + i];
}

// What the table says for a key in a language.
std::wstring Expected(const wchar_t* key, int language) {
    // Falls back to the key itself for a missing key or a null entry, as Translate is expected to.
    const int i = KeyIndex(key);
    EXPECT_GE(i, 0) << key;
    return i < 0 || !TableEntry(language, i) ? std::wstring(key) : Wide(TableEntry(language, i));
}

// Every test starts and ends in English with the default switches.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // A null table with zero counts returns to the default table that the remaining tests read
    // through kTranslationTable.
    static void Reset() {
        UseTranslationTable(nullptr, 0, 0);
        SetJapaneseOff(false);
        SetSystemLocaleSource(nullptr);
        SetLanguage(0);
    }
};

TEST_F(LanguageTest, KeySearchFoldsAsciiOnly) {
    // Case is folded, so all three spellings find entry 242.
    EXPECT_EQ(KeyIndex(L"Original size"), 242);
    EXPECT_EQ(KeyIndex(L"Original Size"), 242);
    EXPECT_EQ(KeyIndex(L"ORIGINAL SIZE"), 242);
    EXPECT_EQ(KeyIndex(L"#10 Envelope"), 0);  // entry 0 is only looked at last
    // The last key checks the top bound of the search.
    EXPECT_EQ(KeyIndex(L"Your current regional setting does not seem capable of displaying text in this "
                       L"language.\nAre you sure you want to select %s?\n\nIf you choose Yes, it will be "
                       L"effective the next time the program is run."),
              kTranslationTexts - 1);
    EXPECT_EQ(KeyIndex(L"include SUBFOLDERS"), KeyIndex(L"Include subfolders"));
    EXPECT_GE(KeyIndex(L"Include subfolders"), 0);
    // The two Turkish i forms are not ASCII, so they are not folded to i and find nothing.
    for (const wchar_t* missing : {L"", L"#0", L"zzz", L"Original siz", L"Original sizes",
                                   L"\u0130nclude subfolders",  // Turkish dotted capital I
                                   L"\u0131nclude subfolders"})  // and dotless small i
        EXPECT_EQ(KeyIndex(missing), -1) << missing;
    EXPECT_EQ(KeyIndex(nullptr), -1);
    // A row of zero keys finds nothing, whatever the key.
    EXPECT_EQ(FindTextIndex(L"a", kTranslationTable, 0), -1);

    // A Turkish locale in the C library must not change the search.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Both locale names are tried, and the checks are skipped when neither exists. The saved
    // locale is restored below in either case.
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") || std::setlocale(LC_ALL, "tr_TR")) {
        EXPECT_GE(KeyIndex(L"INCLUDE SUBFOLDERS"), 0);
        EXPECT_EQ(KeyIndex(L"\u0130NCLUDE SUBFOLDERS"), -1);
        EXPECT_EQ(KeyIndex(L"ORIGINAL SIZE"), 242);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// CompareKeyText folds A-Z to lower case on both sides, then compares UTF-16 code units. Only the
// sign of the result matters, so it is reduced to -1, 0 or 1.
TEST_F(LanguageTest, ComparisonFoldsThenComparesUtf16Units) {
    struct Case {
        const char* key;
        const wchar_t* text;
        int sign;
    };
    // Even where wchar_t holds whole code points, U+1F600 must order as its surrogate 0xD83D. That
    // is why U+FF21 comes out larger.
    const Case cases[] = {
        {"abc", L"ABC", 0},
        {"ab", L"abc", -1},  // a prefix sorts first
        {"abc", L"ab", 1},
        {"_", L"A", -1},  // 'A' counts as 'a' (0x61), after '_' (0x5F)
        {"[", L"z", -1},
        {"\xC3\x89", L"\u00E9", -1},  // only A-Z fold
        // U+FF21 is above the surrogate units of U+1F600 (0xD83D 0xDE00).
        {"\xEF\xBC\xA1", L"\U0001F600", 1},
        {"\xF0\x9F\x98\x80", L"\U0001F600", 0},
    };
    for (const Case& c : cases) {
        const int order = CompareKeyText(c.key, c.text);
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.key;
    }
}

// The keys k100 to k169 have equal length, so they are sorted as the bisection needs. Trying every
// row length from 1 to 70 exercises both the odd and the even midpoints.
TEST_F(LanguageTest, BisectionFindsEveryKeyOfEveryRowLength) {
    std::vector<std::string> keys;
    for (int i = 0; i < 70; ++i) keys.push_back(std::to_string(100 + i).insert(0, 1, 'k'));
    std::vector<const char*> row;
    for (const std::string& key : keys) row.push_back(key.c_str());
    for (int count = 1; count <= 70; ++count) {
        for (int i = 0; i < count; ++i) {
            const std::wstring key = Wide(row[i]);
            EXPECT_EQ(FindTextIndex(key.c_str(), row.data(), count), i) << count;
            // Appending x gives a key that falls between two neighbours, or after the last key,
            // and it must not be found.
            const std::wstring between = key + L"x";
            EXPECT_EQ(FindTextIndex(between.c_str(), row.data(), count), -1) << count;
        }
        EXPECT_EQ(FindTextIndex(L"a", row.data(), count), -1) << count;
        EXPECT_EQ(FindTextIndex(L"z", row.data(), count), -1) << count;
        // The key just past the end of a shortened row must not be found, which catches a search
        // that reads one entry too far.
        if (count < 70) {
            EXPECT_EQ(FindTextIndex(Wide(row[count]).c_str(), row.data(), count), -1);
        }
    }
}

TEST_F(LanguageTest, Utf8ToWideIsStrict) {
    struct Case {
        const char* text;
        const wchar_t* wide;  // null: invalid
    };
    const Case cases[] = {
        {"", L""},
        {"Abc", L"Abc"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"\xC0\xAF", nullptr},          // overlong
        {"\xE0\x80\xAF", nullptr},      // overlong
        {"\xF0\x80\x80\xAF", nullptr},  // overlong
        {"\xED\xA0\x80", nullptr},      // surrogate
        {"\xF4\x90\x80\x80", nullptr},  // above U+10FFFF
        {"\xF5\x80\x80\x80", nullptr},
        {"\xF8\x88\x80\x80\x80", nullptr},  // five-byte form
        {"\x80", nullptr},
        {"a\xC3", nullptr},  // cut short
        {"\xE2\x82", nullptr},
        {"\xE2\x82x", nullptr},
        {"a\xFF" "b", nullptr},
    };
    for (const Case& c : cases) {
        // ok starts as the opposite of the expected result, so the test shows the function sets it
        // both ways. Invalid text gives an empty string.
        bool ok = !c.wide;
        const std::wstring wide = Utf8ToWide(c.text, ok);
        EXPECT_EQ(ok, c.wide != nullptr) << c.text;
        EXPECT_EQ(wide, c.wide ? c.wide : L"") << c.text;
    }
    bool ok = false;
    // A null pointer counts as valid empty text.
    EXPECT_EQ(Utf8ToWide(nullptr, ok), L"");
    EXPECT_TRUE(ok);

    // The conversion buffer holds 16384 wide characters, terminator included.
    const std::string fits(16383, 'x'), tooLong(16384, 'x');
    // 16383 characters plus the terminator exactly fill the buffer. One more makes the text
    // invalid and empties the result.
    EXPECT_EQ(Utf8ToWide(fits.c_str(), ok).size(), 16383u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Utf8ToWide(tooLong.c_str(), ok), L"");
    EXPECT_FALSE(ok);
}

TEST_F(LanguageTest, EnglishAndUnknownTextsComeBackUnchanged) {
    for (int i = 0; i < kTranslationTexts; ++i) {
        const std::wstring key = Wide(TableEntry(0, i));
        // EXPECT_EQ on two wchar_t pointers compares addresses. In English the caller's own
        // pointer comes back, not a copy.
        EXPECT_EQ(Translate(key.c_str()), key.c_str()) << TableEntry(0, i);
        EXPECT_EQ(TranslateTo(key.c_str(), 0), key.c_str());
    }
    const wchar_t* notAKey = L"Not a key of the table";
    // An unknown key also returns the same pointer, in any language.
    EXPECT_EQ(TranslateTo(notAKey, 7), notAKey);
    SetLanguage(7);
    EXPECT_EQ(Translate(notAKey), notAKey);
    EXPECT_EQ(Translate(nullptr), nullptr);
    // Indexes outside the table show English.
    const wchar_t* cancel = L"Cancel";
    // Both 30 and -1 fall back to the caller's pointer.
    EXPECT_EQ(TranslateTo(cancel, 30), cancel);
    EXPECT_EQ(TranslateTo(cancel, -1), cancel);
}

TEST_F(LanguageTest, TranslationsFollowTheLanguageAndTheCacheSwitchesWithIt) {
    const wchar_t* cancel = L"Cancel";
    const std::wstring german = Expected(cancel, 7), french = Expected(cancel, 11);
    ASSERT_NE(german, french);
    ASSERT_NE(german, cancel);

    // first points into the cache. Asking again, even as lower-case cancel, must return that same
    // address.
    const wchar_t* first = TranslateTo(cancel, 7);
    EXPECT_EQ(first, german);
    EXPECT_EQ(TranslateTo(cancel, 7), first);  // cached: the same text again
    EXPECT_EQ(TranslateTo(L"cancel", 7), first);
    // Switching to French replaces the cache, so German has to be converted again afterwards.
    EXPECT_EQ(TranslateTo(cancel, 11), french);  // another language empties the cache
    EXPECT_EQ(TranslateTo(cancel, 7), german);

    SetLanguage(7);
    EXPECT_EQ(GetCurrentLanguage(), 7);
    EXPECT_EQ(Translate(cancel), german);
    // kCurrentLanguage resolves to the language set with SetLanguage.
    EXPECT_EQ(TranslateTo(cancel, kCurrentLanguage), german);
    SetLanguage(11);
    EXPECT_EQ(Translate(cancel), french);
    EXPECT_EQ(Translate(L"%s\nRetry?"), Expected(L"%s\nRetry?", 11));
}

TEST_F(LanguageTest, UntranslatedEntriesGiveTheEnglishText) {
    // Arabic leaves some keys untranslated.
    int untranslated = -1;
    // The search stops at the first null entry of language 1.
    for (int i = 0; i < kTranslationTexts && untranslated < 0; ++i)
        if (!TableEntry(1, i)) untranslated = i;
    ASSERT_GE(untranslated, 0);
    const std::wstring key = Wide(TableEntry(0, untranslated));
    EXPECT_EQ(TranslateTo(key.c_str(), 1), key.c_str());
}

TEST_F(LanguageTest, UndecodableEntriesGiveTheEnglishText) {
    // A two-language table of three keys each. Language 1 has an overlong form for apple, a gap
    // for pear and a valid text for plum.
    const char* const table[] = {
        "apple", "pear", "plum",            // English keys
        "\xC0\xAF", nullptr, "Pflaume",     // an overlong form, a gap, a good one
    };
    UseTranslationTable(table, 2, 3);
    const wchar_t* apple = L"apple";
    const wchar_t* pear = L"pear";
    // An entry that fails to decode gives the caller's English pointer. The second call shows no
    // half-converted text was cached.
    EXPECT_EQ(TranslateTo(apple, 1), apple);
    EXPECT_EQ(TranslateTo(apple, 1), apple);  // nothing half-converted was cached
    EXPECT_EQ(TranslateTo(pear, 1), pear);
    EXPECT_EQ(std::wstring(TranslateTo(L"PLUM", 1)), L"Pflaume");
    // The undecodable entry makes language 1 undisplayable, while English always decodes.
    EXPECT_FALSE(CanDisplayLanguage(1));
    EXPECT_TRUE(CanDisplayLanguage(0));

    UseTranslationTable(nullptr, 0, 0);
    // Every language of the default table decodes.
    for (int language = 0; language < kLanguageCount; ++language)
        EXPECT_TRUE(CanDisplayLanguage(language)) << language;
}

TEST_F(LanguageTest, CanDisplayLanguageLeavesTheCacheToTheCurrentLanguage) {
    SetLanguage(7);
    const std::wstring cancel = Translate(L"Cancel");
    EXPECT_EQ(cancel, Expected(L"Cancel", 7));
    // Checking languages 11 and 17 must not replace the cache that holds language 7.
    EXPECT_TRUE(CanDisplayLanguage(11));
    EXPECT_TRUE(CanDisplayLanguage(17));
    // Neither a text converted before nor one converted after comes out in
    // the language that was only checked.
    EXPECT_EQ(Translate(L"Cancel"), cancel);
    EXPECT_EQ(Translate(L"Open"), Expected(L"Open", 7));
    EXPECT_EQ(Translate(L"Save"), Expected(L"Save", 7));
}

TEST_F(LanguageTest, LanguageNamesAndLocales) {
    EXPECT_STREQ(GetLanguageLocale(0), "en_GB");
    EXPECT_STREQ(GetLanguageLocale(1), "ar");
    EXPECT_STREQ(GetLanguageLocale(21), "sr_YU");
    EXPECT_STREQ(GetLanguageLocale(24), "tr_TR");
    // Indexes 30 and -1 are out of range and fall back to en_GB.
    EXPECT_STREQ(GetLanguageLocale(30), "en_GB");
    EXPECT_STREQ(GetLanguageLocale(-1), "en_GB");
    EXPECT_EQ(std::wstring(GetLanguageDisplayName(9)), L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC");
    EXPECT_EQ(std::wstring(GetLanguageDisplayName(17)), L"\u0440\u0443\u0441\u0441\u043A\u0438\u0439");
    EXPECT_EQ(std::wstring(GetLanguageDisplayName(2)), L"Bahasa Indonesia");
    EXPECT_EQ(std::wstring(GetLanguageDisplayName(24)), L"T\u00FCrk\u00E7e");
    EXPECT_EQ(std::wstring(GetLanguageDisplayName(30)), L"English");

    SetLanguage(9);
    EXPECT_STREQ(GetLanguageLocale(kCurrentLanguage), "el_GR");
    EXPECT_EQ(std::wstring(GetLanguageDisplayName(kCurrentLanguage)), GetLanguageDisplayName(9));
    // Display names live in the cache beside the translations.
    EXPECT_EQ(std::wstring(TranslateTo(L"Cancel", 11)), Expected(L"Cancel", 11));
    EXPECT_EQ(std::wstring(GetLanguageDisplayName(11)), L"Fran\u00E7ais");
}

TEST_F(LanguageTest, CodePagesOfLocales) {
    struct Case {
        const char* locale;
        const char* charset;
    };
    // Locales without their own entry match by language prefix, and unknown or empty ones fall
    // back to iso-8859-1.
    const Case cases[] = {
        {"id_ID", "iso-8859-1"},    {"pt_BR", "windows-1252"},  // through "pt_"
        {"sr_YU", "windows-1250"},  // through "sr_" in "sr_SP"
        {"de_DE", "windows-1252"},  {"de_AT", "windows-1252"},  {"en_US", "windows-1252"},
        {"pl_PL", "windows-1250"},  {"ru_RU", "windows-1251"},  {"el_GR", "windows-1253"},
        {"tr_TR", "windows-1254"},  {"he_IL", "windows-1255"},  {"ar", "windows-1256"},
        {"ar_SA", "windows-1256"},  {"zh_CN", "GB2312"},        {"zh_TW", "big5"},
        {"ko_KR", "euc-kr"},        {"th_TH", "windows-874"},   {"ja_JP", "shift-JIS"},
        {"xx_XX", "iso-8859-1"},    {"", "iso-8859-1"},
    };
    for (const Case& c : cases) EXPECT_STREQ(GetLocaleCharset(c.locale), c.charset) << c.locale;
    EXPECT_EQ(FindCharsetEntry("xx_XX"), nullptr);
    EXPECT_EQ(FindCharsetEntry(nullptr), nullptr);
    ASSERT_NE(FindCharsetEntry("pt_BR"), nullptr);
    // pt_BR has no entry of its own and shares the entry that en_GB finds.
    EXPECT_EQ(FindCharsetEntry("pt_BR"), FindCharsetEntry("en_GB"));

    SetLanguage(13);
    // Even with language 13 set, the HTML head declares UTF-8.
    EXPECT_EQ(GetHtmlCharsetHead(),
              "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>");
}

TEST_F(LanguageTest, ComplexScripts) {
    // The prefixes ja, zh, ko, th and ar count in any case. A bare j, xja, Persian and Hebrew do
    // not.
    for (const char* locale : {"ja_JP", "JA", "zh_TW", "Zh", "ko_KR", "th_TH", "ar", "AR_sa"})
        EXPECT_TRUE(IsComplexScriptLocale(locale)) << locale;
    for (const char* locale : {"de_DE", "fa_IR", "he_IL", "j", "", "xja"})
        EXPECT_FALSE(IsComplexScriptLocale(locale)) << locale;
    EXPECT_FALSE(IsComplexScriptLocale(nullptr));
    for (int language = 0; language < kLanguageCount; ++language) {
        // Only these five indexes are complex-script languages.
        const bool complex = language == 1 || language == 3 || language == 4 || language == 13 || language == 14;
        EXPECT_EQ(IsComplexScriptLanguage(language), complex) << language;
    }
    SetLanguage(14);
    EXPECT_TRUE(IsComplexScriptLanguage(kCurrentLanguage));
}

TEST_F(LanguageTest, LanguagesOfLocales) {
    struct Case {
        const char* locale;
        bool fallBack;
        int language;
    };
    // Matching ignores case and needs at least the two-letter language: de finds German, d finds
    // nothing. fallBack turns an unknown locale into 0 instead of -1.
    const Case cases[] = {
        {"pt_PT", false, 19}, {"de_AT", false, 7},  {"DE_de", false, 7}, {"en_US", false, 0},
        {"en_GB", false, 0},  {"ar_SA", false, 1},  {"sr_RS", false, 21}, {"zh_TW", false, 4},
        {"zh_HK", false, 3},  {"ja_JP", false, 13}, {"xx_XX", false, -1}, {"xx_XX", true, 0},
        {"", false, -1},      {"d", false, -1},     {"de", false, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(FindLanguageIndex(c.locale, c.fallBack), c.language) << c.locale;
    EXPECT_EQ(FindLanguageIndex(nullptr, false), -1);

    SetJapaneseOff(true);
    // The switch turns away ja_JP in any case and maps it to English.
    for (const char* locale : {"ja_JP", "JA_JP", "ja_jp"}) EXPECT_EQ(FindLanguageIndex(locale, false), 0) << locale;
    EXPECT_EQ(FindLanguageIndex("ja", false), 13);  // only the name ja_JP is turned away
}

TEST_F(LanguageTest, SetLanguageRangeAndToolkitLocale) {
    SetLanguage(7);
    SetLanguage(kCurrentLanguage);
    EXPECT_EQ(GetCurrentLanguage(), 7);
    // Out-of-range indexes such as 25 and -3 select English, while kCurrentLanguage keeps the
    // language already set.
    SetLanguage(25);
    EXPECT_EQ(GetCurrentLanguage(), 0);
    SetLanguage(-3);
    EXPECT_EQ(GetCurrentLanguage(), 0);

    // The log records every message so the test can show that failing locale setups log nothing.
    // The one control message proves the target is active.
    struct RecordingLog : wxLog {
        void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { texts.push_back(text); }
        std::vector<wxString> texts;
    } log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    wxLogError("control");
    for (int language : {7, 17, 13, 0}) {
        SetLanguage(language);
        EXPECT_EQ(GetCurrentLanguage(), language);
        // Either the system has the locale, or nothing of a failed one remains.
        wxLocale* locale = wxGetLocale();
        EXPECT_TRUE(!locale || locale->IsOk()) << language;
        // When no toolkit locale is left, numbers must still format in the C locale.
        if (!locale) {
            EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << language;
        }
    }
    wxLog::SetActiveTarget(previous);
    EXPECT_EQ(log.texts.size(), 1u);  // only the control message: failures are silent
}

// The system locale name handed to InitLanguage by the tests.
std::string g_systemLocale;
// InitLanguage reads the system locale through this function once it is installed with
// SetSystemLocaleSource.
wxString FakeSystemLocale() { return wxString::FromUTF8(g_systemLocale.c_str()); }

// Builds on the settings fixture so that SaveLanguageSetting has storage. It resets the same
// switches as LanguageTest except the table.
class InitLanguageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        LanguageTest_Reset();
        SetSystemLocaleSource(FakeSystemLocale);
    }
    void TearDown() override {
        LanguageTest_Reset();
        SettingsTest::TearDown();
    }
    static void LanguageTest_Reset() {
        SetJapaneseOff(false);
        SetSystemLocaleSource(nullptr);
        SetLanguage(0);
    }
    // A null stored value saves nothing, so only the system locale and the request remain.
    int32_t Init(const char* stored, const char* system, const char* requested = "") {
        if (stored) SaveLanguageSetting(stored, false);
        g_systemLocale = system;
        return InitLanguage(requested);
    }
};

TEST_F(InitLanguageTest, StoredSettingBeatsTheSystem) {
    // The stored French setting wins over the German system locale.
    EXPECT_EQ(Init("fr_FR", "de_DE.UTF-8"), 11);
    EXPECT_EQ(GetCurrentLanguage(), 11);
    EXPECT_EQ(Translate(L"Cancel"), Expected(L"Cancel", 11));
}

TEST_F(InitLanguageTest, NothingStoredTakesTheSystemLanguage) {
    EXPECT_EQ(Init(nullptr, "de_DE.UTF-8"), 7);
    EXPECT_EQ(GetCurrentLanguage(), 7);
    SetLanguage(0);
    // The encoding or the @modifier of a system locale is ignored when choosing the language.
    EXPECT_EQ(Init(nullptr, "de_AT@euro"), 7);
    SetLanguage(0);
    EXPECT_EQ(Init(nullptr, "C.UTF-8"), 0);  // no language: en_US, English
    SetLanguage(0);
    EXPECT_EQ(Init(nullptr, ""), 0);
}

TEST_F(InitLanguageTest, StoredEnUsDefersToTheSystem) {
    // A stored en_US, in any case, defers to the system, so pt_BR picks Portuguese and fr_CA picks
    // French.
    EXPECT_EQ(Init("en_US", "pt_BR.UTF-8"), 19);
    SetLanguage(0);
    EXPECT_EQ(Init("EN_us", "fr_CA"), 11);
}

// A requested locale wins over both the stored setting and the system locale.
TEST_F(InitLanguageTest, RequestedLocaleWins) { EXPECT_EQ(Init("fr_FR", "de_DE", "ru_RU"), 17); }

TEST_F(InitLanguageTest, UnknownLocaleChangesNothing) {
    SetLanguage(5);
    // The unknown stored locale makes InitLanguage return 0 while the current language stays 5, so
    // the return value is not always the current language.
    EXPECT_EQ(Init("xx_XX", "de_DE"), 0);
    EXPECT_EQ(GetCurrentLanguage(), 5);
}

TEST_F(InitLanguageTest, JapaneseOffSwitch) {
    EXPECT_EQ(Init(nullptr, "ja_JP.UTF-8"), 13);
    SetLanguage(0);
    SetJapaneseOff(true);
    // With the switch on, the Japanese system locale gives English.
    EXPECT_EQ(Init(nullptr, "ja_JP.UTF-8"), 0);
    EXPECT_EQ(GetCurrentLanguage(), 0);
}

TEST_F(InitLanguageTest, SystemLocaleFromTheEnvironment) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    // The three variables are saved so the test can restore them, including whether each was set
    // at all.
    for (int k = 0; k < 3; ++k) {
        const char* value = std::getenv(names[k]);
        had[k] = value != nullptr;
        saved[k] = value ? value : "";
    }
    // The variables are tried in the order LC_ALL, LC_MESSAGES, LANG.
    const auto set = [&](const char* all, const char* messages, const char* lang) {
        const char* values[] = {all, messages, lang};
        for (int k = 0; k < 3; ++k) values[k] ? setenv(names[k], values[k], 1) : unsetenv(names[k]);
        return ReadSystemLocaleFromEnvironment();
    };
    EXPECT_EQ(set("de_DE.UTF-8", "fr_FR", "it_IT"), "de_DE.UTF-8");
    EXPECT_EQ(set("", "fr_FR", "it_IT"), "fr_FR");  // empty counts as unset
    EXPECT_EQ(set(nullptr, nullptr, "it_IT.UTF-8"), "it_IT.UTF-8");
    EXPECT_EQ(set(nullptr, nullptr, nullptr), "");

    // Without a locale source, the environment is used.
    SetSystemLocaleSource(nullptr);
    set(nullptr, "sv_SE.UTF-8", "it_IT");
    // The language name drops the encoding. sv_SE.UTF-8 gives sv_SE, and InitLanguage picks index
    // 23 from it.
    EXPECT_EQ(GetSystemLanguageName(), "sv_SE");
    EXPECT_EQ(InitLanguage(""), 23);
    set("POSIX", nullptr, "it_IT");
    // POSIX names no language, so the name is empty.
    EXPECT_EQ(GetSystemLanguageName(), "");

    for (int k = 0; k < 3; ++k) had[k] ? setenv(names[k], saved[k].c_str(), 1) : unsetenv(names[k]);
}

}  // namespace
