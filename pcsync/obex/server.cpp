// The OBEX server: requests served on the main thread, replies split to
// the negotiated packet length.
#include "obex_internal.h"

#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>
#include <pcsync/kvx_transport.h>
#include <cutils/properties.h>

#include <cstring>

namespace {

uint8_t header_id(const void *item) { return *static_cast<const uint8_t *>(item); }

// Data of a length-prefixed header (its length was checked by the parse).
const uint8_t *header_data(const uint8_t *h, uint32_t *n)
{
    *n = kvxGetU16BE(h + 1) - 3u;
    return h + 3;
}

// The buffer takes a header's data.
void replace_buffer(kvxBuffer *buf, const uint8_t *header)
{
    uint32_t n = 0;
    const uint8_t *data = header_data(header, &n);
    kvxBufferReset(buf);
    kvxBufferAppend(buf, data, n);
}

// The Type text (zero-terminated whether or not the PC sent the zero).
void replace_type(kvxObexTarget *t, const uint8_t *header)
{
    uint32_t n = 0;
    const uint8_t *data = header_data(header, &n);
    kvxMemFree(t->szType);
    t->szType = static_cast<char *>(kvxMemAlloc(n + 1));
    if (t->szType)
        std::memcpy(t->szType, data, n);
}

void send_code(uint8_t code, int plain)
{
    kvxBuffer *b = nullptr;
    if (kvxBufferCreate(&b, 8) != KVX_OK)
        return;
    uint8_t packet[3] = {code, 0x00, 0x03};
    kvxBufferAppend(b, packet, 3);
    kvxObexServerSend(b, plain);
    kvxBufferFree(b);
}

void refuse(kvxObexWorkSpace *ws, uint8_t opcode, uint8_t code)
{
    KVX_LOGI("ERROR : kvxObexServerOnResponse Command = %x", opcode);
    kvxObexServerFailRequest(ws, code);
}

// A body or reply that ends its transfer: counters and buffers cleared.
void clear_transfer(kvxObexTarget *t)
{
    t->nTotalLength = 0;
    t->nTransferred = 0;
    kvxBufferReset(t->ptBody);
    kvxBufferReset(t->ptParam);
}

bool type_is(const kvxObexTarget *t, const char *type)
{
    return t->szType && kvxStricmp(t->szType, type) == 0;
}

bool type_empty(const kvxObexTarget *t) { return !t->szType || !t->szType[0]; }

}  // namespace

namespace {
uint32_t g_put_body_limit = 16u << 20;
}

void obex_read_settings()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.pcsync.put_body_max", value, "16777216");
    int32_t v = kvxAtoi(value);
    g_put_body_limit = v > 0 ? static_cast<uint32_t>(v) : 16u << 20;
}

uint32_t obex_put_body_limit() { return g_put_body_limit; }

