// The "m-obex/mms/" requests: counts, the paged load, create and batch
// create, finish.
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_text.h>
#include <pcsync/mms_adapter.h>
#include <pcsync/mobex_element.h>
#include <pcsync/mobex_messages.h>

#include <algorithm>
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
    kTagTotal = 0x81080220,
    kTagContinue = 0x81027f04,
    kTagParts = 0x81000216,
    kTagMarker = 0x81020218,
    kTagNewId = 0x81080215,
    kTagBatchCount = 0x81080211,
    kTagBatchOwnId = 0x81080212,
    kTagBatchResults = 0x81080213,
    kTagPlainId = 0x81010201,
};

constexpr uint32_t kPageRoom = 61439;
constexpr size_t kRecordRoom = 30720, kLengthsRoom = 100, kPartDataRoom = 40000;
constexpr uint32_t kParamsRoom = 0xFFFF - 3;
constexpr uint32_t kMaxLoadIds = 1u << 20;

void error_text(kvxBuffer *out, int code)
{
    char text[24];
    int n = std::snprintf(text, sizeof text, "ERROR:%d", code);
    kvxBufferAppend(out, text, uint32_t(n));
}

void put32(kvxBuffer *out, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    kvxBufferAppend(out, b, 4);
}

void put16(kvxBuffer *out, uint16_t v)
{
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    kvxBufferAppend(out, b, 2);
}

void put_raw(kvxBuffer *out, uint32_t tag, const char *data, uint32_t n)
{
    put32(out, tag);
    put32(out, n);
    if (n)
        kvxBufferAppend(out, data, n);
}

// One part of a parts element.
struct Part {
    uint16_t type;
    std::string data;
};

// Splits a record's parts: field 17 parts; lengths (field 12) and types
// (field 13) at ";" and the data (field 14) cut by the lengths. false when
// the lengths or the count do not fit the data.
bool record_parts(const MmsRecord &m, std::vector<Part> &parts)
{
    int32_t count = m.number[17];
    const char *data = m.text[14] ? m.text[14] : "";
    uint32_t size = m.textLength[14];
    if (count <= 0)
        return true;
    if (count > MMS_MAX_PARTS)
        return false;
    auto split = [](const char *t, uint32_t n) {
        std::vector<std::string> out(1);
        for (uint32_t i = 0; t && i < n; ++i) {
            if (t[i] == ';')
                out.emplace_back();
            else
                out.back() += t[i];
        }
        return out;
    };
    std::vector<std::string> types = split(m.text[13], m.textLength[13]);
    if (count == 1) {
        parts.push_back({uint16_t(kvxAtoi(types[0].c_str())), std::string(data, size)});
        return true;
    }
    std::vector<std::string> lengths = split(m.text[12], m.textLength[12]);
    if (lengths.size() < size_t(count))
        return false;
    // A missing type is 0; only the lengths decide what is copied.
    types.resize(std::max(types.size(), size_t(count)));
    uint64_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t n = kvxAtoi(lengths[size_t(i)].c_str());
        if (n < 0 || at + uint64_t(n) > size)
            return false;
        parts.push_back({uint16_t(kvxAtoi(types[size_t(i)].c_str())), std::string(data + at, size_t(n))});
        at += uint64_t(n);
    }
    return true;
}

void put_parts(kvxBuffer *out, const std::vector<Part> &parts)
{
    uint32_t total = 4;
    for (const Part &p : parts)
        total += uint32_t(p.data.size()) + 8;
    put32(out, kTagParts);
    put32(out, total);
    put32(out, uint32_t(parts.size()));
    for (const Part &p : parts) {
        put32(out, uint32_t(p.data.size()) + 4);
        put16(out, p.type);
        put16(out, 2);
        kvxBufferAppend(out, p.data.data(), uint32_t(p.data.size()));
    }
}

void put_text(kvxBuffer *out, uint32_t tag, const MmsRecord &m, int field)
{
    if (m.text[field] && m.textLength[field])
        smldsMObexElementPutText(out, tag, m.text[field], m.textLength[field]);
}

