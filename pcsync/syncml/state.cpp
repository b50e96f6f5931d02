// SyncML state files: the sync-info records (ids 2 to 7), the map-table
// sizes (id 8) and the map tables themselves.
#include <pcsync/smlds.h>

#include <pcsync/kvx_file.h>
#include <pcsync/kvx_log.h>
#include <platform/sandbox.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

static_assert(sizeof(SmldsDbArea) == 212, "database area");
static_assert(sizeof(SyncInfoRecord) == SMLDS_SYNC_INFO_SIZE, "sync-info record");
static_assert(offsetof(SyncInfoRecord, nConnectionType) == 55, "layout");
static_assert(offsetof(SyncInfoRecord, szNetUser) == 219, "layout");
static_assert(offsetof(SyncInfoRecord, szServerUrl) == 276, "layout");
static_assert(offsetof(SyncInfoRecord, nServerKind) == 792, "layout");
static_assert(offsetof(SyncInfoRecord, nLastSyncType) == 898, "layout");
static_assert(offsetof(SyncInfoRecord, tArea) == 900, "layout");
static_assert(offsetof(SmldsDbArea, szRemoteUri) == 40, "layout");
static_assert(offsetof(SmldsDbArea, szStartTime) == 185, "layout");

namespace {

struct FileEntry {
    uint16_t id;
};

// The file-id table; its second entry is the current sync-info file.
FileEntry g_files[] = {{1}, {2}, {8}, {9}, {10}};

bool accepted(uint32_t id)
{
    if (id >= 2 && id <= 7)
        return true;
    for (const FileEntry &f : g_files)
        if (f.id != 10 && f.id == id)
            return true;
    return false;
}

std::string id_path(uint32_t id, const char *suffix)
{
    char name[64];
    std::snprintf(name, sizeof(name), "/data/Syncml/SyncML%u%s", id, suffix);
    return name;
}

// Whole-file replacement: a reader or a crash sees the old file or the
// new one, never a mix.
uint32_t replace_whole(const std::string &path, const void *data, uint32_t length)
{
    std::string tmp = path + ".tmp";
    int fd = sandbox_open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return KVX_ERROR_FILE_OPEN;
    bool ok = kvxFileWriteFd(fd, data, length) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || sandbox_rename(tmp.c_str(), path.c_str()) != 0) {
        sandbox_unlink(tmp.c_str());
        return KVX_ERROR_FILE_WRITE;
    }
    std::string dir = path.substr(0, path.rfind('/'));
    int dfd = sandbox_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return KVX_OK;
}

}  // namespace

extern "C" {

uint32_t smldsFileRead(uint32_t fileId, int32_t offset, uint32_t length, void *buffer)
{
    if (!accepted(fileId)) {
        kvxLogLine("ERROR : Not Found FileID");
        return SMLDS_ERROR_FILE_ID;
    }
    if (offset < 0)
        return kvxFileReadAll(fileId, nullptr, length, buffer);
    return kvxFileReadOffset(fileId, nullptr, static_cast<uint32_t>(offset), length, buffer);
}

uint32_t smldsFileWrite(uint32_t fileId, int32_t offset, uint32_t length, const void *data)
{
    kvxLogLine("smldsFileWrite");
    if (!accepted(fileId)) {
        kvxLogLine("ERROR : Not Found FileID");
        return SMLDS_ERROR_FILE_ID;
    }
    if (offset < 0) {
        // The engine never creates its state files.
        if (!kvxFileExists(fileId, nullptr))
            return KVX_ERROR_FILE_NOT_FOUND;
        return replace_whole(id_path(fileId, ".dat"), data, length);
    }
    return kvxFileWriteOffset(fileId, nullptr, static_cast<uint32_t>(offset), length, data);
}

uint32_t smldsFileGetCurrentSyncInfoIndex(void)
{
    for (const FileEntry &f : g_files)
        if (f.id >= 2 && f.id <= 7)
            return f.id - 2u;
    return 0;
}

void smldsFileSetCurrentSyncInfoIndex(uint32_t index)
{
    if (index > 5)
        return;
    for (FileEntry &f : g_files)
        if (f.id >= 2 && f.id <= 7) {
            f.id = static_cast<uint16_t>(index + 2);
            return;
        }
}

uint32_t smldsSyncRecordRead(SyncInfoRecord *record)
{
    std::memset(record, 0, sizeof(*record));
    uint32_t r = smldsFileRead(smldsFileGetCurrentSyncInfoIndex() + 2, -1, sizeof(*record), record);
    if (r != KVX_OK)
        std::memset(record, 0, sizeof(*record));
    return r;
}

uint32_t smldsSyncRecordWrite(const SyncInfoRecord *record)
{
    return smldsFileWrite(smldsFileGetCurrentSyncInfoIndex() + 2, -1, sizeof(*record), record);
}

uint32_t smldsSyncRecordSetAll(uint8_t value)
{
    SyncInfoRecord rec;
    uint32_t r = smldsSyncRecordRead(&rec);
    if (r != KVX_OK)
        return r;
    for (SmldsDbArea &a : rec.tArea)
        if (a.nEnabled == 1)
            a.nSyncType = value;
    return smldsSyncRecordWrite(&rec);
}

void smldsRecordText(const char *field, size_t size, char *out, size_t outSize)
{
    if (!outSize)
        return;
    size_t n = 0;
    while (n < size && n + 1 < outSize && field[n])
        ++n;
    std::memcpy(out, field, n);
    out[n] = 0;
}

void smldsRecordCredential(const char *field, size_t size, char *out, size_t outSize)
{
    smldsRecordText(field, size, out, outSize);
    for (char *p = out; *p; ++p) {
        uint8_t b = static_cast<uint8_t>(*p);
        *p = static_cast<char>(static_cast<uint8_t>((b << 4) | (b >> 4)));
    }
}

void smldsRecordSetCredential(char *field, size_t size, const char *text)
{
    std::memset(field, 0, size);
    for (size_t i = 0; text && text[i] && i + 1 < size; ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        field[i] = static_cast<char>(static_cast<uint8_t>((b << 4) | (b >> 4)));
    }
}

uint32_t smldsMapSizeRead(uint32_t dbType, uint32_t *size, uint32_t *lastLuid)
{
    uint8_t v[8] = {};
    if (dbType < 1 || dbType > 4)
        return KVX_ERROR_FILE_READ;
    uint32_t r = smldsFileRead(SMLDS_FILE_MAP_TABLE_CURRENT_SIZE, static_cast<int32_t>((dbType - 1) * 8), 8, v);
    auto le = [](const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
    if (size)
        *size = le(v);
    if (lastLuid)
        *lastLuid = le(v + 4);
    return r;
}

uint32_t smldsMapSizeWriteLuid(uint32_t dbType, uint32_t lastLuid)
{
    if (dbType < 1 || dbType > 4)
        return KVX_ERROR_FILE_WRITE;
    uint8_t v[4] = {uint8_t(lastLuid), uint8_t(lastLuid >> 8), uint8_t(lastLuid >> 16), uint8_t(lastLuid >> 24)};
    return smldsFileWrite(SMLDS_FILE_MAP_TABLE_CURRENT_SIZE, static_cast<int32_t>((dbType - 1) * 8 + 4), 4, v);
}

}  // extern "C"
