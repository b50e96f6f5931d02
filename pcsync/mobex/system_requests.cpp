// Security and encryption, the Wi-Fi link gate, calendar sync bookkeeping,
// and the system, media, firmware-update and file-creation requests.
#include "pim_request.h"

#include <devinfo/pcsyncd.h>
#include <pcsync/backup_adapter.h>
#include <pcsync/file_adapter.h>
#include <pcsync/kvx_system.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_text.h>
#include <pcsync/mobex_files.h>
#include <pcsync/pim_adapter.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mobex_pim;

namespace mobex_files {
void register_file_cleanups();
}

namespace {

constexpr size_t kTokenMax = 32;

void (*g_disconnect)(void) = nullptr;
// The encryption token matched on the current link.
bool g_link_verified = false;

// The token of the encryption state file: -1 when it cannot be opened or
// sized, else its length (at most 32 bytes read).
int read_token(char token[kTokenMax + 1])
{
    std::memset(token, 0, kTokenMax + 1);
    int fd = open(MOBEX_ENCRYPTION_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        kvxLogLine("kvxFileAdapterIsExistFile error");
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        kvxLogLine("kvxFileGetSize error");
        close(fd);
        return -1;
    }
    if (st.st_size == 0) {
        close(fd);
        return 0;
    }
    ssize_t n = read(fd, token, kTokenMax);
    if (n < 0) {
        kvxLogLine("kvxFileReadOffset error");
        n = 0;
    }
    close(fd);
    return int(n);
}

int gate(int, const char *path)
{
    if (kvxGetLinkMode() != KVX_LINK_WIFI || g_link_verified || !path || kvxStrnicmp(path, "m-obex/", 7) != 0 ||
        kvxStricmp(path, "m-obex/system/encryption") == 0)
        return 1;
    char token[kTokenMax + 1];
    if (read_token(token) <= 0)
        return 1;
    kvxLogLine("ERROR : encryption not confirmed on this link");
    return 0;
}

// A link starts or ends: unconfirmed again, no write is carried over, and
// the file-database flag follows the link (results ignored).
void link_step(int starting)
{
    g_link_verified = false;
    if (smldsMultimediaFileAdapterWriting())
        smldsMultimediaFileAdapterLocalFileDelete("");
    if (starting)
        smldsPhoneFileAdapterFileDBStart();
    else
        smldsPhoneFileAdapterFileDBEnd();
}

// Privacy-lock bits: service bit to reply bit.
constexpr uint16_t kLockBits[][2] = {{0x0010, 0x0001}, {0x0001, 0x0004}, {0x0040, 0x0008},
                                     {0x0002, 0x0010}, {0x0008, 0x0020}, {0x0004, 0x0040}};

uint16_t lock_bits(uint16_t service)
{
    uint16_t out = 0;
    for (const auto &b : kLockBits)
        if (service & b[0])
            out |= b[1];
    return out;
}

void encryption(MObexRequest *r)
{
    kvxLogLine("smldsMObexHandlerEncryption");
    std::string offered = buffer_text_of(r->parameters).substr(0, kTokenMax);
    char token[kTokenMax + 1];
    if (read_token(token) <= 0)
        return;
    uint16_t status;
    if (std::strncmp(offered.c_str(), token, kTokenMax) == 0) {
        kvxLogLine("encryptioned compare Sucess");
        g_link_verified = true;
        status = kOk;
    } else {
        kvxLogLine("encryptioned compare FAIL");
        g_link_verified = false;
        if (g_disconnect)
            g_disconnect();
        status = kInvalid;
    }
    std::memset(token, 0, sizeof token);
    put16(r->replyStatus, status);
    if (kvxBufferGetDataSize(r->parameters))
        kvxBufferAppend(r->replyData, kvxBufferGetDataAt(r->parameters, 0), kvxBufferGetDataSize(r->parameters));
}

// Calendar sync.
uint8_t category_type(uint8_t category) { return category == 255 ? PIM_CAL_APPOINTMENT : category; }

struct CalendarSyncSource : LoadSource {
    int32_t action, type;
    CalendarSyncSource(int32_t a, int32_t t) : action(a), type(t) {}
    int32_t count(uint32_t *n) override { return smldsPimAdapterGetCalendarSyncCount(action, type, n); }
    int32_t list(uint32_t n, uint32_t *ids) override
    {
        uint32_t reported = 0;
        return smldsPimAdapterGetCalendarSyncIndexArray(action, type, &reported, ids, n);
    }
    int32_t fetch(uint32_t id, char **text) override { return smldsPimAdapterGetCalendar(id, text); }
};

LoadState g_calendar_sync_load;

uint16_t calendar_sync_get_id(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (storage != 1) {
        kvxLogLineFormat("ERROR : nStorage=%d", storage);
        return kInvalid;
    }
    char *id = nullptr;
    if (smldsPimAdapterGetSyncID(2, &id) != 0) {
        kvxLogLine("ERROR : GET SYNC ID FAIL");
        return kInvalid;
    }
    uint32_t changed = 0;
    smldsPimAdapterGetCalendarSyncCount(2, PIM_CAL_APPOINTMENT, &changed);
    uint8_t flag = 1;
    if (changed > 299) {
        flag = 0;
        smldsPimAdapterResetCalendarSync();
    }
    put8(r->replyData, flag);
    if (id && *id)
        kvxBufferAppendText(r->replyData, id);
    else
        put8(r->replyData, 0);
    kvxMemFree(id);
    return kOk;
}

uint16_t calendar_sync_set_id(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (storage != 1) {
        kvxLogLineFormat("ERROR : nStorage=%d", storage);
        return kInvalid;
    }
    std::string text = buffer_text_of(r->body);
    text = text.substr(0, text.find('\0'));
    kvxLogLineFormat("smldsMObexHandlerCalendarSyncSetID DataBuffer=%s", text.c_str());
    if (!text.empty())
        kvxLogLine("STRING NOT NULL");
    if (smldsPimAdapterSetSyncID(1, text.empty() ? nullptr : text.c_str()) != 0) {
        kvxLogLine("ERROR : SET SYNC ID FAIL");
        return kInvalid;
    }
    return smldsPimAdapterCalendarInitSyncInfo() == 0 ? kOk : kInvalid;
}

uint16_t calendar_sync_count(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8(), type = category_type(p.u8()), action = p.u8();
    if (storage != 1 || (action != 0 && action != 2)) {
        if (storage != 1)
            kvxLogLineFormat("ERROR : nStorage=%d", storage);
        kvxBufferReset(r->replyData);
        return kInvalid;
    }
    uint32_t n = 0;
    int32_t rc = smldsPimAdapterGetCalendarSyncCount(action, type, &n);
    if (rc != 0)
        return rc == 7 ? kCompanion7 : kInvalid;
    put32(r->replyData, n);
    return kOk;
}

void calendar_sync_load(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8(), type = category_type(p.u8()), action = p.u8();
    uint16_t load_count = p.u16();
    if (storage != 1) {
        kvxLogLineFormat("ERROR : nStorage=%d", storage);
        return;
    }
    if (action != 0 && action != 2) {
        kvxLogLineFormat("ERROR : Group nAction=%d", action);
        return;
    }
    if (action == 0 && type != PIM_CAL_APPOINTMENT && load_count != 0xFFFF) {
        kvxLogLineFormat("ERROR : nCalendarType=%d", type);
        g_calendar_sync_load.release();
        answer(r, kInvalid);
        return;
    }
    static constexpr LoadLimits kItems = {100, LoadLimits::kNoSize};
    static constexpr LoadLimits kIds = {50, LoadLimits::kIdsOnly};
    CalendarSyncSource source(action, type);
    uint16_t status = run_load(g_calendar_sync_load, load_count, source, action == 2 ? kIds : kItems, r->replyData);
    if (status != kOk && status != kMore)
        g_calendar_sync_load.release();
    answer(r, status);
}

// Media.
LoadState g_media_load;

void trailer(MObexRequest *r, uint16_t status, uint32_t first = 0)
{
    put16(r->replyStatus, status);
    put32(r->replyStatus, first);
    put32(r->replyStatus, 0);
    put32(r->replyStatus, 0);
}

bool media_type_ok(uint32_t type)
{
    if (type == 0 || type == 4)
        return true;
    kvxLogLineFormat("ERROR : nType=%d", int(type));
    return false;
}

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<MediaLibrary>\r\n";
const char kXmlTail[] = "</MediaLibrary>\r\n";

uint16_t media_load(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t type = p.u32(), load_count = p.u32();
    if (!media_type_ok(type))
        return kInvalid;
    if (load_count == 0) {
        g_media_load.release();
        uint32_t *ids = nullptr, n = 0;
        if (smldsPimAdapterGetMediaIndexArray(type, &ids, &n) != 0)
            return kInvalid;
        g_media_load.ids.assign(ids, ids + n);
        kvxMemFree(ids);
        if (n == 0)
            return kOk;
        g_media_load.active = true;
    }
    kvxBufferAppendText(r->replyData, kXmlHead);
    if (!g_media_load.active)
        return kInvalid;
    for (int i = 0; i < 10 && g_media_load.next < g_media_load.ids.size(); ++i) {
        char *text = nullptr;
        uint32_t length = 0;
        if (smldsPimAdapterGetMedia(g_media_load.ids[g_media_load.next], &text, &length) != 0) {
            kvxMemFree(text);
            kvxBufferReset(r->replyData);
            g_media_load.release();
            return kInvalid;
        }
        kvxBufferAppend(r->replyData, text, length);
        kvxMemFree(text);
        ++g_media_load.next;
    }
    kvxBufferAppendText(r->replyData, kXmlTail);
    if (g_media_load.next < g_media_load.ids.size())
        return kMore;
    g_media_load.release();
    return kOk;
}

// File-creation reply texts.
void creation_text(MObexRequest *r, int32_t rc, bool busy, bool not_installed)
{
    const char *t = rc == 0                    ? "OK"
                    : rc == 2                  ? "FAIL"
                    : rc == 9 && busy          ? "BUSY"
                    : rc == 8 && not_installed ? "NOTINSTALL"
                                               : nullptr;
    if (t)
        kvxBufferAppendText(r->replyData, t);
}

std::string request_text(const MObexRequest *r)
{
    std::string t = buffer_text_of(r->body);
    return t.substr(0, t.find('\0'));
}

void busy_or(MObexRequest *r, int rc)
{
    if (rc == 9)
        kvxBufferAppendText(r->replyStatus, "BUSY");
    else
        put16(r->replyStatus, rc == 0 ? kOk : kInvalid);
}

}  // namespace

