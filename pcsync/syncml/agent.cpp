// The SyncML agent: one session at a time, cut into session events that
// the main loop delivers as queue messages 0x2001.
#include "syncml_internal.h"

#include <pcsync/kvx_log.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport_info.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ctime>

uint8_t nSyncMode = 0;
uint8_t nSyncStartType = 0;
uint16_t nProfileIndex = 0;

namespace {

smldsWorkSpace *g_ws = nullptr;

void post(uint32_t event, uint32_t lParam)
{
    kvxMessagePost(KVX_MSG_SYNCML_AGENT, event, lParam);
}

void free_alert(void *p) { kvxWbxmlDeleteAlert(static_cast<kvxWbxmlAlert *>(p)); }
void free_status(void *p) { kvxWbxmlDeleteStatus(static_cast<kvxWbxmlStatus *>(p)); }
void free_map(void *p) { kvxWbxmlDeleteMap(static_cast<kvxWbxmlMap *>(p)); }

int network_handler(kvxTransportInfo *info, uint32_t event);

void fill_transport(kvxTransportInfo *info)
{
    smldsWorkSpace *ws = g_ws;
    uint8_t type = ws ? ws->ptRecord->nConnectionType : 1;
    info->nAppType = 1;
    info->nKind = type;
    info->nTimeout = type == 1 ? 600 : 1200;
    info->nRetry = 1;
    info->nMaxRetry = 1;
    info->bSkipResend = 1;
    kvxBufferCreate(&info->ptSend, 1024);
    kvxBufferCreate(&info->ptReceive, 1024);
    info->pfnCallback = network_handler;
}

uint32_t send_last()
{
    if (!g_ws)
        return SMLDS_ERR_SEND;
    return kvxTransportSend(1, g_ws->ptLastSent) == 0 ? 0 : SMLDS_ERR_SEND;
}

uint32_t send_encoded()
{
    smldsWorkSpace *ws = g_ws;
    const kvxWbxmlEncoderStruct *enc = ws->ptEncoder;
    kvxBufferReset(ws->ptLastSent);
    kvxBufferAppend(ws->ptLastSent, kvxBufferGetDataAt(enc->ptBuffer, 0), kvxWbxmlEncoderGetSize(enc));
    return send_last();
}

int network_handler(kvxTransportInfo *info, uint32_t event)
{
    if (!nSyncMode) {
        kvxLogLine("Error : no sync");
        return 0;
    }
    switch (event) {
    case 1: {
        uint32_t e = info ? info->nLastError : 0;
        post(3, e == 4124 ? 1 : e == 4125 ? 3 : e == 4126 ? 4 : 0);
        break;
    }
    case 2: post(3, 19); break;
    case 5: post(1, 0); break;
    case 7: post(2, 0); break;
    case 8:
        if (send_last() != 0)
            post(3, 3);
        break;
    case 9: post(3, 12); break;
    case 10: post(3, 2); break;
    default: break;
    }
    return 0;
}

uint32_t decode(bool first)
{
    smldsWorkSpace *ws = g_ws;
    kvxBuffer *msg = nullptr;
    if (kvxBufferCreate(&msg, 1024) != KVX_OK)
        return SMLDS_ERR_RECEIVE;
    if (kvxTransportReceive(1, msg) != 0) {
        kvxBufferFree(msg);
        return SMLDS_ERR_RECEIVE;
    }
    void *p = nullptr;
    if (first && !ws->bPackageTwoOpen) {
        for (int i = 0; i < 4; ++i)
            ws->bRequested[i] = ws->ptRecord->tArea[i].nEnabled;
        kvxListRewind(ws->ptDBInfoList);
        while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p)
            static_cast<SyncDBInfo *>(p)->bAccepted = 0;
    } else {
        kvxListRewind(ws->ptDBInfoList);
        while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p)
            static_cast<SyncDBInfo *>(p)->ptMap = nullptr;
    }
    uint32_t r = kvxWbxmlDecoderStructInit(ws->ptDecoder, msg);
    if (r == KVX_OK)
        r = kvxWbxmlDecoder(ws->ptDecoder);
    if (r != KVX_OK) {
        // The decoder moves its read pointer over its copy of the message;
        // the rest is dumped from our own copy, clamped to it.
        const uint32_t total = kvxBufferGetDataSize(msg);
        const kvxBuffer *in = ws->ptDecoder->ptBuffer;
        uint32_t pos = 0;
        if (in->pRead >= in->pStorage)
            pos = static_cast<uint32_t>(std::min<uintptr_t>(total, uintptr_t(in->pRead - in->pStorage)));
        const uint32_t left = total - pos;
        kvxLogLineFormat("ERROR : wbxml Handle error : position = %d", static_cast<int>(pos));
        kvxLogHexDump("smldsagent", kvxBufferGetDataAt(msg, pos), left);
        kvxBufferFree(msg);
        return SMLDS_ERR_WBXML;
    }
    kvxBufferFree(msg);
    ws->bPackageTwoOpen = 0;
    if (first && !ws->bFinalReceived && ws->nHeaderStatus == 0) {
        // The server's answer goes on in its next message (its Alerts may
        // be there): ask for it before judging the databases.
        ws->bPackageTwoOpen = 1;
        kvxListRewind(ws->ptDBInfoList);
        while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p) {
            kvxWbxmlAlert *a = smldsBuildMakeAlert(static_cast<SyncDBInfo *>(p), 8);
            if (a && kvxListAppend(ws->ptAlertList, a) != KVX_OK)
                kvxWbxmlDeleteAlert(a);
        }
        first = false;
    }
    if (first) {
        // Databases the server did not take are dropped here.
        bool removed = true;
        while (removed) {
            removed = false;
            kvxListRewind(ws->ptDBInfoList);
            while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p) {
                auto *info = static_cast<SyncDBInfo *>(p);
                if (!info->bAccepted) {
                    smldsDBEnd(info->nDBType);
                    if (ws->ptCurrentDB == info)
                        ws->ptCurrentDB = nullptr;
                    kvxListRemove(ws->ptDBInfoList, info, nullptr);
                    removed = true;
                    break;
                }
            }
        }
        if (kvxListCount(ws->ptDBInfoList) == 0 && ws->nHeaderStatus == 0)
            return ws->nAlertError == 5 ? 0 : SMLDS_ERR_NO_DATABASE;
        if (ws->nHeaderStatus == 0)
            ws->nPhase = 1;
    }
    if (ws->nHeaderStatus == 12 && ws->nMsgID > 1)
        ws->nHeaderStatus = 2;
    ws->nItemStatus = 0;
    if (ws->nPhase == 2 && ws->bFinalReceived && ws->nHeaderStatus == 0) {
        bool maps = false;
        kvxListRewind(ws->ptDBInfoList);
        while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p)
            if (static_cast<SyncDBInfo *>(p)->ptMap)
                maps = true;
        ws->nPhase = (kvxListCount(ws->ptStatusList) == 1 && !maps) ? 4 : 3;
    }
    switch (ws->nHeaderStatus) {
    case 0: case 9: case 12: break;
    case 2: case 7: case 8: return SMLDS_ERR_AUTH;
    case 3: return SMLDS_ERR_PROXY_AUTH;
    case 4: return SMLDS_ERR_PAYMENT;
    case 5: return SMLDS_ERR_EXPECTATION;
    case 6: return SMLDS_ERR_BUSY;
    case 10: return SMLDS_ERR_SERVER;
    case 11: return SMLDS_ERR_SERVER_510;
    default: return SMLDS_ERR_WBXML;
    }
    switch (ws->nAlertError) {
    case 0: break;
    case 1: return SMLDS_ERR_406;
    case 2: return SMLDS_ERR_SERVER;
    case 3: return SMLDS_ERR_SERVER_510;
    case 4: return SMLDS_ERR_NO_DATABASE;
    case 5: return SMLDS_ERR_511;
    default: return SMLDS_ERR_WBXML;
    }
    return ws->nSyncError == 5 ? SMLDS_ERR_SERVER : 0;
}

