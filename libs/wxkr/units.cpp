/*
 * Classifies integer unit codes into pixel, length and resolution kinds, names them, converts
 * lengths through inches and densities between per-inch and per-centimetre, sizes uncompressed
 * images, and drives wxChoice controls for units. The choice functions share one rule: a kind's
 * items hold its units in code order, so an item's index is the unit code minus the kind's first
 * code (0, 2 or 8). Each kind's percent unit has the highest code of its kind, so leaving it out
 * of a control keeps every other item's index unchanged.
 */
#include "libs/wxkr/units.h"

#include <wx/choice.h>

#include "base/pixelformat.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/translate.h"

namespace {

struct UnitNames {
    const wchar_t* longName;
    const wchar_t* shortName;
};

// Indexed directly by unit code, so the eleven rows must stay in MeasureUnit order; the three
// percent units share one name.
const UnitNames kUnitNames[] = {
    {L"pixels", L"pixels"}, {L"percent", L"%"},      {L"mm", L"mm"},
    {L"cm", L"cm"},         {L"inch", L"inch"},      {L"pica", L"pica"},
    {L"point", L"point"},   {L"percent", L"%"},      {L"dots per inch", L"dpi"},
    {L"dots per cm", L"dpcm"}, {L"percent", L"%"},
};

// Any kind outside pixel..resolution, kInvalidKind included, is treated as the pixel kind, so
// choice layouts never use an unknown offset.
int ValidKind(int kind) { return kind >= kPixelKind && kind <= kResolutionKind ? kind : kPixelKind; }

// The unit of a kind's first choice item.
int FirstUnitOfKind(int kind) {
    // Item 0 of the kind's control; subtracting it from a unit code gives the item index, e.g.
    // centimetre 3 - 2 = item 1.
    switch (ValidKind(kind)) {
    case kLengthKind: return kUnitMillimetre;
    case kResolutionKind: return kUnitDotsPerInch;
    default: return kUnitPixels;
    }
}

// Selects an item when it exists and is not selected yet.
void SelectItem(wxChoice* choice, int item) {
    // An out-of-range item, such as a percent unit in a control built without percent, leaves the
    // selection as it was; an unchanged selection is not set again.
    if (item >= 0 && static_cast<unsigned>(item) < choice->GetCount() && choice->GetSelection() != item)
        choice->SetSelection(item);
}

}  // namespace

int GetUnitKind(int unit) {
    // Percent of the pixel size (1) belongs with pixels, while print percent (7) and density
    // percent (10) fall inside the ranges below. Negative codes and codes from 11 up, kUnitNone
    // included, get kInvalidKind.
    if (unit == kUnitPixels || unit == kUnitPercent) return kPixelKind;
    if (unit >= kUnitMillimetre && unit <= kUnitPrintPercent) return kLengthKind;
    if (unit >= kUnitDotsPerInch && unit <= kUnitDensityPercent) return kResolutionKind;
    return kInvalidKind;
}

bool IsValidUnit(int unit) { return unit >= kUnitPixels && unit <= kUnitDensityPercent; }

bool IsPercentUnit(int unit) {
    return unit == kUnitPercent || unit == kUnitPrintPercent || unit == kUnitDensityPercent;
}

bool IsAbsoluteUnit(int unit) { return !IsPercentUnit(unit); }

bool IsResolutionUnit(int unit) { return GetUnitKind(unit) == kResolutionKind; }

int GetDefaultUnitOfKind(int kind) {
    switch (ValidKind(kind)) {
    case kLengthKind: return kUnitInch;
    case kResolutionKind: return kUnitDotsPerInch;
    default: return kUnitPixels;
    }
}

int GetDefaultPrintUnit() { return kUnitInch; }

int GetDefaultDensityUnit() { return kUnitDotsPerInch; }

int GetUnitSystem(int unit) {
    if (unit == kUnitMillimetre || unit == kUnitCentimetre) return 1;
    if (unit == kUnitInch || unit == kUnitPica) return 2;
    return 0;
}

bool IsWidthField(int field) { return field == 0 || field == 2 || field == 4; }

wxString GetUnitName(int unit, bool shortName) {
    if (!IsValidUnit(unit)) return wxString();
    // The IsValidUnit check keeps the code within the table's rows 0..10; only the long name goes
    // through Translate.
    const UnitNames& names = kUnitNames[unit];
    return shortName ? wxString(names.shortName) : wxString(Translate(names.longName));
}

double ToPercent(double base, double value) { return value * 100.0 / base; }

double FromPercent(double base, double percent) { return base * percent / 100.0; }

// Example: 50.8 mm / 25.4 = 2 inches, 144 points / 72 = 2 inches. Pixels, percent and resolution
// units reach the default and give 0.
double ToInches(double value, int unit) {
    switch (unit) {
    case kUnitMillimetre: return value / 25.4;
    case kUnitCentimetre: return value / 2.54;
    case kUnitInch: return value;
    case kUnitPica: return value / 6.0;
    case kUnitPoint: return value / 72.0;
    default: return 0.0;
    }
}

