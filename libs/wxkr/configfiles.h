// The configuration files that stand in for registry keys: one file per key,
// "<base>/<vendor>/<key>.conf", the user branch under $XDG_CONFIG_HOME (or
// ~/.config), the machine branch under $AMPLORA_MACHINE_CONFIG_DIR (or
// /etc/xdg).
//
// wxFileConfig keeps a file in memory and writes it back whole, so two live
// objects for one file would lose each other's changes. Every file therefore
// has one shared object in the process; the settings objects that callers see
// are handles on it. Parsing a large file takes time, so the object stays
// when the last handle lets go; the next handle takes it only while the file
// at the path is still the one it was parsed from or last saved as (the same
// size, modification time and inode), and otherwise reads the file again, so
// that a save by another program is seen.
#pragma once

#include <wx/string.h>

#include <mutex>
#include <string>

class wxFileConfig;

namespace configfiles {

enum class Branch { User, Machine };

// The folder that holds the vendor folders of a branch (no trailing '/').
std::string BaseFolder(Branch branch);
// True for a name that can stand for one key level: not empty, and without
// '/', '\\' or NUL.
bool IsValidKeyName(const wxString& name);
// "<base>/<vendor>" and "<base>/<vendor>/<key>.conf"; both names must be valid.
std::string VendorFolder(Branch branch, const wxString& vendor);
std::string KeyFile(Branch branch, const wxString& vendor, const wxString& key);

// What a settings file may hold before the toolkit parses it. A file beyond
// these, or one with a line the toolkit's parser refuses, is damaged: it is
// renamed with the suffix (".damaged", else ".damaged.1", ...; an earlier copy
// is never replaced), or where it cannot be, left unread, and the settings
// start empty. A settings file may be a symbolic link: its target is checked,
// read and saved in place, and only the link is ever renamed. A link that
// leads to no regular file, and a file that exists but cannot be read, are
// read as empty and never written.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxLineBytes = 64 << 10;  // characters, once decoded
constexpr int kMaxGroupDepth = 64;
// Groups and keys together. The program writes a few dozen, about 11,000
// with 500 saved presets for every method, and fewer than 23,000 in a file of
// the largest size allowed; the toolkit's parser takes time that grows with
// the square of their number (about half a second just below the bound).
constexpr size_t kMaxEntries = 40000;
constexpr const char* kSetAsideSuffix = ".damaged";
// True when the toolkit reads the bytes as they are: within the limits,
// well-formed UTF-8 after an optional UTF-8 byte-order mark (no overlong
// forms, no encoded surrogates, nothing above U+10FFFF), without a NUL (where
// its reading stops), and without a group line that lacks its "]" or a key
// line that lacks its "=".
bool IsParsable(const std::string& bytes);

bool FileExists(const std::string& path);
// True when the file exists and both it and its folder may be written, so a
// flush (which replaces the file) can succeed; for a link, the file it leads
// to and that file's folder.
bool FileWritable(const std::string& path);
// Creates a folder and its parents (mode 0777 under the umask).
bool MakeFolders(const std::string& path);

// While one exists, toolkit assertions raised on its thread are dropped; other
// threads' assertions reach the handler that was in place as before.
class QuietAssertsOnThisThread {
public:
    QuietAssertsOnThisThread();
    ~QuietAssertsOnThisThread();
    QuietAssertsOnThisThread(const QuietAssertsOnThisThread&) = delete;
    QuietAssertsOnThisThread& operator=(const QuietAssertsOnThisThread&) = delete;

private:
    bool m_was;
};

// Every operation on shared objects happens under this lock.
std::recursive_mutex& Lock();

struct SharedFile;

// The shared object of a file, loaded on first use; every Acquire needs one
// Release. Release flushes pending changes. An object without users is kept
// while its file is unchanged (one stat at the next Acquire tells); one with
// changes that could not be saved, or whose file could not be read, is
// dropped with its last user.
SharedFile* Acquire(const std::string& path);
void Release(SharedFile* file);
wxFileConfig& Config(SharedFile* file);
const std::string& Path(SharedFile* file);
// Records a change so that the next flush writes the file.
void MarkDirty(SharedFile* file);
// How many changes the object has had: MarkDirty and DeleteAll count.
unsigned long Changes(SharedFile* file);
// Writes pending changes (creating the folder first); true when nothing is
// left unwritten. A failed save is logged once, naming the file, until a save
// of that file succeeds again.
bool Flush(SharedFile* file);
// Empties the shared object and removes the file (a link's target); false
// when the file cannot be removed or is one that is never written.
bool DeleteAll(SharedFile* file);

#ifdef AMPLORA_TEST_HOOKS
// Called while a file loads, with its target, once its bytes have been read
// and judged and before the settings object is made; null for none.
void SetLoadHook(void (*hook)(const std::string& target));
#endif

}  // namespace configfiles
