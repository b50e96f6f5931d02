// m-obex requests of appointments, tasks and notes (by calendar type),
// calendar groups, task groups and memos.
#include "pim_request.h"

#include <pcsync/kvx_system.h>
#include <pcsync/mobex_pim.h>
#include <pcsync/pim_adapter.h>

#include <vector>

namespace mobex_pim {

namespace {

// These states outlive a single request: each load request hands one of them to run_load by
// reference, and release_calendar_loads drops them all. Appointments, tasks and notes have one
// state between them, so loads of two calendar types work on the same g_calendar_load.
LoadState g_calendar_load, g_cal_group_load, g_memo_load;
// Calendar groups and task groups share one list: a start of either ends
// a running load of the other.
LoadState &g_task_group_load = g_cal_group_load;

// None of the three sets names a size limit; they differ only in their first figure. The groups'
// set serves calendar groups and task groups alike.
constexpr LoadLimits kCalendarLimits = {100, LoadLimits::kNoSize};
constexpr LoadLimits kGroupLimits = {10, LoadLimits::kNoSize};
constexpr LoadLimits kMemoLimits = {1, LoadLimits::kNoSize};

// Guards the by_type functions below. Their switches send each type without a case to the
// appointment calls, so a handler that skipped this test would read, change or delete appointments
// for a type it doesn't know.
bool known_type(uint8_t type) { return type == PIM_CAL_APPOINTMENT || type == PIM_CAL_TASK || type == PIM_CAL_NOTE; }

// Logs the refused type and returns the status, so that a handler can refuse in a single return
// statement.
uint16_t bad_type(uint8_t type)
{
    kvxLogLineFormat("ERROR : nCalendarType=%d", type);
    return kInvalid;
}

// Turns the adapter's result of an add into the reply status. The table holds for this file's
// items only: the contacts file has a function of the same name that answers 2 with kWriteFailed,
// and the unnamed namespaces keep the two apart.
uint16_t create_status(int32_t rc)
{
    switch (rc) {
    case 0: return kOk;
    case 2: return kInvalid;
    case 3: return kFull;
    case 6: return kWriteFailed;
    case 7: return kCompanion7;
    default: return kOk;
    }
}

// Deletes have their own table because their codes differ from those of an add: 5 becomes kNoItem
// here and has no case in create_status. Calendar, group and memo deletes all end here, apart from
// calendar_delete_all.
uint16_t delete_status(int32_t rc) { return rc == 2 ? kInvalid : rc == 5 ? kNoItem : kOk; }

// Expects a type that known_type has accepted, since the default branch stands for appointments.
// The result and the text pass through unchanged; CalendarSource::fetch and calendar_read each
// deal with them in their own way.
int32_t fetch_by_type(uint8_t type, uint32_t luid, char **text)
{
    switch (type) {
    case PIM_CAL_TASK: return smldsPimAdapterGetTask(luid, text);
    case PIM_CAL_NOTE: return smldsPimAdapterGetNote(PIM_NOTE_APP, luid, text);
    default: return smldsPimAdapterGetCalendar(luid, text);
    }
}

// Same precondition as fetch_by_type. Adding a note takes no PIM_NOTE_APP, unlike reading or
// replacing one.
int32_t add_by_type(uint8_t type, const char *text, uint32_t *luid)
{
    switch (type) {
    case PIM_CAL_TASK: return smldsPimAdapterAddTask(text, luid);
    case PIM_CAL_NOTE: return smldsPimAdapterAddNote(text, luid);
    default: return smldsPimAdapterAddCalendar(text, luid);
    }
}

// Same precondition as fetch_by_type. Each branch names the item by luid and hands over the whole
// new text; the callers go on answering with the same luid afterwards.
int32_t replace_by_type(uint8_t type, uint32_t luid, const char *text)
{
    switch (type) {
    case PIM_CAL_TASK: return smldsPimAdapterReplaceTask(luid, text);
    case PIM_CAL_NOTE: return smldsPimAdapterReplaceNote(PIM_NOTE_APP, luid, text);
    default: return smldsPimAdapterReplaceCalendar(luid, text);
    }
}

// Same precondition as fetch_by_type, and here it matters most: the default branch deletes an
// appointment.
int32_t delete_by_type(uint8_t type, uint32_t luid)
{
    switch (type) {
    case PIM_CAL_TASK: return smldsPimAdapterDeleteTask(luid);
    case PIM_CAL_NOTE: return smldsPimAdapterDeleteNote(luid);
    default: return smldsPimAdapterDeleteCalendar(luid);
    }
}

// A batch body's count, checked against the smallest body that many items
// need before anything is made of that size.
bool read_batch_count(Reader &body, uint32_t per_item, uint32_t *n)
{
    *n = body.u32();
    // The product is taken in 64 bits because a 32-bit one could wrap: a count of 858993460 times
    // 5 would come out as 4 and pass. With 12 bytes left, a count of 2 passes (10 bytes) and a
    // count of 3 fails (15 bytes). A count of 0 passes too.
    if (!body.ok() || uint64_t(*n) * per_item > body.left()) {
        kvxLogLineFormat("ERROR : batch count=%u, body holds %u bytes", *n, body.left());
        return false;
    }
    // From here on the caller may size its vectors by the count and read that many fixed-size
    // parts without testing ok() for each.
    kvxLogLineFormat("count=%u", *n);
    return true;
}

// Feeds run_load with the items of one calendar type. It lives only for the request that builds
// it; what must last between requests is in g_calendar_load.
struct CalendarSource : LoadSource {
    uint8_t type;
    explicit CalendarSource(uint8_t t) : type(t) {}
    // The adapter fills a pair of numbers and the load needs only the second. The pair starts as
    // zeros, so a call that fills nothing gives a count of 0.
    int32_t count(uint32_t *n) override
    {
        uint32_t pair[2] = {};
        int32_t rc = smldsPimAdapterGetCalendarCountInfo(type, pair);
        *n = pair[1];
        return rc;
    }
    // The adapter gets n as the room in ids. The number it reports back is dropped, so the load
    // goes by the result code and by what stands in ids.
    int32_t list(uint32_t n, uint32_t *ids) override
    {
        uint32_t reported = 0;
        return smldsPimAdapterGetCalendarIndexArray(type, &reported, ids, n);
    }
    // A success without text is turned into code 2, so whoever calls this can count on a text
    // whenever the result is 0.
    int32_t fetch(uint32_t id, char **text) override
    {
        int32_t rc = fetch_by_type(type, id, text);
        return rc == 0 && !*text ? 2 : rc;
    }
};

// Calendar groups, task groups and memos: a count pair, an index list and
// a fetch.
struct ListSource : LoadSource {
    // As in CalendarSource, the second number of the pair is the one used as the item count.
    int32_t (*count_info)(uint32_t pair[2]);
    int32_t (*index)(uint32_t *count, uint32_t *ids, uint32_t room);
    int32_t (*get)(uint32_t luid, char **text);
    ListSource(int32_t (*c)(uint32_t[2]), int32_t (*i)(uint32_t *, uint32_t *, uint32_t),
               int32_t (*g)(uint32_t, char **))
        : count_info(c), index(i), get(g) {}
    int32_t count(uint32_t *n) override
    {
        uint32_t pair[2] = {};
        int32_t rc = count_info(pair);
        *n = pair[1];
        return rc;
    }
    int32_t list(uint32_t n, uint32_t *ids) override
    {
        uint32_t reported = 0;
        return index(&reported, ids, n);
    }
    // Passes the adapter's result on as it is, without the test for a missing text that
    // CalendarSource makes.
    int32_t fetch(uint32_t id, char **text) override { return get(id, text); }
};

// Takes no parameters and sends the adapter's record byte for byte, so its layout is the adapter's
// and its length is PIM_CALENDAR_INFO_SIZE.
uint16_t calendar_info(MObexRequest *r)
{
    kvxLogLine("smldsMObexHandlerCalendarInfo");
    uint8_t record[PIM_CALENDAR_INFO_SIZE];
    smldsPimAdapterGetCalendarInfo(record);
    kvxBufferAppend(r->replyData, record, sizeof record);
    return kOk;
}

// Answers with two 32-bit numbers per type, in the order of the types list. Type 255 asks for
// several types at once and gives 16 bytes, or 24 when notes are included; a single type gives 8.
uint16_t calendar_count(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    // Values are read first and ok() is tested once afterwards, before any of them is used. The
    // other handlers follow the same order.
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarCount");
    kvxLogLineFormat("smldsMObexHandlerCalendarCount nCalendarType=%d", type);
    std::vector<uint8_t> types;
    if (type == 255) {
        types = {PIM_CAL_APPOINTMENT, PIM_CAL_TASK};
        // Notes are counted only with this memo type, so a receiver of a 255 answer has to go by
        // its length to know whether a third pair is there.
        if (getMemoType() == 1)
            types.push_back(PIM_CAL_NOTE);
        kvxLogLineFormat("nDBCount:%zu", types.size());
    } else {
        // The type isn't tested with known_type here; it goes to the adapter as it came, and a
        // nonzero result refuses it.
        types = {type};
    }
    for (uint8_t t : types) {
        kvxLogLineFormat("nDBType:%d", t);
        uint32_t pair[2] = {};
        int32_t rc = smldsPimAdapterGetCalendarCountInfo(t, pair);
        if (rc != 0) {
            // Earlier types may already have put their pairs into the reply. If appointments
            // succeed and tasks fail, the first 8 bytes are taken out again, so a failure never
            // carries half an answer.
            kvxBufferReset(r->replyData);
            return rc == 7 ? kCompanion7 : kInvalid;
        }
        put32(r->replyData, pair[0]);
        put32(r->replyData, pair[1]);
    }
    return kOk;
}

// Passes one step of a load to run_load, which works on g_calendar_load and writes to the reply.
// The source is built anew from the type in each request, so the type has to come with every step.
uint16_t calendar_load(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    uint16_t load_count = p.u16();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarLoad");
    kvxLogLineFormat("smldsMObexHandlerCalendarLoad nCalendarType=%d nLoadCount=%d", type, load_count);
    // Counts of 0 and 0xFFFF go on to run_load whatever the type is. With any other count an
    // unknown type ends the load in g_calendar_load before it is refused, so nothing of it is left
    // for a later request.
    if (load_count != 0 && load_count != 0xFFFF && !known_type(type)) {
        g_calendar_load.release();
        return bad_type(type);
    }
    CalendarSource source(type);
    return run_load(g_calendar_load, load_count, source, kCalendarLimits, r->replyData);
}

uint16_t calendar_read(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarRead");
    kvxLogLineFormat("smldsMObexHandlerCalendarRead nCalendarType=%d nDBIndex=%u", type, luid);
    if (!known_type(type))
        return bad_type(type);
    // Starts as null so that read_reply has a defined value to look at even when the fetch sets no
    // text.
    char *text = nullptr;
    int32_t rc = fetch_by_type(type, luid, &text);
    return read_reply(rc, text, r->replyData);
}

// An unknown type is no error here, unlike in calendar_read or calendar_write: the add is skipped,
// rc stays 0, and the answer is kOk with a luid of 0.
uint16_t calendar_create(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarCreate");
    kvxLogLineFormat("smldsMObexHandlerCalendarCreate nCalendarType=%d", type);
    uint32_t luid = 0;
    int32_t rc = 0;
    if (known_type(type)) {
        // The string is kept in a local variable because the adapter gets a pointer into it, which
        // must stay valid for the whole call.
        std::string text = Reader(r->body).rest();
        rc = add_by_type(type, text.c_str(), &luid);
    }
    if (rc == 0)
        put32(r->replyData, known_type(type) ? luid : 0);
    return create_status(rc);
}

// Replaces the whole item by the request body. The type is tested before the body is read, so a
// refused request never reaches the adapter. The reply gets no data, only a status.
uint16_t calendar_write(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarWrite");
    kvxLogLineFormat("smldsMObexHandlerCalendarWrite nCalendarType=%d nDBIndex=%u", type, luid);
    if (!known_type(type))
        return bad_type(type);
    std::string text = Reader(r->body).rest();
    return write_status(replace_by_type(type, luid, text.c_str()));
}

uint16_t calendar_delete(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarDelete");
    kvxLogLineFormat("smldsMObexHandlerCalendarDelete nCalendarType=%d nDBIndex=%u", type, luid);
    if (!known_type(type))
        return bad_type(type);
    return delete_status(delete_by_type(type, luid));
}

// Picks among the three adapter calls itself, since no by_type function covers this one. The last
// branch means appointments, which is why known_type has to come first.
uint16_t calendar_delete_all(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarDeleteAll");
    kvxLogLineFormat("smldsMObexHandlerCalendarDeleteAll nCalendarType=%d", type);
    if (!known_type(type))
        return bad_type(type);
    int32_t rc = type == PIM_CAL_TASK   ? smldsPimAdapterDeleteAllTask()
                 : type == PIM_CAL_NOTE ? smldsPimAdapterDeleteAllNote()
                                        : smldsPimAdapterDeleteAllCalendar();
    // Only code 2 counts as a failure here; delete_status isn't used, so there is no kNoItem
    // answer.
    return rc == 2 ? kInvalid : kOk;
}

// The body holds a count, then all client ids, then the items, each with a type byte in front. The
// reply repeats every client id next to its new luid, which lets the client match the two without
// relying on order.
uint16_t calendar_batch_create(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarBatchCreate");
    kvxLogLineFormat("smldsMObexHandlerCalendarBatchCreate nCalendarType=%d", type);
    Reader body(r->body);
    uint32_t n = 0;
    // An item needs at least 5 bytes: 4 for its client id and 1 for its type byte. The text is not
    // part of that minimum.
    if (!read_batch_count(body, 5, &n))
        return kInvalid;
    // The luids start as 0, which remains the answer for an item that is skipped, fails or is
    // missing from the body.
    std::vector<uint32_t> client_ids(n), luids(n, 0);
    for (uint32_t &id : client_ids) {
        id = body.u32();
        kvxLogLineFormat("nClientId=%u", id);
    }
    int32_t last = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t item_type = body.u8();
        // Item texts vary in length, so the count check can't promise that all items are there.
        // When the body runs out, the loop ends and the items added so far stay added.
        if (!body.ok())
            break;
        std::string text = body.calendar_item();
        kvxLogLineFormat("nBufIndex = %zu", text.size());
        // With 255 each item brings its own type; with any other value the request's type rules.
        // The item's type byte is read in both cases, because the text starts behind it.
        uint8_t t = type == 255 ? item_type : type;
        if (!known_type(t))
            continue;
        last = add_by_type(t, text.c_str(), &luids[i]);
        if (last != 0)
            luids[i] = 0;
    }
    // Here last is the result of the latest add that was tried; skipped items leave it alone. With
    // results 3 and then 0 the answer is kOk, and the first item shows its failure by a luid of 0.
    uint16_t status = last == 0 ? kOk : last == 2 ? kInvalid : last == 3 ? kFull : last == 6 ? kWriteFailed : kOk;
    if (last == 0) {
        put32(r->replyData, n);
        for (uint32_t i = 0; i < n; ++i) {
            put32(r->replyData, client_ids[i]);
            put32(r->replyData, luids[i]);
        }
    }
    return status;
}

// Same body layout as in calendar_batch_create, with luids of existing items in place of client
// ids. A short body or an unknown type stops the request at once; items replaced before that keep
// their new text.
uint16_t calendar_batch_write(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarBatchWrite");
    kvxLogLineFormat("smldsMObexHandlerCalendarBatchWrite nCalendarType=%d", type);
    Reader body(r->body);
    uint32_t n = 0;
    if (!read_batch_count(body, 5, &n))
        return kInvalid;
    std::vector<uint32_t> luids(n);
    for (uint32_t &luid : luids)
        luid = body.u32();
    int32_t last = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t item_type = body.u8();
        if (!body.ok())
            return kInvalid;
        std::string text = body.calendar_item();
        uint8_t t = type == 255 ? item_type : type;
        if (!known_type(t))
            return bad_type(t);
        last = replace_by_type(t, luids[i], text.c_str());
    }
    uint16_t status = last == 2 || last == 6 ? kWriteFailed : last == 3 ? kFull : kOk;
    if (last == 0) {
        put32(r->replyData, n);
        for (uint32_t luid : luids) {
            // The luid goes out twice because a replaced item keeps its luid, which gives the same
            // rows of two numbers as calendar_batch_create.
            put32(r->replyData, luid);
            put32(r->replyData, luid);
        }
    }
    return status;
}

