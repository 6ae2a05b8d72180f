// The file-system operations shared by every file system.
#include "base/filesys.h"

#include <algorithm>

#include "base/memroutines.h"

FileSys::~FileSys() = default;

// Opens the source, delegates, and closes it whatever the result.
bool FileSys::CopyFile(const String& source, const String& target, uint32_t chunkSize, void* buffer,
                       std::atomic<int64_t>* progress, CopyControl* control) {
    IxaFile* file = Open(source);
    if (!file) return false;
    const bool ok = CopyFromFile(file, target, chunkSize, buffer, progress, control);
    CloseFile(file);
    return ok;
}

bool FileSys::CopyFromFile(IxaFile* source, const String& target, uint32_t chunkSize, void* buffer,
                           std::atomic<int64_t>* progress, CopyControl* control) {
    if (!source) return false;
    // The target is created before any other check, so a cancelled or empty copy still leaves an
    // empty target behind.
    IxaFile* out = Create(target);
    if (!out) return false;
    const int64_t start = source->Tell();
    // A source positioned past its end copies nothing and succeeds.
    int64_t remaining = std::max<int64_t>(0, source->GetSize() - start);
    if (control) {
        if (control->cancel.load()) {
            CloseFile(out);
            return false;
        }
        control->total.store(remaining);
    }
    if (remaining == 0) {
        CloseFile(out);
        return true;
    }
    void* own = nullptr;
    // An own buffer is made only when none was given, and it is freed at the end.
    if (!buffer && chunkSize) buffer = own = MemAlloc(chunkSize);
    // Without a chunk nothing could ever move.
    if (!buffer || !chunkSize) {
        CloseFile(out);
        return false;
    }
    int64_t copied = 0;
    // Cancel is checked before each chunk; a short read or write ends the loop with bytes
    // remaining, which makes the result false. Example: 10000 bytes in 4096-byte chunks move as
    // 4096, 4096, 1808.
    while (!control || !control->cancel.load()) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(remaining, chunkSize));
        if (source->Read(buffer, n) != n) break;
        if (out->Write(buffer, n) != n) break;
        copied += n;
        if (progress) progress->store(copied);
        remaining -= n;
        if (remaining == 0) break;
    }
    // The source position is restored on success and failure alike.
    source->Seek(start, 0);
    CloseFile(out);
    MemFree(own);
    return remaining == 0;
}

int64_t FileSys::ReadTextLines(const String& name, Strings& list, int flags) {
    IxaFile* file = Open(name);
    if (!file) return -1;
    // GetBuffered may hand back another object that takes the file over, or the file itself, so
    // only the returned object is closed.
    IxaFile* buffered = file->GetBuffered();
    const int64_t added = buffered->ReadLines(list, -1, flags);
    CloseFile(buffered);
    return added;
}

bool FileSys::WriteTextLines(const String& name, const Strings& list, int flags, EolKind eol) {
    IxaFile* target;
    if (flags & kWriteAppend) {
        target = OpenAlways(name);
        if (target) target->Seek(0, 2);
    } else {
        target = Create(name);
    }
    if (!target) return false;

    // The whole text is built in memory first, then written to the target in pieces.
    MemFile* text = NewMemFile();
    bool ok = text->WriteLines(list, 0, -1, eol, !(flags & kWriteNoFinalEol));
    const auto* bytes = static_cast<const uint8_t*>(text->MapView());
    const int64_t size = text->GetSize();
    // One write in practice; pieces only when the text exceeds what one call takes.
    for (int64_t done = 0; ok && done < size;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(size - done, 1 << 30));
        if (target->Write(bytes + done, n) != n) ok = false;
        done += n;
    }
    text->ReleaseView();
    CloseFile(text);
    CloseFile(target);
    return ok;
}

bool FileSys::GetFileTimes(const String&, FileDateTime*, FileDateTime*, FileDateTime*) { return false; }

bool FileSys::SetFileTimes(const String&, const FileDateTime&, bool, bool, bool) { return false; }

bool FileSys::GetFileSize(const String& name, int64_t* size) {
    IxaFile* file = Open(name);
    if (!file) return false;
    const int64_t n = file->GetSize();
    CloseFile(file);
    // The size is stored only when the file opened; a null size pointer just tests that it opens.
    if (size) *size = n;
    return true;
}

void FileSys::StartAccessLog(const String& name) {
    // Create empties or makes the log and the file is closed at once; a null result is ignored by
    // CloseFile.
    CloseFile(Create(name));
    m_accessLogName = name;
}

void FileSys::SetAccessLog(const String& name) { m_accessLogName = name; }

void FileSys::LogFileAccess(const String& name) {
    // Opening the log may come back here through Open on some file systems.
    if (m_accessLogName.IsEmpty() || m_logging) return;
    m_logging = true;
    IxaFile* log = OpenAlways(m_accessLogName);
    if (log) {
        // A linear search of the whole log comparing lowercased names, so names differing only in
        // case are logged once.
        const String wanted = name.Lower();
        const int64_t size = log->GetSize();
        bool found = false;
        while (!found && log->Tell() < size) {
            const int64_t before = log->Tell();
            found = log->ReadLine().Lower() == wanted;
            // Stops when a read makes no progress, as on a log shorter than its reported size.
            if (log->Tell() <= before) break;
        }
        if (!found) {
            // New names go at the end with a CR LF line end.
            log->Seek(0, 2);
            log->WriteLineCrLf(name.c_str());
        }
        CloseFile(log);
    }
    m_logging = false;
}
