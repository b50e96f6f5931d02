// m-obex requests of phone and SIM contacts, contact groups, accounts and
// the contact sync bookkeeping.
#include "pim_request.h"

#include <pcsync/mobex_pim.h>
#include <pcsync/pim_adapter.h>

#include <vector>

namespace mobex_pim {

namespace {

// Each kind of load has its own state, which lasts from one request to the next, so loads of
// different kinds don't disturb each other. The states are freed through release_contact_loads.
LoadState g_contacts_load, g_group_load, g_account_load, g_sync_group_load, g_sync_contact_load;

// Unlike the calendar limits, these also set a size rule. Accounts use the group limits as well,
// and the ids-only set serves contacts_sync_load when the action is 2.
constexpr LoadLimits kContactLimits = {100, LoadLimits::kBelow61440};
constexpr LoadLimits kGroupLimits = {30, LoadLimits::kWithin4194302};
constexpr LoadLimits kIdLimits = {50, LoadLimits::kIdsOnly};

// m-obex storage byte to adapter storage type; 0 for none.
int32_t storage_type(uint8_t storage, bool load)
{
    // Callers take 0 as a refusal, so no PIM_STORE value used here may be 0. Storage 17 counts
    // only when load is true: contacts_load accepts it, while reading, creating or deleting with
    // it is refused.
    switch (storage) {
    case 1: return PIM_STORE_PHONE;
    case 2: return PIM_STORE_SIM1;
    case 5: return PIM_STORE_SIM2;
    case 17: return load ? PIM_STORE_PHONE_ALT : 0;
    default: return 0;
    }
}

// Separates the two SIM stores from the phone, because their counts come from a different adapter
// call. PIM_STORE_PHONE_ALT falls on the phone's side.
bool is_sim(int32_t type) { return type == PIM_STORE_SIM1 || type == PIM_STORE_SIM2; }

// Logs the storage byte as it was received, not the type made from it, and gives the status for a
// one-line refusal.
uint16_t bad_storage(uint8_t storage)
{
    kvxLogLineFormat("ERROR : nStorage=%d", storage);
    return kInvalid;
}

// Differs from the calendar file's function of the same name: 2 is kWriteFailed here, not
// kInvalid, together with 6. Check which items a change is meant for before bringing the two
// together.
uint16_t create_status(int32_t rc)
{
    switch (rc) {
    case 0: return kOk;
    case 2: case 6: return kWriteFailed;
    case 3: return kFull;
    case 7: return kCompanion7;
    default: return kOk;
    }
}

// Differs from the calendar file as well: 2 becomes kFetchFailed here. Contact, group and batch
// deletes share this table.
uint16_t delete_status(int32_t rc) { return rc == 2 ? kFetchFailed : rc == 5 ? kNoItem : kOk; }

// Batch bodies start with a count and that many 32-bit numbers; the count
// is checked against the body before anything is made of that size.
bool read_batch_ids(Reader &body, std::vector<uint32_t> &ids, uint32_t per_item)
{
    uint32_t n = body.u32();
    // The 64-bit product keeps a large count from wrapping: 1073741825 times 4 would be 4 in 32
    // bits and pass. With 10 bytes left, a count of 2 passes (8 bytes) and a count of 3 fails (12
    // bytes).
    if (!body.ok() || uint64_t(n) * per_item > body.left()) {
        kvxLogLineFormat("ERROR : batch count=%u, body holds %u bytes", n, body.left());
        return false;
    }
    kvxLogLineFormat("count=%u", n);
    // The check above has made sure that all these numbers are in the body, so the loop reads them
    // without testing ok(). The reader then stands right behind them, where the batch handlers
    // find the cards.
    ids.resize(n);
    for (uint32_t &id : ids)
        id = body.u32();
    return true;
}

// Sources of the contact-side loads.
struct ContactSource : LoadSource {
    int32_t type;
    int32_t backup;
    ContactSource(int32_t t, int32_t b) : type(t), backup(b) {}
    int32_t count(uint32_t *n) override
    {
        // For a SIM the item count is the second of ten numbers, the same ten that contacts_count
        // sends in full. Any failure of that call becomes code 2.
        if (is_sim(type)) {
            uint32_t numbers[10] = {};
            if (smldsPimAdapterGetPhonebookCountSimInfo(type, numbers) != 0)
                return 2;
            *n = numbers[1];
            return 0;
        }
        // The adapter wants a place for the maximum too, but a load needs only the current count,
        // which goes straight into n.
        uint32_t maximum = 0;
        return smldsPimAdapterGetPhonebookCountInfo(backup, &maximum, n);
    }
    // The room in ids is n. The number the adapter reports is dropped, so run_load learns of
    // trouble only through the result code.
    int32_t list(uint32_t n, uint32_t *ids) override
    {
        uint32_t reported = 0;
        return smldsPimAdapterGetPhonebookIndexArray(type, backup, &reported, ids, n);
    }
    // Turns a success without text into code 2, as CalendarSource does in the calendar file, so
    // that a result of 0 always comes with a text.
    int32_t fetch(uint32_t id, char **text) override
    {
        int32_t rc = smldsPimAdapterGetPhonebook(type, id, text);
        return rc == 0 && !*text ? 2 : rc;
    }
};

// Feeds run_load with the contact groups. Its backup value is the request's listKind and must be
// the same for count and list, so that both speak of the same set.
struct GroupSource : LoadSource {
    int32_t backup;
    explicit GroupSource(int32_t b) : backup(b) {}
    int32_t count(uint32_t *n) override
    {
        // The size call returns a plain number and has no way to report an error, so closed
        // contacts are caught here and answered with code 2.
        if (!contactsOpen)
            return 2;
        *n = smldsPimAdapterGetCurrentGroupSize(backup);
        return 0;
    }
    int32_t list(uint32_t n, uint32_t *ids) override
    {
        uint32_t reported = 0;
        return smldsPimAdapterGetGroupIndexArray(backup, &reported, ids, n);
    }
    int32_t fetch(uint32_t id, char **text) override { return smldsPimAdapterGetGroup(id, text); }
};

// Has no fields, because the account calls need neither a store nor a backup value. Its count
// can't fail.
struct AccountSource : LoadSource {
    int32_t count(uint32_t *n) override
    {
        *n = smldsPimAdapterGetCurrentAccountSize();
        return 0;
    }
    // This adapter call takes a number where the other index calls take a pointer for the reported
    // count, so n is passed both there and as the room.
    int32_t list(uint32_t n, uint32_t *ids) override { return smldsPimAdapterGetAccountIndexArray(n, ids, n); }
    int32_t fetch(uint32_t id, char **text) override { return smldsPimAdapterGetAccount(id, text); }
};

// Covers both categories of the sync load. The groups flag picks the adapter calls and the action
// is handed on to count and list; sync_parameters has limited it to 0 or 2.
struct SyncSource : LoadSource {
    bool groups;
    int32_t action;
    SyncSource(bool g, int32_t a) : groups(g), action(a) {}
    int32_t count(uint32_t *n) override
    {
        return groups ? smldsPimAdapterGetGroupSyncCount(action, n) : smldsPimAdapterGetPhonebookSyncCount(action, n);
    }
    int32_t list(uint32_t n, uint32_t *ids) override
    {
        uint32_t reported = 0;
        return groups ? smldsPimAdapterGetGroupSyncIndexArray(action, &reported, ids, n)
                      : smldsPimAdapterGetPhonebookSyncIndexArray(action, &reported, ids, n);
    }
    // Contacts are always fetched from the phone store, which fits because sync_parameters accepts
    // only storage 1. The action plays no part once the id is known.
    int32_t fetch(uint32_t id, char **text) override
    {
        return groups ? smldsPimAdapterGetGroup(id, text) : smldsPimAdapterGetPhonebook(PIM_STORE_PHONE, id, text);
    }
};

// The answer has a different shape for each storage: 58 bytes for the phone and 14 for a SIM. The
// storage byte is compared directly, so 17 is refused here too.
uint16_t contacts_info(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsInfo");
    kvxLogLineFormat("smldsMObexHandlerContactsInfo nStorage=%d", storage);
    if (storage == 1) {
        // Only the result of this call is used. It decides whether the phone answers at all; the
        // numbers sent below are fixed.
        if (smldsPimAdapterGetPhonebookInfo() != 0)
            return kInvalid;
        // Writes 29 numbers of 16 bits by position: 13, 26, 27 and 28 have values of their own and
        // the other 25 are 0xFFFF. Adding or dropping one would shift all that follow.
        for (int i = 0; i < 29; ++i)
            put16(r->replyData, i == 13 ? 1 : i == 26 ? 0 : i == 27 ? 1902 : i == 28 ? 2037 : 0xFFFF);
        return kOk;
    }
    if (storage == 2 || storage == 5) {
        uint8_t first = 0, last = 0;
        uint16_t values[6] = {};
        if (smldsPimAdapterGetPhonebookSimInfo(storage_type(storage, false), &first, values, &last) != 0)
            return kInvalid;
        // One byte, six 16-bit numbers and one byte, in that order, make the 14 bytes. The single
        // bytes stand at the ends, not together.
        put8(r->replyData, first);
        for (uint16_t v : values)
            put16(r->replyData, v);
        put8(r->replyData, last);
        return kOk;
    }
    return bad_storage(storage);
}

// A SIM answers with all ten numbers of the adapter, 40 bytes; the phone answers with two, 8
// bytes. The receiver has to know which storage it asked for to read the reply.
uint16_t contacts_count(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsCount");
    kvxLogLineFormat("smldsMObexHandlerContactsCount nStorage=%d", storage);
    int32_t type = storage_type(storage, false);
    if (!type)
        return bad_storage(storage);
    if (is_sim(type)) {
        uint32_t numbers[10] = {};
        if (smldsPimAdapterGetPhonebookCountSimInfo(type, numbers) != 0)
            return kInvalid;
        for (uint32_t v : numbers)
            put32(r->replyData, v);
        return kOk;
    }
    uint32_t maximum = 0, current = 0;
    if (smldsPimAdapterGetPhonebookCountInfo(0, &maximum, &current) != 0)
        return kInvalid;
    // The first number is a fixed 65535; the maximum from the adapter is fetched but not sent.
    put32(r->replyData, 65535);
    put32(r->replyData, current);
    return kOk;
}

// The one handler that passes true to storage_type and so accepts storage 17. A refused storage
// returns before run_load and leaves g_contacts_load as it was.
uint16_t contacts_load(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    uint16_t load_count = p.u16();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsLoad");
    kvxLogLineFormat("smldsMObexHandlerContactsLoad nStorage=%d nLoadCount=%d", storage, load_count);
    int32_t type = storage_type(storage, true);
    if (!type)
        return bad_storage(storage);
    ContactSource source(type, r->listKind);
    return run_load(g_contacts_load, load_count, source, kContactLimits, r->replyData);
}

uint16_t contacts_read(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsRead");
    kvxLogLineFormat("smldsMObexHandlerContactsRead nStorage=%d nDBIndex=%u", storage, luid);
    int32_t type = storage_type(storage, false);
    if (!type)
        return bad_storage(storage);
    // Starts as null, so read_reply gets a defined pointer even if the adapter sets none.
    char *text = nullptr;
    int32_t rc = smldsPimAdapterGetPhonebook(type, luid, &text);
    return read_reply(rc, text, r->replyData);
}

// The index must be present or the request counts as short, but its value is only logged. The luid
// in the reply is the adapter's, and it is sent only on success.
uint16_t contacts_create(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    uint32_t index = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsCreate");
    kvxLogLineFormat("smldsMObexHandlerContactsCreate nStorage=%d nIndex=%u", storage, index);
    int32_t type = storage_type(storage, false);
    if (!type)
        return bad_storage(storage);
    std::string text = Reader(r->body).rest();
    uint32_t luid = 0;
    int32_t rc = smldsPimAdapterAddPhonebook(type, text.c_str(), &luid);
    if (rc == 0)
        put32(r->replyData, luid);
    return create_status(rc);
}

uint16_t contacts_write(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsWrite");
    kvxLogLineFormat("smldsMObexHandlerContactsWrite nStorage=%d nDBIndex=%u", storage, luid);
    if (!storage_type(storage, false))
        return bad_storage(storage);
    std::string text = Reader(r->body).rest();
    return write_status(smldsPimAdapterReplacePhonebook(luid, text.c_str()));
}

// Here the store type matters for the delete itself: the adapter gets it together with the luid,
// so the same luid can be meant for the phone or for a SIM.
uint16_t contacts_delete(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsDelete");
    kvxLogLineFormat("smldsMObexHandlerContactsDelete nStorage=%d nDBIndex=%u", storage, luid);
    int32_t type = storage_type(storage, false);
    if (!type)
        return bad_storage(storage);
    return delete_status(smldsPimAdapterDeletePhonebook(type, luid));
}

uint16_t contacts_delete_all(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsDeleteAll");
    kvxLogLineFormat("smldsMObexHandlerContactsDeleteAll nStorage=%d", storage);
    if (!storage_type(storage, false))
        return bad_storage(storage);
    return smldsPimAdapterDeleteAllPhonebook() == 2 ? kInvalid : kOk;
}

// The body holds a count, the client ids and then all cards as one text. Unlike
// calendar_batch_create, which adds item by item, this makes a single adapter call, so one result
// code stands for the whole batch.
uint16_t contacts_batch_create(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsBatchCreate");
    kvxLogLineFormat("smldsMObexHandlerContactsBatchCreate nStorage=%d", storage);
    int32_t type = storage_type(storage, false);
    if (!type)
        return bad_storage(storage);
    Reader body(r->body);
    std::vector<uint32_t> client_ids;
    // Four bytes per item cover the client id only; the length of the cards isn't checked against
    // the count.
    if (!read_batch_ids(body, client_ids, 4))
        return kInvalid;
    std::string cards = body.rest();
    // Sized by the client ids and filled with 0, because the adapter writes into it and the reply
    // loop reads one luid for each client id. An entry the adapter leaves alone goes out as 0.
    std::vector<uint32_t> luids(client_ids.size(), 0);
    uint32_t filled = 0;
    int32_t rc = smldsPimAdapterBatchCreatePhonebook(type, 0, cards.c_str(), luids.data(), uint32_t(luids.size()),
                                                     &filled);
    if (rc == 0) {
        // For two contacts the reply has 20 bytes: the count, then two pairs of client id and
        // luid.
        put32(r->replyData, uint32_t(client_ids.size()));
        for (size_t i = 0; i < client_ids.size(); ++i) {
            put32(r->replyData, client_ids[i]);
            put32(r->replyData, luids[i]);
        }
    }
    return create_status(rc);
}

// Same layout as contacts_batch_create, with the luids of existing contacts in place of client
// ids. The order matters: the adapter gets the luids and the cards separately.
uint16_t contacts_batch_write(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsBatchWrite");
    int32_t type = storage_type(storage, false);
    if (!type)
        return bad_storage(storage);
    Reader body(r->body);
    std::vector<uint32_t> luids;
    if (!read_batch_ids(body, luids, 4))
        return kInvalid;
    kvxLogLineFormat("smldsMObexHandlerContactsBatchWrite nStorage=%d count=%zu", storage, luids.size());
    std::string cards = body.rest();
    int32_t rc = smldsPimAdapterBatchReplacePhonebook(type, luids.data(), uint32_t(luids.size()), cards.c_str());
    if (rc == 0) {
        put32(r->replyData, uint32_t(luids.size()));
        for (uint32_t luid : luids) {
            // Replacing keeps the luid, so it fills both places of the pair and the reply has the
            // same form as that of contacts_batch_create.
            put32(r->replyData, luid);
            put32(r->replyData, luid);
        }
    }
    return write_status(rc);
}

uint16_t contacts_batch_delete(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsBatchDelete");
    kvxLogLineFormat("smldsMObexHandlerContactsBatchDelete nStorage=%d", storage);
    if (!storage_type(storage, false))
        return bad_storage(storage);
    Reader body(r->body);
    std::vector<uint32_t> luids;
    if (!read_batch_ids(body, luids, 4))
        return kInvalid;
    return delete_status(smldsPimAdapterBatchDeletePhonebook(luids.data(), uint32_t(luids.size())));
}

// Replies with a flag byte followed by the stored sync ID. A flag of 0 means that too many changes
// had piled up and the sync records were reset in this very request, so asking is not always
// without effect.
uint16_t contacts_sync_get_id(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsSyncGetID");
    kvxLogLineFormat("smldsMObexHandlerContactsSyncGetID nStorage=%d", storage);
    if (storage != 1)
        return bad_storage(storage);
    char *id = nullptr;
    if (smldsPimAdapterGetSyncID(storage, &id) != 0) {
        kvxLogLine("ERROR : GET SYNC ID FAIL");
        return kInvalid;
    }
    // Both counts start at 0 and the results of the two calls aren't looked at, so a call that
    // sets nothing adds nothing to the sum.
    uint32_t groups = 0, contacts = 0;
    smldsPimAdapterGetGroupSyncCount(2, &groups);
    smldsPimAdapterGetPhonebookSyncCount(2, &contacts);
    uint8_t flag = 1;
    // The limit applies to groups and contacts together: 150 and 149 make 299 and keep the flag at
    // 1, while 150 and 150 make 300 and cause the reset. The sum is taken in 64 bits so that it
    // can't wrap.
    if (uint64_t(groups) + contacts > 299) {
        flag = 0;
        smldsPimAdapterResetPhonebookSync();
    }
    put8(r->replyData, flag);
    // A missing or empty ID is sent as a single 0 byte, so something always follows the flag.
    if (id && *id)
        kvxBufferAppendText(r->replyData, id);
    else
        put8(r->replyData, 0);
    // The ID belongs to this handler after the call that delivered it, and it may be freed only
    // now that its text is in the reply.
    kvxMemFree(id);
    return kOk;
}

uint16_t contacts_sync_set_id(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t storage = p.u8();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsSyncSetID");
    if (storage != 1)
        return bad_storage(storage);
    std::string text = Reader(r->body).rest();
    kvxLogLineFormat("smldsMObexHandlerContactsSyncSetID DataBuffer=%s", text.c_str());
    const char *id = nullptr;
    // An empty body and the text "0" both mean that there is no ID, and the adapter then gets
    // null. Otherwise id points into text, which therefore has to live until the adapter call is
    // done.
    if (!text.empty() && text != "0") {
        kvxLogLine("STRING NOT NULL");
        id = text.c_str();
    }
    if (smldsPimAdapterSetSyncID(0, id) != 0) {
        kvxLogLine("ERROR : SET SYNC ID FAIL");
        return kInvalid;
    }
    // Runs only after the ID has been set. If this step fails the answer is kInvalid, but the new
    // ID isn't taken back.
    return smldsPimAdapterPhonebookInitSyncInfo() == 0 ? kOk : kInvalid;
}

// Storage 1, category 0 (groups) or 1 (contacts), action 0 or 2.
bool sync_parameters(Reader &p, const char *name, uint8_t *category, uint8_t *action, uint16_t *status)
{
    // Reads exactly three bytes and leaves the reader behind them, which is where
    // contacts_sync_load goes on with its load count.
    uint8_t storage = p.u8();
    *category = p.u8();
    *action = p.u8();
    if (!p.ok()) {
        *status = short_parameters(name);
        return false;
    }
    kvxLogLineFormat("%s nStorage=%d nCategory=%d nAction=%d", name, storage, *category, *action);
    *status = kInvalid;
    if (storage != 1) {
        kvxLogLineFormat("ERROR : nStorage=%d", storage);
        return false;
    }
    if (*category > 1) {
        kvxLogLineFormat("ERROR : nCategory=%d", *category);
        return false;
    }
    if (*action != 0 && *action != 2) {
        kvxLogLineFormat(*category == 0 ? "ERROR : Group nAction=%d" : "ERROR : Contact nAction=%d", *action);
        return false;
    }
    return true;
}

// Sends one 32-bit number, the count alone, without the 65535 that contacts_count and group_count
// put in front.
uint16_t contacts_sync_count(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t category = 0, action = 0;
    uint16_t status = kInvalid;
    if (!sync_parameters(p, "smldsMObexHandlerContactsSyncCount", &category, &action, &status))
        return status;
    uint32_t n = 0;
    int32_t rc = category == 0 ? smldsPimAdapterGetGroupSyncCount(action, &n)
                               : smldsPimAdapterGetPhonebookSyncCount(action, &n);
    if (rc != 0)
        return kInvalid;
    put32(r->replyData, n);
    return kOk;
}

uint16_t contacts_sync_load(MObexRequest *r)
{
    Reader p(r->parameters);
    uint8_t category = 0, action = 0;
    uint16_t status = kInvalid;
    if (!sync_parameters(p, "smldsMObexHandlerContactsSyncLoad", &category, &action, &status))
        return status;
    // Read only after the three common parameters were accepted, so it needs an ok() test of its
    // own.
    uint16_t load_count = p.u16();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerContactsSyncLoad");
    kvxLogLineFormat("nLoadCount=%d", load_count);
    SyncSource source(category == 0, action);
    // The action decides first: 2 takes the ids-only limits for groups and contacts alike. With
    // action 0 the category chooses between the limits of the plain group and contact loads.
    const LoadLimits &limits = action == 2 ? kIdLimits : category == 0 ? kGroupLimits : kContactLimits;
    // Groups and contacts have separate states and may be loaded in turns. The two actions of one
    // category share a state.
    return run_load(category == 0 ? g_sync_group_load : g_sync_contact_load, load_count, source, limits,
                    r->replyData);
}

uint16_t contacts_session(MObexRequest *r)
{
    // The path may be null, and null must not reach a %s format, hence the empty string.
    kvxLogLineFormat("smldsMObexHandlerContactsSession %s", r->path ? r->path : "");
    return kOk;
}

// Sends two 16-bit numbers in the adapter's order. Both start at 0, which is what goes out if the
// adapter sets nothing.
uint16_t group_info(MObexRequest *r)
{
    kvxLogLine("smldsMObexHandlerGroupInfo");
    uint16_t first = 0, second = 0;
    smldsPimAdapterGetGroupInfo(&first, &second);
    put16(r->replyData, first);
    put16(r->replyData, second);
    return kOk;
}

uint16_t group_count(MObexRequest *r)
{
    kvxLogLine("smldsMObexHandlerGroupCount");
    uint32_t maximum = 0, current = 0;
    if (smldsPimAdapterGetGroupCountInfo(&maximum, &current) != 0)
        return kInvalid;
    // As in contacts_count, the first number is fixed and the adapter's maximum isn't sent.
    put32(r->replyData, 65535);
    put32(r->replyData, current);
    return kOk;
}

// The request's listKind becomes the backup value of the source, just as in contacts_load; the
// parameters hold nothing but the load count.
uint16_t group_load(MObexRequest *r)
{
    Reader p(r->parameters);
    uint16_t load_count = p.u16();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerGroupLoad");
    kvxLogLineFormat("smldsMObexHandlerGroupLoad nLoadCount=%d", load_count);
    GroupSource source(r->listKind);
    return run_load(g_group_load, load_count, source, kGroupLimits, r->replyData);
}

uint16_t group_read(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerGroupRead");
    kvxLogLineFormat("smldsMObexHandlerGroupRead nDBIndex=%u", luid);
    char *text = nullptr;
    int32_t rc = smldsPimAdapterGetGroup(luid, &text);
    return read_reply(rc, text, r->replyData);
}

// The index is required but only logged, as in contacts_create. Success returns early with the
// luid, so the line at the end deals with failures only.
uint16_t group_create(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t index = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerGroupCreate");
    kvxLogLineFormat("smldsMObexHandlerGroupCreate nIndex=%u", index);
    std::string text = Reader(r->body).rest();
    uint32_t luid = 0;
    int32_t rc = smldsPimAdapterAddGroup(text.c_str(), &luid);
    if (rc == 0) {
        put32(r->replyData, luid);
        return kOk;
    }
    return rc == 2 || rc == 6 ? kWriteFailed : rc == 3 ? kFull : kOk;
}

uint16_t group_write(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerGroupWrite");
    kvxLogLineFormat("smldsMObexHandlerGroupWrite nDBIndex=%u", luid);
    std::string text = Reader(r->body).rest();
    return write_status(smldsPimAdapterReplaceGroup(luid, text.c_str()));
}

uint16_t group_delete(MObexRequest *r)
{
    Reader p(r->parameters);
    uint32_t luid = p.u32();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerGroupDelete");
    kvxLogLineFormat("smldsMObexHandlerGroupDelete nDBIndex=%u", luid);
    return delete_status(smldsPimAdapterDeleteGroup(luid));
}

uint16_t account_count(MObexRequest *r)
{
    kvxLogLine("smldsMObexHandlerAccountCount");
    uint32_t pair[2] = {};
    smldsPimAdapterGetAccountCountInfo(pair);
    // The adapter's pair goes out in reverse: a pair of 10 and 3 is sent as 3 and then 10. Turning
    // it round would change what the client reads.
    put32(r->replyData, pair[1]);
    put32(r->replyData, pair[0]);
    return kOk;
}

// Accounts run under the group limits but on their own state, so a group load and an account load
// can be open at the same time.
uint16_t account_load(MObexRequest *r)
{
    Reader p(r->parameters);
    uint16_t load_count = p.u16();
    if (!p.ok())
        return short_parameters("smldsMObexHandlerAccountLoad");
    kvxLogLineFormat("smldsMObexHandlerAccountLoad nLoadCount=%d", load_count);
    AccountSource source;
    return run_load(g_account_load, load_count, source, kGroupLimits, r->replyData);
}

}  // namespace

// Frees one kind of load or all of them. The sync loads have no case of their own, so they are
// released only through the default branch, which any other value of which reaches.
void release_contact_loads(int which)
{
    switch (which) {
    case MOBEX_CLEAN_CONTACTS_LOAD: g_contacts_load.release(); break;
    case MOBEX_CLEAN_GROUP_LOAD: g_group_load.release(); break;
    case MOBEX_CLEAN_ACCOUNT_LOAD: g_account_load.release(); break;
    default:
        g_contacts_load.release();
        g_group_load.release();
        g_account_load.release();
        g_sync_group_load.release();
        g_sync_contact_load.release();
        break;
    }
}

}  // namespace mobex_pim

