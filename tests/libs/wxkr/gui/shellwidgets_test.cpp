// Mnemonics on real windows and menus, toolbar icons, the toggle button that
// refuses release, and the data blocks the build compiles in.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "libs/wxkr/aboutdialog.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/togglebutton.h"
#include "libs/wxkr/weblinks.h"
#include "tests/support/gui_support.h"

extern const EmbeddedBlock embedded_embedded_sample;

using testsupport::PumpEvents;
using testsupport::PumpUntil;

namespace {

// A 64 x 64 RGBA icon as a data block: opaque red square on transparency.
std::vector<unsigned char> IconBlock() {
    wxImage::AddHandler(new wxPNGHandler);
    wxImage icon(64, 64);
    icon.SetAlpha();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            icon.SetRGB(x, y, 200, 20, 20);
            icon.SetAlpha(x, y, x >= 16 && x < 48 && y >= 16 && y < 48 ? 255 : 0);
        }
    wxMemoryOutputStream out;
    icon.SaveFile(out, wxBITMAP_TYPE_PNG);
    const size_t size = out.GetSize();
    std::vector<unsigned char> block(size + 4);
    for (int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(size >> (8 * i));
    out.CopyTo(block.data() + 4, size);
    return block;
}

TEST(EmbeddedBlockTest, TheBuildWritesCountThenBytes) {
    const std::string text = "Embedded sample: 0123456789\n";
    const EmbeddedBlock& block = embedded_embedded_sample;
    ASSERT_EQ(block.size, text.size() + 4);
    EXPECT_EQ(block.data[0], text.size());
    EXPECT_EQ(block.data[1] | block.data[2] | block.data[3], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data + 4), text.size()), text);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "shell widgets", wxPoint(40, 40), wxSize(400, 300));
    }
    void TearDown() override {
        m_frame->Destroy();
        PumpEvents(50);
    }
    wxFrame* m_frame = nullptr;
};

TEST_F(FrameTest, ToolbarIconsTakeTheToolbarsSize) {
    const std::vector<unsigned char> data = IconBlock();
    const EmbeddedBlock block{data.data(), data.size()};
    wxToolBar* toolbar = m_frame->CreateToolBar();
    for (int size : {16, 64}) {
        SCOPED_TRACE(size);
        toolbar->SetToolBitmapSize(wxSize(size, size));
        const wxBitmap bitmap = LoadToolBarBitmap(block, toolbar);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetSize(), wxSize(size, size));
        EXPECT_NE(bitmap.GetMask(), nullptr);
    }
    EXPECT_EQ(LoadToolBarBitmap(block, nullptr).GetSize(), wxSize(64, 64));
    EXPECT_FALSE(LoadToolBarBitmap({data.data(), 10}, toolbar).IsOk());
}

TEST_F(FrameTest, DialogControlsGetFreeLetters) {
    auto* panel = new wxPanel(m_frame);
    auto* first = new wxStaticBox(panel, wxID_ANY, "Frame");
    auto* last = new wxStaticBox(panel, wxID_ANY, "Options");
    auto* inner = new wxCheckBox(last, wxID_ANY, "Keep");
    auto* ok = new wxButton(panel, wxID_OK, "OK");
    auto* cancel = new wxButton(panel, wxID_CANCEL, "Cancel");
    auto* open = new wxButton(panel, wxID_ANY, "Open");
    const wxString used = AssignMnemonics(m_frame, "K");
    // The check box inside the box comes first, K is taken, the first of two
    // stacked boxes keeps its label, OK and Cancel are left alone.
    EXPECT_EQ(inner->GetLabel(), "K&eep");
    EXPECT_EQ(last->GetLabel(), "&Options");
    EXPECT_EQ(first->GetLabel(), "Frame");
    EXPECT_EQ(open->GetLabel(), "O&pen");
    EXPECT_EQ(ok->GetLabel(), "OK");
    EXPECT_EQ(cancel->GetLabel(), "Cancel");
    EXPECT_EQ(used, "KEOP");
}

