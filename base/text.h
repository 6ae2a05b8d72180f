// The library's own 8-bit text type (UTF-8, NUL-terminated, no stored length)
// and the free functions on plain byte texts it is built on.
#pragma once

#include <cstddef>
#include <cstdint>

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

private:
    char* m_data = nullptr;
    uint64_t m_capacity = 0;
};

String operator+(const char* a, const String& b);
