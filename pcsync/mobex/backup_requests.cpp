// The backup, restore and export requests: big-endian values in the reply
// data, one 2-byte status (application jobs: the service's own two bytes).
#include "pim_request.h"

#include <pcsync/backup_adapter.h>
#include <pcsync/mobex_files.h>
#include <pcsync/pim_adapter.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mobex_pim;

namespace {

// An adapter result's status: pairs of result and status; 0 otherwise.
struct StatusMap {
    int32_t result;
    uint16_t status;
};

constexpr StatusMap kBackupStatus[] = {{2, 1}, {9, 2}};
constexpr StatusMap kRestoreReadyStatus[] = {{2, 1}, {9, 2}, {12, 301}, {13, 401}};
constexpr StatusMap kExportStatus[] = {{2, 1}, {3, 6}, {5, 4}, {9, 2}};
constexpr StatusMap kGroupSaveStatus[] = {{2, 7}, {3, 6}, {6, 7}};
constexpr StatusMap kContactsSaveStatus[] = {{2, 7}, {3, 6}, {6, 7}, {7, 15}};
constexpr StatusMap kCalendarSaveStatus[] = {{2, 1}, {3, 6}, {6, 7}};
constexpr StatusMap kPlainStatus[] = {{2, 1}};

template <size_t N>
uint16_t status_of(int32_t rc, const StatusMap (&map)[N])
{
    for (const auto &m : map)
        if (m.result == rc)
            return m.status;
    return kOk;
}

void put_list(kvxBuffer *b, const BackupItemList &list)
{
    put16(b, list.itemTotal);
    put16(b, list.recordLength);
    for (uint32_t i = 0; i < list.itemTotal && i < BACKUP_ITEMS_MAX; ++i) {
        const BackupItem &item = list.items[i];
        put32(b, uint32_t(item.itemType));
        put16(b, item.reserved16);
        put16(b, item.itemCount);
        put32(b, uint32_t(item.reserved1));
        put32(b, uint32_t(item.reserved2));
        put32(b, uint32_t(item.active));
        put32(b, uint32_t(item.reserved3));
    }
}

// false when the body holds more items than the list takes.
bool read_list(Reader &in, BackupItemList *list)
{
    std::memset(list, 0, sizeof *list);
    uint16_t total = in.u16();
    list->recordLength = in.u16();
    if (total > BACKUP_ITEMS_MAX) {
        kvxLogLineFormat("ERROR : %u items, at most %d", total, BACKUP_ITEMS_MAX);
        return false;
    }
    list->itemTotal = total;
    for (uint32_t i = 0; i < total; ++i) {
        BackupItem &item = list->items[i];
        item.itemType = int32_t(in.u32());
        item.reserved16 = in.u16();
        item.itemCount = in.u16();
        item.reserved1 = int32_t(in.u32());
        item.reserved2 = int32_t(in.u32());
        item.active = int32_t(in.u32());
        item.reserved3 = int32_t(in.u32());
    }
    return true;
}

void application(MObexRequest *r, int32_t code)
{
    std::string joined = buffer_text_of(r->parameters) + buffer_text_of(r->body);
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (smldsPimAdapterApplication(code, joined.data(), uint32_t(joined.size()), &data, &length) == 0 && data) {
        uint32_t head = length < 2 ? length : 2;
        kvxBufferAppend(r->replyStatus, data, head);
        kvxBufferAppend(r->replyData, data + head, length - head);
    }
    kvxMemFree(data);
    kvxLogLineFormat("ptSAppParamBuffer len= %u", kvxBufferGetDataSize(r->replyStatus));
    kvxLogLineFormat("ptSDataBuffer len= %u", kvxBufferGetDataSize(r->replyData));
}

// Group list: u32 count, then per group u32 id, u32 L and L bytes.
using GroupAdd = int32_t (*)(uint32_t *id, const char *text);

uint16_t group_save(MObexRequest *r, GroupAdd add)
{
    Reader in(r->body);
    uint32_t count = in.u32();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        uint32_t id = in.u32();
        uint32_t length = in.u32();
        if (!in.ok() || length > in.left()) {
            kvxLogLineFormat("ERROR : group %u of %u bytes, body holds %u", i, length, in.left());
            return kInvalid;
        }
        std::string text = in.take_text(length);
        int32_t rc = add(&id, text.c_str());
        if (rc != 0)
            return status_of(rc, kGroupSaveStatus);
    }
    return kOk;
}

