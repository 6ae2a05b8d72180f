/*
 * Stores and restores a frame's window placement as text in the product settings. EncodePlacement
 * turns the normal rectangle into fractions of the primary work area plus an optional ";Maximize".
 * DecodePlacement scans that text back with a locale-independent parser and scales it onto the
 * current work area. hlImageFrame tracks its normal rectangle through size and move events, so a
 * maximised window still saves the rectangle it would return to. A file-wide flag, reset by each
 * new frame, lets the destructor store a placement under the empty name only when SavePlacement
 * has not run since.
 */
#include "libs/wxkr/imageframe.h"

#include <wx/display.h>

#include <charconv>
#include <cmath>
#include <string>

#include "libs/wxkr/settings.h"

namespace {

bool s_placementSaved = false;

// A window inset 5% from the left and top of the work area, 90% of its width and height, and
// maximised.
const char* const kDefaultPlacement = "0.05;0.05;0.9;0.9;Maximize";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One "%f" field in the C locale: blanks, an optional sign, a finite number.
bool ScanFloat(const std::string& text, size_t& at, float& value) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    // std::from_chars ignores the locale, so "0.05" parses whatever the interface language. It
    // rejects a leading '+', which scanf would accept, so that sign is skipped by hand.
    size_t start = at;
    if (start < text.size() && text[start] == '+') ++start;
    float parsed = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), parsed);
    // Text such as "inf" or "nan" fails the field, so the field is not counted.
    if (error != std::errc() || !std::isfinite(parsed)) return false;
    value = parsed;
    at = static_cast<size_t>(end - text.data());
    return true;
}

// A literal character of the pattern: no blanks skipped.
bool ScanChar(const std::string& text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// One "%s" field: blanks, then at least one non-blank character.
bool ScanWord(const std::string& text, size_t& at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    // Only the presence of a non-blank character is checked. The word's content is never read, so
    // any fifth word counts.
    return at < text.size();
}

// Single-precision product truncated toward zero, kept inside the int range.
int Truncate(float value) {
    // The negated comparison also catches NaN, which maps to 0. Values at or below -2e9 are
    // clamped so the cast to int stays defined.
    if (!(value > -2.0e9f)) return value != value ? 0 : -2000000000;
    if (value > 2.0e9f) return 2000000000;
    return static_cast<int>(value);
}

// "%f;%f;%f;%f;%s": the number of fields scanned.
int ScanPlacement(const std::string& text, float fraction[4]) {
    size_t at = 0;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        // Stops at the first mismatch and returns the fields completed so far, as scanf's result
        // would.
        if (i > 0 && !ScanChar(text, at, ';')) return count;
        if (!ScanFloat(text, at, fraction[i])) return count;
        ++count;
    }
    if (!ScanChar(text, at, ';') || !ScanWord(text, at)) return count;
    return count + 1;
}

}  // namespace

wxString PlacementKey(const wxString& name) {
    if (name.empty()) return "WindowSettings/Main";
    return "WindowSettings/" + name + "/Main";
}

FramePlacement DecodePlacement(const wxString& text, const wxRect& workArea,
                               const std::function<bool(const wxPoint&)>& onDisplay) {
    float f[4] = {0, 0, 0, 0};
    int count = ScanPlacement(std::string(text.utf8_str()), f);
    // Example: "0.1;0.2" scans only 2 fields, so the default fractions apply. Count becomes 5 so
    // that the default also maximises.
    if (count < 4) {
        f[0] = 0.05f;
        f[1] = 0.05f;
        f[2] = 0.9f;
        f[3] = 0.9f;
        count = 5;
    }
    FramePlacement placement;
    // Exactly four fields give a normal window, and five give a maximised one.
    placement.maximise = count == 5;
    const float x = static_cast<float>(workArea.x), y = static_cast<float>(workArea.y);
    const float w = static_cast<float>(workArea.width), h = static_cast<float>(workArea.height);
    // Example: a work area (0,0,1920,1040) with fractions 0.05;0.05;0.9;0.9 gives x 96, y 52,
    // width 1728 and height 936.
    placement.rect = wxRect(Truncate(x + w * f[0]), Truncate(y + h * f[1]), Truncate(w * f[2]), Truncate(h * f[3]));
    if (onDisplay) {
        const wxPoint topLeft = placement.rect.GetTopLeft();
        const wxPoint topRight(placement.rect.x + placement.rect.width - 1, placement.rect.y);
        // If neither top corner lies on a display, the title bar cannot be reached. The window
        // then stays where it is and is only maximised.
        if (!onDisplay(topLeft) && !onDisplay(topRight)) {
            placement.maximise = true;
            placement.move = false;
        }
    }
    return placement;
}

