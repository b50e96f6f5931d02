// Word, line and locator scanning over NUL-terminated strings. Every copy
// into a caller buffer takes the buffer's size and is refused (-1) when
// the part does not fit.
#include <mediathumb/sxqk.h>

#include <cstring>

namespace {

// Scans NUL-terminated text by words, lines and separators, splits a locator into scheme, host,
// port and path, and converts spaces to and from %20. The scanners allocate nothing: they return
// pointers into the caller's own string, or a length plus a pointer to what follows, so results
// live only as long as that string. The locator parser is built on them, skipping leading blanks,
// cutting the scheme at "://", then using the separator scan for host and port and the line scan
// for the path. No state is kept between calls.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int copy_part(char *dst, size_t size, const char *src, size_t len)
{
    // One byte is needed for the terminator, so len must stay below size: four characters need a
    // buffer of five. A refused copy leaves dst untouched.
    if (!dst || size == 0 || len >= size)
        return -1;
    std::memcpy(dst, src, len);
    dst[len] = 0;
    return 0;
}

int copy_path(char *dst, size_t size, const char *src, size_t len)
{
    // The result begins with '/' either way: "a/b" is stored as "/a/b" and an empty part as "/".
    // The added slash is why the check below counts one more byte.
    if (len > 0 && src[0] == '/')
        return copy_part(dst, size, src, len);
    if (!dst || len + 1 >= size)
        return -1;
    dst[0] = '/';
    std::memcpy(dst + 1, src, len);
    dst[len + 1] = 0;
    return 0;
}

} // namespace

