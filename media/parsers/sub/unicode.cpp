// String helpers for 16- and 32-bit units and the UTF conversions.
#include <vornff/ssub_unicode.h>

namespace {

int enc_len(uint32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0;
    if (c <= 0xFFFF)
        return 3;
    if (c <= 0x10FFFF)
        return 4;
    return 0;
}

uint8_t *enc(uint32_t c, uint8_t *d)
{
    switch (enc_len(c)) {
    case 1: *d++ = static_cast<uint8_t>(c); break;
    case 2:
        *d++ = static_cast<uint8_t>(0xC0 | (c >> 6));
        *d++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        break;
    case 3:
        *d++ = static_cast<uint8_t>(0xE0 | (c >> 12));
        *d++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *d++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        break;
    case 4:
        *d++ = static_cast<uint8_t>(0xF0 | (c >> 18));
        *d++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        *d++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *d++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        break;
    default: break;
    }
    return d;
}

// Continuation bytes of a lead byte: the one bits after the top bit.
int cont_count(uint8_t b)
{
    if (b < 0x80)
        return 0;
    int n = 0;
    for (uint8_t m = 0x40; m && (b & m); m >>= 1)
        n++;
    return n;
}

// Code point at s[i], by the lead-byte rule; a sequence running past len
// stops at len. *adv is the bytes taken.
uint32_t decode(const uint8_t *s, int32_t len, int32_t i, int32_t *adv)
{
    const uint8_t b = s[i];
    const int n = cont_count(b);
    if (n == 0) {
        *adv = 1;
        return b;
    }
    uint32_t c = b & (0x3F >> n);
    int k = 0;
    for (; k < n && i + 1 + k < len; k++)
        c = (c << 6) | (s[i + 1 + k] & 0x3F);
    *adv = 1 + k;
    return c;
}

} // namespace

