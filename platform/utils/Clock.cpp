#include <platform/clock.h>
#include <utils/Timers.h>

#include <atomic>
#include <cerrno>
#include <sched.h>

namespace {

// A thread in a timed wait on the test clock; lives on that thread's stack.
struct Waiter {
    pthread_cond_t *cond;
    int64_t deadline;
    Waiter *prev, *next;
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;      // the fields below
pthread_cond_t g_waiters_changed = PTHREAD_COND_INITIALIZER;
Waiter g_head = {nullptr, 0, &g_head, &g_head};
size_t g_count = 0;
std::atomic<bool> g_enabled{false};
std::atomic<int64_t> g_now{0};

int64_t real_monotonic_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int real_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, int64_t deadline_ns)
{
    struct timespec abs;
    abs.tv_sec = time_t(deadline_ns / 1000000000);
    abs.tv_nsec = long(deadline_ns % 1000000000);
    const int r = pthread_cond_clockwait(cond, mutex, CLOCK_MONOTONIC, &abs);
    return r == ETIMEDOUT ? ETIMEDOUT : 0;
}

void broadcast_all_locked()
{
    for (Waiter *w = g_head.next; w != &g_head; w = w->next)
        pthread_cond_broadcast(w->cond);
}

}  // namespace

namespace platform {

int64_t monotonic_now_ns()
{
    if (g_enabled.load(std::memory_order_acquire))
        return g_now.load(std::memory_order_acquire);
    return real_monotonic_ns();
}

int clock_cond_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, int64_t deadline_ns)
{
    pthread_mutex_lock(&g_lock);
    if (!g_enabled.load(std::memory_order_relaxed)) {
        pthread_mutex_unlock(&g_lock);
        if (deadline_ns <= real_monotonic_ns())
            return ETIMEDOUT;
        return real_wait_until(cond, mutex, deadline_ns);
    }
    if (g_now.load(std::memory_order_relaxed) >= deadline_ns) {
        pthread_mutex_unlock(&g_lock);
        return ETIMEDOUT;
    }
    Waiter w = {cond, deadline_ns, g_head.prev, &g_head};
    g_head.prev->next = &w;
    g_head.prev = &w;
    g_count++;
    pthread_cond_broadcast(&g_waiters_changed);
    pthread_mutex_unlock(&g_lock);

    // The caller's mutex is held until the wait below releases it, and an
    // advance keeps broadcasting until this waiter has left the list, so
    // no wake-up is lost.
    pthread_cond_wait(cond, mutex);

    pthread_mutex_lock(&g_lock);
    w.prev->next = w.next;
    w.next->prev = w.prev;
    g_count--;
    const bool timed_out = g_now.load(std::memory_order_relaxed) >= deadline_ns;
    pthread_cond_broadcast(&g_waiters_changed);
    pthread_mutex_unlock(&g_lock);
    return timed_out ? ETIMEDOUT : 0;
}

void clock_sleep_ns(int64_t ns)
{
    if (ns <= 0)
        return;
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    const int64_t deadline = monotonic_now_ns() + ns;
    pthread_mutex_lock(&m);
    while (clock_cond_wait_until(&c, &m, deadline) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&m);
    pthread_cond_destroy(&c);
    pthread_mutex_destroy(&m);
}

void test_clock_enable(int64_t start_ns)
{
    pthread_mutex_lock(&g_lock);
    g_now.store(start_ns, std::memory_order_release);
    g_enabled.store(true, std::memory_order_release);
    pthread_mutex_unlock(&g_lock);
}

void test_clock_disable()
{
    pthread_mutex_lock(&g_lock);
    g_enabled.store(false, std::memory_order_release);
    broadcast_all_locked();
    pthread_mutex_unlock(&g_lock);
}

bool test_clock_enabled()
{
    return g_enabled.load(std::memory_order_acquire);
}

void test_clock_advance_ns(int64_t delta_ns)
{
    pthread_mutex_lock(&g_lock);
    const int64_t now = g_now.load(std::memory_order_relaxed) + (delta_ns > 0 ? delta_ns : 0);
    g_now.store(now, std::memory_order_release);
    for (;;) {
        bool pending = false;
        for (Waiter *w = g_head.next; w != &g_head; w = w->next) {
            if (w->deadline <= now) {
                pthread_cond_broadcast(w->cond);
                pending = true;
            }
        }
        if (!pending)
            break;
        pthread_mutex_unlock(&g_lock);
        sched_yield();
        pthread_mutex_lock(&g_lock);
    }
    pthread_mutex_unlock(&g_lock);
}

size_t test_clock_waiters()
{
    pthread_mutex_lock(&g_lock);
    const size_t n = g_count;
    pthread_mutex_unlock(&g_lock);
    return n;
}

void test_clock_await_waiters(size_t n)
{
    pthread_mutex_lock(&g_lock);
    while (g_count < n)
        pthread_cond_wait(&g_waiters_changed, &g_lock);
    pthread_mutex_unlock(&g_lock);
}

}  // namespace platform

extern "C" int pthread_cond_timedwait_relative_np(pthread_cond_t *cond, pthread_mutex_t *mutex,
                                                  const struct timespec *reltime)
{
    int64_t rel = 0;
    if (reltime)
        rel = int64_t(reltime->tv_sec) * 1000000000 + reltime->tv_nsec;
    if (rel < 0)
        rel = 0;
    const int64_t kMaxRel = int64_t(100000000) * 1000000000;  // about three years
    if (rel > kMaxRel)
        rel = kMaxRel;
    return platform::clock_cond_wait_until(cond, mutex, platform::monotonic_now_ns() + rel);
}

extern "C" nsecs_t systemTime(int clock)
{
    if (clock == SYSTEM_TIME_MONOTONIC)
        return platform::monotonic_now_ns();
    static const clockid_t ids[] = {CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID,
                                    CLOCK_THREAD_CPUTIME_ID, CLOCK_BOOTTIME};
    const clockid_t id = (clock >= 0 && clock <= SYSTEM_TIME_BOOTTIME) ? ids[clock] : CLOCK_MONOTONIC;
    struct timespec ts;
    clock_gettime(id, &ts);
    return nsecs_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
