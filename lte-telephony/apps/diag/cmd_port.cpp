// The command port: a local stream socket on which tools start, stop and
// switch media, change the SD folder, dump the CP's diag ring and end diag.
#include "diag_core.h"

#include <cploader/cp_loader.h>
#include <diagmedia/config.h>
#include <diagmedia/media.h>
#include <peercred/peercred.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

const char kCmdPath[] = "/tmp/DIAG_CMD_SOCKET";

struct DiagCmdClientSlot {
    int fd;
    int handler;
};
DiagCmdClientSlot g_clients[DIAG_CMD_CLIENT_COUNT];
int g_listen = -1;
std::atomic<DiagSdFolderHook> g_folderHook{nullptr};

void defaultExit(int status) {
    sleep(3);
    fflush(nullptr);
    _exit(status);
}
std::atomic<DiagExitHook> g_exitHook{defaultExit};

// Root, diag's user and the diag group.
const gid_t kCmdGroups[] = {1007};
const PeerPolicy kCmdPolicy = {1000, kCmdGroups, 1};

void reply(int fd, const char *status, const char *extra) {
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
    send(fd, text, strlen(text) + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void closeSlot(int slot) {
    if (g_clients[slot].handler > 0) utlDeleteEventHandler(g_clients[slot].handler);
    if (g_clients[slot].fd >= 0) close(g_clients[slot].fd);
    g_clients[slot] = {-1, 0};
}

int mediumOf(const char *arg) { return diagFindMedium(arg); }

// A folder is one name below the log path.
bool safeFolder(const char *name) { return !strchr(name, '/') && !strstr(name, ".."); }

int dumpCpRing(const char *arg) {
    char path[256];
    if (arg && *arg) {
        snprintf(path, sizeof path, "%s", arg);
    } else {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char name[64];
        strftime(name, sizeof name, "/diagdump%Y%m%d%H%M%S.sdl", &local);
        snprintf(path, sizeof path, "%s%s", diagConfig.log_path, name);
    }
    return cp_dump_diag_ring(path);
}

void execute(int fd, char *command) {
    char *arg = strchr(command, ' ');
    if (arg) *arg++ = 0;
    else arg = command + strlen(command);
    kavren_log(VOSS_LOG_INFO, "command:%s, arg:%s\n", command, arg);
    if (!strcasecmp(command, "start") || !strcasecmp(command, "stop") || !strcasecmp(command, "switch")) {
        const int index = mediumOf(arg);
        if (index < 0) return reply(fd, "INVALID", nullptr);
        if (!strcasecmp(command, "start")) diagStartMedium(index);
        else if (!strcasecmp(command, "stop")) diagStopMedium(index);
        else diagSwitchMedium(index);
        return reply(fd, "SUCCESS", nullptr);
    }
    if (!strcasecmp(command, "folder")) {
        if (!safeFolder(arg)) {
            kavren_log(VOSS_LOG_ERROR, "folder name %s refused", arg);
            return reply(fd, "ERROR", nullptr);
        }
        DiagSdFolderHook hook = g_folderHook.load();
        return reply(fd, hook && hook(arg) == 0 ? "SUCCESS" : "ERROR", nullptr);
    }
    if (!strcasecmp(command, "dump")) return reply(fd, dumpCpRing(arg) < 0 ? "ERROR" : "SUCCESS", nullptr);
    if (!strcasecmp(command, "print")) {
        if (!strcasecmp(arg, "active")) {
            char list[128];
            const int count = diagListActiveMedia(list, sizeof list);
            return reply(fd, "SUCCESS", count ? list : nullptr);
        }
        if (!strcasecmp(arg, "status")) {
            diagPrintMediaStatus();
            return reply(fd, "SUCCESS", nullptr);
        }
        return reply(fd, "INVALID", nullptr);
    }
    if (!strcasecmp(command, "exit")) {
        diagStopAllMedia();
        reply(fd, "SUCCESS", nullptr);
        g_exitHook.load()(0);  // waits 3 s, then ends diag
        return;
    }
    reply(fd, "INVALID", nullptr);
}

int onData(int fd, void *) {
    int slot = -1;
    for (int i = 0; i < DIAG_CMD_CLIENT_COUNT; ++i)
        if (g_clients[i].fd == fd) slot = i;
    if (slot < 0) return -1;
    char bytes[512];
    const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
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
    diagCmdPortExecute(fd, bytes, static_cast<size_t>(n));
    return 0;
}

int onAccept(int fd, void *) {
    const int client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: accept control socket Error: %s *****\r\n",
                   strerror(errno));
        return -1;
    }
    if (peercred_check_stream(client, &kCmdPolicy) != 1) {
        kavren_log(VOSS_LOG_ERROR, "DIAG Command Port: peer refused");
        close(client);
        return 0;
    }
    int slot = -1;
    for (int i = 0; i < DIAG_CMD_CLIENT_COUNT && slot < 0; ++i)
        if (g_clients[i].fd < 0) slot = i;
    kavren_log(VOSS_LOG_INFO, "Accept Diag Command Client:%d!", slot);
    if (slot < 0) {
        kavren_log(VOSS_LOG_ERROR, "Diag Command Clients reach max number! Connection will be closed");
        close(client);
        return 0;
    }
    g_clients[slot].fd = client;
    g_clients[slot].handler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, client, onData, nullptr);
    return 0;
}

}  // namespace

extern "C" {

void diagSetSdFolderHook(DiagSdFolderHook hook) { g_folderHook = hook; }
void diagSetExitHook(DiagExitHook hook) { g_exitHook = hook ? hook : defaultExit; }

void diagCmdPortExecute(int fd, const char *bytes, size_t length) {
    char command[513];
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) continue;
        const size_t n = i - start < sizeof command - 1 ? i - start : sizeof command - 1;
        memcpy(command, bytes + start, n);
        command[n] = 0;
        execute(fd, command);
        start = i + 1;
    }
    if (start < length) kavren_log(VOSS_LOG_ERROR, "Fragmented packet received from DIAG command socket");
}

int diagCmdPortInit(void) {
    for (auto &c : g_clients) c = {-1, 0};
    g_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g_listen < 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: control socket Error: %s *****\r\n", strerror(errno));
        return -1;
    }
    sandbox_unlink(kCmdPath);
    sockaddr_un addr{};
    socklen_t length = sizeof addr;
    int r = sandbox_unix_address(kCmdPath, &addr, &length);
    if (r == 0) r = bind(g_listen, reinterpret_cast<sockaddr *>(&addr), length);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: bind control socket Error: %s *****\r\n",
                   strerror(errno));
        close(g_listen);
        g_listen = -1;
        return -1;
    }
    // Owner and the diag group only (the peer check below is the same).
    sandbox_chown(kCmdPath, static_cast<uid_t>(-1), 1007);
    sandbox_chmod(kCmdPath, 0660);
    if (listen(g_listen, 10) != 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Command Port: listen control socket Error: %s *****\r\n",
                   strerror(errno));
        close(g_listen);
        g_listen = -1;
        return -1;
    }
    utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, g_listen, onAccept, nullptr);
    return 0;
}

}  // extern "C"
