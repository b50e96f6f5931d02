// factorycmd's per-unit flow: lookup, local dispatch and reply framing.
#include "factorycmd.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <devinfo/factorycmd.h>
#include <voss/voss.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace factorycmd {

namespace {

std::atomic<int> g_log_level{0};

void drpath_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void drpath_log(const char *format, ...)
{
    if (g_log_level.load() <= 0)
        return;
    va_list ap;
    va_start(ap, format);
    __android_log_vprint(ANDROID_LOG_DEBUG, "connfw", format, ap);
    va_end(ap);
}

char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

int read_log_level()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.product_ship", value, "false");
    if (strncmp(value, "true", 4) == 0)
        return 0;
    property_get("ro.sys.dbg_tier", value, "0x7a10");
    if (strncmp(value, "0x7a20", 6) == 0)
        return 1;
    if (strncmp(value, "0x7a30", 6) == 0)
        return 2;
    return 0;
}

void set_log_level(int level)
{
    g_log_level = level;
    devinfo::factorycmd::set_log_level(level);
    // The peer check logs through voss: silent at level 0 like the rest.
    ::set_log_level(level > 0 ? VOSS_LOG_NOTICE : 0);
}

int log_level()
{
    return g_log_level.load();
}

void log(const char *format, ...)
{
    if (g_log_level.load() <= 0)
        return;
    va_list ap;
    va_start(ap, format);
    __android_log_vprint(ANDROID_LOG_DEBUG, "connfw", format, ap);
    va_end(ap);
}

drpath::RouterConnection &router()
{
    static drpath::RouterConnection connection(drpath_log, {"close DR connection\n", "close DR connection\n"});
    return connection;
}

int write_dr_socket(const void *data, size_t length)
{
    if (router().send(data, length) == 0)
        return 0;
    const int error = errno;
    log("%s\n", "write_dr_socket");
    log("send error%d\n", error);
    return -1;
}

void dispatch_local(char *buffer, int n, int index)
{
    const FactoryAtTableRow &row = kFactoryAtTable[index];
    log("processing AT command of length %d \n", n);
    log("-------- buffer is =%s\n", buffer);
    const int unit_length = n;
    int result = 0;
    bool same = true;
    for (int i = 0; i < row.compare_length; ++i)
        if (fold(buffer[i]) != fold(row.command[i])) {
            same = false;
            break;
        }
    if (!same) {
        result = -1;
    } else {
        const size_t prefix = strlen(row.reply_prefix);
        memcpy(buffer + n, row.reply_prefix, prefix);
        n += int(prefix);
        result = row.handler(buffer, n);
    }
    if (result < 0) {
        log("Unsupported Request\n");
        memcpy(buffer + unit_length, "\r\nERROR\r\n", 9);
        write_dr_socket(buffer, size_t(unit_length) + 9);
        return;
    }
    if (result > 0)
        write_dr_socket(buffer, size_t(result) < kBufferSize ? size_t(result) : kBufferSize);
    write_dr_socket("\r\nOK\r\n", 6);
}

void handle_unit(char *buffer, size_t n)
{
    log("[DR->CONNFW]Received data notification\n");
    if (n == 1 || n == 2) {
        log("NOT DEFINE\n");
        log("Message:%s\n", buffer);
        write_dr_socket(drpath::kDecline, 2);
        return;
    }
    const drpath::Match match = drpath::find_path(kFactoryAtTable, kFactoryAtTableSize, buffer, n, drpath_log,
                                                  "connfw-find_path: skip <CR><LF> in prefix string\n");
    if (match.path == drpath::DATA_PATH_DR_FACTORY) {
        log("Message:%s\n", buffer);
        dispatch_local(buffer, int(n), match.index);
    } else if (match.path == drpath::DATA_PATH_DR_DEVICE_MANAGER) {
        log("Path set is DATA_PATH_DR_DEVICE_MANAGER\n");
        forward_to_companion(buffer, n, match);
    } else if (!(n >= 3 && uint8_t(buffer[0]) == 0x81 && buffer[1] == 0 && buffer[2] == 3)) {
        // An OBEX disconnect request (81 00 03) is left unanswered.
        log("NOT DEFINE\n");
        log("Message:%s\n", buffer);
        write_dr_socket(drpath::kDecline, 2);
    }
}

}  // namespace factorycmd
