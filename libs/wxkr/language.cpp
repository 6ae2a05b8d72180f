/*
 * Holds the language table and the translation lookup, with all mutable state in one
 * function-local LanguageState. TranslateTo binary-searches the English key in row 0 of the
 * translation table, which is laid out as rows of texts entries, one row per language. It then
 * decodes the chosen language's UTF-8 entry into a wide-string cache slot and returns a pointer
 * into that slot. The cache serves one language at a time and is emptied when the language or the
 * table changes. Locale names map to languages, code pages and script classes through the fixed
 * tables below, and the system's locale name comes from a replaceable source function.
 */
#include "libs/wxkr/language.h"

#include <wx/intl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "libs/wxkr/translationtable.h"

namespace {

// One row per language: the English name, the name shown in the language's own script, and the
// locale name that FindLanguageIndex matches and GetLanguageLocale returns.
struct LanguageInfo {
    const char* englishName;
    const char* displayName;
    const char* locale;
};

// In table order: entry L describes row L of the translation table.
const LanguageInfo kLanguages[kLanguageCount] = {
    {"English", "English", "en_GB"},
    {"Arabic", "Arabic", "ar"},
    {"Indonesian", "Bahasa Indonesia", "id_ID"},
    {"Chinese (Simplified)", "Chinese (Simplified)", "zh_CN"},
    {"Chinese (Traditional)", "Chinese (Traditional)", "zh_TW"},
    {"Czech", "Czech", "cs_CZ"},
    {"Danish", "Dansk", "da_DK"},
    {"German", "Deutsch", "de_DE"},
    {"Spanish", "Español", "es_ES"},
    {"Greek", "Ελληνικά", "el_GR"},
    {"Farsi", "Farsi", "fa_IR"},
    {"French", "Français", "fr_FR"},
    {"Italian", "Italiano", "it_IT"},
    {"Japanese", "Japanese", "ja_JP"},
    {"Korean", "Korean", "ko_KR"},
    {"Hungarian", "Magyar", "hu_HU"},
    {"Dutch", "Nederlands", "nl_NL"},
    {"Russian", "русский", "ru_RU"},
    {"Polish", "Polski", "pl_PL"},
    {"Portuguese (Brazilian)", "Português (Brasileiro)", "pt_BR"},
    {"Romanian", "Română", "ro_RO"},
    {"Serbian", "Srpski", "sr_YU"},
    {"Finnish", "Suomi", "fi_FI"},
    {"Swedish", "Svenska", "sv_SE"},
    {"Turkish", "Türkçe", "tr_TR"},
};

// Searched in this order; a row matches a locale name found anywhere in its list.
const CharsetEntry kCharsets[] = {
    {"en_GB,nl_NL,fr_FR,de_DE,it_IT,pt_PT,es_ES,da_DK,no_NO,sv_SE,fi_FI", "windows-1252"},
    {"hu_HU,pl_PL,sr_SP", "windows-1250"},
    {"ru_RU", "windows-1251"},
    {"el_GR", "windows-1253"},
    {"tr_TR", "windows-1254"},
    {"he_IL", "windows-1255"},
    {"ar_", "windows-1256"},
    {"zh_CN", "GB2312"},
    {"zh_TW", "big5"},
    {"ko_KR", "euc-kr"},
    {"th_TH", "windows-874"},
    {"ja_JP", "shift-JIS"},
};

// Room of the conversion buffer, terminator included.
constexpr size_t kWideBufferChars = 16384;

// A function-local static in State, so it is initialised on its first use.
struct LanguageState {
    // Only ever assigned through ValidLanguage, so it stays within 0 to kLanguageCount - 1.
    int32_t current = 0;
    bool japaneseOff = false;

    // Entry language * texts + i is the translation of key i. Row 0 holds the keys, sorted as
    // CompareKeyText orders them, for FindTextIndex.
    const char* const* table = kTranslationTable;
    // TranslateTo shows languages at or past this row count untranslated, and CanDisplayLanguage
    // accepts them.
    int32_t languages = kTranslationLanguages;
    int32_t texts = kTranslationTexts;

    // Slot i < texts: the converted translation of key i in cacheLanguage;
    // slot texts + L: the display name of language L. Empty means not
    // converted yet. Created on first use.
    std::vector<std::wstring> cache;
    // -1 ties the cache to no language, so the next TranslateTo with any language empties it
    // first.
    int32_t cacheLanguage = -1;

