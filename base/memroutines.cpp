/*
 * Wraps the C allocator, keeps the image budget and supplies copy and fill routines. The budget is
 * one atomic byte count, s_inUse, that each ImageMemoryClaim raises in TakeOnce and lowers in
 * Release, checked against half the machine's physical memory unless a test limit is set. Take
 * tries once; on failure it runs this thread's give-back function, installed by an
 * ImageMemoryGiveBack, and then retries a single time. The copy and fill routines write through
 * memcpy or single bytes, so destinations need no particular alignment.
 */
#include "base/memroutines.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

uint64_t MachineImageMemoryLimit() {
    // Computed once, on the first call. A machine with 16 GiB of pages gets an 8 GiB budget.
    static const uint64_t limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // Unknown: the allocation alone decides.
        if (pages <= 0 || pageSize <= 0) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
    }();
    return limit;
}

#ifdef AMPLORA_TEST_HOOKS
// Zero means no test limit is set.
std::atomic<uint64_t> s_testLimit{0};
#endif

std::atomic<uint64_t> s_inUse{0};

// Per-thread, so a give-back function is only ever run by claims made on the thread that installed
// it.
thread_local bool (*t_giveBack)() = nullptr;

uint64_t ImageMemoryLimit() {
#ifdef AMPLORA_TEST_HOOKS
    if (const uint64_t limit = s_testLimit.load(std::memory_order_relaxed)) return limit;
#endif
    return MachineImageMemoryLimit();
}

}  // namespace

// A zero-byte request asks for one byte, so a null result only means the allocation failed.
void* MemAlloc(uint64_t n) { return std::malloc(n ? n : 1); }

void* MemAllocZeroed(uint64_t n) { return std::calloc(n ? n : 1, 1); }

void MemFree(void* block) { std::free(block); }

bool ImageMemoryFits(uint64_t count, uint64_t size) {
    const uint64_t limit = ImageMemoryLimit();
    const uint64_t inUse = s_inUse.load(std::memory_order_relaxed);
    // Clamped to zero when claims already hold more than the limit, as after a test lowers it.
    const uint64_t left = inUse < limit ? limit - inUse : 0;
    // Dividing instead of multiplying keeps count * size from overflowing. With 1000 bytes left
    // and size 3, counts up to 333 fit.
    return size == 0 || count <= left / size;
}

ImageMemoryClaim& ImageMemoryClaim::operator=(ImageMemoryClaim&& other) noexcept {
    if (this != &other) {
        Release();
        m_bytes = other.m_bytes;
        other.m_bytes = 0;
    }
    return *this;
}

bool ImageMemoryClaim::TakeOnce(uint64_t want) {
    const uint64_t limit = ImageMemoryLimit();
    uint64_t inUse = s_inUse.load(std::memory_order_relaxed);
    for (;;) {
        // What the others hold; this claim's own bytes are given back by the swap.
        const uint64_t others = inUse - m_bytes;
        // Written as a subtraction so others + want cannot overflow. With limit 100 and inUse 70,
        // of which this claim holds 30, others is 40; a want of 60 passes and inUse becomes 100.
        if (others > limit || want > limit - others) return false;
        // On any failure, spurious ones included, the exchange reloads inUse and the loop
        // recomputes from the new total.
        if (s_inUse.compare_exchange_weak(inUse, others + want, std::memory_order_relaxed)) break;
    }
    m_bytes = want;
    return true;
}

bool ImageMemoryClaim::Take(uint64_t count, uint64_t size) {
    // A product that would overflow 64 bits is refused outright.
    if (size != 0 && count > std::numeric_limits<uint64_t>::max() / size) return false;
    const uint64_t want = count * size;
    if (TakeOnce(want)) return true;
    // Unset while it runs: what it frees must not ask it again.
    bool (*giveBack)() = t_giveBack;
    if (!giveBack) return false;
    t_giveBack = nullptr;
    const bool freed = giveBack();
    t_giveBack = giveBack;
    // If the give-back freed nothing, the retry is skipped. Either way, a failed claim keeps the
    // bytes it held.
    return freed && TakeOnce(want);
}

// Saves the previous function so nested scopes restore it, which needs scopes to end in reverse
// order of creation.
ImageMemoryGiveBack::ImageMemoryGiveBack(bool (*giveBack)()) : m_previous(t_giveBack) { t_giveBack = giveBack; }

ImageMemoryGiveBack::~ImageMemoryGiveBack() { t_giveBack = m_previous; }

void ImageMemoryClaim::Release() {
    if (m_bytes) s_inUse.fetch_sub(m_bytes, std::memory_order_relaxed);
    m_bytes = 0;
}

#ifdef AMPLORA_TEST_HOOKS
void SetImageMemoryLimit(uint64_t bytes) { s_testLimit.store(bytes, std::memory_order_relaxed); }

uint64_t GetImageMemoryLimit() { return ImageMemoryLimit(); }

uint64_t GetImageMemoryInUse() { return s_inUse.load(std::memory_order_relaxed); }
#endif

void MemCopy(void* dst, const void* src, uint64_t n) {
    if (n) std::memcpy(dst, src, n);
}

void MemCopy2D(void* dst, const void* src, uint64_t rowBytes, uint64_t rows, int32_t dstStride,
               int32_t srcStride) {
    if (!rowBytes || !rows) return;
    // When both strides equal the row width, the rows are contiguous and one memcpy covers them.
    if (dstStride >= 0 && srcStride >= 0 && static_cast<uint64_t>(dstStride) == rowBytes &&
        static_cast<uint64_t>(srcStride) == rowBytes) {
        std::memcpy(dst, src, rowBytes * rows);
        return;
    }
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    for (uint64_t r = 0; r < rows; ++r) {
        std::memcpy(d, s, rowBytes);
        // A negative stride moves the pointer back by that many bytes per row.
        d += dstStride;
        s += srcStride;
    }
}

bool MemEqual(const void* a, const void* b, uint64_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

void MemSet(void* dst, uint8_t byte, uint64_t n) {
    if (n) std::memset(dst, byte, n);
}

void MemFill16(void* dst, uint16_t value, uint64_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    // Copying each element with memcpy allows unaligned destinations; the bytes land in the host's
    // order.
    for (uint64_t i = 0; i < count; ++i) std::memcpy(d + 2 * i, &value, 2);
}

void MemFill24(void* dst, uint32_t value, uint64_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    const uint8_t b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF;
    for (uint64_t i = 0; i < count; ++i, d += 3) {
        d[0] = b0;
        d[1] = b1;
        d[2] = b2;
    }
}

void MemFill32(void* dst, uint32_t value, uint64_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    for (uint64_t i = 0; i < count; ++i) std::memcpy(d + 4 * i, &value, 4);
}

void MemFill48(void* dst, const void* pattern, uint64_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    for (uint64_t i = 0; i < count; ++i) std::memcpy(d + 6 * i, pattern, 6);
}

void MemFill64(void* dst, uint64_t value, uint64_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    for (uint64_t i = 0; i < count; ++i) std::memcpy(d + 8 * i, &value, 8);
}
