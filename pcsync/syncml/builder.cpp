// Message building: the encoder's suppliers (header, Final, the queued
// commands, Syncs with the changes from the map tables, Maps) and the
// splitting of items too large for one message.
#include "syncml_internal.h"

#include <pcsync/kvx_log.h>
#include <pcsync/kvx_transport_info.h>
#include <pcsync/sml_codec.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr uint8_t kMaxCommands = 50;

template <typename T>
T *zalloc()
{
    auto *p = static_cast<T *>(kvxMemAlloc(sizeof(T)));
    if (p)
        std::memset(p, 0, sizeof(T));
    return p;
}

char *number(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", v);
    return smldsDup(text);
}

char *luid_text(uint32_t luid)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", static_cast<int32_t>(luid));
    return smldsDup(text);
}

kvxWbxmlTarget *target(const char *uri)
{
    auto *t = zalloc<kvxWbxmlTarget>();
    if (t)
        t->pLocURI = smldsDup(uri);
    return t;
}

kvxWbxmlSource *source(const char *uri)
{
    auto *s = zalloc<kvxWbxmlSource>();
    if (s)
        s->pLocURI = smldsDup(uri);
    return s;
}

kvxWbxmlItem *item(const char *targetUri, const char *sourceUri)
{
    auto *it = zalloc<kvxWbxmlItem>();
    if (!it)
        return nullptr;
    if (targetUri)
        it->ptTarget = target(targetUri);
    if (sourceUri)
        it->ptSource = source(sourceUri);
    return it;
}

kvxList *list_of(void *first)
{
    kvxList *l = nullptr;
    if (kvxListCreate(&l, nullptr) != KVX_OK)
        return nullptr;
    if (first && kvxListAppend(l, first) != KVX_OK) {
        kvxListDestroy(l, KVX_LIST_KEEP);
        return nullptr;
    }
    return l;
}

bool message_full(smldsWorkSpace *ws, uint32_t written)
{
    return uint64_t(written) + 100 > ws->nMaxMsgSize || ws->bMessageHalted || ws->nCommandCount >= kMaxCommands;
}

// ---- header and Final -----------------------------------------------------

void build_sync_hdr(void *, kvxWbxmlSyncHdr **out)
{
    *out = nullptr;
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !kvxTransportGetTransportInfo(1))
        return;
    auto *h = zalloc<kvxWbxmlSyncHdr>();
    if (!h)
        return;
    h->pVerDTD = smldsDup(ws->nVersion == 3 ? "1.2" : "1.1");
    h->pVerProto = smldsDup(ws->nVersion == 3 ? "SyncML/1.2" : "SyncML/1.1");
    h->pSessionID = smldsDup(ws->szSessionID);
    h->pMsgID = number(ws->nMsgID);
    h->ptTarget = target(ws->szTargetUri);
    h->ptSource = source(ws->szDeviceID);
    if (h->ptSource && ws->szUser[0])
        h->ptSource->pLocName = smldsDup(ws->szUser);
    h->ptMeta = zalloc<kvxWbxmlMeta>();
    if (h->ptMeta)
        h->ptMeta->pMaxMsgSize = number(ws->nMaxMsgSize);
    if (ws->nHeaderStatus != 0) {
        const SyncInfoRecord *r = ws->ptRecord;
        static const char *const kType[3] = {"syncml:auth-basic", "syncml:auth-md5", "syncml:auth-MAC"};
        // HMAC's digest covers the body and belongs in a transport header,
        // which OBEX does not carry: no Cred, the server's Chal decides.
        char *data = r->nAuthType <= 2 ? kvxAuthMakeDigestMD5(r->nAuthType, ws->szUser, ws->szPassword, r->aNonce,
                                                                r->nNonceLength, nullptr, 0)
                                       : nullptr;
        if (data) {
            h->ptCred = zalloc<kvxWbxmlCred>();
            if (h->ptCred) {
                h->ptCred->pData = data;
                h->ptCred->ptMeta = zalloc<kvxWbxmlMeta>();
                if (h->ptCred->ptMeta) {
                    h->ptCred->ptMeta->pType = smldsDup(kType[r->nAuthType]);
                    h->ptCred->ptMeta->pFormat = smldsDup("b64");
                }
            } else {
                kvxMemFree(data);
            }
        }
    }
    *out = h;
}

