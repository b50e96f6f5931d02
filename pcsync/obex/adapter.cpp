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
// The link of the running session (KVX_RUN_*, -1 none) and its connection.
int g_session_link = -1;
uint32_t g_session_serial = 0;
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

// The request a clean-up is about: the one in progress, else the last
// one of the link.
const char *cleanup_type(const kvxObexTarget *t) { return t->szType ? t->szType : t->szLastType; }
const kvxBuffer *cleanup_name(const kvxObexTarget *t) { return t->szType ? t->ptName : t->ptLastName; }

// Copies of that request's Type and Name that outlive the work space.
struct RequestCopy {
    char *type = nullptr;
    kvxBuffer *name = nullptr;
    explicit RequestCopy(const kvxObexTarget *t)
    {
        if (!t)
            return;
        type = kvxStrDup(cleanup_type(t));
        const kvxBuffer *n = cleanup_name(t);
        if (kvxBufferCreate(&name, kvxBufferGetDataSize(n) + 1) == KVX_OK)
            kvxBufferAppend(name, kvxBufferGetDataAt(n, 0), kvxBufferGetDataSize(n));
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
        ws->nSyncMLKind = 0;
        kvxBufferReset(t->ptSyncInbound);
        kvxBufferAppend(t->ptSyncInbound, kvxBufferGetDataAt(t->ptBody, 0), kvxBufferGetDataSize(t->ptBody));
        // A package 0 the agent cannot take starts no session: the PUT is
        // answered Bad Request and the link stays an m-obex link.
        if (!kvxObexAdapterProcessZeroPkg()) {
            kvxObexServerFailRequest(ws, KVX_OBEX_RSP_BAD_REQUEST);
            return;
        }
        ws->bSyncML = 1;
        kvxLogLine("kvxObexAdapterEventHandler sync start");
        kvxObexEngineResponsePut(nullptr, nullptr);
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

const char *link_name(int link)
{
    return link == KVX_RUN_MTP ? "MTP" : link == KVX_RUN_WIFI ? "Wi-Fi" : "USB";
}

// Whether the running session's link still carries it (a USB session whose
// bridge never answered holds no PC).
bool session_in_use()
{
    if (!g_running || g_session_link < 0)
        return false;
    return g_session_link != KVX_RUN_USB || kvxDataServiceConnected();
}

// A start of link on the main thread: taken when no other link is in use,
// else refused to its PC. One link serves at a time.
void run_link(kvxObexWorkSpace *ws, int link, uint32_t serial)
{
    if (link != KVX_RUN_USB && link != KVX_RUN_MTP && link != KVX_RUN_WIFI)
        return;
    if (g_running && g_session_link != link) {
        if (session_in_use()) {
            KVX_LOGI("kvxObexAdapterRunObex : %s link in use, %s start refused", link_name(g_session_link),
                     link_name(link));
            if (link == KVX_RUN_MTP)
                kvxSerialOverMTPServiceRefuse(serial);
            else if (link == KVX_RUN_WIFI)
                wifi_kvxRefuseStart(serial);
            return;
        }
        // The session no PC holds any more ends first, with its clean-up.
        end_link_and_clean(ws);
    }
    if ((link == KVX_RUN_WIFI && serial != wifi_kvxClientSerial()) ||
        (link == KVX_RUN_MTP && serial != kvxSerialOverMTPServiceSerial())) {
        KVX_LOGI("kvxObexAdapterRunObex : the %s client %u is gone", link_name(link), serial);
        return;
    }
    kvxSetLinkMode(link == KVX_RUN_WIFI ? KVX_LINK_WIFI : KVX_LINK_USB);
    if (!g_running)
        smldsMObexHandlerStart();
    if (kvxObexAdapterRunObex(KVX_OBEX_ENGINE_SERVER_MODE, link == KVX_RUN_MTP ? "SerialOverMtp" : nullptr)) {
        g_session_link = link;
        g_session_serial = link == KVX_RUN_USB ? kvxDataServiceSerial() : serial;
    }
}

// A link's connection went away: its session ends; an MTP client that
// carried none is let go.
void end_of_link(kvxObexWorkSpace *ws, int link, uint32_t serial)
{
    if (g_running && g_session_link == link && g_session_serial == serial) {
        end_link_and_clean(ws);
        return;
    }
    if (link != KVX_RUN_MTP)
        return;
    kvxSerialOverMTPServiceRelease(serial);
    if (!g_running && kvxGetLinkMode() == KVX_LINK_USB)
        kvxSetLinkMode(KVX_LINK_IDLE);
}

}  // namespace

extern "C" {

int kvxObexAdapterRunning(void) { return g_running; }
uint8_t kvxObexAdapterSyncAppType(void) { return g_sync_app_type; }
void kvxObexAdapterSetZeroPacketCheck(kvxZeroPacketCheck check) { g_zero_check = check; }

void kvxObexAdapterRunObexMsg(void)
{
    kvxLogLine("kvxObexAdapterRunObexMsg");
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_EVENT_RUN, KVX_LINK_ARGUMENT(KVX_RUN_USB, 0));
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
        end_of_link(ws, argument & 0xFF, argument >> 8);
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
            kvxObexTarget *t = ws->ptTarget;
            if (ws->bSyncML)
                post_transport(9);
            else
                smldsMObexHandlerAbout(cleanup_type(t), cleanup_name(t));
            ws->bSyncML = 0;
            t->nTotalLength = 0;
            t->nTransferred = 0;
            kvxBufferReset(t->ptParam);
            kvxBufferReset(t->ptBody);
            // The aborted request's Type and Name name nothing after it.
            kvxObexAdapterEndRequest(ws, 0);
        }
        break;
    case 9:
        if (ws->bSyncML)
            post_transport(1);
        break;
    case KVX_OBEX_EVENT_RUN:
        run_link(ws, argument & 0xFF, argument >> 8);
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
            // Started unless it runs already (it refuses a second start).
            kvxSerialOverMTPServiceStartDataThread();
            kvxSerialOverMTPSetConnectionMode(1);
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
    // A USB session does not close an MTP client waiting to be taken.
    bool usb_session = g_session_link == KVX_RUN_USB;
    g_running = 0;
    g_session_link = -1;
    kvxObexEngineFreeWorkSpace();
    if (kvxGetLinkMode() == KVX_LINK_USB) {
        if (kvxSerialOverMTPGetConnectionMode() == 1)
            kvxSerialOverMTPSetConnectionMode(0);
        kvxSerialOverMTPServiceEnd(usb_session ? 0 : end_link);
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

int kvxObexAdapterProcessZeroPkg(void)
{
    kvxLogLine("kvxObexAdapterProcessZeroPkg");
    kvxBuffer *scratch = nullptr;
    if (kvxBufferCreate(&scratch, 2048) != KVX_OK)
        return 0;
    kvxObexEngineTakeSyncData(scratch);
    int accepted = g_zero_check && g_zero_check(scratch) == 0;
    if (!accepted) {
        kvxLogLine("ERROR : Zero Packet Parsing Error.");
    } else {
        kvxMessagePost(KVX_MSG_SYNCML_AGENT, 5, 3u | (2u << 8) | (5u << 16));
        g_zero_timer = kvxTimerStart(50, zero_timer_expired, nullptr);
    }
    kvxBufferFree(scratch);
    return accepted;
}

void kvxObexAdapterEndRequest(kvxObexWorkSpace *ws, int failed)
{
    kvxObexTarget *t = ws ? ws->ptTarget : nullptr;
    if (!t)
        return;
    // A transfer that ends on an error releases what its handler kept (a
    // partly written file goes), as an Abort would.
    if (failed && !ws->bSyncML && t->szType)
        smldsMObexHandlerAbout(t->szType, t->ptName);
    if (t->szType) {
        // Kept for the clean-up at the end of the link.
        kvxMemFree(t->szLastType);
        t->szLastType = t->szType;
        t->szType = nullptr;
        kvxBufferReset(t->ptLastName);
        kvxBufferAppend(t->ptLastName, kvxBufferGetDataAt(t->ptName, 0), kvxBufferGetDataSize(t->ptName));
    }
    // The next request names its own target: without Type and Name it names
    // none.
    kvxBufferReset(t->ptName);
}

}  // extern "C"