// Here each item is a type byte followed by its luid, not a block of luids first. An unknown type
// ends the request, while the deletes made before it stand.
uint16_t calendar_batch_delete(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerCalendarBatchDelete");
    kvxLogLineFormat("smldsMObexHandlerCalendarBatchDelete nCalendarType=%d", type);
    Reader body(r->body);
    uint32_t n = 0;
    // Each item takes exactly 5 bytes, so this one check covers all reads in the loop and no ok()
    // test is needed there.
    if (!read_batch_count(body, 5, &n))
        return kInvalid;
    int32_t last = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t item_type = body.u8();
        uint32_t luid = body.u32();
        uint8_t t = type == 255 ? item_type : type;
        if (!known_type(t))
            return bad_type(t);
        last = delete_by_type(t, luid);
    }
    return delete_status(last);
}

// Of the three numbers in the body only the id reaches the adapter; action and data count are
// logged. All three must still be present, or the request is refused as short.
uint16_t calendar_start_session(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t type = p.u8();
    Reader body(r->body);
    uint32_t id = body.u32(), action = body.u32(), data_count = body.u32();
    if (!p.ok() || !body.ok())
        return short_parameters("smldsMObexHandlerCalendarStartsession");
    kvxLogLineFormat("smldsMObexHandlerCalendarStartsession nCalendarType=%d", type);
    kvxLogLineFormat("nId=%u", id);
    kvxLogLineFormat("nACtion=%u", action);
    kvxLogLineFormat("nDatacount=%u", data_count);
    return smldsPimAdapterRestoreCalendarReady(id) == 2 ? kInvalid : kOk;
}

