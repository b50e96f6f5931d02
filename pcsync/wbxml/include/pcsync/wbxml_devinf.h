/* DevInf 1.1 and 1.2 documents: one fixed-layout record in, one
 * stand-alone WBXML document out. Inline text fields are zero-terminated
 * within their size (empty when the first byte is zero). */
#ifndef PCSYNC_WBXML_DEVINF_H
#define PCSYNC_WBXML_DEVINF_H

#include <stdint.h>

#include <pcsync/kvx_list.h>
#include <pcsync/wbxml_encoder.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVX_DEVINF_MAX_DATASTORES 12
#define KVX_DEVINF_MAX_RXTX 10
#define KVX_DEVINF_MAX_CTCAP_ENTRIES 100
#define KVX_DEVINF_MAX_PROPERTIES 20

typedef struct kvxWbxmlDevinfRxTx {
    char szCTType[17];
    char szVerCT[9];
} kvxWbxmlDevinfRxTx;

enum {
    KVX_DEVINF_CTCAP_END = 0,
    KVX_DEVINF_CTCAP_CTTYPE = 1,
    KVX_DEVINF_CTCAP_PROPNAME = 2,
    KVX_DEVINF_CTCAP_VALENUM = 3,
    KVX_DEVINF_CTCAP_PARAMNAME = 4,
    KVX_DEVINF_CTCAP_DATATYPE = 5,
    KVX_DEVINF_CTCAP_SIZE = 6,
};

typedef struct kvxWbxmlDevinfCtCapEntry {
    int32_t nKind;
    char szValue[20];
} kvxWbxmlDevinfCtCapEntry;

typedef struct kvxWbxmlDevinfPropParam12 {
    char szParamName[17];
    char szDataType[17];
    char szDisplayName[18];
    kvxList *ptValEnumList;   /* of text */
} kvxWbxmlDevinfPropParam12;

typedef struct kvxWbxmlDevinfProperty12 {
    char szPropName[17];
    char szDataType[17];
    char szMaxOccur[17];
    char szMaxSize[17];
    char szDisplayName[17];
    uint8_t bNoTruncate;
    kvxList *ptValEnumList;    /* of text */
    kvxList *ptPropParamList;  /* of kvxWbxmlDevinfPropParam12 */
} kvxWbxmlDevinfProperty12;

typedef struct kvxWbxmlDevinfCtCap12 {
    char szCTType[17];
    char szVerCT[17];
    uint8_t bFieldLevel;
    kvxWbxmlDevinfProperty12 tProperty[KVX_DEVINF_MAX_PROPERTIES];
} kvxWbxmlDevinfCtCap12;

typedef struct kvxWbxmlDevinfFilterCap12 {
    char szCTType[17];
    char szVerCT[17];
    kvxList *ptFilterKeywordList;   /* of text */
    kvxList *ptPropNameList;        /* of text */
} kvxWbxmlDevinfFilterCap12;

typedef struct kvxWbxmlDevinfExt {
    char szXNam[20];
    kvxList *ptXValList;   /* of text */
} kvxWbxmlDevinfExt;

/* szSyncCap: one sync type per byte as the engine's alert code (2 two-way
 * ... 7 refresh from server), ended by a zero byte. */
#define KVX_DEVINF_DATASTORE_FIELDS            \
    char szSourceRef[17];                      \
    char szDisplayName[17];                    \
    char szMaxGUIDSize[17];                    \
    uint8_t szSyncCap[20];                     \
    uint8_t bSupportHierarchicalSync;          \
    uint32_t bSharedMem;                       \
    char szMaxMem[33];                         \
    char szMaxID[19];                          \
    kvxWbxmlDevinfRxTx tTxPref;                \
    kvxWbxmlDevinfRxTx tRxPref;                \
    kvxWbxmlDevinfRxTx tTx[KVX_DEVINF_MAX_RXTX]; \
    kvxWbxmlDevinfRxTx tRx[KVX_DEVINF_MAX_RXTX];

typedef struct kvxWbxmlDevinfDataStore {
    KVX_DEVINF_DATASTORE_FIELDS
} kvxWbxmlDevinfDataStore;

