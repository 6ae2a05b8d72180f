// Integrity of the translation data files and of the table built from them.
// A mistake here does not stop the build; these tests name the file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/wxkr/language.h"
#include "libs/wxkr/translationtable.h"
#include "libs/wxkr/translations/translationfile.h"

namespace {

using translationfile::Contents;
using translationfile::Entry;

// The folder is fixed at build time by AMPLORA_TRANSLATIONS_DIR, and every file name below is
// joined to it with a '/'.
const std::string kDataDir = AMPLORA_TRANSLATIONS_DIR;

// A file that cannot be read records a failure naming it, but parsing still goes ahead on whatever
// the buffer holds. keys.txt goes through ParseKeys; the language files go through
// ParseTranslations.
Contents Load(const std::string& name, bool keys) {
    std::string bytes;
    EXPECT_TRUE(translationfile::ReadWholeFile(kDataDir + "/" + name, bytes)) << name;
    return keys ? translationfile::ParseKeys(bytes) : translationfile::ParseTranslations(bytes);
}

// Language 0 has no file of its own: the loops below start at 1, and row 0 of the table is checked
// against keys.txt.
std::string FileOf(int language) { return std::string(GetLanguageLocale(language)) + ".txt"; }

// The table is one flat array of rows, one row per language and kTranslationTexts entries per row.
// For example, language 2 and text 5 give 2 * 437 + 5 = 879. The language is widened to size_t
// before the multiply.
const char* TableEntry(int language, int i) {
    return kTranslationTable[static_cast<size_t>(language) * kTranslationTexts + i];
}

// Decodes the text to a wide string and records a failure quoting the text if it is not valid
// UTF-8.
std::wstring Wide(const char* text) {
    bool ok = false;
    std::wstring wide = Utf8ToWide(text, ok);
    EXPECT_TRUE(ok) << text;
    return wide;
}

// The printf conversions of a text in order, flags, width, precision and
// length included. A '%' that starts no conversion gives "%?", which no key
// carries.
std::vector<std::string> PrintfSpecifiers(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // "%%" is a literal percent sign, so both characters are skipped and nothing is recorded.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        // This steps over flags, width, precision and length characters. For "%5.2f", end passes
        // '5', '.' and '2' and stops on 'f'.
        size_t end = i + 1;
        while (end < text.size() && std::string("-+ #0'123456789.*hlLqjzt").find(text[end]) != std::string::npos)
            ++end;
        // Only a conversion letter ends a specifier. Jumping i to it resumes the scan after the
        // whole conversion.
        if (end < text.size() && std::string("diouxXeEfFgGaAcspn").find(text[end]) != std::string::npos) {
            found.push_back(text.substr(i, end + 1 - i));
            i = end;
        } else {
            // No conversion letter follows, so i stays on the '%' and scanning resumes at the next
            // character. In "50 %.", the '.' is consumed, the text runs out, and "%?" results.
            found.push_back("%?");
        }
    }
    return found;
}

// Brackets the specifiers, separated by spaces, for failure messages: {"%s", "%d"} gives "[%s %d]"
// and an empty list gives "[]".
std::string Describe(const std::vector<std::string>& specifiers) {
    std::string out;
    for (const std::string& s : specifiers) out += (out.empty() ? "" : " ") + s;
    return "[" + out + "]";
}

TEST(TranslationDataTest, PrintfSpecifierScanner) {
    using V = std::vector<std::string>;
    EXPECT_EQ(PrintfSpecifiers("%s\nRetry?"), V{"%s"});
    EXPECT_EQ(PrintfSpecifiers("Resizing %s to %s (%s)"), (V{"%s", "%s", "%s"}));
    EXPECT_EQ(PrintfSpecifiers("100%% %5.2f %lu"), (V{"%5.2f", "%lu"}));
    EXPECT_EQ(PrintfSpecifiers("50 %."), V{"%?"});
    EXPECT_EQ(PrintfSpecifiers("50 %"), V{"%?"});
    EXPECT_EQ(PrintfSpecifiers("50 % of"), V{"% o"});  // a space flag makes a conversion
}

