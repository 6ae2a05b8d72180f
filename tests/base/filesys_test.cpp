/*
 * Tests the disk file system Win32DiskFileSys on POSIX paths, with each fixture case in a fresh
 * TempDir. It covers opening and queries, wildcard listing with recursion and symlinks, making
 * folders, renames with and without replacement, exclusive creation that refuses links, unique
 * temporary names, copying with progress and cancellation, text line files, file times, the access
 * log, and permission failures. CancellingSource wraps a file to raise the cancel flag from inside
 * a copy. A last case checks the host executable path and the global app callback.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/appcallback.h"
#include "base/filesys.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

std::vector<std::string> ToVector(const Strings& list) {
    std::vector<std::string> out;
    for (const String& s : list) out.emplace_back(s.c_str());
    return out;
}

class DiskFileSysTest : public ::testing::Test {
protected:
    std::unique_ptr<Win32DiskFileSys> fs{NewWin32DiskFileSys()};
    TempDir dir;
    // Builds a String path under the temporary folder for the file system calls.
    String Path(const std::string& name) const { return String(dir.File(name).c_str()); }
};

TEST_F(DiskFileSysTest, OpenCreateAndQueries) {
    EXPECT_TRUE(fs->IsDiskBased());
    EXPECT_EQ(fs->Open(Path("missing")), nullptr);
    EXPECT_EQ(fs->Create(Path("nofolder/x")), nullptr);
    EXPECT_EQ(fs->OpenAlways(Path("nofolder/x")), nullptr);

    // The two extra 32-bit values go to Create along with the name. Nothing here reads them back.
    IxaFile* part = fs->Create(Path("out.tif.part"), 0x3842494D /* '8BIM' */, 0x54494646 /* 'TIFF' */);
    ASSERT_NE(part, nullptr);
    part->Write("data", 4);
    CloseFile(part);
    EXPECT_TRUE(fs->FileExists(Path("out.tif.part")));
    EXPECT_FALSE(fs->DirExists(Path("out.tif.part")));
    // A trailing slash after a file's name does not make it a folder.
    EXPECT_FALSE(fs->DirExists(Path("out.tif.part/")));
    EXPECT_FALSE(fs->FileExists(String(dir.Path().c_str())));
    EXPECT_TRUE(fs->DirExists(String(dir.Path().c_str())));
    EXPECT_TRUE(fs->DirExists(String((dir.Path() + "/").c_str())));
    EXPECT_TRUE(fs->DirExists("/"));
    // The empty name is not a folder, while "/" is.
    EXPECT_FALSE(fs->DirExists(""));
    EXPECT_FALSE(fs->FileExists(Path("missing")));

    int64_t size = -1;
    EXPECT_TRUE(fs->GetFileSize(Path("out.tif.part"), &size));
    EXPECT_EQ(size, 4);
    EXPECT_FALSE(fs->GetFileSize(Path("missing"), &size));

    IxaFile* always = fs->OpenAlways(Path("out.tif.part"));
    ASSERT_NE(always, nullptr);
    EXPECT_EQ(always->GetSize(), 4);
    CloseFile(always);

    EXPECT_TRUE(fs->DeleteFile(Path("out.tif.part")));
    EXPECT_FALSE(fs->DeleteFile(Path("out.tif.part")));
    EXPECT_FALSE(fs->DeleteFile(String(dir.Path().c_str())));  // folders are not files
}

