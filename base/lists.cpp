/*
 * Two growable arrays kept in raw MemAlloc blocks whose capacity grows in multiples of 256:
 * PtrList of untyped pointers and Strings of String objects. PtrList's Delete methods pass each
 * removed pointer to DeleteItem, which does nothing in this definition, whereas Remove methods
 * only drop it. Strings constructs its elements in place and destroys them explicitly, and on
 * growth it moves them into the new block. Index arguments of InsertAt, RemoveAt, DeleteAt and
 * Move must lie within the list, because they are not checked.
 */
#include "base/lists.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Rounds up to a multiple of 256: 1 and 256 give 256, and 257 gives 512.
inline int64_t RoundUp256(int64_t n) { return (n + 255) & ~int64_t{255}; }
}  // namespace

// ---- PtrList

PtrList::~PtrList() { MemFree(m_items); }

void PtrList::DeleteItem(void*) {}

void PtrList::Reserve(int64_t n) {
    // Capacity never shrinks here.
    if (n <= m_capacity) return;
    const int64_t capacity = RoundUp256(n);
    void** items = static_cast<void**>(MemAlloc(static_cast<uint64_t>(capacity) * sizeof(void*)));
    MemCopy(items, m_items, static_cast<uint64_t>(m_count) * sizeof(void*));
    MemFree(m_items);
    m_items = items;
    m_capacity = capacity;
}

void PtrList::Append(void* item) {
    if (m_count == m_capacity) Reserve(m_count + 1);
    m_items[m_count++] = item;
}

void PtrList::InsertAt(uint64_t index, void* item) {
    if (m_count == m_capacity) Reserve(m_count + 1);
    // The index may equal m_count, which appends; the tail moves up one slot.
    std::memmove(m_items + index + 1, m_items + index,
                 (static_cast<uint64_t>(m_count) - index) * sizeof(void*));
    m_items[index] = item;
    ++m_count;
}

void PtrList::RemoveAt(uint64_t index) {
    std::memmove(m_items + index, m_items + index + 1,
                 (static_cast<uint64_t>(m_count) - index - 1) * sizeof(void*));
    --m_count;
}

void PtrList::DeleteAt(uint64_t index) {
    DeleteItem(m_items[index]);
    RemoveAt(index);
}

void PtrList::RemoveLast(int64_t n) {
    if (n <= 0) return;
    // Only the count drops, with no DeleteItem call, and asking for more than the count empties
    // the list.
    m_count = n >= m_count ? 0 : m_count - n;
}

void PtrList::DeleteLast(int64_t n) {
    // Items are deleted from the end and the loop stops once the list is empty.
    for (; n > 0 && m_count > 0; --n) {
        void* item = m_items[--m_count];
        DeleteItem(item);
    }
}

void PtrList::DeleteAll() {
    while (m_count > 0) {
        // Every copy of the first pointer is removed before DeleteItem runs, so each distinct
        // pointer is deleted once and is already absent from the list: [a, b, a] deletes a, then
        // b.
        void* item = m_items[0];
        // Keep the survivors in order, dropping every copy of this pointer.
        int64_t kept = 0;
        for (int64_t i = 0; i < m_count; ++i)
            if (m_items[i] != item) m_items[kept++] = m_items[i];
        m_count = kept;
        DeleteItem(item);
    }
}

int64_t PtrList::Find(const void* item, int64_t start) const {
    if (start < 0) start = 0;
    for (int64_t i = start; i < m_count; ++i)
        if (m_items[i] == item) return i;
    return -1;
}

void PtrList::Move(uint64_t from, uint64_t to) {
    const uint64_t last = static_cast<uint64_t>(m_count) - 1;
    // The target is clamped to the last index, so Move(0, 9) on [a, b, c] gives [b, c, a].
    if (to > last) to = last;
    void* item = m_items[from];
    RemoveAt(from);
    InsertAt(to, item);
}

// ---- Strings

Strings& Strings::operator=(const Strings& other) {
    if (this != &other) {
        Clear();
        Add(other);
    }
    return *this;
}

Strings::~Strings() {
    Clear();
    MemFree(m_items);
}

