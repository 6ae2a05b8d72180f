#include "libs/wxkr/configfiles.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/stream.h>
#include <wx/strconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "base/filesys.h"

namespace configfiles {

struct SharedFile {
    std::string path;
    // What the toolkit reads and writes: the path, or where a link at the
    // path leads, so that a save lands beside that file and the link stays.
    std::string target;
    std::unique_ptr<wxFileConfig> config;
    int users = 0;
    bool dirty = false;
    // Counts the changes, so that a walk over names knows when to list again.
    unsigned long changes = 0;
    // Read as empty and left alone: changes can never be saved.
    bool unsaved = false;
    // The object outlives its last user while the file at the path is the
    // one it was parsed from (or saved as): inode, size, modification and
    // change time tell, without reading it again. A file that was missing
    // stays valid while nothing at all is at the path.
    bool keepable = false;
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

namespace {

thread_local bool t_quietAsserts = false;
// The handler that assertions of other threads go on to.
std::atomic<wxAssertHandler_t> g_nextAssertHandler{nullptr};

void FilteringAssertHandler(const wxString& file, int line, const wxString& function,
                            const wxString& condition, const wxString& message) {
    if (t_quietAsserts) return;
    if (wxAssertHandler_t next = g_nextAssertHandler.load()) next(file, line, function, condition, message);
}

std::map<std::string, std::unique_ptr<SharedFile>>& Files() {
    static std::map<std::string, std::unique_ptr<SharedFile>> files;
    return files;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Files left unread, reported once per process.
std::set<std::string>& ReportedFiles() {
    static std::set<std::string> files;
    return files;
}

// Files whose last save failed and was reported.
std::set<std::string>& UnsavedFiles() {
    static std::set<std::string> files;
    return files;
}

// Where a settings file lies: the path itself, or for a symbolic link the file
// it leads to. False for a link that leads to no regular file (dangling, a
// loop, a FIFO or a device): nothing there is read or written.
bool LocateFile(const std::string& path, std::string& target) {
    target = path;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    target = resolved;
    std::free(resolved);
    return stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

enum class Reading { Read, Missing, Unreadable };

// Reads at most limit + 1 bytes of a regular file through one descriptor:
// these bytes are the ones checked and parsed, whatever happens at the path
// meanwhile. Links are followed (a link's target is read); the non-blocking
// open keeps a FIFO from stalling the read. A file that is there but is no
// regular file or cannot be read gives Unreadable, and why. `st` describes the
// file that was read.
Reading ReadHead(const std::string& path, size_t limit, std::string& bytes, std::string& why, struct stat& st) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return errno == ENOENT ? Reading::Missing : Reading::Unreadable;
    }
    Reading result = Reading::Read;
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        result = Reading::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        result = Reading::Unreadable;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        bytes.resize(limit + 1);  // enough to know it is too large
    } else {
        char buffer[65536];
        while (bytes.size() <= limit) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                why = std::strerror(errno);
                result = Reading::Unreadable;
            }
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return result;
}

// Whether the toolkit's parser takes a line (without its line end) as it is,
// within the limits: a group line needs its closing "]" and a key line its
// "=", both found past the parser's backslash escapes. Leading space is
// skipped as the parser skips it. `entry` tells a group or key line from a
// blank line or a comment.
bool IsSoundLine(const wchar_t* p, const wchar_t* end, bool& entry) {
    if (static_cast<size_t>(end - p) > kMaxLineBytes) return false;
    while (p < end && wxIsspace(*p)) ++p;
    if (p == end || *p == ';' || *p == '#') return true;
    entry = true;
    const bool group = *p == '[';
    // Every separator in a group line may open one more level.
    if (group && std::count(p, end, L'/') >= kMaxGroupDepth) return false;
    const wchar_t close = group ? L']' : L'=';
    for (p += group ? 1 : 0; p < end; ++p) {
        if (*p == '\\') {
            // The next character is taken as it is, a "]" or "=" too.
            if (++p == end) return false;
        } else if (*p == close) {
            return true;
        }
    }
    return false;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Where the text starts: after a UTF-8 byte-order mark, if there is one.
size_t TextStart(const std::string& bytes) { return bytes.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0; }

// Well-formed UTF-8 only: the shortest form of every character, no encoded
// surrogates, nothing above U+10FFFF. The toolkit takes some of these as they
// are (and a save writes them back), and reads a file with any other byte as
// Latin-1, which a save then turns into double-encoded text.
bool IsStrictUtf8(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int more;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;  // a continuation byte, C0, C1 or F5 to FF
        }
        if (end - p < more || *p < low || *p > high) return false;
        for (++p; --more > 0; ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}

}  // namespace

bool IsParsable(const std::string& bytes) {
    if (bytes.size() > kMaxFileBytes) return false;
    // Decoded as the parse decodes them: strict UTF-8 after an optional mark.
    const size_t start = TextStart(bytes);
    const auto* const first = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!IsStrictUtf8(first + start, first + bytes.size())) return false;
    if (bytes.size() == start) return true;
    // The length counts every NUL among the bytes.
    size_t length = 0;
    const wxWCharBuffer text = wxConvUTF8.cMB2WC(bytes.data() + start, bytes.size() - start, &length);
    if (!text) return false;
    const wchar_t* const end = text.data() + length;
    // Lines end at "\n", "\r" or "\r\n", as the toolkit splits them; it
    // stops reading at a NUL and would drop the rest at the next save. Every
    // group and key costs the parser time that grows with their number.
    size_t entries = 0;
    for (const wchar_t* start = text.data(); start < end;) {
        const wchar_t* stop = start;
        while (stop < end && *stop != '\n' && *stop != '\r') {
            if (*stop == 0) return false;
            ++stop;
        }
        bool entry = false;
        if (!IsSoundLine(start, stop, entry)) return false;
        if (entry && ++entries > kMaxEntries) return false;
        start = stop + 1;
    }
    return true;
}

namespace {

// Moves a damaged file aside under a free name: ".damaged", else
// ".damaged.1", ... An earlier copy is the user's and is never replaced.
// Only the path is renamed, so a link moves and the file it leads to stays.
bool SetAside(const std::string& path, std::string& aside) {
    Win32DiskFileSys disk;
    for (int number = 0; number < 100; ++number) {
        aside = path + kSetAsideSuffix;
        if (number) aside += '.' + std::to_string(number);
        if (disk.RenameFile(String(path.c_str()), String(aside.c_str()))) return true;
        if (errno != EEXIST) break;
    }
    return false;
}

void ReportUnreachable(const std::string& path) {
    if (!ReportedFiles().insert(path).second) return;
    std::string leads(4096, '\0');
    const ssize_t got = readlink(path.c_str(), leads.data(), leads.size());
    leads.resize(got > 0 ? static_cast<size_t>(got) : 0);
    wxLogWarning("The settings file '%s' is a link to '%s', which is not a readable file; default settings are used and not saved.",
                 wxString::FromUTF8(path), wxString::FromUTF8(leads));
}

void ReportUnreadable(const std::string& path, const std::string& why) {
    if (!ReportedFiles().insert(path).second) return;
    wxLogWarning("The settings file '%s' cannot be read (%s); default settings are used and not saved.",
                 wxString::FromUTF8(path), wxString::FromUTF8(why));
}

#ifdef AMPLORA_TEST_HOOKS
void (*g_loadHook)(const std::string&) = nullptr;
#endif

// Hands the toolkit the bytes that were checked. The toolkit decodes one
// byte more than it has read, so the byte after the last one read is made a
// NUL, which ends the text where the bytes end.
class CheckedBytes : public wxInputStream {
public:
    CheckedBytes(const std::string& bytes, size_t start) : m_bytes(bytes), m_done(start) {}

protected:
    size_t OnSysRead(void* buffer, size_t size) override {
        const size_t count = std::min(size, m_bytes.size() - m_done);
        std::memcpy(buffer, m_bytes.data() + m_done, count);
        m_done += count;
        if (count < size) static_cast<char*>(buffer)[count] = '\0';
        if (count == 0) m_lasterror = wxSTREAM_EOF;
        return count;
    }

private:
    const std::string& m_bytes;
    size_t m_done;
};

// Collects the text the toolkit saves. Each piece it writes is one line with
// its line end; a piece without one was cut short by the conversion (a
// character it cannot encode, or a NUL), which fails the save instead of
// losing the line or joining it to the next.
class SavedText : public wxOutputStream {
public:
    std::string bytes;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override {
        if (size == 0 || static_cast<const char*>(buffer)[size - 1] != '\n') {
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
        bytes.append(static_cast<const char*>(buffer), size);
        return size;
    }
};

std::unique_ptr<wxFileConfig> ParseBytes(const std::string& bytes) {
    // What the parser still says concerns lines it reads past and keeps (text
    // after a group's "]", a repeated key): nothing for the user to do. It
    // asserts on some of them (an entry without a name), which must not stop
    // the program either.
    wxLogNull quiet;
    QuietAssertsOnThisThread quietAsserts;
    // The same decoding as the check: the mark is no part of the text.
    CheckedBytes input(bytes, TextStart(bytes));
    return std::make_unique<wxFileConfig>(input, wxConvUTF8);
}

// Remembers which file the settings object now stands for.
void RememberFile(SharedFile& file, const struct stat& st) {
    file.keepable = file.present = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.size = st.st_size;
    file.modified = st.st_mtim;
    file.changed = st.st_ctim;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the path still leads to the file the object stands for: one stat.
// Nanoseconds, size and inode together: a save within the clock's tick still
// differs in size or, being a new file moved into place, in inode. A program
// may put the modification time back after writing in place (cp -p, touch
// -r); the change time no program can set.
bool IsUnchanged(const SharedFile& file) {
    struct stat st;
    // Missing means nothing at all, not even a link that leads nowhere.
    if (!file.present) return lstat(file.path.c_str(), &st) != 0 && errno == ENOENT;
    return stat(file.path.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode &&
           st.st_size == file.size && SameTime(st.st_mtim, file.modified) && SameTime(st.st_ctim, file.changed);
}

// The settings of a file as it is on disk. The bytes are read once, through
// one descriptor, checked, and parsed as they were checked; the object knows
// no file name, so only Flush ever writes. The toolkit's parser keeps a group
// per level and destroys them recursively, so one crafted group line could
// overflow the stack at every start: a damaged file is moved aside and never
// parsed. Where nothing can be moved (a folder that is not ours to change)
// the file stays and is not read.
std::unique_ptr<wxFileConfig> Load(SharedFile& file) {
    std::string bytes, why;
    bool parse = false;
    struct stat st;
    file.keepable = file.present = false;
    if (!LocateFile(file.path, file.target)) {
        ReportUnreachable(file.path);
        file.unsaved = true;
    } else {
        switch (ReadHead(file.target, kMaxFileBytes, bytes, why, st)) {
            case Reading::Missing:
                // Made at the first save. A link whose file went while it was
                // looked at is looked at again by the next user.
                file.keepable = file.target == file.path;
                break;
            case Reading::Unreadable:
                if (file.target != file.path)
                    ReportUnreachable(file.path);
                else
                    ReportUnreadable(file.path, why);
                file.unsaved = true;
                break;
            case Reading::Read:
                parse = IsParsable(bytes);
                if (parse) {
                    RememberFile(file, st);
                    break;
                }
                if (std::string aside; SetAside(file.path, aside)) {
                    wxLogWarning(
                        "The settings file '%s' was damaged and has been renamed to '%s'; default settings are used.",
                        wxString::FromUTF8(file.path), wxString::FromUTF8(aside));
                    // The path is free for a fresh plain file.
                    file.target = file.path;
                    file.keepable = true;
                } else {
                    if (ReportedFiles().insert(file.path).second)
                        wxLogWarning("The settings file '%s' is damaged and was not read; default settings are used.",
                                     wxString::FromUTF8(file.path));
                    file.unsaved = true;
                }
                break;
        }
    }
#ifdef AMPLORA_TEST_HOOKS
    if (g_loadHook) g_loadHook(file.target);
#endif
    return ParseBytes(parse ? bytes : std::string());
}

// The toolkit's object knows no file: its text goes into a new file beside
// the target, which then takes the target's place in one step, so a failed
// save leaves the old file whole. The new file keeps the old one's
// permission bits.
bool Save(SharedFile& file) {
    SavedText text;
    {
        wxLogNull quiet;
        if (!file.config->Save(text, wxConvUTF8)) return false;
    }
    // The toolkit writes whatever it holds: a file read near the limits grows
    // past them with the program's own keys, and the next start would set it
    // aside with every setting in it. The old file stays instead.
    if (!IsParsable(text.bytes)) return false;
    Win32DiskFileSys disk;
    String partName;
    Win32DiskFile* part = disk.CreateNewUnique(String((file.target + ".").c_str()), ".tmp", partName);
    if (!part) return false;
    part->TakePermissionsOf(file.target.c_str());
    const bool written = part->Write(text.bytes.data(), static_cast<uint32_t>(text.bytes.size())) == text.bytes.size();
    const bool moved = written && disk.RenameFileReplacing(partName, String(file.target.c_str()));
    // The new file as the move left it (a rename sets its change time),
    // asked of the still open file: by name, another program's file may
    // already stand there.
    struct stat st;
    if (moved && part->Status(st))
        RememberFile(file, st);
    else if (moved)
        file.keepable = false;
    part->Close();
    if (!moved) disk.DeleteFile(partName);
    return moved;
}

// One message per failing file until a save succeeds again; every write and
// release retries, and the toolkit's own text names no file.
void ReportUnsaved(const SharedFile& file) {
    if (wxLog::IsEnabled() && UnsavedFiles().insert(file.path).second)
        wxLogError("Couldn't save the settings file '%s'.", wxString::FromUTF8(file.target));
}

std::string Utf8(const wxString& s) {
    const wxScopedCharBuffer buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

}  // namespace

std::string BaseFolder(Branch branch) {
    if (branch == Branch::Machine) {
        const char* dir = std::getenv("AMPLORA_MACHINE_CONFIG_DIR");
        return dir && *dir ? dir : "/etc/xdg";
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    const char* dir = std::getenv("XDG_CONFIG_HOME");
    if (dir && dir[0] == '/') return dir;
    return HomeFolder() + "/.config";
}

bool IsValidKeyName(const wxString& name) {
    if (name.empty()) return false;
    for (wxUniChar c : name)
        if (c == '/' || c == '\\' || c == 0) return false;
    return true;
}

std::string VendorFolder(Branch branch, const wxString& vendor) {
    return BaseFolder(branch) + "/" + Utf8(vendor);
}

std::string KeyFile(Branch branch, const wxString& vendor, const wxString& key) {
    return VendorFolder(branch, vendor) + "/" + Utf8(key) + ".conf";
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileWritable(const std::string& path) {
    // A link's file is replaced in its own folder.
    std::string target;
    return LocateFile(path, target) && FileExists(target) && access(target.c_str(), W_OK) == 0 &&
           access(ParentFolder(target).c_str(), W_OK | X_OK) == 0;
}

bool MakeFolders(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = ParentFolder(path);
    if (parent != path && !MakeFolders(parent)) return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

QuietAssertsOnThisThread::QuietAssertsOnThisThread() : m_was(t_quietAsserts) {
    // The filter goes in front of whatever handler is in place now (once, or
    // again when someone has replaced it); the handler itself is never taken
    // away from the other threads.
#if wxDEBUG_LEVEL
    static std::mutex installing;
    std::lock_guard<std::mutex> hold(installing);
    const wxAssertHandler_t current = wxTheAssertHandler;
    if (current != &FilteringAssertHandler && current) {
        g_nextAssertHandler.store(current);
        wxSetAssertHandler(&FilteringAssertHandler);
    }
#endif
    t_quietAsserts = true;
}

QuietAssertsOnThisThread::~QuietAssertsOnThisThread() { t_quietAsserts = m_was; }

std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

SharedFile* Acquire(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& slot = Files()[path];
    if (slot && slot->users == 0 && !IsUnchanged(*slot)) slot.reset();
    if (!slot) {
        auto file = std::make_unique<SharedFile>();
        file->path = path;
        file->config = Load(*file);
        // Values are stored text, never templates.
        file->config->SetExpandEnvVars(false);
        // Writing happens in Flush only, where the folder is made first.
        file->config->DisableAutoSave();
        slot = std::move(file);
    }
    ++slot->users;
    return slot.get();
}

void Release(SharedFile* file) {
    if (!file) return;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Flush(file);
    if (--file->users > 0) return;
    // Unsaved changes are dropped as before: the next user reads the file.
    if (file->dirty || file->unsaved || !file->keepable) Files().erase(file->path);
}

wxFileConfig& Config(SharedFile* file) { return *file->config; }

const std::string& Path(SharedFile* file) { return file->path; }

void MarkDirty(SharedFile* file) {
    file->dirty = true;
    ++file->changes;
}

unsigned long Changes(SharedFile* file) { return file->changes; }

bool Flush(SharedFile* file) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!file->dirty) return true;
    if (file->unsaved) return false;
    if (!MakeFolders(ParentFolder(file->path)) || !Save(*file)) {
        ReportUnsaved(*file);
        return false;
    }
    UnsavedFiles().erase(file->path);
    file->dirty = false;
    return true;
}

bool DeleteAll(SharedFile* file) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (file->unsaved) return false;
    file->config->DeleteAll();
    file->dirty = false;
    ++file->changes;
    if (unlink(file->target.c_str()) != 0 && errno != ENOENT) {
        // What is there is no longer what the object holds.
        file->keepable = false;
        return false;
    }
    // A link stays and leads nowhere now: the next user finds that out.
    file->present = false;
    return true;
}

#ifdef AMPLORA_TEST_HOOKS
void SetLoadHook(void (*hook)(const std::string& target)) { g_loadHook = hook; }
#endif

}  // namespace configfiles