    SystemLocaleSource systemSource = ReadSystemLocaleFromEnvironment;
};

LanguageState& State() {
    static LanguageState state;
    return state;
}

// Sized lazily from the current texts count: with 300 keys the vector holds 300 translation slots
// followed by 25 display-name slots. UseTranslationTable clears the vector so that the next call
// sizes it for the new table.
std::vector<std::wstring>& Cache() {
    LanguageState& state = State();
    if (state.cache.empty()) state.cache.resize(static_cast<size_t>(state.texts) + kLanguageCount);
    return state.cache;
}

// Clears the strings but keeps the slot count, so indexes stay valid. Display names are decoded
// again afterwards too.
void EmptyCache() {
    for (std::wstring& slot : State().cache) slot.clear();
}

// The sentinel stands for the current language; an index outside the table for English.
int32_t ValidLanguage(int32_t language) {
    if (language == kCurrentLanguage) language = State().current;
    // With 25 languages, 25 or 30 both give 0.
    return language >= 0 && language < kLanguageCount ? language : 0;
}

// One code point of strict UTF-8, or -1 for a malformed sequence; advances
// past the sequence (one byte when it is malformed).
int32_t DecodeStrict(const unsigned char*& p) {
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int count;
    int32_t value;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // Leads C0 and C1 could only encode overlong two-byte forms, so the range starts at C2. For
    // example, "é" is C3 A9: value starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;        // overlong
        else if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;        // overlong
        else if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        const unsigned char next = *p;
        // Only the first continuation byte has the narrowed range. A terminator fails this test
        // before p moves, so a cut sequence never reads past the end of the text.
        if (k == 0 ? next < low || next > high : next < 0x80 || next > 0xBF) return -1;
        value = (value << 6) | (next & 0x3F);
        ++p;
    }
    return value;
}

// Decodes into out, reusing its storage; false (out emptied) for invalid
// UTF-8 or a text that does not fit the conversion buffer.
bool DecodeInto(const char* text, std::wstring& out) {
    out.clear();
    // A null text decodes to an empty text and counts as valid.
    if (!text) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const int32_t code = DecodeStrict(p);
        // The check runs before each append, so at most 16383 characters fit: with 16383 already
        // stored, the next character fails the whole text.
        if (code < 0 || out.size() + 1 >= kWideBufferChars) {
            out.clear();
            return false;
        }
        out += static_cast<wchar_t>(code);
    }
    return true;
}

// Yields the UTF-16 code units of a text, then 0.
class Utf16Units {
public:
    // A key is decoded strictly as it goes; a wide text's units are taken as code values.
    explicit Utf16Units(const char* key) : m_key(reinterpret_cast<const unsigned char*>(key)) {}
    explicit Utf16Units(const wchar_t* text) : m_text(text) {}

    // Yields units lazily, so two texts compare without either being converted into a buffer.
    uint32_t Next() {
        if (m_pending) {
            const uint32_t unit = m_pending;
            m_pending = 0;
            return unit;
        }
        int64_t code;
        if (m_key) {
            // Once at the terminator every call yields 0, which CompareKeyText treats as the end.
            if (!*m_key) return 0;
            code = DecodeStrict(m_key);
        } else {
            if (!*m_text) return 0;
            code = static_cast<int64_t>(*m_text++);
        }
        // Malformed key bytes and out-of-range wide values compare as U+FFFD.
        if (code < 0 || code > 0x10FFFF) return 0xFFFD;
        if (code < 0x10000) return static_cast<uint32_t>(code);
        // Above U+FFFF the code point splits into a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, giving 0xD83D now and 0xDE00 on the next call.
        code -= 0x10000;
        m_pending = 0xDC00 + static_cast<uint32_t>(code & 0x3FF);
        return 0xD800 + static_cast<uint32_t>(code >> 10);
    }

private:
    const unsigned char* m_key = nullptr;
    const wchar_t* m_text = nullptr;
    uint32_t m_pending = 0;
};

// True when the first two characters of both names are equal, ignoring ASCII case.
bool SameLanguageCode(const char* a, const char* b) {
    for (int k = 0; k < 2; ++k) {
        if (FoldAscii(a[k]) != FoldAscii(b[k])) return false;
        if (!a[k]) return true;
    }
    return true;
}

// Kept apart from the shared cache so EmptyCache never drops it, since it is the fallback when a
// display name fails to decode. A name that fails to decode itself stays empty and is tried again
// on each call.
const wchar_t* EnglishName(int32_t language) {
    static std::wstring names[kLanguageCount];
    std::wstring& name = names[language];
    if (name.empty()) DecodeInto(kLanguages[language].englishName, name);
    return name.c_str();
}

}  // namespace

