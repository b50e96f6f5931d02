// The OBEX engine: the work space of the current link, packet assembly
// and the hand-back of the server's results as adapter events.
#include "obex_internal.h"

#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>

namespace {

kvxObexWorkSpace *g_ws = nullptr;

}  // namespace

extern "C" {

kvxObexTarget *kvxObexEngineCreateTarget(void)
{
    kvxLogLine("kvxObexEngineCreateTarget");
    auto *t = static_cast<kvxObexTarget *>(kvxMemAlloc(sizeof(kvxObexTarget)));
    if (!t)
        return nullptr;
    t->nMaxPacketLength = 0xFFFF;
    bool ok = kvxBufferCreate(&t->ptName, 64) == KVX_OK && kvxBufferCreate(&t->ptLastName, 64) == KVX_OK &&
              kvxBufferCreate(&t->ptParam, 512) == KVX_OK &&
              kvxBufferCreate(&t->ptBody, 1024) == KVX_OK && kvxBufferCreate(&t->ptSyncInbound, 1024) == KVX_OK;
    if (!ok) {
        kvxObexEngineDeleteTarget(t);
        return nullptr;
    }
    return t;
}

void kvxObexEngineDeleteTarget(kvxObexTarget *t)
{
    kvxLogLine("kvxObexEngineDeleteTarget");
    if (!t)
        return;
    kvxMemFree(t->szConnectTarget);
    kvxMemFree(t->szType);
    kvxBufferFree(t->ptName);
    kvxMemFree(t->szLastType);
    kvxBufferFree(t->ptLastName);
    kvxBufferFree(t->ptParam);
    kvxBufferFree(t->ptBody);
    kvxBufferFree(t->ptSyncInbound);
    kvxMemFree(t);
}

kvxObexWorkSpace *kvxObexEngineCreateWorkSpace(int mode)
{
    kvxLogLine("kvxObexEngineCreateWorkSpace");
    obex_read_settings();
    auto *ws = static_cast<kvxObexWorkSpace *>(kvxMemAlloc(sizeof(kvxObexWorkSpace)));
    if (!ws)
        return nullptr;
    ws->nMode = static_cast<uint8_t>(mode);
    ws->pfnEvent = kvxObexEngineEventHandler;
    if (kvxBufferCreate(&ws->tReceive.ptBuffer, 1024) != KVX_OK) {
        kvxMemFree(ws);
        return nullptr;
    }
    if (mode == KVX_OBEX_ENGINE_SERVER_MODE) {
        ws->ptTarget = kvxObexEngineCreateTarget();
        if (!ws->ptTarget) {
            kvxBufferFree(ws->tReceive.ptBuffer);
            kvxMemFree(ws);
            return nullptr;
        }
    }
    return ws;
}

int kvxObexEngineInit(int mode)
{
    kvxLogLine("kvxObexEngineInit");
    if (g_ws && g_ws->tReceive.nLinkState == KVX_OBEX_LINK_CONNECTED)
        return 0;
    kvxObexEngineFreeWorkSpace();
    g_ws = kvxObexEngineCreateWorkSpace(mode);
    return g_ws ? 1 : 0;
}

kvxObexWorkSpace *kvxObexEngineGetWorkSpace(void)
{
    kvxLogLine("kvxObexEngineGetWorkSpace");
    return g_ws;
}

void kvxObexEngineFreeWorkSpace(void)
{
    kvxLogLine("kvxObexEngineFreeWorkSpace");
    if (!g_ws)
        return;
    kvxBufferFree(g_ws->tReceive.ptBuffer);
    kvxObexEngineDeleteTarget(g_ws->ptTarget);
    kvxMemFree(g_ws);
    g_ws = nullptr;
}

void kvxObexEngineIdle(void)
{
    if (!g_ws || g_ws->tReceive.nLinkState == KVX_OBEX_LINK_DISCONNECTED)
        return;
    kvxBuffer *rx = g_ws->tReceive.ptBuffer;
    uint32_t got = 0;
    int mode = kvxGetLinkMode();
    if (mode == KVX_LINK_USB)
        got = kvxSerialOverMTPGetConnectionMode() == 1 ? kvxSerialOverMTPServiceReceive(rx) : kvxDataServiceReceive(rx);
    else if (mode == KVX_LINK_WIFI)
        got = wifi_kvxDataServiceReceive(rx);
    KVX_LOGI("kvxObexEngineIdle Receive len = %u", got);
    uint32_t size = kvxBufferGetDataSize(rx);
    if (size <= 2)
        return;
    const uint8_t *p = kvxBufferGetDataAt(rx, 0);
    if (p[0] == 0) {
        kvxBufferReset(rx);
        return;
    }
    uint32_t length = kvxGetU16BE(p + 1);
    uint8_t op = p[0] & 0x7F;
    // 0x00 to 0x05 and 0x7F are the operations served; 0x06 to 0x1F are
    // the other OBEX operation codes, framed alike and answered Not
    // Implemented by the server.
    if (op <= 0x1F || op == 0x7F) {
        KVX_LOGI("kvxObexEngineIdle nReceiveDataLen=%u, nDataLen=%u", size, length);
        if (length < 3) {
            // A packet that cannot hold its own length field: where the next
            // one starts is unknown, so everything buffered goes.
            kvxBufferReset(rx);
            kvxLogLine("ERROR : kvxObexEngineIdle packet length below 3");
            kvxObexServerFailRequest(g_ws, KVX_OBEX_RSP_BAD_REQUEST);
            return;
        }
        if (size < length)
            return;
    } else if (op != 0x41 && op != 0x7E) {
        kvxBufferReset(rx);
        return;
    }
    kvxObexEngineObexWork();
    // The work may have ended the link and freed the work space.
    if (!g_ws || g_ws->tReceive.ptBuffer != rx)
        return;
    if (op == 0x41 || op == 0x7E || length >= kvxBufferGetDataSize(rx))
        kvxBufferReset(rx);
    else
        kvxBufferCut(rx, 0, length);
}

void kvxObexEngineObexWork(void)
{
    if (!g_ws) {
        kvxLogLine("ERROR : ptObexWorkSpace is null");
        return;
    }
    kvxBuffer *rx = g_ws->tReceive.ptBuffer;
    uint32_t size = kvxBufferGetDataSize(rx);
    if (size < 3) {
        kvxLogLine("ERROR : kvxObexEngineObexWork nSize<3");
        return;
    }
    const uint8_t *p = kvxBufferGetDataAt(rx, 0);
    uint8_t op = p[0] & 0x7F;
    // An OBEX packet is parsed over its own length only; a following one
    // stays for the next round.
    if (op <= 0x1F || op == 0x7F) {
        uint32_t length = kvxGetU16BE(p + 1);
        if (length < size)
            size = length;
    }
    kvxObexCommand *c = kvxObexCommandParse(p, size, p[0] == 0x80 ? 7 : 3);
    if (!c) {
        kvxLogLine("ERROR : kvxObexEngineObexWork ptCommandInfo don't make");
        return;
    }
    if (g_ws->nMode == KVX_OBEX_ENGINE_SERVER_MODE)
        kvxObexServerOnResponse(g_ws, c);
    else if (g_ws->nMode == KVX_OBEX_ENGINE_CLIENT_MODE)
        kvxLogLine("ERROR : KVX_OBEX_ENGINE_CLINET_MODE");
    else
        KVX_LOGI("ERROR : nObexMode = %d", g_ws->nMode);
    kvxObexCommandFree(c);
}

void kvxObexEngineEventHandler(uint32_t event, uint32_t argument)
{
    KVX_LOGI("kvxObexEngineEventHandler hParam=%u lParam=%u", event, argument);
    static const uint8_t kAdapterEvent[9] = {0, 2, 3, 4, 11, 6, 7, 8, 9};
    if (event < 1 || event > 8)
        return;
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, kAdapterEvent[event], argument);
}

