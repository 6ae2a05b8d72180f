// Read cache over another file: one window placed by a moving estimate of the
// reading direction, so readers walking backwards find their bytes loaded too.
// Large reads and all writes go straight through.
#pragma once

#include <cstdint>

#include "base/file.h"

class BufferedFile : public IxaFile {
public:
    static constexpr uint32_t kWindowSize = 0x20000;
    // Reads larger than this bypass the window.
    static constexpr uint32_t kBypassSize = kWindowSize / 4 * 3;
    // How far before the requested position the window may start.
    static constexpr uint32_t kMaxBack = kWindowSize * 8 / 10;

    // Takes the file over; it is expected to be at its start.
    explicit BufferedFile(IxaFile* file);

    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    int64_t Tell() override { return m_position; }
    int64_t GetSize() override { return m_size; }
    bool Truncate() override { return false; }
    int64_t Seek(int64_t offset, int origin) override;
    void Close() override;
    const void* Map() override;
    void Unmap() override;

    // The window's state, for inspection.
    int64_t GetWindowStart() const { return m_windowStart; }
    uint32_t GetWindowFill() const { return m_windowFill; }
    float GetDirection() const { return m_direction; }

private:
    ~BufferedFile() override;

    // Loads the window around t; false when fewer bytes arrived than planned.
    bool PlaceWindow(int64_t t);
    // Serves a request that the window does not cover.
    uint32_t ReadOutsideWindow(uint8_t* buffer, uint32_t n);
    bool SeekFileTo(int64_t position);

    IxaFile* m_file;
    int64_t m_filePosition = 0;
    int64_t m_size = 0;
    uint8_t* m_window = nullptr;
    int64_t m_windowStart = 0;
    uint32_t m_windowFill = 0;
    uint32_t m_windowSize = 0;
    float m_direction = 0;
    int64_t m_position = 0;
};
