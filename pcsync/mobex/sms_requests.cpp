// The "m-obex/sms/" requests: typed elements in, the SMS adapter's
// operations, typed elements or "ERROR:%d" texts out.
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>
#include <pcsync/mobex_element.h>
#include <pcsync/mobex_messages.h>
#include <pcsync/sms_adapter.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using mobex_element::ElementReader;

namespace {

enum : uint32_t {
    kTagLocation = 0x81080202,
    kTagUsed = 0x8108021e,
    kTagTotal18 = 0x8108021f,
    kTagTotal = 0x81080220,
    kTagMarker = 0x81020218,
    kTagId = 0x81080201,
    kTagBody = 0x81010221,
    kTagValue2 = 0x81080222,
    kTagAddress205 = 0x81010205,
    kTagAddress206 = 0x81010206,
    kTagTime = 0x81080209,
    kTagReserved = 0x81080210,
    kTagFormer = 0x8108020a,
    kTagPhoneType = 0x81020201,
    kTagValue9 = 0x81020306,
    kTagContinue = 0x81027f04,
    kTagBatchCount = 0x81080211,
    kTagBatchOwnId = 0x81080212,
    kTagBatchResults = 0x81080213,
};

enum : int {
    kErrGeneral = 1,
    kErrNotFound = 259,
    kErr8 = 260,
    kErrFull = 263,
    kErrSend = 10,
    kErrNotStored = 206,
};

constexpr size_t kCreateRecordRoom = 15360;
constexpr size_t kReplaceRecordRoom = 500;
constexpr uint32_t kPageLarge = 61440;
constexpr uint32_t kPageSmall = 7168;
// The reply parameters go out in one header of at most 0xFFFF - 3 bytes.
constexpr uint32_t kParamsRoom = 0xFFFF - 3;
constexpr uint32_t kMaxLoadIds = 1u << 20;

void error_text(MObexRequest *r, int code)
{
    char text[24];
    int n = std::snprintf(text, sizeof text, "ERROR:%d", code);
    kvxBufferReset(r->replyStatus);
    kvxBufferAppend(r->replyStatus, text, uint32_t(n));
}

void put_text(kvxBuffer *out, uint32_t tag, const char *text)
{
    if (text)
        smldsMObexElementPutText(out, tag, text, uint32_t(std::strlen(text)));
}

std::string escaped(std::string value)
{
    for (char &c : value) {
        if (c == ',')
            c = 0x01;
        else if (c == '\n')
            c = 0x02;
    }
    return value;
}

std::string num(int32_t v) { return std::to_string(v); }
std::string llu_d(uint32_t v) { return std::to_string(static_cast<unsigned long long>(v)) + "d"; }

void line(std::string &record, bool present, const std::string &value)
{
    if (present)
        record += escaped(value);
    record += "\r\r\n";
}

// The create fields of one message.
struct CreateFields {
    bool has_location, has_body, has_value2, has_a205, has_a206, has_time, has_former, has_reserved, has_phone,
        has_value9;
    uint32_t location, value2, time, former, reserved, phone, value9;
    std::string body, a205, a206;
};

void read_create(ElementReader &in, CreateFields &f)
{
    f.has_location = in.number(kTagLocation, &f.location);
    f.has_body = in.text(kTagBody, &f.body);
    f.has_value2 = in.number(kTagValue2, &f.value2);
    f.has_a205 = in.text(kTagAddress205, &f.a205);
    f.has_a206 = in.text(kTagAddress206, &f.a206);
    if (f.has_a206)
        in.skip_all(kTagAddress206);
    f.has_time = in.number(kTagTime, &f.time);
    f.has_former = in.number(kTagFormer, &f.former);
    f.has_reserved = in.number(kTagReserved, &f.reserved);
    f.has_phone = in.number(kTagPhoneType, &f.phone);
    f.has_value9 = in.number(kTagValue9, &f.value9);
}

std::string create_record(const CreateFields &f, bool batch)
{
    std::string r;
    line(r, f.has_location, num(int32_t(f.location)));
    line(r, f.has_body, f.body);
    line(r, f.has_value2, num(int32_t(f.value2)));
    line(r, f.has_a205, f.a205);
    line(r, f.has_a206, f.a206);
    line(r, f.has_time, batch ? llu_d(f.time) : num(int32_t(f.time)));
    line(r, f.has_former, num(int32_t(f.former)));
    line(r, f.has_reserved, batch ? llu_d(f.reserved) : num(int32_t(f.reserved)));
    line(r, f.has_phone, num(int32_t(f.phone)));
    line(r, f.has_value9, num(int32_t(f.value9)));
    return r;
}

int create_error(int32_t result)
{
    return result == 3 ? kErrFull : result == 8 ? kErr8 : kErrGeneral;
}

// The running load: location, ids and the next position.
struct SmsLoad {
    bool active = false;
    uint32_t location = 0;
    std::vector<uint32_t> ids;
    size_t next = 0;
    void release()
    {
        active = false;
        location = 0;
        std::vector<uint32_t>().swap(ids);
        next = 0;
    }
} g_load;

void set_more(MObexRequest *r, size_t remaining)
{
    if (r->moreData)
        *r->moreData = remaining > 0xFF ? 0xFF : uint8_t(remaining);
}

size_t text_length(const char *t) { return t ? std::strlen(t) : 0; }

void write_record(kvxBuffer *out, const SmsRecord &m, bool last)
{
    smldsMObexElementPutU8(out, kTagMarker, 1);
    smldsMObexElementPutU32(out, kTagId, m.id);
    put_text(out, kTagBody, m.body);
    smldsMObexElementPutU32(out, kTagValue2, m.serviceValue2);
    put_text(out, kTagAddress206, m.addressB);
    put_text(out, kTagAddress205, m.addressA);
    smldsMObexElementPutU32(out, kTagTime, uint32_t(m.time));
    if (m.reserved == 1) {
        kvxLogLineFormat(">>>nReserved=%d", m.reserved);
        smldsMObexElementPutU32(out, kTagReserved, uint32_t(m.time));
    }
    if (m.box == 10)
        smldsMObexElementPutU32(out, kTagFormer, uint32_t(smldsSmsMsgBoxToLocation(m.formerBox)));
    smldsMObexElementPutU32(out, kTagLocation, uint32_t(smldsSmsMsgBoxToLocation(m.box)));
    if (m.phoneType == 0 || m.phoneType == 1)
        smldsMObexElementPutU8(out, kTagPhoneType, m.phoneType);
    smldsMObexElementPutU8(out, kTagValue9, m.serviceValue9);
    smldsMObexElementPutU8(out, kTagContinue, last ? 3 : 2);
}

void end_load(MObexRequest *r)
{
    g_load.release();
    set_more(r, 0);
}

}  // namespace

