/* Adapters of backup, restore, export, application jobs, the automatic
 * Wi-Fi connection, creation jobs, the media index and files created from
 * the PC: one companion operation each. Main thread only. */
#ifndef PCSYNC_BACKUP_ADAPTER_H
#define PCSYNC_BACKUP_ADAPTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BACKUP_ITEMS_MAX 30

typedef struct BackupItem {
    int32_t itemType;
    uint16_t reserved16;
    uint16_t itemCount;
    int32_t reserved1;
    int32_t reserved2;
    int32_t active;
    int32_t reserved3;
} BackupItem;

/* itemTotal is at most BACKUP_ITEMS_MAX. */
typedef struct BackupItemList {
    uint16_t itemTotal;
    uint16_t recordLength;
    BackupItem items[BACKUP_ITEMS_MAX];
} BackupItemList;

typedef struct ExportItem {
    uint32_t values[4];
    int32_t active;
    int32_t zero1;
    int32_t zero2;
} ExportItem;

typedef struct ExportItemList {
    uint16_t itemTotal;
    uint16_t second;
    ExportItem items[BACKUP_ITEMS_MAX];
} ExportItemList;

typedef struct AsyncStatusEntry {
    uint16_t job;
    uint16_t state;  /* 111 or 0 */
} AsyncStatusEntry;

int32_t smldsPimAdapterBackupReady(uint32_t types, BackupItemList *list);
int32_t smldsPimAdapterBackupFinish(void);
int32_t smldsPimAdapterBackupCancel(void);
int32_t smldsPimAdapterRestoreReady(BackupItemList *list);
/* 2 also when the companion cannot be reached (the list is kept). */
int32_t smldsPimAdapterRestoreFinish(BackupItemList *list);
int32_t smldsPimAdapterRestoreCancel(void);
int32_t smldsPimAdapterRestoreStart(void);
int32_t smldsPimAdapterRestorecheck(BackupItemList *list);
int32_t smldsPimAdapterRestoreContactsReady(uint32_t value);

/* code 450 to 453; *data (count + 1 bytes, NUL-ended) and *length on 0;
 * 255 when the companion sent no bytes. */
int32_t smldsPimAdapterApplication(int32_t code, const void *body, uint32_t bodyLength, uint8_t **data,
                                   uint32_t *length);

int32_t smldsPimAdapterAutoConnectionStatus(uint16_t *state, char **text);
int32_t smldsPimAdapterAutoConnection(int32_t enable);
int32_t smldsPimAdapterAsyncCreate(const char *text, uint32_t *job);
/* At most capacity entries; *count the number read. */
int32_t smldsPimAdapterAsyncStatus(uint32_t job, AsyncStatusEntry *entries, uint32_t capacity, uint32_t *count);
int32_t smldsPimAdapterExportReady(uint32_t first, uint32_t second, ExportItemList *list);
int32_t smldsPimAdapterExportFinish(void);
int32_t smldsPimAdapterExportCancel(void);

/* *ids (caller frees with kvxMemFree) and *count on 0. */
int32_t smldsPimAdapterGetMediaIndexArray(uint32_t type, uint32_t **ids, uint32_t *count);
int32_t smldsPimAdapterGetMedia(uint32_t id, char **text, uint32_t *length);
int32_t smldsPimAdapterMediaScan(void);
int32_t smldsPimAdapterMediaCheckScan(uint32_t *state);
int32_t smldsPimAdapterMediaRefresh(uint32_t value, const char *text);
int32_t smldsPimAdapterNotifyFileChanged(const char *path);

int32_t smldsPimAdapterFileCreate(const char *text);
/* *name and *body new texts on 0. */
int32_t smldsPimAdapterCreateReady(const char *text, char **name, char **body);
int32_t smldsPimAdapterCreateFinish(const char *text);
int32_t smldsPimAdapterCreateCancel(const char *text);
int32_t smldsPimAdapterFileImport(const char *text);
int32_t smldsPimAdapterFileDelete(const char *text);
int32_t smldsPimAdapterStatusReady(void);

#ifdef __cplusplus
}
#endif

#endif