uint16_t backup_ready(MObexRequest *r)
{
    Reader in(r->body);
    BackupItemList list;
    std::memset(&list, 0, sizeof list);
    int32_t rc = smldsPimAdapterBackupReady(in.u32(), &list);
    put_list(r->replyData, list);
    return status_of(rc, kBackupStatus);
}

uint16_t restore_check(MObexRequest *r)
{
    BackupItemList list;
    std::memset(&list, 0, sizeof list);
    int32_t rc = smldsPimAdapterRestorecheck(&list);
    put_list(r->replyData, list);
    return status_of(rc, kBackupStatus);
}

uint16_t restore_ready(MObexRequest *r)
{
    Reader in(r->body);
    BackupItemList list;
    if (!read_list(in, &list))
        return kInvalid;
    int32_t rc = smldsPimAdapterRestoreReady(&list);
    if (rc == 0)
        put_list(r->replyData, list);
    return status_of(rc, kRestoreReadyStatus);
}

uint16_t restore_finish(MObexRequest *r)
{
    BackupItemList list;
    std::memset(&list, 0, sizeof list);
    int32_t rc = smldsPimAdapterRestoreFinish(&list);
    put_list(r->replyData, list);
    return status_of(rc, kPlainStatus);
}

uint16_t restore_contacts_save(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (storage != 1 && storage != 2) {
        kvxLogLineFormat("ERROR : nStorage=%d", storage);
        return kInvalid;
    }
    Reader in(r->body);
    uint32_t n = in.u32();
    if (!in.ok() || uint64_t(n) * 4 > in.left()) {
        kvxLogLineFormat("ERROR : batch count=%u, body holds %u bytes", n, in.left());
        return kInvalid;
    }
    if (n == 0) {
        put32(r->replyData, 0);
        return kOk;
    }
    std::vector<uint32_t> pc_ids(n), luids(n, 0);
    for (uint32_t &id : pc_ids)
        id = in.u32();
    std::string cards = in.rest();
    uint32_t filled = 0;
    int32_t rc = smldsPimAdapterBatchCreatePhonebook(storage == 1 ? PIM_STORE_PHONE : PIM_STORE_SIM1, 1,
                                                     cards.c_str(), luids.data(), n, &filled);
    if (rc == 0) {
        put32(r->replyData, n);
        for (uint32_t i = 0; i < n; ++i) {
            put32(r->replyData, pc_ids[i]);
            put32(r->replyData, luids[i]);
        }
    }
    return status_of(rc, kContactsSaveStatus);
}

uint16_t restore_calendar_ready(MObexRequest *r)
{
    Reader p(r->parameters);
    kvxLogLineFormat("nCalendarType=%d", p.u8());
    Reader in(r->body);
    uint32_t id = in.u32(), action = in.u32(), count = in.u32();
    kvxLogLineFormat("nId=%u nAction=%u nDataCount=%u", id, action, count);
    return status_of(smldsPimAdapterRestoreCalendarReady(id), kPlainStatus);
}

uint16_t restore_calendar_save(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    Reader in(r->body);
    uint32_t n = in.u32();
    if (!in.ok() || uint64_t(n) * (type == 255 ? 5 : 4) > in.left()) {
        kvxLogLineFormat("ERROR : batch count=%u, body holds %u bytes", n, in.left());
        return kInvalid;
    }
    std::vector<uint32_t> pc_ids(n), new_ids(n, 0);
    for (uint32_t &id : pc_ids)
        id = in.u32();
    int32_t rc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t item_type = type == 255 ? in.u8() : type;
        std::string text = in.calendar_item();
        switch (item_type) {
        case PIM_CAL_APPOINTMENT: rc = smldsPimAdapterAddCalendar(text.c_str(), &new_ids[i]); break;
        case PIM_CAL_TASK: rc = smldsPimAdapterAddTask(text.c_str(), &new_ids[i]); break;
        case PIM_CAL_NOTE: rc = smldsPimAdapterAddNote(text.c_str(), &new_ids[i]); break;
        default: rc = 0; break;
        }
        if (rc != 0)
            new_ids[i] = 0;
    }
    if (rc != 0)
        return status_of(rc, kCalendarSaveStatus);
    put32(r->replyData, n);
    for (uint32_t i = 0; i < n; ++i) {
        put32(r->replyData, pc_ids[i]);
        put32(r->replyData, new_ids[i]);
    }
    return kOk;
}

