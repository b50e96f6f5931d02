#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>

#include <cstring>

namespace {

inline unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline const unsigned char *bytes(const char *t)
{
    return reinterpret_cast<const unsigned char *>(t ? t : "");
}

char *g_tok_cursor = nullptr;

}  // namespace

extern "C" {

uint32_t kvxStrlen(const char *text)
{
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

char *kvxStrcpy(char *dest, const char *text)
{
    return std::strcpy(dest, text ? text : "");
}

char *kvxStrcat(char *dest, const char *text)
{
    return std::strcat(dest, text ? text : "");
}

char *kvxStrncpy(char *dest, const char *text, uint32_t n)
{
    const char *s = text ? text : "";
    uint32_t i = 0;
    for (; i < n && s[i]; ++i)
        dest[i] = s[i];
    for (; i < n; ++i)
        dest[i] = 0;
    return dest;
}

char *kvxStrchr(const char *text, int c)
{
    return text ? const_cast<char *>(std::strchr(text, c)) : nullptr;
}

char *kvxStrrchr(const char *text, int c)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    for (size_t i = n; i-- > 1;)
        if (text[i] == static_cast<char>(c))
            return const_cast<char *>(text + i);
    return nullptr;
}

int kvxStrcmp(const char *a, const char *b)
{
    const unsigned char *x = bytes(a), *y = bytes(b);
    while (*x && *x == *y)
        ++x, ++y;
    return *x == *y ? 0 : (*x < *y ? -1 : 1);
}

int kvxStricmp(const char *a, const char *b)
{
    const unsigned char *x = bytes(a), *y = bytes(b);
    while (*x && fold(*x) == fold(*y))
        ++x, ++y;
    return fold(*x) - fold(*y);
}

int kvxStrncmp(const char *a, const char *b, uint32_t n)
{
    if (n == 0)
        return 0;
    const unsigned char *x = bytes(a), *y = bytes(b);
    while (--n && *x && *x == *y)
        ++x, ++y;
    return *x - *y;
}

int kvxStrnicmp(const char *a, const char *b, uint32_t n)
{
    if (n == 0)
        return 0;
    const unsigned char *x = bytes(a), *y = bytes(b);
    while (--n && *x && fold(*x) == fold(*y))
        ++x, ++y;
    return fold(*x) - fold(*y);
}

char *kvxStrstr(const char *text, const char *piece)
{
    if (!text || !piece || !*piece)
        return nullptr;
    return const_cast<char *>(std::strstr(text, piece));
}

char *kvxStristr(const char *text, const char *piece)
{
    if (!text)
        return nullptr;
    if (!piece || !*piece)
        return const_cast<char *>(text);
    size_t m = std::strlen(piece);
    for (const char *p = text; *p; ++p)
        if (kvxStrnicmp(p, piece, static_cast<uint32_t>(m)) == 0)
            return const_cast<char *>(p);
    return nullptr;
}

char *kvxStrtok(char *text, const char *delimiters)
{
    if (text)
        g_tok_cursor = text;
    if (!g_tok_cursor || !delimiters)
        return nullptr;
    char *p = g_tok_cursor + std::strspn(g_tok_cursor, delimiters);
    if (!*p) {
        g_tok_cursor = nullptr;
        return nullptr;
    }
    char *end = p + std::strcspn(p, delimiters);
    if (*end) {
        *end = 0;
        g_tok_cursor = end + 1;
    } else {
        g_tok_cursor = end;
    }
    return p;
}

void kvxStrNibbleSwap(const char *text, char *output)
{
    if (!output)
        return;
    const unsigned char *s = bytes(text);
    uint32_t i = 0;
    for (; i < 127 && s[i]; ++i)
        output[i] = static_cast<char>(((s[i] & 0x0F) << 4) | (s[i] >> 4));
    output[i] = 0;
}

int32_t kvxAtoi(const char *text)
{
    const unsigned char *p = bytes(text);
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
    // Wraps like the device's int arithmetic, without signed overflow.
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

double kvxAtof(const char *text)
{
    const char *p = text ? text : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    double value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10)
            value += (*p - '0') * scale;
    }
    return negative ? -value : value;
}

