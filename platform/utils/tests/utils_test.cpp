#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Counted : public android::RefBase {
    explicit Counted(int *alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }
    int *alive_;
};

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
        a.clear();
        EXPECT_EQ(alive, 1);
        android::sp<Counted> c = std::move(b);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(c->getStrongCount(), 1);
        android::sp<Counted> d = android::sp<Derived>(new Derived(&alive));
        EXPECT_EQ(alive, 2);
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
            for (int i = 0; i < 10000; i++) {
                android::sp<Counted> local = shared;
                (void)local;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(shared->getStrongCount(), 1);
    shared.clear();
    EXPECT_EQ(alive, 0);
}

TEST(Condition, WaitRelativeTimesOut)
{
    android::Mutex m;
    android::Condition c;
    android::Mutex::Autolock l(m);
    EXPECT_EQ(c.waitRelative(m, 1000000), android::TIMED_OUT);
}

}  // namespace
