// The library's own 8-bit text type (UTF-8, NUL-terminated, no stored length)
// and the free functions on plain byte texts it is built on.
#pragma once

#include <cstddef>
#include <cstdint>

// ASCII A-Z folded to a-z and nothing else, so that no locale changes a
// case-insensitive comparison; for bytes and code units of any width.
template <typename C>
constexpr C FoldAscii(C c) {
    return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c + ('a' - 'A')) : c;
}

// Length in bytes; 0 for null.
size_t StrLen(const char* text);
// -1, 0 or 1. Bytes compare as signed values; null equals empty; at a common
// prefix the shorter text sorts first.
int StrCompare(const char* a, const char* b);
// As StrCompare after folding ASCII A-Z to a-z (nothing else is folded).
int StrCompareNoCase(const char* a, const char* b);
// Decimal integer after blanks and tabs, optional sign; wraps modulo 2^32.
int32_t ParseInt(const char*& cursor);
// One code point, -1 for a malformed sequence, 0 at the terminator. Overlong
// forms and 5- and 6-byte forms are accepted as stored data may hold them.
int32_t DecodeUtf8(const char*& cursor);
bool MemMatch(const void* a, const void* b, size_t n, bool exact);

class String;

// NUL-terminated UTF-16 copy of a String for wide-character calls.
class WideBuffer {
public:
    explicit WideBuffer(int chars);
    explicit WideBuffer(const String& text);
    WideBuffer(WideBuffer&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
    WideBuffer(const WideBuffer&) = delete;
    WideBuffer& operator=(const WideBuffer&) = delete;
    ~WideBuffer();

    char16_t* Data() { return m_data; }
    const char16_t* Data() const { return m_data; }

private:
    char16_t* m_data = nullptr;
};

class String {
public:
    static constexpr size_t kUntilNul = 0x7FFFFFFF;

    String();
    String(const char* bytes, size_t length = kUntilNul);
    String(const String& other);
    String(String&& other) noexcept;
    explicit String(int value);
    explicit String(const char16_t* wide);
    ~String();

    String& operator=(const String& other) { return Assign(other); }
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text) { return Assign(text); }

    static String FromWide(const char16_t* wide) { return String(wide); }

    String& Assign(const char* text);
    String& Assign(const String& other);
    String& Assign(int value);
    void Reserve(size_t n);

    // Queries.
    const char* c_str() const { return m_data ? m_data : ""; }
    size_t Length() const { return StrLen(m_data); }
    size_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return !m_data || !m_data[0]; }
    char& operator[](size_t i) { return m_data[i]; }
    char& operator[](int i) { return m_data[i]; }
    char operator[](size_t i) const { return m_data[i]; }
    char operator[](int i) const { return m_data[i]; }
    char CharFromEnd(int n) const;
    bool operator==(const char* text) const { return StrCompare(m_data, text) == 0; }
    bool operator==(const String& other) const { return StrCompare(m_data, other.m_data) == 0; }
    bool operator!=(const char* text) const { return StrCompare(m_data, text) != 0; }
    bool operator!=(const String& other) const { return StrCompare(m_data, other.m_data) != 0; }
    int CompareNoCase(const char* text) const { return StrCompareNoCase(m_data, text); }
    bool EqualsNoCase(const char* text) const { return CompareNoCase(text) == 0; }

    // Search: indices are signed, -1 when nothing is found.
    int Find(const char* text, int start = 0, bool caseSensitive = true) const;
    int FindChar(char byte, int start = 0) const;
    bool Contains(const char* text, bool caseSensitive = true) const {
        return Find(text, 0, caseSensitive) >= 0;
    }
    bool ContainsChar(char byte, bool caseSensitive = true) const;

    // Building in place.
    String& Append(const char* text);
    String& Append(const String& text) { return Append(text.m_data); }
    String& Append(char byte);
    String& Append(int value);
    // Appends the UTF-8 form (1 to 6 bytes) of a code point; returns the bytes added.
    int AppendUtf8(uint32_t codePoint);
    String operator+(const char* text) const;
    String operator+(const String& text) const { return *this + text.m_data; }
    String operator+(int value) const;
    String& operator+=(const char* text) { return Append(text); }
    String& operator+=(const String& text) { return Append(text); }
    String& operator+=(char byte) { return Append(byte); }

    // Pieces, each a new value.
    String Left(int n) const;
    String Right(int n) const;
    String Mid(int pos, int count) const;
    String DropLeft(int n) const { return Right(static_cast<int>(Length()) - n); }
    String DropRight(int n) const { return Left(static_cast<int>(Length()) - n); }
    String Reverse() const;
    String Lower() const;
    String PadLeft(const char* pad, int width, bool truncate) const;
    String Replace(const char* find, const char* with, bool caseSensitive = true) const;
    String TrimLeft(const char* set) const;
    String TrimLeft() const { return TrimLeft(" \t"); }
    String TrimRight(const char* set) const;
    String TrimRight() const { return TrimRight(" \t"); }
    String Trim() const { return TrimLeft().TrimRight(); }
    int CountTrailing(const String& set) const;
    // Paths with backslash separators (names inside the in-memory file store).
    String PathPart() const;
    String NamePart() const;
    String WithTrailingBackslash() const;
    String WithoutTrailingSlash() const;

    WideBuffer ToWide() const { return WideBuffer(*this); }

    // Number texts; the decimal point is always ".", whatever the locale.
    // Hexadecimal digits without prefix or leading zeros.
    static String FromHex(uint64_t value, bool upper);
    // Fixed-point text. The spec (null for the defaults): an optional "+"
    // (sign on values above 0) or "++" (on 0 and above), then up to three
    // "."-separated numbers: minimum integer digits (1), maximum decimals (5)
    // or, with both of the last two, minimum and maximum decimals. Trailing
    // zeros beyond the minimum and a bare point are dropped.
    static String FromDouble(double value, const char* spec = nullptr);
    // Positional formatting: "%[n][:spec]<type>" prints argument n (c byte,
    // f FromDouble, h upper-case hex padded to a width, i decimal, s text),
    // so a translated format may reorder its arguments. "%%" gives "%".
    // Arguments: char, signed or unsigned 32-bit, double, C text or String.
    template <typename... Args>
    static String Format(const char* format, const Args&... args);

    struct FormatArg;

private:
    static String FormatSlots(const char* format, const FormatArg* args, size_t count);

    char* m_data = nullptr;
    uint64_t m_capacity = 0;
};

String operator+(const char* a, const String& b);

// One argument of String::Format with its kind, converted when a placeholder
// reads it as another kind.
struct String::FormatArg {
    enum class Kind : uint8_t { None, Char, Int, UInt, Double, Text };
    Kind kind = Kind::None;
    union {
        char c;
        int32_t i;
        uint32_t u;
        double d;
        const char* s;
    };

    FormatArg() : s(nullptr) {}
    FormatArg(char v) : kind(Kind::Char), c(v) {}
    FormatArg(int32_t v) : kind(Kind::Int), i(v) {}
    FormatArg(uint32_t v) : kind(Kind::UInt), u(v) {}
    FormatArg(double v) : kind(Kind::Double), d(v) {}
    FormatArg(const char* v) : kind(Kind::Text), s(v) {}
    FormatArg(const String& v) : kind(Kind::Text), s(v.c_str()) {}
};

template <typename... Args>
String String::Format(const char* format, const Args&... args) {
    // The trailing empty slot keeps the array non-empty.
    const FormatArg slots[] = {FormatArg(args)..., FormatArg()};
    return FormatSlots(format, slots, sizeof...(Args));
}
