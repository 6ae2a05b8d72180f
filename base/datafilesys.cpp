// The in-memory store. Its directory is a memory file of records, one after
// the other: name, NUL, 8-byte data address, 32-bit size, 32-bit owned flag.
#include "base/datafilesys.h"

#include <climits>
#include <cstring>
#include <string>

#include "base/memroutines.h"

// Each record stores the raw data pointer in 8 bytes, so the layout needs 64-bit pointers.
static_assert(sizeof(void*) == 8, "directory records hold 8-byte addresses");

namespace {

// These are the bytes after a record's NUL. For example, a 3-character name at offset 0 puts the
// data field at 4, the size at 12, the owned flag at 16 and the next record at 20.
constexpr int64_t kFieldBytes = 16;  // address, size, owned

int32_t ReadLe32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

DataFileSys* NewDataFileSys(const void* seed, bool copy) { return new DataFileSys(seed, copy); }

DataFileSys::DataFileSys(const void* seed, bool copy) : m_directory(NewMemFile()) {
    if (!seed) return;
    const auto* block = static_cast<const uint8_t*>(seed);
    uint32_t length;
    std::memcpy(&length, block, 4);
    // Blob offsets count from the entry area, which starts right after the 4-byte length.
    const uint8_t* area = block + 4;
    const int64_t end = length;
    // Copying entries carry only offset and size; in-place entries carry one more 32-bit word,
    // which is skipped.
    const int64_t fields = copy ? 8 : 12;
    int64_t pos = 0;
    while (pos < end) {
        const char* name = reinterpret_cast<const char*>(area + pos);
        const size_t nameLength = strnlen(name, static_cast<size_t>(end - pos));
        if (pos + static_cast<int64_t>(nameLength) + 1 + fields > end) break;  // cut-off entry
        const uint8_t* p = area + pos + nameLength + 1;
        const int32_t offset = ReadLe32(p);
        const int32_t size = ReadLe32(p + 4);
        pos += static_cast<int64_t>(nameLength) + 1 + fields;
        // An entry with a negative offset or size is skipped, but the walk still advances past it.
        if (offset < 0 || size < 0) continue;
        const uint8_t* data = area + offset;
        if (copy) {
            auto* own = static_cast<uint8_t*>(MemAlloc(static_cast<uint64_t>(size)));
            // An entry whose copy cannot be allocated is left out of the store.
            if (!own) continue;
            MemCopy(own, data, static_cast<uint64_t>(size));
            AppendRecord(m_directory, name, own, size, 1);
        } else {
            // The bytes live in the block: the store must never free them,
            // whatever the entry's own word says.
            AppendRecord(m_directory, name, const_cast<uint8_t*>(data), size, 0);
        }
    }
}

DataFileSys::~DataFileSys() {
    // Frees only the blobs the store owns; in-place blobs belong to the seed block.
    Walk([](const Record& r, int64_t) {
        if (r.owned) MemFree(r.data);
        return true;
    });
    CloseFile(m_directory);
}

template <typename Visit>
void DataFileSys::Walk(Visit visit) {
    // Records are read in place from the directory's mapped bytes.
    const auto* base = static_cast<const uint8_t*>(m_directory->Map());
    const int64_t size = m_directory->GetSize();
    int64_t pos = 0;
    while (pos < size) {
        const char* name = reinterpret_cast<const char*>(base + pos);
        const int64_t field = pos + static_cast<int64_t>(strnlen(name, static_cast<size_t>(size - pos))) + 1;
        // A record cut short, with a name but not all 16 field bytes, ends the walk.
        if (field + kFieldBytes > size) break;
        Record r;
        r.name = name;
        std::memcpy(&r.data, base + field, 8);
        r.size = ReadLe32(base + field + 8);
        r.owned = ReadLe32(base + field + 12);
        // Passing the offset of the data field lets a visitor rewrite the fields in place.
        if (!visit(r, field)) return;
        pos = field + kFieldBytes;
    }
}

void DataFileSys::AppendRecord(MemFile* directory, const char* name, uint8_t* data, int32_t size,
                               int32_t owned) {
    // One write, so a failed one leaves no half record behind.
    std::string record(name);
    record.push_back('\0');
    record.append(reinterpret_cast<const char*>(&data), 8);
    record.append(reinterpret_cast<const char*>(&size), 4);
    record.append(reinterpret_cast<const char*>(&owned), 4);
    // Records are always appended at the end of the directory.
    directory->Seek(0, 2);
    directory->Write(record.data(), static_cast<uint32_t>(record.size()));
}

// The new blob enters the store only when the returned file is closed.
IxaFile* DataFileSys::Create(const String& name) { return new DataMemFile(this, name, NewMemFile()); }

IxaFile* DataFileSys::Open(const String& name) {
    LogFileAccess(name);
    IxaFile* view = nullptr;
    Walk([&](const Record& r, int64_t) {
        // Matching folds ASCII case, and the first matching record wins.
        if (StrCompareNoCase(r.name, name.c_str()) != 0) return true;
        view = NewMemFileView(r.data, static_cast<uint32_t>(r.size));
        return false;
    });
    return view;
}

IxaFile* DataFileSys::OpenAlways(const String& name) {
    IxaFile* view = Open(name);
    if (!view) return Create(name);
    // Wrapping the view makes Close store its contents back under the same name.
    return new DataMemFile(this, name, view);
}

bool DataFileSys::FileExists(const String& name) {
    bool found = false;
    Walk([&](const Record& r, int64_t) {
        found = StrCompareNoCase(r.name, name.c_str()) == 0;
        return !found;
    });
    return found;
}

bool DataFileSys::DirExists(const String& name) {
    const String folder = name.WithTrailingBackslash();
    bool found = false;
    Walk([&](const Record& r, int64_t) {
        found = String(r.name).PathPart().EqualsNoCase(folder.c_str());
        return !found;
    });
    return found;
}

int DataFileSys::ListDirectory(Strings& list, const String& pattern, int flags) {
    const String folder = pattern.PathPart();
    const size_t folderLength = folder.Length();
    const int64_t before = list.Count();
    Walk([&](const Record& r, int64_t) {
        const String name(r.name);
        const String recordFolder = name.PathPart();
        bool taken = recordFolder.EqualsNoCase(folder.c_str());
        // With recursion, a record also counts when its folder starts with the pattern's folder,
        // so deeper folders are taken too.
        if (!taken && (flags & kListRecurse) && recordFolder.Length() >= folderLength)
            taken = recordFolder.Left(static_cast<int>(folderLength)).EqualsNoCase(folder.c_str());
        if (!taken) return true;
        if (flags & kListFolders) {
            // A folder already added during this call is skipped; names that were in the list
            // before the call are not checked.
            for (int64_t k = before; k < list.Count(); ++k)
                if (list[static_cast<uint64_t>(k)].EqualsNoCase(recordFolder.c_str())) return true;
            list.Add(recordFolder);
        } else {
            list.Add((flags & kListFullPaths) ? name : name.NamePart());
        }
        return true;
    });
    // Returns how many names this call added.
    return static_cast<int>(list.Count() - before);
}

bool DataFileSys::DeleteFile(const String& name) {
    if (!FileExists(name)) return false;
    // Records vary in length and cannot be cut out in place, so deleting rebuilds the directory
    // without the matching records.
    MemFile* rebuilt = NewMemFile();
    Walk([&](const Record& r, int64_t) {
        if (StrCompareNoCase(r.name, name.c_str()) == 0) {
            if (r.owned) MemFree(r.data);
        } else {
            AppendRecord(rebuilt, r.name, r.data, r.size, r.owned);
        }
        return true;
    });
    CloseFile(m_directory);
    m_directory = rebuilt;
    return true;
}

bool DataFileSys::RenameFile(const String& oldName, const String& newName) {
    if (newName.IsEmpty() || !FileExists(oldName)) return false;
    // Like a disk, refuse to rename onto another file (a change of case only is fine).
    if (!oldName.EqualsNoCase(newName.c_str()) && FileExists(newName)) return false;
    MemFile* rebuilt = NewMemFile();
    Walk([&](const Record& r, int64_t) {
        const bool match = StrCompareNoCase(r.name, oldName.c_str()) == 0;
        // Every record of the old name is renamed, keeping its data and owned flag.
        AppendRecord(rebuilt, match ? newName.c_str() : r.name, r.data, r.size, r.owned);
        return true;
    });
    CloseFile(m_directory);
    m_directory = rebuilt;
    return true;
}

bool DataFileSys::StoreBlob(const String& name, const void* bytes, int64_t size) {
    // The size must fit the 32-bit size field.
    if (size < 0 || size > INT32_MAX) return false;
    const auto size32 = static_cast<int32_t>(size);
    bool matched = false;
    bool ok = true;
    Walk([&](const Record& r, int64_t field) {
        if (StrCompareNoCase(r.name, name.c_str()) != 0) return true;
        matched = true;
        // When the bytes are the record's own, they stay where they are and only the size field, 8
        // bytes past the data field, is rewritten.
        if (r.data == bytes) {
            m_directory->Seek(field + 8, 0);
            m_directory->WriteInt32(size32);
            return false;
        }
        // The copy is made before the old blob is freed, so a failed allocation leaves the record
        // untouched.
        auto* copy = static_cast<uint8_t*>(MemAlloc(static_cast<uint64_t>(size)));
        if (!copy) {
            ok = false;
            return false;
        }
        MemCopy(copy, bytes, static_cast<uint64_t>(size));
        if (r.owned) MemFree(r.data);
        const int32_t owned = 1;
        // Overwrites the 16 field bytes in place with the new address, size and owned flag.
        m_directory->Seek(field, 0);
        m_directory->Write(&copy, 8);
        m_directory->WriteInt32(size32);
        m_directory->WriteInt32(owned);
        return false;
    });
    // Only the first matching record is updated.
    if (matched) return ok;
    auto* copy = static_cast<uint8_t*>(MemAlloc(static_cast<uint64_t>(size)));
    if (!copy) return false;
    MemCopy(copy, bytes, static_cast<uint64_t>(size));
    const int64_t before = m_directory->GetSize();
    AppendRecord(m_directory, name.c_str(), copy, size32, 1);
    // A directory that did not grow means the append failed, so the copy is freed rather than
    // kept.
    if (m_directory->GetSize() == before) {
        MemFree(copy);
        return false;
    }
    return true;
}

// ---- DataMemFile

DataMemFile::DataMemFile(DataFileSys* store, const String& name, IxaFile* buffer)
    : m_buffer(buffer), m_store(store), m_name(name) {
    m_openMode = buffer->GetOpenMode();
}

void DataMemFile::Close() {
    // Stores the buffer's mapped bytes under the file's name before closing the buffer. The store
    // takes a copy unless those bytes are the record's own. The object then deletes itself.
    const void* contents = m_buffer->MapView();
    m_store->StoreBlob(m_name, contents, GetSize());
    CloseFile(m_buffer);
    delete this;
}
