// The memory of the host's whole pictures: its samples, converted copies and
// documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "base/memroutines.h"

// Picture memory drawn from the image budget before it is touched, and zero
// on demand: a file that declares a huge picture and breaks off early costs
// only the rows it held. Growing by resize leaves the new bytes as the system
// gave them (zero), never fills them. A block the budget cannot cover is
// refused as the system refuses one, with std::bad_alloc; the claim rides in
// front of the block, so that freeing the block gives it back.
template <typename T>
struct HostPictureAllocator {
    using value_type = T;
    HostPictureAllocator() = default;
    template <typename U>
    HostPictureAllocator(const HostPictureAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > (SIZE_MAX - kClaimBytes) / sizeof(T)) throw std::bad_alloc();
        ImageMemoryClaim claim;
        if (!claim.Take(n, sizeof(T))) throw std::bad_alloc();
        auto* block = static_cast<uint8_t*>(MemAllocZeroed(kClaimBytes + n * sizeof(T)));
        if (!block) throw std::bad_alloc();
        ::new (static_cast<void*>(block)) ImageMemoryClaim(std::move(claim));
        return reinterpret_cast<T*>(block + kClaimBytes);
    }
    void deallocate(T* p, size_t) noexcept {
        uint8_t* block = reinterpret_cast<uint8_t*>(p) - kClaimBytes;
        reinterpret_cast<ImageMemoryClaim*>(block)->~ImageMemoryClaim();
        MemFree(block);
    }
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const HostPictureAllocator<U>&) const noexcept { return true; }

private:
    // Keeps the samples as aligned as the system's blocks.
    static constexpr size_t kClaimBytes = sizeof(ImageMemoryClaim) > alignof(std::max_align_t)
                                              ? sizeof(ImageMemoryClaim)
                                              : alignof(std::max_align_t);
};
using HostSamples = std::vector<uint8_t, HostPictureAllocator<uint8_t>>;
