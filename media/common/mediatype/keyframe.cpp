#include <vornscmn/scmn.h>

// Key-frame tests on one compressed frame. Every byte read is checked to
// lie inside data[0 .. len-1]; a rule that would need more gives 0.
namespace {

inline bool is_start_code(const uint8_t *p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// 00 00 followed by 100000xx: a short-header / H.263 picture start.
inline bool is_picture_start(const uint8_t *p)
{
    return p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80;
}

// PTYPE bits 1-2 ("1", "0") close byte 3 of a picture start.
inline bool ptype_marker_ok(const uint8_t *p)
{
    return (p[3] & 3) == 2;
}

int mpeg4_visual(const uint8_t *d, int len)
{
    if (len <= 4)
        return 0;
    for (int i = 0; i <= len - 5; i++) {
        const uint8_t *p = d + i;
        if (is_start_code(p) && p[3] == 0xB6)
            return (p[4] >> 6) == 0;
        if (is_picture_start(p)) {
            if (!ptype_marker_ok(p))
                return 0;
            if (((p[4] >> 2) & 7) == 7)
                continue;
            return ((p[4] >> 1) & 1) == 0;
        }
    }
    return 0;
}

// Sorenson H.263 (version 1 start code 00 00 84..87): the 2-bit picture
// type follows the 8-bit temporal reference, the 3-bit size code and, for
// size codes 0 and 1, an 8- or 16-bit custom width and height.
int sorenson(const uint8_t *p, int avail)
{
    if (avail < 5)
        return 0;
    const int size_code = ((p[3] & 3) << 1) | (p[4] >> 7);
    int bit = 4 * 8 + 1; // first bit after the size code
    if (size_code == 0)
        bit += 16;
    else if (size_code == 1)
        bit += 32;
    const int byte = bit >> 3;
    const int shift = bit & 7; // bits of that byte already used
    if (byte >= avail || shift > 6)
        return 0;
    const int type = (p[byte] >> (6 - shift)) & 3;
    return type == 0;
}

int h263(const uint8_t *d, int len)
{
    if (len <= 6)
        return 0;
    for (int i = 0; i <= len - 7; i++) {
        const uint8_t *p = d + i;
        const int avail = len - i;
        if (is_picture_start(p)) {
            if (!ptype_marker_ok(p))
                return 0;
            const int f = (p[4] >> 2) & 7;
            if (f != 7)
                return ((p[4] >> 1) & 1) == 0;
            const int ufep = ((p[4] & 3) << 1) | (p[5] >> 7);
            if (ufep == 1) {
                if (avail < 8)
                    return 0;
                return ((p[7] >> 2) & 7) == 0;
            }
            return ((p[5] >> 4) & 7) == 0;
        }
        if (p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x84)
            return sorenson(p, avail);
    }
    return 0;
}

int h264(const uint8_t *d, int len)
{
    if (len <= 3)
        return 0;
    for (int i = 0; i <= len - 4; i++) {
        if (!is_start_code(d + i))
            continue;
        const int type = d[i + 3] & 0x1F;
        if (type == 5)
            return 1;
        if (type == 1)
            return 0;
    }
    return 0;
}

int hevc(const uint8_t *d, int len)
{
    if (len <= 3)
        return 0;
    for (int i = 0; i <= len - 4; i++) {
        if (!is_start_code(d + i))
            continue;
        const int t = (d[i + 3] >> 1) & 0x3F;
        return t == 19 || t == 20 || t == 21;
    }
    return 0;
}

int vp8(const uint8_t *d, int len)
{
    return len >= 6 && d[3] == 0x9D && d[4] == 0x01 && d[5] == 0x2A;
}

// VP9 uncompressed header: frame marker, profile bits (profile 3 adds a
// reserved bit), show_existing_frame, frame_type (0 = key frame). A frame
// that only shows an existing one is not a key frame.
int vp9(const uint8_t *d, int len)
{
    if (len < 1)
        return 0;
    const int profile = ((d[0] >> 5) & 1) | (((d[0] >> 4) & 1) << 1);
    const int pos = profile == 3 ? 2 : 3;
    if ((d[0] >> pos) & 1)
        return 0;
    return ((d[0] >> (pos - 1)) & 1) == 0;
}

}  // namespace

extern "C" int scmn_is_vkeyfrm(int mt, const uint8_t *data, int len)
{
    if (!data || len <= 0)
        return 0;
    switch (mt) {
    case SCMN_MT_MPEG4V:
        return mpeg4_visual(data, len);
    case SCMN_MT_H263:
    case SCMN_MT_H263_OTHER:
        return h263(data, len);
    case SCMN_MT_H264:
        return h264(data, len);
    case SCMN_MT_HEVC:
        return hevc(data, len);
    case SCMN_MT_VP8:
        return vp8(data, len);
    case SCMN_MT_VP9:
        return vp9(data, len);
    case SCMN_MT_WMV1:
    case SCMN_MT_DIV3:
        return (data[0] >> 6) == 0;
    case SCMN_MT_WMV2:
        return (data[0] >> 7) == 0;
    default:
        return 0;
    }
}