// Same pattern as in the calendar file: the handler body fills the reply and returns a status,
// which answer receives afterwards. It needs the bodies of this source file, so it is defined here
// again.
#define MOBEX_PIM_HANDLER(name, body) \
    extern "C" void name(MObexRequest *r) { mobex_pim::answer(r, mobex_pim::body(r)); }

// These names are the only way in from outside, apart from release_contact_loads; a body without a
// line here would never run.
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsInfo, contacts_info)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsCount, contacts_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsLoad, contacts_load)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsRead, contacts_read)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsCreate, contacts_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsWrite, contacts_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsDelete, contacts_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsDeleteAll, contacts_delete_all)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsBatchCreate, contacts_batch_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsBatchWrite, contacts_batch_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsBatchDelete, contacts_batch_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsSyncGetID, contacts_sync_get_id)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsSyncSetID, contacts_sync_set_id)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsSyncCount, contacts_sync_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsSyncLoad, contacts_sync_load)
MOBEX_PIM_HANDLER(smldsMObexHandlerContactsSession, contacts_session)
MOBEX_PIM_HANDLER(smldsMObexHandlerGroupInfo, group_info)
MOBEX_PIM_HANDLER(smldsMObexHandlerGroupCount, group_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerGroupLoad, group_load)
MOBEX_PIM_HANDLER(smldsMObexHandlerGroupRead, group_read)
MOBEX_PIM_HANDLER(smldsMObexHandlerGroupCreate, group_create)
MOBEX_PIM_HANDLER(smldsMObexHandlerGroupWrite, group_write)
MOBEX_PIM_HANDLER(smldsMObexHandlerGroupDelete, group_delete)
MOBEX_PIM_HANDLER(smldsMObexHandlerAccountCount, account_count)
MOBEX_PIM_HANDLER(smldsMObexHandlerAccountLoad, account_load)
