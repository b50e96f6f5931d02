#include <javazolt/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_system.h>
#include <pcsync/kvx_text.h>
#include <platform/sandbox.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#ifndef PCSYNC_DEVICE_MODEL
#define PCSYNC_DEVICE_MODEL "QN-P710"
#endif
#ifndef PCSYNC_FIRMWARE_VERSION
#define PCSYNC_FIRMWARE_VERSION "P710XXU1AKL1"
#endif

namespace {

char *text_result(const char *value, size_t room)
{
    if (std::strlen(value) >= room)
        return nullptr;
    char *out = static_cast<char *>(kvxMemAlloc(room));
    if (out)
        std::memcpy(out, value, std::strlen(value));
    return out;
}

bool status_ok(const JavazoltResult &r)
{
    return r.count > 0 && r.texts[0] && r.texts[0][0] == '0';
}

bool is_busy(int bridge)
{
    return bridge == JAVAZOLT_ERR_CONNECT || bridge == JAVAZOLT_ERR_SEND || bridge == JAVAZOLT_ERR_BODY;
}

// One query: 1 and field 1 as a number when it succeeded, else 0.
int query_number(int code, const char *arg, int32_t *value)
{
    JavazoltResult r;
    int bridge = android_javazolt_cmd(code, arg, nullptr, 0, &r);
    int ok = bridge == 0 && status_ok(r) ? 1 : 0;
    *value = ok && r.count > 1 ? kvxAtoi(r.texts[1]) : 0;
    kvxJavaResultFree(&r);
    return ok;
}

int two_digits(const char *p)
{
    int v = 0;
    for (int i = 0; i < 2; ++i)
        v = v * 10 + ((p[i] >= '0' && p[i] <= '9') ? p[i] - '0' : 0);
    return v;
}

}  // namespace

