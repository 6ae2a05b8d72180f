/*
 * Implements the shared GUI helpers. Toolbar icons go from LoadToolBarBitmap through
 * LoadEmbeddedImage and CreateMaskedBitmap to FlattenAlpha. For mnemonics, AssignMnemonics and
 * AssignMenuMnemonics gather labels and hand them to PickMnemonics, then write back only the
 * labels that changed. ShowInExplorer sends its folder to s_folderOpener, which SetFolderOpener
 * swaps. The message and question boxes show nothing when called off the main thread.
 */
#include "libs/wxkr/guiutils.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/imagpng.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/thread.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>

#include "libs/wxkr/appshell.h"
#include "libs/wxkr/language.h"

namespace {

wxString Translated(const wchar_t* english) { return wxString(Translate(english)); }

bool DefaultFolderOpener(const wxString& folder) { return wxLaunchDefaultApplication(folder); }

// The opener ShowInExplorer calls; SetFolderOpener replaces it and never leaves it null.
FolderOpener s_folderOpener = DefaultFolderOpener;

// The upper-case ASCII letter of a character, or 0.
wxChar AsciiLetter(wxChar c) {
    // For example 'q' gives 'Q'. Digits, punctuation and non-ASCII letters give 0, which
    // PickMnemonics treats as unusable.
    if (c >= 'a' && c <= 'z') return static_cast<wxChar>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c : 0;
}

void AddLetter(wxString& set, wxChar letter) {
    // Keeps the set free of duplicates.
    if (set.Find(letter) == wxNOT_FOUND) set += letter;
}

// Recursion comes before the child itself, so controls nested in a window are listed, and get
// letters, before that window. The order of this list decides which label wins a contested letter.
void CollectControls(wxWindow* window, std::vector<wxControl*>& controls) {
    const wxWindowList& children = window->GetChildren();
    for (auto it = children.begin(); it != children.end(); ++it) {
        wxWindow* child = *it;
        CollectControls(child, controls);
        if (child->GetId() == wxID_OK || child->GetId() == wxID_CANCEL) continue;
        if (dynamic_cast<wxStaticBox*>(child)) {
            // Of boxes stacked one after the other only the last keeps a mark.
            auto next = it;
            ++next;
            // Only the next sibling is checked, so only a box directly followed by another box is
            // dropped.
            if (next != children.end() && dynamic_cast<wxStaticBox*>(*next)) continue;
            controls.push_back(static_cast<wxControl*>(child));
        } else if (dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child)) {
            controls.push_back(static_cast<wxControl*>(child));
        }
    }
}

// Marks a menu's items (submenus first) and returns its Alt letters.
wxString AssignItemMnemonics(wxMenu* menu, wxString avoid) {
    // Letters of this menu's Alt accelerators; they are returned so sibling menus and the titles
    // avoid them.
    wxString altLetters;
    std::vector<wxMenuItem*> items;
    std::vector<wxString> labels;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        items.push_back(item);
        labels.push_back(item->IsSeparator() ? wxString() : item->GetItemLabel());
        // The accelerator entry from GetAccel belongs to the caller; the unique_ptr frees it.
        if (std::unique_ptr<wxAcceleratorEntry> accel{item->GetAccel()}) {
            if ((accel->GetFlags() & wxACCEL_ALT) && accel->GetKeyCode() < 256)
                AddLetter(altLetters, static_cast<wxChar>(accel->GetKeyCode()));
        }
        // avoid is a copy, so a submenu's Alt letters are added to this level's avoid set without
        // reaching the caller's set.
        if (wxMenu* sub = item->GetSubMenu()) avoid += AssignItemMnemonics(sub, avoid);
    }
    // Adding the Alt letters before picking keeps items from taking a letter that an Alt
    // accelerator of this menu already uses.
    avoid += altLetters;
    std::vector<wxString> marked = labels;
    PickMnemonics(marked, avoid);
    for (size_t i = 0; i < items.size(); ++i)
        if (marked[i] != labels[i]) items[i]->SetItemLabel(marked[i]);
    // Only the Alt letters are returned, not the mnemonics picked here, so another menu may mark
    // the same item letters.
    return altLetters;
}

}  // namespace

void ShowMessage(int kind, const wxString& message, wxWindow* parent, const wxString& caption) {
    // Off the main thread this asserts in debug builds and returns without showing anything.
    wxCHECK_RET(wxIsMainThread(), "message boxes are shown on the main thread only");
    long style = wxOK | wxCENTRE;
    wxString title = caption;
    // Only a missing caption brings the generated title and an icon.
    if (title.empty()) {
        const bool error = kind == kMessageError;
        title = GetApplicationShell().GetDisplayName() + " - " + Translated(error ? L"Error" : L"Warning");
        style |= error ? wxICON_ERROR : wxICON_WARNING;
    }
    wxMessageDialog dialog(parent, message, title, style);
    dialog.ShowModal();
}

