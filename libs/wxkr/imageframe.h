// A frame that remembers where its window was: the normal rectangle as
// fractions of the desktop's work area plus the maximised state, stored in the
// product settings and applied again at the next start.
#pragma once

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

// What a stored placement asks for on a given work area.
struct FramePlacement {
    wxRect rect;            // the normal rectangle
    bool maximise = false;
    bool move = true;       // false: off every display, only maximise
};

// "WindowSettings/<name>/Main", or "WindowSettings/Main" for an empty name.
wxString PlacementKey(const wxString& name);

// The stored text read in point notation whatever the interface language:
// four fractions and an optional word; fewer than four numbers give the
// default, any fifth word asks for the maximised state. onDisplay tells
// whether a point lies on some display (null: every point does).
FramePlacement DecodePlacement(const wxString& text, const wxRect& workArea,
                               const std::function<bool(const wxPoint&)>& onDisplay = nullptr);

// The text stored for a normal rectangle ("%.4f;%.4f;%.4f;%.4f" in point
// notation, plus ";Maximize"); empty when the work area has no size, and
// then nothing is stored.
wxString EncodePlacement(const wxRect& normal, bool maximised, const wxRect& workArea);

// The primary display's work area.
wxRect GetPrimaryWorkArea();

class hlImageFrame : public wxFrame {
public:
    hlImageFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
    // Stores the placement under the empty name unless it was stored before.
    ~hlImageFrame() override;

    void RestorePlacement(bool show, const wxString& name);
    bool LoadPlacement(const wxString& name);
    void SavePlacement(const wxString& name);

    static bool IsPlacementSaved();
    // The rectangle the window has when it is not maximised.
    wxRect GetNormalRect() const;

private:
    void OnSizeOrMove(wxEvent& event);

    wxRect m_normalRect;
};
