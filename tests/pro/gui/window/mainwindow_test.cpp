// The whole main window as a photographer uses it, through a real start in
// the stand-in host: its layout, the live preview drawing the picture, the
// panels and the Edit menu reaching the document and the preview, the Save As
// road writing the result, and the close.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "base/fourcc.h"
#include "common/filterdoc.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "host/hostdocument.h"
#include "libs/guicontrols/toolwindow.h"
#include "libs/guicontrols/wximagenavigator.h"
#include "libs/wxkr/appcommands.h"
#include "libs/wxkr/editrange.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/units.h"
#include "pro/apimagenavigator.h"
#include "pro/app.h"
#include "pro/destsizeview.h"
#include "pro/mainframe.h"
#include "pro/mainpanel.h"
#include "pro/methodview.h"
#include "pro/originalview.h"
#include "tests/pro/gui/app_start.h"
#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"

namespace {

using protest::RunStartWith;
using protest::SaveDialogCloser;
using testsupport::PumpEvents;
using testsupport::PumpUntil;
using testsupport::PumpWhileProgressing;

struct Rgb {
    int r, g, b;
};
// The picture's four quadrants: red, green / blue, yellow.
constexpr Rgb kTopLeft{200, 40, 40}, kTopRight{40, 180, 40}, kBottomLeft{40, 40, 200}, kBottomRight{220, 200, 40};

HostDocument QuadrantPicture(int32_t width = 640, int32_t height = 400, const char* name = "Quadrants.tif") {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = y < height / 2 ? (x < width / 2 ? kTopLeft : kTopRight)
                                         : (x < width / 2 ? kBottomLeft : kBottomRight);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(c.r), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.b);
        }
    HostDocument document;
    EXPECT_TRUE(MakeHostDocument(HostRgbPicture(rgb.data(), width, height), plugInModeRGBColor, 8, 3, 0, "", document,
                                 nullptr));
    document.name = name;
    return document;
}

::testing::AssertionResult Near(Rgb actual, Rgb expected, const char* where) {
    const int tolerance = 16;
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": " << actual.r << "," << actual.g << "," << actual.b
                                         << " instead of " << expected.r << "," << expected.g << "," << expected.b;
}

void SendMenu(MainFrame& frame, int id, int checked = 0) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetInt(checked);
    event.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(event);
}

// Watches the preview through what the user sees of it: the status-bar
// gauge shown and hidden by each render, and the preview window's pixels.
class PreviewWatch {
public:
    explicit PreviewWatch(MainFrame& frame) : m_frame(frame), m_gauge(frame.GetStatusBarWindow()->GetGauge()) {
        m_gauge->Bind(wxEVT_SHOW, &PreviewWatch::OnShow, this);
    }
    ~PreviewWatch() { m_gauge->Unbind(wxEVT_SHOW, &PreviewWatch::OnShow, this); }

    // Waits for one more render than seen so far to have ended, for as long
    // as renders move: under the sanitizers on a busy machine one takes a
    // minute or more.
    bool WaitForRender() {
        const int wanted = m_ended + 1;
        return PumpWhileProgressing([&] { return m_ended >= wanted && !m_frame.GetNavigator()->IsRendering(); },
                                    [&] { return Progress(); });
    }

    // The colour at a position given as fractions of the picture, in the
    // preview (space 4) or the navigation box (space 3).
    Rgb At(double fx, double fy, int32_t space = 4) const {
        wxImageNavigator* navigator = m_frame.GetNavigator();
        const FloatPoint p =
            navigator->ConvertPoint(FloatPoint(static_cast<float>(fx), static_cast<float>(fy)), 0, space);
        const IxaImage* image = space == 4 ? navigator->GetPreviewWindow()->GetImage()
                                           : navigator->GetNavigationWindow()->GetImage();
        if (!image || !image->HasPixels()) return {-1, -1, -1};
        const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
        if (x < 0 || y < 0 || x >= image->GetWidth() || y >= image->GetHeight()) return {-2, -2, -2};
        const uint32_t argb = image->GetPixelArgb32(x, y);
        return {static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255), static_cast<int>(argb & 255)};
    }

    void ExpectQuadrants(Rgb tl, Rgb tr, Rgb bl, Rgb br) const {
        EXPECT_TRUE(Near(At(0.4, 0.4), tl, "top left"));
        EXPECT_TRUE(Near(At(0.6, 0.4), tr, "top right"));
        EXPECT_TRUE(Near(At(0.4, 0.6), bl, "bottom left"));
        EXPECT_TRUE(Near(At(0.6, 0.6), br, "bottom right"));
    }

    int Shown() const { return m_shown; }
    int Ended() const { return m_ended; }

