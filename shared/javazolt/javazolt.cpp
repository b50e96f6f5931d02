// The companion service bridge: connection, command framing, reply
// framings by operation code, text escaping.
#include "javazolt_internal.h"

#include <javazolt/javazolt.h>
#include <android/log.h>
#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// pcsyncd's log: information lines under its tag.
#define BRIDGE_LOGI(...) ((void)__android_log_print(ANDROID_LOG_INFO, "ZOLT_MOBEX", __VA_ARGS__))

namespace {

// A number in a reply field: blanks and control characters skipped, each
// '-' flipping the sign, '+' ignored, then decimal digits (wrapping like
// 32-bit arithmetic); anything else first gives 0.
int32_t field_number(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    bool negative = false;
    for (;; ++p) {
        if (*p >= 1 && *p <= 32)
            continue;
        if (*p == '-') {
            negative = !negative;
            continue;
        }
        if (*p == '+')
            continue;
        break;
    }
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

int g_socket = -1;
int g_reconnect = 0;
int32_t g_timeout_ms = -1;  // -1: not read from the property yet

// Bytes received but not yet consumed by a field reader; they belong to
// the connection and go when it closes.
uint8_t g_pending[4096];
size_t g_pending_at = 0, g_pending_end = 0;

// Fields longer than this end the call (the app never sends them; a
// broken one must not exhaust memory).
constexpr uint32_t kMaxFieldBytes = 16u << 20;
constexpr uint32_t kMaxBinaryBytes = 64u << 20;
constexpr size_t kBinaryChunk = 61440;

enum class ReadEnd { kOk, kEndOfStream, kTimeout, kTooLong };

void close_socket()
{
    if (g_socket >= 0) {
        if (close(g_socket) != 0)
            BRIDGE_LOGI("close error");
        else
            BRIDGE_LOGI("socket(%d) close", g_socket);
    }
    g_socket = -1;
    g_pending_at = g_pending_end = 0;
}

int32_t read_timeout()
{
    if (g_timeout_ms < 0) {
        char value[PROPERTY_VALUE_MAX];
        property_get("persist.pcsync.bridge_timeout_ms", value, "60000");
        int32_t v = field_number(value);
        g_timeout_ms = v < 0 ? 60000 : v;
    }
    return g_timeout_ms;
}

// Waits for bytes and receives up to room of them; kOk with n > 0.
ReadEnd receive(void *into, size_t room, size_t *n)
{
    *n = 0;
    if (g_socket < 0)
        return ReadEnd::kEndOfStream;
    int32_t timeout = read_timeout();
    for (;;) {
        struct pollfd p = {g_socket, POLLIN, 0};
        int ready = poll(&p, 1, timeout > 0 ? timeout : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return ReadEnd::kTimeout;
        if (ready < 0)
            return ReadEnd::kEndOfStream;
        ssize_t got = recv(g_socket, into, room, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            close_socket();  // the next command connects again
            return ReadEnd::kEndOfStream;
        }
        *n = static_cast<size_t>(got);
        return ReadEnd::kOk;
    }
}

ReadEnd next_byte(uint8_t *c)
{
    if (g_pending_at == g_pending_end) {
        size_t n = 0;
        ReadEnd e = receive(g_pending, sizeof(g_pending), &n);
        if (e != ReadEnd::kOk)
            return e;
        g_pending_at = 0;
        g_pending_end = n;
    }
    *c = g_pending[g_pending_at++];
    return ReadEnd::kOk;
}

// A field under assembly, kept zero-terminated. Stored fields are handed
// to the result record, which frees them with free().
struct Field {
    char *data = nullptr;
    uint32_t n = 0, cap = 0;
    ~Field() { std::free(data); }
    bool append(uint8_t c)
    {
        if (n + 2 > cap) {
            uint32_t grown = cap ? cap * 2 : 256;
            auto *p = static_cast<char *>(std::realloc(data, grown));
            if (!p)
                return false;
            data = p;
            cap = grown;
        }
        data[n++] = static_cast<char>(c);
        data[n] = 0;
        return true;
    }
    uint32_t size() const { return n; }
    void cut_end(uint32_t k)
    {
        n -= k;
        data[n] = 0;
    }
    char *take()
    {
        char *text = data;
        data = nullptr;
        n = cap = 0;
        return text;
    }
};

// Reads a field ended by the byte sequence end (not stored). Returns the
// text, or null when nothing was read before the stream ended; *end says
// why the read stopped.
char *read_until(const char *terminator, size_t tlen, uint32_t *length, ReadEnd *end)
{
    Field f;
    *length = 0;
    bool any = false;
    for (;;) {
        uint8_t c;
        ReadEnd e = next_byte(&c);
        if (e != ReadEnd::kOk) {
            *end = e;
            if (e == ReadEnd::kTimeout || !any)
                return nullptr;
            break;
        }
        any = true;
        if (!f.append(c) || f.size() > kMaxFieldBytes + tlen) {
            *end = ReadEnd::kTooLong;
            return nullptr;
        }
        uint32_t n = f.size();
        if (n >= tlen && std::memcmp(f.data + n - tlen, terminator, tlen) == 0) {
            f.cut_end(static_cast<uint32_t>(tlen));
            *end = ReadEnd::kOk;
            break;
        }
    }
    *length = f.size();
    return f.take();
}

char *read_binary(uint32_t n, uint32_t *length, ReadEnd *end)
{
    *length = 0;
    *end = ReadEnd::kOk;
    char *data = static_cast<char *>(std::calloc(1, static_cast<size_t>(n) + 1));
    if (!data) {
        *end = ReadEnd::kTooLong;
        return nullptr;
    }
    uint32_t got = 0;
    size_t buffered = g_pending_end - g_pending_at;
    if (buffered) {
        size_t take = buffered < n ? buffered : n;
        std::memcpy(data, g_pending + g_pending_at, take);
        g_pending_at += take;
        got = static_cast<uint32_t>(take);
    }
    while (got < n) {
        size_t want = n - got < kBinaryChunk ? n - got : kBinaryChunk;
        size_t r = 0;
        ReadEnd e = receive(data + got, want, &r);
        if (e != ReadEnd::kOk) {
            *end = e;
            break;
        }
        BRIDGE_LOGI("###### readByte SIZE : %d", static_cast<int>(r));
        got += static_cast<uint32_t>(r);
    }
    if (got == 0 || *end == ReadEnd::kTimeout) {
        std::free(data);
        return nullptr;
    }
    *length = n;
    return data;
}

enum class Framing { kLines, kBlock, kBinary, kRecord9, kRecord35 };

Framing framing_of(int code)
{
    switch (code) {
    case 70: case 75: case 80: case 83: case 90: case 100: case 110: case 140:
    case 150: case 155: case 162: case 201: case 437:
        return Framing::kBlock;
    case 450: case 451: case 452: case 453:
        return Framing::kBinary;
    case 131: case 132: case 133: case 134: case 135: case 138:
        return Framing::kRecord9;
    case 471: case 472: case 473: case 474: case 475: case 478: case 485:
        return Framing::kRecord35;
    default:
        return Framing::kLines;
    }
}

void store(JavazoltResult *r, uint32_t slot, char *text, uint32_t length)
{
    r->texts[slot] = text;
    r->lengths[slot] = text ? length : 0;
    r->count = slot + 1;
}

// Reads the reply; 0, or -2 for an overflow, a stall or a field too long.
int read_reply(int code, JavazoltResult *r)
{
    ReadEnd end;
    uint32_t len;
    char *status = read_until("\n", 1, &len, &end);
    store(r, 0, status, len);
    bool quiet_status = (code == 478 || code == 485) && status && status[0] == '5';
    if (status && !quiet_status)
        BRIDGE_LOGI("java receive data : (%u bytes)", len);
    if (end == ReadEnd::kTimeout || end == ReadEnd::kTooLong)
        return JAVAZOLT_ERR_CONNECT;

    switch (framing_of(code)) {
    case Framing::kBlock: {
        char *text = read_until("\n.\n", 3, &len, &end);
        store(r, 1, text, len);
        break;
    }
    case Framing::kBinary: {
        int32_t n = status ? field_number(status) : 0;
        if (n > 0 && static_cast<uint32_t>(n) > kMaxBinaryBytes)
            return JAVAZOLT_ERR_CONNECT;
        r->count = 2;
        if (n > 0) {
            char *data = read_binary(static_cast<uint32_t>(n), &len, &end);
            store(r, 1, data, len);
        }
        break;
    }
    case Framing::kRecord9:
    case Framing::kRecord35: {
        if (quiet_status)
            break;
        uint32_t last = framing_of(code) == Framing::kRecord9 ? 9 : 35;
        for (uint32_t slot = 1; slot <= last; ++slot) {
            char *text = read_until("\r\r\n", 3, &len, &end);
            store(r, slot, text, len);
            if (!text || end != ReadEnd::kOk)
                break;
        }
        break;
    }
    case Framing::kLines:
        for (uint32_t slot = 1; slot < JAVAZOLT_MAX_FIELDS; ++slot) {
            char *text = read_until("\n", 1, &len, &end);
            if (text && std::strcmp(text, ".") == 0 && end == ReadEnd::kOk) {
                std::free(text);
                store(r, slot, nullptr, 0);
                return 0;
            }
            store(r, slot, text, len);
            if (!text)
                break;
            BRIDGE_LOGI("java receive data : (%u bytes)", len);
            if (end != ReadEnd::kOk)
                break;
            if (slot == JAVAZOLT_MAX_FIELDS - 1) {
                BRIDGE_LOGI("[android_javazolt_connect]  Reconnect !!!");
                g_reconnect = 1;
                return JAVAZOLT_ERR_CONNECT;
            }
        }
        break;
    }
    if (end == ReadEnd::kTimeout || end == ReadEnd::kTooLong)
        return JAVAZOLT_ERR_CONNECT;
    return 0;
}

// Sends all bytes; a short send is continued to the end.
bool send_all(const void *data, size_t length)
{
    if (g_socket < 0)
        return false;
    const char *p = static_cast<const char *>(data);
    while (length) {
        ssize_t n = send(g_socket, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Bytes that arrived after the last reply ended (an app answering more
// than its framing) would be read as the next reply: drop them. A peer
// that closed meanwhile is noticed here, and the command connects anew.
void drop_stale_bytes()
{
    g_pending_at = g_pending_end = 0;
    while (g_socket >= 0) {
        uint8_t scratch[4096];
        ssize_t n = recv(g_socket, scratch, sizeof(scratch), MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            close_socket();
        break;
    }
}

int command(int code, const char *text, const void *body, uint32_t body_length, JavazoltResult *r)
{
    // The framing ends a command at "\r\n\n": an argument holding it would
    // smuggle a second command to the app.
    // The media refresh alone ends with "\n\n".
    const char *end_mark = code == 204 ? "\n\n" : "\r\n\n";
    if (!text || code < 0 || code > 999 || std::strstr(text, "\r\n\n") || std::strstr(text, end_mark))
        return JAVAZOLT_ERR_ARGS;
    BRIDGE_LOGI("[android_javazolt_cmd] %d", code);

    drop_stale_bytes();
    if (g_socket < 0) {
        g_socket = android_javazolt_connect();
        BRIDGE_LOGI("[android_javazolt_connect] ### %d ###", g_socket);
    } else if (g_reconnect == 1) {
        close_socket();
        g_socket = android_javazolt_connect();
        BRIDGE_LOGI("[android_javazolt_connect] Reconnect ### %d ### ", g_socket);
        g_reconnect = 0;
    }
    if (g_socket < 0)
        return JAVAZOLT_ERR_CONNECT;

    size_t text_length = std::strlen(text);
    char *line = static_cast<char *>(std::malloc(text_length + 3 + 3 + 1));
    if (!line)
        return JAVAZOLT_ERR_SEND;
    int n = std::snprintf(line, text_length + 7, "%03d%s%s", code, text, end_mark);
    bool sent = n > 0 && send_all(line, static_cast<size_t>(n));
    if (!sent) {
        BRIDGE_LOGI(" reconnect once ### %d ### ", g_socket);
        close_socket();
        g_socket = android_javazolt_connect();
        if (g_socket < 0) {
            std::free(line);
            return JAVAZOLT_ERR_CONNECT;
        }
        sent = send_all(line, static_cast<size_t>(n));
    }
    std::free(line);
    if (!sent) {
        close_socket();
        return JAVAZOLT_ERR_SEND;
    }
    if (body && body_length && !send_all(body, body_length)) {
        close_socket();
        return JAVAZOLT_ERR_BODY;
    }
    int result = read_reply(code, r);
    if (result != 0) {
        // A stalled, overlong or overflowing reply leaves the stream out of
        // step: the next command starts on a new connection.
        if (!g_reconnect)
            close_socket();
        return result;
    }
    return 0;
}

}  // namespace

int javazolt_read_reply_from(int fd, int code, JavazoltResult *result)
{
    int saved_socket = g_socket, saved_reconnect = g_reconnect;
    g_socket = dup(fd);
    g_pending_at = g_pending_end = 0;
    std::memset(result, 0, sizeof(*result));
    int r = read_reply(code, result);
    close_socket();
    g_socket = saved_socket;
    g_reconnect = saved_reconnect;
    return r;
}

extern "C" {

int android_javazolt_connect(void)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        BRIDGE_LOGI("[android_javazolt_connect]socket Create error");
        return -1;
    }
    struct sockaddr_un addr;
    socklen_t length = 0;
    if (std::strlen(JAVAZOLT_SOCKET_PATH) > 106 || sandbox_unix_address(JAVAZOLT_SOCKET_PATH, &addr, &length) != 0 ||
        connect(fd, reinterpret_cast<struct sockaddr *>(&addr), length) != 0) {
        BRIDGE_LOGI("[android_javazolt_connect] Could not connect");
        close(fd);
        return -1;
    }
    return fd;
}

int android_javazolt_cmd(int code, const char *text, const void *body, uint32_t body_length, JavazoltResult *result)
{
    if (!result)
        return JAVAZOLT_ERR_ARGS;
    std::memset(result, 0, sizeof(*result));
    int r = command(code, text, body, body_length, result);
    if (r == 0) {
        BRIDGE_LOGI("[android_javazolt_cmd] result=%d par-cnt:%u", 0, result->count);
        return 0;
    }
    // Fields are personal data: the status code is shown, values only by length.
    if (result->count > 0 && result->texts[0])
        BRIDGE_LOGI("[android_javazolt_cmd] cmd result[0]=%.16s", result->texts[0]);
    if (result->count > 1 && result->texts[1])
        BRIDGE_LOGI("[android_javazolt_cmd] cmd result[1]=(%u bytes)", result->lengths[1]);
    BRIDGE_LOGI("[android_javazolt_cmd] result=%d par-cnt:%u", r, result->count);
    return r;
}

void kvxJavaResultFree(JavazoltResult *result)
{
    if (!result)
        return;
    uint32_t n = result->count > JAVAZOLT_MAX_FIELDS ? JAVAZOLT_MAX_FIELDS : result->count;
    for (uint32_t i = 0; i < n; ++i) {
        std::free(result->texts[i]);
        result->texts[i] = nullptr;
        result->lengths[i] = 0;
    }
    result->count = 0;
}

void kvxJavaEscape(char *text)
{
    for (char *p = text; p && *p; ++p) {
        if (*p == ',')
            *p = 0x01;
        else if (*p == '\n')
            *p = 0x02;
    }
}

void kvxJavaUnescape(char *text)
{
    for (char *p = text; p && *p; ++p) {
        if (*p == 0x01)
            *p = ',';
        else if (*p == 0x02)
            *p = '\r';
    }
}

int javazolt_adopt_socket(int fd)
{
    if (fd >= 0) {
        close_socket();
        g_socket = fd;
    }
    return g_socket;
}

void android_javazolt_close(void)
{
    close_socket();
    g_reconnect = 0;
}

int android_javazolt_socket(void)
{
    return g_socket;
}

void android_javazolt_set_read_timeout_ms(int32_t ms)
{
    g_timeout_ms = ms < 0 ? 0 : ms;
}

int32_t android_javazolt_read_timeout_ms(void)
{
    return read_timeout();
}

}  // extern "C"
