// PIM adapters of the calendar side: appointments, calendar groups, tasks,
// task groups, notes and memos, their counts and index lists.
#include <pcsync/pim_adapter.h>

#include "pim_internal.h"

#include <pcsync/vitem.h>

#include <vector>

namespace {

using namespace pim;

// The caller's text in the record the item kind travels in, for the
// duration of one call.
template <typename Record, void (*Release)(Record *)> struct Wrapped {
    Record *record = nullptr;
    explicit Wrapped(const char *text)
    {
        if (!text)
            return;
        record = static_cast<Record *>(kvxMemAlloc(sizeof(Record)));
        if (record && !(record->raw = kvxStrDup(text))) {
            kvxMemFree(record);
            record = nullptr;
        }
    }
    ~Wrapped() { Release(record); }
    Wrapped(const Wrapped &) = delete;
    Wrapped &operator=(const Wrapped &) = delete;
    const char *raw() const { return record ? record->raw : nullptr; }
};
using CalText = Wrapped<VCalData, smldsVitemApiFreeVCalData>;
using NoteText = Wrapped<VNoteData, smldsVitemApiFreeVNoteData>;
using BareText = Wrapped<VTextData, smldsVitemApiFreeText>;

int32_t get_text(int32_t code, uint32_t luid, char **text)
{
    if (text)
        *text = nullptr;
    return smldsVitemEncodevXXX(code, luid, text) == 0 ? 0 : 2;
}

// Add: the LUID written on success only; luid_log names the index log.
template <typename Text>
int32_t add_text(const char *name, int32_t code, const char *text, uint32_t *luid, const char *singled,
                 const char *luid_log)
{
    Text wrapped(text);
    if (!wrapped.raw()) {
        kvxLogLineFormat("%s Memory Not Enough", name);
        return 2;
    }
    Command c;
    int32_t rc = run(c, code, wrapped.raw(), singled);
    if (rc == 0) {
        uint32_t n = c.number(1);
        if (luid)
            *luid = n;
        if (luid_log)
            kvxLogLineFormat("%s  nPimDBLuid=%u", luid_log, n);
    }
    return rc;
}

template <typename Text>
int32_t replace_text(const char *name, int32_t code, uint32_t luid, const char *text, const char *singled,
                     const char *luid_log)
{
    Text wrapped(text);
    if (!wrapped.raw()) {
        kvxLogLineFormat("%s Memory Not Enough", name);
        return 2;
    }
    if (luid_log)
        kvxLogLineFormat("%s nPimDBLuid = %u", luid_log, luid);
    Command c;
    return run(c, code, decimal(luid) + wrapped.raw(), singled);
}

int32_t restore_group(const char *name, int32_t code, uint32_t *id, const char *texts)
{
    kvxLogLineFormat("%s", name);
    if (!id)
        return 2;
    char *joined = smldsConvertVcardToAppBatch(texts, "BEGIN:VCALENDAR", "END:VCALENDAR");
    if (!joined)
        return 2;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%04u", *id);
    Command c;
    int32_t rc = run(c, code, std::string(prefix) + joined) == 0 ? 0 : 2;
    kvxMemFree(joined);
    if (rc == 0)
        *id = c.number(1);
    kvxLogLineFormat("%s ret=%d", name, rc);
    return rc;
}

// Every item of one kind, one by one, through its index list and its
// single delete; the first failure is the result.
int32_t delete_all(const char *name, int32_t index_code, int32_t delete_code)
{
    Command c;
    if (run(c, index_code, "") != 0)
        return 2;
    uint32_t length = 0;
    const char *list = c.field(2, &length);
    std::vector<uint32_t> ids(length / 2 + 1);
    ids.resize(smldsPimAdapterReadList(list, length, ids.data(), uint32_t(ids.size())));
    int32_t first_failure = 0;
    for (uint32_t id : ids) {
        int32_t rc = smldsPimAdapterDeleteItem(delete_code, id);
        if (rc != 0 && first_failure == 0)
            first_failure = rc;
    }
    kvxLogLineFormat("[%s] %zu items, ret=%d", name, ids.size(), first_failure);
    return first_failure;
}

int32_t group_count_info(int32_t code, uint32_t pair[2])
{
    if (!calendarOpen || !pair)
        return 2;
    pair[0] = 0xFFFF;
    pair[1] = smldsPimAdapterGetCurrentXXXSize(code);
    return 0;
}

}  // namespace

