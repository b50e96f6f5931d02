// System event watchers: kernel uevents for the USB medium, and changes of
// the wall clock and of the time zone, after which the CP gets the time.
#include "diag_core.h"

#include <platform/sandbox.h>
#include <wallclock/wallclock.h>

#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

namespace {

const char kTimezonePath[] = "/data/property/persist.sys.timezone";

}  // namespace

extern "C" {

int wallClockOnTimer(int fd, void *) {
    uint64_t count = 0;
    if (wallclock_timer_read(fd, &count) == static_cast<ssize_t>(sizeof count)) {
        kavren_log(VOSS_LOG_INFO, "Timer expired:%lu", static_cast<unsigned long>(count));
        diagSendTime(DIAG_TIME_INDICATION);
    } else if (errno == ECANCELED) {
        kavren_log(VOSS_LOG_INFO, "System time changed");
        diagSendTime(DIAG_TIME_INDICATION);
    } else if (errno != EAGAIN) {
        kavren_log(VOSS_LOG_ERROR, "Timer event error:%s", strerror(errno));
    }
    return 0;
}

int timezoneOnChange(int fd, void *) {
    // Whole events only: a header and its name, if any.
    alignas(inotify_event) char buffer[sizeof(inotify_event) + 256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < static_cast<ssize_t>(sizeof(inotify_event))) {
        if (n < 0 && errno == EAGAIN) return 0;
        kavren_log(VOSS_LOG_ERROR, "Timezone event error:%s", n < 0 ? strerror(errno) : "short event");
        return 0;
    }
    bool ignored = false;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const inotify_event *e = reinterpret_cast<const inotify_event *>(buffer + at);
        if (e->mask & IN_IGNORED) ignored = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    kavren_log(VOSS_LOG_INFO, "Timezone changed");
    diagSendTime(DIAG_TIME_INDICATION);
    if (ignored && sandbox_inotify_add_watch(fd, kTimezonePath, IN_CLOSE_WRITE) < 0)
        kavren_log(VOSS_LOG_ERROR, "Failed to set timezonefd: %s\n", strerror(errno));
    return 0;
}

int diagWatchersInit(void) {
    int uevent;
    while ((uevent = open_uevent_socket()) < 0) kavren_log(VOSS_LOG_DEBUG, "open EventLink error:%s\n", strerror(errno));
    utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, uevent, usbOnUevent, nullptr);
    if (diagApOnly()) return 0;

    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        kavren_log(VOSS_LOG_ERROR, "Cannot get current time: %s\n", strerror(errno));
    } else {
        const int timer = wallclock_timer_create();
        if (timer < 0) {
            kavren_log(VOSS_LOG_ERROR, "Invalid walltimefd: %s\n", strerror(errno));
        } else {
            timespec first = now;
            first.tv_sec += 43200;
            if (wallclock_timer_arm(timer, &first, 43200) != 0) {
                kavren_log(VOSS_LOG_ERROR, "Failed to set timer: %s\n", strerror(errno));
                wallclock_timer_close(timer);
            } else {
                utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, timer, wallClockOnTimer, nullptr);
            }
        }
    }

    const int zone = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (zone < 0) {
        kavren_log(VOSS_LOG_ERROR, "Invalid timezonefd: %s\n", strerror(errno));
        return 0;
    }
    if (sandbox_inotify_add_watch(zone, kTimezonePath, IN_CLOSE_WRITE) < 0) {
        kavren_log(VOSS_LOG_ERROR, "Failed to set timezonefd: %s\n", strerror(errno));
        close(zone);
        return 0;
    }
    utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, zone, timezoneOnChange, nullptr);
    return 0;
}

}  // extern "C"
