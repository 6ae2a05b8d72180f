/*
 * Writes the Edit menu's undo and redo labels in the interface language. Each label names the
 * command an undo or redo would act on, reading the command list and current position kept by
 * wxCommandProcessor. SetMenuStrings updates both items and enables them when undo and redo are
 * possible.
 */
#include "libs/wxkr/commandprocessor.h"

#include <wx/menu.h>

#include "libs/wxkr/translate.h"

namespace {

wxString Tr(const wchar_t* english) { return wxString(Translate(english)); }

wxString CommandName(const wxCommand* command) {
    const wxString name = command->GetName();
    // Command names are also translation keys; an unnamed command gets a generic label.
    if (name.empty()) return Tr(L"Unnamed command");
    return wxString(Translate(name.wc_str()));
}

}  // namespace

wxString hlCommandProcessor::MakeUndoLabel() const {
    const wxCommand* command = GetCurrentCommand();
    if (!command) return Tr(L"Undo") + GetUndoAccelerator();
    const wxString format = command->CanUndo() ? Tr(L"Undo %s") : Tr(L"Can't Undo %s");
    return wxString::Format(format, CommandName(command)) + GetUndoAccelerator();
}

wxString hlCommandProcessor::MakeRedoLabel() const {
    wxList::compatibility_iterator next;
    // With no current command, everything has been undone, so redo would run the first command in
    // the list.
    if (m_currentCommand)
        next = m_currentCommand->GetNext();
    else if (!m_commands.IsEmpty())
        next = m_commands.GetFirst();
    if (!next) return Tr(L"Redo") + GetRedoAccelerator();
    const auto* command = static_cast<const wxCommand*>(next->GetData());
    return wxString::Format(Tr(L"Redo %s"), CommandName(command)) + GetRedoAccelerator();
}

void hlCommandProcessor::SetMenuStrings() {
    wxMenu* menu = GetEditMenu();
    if (!menu) return;
    // Each item is updated only if the edit menu has it.
    if (wxMenuItem* undo = menu->FindItem(wxID_UNDO)) {
        undo->SetItemLabel(MakeUndoLabel());
        undo->Enable(CanUndo());
    }
    if (wxMenuItem* redo = menu->FindItem(wxID_REDO)) {
        redo->SetItemLabel(MakeRedoLabel());
        redo->Enable(CanRedo());
    }
}
