#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/toplevel.h>

#include "image/imageopener.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"

namespace {

using imagetest::Synth;

// Each clock reading moves 400 ms; once the dialog is up it presses Cancel.
int64_t s_now = 0;
int s_dialogsSeen = 0;
int s_rowsAtDialog = -1;
int s_readings = 0;

wxProgressDialog* FindProgressDialog() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxProgressDialog*>(window); dialog && dialog->IsShown()) return dialog;
    return nullptr;
}

int64_t PressingClock() {
    ++s_readings;
    if (wxProgressDialog* dialog = FindProgressDialog()) {
        if (s_rowsAtDialog < 0) {
            ++s_dialogsSeen;
            s_rowsAtDialog = s_readings;
        }
        if (wxWindow* cancel = dialog->FindWindow(wxID_CANCEL)) {
            wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
            press.SetEventObject(cancel);
            cancel->ProcessWindowEvent(press);
        }
    }
    return s_now += 400;
}

TEST(OpenProgressDialog, AppearsAfterASecondAndCancels) {
    formatstest::CodecTestScope scope;
    Synth() = imagetest::SynthSpec();
    Synth().height = 50;
    RegisterFormatCodec(imagetest::CreateSynthCodec);
    SetOpenProgressClock(PressingClock);

    MemFile* file = NewMemFile();
    file->Write("SYNTH", 5);
    IxaImage* image = ImageOpener::OpenIxaImage(file, String());
    CloseFile(file);
    SetOpenProgressClock(nullptr);

    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(s_dialogsSeen, 1);
    // Readings: the start at 400 ms, then one per row at 800, 1200, 1600.
    // Only the third row has 1000 ms behind it: the dialog is made there and
    // seen at the next reading.
    EXPECT_EQ(s_rowsAtDialog, 5);
    EXPECT_EQ(FindProgressDialog(), nullptr);
    delete image;
}

// With no event loop running the dialog makes a temporary loop the active one
// and deletes it with itself. Both must be gone when the open returns: a
// dialog left for deletion at idle time went inside the next yield, which
// then wrote into the loop freed under it (heap corruption).
TEST(OpenProgressDialog, GoneWithItsEventLoopWhenTheOpenEnds) {
    formatstest::CodecTestScope scope;
    Synth() = imagetest::SynthSpec();
    Synth().height = 20;
    RegisterFormatCodec(imagetest::CreateSynthCodec);
    s_dialogsSeen = 0;
    SetOpenProgressClock([]() -> int64_t {
        if (FindProgressDialog()) s_dialogsSeen = 1;
        return s_now += 400;
    });
    wxEventLoopBase* const activeBefore = wxEventLoopBase::GetActive();

    MemFile* file = NewMemFile();
    file->Write("SYNTH", 5);
    IxaImage* image = ImageOpener::OpenIxaImage(file, String());
    CloseFile(file);
    SetOpenProgressClock(nullptr);

    ASSERT_NE(image, nullptr);
    EXPECT_EQ(s_dialogsSeen, 1);
    EXPECT_EQ(wxEventLoopBase::GetActive(), activeBefore);
    for (wxWindow* window : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<wxProgressDialog*>(window), nullptr);
    wxYield();
    delete image;
}

}  // namespace
