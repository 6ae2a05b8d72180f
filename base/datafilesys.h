// A file system of named blobs in memory. Names use backslashes between
// folders and compare with ASCII case folding; folders exist only as the
// folder parts of stored names.
#pragma once

#include <cstdint>

#include "base/filesys.h"

class DataFileSys : public FileSys {
public:
    // Seed block: a little-endian 32-bit length L, then L bytes of entries,
    // each a NUL-terminated name, a 32-bit offset of the blob from the start
    // of the entry area (the blobs usually follow it) and a 32-bit size. With copying each blob is copied; without, an entry has a
    // fourth 32-bit word and the store points into the block, which must
    // outlive it. A null seed gives an empty store.
    DataFileSys(const void* seed, bool copy);
    ~DataFileSys() override;

    bool IsDiskBased() override { return false; }
    IxaFile* Create(const String& name) override;
    // A view of the stored bytes: writes within its size change them.
    IxaFile* Open(const String& name) override;
    IxaFile* OpenAlways(const String& name) override;
    bool FileExists(const String& name) override;
    // Only folders that directly hold a blob exist.
    bool DirExists(const String& name) override;
    // The mask is not applied: every name in the pattern's folder is taken.
    int ListDirectory(Strings& list, const String& pattern, int flags) override;
    // Removes every record of the name; false when there was none.
    bool DeleteFile(const String& name) override;
    // Fails when the new name is taken by another record.
    bool RenameFile(const String& oldName, const String& newName) override;
    bool MakeDirectory(const String&) override { return true; }

    // Stores a copy of the bytes under the name, replacing an earlier blob of
    // that name; the record's own bytes only get their size updated. False
    // when memory runs out or the size is out of range (nothing changes).
    bool StoreBlob(const String& name, const void* bytes, int64_t size);

private:
    struct Record {
        const char* name;
        uint8_t* data;
        int32_t size;
        int32_t owned;
    };
    // Calls visit(record, offset of its data field) for each record in order;
    // stops when visit returns false.
    template <typename Visit>
    void Walk(Visit visit);
    void AppendRecord(MemFile* directory, const char* name, uint8_t* data, int32_t size, int32_t owned);

    MemFile* m_directory;
};

DataFileSys* NewDataFileSys(const void* seed, bool copy);

// A file created in the store: written into memory, stored on Close.
class DataMemFile : public IxaFile {
public:
    DataMemFile(DataFileSys* store, const String& name, IxaFile* buffer);

    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* buffer, uint32_t count) override { return m_buffer->Read(buffer, count); }
    uint32_t Write(const void* buffer, uint32_t count) override { return m_buffer->Write(buffer, count); }
    int64_t Tell() override { return m_buffer->Tell(); }
    bool Truncate() override { return false; }
    int64_t Seek(int64_t offset, int origin) override { return m_buffer->Seek(offset, origin); }
    void Close() override;
    const void* Map() override { return m_buffer->MapView(); }
    void Unmap() override { m_buffer->ReleaseView(); }
    String DoGetName() override { return m_name; }

private:
    ~DataMemFile() override = default;

    IxaFile* m_buffer;
    DataFileSys* m_store;
    String m_name;
};
