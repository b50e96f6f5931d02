// Android local sockets over AF_UNIX.
#include <cutils/sockets.h>

#include <platform/sandbox.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool make_address(const char *name, int namespace_id, sockaddr_un *address, socklen_t *length)
{
    if (!name || !*name) {
        errno = EINVAL;
        return false;
    }
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (namespace_id == ANDROID_SOCKET_NAMESPACE_ABSTRACT) {
        std::string text;
        if (const char *root = std::getenv("PLATFORM_ROOT"); root && *root)
            text = std::string(root) + "/";
        text += name;
        if (text.size() + 1 > sizeof(address->sun_path)) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(address->sun_path + 1, text.data(), text.size());
        *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + text.size());
        return true;
    }
    std::string path = name;
    if (namespace_id == ANDROID_SOCKET_NAMESPACE_RESERVED)
        path = "/dev/socket/" + path;
    else if (namespace_id != ANDROID_SOCKET_NAMESPACE_FILESYSTEM) {
        errno = EINVAL;
        return false;
    }
    return sandbox_unix_address(path.c_str(), address, length) == 0;
}

}  // namespace

extern "C" int socket_local_server(const char *name, int namespace_id, int type)
{
    sockaddr_un address;
    socklen_t length;
    if (!make_address(name, namespace_id, &address, &length))
        return -1;
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (namespace_id != ANDROID_SOCKET_NAMESPACE_ABSTRACT)
        unlink(address.sun_path);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd, 4) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

extern "C" int socket_local_client(const char *name, int namespace_id, int type)
{
    sockaddr_un address;
    socklen_t length;
    if (!make_address(name, namespace_id, &address, &length))
        return -1;
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
