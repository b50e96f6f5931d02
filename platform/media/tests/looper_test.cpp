#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/AHandlerReflector.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <platform/alloc_counter.h>
#include <platform/clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace android;

namespace {

// Records what arrives and when; tests wait on it with a real timeout so
// a fault fails instead of hanging.
struct Recorder : public AHandler {
    struct Entry {
        uint32_t what;
        int64_t atUs;
    };
    Recorder() { entries.reserve(4096); }
    void onMessageReceived(const sp<AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(lock);
        entries.push_back(Entry{msg->what(), ALooper::GetNowUs()});
        cond.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> l(lock);
        return cond.wait_for(l, std::chrono::seconds(60), [&] { return entries.size() >= n; });
    }
    std::vector<uint32_t> whats()
    {
        std::lock_guard<std::mutex> l(lock);
        std::vector<uint32_t> w;
        for (auto &e : entries)
            w.push_back(e.what);
        return w;
    }
    std::mutex lock;
    std::condition_variable cond;
    std::vector<Entry> entries;
};

struct Looper : ::testing::Test {
    void SetUp() override
    {
        looper = new ALooper;
        looper->setName("looper test");
        ASSERT_EQ(looper->start(false, false, -19), OK);  // EPERM is ignored
        rec = new Recorder;
        id = looper->registerHandler(rec);
        ASSERT_GT(id, 0);
    }
    void TearDown() override
    {
        looper->unregisterHandler(id);
        looper->stop();
        platform::test_clock_disable();
    }
    sp<ALooper> looper;
    sp<Recorder> rec;
    ALooper::handler_id id = 0;
};

TEST_F(Looper, DelayedPostsInTimeOrderEqualTimesInPostingOrder)
{
    platform::test_clock_enable(7000000000);
    const int64_t t0 = ALooper::GetNowUs();
    const struct {
        uint32_t what;
        int64_t delayUs;
    } posts[] = {{1, 30000}, {2, 10000}, {3, 10000}, {4, 0}, {5, 20000}, {6, 10000}, {7, -5}};
    for (auto &p : posts)
        ASSERT_EQ((new AMessage(p.what, id))->post(p.delayUs), OK);
    ASSERT_TRUE(rec->waitFor(2));
    platform::test_clock_advance_us(9999);
    platform::test_clock_advance_us(1);
    ASSERT_TRUE(rec->waitFor(5));
    platform::test_clock_advance_ms(10);
    ASSERT_TRUE(rec->waitFor(6));
    platform::test_clock_advance_ms(10);
    ASSERT_TRUE(rec->waitFor(7));
    EXPECT_EQ(rec->whats(), (std::vector<uint32_t>{4, 7, 2, 3, 6, 5, 1}));
    const int64_t expectAt[] = {0, 0, 10000, 10000, 10000, 20000, 30000};
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(rec->entries[i].atUs - t0, expectAt[i]) << i;
}

struct Target : public RefBase {
    explicit Target(std::atomic<int> *got) : got_(got) {}
    void onMessageReceived(const sp<AMessage> &) { ++*got_; }
    std::atomic<int> *got_;
};

TEST_F(Looper, DeadReflectorTargetDropsItsMessages)
{
    platform::test_clock_enable();
    std::atomic<int> got{0};
    sp<Target> target = new Target(&got);
    sp<AHandlerReflector<Target>> reflector = new AHandlerReflector<Target>(target.get());
    const ALooper::handler_id rid = looper->registerHandler(reflector);
    (new AMessage(1, rid))->post();
    (new AMessage(100, id))->post();
    ASSERT_TRUE(rec->waitFor(1));
    EXPECT_EQ(got.load(), 1);

    (new AMessage(2, rid))->post(5000);
    (new AMessage(101, id))->post(5000);  // the looper is serial: this one comes after
    target.clear();
    platform::test_clock_advance_ms(5);
    ASSERT_TRUE(rec->waitFor(2));
    EXPECT_EQ(got.load(), 1);
    looper->unregisterHandler(rid);
    EXPECT_EQ((new AMessage(3, rid))->post(), -ENOENT);
}

struct Exclusive : public AHandler {
    void onMessageReceived(const sp<AMessage> &msg) override
    {
        if (inside.exchange(true))
            overlaps++;
        int32_t poster = 0, seq = 0;
        msg->findInt32("poster", &poster);
        msg->findInt32("seq", &seq);
        if (seq != last[poster] + 1)
            outOfOrder++;  // plain fields: TSan sees any overlap
        last[poster] = seq;
        handled++;
        inside = false;
        if (handled == total) {
            std::lock_guard<std::mutex> l(lock);
            done = true;
            cond.notify_all();
        }
    }
    std::atomic<bool> inside{false};
    int overlaps = 0, outOfOrder = 0, handled = 0, total = 0;
    int last[4] = {0, 0, 0, 0};
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
};

TEST_F(Looper, OneHandlersMessagesNeverOverlap)
{
    sp<Exclusive> h = new Exclusive;
    const int kPosters = 4, kEach = 2000;
    h->total = kPosters * kEach;
    const ALooper::handler_id hid = looper->registerHandler(h);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; p++)
        posters.emplace_back([&, p] {
            for (int i = 1; i <= kEach; i++) {
                sp<AMessage> m = new AMessage(9, hid);
                m->setInt32("poster", p);
                m->setInt32("seq", i);
                m->post();
            }
        });
    for (auto &t : posters)
        t.join();
    {
        std::unique_lock<std::mutex> l(h->lock);
        ASSERT_TRUE(h->cond.wait_for(l, std::chrono::seconds(60), [&] { return h->done; }));
    }
    EXPECT_EQ(h->overlaps, 0);
    EXPECT_EQ(h->outOfOrder, 0);
    looper->unregisterHandler(hid);
}

