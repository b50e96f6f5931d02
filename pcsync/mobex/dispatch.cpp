// m-obex dispatch: path table, handler lookup and clean-up.
#include <pcsync/mobex.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>

#include <cstring>

namespace {

// Method, path, handler, extra arguments; the first equal path wins.
const MObexPathEntry kPaths[] = {
    {MOBEX_GET, "m-obex/contacts/info", "smldsMObexHandlerContactsInfo", 0, 0},
    {MOBEX_GET, "m-obex/contacts/count", "smldsMObexHandlerContactsCount", 0, 0},
    {MOBEX_GET, "m-obex/contacts/load", "smldsMObexHandlerContactsLoad", 0, 0},
    {MOBEX_GET, "m-obex/contacts/read", "smldsMObexHandlerContactsRead", 0, 0},
    {MOBEX_GET, "m-obex/contacts/sync/getid", "smldsMObexHandlerContactsSyncGetID", 0, 0},
    {MOBEX_GET, "m-obex/contacts/sync/count", "smldsMObexHandlerContactsSyncCount", 0, 0},
    {MOBEX_GET, "m-obex/contacts/sync/load", "smldsMObexHandlerContactsSyncLoad", 0, 0},
    {MOBEX_GET, "m-obex/system/backup/contacts/load", "smldsMObexHandlerContactsLoad", 0, 1},
    {MOBEX_GET, "m-obex/system/backup/contacts/group/load", "smldsMObexHandlerGroupLoad", 0, 1},
    {MOBEX_GET, "m-obex/system/backup/contacts/count", "smldsMObexHandlerContactsCount", 0, 0},
    {MOBEX_GET, "m-obex/group/info", "smldsMObexHandlerGroupInfo", 0, 0},
    {MOBEX_GET, "m-obex/group/count", "smldsMObexHandlerGroupCount", 0, 0},
    {MOBEX_GET, "m-obex/group/load", "smldsMObexHandlerGroupLoad", 0, 0},
    {MOBEX_GET, "m-obex/group/read", "smldsMObexHandlerGroupRead", 0, 0},
    {MOBEX_GET, "m-obex/account/count", "smldsMObexHandlerAccountCount", 0, 0},
    {MOBEX_GET, "m-obex/account/load", "smldsMObexHandlerAccountLoad", 0, 0},
    {MOBEX_GET, "m-obex/calendar/group/info", "smldsMObexHandlerGroupInfo", 0, 0},
    {MOBEX_GET, "m-obex/calendar/group/count", "smldsMObexHandlerCalendarGroupCount", 0, 0},
    {MOBEX_GET, "m-obex/calendar/group/load", "smldsMObexHandlerCalendarGroupLoad", 0, 0},
    {MOBEX_GET, "m-obex/calendar/group/read", "smldsMObexHandlerCalendarGroupRead", 0, 0},
    {MOBEX_GET, "m-obex/calendar/info", "smldsMObexHandlerCalendarInfo", 0, 0},
    {MOBEX_GET, "m-obex/calendar/count", "smldsMObexHandlerCalendarCount", 0, 0},
    {MOBEX_GET, "m-obex/calendar/load", "smldsMObexHandlerCalendarLoad", 0, 0},
    {MOBEX_GET, "m-obex/calendar/read", "smldsMObexHandlerCalendarRead", 0, 0},
    {MOBEX_GET, "m-obex/calendar/sync/getid", "smldsMObexHandlerCalendarSyncGetID", 0, 0},
    {MOBEX_GET, "m-obex/calendar/sync/count", "smldsMObexHandlerCalendarSyncCount", 0, 0},
    {MOBEX_GET, "m-obex/calendar/sync/load", "smldsMObexHandlerCalendarSyncLoad", 0, 0},
    {MOBEX_GET, "m-obex/todogroup/count", "smldsMObexHandlerTaskGroupCount", 0, 0},
    {MOBEX_GET, "m-obex/todogroup/load", "smldsMObexHandlerTaskGroupLoad", 0, 0},
    {MOBEX_GET, "m-obex/todogroup/read", "smldsMObexHandlerTaskGroupRead", 0, 0},
    {MOBEX_GET, "m-obex/system/backup/calendar/count", "smldsMObexHandlerCalendarCount", 0, 0},
    {MOBEX_GET, "m-obex/system/backup/calendar/load", "smldsMObexHandlerCalendarLoad", 0, 0},
    {MOBEX_GET, "m-obex/system/backup/calendar/group/load", "smldsMObexHandlerCalendarGroupLoad", 0, 0},
    {MOBEX_GET, "m-obex/system/backup/todogroup/load", "smldsMObexHandlerTaskGroupLoad", 0, 0},
    {MOBEX_GET, "m-obex/security/privacylock", "smldsMObexHandlerSecurityPrivacylock", 0, 0},
    {MOBEX_GET, "m-obex/security/fdnmode", "smldsMObexHandlerSecurityFdnMode", 0, 0},
    {MOBEX_GET, "m-obex/security/certkey", "smldsMObexHandlerSecurityCertKey", 0, 0},
    {MOBEX_GET, "m-obex/system/restore/check", "smldsMObexHandlerRestoreCheck", 0, 0},
    {MOBEX_GET, "m-obex/fs/info", "smldsMObexHandlerFileInfo", 0, 0},
    {MOBEX_GET, "m-obex/fs/mem_size", "smldsMObexHandlerFileMemSize", MOBEX_NAME, 0},
    {MOBEX_GET, "m-obex/fs/privacy_lock", "smldsMObexHandlerFilePrivacyLock", 0, 0},
    {MOBEX_GET, "m-obex/fs/file_listing", "smldsMObexHandlerFileListing", MOBEX_NAME, 0},
    {MOBEX_GET, "m-obex/fs/file_read", "smldsMObexHandlerFileRead", MOBEX_NAME|MOBEX_SETS_TOTAL, 0},
    {MOBEX_GET, "m-obex/fs/folder_listing", "smldsMObexHandlerFileFolderListing", MOBEX_NAME, 0},
    {MOBEX_GET, "m-obex/fs/profile_load", "smldsMObexHandlerProfileLoad", MOBEX_NAME|MOBEX_SETS_TOTAL, 0},
    {MOBEX_GET, "m-obex/mms/info", "smldsMObexHandlerMmsInfo", 0, 0},
    {MOBEX_GET, "m-obex/mms/count", "smldsMObexHandlerMmsCount", 0, 0},
    {MOBEX_GET, "m-obex/mms/load", "smldsMObexHandlerMmsLoad", MOBEX_SETS_TOTAL|MOBEX_MORE_DATA, 0},
    {MOBEX_GET, "m-obex/sms/info", "smldsMObexHandlerSmsInfo", 0, 0},
    {MOBEX_GET, "m-obex/sms/count", "smldsMObexHandlerSmsCount", 0, 0},
    {MOBEX_GET, "m-obex/sms/load", "smldsMObexHandlerSmsLoad", MOBEX_SETS_TOTAL|MOBEX_MORE_DATA|MOBEX_MAX_PACKET, 0},
    {MOBEX_GET, "m-obex/sms/get_sent", "smldsMObexHandlerSmsGetSent", 0, 0},
    {MOBEX_GET, "m-obex/profile/read", "smldsMObexHandlerProfileRead", MOBEX_SETS_TOTAL, 0},
    {MOBEX_GET, "m-obex/system/batterylevel", "smldsMObexHandlerSystemBatterylevel", 0, 0},
    {MOBEX_GET, "m-obex/media/load", "smldsMObexHandlerMediaLoad", 0, 0},
    {MOBEX_GET, "m-obex/media/scan", "smldsMObexHandlerMediaScan", 0, 0},
    {MOBEX_GET, "m-obex/media/checkscan", "smldsMObexHandlerMediaCheckScan", 0, 0},
    {MOBEX_GET, "m-obex/tavnote/count", "smldsMObexHandlerTavnoteCount", 0, 0},
    {MOBEX_GET, "m-obex/tavnote/load", "smldsMObexHandlerTavnoteLoad", 0, 0},
    {MOBEX_GET, "m-obex/system/get_obex_status", "smldsMObexHandlerGetObexStatus", 0, 0},
    {MOBEX_GET, "m-obex/kwu/battery_get_level", "smldsMObexHandlerKWUBatteryGetlevel", 0, 0},
    {MOBEX_GET, "m-obex/kwu/size_check", "smldsMObexHandlerKWUGetSizeCheck", 0, 0},
    {MOBEX_GET, "m-obex/kwu/halverd", "smldsMObexHandlerKWUGetHalverd", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/create", "smldsMObexHandlerContactsCreate", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/write", "smldsMObexHandlerContactsWrite", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/delete", "smldsMObexHandlerContactsDelete", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/deleteall", "smldsMObexHandlerContactsDeleteAll", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/batch_create", "smldsMObexHandlerContactsBatchCreate", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/batch_delete", "smldsMObexHandlerContactsBatchDelete", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/batch_write", "smldsMObexHandlerContactsBatchWrite", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/sync/setid", "smldsMObexHandlerContactsSyncSetID", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/start_session", "smldsMObexHandlerContactsSession", 0, 0},
    {MOBEX_PUT, "m-obex/contacts/end_session", "smldsMObexHandlerContactsSession", 0, 0},
    {MOBEX_PUT, "m-obex/group/create", "smldsMObexHandlerGroupCreate", 0, 0},
    {MOBEX_PUT, "m-obex/group/write", "smldsMObexHandlerGroupWrite", 0, 0},
    {MOBEX_PUT, "m-obex/group/delete", "smldsMObexHandlerGroupDelete", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/group/create", "smldsMObexHandlerCalendarGroupCreate", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/group/write", "smldsMObexHandlerCalendarGroupWrite", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/group/delete", "smldsMObexHandlerCalendarGroupDelete", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/create", "smldsMObexHandlerCalendarCreate", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/write", "smldsMObexHandlerCalendarWrite", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/delete", "smldsMObexHandlerCalendarDelete", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/deleteall", "smldsMObexHandlerCalendarDeleteAll", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/batch_create", "smldsMObexHandlerCalendarBatchCreate", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/batch_delete", "smldsMObexHandlerCalendarBatchDelete", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/batch_write", "smldsMObexHandlerCalendarBatchWrite", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/start_session", "smldsMObexHandlerCalendarStartsession", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/end_session", "smldsMObexHandlerCalendarStopsession", 0, 0},
    {MOBEX_PUT, "m-obex/calendar/sync/setid", "smldsMObexHandlerCalendarSyncSetID", 0, 0},
    {MOBEX_PUT, "m-obex/todogroup/create", "smldsMObexHandlerTaskGroupCreate", 0, 0},
    {MOBEX_PUT, "m-obex/todogroup/write", "smldsMObexHandlerTaskGroupWrite", 0, 0},
    {MOBEX_PUT, "m-obex/todogroup/delete", "smldsMObexHandlerTaskGroupDelete", 0, 0},
    {MOBEX_PUT, "m-obex/security/auth_pass", "smldsMObexHandlerSecurityAuthPass", 0, 0},
    {MOBEX_PUT, "m-obex/security/confirmcertkey", "smldsMObexHandlerSecurityConfirmCertKey", 0, 0},
    {MOBEX_PUT, "m-obex/fs/file_copy", "smldsMObexHandlerFileCopy", 0, 0},
    {MOBEX_PUT, "m-obex/fs/file_move", "smldsMObexHandlerFileMove", 0, 0},
    {MOBEX_PUT, "m-obex/fs/file_delete", "smldsMObexHandlerFileDelete", MOBEX_NAME, 0},
    {MOBEX_PUT, "m-obex/fs/file_rename", "smldsMObexHandlerFileRename", 0, 0},
    {MOBEX_PUT, "m-obex/fs/file_write", "smldsMObexHandlerFileWrite", MOBEX_NAME|MOBEX_PHASE, 0},
    {MOBEX_PUT, "m-obex/fs/folder_copy", "smldsMObexHandlerFileFolderCopy", 0, 0},
    {MOBEX_PUT, "m-obex/fs/folder_move", "smldsMObexHandlerFileFolderMove", 0, 0},
    {MOBEX_PUT, "m-obex/fs/folder_delete", "smldsMObexHandlerFileFolderDelete", MOBEX_NAME, 0},
    {MOBEX_PUT, "m-obex/fs/folder_rename", "smldsMObexHandlerFileFolderRename", 0, 0},
    {MOBEX_PUT, "m-obex/fs/folder_create", "smldsMObexHandlerFileFolderCreate", MOBEX_NAME, 0},
    {MOBEX_PUT, "m-obex/mms/create", "smldsMObexHandlerMmsCreate", 0, 0},
    {MOBEX_PUT, "m-obex/mms/batch_create", "smldsMObexHandlerMmsBatchCreate", 0, 0},
    {MOBEX_PUT, "m-obex/mms/finish", "smldsMObexHandlerMmsFinish", 0, 0},
    {MOBEX_PUT, "m-obex/sms/create", "smldsMObexHandlerSmsCreate", 0, 0},
    {MOBEX_PUT, "m-obex/sms/modify", "smldsMObexHandlerSmsModify", 0, 0},
    {MOBEX_PUT, "m-obex/sms/delete", "smldsMObexHandlerSmsDelete", 0, 0},
    {MOBEX_PUT, "m-obex/sms/set_read", nullptr, 0, 0},
    {MOBEX_PUT, "m-obex/sms/send", "smldsMObexHandlerSmsSend", 0, 0},
    {MOBEX_PUT, "m-obex/sms/send_again", "smldsMObexHandlerSmsSendAgain", 0, 0},
    {MOBEX_PUT, "m-obex/sms/batch_create", "smldsMObexHandlerSmsBatchCreate", 0, 0},
    {MOBEX_PUT, "m-obex/system/backup/ready", "smldsMObexHandlerBackupReady", 0, 0},
    {MOBEX_PUT, "m-obex/system/backup/finish", "smldsMObexHandlerBackupFinish", 0, 0},
    {MOBEX_PUT, "m-obex/system/backup/cancel", "smldsMObexHandlerBackupCancel", 0, 0},
    {MOBEX_PUT, "m-obex/system/backup/application/info", "smldsMObexHandlerBackupApplicationInfo", 0, 0},
    {MOBEX_PUT, "m-obex/system/backup/application/ready", "smldsMObexHandlerBackupApplicationReady", 0, 0},
    {MOBEX_PUT, "m-obex/system/backup/application/start", "smldsMObexHandlerBackupApplicationStart", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/ready", "smldsMObexHandlerRestoreReady", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/finish", "smldsMObexHandlerRestoreFinish", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/cancel", "smldsMObexHandlerRestoreCancel", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/start", "smldsMObexHandlerRestoreStart", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/contacts/ready", "smldsMObexHandlerRestoreContactsReady", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/contacts/group/save", "smldsMObexHandlerRestoreContactsGroupSave", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/contacts/save", "smldsMObexHandlerRestoreContactsSave", 0, 1},
    {MOBEX_PUT, "m-obex/system/restore/contacts/finish", "smldsMObexHandlerRestoreContactsFinish", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/calendar/ready", "smldsMObexHandlerRestoreCalendarReady", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/calendar/save", "smldsMObexHandlerRestoreCalendarSave", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/calendar/group/save", "smldsMObexHandlerRestoreCalendarGroupSave", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/todogroup/save", "smldsMObexHandlerRestoreTaskGroupSave", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/calendar/finish", "smldsMObexHandlerRestoreCalendarFinish", 0, 0},
    {MOBEX_PUT, "m-obex/system/restore/application/start", "smldsMObexHandlerRestoreApplicationStart", 0, 0},
    {MOBEX_PUT, "m-obex/media/refresh", "smldsMObexHandlerMediaRefresh", 0, 0},
    {MOBEX_PUT, "m-obex/tavnote/create", "smldsMObexHandlerTavnoteCreate", 0, 0},
    {MOBEX_PUT, "m-obex/tavnote/write", "smldsMObexHandlerTavnoteWrite", 0, 0},
    {MOBEX_PUT, "m-obex/tavnote/delete", "smldsMObexHandlerTavnoteDelete", 0, 0},
    {MOBEX_PUT, "m-obex/tavnote/finish", "smldsMObexHandlerTavnoteFinish", 0, 0},
    {MOBEX_PUT, "m-obex/system/autowificon/status", "smldsMObexHandlerAutoConnectionStatus", 0, 0},
    {MOBEX_PUT, "m-obex/system/autowificon/enable", "smldsMObexHandlerAutoConnectionEnable", 0, 0},
    {MOBEX_PUT, "m-obex/system/autowificon/disable", "smldsMObexHandlerAutoConnectionDisable", 0, 0},
    {MOBEX_PUT, "m-obex/system/encryption", "smldsMObexHandlerEncryption", 0, 0},
    {MOBEX_PUT, "m-obex/system/async_create", "smldsMObexHandlerAsyncCreate", 0, 0},
    {MOBEX_PUT, "m-obex/system/export/ready", "smldsMObexHandlerExportReady", 0, 0},
    {MOBEX_PUT, "m-obex/system/export/finish", "smldsMObexHandlerExportFinish", 0, 0},
    {MOBEX_PUT, "m-obex/system/export/cancel", "smldsMObexHandlerExportCancel", 0, 0},
    {MOBEX_PUT, "m-obex/system/file_create", "smldsMObexHandlerSystemFileCreate", 0, 0},
    {MOBEX_PUT, "m-obex/system/create_ready", "smldsMObexHandlerSystemCreateReady", 0, 0},
    {MOBEX_PUT, "m-obex/system/create_finish", "smldsMObexHandlerSystemCreateFinish", 0, 0},
    {MOBEX_PUT, "m-obex/system/create_cancel", "smldsMObexHandlerSystemCreateCancel", 0, 0},
    {MOBEX_PUT, "m-obex/system/file_import", "smldsMObexHandlerSystemFileImport", 0, 0},
    {MOBEX_PUT, "m-obex/system/file_delete", "smldsMObexHandlerSystemFileDelete", 0, 0},
    {MOBEX_PUT, "m-obex/system/status_ready", "smldsMObexHandlerSystemStatusReady", 0, 0},
    {MOBEX_PUT, "m-obex/kwu/enter_kwu_mode", "smldsMObexHandlerKWUPutEnterKwuMode", 0, 0},
};

constexpr uint32_t kPathCount = sizeof(kPaths) / sizeof(kPaths[0]);
static_assert(kPathCount == 155, "m-obex path table");

smldsMObexHandler g_bound[kPathCount] = {};
smldsMObexCleanup g_cleanup[MOBEX_CLEAN_COUNT] = {};
void (*g_store_start)(void) = nullptr;
void (*g_store_end)(void) = nullptr;
smldsMObexGate g_gate = nullptr;
void (*g_gate_link)(int) = nullptr;

int index_of(int method, const char *path)
{
    if (!path)
        return -1;
    for (uint32_t i = 0; i < kPathCount; ++i)
        if (kPaths[i].method == method && kvxStricmp(kPaths[i].path, path) == 0)
            return static_cast<int>(i);
    return -1;
}

bool path_is(const char *path, const char *entry) { return path && kvxStricmp(path, entry) == 0; }

void run_cleanup(int which, const char *path, const kvxBuffer *name)
{
    if (g_cleanup[which])
        g_cleanup[which](path, name);
}

void empty_reply(kvxBuffer *reply)
{
    if (kvxBufferGetDataSize(reply)) {
        KVX_LOGI("ERROR: sendbuffer not null(size=%u)", kvxBufferGetDataSize(reply));
        kvxBufferReset(reply);
    }
}

}  // namespace

extern "C" {

const MObexPathEntry *smldsMObexPathTable(uint32_t *count)
{
    if (count)
        *count = kPathCount;
    return kPaths;
}

uint32_t smldsMObexRegisterHandler(const char *name, smldsMObexHandler fn)
{
    uint32_t bound = 0;
    if (!name)
        return 0;
    for (uint32_t i = 0; i < kPathCount; ++i)
        if (kPaths[i].handlerName && std::strcmp(kPaths[i].handlerName, name) == 0) {
            g_bound[i] = fn;
            ++bound;
        }
    return bound;
}

void smldsMObexUnregisterAll(void)
{
    for (auto &fn : g_bound)
        fn = nullptr;
    for (auto &fn : g_cleanup)
        fn = nullptr;
    g_store_start = g_store_end = nullptr;
    g_gate = nullptr;
    g_gate_link = nullptr;
}

void smldsMObexRegisterGate(smldsMObexGate allow, void (*link)(int starting))
{
    g_gate = allow;
    g_gate_link = link;
}

int smldsMObexAllowed(int method, const char *path) { return !g_gate || g_gate(method, path); }

const MObexPathEntry *smldsMObexFindPath(int method, const char *path)
{
    int i = index_of(method, path);
    return i < 0 ? nullptr : &kPaths[i];
}

int smldsMObexHandlerGet(const char *path, const kvxBuffer *name, kvxBuffer *body, kvxBuffer *parameters,
                         uint32_t *totalSize, kvxBuffer *replyData, kvxBuffer *replyStatus, uint8_t *moreData,
                         uint16_t maxPacketLength)
{
    if (!path)
        return 0;
    KVX_LOGI("smldsMObexHandlerGet szHeadType=%s", path);
    empty_reply(replyData);
    int i = index_of(MOBEX_GET, path);
    uint8_t flags = i < 0 ? 0 : kPaths[i].flags;
    if (i >= 0 && g_bound[i]) {
        MObexRequest r = {};
        r.path = path;
        r.name = (flags & MOBEX_NAME) ? name : nullptr;
        r.body = body;
        r.parameters = parameters;
        r.replyData = replyData;
        r.replyStatus = replyStatus;
        r.totalSize = totalSize;
        r.moreData = moreData;
        r.maxPacketLength = (flags & MOBEX_MAX_PACKET) ? maxPacketLength : 0;
        r.listKind = kPaths[i].listKind;
        g_bound[i](&r);
    }
    if (!(flags & MOBEX_SETS_TOTAL) || i < 0 || !g_bound[i]) {
        if (totalSize)
            *totalSize = kvxBufferGetDataSize(replyData);
    }
    return 1;
}

int smldsMObexHandlerPut(int phase, const char *path, const kvxBuffer *name, kvxBuffer *body,
                         kvxBuffer *parameters, kvxBuffer *replyData, kvxBuffer *replyStatus)
{
    if (!path)
        return 0;
    KVX_LOGI("smldsMObexHandlerPut szHeadType=%s", path);
    empty_reply(replyData);
    if (kvxStrnicmp(path, "m-obex/security", 15) == 0)
        KVX_LOGI("szHeadType: %s", path);
    int i = index_of(MOBEX_PUT, path);
    if (i < 0 || !g_bound[i])
        return 1;
    uint8_t flags = kPaths[i].flags;
    // Only a file write is handed its partial chunks.
    if (phase != 3 && !(flags & MOBEX_PHASE))
        return 1;
    MObexRequest r = {};
    r.path = path;
    r.name = (flags & MOBEX_NAME) ? name : nullptr;
    r.body = body;
    r.parameters = parameters;
    r.replyData = replyData;
    r.replyStatus = replyStatus;
    r.phase = (flags & MOBEX_PHASE) ? phase : 0;
    r.listKind = kPaths[i].listKind;
    g_bound[i](&r);
    return 1;
}

void smldsMObexRegisterCleanup(int which, smldsMObexCleanup fn)
{
    if (which >= 0 && which < MOBEX_CLEAN_COUNT)
        g_cleanup[which] = fn;
}

void smldsMObexRegisterStores(void (*start)(void), void (*end)(void))
{
    g_store_start = start;
    g_store_end = end;
}

void smldsMObexHandlerAbout(const char *path, const kvxBuffer *name)
{
    if (!path)
        return;
    KVX_LOGI("smldsMObexHandlerAbout szHeadType=%s", path);
    if (path_is(path, "m-obex/fs/file_read"))
        run_cleanup(MOBEX_CLEAN_FILE_READ, path, name);
    else if (path_is(path, "m-obex/fs/file_write"))
        run_cleanup(MOBEX_CLEAN_FILE_WRITE, path, name);
    else if (path_is(path, "m-obex/sms/load"))
        run_cleanup(MOBEX_CLEAN_SMS_LOAD, path, name);
    if (path_is(path, "m-obex/profile/read"))
        run_cleanup(MOBEX_CLEAN_PROFILE_READ, path, name);
}

void smldsMObexHandlerDisconnect(const char *path, const kvxBuffer *name)
{
    if (!path)
        return;
    KVX_LOGI("smldsMObexHandlerDisconnect szHeadType=%s", path);
    static const struct {
        const char *path;
        int which;
    } kRules[] = {
        {"m-obex/contacts/load", MOBEX_CLEAN_CONTACTS_LOAD}, {"m-obex/group/load", MOBEX_CLEAN_GROUP_LOAD},
        {"m-obex/account/load", MOBEX_CLEAN_ACCOUNT_LOAD},   {"m-obex/calendar/load", MOBEX_CLEAN_CALENDAR_LOAD},
        {"m-obex/fs/file_read", MOBEX_CLEAN_FILE_READ},      {"m-obex/fs/file_write", MOBEX_CLEAN_FILE_WRITE},
        {"m-obex/sms/load", MOBEX_CLEAN_SMS_LOAD},           {"m-obex/profile/read", MOBEX_CLEAN_PROFILE_READ},
    };
    for (const auto &rule : kRules)
        if (path_is(path, rule.path)) {
            run_cleanup(rule.which, path, name);
            break;
        }
    if (g_gate_link)
        g_gate_link(0);
    smldsMObexHandlerDBEnd();
}

void smldsMObexHandlerStart(void)
{
    kvxLogLine("smldsMObexHandlerStart");
    if (g_gate_link)
        g_gate_link(1);
    if (g_store_start)
        g_store_start();
}

void smldsMObexHandlerDBEnd(void)
{
    kvxLogLine("smldsMObexHandlerDBEnd");
    if (g_store_end)
        g_store_end();
}

}  // extern "C"
