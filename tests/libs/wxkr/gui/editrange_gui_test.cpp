// The numeric entry control driven as a user drives it: typed text, keys,
// focus changes and the pop-up track bar, through simulated input under Xvfb.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <vector>

#include "libs/wxkr/editrange.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"
#include "tests/support/gui_support.h"

using testsupport::PumpEvents;
using testsupport::PumpUntil;

namespace {

// Each test builds a frame holding an hlEditRange with id 4711, value 10 and range 0 to 100, plus
// a button that can take the focus. The control's value events are recorded along the way.
class EditRangeGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "edit range", wxPoint(50, 50), wxSize(480, 320));
        m_panel = new wxPanel(m_frame);
        m_edit = new hlEditRange(m_panel, 4711, 10, 0, 100, 1, 0, 0, 2, true);
        m_edit->SetPosition(wxPoint(20, 20));
        m_other = new wxButton(m_panel, wxID_ANY, "Other", wxPoint(20, 200));
        // Binding on the frame catches the control's events as they propagate up. Reading GetValue
        // in the handler shows what the control holds at delivery time.
        m_frame->Bind(hlEVT_EDITRANGE_CHANGED, [this](wxCommandEvent& event) {
            m_events.push_back({event.GetId(), event.GetEventObject(), m_edit->GetValue()});
        });
        m_frame->Show();
        m_frame->Raise();
        // Simulated input only reaches a window that is on screen and focused. Setup waits for
        // both, then drops the events that showing produced.
        ASSERT_TRUE(PumpUntil([this] { return m_frame->IsShownOnScreen(); }));
        PumpEvents(200);
        m_edit->GetEdit()->SetFocus();
        ASSERT_TRUE(PumpUntil([this] { return wxWindow::FindFocus() == m_edit->GetEdit(); }));
        m_events.clear();
    }
    void TearDown() override {
        m_frame->Destroy();
        PumpEvents(50);
        // Clears the comma decimal separator that one test sets, so it cannot carry over to later
        // tests.
        SetDecimalSeparator("");
    }

    wxString Text() const { return m_edit->GetEdit()->GetValue(); }

    // The open track bar of the control, if any.
    hlTrackBar* TrackBar() const {
        // The track bar lives as a child of the drop button. A bar that is already closing is
        // skipped, so it is not reported as open.
        for (wxWindow* child : m_edit->GetDropButton()->GetChildren())
            if (hlTrackBar* bar = wxDynamicCast(child, hlTrackBar))
                if (!bar->IsClosing()) return bar;
        return nullptr;
    }
    // Gone means destroyed, not just hidden: the drop button has no children left.
    bool TrackBarGone() const { return m_edit->GetDropButton()->GetChildren().empty(); }

    // The screen x of the knob's tip.
    static int KnobScreenX(hlTrackBar* bar) {
        // Knob positions are x values in the bar's client coordinates. Converting them to screen
        // coordinates lets tests compare them with the pointer.
        return bar->ClientToScreen(wxPoint(static_cast<int>(bar->GetKnobPosition()), 0)).x;
    }

    wxPoint DropButtonCentre() const {
        const wxRect r = m_edit->GetDropButton()->GetScreenRect();
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    }

    // Clicks the drop button; true when the track bar opened.
    bool OpenByClick() {
        MoveTo(DropButtonCentre());
        m_sim.MouseClick();
        // The bar appears only after events are processed, so the click is followed by pumping
        // until it shows.
        return PumpUntil([&] { return TrackBar() != nullptr; });
    }

    void MoveTo(const wxPoint& p) {
        m_sim.MouseMove(p);
        // Pumping after each move lets the motion events reach the windows before the test reads
        // any state.
        PumpEvents(60);
    }

    struct Posted {
        int id;
        wxObject* object;
        double value;  // the control's value when the event arrived
    };

    wxFrame* m_frame = nullptr;
    wxPanel* m_panel = nullptr;
    hlEditRange* m_edit = nullptr;
    wxButton* m_other = nullptr;
    std::vector<Posted> m_events;
    wxUIActionSimulator m_sim;
};

