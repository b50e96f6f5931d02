// The volume daemon's client: NUL-terminated texts on a stream socket, of
// which the SD medium takes the sdcard's state changes (605).
#include <diagmedia/sd.h>

#include <diagmedia/config.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kVoldPath[] = "/dev/socket/vold";

int g_socket = -1;
int g_handler = 0;
VoldAssembly g_assembly;
VoldTarget g_target = {nullptr, nullptr, nullptr};  // all null: diag's SD medium

void onVoldMessage(const char *message, void *) {
    kavren_log(VOSS_LOG_INFO, "Vold Msg: %s", message);
    const char *mountPath = g_target.mountPath ? g_target.mountPath : diagConfig.mount_path;
    switch (voldParseMessage(message, mountPath)) {
    case SD_EVENT_MOUNTED:
        (g_target.raiseMounted ? g_target.raiseMounted : sdRaiseMounted)();
        break;
    case SD_EVENT_UNMOUNTED:
        (g_target.raiseUnmounted ? g_target.raiseUnmounted : sdRaiseUnmounted)();
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

size_t voldAssemblyRoom(VoldAssembly *a) {
    if (a->fill >= VOLD_BUFFER_SIZE) {
        kavren_log(VOSS_LOG_ERROR, "vold message longer than %d bytes dropped", VOLD_BUFFER_SIZE);
        a->fill = 0;
    }
    return VOLD_BUFFER_SIZE - a->fill;
}

int voldAssemblyTake(VoldAssembly *a, size_t n, void (*onMessage)(const char *, void *), void *arg) {
    if (n > VOLD_BUFFER_SIZE - a->fill) n = VOLD_BUFFER_SIZE - a->fill;
    const size_t end = a->fill + n;
    size_t start = 0;
    int count = 0;
    for (size_t i = 0; i < end; ++i) {
        if (a->bytes[i] != 0) continue;
        if (onMessage) onMessage(a->bytes + start, arg);
        ++count;
        start = i + 1;
    }
    if (start < end) kavren_log(VOSS_LOG_INFO, "Fragmented packet received from vold");
    memmove(a->bytes, a->bytes + start, end - start);
    a->fill = end - start;
    return count;
}

int voldParseMessage(const char *message, const char *mountPath) {
    // Tokens at single blanks; only 0 (605), 2 ("sdcard"), 3 (the path)
    // and 10 (the new state) matter, and the first that does not fit ends
    // the walk.
    if (!mountPath || !*mountPath) return 0;  // no configured card, no card event
    const char *p = message;
    bool pathMatches = false;
    for (int token = 0; token <= 10; ++token) {
        const char *blank = strchr(p, ' ');
        const size_t length = blank ? static_cast<size_t>(blank - p) : strlen(p);
        switch (token) {
        case 0:
            if (length != 3 || strncmp(p, "605", 3) != 0) return 0;
            break;
        case 2:
            if (length != 6 || strncmp(p, "sdcard", 6) != 0) return 0;
            break;
        case 3: {
            const size_t compared = length < 64 ? length : 64;
            pathMatches = strnlen(mountPath, 64) == compared && strncmp(p, mountPath, compared) == 0;
            break;
        }
        case 10:
            if (length == 1 && *p == '4') return pathMatches ? SD_EVENT_MOUNTED : 0;
            if (length == 1 && *p == '5') return pathMatches ? SD_EVENT_UNMOUNTED : 0;
            return 0;
        default:
            break;
        }
        if (!blank) return 0;
        p = blank + 1;
    }
    return 0;
}

int sdMountLineMatches(const char *line, const char *mountPath) {
    return mountPath && *mountPath && strstr(line, mountPath) ? 1 : 0;
}

void voldSetTarget(const VoldTarget *target) { g_target = target ? *target : VoldTarget{nullptr, nullptr, nullptr}; }

int voldConnect(void) {
    if (g_socket >= 0) return 0;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        kavren_log(VOSS_LOG_ERROR, "create server socket error:%s\n", strerror(errno));
        return -1;
    }
    sockaddr_un addr{};
    socklen_t length = sizeof addr;
    int r = sandbox_unix_address(kVoldPath, &addr, &length);
    if (r == 0) r = connect(s, reinterpret_cast<sockaddr *>(&addr), length);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "Connect to vold on %s error:%s\n", kVoldPath, strerror(errno));
        close(s);
        return -1;
    }
    g_socket = s;
    g_assembly.fill = 0;
    g_handler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 3, s, voldOnMessage, nullptr);
    kavren_log(VOSS_LOG_INFO, "Connected to vold\n");
    return 0;
}

void voldDisconnect(void) {
    if (g_socket < 0) return;
    if (g_handler > 0) utlDeleteEventHandler(g_handler);
    g_handler = 0;
    close(g_socket);
    g_socket = -1;
    g_assembly.fill = 0;
    kavren_log(VOSS_LOG_INFO, "Disconnected from vold\n");
}

int voldOnMessage(int fd, void *) {
    const size_t room = voldAssemblyRoom(&g_assembly);
    const ssize_t n = recv(fd, g_assembly.bytes + g_assembly.fill, room, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return 0;
        kavren_log(VOSS_LOG_ERROR, "failed to receive from vold socket. error:%s\n", strerror(errno));
        return -1;
    }
    if (n == 0) {
        // vold went away: the socket would read as ready for ever.
        kavren_log(VOSS_LOG_ERROR, "failed to receive from vold socket. error:%s\n", "connection closed");
        voldDisconnect();
        return 0;
    }
    voldAssemblyTake(&g_assembly, static_cast<size_t>(n), onVoldMessage, nullptr);
    return 0;
}

}  // extern "C"
