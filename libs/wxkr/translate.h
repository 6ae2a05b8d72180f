// Looks up the user-interface text of an English text.
#pragma once

#include <cstdint>

// Wherever a language index is taken, this value means the current language.
constexpr int32_t kCurrentLanguage = 0x789ABCDE;

// The current language's text for an English text; the English text itself
// (the same pointer) when there is no translation. Never fails.
const wchar_t* Translate(const wchar_t* english);
// The same for a given language. A returned translation stays valid until the
// translation cache is emptied: by SetLanguage, or by a lookup for another
// language than the previous one.
const wchar_t* TranslateTo(const wchar_t* english, int32_t language);
