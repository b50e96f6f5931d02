// PIM adapters of the contact side: each operation is one or two commands
// to the companion service, its reply turned into a result code.
#include <pcsync/pim_adapter.h>

#include "pim_internal.h"

#include <pcsync/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>
#include <pcsync/vitem.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int32_t contactsOpen = 0;
int32_t calendarOpen = 0;

namespace {

using namespace pim;

std::string luid_list(const uint32_t *luids, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += decimal(luids[i]) + ",";
    return text;
}

// The caller's text in a VCardData for the duration of one call.
struct CardCopy {
    VCardData *card = nullptr;
    explicit CardCopy(const char *text)
    {
        if (!text)
            return;
        card = static_cast<VCardData *>(kvxMemAlloc(sizeof(VCardData)));
        if (card && !(card->raw = kvxStrDup(text))) {
            kvxMemFree(card);
            card = nullptr;
        }
    }
    ~CardCopy() { smldsVitemApiFreeVCardData(card); }
    CardCopy(const CardCopy &) = delete;
    CardCopy &operator=(const CardCopy &) = delete;
};

int32_t get_item(int32_t code, uint32_t luid, char **text)
{
    return smldsVitemEncodevXXX(code, luid, text) == 0 ? 0 : 2;
}

}  // namespace

extern "C" {

uint32_t smldsPimAdapterReadList(const char *text, uint32_t length, uint32_t *ids, uint32_t room)
{
    uint32_t stored = 0;
    char scratch[20];
    uint32_t used = 0;
    for (uint32_t i = 0; text && i < length && stored < room; ++i) {
        char c = text[i];
        if (c == ',') {
            scratch[used] = 0;
            ids[stored++] = uint32_t(kvxAtoi(scratch));
            used = 0;
        } else if (used + 1 < sizeof scratch) {
            scratch[used++] = c;
        }
    }
    return stored;
}

char *smldsConvertVcardToAppBatch(const char *text, const char *begin, const char *end)
{
    if (!text || !begin || !end)
        return nullptr;
    char *joined = kvxStrDup(text);
    if (!joined)
        return nullptr;
    size_t end_length = std::strlen(end);
    char *last_end = nullptr;
    for (char *at = std::strstr(joined, end); at; at = std::strstr(at, end)) {
        at += end_length;
        last_end = at;
        char *next = std::strstr(at, begin);
        char *following_end = std::strstr(at, end);
        // Only the gap up to the next card's begin; a begin that belongs
        // after a later end is that card's own.
        if (next && (!following_end || next < following_end))
            std::memset(at, '-', size_t(next - at));
    }
    if (last_end)
        *last_end = 0;
    return joined;
}

int32_t smldsPimAdapterGetXXXIndexArray(int32_t code, uint32_t *count, uint32_t *ids, uint32_t room)
{
    kvxLogLine("smldsPimAdapterGetXXXIndexArray");
    Command c;
    int32_t rc = run(c, code, "");
    if (rc != 0)
        return 2;
    uint32_t n = c.number(1);
    if (count)
        *count = n;
    kvxLogLineFormat("smldsPimAdapterGetXXXIndexArray size = %u", n);
    uint32_t length = 0;
    const char *list = c.field(2, &length);
    if (ids)
        smldsPimAdapterReadList(list, length, ids, room);
    return 0;
}

int32_t smldsPimAdapterGetPhonebookIndexArray(int32_t type, int32_t backup, uint32_t *count, uint32_t *ids,
                                              uint32_t room)
{
    int32_t code = type == PIM_STORE_SIM1 ? 82 : type == PIM_STORE_SIM2 ? 85 : backup ? 74 : 72;
    return smldsPimAdapterGetXXXIndexArray(code, count, ids, room);
}

int32_t smldsPimAdapterGetPhonebook(int32_t type, uint32_t luid, char **text)
{
    if (text)
        *text = nullptr;
    int32_t code = type == PIM_STORE_SIM1 ? 80 : type == PIM_STORE_SIM2 ? 83 : type == PIM_STORE_PHONE ? 70
                 : type == PIM_STORE_PHONE_ALT ? 75 : 0;
    if (!code)
        return 0;
    return get_item(code, luid, text);
}

int32_t smldsPimAdapterAddPhonebook(int32_t type, const char *vcard, uint32_t *luid)
{
    if (luid)
        *luid = 0;
    if (type == PIM_STORE_SIM1 || type == PIM_STORE_SIM2) {
        int32_t index = 0;
        // The SIM wrappers take the adapter storage types (2, 7).
        int rc = jaddSimContact(type, vcard ? vcard : "", &index);
        if (rc == 0 && luid)
            *luid = uint32_t(index);
        return rc == 0 ? 0 : rc == 7 ? 7 : 2;
    }
    if (type != PIM_STORE_PHONE)
        return 0;
    CardCopy card(vcard);
    if (!card.card) {
        kvxLogLine("smldsPimAdapterAddPhonebook Memory Not Enough");
        return 2;
    }
    Command c;
    int32_t rc = run(c, 40, card.card->raw, "7");
    if (rc == 0 && luid)
        *luid = c.number(1);
    kvxLogLineFormat("contact_get_empty_contact_index  nPimDBLuid=%u", luid ? *luid : 0);
    kvxLogLineFormat("smldsConvertVcardToAppAddPhonebook ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterReplacePhonebook(uint32_t luid, const char *vcard)
{
    CardCopy card(vcard);
    if (!card.card) {
        kvxLogLine("smldsPimAdapterReplacePhonebook Memory Not Enough");
        return 2;
    }
    Command c;
    int32_t rc = run(c, 41, decimal(luid) + card.card->raw, "5");
    kvxLogLineFormat("smldsConvertVcardToAppReplacePhonebook ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterDeleteItem(int32_t code, uint32_t luid)
{
    Command c;
    int32_t rc = run(c, code, decimal(luid), "5");
    kvxLogLineFormat("smldsPimAdapterDeletePhonebook ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterDeletePhonebook(int32_t type, uint32_t luid)
{
    if (type == PIM_STORE_PHONE)
        return smldsPimAdapterDeleteItem(42, luid);
    if (type == PIM_STORE_SIM1 || type == PIM_STORE_SIM2)
        return jreplaceSimContact(type, int32_t(luid)) == 0 ? 0 : 2;
    return 0;
}

int32_t smldsPimAdapterBatchCreatePhonebook(int32_t type, int32_t restore, const char *vcards, uint32_t *luids,
                                            uint32_t room, uint32_t *filled)
{
    if (filled)
        *filled = 0;
    if (type != PIM_STORE_PHONE)
        return 0;
    char *joined = smldsConvertVcardToAppBatch(vcards, "BEGIN:VCARD", "END:VCARD");
    if (!joined)
        return 2;
    Command c;
    int32_t rc = run(c, restore ? 180 : 58, joined, "37");
    kvxMemFree(joined);
    if (rc == 3)
        kvxLogLineFormat("DB FULL park ::: %s", c.field(0) ? c.field(0) : "");
    if (rc == 0) {
        uint32_t length = 0;
        const char *list = c.field(1, &length);
        kvxLogLineFormat("batchResult:%s", list ? list : "");
        uint32_t n = luids ? smldsPimAdapterReadList(list, length, luids, room) : 0;
        if (filled)
            *filled = n;
    }
    kvxLogLineFormat("smldsConvertVcardToAppBatchPhonebook ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterBatchReplacePhonebook(int32_t type, uint32_t *luids, uint32_t count, const char *vcards)
{
    kvxLogLine("smldsConvertVcardToAppBatchReplacePhonebook");
    if (type != PIM_STORE_PHONE)
        return 0;
    if (!luids && count)
        return 2;
    Command c;
    int32_t rc = run(c, 64, luid_list(luids, count) + (vcards ? vcards : ""), "7");
    if (rc == 0) {
        uint32_t length = 0;
        const char *list = c.field(1, &length);
        smldsPimAdapterReadList(list, length, luids, count);
    }
    kvxLogLineFormat("smldsConvertVcardToAppBatchReplacePhonebook ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterBatchDeletePhonebook(const uint32_t *luids, uint32_t count)
{
    if (!luids && count)
        return 2;
    Command c;
    int32_t rc = run(c, 59, luid_list(luids, count), "5");
    kvxLogLineFormat("smldsPimAdapterBatchDeletePhonebook ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterDeleteAllPhonebook(void)
{
    // Every phone contact, one by one, through the index list and the
    // single delete; the first failure is the result.
    Command c;
    if (run(c, 72, "") != 0)
        return 2;
    uint32_t length = 0;
    const char *list = c.field(2, &length);
    std::vector<uint32_t> ids(length / 2 + 1);
    ids.resize(smldsPimAdapterReadList(list, length, ids.data(), uint32_t(ids.size())));
    int32_t first_failure = 0;
    for (uint32_t id : ids) {
        int32_t rc = smldsPimAdapterDeleteItem(42, id);
        if (rc != 0 && first_failure == 0)
            first_failure = rc;
    }
    kvxLogLineFormat("[smldsPimAdapterDeleteAllPhonebook] %zu contacts, ret=%d", ids.size(), first_failure);
    return first_failure;
}

int32_t smldsPimAdapterGetGroupInfo(uint16_t *first, uint16_t *second)
{
    if (first)
        *first = 0xFFFF;
    if (second)
        *second = 0xFFFF;
    return 0;
}

int32_t smldsPimAdapterGetGroupIndexArray(int32_t backup, uint32_t *count, uint32_t *ids, uint32_t room)
{
    return smldsPimAdapterGetXXXIndexArray(backup ? 154 : 152, count, ids, room);
}

int32_t smldsPimAdapterGetGroup(uint32_t luid, char **text)
{
    if (text)
        *text = nullptr;
    return get_item(150, luid, text);
}

int32_t smldsPimAdapterAddGroup(const char *vcard, uint32_t *luid)
{
    CardCopy card(vcard);
    if (!card.card)
        return 2;
    Command c;
    int32_t rc = run(c, 60, card.card->raw, "7");
    if (rc == 0 && luid)
        *luid = c.number(1);
    kvxLogLineFormat("smldsPimAdapterAddGroup  nPimDBLuid=%u", rc == 0 && luid ? *luid : 0);
    kvxLogLineFormat("smldsConvertVcardToAppAddGroup ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterRestoreAddGroup(uint32_t *id, const char *vcards)
{
    if (!id)
        return 2;
    char *joined = smldsConvertVcardToAppBatch(vcards, "BEGIN:VCARD", "END:VCARD");
    if (!joined)
        return 2;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%04u", *id);
    Command c;
    int32_t rc = run(c, 178, std::string(prefix) + joined, "7");
    kvxMemFree(joined);
    if (rc == 0)
        *id = c.number(1);
    return rc;
}

int32_t smldsPimAdapterReplaceGroup(uint32_t luid, const char *vcard)
{
    CardCopy card(vcard);
    if (!card.card)
        return 2;
    Command c;
    int32_t rc = run(c, 61, decimal(luid) + card.card->raw) == 0 ? 0 : 2;
    kvxLogLineFormat("smldsConvertVcardToAppReplaceGroup ret=%d", rc);
    return rc;
}

int32_t smldsPimAdapterDeleteGroup(uint32_t luid) { return smldsPimAdapterDeleteItem(62, luid); }

uint32_t smldsPimAdapterGetCurrentXXXSize(int32_t code)
{
    Command c;
    uint32_t n = run(c, code, "") == 0 ? c.number(1) : 0;
    kvxLogLineFormat("smldsPimAdapterGetCurrentXXXSize ret=%u", n);
    return n;
}

uint32_t smldsPimAdapterGetCurrentPhonebookSize(int32_t backup)
{
    return smldsPimAdapterGetCurrentXXXSize(backup ? 73 : 71);
}

uint32_t smldsPimAdapterGetCurrentGroupSize(int32_t backup)
{
    return smldsPimAdapterGetCurrentXXXSize(backup ? 153 : 151);
}

int32_t smldsPimAdapterGetPhonebookCountInfo(int32_t backup, uint32_t *maximum, uint32_t *current)
{
    if (!contactsOpen)
        return 2;
    uint32_t n = smldsPimAdapterGetCurrentPhonebookSize(backup);
    if (maximum)
        *maximum = 0xFFFF;
    if (current)
        *current = n;
    return 0;
}

int32_t smldsPimAdapterGetGroupCountInfo(uint32_t *maximum, uint32_t *current)
{
    if (!contactsOpen)
        return 2;
    uint32_t n = smldsPimAdapterGetCurrentGroupSize(0);
    if (maximum)
        *maximum = 0xFFFF;
    if (current)
        *current = n;
    return 0;
}

}  // extern "C"
