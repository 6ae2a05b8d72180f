/*
 * Implements the wxConfigBase interface over two shared parsed files: the user's and the
 * machine-wide one for the first level of the key name, taken with configfiles::Acquire at
 * construction and given back with Release at destruction. Every key is resolved to an absolute
 * path inside its file, made of the key's root below the file plus the current path. Reads take
 * the entry from the user's file when it has one and from the machine's otherwise. Writes, renames
 * and deletions change the user's file under the shared recursive lock and mark it dirty, which
 * also bumps the change count that tells a walk over names to list again.
 */
#include "libs/wxkr/config.h"

#include <wx/base64.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "libs/wxkr/appinfo.h"
#include "libs/wxkr/configfiles.h"
#include "libs/wxkr/numbertext.h"

using configfiles::SharedFile;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Applies the levels of a path to a list of group names; ".." climbs, but
// never above the key itself. Every read resolves its key (at start-up once
// for every saved preset), so this stays plain.
void AddLevels(std::vector<wxString>& levels, const wxString& path) {
    // Empty levels and "." are skipped, and ".." drops the last level or does nothing on an empty
    // list: levels {A, B} with path "../C//./D" become {A, C, D}. Since m_root is never part of
    // the list, ".." cannot climb out of the key.
    const std::wstring& text = path.ToStdWstring();
    for (size_t start = 0; start < text.size();) {
        size_t stop = text.find(L'/', start);
        if (stop == std::wstring::npos) stop = text.size();
        const std::wstring_view level(text.data() + start, stop - start);
        start = stop + 1;
        if (level.empty() || level == L".") continue;
        if (level == L"..") {
            if (!levels.empty()) levels.pop_back();
            continue;
        }
        levels.emplace_back(level.data(), level.size());
    }
}

// Each level gets a leading '/': {Sub, Key} gives "/Sub/Key", and an empty list gives "".
wxString JoinLevels(const std::vector<wxString>& levels) {
    wxString path;
    for (const wxString& level : levels) path << '/' << level;
    return path;
}

// Key names use either separator; each level must be a plain name.
bool SplitKeyName(const wxString& name, std::vector<wxString>& levels) {
    // "Jostrel\Amplora" becomes "Jostrel/Amplora". Leading, trailing and doubled separators are
    // refused before tokenizing, so no level can be empty.
    wxString path = name;
    path.Replace("\\", "/");
    if (path.empty() || path.StartsWith("/") || path.EndsWith("/") || path.Contains("//"))
        return false;
    wxStringTokenizer tokens(path, "/", wxTOKEN_RET_EMPTY_ALL);
    while (tokens.HasMoreTokens()) {
        const wxString level = tokens.GetNextToken();
        if (!configfiles::IsValidKeyName(level) || level == "." || level == "..") return false;
        levels.push_back(level);
    }
    return !levels.empty();
}

bool HasGroupAt(wxFileConfig& config, const wxString& absPath) {
    // The file's root counts as a group even in an empty file, so listing or renaming at "/" goes
    // ahead.
    return absPath == "/" || config.HasGroup(absPath);
}

bool IsPlainName(const wxString& name) { return !name.empty() && !name.Contains("/"); }

// A name as names are compared: ASCII letters in lower case.
std::wstring FoldedName(const wxString& name) {
    std::wstring folded = name.ToStdWstring();
    for (wchar_t& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<wchar_t>(c - 'A' + 'a');
    return folded;
}

}  // namespace

krConfig::krConfig(const wxString& keyName, const wxString& vendorName) {
    SetExpandEnvVars(false);
    const ApplicationInfo& info = GetApplicationInfo();
    const wxString key = keyName.empty() ? info.GetAppName() : keyName;
    const wxString vendor = vendorName.empty() ? info.GetVendorName() : vendorName;
    SetAppName(key);
    SetVendorName(vendor);

    // On a bad name the constructor returns with both files null, so IsOk is false and every read
    // and write fails.
    std::vector<wxString> levels;
    if (!SplitKeyName(key, levels) || !configfiles::IsValidKeyName(vendor) || vendor == "." ||
        vendor == "..")
        return;
    // The first level names the file and the rest become the root inside it: key "Jostrel/Amplora
    // Pro 3" reads vendor/Jostrel.conf under "/Amplora Pro 3", and a one-level key has the root
    // "".
    m_root = JoinLevels(std::vector<wxString>(levels.begin() + 1, levels.end()));
    m_user = configfiles::Acquire(configfiles::KeyFile(configfiles::Branch::User, vendor, levels[0]));
    m_machine =
        configfiles::Acquire(configfiles::KeyFile(configfiles::Branch::Machine, vendor, levels[0]));
}

