/*
 * Builds the Languages, Toolbar and Print commands for one application run and handles them. Each
 * Append call adds its menu part once, records the first and last item ids, and binds one handler
 * on the event handler over that range; the destructor unbinds the same ranges. Handlers turn an
 * event id back into an index by its offset from the first id, in whichever direction the ids ran.
 * Language and toolbar choices are written to the settings for the next start, and printing goes
 * through the hooks or the maker's print program.
 */
#include "libs/wxkr/appcommands.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <memory>

#include "libs/wxkr/appshell.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/krtoolbar.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/toolpictures.h"
#include "libs/wxkr/weblinks.h"

namespace {

wxString T(const wchar_t* english) { return wxString(Translate(english)); }

// Translation keys keep line breaks as "\n".
wxString Lines(const wxString& text) {
    // For example, a key with the two characters backslash and n between two sentences becomes two
    // lines.
    wxString result = text;
    result.Replace("\\n", "\n");
    return result;
}

bool PrintProgramAvailable() { return IsProductAvailable(kPrintProgramId); }

}  // namespace

krImageAppCommands::krImageAppCommands(wxEvtHandler* handler, ImageAppHooks hooks)
    : m_handler(handler), m_hooks(std::move(hooks)) {}

krImageAppCommands::~krImageAppCommands() {
    // Nothing was bound without a handler, so there is nothing to unbind.
    if (!m_handler) return;
    // Unbinds exactly the ranges the Append calls bound; min and max keep each range ordered when
    // automatic ids ran downwards.
    if (m_languageMenu)
        m_handler->Unbind(wxEVT_MENU, &krImageAppCommands::OnLanguageMenu, this,
                          std::min(m_languageFirst, m_languageLast), std::max(m_languageFirst, m_languageLast));
    if (m_toolbarMenu)
        m_handler->Unbind(wxEVT_MENU, &krImageAppCommands::OnToolbarSizeMenu, this,
                          std::min(m_toolbarFirst, m_toolbarLast), std::max(m_toolbarFirst, m_toolbarLast));
    if (m_printBound) m_handler->Unbind(wxEVT_MENU, &krImageAppCommands::OnPrintCommand, this, wxID_PRINT);
}

void krImageAppCommands::AppendLanguageMenu(wxMenu* menu, int firstId, int maxCount) {
    // A second call or a null menu adds nothing, so the range bound once stays the only one.
    if (m_languageMenu || !menu) return;
    m_languageMenu = new wxMenu;
    // With fixed ids the submenu itself takes firstId and the languages take firstId+1 onwards;
    // with -1 every id is automatic.
    menu->Insert(0, firstId == -1 ? wxID_ANY : firstId, T(L"Languages"), m_languageMenu, wxString());
    // maxCount of 0, a negative value or kLanguageCount or more shows every language.
    const int count = maxCount > 0 && maxCount < kLanguageCount ? maxCount : kLanguageCount;
    for (int i = 0; i < count; ++i) {
        const int id = firstId == -1 ? wxID_ANY : firstId + 1 + i;
        wxMenuItem* item = m_languageMenu->AppendRadioItem(id, GetLanguageDisplayName(i), wxString());
        // The first and last ids fix both the range and the direction used to map ids back to
        // language indexes.
        if (i == 0) m_languageFirst = item->GetId();
        m_languageLast = item->GetId();
    }
    CheckLanguageMenuItem(-1);
    if (m_handler)
        m_handler->Bind(wxEVT_MENU, &krImageAppCommands::OnLanguageMenu, this,
                        std::min(m_languageFirst, m_languageLast), std::max(m_languageFirst, m_languageLast));
}

void krImageAppCommands::CheckLanguageMenuItem(int index) {
    if (!m_languageMenu) return;
    if (index == -1) index = GetCurrentLanguage();
    // Language index 2 is the item two id steps from the first, up or down; an index with no item
    // checks nothing.
    if (wxMenuItem* item = m_languageMenu->FindItem(m_languageFirst + index * LanguageIdStep())) item->Check(true);
}

void krImageAppCommands::OnLanguageMenu(wxCommandEvent& event) {
    // Automatic ids run downwards.
    const unsigned index = static_cast<unsigned>((event.GetId() - m_languageFirst) * LanguageIdStep());
    // A negative offset wraps to a large unsigned value, so ids on the wrong side of the first are
    // rejected along with those past the last language.
    if (index >= static_cast<unsigned>(kLanguageCount)) return;
    ChangeLanguage(GetLanguageLocale(static_cast<int32_t>(index)));
}

bool krImageAppCommands::CanDisplay(int32_t language) const {
    return m_hooks.canDisplayLanguage ? m_hooks.canDisplayLanguage(language) : CanDisplayLanguage(language);
}