TEST_F(DiskFileSysTest, ListDirectory) {
    ASSERT_TRUE(fs->MakeDirectory(Path("photos/holiday/deep")));
    ASSERT_TRUE(fs->MakeDirectory(Path("photos/Zoo.dir")));
    for (const char* name : {"photos/b.JPG", "photos/a.jpg", "photos/notes.txt", "photos/README",
                             "photos/holiday/img1.jpg", "photos/holiday/deep/x.jpg", "photos/Zoo.dir/y.jpg"})
        WriteFileBytes(dir.File(name), "x");
    // A link back up must not send the listing round in circles.
    ASSERT_EQ(symlink("..", dir.File("photos/holiday/up").c_str()), 0);
    ASSERT_EQ(symlink("a.jpg", dir.File("photos/link.jpg").c_str()), 0);

    const std::string base = dir.File("photos/");
    Strings flat;
    // The mask matches without regard to case ("b.JPG"), and a link to a file lists like the file.
    // Results come sorted without regard to case.
    EXPECT_EQ(fs->ListDirectory(flat, (base + "*.jpg").c_str(), 0), 3);
    EXPECT_EQ(ToVector(flat), (std::vector<std::string>{"a.jpg", "b.JPG", "link.jpg"}));

    Strings relative;
    // Recursion lists this folder's matches first, then goes depth first through the subfolders:
    // holiday, its deep folder, then Zoo.dir. The "up" link back to the parent is not entered, so
    // the count stays 6.
    EXPECT_EQ(fs->ListDirectory(relative, (base + "*.jpg").c_str(), FileSys::kListRecurse), 6);
    EXPECT_EQ(ToVector(relative), (std::vector<std::string>{"a.jpg", "b.JPG", "link.jpg", "holiday/img1.jpg",
                                                            "holiday/deep/x.jpg", "Zoo.dir/y.jpg"}));

    Strings full;
    fs->ListDirectory(full, (base + "*.jpg").c_str(), FileSys::kListRecurse | FileSys::kListFullPaths);
    ASSERT_EQ(full.Count(), 6);
    EXPECT_STREQ(full[0].c_str(), (base + "a.jpg").c_str());
    EXPECT_STREQ(full[4].c_str(), (base + "holiday/deep/x.jpg").c_str());

    Strings all;
    // "*.*" also matches names with no dot, as README shows. Sorting without regard to case puts
    // it after notes.txt.
    EXPECT_EQ(fs->ListDirectory(all, (base + "*.*").c_str(), 0), 5);  // README too
    EXPECT_EQ(ToVector(all), (std::vector<std::string>{"a.jpg", "b.JPG", "link.jpg", "notes.txt", "README"}));

    Strings folders;
    fs->ListDirectory(folders, (base + "*").c_str(), FileSys::kListFolders | FileSys::kListRecurse);
    // Folders come level by level, both top folders before those inside them. The up link appears
    // as a folder but is not descended into.
    EXPECT_EQ(ToVector(folders), (std::vector<std::string>{"holiday", "Zoo.dir", "holiday/deep", "holiday/up"}));

    Strings masked;
    // "?" stands for one character, and case is ignored, so both a.jpg and b.JPG match.
    EXPECT_EQ(fs->ListDirectory(masked, (base + "?.JPG").c_str(), 0), 2);
    Strings none;
    // A missing folder lists nothing instead of failing.
    EXPECT_EQ(fs->ListDirectory(none, dir.File("missing/*").c_str(), FileSys::kListRecurse), 0);
}

TEST_F(DiskFileSysTest, MakeDirectoryCreatesEveryLevel) {
    EXPECT_TRUE(fs->MakeDirectory(Path("a/b/c")));
    EXPECT_TRUE(fs->DirExists(Path("a")));
    EXPECT_TRUE(fs->DirExists(Path("a/b/c")));
    EXPECT_TRUE(fs->MakeDirectory(Path("a/b/c/")));  // exists already
    WriteFileBytes(dir.File("file"), "x");
    // A path that runs through a plain file cannot be made.
    EXPECT_FALSE(fs->MakeDirectory(Path("file/sub")));
    EXPECT_FALSE(fs->MakeDirectory(""));
}

