/*
 * Runs one filter part by part. SetUp opens a pass on each input over its source rectangle and
 * calls Prepare. RunRows drives ProcessRow row by row with abort checks and progress reports.
 * FinishRun closes the passes, reports the part and drops the private raster. The base ProcessRow
 * signals that no row operation exists by clearing m_rowOperationPresent, and in buffered mode
 * renders the rectangle once and serves rows from it. CustomScanLineCache keeps row spans in
 * most-recently-filled order and records a fill job for each refill.
 */
#include "libs/gfxlib/gfxfilter.h"

GfxFilter::~GfxFilter() { DropRaster(); }

void GfxFilter::Initialize() {}
void GfxFilter::Prepare() {}
void GfxFilter::Finish() {}
void GfxFilter::ProcessImage(ImageAccessor*) {}
void GfxFilter::GetSourceRect(IntRect&, int32_t) {}
bool GfxFilter::QueryFlag() { return false; }
void GfxFilter::NoOperation() {}

IxaImage* GfxFilter::LoadImage(const void* data, int32_t width, int32_t height, uint32_t size) {
    return m_host->LoadImage(data, width, height, size);
}

void GfxFilter::SetUp(const IntRect& rect, int32_t outputWidth, int32_t outputHeight,
                      const PixelFormat& outputFormat) {
    m_rect = rect;
    m_outputWidth = outputWidth;
    m_outputHeight = outputHeight;
    m_outputFormat = outputFormat;
    m_bufferedWholeImage = m_host->IsBufferedWholeImage();
    if (!m_inputsHandledBySubclass) {
        const int32_t inputs = m_host->GetDescription() ? m_host->GetDescription()->GetInputCount() : 0;
        for (int32_t i = 0; i < inputs; ++i) {
            IntRect r = rect;
            GetSourceRect(r, i);
            if (ImageAccessor* input = m_host->GetInput(i, m_threadIndex)) input->BeginPass(r, this);
        }
    }
    Prepare();
}

void GfxFilter::RunRows(ImageAccessor* output) {
    // Set before the loop so the first row reports progress; only the base ProcessRow clears it,
    // which tells the loop that the subclass relies on ProcessImage.
    m_rowOperationPresent = true;
    const int32_t h = m_rect.height;
    bool allRows = true;
    for (int32_t i = 0; i < h; ++i) {
        if (m_host->IsAborted()) {
            allRows = false;
            break;
        }
        if (!m_inputsHandledBySubclass && m_rowOperationPresent)
            m_host->SetProgress(m_partIndex, static_cast<float>(i) / static_cast<float>(h), i);
        ProcessRow(m_rect.x, m_rect.y + i, m_rect.width, output);
        // Without buffering the loop stops after the first row, because ProcessImage below writes
        // the whole output at once; with buffering every row goes on through the base ProcessRow,
        // which serves it from the raster.
        if (!m_rowOperationPresent && !m_bufferedWholeImage) {
            allRows = false;
            break;
        }
    }
    // Sent only after an uninterrupted loop; an abort or the unbuffered early stop leaves this
    // final report out.
    if (allRows) m_host->SetProgress(m_partIndex, 1.0f, h);
    if (!m_rowOperationPresent && !m_bufferedWholeImage) ProcessImage(output);
}

void GfxFilter::FinishRun() {
    if (!m_inputsHandledBySubclass) {
        const int32_t inputs = m_host->GetDescription() ? m_host->GetDescription()->GetInputCount() : 0;
        for (int32_t i = 0; i < inputs; ++i)
            if (ImageAccessor* input = m_host->GetInput(i, m_threadIndex)) input->EndPass(this);
    }
    m_host->PartDone(m_partIndex);
    Finish();
    // Last, so a buffered part's raster outlives Finish, and a reused instance renders a fresh
    // raster for its next part.
    DropRaster();
}

void GfxFilter::DropRaster() {
    delete m_rasterAccessor;
    m_rasterAccessor = nullptr;
    DeleteIxaImage(&m_raster);
}

void GfxFilter::ProcessRow(int32_t x, int32_t y, int32_t width, ImageAccessor* output) {
    m_rowOperationPresent = false;
    // Unbuffered: there is nothing to serve; RunRows sees the cleared flag and calls ProcessImage
    // on the real output.
    if (!m_bufferedWholeImage) return;
    if (!m_raster) {
        // Rendered once per part, addressed in output coordinates while the
        // filter draws, then served from (0, 0).
        m_raster = NewIxaImage(m_rect.width, m_rect.height, output->GetFormat());
        if (!m_raster) return;
        m_rasterAccessor = new (std::nothrow) IxaImageAccessor(m_raster, 0);
        if (!m_rasterAccessor) {
            DeleteIxaImage(&m_raster);
            return;
        }
        m_rasterAccessor->SetFormat(output->GetFormat());
        m_rasterAccessor->SetArea(m_rect.x, m_rect.y, output->GetWidth(), output->GetHeight());
        ProcessImage(m_rasterAccessor);
        // E.g. with rect y 40, output row 45 is read from raster row 5.
        m_rasterAccessor->SetArea(0, 0, m_rect.width, m_rect.height);
    }
    if (!m_rasterAccessor) return;
    void* buffer = output->GetRowBuffer(x, y, width, this);
    if (!buffer) return;
    const int32_t row = y - m_rect.y;
    m_rasterAccessor->BeginPass(IntRect(0, row, width, 1), this);
    // The raster was created in the output's format, so its row bytes go straight into the
    // output's row buffer.
    m_rasterAccessor->ReadRowEdged(0, row, width, buffer, this);
    m_rasterAccessor->EndPass(this);
    output->CommitRow(this);
}

