// Time values in nanoseconds, as the platform reads its clocks.
#ifndef UTILS_TIMERS_H
#define UTILS_TIMERS_H

#include <stdint.h>

typedef int64_t nsecs_t;

enum {
    SYSTEM_TIME_REALTIME = 0,
    SYSTEM_TIME_MONOTONIC = 1,
    SYSTEM_TIME_PROCESS = 2,
    SYSTEM_TIME_THREAD = 3,
    SYSTEM_TIME_BOOTTIME = 4,
};

#ifdef __cplusplus
extern "C" {
#endif
/* The monotonic clock is the platform clock of <platform/clock.h>. */
__attribute__((visibility("default"))) nsecs_t systemTime(int clock);
#ifdef __cplusplus
}
inline nsecs_t systemTime() { return systemTime(SYSTEM_TIME_MONOTONIC); }
#endif

static inline nsecs_t seconds_to_nanoseconds(nsecs_t secs) { return secs * 1000000000; }
static inline nsecs_t milliseconds_to_nanoseconds(nsecs_t ms) { return ms * 1000000; }
static inline nsecs_t microseconds_to_nanoseconds(nsecs_t us) { return us * 1000; }
static inline nsecs_t nanoseconds_to_microseconds(nsecs_t ns) { return ns / 1000; }
static inline nsecs_t nanoseconds_to_milliseconds(nsecs_t ns) { return ns / 1000000; }
static inline nsecs_t s2ns(nsecs_t v) { return seconds_to_nanoseconds(v); }
static inline nsecs_t ms2ns(nsecs_t v) { return milliseconds_to_nanoseconds(v); }
static inline nsecs_t us2ns(nsecs_t v) { return microseconds_to_nanoseconds(v); }
static inline nsecs_t ns2us(nsecs_t v) { return nanoseconds_to_microseconds(v); }
static inline nsecs_t ns2ms(nsecs_t v) { return nanoseconds_to_milliseconds(v); }

#endif
