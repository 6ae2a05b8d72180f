/*
 * Tests FilterDoc's output size solver, its size and aspect bookkeeping, its output naming and its
 * source opening, on synthetic sources written to a temporary folder. The fixture builds on
 * EngineTest and registers the synth and host codecs after resetting the source caches.
 * WriteSource numbers each file, so no two opens share a path, and Open writes the spec's width,
 * height and resolution into that file before opening it. TearDown restores the static maximum
 * pixel size to 30000, since one test changes it.
 */
#include "common/filterdoc.h"

#include <gtest/gtest.h>
#include <wx/cmdproc.h>
#include <wx/log.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "libs/wxkr/units.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;

class JobDocumentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        RegisterFormatCodec(imagetest::CreateHostCodec);
    }
    void TearDown() override {
        FilterDoc::SetMaxPixelSize(30000);
        ResetSourceImageCaches();
        EngineTest::TearDown();
    }
    // A new generated source file (each open of a document gets its own).
    std::string WriteSource() { return imagetest::WriteSynthFile(m_dir, "source" + std::to_string(m_files++) + ".syn"); }
    // The document over a new source of that size and resolution.
    void Open(FilterDoc& doc, uint32_t width, uint32_t height, double dpi) {
        Synth().width = width;
        Synth().height = height;
        Synth().resolution = dpi;
        ASSERT_TRUE(doc.OpenImage(WriteSource(), ""));
    }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
    int m_files = 0;
};

TEST_F(JobDocumentTest, SolverCasesFromTheSizeRules) {
    {
        FilterDoc doc;
        Open(doc, 1000, 600, 300);
        uint32_t w = 0, h = 0;
        // Nothing set: the output is the source size at the source resolution, which counts as 100
        // in density percent.
        doc.GetOutputPixelSize(w, h);
        EXPECT_EQ(w, 1000u);
        EXPECT_EQ(h, 600u);
        EXPECT_DOUBLE_EQ(doc.GetOutputResolution(kUnitDotsPerInch), 300);
        EXPECT_DOUBLE_EQ(doc.GetOutputResolution(kUnitDensityPercent), 100);
    }
    {
        FilterDoc doc;
        Open(doc, 1000, 600, 300);
        doc.SetPixelWidth(200, kUnitPercent);
        doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
        uint32_t w = 0, h = 0;
        // 200 % of the width with the width leading gives 2000 px, and the height follows at the
        // same factor, 600 x 2 = 1200.
        doc.GetOutputPixelSize(w, h);
        EXPECT_EQ(w, 2000u);
        EXPECT_EQ(h, 1200u);
        double percent = 0, pixels = 0, length = -1;
        // The five pointer slots are pixel width, pixel height, print width, print height and
        // resolution, each followed by its unit; null slots are skipped.
        doc.ComputeOutputSize(&percent, kUnitPercent, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        doc.ComputeOutputSize(&pixels, kUnitPixels, &length, kUnitInch, nullptr, 0, nullptr, 0, nullptr, 0);
        EXPECT_DOUBLE_EQ(percent, 200);
        EXPECT_DOUBLE_EQ(pixels, 2000);
        EXPECT_DOUBLE_EQ(length, 0);  // a pixel value asked in a length unit
    }
    {
        FilterDoc doc;
        Open(doc, 1000, 500, 72);
        doc.SetPixelWidth(3000, kUnitPixels);
        doc.SetPrintWidth(10, kUnitInch);
        doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
        uint32_t w = 0, h = 0;
        // 3000 px over 10 in gives 300 dpi; the height follows the width's factor of 3, 500 x 3 =
        // 1500 px, which at 300 dpi prints 5 in.
        doc.GetOutputPixelSize(w, h);
        EXPECT_EQ(w, 3000u);
        EXPECT_EQ(h, 1500u);
        EXPECT_DOUBLE_EQ(doc.GetOutputResolution(kUnitDotsPerInch), 300);
        double printHeight = 0;
        doc.ComputeOutputSize(nullptr, 0, nullptr, 0, nullptr, 0, &printHeight, kUnitInch, nullptr, 0);
        EXPECT_DOUBLE_EQ(printHeight, 5);
    }
    {
        FilterDoc doc;
        Open(doc, 1000, 800, 300);
        // Written straight into the arrays, past the setters; a resolution twice the source's
        // doubles both axes, 1000 x 800 to 2000 x 1600.
        doc.m_sizeValues[FilterDoc::kResolutionWidth] = 600;
        doc.m_sizeUnits[FilterDoc::kResolutionWidth] = kUnitDotsPerInch;
        doc.SetAspectMode(FilterDoc::kAspectFree);
        uint32_t w = 0, h = 0;
        doc.GetOutputPixelSize(w, h);
        EXPECT_EQ(w, 2000u);
        EXPECT_EQ(h, 1600u);
    }
}

TEST_F(JobDocumentTest, ClampingRoundingAndLargeOutputs) {
    FilterDoc doc;
    Open(doc, 1000, 500, 72);
    doc.SetAspectMode(FilterDoc::kAspectFree);
    // Raised so that only the 5e7 case reaches the limit.
    FilterDoc::SetMaxPixelSize(1000000);
    const struct {
        double width;
        uint32_t pixels;
        bool large;
    } cases[] = {{0.2, 1, false},           {5e7, 1000000, true},     {1999.9999995, 2000, false},
                 {2000.0000005, 2000, false}, {2000.01, 2001, false}, {65500, 65500, false},
                 {65501, 65501, true}};
    // Widths below one pixel give 1, values a hair either side of 2000 give 2000 while 2000.01
    // goes up to 2001, and the large flag turns on between 65500 and 65501.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        doc.SetPixelWidth(c.width, kUnitPixels);
        uint32_t w = 0, h = 0;
        doc.GetOutputPixelSize(w, h);
        EXPECT_EQ(w, c.pixels);
        EXPECT_EQ(h, 500u);
        EXPECT_EQ(doc.IsOutputLarge(), c.large);
    }
    // Lowering the limit clamps the last case's 65501 to 30000 without setting a new width.
    FilterDoc::SetMaxPixelSize(30000);
    uint32_t w = 0, h = 0;
    doc.GetOutputPixelSize(w, h);
    EXPECT_EQ(w, 30000u);
}

