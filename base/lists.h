// Growable pointer lists (which never own their elements) and the string list
// (which owns its entries).
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "base/memroutines.h"
#include "base/text.h"

class PtrList {
public:
    PtrList() = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    virtual ~PtrList();

    // Element deleter used by the deleting operations; does nothing here.
    virtual void DeleteItem(void* item);

    int64_t Count() const { return m_count; }
    int64_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    void* Get(uint64_t index) const { return m_items[index]; }
    void Set(uint64_t index, void* item) { m_items[index] = item; }

    // Capacity for n entries, rounded up to a multiple of 256.
    void Reserve(int64_t n);
    void Append(void* item);
    void InsertAt(uint64_t index, void* item);
    void RemoveAt(uint64_t index);
    void DeleteAt(uint64_t index);
    void RemoveLast(int64_t n = 1);
    void DeleteLast(int64_t n = 1);
    // Deletes each distinct pointer once, in order of first appearance.
    void DeleteAll();
    void RemoveAll() { m_count = 0; }
    int64_t Find(const void* item, int64_t start = 0) const;
    void Move(uint64_t from, uint64_t to);

protected:
    int64_t m_count = 0;
    void** m_items = nullptr;
    int64_t m_capacity = 0;
};

// Typed pointer list; its deleter destroys a non-null element as a T.
template <typename T>
class DynList : public PtrList {
public:
    void DeleteItem(void* item) override {
        if (!item) return;
        if constexpr (std::is_void_v<T>)
            MemFree(item);
        else
            delete static_cast<T*>(item);
    }

    T* operator[](uint64_t index) const { return static_cast<T*>(m_items[index]); }
    T* Get(uint64_t index) const { return static_cast<T*>(m_items[index]); }
    T* Last() const { return m_count ? static_cast<T*>(m_items[m_count - 1]) : nullptr; }

    T** begin() const { return reinterpret_cast<T**>(m_items); }
    T** end() const { return reinterpret_cast<T**>(m_items) + m_count; }
};

// List of String values; owns its entries.
class Strings {
public:
    Strings() = default;
    Strings(const Strings& other) { Add(other); }
    Strings& operator=(const Strings& other);
    ~Strings();

    int64_t Count() const { return m_count; }
    int64_t Capacity() const { return m_capacity; }
    String& operator[](uint64_t index) { return m_items[index]; }
    const String& operator[](uint64_t index) const { return m_items[index]; }
    String* begin() { return m_items; }
    String* end() { return m_items + m_count; }
    const String* begin() const { return m_items; }
    const String* end() const { return m_items + m_count; }

    void Clear();
    void AddEmpty(int64_t n);
    void Add(const char* text);
    void Add(const String& text) { Add(text.c_str()); }
    void Add(const Strings& other);
    int64_t Find(const char* text, int64_t start = 0, bool exact = true) const;
    void RemoveEmpty();
    void AppendToEach(const char* text, int64_t start = 0, int count = -1);
    void PrependToEach(const char* text, int64_t start = 0, int count = -1);
    String Join(const char* separator, bool trailing = false) const;
    // Appends the pieces of text between separators; returns how many were added.
    int64_t Split(const char* text, const char* separator);
    void TrimAll();

private:
    void Grow(int64_t n);

    String* m_items = nullptr;
    int64_t m_count = 0;
    int64_t m_capacity = 0;
};
