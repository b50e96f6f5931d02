// The relay to the local test-command server on 127.0.0.1 port 54321.
#include "commands.h"

#include <voss/voss.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<uint16_t> g_port{54321};
const size_t kCommandMax = 512;

std::atomic<bool> g_running{false};
int g_pipe[2] = {-1, -1};
pthread_t g_thread;

void relay(char *command, size_t n) {
    command[n - 1] = '\n';  // the command's NUL
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g_port.load());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        kavren_log(VOSS_LOG_ERROR, "tcmd connect error:%s", strerror(errno));
        diagTrace(6, 48);
        if (s >= 0) close(s);
        return;
    }
    // A server that neither answers nor closes must not hold the relay
    // (and the stop command waiting for it) for ever.
    const timeval limit = {10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (send(s, command, n, MSG_NOSIGNAL) < 0) kavren_log(VOSS_LOG_ERROR, "tcmd send error:%s", strerror(errno));
    char reply[512];
    for (;;) {
        const ssize_t got = recv(s, reply, sizeof reply - 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) kavren_log(VOSS_LOG_ERROR, "Failed to receive response:%s\n", strerror(errno));
            break;
        }
        reply[got] = '\0';
        diagTrace(6, 47, {reply});
    }
    close(s);
}

void *tcmdTask(void *) {
    pthread_setname_np(pthread_self(), "TcmdIF");
    kavren_log(VOSS_LOG_INFO, "TcmdIF task created");
    const int control = g_pipe[0];
    char held[kCommandMax + 1];
    size_t have = 0;
    for (;;) {
        const ssize_t n = read(control, held + have, kCommandMax - have);
        if (n < 0) {
            if (errno != EINTR) kavren_log(VOSS_LOG_ERROR, "pipe read error:%s\n", strerror(errno));
            continue;
        }
        if (n == 0) break;  // the write end is gone
        have += static_cast<size_t>(n);
        // Commands end at their NUL; several may come in one read, and the
        // stop byte may follow them.
        size_t at = 0;
        while (at < have) {
            if (held[at] == 9 && at + 1 == have) {
                kavren_log(VOSS_LOG_INFO, "Tcmd task exited");
                return nullptr;
            }
            const void *nul = memchr(held + at, '\0', have - at);
            size_t end;
            if (nul) end = static_cast<size_t>(static_cast<const char *>(nul) - held) + 1;
            else if (at == 0 && have == kCommandMax) end = have;  // longer than a read: as read
            else break;
            relay(held + at, end - at);
            at = end;
        }
        memmove(held, held + at, have - at);
        have -= at;
    }
    kavren_log(VOSS_LOG_INFO, "Tcmd task exited");
    return nullptr;
}

void closePipe() {
    for (int &fd : g_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace

extern "C" {

int diagTcmdIfRunning(void) { return g_running.load(); }

void diagCommandsSetTcmdPort(uint16_t port) { g_port = port; }

void tcmdIfStart(const uint8_t *, uint32_t) {
    if (g_running) {
        diagTrace(6, 49);
        return;
    }
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
        kavren_log(VOSS_LOG_ERROR, "failed to create pipe");
        return;
    }
    // A relay busy with a slow server makes a full pipe refuse, not block
    // the event loop.
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    const int r = pthread_create(&g_thread, nullptr, tcmdTask, nullptr);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "pthread_create error:%s", strerror(r));
        closePipe();
        return;
    }
    g_running = true;
}

void tcmdIfStop(const uint8_t *, uint32_t) {
    if (!g_running) {
        diagTrace(6, 50);
        return;
    }
    fcntl(g_pipe[1], F_SETFL, 0);
    const char stop = 9;
    while (write(g_pipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    pthread_join(g_thread, nullptr);
    closePipe();
    g_running = false;
}

void tcmdIfSend(const uint8_t *payload, uint32_t length) {
    if (!g_running) {
        diagTrace(6, 87);
        return;
    }
    char command[kCommandMax];
    size_t n = strnlen(reinterpret_cast<const char *>(payload), length);
    if (n > kCommandMax - 1) n = kCommandMax - 1;
    memcpy(command, payload, n);
    command[n++] = '\0';
    const ssize_t sent = write(g_pipe[1], command, n);
    if (sent < 0) kavren_log(VOSS_LOG_ERROR, "Failed to send command:%s\n", strerror(errno));
    else if (static_cast<size_t>(sent) != n)
        kavren_log(VOSS_LOG_ERROR, "Error: only %d bytes sent\n", static_cast<int>(sent));
}

}  // extern "C"