extern "C" {

void smldsMObexHandlerSecurityPrivacylock(MObexRequest *r)
{
    uint16_t lock = 0;
    int ok = kvxSystemApiGetPrivacyLock(&lock);
    put16(r->replyData, ok ? lock_bits(lock) : 0);
    answer(r, ok ? kOk : kInvalid);
}

void smldsMObexHandlerSecurityFdnMode(MObexRequest *r)
{
    put8(r->replyData, 0);
    answer(r, kOk);
}

void smldsMObexHandlerSecurityCertKey(MObexRequest *r)
{
    uint32_t key = 0;
    int ok = kvxSystemApiGetCertKey(&key);
    put32(r->replyData, ok ? key : 0);
    answer(r, ok ? kOk : kInvalid);
}

void smldsMObexHandlerSecurityAuthPass(MObexRequest *r)
{
    std::string password = request_text(r);
    uint16_t result = 0;
    if (!kvxSystemApPutCheckPassword(password.c_str(), &result))
        result = 0;
    std::fill(password.begin(), password.end(), '\0');
    answer(r, result);
}

void smldsMObexHandlerSecurityConfirmCertKey(MObexRequest *r)
{
    Reader in(r->body);
    uint16_t result = 1;
    if (!kvxSystemApPutConfirmCertKey(in.u32(), &result))
        result = 1;
    answer(r, result);
}

void smldsMObexHandlerEncryption(MObexRequest *r) { encryption(r); }

void smldsMObexHandlerAutoConnectionStatus(MObexRequest *r)
{
    uint16_t state = 0;
    char *text = nullptr;
    if (smldsPimAdapterAutoConnectionStatus(&state, &text) == 0) {
        put16(r->replyData, state);
        if (text && *text)
            kvxBufferAppendText(r->replyData, text);
        answer(r, kOk);
    } else {
        answer(r, kInvalid);
    }
    kvxMemFree(text);
}

void smldsMObexHandlerAutoConnectionEnable(MObexRequest *r)
{
    answer(r, smldsPimAdapterAutoConnection(1) == 0 ? kOk : kInvalid);
}

void smldsMObexHandlerAutoConnectionDisable(MObexRequest *r)
{
    answer(r, smldsPimAdapterAutoConnection(0) == 0 ? kOk : kInvalid);
}

void smldsMObexHandlerCalendarSyncGetID(MObexRequest *r) { answer(r, calendar_sync_get_id(r)); }
void smldsMObexHandlerCalendarSyncSetID(MObexRequest *r) { answer(r, calendar_sync_set_id(r)); }
void smldsMObexHandlerCalendarSyncCount(MObexRequest *r) { answer(r, calendar_sync_count(r)); }
void smldsMObexHandlerCalendarSyncLoad(MObexRequest *r) { calendar_sync_load(r); }

void smldsMObexHandlerSystemBatterylevel(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t a = p.u32(), b = p.u32(), c = p.u32();
    kvxLogLineFormat("nParam1 = %d, nParam2 = %d, nParam3 = %d", int(a), int(b), int(c));
    int32_t capacity = 0;
    if (!kvxSystemApiGetBatteryCapacity(&capacity)) {
        put16(r->replyStatus, kInvalid);
        return;
    }
    put16(r->replyStatus, kOk);
    put32(r->replyStatus, uint32_t(capacity));
    put32(r->replyStatus, b);
    put32(r->replyStatus, c);
}

void smldsMObexHandlerMediaLoad(MObexRequest *r) { trailer(r, media_load(r)); }

void smldsMObexHandlerMediaScan(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t type = p.u32();
    trailer(r, media_type_ok(type) && smldsPimAdapterMediaScan() == 0 ? kOk : kInvalid);
}

void smldsMObexHandlerMediaCheckScan(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t type = p.u32();
    uint32_t state = 1;
    bool ok = media_type_ok(type) && smldsPimAdapterMediaCheckScan(&state) == 0;
    trailer(r, ok ? kOk : kInvalid, state);
}

void smldsMObexHandlerMediaRefresh(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t type = p.u32();
    uint32_t value = p.u32();
    if (!p.ok())
        value = 1;
    std::string text = request_text(r);
    trailer(r, media_type_ok(type) && smldsPimAdapterMediaRefresh(value, text.c_str()) == 0 ? kOk : kInvalid);
}

void smldsMObexHandlerAsyncCreate(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (storage != 1 && storage != 2 && storage != 5) {
        kvxLogLineFormat("ERROR : nStorage=%d", storage);
        answer(r, kInvalid);
        return;
    }
    Reader in(r->body);
    kvxLogLineFormat("count=%u", in.u32());
    std::string name = in.rest();
    name = name.substr(0, name.find('\0'));
    kvxLogLineFormat("AsyncFileName = %s", name.c_str());
    // The adapter sets the number only when the service gave one.
    constexpr uint32_t kNoJob = 0xFFFFFFFFu;
    uint32_t job = kNoJob;
    int32_t rc = smldsPimAdapterAsyncCreate(name.c_str(), &job);
    static const int32_t kMap[][2] = {{2, 3}, {3, 6}, {4, 4}, {7, 7}, {14, 10}};
    uint16_t status = kOk;
    for (const auto &m : kMap)
        if (m[0] == rc)
            status = uint16_t(m[1]);
    if (rc == 0 && job != kNoJob)
        put32(r->replyData, job);
    answer(r, status);
}

void smldsMObexHandlerGetObexStatus(MObexRequest *r)
{
    Reader p(r->parameters);
    uint16_t category = p.u16();
    kvxLogLineFormat("Category=%d", category);
    std::vector<AsyncStatusEntry> entries(4096);
    uint32_t n = 0;
    if (smldsPimAdapterAsyncStatus(category, entries.data(), uint32_t(entries.size()), &n) != 0) {
        answer(r, kInvalid);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        put16(r->replyData, entries[i].job);
        put16(r->replyData, entries[i].state);
    }
    answer(r, kOk);
}

void smldsMObexHandlerKWUBatteryGetlevel(MObexRequest *r)
{
    int level = 0, voltage = 0;
    if (!devinfo::pcsyncd::kvxSystemApiKWUGetBatterylevel(&level, &voltage)) {
        answer(r, kInvalid);
        return;
    }
    put32(r->replyData, uint32_t(level));
    put32(r->replyData, uint32_t(voltage));
    answer(r, kOk);
}

void smldsMObexHandlerKWUGetSizeCheck(MObexRequest *r)
{
    int count = devinfo::pcsyncd::kvxSystemApiKwuGetFileSystemCount();
    if (count <= 0) {
        answer(r, kInvalid);
        return;
    }
    std::vector<devinfo::SizeCheckRecord> records(size_t(count > 256 ? 256 : count));
    int n = devinfo::pcsyncd::kvxSystemApiKWUGetSizeCheck(records.data(), records.size());
    if (n <= 0) {
        answer(r, kInvalid);
        return;
    }
    put32(r->replyData, uint32_t(n));
    for (int i = 0; i < n; ++i) {
        const auto &rec = records[size_t(i)];
        kvxBufferAppend(r->replyData, rec.name, sizeof rec.name);
        put32(r->replyData, rec.total_kb);
        put32(r->replyData, rec.used_kb);
        put32(r->replyData, rec.free_kb);
        put32(r->replyData, rec.block_size);
    }
    answer(r, kOk);
}

void smldsMObexHandlerKWUGetHalverd(MObexRequest *r)
{
    char state[256] = {};
    int rc = kvxSystemApiKWUGetHalverd(state);
    if (rc == 0)
        kvxBufferAppend(r->replyData, state, sizeof state);
    busy_or(r, rc);
}

void smldsMObexHandlerKWUPutEnterKwuMode(MObexRequest *r) { busy_or(r, kvxSystemApiKWUEnterMode()); }

void smldsMObexHandlerSystemFileCreate(MObexRequest *r)
{
    creation_text(r, smldsPimAdapterFileCreate(request_text(r).c_str()), false, false);
}

void smldsMObexHandlerSystemCreateReady(MObexRequest *r)
{
    char *name = nullptr, *body = nullptr;
    int32_t rc = smldsPimAdapterCreateReady(request_text(r).c_str(), &name, &body);
    creation_text(r, rc, true, false);
    if (rc == 0) {
        kvxBufferAppendText(r->replyData, name ? name : "");
        kvxBufferAppendText(r->replyData, body ? body : "");
    }
    kvxMemFree(name);
    kvxMemFree(body);
}

void smldsMObexHandlerSystemCreateFinish(MObexRequest *r)
{
    creation_text(r, smldsPimAdapterCreateFinish(request_text(r).c_str()), false, false);
}

void smldsMObexHandlerSystemCreateCancel(MObexRequest *r)
{
    creation_text(r, smldsPimAdapterCreateCancel(request_text(r).c_str()), false, false);
}

void smldsMObexHandlerSystemFileImport(MObexRequest *r)
{
    creation_text(r, smldsPimAdapterFileImport(request_text(r).c_str()), false, true);
}

void smldsMObexHandlerSystemFileDelete(MObexRequest *r)
{
    creation_text(r, smldsPimAdapterFileDelete(request_text(r).c_str()), false, false);
}

void smldsMObexHandlerSystemStatusReady(MObexRequest *r)
{
    put16(r->replyStatus, kOk);
    creation_text(r, smldsPimAdapterStatusReady(), true, true);
}

}  // extern "C"