krConfig::~krConfig() {
    // Release flushes pending changes first, so destroying the object saves them. It also accepts
    // the null files of an object that is not OK.
    configfiles::Release(m_user);
    configfiles::Release(m_machine);
}

wxString krConfig::Resolve(const wxString& key) const {
    // A relative key starts from m_path, while an absolute one starts from the key's root: with
    // root "/Sub", path "/A" and key "../B" the result is "/Sub/B". An empty result, meaning the
    // whole file and no path, becomes "/".
    std::vector<wxString> levels;
    if (!key.StartsWith("/")) AddLevels(levels, m_path);
    AddLevels(levels, key);
    const wxString path = m_root + JoinLevels(levels);
    return path.empty() ? wxString("/") : path;
}

void krConfig::SetPath(const wxString& path) {
    std::vector<wxString> levels;
    // m_path stays relative to the key's root, so GetPath never shows m_root.
    if (!path.StartsWith("/")) AddLevels(levels, m_path);
    AddLevels(levels, path);
    m_path = JoinLevels(levels);
}

SharedFile* krConfig::Holder(const wxString& absKey) const {
    // The lock is recursive, so DoReadString can call this while it already holds the lock.
    Guard guard(configfiles::Lock());
    for (SharedFile* file : {m_user, m_machine})
        if (file && configfiles::Config(file).HasEntry(absKey)) return file;
    return nullptr;
}

std::vector<wxString> krConfig::List(const wxString& absPath, bool groups) const {
    Guard guard(configfiles::Lock());
    std::vector<wxString> names;
    // Thousands of saved presets stay quick to list.
    std::unordered_set<std::wstring> seen;
    for (SharedFile* file : {m_user, m_machine}) {
        if (!file) continue;
        wxFileConfig& config = configfiles::Config(file);
        if (!HasGroupAt(config, absPath)) continue;
        // The wxFileConfig is shared by every object using the file. The lock is held and the path
        // is put back to "/" afterwards, since the other methods pass absolute paths.
        config.SetPath(absPath);
        wxString name;
        long index = 0;
        for (bool more = groups ? config.GetFirstGroup(name, index) : config.GetFirstEntry(name, index);
             more; more = groups ? config.GetNextGroup(name, index) : config.GetNextEntry(name, index))
            if (seen.insert(FoldedName(name)).second) names.push_back(name);
        config.SetPath("/");
    }
    return names;
}

size_t krConfig::Count(const wxString& absPath, bool groups, bool recursive) const {
    size_t n = List(absPath, groups).size();
    if (recursive)
        for (const wxString& group : List(absPath, true))
            n += Count((absPath == "/" ? wxString() : absPath) + "/" + group, groups, true);
    return n;
}

unsigned long krConfig::Changes() const {
    Guard guard(configfiles::Lock());
    unsigned long changes = 0;
    for (SharedFile* file : {m_user, m_machine})
        if (file) changes += configfiles::Changes(file);
    return changes;
}

bool krConfig::Next(wxString& name, long& index, bool groups, bool first) const {
    // One list for a whole walk: made again at its start, or when the path
    // or the files have changed since.
    const wxString path = Resolve(wxString());
    const unsigned long changes = Changes();
    // The list is made again when a walk starts, or when the kind, the path or the change count of
    // either file differs. index is just a position in m_walk.names and moves on by one per call.
    if (first || m_walk.groups != groups || m_walk.path != path || m_walk.changes != changes) {
        m_walk.names = List(path, groups);
        m_walk.groups = groups;
        m_walk.path = path;
        m_walk.changes = changes;
    }
    if (first) index = 0;
    if (index < 0 || static_cast<size_t>(index) >= m_walk.names.size()) return false;
    name = m_walk.names[index++];
    return true;
}

