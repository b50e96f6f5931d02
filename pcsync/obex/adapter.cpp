// The OBEX adapter: session control on the main thread, the routing of
// completed requests to m-obex or to the SyncML side.
#include <pcsync/kvx_obex.h>
#include <pcsync/javazolt.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_text.h>
#include <pcsync/kvx_transport.h>
#include <pcsync/mobex.h>

#include <cstring>

namespace {

int g_running = 0;
uint8_t g_sync_app_type = 0;
uint16_t g_zero_timer = 0;
kvxZeroPacketCheck g_zero_check = nullptr;

void post_transport(uint32_t event)
{
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, g_sync_app_type, event);
}

// Runs on the timer thread: the SyncML state is cleared on the main thread.
void zero_timer_expired(void *, uint16_t id, kvxTimer *)
{
    kvxTimerStop(id);
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_ZERO_TIMEOUT, id);
}

// Copies of the current request's Type and Name that outlive the work space.
struct RequestCopy {
    char *type = nullptr;
    kvxBuffer *name = nullptr;
    explicit RequestCopy(const kvxObexTarget *t)
    {
        if (!t)
            return;
        type = kvxStrDup(t->szType);
        if (kvxBufferCreate(&name, kvxBufferGetDataSize(t->ptName) + 1) == KVX_OK)
            kvxBufferAppend(name, kvxBufferGetDataAt(t->ptName, 0), kvxBufferGetDataSize(t->ptName));
    }
    ~RequestCopy()
    {
        kvxMemFree(type);
        kvxBufferFree(name);
    }
    RequestCopy(const RequestCopy &) = delete;
    RequestCopy &operator=(const RequestCopy &) = delete;
};

// The link ends: the work space goes and the areas release their state.
void end_link_and_clean(kvxObexWorkSpace *ws)
{
    RequestCopy copy(ws ? ws->ptTarget : nullptr);
    kvxObexAdapterEndSession(1);
    smldsMObexHandlerDisconnect(copy.type, copy.name);
}

void on_put_ready(kvxObexWorkSpace *ws, uint32_t phase)
{
    kvxObexTarget *t = ws->ptTarget;
    if (ws->bSyncML) {
        post_transport(7);
        kvxBufferAppend(t->ptSyncInbound, kvxBufferGetDataAt(t->ptBody, 0), kvxBufferGetDataSize(t->ptBody));
        kvxObexEngineResponsePut(nullptr, nullptr);
        return;
    }
    if (ws->nSyncMLKind == 1) {
        ws->bSyncML = 1;
        ws->nSyncMLKind = 0;
        kvxLogLine("kvxObexAdapterEventHandler sync start");
        kvxBufferAppend(t->ptSyncInbound, kvxBufferGetDataAt(t->ptBody, 0), kvxBufferGetDataSize(t->ptBody));
        kvxObexEngineResponsePut(nullptr, nullptr);
        kvxObexAdapterProcessZeroPkg();
        return;
    }
    if (!smldsMObexAllowed(MOBEX_PUT, t->szType)) {
        // A refused file write's pieces are dropped unwritten.
        if (phase == 3)
            kvxObexServerRefuseRequest(ws);
        else
            kvxBufferReset(t->ptBody);
        return;
    }
    kvxBuffer *data = nullptr, *status = nullptr;
    if (kvxBufferCreate(&data, 1024) == KVX_OK && kvxBufferCreate(&status, 1024) == KVX_OK) {
        smldsMObexHandlerPut(static_cast<int>(phase), t->szType, t->ptName, t->ptBody, t->ptParam, data, status);
        if (phase == 3)
            kvxObexEngineResponsePut(data, status);
        else
            kvxBufferReset(t->ptBody);  // a partial file write: the handler has written it out
    }
    kvxBufferFree(data);
    kvxBufferFree(status);
}

