// Command handling: what the phone does with each server command, the
// Statuses it queues, the server's Statuses to its own commands, and the
// received items applied one at a time.
#include "syncml_internal.h"

#include <pcsync/kvx_log.h>
#include <pcsync/kvx_transport_info.h>
#include <pcsync/sml_codec.h>

#include <cutils/properties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kAlertText[12] = {nullptr, "100", "200", "201", "202", "203",
                                    "204", "205", "222", "223", "224", "225"};

const char *const kAreaLog[4] = {"tPhoneBookInfo sync", "tCalendarInfo sync", "tTaskInfo sync", "tNoteInfo sync"};

uint32_t to_u32(const char *text)
{
    if (!text)
        return 0;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// Local LUIDs travel as "%d" texts.
uint32_t luid_from_text(const char *text)
{
    if (!text)
        return 0;
    return static_cast<uint32_t>(std::strtol(text, nullptr, 10));
}

void luid_text(uint32_t luid, char out[16])
{
    std::snprintf(out, 16, "%d", static_cast<int32_t>(luid));
}

void add_ref(kvxList **list, const char *text)
{
    if (!text || !*text)
        return;
    if (!*list && kvxListCreate(list, nullptr) != KVX_OK)
        return;
    char *copy = smldsDup(text);
    if (copy && kvxListAppend(*list, copy) != KVX_OK)
        kvxMemFree(copy);
}

void queue_status(kvxWbxmlStatus *s)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!s)
        return;
    if (!ws || kvxListAppend(ws->ptStatusList, s) != KVX_OK)
        kvxWbxmlDeleteStatus(s);
}

void status_with_refs(const char *cmdRef, const char *cmd, const char *data, const char *target, const char *source)
{
    kvxWbxmlStatus *s = smldsBuildMakeStatus(cmdRef, cmd, data);
    if (!s)
        return;
    add_ref(&s->ptTargetRefList, target);
    add_ref(&s->ptSourceRefList, source);
    queue_status(s);
}

void queue_alert(SyncDBInfo *info, uint8_t code)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !info)
        return;
    kvxWbxmlAlert *a = smldsBuildMakeAlert(info, code);
    if (a && kvxListAppend(ws->ptAlertList, a) != KVX_OK)
        kvxWbxmlDeleteAlert(a);
}

kvxWbxmlItem *first_item(kvxList *items)
{
    void *p = nullptr;
    if (!items || kvxListPeekFirst(items, &p) != KVX_OK)
        return nullptr;
    return static_cast<kvxWbxmlItem *>(p);
}

const char *source_uri(const kvxWbxmlItem *it)
{
    return it && it->ptSource ? it->ptSource->pLocURI : nullptr;
}

const char *target_uri(const kvxWbxmlItem *it)
{
    return it && it->ptTarget ? it->ptTarget->pLocURI : nullptr;
}

SyncDBInfo *find_info(smldsWorkSpace *ws, const char *remote, bool prefix)
{
    if (!ws || !remote)
        return nullptr;
    void *item = nullptr;
    kvxListRewind(ws->ptDBInfoList);
    while (kvxListNext(ws->ptDBInfoList, &item) == KVX_OK && item) {
        auto *info = static_cast<SyncDBInfo *>(item);
        size_t n = std::strlen(info->szRemoteUri);
        if (prefix ? std::strncmp(remote, info->szRemoteUri, n) == 0 : std::strcmp(remote, info->szRemoteUri) == 0)
            return info;
    }
    return nullptr;
}

uint32_t max_object()
{
    char value[PROPERTY_VALUE_MAX];
    property_get(SMLDS_MAX_OBJECT_PROPERTY, value, "");
    char *end = nullptr;
    unsigned long v = std::strtoul(value, &end, 10);
    if (!value[0] || (end && *end) || v == 0 || v > 0x7FFFFFF0ul)
        return SMLDS_MAX_OBJECT_DEFAULT;
    return static_cast<uint32_t>(v);
}

// ---- large objects --------------------------------------------------------

enum LoResult {
    LO_WHOLE = 0,
    LO_FIRST = 1,
    LO_MIDDLE = 2,
    LO_LAST = 3,
    LO_SIZE_MISMATCH = 4,
    LO_NO_SIZE = 5,
    LO_INTERRUPTED = 6,
    LO_TOO_LARGE = 7,
};

