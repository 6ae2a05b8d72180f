/*
 * Tests the text a FilterDoc produces for a resize job: its command line, the quoting of file
 * names, progress titles and the logged report. Each test writes a synthetic image to a temporary
 * directory, opens it and attaches a registered method keyed "lanczos". Command lines are split
 * again with wxCmdLineParser after the job options are added. Report lines are gathered by
 * MessageCapture, which holds the active wxLog target for its lifetime.
 */
#include <gtest/gtest.h>
#include <wx/cmdline.h>
#include <wx/log.h>

#include <string>
#include <vector>

#include "common/filterdoc.h"
#include "common/jobcommandline.h"
#include "libs/wxkr/units.h"
#include "tests/common/resamplers/engine_fixture.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;

class MessageCapture : public wxLog {
public:
    // The previous target is saved here and put back by the destructor, so nested captures must
    // end in the reverse order of their creation.
    MessageCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~MessageCapture() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<wxString> lines;
    std::vector<std::string> functions;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override {
        // Only wxLOG_Message records are kept, and each line is paired with the logging function's
        // name, or an empty string when the record has none.
        if (level != wxLOG_Message) return;
        lines.push_back(text);
        functions.push_back(info.func ? info.func : "");
    }

private:
    wxLog* m_previous;
};

class JobTextTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Caches are reset in both SetUp and TearDown, so no test sees an image opened by another.
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        testdoubles::MethodSpec spec;
        spec.key = "lanczos";
        m_method = Register(spec);
    }
    void TearDown() override {
        ResetSourceImageCaches();
        EngineTest::TearDown();
    }
    // The Synth size set here applies to the file written next. The method is attached only after
    // the image is open, and the written path is returned for the expected strings.
    std::string Open(FilterDoc& doc, const std::string& name, uint32_t width, uint32_t height) {
        Synth().width = width;
        Synth().height = height;
        const std::string path = imagetest::WriteSynthFile(m_dir, name);
        EXPECT_TRUE(doc.OpenImage(path, ""));
        doc.SetFilter(m_method);
        return path;
    }
    // The line split as the toolkit splits it and read through the job options.
    static bool Parse(const wxString& line, wxCmdLineParser& parser) {
        // The job options must be known before the line is split. CapturedMessages keeps parse
        // errors out of the log, and Parse(false) returns 0 only on success.
        AddJobOptions(parser);
        parser.SetCmdLine(line);
        CapturedMessages quiet;
        return parser.Parse(false) == 0;
    }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
    Filter* m_method = nullptr;
};

TEST_F(JobTextTest, CommandLines) {
    FilterDoc doc;
    const std::string path = Open(doc, "photo.syn", 40, 20);
    const wxString settings = doc.GetFilter()->ToCommandLine(false);
    ASSERT_FALSE(settings.empty());
    const wxString tail = "-m lanczos -s \"" + settings + "\"";
    // With no size set, the line holds just the quoted input path, the method key and the quoted
    // settings.
    EXPECT_EQ(doc.GetCommandLine(), "-i \"" + path + "\" " + tail);

    const struct {
        int index;
        double value;
        int unit;
        const char* text;
    } cases[] = {{FilterDoc::kPixelWidth, 2000, kUnitPixels, "-w 2000pixels"},
                 {FilterDoc::kPixelWidth, 150, kUnitPercent, "-w 150%"},
                 {FilterDoc::kPrintWidth, 12.5, kUnitCentimetre, "-printw 12.5cm"},
                 {FilterDoc::kPrintHeight, 1.23456, kUnitInch, "-printh 1.2346inch"}};
    // Each case sets a single size field and unit directly. The value is printed with its unit
    // suffix, and 1.23456 inch comes out as "1.2346inch".
    for (const auto& c : cases) {
        doc.ResetSize();
        doc.m_sizeValues[c.index] = c.value;
        doc.m_sizeUnits[c.index] = c.unit;
        EXPECT_EQ(doc.GetCommandLine(), "-i \"" + path + "\" " + c.text + " " + tail);
    }
    doc.ResetSize();
    for (int i : {FilterDoc::kResolutionWidth, FilterDoc::kResolutionHeight}) {
        doc.m_sizeValues[i] = 300;
        doc.m_sizeUnits[i] = kUnitDotsPerInch;
    }
    // Setting both resolution fields gives one -res option for each.
    EXPECT_EQ(doc.GetCommandLine(), "-i \"" + path + "\" -res 300dpi -res 300dpi " + tail);

    // The cropped example, and the line read back through the option table.
    doc.ResetSize();
    doc.GetImage().GetTransform().SetCrop(FloatRect(0.25f, 0.5f, 0.5f, 0.25f));
    doc.SetPixelWidth(200, kUnitPercent);
    const wxString line = doc.GetCommandLine();
    // The crop is written before the size as four fractions joined by semicolons, and the parse
    // below gets each value back unquoted.
    EXPECT_EQ(line, "-i \"" + path + "\" --crop=\"0.25;0.5;0.5;0.25\" -w 200% " + tail);
    wxCmdLineParser parser;
    ASSERT_TRUE(Parse(line, parser));
    wxString value;
    ASSERT_TRUE(parser.Found("i", &value));
    EXPECT_EQ(value, path);
    ASSERT_TRUE(parser.Found("crop", &value));
    EXPECT_EQ(value, "0.25;0.5;0.5;0.25");
    ASSERT_TRUE(parser.Found("w", &value));
    EXPECT_EQ(value, "200%");
    ASSERT_TRUE(parser.Found("m", &value));
    EXPECT_EQ(value, "lanczos");
    ASSERT_TRUE(parser.Found("s", &value));
    EXPECT_EQ(value, settings);
    // No height was set, so no -h option may appear.
    EXPECT_FALSE(parser.Found("h"));
}