private:
    // What shows a render moving: one more begun, its gauge, its rows.
    std::tuple<int, int, int32_t> Progress() const {
        auto* navigator = dynamic_cast<apImageNavigator*>(m_frame.GetNavigator());
        const PreviewResizer* job = navigator ? navigator->GetPreviewResizer() : nullptr;
        return {m_shown, m_gauge->GetValue(), job ? job->GetCommittedRows() : 0};
    }

    void OnShow(wxShowEvent& event) {
        if (event.IsShown())
            ++m_shown;
        else
            ++m_ended;
        event.Skip();
    }

    MainFrame& m_frame;
    wxGauge* m_gauge;
    int m_shown = 0;
    int m_ended = 0;
};

// True when the inner rectangle lies within the outer one (screen coordinates).
::testing::AssertionResult Inside(wxWindow* inner, wxWindow* outer, const char* what) {
    const wxRect a = inner->GetScreenRect();
    wxRect b = outer->GetScreenRect();
    b.SetSize(outer->GetClientSize());
    if (b.Contains(a)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at " << a.x << "," << a.y << " " << a.width << "x" << a.height
                                         << " outside " << b.x << "," << b.y << " " << b.width << "x" << b.height;
}

// The first window inside a window whose right edge passes x (in the
// outer window's client coordinates), described; empty when none does.
std::string FindChildReaching(wxWindow* outer, int x) {
    const int limit = outer->ClientToScreen(wxPoint(x, 0)).x;
    std::string found;
    std::function<void(wxWindow*)> walk = [&](wxWindow* window) {
        for (wxWindow* child : window->GetChildren()) {
            if (!found.empty() || !child->IsShown() || child->IsTopLevel()) continue;
            const int right = window->ClientToScreen(child->GetPosition()).x + child->GetSize().x;
            if (right > limit)
                found = wxString(child->GetClassInfo()->GetClassName()).ToStdString() + " '" +
                        child->GetLabel().ToStdString() + "' reaches " + std::to_string(right - limit) +
                        " pixels past " + std::to_string(x);
            else
                walk(child);
        }
    };
    walk(outer);
    return found;
}

TEST(MainWindow, LayoutAndTheFirstPreview) {
    RunStartWith(QuadrantPicture(), [](TesselApp&, MainFrame& frame) {
        PreviewWatch watch(frame);
        frame.SetSize(1280, 960);
        frame.Raise();
        PumpEvents(200);
        wxImageNavigator* navigator = frame.GetNavigator();
        ASSERT_NE(navigator, nullptr);
        ASSERT_TRUE(watch.WaitForRender());

        // Left column: original panel and navigation box side by side, the
        // size panel and the method panel below, the buttons under it; the
        // preview with its tool window to the right; toolbar and status bar.
        wxScrolledWindow* column = frame.GetMainPanel()->GetColumn();
        wxWindow* original = frame.GetOriginalView()->GetPanel();
        wxWindow* navigation = navigator->GetNavigationWindow();
        apDestSizePanel* size = frame.GetDestSizeView()->GetSizePanel();
        wxWindow* method = frame.GetMethodView()->GetPanel();
        const wxRect preview = navigator->GetPanel()->GetScreenRect();
        EXPECT_TRUE(Inside(original, column, "original panel"));
        EXPECT_TRUE(Inside(navigation, column, "navigation box"));
        EXPECT_TRUE(Inside(size, column, "size panel"));
        EXPECT_TRUE(Inside(size->GetSizesButton(0), column, "pixel sizes button"));
        EXPECT_TRUE(Inside(size->GetSizesButton(1), column, "print sizes button"));
        EXPECT_TRUE(Inside(method, column, "method panel"));
        EXPECT_LT(original->GetScreenRect().GetRight(), navigation->GetScreenRect().x);
        EXPECT_LE(navigation->GetScreenRect().GetBottom(), size->GetScreenRect().y);
        EXPECT_LE(size->GetScreenRect().GetBottom(), method->GetScreenRect().y);
        EXPECT_LE(column->GetScreenRect().GetBottom(), frame.GetOkButton()->GetScreenRect().y);
        EXPECT_LT(frame.GetOkButton()->GetScreenRect().x, frame.GetAboutButton()->GetScreenRect().x);
        EXPECT_LT(frame.GetAboutButton()->GetScreenRect().x, frame.GetCancelButton()->GetScreenRect().x);
        EXPECT_LT(frame.GetCancelButton()->GetScreenRect().GetRight(), preview.x);
        EXPECT_LT(column->GetScreenRect().GetRight(), preview.x);
        ASSERT_NE(navigator->GetToolWindow(), nullptr);
        EXPECT_LE(navigator->GetToolWindow()->GetScreenRect().GetBottom(),
                  navigator->GetPreviewWindow()->GetScreenRect().y);
        // The preview takes the rest of the window's width.
        EXPECT_GT(preview.width, frame.GetClientSize().x / 3);
        ASSERT_NE(frame.GetToolBar(), nullptr);
        EXPECT_NE(frame.GetToolBar()->FindById(wxID_SAVEAS), nullptr);
        EXPECT_EQ(frame.GetStatusBar()->GetStatusText(0), wxTheApp->GetAppDisplayName());

        // The render ran the gauge and drew the picture, the navigation box
        // shows it too.
        EXPECT_GE(watch.Shown(), 1);
        EXPECT_GE(watch.Ended(), 1);
        EXPECT_FALSE(frame.GetStatusBarWindow()->GetGauge()->IsShown());
        int32_t w = 0, h = 0;
        navigator->GetDestSize(&w, &h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 400);
        watch.ExpectQuadrants(kTopLeft, kTopRight, kBottomLeft, kBottomRight);
        EXPECT_TRUE(Near(watch.At(0.25, 0.25, 3), kTopLeft, "navigation box top left"));
        EXPECT_TRUE(Near(watch.At(0.75, 0.75, 3), kBottomRight, "navigation box bottom right"));
        PumpEvents(100);
        testsupport::SaveScreenshot(&frame, "mainwindow");
    });
}

TEST(MainWindow, TheMethodSettingsFitOrScrollAtTheDefaultWindowSize) {
    // Opened by the user, and remembered open from the last start.
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered ? "remembered open" : "opened");
        std::unique_ptr<wxConfigBase>(GetProductConfig(false))->Write("ViewDetails", remembered);
        RunStartWith(QuadrantPicture(), [remembered](TesselApp&, MainFrame& frame) {
            apMethodView* view = frame.GetMethodView();
            ASSERT_EQ(GetFilter(view->GetSelectedMethod())->GetId(), FourCharCode("tsxl"));
            apResizeMethodPanel* page = view->GetSelectedPage();
            ASSERT_NE(page, nullptr);
            PumpEvents(300);  // laid out, as the user sees it
            wxCommandEvent click(wxEVT_BUTTON, page->GetDetailsButton()->GetId());
            click.SetEventObject(page->GetDetailsButton());
            if (!remembered) {
                page->GetDetailsButton()->GetEventHandler()->ProcessEvent(click);
                PumpEvents(200);
            }
            ASSERT_TRUE(view->IsDetailsShown());
            EXPECT_EQ(testsupport::FindClippedChild(frame.GetMainPanel()), "");
            // The preset buttons are shown whole above the OK row: the column
            // scrolled them into view.
            wxScrolledWindow* column = frame.GetMainPanel()->GetColumn();
            EXPECT_TRUE(Inside(page->GetSaveButton(), column, "Save Preset"));
            EXPECT_TRUE(Inside(page->GetRemoveButton(), column, "Remove Preset"));
            // The column scrolls, and nothing reaches into its bar's width at
            // its right edge: GTK's overlay bar lies over whatever is there.
            const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, column);
            ASSERT_GT(column->GetVirtualSize().y, column->GetClientSize().y);
            EXPECT_EQ(frame.GetMainPanel()->GetColumnBarMargin(), bar);
            EXPECT_EQ(FindChildReaching(column, column->GetSize().x - bar), "");
            testsupport::SaveScreenshot(&frame, remembered ? "methodsettings-remembered" : "methodsettings");
            // Shown at the next start again: put back. The column then fits
            // and keeps no room for a bar.
            page->GetDetailsButton()->GetEventHandler()->ProcessEvent(click);
            PumpEvents(100);
            ASSERT_LE(column->GetVirtualSize().y, column->GetClientSize().y);
            EXPECT_EQ(frame.GetMainPanel()->GetColumnBarMargin(), 0);
        });
    }
}

