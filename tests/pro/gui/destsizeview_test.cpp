// The "New size" panel over a selection of job documents, driven as a user
// drives it: typed values, unit choices, the aspect box and the common-size
// menus; checked against the documents and against what the panel shows.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/docselection.h"
#include "common/filterdoc.h"
#include "libs/wxkr/commonsizes.h"
#include "libs/wxkr/editrange.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"
#include "pro/destsizeview.h"
#include "src/cache/imagecache.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"

using testsupport::PumpEvents;
using testsupport::PumpUntil;

namespace {

// Short names for the document's size fields. The tests take a field's partner as field ^ 1 and
// the pair's second field as field + 1, and they pass field / 2 where a unit kind is read back.
constexpr int kPW = FilterDoc::kPixelWidth;
constexpr int kPH = FilterDoc::kPixelHeight;
constexpr int kRW = FilterDoc::kPrintWidth;
constexpr int kRH = FilterDoc::kPrintHeight;
constexpr int kRes = FilterDoc::kResolutionWidth;

// A selection over documents the test makes; it deletes them itself.
class TestSelection : public apFilterDocSelection {
public:
    // The selection owns its documents: both DeleteAll and the destructor delete each document and
    // empty the list.
    TestSelection() { m_docs = new DynList<FilterDoc>; }
    ~TestSelection() override { DeleteAll(); }
    // Called between the cases of a test, so the panel only ever sees that case's document.
    void DeleteAll() {
        for (FilterDoc* document : *m_docs) delete document;
        m_docs->RemoveAll();
    }
    void Add(FilterDoc* document) { m_docs->Append(document); }
    // Losing the view must not delete the selection.
    void OnChangedViewList() override {}
};

class DestSizePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The synthetic codec gets a fresh spec, so each document's image is built only from the
        // values AddDoc sets. The common-size table is loaded before the view is created.
        ResetSourceImageCaches();
        imagetest::Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        InitCommonSizes(kCommonSizeTable, kCommonSizeTableCount);

