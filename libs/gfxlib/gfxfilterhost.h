// The environment one graphics filter instance runs in: its description and
// parameters, the accessors of its inputs, shared auxiliary images, and the
// abort and progress hooks.
//
// Thread indices: -1 is the thread that runs the filter job (the calling
// thread), 0 .. n - 1 the workers of a multi-threaded run. The part index is
// the number of the part of the output being produced.
//
// Rules for callers: every accessor from GetImage is given back once with
// ReleaseImage; accessors from GetNamedImage are not given back (they live
// until the last host ends); the IxaImage from LoadImage belongs to the
// caller.
//
// Process-wide state (host count, the in-memory named-file store, loaded
// images, named-image references) is guarded by two locks taken in the order
// "s_resourcesLock" then "s_imageEntriesLock", never the other way round.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/imageaccessor.h"
#include "base/ixaimage.h"
#include "libs/gfxlib/filterdescription.h"
#include "libs/gfxlib/filterparams.h"

class DataFileSys;

// The record QueryRecord fills.
struct GfxHostRecord {
    float first = 0.0f;
    float second = 0.0f;
    int32_t value = 0;
};

// Identity of a shared loaded-image entry: stable for the entry's life and
// never reused, unlike its position in the list of entries.
using GfxImageEntryId = uint64_t;

class GfxFilterHost {
public:
    // Counts the host and, for the first one, creates the empty named-file
    // store; then SetDescription when a text is given.
    explicit GfxFilterHost(const char* description = nullptr);
    GfxFilterHost(const GfxFilterHost&) = delete;
    GfxFilterHost& operator=(const GfxFilterHost&) = delete;
    // The last host releases every image fetched by name and deletes the store.
    virtual ~GfxFilterHost();

    // The accessor of input k for the given thread; here GetInputAccessor(k).
    virtual ImageAccessor* GetInput(int32_t input, int32_t threadIndex);
    virtual void* QueryPointerAlias(int32_t what, void* argument);
    virtual bool QueryFlag(int32_t what);
    // 0.5, 1.0 and 31438 here.
    virtual void QueryRecord(GfxHostRecord* record);
    // The image stored under the name (or the name with ".jpg") in the named-
    // file store, as a shared opaque 32-bit raster of the size asked for; a
    // missing name gives the white default raster.
    virtual ImageAccessor* GetNamedImage(const char* name, int32_t width, int32_t height, int32_t threadIndex);
    // A shared accessor over the image decoded from data, keyed by the data
    // pointer (not the bytes), width and height; counted per call.
    virtual ImageAccessor* GetImage(const void* data, int32_t width, int32_t height, uint32_t size,
                                    int32_t threadIndex);
    virtual void ReleaseImage(ImageAccessor* accessor, int32_t threadIndex);
    // Decodes (size 0: the first 32-bit word of data is the size), else a
    // 256 x 256 white raster; converted to format 22, rescaled when a size is
    // given (0 keeps that side), made opaque. Null only without memory.
    virtual IxaImage* LoadImage(const void* data, int32_t width, int32_t height, uint32_t size);
    virtual bool IsAborted();
    // A filter could not make a row (no memory for it) and left it
    // uncommitted: the run must end as failed. The mark is kept here
    // (HasFailed); the hosts of runs pass it on. Any thread.
    virtual void SetFailed();
    virtual void SetProgress(int32_t partIndex, float fraction, int32_t rowsDone);
    virtual void PartDone(int32_t partIndex);
    // Null here: no codec.
    virtual IxaImage* DecodeImage(const void* data, uint32_t size);
    virtual ImageAccessor* GetInputAccessor(int32_t input) = 0;
    virtual void* QueryPointer(int32_t what, void* argument);

    // Replaces the description and reloads every parameter default.
    void SetDescription(const char* text);
    FilterDescription* GetDescription() const { return m_description; }
    FilterParams* GetParams() const { return m_params; }
    // On: a filter without a row operation renders its rectangle into a
    // private raster that rows are then served from. Off: the filter's
    // ProcessImage writes straight into the output.
    bool IsBufferedWholeImage() const { return m_bufferedWholeImage; }
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }

    // Process-wide state, for tests and diagnostics.
    static int32_t GetHostCount();
    static DataFileSys* GetNamedFileStore();
    static int64_t GetLoadedImageCount();

protected:
    void SetBufferedWholeImage(bool on) { m_bufferedWholeImage = on; }

    // The shared-image operations with the entry's identity, for hosts that
    // keep per-thread wrappers by entry.
    ImageAccessor* AcquireImage(const void* data, int32_t width, int32_t height, uint32_t size,
                                GfxImageEntryId* entry);
    ImageAccessor* AcquireNamedImage(const char* name, int32_t width, int32_t height, GfxImageEntryId* entry);
    // Drops one reference; true when that removed the entry (the accessor is
    // then deleted). An accessor no entry holds changes nothing.
    bool ReleaseImageEntry(ImageAccessor* accessor, GfxImageEntryId* entry);

private:
    ImageAccessor* AcquireEntry(const void* data, const char* name, int32_t width, int32_t height,
                                uint32_t size, GfxImageEntryId* entry);

    FilterDescription* m_description = nullptr;
    FilterParams* m_params = nullptr;
    bool m_bufferedWholeImage = true;
    std::atomic<bool> m_failed{false};
};
