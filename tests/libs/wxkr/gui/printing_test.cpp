// The page drawn into a memory surface, and the preview window under Xvfb.
// Nothing is ever sent to a printer.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/wxkr/printing.h"
#include "tests/support/gui_support.h"

using testsupport::PumpEvents;
using testsupport::PumpUntil;

namespace {

int s_printoutsDeleted = 0;

// An image whose left half is red and right half blue, in 24-bit RGB.
class TwoColourPrintout : public hlPrintout {
public:
    TwoColourPrintout(int32_t width, int32_t height) : m_width(width), m_height(height) {
        m_row.resize(static_cast<size_t>(width) * 3);
        for (int32_t x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            m_row[x * 3] = left ? 255 : 0;
            m_row[x * 3 + 2] = left ? 0 : 255;
        }
    }
    ~TwoColourPrintout() override { ++s_printoutsDeleted; }

    wxSize GetImageSize(hlPrintJob*, const wxSize&) override { return wxSize(m_width, m_height); }
    bool PrintTo(hlPrintJob* job, const IntRect& source) override {
        hlPrinter* printer = job->m_printer;
        if (!printer->BeginImage(job, source)) return false;
        for (int32_t y = source.y; y < source.Bottom(); ++y)
            if (!printer->DrawImageRow(job, source.x, y, source.width, PixelFormat::FromCode(19), m_row.data()))
                return false;
        return printer->EndImage(job);
    }

private:
    int32_t m_width, m_height;
    std::vector<uint8_t> m_row;
};

enum class Ink { White, Red, Blue, Other };

Ink InkAt(const wxImage& image, int x, int y) {
    const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
    if (r > 240 && g > 240 && b > 240) return Ink::White;
    if (r > 200 && g < 40 && b < 40) return Ink::Red;
    if (r < 40 && g < 40 && b > 200) return Ink::Blue;
    return Ink::Other;
}

// Draws the job's page on a white surface of the given pixels as the printer
// does, at the printer resolution given.
wxImage RenderPage(hlWXPrinter& printer, hlPrintJob* job, const wxSize& surface, int dpi) {
    wxBitmap bitmap(surface.x, surface.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        hlWXInterface page(&printer);
        page.SetJob(job);
        page.SetDC(&dc);
        page.SetPPIPrinter(dpi, dpi);
        EXPECT_TRUE(page.OnPrintPage(1));
        EXPECT_EQ(job->m_currentPrintout, nullptr);
    }
    return bitmap.ConvertToImage();
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

Box BoxOf(const wxImage& image, Ink ink, const wxRect& area) {
    Box box;
    for (int y = area.y; y < area.GetBottom() + 1; ++y)
        for (int x = area.x; x < area.GetRight() + 1; ++x)
            if (InkAt(image, x, y) == ink) box.Add(x, y);
    return box;
}

TEST(PrintPage, ImageAtItsPhysicalSizeCentredOrShrunkToThePage) {
    struct Case {
        float inchesX, inchesY;
        int left, top, width, height;
    };
    // A page of 800 x 1000 pixels at 100 dots per inch.
    const Case cases[] = {
        {2.0f, 1.0f, 300, 450, 200, 100},  // kept at its size
        {16.0f, 8.0f, 0, 300, 800, 400},   // shrunk by half
        {4.0f, 20.0f, 300, 0, 200, 1000},  // shrunk to the page's height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inchesX << " x " << c.inchesY);
        hlWXPrinter printer(nullptr);
        TwoColourPrintout printout(40, 30);
        std::unique_ptr<hlPrintJob> job(printer.CreateJob("page", FloatPoint(c.inchesX, c.inchesY), &printout));
        EXPECT_EQ(job->m_kind, hlPrintJob::kKindWx);
        const wxImage page = RenderPage(printer, job.get(), wxSize(800, 1000), 100);
        const Box red = BoxOf(page, Ink::Red, wxRect(0, 0, 800, 1000));
        const Box blue = BoxOf(page, Ink::Blue, wxRect(0, 0, 800, 1000));
        EXPECT_EQ(red.left, c.left);
        EXPECT_EQ(red.top, c.top);
        EXPECT_EQ(blue.right, c.left + c.width - 1);
        EXPECT_EQ(blue.bottom, c.top + c.height - 1);
        EXPECT_EQ(red.right + 1, blue.left);
        EXPECT_EQ(BoxOf(page, Ink::Other, wxRect(0, 0, 800, 1000)).right, -1);
    }
}

TEST(PrintPage, AnImageOfNoSizeDrawsNothing) {
    hlWXPrinter printer(nullptr);
    TwoColourPrintout printout(40, 30);
    std::unique_ptr<hlPrintJob> job(printer.CreateJob("none", FloatPoint(0.0f, 0.0f), &printout));
    const wxImage page = RenderPage(printer, job.get(), wxSize(100, 100), 100);
    EXPECT_EQ(BoxOf(page, Ink::White, wxRect(0, 0, 100, 100)).right, 99);
    EXPECT_EQ(BoxOf(page, Ink::Red, wxRect(0, 0, 100, 100)).right, -1);
}

hlwxPreviewFrame* FindPreviewFrame() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* frame = dynamic_cast<hlwxPreviewFrame*>(window); frame && !frame->IsBeingDeleted()) return frame;
    return nullptr;
}

