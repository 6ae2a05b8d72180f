// Number texts of the user interface (the locale's decimal separator) and of
// command lines and stored settings (always a point).
#pragma once

#include <wx/string.h>

#include <cstdint>

// Fixed-point text of a value nudged away from zero by 1e-12 (so halves round
// outwards), printed with maxDecimals decimals; the integer part padded with
// zeros to minDigits, trailing zeros dropped down to minDecimals and the
// separator dropped with the last decimal.
wxString FormatNumberEx(double value, int minDigits, int minDecimals, int maxDecimals,
                        bool pointForm);
// In the locale's form, for the user interface.
wxString FormatNumber(double value, int minDigits, int minDecimals, int maxDecimals);
// In point form, for command lines and stored settings.
wxString FormatNumberC(double value, int minDigits, int minDecimals, int maxDecimals);

// Parses a whole text as a decimal number with a point, else with the
// locale's decimal separator. Leading blanks and a sign are allowed; anything
// after the number, "nan", "inf" and hexadecimal forms are not.
bool StringToDouble(const wxString& text, double& value);

// The user-interface locale's decimal separator. Unset (the default), it is
// the C library's current locale's, which the user-interface language sets.
wxString GetDecimalSeparator();
// Sets the separator; an empty text goes back to the C library's.
void SetDecimalSeparator(const wxString& separator);

// A byte count in the largest unit not above it ("bytes", "KB", "MB", "GB",
// "TB", translated) with at most two decimals: "1.5 KB".
wxString FormatByteSize(uint64_t bytes);