typedef struct kvxWbxmlDevinfDataStore12 {
    KVX_DEVINF_DATASTORE_FIELDS
    kvxWbxmlDevinfCtCap12 tCtCap;
    kvxList *ptFilterRxList;    /* of kvxWbxmlDevinfRxTx */
    kvxList *ptFilterCapList;   /* of kvxWbxmlDevinfFilterCap12 */
} kvxWbxmlDevinfDataStore12;

#define KVX_DEVINF_DEVICE_FIELDS \
    char *pVerDTD;               \
    char *pMan;                  \
    char *pMod;                  \
    char *pOEM;                  \
    char *pFwV;                  \
    char *pSwV;                  \
    char *pHwV;                  \
    char *pDevID;                \
    char *pDevTyp;               \
    uint32_t bUTC;               \
    uint32_t bSupportLargeObjs;  \
    uint32_t bSupportNumberOfChanges;

typedef struct kvxWbxmlDevinf11 {
    KVX_DEVINF_DEVICE_FIELDS
    kvxWbxmlDevinfDataStore tDataStore[KVX_DEVINF_MAX_DATASTORES];
    kvxWbxmlDevinfCtCapEntry tCtCap[KVX_DEVINF_MAX_CTCAP_ENTRIES];
    kvxList *ptExtList;   /* of kvxWbxmlDevinfExt */
} kvxWbxmlDevinf11;

typedef struct kvxWbxmlDevinf12 {
    KVX_DEVINF_DEVICE_FIELDS
    kvxWbxmlDevinfDataStore12 tDataStore[KVX_DEVINF_MAX_DATASTORES];
    kvxList *ptExtList;
} kvxWbxmlDevinf12;

/* Both always free the record. On success *out is a new block of
 * *outLength + 1 bytes: the document and a zero. */
uint32_t kvxWbxmlEncoderDevinf(kvxWbxmlDevinf11 *rec, uint8_t **out, uint32_t *outLength);
uint32_t kvxWbxmlEncoderDevinf12(kvxWbxmlDevinf12 *rec, uint8_t **out, uint32_t *outLength);

uint32_t kvxWbxmlEncoderDevinfDataStore(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfDataStore *ds);
uint32_t kvxWbxmlEncoderDevinfDataStore12(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfDataStore12 *ds);
uint32_t kvxWbxmlEncoderDevinfRxTx(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfRxTx *rxtx, uint8_t tag);
uint32_t kvxWbxmlEncoderDevinfCtCap(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfCtCapEntry *table);
uint32_t kvxWbxmlEncoderDevinfCtCap12(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfCtCap12 *ctcap);
uint32_t kvxWbxmlEncoderDevinfProperty12(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfProperty12 *prop);
uint32_t kvxWbxmlEncoderDevinfProparam12(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfPropParam12 *param);
uint32_t kvxWbxmlEncoderDevinfFilterCap12(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfFilterCap12 *cap);
uint32_t kvxWbxmlEncoderDevinfExt(kvxWbxmlEncoderStruct *enc, const kvxWbxmlDevinfExt *ext);

void kvxWbxmlDeleteDevinf11(kvxWbxmlDevinf11 *rec);
void kvxWbxmlDeleteDevinf12(kvxWbxmlDevinf12 *rec);
void kvxWbxmlDeleteDevinfDataStore12(kvxWbxmlDevinfDataStore12 *ds);   /* in place */
void kvxWbxmlDeleteDevinfCtCap12(kvxWbxmlDevinfCtCap12 *ctcap);        /* in place */
void kvxWbxmlDeleteDevinfProperty12(kvxWbxmlDevinfProperty12 *prop);   /* in place */
void kvxWbxmlDeleteDevinfProParam12(kvxWbxmlDevinfPropParam12 *param);
void kvxWbxmlDeleteDevinffiltercap12(kvxWbxmlDevinfFilterCap12 *cap);
void kvxWbxmlDeleteDevinfExt(kvxWbxmlDevinfExt *ext);

#ifdef __cplusplus
}
#endif

#endif
