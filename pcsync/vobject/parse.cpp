// vObject line parsing and value decoding: the property list, encodings,
// character sets, escapes and tokens.
#include "vitem_internal.h"

#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>
#include <pcsync/sml_codec.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct TagName {
    const char *name;
    int32_t id;
};

// Searched in this order.
constexpr TagName kTags[] = {
    {"BEGIN", VITEM_TAG_BEGIN},         {"END", VITEM_TAG_END},
    {"SUMMARY", VITEM_TAG_SUMMARY},     {"DTSTART", VITEM_TAG_DTSTART},
    {"DTEND", VITEM_TAG_DTEND},         {"RRULE", VITEM_TAG_RRULE},
    {"DALARM", VITEM_TAG_DALARM},       {"AALARM", VITEM_TAG_AALARM},
    {"CATEGORIES", VITEM_TAG_CATEGORIES}, {"LOCATION", VITEM_TAG_LOCATION},
    {"DESCRIPTION", VITEM_TAG_DESCRIPTION}, {"PRIORITY", VITEM_TAG_PRIORITY},
    {"STATUS", VITEM_TAG_STATUS},       {"DUE", VITEM_TAG_DUE},
    {"CLASS", VITEM_TAG_CLASS},         {"ATTENDEE", VITEM_TAG_ATTENDEE},
    {"X-ALLDAY", VITEM_TAG_X_ALLDAY},
};