void write_record(kvxBuffer *out, uint32_t location, const MmsRecord &m, const std::vector<Part> &parts, bool last)
{
    const int32_t *n = m.number;
    auto u8 = [&](uint32_t tag, int field) { smldsMObexElementPutU8(out, tag, uint8_t(n[field])); };
    auto u32 = [&](uint32_t tag, int32_t v) { smldsMObexElementPutU32(out, tag, uint32_t(v)); };
    auto zero_one = [&](int field) { return n[field] == 0 || n[field] == 1; };
    u32(kTagLocation, int32_t(location));
    put_text(out, 0x81010201, m, 1);
    put_text(out, 0x81010204, m, 2);
    put_text(out, 0x81010205, m, 3);
    put_text(out, 0x81010206, m, 4);
    if (m.textLength[5])
        put_raw(out, 0x8100120a, m.text[5], m.textLength[5]);
    put_text(out, 0x81010203, m, 6);
    put_text(out, 0x81011101, m, 7);
    put_text(out, 0x81011102, m, 8);
    put_text(out, 0x81011202, m, 9);
    put_text(out, 0x81011203, m, 10);
    put_text(out, 0x81011207, m, 11);
    if (!parts.empty())
        put_parts(out, parts);
    if (m.textLength[15])
        put_raw(out, 0x81000220, m.text[15], m.textLength[15]);
    u8(0x81020301, 16);
    u32(0x81080209, n[18]);
    if (n[19] == 1)
        u32(0x81080210, n[18]);
    u8(0x8102020c, 20);
    u32(0x81080300, n[21]);
    if (n[22])
        u32(0x81080302, n[22]);
    u32(0x81080303, n[23]);
    u8(0x81020302, 30);
    u8(0x81020306, 24);
    u32(0x81080306, n[25]);
    if (zero_one(26))
        u8(0x8102020d, 26);
    if (zero_one(27))
        u8(0x8102020e, 27);
    if (n[28])
        u8(0x81020304, 28);
    if (n[29])
        u8(0x81020305, 29);
    if (n[31])
        u8(0x8102020f, 31);
    if (n[32])
        u8(0x81020210, 32);
    u32(0x81080214, n[33]);
    if (zero_one(34))
        u8(0x81020201, 34);
    smldsMObexElementPutU8(out, kTagMarker, 1);
    smldsMObexElementPutU8(out, kTagContinue, last ? 3 : 2);
}

struct MmsLoad {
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

// Reads the parts element: lengths and counts checked against the element
// before anything is copied. Fills the part lengths line and the parts'
// bytes (each up to its first NUL); false for a malformed element.
bool read_parts(ElementReader &in, bool *present, std::string &lengths, std::string &data)
{
    const uint8_t *p = nullptr;
    uint32_t n = 0;
    *present = in.raw(kTagParts, &p, &n);
    if (!*present)
        return in.ok();
    auto be32 = [](const uint8_t *q) {
        return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
    };
    if (n < 4)
        return false;
    uint32_t count = be32(p);
    if (count > MMS_MAX_PARTS)
        return false;
    uint32_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (n - at < 8)
            return false;
        uint32_t length = be32(p + at);
        if (length < 4 || length - 4 > n - at - 8)
            return false;
        uint32_t size = length - 4;
        const uint8_t *bytes = p + at + 8;
        if (i)
            lengths += ";";
        lengths += std::to_string(int32_t(size));
        const void *nul = std::memchr(bytes, 0, size);
        data.append(reinterpret_cast<const char *>(bytes),
                    nul ? size_t(static_cast<const uint8_t *>(nul) - bytes) : size);
        at += 8 + size;
    }
    return at == n;
}

// One message's create record; false and an error code when it cannot be sent.
bool create_record(ElementReader &in, uint32_t *location, std::string &record)
{
    record.clear();
    auto number = [&](uint32_t tag) {
        uint32_t v = 0;
        bool u8 = ((tag >> 16) & 0xFF) == MOBEX_ELEMENT_U8;
        if (in.number(tag, &v))
            record += std::to_string(u8 ? int32_t(int8_t(v)) : int32_t(v));
        record += "\r\r\n";
        return v;
    };
    auto text = [&](uint32_t tag) {
        std::string t;
        if (in.text(tag, &t))
            record += t;
        record += "\r\r\n";
    };
    auto raw = [&](uint32_t tag) {
        const uint8_t *p = nullptr;
        uint32_t n = 0;
        if (in.raw(tag, &p, &n))
            record.append(reinterpret_cast<const char *>(p), n);
        record += "\r\r\n";
    };
    *location = number(kTagLocation);
    text(0x81010204);
    text(0x81010205);
    text(0x81010206);
    number(0x81080209);
    number(0x8102020c);
    number(0x81080300);
    number(0x81020301);
    raw(0x81000220);
    bool has_parts = false;
    std::string lengths, data;
    if (!read_parts(in, &has_parts, lengths, data) || lengths.size() > kLengthsRoom || data.size() > kPartDataRoom)
        return false;
    record += lengths + "\r\r\n" + data + "\r\r\n";
    text(0x81011101);
    text(0x81011102);
    text(0x81011202);
    text(0x81011203);
    text(0x81011207);
    raw(0x8100120a);
    for (uint32_t tag : {0x81080302u, 0x81080303u, 0x81020302u, 0x81020304u, 0x81020305u, 0x81020306u,
                         0x81080306u, 0x81020201u, 0x8102020du, 0x8102020eu, 0x8102020fu, 0x81020210u,
                         0x81080214u, 0x81020218u, 0x81080210u})
        number(tag);
    text(0x81010201);
    text(0x81010203);
    number(kTagContinue);
    return in.ok() && record.size() <= kRecordRoom;
}