// Comparing the two sets fails on a missing language file as well as an extra one. Only names
// ending in ".txt" are counted.
TEST(TranslationDataTest, FolderHoldsTheKeysAndOneFilePerLanguage) {
    std::set<std::string> expected{"keys.txt"};
    for (int language = 1; language < kLanguageCount; ++language) expected.insert(FileOf(language));
    std::set<std::string> present;
    for (const auto& item : std::filesystem::directory_iterator(kDataDir))
        if (item.path().extension() == ".txt") present.insert(item.path().filename().string());
    EXPECT_EQ(present, expected);  // a stray file would be left out of the table unseen
}

TEST(TranslationDataTest, EnglishRowIsTheKeysFileAndSortedForTheLookup) {
    const Contents keys = Load("keys.txt", true);
    for (const auto& problem : keys.problems)
        ADD_FAILURE() << "keys.txt:" << problem.line << ": " << problem.message;
    // These fixed sizes must be updated together whenever keys are added or removed.
    ASSERT_EQ(kTranslationLanguages, kLanguageCount);
    ASSERT_EQ(kTranslationTexts, 437);
    ASSERT_EQ(keys.entries.size(), 437u);

    int withSpecifiers = 0, withSeveral = 0, withLineBreaks = 0;
    for (int i = 0; i < kTranslationTexts; ++i) {
        const std::string& key = keys.entries[i].key;
        EXPECT_EQ(TableEntry(0, i), key) << "keys.txt:" << i + 1;
        bool ok = false;
        Utf8ToWide(key.c_str(), ok);
        EXPECT_TRUE(ok) << "keys.txt:" << i + 1 << ": not valid UTF-8";
        const size_t specifiers = PrintfSpecifiers(key).size();
        withSpecifiers += specifiers > 0;
        withSeveral += specifiers > 1;
        withLineBreaks += key.find('\n') != std::string::npos;
    }
    // The pinned counts catch a key that gains or loses a conversion or a line break without
    // anyone noticing.
    EXPECT_EQ(withSpecifiers, 42);
    EXPECT_EQ(withSeveral, 7);
    EXPECT_EQ(withLineBreaks, 6);

    // row is the English row, the keys themselves. Each key must compare no greater than the one
    // after it under the same comparison the lookup uses.
    const char* const* row = kTranslationTable;
    for (int i = 0; i + 1 < kTranslationTexts; ++i)
        EXPECT_LE(CompareKeyText(row[i], Wide(row[i + 1]).c_str()), 0)
            << "keys.txt:" << i + 2 << ": \"" << row[i + 1] << "\" sorts before \"" << row[i] << "\"";
    // What the sorting is for: the bisection reaches every key (or the key
    // that compares equal to it).
    for (int i = 0; i < kTranslationTexts; ++i) {
        const std::wstring key = Wide(row[i]);
        // Keys that compare equal can resolve to a neighbour rather than to i. So the check is
        // that the hit compares equal, not that it sits at the same index.
        const int found = FindTextIndex(key.c_str(), row, kTranslationTexts);
        ASSERT_GE(found, 0) << "keys.txt:" << i + 1 << ": \"" << row[i] << "\" not found";
        EXPECT_EQ(CompareKeyText(row[found], key.c_str()), 0) << row[i];
    }
}

// SetUp runs before each test. It maps every key to its position in keys.txt and loads the
// parameter's language file. If keys.txt held a key twice, emplace would keep the first index.
class LanguageFileTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const Contents keys = Load("keys.txt", true);
        for (size_t i = 0; i < keys.entries.size(); ++i) m_keyIndex.emplace(keys.entries[i].key, i);
        m_name = FileOf(GetParam());
        m_file = Load(m_name, false);
    }
    // Formats "file:line" for failure messages.
    std::string At(const Entry& entry) const { return m_name + ":" + std::to_string(entry.line); }

    std::unordered_map<std::string, size_t> m_keyIndex;
    std::string m_name;
    Contents m_file;
};

