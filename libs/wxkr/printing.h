// Printing one image on one page: centred, at the physical size its pixel
// count and resolution give, shrunk to the printable area when larger. The
// printer, job and printout interfaces, their implementation over the
// toolkit's printing framework, and the print preview window. Main thread
// only; drawing happens inside the toolkit's print and preview calls.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/print.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/pixelformat.h"

class hlPrintJob;
class hlPrintout;
class hlRowScaler;

class hlPrinter {
public:
    virtual ~hlPrinter() = default;

    // A new job owned by the caller; the printout stays the caller's too.
    // size: printed width and height in inches.
    virtual hlPrintJob* CreateJob(const char* name, const FloatPoint& size, hlPrintout* printout) = 0;
    virtual bool Print(hlPrintJob* job) = 0;
    virtual bool Preview(hlPrintJob* job) = 0;

    // Valid only while a page of the job is being printed.
    virtual wxSize GetPageSizePixels(hlPrintJob* job) = 0;
    // Dots per inch, x and y.
    virtual FloatPoint GetPageResolution(hlPrintJob* job) = 0;
    virtual bool BeginImage(hlPrintJob* job, const IntRect& source) = 0;
    // Rows come in order from the top; x and y are informative.
    virtual bool DrawImageRow(hlPrintJob* job, int32_t x, int32_t y, int32_t width, const PixelFormat& format,
                              const void* row) = 0;
    virtual bool EndImage(hlPrintJob* job) = 0;
};

class hlPrintJob {
public:
    static constexpr uint32_t kKindWx = 0x57585052;  // 'WXPR'

    virtual ~hlPrintJob() = default;

    hlPrintout* m_printout = nullptr;  // borrowed
    FloatPoint m_size{0.0f, 0.0f};     // inches
    FloatPoint m_origin{0.0f, 0.0f};
    std::string m_name;  // UTF-8; the preview window's title
    uint32_t m_kind = 0;
    // The toolkit printout drawing the job's page, while it does.
    wxPrintout* m_currentPrintout = nullptr;
    hlPrinter* m_printer = nullptr;  // borrowed
};

class hlPrintout {
public:
    virtual ~hlPrintout() = default;
    // The image size in pixels for a target size in device pixels.
    virtual wxSize GetImageSize(hlPrintJob* job, const wxSize& target) = 0;
    // Draws the rectangle of the image through the job's printer.
    virtual bool PrintTo(hlPrintJob* job, const IntRect& source) = 0;
};

class hlWXPrintJob : public hlPrintJob {
public:
    hlWXPrintJob() { m_kind = kKindWx; }
};

// Where the image goes on a page: its printed size in inches, its size in
// device pixels and its top-left corner on the page.
struct hlPagePlacement {
    FloatPoint size{0.0f, 0.0f};
    wxSize target;
    wxPoint offset;
};

// The image of the given printed size at the page's resolution, shrunk (aspect
// kept) to a page of the given pixels when larger, never enlarged, centred.
hlPagePlacement PlaceImageOnPage(const wxSize& page, const FloatPoint& dpi, const FloatPoint& size);

class hlWXPrinter;

// The toolkit printout that draws a job's one page.
class hlWXInterface : public wxPrintout {
public:
    explicit hlWXInterface(hlWXPrinter* printer);
    ~hlWXInterface() override;

    void SetJob(hlPrintJob* job) { m_job = job; }
    hlPrintJob* GetJob() const { return m_job; }

    bool OnPrintPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
    bool HasPage(int page) override { return page == 1; }

private:
    friend class hlWXPrinter;

    // Places the image on the page and makes a new scaler for it.
    void SetUpPage();
    void FreeImage();

    hlWXPrinter* m_printer;
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
    wxBitmap* m_pageBitmap = nullptr;
    int32_t m_rowsDrawn = 0;
    hlRowScaler* m_scaler = nullptr;
    std::vector<uint32_t> m_rowBuffer;
    wxImage m_rowImage;  // one output row, reused for every row
    IntRect m_sourceRect;
    hlPrintJob* m_job = nullptr;
};

class hlWXPrinter : public hlPrinter {
public:
    // Dialogs and the preview window are parented on the window.
    explicit hlWXPrinter(wxWindow* parent) : m_parent(parent) {}

    hlPrintJob* CreateJob(const char* name, const FloatPoint& size, hlPrintout* printout) override;
    // The toolkit's print dialog, then the page; true whatever came of it.
    bool Print(hlPrintJob* job) override;
    // Opens the preview window and returns at once. The window takes the
    // job and its printout and deletes them when it closes (at once when no
    // window can be made).
    bool Preview(hlPrintJob* job) override;

    wxSize GetPageSizePixels(hlPrintJob* job) override;
    FloatPoint GetPageResolution(hlPrintJob* job) override;
    bool BeginImage(hlPrintJob* job, const IntRect& source) override;
    bool DrawImageRow(hlPrintJob* job, int32_t x, int32_t y, int32_t width, const PixelFormat& format,
                      const void* row) override;
    bool EndImage(hlPrintJob* job) override;

    wxWindow* GetParent() const { return m_parent; }
    bool IsPreviewing() const { return m_previewing; }

private:
    static hlWXInterface* CurrentInterface(hlPrintJob* job);

    wxWindow* m_parent;
    bool m_previewing = false;
};

// A preview control bar with the zoom control and the close button only.
class hlwxPreviewControlBar : public wxPreviewControlBar {
public:
    hlwxPreviewControlBar(wxPrintPreviewBase* preview, wxWindow* parent);
};

class hlwxPreviewFrame : public wxPreviewFrame {
public:
    hlwxPreviewFrame(wxPrintPreviewBase* preview, wxWindow* parent, const wxString& title);
    ~hlwxPreviewFrame() override;

    void CreateControlBar() override;
    wxPrintPreviewBase* GetPrintPreview() const { return m_printPreview; }
    // The job (and its printout) shown, deleted with the window.
    void TakeJob(hlPrintJob* job) { m_job.reset(job); }

private:
    std::unique_ptr<hlPrintJob> m_job;
};
