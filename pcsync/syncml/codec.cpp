// SyncML credentials and the base64 and quoted-printable codecs.
#include <pcsync/sml_codec.h>

#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kSkip = 128;

// Base64 of bytes as a new text, or none when out of memory.
char *b64(const uint8_t *data, uint32_t length)
{
    char *text = nullptr;
    return kvxBase64Encode(data, length, &text) ? text : nullptr;
}

// B64(MD5(bytes)) as a new text.
char *b64_md5(const void *data, uint32_t length)
{
    uint8_t digest[16];
    kvxMd5(data, length, digest);
    return b64(digest, 16);
}

// The concatenation of the pieces, with ':' between them, as bytes.
struct Joined {
    uint8_t *data = nullptr;
    uint32_t length = 0;
};

Joined join(const void *const *pieces, const uint32_t *lengths, int count)
{
    Joined j;
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += lengths[i] + (i ? 1 : 0);
    if (total > 0xFFFFFFF0u)
        return j;
    j.data = static_cast<uint8_t *>(kvxMemAlloc(size_t(total) + 1));
    if (!j.data)
        return j;
    uint32_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (i)
            j.data[at++] = ':';
        if (lengths[i])
            std::memcpy(j.data + at, pieces[i], lengths[i]);
        at += lengths[i];
    }
    j.data[at] = 0;
    j.length = at;
    return j;
}

int hex_half(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0xF;
}

}  // namespace

extern "C" {

char *kvxAuthMakeDigestMD5(int type, const char *user, const char *password, const uint8_t *nonce,
                           uint32_t nonce_length, const uint8_t *body, uint32_t body_length)
{
    if (type < SML_AUTH_BASIC || type > SML_AUTH_MAC)
        return nullptr;
    if (type == SML_AUTH_BASIC && (!user || !password)) {
        kvxLogLine("[SMLAUTH] Error kvxAuthMakeDigestMD5 : pUserName or pPassword is NULL ");
        return nullptr;
    }
    if (type != SML_AUTH_BASIC &&
        (!user || !password || !nonce || nonce_length == 0 ||
         (type == SML_AUTH_MAC && (!body || body_length == 0)))) {
        kvxLogLine("[SMLAUTH] Error kvxAuthMakeDigestMD5 : pUserName or pPassword or pNonce or  is NULL ");
        return nullptr;
    }
    const void *up[2] = {user, password};
    uint32_t up_len[2] = {uint32_t(std::strlen(user)), uint32_t(std::strlen(password))};
    Joined user_pass = join(up, up_len, 2);
    if (!user_pass.data)
        return nullptr;
    if (type == SML_AUTH_BASIC) {
        char *cred = b64(user_pass.data, user_pass.length);
        kvxMemFree(user_pass.data);
        return cred;
    }
    char *h1 = b64_md5(user_pass.data, user_pass.length);
    kvxMemFree(user_pass.data);
    char *h2 = type == SML_AUTH_MAC ? b64_md5(body, body_length) : nullptr;
    char *cred = nullptr;
    if (h1 && (type == SML_AUTH_MD5 || h2)) {
        const void *parts[3] = {h1, nonce, h2};
        uint32_t lengths[3] = {uint32_t(std::strlen(h1)), nonce_length, h2 ? uint32_t(std::strlen(h2)) : 0};
        Joined all = join(parts, lengths, type == SML_AUTH_MAC ? 3 : 2);
        if (all.data) {
            cred = b64_md5(all.data, all.length);
            kvxMemFree(all.data);
        }
    }
    kvxMemFree(h1);
    kvxMemFree(h2);
    return cred;
}

int kvxBase64Encode(const uint8_t *data, uint32_t length, char **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!data) {
        kvxLogLine("ERROR : NULL point");
        return 0;
    }
    uint64_t size = (uint64_t(length) + 2) / 3 * 4;
    if (size >= 0xFFFFFFFFu)
        return 0;
    char *text = static_cast<char *>(kvxMemAlloc(size_t(size) + 1));
    if (!text)
        return 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < length; i += 3) {
        uint32_t left = length - i;
        uint32_t group = uint32_t(data[i]) << 16 | (left > 1 ? uint32_t(data[i + 1]) << 8 : 0) |
                         (left > 2 ? data[i + 2] : 0);
        text[at++] = kAlphabet[(group >> 18) & 63];
        text[at++] = kAlphabet[(group >> 12) & 63];
        text[at++] = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text[at++] = left > 2 ? kAlphabet[group & 63] : '=';
    }
    text[at] = 0;
    *out = text;
    return 1;
}

int kvxBase64Decode(const char *text, uint8_t **out, uint32_t *out_length)
{
    if (!text) {
        kvxLogLine("WARNING : NULL point");
        return 0;
    }
    if (!out) {
        kvxLogLine("ERROR : szOut is NULL");
        return 1;
    }
    uint8_t reverse[256];
    std::memset(reverse, kSkip, sizeof reverse);
    for (int i = 0; i < 64; ++i)
        reverse[uint8_t(kAlphabet[i])] = uint8_t(i);
    size_t n = std::strlen(text);
    // Room for a trailing partial group as well as whole ones.
    uint8_t *data = static_cast<uint8_t *>(kvxMemAlloc(n / 4 * 3 + 3));
    *out = data;
    if (out_length)
        *out_length = 0;
    if (!data)
        return 0;
    uint32_t at = 0, group = 0;
    int symbols = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c == '=')
            break;
        if (reverse[c] == kSkip)
            continue;
        group = group << 6 | reverse[c];
        if (++symbols == 4) {
            data[at++] = uint8_t(group >> 16);
            data[at++] = uint8_t(group >> 8);
            data[at++] = uint8_t(group);
            group = 0;
            symbols = 0;
        }
    }
    // A group cut short, by "=" or by the end of the text, keeps its whole bytes.
    if (symbols == 1) {
        kvxLogPrintf("ERROR : ns > 0  ns=%d", symbols);
    } else if (symbols == 2) {
        data[at++] = uint8_t(group >> 4);
    } else if (symbols == 3) {
        data[at++] = uint8_t(group >> 10);
        data[at++] = uint8_t(group >> 2);
    }
    data[at] = 0;
    if (out_length)
        *out_length = at;
    return 1;
}

int kvxQuotedPrintableDecode(const char *text, char **out, uint32_t *out_length)
{
    if (!text)
        return 4098;
    size_t n = std::strlen(text);
    char *decoded = static_cast<char *>(kvxMemAlloc(n + 1));
    if (out)
        *out = decoded;
    if (out_length)
        *out_length = 0;
    if (!decoded)
        return 4098;
    uint32_t at = 0;
    size_t i = 0;
    while (i < n) {
        char c = text[i];
        if (c != '=') {
            decoded[at++] = c;
            ++i;
            continue;
        }
        if (i + 2 < n && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 3;
            while (i < n && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            continue;
        }
        if (i + 2 >= n) {
            // "=" in one of the last two places: kept as it stands.
            while (i < n)
                decoded[at++] = text[i++];
            break;
        }
        decoded[at++] = char(hex_half(text[i + 1]) << 4 | hex_half(text[i + 2]));
        i += 3;
    }
    decoded[at] = 0;
    if (out_length)
        *out_length = at;
    if (!out)
        kvxMemFree(decoded);
    return 0;
}

}  // extern "C"
