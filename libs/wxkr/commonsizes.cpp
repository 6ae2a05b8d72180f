/*
 * Keeps a process-wide list of named sizes loaded from a row table and builds menus from it.
 * InitCommonSizes appends translated Dimension entries to the list without clearing it first, so a
 * second call without ClearCommonSizes in between duplicates the list. BuildCommonSizeMenu walks
 * the list: separator rows, "+" and "-" names that open and close submenus, and sizes filtered by
 * unit kind. FormatFraction writes widths such as 8.5 as "8 1/2". ParseUnitName maps abbreviated
 * unit names to units for a given kind.
 */
#include "libs/wxkr/commonsizes.h"

#include <wx/menu.h>

#include <cmath>
#include <iterator>

#include "base/lists.h"
#include "libs/wxkr/numbertext.h"
#include "libs/wxkr/translate.h"
#include "libs/wxkr/units.h"

namespace {

DynList<Dimension>& Sizes() {
    // Function-local, so the list exists before the first use from any file.
    static DynList<Dimension> s_sizes;
    return s_sizes;
}

wxString Translated(const wxString& english) { return wxString(Translate(english.wc_str())); }

constexpr int kSeparatorUnit = kUnitNone;

}  // namespace

const CommonSizeRow kCommonSizeTable[] = {
    {"Original Size", true, 100, 100, kUnitPercent},
    {"", false, 0, 0, kSeparatorUnit},
    {"A0 Sheet", true, 841, 1189, kUnitMillimetre},
    {"A1 Sheet", true, 594, 841, kUnitMillimetre},
    {"A2 Sheet", true, 420, 594, kUnitMillimetre},
    {"A3 Sheet", true, 297, 420, kUnitMillimetre},
    {"A4 Sheet", true, 210, 297, kUnitMillimetre},
    {"US Letter", true, 8.5, 11, kUnitInch},
    {"Legal", true, 8.5, 14, kUnitInch},
    {"C Sheet", true, 17, 22, kUnitInch},
    {"D Sheet", true, 22, 34, kUnitInch},
    {"E Sheet", true, 34, 44, kUnitInch},
    {"US Letter Small", true, 8.5, 11, kUnitInch},
    {"Tabloid", true, 11, 17, kUnitInch},
    {"Ledger", true, 17, 11, kUnitInch},
    {"Statement", true, 5.5, 8.5, kUnitInch},
    {"Executive", true, 7.25, 10.5, kUnitInch},
    {"A5 Sheet", true, 148, 210, kUnitMillimetre},
    {"B4 Sheet", true, 250, 354, kUnitMillimetre},
    {"B5 Sheet", true, 182, 257, kUnitMillimetre},
    {"Folio", true, 8.5, 13, kUnitInch},
    {"Quarto", true, 215, 275, kUnitMillimetre},
    {"Note", true, 8.5, 11, kUnitInch},
    {"#9 Envelope", true, 3.875, 8.875, kUnitInch},
    {"#10 Envelope", true, 4.125, 9.5, kUnitInch},
    {"#11 Envelope", true, 4.5, 10.375, kUnitInch},
    {"#12 Envelope", true, 4.75, 11, kUnitInch},
    {"#14 Envelope", true, 5, 11.5, kUnitInch},
    {"DL Envelope", true, 110, 220, kUnitMillimetre},
    {"C5 Envelope", true, 162, 229, kUnitMillimetre},
    {"C3 Envelope", true, 324, 458, kUnitMillimetre},
    {"C4 Envelope", true, 229, 324, kUnitMillimetre},
    {"C6 Envelope", true, 114, 162, kUnitMillimetre},
    {"C65 Envelope", true, 114, 229, kUnitMillimetre},
    {"B4 Envelope", true, 250, 353, kUnitMillimetre},
    {"B5 Envelope", true, 176, 250, kUnitMillimetre},
    {"B6 Envelope", true, 176, 125, kUnitMillimetre},
    {"Italy Envelope", true, 110, 230, kUnitMillimetre},
    {"Monarch Envelope", true, 3.875, 7.5, kUnitInch},
    {"6 3/4 Envelope", true, 3.625, 6.5, kUnitInch},
    {"US Std Fanfold", true, 14.875, 11, kUnitInch},
    {"German Std Fanfold", true, 8.5, 12, kUnitInch},
    {"German Legal Fanfold", true, 8.5, 13, kUnitInch},
    {"", false, 0, 0, kSeparatorUnit},
    {"Digital Photo (3:4)", true, 11, 15, kUnitCentimetre},
    {"Digital Photo (3:4)", true, 13, 17, kUnitCentimetre},
    {"Digital Photo (3:4)", true, 15, 20, kUnitCentimetre},
    {"Digital Photo (3:4)", true, 20, 27, kUnitCentimetre},
    {"Analog Photo", true, 10, 15, kUnitCentimetre},
    {"Analog Photo", true, 13, 19, kUnitCentimetre},
    {"Analog Photo", true, 20, 30, kUnitCentimetre},
    {"Poster Photo", true, 30, 45, kUnitCentimetre},
    {"Poster Photo", true, 40, 60, kUnitCentimetre},
    {"Poster Photo", true, 50, 70, kUnitCentimetre},
    {"Panorama Photo", true, 25, 75, kUnitCentimetre},
    {"", false, 0, 0, kSeparatorUnit},
    {"NTSC", true, 352, 240, kUnitPixels},
    {"PAL", true, 352, 288, kUnitPixels},
    {"", false, 0, 0, kSeparatorUnit},
    {"NTSC DV", true, 720, 480, kUnitPixels},
    {"NTSC D1", true, 720, 486, kUnitPixels},
    {"NTSC D1 Square Pix", true, 720, 540, kUnitPixels},
    {"PAL D1/DV", true, 720, 576, kUnitPixels},
    {"PAL D1/DV Square Pix", true, 768, 576, kUnitPixels},
    {"", false, 0, 0, kSeparatorUnit},
    {"HDV", true, 1280, 720, kUnitPixels},
    {"HDV Anamorphic", true, 1440, 1080, kUnitPixels},
    {"HDV", true, 1920, 1080, kUnitPixels},
    {"", false, 0, 0, kSeparatorUnit},
    {"Desktop", true, 640, 480, kUnitPixels},
    {"Desktop", true, 800, 600, kUnitPixels},
    {"Desktop", true, 1024, 768, kUnitPixels},
    {"Desktop", true, 1280, 1024, kUnitPixels},
    {"Desktop", true, 1400, 1050, kUnitPixels},
    {"Desktop", true, 1600, 1200, kUnitPixels},
};
const int kCommonSizeTableCount = static_cast<int>(std::size(kCommonSizeTable));
// Fails the build if rows are added or removed without updating this count.
static_assert(std::size(kCommonSizeTable) == 75);

