/*
 * Tests String and the free text helpers in base/text.h, one area per test: construction and
 * capacity growth in 256-byte steps, decimal text, ordering and case-free comparison, searching,
 * substrings, padding, trimming and paths. Further tests cover UTF-8 decoding and encoding, UTF-16
 * conversion, ParseInt and MemMatch. Cases are chosen at the edges: null pointers against empty
 * strings, negative or too-large indices, overlong or cut UTF-8, and integers past 32 bits. Wide
 * converts through ToWide so UTF-16 results compare as std::u16string.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/text.h"

namespace {

// Copies up to the first zero unit, so an embedded zero would end the result early.
std::u16string Wide(const String& s) {
    WideBuffer w = s.ToWide();
    return std::u16string(w.Data());
}

TEST(StringTest, ConstructionAndCapacity) {
    String null(nullptr, String::kUntilNul);
    EXPECT_TRUE(null.IsEmpty());
    // An empty string still reports capacity 256.
    EXPECT_EQ(null.Capacity(), 256u);

    const char bytes[] = {'a', 'b', 0, 'c'};
    // The explicit length keeps the zero byte, but c_str stops at it.
    EXPECT_STREQ(String(bytes, 4).c_str(), "ab");

    String s;
    // Capacity grows in 256-byte steps with room for the terminator, so 255 fits in 256 and 256
    // needs 512; a smaller Reserve never shrinks it.
    s.Reserve(255);
    EXPECT_EQ(s.Capacity(), 256u);
    s.Reserve(256);
    EXPECT_EQ(s.Capacity(), 512u);
    s.Reserve(10);
    EXPECT_EQ(s.Capacity(), 512u);

    // Growing byte by byte reallocates once every 256 bytes.
    String grown;
    // 300 appended bytes leave capacity 512.
    for (int i = 0; i < 300; ++i) grown.Append('x');
    EXPECT_EQ(grown.Length(), 300u);
    EXPECT_EQ(grown.Capacity(), 512u);
}

TEST(StringTest, DecimalText) {
    // INT_MIN must print in full rather than as its negation.
    EXPECT_STREQ(String(INT_MIN).c_str(), "-2147483648");
    EXPECT_STREQ(String(INT_MAX).c_str(), "2147483647");
    EXPECT_STREQ(String(0).c_str(), "0");
    EXPECT_STREQ((String("a") + -5).c_str(), "a-5");
    EXPECT_STREQ(("x" + String("y")).c_str(), "xy");
}

TEST(StringTest, CompareOrder) {
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        {nullptr, "", 0},    {"", nullptr, 0},   {nullptr, "a", -1}, {"a", nullptr, 1},
        {"ab", "abc", -1},   {"abc", "ab", 1},   {"ab\xC3", "ab", 1}, {"a", "\xC3", 1},
        {"\xC3", "a", -1},   {"abc", "abc", 0},  {"abd", "abc", 1},
    };
    // Bytes compare as signed char: 0xC3 counts as negative, so "a" sorts after "\xC3". A longer
    // string sharing the prefix still sorts after, even when its next byte is 0xC3. Null compares
    // as empty.
    for (const Case& c : cases) EXPECT_EQ(StrCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;

    EXPECT_EQ(String("abc").CompareNoCase("ABC"), 0);
    // '[' and '{' differ only by 0x20 but are not letters, so they are not folded together.
    EXPECT_NE(StrCompareNoCase("[", "{"), 0);
    EXPECT_TRUE(String("Hello").EqualsNoCase("hELLO"));
    EXPECT_TRUE(String("a") == String("a"));
    EXPECT_TRUE(String("a") != "b");
}

TEST(StringTest, Search) {
    const String s("abcabc");
    // A negative start counts as 0.
    EXPECT_EQ(s.Find("bc", -5), 1);
    EXPECT_EQ(s.Find("bc", 2), 4);
    // An empty or null needle finds nothing.
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.Find(nullptr), -1);
    EXPECT_EQ(s.Find("BC", 0, false), 1);
    EXPECT_EQ(s.Find("BC", 0, true), -1);
    // '\0' is found at the terminator, index 6, yet ContainsChar('\0') is false; a start past the
    // terminator gives -1.
    EXPECT_EQ(s.FindChar('\0'), 6);
    EXPECT_EQ(s.FindChar('\0', 7), -1);
    EXPECT_EQ(s.FindChar('c', 3), 5);
    EXPECT_EQ(s.FindChar('z'), -1);
    EXPECT_TRUE(s.Contains("CA", false));
    EXPECT_TRUE(s.ContainsChar('B', false));
    EXPECT_FALSE(s.ContainsChar('B', true));
    EXPECT_FALSE(s.ContainsChar('\0'));
    // Index 1 is the last character; 0, negative indices and indices beyond the length give 0.
    EXPECT_EQ(s.CharFromEnd(1), 'c');
    EXPECT_EQ(s.CharFromEnd(0), 0);
    EXPECT_EQ(s.CharFromEnd(-1), 0);
    EXPECT_EQ(s.CharFromEnd(7), 0);
}

TEST(StringTest, Pieces) {
    const String s("abcdef");
    // Negative counts give empty results, and counts beyond the length clamp.
    EXPECT_STREQ(s.Left(-1).c_str(), "");
    EXPECT_STREQ(s.Left(2).c_str(), "ab");
    EXPECT_STREQ(s.Left(99).c_str(), "abcdef");
    EXPECT_STREQ(s.Right(0).c_str(), "");
    EXPECT_STREQ(s.Right(2).c_str(), "ef");
    // The range is cut, not shifted: start -2 with 5 characters keeps indices 0 to 2.
    EXPECT_STREQ(s.Mid(-2, 5).c_str(), "abc");
    EXPECT_STREQ(s.Mid(4, 10).c_str(), "ef");
    EXPECT_STREQ(s.Mid(6, 1).c_str(), "");
    EXPECT_STREQ(s.Mid(1, 0).c_str(), "");
    EXPECT_STREQ(s.DropLeft(2).c_str(), "cdef");
    EXPECT_STREQ(s.DropRight(2).c_str(), "abcd");
    EXPECT_STREQ(s.Reverse().c_str(), "fedcba");
    // Only ASCII letters fold; the bytes of "\xC3\x84" and '[' stay as they are.
    EXPECT_STREQ(String("AbC\xC3\x84[").Lower().c_str(), "abc\xC3\x84[");
    // The pad repeats up to width 7. A longer string keeps its last 3 characters only when the
    // last argument is true, and an empty pad changes nothing.
    EXPECT_STREQ(String("xyz").PadLeft("ab", 7, false).c_str(), "ababxyz");
    EXPECT_STREQ(String("abcdefgh").PadLeft("ab", 3, true).c_str(), "fgh");
    EXPECT_STREQ(String("abcdefgh").PadLeft("ab", 3, false).c_str(), "abcdefgh");
    EXPECT_STREQ(String("xyz").PadLeft("", 7, false).c_str(), "xyz");
    // Matches are replaced left to right without overlap, so "aaa" gives "ba"; false ignores case,
    // and an empty pattern changes nothing.
    EXPECT_STREQ(String("aaa").Replace("aa", "b").c_str(), "ba");
    EXPECT_STREQ(String("aAa").Replace("a", "", false).c_str(), "");
    EXPECT_STREQ(String("abc").Replace("", "x").c_str(), "abc");
    // Trim without arguments removes both spaces and tabs.
    EXPECT_STREQ(String(" \tab \t").Trim().c_str(), "ab");
    EXPECT_STREQ(String("xxaxx").TrimLeft("x").c_str(), "axx");
    EXPECT_STREQ(String("xxaxx").TrimRight("x").c_str(), "xxa");
    EXPECT_STREQ(String("xxx").TrimRight("x").c_str(), "");
    // Counts whole repeats of the suffix, here two dots.
    EXPECT_EQ(String("ab..").CountTrailing(String(".")), 2);
}

TEST(StringTest, Paths) {
    const String p("D:\\dir\\file.txt");
    // The path part runs through the last backslash; '/' is not a separator, so "a/b/c" has no
    // path part.
    EXPECT_STREQ(p.PathPart().c_str(), "D:\\dir\\");
    EXPECT_STREQ(p.NamePart().c_str(), "file.txt");
    EXPECT_STREQ(String("a/b/c").PathPart().c_str(), "");
    EXPECT_STREQ(String("a/b/c").NamePart().c_str(), "a/b/c");
    struct Case { const char* in; const char* out; };
    // A trailing '/' is replaced rather than doubled, and the empty string becomes a lone
    // backslash.
    for (const Case& c : {Case{"a/", "a\\"}, Case{"a\\/", "a\\"}, Case{"a\\", "a\\"}, Case{"a", "a\\"},
                          Case{"", "\\"}})
        EXPECT_STREQ(String(c.in).WithTrailingBackslash().c_str(), c.out) << c.in;
    // Either '/' or '\\' is dropped from the end.
    EXPECT_STREQ(String("a/").WithoutTrailingSlash().c_str(), "a");
    EXPECT_STREQ(String("a\\").WithoutTrailingSlash().c_str(), "a");
    EXPECT_STREQ(String("a").WithoutTrailingSlash().c_str(), "a");
}

TEST(StringTest, AppendSelf) {
    String s("abc");
    // The source points into s's own buffer, so the append and assign must work even when they
    // overlap it.
    s.Append(s.c_str() + 1);
    EXPECT_STREQ(s.c_str(), "abcbc");
    s.Assign(s.c_str() + 2);
    EXPECT_STREQ(s.c_str(), "cbc");
}

TEST(Utf8Test, Decode) {
    const char* bad = "\xC3\x28";
    const char* cur = bad;
    // A bad continuation gives -1 but still moves the cursor past both bytes.
    EXPECT_EQ(DecodeUtf8(cur), -1);
    EXPECT_EQ(cur, bad + 2);

    const char* cut = "\xC3";
    cur = cut;
    // A lead byte cut off by the terminator gives -1, then 0 at the end.
    EXPECT_EQ(DecodeUtf8(cur), -1);
    EXPECT_EQ(DecodeUtf8(cur), 0);

    const char* stray = "\x80" "a";
    cur = stray;
    // A stray continuation byte consumes only itself.
    EXPECT_EQ(DecodeUtf8(cur), -1);
    EXPECT_EQ(DecodeUtf8(cur), 'a');

    // Overlong forms decode to their value (kept: stored data may rely on it).
    const char* overlong = "\xC0\xAF";
    cur = overlong;
    // 0xC0 0xAF decodes as 0x2F, which is '/'.
    EXPECT_EQ(DecodeUtf8(cur), '/');

    const char* emoji = "\xF0\x9F\x98\x80";
    cur = emoji;
    EXPECT_EQ(DecodeUtf8(cur), 0x1F600);

    const char* ff = "\xFF";
    cur = ff;
    // 0xFF is never a lead byte.
    EXPECT_EQ(DecodeUtf8(cur), -1);
}

TEST(Utf8Test, EncodeLengths) {
    struct Case { uint32_t cp; int bytes; };
    // Lengths follow the 6-byte scheme up to 0x7FFFFFFF, and each encoding must decode back to its
    // code point.
    for (const Case& c : {Case{0x41, 1}, Case{0x7FF, 2}, Case{0x800, 3}, Case{0xFFFF, 3},
                          Case{0x10000, 4}, Case{0x1FFFFF, 4}, Case{0x200000, 5}, Case{0x3FFFFFF, 5},
                          Case{0x4000000, 6}, Case{0x7FFFFFFF, 6}}) {
        String s;
        EXPECT_EQ(s.AppendUtf8(c.cp), c.bytes) << std::hex << c.cp;
        const char* cur = s.c_str();
        EXPECT_EQ(DecodeUtf8(cur), static_cast<int32_t>(c.cp));
    }
    String s;
    // 0xE4 needs two bytes.
    s.AppendUtf8(0xE4);
    EXPECT_STREQ(s.c_str(), "\xC3\xA4");
}

TEST(Utf8Test, WideConversion) {
    // Astral characters become surrogate pairs and come back as 4 bytes.
    const String emoji("\xF0\x9F\x98\x80");
    EXPECT_EQ(Wide(emoji), (std::u16string{0xD83D, 0xDE00}));
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_STREQ(String(pair).c_str(), "\xF0\x9F\x98\x80");

    // A lone surrogate keeps its 3-byte form and round-trips.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    const String loneText(lone);
    // 0xD800 is stored as ED A0 80.
    EXPECT_STREQ(loneText.c_str(), "a\xED\xA0\x80" "b");
    EXPECT_EQ(Wide(loneText), std::u16string(lone));

    // A pair written as two 3-byte sequences (CESU form) still gives the pair.
    EXPECT_EQ(Wide(String("\xED\xA0\xBD\xED\xB8\x80")), (std::u16string{0xD83D, 0xDE00}));

    // Beyond U+10FFFF and malformed input become '?'.
    EXPECT_EQ(Wide(String("\xF8\x88\x80\x80\x80")), u"?");
    // The bad sequence becomes one '?' and takes the '(' with it.
    EXPECT_EQ(Wide(String("x\xC3(")), u"x?");
    EXPECT_EQ(Wide(String("\xC3\xA4")), u"\u00E4");
    // A null UTF-16 pointer gives an empty String.
    EXPECT_TRUE(String(static_cast<const char16_t*>(nullptr)).IsEmpty());
}

TEST(ParseIntTest, Cases) {
    struct Case { const char* text; int32_t value; int consumed; };
    // Leading whitespace is skipped and one sign is read; with no digits nothing is consumed and
    // the result is 0. Larger values wrap modulo 2^32, so 4294967297 gives 1 and 2147483648 gives
    // INT_MIN.
    const Case cases[] = {
        {"  -12x", -12, 5},       {"+7", 7, 2},           {"", 0, 0},
        {"abc", 0, 0},            {"\t42", 42, 3},        {"-2147483648", INT_MIN, 11},
        {"4294967297", 1, 10},    {"2147483648", INT_MIN, 10},
    };
    for (const Case& c : cases) {
        const char* cur = c.text;
        EXPECT_EQ(ParseInt(cur), c.value) << c.text;
        EXPECT_EQ(cur - c.text, c.consumed) << c.text;
    }
}

TEST(MemMatchTest, Folding) {
    // The last argument true compares case-sensitively. '[' and '{' never fold, and length 0
    // matches even different bytes.
    EXPECT_TRUE(MemMatch("ABC", "abc", 3, false));
    EXPECT_FALSE(MemMatch("ABC", "abc", 3, true));
    EXPECT_FALSE(MemMatch("[", "{", 1, false));
    EXPECT_TRUE(MemMatch("x", "y", 0, true));
}

}  // namespace
