// DevInf 1.1 and 1.2 documents, written with the encoder's token writers
// into a private encoder.
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/wbxml_devinf.h>

#include <cstdio>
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

template <size_t N>
bool empty(const char (&field)[N])
{
    return field[0] == 0;
}

// An inline field as STR_I, bounded by its size even when the engine
// filled it to the last byte.
template <size_t N>
uint32_t field(Enc *e, uint8_t tag, const char (&value)[N])
{
    size_t n = strnlen(value, N);
    TRY(kvxWbxmlEncoderWriteTag(e, tag, 1));
    TRY(kvxWbxmlEncoderWriteByte(e, KVX_WBXML_STR_I));
    TRY(kvxBufferAppend(e->ptBuffer, value, static_cast<uint32_t>(n)));
    TRY(kvxWbxmlEncoderWriteByte(e, 0));
    return kvxWbxmlEncoderWriteEnd(e);
}

template <size_t N>
uint32_t field_if(Enc *e, uint8_t tag, const char (&value)[N])
{
    return empty(value) ? OK : field(e, tag, value);
}

uint32_t texts(Enc *e, uint8_t tag, kvxList *list)
{
    if (!list)
        return OK;
    for (kvxListNode *n = list->ptHead; n; n = n->ptNext)
        if (n->pItem)
            TRY(kvxWbxmlEncoderTextElement(e, tag, static_cast<const char *>(n->pItem)));
    return OK;
}

template <typename T, typename Fn>
uint32_t each(kvxList *list, Fn fn)
{
    if (!list)
        return OK;
    for (kvxListNode *n = list->ptHead; n; n = n->ptNext)
        if (n->pItem)
            TRY(fn(static_cast<const T *>(n->pItem)));
    return OK;
}

uint32_t flag(Enc *e, uint8_t tag, uint32_t set)
{
    return kvxWbxmlEncoderFlagElement(e, tag, set);
}

// Each non-zero byte up to the first zero is one SyncType: the engine's
// alert code minus 1 (2 two-way gives "1" ... 7 refresh from server "6").
uint32_t sync_cap(Enc *e, const uint8_t (&cap)[20])
{
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_SYNCCAP, 1));
    for (uint8_t code : cap) {
        if (code == 0)
            break;
        char digits[4];
        std::snprintf(digits, sizeof(digits), "%u", static_cast<unsigned>(code - 1));
        TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_SYNCTYPE, digits));
    }
    return kvxWbxmlEncoderWriteEnd(e);
}

template <typename DS>
uint32_t rx_tx_lists(Enc *e, const kvxWbxmlDevinfRxTx &pref, const kvxWbxmlDevinfRxTx (&list)[KVX_DEVINF_MAX_RXTX],
                     uint8_t pref_tag, uint8_t tag)
{
    TRY(kvxWbxmlEncoderDevinfRxTx(e, &pref, pref_tag));
    for (const kvxWbxmlDevinfRxTx &x : list) {
        if (empty(x.szCTType) && empty(x.szVerCT))
            break;
        TRY(kvxWbxmlEncoderDevinfRxTx(e, &x, tag));
    }
    return OK;
}

template <typename DS>
uint32_t ds_mem(Enc *e, const DS *ds)
{
    if (!ds->bSharedMem && empty(ds->szMaxMem) && empty(ds->szMaxID))
        return OK;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_DSMEM, 1));
    TRY(flag(e, KVX_DEVINF_SHAREDMEM, ds->bSharedMem));
    TRY(field_if(e, KVX_DEVINF_MAXMEM, ds->szMaxMem));
    TRY(field_if(e, KVX_DEVINF_MAXID, ds->szMaxID));
    return kvxWbxmlEncoderWriteEnd(e);
}

template <typename DS>
bool data_store_complete(const DS *ds)
{
    return !empty(ds->szSourceRef) && !empty(ds->tRxPref.szCTType) && !empty(ds->tTxPref.szCTType) &&
           ds->szSyncCap[0] != 0;
}

