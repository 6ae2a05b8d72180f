// Alpha flattening, mnemonic letters, data blocks, remembered-answer keys and
// the folder that ShowInExplorer opens.
#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libs/wxkr/guiutils.h"
#include "libs/wxkr/language.h"
#include "libs/wxkr/pmsgbox.h"
#include "tests/support/test_support.h"

namespace {

// The expected colours are integer blends. Alpha 0 and 1 give the third colour passed to
// FlattenAlpha, and 250 and above give the pixel itself. Any alpha a in between keeps (a - 1)/249
// of the pixel and the rest of the background. For alpha 249 and red this is (248 * 250 + 1 * 10)
// / 249 = 62010 / 249, truncated to 249.
TEST(FlattenAlphaTest, FollowsTheWeightsOf249) {
    const wxColour background(10, 100, 200);
    const unsigned char c[3] = {250, 50, 0};
    struct Case {
        unsigned char alpha;
        unsigned char expected[3];
    };
    // blend writes the background channels 10, 100 and 200 out by hand instead of reading
    // background, so the two must change together.
    const auto blend = [&](int a, int i) {
        const int o = a - 1;
        return static_cast<unsigned char>((o * c[i] + (249 - o) * (i == 0 ? 10 : i == 1 ? 100 : 200)) / 249);
    };
    const Case cases[] = {
        {0, {255, 0, 255}},
        {1, {255, 0, 255}},
        // Weight 1/249 of the pixel: (c + 248 g) / 249.
        {2, {(250 + 248 * 10) / 249, (50 + 248 * 100) / 249, (0 + 248 * 200) / 249}},
        {249, {blend(249, 0), blend(249, 1), blend(249, 2)}},
        {250, {250, 50, 0}},
        {255, {250, 50, 0}},
    };
    // There is one pixel per case along a single row, so column x carries cases[x]. Every pixel
    // has colour c and they differ only in alpha.
    wxImage image(static_cast<int>(std::size(cases)), 1);
    image.SetAlpha();
    for (int x = 0; x < image.GetWidth(); ++x) {
        image.SetRGB(x, 0, c[0], c[1], c[2]);
        image.SetAlpha(x, 0, cases[x].alpha);
    }
    const wxImage flat = FlattenAlpha(image, background, wxColour(255, 0, 255));
    ASSERT_TRUE(flat.IsOk());
    // Flattening removes the alpha channel altogether rather than leaving it opaque.
    EXPECT_FALSE(flat.HasAlpha());
    for (int x = 0; x < flat.GetWidth(); ++x) {
        SCOPED_TRACE(static_cast<int>(cases[x].alpha));
        EXPECT_EQ(flat.GetRed(x, 0), cases[x].expected[0]);
        EXPECT_EQ(flat.GetGreen(x, 0), cases[x].expected[1]);
        EXPECT_EQ(flat.GetBlue(x, 0), cases[x].expected[2]);
    }
    EXPECT_EQ(flat.GetRed(2, 0), 10);  // 2730 / 249: the division truncates
}

// TearDown returns to language 0 because one test switches to Japanese, under which PickMnemonics
// marks nothing.
class MnemonicTest : public ::testing::Test {
protected:
    void TearDown() override { SetLanguage(0); }
    // PickMnemonics marks the labels in place and returns the letters it chose. Pick takes the
    // labels by value, so each case marks its own copy and gets that copy back.
    static std::vector<wxString> Pick(std::vector<wxString> labels, const wxString& used = wxString(),
                                      wxString* assigned = nullptr) {
        const wxString letters = PickMnemonics(labels, used);
        if (assigned) *assigned = letters;
        return labels;
    }
};

TEST_F(MnemonicTest, PicksWordStartsBeforeLaterLetters) {
    struct Case {
        std::vector<wxString> labels;
        wxString used;
        std::vector<wxString> expected;
        wxString assigned;
    };
    // Letters in used, and letters a label already marks with &, count as taken but are not
    // reported. assigned holds only the new letters, in upper case and label order. A word start
    // beats an inner letter: Save As gets A, while Settings, whose only word start S is taken,
    // falls back to e. Non-ASCII letters such as Ä are passed over, and a label containing && is
    // left as it is.
    const Case cases[] = {
        {{"Save", "Save As", "Settings"}, "", {"&Save", "Save &As", "S&ettings"}, "SAE"},
        {{"&Open", "Options"}, "", {"&Open", "O&ptions"}, "P"},
        {{"Print...\tCtrl+P"}, "", {"&Print...\tCtrl+P"}, "P"},
        // The accelerator text is never marked, nor counted as taken.
        {{"P\tAlt+Q", "Quit"}, "p", {"P\tAlt+Q", "&Quit"}, "Q"},
        {{"123", wxString::FromUTF8("\xc3\x84pfel")}, "", {"123", wxString::FromUTF8("\xc3\x84&pfel")}, "P"},
        {{wxString::FromUTF8("\xc3\x84\xc3\x96"), "", "a&&b"}, "", {wxString::FromUTF8("\xc3\x84\xc3\x96"), "", "a&&b"}, ""},
        {{"Ab Ba"}, "ab", {"Ab Ba"}, ""},
        {{"Zoom to fit"}, "z", {"Zoom &to fit"}, "T"},
    };
    for (const Case& c : cases) {
        wxString assigned;
        const std::vector<wxString> result = Pick(c.labels, c.used, &assigned);
        SCOPED_TRACE(c.labels[0]);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(assigned, c.assigned);
    }
}

TEST_F(MnemonicTest, ComplexScriptLanguageChangesNothing) {
    // The test needs the index to exist, since Japanese is the complex-script language the next
    // lines rely on.
    const int32_t japanese = FindLanguageIndex("ja_JP", false);
    ASSERT_GE(japanese, 0);
    SetLanguage(japanese);
    wxString assigned = "x";
    // Nothing is marked, and assigned is emptied even though it held x before the call.
    EXPECT_EQ(Pick({"Save", "Open"}, "", &assigned), (std::vector<wxString>{"Save", "Open"}));
    EXPECT_TRUE(assigned.empty());
}

TEST(EmbeddedImageTest, ReadsTheBlockAndNeverPastIt) {
    wxImage::AddHandler(new wxPNGHandler);
    wxImage source(5, 3);
    source.SetRGB(wxRect(0, 0, 5, 3), 1, 2, 3);
    wxMemoryOutputStream out;
    ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_PNG));
    const size_t size = out.GetSize();
    // The block is a four-byte little-endian byte count followed by that many bytes of PNG data.
    std::vector<unsigned char> block(size + 4);
    block[0] = size & 255;
    block[1] = (size >> 8) & 255;
    block[2] = (size >> 16) & 255;
    block[3] = (size >> 24) & 255;
    out.CopyTo(block.data() + 4, size);

    const wxImage image = LoadEmbeddedImage({block.data(), block.size()}, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(5, 3));
    EXPECT_EQ(image.GetBlue(4, 2), 3);

    // A count beyond the block, a block shorter than its count, and garbage.
    EXPECT_FALSE(LoadEmbeddedImage({block.data(), block.size() - 1}, wxBITMAP_TYPE_PNG).IsOk());
    // Three bytes cannot even hold the count.
    EXPECT_FALSE(LoadEmbeddedImage({block.data(), 3}, wxBITMAP_TYPE_PNG).IsOk());
    EXPECT_FALSE(LoadEmbeddedImage({nullptr, 0}, wxBITMAP_TYPE_PNG).IsOk());
    // A top byte of 0x80 makes the count at least 2^31, far past the end of the block.
    block[3] = 0x80;
    EXPECT_FALSE(LoadEmbeddedImage({block.data(), block.size()}, wxBITMAP_TYPE_PNG).IsOk());
    // The count 4 matches the four bytes that follow, so the bounds hold, but the bytes are not a
    // PNG and decoding fails.
    const unsigned char junk[] = {4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    EXPECT_FALSE(LoadEmbeddedImage({junk, sizeof junk}, wxBITMAP_TYPE_PNG).IsOk());
}