        m_frame = new wxFrame(nullptr, wxID_ANY, "new size", wxPoint(40, 40), wxSize(520, 360));
        m_view = new apDestSizeView(m_frame);
        m_panel = m_view->GetSizePanel();
        m_selection = new TestSelection;
        // The view is given the selection as its document. Because OnChangedViewList is overridden
        // to do nothing, the selection outlives the view.
        m_view->SetDocument(m_selection);
        m_frame->Show();
        // Typing needs the frame on screen, so setup waits for that and then pumps events so the
        // layout settles.
        ASSERT_TRUE(PumpUntil([this] { return m_frame->IsShownOnScreen(); }));
        PumpEvents(100);
    }
    void TearDown() override {
        // The view is deleted before the frame is destroyed and before the selection it points at.
        // Pumping lets the frame's pending destruction finish.
        delete m_view;
        m_frame->Destroy();
        PumpEvents(30);
        delete m_selection;
        ClearCommonSizes();
        ResetSourceImageCaches();
    }

    // A document over a generated image.
    FilterDoc* AddDoc(uint32_t width, uint32_t height, double dpi = 300, int format = 20) {
        // The synth spec is global, and each call overwrites it. The counter names the files
        // s0.syn, s1.syn and so on, so documents from different calls never share a file.
        imagetest::Synth().width = width;
        imagetest::Synth().height = height;
        imagetest::Synth().resolution = dpi;
        imagetest::Synth().format = PixelFormat::FromCode(format);
        auto* doc = new ResampleJobMain;
        const std::string name = wxString::Format("s%d.syn", m_files++).ToStdString();
        // A document whose image fails to open still joins the selection; only the expectation
        // fails.
        EXPECT_TRUE(doc->OpenImage(imagetest::WriteSynthFile(m_dir, name), ""));
        m_selection->Add(doc);
        return doc;
    }
    // Writes a stored value and unit straight into the document, bypassing the panel. The panel
    // shows them only after Refresh.
    static void Set(FilterDoc* doc, int field, double value, int unit) {
        doc->m_sizeValues[field] = value;
        doc->m_sizeUnits[field] = unit;
    }
    // Updating all views of the selection makes the panel read the documents again.
    void Refresh() { m_selection->UpdateAllViews(nullptr, nullptr); }

    hlEditDimension* Edit(int field) const { return m_panel->GetSizeEdit(field); }
    wxString Text(int field) const { return Edit(field)->GetEdit()->GetValue(); }
    wxChoice* Choice(int field) const { return m_panel->GetUnitChoiceOf(field); }

    // Replaces the field's text by typing.
    void Type(int field, const wxString& text) {
        wxTextCtrl* const edit = Edit(field)->GetEdit();
        // Without a window manager the keys go to the window under the pointer.
        const wxRect r = edit->GetScreenRect();
        m_sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        PumpEvents(30);
        // The edit must hold focus before the keys are sent. SelectAll makes the typed text
        // replace the old text instead of adding to it.
        edit->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == edit; }));
        edit->SelectAll();
        m_sim.Text(text.utf8_str());
        ASSERT_TRUE(PumpUntil([&] { return edit->GetValue() == text; }));
        // The text matching is not enough, because the document changes only as more events are
        // handled. Callers therefore still wait on the document value with PumpUntil.
        PumpEvents(80);
    }
    void ChooseUnit(int field, int item) {
        wxChoice* const choice = Choice(field);
        // SetSelection sends no event, so the choice event a user's pick would send is built and
        // processed by hand.
        choice->SetSelection(item);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(item);
        choice->GetEventHandler()->ProcessEvent(event);
    }
    void ClickAspect(bool checked) {
        wxCheckBox* const box = m_panel->GetAspectBox();
        // As with the unit choice, SetValue alone does not notify the panel, so the checkbox event
        // is sent explicitly.
        box->SetValue(checked);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(checked);
        box->GetEventHandler()->ProcessEvent(event);
    }
    // Chooses the item of a common-size menu (0 pixel sizes, 1 print sizes).
    void ChooseCommonSize(int kind, const wxString& label) {
        int id = wxID_NONE;
        // Items are matched by label text without mnemonics. A label that is not found fails the
        // test, so no event with wxID_NONE is ever sent.
        for (const wxMenuItem* item : m_panel->GetSizesMenu(kind)->GetMenuItems())
            if (item->GetItemLabelText() == label) id = item->GetId();
        ASSERT_NE(id, wxID_NONE) << label;
        wxCommandEvent event(wxEVT_MENU, id);
        m_panel->GetEventHandler()->ProcessEvent(event);
    }
    static wxString Number(double value, int minDecimals, int maxDecimals) {
        // Formats a value the way the panel does, with between minDecimals and maxDecimals
        // decimals, so expected texts match exactly.
        return FormatNumber(value, 0, minDecimals, maxDecimals);
    }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
    int m_files = 0;
    wxFrame* m_frame = nullptr;
    apDestSizeView* m_view = nullptr;
    apDestSizePanel* m_panel = nullptr;
    TestSelection* m_selection = nullptr;
    wxUIActionSimulator m_sim;
};

TEST_F(DestSizePanelTest, NoDocumentLeavesThePanelDisabledAndEmpty) {
    Refresh();
    // With an empty selection, all five edits are blank and the size line shows a dash.
    EXPECT_FALSE(m_panel->IsEnabled());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Text(k), "") << k;
    EXPECT_EQ(m_panel->GetSizeText()->GetLabel(), "-");

    // Editing without a document changes nothing and does not fail.
    m_panel->ApplyEdit(Edit(kPW));
    m_panel->ApplyEdit(m_panel->GetAspectBox());
    EXPECT_FALSE(m_selection->IsModified());
}

