/*
 * Tests the undoable edits of FilterDoc (turns, flips, crops, resets and reloads) on a generated
 * 200 x 100 source at 300 dpi. SetUp opens the document through the synth codec and links it to an
 * owner wxDocument, to which both recording views are attached. Each test then submits edits and
 * checks the image transform, the size values, the selection and the hints each view records. Undo
 * and redo go through the document's hlCommandProcessor, so several tests also check what undo and
 * redo bring back. TearDown clears the global navigator flag, deletes the document and detaches
 * the views before resetting the caches.
 */
#include "common/filtercommand.h"

#include <gtest/gtest.h>
#include <wx/docview.h>

#include <string>
#include <vector>

#include "common/filterdoc.h"
#include "common/previewstop.h"
#include "libs/wxkr/commandprocessor.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"
#include "tests/common/recording_view.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;
using testdoubles::RecordingView;

// A command with an empty name whose Do and Undo always succeed, used to see the label a processor
// shows for an unnamed command.
class NamelessCommand : public wxCommand {
public:
    NamelessCommand() : wxCommand(true, "") {}
    bool Do() override { return true; }
    bool Undo() override { return true; }
};

class EditCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSourceImageCaches();
        // The spec is reset to its defaults before only width, height and resolution are set, so
        // fields from an earlier test do not carry over into the written file.
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
        Synth().width = 200;
        Synth().height = 100;
        Synth().resolution = 300;
        m_doc = new FilterDoc;
        ASSERT_TRUE(m_doc->OpenImage(imagetest::WriteSynthFile(m_dir, "source.syn"), ""));
        // Edits report to the owner document, and both views hang off the owner rather than the
        // FilterDoc, which is how the hint test sees what reaches a view other than the submitter.
        m_doc->SetOwnerDocument(&m_owner);
        m_first.SetDocument(&m_owner);
        m_second.SetDocument(&m_owner);
    }
    void TearDown() override {
        // The flag is a global that one test sets, so it is cleared here even when that test stops
        // early.
        g_navigatorStopping = false;
        delete m_doc;
        // The views are members of the fixture, so the owner's list is emptied and each view
        // detached by hand before the members are destroyed.
        m_owner.GetViews().Clear();
        m_first.SetDocument(nullptr);
        m_second.SetDocument(nullptr);
        ResetSourceImageCaches();
    }
    apImageTransform& Transform() { return m_doc->GetImage().GetTransform(); }
    // The cast relies on the document having created an hlCommandProcessor.
    hlCommandProcessor* Processor() { return static_cast<hlCommandProcessor*>(m_doc->GetCommandProcessor()); }
    void ClearHints() {
        m_first.received.clear();
        m_second.received.clear();
    }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
    wxDocument m_owner;
    RecordingView m_first;
    RecordingView m_second;
    FilterDoc* m_doc = nullptr;
};

TEST_F(EditCommandTest, RotateLeftAndUndoRestoreEverything) {
    m_doc->SetPixelWidth(150, kUnitPercent);
    m_doc->SetAspectMode(FilterDoc::kAspectWidthLeads);
    m_doc->SetSelection(SelectionRect::MakePixelCopy(FloatRect(10, 20, 30, 40)));
    // The turn swaps the size settings with the image: the 150 % width becomes a 150 % height, and
    // width-leads becomes height-leads.
    ASSERT_TRUE(m_doc->RotateLeft(&m_first));
    EXPECT_EQ(Transform().GetAngle(), 270);
    EXPECT_EQ(m_doc->GetImage().GetSize(), (IntSize{100, 200}));
    EXPECT_EQ(m_doc->GetAspectMode(), FilterDoc::kAspectHeightLeads);
    EXPECT_FALSE(m_doc->IsSizeValueSet(FilterDoc::kPixelWidth));
    EXPECT_EQ(m_doc->GetSizeValue(FilterDoc::kPixelHeight), 150);
    // Turned left: the selection's top-left pixel (10, 20) of 200 x 100 lands at (20, 160 .. 189).
    EXPECT_EQ(m_doc->GetSelection().x, 20);
    // 160 is 200 - (10 + 30): after a left turn the selection's right edge becomes its top.
    EXPECT_EQ(m_doc->GetSelection().y, 160);
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_TRUE(m_owner.IsModified());

    // Undo brings back the whole earlier state, including the width's percent unit and the unset
    // height, not only the angle.
    ASSERT_TRUE(Processor()->Undo());
    EXPECT_EQ(Transform().GetAngle(), 0);
    EXPECT_EQ(m_doc->GetAspectMode(), FilterDoc::kAspectWidthLeads);
    EXPECT_EQ(m_doc->GetSizeValue(FilterDoc::kPixelWidth), 150);
    EXPECT_EQ(m_doc->GetSizeUnit(FilterDoc::kPixelWidth), kUnitPercent);
    EXPECT_FALSE(m_doc->IsSizeValueSet(FilterDoc::kPixelHeight));
    const SelectionRect s = m_doc->GetSelection();
    EXPECT_EQ(FloatRect(s.x, s.y, s.width, s.height), FloatRect(10, 20, 30, 40));
    ASSERT_TRUE(Processor()->Redo());
    EXPECT_EQ(Transform().GetAngle(), 270);
}