TEST_P(LanguageFileTest, EveryLineIsAKnownKeyOnce) {
    for (const auto& problem : m_file.problems)
        ADD_FAILURE() << m_name << ":" << problem.line << ": " << problem.message;
    // seen stores the line where each key last appeared, so a second entry for the same key is
    // reported as repeated.
    std::vector<int> seen(m_keyIndex.size(), 0);
    for (const Entry& entry : m_file.entries) {
        const auto found = m_keyIndex.find(entry.key);
        if (found == m_keyIndex.end()) {
            ADD_FAILURE() << At(entry) << ": unknown key \"" << entry.key << "\"";
            continue;
        }
        if (seen[found->second]) ADD_FAILURE() << At(entry) << ": key \"" << entry.key << "\" repeated";
        seen[found->second] = entry.line;
    }
    // A file may leave keys out, but it cannot hold more entries than there are keys.
    EXPECT_LE(m_file.entries.size(), m_keyIndex.size());
}

TEST_P(LanguageFileTest, TranslationsDecodeAndKeepFormatsAndLineBreaks) {
    for (const Entry& entry : m_file.entries) {
        // An empty text counts as untranslated and is not checked.
        if (entry.text.empty()) continue;
        bool ok = false;
        Utf8ToWide(entry.text.c_str(), ok);
        EXPECT_TRUE(ok) << At(entry) << ": not valid UTF-8";
        const auto wanted = PrintfSpecifiers(entry.key), got = PrintfSpecifiers(entry.text);
        EXPECT_EQ(got, wanted) << At(entry) << ": printf conversions " << Describe(got) << " where the key has "
                               << Describe(wanted);
        // The translation must have the same number of '\n' characters as its key.
        EXPECT_EQ(std::count(entry.text.begin(), entry.text.end(), '\n'),
                  std::count(entry.key.begin(), entry.key.end(), '\n'))
            << At(entry) << ": line breaks differ from the key";
    }
}

TEST_P(LanguageFileTest, EqualKeysShareOneTranslation) {
    // The lookup only ever reaches one of "Original size" and "Original Size".
    const auto translation = [&](const std::string& key) {
        for (const Entry& entry : m_file.entries)
            if (entry.key == key) return entry.text;
        return std::string();
    };
    EXPECT_EQ(translation("Original size"), translation("Original Size")) << m_name;
}

TEST_P(LanguageFileTest, TableRowHoldsTheFile) {
    const int language = GetParam();
    // expected holds, for each key index, the first non-empty text in the file. Later duplicates
    // and empty texts leave the slot untouched.
    std::vector<const std::string*> expected(kTranslationTexts, nullptr);
    for (const Entry& entry : m_file.entries) {
        const auto found = m_keyIndex.find(entry.key);
        if (found != m_keyIndex.end() && !entry.text.empty() && !expected[found->second])
            expected[found->second] = &entry.text;
    }
    for (int i = 0; i < kTranslationTexts; ++i) {
        const char* entry = TableEntry(language, i);
        // A key with no usable text must be a null pointer in the table. Otherwise the table's
        // string must match the file's text.
        if (!expected[i])
            EXPECT_EQ(entry, nullptr) << m_name << ": key " << i;
        else if (!entry)
            ADD_FAILURE() << m_name << ": key " << i << " missing from the table";
        else
            EXPECT_EQ(*expected[i], entry) << m_name << ": key " << i;
    }
}

// English at 0 is left out, and each instance is named after its language's locale.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageFileTest, ::testing::Range(1, kLanguageCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(GetLanguageLocale(info.param));
                         });

}  // namespace
