// The Open and Save As dialogs over the real codec registry. The native file
// chooser never waits for a user: a modal-dialog hook answers it with a path
// and a filter index.
#include <gtest/gtest.h>
#include <wx/file.h>
#include <wx/filename.h>

#include "formats/bmp.h"
#include "formats/codec.h"
#include "formats/gif.h"
#include "formats/jpgcodec.h"
#include "formats/pngcodec.h"
#include "formats/tifcodec.h"
#include "pro/imagefiledialogs.h"
#include "tests/pro/gui/file_dialog_answer.h"
#include "tests/support/gui_support.h"

namespace {

using protest::ExpectFileDialog;
using protest::FileDialogHook;
using protest::SeenFileDialog;

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is emptied first, so the dialogs' filters come only from these five codecs.
        UnregisterFormatCodecs();
        RegisterFormatCodec(CreateTifCodec);
        RegisterFormatCodec(CreateJpgCodec);
        RegisterFormatCodec(CreatePngCodec);
        RegisterFormatCodec(CreateBmpCodec);
        RegisterFormatCodec(CreateGifCodec);  // read only
        // SetFormatFilters returns the filters it replaces, and TearDown puts them back.
        m_previousFilters = krImageFileDialogs::SetFormatFilters(&CodecFormatFilters());
        // CreateTempFileName makes a file. Removing it and making a directory under the same name
        // gives a fresh folder, which TearDown removes with its contents.
        m_folder = wxFileName::CreateTempFileName("filedlg");
        wxRemoveFile(m_folder);
        wxFileName::Mkdir(m_folder);
    }
    void TearDown() override {
        krImageFileDialogs::SetFormatFilters(m_previousFilters);
        UnregisterFormatCodecs();
        wxFileName::Rmdir(m_folder, wxPATH_RMDIR_RECURSIVE);
    }

    // An existing file in the test folder.
    wxString MakeFile(const wxString& name) {
        const wxString path = m_folder + "/" + name;
        // Writes one byte so the file really exists on disk.
        wxFile(path, wxFile::write).Write("x", 1);
        return path;
    }

    // Index of the save filter for an extension, numbered the way the Save As dialog numbers its
    // filters.
    int SaveIndex(const char* extension) { return GetSaveFilterIndexOfExtension(extension); }

    wxString m_folder;
    const krImageFileDialogs::FormatFilters* m_previousFilters = nullptr;
};

TEST_F(FileDialogsTest, OpenShowsAllFormatsFirstAndRemembersTheFolder) {
    const wxString chosen = MakeFile("photo.png");
    SeenFileDialog open;
    wxString name = "unchanged";
    {
        // Filter index -1 leaves the dialog's filter as shown, and the expectation types the
        // chosen path and answers OK.
        const ExpectFileDialog expect(open, chosen, -1);
        // The hook is declared after its expectation so it is destroyed first, while the
        // expectation still exists, and its destructor reports any dialog that never came.
        FileDialogHook hook;
        hook.AddExpectation(expect);
        EXPECT_TRUE(krImageFileDialogs::AskOpenImageName(name));
    }
    EXPECT_EQ(name, chosen);
    EXPECT_EQ(open.message, "Open Image");
    EXPECT_EQ(open.name, "filedlg");
    EXPECT_TRUE(open.style & wxFD_OPEN);
    EXPECT_TRUE(open.style & wxFD_FILE_MUST_EXIST);
    EXPECT_TRUE(open.wildcard.StartsWith("All Formats (")) << open.wildcard;
    EXPECT_TRUE(open.wildcard.Contains("*.png")) << open.wildcard;

    // Save As opens where the Open dialog's file was.
    SeenFileDialog save;
    // The name's own folder is ignored: Save As starts in the folder of the file just opened.
    wxString saveName = "/elsewhere/photo.png", format = "png";
    {
        const ExpectFileDialog expect(save, wxEmptyString, -1, wxID_CANCEL);
        FileDialogHook hook;
        hook.AddExpectation(expect);
        EXPECT_FALSE(krImageFileDialogs::AskSaveImageName(saveName, format));
    }
    EXPECT_EQ(save.shown, 1);
    EXPECT_EQ(wxFileName::DirName(save.directory).GetPath(), wxFileName::DirName(m_folder).GetPath());
    EXPECT_EQ(save.message, "Save As");
    EXPECT_EQ(save.name, "filedlg");
    EXPECT_TRUE(save.style & wxFD_SAVE);
    EXPECT_TRUE(save.style & wxFD_OVERWRITE_PROMPT);
    // With format png, the dialog starts on png's save filter.
    EXPECT_EQ(save.filterIndex, SaveIndex("png"));
    // Cancel changes nothing.
    EXPECT_EQ(saveName, "/elsewhere/photo.png");
    EXPECT_EQ(format, "png");

    SeenFileDialog cancelled;
    {
        const ExpectFileDialog expect(cancelled, chosen, -1, wxID_CANCEL);
        FileDialogHook hook;
        hook.AddExpectation(expect);
        // A cancelled Open returns false and leaves the name as it was.
        EXPECT_FALSE(krImageFileDialogs::AskOpenImageName(name));
    }
    EXPECT_EQ(name, chosen);
}

