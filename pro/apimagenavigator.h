// The live preview of the main window: the navigator bound to the job
// document, its source image drawn through the document's transform, and the
// preview job that renders the visible part of the destination with the
// document's method on the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/resizebase.h"
#include "image/apimage.h"
#include "libs/guicontrols/navsourceimage.h"
#include "libs/guicontrols/wximagenavigator.h"

class FilterDoc;
class apImageNavigator;

// The navigator's view of the document's source image.
class apNavSourceImage : public hlNavSourceImage {
public:
    explicit apNavSourceImage(apImage* image) : m_apImage(image) {}

    hlNavSourceImage* Clone() const override { return new apNavSourceImage(m_apImage); }
    bool IsValid() const override { return m_apImage && m_apImage->IsOpen(); }
    int32_t GetWidth() const override { return m_apImage ? m_apImage->GetSize().width : 0; }
    int32_t GetHeight() const override { return m_apImage ? m_apImage->GetSize().height : 0; }
    PixelFormat GetPixelFormat(const PixelFormat& wanted) const override;
    void CopyRect(const IntRect& sourceRect, IxaImage* target, int32_t x, int32_t y, BlitFlags flags) override;
    void DrawScaledRect(const FloatRect& sourceRect, IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h,
                        BlitFlags flags) override;
    // A large image reaches a small thumbnail through an intermediate of
    // bounded size: scaling the whole source straight down would read every
    // pixel of it per thumbnail pixel row.
    void DrawScaled(IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h, BlitFlags flags) override;
    bool Prepare() override;

    // The intermediate's size for a transformed image of w0 x h0.
    static IntSize GetIntermediateSize(int32_t w0, int32_t h0);

    const apImage* GetImage() const { return m_apImage; }

private:
    apImage* m_apImage;
};

// Where the preview job shows its progress: the main frame's status-bar
// gauge. Each call is optional; all run on the main thread.
struct PreviewProgressDisplay {
    std::function<void()> begin;
    std::function<void(float)> set;
    std::function<void()> end;
};

// The preview job: runs on the render thread and writes its rows straight
// into the navigator's render view; its timer shows the finished rows on the
// main thread.
class PreviewResizer : public ResizeBase {
public:
    PreviewResizer(apImageNavigator* navigator, const PreviewProgressDisplay* frame);

    ImageLine* GetLineBuffer(int32_t row) override;
    bool TestDestroy() override;
    void DoProcessCleanUp() override {}
    bool UsePreviewCache() override { return true; }
    PixelFormat GetOutputPixelFormat() override;
    void OnStart() override;
    bool OnProgress(float pass, float total) override;
    void OnStop() override;
    void OnFinished() override {}
    bool PrepareOutput() override { return true; }
    bool IsStepLarge(float step) const;

    void SetRows(int32_t rows) { m_rows = rows; }
    int32_t GetRows() const { return m_rows; }
    // Rows of the render view finished and written, from the top.
    int32_t GetCommittedRows() const { return m_committedRows.load(std::memory_order_acquire); }
    // The job brings its own method copy; without one the render does nothing.
    bool HasMethod() const { return m_hasMethod; }
    void SetHasMethod(bool has) { m_hasMethod = has; }

private:
    apImageNavigator* m_navigator;
    const PreviewProgressDisplay* m_frame;
    int32_t m_rows = 0;
    float m_lastPass = 0;
    float m_lastTotal = 0;
    uint64_t m_skipped = 0;
    std::atomic<int32_t> m_committedRows{0};
    bool m_hasMethod = false;
};

class apImageNavigator : public wxImageNavigator {
public:
    apImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent, long flags,
                     const wxString& zoomLabel);
    ~apImageNavigator() override;

    // The single document of the view's document selection, else null.
    FilterDoc* GetDocument() const;

    // Inside the application's command block: the wait for the render thread
    // may let events through.
    void StopRender() override;
    void RenderPreview(hlNavSourceImage& source, IxaImage* target, IntPoint* origin) override;
    void WakeRenderForAbort() override;

    void OnSelectionChanged() override;
    void Crop() override;
    void FlipHorizontal() override;
    void FlipVertical() override;
    void RotateLeft() override;
    void RotateRight() override;
    void ResetImage() override;
    void ResetSource() override;
    void ResetSourceImage() override;
    void UpdateFromDocument(wxView* sender, wxObject* hint) override;
    void CreatePreviewResizer() override;
    void DeletePreviewResizer() override;

    // The status-bar gauge; null shows no progress. Not owned.
    void SetProgressDisplay(const PreviewProgressDisplay* display) { m_progressDisplay = display; }
    PreviewResizer* GetPreviewResizer() const { return m_previewResizer; }
    void SetQuickDrawBeforeRender(bool on) { m_quickDrawBeforeRender = on; }

protected:
    PreviewResizer* m_previewResizer = nullptr;

private:
    const PreviewProgressDisplay* m_progressDisplay = nullptr;
    const apImage* m_shownImage = nullptr;  // the image the navigator shows, or null
    apImage m_noImage;                      // the source of "no image"
};

// The application's navigator, as the main panel places it.
wxImageNavigator* CreateImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent);
