// The message requests' element and body parsing on any bytes, in process:
// each input picks an "m-obex/sms/" or "m-obex/mms/" path, a status for the canned companion
// replies, the parameters and the body; a load is continued twice and then
// cleaned up as at a disconnect. The element reader also walks the input.
#include "javazolt_internal.h"

#include <pcsync/mobex.h>
#include <pcsync/mobex_element.h>
#include <pcsync/mobex_messages.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<char> g_status{'0'};
std::atomic<int> g_parts{0};

bool record_framed(int code) { return (code >= 131 && code <= 135) || code == 138; }
bool mms_framed(int code) { return (code >= 471 && code <= 475) || code == 478 || code == 485; }

// A 35-field MMS record whose part fields vary with the status byte.
std::string mms_reply(int which)
{
    static const char *kParts[][4] = {{"2", "3;5", "1;2", "abcdefgh"}, {"3", "3;5", "1;2", "abcdefgh"},
                                      {"2", "9;-1", "1", "ab"},         {"1", "", "7", "whole"},
                                      {"60", "1", "1", "x"},            {"2", "4294967295;1", "1;1", "a"}};
    const char *const *p = kParts[unsigned(which) % 6];
    std::string r;
    for (int f = 1; f <= 35; ++f) {
        std::string v = f == 12 ? p[1] : f == 13 ? p[2] : f == 14 ? p[3] : f == 17 ? p[0] : f == 35 ? "2"
                        : f <= 15 ? "t" : "1";
        r += v + "\r\r\n";
    }
    return r;
}

// The companion: every command answered at once with the status of the
// current input; counts 3, lists "500,501,502,", records of 9 fields.
void companion(int fd)
{
    std::string pending;
    char chunk[65536];
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\n")) == std::string::npos) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0)
                return;
            pending.append(chunk, size_t(n));
        }
        int code = std::atoi(pending.substr(0, 3).c_str());
        pending.erase(0, end + 3);
        std::string reply(1, g_status.load());
        if (mms_framed(code) && (reply[0] == '0' || (code != 478 && code != 485)))
            reply += "\n" + mms_reply(g_parts.load());
        else if (mms_framed(code))
            reply += "\n";
        else if (record_framed(code))
            reply += "\nb\x01x\x02y\r\r\n7\r\r\nA,B\r\r\n-3\r\r\n1\r\r\n10\r\r\n1\r\r\n0\r\r\n4\r\r\n";
        else
            reply += "\n3\n500,501,502,\n.\n";
        if (write(fd, reply.data(), reply.size()) != ssize_t(reply.size()))
            return;
    }
}

struct Path {
    uint8_t method;
    const char *path;
};

const Path kPaths[] = {
    {MOBEX_GET, "m-obex/sms/info"},        {MOBEX_GET, "m-obex/sms/count"},
    {MOBEX_GET, "m-obex/sms/load"},        {MOBEX_GET, "m-obex/sms/get_sent"},
    {MOBEX_PUT, "m-obex/sms/create"},      {MOBEX_PUT, "m-obex/sms/modify"},
    {MOBEX_PUT, "m-obex/sms/delete"},      {MOBEX_PUT, "m-obex/sms/set_read"},
    {MOBEX_PUT, "m-obex/sms/send"},        {MOBEX_PUT, "m-obex/sms/send_again"},
    {MOBEX_PUT, "m-obex/sms/batch_create"}, {MOBEX_GET, "m-obex/mms/info"},
    {MOBEX_GET, "m-obex/mms/count"},       {MOBEX_GET, "m-obex/mms/load"},
    {MOBEX_PUT, "m-obex/mms/create"},      {MOBEX_PUT, "m-obex/mms/batch_create"},
    {MOBEX_PUT, "m-obex/mms/finish"},
};

void request(const Path &p, const uint8_t *params, size_t np, const uint8_t *body, size_t nb, uint16_t packet)
{
    kvxBuffer *b = nullptr, *q = nullptr, *d = nullptr, *s = nullptr;
    kvxBufferCreate(&b, 64);
    kvxBufferCreate(&q, 64);
    kvxBufferCreate(&d, 64);
    kvxBufferCreate(&s, 16);
    kvxBufferAppend(q, params, uint32_t(np));
    kvxBufferAppend(b, body, uint32_t(nb));
    uint32_t total = 0;
    uint8_t more = 0;
    if (p.method == MOBEX_GET)
        smldsMObexHandlerGet(p.path, nullptr, b, q, &total, d, s, &more, packet);
    else
        smldsMObexHandlerPut(3, p.path, nullptr, b, q, d, s);
    // The reply parameters go out in one header.
    if (kvxBufferGetDataSize(s) > 0xFFFF - 3)
        __builtin_trap();
    for (kvxBuffer *x : {b, q, d, s})
        kvxBufferFree(x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO);
        android_javazolt_set_read_timeout_ms(2000);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            std::abort();
        javazolt_adopt_socket(sv[0]);
        std::thread(companion, sv[1]).detach();
        smldsMObexMessagesRegister();
        return true;
    }();
    (void)ready;
    if (size < 3 || size > 64 * 1024)
        return 0;
    // The element reader over the whole input, as a body of unknown tags.
    for (uint32_t at = 0; at < size;) {
        MObexElement e;
        uint32_t taken = 0;
        if (smldsMObexElementRead(data + at, uint32_t(size - at), &e, &taken) != 0)
            break;
        if (taken == 0 || taken > size - at || (e.text && e.text + e.textLength > reinterpret_cast<const char *>(data + size)))
            __builtin_trap();
        at += taken;
    }
    static const char kStatuses[] = {'0', '0', '0', '2', '3', '4', '5', '8'};
    const Path &p = kPaths[data[0] % (sizeof kPaths / sizeof kPaths[0])];
    g_status = kStatuses[data[1] % sizeof kStatuses];
    g_parts = (data[1] >> 3) % 6;
    uint16_t packet = (data[1] & 0x80) ? 7168 : 65535;
    size_t np = data[2] % 32;
    if (np > size - 3)
        np = size - 3;
    const uint8_t *params = data + 3, *body = data + 3 + np;
    size_t nb = size - 3 - np;
    request(p, params, np, body, nb, packet);
    if (std::strstr(p.path, "load")) {
        request(p, nullptr, 0, nullptr, 0, packet);
        request(p, nullptr, 0, nullptr, 0, packet);
        smldsMObexHandlerDisconnect(p.path, nullptr);
        smldsMObexMmsReleaseLoad();
    }
    return 0;
}