TEST_F(JobDocumentTest, HostileValuesStillGiveFiniteSizes) {
    // Asks every output at once and requires finite values, at least one pixel each way and a
    // positive resolution.
    auto expectSane = [](const FilterDoc& doc) {
        double pw = 0, ph = 0, iw = 0, ih = 0, res = 0;
        doc.ComputeOutputSize(&pw, kUnitPixels, &ph, kUnitPixels, &iw, kUnitInch, &ih, kUnitInch, &res,
                              kUnitDotsPerInch);
        for (double v : {pw, ph, iw, ih, res}) EXPECT_TRUE(std::isfinite(v)) << v;
        EXPECT_GE(pw, 1);
        EXPECT_GE(ph, 1);
        EXPECT_GT(res, 0);
    };
    {
        // A print width of 0 next to a pixel width: no infinite resolution.
        FilterDoc doc;
        Open(doc, 1000, 500, 72);
        doc.SetPixelWidth(1000, kUnitPixels);
        doc.SetPrintWidth(0, kUnitInch);
        doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
        expectSane(doc);
        // The zero print width is left out of the solve, so the resolution stays the source's 72
        // dpi.
        EXPECT_DOUBLE_EQ(doc.GetOutputResolution(kUnitDotsPerInch), 72);
        // Non-finite values are refused.
        doc.SetPixelWidth(NAN, kUnitPercent);
        doc.SetPrintHeight(INFINITY, kUnitInch);
        // The refused width keeps its earlier 1000 px and its pixel unit, and the refused height
        // is never set.
        EXPECT_EQ(doc.GetSizeValue(FilterDoc::kPixelWidth), 1000);
        EXPECT_EQ(doc.GetPixelWidthUnit(), kUnitPixels);
        EXPECT_FALSE(doc.IsSizeValueSet(FilterDoc::kPrintHeight));
    }
    {
        // No resolution in the source counts as 72 dpi; a source without
        // pixels divides 0 by 0 under an aspect mode.
        FilterDoc doc;
        Open(doc, 1000, 500, 0);
        doc.SetPrintWidth(2, kUnitInch);
        expectSane(doc);
        uint32_t w = 0, h = 0;
        doc.GetOutputPixelSize(w, h);
        // 2 in at the assumed 72 dpi is 144 px.
        EXPECT_EQ(w, 144u);
        FilterDoc empty;
        Open(empty, 0, 0, 0);
        // All four aspect modes are tried on the empty source, each after a 50 % width.
        for (int mode : {0, 1, 2, 3}) {
            empty.SetAspectMode(mode);
            empty.SetPixelWidth(50, kUnitPercent);
            expectSane(empty);
        }
    }
}

