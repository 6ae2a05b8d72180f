#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace {

TEST(NumberTextTest, FromHex) {
    EXPECT_STREQ(String::FromHex(0, false).c_str(), "0");
    EXPECT_STREQ(String::FromHex(0xABC, false).c_str(), "abc");
    EXPECT_STREQ(String::FromHex(0xABC, true).c_str(), "ABC");
    EXPECT_STREQ(String::FromHex(0x100, true).c_str(), "100");
    EXPECT_STREQ(String::FromHex(UINT64_MAX, true).c_str(), "FFFFFFFFFFFFFFFF");
}

TEST(NumberTextTest, FromDouble) {
    struct Case { double value; const char* spec; const char* expected; };
    const Case cases[] = {
        {3.14159, nullptr, "3.14159"},
        {3.14159, "", "3.14159"},
        {2.5, ".0.2", "2.5"},
        {7, "+", "+7"},
        {0, "+", "0"},
        {0, "++", "+0"},
        {-2, "++", "-2"},
        {0.5, "0", ".5"},
        {0, "0", ""},
        {-3.7, "3.0", "-004"},
        {2.5, "..0", "3"},
        {-2.5, "..0", "-3"},
        {1.25, "12", "000000000001.25"},
        {-0.000001, nullptr, "-0"},
        {1.5, ".0.7", "1.5"},
        {2.0, ".0.7", "2"},
        {0.1234567891, ".0.7", "0.1234568"},
        // Minimum and maximum decimals.
        {1.5, "0.2.4", "1.50"},
        {0.123456, "0.2.4", ".1235"},
        {1.23456, "0.2.4", "1.2346"},
        {0, "0.2.4", ".00"},
        {1.5, "1.2.3.9", "1.50"},       // a third "." ends the spec
        {5, "1x2", "05"},               // a later run replaces the field, other bytes are skipped
        {5, ".3", "5"},
        // The nudge: 2.675 is stored a little below and still rounds up.
        {2.675, ".2", "2.68"},
        {-2.675, ".2", "-2.68"},
        // Tiny values and negative zero print as zero without a sign.
        {1e-11, "++", "+0"},
        {-1e-11, nullptr, "0"},
        {-0.0, nullptr, "0"},
        {-0.0, "++", "+0"},
        {1e20, nullptr, "100000000000000000000"},
        // No decimals: rounded half away from zero to a 32-bit integer.
        {0.3, "+.0", "0"},
        {0.3, "++.0", "+0"},
        {0.5, "+.0", "+1"},
        {-7, "5.0", "-00007"},
        {12345, "0.0", "12345"},
        {2147483647.4, "..0", "2147483647"},
        {-2147483648.4, "..0", "-2147483648"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(String::FromDouble(c.value, c.spec).c_str(), c.expected)
            << c.value << " with '" << (c.spec ? c.spec : "(null)") << "'";
}

TEST(NumberTextTest, FromDoubleOutsideDefinedRange) {
    // These have no defined text; they must merely come back without harm.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double value; const char* spec; };
    const Case cases[] = {
        {std::nan(""), nullptr}, {std::nan(""), "..0"}, {inf, nullptr}, {-inf, "3"},
        {1e308, ".400"},         {3e9, "..0"},          {1, "999999999999"}, {1, ".999999999999"},
    };
    for (const Case& c : cases) EXPECT_LT(String::FromDouble(c.value, c.spec).Length(), 1024u);
}

TEST(NumberTextTest, Format) {
    EXPECT_STREQ(String::Format("%1s-%0s", "a", "b").c_str(), "b-a");
    EXPECT_STREQ(String::Format("%s %s", "x").c_str(), "x x");
    EXPECT_STREQ(String::Format("%0:4h", 255).c_str(), "00FF");
    EXPECT_STREQ(String::Format("%0:8.2f", 3.14159).c_str(), "00000003.14");
    EXPECT_STREQ(String::Format("100%%").c_str(), "100%");
    EXPECT_STREQ(String::Format("%0q|%1s", "a").c_str(), "|a");

    EXPECT_STREQ(String::Format("All Formats (%s)", String("*.jpg;*.tif")).c_str(), "All Formats (*.jpg;*.tif)");
    EXPECT_STREQ(String::Format("[%c%1C]", 'o', 'k').c_str(), "[ok]");
    EXPECT_STREQ(String::Format("%i/%1i/%2I", -5, INT_MIN, 7u).c_str(), "-5/-2147483648/7");
    EXPECT_STREQ(String::Format("%h %1:2h %2:+3h", 0xABCDEF, 0xABC, -1).c_str(), "ABCDEF ABC FFFFFFFF");
    EXPECT_STREQ(String::Format("%f|%1:.0.2f|%2:++F", 1.5, 2.0, 0.0).c_str(), "1.5|2|+0");
    EXPECT_STREQ(String::Format("%s|%1s", static_cast<const char*>(nullptr), "b").c_str(), "|b");
    EXPECT_STREQ(String::Format("%% %0s %%%%", "a").c_str(), "% a %%");
}

TEST(NumberTextTest, FormatBinding) {
    struct Case { const char* format; const char* expected; };
    // Arguments are always "a", "b", "c".
    const Case cases[] = {
        {"%2s", "c"},                 // unused numbers still consume their arguments
        {"%1s", "b"},
        {"%0s%2s", "ac"},
        {"%2s %0s", "c a"},           // a higher number first needs more passes
        {"%s%s%s", "aaa"},            // no number means 0
        {"%0x%1s", "a"},              // a letter of no type consumes nothing
        {"%0s%1q%2s", "ab"},
        {"% 1s|%+1s|%\t2S", "b|b|c"}, // blanks, tabs and a plus before the number
        {"ab%", "ab"},                // cut off: the output ends
        {"ab%1", "ab"},
        {"ab%0:12", "ab"},
        {"%1s%0", "b"},
    };
    for (const Case& c : cases) EXPECT_STREQ(String::Format(c.format, "a", "b", "c").c_str(), c.expected) << c.format;
}

TEST(NumberTextTest, FormatConvertsAndSurvivesBadCalls) {
    // A slot is converted to what the type letter asks.
    EXPECT_STREQ(String::Format("%i", 2.9).c_str(), "2");
    EXPECT_STREQ(String::Format("%f", 3).c_str(), "3");
    EXPECT_STREQ(String::Format("%h", 'A').c_str(), "41");
    EXPECT_STREQ(String::Format("%c", 66).c_str(), "B");
    EXPECT_STREQ(String::Format("[%s]", 5).c_str(), "[]");
    EXPECT_STREQ(String::Format("[%i]", "text").c_str(), "[]");
    // Missing arguments, huge and negative numbers print nothing.
    EXPECT_STREQ(String::Format("[%1s]", "a").c_str(), "[]");
    EXPECT_STREQ(String::Format("[%s]").c_str(), "[]");
    EXPECT_STREQ(String::Format("[%99999999999s]", "a").c_str(), "[]");
    EXPECT_STREQ(String::Format("[%-1s]", "a").c_str(), "[]");
    EXPECT_STREQ(String::Format("[%0:1234567890123456789f]", 1.0).c_str(), "[]");
    EXPECT_TRUE(String::Format(nullptr, 1).IsEmpty());
}

}  // namespace