int32_t tag_of(const char *name, size_t length)
{
    for (const auto &t : kTags)
        if (std::strlen(t.name) == length && kvxStrnicmp(name, t.name, uint32_t(length)) == 0)
            return t.id;
    return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Compacts one line starting at p in place; returns where the next starts.
// *colon is set to the value's start when the line has one.
char *scan_line(char *p, char **colon)
{
    char *r = p, *w = p;
    bool qp = false;
    *colon = nullptr;
    while (*r) {
        char c = *r;
        if (c == '\r' && r[1] == '\n' && is_blank(r[2])) {
            r += 3;
            continue;
        }
        if ((c == '\r' || c == '\n') && is_blank(r[1])) {
            r += 2;
            continue;
        }
        if (qp && *colon && c == '=' && (r[1] == '\r' || r[1] == '\n')) {
            r += (r[1] == '\r' && r[2] == '\n') ? 3 : 2;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++r;
            break;
        }
        if (!*colon && c == ':') {
            *w++ = 0;
            *colon = w;
            qp = std::strstr(p, "QUOTED-PRINTABLE") != nullptr;
            ++r;
            continue;
        }
        *w++ = *r++;
    }
    *w = 0;
    return r;
}

bool lead_byte(uint8_t b)
{
    return b == 0x81 || b == 0x83 || b == 0x84 || b == 0x87 || (b >= 0x89 && b <= 0x9F) ||
           (b >= 0xE0 && b <= 0xEA) || b == 0xED || b == 0xEE || b == 0xFA || b == 0xFB;
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

int smldsIsEscapeCharIsEscape(const char *start, const char *backslash, int32_t charset, int32_t encoding)
{
    if (backslash == start || charset != VITEM_CS_SHIFT_JIS)
        return 1;
    uint8_t before = uint8_t(backslash[-1]);
    if (encoding == VITEM_ENC_QP && backslash - start >= 3 && backslash[-3] == '=' && hex_digit(backslash[-2]) &&
        hex_digit(backslash[-1]))
        before = kvxHexPairValue(backslash[-2], backslash[-1]);
    return (before == 0 || lead_byte(before)) ? 0 : 1;
}

size_t smldsDecodeEscape(char *text, size_t length, int32_t charset, int32_t encoding)
{
    std::string original(text, length);
    const char *start = original.c_str();
    size_t w = 0;
    for (size_t i = 0; i < length; ++i) {
        if (start[i] == '\\' && smldsIsEscapeCharIsEscape(start, start + i, charset, encoding)) {
            if (i + 1 < length)
                text[w++] = start[++i];
            continue;
        }
        text[w++] = start[i];
    }
    text[w] = 0;
    return w;
}

const char *smldsVItemGetToken(const char *text, const char *delimiters, std::string *dest, bool step_over,
                               int32_t charset, int32_t encoding)
{
    if (!text)
        return nullptr;
    dest->clear();
    const char *p = text;
    while (*p) {
        if (*p == '\\' && p[1] && smldsIsEscapeCharIsEscape(text, p, charset, encoding)) {
            dest->push_back(p[0]);
            dest->push_back(p[1]);
            p += 2;
            continue;
        }
        if (std::strchr(delimiters, *p))
            break;
        dest->push_back(*p++);
    }
    if (!*p)
        return dest->empty() && p == text ? nullptr : p;
    ++p;
    if (step_over)
        while (*p && std::strchr(delimiters, *p))
            ++p;
    return p;
}

int32_t smldsDecodingValue(const char *source, size_t length, uint16_t *dest, size_t dest_length, int32_t encoding,
                           int32_t charset, int32_t default_charset)
{
    std::string work(source, length);
    if (charset == VITEM_CS_NONE)
        charset = default_charset;
    size_t n = smldsDecodeEscape(work.data(), length, charset, encoding);
    work.resize(n);
    std::string decoded;
    if (encoding == VITEM_ENC_BASE64 || encoding == VITEM_ENC_QP) {
        uint8_t *bytes = nullptr;
        char *text = nullptr;
        uint32_t got = 0;
        bool ok = encoding == VITEM_ENC_BASE64 ? kvxBase64Decode(work.c_str(), &bytes, &got) == 1
                                               : kvxQuotedPrintableDecode(work.c_str(), &text, &got) == 0;
        const char *from = encoding == VITEM_ENC_BASE64 ? reinterpret_cast<char *>(bytes) : text;
        if (ok && from)
            decoded.assign(from, got);
        kvxMemFree(bytes);
        kvxMemFree(text);
        if (!ok)
            return SML_VITEM_DECODE_FAILED;
    } else {
        decoded = work;
    }
    uint32_t room = uint32_t(dest_length);
    if (charset == VITEM_CS_ISO_8859_1) {
        kvxStrToUcs2(dest, room, decoded.data(), uint32_t(decoded.size()));
    } else if (charset == VITEM_CS_UTF8) {
        kvxUtf8ToUcs2(dest, room, decoded.data(), uint32_t(decoded.size()));
    } else {
        std::memcpy(dest, decoded.data(), decoded.size() < dest_length ? decoded.size() : dest_length);
    }
    return 0;
}

extern "C" {

int32_t smldsVItemGetEncodingType(const char *nameAndParams)
{
    if (!nameAndParams)
        return VITEM_ENC_NONE;
    if (kvxStristr(nameAndParams, "QUOTED-PRINTABLE"))
        return VITEM_ENC_QP;
    if (kvxStristr(nameAndParams, "BASE64"))
        return VITEM_ENC_BASE64;
    if (kvxStristr(nameAndParams, "7BIT"))
        return VITEM_ENC_7BIT;
    if (kvxStristr(nameAndParams, "8BIT"))
        return VITEM_ENC_8BIT;
    return VITEM_ENC_NONE;
}

int32_t smldsVItemGetCharset(const char *nameAndParams)
{
    static const struct {
        const char *name;
        int32_t code;
    } sets[] = {{"UTF-8", VITEM_CS_UTF8},       {"ISO-8859-1", VITEM_CS_ISO_8859_1}, {"ASCII", VITEM_CS_ASCII},
                {"UTF-7", VITEM_CS_UTF7},       {"UCS2", VITEM_CS_UCS2},             {"SHIFT_JIS", VITEM_CS_SHIFT_JIS},
                {"CHARSET", VITEM_CS_OTHER}};
    if (!nameAndParams)
        return VITEM_CS_NONE;
    for (const auto &s : sets)
        if (kvxStristr(nameAndParams, s.name))
            return s.code;
    return VITEM_CS_NONE;
}

kvxList *smldsVItemGetList(char *text)
{
    kvxList *list = nullptr;
    if (!text || kvxListCreate(&list, nullptr) != 0)
        return nullptr;
    char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            break;
        char *line = p, *value = nullptr;
        p = scan_line(line, &value);
        if (!value)
            continue;
        size_t name_length = std::strcspn(line, "; ");
        int32_t tag = tag_of(line, name_length);
        if (!tag) {
            kvxLogLineFormat("[smldsVItemGetList]Discard by not supported tag[%s]\n", line);
            continue;
        }
        auto *property = static_cast<VItemProperty *>(kvxMemAlloc(sizeof(VItemProperty)));
        if (!property)
            break;
        property->tag = tag;
        property->nameAndParams = line;
        property->value = value;
        if (kvxListAppend(list, property) != 0) {
            kvxMemFree(property);
            break;
        }
    }
    return list;
}

void smldsVItemFreeList(kvxList *list)
{
    if (list)
        kvxListDestroy(list, nullptr);
}

int32_t smldsVItemGetString(const VItemProperty *property, uint16_t **dest, int32_t defaultCharset)
{
    if (!property || !dest)
        return SML_VITEM_DECODE_FAILED;
    size_t length = property->value ? std::strlen(property->value) : 0;
    if (length == 0) {
        kvxLogLineFormat("[smldsVItemGetString]DecodingValue failed at  pTag=%s\n",
                     property->nameAndParams ? property->nameAndParams : "");
        return SML_VITEM_DECODE_FAILED;
    }
    auto *buffer = static_cast<uint16_t *>(kvxMemAlloc(2 * (length + 1)));
    if (!buffer)
        return SML_VITEM_DECODE_FAILED;
    int32_t rc = smldsDecodingValue(property->value, length, buffer, length,
                                    smldsVItemGetEncodingType(property->nameAndParams),
                                    smldsVItemGetCharset(property->nameAndParams), defaultCharset);
    if (rc != 0) {
        kvxMemFree(buffer);
        return rc;
    }
    *dest = buffer;
    return 0;
}

}  // extern "C"
