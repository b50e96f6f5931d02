/* pcsyncd's SyncML DS client: the state files and the sync-info record,
 * the database layer over the PIM adapters, change tracking, and the
 * agent that runs one session at a time on the main thread. */
#ifndef PCSYNC_SMLDS_H
#define PCSYNC_SMLDS_H

#include <stddef.h>
#include <stdint.h>

#include <pcsync/kvx_buffer.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- state files --------------------------------------------------- */

#define SMLDS_FILE_MAP_TABLE_CURRENT_SIZE 8
#define SMLDS_SYNC_INFO_SIZE 1748
#define SMLDS_ERROR_FILE_ID 4132u
#define SMLDS_EMPTY_ANCHOR "00000000T000000Z"

enum { SMLDS_DB_CONTACTS = 1, SMLDS_DB_CALENDAR = 2, SMLDS_DB_TASKS = 3, SMLDS_DB_NOTES = 4 };

typedef struct SmldsDbArea {
    uint32_t nEnabled;
    uint8_t nSyncType;
    uint8_t nResult;          /* 1 failed, 2 succeeded, 3 reset to slow sync */
    uint8_t aReserved[2];
    uint32_t nServerAdds;
    uint32_t nServerReplaces;
    uint32_t nServerDeletes;
    uint32_t nServerChanges;
    uint32_t nClientAdds;
    uint32_t nClientReplaces;
    uint32_t nClientDeletes;
    uint32_t nClientChanges;
    char szRemoteUri[101];
    char szLastAnchor[18];
    char szEndTime[26];
    char szStartTime[27];
} SmldsDbArea;

/* The 1748-byte sync-info record, little-endian as stored. The four
 * credential fields hold each byte with its 4-bit halves swapped. */
typedef struct SyncInfoRecord {
    uint8_t nVersion;         /* 2 SyncML 1.1, 3 SyncML 1.2 */
    char szObexUser[27];
    char szObexPassword[27];
    uint8_t nConnectionType;  /* 1 OBEX, 2 and 3 network */
    uint8_t nAuthType;        /* 0 basic, 1 MD5, 2 HMAC */
    uint8_t nNonceLength;
    uint8_t aNonce[64];
    uint8_t aUnused1[97];
    char szNetUser[27];
    char szNetPassword[30];
    char szServerUrl[257];
    uint8_t aUnused2[259];
    uint32_t nServerKind;
    uint32_t nSelectorA;
    uint32_t nSelectorB;
    uint8_t aUnused3[94];
    uint8_t nLastSyncType;
    uint8_t nUnused4;
    SmldsDbArea tArea[4];     /* contacts, calendar, tasks, notes */
} SyncInfoRecord;

/* offset -1 reads or writes the whole file. Ids 1 to 9 (2 to 7 the
 * sync-info records, 8 the map-table sizes); others give 4132. A whole sync-info record is
 * replaced atomically (a temporary file, fsync, rename). */
uint32_t smldsFileRead(uint32_t fileId, int32_t offset, uint32_t length, void *buffer);
uint32_t smldsFileWrite(uint32_t fileId, int32_t offset, uint32_t length, const void *data);
uint32_t smldsFileGetCurrentSyncInfoIndex(void);
void smldsFileSetCurrentSyncInfoIndex(uint32_t index);
/* The current sync-info record; a failed read leaves it zeroed. */
uint32_t smldsSyncRecordRead(SyncInfoRecord *record);
uint32_t smldsSyncRecordWrite(const SyncInfoRecord *record);
uint32_t smldsSyncRecordSetAll(uint8_t value);

/* Copies a stored text field of size bytes into out (outSize bytes), cut
 * at the field when it holds no NUL. */
void smldsRecordText(const char *field, size_t size, char *out, size_t outSize);
/* The same for a scrambled credential field, unscrambled. */
void smldsRecordCredential(const char *field, size_t size, char *out, size_t outSize);
/* Stores text scrambled into a field of size bytes (cut to size - 1). */
void smldsRecordSetCredential(char *field, size_t size, const char *text);

/* Map-table size and last local LUID of database type 1 to 4. */
uint32_t smldsMapSizeRead(uint32_t dbType, uint32_t *size, uint32_t *lastLuid);
uint32_t smldsMapSizeWriteLuid(uint32_t dbType, uint32_t lastLuid);

/* ---- change tracking ------------------------------------------------ */

typedef struct SmldsMapEntry {
    uint32_t nLocalLuid;      /* 0: empty slot */
    uint32_t nPimDBLuid;
    uint32_t aDeletedLuid[6];
    uint8_t aUpdateState[6];  /* 0 none, 1 added, 2 replaced */
    uint8_t aReserved[2];
    uint32_t nParentLuid;
} SmldsMapEntry;

