// libtiff over bytes in memory for the TIFF tests: reading back what the
// writer produced and writing edge-case files the fixture script cannot make.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "formats/codec.h"
#include "formats/tifcodec.h"
#include "tests/formats/test_files.h"

namespace formatstest {

// A TIFF handle over a string: read ("r") or write ("w", "wb", "wl").
class MemTiff {
public:
    // Library errors and warnings go to Quiet, so nothing is printed. This object is the client
    // handle, and Self turns it back into a MemTiff in each callback, so it must not be copied.
    MemTiff(std::string* bytes, const char* mode) : m_bytes(bytes) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
        m_tif = TIFFClientOpenExt("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap, options);
        TIFFOpenOptionsFree(options);
    }
    MemTiff(const MemTiff&) = delete;
    MemTiff& operator=(const MemTiff&) = delete;
    ~MemTiff() {
        if (m_tif) TIFFClose(m_tif);
    }
    TIFF* get() const { return m_tif; }
    explicit operator bool() const { return m_tif != nullptr; }
    // Writes the directory and ends the handle.
    void Finish() {
        if (m_tif) TIFFClose(m_tif);
        // Clearing the pointer stops the destructor from closing the handle a second time and
        // makes the object test false.
        m_tif = nullptr;
    }

    template <typename T>
    T Field(uint32_t tag, T fallback = T()) const {
        // TIFFGetField returns 1 when the tag is set and the fallback is returned otherwise, so a
        // default 0 cannot be told apart from a stored 0. Tags read with several arguments need
        // TIFFGetField called directly.
        T value = fallback;
        return TIFFGetField(m_tif, tag, &value) == 1 ? value : fallback;
    }

private:
    static int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
    static MemTiff* Self(thandle_t h) { return static_cast<MemTiff*>(static_cast<void*>(h)); }
    static tmsize_t Read(thandle_t h, void* buffer, tmsize_t count) {
        MemTiff* self = Self(h);
        const uint64_t size = self->m_bytes->size();
        // Seek may leave the position past the end, and such a position reads as end of file.
        // Otherwise the count is clipped to what is left: asking for 10 bytes with 4 left gives 4.
        if (self->m_position >= size) return 0;
        const auto n = static_cast<tmsize_t>(std::min<uint64_t>(static_cast<uint64_t>(count), size - self->m_position));
        std::memcpy(buffer, self->m_bytes->data() + self->m_position, static_cast<size_t>(n));
        self->m_position += static_cast<uint64_t>(n);
        return n;
    }
    static tmsize_t Write(thandle_t h, void* buffer, tmsize_t count) {
        MemTiff* self = Self(h);
        const uint64_t end = self->m_position + static_cast<uint64_t>(count);
        // Writing past the end grows the string, and resize fills any gap left by an earlier seek
        // with zero bytes.
        if (self->m_bytes->size() < end) self->m_bytes->resize(end);
        std::memcpy(self->m_bytes->data() + self->m_position, buffer, static_cast<size_t>(count));
        self->m_position = end;
        return count;
    }
    static toff_t Seek(thandle_t h, toff_t offset, int whence) {
        MemTiff* self = Self(h);
        // Any whence other than SEEK_SET or SEEK_END counts from the current position, and the
        // result is not bounded by the size.
        const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_END ? self->m_bytes->size() : self->m_position;
        self->m_position = base + offset;
        return self->m_position;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return Self(h)->m_bytes->size(); }
    // Returning 0 makes the library read through Read rather than through a mapping.
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    // Not owned: the string must outlive the handle.
    std::string* m_bytes;
    uint64_t m_position = 0;
    TIFF* m_tif = nullptr;
};

}  // namespace formatstest
