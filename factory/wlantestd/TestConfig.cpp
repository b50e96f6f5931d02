// SetUp.ini lookups and the test log.
#include "TestConfig.h"

#include <platform/sandbox.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace wlantest {

namespace {

constexpr size_t kLineMax = 256;  // 255 characters and the NUL

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

bool word_end(char c)
{
    return c == '\0' || blank(c) || c == '\r' || c == '\n';
}

FILE *open_config(const char *path, bool systemPath)
{
    return systemPath ? sandbox_fopen(path, "r") : std::fopen(path, "r");
}

}  // namespace

std::optional<std::string> IniFind(FILE *file, const char *section, const char *key)
{
    const std::string header = std::string("[") + section + "]";
    char line[kLineMax];
    bool inSection = false;
    while (std::fgets(line, sizeof line, file)) {
        if (!inSection) {
            inSection = strncasecmp(line, header.c_str(), header.size()) == 0;
            continue;
        }
        if (line[0] == '[')
            return std::nullopt;
        const char *p = line;
        while (*p && *p != '=' && !word_end(*p))
            ++p;
        const std::string name(line, size_t(p - line));
        while (blank(*p))
            ++p;
        if (*p == '=')
            ++p;
        while (blank(*p))
            ++p;
        const char *v = p;
        while (!word_end(*p))
            ++p;
        if (strcasecmp(name.c_str(), key) == 0)
            return std::string(v, size_t(p - v));
    }
    return std::nullopt;
}

int GetPrivateProfileString(const char *section, const char *key, const char *def, std::string *out,
                            const char *path, bool systemPath)
{
    *out = def;
    FILE *f = open_config(path, systemPath);
    if (!f) {
        TestLogPrintf("Cannot Find File %s\n", path);
        return -1;
    }
    if (std::optional<std::string> v = IniFind(f, section, key))
        *out = *v;
    std::fclose(f);
    return int(out->size());
}

int GetPrivateProfileInt(const char *section, const char *key, int def, const char *path, bool systemPath)
{
    std::string v;
    if (GetPrivateProfileString(section, key, "", &v, path, systemPath) <= 0)
        return def;
    const int base = v.size() > 1 && (v[1] == 'x' || v[1] == 'X') ? 16 : 10;
    errno = 0;
    const long long n = std::strtoll(v.c_str(), nullptr, base);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return int(n);
}

void TestLogPrintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (FILE *f = std::fopen("Test.txt", "a")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void DutSharedClss()
{
    char dir[PATH_MAX];
    const std::string path = getcwd(dir, sizeof dir) ? std::string(dir) + "/SetUp.ini" : "SetUp.ini";
    const int debugLog = GetPrivateProfileInt("DEBUG", "debugLog", 0, path.c_str(), false);
    (void)GetPrivateProfileInt("DutInitSet", "NO_EEPROM", 0, path.c_str(), false);
    std::string bt, wlan;
    GetPrivateProfileString("DutInitSet", "NoEepromBtFlexFileName", "BtCalData_ext.conf", &bt, path.c_str(), false);
    GetPrivateProfileString("DutInitSet", "NoEepromWlanFlexFileName", "WlanCalData_ext.conf", &wlan, path.c_str(),
                            false);
    if (debugLog) {
        TestLogPrintf("BT conf>>%s\n", bt.c_str());
        TestLogPrintf("WiFi conf>>%s\n", wlan.c_str());
    }
    TestLogPrintf("DutSharedClss()...\n");
}

}  // namespace wlantest