bool all_sent(smldsWorkSpace *ws)
{
    void *p = nullptr;
    kvxListRewind(ws->ptDBInfoList);
    while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p)
        if (!static_cast<SyncDBInfo *>(p)->bAllSent)
            return false;
    return true;
}

void build_final(void *, uint32_t *final_flag)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    *final_flag = 1;
    if (!ws)
        return;
    if (ws->bPackageTwoOpen)
        *final_flag = 0;
    else if (ws->nPhase == 1)
        *final_flag = all_sent(ws) || ws->bMessageHalted;
    else if (ws->nPhase == 2)
        *final_flag = ws->bFinalReceived;
}

// ---- queued commands --------------------------------------------------------

template <typename T>
uint8_t take_first(kvxList *list, T **out)
{
    void *p = nullptr;
    *out = nullptr;
    if (list && kvxListTakeFirst(list, &p) == KVX_OK)
        *out = static_cast<T *>(p);
    return 0;
}

uint8_t get_status(void *, kvxWbxmlStatus **out, uint32_t)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    return ws ? take_first(ws->ptStatusList, out) : (*out = nullptr, 0);
}

uint8_t get_results(void *, kvxWbxmlResults **out, uint32_t)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    *out = ws ? ws->ptResults : nullptr;
    if (ws)
        ws->ptResults = nullptr;
    return 0;
}

uint8_t get_put(void *, kvxWbxmlPut **out, uint32_t)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    *out = ws ? ws->ptPut : nullptr;
    if (ws)
        ws->ptPut = nullptr;
    return 0;
}

uint8_t get_map(void *, kvxWbxmlMap **out, uint32_t)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    *out = nullptr;
    if (!ws)
        return 0;
    take_first(ws->ptMapList, out);
    if (*out) {
        void *p = nullptr;
        kvxListRewind(ws->ptDBInfoList);
        while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p)
            if (static_cast<SyncDBInfo *>(p)->ptMap == *out)
                static_cast<SyncDBInfo *>(p)->ptMap = nullptr;
    }
    return 0;
}

uint8_t get_alert(void *, kvxWbxmlAlert **out, uint32_t)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    *out = nullptr;
    if (!ws)
        return 0;
    take_first(ws->ptAlertList, out);
    if (*out && (*out)->pData && std::strcmp((*out)->pData, "224") == 0)
        ws->bMessageHalted = 1;
    return 0;
}

// ---- Sync and its changes ---------------------------------------------------

// Databases whose Sync is already in the message being built.
kvxList *g_synced = nullptr;

bool synced(SyncDBInfo *info)
{
    void *p = nullptr;
    kvxListRewind(g_synced);
    while (g_synced && kvxListNext(g_synced, &p) == KVX_OK && p)
        if (p == info)
            return true;
    return false;
}

int32_t pending(const SyncDBInfo *info)
{
    return (info->bDatabaseFull ? 0 : info->nAddCount) + info->nReplaceCount + info->nDeleteCount;
}

uint8_t build_sync(void *, kvxWbxmlSync **out, uint32_t written)
{
    *out = nullptr;
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || ws->nPhase != 1)
        return 0;
    if (message_full(ws, written))
        return 1;
    void *p = nullptr;
    kvxListRewind(ws->ptDBInfoList);
    while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p) {
        auto *info = static_cast<SyncDBInfo *>(p);
        int32_t n = pending(info);
        if ((n == 0 && info->bAllSent) || synced(info))
            continue;
        auto *s = zalloc<kvxWbxmlSync>();
        if (!s)
            return 0;
        s->pCmdID = smldsNextCmdID(ws);
        s->ptTarget = target(info->szRemoteUri);
        s->ptSource = source(info->pLocalUri);
        s->pNumberOfChanges = number(static_cast<uint32_t>(n < 0 ? 0 : n));
        smldsDBArea(ws, info->nDBType)->nClientChanges = static_cast<uint32_t>(n < 0 ? 0 : n);
        if (n == 0)
            info->bAllSent = 1;
        ws->ptCurrentDB = info;
        if (g_synced || kvxListCreate(&g_synced, nullptr) == KVX_OK)
            kvxListAppend(g_synced, info);
        *out = s;
        return 0;
    }
    return 0;
}