// A separator is a row with no unit and no name, like the empty rows of the table.
bool Dimension::IsSeparator() const { return m_unit == kSeparatorUnit && m_name.empty(); }

wxString Dimension::GetLabel() const {
    const wxString unitName = GetUnitName(m_unit, false);
    const wxString width = FormatFraction(m_width);
    const wxString height = FormatFraction(m_height);
    // A named row gives, for example, "US Letter (8 1/2 x 11 <unit name>)"; an unnamed row omits
    // the name and the brackets.
    if (m_name.empty()) return wxString::Format("%s x %s %s", width, height, unitName);
    return wxString::Format("%s (%s x %s %s)", m_name, width, height, unitName);
}

void InitCommonSizes(const CommonSizeRow* table, int count) {
    for (int i = 0; i < count; ++i) {
        const CommonSizeRow& row = table[i];
        wxString name = wxString::FromUTF8(row.name ? row.name : "");
        // A leading "+" or "-" is kept untranslated, because the menu builder reads it as the open
        // and close marker of a submenu.
        if (!name.empty() && row.translate) {
            if (name[0] == '+' || name[0] == '-')
                name = name.Left(1) + Translated(name.Mid(1));
            else
                name = Translated(name);
        }
        Sizes().Append(new Dimension(name, row.width, row.height, row.unit));
    }
}

void ClearCommonSizes() { Sizes().DeleteAll(); }

int GetCommonSizeCount() { return static_cast<int>(Sizes().Count()); }

// The index must be between 0 and GetCommonSizeCount()-1; it is not checked here.
const Dimension& GetCommonSize(int index) { return *Sizes()[static_cast<uint64_t>(index)]; }

