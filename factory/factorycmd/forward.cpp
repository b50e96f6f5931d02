// Forwarding of the companion's commands to its service application on
// "/data/.consocket_stream", and the relay of its answers to the router.
#include "factorycmd.h"

#include <cutils/properties.h>
#include <peercred/peercred.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace factorycmd {

namespace {

// The listener and its relay thread are made once and live as long as the
// process; the application connection comes and goes. All three, and the
// flag saying whether the service has been started for the current wait,
// are guarded by g_lock.
std::mutex g_lock;
int g_listener = -1;
int g_app = -1;
bool g_launched = false;

void start_service()
{
    run_intent({"startservice", "-a", "com.qnf.intent.action.START_BCSERVICE"});
}

void close_app_locked()
{
    if (g_app >= 0 && close(g_app) != 0)
        log("close error: %s\n", strerror(errno));
    g_app = -1;
}

void relay_thread()
{
    for (;;) {
        log("Waiting for DRService App connection\n");
        const int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            log("accept error %d \n", errno);
            std::lock_guard<std::mutex> hold(g_lock);
            close(g_listener);  // the next forward sets everything up again
            g_listener = -1;
            g_launched = false;
            return;
        }
        if (!companion_peer_allowed(fd)) {
            log("DRService connection refused\n");
            close(fd);
            continue;
        }
        // A stalled application must not hold the main loop for ever.
        const timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        {
            std::lock_guard<std::mutex> hold(g_lock);
            close_app_locked();
            g_app = fd;
        }
        log("DRService connection established!\n");
        char data[drpath::kUnitMax + 1];
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            const int ready = poll(&wait, 1, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                log("select error:%d\n", errno);
                std::lock_guard<std::mutex> hold(g_lock);
                close_app_locked();
                break;
            }
            memset(data, 0, sizeof(data));
            const ssize_t k = recv(fd, data, drpath::kUnitMax, 0);
            if (k < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            log("******* Received data notification *******\n");
            if (k == 0) {
                log("Connection with drs closed\n");
                std::lock_guard<std::mutex> hold(g_lock);
                close_app_locked();
                g_launched = false;
                break;
            }
            if (k < 0) {
                log("closed DRService Connection\n");
                log("dr_drs_disconnect\n");
                log("Closing socket\n");
                std::lock_guard<std::mutex> hold(g_lock);
                close_app_locked();
                g_launched = false;
                log("path changed to default\n");
                break;
            }
            log("received %d bytes\n", int(k));
            log("message:%s\n", data);
            write_dr_socket(data, size_t(k));
            if (k == 3 && uint8_t(data[0]) == 0xA0 && data[1] == 0 && data[2] == 3) {
                // An OBEX success response: the application is done with us.
                log("drs client socket closeing and path changed to\tdefault\n");
                std::lock_guard<std::mutex> hold(g_lock);
                close_app_locked();
                break;
            }
        }
    }
}

// Makes the listener and its relay thread the first time; false when the
// socket cannot be made (the process then ends).
void ensure_listener_locked()
{
    if (g_listener >= 0)
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log("sock create error\n");
        std::exit(1);
    }
    sandbox_unlink(kCompanionSocket);
    sockaddr_un address;
    socklen_t length;
    if (sandbox_unix_address(kCompanionSocket, &address, &length) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        log("bind error: %s\n", strerror(errno));
        std::exit(1);
    }
    // Only the owner and its group may connect; the peer is checked too.
    if (sandbox_chmod(kCompanionSocket, 0660) != 0 || listen(fd, 1) != 0) {
        log("listen error: %s\n", strerror(errno));
        std::exit(1);
    }
    g_listener = fd;
    log("dr_drs_launch\n");
    std::thread(relay_thread).detach();
}

}  // namespace

bool companion_peer_allowed(int fd)
{
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred))
        return false;
    char value[PROPERTY_VALUE_MAX];
    property_get(kAllowedUidsProperty, value, kAllowedUidsDefault);
    for (const char *p = value; *p;) {
        if (*p == ',' || *p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        const char *start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        const bool number = p > start && (*p == '\0' || *p == ',' || *p == ' ' || *p == '\t');
        if (!number) {  // a malformed entry admits nobody
            while (*p && *p != ',' && *p != ' ' && *p != '\t')
                ++p;
            continue;
        }
        errno = 0;
        const unsigned long listed = std::strtoul(start, nullptr, 10);
        if (errno == 0 && listed == cred.uid)
            return true;
    }
    // Root and our own uid always pass; anyone else is refused.
    return peercred_allowed(&cred, nullptr) == 1;
}

void build_forward_message(const char *unit, size_t n, const drpath::Match &match,
                           char message[kDrsForwardMessageSize])
{
    memset(message, 0, kDrsForwardMessageSize);
    size_t skipped = 0;
    while (2 * skipped + 1 < n && unit[2 * skipped] == '\r' && unit[2 * skipped + 1] == '\n') {
        log("connfw dr_drs_write(): skip <CR><LF> in prefix string\n");
        ++skipped;
    }
    const int count = match.compare_length - int(2 * skipped);
    const char *text = unit + 2 * skipped;
    const size_t text_length = strnlen(text, n - 2 * skipped);
    // Cut so that at least one zero byte ends the message.
    const int head = snprintf(message, kDrsForwardMessageSize, "%d ", count);
    const size_t room = kDrsForwardMessageSize - 1 - size_t(head);
    memcpy(message + head, text, text_length < room ? text_length : room);
}

void forward_to_companion(char *buffer, size_t n, const drpath::Match &match)
{
    if (buffer[n - 1] == 0x03) {
        log("End of Text received. Resetting command buffer\n");
        return;
    }
    if (n >= 4095) {
        log("Strange AT sequence!!! Resetting command buffer\n");
        return;
    }
    bool wait_for_app = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_launched) {
            log("connect BCService\n");
            ensure_listener_locked();
            log("Send an intent for connecting BCS");
            wait_for_app = true;
        }
    }
    if (wait_for_app) {
        start_service();
        std::lock_guard<std::mutex> hold(g_lock);
        g_launched = true;
    }
    if (wait_for_app)
        sleep(1);
    log("Message:%s\n", buffer);
    char message[kDrsForwardMessageSize];
    build_forward_message(buffer, n, match, message);
    log("Sending data to BCS : Len = [%d]\n", atoi(message));
    log("Sending data to DRS socket\n");
    bool connected;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        connected = g_app >= 0;
        if (!connected)
            log("client_sock to BCService is %d\n", g_app);
    }
    if (!connected) {
        start_service();
        log("connfw dr_drs_write(): we are sending second start service to BCService\n");
        sleep(2);
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_app < 0 || send(g_app, message, sizeof(message), MSG_EOR | MSG_NOSIGNAL) != ssize_t(sizeof(message)))
        log("send to DRS failed: %s\n", g_app < 0 ? strerror(ENOTCONN) : strerror(errno));
}

}  // namespace factorycmd