template <typename Record>
uint32_t device(Enc *e, const Record *rec, uint32_t public_id, const char *fpi)
{
    TRY(kvxWbxmlEncoderWbxmlHeader(e, 0x02, public_id, KVX_WBXML_CHARSET_UTF8, fpi));
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_DEVINF, 1));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_VERDTD, rec->pVerDTD));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_MAN, rec->pMan));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_MOD, rec->pMod));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_OEM, rec->pOEM));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_FWV, rec->pFwV));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_SWV, rec->pSwV));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_HWV, rec->pHwV));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_DEVID, rec->pDevID));
    TRY(kvxWbxmlEncoderTextElement(e, KVX_DEVINF_DEVTYP, rec->pDevTyp));
    // The DevInf DTD's order: UTC, SupportLargeObjs, SupportNumberOfChanges.
    TRY(flag(e, KVX_DEVINF_UTC, rec->bUTC));
    TRY(flag(e, KVX_DEVINF_SUPPORTLARGEOBJS, rec->bSupportLargeObjs));
    return flag(e, KVX_DEVINF_SUPPORTNUMBEROFCHANGES, rec->bSupportNumberOfChanges);
}

uint32_t exts(Enc *e, kvxList *list)
{
    return each<kvxWbxmlDevinfExt>(list, [&](const kvxWbxmlDevinfExt *x) { return kvxWbxmlEncoderDevinfExt(e, x); });
}

uint32_t write11(Enc *e, const kvxWbxmlDevinf11 *rec)
{
    if (!rec->pVerDTD || !rec->pDevID || !rec->pDevTyp || empty(rec->tDataStore[0].szSourceRef))
        return MISSING;
    TRY(device(e, rec, KVX_WBXML_PUBID_DEVINF11, "-//SYNCML//DTD DevInf 1.1//EN"));
    for (const kvxWbxmlDevinfDataStore &ds : rec->tDataStore) {
        if (empty(ds.szSourceRef) && empty(ds.szDisplayName))
            break;
        TRY(kvxWbxmlEncoderDevinfDataStore(e, &ds));
    }
    TRY(kvxWbxmlEncoderDevinfCtCap(e, rec->tCtCap));
    TRY(exts(e, rec->ptExtList));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t write12(Enc *e, const kvxWbxmlDevinf12 *rec)
{
    if (!rec->pVerDTD || !rec->pMan || !rec->pMod || !rec->pFwV || !rec->pHwV || !rec->pDevID || !rec->pDevTyp ||
        empty(rec->tDataStore[0].szSourceRef))
        return MISSING;
    // 0x1203 is DevInf 1.2's own public identifier (0x1201 names SyncML 1.2).
    TRY(device(e, rec, KVX_WBXML_PUBID_DEVINF12, "-//SYNCML//DTD DevInf 1.2//EN"));
    for (const kvxWbxmlDevinfDataStore12 &ds : rec->tDataStore) {
        if (empty(ds.szSourceRef))
            break;
        TRY(kvxWbxmlEncoderDevinfDataStore12(e, &ds));
    }
    TRY(exts(e, rec->ptExtList));
    return kvxWbxmlEncoderWriteEnd(e);
}

template <typename Record, typename Write>
uint32_t document(Record *rec, uint8_t **out, uint32_t *out_length, Write write, void (*del)(Record *))
{
    if (out)
        *out = nullptr;
    if (out_length)
        *out_length = 0;
    uint32_t r = MISSING;
    kvxWbxmlEncoderStruct *e = nullptr;
    if (rec && out && out_length) {
        r = kvxWbxmlEncoderStructCreate(&e, nullptr, 1);
        if (r == OK)
            r = kvxWbxmlEncoderStructInit(e);
        if (r == OK)
            r = write(e, rec);
        if (r == OK) {
            uint32_t n = kvxWbxmlEncoderGetSize(e);
            auto *block = static_cast<uint8_t *>(kvxMemAlloc(static_cast<size_t>(n) + 1));
            if (!block) {
                r = KVX_ERROR_WBXML_NO_MEMORY;
            } else {
                std::memcpy(block, kvxBufferGetDataAt(e->ptBuffer, 0), n);
                *out = block;
                *out_length = n;
            }
        }
    }
    kvxWbxmlEncoderStructDelete(e);
    del(rec);
    if (r != OK)
        kvxPrintResult(r);
    return r;
}

void free_text(void *p)
{
    kvxMemFree(p);
}

void destroy(kvxList *list, kvxListDeleter deleter)
{
    if (list)
        kvxListDestroy(list, deleter);
}

void param_deleter(void *p)
{
    kvxWbxmlDeleteDevinfProParam12(static_cast<kvxWbxmlDevinfPropParam12 *>(p));
}

void filtercap_deleter(void *p)
{
    kvxWbxmlDeleteDevinffiltercap12(static_cast<kvxWbxmlDevinfFilterCap12 *>(p));
}

void ext_deleter(void *p)
{
    kvxWbxmlDeleteDevinfExt(static_cast<kvxWbxmlDevinfExt *>(p));
}

template <typename Record>
void delete_device_texts(Record *rec)
{
    kvxMemFree(rec->pVerDTD);
    kvxMemFree(rec->pMan);
    kvxMemFree(rec->pMod);
    kvxMemFree(rec->pOEM);
    kvxMemFree(rec->pFwV);
    kvxMemFree(rec->pSwV);
    kvxMemFree(rec->pHwV);
    kvxMemFree(rec->pDevID);
    kvxMemFree(rec->pDevTyp);
}

}  // namespace

