// The main window's toolbar: which tools it carries in which mode.
#pragma once

#include "libs/wxkr/krtoolbar.h"

class wxFrame;

// What decides the tool table.
struct ToolBarModes {
    bool hostRecord = false;   // the host gave an export record
    bool normalMode = true;    // the run mode is not export
    bool autoPreview = false;  // the Preview tool is then disabled
};

// Tool ids (the same as the menu commands').
constexpr int kToolOpen = 5000;         // wxID_OPEN
constexpr int kToolSave = 5004;         // wxID_SAVEAS: the Save tool runs Save As
constexpr int kToolPreview = 6277;
constexpr int kToolAutoPreview = 6278;  // the View menu's check item
constexpr int kToolPreferences = 5022;  // wxID_PREFERENCES
constexpr int kToolHelp = 5009;         // wxID_HELP
constexpr int kToolAbout = 5014;        // wxID_ABOUT

// Builds the toolbar at the bitmap size, attaches it to the frame and
// realises it.
krToolBar* CreateMainToolBar(wxFrame* frame, int size, const ToolBarModes& modes);
