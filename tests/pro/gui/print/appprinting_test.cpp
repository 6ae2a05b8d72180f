// The temporary save of the result and the two roads of printing it, inside
// a real start through the stand-in host. Nothing is sent to a printer: the
// own road ends in the preview window, the other in a stand-in print program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/image.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/filterdoc.h"
#include "libs/wxkr/appcommands.h"
#include "libs/wxkr/printing.h"
#include "libs/wxkr/settings.h"
#include "libs/wxkr/units.h"
#include "libs/wxkr/weblinks.h"
#include "pro/app.h"
#include "pro/mainframe.h"
#include "tests/pro/gui/app_start.h"
#include "tests/support/gui_support.h"
#include "tests/support/test_support.h"

namespace {

using protest::RunStart;
using protest::SaveDialogCloser;

// The temporary folder for one test: its name holds blanks and a quote.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp = m_dir.File("it's a temp folder");
        ASSERT_EQ(mkdir(m_temp.c_str(), 0700), 0);
        const char* previous = std::getenv("TMPDIR");
        m_previousTemp = previous ? previous : "";
        m_hadTemp = previous != nullptr;
        setenv("TMPDIR", m_temp.c_str(), 1);
    }
    void TearDown() override {
        if (m_hadTemp)
            setenv("TMPDIR", m_previousTemp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    int TempFileCount() const {
        wxArrayString files;
        return static_cast<int>(wxDir::GetAllFiles(wxString::FromUTF8(m_temp.c_str()), &files));
    }

    testsupport::TempDir m_dir;
    std::string m_temp;
    std::string m_previousTemp;
    bool m_hadTemp = false;
};

TEST_F(PrintTest, TempImageIsTheEnlargedResultAndLeavesTheOutputSettings) {
    RunStart([&](TesselApp& app, MainFrame&) {
        FilterDoc* doc = app.GetCurrentDocument();
        ASSERT_NE(doc, nullptr);
        doc->SetPixelWidth(100, kUnitPixels);
        uint32_t width = 0, height = 0;
        doc->GetOutputPixelSize(width, height);
        ASSERT_EQ(width, 100u);
        const wxFileName name = doc->GetOutputFileName();
        const wxString format = doc->GetOutputFormat();
        const int action = doc->m_fileExistsAction;

        SaveDialogCloser closer;
        wxString file;
        wxWindow* window = nullptr;
        ASSERT_TRUE(app.SaveTempImage(file, window));
        EXPECT_EQ(window, app.GetTopFrame());
        EXPECT_TRUE(file.StartsWith(wxString::FromUTF8((m_temp + "/ap").c_str()))) << file;
        EXPECT_EQ(TempFileCount(), 1);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxImage::AddHandler(new wxTIFFHandler);
        wxImage saved;
        EXPECT_TRUE(saved.LoadFile(file, wxBITMAP_TYPE_TIFF));
        EXPECT_EQ(saved.GetWidth(), 100);
        EXPECT_EQ(static_cast<uint32_t>(saved.GetHeight()), height);
        wxRemoveFile(file);

        EXPECT_EQ(doc->GetOutputFileName(), name);
        EXPECT_EQ(doc->GetOutputFormat(), format);
        EXPECT_EQ(doc->m_fileExistsAction, action);
    });
}

hlwxPreviewFrame* FindPreviewFrame() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* frame = dynamic_cast<hlwxPreviewFrame*>(window); frame && !frame->IsBeingDeleted()) return frame;
    return nullptr;
}

TEST_F(PrintTest, OwnPrintingPreviewsTheResultAndRemovesTheFile) {
    RunStart([&](TesselApp& app, MainFrame&) {
        SaveDialogCloser closer;
        ASSERT_TRUE(app.PrintCurrentImage());
        EXPECT_EQ(TempFileCount(), 0);
        hlwxPreviewFrame* frame = FindPreviewFrame();
        ASSERT_NE(frame, nullptr);
        // Titled with the file's path.
        EXPECT_TRUE(frame->GetTitle().StartsWith(wxString::FromUTF8((m_temp + "/ap").c_str())));
        EXPECT_EQ(app.GetPrinter()->GetParent(), app.GetTopFrame());
        frame->Close(true);
        testsupport::PumpUntil([] { return FindPreviewFrame() == nullptr; });
    });
}

TEST_F(PrintTest, PrintCommandHandsTheFileToThePrintProgramAsOneArgument) {
#if defined(__SANITIZE_THREAD__)
    // The toolkit waits for the print program in select(), which
    // ThreadSanitizer does not intercept: it can hold the child-exit signal
    // back, and the wait then never ends.
    GTEST_SKIP() << "a waiting launch can hang under ThreadSanitizer";
#endif
    // A stand-in print program that records its arguments, one a line, and
    // whether the file was there while it ran.
    const std::string folder = m_dir.File("Folioset");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string record = m_dir.File("arguments.txt");
    const std::string program = folder + "/Folioset.exe";
    testsupport::WriteFileBytes(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record +
                                             "'; done\n[ -s \"${1#--file=}\" ] && echo present >> '" + record +
                                             "'\n");
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->Write("InstallationDir", wxString::FromUTF8(folder));

    bool printItem = false;
    RunStart([&](TesselApp&, MainFrame& frame) {
        printItem = frame.GetMenuBar()->FindItem(wxID_PRINT) != nullptr;
        SaveDialogCloser closer;
        wxCommandEvent event(wxEVT_MENU, wxID_PRINT);
        wxTheApp->ProcessEvent(event);
    });
    std::unique_ptr<wxConfigBase>(CreateConfig("Folioset", false))->DeleteEntry("InstallationDir");

    EXPECT_TRUE(printItem);
    const std::string lines = testsupport::ReadFileBytes(record);
    const std::string prefix = "--file=" + m_temp + "/ap";
    ASSERT_EQ(lines.compare(0, prefix.size(), prefix), 0) << lines;
    // One argument, then the check that the file had the image in it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("\npresent\n"), std::string::npos) << lines;
    EXPECT_EQ(TempFileCount(), 0);
}

}  // namespace
