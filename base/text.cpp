/*
 * Provides string helpers that accept null (length, ordered compare with optional ASCII folding,
 * integer parse and format, UTF-8 decode, byte matching) and two heap-owning text buffers built on
 * them. String keeps a NUL-terminated buffer in m_data with m_capacity bytes, grown only through
 * Reserve, which rounds to 256-byte steps and keeps the old contents; mutators reserve before
 * writing and then re-terminate. WideBuffer turns a String's UTF-8 into NUL-terminated UTF-16
 * through DecodeUtf8, and String(const char16_t*) goes the other way through AppendUtf8. Memory
 * comes from MemAlloc and goes back through MemFree.
 */
#include "base/text.h"

#include <cstring>

#include "base/memroutines.h"

namespace {

// Null and "" are equal and sort before any non-empty string. Bytes compare as signed char, so
// bytes 0x80 and up sort below ASCII, and a string that ends first is lower: ("ab","abc") meets 0
// against 'c' and gives -1.
template <bool Fold>
int Compare(const char* a, const char* b) {
    const bool aEmpty = !a || !*a;
    const bool bEmpty = !b || !*b;
    if (aEmpty) return bEmpty ? 0 : -1;
    if (bEmpty) return 1;
    for (;; ++a, ++b) {
        const signed char ca = static_cast<signed char>(Fold ? FoldAscii(*a) : *a);
        const signed char cb = static_cast<signed char>(Fold ? FoldAscii(*b) : *b);
        if (!ca || !cb) {
            if (!ca && !cb) return 0;
            return ca ? 1 : -1;
        }
        if (ca != cb) return ca > cb ? 1 : -1;
    }
}

// Decimal digits of a 32-bit value, the most negative included.
int FormatInt(int value, char* out) {
    // Negating in unsigned keeps the most negative value exact: 0u - 0x80000000 is 2147483648.
    // With ten digits, sign and NUL, out needs 12 bytes.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[12];
    int n = 0;
    // Digits come out least significant first and are reversed into out; the do-while makes 0
    // print as "0".
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int len = 0;
    if (value < 0) out[len++] = '-';
    while (n) out[len++] = digits[--n];
    out[len] = 0;
    return len;
}

// Rounds n+1 up to a multiple of 256, so the NUL always fits: n=0 or 255 gives 256, and n=256
// gives 512.
inline size_t CapacityFor(size_t n) { return (n + 256) & ~static_cast<size_t>(0xFF); }

}  // namespace

size_t StrLen(const char* text) { return text ? std::strlen(text) : 0; }

int StrCompare(const char* a, const char* b) { return Compare<false>(a, b); }

int StrCompareNoCase(const char* a, const char* b) { return Compare<true>(a, b); }

