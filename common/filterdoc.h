// The job document: a toolkit document holding the source image with its
// edits, the document's own copy of its method, the destination size as the
// values the user entered (solved into pixels, lengths and a resolution on
// demand), and the output settings.
//
// Threads: everything runs on the main thread, except that a save job's
// worker rewrites the output file name (Unique Name) while the main thread
// waits behind the save dialog.
#pragma once

#include <wx/datetime.h>
#include <wx/docview.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

#include "base/geometry.h"
#include "image/apimage.h"
#include "image/selectionrect.h"

class Filter;
class apFilterCommand;
class wxView;

// What the preview key depends on besides the rectangles, taken from a
// document at one moment, so that a render can key its rows without reading
// the document while the user edits it.
struct PreviewKeyInputs {
    uint32_t methodId = 0;
    uint32_t settingsChecksum = 0;
    uint32_t turns = 0;
    IntRect crop;
    std::string fileName;  // UTF-8
    uint32_t loadSerial = 0;
};

// The hint passed to the views when a job document changes.
class apUpdateViewHint : public wxObject {
public:
    static constexpr int kImageChanged = 0x2;
    static constexpr int kSizeChanged = 0x4;
    static constexpr int kMethodChanged = 0x8;
    static constexpr int kRestartPreview = 0x20000;
    static constexpr int kStopRendering = 0x40000;
    static constexpr int kSourceReloaded = 0x80000;  // subject: the document
    static constexpr int kDocumentOpened = 0xffff;

    explicit apUpdateViewHint(int flags, wxObject* subject = nullptr) : m_flags(flags), m_subject(subject) {}

    int m_flags;
    wxObject* m_subject;
};

class FilterDoc : public wxDocument {
    wxDECLARE_DYNAMIC_CLASS(FilterDoc);

public:
    // Indices of the six size values.
    static constexpr int kPixelWidth = 0;
    static constexpr int kPixelHeight = 1;
    static constexpr int kPrintWidth = 2;
    static constexpr int kPrintHeight = 3;
    static constexpr int kResolutionWidth = 4;
    static constexpr int kResolutionHeight = 5;
    static constexpr int kSizeValueCount = 6;

    // Aspect modes.
    static constexpr int kAspectFree = 0;
    static constexpr int kAspectWidthLeads = 1;
    static constexpr int kAspectHeightLeads = 2;
    static constexpr int kAspectInitial = 3;

    // File Exists Actions.
    static constexpr int kSkipExisting = 0;
    static constexpr int kUniqueName = 1;
    static constexpr int kOverwrite = 2;

    FilterDoc();
    FilterDoc(const FilterDoc&) = delete;
    FilterDoc& operator=(const FilterDoc&) = delete;
    ~FilterDoc() override;

    void Init();

    // ---- toolkit document
    // A job document never offers to save itself.
    bool OnSaveModified() override { return true; }
    // No view is made for it.
    bool OnCreate(const wxString&, long) override { return true; }
    wxCommandProcessor* OnCreateCommandProcessor() override;
    // Also marks the owner document modified.
    void Modify(bool modified) override;
    // Empties the view list without closing or deleting a view (the views are
    // long-lived windows of the main frame), then the toolkit's own, which
    // deletes the document when the document manager lists it.
    bool DeleteAllViews() override;

    void SetOwnerDocument(wxDocument* owner) { m_ownerDocument = owner; }
    wxDocument* GetOwnerDocument() const { return m_ownerDocument; }

