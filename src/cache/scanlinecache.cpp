/*
 * Loads a window of lines into one heap block, laid out as line table, then scratch table, then
 * line buffers. The block is checked for size overflow, grown only when too small, and otherwise
 * reused. When the window moves by less than its length, the table is rotated so that lines still
 * in the window keep their buffers, and only lines entering it are passed to the subclass's
 * FillLine.
 */
#include "src/cache/scanlinecache.h"

#include <cstring>
#include <limits>

#include "base/memroutines.h"

ScanLineCache::~ScanLineCache() { FreeBlock(); }

void ScanLineCache::FreeBlock() {
    MemFree(m_block);
    m_block = nullptr;
    m_blockSize = 0;
    m_table = nullptr;
    m_scratch = nullptr;
}

bool ScanLineCache::Load(int32_t first, size_t lineBytes, size_t count) {
    // Two pointers per line: the table and its scratch copy.
    constexpr size_t kPointerBytes = 2 * sizeof(uint8_t*);
    constexpr size_t kLimit = static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());
    // Rejects shapes whose total of count times (line bytes plus two pointers) would pass the
    // largest ptrdiff_t; the first test keeps the addition from wrapping and the second the
    // multiplication.
    if (lineBytes > kLimit - kPointerBytes ||
        (count && lineBytes + kPointerBytes > kLimit / count)) {
        Invalidate();
        FreeBlock();
        return false;
    }
    const size_t need = count * (lineBytes + kPointerBytes);
    if (!m_block || need > m_blockSize) {
        // A new block holds no valid table, so the window is emptied and the layout below starts
        // from scratch.
        Invalidate();
        FreeBlock();
        m_block = static_cast<uint8_t*>(MemAlloc(need));
        if (!m_block) return false;
        m_blockSize = need;
    } else if (lineBytes != m_lineBytes || count != m_lineCount) {
        // A changed shape also empties the window, so neither the same-start shortcut nor the
        // overlap test can reuse buffers sized for another shape.
        Invalidate();
    }
    m_table = reinterpret_cast<uint8_t**>(m_block);
    m_scratch = m_table + count;

    if (first == m_firstLine && m_lineCount) return true;

    const int64_t old = m_lineCount ? m_firstLine : int64_t{kNoLines};
    const int64_t oldEnd = old + static_cast<int64_t>(m_lineCount);
    const int64_t n = static_cast<int64_t>(count);
    m_firstLine = first;
    m_lineBytes = lineBytes;
    m_lineCount = count;

    int64_t fillFrom = 0, fillTo = n;
    const bool overlap = (old <= first && first < oldEnd) || (old <= first + n && first + n < oldEnd);
    if (overlap && first >= old) {
        // Moving down: the lines that stay move to the front, the buffers of
        // the lines that left go to the end and are refilled.
        const int64_t d = first - old;
        std::memcpy(m_scratch, m_table, count * sizeof(uint8_t*));
        for (int64_t k = 0; k < n - d; ++k) m_table[k] = m_scratch[k + d];
        for (int64_t k = n - d; k < n; ++k) m_table[k] = m_scratch[k - (n - d)];
        fillFrom = n - d;
    } else if (overlap) {
        // Moving up: the lines that stay move to the back.
        const int64_t d = old - first;
        std::memcpy(m_scratch, m_table, count * sizeof(uint8_t*));
        for (int64_t k = d; k < n; ++k) m_table[k] = m_scratch[k - d];
        for (int64_t k = 0; k < d; ++k) m_table[k] = m_scratch[n - d + k];
        fillTo = d;
    } else {
        // Buffers start after both pointer tables.
        uint8_t* line = m_block + count * kPointerBytes;
        for (int64_t k = 0; k < n; ++k, line += lineBytes) m_table[k] = line;
    }
    for (int64_t k = fillFrom; k < fillTo; ++k) FillLine(static_cast<int32_t>(first + k), m_table[k]);
    return true;
}
