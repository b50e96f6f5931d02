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

/* Calendar side. Calendar types: 1 appointment, 7 task, 8 note. Notes act
 * only for application code 9. Add adapters write the LUID on success
 * only (tasks, notes and memos hold 65535 until then). */
#define PIM_CAL_APPOINTMENT 1
#define PIM_CAL_TASK 7
#define PIM_CAL_NOTE 8
#define PIM_NOTE_APP 9

int32_t smldsPimAdapterGetCalendarIndexArray(int32_t type, uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetCalendar(uint32_t luid, char **text);
int32_t smldsPimAdapterAddCalendar(const char *text, uint32_t *luid);
int32_t smldsPimAdapterReplaceCalendar(uint32_t luid, const char *text);
int32_t smldsPimAdapterDeleteCalendar(uint32_t luid);
int32_t smldsPimAdapterGetCalendarGroupIndexArray(uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetCalendarGroup(uint32_t luid, char **text);
int32_t smldsPimAdapterAddCalendarGroup(const char *text, uint32_t *luid);
int32_t smldsPimAdapterReplaceCalendarGroup(uint32_t luid, const char *text);
int32_t smldsPimAdapterDeleteCalendarGroup(uint32_t luid);
int32_t smldsPimAdapterRestoreAddCalendarGroup(uint32_t *id, const char *texts);
int32_t smldsPimAdapterGetTask(uint32_t luid, char **text);
int32_t smldsPimAdapterAddTask(const char *text, uint32_t *luid);
int32_t smldsPimAdapterReplaceTask(uint32_t luid, const char *text);
int32_t smldsPimAdapterDeleteTask(uint32_t luid);
int32_t smldsPimAdapterGetTaskGroupIndexArray(uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetTaskGroup(uint32_t luid, char **text);
int32_t smldsPimAdapterAddTaskGroup(const char *text, uint32_t *luid);
int32_t smldsPimAdapterReplaceTaskGroup(uint32_t luid, const char *text);
int32_t smldsPimAdapterDeleteTaskGroup(uint32_t luid);
int32_t smldsPimAdapterRestoreAddTaskGroup(uint32_t *id, const char *texts);
int32_t smldsPimAdapterGetNote(int32_t app, uint32_t luid, char **text);
int32_t smldsPimAdapterAddNote(const char *text, uint32_t *luid);
int32_t smldsPimAdapterReplaceNote(int32_t app, uint32_t luid, const char *text);
int32_t smldsPimAdapterDeleteNote(uint32_t luid);
int32_t smldsPimAdapterGetTavnoteIndexArray(uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetTavnote(uint32_t luid, char **text);
int32_t smldsPimAdapterAddTavnote(const char *text, uint32_t *luid);
int32_t smldsPimAdapterReplaceTavnote(uint32_t luid, const char *text);
int32_t smldsPimAdapterDeleteTavnote(uint32_t luid);
int32_t smldsPimAdapterTavnoteFinish(void);
int32_t smldsPimAdapterDeleteAllCalendar(void);
int32_t smldsPimAdapterDeleteAllTask(void);
int32_t smldsPimAdapterDeleteAllNote(void);

uint32_t smldsPimAdapterGetCurrentScheduleSize(void);
uint32_t smldsPimAdapterGetCurrentTaskSize(void);
uint32_t smldsPimAdapterGetCurrentNoteSize(void);
uint32_t smldsPimAdapterGetCurrentCalendarGroupSize(void);
uint32_t smldsPimAdapterGetCurrentTaskGroupSize(void);
uint32_t smldsPimAdapterGetCurrentTavnoteSize(void);
uint32_t smldsPimAdapterGetMaxScheduleSize(void);
uint32_t smldsPimAdapterGetMaxNoteSize(void);
uint32_t smldsPimAdapterGetMaxTavnoteSize(void);
uint32_t smldsPimAdapterGetSyncMaxSize(void);
uint32_t smldsPimAdapterGetSyncMaxScheduleSize(void);
int32_t smldsPimAdapterGetCalendarCountInfo(int32_t type, uint32_t pair[2]);
int32_t smldsPimAdapterGetCalendarGroupCountInfo(uint32_t pair[2]);
int32_t smldsPimAdapterGetTaskGroupCountInfo(uint32_t pair[2]);
int32_t smldsPimAdapterGetTavnoteCountInfo(uint32_t pair[2]);

/* Info queries, SIM cards and accounts. */
int32_t smldsPimAdapterGetPhonebookInfo(void);
/* type: PIM_STORE_SIM1 or PIM_STORE_SIM2. */
int32_t smldsPimAdapterGetPhonebookSimInfo(int32_t type, uint8_t *first, uint16_t values[6], uint8_t *last);
int32_t smldsPimAdapterGetPhonebookCountSimInfo(int32_t type, uint32_t numbers[10]);
/* Fills ids with 1..count (at most room). */
int32_t smldsPimAdapterGetAccountIndexArray(uint32_t count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetAccount(uint32_t index, char **text);
/* The companion's account count plus one. */
uint32_t smldsPimAdapterGetCurrentAccountSize(void);
/* pair: (count plus one, 0xFFFFFFFF). */
int32_t smldsPimAdapterGetAccountCountInfo(uint32_t pair[2]);

/* Sync bookkeeping. Actions: 0 changed items with texts, 2 changed ids. */
int32_t smldsPimAdapterGetPhonebookSyncCount(int32_t action, uint32_t *count);
int32_t smldsPimAdapterGetGroupSyncCount(int32_t action, uint32_t *count);
/* *id: a new text, or null when the companion holds no id. */
int32_t smldsPimAdapterGetSyncID(int32_t storage, char **id);
/* calendar 0: contacts (401), 1: calendar (402); null id sends no text. */
int32_t smldsPimAdapterSetSyncID(int32_t calendar, const char *id);
int32_t smldsPimAdapterResetPhonebookSync(void);
int32_t smldsPimAdapterPhonebookInitSyncInfo(void);
int32_t smldsPimAdapterGetGroupSyncIndexArray(int32_t action, uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterGetPhonebookSyncIndexArray(int32_t action, uint32_t *count, uint32_t *ids, uint32_t room);
int32_t smldsPimAdapterCalendarCheck(void);
uint32_t smldsPimAdapterGetCalendarCurrentSyncCount(int32_t action);
int32_t smldsPimAdapterGetCalendarSyncCount(int32_t action, int32_t type, uint32_t *count);
int32_t smldsPimAdapterGetCalendarSyncIndexArray(int32_t action, int32_t type, uint32_t *count, uint32_t *ids,
                                                 uint32_t room);
int32_t smldsPimAdapterResetCalendarSync(void);
int32_t smldsPimAdapterCalendarInitSyncInfo(void);
int32_t smldsPimAdapterRestoreCalendarReady(uint32_t id);

/* The calendar-info record as the desktop reads it. */
#define PIM_CALENDAR_INFO_SIZE 178
int32_t smldsPimAdapterGetCalendarInfo(uint8_t record[PIM_CALENDAR_INFO_SIZE]);

/* Sets both database-open flags; smldsPimDBEnd clears them. */
int32_t smldsMObexHandlerDBStart(void);
int32_t smldsPimDBEnd(void);

/* The batch text: each gap between end and the next begin becomes "-",
 * and the text is cut after the last end. A new text, or none. */
char *smldsConvertVcardToAppBatch(const char *text, const char *begin, const char *end);
/* Numbers each followed by ","; returns how many were stored. */
uint32_t smldsPimAdapterReadList(const char *text, uint32_t length, uint32_t *ids, uint32_t room);

#ifdef __cplusplus
}
#endif

#endif