    // ---- size setters and units (a unit of 11 keeps the stored unit;
    // non-finite values are refused)
    virtual void SetAspectMode(int mode) { m_aspectMode = mode; }
    virtual void SetPixelWidth(double value, int unit);
    virtual void SetPixelHeight(double value, int unit);
    virtual void SetPrintWidth(double value, int unit);
    virtual void SetPrintHeight(double value, int unit);
    virtual int GetPixelWidthUnit() const { return m_sizeUnits[kPixelWidth]; }
    virtual void SetPixelWidthUnit(int unit) { m_sizeUnits[kPixelWidth] = unit; }
    virtual bool HasPixelWidthUnit() const { return HasUnit(kPixelWidth); }
    virtual int GetPrintWidthUnit() const { return m_sizeUnits[kPrintWidth]; }
    virtual void SetPrintWidthUnit(int unit) { m_sizeUnits[kPrintWidth] = unit; }
    virtual bool HasPrintWidthUnit() const { return HasUnit(kPrintWidth); }
    virtual int GetPrintHeightUnit() const { return m_sizeUnits[kPrintHeight]; }
    virtual void SetPrintHeightUnit(int unit) { m_sizeUnits[kPrintHeight] = unit; }
    virtual bool HasPrintHeightUnit() const { return HasUnit(kPrintHeight); }
    virtual void SetPixelUnit(int unit);
    virtual void SetPrintUnit(int unit);
    virtual int GetPixelHeightUnit() const { return m_sizeUnits[kPixelHeight]; }
    virtual void SetPixelHeightUnit(int unit) { m_sizeUnits[kPixelHeight] = unit; }
    virtual bool HasPixelHeightUnit() const { return HasUnit(kPixelHeight); }

    int GetAspectMode() const { return m_aspectMode; }
    double GetSizeValue(int index) const { return m_sizeValues[index]; }
    int GetSizeUnit(int index) const { return m_sizeUnits[index]; }
    bool IsSizeValueSet(int index) const { return m_sizeValues[index] >= 0; }

    // ---- source image
    // Opens the source (forced format "plugin" for the host image) and reads
    // its header; false (the failure and the file time recorded) when it
    // cannot be read.
    bool OpenImage(const wxString& path, const wxString& sourceFormat);
    // The image, opened on demand; a failed open is tried again only when the
    // file's modification time changes (never for a forced format).
    apImage& GetImage();
    const apImage& GetOpenedImage() const { return m_image; }
    bool ReopenImage();
    // Invalid for a forced format or when the time cannot be read.
    wxDateTime GetSourceFileTime() const;
    PixelFormat GetSourcePixelFormat() { return GetImage().GetSourcePixelFormat(); }
    PixelFormat GetImagePixelFormat() { return GetImage().GetPixelFormat(); }
    const wxString& GetSourceFormat() const { return m_sourceFormat; }
    // Maps the selection along with an edit of the image.
    void TransformSelection(int quarterTurns, bool mirror);
    SelectionRect GetSelection() const { return m_selection; }
    void SetSelection(const SelectionRect& rect) { m_selection = rect; }

    // ---- undoable edits (submitted to the command processor, made when missing)
    // selection: relative to the image as shown.
    bool Crop(const SelectionRect& selection);
    bool FlipHorizontal(wxView* view);
    bool FlipVertical(wxView* view);
    bool RotateLeft(wxView* view);
    bool RotateRight(wxView* view);
    // These clear the history first: nothing before them can be undone.
    bool ResetImage();
    bool ReloadImage();

    // Reloads the image when its file is the named one (exact text of the
    // full paths, letter case included).
    bool ReloadIfSourceIs(const wxString& name);

    // ---- job texts
    // The whole job as one command line: source, edits, set sizes, method
    // and its settings.
    wxString GetCommandLine() const;
    // "-w", "-h", "-printw", "-printh", "-res", "-res"; "-w" otherwise.
    static wxString GetSizeOptionName(int index);
    // Kind 0 pixel size, 1 print size, 2 resolution; empty unless a value of
    // the kind is set in an absolute unit.
    wxString DescribeSize(int kind) const;
    // "Resizing 'name' to <size> (<percent>)" or "Resizing 'name' <percent>".
    wxString GetProgressTitle() const;
    // Logs the job report at message level.
    void Describe(int lengthUnit, int resolutionUnit) const;

    // ---- method
    // Keeps a copy of the method with its current values (CloneWithSettings),
    // so later changes to the caller's method do not reach the document.
    void SetFilter(const Filter* method);
    Filter* GetFilter() const { return m_filter; }

