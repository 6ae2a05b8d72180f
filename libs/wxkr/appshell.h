// What the shell's windows, message boxes and links read from the running
// application: its display name, its top frame and its version.
//
// The application object installs its own answers with SetApplicationShell
// when it starts and removes them when it ends (the host may start the
// application again in one process). Until then DefaultApplicationShell
// answers from this product's own facts (GetApplicationInfo) and from what the
// toolkit already knows. Main thread only.
#pragma once

#include <wx/string.h>

#include <vector>

class wxWindow;

class ApplicationShell {
public:
    virtual ~ApplicationShell() = default;

    // The name shown in captions and titles ("Amplora Pro 3").
    virtual wxString GetDisplayName() const = 0;
    // The window that owns the application's dialogs and pop-up menus; null
    // while no main window exists (there is no host window to fall back on).
    virtual wxWindow* GetTopFrame() const = 0;
    // The product's name without its generation ("Amplora Pro").
    virtual wxString GetProductName() const = 0;
    // The running program's version ("3.5.0"); empty when unknown.
    virtual wxString GetVersionString() const = 0;
    // The about dialog's credits: people thanked, and the photos' owners.
    virtual std::vector<wxString> GetThanksList() const = 0;
    virtual std::vector<wxString> GetPhotoCreditsList() const = 0;
};

// Answers before the application object exists, from this product's own
// facts: the display name is the product's application name (the toolkit's
// own default, the capitalised program name, would name the host); the top
// frame is the toolkit's top window, if any.
class DefaultApplicationShell : public ApplicationShell {
public:
    wxString GetDisplayName() const override;
    wxWindow* GetTopFrame() const override;
    wxString GetProductName() const override { return "Amplora Pro"; }
    wxString GetVersionString() const override { return "3.5.0"; }
    std::vector<wxString> GetThanksList() const override;
    std::vector<wxString> GetPhotoCreditsList() const override;
};

// Installs the application's answers (not owned; null puts the defaults
// back) and returns the previous ones.
const ApplicationShell* SetApplicationShell(const ApplicationShell* shell);
const ApplicationShell& GetApplicationShell();
