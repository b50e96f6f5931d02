// The TCP medium: the interface's address, a listening socket that takes
// one PC connection, the reader into the command assembly and the writer.
#include <diagmedia/tcp.h>

#include "media_internal.h"

#include <diag/diag_al.h>
#include <diagmedia/config.h>
#include <diagmedia/media.h>
#include <netutils/ifc.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace {

utlStateMachine_T *g_machine = nullptr;
int g_listen = -1;
int g_listenHandler = 0;
int g_data = -1;  // replaced under the media-output lock
int g_dataHandler = 0;
DiagChunkState g_chunk;
// A command from the port may stop the medium while the reader still holds
// its buffer: the buffer is freed when the reader is done with it.
bool g_inReader = false;

void freeBuffer() {
    if (g_inReader) return;
    free(g_chunk.buffer);
    g_chunk.buffer = nullptr;
}
std::atomic<int> g_disconnected{1};

pthread_mutex_t *mediaLock() { return diagReportSenderLock(); }

int tcpSetupInterface() {
    const char *name = diagConfig.diag_net_dev;
    const char *failure = nullptr;
    if (ifc_init() < 0) failure = "failed to init interface control";
    else if (ifc_up(name) < 0) failure = "failed to turn on interface";
    else if (ifc_set_addr(name, inet_addr(diagConfig.diag_ip)) < 0) failure = "failed to set ipaddr";
    else if (ifc_set_mask(name, inet_addr(diagConfig.diag_netmask)) < 0) failure = "failed to set netmask";
    ifc_close();
    if (!failure) return 0;
    kavren_log(VOSS_LOG_ERROR, "%s", failure);
    return -1;
}

