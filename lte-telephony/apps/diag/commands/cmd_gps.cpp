// GPS NMEA forwarding: the NMEA server behind "/tmp/nmea2diag" and the
// thread that traces its sentences.
#include "commands.h"

#include <platform/sandbox.h>
#include <voss/voss.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

const char kServer[] = "/tmp/nmea2diag";

std::atomic<bool> g_running{false};
std::mutex g_lock;  // the socket and its generation
int g_socket = -1;
unsigned g_generation = 0;
bool g_stopping = false;  // a stop command is under way: the server's close is its answer

void putLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int openControlConnection() {
    kavren_log(VOSS_LOG_DEBUG, "[%s]: Before creating socket %d\n", "openContorlConnection", g_socket);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: Cannot open socket: %s (%d)\n", "openContorlConnection", strerror(errno),
                   errno);
        return -1;
    }
    kavren_log(VOSS_LOG_DEBUG, "[%s]: Before connecting to Java LocalSocketServer\n", "openContorlConnection");
    sockaddr_un a{};
    socklen_t length = sizeof a;
    if (sandbox_unix_address(kServer, &a, &length) != 0 ||
        connect(s, reinterpret_cast<sockaddr *>(&a), length) != 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: connect() failed: %s (%d)\n", "openContorlConnection", strerror(errno),
                   errno);
        close(s);
        return -1;
    }
    kavren_log(VOSS_LOG_DEBUG, "[%s]:Connecting to Java LocalSocketServer succeed\n", "openContorlConnection");
    return s;
}

bool sendControl(int s, uint32_t command, uint32_t parameter) {
    uint8_t m[8];
    putLe32(m, command);
    putLe32(m + 4, parameter);
    return send(s, m, sizeof m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof m);
}

// Closes the forwarder's socket if it still belongs to generation.
void closeSocket(unsigned generation) {
    int s;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (generation != g_generation || g_socket < 0) return;
        s = g_socket;
        shutdown(s, SHUT_RDWR);
    }
    usleep(1000);
    std::lock_guard<std::mutex> hold(g_lock);
    if (generation == g_generation && g_socket == s) {
        close(s);
        g_socket = -1;
        ++g_generation;
    }
}

struct Reader {
    int fd;  // the thread's own descriptor of the socket
    unsigned generation;
};

void *printGpsToDiag(void *arg) {
    const Reader r = *static_cast<Reader *>(arg);
    delete static_cast<Reader *>(arg);
    pthread_setname_np(pthread_self(), "ReceiveGPSNmea");
    char *buffer = static_cast<char *>(malloc(1028));
    if (!buffer) {
        kavren_log(VOSS_LOG_ERROR, "malloc failed\n");
        close(r.fd);
        return nullptr;
    }
    kavren_log(VOSS_LOG_INFO, "ReceiveGPSNmea is running:%d\n", g_running ? 1 : 0);
    while (g_running) {
        const ssize_t n = read(r.fd, buffer, 1024);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            buffer[n] = '\0';
            kavren_log(VOSS_LOG_DEBUG, "Data In length (%d).\n", static_cast<int>(n));
            diagTrace(6, 27, {buffer});
            continue;
        }
        const int error = n < 0 ? errno : 0;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // Stopped by the command: the socket is no longer ours.
            if (!g_running || g_stopping || r.generation != g_generation) break;
        }
        kavren_log(VOSS_LOG_ERROR, "Failed to receive bytes from server: errno:%d, bytes:%d\n", error,
                   static_cast<int>(n));
        diagTrace(6, 25, {error, static_cast<int>(n)});
        g_running = false;
        closeSocket(r.generation);
        kavren_log(VOSS_LOG_INFO, "StopGpsToDiag: force to stop, OK!");
        diagTrace(6, 26);
        break;
    }
    free(buffer);
    close(r.fd);
    kavren_log(VOSS_LOG_INFO, "exit thread\n");
    return nullptr;
}

}  // namespace

extern "C" {

int diagGpsRunning(void) { return g_running.load(); }

void StartGpsToDiag(const uint8_t *payload, uint32_t length) {
    if (g_running) {
        kavren_log(VOSS_LOG_ERROR, "Error  -> Already Running!\n");
        diagTrace(6, 28);
        return;
    }
    int s;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        s = g_socket;
    }
    if (s < 0) {
        s = openControlConnection();
        if (s < 0) {
            kavren_log(VOSS_LOG_ERROR, "Error  -> connection failed!\n");
            diagTrace(6, 29);
            return;
        }
        std::lock_guard<std::mutex> hold(g_lock);
        g_socket = s;
        ++g_generation;
    }
    kavren_log(VOSS_LOG_DEBUG, "len:%d\n", static_cast<int>(length));
    if (length != 0 && length != 4) {
        diagTrace(6, 30);
        return;
    }
    uint8_t p[4] = {0, 0, 0, 0};
    if (length == 4) memcpy(p, payload, 4);
    kavren_log(VOSS_LOG_DEBUG, "buffer:%x,%x,%x,%x\n", p[0], p[1], p[2], p[3]);
    const uint32_t parameter =
        static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
    if (!sendControl(s, 0, parameter)) {
        diagTrace(6, 32);
        return;
    }
    diagTrace(6, 31);
    g_running = true;
    Reader *r = new Reader{-1, 0};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        r->fd = fcntl(s, F_DUPFD_CLOEXEC, 0);
        r->generation = g_generation;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (r->fd < 0 || pthread_create(&thread, &attr, printGpsToDiag, r) != 0) {
        kavren_log(VOSS_LOG_ERROR, "pthread_create failed");
        if (r->fd >= 0) close(r->fd);
        delete r;
    }
    pthread_attr_destroy(&attr);
}

void StopGpsToDiag(const uint8_t *, uint32_t) {
    if (!g_running) {
        kavren_log(VOSS_LOG_ERROR, "Error  -> Already stoped!\n");
        diagTrace(6, 33);
        return;
    }
    int s;
    unsigned generation;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        s = g_socket;
        generation = g_generation;
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_stopping = true;
    }
    const bool sent = s >= 0 && sendControl(s, 1, 0);
    if (!sent) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_stopping = false;
    }
    if (!sent) {
        diagTrace(6, 35);
        return;
    }
    diagTrace(6, 34);
    g_running = false;
    closeSocket(generation);
    std::lock_guard<std::mutex> hold(g_lock);
    g_stopping = false;
}

}  // extern "C"