TEST(MainWindow, TheNavigationBoxShowsFineLinesOfALargePictureAtTheirMeanTone) {
    // 1-pixel black and white rows, black first: every other row sampled
    // would show black.
    const int32_t width = 2400, height = 1600;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        std::fill_n(rgb.begin() + static_cast<ptrdiff_t>(y) * width * 3, width * 3, y % 2 ? 255 : 0);
    HostDocument document;
    ASSERT_TRUE(MakeHostDocument(HostRgbPicture(rgb.data(), width, height), plugInModeRGBColor, 8, 3, 0, "", document,
                                 nullptr));
    document.name = "Lines.tif";
    RunStartWith(std::move(document), [](TesselApp&, MainFrame& frame) {
        PreviewWatch watch(frame);
        wxImageNavigator* navigator = frame.GetNavigator();
        ASSERT_TRUE(PumpUntil([&] {
            const IxaImage* image = navigator->GetNavigationWindow()->GetImage();
            return image && image->HasPixels() && watch.At(0.5, 0.5, 3).r >= 0;
        }));
        for (const double f : {0.2, 0.5, 0.8})
            EXPECT_TRUE(Near(watch.At(f, f, 3), Rgb{128, 128, 128}, "navigation box"));
    });
}

TEST(MainWindow, PanelsAndTheEditMenuReachTheDocumentAndThePreview) {
    RunStartWith(QuadrantPicture(), [](TesselApp& app, MainFrame& frame) {
        PreviewWatch watch(frame);
        frame.SetSize(1280, 960);
        frame.Raise();
        ASSERT_TRUE(watch.WaitForRender());
        FilterDoc* doc = app.GetCurrentDocument();
        ASSERT_NE(doc, nullptr);
        wxImageNavigator* navigator = frame.GetNavigator();

        // Twice the size, typed into the pixel width (the aspect kept).
        hlEditDimension* width = frame.GetDestSizeView()->GetSizePanel()->GetSizeEdit(FilterDoc::kPixelWidth);
        ASSERT_EQ(doc->GetPixelWidthUnit(), kUnitPercent);
        {
            wxTextCtrl* edit = width->GetEdit();
            const wxRect r = edit->GetScreenRect();
            wxUIActionSimulator sim;
            sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
            PumpEvents(30);
            edit->SetFocus();
            ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == edit; }));
            edit->SelectAll();
            sim.Text("200");
            ASSERT_TRUE(PumpUntil([&] { return edit->GetValue() == "200"; }));
        }
        ASSERT_TRUE(watch.WaitForRender());
        uint32_t ow = 0, oh = 0;
        doc->GetOutputPixelSize(ow, oh);
        EXPECT_EQ(ow, 1280u);
        EXPECT_EQ(oh, 800u);
        int32_t w = 0, h = 0;
        navigator->GetDestSize(&w, &h);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 800);
        watch.ExpectQuadrants(kTopLeft, kTopRight, kBottomLeft, kBottomRight);

        // Another method from the method panel.
        const uint32_t before = doc->GetFilter()->GetId();
        wxChoice* methods = static_cast<FullPanel*>(frame.GetMethodView()->GetPanel())->GetChoicebook()->GetChoiceCtrl();
        ASSERT_GE(methods->GetCount(), 2u);
        const int other = methods->GetSelection() == 0 ? 1 : 0;
        methods->SetSelection(other);
        wxCommandEvent choose(wxEVT_CHOICE, methods->GetId());
        choose.SetInt(other);
        choose.SetEventObject(methods);
        methods->GetEventHandler()->ProcessEvent(choose);
        EXPECT_NE(doc->GetFilter()->GetId(), before);
        EXPECT_EQ(static_cast<int64_t>(doc->GetFilter()->GetId()), static_cast<int64_t>(GetFilter(other)->GetId()));
        ASSERT_TRUE(watch.WaitForRender());
        watch.ExpectQuadrants(kTopLeft, kTopRight, kBottomLeft, kBottomRight);

        // The Edit menu: flip, then turn right; each renders the new picture.
        SendMenu(frame, kCmdFlipHorizontal);
        ASSERT_TRUE(watch.WaitForRender());
        watch.ExpectQuadrants(kTopRight, kTopLeft, kBottomRight, kBottomLeft);
        SendMenu(frame, kCmdRotateRight);
        ASSERT_TRUE(watch.WaitForRender());
        const BasicImageInfo turned = doc->GetOpenedImage().GetTransformedInfo();
        EXPECT_EQ(turned.GetWidth(), 400u);
        EXPECT_EQ(turned.GetHeight(), 640u);
        navigator->GetDestSize(&w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 1280);
        watch.ExpectQuadrants(kBottomRight, kTopRight, kBottomLeft, kTopLeft);
        // The original panel follows the turn.
        EXPECT_TRUE(frame.GetOriginalView()->GetPanel()->GetPixelText().StartsWith("400 x 640"))
            << frame.GetOriginalView()->GetPanel()->GetPixelText();

        // Undo twice from the Edit menu brings the picture back.
        SendMenu(frame, wxID_UNDO);
        ASSERT_TRUE(watch.WaitForRender());
        SendMenu(frame, wxID_UNDO);
        ASSERT_TRUE(watch.WaitForRender());
        EXPECT_EQ(doc->GetOpenedImage().GetTransformedInfo().GetWidth(), 640u);
        watch.ExpectQuadrants(kTopLeft, kTopRight, kBottomLeft, kBottomRight);
    });
}