void createListenSocket() {
    while ((g_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0)
        kavren_log(VOSS_LOG_ERROR, "create tcp socket error:%s\n", strerror(errno));
    const int on = 1;
    if (setsockopt(g_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        kavren_log(VOSS_LOG_ERROR, "setsockopt : %s", strerror(errno));
}

void closeListenSocket() {
    if (g_listenHandler > 0) utlDeleteEventHandler(g_listenHandler);
    g_listenHandler = 0;
    if (g_listen >= 0) close(g_listen);
    g_listen = -1;
}

void closeDataSocket() {
    if (g_dataHandler > 0) utlDeleteEventHandler(g_dataHandler);
    g_dataHandler = 0;
    pthread_mutex_lock(mediaLock());
    const int fd = g_data;
    g_data = -1;
    pthread_mutex_unlock(mediaLock());
    if (fd >= 0) close(fd);
    freeBuffer();
}

int onReadable(int fd, void *) {
    if (!g_chunk.buffer) return -1;
    const uint16_t at = g_chunk.expected > DIAG_RX_BUFFER_SIZE ? 0 : g_chunk.received;
    if (at >= DIAG_RX_BUFFER_SIZE) {
        g_chunk.expected = 0;
        g_chunk.received = 0;
        return 0;
    }
    const ssize_t n = recv(fd, g_chunk.buffer + at, DIAG_RX_BUFFER_SIZE - at, MSG_DONTWAIT);
    if (n > 0) {
        kavren_log(VOSS_LOG_DEBUG, "----DIAG received from TCP:%d, len:%d\n", fd, static_cast<int>(n));
        g_inReader = true;
        diagmedia::rxFromPc(&g_chunk, static_cast<uint16_t>(n));
        g_inReader = false;
        if (fd != g_data) freeBuffer();
        return 0;
    }
    if (n == 0) {
        kavren_log(VOSS_LOG_INFO, "***** TCP Connection closed by peer *****\r\n");
        tcpRaiseDisconnected();
        return 0;
    }
    if (errno == EAGAIN || errno == EINTR) return 0;
    if (errno == ECONNRESET) {
        kavren_log(VOSS_LOG_INFO, "***** TCP Connection reset by peer *****\r\n");
        tcpRaiseDisconnected();
        return 0;
    }
    kavren_log(VOSS_LOG_ERROR, "***** TCP Read failed:%d,%s. *****\r\n", errno, strerror(errno));
    return -1;
}

int onAccept(int fd, void *) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int data = accept4(fd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
    if (data < 0) {
        kavren_log(VOSS_LOG_ERROR, "accept tcp socket on %s:%d error:%s\n", diagConfig.diag_ip, diagConfig.port,
                   strerror(errno));
        return -1;
    }
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    kavren_log(VOSS_LOG_INFO, "client %s:%d is accepted!\n", address, ntohs(peer.sin_port));
    memset(&g_chunk, 0, sizeof g_chunk);
    g_chunk.buffer = static_cast<uint8_t *>(malloc(DIAG_RX_BUFFER_SIZE));
    const int flags = fcntl(data, F_GETFL);
    if (flags < 0) kavren_log(VOSS_LOG_ERROR, "F_GETFL error: %s", strerror(errno));
    else if (fcntl(data, F_SETFL, flags & ~O_NONBLOCK) < 0)
        kavren_log(VOSS_LOG_ERROR, "F_SETFL error: %s", strerror(errno));
    // Blocking, but a PC that stops reading must not hold the media-output
    // lock for ever: each send gives up after half a second.
    const timeval limit = {0, 500 * 1000};
    setsockopt(data, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    pthread_mutex_lock(mediaLock());
    g_data = data;
    pthread_mutex_unlock(mediaLock());
    g_dataHandler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, data, onReadable, nullptr);
    tcpRaiseAccepted();
    return 0;
}

int tcpBindAndListen() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(diagConfig.port));
    a.sin_addr.s_addr = inet_addr(diagConfig.diag_ip);
    if (bind(g_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        kavren_log(VOSS_LOG_ERROR, "bind tcp socket on %s:%d error:%s\n", diagConfig.diag_ip, diagConfig.port,
                   strerror(errno));
        return -1;
    }
    if (listen(g_listen, 1) != 0) {
        kavren_log(VOSS_LOG_ERROR, "listen to tcp socket on %s:%d error:%s\n", diagConfig.diag_ip, diagConfig.port,
                   strerror(errno));
        return -1;
    }
    g_listenHandler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, g_listen, onAccept, nullptr);
    return 0;
}

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }
int onReset(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "TCPResetEventHandler");
    return utlSetStateMachineState(m, TCP_MACHINE_BOOT);
}
int onStart(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "TCPStartEventHandler");
    return utlSetStateMachineState(m, TCP_MACHINE_START);
}
int onPrepareRetry(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "TCPPrepareRetryEventHandler");
    if (g_listen < 0 || tcpBindAndListen() < 0) return utlSetStateMachineState(m, TCP_MACHINE_PREPARING);
    return utlStateMachineEvent(m, TCP_EVENT_PREPARED, 0, nullptr);
}
int onPrepareGiveUp(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "TCPPrepareGiveUpEventHandler");
    return utlSetStateMachineState(m, TCP_MACHINE_BOOT);
}
int toAccepting(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, TCP_MACHINE_ACCEPTING); }
int toAccepted(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, TCP_MACHINE_ACCEPTED); }
int toStart(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, TCP_MACHINE_START); }