    // ---- size
    void ResetSize();
    void SetMaintainAspect(bool on);
    // After a quarter turn: widths and heights change places.
    void SwapSizeAxes();
    // The size solver; every output is optional.
    void ComputeOutputSize(double* pixelWidth, int pixelWidthUnit, double* pixelHeight, int pixelHeightUnit,
                           double* printWidth, int printWidthUnit, double* printHeight, int printHeightUnit,
                           double* resolution, int resolutionUnit) const;
    void GetOutputPixelSize(uint32_t& width, uint32_t& height) const;
    double GetOutputResolution(int unit) const;
    // A side above 65500 pixels.
    bool IsOutputLarge() const;
    bool IsReady() const { return IsSizeConsistent(); }
    bool IsSizeConsistent() const;
    bool HasHeightSet() const { return IsSizeValueSet(kPixelHeight) || IsSizeValueSet(kPrintHeight); }
    // Size value as text with a point whatever the locale (no decimals for pixels).
    wxString FormatSizeValue(int index, int minDecimals, int maxDecimals) const;
    wxString GetSizeUnitName(int index) const;

    static void SetMaxPixelSize(double size);
    static double GetMaxPixelSize();
    static double ConvertPixelUnit(double value, double reference, int fromUnit, int toUnit);
    static double ValueToPixels(double sourcePixels, double value, int unit);
    static double ValueToInches(double sourceInches, double value, int unit);
    static double ResolutionToDpi(double sourceDpi, double value, int unit);
    static double ConvertSizeValue(double reference, int referenceUnit, int toUnit, double value, int valueUnit);
    static double ConvertLength(double value, int fromUnit, int toUnit);
    static double PixelsToLength(double pixels, double dpi, int unit);
    static double ConvertResolution(double value, int fromUnit, int toUnit);
    static wxString GetUnitName(int unit, bool shortName);

    // ---- output
    void SetOutputFileName(const wxFileName& name) { m_outputFileName = name; }
    wxFileName GetOutputFileName() const { return m_outputFileName; }
    wxString GetOutputPath() const { return m_outputFileName.GetFullPath(); }
    // Without one leading dot.
    void SetOutputFormat(const wxString& format);
    const wxString& GetOutputFormat() const { return m_outputFormat; }
    // Never for the host ("plugin").
    bool OutputFileExists() const;
    // The source's name and extension; for the host image the stored name.
    wxFileName GetSuggestedOutputName() const;
    void SetSuggestedOutputName(const wxFileName& name) { m_suggestedOutputName = name; }

    // ---- preview cache
    // Key of the preview rows of these rectangles in the document's current
    // state: the method and its active values, the rectangles, the turns and
    // mirror, the source file, the crop and the load of the file.
    int32_t ComputePreviewKey(const FloatRect& sourceRect, const IntRect& destRect) const;
    PreviewKeyInputs GetPreviewKeyInputs() const;
    static int32_t ComputePreviewKey(const PreviewKeyInputs& inputs, const FloatRect& sourceRect,
                                     const IntRect& destRect);

    // Read and written directly by the size panel, the save road and the job texts.
    int m_lastEditedSize = 0;
    int m_fileExistsAction = kSkipExisting;
    double m_sizeValues[kSizeValueCount];
    int m_sizeUnits[kSizeValueCount];

protected:
    void StoreSizeValue(int index, double value);
    bool HasUnit(int index) const;

private:
    bool SubmitEdit(apFilterCommand* command);
    void RecordOpenFailure();
    void NoteLoad();

    wxDocument* m_ownerDocument = nullptr;
    wxDateTime m_failedOpenTime;
    bool m_openFailed = false;
    Filter* m_filter = nullptr;
    SelectionRect m_selection;
    apImage m_image;
    wxFileName m_outputFileName;
    wxString m_outputFormat;
    int m_aspectMode = kAspectInitial;
    wxString m_sourceFormat;
    wxFileName m_suggestedOutputName;
    // Changes with every open or reopen of the source, so previews of a
    // reloaded file are never taken for the old one's.
    uint32_t m_loadSerial = 0;
};

// The document the document template creates: its size setters give a unit
// to both values of their pair.
class ResampleJobMain : public FilterDoc {
    wxDECLARE_DYNAMIC_CLASS(ResampleJobMain);

public:
    void SetPixelWidth(double value, int unit) override;
    void SetPixelHeight(double value, int unit) override;
    void SetPrintWidth(double value, int unit) override;
    void SetPrintHeight(double value, int unit) override;

private:
    void StorePaired(int index, double value, int unit);
};
