// Typed filter parameters: the definitions a filter description carries
// ("int destX; min=0; max=-1; double Amount; max=100; def=30; ..."), one
// value per parameter, typed reads and writes by index, and the text form
// of the whole set.
//
// Contract for filters and the code that drives them:
// - look a parameter up once by name with Find (ASCII case-insensitive, -1
//   when absent) and read it by index in the filter's preparation step;
// - the owner writes parameters before a run; during the run several worker
//   threads read the same FilterParams at once. Every read is free of shared
//   scratch state, so concurrent reads are safe; writes are not.
// Indices outside 0 .. count - 1 read as 0 (or an empty text); setters
// ignore them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytebuffer.h"
#include "base/lists.h"
#include "base/text.h"

// Parameter type codes, in the order of the declaration keywords.
enum FilterParamType : int32_t {
    kParamUnknown = -1,
    kParamInt = 0,
    kParamPct = 1,
    kParamBool = 2,
    kParamSeed = 3,
    kParamAngle = 4,
    kParamOpt = 5,
    kParamColor = 6,
    kParamDouble = 7,
    kParamPos = 8,
    kParamFont = 9,
    kParamText = 10,
    kParamAspectRatio = 11,
    kParamHistogram = 12,
    kParamGuiLabel = 13,
};

// Integer of a parameter text: "true"/"yes" 1, "false"/"no" 0 (any case);
// else a leading '-', decimal digits, "#" or "0x" for hexadecimal (a second
// '#' ends the number), stopping at any other character; wraps in 32 bits.
int32_t ParseParamInt(const char* text);
// Decimal number with '.' or ',' as the separator and no exponent; blanks
// and tabs before the number are skipped; parsing stops at any other
// character. Empty or non-numeric texts give 0.
double ParseParamReal(const char* text);
// A backslash before '=', ';', '|' and '\'; a line feed becomes "\n".
String EscapeParamText(const char* text);

class FilterParams {
public:
    FilterParams() = default;
    explicit FilterParams(const char* definitions) { Load(definitions); }
    FilterParams(const FilterParams&) = delete;
    FilterParams& operator=(const FilterParams&) = delete;
    virtual ~FilterParams();

    // Parses the definitions and writes every parameter's default value (a
    // "seed" parameter gets a fresh random number each time).
    void Load(const char* definitions);
    // Drops all parameters, then parses the definitions (no values).
    void ParseDefinitions(const char* definitions);

    int32_t GetCount() const { return static_cast<int32_t>(m_names.Count()); }
    int32_t Find(const char* name) const;
    String GetName(int32_t index) const;
    // kParamUnknown for indices out of range.
    int32_t GetType(int32_t index) const;

    // Reads with the type's clamping; a non-zero scale gives the value's
    // fraction of its range times scale ("max" below "min": unbounded, never
    // scaled).
    int32_t GetInt(int32_t index, int32_t scale = 0) const;
    double GetReal(int32_t index, double scale = 0.0) const;
    // Stored as given, no clamping; only for int, pct, bool, seed, angle,
    // opt, color and double parameters.
    void SetInt(int32_t index, int32_t value);
    void SetReal(int32_t index, double value);

    // The attribute's value (key ASCII case-insensitive), else the fallback.
    String GetAttribute(int32_t index, const char* key, const char* fallback = nullptr) const;
    String GetValueText(int32_t index) const;
    // "name=value" lines for the parameters named in the selection ('|'
    // separated, case-insensitive; null for all), gui labels left out.
    String GetText(const char* selection = nullptr) const;

    const String& GetDefinitions() const { return m_definitions; }
    // The serialised values: the definition text with its NUL, then each
    // value in declaration order, little-endian.
    const ByteBuffer& GetValueBlock() const { return m_values; }

private:
    const uint8_t* ValueAt(int32_t index) const;
    uint8_t* MutableValueAt(int32_t index);
    int32_t ReadInt32(int32_t index, int32_t slot = 0) const;
    const String* FindAttribute(int32_t index, const char* key) const;
    int32_t IntAttribute(int32_t index, const char* key, int32_t fallback) const;
    double RealAttribute(int32_t index, const char* key, double fallback) const;
    // Works out where each value starts; the layout never changes after Load.
    void ComputeOffsets();

    ByteBuffer m_values;
    String m_definitions;
    std::vector<int32_t> m_types;
    Strings m_names;
    DynList<Strings> m_attributeNames;
    DynList<Strings> m_attributeValues;
    std::vector<uint64_t> m_offsets;  // of each value in the value block
};