enum Split { SPLIT_WHOLE = 0, SPLIT_FIRST = 1, SPLIT_MIDDLE = 2, SPLIT_NO_ROOM = 3, SPLIT_LAST = 4 };

kvxWbxmlPcdata *opaque(const char *data, uint32_t n)
{
    auto *pc = zalloc<kvxWbxmlPcdata>();
    if (!pc)
        return nullptr;
    pc->pContent = static_cast<uint8_t *>(kvxMemAlloc(n + 1));
    if (!pc->pContent) {
        kvxMemFree(pc);
        return nullptr;
    }
    std::memcpy(pc->pContent, data, n);
    pc->pContent[n] = 0;
    pc->nLength = n;
    pc->nKind = KVX_WBXML_PCDATA_OPAQUE;
    return pc;
}

// Puts the item's data (or the next chunk of the object being sent) into it.
Split split(smldsWorkSpace *ws, kvxWbxmlItem *it, char *text, uint32_t length, uint32_t written)
{
    int64_t room = int64_t(ws->nMaxMsgSize) - written - 100;
    if (ws->bLoSending) {
        uint32_t rest = ws->nLoTotal - ws->nLoSent;
        uint32_t n = room <= 0 ? 0 : rest < room ? rest : static_cast<uint32_t>(room);
        if (n == 0)
            return SPLIT_NO_ROOM;
        it->ptData = opaque(ws->pLoSendText + ws->nLoSent, n);
        ws->nLoSent += n;
        if (ws->nLoSent < ws->nLoTotal) {
            it->bMoreData = 1;
            return SPLIT_MIDDLE;
        }
        kvxMemFree(ws->pLoSendText);
        ws->pLoSendText = nullptr;
        ws->bLoSending = 0;
        ws->nLoSent = ws->nLoTotal = 0;
        return SPLIT_LAST;
    }
    if (int64_t(length) <= room) {
        it->ptData = opaque(text, length);
        kvxMemFree(text);
        return SPLIT_WHOLE;
    }
    if (room < 1024) {
        kvxMemFree(text);
        return SPLIT_NO_ROOM;
    }
    ws->bLoSending = 1;
    ws->pLoSendText = text;
    ws->nLoTotal = length;
    ws->nLoSent = static_cast<uint32_t>(room);
    it->ptData = opaque(text, ws->nLoSent);
    it->bMoreData = 1;
    return SPLIT_FIRST;
}

enum Built { BUILT_NOTHING, BUILT_COMMAND, BUILT_CHUNK, BUILT_NO_ROOM };

