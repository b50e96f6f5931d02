// Change tracking: local LUIDs, the map tables with their per-partner
// states, and the lists that keep the PIM's own changes apart from the
// session's.
#include "syncml_internal.h"

#include <pcsync/kvx_file.h>
#include <pcsync/kvx_log.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string table_path(uint32_t type)
{
    char name[64];
    std::snprintf(name, sizeof(name), "/data/Syncml/MapTable%u.dat", type);
    return name;
}

// Examined indexes: 0 to size - 1, and 0 also when the size is 0.
int32_t examined(uint32_t type)
{
    uint32_t n = smldsMapTableSize(type);
    return n ? static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n) : 1;
}

uint32_t kind_bits(uint32_t type, uint32_t additionType)
{
    if (type != SMLDS_DB_CALENDAR)
        return 0;
    return additionType == 1 ? 0x1u : additionType == 2 ? 0xFu : 0u;
}

}  // namespace

extern "C" {

uint32_t smldsMapTableSize(uint32_t dbType)
{
    uint32_t size = 0;
    smldsMapSizeRead(dbType, &size, nullptr);
    return size;
}

uint32_t smldsMapEntryRead(uint32_t dbType, int32_t index, SmldsMapEntry *entry)
{
    std::memset(entry, 0, sizeof(*entry));
    if (index < 0)
        return KVX_ERROR_FILE_READ;
    int fd = sandbox_open(table_path(dbType).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return KVX_OK;   // no table yet: every slot is empty
    ssize_t n;
    do
        n = pread(fd, entry, sizeof(*entry), off_t(index) * off_t(sizeof(*entry)));
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof(*entry)))
        std::memset(entry, 0, sizeof(*entry));
    return KVX_OK;
}