// Save As with the questions answered; returns the saved picture (empty
// when none could be read) and whether the progress dialog ended with Done
// and the window closed.
wxImage SaveTurnedPicture(const std::string& path, bool& doneAndClosed) {
    MainFrame::SetSaveQuestions(
        [&](wxString& fileName, wxString& format) {
            fileName = wxString::FromUTF8(path);
            format = "png";
            return true;
        },
        [](wxWindow*, const wxString&, const BasicImageInfo&) { return true; });
    doneAndClosed = false;
    RunStartWith(QuadrantPicture(160, 100, "Turned.tif"), [&](TesselApp& app, MainFrame& frame) {
        PreviewWatch watch(frame);
        ASSERT_TRUE(watch.WaitForRender());
        SendMenu(frame, kCmdRotateRight);
        ASSERT_TRUE(watch.WaitForRender());
        SaveDialogCloser closer;
        SendMenu(frame, wxID_SAVEAS);
        doneAndClosed = closer.finished == "Done" && MainFrame::IsClosing() && app.GetMainFrame() == nullptr;
    });
    MainFrame::SetSaveQuestions(nullptr, nullptr);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage saved;
    if (!wxFileExists(wxString::FromUTF8(path)) || !saved.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        return wxImage();
    return saved;
}

TEST(MainWindow, SaveAsWritesTheTurnedSizeThroughTheProgressDialog) {
    testsupport::TempDir dir;
    const std::string path = dir.File("Quadrants enlarged.png");
    bool doneAndClosed = false;
    const wxImage saved = SaveTurnedPicture(path, doneAndClosed);
    EXPECT_TRUE(doneAndClosed);
    EXPECT_TRUE(testsupport::PartFilesOf(path).empty());
    ASSERT_TRUE(saved.IsOk());
    EXPECT_EQ(saved.GetWidth(), 100);
    EXPECT_EQ(saved.GetHeight(), 160);
}

// The host keeps the module loaded: a later call brings another picture
// under the same pseudo-file name, and its save must not read the first one.
TEST(MainWindow, ASaveAfterAnEarlierHostCallWritesItsOwnTurnedPicture) {
    RunStartWith(QuadrantPicture(), [](TesselApp&, MainFrame& frame) {
        PreviewWatch watch(frame);
        EXPECT_TRUE(watch.WaitForRender());
    });
    testsupport::TempDir dir;
    bool doneAndClosed = false;
    const wxImage saved = SaveTurnedPicture(dir.File("turned.png"), doneAndClosed);
    ASSERT_TRUE(saved.IsOk());
    EXPECT_EQ(saved.GetWidth(), 100);
    // Turned right: the bottom-left quadrant is now at the top left, the
    // top-left one at the top right.
    EXPECT_TRUE(Near({saved.GetRed(20, 20), saved.GetGreen(20, 20), saved.GetBlue(20, 20)}, kBottomLeft, "top left"));
    EXPECT_TRUE(Near({saved.GetRed(80, 20), saved.GetGreen(80, 20), saved.GetBlue(80, 20)}, kTopLeft, "top right"));
}

TEST(MainWindow, StoredUnitsReachTheOriginalPanel) {
    // Chosen in one session, stored at its close, shown at the next start.
    RunStartWith(QuadrantPicture(), [](TesselApp& app, MainFrame&) {
        app.SetOriginalPrintUnit(kUnitCentimetre);
        app.SetOriginalDensityUnit(kUnitDotsPerCentimetre);
    });
    RunStartWith(QuadrantPicture(), [](TesselApp& app, MainFrame& frame) {
        EXPECT_EQ(app.GetOriginalPrintUnit(), kUnitCentimetre);
        EXPECT_EQ(app.GetOriginalDensityUnit(), kUnitDotsPerCentimetre);
        hlOriginalPanel* original = frame.GetOriginalView()->GetPanel();
        EXPECT_EQ(original->GetLengthChoice()->GetStringSelection(), GetUnitName(kUnitCentimetre, false));
        EXPECT_EQ(original->GetDensityChoice()->GetStringSelection(), GetUnitName(kUnitDotsPerCentimetre, false));
        // 640 x 400 pixels at 72 dpi are 22.58 x 14.11 cm.
        EXPECT_TRUE(original->GetPhysicalText().StartsWith("22.58")) << original->GetPhysicalText();
        app.SetOriginalPrintUnit(kUnitInch);
        app.SetOriginalDensityUnit(kUnitDotsPerInch);
    });
}

TEST(MainWindow, AToolbarRebuiltAtAnotherSizeKeepsItsPrintTool) {
    testsupport::TempDir dir;
    std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->Write("InstallationDir", wxString::FromUTF8(dir.Path()));
    RunStartWith(QuadrantPicture(80, 50), [](TesselApp&, MainFrame& frame) {
        ASSERT_NE(frame.GetToolBar(), nullptr);
        EXPECT_NE(frame.GetToolBar()->FindById(wxID_PRINT), nullptr);
        wxMenu* sizes = frame.GetAppCommands()->GetToolbarMenu();
        ASSERT_NE(sizes, nullptr);
        for (wxMenuItem* item : sizes->GetMenuItems()) {
            wxCommandEvent event(wxEVT_MENU, item->GetId());
            wxTheApp->ProcessEvent(event);
            PumpEvents(20);
            wxToolBar* toolbar = frame.GetToolBar();
            if (!toolbar) continue;  // Off
            int prints = 0;
            for (size_t i = 0; i < toolbar->GetToolsCount(); ++i)
                if (toolbar->GetToolByPos(static_cast<int>(i))->GetId() == wxID_PRINT) ++prints;
            EXPECT_EQ(prints, 1) << item->GetItemLabelText();
            EXPECT_EQ(toolbar->GetToolPos(wxID_PRINT), toolbar->GetToolPos(wxID_SAVEAS) + 1);
        }
    });
    std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->DeleteEntry("InstallationDir");
}

}  // namespace