TEST_F(FrameTest, MenuAltLettersStayFree) {
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(1, "Open\tCtrl+O");
    file->Append(2, "Exit\tAlt+X");
    file->AppendSeparator();
    file->Append(3, "Xtra");
    auto* sub = new wxMenu;
    sub->Append(4, "Export");
    sub->Append(5, "Zip\tAlt+Z");
    file->AppendSubMenu(sub, "Zone");
    auto* view = new wxMenu;
    view->Append(6, "Zoom");
    bar->Append(file, "File");
    bar->Append(view, "Xview");
    m_frame->SetMenuBar(bar);

    const wxString taken = AssignMenuMnemonics(bar);
    EXPECT_EQ(file->FindItem(1)->GetItemLabel(), "&Open\tCtrl+O");
    EXPECT_EQ(file->FindItem(2)->GetItemLabel(), "&Exit\tAlt+X");
    EXPECT_EQ(file->FindItem(3)->GetItemLabel(), "X&tra");
    // Alt+Z keeps Z from the items of its own menu and of the parent menu.
    EXPECT_EQ(sub->FindItem(4)->GetItemLabel(), "&Export");
    EXPECT_EQ(sub->FindItem(5)->GetItemLabel(), "Z&ip\tAlt+Z");
    EXPECT_EQ(file->FindItemByPosition(4)->GetItemLabel(), "Zo&ne");
    EXPECT_EQ(view->FindItem(6)->GetItemLabel(), "&Zoom");
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "X&view");  // X belongs to Alt+X
    EXPECT_EQ(taken, "XFV");
}

TEST_F(FrameTest, PressedToggleButtonStaysPressedWhenClicked) {
    auto* panel = new wxPanel(m_frame);
    wxBitmap bitmap(24, 24);
    auto* button = new hlToggleButton(panel, wxID_ANY, bitmap);
    button->SetPosition(wxPoint(30, 30));
    button->CreateStateBitmaps();
    EXPECT_TRUE(button->GetBitmapPressed().IsOk());
    EXPECT_EQ(button->GetName(), "check");
    m_frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen(); }));
    PumpEvents(200);

    wxUIActionSimulator sim;
    const auto click = [&] {
        sim.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(8, 8));
        PumpEvents(50);
        sim.MouseClick();
        PumpEvents(200);
    };
    click();
    ASSERT_TRUE(button->GetValue());  // a click presses it
    click();
    EXPECT_TRUE(button->GetValue());  // but does not release it
    button->m_allowRelease = true;
    click();
    EXPECT_FALSE(button->GetValue());
}

}  // namespace

namespace {

TEST(BusyCursorTimerTest, EndsAfterItsTimeAndWithItsObject) {
    _krBusyCursorTimer& timer = GetBusyCursorTimer();
    timer.Start(50);
    EXPECT_TRUE(timer.IsBusy());
    EXPECT_TRUE(wxIsBusy());
    EXPECT_TRUE(PumpUntil([&] { return !timer.IsBusy(); }));
    EXPECT_FALSE(wxIsBusy());
    GetBusyCursorTimer().Start(10000);
    DeleteBusyCursorTimer();
    EXPECT_FALSE(wxIsBusy());
}

}  // namespace

namespace {

std::vector<wxString> s_clicked;
bool RecordClick(const wxString& url) {
    s_clicked.push_back(url);
    return true;
}

TEST(AboutDialogTest, ShowsThePageAndSendsLinksToTheLauncher) {
    const UrlLauncher previous = SetUrlLauncher(RecordClick);
    {
        wxAboutDialog dialog(nullptr, "Amplora Pro", "", kCreditJpeg | kCreditTiff, {"a", "b"}, {"c"});
        EXPECT_EQ(dialog.GetTitle(), "About Amplora Pro");
        dialog.Show();
        PumpEvents(200);
        const wxSize size = dialog.GetHtmlWindow()->GetSize();
        EXPECT_GE(size.x, 456);
        EXPECT_GE(size.y, 464);
        EXPECT_NE(dialog.FindWindow(wxID_CANCEL), nullptr);
        EXPECT_NE(dialog.GetHtmlWindow()->ToText().Find("Release date:"), wxNOT_FOUND);
        dialog.GetHtmlWindow()->OnLinkClicked(wxHtmlLinkInfo("https://www.halvaro.example/"));
        dialog.GetHtmlWindow()->OnLinkClicked(wxHtmlLinkInfo("file:///etc/hostname"));
        dialog.Hide();
    }
    SetUrlLauncher(previous);
    ASSERT_EQ(s_clicked.size(), 1u);
    EXPECT_EQ(s_clicked[0], "https://www.halvaro.example/");
}

}  // namespace
