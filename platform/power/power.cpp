#include <hardware_legacy/power.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <platform/sandbox.h>

namespace {

int write_name(const char *path, const char *id)
{
    if (!id || !*id) {
        errno = EINVAL;
        return -1;
    }
    const int fd = sandbox_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const size_t n = strlen(id);
    const ssize_t w = write(fd, id, n);
    const int saved = errno;
    close(fd);
    if (w != static_cast<ssize_t>(n)) {
        errno = w < 0 ? saved : EIO;
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int acquire_wake_lock(int lock, const char *id)
{
    if (lock != PARTIAL_WAKE_LOCK && lock != FULL_WAKE_LOCK) {
        errno = EINVAL;
        return -1;
    }
    return write_name("/sys/power/wake_lock", id);
}

extern "C" int release_wake_lock(const char *id) { return write_name("/sys/power/wake_unlock", id); }
