/*
 * Tests number text: FormatNumberC always writes a point, FormatNumber uses the separator set with
 * SetDecimalSeparator, StringToDouble parses with or without that separator, and FormatByteSize
 * scales byte counts. SeparatorScope changes the separator for one test and passes an empty string
 * back on exit, so the change does not outlast it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libs/wxkr/numbertext.h"

namespace {

// Sets the user-interface decimal separator for one test.
class SeparatorScope {
public:
    explicit SeparatorScope(const wxString& separator) { SetDecimalSeparator(separator); }
    ~SeparatorScope() { SetDecimalSeparator(wxString()); }
};

TEST(NumberTextTest, FormatNumberExamples) {
    struct Case {
        double value;
        int minDigits, minDecimals, maxDecimals;
        const char* text;
    };
    // Worked cases: 0.125 is exact in binary yet gives 0.13, so halves round away from zero. 99.96
    // to one decimal carries into 100 and drops the trailing zero. minDecimals 3 with maxDecimals
    // 2 gives 1.50, capped at the maximum. A negative maximum acts as zero. minDigits pads but
    // never cuts 12345. Tiny values and -0.0 print as 0 without a sign.
    const Case cases[] = {
        {2.5, 0, 0, 4, "2.5"},      {3, 0, 0, 4, "3"},         {3, 0, 2, 4, "3.00"},
        {7.25, 3, 0, 1, "007.3"},   {-0.5, 2, 0, 4, "-00.5"},  {1e-13, 0, 0, 4, "0"},
        {-1e-13, 0, 0, 4, "0"},     {-0.0, 0, 0, 4, "0"},      {0.125, 0, 0, 2, "0.13"},
        {-0.125, 0, 0, 2, "-0.13"}, {1234.5, 0, 0, 2, "1234.5"}, {99.96, 0, 0, 1, "100"},
        {5, 3, 0, 0, "005"},        {1.5, 0, 3, 2, "1.50"},    {12345, 2, 0, 2, "12345"},
        {0.1, 0, 0, -3, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumberC(c.value, c.minDigits, c.minDecimals, c.maxDecimals), c.text)
            << c.value << " " << c.minDigits << " " << c.minDecimals << " " << c.maxDecimals;

    // Values beyond 32 bits print all their digits.
    EXPECT_EQ(FormatNumberC(1e20, 0, 0, 2), "100000000000000000000");
    // One followed by 300 zeros is 301 digits, and the sign makes 302.
    EXPECT_EQ(FormatNumberC(-1e300, 0, 0, 0).length(), 302u);
    // Not-a-number fails every comparison with the nudge limits and prints as 0.
    EXPECT_EQ(FormatNumberC(std::numeric_limits<double>::quiet_NaN(), 3, 0, 2), "000");
    // Infinity keeps its sign and ignores the minimum digit padding.
    EXPECT_EQ(FormatNumberC(-std::numeric_limits<double>::infinity(), 3, 0, 2), "-inf");
}

TEST(NumberTextTest, SeparatorOfTheLocaleForm) {
    EXPECT_EQ(FormatNumber(1234.5, 0, 0, 2), "1234.5");  // the C locale
    SeparatorScope comma(",");
    EXPECT_EQ(FormatNumber(1234.5, 0, 0, 2), "1234,5");
    EXPECT_EQ(FormatNumber(-0.5, 2, 2, 4), "-00,50");
    // The C form keeps the point even while the comma scope is active.
    EXPECT_EQ(FormatNumberC(1234.5, 0, 0, 2), "1234.5");
    EXPECT_EQ(FormatNumberEx(1234.5, 0, 0, 2, false), "1234,5");
}

TEST(NumberTextTest, StringToDouble) {
    struct Case {
        const char* text;
        bool pointOk, commaOk;
        double value;
    };
    // Columns give the result with the point separator and with the comma separator. The comma
    // form still accepts a point ("2.5"), but "1.5,0" mixes them and fails. Leading blanks pass,
    // while a trailing blank fails. Text forms such as nan, inf, hex and out-of-range exponents
    // are refused.
    const Case cases[] = {
        {"2.5", true, true, 2.5},     {"2,5", false, true, 2.5},   {"  +1.5", true, true, 1.5},
        {"-7", true, true, -7},       {"1e3", true, true, 1000},   {".5", true, true, 0.5},
        {"5.", true, true, 5},        {"\t3", true, true, 3},      {"1,5e2", false, true, 150},
        {"2.5 ", false, false, 0},    {"", false, false, 0},       {"+", false, false, 0},
        {"abc", false, false, 0},     {"1.2.3", false, false, 0},  {"1,2,3", false, false, 0},
        {"1.5,0", false, false, 0},   {"nan", false, false, 0},    {"-inf", false, false, 0},
        {"infinity", false, false, 0}, {"0x1p3", false, false, 0}, {"0x10", false, false, 0},
        {"1e999", false, false, 0},   {"--1", false, false, 0},    {"+-1", false, false, 0},
    };
    for (const Case& c : cases) {
        double value = -99;
        EXPECT_EQ(StringToDouble(c.text, value), c.pointOk) << c.text;
        // A failed parse leaves the target at its sentinel -99.
        EXPECT_EQ(value, c.pointOk ? c.value : -99) << c.text;
    }
    SeparatorScope comma(",");
    for (const Case& c : cases) {
        double value = -99;
        EXPECT_EQ(StringToDouble(c.text, value), c.commaOk) << c.text;
        EXPECT_EQ(value, c.commaOk ? c.value : -99) << c.text;
    }
}

}  // namespace

// Units step by 1024, with up to two decimals and no trailing zeros. For example, 40000000000 /
// 1024^3 = 37.2529, which prints as 37.25 GB.
TEST(NumberTextTest, FormatByteSize) {
    EXPECT_EQ(FormatByteSize(0), "0 bytes");
    EXPECT_EQ(FormatByteSize(1023), "1023 bytes");
    EXPECT_EQ(FormatByteSize(1024), "1 KB");
    EXPECT_EQ(FormatByteSize(1536), "1.5 KB");
    EXPECT_EQ(FormatByteSize(40000000000ull), "37.25 GB");
    EXPECT_EQ(FormatByteSize(3ull << 40), "3 TB");
}
