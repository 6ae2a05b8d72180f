/*
 * Tests the file objects: MemFile in memory, which either owns a growing buffer or views the
 * caller's bytes, and Win32DiskFile on the POSIX file system. It also tests the shared IxaFile
 * helpers for typed values and text lines. Memory files are filled by MemFileWith and rewound,
 * while disk files live in a TempDir. CountMappings reads /proc/self/maps to follow how map views
 * come and go. Every file object here is ended through CloseFile, CloseAndClearFile or Close,
 * never deleted directly.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// Writes the bytes and then seeks back to 0, so reads start at the beginning.
MemFile* MemFileWith(const std::string& bytes) {
    MemFile* file = NewMemFile();
    file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->Seek(0, 0);
    return file;
}

// How many mappings of the path this process holds.
int CountMappings(const std::string& path) {
    // Each line of /proc/self/maps that ends with the path counts as one mapping of that file.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) ++n;
    return n;
}

TEST(MemFileTest, GrowsByDoublingFrom4096) {
    MemFile* file = NewMemFile();
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kCreate);
    // A new memory file has no buffer until its first write. One byte makes the capacity 4096, and
    // 5000 bytes then double it to 8192.
    EXPECT_EQ(file->GetCapacity(), 0);
    EXPECT_EQ(file->WriteByte(7), 1u);
    EXPECT_EQ(file->GetCapacity(), 4096);

    std::vector<uint8_t> big(5000, 0xAB);
    file->Seek(0, 0);
    EXPECT_EQ(file->Write(big.data(), 5000), 5000u);
    EXPECT_EQ(file->GetCapacity(), 8192);
    EXPECT_EQ(file->GetSize(), 5000);

    file->Seek(0, 0);
    EXPECT_EQ(file->Write("0123456789", 10), 10u);
    // Overwriting the start leaves the size at 5000, and only the position moves.
    EXPECT_EQ(file->GetSize(), 5000);
    EXPECT_EQ(file->Tell(), 10);
    EXPECT_TRUE(file->OwnsBuffer());

    // Truncate cuts at the current position, 10.
    EXPECT_TRUE(file->Truncate());
    EXPECT_EQ(file->GetSize(), 10);
    EXPECT_EQ(file->GetBuffered(), file);
    CloseFile(file);
}

TEST(MemFileTest, SeekClipsAndSeekCheckedReportsIt) {
    MemFile* file = MemFileWith("abcdefghij");
    struct Case { int64_t offset; int origin; int64_t position; bool exact; };
    // Each case gives an offset, an origin (0 start, 1 current, 2 end), the expected position, and
    // whether the target was reached without clipping. Positions carry over between cases: 3 from
    // the current 4 gives 7, and -2 from the end of 10 gives 8. Targets out of range clip to 0 or
    // 10, even INT64_MAX and INT64_MIN, whose sum with the position would overflow a signed 64-bit
    // value.
    const Case cases[] = {
        {-10, 0, 0, false}, {20, 0, 10, false}, {4, 0, 4, true},   {3, 1, 7, true},
        {-2, 2, 8, true},   {5, 2, 10, false},  {INT64_MAX, 1, 10, false}, {INT64_MIN, 1, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file->SeekChecked(c.offset, c.origin), c.exact) << c.offset << "/" << c.origin;
        EXPECT_EQ(file->Tell(), c.position) << c.offset << "/" << c.origin;
    }
    file->Seek(6, 0);
    EXPECT_EQ(file->Seek(2, 7), 6);  // an unknown origin keeps the position
    EXPECT_FALSE(file->SeekChecked(2, 7));
    CloseFile(file);
}

TEST(MemFileTest, ViewWritesInPlaceUntilItGrows) {
    char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // A view starts in open-always mode over the caller's eight bytes and maps them directly.
    MemFile* view = NewMemFileView(bytes, 8);
    EXPECT_EQ(view->GetOpenMode(), IxaFile::kOpenAlways);
    EXPECT_EQ(view->GetSize(), 8);
    EXPECT_EQ(view->Map(), bytes);

    view->Seek(2, 0);
    view->Write("XY", 2);
    // A write that stays within the size changes the caller's buffer in place.
    EXPECT_EQ(std::string(bytes, 8), "abXYefgh");
    EXPECT_FALSE(view->OwnsBuffer());

    // Growing: the caller's bytes stay as they were before this write.
    view->Seek(6, 0);
    // Writing four bytes at position 6 runs past the size of 8, so the view moves to a buffer of
    // its own before writing.
    EXPECT_EQ(view->Write("1234", 4), 4u);
    EXPECT_EQ(std::string(bytes, 8), "abXYefgh");
    EXPECT_TRUE(view->OwnsBuffer());
    EXPECT_NE(view->Map(), bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(view->Map()), 10), "abXYef1234");
    CloseFile(view);  // frees its own copy, never the caller's bytes
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs in a child process: a view claiming 4 GiB - 1 bytes, whose growth needs
// a 4 GiB buffer (beyond a 32-bit capacity), with the address space capped so
// that the allocation fails.
void GrowBeyondMemory() {
    static char bytes[16] = "unchanged";
    MemFile* view = NewMemFileView(bytes, 0xFFFFFFFFu);
    view->Seek(0, 2);
    struct rlimit limit;
    // Address space is capped at 2 GiB after the view exists, so the 4 GiB buffer that growth
    // needs cannot be had.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(1) << 31;
    setrlimit(RLIMIT_AS, &limit);
    const uint32_t written = view->Write("x", 1);
    // Passing means the write was refused whole: zero bytes written, the size unchanged, and the
    // view still over the same untouched caller bytes.
    const bool ok = written == 0 && view->GetSize() == 0xFFFFFFFFll && !view->OwnsBuffer() &&
                    view->Map() == bytes && std::strcmp(bytes, "unchanged") == 0;
    std::exit(ok ? 0 : 1);
}
#endif

TEST(MemFileTest, FailedGrowthWritesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators ignore address-space limits";
#else
    // EXPECT_EXIT runs the growth in a child process, so the address-space cap never reaches the
    // test runner.
    EXPECT_EXIT(GrowBeyondMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(IxaFileTest, ValuesAndShortReads) {
    MemFile* file = NewMemFile();
    // Each typed write returns its byte count: 4, 8, 8, then 1.
    EXPECT_EQ(file->WriteInt32(-123456), 4u);
    EXPECT_EQ(file->WriteInt64(0x123456789ABCDEF0ll), 8u);
    EXPECT_EQ(file->WriteDouble(2.5), 8u);
    EXPECT_EQ(file->WriteByte(0x5A), 1u);
    file->WriteByte(1);
    file->WriteByte(2);
    file->Seek(0, 0);
    EXPECT_EQ(file->ReadInt32(), -123456);
    EXPECT_EQ(file->ReadInt64(), 0x123456789ABCDEF0ll);
    EXPECT_EQ(file->ReadDouble(), 2.5);
    // Three bytes left: every wider read comes back as zero.
    const int64_t rest = file->Tell();
    EXPECT_EQ(file->ReadInt32(), 0);
    file->Seek(rest, 0);
    EXPECT_EQ(file->ReadInt64(), 0);
    file->Seek(rest, 0);
    EXPECT_EQ(file->ReadDouble(), 0.0);
    CloseFile(file);
}

TEST(IxaFileTest, ReadLineEndings) {
    const std::string longLine(1300, 'q');
    struct Case { std::string bytes; std::vector<std::string> lines; };
    // A line ends at CR, LF or NUL. A CR LF or LF CR pair counts as one end, while two alike (CR
    // CR or LF LF) leave an empty line between them. The 1300-byte line shows that lines are not
    // capped at a read chunk.
    const std::vector<Case> cases = {
        {"ab\r\ncd", {"ab", "cd"}},
        {"ab\n\rcd", {"ab", "cd"}},
        {"ab\n\ncd", {"ab", "", "cd"}},
        {"ab\r\rcd", {"ab", "", "cd"}},
        {"ab\rcd\n", {"ab", "cd"}},
        {std::string("ab\0cd", 5), {"ab", "cd"}},
        {std::string("ab\0\ncd", 6), {"ab", "", "cd"}},  // NUL has no partner
        {longLine + "\r\n" + "x", {longLine, "x"}},
        // CR as the last byte of a 512-byte chunk, LF first of the next.
        {std::string(511, 'a') + "\r\nb", {std::string(511, 'a'), "b"}},
    };
    for (const Case& c : cases) {
        MemFile* file = MemFileWith(c.bytes);
        for (const std::string& expected : c.lines) EXPECT_STREQ(file->ReadLine().c_str(), expected.c_str());
        EXPECT_EQ(file->Tell(), file->GetSize());
        EXPECT_STREQ(file->ReadLine().c_str(), "");  // at the end: empty, position stays
        EXPECT_EQ(file->Tell(), file->GetSize());
        CloseFile(file);
    }
}

TEST(IxaFileTest, ReadLinesAndStrings) {
    MemFile* file = MemFileWith("a\nb\n");
    Strings list;
    // The arguments are the list, a count limit (-1 for none) and a mode. With mode 2, a trailing
    // line end adds a final empty entry, giving 3 for "a\nb\n". Mode 0 gives 2.
    EXPECT_EQ(file->ReadLines(list, -1, 2), 3);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_STREQ(list[2].c_str(), "");
    file->Seek(0, 0);
    Strings plain;
    EXPECT_EQ(file->ReadLines(plain, -1, 0), 2);
    EXPECT_EQ(file->ReadLines(plain, -1, 2), 0);  // already at the end
    // A count limit stops early; no empty entry is made up mid-file.
    file->Seek(0, 0);
    Strings one;
    EXPECT_EQ(file->ReadLines(one, 1, 2), 1);
    CloseFile(file);

    // Mode 1 splits only at NUL, so the LF stays inside "two\nx", and the last string needs no
    // terminator. The 15 bytes are 3+1+3+1+1+1+5.
    MemFile* texts = MemFileWith(std::string("one\0two\nx\0three", 15));
    Strings strings;
    EXPECT_EQ(texts->ReadLines(strings, -1, 1), 3);
    ASSERT_EQ(strings.Count(), 3);
    EXPECT_STREQ(strings[1].c_str(), "two\nx");
    EXPECT_STREQ(strings[2].c_str(), "three");
    CloseFile(texts);
}

TEST(IxaFileTest, WriteLineKinds) {
    MemFile* file = NewMemFile();
    // Each call returns the bytes written: the text plus 0, 1 or 2 bytes of line end. WriteString
    // adds a NUL.
    EXPECT_EQ(file->WriteLine("a", EolNone), 1u);
    EXPECT_EQ(file->WriteLine("b", EolNul), 2u);
    EXPECT_EQ(file->WriteLine("c", EolCr), 2u);
    EXPECT_EQ(file->WriteLine("d", EolLf), 2u);
    EXPECT_EQ(file->WriteLineCrLf("e"), 3u);
    EXPECT_EQ(file->WriteString("f"), 2u);
    EXPECT_EQ(std::string(static_cast<const char*>(file->Map()), 12), std::string("ab\0c\rd\ne\r\nf\0", 12));
    file->Seek(0, 0);
    EXPECT_STREQ(file->ReadLine().c_str(), "ab");  // NUL ends a line
    EXPECT_STREQ(file->ReadLine().c_str(), "c");
    CloseFile(file);

    Strings list;
    list.Add("x");
    list.Add("y");
    list.Add("z");
    MemFile* lines = NewMemFile();
    // The arguments are the list, the first index, a count (-1 for all), the kind of line end, and
    // whether the last line gets one. Without it, "x\ny\nz" is 5 bytes.
    EXPECT_TRUE(lines->WriteLines(list, 0, -1, EolLf, false));
    EXPECT_EQ(lines->GetSize(), 5);  // two line ends
    // Starting at index 1 with a count of 5 past the list's end writes only y and z, each with CR
    // LF, appended at the current position.
    EXPECT_TRUE(lines->WriteLines(list, 1, 5, EolCrLf, true));
    EXPECT_EQ(std::string(static_cast<const char*>(lines->Map()), 11), "x\ny\nzy\r\nz\r\n");
    CloseFile(lines);
}

TEST(IxaFileTest, WriteLinesReportsFailedWrites) {
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("ro.txt"), "");
    // A file opened read-only refuses writes, so WriteLines reports false as soon as it has a line
    // to write.
    auto* file = new Win32DiskFile(dir.File("ro.txt").c_str(), IxaFile::kReadOnly);
    ASSERT_TRUE(file->IsOpen());
    Strings list;
    list.Add("a");
    EXPECT_FALSE(file->WriteLines(list, 0, -1, EolLf, true));
    Strings empty;
    EXPECT_TRUE(file->WriteLines(empty, 0, -1, EolLf, true));  // nothing to write
    CloseFile(file);
}

TEST(DiskFileTest, OpenModes) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    // Opening a missing file leaves an object that is not open: reads give 0, seeks give -1, and
    // it still has to be closed.
    auto* missing = new Win32DiskFile(path.c_str(), IxaFile::kReadOnly);
    EXPECT_FALSE(missing->IsOpen());
    EXPECT_EQ(missing->Read(nullptr, 0), 0u);
    EXPECT_EQ(missing->Seek(0, 0), -1);
    missing->Close();

    auto* created = new Win32DiskFile(path.c_str(), IxaFile::kCreate);
    ASSERT_TRUE(created->IsOpen());
    EXPECT_EQ(created->Write("hello world", 11), 11u);
    EXPECT_STREQ(created->GetName().c_str(), path.c_str());
    CloseFile(created);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put straight back. New files get
    // 0666 less the mask.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    auto* always = new Win32DiskFile(path.c_str(), IxaFile::kOpenAlways);
    ASSERT_TRUE(always->IsOpen());
    EXPECT_EQ(always->GetSize(), 11);  // kept
    always->Seek(5, 0);
    // Truncate cuts at the position, leaving "hello".
    EXPECT_TRUE(always->Truncate());
    EXPECT_EQ(always->GetSize(), 5);
    CloseFile(always);

    auto* readOnly = new Win32DiskFile(path.c_str(), IxaFile::kReadOnly);
    ASSERT_TRUE(readOnly->IsOpen());
    EXPECT_EQ(readOnly->Write("x", 1), 0u);
    EXPECT_FALSE(readOnly->Truncate());
    char buf[16] = {};
    EXPECT_EQ(readOnly->Read(buf, 16), 5u);
    EXPECT_STREQ(buf, "hello");
    CloseFile(readOnly);

    auto* again = new Win32DiskFile(path.c_str(), IxaFile::kCreate);
    EXPECT_EQ(again->GetSize(), 0);  // create replaces
    CloseFile(again);

    auto* fresh = new Win32DiskFile(dir.File("new.bin").c_str(), IxaFile::kOpenAlways);
    EXPECT_TRUE(fresh->IsOpen());
    CloseFile(fresh);

    // Nothing but regular files opens: not a folder, not a FIFO (which would block).
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0666), 0);
    for (const std::string& name : {dir.Path(), dir.File("fifo"), std::string()}) {
        for (int32_t mode : {IxaFile::kReadOnly, IxaFile::kOpenAlways}) {
            auto* f = new Win32DiskFile(name.c_str(), mode);
            EXPECT_FALSE(f->IsOpen()) << name << " " << mode;
            f->Close();
        }
    }
    // A mode value of 3 is refused, and nothing is opened.
    auto* badMode = new Win32DiskFile(path.c_str(), 3);
    EXPECT_FALSE(badMode->IsOpen());
    badMode->Close();
}

TEST(DiskFileTest, SeekPastEndIsAllowed) {
    TempDir dir;
    auto* file = new Win32DiskFile(dir.File("s.bin").c_str(), IxaFile::kCreate);
    file->Write("abc", 3);
    EXPECT_EQ(file->Seek(10, 0), 10);  // unlike a memory file, no clipping
    // Disk positions go past 32 bits; here the target is 4 GiB.
    EXPECT_TRUE(file->SeekChecked(0x100000000ll, 0));
    EXPECT_EQ(file->Tell(), 0x100000000ll);
    // Negative targets and unknown origins return -1 instead of being clipped.
    EXPECT_EQ(file->Seek(-1, 0), -1);
    EXPECT_EQ(file->Seek(0, 5), -1);
    EXPECT_EQ(file->GetSize(), 3);
    file->Seek(6, 0);
    file->Write("z", 1);
    // Writing at position 6 in a 3-byte file extends it to 7.
    EXPECT_EQ(file->GetSize(), 7);
    CloseFile(file);
}

TEST(DiskFileTest, MapViewsAreCounted) {
    TempDir dir;
    const std::string path = dir.File("m.bin");
    testsupport::WriteFileBytes(path, "mapped bytes");
    auto* file = new Win32DiskFile(path.c_str(), IxaFile::kReadOnly);
    const void* view = file->MapView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(view), 12), "mapped bytes");
    // A second MapView returns the same address and raises the count to 2, yet the process holds
    // one mapping, which goes only when the count is back to 0.
    EXPECT_EQ(file->MapView(), view);
    EXPECT_EQ(file->GetMapCount(), 2);
    EXPECT_EQ(CountMappings(path), 1);
    file->ReleaseView();
    EXPECT_EQ(CountMappings(path), 1);
    file->ReleaseView();
    EXPECT_EQ(file->GetMapCount(), 0);
    EXPECT_EQ(CountMappings(path), 0);
    file->ReleaseView();  // below zero: ignored
    EXPECT_EQ(file->GetMapCount(), 0);

    // CloseFile unmaps outstanding views before closing.
    file->MapView();
    file->MapView();
    EXPECT_FALSE(file->Truncate());  // not under a live view
    EXPECT_EQ(CountMappings(path), 1);
    CloseFile(file);
    EXPECT_EQ(CountMappings(path), 0);

    // An empty file cannot be mapped; the count still goes up.
    testsupport::WriteFileBytes(dir.File("empty"), "");
    IxaFile* empty = new Win32DiskFile(dir.File("empty").c_str(), IxaFile::kReadOnly);
    EXPECT_EQ(empty->MapView(), nullptr);
    EXPECT_EQ(empty->GetMapCount(), 1);
    // CloseAndClearFile closes the file and sets the caller's pointer to null.
    CloseAndClearFile(&empty);
    EXPECT_EQ(empty, nullptr);
    CloseAndClearFile(&empty);  // null is ignored
}

}  // namespace
