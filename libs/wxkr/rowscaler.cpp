/*
 * Scales an image nearest-neighbour while its rows arrive from the top. The constructor sizes a
 * ring of source-row slots in one block and maps each output column to a source column. PushRow
 * converts each row into the next slot, rotating the ring to reuse the oldest slot when full.
 * GetReadyRowCount estimates how many output rows have their source rows in, and GetRow copies one
 * of them through the column map. Rows that have left the ring can no longer be fetched, so
 * callers fetch each output row as soon as it is ready.
 */
#include "libs/wxkr/rowscaler.h"

#include <algorithm>
#include <new>

#include "base/rowconvert.h"

namespace {

// Position i of count mapped onto 0 .. size - 1 with both ends kept; a single
// position takes the first.
int32_t MapEnds(int64_t i, int64_t count, int64_t size) {
    if (count <= 1) return 0;
    // The 64-bit product avoids overflow. Example: 4 positions over a size of 10 map to 0, 3, 6
    // and 9.
    return static_cast<int32_t>(i * (size - 1) / (count - 1));
}

}  // namespace

hlRowScaler::hlRowScaler(int32_t outputWidth, int32_t outputHeight, int32_t sourceWidth, int32_t sourceHeight)
    : m_outputWidth(outputWidth), m_outputHeight(outputHeight), m_sourceWidth(sourceWidth),
      m_sourceHeight(sourceHeight) {
    if (outputWidth <= 0 || outputHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
    // Example: a 1000-row source and 300 output rows give 1000 / 300 + 2 = 5 slots.
    m_ringSize = sourceHeight / outputHeight + 2;
    // More slots than source rows would never be filled.
    const int32_t slots = std::min(m_ringSize, sourceHeight);
    try {
        m_ring.resize(static_cast<size_t>(slots));
        m_columns.resize(static_cast<size_t>(outputWidth));
    } catch (const std::bad_alloc&) {
        return;
    }
    // All slots live in one block of slots × sourceWidth pixels; m_ring points into it.
    m_storage.reset(new (std::nothrow) uint32_t[static_cast<size_t>(slots) * static_cast<size_t>(sourceWidth)]);
    if (!m_storage) return;
    for (int32_t i = 0; i < slots; ++i) m_ring[static_cast<size_t>(i)] = m_storage.get() + static_cast<size_t>(i) * sourceWidth;
    for (int32_t i = 0; i < outputWidth; ++i) m_columns[static_cast<size_t>(i)] = MapEnds(i, outputWidth, sourceWidth);
}

void hlRowScaler::PushRow(const void* row, const PixelFormat& format) {
    if (!IsOk() || !row || m_rowsPushed >= m_sourceHeight) return;
    // The ring is full. Rotating the pointers moves the oldest slot to the end for reuse, and
    // m_base advances to the source row now in slot 0.
    if (m_rowsPushed - m_base >= m_ringSize) {
        std::rotate(m_ring.begin(), m_ring.begin() + 1, m_ring.end());
        ++m_base;
    }
    uint32_t* slot = m_ring[static_cast<size_t>(m_rowsPushed - m_base)];
    ConvertPaletteRow(row, slot, format, PixelFormat::FromCode(22), static_cast<uint32_t>(m_sourceWidth), nullptr);
    ++m_rowsPushed;
}

int32_t hlRowScaler::GetReadyRowCount() const {
    if (!IsOk()) return 0;
    // Once every source row is in, all output rows are ready.
    if (m_rowsPushed >= m_sourceHeight) return m_outputHeight;
    if (m_rowsPushed < m_ringSize - 1) return 0;
    // When the ring holds the whole source, nothing is certain before the end.
    const int64_t span = static_cast<int64_t>(m_sourceHeight) - m_ringSize + 1;
    if (span <= 0) return 0;
    // Continuing the example: with a ring of 5 and a span of 996, after 8 pushes the count is 299
    // * 4 / 996 + 1 = 2.
    const int64_t ready =
        static_cast<int64_t>(m_outputHeight - 1) * (m_rowsPushed - m_ringSize + 1) / span + 1;
    return static_cast<int32_t>(std::min<int64_t>(ready, m_outputHeight));
}

bool hlRowScaler::GetRow(int32_t k, uint32_t* out) const {
    if (!IsOk() || !out || k < 0 || k >= GetReadyRowCount()) return false;
    // Output rows whose source row has left the ring give a negative slot and fail.
    const int32_t slot = MapEnds(k, m_outputHeight, m_sourceHeight) - m_base;
    if (slot < 0 || slot >= static_cast<int32_t>(m_ring.size()) || slot >= m_rowsPushed - m_base) return false;
    const uint32_t* source = m_ring[static_cast<size_t>(slot)];
    const int32_t* columns = m_columns.data();
    // Each output column reads its precomputed source column.
    for (int32_t i = 0; i < m_outputWidth; ++i) out[i] = source[columns[i]];
    return true;
}
