// The application's side of multi-threaded filter runs: the manager that
// creates filters through the registry, asks the job whether to stop and
// keeps the last progress for the job's user interface, and the host whose
// one input is the accessor the resize method gives it.
//
// Per pass the method makes an apFilterManager and a FilterHost (which links
// itself to the manager), loads the filter's description into the host with
// apGfxLibrary::LoadDescription, sets its parameters, and calls Run.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/gfxlibinterface/gfxlibrary.h"
#include "libs/gfxlib/multithread.h"

class FilterHost;
class ResizeBase;

class apFilterManager : public MultiThreadGfxFilterManager {
public:
    apFilterManager(apGfxLibrary* library, ResizeBase* job);
    ~apFilterManager() override;

    MultiThreadGfxFilterHost* GetHost() override;
    GfxFilter* CreateFilter(MultiThreadGfxFilterHost* host, int32_t filterIndex, int32_t threadIndex) override;
    const FilterDescription* GetDescription(int32_t filterIndex) override;
    void DeleteFilter(int32_t filterIndex, GfxFilter* filter) override;
    // The job's TestAbort; asked only on the job's thread.
    bool IsAborted() override;
    void SetProgress(double fraction, int32_t rowsDone) override;

    // The last report (0, 0 before any); either output may be null. Rows are
    // counted from the top of the run rectangle. Any thread.
    void GetProgress(double* fraction, int32_t* rowsDone);

    void SetFilterHost(FilterHost* host) { m_host = host; }

private:
    apGfxLibrary* m_library;
    ResizeBase* m_job;
    FilterHost* m_host = nullptr;
    std::mutex m_progressLock;  // "fm:p"
    double m_fraction = 0.0;
    int32_t m_rows = 0;
};

class FilterHost : public MultiThreadGfxFilterHost {
public:
    // No description yet; buffered whole-image mode off.
    FilterHost(apFilterManager* manager, ImageAccessor* input);
    ~FilterHost() override;

    // Decodes through the registered image readers (the file's own format);
    // null when none reads the bytes.
    IxaImage* DecodeImage(const void* data, uint32_t size) override;
    ImageAccessor* GetInputAccessor(int32_t input) override;

private:
    ImageAccessor* m_input;
};
