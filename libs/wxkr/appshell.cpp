/*
 * Keeps the application's installed shell answers and falls back to defaults drawn from
 * GetApplicationInfo and the toolkit. Installing returns the previous pointer, so a caller can put
 * it back when the application ends.
 */
#include "libs/wxkr/appshell.h"

#include <wx/app.h>

#include "libs/wxkr/appinfo.h"

namespace {

const ApplicationShell* s_shell = nullptr;

}  // namespace

wxString DefaultApplicationShell::GetDisplayName() const { return GetApplicationInfo().GetAppName(); }

wxWindow* DefaultApplicationShell::GetTopFrame() const {
    // Null before the toolkit application exists or while it has no top window.
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

std::vector<wxString> DefaultApplicationShell::GetThanksList() const {
    return {"the beta testers of the photo forums", "our translators", "everyone who sent us sample images"};
}

std::vector<wxString> DefaultApplicationShell::GetPhotoCreditsList() const {
    return {"Example image: Halvaro studio team", "Sample portraits: Halvaro photo archive"};
}

const ApplicationShell* SetApplicationShell(const ApplicationShell* shell) {
    const ApplicationShell* previous = s_shell;
    s_shell = shell;
    return previous;
}

const ApplicationShell& GetApplicationShell() {
    static const DefaultApplicationShell defaults;
    // Built on the first call; answers while no shell is installed.
    return s_shell ? *s_shell : defaults;
}
