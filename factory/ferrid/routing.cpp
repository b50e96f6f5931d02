// Line assembly, delivery of command lines, message routing and replies.
#include "ferrid.h"

#include <factoryutil.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ferrid {

namespace {

constexpr const char kReconnect[] = "am broadcast -a com.qnf.ferrid.request_reconnect";
constexpr size_t kLogMax = 896;

std::mutex g_line_lock;
// The line, room for two CR LF pairs and the terminator.
char g_line[kLineMax + 5];
size_t g_received = 0;

// Guarded by state_lock().
char g_pending[kPendingMax];
size_t g_pending_length = 0;
bool g_reconnect_sent = false;
bool g_release_wakelock = false;
bool g_reply_to_router = false;

// One write of all bytes; a short write counts as a failure.
ssize_t send_all(int fd, const char *bytes, size_t count)
{
    ssize_t n;
    do
        n = send(fd, bytes, count, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == ENOTSOCK) {
        do
            n = write(fd, bytes, count);
        while (n < 0 && errno == EINTR);
    }
    return n;
}

void clear_line()
{
    std::memset(g_line, 0, sizeof(g_line));
    g_received = 0;
}

// The factory application is absent: keep the line, and once the boot has
// completed ask it, once, to reconnect.
void keep_for_factory_app(const char *text)
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    AppendPendingMessage(text);
    if (GetFerridStatus() == kStatusBooted) {
        loge("Failed to Send Msg : Factory App was crashed!");
        if (!g_reconnect_sent) {
            g_reconnect_sent = true;
            SendIntent(kReconnect);
        } else {
            logd("reconnect intent was sent!");
        }
    } else {
        loge("Failed to Send Msg : Factory App is not ready. So this command would be sent to FactoryApp after "
             "Booting Completed Message");
    }
}

// The text up to its first NUL, at most count bytes.
std::string text_of(const char *data, int count)
{
    return std::string(data, strnlen(data, size_t(count)));
}

}  // namespace

size_t ReceivedLength()
{
    std::lock_guard<std::mutex> hold(g_line_lock);
    return g_received;
}

const char *PendingText()
{
    return g_pending;
}

void ResetRouting()
{
    {
        std::lock_guard<std::mutex> hold(g_line_lock);
        clear_line();
    }
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    std::memset(g_pending, 0, sizeof(g_pending));
    g_pending_length = 0;
    g_reconnect_sent = g_release_wakelock = g_reply_to_router = false;
}

void SetReleaseWakeLock()
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    g_release_wakelock = true;
}

void LogSendMessage(const char *from, const char *to, const char *bytes, int count)
{
    from = from ? from : "";
    to = to ? to : "";
    char head[160];
    if (count < 0) {
        loge("Failed to Send Msg [ %s > %s ]   %d bytes <%s>", from, to, count, "");
        std::snprintf(head, sizeof(head), "[ %s > %s ]   %d bytes <>", from, to, count);
        AddCommandHistory(head);
        return;
    }
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (text.size() >= kLogMax) {
            text += "...";
            break;
        }
        const char c = bytes[i];
        if (c == '\n')
            text += "(\\n)";
        else if (c == '\r')
            text += "(\\r)";
        else if (c == '\b')
            text += "(\\b)";
        else if (c == '\0')
            break;
        else
            text += c;
    }
    if (GetLogLevel() != 0 && !IsShipBuild()) {
        std::string hex;
        char two[4];
        for (int i = 0; i < count; ++i) {
            if (hex.size() >= kLogMax) {
                hex += "...";
                break;
            }
            std::snprintf(two, sizeof(two), "%02X ", static_cast<unsigned char>(bytes[i]));
            hex += two;
        }
        logd("Send Msg [%s > %s] %d bytes <%s> <%s>", from, to, count, text.c_str(), hex.c_str());
    } else {
        logd("Send Msg [%s > %s] %d bytes <%s>", from, to, count, text.c_str());
    }
    std::snprintf(head, sizeof(head), "[%s > %s] %d bytes <", from, to, count);
    AddCommandHistory((std::string(head) + text.substr(0, 100) + ">").c_str());
}

void AppendUartData(const char *data, size_t count)
{
    if (g_received + count >= kLineMax) {
        // A line this long is junk: drop it whole and keep the UART open.
        loge("Buffer crashed : gReceivedLength(%zu), length(%zu)", g_received, count);
        DoDumpState(1);
        clear_line();
        return;
    }
    std::memcpy(g_line + g_received, data, count);
    g_received += count;
    g_line[g_received] = '\0';
}