extern "C" {

char *sxqk_str_move_to_validw(const char *s)
{
    if (!s)
        return nullptr;
    while (*s && is_ws(*s))
        s++;
    // Empty or all-blank text gives null, so a non-null result points at a real character.
    return *s ? const_cast<char *>(s) : nullptr;
}

char *sxqk_str_move_to_eow(const char *s)
{
    s = sxqk_str_move_to_validw(s);
    if (!s)
        return nullptr;
    size_t len = std::strlen(s);
    if (len == 1)
        return const_cast<char *>(s);
    // The result is the last character of the word, not the blank after it: "ab cd" gives a
    // pointer to 'b'.
    for (size_t i = 1; i + 1 < len; i++)
        if (is_ws(s[i]))
            return const_cast<char *>(s + i - 1);
    return nullptr;
}

char *sxqk_str_move_to_nextw(const char *s)
{
    if (!s)
        return nullptr;
    size_t len = std::strlen(s);
    if (len < 2)
        return nullptr;
    if (!is_ws(s[0]))
        return const_cast<char *>(s);
    for (size_t i = 1; i + 1 < len; i++)
        if (!is_ws(s[i]))
            return const_cast<char *>(s + i);
    return nullptr;
}

char *sxqk_str_move_to_nextl(const char *s)
{
    if (!s)
        return nullptr;
    size_t len = std::strlen(s);
    if (len < 2)
        return nullptr;
    for (size_t i = 0; i + 1 < len; i++) {
        if (s[i] == '\n')
            return const_cast<char *>(s + i);
        if (s[i] == '\r') {
            // CR LF counts as one line end: the result points at its LF, or is null when nothing
            // follows the pair.
            if (s[i + 1] == '\n')
                return i + 2 < len ? const_cast<char *>(s + i + 1) : nullptr;
            return const_cast<char *>(s + i);
        }
    }
    return nullptr;
}

int sxqk_str_parse_by_ctok(const char *s, char tok, int *length, char **rest)
{
    if (rest)
        *rest = nullptr;
    if (!s || !*s) {
        if (length)
            *length = 0;
        return -1;
    }
    // Reaching the end without meeting tok still succeeds, with length covering the whole string;
    // CR and LF stop the scan as tok does.
    size_t len = std::strlen(s), i = 0;
    while (i < len && s[i] != tok && s[i] != '\r' && s[i] != '\n')
        i++;
    if (length)
        *length = static_cast<int>(i);
    // Exactly one delimiter is skipped, and rest stays null when nothing follows it: "host/p"
    // gives length 4 and rest "p", "host/" gives length 4 and null.
    if (rest && i + 1 < len)
        *rest = const_cast<char *>(s + i + 1);
    return 0;
}

int sxqk_str_parse_by_stok(const char *s, const char *tok, int *length, char **rest)
{
    if (length)
        *length = 0;
    if (rest)
        *rest = nullptr;
    if (!s || !*s || !tok)
        return -1;
    size_t len = std::strlen(s), tl = std::strlen(tok);
    for (size_t i = 0; i < len; i++) {
        size_t skip = 0;
        // An empty tok would compare equal everywhere and keep the line-end test below from
        // running, hence the check on tl. With an empty tok only line ends split the text.
        if (tl && std::strncmp(s + i, tok, tl) == 0)
            skip = tl;
        else if (s[i] == '\r' || s[i] == '\n')
            skip = 1;
        if (skip) {
            if (length)
                *length = static_cast<int>(i);
            if (rest && i + skip < len)
                *rest = const_cast<char *>(s + i + skip);
            return 0;
        }
    }
    // Unlike sxqk_str_parse_by_ctok, finding no delimiter is a failure here, and length stays 0.
    return -1;
}

int sxqk_str_parse_one_line(const char *s, int *length, char **next)
{
    if (next)
        *next = nullptr;
    if (length)
        *length = 0;
    if (!s || !*s)
        return -1;
    size_t len = std::strlen(s);
    for (size_t i = 0; i < len; i++) {
        // Reading s[i + 1] is in bounds at the last character, because it is then the terminator.
        if (s[i] == '\n' || (s[i] == '\r' && s[i + 1] == '\n')) {
            size_t after = i + (s[i] == '\r' ? 2 : 1);
            if (length)
                *length = static_cast<int>(i);
            if (next && after < len)
                *next = const_cast<char *>(s + after);
            return 0;
        }
        if (s[i] == '\r')
            return -1; // a lone CR
    }
    // An unterminated last line returns -1 but still reports its full length. sxqk_str_parse_uri
    // relies on this and ignores the return value.
    if (length)
        *length = static_cast<int>(len);
    return -1;
}

int sxqk_str_parse_uri(const char *s, char *scheme, size_t scheme_size, char *host, size_t host_size,
                       char *port, size_t port_size, char *path, size_t path_size, char **rest)
{
    char *bufs[4] = {scheme, host, port, path};
    size_t sizes[4] = {scheme_size, host_size, port_size, path_size};
    // All four buffers are mandatory. They are emptied up front so that a part the locator lacks,
    // such as the port, reads as an empty string.
    for (int i = 0; i < 4; i++) {
        if (!bufs[i] || sizes[i] == 0)
            return -1;
        bufs[i][0] = 0;
    }
    if (rest)
        *rest = nullptr;
    const char *p = sxqk_str_move_to_validw(s);
    if (!p)
        return -1;
    const char *sep = std::strstr(p, "://");
    if (!sep)
        return -1;
    if (copy_part(scheme, scheme_size, p, static_cast<size_t>(sep - p)))
        return -1;
    const char *a = sep + 3;
    const char *colon = std::strchr(a, ':');
    const char *slash = std::strchr(a, '/');
    int len = 0;
    char *r = nullptr;
    if (colon && (!slash || colon < slash) && colon[1]) {
        if (copy_part(host, host_size, a, static_cast<size_t>(colon - a)))
            return -1;
        sxqk_str_parse_by_ctok(colon + 1, '/', &len, &r);
        if (len == 0 || copy_part(port, port_size, colon + 1, static_cast<size_t>(len)))
            return -1;
        if (colon[1 + len] == '/' && r) {
            int l2 = 0;
            char *nx = nullptr;
            sxqk_str_parse_one_line(r, &l2, &nx);
            if (copy_path(path, path_size, r, static_cast<size_t>(l2)))
                return -1;
            if (rest)
                *rest = nx;
        } else if (rest) {
            *rest = r;
        }
        return 0;
    }
    sxqk_str_parse_by_ctok(a, '/', &len, &r);
    if (len == 0) {
        return copy_path(path, path_size, a, std::strlen(a));
    }
    if (copy_part(host, host_size, a, static_cast<size_t>(len)))
        return -1;
    if (r) {
        int l2 = 0;
        char *nx = nullptr;
        sxqk_str_parse_one_line(r, &l2, &nx);
        if (l2 == 0)
            l2 = static_cast<int>(std::strlen(r));
        if (copy_path(path, path_size, r, static_cast<size_t>(l2)))
            return -1;
        if (rest)
            *rest = nx;
    }
    return 0;
}

int sxqk_str_get_one_az09(void) { return 0; }

int sxqk_str_conv_a2uri(const char *s, char *dst, size_t size)
{
    if (!s || !dst || size == 0)
        return -1;
    size_t o = 0;
    for (; *s; s++) {
        size_t need = *s == ' ' ? 3 : 1;
        // The comparison keeps a byte for the terminator: "a b" becomes the five characters
        // "a%20b" and needs a size of 6. On -1 the output is not terminated.
        if (o + need >= size)
            return -1;
        if (*s == ' ') {
            dst[o++] = '%';
            dst[o++] = '2';
            dst[o++] = '0';
        } else {
            dst[o++] = *s;
        }
    }
    dst[o] = 0;
    return static_cast<int>(o);
}

// A '%' among the last two characters is copied as it stands.
int sxqk_str_conv_uri2a(const char *s, char *dst, size_t size)
{
    if (!s || !dst || size == 0)
        return -1;
    size_t o = 0;
    while (*s) {
        // A sequence of three characters shrinks to one byte, so a buffer of strlen(s) + 1 is
        // enough.
        if (o + 1 >= size)
            return -1;
        if (*s == '%' && s[1] && s[2]) {
            int d1 = (s[1] >= '0' && s[1] <= '9') ? s[1] - '0' : 0;
            int d2 = (s[2] >= '0' && s[2] <= '9') ? s[2] - '0' : 0;
            dst[o++] = static_cast<char>(16 * d1 + d2);
            s += 3;
        } else {
            dst[o++] = *s++;
        }
    }
    dst[o] = 0;
    return static_cast<int>(o);
}

} // extern "C"
