#include "y4m.h"

#include <stdlib.h>
#include <string.h>

#include <vidcodec/vcodec.h>

size_t y4m_stream::frame_size() const
{
    const size_t cw = (size_t)(width + 1) / 2, ch = (size_t)(height + 1) / 2;
    return (size_t)width * height + 2 * cw * ch;
}

namespace {

// One header line (without its newline) of at most max bytes.
bool take_line(const uint8_t *data, size_t size, size_t *pos, size_t max, std::string *line)
{
    const size_t start = *pos;
    const void *nl = memchr(data + start, '\n', size - start < max ? size - start : max);
    if (!nl)
        return false;
    const size_t end = (size_t)((const uint8_t *)nl - data);
    line->assign((const char *)data + start, end - start);
    *pos = end + 1;
    return true;
}

bool parse_ratio(const std::string &s, int *num, int *den)
{
    char *end;
    const long n = strtol(s.c_str(), &end, 10);
    if (*end != ':')
        return false;
    const long d = strtol(end + 1, &end, 10);
    if (*end || n < 0 || d < 0 || n > 1000000 || d > 1000000)
        return false;
    *num = (int)n, *den = (int)d;
    return true;
}

}  // namespace

bool y4m_parse(const uint8_t *data, size_t size, y4m_stream *out, std::string *err)
{
    size_t pos = 0;
    std::string line;
    if (size < 10 || memcmp(data, "YUV4MPEG2 ", 10) || !take_line(data, size, &pos, 1024, &line)) {
        *err = "not a YUV4MPEG2 file";
        return false;
    }
    y4m_stream s;
    size_t i = 10;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos)
            j = line.size();
        const std::string tok = line.substr(i, j - i);
        i = j + 1;
        if (tok.empty())
            continue;
        const std::string val = tok.substr(1);
        switch (tok[0]) {
        case 'W':
            s.width = atoi(val.c_str());
            break;
        case 'H':
            s.height = atoi(val.c_str());
            break;
        case 'F':
            if (!parse_ratio(val, &s.rate_num, &s.rate_den) || !s.rate_num || !s.rate_den) {
                *err = "bad frame rate " + val;
                return false;
            }
            break;
        case 'A':
            if (!parse_ratio(val, &s.sar_num, &s.sar_den)) {
                *err = "bad aspect ratio " + val;
                return false;
            }
            if (!s.sar_den)
                s.sar_num = 0, s.sar_den = 1;
            break;
        case 'C':
            if (val.compare(0, 3, "420") != 0) {
                *err = "colour space " + val + " is not 4:2:0";
                return false;
            }
            break;
        case 'I':
            if (val != "p" && val != "?") {
                *err = "interlaced input is not supported";
                return false;
            }
            break;
        default:
            break;
        }
    }
    if (s.width < 2 || s.height < 2 || s.width > VCODEC_MAX_SIDE || s.height > VCODEC_MAX_SIDE) {
        *err = "picture size out of range";
        return false;
    }
    const size_t fsize = s.frame_size();
    while (pos < size) {
        if (size - pos < 5 || memcmp(data + pos, "FRAME", 5) || !take_line(data, size, &pos, 1024, &line)) {
            *err = "bad frame header";
            return false;
        }
        if (size - pos < fsize) {
            *err = "truncated frame";
            return false;
        }
        s.frames.push_back(data + pos);
        pos += fsize;
    }
    *out = std::move(s);
    return true;
}
