/*
 * Allocates, locks, sizes and frees plug-in memory handles, sending each call to the host's handle
 * procedures when HostHasHandleProcs accepts the record, else to a calloc'd block that keeps its
 * size in a header ahead of the bytes. The choice is made on each call, so a handle must see the
 * same procs pointer for its whole life, from new to dispose. AllocateGlobals keeps one globals
 * block in the host's data slot: it creates and zeroes the block on the first call and relocks it
 * on later calls. UnlockGlobals is its pair.
 */
#include "platform/hostutils.h"

#include <cstdlib>
#include <cstring>

namespace {

// Own-memory handles: the size, then the bytes (aligned for any field).
struct alignas(16) OwnHandleHeader {
    // The alignas pads the header to 16 bytes, so a 100-byte request callocs 116 bytes and
    // OwnBytes returns the block start plus 16.
    int32_t size;
};

uint8_t* OwnBytes(Handle handle) {
    return reinterpret_cast<uint8_t*>(handle) + sizeof(OwnHandleHeader);
}

}  // namespace

// The version field is not checked; at least five procedures must be counted and all five pointers
// set.
bool HostHasHandleProcs(const HandleProcs* procs) {
    return procs && procs->numHandleProcs >= 5 && procs->newProc && procs->disposeProc && procs->getSizeProc &&
           procs->lockProc && procs->unlockProc;
}

Handle HostNewHandle(const HandleProcs* procs, int32_t size) {
    // A negative size fails on both paths; zero gives a header-only own block.
    if (size < 0) return nullptr;
    if (HostHasHandleProcs(procs)) return procs->newProc(size);
    void* block = std::calloc(1, sizeof(OwnHandleHeader) + static_cast<size_t>(size));
    if (!block) return nullptr;
    static_cast<OwnHandleHeader*>(block)->size = size;
    return static_cast<Handle>(block);
}

void HostDisposeHandle(const HandleProcs* procs, Handle handle) {
    if (!handle) return;
    if (HostHasHandleProcs(procs))
        procs->disposeProc(handle);
    else
        std::free(handle);
}

void* HostLockHandle(const HandleProcs* procs, Handle handle, bool moveHigh) {
    if (!handle) return nullptr;
    if (HostHasHandleProcs(procs)) return procs->lockProc(handle, moveHigh ? 1 : 0);
    // Own blocks never move, so locking is plain pointer arithmetic and HostUnlockHandle does
    // nothing for them.
    return OwnBytes(handle);
}

void HostUnlockHandle(const HandleProcs* procs, Handle handle) {
    if (handle && HostHasHandleProcs(procs)) procs->unlockProc(handle);
}

int32_t HostGetHandleSize(const HandleProcs* procs, Handle handle) {
    if (!handle) return 0;
    if (HostHasHandleProcs(procs)) return procs->getSizeProc(handle);
    return reinterpret_cast<const OwnHandleHeader*>(handle)->size;
}

void* AllocateGlobals(const HandleProcs* procs, intptr_t* data, int32_t size, bool* isNew) {
    if (isNew) *isNew = false;
    if (!data) return nullptr;
    // A handle already in the slot is relocked as it is: its size is not compared with `size`, it
    // is not cleared again and isNew stays false.
    if (*data != 0) return HostLockHandle(procs, reinterpret_cast<Handle>(*data), true);
    Handle handle = HostNewHandle(procs, size);
    if (!handle) return nullptr;
    void* block = HostLockHandle(procs, handle, true);
    if (!block) {
        HostDisposeHandle(procs, handle);
        return nullptr;
    }
    // The block is cleared on both paths; only the own path comes zeroed from calloc.
    std::memset(block, 0, static_cast<size_t>(size));
    *data = reinterpret_cast<intptr_t>(handle);
    if (isNew) *isNew = true;
    return block;
}

void UnlockGlobals(const HandleProcs* procs, const intptr_t* data) {
    if (data && *data != 0) HostUnlockHandle(procs, reinterpret_cast<Handle>(*data));
}
