/*
 * Covers strong reference counting, a timed condition wait, and the string and container classes.
 * The reference tests use objects that count themselves in an int owned by the test, so a deletion
 * shows as a drop in that number. The container tests each build a small value step by step, and
 * later checks depend on the earlier edits.
 */
#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The int must outlive every object pointing to it. It is not atomic, so objects may be created
// and destroyed on one thread at a time only.
struct Counted : public android::RefBase {
    explicit Counted(int *alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }
    int *alive_;
};

// Exists to test converting an sp of a derived type to an sp of its base.
struct Derived : public Counted {
    using Counted::Counted;
};

TEST(RefBase, LastStrongReferenceDeletes)
{
    int alive = 0;
    {
        android::sp<Counted> a = new Counted(&alive);
        EXPECT_EQ(alive, 1);
        android::sp<Counted> b = a;
        EXPECT_EQ(a->getStrongCount(), 2);
        // b still holds the object, so it stays alive.
        a.clear();
        EXPECT_EQ(alive, 1);
        android::sp<Counted> c = std::move(b);
        // The move hands over b's reference, leaving the count at 1 and b null.
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(c->getStrongCount(), 1);
        android::sp<Counted> d = android::sp<Derived>(new Derived(&alive));
        EXPECT_EQ(alive, 2);
        // Assigning drops c's old object, whose last reference this was: alive goes from 2 to 1.
        c = d;
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST(RefBase, ConcurrentReferencesFromThreads)
{
    int alive = 0;
    android::sp<Counted> shared = new Counted(&alive);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([shared] {
            // Each thread takes and drops 10000 references on top of the one its lambda captured;
            // a lost update would leave the count off 1 after the joins.
            for (int i = 0; i < 10000; i++) {
                android::sp<Counted> local = shared;
                (void)local;
            }
        });
    for (auto &t : threads)
        t.join();
    // The main thread kept a reference throughout, so the object is destroyed here by clear() and
    // not in a worker.
    EXPECT_EQ(shared->getStrongCount(), 1);
    shared.clear();
    EXPECT_EQ(alive, 0);
}

TEST(Condition, WaitRelativeTimesOut)
{
    android::Mutex m;
    android::Condition c;
    android::Mutex::Autolock l(m);
    // Nothing signals c, so the 1 ms wait is expected to run out.
    EXPECT_EQ(c.waitRelative(m, 1000000), android::TIMED_OUT);
}

}  // namespace

#include <utils/KeyedVector.h>
#include <utils/String8.h>
#include <utils/Vector.h>

namespace {

TEST(String8, FormatAppendCompare)
{
    android::String8 s = android::String8::format("%s:%d", "tag", 7);
    EXPECT_STREQ(s.c_str(), "tag:7");
    s.appendFormat(" %04X", 0xab);
    s.append("!");
    EXPECT_STREQ(s.string(), "tag:7 00AB!");
    // "tag:7" is 5 characters, " 00AB" another 5 and "!" one, 11 in all; "00AB" starts after the
    // space, at 6.
    EXPECT_EQ(s.length(), 11u);
    EXPECT_TRUE(android::String8("a") < android::String8("b"));
    // The explicit length cuts "xyz" to "x".
    EXPECT_EQ(android::String8("x", 1), android::String8("xyz", 1));
    EXPECT_TRUE(android::String8(nullptr).isEmpty());
    EXPECT_EQ(s.find("00AB"), 6);
    EXPECT_EQ(s.find("zz"), -1);
}

TEST(Vector, IndexedEditsAndBounds)
{
    using android::String8;
    android::Vector<String8> v;
    EXPECT_EQ(v.add(String8("a")), 0);
    EXPECT_EQ(v.add(String8("c")), 1);
    EXPECT_EQ(v.insertAt(String8("b"), 1), 1);
    // With three items, 3 would still append, but 4 would leave a gap.
    EXPECT_EQ(v.insertAt(String8("z"), 4), -EOVERFLOW);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0] + v[1] + v[2], String8("abc"));
    EXPECT_EQ(v.removeAt(0), 0);
    // Only one item is left from index 1 on, so the whole request is refused and not cut down to
    // fit.
    EXPECT_EQ(v.removeItemsAt(1, 5), -EOVERFLOW);
    EXPECT_EQ(v.itemAt(0), String8("b"));
    const size_t cap = v.capacity();
    v.clear();
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.capacity(), cap);
}

TEST(KeyedVector, SortedByKeyAddReplacesRemove)
{
    android::KeyedVector<uint32_t, int> kv;
    kv.add(97, 1);
    kv.add(8, 2);
    kv.add(96, 3);
    // The key exists, so its value is replaced in place: the result is its index in key order, 1
    // in {8, 96, 97}, and the size stays 3.
    EXPECT_EQ(kv.add(96, 4), 1);
    ASSERT_EQ(kv.size(), 3u);
    EXPECT_EQ(kv.keyAt(0), 8u);
    EXPECT_EQ(kv.keyAt(1), 96u);
    EXPECT_EQ(kv.keyAt(2), 97u);
    EXPECT_EQ(kv.valueFor(96), 4);
    EXPECT_EQ(kv.indexOfKey(5), android::NAME_NOT_FOUND);
    EXPECT_EQ(kv.removeItem(5), android::NAME_NOT_FOUND);
    // Returns the index the key had; 96 then moves up to the front.
    EXPECT_EQ(kv.removeItem(8), 0);
    EXPECT_EQ(kv.keyAt(0), 96u);
    android::DefaultKeyedVector<int, int> d(-1);
    d.add(1, 10);
    EXPECT_EQ(d.valueFor(1), 10);
    // A missing key yields the default given to the constructor.
    EXPECT_EQ(d.valueFor(2), -1);
}

}  // namespace