TEST_F(Looper, WarmedUpPostAllocatesNothing)
{
    if (platform::allocation_count() < 0)
        GTEST_SKIP() << "operator new belongs to the sanitizer runtime";
    const size_t kCount = 64;
    std::vector<sp<AMessage>> msgs;
    for (size_t i = 0; i < kCount; i++) {
        msgs.push_back(new AMessage(uint32_t(i), id));
        msgs.back()->setInt32("index", int32_t(i));
        msgs.back()->setInt64("timeUs", 5);
    }
    // Held back 20 ms, all 64 stand in the queue at once: its storage
    // reaches the depth the rounds below can reach, however fast the
    // looper drains them.
    for (auto &m : msgs)
        m->post(20000);
    ASSERT_TRUE(rec->waitFor(kCount));
    const long before = platform::allocation_count();
    for (int round = 2; round <= 4; round++) {
        for (auto &m : msgs) {
            m->setInt32("index", round);  // known name: in place
            m->post();
        }
        ASSERT_TRUE(rec->waitFor(kCount * size_t(round)));
    }
    EXPECT_EQ(platform::allocation_count() - before, 0);
}

struct PriorityProbe : public AHandler {
    void onMessageReceived(const sp<AMessage> &) override
    {
        errno = 0;
        nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        std::lock_guard<std::mutex> l(lock);
        done = true;
        cond.notify_all();
    }
    int nice = 100;
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
};

// The looper's thread runs at the asked priority where the process may
// raise it, and at its old one (the refusal ignored) where it may not.
TEST_F(Looper, ThreadPriority)
{
    sp<PriorityProbe> probe = new PriorityProbe;
    const ALooper::handler_id pid = looper->registerHandler(probe);
    (new AMessage(1, pid))->post();
    std::unique_lock<std::mutex> l(probe->lock);
    ASSERT_TRUE(probe->cond.wait_for(l, std::chrono::seconds(60), [&] { return probe->done; }));
    const int before = getpriority(PRIO_PROCESS, 0);
    bool allowed = false;
    std::thread([&] { allowed = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -19) == 0; }).join();
    EXPECT_EQ(probe->nice, allowed ? -19 : before);
    looper->unregisterHandler(pid);
}