LoResult large_object(smldsWorkSpace *ws, const kvxWbxmlItem *it, const kvxWbxmlMeta *meta)
{
    const uint8_t *data = it->ptData && it->ptData->pContent ? it->ptData->pContent : nullptr;
    uint32_t length = data ? it->ptData->nLength : 0;
    const char *src = source_uri(it);
    if (!it->bMoreData) {
        if (!ws->bLoInProgress)
            return LO_WHOLE;
        if (!src || !ws->pLoSource || std::strcmp(src, ws->pLoSource) != 0) {
            smldsLargeObjectClear(ws);
            return LO_INTERRUPTED;
        }
        uint64_t total = uint64_t(kvxBufferGetDataSize(ws->ptLoBuffer)) + length;
        // The assembled object must be exactly the size announced.
        if (total != ws->nLoSize || kvxBufferAppend(ws->ptLoBuffer, data, length) != KVX_OK) {
            smldsLargeObjectClear(ws);
            return LO_SIZE_MISMATCH;
        }
        return LO_LAST;
    }
    if (ws->bLoInProgress) {
        if (!src || !ws->pLoSource || std::strcmp(src, ws->pLoSource) != 0) {
            smldsLargeObjectClear(ws);
            return LO_INTERRUPTED;
        }
        uint64_t total = uint64_t(kvxBufferGetDataSize(ws->ptLoBuffer)) + length;
        if (total > ws->nLoSize || kvxBufferAppend(ws->ptLoBuffer, data, length) != KVX_OK) {
            smldsLargeObjectClear(ws);
            return LO_SIZE_MISMATCH;
        }
        return LO_MIDDLE;
    }
    const char *size_text = meta ? meta->pSize : nullptr;
    uint64_t size = size_text ? std::strtoull(size_text, nullptr, 10) : 0;
    if (!size)
        return LO_NO_SIZE;
    if (size > max_object())
        return LO_TOO_LARGE;   // before anything is allocated
    if (size < length)
        return LO_SIZE_MISMATCH;
    ws->bLoInProgress = 1;
    ws->pLoSource = smldsDup(src);
    smldsRecordText(meta && meta->pType ? meta->pType : "", 67, ws->szLoMetaType, sizeof(ws->szLoMetaType));
    ws->nLoSize = static_cast<uint32_t>(size);
    if (kvxBufferCreate(&ws->ptLoBuffer, ws->nLoSize + 1) != KVX_OK ||
        kvxBufferAppend(ws->ptLoBuffer, data, length) != KVX_OK) {
        smldsLargeObjectClear(ws);
        return LO_TOO_LARGE;
    }
    return LO_FIRST;
}

// ---- handlers -------------------------------------------------------------

uint32_t on_sync_hdr(void *, kvxWbxmlSyncHdr *h)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return 0;
    smldsRecordText(h->pMsgID ? h->pMsgID : "", 33, ws->szServerMsgID, sizeof(ws->szServerMsgID));
    if (h->pRespURI && *h->pRespURI) {
        smldsRecordText(h->pRespURI, 256, ws->szTargetUri, sizeof(ws->szTargetUri));
        if (ws->bNetworkMode)
            kvxTransportReConnectCheck(1, ws->szTargetUri);
    }
    status_with_refs("0", "SyncHdr", "200", ws->szDeviceID, h->ptSource ? h->ptSource->pLocURI : nullptr);
    return 0;
}

uint32_t on_zero_alert(void *, kvxWbxmlAlert *a)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return 0;
    // The selection starts afresh with the package's first Alert, so that
    // one Alert per database selects them all.
    if (!ws->bZeroSelected)
        for (SmldsDbArea &area : ws->ptRecord->tArea)
            area.nEnabled = 0;
    ws->bZeroSelected = 1;
    uint8_t code = smldsAlertCodeFromText(a->pData);
    void *p = nullptr;
    kvxListRewind(a->ptItemList);
    while (a->ptItemList && kvxListNext(a->ptItemList, &p) == KVX_OK && p) {
        auto *it = static_cast<kvxWbxmlItem *>(p);
        const char *src = source_uri(it);
        if (!src || !target_uri(it))
            continue;
        for (int i = 0; i < 4; ++i) {
            SmldsDbArea &area = ws->ptRecord->tArea[i];
            char remote[101];
            smldsRecordText(area.szRemoteUri, sizeof(area.szRemoteUri), remote, sizeof(remote));
            if (std::strcmp(remote, src) == 0) {
                area.nSyncType = code;
                area.nEnabled = 1;
                kvxLogLine(kAreaLog[i]);
                break;
            }
        }
    }
    return 0;
}