/* Map tables live in "/data/Syncml/MapTable<type>.dat", one entry per slot. */
uint32_t smldsMapEntryRead(uint32_t dbType, int32_t index, SmldsMapEntry *entry);
uint32_t smldsMapEntryWrite(uint32_t dbType, int32_t index, const SmldsMapEntry *entry);
uint32_t smldsMapTableSize(uint32_t dbType);

uint32_t smldsUpdateNextLocalLuid(uint32_t dbType);
uint32_t smldsUpdateLuidKind(uint32_t dbType, uint32_t localLuid);
void smldsUpdateSaveMapInfo(uint32_t dbType, uint32_t parentLuid, uint32_t localLuid, uint32_t pimDBLuid,
                            int32_t tableIndex, uint32_t updateType);
int32_t smldsUpdateFindEmptyMapTableIndex(uint32_t dbType);
int32_t smldsUpdateFindMapIndexByLocalLuid(uint32_t dbType, uint32_t localLuid);
int32_t smldsUpdateFindMapIndexByPimDBLuid(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType);
void smldsUpdateNotifyPimAddItem(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType);
void smldsUpdateNotifyPimReplaceItem(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType);
void smldsUpdateNotifyPimDeleteItem(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType);
void smldsUpdateNotifyPimDeleteAllItem(uint32_t dbType, uint32_t additionType);

/* ---- database layer --------------------------------------------------- */

/* The item operations of one database; results 0 success, 2 failure, 3
 * full, 4 already present, 5 not found. Texts handed out are kvxMemAlloc
 * blocks. The default table calls the PIM adapters; tests may set their
 * own (null restores the default). */
typedef struct SmldsDbOps {
    int32_t (*start)(uint32_t dbType);
    int32_t (*end)(uint32_t dbType);
    int32_t (*get)(uint32_t dbType, uint32_t pimLuid, uint32_t kind, char **text, uint32_t *length);
    int32_t (*add)(uint32_t dbType, const char *text, uint32_t length, uint32_t *pimLuid, uint32_t *kind);
    int32_t (*replace)(uint32_t dbType, uint32_t pimLuid, uint32_t kind, const char *text, uint32_t length);
    int32_t (*remove)(uint32_t dbType, uint32_t pimLuid, uint32_t kind);
    int32_t (*removeAll)(uint32_t dbType, uint32_t kind);
    uint32_t (*freeSlots)(uint32_t dbType);
    /* The ids the database holds now (ids: room entries); -1 when unknown. */
    int32_t (*list)(uint32_t dbType, uint32_t *ids, uint32_t room);
} SmldsDbOps;
void smldsDBSetOps(const SmldsDbOps *ops);
const SmldsDbOps *smldsDBGetOps(void);

/* Brings the map table of a database in line with what the database now
 * holds (additions and deletions made outside a session), through the
 * PIM notifications. */
void smldsDBReconcile(uint32_t dbType);

/* ---- DevInf ----------------------------------------------------------- */

/* The phone's DevInf document (version 2: DevInf 1.1, 3: 1.2) as WBXML:
 * *out a kvxMemAlloc block of *length bytes. notes: list the notes store;
 * utc: announce UTC. */
uint32_t smldsDevInfEncode(uint8_t version, int notes, int utc, uint8_t **out, uint32_t *length);

/* ---- agent -------------------------------------------------------------- */

/* Session event handler (queue message 0x2001). */
void smldsAgentSyncHandler(uint32_t event, uint32_t lParam);
/* Package 0 from the first PUT of a "SYNCML-DS" connection; 0 or 0x2001. */
uint32_t smldsAgentHandleZeroPacket(const kvxBuffer *buffer, uint32_t index);
void smldsAgentPostZeroAlert(uint32_t syncMode, uint32_t startType, uint32_t index);
/* Binds the agent to the main loop, the transport records and the OBEX
 * adapter's first-packet check (pcsyncd calls it before kvxTaskMain). */
void smldsAgentInstall(void);
/* Whether a session runs. */
int smldsAgentRunning(void);
/* Ends a running session without saving (tests, exit). */
void smldsAgentReset(void);

/* Meta Size above this many bytes is answered 413 before anything is
 * allocated: setting "persist.pcsync.syncml_max_object", default 16 MiB. */
#define SMLDS_MAX_OBJECT_PROPERTY "persist.pcsync.syncml_max_object"
#define SMLDS_MAX_OBJECT_DEFAULT 16777216u

#ifdef __cplusplus
}
#endif

#endif