TEST_F(JobDocumentTest, AspectAndAxes) {
    FilterDoc doc;
    doc.SetPixelWidth(100, kUnitPercent);
    doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
    // Swapping moves the 100 % width value to the height and turns width-leads into height-leads.
    doc.SwapSizeAxes();
    EXPECT_EQ(doc.GetSizeValue(FilterDoc::kPixelHeight), 100);
    EXPECT_EQ(doc.GetPixelHeightUnit(), kUnitPercent);
    EXPECT_FALSE(doc.IsSizeValueSet(FilterDoc::kPixelWidth));
    EXPECT_EQ(doc.GetPixelWidthUnit(), kUnitPercent);  // the unit of an unset value stays
    EXPECT_EQ(doc.GetAspectMode(), FilterDoc::kAspectHeightLeads);
    EXPECT_EQ(doc.GetPrintWidthUnit(), kUnitNone);  // a pair with nothing set is left alone

    // The last edited value decides which axis leads.
    doc.SetPixelWidth(300, kUnitPixels);
    doc.SetPrintHeight(4, kUnitInch);
    // Print height was edited last, so keeping the aspect makes the height lead and clears the
    // pixel width that would conflict; turning it off leaves free mode.
    doc.m_lastEditedSize = FilterDoc::kPrintHeight;
    doc.SetMaintainAspect(true);
    EXPECT_EQ(doc.GetAspectMode(), FilterDoc::kAspectHeightLeads);
    EXPECT_FALSE(doc.IsSizeValueSet(FilterDoc::kPixelWidth));
    EXPECT_TRUE(doc.IsSizeValueSet(FilterDoc::kPrintHeight));
    doc.SetMaintainAspect(false);
    EXPECT_EQ(doc.GetAspectMode(), FilterDoc::kAspectFree);

    // The template's document gives a unit to both values of its pair.
    ResampleJobMain paired;
    paired.SetPrintWidth(5, kUnitCentimetre);
    EXPECT_EQ(paired.GetPrintHeightUnit(), kUnitCentimetre);
    // A value set without a unit keeps the unit already on its pair; the pixel pair, never
    // touched, has none.
    paired.SetPrintHeight(2, kUnitNone);
    EXPECT_EQ(paired.GetPrintHeightUnit(), kUnitCentimetre);
    EXPECT_FALSE(paired.HasPixelWidthUnit());
}