extern "C" {

uint32_t kvxWbxmlEncoderDevinfRxTx(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfRxTx *x, uint8_t tag)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfRxTx");
    if (!x || empty(x->szCTType) || empty(x->szVerCT))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, tag, 1));
    TRY(field(e, KVX_DEVINF_CTTYPE, x->szCTType));
    TRY(field(e, KVX_DEVINF_VERCT, x->szVerCT));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfDataStore(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfDataStore *ds)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfDataStore");
    if (!ds || !data_store_complete(ds))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_DATASTORE, 1));
    TRY(field(e, KVX_DEVINF_SOURCEREF, ds->szSourceRef));
    TRY(field_if(e, KVX_DEVINF_DISPLAYNAME, ds->szDisplayName));
    TRY(field_if(e, KVX_DEVINF_MAXGUIDSIZE, ds->szMaxGUIDSize));
    TRY(rx_tx_lists<kvxWbxmlDevinfDataStore>(e, ds->tRxPref, ds->tRx, KVX_DEVINF_RX_PREF, KVX_DEVINF_RX));
    TRY(rx_tx_lists<kvxWbxmlDevinfDataStore>(e, ds->tTxPref, ds->tTx, KVX_DEVINF_TX_PREF, KVX_DEVINF_TX));
    TRY(ds_mem(e, ds));
    TRY(sync_cap(e, ds->szSyncCap));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfDataStore12(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfDataStore12 *ds)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfDataStore12");
    if (!ds || !data_store_complete(ds))
        return MISSING;
    // A store with no capability at all (plain notes) writes no CTCap, as
    // DevInf 1.2 allows; a CTCap half filled in is still refused.
    const kvxWbxmlDevinfCtCap12 &cap = ds->tCtCap;
    const bool no_ctcap = empty(cap.szCTType) && empty(cap.szVerCT) && empty(cap.tProperty[0].szPropName);
    if (!no_ctcap && empty(cap.szCTType))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_DATASTORE, 1));
    TRY(field(e, KVX_DEVINF_SOURCEREF, ds->szSourceRef));
    TRY(field_if(e, KVX_DEVINF_DISPLAYNAME, ds->szDisplayName));
    TRY(field_if(e, KVX_DEVINF_MAXGUIDSIZE, ds->szMaxGUIDSize));
    TRY(flag(e, KVX_DEVINF_SUPPORTHIERARCHICALSYNC, ds->bSupportHierarchicalSync));
    TRY(rx_tx_lists<kvxWbxmlDevinfDataStore12>(e, ds->tRxPref, ds->tRx, KVX_DEVINF_RX_PREF, KVX_DEVINF_RX));
    TRY(rx_tx_lists<kvxWbxmlDevinfDataStore12>(e, ds->tTxPref, ds->tTx, KVX_DEVINF_TX_PREF, KVX_DEVINF_TX));
    if (!no_ctcap)
        TRY(kvxWbxmlEncoderDevinfCtCap12(e, &ds->tCtCap));
    TRY(ds_mem(e, ds));
    TRY(sync_cap(e, ds->szSyncCap));
    TRY(each<kvxWbxmlDevinfRxTx>(ds->ptFilterRxList, [&](const kvxWbxmlDevinfRxTx *x) {
        return kvxWbxmlEncoderDevinfRxTx(e, x, KVX_DEVINF_FILTER_RX);
    }));
    TRY(each<kvxWbxmlDevinfFilterCap12>(ds->ptFilterCapList, [&](const kvxWbxmlDevinfFilterCap12 *c) {
        return kvxWbxmlEncoderDevinfFilterCap12(e, c);
    }));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfCtCap(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfCtCapEntry *table)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfCtCap");
    static const uint8_t tags[] = {0, KVX_DEVINF_CTTYPE, KVX_DEVINF_PROPNAME, KVX_DEVINF_VALENUM,
                                   KVX_DEVINF_PARAMNAME, KVX_DEVINF_DATATYPE, KVX_DEVINF_SIZE};
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_CTCAP, 1));
    for (int i = 0; table && i < KVX_DEVINF_MAX_CTCAP_ENTRIES && table[i].nKind != KVX_DEVINF_CTCAP_END; ++i) {
        int32_t kind = table[i].nKind;
        if (kind < KVX_DEVINF_CTCAP_CTTYPE || kind > KVX_DEVINF_CTCAP_SIZE)
            continue;
        TRY(field(e, tags[kind], table[i].szValue));
    }
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfCtCap12(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfCtCap12 *c)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfCtCap12");
    if (!c || empty(c->szCTType) || empty(c->szVerCT) || empty(c->tProperty[0].szPropName))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_CTCAP, 1));
    TRY(field(e, KVX_DEVINF_CTTYPE, c->szCTType));
    TRY(field(e, KVX_DEVINF_VERCT, c->szVerCT));
    TRY(flag(e, KVX_DEVINF_FIELDLEVEL, c->bFieldLevel));
    for (const kvxWbxmlDevinfProperty12 &p : c->tProperty) {
        if (empty(p.szPropName))
            break;
        TRY(kvxWbxmlEncoderDevinfProperty12(e, &p));
    }
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfProperty12(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfProperty12 *p)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfProperty12");
    if (!p || empty(p->szPropName))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_PROPERTY, 1));
    TRY(field(e, KVX_DEVINF_PROPNAME, p->szPropName));
    TRY(field_if(e, KVX_DEVINF_DISPLAYNAME, p->szDisplayName));
    TRY(field_if(e, KVX_DEVINF_DATATYPE, p->szDataType));
    TRY(field_if(e, KVX_DEVINF_MAXOCCUR, p->szMaxOccur));
    TRY(field_if(e, KVX_DEVINF_SIZE, p->szMaxSize));
    TRY(flag(e, KVX_DEVINF_NOTRUNCATE, p->bNoTruncate));
    TRY(texts(e, KVX_DEVINF_VALENUM, p->ptValEnumList));
    TRY(each<kvxWbxmlDevinfPropParam12>(p->ptPropParamList, [&](const kvxWbxmlDevinfPropParam12 *pp) {
        return kvxWbxmlEncoderDevinfProparam12(e, pp);
    }));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfProparam12(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfPropParam12 *p)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfProparam12");
    if (!p || empty(p->szParamName))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_PROPPARAM, 1));
    TRY(field(e, KVX_DEVINF_PARAMNAME, p->szParamName));
    TRY(field_if(e, KVX_DEVINF_DISPLAYNAME, p->szDisplayName));
    TRY(field_if(e, KVX_DEVINF_DATATYPE, p->szDataType));
    TRY(texts(e, KVX_DEVINF_VALENUM, p->ptValEnumList));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfFilterCap12(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfFilterCap12 *c)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfFilterCap12");
    if (!c || empty(c->szCTType) || empty(c->szVerCT))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_FILTERCAP, 1));
    TRY(field(e, KVX_DEVINF_CTTYPE, c->szCTType));
    TRY(field(e, KVX_DEVINF_VERCT, c->szVerCT));
    TRY(texts(e, KVX_DEVINF_FILTERKEYWORD, c->ptFilterKeywordList));
    TRY(texts(e, KVX_DEVINF_PROPNAME, c->ptPropNameList));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinfExt(kvxWbxmlEncoderStruct *e, const kvxWbxmlDevinfExt *x)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinfExt");
    if (!x || empty(x->szXNam))
        return MISSING;
    TRY(kvxWbxmlEncoderWriteTag(e, KVX_DEVINF_EXT, 1));
    TRY(field(e, KVX_DEVINF_XNAM, x->szXNam));
    TRY(texts(e, KVX_DEVINF_XVAL, x->ptXValList));
    return kvxWbxmlEncoderWriteEnd(e);
}

