/* The MMS adapter: the companion service's multimedia message operations
 * by message box. Main thread only. */
#ifndef PCSYNC_MMS_ADAPTER_H
#define PCSYNC_MMS_ADAPTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MMS_RECORD_FIELDS 35
#define MMS_TEXT_FIELDS 15
#define MMS_MAX_PARTS 50

/* One message as read: fields 1 to 15 are texts (text[1] .. text[15],
 * with their lengths), fields 16 to 35 numbers (number[16] ..). Free the
 * texts with smldsMmsRecordFree. */
typedef struct MmsRecord {
    uint8_t marker;
    char *text[MMS_TEXT_FIELDS + 1];
    uint32_t textLength[MMS_TEXT_FIELDS + 1];
    int32_t number[MMS_RECORD_FIELDS + 1];
} MmsRecord;

typedef struct MmsInfo {
    char model[32];
    uint32_t values[6];
} MmsInfo;

void smldsMmsRecordFree(MmsRecord *record);

int32_t smldsMmsLocationToMsgBox(uint32_t location);
uint32_t smldsMmsMsgBoxToLocation(int32_t box);

void smldsMmsAdapterNewGetInfo(MmsInfo *info);
/* The box's count; 0 for boxes without operations, -1 when the service fails. */
int32_t smldsMmsAdapterNewGetCount(int32_t box);
/* The box's ids into a new array (kvxMemFree), at most max_ids; 0, or 2. */
int32_t smldsMmsAdapterNewGetMmsIdArray(int32_t box, uint32_t max_ids, uint32_t **ids, uint32_t *count);
/* 0 and the record; 10 for a "5" status, else 1. */
int32_t smldsMmsAdapterNewRead(int32_t box, uint32_t id, MmsRecord *record);
/* Results as for SMS creates: 0, 2, 3, 5, 8. */
int32_t smldsMmsAdapterNewCreate(int32_t box, const char *record, uint32_t *new_id);
/* Operation 486: 0 or 2. */
int32_t smldsMmsAdapterNewGetItemFinish(void);
/* Operation 484: 0 and its number, or 2. */
int32_t smldsMmsAdapterNewFinish(int32_t *number);

#ifdef __cplusplus
}
#endif

#endif
