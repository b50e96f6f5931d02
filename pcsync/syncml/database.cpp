// The database layer: the session's SyncDBInfo records and the item
// operations over the PIM adapters.
#include "syncml_internal.h"

#include <pcsync/kvx_log.h>
#include <pcsync/pim_adapter.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

const char *const kLocalUri[5] = {nullptr, "./Phonebook", "./Calendar", "./Task", "./Note"};
const char *const kContentType[5] = {nullptr, "text/x-vcard", "text/x-vcalendar", "text/x-vcalendar", "text/plain"};

int32_t pim_start(uint32_t type)
{
    return type >= 1 && type <= 4 ? smldsMObexHandlerDBStart() : 0;
}

int32_t pim_end(uint32_t type)
{
    return type >= 1 && type <= 4 ? smldsPimDBEnd() : 0;
}

int32_t pim_get(uint32_t type, uint32_t luid, uint32_t, char **text, uint32_t *length)
{
    int32_t r = 2;
    *text = nullptr;
    switch (type) {
    case SMLDS_DB_CONTACTS: r = smldsPimAdapterGetPhonebook(PIM_STORE_PHONE, luid, text); break;
    case SMLDS_DB_CALENDAR: r = smldsPimAdapterGetCalendar(luid, text); break;
    case SMLDS_DB_TASKS: r = smldsPimAdapterGetTask(luid, text); break;
    case SMLDS_DB_NOTES: r = smldsPimAdapterGetNote(PIM_NOTE_APP, luid, text); break;
    default: break;
    }
    if (r == 0 && *text)
        *length = static_cast<uint32_t>(std::strlen(*text));
    else if (r == 0)
        r = 2;
    return r;
}

int32_t pim_add(uint32_t type, const char *text, uint32_t, uint32_t *luid, uint32_t *kind)
{
    *kind = type == SMLDS_DB_CALENDAR ? 1 : 0;
    switch (type) {
    case SMLDS_DB_CONTACTS: return smldsPimAdapterAddPhonebook(PIM_STORE_PHONE, text, luid);
    case SMLDS_DB_CALENDAR: return smldsPimAdapterAddCalendar(text, luid);
    case SMLDS_DB_TASKS: return smldsPimAdapterAddTask(text, luid);
    case SMLDS_DB_NOTES: return smldsPimAdapterAddNote(text, luid);
    default: return 0;
    }
}

int32_t pim_replace(uint32_t type, uint32_t luid, uint32_t, const char *text, uint32_t)
{
    switch (type) {
    case SMLDS_DB_CONTACTS: return smldsPimAdapterReplacePhonebook(luid, text);
    case SMLDS_DB_CALENDAR: return smldsPimAdapterReplaceCalendar(luid, text);
    case SMLDS_DB_TASKS: return smldsPimAdapterReplaceTask(luid, text);
    case SMLDS_DB_NOTES: return smldsPimAdapterReplaceNote(PIM_NOTE_APP, luid, text);
    default: return 0;
    }
}

int32_t pim_remove(uint32_t type, uint32_t luid, uint32_t)
{
    switch (type) {
    case SMLDS_DB_CONTACTS: return smldsPimAdapterDeletePhonebook(PIM_STORE_PHONE, luid);
    case SMLDS_DB_CALENDAR: return smldsPimAdapterDeleteCalendar(luid);
    case SMLDS_DB_TASKS: return smldsPimAdapterDeleteTask(luid);
    case SMLDS_DB_NOTES: return smldsPimAdapterDeleteNote(luid);
    default: return 0;
    }
}

int32_t pim_remove_all(uint32_t type, uint32_t)
{
    switch (type) {
    case SMLDS_DB_CONTACTS: return smldsPimAdapterDeleteAllPhonebook();
    case SMLDS_DB_CALENDAR: return smldsPimAdapterDeleteAllCalendar();
    case SMLDS_DB_TASKS: return smldsPimAdapterDeleteAllTask();
    case SMLDS_DB_NOTES: return smldsPimAdapterDeleteAllNote();
    default: return 0;
    }
}

uint32_t pim_free_slots(uint32_t type)
{
    switch (type) {
    case SMLDS_DB_CONTACTS: return 65535u - smldsPimAdapterGetCurrentPhonebookSize(0);
    case SMLDS_DB_CALENDAR: return 100u - smldsPimAdapterGetCurrentScheduleSize();
    case SMLDS_DB_TASKS: return 65535u - smldsPimAdapterGetCurrentTaskSize();
    case SMLDS_DB_NOTES: return smldsPimAdapterGetMaxNoteSize() - smldsPimAdapterGetCurrentNoteSize();
    default: return 0;
    }
}

