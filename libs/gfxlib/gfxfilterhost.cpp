/*
 * Implements the default host and the process-wide sharing of auxiliary images. Decoded images
 * live in one locked list of reference-counted entries, keyed by data pointer or file name plus
 * size. AcquireEntry finds or creates an entry, and DropReferences subtracts references and
 * removes the entry at zero. Images fetched by name also get a per-accessor count in a second list
 * under the resources lock. The last host destroyed returns those references and deletes the
 * named-file store that the first host created. LoadImage gives an opaque raster in format 22,
 * using a white one when decoding yields nothing.
 */
#include "libs/gfxlib/gfxfilterhost.h"

#include <cstring>
#include <new>

#include "base/datafilesys.h"
#include "base/file.h"
#include "base/threads.h"

namespace {

// One shared loaded image. Images loaded from data are keyed by the data
// pointer; files found by name are keyed by their name (the mapping they
// were decoded from is gone at once, and a later mapping may reuse its
// address).
struct LoadedImageEntry {
    const void* data = nullptr;
    String name;
    int32_t width = 0, height = 0;
    // References held by GetImage callers and by named-image records; at 0 the entry is removed.
    int32_t count = 0;
    GfxImageEntryId id = 0;
    IxaImageAccessor* accessor = nullptr;
    IxaImage* image = nullptr;

    // The entry owns both objects; the accessor goes first, so it never outlives the image it
    // reads.
    ~LoadedImageEntry() {
        delete accessor;
        delete image;
    }
};

struct LoadedResourceImgInfo {
    ImageAccessor* accessor;
    // How many AcquireNamedImage calls returned this accessor; the last host gives them all back
    // together.
    int32_t count;
};

IxaThreadLock s_resourcesLock("s_resourcesLock");
IxaThreadLock s_imageEntriesLock("s_imageEntriesLock");

// Guarded by s_resourcesLock.
int32_t s_hostCount = 0;
DataFileSys* s_store = nullptr;
// Function-local statics are built on first use, so the lists exist before any host touches them,
// whatever the static initialisation order.
DynList<LoadedResourceImgInfo>& NamedImages() {
    static DynList<LoadedResourceImgInfo> list;
    return list;
}

// Guarded by s_imageEntriesLock.
GfxImageEntryId s_nextEntryId = 1;
DynList<LoadedImageEntry>& LoadedImages() {
    static DynList<LoadedImageEntry> list;
    return list;
}

// Removes count references from the entry of the accessor (the caller holds
// s_imageEntriesLock); true when the entry went.
bool DropReferences(ImageAccessor* accessor, int32_t count, GfxImageEntryId* entryId) {
    DynList<LoadedImageEntry>& list = LoadedImages();
    for (int64_t i = 0; i < list.Count(); ++i) {
        LoadedImageEntry* e = list[i];
        if (e->accessor != accessor) continue;
        if (entryId) *entryId = e->id;
        e->count -= count;
        if (e->count != 0) return false;
        // The entry goes together with its accessor, so the caller's accessor pointer is dead from
        // here on.
        list.DeleteAt(i);
        return true;
    }
    return false;
}

}  // namespace

GfxFilterHost::GfxFilterHost(const char* description) {
    {
        IxaThreadLocker lock(s_resourcesLock, __LINE__, __FILE__);
        // Post-increment: only the host that takes the count from 0 to 1 creates the store.
        if (s_hostCount++ == 0) s_store = NewDataFileSys(nullptr, false);
    }
    m_params = new FilterParams;
    if (description) SetDescription(description);
}

GfxFilterHost::~GfxFilterHost() {
    // The lock covers the whole destructor, so a host built at the same time cannot see the count
    // at 0 while the store is torn down.
    IxaThreadLocker lock(s_resourcesLock, __LINE__, __FILE__);
    delete m_description;
    delete m_params;
    m_description = nullptr;
    m_params = nullptr;
    if (--s_hostCount > 0) return;
    DynList<LoadedResourceImgInfo>& named = NamedImages();
    {
        // Taken inside s_resourcesLock, keeping the documented lock order.
        IxaThreadLocker entries(s_imageEntriesLock, __LINE__, __FILE__);
        // Each named accessor returns all of its references at once; entries still held through
        // GetImage survive with the rest of their count.
        for (int64_t i = named.Count() - 1; i >= 0; --i) DropReferences(named[i]->accessor, named[i]->count, nullptr);
    }
    // The records are cleared even for entries that survive.
    named.DeleteAll();
    delete s_store;
    s_store = nullptr;
}

