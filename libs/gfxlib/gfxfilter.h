// The base of every graphics filter, the base of the scaling filters, and a
// cache of row spans that filters fill themselves.
//
// Run protocol (the execution layer and the combined filters drive it):
// - A factory (host, thread index) allocates the filter, stores the host and
//   thread index (Attach) and calls Initialize once. Thread index -1 is the
//   calling thread, 0 .. n - 1 a worker. One instance is used by one thread
//   at a time and may run several parts in turn.
// - Per part, in this order:
//   1. SetUp(rectangle, output width, output height, output format): stores
//      them and copies the host's buffered whole-image flag. Unless the
//      filter handles its inputs itself (combined filters), for each input i:
//      GetSourceRect(r, i), then host->GetInput(i, thread index)->BeginPass(r,
//      this). Then Prepare, where filters read their parameters.
//   2. RunRows(output): before each row i the abort test (host->IsAborted(),
//      a true answer ends the loop at once) and, while the row operation is
//      present and the inputs are not handled by the subclass, the progress
//      report (part, i / h, i); then ProcessRow(rect x, rect y + i, rect
//      width, output). A final report (part, 1.0, h) only when every row ran.
//   3. FinishRun(): EndPass on each input (unless handled by the subclass),
//      host->PartDone(part), Finish, the private raster dropped.
// - A filter writes each pixel of its rectangle once, through
//   GetRowBuffer/CommitRow or WriteRow with itself as the client. Abort is
//   the only early end; it leaves the rectangle partly written.
// - A filter either overrides ProcessRow, or overrides ProcessImage and
//   keeps the base ProcessRow: with the host's buffered whole-image mode off
//   ProcessImage is called once with the real output (after the first
//   ProcessRow, which then ends the row loop); with it on, once into a
//   private raster of the rectangle's size in the output's working format
//   (addressed in output coordinates), from which each output row y is then
//   served as raster row y - rect y.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "base/bytebuffer.h"
#include "base/geometry.h"
#include "base/imageaccessor.h"
#include "base/ixaimage.h"
#include "base/lists.h"
#include "libs/gfxlib/gfxfilterhost.h"

class GfxFilter {
public:
    GfxFilter() = default;
    GfxFilter(const GfxFilter&) = delete;
    GfxFilter& operator=(const GfxFilter&) = delete;
    virtual ~GfxFilter();

    virtual void Initialize();
    virtual void Prepare();
    virtual void Finish();
    virtual void ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output);
    virtual void ProcessImage(ImageAccessor* output);
    // Replaces the output rectangle by the area of input i read to make it;
    // unchanged here.
    virtual void GetSourceRect(IntRect& rect, int32_t input);
    virtual bool QueryFlag();
    virtual void NoOperation();
    // The host's LoadImage.
    virtual IxaImage* LoadImage(const void* data, int32_t width, int32_t height, uint32_t size);

    // Called by factories, before Initialize.
    void Attach(GfxFilterHost* host, int32_t threadIndex) {
        m_host = host;
        m_threadIndex = threadIndex;
    }

    void SetUp(const IntRect& rect, int32_t outputWidth, int32_t outputHeight, const PixelFormat& outputFormat);
    void RunRows(ImageAccessor* output);
    void FinishRun();

    void SetPartIndex(int32_t part) { m_partIndex = part; }
    int32_t GetPartIndex() const { return m_partIndex; }
    int32_t GetThreadIndex() const { return m_threadIndex; }
    GfxFilterHost* GetHost() const { return m_host; }
    const IntRect& GetRect() const { return m_rect; }

protected:
    // Parameters of the host (read in Prepare).
    FilterParams* GetParams() const { return m_host->GetParams(); }

    IntRect m_rect{0, 0, 0, 0};
    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
    PixelFormat m_outputFormat;
    int32_t m_threadIndex = -1;
    int32_t m_partIndex = 0;
    // Combined filters set it: SetUp and FinishRun leave the inputs alone and
    // the row loop reports no per-row progress.
    bool m_inputsHandledBySubclass = false;
    bool m_rowOperationPresent = false;
    IxaImage* m_raster = nullptr;
    IxaImageAccessor* m_rasterAccessor = nullptr;
    GfxFilterHost* m_host = nullptr;
    bool m_bufferedWholeImage = true;

private:
    void DropRaster();
};

// Makes a filter (host, thread index) -> filter; null without memory.
using GfxFilterFactory = GfxFilter* (*)(GfxFilterHost* host, int32_t threadIndex);

// The factory of a filter class T.
template <typename T>
GfxFilter* CreateGfxFilter(GfxFilterHost* host, int32_t threadIndex) {
    T* filter = new (std::nothrow) T;
    if (!filter) return nullptr;
    filter->Attach(host, threadIndex);
    filter->Initialize();
    return filter;
}

// A filter that maps output rectangles to source rectangles through the
// parameters "sourceX", "sourceY", "sourceWidth", "sourceHeight" (the source
// area in source pixels) and "destX", "destY", "destWidth", "destHeight" (the
// output area). Absent parameters read 0.
class GfxScalerFilter : public GfxFilter {
public:
    // In double: x = sw / dw x (r.x - dx) + sx, width = sw / dw x r.width, and
    // likewise vertically. A destination size of 0 gives infinite values.
    DoubleRect MapRect(const IntRect& rect) const;
};

// Row spans a filter fills itself, kept in most-recently-filled order.
// FillLine records a fill job; the owning filter fills the recorded buffers
// (GetFillJobs) before it uses them.
class CustomScanLineCache {
public:
    struct FillJob {
        uint8_t* buffer;
        int32_t x, y, width;
    };
    struct SingleScanLine {
        ByteBuffer buffer;
        int32_t x = 0, y = 0, width = 0;  // width 0: empty
    };

    CustomScanLineCache(int32_t bytesPerPixel, int32_t lineCount);
    CustomScanLineCache(const CustomScanLineCache&) = delete;
    CustomScanLineCache& operator=(const CustomScanLineCache&) = delete;
    virtual ~CustomScanLineCache();
    virtual void FillLine(uint8_t* buffer, int32_t x, int32_t y, int32_t width);

    void SetLineCount(int32_t count);
    void SetBytesPerPixel(int32_t bytesPerPixel);
    void Clear();
    // width pixels of row y from column x; a held span covering them is
    // returned as it is, else a line is (re)filled: the one holding row y,
    // else an empty one, else the one filled longest ago. Null without memory.
    uint8_t* GetLine(int32_t x, int32_t y, int32_t width);
    // count row pointers for rows y .. y + count - 1 (valid until the next call).
    uint8_t** GetLines(int32_t x, int32_t y, int32_t count, int32_t width);
    const FillJob* GetFillJobs(int32_t* count) const;
    void ClearFillJobs() { m_fillJobs.clear(); }

    int32_t GetLineCount() const { return static_cast<int32_t>(m_lines.Count()); }
    int32_t GetBytesPerPixel() const { return m_bytesPerPixel; }

private:
    int32_t m_bytesPerPixel;
    std::vector<FillJob> m_fillJobs;
    DynList<SingleScanLine> m_lines;
    std::vector<uint8_t*> m_rowPointers;
};