bool AccumulateUartData(int, const char *data, int count)
{
    if (count <= 0 || data[0] == '\0')
        return false;
    std::lock_guard<std::mutex> hold(g_line_lock);
    const char *end = data + count;
    if (const void *can = memrchr(data, 0x18, size_t(count))) {
        clear_line();
        const char *rest = static_cast<const char *>(can) + 1;
        if (rest < end)
            AppendUartData(rest, size_t(end - rest));
        return true;
    }
    while (data < end) {
        const char *bs = static_cast<const char *>(std::memchr(data, 0x08, size_t(end - data)));
        if (!bs) {
            AppendUartData(data, size_t(end - data));
            break;
        }
        AppendUartData(data, size_t(bs - data));
        if (g_received > 0)
            g_line[--g_received] = '\0';
        data = bs + 1;
    }
    return true;
}

void CheckLine()
{
    std::lock_guard<std::mutex> hold(g_line_lock);
    const int uart = UartFd();
    if (g_received > 0 && g_line[g_received - 1] == '\r' && uart >= 0 && uart < FD_SETSIZE &&
        g_received < kLineMax) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(uart, &set);
        timeval wait{0, 20000};
        if (select(uart + 1, &set, nullptr, nullptr, &wait) > 0) {
            char c;
            if (read(uart, &c, 1) == 1) {
                g_line[g_received++] = c;
                g_line[g_received] = '\0';
            }
        }
    }
    if (g_received > 0 && (g_line[g_received - 1] == '\r' || g_line[g_received - 1] == '\n')) {
        logd("Received(UART:%d) : %s", int(g_received), g_line);
        ProcessLine();
        clear_line();
    }
}

// Under the line lock.
void ProcessLine()
{
    const char *at = FactoryStrncasestr(g_line, g_received, "AT", 2);
    if (!at) {
        loge("Remove JIG Control - No AT string");
        return;
    }
    if (at != g_line) {
        const size_t skip = size_t(at - g_line);
        std::memmove(g_line, at, g_received - skip);
        g_received -= skip;
        std::memset(g_line + g_received, 0, sizeof(g_line) - g_received);
        logd("Remove JIG Control(%d) : %s", int(skip), g_line);
    }
    const size_t length = g_received;
    // The factory application gets the line and CR LF.
    const int app = GetSocketClientFd(kFactoryRecv);
    if (app >= 0) {
        std::memcpy(g_line + length, "\r\n", 2);
        if (SendToSlot(kFactoryRecv, g_line, length + 2) < 1) {
            loge("Failed to Send Msg");
            // Cut off or gone: the line waits for the next connection.
            g_line[length] = '\0';
            keep_for_factory_app(g_line);
            std::memcpy(g_line + length, "\r\n", 2);
        } else {
            LogSendMessage("FERRID", GetSlotName(kFactoryRecv), g_line, int(length + 2));
        }
    } else {
        keep_for_factory_app(g_line);
    }
    const int multi = GetSocketClientFd(kMultiClient);
    if (multi >= 0) {
        std::strcat(g_line, "\r\n");
        if (SendToSlot(kMultiClient, g_line, length + 2) < 1)
            loge("Failed to Send Msg");
        else
            LogSendMessage("FERRID", GetSlotName(kMultiClient), g_line, int(length + 2));
    }
    if (char *reply = DispatchLocalCommand(g_line)) {
        WriteToUart(reply, std::strlen(reply));
        std::free(reply);
    }
    if (!IsParallelMode() && g_line[0] && FindBypass(g_line) >= 0)
        SendBypassToCp(g_line);
}

bool WriteToUart(const char *bytes, size_t count)
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    int target = kUart;
    if (GetSocketClientFd(kToolApp) >= 0) {
        target = kToolApp;
    } else if (g_reply_to_router) {
        target = kOkrad;
        g_reply_to_router = false;
    }
    const int fd = GetSocketClientFd(target);
    if (fd < 0) {
        loge("Failed %s : GetSocketClientFd return value error.", "WriteToUart");
        return false;
    }
    const ssize_t sent = target == kUart ? send_all(fd, bytes, count) : SendToSlot(target, bytes, count);
    if (sent < 0) {
        if (target == kUart)
            loge("Failed to Send Msg : check uart mode is %s.", IsUartUsingAP() ? "AP" : "CP");
        else if (target == kOkrad)
            loge("Failed to Send Msg OKRAD");
        return false;
    }
    LogSendMessage("FERRID", GetSlotName(target), bytes, int(count));
    if (g_release_wakelock) {
        WakeUnLock("/sys/power/wake_unlock", "diag_wakelock");
        g_release_wakelock = false;
    }
    return true;
}

