// The tool window above the preview: its buttons drive the navigator, the
// navigator's tool mode and selection drive its buttons.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include "libs/guicontrols/toolwindow.h"
#include "libs/guicontrols/wximagenavigator.h"
#include "tests/support/gui_support.h"

using testsupport::PumpEvents;

namespace {

// A navigator that records each image operation as a word in calls instead of changing an image,
// with a fixed time of 1000 and no render thread.
class RecordingNavigator : public wxImageNavigator {
public:
    explicit RecordingNavigator(wxWindow* parent)
        : wxImageNavigator(parent, 149, 100, nullptr, kWithNavigation | kWithZoom, "Preview zooming:") {}
    ~RecordingNavigator() override { StopRender(); }

    wxString calls;
    void Crop() override { calls += "crop "; }
    void FlipHorizontal() override { calls += "flipH "; }
    void FlipVertical() override { calls += "flipV "; }
    void RotateLeft() override { calls += "left "; }
    void RotateRight() override { calls += "right "; }

    uint32_t GetTimeMs() override { return 1000; }
    void SleepMs(int32_t) override {}
    IxaThread* CreateRenderThread() override { return nullptr; }
    void DeleteRenderThread(IxaThread*) override {}
    bool IsRenderThreadRunning(IxaThread*) override { return false; }
};

// Sends the click event straight to the button's handler.
void Click(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// What the native toggle button sends once its state changed.
void Toggle(hlToggleButton* button) {
    button->SetValue(!button->GetValue());
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
    // SetInt carries the new value, so it matches GetValue when handlers read either.
    event.SetInt(button->GetValue());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

struct ToolWindowTest : ::testing::Test {
    wxFrame* frame = nullptr;
    RecordingNavigator* nav = nullptr;
    IxaImage source{800, 600, PixelFormat::FromCode(20)};

    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Tools", wxPoint(0, 0), wxSize(560, 420));
        auto* main = new wxPanel(frame);
        nav = new RecordingNavigator(main);
        // The tool window is created before the sizer is handed to the panel, so it is laid out
        // with it.
        nav->CreateToolWindow(true);
        main->SetSizer(nav->GetSizer());
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(main, 1, wxEXPAND);
        frame->SetSizer(row);
        frame->Show();
        frame->Layout();
        // Events are pumped so the frame is laid out before the checks.
        PumpEvents(100);
    }
    void TearDown() override {
        // The navigator goes before its frame.
        delete nav;
        frame->Destroy();
        PumpEvents(30);
    }
    hlToolWindow* Tools() const { return nav->GetToolWindow(); }
};

TEST_F(ToolWindowTest, BuiltAboveThePanelWithTheNavigationToolPressed) {
    hlToolWindow* tools = Tools();
    ASSERT_NE(tools, nullptr);
    nav->CreateToolWindow(true);  // a second request makes no second window
    EXPECT_EQ(nav->GetToolWindow(), tools);
    // Item 0 of the navigator's sizer is the tool window and item 1 the panel; the tool window's
    // bottom lies above the panel's top.
    EXPECT_EQ(nav->GetSizer()->GetItem(size_t{0})->GetWindow(), tools);
    EXPECT_EQ(nav->GetSizer()->GetItem(size_t{1})->GetWindow(), nav->GetPanel());
    EXPECT_LT(tools->GetRect().GetBottom(), nav->GetPanel()->GetRect().GetTop());

    EXPECT_EQ(tools->GetTool(), wxImageNavigator::kNavigationTool);
    EXPECT_TRUE(tools->GetNavigationTool()->GetValue());
    EXPECT_FALSE(tools->GetSelectionTool()->GetValue());
    // m_allowRelease is false on both tools, so a pressed tool stays pressed when clicked again;
    // only choosing the other tool switches.
    EXPECT_FALSE(tools->GetNavigationTool()->m_allowRelease);
    EXPECT_FALSE(tools->GetSelectionTool()->m_allowRelease);
    EXPECT_EQ(tools->GetCropButton()->GetSize(), wxSize(26, 24));
    EXPECT_EQ(tools->GetCropButton()->GetToolTipText(), "Crops the image to the current selection");
    EXPECT_EQ(tools->GetRotateLeftButton()->GetToolTipText(), "Rotates the image 90 degrees counterclockwise");
    testsupport::SaveScreenshot(tools, "tool-window");
}

TEST_F(ToolWindowTest, ToggleButtonsSwitchTheNavigatorAndFollowIt) {
    hlToolWindow* tools = Tools();
    // A click on the pressed navigation tool is swallowed before the button.
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(tools->GetNavigationTool());
    EXPECT_FALSE(tools->GetNavigationTool()->GetEventHandler()->ProcessEvent(down) && down.GetSkipped());
    EXPECT_TRUE(tools->GetNavigationTool()->GetValue());
    EXPECT_EQ(nav->GetToolMode(), wxImageNavigator::kNavigationTool);

    // Toggling a tool switches the navigator's tool mode and releases the other button.
    Toggle(tools->GetSelectionTool());
    EXPECT_EQ(nav->GetToolMode(), wxImageNavigator::kSelectionTool);
    EXPECT_TRUE(nav->GetPreviewWindow()->GetSelectionMode());
    EXPECT_TRUE(tools->GetSelectionTool()->GetValue());
    EXPECT_FALSE(tools->GetNavigationTool()->GetValue());

    Toggle(tools->GetNavigationTool());
    EXPECT_EQ(nav->GetToolMode(), wxImageNavigator::kNavigationTool);
    EXPECT_FALSE(tools->GetSelectionTool()->GetValue());

    // The Select command goes through the navigator; the buttons follow.
    nav->SelectSelectionTool();
    EXPECT_TRUE(tools->GetSelectionTool()->GetValue());
    EXPECT_FALSE(tools->GetNavigationTool()->GetValue());
}

TEST_F(ToolWindowTest, ButtonsCallTheNavigatorAndFollowSelectionAndView) {
    hlToolWindow* tools = Tools();
    wxWindow* const buttons[] = {tools->GetCropButton(), tools->GetFlipHorizontalButton(),
                                 tools->GetFlipVerticalButton(), tools->GetRotateLeftButton(),
                                 tools->GetRotateRightButton()};
    // Each click calls one navigator operation, and calls shows they arrive in button order.
    for (wxWindow* b : buttons)
        Click(b);
    EXPECT_EQ(nav->calls, "crop flipH flipV left right ");

    // With no image the view is not valid, and the buttons are disabled.
    nav->OnUpdate(nullptr, nullptr);  // no image: no valid view
    EXPECT_FALSE(tools->GetCropButton()->IsEnabled());
    EXPECT_FALSE(tools->GetFlipHorizontalButton()->IsEnabled());

    // With an image, crop stays disabled until a selection exists, while rotation is enabled.
    nav->SetSourceImage(&source, -1, -1, true, true);
    PumpEvents(30);
    nav->OnUpdate(nullptr, nullptr);
    EXPECT_FALSE(tools->GetCropButton()->IsEnabled());
    EXPECT_TRUE(tools->GetRotateRightButton()->IsEnabled());

    nav->SetSelection(SelectionRect::MakePixelCopy(FloatRect(10, 10, 100, 80)));
    // OnSelectionChanged is called by hand after SetSelection to update the crop button; Deselect
    // disables it again.
    nav->OnSelectionChanged();
    EXPECT_TRUE(tools->GetCropButton()->IsEnabled());
    nav->Deselect();
    EXPECT_FALSE(tools->GetCropButton()->IsEnabled());
}

TEST(ToolPicturesTest, GridCharactersBecomeThreeColoursOnAMask) {
    // 'o' becomes white, '.' and '?' the same magenta, and both 'X' cells the same colour; the
    // image carries a mask.
    const char* const rows[2] = {"Xob.", "?..X"};
    const wxImage image = MakeGridImage(rows, 4, 2);
    ASSERT_TRUE(image.HasMask());
    EXPECT_EQ(wxColour(image.GetRed(1, 0), image.GetGreen(1, 0), image.GetBlue(1, 0)), *wxWHITE);
    EXPECT_EQ(wxColour(image.GetRed(3, 0), image.GetGreen(3, 0), image.GetBlue(3, 0)), wxColour(255, 0, 255));
    EXPECT_EQ(wxColour(image.GetRed(0, 1), image.GetGreen(0, 1), image.GetBlue(0, 1)), wxColour(255, 0, 255));
    EXPECT_EQ(image.GetRed(0, 0), image.GetRed(3, 1));
}

}  // namespace
