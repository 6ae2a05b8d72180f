// The unattended export's reading of a job line: the line a document writes,
// applied to a fresh document of the same image, writes the same line again.
#include <gtest/gtest.h>

#include <wx/cmdproc.h>

#include <memory>

#include "common/filterdoc.h"
#include "common/resamplers/filter.h"
#include "common/resamplers/filterregistry.h"
#include "libs/wxkr/units.h"
#include "pro/testexport.h"
#include "tests/pro/gui/app_start.h"

namespace {

// The edits' history holds the image's pixels: it goes with the document.
struct DocDeleter {
    void operator()(FilterDoc* doc) const {
        if (wxCommandProcessor* processor = doc->GetCommandProcessor()) processor->ClearCommands();
        delete doc;
    }
};
using DocPtr = std::unique_ptr<FilterDoc, DocDeleter>;

DocPtr OpenFresh(TesselApp& app) {
    // Not owned by the window's batch document, so their edits start no preview.
    DocPtr doc(app.CreateDocument(nullptr));
    if (!doc || !doc->OpenImage(TesselApp::GetHostFormatName(), TesselApp::GetHostFormatName()) ||
        !doc->GetImage().Prepare(PixelFormat()))
        return nullptr;
    std::unique_ptr<Filter> method(CreateFilterInstance(-1));
    doc->SetFilter(method.get());
    return doc;
}

// Applies the document's own line to a fresh document and compares.
void ExpectRoundTrip(TesselApp& app, const FilterDoc& doc, const char* what) {
    const wxString line = doc.GetCommandLine();
    DocPtr fresh = OpenFresh(app);
    ASSERT_TRUE(fresh) << what;
    wxString output, format, error;
    ASSERT_TRUE(ApplyJobCommandLine(*fresh, line + " -o \"out.tif\"", output, format, error))
        << what << ": " << error << "\n" << line;
    EXPECT_EQ(fresh->GetCommandLine(), line) << what;
    EXPECT_EQ(output, "out.tif");
    EXPECT_EQ(format, "tif");
}

TEST(JobLineTest, DocumentLineReadsBackToTheSameLine) {
    protest::RunStart([](TesselApp& app, MainFrame&) {
        // The extra documents share the window's source caches: no render may
        // read them meanwhile (nothing restarts it while this runs).
        app.StopPreview();
        // The 40 x 24 host image: a quarter of each side falls on whole pixels.
        DocPtr doc = OpenFresh(app);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(doc->Crop(SelectionRect::MakeRelativeCopy(FloatRect(0.25f, 0.25f, 0.5f, 0.5f))));
        ASSERT_TRUE(doc->FlipHorizontal(nullptr));
        ASSERT_TRUE(doc->RotateRight(nullptr));
        doc->ResetSize();
        doc->SetPrintWidth(12.5, kUnitCentimetre);
        doc->m_sizeValues[FilterDoc::kResolutionWidth] = 300;
        doc->m_sizeUnits[FilterDoc::kResolutionWidth] = kUnitDotsPerInch;
        doc->m_sizeValues[FilterDoc::kResolutionHeight] = 240;
        doc->m_sizeUnits[FilterDoc::kResolutionHeight] = kUnitDotsPerInch;
        ExpectRoundTrip(app, *doc, "edits, print width, two resolutions");

        // Every method by key, its settings changed where it takes them.
        int withSettings = 0;
        for (int64_t i = 0; i < GetFilterCount(); ++i) {
            std::unique_ptr<Filter> method(CreateFilterInstance(i));
            ASSERT_TRUE(method);
            method->FromCommandLine("-in 4");
            if (!method->ToCommandLine(false).empty()) ++withSettings;
            doc->SetFilter(method.get());
            doc->ResetSize();
            doc->SetPixelWidth(150, kUnitPercent);
            doc->SetPixelHeight(31, kUnitPixels);
            ExpectRoundTrip(app, *doc, method->GetKey().utf8_str());
        }
        EXPECT_GT(withSettings, 0);
    });
}

TEST(JobLineTest, BadLinesAreRefusedWithTheReason) {
    protest::RunStart([](TesselApp& app, MainFrame&) {
        app.StopPreview();
        DocPtr doc = OpenFresh(app);
        ASSERT_TRUE(doc);
        const struct {
            const char* line;
            const char* reason;
        } cases[] = {
            {"-i \"plugin\" --sharpness 3", "sharpness"},
            {"-o \"x.tif\"", "input"},
            {"-i \"plugin\" -w 20furlong", "bad size value"},
            {"-i \"plugin\" --crop=\"0.5;0.5;0.5\"", "bad crop value"},
            {"-i \"plugin\" --crop=\"0;0;2;1\"", "bad crop value"},
            {"-i \"plugin\" --rotate=\"ninety\"", "bad rotate value"},
            {"-i \"plugin\" -m nosuchmethod", "unknown method"},
        };
        for (const auto& c : cases) {
            wxString output, format, error;
            EXPECT_FALSE(ApplyJobCommandLine(*doc, c.line, output, format, error)) << c.line;
            EXPECT_NE(error.Find(c.reason), wxNOT_FOUND) << c.line << ": " << error;
        }
    });
}

}  // namespace
