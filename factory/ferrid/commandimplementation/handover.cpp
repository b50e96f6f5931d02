// The UART hand-over: to diag (AT+MODECHAN) and back, and the AP/CP route
// through a logical-UART module or the physical switch.
#include "ferrid.h"

#include <cutils/sockets.h>
#include <diag/diag_al.h>
#include <factoryutil.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ferrid {

const char kModechanReply[] = "\r\n+MODECHAN:0,OK\r\n\r\nOK\r\n";
static_assert(sizeof(kModechanReply) - 1 == kModechanReplyLength, "24-byte reply");

namespace {

constexpr const char kMasterPath[] = "/tmp/master_cmi_socket";
constexpr const char kSwitchFile[] = "/sys/class/qnf/switch/uart_sel";
constexpr const char kUartMode[] = "/data/misc/radio/uart.txt";
// F6 24 00, its CRC-16/X.25 (low byte first) and the HDLC flag.
constexpr unsigned char kPgmRelease[] = {0xF6, 0x24, 0x00, 0x72, 0xD8, 0x7E};

// ferrid serves no diag commands and sends no reports: every range word
// is 0x7FFFFFFF, so the master routes nothing to it.
const DiagProgram kFerridProgram = {0x7FFFFFFF, 0x7FFFFFFF, nullptr, 0x7FFFFFFF, 0x7FFFFFFF, 2, 3, 4, 5};

// Whether a datagram socket is bound at the master's path. The library's
// registration retries until a send succeeds, which with no master would
// stop the select loop for good.
bool master_reachable()
{
    sockaddr_un address;
    socklen_t length;
    if (sandbox_unix_address(kMasterPath, &address, &length) != 0)
        return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
    close(fd);
    return ok;
}

void write_switch_file(const char *mode)
{
    if (!SetText(kSwitchFile, mode))
        loge("%s(): fail to write %s (%s)", "SaveUartStatus", kSwitchFile, strerror(errno));
}

}  // namespace

void UseDiagProgram()
{
    diagSetProgram(&kFerridProgram);
}

char *uartSwitchToCP(const char *)
{
    if (!master_reachable()) {
        loge("%s(): diag master is not reachable, the UART stays", "uartSwitchToCP");
        return nullptr;
    }
    UseDiagProgram();
    // A second call finds the socket bound; the first one's stays in use.
    diag_client_init();
    logd("%s() for Tolquin", "uartSwitchToCP");
    WriteToUart(kModechanReply, kModechanReplyLength);
    usleep(50000);
    DisconnectToUart();
    SwitchToDiagFromATcmd(ResumeUartFromDiag);
    return nullptr;
}

int SwitchToDiagFromATcmd(AtSwitchCallback callback)
{
    logd("Switching to Diag from ATcmd");
    diagSetAtSwitchCallback(callback);
    unsigned char message[20] = {};
    message[0] = sizeof(message);
    message[4] = 9;
    message[5] = DIAG_SERVICE_AT_SWITCH;
    message[16] = 1;
    return SendLocalMsg(message, sizeof(message));
}

// On the diag client's receive thread.
void ResumeUartFromDiag()
{
    usleep(500000);
    if (ConnectToUart() < 0)
        return;
    // The select loop waits without the new descriptor: a connection to
    // our own wake-up socket makes it rebuild its read set.
    const int fd = socket_local_client("FERRIDWakeUp", ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
    ssize_t sent = -1;
    if (fd >= 0)
        sent = send(fd, "WakeUp", 7, MSG_NOSIGNAL);
    logd("sockfd = %d, ret = %d", fd, int(sent));
    if (fd < 0)
        return;
    WriteToUart(kModechanReply, kModechanReplyLength);
    close(fd);
}

bool SwitchUartPath(const char *text)
{
    if (IsSupportSwitchPhysicalUart())
        return true;
    if (strcasecmp(text, "+CPUART") == 0) {
        DisconnectToUart();
        char command[128];
        std::snprintf(command, sizeof(command), "%s:%s", "+CPUART", GetUartPath());
        return SendDiagCommand(command);
    }
    return SendDiagCommand(text);
}

bool SendDiagCommand(const char *text)
{
    const int id = IsSupportVntaLogicalUart() ? kRmcClient : kDiagApp;
    const int fd = GetSocketClientFd(id);
    if (fd < 0) {
        loge("There was no logical_diag_module. so do not change uart path");
        return false;
    }
    const size_t length = std::strlen(text);
    const ssize_t n = SendToSlot(id, text, length);
    if (n != ssize_t(length)) {
        loge("%s(): fail to send %s because of %s(%d)", "SendDiagCommand", text, strerror(errno), errno);
        return false;
    }
    LogSendMessage("FERRID", GetSlotName(IsSupportVntaLogicalUart() ? kRmcClient : kDiagApp), text, int(length));
    return true;
}

const char *SaveUartStatus(const char *text)
{
    logd("%s()", "SaveUartStatus");
    const char *mode = nullptr;
    if (strcasecmp(text, "+CPUART") == 0 || strcasecmp(text, "CP") == 0)
        mode = "CP";
    else if (strcasecmp(text, "+APUART") == 0 || strcasecmp(text, "AP") == 0)
        mode = "AP";
    if (!mode) {
        loge("%s() wrong uart path", "SaveUartStatus");
        return nullptr;
    }
    if (IsSupportSwitchPhysicalUart())
        write_switch_file(mode);
    FactoryMakeDirectory("/data/misc/radio", 0775);
    return SetText(kUartMode, mode) ? mode : nullptr;
}

bool HandleDiagRequest(const char *text)
{
    if (strcasecmp(text, "+CPUART_RELEASED") == 0) {
        ConnectToUart();
        WakeUnLock("/sys/power/wake_unlock", "diag_wakelock");
        return true;
    }
    if (strcasecmp(text, "+CPUART_RELEASED_FROM_PGM") == 0) {
        if (ConnectToUart() < 0)
            return false;
        if (IsSupportVntaLogicalUart())
            WriteToUart(kModechanReply, kModechanReplyLength);
        else
            WriteToUart(reinterpret_cast<const char *>(kPgmRelease), sizeof(kPgmRelease));
        SetReleaseWakeLock();
        return true;
    }
    loge("Failed %s : Request is %s", "HandleDiagRequest", text);
    return false;
}

void HandleUartSwitch()
{
    write_switch_file("AP");
    WriteToUart(kModechanReply, kModechanReplyLength);
}

}  // namespace ferrid
