// Common print and pixel sizes offered by the destination-size menus, and the
// reading of stored unit names.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <map>

class wxMenu;

// One row of a size table as start-up passes it. A name beginning with "+"
// opens a submenu titled with the rest of the name, one beginning with "-"
// closes it; an empty name with unit kUnitNone is a separator.
struct CommonSizeRow {
    const char* name;
    bool translate;  // the name (less a leading "+" or "-") goes through Translate
    double width;
    double height;
    int32_t unit;
};

// One common size, in its row's unit.
class Dimension {
public:
    Dimension(const wxString& name, double width, double height, int unit)
        : m_name(name), m_width(width), m_height(height), m_unit(unit) {}

    const wxString& GetName() const { return m_name; }
    double GetWidth() const { return m_width; }
    double GetHeight() const { return m_height; }
    int GetUnit() const { return m_unit; }
    bool IsSeparator() const;
    // The menu item text: "A4 Sheet (210 x 297 mm)".
    wxString GetLabel() const;

private:
    wxString m_name;
    double m_width;
    double m_height;
    int m_unit;
};

// This program's table of common sizes.
extern const CommonSizeRow kCommonSizeTable[];
extern const int kCommonSizeTableCount;

// Appends one size per row to the process-wide list.
void InitCommonSizes(const CommonSizeRow* table, int count);
// Deletes every size of the list.
void ClearCommonSizes();
int GetCommonSizeCount();
const Dimension& GetCommonSize(int index);

// A whole number, a whole number and a fraction with a denominator up to 9
// ("3 7/8"), or up to three decimals.
wxString FormatFraction(double x);

// Builds the menu of the common sizes of a unit kind (0 pixel sizes, 1 print
// sizes; percent rows of equal sides belong to both). itemRows receives, for
// every item made, its id and the index of its size in the list. The caller
// owns the menu.
wxMenu* BuildCommonSizeMenu(int kind, std::map<int, int>& itemRows);

// The unit a stored unit name stands for, fitted to a unit kind (0 pixel
// sizes, 1 lengths, 2 resolutions). Names are searched as prefixes of the
// known names, case-sensitively; an unknown name gives the kind's default.
bool ParseUnitName(const wxString& text, int kind, int& unit);