// Elements are move-constructed into the new block and the old ones destroyed, since the raw
// memory cannot simply be reallocated.
void Strings::Grow(int64_t n) {
    if (m_capacity >= m_count + n) return;
    const int64_t capacity = RoundUp256(m_count + n);
    auto* items = static_cast<String*>(MemAlloc(static_cast<uint64_t>(capacity) * sizeof(String)));
    for (int64_t i = 0; i < m_count; ++i) {
        new (items + i) String(std::move(m_items[i]));
        m_items[i].~String();
    }
    MemFree(m_items);
    m_items = items;
    m_capacity = capacity;
}

void Strings::Clear() {
    while (m_count > 0) m_items[--m_count].~String();
}

void Strings::AddEmpty(int64_t n) {
    if (n <= 0) return;
    Grow(n);
    for (int64_t i = 0; i < n; ++i) new (m_items + m_count++) String();
}

void Strings::Add(const char* text) {
    Grow(1);
    // The slot is constructed first, so Assign works on a live String.
    new (m_items + m_count) String();
    m_items[m_count++].Assign(text);
}

void Strings::Add(const Strings& other) {
    // Adding a list to itself copies it first, because Grow would move the elements while they are
    // being read.
    if (&other == this) {
        Strings copy(other);
        Add(copy);
        return;
    }
    Grow(other.m_count);
    for (int64_t i = 0; i < other.m_count; ++i) Add(other.m_items[i].c_str());
}

int64_t Strings::Find(const char* text, int64_t start, bool exact) const {
    if (start < 0) start = 0;
    for (int64_t i = start; i < m_count; ++i) {
        const bool equal = exact ? StrCompare(m_items[i].c_str(), text) == 0
                                 : m_items[i].CompareNoCase(text) == 0;
        if (equal) return i;
    }
    return -1;
}

void Strings::RemoveEmpty() {
    int64_t kept = 0;
    for (int64_t i = 0; i < m_count; ++i) {
        if (m_items[i].IsEmpty()) continue;
        // Non-empty strings move down in order and the leftover tail is destroyed, so ["a", "",
        // "b"] becomes ["a", "b"].
        if (kept != i) m_items[kept] = std::move(m_items[i]);
        ++kept;
    }
    while (m_count > kept) m_items[--m_count].~String();
}

void Strings::AppendToEach(const char* text, int64_t start, int count) {
    // A negative count runs to the end of the list.
    const int64_t end = count < 0 ? m_count : std::min<int64_t>(m_count, start + count);
    for (int64_t i = start < 0 ? 0 : start; i < end; ++i) m_items[i].Append(text);
}

void Strings::PrependToEach(const char* text, int64_t start, int count) {
    const int64_t end = count < 0 ? m_count : std::min<int64_t>(m_count, start + count);
    for (int64_t i = start < 0 ? 0 : start; i < end; ++i) m_items[i] = text + m_items[i];
}

String Strings::Join(const char* separator, bool trailing) const {
    String result;
    for (int64_t i = 0; i < m_count; ++i) {
        if (i) result.Append(separator);
        result.Append(m_items[i]);
    }
    // With trailing the separator also follows the last item: ["a", "b"] joined by "," gives
    // "a,b,".
    if (trailing) result.Append(separator);
    return result;
}

// Returns the number of strings added. Null or empty text adds none, and an empty separator adds
// the text whole. Empty pieces are kept, so "a,,b" adds three strings and "a," adds "a" and "".
int64_t Strings::Split(const char* text, const char* separator) {
    if (!text || !*text) return 0;
    const size_t sepLen = StrLen(separator);
    if (!sepLen) {
        Add(text);
        return 1;
    }
    int64_t added = 0;
    const char* piece = text;
    for (;;) {
        const char* found = std::strstr(piece, separator);
        if (!found) {
            Add(piece);
            return added + 1;
        }
        Grow(1);
        new (m_items + m_count) String();
        m_items[m_count++] = String(piece, static_cast<size_t>(found - piece));
        ++added;
        piece = found + sepLen;
    }
}

void Strings::TrimAll() {
    for (int64_t i = 0; i < m_count; ++i) m_items[i] = m_items[i].Trim();
}