uint32_t kvxWbxmlEncoderDevinf(kvxWbxmlDevinf11 *rec, uint8_t **out, uint32_t *outLength)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinf");
    return document(rec, out, outLength, write11, kvxWbxmlDeleteDevinf11);
}

uint32_t kvxWbxmlEncoderDevinf12(kvxWbxmlDevinf12 *rec, uint8_t **out, uint32_t *outLength)
{
    KVX_WBXML_TRACE("kvxWbxmlEncoderDevinf12");
    return document(rec, out, outLength, write12, kvxWbxmlDeleteDevinf12);
}

void kvxWbxmlDeleteDevinfExt(kvxWbxmlDevinfExt *x)
{
    if (!x)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinfExt");
    destroy(x->ptXValList, free_text);
    kvxMemFree(x);
}

void kvxWbxmlDeleteDevinfProParam12(kvxWbxmlDevinfPropParam12 *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinfProParam12");
    destroy(p->ptValEnumList, free_text);
    kvxMemFree(p);
}

void kvxWbxmlDeleteDevinffiltercap12(kvxWbxmlDevinfFilterCap12 *c)
{
    if (!c)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinffiltercap12");
    destroy(c->ptFilterKeywordList, free_text);
    destroy(c->ptPropNameList, free_text);
    kvxMemFree(c);
}