uint32_t encode_step()
{
    smldsWorkSpace *ws = g_ws;
    ++ws->nMsgID;
    uint32_t r = 0;
    switch (ws->nPhase) {
    case 0: r = ws->bPackageTwoOpen ? smldsAgentBuildPacket() : smldsAgentBuildFirstPacket(); break;
    case 1:
    case 2: r = smldsAgentBuildPacket(); break;
    case 3:
        r = smldsAgentBuildPacket();
        ws->nPhase = 4;
        break;
    case 4: return SMLDS_ERR_DONE;
    default: return send_last();
    }
    if (r)
        return SMLDS_ERR_WBXML;
    return send_encoded();
}

// A new workspace for the sync record at index, read from its state file;
// nullptr when there is no memory.
smldsWorkSpace *open_workspace(uint32_t index)
{
    smldsFileSetCurrentSyncInfoIndex(index);
    auto *rec = static_cast<SyncInfoRecord *>(kvxMemAlloc(sizeof(SyncInfoRecord)));
    if (!rec)
        return nullptr;
    smldsSyncRecordRead(rec);
    return smldsGlobalCreateWorkSpace(rec);
}

uint32_t agent_init(uint32_t index)
{
    smldsWorkSpace *ws = open_workspace(index);
    if (!ws)
        return SMLDS_ERR_WBXML;
    const SyncInfoRecord *rec = ws->ptRecord;
    ws->nSyncInfoIndex = static_cast<uint8_t>(index);
    switch (rec->nConnectionType) {
    case 1:
        ws->nMaxMsgSize = 7168;
        smldsRecordCredential(rec->szObexUser, sizeof(rec->szObexUser), ws->szUser, sizeof(ws->szUser));
        smldsRecordCredential(rec->szObexPassword, sizeof(rec->szObexPassword), ws->szPassword,
                              sizeof(ws->szPassword));
        std::strcpy(ws->szTargetUri, "OBEX://:80");
        ws->bNetworkMode = 0;
        break;
    case 2:
    case 3:
        ws->nMaxMsgSize = 5120;
        smldsRecordCredential(rec->szNetUser, sizeof(rec->szNetUser), ws->szUser, sizeof(ws->szUser));
        smldsRecordCredential(rec->szNetPassword, sizeof(rec->szNetPassword), ws->szPassword, sizeof(ws->szPassword));
        smldsRecordText(rec->szServerUrl, sizeof(rec->szServerUrl), ws->szTargetUri, sizeof(ws->szTargetUri));
        ws->bNetworkMode = 1;
        break;
    default:
        break;
    }
    std::strcpy(ws->szDeviceID, "IMEI:000000000000000");
    char now[20];
    smldsLocalTime(now);
    std::snprintf(ws->szSessionID, sizeof(ws->szSessionID), "%s%s", ws->szUser, now);
    smldsBuildRegister(ws->ptEncoder);
    smldsHandleRegister(ws->ptDecoder, false);
    for (uint32_t type = 1; type <= 4; ++type)
        if (rec->tArea[type - 1].nEnabled == 1)
            smldsDBReconcile(type);
    uint32_t r = kvxTransportStructCreate(fill_transport);
    if (r == 0)
        r = kvxTransportInit(1);
    return r;
}