wxString EncodePlacement(const wxRect& normal, bool maximised, const wxRect& workArea) {
    // Guards the divisions below against a zero or negative work area.
    if (workArea.width <= 0 || workArea.height <= 0) return wxString();
    const float w = static_cast<float>(workArea.width), h = static_cast<float>(workArea.height);
    const float fractions[4] = {static_cast<float>(normal.x - workArea.x) / w,
                                static_cast<float>(normal.y - workArea.y) / h, static_cast<float>(normal.width) / w,
                                static_cast<float>(normal.height) / h};
    wxString text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text += ";";
        // FromCDouble always writes a decimal point, so DecodePlacement can read the text back in
        // any locale.
        text += wxString::FromCDouble(fractions[i], 4);
    }
    if (maximised) text += ";Maximize";
    return text;
}

wxRect GetPrimaryWorkArea() { return wxDisplay().GetClientArea(); }

hlImageFrame::hlImageFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, "frame") {
    // Each new frame clears the flag, so its destructor saves unless SavePlacement runs for it.
    s_placementSaved = false;
    m_normalRect = GetRect();
    Bind(wxEVT_SIZE, &hlImageFrame::OnSizeOrMove, this);
    Bind(wxEVT_MOVE, &hlImageFrame::OnSizeOrMove, this);
}

hlImageFrame::~hlImageFrame() {
    if (!s_placementSaved) SavePlacement(wxString());
}

bool hlImageFrame::IsPlacementSaved() { return s_placementSaved; }

void hlImageFrame::OnSizeOrMove(wxEvent& event) {
    // Only normal states record the rectangle, so maximising, minimising or full screen keep the
    // rectangle to return to.
    if (!IsMaximized() && !IsIconized() && !IsFullScreen()) m_normalRect = GetRect();
    event.Skip();
}

// While maximised, GetRect reports the maximised size, so the tracked rectangle is returned
// instead.
wxRect hlImageFrame::GetNormalRect() const { return IsMaximized() ? m_normalRect : GetRect(); }

void hlImageFrame::RestorePlacement(bool show, const wxString& name) {
    LoadPlacement(name);
    if (show) Show();
}

bool hlImageFrame::LoadPlacement(const wxString& name) {
    wxString text;
    // A missing or empty entry falls back to the default placement, which maximises.
    if (!ReadProductString(PlacementKey(name), text) || text.empty()) text = kDefaultPlacement;
    const FramePlacement placement = DecodePlacement(
        text, GetPrimaryWorkArea(), [](const wxPoint& point) { return wxDisplay::GetFromPoint(point) != wxNOT_FOUND; });
    // A normal placement also brings a maximised window back to normal.
    if (!placement.maximise && IsMaximized()) Maximize(false);
    if (placement.move) {
        Move(placement.rect.GetTopLeft());
        SetSize(placement.rect.GetSize());
        // Set directly because the size and move events may be handled after the Maximize below,
        // when OnSizeOrMove no longer records them.
        m_normalRect = placement.rect;
    }
    if (placement.maximise) Maximize();
    return true;
}

void hlImageFrame::SavePlacement(const wxString& name) {
    // Set even when the work area has no size and nothing is written, so the destructor does not
    // try again.
    s_placementSaved = true;
    const wxString text = EncodePlacement(GetNormalRect(), IsMaximized(), GetPrimaryWorkArea());
    if (!text.empty()) WriteProductString(PlacementKey(name), text);
}
