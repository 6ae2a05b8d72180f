#include "libs/wxkr/configfiles.h"

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/stream.h>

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
    // Read as empty and left alone: changes can never be saved.
    bool unsaved = false;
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
// regular file or cannot be read gives Unreadable, and why.
Reading ReadHead(const std::string& path, size_t limit, std::string& bytes, std::string& why) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return errno == ENOENT ? Reading::Missing : Reading::Unreadable;
    }
    struct stat st;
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
// skipped as the parser skips it.
bool IsSoundLine(const wchar_t* p, const wchar_t* end) {
    if (static_cast<size_t>(end - p) > kMaxLineBytes) return false;
    while (p < end && wxIsspace(*p)) ++p;
    if (p == end || *p == ';' || *p == '#') return true;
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

}  // namespace

bool IsParsable(const std::string& bytes) {
    if (bytes.size() > kMaxFileBytes) return false;
    if (bytes.empty()) return true;
    // Decoded as the toolkit decodes a stream: all bytes with the NUL after
    // them, UTF-8 or by its mark, else the fallback encoding.
    size_t length = 0;
    const wxWCharBuffer text = wxConvAuto().cMB2WC(bytes.c_str(), bytes.size() + 1, &length);
    if (!text || length == 0) return false;
    if (text[length - 1] == 0) --length;  // the NUL after the bytes
    const wchar_t* const end = text.data() + length;
    // Lines end at "\n", "\r" or "\r\n", as the toolkit splits them; it
    // stops reading at a NUL and would drop the rest at the next save.
    for (const wchar_t* start = text.data(); start < end;) {
        const wchar_t* stop = start;
        while (stop < end && *stop != '\n' && *stop != '\r') {
            if (*stop == 0) return false;
            ++stop;
        }
        if (!IsSoundLine(start, stop)) return false;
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
    explicit CheckedBytes(const std::string& bytes) : m_bytes(bytes) {}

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
    size_t m_done = 0;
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
    CheckedBytes input(bytes);
    return std::make_unique<wxFileConfig>(input, wxConvAuto());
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
    if (!LocateFile(file.path, file.target)) {
        ReportUnreachable(file.path);
        file.unsaved = true;
    } else {
        switch (ReadHead(file.target, kMaxFileBytes, bytes, why)) {
            case Reading::Missing:
                break;  // made at the first save
            case Reading::Unreadable:
                if (file.target != file.path)
                    ReportUnreachable(file.path);
                else
                    ReportUnreadable(file.path, why);
                file.unsaved = true;
                break;
            case Reading::Read:
                parse = IsParsable(bytes);
                if (parse) break;
                if (std::string aside; SetAside(file.path, aside)) {
                    wxLogWarning(
                        "The settings file '%s' was damaged and has been renamed to '%s'; default settings are used.",
                        wxString::FromUTF8(file.path), wxString::FromUTF8(aside));
                    // The path is free for a fresh plain file.
                    file.target = file.path;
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
    Win32DiskFileSys disk;
    String partName;
    Win32DiskFile* part = disk.CreateNewUnique(String((file.target + ".").c_str()), ".tmp", partName);
    if (!part) return false;
    part->TakePermissionsOf(file.target.c_str());
    const bool written = part->Write(text.bytes.data(), static_cast<uint32_t>(text.bytes.size())) == text.bytes.size();
    part->Close();
    if (written && disk.RenameFileReplacing(partName, String(file.target.c_str()))) return true;
    disk.DeleteFile(partName);
    return false;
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
    Files().erase(file->path);
}

wxFileConfig& Config(SharedFile* file) { return *file->config; }

const std::string& Path(SharedFile* file) { return file->path; }

void MarkDirty(SharedFile* file) { file->dirty = true; }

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
    return unlink(file->target.c_str()) == 0 || errno == ENOENT;
}

#ifdef AMPLORA_TEST_HOOKS
void SetLoadHook(void (*hook)(const std::string& target)) { g_loadHook = hook; }
#endif

}  // namespace configfiles
