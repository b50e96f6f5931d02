/* PIM adapters of the contact side: phone contacts, groups, their counts
 * and index lists, over the companion bridge. Results: 0 success, 2
 * failure, 3 the companion's database is full, 5 no such item, 7 and 9 the
 * companion's statuses "7" and "9". Main thread only. */
#ifndef PCSYNC_PIM_ADAPTER_H
#define PCSYNC_PIM_ADAPTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adapter storage types. */
#define PIM_STORE_PHONE 1
#define PIM_STORE_SIM1 2
#define PIM_STORE_SIM2 7
#define PIM_STORE_PHONE_ALT 8

/* The database-open flags the count-info adapters check. */
extern int32_t contactsOpen;
extern int32_t calendarOpen;

/* ids: room entries; *count the number the companion reports. */
int32_t smldsPimAdapterGetXXXIndexArray(int32_t code, uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetPhonebookIndexArray(int32_t type, int32_t backup, uint32_t *count, uint32_t *ids,
                                              uint32_t room);
int32_t smldsPimAdapterGetPhonebook(int32_t type, uint32_t luid, char **text);
int32_t smldsPimAdapterAddPhonebook(int32_t type, const char *vcard, uint32_t *luid);
int32_t smldsPimAdapterReplacePhonebook(uint32_t luid, const char *vcard);
int32_t smldsPimAdapterDeleteItem(int32_t code, uint32_t luid);
int32_t smldsPimAdapterDeletePhonebook(int32_t type, uint32_t luid);
/* *filled: LUIDs stored into luids (at most room). */
int32_t smldsPimAdapterBatchCreatePhonebook(int32_t type, int32_t restore, const char *vcards, uint32_t *luids,
                                            uint32_t room, uint32_t *filled);
int32_t smldsPimAdapterBatchReplacePhonebook(int32_t type, uint32_t *luids, uint32_t count, const char *vcards);
int32_t smldsPimAdapterBatchDeletePhonebook(const uint32_t *luids, uint32_t count);
int32_t smldsPimAdapterDeleteAllPhonebook(void);

int32_t smldsPimAdapterGetGroupInfo(uint16_t *first, uint16_t *second);
int32_t smldsPimAdapterGetGroupIndexArray(int32_t backup, uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetGroup(uint32_t luid, char **text);
int32_t smldsPimAdapterAddGroup(const char *vcard, uint32_t *luid);
/* *id: the caller's group id in, the new LUID out. */
int32_t smldsPimAdapterRestoreAddGroup(uint32_t *id, const char *vcards);
int32_t smldsPimAdapterReplaceGroup(uint32_t luid, const char *vcard);
int32_t smldsPimAdapterDeleteGroup(uint32_t luid);

uint32_t smldsPimAdapterGetCurrentXXXSize(int32_t code);
uint32_t smldsPimAdapterGetCurrentPhonebookSize(int32_t backup);
uint32_t smldsPimAdapterGetCurrentGroupSize(int32_t backup);
int32_t smldsPimAdapterGetPhonebookCountInfo(int32_t backup, uint32_t *maximum, uint32_t *current);
int32_t smldsPimAdapterGetGroupCountInfo(uint32_t *maximum, uint32_t *current);

/* The batch text: each gap between end and the next begin becomes "-",
 * and the text is cut after the last end. A new text, or none. */
char *smldsConvertVcardToAppBatch(const char *text, const char *begin, const char *end);
/* Numbers each followed by ","; returns how many were stored. */
uint32_t smldsPimAdapterReadList(const char *text, uint32_t length, uint32_t *ids, uint32_t room);

#ifdef __cplusplus
}
#endif

#endif
