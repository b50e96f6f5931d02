/* The SyncML element tree: one record per SyncML element that carries
 * data. Texts are zero-terminated heap strings owned by their record;
 * flags are 1 when the empty marker element is present; lists are
 * kvxLists owned by their record. Freeing a record frees its subtree. */
#ifndef PCSYNC_WBXML_TREE_H
#define PCSYNC_WBXML_TREE_H

#include <stdint.h>

#include <pcsync/kvx_list.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KVX_WBXML_PCDATA_TEXT = 0,
    KVX_WBXML_PCDATA_OPAQUE = 1,
    KVX_WBXML_PCDATA_ELEMENT = 2,
};

#define KVX_WBXML_META_CHILDREN 12

typedef struct kvxWbxmlMetaAnchor {
    char *pLast;
    char *pNext;
} kvxWbxmlMetaAnchor;

typedef struct kvxWbxmlMetaMem {
    char *pSharedMem;
    char *pFreeMem;
    char *pFreeID;
} kvxWbxmlMetaMem;

typedef struct kvxWbxmlMeta {
    char *pType;
    char *pFormat;
    char *pMark;
    char *pSize;
    char *pNextNonce;
    char *pVersion;
    char *pMaxMsgSize;
    char *pMaxObjSize;
    char *pEMI;
    kvxWbxmlMetaMem *ptMem;
    kvxWbxmlMetaAnchor *ptAnchor;
    /* MetInf tags of the children in the order they came, 0 after the last
     * (all 0: none recorded); the encoder writes them in this order. */
    uint8_t aOrder[KVX_WBXML_META_CHILDREN];
} kvxWbxmlMeta;

typedef struct kvxWbxmlPcdata {
    uint8_t *pContent;   /* always followed by one zero byte */
    uint32_t nLength;    /* not counting that zero */
    uint32_t nKind;      /* KVX_WBXML_PCDATA_* */
    kvxWbxmlMetaAnchor *ptAnchor;   /* kind 2 on the way out */
} kvxWbxmlPcdata;

typedef struct kvxWbxmlSource {
    char *pLocURI;
    char *pLocName;
} kvxWbxmlSource;

struct kvxWbxmlFilter;

typedef struct kvxWbxmlTarget {
    char *pLocURI;
    char *pLocName;
    struct kvxWbxmlFilter *ptFilter;
} kvxWbxmlTarget;

typedef struct kvxWbxmlItem {
    kvxWbxmlTarget *ptTarget;
    kvxWbxmlSource *ptSource;
    char *pTargetParent;
    char *pSourceParent;
    uint32_t bMoreData;
    kvxWbxmlMeta *ptMeta;
    kvxWbxmlPcdata *ptData;
} kvxWbxmlItem;

typedef struct kvxWbxmlFilter {
    char *pFilterType;
    kvxWbxmlItem *ptField;
    kvxWbxmlItem *ptRecord;
    kvxWbxmlMeta *ptMeta;
} kvxWbxmlFilter;

typedef struct kvxWbxmlCred {
    char *pData;
    kvxWbxmlMeta *ptMeta;
} kvxWbxmlCred;

typedef struct kvxWbxmlMapItem {
    kvxWbxmlTarget *ptTarget;
    kvxWbxmlSource *ptSource;
} kvxWbxmlMapItem;

typedef struct kvxWbxmlSyncHdr {
    char *pVerDTD;
    char *pVerProto;
    char *pSessionID;
    char *pMsgID;
    kvxWbxmlTarget *ptTarget;
    kvxWbxmlSource *ptSource;
    char *pRespURI;
    uint32_t bNoResp;
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptMeta;
} kvxWbxmlSyncHdr;

typedef struct kvxWbxmlAlert {
    char *pCmdID;
    uint32_t bNoResp;
    char *pData;
    kvxWbxmlCred *ptCred;
    kvxList *ptItemList;
    char *pCorrelator;
} kvxWbxmlAlert;

typedef struct kvxWbxmlStatus {
    char *pCmdID;
    char *pMsgRef;
    char *pCmdRef;
    char *pCmd;
    char *pData;
    kvxList *ptTargetRefList;   /* of text */
    kvxList *ptSourceRefList;   /* of text */
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptChal;       /* the Meta inside Chal */
    kvxList *ptItemList;
} kvxWbxmlStatus;

/* Add, Replace, Copy and Move share one layout. */
typedef struct kvxWbxmlAdd {
    char *pCmdID;
    uint32_t bNoResp;
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptMeta;
    kvxList *ptItemList;
} kvxWbxmlAdd;
typedef kvxWbxmlAdd kvxWbxmlReplace;
typedef kvxWbxmlAdd kvxWbxmlCopy;
typedef kvxWbxmlAdd kvxWbxmlMove;

typedef struct kvxWbxmlDelete {
    char *pCmdID;
    uint32_t bNoResp;
    uint32_t bArchive;
    uint32_t bSftDel;
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptMeta;
    kvxList *ptItemList;
} kvxWbxmlDelete;

typedef struct kvxWbxmlGet {
    char *pCmdID;
    uint32_t bNoResp;
    char *pLang;
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptMeta;
    kvxList *ptItemList;
} kvxWbxmlGet;
typedef kvxWbxmlGet kvxWbxmlPut;

