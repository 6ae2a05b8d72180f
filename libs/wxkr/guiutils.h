// Small services every window uses: the standard message boxes, bitmaps made
// from image files compiled into the program, mnemonic letters for dialog
// controls and menus, and showing a file in the desktop's file manager.
// Main thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

class wxMenuBar;
class wxToolBar;
class wxWindow;

// Message box kinds.
constexpr int kMessageWarning = 0;
constexpr int kMessageError = 1;

// An OK box, centred over the parent (may be null). Without a caption it is
// captioned "<display name> - Error" with the error icon for kMessageError,
// "<display name> - Warning" with the warning icon for any other kind; a given
// caption comes without an icon.
void ShowMessage(int kind, const wxString& message, wxWindow* parent = nullptr,
                 const wxString& caption = wxString());
void ShowWarning(const wxString& message, wxWindow* parent = nullptr, const wxString& caption = wxString());
// The window a box shown now without a parent of its own should stand
// above: the modal dialog shown last, else the application's top window
// (null without either).
wxWindow* GetMessageParent();

// A Yes/No question captioned with the caption or the display name; true for
// Yes.
bool AskYesNo(const wxString& message, wxWindow* parent = nullptr, const wxString& caption = wxString());

// A data block compiled into the program (amplora_embed_files in CMake): a
// 32-bit little-endian byte count, then that many bytes of an image file.
struct EmbeddedBlock {
    const unsigned char* data;
    size_t size;
};

// The image of a block; an empty image when the block is cut short or does
// not decode.
wxImage LoadEmbeddedImage(const EmbeddedBlock& block, wxBitmapType type);
// A PNG icon of a block scaled to the toolbar's bitmap height (when a toolbar
// is given and its height differs) and masked on the button face.
wxBitmap LoadToolBarBitmap(const EmbeddedBlock& block, wxToolBar* toolbar);
// The image as a bitmap; alpha is flattened onto the background (unset: the
// button face) and what is (almost) transparent becomes the mask.
wxBitmap CreateMaskedBitmap(const wxImage& image, const wxColour& background = wxNullColour);
// An image without alpha: alpha 0 and 1 give the mask colour, 250 and above
// the pixel, and the rest the pixel blended onto the background in steps of
// 1/249.
wxImage FlattenAlpha(const wxImage& image, const wxColour& background, const wxColour& maskColour);

// Mnemonics. Letter sets are texts of upper-case letters. Labels may carry an
// accelerator text after a tab, which is never marked.
//
// Marks one free letter in each label without a mark, word starts first;
// only ASCII letters, and nothing at all in a complex-script language.
// Returns the letters newly assigned.
wxString PickMnemonics(std::vector<wxString>& labels, const wxString& usedLetters);
// Marks the buttons, check boxes and static boxes of a window (OK and Cancel
// excepted); returns the used letters plus those assigned.
wxString AssignMnemonics(wxWindow* window, const wxString& usedLetters = wxString());
// Marks the items and titles of a menu bar, keeping the letters of Alt
// accelerators free; returns the letters of the titles and of the Alt keys.
wxString AssignMenuMnemonics(wxMenuBar* menuBar);

// Opens the folder of a file, or a folder itself, in the desktop's file
// manager. The path is made absolute first ("~" expanded, "." and ".."
// removed). Failures are silent.
void ShowInExplorer(const wxString& path);
// Where ShowInExplorer's folder goes (default: the desktop's default
// application, started with the folder as its one argument, no shell). Returns
// the previous opener; null puts the default back.
using FolderOpener = bool (*)(const wxString& folder);
FolderOpener SetFolderOpener(FolderOpener opener);
