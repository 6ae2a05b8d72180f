// Filters whose work is done by a graph of other filters (sub-filters).
//
// Each sub-filter reads one of the combined filter's inputs or another
// sub-filter's output; one sub-filter (the final one) makes the combined
// output. Rows are pulled on demand: a row of the output asks the final
// sub-filter for it, and every row a sub-filter reads from another one is
// produced by that one's row operation when the reader's row window
// (ImageAccessor::GetRows) does not hold it yet. No intermediate image is
// kept whole.
//
// Set-up order: the combined set-up sets up the final sub-filter directly;
// its set-up begins passes on its inputs; a sub-filter's accessor sets the
// sub-filter up (over the union of the areas its readers asked for) once as
// many passes have begun as it has readers. Finishing follows the same way:
// the last reader ending its pass finishes the sub-filter upstream.
//
// A combined filter with its sub-filters, hosts and accessors belongs to one
// thread; a threaded run gives each worker its own. Graphs must be complete:
// a connection to the combined filter itself and a feed for every input of a
// used sub-filter (checked by assertions in debug builds).
#pragma once

#include <cstdint>

#include "base/imageaccessor.h"
#include "base/lists.h"
#include "libs/gfxlib/gfxfilter.h"
#include "libs/gfxlib/gfxfilterhost.h"

class CombinedGfxFilter;
class SubFilterImageAccessor;

// Where a sub-filter writes the rows its readers ask for: straight into the
// reader's row buffer, converted to the owner's working format if needed.
class SubFilterWriteImageAccessor : public ImageAccessor {
public:
    explicit SubFilterWriteImageAccessor(SubFilterImageAccessor* owner) : m_owner(owner) {}
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    // The position is not used: the target is the reader's row.
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void* client) override;
    int32_t GetFormatMatch(const PixelFormat& format) const override;

    void SetTarget(void* target) { m_target = target; }

private:
    SubFilterImageAccessor* m_owner;
    void* m_target = nullptr;
};

// A sub-filter's output as seen by its readers.
class SubFilterImageAccessor : public ImageAccessor {
public:
    explicit SubFilterImageAccessor(GfxFilter* subFilter);
    ~SubFilterImageAccessor() override;

    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void BeginPass(const IntRect& area, const void* client) override;
    void EndPass(const void* client) override;
    void ReadRow(int32_t x, int32_t y, int32_t width, void* destination, const void* client) override;
    void WriteRow(int32_t, int32_t, int32_t, const void*, const void*) override {}
    int32_t GetFormatMatch(const PixelFormat&) const override { return 0; }

    SubFilterWriteImageAccessor* GetWriteAccessor() const { return m_writeAccessor; }
    GfxFilter* GetSubFilter() const { return m_subFilter; }
    const IntRect& GetRequestedArea() const { return m_requestedArea; }
    int32_t GetReaders() const { return m_readers; }
    int32_t GetReaderPasses() const { return m_readerPasses; }
    bool IsSizeFollowing() const { return m_sizeFollows; }

private:
    friend class CombinedGfxFilter;

    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_sizeFollows = true;
    bool m_formatFollows = true;
    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
    SubFilterWriteImageAccessor* m_writeAccessor;
    GfxFilter* m_subFilter;
    IntRect m_requestedArea{0, 0, 0, 0};
    int32_t m_readerPasses = 0;
    int32_t m_readers = 0;
};

// The host of one sub-filter: inputs are routed through the graph, all else
// goes to the combined filter's host.
class SubFilterHost : public GfxFilterHost {
public:
    SubFilterHost(const char* description, CombinedGfxFilter* combined);

    bool QueryFlag(int32_t what) override;
    void QueryRecord(GfxHostRecord* record) override;
    bool IsAborted() override;
    // Fails the combined filter's run.
    void SetFailed() override;
    ImageAccessor* GetNamedImage(const char* name, int32_t width, int32_t height, int32_t threadIndex) override;
    ImageAccessor* GetImage(const void* data, int32_t width, int32_t height, uint32_t size,
                            int32_t threadIndex) override;
    void ReleaseImage(ImageAccessor* accessor, int32_t threadIndex) override;
    // Keeps the best fraction (lower reports are dropped) and reports the
    // weighted mean over the used sub-filters to the combined filter's host.
    void SetProgress(int32_t partIndex, float fraction, int32_t rowsDone) override;
    void PartDone(int32_t) override {}
    // Input k (-1: the first connection) of the hosted sub-filter.
    ImageAccessor* GetInputAccessor(int32_t input) override;
    void* QueryPointer(int32_t, void*) override { return m_pointer; }

    float GetBestProgress() const { return m_bestProgress; }
    int32_t GetProgressRows() const { return m_progressRows; }
    GfxFilter* GetSubFilter() const { return m_subFilter; }

private:
    friend class CombinedGfxFilter;

    CombinedGfxFilter* m_combined;
    float m_bestProgress = 0.0f;
    int32_t m_progressRows = 0;
    GfxFilter* m_subFilter = nullptr;
    void* m_pointer = nullptr;
};

class CombinedGfxFilter : public GfxFilter {
public:
    struct SubFilterInfo {
        GfxFilter* filter = nullptr;
        SubFilterImageAccessor* accessor = nullptr;
        float weight = 1.0f;
        bool used = false;
    };
    struct ConnectionInfo {
        GfxFilter* source = nullptr;  // none: an input of the combined filter
        int32_t sourceInput = 0;
        GfxFilter* target = nullptr;  // the combined filter: the final output
        int32_t targetInput = 0;
    };

    CombinedGfxFilter();
    ~CombinedGfxFilter() override;

    // Sets the sub-filters' parameters and wires the graph; at every set-up.
    virtual void RouteParameters();

    void Prepare() override;
    void Finish() override;
    void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) override;

    // Null when the sub-filter cannot be made.
    GfxFilter* AddSubFilter(const char* description, GfxFilterFactory factory, float weight);
    void ConnectInput(int32_t input, GfxFilter* target, int32_t targetInput);
    // A target equal to this filter makes the source the final sub-filter.
    void Connect(GfxFilter* source, GfxFilter* target, int32_t targetInput);
    void ClearConnections();
    // The sub-filter's output stops following this filter's size (for good).
    void SetSubFilterOutputSize(GfxFilter* subFilter, int32_t width, int32_t height);

    const DynList<SubFilterInfo>& GetSubFilters() const { return m_subFilters; }
    const DynList<ConnectionInfo>& GetConnections() const { return m_connections; }
    SubFilterInfo* FindSubFilter(const GfxFilter* filter) const;
    // The source of the connection to this filter; none before wiring.
    GfxFilter* GetFinalSubFilter() const;
    // The host of a sub-filter made by AddSubFilter.
    static SubFilterHost* GetSubFilterHost(const GfxFilter* filter) {
        return static_cast<SubFilterHost*>(filter->GetHost());
    }

private:
    friend class SubFilterHost;

    void CountReaders();
    void ReportProgress();

    DynList<SubFilterInfo> m_subFilters;
    DynList<ConnectionInfo> m_connections;
    GfxFilter* m_final = nullptr;
};