// Boot holds no socket: one left from a give-up or a stop is closed.
int enterBoot(utlStateMachine_T *, uint32_t) {
    closeListenSocket();
    closeDataSocket();
    return 0;
}
int enterStart(utlStateMachine_T *m, uint32_t) {
    tcpSetupInterface();
    closeListenSocket();
    createListenSocket();
    return utlSetStateMachineState(m, TCP_MACHINE_PREPARING);
}
int exitAccepting(utlStateMachine_T *, uint32_t) {
    closeListenSocket();
    return 0;
}
int enterAccepted(utlStateMachine_T *, uint32_t) {
    g_disconnected = 0;
    diagmedia::raiseSwitch();
    return 0;
}
int exitAccepted(utlStateMachine_T *, uint32_t) {
    g_disconnected = 1;
    diagmedia::raiseSwitch();
    closeDataSocket();
    return 0;
}

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_RESET, "Reset", onReset, nullptr},
    {UTL_EVENT_START, "Start", onStart, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kStartEvents[] = {
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kPreparingEvents[] = {
    {UTL_EVENT_RETRY, "Retry", onPrepareRetry, nullptr},
    {UTL_EVENT_GIVE_UP, "Give-up", onPrepareGiveUp, nullptr},
    {TCP_EVENT_PREPARED, "TCP SOCKET PREPARED", toAccepting, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kAcceptingEvents[] = {
    {TCP_EVENT_ACCEPTED, "TCP SOCKET ACCEPTED", toAccepted, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kAcceptedEvents[] = {
    {TCP_EVENT_DISCONNECTED, "TCP SOCKET DISCONNECTED", toStart, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlRelativeTime_T kPrepareTimeout = {1, 0};
const uint32_t kPrepareRetries = 20;
const utlStateMachineState_T kTcpMachine[] = {
    {TCP_MACHINE_BOOT, "Boot", kBootEvents, nullptr, nullptr, enterBoot, nullptr, {0, 0, 0, 0}},
    {TCP_MACHINE_START, "TCP Start", kStartEvents, nullptr, nullptr, enterStart, nullptr, {0, 0, 0, 0}},
    {TCP_MACHINE_PREPARING, "TCP Preparing", kPreparingEvents, &kPrepareTimeout, &kPrepareRetries, nullptr, nullptr,
     {0, 0, 0, 0}},
    {TCP_MACHINE_ACCEPTING, "TCP Accepting", kAcceptingEvents, nullptr, nullptr, nullptr, exitAccepting,
     {0, 0, 0, 0}},
    {TCP_MACHINE_ACCEPTED, "TCP Accepted", kAcceptedEvents, nullptr, nullptr, enterAccepted, exitAccepted,
     {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

}  // namespace

extern "C" {

utlStateMachine_T *tcpMachine(void) { return g_machine; }

void diagTcpRegister(void) {
    DiagMedium &m = diagMediaTable[3];
    m.init = InitTCP;
    m.send = tcpSend;
    m.start = tcpStart;
    m.stop = tcpStop;
    m.status = tcpStatus;
}

void InitTCP(void) {
    if (!g_machine) g_machine = utlOpenStateMachine("TCP Machine", 0, kTcpMachine, nullptr);
}

int tcpSend(const void *data, uint32_t length) {
    if (g_data < 0) return -1;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t sent = 0;
    for (int attempt = 0; attempt < 5 && sent < length; ++attempt) {
        const ssize_t n = send(g_data, p + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            kavren_log(VOSS_LOG_ERROR, "tcp send error: %s\n", strerror(errno));
            return -1;
        }
        sent += static_cast<uint32_t>(n);
    }
    if (sent < length)
        kavren_log(VOSS_LOG_ERROR, "tcp send incomplete: %d of %d bytes sent\n", static_cast<int>(sent),
                   static_cast<int>(length));
    return static_cast<int>(sent);
}

int tcpStart(void) { return g_machine ? utlStateMachineEvent(g_machine, UTL_EVENT_START, 0, nullptr) : -1; }
int tcpStop(void) { return g_machine ? utlSetStateMachineState(g_machine, TCP_MACHINE_BOOT) : -1; }
int tcpStatus(void) { return g_machine ? 1 - g_disconnected.load() : 0; }

void tcpRaiseAccepted(void) {
    if (g_machine) utlStateMachineEvent(g_machine, TCP_EVENT_ACCEPTED, 0, nullptr);
}
void tcpRaiseDisconnected(void) {
    if (g_machine) utlStateMachineEvent(g_machine, TCP_EVENT_DISCONNECTED, 0, nullptr);
}

void tcpOnCableChange(int plugged) {
    if (!plugged && IsNetIfUp() == 0) tcpRaiseDisconnected();
}

int IsNetIfUp(void) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s:socket error:%s", "IsNetIfUp", strerror(errno));
        return -1;
    }
    ifreq r{};
    memcpy(r.ifr_name, diagConfig.diag_net_dev, strnlen(diagConfig.diag_net_dev, sizeof r.ifr_name - 1));
    const int result = ioctl(s, SIOCGIFFLAGS, &r);
    const int error = errno;
    close(s);
    if (result < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s:%s", "IsNetIfUp", strerror(error));
        return -1;
    }
    const int up = (r.ifr_flags & IFF_UP) ? 1 : 0;
    kavren_log(VOSS_LOG_INFO, "net interface %s is %s", diagConfig.diag_net_dev, up ? "up" : "down");
    return up;
}

}  // extern "C"
