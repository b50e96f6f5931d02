// Transport records: one per application type, driven by the SyncML
// agent and answered through transport events on the main thread.
#include <pcsync/kvx_transport_info.h>

#include <pcsync/kvx_list.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_text.h>

#include <cstdint>
#include <cstring>

namespace {

kvxList *g_records = nullptr;

kvxObexTransportRecord obex_view(kvxTransportInfo *info)
{
    return kvxObexTransportRecord{info->nAppType, info->ptSend, info->ptReceive};
}

uint32_t obex_init(kvxTransportInfo *info)
{
    kvxObexTransportRecord r = obex_view(info);
    return kvxObexAdapterInit(&r);
}
uint32_t obex_send(kvxTransportInfo *info)
{
    kvxObexTransportRecord r = obex_view(info);
    return kvxObexAdapterSend(&r);
}
uint32_t obex_receive(kvxTransportInfo *info)
{
    kvxObexTransportRecord r = obex_view(info);
    return kvxObexAdapterRecevie(&r);
}
uint32_t obex_close(kvxTransportInfo *info)
{
    kvxObexTransportRecord r = obex_view(info);
    return kvxObexAdapterNetworkClose(&r);
}

const kvxTransportObexBinding kAdapter = {obex_init, obex_send, obex_receive, obex_close};
const kvxTransportObexBinding *g_obex = &kAdapter;

uint32_t result(uint32_t r)
{
    if (r)
        kvxPrintResult(r);
    return r;
}

void timer_expired(void *context, uint16_t id, kvxTimer *)
{
    kvxLogLine("kvxTransportTimerCallBack");
    kvxLogLine("ERROR : Time Out Error");
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context)), 2);
    kvxTimerStop(id);
}

void stop_timer(kvxTransportInfo *info)
{
    if (info->nTimerId) {
        kvxTimerStop(info->nTimerId);
        info->nTimerId = 0;
    }
}

void start_timer(kvxTransportInfo *info)
{
    stop_timer(info);
    info->nTimerId = kvxTimerStart(info->nTimeout ? info->nTimeout : 1, timer_expired,
                                   reinterpret_cast<void *>(uintptr_t(info->nAppType)));
}

uint32_t error_for_state(uint32_t state)
{
    switch (state) {
    case 3: return 4122;
    case 5: return 4123;
    case 7: return 4124;
    case 9: return 4125;
    case 11: return 4126;
    default: return 4129;
    }
}

void free_address(kvxTransportAddress *a)
{
    kvxMemFree(a->pUrl);
    kvxMemFree(a->pHost);
    kvxMemFree(a->pConnectedHost);
    kvxMemFree(a->pPath);
    std::memset(a, 0, sizeof(*a));
}

void delete_record(void *p)
{
    auto *info = static_cast<kvxTransportInfo *>(p);
    if (!info)
        return;
    stop_timer(info);
    kvxBufferFree(info->ptSend);
    kvxBufferFree(info->ptReceive);
    free_address(&info->tAddress);
    kvxMemFree(info);
}

}  // namespace