char *kvxItoa(int32_t value, char *buffer, int base)
{
    if (!buffer)
        return nullptr;
    if (base < 2 || base > 36)
        base = 10;
    char *p = buffer;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[33];
    int n = 0;
    do {
        uint32_t d = magnitude % static_cast<uint32_t>(base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<uint32_t>(base);
    } while (magnitude);
    while (n)
        *p++ = digits[--n];
    *p = 0;
    return buffer;
}

char kvxHexDigit(uint32_t value)
{
    if (value < 10)
        return static_cast<char>('0' + value);
    if (value < 16)
        return static_cast<char>('A' + value - 10);
    return '?';
}

uint8_t kvxHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return 255;
}

uint8_t kvxHexPairValue(char high, char low)
{
    if (!high || !low)
        return 0;
    return static_cast<uint8_t>(kvxHexValue(high) * 16 + kvxHexValue(low));
}

uint32_t kvxStrToUcs2(uint16_t *dest, uint32_t units, const char *text, uint32_t bytes_in)
{
    if (!dest || !text)
        return 0;
    const unsigned char *s = bytes(text);
    uint32_t i = 0;
    for (; i < bytes_in && i < units && s[i]; ++i)
        dest[i] = s[i];
    return i;
}

uint32_t kvxUtf8ToUcs2(uint16_t *dest, uint32_t units, const char *text, uint32_t bytes_in)
{
    if (!dest)
        return 0;
    uint32_t out = 0;
    if (text) {
        const unsigned char *s = bytes(text);
        uint32_t i = 0;
        while (out < units && i < bytes_in && s[i]) {
            unsigned char c = s[i];
            uint32_t need = c < 0x80 ? 1 : (c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 1));
            if (need > bytes_in - i)
                break;
            uint16_t unit;
            if (c < 0x80)
                unit = c;
            else if (c >= 0xF0)
                unit = 0x20;  // four-byte forms have no 16-bit unit
            else if (c < 0xE0)
                unit = static_cast<uint16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            else
                unit = static_cast<uint16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            dest[out++] = unit;
            i += need;
        }
    }
    dest[out] = 0;
    return out;
}

int kvxUtilUrlCheckAndSeperate(const char *url, char *host, uint32_t host_room, char *path, uint32_t path_room,
                               uint32_t *port)
{
    kvxLogLine("kvxUtilUrlCheckAndSeperate");
    if (port)
        *port = 0;
    if (!url || !host || !path || !port) {
        kvxLogLine("ERROR : Parsing error!!");
        return 0;
    }
    const char *p = url;
    if (const char *s = std::strstr(url, "http://")) {
        *port = 80;
        p = s + 7;
    } else if (const char *s2 = std::strstr(url, "https://")) {
        *port = 443;
        p = s2 + 8;
    } else if (const char *s3 = std::strstr(url, "//")) {
        p = s3 + 2;
    }
    const char *host_begin = p;
    while (*p && *p != ':' && *p != '/')
        ++p;
    const char *host_end = p;
    const char *path_begin = nullptr;
    bool ok = true;
    if (*p == ':') {
        ++p;
        const char *digits = p;
        uint32_t value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            if (value > 65535)
                ok = false;
        }
        if (*p && *p != '/')
            ok = false;  // something other than digits before the path
        if (p > digits)
            *port = value;
        else if (*port == 0)
            *port = 80;
        path_begin = *p ? p : "/";
    } else if (*p == '/') {
        path_begin = p;
    } else {
        path_begin = "/";
        if (*port == 0)
            *port = 80;
    }
    if (!ok || !path_begin) {
        kvxLogLine("ERROR : Parsing error!!");
        return 0;
    }
    size_t host_len = static_cast<size_t>(host_end - host_begin);
    size_t path_len = std::strlen(path_begin);
    if (host_len >= host_room || path_len >= path_room) {
        kvxLogLine("ERROR : Buffer Overflow");
        return 0;
    }
    std::memcpy(host, host_begin, host_len);
    host[host_len] = 0;
    std::memcpy(path, path_begin, path_len + 1);
    return 1;
}

}  // extern "C"