// Only logs the id and calls no adapter function. The body isn't checked for length, so the answer
// is kOk in every case.
uint16_t calendar_stop_session(MObexRequest *r)
{
    Reader body(r->body);
    uint32_t id = body.u32();
    kvxLogLineFormat("smldsMObexHandlerCalendarStopsession nId=%u", id);
    return kOk;
}

// Common body of the group and memo counts. The first number sent is a fixed 65535, not the
// adapter's pair[0]; only pair[1] comes from the adapter. A pair of 500 and 12 is answered as
// 65535 and 12.
uint16_t pair_count(MObexRequest *r, const char *name, int32_t (*count_info)(uint32_t[2]))
{
    kvxLogLine(name);
    uint32_t pair[2] = {};
    int32_t rc = count_info(pair);
    if (rc != 0) {
        kvxBufferReset(r->replyData);
        return rc == 7 ? kCompanion7 : kInvalid;
    }
    put32(r->replyData, 65535);
    put32(r->replyData, pair[1]);
    return kOk;
}

// Common body of the group and memo loads. The source comes by value, so it lives until run_load
// returns; the state comes by reference because it must carry over to the next request.
uint16_t list_load(MObexRequest *r, const char *name, LoadState &state, ListSource source, const LoadLimits &limits)
{
    Reader p(r->parameters);
    uint16_t load_count = p.u16();
    if (!p.ok())
        return short_parameters(name);
    kvxLogLineFormat("%s nLoadCount=%d", name, load_count);
    return run_load(state, load_count, source, limits, r->replyData);
}

