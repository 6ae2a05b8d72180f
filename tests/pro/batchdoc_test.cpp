/*
 * Exercises the batch document: the single-document list, the groups and keys of a saved batch
 * file, and item names that must split back whole from their stored command line. It also covers
 * failed saves that leave the old target and no temporary file behind, and reloads that touch only
 * documents whose source path matches exactly. SetUp clears the source image caches and registers
 * the synthetic codec that the image-opening tests rely on; TearDown clears the caches again.
 */
#include "pro/batchdoc.h"

#include <gtest/gtest.h>
#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/wfstream.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/wxkr/units.h"
#include "tests/formats/fake_codecs.h"
#include "tests/image/synth_codec.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace {

using imagetest::Synth;

// Reads the whole file as raw bytes, so the batch text and the file left behind can be compared
// exactly.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class BatchDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSourceImageCaches();
        Synth() = imagetest::SynthSpec();
        RegisterFormatCodec(imagetest::CreateSynthCodec);
    }
    void TearDown() override { ResetSourceImageCaches(); }

    formatstest::CodecTestScope m_scope;
    testsupport::TempDir m_dir;
};

TEST_F(BatchDocTest, SelectionOfTheSingleDocument) {
    BatchDoc batch;
    // A new batch has the name Untitled, no documents and no list yet.
    EXPECT_EQ(batch.GetFilename(), "Untitled");
    EXPECT_EQ(batch.GetDocCount(), 0);
    EXPECT_EQ(batch.GetDocs(), nullptr);
    EXPECT_EQ(batch.GetSingleDoc(), nullptr);
    EXPECT_EQ(batch.GetFirstDoc(), nullptr);

    auto* first = new FilterDoc;
    batch.GetItems().Append(new FilterDoc);
    batch.GetItems().Append(new FilterDoc);
    // Two items are already present, yet the count is 1, so the single document takes precedence
    // over the items.
    batch.SetSingleDoc(first, true);
    EXPECT_EQ(batch.GetDocCount(), 1);  // whatever the items
    EXPECT_EQ(batch.GetSingleDoc(), first);
    EXPECT_EQ(batch.GetFirstDoc(), first);
    DynList<FilterDoc>* docs = batch.GetDocs();
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->Count(), 1);
    // Repeated calls return the same list pointer, not a new list.
    EXPECT_EQ(batch.GetDocs(), docs);  // the one process-wide list

    auto* second = new FilterDoc;
    batch.SetSingleDoc(second, true);  // the first is deleted
    EXPECT_EQ(batch.GetSingleDoc(), second);
    EXPECT_EQ(batch.GetDocs()->Get(0), second);
    // Item keys take the form /Items/Item<n>, with the number appended as is.
    EXPECT_EQ(BatchDoc::MakeItemKey(3), "/Items/Item3");
    // On this build the native path format is written as "unix".
    EXPECT_EQ(BatchDoc::GetPathFormatName(wxPATH_NATIVE), "unix");
    EXPECT_EQ(BatchDoc::GetPathFormatName(wxPATH_WIN), "win");
    EXPECT_EQ(BatchDoc::GetPathFormatName(wxPATH_MAC), "mac");
    EXPECT_EQ(BatchDoc::GetFileFilter(), "Amplora Batch (*.apb;*.tsb)|*.apb;*.tsb");
}

TEST_F(BatchDocTest, BatchFileGroupsAndKeys) {
    const std::string path = m_dir.File("jobs.apb");
    {
        BatchDoc batch;
        batch.m_outputFolder = "/out/put";
        // Action code 1 is stored by its text, "Unique Name", not as a number.
        batch.m_fileExistsAction = 1;
        ASSERT_TRUE(batch.DoSaveDocument(path));
    }
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("[Items]"), std::string::npos) << text;
    wxFileInputStream in(path);
    wxFileConfig config(in);
    EXPECT_TRUE(config.HasGroup("/Items"));
    EXPECT_TRUE(config.HasGroup("/Settings"));
    EXPECT_EQ(config.Read("/Version", ""), "1.1");
    EXPECT_EQ(config.Read("/PathFormat", ""), "unix");
    EXPECT_EQ(config.Read("/Settings/Output Folder", ""), "/out/put");
    EXPECT_EQ(config.Read("/Settings/File Exists Action", ""), "Unique Name");
    // The default passed is true, so reading false proves the key was written.
    EXPECT_EQ(config.ReadBool("/Settings/Create Subfolders", true), false);
    // No temporary file is left beside it.
    int files = 0;
    // Only regular files are counted; the batch file itself should be the only one.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);

    // With an item: its job command line.
    BatchDoc batch;
    auto* item = new FilterDoc;
    Synth().width = 10;
    Synth().height = 10;
    // The source name contains a blank, and its Cmd entry must equal the item's own command line
    // exactly.
    ASSERT_TRUE(item->OpenImage(imagetest::WriteSynthFile(m_dir, "a b.syn"), ""));
    item->SetPixelWidth(200, kUnitPercent);
    batch.GetItems().Append(item);
    ASSERT_TRUE(batch.DoSaveDocument(path));
    wxFileInputStream again(path);
    wxFileConfig read(again);
    EXPECT_EQ(read.Read("/Items/Item0/Cmd", ""), item->GetCommandLine());
}

