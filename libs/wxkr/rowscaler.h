// Nearest-neighbour scaling of an image that arrives one row at a time from
// the top: a ring holds the few source rows an output row may still need, so
// a page can be scaled without the whole image in memory. The first and last
// output rows and columns take the first and last of the source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/pixelformat.h"

class hlRowScaler {
public:
    hlRowScaler(int32_t outputWidth, int32_t outputHeight, int32_t sourceWidth, int32_t sourceHeight);
    hlRowScaler(const hlRowScaler&) = delete;
    hlRowScaler& operator=(const hlRowScaler&) = delete;

    // False when a size is not positive or the ring's memory cannot be had.
    bool IsOk() const { return m_storage != nullptr; }

    // The next source row from the top, sourceWidth pixels of the format,
    // converted to 32-bit ARGB; rows past the last are ignored.
    void PushRow(const void* row, const PixelFormat& format);
    // Output rows that can be fetched now: from 0 up to this count.
    int32_t GetReadyRowCount() const;
    // Output row k (below the ready count) as outputWidth ARGB values.
    bool GetRow(int32_t k, uint32_t* out) const;

    int32_t GetOutputWidth() const { return m_outputWidth; }
    int32_t GetOutputHeight() const { return m_outputHeight; }
    int32_t GetSourceWidth() const { return m_sourceWidth; }
    int32_t GetSourceHeight() const { return m_sourceHeight; }
    int32_t GetRingSize() const { return m_ringSize; }
    int32_t GetRowsPushed() const { return m_rowsPushed; }

private:
    int32_t m_outputWidth, m_outputHeight;
    int32_t m_sourceWidth, m_sourceHeight;
    // Source height / output height + 2 rows.
    int32_t m_ringSize = 0;
    int32_t m_rowsPushed = 0;
    // Source row held in ring slot 0.
    int32_t m_base = 0;
    std::unique_ptr<uint32_t[]> m_storage;
    std::vector<uint32_t*> m_ring;
    // Source column of every output column.
    std::vector<int32_t> m_columns;
};
