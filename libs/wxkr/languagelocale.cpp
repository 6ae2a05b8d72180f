// The toolkit locale of the user-interface language and the start-up choice
// of the language. Apart from the translations (language.cpp) because of the
// toolkit module below: a program that only translates texts (the stand-in
// host) must not register it a second time beside the plug-in's copy.
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/module.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/settings.h"

namespace {

wxLocale*& CurrentLocale() {
    static wxLocale* locale = nullptr;
    return locale;
}

// Deletes the toolkit locale when the toolkit shuts down.
class LanguageLocaleModule : public wxModule {
public:
    bool OnInit() override { return true; }
    void OnExit() override {
        delete CurrentLocale();
        CurrentLocale() = nullptr;
    }

private:
    wxDECLARE_DYNAMIC_CLASS(LanguageLocaleModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(LanguageLocaleModule, wxModule);

}  // namespace

void SetLanguage(int32_t language) {
    SetTranslationLanguage(language);
    wxLogNull noLog;
    CreateLanguageLocale(GetCurrentLanguage());
}

void CreateLanguageLocale(int32_t language) {
    wxLocale*& current = CurrentLocale();
    delete current;
    current = nullptr;
    const wxLanguageInfo* info = wxLocale::FindLanguageInfo(wxString::FromUTF8(GetLanguageLocale(language)));
    if (!info) return;
    // Fails where the system has no such locale installed; the language still
    // holds for the translations, so the toolkit's complaint is not shown.
    wxLogNull noLog;
    auto locale = std::make_unique<wxLocale>();
    if (locale->Init(info->Language, wxLOCALE_DONT_LOAD_DEFAULT)) current = locale.release();
}

int32_t InitLanguage(const char* requested) {
    std::string name = requested ? requested : "";
    if (name.empty()) {
        name = ReadLanguageSetting("EN_US").utf8_str().data();
        if (StrCompareNoCase(name.c_str(), "EN_US") == 0) {
            const wxString system = GetSystemLanguageName();
            if (!system.empty()) name = system.utf8_str().data();
        }
    }
    const int32_t language = FindLanguageIndex(name.c_str(), false);
    if (language < 0) return 0;
    SetLanguage(language);
    return language;
}
