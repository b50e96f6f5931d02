// The RIL clients and the CP command bypass.
#include "ferrid.h"

#include <cutils/properties.h>
#include <factoryutil.h>
#include <qnfril-client.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <unistd.h>

namespace ferrid {

namespace {

constexpr uint32_t kRawRequestId = 59;
constexpr uint32_t kUnsolicitedId = 11020;
constexpr int kConnectTries = 150;
constexpr size_t kRequestMax = 8192;

// A connected client, closed when its last user lets it go: a reconnection
// on the RIL thread may replace it while a request is using it.
struct Client {
    explicit Client(HRilClient h) : handle(h) {}
    ~Client() { CloseClient_RILD(handle); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    const HRilClient handle;
};

std::mutex g_ril_lock;  // the two handles
std::shared_ptr<Client> g_clients[2];

std::shared_ptr<Client> client_of(int n)
{
    std::lock_guard<std::mutex> hold(g_ril_lock);
    return g_clients[n - 1];
}
std::atomic<bool> g_ready_pending{false};

int setting(const char *key, int fallback)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, "");
    char *end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return (value[0] && end && *end == '\0' && n >= 0 && n < 1000000) ? int(n) : fallback;
}

// One connection attempt takes this long when it fails.
unsigned retry_pause()
{
    return unsigned(setting("ro.ferrid.ril_retry_ms", 1000));
}

int HandleRilRawReqOnComplete(HRilClient client, const void *data, size_t length)
{
    if (!client) {
        loge("%s: HRilClient is NULL", "HandleRilRawReqOnComplete");
        return -1;
    }
    if (!data && length == 0) {
        g_ready_pending = false;
        return 0;
    }
    loge("%s: Data[%s], Datalength[%d]", "HandleRilRawReqOnComplete", "", int(length));
    return -1;
}

int HandleRilUnsolicited(HRilClient client, const void *data, size_t length)
{
    auto handler = reinterpret_cast<MessageHandler>(GetClientData(client));
    if (!handler || length > 0x7FFFFFFF)
        return 1;
    // Routed like a slot's message: a terminated copy of its own.
    char *copy = static_cast<char *>(std::calloc(length + 1, 1));
    if (!copy)
        return 1;
    if (length)
        std::memcpy(copy, data, length);
    handler(kRilId, copy, int(length));
    std::free(copy);
    return 1;
}

int HandleResponseOnError(void *data, int error)
{
    logd("%s: Calling regeistered ErrorCallback(err = %d)", "HandleResponseOnError", error);
    if (!data) {
        loge("%s: data is NULL", "HandleResponseOnError");
        return -1;
    }
    if (error == 7 && g_ready_pending) {
        logd("%s: retry FerridReadyRequest", "HandleResponseOnError");
        FerridReadyRequest(int(reinterpret_cast<intptr_t>(data)));
    }
    return 0;
}

std::atomic<MessageHandler> g_handler{nullptr};

int send_raw(const uint8_t *bytes, size_t length, int n, bool reconnect);

}  // namespace

bool ConnectToRil(MessageHandler handler, int n)
{
    logd("%s()", "ConnectToRil");
    if (n != 1 && n != 2) {
        loge("Wrong parameter connection request, %d", n);
        return false;
    }
    g_handler = handler;
    // Every failed try counts, so none of the loops runs without end.
    const int tries = setting("ro.ferrid.ril_connect_tries", kConnectTries);
    for (int failures = 0; failures < tries; ++failures) {
        HRilClient client = OpenClient_RILD();
        if (!client) {
            usleep(retry_pause() * 1000);
            continue;
        }
        logd("try to connect RIL");
        SetClientData(client, reinterpret_cast<void *>(handler), sizeof(void *));
        const int connected = n == 1 ? Connect_RILD(client) : Connect_RILD_Second(client);
        if (connected != 0) {
            loge("connection fail & retry connect(%d)", failures);
            CloseClient_RILD(client);
            usleep(retry_pause() * 1000);
            continue;
        }
        if (RegisterRequestCompleteHandler(client, kRawRequestId, HandleRilRawReqOnComplete) != 0) {
            loge("%s: RegisterRequestCompleteHandle() error", "ConnectToRil");
        } else if (RegisterUnsolicitedHandler(client, kUnsolicitedId, HandleRilUnsolicited) != 0) {
            loge("%s: RegisterUnsolicitedHandler() error", "ConnectToRil");
        } else if (RegisterErrorCallback(client, HandleResponseOnError, reinterpret_cast<void *>(intptr_t(n))) !=
                   0) {
            loge("%s: RegisterErrorCallback() error", "ConnectToRil");
        } else {
            std::shared_ptr<Client> box(new (std::nothrow) Client(client));
            if (!box) {
                CloseClient_RILD(client);
                continue;
            }
            std::shared_ptr<Client> old;
            {
                std::lock_guard<std::mutex> hold(g_ril_lock);
                old = std::move(g_clients[n - 1]);
                g_clients[n - 1] = box;
            }
            old.reset();
            logd("connection success");
            g_ready_pending = true;
            static const uint8_t kReadyRequest[4] = {0x12, 0x0E, 0x00, 0x04};
            send_raw(kReadyRequest, sizeof(kReadyRequest), n, false);
            return true;
        }
        CloseClient_RILD(client);
        usleep(retry_pause() * 1000);
    }
    loge("can't connected to ril");
    return false;
}

