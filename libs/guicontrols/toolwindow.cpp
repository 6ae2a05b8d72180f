/*
 * Builds the tool row shown above the preview and turns its button clicks into calls on the
 * navigator. The constructor draws each button's picture from a character grid through
 * MakeGridImage, makes two toggle buttons for the navigation and selection tools and five plain
 * buttons, and binds the panel's button and toggle events to OnButton and OnToggle. A file-wide
 * weak reference records the tool toggle pressed last, so that pressing one tool releases the
 * other, even across several tool windows. The navigator builds the row itself in CreateToolWindow
 * and keeps it in step through SetTool, EnableButtons and EnableCrop.
 */
#include "libs/guicontrols/toolwindow.h"

#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/weakref.h>

#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/translate.h"

namespace {

// The tool pictures: X dark, o white, b blue, . transparent.
const char* const kHandTool[16] = {
    "................", "......XX........", "...XX.XoXX......", "..XoXXXoXoX.....",
    "..XoXoXoXoX.XX..", "...XoXoXoXoXoX..", "...XoXoXoXoXoX..", ".XX.XoooooooXo..",
    "XooXXoooooooooX.", "XoooXoooooooooX.", ".XoooooooooooX..", "..XooooooooooX..",
    "...XoooooooooX..", "....XoooooooX...", ".....XooooooX...", "................",
};
const char* const kSelectionTool[16] = {
    "................", "................", ".X..XX..XX..XX..", "..oooooooooooo..",
    ".XooooooooooooX.", ".XooooooooooooX.", "..oooooooooooo..", "..oooooooooooo..",
    ".XooooooooooooX.", ".XooooooooooooX.", "..oooooooooooo..", "..oooooooooooo..",
    ".XooooooooooooX.", ".X..XX..XX..XXX.", "................", "................",
};
const char* const kCropTool[16] = {
    "....XX..........", "....XX..........", "....XX..........", "....XX..........",
    "bbbbbbbbbbbb....", "bbbbbbbbbbbb....", "....XX....bb....", "....XX....bb....",
    "....XX....bb....", "....XX....bb....", "....XXXXXXbbXXXX", "....XXXXXXbbXXXX",
    "..........bb....", "..........bb....", "..........bb....", "..........bb....",
};
const char* const kFlipHorizontalTool[16] = {
    ".......XX.......", ".......XX.......", ".....X....b.....", ".....X....b.....",
    "....XX.XX.bb....", "....XX.XX.bb....", "...XXX....bob...", "...XXX....bob...",
    "..XXXX.XX.boob..", "..XXXX.XX.boob..", ".XXXXX....booob.", ".XXXXX....booob.",
    "XXXXXX.XX.boooob", "XXXXXX.XX.bbbbbb", "................", "................",
};
const char* const kFlipVerticalTool[16] = {
    "............XX..", "..........XXXX..", "........XXXXXX..", "......XXXXXXXX..",
    "....XXXXXXXXXX..", "..XXXXXXXXXXXX..", "................", "XX..XX..XX..XX..",
    "XX..XX..XX..XX..", "................", "..bbbbbbbbbbbb..", "....bbooooooob..",
    "......bbooooob..", "........bbooob..", "..........bbob..", "............bb..",
};
const char* const kRotateLeftTool[16] = {
    "................", "....bbbbb.......", "...bbbbbbb......", "..bbb...bbb.....",
    ".bbb.....bbb....", ".bb.............", "bbbbb.XXXXXXXXX.", ".bbb..XoooooooX.",
    ".bbb..XoooooooX.", "..b...XoooooooX.", "......XoooooooX.", "......XoooooooX.",
    "......XoooooooX.", "......XoooooooX.", "......XXXXXXXXX.", "................",
};
const char* const kRotateRightTool[16] = {
    "................", ".......bbbbb....", "......bbbbbbb...", ".....bbb...bbb..",
    "....bbb.....bbb.", ".............bb.", ".XXXXXXXXX.bbbbb", ".XoooooooX..bbb.",
    ".XoooooooX..bbb.", ".XoooooooX...b..", ".XoooooooX......", ".XoooooooX......",
    ".XoooooooX......", ".XoooooooX......", ".XXXXXXXXX......", "................",
};

// Every grid here is 16 rows of 16 characters, which matches the size MakeGridImage reads.
wxBitmap ToolBitmap(const char* const rows[16]) { return wxBitmap(MakeGridImage(rows, 16, 16)); }

// Only the plain buttons get this fixed size; the two toggles are created at their default size.
const wxSize kButtonSize(26, 24);

// The tool button pressed last, in whichever tool window; it may be gone.
wxWeakRef<hlToggleButton> g_pressedTool;

}  // namespace

// Reads rows[y][x] for every cell, so each of the height rows needs at least width characters. Any
// character other than 'X', 'o' or 'b' becomes magenta (255, 0, 255), which SetMaskColour then
// makes transparent.
wxImage MakeGridImage(const char* const* rows, int width, int height) {
    wxImage image(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            switch (rows[y][x]) {
                case 'X': image.SetRGB(x, y, 38, 48, 66); break;
                case 'o': image.SetRGB(x, y, 255, 255, 255); break;
                case 'b': image.SetRGB(x, y, 52, 112, 196); break;
                default: image.SetRGB(x, y, 255, 0, 255); break;
            }
        }
    // Makes every magenta cell, including every '.', see-through in the final bitmap.
    image.SetMaskColour(255, 0, 255);
    return image;
}