TEST_F(EditRangeGuiTest, ClassInformationAndChildren) {
    // The control reports its own class name while being a wxPanel. Its children keep the
    // toolkit's default window names.
    EXPECT_EQ(wxString(m_edit->GetClassInfo()->GetClassName()), "hlEditRange");
    EXPECT_TRUE(m_edit->IsKindOf(wxCLASSINFO(wxPanel)));
    EXPECT_EQ(m_edit->GetName(), "panel");
    EXPECT_EQ(m_edit->GetEdit()->GetName(), "text");
    EXPECT_EQ(m_edit->GetSpin()->GetName(), "wxSpinButton");
    EXPECT_EQ(m_edit->GetDropButton()->GetName(), "button");
    // The drop button takes no focus.
    EXPECT_FALSE(m_edit->GetDropButton()->AcceptsFocus());
    EXPECT_EQ(Text(), "10");

    // A length dimension starts in inches, with a minimum of 1 and the given maximum of 30000.
    hlEditDimension* dimension = new hlEditDimension(m_panel, kLengthKind, 30000);
    EXPECT_EQ(wxString(dimension->GetClassInfo()->GetClassName()), "hlEditRange");
    EXPECT_EQ(dimension->GetUnit(), kUnitInch);
    EXPECT_EQ(dimension->GetMin(), 1);
    EXPECT_EQ(dimension->GetMax(), 30000);

    // Made through the class registry with no parent, the control has no children: its value is -1
    // and it has no text field. UpdateText must cope with that.
    wxObject* made = wxCreateDynamicObject("hlEditRange");
    ASSERT_NE(made, nullptr);
    hlEditRange* empty = wxDynamicCast(made, hlEditRange);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetValue(), -1);
    EXPECT_EQ(empty->GetEdit(), nullptr);
    empty->UpdateText();
    delete empty;
}

TEST_F(EditRangeGuiTest, DropPictureIsButtonTextOnTransparent) {
    // The drop button shows an 8 pixel wide picture in the button text colour, on a fully
    // transparent background.
    const wxImage picture = m_edit->GetDropButton()->GetBitmap().ConvertToImage();
    ASSERT_EQ(picture.GetWidth(), 8);
    ASSERT_TRUE(picture.HasAlpha());
    const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    // Each string is one row of the picture: # marks opaque ink and . marks transparent.
    const char* rows[8] = {"........", "........", ".######.", "..####..",
                           "...##...", "........", ".######.", "........"};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool ink_here = rows[y][x] == '#';
            EXPECT_EQ(picture.GetAlpha(x, y), ink_here ? 255 : 0) << x << "," << y;
            if (ink_here) {
                EXPECT_EQ(picture.GetRed(x, y), ink.Red());
                EXPECT_EQ(picture.GetBlue(x, y), ink.Blue());
            }
        }
}

TEST_F(EditRangeGuiTest, DimensionFormatsByUnit) {
    hlEditDimension* size = new hlEditDimension(m_panel, kPixelKind, 30000);
    // Pixel sizes show as whole numbers: 1234.4 is displayed as 1234 while the value keeps its
    // fraction.
    size->SetValueAndText(1234.4, false);
    EXPECT_EQ(size->GetEdit()->GetValue(), "1234");
    // The new maximum agrees with 30000 / 1000 × 100 = 3000. The stored 1234.4 is left unclamped
    // until the next set.
    size->SetUnit(kUnitPercent, 1000, 300);
    EXPECT_EQ(size->GetMax(), 3000);
    EXPECT_EQ(size->GetValue(), 1234.4);  // clamped only at the next setting
    size->SetValueAndText(50, false);
    // Percent shows one decimal, and 4000 is clamped to the 3000 maximum.
    EXPECT_EQ(size->GetEdit()->GetValue(), "50.0");
    size->SetValueAndText(4000, false);
    EXPECT_EQ(size->GetValue(), 3000);

    hlEditDimension* print = new hlEditDimension(m_panel, kLengthKind, 30000);
    print->SetUnit(kUnitInch, 1000, 300);
    print->SetValueAndText(8.123456, false);
    // Inches show four decimals, so 8.123456 rounds to 8.1235. The millimetre maximum agrees with
    // 30000 / 300 × 25.4 = 2540.
    EXPECT_EQ(print->GetEdit()->GetValue(), "8.1235");
    print->SetUnit(kUnitMillimetre, 1000, 300);
    EXPECT_EQ(print->GetMax(), 2540);
}

