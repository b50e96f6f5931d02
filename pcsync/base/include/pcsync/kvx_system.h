/* pcsyncd's system values: identity texts, storage roots, lock and key
 * state, firmware state, battery and processor serial. Text results are
 * zero-filled allocations owned by the caller (kvxMemFree). */
#ifndef PCSYNC_KVX_SYSTEM_H
#define PCSYNC_KVX_SYSTEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvxDateTime {
    int32_t year;
    int32_t month;    /* 1 to 12 */
    int32_t weekday;  /* 0 Sunday to 6 */
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t utc;      /* 1 when the text form ends with 'Z' */
} kvxDateTime;

char *kvxSystemApiGetHwVersion(void);
char *kvxSystemApiGetFwVersion(void);
char *kvxSystemApiGetModel(void);
char *kvxSystemApiGetManufacturer(void);
char *kvxSystemApiGetOem(void);
char *kvxSystemApiGetDeviceId(void);
void kvxSystemApiGetDateTime(kvxDateTime *when);

int32_t kvxGetUserId(void);
char *GetMassType_RootPath(void);
char *kvxGetBackupRoot(void);
char *kvxGetBackupDir(void);
char *kvxGetExternalSdPath(void);
char *getMultiUserProfilePath(void);

int kvxSystemApiGetPrivacyLock(uint16_t *lock);
int kvxSystemApiGetCertKey(uint32_t *key);
int kvxSystemApPutCheckPassword(const char *password, uint16_t *result);
int kvxSystemApPutConfirmCertKey(uint32_t key, uint16_t *result);

/* out: at least 32 bytes. */
int kvxSystemApiKWUGetHalverd(char *out);
int kvxSystemApiKWUEnterMode(void);
int32_t getMemoType(void);
int makeProfile(void);
int kvxSystemApiGetBatteryCapacity(int32_t *capacity);
int kvxSystemApiGetCpuSerial(char *buffer, uint32_t size);

int smldsSmsLocationToMsgBox(int location);
int smldsSmsMsgBoxToLocation(int box);

/* buffer: at least 17 bytes. */
void kvxDateTimeToText(const kvxDateTime *when, char *buffer);
/* 1 when the text was read into when, 0 when refused (when unchanged). */
int kvxTextToDateTime(const char *text, kvxDateTime *when);

#ifdef __cplusplus
}
#endif

#endif