hlToolWindow::hlToolWindow(wxWindow* parent, wxImageNavigator* navigator)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_navigator(navigator) {
    // Shared setup for the two tool toggles, so both carry a translated tooltip and state bitmaps
    // and are built the same way.
    auto makeToggle = [this](const char* const rows[16], const wchar_t* tip) {
        auto* button = new hlToggleButton(this, wxID_ANY, ToolBitmap(rows));
        button->SetToolTip(Translate(tip));
        button->CreateStateBitmaps();
        button->m_allowRelease = false;
        return button;
    };
    // wxBU_EXACTFIT and no border let the 16x16 picture sit inside kButtonSize with no extra
    // padding.
    auto makeButton = [this](const char* const rows[16], const wchar_t* tip) {
        auto* button = new wxBitmapButton(this, wxID_ANY, ToolBitmap(rows), wxDefaultPosition, kButtonSize,
                                          wxBU_EXACTFIT | wxBORDER_NONE, wxDefaultValidator, "button");
        button->SetToolTip(Translate(tip));
        return button;
    };
    auto separator = [this]() {
        return new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL, "staticLine");
    };
    m_navigationTool = makeToggle(kHandTool, L"Navigation Tool");
    m_selectionTool = makeToggle(kSelectionTool, L"Selection Tool");
    m_crop = makeButton(kCropTool, L"Crops the image to the current selection");
    m_flipHorizontal = makeButton(kFlipHorizontalTool, L"Flips the image horizontally");
    m_flipVertical = makeButton(kFlipVerticalTool, L"Flips the image vertically");
    m_rotateLeft = makeButton(kRotateLeftTool, L"Rotates the image 90 degrees counterclockwise");
    m_rotateRight = makeButton(kRotateRightTool, L"Rotates the image 90 degrees clockwise");

    // Layout from left to right: the two tools, a separator with 6 px on each side, Crop, another
    // separator, then the flips and rotations. The larger right gaps (10 px) split the flips from
    // the rotations and close off the row.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_navigationTool);
    row->Add(m_selectionTool);
    row->Add(separator(), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    row->Add(m_crop);
    row->Add(separator(), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    row->Add(m_flipHorizontal, 0, wxRIGHT, 2);
    row->Add(m_flipVertical, 0, wxRIGHT, 10);
    row->Add(m_rotateLeft, 0, wxRIGHT, 3);
    row->Add(m_rotateRight, 0, wxRIGHT, 10);
    SetSizer(row);

    Bind(wxEVT_BUTTON, &hlToolWindow::OnButton, this);
    Bind(wxEVT_TOGGLEBUTTON, &hlToolWindow::OnToggle, this);
    // Runs after both toggles exist, because SetTool calls SetValue on each of them.
    SetTool(wxImageNavigator::kNavigationTool);
}

void hlToolWindow::SetTool(int32_t mode) {
    // Button states are only written when the mode changes. Because m_toolMode starts at 0, a
    // first call with 0 leaves both toggles as they were created.
    if (mode == m_toolMode) return;
    m_toolMode = mode;
    m_selectionTool->SetValue(mode == wxImageNavigator::kSelectionTool);
    // The navigation toggle shows pressed for every mode other than the selection tool, so exactly
    // one of the two is pressed after a change.
    m_navigationTool->SetValue(mode != wxImageNavigator::kSelectionTool);
}

// Crop follows the selection through EnableCrop, so OnSelectionChanged can update it alone; the
// four transforms need only a valid view.
void hlToolWindow::EnableButtons(bool hasSelection, bool viewValid) {
    EnableCrop(hasSelection);
    for (wxBitmapButton* button : {m_flipHorizontal, m_flipVertical, m_rotateLeft, m_rotateRight})
        button->Enable(viewValid);
}

void hlToolWindow::EnableCrop(bool enable) { m_crop->Enable(enable); }

void hlToolWindow::OnButton(wxCommandEvent& event) {
    // Skipped first, so the event keeps travelling to parent handlers whichever button sent it and
    // even with no navigator.
    event.Skip();
    if (!m_navigator) return;
    const wxObject* source = event.GetEventObject();
    if (source == m_crop)
        m_navigator->Crop();
    else if (source == m_flipHorizontal)
        m_navigator->FlipHorizontal();
    else if (source == m_flipVertical)
        m_navigator->FlipVertical();
    else if (source == m_rotateLeft)
        m_navigator->RotateLeft();
    else if (source == m_rotateRight)
        m_navigator->RotateRight();
}

void hlToolWindow::OnToggle(wxCommandEvent& event) {
    // Toggle events from any other toggle button in this panel pass on untouched.
    auto* button = dynamic_cast<hlToggleButton*>(event.GetEventObject());
    if (!button || (button != m_selectionTool && button != m_navigationTool)) {
        event.Skip();
        return;
    }
    // Only a press, not a release, moves the shared record. Releasing the previous toggle, which
    // may belong to another tool window and may already be destroyed (the weak reference is then
    // null), keeps a single tool pressed.
    if (button->GetValue()) {
        hlToggleButton* previous = g_pressedTool;
        if (previous && previous != button) previous->SetValue(false);
        g_pressedTool = button;
    }
    // The button states are updated even with no navigator; only the tool switch needs one.
    if (!m_navigator) return;
    if (button == m_selectionTool)
        m_navigator->SelectSelectionTool();
    else
        m_navigator->SelectNavigationTool();
}

// Creates the row at most once, and only after the navigator's constructor has made m_sizer. Index
// 0 puts it above the preview panel in that vertical sizer. The final SetTool matches the toggles
// to whatever tool the navigator already has.
void wxImageNavigator::CreateToolWindow(bool create) {
    if (!create || m_toolWindow || !m_sizer) return;
    m_toolWindow = new hlToolWindow(m_parent, this);
    m_sizer->Insert(0, m_toolWindow, 0, wxTOP | wxBOTTOM, 4);
    m_toolWindow->SetTool(m_toolMode);
}