uint16_t luid_read(MObexRequest *r, const char *name, int32_t (*get)(uint32_t, char **))
{
    Reader p(r->parameters);
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters(name);
    kvxLogLineFormat("%s nDBIndex=%u", name, luid);
    char *text = nullptr;
    int32_t rc = get(luid, &text);
    return read_reply(rc, text, r->replyData);
}

// Adds one group from the request body. The index is read when has_index is set, which makes a
// missing one an error, but its value is only logged; the position of the new group is left to the
// adapter.
uint16_t index_create(MObexRequest *r, const char *name, bool has_index, int32_t (*add)(const char *, uint32_t *))
{
    Reader p(r->parameters);
    uint32_t index = has_index ? p.u32() : 0;
    if (!p.ok())
        return short_parameters(name);
    kvxLogLineFormat("%s nIndex=%u", name, index);
    std::string text = Reader(r->body).rest();
    uint32_t luid = 0;
    int32_t rc = add(text.c_str(), &luid);
    if (rc == 0)
        put32(r->replyData, luid);
    return create_status(rc);
}

uint16_t luid_write(MObexRequest *r, const char *name, int32_t (*replace)(uint32_t, const char *))
{
    Reader p(r->parameters);
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters(name);
    kvxLogLineFormat("%s nDBIndex=%u", name, luid);
    std::string text = Reader(r->body).rest();
    return write_status(replace(luid, text.c_str()));
}

