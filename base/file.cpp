/*
 * Implements the shared helpers of the byte-stream base class on top of its virtual Read, Write,
 * Tell, Seek and GetSize, plus the memory-backed file. The text readers pull 512-byte chunks and
 * then seek back to just past the bytes they used, so they rely on Seek reaching an exact earlier
 * position. Views are counted in m_mapCount; CloseFile drops any that are left, unmaps, and calls
 * Close, which deletes the object. MemFile keeps one buffer, either the caller's or its own after
 * growth, with separate size, capacity and position.
 */
#include "base/file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/bufferedfile.h"
#include "base/memroutines.h"

namespace {

constexpr uint32_t kLineChunk = 512;

// a + b, or false when it does not fit.
inline bool AddChecked(int64_t a, int64_t b, int64_t* sum) { return !__builtin_add_overflow(a, b, sum); }

// EolNone and unknown kinds give length 0, which WriteLine and WriteLines take as no line end at
// all.
const char* EolBytes(EolKind eol, uint32_t* length) {
    switch (eol) {
        case EolNul: *length = 1; return "\0";
        case EolCr: *length = 1; return "\r";
        case EolLf: *length = 1; return "\n";
        case EolCrLf: *length = 2; return "\r\n";
        default: *length = 0; return "";
    }
}

}  // namespace

// ---- IxaFile

IxaFile::~IxaFile() = default;

IxaFile* IxaFile::GetBuffered() { return new BufferedFile(this); }

// The end seek's return value is the size; the position is restored because callers such as
// ReadLine ask for the size in the middle of reading.
int64_t IxaFile::GetSize() {
    const int64_t position = Tell();
    const int64_t end = Seek(0, 2);
    Seek(position, 0);
    return end;
}

bool IxaFile::Truncate() { return false; }

String IxaFile::DoGetName() { return String(); }

// The base is taken before seeking, since Tell and GetSize would afterwards see the new position.
// Example on a 100-byte MemFile at 40: SeekChecked(80, 1) expects 120, Seek clamps to 100, so it
// returns false.
bool IxaFile::SeekChecked(int64_t offset, int origin) {
    int64_t base = 0;
    if (origin == 1)
        base = Tell();
    else if (origin == 2)
        base = GetSize();
    const int64_t result = Seek(offset, origin);
    int64_t expected = 0;
    if (origin < 0 || origin > 2 || !AddChecked(base, offset, &expected)) return false;
    return result == expected;
}

int32_t IxaFile::ReadInt32() {
    int32_t value = 0;
    // A short read gives 0, though the position has still moved past the bytes that were read.
    if (Read(&value, sizeof value) != sizeof value) value = 0;
    return value;
}

int64_t IxaFile::ReadInt64() {
    int64_t value = 0;
    if (Read(&value, sizeof value) != sizeof value) value = 0;
    return value;
}

double IxaFile::ReadDouble() {
    double value = 0;
    if (Read(&value, sizeof value) != sizeof value) value = 0;
    return value;
}

uint32_t IxaFile::WriteByte(uint8_t value) { return Write(&value, 1); }
uint32_t IxaFile::WriteInt32(int32_t value) { return Write(&value, sizeof value); }
uint32_t IxaFile::WriteInt64(int64_t value) { return Write(&value, sizeof value); }
uint32_t IxaFile::WriteDouble(double value) { return Write(&value, sizeof value); }

