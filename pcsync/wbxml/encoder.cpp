// SyncML WBXML writer: token writers, shared elements, the commands and
// the pull loop over the engine's callbacks.
#include <pcsync/kvx_log.h>
#include <pcsync/wbxml_encoder.h>

#include <cstring>

#include "trace.h"

namespace {

constexpr uint32_t OK = KVX_OK;
constexpr uint32_t MISSING = KVX_ERROR_WBXML_NOT_EXIST_TAG;

#define TRY(expr)                \
    do {                         \
        uint32_t r_ = (expr);    \
        if (r_ != OK)            \
            return r_;           \
    } while (0)

using Enc = kvxWbxmlEncoderStruct;

uint32_t tag(Enc *e, uint8_t t, bool content)
{
    return kvxWbxmlEncoderWriteTag(e, t, content);
}

uint32_t end(Enc *e)
{
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t text(Enc *e, uint8_t t, const char *s)
{
    return kvxWbxmlEncoderTextElement(e, t, s);
}

uint32_t flag(Enc *e, uint8_t t, uint32_t f)
{
    return kvxWbxmlEncoderFlagElement(e, t, f);
}

bool has_items(const kvxList *list)
{
    return kvxListCount(list) > 0;
}

template <typename T, typename Fn>
uint32_t each(kvxList *list, Fn fn)
{
    if (!list)
        return OK;
    for (kvxListNode *n = list->ptHead; n; n = n->ptNext)
        if (n->pItem)
            TRY(fn(static_cast<T *>(n->pItem)));
    return OK;
}

uint32_t write_meta(Enc *e, const kvxWbxmlMeta *m);
uint32_t write_item(Enc *e, const kvxWbxmlItem *it);

uint32_t write_source(Enc *e, const kvxWbxmlSource *s)
{
    if (!s)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderSource");
    if (!s->pLocURI)
        return MISSING;
    TRY(tag(e, KVX_SYNCML_SOURCE, true));
    TRY(text(e, KVX_SYNCML_LOCURI, s->pLocURI));
    TRY(text(e, KVX_SYNCML_LOCNAME, s->pLocName));
    return end(e);
}

uint32_t write_filter(Enc *e, const kvxWbxmlFilter *f)
{
    if (!f)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderFilter");
    if (!f->ptMeta)
        return MISSING;
    TRY(tag(e, KVX_SYNCML_FILTER, true));
    TRY(text(e, KVX_SYNCML_FILTERTYPE, f->pFilterType));
    if (f->ptField) {
        TRY(tag(e, KVX_SYNCML_FIELD, true));
        TRY(write_item(e, f->ptField));
        TRY(end(e));
    }
    if (f->ptRecord) {
        TRY(tag(e, KVX_SYNCML_RECORD, true));
        TRY(write_item(e, f->ptRecord));
        TRY(end(e));
    }
    TRY(write_meta(e, f->ptMeta));
    return end(e);
}

uint32_t write_target(Enc *e, const kvxWbxmlTarget *t)
{
    if (!t)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderTarget");
    if (!t->pLocURI)
        return MISSING;
    TRY(tag(e, KVX_SYNCML_TARGET, true));
    TRY(text(e, KVX_SYNCML_LOCURI, t->pLocURI));
    TRY(text(e, KVX_SYNCML_LOCNAME, t->pLocName));
    TRY(write_filter(e, t->ptFilter));
    return end(e);
}

uint32_t write_anchor(Enc *e, const kvxWbxmlMetaAnchor *a)
{
    if (!a)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderAnchor");
    if (!a->pNext)
        return MISSING;
    TRY(tag(e, KVX_METINF_ANCHOR, true));
    TRY(text(e, KVX_METINF_LAST, a->pLast));
    TRY(text(e, KVX_METINF_NEXT, a->pNext));
    return end(e);
}

uint32_t write_mem(Enc *e, const kvxWbxmlMetaMem *m)
{
    if (!m)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderMem");
    if (!m->pFreeMem || !m->pFreeID)
        return MISSING;
    TRY(tag(e, KVX_METINF_MEM, true));
    TRY(text(e, KVX_METINF_FREEMEM, m->pFreeMem));
    TRY(text(e, KVX_METINF_FREEID, m->pFreeID));
    TRY(text(e, KVX_METINF_SHAREDMEM, m->pSharedMem));
    return end(e);
}

uint32_t write_meta_child(Enc *e, const kvxWbxmlMeta *m, uint8_t t)
{
    switch (t) {
    case KVX_METINF_FORMAT: return text(e, t, m->pFormat);
    case KVX_METINF_TYPE: return text(e, t, m->pType);
    case KVX_METINF_MARK: return text(e, t, m->pMark);
    case KVX_METINF_SIZE: return text(e, t, m->pSize);
    case KVX_METINF_ANCHOR: return write_anchor(e, m->ptAnchor);
    case KVX_METINF_VERSION: return text(e, t, m->pVersion);
    case KVX_METINF_NEXTNONCE: return text(e, t, m->pNextNonce);
    case KVX_METINF_MAXMSGSIZE: return text(e, t, m->pMaxMsgSize);
    case KVX_METINF_MAXOBJSIZE: return text(e, t, m->pMaxObjSize);
    case KVX_METINF_EMI: return text(e, t, m->pEMI);
    case KVX_METINF_MEM: return write_mem(e, m->ptMem);
    default: return OK;
    }
}

uint32_t write_meta(Enc *e, const kvxWbxmlMeta *m)
{
    if (!m)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderMeta");
    static const uint8_t kFixed[] = {KVX_METINF_FORMAT,     KVX_METINF_TYPE,       KVX_METINF_MARK,
                                     KVX_METINF_SIZE,       KVX_METINF_ANCHOR,     KVX_METINF_VERSION,
                                     KVX_METINF_NEXTNONCE,  KVX_METINF_MAXMSGSIZE, KVX_METINF_MAXOBJSIZE,
                                     KVX_METINF_EMI,        KVX_METINF_MEM};
    TRY(tag(e, KVX_SYNCML_META, true));
    TRY(kvxWbxmlEncoderSwitchPage(e, KVX_WBXML_PAGE_METINF));
    // The children in the order they came, then any others in the fixed
    // order.
    bool done[0x20] = {};
    for (uint8_t t : m->aOrder) {
        if (!t)
            break;
        if (t < sizeof(done) && !done[t]) {
            done[t] = true;
            TRY(write_meta_child(e, m, t));
        }
    }
    for (uint8_t t : kFixed)
        if (!done[t])
            TRY(write_meta_child(e, m, t));
    TRY(kvxWbxmlEncoderSwitchPage(e, KVX_WBXML_PAGE_SYNCML));
    return end(e);
}

uint32_t write_cred(Enc *e, const kvxWbxmlCred *c)
{
    if (!c)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderCred");
    TRY(tag(e, KVX_SYNCML_CRED, true));
    TRY(write_meta(e, c->ptMeta));
    TRY(text(e, KVX_SYNCML_DATA, c->pData));
    return end(e);
}

uint32_t write_pcdata(Enc *e, const kvxWbxmlPcdata *p)
{
    if (!p)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderPcdata");
    switch (p->nKind) {
    case KVX_WBXML_PCDATA_TEXT:
        TRY(tag(e, KVX_SYNCML_DATA, true));
        TRY(kvxWbxmlEncoderWriteString(e, p->pContent ? reinterpret_cast<const char *>(p->pContent) : ""));
        return end(e);
    case KVX_WBXML_PCDATA_OPAQUE:
        TRY(tag(e, KVX_SYNCML_DATA, true));
        TRY(kvxWbxmlEncoderWriteOpaque(e, p->pContent, p->pContent ? p->nLength : 0));
        return end(e);
    case KVX_WBXML_PCDATA_ELEMENT:
        TRY(tag(e, KVX_SYNCML_DATA, true));
        TRY(kvxWbxmlEncoderSwitchPage(e, KVX_WBXML_PAGE_METINF));
        TRY(write_anchor(e, p->ptAnchor));
        TRY(kvxWbxmlEncoderSwitchPage(e, KVX_WBXML_PAGE_SYNCML));
        return end(e);
    default:
        return OK;
    }
}

uint32_t write_parent(Enc *e, uint8_t t, const char *uri)
{
    if (!uri)
        return OK;
    TRY(tag(e, t, true));
    TRY(text(e, KVX_SYNCML_LOCURI, uri));
    return end(e);
}

uint32_t write_item(Enc *e, const kvxWbxmlItem *it)
{
    if (!it)
        return OK;
    KVX_WBXML_TRACE("kvxWbxmlEncoderItem");
    TRY(tag(e, KVX_SYNCML_ITEM, true));
    TRY(write_target(e, it->ptTarget));
    TRY(write_parent(e, KVX_SYNCML_TARGETPARENT, it->pTargetParent));
    TRY(write_source(e, it->ptSource));
    TRY(write_parent(e, KVX_SYNCML_SOURCEPARENT, it->pSourceParent));
    TRY(write_meta(e, it->ptMeta));
    TRY(write_pcdata(e, it->ptData));
    TRY(flag(e, KVX_SYNCML_MOREDATA, it->bMoreData));
    return end(e);
}

uint32_t write_items(Enc *e, kvxList *items)
{
    return each<kvxWbxmlItem>(items, [&](kvxWbxmlItem *it) { return write_item(e, it); });
}

uint32_t write_texts(Enc *e, uint8_t t, kvxList *texts)
{
    return each<char>(texts, [&](char *s) { return text(e, t, s); });
}

// ---- commands: required fields first, then the element -----------------

uint32_t write_status(Enc *e, const kvxWbxmlStatus *s)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderStatus");
    if (!s->pCmdID || !s->pMsgRef || !s->pCmdRef || !s->pCmd || !s->pData)
        return MISSING;
    TRY(tag(e, KVX_SYNCML_STATUS, true));
    TRY(text(e, KVX_SYNCML_CMDID, s->pCmdID));
    TRY(text(e, KVX_SYNCML_MSGREF, s->pMsgRef));
    TRY(text(e, KVX_SYNCML_CMDREF, s->pCmdRef));
    TRY(text(e, KVX_SYNCML_CMD, s->pCmd));
    TRY(write_texts(e, KVX_SYNCML_TARGETREF, s->ptTargetRefList));
    TRY(write_texts(e, KVX_SYNCML_SOURCEREF, s->ptSourceRefList));
    TRY(write_cred(e, s->ptCred));
    if (s->ptChal) {
        TRY(tag(e, KVX_SYNCML_CHAL, true));
        TRY(write_meta(e, s->ptChal));
        TRY(end(e));
    }
    TRY(text(e, KVX_SYNCML_DATA, s->pData));
    TRY(write_items(e, s->ptItemList));
    return end(e);
}

uint32_t write_results(Enc *e, const kvxWbxmlResults *r)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderResults");
    if (!r->pCmdID || !r->pCmdRef || !has_items(r->ptItemList))
        return MISSING;
    TRY(tag(e, KVX_SYNCML_RESULTS, true));
    TRY(text(e, KVX_SYNCML_CMDID, r->pCmdID));
    TRY(text(e, KVX_SYNCML_MSGREF, r->pMsgRef));
    TRY(text(e, KVX_SYNCML_CMDREF, r->pCmdRef));
    TRY(write_meta(e, r->ptMeta));
    TRY(text(e, KVX_SYNCML_TARGETREF, r->pTargetRef));
    TRY(text(e, KVX_SYNCML_SOURCEREF, r->pSourceRef));
    TRY(write_items(e, r->ptItemList));
    return end(e);
}

