// Measurement units of image sizes: pixel sizes, print lengths and
// resolutions, their conversions, and the unit choice controls.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include <cstdint>

class PixelFormat;
class wxChoice;
class wxWindow;

// Unit codes. Any other value counts as no valid unit (kind 3).
enum MeasureUnit : int32_t {
    kUnitPixels = 0,
    kUnitPercent = 1,  // of the pixel size
    kUnitMillimetre = 2,
    kUnitCentimetre = 3,
    kUnitInch = 4,
    kUnitPica = 5,   // 1/6 inch
    kUnitPoint = 6,  // 1/72 inch
    kUnitPrintPercent = 7,
    kUnitDotsPerInch = 8,
    kUnitDotsPerCentimetre = 9,
    kUnitDensityPercent = 10,
    kUnitNone = 11,  // keep the current unit
};

// Unit kinds.
enum : int { kPixelKind = 0, kLengthKind = 1, kResolutionKind = 2, kInvalidKind = 3 };

int GetUnitKind(int unit);
bool IsValidUnit(int unit);
bool IsPercentUnit(int unit);
bool IsAbsoluteUnit(int unit);
bool IsResolutionUnit(int unit);

// Pixels, inch or dots per inch; a kind outside 0..2 counts as kind 0.
int GetDefaultUnitOfKind(int kind);
int GetDefaultPrintUnit();
int GetDefaultDensityUnit();
// 1 metric (mm, cm), 2 imperial (inch, pica), 0 for every other unit.
int GetUnitSystem(int unit);
// True for the width fields (0, 2, 4) of the three width/height size pairs.
bool IsWidthField(int field);
// The long name (translated) or the short name; empty for no valid unit.
wxString GetUnitName(int unit, bool shortName);

double ToPercent(double base, double value);
double FromPercent(double base, double percent);
// Lengths in inches; 0 for a unit that is no length.
double ToInches(double value, int unit);
// Through inches; a target that is no length unit gets inches.
double ConvertLength(double value, int fromUnit, int toUnit);
double PixelsToLength(double pixels, double dotsPerInch, int unit);
// A source unit that is no resolution counts as dots per inch.
double ConvertDensity(double value, int fromUnit, int toUnit);

// Bytes of an uncompressed image: bits per pixel x width x height / 8,
// rounded half up.
int64_t GetImageByteSize(int width, int height, const PixelFormat& format);
// The translated "Out of memory (allocating 37.25 GB, 100000 x 100000 pixels)"
// of an image that cannot be had; "of lines" after the size when it was to be
// held as separate lines.
wxString FormatOutOfMemoryText(uint32_t width, uint32_t height, const PixelFormat& format, bool lines);

// Choice controls listing the long names of a kind's units in code order,
// its percent unit only when asked, the kind's default unit selected.
wxChoice* CreateUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent, int kind);
wxChoice* CreatePixelUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent);
wxChoice* CreateLengthUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent);
wxChoice* CreateDensityUnitChoice(wxWindow* parent, wxWindowID id, bool withPercent);

// Selects a unit's item (kNone clears the selection; a unit of another kind
// selects the kind's default).
void SetUnitChoice(wxChoice* choice, int unit, int kind);
void SetLengthUnitChoice(wxChoice* choice, int unit);
void SetDensityUnitChoice(wxChoice* choice, int unit);
// The selected unit; kUnitNone without a selection.
int GetUnitChoice(wxChoice* choice, int kind);
int GetPixelUnitChoice(wxChoice* choice);
int GetLengthUnitChoice(wxChoice* choice);
int GetDensityUnitChoice(wxChoice* choice);
