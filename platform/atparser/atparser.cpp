// AT command field parsing.
#include <atparser.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

size_t line_length(const char *text)
{
    return std::strcspn(text, "\r\n");
}

char *copy(const char *text, size_t length)
{
    char *out = static_cast<char *>(std::malloc(length + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

int copy_out(const char *from, size_t length, char *out, size_t size)
{
    if (!out || size == 0)
        return -1;
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
    return int(n);
}

}  // namespace

extern "C" {

const char *CheckCommandValidate(const char *text)
{
    if (!text || std::toupper(static_cast<unsigned char>(text[0])) != 'A' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'T')
        return nullptr;
    return text;
}

char *GetParameter(const char *text)
{
    if (!text)
        return nullptr;
    const size_t length = line_length(text);
    const char *equals = static_cast<const char *>(std::memchr(text, '=', length));
    if (!equals)
        return nullptr;
    return copy(equals + 1, length - size_t(equals + 1 - text));
}

int GetAttr(const char *parameter)
{
    if (!parameter)
        return -1;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(parameter, &end, 10);
    if (end == parameter || errno || value < -2147483647L || value > 2147483647L || (*end && *end != ','))
        return -1;
    return int(value);
}

int GetParam(int index, const char *parameter, char *out, size_t size)
{
    if (!parameter || index < 0)
        return -1;
    const char *field = parameter;
    for (int i = 0; i < index; ++i) {
        field = std::strchr(field, ',');
        if (!field)
            return -1;
        ++field;
    }
    return copy_out(field, std::strcspn(field, ","), out, size);
}

int GetRawParam(const char *parameter, char *out, size_t size)
{
    if (!parameter)
        return -1;
    const char *comma = std::strchr(parameter, ',');
    if (!comma)
        return -1;
    return copy_out(comma + 1, std::strlen(comma + 1), out, size);
}

char *MakeResponse(const char *prefix, const char *body, const char *suffix)
{
    const char *parts[3] = {prefix ? prefix : "", body ? body : "", suffix ? suffix : ""};
    const size_t a = std::strlen(parts[0]), b = std::strlen(parts[1]), c = std::strlen(parts[2]);
    char *out = static_cast<char *>(std::malloc(a + b + c + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, parts[0], a);
    std::memcpy(out + a, parts[1], b);
    std::memcpy(out + a + b, parts[2], c);
    out[a + b + c] = '\0';
    return out;
}

char *AddIndex(const char *index, const char *reply)
{
    return MakeResponse(index, ":", reply);
}

int CountNumberOfChar(const char *text, const char *character)
{
    if (!text || !character || !*character)
        return 0;
    int count = 0;
    for (const char *p = text; *p; ++p)
        count += *p == *character;
    return count;
}

}  // extern "C"
