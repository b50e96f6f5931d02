// Mutex and condition with the platform's names.
#ifndef UTILS_MUTEX_H
#define UTILS_MUTEX_H

#include <utils/Errors.h>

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
    status_t waitRelative(Mutex &m, int64_t reltime_ns)
    {
        std::unique_lock<std::mutex> l(m.m_, std::adopt_lock);
        const auto r = c_.wait_for(l, std::chrono::nanoseconds(reltime_ns));
        l.release();
        return r == std::cv_status::timeout ? TIMED_OUT : OK;
    }
    void signal() { c_.notify_one(); }
    void broadcast() { c_.notify_all(); }

private:
    std::condition_variable c_;
};

}  // namespace android

#endif
