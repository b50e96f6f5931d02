// What the links share: the unit test of a receive buffer, the peer check
// of the listening sockets and the routing of replies by the link mode.
#include <pcsync/kvx_transport.h>
#include <pcsync/javazolt.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_text.h>
#include <cutils/properties.h>
#include <peercred/peercred.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<kvxTransportReplyHook> g_hook{nullptr};

int send_usb(const void *data, uint32_t length)
{
    kvxBuffer *b = nullptr;
    if (kvxBufferCreate(&b, length + 1) != KVX_OK)
        return -1;
    kvxBufferAppend(b, data, length);
    kvxDataServiceSend(b);
    kvxBufferFree(b);
    return 0;
}

int send_mtp(const void *data, uint32_t length)
{
    kvxBuffer *b = nullptr;
    if (kvxBufferCreate(&b, length + 1) != KVX_OK)
        return -1;
    kvxBufferAppend(b, data, length);
    kvxSerialOverMTPServiceSend(b);
    kvxBufferFree(b);
    return 0;
}

int send_wifi_plain(const void *data, uint32_t length)
{
    kvxBuffer *b = nullptr;
    if (kvxBufferCreate(&b, length + 1) != KVX_OK)
        return -1;
    kvxBufferAppend(b, data, length);
    wifi_kvxDataServiceSendPlain(b);
    kvxBufferFree(b);
    return 0;
}

}  // namespace

extern "C" {

int kvxTransportUnitComplete(const uint8_t *data, uint32_t size)
{
    if (!data || size < 3)
        return 0;
    if (data[0] == '~' || data[0] == 'A')
        return 1;
    return size >= kvxGetU16BE(data + 1) ? 1 : 0;
}

int kvxTransportPeerAllowed(int fd)
{
    struct ucred cred;
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return 0;
    char value[PROPERTY_VALUE_MAX];
    property_get(KVX_PEER_UIDS_PROPERTY, value, "0,1000");
    PeerPolicy policy = {static_cast<uid_t>(0), nullptr, 0};
    for (char *p = value; *p;) {
        char *end = p;
        while (*end && *end != ',')
            ++end;
        char saved = *end;
        *end = 0;
        if (*p) {
            uid_t uid = static_cast<uid_t>(kvxAtoi(p));
            if (uid == cred.uid)
                return 1;
            if (uid != 0 && policy.uid == 0)
                policy.uid = uid;
        }
        if (!saved)
            break;
        p = end + 1;
    }
    // Root and this daemon's own uid pass; anyone else is refused and logged.
    return peercred_allowed(&cred, &policy);
}

void kvxTransportSetReplyHook(kvxTransportReplyHook hook) { g_hook = hook; }

void kvxTransportSendReply(kvxBuffer *packet, int plain)
{
    kvxTransportReplyHook hook = g_hook;
    if (hook) {
        hook(kvxBufferGetDataAt(packet, 0), kvxBufferGetDataSize(packet), plain);
        return;
    }
    switch (kvxGetLinkMode()) {
    case KVX_LINK_USB:
        if (kvxSerialOverMTPGetConnectionMode() == 1)
            kvxSerialOverMTPServiceSend(packet);
        else
            kvxDataServiceSend(packet);
        break;
    case KVX_LINK_WIFI:
        if (plain)
            wifi_kvxDataServiceSendPlain(packet);
        else
            wifi_kvxDataServiceSend(packet);
        break;
    default:
        break;
    }
}

void kvxTransportRegisterAnswerSenders(void)
{
    kvxAnswerSenders s = {};
    s.usb_send = send_usb;
    s.mtp_send = send_mtp;
    s.mtp_connection_mode = kvxSerialOverMTPGetConnectionMode;
    s.wifi_send_plain = send_wifi_plain;
    kvxObexAdapterSetAnswerSenders(&s);
}

}  // extern "C"