TEST_F(EditCommandTest, FlipsFollowTheImageAsShown) {
    // Turned straight on the transform, not through a command, so this turn adds no undo entry.
    Transform().Rotate(90);
    // With the image shown turned by 90, a horizontal flip as seen becomes a mirror plus a change
    // of the stored angle from 90 to 270.
    ASSERT_TRUE(m_doc->FlipHorizontal(&m_first));
    EXPECT_TRUE(Transform().IsMirrored());
    EXPECT_EQ(Transform().GetAngle(), 270);
    ASSERT_TRUE(m_doc->FlipVertical(&m_first));
    EXPECT_FALSE(Transform().IsMirrored());
    EXPECT_EQ(Transform().GetAngle(), 270);  // odd turns: no half turn
    // Two undos take back both flips, back to the bare 90 turn.
    ASSERT_TRUE(Processor()->Undo());
    ASSERT_TRUE(Processor()->Undo());
    EXPECT_FALSE(Transform().IsMirrored());
    EXPECT_EQ(Transform().GetAngle(), 90);
    // Unturned: a vertical flip is a mirror and a half turn.
    Transform().Rotate(-90);
    ASSERT_TRUE(m_doc->FlipVertical(&m_first));
    EXPECT_TRUE(Transform().IsMirrored());
    EXPECT_EQ(Transform().GetAngle(), 180);
}

TEST_F(EditCommandTest, CropsComposeAndRescaleAbsoluteSizes) {
    m_doc->SetPixelWidth(400, kUnitPixels);
    m_doc->SetPrintWidth(200, kUnitPrintPercent);
    m_doc->m_sizeValues[FilterDoc::kResolutionWidth] = 600;
    m_doc->m_sizeUnits[FilterDoc::kResolutionWidth] = kUnitDotsPerInch;
    m_doc->SetSelection(SelectionRect::MakePixelCopy(FloatRect(1, 1, 5, 5)));
    // Keeping the right half: the absolute 400 px width scales with the kept share, 400 x 100 /
    // 200 = 200, while the percent print width and the resolution stay as they are.
    ASSERT_TRUE(m_doc->Crop(SelectionRect::MakeRelativeCopy(FloatRect(0.5f, 0, 0.5f, 1))));
    EXPECT_EQ(Transform().GetPixelCrop(), IntRect(100, 0, 100, 100));
    EXPECT_EQ(m_doc->GetSizeValue(FilterDoc::kPixelWidth), 200);
    EXPECT_EQ(m_doc->GetSizeValue(FilterDoc::kPrintWidth), 200);       // percent stays
    EXPECT_EQ(m_doc->GetSizeValue(FilterDoc::kResolutionWidth), 600);  // resolution stays
    // The crop drops the selection and returns it to pixel kind.
    EXPECT_FALSE(m_doc->GetSelection().valid);
    EXPECT_TRUE(m_doc->GetSelection().IsPixels());

    // The second selection is relative to the cropped image, shown turned.
    ASSERT_TRUE(m_doc->RotateRight(nullptr));
    ASSERT_TRUE(m_doc->Crop(SelectionRect::MakeRelativeCopy(FloatRect(0, 0, 0.5f, 1))));
    // The left half as shown (turned right) is the bottom half of the crop.
    EXPECT_EQ(Transform().GetPixelCrop(), IntRect(100, 50, 100, 50));
    // The same crop as fractions of the source: 100 / 200 = 0.5 across and 50 / 100 = 0.5 down, so
    // the second crop composed with the first instead of replacing it.
    const SelectionRect& crop = Transform().GetCrop();
    EXPECT_FLOAT_EQ(crop.x, 0.5f);
    EXPECT_FLOAT_EQ(crop.y, 0.5f);
    EXPECT_FLOAT_EQ(crop.width, 0.5f);
    EXPECT_FLOAT_EQ(crop.height, 0.5f);

    // Undos run in reverse: the second crop, then the turn, then the first crop, which also
    // restores the 400 px width.
    ASSERT_TRUE(Processor()->Undo());
    EXPECT_EQ(Transform().GetPixelCrop(), IntRect(100, 0, 100, 100));
    ASSERT_TRUE(Processor()->Undo());
    ASSERT_TRUE(Processor()->Undo());
    EXPECT_EQ(Transform().GetPixelCrop(), IntRect(0, 0, 200, 100));
    EXPECT_EQ(m_doc->GetSizeValue(FilterDoc::kPixelWidth), 400);
    // Back to an unedited image: no edit text.
    EXPECT_EQ(Transform().GetCommandLine(), "");
}