TEST_F(DestSizePanelTest, NamesTooltipsAndControls) {
    EXPECT_EQ(m_panel->GetName(), "panel");
    EXPECT_EQ(m_view->GetPanel(), m_panel);
    wxCheckBox* box = m_panel->GetAspectBox();
    EXPECT_EQ(box->GetName(), "check");
    // The box is three-state so a mixed selection can show undetermined, but a user can only check
    // or clear it.
    EXPECT_TRUE(box->Is3State());
    EXPECT_FALSE(box->Is3rdStateAllowedForUser());
    EXPECT_TRUE(box->GetValue());
    EXPECT_EQ(box->GetToolTipText(),
              "Forces the width and height proportions to stay the same as the original image");
    for (int kind : {0, 1}) {
        EXPECT_EQ(m_panel->GetSizesButton(kind)->GetLabel(), ">");
        EXPECT_EQ(m_panel->GetSizesButton(kind)->GetName(), "button");
    }
    EXPECT_EQ(Edit(kPW)->GetEdit()->GetToolTipText(), "Specifies the new width of the image in pixel units");
    EXPECT_EQ(Choice(kRes)->GetToolTipText(), "Select the print resolution units");
    EXPECT_EQ(Choice(kPW)->GetCount(), 2u);
    EXPECT_EQ(Choice(kRW)->GetCount(), 6u);
    EXPECT_EQ(Choice(kRes)->GetCount(), 3u);
    EXPECT_EQ(Edit(kRes)->GetMax(), 38400);

    // The stored units the frame hands over at start.
    m_view->SetPixelUnit(kUnitPercent);
    m_view->SetPrintUnit(kUnitCentimetre);
    m_view->SetDensityUnit(kUnitDotsPerCentimetre);
    EXPECT_EQ(GetPixelUnitChoice(Choice(kPW)), kUnitPercent);
    EXPECT_EQ(GetLengthUnitChoice(Choice(kRW)), kUnitCentimetre);
    EXPECT_EQ(GetDensityUnitChoice(Choice(kRes)), kUnitDotsPerCentimetre);
}

TEST_F(DestSizePanelTest, TypedPixelWidthClearsByTheAspectBox) {
    // Runs the same width edit once with the aspect kept and once with it free. Source image 3000
    // × 2000 at 300 dpi.
    for (const bool checked : {true, false}) {
        m_selection->DeleteAll();
        FilterDoc* doc = AddDoc(3000, 2000, 300);
        doc->SetAspectMode(checked ? FilterDoc::kAspectInitial : FilterDoc::kAspectFree);
        // The stored height and print sizes are there to show which ones the width edit clears.
        Set(doc, kPH, 1000, kUnitPixels);
        Set(doc, kRW, 4, kUnitInch);
        Set(doc, kRH, 3, kUnitInch);
        SetUnitChoice(Choice(kRW), kUnitInch, kLengthKind);
        Refresh();
        ASSERT_EQ(m_panel->GetAspectBox()->GetValue(), checked);
        Type(kPW, "1500");
        ASSERT_TRUE(PumpUntil([&] { return doc->GetSizeValue(kPW) == 1500; })) << checked;
        EXPECT_EQ(doc->GetSizeUnit(kPW), kUnitPixels);
        EXPECT_EQ(doc->m_lastEditedSize, kPW);
        EXPECT_TRUE(m_selection->IsModified());
        // In both modes a typed pixel width clears the stored print width.
        EXPECT_FALSE(doc->IsSizeValueSet(kRW));
        EXPECT_EQ(Text(kPW), "1500");
        EXPECT_EQ(Text(kPH), "1000");
        if (checked) {
            // The width leads; everything else is derived and shown recomputed.
            EXPECT_FALSE(doc->IsSizeValueSet(kPH));
            EXPECT_FALSE(doc->IsSizeValueSet(kRH));
            EXPECT_EQ(doc->GetAspectMode(), FilterDoc::kAspectWidthLeads);
            // 1500 px at 300 dpi is 5 inches. The derived height of 1000 px (1500 × 2000 / 3000)
            // is 1000 / 300 = 10/3 inches.
            EXPECT_EQ(Text(kRW), Number(5, 0, 4));
            EXPECT_EQ(Text(kRH), Number(10.0 / 3, 0, 4));
            EXPECT_EQ(Text(kRes), "300");
        } else {
            // With a free aspect, the stored pixel and print heights stay as they were.
            EXPECT_EQ(doc->GetSizeValue(kPH), 1000);
            EXPECT_EQ(doc->GetSizeValue(kRH), 3);
            EXPECT_EQ(doc->GetAspectMode(), FilterDoc::kAspectFree);
        }
    }
}

