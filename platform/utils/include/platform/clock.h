/* The one monotonic clock of the platform layer. systemTime with the
 * monotonic clock, ALooper::GetNowUs, relative timed waits and delayed
 * messages all read it. A test may switch it to a test clock that moves
 * only when told: timed waits and delayed messages then wake when an
 * advance passes their deadline, so no test has to sleep. */
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* bionic's wait with a timeout relative to now on the monotonic clock;
 * 0 when woken, ETIMEDOUT when the time passed. */
__attribute__((visibility("default")))
int pthread_cond_timedwait_relative_np(pthread_cond_t *cond, pthread_mutex_t *mutex,
                                       const struct timespec *reltime);

#ifdef __cplusplus
}

namespace platform {

/* Current monotonic time in nanoseconds (test clock when enabled). */
__attribute__((visibility("default"))) int64_t monotonic_now_ns();

/* Waits on cond (mutex held) until signalled or until the monotonic
 * clock reaches deadline_ns; 0 or ETIMEDOUT. A deadline already passed
 * returns ETIMEDOUT without waiting. */
__attribute__((visibility("default")))
int clock_cond_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, int64_t deadline_ns);

/* Sleeps for ns on the monotonic clock. */
__attribute__((visibility("default"))) void clock_sleep_ns(int64_t ns);

/* Test clock. Enable before the code under test starts waiting. */
__attribute__((visibility("default"))) void test_clock_enable(int64_t start_ns = 1000000000);
__attribute__((visibility("default"))) void test_clock_disable();
__attribute__((visibility("default"))) bool test_clock_enabled();
/* Moves the test clock forward and returns once every timed waiter
 * whose deadline has passed has woken and taken its mutex back. Do not
 * call it while holding a mutex that such a waiter uses. */
__attribute__((visibility("default"))) void test_clock_advance_ns(int64_t delta_ns);
inline void test_clock_advance_us(int64_t delta_us) { test_clock_advance_ns(delta_us * 1000); }
inline void test_clock_advance_ms(int64_t delta_ms) { test_clock_advance_ns(delta_ms * 1000000); }
/* Number of threads blocked in a timed wait on the test clock. */
__attribute__((visibility("default"))) size_t test_clock_waiters();
/* Blocks (without timeout) until at least n threads are in timed waits. */
__attribute__((visibility("default"))) void test_clock_await_waiters(size_t n);

}  // namespace platform
#endif

#endif