// A source unit that ToInches does not know makes every result 0. Example: 25.4 mm becomes 1 inch,
// then 72 points.
double ConvertLength(double value, int fromUnit, int toUnit) {
    const double inches = ToInches(value, fromUnit);
    switch (toUnit) {
    case kUnitMillimetre: return inches * 25.4;
    case kUnitCentimetre: return inches * 2.54;
    case kUnitPica: return inches * 6.0;
    case kUnitPoint: return inches * 72.0;
    default: return inches;
    }
}

double PixelsToLength(double pixels, double dotsPerInch, int unit) {
    // Pixels over dots per inch give inches first, e.g. 300 pixels at 150 dpi is 2 inches, then
    // 50.8 mm.
    return ConvertLength(pixels / dotsPerInch, kUnitInch, unit);
}

double ConvertDensity(double value, int fromUnit, int toUnit) {
    if (!IsResolutionUnit(fromUnit)) fromUnit = kUnitDotsPerInch;
    if (toUnit == fromUnit) return value;
    // Only the source unit picks the direction: a dpi source divides (254 dpi gives 100 dpcm), any
    // other source multiplies (100 dpcm gives 254 dpi).
    return fromUnit == kUnitDotsPerInch ? value / 2.54 : value * 2.54;
}

int64_t GetImageByteSize(int width, int height, const PixelFormat& format) {
    // Multiplying in double keeps width x height from overflowing int; adding 0.5 before
    // truncation rounds half up, e.g. 1 bit x 3 x 3 = 9 bits, 1.125 + 0.5, so 1 byte.
    return static_cast<int64_t>(static_cast<double>(format.GetBitsPerPixel()) * width * height / 8.0 + 0.5);
}

wxString FormatOutOfMemoryText(uint32_t width, uint32_t height, const PixelFormat& format, bool lines) {
    const double bytes = static_cast<double>(format.GetBitsPerPixel()) * width * height / 8.0 + 0.5;
    // The " of lines" suffix goes untranslated into the translated pattern.
    return wxString::Format(wxString(Translate(L"Out of memory (allocating %s%s, %u x %u pixels)")),
                            FormatByteSize(static_cast<uint64_t>(bytes)), lines ? " of lines" : "", width, height);
}

wxChoice* CreateUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent, int kind) {
    kind = ValidKind(kind);
    // Created empty; items are appended in unit-code order so the index rule used by SelectItem
    // and GetUnitChoice holds.
    wxChoice* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                    wxDefaultValidator, "choice");
    for (int unit = kUnitPixels; unit <= kUnitDensityPercent; ++unit)
        if (GetUnitKind(unit) == kind && (withPercent || !IsPercentUnit(unit)))
            choice->Append(GetUnitName(unit, false));
    // Selects the kind's default, e.g. for lengths inch 4 - 2 = item 2 (mm, cm, inch).
    SelectItem(choice, GetDefaultUnitOfKind(kind) - FirstUnitOfKind(kind));
    return choice;
}

wxChoice* CreatePixelUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent) {
    return CreateUnitChoice(parent, id, withPercent, kPixelKind);
}

wxChoice* CreateLengthUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent) {
    return CreateUnitChoice(parent, id, withPercent, kLengthKind);
}

wxChoice* CreateDensityUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent) {
    return CreateUnitChoice(parent, id, withPercent, kResolutionKind);
}

void SetUnitChoice(wxChoice* choice, int unit, int kind) {
    if (!choice) return;
    // Clearing the selection mirrors GetUnitChoice, which reads no selection back as kUnitNone.
    if (unit == kUnitNone) {
        choice->SetSelection(wxNOT_FOUND);
        return;
    }
    if (GetUnitKind(unit) != kind) unit = GetDefaultUnitOfKind(kind);
    SelectItem(choice, unit - FirstUnitOfKind(kind));
}

void SetLengthUnitChoice(wxChoice* choice, int unit) { SetUnitChoice(choice, unit, kLengthKind); }

void SetDensityUnitChoice(wxChoice* choice, int unit) {
    if (!choice) return;
    // Any non-resolution unit selects dots per inch, item 0; dots per cm is item 1.
    if (!IsResolutionUnit(unit)) unit = kUnitDotsPerInch;
    SelectItem(choice, unit - kUnitDotsPerInch);
}

int GetUnitChoice(wxChoice* choice, int kind) {
    const int item = choice ? choice->GetSelection() : wxNOT_FOUND;
    if (item == wxNOT_FOUND) return kUnitNone;
    // Example: length item 2 gives 2 + 2 = inch. A code past density percent falls back to the
    // kind's default.
    const int unit = item + FirstUnitOfKind(kind);
    return unit > kUnitDensityPercent ? GetDefaultUnitOfKind(kind) : unit;
}

int GetPixelUnitChoice(wxChoice* choice) { return GetUnitChoice(choice, kPixelKind); }

int GetLengthUnitChoice(wxChoice* choice) { return GetUnitChoice(choice, kLengthKind); }

int GetDensityUnitChoice(wxChoice* choice) {
    // Maps items directly instead of by offset; any item past 2 reads as dots per inch.
    switch (choice ? choice->GetSelection() : wxNOT_FOUND) {
    case wxNOT_FOUND: return kUnitNone;
    case 1: return kUnitDotsPerCentimetre;
    case 2: return kUnitDensityPercent;
    default: return kUnitDotsPerInch;
    }
}