TEST_F(DestSizePanelTest, ResolutionEditKeepsThePrintSize) {
    // 600 × 400 px at 72 dpi prints 600 / 72 ≈ 8.33 inches wide. Typing 144 dpi keeps those inches
    // and so doubles the pixels to 1200 × 800.
    FilterDoc* doc = AddDoc(3000, 2000, 72);
    doc->SetAspectMode(FilterDoc::kAspectFree);
    Set(doc, kPW, 600, kUnitPixels);
    Set(doc, kPH, 400, kUnitPixels);
    SetUnitChoice(Choice(kRW), kUnitInch, kLengthKind);
    Refresh();
    EXPECT_EQ(Text(kRes), "72");
    Type(kRes, "144");
    ASSERT_TRUE(PumpUntil([&] { return doc->GetSizeValue(kRes) == 144; }));
    EXPECT_EQ(doc->GetSizeUnit(kRes), kUnitDotsPerInch);
    EXPECT_DOUBLE_EQ(doc->GetSizeValue(kPW), 1200);
    EXPECT_DOUBLE_EQ(doc->GetSizeValue(kPH), 800);
    EXPECT_EQ(doc->m_lastEditedSize, kRes);
    EXPECT_EQ(Text(kPW), "1200");
    EXPECT_EQ(Text(kRW), Number(600.0 / 72, 0, 4));
}

TEST_F(DestSizePanelTest, ZeroPercentResolutionLeavesPixelsFinite) {
    FilterDoc* doc = AddDoc(3000, 2000, 72);
    doc->SetAspectMode(FilterDoc::kAspectFree);
    Set(doc, kPW, 600, kUnitPixels);
    Set(doc, kPH, 400, kUnitPixels);
    // The resolution is stored as 100 percent of the source's, and in that unit the edit allows 0.
    Set(doc, kRes, 100, kUnitDensityPercent);
    Refresh();
    ASSERT_EQ(GetDensityUnitChoice(Choice(kRes)), kUnitDensityPercent);
    EXPECT_EQ(Edit(kRes)->GetMin(), 0);
    Type(kRes, "0");
    ASSERT_TRUE(PumpUntil([&] { return doc->GetSizeValue(kRes) == 0; }));
    // The next edit divides by the old resolution, 0.
    Edit(kRes)->SetValueAndText(50, true);
    ASSERT_TRUE(PumpUntil([&] { return doc->GetSizeValue(kRes) == 50; }));
    // Going from 0 to 50 percent leaves the stored pixels at 600 × 400, and the output size stays
    // finite.
    EXPECT_EQ(doc->GetSizeValue(kPW), 600);
    EXPECT_EQ(doc->GetSizeValue(kPH), 400);
    uint32_t w = 0, h = 0;
    doc->GetOutputPixelSize(w, h);
    EXPECT_EQ(w, 600u);
    EXPECT_EQ(h, 400u);
}

