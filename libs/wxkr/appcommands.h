// The commands the maker's image-application base adds to every product's
// menus: the Languages submenu (the language of the next start), the Toolbar
// submenu (its stored size) and the Print command (through the maker's print
// program).
//
// One krImageAppCommands belongs to one application run: the application
// object makes it with its menu bar, binds it on itself and drops it when it
// ends, so a second start of the application in one loaded module gets its
// submenus and handlers again. Within one run a second call adds nothing.
// Main thread only.
#pragma once

#include <wx/event.h>
#include <wx/string.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include <cstdint>
#include <functional>

class wxMenu;
class wxWindow;

// What the commands need of the application object.
struct ImageAppHooks {
    // Whether the application prints through its own printer object.
    bool printsByItself = false;
    // Prints the current image itself; false when it failed.
    std::function<bool()> printCurrentImage;
    // Saves the current image to a temporary file: its path, whether it is
    // to be deleted afterwards; false when it failed.
    std::function<bool(wxString& file, bool& deleteAfterwards)> saveTempImage;
    // Rebuilds the main frame's toolbar at an icon size (0: none).
    std::function<void(int size)> showToolBar;
    // Whether the system can show a language's texts (CanDisplayLanguage).
    std::function<bool(int32_t language)> canDisplayLanguage;
};

// Product ids of the print program and of the package.
constexpr int kPrintProgramId = 20;

class krImageAppCommands {
public:
    // The commands are bound on the handler (the application object).
    krImageAppCommands(wxEvtHandler* handler, ImageAppHooks hooks = ImageAppHooks());
    ~krImageAppCommands();
    krImageAppCommands(const krImageAppCommands&) = delete;
    krImageAppCommands& operator=(const krImageAppCommands&) = delete;

    // Languages: inserted at position 0 of the menu; firstId -1 for automatic
    // ids, maxCount 0 for all languages.
    void AppendLanguageMenu(wxMenu* menu, int firstId, int maxCount);
    // -1: the current language.
    void CheckLanguageMenuItem(int index);
    // True when the language is (or already was) chosen for the next start;
    // its item is checked. The running language takes a pending choice back.
    bool ChangeLanguage(const wxString& locale);

    // Toolbar: appends the submenu and returns the stored icon size (0, 16,
    // 32 or 64); 0 and nothing added when it exists already.
    int AppendToolbarMenu(wxMenu* menu);

    // Print: after the last Save / Save As item and tool, when a print
    // program is available.
    void AppendPrintCommands(wxMenu* fileMenu, wxToolBar* toolbar);
    void EnablePrintCommands(bool enable);
    void PrintImage();

    wxMenu* GetLanguageMenu() const { return m_languageMenu; }
    wxMenu* GetToolbarMenu() const { return m_toolbarMenu; }
    // The id of a language's or a toolbar size's item.
    int GetLanguageItemId(int index) const { return m_languageFirst + index * LanguageIdStep(); }
    int GetToolbarItemId(int index) const {
        return m_toolbarFirst + index * (m_toolbarLast >= m_toolbarFirst ? 1 : -1);
    }

private:
    void OnLanguageMenu(wxCommandEvent& event);
    void OnToolbarSizeMenu(wxCommandEvent& event);
    void OnPrintCommand(wxCommandEvent& event);
    bool CanDisplay(int32_t language) const;
    int LanguageIdStep() const { return m_languageLast >= m_languageFirst ? 1 : -1; }

    wxEvtHandler* m_handler;
    ImageAppHooks m_hooks;

    wxMenu* m_languageMenu = nullptr;
    int m_languageFirst = wxID_NONE, m_languageLast = wxID_NONE;
    int m_chosenLanguage = -1;

    wxMenu* m_toolbarMenu = nullptr;
    int m_toolbarFirst = wxID_NONE, m_toolbarLast = wxID_NONE;

    wxMenu* m_printMenu = nullptr;
    // The toolbar is deleted when the user turns it off.
    wxWeakRef<wxToolBar> m_printToolBar;
    bool m_printBound = false;
};

// The stored toolbar choice (0 Off, 1 Small, 2 Medium, 3 Large) from
// "ViewToolbar" in the machine-wide product settings, and its icon size.
int ReadToolbarSizeSetting();
void WriteToolbarSizeSetting(int index);
int ToolbarIconSize(int index);
void InsertMenuSeparator(wxMenu* menu, size_t position);
