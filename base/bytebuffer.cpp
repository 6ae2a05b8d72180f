/*
 * Implements the scratch buffer's allocation. Resize takes power-of-two blocks, copies the kept
 * bytes across and frees the old block, and an optional test hook can refuse any new block.
 */
#include "base/bytebuffer.h"

#include <atomic>

#include "base/memroutines.h"

namespace {
std::atomic<ByteBuffer::FailureHook> g_failureHook{nullptr};
}  // namespace

void ByteBuffer::SetFailureHook(FailureHook hook) { g_failureHook.store(hook, std::memory_order_release); }

void ByteBuffer::Free() {
    if (m_data && !m_external) MemFree(m_data);
    m_data = nullptr;
    // Without a block nothing is usable; a later Resize must allocate again.
    m_size = m_capacity = 0;
}

bool ByteBuffer::Resize(uint64_t n, uint32_t ratio) {
    // For example, n = 1000 takes a 1024-byte block. With ratio 4, a later n below 256 moves the
    // data to a fresh 256-byte block.
    if (n > m_capacity || (ratio != 0 && n < m_capacity / ratio)) {
        uint64_t capacity = 256;
        while (capacity < n) {
            if (capacity > UINT64_MAX / 2) return false;
            capacity *= 2;
        }
        const FailureHook hook = g_failureHook.load(std::memory_order_acquire);
        if (hook && hook(capacity)) return false;
        auto* block = static_cast<uint8_t*>(MemAlloc(capacity));
        if (!block) return false;
        if (m_data) MemCopy(block, m_data, m_size < n ? m_size : n);
        Free();  // after the copy
        m_data = block;
        m_capacity = capacity;
        m_external = false;
    }
    m_size = n;
    return true;
}