TEST_F(JobDocumentTest, SizeConsistency) {
    FilterDoc doc;
    EXPECT_FALSE(doc.IsReady());  // no method, no file
    doc.SetFilter(Register());
    doc.SetFilename("/pictures/a.tif");
    EXPECT_TRUE(doc.IsSizeConsistent());  // nothing set
    const int kW = FilterDoc::kPixelWidth, kH = FilterDoc::kPixelHeight, kPW = FilterDoc::kPrintWidth,
              kPH = FilterDoc::kPrintHeight, kR = FilterDoc::kResolutionWidth;
    const struct {
        std::vector<int> set;
        int mode;
        bool consistent;
    } cases[] = {
        {{kW, kH, kPW, kPH, kR}, 3, false},  // all four sizes and a resolution
        {{kW, kPW, kH, kR}, 3, false},       // width twice with a resolution
        {{kH, kPH, kW, kR}, 3, false},       // height twice with a resolution
        {{kW, kH}, 0, true},   {{kR}, 0, true},     {{kW}, 0, false},
        {{kW}, 1, true},       {{kW, kH}, 1, false}, {{kPH}, 2, true},
        {{kW, kPH}, 2, false}, {{kW, kPW}, 3, true},
    };
    // Each case starts from cleared sizes, sets the listed values to 10 in a unit fitting their
    // kind (pixels for indexes below 2, dots per inch for the resolution, inches for the rest) and
    // then asks whether they fit the mode.
    for (const auto& c : cases) {
        doc.ResetSize();
        for (int index : c.set) {
            doc.m_sizeValues[index] = 10;
            doc.m_sizeUnits[index] = index == kR ? kUnitDotsPerInch : index < 2 ? kUnitPixels : kUnitInch;
        }
        doc.SetAspectMode(c.mode);
        EXPECT_EQ(doc.IsSizeConsistent(), c.consistent) << "mode " << c.mode << ", " << c.set.size() << " set";
    }
}

TEST_F(JobDocumentTest, OutputSettings) {
    FilterDoc doc;
    // Exactly one leading dot is dropped, so "..tif" keeps its second dot.
    doc.SetOutputFormat(".tif");
    EXPECT_EQ(doc.GetOutputFormat(), "tif");
    doc.SetOutputFormat("..tif");
    EXPECT_EQ(doc.GetOutputFormat(), ".tif");

    const std::string existing = m_dir.File("out.png");
    testsupport::WriteFileBytes(existing, "x");
    doc.SetOutputFileName(wxFileName(existing));
    EXPECT_EQ(doc.GetOutputPath(), existing);
    // The existence check follows the format: the existing out.png counts for png but not once the
    // format is "plugin".
    doc.SetOutputFormat("png");
    EXPECT_TRUE(doc.OutputFileExists());
    doc.SetOutputFormat("plugin");
    EXPECT_FALSE(doc.OutputFileExists());

    const std::string source = WriteSource();
    // Opening a source makes its path the output path and its file name the suggested name.
    ASSERT_TRUE(doc.OpenImage(source, ""));
    EXPECT_EQ(doc.GetOutputPath(), source);
    EXPECT_EQ(doc.GetSuggestedOutputName().GetFullPath(), "source0.syn");
    // The unset pixel width formats as -1.
    EXPECT_EQ(doc.FormatSizeValue(FilterDoc::kPixelWidth, 0, 2), "-1");

    FilterDoc host;
    // The host image opens by the "plugin" name and type and has no valid source file time.
    ASSERT_TRUE(host.OpenImage("plugin", "plugin"));
    host.SetSuggestedOutputName(wxFileName("Untitled.tif"));
    EXPECT_EQ(host.GetSuggestedOutputName().GetFullName(), "Untitled.tif");
    EXPECT_FALSE(host.GetSourceFileTime().IsValid());
    EXPECT_TRUE(host.GetImage().IsOpen());
}