TEST_F(FileDialogsTest, TheSelectedFilterDecidesTheFormat) {
    // The type picked renames the proposed name; a name typed afterwards
    // with another format's extension is named for the type on OK.
    SeenFileDialog save;
    // For format tif, the proposed holiday.jpg is shown as holiday.tif. Picking the png filter
    // renames it holiday.png, and the typed x.tif is returned as x.png with format png.
    wxString name = m_folder + "/holiday.jpg", format = "tif";
    {
        const ExpectFileDialog expect(save, m_folder + "/x.tif", SaveIndex("png"));
        FileDialogHook hook;
        hook.AddExpectation(expect);
        EXPECT_TRUE(krImageFileDialogs::AskSaveImageName(name, format));
    }
    EXPECT_EQ(save.filename, "holiday.tif");
    EXPECT_EQ(save.filterIndex, SaveIndex("tif"));
    EXPECT_EQ(save.renamed, "holiday.png");
    EXPECT_EQ(format, "png");
    EXPECT_EQ(name, m_folder + "/x.png");
}

TEST_F(FileDialogsTest, ARenamedFileThatExistsIsShownAgain) {
    // The dialog asked about "x.tif" only; "x.png" is there already.
    const wxString existing = MakeFile("x.png");
    SeenFileDialog first, second;
    // The extensionless holiday is shown as holiday.png. The typed x.tif is renamed to x.png,
    // which exists, so the dialog is shown a second time with x.png, and confirming it keeps that
    // name.
    wxString name = "holiday", format = "png";
    {
        const ExpectFileDialog typed(first, m_folder + "/x.tif", -1);
        const ExpectFileDialog confirmed(second, existing, -1);
        FileDialogHook hook;
        hook.AddExpectation(typed);
        hook.AddExpectation(confirmed);
        EXPECT_TRUE(krImageFileDialogs::AskSaveImageName(name, format));
    }
    EXPECT_EQ(first.filename, "holiday.png");
    EXPECT_EQ(second.shown, 1);
    EXPECT_EQ(second.filename, "x.png");
    EXPECT_EQ(name, existing);
    EXPECT_EQ(format, "png");
}

TEST_F(FileDialogsTest, NamesFollowTheSaveFilter) {
    const struct {
        const char* name;
        const char* type;
        const char* named;
    } cases[] = {
        {"x.tif", "png", "x.png"},           {"x.PNG", "png", "x.PNG"},
        {"x.jpeg", "jpg", "x.jpeg"},         {"/a/b.gif", "bmp", "/a/b.bmp"},
        {"x", "png", "x.png"},               {"my.photo", "png", "my.photo.png"},
        {"t-big.jpg", "bmp", "t-big.bmp"},   {"/a.b/scan.tiff", "tif", "/a.b/scan.tiff"},
    };
    // An extension of the chosen type stays in any case, including jpeg and tiff. Any other
    // extension is replaced. A name with no extension, or one such as .photo, gets the type's
    // extension appended, and dots in folder names do not count.
    for (const auto& c : cases)
        EXPECT_EQ(krImageFileDialogs::NameForSaveFilter(c.name, SaveIndex(c.type)), c.named) << c.name;
}

TEST_F(FileDialogsTest, AnEmptyFormatStartsFromTheFirstSaveFilter) {
    // With an empty format, the first save filter is selected and its extension names the file:
    // scan.bmp becomes scan. plus that extension. A cancel leaves the format empty.
    const wxString first = wxString::FromUTF8(GetSaveExtensionOfFilterIndex(0).c_str());
    ASSERT_FALSE(first.empty());
    SeenFileDialog save;
    wxString name = "/pictures/scan.bmp", format;
    {
        const ExpectFileDialog expect(save, wxEmptyString, -1, wxID_CANCEL);
        FileDialogHook hook;
        hook.AddExpectation(expect);
        EXPECT_FALSE(krImageFileDialogs::AskSaveImageName(name, format));
    }
    EXPECT_EQ(save.filterIndex, 0);
    EXPECT_EQ(save.filename, "scan." + first);
    EXPECT_TRUE(format.empty());
}

TEST_F(FileDialogsTest, WithoutFormatsNoDialogIsShown) {
    // Without format filters neither dialog is shown: both calls return false and leave their
    // arguments alone. The hook has no expectations, so any dialog would fail the test.
    krImageFileDialogs::SetFormatFilters(nullptr);
    wxString name = "unchanged";
    wxString format = "png";
    {
        FileDialogHook hook;  // expects no dialog
        EXPECT_FALSE(krImageFileDialogs::AskOpenImageName(name));
        EXPECT_FALSE(krImageFileDialogs::AskSaveImageName(name, format));
    }
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(format, "png");
}

}  // namespace
