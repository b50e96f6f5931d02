/* A real-time-clock timer that wakes at an absolute expiry, every interval
 * after, and at once when someone sets the clock (the kernel's timerfd with
 * TFD_TIMER_ABSTIME and TFD_TIMER_CANCEL_ON_SET).
 *
 * With PLATFORM_ROOT set the host clock is left alone: the descriptor is a
 * datagram socket under "/clock/" and only wallclock_simulate_set and
 * wallclock_simulate_expiry wake it. */
#ifndef WALLCLOCK_WALLCLOCK_H
#define WALLCLOCK_WALLCLOCK_H

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#define WALLCLOCK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A descriptor (non-blocking, close-on-exec), or -1. */
WALLCLOCK_API int wallclock_timer_create(void);
/* First expiry at first (absolute, real-time clock), then every interval
 * seconds; 0 or -1. */
WALLCLOCK_API int wallclock_timer_arm(int fd, const struct timespec *first, time_t interval);
/* 8 with the expiration count; -1 with ECANCELED after a clock change, or
 * EAGAIN when nothing happened. */
WALLCLOCK_API ssize_t wallclock_timer_read(int fd, uint64_t *count);
WALLCLOCK_API int wallclock_timer_close(int fd);

/* Under a root: wakes every timer as a clock change, or as an expiry;
 * returns how many timers took it. */
WALLCLOCK_API int wallclock_simulate_set(void);
WALLCLOCK_API int wallclock_simulate_expiry(void);

/* settimeofday(2). Under a root the host clock is left alone: the call
 * appends "SECONDS MICROSECONDS MINUTESWEST DSTTIME" to "/settime.log" and
 * wakes every timer as a clock change. 0 or -1. */
struct timeval;
struct timezone;
WALLCLOCK_API int wallclock_settimeofday(const struct timeval *tv, const struct timezone *tz);

#ifdef __cplusplus
}
#endif

#endif
