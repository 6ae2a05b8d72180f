// Helpers over the host's handle procedures: a handle is allocated, locked,
// sized and disposed through the record's procedures when the host offers
// them, else in the module's own memory (a block with a size header), so
// callers never ask which kind they hold.
#pragma once

#include <cstdint>

#include "platform/pluginhost.h"

// True when the procedures can allocate, lock, unlock, size and dispose.
bool HostHasHandleProcs(const HandleProcs* procs);

Handle HostNewHandle(const HandleProcs* procs, int32_t size);
void HostDisposeHandle(const HandleProcs* procs, Handle handle);
// Null for a null handle or when the host gives no pointer.
void* HostLockHandle(const HandleProcs* procs, Handle handle, bool moveHigh);
void HostUnlockHandle(const HandleProcs* procs, Handle handle);
// 0 for a null handle.
int32_t HostGetHandleSize(const HandleProcs* procs, Handle handle);

// The plug-in's globals block of `size` bytes in the host's data slot: locks
// the handle already there, or allocates a new one (isNew set) and stores it
// in the slot. Null when neither works.
void* AllocateGlobals(const HandleProcs* procs, intptr_t* data, int32_t size, bool* isNew);
// Unlocks the handle in the data slot, if there is one.
void UnlockGlobals(const HandleProcs* procs, const intptr_t* data);