TEST_F(DestSizePanelTest, UnitChoiceConvertsSetValues) {
    // 1500 of the 3000 source pixels is 50 percent. The height, derived because the width leads,
    // keeps no value but takes the same unit, and both show as 50 with one to two decimals.
    FilterDoc* doc = AddDoc(3000, 2000, 300);
    Set(doc, kPW, 1500, kUnitPixels);
    doc->SetAspectMode(FilterDoc::kAspectWidthLeads);
    Refresh();
    ChooseUnit(kPW, 1);  // percent
    EXPECT_DOUBLE_EQ(doc->GetSizeValue(kPW), 50);
    EXPECT_EQ(doc->GetSizeUnit(kPW), kUnitPercent);
    EXPECT_FALSE(doc->IsSizeValueSet(kPH));
    EXPECT_EQ(doc->GetSizeUnit(kPH), kUnitPercent);
    EXPECT_EQ(Text(kPW), Number(50, 1, 2));
    EXPECT_EQ(Text(kPH), Number(50, 1, 2));
    EXPECT_EQ(Edit(kPW)->GetUnit(), kUnitPercent);

    // The resolution into percent of the source's.
    Set(doc, kRes, 600, kUnitDotsPerInch);
    ChooseUnit(kRes, 2);
    EXPECT_DOUBLE_EQ(doc->GetSizeValue(kRes), 200);
    EXPECT_EQ(doc->GetSizeUnit(kRes), kUnitDensityPercent);
    EXPECT_EQ(doc->GetSizeUnit(FilterDoc::kResolutionHeight), kUnitDensityPercent);
    EXPECT_FALSE(doc->IsSizeValueSet(FilterDoc::kResolutionHeight));
}

TEST_F(DestSizePanelTest, UncheckingKeepsTheOutputSize) {
    // Each case stores one field, keeps the aspect, then unchecks the box. The partner must then
    // hold the value it showed, in the same unit, so the output pixel size does not change.
    const struct {
        int field;
        double value;
        int unit;
        bool emptyPartner;  // the partner field shows nothing
        // Expected partner for the 3000 × 2000 source: 1500 px wide gives 1000 px high, 1000 px
        // high gives 1500 px wide, and 10 inches wide gives 10 × 2000 / 3000 ≈ 6.67 inches high.
        double partner;
    } cases[] = {
        {kPW, 1500, kUnitPixels, false, 1000},
        {kPW, 1500, kUnitPixels, true, 1000},
        {kPW, 50, kUnitPercent, true, 50},
        {kRW, 10, kUnitInch, true, 10.0 * 2000 / 3000},
        {kPH, 1000, kUnitPixels, true, 1500},
    };
    for (const auto& c : cases) {
        m_selection->DeleteAll();
        FilterDoc* doc = AddDoc(3000, 2000, 300);
        doc->m_lastEditedSize = c.field;
        Set(doc, c.field, c.value, c.unit);
        doc->SetMaintainAspect(true);
        Refresh();
        uint32_t w0 = 0, h0 = 0;
        doc->GetOutputPixelSize(w0, h0);
        // Emptying the partner's text shows that its value comes from the document, not from what
        // the edit displays.
        if (c.emptyPartner) Edit(c.field ^ 1)->SetText("");
        ClickAspect(false);
        EXPECT_EQ(doc->GetAspectMode(), FilterDoc::kAspectFree) << c.field;
        EXPECT_NEAR(doc->GetSizeValue(c.field ^ 1), c.partner, 1e-9) << c.field << " " << c.emptyPartner;
        EXPECT_EQ(doc->GetSizeUnit(c.field ^ 1), c.unit);
        uint32_t w = 0, h = 0;
        doc->GetOutputPixelSize(w, h);
        EXPECT_EQ(w, w0);
        EXPECT_EQ(h, h0);
        EXPECT_FALSE(m_panel->GetAspectBox()->GetValue());
    }

    // Checking again lets the axis edited last lead.
    m_selection->DeleteAll();
    FilterDoc* doc = AddDoc(3000, 2000, 300);
    doc->SetAspectMode(FilterDoc::kAspectFree);
    // From a free 800 × 700 with the height edited last, checking the box makes the height lead
    // and derives the width as 700 × 3000 / 2000 = 1050.
    doc->m_lastEditedSize = kPH;
    Set(doc, kPW, 800, kUnitPixels);
    Set(doc, kPH, 700, kUnitPixels);
    Refresh();
    ClickAspect(true);
    EXPECT_EQ(doc->GetAspectMode(), FilterDoc::kAspectHeightLeads);
    EXPECT_FALSE(doc->IsSizeValueSet(kPW));
    EXPECT_EQ(Text(kPW), "1050");
}

