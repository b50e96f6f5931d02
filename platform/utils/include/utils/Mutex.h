// Mutex and condition with the platform's names.
#ifndef UTILS_MUTEX_H
#define UTILS_MUTEX_H

#include <platform/clock.h>
#include <utils/Errors.h>
#include <utils/Timers.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace android {

class Condition;

class Mutex {
public:
    Mutex() = default;
    explicit Mutex(const char *) {}
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    status_t tryLock() { return m_.try_lock() ? OK : WOULD_BLOCK; }
    pthread_mutex_t *native_handle() { return m_.native_handle(); }

    class Autolock {
    public:
        explicit Autolock(Mutex &m) : m_(m) { m_.lock(); }
        explicit Autolock(Mutex *m) : m_(*m) { m_.lock(); }
        ~Autolock() { m_.unlock(); }

    private:
        Mutex &m_;
    };

private:
    friend class Condition;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;
    std::mutex m_;
};

typedef Mutex::Autolock AutoMutex;

class Condition {
public:
    status_t wait(Mutex &m)
    {
        std::unique_lock<std::mutex> l(m.m_, std::adopt_lock);
        c_.wait(l);
        l.release();
        return OK;
    }
    // On the platform clock (<platform/clock.h>), so a test clock wakes it.
    status_t waitRelative(Mutex &m, nsecs_t reltime_ns)
    {
        struct timespec rel;
        if (reltime_ns < 0)
            reltime_ns = 0;
        if (reltime_ns > nsecs_t(100000000) * 1000000000)  // keeps a 32-bit time_t in range
            reltime_ns = nsecs_t(100000000) * 1000000000;
        rel.tv_sec = time_t(reltime_ns / 1000000000);
        rel.tv_nsec = long(reltime_ns % 1000000000);
        return pthread_cond_timedwait_relative_np(c_.native_handle(), m.m_.native_handle(), &rel)
                   ? TIMED_OUT
                   : OK;
    }
    // Waits until signalled or until the monotonic clock reaches deadline_ns.
    status_t waitUntilMonotonic(Mutex &m, nsecs_t deadline_ns)
    {
        return platform::clock_cond_wait_until(c_.native_handle(), m.m_.native_handle(), deadline_ns)
                   ? TIMED_OUT
                   : OK;
    }
    pthread_cond_t *native_handle() { return c_.native_handle(); }
    void signal() { c_.notify_one(); }
    void broadcast() { c_.notify_all(); }

private:
    std::condition_variable c_;
};

}  // namespace android

#endif