uint32_t on_alert(void *, kvxWbxmlAlert *a)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return 0;
    uint8_t code = smldsAlertCodeFromText(a->pData);
    kvxLogLineFormat("smldsHandleCmdAlert nAlertTypeTemp=%d", code);
    const char *cmdId = a->pCmdID ? a->pCmdID : "";
    if (code == 8) {
        if (!a->bNoResp)
            status_with_refs(cmdId, "Alert", "200", nullptr, nullptr);
        return 0;
    }
    kvxWbxmlItem *it = first_item(a->ptItemList);
    if (!it) {
        kvxLogLine("ERROR : not found Alert Item");
        return 0;
    }
    const char *src = source_uri(it);
    if (!src)
        return 0;
    SyncDBInfo *info = find_info(ws, src, false);
    if (!info) {
        if (!a->bNoResp)
            status_with_refs(cmdId, "Alert", "404", target_uri(it), src);
        return 0;
    }
    if (code == 3) {
        info->nSyncType = 3;
        std::strcpy(info->szLastAnchor, SMLDS_EMPTY_ANCHOR);
    }
    if (ws->bLoInProgress) {
        if (!a->bNoResp)
            status_with_refs(cmdId, "Alert", "200", target_uri(it), src);
        return 0;
    }
    if (info->nSyncType != 0) {
        if (!a->bNoResp) {
            kvxWbxmlStatus *s = smldsBuildMakeStatus(cmdId, "Alert", "200");
            if (s) {
                add_ref(&s->ptTargetRefList, target_uri(it));
                add_ref(&s->ptSourceRefList, src);
                const kvxWbxmlMeta *m = it->ptMeta;
                if (m && m->ptAnchor && m->ptAnchor->pNext) {
                    auto *echo = static_cast<kvxWbxmlItem *>(kvxMemAlloc(sizeof(kvxWbxmlItem)));
                    auto *pc = static_cast<kvxWbxmlPcdata *>(kvxMemAlloc(sizeof(kvxWbxmlPcdata)));
                    auto *an = static_cast<kvxWbxmlMetaAnchor *>(kvxMemAlloc(sizeof(kvxWbxmlMetaAnchor)));
                    if (echo && pc && an && (s->ptItemList || kvxListCreate(&s->ptItemList, nullptr) == KVX_OK)) {
                        std::memset(echo, 0, sizeof(*echo));
                        std::memset(pc, 0, sizeof(*pc));
                        std::memset(an, 0, sizeof(*an));
                        an->pNext = smldsDup(m->ptAnchor->pNext);
                        pc->nKind = KVX_WBXML_PCDATA_ELEMENT;
                        pc->ptAnchor = an;
                        echo->ptData = pc;
                        if (kvxListAppend(s->ptItemList, echo) != KVX_OK)
                            kvxWbxmlDeleteItem(echo);
                    } else {
                        kvxMemFree(echo);
                        kvxMemFree(pc);
                        kvxMemFree(an);
                    }
                }
                queue_status(s);
            }
        }
        smldsUpdateSyncInit(info, ws->nSyncInfoIndex);
        info->bAccepted = 1;
    } else {
        if (!a->bNoResp)
            status_with_refs(cmdId, "Alert", "500", target_uri(it), src);
        info->bAccepted = 0;
    }
    smldsDBArea(ws, info->nDBType)->nEnabled = info->bAccepted;
    return 0;
}

uint32_t on_sync(void *, kvxWbxmlSync *s)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return 0;
    const char *src = s->ptSource ? s->ptSource->pLocURI : nullptr;
    const char *tgt = s->ptTarget ? s->ptTarget->pLocURI : nullptr;
    SyncDBInfo *info = find_info(ws, src, true);
    ws->ptCurrentDB = info;
    if (info && s->pNumberOfChanges)
        smldsDBArea(ws, info->nDBType)->nServerChanges = to_u32(s->pNumberOfChanges);
    if (!s->bNoResp)
        status_with_refs(s->pCmdID ? s->pCmdID : "", "Sync", info ? "200" : "500", tgt, src);
    return 0;
}

SyncItemInfo *new_item(smldsWorkSpace *ws, const kvxWbxmlItem *it, const char *cmdId, uint32_t noResp)
{
    auto *item = static_cast<SyncItemInfo *>(kvxMemAlloc(sizeof(SyncItemInfo)));
    if (!item)
        return nullptr;
    std::memset(item, 0, sizeof(*item));
    item->bNoResp = noResp;
    item->ptInfo = ws->ptCurrentDB;
    item->nLocalLuid = luid_from_text(target_uri(it));
    item->pServerId = smldsDup(source_uri(it));
    smldsRecordText(cmdId ? cmdId : "", 19, item->szCmdID, sizeof(item->szCmdID));
    item->nTableIndex = -1;
    if (ws->nVersion == 3) {
        item->nParentLuid = luid_from_text(it->pSourceParent);
        item->pParent = smldsDup(it->pTargetParent);
    }
    return item;
}

