/* The SMS adapter: the companion service's message operations by message
 * box. Main thread only. */
#ifndef PCSYNC_SMS_ADAPTER_H
#define PCSYNC_SMS_ADAPTER_H

#include <stdint.h>

#include <pcsync/kvx_system.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BEGIN_SMS_INDEX 500

/* One message as read from the service; free its texts with
 * smldsSmsRecordFree. */
typedef struct SmsRecord {
    uint8_t marker;
    int32_t box;
    uint32_t id;
    char *body;
    uint32_t serviceValue2;
    char *addressA;
    char *addressB;
    int64_t time;
    uint8_t reserved;
    int32_t formerBox;
    uint8_t phoneType;
    uint8_t serviceValue9;
} SmsRecord;

void smldsSmsRecordFree(SmsRecord *record);

/* The box's count as the service answers it (may be -1); 0 when the
 * service fails or the box has no count. */
int32_t smldsSmsAdapterCount(int32_t box);
/* The box's ids into a new array (kvxMemFree), at most max_ids; 0, or 2. */
int32_t smldsSmsAdapterIdList(int32_t box, uint32_t max_ids, uint32_t **ids, uint32_t *count);
/* 0 and the record (marker 1), or 2. */
int32_t smldsSmsAdapterRead(int32_t box, uint32_t id, SmsRecord *record);
/* record: the record text, its values already escaped. Results: 0, 2, 3
 * (store full), 5 (not found), 8. */
int32_t smldsSmsAdapterCreate(int32_t box, const char *record, uint32_t *new_id);
int32_t smldsSmsAdapterReplace(int32_t box, uint32_t id, const char *record);
int32_t smldsSmsAdapterDelete(int32_t box, uint32_t id);
/* Operation 27 with the service id; 0 or 2. */
int32_t smldsSmsAdapterSend(int32_t service_id, const char *recipient, const char *body);
/* Operation 28: 0 and the latest sent number, or 2. */
int32_t smldsSmsAdapterLatestSent(int32_t *number);

#ifdef __cplusplus
}
#endif

#endif
