#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_task.h>
#include <platform/clock.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_obex_events;
void record_obex(uint32_t event, uint32_t argument) { g_obex_events.push_back({event, argument}); }

// Takes every queued message through dispatch.
void drain()
{
    while (kvxMessageQueued() > 0)
        kvxTaskDispatch(kvxMessageGet());
}

TEST(KvxTask, DispatchAndQuit)
{
    kvxTaskHandlers h = {};
    h.obex_adapter_event = record_obex;
    kvxTaskSetHandlers(&h);
    g_obex_events.clear();
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, 10, 1);
    kvxMessagePost(0x7777, 0, 0);  // unknown: freed and ignored
    kvxMessagePost(KVX_MSG_QUIT, 0, 0);
    kvxTaskMain();  // the three above, quit; START_SERVICES stays queued
    ASSERT_EQ(g_obex_events.size(), 1u);
    EXPECT_EQ(g_obex_events[0], std::make_pair(10u, 1u));
    EXPECT_EQ(kvxMessageQueued(), 1u);
    drain();
    EXPECT_EQ(kvxTaskDispatch(nullptr), 0);
    kvxTaskSetHandlers(nullptr);
}

TEST(KvxTask, SignalsWorkOffTheHandler)
{
    kvxTaskHandlers h = {};
    h.obex_adapter_event = record_obex;
    kvxTaskSetHandlers(&h);
    ASSERT_EQ(kvxSignalInstall(), 0);
    g_obex_events.clear();

    kvxSetLinkMode(KVX_LINK_WIFI);
    platform::log_capture_begin();
    kill(getpid(), SIGUSR1);
    // The signal thread logs once it has done the work.
    for (int i = 0; i < 60000 && platform::log_capture_lines().empty(); ++i)  // a minute
        usleep(1000);
    auto lines = platform::log_capture_end();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "I/ZOLT_MOBEX: Not ok......SIGUSR1--SYNCING WIFI");
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_WIFI);
    EXPECT_EQ(kvxMessageQueued(), 0u);

    kvxSetLinkMode(KVX_LINK_IDLE);
    kill(getpid(), SIGUSR1);
    kill(getpid(), SIGUSR1);
    for (int i = 0; i < 60000 && kvxMessageQueued() < 2; ++i)  // a minute
        usleep(1000);
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_USB);
    drain();
    ASSERT_EQ(g_obex_events.size(), 2u);
    EXPECT_EQ(g_obex_events[1], std::make_pair(10u, 0u));

    // SIGUSR2 starts the Wi-Fi accept only when none is pending.
    static std::atomic<int> accepts{0};
    static std::atomic<int> pending{0};
    static pthread_t main_thread, accept_thread;
    main_thread = pthread_self();
    h.wifi_accept_pending = [] { return pending.load(); };
    h.wifi_accept = [] {
        accept_thread = pthread_self();
        ++accepts;
    };
    kvxTaskSetHandlers(&h);
    kill(getpid(), SIGUSR2);
    for (int i = 0; i < 60000 && accepts.load() == 0; ++i)  // a minute
        usleep(1000);
    EXPECT_EQ(accepts.load(), 1);
    // The signal lands on this thread; its work runs on the signal thread.
    EXPECT_FALSE(pthread_equal(accept_thread, main_thread));
    pending = 1;
    platform::log_capture_begin();
    kill(getpid(), SIGUSR2);
    for (int i = 0; i < 60000 && platform::log_capture_lines().empty(); ++i)  // a minute
        usleep(1000);
    platform::log_capture_end();
    EXPECT_EQ(accepts.load(), 1);
    kvxTaskSetHandlers(nullptr);
}

TEST(KvxTaskDeath, FatalSignalEndsWithStatusOne)
{
    EXPECT_EXIT(
        {
            kvxSignalInstall();
            raise(SIGFPE);
        },
        ::testing::ExitedWithCode(1), "signal\\(8\\)");
}

struct Fired {
    std::vector<uint32_t> ticks;
    uint32_t now = 0;
    int stop_after = -1;  // stops itself on that firing
    uint16_t other = 0;   // stops another timer when it fires
};

void on_timer(void *context, uint16_t id, kvxTimer *timer)
{
    auto *f = static_cast<Fired *>(context);
    f->ticks.push_back(f->now);
    EXPECT_EQ(timer->id, id);
    if (f->other)
        kvxTimerStop(f->other);
    if (static_cast<int>(f->ticks.size()) == f->stop_after)
        kvxTimerStop(id);
}