void items_of(kvxWbxmlAdd *rec, bool replace)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !ws->ptCurrentDB || !rec->ptItemList)
        return;
    const char *cmdName = replace ? "Replace" : "Add";
    const char *cmdId = rec->pCmdID ? rec->pCmdID : "";
    const kvxWbxmlMeta *previous = nullptr;
    void *p = nullptr;
    kvxListRewind(rec->ptItemList);
    while (kvxListNext(rec->ptItemList, &p) == KVX_OK && p) {
        auto *it = static_cast<kvxWbxmlItem *>(p);
        const kvxWbxmlMeta *meta = it->ptMeta ? it->ptMeta : rec->ptMeta ? rec->ptMeta : previous;
        previous = meta;
        for (int attempt = 0; attempt < 2; ++attempt) {
            LoResult r = large_object(ws, it, meta);
            if (r == LO_WHOLE || r == LO_LAST) {
                SyncItemInfo *item = new_item(ws, it, cmdId, rec->bNoResp);
                if (!item)
                    break;
                const char *type = meta && meta->pType ? meta->pType : (r == LO_LAST || replace) ? ws->szLoMetaType : "";
                smldsRecordText(type, 67, item->szMetaType, sizeof(item->szMetaType));
                if (r == LO_LAST) {
                    item->nDataLength = kvxBufferGetDataSize(ws->ptLoBuffer);
                    item->pData = static_cast<char *>(kvxMemAlloc(item->nDataLength + 1));
                    if (item->pData) {
                        std::memcpy(item->pData, kvxBufferGetDataAt(ws->ptLoBuffer, 0), item->nDataLength);
                        item->pData[item->nDataLength] = 0;
                    }
                    smldsLargeObjectClear(ws);
                } else if (it->ptData && it->ptData->pContent) {
                    item->nDataLength = it->ptData->nLength;
                    item->pData = static_cast<char *>(kvxMemAlloc(item->nDataLength + 1));
                    if (item->pData) {
                        std::memcpy(item->pData, it->ptData->pContent, item->nDataLength);
                        item->pData[item->nDataLength] = 0;
                    }
                }
                if (!item->pData && item->nDataLength) {
                    smldsFreeItemInfo(item);
                    break;
                }
                if (kvxListAppend(replace ? ws->ptReplaceQueue : ws->ptAddQueue, item) != KVX_OK)
                    smldsFreeItemInfo(item);
                else
                    ws->bItemsPending = 1;
            } else if (r == LO_FIRST || r == LO_MIDDLE) {
                if (!rec->bNoResp)
                    status_with_refs(cmdId, cmdName, "213", target_uri(it), source_uri(it));
                queue_alert(ws->ptCurrentDB, 8);
            } else if (r == LO_SIZE_MISMATCH) {
                if (!rec->bNoResp)
                    status_with_refs(cmdId, cmdName, "424", target_uri(it), source_uri(it));
            } else if (r == LO_NO_SIZE) {
                if (!rec->bNoResp)
                    status_with_refs(cmdId, cmdName, "411", target_uri(it), source_uri(it));
            } else if (r == LO_TOO_LARGE) {
                if (!rec->bNoResp)
                    status_with_refs(cmdId, cmdName, "413", target_uri(it), source_uri(it));
            } else if (r == LO_INTERRUPTED) {
                queue_alert(ws->ptCurrentDB, 9);
                continue;   // the state is cleared: the item again
            }
            break;
        }
    }
}

uint32_t on_add(void *, kvxWbxmlAdd *rec)
{
    items_of(rec, false);
    return 0;
}

uint32_t on_replace(void *, kvxWbxmlReplace *rec)
{
    items_of(rec, true);
    return 0;
}

uint32_t on_delete(void *, kvxWbxmlDelete *rec)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !ws->ptCurrentDB || !rec->ptItemList)
        return 0;
    void *p = nullptr;
    kvxListRewind(rec->ptItemList);
    while (kvxListNext(rec->ptItemList, &p) == KVX_OK && p) {
        SyncItemInfo *item = new_item(ws, static_cast<kvxWbxmlItem *>(p), rec->pCmdID, rec->bNoResp);
        if (!item)
            continue;
        if (kvxListAppend(ws->ptDeleteQueue, item) != KVX_OK)
            smldsFreeItemInfo(item);
        else
            ws->bItemsPending = 1;
    }
    return 0;
}

