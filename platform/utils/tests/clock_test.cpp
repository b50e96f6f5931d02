/*
 * Checks timed waits and sleeps against a test clock that moves only when a test advances it, then
 * once against the real clock. The fixture turns the test clock on before each of its tests and
 * off afterwards. Threaded tests follow one order: start the threads, wait until they are counted
 * as waiters, then advance or signal. Advancing earlier would let a thread compute its deadline
 * from a later time.
 */
#include <platform/clock.h>
#include <utils/Mutex.h>
#include <utils/Timers.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

struct TestClock : ::testing::Test {
    // Each test starts at the same 5 s, so the expected times can be written as constants.
    void SetUp() override { platform::test_clock_enable(5000000000); }
    void TearDown() override { platform::test_clock_disable(); }
};

TEST_F(TestClock, MovesOnlyWhenTold)
{
    EXPECT_EQ(systemTime(SYSTEM_TIME_MONOTONIC), 5000000000);
    EXPECT_EQ(systemTime(SYSTEM_TIME_MONOTONIC), 5000000000);
    platform::test_clock_advance_us(250);
    // 250 us is 250000 ns on top of 5000000000.
    EXPECT_EQ(systemTime(), 5000250000);
    platform::test_clock_advance_ns(-10);  // never backwards
    EXPECT_EQ(systemTime(), 5000250000);
    EXPECT_NE(systemTime(SYSTEM_TIME_REALTIME), 5000250000);
}

TEST_F(TestClock, PassedDeadlineTimesOutAtOnce)
{
    android::Mutex m;
    android::Condition c;
    android::Mutex::Autolock l(m);
    // This is the only thread and nobody advances the clock, so a wait that really blocked would
    // hang the test.
    EXPECT_EQ(c.waitRelative(m, 0), android::TIMED_OUT);
    EXPECT_EQ(c.waitRelative(m, -5), android::TIMED_OUT);
    EXPECT_EQ(c.waitUntilMonotonic(m, systemTime() - 1), android::TIMED_OUT);
    EXPECT_EQ(platform::test_clock_waiters(), 0u);
}

// Waiters with different timeouts wake exactly when an advance passes
// their deadline, never before.
TEST_F(TestClock, TimedWaitsWakeWhenTheirDeadlinePasses)
{
    const int64_t delays_ms[] = {30, 10, 20, 10};
    const int n = 4;
    // 0 means still waiting, 1 timed out, -1 any other result.
    std::atomic<int> woke[n];
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++) {
        woke[i] = 0;
        threads.emplace_back([&, i] {
            // Each thread has its own mutex and condition that nobody signals, leaving the clock
            // as the cause of a wake-up.
            pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
            pthread_cond_t c = PTHREAD_COND_INITIALIZER;
            struct timespec rel = {0, long(delays_ms[i]) * 1000000};
            pthread_mutex_lock(&m);
            const int r = pthread_cond_timedwait_relative_np(&c, &m, &rel);
            pthread_mutex_unlock(&m);
            woke[i] = r == ETIMEDOUT ? 1 : -1;
        });
    }
    platform::test_clock_await_waiters(n);
    platform::test_clock_advance_ms(9);
    // At 9 ms even the shortest delay, 10 ms, has not passed.
    for (int i = 0; i < n; i++)
        EXPECT_EQ(woke[i].load(), 0) << i;
    platform::test_clock_advance_ms(1);
    // The advance returns once the expired waiters have left their wait.
    for (int i = 0; i < n; i++)
        if (delays_ms[i] <= 10) {
            // A thread may have left its wait without having stored its result yet, so spin until
            // it has.
            while (!woke[i].load())
                std::this_thread::yield();
            EXPECT_EQ(woke[i].load(), 1);
        }
    EXPECT_EQ(woke[0].load(), 0);
    EXPECT_EQ(woke[2].load(), 0);
    // 9 + 1 + 20 makes 30 ms, the longest delay, so threads 0 and 2 end as well.
    platform::test_clock_advance_ms(20);
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < n; i++)
        EXPECT_EQ(woke[i].load(), 1) << i;
    EXPECT_EQ(platform::test_clock_waiters(), 0u);
}

TEST_F(TestClock, SignalBeforeDeadlineIsNotATimeout)
{
    android::Mutex m;
    android::Condition c;
    bool ready = false;
    android::status_t r = android::OK;
    std::thread t([&] {
        android::Mutex::Autolock l(m);
        // The loop re-checks ready after each wake-up and stops on a timeout, which r then
        // reports.
        while (!ready && r == android::OK)
            r = c.waitRelative(m, 1000000000);
    });
    platform::test_clock_await_waiters(1);
    {
        android::Mutex::Autolock l(m);
        // Set under the mutex, so the change cannot fall between the waiter's check and its wait.
        ready = true;
        c.signal();
    }
    t.join();
    EXPECT_EQ(r, android::OK);
    // The clock never moved, so the wake-up came from the signal.
    EXPECT_EQ(systemTime(), 5000000000);
}

TEST_F(TestClock, SleepEndsOnAdvance)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        platform::clock_sleep_ns(2000000);
        done = true;
    });
    // A sleeper counts as a waiter too.
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(1);
    EXPECT_FALSE(done.load());
    platform::test_clock_advance_ms(1);
    t.join();
    EXPECT_TRUE(done.load());
}

TEST(RealClock, RelativeWaitOnTheMonotonicClock)
{
    // Holds only if the fixture's tests switched the test clock off again.
    ASSERT_FALSE(platform::test_clock_enabled());
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    struct timespec rel = {0, 2000000};
    const nsecs_t start = systemTime();
    pthread_mutex_lock(&m);
    int r;
    // A return of 0 is a wake-up without timeout, so wait again; repeats can only lengthen the
    // total, and only a lower bound is checked below.
    while ((r = pthread_cond_timedwait_relative_np(&c, &m, &rel)) == 0) {
    }
    pthread_mutex_unlock(&m);
    EXPECT_EQ(r, ETIMEDOUT);
    EXPECT_GE(systemTime() - start, 2000000);
}

}  // namespace
