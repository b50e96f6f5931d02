// The UART medium: the serial port in raw mode, its reader into the command
// assembly and its writer.
#include <diagmedia/uart.h>

#include "media_internal.h"

#include <devsim/devsim.h>
#include <diag/diag_al.h>
#include <diagmedia/media.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char kUartPath[] = "/dev/ttyS1";

utlStateMachine_T *g_machine = nullptr;
int g_fd = -1;  // replaced under the media-output lock
int g_handler = 0;
DiagChunkState g_chunk;
// A command from the port may stop the medium while the reader still holds
// its buffer: the buffer is freed when the reader is done with it.
bool g_inReader = false;

void freeBuffer() {
    if (g_inReader) return;
    free(g_chunk.buffer);
    g_chunk.buffer = nullptr;
}

pthread_mutex_t *mediaLock() { return diagReportSenderLock(); }

int onReadable(int fd, void *) {
    if (!g_chunk.buffer) return -1;
    const uint16_t at = g_chunk.expected > DIAG_RX_BUFFER_SIZE ? 0 : g_chunk.received;
    if (at >= DIAG_RX_BUFFER_SIZE) {
        g_chunk.expected = 0;
        g_chunk.received = 0;
        return 0;
    }
    const ssize_t n = read(fd, g_chunk.buffer + at, DIAG_RX_BUFFER_SIZE - at);
    if (n > 0) {
        kavren_log(VOSS_LOG_DEBUG, "----DIAG received from UART:%d, len:%d\n", fd, static_cast<int>(n));
        g_inReader = true;
        diagmedia::rxFromPc(&g_chunk, static_cast<uint16_t>(n));
        g_inReader = false;
        if (fd != g_fd) freeBuffer();
        return 0;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return 0;
        kavren_log(VOSS_LOG_ERROR, "***** UART Read failed:%d,%s. *****\r\n", errno, strerror(errno));
        if (errno == EIO) usleep(100 * 1000);  // a hung-up line reads as ready: no spin
        return -1;
    }
    usleep(100 * 1000);  // end of file on a hung-up line: as with EIO
    return 0;
}

void openUARTPort() {
    if (g_fd >= 0) return;
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "openUARTPort");
    int fd;
    while ((fd = devsim_open(kUartPath, O_RDWR | O_NOCTTY | O_NONBLOCK)) < 0) {
        kavren_log(VOSS_LOG_ERROR, "open %s error:%s\n", kUartPath, strerror(errno));
        sleep(3);
    }
    // Kept non-blocking: a write to a line nobody reads then gives up within
    // the writer's retries instead of holding the media-output lock.
    devsim_tcflush(fd, TCIFLUSH);
    termios t{};
    devsim_tcgetattr(fd, &t);
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = B115200 | CS8 | CREAD | CLOCAL;
    memset(t.c_cc, 0, sizeof t.c_cc);
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    devsim_tcsetattr(fd, TCSANOW, &t);
    memset(&g_chunk, 0, sizeof g_chunk);
    g_chunk.buffer = static_cast<uint8_t *>(malloc(DIAG_RX_BUFFER_SIZE));
    pthread_mutex_lock(mediaLock());
    g_fd = fd;
    pthread_mutex_unlock(mediaLock());
    g_handler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, fd, onReadable, nullptr);
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "openUARTPort");
}

void closeUARTPort() {
    if (g_fd < 0) return;
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "closeUARTPort");
    if (g_handler > 0) utlDeleteEventHandler(g_handler);
    g_handler = 0;
    pthread_mutex_lock(mediaLock());
    devsim_close(g_fd);
    g_fd = -1;
    pthread_mutex_unlock(mediaLock());
    freeBuffer();
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "closeUARTPort");
}

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }
int onReset(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "UARTResetEventHandler");
    return utlSetStateMachineState(m, UART_MACHINE_BOOT);
}
int toConnected(utlStateMachine_T *m, uint32_t, void *) {
    return utlSetStateMachineState(m, UART_MACHINE_CONNECTED);
}

int enterConnected(utlStateMachine_T *, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "UARTEnterConnectedStateHandler");
    openUARTPort();
    sleep(1);
    diagmedia::raiseSwitch();
    return 0;
}
int exitConnected(utlStateMachine_T *, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "UARTLeaveConnectedStateHandler");
    diagmedia::raiseSwitch();
    closeUARTPort();
    return 0;
}

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_RESET, "Reset", onReset, nullptr},
    {UTL_EVENT_START, "Start", toConnected, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kConnectedEvents[] = {
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineState_T kUartMachine[] = {
    {UART_MACHINE_BOOT, "Boot", kBootEvents, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
    {UART_MACHINE_CONNECTED, "UART Connected", kConnectedEvents, nullptr, nullptr, enterConnected, exitConnected,
     {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

}  // namespace

extern "C" {

utlStateMachine_T *uartMachine(void) { return g_machine; }
int uartPortFd(void) { return g_fd; }

void diagUartRegister(void) {
    DiagMedium &m = diagMediaTable[4];
    m.init = InitUART;
    m.send = uartSend;
    m.start = uartStart;
    m.stop = uartStop;
    m.status = uartStatus;
}

void InitUART(void) {
    if (!g_machine) g_machine = utlOpenStateMachine("UART Machine", 0, kUartMachine, nullptr);
}

int uartSend(const void *data, uint32_t length) {
    if (g_fd < 1) return -1;
    return static_cast<int>(diagWriteAll(g_fd, data, length, 10, 200));
}

int uartStart(void) { return g_machine ? utlStateMachineEvent(g_machine, UTL_EVENT_START, 0, nullptr) : -1; }
int uartStop(void) { return g_machine ? utlSetStateMachineState(g_machine, UART_MACHINE_BOOT) : -1; }
int uartStatus(void) { return g_machine ? 1 : 0; }

}  // extern "C"