uint32_t write_map(Enc *e, const kvxWbxmlMap *m)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderMap");
    if (!m->pCmdID || !m->ptTarget || !m->ptSource || !has_items(m->ptMapItemList))
        return MISSING;
    TRY(tag(e, KVX_SYNCML_MAP, true));
    TRY(text(e, KVX_SYNCML_CMDID, m->pCmdID));
    TRY(write_target(e, m->ptTarget));
    TRY(write_source(e, m->ptSource));
    TRY(write_cred(e, m->ptCred));
    TRY(write_meta(e, m->ptMeta));
    TRY(each<kvxWbxmlMapItem>(m->ptMapItemList, [&](kvxWbxmlMapItem *mi) -> uint32_t {
        TRY(tag(e, KVX_SYNCML_MAPITEM, true));
        TRY(write_target(e, mi->ptTarget));
        TRY(write_source(e, mi->ptSource));
        return end(e);
    }));
    return end(e);
}

uint32_t write_get_like(Enc *e, uint8_t t, const kvxWbxmlGet *g)
{
    KVX_WBXML_TRACE(t == KVX_SYNCML_GET ? "kvxWbxmlEncoderGet" : "kvxWbxmlEncoderPut");
    if (!g->pCmdID || !has_items(g->ptItemList))
        return MISSING;
    TRY(tag(e, t, true));
    TRY(text(e, KVX_SYNCML_CMDID, g->pCmdID));
    TRY(write_cred(e, g->ptCred));
    TRY(flag(e, KVX_SYNCML_NORESP, g->bNoResp));
    TRY(text(e, KVX_SYNCML_LANG, g->pLang));
    TRY(write_meta(e, g->ptMeta));
    TRY(write_items(e, g->ptItemList));
    return end(e);
}

