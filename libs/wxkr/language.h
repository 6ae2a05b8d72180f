// The user-interface language: the languages of the translation table, their
// names, locales and code pages, the key lookup, and the choice of the
// language at start-up. Translate and TranslateTo are in translate.h.
//
// Language indexes run from 0 (English) to kLanguageCount - 1; everywhere a
// language index is taken, kCurrentLanguage means the current language.
// Locale names are UTF-8 texts such as "de_DE". Used on the main thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>

#include "libs/wxkr/translate.h"

constexpr int32_t kLanguageCount = 25;

// The comparison of the key search: ASCII A-Z folded to a-z, then UTF-16 code
// units compared as unsigned numbers; a prefix sorts first. Negative when the
// UTF-8 key sorts before the text, 0 when they are equal, else positive.
int CompareKeyText(const char* key, const wchar_t* text);
// Equal after folding ASCII A-Z to a-z (nothing else), so the user's
// language cannot change a lookup.
bool EqualsIgnoringAsciiCase(const wxString& a, const wxString& b);
// The index of the text in a sorted row of count UTF-8 keys, or -1.
int32_t FindTextIndex(const wchar_t* text, const char* const* row, int32_t count);

// Strict UTF-8 decoding into at most 16383 wide characters. Invalid UTF-8
// (overlong forms, surrogates, values above U+10FFFF, cut sequences) or a text
// too long gives an empty text and ok = false. A null text is empty.
std::wstring Utf8ToWide(const char* text, bool& ok);

// The current language (0 at start).
int32_t GetCurrentLanguage();
// Locale name ("en_GB" ...); display name in the language's own script,
// else its English name. An index outside the table gives English.
const char* GetLanguageLocale(int32_t language);
const wchar_t* GetLanguageDisplayName(int32_t language);

// A row of the code-page table: the locale names it covers and its name.
struct CharsetEntry {
    const char* locales;
    const char* name;
};
// The first row listing the locale name, else the first listing its first
// two characters and "_"; null when none does.
const CharsetEntry* FindCharsetEntry(const char* locale);
// The row's code-page name, "iso-8859-1" when no row matches.
const char* GetLocaleCharset(const char* locale);
// The HTML head element declaring the character set of generated pages.
wxString GetHtmlCharsetHead();

// True for Japanese, Chinese, Korean, Thai and Arabic locales.
bool IsComplexScriptLocale(const char* locale);
bool IsComplexScriptLanguage(int32_t language);
// True when every translated text of the language decodes.
bool CanDisplayLanguage(int32_t language);

// The language of a locale name: an equal locale name, else the first with the
// same two-letter code (both ignoring ASCII case); else 0 with fallBack, -1
// without.
int32_t FindLanguageIndex(const char* locale, bool fallBack);
// Makes a language current (an index outside the table gives English),
// empties the translation cache and installs the language's toolkit locale.
void SetLanguage(int32_t language);
// The same for the translations alone: the toolkit locale stays as it is.
void SetTranslationLanguage(int32_t language);
// Replaces the toolkit locale by the language's; none remains when the
// toolkit does not know the locale or the system cannot install it.
void CreateLanguageLocale(int32_t language);
// The start-up choice: the requested locale, else the stored "/Language",
// else the system's language. An unknown locale leaves the language as it is
// and gives 0. Returns the language made current.
int32_t InitLanguage(const char* requested);
// When on, the locale "ja_JP" counts as "en_US" in FindLanguageIndex.
void SetJapaneseOff(bool on);

// Where the system's locale name comes from (a POSIX name such as
// "de_DE.UTF-8"; empty when unset). Returns the previous source; null puts
// back ReadSystemLocaleFromEnvironment.
using SystemLocaleSource = wxString (*)();
SystemLocaleSource SetSystemLocaleSource(SystemLocaleSource source);
// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
wxString ReadSystemLocaleFromEnvironment();
// The toolkit's canonical name of the system's language ("de_DE"), empty
// when the system names no language the toolkit knows.
wxString GetSystemLanguageName();

// For tests: replaces the translation table (entries null: the built-in one)
// and empties the translation cache.
void UseTranslationTable(const char* const* entries, int32_t languages, int32_t texts);