void kvxWbxmlDeleteDevinfProperty12(kvxWbxmlDevinfProperty12 *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinfProperty12");
    destroy(p->ptValEnumList, free_text);
    destroy(p->ptPropParamList, param_deleter);
    p->ptValEnumList = p->ptPropParamList = nullptr;
}

// Every property, also those after the first empty PropName: their
// lists would leak otherwise.
void kvxWbxmlDeleteDevinfCtCap12(kvxWbxmlDevinfCtCap12 *c)
{
    if (!c)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinfCtCap12");
    for (kvxWbxmlDevinfProperty12 &p : c->tProperty)
        kvxWbxmlDeleteDevinfProperty12(&p);
}

void kvxWbxmlDeleteDevinfDataStore12(kvxWbxmlDevinfDataStore12 *ds)
{
    if (!ds)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinfDataStore12");
    kvxWbxmlDeleteDevinfCtCap12(&ds->tCtCap);
    destroy(ds->ptFilterRxList, free_text);
    destroy(ds->ptFilterCapList, filtercap_deleter);
    ds->ptFilterRxList = ds->ptFilterCapList = nullptr;
}

void kvxWbxmlDeleteDevinf11(kvxWbxmlDevinf11 *rec)
{
    if (!rec)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinf11");
    delete_device_texts(rec);
    destroy(rec->ptExtList, ext_deleter);
    kvxMemFree(rec);
}

// Every data store, also those after the first empty SourceRef.
void kvxWbxmlDeleteDevinf12(kvxWbxmlDevinf12 *rec)
{
    if (!rec)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDevinf12");
    delete_device_texts(rec);
    for (kvxWbxmlDevinfDataStore12 &ds : rec->tDataStore)
        kvxWbxmlDeleteDevinfDataStore12(&ds);
    destroy(rec->ptExtList, ext_deleter);
    kvxMemFree(rec);
}

}  // extern "C"
