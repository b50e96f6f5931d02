// Autosuspend stand-in: recorded under a root, the autosleep node without.
#include <suspend/autosuspend.h>

#include <platform/sandbox.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

int append(const char *path, const char *text, int flags)
{
    const int fd = sandbox_open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    flock(fd, LOCK_EX);
    const size_t n = std::strlen(text);
    const bool ok = write(fd, text, n) == ssize_t(n);
    close(fd);
    return ok ? 0 : -1;
}

int autosleep(bool on)
{
    const char *root = std::getenv("PLATFORM_ROOT");
    if (root && *root)
        return append("/suspend.log", on ? "enable\n" : "disable\n", O_WRONLY | O_CREAT | O_APPEND);
    return append("/sys/power/autosleep", on ? "mem" : "off", O_WRONLY);
}

}  // namespace

extern "C" int autosuspend_enable(void)
{
    return autosleep(true);
}

extern "C" int autosuspend_disable(void)
{
    return autosleep(false);
}