TEST_F(DestSizePanelTest, CommonSizes) {
    // A print sheet is turned to the image's orientation. A4 becomes 297 × 210 mm on a 3000 × 2000
    // image but stays 210 × 297 on a 2000 × 3000 one, and Ledger becomes 11 × 17 inches on a
    // portrait image.
    const struct {
        int kind;
        const char* label;
        uint32_t width, height;
        int mode;  // the aspect mode before
        int field;  // the pair set
        double a, b;
        int unit;
        int modeAfter;
    } cases[] = {
        {1, "A4 Sheet (210 x 297 mm)", 3000, 2000, 3, kRW, 297, 210, kUnitMillimetre, 0},
        {1, "A4 Sheet (210 x 297 mm)", 2000, 3000, 1, kRW, 210, 297, kUnitMillimetre, 0},
        {1, "Ledger (17 x 11 inch)", 2000, 3000, 1, kRW, 11, 17, kUnitInch, 0},
        {1, "Original Size (100 x 100 percent)", 3000, 2000, 1, kPW, 100, 100, kUnitPercent, 1},
        {0, "Original Size (100 x 100 percent)", 3000, 2000, 0, kPW, 100, 100, kUnitPercent, 0},
        // Pixel sizes are never turned.
        {0, "Desktop (640 x 480 pixels)", 2000, 3000, 2, kPW, 640, 480, kUnitPixels, 0},
    };
    for (const auto& c : cases) {
        m_selection->DeleteAll();
        FilterDoc* doc = AddDoc(c.width, c.height, 300);
        doc->SetAspectMode(c.mode);
        // Both the pixel and print widths are stored first, so the checks can show that choosing a
        // size sets one pair and clears the other.
        Set(doc, kPW, 1234, kUnitPixels);
        Set(doc, kRW, 5, kUnitInch);
        Refresh();
        ChooseCommonSize(c.kind, c.label);
        const int other = c.field == kPW ? kRW : kPW;
        EXPECT_EQ(doc->GetSizeValue(c.field), c.a) << c.label;
        EXPECT_EQ(doc->GetSizeValue(c.field + 1), c.b) << c.label;
        EXPECT_EQ(doc->GetSizeUnit(c.field), c.unit);
        EXPECT_EQ(doc->GetSizeUnit(c.field + 1), c.unit);
        EXPECT_FALSE(doc->IsSizeValueSet(other));
        EXPECT_FALSE(doc->IsSizeValueSet(other + 1));
        // A sheet or pixel size ends in mode 0, shown as an unchecked box. Original Size keeps the
        // mode it had: 1 from the print menu and 0 from the pixel menu.
        EXPECT_EQ(doc->GetAspectMode(), c.modeAfter) << c.label;
        EXPECT_EQ(m_panel->GetAspectBox()->GetValue(), c.modeAfter != 0);
        // Percent shows at least one decimal, pixels show none, and other units show up to four.
        const int decimals = c.unit == kUnitPercent ? 1 : 0;
        EXPECT_EQ(Text(c.field), Number(c.a, decimals, c.unit == kUnitPixels ? 0 : 4));
        EXPECT_EQ(GetUnitChoice(Choice(c.field), c.field / 2), c.unit);
        if (c.unit == kUnitPixels) {
            uint32_t w = 0, h = 0;
            doc->GetOutputPixelSize(w, h);
            EXPECT_EQ(w, 640u);
            EXPECT_EQ(h, 480u);
        }
    }

    // An id that is no common size goes on unhandled.
    wxCommandEvent other(wxEVT_MENU, wxID_ABOUT);
    // ProcessEvent returns false, which shows the panel passed the id on.
    EXPECT_FALSE(m_panel->GetEventHandler()->ProcessEvent(other));
}

TEST_F(DestSizePanelTest, UncompressedSizeIsAtLeast24Bits) {
    // The output is 1000 × 1000 pixels. The first three formats are raised to 3 bytes per pixel:
    // 3,000,000 bytes / 1024² = 2.86 MB.
    const struct {
        int format;
        const char* text;
    } cases[] = {{10, "2.86 MB"}, {20, "2.86 MB"}, {2, "2.86 MB"}, {22, "3.81 MB"}};
    for (const auto& c : cases) {
        m_selection->DeleteAll();
        FilterDoc* doc = AddDoc(500, 400, 300, c.format);
        doc->SetAspectMode(FilterDoc::kAspectFree);
        Set(doc, kPW, 1000, kUnitPixels);
        Set(doc, kPH, 1000, kUnitPixels);
        Refresh();
        EXPECT_EQ(m_panel->GetSizeText()->GetLabel(), c.text) << c.format;
    }
}

