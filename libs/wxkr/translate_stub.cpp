// Until the translation tables exist every text is shown in English.
#include "libs/wxkr/translate.h"

const wchar_t* Translate(const wchar_t* english) { return english; }