// Skips blanks and one sign, then consumes digits and leaves cursor on the first non-digit, so "
// -42x" gives -42 with cursor on 'x'. The unsigned sum wraps modulo 2^32 on overflow.
int32_t ParseInt(const char*& cursor) {
    if (!cursor) return 0;
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    bool negative = false;
    if (*cursor == '-' || *cursor == '+') negative = *cursor++ == '-';
    uint32_t value = 0;
    while (*cursor >= '0' && *cursor <= '9') value = value * 10u + static_cast<uint32_t>(*cursor++ - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// The run of 1 bits under the lead's top bit is the continuation count. A stray continuation lead,
// 0xFE or 0xFF gives -1 with the lead consumed. A bad follower is consumed unless it is the NUL,
// so callers still stop at the terminator. E2 82 AC: value 2, then 0x82, then 0x20AC. The
// terminator returns 0.
int32_t DecodeUtf8(const char*& cursor) {
    const uint8_t lead = static_cast<uint8_t>(*cursor++);
    if (lead < 0x80) return lead;
    int count = 0;
    for (int bit = 6; bit >= 0 && (lead & (1 << bit)); --bit) ++count;
    if (count == 0 || count > 5) return -1;
    uint32_t value = lead & ((1u << (6 - count)) - 1);
    for (int i = 0; i < count; ++i) {
        const uint8_t c = static_cast<uint8_t>(*cursor);
        if (c < 0x80 || c > 0xBF) {
            if (c != 0) ++cursor;
            return -1;
        }
        ++cursor;
        value = (value << 6) | (c & 0x3F);
    }
    return static_cast<int32_t>(value);
}

// exact compares raw bytes; otherwise each byte goes through FoldAscii. Find passes its
// caseSensitive flag here as exact.
bool MemMatch(const void* a, const void* b, size_t n, bool exact) {
    if (exact) return n == 0 || std::memcmp(a, b, n) == 0;
    auto* pa = static_cast<const char*>(a);
    auto* pb = static_cast<const char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii(pa[i]) != FoldAscii(pb[i])) return false;
    return true;
}

// ---- WideBuffer

WideBuffer::WideBuffer(int chars)
    : m_data(static_cast<char16_t*>(MemAlloc(sizeof(char16_t) * static_cast<uint64_t>(chars > 0 ? chars : 1)))) {
    // At least one unit is allocated, so a zero or negative size still yields a valid empty
    // string.
    m_data[0] = 0;
}

WideBuffer::WideBuffer(const String& text) {
    // UTF-16 needs at most one unit per UTF-8 byte.
    m_data = static_cast<char16_t*>(MemAlloc(sizeof(char16_t) * (text.Length() + 1)));
    const char* cursor = text.c_str();
    size_t n = 0;
    for (;;) {
        const int32_t cp = DecodeUtf8(cursor);
        if (cp == 0) break;
        // Bad sequences and values past U+10FFFF become '?'. Each decode consumed at least one
        // byte, so the output stays within the byte-count bound.
        if (cp < 0 || cp > 0x10FFFF) {
            m_data[n++] = u'?';
        } else if (cp >= 0x10000) {
            // Four input bytes give two units. Example U+1F600: v=0xF600, giving D83D and DE00.
            const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
            m_data[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
            m_data[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            m_data[n++] = static_cast<char16_t>(cp);
        }
    }
    m_data[n] = 0;
}

WideBuffer::~WideBuffer() {
    MemFree(m_data);
    m_data = nullptr;
}

// ---- String

String::String() { Reserve(0); }

// bytes need not be NUL-terminated here; exactly length bytes are copied. A null pointer or
// kUntilNul falls back to Assign, which measures with StrLen.
String::String(const char* bytes, size_t length) {
    if (length == kUntilNul || !bytes) {
        Assign(bytes);
        return;
    }
    Reserve(length);
    MemCopy(m_data, bytes, length);
    m_data[length] = 0;
}

String::String(const String& other) { Assign(other.m_data); }

// The moved-from String keeps a null m_data; Reserve allocates afresh when m_data is null, so that
// object can be assigned to again.
String::String(String&& other) noexcept : m_data(other.m_data), m_capacity(other.m_capacity) {
    other.m_data = nullptr;
    other.m_capacity = 0;
}

String::String(int value) { Assign(value); }

String::String(const char16_t* wide) {
    Reserve(0);
    if (!wide) return;
    for (const char16_t* p = wide; *p; ++p) {
        uint32_t cp = *p;
        // A well-formed surrogate pair is one code point; a lone surrogate
        // keeps its own 3-byte form.
        if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        AppendUtf8(cp);
    }
}

String::~String() {
    MemFree(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        MemFree(m_data);
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_capacity = 0;
    }
    return *this;
}

// n excludes the NUL. The buffer never shrinks, and a reallocation copies the old text with
// strcpy, up to its terminator.
void String::Reserve(size_t n) {
    if (m_data && m_capacity >= n + 1) return;
    const size_t capacity = CapacityFor(n);
    char* data = static_cast<char*>(MemAlloc(capacity));
    if (m_data) {
        std::strcpy(data, m_data);
        MemFree(m_data);
    } else {
        data[0] = 0;
    }
    m_data = data;
    m_capacity = capacity;
}

String& String::Assign(const char* text) {
    // Assigning the buffer to itself is a no-op. Text from further inside the buffer is no longer
    // than the current length, so Reserve keeps the buffer in place and memmove can read it.
    if (text && text == m_data) return *this;
    const size_t n = StrLen(text);
    Reserve(n);
    // The text may lie inside this buffer's own tail.
    if (n) std::memmove(m_data, text, n);
    m_data[n] = 0;
    return *this;
}

String& String::Assign(const String& other) { return Assign(other.m_data); }

String& String::Assign(int value) {
    char digits[16];
    FormatInt(value, digits);
    return Assign(digits);
}

char String::CharFromEnd(int n) const {
    const int len = static_cast<int>(Length());
    // n=1 is the last byte; n of zero, negative or past the length gives 0.
    if (n <= 0 || n > len) return 0;
    return m_data[len - n];
}

int String::Find(const char* text, int start, bool caseSensitive) const {
    const size_t n = StrLen(text);
    // An empty needle never matches. A start past the end leaves the loop unrun and gives -1.
    if (!n || !m_data) return -1;
    if (start < 0) start = 0;
    const size_t len = Length();
    for (size_t i = static_cast<size_t>(start); i + n <= len; ++i)
        if (MemMatch(m_data + i, text, n, caseSensitive)) return static_cast<int>(i);
    return -1;
}

int String::FindChar(char byte, int start) const {
    const int len = static_cast<int>(Length());
    // Searching for NUL finds the terminator at Length(), as strchr does, provided start does not
    // pass it.
    if (byte == 0) return start <= len ? len : -1;
    if (start < 0) start = 0;
    for (int i = start; i < len; ++i)
        if (m_data[i] == byte) return i;
    return -1;
}

bool String::ContainsChar(char byte, bool caseSensitive) const {
    if (!byte || !m_data) return false;
    const char want = caseSensitive ? byte : FoldAscii(byte);
    for (const char* p = m_data; *p; ++p)
        if ((caseSensitive ? *p : FoldAscii(*p)) == want) return true;
    return false;
}

String& String::Append(const char* text) {
    const size_t n = StrLen(text);
    if (!n) return *this;
    const size_t len = Length();
    if (m_data && text >= m_data && text < m_data + m_capacity) {
        // Appending part of itself: copy first, the buffer may move.
        String copy(text);
        return Append(copy.m_data);
    }
    Reserve(len + n);
    // n+1 bytes also carry the text's NUL across as the new terminator.
    MemCopy(m_data + len, text, n + 1);
    return *this;
}

String& String::Append(char byte) {
    // A NUL byte adds nothing, but Reserve still allocates when m_data is null.
    if (!byte) {
        Reserve(Length());
        return *this;
    }
    const size_t len = Length();
    Reserve(len + 1);
    m_data[len] = byte;
    m_data[len + 1] = 0;
    return *this;
}

String& String::Append(int value) {
    char digits[16];
    FormatInt(value, digits);
    return Append(digits);
}

int String::AppendUtf8(uint32_t cp) {
    if (cp < 0x80) {
        Append(static_cast<char>(cp));
        // A zero code point appends nothing and reports 0 bytes.
        return cp ? 1 : 0;
    }
    cp &= 0x7FFFFFFF;  // larger values have no encoding
    int highest = 30;
    while (!(cp & (1u << highest))) --highest;
    // Byte count comes from the highest set bit h as (h+4)/5: U+7FF (h=10) takes 2 and U+800
    // (h=11) takes 3. U+FFFF takes 3 and U+10000 takes 4; bit 30 takes 6. Surrogates get the
    // 3-byte form.
    const int bytes = (highest + 4) / 5;
    static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    char out[6];
    // Continuation bytes are filled from the end, six bits each, and the leftover high bits are
    // ORed into the lead. U+20AC gives E2 82 AC.
    for (int i = bytes - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(kLead[bytes] | cp);
    const size_t len = Length();
    Reserve(len + static_cast<size_t>(bytes));
    MemCopy(m_data + len, out, static_cast<uint64_t>(bytes));
    m_data[len + static_cast<size_t>(bytes)] = 0;
    return bytes;
}

String String::operator+(const char* text) const {
    String result(*this);
    result.Append(text);
    return result;
}

String String::operator+(int value) const {
    String result(*this);
    result.Append(value);
    return result;
}

String operator+(const char* a, const String& b) {
    String result(a);
    result.Append(b);
    return result;
}

String String::Left(int n) const {
    const int len = static_cast<int>(Length());
    // A count of zero or less gives an empty String; a count of Length() or more copies the whole
    // string.
    if (n <= 0) return String();
    if (n >= len) return *this;
    return String(m_data, static_cast<size_t>(n));
}

String String::Right(int n) const {
    const int len = static_cast<int>(Length());
    if (n <= 0) return String();
    if (n >= len) return *this;
    return String(m_data + (len - n), static_cast<size_t>(n));
}

String String::Mid(int pos, int count) const {
    if (count <= 0) return String();
    // Clipping runs in 64 bits, so pos+count cannot overflow. "hello" with Mid(-2,4) gives "he",
    // with Mid(3,10) gives "lo", and a pos at or past the end gives empty.
    const int64_t len = static_cast<int64_t>(Length());
    int64_t p = pos, c = count;
    if (p + c > len) c = len - p;
    if (p < 0) {
        c += p;
        p = 0;
    }
    if (c > 0 && p < len) return String(m_data + p, static_cast<size_t>(c));
    return String();
}

String String::Reverse() const {
    const size_t len = Length();
    String result;
    result.Reserve(len);
    // The reversal is by byte, so multi-byte UTF-8 sequences come out with their bytes reversed.
    for (size_t i = 0; i < len; ++i) result.m_data[i] = m_data[len - 1 - i];
    result.m_data[len] = 0;
    return result;
}

String String::Lower() const {
    String result(*this);
    for (char* p = result.m_data; *p; ++p) *p = FoldAscii(*p);
    return result;
}

String String::PadLeft(const char* pad, int width, bool truncate) const {
    const int len = static_cast<int>(Length());
    if (len < width) {
        const size_t padLen = StrLen(pad);
        if (!padLen) return *this;
        String result;
        result.Reserve(static_cast<size_t>(width));
        const int fill = width - len;
        // pad repeats cyclically: "x" with "ab" to width 5 gives "ababx". An empty pad leaves the
        // text unchanged.
        for (int k = 0; k < fill; ++k) result.m_data[k] = pad[static_cast<size_t>(k) % padLen];
        result.m_data[fill] = 0;
        result.Append(m_data);
        return result;
    }
    // Text already at width or longer is kept whole unless truncate is set; then only its
    // rightmost width bytes stay.
    return truncate ? Right(width) : *this;
}

String String::Replace(const char* find, const char* with, bool caseSensitive) const {
    const size_t n = StrLen(find);
    if (!n) return *this;
    const size_t len = Length();
    String result;
    result.Reserve(len);
    size_t outLen = 0;
    const size_t withLen = StrLen(with);
    for (size_t i = 0; i < len;) {
        // Matches are taken left to right without overlap, so "aaa" with "aa" replaced by "b"
        // gives "ba". An empty with deletes each match.
        if (len - i >= n && MemMatch(m_data + i, find, n, caseSensitive)) {
            if (withLen) {
                result.Reserve(outLen + withLen);
                MemCopy(result.m_data + outLen, with, withLen);
                outLen += withLen;
            }
            i += n;
        } else {
            result.Reserve(outLen + 1);
            result.m_data[outLen++] = m_data[i++];
        }
        result.m_data[outLen] = 0;
    }
    return result;
}

String String::TrimLeft(const char* set) const {
    const char* p = c_str();
    while (*p && set && std::strchr(set, *p)) ++p;
    return String(p);
}

int String::CountTrailing(const String& set) const {
    const int len = static_cast<int>(Length());
    int n = 0;
    while (n < len && set.ContainsChar(m_data[len - 1 - n])) ++n;
    return n;
}

String String::TrimRight(const char* set) const {
    return DropRight(CountTrailing(String(set)));
}

String String::PathPart() const {
    // Only backslashes separate parts, and the path keeps its final backslash: "C:\a\b.txt" gives
    // "C:\a\". Text without one gives an empty String.
    const char* s = c_str();
    const char* last = std::strrchr(s, '\\');
    if (!last) return String();
    return String(s, static_cast<size_t>(last - s + 1));
}

String String::NamePart() const {
    const char* s = c_str();
    const char* last = std::strrchr(s, '\\');
    return String(last ? last + 1 : s);
}

String String::WithTrailingBackslash() const {
    // One trailing '/' is dropped first, so "dir/" becomes "dir\" rather than "dir/\".
    String result = CharFromEnd(1) == '/' ? DropRight(1) : *this;
    if (result.CharFromEnd(1) != '\\') result.Append('\\');
    return result;
}

String String::WithoutTrailingSlash() const {
    const char last = CharFromEnd(1);
    return (last == '\\' || last == '/') ? DropRight(1) : *this;
}