uint32_t smldsMapEntryWrite(uint32_t dbType, int32_t index, const SmldsMapEntry *entry)
{
    if (index < 0 || dbType < 1 || dbType > 4)
        return KVX_ERROR_FILE_WRITE;
    int fd = sandbox_open(table_path(dbType).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return KVX_ERROR_FILE_OPEN;
    ssize_t n;
    do
        n = pwrite(fd, entry, sizeof(*entry), off_t(index) * off_t(sizeof(*entry)));
    while (n < 0 && errno == EINTR);
    bool ok = n == static_cast<ssize_t>(sizeof(*entry));
    ok = close(fd) == 0 && ok;
    return ok ? KVX_OK : KVX_ERROR_FILE_WRITE;
}

uint32_t smldsUpdateNextLocalLuid(uint32_t dbType)
{
    uint32_t last = 0;
    smldsMapSizeRead(dbType, nullptr, &last);
    uint32_t next = last > 0x0FFFFFFEu ? 1 : last + 1;
    smldsMapSizeWriteLuid(dbType, next);
    return next;
}

uint32_t smldsUpdateLuidKind(uint32_t dbType, uint32_t localLuid)
{
    if (dbType != SMLDS_DB_CALENDAR)
        return 0;
    uint32_t top = localLuid >> 28;
    return top == 0x1 ? 1 : top == 0xF ? 2 : 0;
}

void smldsUpdateSaveMapInfo(uint32_t dbType, uint32_t parentLuid, uint32_t localLuid, uint32_t pimDBLuid,
                            int32_t tableIndex, uint32_t updateType)
{
    kvxLogLineFormat("nLocalLuid=%x, nPimDBLuid=%x, nTableIndex=%d, nUpdateType=%d", localLuid, pimDBLuid, tableIndex,
                     updateType);
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (updateType >= 4 && updateType <= 9 && !ws) {
        kvxLogLine("ERROR : ptWorkSpace is NULL");
        return;
    }
    if (tableIndex < 0)
        return;
    const uint32_t own = ws ? ws->nSyncInfoIndex : 6;
    SmldsMapEntry e;
    smldsMapEntryRead(dbType, tableIndex, &e);
    auto store = [&]() {
        e.nLocalLuid = localLuid;
        e.nPimDBLuid = pimDBLuid;
        e.nParentLuid = parentLuid;
    };
    auto deleted = [&](bool skipOwn) {
        for (uint32_t i = 0; i < 6; ++i) {
            if (skipOwn && i == own)
                continue;
            if (e.aUpdateState[i] == 0 || e.aUpdateState[i] == 2)
                e.aDeletedLuid[i] = e.nLocalLuid;
            e.aUpdateState[i] = 0;
        }
        e.nLocalLuid = e.nPimDBLuid = e.nParentLuid = 0;
    };
    switch (updateType) {
    case 1:
        for (uint8_t &s : e.aUpdateState)
            s = 1;
        store();
        break;
    case 2:
        for (uint8_t &s : e.aUpdateState)
            if (s == 0)
                s = 2;
        break;
    case 3:
        deleted(false);
        break;
    case 4:
        e.aDeletedLuid[own] = 0;
        break;
    case 5:
        if (e.aUpdateState[own] == 1)
            e.aUpdateState[own] = 0;
        break;
    case 6:
        if (e.aUpdateState[own] == 2)
            e.aUpdateState[own] = 0;
        break;
    case 7:
        for (uint32_t i = 0; i < 6; ++i)
            e.aUpdateState[i] = i == own ? 0 : 1;
        store();
        break;
    case 8:
        for (uint32_t i = 0; i < 6; ++i)
            if (i != own && e.aUpdateState[i] == 0)
                e.aUpdateState[i] = 2;
        break;
    case 9:
        deleted(true);
        break;
    default:
        return;
    }
    smldsMapEntryWrite(dbType, tableIndex, &e);
}

int32_t smldsUpdateFindEmptyMapTableIndex(uint32_t dbType)
{
    int32_t n = examined(dbType);
    for (int32_t i = 0; i < n; ++i) {
        SmldsMapEntry e;
        smldsMapEntryRead(dbType, i, &e);
        if (e.nLocalLuid == 0)
            return i;
    }
    kvxLogLineFormat("ERROR : DB(%d) is Full Data", dbType);
    return -1;
}

int32_t smldsUpdateFindMapIndexByLocalLuid(uint32_t dbType, uint32_t localLuid)
{
    int32_t n = examined(dbType);
    for (int32_t i = 0; localLuid && i < n; ++i) {
        SmldsMapEntry e;
        smldsMapEntryRead(dbType, i, &e);
        if (e.nLocalLuid == localLuid)
            return i;
    }
    kvxLogLineFormat("ERROR : not found item. nDBType = %d, nLocalLuid= %d", dbType, localLuid);
    return -1;
}

int32_t smldsUpdateFindMapIndexByPimDBLuid(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType)
{
    int32_t n = examined(dbType);
    uint32_t bits = kind_bits(dbType, additionType);
    for (int32_t i = 0; i < n; ++i) {
        SmldsMapEntry e;
        smldsMapEntryRead(dbType, i, &e);
        if (e.nLocalLuid && e.nPimDBLuid == pimDBLuid && (dbType != SMLDS_DB_CALENDAR || (e.nLocalLuid >> 28) == bits))
            return i;
    }
    kvxLogLineFormat("ERROR : not found item. nDBType = %d, nPimDBLuid= %x, nAdditionType=%d", dbType, pimDBLuid,
                     additionType);
    return -1;
}

void smldsUpdateNotifyPimAddItem(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType)
{
    if (nSyncMode) {
        smldsUpdateSaveNotifyList(0, static_cast<uint8_t>(dbType), pimDBLuid, additionType);
        return;
    }
    int32_t index = smldsUpdateFindEmptyMapTableIndex(dbType);
    if (index < 0)
        return;
    uint32_t luid = smldsUpdateNextLocalLuid(dbType) | (kind_bits(dbType, additionType) << 28);
    kvxLogLineFormat("nLocalLuid : %d", static_cast<int32_t>(luid));
    smldsUpdateSaveMapInfo(dbType, 0, luid, pimDBLuid, index, 1);
}

void smldsUpdateNotifyPimReplaceItem(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType)
{
    if (nSyncMode) {
        smldsUpdateSaveNotifyList(1, static_cast<uint8_t>(dbType), pimDBLuid, additionType);
        return;
    }
    int32_t index = smldsUpdateFindMapIndexByPimDBLuid(dbType, pimDBLuid, additionType);
    if (index >= 0)
        smldsUpdateSaveMapInfo(dbType, 0, 0, 0, index, 2);
}

void smldsUpdateNotifyPimDeleteItem(uint32_t dbType, uint32_t pimDBLuid, uint32_t additionType)
{
    if (nSyncMode) {
        smldsUpdateSaveNotifyList(2, static_cast<uint8_t>(dbType), pimDBLuid, additionType);
        return;
    }
    int32_t index = smldsUpdateFindMapIndexByPimDBLuid(dbType, pimDBLuid, additionType);
    if (index >= 0)
        smldsUpdateSaveMapInfo(dbType, 0, 0, 0, index, 3);
}

void smldsUpdateNotifyPimDeleteAllItem(uint32_t dbType, uint32_t additionType)
{
    if (nSyncMode) {
        smldsUpdateSaveNotifyList(3, static_cast<uint8_t>(dbType), 0, additionType);
        return;
    }
    int32_t n = examined(dbType);
    uint32_t bits = kind_bits(dbType, additionType);
    for (int32_t i = 0; i < n; ++i) {
        SmldsMapEntry e;
        smldsMapEntryRead(dbType, i, &e);
        if (!e.nLocalLuid)
            continue;
        if (dbType == SMLDS_DB_CALENDAR && additionType != 1 && (e.nLocalLuid >> 28) != bits)
            continue;
        smldsUpdateSaveMapInfo(dbType, 0, 0, 0, i, 3);
    }
}

}  // extern "C"