wxString FormatFraction(double x) {
    const double whole = std::floor(x);
    const double fraction = x - whole;
    // Smallest denominators are tried first: 8.5 matches 1/2 before 2/4 and gives "8 1/2", and
    // 3.875 gives "3 7/8". A whole number such as 11 matches no fraction and falls back to
    // FormatNumber.
    for (unsigned d = 2; d <= 9; ++d)
        for (unsigned n = 1; n < d; ++n)
            if (fraction == static_cast<double>(n) / d)
                return wxString::Format("%d %u/%u", static_cast<int>(whole), n, d);
    return FormatNumber(x, 0, 0, 3);
}

wxMenu* BuildCommonSizeMenu(int kind, std::map<int, int>& itemRows) {
    wxMenu* const top = new wxMenu;
    wxMenu* current = top;
    bool separatorPending = false;
    for (int i = 0; i < GetCommonSizeCount(); ++i) {
        const Dimension& size = GetCommonSize(i);
        const wxString& name = size.GetName();
        if (size.IsSeparator()) {
            separatorPending = true;
        } else if (name.StartsWith("+")) {
            if (GetUnitKind(size.GetUnit()) == kind) {
                wxMenu* const sub = new wxMenu;
                current->AppendSubMenu(sub, name.Mid(1));
                current = sub;
            }
        } else if (name.StartsWith("-")) {
            if (current->GetParent()) current = current->GetParent();
        } else if (GetUnitKind(size.GetUnit()) == kind ||
                   (IsPercentUnit(size.GetUnit()) && size.GetWidth() == size.GetHeight())) {
            // A pending separator is added only in front of a shown item in a non-empty menu, so
            // runs of separator rows collapse to one and no menu starts with one.
            if (separatorPending && current->GetMenuItemCount() > 0) current->AppendSeparator();
            const wxMenuItem* const item = current->Append(wxID_ANY, size.GetLabel());
            // Maps each item id to its list index, so a chosen item can be traced back to its
            // size.
            itemRows[item->GetId()] = i;
            separatorPending = false;
        }
    }
    // The caller owns the returned menu.
    return top;
}

namespace {

struct UnitNameRow {
    const char* name;
    int unit;
};

const UnitNameRow kUnitNames[] = {
    {"pixel", kUnitPixels},
    {"pr%", kUnitPrintPercent},
    {"print%", kUnitPrintPercent},
    {"pr-percentage", kUnitPrintPercent},
    {"prpercentage", kUnitPrintPercent},
    {"print-percentage", kUnitPrintPercent},
    {"printpercentage", kUnitPrintPercent},
    {"%", kUnitPercent},
    {"percentage", kUnitPercent},
    {"mm", kUnitMillimetre},
    {"millimeter", kUnitMillimetre},
    {"milimeter", kUnitMillimetre},
    {"cm", kUnitCentimetre},
    {"centimeter", kUnitCentimetre},
    {"inch", kUnitInch},
    {"pica", kUnitPica},
    {"point", kUnitPoint},
    {"dotsperinch", kUnitDotsPerInch},
    {"dpinch", kUnitDotsPerInch},
    {"dotspercentimeter", kUnitDotsPerCentimetre},
    {"dpcm", kUnitDotsPerCentimetre},
    {"dotspercm", kUnitDotsPerCentimetre},
};

}  // namespace

bool ParseUnitName(const wxString& text, int kind, int& unit) {
    unit = kUnitPixels;
    for (const UnitNameRow& row : kUnitNames)
        if (wxString(row.name).StartsWith(text)) {
            unit = row.unit;
            break;
        }
    // For lengths, pixels become the default print unit and percent becomes print percent; text
    // matching no row keeps the pixel start value and ends up there too.
    if (kind == kLengthKind) {
        if (GetUnitKind(unit) != kLengthKind) {
            if (unit == kUnitPixels)
                unit = GetDefaultPrintUnit();
            else if (unit == kUnitPercent)
                unit = kUnitPrintPercent;
        }
    } else if (kind == kResolutionKind) {
        if (!IsResolutionUnit(unit)) unit = GetDefaultDensityUnit();
    }
    // The result is always true; unknown text still leaves a usable unit.
    return true;
}
