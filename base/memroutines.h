// Raw memory routines used by the text type and by pixel code.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemAlloc(uint64_t n);
// All zero; large blocks come from the system zeroed and cost nothing until written.
void* MemAllocZeroed(uint64_t n);
void MemFree(void* block);
// The image budget: half the machine's physical memory, shared by every whole
// picture, frame and picture-sized copy this program holds at once. The system
// hands out far larger blocks, whose pages cost nothing until written, and
// filling them then takes the machine's memory (or gets the process killed);
// so each such block is claimed before it is touched, and a claim the budget
// cannot cover is treated as an allocation that failed. The module and the
// host link their own copies of this library, so each has a budget of its own.
//
// Whether count blocks of size bytes fit in what the budget has left now.
bool ImageMemoryFits(uint64_t count, uint64_t size = 1);

// Holds part of the image budget until released or destroyed.
class ImageMemoryClaim {
public:
    ImageMemoryClaim() = default;
    ~ImageMemoryClaim() { Release(); }
    ImageMemoryClaim(ImageMemoryClaim&& other) noexcept : m_bytes(other.m_bytes) { other.m_bytes = 0; }
    ImageMemoryClaim& operator=(ImageMemoryClaim&& other) noexcept;
    ImageMemoryClaim(const ImageMemoryClaim&) = delete;
    ImageMemoryClaim& operator=(const ImageMemoryClaim&) = delete;

    // Holds count blocks of size bytes in place of what this claim held. When
    // the rest of the budget cannot cover them, answers false and keeps what it
    // held.
    [[nodiscard]] bool Take(uint64_t count, uint64_t size = 1);
    void Release();
    uint64_t Bytes() const { return m_bytes; }
    bool Holds() const { return m_bytes != 0; }

private:
    bool TakeOnce(uint64_t bytes);

    uint64_t m_bytes = 0;
};

// While alive, a claim on this thread that the budget cannot cover first lets
// giveBack free what this thread's owner can spare (answering whether it freed
// anything) and is then tried once more. Only the thread that owns what
// giveBack frees may set it; claims on other threads never call it.
class ImageMemoryGiveBack {
public:
    explicit ImageMemoryGiveBack(bool (*giveBack)());
    ~ImageMemoryGiveBack();
    ImageMemoryGiveBack(const ImageMemoryGiveBack&) = delete;
    ImageMemoryGiveBack& operator=(const ImageMemoryGiveBack&) = delete;

private:
    bool (*m_previous)();
};

#ifdef AMPLORA_TEST_HOOKS
// Replaces the budget's size for tests; 0 restores the machine's.
void SetImageMemoryLimit(uint64_t bytes);
uint64_t GetImageMemoryLimit();
// What the claims alive now hold.
uint64_t GetImageMemoryInUse();
#endif
void MemCopy(void* dst, const void* src, uint64_t n);
// Copies rows of rowBytes; one block when both strides equal rowBytes. A
// negative stride walks upwards from the given row.
void MemCopy2D(void* dst, const void* src, uint64_t rowBytes, uint64_t rows, int32_t dstStride,
               int32_t srcStride);
bool MemEqual(const void* a, const void* b, uint64_t n);
void MemSet(void* dst, uint8_t byte, uint64_t n);
void MemFill16(void* dst, uint16_t value, uint64_t count);
// Writes the value's low three bytes, least significant first.
void MemFill24(void* dst, uint32_t value, uint64_t count);
void MemFill32(void* dst, uint32_t value, uint64_t count);
// Writes copies of a 6-byte pattern.
void MemFill48(void* dst, const void* pattern, uint64_t count);
void MemFill64(void* dst, uint64_t value, uint64_t count);