bool krImageAppCommands::ChangeLanguage(const wxString& locale) {
    const int32_t current = GetCurrentLanguage();
    // Choosing the running language asks nothing; at most it replaces a pending choice in the
    // settings.
    if (locale.IsSameAs(GetLanguageLocale(current), false)) {
        // Taking a pending choice back: the next start keeps this language.
        if (m_chosenLanguage >= 0 && m_chosenLanguage != current) {
            SaveLanguageSetting(GetLanguageLocale(current), false);
            m_chosenLanguage = current;
        }
        CheckLanguageMenuItem(-1);
        return true;
    }
    // The first real change records the running language, so a later refusal can recheck the last
    // accepted choice.
    if (m_chosenLanguage < 0) m_chosenLanguage = current;

    const int32_t chosen = FindLanguageIndex(locale.utf8_str(), true);
    // The chosen language is set before the texts are translated, so the message appears in that
    // language.
    SetLanguage(chosen);
    wxString message;
    long style = wxCENTRE;
    const bool displayable = CanDisplay(chosen);
    if (displayable) {
        message = T(L"This setting will be effective the next time the program is run.");
        style |= wxOK | wxICON_INFORMATION;
    } else {
        message = wxString::Format(
            Lines(T(L"Your current regional setting does not seem capable of displaying text in this "
                    L"language.\\nAre you sure you want to select %s?\\n\\nIf you choose Yes, it will be "
                    L"effective the next time the program is run.")),
            GetLanguageDisplayName(chosen));
        style |= wxYES_NO | wxCANCEL | wxICON_WARNING;
    }
    wxMessageDialog box(nullptr, message, GetApplicationShell().GetDisplayName(), style);
    const int answer = box.ShowModal();
    // The running language is restored at once; the choice only takes effect at the next start.
    SetLanguage(current);

    if (displayable || answer == wxID_YES || answer == wxID_OK) {
        SaveLanguageSetting(GetLanguageLocale(chosen), false);
        m_chosenLanguage = chosen;
        CheckLanguageMenuItem(chosen);
        return true;
    }
    // On No or Cancel the radio check returns to the language last accepted, which may be the
    // running one.
    CheckLanguageMenuItem(m_chosenLanguage);
    return false;
}

int ReadToolbarSizeSetting() {
    long value = 1;
    // Without a settings store the default 1 applies, which reads as Medium.
    if (std::unique_ptr<wxConfigBase> config{GetProductConfig(true)}) value = config->ReadLong("ViewToolbar", 1);
    // Choices are stored negated; a positive 1 is the old default, Medium.
    if (value < 0)
        value = -value;
    else if (value == 1)
        value = 2;
    // Stored -3 gives 3 (Large), stored 1 gives 2 (Medium), stored 0 gives 0 (Off), and a stray 7
    // falls back to 2.
    return value >= 0 && value <= 3 ? static_cast<int>(value) : 2;
}

void WriteToolbarSizeSetting(int index) {
    if (index < 0 || index > 3) return;
    // Off is written as 0 and reads back as Off; Small is written as -1, so it is never taken for
    // the old positive default.
    if (std::unique_ptr<wxConfigBase> config{GetProductConfig(true)}) config->Write("ViewToolbar", -index);
}

int ToolbarIconSize(int index) {
    // Index 2 (Medium) gives 32; any index outside 0 to 3 gives 0, meaning no toolbar.
    static const int sizes[4] = {0, 16, 32, 64};
    return index >= 0 && index < 4 ? sizes[index] : 0;
}

int krImageAppCommands::AppendToolbarMenu(wxMenu* menu) {
    const int choice = ReadToolbarSizeSetting();
    // A second call returns 0 instead of the stored size.
    if (m_toolbarMenu || !menu) return 0;
    m_toolbarMenu = new wxMenu;
    menu->Append(wxID_ANY, T(L"Toolbar"), m_toolbarMenu, wxString());
    const wchar_t* const labels[4] = {L"Off", L"Small", L"Medium", L"Large"};
    for (int i = 0; i < 4; ++i) {
        wxMenuItem* item = m_toolbarMenu->AppendRadioItem(wxID_ANY, T(labels[i]));
        if (i == 0) m_toolbarFirst = item->GetId();
        m_toolbarLast = item->GetId();
        if (i == choice) item->Check(true);
    }
    if (m_handler)
        m_handler->Bind(wxEVT_MENU, &krImageAppCommands::OnToolbarSizeMenu, this,
                        std::min(m_toolbarFirst, m_toolbarLast), std::max(m_toolbarFirst, m_toolbarLast));
    return ToolbarIconSize(choice);
}

void krImageAppCommands::OnToolbarSizeMenu(wxCommandEvent& event) {
    // For ids running downwards from 105, id 103 gives index 2.
    const int index = (event.GetId() - m_toolbarFirst) * (m_toolbarLast >= m_toolbarFirst ? 1 : -1);
    if (index < 0 || index > 3) {
        // Ids outside the four items are passed on to other handlers.
        event.Skip();
        return;
    }
    WriteToolbarSizeSetting(index);
    // The choice is stored first; the hook then rebuilds the toolbar at the new icon size
    // immediately.
    if (m_hooks.showToolBar) m_hooks.showToolBar(ToolbarIconSize(index));
}

void InsertMenuSeparator(wxMenu* menu, size_t position) {
    menu->Insert(position, new wxMenuItem(menu, wxID_SEPARATOR, wxString(), wxString(), wxITEM_SEPARATOR));
}

