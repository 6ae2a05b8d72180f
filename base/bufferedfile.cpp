/*
 * Wraps another file with one read window. Read serves bytes from the window when it covers the
 * position, places a new window otherwise, and goes straight to the file for reads above the
 * bypass size. PlaceWindow shifts the window's start back by an amount driven by a smoothed
 * direction estimate, so a reader moving backwards still finds its next bytes loaded. Writes drop
 * any window bytes they overlap and pass through. m_filePosition mirrors the underlying file's
 * offset, so a seek is issued only when it differs from where the next transfer must start.
 */
#include "base/bufferedfile.h"

#include <algorithm>

#include "base/memroutines.h"

BufferedFile::BufferedFile(IxaFile* file) : m_file(file) {
    m_openMode = file->GetOpenMode();
    // A file opened for creation counts as empty, and a negative size reported by the file is
    // taken as 0.
    m_size = m_openMode == kCreate ? 0 : std::max<int64_t>(0, file->GetSize());
    // Normally 0; asking keeps us right for a file handed over mid-way.
    m_filePosition = file->Tell();
}

BufferedFile::~BufferedFile() = default;

bool BufferedFile::SeekFileTo(int64_t position) {
    // Skips the seek when the underlying file already stands there, which is the usual case for
    // sequential reads.
    if (m_filePosition == position) return true;
    m_filePosition = m_file->Seek(position, 0);
    return m_filePosition == position;
}

bool BufferedFile::PlaceWindow(int64_t t) {
    const float seen = t > m_windowStart ? 1.0f : (t < m_windowStart ? -1.0f : 0.0f);
    // Each placement moves the estimate 70% of the way toward +1 (forward), -1 (backward) or 0
    // (same start). For example, starting from 0, two backward placements give -0.7 and then
    // -0.91.
    m_direction = m_direction + 0.7f * (seen - m_direction);

    const int64_t maxBack = static_cast<int64_t>(m_windowSize) * 8 / 10;
    // With a 0x20000-byte window, maxBack is 104857. A direction of -0.91 starts the window about
    // 95419 bytes before t, while any forward direction is clamped to a back of 0.
    int64_t back = static_cast<int64_t>(-(static_cast<double>(maxBack) * m_direction));
    back = std::clamp<int64_t>(back, 0, maxBack);
    // The window never starts before byte 0.
    back = std::min(back, t);

    int64_t start = t - back;
    const uint32_t fill = static_cast<uint32_t>(std::min<int64_t>(m_windowSize, m_size));
    // Pulls the start back so a full window fits before the end of the file.
    if (start + fill > m_size) start = m_size - fill;
    m_windowStart = start;
    m_windowFill = fill;
    // An empty file leaves nothing to load.
    if (!fill) return true;

    if (!SeekFileTo(start)) {
        m_windowFill = 0;
        return false;
    }
    const uint32_t got = m_file->Read(m_window, fill);
    m_filePosition += got;
    if (got < fill) {
        m_windowFill = got;
        return false;
    }
    return true;
}

uint32_t BufferedFile::Read(void* buffer, uint32_t count) {
    if (m_position >= m_size) return 0;
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, m_size - m_position));
    if (!n) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    bool placementShort = false;

    while (n > 0) {
        const int64_t windowEnd = m_windowStart + m_windowFill;
        if (m_windowFill && m_position >= m_windowStart && m_position < windowEnd) {
            const uint32_t d = static_cast<uint32_t>(std::min<int64_t>(n, windowEnd - m_position));
            MemCopy(out, m_window + (m_position - m_windowStart), d);
            m_position += d;
            out += d;
            n -= d;
            delivered += d;
            continue;
        }
        // The underlying file gave less than it should have: deliver what came.
        if (placementShort) break;

        const int64_t end = m_position + n;
        if (m_windowFill && m_position < m_windowStart && end > m_windowStart && end <= windowEnd) {
            // Ends inside the window: keep its part, then fetch the part before it.
            const uint32_t before = static_cast<uint32_t>(m_windowStart - m_position);
            MemCopy(out + before, m_window, static_cast<uint64_t>(end - m_windowStart));
            // The recursive call reads the bytes before the window from m_position and advances
            // it. m_position is then set past the part already copied from the window.
            const uint32_t got = Read(out, before);
            if (got < before) return delivered + got;
            m_position = end;
            return delivered + n;
        }

        if (!m_window) {
            m_window = static_cast<uint8_t*>(MemAlloc(kWindowSize));
            if (m_window) m_windowSize = kWindowSize;
        }
        // Large reads, and any read when no window memory could be had, go straight to the file.
        if (n > kBypassSize || !m_window) {
            if (!SeekFileTo(m_position)) break;
            const uint32_t got = m_file->Read(out, n);
            m_filePosition += got;
            m_position += got;
            delivered += got;
            break;
        }
        // A short placement still leaves its bytes in the window. The loop delivers them and then
        // stops at the check above.
        placementShort = !PlaceWindow(m_position);
    }
    return delivered;
}

uint32_t BufferedFile::Write(const void* buffer, uint32_t count) {
    const int64_t end = m_position + count;
    // A write that overlaps the window cuts its fill back to the bytes before the write, so
    // overwritten bytes are never served from the window.
    if (m_windowFill && m_position < m_windowStart + m_windowFill && end > m_windowStart)
        m_windowFill = m_position > m_windowStart ? static_cast<uint32_t>(m_position - m_windowStart) : 0;
    if (!SeekFileTo(m_position)) return 0;
    const uint32_t written = m_file->Write(buffer, count);
    m_filePosition += written;
    m_position += written;
    if (m_filePosition >= m_size) m_size = m_filePosition;
    return written;
}

int64_t BufferedFile::Seek(int64_t offset, int origin) {
    int64_t target = 0;
    int64_t base = 0;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = m_position; break;
        case 2: base = m_size; break;
        // An unknown origin resets the position to 0.
        default: m_position = 0; return 0;
    }
    // On overflow the target is pinned to 0 or to the end, and the result is then clamped into
    // 0..size.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : m_size;
    m_position = std::clamp<int64_t>(target, 0, m_size);
    return m_position;
}

void BufferedFile::Close() {
    MemFree(m_window);
    m_window = nullptr;
    CloseFile(m_file);
    m_file = nullptr;
    // Close deletes the object, so the pointer is dead afterwards.
    delete this;
}

const void* BufferedFile::Map() {
    // Drops the window and rewinds both positions before handing out the underlying file's view.
    if (m_filePosition != 0) {
        m_file->Seek(0, 0);
        m_filePosition = 0;
    }
    MemFree(m_window);
    m_window = nullptr;
    m_windowStart = 0;
    m_windowFill = 0;
    m_windowSize = 0;
    m_direction = 0;
    m_position = 0;
    return m_file->MapView();
}

void BufferedFile::Unmap() { m_file->ReleaseView(); }