extern "C" {

int32_t smldsPimAdapterGetCalendarIndexArray(int32_t type, uint32_t *count, uint32_t *ids, uint32_t room)
{
    int32_t code = type == PIM_CAL_APPOINTMENT ? 92 : type == PIM_CAL_TASK ? 111 : type == PIM_CAL_NOTE ? 101 : 0;
    if (!code || !ids)
        return 2;
    return smldsPimAdapterGetXXXIndexArray(code, count, ids, room);
}

int32_t smldsPimAdapterGetCalendar(uint32_t luid, char **text) { return get_text(90, luid, text); }
int32_t smldsPimAdapterAddCalendar(const char *text, uint32_t *luid)
{
    return add_text<CalText>("smldsPimAdapterAddCalendar", 43, text, luid, "7", "calendar_get_empty_calendar_index");
}
int32_t smldsPimAdapterReplaceCalendar(uint32_t luid, const char *text)
{
    return replace_text<CalText>("smldsPimAdapterReplaceCalendar", 44, luid, text, "5", "calenar_get_calenar");
}
int32_t smldsPimAdapterDeleteCalendar(uint32_t luid) { return smldsPimAdapterDeleteItem(45, luid); }

int32_t smldsPimAdapterGetCalendarGroupIndexArray(uint32_t *count, uint32_t *ids, uint32_t room)
{
    return smldsPimAdapterGetXXXIndexArray(157, count, ids, room);
}
int32_t smldsPimAdapterGetCalendarGroup(uint32_t luid, char **text) { return get_text(155, luid, text); }
int32_t smldsPimAdapterAddCalendarGroup(const char *text, uint32_t *luid)
{
    return add_text<CalText>("smldsPimAdapterAddCalendarGroup", 158, text, luid, "7", nullptr);
}
int32_t smldsPimAdapterReplaceCalendarGroup(uint32_t luid, const char *text)
{
    return replace_text<CalText>("smldsPimAdapterReplaceCalendarGroup", 159, luid, text, "5", nullptr);
}
int32_t smldsPimAdapterDeleteCalendarGroup(uint32_t luid) { return smldsPimAdapterDeleteItem(160, luid); }
int32_t smldsPimAdapterRestoreAddCalendarGroup(uint32_t *id, const char *texts)
{
    return restore_group("smldsConvertVcalendarToAppRestoreAddCalendarGroup", 161, id, texts);
}

int32_t smldsPimAdapterGetTask(uint32_t luid, char **text) { return get_text(110, luid, text); }
int32_t smldsPimAdapterAddTask(const char *text, uint32_t *luid)
{
    if (luid)
        *luid = 65535;
    return add_text<BareText>("smldsPimAdapterAddTask", 46, text, luid, "", "task_get_empty_task_index");
}
int32_t smldsPimAdapterReplaceTask(uint32_t luid, const char *text)
{
    return replace_text<BareText>("smldsPimAdapterReplaceTask", 47, luid, text, "", "task_get_task");
}
int32_t smldsPimAdapterDeleteTask(uint32_t luid) { return smldsPimAdapterDeleteItem(48, luid); }

int32_t smldsPimAdapterGetTaskGroupIndexArray(uint32_t *count, uint32_t *ids, uint32_t room)
{
    return smldsPimAdapterGetXXXIndexArray(164, count, ids, room);
}
int32_t smldsPimAdapterGetTaskGroup(uint32_t luid, char **text) { return get_text(162, luid, text); }
int32_t smldsPimAdapterAddTaskGroup(const char *text, uint32_t *luid)
{
    return add_text<CalText>("smldsPimAdapterAddTaskGroup", 165, text, luid, "7", nullptr);
}
int32_t smldsPimAdapterReplaceTaskGroup(uint32_t luid, const char *text)
{
    return replace_text<CalText>("smldsPimAdapterReplaceTaskGroup", 166, luid, text, "5", nullptr);
}
int32_t smldsPimAdapterDeleteTaskGroup(uint32_t luid) { return smldsPimAdapterDeleteItem(167, luid); }
int32_t smldsPimAdapterRestoreAddTaskGroup(uint32_t *id, const char *texts)
{
    return restore_group("smldsConvertVcalendarToAppRestoreAddTaskGroup", 168, id, texts);
}

int32_t smldsPimAdapterGetNote(int32_t app, uint32_t luid, char **text)
{
    if (text)
        *text = nullptr;
    return app == PIM_NOTE_APP ? get_text(100, luid, text) : 0;
}
int32_t smldsPimAdapterAddNote(const char *text, uint32_t *luid)
{
    if (luid)
        *luid = 65535;
    return add_text<NoteText>("smldsPimAdapterAddNote", 49, text, luid, "", "note_get_empty_note_index");
}
int32_t smldsPimAdapterReplaceNote(int32_t app, uint32_t luid, const char *text)
{
    if (app != PIM_NOTE_APP)
        return 0;
    return replace_text<NoteText>("smldsPimAdapterReplaceNote", 50, luid, text, "", "note_get_note");
}
int32_t smldsPimAdapterDeleteNote(uint32_t luid) { return smldsPimAdapterDeleteItem(51, luid); }

int32_t smldsPimAdapterGetTavnoteIndexArray(uint32_t *count, uint32_t *ids, uint32_t room)
{
    return smldsPimAdapterGetXXXIndexArray(436, count, ids, room);
}
int32_t smldsPimAdapterGetTavnote(uint32_t luid, char **text) { return get_text(437, luid, text); }
int32_t smldsPimAdapterAddTavnote(const char *text, uint32_t *luid)
{
    if (luid)
        *luid = 65535;
    return add_text<BareText>("smldsPimAdapterAddTavnote", 438, text, luid, "97", nullptr);
}
int32_t smldsPimAdapterReplaceTavnote(uint32_t luid, const char *text)
{
    return replace_text<BareText>("smldsPimAdapterReplaceTavnote", 439, luid, text, "", nullptr);
}
int32_t smldsPimAdapterDeleteTavnote(uint32_t luid) { return smldsPimAdapterDeleteItem(440, luid); }
int32_t smldsPimAdapterTavnoteFinish(void)
{
    Command c;
    return run(c, 441, "") == 0 ? 0 : 2;
}

int32_t smldsPimAdapterDeleteAllCalendar(void) { return delete_all("smldsPimAdapterDeleteAllCalendar", 92, 45); }
int32_t smldsPimAdapterDeleteAllTask(void) { return delete_all("smldsPimAdapterDeleteAllTask", 111, 48); }
int32_t smldsPimAdapterDeleteAllNote(void) { return delete_all("smldsPimAdapterDeleteAllNote", 101, 51); }

uint32_t smldsPimAdapterGetCurrentScheduleSize(void) { return smldsPimAdapterGetCurrentXXXSize(91); }
uint32_t smldsPimAdapterGetCurrentTaskSize(void) { return smldsPimAdapterGetCurrentXXXSize(112); }
uint32_t smldsPimAdapterGetCurrentNoteSize(void) { return smldsPimAdapterGetCurrentXXXSize(102); }
uint32_t smldsPimAdapterGetCurrentCalendarGroupSize(void) { return smldsPimAdapterGetCurrentXXXSize(156); }
uint32_t smldsPimAdapterGetCurrentTaskGroupSize(void) { return smldsPimAdapterGetCurrentXXXSize(163); }
uint32_t smldsPimAdapterGetCurrentTavnoteSize(void) { return smldsPimAdapterGetCurrentXXXSize(435); }

uint32_t smldsPimAdapterGetMaxScheduleSize(void)
{
    Command c;
    if (c.send(93, "") != 0)
        return 2;
    return c.status() == '0' ? 65535 : c.status() == '6' ? 7 : 2;
}
uint32_t smldsPimAdapterGetMaxNoteSize(void) { return 65535; }
uint32_t smldsPimAdapterGetMaxTavnoteSize(void) { return 65535; }
uint32_t smldsPimAdapterGetSyncMaxSize(void) { return 65535; }
uint32_t smldsPimAdapterGetSyncMaxScheduleSize(void) { return 100; }

int32_t smldsPimAdapterGetCalendarCountInfo(int32_t type, uint32_t pair[2])
{
    if (!pair || !calendarOpen)
        return 2;
    kvxLogLineFormat("smldsPimAdapterGetCalendarCountInfo nCalendarType:%d", type);
    if (type == PIM_CAL_TASK) {
        pair[0] = 65535;
        pair[1] = smldsPimAdapterGetCurrentTaskSize();
        kvxLogLineFormat("GetCalendarCountInfo:TASK: %u/%u", pair[0], pair[1]);
    } else if (type == PIM_CAL_NOTE) {
        pair[0] = smldsPimAdapterGetMaxNoteSize();
        pair[1] = smldsPimAdapterGetCurrentNoteSize();
        kvxLogLineFormat("GetCalendarCountInfo:MEMO %u/%u", pair[0], pair[1]);
    } else if (type == PIM_CAL_APPOINTMENT) {
        pair[0] = smldsPimAdapterGetMaxScheduleSize();
        pair[1] = smldsPimAdapterGetCurrentScheduleSize();
        kvxLogLineFormat("GetCalendarCountInfo:APPOINTMENT %u/%u", pair[0], pair[1]);
    } else {
        return 2;
    }
    return pair[0] == 7 ? 7 : 0;
}

int32_t smldsPimAdapterGetCalendarGroupCountInfo(uint32_t pair[2]) { return group_count_info(156, pair); }
int32_t smldsPimAdapterGetTaskGroupCountInfo(uint32_t pair[2]) { return group_count_info(163, pair); }

int32_t smldsPimAdapterGetTavnoteCountInfo(uint32_t pair[2])
{
    if (!pair)
        return 2;
    pair[0] = 65535;
    pair[1] = smldsPimAdapterGetCurrentTavnoteSize();
    kvxLogLineFormat("smldsPimAdapterGetTavnoteCountInfo %u/%u", pair[0], pair[1]);
    return 0;
}

}  // extern "C"