void krImageAppCommands::AppendPrintCommands(wxMenu* fileMenu, wxToolBar* toolbar) {
    // Nothing is added unless the application prints itself, the print program is available, or
    // the own product is installed.
    if (!m_hooks.printsByItself && !PrintProgramAvailable() && !IsProductInstalled(kOwnProductId)) return;
    bool added = false;
    if (fileMenu) {
        m_printMenu = fileMenu;
        const wxMenuItemList& items = fileMenu->GetMenuItems();
        int last = -1, position = 0;
        for (wxMenuItem* item : items) {
            // Keeps the position of the last Save or Save As item: for Open, Save, Save As, Exit
            // it is 2, so the separator goes to 3 and Print to 4.
            if (item->GetId() == wxID_SAVE || item->GetId() == wxID_SAVEAS) last = position;
            ++position;
        }
        // A menu with neither item ends the function here, before the toolbar is looked at.
        if (last < 0) return;
        InsertMenuSeparator(fileMenu, static_cast<size_t>(last) + 1);
        fileMenu->Insert(static_cast<size_t>(last) + 2, wxID_PRINT, T(L"Print...") + "\tCtrl+P",
                         T(L"Prints the image"));
        added = true;
    }
    if (toolbar) {
        m_printToolBar = toolbar;
        int position = toolbar->GetToolPos(wxID_SAVEAS);
        if (position == wxNOT_FOUND) position = toolbar->GetToolPos(wxID_SAVE);
        if (position != wxNOT_FOUND) {
            const wxBitmap bitmap = LoadToolBarBitmap(embedded_tool_print, toolbar);
            const size_t at = static_cast<size_t>(position) + 1;
            // The product's own toolbar class has its own insert call; a plain toolbar also gets a
            // greyed copy of the picture for its disabled state.
            if (auto* own = dynamic_cast<krToolBar*>(toolbar))
                own->InsertToolAt(at, wxID_PRINT, T(L"Print"), bitmap, T(L"Prints the image"));
            else
                toolbar->InsertTool(at, wxID_PRINT, T(L"Print"), bitmap, CreateDisabledBitmap(bitmap), wxITEM_NORMAL,
                                    T(L"Prints the image"));
            // The new tool is laid out and shown only after Realize.
            toolbar->Realize();
            added = true;
        }
    }
    // One binding serves the item and the tool; the menu alone needs it too.
    if (added && !m_printBound && m_handler) {
        m_handler->Bind(wxEVT_MENU, &krImageAppCommands::OnPrintCommand, this, wxID_PRINT);
        m_printBound = true;
    }
}

void krImageAppCommands::EnablePrintCommands(bool enable) {
    // Each target is changed only where the print item or tool exists; the weak reference reads as
    // null once the toolbar has been deleted.
    if (m_printMenu && m_printMenu->FindItem(wxID_PRINT)) m_printMenu->Enable(wxID_PRINT, enable);
    if (m_printToolBar && m_printToolBar->FindById(wxID_PRINT)) m_printToolBar->EnableTool(wxID_PRINT, enable);
}

void krImageAppCommands::OnPrintCommand(wxCommandEvent&) {
    if (!m_hooks.printsByItself && !PrintProgramAvailable()) {
        const wxString program = GetProductDisplayNameById(kPrintProgramId);
        wxString message = wxString::Format(T(L"To print you need %s."), program) + "\n";
        wxWindow* parent = GetApplicationShell().GetTopFrame();
        // With the own product installed, the print program comes from its setup, so only an
        // explanation is shown.
        if (IsProductInstalled(kOwnProductId)) {
            message += wxString::Format(T(L"Please install %s using the %s Setup."), program,
                                        GetProductDisplayNameById(kPackageProductId));
            wxMessageDialog(parent, message, "Message", wxOK).ShowModal();
            return;
        }
        message += T(L"Would you like to download the application?");
        if (wxMessageDialog(parent, message, "Message", wxYES_NO).ShowModal() == wxID_YES)
            LaunchOrVisitProduct(GetProductIndex(kPrintProgramId));
        // After the download offer, printing goes on only if the print program has become
        // available meanwhile.
        if (!PrintProgramAvailable()) return;
    }
    PrintImage();
}

void krImageAppCommands::PrintImage() {
    if (m_hooks.printsByItself) {
        if (!m_hooks.printCurrentImage || !m_hooks.printCurrentImage())
            wxLogError("%s", T(L"Printing aborted."));
        return;
    }
    if (!PrintProgramAvailable()) return;
    wxString file;
    bool deleteAfterwards = true;
    // A missing or failed save hook aborts with an error; an empty path after a successful save
    // ends quietly.
    if (!m_hooks.saveTempImage || !m_hooks.saveTempImage(file, deleteAfterwards)) {
        wxLogError("%s", T(L"Printing aborted."));
        return;
    }
    if (file.empty()) return;
    LaunchProduct(kPrintProgramId, {"--file=" + file}, 1);
    // The temporary file is removed once the launch call returns, but only when the save hook
    // asked for it.
    if (deleteAfterwards) wxRemoveFile(file);
}