TEST_F(DestSizePanelTest, SeveralDocumentsMerge) {
    // a and b differ in width (1000 and 1200) and in aspect mode but share a height of 500, so
    // only the height edit shows a value.
    FilterDoc* a = AddDoc(3000, 2000, 300);
    FilterDoc* b = AddDoc(4000, 2000, 300);
    a->SetAspectMode(FilterDoc::kAspectFree);
    b->SetAspectMode(FilterDoc::kAspectWidthLeads);
    Set(a, kPW, 1000, kUnitPixels);
    Set(a, kPH, 500, kUnitPixels);
    Set(b, kPW, 1200, kUnitPixels);
    Set(b, kPH, 500, kUnitPixels);
    Set(a, kRW, 20, kUnitCentimetre);
    Set(b, kRW, 8, kUnitInch);
    Refresh();
    EXPECT_TRUE(m_panel->IsEnabled());
    EXPECT_EQ(Text(kPW), "");
    EXPECT_EQ(Text(kPH), "500");
    // Differing units leave the print pair without a value or a unit of its own.
    EXPECT_EQ(Text(kRW), "");
    EXPECT_EQ(Text(kRH), "");
    EXPECT_EQ(m_panel->GetAspectBox()->Get3StateValue(), wxCHK_UNDETERMINED);
    // A selection that differs in size shows a dash instead of one uncompressed size.
    EXPECT_EQ(m_panel->GetSizeText()->GetLabel(), "-");

    Type(kPW, "800");

    // One typed value is written to every document in the selection.
    ASSERT_TRUE(PumpUntil([&] { return a->GetSizeValue(kPW) == 800 && b->GetSizeValue(kPW) == 800; }));
    EXPECT_EQ(Text(kPW), "800");
    EXPECT_FALSE(a->IsSizeValueSet(kRW));
    EXPECT_FALSE(b->IsSizeValueSet(kRW));
    // The first document keeps its free height, the second derives it.
    EXPECT_EQ(a->GetSizeValue(kPH), 500);
    // b derives its height as 800 × 2000 / 4000 = 400 while a keeps 500, so the merged height edit
    // shows nothing.
    EXPECT_FALSE(b->IsSizeValueSet(kPH));
    EXPECT_EQ(Text(kPH), "");
}

TEST_F(DestSizePanelTest, ControlsStayInsideTheirBoxesAtTheFittedSize) {
    // At its own minimum size, as the main window's column lays it out.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel);
    m_frame->SetSizerAndFit(sizer);
    PumpEvents(200);
    for (int kind : {0, 1}) EXPECT_TRUE(m_panel->GetSizesButton(kind)->IsShownOnScreen());
    EXPECT_EQ(testsupport::FindClippedChild(m_frame), "");
    // The size's caption and its value do not touch.
    EXPECT_GE(m_panel->GetSizeText()->GetPosition().x, m_panel->GetSizeCaption()->GetRect().GetRight() + 3);
}

TEST_F(DestSizePanelTest, Screenshot) {
    FilterDoc* doc = AddDoc(3000, 2000, 300);
    Set(doc, kPW, 1500, kUnitPixels);
    doc->SetAspectMode(FilterDoc::kAspectWidthLeads);
    Refresh();
    // The client area is set to the panel's minimum size plus 40 pixels of width before the
    // picture is saved.
    m_frame->SetClientSize(m_panel->GetSizer()->GetMinSize() + wxSize(40, 0));
    PumpEvents(200);
    EXPECT_FALSE(testsupport::SaveScreenshot(m_frame, "destsize_panel").empty());
}

}  // namespace