int create_error(int32_t rc) { return rc == 3 ? 263 : rc == 8 ? 260 : 1; }

}  // namespace

extern "C" {

void smldsMObexHandlerMmsInfo(MObexRequest *r)
{
    MmsInfo info;
    smldsMmsAdapterNewGetInfo(&info);
    smldsMObexElementPutText(r->replyData, 0x81010101, info.model, uint32_t(std::strlen(info.model)));
    smldsMObexElementPutU32(r->replyData, 0x81080103, info.values[0]);
    smldsMObexElementPutU8(r->replyData, 0x81020107, uint8_t(info.values[1]));
    smldsMObexElementPutU8(r->replyData, 0x81020224, uint8_t(info.values[2]));
    smldsMObexElementPutU8(r->replyData, 0x8102021a, uint8_t(info.values[3]));
    smldsMObexElementPutU32(r->replyData, 0x81080221, info.values[4]);
    smldsMObexElementPutU8(r->replyData, 0x8102021e, uint8_t(info.values[5]));
}

void smldsMObexHandlerMmsCount(MObexRequest *r)
{
    ElementReader in(r->parameters);
    uint32_t requested = 0;
    in.number(kTagLocation, &requested);
    bool failed = false;
    for (uint32_t location : {1u, 8u, 4u, 2u}) {
        int32_t n = smldsMmsAdapterNewGetCount(smldsMmsLocationToMsgBox(location));
        if (n < 0) {
            failed = true;
            continue;
        }
        if (requested == 255)
            smldsMObexElementPutU32(r->replyData, kTagLocation, location);
        smldsMObexElementPutU32(r->replyData, kTagUsed, uint32_t(n));
        smldsMObexElementPutU32(r->replyData, kTagTotal, 1000);
        if (requested == 255)
            smldsMObexElementPutU8(r->replyData, kTagContinue, location == 2 ? 3 : 2);
    }
    if (failed)
        error_text(r->replyStatus, 1);
}

void smldsMObexHandlerMmsLoad(MObexRequest *r)
{
    if (r->totalSize)
        *r->totalSize = 0;
    if (r->moreData)
        *r->moreData = 0;
    ElementReader in(r->parameters);
    uint32_t location = 0;
    in.number(kTagLocation, &location);
    uint32_t value = 0;
    bool has_value = in.ok() && in.left() >= 2;
    if (has_value)
        value = in.u16();
    if (value == 0xFFFF) {
        g_load.release();
        return;
    }
    if (value == 0 && !g_load.active) {
        g_load.location = location;
        int32_t box = smldsMmsLocationToMsgBox(location);
        int32_t count = smldsMmsAdapterNewGetCount(box);
        uint32_t *ids = nullptr, n = 0;
        if (count <= 0 ||
            smldsMmsAdapterNewGetMmsIdArray(box, uint32_t(count) > kMaxLoadIds ? kMaxLoadIds : uint32_t(count), &ids,
                                            &n) != 0 ||
            n == 0) {
            kvxMemFree(ids);
            g_load.release();
            return;
        }
        g_load.ids.assign(ids, ids + n);
        kvxMemFree(ids);
        g_load.active = true;
    } else if (!g_load.active) {
        return;
    } else if (has_value) {
        g_load.location = location;
    }
    // Without a load value the more-data value follows what remains.
    auto set_more = [&] {
        size_t left = g_load.ids.size() - g_load.next;
        if (r->moreData && !has_value)
            *r->moreData = uint8_t(left > 0xFF ? 0xFF : left);
    };
    const int32_t box = smldsMmsLocationToMsgBox(g_load.location);
    uint32_t sent = 0;
    while (g_load.next < g_load.ids.size() && sent < 100) {
        MmsRecord m;
        int32_t rc = smldsMmsAdapterNewRead(box, g_load.ids[g_load.next], &m);
        std::vector<Part> parts;
        if (rc == 0 && !record_parts(m, parts)) {
            kvxLogLineFormat("smldsMObexHandlerMmsLoad Error: parts of %u do not fit their data", g_load.ids[g_load.next]);
            rc = 1;
        }
        if (rc != 0) {
            smldsMmsRecordFree(&m);
            kvxBufferReset(r->replyData);
            g_load.release();
            put16(r->replyStatus, rc == 10 ? 5 : 1);
            return;
        }
        uint64_t need = uint64_t(kvxBufferGetDataSize(r->replyData)) + 116;
        for (int i = 1; i <= MMS_TEXT_FIELDS; ++i)
            need += m.textLength[i];
        if (need > kPageRoom) {
            smldsMmsRecordFree(&m);
            set_more();
            if (r->totalSize)
                *r->totalSize = 0xFFFFFFFFu;
            return;
        }
        ++g_load.next;
        ++sent;
        write_record(r->replyData, smldsMmsMsgBoxToLocation(m.number[35]), m, parts,
                     g_load.next == g_load.ids.size());
        smldsMmsRecordFree(&m);
    }
    set_more();
    if (g_load.next < g_load.ids.size()) {
        if (r->totalSize)
            *r->totalSize = 0xFFFFFFFFu;
        return;
    }
    if (r->totalSize) {
        int mode = kvxGetLinkMode();
        *r->totalSize = kvxBufferGetDataSize(r->replyData) >= 65536 && (mode == 1 || mode == 2)
                            ? 0xFFFFFFFFu
                            : kvxBufferGetDataSize(r->replyData);
    }
    if (smldsMmsAdapterNewGetItemFinish() != 0)
        put16(r->replyStatus, 5);
    g_load.release();
}

void smldsMObexHandlerMmsCreate(MObexRequest *r)
{
    ElementReader in(r->body);
    uint32_t location = 0;
    std::string record;
    if (!create_record(in, &location, record)) {
        kvxLogLineFormat("smldsMObexHandlerMmsCreate Error: body (%zu record bytes)", record.size());
        error_text(r->replyStatus, 1);
        return;
    }
    uint32_t id = 0;
    int32_t rc = smldsMmsAdapterNewCreate(smldsMmsLocationToMsgBox(location), record.c_str(), &id);
    if (rc != 0) {
        error_text(r->replyStatus, create_error(rc));
        return;
    }
    smldsMObexElementPutU32(r->replyStatus, kTagNewId, id);
}

void smldsMObexHandlerMmsBatchCreate(MObexRequest *r)
{
    ElementReader in(r->body);
    uint32_t count = 0;
    in.number(kTagBatchCount, &count);
    if (!in.ok() || count > in.left() / 8 || uint64_t(count) * 21 + 8 > kParamsRoom) {
        kvxLogLineFormat("smldsMObexHandlerMmsBatchCreate Error: count %u for %u bytes", count, in.left());
        error_text(r->replyStatus, 1);
        return;
    }
    struct Item {
        uint32_t location;
        std::string record;
        uint32_t own_id;
    };
    std::vector<Item> batch(count);
    for (Item &item : batch) {
        bool ok = create_record(in, &item.location, item.record);
        uint32_t marker = 0;
        in.number(kTagBatchOwnId, &item.own_id);
        in.number(kTagContinue, &marker);
        if (!ok || !in.ok()) {
            error_text(r->replyStatus, 1);
            return;
        }
    }
    std::vector<uint32_t> new_ids;
    for (const Item &item : batch) {
        uint32_t id = 0;
        int32_t rc = smldsMmsAdapterNewCreate(smldsMmsLocationToMsgBox(item.location), item.record.c_str(), &id);
        if (rc != 0) {
            error_text(r->replyStatus, create_error(rc));
            return;
        }
        new_ids.push_back(id);
    }
    smldsMObexElementPutU32(r->replyStatus, kTagBatchResults, count);
    for (uint32_t i = 0; i < count; ++i) {
        smldsMObexElementPutU32(r->replyStatus, kTagBatchOwnId, batch[i].own_id);
        // The new id follows its tag as a plain number.
        smldsMObexElementPutU32(r->replyStatus, kTagPlainId, new_ids[i]);
        smldsMObexElementPutU8(r->replyStatus, kTagContinue, i + 1 == count ? 3 : 2);
    }
}

void smldsMObexHandlerMmsFinish(MObexRequest *r)
{
    int32_t number = 0;
    if (smldsMmsAdapterNewFinish(&number) != 0)
        number = 0;
    put16(r->replyStatus, uint16_t(number & 0xFF));
}

void smldsMObexMmsReleaseLoad(void) { g_load.release(); }

}  // extern "C"
