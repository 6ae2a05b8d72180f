#include "libs/wxkr/staticbox.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace {

// What the toolkit's borders lack, once measured. Main thread only, like
// every window.
struct FrameInset {
    bool known = false;
    int top = 0;
    int side = 0;
};

FrameInset s_inset;

#ifdef __WXGTK3__
// Where the box's inner area starts, relative to its frame, read from the
// screen positions GTK has allocated. Before its first allocation the inner
// area sits left of and above the frame; those readings are refused.
bool MeasureInnerOrigin(const wxStaticBox& box, int& left, int& top) {
    wxWindow* const parent = box.GetParent();
    // Only a box with children has an inner area of its own.
    if (!parent || box.GetChildren().empty() || !box.IsShownOnScreen()) return false;
    const wxPoint frame = parent->ClientToScreen(box.GetPosition());
    const wxPoint inner = box.GetScreenPosition();
    left = inner.x - frame.x;
    top = inner.y - frame.y;
    const wxSize size = box.GetSize();
    return left >= 0 && top >= 0 && 2 * left < size.x && top < size.y;
}
#endif

// Lays the window out again from the top down to the box's parent, so that
// every sizer on the way learns the box's new borders. A top-level window
// smaller than its sizer now needs grows to it.
void LayOutAgain(wxWindow* box) {
    std::vector<wxWindow*> chain;
    for (wxWindow* w = box->GetParent(); w; w = w->GetParent()) {
        chain.push_back(w);
        if (w->IsTopLevel()) break;
    }
    if (chain.empty()) return;
    wxWindow* const top = chain.back();
    if (wxSizer* const sizer = top->GetSizer(); sizer && top->IsTopLevel()) {
        const wxSize need = sizer->ComputeFittingClientSize(top);
        const wxSize have = top->GetClientSize();
        if (need.x > have.x || need.y > have.y) {
            if (top->GetMinSize() != wxDefaultSize) {
                const wxSize oldMin = top->GetMinClientSize();
                top->SetMinClientSize(wxSize(std::max(oldMin.x, need.x), std::max(oldMin.y, need.y)));
            }
            top->SetClientSize(wxSize(std::max(have.x, need.x), std::max(have.y, need.y)));
        }
    }
    // A window whose size does not change gets no size event of its own.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->SendSizeEvent();
}

}  // namespace

hlStaticBox::hlStaticBox(wxWindow* parent, const wxString& label, const wxString& name)
    : wxStaticBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, name) {
#ifdef __WXGTK3__
    Bind(wxEVT_IDLE, &hlStaticBox::OnIdle, this);
#endif
}

void hlStaticBox::ToolkitBorders(int& top, int& other) const {
    wxStaticBox::GetBordersForSizer(&top, &other);
    if (s_inset.known) {
        top += s_inset.top;
        other += s_inset.side;
    }
}

void hlStaticBox::GetBordersForSizer(int* borderTop, int* borderOther) const {
    ToolkitBorders(*borderTop, *borderOther);
    m_laidTop = *borderTop;
    m_laidOther = *borderOther;
}

wxSize hlStaticBox::GetFrameInset() { return s_inset.known ? wxSize(s_inset.side, s_inset.top) : wxSize(0, 0); }

void hlStaticBox::OnIdle(wxIdleEvent& event) {
    event.Skip();
#ifdef __WXGTK3__
    if (!s_inset.known) {
        int left = 0, top = 0;
        if (!MeasureInnerOrigin(*this, left, top)) return;
        int toolkitTop = 0, toolkitOther = 0;
        wxStaticBox::GetBordersForSizer(&toolkitTop, &toolkitOther);
        // The frame's border is as wide at the right and the bottom as at the
        // left; never less room than the toolkit itself asks for.
        s_inset.known = true;
        s_inset.top = std::max(0, top - toolkitTop);
        s_inset.side = std::max(0, left - toolkitOther);
    }
    if (m_laidTop < 0) return;
    int top = 0, other = 0;
    ToolkitBorders(top, other);
    if (top == m_laidTop && other == m_laidOther) return;
    // Once per change, even if no sizer above asks again.
    m_laidTop = top;
    m_laidOther = other;
    LayOutAgain(this);
#endif
}