TEST_F(JobDocumentTest, FailedOpensAreRetriedOnlyForAChangedFile) {
    // Suppresses wx logging for the test, since the failed open may report.
    wxLogNull quiet;
    const std::string path = m_dir.File("late.syn");
    testsupport::WriteFileBytes(path, "NOTYET");
    FilterDoc doc;
    EXPECT_FALSE(doc.OpenImage(path, ""));
    // Asking IsOpen retries a failed open only when the file's modification time differs from the
    // one at the failure, so the time is put back after the rewrite.
    const auto time = std::filesystem::last_write_time(path);
    testsupport::WriteFileBytes(path, "SYNTH");
    std::filesystem::last_write_time(path, time);
    EXPECT_FALSE(doc.GetImage().IsOpen());  // same time: not tried again
    std::filesystem::last_write_time(path, time + std::chrono::seconds(10));
    EXPECT_TRUE(doc.GetImage().IsOpen());

    // The host image is never retried.
    FilterDoc host;
    EXPECT_FALSE(host.OpenImage("plugin", "nothing"));
    // Registering a codec for the "nothing" type after the failure still does not reopen the host
    // image.
    RegisterFormatCodec([]() -> FormatCodec* { return new imagetest::SynthCodec("nothing", true); });
    EXPECT_FALSE(host.GetImage().IsOpen());
}

TEST_F(JobDocumentTest, PreviewKeyFollowsCropAndReload) {
    FilterDoc doc;
    doc.SetFilter(Register());
    Open(doc, 100, 50, 72);
    const FloatRect source(0, 0, 50, 50);
    const IntRect dest(0, 0, 100, 100);
    apImageTransform& t = doc.GetImage().GetTransform();
    t.SetCrop(FloatRect(0, 0, 0.5f, 1));
    // The key changes with the crop and comes back for the same crop, but after a reopen the same
    // crop gives a new key.
    const int32_t left = doc.ComputePreviewKey(source, dest);
    t.SetCrop(FloatRect(0.5f, 0, 0.5f, 1));
    const int32_t right = doc.ComputePreviewKey(source, dest);
    EXPECT_NE(left, right);
    t.SetCrop(FloatRect(0, 0, 0.5f, 1));
    EXPECT_EQ(doc.ComputePreviewKey(source, dest), left);
    ASSERT_TRUE(doc.ReopenImage());
    doc.GetImage().GetTransform().SetCrop(FloatRect(0, 0, 0.5f, 1));
    EXPECT_NE(doc.ComputePreviewKey(source, dest), left);
}

// A view that counts its destruction in a caller's int, to tell whether DeleteAllViews destroyed
// views or only detached them.
class CountingView : public wxView {
public:
    explicit CountingView(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingView() override { ++m_destroyed; }
    void OnDraw(wxDC*) override {}

private:
    int& m_destroyed;
};

TEST_F(JobDocumentTest, ToolkitDocument) {
    // The class is known to wx's dynamic class system as ResampleJobMain and is a FilterDoc.
    wxObject* created = wxCreateDynamicObject("ResampleJobMain");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsKindOf(wxCLASSINFO(FilterDoc)));
    delete created;

    wxDocument owner;
    auto* doc = new FilterDoc;
    EXPECT_EQ(doc->GetAspectMode(), FilterDoc::kAspectInitial);
    EXPECT_EQ(doc->GetSelection().kind, SelectionRect::kPixels);
    doc->SetOwnerDocument(&owner);
    // Clearing the modified flag leaves the owner clean, while setting it marks the owner too.
    doc->Modify(false);
    EXPECT_FALSE(owner.IsModified());
    doc->Modify(true);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(owner.IsModified());
    EXPECT_TRUE(doc->OnSaveModified());
    EXPECT_TRUE(doc->OnCreate("", 0));
    wxCommandProcessor* processor = doc->OnCreateCommandProcessor();
    // -1 as the maximum means the processor keeps an unlimited history.
    EXPECT_EQ(processor->GetMaxCommands(), -1);
    delete processor;

    int destroyed = 0;
    auto* a = new CountingView(destroyed);
    auto* b = new CountingView(destroyed);
    a->SetDocument(doc);
    b->SetDocument(doc);
    // DeleteAllViews empties the document's view list without destroying either view.
    EXPECT_TRUE(doc->DeleteAllViews());
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(doc->GetViews().empty());
    // The views forget the document before they go, so it is not deleted
    // with its last view.
    a->SetDocument(nullptr);
    b->SetDocument(nullptr);
    delete a;
    delete b;
    EXPECT_EQ(destroyed, 2);
    delete doc;
}

}  // namespace