Built build_change(smldsWorkSpace *ws, SyncDBInfo *info, bool replace, kvxWbxmlAdd **out, uint32_t written)
{
    const uint8_t want = replace ? 2 : 1;
    int32_t &cursor = replace ? info->nReplaceCursor : info->nAddCursor;
    int32_t &count = replace ? info->nReplaceCount : info->nAddCount;
    kvxLogLine(replace ? "smldsBuildMakeReplaceItem" : "smldsBuildMakeAddItem");
    const int32_t size = static_cast<int32_t>(info->nMapTableSize > 0x7FFFFFFF ? 0x7FFFFFFF : info->nMapTableSize);
    const uint32_t own = ws->nSyncInfoIndex;
    if (cursor >= size) {
        --count;
        ++cursor;
        return BUILT_NOTHING;
    }
    for (int32_t i = cursor; i < size; ++i) {
        SmldsMapEntry e;
        smldsMapEntryRead(info->nDBType, i, &e);
        if (!e.nLocalLuid || e.aUpdateState[own] != want)
            continue;
        char *text = nullptr;
        uint32_t length = 0;
        if (!ws->bLoSending && smldsDBGetItem(info->nDBType, e.nPimDBLuid, e.nLocalLuid, &text, &length) != 0) {
            kvxLogLineFormat("ERROR : Get Item Error. LUID = %d", static_cast<int32_t>(e.nLocalLuid));
            --count;
            cursor = i + 1;
            continue;
        }
        auto *cmd = zalloc<kvxWbxmlAdd>();
        kvxWbxmlItem *it = item(nullptr, nullptr);
        if (!cmd || !it) {
            kvxMemFree(cmd);
            kvxWbxmlDeleteItem(it);
            kvxMemFree(text);
            return BUILT_NO_ROOM;
        }
        cmd->pCmdID = smldsNextCmdID(ws);
        cmd->ptMeta = zalloc<kvxWbxmlMeta>();
        if (cmd->ptMeta)
            cmd->ptMeta->pType = smldsDup(info->pContentType);
        char *luid = luid_text(e.nLocalLuid);
        it->ptSource = source(luid);
        kvxMemFree(luid);
        if (ws->nVersion == 3 && ws->nServerKind == 8) {
            it->ptMeta = zalloc<kvxWbxmlMeta>();
            if (it->ptMeta)
                it->ptMeta->pType = smldsDup(info->pContentType);
        }
        uint32_t total = ws->bLoSending ? ws->nLoTotal : length;
        Split s = split(ws, it, text, length, written);
        kvxLogLineFormat("smldsBuildMakeAddItem nLargeObjectState = %d", s);
        if (s == SPLIT_NO_ROOM) {
            kvxWbxmlDeleteItem(it);
            kvxWbxmlDeleteAdd(cmd);
            --ws->nCmdID;   // the CmdID was not used
            return BUILT_NO_ROOM;
        }
        cmd->ptItemList = list_of(it);
        if (!cmd->ptItemList)
            kvxWbxmlDeleteItem(it);
        if (s == SPLIT_FIRST && cmd->ptMeta)
            cmd->ptMeta->pSize = number(total);
        if (s == SPLIT_WHOLE || s == SPLIT_LAST) {
            smldsGlobalCreateAction(ws, replace ? "Replace" : "Add", info, i);
            --count;
            cursor = i + 1;
        } else {
            cursor = i;
        }
        *out = cmd;
        return s == SPLIT_WHOLE || s == SPLIT_LAST ? BUILT_COMMAND : BUILT_CHUNK;
    }
    kvxLogLine(replace ? "ERROR : Not Found Replace Update Item" : "ERROR : Not Found Add Update Item");
    // Nothing left to find: a count that says otherwise would keep the
    // session in this phase for ever.
    count = 0;
    cursor = size;
    return BUILT_NOTHING;
}

void maybe_all_sent(SyncDBInfo *info)
{
    if (pending(info) <= 0 && info->nAddCount <= 0 && info->nReplaceCount <= 0 && info->nDeleteCount <= 0)
        info->bAllSent = 1;
}

uint8_t supply_change(bool replace, kvxWbxmlAdd **out, uint32_t written)
{
    *out = nullptr;
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || ws->nPhase != 1 || !ws->ptCurrentDB)
        return 0;
    if (message_full(ws, written) || ws->bChunkPending)
        return 1;
    SyncDBInfo *info = ws->ptCurrentDB;
    if (!replace && info->bDatabaseFull) {
        info->nAddCount = 0;
        maybe_all_sent(info);
        return 0;
    }
    int32_t &count = replace ? info->nReplaceCount : info->nAddCount;
    if (count > 0) {
        Built b = build_change(ws, info, replace, out, written);
        if (b == BUILT_NO_ROOM)
            return 1;
        if (b == BUILT_CHUNK)
            ws->bChunkPending = 1;
        if (b == BUILT_COMMAND || b == BUILT_CHUNK || b == BUILT_NOTHING)
            ++ws->nCommandCount;
        if (*out)
            return 0;
        if (count > 0)
            return 0;
    }
    maybe_all_sent(info);
    return 0;
}

uint8_t build_add(void *, kvxWbxmlAdd **out, uint32_t written)
{
    return supply_change(false, out, written);
}