uint32_t send_first_packet()
{
    smldsWorkSpace *ws = g_ws;
    smldsSyncRecordSetAll(3);
    smldsAgentBuildFirstPacket();
    uint32_t r = send_encoded();
    char now[20];
    smldsLocalTime(now);
    for (SmldsDbArea &a : ws->ptRecord->tArea)
        if (a.nEnabled == 1)
            smldsRecordText(now, 19, a.szStartTime, sizeof(a.szStartTime));
    return r;
}

void save_result(SyncDBInfo *info, uint32_t abortCode)
{
    smldsWorkSpace *ws = g_ws;
    SmldsDbArea *a = smldsDBArea(ws, info->nDBType);
    if (ws->nPhase != 0) {
        auto set_anchor = [&](const char *text) {
            std::memset(a->szLastAnchor, 0, sizeof(a->szLastAnchor));
            smldsRecordText(text, sizeof(a->szLastAnchor) - 1, a->szLastAnchor, sizeof(a->szLastAnchor));
        };
        if (abortCode == 13) {
            set_anchor(info->szNextAnchor);
            if (info->nSyncType == 3)
                a->nSyncType = 2;
            a->nResult = 2;
        } else if (abortCode == 12) {
            set_anchor(SMLDS_EMPTY_ANCHOR);
            a->nSyncType = 3;
            a->nResult = 3;
        } else if (abortCode == 19 && ws->nServerKind == 3) {
            set_anchor(info->szNextAnchor);
            a->nSyncType = 2;
            a->nResult = 1;
        } else {
            set_anchor(SMLDS_EMPTY_ANCHOR);
            a->nSyncType = 3;
            a->nResult = 1;
        }
        ws->ptRecord->nLastSyncType = a->nSyncType;
    }
    char now[20];
    smldsLocalTime(now);
    std::memset(a->szEndTime, 0, sizeof(a->szEndTime));
    smldsRecordText(now, 19, a->szEndTime, sizeof(a->szEndTime));
}