bool EqualsIgnoringAsciiCase(const wxString& a, const wxString& b) {
    // Lengths are compared first, so j never runs past the end of b.
    if (a.length() != b.length()) return false;
    for (wxString::const_iterator i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        const uint32_t x = static_cast<uint32_t>((*i).GetValue()), y = static_cast<uint32_t>((*j).GetValue());
        if (FoldAscii(x) != FoldAscii(y)) return false;
    }
    return true;
}

// Null texts compare as empty. The loop ends at the first difference, or when both reach 0
// together, so a prefix sorts first: "ab" against "abc" meets 0 against 'c' and gives -1.
int CompareKeyText(const char* key, const wchar_t* text) {
    Utf16Units a(key ? key : ""), b(text ? text : L"");
    for (;;) {
        const uint32_t x = FoldAscii(a.Next()), y = FoldAscii(b.Next());
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

// Builds the index bit by bit from the highest power of two. n is the smallest value, at least 2,
// with 2^n above count, and each probe whose key sorts before the text keeps its bit in base. For
// count 5, n is 3: probe 8 is skipped and probe 4 is compared; if base became 4, probes 6 and 5
// are skipped.
int32_t FindTextIndex(const wchar_t* text, const char* const* row, int32_t count) {
    if (!text || !row || count <= 0) return -1;
    int n = 2;
    while ((int64_t{1} << n) <= count) ++n;
    int32_t base = 0;
    for (int k = n; k >= 0; --k) {
        const int64_t probe = base | (int64_t{1} << k);
        if (probe >= count) continue;
        const int order = CompareKeyText(row[probe], text);
        if (order == 0) return static_cast<int32_t>(probe);
        if (order < 0) base = static_cast<int32_t>(probe);
    }
    // No probe can be 0, since each has a bit set, so index 0 is checked here. Otherwise base is
    // the last key found to sort before the text.
    return CompareKeyText(row[base], text) == 0 ? base : -1;
}

std::wstring Utf8ToWide(const char* text, bool& ok) {
    std::wstring out;
    ok = DecodeInto(text, out);
    return out;
}

const wchar_t* Translate(const wchar_t* english) { return TranslateTo(english, kCurrentLanguage); }

const wchar_t* TranslateTo(const wchar_t* english, int32_t language) {
    LanguageState& state = State();
    if (language == kCurrentLanguage) language = state.current;
    // English, and an index outside the table, show the text as it is.
    if (language <= 0 || language >= state.languages || language >= kLanguageCount) return english;
    // The key is found in row 0 whatever the language; keys not listed come back unchanged.
    const int32_t i = FindTextIndex(english, state.table, state.texts);
    if (i < 0) return english;

    std::vector<std::wstring>& cache = Cache();
    // The cache holds one language's translations at a time; switching language empties every
    // slot, display names included.
    if (state.cacheLanguage != language) {
        EmptyCache();
        state.cacheLanguage = language;
    }
    std::wstring& slot = cache[static_cast<size_t>(i)];
    // A filled slot is returned as it is. The returned text lives in the cache and can change once
    // the cache is emptied.
    if (!slot.empty()) return slot.c_str();
    // Row-major index: with 300 keys, key 5 in language 2 is entry 605.
    const char* translation = state.table[static_cast<size_t>(language) * state.texts + i];
    // A null or undecodable entry shows the English text. The slot stays empty, so decoding is
    // tried again next time.
    if (!translation || !DecodeInto(translation, slot)) return english;
    return slot.c_str();
}

int32_t GetCurrentLanguage() { return State().current; }

const char* GetLanguageLocale(int32_t language) { return kLanguages[ValidLanguage(language)].locale; }

const wchar_t* GetLanguageDisplayName(int32_t language) {
    language = ValidLanguage(language);
    // Display names follow the translation slots: with 300 keys, language 7 uses slot 307. A name
    // that fails to decode gives the English name instead.
    std::wstring& slot = Cache()[static_cast<size_t>(State().texts) + language];
    if (slot.empty() && !DecodeInto(kLanguages[language].displayName, slot))
        return EnglishName(language);
    return slot.c_str();
}

const CharsetEntry* FindCharsetEntry(const char* locale) {
    // An empty name would be found in every list.
    if (!locale || !*locale) return nullptr;
    for (const CharsetEntry& entry : kCharsets)
        if (std::strstr(entry.locales, locale)) return &entry;
    if (!locale[1]) return nullptr;
    // The second pass tries the first two characters with "_": "pt_BR" is listed nowhere, but
    // "pt_" finds "pt_PT" in the first row.
    const char prefix[] = {locale[0], locale[1], '_', '\0'};
    for (const CharsetEntry& entry : kCharsets)
        if (std::strstr(entry.locales, prefix)) return &entry;
    return nullptr;
}

const char* GetLocaleCharset(const char* locale) {
    const CharsetEntry* entry = FindCharsetEntry(locale);
    return entry ? entry->name : "iso-8859-1";
}

wxString GetHtmlCharsetHead() {
    // Pages are put together from Unicode texts whatever the language, so the
    // language's Windows code page would mislabel them.
    return "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>";
}

bool IsComplexScriptLocale(const char* locale) {
    if (!locale || !locale[0] || !locale[1]) return false;
    // Only the two letters are compared, after folding, so "JA_JP" and "ja" both count.
    const char code[] = {FoldAscii(locale[0]), FoldAscii(locale[1]), '\0'};
    for (const char* complex : {"ja", "zh", "ko", "th", "ar"})
        if (std::strcmp(code, complex) == 0) return true;
    return false;
}

bool IsComplexScriptLanguage(int32_t language) {
    return IsComplexScriptLocale(GetLanguageLocale(language));
}

bool CanDisplayLanguage(int32_t language) {
    const LanguageState& state = State();
    language = ValidLanguage(language);
    // Languages beyond the table's rows have no translations that could fail.
    if (language >= state.languages) return true;
    // Converted into scratch space: the shared cache belongs to the current
    // lookups' language.
    std::wstring scratch;
    for (int32_t i = 0; i < state.texts; ++i) {
        const char* text = state.table[static_cast<size_t>(language) * state.texts + i];
        // A null entry is skipped, since TranslateTo shows the English text for it.
        if (text && !DecodeInto(text, scratch)) return false;
    }
    return true;
}

int32_t FindLanguageIndex(const char* locale, bool fallBack) {
    if (!locale) locale = "";
    // With Japanese off, "ja_JP" becomes "en_US"; no locale equals it, and its code "en" gives 0.
    if (State().japaneseOff && StrCompareNoCase(locale, "ja_JP") == 0) locale = "en_US";
    for (int32_t language = 0; language < kLanguageCount; ++language)
        if (StrCompareNoCase(kLanguages[language].locale, locale) == 0) return language;
    // This pass keeps table order: "pt_PT" gives 19 (Portuguese, Brazilian) and "zh_HK" gives 3,
    // the first "zh" row.
    for (int32_t language = 0; language < kLanguageCount; ++language)
        if (SameLanguageCode(kLanguages[language].locale, locale)) return language;
    return fallBack ? 0 : -1;
}

void SetTranslationLanguage(int32_t language) {
    State().current = ValidLanguage(language);
    EmptyCache();
}

void SetJapaneseOff(bool on) { State().japaneseOff = on; }

SystemLocaleSource SetSystemLocaleSource(SystemLocaleSource source) {
    SystemLocaleSource& current = State().systemSource;
    const SystemLocaleSource previous = current;
    current = source ? source : ReadSystemLocaleFromEnvironment;
    return previous;
}

wxString ReadSystemLocaleFromEnvironment() {
    // Checked in POSIX order of precedence; an empty value counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return wxString::FromUTF8(value);
    }
    return wxString();
}

wxString GetSystemLanguageName() {
    const wxString raw = State().systemSource();
    // language[_territory][.codeset][@modifier]
    const wxString modifier = raw.Find('@') != wxNOT_FOUND ? raw.AfterFirst('@') : wxString();
    const wxString name = raw.BeforeFirst('@').BeforeFirst('.');
    if (name.empty() || name == "C" || name == "POSIX") return wxString();
    const wxLanguageInfo* info = nullptr;
    if (!modifier.empty()) info = wxLocale::FindLanguageInfo(name + "@" + modifier);
    if (!info) info = wxLocale::FindLanguageInfo(name);
    return info ? info->CanonicalName : wxString();
}

void UseTranslationTable(const char* const* entries, int32_t languages, int32_t texts) {
    LanguageState& state = State();
    // With null entries the given counts are ignored. Clearing the vector itself, not only its
    // strings, makes Cache size it anew for the new key count, and -1 unbinds it from any
    // language.
    state.table = entries ? entries : kTranslationTable;
    state.languages = entries ? languages : kTranslationLanguages;
    state.texts = entries ? texts : kTranslationTexts;
    state.cache.clear();
    state.cacheLanguage = -1;
}
