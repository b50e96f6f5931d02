#include <pcsync/kvx_buffer.h>
#include <pcsync/wbxml_tree.h>

#include <cstring>

#include "trace.h"

// On the 32-bit target every field of a record is one 32-bit word (the Meta
// record's trailing order bytes excepted).
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(kvxWbxmlPcdata) == 4 * 4);
static_assert(sizeof(kvxWbxmlMeta) == 11 * 4 + KVX_WBXML_META_CHILDREN);
static_assert(sizeof(kvxWbxmlItem) == 7 * 4);
static_assert(sizeof(kvxWbxmlSyncHdr) == 10 * 4);
static_assert(sizeof(kvxWbxmlStatus) == 10 * 4);
static_assert(sizeof(kvxWbxmlDelete) == 7 * 4);
static_assert(sizeof(kvxWbxmlSearch) == 9 * 4);
#endif

namespace {

void free_text(void *text)
{
    kvxMemFree(text);
}

void destroy_list(kvxList *list, kvxListDeleter deleter)
{
    if (list)
        kvxListDestroy(list, deleter);
}

void item_deleter(void *p)
{
    kvxWbxmlDeleteItem(static_cast<kvxWbxmlItem *>(p));
}

void map_item_deleter(void *p)
{
    kvxWbxmlDeleteMapItem(static_cast<kvxWbxmlMapItem *>(p));
}

void source_deleter(void *p)
{
    kvxWbxmlDeleteSource(static_cast<kvxWbxmlSource *>(p));
}

void delete_add_like(kvxWbxmlAdd *p)
{
    kvxMemFree(p->pCmdID);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeleteItemList(p->ptItemList);
    kvxMemFree(p);
}

void delete_get_like(kvxWbxmlGet *p)
{
    kvxMemFree(p->pCmdID);
    kvxMemFree(p->pLang);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeleteItemList(p->ptItemList);
    kvxMemFree(p);
}

void copy_text(char **dst, const char *src)
{
    if (!src)
        return;
    char *copy = kvxStrDup(src);
    if (!copy)
        return;
    kvxMemFree(*dst);
    *dst = copy;
}

}  // namespace

