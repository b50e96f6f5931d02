// The SMS adapter over the companion bridge.
#include <pcsync/pim_adapter.h>
#include <pcsync/sms_adapter.h>

#include "pim_internal.h"

#include <cstdlib>

using namespace pim;

namespace {

// Codes by box 1, 2, 3, 4, 0; 0 where the box has none.
struct BoxCodes {
    int32_t box1, box2, box3, box4, box0;
};
constexpr BoxCodes kCount = {121, 120, 122, 123, 136};
constexpr BoxCodes kList = {127, 126, 128, 129, 137};
constexpr BoxCodes kRead = {132, 131, 133, 134, 138};
constexpr BoxCodes kCreate = {423, 420, 426, 429, 0};
constexpr BoxCodes kReplace = {424, 421, 427, 430, 0};
constexpr BoxCodes kDelete = {425, 422, 428, 431, 0};

// Ids of one list: a cap on what an outside count can make us allocate.
constexpr uint32_t kMaxIds = 1u << 20;

int32_t code_of(const BoxCodes &c, int32_t box)
{
    switch (box) {
    case 1: return c.box1;
    case 2: return c.box2;
    case 3: return c.box3;
    case 4: return c.box4;
    case 0: return c.box0;
    default: return 0;
    }
}

int32_t change_result(Command &c, int32_t code, const std::string &args)
{
    if (c.send(code, args) != 0)
        return 2;
    switch (c.status()) {
    case '0': return 0;
    case '4': return 3;
    case '5': return 5;
    case '8': return 8;
    default: return 2;
    }
}

char *dup_field(const Command &c, uint32_t slot)
{
    uint32_t length = 0;
    const char *f = c.field(slot, &length);
    if (!f)
        return nullptr;
    char *text = static_cast<char *>(kvxMemAlloc(length + 1));
    if (text) {
        std::memcpy(text, f, length);
        text[length] = 0;
    }
    return text;
}

char *dup_range(const char *p, size_t n)
{
    char *text = static_cast<char *>(kvxMemAlloc(n + 1));
    if (text) {
        std::memcpy(text, p, n);
        text[n] = 0;
    }
    return text;
}

}  // namespace

extern "C" {

void smldsSmsRecordFree(SmsRecord *record)
{
    if (!record)
        return;
    kvxMemFree(record->body);
    kvxMemFree(record->addressA);
    kvxMemFree(record->addressB);
    record->body = record->addressA = record->addressB = nullptr;
}

int32_t smldsSmsAdapterCount(int32_t box)
{
    int32_t code = code_of(kCount, box);
    if (!code)
        return 0;
    Command c;
    if (run(c, code, "") != 0)
        return 0;
    const char *f = c.field(1);
    return f ? kvxAtoi(f) : 0;
}

int32_t smldsSmsAdapterIdList(int32_t box, uint32_t max_ids, uint32_t **ids, uint32_t *count)
{
    *ids = nullptr;
    *count = 0;
    int32_t code = code_of(kList, box);
    if (!code)
        return 2;
    Command c;
    if (run(c, code, "") != 0)
        return 2;
    uint32_t n = c.number(1);
    if (n > max_ids)
        n = max_ids;
    if (n > kMaxIds) {
        kvxLogLineFormat("smldsSmsAdapterIdList Error: count %u", n);
        return 2;
    }
    if (n == 0)
        return 0;
    uint32_t *list = static_cast<uint32_t *>(kvxMemAlloc(n * sizeof(uint32_t)));
    if (!list)
        return 2;
    uint32_t length = 0;
    const char *text = c.field(2, &length);
    *count = smldsPimAdapterReadList(text, length, list, n);
    *ids = list;
    return 0;
}

int32_t smldsSmsAdapterRead(int32_t box, uint32_t id, SmsRecord *record)
{
    *record = SmsRecord{};
    record->marker = 1;
    record->id = id;
    if (box == 10)
        return 0;
    int32_t code = code_of(kRead, box);
    if (!code)
        return 2;
    Command c;
    if (run(c, code, decimal(id)) != 0)
        return 2;
    record->body = dup_field(c, 1);
    if (record->body)
        kvxJavaUnescape(record->body);
    record->serviceValue2 = c.number(2);
    const char *f = c.field(4);
    record->time = f ? std::strtoll(f, nullptr, 10) : 0;
    record->reserved = uint8_t(c.number(5));
    record->box = int32_t(c.number(6));
    if (record->box == 10 && c.field(7))
        record->formerBox = int32_t(c.number(7));
    record->phoneType = uint8_t(c.number(8));
    record->serviceValue9 = uint8_t(c.number(9));
    uint32_t length = 0;
    const char *address = c.field(3, &length);
    if (address && !(length == 4 && std::memcmp(address, "null", 4) == 0) && length) {
        const char *comma = static_cast<const char *>(std::memchr(address, ',', length));
        char *first = dup_range(address, comma ? size_t(comma - address) : length);
        char *second = comma ? dup_range(comma + 1, length - size_t(comma - address) - 1) : nullptr;
        bool own_first = record->box == 1 || (record->box == 10 && record->formerBox == 1);
        (own_first ? record->addressA : record->addressB) = first;
        (own_first ? record->addressB : record->addressA) = second;
    }
    return 0;
}

int32_t smldsSmsAdapterCreate(int32_t box, const char *record, uint32_t *new_id)
{
    int32_t code = code_of(kCreate, box);
    if (!code)
        return 2;
    Command c;
    int32_t rc = change_result(c, code, std::string("0\r\r\n") + (record ? record : ""));
    if (rc == 0 && new_id)
        *new_id = c.number(1);
    return rc;
}

int32_t smldsSmsAdapterReplace(int32_t box, uint32_t id, const char *record)
{
    int32_t code = code_of(kReplace, box);
    if (!code)
        return 2;
    Command c;
    return change_result(c, code, decimal(id) + "\r\r\n" + (record ? record : ""));
}

int32_t smldsSmsAdapterDelete(int32_t box, uint32_t id)
{
    int32_t code = code_of(kDelete, box);
    if (!code)
        return 2;
    Command c;
    return change_result(c, code, decimal(id));
}

int32_t smldsSmsAdapterSend(int32_t service_id, const char *recipient, const char *body)
{
    return jupdateSms(service_id, recipient ? recipient : "", body ? body : "") == 0 ? 0 : 2;
}

int32_t smldsSmsAdapterLatestSent(int32_t *number)
{
    return jgetSmsIndex(number) == 0 ? 0 : 2;
}

}  // extern "C"
