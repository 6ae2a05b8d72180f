// Number texts and positional formatting. Nothing here consults the locale:
// std::to_chars always writes "." as the decimal point.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

// Texts longer than this have no defined form and come out empty.
constexpr int kWorkArea = 512;
// Spec fields and placeholder numbers saturate here, far beyond any usable value.
constexpr int kMaxNumber = 1 << 20;

// None prints no plus. Positive prints '+' only above zero. NonNegative also prints it for zero.
enum class Plus { None, Positive, NonNegative };

// With no spec: at least one integer digit and up to five decimals, with trailing zeros dropped.
struct DoubleSpec {
    int minInt = 1;
    int minDec = 0;
    int maxDec = 5;
    Plus plus = Plus::None;
};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal run at p and leaves p just after it. Each step clamps at kMaxNumber, so
// "99999999" gives 1048576 instead of overflowing int.
int ReadNumber(const char*& p) {
    int value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > kMaxNumber) value = kMaxNumber;
    }
    return value;
}

// Reads an optional "+" or "++", then up to three numbers split by dots. Other characters are
// skipped, and a third dot ends the spec. A lone middle number sets the maximum decimals. With the
// third number present, the middle one is the minimum and the larger of the two is the maximum. So
// "3.2" gives minInt 3 and maxDec 2, and "1.4.2" gives minDec 4 and maxDec 4.
DoubleSpec ReadDoubleSpec(const char* spec) {
    DoubleSpec r;
    if (!spec || !*spec) return r;
    const char* p = spec;
    if (p[0] == '+' && p[1] == '+') {
        r.plus = Plus::NonNegative;
        p += 2;
    } else if (p[0] == '+') {
        r.plus = Plus::Positive;
        ++p;
    }
    int field[3] = {0, 0, 0};
    bool present[3] = {false, false, false};
    int k = 0;
    while (*p) {
        if (*p == '.') {
            if (++k == 3) break;
            ++p;
        } else if (IsDigit(*p)) {
            field[k] = ReadNumber(p);
            present[k] = true;
        } else {
            ++p;
        }
    }
    if (present[0]) r.minInt = field[0];
    if (present[1] && present[2]) {
        r.minDec = field[1];
        r.maxDec = field[1] > field[2] ? field[1] : field[2];
    } else if (present[1]) {
        r.maxDec = field[1];
    } else if (present[2]) {
        r.maxDec = field[2];
    }
    return r;
}

// Rounded half away from zero to a 32-bit integer.
String FromDoubleNoDecimals(double value, const DoubleSpec& spec) {
    // Adds or subtracts one half before truncating, so 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::trunc(value >= 0 ? value + 0.5 : value - 0.5);
    // NaN fails both comparisons, so it lands here along with out-of-range values and an oversized
    // minInt; all of these give an empty text.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0) || spec.minInt >= kWorkArea) return String();
    const int32_t n = static_cast<int32_t>(rounded);
    const String decimal(n);
    // Skips the minus so padding goes between the sign and the digits: -7 with minInt 3 gives
    // "-007".
    const char* digits = decimal.c_str() + (n < 0 ? 1 : 0);
    const int count = static_cast<int>(StrLen(digits));

    std::string out;
    if (n < 0)
        out += '-';
    else if ((spec.plus == Plus::Positive && n > 0) || spec.plus == Plus::NonNegative)
        out += '+';
    if (spec.minInt > count) out.append(static_cast<size_t>(spec.minInt - count), '0');
    out += digits;
    return String(out.c_str());
}

}  // namespace

String String::FromHex(uint64_t value, bool upper) {
    // Digits are written backwards from the end of the buffer. The do-while makes 0 print as "0".
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[17];
    int n = 16;
    digits[n] = 0;
    do {
        digits[--n] = digitSet[value & 15];
        value >>= 4;
    } while (value);
    return String(digits + n);
}