TEST_F(EditRangeGuiTest, TypedTextSetsTheValueAndTheEventComesAfterTheHandler) {
    m_edit->GetEdit()->SelectAll();
    // How many value events had arrived when each text change was handled.
    std::vector<size_t> arrivedAtText;
    // Records how many value events had arrived at each text change. Value events must come after
    // the text handler, so the count at the i-th change is at most i.
    m_frame->Bind(wxEVT_TEXT, [&](wxCommandEvent& event) {
        arrivedAtText.push_back(m_events.size());
        event.Skip();
    });
    m_sim.Text("42");
    ASSERT_TRUE(PumpUntil([&] { return m_edit->GetValue() == 42; }));
    PumpEvents(50);
    EXPECT_EQ(Text(), "42");
    // Typing two characters changes the text twice, and each change posts one event.
    ASSERT_EQ(m_events.size(), 2u);  // "4", then "42"
    ASSERT_EQ(arrivedAtText.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_LE(arrivedAtText[i], i);
    EXPECT_EQ(m_events.back().id, 4711);
    EXPECT_EQ(m_events.back().object, m_edit);
    EXPECT_EQ(m_events.back().value, 42);

    // Posted, not sent: nothing arrives during the call.
    m_events.clear();
    // SetText updates the value at once but posts its event, so nothing arrives until the event
    // loop runs.
    m_edit->SetText("7");
    EXPECT_EQ(m_edit->GetValue(), 7);
    EXPECT_TRUE(m_events.empty());
    PumpEvents(30);
    EXPECT_EQ(m_events.size(), 1u);
}

TEST_F(EditRangeGuiTest, TextBeyondTheMaximumShowsUntilTheFocusLeaves) {
    m_edit->GetEdit()->SelectAll();
    m_sim.Text("500");
    ASSERT_TRUE(PumpUntil([&] { return Text() == "500"; }));
    PumpEvents(50);
    // Text beyond the range is clamped in the value but left in the field while typing goes on;
    // the event reports the clamped 100.
    EXPECT_EQ(m_edit->GetValue(), 100);
    EXPECT_EQ(Text(), "500");
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.back().value, 100);

    // Moving the focus away rewrites the field from the clamped value.
    m_other->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return Text() == "100"; }));
}

TEST_F(EditRangeGuiTest, UnchangedOrUnreadableValuesPostNothing) {
    // Setting 50 with posting asked sends one event. Repeating 50, the quiet 150 clamped to 100,
    // and then 100 with posting asked add nothing, because the value never changes.
    m_edit->SetValue(50, true);
    PumpEvents(30);
    EXPECT_EQ(m_events.size(), 1u);
    m_edit->SetValue(50, true);
    m_edit->SetValue(150, false);  // clamped to 100 quietly
    m_edit->SetValue(100, true);
    PumpEvents(30);
    EXPECT_EQ(m_events.size(), 1u);
    EXPECT_EQ(Text(), "10");  // SetValue leaves the text

    m_edit->SetValueAndText(20, false);
    EXPECT_EQ(Text(), "20");
    // None of these texts parse as a number, so the value stays 20 and nothing is posted.
    for (const char* text : {"", "1.5x", "nan", "-"}) {
        m_edit->SetText(text);
        EXPECT_EQ(m_edit->GetValue(), 20) << text;
    }
    PumpEvents(30);
    EXPECT_EQ(m_events.size(), 1u);

    // With a comma as separator, text is both read and written with the comma.
    SetDecimalSeparator(",");
    m_edit->SetText("1,5");
    EXPECT_EQ(m_edit->GetValue(), 1.5);
    m_edit->UpdateText();
    EXPECT_EQ(Text(), "1,5");
}

TEST_F(EditRangeGuiTest, KeysStepTheValue) {
    // A second control with a range of ±100000 and no drop button, used for the key steps.
    hlEditRange* wide = new hlEditRange(m_panel, wxID_ANY, 0, -100000, 100000, 0.5, 0, 0, 2, false);
    wide->SetPosition(wxPoint(20, 100));
    EXPECT_EQ(wide->GetDropButton(), nullptr);
    wide->GetEdit()->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == wide->GetEdit(); }));

    // Trace from 0: Up adds 0.5 and Ctrl+Shift+Up adds 10, while Shift+Down takes 1 away. Page Up
    // adds 5, Alt+Page Up adds 500 and Ctrl+Page Down takes 50.
    const struct {
        int key, modifiers;
        double value;
    } steps[] = {
        {WXK_UP, wxMOD_NONE, 0.5},
        {WXK_UP, wxMOD_CONTROL | wxMOD_SHIFT, 10.5},
        {WXK_DOWN, wxMOD_SHIFT, 9.5},
        {WXK_PAGEUP, wxMOD_NONE, 14.5},
        {WXK_PAGEUP, wxMOD_ALT, 514.5},
        {WXK_PAGEDOWN, wxMOD_CONTROL, 464.5},
    };
    for (const auto& s : steps) {
        m_sim.Char(s.key, s.modifiers);
        ASSERT_TRUE(PumpUntil([&] { return wide->GetValue() == s.value; }))
            << s.key << " " << s.modifiers << " gave " << wide->GetValue();
        // After each step the field is rewritten in the control's own format, and the focus stays
        // in it.
        EXPECT_EQ(wide->GetEdit()->GetValue(), FormatNumber(s.value, 0, 0, 2));
        EXPECT_EQ(wxWindow::FindFocus(), wide->GetEdit());
    }

    // Escape undoes typing in the field.
    wide->GetEdit()->SelectAll();
    m_sim.Text("77");
    ASSERT_TRUE(PumpUntil([&] { return wide->GetValue() == 77; }));
    wide->GetEdit()->AppendText("x");
    PumpEvents(30);
    EXPECT_EQ(wide->GetEdit()->GetValue(), "77x");
    // Escape puts back 77, the text of the current value, and drops the appended x.
    m_sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return wide->GetEdit()->GetValue() == "77"; }));
}

