// MPEG-4 Visual configuration: short video header, or the visual object
// sequence, visual object, user data and video object layer headers.
#include <morvcmn/morvcmn.h>
#include <morvcmn/svcp_records.h>

#include "config_reader.h"

#include <cstring>

using morvcmn::UnitReader;

namespace {

constexpr int kUnsupported = -3;
constexpr int kDamaged = -5;

int short_header(const uint8_t *d, int n, svcp_mp4v_rec &rec)
{
    UnitReader r(d, n, false);
    r.skip(22 + 8);
    if (!r.flag() || r.flag())
        return kDamaged;
    r.skip(3);
    static const int sizes[8][2] = {{-1, -1},   {128, 96},   {176, 144},  {352, 288},
                                    {704, 576}, {1408, 1152}, {-1, -1}, {-1, -1}};
    const uint32_t fmt = r.u(3);
    if (r.failed())
        return 2;
    rec.width = sizes[fmt][0];
    rec.height = sizes[fmt][1];
    rec.short_video_header = 1;
    rec.shape = 0;
    rec.obmc_disable = 1;
    return (rec.width > 0 && rec.height > 0) ? 0 : 2;
}

bool quant_matrix(UnitReader &r)
{
    for (int i = 0; i < 64; i++) {
        const uint32_t v = r.u(8);
        if (r.failed())
            return false;
        if (v == 0)
            break;
    }
    return true;
}

int video_object_layer(const uint8_t *d, int n, svcp_mp4v_rec &rec)
{
    UnitReader r(d, n, false);
    r.skip(1); // random_accessible_vol
    const uint32_t type_indication = r.u(8);
    if (type_indication == 0x12)
        return kUnsupported;
    int verid = rec.visual_object_verid;
    if (r.flag()) {
        verid = static_cast<int>(r.u(4));
        r.skip(3);
    }
    rec.vol_verid = verid;
    static const int pars[6][2] = {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
    const uint32_t ar = r.u(4);
    if (ar == 15) {
        const uint32_t pw = r.u(8), ph = r.u(8);
        rec.aspect = static_cast<int32_t>((pw << 16) | ph);
    } else if (ar >= 1 && ar <= 5) {
        rec.aspect = (pars[ar][0] << 16) | pars[ar][1];
    }
    if (r.flag()) { // vol_control_parameters
        rec.chroma_format = static_cast<int>(r.u(2));
        r.skip(1); // low_delay
        if (r.flag()) {
            // bit rate, buffer size and occupancy halves with markers
            r.skip(15);
            if (!r.marker()) return kDamaged;
            r.skip(15);
            if (!r.marker()) return kDamaged;
            r.skip(15);
            if (!r.marker()) return kDamaged;
            r.skip(3 + 11);
            if (!r.marker()) return kDamaged;
            r.skip(15);
            if (!r.marker()) return kDamaged;
        }
    }
    rec.shape = static_cast<int>(r.u(2));
    if (rec.shape == 3 && verid != 1)
        r.skip(4);
    if (!r.marker())
        return kDamaged;
    rec.time_increment_resolution = static_cast<int>(r.u(16));
    if (!r.marker())
        return kDamaged;
    int bits = 1;
    while (bits < 16 && (1 << bits) < rec.time_increment_resolution)
        bits++;
    rec.time_increment_bits = bits;
    if (r.flag())
        r.skip(bits); // fixed_vop_time_increment
    if (r.failed())
        return kDamaged;
    if (rec.shape == 2) // binary only: no size
        return 0;
    if (rec.shape == 0) {
        if (!r.marker()) return kDamaged;
        const int w = static_cast<int>(r.u(13));
        if (!r.marker()) return kDamaged;
        const int h = static_cast<int>(r.u(13));
        if (!r.marker()) return kDamaged;
        rec.width = w;
        rec.height = h;
    }
    rec.interlaced = r.flag();
    rec.obmc_disable = r.flag();
    rec.sprite_enable = static_cast<int>(verid == 1 ? r.u(1) : r.u(2));
    if (rec.sprite_enable == 1 || rec.sprite_enable == 2) {
        if (rec.sprite_enable != 2) {
            for (int i = 0; i < 4; i++) {
                r.skip(13);
                if (!r.marker())
                    return kDamaged;
            }
        }
        rec.sprite_warping_points = static_cast<int>(r.u(6));
        r.skip(2 + 1);
        if (rec.sprite_enable != 2)
            r.skip(1);
    }
    if (verid != 1 && rec.shape != 0)
        r.skip(1); // sadct_disable
    rec.not_8_bit = r.flag();
    if (rec.not_8_bit)
        r.skip(8);
    if (rec.shape == 3)
        r.skip(3);
    rec.quant_type = r.flag();
    if (rec.quant_type) {
        if (rec.shape == 3)
            return kUnsupported;
        if (r.flag() && !quant_matrix(r))
            return kDamaged;
        if (r.flag() && !quant_matrix(r))
            return kDamaged;
    }
    if (verid != 1)
        rec.quarter_sample = r.flag();
    rec.complexity_estimation_disable = r.flag();
    if (rec.complexity_estimation_disable) {
        rec.resync_marker_disable = r.flag();
        rec.data_partitioned = r.flag();
        if (rec.data_partitioned)
            rec.reversible_vlc = r.flag();
    }
    return r.failed() ? kDamaged : 0;
}

}  // namespace

extern "C" int svcp_mp4v(const uint8_t *data, int size, svcp_mp4v_rec *rec)
{
    std::memset(rec, 0, sizeof(*rec));
    if (!data || size < 5)
        return 2;
    rec->width = -1;
    rec->height = -1;
    rec->visual_object_verid = 1;
    if (data[0] == 0 && data[1] == 0 && (data[2] & 0xFC) == 0x80 && (data[3] & 3) == 2)
        return short_header(data, size, *rec);

    int i = 0;
    while (i + 4 <= size) {
        if (!(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)) {
            i++;
            continue;
        }
        const uint8_t code = data[i + 3];
        const int start = i + 4;
        int end = start;
        while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1))
            end++;
        if (end + 3 > size)
            end = size;
        i = end;
        const uint8_t *u = data + start;
        const int len = end - start;
        int res = 0;
        if (code == 0xB0) {
            if (len < 1)
                continue;
            const int pl = u[0];
            if ((pl >= 0xE1 && pl <= 0xE8) || (pl >= 0xF8 && pl <= 0xFD))
                return kUnsupported;
            rec->profile_and_level = pl;
        } else if (code == 0xB5) {
            UnitReader r(u, len, false);
            if (r.flag()) {
                rec->visual_object_verid = static_cast<int>(r.u(4));
                rec->visual_object_priority = static_cast<int>(r.u(3));
            }
            const uint32_t type = r.u(4);
            if (!r.failed() && type != 1 && type != 2)
                res = kUnsupported;
        } else if (code == 0xB2) {
            const int n = len < 256 ? len : 256;
            if (n >= 5 && std::memcmp(u, "DivX", 4) == 0 && u[n - 1] == 'p')
                rec->divx_packed = 1;
        } else if (code >= 0x20 && code <= 0x2F) {
            rec->profile_and_level_vol = rec->profile_and_level;
            res = video_object_layer(u, len, *rec);
        }
        if (res < 0)
            return res;
    }
    return (rec->width >= 0 && rec->height >= 0) ? 0 : 2;
}
