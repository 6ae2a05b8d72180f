// The row of tool buttons above the preview: the navigation and selection
// tools, Crop, the two flips and the two rotations, all calling the navigator.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <cstdint>

#include "libs/wxkr/togglebutton.h"

class wxImageNavigator;

// A picture from rows of characters: 'X' dark, 'o' white, 'b' blue, anything
// else magenta (255, 0, 255), which is the mask colour.
wxImage MakeGridImage(const char* const* rows, int width, int height);

class hlToolWindow : public wxPanel {
public:
    hlToolWindow(wxWindow* parent, wxImageNavigator* navigator);

    // 0 selection tool, 1 navigation tool: the matching button shows pressed.
    void SetTool(int32_t mode);
    int32_t GetTool() const { return m_toolMode; }
    // Crop follows the selection, the flips and rotations a valid view.
    void EnableButtons(bool hasSelection, bool viewValid);
    void EnableCrop(bool enable);

    hlToggleButton* GetSelectionTool() const { return m_selectionTool; }
    hlToggleButton* GetNavigationTool() const { return m_navigationTool; }
    wxBitmapButton* GetCropButton() const { return m_crop; }
    wxBitmapButton* GetFlipHorizontalButton() const { return m_flipHorizontal; }
    wxBitmapButton* GetFlipVerticalButton() const { return m_flipVertical; }
    wxBitmapButton* GetRotateLeftButton() const { return m_rotateLeft; }
    wxBitmapButton* GetRotateRightButton() const { return m_rotateRight; }

private:
    void OnButton(wxCommandEvent& event);
    void OnToggle(wxCommandEvent& event);

    hlToggleButton* m_selectionTool;
    hlToggleButton* m_navigationTool;
    wxBitmapButton* m_crop;
    wxBitmapButton* m_flipHorizontal;
    wxBitmapButton* m_flipVertical;
    wxBitmapButton* m_rotateLeft;
    wxBitmapButton* m_rotateRight;
    wxImageNavigator* m_navigator;
    int32_t m_toolMode = 0;
};
