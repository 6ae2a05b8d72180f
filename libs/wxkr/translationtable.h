// The built-in translation table, generated at build time from the files in
// libs/wxkr/translations.
#pragma once

#include <cstdint>

// kTranslationLanguages rows of kTranslationTexts NUL-terminated UTF-8 texts;
// entry (language, i) is at language * kTranslationTexts + i. Row 0 holds the
// English keys, sorted under the lookup's comparison; in every other row a
// null entry means "not translated".
extern const int32_t kTranslationLanguages;
extern const int32_t kTranslationTexts;
extern const char* const kTranslationTable[];
