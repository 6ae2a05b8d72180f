#include "libs/wxkr/numbertext.h"

#include "libs/wxkr/translate.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <iterator>
#include <string>
#include <system_error>

namespace {

wxString s_separator;

// More decimals than a double can hold change nothing; the padding limit only
// keeps an absurd request from exhausting memory.
constexpr int kMostDecimals = 1100;
constexpr int kMostDigits = 4096;

// printf's "%.Nf" in the C locale.
std::string FixedPoint(double value, int decimals) {
    std::string text(400 + decimals, '\0');
    for (;;) {
        const std::to_chars_result r =
            std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
        if (r.ec == std::errc()) {
            text.resize(r.ptr - text.data());
            return text;
        }
        text.resize(text.size() * 2);
    }
}

bool IsCBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole text as a number with a point, as the C library's parser reads it
// in the C locale, less its special forms.
bool ParsePointForm(const std::string& text, double& value) {
    size_t i = 0;
    while (i < text.size() && IsCBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Digits or a point and a digit must follow: no "nan", "inf" or sign runs.
    if (i >= text.size()) return false;
    if (!IsDigit(text[i]) && !(text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1])))
        return false;
    // Hexadecimal forms stop at the "x" and fail as text left over.
    double number;
    const char* end = text.data() + text.size();
    const std::from_chars_result r =
        std::from_chars(text.data() + i, end, number, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(number)) return false;
    value = negative ? -number : number;
    return true;
}

}  // namespace

wxString GetDecimalSeparator() {
    if (!s_separator.empty()) return s_separator;
    const lconv* conv = std::localeconv();
    if (!conv || !conv->decimal_point || !*conv->decimal_point) return ".";
    const wxString separator(conv->decimal_point, wxConvLibc);
    return separator.empty() ? wxString(".") : separator;
}

void SetDecimalSeparator(const wxString& separator) { s_separator = separator; }

wxString FormatNumberEx(double value, int minDigits, int minDecimals, int maxDecimals,
                        bool pointForm) {
    // Nudge away from zero so that a half printed in binary as x.4999... still
    // rounds outwards; tiny values print as plain zero.
    if (value < -1e-12)
        value -= 1e-12;
    else if (value > 1e-12)
        value += 1e-12;
    else
        value = 0.0;

    std::string text = FixedPoint(value, std::clamp(maxDecimals, 0, kMostDecimals));
    if (std::isfinite(value)) {
        const size_t start = text[0] == '-' ? 1 : 0;
        size_t digits = 0;
        while (start + digits < text.size() && IsDigit(text[start + digits])) ++digits;
        if (static_cast<int>(digits) < std::min(minDigits, kMostDigits))
            text.insert(start, static_cast<size_t>(std::min(minDigits, kMostDigits)) - digits, '0');

        const size_t point = text.find('.');
        if (point != std::string::npos) {
            const size_t keep = static_cast<size_t>(std::max(minDecimals, 0));
            while (text.size() - point - 1 > keep && text.back() == '0') text.pop_back();
            if (text.size() - point - 1 == 0) text.pop_back();
        }
    }

    wxString result = wxString::FromAscii(text.c_str());
    if (!pointForm) result.Replace(".", GetDecimalSeparator());
    return result;
}

wxString FormatNumber(double value, int minDigits, int minDecimals, int maxDecimals) {
    return FormatNumberEx(value, minDigits, minDecimals, maxDecimals, false);
}

wxString FormatNumberC(double value, int minDigits, int minDecimals, int maxDecimals) {
    return FormatNumberEx(value, minDigits, minDecimals, maxDecimals, true);
}

bool StringToDouble(const wxString& text, double& value) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string point(utf8.data(), utf8.length());
    if (ParsePointForm(point, value)) return true;

    const wxString separator = GetDecimalSeparator();
    if (separator == ".") return false;
    // In the locale's form a point is no separator.
    if (text.Contains(".")) return false;
    wxString converted = text;
    converted.Replace(separator, ".");
    const wxScopedCharBuffer local = converted.utf8_str();
    return ParsePointForm(std::string(local.data(), local.length()), value);
}

wxString FormatByteSize(uint64_t bytes) {
    static const struct {
        const wchar_t* name;
        double divisor;
    } kUnits[] = {{L"bytes", 1.0},
                  {L"KB", 1024.0},
                  {L"MB", 1048576.0},
                  {L"GB", 1073741824.0},
                  {L"TB", 1099511627776.0}};
    const double count = static_cast<double>(bytes);
    size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && kUnits[unit + 1].divisor <= count) ++unit;
    return wxString::Format("%s %s", FormatNumber(count / kUnits[unit].divisor, 1, 0, 2),
                            wxString(Translate(kUnits[unit].name)));
}