bool IsRilConnected(int n)
{
    if (n != 1 && n != 2) {
        loge("Wrong parameter connection request, %d", n);
        return false;
    }
    const std::shared_ptr<Client> client = client_of(n);
    return client && (isConnected_RILD(client->handle) & 0xFF) != 0;
}

int SendRilRawRequest(const uint8_t *bytes, size_t length, int n)
{
    return send_raw(bytes, length, n, true);
}

namespace {

// The ready request of a fresh connection reconnects nothing itself, so a
// lost daemon cannot nest reconnections.
int send_raw(const uint8_t *bytes, size_t length, int n, bool reconnect)
{
    // Only the bytes after the header that exist.
    LogSendMessage("FERRID", "RIL", reinterpret_cast<const char *>(bytes) + (length > 6 ? 6 : length),
                   int(length > 6 ? length - 6 : 0));
    if (n != 1 && n != 2) {
        loge("Parameter error : %d", n);
        return -1;
    }
    const int resends = reconnect ? setting("ro.ferrid.ril_resend_max", 3) : 0;
    int result = RIL_CLIENT_ERR_CONNECT;
    for (int attempt = 0;; ++attempt) {
        if (const std::shared_ptr<Client> client = client_of(n))
            result = InvokeOemRequestHookRaw(client->handle, reinterpret_cast<char *>(const_cast<uint8_t *>(bytes)),
                                             length);
        else
            result = RIL_CLIENT_ERR_CONNECT;
        if (result != RIL_CLIENT_ERR_CONNECT)
            break;
        if (attempt >= resends) {
            loge("Can not invoke command : %d (gave up after %d reconnections)", result, resends);
            return result;
        }
        loge("Reconnect to RIL : %s", n == 1 ? "RIL1" : "RIL2");
        MessageHandler handler = g_handler.load();
        if (!ConnectToRil(handler ? handler : HandleMessageFromClients, n)) {
            loge("Can not invoke command : %d", result);
            return result;
        }
    }
    if (result != 0)
        loge("Can not invoke command : %d", result);
    return result;
}

}  // namespace

size_t BuildBypassRequest(const char *text, uint8_t *out, size_t size)
{
    if (size < 6)
        return 0;
    size_t n = std::strcspn(text, "\r\n");
    if (n > size - 6)
        n = size - 6;
    const size_t total = n + 6;
    out[0] = 0x12;
    out[1] = 0x0D;
    out[2] = uint8_t(total >> 8);
    out[3] = uint8_t(total);
    out[4] = uint8_t(n >> 8);
    out[5] = uint8_t(n);
    std::memcpy(out + 6, text, n);
    return total;
}

int FindBypass(const char *text)
{
    for (size_t i = 0; i < kBypassCount; ++i)
        if (strncasecmp(text, kBypassPrefixes[i], std::strlen(kBypassPrefixes[i])) == 0)
            return int(i);
    return -1;
}

int SendBypassToCp(const char *text)
{
    static thread_local uint8_t request[kRequestMax];
    std::memset(request, 0, sizeof(request));
    const size_t total = BuildBypassRequest(text, request, sizeof(request));
    int result = SendRilRawRequest(request, total, 1);
    if (IsDsdsRil())
        result += SendRilRawRequest(request, total, 2);
    return result;
}

namespace {

int small_request(uint8_t main, uint8_t sub, int attribute, int mode, bool with_data)
{
    uint8_t request[6] = {main, sub, 0, uint8_t(with_data ? 6 : 4), uint8_t(attribute), uint8_t(mode)};
    return SendRilRawRequest(request, with_data ? 6 : 4, 1);
}

}  // namespace

int FerridReadyRequest(int n)
{
    const uint8_t request[4] = {0x12, 0x0E, 0x00, 0x04};
    return SendRilRawRequest(request, sizeof(request), n);
}

int SendRfTestRequest(int attribute, int mode)
{
    return small_request(0x12, 0x11, attribute, mode, true);
}

int SendBackupCheckRequest(int attribute, int mode)
{
    return small_request(0x12, 0x12, attribute, mode, true);
}

int SendFactoryResetRequest()
{
    return small_request(0x12, 0x13, 0, 0, false);
}

int SendLifetimeRequest()
{
    return small_request(0x11, 0x50, 0, 0, false);
}

void HandleRilReset()
{
    logd("RIL RESET!!! reconnect to RIL");
    sleep(1);
    if (!IsRilConnected(1)) {
        logd("RIL1 RESET");
        ConnectToRil(HandleMessageFromClients, 1);
    }
    if (IsDsdsRil() && !IsRilConnected(2)) {
        logd("RIL2 RESET");
        ConnectToRil(HandleMessageFromClients, 2);
    }
}

}  // namespace ferrid
