// The MMS adapter over the companion bridge.
#include <pcsync/mms_adapter.h>
#include <pcsync/pim_adapter.h>

#include "pim_internal.h"

#include <cutils/properties.h>

using namespace pim;

namespace {

struct BoxCodes {
    int32_t box1, box2, box3, box4, box0, box5;
};
constexpr BoxCodes kCount = {461, 460, 462, 463, 476, 476};
constexpr BoxCodes kList = {467, 466, 468, 469, 477, 477};
constexpr BoxCodes kRead = {472, 471, 473, 474, 478, 485};
constexpr BoxCodes kCreate = {480, 479, 481, 482, 0, 0};
constexpr uint32_t kMaxIds = 1u << 20;

int32_t code_of(const BoxCodes &c, int32_t box)
{
    switch (box) {
    case 1: return c.box1;
    case 2: return c.box2;
    case 3: return c.box3;
    case 4: return c.box4;
    case 0: return c.box0;
    case 5: return c.box5;
    default: return 0;
    }
}

}  // namespace

extern "C" {

void smldsMmsRecordFree(MmsRecord *record)
{
    if (!record)
        return;
    for (uint32_t i = 1; i <= MMS_TEXT_FIELDS; ++i) {
        kvxMemFree(record->text[i]);
        record->text[i] = nullptr;
        record->textLength[i] = 0;
    }
}

int32_t smldsMmsLocationToMsgBox(uint32_t location)
{
    switch (location) {
    case 2: return 4;
    case 4: return 3;
    case 8: return 2;
    case 16: return 10;
    case 17: return 11;
    case 240: return 5;
    case 255: return 0;
    default: return 1;
    }
}

uint32_t smldsMmsMsgBoxToLocation(int32_t box)
{
    switch (box) {
    case 2: return 8;
    case 3: return 4;
    case 4: return 2;
    case 10: return 16;
    case 11: return 17;
    default: return 1;
    }
}

void smldsMmsAdapterNewGetInfo(MmsInfo *info)
{
    *info = MmsInfo{};
    char value[PROPERTY_VALUE_MAX] = {};
    property_get("ro.product.model", value, "");
    const char *model = value;
    const char *dash = std::strchr(value, '-');
    if (std::strncmp(value, "QUENFOR", 7) == 0 && dash)
        model = dash + 1;
    size_t n = strnlen(model, sizeof info->model - 1);
    std::memcpy(info->model, model, n);
    info->model[n] = 0;
    const uint32_t values[6] = {120, 2, 1, 1, 15, 1};
    std::memcpy(info->values, values, sizeof values);
}

int32_t smldsMmsAdapterNewGetCount(int32_t box)
{
    int32_t code = code_of(kCount, box);
    if (!code)
        return 0;
    Command c;
    if (run(c, code, "") != 0)
        return -1;
    return int32_t(c.number(1));
}

int32_t smldsMmsAdapterNewGetMmsIdArray(int32_t box, uint32_t max_ids, uint32_t **ids, uint32_t *count)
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
    if (n > kMaxIds)
        return 2;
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

int32_t smldsMmsAdapterNewRead(int32_t box, uint32_t id, MmsRecord *record)
{
    *record = MmsRecord{};
    int32_t code = code_of(kRead, box);
    if (!code)
        return 1;
    Command c;
    if (c.send(code, decimal(id)) != 0)
        return 1;
    if (c.status() != '0')
        return c.status() == '5' ? 10 : 1;
    record->marker = 1;
    for (uint32_t i = 1; i <= MMS_TEXT_FIELDS; ++i) {
        uint32_t length = 0;
        const char *f = c.field(i, &length);
        if (!f || !length)
            continue;
        char *text = static_cast<char *>(kvxMemAlloc(length + 1));
        if (!text) {
            smldsMmsRecordFree(record);
            return 1;
        }
        std::memcpy(text, f, length);
        text[length] = 0;
        // Part data and field 15 come with commas and carriage returns as 1 and 2.
        if (i == 14 || i == 15)
            for (uint32_t k = 0; k < length; ++k)
                text[k] = text[k] == 0x01 ? ',' : text[k] == 0x02 ? '\r' : text[k];
        record->text[i] = text;
        record->textLength[i] = length;
    }
    for (uint32_t i = MMS_TEXT_FIELDS + 1; i <= MMS_RECORD_FIELDS; ++i) {
        const char *f = c.field(i);
        record->number[i] = f ? kvxAtoi(f) : 0;
    }
    kvxLogLineFormat("smldsMmsAdapterNewGetData nPhoneType = %d", record->number[34]);
    return 0;
}

int32_t smldsMmsAdapterNewCreate(int32_t box, const char *record, uint32_t *new_id)
{
    int32_t code = code_of(kCreate, box);
    if (!code)
        return 2;
    Command c;
    if (c.send(code, std::string("0\r\r\n") + (record ? record : "")) != 0)
        return 2;
    switch (c.status()) {
    case '0':
        if (new_id)
            *new_id = c.number(1);
        return 0;
    case '4': return 3;
    case '5': return 5;
    case '8': return 8;
    default: return 2;
    }
}

int32_t smldsMmsAdapterNewGetItemFinish(void)
{
    Command c;
    return run(c, 486, "") == 0 ? 0 : 2;
}

int32_t smldsMmsAdapterNewFinish(int32_t *number)
{
    Command c;
    if (run(c, 484, "") != 0)
        return 2;
    *number = int32_t(c.number(1));
    return 0;
}

}  // extern "C"