wxWindow* GetMessageParent() {
    // Walks from the most recently created top-level window backwards, so the innermost modal
    // dialog that is shown and not being deleted wins.
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog && dialog->IsModal() && dialog->IsShown() && !dialog->IsBeingDeleted()) return dialog;
    }
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

void ShowWarning(const wxString& message, wxWindow* parent, const wxString& caption) {
    ShowMessage(kMessageWarning, message, parent, caption);
}

bool AskYesNo(const wxString& message, wxWindow* parent, const wxString& caption) {
    // Off the main thread the answer is false, the same as No.
    wxCHECK_MSG(wxIsMainThread(), false, "message boxes are shown on the main thread only");
    const wxString title = caption.empty() ? GetApplicationShell().GetDisplayName() : caption;
    wxMessageDialog dialog(parent, message, title, wxYES_NO | wxICON_QUESTION | wxCENTRE);
    return dialog.ShowModal() == wxID_YES;
}

wxImage LoadEmbeddedImage(const EmbeddedBlock& block, wxBitmapType type) {
    if (!block.data || block.size < 4) return wxImage();
    // Little-endian count, e.g. the bytes 10 02 00 00 give 0x210 = 528.
    const size_t length = static_cast<size_t>(block.data[0]) | static_cast<size_t>(block.data[1]) << 8 |
                          static_cast<size_t>(block.data[2]) << 16 | static_cast<size_t>(block.data[3]) << 24;
    // block.size is at least 4 here, so the subtraction cannot wrap. A count larger than the bytes
    // that follow gives an empty image.
    if (length > block.size - 4) return wxImage();
    wxMemoryInputStream stream(block.data + 4, length);
    // Silences the decoder's error logging until the function returns; a failure shows only as the
    // empty image.
    wxLogNull quiet;
    // Registers the PNG handler the first time it is needed.
    if (type == wxBITMAP_TYPE_PNG && !wxImage::FindHandler(type)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    if (!image.LoadFile(stream, type)) return wxImage();
    return image;
}

wxBitmap LoadToolBarBitmap(const EmbeddedBlock& block, wxToolBar* toolbar) {
    wxImage image = LoadEmbeddedImage(block, wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) return wxBitmap();
    if (toolbar) {
        const int size = toolbar->GetToolBitmapSize().GetHeight();
        // Scales to a square of the toolbar's height, and only when the width differs from that
        // height.
        if (size > 0 && size != image.GetWidth()) image.Rescale(size, size, wxIMAGE_QUALITY_NORMAL);
    }
    return CreateMaskedBitmap(image);
}

wxBitmap CreateMaskedBitmap(const wxImage& image, const wxColour& background) {
    if (!image.IsOk()) return wxBitmap();
    // An image without alpha becomes a bitmap without a mask.
    if (!image.HasAlpha()) return wxBitmap(image);
    const wxColour face = background.IsOk() ? background : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour magenta(255, 0, 255);
    wxBitmap bitmap(FlattenAlpha(image, face, magenta));
    bitmap.SetMask(new wxMask(bitmap, magenta));
    return bitmap;
}

wxImage FlattenAlpha(const wxImage& image, const wxColour& background, const wxColour& maskColour) {
    if (!image.IsOk()) return wxImage();
    const int width = image.GetWidth(), height = image.GetHeight();
    // The result is not cleared; the loop writes every pixel.
    wxImage result(width, height, false);
    const unsigned char* src = image.GetData();
    const unsigned char* alpha = image.GetAlpha();
    unsigned char* dst = result.GetData();
    const unsigned g[3] = {background.Red(), background.Green(), background.Blue()};
    const unsigned char mask[3] = {maskColour.Red(), maskColour.Green(), maskColour.Blue()};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i, src += 3, dst += 3) {
        // Without an alpha channel every pixel counts as opaque and is copied.
        const unsigned a = alpha ? alpha[i] : 255;
        if (a <= 1) {
            std::copy(mask, mask + 3, dst);
        } else if (a >= 250) {
            std::copy(src, src + 3, dst);
        } else {
            // For alpha 2 to 249, o runs from 1 to 248 and weights the pixel by o/249. For example
            // alpha 125 gives o 124; source 200 over background 0 gives 124*200/249 = 99.
            const unsigned o = a - 1;
            for (int c = 0; c < 3; ++c) dst[c] = static_cast<unsigned char>((o * src[c] + (249 - o) * g[c]) / 249);
        }
    }
    return result;
}

