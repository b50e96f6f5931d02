/*
 * Reads lines, words and integers from an open stdio stream, one character at a time. Each public
 * reader calls skip_space, which hands back the first non-blank character already taken from the
 * stream, and works on from that character. The stream position is the only state carried between
 * calls, so the readers can be mixed as long as the calls follow the order of the file.
 */
#include "text_reader.h"

#include <cctype>
#include <climits>

namespace {

int skip_space(FILE *fp)
{
    int c;
    while ((c = std::fgetc(fp)) != EOF && std::isspace(c))
        ;
    return c;
}

}  // namespace

bool quillat_read_line(FILE *fp, char *buf, size_t size)
{
    if (!fp || !buf || size < 2)
        return false;
    int c = skip_space(fp);
    if (c == EOF)
        return false;
    size_t n = 0;
    bool fits = true;
    for (; c != EOF && c != '\n'; c = std::fgetc(fp)) {
        if (n + 1 < size)
            buf[n++] = static_cast<char>(c);
        else
            fits = false;
    }
    // Trailing blanks include the carriage return of a CRLF line end, which the loop above stores
    // like any other character.
    while (n > 0 && std::isspace(static_cast<unsigned char>(buf[n - 1])))
        n--;
    buf[n] = '\0';
    return fits;
}

bool quillat_read_word(FILE *fp, char *buf, size_t size)
{
    if (!fp || !buf || size < 2)
        return false;
    buf[0] = '\0';
    int c = skip_space(fp);
    if (c == EOF)
        return false;
    size_t n = 0;
    bool fits = true;
    for (; c != EOF && !std::isspace(c); c = std::fgetc(fp)) {
        if (n + 1 < size)
            buf[n++] = static_cast<char>(c);
        else
            fits = false;
    }
    // The delimiter goes back to the stream, so a line end after the word is still there for the
    // next call.
    if (c != EOF)
        std::ungetc(c, fp);
    buf[n] = '\0';
    return fits;
}

int quillat_read_int(FILE *fp, int *value)
{
    if (!fp || !value)
        return -1;
    int c = skip_space(fp);
    if (c == EOF)
        return -1;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = std::fgetc(fp);
    }
    if (c == EOF || !std::isdigit(c)) {
        if (c != EOF)
            std::ungetc(c, fp);
        return 0;
    }
    long long v = 0;
    // Digits stop counting once v reaches 2^32, so v stays below about 4.3e10 and cannot overflow,
    // yet is already past the int range for the clamp below. The remaining digits are still
    // consumed.
    constexpr long long kLimit = 1LL << 32;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(fp))
        if (v < kLimit)
            v = v * 10 + (c - '0');
    if (c != EOF)
        std::ungetc(c, fp);
    if (negative)
        v = -v;
    *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return 1;
}

bool quillat_skip_word(FILE *fp)
{
    if (!fp)
        return false;
    int c = skip_space(fp);
    if (c == EOF)
        return false;
    while (c != EOF && !std::isspace(c))
        c = std::fgetc(fp);
    return true;
}