extern "C" {

void kvxTransportSetObexBinding(const kvxTransportObexBinding *binding)
{
    g_obex = binding ? binding : &kAdapter;
}

uint32_t kvxTransportCheckAppType(uint8_t appType)
{
    kvxLogLine("kvxTransportCheckAppType");
    void *p = nullptr;
    kvxListRewind(g_records);
    while (g_records && kvxListNext(g_records, &p) == KVX_OK && p)
        if (static_cast<kvxTransportInfo *>(p)->nAppType == appType)
            return 4120;
    return 0;
}

uint32_t kvxTransportCheckObex(void)
{
    kvxLogLine("kvxTransportCheckObex");
    void *p = nullptr;
    kvxListRewind(g_records);
    while (g_records && kvxListNext(g_records, &p) == KVX_OK && p)
        if (static_cast<kvxTransportInfo *>(p)->nKind == 1)
            return 4121;
    return 0;
}

uint32_t kvxTransportStructCreate(kvxTransportFill fill)
{
    kvxLogLine("kvxTransportStructCreate");
    auto *info = static_cast<kvxTransportInfo *>(kvxMemAlloc(sizeof(kvxTransportInfo)));
    if (!info)
        return result(KVX_ERROR_BUFFER_NO_MEMORY);
    std::memset(info, 0, sizeof(*info));
    if (fill)
        fill(info);
    if (kvxTransportCheckAppType(info->nAppType)) {
        kvxLogLine("kvxTransportStructCreate : kvxTransportCheckAppType error");
        delete_record(info);
        return result(4120);
    }
    if (info->nKind == 1 && kvxTransportCheckObex()) {
        kvxLogLine("kvxTransportStructCreate : OBEX kvxTransportCheckAppType error");
        delete_record(info);
        return result(4121);
    }
    if (!g_records && kvxListCreate(&g_records, nullptr) != KVX_OK) {
        delete_record(info);
        return result(KVX_ERROR_BUFFER_NO_MEMORY);
    }
    if (kvxListAppend(g_records, info) != KVX_OK) {
        delete_record(info);
        return result(KVX_ERROR_BUFFER_NO_MEMORY);
    }
    return 0;
}

void kvxTransportStructDelete(kvxTransportInfo *info)
{
    kvxLogLine("kvxTransportStructDelete");
    delete_record(info);
}

kvxTransportInfo *kvxTransportGetTransportInfo(uint8_t appType)
{
    kvxLogLine("kvxTransportGetTransportInfo");
    KVX_LOGI("kvxTransportGetTransportInfo :  nAppType [%d]", appType);
    void *p = nullptr;
    kvxListRewind(g_records);
    while (g_records && kvxListNext(g_records, &p) == KVX_OK && p)
        if (static_cast<kvxTransportInfo *>(p)->nAppType == appType)
            return static_cast<kvxTransportInfo *>(p);
    kvxLogLine("ERROR : TransportInfo is NULL");
    return nullptr;
}

uint32_t kvxTransportInit(uint8_t appType)
{
    kvxLogLine("kvxTransportInit");
    kvxTransportInfo *info = kvxTransportGetTransportInfo(appType);
    if (!info)
        return result(4119);
    info->nState = KVX_TRANSPORT_STATE_INIT;
    if (info->nKind == 1) {
        uint32_t r = g_obex->init ? g_obex->init(info) : 4122;
        if (r)
            return result(r);
    } else if (info->nKind != 2 && info->nKind != 3) {
        return result(1);
    }
    start_timer(info);
    return 0;
}

uint32_t kvxTransportDnsQuery(kvxTransportInfo *info)
{
    kvxLogLine("kvxTransportDnsQuery");
    info->nState = KVX_TRANSPORT_STATE_RESOLVING;
    start_timer(info);
    return 0;
}

uint32_t kvxTransportConnect(kvxTransportInfo *info)
{
    kvxLogLine("kvxTransportConnect");
    info->nState = KVX_TRANSPORT_STATE_CONNECTING;
    start_timer(info);
    return 0;
}

uint32_t kvxTransportRealSend(kvxTransportInfo *info)
{
    kvxLogLine("kvxTransportRealSend");
    if (info->nKind != 1)
        return 0;
    uint32_t r = g_obex->send ? g_obex->send(info) : 4125;
    if (r) {
        kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, info->nAppType, 1);
        return result(r);
    }
    return 0;
}

