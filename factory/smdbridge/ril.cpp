// smdbridge's radio-interface client: DUN, line status and power reports.
#include "smdbridge.h"

#include <platform/sandbox.h>
#include <qnfril-client.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace smdbridge {

namespace {

constexpr uint32_t kDunReport = 11004;
constexpr uint32_t kLineReport = 11011;
constexpr uint32_t kPowerReport = 11012;
constexpr unsigned long kModemControlRequest = 0x40045301;

// Set up and torn down under g_setup_lock (start-up, error callback); the
// report handlers use the handle they are given.
std::mutex g_setup_lock;
std::atomic<HRilClient> g_client{nullptr};
std::atomic<bool> g_dun_up{false};
int g_modem_control = -1;  // never opened: which device it is is unknown

int32_t value_at(const void *data, size_t length, size_t index)
{
    int32_t value = 0;
    if (data && length >= 4 * (index + 1))
        memcpy(&value, static_cast<const char *>(data) + 4 * index, 4);
    return value;
}

// The SmdOemBroadcastRequest: group 23, 0, big-endian total length, the
// text and its zero.
int announce(HRilClient client, const char *text)
{
    const size_t length = strlen(text);
    std::string request(4 + length + 1, '\0');
    request[0] = 23;
    request[2] = char((request.size() >> 8) & 0xFF);
    request[3] = char(request.size() & 0xFF);
    memcpy(&request[4], text, length);
    return InvokeOemRequestHookRaw(client, request.data(), request.size());
}

bool write_governor(const char *value)
{
    const int fd = sandbox_open(kGovernor, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const std::string line = std::string(value) + "\n";
    const bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
    return close(fd) == 0 && ok;
}

int modem_control_request(int status)
{
    if (g_modem_control < 0 || ioctl(g_modem_control, kModemControlRequest, &status) < 0) {
        if (g_modem_control >= 0)
            close(g_modem_control);
        g_modem_control = -1;
        return -5;
    }
    return 0;
}

int dr_smd_modem_event_hdlr(HRilClient client, const void *data, size_t length)
{
    const int32_t connect = value_at(data, length, 0);
    log("[*] dr_smd_modem_event_hdlr event received connect is %d \n", connect);
    if (connect == 1) {
        g_dun_up = true;
        const int result = announce(client, "broadcast -a android.net.action.DUN_CONNECTED");
        if (result != 0) {
            log("InvokeOemRequestHookRaw broadcast fail %d\n", result);
            return 1;
        }
        log("InvokeOemRequestHookRaw broadcast OK\n");
        if (!write_governor("performance"))
            log("-----> Cpufreq MAX Setting Failed...!!!");
        return 1;
    }
    const int result = announce(client, "broadcast -a android.net.action.DUN_DISCONNECTED");
    if (result != 0) {
        log("InvokeOemRequestHookRaw broadcast fail %d\n", result);
    } else {
        log("InvokeOemRequestHookRaw broadcast OK\n");
        if (!write_governor("conservative"))
            log("-----> Cpufreq conservative Setting Failed...!!!");
    }
    g_dun_up = false;
    return 1;
}

int dr_smd_dsr_event_hdlr(HRilClient, const void *data, size_t length)
{
    log("[*] dr_smd_dsr_event_hdlr event received  is received \n");
    const int32_t line = value_at(data, length, 0);
    const bool on = value_at(data, length, 1) == 1;
    int status = 0;
    switch (line) {
    case 4:
        log("data pin is DSR \n");
        log(on ? "DSR pinstatus is ON \n" : "DSR pinstatus is OFF \n");
        status = on ? 2 : 0;
        break;
    case 3:
        log("data pin is DCD \n");
        status = on ? 1 : 0;
        break;
    case 6:
        log("data pin is RI \n");
        log(on ? "RI pinstatus is ON \n" : "RI pinstatus is OFF \n");
        status = on ? 8 : 0;
        break;
    default:
        return 1;
    }
    modem_control_request(status);
    return 1;
}

int dr_smd_ps_status_event_hdlr(HRilClient, const void *data, size_t length)
{
    if (!g_dun_up) {
        log("[*] Received suspend/ resume event but DUN is not up so neglect ");
        return 0;
    }
    const int32_t state = value_at(data, length, 0);
    if (state != 0)
        log("[*] dr_smd_ps_status_event_hdlr Received resume  Event %d  \n", state);
    else
        log("[*] dr_smd_ps_status_event_hdlr Received Suspend Event  \n");
    return 1;
}

int SmdRilOnError(void *, int error)
{
    if (error == RIL_CLIENT_ERR_CONNECT) {
        dr_smd_ril_deinit();
        if (!dr_smd_ril_init())
            log("[SmdRilOnError] dr_smd_ril_init failed  \n");
    }
    return 1;
}

void unregister(HRilClient client)
{
    if (RegisterUnsolicitedHandler(client, kDunReport, nullptr) != 0 ||
        RegisterUnsolicitedHandler(client, kLineReport, nullptr) != 0)
        log("[*] RegisterUnsolicitedHandler() for NULL  error\n");
}

void close_client()
{
    HRilClient client = g_client.load();
    if (!client)
        return;
    if (CloseClient_RILD(client) != 0) {
        log("[*] CloseClient_RILD() error\n");
        return;
    }
    g_client = nullptr;
}

int init_locked()
{
    HRilClient client = OpenClient_RILD();
    if (!client) {
        log("[*] OpenClient_RILD() error\n");
        log("[dr_smd_ril_init] dr_smd_ril_open_client failed\n");
        return 0;
    }
    g_client = client;
    if (RegisterUnsolicitedHandler(client, kDunReport, dr_smd_modem_event_hdlr) != 0 ||
        RegisterUnsolicitedHandler(client, kLineReport, dr_smd_dsr_event_hdlr) != 0 ||
        RegisterUnsolicitedHandler(client, kPowerReport, dr_smd_ps_status_event_hdlr) != 0) {
        log("[*] RegisterUnsolicitedHandler() error\n");
        log("[dr_smd_ril_init] dr_smd_ril_register_UnSol_Hdlr failed\n");
        unregister(client);
        close_client();
        return 0;
    }
    for (int retry = 1;; ++retry) {
        const int result = Connect_RILD(client);
        if (result == 0)
            break;
        log("[*] Connect_RILD() returns %d retrycount %d\n", result, retry);
        if (retry >= 100) {
            log("[*] Connect_RILD() fail %d\n", result);
            log("[dr_smd_ril_init] dr_smd_ril_Connect failed\n");
            unregister(client);
            close_client();
            return 0;
        }
        sleep(2);
    }
    if (RegisterErrorCallback(client, SmdRilOnError, nullptr) != 0) {
        log("[*] Registering for Error Callback failed\n");
        Disconnect_RILD(client);
        unregister(client);
        close_client();
        return 0;
    }
    log("[dr_smd_ril_init] successful \n");
    return 1;
}

}  // namespace

int dr_smd_ril_init()
{
    std::lock_guard<std::mutex> hold(g_setup_lock);
    return init_locked();
}

int dr_smd_ril_deinit()
{
    std::lock_guard<std::mutex> hold(g_setup_lock);
    HRilClient client = g_client.load();
    if (RegisterErrorCallback(client, nullptr, nullptr) == 0)
        log("[*] UnRegistering for Error  done \n");
    else
        log("[*] UnRegistering for Error Callback failed\n");
    if (Disconnect_RILD(client) != 0)
        log("[*] Disconnect_RILD() error\n");
    unregister(client);
    close_client();
    log("[dr_smd_ril_deinit] successful \n");
    return 1;
}

}  // namespace smdbridge
