/* m-obex requests of contacts, groups, accounts, calendar items, tasks,
 * notes, calendar and task groups and memos. Each handler reads its
 * parameters and body, answers through the PIM adapters and appends exactly
 * one 2-byte big-endian status. Main thread only. */
#ifndef PCSYNC_MOBEX_PIM_H
#define PCSYNC_MOBEX_PIM_H

#include <pcsync/mobex.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Binds every handler below to its paths, the load clean-ups and the
 * database-open flags (opened at the start of a link, closed at its end). */
void smldsMObexPimRegister(void);
/* Releases every load list (tests and the end of a link). */
void smldsMObexPimReleaseLoads(void);

void smldsMObexHandlerContactsInfo(MObexRequest *request);
void smldsMObexHandlerContactsCount(MObexRequest *request);
void smldsMObexHandlerContactsLoad(MObexRequest *request);
void smldsMObexHandlerContactsRead(MObexRequest *request);
void smldsMObexHandlerContactsCreate(MObexRequest *request);
void smldsMObexHandlerContactsWrite(MObexRequest *request);
void smldsMObexHandlerContactsDelete(MObexRequest *request);
void smldsMObexHandlerContactsDeleteAll(MObexRequest *request);
void smldsMObexHandlerContactsBatchCreate(MObexRequest *request);
void smldsMObexHandlerContactsBatchWrite(MObexRequest *request);
void smldsMObexHandlerContactsBatchDelete(MObexRequest *request);
void smldsMObexHandlerContactsSyncGetID(MObexRequest *request);
void smldsMObexHandlerContactsSyncSetID(MObexRequest *request);
void smldsMObexHandlerContactsSyncCount(MObexRequest *request);
void smldsMObexHandlerContactsSyncLoad(MObexRequest *request);
void smldsMObexHandlerContactsSession(MObexRequest *request);
void smldsMObexHandlerGroupInfo(MObexRequest *request);
void smldsMObexHandlerGroupCount(MObexRequest *request);
void smldsMObexHandlerGroupLoad(MObexRequest *request);
void smldsMObexHandlerGroupRead(MObexRequest *request);
void smldsMObexHandlerGroupCreate(MObexRequest *request);
void smldsMObexHandlerGroupWrite(MObexRequest *request);
void smldsMObexHandlerGroupDelete(MObexRequest *request);
void smldsMObexHandlerAccountCount(MObexRequest *request);
void smldsMObexHandlerAccountLoad(MObexRequest *request);
void smldsMObexHandlerCalendarInfo(MObexRequest *request);
void smldsMObexHandlerCalendarCount(MObexRequest *request);
void smldsMObexHandlerCalendarLoad(MObexRequest *request);
void smldsMObexHandlerCalendarRead(MObexRequest *request);
void smldsMObexHandlerCalendarCreate(MObexRequest *request);
void smldsMObexHandlerCalendarWrite(MObexRequest *request);
void smldsMObexHandlerCalendarDelete(MObexRequest *request);
void smldsMObexHandlerCalendarDeleteAll(MObexRequest *request);
void smldsMObexHandlerCalendarBatchCreate(MObexRequest *request);
void smldsMObexHandlerCalendarBatchWrite(MObexRequest *request);
void smldsMObexHandlerCalendarBatchDelete(MObexRequest *request);
void smldsMObexHandlerCalendarStartsession(MObexRequest *request);
void smldsMObexHandlerCalendarStopsession(MObexRequest *request);
void smldsMObexHandlerCalendarGroupCount(MObexRequest *request);
void smldsMObexHandlerCalendarGroupLoad(MObexRequest *request);
void smldsMObexHandlerCalendarGroupRead(MObexRequest *request);
void smldsMObexHandlerCalendarGroupCreate(MObexRequest *request);
void smldsMObexHandlerCalendarGroupWrite(MObexRequest *request);
void smldsMObexHandlerCalendarGroupDelete(MObexRequest *request);
void smldsMObexHandlerTaskGroupCount(MObexRequest *request);
void smldsMObexHandlerTaskGroupLoad(MObexRequest *request);
void smldsMObexHandlerTaskGroupRead(MObexRequest *request);
void smldsMObexHandlerTaskGroupCreate(MObexRequest *request);
void smldsMObexHandlerTaskGroupWrite(MObexRequest *request);
void smldsMObexHandlerTaskGroupDelete(MObexRequest *request);
void smldsMObexHandlerTavnoteCount(MObexRequest *request);
void smldsMObexHandlerTavnoteLoad(MObexRequest *request);
void smldsMObexHandlerTavnoteCreate(MObexRequest *request);
void smldsMObexHandlerTavnoteWrite(MObexRequest *request);
void smldsMObexHandlerTavnoteDelete(MObexRequest *request);
void smldsMObexHandlerTavnoteFinish(MObexRequest *request);

#ifdef __cplusplus
}
#endif

#endif