void GfxFilterHost::SetDescription(const char* text) {
    delete m_description;
    m_description = new FilterDescription(text);
    // Every value is rewritten from the new defaults, so values set earlier are lost.
    m_params->Load(m_description->params.c_str());
}

ImageAccessor* GfxFilterHost::GetInput(int32_t input, int32_t /*threadIndex*/) { return GetInputAccessor(input); }

void* GfxFilterHost::QueryPointerAlias(int32_t what, void* argument) { return QueryPointer(what, argument); }

bool GfxFilterHost::QueryFlag(int32_t /*what*/) { return false; }

void GfxFilterHost::QueryRecord(GfxHostRecord* record) {
    if (!record) return;
    record->first = 0.5f;
    record->second = 1.0f;
    record->value = 31438;
}

ImageAccessor* GfxFilterHost::GetNamedImage(const char* name, int32_t width, int32_t height, int32_t) {
    return AcquireNamedImage(name, width, height, nullptr);
}

ImageAccessor* GfxFilterHost::GetImage(const void* data, int32_t width, int32_t height, uint32_t size, int32_t) {
    return AcquireImage(data, width, height, size, nullptr);
}

void GfxFilterHost::ReleaseImage(ImageAccessor* accessor, int32_t) { ReleaseImageEntry(accessor, nullptr); }

IxaImage* GfxFilterHost::LoadImage(const void* data, int32_t width, int32_t height, uint32_t size) {
    IxaImage* image = nullptr;
    if (data) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // Size 0: the length is read from the first four bytes in host byte order (memcpy avoids
        // an unaligned read), and decoding starts after them.
        if (size == 0) {
            std::memcpy(&size, bytes, 4);
            bytes += 4;
        }
        image = DecodeImage(bytes, size);
    }
    if (!image) {
        image = NewIxaImage(256, 256, PixelFormat::FromCode(22));
        if (!image) return nullptr;
        image->Fill(0xFFFFFFFFu, 0);
    }
    image->ConvertTo(PixelFormat::FromCode(22));
    // Only a nonzero side changes; e.g. width 0 and height 64 on the 256 x 256 fallback give 256 x
    // 64.
    if (width != 0 || height != 0)
        image->Rescale(width ? width : image->GetWidth(), height ? height : image->GetHeight(), 64);
    // A raster left without pixels is discarded, so callers get null instead of an empty image.
    if (!image->HasPixels()) {
        delete image;
        return nullptr;
    }
    // OR mode: every pixel opaque.
    image->Fill(0xFF000000u, 6);
    return image;
}

bool GfxFilterHost::IsAborted() { return false; }
// The release store pairs with the acquire load in HasFailed, so a mark set on a worker is seen by
// the thread that checks it.
void GfxFilterHost::SetFailed() { m_failed.store(true, std::memory_order_release); }
void GfxFilterHost::SetProgress(int32_t, float, int32_t) {}
void GfxFilterHost::PartDone(int32_t) {}
IxaImage* GfxFilterHost::DecodeImage(const void*, uint32_t) { return nullptr; }
void* GfxFilterHost::QueryPointer(int32_t, void*) { return nullptr; }

ImageAccessor* GfxFilterHost::AcquireImage(const void* data, int32_t width, int32_t height, uint32_t size,
                                           GfxImageEntryId* entry) {
    return AcquireEntry(data, nullptr, width, height, size, entry);
}

