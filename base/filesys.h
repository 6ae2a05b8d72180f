// The file-system interface (opening, listing, renaming, deleting files), the
// disk file system and the host executable's path.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/file.h"
#include "base/lists.h"
#include "base/text.h"

// A moment in local time.
struct FileDateTime {
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

// Shared with a thread that watches or cancels a running copy.
struct CopyControl {
    std::atomic<bool> cancel{false};
    // Bytes the copy will move, set when it starts.
    std::atomic<int64_t> total{0};
};

class FileSys {
public:
    // ListDirectory flags.
    static constexpr int kListRecurse = 1;
    static constexpr int kListFolders = 2;
    static constexpr int kListFullPaths = 4;
    // ReadTextLines flags (as IxaFile::ReadLines).
    static constexpr int kReadNulTexts = 1;
    static constexpr int kReadFinalEmpty = 2;
    // WriteTextLines flags.
    static constexpr int kWriteAppend = 1;
    static constexpr int kWriteNoFinalEol = 2;

    FileSys() = default;
    FileSys(const FileSys&) = delete;
    FileSys& operator=(const FileSys&) = delete;
    virtual ~FileSys();

    virtual bool IsDiskBased() = 0;
    // New empty read-write file, replacing an existing one; null on failure.
    virtual IxaFile* Create(const String& name) = 0;
    // The existing file for reading, or null; logs the access.
    virtual IxaFile* Open(const String& name) = 0;
    // Read-write, created when missing; null on failure.
    virtual IxaFile* OpenAlways(const String& name) = 0;
    virtual bool FileExists(const String& name) = 0;
    virtual bool DirExists(const String& name) = 0;
    // Appends the names matching the pattern; returns how many were appended.
    virtual int ListDirectory(Strings& list, const String& pattern, int flags) = 0;
    virtual bool DeleteFile(const String& name) = 0;
    // Fails when the new name exists already.
    virtual bool RenameFile(const String& oldName, const String& newName) = 0;
    // Creates every missing folder of the path.
    virtual bool MakeDirectory(const String& path) = 0;
    // Copies in chunks (buffer of chunkSize bytes, or an own one when null);
    // progress receives the bytes copied so far. A cancelled or failed copy
    // leaves the partly written target.
    virtual bool CopyFile(const String& source, const String& target, uint32_t chunkSize, void* buffer,
                          std::atomic<int64_t>* progress, CopyControl* control);
    // Copies from the source's position to its end; the source's position is
    // restored afterwards.
    virtual bool CopyFromFile(IxaFile* source, const String& target, uint32_t chunkSize, void* buffer,
                              std::atomic<int64_t>* progress, CopyControl* control);
    // The file's lines (flags as IxaFile::ReadLines); -1 when it does not open.
    virtual int64_t ReadTextLines(const String& name, Strings& list, int flags);
    virtual bool WriteTextLines(const String& name, const Strings& list, int flags, EolKind eol);
    virtual bool GetFileTimes(const String& name, FileDateTime* modified, FileDateTime* created,
                              FileDateTime* accessed);
    virtual bool SetFileTimes(const String& name, const FileDateTime& time, bool setModified,
                              bool setCreated, bool setAccessed);
    virtual bool GetFileSize(const String& name, int64_t* size);
    // Creates the log file empty and starts recording opened names in it.
    virtual void StartAccessLog(const String& name);
    virtual void SetAccessLog(const String& name);
    // Adds the name to the access log unless it is there already.
    virtual void LogFileAccess(const String& name);

protected:
    String m_accessLogName;

private:
    bool m_logging = false;
};

// The disk file system. Paths are UTF-8 with '/' separators.
class Win32DiskFileSys : public FileSys {
public:
    bool IsDiskBased() override { return true; }
    IxaFile* Create(const String& name) override;
    // Creator and type codes are kept for systems that store them; ignored here.
    IxaFile* Create(const String& name, uint32_t creator, uint32_t type);
    // A file that did not exist, made without following a link planted at the
    // path; null when anything is there.
    IxaFile* CreateNew(const String& name);
    // A new file named prefix, six random characters (digits and lower-case
    // letters), suffix; made as CreateNew makes files, trying other names
    // while the name is taken. The name goes to `name`. Null when no file
    // could be made: errno then tells why.
    Win32DiskFile* CreateNewUnique(const String& prefix, const String& suffix, String& name);
    IxaFile* Open(const String& name) override;
    IxaFile* OpenAlways(const String& name) override;
    bool FileExists(const String& name) override;
    bool DirExists(const String& name) override;
    // Whether this process may make files in the folder.
    bool CanCreateIn(const String& folder);
    // Wildcards '*' and '?' fold ASCII case; "*.*" also matches names without
    // a dot. Names come sorted per folder; linked folders are not recursed into.
    int ListDirectory(Strings& list, const String& pattern, int flags) override;
    bool DeleteFile(const String& name) override;
    bool RenameFile(const String& oldName, const String& newName) override;
    // Moves a finished file into place in one step, replacing what is there;
    // on failure both files stay as they were.
    bool RenameFileReplacing(const String& oldName, const String& newName);
    bool MakeDirectory(const String& path) override;
    // A creation time is given where the file system records one, else the
    // modification time.
    bool GetFileTimes(const String& name, FileDateTime* modified, FileDateTime* created,
                      FileDateTime* accessed) override;
    // A creation time cannot be set here: asking only for it changes nothing.
    bool SetFileTimes(const String& name, const FileDateTime& time, bool setModified, bool setCreated,
                      bool setAccessed) override;
    bool GetFileSize(const String& name, int64_t* size) override;
};

Win32DiskFileSys* NewWin32DiskFileSys();

// Full path of the running program's executable (the host, not a plug-in).
String GetHostExePath();