TEST(ConfigEntryTest, KeysBecomePathsAndThePathReturns) {
    testsupport::TempDir dir;
    wxFileConfig config("", "", dir.Path() + "/test.conf", "", wxCONFIG_USE_LOCAL_FILE);
    config.SetPath("/Some/Where");
    struct Case {
        const char* key;
        const char* entry;
        const char* path;
        const char* current;  // as the configuration reports it
    };
    // A plain key goes under the default group, and the entry keeps a trailing slash that the
    // configuration drops when it reports its path. An absolute key keeps its own folders, and a
    // relative key with a slash nests under the group. An empty key leaves the path where it was.
    const Case cases[] = {
        {"PreviewZoomWarning", "PreviewZoomWarning", "/HiddenDialogs/", "/HiddenDialogs"},
        {"/A/B/c", "c", "/A/B", "/A/B"},
        {"Sub/Key", "Key", "/HiddenDialogs/Sub", "/HiddenDialogs/Sub"},
        {"", "", "", "/Some/Where"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        {
            // Constructing the entry already moves the configuration to its path. Leave restores
            // the path that was current at construction.
            wxPConfigEntry entry(c.key, "HiddenDialogs", &config);
            EXPECT_EQ(entry.GetEntry(), c.entry);
            EXPECT_EQ(entry.GetPath(), c.path);
            EXPECT_EQ(config.GetPath(), c.current);
            entry.Leave();
            EXPECT_EQ(config.GetPath(), "/Some/Where");
            // After the first Leave, a second one must not undo a path that other code has set
            // since.
            config.SetPath("/Else");
            entry.Leave();  // only once
            EXPECT_EQ(config.GetPath(), "/Else");
            config.SetPath("/Some/Where");
            // Once entered again, the entry puts /Some/Where back when it goes out of scope, which
            // the check after the block relies on.
            EXPECT_TRUE(entry.Enter());
        }
        EXPECT_EQ(config.GetPath(), "/Some/Where");
    }
    // No configuration object at all: nothing to enter.
    wxConfigBase* previous = wxConfigBase::Set(nullptr);
    // This stops a request for the global configuration from creating one, so the entry really
    // finds none.
    wxConfigBase::DontCreateOnDemand();
    wxPConfigEntry none("Key", "HiddenDialogs", nullptr);
    EXPECT_EQ(none.GetConfig(), nullptr);
    EXPECT_FALSE(none.Enter());
    wxConfigBase::Set(previous);
}

TEST(ShowInExplorerTest, OpensTheFolderOfTheNormalisedPath) {
    // The lambda captures nothing, so it reaches the list through this static.
    static std::vector<wxString> opened;
    const FolderOpener previous = SetFolderOpener([](const wxString& folder) {
        opened.push_back(folder);
        return true;
    });
    testsupport::TempDir dir;
    // The canonical form lets the expected folder match the resolved path the opener receives.
    const std::string root = std::filesystem::canonical(dir.Path()).string();
    std::filesystem::create_directories(root + "/sub dir");
    testsupport::WriteFileBytes(root + "/sub dir/it's \"a\" file.tif", "x");
    const wxString cwd = wxGetCwd();
    // The root becomes the working directory so that the relative "sub dir" resolves inside it.
    // The directory is restored before the first assertion that could end the test.
    ASSERT_TRUE(wxSetWorkingDirectory(root));

    // There are six requests: a file with quotes in its name, the same file through .. and ., a
    // relative folder, a folder with a trailing slash, a tilde path and an empty path. The empty
    // one opens nothing, hence five expected folders.
    ShowInExplorer(root + "/sub dir/it's \"a\" file.tif");
    ShowInExplorer(root + "/sub dir/../sub dir/./it's \"a\" file.tif");
    ShowInExplorer("sub dir");
    ShowInExplorer(root + "/sub dir/");
    ShowInExplorer("~/x.png");
    ShowInExplorer("");
    wxSetWorkingDirectory(cwd);
    SetFolderOpener(previous);

    const wxString folder = wxString::FromUTF8(root + "/sub dir");
    ASSERT_EQ(opened.size(), 5u);
    EXPECT_EQ(opened[0], folder);
    EXPECT_EQ(opened[1], folder);
    EXPECT_EQ(opened[2], folder);
    // A folder given with a trailing slash may arrive with or without it.
    EXPECT_TRUE(opened[3] == folder || opened[3] == folder + "/");
    // The tilde expands to the home directory, and x.png does not have to exist.
    EXPECT_EQ(opened[4], wxGetHomeDir());
}

}  // namespace
