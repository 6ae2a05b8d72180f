#include "image/imageopener.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/log_capture.h"

namespace {

using formatstest::CodecTestScope;
using imagetest::Synth;
using imagetest::SynthByte;
using imagetest::SynthPaletteEntry;

// A progress view that counts and answers as told; a clock the test moves.
struct ProgressRecord {
    int creates = 0;
    std::vector<int> values;
    bool cancel = false;
    int64_t now = 0;
    int64_t stepPerRead = 0;  // ms added on every clock reading
};
ProgressRecord s_progress;

class RecordingView : public OpenProgressView {
public:
    bool Create(const wxString&, const wxString&, int) override {
        ++s_progress.creates;
        return true;
    }
    bool Update(int value, const wxString&) override {
        s_progress.values.push_back(value);
        return !s_progress.cancel;
    }
};

class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_progress = ProgressRecord();
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        SetOpenProgressViewFactory([]() -> OpenProgressView* { return new RecordingView; });
        SetOpenProgressClock([] { return s_progress.now += s_progress.stepPerRead; });
    }
    void TearDown() override {
        SetOpenProgressViewFactory(nullptr);
        SetOpenProgressClock(nullptr);
        ImageOpener::SetShowProgress(true);
    }
    IxaImage* OpenWhole(const String& forced = String()) {
        MemFile* file = NewMemFile();
        file->Write("SYNTH", 5);
        file->Seek(0, 0);
        IxaImage* image = ImageOpener::OpenIxaImage(file, forced);
        CloseFile(file);
        return image;
    }
    LineImage* OpenLines() {
        MemFile* file = NewMemFile();
        file->Write("SYNTH", 5);
        file->Seek(0, 0);
        LineImage* image = ImageOpener::OpenLineImage(file, String());
        CloseFile(file);
        return image;
    }

    CodecTestScope m_scope;
    testsupport::ErrorLogCapture m_log;
};

TEST_F(OpenerTest, DecodesRowsIntoWholeAndLineImages) {
    Synth().format = PixelFormat::FromCode(22);
    IxaImage* whole = OpenWhole();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetStride(), 20);  // rows packed, no padding
    LineImage* lines = OpenLines();
    ASSERT_NE(lines, nullptr);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t j = 0; j < 20; ++j) {
            EXPECT_EQ(whole->GetPixelAddress(0, y)[j], SynthByte(y, j));
            EXPECT_EQ(lines->GetRow(y)[j], SynthByte(y, j));
        }
    EXPECT_EQ(lines->GetPixelAddress(2, 1), lines->GetRow(1) + 8);
    delete whole;
    delete lines;
}

TEST_F(OpenerTest, PalettedFilesBecome24BitRgb) {
    Synth().format = PixelFormat::FromCode(5);
    IxaImage* image = OpenWhole();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->GetFormat().Is(20));
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(image->GetPixelArgb32(x, 2), SynthPaletteEntry(SynthByte(2, x))) << x;
    delete image;
}

TEST_F(OpenerTest, FailuresGiveNothing) {
    // A row that cannot be read; the target is freed (the sanitizer build checks).
    Synth().failRow = 2;
    EXPECT_EQ(OpenWhole(), nullptr);
    EXPECT_EQ(OpenLines(), nullptr);
    Synth().failRow = -1;

    // Unknown forced format, and a file nobody recognises.
    EXPECT_EQ(OpenWhole(String("nope")), nullptr);
    MemFile* other = NewMemFile();
    other->Write("OTHER", 5);
    EXPECT_EQ(ImageOpener::OpenIxaImage(other, String()), nullptr);
    CloseFile(other);
    ASSERT_EQ(m_log.errors.size(), 2u);
    EXPECT_EQ(m_log.errors[0], "Unrecognized file format");
    EXPECT_EQ(m_log.functions[0], "ImageOpener::_DoOpen");
}

TEST_F(OpenerTest, ProgressAppearsAfterASecondAndCancels) {
    // Half a second per clock reading: the dialog comes at the second row,
    // when a second has passed.
    Synth().height = 6;
    s_progress.stepPerRead = 500;
    IxaImage* image = OpenWhole();
    ASSERT_NE(image, nullptr);
    delete image;
    EXPECT_EQ(s_progress.creates, 1);
    // Moved at most once a second, never at the last row (fraction 1 closes it).
    EXPECT_EQ(s_progress.values, (std::vector<int>{10666, 21333}));

    // A 1-row image reports 1.0 before its row: no dialog however slow.
    s_progress = ProgressRecord();
    s_progress.stepPerRead = 5000;
    Synth().height = 1;
    image = OpenWhole();
    ASSERT_NE(image, nullptr);
    delete image;
    EXPECT_EQ(s_progress.creates, 0);

    // Cancel gives null.
    s_progress = ProgressRecord();
    s_progress.stepPerRead = 5000;
    s_progress.cancel = true;
    Synth().height = 4;
    EXPECT_EQ(OpenWhole(), nullptr);
    EXPECT_EQ(OpenLines(), nullptr);
    EXPECT_EQ(s_progress.creates, 2);

    // With the switch off nothing shows and nothing cancels.
    s_progress.creates = 0;
    ImageOpener::SetShowProgress(false);
    image = OpenWhole();
    ASSERT_NE(image, nullptr);
    delete image;
    EXPECT_EQ(s_progress.creates, 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A 100000 x 100000 image in format 22 cannot be had under a 4 GiB address
// space; the message goes to stderr for the parent to match.
class StderrLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override {
        if (level == wxLOG_Error) std::fprintf(stderr, "[%s] %s\n", info.func, text.utf8_str().data());
    }
};

[[noreturn]] void OpenHugeImage(bool whole) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(4) << 30;
    setrlimit(RLIMIT_AS, &limit);
    StderrLog log;
    wxLog::SetActiveTarget(&log);
    Synth().width = 100000;
    Synth().height = 100000;
    Synth().format = PixelFormat::FromCode(22);
    MemFile* file = NewMemFile();
    file->Write("SYNTH", 5);
    void* image = whole ? static_cast<void*>(ImageOpener::OpenIxaImage(file, String()))
                        : static_cast<void*>(ImageOpener::OpenLineImage(file, String()));
    std::exit(image ? 1 : 0);
}
#endif

TEST_F(OpenerTest, OutOfMemoryIsReportedWithTheSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators ignore address-space limits";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenHugeImage(true), ::testing::ExitedWithCode(0),
                "\\[ImageOpener::_DoOpen\\] Out of memory \\(allocating 37.25 GB, 100000 x 100000 pixels\\)");
    EXPECT_EXIT(OpenHugeImage(false), ::testing::ExitedWithCode(0),
                "Out of memory \\(allocating 37.25 GB of lines, 100000 x 100000 pixels\\)");
#endif
}

}  // namespace