TEST_F(DiskFileSysTest, RenameRefusesAnExistingTarget) {
    WriteFileBytes(dir.File("old"), "old");
    WriteFileBytes(dir.File("target"), "target");
    // A plain rename refuses an existing target and leaves both files as they were.
    EXPECT_FALSE(fs->RenameFile(Path("old"), Path("target")));
    EXPECT_EQ(ReadFileBytes(dir.File("old")), "old");
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "target");

    EXPECT_TRUE(fs->RenameFile(Path("old"), Path("new")));
    EXPECT_FALSE(fs->FileExists(Path("old")));
    EXPECT_EQ(ReadFileBytes(dir.File("new")), "old");
    EXPECT_FALSE(fs->RenameFile(Path("missing"), Path("other")));

    // The replacing move puts a finished file over the existing one.
    EXPECT_TRUE(fs->RenameFileReplacing(Path("new"), Path("target")));
    EXPECT_FALSE(fs->FileExists(Path("new")));
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "old");
    EXPECT_FALSE(fs->RenameFileReplacing(Path("missing"), Path("target")));
    EXPECT_EQ(ReadFileBytes(dir.File("target")), "old");
}

TEST_F(DiskFileSysTest, CreateNewMakesOnlyNewFilesAndNeverFollowsLinks) {
    WriteFileBytes(dir.File("victim"), "precious");
    ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
    // CreateNew refuses any existing name, whether a file, a link to one, or a dangling link, and
    // it never creates the dangling link's target.
    EXPECT_EQ(fs->CreateNew(Path("link")), nullptr);
    EXPECT_EQ(fs->CreateNew(Path("dangling")), nullptr);
    EXPECT_FALSE(fs->FileExists(Path("nowhere")));
    EXPECT_EQ(fs->CreateNew(Path("victim")), nullptr);
    EXPECT_EQ(ReadFileBytes(dir.File("victim")), "precious");

    IxaFile* file = fs->CreateNew(Path("fresh"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("abc", 3), 3u);
    CloseFile(file);
    EXPECT_EQ(ReadFileBytes(dir.File("fresh")), "abc");
}

TEST_F(DiskFileSysTest, CreateNewUniqueMakesFilesOfTheirOwnWithTheUsualMode) {
    const mode_t previousMask = ::umask(022);
    const String prefix = Path("photo.tif.");
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        String name;
        // Each name is the prefix, six lower-case letters or digits, then the suffix. With umask
        // 022 the file gets mode 0644.
        Win32DiskFile* file = fs->CreateNewUnique(prefix, ".part", name);
        ASSERT_NE(file, nullptr);
        CloseFile(file);
        const std::string text = name.c_str();
        // The expected length is the prefix plus 6 random characters plus 5 for ".part".
        ASSERT_EQ(text.size(), dir.File("photo.tif.").size() + 6 + 5) << text;
        EXPECT_EQ(text.rfind(dir.File("photo.tif."), 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 5), ".part");
        for (char c : text.substr(text.size() - 11, 6)) EXPECT_TRUE(std::isdigit(c) || std::islower(c)) << text;
        struct stat st;
        ASSERT_EQ(::lstat(text.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0644u) << text;
        names.push_back(text);
    }
    std::sort(names.begin(), names.end());
    // Twenty calls give twenty distinct names.
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    ::umask(previousMask);

    String name("unchanged");
    errno = 0;
    EXPECT_EQ(fs->CreateNewUnique(Path("missing/photo.tif."), ".part", name), nullptr);
    // A missing folder fails with errno ENOENT, and the name argument keeps its old value.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(name.c_str(), "unchanged");
}

TEST_F(DiskFileSysTest, DuplicateSyncsAndTakesPermissionsThroughTheSameFile) {
    WriteFileBytes(dir.File("private"), "old");
    ASSERT_EQ(::chmod(dir.File("private").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.File("private").c_str(), dir.File("link").c_str()), 0);
    IxaFile* made = fs->CreateNew(Path("new"));
    ASSERT_NE(made, nullptr);
    auto* file = static_cast<Win32DiskFile*>(made);
    // Duplicate gives a second handle on the same open file. It still works after the first handle
    // closes and the name has moved.
    Win32DiskFile* second = file->Duplicate();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(file->Write("abc", 3), 3u);
    CloseFile(file);
    // The same file after the first handle went, even when the name has moved.
    ASSERT_EQ(::rename(dir.File("new").c_str(), dir.File("moved").c_str()), 0);
    EXPECT_TRUE(second->Sync());
    // Permissions are taken from the link's target, 0600. A missing path and a folder are refused.
    EXPECT_TRUE(second->TakePermissionsOf(dir.File("link").c_str()));
    EXPECT_FALSE(second->TakePermissionsOf(dir.File("missing").c_str()));
    EXPECT_FALSE(second->TakePermissionsOf(dir.Path().c_str()));
    CloseFile(second);
    struct stat st;
    ASSERT_EQ(::stat(dir.File("moved").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileBytes(dir.File("moved")), "abc");
}

TEST_F(DiskFileSysTest, CopyFromFile) {
    std::string text(10000, 0);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
    WriteFileBytes(dir.File("src"), text);

    std::atomic<int64_t> progress{0};
    CopyControl control;
    IxaFile* source = fs->Open(Path("src"));
    // Copying starts at the source's current position and puts the position back afterwards. So
    // 10000 - 1000 = 9000 bytes are copied, and both total and progress show 9000.
    source->Seek(1000, 0);
    EXPECT_TRUE(fs->CopyFromFile(source, Path("dst"), 4096, nullptr, &progress, &control));
    EXPECT_EQ(source->Tell(), 1000);
    EXPECT_EQ(control.total.load(), 9000);
    EXPECT_EQ(progress.load(), 9000);
    EXPECT_EQ(ReadFileBytes(dir.File("dst")), text.substr(1000));
    CloseFile(source);

    std::vector<char> buffer(3000);
    // A caller buffer of 3000 bytes serves as the chunk. The earlier call shows that a null buffer
    // works too.
    EXPECT_TRUE(fs->CopyFile(Path("src"), Path("dst2"), 3000, buffer.data(), nullptr, nullptr));
    EXPECT_EQ(ReadFileBytes(dir.File("dst2")), text);
    // A missing source fails, and no target is left behind.
    EXPECT_FALSE(fs->CopyFile(Path("missing"), Path("dst3"), 3000, nullptr, nullptr, nullptr));
    EXPECT_FALSE(fs->FileExists(Path("dst3")));

    // An empty source makes an empty target.
    WriteFileBytes(dir.File("empty"), "");
    EXPECT_TRUE(fs->CopyFile(Path("empty"), Path("empty2"), 4096, nullptr, nullptr, nullptr));
    EXPECT_TRUE(fs->FileExists(Path("empty2")));

    // Cancelled before it starts: the target is created and left.
    CopyControl cancelled;
    cancelled.cancel = true;
    EXPECT_FALSE(fs->CopyFile(Path("src"), Path("cancelled"), 4096, nullptr, nullptr, &cancelled));
    EXPECT_TRUE(fs->FileExists(Path("cancelled")));

    // A chunk size of 0 could never finish: it fails instead.
    EXPECT_FALSE(fs->CopyFile(Path("src"), Path("zero"), 0, nullptr, nullptr, nullptr));
}

// A source that asks for cancellation once its first chunk has been read,
// as a watching thread would.
class CancellingSource : public IxaFile {
public:
    // Forwards every call to the wrapped file. Only Read adds the side effect of setting the
    // cancel flag.
    CancellingSource(IxaFile* inner, CopyControl* control) : m_inner(inner), m_control(control) {}
    uint32_t Read(void* buffer, uint32_t count) override {
        m_control->cancel = true;
        return m_inner->Read(buffer, count);
    }
    uint32_t Write(const void* buffer, uint32_t count) override { return m_inner->Write(buffer, count); }
    int64_t Tell() override { return m_inner->Tell(); }
    int64_t Seek(int64_t offset, int origin) override { return m_inner->Seek(offset, origin); }
    // Closes the wrapped file and then deletes itself, so CloseFile on the wrapper ends both
    // objects.
    void Close() override {
        CloseFile(m_inner);
        delete this;
    }
    const void* Map() override { return nullptr; }
    void Unmap() override {}

private:
    IxaFile* m_inner;
    CopyControl* m_control;
};

TEST_F(DiskFileSysTest, CopyStopsWhenCancelledMidway) {
    WriteFileBytes(dir.File("src"), std::string(100000, 'z'));
    std::atomic<int64_t> progress{0};
    CopyControl control;
    IxaFile* source = new CancellingSource(fs->Open(Path("src")), &control);
    EXPECT_FALSE(fs->CopyFromFile(source, Path("dst"), 4096, nullptr, &progress, &control));
    // The total is known before copying starts. One 4096-byte chunk is read and written before the
    // flag stops the copy, and the source position is put back to 0.
    EXPECT_EQ(control.total.load(), 100000);
    EXPECT_EQ(progress.load(), 4096);
    EXPECT_EQ(source->Tell(), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("dst")), std::string(4096, 'z'));  // the partial target stays
    CloseFile(source);
}

TEST_F(DiskFileSysTest, TextLines) {
    Strings list;
    list.Add("a");
    list.Add("b");
    EXPECT_TRUE(fs->WriteTextLines(Path("t.txt"), list, 0, EolCrLf));
    EXPECT_EQ(ReadFileBytes(dir.File("t.txt")), "a\r\nb\r\n");
    // kWriteNoFinalEol drops the end after the last line. kWriteAppend then adds to the end of the
    // file, turning "a\r\nb" into "a\r\nba\nb\n".
    EXPECT_TRUE(fs->WriteTextLines(Path("t.txt"), list, FileSys::kWriteNoFinalEol, EolCrLf));
    EXPECT_EQ(ReadFileBytes(dir.File("t.txt")), "a\r\nb");
    EXPECT_TRUE(fs->WriteTextLines(Path("t.txt"), list, FileSys::kWriteAppend, EolLf));
    EXPECT_EQ(ReadFileBytes(dir.File("t.txt")), "a\r\nba\nb\n");
    EXPECT_FALSE(fs->WriteTextLines(Path("nofolder/t.txt"), list, 0, EolLf));

    Strings read;
    // Reading splits on CR LF and LF alike, and kReadFinalEmpty adds an empty entry for the
    // trailing end, giving 4. A missing file returns -1.
    EXPECT_EQ(fs->ReadTextLines(Path("t.txt"), read, FileSys::kReadFinalEmpty), 4);
    EXPECT_EQ(ToVector(read), (std::vector<std::string>{"a", "ba", "b", ""}));
    EXPECT_EQ(fs->ReadTextLines(Path("missing"), read, 0), -1);
}

TEST_F(DiskFileSysTest, FileTimes) {
    WriteFileBytes(dir.File("f"), "x");
    FileDateTime when;
    when.day = 17;
    when.month = 5;
    when.year = 2020;
    when.hour = 10;
    when.minute = 20;
    when.second = 30;
    when.millisecond = 400;
    // The three flags pick modified, created and accessed times. Here modified and accessed are
    // set, down to the millisecond.
    EXPECT_TRUE(fs->SetFileTimes(Path("f"), when, true, false, true));
    FileDateTime modified, created, accessed;
    ASSERT_TRUE(fs->GetFileTimes(Path("f"), &modified, &created, &accessed));
    for (const FileDateTime& t : {modified, accessed}) {
        EXPECT_EQ(t.year, 2020);
        EXPECT_EQ(t.month, 5);
        EXPECT_EQ(t.day, 17);
        EXPECT_EQ(t.hour, 10);
        EXPECT_EQ(t.minute, 20);
        EXPECT_EQ(t.second, 30);
        EXPECT_EQ(t.millisecond, 400);
    }
    // The creation time was not set, so it is only checked as plausible.
    EXPECT_GE(created.year, 2020);

    // Only a creation time: nothing to change here, and success.
    FileDateTime other = when;
    other.year = 2001;
    EXPECT_TRUE(fs->SetFileTimes(Path("f"), other, false, true, false));
    ASSERT_TRUE(fs->GetFileTimes(Path("f"), &modified, nullptr, nullptr));
    EXPECT_EQ(modified.year, 2020);

    // A read-only file takes new times and stays read-only.
    ASSERT_EQ(chmod(dir.File("f").c_str(), 0444), 0);
    // New times are set on a 0444 file, and its mode stays 0444.
    EXPECT_TRUE(fs->SetFileTimes(Path("f"), other, true, false, false));
    ASSERT_TRUE(fs->GetFileTimes(Path("f"), &modified, nullptr, nullptr));
    EXPECT_EQ(modified.year, 2001);
    struct stat st;
    ASSERT_EQ(stat(dir.File("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    EXPECT_FALSE(fs->SetFileTimes(Path("missing"), when, true, false, false));
    EXPECT_FALSE(fs->SetFileTimes(Path("missing"), when, false, true, false));
    EXPECT_FALSE(fs->GetFileTimes(Path("missing"), &modified, nullptr, nullptr));
    FileDateTime invalid = when;
    invalid.month = 13;
    // A month of 13 is rejected.
    EXPECT_FALSE(fs->SetFileTimes(Path("f"), invalid, true, false, false));
}

TEST_F(DiskFileSysTest, AccessLogRecordsEachNameOnce) {
    WriteFileBytes(dir.File("a.jpg"), "x");
    fs->StartAccessLog(Path("access.log"));
    CloseFile(fs->Open(Path("a.jpg")));
    CloseFile(fs->Open(Path("missing.jpg")));  // logged whether or not it opens
    CloseFile(fs->Open(Path("A.JPG")));       // the same name, other case
    // Each distinct name appears once, in the order first opened, each ending in CR LF.
    EXPECT_EQ(ReadFileBytes(dir.File("access.log")),
              dir.File("a.jpg") + "\r\n" + dir.File("missing.jpg") + "\r\n");
}

TEST_F(DiskFileSysTest, PermissionDenied) {
    // Root is not held back by these permission bits, so the case is skipped when running as root.
    SKIP_IF_ROOT();
    ASSERT_TRUE(fs->MakeDirectory(Path("locked")));
    WriteFileBytes(dir.File("locked/inside"), "x");
    ASSERT_EQ(chmod(dir.File("locked").c_str(), 0555), 0);
    EXPECT_EQ(fs->Create(Path("locked/new")), nullptr);
    EXPECT_FALSE(fs->MakeDirectory(Path("locked/sub")));
    EXPECT_FALSE(fs->DeleteFile(Path("locked/inside")));
    EXPECT_FALSE(fs->RenameFile(Path("locked/inside"), Path("outside")));
    EXPECT_FALSE(fs->RenameFileReplacing(Path("locked/inside"), Path("outside")));
    // Write permission is put back so that the TempDir can remove the folder's contents.
    ASSERT_EQ(chmod(dir.File("locked").c_str(), 0755), 0);

    WriteFileBytes(dir.File("secret"), "x");
    ASSERT_EQ(chmod(dir.File("secret").c_str(), 0), 0);
    EXPECT_EQ(fs->Open(Path("secret")), nullptr);
}

TEST(SystemServicesTest, HostExePathAndAppCallback) {
    char* resolved = realpath("/proc/self/exe", nullptr);
    ASSERT_NE(resolved, nullptr);
    EXPECT_STREQ(GetHostExePath().c_str(), resolved);
    std::free(resolved);

    // No callback is set at the start. Setting one and then null leaves the global as it was for
    // later tests.
    EXPECT_EQ(GetAppCallback(), nullptr);
    auto hook = [](bool) { return true; };
    SetAppCallback(hook);
    // The lambda captures nothing, so it converts to the AppCallback function pointer and compares
    // equal to what was stored.
    EXPECT_EQ(GetAppCallback(), static_cast<AppCallback>(hook));
    SetAppCallback(nullptr);
}

}  // namespace
