// The printout of an image file: what it reads, and the rows it hands to a
// printer.
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/image.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/rowconvert.h"
#include "formats/codec.h"
#include "formats/tifcodec.h"
#include "pro/imagefileprintout.h"
#include "tests/support/test_support.h"

namespace {

// Records what a printout draws, every row as 32-bit ARGB.
class RecordingPrinter : public hlPrinter {
public:
    hlPrintJob* CreateJob(const char*, const FloatPoint&, hlPrintout*) override { return nullptr; }
    bool Print(hlPrintJob*) override { return true; }
    bool Preview(hlPrintJob*) override { return true; }
    wxSize GetPageSizePixels(hlPrintJob*) override { return wxSize(); }
    FloatPoint GetPageResolution(hlPrintJob*) override { return FloatPoint(0.0f, 0.0f); }
    bool BeginImage(hlPrintJob*, const IntRect& source) override {
        calls += "B";
        rect = source;
        return true;
    }
    bool DrawImageRow(hlPrintJob*, int32_t x, int32_t y, int32_t width, const PixelFormat& format,
                      const void* row) override {
        calls += "R";
        EXPECT_EQ(x, rect.x);
        EXPECT_EQ(y, rect.y + static_cast<int32_t>(rows.size()));
        std::vector<uint32_t> argb(static_cast<size_t>(width));
        ConvertPaletteRow(row, argb.data(), format, PixelFormat::FromCode(22), static_cast<uint32_t>(width), nullptr);
        rows.push_back(argb);
        return true;
    }
    bool EndImage(hlPrintJob*) override {
        calls += "E";
        return true;
    }

    std::string calls;
    IntRect rect;
    std::vector<std::vector<uint32_t>> rows;
};

class ImageFilePrintoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxImage::AddHandler(new wxTIFFHandler);
        UnregisterFormatCodecs();
        RegisterFormatCodec(CreateTifCodec);
    }
    void TearDown() override { UnregisterFormatCodecs(); }

    // 6 x 4 pixels: the left half red, the right half blue, at 150 dpi.
    wxString WriteImage(const std::string& name) {
        wxImage image(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) image.SetRGB(x, y, x < 3 ? 255 : 0, 0, x < 3 ? 0 : 255);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONX, 150);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONY, 150);
        const wxString path = wxString::FromUTF8(m_dir.File(name).c_str());
        EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_TIFF));
        return path;
    }

    testsupport::TempDir m_dir;
};

TEST_F(ImageFilePrintoutTest, ReadsTheWholeImageAndHandsOverEveryRowInOrder) {
    const wxString path = WriteImage("print me 'caf\xc3\xa9'.tif");
    std::unique_ptr<apImageFilePrintout> printout(apImageFilePrintout::Create(path));
    ASSERT_NE(printout, nullptr);
    EXPECT_EQ(printout->GetImageInfo().GetWidth(), 6u);
    EXPECT_EQ(printout->GetImageInfo().GetHeight(), 4u);
    EXPECT_NEAR(printout->GetImageInfo().GetXResolution(), 150.0, 0.1);
    EXPECT_EQ(printout->GetImageSize(nullptr, wxSize(1000, 1000)), wxSize(6, 4));

    RecordingPrinter printer;
    hlPrintJob job;
    job.m_printer = &printer;
    ASSERT_TRUE(printout->PrintTo(&job, IntRect(0, 0, 6, 4)));
    EXPECT_EQ(printer.calls, "BRRRRE");
    ASSERT_EQ(printer.rows.size(), 4u);
    for (const std::vector<uint32_t>& row : printer.rows) {
        EXPECT_EQ(row[0] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(row[2] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(row[3] & 0xFFFFFF, 0x0000FFu);
        EXPECT_EQ(row[5] & 0xFFFFFF, 0x0000FFu);
    }

    // A part of the image starts at its own column.
    RecordingPrinter part;
    job.m_printer = &part;
    ASSERT_TRUE(printout->PrintTo(&job, IntRect(2, 1, 3, 2)));
    EXPECT_EQ(part.calls, "BRRE");
    ASSERT_EQ(part.rows.size(), 2u);
    EXPECT_EQ(part.rows[0][0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(part.rows[0][1] & 0xFFFFFF, 0x0000FFu);
}

TEST_F(ImageFilePrintoutTest, AFileThatCannotBeReadGivesNoPrintout) {
    WriteImage("good.tif");
    const std::string bytes = testsupport::ReadFileBytes(m_dir.File("good.tif"));
    const std::string head = bytes.substr(0, bytes.size() / 2);
    testsupport::WriteFileBytes(m_dir.File("cut.tif"), head);
    testsupport::WriteFileBytes(m_dir.File("text.tif"), "not an image at all\n");
    testsupport::WriteFileBytes(m_dir.File("empty.tif"), "");
    for (const char* name : {"missing.tif", "cut.tif", "text.tif", "empty.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(apImageFilePrintout::Create(wxString::FromUTF8(m_dir.File(name).c_str())), nullptr);
    }
}

}  // namespace
