/* Test-only, preloaded into diag-client: a wall clock that stands still at
 * DIAG_FIXED_TIME ("seconds.microseconds"), so report time stamps can be
 * compared byte for byte. Without the variable the real clock answers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>

__attribute__((visibility("default"))) int gettimeofday(struct timeval *restrict tv, void *restrict tz) {
    const char *fixed = getenv("DIAG_FIXED_TIME");
    if (!fixed) {
        int (*real)(struct timeval *, void *) = (int (*)(struct timeval *, void *))dlsym(RTLD_NEXT, "gettimeofday");
        return real ? real(tv, tz) : -1;
    }
    char *end = NULL;
    long long seconds = strtoll(fixed, &end, 10);
    long microseconds = *end == '.' ? strtol(end + 1, NULL, 10) : 0;
    tv->tv_sec = (time_t)seconds;
    tv->tv_usec = (suseconds_t)microseconds;
    return 0;
}