TEST(KvxTimer, FiresAtItsTickCountsByHand)
{
    kvxTimerSetThreadEnabled(0);
    Fired f;
    uint16_t id = kvxTimerStart(50, on_timer, &f);
    ASSERT_NE(id, 0);
    for (f.now = 1; f.now <= 160; ++f.now)
        kvxTimerTick();
    EXPECT_EQ(f.ticks, (std::vector<uint32_t>{50, 100, 150}));
    kvxTimerStop(id);
    kvxTimerStop(id);      // already stopped: nothing
    kvxTimerStop(0xFFFF);  // never handed out
    EXPECT_EQ(kvxTimerTick(), 0);
    kvxTimerSetThreadEnabled(1);
}

TEST(KvxTimer, IdsWrapAfterFFFE)
{
    kvxTimerSetThreadEnabled(0);
    Fired f;
    uint16_t last = 0;
    for (int i = 0; i < 0x10000; ++i) {
        uint16_t id = kvxTimerStart(5, on_timer, &f);
        kvxTimerStop(id);
        ASSERT_NE(id, 0xFFFF);
        ASSERT_NE(id, 0);
        if (last == 0xFFFE) {
            EXPECT_EQ(id, 1);
            break;
        }
        last = id;
    }
    EXPECT_EQ(last, 0xFFFE);
    kvxTimerSetThreadEnabled(1);
}

TEST(KvxTimer, StoppedByAnotherCallbackIsNeverCalled)
{
    kvxTimerSetThreadEnabled(0);
    Fired first, second;
    uint16_t a = kvxTimerStart(3, on_timer, &first);
    uint16_t b = kvxTimerStart(3, on_timer, &second);
    first.other = b;      // a runs first and frees b in the same tick
    first.stop_after = 1;
    for (first.now = 1; first.now <= 3; ++first.now)
        kvxTimerTick();
    EXPECT_EQ(first.ticks.size(), 1u);
    EXPECT_TRUE(second.ticks.empty());  // ASan sees any touch of the freed record
    EXPECT_EQ(kvxTimerTick(), 0);
    (void)a;
    kvxTimerSetThreadEnabled(1);
}

std::atomic<int> g_in_callback{0};
std::atomic<int> g_release{0};
std::atomic<uint32_t> g_seen_reload{0};

void blocking_callback(void *, uint16_t, kvxTimer *timer)
{
    g_in_callback = 1;
    while (!g_release.load())
        std::this_thread::yield();
    g_seen_reload = timer->reload;  // the record must still be ours
}

TEST(KvxTimer, StoppedFromAnotherThreadDuringItsCallback)
{
    kvxTimerSetThreadEnabled(0);
    uint16_t id = kvxTimerStart(1, blocking_callback, nullptr);
    std::thread ticker([] { kvxTimerTick(); });
    while (!g_in_callback.load())
        std::this_thread::yield();
    kvxTimerStop(id);  // frees nothing the running callback holds
    g_release = 1;
    ticker.join();
    EXPECT_EQ(g_seen_reload.load(), 1u);
    EXPECT_EQ(kvxTimerTick(), 0);
    kvxTimerSetThreadEnabled(1);
}

TEST(KvxTimer, ThreadTicksOnTheInjectedClock)
{
    platform::test_clock_enable();
    Fired f;
    f.stop_after = 2;
    uint16_t id = kvxTimerStart(5, on_timer, &f);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(kvxTimerThreadRunning());
    for (uint32_t n = 1; n <= 10; ++n) {
        platform::test_clock_await_waiters(1);  // the thread sleeps between ticks
        f.now = n;
        platform::test_clock_advance_ms(10);
    }
    // The thread ends within one tick of the last stop.
    for (int i = 0; i < 5000 && kvxTimerThreadRunning(); ++i)
        usleep(1000);
    EXPECT_FALSE(kvxTimerThreadRunning());
    EXPECT_EQ(f.ticks, (std::vector<uint32_t>{5, 10}));

    // The next start runs a new thread.
    Fired g;
    g.stop_after = 1;
    kvxTimerStart(1, on_timer, &g);
    EXPECT_TRUE(kvxTimerThreadRunning());
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(10);
    for (int i = 0; i < 5000 && kvxTimerThreadRunning(); ++i)
        usleep(1000);
    EXPECT_EQ(g.ticks.size(), 1u);
    platform::test_clock_disable();
}

}  // namespace