uint16_t luid_delete(MObexRequest *r, const char *name, int32_t (*remove)(uint32_t))
{
    Reader p(r->parameters);
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters(name);
    kvxLogLineFormat("%s nDBIndex=%u", name, luid);
    return delete_status(remove(luid));
}

uint16_t cal_group_count(MObexRequest *r)
{
    return pair_count(r, "smldsMObexHandlerCalendarGroupCount", smldsPimAdapterGetCalendarGroupCountInfo);
}
uint16_t cal_group_load(MObexRequest *r)
{
    return list_load(r, "smldsMObexHandlerCalendarGroupLoad", g_cal_group_load,
                     ListSource(smldsPimAdapterGetCalendarGroupCountInfo, smldsPimAdapterGetCalendarGroupIndexArray,
                                smldsPimAdapterGetCalendarGroup),
                     kGroupLimits);
}
uint16_t cal_group_read(MObexRequest *r)
{
    return luid_read(r, "smldsMObexHandlerCalendarGroupRead", smldsPimAdapterGetCalendarGroup);
}
uint16_t cal_group_create(MObexRequest *r)
{
    return index_create(r, "smldsMObexHandlerCalendarGroupCreate", true, smldsPimAdapterAddCalendarGroup);
}
uint16_t cal_group_write(MObexRequest *r)
{
    return luid_write(r, "smldsMObexHandlerCalendarGroupWrite", smldsPimAdapterReplaceCalendarGroup);
}
uint16_t cal_group_delete(MObexRequest *r)
{
    return luid_delete(r, "smldsMObexHandlerCalendarGroupDelete", smldsPimAdapterDeleteCalendarGroup);
}