String IxaFile::ReadLine() {
    const int64_t start = Tell();
    const int64_t size = GetSize();
    std::string line;
    int64_t consumed = 0;
    char chunk[kLineChunk];
    while (start + consumed < size) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kLineChunk, size - start - consumed));
        const uint32_t got = Read(chunk, want);
        if (!got) break;  // the file is shorter than it claimed
        uint32_t i = 0;
        while (i < got && chunk[i] != 0 && chunk[i] != '\n' && chunk[i] != '\r') ++i;
        line.append(chunk, i);
        // No terminator in this chunk: all of it belongs to the line and the scan goes on.
        if (i == got) {
            consumed += got;
            continue;
        }
        const char end = chunk[i];
        consumed += i + 1;
        // A NUL ends the line by itself; a CR or LF swallows one following byte only when it is
        // the other of the two, looked for in the chunk or with one more read.
        if (end != 0 && start + consumed < size) {
            char next = 0;
            bool haveNext = false;
            if (i + 1 < got) {
                next = chunk[i + 1];
                haveNext = true;
            } else {
                haveNext = Read(&next, 1) == 1;
            }
            // Example: a, CR, LF, b gives consumed 3 and leaves the position on b; a, LF, LF stops
            // after the first LF because LF does not pair with itself, so an empty line comes
            // next.
            const char pair = end == '\r' ? '\n' : '\r';
            if (haveNext && next == pair) ++consumed;
        }
        break;
    }
    // Chunk reads overrun the line, so the position is set back to just past the consumed bytes.
    Seek(start + consumed, 0);
    return String(line.c_str());
}

String IxaFile::ReadString() {
    const int64_t start = Tell();
    const int64_t size = GetSize();
    std::string text;
    int64_t consumed = 0;
    char chunk[kLineChunk];
    while (start + consumed < size) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kLineChunk, size - start - consumed));
        const uint32_t got = Read(chunk, want);
        if (!got) break;
        const void* nul = std::memchr(chunk, 0, got);
        if (!nul) {
            text.append(chunk, got);
            consumed += got;
            continue;
        }
        const uint32_t i = static_cast<uint32_t>(static_cast<const char*>(nul) - chunk);
        text.append(chunk, i);
        // The NUL is consumed but not returned; without a NUL the text runs to the end of the
        // file.
        consumed += i + 1;
        break;
    }
    Seek(start + consumed, 0);
    return String(text.c_str());
}

uint32_t IxaFile::WriteString(const char* text) {
    const size_t length = StrLen(text);
    uint32_t written = length ? Write(text, static_cast<uint32_t>(length)) : 0;
    // The NUL follows only a complete text, and the count includes it: "ab" returns 3, and an
    // empty text writes just the NUL.
    if (written == length) written += WriteByte(0);
    return written;
}

uint32_t IxaFile::WriteLine(const char* text, EolKind eol) {
    const size_t length = StrLen(text);
    uint32_t written = length ? Write(text, static_cast<uint32_t>(length)) : 0;
    uint32_t eolLength = 0;
    const char* eolBytes = EolBytes(eol, &eolLength);
    // A text that was cut short gets no line end.
    if (written == length && eolLength) written += Write(eolBytes, eolLength);
    return written;
}

int64_t IxaFile::ReadLines(Strings& list, int64_t count, int flags) {
    int64_t position = Tell();
    const int64_t size = GetSize();
    if (position >= size) return 0;
    int64_t added = 0;
    while ((count < 0 || added < count) && position < size) {
        list.Add((flags & 1) ? ReadString() : ReadLine());
        ++added;
        const int64_t next = Tell();
        if (next <= position) break;  // no progress: the file is shorter than it claimed
        position = next;
    }
    // An empty last entry only when the text really ended with a line end.
    if ((flags & 2) && position >= size && position > 0) {
        // Reads the byte just before the end, then returns there. Example: a, LF, b, LF with flag
        // 2 reads two lines, ends at 4, finds LF last and adds an empty third entry; a, LF, b
        // yields two.
        Seek(position - 1, 0);
        char last = 'x';
        const bool got = Read(&last, 1) == 1;
        Seek(position, 0);
        if (got && (last == 0 || last == '\n' || last == '\r')) {
            list.Add("");
            ++added;
        }
    }
    return added;
}

bool IxaFile::WriteLines(const Strings& list, int64_t first, int64_t count, EolKind eol, bool lastToo) {
    if (first < 0) first = 0;
    const int64_t available = list.Count() > first ? list.Count() - first : 0;
    // A negative or too-large count is cut to the entries after first; a first past the end writes
    // nothing and returns true.
    if (count < 0 || count > available) count = available;
    uint32_t eolLength = 0;
    EolBytes(eol, &eolLength);
    bool complete = true;
    for (int64_t k = 0; k < count; ++k) {
        const String& entry = list[static_cast<uint64_t>(first + k)];
        const bool withEnd = lastToo || k + 1 < count;
        // Bytes this entry should produce, compared with WriteLine's count so that any short write
        // clears the result while later entries are still written.
        const uint64_t expected = entry.Length() + (withEnd ? eolLength : 0);
        const uint32_t written = WriteLine(entry.c_str(), withEnd ? eol : EolNone);
        if (written != expected) complete = false;
    }
    return complete;
}

