// Growable scratch buffer of the resampling engine.
#pragma once

#include <cstdint>

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { Free(); }

    // Frees the data unless it is external; leaves no data, size or capacity.
    void Free();
    // Makes n bytes usable, keeping the first min(size, n). A new block
    // (256 bytes, doubled until it holds n) is taken when n exceeds the
    // capacity, or when ratio is non-zero and n is below capacity / ratio.
    // False when that block cannot be had; the buffer is then unchanged.
    bool Resize(uint64_t n, uint32_t ratio = 0);

    // Tests: while a hook is set, taking a new block asks it first and fails
    // when it answers true (the bytes of the block). Any thread; null removes
    // it.
    using FailureHook = bool (*)(uint64_t bytes);
    static void SetFailureHook(FailureHook hook);

    uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }
    uint64_t Capacity() const { return m_capacity; }

    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;      // bytes in use
    bool m_external = false;  // the data belongs to someone else
    uint64_t m_capacity = 0;  // bytes allocated
};
