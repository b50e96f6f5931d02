// The USB medium: the diag gadget tty, its machine over cable and gadget
// uevents, the reader that feeds PC commands to the assembly, and the
// writer with its time-out count.
#include "diag_core.h"

#include <devsim/devsim.h>
#include <diag/diag_al.h>
#include <diagmedia/config.h>
#include <diagmedia/media.h>
#include <diagmedia/tcp.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

utlStateMachine_T *g_machine = nullptr;
int g_fd = -1;
int g_handler = 0;
DiagChunkState g_chunk;
std::atomic<int> g_established{0};
int g_timeouts = 0;                  // under the media-output lock
std::atomic<bool> g_brokenQueued{false};

std::string readSmall(const char *path, size_t max, bool *opened) {
    std::string out;
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    *opened = fd >= 0;
    if (fd < 0) return out;
    out.resize(max);
    const ssize_t n = read(fd, &out[0], max);
    close(fd);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

int onReadable(int fd, void *);

void openPort() {
    if (g_fd >= 0) return;
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "openUSBPort");
    const char *path = diagConfig.diag_usb[0] ? diagConfig.diag_usb : "/dev/ttydiag0";
    int fd;
    while ((fd = devsim_open(path, O_RDWR | O_NOCTTY | O_NONBLOCK)) < 0) {
        kavren_log(VOSS_LOG_ERROR, "open %s error:%s\n", path, strerror(errno));
        sleep(3);
    }
    // Kept non-blocking: a blocking write to a tty nobody reads would hold
    // the media-output lock for ever; writes time out through diagWriteAll.
    devsim_tcflush(fd, TCIFLUSH);
    termios t{};
    devsim_tcgetattr(fd, &t);
    t.c_iflag = IGNPAR;
    t.c_oflag = 0;
    t.c_cflag = B115200 | CS8 | CREAD | CLOCAL | CRTSCTS;
    t.c_lflag = 0;
    memset(t.c_cc, 0, sizeof t.c_cc);
    t.c_cc[VERASE] = 8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VEOL] = 13;
    devsim_tcsetattr(fd, TCSANOW, &t);
    g_timeouts = 0;
    memset(&g_chunk, 0, sizeof g_chunk);
    g_chunk.buffer = static_cast<uint8_t *>(malloc(DIAG_RX_BUFFER_SIZE));
    g_fd = fd;
    g_handler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, fd, onReadable, nullptr);
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "openUSBPort");
}

void closePort() {
    if (g_fd < 0) return;
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "closeUSBPort");
    if (g_handler > 0) utlDeleteEventHandler(g_handler);
    g_handler = 0;
    pthread_mutex_lock(diagReportSenderLock());
    devsim_close(g_fd);
    g_fd = -1;
    pthread_mutex_unlock(diagReportSenderLock());
    free(g_chunk.buffer);
    g_chunk.buffer = nullptr;
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "closeUSBPort");
}

int onReadable(int fd, void *) {
    if (!g_chunk.buffer) return -1;
    const uint16_t at = g_chunk.expected > DIAG_RX_BUFFER_SIZE ? 0 : g_chunk.received;
    if (at >= DIAG_RX_BUFFER_SIZE) {  // cannot happen: a full buffer completes its packet
        g_chunk.expected = 0;
        g_chunk.received = 0;
        return 0;
    }
    const ssize_t n = read(fd, g_chunk.buffer + at, DIAG_RX_BUFFER_SIZE - at);
    if (n > 0) {
        kavren_log(VOSS_LOG_DEBUG, "----DIAG received from USB:%d, len:%d\n", fd, static_cast<int>(n));
        diagCommRxFromPC(&g_chunk, static_cast<uint16_t>(n));
        return 0;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n < 0) kavren_log(VOSS_LOG_ERROR, "***** USB Read failed:%d,%s. *****\r\n", errno, strerror(errno));
    if (n == 0 || errno == EIO) {
        // The far end hung up: as if the cable left. The port is closed and
        // read again only once the gadget is back ("USB Added").
        kavren_log(VOSS_LOG_ERROR, "USB port hung up, stop reading until it comes back\n");
        usbRaiseRemoved();
        return 0;
    }
    return -1;
}

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }
int toBoot(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "USBResetEventHandler");
    return utlSetStateMachineState(m, USB_MACHINE_BOOT);
}
int onStart(utlStateMachine_T *m, uint32_t, void *) {
    if (usbIsDiagConnected()) {
        g_established = 1;
        return utlSetStateMachineState(m, USB_MACHINE_CONNECTED);
    }
    return utlSetStateMachineState(m, USB_MACHINE_DISCONNECTED);
}
int toConnected(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, USB_MACHINE_CONNECTED); }
int toDisconnected(utlStateMachine_T *m, uint32_t, void *) {
    return utlSetStateMachineState(m, USB_MACHINE_DISCONNECTED);
}
int toEstablished(utlStateMachine_T *m, uint32_t, void *) {
    return utlSetStateMachineState(m, USB_MACHINE_ESTABLISHED);
}

