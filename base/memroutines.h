// Raw memory routines used by the text type and by pixel code.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemAlloc(uint64_t n);
// All zero; large blocks come from the system zeroed and cost nothing until written.
void* MemAllocZeroed(uint64_t n);
void MemFree(void* block);
// Whether count blocks of size bytes may hold a whole picture or frame: at
// most half the machine's physical memory. The system hands out far larger
// blocks, whose pages cost nothing until written, and filling one then takes
// the machine's memory (or gets the process killed); a caller treats a
// refusal as an allocation that failed, before it touches anything.
bool ImageMemoryFits(uint64_t count, uint64_t size = 1);
#ifdef AMPLORA_TEST_HOOKS
// Replaces that limit for tests; 0 restores the machine's.
void SetImageMemoryLimit(uint64_t bytes);
uint64_t GetImageMemoryLimit();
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