uint8_t build_replace(void *, kvxWbxmlReplace **out, uint32_t written)
{
    return supply_change(true, out, written);
}

uint8_t build_delete(void *, kvxWbxmlDelete **out, uint32_t written)
{
    *out = nullptr;
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || ws->nPhase != 1 || !ws->ptCurrentDB)
        return 0;
    if (message_full(ws, written) || ws->bChunkPending)
        return 1;
    SyncDBInfo *info = ws->ptCurrentDB;
    if (info->nDeleteCount <= 0) {
        maybe_all_sent(info);
        return 0;
    }
    const int32_t size = static_cast<int32_t>(info->nMapTableSize > 0x7FFFFFFF ? 0x7FFFFFFF : info->nMapTableSize);
    const uint32_t own = ws->nSyncInfoIndex;
    if (info->nDeleteCursor >= size) {
        ++info->nDeleteCursor;
        --info->nDeleteCount;
        ++ws->nCommandCount;
        return 0;
    }
    for (int32_t i = info->nDeleteCursor; i < size; ++i) {
        SmldsMapEntry e;
        smldsMapEntryRead(info->nDBType, i, &e);
        if (!e.aDeletedLuid[own])
            continue;
        auto *d = zalloc<kvxWbxmlDelete>();
        if (!d)
            return 1;
        d->pCmdID = smldsNextCmdID(ws);
        char *luid = luid_text(e.aDeletedLuid[own]);
        d->ptItemList = list_of(item(nullptr, luid));
        kvxMemFree(luid);
        smldsGlobalCreateAction(ws, "Delete", info, i);
        info->nDeleteCursor = i + 1;
        --info->nDeleteCount;
        ++ws->nCommandCount;
        *out = d;
        return 0;
    }
    kvxLogLine("ERROR : Not Found Delete Update Item");
    info->nDeleteCount = 0;
    info->nDeleteCursor = size;
    maybe_all_sent(info);
    return 0;
}

uint8_t none_get(void *, kvxWbxmlGet **out, uint32_t) { return *out = nullptr, 0; }
uint8_t none_add(void *, kvxWbxmlAdd **out, uint32_t) { return *out = nullptr, 0; }
uint8_t none_exec(void *, kvxWbxmlExec **out, uint32_t) { return *out = nullptr, 0; }
uint8_t none_search(void *, kvxWbxmlSearch **out, uint32_t) { return *out = nullptr, 0; }
uint8_t none_atomic(void *, kvxWbxmlAtomic **out, uint32_t) { return *out = nullptr, 0; }
void nothing(void *) {}

uint32_t encode()
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !ws->ptEncoder)
        return SMLDS_ERR_WBXML;
    kvxListDestroy(g_synced, KVX_LIST_KEEP);
    g_synced = nullptr;
    uint32_t r = kvxWbxmlEncoderStructInit(ws->ptEncoder);
    if (r == KVX_OK)
        r = kvxWbxmlEncoder(ws->ptEncoder);
    kvxListDestroy(g_synced, KVX_LIST_KEEP);
    g_synced = nullptr;
    if (r != KVX_OK) {
        kvxLogLine("ERROR : wbxml build error");
        return SMLDS_ERR_WBXML;
    }
    return 0;
}

}  // namespace

char *smldsNextCmdID(smldsWorkSpace *ws)
{
    return number(ws->nCmdID++);
}

void smldsLocalTime(char out[20])
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    smldsRecordText(text, 15, out, 20);
}

void smldsBuildRegister(kvxWbxmlEncoderStruct *enc)
{
    enc->pfnStartSyncml = nothing;
    enc->pfnEndSyncml = nothing;
    enc->pfnStartSyncBody = nothing;
    enc->pfnStartSync = nothing;
    enc->pfnStartAtomic = nothing;
    enc->pfnStartSequence = nothing;
    enc->pfnGetSyncHdr = build_sync_hdr;
    enc->pfnEndSyncBody = build_final;
    enc->pfnGetStatus = get_status;
    enc->pfnGetResults = get_results;
    enc->pfnGetMap = get_map;
    enc->pfnGetPut = get_put;
    enc->pfnGetAlert = get_alert;
    enc->pfnGetSync = build_sync;
    enc->pfnGetAdd = build_add;
    enc->pfnGetReplace = build_replace;
    enc->pfnGetDelete = build_delete;
    enc->pfnGetGet = none_get;
    enc->pfnGetCopy = none_add;
    enc->pfnGetMove = none_add;
    enc->pfnGetExec = none_exec;
    enc->pfnGetSearch = none_search;
    enc->pfnGetAtomic = none_atomic;
    enc->pfnGetSequence = none_atomic;
}

