// A window of consecutive lines (source rows) in one heap block. A resampler
// walking down an image loads the window at each new first line; lines that
// stay in the window are kept and only the lines that enter it are filled.
#pragma once

#include <cstddef>
#include <cstdint>

class ScanLineCache {
public:
    // The first line of an empty window.
    static constexpr int32_t kNoLines = 0x12345678;

    ScanLineCache() = default;
    ScanLineCache(const ScanLineCache&) = delete;
    ScanLineCache& operator=(const ScanLineCache&) = delete;
    virtual ~ScanLineCache();

    // Empties the window; the block stays for the next load.
    void Invalidate() {
        m_firstLine = kNoLines;
        m_lineCount = 0;
    }

    // Makes lines first .. first + count - 1 available: afterwards entry k of
    // the table is the buffer of line first + k. The block grows when the
    // window needs more room and is otherwise reused. False when the block
    // cannot be allocated; the window is then empty and holds no block.
    bool Load(int32_t first, size_t lineBytes, size_t count);

    // The line table, in window order.
    uint8_t* const* GetLines() const { return m_table; }
    uint8_t* GetLine(size_t k) const { return m_table[k]; }
    int32_t GetFirstLine() const { return m_firstLine; }
    size_t GetLineCount() const { return m_lineCount; }
    size_t GetLineBytes() const { return m_lineBytes; }
    size_t GetBlockSize() const { return m_blockSize; }

protected:
    // Fills one line's buffer with the contents of that line.
    virtual void FillLine(int32_t line, uint8_t* buffer) = 0;

private:
    void FreeBlock();

    // The table (count entries), a scratch table of the same length, then
    // count lines of line bytes each.
    uint8_t* m_block = nullptr;
    size_t m_blockSize = 0;
    uint8_t** m_table = nullptr;
    uint8_t** m_scratch = nullptr;
    int32_t m_firstLine = kNoLines;
    size_t m_lineBytes = 0;
    size_t m_lineCount = 0;
};