uint32_t write_alert(Enc *e, const kvxWbxmlAlert *a)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderAlert");
    if (!a->pCmdID)
        return MISSING;
    TRY(tag(e, KVX_SYNCML_ALERT, true));
    TRY(text(e, KVX_SYNCML_CMDID, a->pCmdID));
    TRY(text(e, KVX_SYNCML_DATA, a->pData));
    TRY(write_cred(e, a->ptCred));
    TRY(text(e, KVX_SYNCML_CORRELATOR, a->pCorrelator));
    TRY(flag(e, KVX_SYNCML_NORESP, a->bNoResp));
    TRY(write_items(e, a->ptItemList));
    return end(e);
}

uint32_t write_search(Enc *e, const kvxWbxmlSearch *s)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderSearch");
    if (!s->pCmdID || !s->ptMeta || !s->ptData || !has_items(s->ptSourceList))
        return MISSING;
    TRY(tag(e, KVX_SYNCML_SEARCH, true));
    TRY(text(e, KVX_SYNCML_CMDID, s->pCmdID));
    TRY(flag(e, KVX_SYNCML_NORESP, s->bNoResp));
    TRY(flag(e, KVX_SYNCML_NORESULTS, s->bNoResults));
    TRY(write_cred(e, s->ptCred));
    TRY(write_target(e, s->ptTarget));
    TRY(each<kvxWbxmlSource>(s->ptSourceList, [&](kvxWbxmlSource *src) { return write_source(e, src); }));
    TRY(text(e, KVX_SYNCML_LANG, s->pLang));
    TRY(write_meta(e, s->ptMeta));
    TRY(write_pcdata(e, s->ptData));
    return end(e);
}