TEST_F(BatchDocTest, ItemNamesReadBackWholeOrTheBatchIsRefused) {
    const std::string path = m_dir.File("names.apb");
    // Quotes behind a backslash, blanks and a closing backslash: stored and
    // split back to the same name.
    const wxString stored = "/p/a\\\"b \\\"c d\\";
    {
        BatchDoc batch;
        auto* item = new FilterDoc;
        item->SetFilename(stored, false);
        batch.GetItems().Append(item);
        ASSERT_TRUE(batch.DoSaveDocument(path));
        wxFileInputStream in(path);
        wxFileConfig read(in);
        // The stored command is split with DOS rules: -i comes first, then the name, which must
        // come back unchanged.
        const wxArrayString args =
            wxCmdLineParser::ConvertStringToArgs(read.Read("/Items/Item0/Cmd", ""), wxCMD_LINE_SPLIT_DOS);
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[0], "-i");
        EXPECT_EQ(args[1], stored);
    }
    // A plain quote cannot come back through the split: refused, the old
    // batch file stays.
    const std::string before = ReadText(path);
    BatchDoc batch;
    auto* item = new FilterDoc;
    item->SetFilename("/p/my \"best\" photo.jpg", false);
    batch.GetItems().Append(item);
    testsupport::ErrorLogCapture capture;
    EXPECT_FALSE(batch.DoSaveDocument(path));
    // The refusal logs two errors in order: one naming the offending file, then the general
    // failure.
    ASSERT_EQ(capture.errors.size(), 2u);
    EXPECT_NE(capture.errors[0].find("/p/my \"best\" photo.jpg"), std::string::npos) << capture.errors[0];
    EXPECT_EQ(capture.errors[1], "Saving batch failed.");
    EXPECT_EQ(ReadText(path), before);
}

TEST_F(BatchDocTest, TargetThatCannotBeReplacedStaysAsItWas) {
    const std::string path = m_dir.File("taken.apb");
    // A non-empty directory at the target path cannot be removed, so the save must fail before
    // replacing it.
    std::filesystem::create_directory(path);
    std::ofstream(path + "/inside") << "keep";
    BatchDoc batch;
    testsupport::ErrorLogCapture capture;
    EXPECT_FALSE(batch.DoSaveDocument(path));
    ASSERT_EQ(capture.errors.size(), 2u);
    EXPECT_EQ(capture.errors[0], "Could not remove file '" + path + "'.");
    EXPECT_EQ(capture.errors[1], "Saving batch failed.");
    // The first error is reported from DoSaveDocument itself.
    EXPECT_EQ(capture.functions[0], "BatchDoc::DoSaveDocument");
    EXPECT_EQ(ReadText(path + "/inside"), "keep");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) ++entries;
    // One entry is left: the directory itself, with no temporary file beside it.
    EXPECT_EQ(entries, 1);  // the temporary file is gone

    // A folder that does not exist: nothing can be written.
    testsupport::ErrorLogCapture second;
    // With the parent folder missing, the save fails; only the last error is fixed as the general
    // failure.
    EXPECT_FALSE(batch.DoSaveDocument(m_dir.File("missing/x.apb")));
    ASSERT_FALSE(second.errors.empty());
    EXPECT_EQ(second.errors.back(), "Saving batch failed.");
}

TEST_F(BatchDocTest, ReloadOnlyForTheExactSourceName) {
    BatchDoc batch;
    auto* doc = new FilterDoc;
    Synth().width = 10;
    Synth().height = 10;
    const std::string path = imagetest::WriteSynthFile(m_dir, "Photo.syn");
    ASSERT_TRUE(doc->OpenImage(path, ""));
    batch.SetSingleDoc(doc, true);
    doc->GetImage().GetTransform().Rotate(90);
    std::string other = path;
    // "Photo.syn" is 9 characters, so the 5 characters at size - 9 are "Photo". Replacing them
    // gives a path that differs only in case.
    other.replace(other.size() - 9, 5, "photo");
    batch.ReloadDocumentsUsingFile(other);
    // The path that differs only in case does not reload, so the rotation stays at 90.
    EXPECT_EQ(doc->GetImage().GetTransform().GetAngle(), 90);
    batch.ReloadDocumentsUsingFile(path);
    // Reloading from the exact path resets the rotation to 0.
    EXPECT_EQ(doc->GetImage().GetTransform().GetAngle(), 0);
}

}  // namespace
