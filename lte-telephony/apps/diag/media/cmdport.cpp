// The text command port shared by the daemons built on the media library.
#include <diagmedia/cmdport.h>

#include <peercred/peercred.h>
#include <platform/clock.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace {

// A command longer than one read of the Part's 512 bytes is refused.
constexpr size_t kCommandMax = 511;

struct Slot {
    int fd = -1;
    int handler = 0;
    std::string partial;      // bytes of a command whose NUL has not come yet
    bool discarding = false;  // inside an over-long command, until its NUL
    int64_t lastByteNs = 0;
};
Slot g_clients[DIAG_CMDPORT_CLIENTS];
int g_listen = -1;
int g_listenHandler = 0;
int g_timer = 0;
DiagCmdPortSpec g_spec = {nullptr, nullptr};

// Root, user 1000 and the diag group.
const gid_t kGroups[] = {1007};
const PeerPolicy kPolicy = {1000, kGroups, 1};

void closeSlot(int slot) {
    if (g_clients[slot].handler > 0) utlDeleteEventHandler(g_clients[slot].handler);
    if (g_clients[slot].fd >= 0) close(g_clients[slot].fd);
    g_clients[slot] = Slot{};
}

void refuse(Slot &s, const char *why) {
    kavren_log(VOSS_LOG_ERROR, "Fragmented packet received from DIAG command socket (%s)", why);
    diagCmdPortSendReply(s.fd, "INVALID", nullptr);
    s.partial.clear();
}

// New bytes of one client: whole commands run, the unfinished one waits.
void take(Slot &s, const char *bytes, size_t n) {
    const char *end = bytes + n;
    while (bytes < end) {
        const char *nul = static_cast<const char *>(memchr(bytes, 0, size_t(end - bytes)));
        const size_t count = size_t((nul ? nul : end) - bytes);
        if (s.discarding) {
            if (nul) s.discarding = false;
        } else if (s.partial.size() + count > kCommandMax) {
            refuse(s, "command too long");
            s.discarding = !nul;
        } else if (nul) {
            s.partial.append(bytes, count);
            s.partial.push_back('\0');
            diagCmdPortRun(s.fd, s.partial.data(), s.partial.size(), g_spec.execute);
            s.partial.clear();
        } else {
            s.partial.append(bytes, count);
        }
        bytes += count + (nul ? 1 : 0);
    }
}

int onData(int fd, void *) {
    int slot = -1;
    for (int i = 0; i < DIAG_CMDPORT_CLIENTS; ++i)
        if (g_clients[i].fd == fd) slot = i;
    if (slot < 0) return -1;
    char bytes[512];
    const ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n == 0) {
        kavren_log(VOSS_LOG_INFO, "***** DIAG Command Client %d Connection closed by peer *****\r\n", slot);
        closeSlot(slot);
        return 0;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return 0;
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Client %d Read failed:%s. *****\r\n", slot, strerror(errno));
        closeSlot(slot);
        return 0;
    }
    kavren_log(VOSS_LOG_INFO, "Receive Diag Command from Client(%d) %d bytes!", slot, static_cast<int>(n));
    g_clients[slot].lastByteNs = platform::monotonic_now_ns();
    take(g_clients[slot], bytes, static_cast<size_t>(n));
    return 0;
}

int onAccept(int fd, void *) {
    const int client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: accept control socket Error: %s *****\r\n",
                   strerror(errno));
        return -1;
    }
    if (peercred_check_stream(client, &kPolicy) != 1) {
        kavren_log(VOSS_LOG_ERROR, "DIAG Command Port: peer refused");
        close(client);
        return 0;
    }
    int slot = -1;
    for (int i = 0; i < DIAG_CMDPORT_CLIENTS && slot < 0; ++i)
        if (g_clients[i].fd < 0) slot = i;
    kavren_log(VOSS_LOG_INFO, "Accept Diag Command Client:%d!", slot);
    if (slot < 0) {
        kavren_log(VOSS_LOG_ERROR, "Diag Command Clients reach max number! Connection will be closed");
        close(client);
        return 0;
    }
    g_clients[slot].fd = client;
    g_clients[slot].lastByteNs = platform::monotonic_now_ns();
    g_clients[slot].handler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, client, onData, nullptr);
    return 0;
}

int onTimer(int, void *) {
    diagCmdPortExpire();
    return 0;
}

}  // namespace

