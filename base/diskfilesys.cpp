// The disk file system over POSIX calls.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/filesys.h"

namespace {

// '*' any run, '?' any one byte; ASCII case folded.
bool WildMatch(const char* mask, const char* name) {
    // Backtracking match: star remembers the last '*' and resume the name position it stood
    // against, and on a mismatch the star takes one more byte. For example, with "a*c" against
    // "abxc", '*' first takes nothing; 'b' then fails against 'c', so the star grows to "b", then
    // "bx", and 'c' matches.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' || (*mask && FoldAscii(*mask) == FoldAscii(*name))) {
            ++mask;
            ++name;
        } else if (star) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return !*mask;
}

// As the Windows file system matches: a name without a dot also counts as
// ending in one, so "*.*" takes every name.
bool MaskMatches(const std::string& mask, const std::string& name) {
    // An empty mask matches nothing.
    if (mask.empty()) return false;
    if (WildMatch(mask.c_str(), name.c_str())) return true;
    // For example, "*.*" fails on "README" but matches "README.".
    return name.find('.') == std::string::npos && WildMatch(mask.c_str(), (name + ".").c_str());
}

struct Entry {
    std::string name;
    bool isDir = false;   // a folder, or a link to one
    bool isRealDir = false;  // a folder itself, safe to descend into
};

bool NameLess(const Entry& a, const Entry& b) {
    const int folded = StrCompareNoCase(a.name.c_str(), b.name.c_str());
    // Names equal but for case are ordered by their raw bytes, which gives a fixed order.
    return folded ? folded < 0 : StrCompare(a.name.c_str(), b.name.c_str()) < 0;
}

std::vector<Entry> ReadFolder(const std::string& folder) {
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return entries;
    const int fd = ::dirfd(dir);
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        // Skips "." and "..".
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        Entry e;
        e.name = name;
        struct stat st;
        if (d->d_type == DT_DIR) {
            e.isDir = e.isRealDir = true;
        } else if (d->d_type == DT_UNKNOWN) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) e.isRealDir = S_ISDIR(st.st_mode);
            e.isDir = ::fstatat(fd, name, &st, 0) == 0 ? S_ISDIR(st.st_mode) : e.isRealDir;
        } else if (d->d_type == DT_LNK) {
            // A link counts as a folder only when its target is one.
            e.isDir = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), NameLess);
    return entries;
}

// Lists one folder, then (recursing) its subfolders in name order. Linked
// folders are listed but not entered, so no link can lead into a loop.
void ListFolder(const std::string& folder, const std::string& mask, int flags, const std::string& prefix,
                Strings& list) {
    const std::vector<Entry> entries = ReadFolder(folder);
    const bool wantFolders = (flags & FileSys::kListFolders) != 0;
    for (const Entry& e : entries)
        if (e.isDir == wantFolders && MaskMatches(mask, e.name)) list.Add((prefix + e.name).c_str());
    if (!(flags & FileSys::kListRecurse)) return;
    for (const Entry& e : entries)
        if (e.isRealDir) ListFolder(folder + e.name + "/", mask, flags, prefix + e.name + "/", list);
}

void ToFileDateTime(const struct timespec& ts, FileDateTime* out) {
    if (!out) return;
    struct tm local {};
    const time_t seconds = ts.tv_sec;
    // The time is converted to local time.
    localtime_r(&seconds, &local);
    out->day = local.tm_mday;
    out->month = local.tm_mon + 1;
    out->year = local.tm_year + 1900;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    // Fractional seconds keep only whole milliseconds.
    out->millisecond = static_cast<int32_t>(ts.tv_nsec / 1000000);
}

struct timespec FromStatx(const struct statx_timestamp& t) {
    struct timespec ts {};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
}

bool ValidDateTime(const FileDateTime& t) {
    // Rejects fields out of range; the day is not checked against the month's length.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.year >= 1601 && t.year <= 30827 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
           t.second <= 59 && t.millisecond >= 0 && t.millisecond <= 999;
}