struct Echo : public AHandler {
    void onMessageReceived(const sp<AMessage> &msg) override
    {
        uint32_t replyID;
        ASSERT_TRUE(msg->senderAwaitsResponse(&replyID));
        int32_t x = 0;
        msg->findInt32("x", &x);
        sp<AMessage> reply = new AMessage;
        reply->setInt32("twice", 2 * x);
        reply->postReply(replyID);
    }
};

TEST_F(Looper, PostAndAwaitResponse)
{
    sp<Echo> echo = new Echo;
    const ALooper::handler_id eid = looper->registerHandler(echo);
    for (int32_t x = 1; x <= 3; x++) {
        sp<AMessage> m = new AMessage(1, eid);
        m->setInt32("x", x);
        sp<AMessage> response;
        ASSERT_EQ(m->postAndAwaitResponse(&response), OK);
        int32_t twice = 0;
        ASSERT_TRUE(response->findInt32("twice", &twice));
        EXPECT_EQ(twice, 2 * x);
    }
    looper->unregisterHandler(eid);
}

// A handler that stops and drops its own looper from inside a delivery.
struct SelfStopper : public AHandler {
    void onMessageReceived(const sp<AMessage> &) override
    {
        sp<ALooper> l = held;
        held.clear();
        l->stop();
        l.clear();  // last reference: the looper dies on its own thread
        std::lock_guard<std::mutex> g(lock);
        done = true;
        cond.notify_all();
    }
    sp<ALooper> held;
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
};

TEST(LooperLifetime, LastReferenceDroppedOnItsOwnThread)
{
    sp<ALooper> l = new ALooper;
    ASSERT_EQ(l->start(), OK);
    sp<SelfStopper> h = new SelfStopper;
    h->held = l;
    const ALooper::handler_id hid = l->registerHandler(h);
    (new AMessage(1, hid))->post();
    l.clear();
    std::unique_lock<std::mutex> g(h->lock);
    ASSERT_TRUE(h->cond.wait_for(g, std::chrono::seconds(60), [&] { return h->done; }));
}

TEST(AMessage, ValuesDupAndMissingKeys)
{
    sp<AMessage> m = new AMessage(0x5000, 7);
    m->setInt32("a", -3);
    m->setInt64("b", int64_t(1) << 40);
    m->setString("s", "hello world", 5);
    int dummy = 0;
    m->setPointer("p", &dummy);
    sp<ABuffer> buf = new ABuffer(16);
    m->setBuffer("buf", buf);
    sp<AMessage> inner = new AMessage(2);
    inner->setInt32("x", 1);
    m->setMessage("inner", inner);
    m->setObject("obj", buf);

    sp<AMessage> d = m->dup();
    inner->setInt32("x", 2);  // the nested message was copied
    m->setInt32("a", 4);
    int32_t a;
    int64_t b;
    AString s;
    void *p;
    sp<AMessage> gotInner;
    sp<ABuffer> gotBuf;
    sp<RefBase> obj;
    EXPECT_EQ(d->what(), 0x5000u);
    EXPECT_EQ(d->target(), 7);
    ASSERT_TRUE(d->findInt32("a", &a));
    EXPECT_EQ(a, -3);
    ASSERT_TRUE(d->findInt64("b", &b));
    EXPECT_EQ(b, int64_t(1) << 40);
    ASSERT_TRUE(d->findString("s", &s));
    EXPECT_STREQ(s.c_str(), "hello");
    ASSERT_TRUE(d->findPointer("p", &p));
    EXPECT_EQ(p, &dummy);
    ASSERT_TRUE(d->findMessage("inner", &gotInner));
    ASSERT_TRUE(gotInner->findInt32("x", &a));
    EXPECT_EQ(a, 1);
    ASSERT_TRUE(d->findBuffer("buf", &gotBuf));
    EXPECT_EQ(gotBuf.get(), buf.get());
    ASSERT_TRUE(d->findObject("obj", &obj));
    EXPECT_FALSE(d->findInt32("missing", &a));
    EXPECT_FALSE(d->findInt64("a", &b));  // another type
    EXPECT_FALSE(d->findObject("buf", &obj));

    buf->setRange(4, 12);
    EXPECT_EQ(buf->data(), buf->base() + 4);
    EXPECT_EQ(buf->size(), 12u);
}

}  // namespace