TEST(PrintPreview, ShowsTheImageCentredWithZoomAndCloseOnlyAndFreesTheJobOnClose) {
    hlWXPrinter printer(nullptr);
    const int deletedBefore = s_printoutsDeleted;
    auto* printout = new TwoColourPrintout(60, 40);
    hlPrintJob* job = printer.CreateJob("Photo \xc3\xa9t\xc3\xa9.tif", FloatPoint(3.0f, 2.0f), printout);
    ASSERT_TRUE(printer.Preview(job));
    hlwxPreviewFrame* frame = FindPreviewFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), wxString::FromUTF8("Photo \xc3\xa9t\xc3\xa9.tif"));
    EXPECT_EQ(frame->GetName(), "frame");
    EXPECT_TRUE(frame->HasFlag(wxFRAME_FLOAT_ON_PARENT));

    wxPreviewControlBar* bar = frame->GetControlBar();
    ASSERT_NE(dynamic_cast<hlwxPreviewControlBar*>(bar), nullptr);
    EXPECT_EQ(bar->GetName(), "controlbar");
    EXPECT_NE(dynamic_cast<wxChoice*>(bar->FindWindow(wxID_PREVIEW_ZOOM)), nullptr);
    EXPECT_NE(bar->FindWindow(wxID_PREVIEW_CLOSE), nullptr);
    for (const int id : {wxID_PREVIEW_PRINT, wxID_PREVIEW_NEXT, wxID_PREVIEW_PREVIOUS, wxID_PREVIEW_FIRST,
                         wxID_PREVIEW_LAST})
        EXPECT_EQ(bar->FindWindow(id), nullptr) << id;
    PumpEvents(200);
    testsupport::SaveScreenshot(frame, "print_preview");

    // What the canvas shows: the paper in white with the image in its middle.
    wxPrintPreviewBase* preview = frame->GetPrintPreview();
    wxPreviewCanvas* canvas = preview->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    // The whole paper inside the canvas.
    preview->SetZoom(30);
    preview->UpdatePageRendering();
    const wxSize size = canvas->GetClientSize();
    wxBitmap shown(size.x, size.y, 24);
    {
        wxMemoryDC dc(shown);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        ASSERT_TRUE(preview->PaintPage(canvas, dc));
    }
    const wxImage image = shown.ConvertToImage();
    const wxRect all(0, 0, size.x, size.y);
    const Box paper = BoxOf(image, Ink::White, all);
    Box picture = BoxOf(image, Ink::Red, all);
    const Box blue = BoxOf(image, Ink::Blue, all);
    ASSERT_LT(paper.bottom, size.y - 1);
    ASSERT_LT(paper.right, size.x - 1);
    ASSERT_GE(picture.right, 0);
    ASSERT_GE(blue.right, 0);
    EXPECT_EQ(picture.right + 1, blue.left);
    picture.Add(blue.right, blue.bottom);
    const int pictureWidth = picture.right - picture.left, pictureHeight = picture.bottom - picture.top;
    EXPECT_NEAR(pictureWidth * 2.0, pictureHeight * 3.0, 4.0);
    // Centred on the printable part of the paper, which the toolkit places on
    // the paper by the printer's margins.
    wxPrintout* page = preview->GetPrintout();
    const wxRect paperPixels = page->GetPaperRectPixels();
    int pageWidth = 0, pageHeight = 0;
    page->GetPageSizePixels(&pageWidth, &pageHeight);
    const double scaleX = double(paper.right - paper.left) / paperPixels.width;
    const double scaleY = double(paper.bottom - paper.top) / paperPixels.height;
    const double pageCentreX = paper.left - scaleX * paperPixels.x + scaleX * pageWidth / 2;
    const double pageCentreY = paper.top - scaleY * paperPixels.y + scaleY * pageHeight / 2;
    EXPECT_NEAR((picture.left + picture.right) / 2.0, pageCentreX, 3.0);
    EXPECT_NEAR((picture.top + picture.bottom) / 2.0, pageCentreY, 3.0);
    const int paperWidth = paper.right - paper.left;
    EXPECT_LT(pictureWidth, paperWidth);

    frame->Close(true);
    EXPECT_TRUE(PumpUntil([] { return FindPreviewFrame() == nullptr; }));
    PumpEvents(50);
    EXPECT_EQ(s_printoutsDeleted, deletedBefore + 1);
}

}  // namespace