TEST_F(EditCommandTest, CropKeepsTheEnlargementFactor) {
    // 600 dpi on a 300 dpi source doubles it, before and after the crop.
    m_doc->m_sizeValues[FilterDoc::kResolutionWidth] = 600;
    m_doc->m_sizeUnits[FilterDoc::kResolutionWidth] = kUnitDotsPerInch;
    m_doc->SetAspectMode(FilterDoc::kAspectFree);
    uint32_t w = 0, h = 0;
    m_doc->GetOutputPixelSize(w, h);
    EXPECT_EQ(w, 400u);
    // After keeping the left half the source is 100 x 100, and the doubled output 200 x 200.
    ASSERT_TRUE(m_doc->Crop(SelectionRect::MakeRelativeCopy(FloatRect(0, 0, 0.5f, 1))));
    m_doc->GetOutputPixelSize(w, h);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 200u);
}

TEST_F(EditCommandTest, HintsReachTheRightViews) {
    ASSERT_TRUE(m_doc->FlipHorizontal(&m_second));
    // The stop goes to the owner's first view, the end hint to the submitter only.
    ASSERT_EQ(m_first.received.size(), 1u);
    // The flag values are compared as plain numbers; the first view's hint has no sender, while
    // the submitter's names itself.
    EXPECT_EQ(m_first.received[0].flags, 0x40000);
    EXPECT_EQ(m_first.received[0].sender, nullptr);
    ASSERT_EQ(m_second.received.size(), 1u);
    EXPECT_EQ(m_second.received[0].flags, 0x20002);
    EXPECT_EQ(m_second.received[0].sender, &m_second);

    // Turn, crop and reset each give two hints to the first view and one to the submitter, equal
    // to the first view's second, and that hint has no sender even when the submitter passed
    // itself.
    for (int kind : {0, 1, 2}) {
        ClearHints();
        const bool done = kind == 0   ? m_doc->RotateRight(&m_second)
                          : kind == 1 ? m_doc->Crop(SelectionRect::MakeRelativeCopy(FloatRect(0, 0, 1, 0.5f)))
                                      : m_doc->ResetImage();
        ASSERT_TRUE(done);
        ASSERT_EQ(m_first.received.size(), 2u) << kind;
        EXPECT_EQ(m_first.received[1].flags, 0x20006);
        ASSERT_EQ(m_second.received.size(), 1u);
        EXPECT_EQ(m_second.received[0].flags, 0x20006);
        EXPECT_EQ(m_second.received[0].sender, nullptr);
    }
    // The reset in the last round undid the crop to the top half, so the full 200 x 100 source is
    // back.
    EXPECT_EQ(Transform().GetPixelCrop(), IntRect(0, 0, 200, 100));

    ClearHints();
    Transform().Rotate(90);
    m_doc->SetPixelWidth(300, kUnitPixels);
    // Reloading drops the transform, the size values and the whole undo history, and its single
    // hint names the document as subject.
    ASSERT_TRUE(m_doc->ReloadImage());
    ASSERT_EQ(m_second.received.size(), 1u);
    EXPECT_EQ(m_second.received[0].flags, 0xA0006);
    EXPECT_EQ(m_second.received[0].subject, m_doc);
    EXPECT_EQ(Transform().GetAngle(), 0);
    EXPECT_EQ(Transform().GetSourceWidth(), 200);
    EXPECT_FALSE(m_doc->IsSizeValueSet(FilterDoc::kPixelWidth));
    EXPECT_FALSE(Processor()->CanUndo());
}

