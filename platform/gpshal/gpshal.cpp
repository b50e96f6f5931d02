#include "gpshal/gps_hal.h"

#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <android/log.h>
#include <cutils/properties.h>
#include <platform/sandbox.h>

namespace {

void copy_name(char *out, const char *name)
{
    std::snprintf(out, GPS_CFG_NAME_MAX, "%s", name);
}

timespec deadline(int milliseconds)
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

void vlog(int module, int level, const char *format, va_list ap)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, ap);
    size_t n = std::strlen(text);
    while (n && text[n - 1] == '\n')
        text[--n] = '\0';
    char tag[16];
    std::snprintf(tag, sizeof(tag), "gps%d", module);
    __android_log_write(level >= GPS_LOG_ERROR ? ANDROID_LOG_ERROR : ANDROID_LOG_DEBUG, tag, text);
}

void *task_trampoline(void *arg)
{
    reinterpret_cast<GpsTaskEntry>(arg)();
    return nullptr;
}

}  // namespace

extern "C" int gpsCfgGetChipType(void)
{
    char value[PROPERTY_VALUE_MAX];
    property_get("test.gps.chip_type", value, "3");
    return int(std::strtol(value, nullptr, 0));
}

extern "C" char *gpsCfgGetUnixPath(void) { return nullptr; }
extern "C" int gpsCfgCreateDatabase(void) { return 0; }
extern "C" void gpsCfgGetLpmServerName(char *name) { copy_name(name, "/data/system/gps/lpm_server"); }
extern "C" void gpsCfgGetLpmClientSensorName(char *name) { copy_name(name, "/data/system/gps/lpm_client_sensor"); }
extern "C" void gpsCfgGetLpmClientGnssName(char *name) { copy_name(name, "/data/system/gps/lpm_client_gnss"); }

extern "C" void gpsCfgGetImagePath(char *path, int size)
{
    if (path && size > 0)
        std::snprintf(path, size_t(size), "%s", "/system/etc/gps/cm3.bin");
}

extern "C" int gpsSocketDevOpenUnixSocket(int, const char *name)
{
    sockaddr_un addr;
    socklen_t length;
    if (!name || sandbox_unix_address(name, &addr, &length) != 0)
        return -1;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sandbox_unlink(name);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

extern "C" int gpsSocketUnixDevRecv(int fd, void *buffer, int size, struct ucred *cred)
{
    if (!buffer || size <= 0)
        return -1;
    iovec iov{buffer, size_t(size)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do
        n = recvmsg(fd, &msg, 0);
    while (n < 0 && errno == EINTR);
    if (cred) {
        cred->pid = 0;
        cred->uid = uid_t(-1);
        cred->gid = gid_t(-1);
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
                std::memcpy(cred, CMSG_DATA(c), sizeof(ucred));
    }
    return n < 0 ? -1 : int(n);
}

extern "C" int gpsSocketUnixDevSendDrec(int fd, const void *data, int size, const char *name)
{
    sockaddr_un addr;
    socklen_t length;
    if (!data || size < 0 || !name || sandbox_unix_address(name, &addr, &length) != 0)
        return -1;
    ssize_t n;
    do
        n = sendto(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&addr),
                   length);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int(n);
}

extern "C" int gpsSemInit(GpsSem *sem, unsigned value) { return sem_init(sem, 0, value); }
extern "C" int gpsSemPost(GpsSem *sem) { return sem_post(sem); }

extern "C" int gpsSemWait(GpsSem *sem)
{
    int r;
    while ((r = sem_wait(sem)) != 0 && errno == EINTR) {
    }
    return r;
}

extern "C" int gpsSemTimedWait(GpsSem *sem, int seconds, int milliseconds)
{
    const timespec t = deadline(seconds * 1000 + milliseconds);
    int r;
    while ((r = sem_timedwait(sem, &t)) != 0 && errno == EINTR) {
    }
    return r == 0 ? 0 : -1;
}

extern "C" int gpsSemTryWait(GpsSem *sem) { return sem_trywait(sem) == 0 ? 0 : -1; }
extern "C" int gpsMutexInit(GpsMutex *mutex) { return pthread_mutex_init(mutex, nullptr); }

extern "C" int gpsMutexLock(GpsMutex *mutex, int timeout_ms)
{
    if (timeout_ms < 0)
        return pthread_mutex_lock(mutex);
    const timespec t = deadline(timeout_ms);
    return pthread_mutex_timedlock(mutex, &t);
}

extern "C" int gpsMutexUnlock(GpsMutex *mutex) { return pthread_mutex_unlock(mutex); }

extern "C" int gpsPeSysSpawnTask(GpsTaskEntry entry, int, int, int)
{
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int r = pthread_create(&t, &attr, task_trampoline, reinterpret_cast<void *>(entry));
    pthread_attr_destroy(&attr);
    return r == 0 ? 0 : -1;
}

extern "C" void gpsPeSysSleep(int milliseconds)
{
    timespec t{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

extern "C" void *gpsMalloc(size_t size) { return std::malloc(size); }
extern "C" void gpsFree(void *p) { std::free(p); }

extern "C" void gpsPeSysPrintf(int module, int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vlog(module, level, format, ap);
    va_end(ap);
}

extern "C" void gpsOalLog(int module, int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vlog(module, level, format, ap);
    va_end(ap);
}