void on_get_ready(kvxObexWorkSpace *ws, uint32_t phase)
{
    if (ws->bSyncML || !ws->ptTarget)
        return;
    kvxObexTarget *t = ws->ptTarget;
    if (phase == 1 && !smldsMObexAllowed(MOBEX_GET, t->szType)) {
        kvxObexServerRefuseRequest(ws);
        return;
    }
    kvxBuffer *data = nullptr, *status = nullptr;
    if (kvxBufferCreate(&data, 1024) == KVX_OK && kvxBufferCreate(&status, 64) == KVX_OK) {
        uint32_t total = 0;
        // The body buffer is also where the reply goes: hand the handler a
        // copy of the request's own bytes.
        kvxBuffer *body = nullptr;
        if (kvxBufferCreate(&body, kvxBufferGetDataSize(t->ptBody) + 1) == KVX_OK) {
            if (phase == 1)
                kvxBufferAppend(body, kvxBufferGetDataAt(t->ptBody, 0), kvxBufferGetDataSize(t->ptBody));
            smldsMObexHandlerGet(t->szType, t->ptName, body, t->ptParam, &total, data, status, &t->bMoreData,
                                 t->nMaxPacketLength);
            kvxBufferFree(body);
            kvxObexEngineResponseGet(static_cast<int>(phase), data, status, total);
        }
    }
    kvxBufferFree(data);
    kvxBufferFree(status);
}

}  // namespace

extern "C" {

int kvxObexAdapterRunning(void) { return g_running; }
uint8_t kvxObexAdapterSyncAppType(void) { return g_sync_app_type; }
void kvxObexAdapterSetZeroPacketCheck(kvxZeroPacketCheck check) { g_zero_check = check; }

void kvxObexAdapterRunObexMsg(void)
{
    kvxLogLine("kvxObexAdapterRunObexMsg");
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_EVENT_RUN, 0);
}

void kvxObexAdapterDisconnect(void)
{
    kvxLogLine("kvxObexAdapterDisconnect");
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_DISCONNECT, 0);
}

void kvxObexAdapterEventHandler(uint32_t event, uint32_t argument)
{
    KVX_LOGI("kvxObexAdapterEventHandler param1:%u param2:%u", event, argument);
    kvxObexWorkSpace *ws = kvxObexEngineGetWorkSpace();
    if (event == KVX_OBEX_ADAPTER_EVENT_END_LINK) {
        // The MTP client left: end whatever link it carried.
        if (g_running)
            end_link_and_clean(ws);
        else if (kvxGetLinkMode() == KVX_LINK_USB)
            kvxObexAdapterEndSession(1);
        return;
    }
    if (event == KVX_OBEX_ADAPTER_EVENT_ZERO_TIMEOUT) {
        if (g_zero_timer == argument) {
            g_zero_timer = 0;
            kvxObexAdapterNetworkClose(nullptr);
        }
        return;
    }
    if (ws && event == KVX_OBEX_ADAPTER_EVENT_DATA) {
        kvxObexEngineIdle();
        return;
    }
    if (!ws && event != KVX_OBEX_EVENT_RUN) {
        kvxLogLine("kvxObexAdapterEventHandler ptObexWorkSpace=NULL");
        return;
    }
    KVX_LOGI("kvxObexAdapterEventHandler hParam=%u lParam=%u", event, argument);
    switch (event) {
    case 2:
        if (ws->bSyncML)
            post_transport(5);
        break;
    case 4:
        if (ws->bSyncML)
            post_transport(10);
        if (g_running)
            end_link_and_clean(ws);
        break;
    case 5:
        if (ws->bSyncML) {
            kvxLogLine("kvxObexAdapterEventHandler KVX_OBEX_ADAPTER_EVENT_SEND");
            post_transport(6);
        }
        break;
    case 6:
        on_put_ready(ws, argument);
        break;
    case 7:
        if (ws->ptTarget) {
            if (ws->bSyncML)
                post_transport(9);
            else
                smldsMObexHandlerAbout(ws->ptTarget->szType, ws->ptTarget->ptName);
            ws->bSyncML = 0;
            ws->ptTarget->nTotalLength = 0;
            ws->ptTarget->nTransferred = 0;
            kvxBufferReset(ws->ptTarget->ptParam);
            kvxBufferReset(ws->ptTarget->ptBody);
        }
        break;
    case 9:
        if (ws->bSyncML)
            post_transport(1);
        break;
    case KVX_OBEX_EVENT_RUN:
        if (!g_running)
            smldsMObexHandlerStart();
        kvxObexAdapterRunObex(KVX_OBEX_ENGINE_SERVER_MODE, argument == 1 ? "SerialOverMtp" : nullptr);
        break;
    case 11:
        on_get_ready(ws, argument);
        break;
    default:
        break;
    }
}

