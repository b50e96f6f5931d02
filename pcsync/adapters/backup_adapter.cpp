// Backup, restore, export, job, media and file-creation adapters.
#include "pim_internal.h"

#include <pcsync/backup_adapter.h>
#include <pcsync/pim_adapter.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using pim::Command;
using pim::run;

namespace {

// Companion lists are capped before anything is made of their size.
constexpr uint32_t kMaxIds = 1u << 20;

std::string digits(const char *format, uint32_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

int32_t logged(const char *name, int32_t rc)
{
    kvxLogLineFormat("%s ret=%d", name, rc);
    return rc;
}

// Status only: 0 on "0", else 2.
int32_t simple(const char *name, int32_t code, const std::string &args = "")
{
    Command c;
    return logged(name, run(c, code, args) == 0 ? 0 : 2);
}

// The status's mapping: each pair is a status character and its result.
int32_t mapped(const Command &c, const char *pairs, int32_t otherwise)
{
    char s = c.status();
    if (s == '0')
        return 0;
    for (const char *p = pairs; s && p[0] && p[1]; p += 2)
        if (p[0] == s)
            return p[1];
    return otherwise;
}

void read_list(const Command &c, BackupItemList *list)
{
    uint32_t total = c.number(1);
    list->recordLength = uint16_t(c.number(2));
    if (total > BACKUP_ITEMS_MAX)
        total = BACKUP_ITEMS_MAX;
    list->itemTotal = uint16_t(total);
    for (uint32_t i = 0; i < total; ++i) {
        BackupItem &item = list->items[i];
        std::memset(&item, 0, sizeof item);
        item.itemType = int32_t(c.number(3 + 2 * i));
        item.itemCount = uint16_t(c.number(4 + 2 * i));
        item.active = 1;
    }
}

// Sends code with args; on a reply with a status the list is read.
int32_t list_call(const char *name, int32_t code, const std::string &args, BackupItemList *list)
{
    if (!list)
        return 2;
    Command c;
    if (c.send(code, args) != 0)
        return logged(name, 2);
    if (c.status())
        read_list(c, list);
    return logged(name, mapped(c, "9\x09", 2));
}

char *copy_text(const char *text, uint32_t length)
{
    char *out = static_cast<char *>(kvxMemAlloc(size_t(length) + 1));
    if (out && length)
        std::memcpy(out, text, length);
    return out;
}

int32_t zero_or_one(const char *name, int32_t code, const std::string &args)
{
    Command c;
    return logged(name, run(c, code, args) == 0 ? 0 : 1);
}

// The file-creation requests: their text as the argument.
int32_t creation(const char *name, int32_t code, const char *text, const char *pairs)
{
    if (!text)
        return 0;
    Command c;
    if (c.send(code, text) != 0)
        return logged(name, 2);
    return logged(name, mapped(c, pairs, 2));
}

}  // namespace

extern "C" {

int32_t smldsPimAdapterBackupReady(uint32_t types, BackupItemList *list)
{
    return list_call("smldsPimAdapterBackupReady", 170, digits("%010u", types), list);
}

int32_t smldsPimAdapterBackupFinish(void) { return simple("smldsPimAdapterBackupFinish", 171); }
int32_t smldsPimAdapterBackupCancel(void) { return simple("smldsPimAdapterBackupCancel", 172); }

int32_t smldsPimAdapterRestoreReady(BackupItemList *list)
{
    if (!list)
        return 2;
    uint32_t total = list->itemTotal > BACKUP_ITEMS_MAX ? BACKUP_ITEMS_MAX : list->itemTotal;
    uint32_t types = 0;
    for (uint32_t i = 0; i < total; ++i)
        types |= uint32_t(list->items[i].itemType);
    // "173" and the ten digits take the first 13 places of the command; item
    // i starts at 13 + i x record length (gaps filled with '0').
    std::string args = digits("%010u", types);
    for (uint32_t i = 0; i < total; ++i) {
        const BackupItem &b = list->items[i];
        char item[80];
        int n = std::snprintf(item, sizeof item, "%04d%02d%02d%04d%04d%04d%04d", b.itemType % 10000,
                              b.reserved16 % 100, b.itemCount % 100, b.reserved1 % 10000, b.reserved2 % 10000,
                              b.active % 10000, b.reserved3 % 10000);
        size_t at = 10 + size_t(i) * list->recordLength;
        if (args.size() < at + size_t(n))
            args.resize(at + size_t(n), '0');
        args.replace(at, size_t(n), item, size_t(n));
    }
    Command c;
    if (c.send(173, args) != 0)
        return logged("smldsPimAdapterRestoreReady", 2);
    int32_t rc = mapped(c, "1\x02" "2\x09" "3\x0c" "4\x0d", 2);
    if (rc == 0)
        read_list(c, list);
    return logged("smldsPimAdapterRestoreReady", rc);
}

int32_t smldsPimAdapterRestoreFinish(BackupItemList *list)
{
    if (!list)
        return 2;
    Command c;
    if (c.send(174, "") != 0)
        return logged("smldsPimAdapterRestoreFinish", 2);
    if (c.status())
        read_list(c, list);
    return logged("smldsPimAdapterRestoreFinish", c.ok() ? 0 : 2);
}

int32_t smldsPimAdapterRestoreCancel(void) { return simple("smldsPimAdapterRestoreCancel", 175); }

int32_t smldsPimAdapterRestoreStart(void)
{
    Command c;
    c.send(176, "");
    return logged("smldsPimAdapterRestoreStart", mapped(c, "9\x09", 2));
}

int32_t smldsPimAdapterRestorecheck(BackupItemList *list)
{
    return list_call("smldsPimAdapterRestorecheck", 177, "", list);
}

int32_t smldsPimAdapterRestoreContactsReady(uint32_t value)
{
    return simple("smldsPimAdapterRestoreContactsReady", 179, digits("%08u", value));
}

int32_t smldsPimAdapterApplication(int32_t code, const void *body, uint32_t bodyLength, uint8_t **data,
                                   uint32_t *length)
{
    static const char *const kNames[] = {"smldsPimAdapterBackupApplicationInfo %d",
                                         "smldsPimAdapterBackupApplicationReady %d",
                                         "smldsPimAdapterBackupApplicationStart %d",
                                         "smldsPimAdapterRestoreApplicationStart %d"};
    if (!data || !length || code < 450 || code > 453)
        return 2;
    *data = nullptr;
    *length = 0;
    kvxLogLineFormat(kNames[code - 450], int(bodyLength));
    JavazoltResult *r = static_cast<JavazoltResult *>(kvxMemAlloc(sizeof(JavazoltResult)));
    if (!r)
        return 2;
    int bridge = android_javazolt_cmd(code, std::to_string(bodyLength).c_str(), body, bodyLength, r);
    int32_t count = bridge == 0 && r->count > 0 && r->texts[0] ? kvxAtoi(r->texts[0]) : 0;
    uint32_t got = r->count > 1 && r->texts[1] ? r->lengths[1] : 0;
    int32_t rc = 255;
    if (count >= 1 && got >= uint32_t(count)) {
        *data = reinterpret_cast<uint8_t *>(copy_text(r->texts[1], uint32_t(count)));
        if (*data) {
            *length = uint32_t(count);
            kvxLogLineFormat("smldsPimAdapterApplication len=%d", count);
            rc = 0;
        }
    }
    kvxJavaResultFree(r);
    kvxMemFree(r);
    return rc;
}

int32_t smldsPimAdapterAutoConnectionStatus(uint16_t *state, char **text)
{
    if (!state || !text)
        return 2;
    *text = nullptr;
    Command c;
    if (run(c, 455, "") != 0)
        return logged("smldsPimAdapterAutoConnectionStatus", 2);
    *state = uint16_t(c.number(1));
    uint32_t length = 0;
    const char *t = c.field(2, &length);
    if (t && length)
        *text = copy_text(t, length);
    return logged("smldsPimAdapterAutoConnectionStatus", 0);
}

int32_t smldsPimAdapterAutoConnection(int32_t enable)
{
    int32_t code = enable ? 456 : 457;
    kvxLogLineFormat("smldsPimAdapterAutoConnection %d", code);
    return simple("smldsPimAdapterAutoConnection", code);
}

int32_t smldsPimAdapterAsyncCreate(const char *text, uint32_t *job)
{
    if (!text || !job)
        return 2;
    Command c;
    if (c.send(490, text) != 0 || !c.status())
        return logged("smldsPimAdapterAsyncCreate", 2);
    int32_t rc = mapped(c, "3\x02" "4\x04" "5\x0e" "6\x03" "7\x07", 0);
    if (c.ok())
        *job = c.number(1);
    return logged("smldsPimAdapterAsyncCreate", rc);
}

int32_t smldsPimAdapterAsyncStatus(uint32_t job, AsyncStatusEntry *entries, uint32_t capacity, uint32_t *count)
{
    if (!count || job == 0)
        return 2;
    *count = 0;
    Command c;
    if (run(c, 491, digits("%04u", job % 10000)) != 0)
        return logged("smldsPimAdapterAsyncStatus", 2);
    uint32_t n = c.number(1);
    for (uint32_t i = 0; i < n && i < capacity && entries; ++i) {
        const char *flag = c.field(3 + 2 * i);
        entries[i].job = uint16_t(c.number(2 + 2 * i));
        entries[i].state = flag && std::strcmp(flag, "1") == 0 ? 111 : 0;
        *count = i + 1;
    }
    return logged("smldsPimAdapterAsyncStatus", 0);
}

int32_t smldsPimAdapterExportReady(uint32_t first, uint32_t second, ExportItemList *list)
{
    if (!list)
        return 2;
    Command c;
    if (c.send(492, digits("%010u", first) + digits("%010u", second)) != 0)
        return logged("smldsPimAdapterExportReady", 2);
    if (c.status()) {
        uint32_t total = c.number(1);
        list->itemTotal = uint16_t(total > BACKUP_ITEMS_MAX ? BACKUP_ITEMS_MAX : total);
        list->second = uint16_t(c.number(2));
        for (uint32_t i = 0; i < list->itemTotal; ++i) {
            ExportItem &e = list->items[i];
            std::memset(&e, 0, sizeof e);
            for (uint32_t k = 0; k < 4; ++k)
                e.values[k] = c.number(3 + 4 * i + k);
            e.active = 1;
        }
    }
    return logged("smldsPimAdapterExportReady", mapped(c, "9\x09" "6\x03" "4\x05", 2));
}

int32_t smldsPimAdapterExportFinish(void) { return simple("smldsPimAdapterExportFinish", 493); }
int32_t smldsPimAdapterExportCancel(void) { return simple("smldsPimAdapterExportCancel", 494); }

int32_t smldsPimAdapterGetMediaIndexArray(uint32_t type, uint32_t **ids, uint32_t *count)
{
    if (!ids || !count)
        return 2;
    *ids = nullptr;
    *count = 0;
    Command c;
    int bridge = c.send(200, digits("%03u", type % 1000));
    if (bridge != 0)
        return bridge;
    if (!c.ok())
        return 2;
    uint32_t n = c.number(1);
    if (n > kMaxIds)
        return 2;
    uint32_t length = 0;
    const char *list = c.field(2, &length);
    if (n == 0)
        return 0;
    auto *out = static_cast<uint32_t *>(kvxMemAlloc(size_t(n) * sizeof(uint32_t)));
    if (!out)
        return 2;
    *count = smldsPimAdapterReadList(list, length, out, n);
    *ids = out;
    kvxLogLineFormat("smldsPimAdapterGetMediaIndexArray size = %u", *count);
    return 0;
}

int32_t smldsPimAdapterGetMedia(uint32_t id, char **text, uint32_t *length)
{
    if (!text)
        return 1;
    *text = nullptr;
    Command c;
    if (run(c, 201, std::to_string(id)) != 0)
        return 1;
    uint32_t n = 0;
    const char *t = c.field(1, &n);
    *text = copy_text(t ? t : "", t ? n : 0);
    if (length)
        *length = t ? n : 0;
    return *text ? 0 : 1;
}

int32_t smldsPimAdapterMediaScan(void) { return zero_or_one("smldsPimAdapterMediaScan", 202, ""); }

int32_t smldsPimAdapterMediaCheckScan(uint32_t *state)
{
    Command c;
    int bridge = c.send(203, "");
    if (bridge != 0)
        return bridge;
    const char *f = c.field(1);
    uint32_t s = 1;
    int32_t rc = 1;
    if (c.ok() && f && f[0] == '0')
        s = 0, rc = 0;
    else if (c.ok() && f && f[0] == '1')
        s = 2, rc = 0;
    if (state)
        *state = s;
    return logged("smldsPimAdapterMediaCheckScan", rc);
}

int32_t smldsPimAdapterMediaRefresh(uint32_t value, const char *text)
{
    if (!text)
        return 2;
    char number[16];
    std::snprintf(number, sizeof number, "%4u", value);
    return zero_or_one("smldsPimAdapterMediaRefresh", 204, std::string(number) + text);
}

int32_t smldsPimAdapterNotifyFileChanged(const char *path)
{
    if (!path)
        return 1;
    return zero_or_one("smldsPimAdapterNotifyFileChanged", 500, path);
}

int32_t smldsPimAdapterFileCreate(const char *text) { return creation("smldsPimAdapterFileCreate", 510, text, ""); }

int32_t smldsPimAdapterCreateReady(const char *text, char **name, char **body)
{
    if (!text || !name || !body)
        return 0;
    *name = *body = nullptr;
    Command c;
    if (c.send(511, text) != 0)
        return logged("smldsPimAdapterCreateReady", 2);
    int32_t rc = mapped(c, "9\x09", 2);
    if (rc != 0)
        return logged("smldsPimAdapterCreateReady", rc);
    const char *first = c.field(1);
    std::string n, b;
    if (first && first[0] == '1') {
        n = "/count:1/";
        const char *f3 = c.field(3);
        b = std::string("0,") + (f3 ? f3 : "") + "\r\n";
    } else {
        const char *f2 = c.field(2);
        n = f2 ? f2 : "";
        for (uint32_t slot = 3; const char *f = c.field(slot); ++slot)
            if (*f)
                b += std::string(f) + "\r\n";
    }
    *name = kvxStrDup(n.c_str());
    *body = kvxStrDup(b.c_str());
    return logged("smldsPimAdapterCreateReady", 0);
}

int32_t smldsPimAdapterCreateFinish(const char *text) { return creation("smldsPimAdapterCreateFinish", 512, text, ""); }
int32_t smldsPimAdapterCreateCancel(const char *text) { return creation("smldsPimAdapterCreateCancel", 513, text, ""); }
int32_t smldsPimAdapterFileImport(const char *text) { return creation("smldsPimAdapterFileImport", 514, text, "8\x08"); }
int32_t smldsPimAdapterFileDelete(const char *text) { return creation("smldsPimAdapterFileDelete", 516, text, ""); }

int32_t smldsPimAdapterStatusReady(void)
{
    Command c;
    if (c.send(517, "") != 0)
        return logged("smldsPimAdapterStatusReady", 2);
    return logged("smldsPimAdapterStatusReady", mapped(c, "9\x09" "8\x08", 2));
}

}  // extern "C"
