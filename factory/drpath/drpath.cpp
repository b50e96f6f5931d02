// Data-router path client: lookup and connection loop.
#include <drpath/drpath.h>

#include <platform/clock.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace drpath {

namespace {

char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

size_t skip_crlf_pairs(const char *unit, size_t length, LogFunction log, const char *skip_text)
{
    size_t pairs = 0;
    while (2 * pairs + 1 < length && unit[2 * pairs] == '\r' && unit[2 * pairs + 1] == '\n') {
        log("%s", skip_text);
        ++pairs;
    }
    return pairs;
}

bool matches(const char *text, size_t length, const char *command, int compare_length)
{
    if (compare_length < 0 || size_t(compare_length) > length)
        return false;
    for (int i = 0; i < compare_length; ++i)
        if (fold(text[i]) != fold(command[i]))
            return false;
    return true;
}

void RouterConnection::replace(int fd)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

int RouterConnection::send(const void *data, size_t length)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ < 0) {
        errno = ENOTCONN;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(fd_, data, length, MSG_EOR | MSG_NOSIGNAL);
        if (n >= 0)
            return 0;  // a stream socket sends all or reports an error
        if (errno != EINTR)
            return -1;
    }
}

int RouterConnection::run(char *buffer, size_t buffer_size, UnitHandler handler, void *context)
{
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            log_("socket error:%d", errno);
            return -1;
        }
        sockaddr_un address;
        socklen_t length;
        // The full size of the address structure, as the router expects.
        if (sandbox_unix_address(kRouterSocket, &address, &length) != 0 ||
            connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            const int error = errno;
            log_("connect error:%d", error);
            log_("connect: %s\n", strerror(error));
            close(fd);
            platform::clock_sleep_ns(int64_t(retry_delay_ms_) * 1000000);
            continue;
        }
        replace(fd);
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            const int ready = poll(&wait, 1, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                log_("select error:%d\n", errno);
                break;
            }
            memset(buffer, 0, buffer_size);
            const size_t room = buffer_size - 1 < kUnitMax ? buffer_size - 1 : kUnitMax;
            const ssize_t n = recv(fd, buffer, room, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                log_("%s", n == 0 ? texts_.end_of_stream : texts_.receive_error);
                break;
            }
            handler(buffer, size_t(n), context);
        }
        replace(-1);
    }
}

}  // namespace drpath