// Names tried before CreateNewUnique gives up: only a folder filled on
// purpose takes this many.
constexpr int kUniqueAttempts = 100;

// Six characters of [0-9a-z], safe on file systems that fold case. Random
// where the kernel gives random bytes; a counter and the clock keep them
// apart from one call to the next otherwise.
std::string RandomTag() {
    static std::atomic<uint64_t> s_calls{0};
    uint64_t bits = 0;
    // Falls back to the clock and the process id when random bytes are not available at once.
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        bits = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
               static_cast<uint64_t>(::getpid()) << 44;
    }
    // Mixing in the call count makes two calls in the same clock tick differ.
    bits ^= (s_calls.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag(6, '0');
    for (char& c : tag) {
        // Builds six base-36 digits from the low end of bits, giving 36^6 = 2176782336 possible
        // tags.
        c = kDigits[bits % 36];
        bits /= 36;
    }
    return tag;
}

}  // namespace

Win32DiskFileSys* NewWin32DiskFileSys() { return new Win32DiskFileSys(); }

IxaFile* Win32DiskFileSys::Create(const String& name) {
    auto* file = new Win32DiskFile(name.c_str(), IxaFile::kCreate);
    if (file->IsOpen()) return file;
    // Closing the unopened file deletes the object.
    file->Close();
    return nullptr;
}

IxaFile* Win32DiskFileSys::Create(const String& name, uint32_t, uint32_t) { return Create(name); }

IxaFile* Win32DiskFileSys::CreateNew(const String& name) {
    auto* file = new Win32DiskFile(name.c_str(), IxaFile::kCreateNew);
    if (!file->IsOpen()) {
        file->Close();
        file = nullptr;
    }
    return file;
}