kvxWbxmlAlert *smldsBuildMakeAlert(SyncDBInfo *info, uint8_t code)
{
    kvxLogLine("smldsBuildMakeAlert");
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return nullptr;
    auto *a = zalloc<kvxWbxmlAlert>();
    if (!a)
        return nullptr;
    a->pCmdID = smldsNextCmdID(ws);
    a->pData = smldsDup(smldsAlertCodeText(code));
    kvxWbxmlItem *it = nullptr;
    char now[20];
    if (code >= 2 && code <= 7) {
        it = item(info->szRemoteUri, info->pLocalUri);
        if (it && (it->ptMeta = zalloc<kvxWbxmlMeta>()) != nullptr) {
            it->ptMeta->ptAnchor = zalloc<kvxWbxmlMetaAnchor>();
            smldsLocalTime(now);
            if (it->ptMeta->ptAnchor) {
                bool empty = code == 3 || !info->szLastAnchor[0];
                it->ptMeta->ptAnchor->pLast = smldsDup(empty ? SMLDS_EMPTY_ANCHOR : info->szLastAnchor);
                it->ptMeta->ptAnchor->pNext = smldsDup(now);
            }
            smldsRecordText(now, 19, info->szNextAnchor, sizeof(info->szNextAnchor));
            it->ptMeta->pMaxObjSize = smldsDup("4096");
            if (info->nFreeMem != 65535 || info->nFreeID != 65535) {
                it->ptMeta->ptMem = zalloc<kvxWbxmlMetaMem>();
                if (it->ptMeta->ptMem) {
                    it->ptMeta->ptMem->pFreeMem = number(info->nFreeMem);
                    it->ptMeta->ptMem->pFreeID = number(info->nFreeID);
                }
            }
        }
    } else if (code == 8 || code == 9) {
        it = item(info->szRemoteUri, info->pLocalUri);
    } else if (code == 10) {
        it = item(ws->szTargetUri, ws->szDeviceID);
    } else if (code == 11) {
        it = item(info->szRemoteUri, info->pLocalUri);
        if (it && (it->ptMeta = zalloc<kvxWbxmlMeta>()) != nullptr &&
            (it->ptMeta->ptAnchor = zalloc<kvxWbxmlMetaAnchor>()) != nullptr) {
            smldsLocalTime(now);
            it->ptMeta->ptAnchor->pLast = smldsDup(info->szLastAnchor);
            it->ptMeta->ptAnchor->pNext = smldsDup(now);
            smldsRecordText(now, 19, info->szNextAnchor, sizeof(info->szNextAnchor));
        }
    }
    if (it) {
        a->ptItemList = list_of(it);
        if (!a->ptItemList)
            kvxWbxmlDeleteItem(it);
    }
    return a;
}

namespace {

// One DevInf Item for a Put or a Results.
kvxWbxmlItem *devinf_item(smldsWorkSpace *ws)
{
    uint8_t *doc = nullptr;
    uint32_t length = 0;
    int notes = ws->ptRecord->tArea[3].nEnabled == 1;
    int utc = ws->nSelector == 0 || ws->nSelector == 3;
    if (smldsDevInfEncode(ws->nVersion, notes, utc, &doc, &length) != KVX_OK || !doc)
        return nullptr;
    kvxWbxmlItem *it = item(nullptr, ws->nVersion == 3 ? "./devinf12" : "./devinf11");
    if (it)
        it->ptData = opaque(reinterpret_cast<const char *>(doc), length);
    kvxMemFree(doc);
    return it;
}

kvxWbxmlMeta *devinf_meta()
{
    auto *m = zalloc<kvxWbxmlMeta>();
    if (m)
        m->pType = smldsDup("application/vnd.syncml-devinf+wbxml");
    return m;
}

}  // namespace