int kvxObexAdapterRunObex(int mode, const char *kind)
{
    kvxLogLine("kvxObexAdapterRunObex");
    if (g_running) {
        kvxLogLine("obex runging..");
        kvxObexAdapterEndSession(0);
    }
    int result = 1;
    if (!kvxObexEngineInit(mode)) {
        result = 0;
    } else if (!kvxObexEngineGetWorkSpace()) {
        kvxLogLine("ptObexWorkSpace == NULL");
        result = 0;
    }
    if (result && kvxGetLinkMode() == KVX_LINK_USB) {
        if (kind && std::strcmp(kind, "SerialOverMtp") == 0) {
            if (kvxSerialOverMTPGetConnectionMode() == 0) {
                kvxSerialOverMTPServiceStartDataThread();
                kvxSerialOverMTPSetConnectionMode(1);
            }
        } else {
            kvxSerialOverMTPSetConnectionMode(0);
        }
        if (!kvxDataServiceStart()) {
            kvxLogLine("kvxDataServiceStart error");
            result = 0;
        }
    }
    if (kvxSerialOverMTPGetConnectionMode() == 0)
        kvxObexAdapterAnswerStart(result);
    if (result) {
        kvxLogLine("PC Sync Indicator create...");
        g_running = 1;
    }
    return result;
}

void kvxObexAdapterEndSession(int end_link)
{
    g_running = 0;
    kvxObexEngineFreeWorkSpace();
    if (kvxGetLinkMode() == KVX_LINK_USB) {
        if (kvxSerialOverMTPGetConnectionMode() == 1)
            kvxSerialOverMTPSetConnectionMode(0);
        kvxSerialOverMTPServiceEnd(end_link);
        kvxDataServiceEnd();
        if (end_link)
            kvxSetLinkMode(KVX_LINK_IDLE);
    }
    int mode = kvxGetLinkMode();
    if (mode == KVX_LINK_IDLE || mode == KVX_LINK_WIFI) {
        if (end_link)
            kvxSetLinkMode(KVX_LINK_IDLE);
        wifi_kvxDataServiceEnd();
    }
}

uint32_t kvxObexAdapterInit(kvxObexTransportRecord *record)
{
    if (g_zero_timer) {
        kvxTimerStop(g_zero_timer);
        g_zero_timer = 0;
    }
    if (!g_running)
        return 4122;
    g_sync_app_type = record ? record->nAppType : 0;
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, 2, 0);
    return 0;
}

uint32_t kvxObexAdapterSend(kvxObexTransportRecord *record)
{
    kvxLogLine("kvxObexAdapterSend");
    const kvxBuffer *data = record ? record->ptSend : nullptr;
    if (!kvxObexEngineResponseGet(1, data, nullptr, kvxBufferGetDataSize(data)))
        return 4125;
    kvxObexAdapterEventHandler(KVX_OBEX_ADAPTER_EVENT_SEND, record ? record->nAppType : 0);
    return 0;
}

uint32_t kvxObexAdapterRecevie(kvxObexTransportRecord *record)
{
    kvxLogLine("kvxObexAdapterRecevie");
    if (!record || !kvxObexEngineTakeSyncData(record->ptReceive))
        return 4126;
    return 0;
}

uint32_t kvxObexAdapterNetworkClose(kvxObexTransportRecord *)
{
    kvxLogLine("kvxObexAdapterNetworkClose");
    kvxObexWorkSpace *ws = kvxObexEngineGetWorkSpace();
    if (ws) {
        g_sync_app_type = 0;
        ws->bSyncML = 0;
    }
    return 0;
}

void kvxObexAdapterProcessZeroPkg(void)
{
    kvxLogLine("kvxObexAdapterProcessZeroPkg");
    kvxBuffer *scratch = nullptr;
    if (kvxBufferCreate(&scratch, 2048) != KVX_OK)
        return;
    kvxObexEngineTakeSyncData(scratch);
    if (!g_zero_check || g_zero_check(scratch) != 0) {
        kvxLogLine("ERROR : Zero Packet Parsing Error.");
    } else {
        kvxMessagePost(KVX_MSG_SYNCML_AGENT, 5, 3u | (2u << 8) | (5u << 16));
        g_zero_timer = kvxTimerStart(50, zero_timer_expired, nullptr);
    }
    kvxBufferFree(scratch);
}

}  // extern "C"