uint32_t on_get(void *, kvxWbxmlGet *g)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return 0;
    kvxWbxmlItem *it = first_item(g->ptItemList);
    if (!it) {
        kvxLogLine("ERROR : Not found GetItem");
        return 0;
    }
    const char *want = ws->nVersion == 3 ? "./devinf12" : "./devinf11";
    const char *tgt = target_uri(it);
    const char *cmdId = g->pCmdID ? g->pCmdID : "";
    if (tgt && std::strcmp(tgt, want) == 0) {
        kvxWbxmlResults *r = smldsBuildMakeResults(cmdId);
        if (r) {
            kvxWbxmlDeleteResults(ws->ptResults);
            ws->ptResults = r;
        }
        if (!g->bNoResp)
            status_with_refs(cmdId, "Get", r ? "200" : "500", tgt, nullptr);
    } else if (!g->bNoResp) {
        status_with_refs(cmdId, "Get", "404", tgt, nullptr);
    }
    return 0;
}

uint32_t on_final(void *, uint32_t final_flag)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (ws)
        ws->bFinalReceived = final_flag ? 1 : 0;
    return 0;
}

uint8_t header_class(smldsWorkSpace *ws, uint32_t code, bool chal)
{
    uint8_t c;
    switch (code) {
    case 200:
    case 212: c = 0; break;
    case 101: c = 6; break;
    case 401: c = (chal && !(ws->nServerKind == 3 && ws->bNetworkMode)) ? 12 : 2; break;
    case 407: c = 3; break;
    case 402: c = 4; break;
    case 417: c = 5; break;
    default: c = 1; break;
    }
    if (ws->nServerKind == 3) {
        switch (code) {
        case 500: c = 10; break;
        case 510: c = 11; break;
        case 513: c = 9; break;
        case 503: c = 6; break;
        case 303: c = 7; break;
        case 403: c = 8; break;
        default: break;
        }
    }
    return c;
}

void take_chal(smldsWorkSpace *ws, const kvxWbxmlMeta *chal)
{
    if (!chal || !chal->pType)
        return;
    if (std::strcmp(chal->pType, "syncml:auth-md5") == 0) {
        ws->ptRecord->nAuthType = SML_AUTH_MD5;
        uint8_t *nonce = nullptr;
        uint32_t n = 0;
        if (chal->pNextNonce && kvxBase64Decode(chal->pNextNonce, &nonce, &n) && nonce) {
            // The field holds 64 bytes: a longer nonce cannot be answered.
            if (n > sizeof(ws->ptRecord->aNonce))
                n = 0;
            std::memcpy(ws->ptRecord->aNonce, nonce, n);
            ws->ptRecord->nNonceLength = static_cast<uint8_t>(n);
        }
        kvxMemFree(nonce);
    } else if (std::strcmp(chal->pType, "syncml:auth-basic") == 0) {
        ws->ptRecord->nAuthType = SML_AUTH_BASIC;
    }
}

