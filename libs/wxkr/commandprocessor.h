// The command processor of the documents and the application: an unlimited
// undo history whose Edit menu labels are written in the user-interface
// language. Main thread only.
#pragma once

#include <wx/cmdproc.h>
#include <wx/string.h>

class hlCommandProcessor : public wxCommandProcessor {
public:
    explicit hlCommandProcessor(int maxCommands = -1) : wxCommandProcessor(maxCommands) {}

    // Writes the labels into items 5007 and 5008 of the bound edit menu and
    // enables them as undo and redo are possible.
    void SetMenuStrings() override;
    // "Undo <name>", "Can't Undo <name>" or "Undo", with the accelerator.
    wxString MakeUndoLabel() const;
    // "Redo <name>" of the command that a redo would run, or "Redo".
    wxString MakeRedoLabel() const;
};
