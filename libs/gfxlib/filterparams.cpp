/*
 * Parses a filter's parameter definition text into typed, named parameters with key=value
 * attributes. Their current values are kept in one byte block, which the code reads with clamping
 * and scaling, writes, and renders as text. ParseDefinitions fills the per-parameter type, name
 * and attribute lists. Load calls it, writes the definition text and each parameter's default into
 * m_values, then runs ComputeOffsets to record where each value starts. Every value accessor goes
 * through ValueAt, so Load must run before values can be read or set, and an offset of 0 means the
 * parameter has no stored value.
 */
#include "libs/gfxlib/filterparams.h"

#include <cmath>
#include <cstring>

#include "base/random.h"
#include "base/threads.h"

namespace {

// A parameter's type is its keyword's position in this list; a keyword not in the list gives
// kParamUnknown.
const char* const kKeywords[] = {"int",    "pct", "bool", "seed", "angle",       "opt",       "color",
                                 "double", "pos", "font", "text", "aspectratio", "histogram", "gui_label"};

// Hosts load parameters on job threads; the generator is shared.
IxaThreadLock s_seedLock("fp::seed");
// A function-local static, so the generator is built on first use and shared by all FilterParams
// objects.
Random& SeedGenerator() {
    static Random generator;
    return generator;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends raw native bytes at size and advances size. If the resize fails, nothing is written and
// size stays put, and the same holds for PutDouble and PutText.
void PutInt32(ByteBuffer& buffer, uint64_t& size, int32_t value) {
    if (!buffer.Resize(size + 4)) return;
    std::memcpy(buffer.Data() + size, &value, 4);
    size += 4;
}

void PutDouble(ByteBuffer& buffer, uint64_t& size, double value) {
    if (!buffer.Resize(size + 8)) return;
    std::memcpy(buffer.Data() + size, &value, 8);
    size += 8;
}

// Writes the text together with its NUL terminator, so readers can find its end with StrLen.
void PutText(ByteBuffer& buffer, uint64_t& size, const char* text) {
    const uint64_t n = StrLen(text) + 1;
    if (!buffer.Resize(size + n)) return;
    std::memcpy(buffer.Data() + size, text ? text : "", n);
    size += n;
}

int32_t GetInt32At(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

double GetDoubleAt(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// A double truncated toward zero, saturated to 32 bits; NaN gives 0.
int32_t TruncateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

struct AspectRatio {
    double ratio;
    int32_t orientation;
};

// "1.5|Portrait" gives ratio 1.5 and orientation 1. Only the first letter of the second piece
// counts, and OR with 0x20 makes it lower case: p gives 1, l gives 2, and anything else gives 0.
AspectRatio ParseAspectRatio(const char* text) {
    Strings pieces;
    pieces.Split(text, "|");
    AspectRatio a{1.0, 0};
    if (pieces.Count() > 0) a.ratio = ParseParamReal(pieces[0].c_str());
    if (pieces.Count() > 1) {
        const char c = static_cast<char>(pieces[1][0] | 0x20);
        a.orientation = c == 'p' ? 1 : c == 'l' ? 2 : 0;
    }
    return a;
}

String FormatDouble(double v) { return String::FromDouble(v, ".0.7"); }

}  // namespace

// Parses as decimal, or as hex after "0x" or '#'. It stops at the first character that does not
// fit and ignores the rest. Examples: "0x1F" and "#1f" give 31, "12abc" gives 12, "-12" gives -12.
// Null or empty text gives 0, and "yes"/"true" give 1 in any case.
int32_t ParseParamInt(const char* text) {
    if (!text || !*text) return 0;
    if (!StrCompareNoCase(text, "false") || !StrCompareNoCase(text, "no")) return 0;
    if (!StrCompareNoCase(text, "true") || !StrCompareNoCase(text, "yes")) return 1;
    // Unsigned arithmetic: the value wraps in 32 bits like the stored texts expect.
    uint32_t value = 0;
    bool negative = false, hex = false;
    const char* p = text;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    for (; *p; ++p) {
        const char c = *p;
        if (c == '#') {
            // A second '#' ends the number.
            if (hex) break;
            hex = true;
        } else if (c == '0' && (p[1] == 'x' || p[1] == 'X')) {
            hex = true;
            ++p;
        } else if (c >= '0' && c <= '9') {
            value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            value = value * 16u + static_cast<uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            value = value * 16u + static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Skips leading blanks and one sign, and accepts '.' or ',' as the single decimal separator.
// Example: "3,25" gives mantissa 325 with 2 fraction digits, and 325 / 1e2 = 3.25.
double ParseParamReal(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Up to 18 digits exactly in 64 bits; beyond that the value goes on in
    // double and further fraction digits no longer matter.
    constexpr int kExactDigits = 18;
    uint64_t mantissa = 0;
    double big = 0.0;
    int digits = 0, fractionDigits = 0;
    bool separator = false;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (digits < kExactDigits) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                ++digits;
                if (separator) ++fractionDigits;
                if (digits == kExactDigits) big = static_cast<double>(mantissa);
            } else if (!separator) {
                // Integer digits past the 18th keep scaling the double; fraction digits past that
                // point are dropped.
                big = big * 10.0 + (c - '0');
            }
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    double value = digits < kExactDigits ? static_cast<double>(mantissa) : big;
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    // fractionDigits can never exceed digits, which stops at 18, so the index stays inside the 19
    // powers.
    value /= kPowers[fractionDigits];
    return negative ? -value : value;
}

// Puts a backslash before '=', ';', '|' and '\' and turns a newline into the two characters \n.
// Example: "a=b|c" becomes "a\=b\|c".
String EscapeParamText(const char* text) {
    String out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == '=' || c == ';' || c == '|' || c == '\\') {
            out.Append('\\');
            out.Append(c);
        } else if (c == '\n') {
            out.Append("\\n");
        } else {
            out.Append(c);
        }
    }
    return out;
}

FilterParams::~FilterParams() {
    // Frees the per-parameter Strings that ParseDefinitions allocated with new.
    m_attributeNames.DeleteAll();
    m_attributeValues.DeleteAll();
}

// Tokens are separated by ';' and each is split at its first space or '='. A space starts a new
// parameter, such as "int Radius". An '=' adds an attribute to the latest parameter, such as
// "min=0". Example: "int Radius; min=0; max=50" gives one int parameter named Radius with
// attributes min and max. Keys are lowercased; tokens with neither separator are skipped.
void FilterParams::ParseDefinitions(const char* definitions) {
    m_types.clear();
    m_names.Clear();
    m_attributeNames.DeleteAll();
    m_attributeValues.DeleteAll();
    m_offsets.clear();
    m_definitions = definitions ? definitions : "";

    String rest = m_definitions.Trim();
    while (!rest.IsEmpty()) {
        const int semicolon = rest.FindChar(';');
        String token = semicolon < 0 ? rest : rest.Left(semicolon);
        token = token.Trim();
        rest = semicolon < 0 ? String() : rest.DropLeft(semicolon + 1).Trim();

        int split = -1;
        for (int i = 0; token[i]; ++i) {
            if (token[i] == ' ' || token[i] == '=') {
                split = i;
                break;
            }
        }
        if (split < 0) continue;
        String key = token.Left(split);
        if (!key.IsEmpty()) key = key.Lower();
        String value = token.DropLeft(split + 1).TrimLeft();
        if (token[split] == '=') {
            // An attribute that comes before any parameter has no owner and is dropped.
            if (m_attributeNames.IsEmpty()) continue;
            m_attributeNames.Last()->Add(key);
            m_attributeValues.Last()->Add(value);
        } else {
            int32_t type = kParamUnknown;
            for (int32_t k = 0; k < static_cast<int32_t>(std::size(kKeywords)); ++k) {
                if (key == kKeywords[k]) {
                    type = k;
                    break;
                }
            }
            m_types.push_back(type);
            m_names.Add(value);
            // Each parameter gets its own attribute lists, even if empty, so FindAttribute can
            // index them by parameter position.
            m_attributeNames.Append(new Strings);
            m_attributeValues.Append(new Strings);
        }
    }
}

// The block starts with the definition text, then holds each value in parameter order. Integer
// types take 4 bytes; double takes 8; pos takes two int32s; font takes a 1 marker, a face text and
// four int32s; text is NUL-terminated; aspect ratio takes a double and an int32; histogram takes
// four int32s. Unknown types and GUI labels write nothing.
void FilterParams::Load(const char* definitions) {
    ParseDefinitions(definitions);
    m_values.Free();
    uint64_t size = 0;
    PutText(m_values, size, m_definitions.c_str());
    for (int32_t i = 0; i < GetCount(); ++i) {
        const String* defText = FindAttribute(i, "def");
        const bool hasDef = defText != nullptr;
        const String def = hasDef ? *defText : String();
        switch (m_types[i]) {
            case kParamInt:
            case kParamPct:
            case kParamBool:
            case kParamAngle:
            case kParamOpt:
            case kParamColor: PutInt32(m_values, size, hasDef ? ParseParamInt(def.c_str()) : 0); break;
            case kParamSeed: {
                IxaThreadLocker lock(s_seedLock, __LINE__, __FILE__);
                // A seed parameter ignores its "def" attribute and takes a fresh number from the
                // shared generator, under the lock.
                PutInt32(m_values, size, static_cast<int32_t>(SeedGenerator().Next()));
                break;
            }
            case kParamDouble: PutDouble(m_values, size, hasDef ? ParseParamReal(def.c_str()) : 0.0); break;
            case kParamPos: {
                int32_t x = 32768, y = 32768;
                if (hasDef) {
                    Strings pieces;
                    pieces.Split(def.c_str(), "|");
                    // A single piece sets both coordinates, so def "10" gives (10,10) and "10|20"
                    // gives (10,20). Without a def, both are 32768.
                    x = y = pieces.Count() > 0 ? ParseParamInt(pieces[0].c_str()) : 0;
                    if (pieces.Count() > 1) y = ParseParamInt(pieces[1].c_str());
                }
                PutInt32(m_values, size, x);
                PutInt32(m_values, size, y);
                break;
            }
            case kParamFont: {
                const String* color = FindAttribute(i, "color");
                PutInt32(m_values, size, 1);
                PutText(m_values, size, "Arial");
                PutInt32(m_values, size, 25);
                PutInt32(m_values, size, color ? ParseParamInt(color->c_str()) : 0xFFFFFF);
                PutInt32(m_values, size, 0);
                PutInt32(m_values, size, 0);
                break;
            }
            case kParamText: PutText(m_values, size, hasDef ? def.c_str() : "Text"); break;
            case kParamAspectRatio: {
                const AspectRatio a = ParseAspectRatio(hasDef ? def.c_str() : "1.0|A");
                PutDouble(m_values, size, a.ratio);
                PutInt32(m_values, size, a.orientation);
                break;
            }
            case kParamHistogram:
                PutInt32(m_values, size, 1);
                PutInt32(m_values, size, 0);
                PutInt32(m_values, size, 128);
                PutInt32(m_values, size, 255);
                break;
            default: break;
        }
    }
    ComputeOffsets();
}

// Must match the layout written by Load byte for byte, since each offset is found by skipping the
// values before it.
void FilterParams::ComputeOffsets() {
    m_offsets.assign(static_cast<size_t>(GetCount()), 0);
    const uint8_t* data = m_values.Data();
    const uint64_t size = m_values.Size();
    if (!data || !size) return;
    // Walks the serialised layout; a value that would run past the block's
    // end (it cannot, the block was written by Load) stops the walk.
    uint64_t at = StrLen(reinterpret_cast<const char*>(data)) + 1;
    auto skipText = [&]() {
        while (at < size && data[at]) ++at;
        ++at;
    };
    for (int32_t i = 0; i < GetCount() && at <= size; ++i) {
        // Unknown types and GUI labels keep offset 0 and take no space.
        if (m_types[i] != kParamUnknown && m_types[i] != kParamGuiLabel) m_offsets[i] = at;
        switch (m_types[i]) {
            case kParamInt:
            case kParamPct:
            case kParamBool:
            case kParamSeed:
            case kParamAngle:
            case kParamOpt:
            case kParamColor: at += 4; break;
            case kParamDouble:
            case kParamPos: at += 8; break;
            case kParamFont:
                // Only a font whose marker is 1 carries a face text and four more int32s. Any
                // other marker takes 4 bytes.
                if (at + 4 <= size && GetInt32At(data + at) == 1) {
                    at += 4;
                    skipText();
                    at += 16;
                } else {
                    at += 4;
                }
                break;
            case kParamText: skipText(); break;
            case kParamAspectRatio: at += 12; break;
            case kParamHistogram: at += 16; break;
            default: break;
        }
    }
}

int32_t FilterParams::Find(const char* name) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (m_names[i].EqualsNoCase(name)) return i;
    return -1;
}

String FilterParams::GetName(int32_t index) const {
    return index >= 0 && index < GetCount() ? m_names[index] : String();
}

int32_t FilterParams::GetType(int32_t index) const {
    return index >= 0 && index < GetCount() ? m_types[index] : kParamUnknown;
}

// The returned pointer points into m_values and is only good until the next Load.
const uint8_t* FilterParams::ValueAt(int32_t index) const {
    // Offset 0 (inside the definition text): the value was never written.
    if (index < 0 || index >= static_cast<int32_t>(m_offsets.size()) || m_offsets[index] == 0) return nullptr;
    return m_values.Data() + m_offsets[index];
}

uint8_t* FilterParams::MutableValueAt(int32_t index) {
    return const_cast<uint8_t*>(ValueAt(index));
}

int32_t FilterParams::ReadInt32(int32_t index, int32_t slot) const {
    const uint8_t* p = ValueAt(index);
    return p ? GetInt32At(p + 4 * slot) : 0;
}

const String* FilterParams::FindAttribute(int32_t index, const char* key) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    const Strings& keys = *m_attributeNames[index];
    for (int64_t k = 0; k < keys.Count(); ++k)
        if (keys[k].EqualsNoCase(key)) return &(*m_attributeValues[index])[k];
    return nullptr;
}

String FilterParams::GetAttribute(int32_t index, const char* key, const char* fallback) const {
    const String* value = FindAttribute(index, key);
    return value ? *value : String(fallback);
}

int32_t FilterParams::IntAttribute(int32_t index, const char* key, int32_t fallback) const {
    const String* v = FindAttribute(index, key);
    return v ? ParseParamInt(v->c_str()) : fallback;
}

double FilterParams::RealAttribute(int32_t index, const char* key, double fallback) const {
    const String* v = FindAttribute(index, key);
    return v ? ParseParamReal(v->c_str()) : fallback;
}

// Returns 0 for a parameter with no stored value or a type that has no integer reading. With scale
// 0 the clamped value is returned as is; otherwise it is mapped onto 0..scale across the range.
int32_t FilterParams::GetInt(int32_t index, int32_t scale) const {
    if (!ValueAt(index)) return 0;
    const int32_t stored = ReadInt32(index);
    switch (m_types[index]) {
        case kParamInt: {
            const int64_t lo = IntAttribute(index, "min", 0), hi = IntAttribute(index, "max", 100);
            int64_t v = stored;
            // min and max default to 0 and 100. If max is below min, no clamping is done. Example:
            // min 0, max 50, stored 25, scale 1000 gives 25 * 1000 / 50 = 500.
            if (hi >= lo) v = v < lo ? lo : v > hi ? hi : v;
            // 64 bits: (value - min) x scale overflows 32 bits on wide ranges.
            if (scale != 0 && lo < hi) v = (v - lo) * scale / (hi - lo);
            return static_cast<int32_t>(v);
        }
        case kParamOpt: {
            const int32_t lo = IntAttribute(index, "min", 0), hi = IntAttribute(index, "max", 100);
            if (hi >= lo) return stored < lo ? lo : stored > hi ? hi : stored;
            return stored;
        }
        case kParamPct: {
            const int64_t v = stored < 0 ? 0 : stored > 100 ? 100 : stored;
            // Example: stored 40 with scale 255 gives 40 * 255 / 100 = 102.
            return scale != 0 ? static_cast<int32_t>(v * scale / 100) : static_cast<int32_t>(v);
        }
        case kParamBool: return stored != 0 ? 1 : 0;
        case kParamSeed:
        case kParamColor: return stored;
        case kParamAngle: {
            // C++ remainder keeps the sign, so -30 gives -30 and becomes 330.
            int64_t v = stored % 360;
            return static_cast<int32_t>(v < 0 ? v + 360 : v);
        }
        // The double is clamped to its min/max but not scaled, then truncated toward zero.
        case kParamDouble: return TruncateToInt32(GetReal(index, 0.0));
        default: return 0;
    }
}

// Bool, seed, opt and colour return their integer reading unscaled. Int, pct, angle and double are
// clamped to their range and mapped onto 0..scale when |scale| > 1e-8 and the range is not empty.
// Example: a double with min 0, max 2, value 0.5 and scale 100 gives 25.
double FilterParams::GetReal(int32_t index, double scale) const {
    const uint8_t* p = ValueAt(index);
    if (!p) return 0.0;
    double v, lo, hi;
    switch (m_types[index]) {
        case kParamBool:
        case kParamSeed:
        case kParamOpt:
        case kParamColor: return GetInt(index, 0);
        case kParamInt:
            v = GetInt(index, 0);
            lo = IntAttribute(index, "min", 0);
            hi = IntAttribute(index, "max", 100);
            break;
        case kParamPct:
            v = GetInt(index, 0);
            lo = 0.0;
            hi = 100.0;
            break;
        case kParamAngle:
            v = GetInt(index, 0);
            lo = 0.0;
            hi = 360.0;
            break;
        case kParamDouble:
            v = GetDoubleAt(p);
            lo = RealAttribute(index, "min", 0.0);
            // A double's range defaults to 0..1, unlike int's 0..100.
            hi = RealAttribute(index, "max", 1.0);
            break;
        default: return 0.0;
    }
    if (hi >= lo) v = v < lo ? lo : v > hi ? hi : v;
    if (std::fabs(scale) > 1e-8 && hi > lo) return (v - lo) * scale / (hi - lo);
    return v;
}

void FilterParams::SetInt(int32_t index, int32_t value) {
    uint8_t* p = MutableValueAt(index);
    if (!p) return;
    const int32_t type = m_types[index];
    // The raw value is stored without clamping; the getters clamp when they read. Types outside
    // these ranges, and parameters with no stored value, are left unchanged.
    if (type >= kParamInt && type <= kParamColor)
        std::memcpy(p, &value, 4);
    else if (type == kParamDouble)
        SetReal(index, value);
}

void FilterParams::SetReal(int32_t index, double value) {
    uint8_t* p = MutableValueAt(index);
    if (!p) return;
    const int32_t type = m_types[index];
    if (type >= kParamInt && type <= kParamColor) {
        // Truncated toward zero and saturated, so 2.9 is stored as 2 and 1e12 as 2147483647.
        const int32_t v = TruncateToInt32(value);
        std::memcpy(p, &v, 4);
    } else if (type == kParamDouble) {
        std::memcpy(p, &value, 8);
    }
}

String FilterParams::GetValueText(int32_t index) const {
    const uint8_t* p = ValueAt(index);
    if (!p) return String();
    switch (m_types[index]) {
        case kParamInt:
        case kParamPct:
        case kParamBool:
        case kParamSeed:
        case kParamAngle: return String(GetInt(index, 0));
        case kParamOpt: {
            Strings items;
            items.Split(GetAttribute(index, "items").c_str(), "|");
            const int32_t k = GetInt(index, 0);
            // The clamped index picks an entry from the '|'-separated "items" attribute. An index
            // outside that list gives an empty text.
            return k >= 0 && k < items.Count() ? EscapeParamText(items[k].c_str()) : String();
        }
        case kParamColor: return "#" + String::FromHex(static_cast<uint32_t>(ReadInt32(index)), true);
        case kParamDouble: return FormatDouble(GetReal(index, 0.0));
        case kParamPos: return String(ReadInt32(index, 0)) + "|" + String(ReadInt32(index, 1));
        case kParamFont: {
            String face = "Arial";
            int32_t size = 25, color = 0xFFFFFF, a = 0, b = 0;
            // If the marker is not 1, the defaults above are printed, giving
            // "FONTv1|Arial|25|#..." with the default colour.
            if (GetInt32At(p) == 1) {
                const char* name = reinterpret_cast<const char*>(p + 4);
                face = name;
                const uint8_t* q = p + 4 + StrLen(name) + 1;
                size = GetInt32At(q);
                color = GetInt32At(q + 4);
                a = GetInt32At(q + 8);
                b = GetInt32At(q + 12);
            }
            String out = "FONTv1|";
            out += face;
            out += "|";
            out += String(size);
            for (const int32_t v : {color, a, b}) {
                out += "|#";
                out += String::FromHex(static_cast<uint32_t>(v), true);
            }
            return out;
        }
        case kParamText: return EscapeParamText(reinterpret_cast<const char*>(p));
        case kParamAspectRatio: {
            const int32_t orientation = GetInt32At(p + 8);
            String out = FormatDouble(GetDoubleAt(p));
            out += orientation == 1 ? "|P" : orientation == 2 ? "|L" : "|A";
            // The whole text is escaped, so ratio 1.5 with portrait orientation comes out with its
            // separator escaped, as "...\|P".
            return EscapeParamText(out.c_str());
        }
        case kParamHistogram:
            return String(GetInt32At(p)) + "|" + String(GetInt32At(p + 4)) + "|" + String(GetInt32At(p + 8)) +
                   "|" + String(GetInt32At(p + 12));
        default: return String();
    }
}

// Gives one "name=value" line per parameter, joined with newlines, with names escaped and GUI
// labels left out. A null selection takes every parameter; otherwise only names in the
// '|'-separated selection are included.
String FilterParams::GetText(const char* selection) const {
    Strings wanted;
    if (selection) wanted.Split(selection, "|");
    Strings lines;
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (m_types[i] == kParamGuiLabel) continue;
        if (selection && wanted.Find(m_names[i].c_str(), 0, false) < 0) continue;
        lines.Add(EscapeParamText(m_names[i].c_str()) + "=" + GetValueText(i));
    }
    return lines.Join("\n");
}