namespace {

struct Binding {
    const char *name;
    smldsMObexHandler fn;
};

#define BIND(fn) {#fn, fn}
const Binding kBindings[] = {
    BIND(smldsMObexHandlerFileInfo), BIND(smldsMObexHandlerFileMemSize), BIND(smldsMObexHandlerFilePrivacyLock),
    BIND(smldsMObexHandlerFileListing), BIND(smldsMObexHandlerFileFolderListing), BIND(smldsMObexHandlerFileRead),
    BIND(smldsMObexHandlerProfileLoad), BIND(smldsMObexHandlerProfileRead), BIND(smldsMObexHandlerFileCopy),
    BIND(smldsMObexHandlerFileMove), BIND(smldsMObexHandlerFileRename), BIND(smldsMObexHandlerFileFolderCopy),
    BIND(smldsMObexHandlerFileFolderMove), BIND(smldsMObexHandlerFileFolderRename),
    BIND(smldsMObexHandlerFileDelete), BIND(smldsMObexHandlerFileFolderDelete),
    BIND(smldsMObexHandlerFileFolderCreate), BIND(smldsMObexHandlerFileWrite),
    BIND(smldsMObexHandlerBackupReady), BIND(smldsMObexHandlerBackupFinish), BIND(smldsMObexHandlerBackupCancel),
    BIND(smldsMObexHandlerBackupApplicationInfo), BIND(smldsMObexHandlerBackupApplicationReady),
    BIND(smldsMObexHandlerBackupApplicationStart), BIND(smldsMObexHandlerRestoreApplicationStart),
    BIND(smldsMObexHandlerRestoreCheck), BIND(smldsMObexHandlerRestoreReady), BIND(smldsMObexHandlerRestoreStart),
    BIND(smldsMObexHandlerRestoreFinish), BIND(smldsMObexHandlerRestoreCancel),
    BIND(smldsMObexHandlerRestoreContactsReady), BIND(smldsMObexHandlerRestoreContactsGroupSave),
    BIND(smldsMObexHandlerRestoreContactsSave), BIND(smldsMObexHandlerRestoreContactsFinish),
    BIND(smldsMObexHandlerRestoreCalendarReady), BIND(smldsMObexHandlerRestoreCalendarSave),
    BIND(smldsMObexHandlerRestoreCalendarGroupSave), BIND(smldsMObexHandlerRestoreTaskGroupSave),
    BIND(smldsMObexHandlerRestoreCalendarFinish), BIND(smldsMObexHandlerExportReady),
    BIND(smldsMObexHandlerExportFinish), BIND(smldsMObexHandlerExportCancel),
    BIND(smldsMObexHandlerSecurityPrivacylock), BIND(smldsMObexHandlerSecurityFdnMode),
    BIND(smldsMObexHandlerSecurityCertKey), BIND(smldsMObexHandlerSecurityAuthPass),
    BIND(smldsMObexHandlerSecurityConfirmCertKey), BIND(smldsMObexHandlerEncryption),
    BIND(smldsMObexHandlerAutoConnectionStatus), BIND(smldsMObexHandlerAutoConnectionEnable),
    BIND(smldsMObexHandlerAutoConnectionDisable), BIND(smldsMObexHandlerCalendarSyncGetID),
    BIND(smldsMObexHandlerCalendarSyncSetID), BIND(smldsMObexHandlerCalendarSyncCount),
    BIND(smldsMObexHandlerCalendarSyncLoad), BIND(smldsMObexHandlerSystemBatterylevel),
    BIND(smldsMObexHandlerMediaLoad), BIND(smldsMObexHandlerMediaScan), BIND(smldsMObexHandlerMediaCheckScan),
    BIND(smldsMObexHandlerMediaRefresh), BIND(smldsMObexHandlerAsyncCreate), BIND(smldsMObexHandlerGetObexStatus),
    BIND(smldsMObexHandlerKWUBatteryGetlevel), BIND(smldsMObexHandlerKWUGetSizeCheck),
    BIND(smldsMObexHandlerKWUGetHalverd), BIND(smldsMObexHandlerKWUPutEnterKwuMode),
    BIND(smldsMObexHandlerSystemFileCreate), BIND(smldsMObexHandlerSystemCreateReady),
    BIND(smldsMObexHandlerSystemCreateFinish), BIND(smldsMObexHandlerSystemCreateCancel),
    BIND(smldsMObexHandlerSystemFileImport), BIND(smldsMObexHandlerSystemFileDelete),
    BIND(smldsMObexHandlerSystemStatusReady),
};
#undef BIND

}  // namespace

extern "C" void smldsMObexFilesRegister(void (*disconnect)(void))
{
    g_disconnect = disconnect;
    for (const auto &b : kBindings)
        smldsMObexRegisterHandler(b.name, b.fn);
    mobex_files::register_file_cleanups();
    smldsMObexRegisterGate(gate, link_step);
}
