#include "link_common.h"

#include <pcsync/kvx_log.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void pause_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

int link_send(int fd, const uint8_t *data, uint32_t length, uint32_t chunk, const LinkSendLogs &logs)
{
    KVX_LOGI(logs.total, length);
    if (fd < 0) {
        kvxLogLine(logs.closed);
        return 0;
    }
    uint32_t at = 0;
    int failures = 0;
    while (at < length) {
        uint32_t n = length - at < chunk ? length - at : chunk;
        ssize_t sent = send(fd, data + at, n, MSG_NOSIGNAL);
        if (sent > 0) {
            at += static_cast<uint32_t>(sent);
        } else {
            // An empty send moves nothing: it counts as a failed try, so a
            // dead peer cannot keep the loop going.
            if (sent == 0)
                kvxLogLine("ERROR:socket send 0");
            ++failures;
            KVX_LOGI(logs.failure, failures);
            if (failures >= 11) {
                KVX_LOGI(logs.give_up, fd, length);
                return 0;
            }
            pause_ms(10);
        }
#ifndef PCSYNC_NO_SEND_PAUSE
        // The links' 3 ms between chunks (compiled out only for benchmarks).
        pause_ms(3);
#endif
        KVX_LOGI("sent:%d", static_cast<int>(sent));
    }
    kvxLogLine("sendok");
    return 1;
}

bool LinkWaker::open()
{
    if (fds[0] >= 0)
        return true;
    return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
}

void LinkWaker::wake()
{
    if (fds[1] >= 0) {
        char b = 1;
        ssize_t r = write(fds[1], &b, 1);
        (void)r;
    }
}

void LinkWaker::drain()
{
    char b[16];
    while (fds[0] >= 0 && read(fds[0], b, sizeof(b)) > 0) {
    }
}

void LinkWaker::close()
{
    for (int &fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int link_unix_address(const char *path, void *addr, unsigned *length)
{
    socklen_t n = 0;
    int r = sandbox_unix_address(path, static_cast<struct sockaddr_un *>(addr), &n);
    *length = n;
    return r;
}