ImageAccessor* GfxFilterHost::AcquireEntry(const void* data, const char* name, int32_t width, int32_t height,
                                           uint32_t size, GfxImageEntryId* entry) {
    IxaThreadLocker lock(s_imageEntriesLock, __LINE__, __FILE__);
    DynList<LoadedImageEntry>& list = LoadedImages();
    const bool byName = name != nullptr;
    for (LoadedImageEntry* e : list) {
        // Named entries match by name ignoring case, data entries by pointer, and a data entry has
        // no name. Width and height must match too, so one image at two sizes makes two entries.
        const bool match = byName ? e->name.EqualsNoCase(name) && !e->name.IsEmpty()
                                  : e->data == data && e->name.IsEmpty();
        if (match && e->width == width && e->height == height) {
            ++e->count;
            if (entry) *entry = e->id;
            return e->accessor;
        }
    }
    auto* e = new (std::nothrow) LoadedImageEntry;
    if (!e) return nullptr;
    // A named entry keeps no data pointer, since its file mapping is closed right after loading.
    e->data = byName ? nullptr : data;
    if (byName) e->name = name;
    e->width = width;
    e->height = height;
    e->count = 1;
    // The base load, which still decodes through the virtual DecodeImage.
    e->image = GfxFilterHost::LoadImage(data, width, height, size);
    e->accessor = e->image ? new (std::nothrow) IxaImageAccessor(e->image, 0) : nullptr;
    // Without an accessor the entry and its image are dropped and nothing is added.
    if (!e->accessor) {
        delete e;
        return nullptr;
    }
    // Ids come from a counter under s_imageEntriesLock, so they only increase and are not reused.
    e->id = s_nextEntryId++;
    list.Append(e);
    if (entry) *entry = e->id;
    return e->accessor;
}

ImageAccessor* GfxFilterHost::AcquireNamedImage(const char* name, int32_t width, int32_t height,
                                                GfxImageEntryId* entry) {
    // Held across AcquireEntry, which takes the entries lock inside it, keeping the documented
    // order.
    IxaThreadLocker lock(s_resourcesLock, __LINE__, __FILE__);
    IxaFile* file = nullptr;
    String fileName(name);
    if (s_store) {
        file = s_store->Open(fileName);
        if (!file) {
            // Tried only when the plain name is absent; the name with the extension then becomes
            // the entry's key.
            fileName += ".jpg";
            file = s_store->Open(fileName);
        }
    }
    ImageAccessor* accessor;
    if (file) {
        const void* data = file->MapView();
        const int64_t size = file->GetSize();
        // A failed mapping, an empty file or a size beyond 32 bits falls back to the shared white
        // raster, as a missing file does.
        accessor = data && size > 0 && size <= UINT32_MAX
                       ? AcquireEntry(data, fileName.c_str(), width, height, static_cast<uint32_t>(size), entry)
                       : AcquireEntry(nullptr, nullptr, width, height, 0, entry);
        CloseFile(file);
    } else {
        // Every missing name of one size shares one white raster.
        accessor = AcquireEntry(nullptr, nullptr, width, height, 0, entry);
    }
    if (!accessor) return nullptr;
    DynList<LoadedResourceImgInfo>& named = NamedImages();
    // Counts how often this accessor was handed out by name, so the last host returns exactly that
    // many references.
    for (LoadedResourceImgInfo* info : named) {
        if (info->accessor == accessor) {
            ++info->count;
            return accessor;
        }
    }
    named.Append(new LoadedResourceImgInfo{accessor, 1});
    return accessor;
}

bool GfxFilterHost::ReleaseImageEntry(ImageAccessor* accessor, GfxImageEntryId* entry) {
    if (!accessor) return false;
    IxaThreadLocker lock(s_imageEntriesLock, __LINE__, __FILE__);
    return DropReferences(accessor, 1, entry);
}

int32_t GfxFilterHost::GetHostCount() {
    IxaThreadLocker lock(s_resourcesLock, __LINE__, __FILE__);
    return s_hostCount;
}

DataFileSys* GfxFilterHost::GetNamedFileStore() {
    IxaThreadLocker lock(s_resourcesLock, __LINE__, __FILE__);
    return s_store;
}

int64_t GfxFilterHost::GetLoadedImageCount() {
    IxaThreadLocker lock(s_imageEntriesLock, __LINE__, __FILE__);
    return LoadedImages().Count();
}