extern "C" {

char *kvxSystemApiGetHwVersion(void) { return text_result("1.0", 32); }
char *kvxSystemApiGetFwVersion(void) { return text_result(PCSYNC_FIRMWARE_VERSION, 32); }
char *kvxSystemApiGetModel(void) { return text_result(PCSYNC_DEVICE_MODEL, 32); }
char *kvxSystemApiGetManufacturer(void) { return text_result("Quenfor", 64); }
char *kvxSystemApiGetOem(void) { return text_result("Korvex., Ltd.", 32); }
char *kvxSystemApiGetDeviceId(void) { return text_result("IMEI:000000000000000", 32); }

void kvxSystemApiGetDateTime(kvxDateTime *when)
{
    if (!when)
        return;
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    when->year = t.tm_year + 1900;
    when->month = t.tm_mon + 1;
    when->weekday = t.tm_wday;
    when->day = t.tm_mday;
    when->hour = t.tm_hour;
    when->minute = t.tm_min;
    when->second = t.tm_sec;
    when->utc = 0;
}

int32_t kvxGetUserId(void)
{
    int32_t id = 0;
    query_number(519, "0", &id);
    return id;
}

char *GetMassType_RootPath(void)
{
    const char *source = std::getenv("EMULATED_STORAGE_SOURCE");
    char path[64];
    int n = std::snprintf(path, sizeof(path), "%s/%d", source ? source : "", kvxGetUserId());
    if (n < 0 || n >= static_cast<int>(sizeof(path)))
        return nullptr;
    kvxLogPrintf("GetMassType_RootPath() = %s\n", path);
    return text_result(path, 64);
}

static char *root_with(const char *tail)
{
    char *root = GetMassType_RootPath();
    if (!root)
        return nullptr;
    std::string p = std::string(root) + tail;
    kvxMemFree(root);
    return text_result(p.c_str(), 64);
}

char *kvxGetBackupRoot(void) { return root_with("/_QuenforBnR_"); }
char *kvxGetBackupDir(void) { return root_with("/_QuenforBnR_/BR"); }

char *kvxGetExternalSdPath(void)
{
    static const char *const kMounts[] = {"/mnt/sdcard/external_sd", "/mnt/sdcard/extStorages/SdCard",
                                          "/mnt/sdcard/Storages/sd", "/mnt/extSdCard", "/storage/extSdCard"};
    char *out = static_cast<char *>(kvxMemAlloc(64));
    if (!out)
        return nullptr;
    FILE *f = sandbox_fopen("/proc/mounts", "r");
    if (!f)
        return out;
    char line[512];
    while (std::fgets(line, sizeof(line), f)) {
        for (const char *m : kMounts) {
            if (std::strstr(line, m)) {
                std::memset(out, 0, 64);
                std::strcpy(out, m);
                break;
            }
        }
    }
    std::fclose(f);
    return out;
}

char *getMultiUserProfilePath(void)
{
    kvxLogLine("getMultiUserProfilePath");
    JavazoltResult r;
    char *out = nullptr;
    if (android_javazolt_cmd(519, "1", nullptr, 0, &r) == 0 && status_ok(r) && r.count > 1 && r.texts[1])
        out = kvxStrDup(r.texts[1]);
    kvxJavaResultFree(&r);
    return out;
}

int kvxSystemApiGetPrivacyLock(uint16_t *lock)
{
    kvxLogLine("kvxSystemApiGetPrivacyLock");
    int32_t v = 0;
    int ok = query_number(54, "0", &v);
    if (lock)
        *lock = static_cast<uint16_t>(v);
    kvxLogPrintf("nPrivacyLock = 0x%x", static_cast<unsigned>(static_cast<uint16_t>(v)));
    return ok;
}

int kvxSystemApiGetCertKey(uint32_t *key)
{
    kvxLogLine("kvxSystemApiGetCertKey");
    int32_t v = 0;
    int ok = query_number(56, "0", &v);
    if (key)
        *key = static_cast<uint32_t>(v);
    kvxLogPrintf("nCertKey = %d", v);
    return ok;
}

int kvxSystemApPutCheckPassword(const char *password, uint16_t *result)
{
    kvxLogLine("kvxSystemApPutCheckPassword");
    int32_t v = 0;
    int ok = query_number(55, password ? password : "", &v);
    if (result)
        *result = static_cast<uint16_t>(v);
    return ok;
}

int kvxSystemApPutConfirmCertKey(uint32_t key, uint16_t *result)
{
    kvxLogLine("kvxSystemApPutConfirmCertKey");
    char arg[16];
    std::snprintf(arg, sizeof(arg), "%u", key);
    int32_t v = 0;
    int ok = query_number(57, arg, &v);
    if (result)
        *result = static_cast<uint16_t>(v);
    kvxLogPrintf("nCertKey = %d", static_cast<uint16_t>(v));
    return ok;
}

int kvxSystemApiKWUGetHalverd(char *out)
{
    JavazoltResult r;
    int bridge = android_javazolt_cmd(495, "", nullptr, 0, &r);
    int ret = 2;
    if (bridge == 0 && status_ok(r) && r.count > 1 && r.texts[1]) {
        static const char *const kStates[] = {"+HALVERD:1,NORMAL", "+HALVERD:1,SCANNING", "+HALVERD:1,MODIFIED"};
        char c = r.texts[1][0];
        if (c >= '1' && c <= '3' && out) {
            std::strcpy(out, kStates[c - '1']);
            ret = 0;
        }
    } else if (is_busy(bridge)) {
        ret = 9;
    }
    kvxJavaResultFree(&r);
    return ret;
}

int kvxSystemApiKWUEnterMode(void)
{
    JavazoltResult r;
    int bridge = android_javazolt_cmd(496, "", nullptr, 0, &r);
    int ret = 2;
    if (bridge == 0 && status_ok(r)) {
        ret = 0;
    } else if (is_busy(bridge)) {
        kvxLogLine("[kvxSystemApiKWUEnterMode] ret == -2 ");
        ret = 9;
    }
    kvxJavaResultFree(&r);
    return ret;
}

int32_t getMemoType(void)
{
    kvxLogLine("getMemoType");
    int32_t v = 0;
    query_number(520, "", &v);
    kvxLogPrintf("getMemoType nMemoType : %d", v);
    return v;
}

int makeProfile(void)
{
    kvxLogLine("makeProfile");
    JavazoltResult r;
    int bridge = android_javazolt_cmd(521, "", nullptr, 0, &r);
    int ret;
    if (bridge == 0)
        ret = status_ok(r) ? 0 : 5;
    else if (is_busy(bridge)) {
        kvxLogLine("make profile busy!!!!!!");
        ret = 9;
    } else
        ret = bridge;
    kvxJavaResultFree(&r);
    return ret;
}

int kvxSystemApiGetBatteryCapacity(int32_t *capacity)
{
    FILE *f = sandbox_fopen("/sys/class/power_supply/battery/capacity", "r");
    if (!f) {
        kvxLogLine("fopen error");
        return 0;
    }
    char line[255];
    if (std::fgets(line, sizeof(line), f)) {
        if (capacity)
            *capacity = kvxAtoi(line);
    } else {
        kvxLogLine("fgets error");
    }
    std::fclose(f);
    return 1;
}

int kvxSystemApiGetCpuSerial(char *buffer, uint32_t size)
{
    static const char kDefault[] = "012345678912";
    auto fallback = [&]() {
        if (buffer && size) {
            std::strncpy(buffer, kDefault, size - 1);
            buffer[size - 1] = 0;
        }
    };
    FILE *f = sandbox_fopen("/proc/cpuinfo", "r");
    if (!f) {
        fallback();
        return -1;
    }
    char line[128];
    int length = 0;
    while (std::fgets(line, sizeof(line), f)) {
        if (!std::strstr(line, "Serial"))
            continue;
        char *save = nullptr;
        strtok_r(line, ": \t", &save);
        char *value = strtok_r(nullptr, ": \t", &save);
        std::string v = value ? value : "";
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
            v.pop_back();
        if (!buffer || v.size() >= size) {
            fallback();
        } else {
            std::memcpy(buffer, v.c_str(), v.size() + 1);
        }
        length = buffer ? static_cast<int>(std::strlen(buffer)) : 0;
        break;
    }
    std::fclose(f);
    return length;
}

int smldsSmsLocationToMsgBox(int location)
{
    switch (location) {
    case 2: return 4;
    case 4: return 3;
    case 8: return 2;
    case 16: return 10;
    case 255: return 0;
    default: return 1;
    }
}

int smldsSmsMsgBoxToLocation(int box)
{
    switch (box) {
    case 2: return 8;
    case 3: return 4;
    case 4: return 2;
    case 10: return 16;
    default: return 1;
    }
}

void kvxDateTimeToText(const kvxDateTime *when, char *buffer)
{
    if (!when || !buffer)
        return;
    std::snprintf(buffer, 17, when->utc ? "%04d%02d%02dT%02d%02d%02dZ" : "%04d%02d%02dT%02d%02d%02d",
                  when->year % 10000, when->month % 100, when->day % 100, when->hour % 100, when->minute % 100,
                  when->second % 100);
}

int kvxTextToDateTime(const char *text, kvxDateTime *when)
{
    if (!text || !when)
        return 0;
    size_t n = std::strlen(text);
    // Shorter than a date the fields would be read past the end.
    if (n < 8)
        return 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit && !(i == 8 && (text[i] == 'T' || text[i] == 't')))
            return 0;
    }
    std::memset(when, 0, sizeof(*when));
    when->year = two_digits(text) * 100 + two_digits(text + 2);
    when->month = two_digits(text + 4);
    when->day = two_digits(text + 6);
    if (n >= 15) {
        when->hour = two_digits(text + 9);
        when->minute = two_digits(text + 11);
        when->second = two_digits(text + 13);
        when->utc = (n == 16 && (text[15] == 'Z' || text[15] == 'z')) || (n > 16 && text[15] == 'z');
    }
    return 1;
}

}  // extern "C"