int32_t pim_list(uint32_t type, uint32_t *ids, uint32_t room)
{
    uint32_t count = 0;
    int32_t r = 2;
    switch (type) {
    case SMLDS_DB_CONTACTS: r = smldsPimAdapterGetPhonebookIndexArray(PIM_STORE_PHONE, 0, &count, ids, room); break;
    case SMLDS_DB_CALENDAR: r = smldsPimAdapterGetCalendarIndexArray(PIM_CAL_APPOINTMENT, &count, ids, room); break;
    case SMLDS_DB_TASKS: r = smldsPimAdapterGetCalendarIndexArray(PIM_CAL_TASK, &count, ids, room); break;
    case SMLDS_DB_NOTES: r = smldsPimAdapterGetCalendarIndexArray(PIM_CAL_NOTE, &count, ids, room); break;
    default: break;
    }
    if (r != 0)
        return -1;
    return static_cast<int32_t>(count < room ? count : room);
}

const SmldsDbOps kAdapterOps = {pim_start, pim_end, pim_get, pim_add, pim_replace, pim_remove, pim_remove_all,
                                pim_free_slots, pim_list};
const SmldsDbOps *g_ops = &kAdapterOps;

}  // namespace

extern "C" {

void smldsDBSetOps(const SmldsDbOps *ops) { g_ops = ops ? ops : &kAdapterOps; }
const SmldsDbOps *smldsDBGetOps(void) { return g_ops; }

void smldsDBReconcile(uint32_t dbType)
{
    if (!g_ops->list)
        return;
    uint32_t size = smldsMapTableSize(dbType);
    std::vector<uint32_t> ids(size ? size : 1);
    int32_t n = g_ops->list(dbType, ids.data(), static_cast<uint32_t>(ids.size()));
    if (n < 0)
        return;
    ids.resize(static_cast<size_t>(n));
    // These changes happened before the session: they go to the table
    // now, not to the deferred list of a running session.
    const uint8_t mode = nSyncMode;
    nSyncMode = 0;
    std::vector<bool> known(ids.size(), false);
    int32_t slots = size ? static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size) : 1;
    for (int32_t i = 0; i < slots; ++i) {
        SmldsMapEntry e;
        smldsMapEntryRead(dbType, i, &e);
        if (!e.nLocalLuid)
            continue;
        bool found = false;
        for (size_t k = 0; k < ids.size(); ++k)
            if (ids[k] == e.nPimDBLuid) {
                known[k] = found = true;
                break;
            }
        if (!found)
            smldsUpdateNotifyPimDeleteItem(dbType, e.nPimDBLuid, smldsUpdateLuidKind(dbType, e.nLocalLuid));
    }
    for (size_t k = 0; k < ids.size(); ++k)
        if (!known[k])
            smldsUpdateNotifyPimAddItem(dbType, ids[k], dbType == SMLDS_DB_CALENDAR ? 1 : 0);
    nSyncMode = mode;
}

}  // extern "C"

void smldsDBStart(uint32_t type)
{
    int32_t r = g_ops->start ? g_ops->start(type) : 0;
    kvxLogLineFormat("smldsDBStart nDBType=%d nRet=%d", type, r);
}

void smldsDBEnd(uint32_t type)
{
    int32_t r = g_ops->end ? g_ops->end(type) : 0;
    kvxLogLineFormat("smldsDBEnd nDBType=%d nRet=%d", type, r);
}

SmldsDbArea *smldsDBArea(smldsWorkSpace *ws, uint32_t type)
{
    if (!ws || !ws->ptRecord || type < 1 || type > 4)
        return nullptr;
    return &ws->ptRecord->tArea[type - 1];
}