extern "C" {

void kvxObexServerSend(kvxBuffer *packet, int plain)
{
    kvxTransportSendReply(packet, plain);
}

void kvxObexServerOnResponse(kvxObexWorkSpace *ws, kvxObexCommand *c)
{
    kvxLogLine("kvxObexServerOnResponse");
    KVX_LOGI("kvxObexServerOnResponse nCommand = %x", c->nOpcode);
    uint8_t state = ws->tReceive.nLinkState;
    bool connected = state == KVX_OBEX_LINK_CONNECTED;
    uint8_t op = c->nOpcode & 0x7F;
    // The other OBEX operations (Action, Session, reserved and user ones),
    // whatever their headers.
    if (op >= 0x06 && op <= 0x1F) {
        refuse(ws, c->nOpcode, KVX_OBEX_RSP_NOT_IMPLEMENTED);
        return;
    }
    // A request whose headers cannot be told apart (the fixed part of a
    // Connect is 7 bytes) is not served in part. AT text and '~' packets
    // carry no headers.
    if (op != 0x41 && op != 0x7E && (c->bMalformed || (c->nOpcode == 0x80 && c->nSize < 7))) {
        refuse(ws, c->nOpcode, KVX_OBEX_RSP_BAD_REQUEST);
        return;
    }
    switch (c->nOpcode) {
    case 0x80:
        kvxObexServerConnect(ws, c);
        ws->ptTarget->nLastOpcode = c->nOpcode;
        return;
    case 0x81:
        kvxObexServerDisconnect(ws, c);
        ws->ptTarget->nLastOpcode = c->nOpcode;
        return;
    case 0x02:
    case 0x82:
        if (!connected)
            break;
        ws->ptTarget->nLastOpcode = c->nOpcode;
        if (!kvxObexServerPut(ws, c))
            break;
        return;
    case 0x03:
    case 0x83:
        if (!connected)
            break;
        ws->ptTarget->nLastOpcode = c->nOpcode;
        kvxObexServerGet(ws, c);
        return;
    case 0x7F:
    case 0xFF:
        if (!connected)
            break;
        ws->ptTarget->nLastOpcode = c->nOpcode;
        kvxObexServerAbort(ws, c);
        return;
    case 0x41:
    case 0x7E:
        if (state > KVX_OBEX_LINK_CONNECTED)
            break;
        kvxObexServerDisconnect(ws, c);
        ws->ptTarget->nLastOpcode = c->nOpcode;
        return;
    default:
        break;
    }
    refuse(ws, c->nOpcode, KVX_OBEX_RSP_NOT_ACCEPTABLE);
}

void kvxObexServerConnect(kvxObexWorkSpace *ws, kvxObexCommand *c)
{
    kvxLogLine("kvxObexServerConnect");
    kvxObexTarget *t = ws->ptTarget;
    uint16_t offered = kvxGetU16BE(c->pPacket + 5);
    if (offered < t->nMaxPacketLength)
        t->nMaxPacketLength = offered;
    // Below this the GET room would not hold the reply headers.
    if (t->nMaxPacketLength < KVX_OBEX_MIN_PACKET)
        t->nMaxPacketLength = KVX_OBEX_MIN_PACKET;
    void *item = nullptr;
    kvxListRewind(c->ptHeaders);
    while (kvxListNext(c->ptHeaders, &item) == KVX_OK && item) {
        if (header_id(item) != KVX_OBEX_HI_TARGET)
            continue;
        uint32_t n = 0;
        const uint8_t *d = header_data(static_cast<const uint8_t *>(item), &n);
        kvxMemFree(t->szConnectTarget);
        t->szConnectTarget = static_cast<char *>(kvxMemAlloc(n + 1));
        t->nConnectTargetLength = t->szConnectTarget ? n : 0;
        if (t->szConnectTarget)
            std::memcpy(t->szConnectTarget, d, n);
    }
    kvxBuffer *r = nullptr;
    if (kvxBufferCreate(&r, 64) != KVX_OK)
        return;
    kvxObexPutConnectHead(r, KVX_OBEX_RSP_SUCCESS, 0x10, 0, t->nMaxPacketLength);
    kvxObexPutHeader4(r, KVX_OBEX_HI_CONNECTION_ID, 1);
    kvxObexPutHeader(r, KVX_OBEX_HI_WHO, static_cast<uint16_t>(3 + t->nConnectTargetLength), t->szConnectTarget,
                     t->nConnectTargetLength);
    if (kvxObexFinishPacket(r))
        kvxObexServerSend(r, 0);
    kvxBufferFree(r);
    ws->tReceive.nLinkState = KVX_OBEX_LINK_CONNECTED;
    kvxObexEngineEventHandler(2, 0);
}

void kvxObexServerDisconnect(kvxObexWorkSpace *ws, kvxObexCommand *)
{
    kvxLogLine("kvxObexServerDisconnect");
    ws->tReceive.nLinkState = KVX_OBEX_LINK_DISCONNECTED;
    // The end of the link is queued before the PC has the answer, so a link
    // it starts next is asked for after this one has ended.
    kvxObexEngineEventHandler(3, 0);
    send_code(KVX_OBEX_RSP_SUCCESS, 1);
}

void kvxObexServerAbort(kvxObexWorkSpace *ws, kvxObexCommand *c)
{
    kvxLogLine("kvxObexServerAbort");
    kvxObexTarget *t = ws->ptTarget;
    void *item = nullptr;
    kvxListRewind(c->ptHeaders);
    while (kvxListNext(c->ptHeaders, &item) == KVX_OK && item) {
        const uint8_t *h = static_cast<const uint8_t *>(item);
        switch (h[0]) {
        case KVX_OBEX_HI_TYPE:
            replace_type(t, h);
            break;
        case KVX_OBEX_HI_APP_PARAMS:
            replace_buffer(t->ptParam, h);
            break;
        case KVX_OBEX_HI_NAME:
            replace_buffer(t->ptName, h);
            break;
        default:
            break;
        }
    }
    // Queued before the PC has the answer: the transfer is cleared before
    // its next request is served.
    kvxObexEngineEventHandler(6, 0);
    send_code(KVX_OBEX_RSP_SUCCESS, 0);
}

int kvxObexServerPut(kvxObexWorkSpace *ws, kvxObexCommand *c)
{
    kvxLogLine("kvxObexServerPut");
    kvxObexTarget *t = ws->ptTarget;
    void *item = nullptr;
    kvxListRewind(c->ptHeaders);
    while (kvxListNext(c->ptHeaders, &item) == KVX_OK && item) {
        const uint8_t *h = static_cast<const uint8_t *>(item);
        uint32_t n = 0;
        switch (h[0]) {
        case KVX_OBEX_HI_NAME:
            replace_buffer(t->ptName, h);
            break;
        case KVX_OBEX_HI_TYPE:
            replace_type(t, h);
            break;
        case KVX_OBEX_HI_BODY:
        case KVX_OBEX_HI_END_OF_BODY: {
            const uint8_t *d = header_data(h, &n);
            // Only a file write is flushed in pieces; any other body is held
            // whole and must stay below the cap.
            if (!type_is(t, KVX_OBEX_FILE_WRITE_TYPE) &&
                kvxBufferGetDataSize(t->ptBody) + uint64_t(n) > obex_put_body_limit()) {
                KVX_LOGI("ERROR : PUT body above %u bytes", obex_put_body_limit());
                clear_transfer(t);
                kvxBuffer *fresh = nullptr;
                if (kvxBufferCreate(&fresh, 1024) == KVX_OK) {
                    kvxBufferFree(t->ptBody);
                    t->ptBody = fresh;
                }
                return 0;
            }
            if (kvxBufferAppend(t->ptBody, d, n) != KVX_OK) {
                clear_transfer(t);
                return 0;
            }
            t->nTransferred += n;
            break;
        }
        case KVX_OBEX_HI_APP_PARAMS:
            replace_buffer(t->ptParam, h);
            break;
        case KVX_OBEX_HI_SYNCML: {
            const uint8_t *d = header_data(h, &n);
            if (n > 255)
                return 0;
            if (n >= 9 && std::memcmp(d, "SYNCML-DS", 9) == 0)
                ws->nSyncMLKind = 1;
            break;
        }
        case KVX_OBEX_HI_LENGTH:
            t->nTotalLength = kvxGetU32BE(h + 1);
            break;
        default:
            break;
        }
    }
    if (t->nTransferred >= t->nTotalLength && c->nOpcode != 0x02) {
        t->nTransferred = 0;
        t->nTotalLength = 0;
        kvxObexEngineEventHandler(5, 3);
        return 1;
    }
    // The flush is queued before the Continue goes, so it is served before
    // the PC's next packet.
    if (type_is(t, KVX_OBEX_FILE_WRITE_TYPE) && kvxBufferGetDataSize(t->ptBody) > KVX_OBEX_FILE_WRITE_FLUSH)
        kvxObexEngineEventHandler(5, 2);
    send_code(KVX_OBEX_RSP_CONTINUE, 0);
    return 1;
}

void kvxObexServerGet(kvxObexWorkSpace *ws, kvxObexCommand *c)
{
    kvxLogLine("kvxObexServerGet");
    kvxObexTarget *t = ws->ptTarget;
    void *item = nullptr;
    kvxListRewind(c->ptHeaders);
    while (kvxListNext(c->ptHeaders, &item) == KVX_OK && item) {
        const uint8_t *h = static_cast<const uint8_t *>(item);
        uint32_t n = 0;
        switch (h[0]) {
        case KVX_OBEX_HI_NAME:
            replace_buffer(t->ptName, h);
            break;
        case KVX_OBEX_HI_TYPE:
            replace_type(t, h);
            break;
        case KVX_OBEX_HI_BODY:
        case KVX_OBEX_HI_END_OF_BODY: {
            const uint8_t *d = header_data(h, &n);
            if (kvxBufferGetDataSize(t->ptBody) + uint64_t(n) <= obex_put_body_limit())
                kvxBufferAppend(t->ptBody, d, n);
            break;
        }
        case KVX_OBEX_HI_APP_PARAMS:
            replace_buffer(t->ptParam, h);
            break;
        default:
            break;
        }
    }
    if (t->nTotalLength == 0) {
        t->nTransferred = 0;
        kvxObexEngineEventHandler(4, 1);
        return;
    }
    uint32_t waiting = kvxBufferGetDataSize(t->ptBody);
    if (waiting >= t->nMaxPacketLength || uint64_t(waiting) + t->nTransferred >= t->nTotalLength)
        kvxObexServerResponseGet(ws);
    else
        kvxObexEngineEventHandler(4, 2);
}

void kvxObexServerResponseGet(kvxObexWorkSpace *ws)
{
    kvxLogLine("kvxObexServerResponseGet");
    kvxObexTarget *t = ws->ptTarget;
    kvxBuffer *r = nullptr;
    if (kvxBufferCreate(&r, static_cast<uint32_t>(t->nMaxPacketLength) + 16) != KVX_OK)
        return;
    kvxObexPutHeader(r, KVX_OBEX_RSP_SUCCESS, 0, nullptr, 0);
    if (t->nTransferred == 0) {
        if (t->nTotalLength != 0)
            kvxObexPutHeader4(r, KVX_OBEX_HI_LENGTH, t->nTotalLength);
        if (!type_empty(t) && !ws->bSyncML) {
            uint32_t n = kvxStrlen(t->szType) + 1;
            if (n <= 0xFFFF - 3)
                kvxObexPutHeader(r, KVX_OBEX_HI_TYPE, static_cast<uint16_t>(n + 3), t->szType, n);
        }
        uint32_t status = kvxBufferGetDataSize(t->ptParam);
        if (status && !ws->bSyncML) {
            if (status <= 0xFFFF - 3)
                kvxObexPutHeader(r, KVX_OBEX_HI_APP_PARAMS, static_cast<uint16_t>(status + 3),
                                 kvxBufferGetDataAt(t->ptParam, 0), status);
            kvxBufferReset(t->ptParam);
        }
    }
    int64_t room = int64_t(t->nMaxPacketLength) - kvxBufferGetDataSize(r) - 3;
    uint32_t waiting = kvxBufferGetDataSize(t->ptBody);
    if (room < 0 || (room == 0 && waiting > 0)) {
        // The reply's own headers fill the packet: no data could ever follow.
        kvxLogLine("ERROR : kvxObexServerResponseGet headers exceed the packet length");
        clear_transfer(t);
        kvxBufferFree(r);
        send_code(KVX_OBEX_RSP_NOT_ACCEPTABLE, 0);
        kvxObexAdapterEndRequest(ws, 1);
        return;
    }
    uint8_t *code = kvxBufferGetDataAt(r, 0);
    if (waiting > room) {
        uint32_t n = static_cast<uint32_t>(room);
        *code = KVX_OBEX_RSP_CONTINUE;
        kvxObexPutHeader(r, KVX_OBEX_HI_BODY, static_cast<uint16_t>(n + 3), kvxBufferGetDataAt(t->ptBody, 0), n);
        kvxBufferCut(t->ptBody, 0, n);
        t->nTransferred += n;
    } else {
        if (waiting)
            kvxObexPutHeader(r, KVX_OBEX_HI_END_OF_BODY, static_cast<uint16_t>(waiting + 3),
                             kvxBufferGetDataAt(t->ptBody, 0), waiting);
        kvxBufferReset(t->ptBody);
        t->nTotalLength = 0;
        t->nTransferred = 0;
    }
    code = kvxBufferGetDataAt(r, 0);
    if (t->bForcedContinue || t->bMoreData) {
        *code = KVX_OBEX_RSP_CONTINUE;
        t->bForcedContinue = 0;
    }
    bool final = *code != KVX_OBEX_RSP_CONTINUE;
    if (kvxObexFinishPacket(r))
        kvxObexServerSend(r, 0);
    kvxBufferFree(r);
    if (final)
        kvxObexAdapterEndRequest(ws, 0);
}

void kvxObexServerRefuseRequest(kvxObexWorkSpace *ws)
{
    KVX_LOGI("ERROR : request refused on this link");
    if (ws && ws->ptTarget)
        clear_transfer(ws->ptTarget);
    send_code(KVX_OBEX_RSP_NOT_ACCEPTABLE, 0);
    kvxObexAdapterEndRequest(ws, 1);
}

void kvxObexServerFailRequest(kvxObexWorkSpace *ws, uint8_t code)
{
    KVX_LOGI("ERROR : request answered 0x%02x", code);
    if (ws && ws->ptTarget) {
        clear_transfer(ws->ptTarget);
        ws->ptTarget->bForcedContinue = 0;
    }
    kvxObexAdapterEndRequest(ws, 1);
    kvxObexEngineEventHandler(8, 0);
    send_code(code, 0);
}

void kvxObexServerResponsePut(kvxObexWorkSpace *ws)
{
    kvxLogLine("kvxObexServerResponsePut");
    kvxObexTarget *t = ws->ptTarget;
    kvxBuffer *r = nullptr;
    if (kvxBufferCreate(&r, 1024) != KVX_OK)
        return;
    kvxObexPutHeader(r, KVX_OBEX_RSP_SUCCESS, 0, nullptr, 0);
    if (!type_empty(t) && !ws->bSyncML) {
        uint32_t n = kvxStrlen(t->szType);
        if (n <= 0xFFFF - 3)
            kvxObexPutHeader(r, KVX_OBEX_HI_TYPE, static_cast<uint16_t>(n + 3), t->szType, n);
    }
    uint32_t status = kvxBufferGetDataSize(t->ptParam);
    if (status && !ws->bSyncML) {
        if (status <= 0xFFFF - 3)
            kvxObexPutHeader(r, KVX_OBEX_HI_APP_PARAMS, static_cast<uint16_t>(status + 3),
                             kvxBufferGetDataAt(t->ptParam, 0), status);
        kvxBufferReset(t->ptParam);
    }
    uint32_t data = kvxBufferGetDataSize(t->ptBody);
    bool fits = uint64_t(kvxBufferGetDataSize(r)) + (data ? 5u + 3u + data : 0u) <= 0xFFFF;
    if (data && fits) {
        kvxObexPutHeader4(r, KVX_OBEX_HI_LENGTH, data);
        kvxObexPutHeader(r, KVX_OBEX_HI_END_OF_BODY, static_cast<uint16_t>(data + 3),
                         kvxBufferGetDataAt(t->ptBody, 0), data);
    }
    kvxBufferReset(t->ptBody);
    if (!fits) {
        // The 16-bit packet length cannot carry it; a cut reply would be
        // taken for a whole one.
        KVX_LOGI("ERROR : kvxObexServerResponsePut reply of %u bytes does not fit one packet", data);
        kvxBufferFree(r);
        send_code(KVX_OBEX_RSP_NOT_ACCEPTABLE, 0);
        kvxObexAdapterEndRequest(ws, 0);
        return;
    }
    if (kvxObexFinishPacket(r))
        kvxObexServerSend(r, 0);
    kvxBufferFree(r);
    kvxObexAdapterEndRequest(ws, 0);
}

}  // extern "C"
