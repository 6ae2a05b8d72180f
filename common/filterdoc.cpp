/*
 * Holds one resize job: the source file and its image, opened on demand; the entered output sizes
 * with their units; the resampling method; and the output name, format and overwrite rule. Sizes
 * stay as entered in value and unit slots, with a negative value meaning unset, and are solved
 * only when asked: ComputeOutputSize combines them with the transformed source's size and
 * resolution. Image edits go through the command processor as apFilterCommand objects, which call
 * back into TransformSelection, SwapSizeAxes and ResetSize. ResampleJobMain keeps the units of
 * each width and height pair together. A process-wide load counter and the file name feed the
 * preview key.
 */
#include "common/filterdoc.h"

#include <wx/cmdproc.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/checksum.h"
#include "common/filtercommand.h"
#include "common/resamplers/filter.h"
#include "formats/codec.h"
#include "libs/wxkr/commandprocessor.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/units.h"

wxIMPLEMENT_DYNAMIC_CLASS(FilterDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(ResampleJobMain, FilterDoc);

namespace {

// The largest output side; start-up raises it.
std::atomic<double> s_maxPixelSize{30000.0};

// Codecs describe a file without a resolution as 72 dpi.
constexpr double kDefaultDpi = 72.0;

// Shared by all documents; each load takes the next value, so a reload never repeats an earlier
// serial.
std::atomic<uint32_t> s_lastLoad{0};

// Any negative value marks a slot as unset; 0 counts as set.
bool IsSet(double value) { return value >= 0; }

// Into [1, maximum]: NaN becomes 1, infinities the bounds.
double ClampPixels(double v) {
    if (std::isnan(v)) return 1.0;
    return std::clamp(v, 1.0, FilterDoc::GetMaxPixelSize());
}

}  // namespace

FilterDoc::FilterDoc() : m_selection(SelectionRect::MakePixelRect()) { Init(); }

FilterDoc::~FilterDoc() { delete m_filter; }

void FilterDoc::Init() {
    m_ownerDocument = nullptr;
    m_openFailed = false;
    SetFilename(wxString(), false);
    m_sourceFormat.clear();
    m_outputFormat.clear();
    // A new document skips an output file that already exists.
    m_fileExistsAction = kSkipExisting;
    m_outputFileName.Clear();
    m_aspectMode = kAspectInitial;
    ResetSize();
    delete m_filter;
    m_filter = nullptr;
    m_lastEditedSize = 0;
}

// ---- toolkit document

wxCommandProcessor* FilterDoc::OnCreateCommandProcessor() { return new hlCommandProcessor(-1); }

void FilterDoc::Modify(bool modified) {
    wxDocument::Modify(modified);
    // Marking a document modified also marks its owner; clearing the flag does not reach the
    // owner.
    if (modified && m_ownerDocument) m_ownerDocument->Modify(true);
}

bool FilterDoc::DeleteAllViews() {
    m_documentViews.Clear();
    return wxDocument::DeleteAllViews();
}

// ---- size setters

void FilterDoc::StoreSizeValue(int index, double value) { m_sizeValues[index] = value; }

bool FilterDoc::HasUnit(int index) const {
    // Relies on the units from pixels to density percent forming one contiguous range.
    return m_sizeUnits[index] >= kUnitPixels && m_sizeUnits[index] <= kUnitDensityPercent;
}

void FilterDoc::SetPixelWidth(double value, int unit) {
    // A non-finite value is ignored entirely, unit included; kUnitNone keeps the slot's previous
    // unit.
    if (!std::isfinite(value)) return;
    StoreSizeValue(kPixelWidth, value);
    if (unit != kUnitNone) m_sizeUnits[kPixelWidth] = unit;
}

void FilterDoc::SetPixelHeight(double value, int unit) {
    if (!std::isfinite(value)) return;
    StoreSizeValue(kPixelHeight, value);
    if (unit != kUnitNone) m_sizeUnits[kPixelHeight] = unit;
}

void FilterDoc::SetPrintWidth(double value, int unit) {
    if (!std::isfinite(value)) return;
    StoreSizeValue(kPrintWidth, value);
    if (unit != kUnitNone) m_sizeUnits[kPrintWidth] = unit;
}

void FilterDoc::SetPrintHeight(double value, int unit) {
    if (!std::isfinite(value)) return;
    StoreSizeValue(kPrintHeight, value);
    if (unit != kUnitNone) m_sizeUnits[kPrintHeight] = unit;
}

void FilterDoc::SetPixelUnit(int unit) {
    m_sizeUnits[kPixelWidth] = unit;
    m_sizeUnits[kPixelHeight] = unit;
}

void FilterDoc::SetPrintUnit(int unit) {
    m_sizeUnits[kPrintWidth] = unit;
    m_sizeUnits[kPrintHeight] = unit;
}

void ResampleJobMain::StorePaired(int index, double value, int unit) {
    if (!std::isfinite(value)) return;
    StoreSizeValue(index, value);
    if (unit == kUnitNone) return;
    // Clearing the low bit gives the pair's first slot: index 3 gives 2, so a print height also
    // sets the print width's unit.
    const int pair = index & ~1;
    m_sizeUnits[pair] = unit;
    m_sizeUnits[pair + 1] = unit;
}

void ResampleJobMain::SetPixelWidth(double value, int unit) { StorePaired(kPixelWidth, value, unit); }
void ResampleJobMain::SetPixelHeight(double value, int unit) { StorePaired(kPixelHeight, value, unit); }
void ResampleJobMain::SetPrintWidth(double value, int unit) { StorePaired(kPrintWidth, value, unit); }
void ResampleJobMain::SetPrintHeight(double value, int unit) { StorePaired(kPrintHeight, value, unit); }

// ---- source image

wxDateTime FilterDoc::GetSourceFileTime() const {
    // Only a file opened without an explicit format has a time; wxLogNull keeps a missing file
    // from logging an error.
    if (!m_sourceFormat.empty()) return wxInvalidDateTime;
    wxLogNull quiet;
    return wxFileName(GetFilename()).GetModificationTime();
}

void FilterDoc::RecordOpenFailure() {
    m_openFailed = true;
    // The file's time at the failure lets GetImage retry only after the file changes.
    m_failedOpenTime = GetSourceFileTime();
}

void FilterDoc::NoteLoad() { m_loadSerial = ++s_lastLoad; }

bool FilterDoc::OpenImage(const wxString& path, const wxString& sourceFormat) {
    SetFilename(path, false);
    m_sourceFormat = sourceFormat;
    m_outputFileName = wxFileName(path);
    m_openFailed = false;
    // Dropping the old image makes GetImage below create a new one.
    m_image = apImage();  // forget the file: GetImage opens it anew
    NoteLoad();
    apImage& image = GetImage();
    image.ClearReadFlags();
    if (image.ReadInfo(true)) return true;
    RecordOpenFailure();
    return false;
}

apImage& FilterDoc::GetImage() {
    if (m_image.IsOpen()) return m_image;
    // No retry when the failure has no valid time, or when the file's time still equals it; a
    // changed time, or one that can no longer be read, opens the file again.
    if (m_openFailed) {
        if (!m_failedOpenTime.IsValid()) return m_image;
        const wxDateTime now = GetSourceFileTime();
        if (now.IsValid() && now == m_failedOpenTime) return m_image;
    }
    m_image = apImage::Create(String(GetFilename().utf8_str()), String(m_sourceFormat.utf8_str()));
    if (!m_image.IsOpen()) RecordOpenFailure();
    return m_image;
}

// Goes through GetImage, so a failed document can reopen here; the load serial advances even when
// the read fails.
bool FilterDoc::ReopenImage() {
    apImage& image = GetImage();
    image.ClearReadFlags();
    NoteLoad();
    if (image.ReadInfo(true)) return true;
    RecordOpenFailure();
    return false;
}

void FilterDoc::TransformSelection(int quarterTurns, bool mirror) {
    // Reads m_image directly, so no open is attempted; the size is the transformed size before the
    // edit, which is why callers transform the selection before changing the transform.
    const IntSize size = m_image.GetSize();
    m_selection = m_selection.Transform(size.width, size.height, quarterTurns, mirror);
}

// ---- undoable edits

bool FilterDoc::SubmitEdit(apFilterCommand* command) {
    wxCommandProcessor* processor = GetCommandProcessor();
    if (!processor) {
        // A document made directly, not by the template, has none yet.
        processor = OnCreateCommandProcessor();
        SetCommandProcessor(processor);
    }
    // The processor receives the command with storing on.
    return processor->Submit(command, true);
}

bool FilterDoc::Crop(const SelectionRect& selection) {
    auto* command = new apFilterCommand(apFilterCommand::kCrop, this);
    command->SetCropRect(selection);
    return SubmitEdit(command);
}

bool FilterDoc::FlipHorizontal(wxView* view) {
    return SubmitEdit(new apFilterCommand(apFilterCommand::kFlipHorizontal, this, view));
}

bool FilterDoc::FlipVertical(wxView* view) {
    return SubmitEdit(new apFilterCommand(apFilterCommand::kFlipVertical, this, view));
}

bool FilterDoc::RotateLeft(wxView* view) {
    return SubmitEdit(new apFilterCommand(apFilterCommand::kRotateLeft, this, view));
}

bool FilterDoc::RotateRight(wxView* view) {
    return SubmitEdit(new apFilterCommand(apFilterCommand::kRotateRight, this, view));
}

bool FilterDoc::ResetImage() {
    // Reset and reload cannot be undone, so the earlier history is dropped and the menu strings
    // refreshed before they run.
    if (wxCommandProcessor* processor = GetCommandProcessor()) {
        processor->ClearCommands();
        processor->SetMenuStrings();
    }
    return SubmitEdit(new apFilterCommand(apFilterCommand::kResetImage, this));
}

bool FilterDoc::ReloadImage() {
    if (wxCommandProcessor* processor = GetCommandProcessor()) {
        processor->ClearCommands();
        processor->SetMenuStrings();
    }
    return SubmitEdit(new apFilterCommand(apFilterCommand::kReloadImage, this));
}

// ---- method

void FilterDoc::SetFilter(const Filter* method) {
    delete m_filter;
    // The document keeps its own clone; null leaves no method.
    m_filter = method ? method->CloneWithSettings() : nullptr;
}

// ---- size

void FilterDoc::ResetSize() {
    for (int i = 0; i < kSizeValueCount; ++i) {
        m_sizeValues[i] = -1;
        m_sizeUnits[i] = kUnitNone;
    }
}

void FilterDoc::SetMaintainAspect(bool on) {
    if (!on) {
        m_aspectMode = kAspectFree;
        return;
    }
    // Width leads when the last edited size was a width. The other axis's pixel and print slots
    // are cleared: after editing the pixel width, for example, the pixel height and print height
    // are cleared.
    const bool widthLeads = m_lastEditedSize == kPixelWidth || m_lastEditedSize == kPrintWidth ||
                            m_lastEditedSize == kResolutionWidth;
    const int first = widthLeads ? kPixelHeight : kPixelWidth;
    for (int index : {first, first + 2}) {
        m_sizeValues[index] = -1;
        m_sizeUnits[index] = kUnitNone;
    }
    m_aspectMode = widthLeads ? kAspectWidthLeads : kAspectHeightLeads;
}

void FilterDoc::SwapSizeAxes() {
    for (int a = 0; a < kSizeValueCount; a += 2) {
        const int b = a + 1;
        const bool aSet = IsSet(m_sizeValues[a]);
        const bool bSet = IsSet(m_sizeValues[b]);
        // For example, a width of 3000 px with an unset height becomes a height of 3000 px; the
        // width slot becomes unset but keeps its old unit.
        if (!aSet && !bSet) continue;
        // A unit moves only with a value that is set.
        const int unitA = bSet ? m_sizeUnits[b] : m_sizeUnits[a];
        const int unitB = aSet ? m_sizeUnits[a] : m_sizeUnits[b];
        std::swap(m_sizeValues[a], m_sizeValues[b]);
        m_sizeUnits[a] = unitA;
        m_sizeUnits[b] = unitB;
    }
    // A width that led now leads as the height, and the other way round.
    if (m_aspectMode == kAspectWidthLeads)
        SetAspectMode(kAspectHeightLeads);
    else if (m_aspectMode == kAspectHeightLeads)
        SetAspectMode(kAspectWidthLeads);
}

void FilterDoc::ComputeOutputSize(double* pixelWidth, int pixelWidthUnit, double* pixelHeight, int pixelHeightUnit,
                                  double* printWidth, int printWidthUnit, double* printHeight, int printHeightUnit,
                                  double* resolution, int resolutionUnit) const {
    // The transformed info, so turns and the crop count in the source size.
    const BasicImageInfo info = m_image.GetTransformedInfo();
    const double W = info.GetWidth();
    const double H = info.GetHeight();
    double D = info.GetXResolution();
    // A host record can carry 0; the solver divides by it.
    if (!(D > 0) || !std::isfinite(D)) D = kDefaultDpi;
    // The source's print size in inches at its own resolution.
    const double Wi = W / D;
    const double Hi = H / D;
    const double* v = m_sizeValues;
    const int* u = m_sizeUnits;

    const double pw = IsSet(v[0]) ? ValueToPixels(W, v[0], u[0]) : 0;
    const double ph = IsSet(v[1]) ? ValueToPixels(H, v[1], u[1]) : 0;
    const double iw = IsSet(v[2]) ? ValueToInches(Wi, v[2], u[2]) : 0;
    const double ih = IsSet(v[3]) ? ValueToInches(Hi, v[3], u[3]) : 0;

    // Resolution priority: an entered resolution, then pixel width over print width, then the
    // height pair, then the source's. For example, 4000 px over 10 inches gives 400 dpi.
    double G = D;
    if (IsSet(v[4]))
        G = ResolutionToDpi(D, v[4], u[4]);
    else if (IsSet(v[0]) && IsSet(v[2]))
        G = pw / iw;
    else if (IsSet(v[1]) && IsSet(v[3]))
        G = ph / ih;
    // A print size of 0 or an empty source gives no usable resolution.
    if (!(G > 0) || !std::isfinite(G)) G = D;

    // Print width times the resolution comes first, then the pixel width, then the source width
    // scaled by G / D, so a resolution change alone resamples. For example, W = 2000 at D = 300
    // with 600 dpi entered gives X = 4000.
    double X = IsSet(v[2]) ? iw * G : IsSet(v[0]) ? pw : W * G / D;
    double Y = IsSet(v[3]) ? ih * G : IsSet(v[1]) ? ph : H * G / D;
    // For example, with width leading, X = 4000 on a 2000 x 1500 source gives Y = 3000.
    if (m_aspectMode == kAspectWidthLeads)
        Y = X * H / W;
    else if (m_aspectMode == kAspectHeightLeads)
        X = Y / (H / W);
    // Each side is clamped on its own, so at a bound the aspect may not hold.
    X = ClampPixels(X);
    Y = ClampPixels(Y);

    if (pixelWidth) {
        const int unit = IsValidUnit(pixelWidthUnit) ? pixelWidthUnit : kUnitPixels;
        *pixelWidth = IsSet(v[0]) && u[0] == unit ? v[0] : ConvertSizeValue(W, kUnitPixels, unit, X, kUnitPixels);
    }
    if (pixelHeight) {
        const int unit = IsValidUnit(pixelHeightUnit) ? pixelHeightUnit : kUnitPixels;
        *pixelHeight = IsSet(v[1]) && u[1] == unit ? v[1] : ConvertSizeValue(H, kUnitPixels, unit, Y, kUnitPixels);
    }
    if (printWidth) {
        const int unit = IsValidUnit(printWidthUnit) ? printWidthUnit : kUnitInch;
        *printWidth = IsSet(v[2]) && u[2] == unit ? v[2] : ConvertSizeValue(Wi, kUnitInch, unit, X / G, kUnitInch);
    }
    if (printHeight) {
        const int unit = IsValidUnit(printHeightUnit) ? printHeightUnit : kUnitInch;
        *printHeight = IsSet(v[3]) && u[3] == unit ? v[3] : ConvertSizeValue(Hi, kUnitInch, unit, Y / G, kUnitInch);
    }
    if (resolution) {
        const int unit = IsResolutionUnit(resolutionUnit) ? resolutionUnit : kUnitDotsPerInch;
        *resolution = unit == kUnitDotsPerCentimetre ? G / 2.54 : unit == kUnitDensityPercent ? G * 100 / D : G;
    }
}

void FilterDoc::GetOutputPixelSize(uint32_t& width, uint32_t& height) const {
    double w = 0;
    double h = 0;
    ComputeOutputSize(&w, kUnitPixels, &h, kUnitPixels, nullptr, 0, nullptr, 0, nullptr, 0);
    // A pixel value stored in pixels comes back as entered: keep the size
    // the renderer gets inside the bounds as well.
    width = static_cast<uint32_t>(std::ceil(ClampPixels(w) - 1e-6));
    height = static_cast<uint32_t>(std::ceil(ClampPixels(h) - 1e-6));
}

double FilterDoc::GetOutputResolution(int unit) const {
    double resolution = 0;
    ComputeOutputSize(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, &resolution, unit);
    return resolution;
}

bool FilterDoc::IsOutputLarge() const {
    uint32_t w = 0;
    uint32_t h = 0;
    GetOutputPixelSize(w, h);
    return w > kMaxStandardImageSide || h > kMaxStandardImageSide;
}

bool FilterDoc::IsSizeConsistent() const {
    // A job without a method or without a file is never consistent.
    if (!m_filter || GetFilename().empty()) return false;
    bool set[kSizeValueCount];
    bool any = false;
    // Records which slots are set while checking whether any is.
    for (int i = 0; i < kSizeValueCount; ++i) any |= (set[i] = IsSet(m_sizeValues[i]));
    if (!any) return true;
    const bool width = set[kPixelWidth] || set[kPrintWidth];
    const bool height = set[kPixelHeight] || set[kPrintHeight];
    const bool resolution = set[kResolutionWidth] || set[kResolutionHeight];
    // With width, height and resolution all entered, an axis given both in pixels and in print
    // size is over-determined.
    if (width && height && resolution) {
        if (set[kPixelWidth] && set[kPixelHeight] && set[kPrintWidth] && set[kPrintHeight]) return false;
        if (set[kPixelWidth] && set[kPrintWidth]) return false;
        if (set[kPixelHeight] && set[kPrintHeight]) return false;
    }
    switch (m_aspectMode) {
        // Free aspect needs both axes or a resolution; a leading width needs a width and no
        // height, and a leading height the reverse; the initial mode accepts anything.
        case kAspectFree: return (width && height) || resolution;
        case kAspectWidthLeads: return width && !height;
        case kAspectHeightLeads: return height && !width;
        default: return true;
    }
}

wxString FilterDoc::FormatSizeValue(int index, int minDecimals, int maxDecimals) const {
    // Pixels are shown without decimals; the std::min keeps the minimum from exceeding the
    // maximum.
    const int decimals = m_sizeUnits[index] == kUnitPixels ? 0 : maxDecimals;
    return FormatNumberC(m_sizeValues[index], 1, std::min(minDecimals, decimals), decimals);
}

wxString FilterDoc::GetSizeUnitName(int index) const { return ::GetUnitName(m_sizeUnits[index], true); }

void FilterDoc::SetMaxPixelSize(double size) { s_maxPixelSize = size; }

double FilterDoc::GetMaxPixelSize() { return s_maxPixelSize; }

double FilterDoc::ConvertPixelUnit(double value, double reference, int fromUnit, int toUnit) {
    // For example, 50 percent of a 2000-pixel reference is 1000 px, and 1000 px back to percent is
    // 50; any other target unit gives -1.
    const double pixels = fromUnit == kUnitPercent ? value * reference / 100 : value;
    if (toUnit == kUnitPixels) return pixels;
    if (toUnit == kUnitPercent) return pixels * 100 / reference;
    return -1;
}

double FilterDoc::ValueToPixels(double sourcePixels, double value, int unit) {
    return unit == kUnitPercent ? sourcePixels * value / 100 : value;
}

double FilterDoc::ValueToInches(double sourceInches, double value, int unit) {
    if (!IsValidUnit(unit)) unit = kUnitInch;
    // Relies on the units from millimetre to point forming one contiguous range.
    if (unit >= kUnitMillimetre && unit <= kUnitPoint) return ToInches(value, unit);
    if (unit == kUnitPrintPercent) return sourceInches * value / 100;
    return -1;
}

double FilterDoc::ResolutionToDpi(double sourceDpi, double value, int unit) {
    if (unit == kUnitDotsPerCentimetre) return value * 2.54;
    if (unit == kUnitDensityPercent) return sourceDpi * value / 100;
    return value;
}

double FilterDoc::ConvertSizeValue(double reference, int referenceUnit, int toUnit, double value, int valueUnit) {
    // The reference and target units must be of one kind, or the result is 0.
    if (GetUnitKind(referenceUnit) != GetUnitKind(toUnit)) return 0;
    if (valueUnit != kUnitNone) {
        if (GetUnitKind(valueUnit) != GetUnitKind(referenceUnit)) return 0;
        if (toUnit == valueUnit) return value;
    } else if (toUnit == referenceUnit) {
        return reference;
    }
    if (IsPercentUnit(referenceUnit)) return 0;
    if (GetUnitKind(referenceUnit) == kPixelKind)
        return IsAbsoluteUnit(toUnit) ? reference * value / 100 : value * 100 / reference;
    if (IsAbsoluteUnit(toUnit)) {
        if (valueUnit == kUnitNone) return 0;
        if (IsAbsoluteUnit(valueUnit)) return ::ConvertLength(value, valueUnit, toUnit);
        // A value given as a percent of the reference is converted to the target length.
        return ::ConvertLength(reference * value / 100, referenceUnit, toUnit);
    }
    if (valueUnit == kUnitNone || IsPercentUnit(valueUnit)) return 0;
    // A percent of the reference, with the reference first converted into the value's unit.
    return value * 100 / ::ConvertLength(reference, referenceUnit, valueUnit);
}

double FilterDoc::ConvertLength(double value, int fromUnit, int toUnit) {
    return ::ConvertLength(value, fromUnit, toUnit);
}

double FilterDoc::PixelsToLength(double pixels, double dpi, int unit) { return ::PixelsToLength(pixels, dpi, unit); }

double FilterDoc::ConvertResolution(double value, int fromUnit, int toUnit) {
    return ConvertDensity(value, fromUnit, toUnit);
}

wxString FilterDoc::GetUnitName(int unit, bool shortName) { return ::GetUnitName(unit, shortName); }

// ---- output

void FilterDoc::SetOutputFormat(const wxString& format) {
    // A leading dot is dropped: ".tif" is stored as "tif".
    m_outputFormat = format.StartsWith(".") ? format.Mid(1) : format;
}

bool FilterDoc::OutputFileExists() const {
    // A "plugin" output is not a file, so it never exists.
    if (m_outputFormat == "plugin") return false;
    return wxFileName::FileExists(m_outputFileName.GetFullPath());
}

wxFileName FilterDoc::GetSuggestedOutputName() const {
    // For other sources, the suggestion is the source's file name without its folder.
    if (m_sourceFormat != "plugin") return wxFileName(wxString(), wxFileName(GetFilename()).GetFullName());
    return m_suggestedOutputName;
}

// ---- preview cache

int32_t FilterDoc::ComputePreviewKey(const FloatRect& sourceRect, const IntRect& destRect) const {
    return ComputePreviewKey(GetPreviewKeyInputs(), sourceRect, destRect);
}

PreviewKeyInputs FilterDoc::GetPreviewKeyInputs() const {
    PreviewKeyInputs inputs;
    // Without a method, the id and checksum are both 0.
    inputs.methodId = m_filter ? m_filter->GetId() : 0;
    inputs.settingsChecksum = m_filter ? m_filter->GetChecksum() : 0;
    const apImageTransform& transform = m_image.GetTransform();
    inputs.turns = transform.GetChecksum();
    inputs.crop = transform.GetPixelCrop();
    const wxString name = GetFilename();
    if (!name.empty()) {
        const wxScopedCharBuffer bytes = name.utf8_str();
        inputs.fileName.assign(bytes.data(), bytes.length());
    }
    inputs.loadSerial = m_loadSerial;
    return inputs;
}

int32_t FilterDoc::ComputePreviewKey(const PreviewKeyInputs& inputs, const FloatRect& sourceRect,
                                     const IntRect& destRect) {
    // Seeded with the method id; each Add feeds the raw bytes of one input.
    ChecksumAccumulator key(inputs.methodId);
    key.Add(&sourceRect, sizeof(sourceRect));
    key.Add(&destRect, sizeof(destRect));
    key.Add(&inputs.turns, sizeof(inputs.turns));
    // Every byte of the UTF-8 name, so names that differ only in characters
    // beyond ASCII give different keys.
    if (!inputs.fileName.empty()) key.Add(inputs.fileName.data(), inputs.fileName.size());
    key.Add(&inputs.settingsChecksum, sizeof(inputs.settingsChecksum));
    // Two crops of one size, or a reloaded file, render other pixels into the
    // same rectangles.
    key.Add(&inputs.crop, sizeof(inputs.crop));
    key.Add(&inputs.loadSerial, sizeof(inputs.loadSerial));
    // Truncated to 32 bits.
    return static_cast<int32_t>(key.Value());
}
