/*
 * Tests PtrList, its typed DynList and the Strings list. It covers capacity growth and
 * reservation, what each delete operation hands to the element deleter, index edits and searches,
 * and string splitting, joining, searching and trimming. RecordingList overrides DeleteItem to log
 * pointers instead of freeing them, and Counted tracks live objects through a static counter, so
 * tests can see which elements were deleted and in what order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/lists.h"

namespace {

// Records the order in which the element deleter is called.
class RecordingList : public PtrList {
public:
    std::vector<void*> deleted;
    // Logs each pointer the list asks to delete and frees nothing, so stack addresses and nullptr
    // can be appended.
    void DeleteItem(void* item) override { deleted.push_back(item); }
};

struct Counted {
    // Count of Counted objects constructed and not yet destroyed, shared by every test.
    static int alive;
    Counted() { ++alive; }
    virtual ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(PtrListTest, Growth) {
    PtrList list;
    EXPECT_EQ(list.Capacity(), 0);
    int x;
    // Capacity starts at 0, becomes 256 on the first append and doubles to 512 at the 257th.
    for (int i = 0; i < 256; ++i) list.Append(&x);
    EXPECT_EQ(list.Capacity(), 256);
    list.Append(&x);
    EXPECT_EQ(list.Capacity(), 512);
    EXPECT_EQ(list.Count(), 257);

    PtrList a, b;
    // Reserve(300) rounds up to 512 while Reserve(256) stays exact.
    a.Reserve(300);
    b.Reserve(256);
    EXPECT_EQ(a.Capacity(), 512);
    EXPECT_EQ(b.Capacity(), 256);
    // Removing more than Count empties the list and keeps the allocation.
    list.RemoveLast(1000);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 512);
}

TEST(PtrListTest, DeleteAllDeletesEachPointerOnce) {
    RecordingList list;
    int a, b;
    list.Append(&a);
    list.Append(nullptr);
    list.Append(&a);
    list.Append(&b);
    list.Append(&a);
    list.DeleteAll();
    // Each distinct pointer, nullptr included, is passed once in order of first appearance; the
    // three copies of &a give one call.
    EXPECT_EQ(list.deleted, (std::vector<void*>{&a, nullptr, &b}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 256);
}

TEST(PtrListTest, DynListDeletesOnRequestOnly) {
    Counted* kept = new Counted;
    {
        DynList<Counted> list;
        list.Append(kept);
        list.Append(new Counted);
        list.Append(nullptr);
        // Deletes the second Counted; nullptr then shifts to index 1, and deleting it does
        // nothing.
        list.DeleteAt(1);
        EXPECT_EQ(Counted::alive, 1);
        list.DeleteAt(1);  // null is ignored
    }
    EXPECT_EQ(Counted::alive, 1);  // the list's end leaves elements alive
    delete kept;
    EXPECT_EQ(Counted::alive, 0);
}

TEST(PtrListTest, EditingOperations) {
    int v[4];
    RecordingList list;
    for (int& i : v) list.Append(&i);
    // A target index past the end moves the element to the last slot, giving v1, v2, v3, v0.
    list.Move(0, 10);
    EXPECT_EQ(list.Get(3), &v[0]);
    EXPECT_EQ(list.Get(0), &v[1]);
    list.Move(3, 0);
    EXPECT_EQ(list.Get(0), &v[0]);
    list.InsertAt(1, nullptr);
    EXPECT_EQ(list.Get(1), nullptr);
    // After the insert the list is v0, null, v1, v2, v3; a start index past the match, or at or
    // beyond Count, returns -1.
    EXPECT_EQ(list.Find(&v[1]), 2);
    EXPECT_EQ(list.Find(&v[1], 3), -1);
    EXPECT_EQ(list.Find(&v[0], 5), -1);
    EXPECT_EQ(list.Find(&v[0], 99), -1);
    list.RemoveAt(1);
    EXPECT_EQ(list.Count(), 4);

    RecordingList two;
    two.Append(&v[0]);
    two.Append(&v[1]);
    // Asking for more than Count deletes every element, from the end backwards.
    two.DeleteLast(5);
    EXPECT_EQ(two.deleted, (std::vector<void*>{&v[1], &v[0]}));
    EXPECT_EQ(two.Count(), 0);
}

TEST(StringsTest, Split) {
    struct Case { const char* text; const char* sep; std::vector<std::string> parts; };
    const Case cases[] = {
        {"a,b,", ",", {"a", "b", ""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"abc", "", {"abc"}},
        {"", ",", {}},
        {nullptr, ",", {}},
        {"a::b", "::", {"a", "b"}},
    };
    for (const Case& c : cases) {
        Strings s;
        s.Add("pre");
        // Split appends after existing entries and returns how many it added. A trailing separator
        // gives an empty last part, an empty separator keeps the text whole, and empty or null
        // text adds nothing.
        EXPECT_EQ(s.Split(c.text, c.sep), static_cast<int64_t>(c.parts.size()));
        ASSERT_EQ(s.Count(), static_cast<int64_t>(c.parts.size()) + 1);
        for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_STREQ(s[i + 1].c_str(), c.parts[i].c_str());
    }
}

TEST(StringsTest, JoinFindAndEdit) {
    Strings s;
    s.Add("a");
    s.Add("b");
    // The second argument adds a trailing separator, so an empty list joins to the separator
    // alone.
    EXPECT_STREQ(s.Join(", ", true).c_str(), "a, b, ");
    EXPECT_STREQ(s.Join("-").c_str(), "a-b");
    EXPECT_STREQ(Strings().Join(";", true).c_str(), ";");

    Strings f;
    f.Add("x");
    f.Add("abc");
    f.Add(nullptr);
    // The third argument makes the search case-sensitive; an empty or null key matches the null
    // entry at index 2.
    EXPECT_EQ(f.Find("ABC", 0, false), 1);
    EXPECT_EQ(f.Find("ABC", 0, true), -1);
    EXPECT_EQ(f.Find("", 0, true), 2);
    EXPECT_EQ(f.Find(nullptr, 0, true), 2);
    f.RemoveEmpty();
    EXPECT_EQ(f.Count(), 2);

    // Only entry 1 gets the suffix and only entry 0 the prefix.
    f.AppendToEach("!", 1);
    f.PrependToEach(">", 0, 1);
    EXPECT_STREQ(f[0].c_str(), ">x");
    EXPECT_STREQ(f[1].c_str(), "abc!");

    Strings t;
    t.Add("  a ");
    t.Add("\tb");
    t.TrimAll();
    EXPECT_STREQ(t.Join("|").c_str(), "a|b");
}

TEST(StringsTest, GrowthKeepsEntries) {
    Strings s;
    for (int i = 0; i < 600; ++i) s.Add(String(i));
    // 600 adds reach capacity 768 rather than doubling to 1024.
    EXPECT_EQ(s.Capacity(), 768);
    EXPECT_STREQ(s[599].c_str(), "599");
    Strings copy(s);
    // Adding the list to itself appends all 600 entries, so entry 1000 is original entry 400.
    copy.Add(copy);
    EXPECT_EQ(copy.Count(), 1200);
    EXPECT_STREQ(copy[1000].c_str(), "400");
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Capacity(), 768);
    s.AddEmpty(2);
    EXPECT_TRUE(s[1].IsEmpty());
}

}  // namespace