kvxWbxmlPut *smldsBuildMakePut()
{
    kvxLogLine("smldsBuildMakePut");
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return nullptr;
    auto *p = zalloc<kvxWbxmlPut>();
    if (!p)
        return nullptr;
    p->pCmdID = smldsNextCmdID(ws);
    p->ptMeta = devinf_meta();
    kvxWbxmlItem *it = devinf_item(ws);
    if (it && !(p->ptItemList = list_of(it)))
        kvxWbxmlDeleteItem(it);
    return p;
}

kvxWbxmlResults *smldsBuildMakeResults(const char *getCmdID)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return nullptr;
    auto *r = zalloc<kvxWbxmlResults>();
    if (!r)
        return nullptr;
    r->pCmdID = smldsNextCmdID(ws);
    r->pMsgRef = smldsDup(ws->szServerMsgID);
    r->pCmdRef = smldsDup(getCmdID);
    r->ptMeta = devinf_meta();
    kvxWbxmlItem *it = devinf_item(ws);
    if (it && !(r->ptItemList = list_of(it)))
        kvxWbxmlDeleteItem(it);
    return r;
}

void smldsBuildMakeMapItem(SyncDBInfo *info, const char *localLuid, const char *serverId)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return;
    if (!info->ptMap) {
        auto *m = zalloc<kvxWbxmlMap>();
        if (!m)
            return;
        m->pCmdID = smldsNextCmdID(ws);
        m->ptTarget = target(info->szRemoteUri);
        m->ptSource = source(info->pLocalUri);
        if (kvxListAppend(ws->ptMapList, m) != KVX_OK) {
            kvxWbxmlDeleteMap(m);
            return;
        }
        info->ptMap = m;
    }
    auto *mi = zalloc<kvxWbxmlMapItem>();
    if (!mi)
        return;
    mi->ptTarget = target(serverId);
    mi->ptSource = source(localLuid);
    if ((!info->ptMap->ptMapItemList && kvxListCreate(&info->ptMap->ptMapItemList, nullptr) != KVX_OK) ||
        kvxListAppend(info->ptMap->ptMapItemList, mi) != KVX_OK)
        kvxWbxmlDeleteMapItem(mi);
}

uint32_t smldsAgentBuildFirstPacket()
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return SMLDS_ERR_WBXML;
    // A rebuilt package 1 (after a challenge) starts from a fresh list.
    kvxListClear(ws->ptDBInfoList, nullptr);
    kvxListClear(ws->ptAlertList, reinterpret_cast<kvxListDeleter>(kvxWbxmlDeleteAlert));
    kvxWbxmlDeletePut(ws->ptPut);
    ws->ptPut = nullptr;
    smldsDBMakeSyncDBInfo(ws->ptDBInfoList);
    for (int i = 0; i < 3; ++i) {
        const SmldsDbArea &a = ws->ptRecord->tArea[i];
        if (a.nEnabled == 1 && a.nSyncType == 3) {
            ws->ptPut = smldsBuildMakePut();
            break;
        }
    }
    void *p = nullptr;
    kvxListRewind(ws->ptDBInfoList);
    while (kvxListNext(ws->ptDBInfoList, &p) == KVX_OK && p) {
        auto *info = static_cast<SyncDBInfo *>(p);
        kvxWbxmlAlert *a = smldsBuildMakeAlert(info, info->nSyncType);
        if (a && kvxListAppend(ws->ptAlertList, a) != KVX_OK)
            kvxWbxmlDeleteAlert(a);
    }
    return encode();
}

uint32_t smldsAgentBuildPacket()
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return SMLDS_ERR_WBXML;
    ws->nCommandCount = 0;
    ws->bMessageHalted = 0;
    ws->bChunkPending = 0;
    uint32_t r = encode();
    if (r == 0 && ws->nPhase == 1 && all_sent(ws))
        ws->nPhase = 2;
    return r;
}
