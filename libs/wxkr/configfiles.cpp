#include "libs/wxkr/configfiles.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/sstream.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads at most limit + 1 bytes of a regular file; false when it cannot be
// read (a missing or unreadable file is the toolkit's to report). Links are
// followed, so a link is checked by what the toolkit would parse; the
// non-blocking open keeps a FIFO from stalling the check.
bool ReadHead(const std::string& path, size_t limit, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bytes.clear();
    if (ok && static_cast<uint64_t>(st.st_size) > limit) {
        bytes.resize(limit + 1);  // enough to know it is too large
    } else {
        char buffer[65536];
        while (ok && bytes.size() <= limit) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return ok;
}

}  // namespace

bool IsWithinParseLimits(const std::string& text) {
    if (text.size() > kMaxFileBytes) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > kMaxLineBytes) return false;
        size_t first = text.find_first_not_of(" \t", start);
        if (first < end && text[first] == '[') {
            // Every separator in a group line may open one more level.
            int depth = 1;
            for (size_t i = first; i < end; ++i)
                if (text[i] == '/' && ++depth > kMaxGroupDepth) return false;
        }
        start = end + 1;
    }
    return true;
}

namespace {

enum class Check { Sound, SetAside, Unread };

// The toolkit's parser keeps a group per level and destroys them
// recursively, so one crafted group line can overflow the stack at every
// start; a file beyond the limits is moved aside and never parsed. A link is
// checked by its target, but only the link itself is moved: the file it leads
// to belongs to the user. Where nothing can be moved (a folder that is not
// ours to change) the file stays and is not read.
Check SetAsideUnparsable(const std::string& path, const std::string& target) {
    std::string bytes;
    if (!ReadHead(target, kMaxFileBytes, bytes) || IsWithinParseLimits(bytes)) return Check::Sound;
    const std::string aside = path + kSetAsideSuffix;
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        wxLogWarning("The settings file '%s' was damaged and has been renamed to '%s'; default settings are used.",
                     wxString::FromUTF8(path), wxString::FromUTF8(aside));
        return Check::SetAside;
    }
    if (ReportedFiles().insert(path).second)
        wxLogWarning("The settings file '%s' is damaged and was not read; default settings are used.",
                     wxString::FromUTF8(path));
    return Check::Unread;
}

void ReportUnreachable(const std::string& path) {
    if (!ReportedFiles().insert(path).second) return;
    std::string leads(4096, '\0');
    const ssize_t got = readlink(path.c_str(), leads.data(), leads.size());
    leads.resize(got > 0 ? static_cast<size_t>(got) : 0);
    wxLogWarning("The settings file '%s' is a link to '%s', which is not a readable file; default settings are used and not saved.",
                 wxString::FromUTF8(path), wxString::FromUTF8(leads));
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
        bool readable = LocateFile(path, file->target);
        if (!readable) {
            ReportUnreachable(path);
        } else {
            const Check check = SetAsideUnparsable(path, file->target);
            // A link set aside leaves the path free for a fresh plain file.
            if (check == Check::SetAside) file->target = path;
            readable = check != Check::Unread;
        }
        if (readable) {
            // The parser asserts on some damaged lines (an entry without a
            // name) and then keeps them; a damaged file must not stop the
            // program.
            QuietAssertsOnThisThread quiet;
            file->config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString,
                                                          wxString::FromUTF8(file->target), wxEmptyString,
                                                          wxCONFIG_USE_LOCAL_FILE);
        } else {
            // Left in place: read as empty, and an object without a file
            // never writes over it.
            wxStringInputStream empty(wxString{});
            file->config = std::make_unique<wxFileConfig>(empty);
            file->unsaved = true;
        }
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
    bool saved = MakeFolders(ParentFolder(file->path));
    if (saved) {
        wxLogNull quiet;
        saved = file->config->Flush();
    }
    if (!saved) {
        ReportUnsaved(*file);
        return false;
    }
    UnsavedFiles().erase(file->path);
    file->dirty = false;
    return true;
}

}  // namespace configfiles
