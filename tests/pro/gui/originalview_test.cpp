// The original-image panel over a real PNG document, without one, and with
// unit changes reaching the application.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <memory>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "formats/codec.h"
#include "formats/imageinfo.h"
#include "formats/pngcodec.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"
#include "pro/originalview.h"
#include "tests/support/gui_support.h"
#include "tests/support/image_app_stand_in.h"
#include "tests/support/test_support.h"

namespace {

class OneDocSelection : public apFilterDocSelection {
public:
    // It lives on the stack: losing its view must not delete it.
    void OnChangedViewList() override {}
    // Swaps in a fresh list holding the given document, or none for nullptr.
    void Set(FilterDoc* doc) {
        delete m_docs;
        m_docs = new DynList<FilterDoc>;
        if (doc) m_docs->Append(doc);
    }
};

// SetUnitChoice selects the entry without any event, so the choice event a user's pick would raise
// is sent at once.
void SelectUnit(wxChoice* choice, int unit, int kind) {
    SetUnitChoice(choice, unit, kind);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetInt(choice->GetSelection());
    event.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(event);
}

struct OriginalViewTest : ::testing::Test {
    testsupport::TempDir dir;
    wxFrame* frame = nullptr;
    OneDocSelection selection;
    FilterDoc doc;
    // Reset in TearDown before the frame is destroyed, and never after the selection and document
    // it is attached to.
    std::unique_ptr<apOriginalView> view;

    void SetUp() override {
        // Only the PNG codec is registered, so the document opens through it; TearDown unregisters
        // it again.
        UnregisterFormatCodecs();
        RegisterFormatCodec(CreatePngCodec);
        frame = new wxFrame(nullptr, wxID_ANY, "Original", wxPoint(0, 0), wxSize(320, 200));
        view = std::make_unique<apOriginalView>(frame);
        // Inches and dots per inch give the expected "10 x 6.67" and "300" for a 3000 x 2000 image
        // at 300 dpi.
        view->SetLengthUnit(kUnitInch);
        view->SetDensityUnit(kUnitDotsPerInch);
        view->SetDocument(&selection);
        frame->Show();
    }
    void TearDown() override {
        view.reset();
        frame->Destroy();
        testsupport::PumpEvents(20);
        UnregisterFormatCodecs();
    }
    hlOriginalPanel* Panel() const { return view->GetPanel(); }

    // A w x h PNG at the resolution, opened in the document.
    void OpenPng(int w, int h, int dpi) {
        // wxImage needs its PNG handler to save the test file.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        wxImage image(w, h, true);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONX, dpi);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONY, dpi);
        const std::string path = dir.File("original.png");
        ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(doc.OpenImage(path, ""));
        // The document is placed in the selection only after it opened, so the view finds an image
        // on its next update.
        selection.Set(&doc);
    }
};

TEST_F(OriginalViewTest, RealDocumentInTheChosenUnits) {
    OpenPng(3000, 2000, 300);
    view->OnUpdate(nullptr, nullptr);
    EXPECT_TRUE(Panel()->IsEnabled());
    const int64_t fileSize = doc.GetImage().GetFileSize();
    ASSERT_GT(fileSize, 0);
    const PixelFormat format = doc.GetSourcePixelFormat();
    const uint64_t bytes = static_cast<uint64_t>(GetImageByteSize(3000, 2000, format));
    // The size text shows the decoded image's byte size from its pixel format, then the file size.
    EXPECT_EQ(Panel()->GetSizeText(),
              "Size: " + FormatByteSize(bytes) + " / " + FormatByteSize(static_cast<uint64_t>(fileSize)));
    EXPECT_EQ(Panel()->GetPixelText(),
              "3000 x 2000 pixels, " + wxString::FromUTF8(format.GetDescription(false).c_str()));
    // 3000 / 300 = 10 inches and 2000 / 300 = 6.67 inches.
    EXPECT_EQ(Panel()->GetPhysicalText(), "10 x 6.67");
    EXPECT_EQ(Panel()->GetResolutionText(), "300");
    testsupport::PumpEvents(200);
    testsupport::SaveScreenshot(frame, "original-panel");

    // Hints that do not touch the image change nothing.
    selection.Set(nullptr);
    apUpdateViewHint sizeOnly(apUpdateViewHint::kSizeChanged);
    view->OnUpdate(nullptr, &sizeOnly);
    EXPECT_EQ(Panel()->GetResolutionText(), "300");
}

TEST_F(OriginalViewTest, UnitChangesRewriteThePanelAndReachTheApplication) {
    testsupport::StandInImageAppScope app;
    OpenPng(3000, 2000, 300);
    view->OnUpdate(nullptr, nullptr);
    // Each unit change goes both into the panel's texts and into the application's setting.
    SelectUnit(Panel()->GetDensityChoice(), kUnitDotsPerCentimetre, kResolutionKind);
    EXPECT_EQ(app->GetOriginalDensityUnit(), kUnitDotsPerCentimetre);
    // 300 dpi divided by 2.54 is 118.11 dots per centimetre.
    EXPECT_EQ(Panel()->GetResolutionText(), "118.11");
    SelectUnit(Panel()->GetLengthChoice(), kUnitCentimetre, kLengthKind);
    EXPECT_EQ(app->GetOriginalPrintUnit(), kUnitCentimetre);
    // 3000 / 118.11 = 25.4 cm and 2000 / 118.11 = 16.93 cm.
    EXPECT_EQ(Panel()->GetPhysicalText(), "25.4 x 16.93");
}

TEST_F(OriginalViewTest, NoImageShowsDashesAndKeepsTheUnits) {
    // With no document the panel is disabled and every figure shows a dash.
    view->OnUpdate(nullptr, nullptr);
    EXPECT_FALSE(Panel()->IsEnabled());
    EXPECT_EQ(Panel()->GetSizeText(), "Size: - / -");
    EXPECT_EQ(Panel()->GetPixelText(), "- x - pixels");
    EXPECT_EQ(Panel()->GetPhysicalText(), "- x -");
    EXPECT_EQ(Panel()->GetResolutionText(), "-");

    // A unit set while there is no image is kept for the next image.
    view->SetDensityUnit(kUnitDotsPerCentimetre);
    OpenPng(3000, 2000, 300);
    view->OnUpdate(nullptr, nullptr);
    EXPECT_TRUE(Panel()->IsEnabled());
    EXPECT_EQ(Panel()->GetResolutionText(), "118.11");
}

TEST_F(OriginalViewTest, NoFileSizeNoSeparator) {
    BasicImageInfo info;
    info.Init(100, 50, PixelFormat::FromCode(20), 72, 72);
    // A file size of 0 leaves out the slash and the second size.
    Panel()->Update(&info, 0);
    EXPECT_EQ(Panel()->GetSizeText(), "Size: " + FormatByteSize(15000));
    // 100 / 72 = 1.39 inches and 50 / 72 = 0.69 inches.
    EXPECT_EQ(Panel()->GetPhysicalText(), "1.39 x 0.69");
}

}  // namespace