// Map runs on every call and the count rises even when it returns null; ReleaseView ignores extra
// releases at zero and unmaps only on the last one.
const void* IxaFile::MapView() {
    const void* view = Map();
    ++m_mapCount;
    return view;
}

void IxaFile::ReleaseView() {
    if (m_mapCount > 0 && --m_mapCount == 0) Unmap();
}

void CloseFile(IxaFile* file) {
    if (!file) return;
    // Outstanding views are dropped at once with a single Unmap; Close deletes the object, so the
    // pointer must not be used afterwards.
    if (file->m_mapCount != 0) {
        file->m_mapCount = 0;
        file->Unmap();
    }
    file->Close();
}

void CloseAndClearFile(IxaFile** file) {
    if (!file) return;
    CloseFile(*file);
    *file = nullptr;
}

// ---- MemFile

MemFile::MemFile() { m_openMode = kCreate; }

// A null buffer gives an empty file with no capacity; m_owned stays false, so caller bytes are
// never freed.
MemFile::MemFile(void* bytes, uint32_t count)
    : m_buffer(static_cast<uint8_t*>(bytes)), m_capacity(bytes ? count : 0), m_size(bytes ? count : 0) {
    m_openMode = kOpenAlways;
}

MemFile* NewMemFile() { return new MemFile(); }

MemFile* NewMemFileView(void* bytes, uint32_t count) { return new MemFile(bytes, count); }

uint32_t MemFile::Read(void* buffer, uint32_t count) {
    const int64_t n = std::min<int64_t>(count, m_size - m_position);
    if (n <= 0) return 0;
    MemCopy(buffer, m_buffer + m_position, static_cast<uint64_t>(n));
    m_position += n;
    return static_cast<uint32_t>(n);
}

uint32_t MemFile::Write(const void* buffer, uint32_t count) {
    if (!count) return 0;
    const int64_t needed = m_position + count;
    if (needed > m_size) {
        // Capacity doubles from 4096 until it covers the new end: a write ending at 5000 allocates
        // 8192. Only m_size bytes are copied over, and a caller buffer is left alive; a failed
        // allocation writes nothing and returns 0.
        if (needed > m_capacity) {
            int64_t capacity = 4096;
            while (capacity < needed) capacity *= 2;
            auto* grown = static_cast<uint8_t*>(MemAlloc(static_cast<uint64_t>(capacity)));
            if (!grown) return 0;
            MemCopy(grown, m_buffer, static_cast<uint64_t>(m_size));
            if (m_owned) MemFree(m_buffer);
            m_buffer = grown;
            m_capacity = capacity;
            m_owned = true;
        }
        m_size = needed;
    }
    MemCopy(m_buffer + m_position, buffer, count);
    m_position = needed;
    return count;
}

// Capacity and the bytes beyond the new size stay in the buffer.
bool MemFile::Truncate() {
    m_size = m_position;
    return true;
}

int64_t MemFile::Seek(int64_t offset, int origin) {
    int64_t base = 0;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = m_position; break;
        case 2: base = m_size; break;
        default: return m_position;
    }
    int64_t target = 0;
    // On overflow the target goes to the nearer bound; positions are always clamped to 0..size, so
    // Seek(-10, 0) gives 0.
    if (!AddChecked(base, offset, &target)) target = offset < 0 ? 0 : m_size;
    m_position = std::clamp<int64_t>(target, 0, m_size);
    return m_position;
}

void MemFile::Close() {
    if (m_owned) MemFree(m_buffer);
    m_buffer = nullptr;
    // The destructor is private, so Close is how a MemFile is destroyed; the object must not be
    // touched afterwards.
    delete this;
}