bool krConfig::GetFirstGroup(wxString& name, long& index) const { return Next(name, index, true, true); }

bool krConfig::GetNextGroup(wxString& name, long& index) const { return Next(name, index, true, false); }

bool krConfig::GetFirstEntry(wxString& name, long& index) const { return Next(name, index, false, true); }

bool krConfig::GetNextEntry(wxString& name, long& index) const { return Next(name, index, false, false); }

size_t krConfig::GetNumberOfEntries(bool recursive) const {
    return Count(Resolve(wxString()), false, recursive);
}

size_t krConfig::GetNumberOfGroups(bool recursive) const {
    return Count(Resolve(wxString()), true, recursive);
}

bool krConfig::HasGroup(const wxString& name) const {
    const wxString abs = Resolve(name);
    Guard guard(configfiles::Lock());
    for (SharedFile* file : {m_user, m_machine})
        if (file && HasGroupAt(configfiles::Config(file), abs)) return true;
    return false;
}

bool krConfig::HasEntry(const wxString& name) const { return Holder(Resolve(name)) != nullptr; }

bool krConfig::Flush(bool) {
    bool ok = true;
    // The argument is ignored: both files are flushed, and a failure of one still lets the other
    // be tried.
    for (SharedFile* file : {m_user, m_machine})
        if (file && !configfiles::Flush(file)) ok = false;
    return ok;
}

bool krConfig::RenameInUserFile(const wxString& oldName, const wxString& newName, bool group) {
    // Only names without '/' are renamed, and only below the current path in the user's file. A
    // name held only in the machine's file is left as it is.
    if (!m_user || !IsPlainName(oldName) || !IsPlainName(newName)) return false;
    Guard guard(configfiles::Lock());
    wxFileConfig& config = configfiles::Config(m_user);
    const wxString abs = Resolve(wxString());
    if (!HasGroupAt(config, abs)) return false;
    config.SetPath(abs);
    const bool ok = group ? config.RenameGroup(oldName, newName) : config.RenameEntry(oldName, newName);
    config.SetPath("/");
    if (ok) configfiles::MarkDirty(m_user);
    return ok;
}

bool krConfig::RenameEntry(const wxString& oldName, const wxString& newName) {
    return RenameInUserFile(oldName, newName, false);
}

bool krConfig::RenameGroup(const wxString& oldName, const wxString& newName) {
    return RenameInUserFile(oldName, newName, true);
}

bool krConfig::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty) {
    if (!m_user) return false;
    Guard guard(configfiles::Lock());
    wxFileConfig& config = configfiles::Config(m_user);
    const wxString abs = Resolve(key);
    // Only the user's file changes, so an entry that the machine's file also has reads again from
    // there afterwards.
    if (!config.HasEntry(abs)) return false;
    const bool ok = config.DeleteEntry(abs, deleteGroupIfEmpty);
    if (ok) configfiles::MarkDirty(m_user);
    return ok;
}

bool krConfig::DeleteGroup(const wxString& key) {
    if (!m_user) return false;
    Guard guard(configfiles::Lock());
    wxFileConfig& config = configfiles::Config(m_user);
    const wxString abs = Resolve(key);
    // The key's own root means everything in it, which DeleteAll handles for both kinds of root.
    if (abs == "/") return DeleteAll();
    if (!config.HasGroup(abs)) return false;
    const bool ok = config.DeleteGroup(abs);
    if (ok) configfiles::MarkDirty(m_user);
    return ok;
}

bool krConfig::DeleteAll() {
    if (!m_user) return false;
    Guard guard(configfiles::Lock());
    wxFileConfig& config = configfiles::Config(m_user);
    if (!m_root.empty()) {
        // With a sub-key root, only that group goes from the shared file, and a group that is
        // already missing counts as done. For a whole-file key, configfiles::DeleteAll empties the
        // object and unlinks the file.
        if (!config.HasGroup(m_root)) return true;
        const bool ok = config.DeleteGroup(m_root);
        if (ok) configfiles::MarkDirty(m_user);
        return ok;
    }
    // Removes the file at once.
    return configfiles::DeleteAll(m_user);
}