typedef struct kvxWbxmlMap {
    char *pCmdID;
    kvxWbxmlTarget *ptTarget;
    kvxWbxmlSource *ptSource;
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptMeta;
    kvxList *ptMapItemList;
} kvxWbxmlMap;

typedef struct kvxWbxmlResults {
    char *pCmdID;
    char *pMsgRef;
    char *pCmdRef;
    char *pTargetRef;
    char *pSourceRef;
    kvxWbxmlMeta *ptMeta;
    kvxList *ptItemList;
} kvxWbxmlResults;

typedef struct kvxWbxmlSearch {
    char *pCmdID;
    uint32_t bNoResp;
    uint32_t bNoResults;
    char *pLang;
    kvxWbxmlTarget *ptTarget;
    kvxList *ptSourceList;
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptMeta;
    kvxWbxmlPcdata *ptData;
} kvxWbxmlSearch;

typedef struct kvxWbxmlExec {
    char *pCmdID;
    uint32_t bNoResp;
    kvxWbxmlCred *ptCred;
    kvxWbxmlMeta *ptMeta;
    kvxWbxmlItem *ptItem;
    char *pCorrelator;
} kvxWbxmlExec;

typedef struct kvxWbxmlSync {
    char *pCmdID;
    uint32_t bNoResp;
    kvxWbxmlTarget *ptTarget;
    kvxWbxmlSource *ptSource;
    char *pNumberOfChanges;
    kvxWbxmlMeta *ptMeta;
    kvxWbxmlCred *ptCred;
} kvxWbxmlSync;

/* ptItemList: nested command records held by some other owner; the
 * codec never reads or fills it. */
typedef struct kvxWbxmlAtomic {
    char *pCmdID;
    uint32_t bNoResp;
    kvxWbxmlMeta *ptMeta;
    kvxList *ptItemList;
} kvxWbxmlAtomic;
typedef kvxWbxmlAtomic kvxWbxmlSequence;

void kvxWbxmlDeleteSource(kvxWbxmlSource *p);
void kvxWbxmlDeleteTarget(kvxWbxmlTarget *p);
void kvxWbxmlDeleteFilter(kvxWbxmlFilter *p);
void kvxWbxmlDeleteMeta(kvxWbxmlMeta *p);
void kvxWbxmlDeleteMetaMem(kvxWbxmlMetaMem *p);
void kvxWbxmlDeleteMetaAnchor(kvxWbxmlMetaAnchor *p);
void kvxWbxmlDeleteCred(kvxWbxmlCred *p);
void kvxWbxmlDeletePcdata(kvxWbxmlPcdata *p);
void kvxWbxmlDeleteItem(kvxWbxmlItem *p);
void kvxWbxmlDeleteMapItem(kvxWbxmlMapItem *p);
void kvxWbxmlDeleteItemList(kvxList *list);
void kvxWbxmlDeleteMapItemList(kvxList *list);
void kvxWbxmlDeleteSourceList(kvxList *list);
void kvxWbxmlDeleteElseList(kvxList *list);
void kvxWbxmlDeleteSyncHdr(kvxWbxmlSyncHdr *p);
void kvxWbxmlDeleteAlert(kvxWbxmlAlert *p);
void kvxWbxmlDeleteStatus(kvxWbxmlStatus *p);
void kvxWbxmlDeleteAdd(kvxWbxmlAdd *p);
void kvxWbxmlDeleteReplace(kvxWbxmlReplace *p);
void kvxWbxmlDeleteCopy(kvxWbxmlCopy *p);
void kvxWbxmlDeleteMove(kvxWbxmlMove *p);
void kvxWbxmlDeleteDelete(kvxWbxmlDelete *p);
void kvxWbxmlDeleteGet(kvxWbxmlGet *p);
void kvxWbxmlDeletePut(kvxWbxmlPut *p);
void kvxWbxmlDeleteMap(kvxWbxmlMap *p);
void kvxWbxmlDeleteResults(kvxWbxmlResults *p);
void kvxWbxmlDeleteSearch(kvxWbxmlSearch *p);
void kvxWbxmlDeleteExec(kvxWbxmlExec *p);
void kvxWbxmlDeleteSync(kvxWbxmlSync *p);
void kvxWbxmlDeleteAtomic(kvxWbxmlAtomic *p);
void kvxWbxmlDeleteSequence(kvxWbxmlSequence *p);

/* A new kind-0 Pcdata holding a copy of text; NULL when memory runs out. */
kvxWbxmlPcdata *kvxWbxmlNewPcdata(const char *text);
/* Deep copies into a zeroed destination; absent source fields leave the
 * destination's as they are. */
void kvxWbxmlDuplicateMeta(kvxWbxmlMeta *dst, const kvxWbxmlMeta *src);
void kvxWbxmlDuplicateMetaMem(kvxWbxmlMetaMem *dst, const kvxWbxmlMetaMem *src);
void kvxWbxmlDuplicateMetaAnchor(kvxWbxmlMetaAnchor *dst, const kvxWbxmlMetaAnchor *src);

#ifdef __cplusplus
}
#endif

#endif
