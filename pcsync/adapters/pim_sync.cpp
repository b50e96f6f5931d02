// PIM adapters of the info queries, SIM cards, accounts, the sync
// bookkeeping of contacts and calendar, and the database-open flags.
#include <pcsync/pim_adapter.h>

#include "pim_internal.h"

#include <pcsync/javazolt.h>
#include <pcsync/kvx_system.h>
#include <pcsync/vitem.h>

#include <cstring>
#include <string>

namespace {

using namespace pim;

int32_t index_array_by_action(int32_t action, int32_t code0, int32_t code2, uint32_t *count, uint32_t *ids,
                              uint32_t room)
{
    if (action != 0 && action != 2)
        return 0;
    return smldsPimAdapterGetXXXIndexArray(action == 0 ? code0 : code2, count, ids, room);
}

void put16(uint8_t *at, uint16_t v)
{
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

}  // namespace

extern "C" {

int32_t smldsPimAdapterGetPhonebookInfo(void)
{
    kvxLogLine("CmdCheckLumoStatus");
    Command c;
    if (c.send(53, "") != 0)
        return 2;
    kvxLogLineFormat("check LUMO status ret=%s", c.field(0) ? c.field(0) : "");
    return 0;
}

int32_t smldsPimAdapterGetPhonebookSimInfo(int32_t type, uint8_t *first, uint16_t values[6], uint8_t *last)
{
    if (type != PIM_STORE_SIM1 && type != PIM_STORE_SIM2)
        return 2;
    return jgetPhonebookInfo(type == PIM_STORE_SIM1 ? 2 : 5, first, values, last) == 0 ? 0 : 2;
}

int32_t smldsPimAdapterGetPhonebookCountSimInfo(int32_t type, uint32_t numbers[10])
{
    if (type != PIM_STORE_SIM1 && type != PIM_STORE_SIM2)
        return 2;
    return jgetPhonebookCount(type == PIM_STORE_SIM1 ? 2 : 5, numbers) == 0 ? 0 : 2;
}

int32_t smldsPimAdapterGetAccountIndexArray(uint32_t count, uint32_t *ids, uint32_t room)
{
    for (uint32_t i = 0; ids && i < count && i < room; ++i)
        ids[i] = i + 1;
    return 0;
}

int32_t smldsPimAdapterGetAccount(uint32_t index, char **text)
{
    if (text)
        *text = nullptr;
    return smldsVitemEncodevXXX(140, index, text) == 0 ? 0 : 2;
}

uint32_t smldsPimAdapterGetCurrentAccountSize(void)
{
    uint32_t n = smldsPimAdapterGetCurrentXXXSize(141) + 1;
    kvxLogLineFormat("nRecordCount: %u", n);
    return n;
}

int32_t smldsPimAdapterGetAccountCountInfo(uint32_t pair[2])
{
    uint32_t n = smldsPimAdapterGetCurrentAccountSize();
    if (pair) {
        pair[0] = n;
        pair[1] = 0xFFFFFFFFu;
    }
    return 0;
}

int32_t smldsPimAdapterGetPhonebookSyncCount(int32_t action, uint32_t *count)
{
    if (action == 0 || action == 2) {
        uint32_t n = smldsPimAdapterGetCurrentXXXSize(action == 0 ? 405 : 406);
        if (count)
            *count = n;
    }
    return 0;
}

int32_t smldsPimAdapterGetGroupSyncCount(int32_t action, uint32_t *count)
{
    if (action == 0 || action == 2) {
        uint32_t n = smldsPimAdapterGetCurrentXXXSize(action == 0 ? 407 : 408);
        if (count)
            *count = n;
    }
    return 0;
}

int32_t smldsPimAdapterGetSyncID(int32_t storage, char **id)
{
    if (id)
        *id = nullptr;
    Command c;
    if (c.send(400, std::to_string(storage)) != 0 || !c.ok())
        return 2;
    uint32_t length = 0;
    const char *text = c.field(1, &length);
    if (!text || (length == 1 && text[0] == '0')) {
        kvxLogLine("smldsPimAdapterGetSyncID ID is NULL");
        return 0;
    }
    if (id && !(*id = kvxStrDup(text)))
        return 2;
    return 0;
}

int32_t smldsPimAdapterSetSyncID(int32_t calendar, const char *id)
{
    Command c;
    return run(c, calendar ? 402 : 401, id ? id : "");
}

int32_t smldsPimAdapterResetPhonebookSync(void)
{
    Command c;
    int32_t rc = run(c, 403, "0");
    if (rc != 0)
        return rc;
    return smldsPimAdapterSetSyncID(0, nullptr);
}

int32_t smldsPimAdapterPhonebookInitSyncInfo(void)
{
    Command c;
    return run(c, 404, "", "5");
}

int32_t smldsPimAdapterGetGroupSyncIndexArray(int32_t action, uint32_t *count, uint32_t *ids, uint32_t room)
{
    return index_array_by_action(action, 409, 410, count, ids, room);
}

int32_t smldsPimAdapterGetPhonebookSyncIndexArray(int32_t action, uint32_t *count, uint32_t *ids, uint32_t room)
{
    return index_array_by_action(action, 411, 412, count, ids, room);
}

int32_t smldsPimAdapterCalendarCheck(void)
{
    Command c;
    return run(c, 93, "") == 0 ? 0 : 2;
}

uint32_t smldsPimAdapterGetCalendarCurrentSyncCount(int32_t action)
{
    if (action != 0 && action != 2)
        return 0;
    return smldsPimAdapterGetCurrentXXXSize(action == 0 ? 415 : 416);
}

int32_t smldsPimAdapterGetCalendarSyncCount(int32_t action, int32_t type, uint32_t *count)
{
    if (!calendarOpen)
        return 2;
    smldsPimAdapterCalendarCheck();
    kvxLogLineFormat("smldsPimAdapterGetCalendarSyncCount nCalendarType:%d", type);
    if (type == PIM_CAL_APPOINTMENT) {
        uint32_t n = smldsPimAdapterGetCalendarCurrentSyncCount(action);
        if (count)
            *count = n;
        kvxLogLineFormat("pnCount: %u", n);
        return 0;
    }
    if (type == PIM_CAL_NOTE) {
        if (count)
            *count = 0;
        return 0;
    }
    return 2;
}

int32_t smldsPimAdapterGetCalendarSyncIndexArray(int32_t action, int32_t type, uint32_t *count, uint32_t *ids,
                                                 uint32_t room)
{
    if (type != PIM_CAL_APPOINTMENT)
        return 0;
    if (action != 0 && action != 2) {
        kvxLogLine("smldsPimAdapterGetCalendarSyncIndexArray ERROR ACTION");
        return 2;
    }
    return smldsPimAdapterGetXXXIndexArray(action == 0 ? 417 : 418, count, ids, room);
}

int32_t smldsPimAdapterResetCalendarSync(void)
{
    Command c;
    int32_t rc = run(c, 413, "0");
    if (rc != 0)
        return rc;
    return smldsPimAdapterSetSyncID(1, nullptr);
}

int32_t smldsPimAdapterCalendarInitSyncInfo(void)
{
    Command c;
    return run(c, 414, "", "5");
}

int32_t smldsPimAdapterRestoreCalendarReady(uint32_t id)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%08u", id);
    Command c;
    int32_t rc = run(c, 181, digits) == 0 ? 0 : 2;
    kvxLogLineFormat("smldsPimAdapterRestoreCalendarReady ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterGetCalendarInfo(uint8_t record[PIM_CALENDAR_INFO_SIZE])
{
    if (!record)
        return 2;
    std::memset(record, 0, PIM_CALENDAR_INFO_SIZE);
    bool memos = getMemoType() == 1;
    for (int list = 0; list < 2; ++list) {
        uint8_t *types = record + 32 * list;
        types[0] = PIM_CAL_APPOINTMENT;
        types[1] = PIM_CAL_TASK;
        if (memos)
            types[2] = PIM_CAL_NOTE;
    }
    static const uint16_t kRanges[5] = {0xFFFF, 0xFFFF, 0xFFFF, 1902, 2037};
    for (int i = 0; i < 5; ++i)
        put16(record + 64 + 2 * i, kRanges[i]);
    // The desktop reads the record with its two alignment gaps (after the
    // byte 65 and after the byte 0): 178 bytes, the gaps zero.
    record[74] = 65;
    put16(record + 76, 540);
    // record[78] = 0, the 16-bit 0 at 80 and the 96 reserved bytes from 82 stay zero.
    return 0;
}

int32_t smldsMObexHandlerDBStart(void)
{
    contactsOpen = 1;
    calendarOpen = 1;
    return 0;
}

int32_t smldsPimDBEnd(void)
{
    contactsOpen = 0;
    calendarOpen = 0;
    return 0;
}

}  // extern "C"
