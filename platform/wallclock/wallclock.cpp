// Real timerfd without a root; a datagram socket per timer under one.
#include <wallclock/wallclock.h>

#include <platform/sandbox.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex g_lock;
std::set<int> g_simulated;  // descriptors that are sockets
std::atomic<unsigned> g_serial{0};

bool simulated() {
    const char *root = getenv("PLATFORM_ROOT");
    return root && *root;
}

bool isSimulated(int fd) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_simulated.count(fd) != 0;
}

int broadcast(char what) {
    const std::string dir = platform::sandbox_path("/clock");
    DIR *d = opendir(dir.c_str());
    if (!d) return 0;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int sent = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        const std::string p = dir + "/" + e->d_name;
        if (p.size() >= sizeof(to.sun_path)) continue;
        memcpy(to.sun_path, p.c_str(), p.size() + 1);
        if (sendto(fd, &what, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), sizeof(to)) == 1) ++sent;
    }
    closedir(d);
    if (fd >= 0) close(fd);
    return sent;
}

}  // namespace

extern "C" {

int wallclock_timer_create(void) {
    if (!simulated()) return timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    const std::string dir = platform::sandbox_path("/clock");
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = dir + "/" + std::to_string(getpid()) + "." + std::to_string(g_serial++);
    if (p.size() >= sizeof(addr.sun_path)) {
        close(fd);
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    unlink(p.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_simulated.insert(fd);
    return fd;
}

int wallclock_timer_arm(int fd, const struct timespec *first, time_t interval) {
    if (!first) {
        errno = EINVAL;
        return -1;
    }
    if (isSimulated(fd)) return 0;
    itimerspec spec{};
    spec.it_value = *first;
    spec.it_interval.tv_sec = interval;
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

ssize_t wallclock_timer_read(int fd, uint64_t *count) {
    if (!isSimulated(fd)) return read(fd, count, sizeof *count);
    char what = 0;
    const ssize_t n = recv(fd, &what, 1, MSG_DONTWAIT);
    if (n < 0) return -1;
    if (what == 'S') {
        errno = ECANCELED;
        return -1;
    }
    *count = 1;
    return sizeof *count;
}

int wallclock_timer_close(int fd) {
    bool sim;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        sim = g_simulated.erase(fd) != 0;
    }
    if (sim) {
        sockaddr_un addr{};
        socklen_t length = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0 && addr.sun_path[0])
            unlink(addr.sun_path);
    }
    return close(fd);
}

int wallclock_simulate_set(void) { return broadcast('S'); }
int wallclock_simulate_expiry(void) { return broadcast('E'); }

int wallclock_settimeofday(const struct timeval *tv, const struct timezone *tz) {
    if (!simulated()) return settimeofday(tv, tz);
    if (!tv || tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
        errno = EINVAL;
        return -1;
    }
    FILE *log = sandbox_fopen("/settime.log", "a");
    if (!log) return -1;
    fprintf(log, "%lld %ld %d %d\n", static_cast<long long>(tv->tv_sec), static_cast<long>(tv->tv_usec),
            tz ? tz->tz_minuteswest : 0, tz ? tz->tz_dsttime : 0);
    if (fclose(log) != 0) return -1;
    broadcast('S');
    return 0;
}

}  // extern "C"