void smldsUpdateSyncInit(SyncDBInfo *info, uint32_t ownIndex)
{
    info->nAddCount = info->nReplaceCount = info->nDeleteCount = 0;
    info->nAddCursor = info->nReplaceCursor = info->nDeleteCursor = 0;
    int32_t n = examined(info->nDBType);
    switch (info->nSyncType) {
    case 2:
    case 4:
        for (int32_t i = 0; i < n; ++i) {
            SmldsMapEntry e;
            smldsMapEntryRead(info->nDBType, i, &e);
            if (e.aDeletedLuid[ownIndex])
                ++info->nDeleteCount;
            if (e.nLocalLuid && e.aUpdateState[ownIndex] == 2)
                ++info->nReplaceCount;
            if (e.nLocalLuid && e.aUpdateState[ownIndex] == 1)
                ++info->nAddCount;
        }
        kvxLogLineFormat("smldsUpdateGetUpdateCount : nUpdateDeleteItemCount =%d", info->nDeleteCount);
        kvxLogLineFormat("smldsUpdateGetUpdateCount : nUpdateReplaceItemCount =%d", info->nReplaceCount);
        kvxLogLineFormat("smldsUpdateGetUpdateCount : nUpdateAddItemCount =%d", info->nAddCount);
        break;
    case 3:
    case 5:
        // Everything goes again: each used entry becomes an Add for us.
        for (int32_t i = 0; i < n; ++i) {
            SmldsMapEntry e;
            smldsMapEntryRead(info->nDBType, i, &e);
            bool dirty = e.aDeletedLuid[ownIndex] != 0 || (e.nLocalLuid && e.aUpdateState[ownIndex] != 1);
            e.aDeletedLuid[ownIndex] = 0;
            if (e.nLocalLuid) {
                e.aUpdateState[ownIndex] = 1;
                ++info->nAddCount;
            }
            if (dirty)
                smldsMapEntryWrite(info->nDBType, i, &e);
        }
        break;
    case 6:
        break;
    case 7:
        smldsDBDeleteAllItem(info->nDBType, 1);
        for (int32_t i = 0; i < n; ++i) {
            SmldsMapEntry e;
            smldsMapEntryRead(info->nDBType, i, &e);
            if (e.nLocalLuid || e.aDeletedLuid[ownIndex]) {
                SmldsMapEntry empty = {};
                smldsMapEntryWrite(info->nDBType, i, &empty);
            }
        }
        kvxLogLineFormat("smldsUpdateGetUpdateCount : nUpdateDeleteItemCount =%d", 0);
        kvxLogLineFormat("smldsUpdateGetUpdateCount : nUpdateReplaceItemCount =%d", 0);
        kvxLogLineFormat("smldsUpdateGetUpdateCount : nUpdateAddItemCount =%d", 0);
        break;
    default:
        kvxLogLine("ERROR : sync type undefine");
        break;
    }
}