TEST_F(EditRangeGuiTest, SpinButtonsStepAndKeepTheFocusInTheField) {
    // The toolkit draws its spin buttons side by side: down on the left, up on the right.
    const wxRect spin = m_edit->GetSpin()->GetScreenRect();
    // Three quarters across hits the up half and one quarter across hits the down half. One up and
    // two downs take 10 to 11 and then to 9, posting an event each time.
    MoveTo(wxPoint(spin.x + spin.width * 3 / 4, spin.y + spin.height / 2));
    m_sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return m_edit->GetValue() == 11; }));
    EXPECT_EQ(Text(), "11");
    MoveTo(wxPoint(spin.x + spin.width / 4, spin.y + spin.height / 2));
    m_sim.MouseClick();
    m_sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return m_edit->GetValue() == 9; }));
    EXPECT_EQ(Text(), "9");
    PumpEvents(30);
    EXPECT_EQ(m_events.size(), 3u);
    EXPECT_EQ(wxWindow::FindFocus(), m_edit->GetEdit());
}

TEST_F(EditRangeGuiTest, TabMovesTheFocusOnce) {
    // A single Tab must land on the Other button, passing over the control's own children.
    m_sim.Char(WXK_TAB);
    PumpEvents(100);
    EXPECT_EQ(wxWindow::FindFocus(), m_other);
}

TEST_F(EditRangeGuiTest, TrackBarClickOpenMoveClickClose) {
    const wxPoint centre = DropButtonCentre();
    // Opened by a click, the bar stays open after the release. The knob sits under the pointer and
    // the value is unchanged.
    ASSERT_TRUE(OpenByClick());
    hlTrackBar* bar = TrackBar();
    PumpEvents(100);
    EXPECT_EQ(bar->GetState(), hlPopupWindowBase::kStaysOpen);
    EXPECT_NEAR(KnobScreenX(bar), centre.x, 1);
    EXPECT_EQ(m_edit->GetValue(), 10);  // opening alone changes nothing
    testsupport::SaveScreenshot(m_frame, "editrange_trackbar_open");
    testsupport::SaveScreenshot(bar, "editrange_trackbar");

    // The knob follows the pointer without a button held, also outside the bar.
    MoveTo(centre + wxPoint(20, 0));
    // The knob moves pixel for pixel with the pointer: 20 pixels right puts it 20 past the
    // position of 10 on a 0 to 100 scale. The value is read back from that position.
    EXPECT_NEAR(bar->GetKnobPosition(), hlTrackBar::ValueToPosition(10, 0, 100) + 20, 1e-9);
    const double moved = hlTrackBar::PositionToValue(bar->GetKnobPosition(), 0, 100);
    EXPECT_EQ(m_edit->GetValue(), moved);
    EXPECT_EQ(Text(), FormatNumber(moved, 0, 0, 2));
    // Back at the opening place the knob stands for the opening value again,
    // which the scale itself only approximates.
    MoveTo(centre);
    // Returning to the opening x gives exactly 10 again.
    EXPECT_EQ(m_edit->GetValue(), 10);
    MoveTo(centre + wxPoint(20, 0));
    // The vertical offset is ignored; only x moves the knob.
    MoveTo(centre + wxPoint(30, 60));
    EXPECT_NEAR(bar->GetKnobPosition(), hlTrackBar::ValueToPosition(10, 0, 100) + 30, 1e-9);
    MoveTo(centre + wxPoint(500, 60));
    // Far past the right end the knob stops at 128, and the value is the maximum of 100.
    EXPECT_EQ(bar->GetKnobPosition(), 128);
    EXPECT_EQ(m_edit->GetValue(), 100);
    MoveTo(centre + wxPoint(-500, 0));
    // Far past the left end gives the minimum, and the last posted event carries it.
    EXPECT_EQ(m_edit->GetValue(), 0);
    PumpEvents(30);
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.back().value, 0);

    // A click on the bar closes it.
    MoveTo(bar->GetScreenRect().GetPosition() + wxPoint(5, 5));
    // A click inside the bar closes it, and the drop button no longer holds the mouse capture.
    m_sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return TrackBarGone(); }));
    EXPECT_FALSE(m_edit->GetDropButton()->HasCapture());
}