uint32_t write_delete(Enc *e, const kvxWbxmlDelete *d)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDelete");
    if (!d->pCmdID || !has_items(d->ptItemList))
        return MISSING;
    TRY(tag(e, KVX_SYNCML_DELETE, true));
    TRY(text(e, KVX_SYNCML_CMDID, d->pCmdID));
    TRY(flag(e, KVX_SYNCML_NORESP, d->bNoResp));
    TRY(flag(e, KVX_SYNCML_ARCHIVE, d->bArchive));
    TRY(flag(e, KVX_SYNCML_SFTDEL, d->bSftDel));
    TRY(write_cred(e, d->ptCred));
    TRY(write_meta(e, d->ptMeta));
    TRY(write_items(e, d->ptItemList));
    return end(e);
}

uint32_t write_add_like(Enc *e, uint8_t t, const kvxWbxmlAdd *a)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderAdd");
    if (!a->pCmdID || !has_items(a->ptItemList))
        return MISSING;
    TRY(tag(e, t, true));
    TRY(text(e, KVX_SYNCML_CMDID, a->pCmdID));
    TRY(flag(e, KVX_SYNCML_NORESP, a->bNoResp));
    TRY(write_cred(e, a->ptCred));
    TRY(write_meta(e, a->ptMeta));
    TRY(write_items(e, a->ptItemList));
    return end(e);
}

uint32_t write_exec(Enc *e, const kvxWbxmlExec *x)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderExec");
    if (!x->pCmdID || !x->ptItem)
        return MISSING;
    TRY(tag(e, KVX_SYNCML_EXEC, true));
    TRY(text(e, KVX_SYNCML_CMDID, x->pCmdID));
    TRY(flag(e, KVX_SYNCML_NORESP, x->bNoResp));
    TRY(write_cred(e, x->ptCred));
    TRY(write_meta(e, x->ptMeta));
    TRY(text(e, KVX_SYNCML_CORRELATOR, x->pCorrelator));
    TRY(write_item(e, x->ptItem));
    return end(e);
}

// ---- the pull loop --------------------------------------------------------

enum Kind {
    K_STATUS, K_RESULTS, K_MAP, K_PUT, K_GET, K_ALERT, K_SYNC, K_ATOMIC, K_SEQUENCE,
    K_SEARCH, K_DELETE, K_ADD, K_REPLACE, K_COPY, K_EXEC, K_MOVE,
};

const Kind kBodyKinds[] = {K_STATUS, K_RESULTS, K_MAP, K_PUT, K_GET, K_ALERT, K_SYNC, K_ATOMIC,
                           K_SEQUENCE, K_SEARCH, K_DELETE, K_ADD, K_REPLACE, K_COPY, K_EXEC, K_MOVE};
const Kind kSyncKinds[] = {K_ATOMIC, K_SEQUENCE, K_DELETE, K_ADD, K_REPLACE, K_COPY, K_MOVE};
const Kind kAtomicKinds[] = {K_MAP, K_ALERT, K_GET, K_SYNC, K_SEQUENCE, K_DELETE,
                             K_ADD, K_REPLACE, K_COPY, K_EXEC, K_MOVE};
const Kind kSequenceKinds[] = {K_MAP, K_ALERT, K_GET, K_SYNC, K_ATOMIC, K_DELETE,
                               K_ADD, K_REPLACE, K_COPY, K_EXEC, K_MOVE};

uint32_t write_kind(Enc *e, Kind k, bool &stop, int depth = -1);

template <size_t N>
uint32_t write_kinds(Enc *e, const Kind (&kinds)[N], bool &stop)
{
    for (Kind k : kinds) {
        TRY(write_kind(e, k, stop));
        if (stop)
            return OK;
    }
    return OK;
}

// Asks for records of one kind until none is left or the message is full.
// once: exactly one record is asked for (commands in the context's order);
// the kind's callback must then give one.
template <typename T, typename Write>
uint32_t pull(Enc *e, uint8_t (*get)(void *, T **, uint32_t), void (*del)(T *), bool &stop, Write write,
              bool once = false)
{
    if (!get)
        return once ? MISSING : OK;
    for (;;) {
        T *rec = nullptr;
        uint8_t full = get(e->ptUserData, &rec, kvxWbxmlEncoderGetSize(e));
        if (full) {
            del(rec);
            stop = true;
            return OK;
        }
        if (!rec)
            return once ? MISSING : OK;
        uint32_t r = write(rec);
        del(rec);
        TRY(r);
        if (stop || once)
            return OK;
    }
}

