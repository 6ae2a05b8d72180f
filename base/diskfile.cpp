// Disk files over POSIX descriptors.
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/file.h"

namespace {

// Largest single transfer asked of the kernel (it moves at most ~2 GiB a call).
constexpr uint32_t kMaxTransfer = 1u << 30;

}  // namespace

// Any failure returns with m_handle as it was initialised, so callers must check whether the file
// opened.
Win32DiskFile::Win32DiskFile(const char* name, int32_t mode) : m_name(name) {
    m_openMode = mode;
    if (!name || !*name) return;
    int flags = 0;
    switch (mode) {
        // kCreate truncates and kOpenAlways keeps existing content. kCreateNew fails if the path
        // exists and does not follow a final symbolic link.
        case kCreate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case kReadOnly: flags = O_RDONLY; break;
        case kOpenAlways: flags = O_RDWR | O_CREAT; break;
        case kCreateNew: flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
        default: return;
    }
    // Non-blocking only while opening, so a FIFO at the path cannot hang us;
    // anything but a regular file is refused like a folder is.
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored for later reads and writes once the file is known to be regular.
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    m_handle = fd;
}

Win32DiskFile::Win32DiskFile(int handle, const String& name, int32_t mode) : m_handle(handle), m_name(name) {
    m_openMode = mode;
}

Win32DiskFile* Win32DiskFile::Duplicate() {
    if (m_handle < 0) return nullptr;
    // The duplicate shares the open file's offset and carries the same name and mode.
    const int fd = ::fcntl(m_handle, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? nullptr : new Win32DiskFile(fd, m_name, m_openMode);
}

bool Win32DiskFile::Sync() {
    if (m_handle < 0) return false;
    int result;
    do {
        result = ::fsync(m_handle);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool Win32DiskFile::TakePermissionsOf(const char* path) {
    struct stat st;
    if (m_handle < 0 || !path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Copies only the permission bits of the other regular file.
    return ::fchmod(m_handle, st.st_mode & 0777) == 0;
}

bool Win32DiskFile::Status(struct stat& st) const { return m_handle >= 0 && ::fstat(m_handle, &st) == 0; }

uint32_t Win32DiskFile::Read(void* buffer, uint32_t count) {
    if (m_handle < 0) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        // Each call asks for at most 1 GiB, and the loop keeps going until the count is met, the
        // file ends or an error occurs. For example, a 3 GiB request takes at least three calls.
        const ssize_t n = ::read(m_handle, p + total, std::min(count - total, kMaxTransfer));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error returns what has arrived so far.
        if (n <= 0) break;
        total += static_cast<uint32_t>(n);
    }
    return total;
}

uint32_t Win32DiskFile::Write(const void* buffer, uint32_t count) {
    if (m_handle < 0) return 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(m_handle, p + total, std::min(count - total, kMaxTransfer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<uint32_t>(n);
    }
    return total;
}

int64_t Win32DiskFile::Tell() {
    if (m_handle < 0) return -1;
    // Returns -1 when the file is closed or when lseek fails.
    return ::lseek(m_handle, 0, SEEK_CUR);
}

int64_t Win32DiskFile::Seek(int64_t offset, int origin) {
    if (m_handle < 0) return -1;
    int whence;
    switch (origin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        // An unknown origin fails instead of being mapped to a default.
        default: return -1;
    }
    return ::lseek(m_handle, offset, whence);
}

bool Win32DiskFile::Truncate() {
    // Cutting a file under its own live view would fault readers of the view.
    if (m_handle < 0 || m_view) return false;
    // The file is cut at the current offset.
    const off_t position = ::lseek(m_handle, 0, SEEK_CUR);
    if (position < 0) return false;
    int result;
    do {
        result = ::ftruncate(m_handle, position);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void Win32DiskFile::Close() {
    if (m_handle >= 0) ::close(m_handle);
    m_handle = -1;
    delete this;
}

const void* Win32DiskFile::Map() {
    if (m_view) return m_view;
    if (m_handle < 0) return nullptr;
    struct stat st;
    // An empty file cannot be mapped, so it returns null.
    if (::fstat(m_handle, &st) != 0 || st.st_size <= 0) return nullptr;
    // Maps the whole file read-only, at the size it has now.
    void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, m_handle, 0);
    if (view == MAP_FAILED) return nullptr;
    m_view = view;
    m_viewSize = static_cast<uint64_t>(st.st_size);
    return m_view;
}

void Win32DiskFile::Unmap() {
    // Without a view, this only resets the fields.
    if (m_view) ::munmap(m_view, m_viewSize);
    m_view = nullptr;
    m_viewSize = 0;
}
