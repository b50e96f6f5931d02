/*
 * Checks that a weak pointer yields a strong one only while its object lives, first on one thread
 * and then with promotions racing the last release. Objects count themselves in an atomic owned by
 * the test, so it can see when they die.
 */
#include <utils/RefBase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The counter is atomic because the last reference may be dropped on any thread, which then runs
// the destructor.
struct Obj : public android::RefBase {
    explicit Obj(std::atomic<int> *alive) : alive_(alive) { ++*alive_; }
    ~Obj() override { --*alive_; }
    std::atomic<int> *alive_;
};

TEST(WeakPointer, PromotesWhileAliveAndNotAfter)
{
    std::atomic<int> alive{0};
    android::wp<Obj> weak;
    {
        android::sp<Obj> strong = new Obj(&alive);
        weak = strong;
        android::wp<Obj> copy = weak;
        android::sp<Obj> p = copy.promote();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p.get(), strong.get());
        // strong and p count; the two weak pointers do not.
        EXPECT_EQ(strong->getStrongCount(), 2);
    }
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(weak.promote(), nullptr);
    weak.clear();
    EXPECT_EQ(weak.promote(), nullptr);
}

TEST(WeakPointer, NeverStronglyHeldObjectCanBePromoted)
{
    std::atomic<int> alive{0};
    // Never deleted by hand: the first promotion makes the only strong reference, and dropping it
    // destroys the object.
    Obj *raw = new Obj(&alive);
    android::wp<Obj> weak(raw);
    {
        android::sp<Obj> p = weak.promote();
        ASSERT_EQ(p.get(), raw);
    }
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(weak.promote(), nullptr);
}

// Promotion races the last strong release: every promotion either gets
// a live object or null, and the object dies exactly once.
TEST(WeakPointer, PromoteRacesLastRelease)
{
    for (int round = 0; round < 200; round++) {
        std::atomic<int> alive{0};
        android::sp<Obj> strong = new Obj(&alive);
        android::wp<Obj> weak = strong;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; t++)
            threads.emplace_back([&] {
                // Holds the threads back until all are started, so their promotions overlap the
                // clear() below.
                while (!go.load()) {
                }
                for (int i = 0; i < 50; i++) {
                    android::sp<Obj> p = weak.promote();
                    if (p != nullptr) {
                        // p keeps the object alive, so its destructor cannot have run yet.
                        EXPECT_GE(alive.load(), 1);
                    }
                }
            });
        go = true;
        strong.clear();
        for (auto &t : threads)
            t.join();
        // After the joins every promoted pointer is gone, whichever thread dropped the last one; a
        // second destruction would show as a negative count.
        EXPECT_EQ(alive.load(), 0);
        EXPECT_EQ(weak.promote(), nullptr);
    }
}

}  // namespace
