/*
 * Prints a job's single image through the toolkit's printout framework. Print and Preview wrap the
 * job in an hlWXInterface, and the toolkit then calls OnPrintPage. OnPrintPage records itself as
 * the job's m_currentPrintout, places the image, builds a row scaler, and hands control to the
 * job's hlPrintout. That printout calls back BeginImage, then DrawImageRow once per source row,
 * then EndImage. Rows are scaled into an off-screen bitmap one output row at a time, and the
 * bitmap is drawn on the page once, at the centred offset. The printer methods find the page only
 * through m_currentPrintout, so they work only inside OnPrintPage.
 */
#include "libs/wxkr/printing.h"

#include <wx/dcmemory.h>
#include <wx/printdlg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "libs/wxkr/rowscaler.h"

namespace {

// Truncated toward zero; nothing (0) for what is no size.
int32_t PixelCount(float value) {
    // Written as a negated comparison so that NaN also yields 0.
    if (!(value > 0.0f)) return 0;
    // Clamped before the cast, because converting a float beyond the int32 range is undefined.
    if (value >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

wxSize TargetSize(const FloatPoint& dpi, const FloatPoint& size) {
    return wxSize(PixelCount(dpi.x * size.x), PixelCount(dpi.y * size.y));
}

}  // namespace

hlPagePlacement PlaceImageOnPage(const wxSize& page, const FloatPoint& dpi, const FloatPoint& size) {
    hlPagePlacement placement;
    placement.size = size;
    placement.target = TargetSize(dpi, size);
    if (placement.target.x > 0 && placement.target.y > 0) {
        // Takes the stronger of the two shrink ratios. Example: 600 dpi and 10x5 inches give a
        // 6000x3000 target; on a 4800x6600 page s = min(0.8, 2.2) = 0.8.
        const double s = std::min(static_cast<double>(page.x) / placement.target.x,
                                  static_cast<double>(page.y) / placement.target.y);
        if (s < 1.0) {
            placement.size = placement.size * s;
            // Continuing the example: the size becomes 8x4 inches, and the target is recomputed
            // from those inches as 4800x2400.
            placement.target = TargetSize(dpi, placement.size);
        }
    }
    // Continuing the example: the offset is (0, 2100). With a zero target, the corner is the page
    // centre.
    placement.offset = wxPoint((page.x - placement.target.x) / 2, (page.y - placement.target.y) / 2);
    return placement;
}

// ---- the page

hlWXInterface::hlWXInterface(hlWXPrinter* printer) : wxPrintout("Printout"), m_printer(printer) {}

hlWXInterface::~hlWXInterface() {
    FreeImage();
    delete m_scaler;
}

void hlWXInterface::FreeImage() {
    delete m_pageBitmap;
    m_pageBitmap = nullptr;
    // Assigning a fresh vector releases its memory, which clear() would keep.
    m_rowBuffer = std::vector<uint32_t>();
    m_rowImage = wxImage();
}

// Exactly one page, preselected as the whole range.
void hlWXInterface::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
    *minPage = *maxPage = *pageFrom = *pageTo = 1;
}

void hlWXInterface::SetUpPage() {
    const FloatPoint dpi = m_printer->GetPageResolution(m_job);
    // The page size and resolution lookups go through m_job->m_currentPrintout, so OnPrintPage
    // must set that field before calling here.
    const hlPagePlacement placement = PlaceImageOnPage(m_printer->GetPageSizePixels(m_job), dpi, m_job->m_size);
    const wxSize image = m_job->m_printout->GetImageSize(m_job, placement.target);
    m_sourceRect = IntRect(0, 0, image.x, image.y);
    delete m_scaler;
    // The nothrow new may yield null. BeginImage and DrawImageRow treat a null or failed scaler as
    // an image with nothing to draw.
    m_scaler = new (std::nothrow) hlRowScaler(placement.target.x, placement.target.y, image.x, image.y);
    m_offsetX = placement.offset.x;
    m_offsetY = placement.offset.y;
}

bool hlWXInterface::OnPrintPage(int /*page*/) {
    if (!m_job || !m_job->m_printout || !GetDC()) return false;
    m_job->m_currentPrintout = this;
    SetUpPage();
    // The result of PrintTo is ignored; the page still reports success.
    m_job->m_printout->PrintTo(m_job, m_sourceRect);
    FreeImage();
    // Cleared so that printer calls made outside a page find no interface and fail.
    m_job->m_currentPrintout = nullptr;
    return true;
}

// ---- the printer

hlPrintJob* hlWXPrinter::CreateJob(const char* name, const FloatPoint& size, hlPrintout* printout) {
    auto* job = new hlWXPrintJob;
    // A null name becomes empty, which is later used as the preview title.
    job->m_name = name ? name : "";
    job->m_size = size;
    job->m_printout = printout;
    job->m_printer = this;
    return job;
}

bool hlWXPrinter::Print(hlPrintJob* job) {
    m_previewing = false;
    if (!job) return true;
    // Lives on the stack for just this print call; the toolkit does not keep it.
    hlWXInterface page(this);
    page.SetJob(job);
    wxPrintDialogData data;
    data.SetFromPage(1);
    data.SetToPage(1);
    wxPrinter printer(&data);
    // true shows the print dialog first.
    printer.Print(m_parent, &page, true);
    return true;
}

bool hlWXPrinter::Preview(hlPrintJob* job) {
    if (!job) return true;
    auto* page = new hlWXInterface(this);
    page->SetJob(job);
    m_previewing = true;
    wxPrintDialogData data;
    data.SetFromPage(1);
    data.SetToPage(1);
    data.SetMaxPage(1);
    data.EnablePageNumbers(false);
    auto* preview = new wxPrintPreview(page, nullptr, &data.GetPrintData());
    if (!preview->IsOk()) {
        delete preview;  // and the page with it
        delete job->m_printout;
        delete job;
        return true;
    }
    // The frame takes the job here. Its destructor deletes the printout, and the unique_ptr then
    // deletes the job.
    auto* frame = new hlwxPreviewFrame(preview, m_parent, wxString::FromUTF8(job->m_name.c_str()));
    frame->TakeJob(job);
    frame->Initialize();
    frame->Show();
    return true;
}

hlWXInterface* hlWXPrinter::CurrentInterface(hlPrintJob* job) {
    // The static_cast relies on OnPrintPage being the only place that sets m_currentPrintout,
    // always with an hlWXInterface.
    return job ? static_cast<hlWXInterface*>(job->m_currentPrintout) : nullptr;
}

wxSize hlWXPrinter::GetPageSizePixels(hlPrintJob* job) {
    hlWXInterface* page = CurrentInterface(job);
    if (!page || !page->GetDC()) return wxSize(0, 0);
    return page->GetDC()->GetSize();
}

FloatPoint hlWXPrinter::GetPageResolution(hlPrintJob* job) {
    hlWXInterface* page = CurrentInterface(job);
    if (!page) return FloatPoint(0.0f, 0.0f);
    int x = 0, y = 0;
    // In preview, resolution is the DC's pixels over the page's millimetres. Example: 2480 pixels
    // across 210 mm gives 2480 * 25.4 / 210 ≈ 300 dpi. Screen PPI is used when the millimetre size
    // is unknown.
    if (m_previewing && page->GetDC()) {
        int widthMM = 0, heightMM = 0;
        page->GetPageSizeMM(&widthMM, &heightMM);
        const wxSize pixels = page->GetDC()->GetSize();
        if (widthMM > 0 && heightMM > 0)
            return FloatPoint(pixels.x * 25.4 / widthMM, pixels.y * 25.4 / heightMM);
        page->GetPPIScreen(&x, &y);
    } else {
        page->GetPPIPrinter(&x, &y);
    }
    return FloatPoint(static_cast<float>(x), static_cast<float>(y));
}

bool hlWXPrinter::BeginImage(hlPrintJob* job, const IntRect& /*source*/) {
    hlWXInterface* page = CurrentInterface(job);
    if (!page) return false;
    page->FreeImage();
    page->m_rowsDrawn = 0;
    hlRowScaler* scaler = page->m_scaler;
    // Nothing to draw on the page: an image of no size.
    if (!scaler || !scaler->IsOk()) return true;
    const int32_t width = scaler->GetOutputWidth();
    try {
        // assign can throw when the width is huge; that becomes a false return. The buffer holds
        // one output row of ARGB values.
        page->m_rowBuffer.assign(static_cast<size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // One pixel tall and without alpha, so it holds 3 bytes per pixel.
    page->m_rowImage.Create(width, 1, false);
    page->m_pageBitmap = new wxBitmap(width, scaler->GetOutputHeight(), wxBITMAP_SCREEN_DEPTH);
    if (!page->m_rowImage.IsOk() || !page->m_pageBitmap->IsOk()) {
        page->FreeImage();
        return false;
    }
    return true;
}

bool hlWXPrinter::DrawImageRow(hlPrintJob* job, int32_t /*x*/, int32_t /*y*/, int32_t width,
                               const PixelFormat& format, const void* row) {
    hlWXInterface* page = CurrentInterface(job);
    if (!page) return false;
    hlRowScaler* scaler = page->m_scaler;
    // After BeginImage found no usable scaler, rows are accepted and dropped.
    if (!page->m_pageBitmap || !scaler) return true;
    if (width != scaler->GetSourceWidth()) return false;
    scaler->PushRow(row, format);
    const int32_t ready = scaler->GetReadyRowCount();
    // Nothing new to copy: the scaler still needs more source rows.
    if (page->m_rowsDrawn >= ready) return true;
    const int32_t outWidth = scaler->GetOutputWidth();
    // The bitmap is selected into a memory DC only for the duration of this call.
    wxMemoryDC dc(*page->m_pageBitmap);
    for (; page->m_rowsDrawn < ready; ++page->m_rowsDrawn) {
        if (!scaler->GetRow(page->m_rowsDrawn, page->m_rowBuffer.data())) return false;
        unsigned char* rgb = page->m_rowImage.GetData();
        for (int32_t i = 0; i < outWidth; ++i) {
            const uint32_t argb = page->m_rowBuffer[static_cast<size_t>(i)];
            // Bits 16–23 are red, 8–15 green and 0–7 blue; alpha is dropped. Example: 0xFF336699
            // becomes 0x33, 0x66, 0x99.
            rgb[0] = static_cast<unsigned char>(argb >> 16);
            rgb[1] = static_cast<unsigned char>(argb >> 8);
            rgb[2] = static_cast<unsigned char>(argb);
            rgb += 3;
        }
        // Each output row lands at its own y in the page bitmap.
        dc.DrawBitmap(wxBitmap(page->m_rowImage), 0, page->m_rowsDrawn, false);
    }
    return true;
}

bool hlWXPrinter::EndImage(hlPrintJob* job) {
    hlWXInterface* page = CurrentInterface(job);
    if (!page) return false;
    // The whole scaled image reaches the page in one draw, at the placement offset.
    if (page->m_pageBitmap && page->GetDC()) page->GetDC()->DrawBitmap(*page->m_pageBitmap, page->m_offsetX, page->m_offsetY, false);
    page->FreeImage();
    // With the scaler gone, a further BeginImage in the same OnPrintPage finds none and draws
    // nothing.
    delete page->m_scaler;
    page->m_scaler = nullptr;
    return true;
}

// ---- the preview window

hlwxPreviewControlBar::hlwxPreviewControlBar(wxPrintPreviewBase* preview, wxWindow* parent)
    : wxPreviewControlBar(preview, wxPREVIEW_ZOOM, parent, wxDefaultPosition, wxDefaultSize, 0, "controlbar") {}

hlwxPreviewFrame::hlwxPreviewFrame(wxPrintPreviewBase* preview, wxWindow* parent, const wxString& title)
    : wxPreviewFrame(preview, parent, title, wxDefaultPosition, wxDefaultSize,
                     wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, "frame") {}

hlwxPreviewFrame::~hlwxPreviewFrame() {
    // The page that draws the job goes first, with the preview's own printout.
    if (m_printPreview && m_printPreview->GetPrintout()) {
        // The pointer is cleared after deleting the printout so the preview does not delete it a
        // second time. Canvas and frame are cleared because this window is being torn down.
        delete m_printPreview->GetPrintout();
        m_printPreview->SetPrintout(nullptr);
        m_printPreview->SetCanvas(nullptr);
        m_printPreview->SetFrame(nullptr);
    }
    // m_job's unique_ptr then deletes the job itself after this body runs.
    if (m_job) delete m_job->m_printout;
}

void hlwxPreviewFrame::CreateControlBar() {
    // Replaces the default control bar with one showing only zoom and close.
    m_controlBar = new hlwxPreviewControlBar(m_printPreview, this);
    m_controlBar->CreateButtons();
}