bool krConfig::DoReadString(const wxString& key, wxString* value) const {
    const wxString abs = Resolve(key);
    Guard guard(configfiles::Lock());
    // The file is chosen by whether it holds the entry, so a user's value hides the machine's
    // completely.
    SharedFile* file = Holder(abs);
    return file && configfiles::Config(file).Read(abs, value);
}

bool krConfig::DoReadLong(const wxString& key, long* value) const {
    wxString text;
    long number;
    // Text that, once trimmed, is not a whole number counts as absent, and *value is left
    // untouched.
    if (!DoReadString(key, &text) || !text.Trim(true).Trim(false).ToLong(&number)) return false;
    *value = number;
    return true;
}

bool krConfig::DoReadLongLong(const wxString& key, wxLongLong_t* value) const {
    wxString text;
    wxLongLong_t number;
    if (!DoReadString(key, &text) || !text.Trim(true).Trim(false).ToLongLong(&number)) return false;
    *value = number;
    return true;
}

bool krConfig::DoReadDouble(const wxString& key, double* value) const {
    wxString text;
    double number;
    if (!DoReadString(key, &text)) return false;
    text.Trim(true).Trim(false);
    // C form first, then the locale's; "nan" and "inf" are no settings.
    if (!StringToDouble(text, number)) return false;
    *value = number;
    return true;
}

bool krConfig::DoReadBool(const wxString& key, bool* value) const {
    long number;
    // Booleans are stored as numbers: any nonzero value is true, and text such as "true" fails to
    // read.
    if (!DoReadLong(key, &number)) return false;
    *value = number != 0;
    return true;
}

bool krConfig::DoReadBinary(const wxString& key, wxMemoryBuffer* value) const {
    wxString text;
    if (!DoReadString(key, &text)) return false;
    size_t errorAt = 0;
    wxMemoryBuffer data = wxBase64Decode(text, wxBase64DecodeMode_SkipWS, &errorAt);
    // Non-empty text that decodes to nothing is a failure, while empty text gives an empty buffer.
    if (!text.empty() && data.IsEmpty()) return false;
    *value = data;
    return true;
}

bool krConfig::WriteStringTo(SharedFile* file, const wxString& absKey, const wxString& value) {
    // A path with no entry name would address a group.
    if (!file || absKey == "/") return false;
    Guard guard(configfiles::Lock());
    const bool ok = configfiles::Config(file).Write(absKey, value);
    if (ok) configfiles::MarkDirty(file);
    return ok;
}

bool krConfig::DoWriteString(const wxString& key, const wxString& value) {
    return WriteStringTo(m_user, Resolve(key), value);
}

bool krConfig::DoWriteLong(const wxString& key, long value) {
    // Written as decimal text, which DoReadLong parses back.
    return WriteStringTo(m_user, Resolve(key), wxString::Format("%ld", value));
}

bool krConfig::DoWriteBinary(const wxString& key, const wxMemoryBuffer& value) {
    return WriteStringTo(m_user, Resolve(key), wxBase64Encode(value));
}

krGlobalConfig::krGlobalConfig(const wxString& appName, const wxString& vendorName)
    : krConfig(appName, vendorName) {}

krGlobalConfig::~krGlobalConfig() = default;

bool krGlobalConfig::DoWriteString(const wxString& key, const wxString& value) {
    if (!m_user) return false;
    wxString name = key;
    // Backslashes are made separators first, so "A\B" writes entry B in group A.
    name.Replace("\\", "/");
    const wxString abs = Resolve(name);
    const wxString machineFile = wxString::FromUTF8(configfiles::Path(m_machine));
    // Only an existing machine-wide key is written; creating one is left to
    // the installation.
    if (configfiles::FileWritable(configfiles::Path(m_machine)))
        return WriteStringTo(m_machine, abs, value);
    // Logged on every such write. The value then goes to the user's file, where reads look first,
    // so it still takes effect for this user.
    wxLogError("Couldn't write to global config %s - %s", machineFile, abs);
    const bool ok = WriteStringTo(m_user, abs, value);
    if (!ok)
        wxLogError("Couldn't write to local config %s - %s",
                   wxString::FromUTF8(configfiles::Path(m_user)), abs);
    return ok;
}
