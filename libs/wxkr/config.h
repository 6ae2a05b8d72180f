// Configuration objects of the settings store. A key name names a settings
// key under the vendor's key; a name with separators ('/' or a backslash, as
// in "Jostrel/Amplora Pro 3") names a key below another one. Reads look at
// the user's settings first and fall back to the machine-wide ones; writes go
// to the user's settings.
#pragma once

#include <wx/confbase.h>

#include <vector>

namespace configfiles {
struct SharedFile;
}

class krConfig : public wxConfigBase {
public:
    // An empty key name means the application's name, an empty vendor the
    // application's vendor.
    krConfig(const wxString& keyName, const wxString& vendorName);
    ~krConfig() override;
    krConfig(const krConfig&) = delete;
    krConfig& operator=(const krConfig&) = delete;

    // False when the names cannot name a key (an empty level, "." or "..");
    // such an object finds nothing and writes nothing.
    bool IsOk() const { return m_user != nullptr; }

    void SetPath(const wxString& path) override;
    const wxString& GetPath() const override { return m_path; }

    bool GetFirstGroup(wxString& name, long& index) const override;
    bool GetNextGroup(wxString& name, long& index) const override;
    bool GetFirstEntry(wxString& name, long& index) const override;
    bool GetNextEntry(wxString& name, long& index) const override;
    size_t GetNumberOfEntries(bool recursive = false) const override;
    size_t GetNumberOfGroups(bool recursive = false) const override;

    bool HasGroup(const wxString& name) const override;
    bool HasEntry(const wxString& name) const override;

    // Writes this object's pending changes to disk.
    bool Flush(bool currentOnly = false) override;

    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;
    bool DeleteEntry(const wxString& key, bool deleteGroupIfEmpty = true) override;
    bool DeleteGroup(const wxString& key) override;
    bool DeleteAll() override;

protected:
    bool DoReadString(const wxString& key, wxString* value) const override;
    bool DoReadLong(const wxString& key, long* value) const override;
    bool DoReadLongLong(const wxString& key, wxLongLong_t* value) const override;
    bool DoReadDouble(const wxString& key, double* value) const override;
    bool DoReadBool(const wxString& key, bool* value) const override;
    bool DoReadBinary(const wxString& key, wxMemoryBuffer* value) const override;
    bool DoWriteString(const wxString& key, const wxString& value) override;
    bool DoWriteLong(const wxString& key, long value) override;
    bool DoWriteBinary(const wxString& key, const wxMemoryBuffer& value) override;

    // The key's place in its file: "" for a whole file, else "/Sub/Key".
    const wxString& KeyRoot() const { return m_root; }
    // Absolute path inside the file of a key or path given relative to the
    // current path (or absolute within this key).
    wxString Resolve(const wxString& key) const;
    // Writes a text value into one of the two files.
    bool WriteStringTo(configfiles::SharedFile* file, const wxString& absKey, const wxString& value);

    configfiles::SharedFile* m_user = nullptr;
    configfiles::SharedFile* m_machine = nullptr;

private:
    // The file that holds an entry: the user's first, then the machine's.
    configfiles::SharedFile* Holder(const wxString& absKey) const;
    // Names of the groups or entries below the current path, the user's first,
    // then the machine's that the user's lack.
    std::vector<wxString> List(const wxString& absPath, bool groups) const;
    size_t Count(const wxString& absPath, bool groups, bool recursive) const;
    // The changes made to both files so far.
    unsigned long Changes() const;
    // One step of a walk over the groups or entries below the current path.
    bool Next(wxString& name, long& index, bool groups, bool first) const;
    // Renames a group or an entry below the current path, in the user's file.
    bool RenameInUserFile(const wxString& oldName, const wxString& newName, bool group);

    wxString m_root;
    wxString m_path;
    // The names of the walk under way, and what they were listed for.
    mutable struct {
        std::vector<wxString> names;
        bool groups = false;
        wxString path;
        unsigned long changes = 0;
    } m_walk;
};

// The machine-wide configuration object: text values go to the machine-wide
// file of its key when that file exists and may be written, else to the
// user's; every other write goes to the user's file of its key.
class krGlobalConfig : public krConfig {
public:
    krGlobalConfig(const wxString& appName, const wxString& vendorName);
    ~krGlobalConfig() override;

protected:
    bool DoWriteString(const wxString& key, const wxString& value) override;
};