uint32_t on_status(void *, kvxWbxmlStatus *s)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !s->pCmd)
        return 0;
    uint32_t code = to_u32(s->pData);
    const char *cmd = s->pCmd;
    if (smldsEqualNoCase(cmd, "SyncHdr")) {
        ws->nHeaderStatus = header_class(ws, code, s->ptChal != nullptr);
        take_chal(ws, s->ptChal);
    } else if (smldsEqualNoCase(cmd, "Add") || smldsEqualNoCase(cmd, "Replace") || smldsEqualNoCase(cmd, "Delete")) {
        uint32_t msgRef = to_u32(s->pMsgRef), cmdRef = to_u32(s->pCmdRef);
        SmldsAction *act = nullptr;
        void *p = nullptr;
        kvxListRewind(ws->ptActionList);
        while (kvxListNext(ws->ptActionList, &p) == KVX_OK && p) {
            auto *a = static_cast<SmldsAction *>(p);
            if (a->nMsgID == msgRef && a->nCmdID == cmdRef) {
                act = a;
                break;
            }
        }
        if (!act) {
            kvxLogLine("ERROR : Not Found Action");
            return 0;
        }
        uint8_t cls;
        switch (code) {
        case 200: case 201: case 207: case 404: cls = 0; break;
        case 420: cls = 2; if (act->ptInfo) act->ptInfo->bDatabaseFull = 1; break;
        case 418: cls = 3; break;
        case 510: cls = 5; break;
        default: cls = 1; break;
        }
        if (ws->nServerKind == 3) {
            if (code == 211)
                cls = 1;
            else if (code == 208 || code == 213 || code == 409)
                cls = 0;
        }
        ws->nItemStatus = cls;
        if (cls == 0 && act->ptInfo) {
            SmldsDbArea *area = smldsDBArea(ws, act->ptInfo->nDBType);
            uint32_t type = 5;
            if (std::strcmp(act->szCmd, "Replace") == 0) {
                type = 6;
                ++area->nClientReplaces;
            } else if (std::strcmp(act->szCmd, "Delete") == 0) {
                type = 4;
                ++area->nClientDeletes;
            } else {
                ++area->nClientAdds;
            }
            smldsUpdateSaveMapInfo(act->ptInfo->nDBType, 0, 0, 0, act->nTableIndex, type);
        }
        kvxListRemove(ws->ptActionList, act, nullptr);
    } else if (smldsEqualNoCase(cmd, "Sync")) {
        if (ws->nServerKind == 3) {
            switch (code) {
            case 412: ws->nSyncError = 1; break;
            case 506: ws->nSyncError = 2; break;
            case 508: ws->nSyncError = 3; break;
            case 512: ws->nSyncError = 4; break;
            case 500: ws->nSyncError = 5; break;
            default: ws->nSyncError = 0; break;
            }
        }
    } else if (smldsEqualNoCase(cmd, "Alert")) {
        if (ws->nServerKind == 3) {
            ws->nAlertError = code == 406 ? 1 : code == 500 ? 2 : code == 510 ? 3 : 0;
        } else if (ws->nServerKind == 7) {
            if (code == 404)
                ws->nAlertError = 4;
            else if (code == 511)
                ws->nAlertError = 5;
        }
    }
    return 0;
}

uint32_t ignore_add(void *, kvxWbxmlAdd *) { return 0; }
uint32_t ignore_get(void *, kvxWbxmlGet *) { return 0; }
uint32_t ignore_map(void *, kvxWbxmlMap *) { return 0; }
uint32_t ignore_results(void *, kvxWbxmlResults *) { return 0; }
uint32_t ignore_exec(void *, kvxWbxmlExec *) { return 0; }
uint32_t ignore_search(void *, kvxWbxmlSearch *) { return 0; }
uint32_t ignore_atomic(void *, kvxWbxmlAtomic *) { return 0; }
uint32_t ignore_end(void *) { return 0; }
uint32_t on_end_sync(void *)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (ws)
        ws->ptCurrentDB = nullptr;
    return 0;
}

// ---- applying received items ------------------------------------------------

void item_status(SyncItemInfo *item, const char *cmd, const char *data, bool targetRef)
{
    if (item->bNoResp)
        return;
    char luid[16];
    luid_text(item->nLocalLuid, luid);
    status_with_refs(item->szCmdID, cmd, data, targetRef ? luid : nullptr, targetRef ? nullptr : item->pServerId);
}

void apply_delete(smldsWorkSpace *ws, SyncItemInfo *item)
{
    SyncDBInfo *info = item->ptInfo;
    if (!info) {
        item_status(item, "Delete", "500", true);
        return;
    }
    const char *data = "211";
    int32_t index = smldsUpdateFindMapIndexByLocalLuid(info->nDBType, item->nLocalLuid);
    if (index >= 0) {
        SmldsMapEntry e;
        smldsMapEntryRead(info->nDBType, index, &e);
        item->nPimDBLuid = e.nPimDBLuid;
        item->nAdditionType = static_cast<uint8_t>(smldsUpdateLuidKind(info->nDBType, e.nLocalLuid));
        int32_t r = smldsDBDeleteItem(info->nDBType, item);
        if (r == 0) {
            smldsUpdateSaveMapInfo(info->nDBType, 0, 0, 0, index, 9);
            data = "200";
            smldsUpdateSaveUpdateList(2, info->nDBType, item->nPimDBLuid, item->nAdditionType);
            ++smldsDBArea(ws, info->nDBType)->nServerDeletes;
        } else {
            data = r == 5 ? "211" : "500";
        }
    }
    item_status(item, "Delete", data, true);
}