uint32_t write_ordered(Enc *e, bool &stop, int depth);

// depth < 0: kind by kind, the nested kinds of the table, each container
// kind once per level. depth >= 0: one record, its nested commands in the
// context's order.
template <typename T, size_t N>
uint32_t write_container(Enc *e, uint8_t t, uint8_t &guard, void (*start)(void *),
                         uint8_t (*get)(void *, T **, uint32_t), void (*del)(T *),
                         const Kind (&nested)[N], bool &stop,
                         uint32_t (*own_children)(Enc *, const T *), int depth)
{
    bool ordered = depth >= 0;
    if (ordered) {
        if (start)
            start(e->ptUserData);
        return pull<T>(e, get, del, stop, [&](T *rec) -> uint32_t {
            if (!rec->pCmdID)
                return MISSING;
            TRY(tag(e, t, true));
            TRY(own_children(e, rec));
            TRY(write_ordered(e, stop, depth + 1));
            return end(e);
        }, true);
    }
    if (guard)
        return OK;
    if (!start || !get)
        return OK;
    guard = 1;
    start(e->ptUserData);
    uint32_t r = pull<T>(e, get, del, stop, [&](T *rec) -> uint32_t {
        if (!rec->pCmdID)
            return MISSING;
        TRY(tag(e, t, true));
        TRY(own_children(e, rec));
        TRY(write_kinds(e, nested, stop));
        return end(e);
    });
    guard = 0;
    return r;
}

uint32_t sync_children(Enc *e, const kvxWbxmlSync *s)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderSync");
    TRY(text(e, KVX_SYNCML_CMDID, s->pCmdID));
    TRY(write_cred(e, s->ptCred));
    TRY(flag(e, KVX_SYNCML_NORESP, s->bNoResp));
    TRY(write_meta(e, s->ptMeta));
    TRY(write_target(e, s->ptTarget));
    TRY(write_source(e, s->ptSource));
    return text(e, KVX_SYNCML_NUMBEROFCHANGES, s->pNumberOfChanges);
}

uint32_t group_children(Enc *e, const kvxWbxmlAtomic *a)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderAtomic");
    TRY(text(e, KVX_SYNCML_CMDID, a->pCmdID));
    TRY(flag(e, KVX_SYNCML_NORESP, a->bNoResp));
    return write_meta(e, a->ptMeta);
}

uint32_t write_kind(Enc *e, Kind k, bool &stop, int depth)
{
    const bool once = depth >= 0;
    switch (k) {
    case K_STATUS:
        return pull<kvxWbxmlStatus>(e, e->pfnGetStatus, kvxWbxmlDeleteStatus, stop,
                                    [&](kvxWbxmlStatus *r) { return write_status(e, r); }, once);
    case K_RESULTS:
        return pull<kvxWbxmlResults>(e, e->pfnGetResults, kvxWbxmlDeleteResults, stop,
                                     [&](kvxWbxmlResults *r) { return write_results(e, r); }, once);
    case K_MAP:
        return pull<kvxWbxmlMap>(e, e->pfnGetMap, kvxWbxmlDeleteMap, stop,
                                 [&](kvxWbxmlMap *r) { return write_map(e, r); }, once);
    case K_PUT:
        return pull<kvxWbxmlPut>(e, e->pfnGetPut, kvxWbxmlDeletePut, stop,
                                 [&](kvxWbxmlPut *r) { return write_get_like(e, KVX_SYNCML_PUT, r); }, once);
    case K_GET:
        return pull<kvxWbxmlGet>(e, e->pfnGetGet, kvxWbxmlDeleteGet, stop,
                                 [&](kvxWbxmlGet *r) { return write_get_like(e, KVX_SYNCML_GET, r); }, once);
    case K_ALERT:
        return pull<kvxWbxmlAlert>(e, e->pfnGetAlert, kvxWbxmlDeleteAlert, stop,
                                   [&](kvxWbxmlAlert *r) { return write_alert(e, r); }, once);
    case K_SEARCH:
        return pull<kvxWbxmlSearch>(e, e->pfnGetSearch, kvxWbxmlDeleteSearch, stop,
                                    [&](kvxWbxmlSearch *r) { return write_search(e, r); }, once);
    case K_DELETE:
        return pull<kvxWbxmlDelete>(e, e->pfnGetDelete, kvxWbxmlDeleteDelete, stop,
                                    [&](kvxWbxmlDelete *r) { return write_delete(e, r); }, once);
    case K_ADD:
        return pull<kvxWbxmlAdd>(e, e->pfnGetAdd, kvxWbxmlDeleteAdd, stop,
                                 [&](kvxWbxmlAdd *r) { return write_add_like(e, KVX_SYNCML_ADD, r); }, once);
    case K_REPLACE:
        return pull<kvxWbxmlReplace>(e, e->pfnGetReplace, kvxWbxmlDeleteReplace, stop,
                                     [&](kvxWbxmlReplace *r) { return write_add_like(e, KVX_SYNCML_REPLACE, r); }, once);
    case K_COPY:
        return pull<kvxWbxmlCopy>(e, e->pfnGetCopy, kvxWbxmlDeleteCopy, stop,
                                  [&](kvxWbxmlCopy *r) { return write_add_like(e, KVX_SYNCML_COPY, r); }, once);
    case K_MOVE:
        return pull<kvxWbxmlMove>(e, e->pfnGetMove, kvxWbxmlDeleteMove, stop,
                                  [&](kvxWbxmlMove *r) { return write_add_like(e, KVX_SYNCML_MOVE, r); }, once);
    case K_EXEC:
        return pull<kvxWbxmlExec>(e, e->pfnGetExec, kvxWbxmlDeleteExec, stop,
                                  [&](kvxWbxmlExec *r) { return write_exec(e, r); }, once);
    case K_SYNC:
        return write_container<kvxWbxmlSync>(e, KVX_SYNCML_SYNC, e->bInSync, e->pfnStartSync, e->pfnGetSync,
                                             kvxWbxmlDeleteSync, kSyncKinds, stop, sync_children, depth);
    case K_ATOMIC:
        return write_container<kvxWbxmlAtomic>(e, KVX_SYNCML_ATOMIC, e->bInAtomic, e->pfnStartAtomic,
                                               e->pfnGetAtomic, kvxWbxmlDeleteAtomic, kAtomicKinds, stop,
                                               group_children, depth);
    case K_SEQUENCE:
        return write_container<kvxWbxmlSequence>(e, KVX_SYNCML_SEQUENCE, e->bInSequence, e->pfnStartSequence,
                                                 e->pfnGetSequence, kvxWbxmlDeleteSequence, kSequenceKinds,
                                                 stop, group_children, depth);
    }
    return OK;
}