int kvxObexEngineResponseGet(int phase, const kvxBuffer *data, const kvxBuffer *status, uint32_t size)
{
    kvxLogLine("kvxObexEngineResponseGet");
    KVX_LOGI("nDataType:%d", phase);
    if (!g_ws || !g_ws->ptTarget)
        return 0;
    kvxObexTarget *t = g_ws->ptTarget;
    if (size == 0xFFFFFFFFu) {
        t->bForcedContinue = 1;
        size = kvxBufferGetDataSize(data);
    }
    if (phase == 1) {
        kvxBufferReset(t->ptBody);
        kvxBufferReset(t->ptParam);
        t->nTotalLength = size;
        t->nTransferred = 0;
    }
    if (data)
        kvxBufferAppend(t->ptBody, kvxBufferGetDataAt(data, 0), kvxBufferGetDataSize(data));
    if (status)
        kvxBufferAppend(t->ptParam, kvxBufferGetDataAt(status, 0), kvxBufferGetDataSize(status));
    if ((t->nLastOpcode & 0x7F) == 0x03)
        kvxObexServerResponseGet(g_ws);
    return 1;
}

int kvxObexEngineResponsePut(const kvxBuffer *data, const kvxBuffer *status)
{
    if (!g_ws || !g_ws->ptTarget)
        return 0;
    kvxObexTarget *t = g_ws->ptTarget;
    kvxBufferReset(t->ptBody);
    kvxBufferReset(t->ptParam);
    if (data)
        kvxBufferAppend(t->ptBody, kvxBufferGetDataAt(data, 0), kvxBufferGetDataSize(data));
    if (status)
        kvxBufferAppend(t->ptParam, kvxBufferGetDataAt(status, 0), kvxBufferGetDataSize(status));
    kvxObexServerResponsePut(g_ws);
    return 1;
}

int kvxObexEngineTakeSyncData(kvxBuffer *destination)
{
    if (!g_ws || !g_ws->ptTarget)
        return 0;
    kvxBuffer *in = g_ws->ptTarget->ptSyncInbound;
    kvxBufferReset(destination);
    kvxBufferAppend(destination, kvxBufferGetDataAt(in, 0), kvxBufferGetDataSize(in));
    kvxBufferReset(in);
    return 1;
}

}  // extern "C"
