/*
 * Cuts an IVF or FLV file held in memory into units that point into the caller's buffer, which
 * must therefore outlive the stream. Both splitters check the signature and header size, then walk
 * the records with pos, comparing each length with the bytes left before stepping over it. Results
 * gather in a local stream moved to out only on success; a failure sets err and leaves out
 * untouched.
 */
#include "containers.h"

#include <math.h>
#include <string.h>

namespace {

uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t be24(const uint8_t *p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }
uint32_t be32(const uint8_t *p) { return be24(p) << 8 | p[3]; }

// The AMF number after the "framerate" key of a script tag, if any.
bool amf_framerate(const uint8_t *p, size_t n, double *fps)
{
    // A two-byte big-endian length (9) precedes the name. The literal is split because the f would
    // otherwise be read as another hex digit of the escape.
    static const char key[] = "\x00\x09" "framerate";
    const size_t klen = sizeof key - 1;
    // The 9 extra bytes are the type marker (0 for a number) and the eight-byte double.
    for (size_t i = 0; i + klen + 9 <= n; i++)
        if (!memcmp(p + i, key, klen) && p[i + klen] == 0) {
            uint64_t bits = 0;
            for (int b = 0; b < 8; b++)
                bits = bits << 8 | p[i + klen + 1 + b];
            double v;
            memcpy(&v, &bits, sizeof v);
            *fps = v;
            return true;
        }
    return false;
}

// A frame rate as a fraction: whole numbers as n/1, NTSC-style rates as
// n/1001; 0/0 for anything unusable.
void set_rate(double fps, coded_stream *s)
{
    // A NaN fails this test too, so the rate stays 0/0.
    if (!(fps > 0 && fps < 1000))
        return;
    if (fabs(fps - round(fps)) < 1e-6) {
        s->rate_num = (int)round(fps), s->rate_den = 1;
    } else {
        // For example, 29.97 * 1001 is 29999.97, which rounds to 30000/1001.
        s->rate_num = (int)round(fps * 1001), s->rate_den = 1001;
    }
}

}  // namespace

bool ivf_split(const uint8_t *data, size_t size, coded_stream *out, std::string *err)
{
    if (size < 32 || memcmp(data, "DKIF", 4)) {
        *err = "not an IVF file";
        return false;
    }
    if ((data[6] | data[7] << 8) != 32) {
        *err = "IVF header size is not 32";
        return false;
    }
    coded_stream s;
    s.width = data[12] | data[13] << 8;
    s.height = data[14] | data[15] << 8;
    const uint32_t rate = le32(data + 16), scale = le32(data + 20);
    // The upper limit keeps both casts within int; otherwise the rate stays 0/0.
    if (rate && scale && rate <= 1000000 && scale <= 1000000)
        s.rate_num = (int)rate, s.rate_den = (int)scale;
    size_t pos = 32;
    while (pos < size) {
        if (size - pos < 12) {
            *err = "truncated IVF frame header";
            return false;
        }
        const uint32_t n = le32(data + pos);
        pos += 12;
        // Comparing with the remainder avoids the overflow that pos + n could have where size_t is
        // 32 bits.
        if (n > size - pos) {
            *err = "IVF frame runs past the end of the file";
            return false;
        }
        s.units.push_back({data + pos, n});
        pos += n;
    }
    *out = std::move(s);
    return true;
}

bool flv_split_sorenson(const uint8_t *data, size_t size, coded_stream *out, std::string *err)
{
    if (size < 9 || memcmp(data, "FLV", 3)) {
        *err = "not an FLV file";
        return false;
    }
    const uint32_t header = be32(data + 5);
    if (header < 9 || header > size) {
        *err = "bad FLV header size";
        return false;
    }
    coded_stream s;
    size_t pos = header;
    while (pos < size) {
        // Previous tag size, then an 11-byte tag header (a file may end
        // after the last previous-tag-size word).
        if (size - pos < 4) {
            *err = "truncated FLV file";
            return false;
        }
        pos += 4;
        if (pos == size)
            break;
        if (size - pos < 11) {
            *err = "truncated FLV tag header";
            return false;
        }
        const uint8_t type = data[pos] & 0x1F;
        const uint32_t n = be24(data + pos + 1);
        pos += 11;
        if (n > size - pos) {
            *err = "FLV tag runs past the end of the file";
            return false;
        }
        const uint8_t *tag = data + pos;
        // A later script tag with a usable rate replaces an earlier one.
        if (type == 18) {
            double fps;
            if (amf_framerate(tag, n, &fps))
                set_rate(fps, &s);
        } else if (type == 9 && n >= 1 && (tag[0] & 0x0F) == 2) {
            // A tag holding just its header byte still gives a unit, of size 0.
            s.units.push_back({tag + 1, n - 1});
        }
        pos += n;
    }
    *out = std::move(s);
    return true;
}
