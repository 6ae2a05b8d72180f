// The command toolbar's own behaviour: faded disabled pictures, labels by
// size, the Links tool, and the embedded pictures themselves.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include "libs/wxkr/appcommands.h"
#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/krtoolbar.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/toolpictures.h"
#include "tests/support/gui_support.h"
#include "tests/support/image_app_stand_in.h"

namespace {

wxColour Pixel(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST(FadeToButtonFaceTest, QuarterOfTheWayFromTheFaceTruncatedTowardZero) {
    struct Case {
        wxColour face, pixel, expected;
    };
    const Case cases[] = {
        {*wxWHITE, *wxBLACK, wxColour(192, 192, 192)},
        {wxColour(241, 240, 238), *wxBLACK, wxColour(181, 180, 179)},
        {wxColour(241, 240, 238), *wxWHITE, wxColour(244, 243, 242)},
        {wxColour(100, 100, 100), wxColour(97, 103, 100), wxColour(100, 100, 100)},  // -3/4 and 3/4 both give 0
        {wxColour(0, 0, 0), wxColour(255, 7, 1), wxColour(63, 1, 0)},
    };
    for (const Case& c : cases) {
        wxImage image(1, 1, false);
        image.SetRGB(0, 0, c.pixel.Red(), c.pixel.Green(), c.pixel.Blue());
        FadeToButtonFace(image, c.face);
        EXPECT_EQ(Pixel(image, 0, 0), c.expected) << c.face.GetAsString() << " " << c.pixel.GetAsString();
    }
}

TEST(FadeToButtonFaceTest, MaskedPixelsAndTheMaskStay) {
    wxImage image(2, 1, false);
    image.SetRGB(0, 0, 255, 0, 255);
    image.SetRGB(1, 0, 0, 0, 0);
    image.SetMaskColour(255, 0, 255);
    FadeToButtonFace(image, *wxWHITE);
    EXPECT_EQ(Pixel(image, 0, 0), wxColour(255, 0, 255));
    EXPECT_EQ(Pixel(image, 1, 0), wxColour(192, 192, 192));

    wxBitmap bitmap(image);
    const wxImage disabled = CreateDisabledBitmap(bitmap, *wxWHITE).ConvertToImage();
    ASSERT_TRUE(disabled.HasMask());
    EXPECT_TRUE(disabled.IsTransparent(0, 0));
    EXPECT_FALSE(disabled.IsTransparent(1, 0));
    EXPECT_EQ(Pixel(disabled, 1, 0).GetAsString(), wxColour(240, 240, 240).GetAsString());  // faded again from 192
}

TEST(ToolPicturesTest, EveryPictureDecodesAt64WithAlphaAndTheIconHasFourSizes) {
    for (const EmbeddedBlock* block : {&embedded_tool_open, &embedded_tool_save, &embedded_tool_preview,
                                       &embedded_tool_preferences, &embedded_tool_help, &embedded_tool_about,
                                       &embedded_tool_links, &embedded_tool_print}) {
        const wxImage image = LoadEmbeddedImage(*block, wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), wxSize(64, 64));
        EXPECT_TRUE(image.HasAlpha());
        EXPECT_EQ(image.GetAlpha(0, 0), 0);  // drawn on a transparent ground
    }
    const wxIconBundle icons = GetWindowIcons();
    ASSERT_EQ(icons.GetIconCount(), 4u);
    for (int size : {16, 32, 48, 64}) EXPECT_EQ(icons.GetIconOfExactSize(size).GetWidth(), size);
}

struct KrToolBarTest : ::testing::Test {
    wxFrame* frame = nullptr;
    void SetUp() override { frame = new wxFrame(nullptr, wxID_ANY, "Toolbar", wxPoint(0, 0), wxSize(600, 200)); }
    void TearDown() override {
        SetLanguage(0);
        frame->Destroy();
        testsupport::PumpEvents(20);
    }
    krToolBar* Make(int size) {
        if (wxToolBar* old = frame->GetToolBar()) {
            frame->SetToolBar(nullptr);
            old->Destroy();
        }
        auto* toolbar = new krToolBar(frame, size);
        frame->SetToolBar(toolbar);
        toolbar->SetToolBitmapSize(wxSize(size, size));
        return toolbar;
    }
};

TEST_F(KrToolBarTest, LabelsOnlyAboveSixteenAndThemedMargins) {
    for (int size : {16, 32, 64}) {
        krToolBar* toolbar = Make(size);
        EXPECT_EQ(toolbar->GetName(), "toolbar");
        EXPECT_EQ(toolbar->ShowsLabels(), size > 16) << size;
        EXPECT_TRUE(toolbar->HasFlag(wxTB_FLAT));
        EXPECT_EQ(toolbar->GetToolBitmapSize(), wxSize(size, size));
        if (size > 16) {
            EXPECT_EQ(toolbar->GetMargins(), wxSize(static_cast<int>(size * 0.33), 4));
        }
    }
}

TEST_F(KrToolBarTest, ToolsGetFadedDisabledPicturesAndInsertAtAPosition) {
    krToolBar* toolbar = Make(32);
    wxImage black(32, 32, false);
    black.SetRGB(wxRect(0, 0, 32, 32), 0, 0, 0);
    black.SetRGB(0, 0, 255, 0, 255);
    black.SetMaskColour(255, 0, 255);
    toolbar->AddToolEx(1, "One", wxBitmap(black), "first tip");
    toolbar->AddToolEx(3, "Three", wxBitmap(black), wxString());
    toolbar->InsertToolAt(1, 2, "Two", wxBitmap(black), "second tip");
    toolbar->Realize();
    EXPECT_EQ(toolbar->GetToolPos(2), 1);
    EXPECT_EQ(toolbar->GetToolShortHelp(2), "second tip");
    EXPECT_EQ(toolbar->GetToolLongHelp(2), wxString());
    EXPECT_EQ(toolbar->GetToolClientData(1), nullptr);

    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxImage disabled = toolbar->FindById(1)->GetDisabledBitmap().ConvertToImage();
    EXPECT_EQ(Pixel(disabled, 5, 5),
              wxColour(face.Red() - face.Red() / 4, face.Green() - face.Green() / 4, face.Blue() - face.Blue() / 4));
    EXPECT_TRUE(disabled.IsTransparent(0, 0));
}

TEST_F(KrToolBarTest, LinksToolUnlessTheLanguageHidesIt) {
    testsupport::StandInImageAppScope app;
    krToolBar* toolbar = Make(32);
    const size_t before = toolbar->GetToolsCount();
    toolbar->AddLinksTool();
    EXPECT_EQ(toolbar->GetToolsCount(), before + 2);  // a separator and the tool
    EXPECT_EQ(toolbar->GetToolShortHelp(krToolBar::kLinksToolId),
              "Starts other Halvaro applications or visits their homepage");

    SetLanguage(FindLanguageIndex("ja_JP", false));
    toolbar = Make(32);
    toolbar->AddLinksTool();
    EXPECT_EQ(toolbar->FindById(krToolBar::kLinksToolId), nullptr);
    EXPECT_EQ(toolbar->GetToolsCount(), 0u);
}

TEST_F(KrToolBarTest, PrintToolWithItsPictureAndAToolbarTurnedOff) {
    krToolBar* toolbar = Make(32);
    toolbar->AddToolEx(wxID_OPEN, "Open", LoadToolBarBitmap(embedded_tool_open, toolbar), wxString());
    toolbar->AddToolEx(wxID_SAVEAS, "Save", LoadToolBarBitmap(embedded_tool_save, toolbar), wxString());
    toolbar->AddToolEx(wxID_HELP, "Help", LoadToolBarBitmap(embedded_tool_help, toolbar), wxString());
    toolbar->Realize();
    wxEvtHandler app;
    ImageAppHooks hooks;
    hooks.printsByItself = true;
    krImageAppCommands commands(&app, hooks);
    commands.AppendPrintCommands(nullptr, toolbar);
    ASSERT_EQ(toolbar->GetToolPos(wxID_PRINT), 2);
    wxToolBarToolBase* print = toolbar->FindById(wxID_PRINT);
    EXPECT_EQ(print->GetNormalBitmap().GetHeight(), 32);
    EXPECT_TRUE(print->GetDisabledBitmap().IsOk());
    commands.EnablePrintCommands(false);
    EXPECT_FALSE(toolbar->GetToolEnabled(wxID_PRINT));

    // Off deletes the toolbar; the print command must not reach for it.
    frame->SetToolBar(nullptr);
    delete toolbar;
    commands.EnablePrintCommands(true);
}

}  // namespace