// A new map entry for an item the session added to the phone.
bool map_new(SyncDBInfo *info, SyncItemInfo *item, uint32_t localLuid)
{
    int32_t index = smldsUpdateFindEmptyMapTableIndex(info->nDBType);
    if (index < 0)
        return false;
    smldsUpdateSaveMapInfo(info->nDBType, item->nParentLuid, localLuid, item->nPimDBLuid, index, 7);
    return true;
}

void apply_replace(smldsWorkSpace *ws, SyncItemInfo *item)
{
    SyncDBInfo *info = item->ptInfo;
    if (!info) {
        item_status(item, "Replace", "500", true);
        return;
    }
    int32_t index = smldsUpdateFindMapIndexByLocalLuid(info->nDBType, item->nLocalLuid);
    if (index < 0) {
        item_status(item, "Replace", "404", true);
        return;
    }
    SmldsMapEntry e;
    smldsMapEntryRead(info->nDBType, index, &e);
    item->nPimDBLuid = e.nPimDBLuid;
    item->nAdditionType = static_cast<uint8_t>(smldsUpdateLuidKind(info->nDBType, e.nLocalLuid));
    const uint32_t oldPim = e.nPimDBLuid, oldKind = item->nAdditionType;
    if (info->nDBType == SMLDS_DB_CALENDAR) {
        int32_t moved = smldsDBIsDifferentCalendarCategory(info->nDBType, item);
        if (moved == 2) {
            // Deleted and added again: the entry follows the new item.
            e.nPimDBLuid = item->nPimDBLuid;
            smldsMapEntryWrite(info->nDBType, index, &e);
            smldsUpdateSaveMapInfo(info->nDBType, 0, 0, 0, index, 8);
            smldsUpdateSaveUpdateList(2, info->nDBType, oldPim, oldKind);
            smldsUpdateSaveUpdateList(0, info->nDBType, item->nPimDBLuid, item->nAdditionType);
            ++smldsDBArea(ws, info->nDBType)->nServerReplaces;
            item_status(item, "Replace", "200", true);
            return;
        }
        if (moved == 3 || moved == 4) {
            item_status(item, "Replace", "510", true);
            return;
        }
    }
    int32_t r = smldsDBReplaceItem(info->nDBType, item);
    bool added = false;
    if (r == 5) {
        r = smldsDBAddItem(info->nDBType, item);
        added = r == 0;
    } else if (r == 1) {
        added = true;
    }
    const char *data;
    if (added) {
        SmldsMapEntry empty = {};
        smldsMapEntryWrite(info->nDBType, index, &empty);   // the old item is gone
        if (map_new(info, item, e.nLocalLuid)) {
            smldsUpdateSaveUpdateList(0, info->nDBType, item->nPimDBLuid, item->nAdditionType);
            data = "201";
        } else {
            data = "510";
        }
    } else if (r == 0) {
        smldsUpdateSaveMapInfo(info->nDBType, 0, 0, 0, index, 8);
        smldsUpdateSaveUpdateList(1, info->nDBType, item->nPimDBLuid, item->nAdditionType);
        data = "200";
    } else {
        data = r == 3 ? "420" : r == 5 ? "404" : r == 6 ? "510" : "500";
    }
    if (std::strcmp(data, "200") == 0 || std::strcmp(data, "201") == 0)
        ++smldsDBArea(ws, info->nDBType)->nServerReplaces;
    item_status(item, "Replace", data, true);
}

void apply_add(smldsWorkSpace *ws, SyncItemInfo *item)
{
    SyncDBInfo *info = item->ptInfo;
    if (!info) {
        item_status(item, "Add", "500", false);
        return;
    }
    // A full table cannot track the item: refuse it before the PIM has it.
    if (smldsUpdateFindEmptyMapTableIndex(info->nDBType) < 0) {
        item_status(item, "Add", "510", false);
        return;
    }
    int32_t r = smldsDBAddItem(info->nDBType, item);
    const char *data;
    if (r == 0) {
        uint32_t luid = smldsUpdateNextLocalLuid(info->nDBType);
        if (info->nDBType == SMLDS_DB_CALENDAR)
            luid |= (item->nAdditionType == 2 ? 0xFu : 0x1u) << 28;
        if (map_new(info, item, luid)) {
            char text[16];
            luid_text(luid, text);
            smldsBuildMakeMapItem(info, text, item->pServerId ? item->pServerId : "");
            smldsUpdateSaveUpdateList(0, info->nDBType, item->nPimDBLuid, item->nAdditionType);
            ++smldsDBArea(ws, info->nDBType)->nServerAdds;
            data = "201";
        } else {
            data = "510";
        }
    } else {
        data = r == 2 ? "500" : r == 3 ? "420" : r == 4 ? "418" : "510";
    }
    item_status(item, "Add", data, false);
}

}  // namespace

