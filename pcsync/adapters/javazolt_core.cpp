// The bridge wrappers of the daemon's core operation codes.
#include <pcsync/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_text.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool status_ok(const JavazoltResult &r)
{
    return r.count > 0 && r.texts[0] && r.texts[0][0] == '0';
}

int32_t field_number(const JavazoltResult &r, uint32_t slot)
{
    return slot < r.count ? kvxAtoi(r.texts[slot]) : 0;
}

// Sends code with arg; 0 when the status is '0' and the reply has more
// than min_count fields, -1 for a failed status or too few, else the bridge
// error. fill is called with the reply on success.
template <typename Fill>
int query(int code, const char *arg, uint32_t min_count, Fill fill)
{
    JavazoltResult r;
    int bridge = android_javazolt_cmd(code, arg, nullptr, 0, &r);
    int ret;
    if (bridge != 0)
        ret = bridge;
    else if (!status_ok(r) || r.count <= min_count)
        ret = -1;
    else {
        fill(r);
        ret = 0;
    }
    kvxJavaResultFree(&r);
    return ret;
}

}  // namespace

extern "C" {

int jgetPhonebookInfo(int store, uint8_t *first, uint16_t values[6], uint8_t *last)
{
    int code = store == 2 ? 11 : store == 5 ? 182 : 0;
    if (!code)
        return 0;
    return query(code, "", 8, [&](const JavazoltResult &r) {
        if (first)
            *first = static_cast<uint8_t>(field_number(r, 1));
        for (uint32_t i = 0; values && i < 6; ++i)
            values[i] = static_cast<uint16_t>(field_number(r, 2 + i));
        if (last)
            *last = static_cast<uint8_t>(field_number(r, 8));
    });
}

int jgetPhonebookCount(int store, uint32_t pairs[10])
{
    int code = store == 2 ? 12 : store == 5 ? 183 : 0;
    if (!code)
        return 0;
    return query(code, "", 10, [&](const JavazoltResult &r) {
        for (uint32_t i = 0; pairs && i < 10; ++i)
            pairs[i] = static_cast<uint32_t>(field_number(r, 1 + i));
    });
}

int jaddSimContact(int store, const char *contact, int32_t *index)
{
    int code = store == 2 ? 15 : store == 7 ? 186 : 0;
    if (!code)
        return 0;
    JavazoltResult r;
    int bridge = android_javazolt_cmd(code, contact ? contact : "", nullptr, 0, &r);
    int ret = 2;
    if (bridge == 0 && status_ok(r)) {
        if (index)
            *index = field_number(r, 1);
        ret = 0;
    } else if (bridge == 0 && r.count > 0 && r.texts[0] && r.texts[0][0] == '7') {
        ret = 7;
    }
    kvxJavaResultFree(&r);
    return ret;
}

int jreplaceSimContact(int store, int32_t index)
{
    int code = store == 2 ? 17 : store == 7 ? 188 : 0;
    if (!code)
        return 0;
    char arg[16];
    std::snprintf(arg, sizeof(arg), "%d", index);
    return query(code, arg, 0, [](const JavazoltResult &) {});
}

int jupdateSms(int32_t index, const char *first, const char *second)
{
    char *a = kvxStrDup(first ? first : "");
    char *b = kvxStrDup(second ? second : "");
    int ret = JAVAZOLT_ERR_ARGS;
    if (a && b) {
        kvxJavaEscape(a);
        kvxJavaEscape(b);
        size_t room = std::strlen(a) + std::strlen(b) + 16;
        char *arg = static_cast<char *>(kvxMemAlloc(room));
        if (arg) {
            std::snprintf(arg, room, "%d,%s,%s", index, a, b);
            ret = query(27, arg, 0, [](const JavazoltResult &) {});
            kvxMemFree(arg);
        }
    }
    kvxMemFree(a);
    kvxMemFree(b);
    return ret;
}

int jgetSmsIndex(int32_t *index)
{
    return query(28, "", 1, [&](const JavazoltResult &r) {
        if (index)
            *index = field_number(r, 1);
    });
}

}  // extern "C"