bool SendToFactoryApp(char *text)
{
    const int app = GetSocketClientFd(kFactoryRecv);
    if (app < 0) {
        keep_for_factory_app(text);
        return false;
    }
    std::strcat(text, "\r\n");
    const size_t length = std::strlen(text);
    if (SendToSlot(kFactoryRecv, text, length) < 1) {
        loge("Failed to Send Msg");
        return false;
    }
    LogSendMessage("FERRID", GetSlotName(kFactoryRecv), text, int(length));
    return true;
}

void AppendPendingMessage(const char *text)
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    const size_t length = std::strlen(text);
    if (g_pending_length + length + 1 > kPendingMax - 1) {
        loge("Can't append to buffer(buffer overflow) : stored length (%zu), received length(%zu)",
             g_pending_length, length);
        return;
    }
    std::memcpy(g_pending + g_pending_length, text, length);
    g_pending_length += length;
    g_pending[g_pending_length++] = ';';
    g_pending[g_pending_length] = '\0';
    logd("Pending Message: %s", g_pending);
}

void FlushPending(int fd)
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    if (g_pending_length == 0 || fd != GetSocketClientFd(kFactoryRecv))
        return;
    g_reconnect_sent = false;
    logd("gPendingCommand: %s", g_pending);
    const ssize_t n = SendToSlot(kFactoryRecv, g_pending, g_pending_length);
    if (n == ssize_t(g_pending_length)) {
        logd("%s(): Send pending messsage success (%d)", "HandleAcceptClient", int(n));
        std::memset(g_pending, 0, sizeof(g_pending));
        g_pending_length = 0;
    } else {
        loge("%s(): Send pending messsage fail (%s: %d)", "HandleAcceptClient", strerror(errno), errno);
    }
}

void CheckBootMessages(const char *text)
{
    if (strcasestr(text, "BOOTING COMPLETED")) {
        usleep(100000);
        SetBootTime();
        const int status = GetFerridStatus();
        if (status == kStatusStarted || status == kStatusBooted)
            SetFerridStatus(kStatusBooted);
    } else if (strcasestr(text, "RESET COMPLETED")) {
        SetResetTime();
    }
}

bool HandleMessageFromClients(int id, char *data, int count)
{
    LogSendMessage(GetSlotName(id), "FERRID", data, count);
    if (count <= 0) {
        SocketRemove(id);
        return false;
    }
    const std::string text = text_of(data, count);
    switch (id) {
    case kFactoryRecv:
    case kWakeUp:
        return true;
    case kFactorySend:
    case kMultiClient:
    case kCal:
        if (strcasecmp(text.c_str(), "+CPUART") == 0 || strcasecmp(text.c_str(), "+APUART") == 0) {
            SwitchUartPath(text.c_str());
            return SaveUartStatus(text.c_str()) != nullptr;
        }
        CheckBootMessages(text.c_str());
        return WriteToUart(text.data(), text.size());
    case kDiagApp:
    case kRmcClient:
        return HandleDiagRequest(text.c_str());
    case kUart:
    case kToolApp:
        return AccumulateUartData(id, data, count);
    case kOkrad: {
        // The line lock comes before the state lock, never after it.
        {
            std::lock_guard<std::recursive_mutex> hold(state_lock());
            g_reply_to_router = true;
        }
        if (strncasecmp(text.c_str(), "AT+CAMETEST", 11) == 0) {
            if (!AccumulateUartData(id, data, count)) {
                std::lock_guard<std::recursive_mutex> hold(state_lock());
                g_reply_to_router = false;
            }
            return true;
        }
        logd("%s() : %s command is not process in ferrid", "HandleMessageFromClients", text.c_str());
        return WriteToUart("NA", 2);
    }
    case kRilId:
        CheckBootMessages(text.c_str());
        if (text == "RIL_RESET") {
            HandleRilReset();
            return true;
        }
        if (text == "UART_SWITCH") {
            HandleUartSwitch();
            return true;
        }
        if (IsParallelMode() && !ParallelRilMessage(text.c_str()))
            return true;
        return WriteToUart(data, size_t(count));
    default:
        loge("error!! unvaild client id : %d", id);
        return false;
    }
}

}  // namespace ferrid