bool kind_of(uint8_t t, Kind *k)
{
    static const struct {
        uint8_t tag;
        Kind kind;
    } kTags[] = {
        {KVX_SYNCML_STATUS, K_STATUS}, {KVX_SYNCML_RESULTS, K_RESULTS}, {KVX_SYNCML_MAP, K_MAP},
        {KVX_SYNCML_PUT, K_PUT},       {KVX_SYNCML_GET, K_GET},         {KVX_SYNCML_ALERT, K_ALERT},
        {KVX_SYNCML_SYNC, K_SYNC},     {KVX_SYNCML_ATOMIC, K_ATOMIC},   {KVX_SYNCML_SEQUENCE, K_SEQUENCE},
        {KVX_SYNCML_SEARCH, K_SEARCH}, {KVX_SYNCML_DELETE, K_DELETE},   {KVX_SYNCML_ADD, K_ADD},
        {KVX_SYNCML_REPLACE, K_REPLACE}, {KVX_SYNCML_COPY, K_COPY},     {KVX_SYNCML_EXEC, K_EXEC},
        {KVX_SYNCML_MOVE, K_MOVE},
    };
    for (const auto &m : kTags)
        if (m.tag == t) {
            *k = m.kind;
            return true;
        }
    return false;
}

// The commands of one scope (the body or an open container) in the order
// the context names them, until it names none.
uint32_t write_ordered(Enc *e, bool &stop, int depth)
{
    if (depth > KVX_WBXML_ENCODER_MAX_NESTING)
        return MISSING;
    for (;;) {
        uint8_t t = e->pfnGetNextCommand(e->ptUserData, kvxWbxmlEncoderGetSize(e));
        if (!t)
            return OK;
        Kind k;
        if (!kind_of(t, &k))
            return MISSING;
        TRY(write_kind(e, k, stop, depth));
        if (stop)
            return OK;
    }
}

uint32_t write_header(Enc *e)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderHeader");
    kvxWbxmlSyncHdr *h = nullptr;
    if (e->pfnGetSyncHdr)
        e->pfnGetSyncHdr(e->ptUserData, &h);
    if (!h || !h->pVerDTD || !h->pVerProto || !h->pSessionID || !h->pMsgID || !h->ptTarget || !h->ptSource) {
        KVX_LOGI("kvxWbxmlEncoderHeader : KVX_ERROR_WBXML_NOT_EXIST_TAG");
        kvxWbxmlDeleteSyncHdr(h);
        return MISSING;
    }
    auto write = [&]() -> uint32_t {
        TRY(tag(e, KVX_SYNCML_SYNCHDR, true));
        TRY(text(e, KVX_SYNCML_VERDTD, h->pVerDTD));
        TRY(text(e, KVX_SYNCML_VERPROTO, h->pVerProto));
        TRY(text(e, KVX_SYNCML_SESSIONID, h->pSessionID));
        TRY(text(e, KVX_SYNCML_MSGID, h->pMsgID));
        TRY(text(e, KVX_SYNCML_RESPURI, h->pRespURI));
        TRY(flag(e, KVX_SYNCML_NORESP, h->bNoResp));
        TRY(write_target(e, h->ptTarget));
        TRY(write_source(e, h->ptSource));
        TRY(write_cred(e, h->ptCred));
        TRY(write_meta(e, h->ptMeta));
        return end(e);
    };
    uint32_t r = write();
    kvxWbxmlDeleteSyncHdr(h);
    return r;
}