DoubleRect GfxScalerFilter::MapRect(const IntRect& r) const {
    const FilterParams* p = m_host->GetParams();
    // An absent name makes Find return -1, which GetReal reads as 0.
    const auto read = [p](const char* name) { return p->GetReal(p->Find(name), 0.0); };
    const double sx = read("sourceX"), sy = read("sourceY"), sw = read("sourceWidth"), sh = read("sourceHeight");
    const double dx = read("destX"), dy = read("destY"), dw = read("destWidth"), dh = read("destHeight");
    // E.g. source width 200, dest width 100, destX 10, sourceX 0: r.x 30 maps to 2 x 20 = 40, and
    // a width of 5 maps to 10.
    return DoubleRect(sw / dw * (r.x - dx) + sx, sh / dh * (r.y - dy) + sy, sw / dw * r.width, sh / dh * r.height);
}

CustomScanLineCache::CustomScanLineCache(int32_t bytesPerPixel, int32_t lineCount) : m_bytesPerPixel(bytesPerPixel) {
    // A count of 0 or less leaves the cache empty; GetLine then creates one line on first use.
    if (lineCount > 0) SetLineCount(lineCount);
}

CustomScanLineCache::~CustomScanLineCache() { m_lines.DeleteAll(); }

void CustomScanLineCache::FillLine(uint8_t* buffer, int32_t x, int32_t y, int32_t width) {
    m_fillJobs.push_back(FillJob{buffer, x, y, width});
}

void CustomScanLineCache::SetLineCount(int32_t count) {
    if (count < 0) count = 0;
    while (m_lines.Count() < count) m_lines.Append(new SingleScanLine);
    // Shrinking deletes from the end, where the lines filled longest ago sit.
    if (m_lines.Count() > count) m_lines.DeleteLast(m_lines.Count() - count);
    // Every row pointer is reset to null for the new count.
    m_rowPointers.assign(static_cast<size_t>(count), nullptr);
}

void CustomScanLineCache::SetBytesPerPixel(int32_t bytesPerPixel) {
    if (bytesPerPixel == m_bytesPerPixel) return;
    // The held spans are sized for the old pixel size, so all lines and pending fill jobs are
    // dropped.
    Clear();
    m_bytesPerPixel = bytesPerPixel;
}

void CustomScanLineCache::Clear() {
    m_fillJobs.clear();
    m_lines.DeleteAll();
    m_lines.RemoveAll();
    m_rowPointers.clear();
}

uint8_t* CustomScanLineCache::GetLine(int32_t x, int32_t y, int32_t width) {
    if (m_lines.IsEmpty()) SetLineCount(1);
    int64_t candidate = -1, firstEmpty = -1;
    for (int64_t i = 0; i < m_lines.Count(); ++i) {
        SingleScanLine* line = m_lines[i];
        // An empty line is only remembered here; the first one is reused when no line holds row y.
        if (line->width == 0) {
            if (firstEmpty < 0) firstEmpty = i;
            continue;
        }
        if (line->y != y) continue;
        // The request must lie inside the held span; the 64-bit sums keep x + width from
        // overflowing. E.g. a span at x 10 of width 100 serves x 30, width 20 at byte offset 20 x
        // bytesPerPixel.
        if (x >= line->x && int64_t{x} + width <= int64_t{line->x} + line->width)
            return line->buffer.Data() + static_cast<int64_t>(x - line->x) * m_bytesPerPixel;
        // A line that holds row y but does not cover the request is refilled in place, rather than
        // a second line being taken for the same row.
        candidate = i;
        break;
    }
    // Else the first empty line, else the last one, which was filled longest ago because each fill
    // moves its line to the front.
    if (candidate < 0) candidate = firstEmpty >= 0 ? firstEmpty : m_lines.Count() - 1;
    m_lines.Move(static_cast<uint64_t>(candidate), 0);
    SingleScanLine* line = m_lines[0];
    // A failed resize marks the line empty, so its old span is not returned later; a negative
    // width asks for 0 bytes.
    if (!line->buffer.Resize(static_cast<uint64_t>(width < 0 ? 0 : width) * m_bytesPerPixel)) {
        line->width = 0;
        return nullptr;
    }
    line->x = x;
    line->y = y;
    line->width = width;
    FillLine(line->buffer.Data(), x, y, width);
    return line->buffer.Data();
}

uint8_t** CustomScanLineCache::GetLines(int32_t x, int32_t y, int32_t count, int32_t width) {
    // Grows the cache to at least count lines, so the rows requested together have room to be held
    // at once.
    if (m_lines.Count() < count) SetLineCount(count);
    if (static_cast<int64_t>(m_rowPointers.size()) < count) m_rowPointers.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) m_rowPointers[i] = GetLine(x, y + i, width);
    return m_rowPointers.data();
}

const CustomScanLineCache::FillJob* CustomScanLineCache::GetFillJobs(int32_t* count) const {
    if (count) *count = static_cast<int32_t>(m_fillJobs.size());
    // Null when no job is pending; count may be null.
    return m_fillJobs.empty() ? nullptr : m_fillJobs.data();
}
