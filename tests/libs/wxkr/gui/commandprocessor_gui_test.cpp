/*
 * Drives an hlCommandProcessor against a real Edit menu and checks that the Undo and Redo labels
 * and enabled states follow the command history. The checks cover the accelerator suffixes and a
 * command that cannot be undone.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "libs/wxkr/commandprocessor.h"

namespace {

// A command whose Do and Undo always succeed, so only its undoable flag and its name affect the
// menu.
class NamedCommand : public wxCommand {
public:
    NamedCommand(bool undoable, const wxString& name) : wxCommand(undoable, name) {}
    bool Do() override { return true; }
    bool Undo() override { return true; }
};

TEST(CommandProcessorMenu, LabelsAndStatesFollowTheHistory) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "edit");
    auto* bar = new wxMenuBar;
    auto* edit = new wxMenu;
    edit->Append(wxID_UNDO, "Undo");
    edit->Append(wxID_REDO, "Redo");
    bar->Append(edit, "Edit");
    frame->SetMenuBar(bar);

    hlCommandProcessor processor;
    processor.SetUndoAccelerator("\tCtrl+Z");
    processor.SetRedoAccelerator("\tCtrl+Y");
    processor.SetEditMenu(edit);
    processor.SetMenuStrings();
    EXPECT_EQ(edit->FindItem(wxID_UNDO)->GetItemLabel(), "Undo\tCtrl+Z");
    EXPECT_FALSE(edit->IsEnabled(wxID_UNDO));
    EXPECT_FALSE(edit->IsEnabled(wxID_REDO));

    ASSERT_TRUE(processor.Submit(new NamedCommand(true, "Crop")));
    EXPECT_EQ(edit->FindItem(wxID_UNDO)->GetItemLabel(), "Undo Crop\tCtrl+Z");
    EXPECT_TRUE(edit->IsEnabled(wxID_UNDO));
    EXPECT_FALSE(edit->IsEnabled(wxID_REDO));

    ASSERT_TRUE(processor.Undo());
    EXPECT_EQ(edit->FindItem(wxID_REDO)->GetItemLabel(), "Redo Crop\tCtrl+Y");
    EXPECT_TRUE(edit->IsEnabled(wxID_REDO));
    EXPECT_FALSE(edit->IsEnabled(wxID_UNDO));

    // With the history cleared first, the non-undoable command is the only one left to shape
    // either label.
    processor.ClearCommands();
    ASSERT_TRUE(processor.Submit(new NamedCommand(false, "Reset Image")));
    EXPECT_EQ(edit->FindItem(wxID_UNDO)->GetItemLabel(), "Can't Undo Reset Image\tCtrl+Z");
    EXPECT_FALSE(edit->IsEnabled(wxID_UNDO));
    EXPECT_FALSE(edit->IsEnabled(wxID_REDO));

    // The menu is detached from the processor before the frame, which owns the menu, is destroyed.
    processor.SetEditMenu(nullptr);
    frame->Destroy();
}

}  // namespace