TEST_F(EditCommandTest, RefusedWhileTheNavigatorStops) {
    ASSERT_TRUE(m_doc->RotateRight(nullptr));
    ClearHints();
    // While the flag is set both a new edit and an undo are refused, leaving the transform, the
    // history and the views untouched; once cleared, the same undo succeeds.
    g_navigatorStopping = true;
    EXPECT_FALSE(m_doc->RotateRight(nullptr));
    EXPECT_EQ(Transform().GetAngle(), 90);
    EXPECT_EQ(Processor()->GetCommands().GetCount(), 1u);
    EXPECT_FALSE(Processor()->Undo());
    EXPECT_EQ(Transform().GetAngle(), 90);
    EXPECT_TRUE(Processor()->CanUndo());
    EXPECT_TRUE(m_first.received.empty());
    g_navigatorStopping = false;
    EXPECT_TRUE(Processor()->Undo());
    EXPECT_EQ(Transform().GetAngle(), 0);
}

TEST_F(EditCommandTest, MenuLabels) {
    const int german = FindLanguageIndex("de_DE", false);
    ASSERT_GE(german, 0);
    SetLanguage(german);
    ASSERT_TRUE(m_doc->RotateRight(nullptr));
    hlCommandProcessor* p = Processor();
    const wxString undo = p->GetUndoAccelerator();
    const wxString redo = p->GetRedoAccelerator();
    EXPECT_EQ(p->MakeUndoLabel(),
              wxString::Format(Translate(L"Undo %s"), Translate(L"Rotate Right")) + undo);
    // With the only command undoable and nothing after it, the redo label carries no command name.
    EXPECT_EQ(p->MakeRedoLabel(), wxString(Translate(L"Redo")) + redo);
    ASSERT_TRUE(p->Undo());
    EXPECT_EQ(p->MakeUndoLabel(), wxString(Translate(L"Undo")) + undo);
    // No current command: the first of the history is redone.
    EXPECT_EQ(p->MakeRedoLabel(),
              wxString::Format(Translate(L"Redo %s"), Translate(L"Rotate Right")) + redo);

    // ResetImage leaves one entry that cannot be undone: the undo label uses the can't-undo form
    // with its name, and neither undo nor redo is possible.
    ASSERT_TRUE(m_doc->ResetImage());
    EXPECT_EQ(p->GetCommands().GetCount(), 1u);
    EXPECT_EQ(p->MakeUndoLabel(),
              wxString::Format(Translate(L"Can't Undo %s"), Translate(L"Reset Image")) + undo);
    // The translation must really differ, or the label checks above could pass on English text.
    EXPECT_NE(wxString(Translate(L"Reset Image")), "Reset Image");
    EXPECT_FALSE(p->CanUndo());
    EXPECT_FALSE(p->CanRedo());
    // Back to language 0 before the last check, which expects English text.
    SetLanguage(0);

    // A processor outside the document shows the fallback name for a command with an empty name.
    hlCommandProcessor own;
    own.Submit(new NamelessCommand, true);
    EXPECT_EQ(own.MakeUndoLabel(), "Undo Unnamed command" + own.GetUndoAccelerator());
}

}  // namespace