uint16_t task_group_count(MObexRequest *r)
{
    return pair_count(r, "smldsMObexHandlerTaskGroupCount", smldsPimAdapterGetTaskGroupCountInfo);
}
// g_task_group_load is another name for the calendar groups' state, so this request and
// cal_group_load must not be taken for independent loads.
uint16_t task_group_load(MObexRequest *r)
{
    return list_load(r, "smldsMObexHandlerTaskGroupLoad", g_task_group_load,
                     ListSource(smldsPimAdapterGetTaskGroupCountInfo, smldsPimAdapterGetTaskGroupIndexArray,
                                smldsPimAdapterGetTaskGroup),
                     kGroupLimits);
}
uint16_t task_group_read(MObexRequest *r)
{
    return luid_read(r, "smldsMObexHandlerTaskGroupRead", smldsPimAdapterGetTaskGroup);
}
uint16_t task_group_create(MObexRequest *r)
{
    return index_create(r, "smldsMObexHandlerTaskGroupCreate", true, smldsPimAdapterAddTaskGroup);
}
uint16_t task_group_write(MObexRequest *r)
{
    return luid_write(r, "smldsMObexHandlerTaskGroupWrite", smldsPimAdapterReplaceTaskGroup);
}
uint16_t task_group_delete(MObexRequest *r)
{
    return luid_delete(r, "smldsMObexHandlerTaskGroupDelete", smldsPimAdapterDeleteTaskGroup);
}

