// The file, directory and socket calls of the platform layer with their
// absolute paths mapped under PLATFORM_ROOT.
#include <platform/sandbox.h>

#include "privs.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

std::string mapped(const char *path)
{
    return platform::sandbox_path(path);
}

}  // namespace

#define SANDBOX_PATH_CALL(call, path, ...)      \
    do {                                        \
        if (!(path)) {                          \
            errno = EFAULT;                     \
            return -1;                          \
        }                                       \
        return call(mapped(path).c_str(), ##__VA_ARGS__); \
    } while (0)

extern "C" int sandbox_creat(const char *path, mode_t mode)
{
    SANDBOX_PATH_CALL(creat, path, mode);
}

extern "C" DIR *sandbox_opendir(const char *path)
{
    if (!path) {
        errno = EFAULT;
        return nullptr;
    }
    return opendir(mapped(path).c_str());
}

extern "C" int sandbox_stat(const char *path, struct stat *st)
{
    SANDBOX_PATH_CALL(stat, path, st);
}

extern "C" int sandbox_lstat(const char *path, struct stat *st)
{
    SANDBOX_PATH_CALL(lstat, path, st);
}

extern "C" int sandbox_statfs(const char *path, struct statfs *st)
{
    SANDBOX_PATH_CALL(statfs, path, st);
}

extern "C" int sandbox_access(const char *path, int mode)
{
    SANDBOX_PATH_CALL(access, path, mode);
}

extern "C" int sandbox_mkdir(const char *path, mode_t mode)
{
    SANDBOX_PATH_CALL(mkdir, path, mode);
}

extern "C" int sandbox_rmdir(const char *path)
{
    SANDBOX_PATH_CALL(rmdir, path);
}

extern "C" int sandbox_unlink(const char *path)
{
    SANDBOX_PATH_CALL(unlink, path);
}

extern "C" int sandbox_remove(const char *path)
{
    SANDBOX_PATH_CALL(std::remove, path);
}

extern "C" int sandbox_rename(const char *from, const char *to)
{
    if (!to) {
        errno = EFAULT;
        return -1;
    }
    SANDBOX_PATH_CALL(std::rename, from, mapped(to).c_str());
}

extern "C" int sandbox_link(const char *from, const char *to)
{
    if (!to) {
        errno = EFAULT;
        return -1;
    }
    SANDBOX_PATH_CALL(link, from, mapped(to).c_str());
}

extern "C" int sandbox_symlink(const char *target, const char *path)
{
    if (!target || !path) {
        errno = EFAULT;
        return -1;
    }
    return symlink(mapped(target).c_str(), mapped(path).c_str());
}

extern "C" ssize_t sandbox_readlink(const char *path, char *buffer, size_t size)
{
    SANDBOX_PATH_CALL(readlink, path, buffer, size);
}

extern "C" int sandbox_chmod(const char *path, mode_t mode)
{
    SANDBOX_PATH_CALL(chmod, path, mode);
}

extern "C" int sandbox_chown(const char *path, uid_t uid, gid_t gid)
{
    if (sandbox_privs_recording())
        return platform::privs_record("chown " + std::string(path ? path : "") + " " + std::to_string(uid) + " " +
                                      std::to_string(gid));
    SANDBOX_PATH_CALL(chown, path, uid, gid);
}

extern "C" int sandbox_truncate(const char *path, off_t length)
{
    SANDBOX_PATH_CALL(truncate, path, length);
}

extern "C" int sandbox_mkfifo(const char *path, mode_t mode)
{
    SANDBOX_PATH_CALL(mkfifo, path, mode);
}

extern "C" int sandbox_inotify_add_watch(int fd, const char *path, uint32_t mask)
{
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return inotify_add_watch(fd, mapped(path).c_str(), mask);
}

extern "C" int sandbox_unix_address(const char *path, struct sockaddr_un *addr, socklen_t *length)
{
    if (!path || !addr) {
        errno = EFAULT;
        return -1;
    }
    const std::string p = mapped(path);
    if (p.size() >= sizeof(addr->sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, p.c_str(), p.size() + 1);
    if (length)
        *length = socklen_t(offsetof(struct sockaddr_un, sun_path) + p.size() + 1);
    return 0;
}

namespace {

// The address to hand the kernel: a mapped copy of an AF_UNIX path name,
// else the caller's own. False (errno set) when the mapped path does not fit.
bool map_address(const struct sockaddr *addr, socklen_t length, sockaddr_un *copy, const sockaddr **out,
                 socklen_t *out_length)
{
    *out = addr;
    *out_length = length;
    const socklen_t path_at = socklen_t(offsetof(struct sockaddr_un, sun_path));
    if (!addr || addr->sa_family != AF_UNIX || length <= path_at || length > socklen_t(sizeof(sockaddr_un)))
        return true;
    const auto *un = reinterpret_cast<const sockaddr_un *>(addr);
    if (un->sun_path[0] != '/')
        return true;
    // The path may fill sun_path without a NUL.
    const std::string path(un->sun_path, strnlen(un->sun_path, size_t(length - path_at)));
    if (sandbox_unix_address(path.c_str(), copy, out_length) != 0)
        return false;
    *out = reinterpret_cast<const sockaddr *>(copy);
    return true;
}

}  // namespace

extern "C" int sandbox_bind(int fd, const struct sockaddr *addr, socklen_t length)
{
    sockaddr_un copy;
    const sockaddr *a;
    socklen_t n;
    if (!map_address(addr, length, &copy, &a, &n))
        return -1;
    return bind(fd, a, n);
}

extern "C" int sandbox_connect(int fd, const struct sockaddr *addr, socklen_t length)
{
    sockaddr_un copy;
    const sockaddr *a;
    socklen_t n;
    if (!map_address(addr, length, &copy, &a, &n))
        return -1;
    return connect(fd, a, n);
}

extern "C" ssize_t sandbox_sendto(int fd, const void *data, size_t size, int flags, const struct sockaddr *addr,
                                  socklen_t length)
{
    sockaddr_un copy;
    const sockaddr *a;
    socklen_t n;
    if (!map_address(addr, length, &copy, &a, &n))
        return -1;
    return sendto(fd, data, size, flags, a, n);
}