uint8_t smldsAlertCodeFromText(const char *text)
{
    if (!text)
        return 0;
    for (uint8_t i = 1; i < 12; ++i)
        if (std::strcmp(text, kAlertText[i]) == 0)
            return i;
    static const struct {
        const char *text;
        uint8_t code;
    } kAlso[] = {{"206", 2}, {"207", 4}, {"208", 5}, {"209", 6}, {"210", 7}};
    for (const auto &a : kAlso)
        if (std::strcmp(text, a.text) == 0)
            return a.code;
    return 0;
}

const char *smldsAlertCodeText(uint8_t code)
{
    return code >= 1 && code < 12 ? kAlertText[code] : "0";
}

kvxWbxmlStatus *smldsBuildMakeStatus(const char *cmdRef, const char *cmd, const char *data)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return nullptr;
    auto *s = static_cast<kvxWbxmlStatus *>(kvxMemAlloc(sizeof(kvxWbxmlStatus)));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof(*s));
    s->pCmdID = smldsNextCmdID(ws);
    s->pMsgRef = smldsDup(ws->szServerMsgID);
    s->pCmdRef = smldsDup(cmdRef ? cmdRef : "");
    s->pCmd = smldsDup(cmd);
    s->pData = smldsDup(data);
    return s;
}

void smldsGlobalCreateAction(smldsWorkSpace *ws, const char *name, SyncDBInfo *info, int32_t index)
{
    auto *a = static_cast<SmldsAction *>(kvxMemAlloc(sizeof(SmldsAction)));
    if (!a)
        return;
    std::memset(a, 0, sizeof(*a));
    a->nMsgID = ws->nMsgID;
    a->nCmdID = static_cast<uint16_t>(ws->nCmdID - 1);
    smldsRecordText(name, 19, a->szCmd, sizeof(a->szCmd));
    a->ptInfo = info;
    a->nTableIndex = index;
    if (kvxListAppend(ws->ptActionList, a) != KVX_OK)
        kvxMemFree(a);
}

void smldsLargeObjectClear(smldsWorkSpace *ws)
{
    ws->bLoInProgress = 0;
    kvxMemFree(ws->pLoSource);
    ws->pLoSource = nullptr;
    ws->nLoSize = 0;
    kvxBufferFree(ws->ptLoBuffer);
    ws->ptLoBuffer = nullptr;
}

void smldsHandleRegister(kvxWbxmlDecoderStruct *dec, bool zeroPackage)
{
    dec->pfnSyncHdr = on_sync_hdr;
    if (zeroPackage) {
        dec->pfnAlert = on_zero_alert;
        return;
    }
    dec->pfnStartSyncBody = nullptr;
    dec->pfnEndSyncBody = on_final;
    dec->pfnAlert = on_alert;
    dec->pfnStartSync = on_sync;
    dec->pfnEndSync = on_end_sync;
    dec->pfnAdd = on_add;
    dec->pfnReplace = on_replace;
    dec->pfnDelete = on_delete;
    dec->pfnGet = on_get;
    dec->pfnStatus = on_status;
    dec->pfnPut = ignore_get;
    dec->pfnResults = ignore_results;
    dec->pfnMap = ignore_map;
    dec->pfnCopy = ignore_add;
    dec->pfnMove = ignore_add;
    dec->pfnExec = ignore_exec;
    dec->pfnSearch = ignore_search;
    dec->pfnStartAtomic = ignore_atomic;
    dec->pfnEndAtomic = ignore_end;
    dec->pfnStartSequence = ignore_atomic;
    dec->pfnEndSequence = ignore_end;
}

int smldsHandleApplyNextItem()
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return 0;
    void *p = nullptr;
    if (kvxListTakeFirst(ws->ptDeleteQueue, &p) == KVX_OK && p) {
        apply_delete(ws, static_cast<SyncItemInfo *>(p));
    } else if (kvxListTakeFirst(ws->ptReplaceQueue, &p) == KVX_OK && p) {
        apply_replace(ws, static_cast<SyncItemInfo *>(p));
    } else if (kvxListTakeFirst(ws->ptAddQueue, &p) == KVX_OK && p) {
        apply_add(ws, static_cast<SyncItemInfo *>(p));
    } else {
        return 0;
    }
    smldsFreeItemInfo(p);
    return 1;
}