uint32_t write_body(Enc *e)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderBody");
    if (e->pfnStartSyncBody)
        e->pfnStartSyncBody(e->ptUserData);
    TRY(tag(e, KVX_SYNCML_SYNCBODY, true));
    bool stop = false;
    if (e->pfnGetNextCommand) {
        // The commands in the order the context keeps them.
        TRY(write_ordered(e, stop, 0));
    } else {
        for (Kind k : kBodyKinds) {
            TRY(write_kind(e, k, stop));
            if (stop) {
                if (k == K_STATUS)
                    KVX_LOGI("kvxWbxmlEncoderBody : KVX_ENCODER_MAX_SIZE");
                break;
            }
        }
    }
    uint32_t final_flag = 1;
    if (e->pfnEndSyncBody)
        e->pfnEndSyncBody(e->ptUserData, &final_flag);
    if (final_flag)
        TRY(flag(e, KVX_SYNCML_FINAL, 1));
    return end(e);
}

const char *formal_public_id(uint8_t version)
{
    switch (version) {
    case 1: return "-//SYNCML//DTD SyncML 1.0//EN";
    case 2: return "-//SYNCML//DTD SyncML 1.1//EN";
    case 3: return "-//SYNCML//DTD SyncML 1.2//EN";
    default: return nullptr;
    }
}

uint32_t write_message(Enc *e)
{
    if (!e || !e->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    const char *fpi = formal_public_id(e->nVersion);
    if (!fpi) {
        KVX_LOGI("kvxWbxmlEncoder : Not Support Version");
        return KVX_ERROR_WBXML_VERSION;
    }
    TRY(kvxWbxmlEncoderWbxmlHeader(e, 0x02, 0, KVX_WBXML_CHARSET_UTF8, fpi));
    KVX_WBXML_TRACE("kvxWbxmlEncoderSyncml");
    if (e->pfnStartSyncml)
        e->pfnStartSyncml(e->ptUserData);
    TRY(tag(e, KVX_SYNCML_SYNCML, true));
    TRY(write_header(e));
    TRY(write_body(e));
    TRY(end(e));
    if (e->pfnEndSyncml)
        e->pfnEndSyncml(e->ptUserData);
    return OK;
}

}  // namespace