extern "C" {

int32_t strlen16(const uint16_t *s)
{
    int32_t n = 0;
    while (s[n])
        n++;
    return n;
}

int32_t strnlen16(const uint16_t *s, int32_t n)
{
    int32_t i = 0;
    while (i < n && s[i])
        i++;
    return i;
}

int32_t strlen32(const uint32_t *s)
{
    int32_t n = 0;
    while (s[n])
        n++;
    return n;
}

int32_t strnlen32(const uint32_t *s, int32_t n)
{
    int32_t i = 0;
    while (i < n && s[i])
        i++;
    return i;
}

int32_t strcmp16(const uint16_t *a, const uint16_t *b)
{
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
}

int32_t strncmp16(const uint16_t *a, const uint16_t *b, int32_t n)
{
    if (n <= 0)
        return 0;
    while (--n > 0 && *a && *a == *b) {
        a++;
        b++;
    }
    return static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
}

int32_t strzcmp16(const uint16_t *a, int32_t a_len, const uint16_t *b, int32_t b_len)
{
    const int32_t m = a_len < b_len ? a_len : b_len;
    for (int32_t i = 0; i < m; i++)
        if (a[i] != b[i])
            return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
    if (a_len < b_len)
        return -static_cast<int32_t>(b[m]);
    if (a_len > b_len)
        return static_cast<int32_t>(a[m]);
    return 0;
}

uint16_t *strcpy16(uint16_t *dst, const uint16_t *src)
{
    uint16_t *d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

uint16_t *strncpy16(uint16_t *dst, const uint16_t *src, int32_t n)
{
    int32_t i = 0;
    while (i < n) {
        dst[i] = src[i];
        i++;
        if (!src[i - 1])
            break;
    }
    dst[i] = 0;
    return dst;
}

int32_t utf8_length(const char *str)
{
    const auto *s = reinterpret_cast<const uint8_t *>(str);
    int32_t i = 0;
    while (s[i]) {
        const uint8_t b = s[i];
        if ((b & 0xC0) == 0x80)
            return -1;
        const int n = cont_count(b);
        if (n > 3)
            return -1;
        uint32_t c = b & (0x3F >> n);
        for (int k = 1; k <= n; k++) {
            if ((s[i + k] & 0xC0) != 0x80)
                return -1;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (c > 0x10FFFF)
            return -1;
        i += 1 + n;
    }
    return i;
}

int32_t utf8_to_utf16_length(const uint8_t *s, int32_t len)
{
    if (!s)
        return 0;
    int32_t units = 0;
    int32_t i = 0;
    while (i < len) {
        const int n = cont_count(s[i]);
        if (i + 1 + n > len)
            return -1;
        int32_t adv;
        const uint32_t c = decode(s, len, i, &adv);
        units += c > 0xFFFF ? 2 : 1;
        i += adv;
    }
    return units;
}

const uint8_t *utf8_to_utf16(const uint8_t *s, int32_t len, uint16_t *dst)
{
    if (!s || !dst)
        return s;
    int32_t i = 0;
    while (i < len) {
        int32_t adv;
        const uint32_t c = decode(s, len, i, &adv);
        if (c > 0xFFFF) {
            *dst++ = static_cast<uint16_t>(0xD7C0 + (c >> 10));
            *dst++ = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
        } else {
            *dst++ = static_cast<uint16_t>(c);
        }
        i += adv;
    }
    *dst = 0;
    return s + i;
}

int32_t utf8_to_utf32_length(const uint8_t *s, int32_t len)
{
    if (!s || len <= 0)
        return 0;
    int32_t n = 0;
    int32_t i = 0;
    while (i < len) {
        i += 1 + cont_count(s[i]);
        n++;
    }
    return n;
}

const uint8_t *utf8_to_utf32(const uint8_t *s, int32_t len, uint32_t *dst)
{
    if (!s || !dst || len <= 0)
        return s;
    int32_t i = 0;
    while (i < len) {
        int32_t adv;
        *dst++ = decode(s, len, i, &adv);
        i += adv;
    }
    *dst = 0;
    return s + i;
}

int32_t utf32_from_utf8_at(const uint8_t *s, int32_t len, int32_t index, int32_t *next)
{
    if (!s || index < 0 || index >= len)
        return -1;
    int32_t adv;
    const uint32_t c = decode(s, len, index, &adv);
    if (next)
        *next = index + adv;
    return static_cast<int32_t>(c);
}

int32_t utf32_to_utf8_length(const uint32_t *s, int32_t count)
{
    if (!s || count <= 0)
        return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++)
        n += enc_len(s[i]);
    return n;
}

const uint32_t *utf32_to_utf8(const uint32_t *s, int32_t count, uint8_t *dst)
{
    if (!s || !dst || count <= 0)
        return s;
    for (int32_t i = 0; i < count; i++)
        dst = enc(s[i], dst);
    *dst = 0;
    return s + count;
}

int32_t utf16_to_utf8_length(const uint16_t *s, int32_t count)
{
    if (!s || count <= 0)
        return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            n += 4;
            i++;
        } else {
            n += enc_len(u);
        }
    }
    return n;
}

const uint16_t *utf16_to_utf8(uint16_t *s, int32_t count, uint8_t *dst, int32_t big_endian)
{
    if (!s || !dst || count <= 0)
        return s;
    if (big_endian == 1)
        for (int32_t i = 0; i < count; i++)
            s[i] = static_cast<uint16_t>((s[i] >> 8) | (s[i] << 8));
    int32_t i = 0;
    while (i < count) {
        uint32_t c = s[i++];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate pairs with the next unit (when there is one).
            if (i < count && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
                c = (((c - 0xD800) << 10) | (s[i] - 0xDC00u)) + 0x10000;
                i++;
            } else {
                continue;
            }
        }
        dst = enc(c, dst);
    }
    *dst = 0;
    return s + i;
}

} // extern "C"