extern "C" {

void kvxWbxmlDeleteSource(kvxWbxmlSource *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteSource");
    kvxMemFree(p->pLocURI);
    kvxMemFree(p->pLocName);
    kvxMemFree(p);
}

void kvxWbxmlDeleteTarget(kvxWbxmlTarget *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteTarget");
    kvxMemFree(p->pLocURI);
    kvxMemFree(p->pLocName);
    kvxWbxmlDeleteFilter(p->ptFilter);
    kvxMemFree(p);
}

void kvxWbxmlDeleteFilter(kvxWbxmlFilter *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteFilter");
    kvxMemFree(p->pFilterType);
    kvxWbxmlDeleteItem(p->ptField);
    kvxWbxmlDeleteItem(p->ptRecord);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxMemFree(p);
}

void kvxWbxmlDeleteMeta(kvxWbxmlMeta *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteMeta");
    kvxMemFree(p->pType);
    kvxMemFree(p->pFormat);
    kvxMemFree(p->pMark);
    kvxMemFree(p->pSize);
    kvxMemFree(p->pNextNonce);
    kvxMemFree(p->pVersion);
    kvxMemFree(p->pMaxMsgSize);
    kvxMemFree(p->pMaxObjSize);
    kvxMemFree(p->pEMI);
    kvxWbxmlDeleteMetaMem(p->ptMem);
    kvxWbxmlDeleteMetaAnchor(p->ptAnchor);
    kvxMemFree(p);
}

void kvxWbxmlDeleteMetaMem(kvxWbxmlMetaMem *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteMetaMem");
    kvxMemFree(p->pSharedMem);
    kvxMemFree(p->pFreeMem);
    kvxMemFree(p->pFreeID);
    kvxMemFree(p);
}

void kvxWbxmlDeleteMetaAnchor(kvxWbxmlMetaAnchor *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteMetaAnchor");
    kvxMemFree(p->pLast);
    kvxMemFree(p->pNext);
    kvxMemFree(p);
}

void kvxWbxmlDeleteCred(kvxWbxmlCred *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteCred");
    kvxMemFree(p->pData);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxMemFree(p);
}

void kvxWbxmlDeletePcdata(kvxWbxmlPcdata *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeletePcdata");
    // Data is personal (contacts, messages): its length only, never its text.
    if (p->pContent)
        KVX_WBXML_TRACE("kvxWbxmlDeletePcdata : %u bytes", static_cast<unsigned>(p->nLength));
    kvxMemFree(p->pContent);
    kvxWbxmlDeleteMetaAnchor(p->ptAnchor);
    kvxMemFree(p);
}

void kvxWbxmlDeleteItem(kvxWbxmlItem *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteItem");
    kvxWbxmlDeleteTarget(p->ptTarget);
    kvxWbxmlDeleteSource(p->ptSource);
    kvxMemFree(p->pTargetParent);
    kvxMemFree(p->pSourceParent);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeletePcdata(p->ptData);
    kvxMemFree(p);
}

void kvxWbxmlDeleteMapItem(kvxWbxmlMapItem *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteMapItem");
    kvxWbxmlDeleteTarget(p->ptTarget);
    kvxWbxmlDeleteSource(p->ptSource);
    kvxMemFree(p);
}

void kvxWbxmlDeleteItemList(kvxList *list)
{
    if (!list)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteItemList");
    destroy_list(list, item_deleter);
}

void kvxWbxmlDeleteMapItemList(kvxList *list)
{
    if (!list)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteMapItemList");
    destroy_list(list, map_item_deleter);
}

void kvxWbxmlDeleteSourceList(kvxList *list)
{
    if (!list)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteSourceList");
    destroy_list(list, source_deleter);
}

void kvxWbxmlDeleteElseList(kvxList *list)
{
    if (!list)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteElseList");
    destroy_list(list, free_text);
}

void kvxWbxmlDeleteSyncHdr(kvxWbxmlSyncHdr *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteSyncHdr");
    kvxMemFree(p->pVerDTD);
    kvxMemFree(p->pVerProto);
    kvxMemFree(p->pSessionID);
    kvxMemFree(p->pMsgID);
    kvxWbxmlDeleteTarget(p->ptTarget);
    kvxWbxmlDeleteSource(p->ptSource);
    kvxMemFree(p->pRespURI);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxMemFree(p);
}

void kvxWbxmlDeleteAlert(kvxWbxmlAlert *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteAlert");
    kvxMemFree(p->pCmdID);
    kvxMemFree(p->pData);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteItemList(p->ptItemList);
    kvxMemFree(p->pCorrelator);
    kvxMemFree(p);
}

void kvxWbxmlDeleteStatus(kvxWbxmlStatus *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteStatus");
    kvxMemFree(p->pCmdID);
    kvxMemFree(p->pMsgRef);
    kvxMemFree(p->pCmdRef);
    kvxMemFree(p->pCmd);
    kvxMemFree(p->pData);
    kvxWbxmlDeleteElseList(p->ptTargetRefList);
    kvxWbxmlDeleteElseList(p->ptSourceRefList);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptChal);
    kvxWbxmlDeleteItemList(p->ptItemList);
    kvxMemFree(p);
}

void kvxWbxmlDeleteAdd(kvxWbxmlAdd *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteAdd");
    delete_add_like(p);
}

void kvxWbxmlDeleteReplace(kvxWbxmlReplace *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteReplace");
    delete_add_like(p);
}

void kvxWbxmlDeleteCopy(kvxWbxmlCopy *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteCopy");
    delete_add_like(p);
}

void kvxWbxmlDeleteMove(kvxWbxmlMove *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteMove");
    delete_add_like(p);
}

void kvxWbxmlDeleteDelete(kvxWbxmlDelete *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteDelete");
    kvxMemFree(p->pCmdID);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeleteItemList(p->ptItemList);
    kvxMemFree(p);
}

void kvxWbxmlDeleteGet(kvxWbxmlGet *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteGet");
    delete_get_like(p);
}

void kvxWbxmlDeletePut(kvxWbxmlPut *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeletePut");
    delete_get_like(p);
}

void kvxWbxmlDeleteMap(kvxWbxmlMap *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteMap");
    kvxMemFree(p->pCmdID);
    kvxWbxmlDeleteTarget(p->ptTarget);
    kvxWbxmlDeleteSource(p->ptSource);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeleteMapItemList(p->ptMapItemList);
    kvxMemFree(p);
}

void kvxWbxmlDeleteResults(kvxWbxmlResults *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteResults");
    kvxMemFree(p->pCmdID);
    kvxMemFree(p->pMsgRef);
    kvxMemFree(p->pCmdRef);
    kvxMemFree(p->pTargetRef);
    kvxMemFree(p->pSourceRef);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeleteItemList(p->ptItemList);
    kvxMemFree(p);
}

void kvxWbxmlDeleteSearch(kvxWbxmlSearch *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteSearch");
    kvxMemFree(p->pCmdID);
    kvxMemFree(p->pLang);
    kvxWbxmlDeleteTarget(p->ptTarget);
    kvxWbxmlDeleteSourceList(p->ptSourceList);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeletePcdata(p->ptData);
    kvxMemFree(p);
}

