// VC-1 / WMV9 sequence headers and the VP8 key-frame header.
#include <morvcmn/morvcmn.h>
#include <morvcmn/svcp_records.h>

#include "config_reader.h"

#include <cstring>

namespace {

constexpr int kSar[14][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},
                             {40, 33}, {24, 11}, {20, 11}, {32, 11}, {80, 33},
                             {18, 11}, {15, 11}, {64, 33}, {160, 99}};

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int svcp_wmv9(const uint8_t *data, unsigned size, svcp_wmv9_rec *rec)
{
    rec->profile = 0;
    rec->interlace = 0;
    rec->aspect = 0;
    if (!data || size < 15)
        return 2;
    int at = -1;
    if (data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0x0F)
        at = 0;
    else if (data[1] == 0 && data[2] == 0 && data[3] == 1 && data[4] == 0x0F)
        at = 1;
    if (at >= 0) {
        const uint8_t *h = data + at;
        const unsigned avail = size - static_cast<unsigned>(at);
        rec->profile = 12;
        rec->interlace = (h[9] >> 6) & 1;
        const bool display_ext = (h[9] >> 1) & 1;
        // MAX_CODED_WIDTH and HEIGHT: 12 bits each over bytes 6 to 8
        const int cw = (h[6] << 4) | (h[7] >> 4);
        const int ch = ((h[7] & 15) << 8) | h[8];
        if (!display_ext) {
            rec->width = (cw + 1) * 2;
            rec->height = (ch + 1) * 2;
            return 0;
        }
        morvcmn::UnitReader r(h + 9, static_cast<int>(avail - 9), false);
        r.skip(7); // last bits of byte 9 up to and including DISPLAY_EXT
        rec->width = static_cast<int>(r.u(14));
        rec->height = static_cast<int>(r.u(14));
        if (r.flag()) { // ASPECT_RATIO_FLAG
            const uint32_t ar = r.u(4);
            if (ar == 15 && avail >= 17) {
                const uint32_t hz = r.u(8), vt = r.u(8);
                rec->aspect = static_cast<int32_t>((hz << 16) | vt);
            } else if (ar >= 1 && ar <= 13) {
                rec->aspect = (kSar[ar][0] << 16) | kSar[ar][1];
            }
        }
        return 0;
    }
    if (size < 20)
        return 2;
    rec->profile = data[8] >> 4;
    if (rec->profile >= 5 || !(data[11] & 1))
        return -107;
    rec->height = static_cast<int>(le32(data + 12));
    rec->width = static_cast<int>(le32(data + 16));
    return 0;
}

extern "C" int svcp_vp8(const uint8_t *data, int size, svcp_vp8_rec *rec)
{
    if (!data || size == 0 || !rec)
        return 1;
    std::memset(rec, 0, sizeof(*rec));
    if (size < 10 || (data[0] & 1))
        return 2;
    rec->width = (data[6] | data[7] << 8) & 0x3FFF;
    rec->height = (data[8] | data[9] << 8) & 0x3FFF;
    if (!(data[3] == 0x9D && data[4] == 0x01 && data[5] == 0x2A))
        return 2;
    if (rec->width == 0 && rec->height == 0)
        return 2;
    const uint32_t tag = uint32_t(data[0]) << 16 | data[1] << 8 | data[2];
    rec->version = static_cast<int>((tag >> 17) & 7);
    rec->inter_frame = static_cast<uint8_t>((tag >> 16) & 1);
    return 0;
}
