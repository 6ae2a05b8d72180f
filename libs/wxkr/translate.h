// Looks up the user-interface text of an English text.
#pragma once

// The current language's text for an English text; the English text itself
// when there is no translation. Never fails.
const wchar_t* Translate(const wchar_t* english);