uint32_t kvxTransportSend(uint8_t appType, const kvxBuffer *data)
{
    kvxLogLine("kvxTransportSend");
    kvxTransportInfo *info = kvxTransportGetTransportInfo(appType);
    if (!info)
        return result(4119);
    kvxLogLineFormat("kvxTransportSend Send Size=%d", data ? static_cast<int>(kvxBufferGetDataSize(data)) : 0);
    info->nState = KVX_TRANSPORT_STATE_SENDING;
    if (data && data != info->ptSend) {
        kvxBufferReset(info->ptSend);
        if (kvxBufferAppend(info->ptSend, kvxBufferGetDataAt(data, 0), kvxBufferGetDataSize(data)) != KVX_OK)
            return result(KVX_ERROR_BUFFER_NO_MEMORY);
    }
    return kvxTransportRealSend(info);
}

uint32_t kvxTransportReceive(uint8_t appType, kvxBuffer *destination)
{
    kvxLogLine("kvxTransportReceive");
    kvxBufferReset(destination);
    kvxTransportInfo *info = kvxTransportGetTransportInfo(appType);
    if (!info)
        return result(4119);
    uint32_t n = kvxBufferGetDataSize(info->ptReceive);
    if (kvxBufferAppend(destination, kvxBufferGetDataAt(info->ptReceive, 0), n) != KVX_OK)
        return result(KVX_ERROR_BUFFER_NO_MEMORY);
    kvxLogLineFormat("kvxTransportReceive : Receive Total Data Size = %d", static_cast<int>(n));
    kvxBufferReset(info->ptReceive);
    return 0;
}

uint32_t kvxTransportRealReceive(kvxTransportInfo *info)
{
    kvxLogLine("kvxTransportRealReceive");
    info->nState = KVX_TRANSPORT_STATE_RECEIVING;
    if (info->nKind == 1) {
        uint32_t r = g_obex->receive ? g_obex->receive(info) : 4126;
        if (r) {
            kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, info->nAppType, 1);
            return result(r);
        }
    }
    kvxLogLineFormat("kvxTransportRealReceive : Receive Data Size = %d",
                     static_cast<int>(kvxBufferGetDataSize(info->ptReceive)));
    return 0;
}

uint32_t kvxTransportReConnectCheck(uint8_t appType, const char *url)
{
    kvxLogLine("kvxTransportReConnectCheck");
    kvxTransportInfo *info = kvxTransportGetTransportInfo(appType);
    if (!info)
        return result(4119);
    if (info->nKind == 1) {
        kvxLogLine("WARNING : This Transport is OBEX mode");
        return result(4129);
    }
    kvxTransportAddress &a = info->tAddress;
    kvxMemFree(a.pUrl);
    a.pUrl = kvxStrDup(url);
    char host[257] = {}, path[257] = {};
    uint32_t port = 0;
    if (url && kvxUtilUrlCheckAndSeperate(url, host, sizeof(host), path, sizeof(path), &port)) {
        kvxMemFree(a.pPath);
        a.pPath = kvxStrDup(path);
        bool portChange = a.nPort != static_cast<uint16_t>(port);
        bool hostChange = !a.pHost || std::strcmp(a.pHost, host) != 0;
        kvxMemFree(a.pHost);
        a.pHost = kvxStrDup(host);
        a.nPort = static_cast<uint16_t>(port);
        if (portChange || hostChange)
            kvxLogLineFormat("kvxTransportReConnectCheck bServerPortChange=%d bServerUrlChange=%d", portChange,
                             hostChange);
    }
    return 0;
}

uint32_t kvxTransportNetworkClose(uint8_t appType)
{
    kvxLogLine("kvxTransportNetworkClose");
    kvxTransportInfo *info = kvxTransportGetTransportInfo(appType);
    if (!info)
        return result(4119);
    stop_timer(info);
    if (info->nKind == 1 && g_obex->close)
        g_obex->close(info);
    kvxListRemove(g_records, info, KVX_LIST_KEEP);
    delete_record(info);
    if (kvxListCount(g_records) == 0) {
        kvxListDestroy(g_records, KVX_LIST_KEEP);
        g_records = nullptr;
    }
    return 0;
}

