// The byte-stream interface of the whole program and its memory and disk
// implementations. A file object is released with CloseFile, which unmaps it
// and then lets the object close and delete itself.
#pragma once

#include <cstdint>

#include "base/lists.h"
#include "base/text.h"

// Line end written after a line.
enum EolKind : int32_t {
    EolNone = 0,
    EolNul = 1,
    EolCr = 2,
    EolLf = 3,
    EolCrLf = 4,
};

class IxaFile;
void CloseFile(IxaFile* file);
struct stat;

class IxaFile {
public:
    // Open modes.
    static constexpr int32_t kCreate = 0;      // read-write, starts empty
    static constexpr int32_t kReadOnly = 1;
    static constexpr int32_t kOpenAlways = 2;  // read-write, created when missing
    static constexpr int32_t kCreateNew = 3;   // read-write, only a new file, never through a link

    IxaFile(const IxaFile&) = delete;
    IxaFile& operator=(const IxaFile&) = delete;

    // A file that caches reads of this one; by default a BufferedFile that
    // takes this file over.
    virtual IxaFile* GetBuffered();
    // Bytes transferred; fewer than asked at the end of the file or on failure.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
    virtual int64_t Tell() = 0;
    // By default seeks to the end and back.
    virtual int64_t GetSize();
    // Makes the current position the end of the file.
    virtual bool Truncate();
    // Origin 0 start, 1 current position, 2 end; returns the new position.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // Closes the file and deletes the object.
    virtual void Close() = 0;
    // Read-only view of the whole contents, or null.
    virtual const void* Map() = 0;
    virtual void Unmap() = 0;
    virtual String DoGetName();

    int32_t GetOpenMode() const { return m_openMode; }
    int32_t GetMapCount() const { return m_mapCount; }
    String GetName() { return DoGetName(); }

    // The position is at (or past) the end of the file.
    bool IsAtEnd() { return Tell() >= GetSize(); }

    // Seeks; false when the position was clipped (or the origin is unknown).
    bool SeekChecked(int64_t offset, int origin);

    // Values in the machine's little-endian layout; 0 when the file ends first.
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    uint32_t WriteByte(uint8_t value);
    uint32_t WriteInt32(int32_t value);
    uint32_t WriteInt64(int64_t value);
    uint32_t WriteDouble(double value);

    // The next line without its end (NUL, CR, LF, CR LF or LF CR); the
    // position is left after the line end.
    String ReadLine();
    // The next NUL-terminated text; the position is left after the NUL.
    String ReadString();
    // Writes the text and its NUL; returns the bytes written.
    uint32_t WriteString(const char* text);
    // Writes the text (no NUL) and the line end; returns the bytes written.
    uint32_t WriteLine(const char* text, EolKind eol);
    uint32_t WriteLineCrLf(const char* text) { return WriteLine(text, EolCrLf); }
    // Flags: 1 NUL-terminated texts instead of lines, 2 an empty last entry
    // when the file ends with a line end. A negative count reads to the end.
    // Returns the entries appended.
    int64_t ReadLines(Strings& list, int64_t count, int flags);
    // Writes count entries from first (-1: to the end of the list), each
    // followed by the line end, the last one only when lastToo is set.
    // True when every byte was written.
    bool WriteLines(const Strings& list, int64_t first, int64_t count, EolKind eol, bool lastToo);

    // Counted mapping: Map on every call, Unmap when the last view goes.
    const void* MapView();
    void ReleaseView();

protected:
    IxaFile() = default;
    virtual ~IxaFile();

    int32_t m_openMode = 0;

private:
    friend void CloseFile(IxaFile* file);
    int32_t m_mapCount = 0;
};

// Unmaps the file when it has outstanding views, then closes it (null is ignored).
void CloseFile(IxaFile* file);
void CloseAndClearFile(IxaFile** file);

// A file in memory; grows on writes past its end.
class MemFile : public IxaFile {
public:
    // An empty growable file.
    MemFile();
    // A view of caller bytes (not owned); a write that grows it switches it to a
    // private copy.
    MemFile(void* bytes, uint32_t count);

    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    int64_t Tell() override { return m_position; }
    int64_t GetSize() override { return m_size; }
    bool Truncate() override;
    int64_t Seek(int64_t offset, int origin) override;
    void Close() override;
    const void* Map() override { return m_buffer; }
    void Unmap() override {}

    int64_t GetCapacity() const { return m_capacity; }
    bool OwnsBuffer() const { return m_owned; }

private:
    ~MemFile() override = default;

    uint8_t* m_buffer = nullptr;
    int64_t m_capacity = 0;
    int64_t m_size = 0;
    int64_t m_position = 0;
    bool m_owned = false;
};

MemFile* NewMemFile();
MemFile* NewMemFileView(void* bytes, uint32_t count);

// A file on disk (POSIX descriptor in place of a Windows handle).
class Win32DiskFile : public IxaFile {
public:
    // Modes kCreate, kReadOnly, kOpenAlways, kCreateNew; IsOpen tells whether it worked.
    Win32DiskFile(const char* name, int32_t mode);

    bool IsOpen() const { return m_handle >= 0; }

    // A second handle on the same open file (the name is not looked up
    // again); null when none can be made.
    Win32DiskFile* Duplicate();
    // Writes the file's data through to the disk.
    bool Sync();
    // Gives this file the permission bits of the file at the path (through a
    // link); false when there is no such file or the bits cannot be set.
    bool TakePermissionsOf(const char* path);
    // What the open file is now (fstat), wherever its name has moved.
    bool Status(struct stat& st) const;

    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    int64_t Tell() override;
    bool Truncate() override;
    // -1 when the move fails; positions past the end are allowed.
    int64_t Seek(int64_t offset, int origin) override;
    // Does not unmap: CloseFile does that.
    void Close() override;
    // The whole file as it is now, read-only; null for an empty file.
    const void* Map() override;
    void Unmap() override;
    String DoGetName() override { return m_name; }

private:
    Win32DiskFile(int handle, const String& name, int32_t mode);
    ~Win32DiskFile() override = default;

    int m_handle = -1;
    void* m_view = nullptr;
    uint64_t m_viewSize = 0;
    String m_name;
};