uint16_t memo_count(MObexRequest *r)
{
    return pair_count(r, "smldsMObexHandlerTavnoteCount", smldsPimAdapterGetTavnoteCountInfo);
}
uint16_t memo_load(MObexRequest *r)
{
    return list_load(r, "smldsMObexHandlerTavnoteLoad", g_memo_load,
                     ListSource(smldsPimAdapterGetTavnoteCountInfo, smldsPimAdapterGetTavnoteIndexArray,
                                smldsPimAdapterGetTavnote),
                     kMemoLimits);
}
// Doesn't go through index_create: it reads no parameters, and it has one more result to handle.
uint16_t memo_create(MObexRequest *r)
{
    kvxLogLineFormat("smldsMObexHandlerTavnoteCreate");
    std::string text = Reader(r->body).rest();
    uint32_t luid = 0;
    int32_t rc = smldsPimAdapterAddTavnote(text.c_str(), &luid);
    if (rc == 0)
        put32(r->replyData, luid);
    // Code 9 has to be caught before create_status, which has no case for it and would answer kOk.
    // The cast gives both arms of the conditional the type uint16_t.
    return rc == 9 ? uint16_t(kMore) : create_status(rc);
}
uint16_t memo_write(MObexRequest *r)
{
    return luid_write(r, "smldsMObexHandlerTavnoteWrite", smldsPimAdapterReplaceTavnote);
}
uint16_t memo_delete(MObexRequest *r)
{
    return luid_delete(r, "smldsMObexHandlerTavnoteDelete", smldsPimAdapterDeleteTavnote);
}
// Uses nothing from the request; the parameter is there so that MOBEX_PIM_HANDLER can call it like
// the others.
uint16_t memo_finish(MObexRequest *)
{
    kvxLogLine("smldsMObexHandlerTavnoteFinish");
    return smldsPimAdapterTavnoteFinish() == 0 ? kOk : kInvalid;
}

}  // namespace

// Three calls cover all loads of this file, since releasing g_cal_group_load releases the task
// groups' load as well.
void release_calendar_loads()
{
    g_calendar_load.release();
    g_cal_group_load.release();
    g_memo_load.release();
}

}  // namespace mobex_pim

// Makes the C entry point for a handler body. The body runs first and fills the reply, then answer
// gets its status. The bodies sit in an unnamed namespace, so the macro works only within this
// source file.
#define MOBEX_PIM_HANDLER(name, body) \
    extern "C" void name(MObexRequest *r) { mobex_pim::answer(r, mobex_pim::body(r)); }

// A new request needs its body above and a line here; without the line the body can't be reached
// from outside.
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarInfo, calendar_info)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarCount, calendar_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarLoad, calendar_load)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarRead, calendar_read)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarCreate, calendar_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarWrite, calendar_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarDelete, calendar_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarDeleteAll, calendar_delete_all)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarBatchCreate, calendar_batch_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarBatchWrite, calendar_batch_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarBatchDelete, calendar_batch_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarStartsession, calendar_start_session)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarStopsession, calendar_stop_session)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarGroupCount, cal_group_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarGroupLoad, cal_group_load)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarGroupRead, cal_group_read)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarGroupCreate, cal_group_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarGroupWrite, cal_group_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerCalendarGroupDelete, cal_group_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerTaskGroupCount, task_group_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerTaskGroupLoad, task_group_load)
MOBEX_PIM_HANDLER(smldsMObexHandlerTaskGroupRead, task_group_read)
MOBEX_PIM_HANDLER(smldsMObexHandlerTaskGroupCreate, task_group_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerTaskGroupWrite, task_group_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerTaskGroupDelete, task_group_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerTavnoteCount, memo_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerTavnoteLoad, memo_load)
MOBEX_PIM_HANDLER(smldsMObexHandlerTavnoteCreate, memo_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerTavnoteWrite, memo_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerTavnoteDelete, memo_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerTavnoteFinish, memo_finish)