extern "C" {

void diagCmdPortSendReply(int fd, const char *status, const char *extra) {
    char text[128];
    size_t n = strnlen(status, sizeof text - 1);
    memcpy(text, status, n);
    if (extra && *extra && n + 1 < sizeof text) {
        text[n++] = ' ';
        const size_t e = strnlen(extra, sizeof text - 1 - n);
        memcpy(text + n, extra, e);
        n += e;
    }
    text[n] = 0;
    send(fd, text, n + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void diagCmdPortRun(int fd, const char *bytes, size_t length, void (*execute)(int, const char *, const char *)) {
    char command[513];
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) continue;
        const size_t n = i - start < sizeof command - 1 ? i - start : sizeof command - 1;
        memcpy(command, bytes + start, n);
        command[n] = 0;
        start = i + 1;
        char *arg = strchr(command, ' ');
        if (arg) *arg++ = 0;
        else arg = command + strlen(command);
        kavren_log(VOSS_LOG_INFO, "command:%s, arg:%s\n", command, arg);
        if (execute) execute(fd, command, arg);
    }
    if (start < length) kavren_log(VOSS_LOG_ERROR, "Fragmented packet received from DIAG command socket");
}

void diagCmdPortExpire(void) {
    const int64_t now = platform::monotonic_now_ns();
    for (int i = 0; i < DIAG_CMDPORT_CLIENTS; ++i) {
        Slot &s = g_clients[i];
        if (s.fd < 0) continue;
        const int64_t quiet = now - s.lastByteNs;
        if (!s.partial.empty() && quiet >= DIAG_CMDPORT_PARTIAL_MS * 1000000LL) {
            refuse(s, "no terminating NUL");
        } else if (s.discarding && quiet >= DIAG_CMDPORT_PARTIAL_MS * 1000000LL) {
            s.discarding = false;  // the over-long command was answered already
        } else if (s.partial.empty() && !s.discarding && quiet >= DIAG_CMDPORT_IDLE_MS * 1000000LL) {
            kavren_log(VOSS_LOG_INFO, "***** DIAG Command Client %d idle, connection closed *****\r\n", i);
            closeSlot(i);
        }
    }
}

int diagCmdPortClients(void) {
    int n = 0;
    for (const Slot &s : g_clients) n += s.fd >= 0;
    return n;
}

int diagCmdPortOpen(const DiagCmdPortSpec *spec) {
    for (auto &c : g_clients) c = Slot{};
    if (!spec || !spec->path) return -1;
    g_spec = *spec;
    g_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g_listen < 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: control socket Error: %s *****\r\n", strerror(errno));
        return -1;
    }
    // Bound and listening under a temporary name, then renamed: a client
    // never finds the path before it accepts connections.
    const std::string temp = std::string(spec->path) + ".new";
    sandbox_unlink(temp.c_str());
    sockaddr_un addr{};
    socklen_t length = sizeof addr;
    int r = sandbox_unix_address(temp.c_str(), &addr, &length);
    if (r == 0) r = bind(g_listen, reinterpret_cast<sockaddr *>(&addr), length);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: bind control socket Error: %s *****\r\n",
                   strerror(errno));
        close(g_listen);
        g_listen = -1;
        return -1;
    }
    // Owner and the diag group only, as the peer check.
    sandbox_chown(temp.c_str(), static_cast<uid_t>(-1), 1007);
    sandbox_chmod(temp.c_str(), 0660);
    if (listen(g_listen, 10) != 0 || sandbox_rename(temp.c_str(), spec->path) != 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: listen control socket Error: %s *****\r\n",
                   strerror(errno));
        close(g_listen);
        g_listen = -1;
        sandbox_unlink(temp.c_str());
        return -1;
    }
    g_listenHandler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, g_listen, onAccept, nullptr);
    const utlRelativeTime_T period = {0, 250 * 1000 * 1000};
    if (g_timer <= 0) g_timer = utlStartTimer(&period, -1, onTimer, nullptr);
    return 0;
}

void diagCmdPortCloseAll(void) {
    for (int i = 0; i < DIAG_CMDPORT_CLIENTS; ++i)
        if (g_clients[i].fd >= 0) closeSlot(i);
    if (g_listenHandler > 0) utlDeleteEventHandler(g_listenHandler);
    g_listenHandler = 0;
    if (g_timer > 0) utlStopTimer(g_timer);
    g_timer = 0;
    if (g_listen >= 0) close(g_listen);
    g_listen = -1;
}

}  // extern "C"