uint16_t restore_calendar_finish(MObexRequest *r)
{
    Reader p(r->parameters);
    Reader in(r->body);
    uint8_t type = p.u8();
    kvxLogLineFormat("nCalendarType=%d nId=%u", type, in.u32());
    return kOk;
}

uint16_t export_ready(MObexRequest *r)
{
    Reader in(r->body);
    uint32_t first = in.u32(), second = in.u32();
    ExportItemList list;
    std::memset(&list, 0, sizeof list);
    int32_t rc = smldsPimAdapterExportReady(first, second, &list);
    if (rc == 0) {
        put16(r->replyData, list.itemTotal);
        put16(r->replyData, list.second);
        for (uint32_t i = 0; i < list.itemTotal; ++i) {
            const ExportItem &e = list.items[i];
            put32(r->replyData, e.values[0]);
            put32(r->replyData, e.values[1]);
            put16(r->replyData, uint16_t(e.values[2]));
            put32(r->replyData, e.values[3]);
            put32(r->replyData, uint32_t(e.active));
            put32(r->replyData, 0);
            put32(r->replyData, 0);
        }
    }
    return status_of(rc, kExportStatus);
}

uint16_t plain(int32_t rc) { return status_of(rc, kPlainStatus); }

}  // namespace

extern "C" {

void smldsMObexHandlerBackupReady(MObexRequest *r) { answer(r, backup_ready(r)); }
void smldsMObexHandlerBackupFinish(MObexRequest *r) { answer(r, plain(smldsPimAdapterBackupFinish())); }
void smldsMObexHandlerBackupCancel(MObexRequest *r) { answer(r, plain(smldsPimAdapterBackupCancel())); }
void smldsMObexHandlerBackupApplicationInfo(MObexRequest *r) { application(r, 450); }
void smldsMObexHandlerBackupApplicationReady(MObexRequest *r) { application(r, 451); }
void smldsMObexHandlerBackupApplicationStart(MObexRequest *r) { application(r, 452); }
void smldsMObexHandlerRestoreApplicationStart(MObexRequest *r) { application(r, 453); }
void smldsMObexHandlerRestoreCheck(MObexRequest *r) { answer(r, restore_check(r)); }
void smldsMObexHandlerRestoreReady(MObexRequest *r) { answer(r, restore_ready(r)); }
void smldsMObexHandlerRestoreStart(MObexRequest *r)
{
    answer(r, status_of(smldsPimAdapterRestoreStart(), kBackupStatus));
}
void smldsMObexHandlerRestoreFinish(MObexRequest *r) { answer(r, restore_finish(r)); }
void smldsMObexHandlerRestoreCancel(MObexRequest *r) { answer(r, plain(smldsPimAdapterRestoreCancel())); }
void smldsMObexHandlerRestoreContactsReady(MObexRequest *r)
{
    Reader in(r->body);
    answer(r, plain(smldsPimAdapterRestoreContactsReady(in.u32())));
}
void smldsMObexHandlerRestoreContactsGroupSave(MObexRequest *r)
{
    answer(r, group_save(r, smldsPimAdapterRestoreAddGroup));
}
void smldsMObexHandlerRestoreContactsSave(MObexRequest *r) { answer(r, restore_contacts_save(r)); }
void smldsMObexHandlerRestoreContactsFinish(MObexRequest *r) { answer(r, kOk); }
void smldsMObexHandlerRestoreCalendarReady(MObexRequest *r) { answer(r, restore_calendar_ready(r)); }
void smldsMObexHandlerRestoreCalendarSave(MObexRequest *r) { answer(r, restore_calendar_save(r)); }
void smldsMObexHandlerRestoreCalendarGroupSave(MObexRequest *r)
{
    answer(r, group_save(r, smldsPimAdapterRestoreAddCalendarGroup));
}
void smldsMObexHandlerRestoreTaskGroupSave(MObexRequest *r)
{
    answer(r, group_save(r, smldsPimAdapterRestoreAddTaskGroup));
}
void smldsMObexHandlerRestoreCalendarFinish(MObexRequest *r) { answer(r, restore_calendar_finish(r)); }
void smldsMObexHandlerExportReady(MObexRequest *r) { answer(r, export_ready(r)); }
void smldsMObexHandlerExportFinish(MObexRequest *r) { answer(r, plain(smldsPimAdapterExportFinish())); }
void smldsMObexHandlerExportCancel(MObexRequest *r) { answer(r, plain(smldsPimAdapterExportCancel())); }

}  // extern "C"
