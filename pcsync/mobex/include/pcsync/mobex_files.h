/* m-obex requests of files and folders ("m-obex/fs/", the profile read),
 * backup, restore and export, security and encryption, calendar sync
 * bookkeeping, and the system, media, firmware-update and file-creation
 * requests. Main thread only. */
#ifndef PCSYNC_MOBEX_FILES_H
#define PCSYNC_MOBEX_FILES_H

#include <pcsync/mobex.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* Binds every handler below, the file clean-ups and the Wi-Fi link gate;
 * disconnect ends the link after a token mismatch. */
void smldsMObexFilesRegister(void (*disconnect)(void));

/* The encryption state file (relative to the working directory). */
#define MOBEX_ENCRYPTION_FILE "data/data/com.qnf.android.app.lumowifi/lumowifi_encryption.dat"

void smldsMObexHandlerFileInfo(MObexRequest *request);
void smldsMObexHandlerFileMemSize(MObexRequest *request);
void smldsMObexHandlerFilePrivacyLock(MObexRequest *request);
void smldsMObexHandlerFileListing(MObexRequest *request);
void smldsMObexHandlerFileFolderListing(MObexRequest *request);
void smldsMObexHandlerFileRead(MObexRequest *request);
void smldsMObexHandlerProfileLoad(MObexRequest *request);
void smldsMObexHandlerProfileRead(MObexRequest *request);
void smldsMObexHandlerFileCopy(MObexRequest *request);
void smldsMObexHandlerFileMove(MObexRequest *request);
void smldsMObexHandlerFileRename(MObexRequest *request);
void smldsMObexHandlerFileFolderCopy(MObexRequest *request);
void smldsMObexHandlerFileFolderMove(MObexRequest *request);
void smldsMObexHandlerFileFolderRename(MObexRequest *request);
void smldsMObexHandlerFileDelete(MObexRequest *request);
void smldsMObexHandlerFileFolderDelete(MObexRequest *request);
void smldsMObexHandlerFileFolderCreate(MObexRequest *request);
void smldsMObexHandlerFileWrite(MObexRequest *request);

void smldsMObexHandlerBackupReady(MObexRequest *request);
void smldsMObexHandlerBackupFinish(MObexRequest *request);
void smldsMObexHandlerBackupCancel(MObexRequest *request);
void smldsMObexHandlerBackupApplicationInfo(MObexRequest *request);
void smldsMObexHandlerBackupApplicationReady(MObexRequest *request);
void smldsMObexHandlerBackupApplicationStart(MObexRequest *request);
void smldsMObexHandlerRestoreApplicationStart(MObexRequest *request);
void smldsMObexHandlerRestoreCheck(MObexRequest *request);
void smldsMObexHandlerRestoreReady(MObexRequest *request);
void smldsMObexHandlerRestoreStart(MObexRequest *request);
void smldsMObexHandlerRestoreFinish(MObexRequest *request);
void smldsMObexHandlerRestoreCancel(MObexRequest *request);
void smldsMObexHandlerRestoreContactsReady(MObexRequest *request);
void smldsMObexHandlerRestoreContactsGroupSave(MObexRequest *request);
void smldsMObexHandlerRestoreContactsSave(MObexRequest *request);
void smldsMObexHandlerRestoreContactsFinish(MObexRequest *request);
void smldsMObexHandlerRestoreCalendarReady(MObexRequest *request);
void smldsMObexHandlerRestoreCalendarSave(MObexRequest *request);
void smldsMObexHandlerRestoreCalendarGroupSave(MObexRequest *request);
void smldsMObexHandlerRestoreTaskGroupSave(MObexRequest *request);
void smldsMObexHandlerRestoreCalendarFinish(MObexRequest *request);
void smldsMObexHandlerExportReady(MObexRequest *request);
void smldsMObexHandlerExportFinish(MObexRequest *request);
void smldsMObexHandlerExportCancel(MObexRequest *request);

void smldsMObexHandlerSecurityPrivacylock(MObexRequest *request);
void smldsMObexHandlerSecurityFdnMode(MObexRequest *request);
void smldsMObexHandlerSecurityCertKey(MObexRequest *request);
void smldsMObexHandlerSecurityAuthPass(MObexRequest *request);
void smldsMObexHandlerSecurityConfirmCertKey(MObexRequest *request);
void smldsMObexHandlerEncryption(MObexRequest *request);
void smldsMObexHandlerAutoConnectionStatus(MObexRequest *request);
void smldsMObexHandlerAutoConnectionEnable(MObexRequest *request);
void smldsMObexHandlerAutoConnectionDisable(MObexRequest *request);

void smldsMObexHandlerCalendarSyncGetID(MObexRequest *request);
void smldsMObexHandlerCalendarSyncSetID(MObexRequest *request);
void smldsMObexHandlerCalendarSyncCount(MObexRequest *request);
void smldsMObexHandlerCalendarSyncLoad(MObexRequest *request);

void smldsMObexHandlerSystemBatterylevel(MObexRequest *request);
void smldsMObexHandlerMediaLoad(MObexRequest *request);
void smldsMObexHandlerMediaScan(MObexRequest *request);
void smldsMObexHandlerMediaCheckScan(MObexRequest *request);
void smldsMObexHandlerMediaRefresh(MObexRequest *request);
void smldsMObexHandlerAsyncCreate(MObexRequest *request);
void smldsMObexHandlerGetObexStatus(MObexRequest *request);
void smldsMObexHandlerKWUBatteryGetlevel(MObexRequest *request);
void smldsMObexHandlerKWUGetSizeCheck(MObexRequest *request);
void smldsMObexHandlerKWUGetHalverd(MObexRequest *request);
void smldsMObexHandlerKWUPutEnterKwuMode(MObexRequest *request);
void smldsMObexHandlerSystemFileCreate(MObexRequest *request);
void smldsMObexHandlerSystemCreateReady(MObexRequest *request);
void smldsMObexHandlerSystemCreateFinish(MObexRequest *request);
void smldsMObexHandlerSystemCreateCancel(MObexRequest *request);
void smldsMObexHandlerSystemFileImport(MObexRequest *request);
void smldsMObexHandlerSystemFileDelete(MObexRequest *request);
void smldsMObexHandlerSystemStatusReady(MObexRequest *request);

#ifdef __cplusplus
}

namespace mobex_files {

// The two-path body split at its first comma, each part losing a leading
// double quote and ending at its next one; false without a comma.
bool split_two_paths(const std::string &body, std::string *source, std::string *target);

}  // namespace mobex_files
#endif

#endif