TEST_F(EditRangeGuiTest, TrackBarPressDragRelease) {
    const wxPoint centre = DropButtonCentre();
    MoveTo(centre);
    // Pressing and holding opens the bar. It is still just-opened after a 1 pixel move and becomes
    // dragging after the 9 pixel move.
    m_sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return TrackBar() != nullptr; }));
    hlTrackBar* bar = TrackBar();
    const double start = bar->GetKnobPosition();
    // The knob moves from the first pixel; the drag starts at 3.
    MoveTo(centre + wxPoint(1, 0));
    EXPECT_EQ(bar->GetKnobPosition(), start + 1);
    EXPECT_EQ(bar->GetState(), hlPopupWindowBase::kJustOpened);
    MoveTo(centre + wxPoint(-9, 0));
    EXPECT_EQ(bar->GetKnobPosition(), start - 9);
    EXPECT_EQ(bar->GetState(), hlPopupWindowBase::kDragging);
    // Releasing after a drag closes the bar and keeps the value at the knob's last position.
    m_sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return TrackBarGone(); }));
    EXPECT_EQ(m_edit->GetValue(), hlTrackBar::PositionToValue(start - 9, 0, 100));
}

TEST_F(EditRangeGuiTest, TrackBarEscapeRestoresTheOpeningValue) {
    const wxPoint centre = DropButtonCentre();
    ASSERT_TRUE(OpenByClick());
    MoveTo(centre + wxPoint(40, 0));
    ASSERT_NE(m_edit->GetValue(), 10);
    PumpEvents(30);
    m_events.clear();
    // Escape closes the bar and puts back 10, the value at opening, posting exactly one event for
    // it.
    m_sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return TrackBarGone(); }));
    EXPECT_EQ(m_edit->GetValue(), 10);
    EXPECT_EQ(Text(), "10");
    PumpEvents(30);
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events.back().value, 10);
}

TEST_F(EditRangeGuiTest, LosingTheCaptureCloses) {
    ASSERT_TRUE(OpenByClick());
    hlTrackBar* bar = TrackBar();
    EXPECT_TRUE(bar->HasCapture());
    // A capture-lost event delivered by hand hides the bar at once. Destruction follows in the
    // event loop, and the value is left at 10.
    wxMouseCaptureLostEvent lost(bar->GetId());
    lost.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(bar->IsShown());
    ASSERT_TRUE(PumpUntil([&] { return TrackBarGone(); }));
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    EXPECT_EQ(m_edit->GetValue(), 10);
}

TEST_F(EditRangeGuiTest, ClosingTheWindowWithTheTrackBarOpen) {
    ASSERT_TRUE(OpenByClick());
    // Deleting the control while its bar holds the capture must release the capture, so that
    // clicks reach other windows.
    delete m_edit;
    PumpEvents(50);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    // The window under the pointer gets clicks again.
    int clicked = 0;
    m_other->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicked; });
    const wxRect other = m_other->GetScreenRect();
    MoveTo(wxPoint(other.x + other.width / 2, other.y + other.height / 2));
    m_sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return clicked == 1; }));
}

TEST_F(EditRangeGuiTest, OutsideClickClosesAndReachesNothingBelow) {
    int pressed = 0, clicked = 0;
    m_other->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) {
        ++pressed;
        event.Skip();
    });
    m_other->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicked; });
    ASSERT_TRUE(OpenByClick());
    PumpEvents(50);

    const wxRect other = m_other->GetScreenRect();
    MoveTo(wxPoint(other.x + other.width / 2, other.y + other.height / 2));
    // The click that closes the bar is consumed: neither the press nor the button click reaches
    // the Other button.
    m_sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return TrackBarGone(); }));
    PumpEvents(100);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(clicked, 0);

    // With the bar gone the same click reaches the button again.
    m_sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return clicked == 1; }));
}

}  // namespace