void smldsDBMakeSyncDBInfo(kvxList *list)
{
    smldsWorkSpace *ws = smldsGlobalGetWorkSpace();
    if (!ws || !list)
        return;
    for (uint32_t type = 1; type <= 4; ++type) {
        SmldsDbArea *a = smldsDBArea(ws, type);
        if (a->nEnabled != 1)
            continue;
        smldsDBStart(type);
        auto *info = static_cast<SyncDBInfo *>(kvxMemAlloc(sizeof(SyncDBInfo)));
        if (!info)
            continue;
        std::memset(info, 0, sizeof(*info));
        info->nDBType = static_cast<uint8_t>(type);
        info->pLocalUri = kLocalUri[type];
        info->pContentType = kContentType[type];
        smldsRecordText(a->szRemoteUri, sizeof(a->szRemoteUri), info->szRemoteUri, sizeof(info->szRemoteUri));
        info->nMapTableSize = smldsMapTableSize(type);
        info->nFreeID = static_cast<uint16_t>(g_ops->freeSlots ? g_ops->freeSlots(type) : 65535u);
        info->nFreeMem = 65535;
        if (kvxListAppend(list, info) != KVX_OK)
            kvxMemFree(info);
    }
    void *item = nullptr;
    kvxListRewind(list);
    while (kvxListNext(list, &item) == KVX_OK && item) {
        auto *info = static_cast<SyncDBInfo *>(item);
        SmldsDbArea *a = smldsDBArea(ws, info->nDBType);
        smldsRecordText(a->szLastAnchor, sizeof(a->szLastAnchor), info->szLastAnchor, sizeof(info->szLastAnchor));
        info->nSyncType = a->nSyncType >= 2 && a->nSyncType <= 7 ? a->nSyncType : 0;
        a->nServerAdds = a->nServerReplaces = a->nServerDeletes = a->nServerChanges = 0;
        a->nClientAdds = a->nClientReplaces = a->nClientDeletes = a->nClientChanges = 0;
        info->bAccepted = info->bAllSent = info->bDatabaseFull = 0;
    }
}

int32_t smldsDBGetItem(uint32_t type, uint32_t pimLuid, uint32_t localLuid, char **text, uint32_t *length)
{
    *text = nullptr;
    *length = 0;
    if (!g_ops->get)
        return 2;
    int32_t r = g_ops->get(type, pimLuid, smldsUpdateLuidKind(type, localLuid), text, length);
    if (r != 0) {
        kvxMemFree(*text);
        *text = nullptr;
        *length = 0;
    }
    return r;
}

int32_t smldsDBAddItem(uint32_t type, SyncItemInfo *item)
{
    uint32_t kind = 0;
    int32_t r = g_ops->add ? g_ops->add(type, item->pData ? item->pData : "", item->nDataLength, &item->nPimDBLuid, &kind)
                           : 0;
    if (type == SMLDS_DB_CALENDAR)
        item->nAdditionType = static_cast<uint8_t>(kind);
    kvxLogLineFormat("Add Item Return = %d  nPimDBLuid = %d", r, item->nPimDBLuid);
    return r;
}

int32_t smldsDBReplaceItem(uint32_t type, SyncItemInfo *item)
{
    int32_t r = g_ops->replace ? g_ops->replace(type, item->nPimDBLuid, item->nAdditionType,
                                                item->pData ? item->pData : "", item->nDataLength)
                               : 0;
    kvxLogLineFormat("Replace Item Return = %d  nLocalLuid = %d", r, item->nLocalLuid);
    return r;
}

int32_t smldsDBDeleteItem(uint32_t type, SyncItemInfo *item)
{
    int32_t r = g_ops->remove ? g_ops->remove(type, item->nPimDBLuid, item->nAdditionType) : 0;
    kvxLogLineFormat("Delete Item Return = %d  nLocalLuid = %d", r, item->nLocalLuid);
    return r;
}

int32_t smldsDBDeleteAllItem(uint32_t type, uint32_t additionType)
{
    if (g_ops->removeAll)
        g_ops->removeAll(type, additionType);
    smldsUpdateSaveUpdateList(3, static_cast<uint8_t>(type), 0, additionType);
    return 0;
}

namespace {

// Whether the vCalendar's CATEGORIES value is exactly PERSONAL.
bool personal_only(const char *text, uint32_t length)
{
    const char *end = text + length;
    for (const char *line = text; line < end;) {
        const char *eol = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        const char *stop = eol ? eol : end;
        size_t n = size_t(stop - line);
        if (n && line[n - 1] == '\r')
            --n;
        if (n >= 11 && strncasecmp(line, "CATEGORIES", 10) == 0) {
            const char *colon = static_cast<const char *>(std::memchr(line, ':', n));
            if (colon) {
                size_t v = n - size_t(colon + 1 - line);
                return v == 8 && strncasecmp(colon + 1, "PERSONAL", 8) == 0;
            }
        }
        line = eol ? eol + 1 : end;
    }
    return false;
}

}  // namespace

int32_t smldsDBIsDifferentCalendarCategory(uint32_t type, SyncItemInfo *item)
{
    if (item->nAdditionType == 2 && item->pData && personal_only(item->pData, item->nDataLength))
        return 1;
    if (smldsDBDeleteItem(type, item) != 0)
        return 3;
    return smldsDBAddItem(type, item) != 0 ? 4 : 2;
}

void smldsFreeItemInfo(void *p)
{
    auto *item = static_cast<SyncItemInfo *>(p);
    if (!item)
        return;
    kvxMemFree(item->pParent);
    kvxMemFree(item->pData);
    kvxMemFree(item->pServerId);
    kvxMemFree(item);
}