void kvxWbxmlDeleteExec(kvxWbxmlExec *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteExec");
    kvxMemFree(p->pCmdID);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeleteItem(p->ptItem);
    kvxMemFree(p->pCorrelator);
    kvxMemFree(p);
}

void kvxWbxmlDeleteSync(kvxWbxmlSync *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteSync");
    kvxMemFree(p->pCmdID);
    kvxWbxmlDeleteTarget(p->ptTarget);
    kvxWbxmlDeleteSource(p->ptSource);
    kvxMemFree(p->pNumberOfChanges);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxWbxmlDeleteCred(p->ptCred);
    kvxMemFree(p);
}

void kvxWbxmlDeleteAtomic(kvxWbxmlAtomic *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteAtomic");
    kvxMemFree(p->pCmdID);
    kvxWbxmlDeleteMeta(p->ptMeta);
    kvxMemFree(p);
}

void kvxWbxmlDeleteSequence(kvxWbxmlSequence *p)
{
    if (!p)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDeleteSequence");
    kvxMemFree(p->pCmdID);
    kvxWbxmlDeleteMeta(p->ptMeta);
    destroy_list(p->ptItemList, KVX_LIST_KEEP);
    kvxMemFree(p);
}

kvxWbxmlPcdata *kvxWbxmlNewPcdata(const char *text)
{
    if (!text)
        text = "";
    auto *p = static_cast<kvxWbxmlPcdata *>(kvxMemAlloc(sizeof(kvxWbxmlPcdata)));
    if (!p)
        return nullptr;
    size_t n = std::strlen(text);
    p->pContent = static_cast<uint8_t *>(kvxMemAlloc(n + 1));
    if (!p->pContent) {
        kvxMemFree(p);
        return nullptr;
    }
    std::memcpy(p->pContent, text, n);
    p->nLength = static_cast<uint32_t>(n);
    p->nKind = KVX_WBXML_PCDATA_TEXT;
    return p;
}

void kvxWbxmlDuplicateMetaMem(kvxWbxmlMetaMem *dst, const kvxWbxmlMetaMem *src)
{
    if (!dst || !src)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDuplicateMetaMem");
    copy_text(&dst->pSharedMem, src->pSharedMem);
    copy_text(&dst->pFreeMem, src->pFreeMem);
    copy_text(&dst->pFreeID, src->pFreeID);
}

void kvxWbxmlDuplicateMetaAnchor(kvxWbxmlMetaAnchor *dst, const kvxWbxmlMetaAnchor *src)
{
    if (!dst || !src)
        return;
    copy_text(&dst->pLast, src->pLast);
    copy_text(&dst->pNext, src->pNext);
}

void kvxWbxmlDuplicateMeta(kvxWbxmlMeta *dst, const kvxWbxmlMeta *src)
{
    if (!dst || !src)
        return;
    KVX_WBXML_TRACE("kvxWbxmlDuplicateMeta");
    copy_text(&dst->pType, src->pType);
    copy_text(&dst->pFormat, src->pFormat);
    copy_text(&dst->pMark, src->pMark);
    copy_text(&dst->pSize, src->pSize);
    copy_text(&dst->pNextNonce, src->pNextNonce);
    copy_text(&dst->pVersion, src->pVersion);
    copy_text(&dst->pMaxMsgSize, src->pMaxMsgSize);
    copy_text(&dst->pMaxObjSize, src->pMaxObjSize);
    copy_text(&dst->pEMI, src->pEMI);
    if (src->aOrder[0])
        std::memcpy(dst->aOrder, src->aOrder, sizeof(dst->aOrder));
    if (src->ptMem) {
        auto *mem = static_cast<kvxWbxmlMetaMem *>(kvxMemAlloc(sizeof(kvxWbxmlMetaMem)));
        if (mem) {
            kvxWbxmlDuplicateMetaMem(mem, src->ptMem);
            kvxWbxmlDeleteMetaMem(dst->ptMem);
            dst->ptMem = mem;
        }
    }
    if (src->ptAnchor) {
        auto *anchor = static_cast<kvxWbxmlMetaAnchor *>(kvxMemAlloc(sizeof(kvxWbxmlMetaAnchor)));
        if (anchor) {
            kvxWbxmlDuplicateMetaAnchor(anchor, src->ptAnchor);
            kvxWbxmlDeleteMetaAnchor(dst->ptAnchor);
            dst->ptAnchor = anchor;
        }
    }
}

}  // extern "C"