extern "C" {

uint32_t kvxWbxmlEncoderStructCreate(kvxWbxmlEncoderStruct **out, void *ctx, uint8_t version)
{
    if (!out)
        return KVX_ERROR_WBXML_NO_BUFFER;
    *out = nullptr;
    auto *e = static_cast<kvxWbxmlEncoderStruct *>(kvxMemAlloc(sizeof(kvxWbxmlEncoderStruct)));
    if (!e)
        return KVX_ERROR_WBXML_NO_MEMORY;
    e->ptUserData = ctx;
    e->nVersion = version;
    uint32_t r = kvxBufferCreate(&e->ptBuffer, 1024);
    if (r != KVX_OK) {
        kvxMemFree(e);
        return r;
    }
    *out = e;
    return KVX_OK;
}

uint32_t kvxWbxmlEncoderStructInit(kvxWbxmlEncoderStruct *enc)
{
    if (!enc || !enc->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    enc->bInSync = enc->bInAtomic = enc->bInSequence = 0;
    return kvxBufferReset(enc->ptBuffer);
}

uint32_t kvxWbxmlEncoder(kvxWbxmlEncoderStruct *enc)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoder");
    uint32_t r = write_message(enc);
    if (r != KVX_OK)
        kvxPrintResult(r);
    return r;
}

uint32_t kvxWbxmlEncoderGetSize(const kvxWbxmlEncoderStruct *enc)
{
    return enc ? kvxBufferGetDataSize(enc->ptBuffer) : 0;
}

void kvxWbxmlEncoderStructDelete(kvxWbxmlEncoderStruct *enc)
{
    if (!enc)
        return;
    if (enc->ptBuffer)
        kvxBufferFree(enc->ptBuffer);
    kvxMemFree(enc);
}

uint32_t kvxWbxmlEncoderWriteByte(kvxWbxmlEncoderStruct *enc, uint8_t b)
{
    if (!enc || !enc->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    return kvxBufferAppend(enc->ptBuffer, &b, 1);
}

uint32_t kvxWbxmlEncoderWriteMbUint32(kvxWbxmlEncoderStruct *enc, uint32_t v)
{
    if (!enc || !enc->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[4 - n] = static_cast<uint8_t>(v & 0x7F) | (n ? 0x80 : 0);
        v >>= 7;
        ++n;
    } while (v);
    return kvxBufferAppend(enc->ptBuffer, bytes + 5 - n, static_cast<uint32_t>(n));
}

uint32_t kvxWbxmlEncoderWriteTag(kvxWbxmlEncoderStruct *enc, uint8_t t, int withContent)
{
    return kvxWbxmlEncoderWriteByte(enc, static_cast<uint8_t>((t & KVX_WBXML_TAG_MASK) |
                                                              (withContent ? KVX_WBXML_CONTENT_BIT : 0)));
}

uint32_t kvxWbxmlEncoderWriteEnd(kvxWbxmlEncoderStruct *enc)
{
    return kvxWbxmlEncoderWriteByte(enc, KVX_WBXML_END);
}

uint32_t kvxWbxmlEncoderSwitchPage(kvxWbxmlEncoderStruct *enc, uint8_t page)
{
    uint8_t bytes[2] = {KVX_WBXML_SWITCH_PAGE, page};
    if (!enc || !enc->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    return kvxBufferAppend(enc->ptBuffer, bytes, 2);
}

uint32_t kvxWbxmlEncoderWriteString(kvxWbxmlEncoderStruct *enc, const char *s)
{
    if (!enc || !enc->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    if (!s)
        s = "";
    TRY(kvxWbxmlEncoderWriteByte(enc, KVX_WBXML_STR_I));
    return kvxBufferAppend(enc->ptBuffer, s, static_cast<uint32_t>(std::strlen(s)) + 1);
}

uint32_t kvxWbxmlEncoderWriteOpaque(kvxWbxmlEncoderStruct *enc, const uint8_t *data, uint32_t length)
{
    TRY(kvxWbxmlEncoderWriteByte(enc, KVX_WBXML_OPAQUE));
    TRY(kvxWbxmlEncoderWriteMbUint32(enc, length));
    return kvxBufferAppend(enc->ptBuffer, data, length);
}

uint32_t kvxWbxmlEncoderWbxmlHeader(kvxWbxmlEncoderStruct *enc, uint8_t wbxmlVersion, uint32_t publicId,
                                    uint32_t charset, const char *stringTable)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderWbxmlHeader");
    uint32_t r = kvxWbxmlEncoderWriteByte(enc, wbxmlVersion);
    if (r != OK) {
        KVX_LOGI("kvxWbxmlEncoderWbxmlHeader : Error nWbxmlVersion [%d]", wbxmlVersion);
        return r;
    }
    r = kvxWbxmlEncoderWriteMbUint32(enc, publicId);
    if (r == OK && publicId == 0)
        r = kvxWbxmlEncoderWriteMbUint32(enc, 0);
    if (r == OK)
        r = kvxWbxmlEncoderWriteMbUint32(enc, charset);
    if (r != OK) {
        KVX_LOGI("kvxWbxmlEncoderWbxmlHeader : Error nPublicId [%d]", static_cast<int>(publicId));
        return r;
    }
    if (!stringTable) {
        r = kvxWbxmlEncoderWriteMbUint32(enc, 0);
        if (r != OK)
            KVX_LOGI("kvxWbxmlEncoderWbxmlHeader : Error stringtable is NULL");
        return r;
    }
    uint32_t length = static_cast<uint32_t>(std::strlen(stringTable));
    r = kvxWbxmlEncoderWriteMbUint32(enc, length);
    if (r != OK) {
        KVX_LOGI("kvxWbxmlEncoderWbxmlHeader : Error stringtable [%d]", static_cast<int>(length));
        return r;
    }
    r = kvxBufferAppend(enc->ptBuffer, stringTable, length);
    if (r != OK)
        KVX_LOGI("kvxWbxmlEncoderWbxmlHeader : Error stringtable [%s]", stringTable);
    return r;
}

uint32_t kvxWbxmlEncoderTextElement(kvxWbxmlEncoderStruct *enc, uint8_t t, const char *s)
{
    if (!s)
        return OK;
    TRY(kvxWbxmlEncoderWriteTag(enc, t, 1));
    TRY(kvxWbxmlEncoderWriteString(enc, s));
    return kvxWbxmlEncoderWriteEnd(enc);
}

uint32_t kvxWbxmlEncoderFlagElement(kvxWbxmlEncoderStruct *enc, uint8_t t, uint32_t f)
{
    if (!f)
        return OK;
    return kvxWbxmlEncoderWriteTag(enc, t, 0);
}

}  // extern "C"
