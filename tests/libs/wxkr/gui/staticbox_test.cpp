// Group boxes laid out at their minimum size keep their children inside the
// frame the toolkit draws, nested or not.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "libs/wxkr/staticbox.h"
#include "tests/support/gui_support.h"

using testsupport::FindClippedChild;
using testsupport::PumpEvents;
using testsupport::PumpUntil;

namespace {

// A frame fitted around a panel with a box in a box: a field and a narrow
// button at the inner box's right end, a check box at the outer box's bottom.
wxFrame* MakeNestedBoxes() {
    wxFrame* const frame = new wxFrame(nullptr, wxID_ANY, "boxes", wxPoint(40, 40), wxDefaultSize);
    wxPanel* const panel = new wxPanel(frame);
    hlStaticBox* const outer = new hlStaticBox(panel, "Outer");
    hlStaticBox* const inner = new hlStaticBox(outer, "Inner");
    auto* const innerSizer = new wxStaticBoxSizer(inner, wxHORIZONTAL);
    innerSizer->Add(new wxTextCtrl(inner, wxID_ANY, "text"), 0, wxALIGN_CENTER_VERTICAL);
    innerSizer->Add(new wxButton(inner, wxID_ANY, ">", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT), 0,
                    wxALIGN_CENTER_VERTICAL | wxLEFT, 3);
    auto* const outerSizer = new wxStaticBoxSizer(outer, wxVERTICAL);
    outerSizer->Add(innerSizer, 0, wxEXPAND);
    outerSizer->Add(new wxCheckBox(outer, wxID_ANY, "check"));
    panel->SetSizer(outerSizer);
    auto* const sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel);
    frame->SetSizerAndFit(sizer);
    return frame;
}

}  // namespace

TEST(StaticBox, ChildrenStayInsideTheFrameAtTheMinimumSize) {
    // The first window may be laid out before any box knows the frame's
    // inset; the second is built after it is known.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        wxFrame* const frame = MakeNestedBoxes();
        frame->Show();
        ASSERT_TRUE(PumpUntil([frame] { return frame->IsShownOnScreen(); }));
        PumpEvents(200);
        EXPECT_EQ(FindClippedChild(frame), "");
        frame->Destroy();
        PumpEvents(30);
    }
}