void kvxTransportEventHandler(uint32_t appType, uint32_t event)
{
    kvxLogLine("kvxTransportEventHandler");
    kvxTransportInfo *info = nullptr;
    void *p = nullptr;
    kvxListRewind(g_records);
    while (g_records && kvxListNext(g_records, &p) == KVX_OK && p)
        if (static_cast<kvxTransportInfo *>(p)->nAppType == (appType & 0xFF)) {
            info = static_cast<kvxTransportInfo *>(p);
            break;
        }
    if (!info) {
        kvxLogLineFormat("WARNING : not found Transport info nAppType=%d ,nEvent=%d", appType, event);
        return;
    }
    kvxLogLineFormat("kvxTransportEventHandler nAppType=%d, event = %d", appType, event);
    stop_timer(info);
    info->nLastEvent = event;
    bool report = false;
    switch (event) {
    case 1:
        if (info->nKind == 2 && info->nRetry < info->nMaxRetry) {
            ++info->nRetry;
            kvxLogLineFormat("WARNING: retry network. retry count=%d", info->nRetry);
            switch (info->nState) {
            case 3: start_timer(info); break;
            case 5: kvxTransportDnsQuery(info); break;
            case 7: kvxTransportConnect(info); break;
            case 9: kvxTransportRealSend(info); break;
            default: break;
            }
        } else {
            info->nLastError = error_for_state(info->nState);
            info->nState = KVX_TRANSPORT_STATE_FAILED;
            report = true;
        }
        break;
    case 2:
        info->nLastError = error_for_state(info->nState);
        info->nState = KVX_TRANSPORT_STATE_TIMEOUT;
        report = true;
        break;
    case 3:
        info->nState = KVX_TRANSPORT_STATE_RESOLVED;
        if (info->nKind == 2) {
            info->bDnsPending = 1;
            kvxTransportDnsQuery(info);
        }
        report = true;
        break;
    case 4:
        info->nState = KVX_TRANSPORT_STATE_CONNECT_REQUESTED;
        if (info->nKind == 2)
            kvxTransportConnect(info);
        report = true;
        break;
    case 5:
        if (info->nKind != 2) {
            info->bConnected = 1;
            info->nState = KVX_TRANSPORT_STATE_CONNECTED;
            report = true;
        } else if (info->bSkipResend) {
            info->bSkipResend = 0;
            report = true;
        } else {
            kvxTransportAddress &a = info->tAddress;
            kvxMemFree(a.pConnectedHost);
            a.pConnectedHost = kvxStrDup(a.pHost);
            a.nConnectedPort = a.nPort;
            kvxTransportRealSend(info);
        }
        break;
    case 6:
        if (info->nState == KVX_TRANSPORT_STATE_SENDED) {
            kvxLogLine("KVX_TRANSPORT_STATE_SENDED Two Call ");
            start_timer(info);   // still waiting for the answer
        } else {
            start_timer(info);
            info->nState = KVX_TRANSPORT_STATE_SENDED;
            report = true;
        }
        break;
    case 7:
        if (info->nState == KVX_TRANSPORT_STATE_RECEIVED) {
            kvxLogLine("KVX_TRANSPORT_STATE_RECEIVED Two Call ");
        } else if (info->nKind != 1) {
            report = true;
        } else if (kvxTransportRealReceive(info) == 0) {
            info->nState = KVX_TRANSPORT_STATE_RECEIVED;
            report = true;
        }
        break;
    case 8:
        kvxLogLine("kvxTransportNetworkEventClosed");
        info->bConnected = 0;
        if (info->nKind == 1)
            info->nState = KVX_TRANSPORT_STATE_PEER_CLOSED;
        report = true;
        break;
    case 9:
        report = true;
        break;
    case 10:
        info->bConnected = 0;
        info->nState = KVX_TRANSPORT_STATE_CLOSED;
        if (info->nKind == 2)
            info->bDnsPending = 0;
        report = true;
        break;
    default:
        break;
    }
    if (report && info->pfnCallback)
        info->pfnCallback(info, info->nLastEvent);
}

}  // extern "C"