namespace {

bool same(const SmldsNotify *a, const SmldsNotify &b)
{
    return a->nNotifyType == b.nNotifyType && a->nDBType == b.nDBType && a->nPimDBLuid == b.nPimDBLuid &&
           a->nAdditionType == b.nAdditionType;
}

// Removes an equal record from list; true when one was there.
bool take_equal(kvxList *list, const SmldsNotify &rec)
{
    if (!list)
        return false;
    void *item = nullptr;
    kvxListRewind(list);
    while (kvxListNext(list, &item) == KVX_OK && item) {
        if (same(static_cast<SmldsNotify *>(item), rec)) {
            kvxListRemove(list, item, nullptr);
            return true;
        }
    }
    return false;
}

void append(kvxList *list, const SmldsNotify &rec)
{
    auto *copy = static_cast<SmldsNotify *>(kvxMemAlloc(sizeof(SmldsNotify)));
    if (!copy)
        return;
    *copy = rec;
    if (kvxListAppend(list, copy) != KVX_OK)
        kvxMemFree(copy);
}

// rec goes onto the workspace's list mine, unless an equal record waits on
// other (the change seen from the other side): that one is taken instead.
void save_unless_echo(kvxList *smldsWorkSpace::*mine, kvxList *smldsWorkSpace::*other, const char *line,
                      const SmldsNotify &rec)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws)
        return;
    if (take_equal(ws->*other, rec))
        return;
    kvxLogLine(line);
    append(ws->*mine, rec);
}

}  // namespace

void smldsUpdateSaveNotifyList(uint8_t notifyType, uint8_t dbType, uint32_t pimLuid, uint32_t additionType)
{
    save_unless_echo(&smldsWorkSpace::ptUpdateNotifyList, &smldsWorkSpace::ptUpdateReceiveList,
                     "save ptUpdateNotifyList", SmldsNotify{notifyType, dbType, pimLuid, additionType});
}

void smldsUpdateSaveUpdateList(uint8_t notifyType, uint8_t dbType, uint32_t pimLuid, uint32_t additionType)
{
    save_unless_echo(&smldsWorkSpace::ptUpdateReceiveList, &smldsWorkSpace::ptUpdateNotifyList,
                     "save ptUpdateReceiveList", SmldsNotify{notifyType, dbType, pimLuid, additionType});
}

void smldsUpdateSaveNotifyMapTable()
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !ws->ptUpdateNotifyList)
        return;
    void *item = nullptr;
    while (kvxListTakeFirst(ws->ptUpdateNotifyList, &item) == KVX_OK && item) {
        SmldsNotify rec = *static_cast<SmldsNotify *>(item);
        kvxMemFree(item);
        switch (rec.nNotifyType) {
        case 0: smldsUpdateNotifyPimAddItem(rec.nDBType, rec.nPimDBLuid, rec.nAdditionType); break;
        case 1: smldsUpdateNotifyPimReplaceItem(rec.nDBType, rec.nPimDBLuid, rec.nAdditionType); break;
        case 2: smldsUpdateNotifyPimDeleteItem(rec.nDBType, rec.nPimDBLuid, rec.nAdditionType); break;
        case 3: smldsUpdateNotifyPimDeleteAllItem(rec.nDBType, rec.nAdditionType); break;
        default: break;
        }
        item = nullptr;
    }
}