void sync_end(uint32_t abortCode)
{
    smldsWorkSpace *ws = g_ws;
    kvxLogLineFormat("smldsAgentSyncEnd nAbortCode=%u", abortCode);
    nSyncMode = 0;
    if (!ws)
        return;
    ws->bNetworkMode = 0;
    for (uint32_t &r : ws->bRequested)
        r = 0;
    void *p = nullptr;
    kvxListRewind(ws->ptDBInfoList);
    while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p) {
        save_result(static_cast<SyncDBInfo *>(p), abortCode);
        smldsDBEnd(static_cast<SyncDBInfo *>(p)->nDBType);
    }
    smldsUpdateSaveNotifyMapTable();
    smldsFileSetCurrentSyncInfoIndex(ws->nSyncInfoIndex);
    smldsSyncRecordWrite(ws->ptRecord);
    smldsGlobalDeleteWorkSpace();
}

}  // namespace

char *smldsDup(const char *text)
{
    return text ? kvxStrDup(text) : nullptr;
}

bool smldsEqualNoCase(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

smldsWorkSpace *smldsGlobalGetWorkSpace()
{
    return g_ws;
}

smldsWorkSpace *smldsGlobalCreateWorkSpace(SyncInfoRecord *record)
{
    smldsGlobalDeleteWorkSpace();
    auto *ws = static_cast<smldsWorkSpace *>(kvxMemAlloc(sizeof(smldsWorkSpace)));
    if (!ws) {
        kvxMemFree(record);
        return nullptr;
    }
    std::memset(ws, 0, sizeof(*ws));
    ws->ptRecord = record;
    g_ws = ws;
    bool ok = true;
    for (kvxList **l : {&ws->ptDBInfoList, &ws->ptActionList, &ws->ptAddQueue, &ws->ptReplaceQueue, &ws->ptDeleteQueue,
                        &ws->ptAlertList, &ws->ptStatusList, &ws->ptMapList, &ws->ptUpdateNotifyList,
                        &ws->ptUpdateReceiveList})
        ok = kvxListCreate(l, nullptr) == KVX_OK && ok;
    ok = kvxBufferCreate(&ws->ptLastSent, 1024) == KVX_OK && ok;
    uint8_t version = record->nVersion == 3 ? 3 : 2;
    ok = kvxWbxmlDecoderStructCreate(&ws->ptDecoder, ws, version) == KVX_OK && ok;
    ok = kvxWbxmlEncoderStructCreate(&ws->ptEncoder, ws, version) == KVX_OK && ok;
    if (!ok) {
        smldsGlobalDeleteWorkSpace();
        return nullptr;
    }
    ws->nVersion = record->nVersion;
    ws->nHeaderStatus = 1;
    for (int i = 0; i < 4; ++i)
        ws->bRequested[i] = record->tArea[i].nEnabled;
    ws->nMsgID = 1;
    ws->nCmdID = 1;
    ws->nServerKind = record->nServerKind;
    uint32_t a = record->nSelectorA, b = record->nSelectorB;
    ws->nSelector = (a == 1 && b == 1) ? 0 : (a == 1 && b != 0) ? 3 : (a == 0 && b == 1) ? 2 : 1;
    return ws;
}

void smldsGlobalDeleteWorkSpace()
{
    smldsWorkSpace *ws = g_ws;
    if (!ws)
        return;
    g_ws = nullptr;
    kvxListDestroy(ws->ptDBInfoList, nullptr);
    kvxListDestroy(ws->ptActionList, nullptr);
    kvxListDestroy(ws->ptAddQueue, smldsFreeItemInfo);
    kvxListDestroy(ws->ptReplaceQueue, smldsFreeItemInfo);
    kvxListDestroy(ws->ptDeleteQueue, smldsFreeItemInfo);
    kvxListDestroy(ws->ptAlertList, free_alert);
    kvxListDestroy(ws->ptStatusList, free_status);
    kvxListDestroy(ws->ptMapList, free_map);
    kvxListDestroy(ws->ptUpdateNotifyList, nullptr);
    kvxListDestroy(ws->ptUpdateReceiveList, nullptr);
    kvxWbxmlDeleteResults(ws->ptResults);
    kvxWbxmlDeletePut(ws->ptPut);
    if (ws->ptDecoder)
        kvxWbxmlDecoderStructDelete(ws->ptDecoder);
    if (ws->ptEncoder)
        kvxWbxmlEncoderStructDelete(ws->ptEncoder);
    smldsLargeObjectClear(ws);
    kvxMemFree(ws->pLoSendText);
    kvxBufferFree(ws->ptLastSent);
    kvxMemFree(ws->ptRecord);
    kvxMemFree(ws);
}

extern "C" {

void smldsAgentSyncHandler(uint32_t event, uint32_t lParam)
{
    kvxLogLineFormat("smldsAgentSyncHandler event=%u lParam=%u", event, lParam);
    const bool running = nSyncMode != 0;
    switch (event) {
    case 5:
        if (!running) {
            nSyncMode = static_cast<uint8_t>(lParam);
            nSyncStartType = static_cast<uint8_t>(lParam >> 8);
            nProfileIndex = static_cast<uint16_t>(lParam >> 16);
            post(6, lParam);
        }
        break;
    case 6:
        if (lParam != 0) {
            nSyncMode = static_cast<uint8_t>(lParam);
            nSyncStartType = static_cast<uint8_t>(lParam >> 8);
            nProfileIndex = static_cast<uint16_t>(lParam >> 16);
            if (nSyncStartType >= 1 && nSyncStartType <= 4)
                post(0, 0);
        }
        break;
    case 0:
        if (agent_init(nProfileIndex) != 0)
            post(3, 0);
        break;
    case 1:
        if (running && g_ws) {
            if (send_first_packet() != 0)
                post(3, 0);
        }
        break;
    case 2:
        if (running && g_ws) {
            if (!g_ws->bItemsPending) {
                uint32_t e = decode(g_ws->nPhase == 0);
                if (e) {
                    post(3, e - 0x2001);
                    break;
                }
                if (g_ws->bItemsPending) {
                    post(4, 0);
                    break;
                }
            } else {
                g_ws->bItemsPending = 0;
            }
            uint32_t e = encode_step();
            if (e)
                post(3, e - 0x2001);
        }
        break;
    case 4:
        if (running && g_ws)
            post(smldsHandleApplyNextItem() ? 4 : 2, 0);
        break;
    case 3:
        if (running) {
            kvxTransportNetworkClose(1);
            sync_end(lParam);
        }
        break;
    default:
        break;
    }
}

uint32_t smldsAgentHandleZeroPacket(const kvxBuffer *buffer, uint32_t index)
{
    if (nSyncMode || g_ws)
        return SMLDS_ERR_WBXML;
    smldsWorkSpace *ws = open_workspace(index <= 5 ? index : 0);
    if (!ws)
        return SMLDS_ERR_WBXML;
    smldsHandleRegister(ws->ptDecoder, true);
    uint32_t r = kvxWbxmlDecoderStructInit(ws->ptDecoder, buffer);
    if (r == KVX_OK)
        r = kvxWbxmlDecoder(ws->ptDecoder);
    if (r == KVX_OK)
        smldsSyncRecordWrite(ws->ptRecord);
    smldsGlobalDeleteWorkSpace();
    return r == KVX_OK ? 0 : SMLDS_ERR_WBXML;
}

void smldsAgentPostZeroAlert(uint32_t syncMode, uint32_t startType, uint32_t index)
{
    post(5, (syncMode & 0xFF) | (startType & 0xFF) << 8 | index << 16);
}

int smldsAgentRunning(void)
{
    return nSyncMode != 0;
}

void smldsAgentReset(void)
{
    if (kvxTransportGetTransportInfo(1))
        kvxTransportNetworkClose(1);
    nSyncMode = 0;
    smldsGlobalDeleteWorkSpace();
}

namespace {

int zero_check(const kvxBuffer *packet)
{
    return static_cast<int>(smldsAgentHandleZeroPacket(packet, 5));
}

}  // namespace

void smldsAgentInstall(void)
{
    kvxTaskSetSyncmlAgentHandler(smldsAgentSyncHandler);
    kvxObexAdapterSetZeroPacketCheck(zero_check);
}

}  // extern "C"