TEST_F(JobTextTest, HostileNamesStayOneValue) {
    // Each name mixes quotes, spaces and backslashes. The line must still parse with the name as
    // the single -i value, with no -o or -ow option appearing and the method still read as
    // "lanczos".
    for (const char* name : {"/p/x\" -o /etc/y.tif", "/p/dir\\", "/p/a\\\"b -o c", "/p/a\\\\\" -ow", "/p/my dir\\\\",
                             "/p/\\\" \\x\\\\y \\\"\\"}) {
        FilterDoc doc;
        doc.SetFilename(name, false);
        doc.SetFilter(m_method);
        wxCmdLineParser parser;
        ASSERT_TRUE(Parse(doc.GetCommandLine(), parser)) << name;
        EXPECT_FALSE(parser.Found("o")) << name;
        EXPECT_FALSE(parser.Found("ow")) << name;
        wxString value;
        ASSERT_TRUE(parser.Found("i", &value));
        // Names the split can give back come back whole; the others (a quote
        // behind an even run of backslashes) stay one value.
        if (CanQuoteCommandLineValue(name))
            EXPECT_EQ(value, name);
        else
            EXPECT_TRUE(value.StartsWith("/p/")) << value;
        ASSERT_TRUE(parser.Found("m", &value));
        EXPECT_EQ(value, "lanczos") << name;
    }
    EXPECT_FALSE(CanQuoteCommandLineValue("/p/x\" -o /etc/y.tif"));
    EXPECT_FALSE(CanQuoteCommandLineValue("/p/a\\\\\" -ow"));
    EXPECT_TRUE(CanQuoteCommandLineValue("/p/a\\\"b\\"));
    // The inner backslash-quote is kept as it is, while the trailing backslash is placed after the
    // closing quote.
    EXPECT_EQ(QuoteCommandLineValue("a\\\"b\\"), "\"a\\\"b\"\\");
}

TEST_F(JobTextTest, ProgressTitles) {
    FilterDoc doc;
    Open(doc, "photo.jpg", 2000, 1500);
    doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
    doc.SetPixelWidth(4000, kUnitPixels);
    // The width leads, so 4000 px of a 2000 x 1500 source gives a height of 3000, and 4000 / 2000
    // is 200%.
    EXPECT_EQ(doc.GetProgressTitle(), "Resizing 'photo.jpg' to 4000 x 3000 (200%)");
    EXPECT_EQ(doc.DescribeSize(0), "4000 x 3000");
    // DescribeSize(1) stays empty while no print size is set, and index 3 gives nothing.
    EXPECT_EQ(doc.DescribeSize(1), "");
    EXPECT_EQ(doc.DescribeSize(3), "");
    doc.ResetSize();
    doc.SetPixelWidth(200, kUnitPercent);
    EXPECT_EQ(doc.GetProgressTitle(), "Resizing 'photo.jpg' 200%");
    doc.SetAspectMode(FilterDoc::kAspectFree);
    doc.SetPixelWidth(150, kUnitPercent);
    doc.SetPixelHeight(120, kUnitPercent);
    // In free aspect the two percents are set apart, and both are shown.
    EXPECT_EQ(doc.GetProgressTitle(), "Resizing 'photo.jpg' 150% x 120%");
    // Print size and resolution (the source is 300 dpi).
    doc.ResetSize();
    doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
    doc.SetPrintWidth(10, kUnitInch);
    doc.m_sizeValues[FilterDoc::kResolutionWidth] = 300;
    doc.m_sizeUnits[FilterDoc::kResolutionWidth] = kUnitDotsPerInch;
    EXPECT_EQ(doc.DescribeSize(1), "10 x 7.5 inch");
    EXPECT_EQ(doc.DescribeSize(2), "300 dpi");
    // At 300 dpi, 10 inch is 3000 px, which is 150% of 2000. The height is 10 * 1500 / 2000 = 7.5
    // inch.
    EXPECT_EQ(doc.GetProgressTitle(), "Resizing 'photo.jpg' to 10 x 7.5 inch @ 300 dpi (150%)");
}

TEST_F(JobTextTest, ReportListsOnlySetValues) {
    FilterDoc doc;
    const std::string path = Open(doc, "photo.syn", 600, 300);
    doc.SetPixelWidth(200, kUnitPercent);
    doc.SetAspectMode(FilterDoc::kAspectWidthLeads);
    MessageCapture capture;
    doc.Describe(kUnitInch, kUnitDotsPerInch);
    // 600 x 300 px at 300 dpi prints at 2 x 1 inch. At 200% that becomes 1200 x 600 px and 4 x 2
    // inch, and only the pixel width appears among the resize values.
    const std::vector<wxString> expected = {
        "Input Information",
        "\tName: '" + path + "'",
        "\tPixel size: 600 x 300",
        "\tPrint size: 2 x 1 inch @ 300 dots per inch",
        "\tColor-mode: RGB/8",
        "Resize information",
        "\tWhen file exists: Skip file",
        "\tPixel width: 200 percent",
        "Output Information",
        "\tName: '" + path + "'",
        "\tPixel size: 1200 x 600",
        "\tPrint size: 4 x 2 inch @ 300 dots per inch",
        "\tFormat: Same as input format",
    };
    EXPECT_EQ(capture.lines, expected);
    ASSERT_FALSE(capture.functions.empty());
    // The first captured record's function name shows the report is logged from
    // FilterDoc::Describe.
    EXPECT_EQ(capture.functions[0], "FilterDoc::Describe");
}

}  // namespace
