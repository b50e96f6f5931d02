// pcsyncd's text helpers on any bytes: UTF-8 to 16-bit units, numbers,
// the URL split.
#include <pcsync/kvx_text.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        std::freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)once;
    if (size < 2)
        return 0;
    uint32_t room = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<uint16_t> units(room + 1, 0xEEEE);
    uint32_t n = kvxUtf8ToUcs2(units.data(), room, text.c_str(), static_cast<uint32_t>(text.size()));
    if (n > room || units[n] != 0)
        __builtin_trap();
    kvxStrToUcs2(units.data(), room, text.c_str(), static_cast<uint32_t>(text.size()));
    kvxAtoi(text.c_str());
    kvxAtof(text.c_str());
    char host[64], path[128];
    uint32_t port = 0;
    if (kvxUtilUrlCheckAndSeperate(text.c_str(), host, room % 64 + 1, path, sizeof(path), &port)) {
        if (std::strlen(host) > room % 64 || port > 65535)
            __builtin_trap();
    }
    char tok[64];
    std::snprintf(tok, sizeof(tok), "%s", text.c_str());
    for (char *t = kvxStrtok(tok, ",/ "); t; t = kvxStrtok(nullptr, ",/ ")) {
    }
    kvxStristr(text.c_str(), "end:vcalendar");
    return 0;
}