String String::FromDouble(double value, const char* specText) {
    const DoubleSpec spec = ReadDoubleSpec(specText);
    if (spec.maxDec == 0) return FromDoubleNoDecimals(value, spec);

    // The nudge makes halves that sit just below in binary round up, and
    // prints tiny values and negative zero without a sign.
    double v = 0;
    // Values within 1e-10 of zero leave v as positive zero.
    if (value > 1e-10)
        v = value + 1e-10;
    else if (value < -1e-10)
        v = value - 1e-10;

    char fixed[kWorkArea];
    // Fails only when the text does not fit the work area, such as a spec asking for 600 decimals;
    // the result is then empty.
    const auto [end, ec] = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed, spec.maxDec);
    if (ec != std::errc()) return String();
    std::string text(fixed, end);

    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    size_t point = text.find('.');
    size_t intDigits = point == std::string::npos ? text.size() : point;
    const size_t minInt = static_cast<size_t>(spec.minInt);
    // Refuses padding that would run past the work area.
    if (minInt + text.size() >= kWorkArea) return String();
    if (intDigits < minInt) {
        text.insert(0, minInt - intDigits, '0');
        intDigits = minInt;
    }
    // Drops leading zeros beyond minInt, so with minInt 0 the value 0.5 prints as ".5".
    while (intDigits > minInt && text[0] == '0' && text.size() > 1) {
        text.erase(0, 1);
        --intDigits;
    }
    point = text.find('.');
    if (point != std::string::npos) {
        const size_t minDec = static_cast<size_t>(spec.minDec);
        size_t decimals = text.size() - point - 1;
        // Trailing zeros are dropped down to minDec, and a point with no decimals left goes too.
        // With spec "1.2.4", 3.1 prints as "3.10" and 3 prints as "3.00".
        while (decimals > minDec && text.back() == '0') {
            text.pop_back();
            --decimals;
        }
        if (!decimals) text.pop_back();
    }
    // The sign test uses v, so tiny values already folded to zero count as zero.
    if ((spec.plus == Plus::Positive && v > 0) || (spec.plus == Plus::NonNegative && v >= 0)) text.insert(0, 1, '+');
    if (negative) text.insert(0, 1, '-');
    return String(text.c_str());
}

// ---- Positional formatting