Win32DiskFile* Win32DiskFileSys::CreateNewUnique(const String& prefix, const String& suffix, String& name) {
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        const String candidate = prefix + RandomTag().c_str() + suffix;
        auto* file = new Win32DiskFile(candidate.c_str(), IxaFile::kCreateNew);
        if (file->IsOpen()) {
            name = candidate;
            return file;
        }
        // Close may change errno, so it is saved and restored for the caller.
        const int error = errno;
        file->Close();
        errno = error;
        // Only a name clash is worth another try; any other error ends the search at once.
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

IxaFile* Win32DiskFileSys::Open(const String& name) {
    auto* file = new Win32DiskFile(name.c_str(), IxaFile::kReadOnly);
    if (!file->IsOpen()) {
        file->Close();
        file = nullptr;
    }
    // The access is logged whether or not the open succeeded.
    LogFileAccess(name);
    return file;
}

IxaFile* Win32DiskFileSys::OpenAlways(const String& name) {
    auto* file = new Win32DiskFile(name.c_str(), IxaFile::kOpenAlways);
    if (file->IsOpen()) return file;
    file->Close();
    return nullptr;
}

bool Win32DiskFileSys::FileExists(const String& name) {
    struct stat st;
    // Anything that exists and is not a folder counts as a file; stat follows links.
    return !name.IsEmpty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Win32DiskFileSys::DirExists(const String& name) {
    struct stat st;
    return !name.IsEmpty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Win32DiskFileSys::CanCreateIn(const String& folder) {
    // Creating in a folder needs both write and search permission, checked with the effective ids.
    return DirExists(folder) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int Win32DiskFileSys::ListDirectory(Strings& list, const String& pattern, int flags) {
    const std::string text = pattern.c_str();
    const size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string mask = text.substr(folder.size());
    const int64_t before = list.Count();
    // With full paths, each name gets the folder prefix exactly as written in the pattern.
    ListFolder(folder, mask, flags, (flags & kListFullPaths) ? folder : std::string(), list);
    return static_cast<int>(list.Count() - before);
}

bool Win32DiskFileSys::DeleteFile(const String& name) {
    return !name.IsEmpty() && ::unlink(name.c_str()) == 0;
}

bool Win32DiskFileSys::RenameFile(const String& oldName, const String& newName) {
    if (oldName.IsEmpty() || newName.IsEmpty()) return false;
    // Renames only when the new name does not exist.
    if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as an existing new name, fail here; only a file system lacking the flag
    // falls through.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // The file system cannot refuse a replacement by itself: a hard link can.
    if (::link(oldName.c_str(), newName.c_str()) != 0) return false;
    // If the old name cannot be removed, the new link is removed again, so the file stays under
    // its old name only.
    if (::unlink(oldName.c_str()) == 0) return true;
    ::unlink(newName.c_str());
    return false;
}

bool Win32DiskFileSys::RenameFileReplacing(const String& oldName, const String& newName) {
    // Replaces any file that has the new name.
    return !oldName.IsEmpty() && !newName.IsEmpty() && ::rename(oldName.c_str(), newName.c_str()) == 0;
}

bool Win32DiskFileSys::MakeDirectory(const String& path) {
    if (path.IsEmpty()) return false;
    if (DirExists(path)) return true;
    std::string full = path.c_str();
    // The trailing slash makes the loop visit the last component too.
    if (full.back() != '/') full += '/';
    for (size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
        if (slash == 0) continue;  // the root
        // For example, "a/b/c" creates "a", "a/b" and then "a/b/c", skipping any that exist.
        const String folder(full.c_str(), slash);
        if (!DirExists(folder) && ::mkdir(folder.c_str(), 0777) != 0) return false;
    }
    return true;
}

bool Win32DiskFileSys::GetFileTimes(const String& name, FileDateTime* modified, FileDateTime* created,
                                    FileDateTime* accessed) {
    if (name.IsEmpty()) return false;
    struct statx stx {};
    if (::statx(AT_FDCWD, name.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return false;
    ToFileDateTime(FromStatx(stx.stx_mtime), modified);
    ToFileDateTime(FromStatx(stx.stx_atime), accessed);
    // The creation time falls back to the modification time where the file system reports no birth
    // time.
    ToFileDateTime(FromStatx((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime), created);
    return true;
}

bool Win32DiskFileSys::SetFileTimes(const String& name, const FileDateTime& time, bool setModified,
                                    bool setCreated, bool setAccessed) {
    (void)setCreated;
    struct stat st;
    if (name.IsEmpty() || !ValidDateTime(time) || ::stat(name.c_str(), &st) != 0) return false;
    // There is nothing to change once the file is known to exist and the time is valid.
    if (!setModified && !setAccessed) return true;
    struct tm local {};
    local.tm_mday = time.day;
    local.tm_mon = time.month - 1;
    local.tm_year = time.year - 1900;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies.
    local.tm_isdst = -1;
    struct timespec when {};
    when.tv_sec = ::mktime(&local);
    when.tv_nsec = static_cast<long>(time.millisecond) * 1000000;
    struct timespec times[2];
    times[0] = when;
    times[1] = when;
    // UTIME_OMIT leaves that timestamp unchanged; index 0 is access and index 1 is modification.
    if (!setAccessed) times[0].tv_nsec = UTIME_OMIT;
    if (!setModified) times[1].tv_nsec = UTIME_OMIT;
    return ::utimensat(AT_FDCWD, name.c_str(), times, 0) == 0;
}

bool Win32DiskFileSys::GetFileSize(const String& name, int64_t* size) {
    struct stat st;
    if (name.IsEmpty() || ::stat(name.c_str(), &st) != 0) return false;
    // Folders report size 0, and a null size pointer only tests whether the path exists.
    if (size) *size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    return true;
}

String GetHostExePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return String();
        // readlink adds no terminator, and a result that fills the buffer may be cut off, so the
        // buffer doubles and the call is retried.
        if (static_cast<size_t>(n) < buffer.size()) return String(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}