int enterBoot(utlStateMachine_T *, uint32_t) {
    closePort();
    return 0;
}
int enterConnected(utlStateMachine_T *m, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "USBEnterConnectedStateHandler");
    openPort();
    if (g_established) return utlSetStateMachineState(m, USB_MACHINE_ESTABLISHED);
    return 0;
}
int enterDisconnected(utlStateMachine_T *, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "USBEnterDisConnectedStateHandler");
    closePort();
    return 0;
}
int enterEstablished(utlStateMachine_T *, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "USBEnterEstablishedStateHandler");
    pthread_mutex_lock(diagReportSenderLock());
    g_timeouts = 0;  // a new link starts its own count
    pthread_mutex_unlock(diagReportSenderLock());
    g_established = 1;
    diagMachineRaise(DIAG_EVENT_BEGIN_SWITCH, nullptr);
    return 0;
}
int exitEstablished(utlStateMachine_T *, uint32_t) {
    g_established = 0;
    diagMachineRaise(DIAG_EVENT_BEGIN_SWITCH, nullptr);
    return 0;
}

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_RESET, "Reset", toBoot, nullptr},
    {UTL_EVENT_START, "Start", onStart, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kConnectedEvents[] = {
    {USB_EVENT_REMOVED, "USB Removed", toDisconnected, nullptr},
    {USB_EVENT_ESTABLISHED, "USB Established", toEstablished, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kDisconnectedEvents[] = {
    {USB_EVENT_ADDED, "USB Added", toConnected, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kEstablishedEvents[] = {
    {USB_EVENT_REMOVED, "USB Removed", toDisconnected, nullptr},
    {USB_EVENT_BROKEN, "USB Broken", toConnected, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineState_T kUsbMachine[] = {
    {USB_MACHINE_BOOT, "Boot", kBootEvents, nullptr, nullptr, enterBoot, nullptr, {0, 0, 0, 0}},
    {USB_MACHINE_CONNECTED, "USB Connected", kConnectedEvents, nullptr, nullptr, enterConnected, nullptr,
     {0, 0, 0, 0}},
    {USB_MACHINE_DISCONNECTED, "USB Disconnected", kDisconnectedEvents, nullptr, nullptr, enterDisconnected,
     nullptr, {0, 0, 0, 0}},
    {USB_MACHINE_ESTABLISHED, "USB Established", kEstablishedEvents, nullptr, nullptr, enterEstablished,
     exitEstablished, {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

// "USB Broken" comes from a writer that holds the media-output lock, on
// whatever thread writes; the machine (which closes the port under that
// lock) takes it on the event loop instead.
int brokenOnLoop(int, void *) {
    if (g_machine && g_established) utlStateMachineEvent(g_machine, USB_EVENT_BROKEN, 0, nullptr);
    g_brokenQueued = false;
    return 0;
}

bool contains(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

std::string value(const char *key, const char *message, int length) {
    int n = 0;
    const char *v = search_key(key, message, length, &n);
    return v ? std::string(v, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" {

utlStateMachine_T *usbMachine(void) { return g_machine; }
int usbPortFd(void) { return g_fd; }

void InitUSB(void) {
    if (!g_machine) g_machine = utlOpenStateMachine("USB Machine", 0, kUsbMachine, nullptr);
}

void diagUsbRegister(void) {
    DiagMedium &m = diagMediaTable[1];
    m.init = InitUSB;
    m.send = usbSend;
    m.start = usbStart;
    m.stop = usbStop;
    m.status = usbStatus;
}

int usbSend(const void *data, uint32_t length) {
    if (g_fd < 0) return -1;
    // Broken already, the event loop has yet to see it: no more stalls.
    // A writer that saw the link up before the loop took the break down
    // comes here after the flag was cleared: the loop clears the link
    // before the flag, so read them the other way round.
    if (g_brokenQueued || !g_established) return -EAGAIN;
    const ssize_t r = diagWriteAll(g_fd, data, length, 20, 5);
    if (r == -EAGAIN) {
        if (++g_timeouts > 4) {
            kavren_log(VOSS_LOG_ERROR, "Peer connection is lost, stop output");
            usbRaiseBroken();
        }
    } else {
        g_timeouts = 0;
    }
    return static_cast<int>(r);
}

int usbStart(void) { return g_machine ? utlStateMachineEvent(g_machine, UTL_EVENT_START, 0, nullptr) : -1; }
int usbStop(void) { return g_machine ? utlSetStateMachineState(g_machine, USB_MACHINE_BOOT) : -1; }
int usbStatus(void) { return g_machine ? g_established.load() : 0; }

void usbRaiseRemoved(void) {
    if (g_machine) utlStateMachineEvent(g_machine, USB_EVENT_REMOVED, 0, nullptr);
}
void usbRaiseAdded(void) {
    if (g_machine) utlStateMachineEvent(g_machine, USB_EVENT_ADDED, 0, nullptr);
}
void usbRaiseEstablished(void) {
    if (g_machine && !g_established) utlStateMachineEvent(g_machine, USB_EVENT_ESTABLISHED, 0, nullptr);
}
void usbRaiseBroken(void) {
    if (!g_machine || !g_established || g_brokenQueued.exchange(true)) return;
    const utlRelativeTime_T now = {0, 1000};
    if (utlStartTimer(&now, 1, brokenOnLoop, nullptr) < 0) g_brokenQueued = false;
}

int usbIsDiagConnected(void) {
    bool opened = false;
    if (diagConfig.kernelVersion < 0x30000) {
        if (diagConfig.tlqn == 0) return 1;
        bool o2 = false;
        const std::string connected = readSmall("/sys/devices/platform/vyk-u2o/connected", 1, &opened);
        const std::string composite = readSmall("/sys/devices/platform/vyk-u2o/composite", 100, &o2);
        const char *key = diagConfig.diag_usb_key[0] ? diagConfig.diag_usb_key : "diag";
        if (opened && o2 && !connected.empty() && connected[0] == '1' && contains(composite, key)) {
            kavren_log(VOSS_LOG_INFO, " ++++ Diag USB connected \n");
            return 1;
        }
    } else {
        const std::string state = readSmall("/sys/class/android_usb/android0/state", 30, &opened);
        if (!opened || !contains(state, "CONFIGURED")) return 0;
        const std::string functions = readSmall("/sys/devices/virtual/android_usb/android0/functions", 40, &opened);
        if (contains(functions, "tolquin_diag")) {
            kavren_log(VOSS_LOG_INFO, " ++++ Diag USB connected \n");
            return 1;
        }
    }
    kavren_log(VOSS_LOG_INFO, " ---- Diag USB not connected \n");
    return 0;
}

void usbOnCableChange(int plugged) {
    if (plugged && usbIsDiagConnected() == 1) usbRaiseAdded();
    else if (!plugged && usbIsDiagConnected() == 0) usbRaiseRemoved();
}

void usbHandleUevent(const char *message, int length) {
    const std::string driver = value("DRIVER", message, length);
    const std::string action = value("ACTION", message, length);
    const std::string subsystem = value("SUBSYSTEM", message, length);
    const std::string usbState = value("USB_STATE", message, length);
    kavren_log(VOSS_LOG_DEBUG, "%-8s %s (%s)\n", action.c_str(), driver.c_str(), subsystem.c_str());
    if (subsystem.empty()) return;
    int plugged = -1;
    if (diagConfig.kernelVersion < 0x30000 && !driver.empty()) {
        if (subsystem != "platform" || action.empty()) return;
        if (driver != "vyk1xx-udc" && driver != "vyk2xx-u2d" && driver != "vyk-u2o" && driver != "vyk5xx-u2o") return;
        kavren_log(VOSS_LOG_DEBUG, "DIAG  RX Netlink is USB 1.1 or 2.0\n");
        if (action == "add") plugged = 1;
        else if (action == "remove") plugged = 0;
    } else {
        if (subsystem != "android_usb" || action != "change" || usbState.empty()) return;
        if (usbState == "CONFIGURED") plugged = 1;
        else if (usbState == "DISCONNECTED") plugged = 0;
    }
    if (plugged < 0) return;
    if (diagMediumIsStarted(1)) usbOnCableChange(plugged);
    if (diagMediumIsStarted(3)) tcpOnCableChange(plugged);
}

int usbOnUevent(int fd, void *) {
    char message[4096 + 1];
    const ssize_t n = recv(fd, message, 4096, MSG_DONTWAIT);
    if (n <= 0) return 0;
    message[n] = 0;
    usbHandleUevent(message, static_cast<int>(n));
    return 0;
}

}  // extern "C"