namespace {

// One "%" placeholder: optional blanks, an optional sign, a number, an optional ":" spec, then a
// type character.
struct Placeholder {
    int number = 0;         // -1 for a number written with "-"
    char spec[16] = {};     // conversion spec, at most 15 characters kept
    char type = 0;          // 0 when the end of the format cut the placeholder off
    const char* afterNumber = nullptr;
    const char* next = nullptr;  // after the type letter
};

// p points at a "%" that does not start "%%".
Placeholder ReadPlaceholder(const char* p) {
    Placeholder ph;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    // A minus makes the number -1. That number is never bound, so the placeholder prints nothing.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    ph.number = ReadNumber(p);
    if (negative) ph.number = -1;
    ph.afterNumber = p;
    if (*p == ':') {
        ++p;
        size_t n = 0;
        // Spec characters are digits, '+' and '.'. Any past the fifteenth are read but dropped.
        for (; IsDigit(*p) || *p == '+' || *p == '.'; ++p)
            if (n < sizeof ph.spec - 1) ph.spec[n++] = *p;
    }
    // The type is whatever character follows, letter or not.
    if (*p) ph.type = *p++;
    ph.next = p;
    return ph;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// These types, in either case, take the next argument. Any other type binds its number to the
// current argument without moving past it, and prints nothing.
bool ConsumesArgument(char type) {
    switch (LowerAscii(type)) {
        case 'c': case 'f': case 'h': case 'i': case 's': return true;
        default: return false;
    }
}

using Arg = String::FormatArg;

bool ReadInteger(const Arg& a, int64_t& out) {
    switch (a.kind) {
        case Arg::Kind::Char: out = a.c; return true;
        case Arg::Kind::Int: out = a.i; return true;
        case Arg::Kind::UInt: out = a.u; return true;
        case Arg::Kind::Double:
            // Doubles outside about ±9.2e18, and NaN, are refused; others are truncated toward
            // zero.
            if (!(a.d > -9.2e18 && a.d < 9.2e18)) return false;
            out = static_cast<int64_t>(a.d);
            return true;
        default: return false;
    }
}

bool ReadDouble(const Arg& a, double& out) {
    int64_t n;
    if (a.kind == Arg::Kind::Double)
        out = a.d;
    else if (ReadInteger(a, n))
        out = static_cast<double>(n);
    else
        return false;
    return true;
}

void AppendArgument(std::string& out, const Placeholder& ph, const Arg& a) {
    int64_t n = 0;
    double d = 0;
    switch (LowerAscii(ph.type)) {
        case 'c':
            // A character value of zero adds nothing.
            if (ReadInteger(a, n) && static_cast<char>(n)) out += static_cast<char>(n);
            break;
        case 'f':
            if (ReadDouble(a, d)) out += String::FromDouble(d, ph.spec).c_str();
            break;
        case 'h':
            if (ReadInteger(a, n)) {
                // Only the low 32 bits are shown, in upper case, left-padded with zeros to the
                // spec's width: 255 with spec "4" gives "00FF".
                const String hex = String::FromHex(static_cast<uint32_t>(n), true);
                const char* cursor = ph.spec;
                const int64_t width = ParseInt(cursor);
                const int64_t length = static_cast<int64_t>(hex.Length());
                if (width > length) out.append(static_cast<size_t>(width - length), '0');
                out += hex.c_str();
            }
            break;
        case 'i':
            // Truncated to 32 bits before printing.
            if (ReadInteger(a, n)) out += String(static_cast<int>(static_cast<int32_t>(n))).c_str();
            break;
        case 's':
            if (a.kind == Arg::Kind::Text && a.s) out += a.s;
            break;
        default: break;
    }
}

}  // namespace

String String::FormatSlots(const char* format, const FormatArg* args, size_t count) {
    if (!format) return String();

    // Bind placeholder numbers to argument slots, one more number per pass.
    // A number k can only reach a supplied argument when k < count + (number
    // of placeholders), since each placeholder binds without consuming at
    // most once; larger numbers read no argument whatever the passes do, so
    // they ask for none (a huge number would otherwise run millions).
    int64_t limit = static_cast<int64_t>(count);
    // Counts every '%' character, so each "%%" adds two. This only raises the limit, so every
    // reachable number stays below it.
    for (const char* p = format; *p; ++p) limit += *p == '%';
    std::vector<size_t> bound;
    size_t cursor = 0;
    // Each pass scans the format in order and binds any placeholder whose number equals the count
    // bound so far, so several consecutive numbers can bind in one pass. For "%1s %0s" with A and
    // B, pass 0 binds 0 to A and notes the 1. Pass 1 binds 1 to B, giving "B A".
    for (size_t pass = 0;; ++pass) {
        bool another = false;
        for (const char* p = format; *p;) {
            if (*p != '%') {
                ++p;
                continue;
            }
            if (p[1] == '%') {
                p += 2;
                continue;
            }
            const Placeholder ph = ReadPlaceholder(p);
            const int64_t n = ph.number;
            const int64_t have = static_cast<int64_t>(bound.size());
            if (n == have) {
                // A cut-off placeholder ends the scan here, as it does in the output loop.
                if (!ph.type) break;
                bound.push_back(cursor);
                if (ConsumesArgument(ph.type)) ++cursor;
                p = ph.next;
            } else {
                // Only a number still ahead and below the limit asks for another pass.
                if (n < limit && n > have) another = true;
                p = ph.afterNumber;
            }
        }
        // A number absent from the format still takes an argument once the passes reach it. For
        // "%0s %2s" with A, B and C, pass 2 binds 1 to B, so the text reads "A C".
        if (bound.size() < pass) bound.push_back(cursor++);
        if (!another) break;
    }

    // Slots past the supplied arguments read this default-constructed argument.
    static const FormatArg kMissing;
    std::string out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* run = p;
            while (*p && *p != '%') ++p;
            out.append(run, p);
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        const Placeholder ph = ReadPlaceholder(p);
        if (!ph.type) break;
        p = ph.next;
        // Negative and unbound numbers still consume their placeholder text but print nothing.
        if (ph.number < 0 || static_cast<size_t>(ph.number) >= bound.size()) continue;
        const size_t slot = bound[static_cast<size_t>(ph.number)];
        AppendArgument(out, ph, slot < count ? args[slot] : kMissing);
    }
    return String(out.c_str());
}