extern "C" {

void smldsMObexHandlerSmsInfo(MObexRequest *r)
{
    static const struct {
        uint32_t tag;
        uint8_t value;
    } kInfo[] = {{0x81020107, 2}, {0x81020219, 1}, {0x8102021a, 1}, {0x8102021b, 0}, {0x8102021c, 0},
                 {0x8102021d, 0}, {0x81081209, 0}, {0x81020224, 1}, {0x8102021e, 1}};
    // 0x81081209 carries one byte although its type says four.
    for (const auto &e : kInfo)
        smldsMObexElementPutU8(r->replyData, e.tag, e.value);
}

void smldsMObexHandlerSmsCount(MObexRequest *r)
{
    ElementReader in(r->parameters);
    uint32_t location = 0;
    in.number(kTagLocation, &location);
    int32_t box = smldsSmsLocationToMsgBox(int(location));
    int32_t count = (box == 0 || box == 10) ? 0 : smldsSmsAdapterCount(box);
    if (count == -1) {
        error_text(r, kErrGeneral);
        return;
    }
    smldsMObexElementPutU32(r->replyData, kTagUsed, uint32_t(count));
    smldsMObexElementPutU32(r->replyData, location == 1 || location == 8 ? kTagTotal18 : kTagTotal, 1000);
}

void smldsMObexHandlerSmsLoad(MObexRequest *r)
{
    if (r->totalSize)
        *r->totalSize = 0;
    if (!g_load.active) {
        ElementReader in(r->parameters);
        uint32_t location = 0;
        in.number(kTagLocation, &location);
        int32_t box = smldsSmsLocationToMsgBox(int(location));
        int32_t count = (box >= 0 && box <= 4) ? smldsSmsAdapterCount(box) : 0;
        if (count <= 0) {
            end_load(r);
            return;
        }
        uint32_t *ids = nullptr, n = 0;
        uint32_t want = uint32_t(count) > kMaxLoadIds ? kMaxLoadIds : uint32_t(count);
        if (smldsSmsAdapterIdList(box, want, &ids, &n) != 0) {
            kvxMemFree(ids);
            end_load(r);
            error_text(r, kErrGeneral);
            return;
        }
        g_load.ids.assign(ids, ids + n);
        kvxMemFree(ids);
        if (g_load.ids.empty()) {
            end_load(r);
            return;
        }
        g_load.active = true;
        g_load.location = location;
        set_more(r, g_load.ids.size());
    }
    const uint32_t limit = r->maxPacketLength >= kPageLarge ? kPageLarge : kPageSmall;
    const int32_t box = smldsSmsLocationToMsgBox(int(g_load.location));
    uint32_t sent = 0;
    while (g_load.next < g_load.ids.size() && sent < 100) {
        SmsRecord m = {};
        if (smldsSmsAdapterRead(box, g_load.ids[g_load.next], &m) != 0) {
            smldsSmsRecordFree(&m);
            kvxBufferReset(r->replyData);
            end_load(r);
            error_text(r, kErrGeneral);
            return;
        }
        uint64_t need = uint64_t(kvxBufferGetDataSize(r->replyData)) + text_length(m.body) +
                        text_length(m.addressA) + text_length(m.addressB) + 56;
        // A message that alone overflows a page still goes, alone: held
        // back, it would be tried again on every page and end none.
        if (need >= limit && sent > 0) {
            smldsSmsRecordFree(&m);
            break;
        }
        ++g_load.next;
        ++sent;
        write_record(r->replyData, m, g_load.next == g_load.ids.size());
        smldsSmsRecordFree(&m);
    }
    size_t remaining = g_load.ids.size() - g_load.next;
    if (remaining) {
        set_more(r, remaining);
        if (r->totalSize)
            *r->totalSize = 0xFFFFFFFFu;
        return;
    }
    end_load(r);
    if (r->totalSize)
        *r->totalSize = kvxBufferGetDataSize(r->replyData);
}

void smldsMObexHandlerSmsGetSent(MObexRequest *r)
{
    int32_t number = 0;
    SmsRecord m = {};
    if (smldsSmsAdapterLatestSent(&number) != 0 ||
        smldsSmsAdapterRead(smldsSmsLocationToMsgBox(8), uint32_t(number) + BEGIN_SMS_INDEX, &m) != 0) {
        smldsSmsRecordFree(&m);
        error_text(r, kErrSend);
        return;
    }
    smldsMObexElementPutU8(r->replyData, kTagMarker, 1);
    smldsMObexElementPutU32(r->replyData, kTagLocation, uint32_t(m.box));
    smldsMObexElementPutU32(r->replyData, kTagId, m.id);
    put_text(r->replyData, kTagBody, m.body);
    smldsMObexElementPutU32(r->replyData, kTagValue2, m.serviceValue2);
    put_text(r->replyData, kTagAddress206, m.addressB);
    smldsMObexElementPutU32(r->replyData, kTagTime, uint32_t(m.time));
    smldsSmsRecordFree(&m);
}

void smldsMObexHandlerSmsCreate(MObexRequest *r)
{
    ElementReader in(r->body);
    CreateFields f;
    read_create(in, f);
    std::string record = create_record(f, false);
    if (!in.ok() || record.size() > kCreateRecordRoom) {
        kvxLogLineFormat("smldsMObexHandlerSmsCreate Error: body (%zu record bytes)", record.size());
        error_text(r, kErrGeneral);
        return;
    }
    uint32_t id = 0;
    int32_t rc = smldsSmsAdapterCreate(smldsSmsLocationToMsgBox(int(f.location)), record.c_str(), &id);
    if (rc != 0) {
        error_text(r, create_error(rc));
        return;
    }
    smldsMObexElementPutU32(r->replyStatus, kTagId, id);
}

void smldsMObexHandlerSmsModify(MObexRequest *r)
{
    ElementReader in(r->body);
    uint32_t location = 0, id = 0, value2 = 0, time = 0, former = 0;
    std::string body, a205, a206;
    bool has_location = in.number(kTagLocation, &location);
    bool has_id = in.number(kTagId, &id);
    bool has_body = in.text(kTagBody, &body);
    bool has_value2 = in.number(kTagValue2, &value2);
    bool has_a205 = in.text(kTagAddress205, &a205);
    in.text(kTagAddress206, &a206);
    bool has_time = in.number(kTagTime, &time);
    bool has_former = in.number(kTagFormer, &former);
    std::string record;
    line(record, has_location, num(int32_t(location)));
    line(record, has_id, num(int32_t(id)));
    line(record, has_body, body);
    line(record, has_value2, num(int32_t(value2)));
    line(record, has_a205, a205);
    line(record, false, "");
    line(record, has_time, llu_d(time));
    line(record, has_former, num(int32_t(former)));
    if (!in.ok() || record.size() > kReplaceRecordRoom) {
        kvxLogLineFormat("smldsMObexHandlerSmsModify Error: body (%zu record bytes)", record.size());
        error_text(r, kErrGeneral);
        return;
    }
    int32_t rc = smldsSmsAdapterReplace(smldsSmsLocationToMsgBox(int(location)), id, record.c_str());
    if (rc != 0) {
        error_text(r, rc == 5 ? kErrNotFound : create_error(rc));
        return;
    }
    smldsMObexElementPutU32(r->replyStatus, kTagId, 0);
}

void smldsMObexHandlerSmsDelete(MObexRequest *r)
{
    ElementReader in(r->body);
    uint32_t location = 0, id = 0;
    in.number(kTagLocation, &location);
    in.number(kTagId, &id);
    if (!in.ok()) {
        error_text(r, kErrGeneral);
        return;
    }
    int32_t rc = smldsSmsAdapterDelete(smldsSmsLocationToMsgBox(int(location)), id);
    if (rc != 0)
        error_text(r, rc == 5 ? kErrNotFound : rc == 8 ? kErr8 : kErrGeneral);
}

void smldsMObexHandlerSmsSend(MObexRequest *r)
{
    ElementReader in(r->body);
    uint32_t location = 0, id = 0;
    std::string body, recipient, a205;
    in.number(kTagLocation, &location);
    in.number(kTagId, &id);
    in.text(kTagBody, &body);
    in.text(kTagAddress206, &recipient);
    in.text(kTagAddress205, &a205);
    if (!in.ok()) {
        error_text(r, kErrGeneral);
        return;
    }
    if (location == 0 && id == 0) {
        // A new message is stored in the outbox first.
        location = 2;
        if (smldsSmsAdapterCreate(smldsSmsLocationToMsgBox(int(location)), "", &id) != 0) {
            error_text(r, kErrNotStored);
            return;
        }
    } else {
        // A stored message goes as it is stored; it stays where it is.
        SmsRecord m = {};
        int32_t rc = smldsSmsAdapterRead(smldsSmsLocationToMsgBox(int(location)), id, &m);
        body = m.body ? m.body : "";
        recipient = m.addressB ? m.addressB : "";
        smldsSmsRecordFree(&m);
        if (rc != 0) {
            error_text(r, kErrSend);
            return;
        }
    }
    if (id < BEGIN_SMS_INDEX) {
        kvxLogLineFormat("smldsSmsAdapterDirect Error: MsgId<BEGIN_SMS_INDEX %d\n", int(id));
        error_text(r, kErrSend);
        return;
    }
    if (smldsSmsAdapterSend(int32_t(id - BEGIN_SMS_INDEX), recipient.c_str(), body.c_str()) != 0) {
        error_text(r, kErrSend);
        return;
    }
    error_text(r, 0);
}

void smldsMObexHandlerSmsSendAgain(MObexRequest *r)
{
    ElementReader in(r->body);
    uint32_t location = 0, id = 0;
    in.number(kTagLocation, &location);
    in.number(kTagId, &id);
    SmsRecord m = {};
    if (!in.ok() || smldsSmsAdapterRead(smldsSmsLocationToMsgBox(int(location)), id, &m) != 0 ||
        smldsSmsAdapterSend(int32_t(id), m.addressB, m.body) != 0)
        error_text(r, kErrSend);
    smldsSmsRecordFree(&m);
}

void smldsMObexHandlerSmsBatchCreate(MObexRequest *r)
{
    ElementReader in(r->body);
    uint32_t count = 0;
    in.number(kTagBatchCount, &count);
    // Every message carries at least its own-id element (8 bytes), and the
    // result list has to fit the reply parameters.
    if (!in.ok() || count > in.left() / 8 || uint64_t(count) * 21 + 8 > kParamsRoom) {
        kvxLogLineFormat("smldsMObexHandlerSmsBatchCreate Error: count %u for %u bytes", count, in.left());
        error_text(r, kErrGeneral);
        return;
    }
    struct Item {
        int32_t box;
        std::string record;
        uint32_t own_id;
    };
    std::vector<Item> batch(count);
    for (Item &item : batch) {
        CreateFields f;
        read_create(in, f);
        uint32_t marker = 0;
        in.number(kTagBatchOwnId, &item.own_id);
        in.number(kTagContinue, &marker);
        item.box = smldsSmsLocationToMsgBox(int(f.location));
        item.record = create_record(f, true);
        if (!in.ok() || item.record.size() > kCreateRecordRoom) {
            kvxLogLineFormat("smldsMObexHandlerSmsBatchCreate Error: message body (%zu record bytes)", item.record.size());
            error_text(r, kErrGeneral);
            return;
        }
    }
    std::vector<uint32_t> new_ids;
    for (const Item &item : batch) {
        uint32_t id = 0;
        int32_t rc = smldsSmsAdapterCreate(item.box, item.record.c_str(), &id);
        if (rc != 0) {
            error_text(r, create_error(rc));
            return;
        }
        new_ids.push_back(id);
    }
    smldsMObexElementPutU32(r->replyStatus, kTagBatchResults, count);
    for (uint32_t i = 0; i < count; ++i) {
        smldsMObexElementPutU32(r->replyStatus, kTagBatchOwnId, batch[i].own_id);
        smldsMObexElementPutU32(r->replyStatus, kTagId, new_ids[i]);
        smldsMObexElementPutU8(r->replyStatus, kTagContinue, i + 1 == count ? 3 : 2);
    }
}

void smldsMObexSmsReleaseLoad(void) { g_load.release(); }

}  // extern "C"
