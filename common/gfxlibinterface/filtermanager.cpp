/*
 * Connects the multi-threaded filter runner to the filter registry and to the resize job. The
 * manager passes filter creation, lookup and deletion on to apGfxLibrary's static operations and
 * asks the job whether to stop. It keeps the last progress report under a mutex so that another
 * thread can read it. A host links itself to the manager while it exists, so GetHost returns null
 * before any host is made and after the host is destroyed.
 */
#include "common/gfxlibinterface/filtermanager.h"

#include "common/resizebase.h"
#include "formats/ixaimagecodec.h"

apFilterManager::apFilterManager(apGfxLibrary* library, ResizeBase* job) : m_library(library), m_job(job) {}

apFilterManager::~apFilterManager() = default;

MultiThreadGfxFilterHost* apFilterManager::GetHost() { return m_host; }

GfxFilter* apFilterManager::CreateFilter(MultiThreadGfxFilterHost* host, int32_t filterIndex, int32_t threadIndex) {
    return apGfxLibrary::CreateFilter(m_library, host, filterIndex, threadIndex);
}

const FilterDescription* apFilterManager::GetDescription(int32_t filterIndex) {
    return apGfxLibrary::GetRecord(filterIndex);
}

// The filter index is ignored, and the registry deletes the object.
void apFilterManager::DeleteFilter(int32_t, GfxFilter* filter) { apGfxLibrary::DeleteFilter(m_library, filter); }

// False when the manager was made without a job, so such a manager never stops a run.
bool apFilterManager::IsAborted() { return m_job && m_job->TestAbort(); }

void apFilterManager::SetProgress(double fraction, int32_t rowsDone) {
    // Both values are written under one lock, so GetProgress never pairs a fraction from one
    // report with the row count of another.
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_fraction = fraction;
    m_rows = rowsDone;
}

void apFilterManager::GetProgress(double* fraction, int32_t* rowsDone) {
    std::lock_guard<std::mutex> lock(m_progressLock);
    if (fraction) *fraction = m_fraction;
    if (rowsDone) *rowsDone = m_rows;
}

FilterHost::FilterHost(apFilterManager* manager, ImageAccessor* input)
    : MultiThreadGfxFilterHost(manager), m_input(input) {
    if (manager) manager->SetFilterHost(this);
    SetBufferedWholeImage(false);
}

FilterHost::~FilterHost() {
    // Clears the link set in the constructor, so the manager's GetHost does not hand out a
    // destroyed host.
    if (auto* manager = static_cast<apFilterManager*>(m_manager)) manager->SetFilterHost(nullptr);
}

IxaImage* FilterHost::DecodeImage(const void* data, uint32_t size) {
    // Whatever a registered reader recognises, in the file's own format.
    return LoadIxaImageFromMemory(data, size, PixelFormat::FromCode(0));
}

// The input index is ignored: every input is the one accessor given at construction.
ImageAccessor* FilterHost::GetInputAccessor(int32_t) { return m_input; }
