/*
 * Tests the in-memory file store made by NewDataFileSys, either empty or seeded from a block of
 * named blobs that it copies or reads in place. Helpers build seed blocks in the layout the store
 * reads, and read or write whole records through Open or Create followed by CloseFile. The cases
 * cover created files becoming records only on close, case-blind names with backslash folders,
 * listing flags, the rules for rename and delete, the two seed layouts giving the same store,
 * damaged seeds, and an access log kept inside the store itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/datafilesys.h"

namespace {

// Copies the listed names into standard strings, so a whole list can be compared with EXPECT_EQ in
// one step.
std::vector<std::string> ToVector(const Strings& list) {
    std::vector<std::string> out;
    for (const String& s : list) out.emplace_back(s.c_str());
    return out;
}

// Appends the four bytes of v in host byte order. The seed tests build their words this way and
// expect the store to read them back the same way.
void Put32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// A seed block: the entry area, then the blobs after it. Entries of a seed
// used without copying carry a fourth word (the owned flag).
std::vector<uint8_t> BuildSeed(const std::vector<std::pair<std::string, std::string>>& blobs, bool copy,
                               int32_t ownedWord = 0) {
    // Each entry takes its name, a NUL, and two words (offset and size), or three words when not
    // copying. For example, "ab" with copying takes 2 + 1 + 8 = 11 bytes. The total must be known
    // first because the offsets below count from the start of the area.
    size_t areaLength = 0;
    for (const auto& [name, bytes] : blobs) areaLength += name.size() + 1 + (copy ? 8 : 12);
    std::vector<uint8_t> area;
    std::string data;
    for (const auto& [name, bytes] : blobs) {
        area.insert(area.end(), name.begin(), name.end());
        area.push_back(0);
        // The offset counts from the first byte after the length word, so the first blob sits at
        // areaLength and each later blob follows the bytes before it.
        Put32(area, static_cast<int32_t>(areaLength + data.size()));
        Put32(area, static_cast<int32_t>(bytes.size()));
        if (!copy) Put32(area, ownedWord);
        data += bytes;
    }
    std::vector<uint8_t> seed;
    // The block opens with the area's length, which tells the reader where the entries stop and
    // the blob bytes begin.
    Put32(seed, static_cast<int32_t>(area.size()));
    seed.insert(seed.end(), area.begin(), area.end());
    seed.insert(seed.end(), data.begin(), data.end());
    return seed;
}

std::string Contents(FileSys* fs, const char* name) {
    IxaFile* file = fs->Open(name);
    if (!file) return "<none>";
    std::string bytes(static_cast<size_t>(file->GetSize()), 0);
    file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CloseFile(file);
    return bytes;
}

// Writes a whole record through Create. As the next tests show, the bytes become visible only once
// CloseFile runs.
void Store(FileSys* fs, const char* name, const std::string& bytes) {
    IxaFile* file = fs->Create(name);
    file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CloseFile(file);
}

TEST(DataFileSysTest, EmptyStore) {
    std::unique_ptr<DataFileSys> fs(NewDataFileSys(nullptr, false));
    EXPECT_FALSE(fs->IsDiskBased());
    EXPECT_EQ(fs->Open("textures\\a.jpg"), nullptr);
    EXPECT_FALSE(fs->FileExists("textures\\a.jpg"));
    EXPECT_FALSE(fs->DirExists("textures"));
    Strings list;
    EXPECT_EQ(fs->ListDirectory(list, "*", FileSys::kListRecurse), 0);
    // Succeeds even on an empty store. The folder queries in FoldersAndListing answer from the
    // names of stored files.
    EXPECT_TRUE(fs->MakeDirectory("anything"));
    EXPECT_FALSE(fs->GetFileTimes("x", nullptr, nullptr, nullptr));
}

TEST(DataFileSysTest, CreatedFilesAreStoredOnClose) {
    std::unique_ptr<DataFileSys> fs(NewDataFileSys(nullptr, false));
    IxaFile* file = fs->Create("textures\\a.jpg");
    // A created file is its own buffered form, and it refuses to truncate.
    EXPECT_EQ(file->GetBuffered(), file);
    EXPECT_STREQ(file->GetName().c_str(), "textures\\a.jpg");
    EXPECT_FALSE(file->Truncate());
    EXPECT_EQ(fs->Open("textures\\a.jpg"), nullptr);  // nothing until closed
    file->Write("0123456789", 10);
    CloseFile(file);

    // Names match without regard to case, so the upper-case form finds the same record.
    IxaFile* view = fs->Open("TEXTURES\\A.JPG");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetSize(), 10);
    CloseFile(view);
    EXPECT_EQ(Contents(fs.get(), "textures\\a.jpg"), "0123456789");
    int64_t size = 0;
    EXPECT_TRUE(fs->GetFileSize("textures\\A.jpg", &size));
    EXPECT_EQ(size, 10);

    // A view writes into the stored bytes within their size.
    view = fs->Open("textures\\a.jpg");
    view->Write("AB", 2);
    CloseFile(view);
    EXPECT_EQ(Contents(fs.get(), "textures\\a.jpg"), "AB23456789");

    // Storing under the name again replaces the bytes.
    Store(fs.get(), "Textures\\A.jpg", "new");
    EXPECT_EQ(Contents(fs.get(), "textures\\a.jpg"), "new");

    // Opened always and not grown: only the size is written again.
    IxaFile* always = fs->OpenAlways("textures\\a.jpg");
    // The mapped address is kept so the check below can show where the record's bytes live
    // afterwards.
    const void* before = always->MapView();
    always->ReleaseView();
    always->Seek(1, 0);
    always->Write("x", 1);
    CloseFile(always);
    // Seeking to 1 and writing "x" over "new" gives "nxw", and the length stays three.
    EXPECT_EQ(Contents(fs.get(), "textures\\a.jpg"), "nxw");
    IxaFile* again = fs->Open("textures\\a.jpg");
    // The address is the same as before, so the record was updated where it was rather than
    // copied.
    EXPECT_EQ(again->Map(), before);
    CloseFile(again);

    // Grown: a new copy is stored.
    always = fs->OpenAlways("textures\\a.jpg");
    // Origin 2 counts from the end, so "tail" lands after the three existing bytes and the record
    // has to grow.
    always->Seek(0, 2);
    always->Write("tail", 4);
    CloseFile(always);
    EXPECT_EQ(Contents(fs.get(), "textures\\a.jpg"), "nxwtail");

    // Opened always on a missing name: a new blob.
    always = fs->OpenAlways("other.bin");
    always->Write("o", 1);
    CloseFile(always);
    EXPECT_EQ(Contents(fs.get(), "other.bin"), "o");
}

TEST(DataFileSysTest, StoreBlob) {
    std::unique_ptr<DataFileSys> fs(NewDataFileSys(nullptr, false));
    EXPECT_TRUE(fs->StoreBlob("a", "12345", 5));
    IxaFile* view = fs->Open("a");
    const void* own = view->Map();
    CloseFile(view);
    // The record's own bytes: only the size changes.
    EXPECT_TRUE(fs->StoreBlob("A", own, 3));
    EXPECT_EQ(Contents(fs.get(), "a"), "123");
    view = fs->Open("a");
    // Storing the record's own mapped bytes with a smaller size keeps the same storage, as the
    // unchanged address shows.
    EXPECT_EQ(view->Map(), own);
    CloseFile(view);
    // Negative sizes and sizes of 2^31 or more are refused, and neither call leaves a record named
    // "b" behind.
    EXPECT_FALSE(fs->StoreBlob("b", "x", -1));
    EXPECT_FALSE(fs->StoreBlob("b", "x", 0x80000000ll));
    EXPECT_FALSE(fs->FileExists("b"));
}

TEST(DataFileSysTest, FoldersAndListing) {
    std::unique_ptr<DataFileSys> fs(NewDataFileSys(nullptr, false));
    Store(fs.get(), "textures\\a.jpg", "a");
    Store(fs.get(), "textures\\B.png", "b");
    Store(fs.get(), "textures\\wood\\oak.jpg", "oak");
    Store(fs.get(), "deep\\only\\sub.jpg", "s");
    Store(fs.get(), "root.bin", "r");

    EXPECT_TRUE(fs->DirExists("textures"));
    // A trailing backslash and upper case still name the same folder.
    EXPECT_TRUE(fs->DirExists("TEXTURES\\"));
    EXPECT_TRUE(fs->DirExists("textures\\wood"));
    EXPECT_FALSE(fs->DirExists("deep"));  // holds only a subfolder
    EXPECT_FALSE(fs->FileExists("textures"));

    Strings list;
    EXPECT_EQ(fs->ListDirectory(list, "textures\\*.png", 0), 2);  // the mask is not applied
    // A listing without flags gives bare names of files directly in the folder. oak.jpg in the
    // subfolder is left out.
    EXPECT_EQ(ToVector(list), (std::vector<std::string>{"a.jpg", "B.png"}));

    Strings recursive;
    // Recursion adds oak.jpg from textures\wood, still as a bare name because kListFullPaths is
    // not given.
    EXPECT_EQ(fs->ListDirectory(recursive, "Textures\\*", FileSys::kListRecurse), 3);
    EXPECT_EQ(ToVector(recursive), (std::vector<std::string>{"a.jpg", "B.png", "oak.jpg"}));

    Strings full;
    fs->ListDirectory(full, "textures\\*", FileSys::kListRecurse | FileSys::kListFullPaths);
    EXPECT_EQ(ToVector(full)[2], "textures\\wood\\oak.jpg");

    Strings folders;
    EXPECT_EQ(fs->ListDirectory(folders, "textures\\*", FileSys::kListFolders), 1);
    // A folder listing without recursion returns only the pattern's own folder, with its trailing
    // backslash.
    EXPECT_EQ(ToVector(folders), (std::vector<std::string>{"textures\\"}));
    Strings allFolders;
    fs->ListDirectory(allFolders, "*", FileSys::kListFolders | FileSys::kListRecurse);
    // Recursive folder listing gives each folder that directly holds a file, each once, with the
    // root as an empty string. "deep" holds no file of its own and is absent.
    EXPECT_EQ(ToVector(allFolders), (std::vector<std::string>{"textures\\", "textures\\wood\\", "deep\\only\\", ""}));
}

TEST(DataFileSysTest, DeleteAndRename) {
    std::unique_ptr<DataFileSys> fs(NewDataFileSys(nullptr, false));
    Store(fs.get(), "a", "aaa");
    Store(fs.get(), "b", "bbb");

    // Renaming a missing record fails.
    EXPECT_FALSE(fs->RenameFile("missing", "c"));
    // Onto an existing name: refused, both records as they were.
    EXPECT_FALSE(fs->RenameFile("a", "B"));
    EXPECT_EQ(Contents(fs.get(), "a"), "aaa");
    EXPECT_EQ(Contents(fs.get(), "b"), "bbb");

    EXPECT_TRUE(fs->RenameFile("a", "c"));
    EXPECT_FALSE(fs->FileExists("a"));
    EXPECT_EQ(Contents(fs.get(), "c"), "aaa");
    EXPECT_TRUE(fs->RenameFile("c", "C"));  // a change of case only
    Strings names;
    fs->ListDirectory(names, "*", 0);
    EXPECT_EQ(ToVector(names), (std::vector<std::string>{"C", "b"}));  // records keep their place

    // Deleting frees the owned bytes (the leak checker sees it) and says
    // whether anything went.
    EXPECT_TRUE(fs->DeleteFile("c"));
    EXPECT_FALSE(fs->FileExists("c"));
    // A second delete finds nothing and reports false. The other record is untouched.
    EXPECT_FALSE(fs->DeleteFile("c"));
    EXPECT_EQ(Contents(fs.get(), "b"), "bbb");
}

TEST(DataFileSysTest, SeedLayoutsGiveTheSameStore) {
    const std::vector<std::pair<std::string, std::string>> blobs = {
        {"textures\\paper.png", "PAPER-BYTES"}, {"textures\\canvas.jpg", std::string("C\0NV", 4)}, {"empty", ""}};
    // The blobs include one with a NUL inside and one that is empty, so contents are compared as
    // byte counts, not C strings.
    const std::vector<uint8_t> copySeed = BuildSeed(blobs, true);
    std::vector<uint8_t> viewSeed = BuildSeed(blobs, false);
    // The copying store keeps its own bytes. The other reads the block in place, so viewSeed has
    // to stay alive as long as viewed is used.
    std::unique_ptr<DataFileSys> copied(NewDataFileSys(copySeed.data(), true));
    std::unique_ptr<DataFileSys> viewed(NewDataFileSys(viewSeed.data(), false));

    Strings a, b;
    EXPECT_EQ(copied->ListDirectory(a, "*", FileSys::kListRecurse | FileSys::kListFullPaths), 3);
    viewed->ListDirectory(b, "*", FileSys::kListRecurse | FileSys::kListFullPaths);
    EXPECT_EQ(ToVector(a), ToVector(b));
    for (const auto& [name, bytes] : blobs) {
        EXPECT_EQ(Contents(copied.get(), name.c_str()), bytes);
        EXPECT_EQ(Contents(viewed.get(), name.c_str()), bytes);
    }
    // Without copying the store shows the block itself.
    IxaFile* view = viewed->Open("textures\\paper.png");
    const auto* p = static_cast<const uint8_t*>(view->Map());
    EXPECT_TRUE(p >= viewSeed.data() && p < viewSeed.data() + viewSeed.size());
    CloseFile(view);
    view = copied->Open("textures\\paper.png");
    p = static_cast<const uint8_t*>(view->Map());
    // The copied store's bytes lie outside the seed block.
    EXPECT_FALSE(p >= copySeed.data() && p < copySeed.data() + copySeed.size());
    CloseFile(view);
}

TEST(DataFileSysTest, BadSeedsNeverCrash) {
    // An owned word of 1 would have the store free bytes inside the block.
    std::vector<uint8_t> owned = BuildSeed({{"x", "xyz"}}, false, 1);
    {
        // The store still reads the blob, and it is destroyed at the end of this scope.
        std::unique_ptr<DataFileSys> fs(NewDataFileSys(owned.data(), false));
        EXPECT_EQ(Contents(fs.get(), "x"), "xyz");
    }

    // A cut-off last entry and a negative size are skipped.
    std::vector<uint8_t> seed = BuildSeed({{"good", "g"}, {"neg", "n"}}, true);
    const size_t negSize = 4 + 5 + 8 + 4 + 4;  // length, "good\0", its fields, "neg\0", offset
    int32_t minus = -5;
    std::memcpy(seed.data() + negSize, &minus, 4);
    uint32_t length;
    std::memcpy(&length, seed.data(), 4);
    // The claimed area now ends 3 bytes later. It covers the blob bytes "g" and "n" and the zero
    // pushed below, which read as a name "gn" with no room for its words.
    const uint32_t cut = length + 3;  // claims bytes of the blob area as a further entry
    std::memcpy(seed.data(), &cut, 4);
    seed.push_back(0);
    std::unique_ptr<DataFileSys> fs(NewDataFileSys(seed.data(), true));
    Strings names;
    fs->ListDirectory(names, "*", 0);
    // Only "good" remains: "neg" carries a size of -5, and the entry "gn" is cut off.
    EXPECT_EQ(ToVector(names), (std::vector<std::string>{"good"}));
}

TEST(DataFileSysTest, AccessLogInsideTheStoreEnds) {
    std::unique_ptr<DataFileSys> fs(NewDataFileSys(nullptr, false));
    Store(fs.get(), "a.jpg", "a");
    // Opening the log goes through Open, which logs again: that must not loop.
    fs->StartAccessLog("log.txt");
    CloseFile(fs->Open("a.jpg"));
    // The same name in other case is not logged again. "b.jpg" is logged even though no such
    // record exists.
    CloseFile(fs->Open("A.JPG"));
    CloseFile(fs->Open("b.jpg"));
    // An empty name ends logging, so the Contents call below does not add to the log.
    fs->SetAccessLog("");
    // Each entry ends with CR LF, and the log's own name never appears in it.
    EXPECT_EQ(Contents(fs.get(), "log.txt"), "a.jpg\r\nb.jpg\r\n");
}

}  // namespace