wxString PickMnemonics(std::vector<wxString>& labels, const wxString& usedLetters) {
    wxString assigned;
    // In a complex-script language no label is marked and the result is empty.
    if (IsComplexScriptLanguage(kCurrentLanguage)) return assigned;

    wxString avoid = usedLetters;
    // Letters already marked in any label (the first '&' before the tab) join the avoid set, so
    // they are not given out twice.
    for (const wxString& label : labels) {
        const wxString head = label.BeforeFirst('\t');
        const int mark = head.Find('&');
        if (mark != wxNOT_FOUND && static_cast<size_t>(mark) + 1 < head.length()) avoid += head[mark + 1];
    }
    // Upper case, so it matches what AsciiLetter returns.
    avoid.MakeUpper();

    for (wxString& label : labels) {
        const int tab = label.Find('\t');
        const wxString head = tab == wxNOT_FOUND ? label : label.Left(tab);
        const wxString accel = tab == wxNOT_FOUND ? wxString() : label.Mid(tab);
        // Empty labels and labels that already carry a '&' are left as they are.
        if (head.empty() || head.Find('&') != wxNOT_FOUND) continue;

        std::vector<wxString> words;
        size_t longest = 0;
        // Splits on whitespace. Runs of separators give no empty words.
        for (size_t start = 0; start < head.length();) {
            const size_t end = head.find_first_of(" \t\r\n", start);
            const size_t stop = end == wxString::npos ? head.length() : end;
            if (stop > start) {
                words.push_back(head.substr(start, stop - start));
                longest = std::max(longest, stop - start);
            }
            start = stop + 1;
        }

        bool done = false;
        // Tries character j of every word before j+1, so word starts win. For example "Save As"
        // with S taken marks the A: "Save &As". A label with no free letter stays unmarked.
        for (size_t j = 0; j < longest && !done; ++j) {
            for (const wxString& word : words) {
                if (j >= word.length()) continue;
                const wxChar letter = AsciiLetter(word[j]);
                if (!letter || avoid.Find(letter) != wxNOT_FOUND) continue;
                wxString markedWord = word;
                markedWord.insert(j, "&");
                wxString markedHead = head;
                markedHead.replace(head.find(word), word.length(), markedWord);
                label = markedHead + accel;
                // The letter becomes taken at once, so later labels in the same call cannot reuse
                // it.
                avoid += letter;
                assigned += letter;
                done = true;
                break;
            }
        }
    }
    return assigned;
}

wxString AssignMnemonics(wxWindow* window, const wxString& usedLetters) {
    // Without a window the used letters come back unchanged.
    if (!window) return usedLetters;
    std::vector<wxControl*> controls;
    CollectControls(window, controls);
    std::vector<wxString> labels;
    for (wxControl* control : controls) labels.push_back(control->GetLabel());
    const wxString assigned = PickMnemonics(labels, usedLetters);
    // Only changed labels are set, which avoids needless relabelling.
    for (size_t i = 0; i < controls.size(); ++i)
        if (labels[i] != controls[i]->GetLabel()) controls[i]->SetLabel(labels[i]);
    return usedLetters + assigned;
}

wxString AssignMenuMnemonics(wxMenuBar* menuBar) {
    wxString taken;
    if (!menuBar) return taken;
    const size_t count = menuBar->GetMenuCount();
    // Each menu's items avoid the Alt letters of the menus before it, because taken grows as the
    // loop goes.
    for (size_t i = 0; i < count; ++i) taken += AssignItemMnemonics(menuBar->GetMenu(i), taken);
    std::vector<wxString> titles, marked;
    for (size_t i = 0; i < count; ++i) titles.push_back(menuBar->GetMenuLabel(i));
    marked = titles;
    // The titles avoid every Alt letter of every menu.
    taken += PickMnemonics(marked, taken);
    for (size_t i = 0; i < count; ++i)
        if (marked[i] != titles[i]) menuBar->SetMenuLabel(i, marked[i]);
    return taken;
}

void ShowInExplorer(const wxString& path) {
    // An empty path does nothing.
    if (path.empty()) return;
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    const wxString full = name.GetFullPath();
    // The desktop's file manager cannot be told to select the file, so the
    // folder that holds it opens.
    const wxString folder = wxDirExists(full) || (!name.HasName() && !name.HasExt()) ? full : name.GetPath();
    if (folder.empty()) return;
    // Silences logging from the opener while it runs.
    wxLogNull quiet;
    s_folderOpener(folder);
}

FolderOpener SetFolderOpener(FolderOpener opener) {
    const FolderOpener previous = s_folderOpener;
    // Returning the previous opener lets the caller put it back later.
    s_folderOpener = opener ? opener : DefaultFolderOpener;
    return previous;
}
