// Slice header, the slice-group map (flexible macroblock ordering) and
// the walk through a slice's macroblocks.
#include <algorithm>
#include <cstring>

#include "s264td_int.h"

namespace {

int ceil_log2(uint32_t v)
{
    int n = 0;
    while ((uint64_t(1) << n) < v) ++n;
    return n;
}

// Ceil(PicSizeInMapUnits / SliceGroupChangeRate): the standard's division is exact.
uint32_t change_units(uint32_t size, uint32_t rate) { return (size + rate - 1) / rate; }

int ref_pic_list_modification(s264td_bs *b, uint32_t max_frame_num)
{
    if (!s264td_bs_u1(b)) return 0;
    for (int n = 0;; ++n) {
        if (n >= 33) return -1;
        const uint32_t idc = s264td_bs_read_ue(b);
        if (idc == 3) return 0;
        if (idc > 3) return -1;
        const uint32_t v = s264td_bs_read_ue(b);
        if (idc < 2 && v >= max_frame_num) return -1;
        if (b->over) return -1;
    }
}

} // namespace

extern "C" int32_t s264td_vld_head_slice_beg(s264td_bs *b, s264td_slice_hdr *sh)
{
    std::memset(sh, 0, sizeof *sh);
    const uint32_t first = s264td_bs_read_ue(b);
    uint32_t type = s264td_bs_read_ue(b);
    const uint32_t pps = s264td_bs_read_ue(b);
    if (first >= S264TD_MAX_MBS || pps > 255 || b->over) return -1;
    if (type > 4) type -= 5;
    if (type > 2) return -1; // SP, SI, out of range
    sh->first_mb_in_slice = uint16_t(first);
    sh->slice_type = uint8_t(type == 2 ? 2 : type);
    sh->pic_parameter_set_id = uint8_t(pps);
    return 0;
}

extern "C" int32_t s264td_vld_head_slice_mid(s264td_ctx *, s264td_bs *b, const s264td_sps *s, const s264td_pps *p,
                                             const s264td_nal_hdr *nal, s264td_slice_hdr *sh)
{
    const uint32_t max_frame_num = 1u << s->log2_max_frame_num;
    sh->frame_num = uint16_t(s264td_bs_u(b, s->log2_max_frame_num));
    if (nal->nal_unit_type == 5) {
        const uint32_t idr = s264td_bs_read_ue(b);
        if (idr > 65535) return -1;
        sh->idr_pic_id = uint16_t(idr);
    }
    if (s->poc_type == 0) {
        sh->pic_order_cnt_lsb = uint16_t(s264td_bs_u(b, s->log2_max_poc_lsb));
        if (p->bottom_field_pic_order_present) s264td_bs_read_se(b);
    } else if (s->poc_type == 1 && !s->delta_pic_order_always_zero) {
        s264td_bs_read_se(b);
        if (p->bottom_field_pic_order_present) s264td_bs_read_se(b);
    }
    if (p->redundant_pic_cnt_present) {
        const uint32_t r = s264td_bs_read_ue(b);
        if (r != 0) return -1;
    }
    if (sh->slice_type != 2) {
        // Only intra pictures are decoded; the caller refuses P and B slices.
        if (sh->slice_type == 1) s264td_bs_skip(b, 1);
        if (s264td_bs_u1(b)) {
            if (s264td_bs_read_ue(b) > 15) return -1;
            if (sh->slice_type == 1 && s264td_bs_read_ue(b) > 15) return -1;
        }
        if (ref_pic_list_modification(b, max_frame_num) < 0) return -1;
        if (sh->slice_type == 1 && ref_pic_list_modification(b, max_frame_num) < 0) return -1;
        return 0;
    }
    if (nal->nal_ref_idc) {
        if (nal->nal_unit_type == 5) {
            s264td_bs_skip(b, 2);
        } else if (s264td_bs_u1(b)) {
            for (int n = 0;; ++n) {
                if (n >= 66) return -1;
                const uint32_t op = s264td_bs_read_ue(b);
                if (op == 0) break;
                if (op > 6 || b->over) return -1;
                if (op == 1 || op == 3) s264td_bs_read_ue(b);
                if (op == 2) s264td_bs_read_ue(b);
                if (op == 3 || op == 6) s264td_bs_read_ue(b);
                if (op == 4) s264td_bs_read_ue(b);
            }
        }
    }
    const int32_t dqp = s264td_bs_read_se(b);
    if (dqp < -51 || dqp > 51) return -1;
    sh->slice_qp_delta = int8_t(dqp);
    if (p->deblocking_filter_control_present) {
        const uint32_t idc = s264td_bs_read_ue(b);
        if (idc > 2) return -1;
        sh->disable_deblocking_filter_idc = uint8_t(idc);
        if (idc != 1) {
            const int32_t a = s264td_bs_read_se(b), bb = s264td_bs_read_se(b);
            // Offsets outside -6..6 would index past the filter tables.
            if (a < -6 || a > 6 || bb < -6 || bb > 6) return -1;
            sh->filter_offset_a = int8_t(2 * a);
            sh->filter_offset_b = int8_t(2 * bb);
        }
    }
    return b->over ? -1 : 0;
}

extern "C" int32_t s264td_vld_head_slice_end(s264td_ctx *h, const s264td_sps *, const s264td_pps *p,
                                             s264td_slice_hdr *sh)
{
    s264td_bs *b = &h->bs;
    sh->slice_group_change_cycle = 0;
    if (p->num_slice_groups > 1 && p->slice_group_map_type >= 3 && p->slice_group_map_type <= 5) {
        const uint32_t units = change_units(uint32_t(h->mbn), p->slice_group_change_rate);
        const uint32_t v = s264td_bs_u(b, ceil_log2(units + 1));
        if (v > units) return -1;
        sh->slice_group_change_cycle = uint16_t(v);
    }
    return b->over ? -1 : 0;
}

// mapUnitToSliceGroupMap with map units equal to macroblocks (clauses
// 8.2.2.1 to 8.2.2.7), one builder per map type.

namespace {

int32_t units_in_group0(const s264td_ctx *h, const s264td_pps *p)
{
    return std::min<int32_t>(int32_t(h->sh.slice_group_change_cycle) * p->slice_group_change_rate, h->mbn);
}

} // namespace

extern "C" int32_t s264td_fmo_map_interleaved(s264td_ctx *h, const s264td_pps *p)
{
    uint16_t *map = h->sg_map;
    const int32_t size = h->mbn, groups = p->num_slice_groups;
    int32_t i = 0;
    do {
        for (int32_t g = 0; g < groups && i < size; i += p->run_length[g++])
            for (int32_t j = 0; j < p->run_length[g] && i + j < size; ++j) map[i + j] = uint16_t(g);
    } while (i < size);
    return 0;
}

extern "C" int32_t s264td_fmo_map_dispersed(s264td_ctx *h, const s264td_pps *p)
{
    const int32_t size = h->mbn, w = h->mbw, groups = p->num_slice_groups;
    for (int32_t i = 0; i < size; ++i) h->sg_map[i] = uint16_t(((i % w) + (((i / w) * groups) / 2)) % groups);
    return 0;
}

extern "C" int32_t s264td_fmo_map_foreground(s264td_ctx *h, const s264td_pps *p)
{
    uint16_t *map = h->sg_map;
    const int32_t size = h->mbn, w = h->mbw, groups = p->num_slice_groups;
    std::fill(map, map + size, uint16_t(groups - 1));
    for (int32_t g = groups - 2; g >= 0; --g) {
        const int32_t tl = p->top_left[g], br = p->bottom_right[g];
        if (br >= size || tl % w > br % w) return -1;
        for (int32_t y = tl / w; y <= br / w; ++y)
            for (int32_t x = tl % w; x <= br % w; ++x) map[y * w + x] = uint16_t(g);
    }
    return 0;
}

extern "C" int32_t s264td_fmo_map_box_out(s264td_ctx *h, const s264td_pps *p)
{
    uint16_t *map = h->sg_map;
    const int32_t size = h->mbn, w = h->mbw, hh = h->mbh, units0 = units_in_group0(h, p);
    const int32_t dir = p->slice_group_change_dir;
    std::fill(map, map + size, 1);
    int32_t x = (w - dir) / 2, y = (hh - dir) / 2;
    int32_t left = x, top = y, right = x, bottom = y, xd = dir - 1, yd = dir;
    // At most max(w, h) / 2 + 2 rings of 2 (w + h + 2) steps each; pictures so
    // elongated that this exceeds 2^26 steps are refused rather than walked.
    const int64_t limit = std::min<int64_t>((int64_t(std::max(w, hh)) / 2 + 2) * 2 * (w + hh + 2), 1 << 26);
    for (int64_t k = 0, steps = 0; k < units0; ++steps) {
        if (steps > limit) return -1;
        const bool vacant = map[y * w + x] == 1;
        if (vacant) map[y * w + x] = 0;
        if (xd == -1 && x == left) {
            left = std::max(left - 1, 0);
            x = left;
            xd = 0;
            yd = 2 * dir - 1;
        } else if (xd == 1 && x == right) {
            right = std::min(right + 1, w - 1);
            x = right;
            xd = 0;
            yd = 1 - 2 * dir;
        } else if (yd == -1 && y == top) {
            top = std::max(top - 1, 0);
            y = top;
            xd = 1 - 2 * dir;
            yd = 0;
        } else if (yd == 1 && y == bottom) {
            bottom = std::min(bottom + 1, hh - 1);
            y = bottom;
            xd = 2 * dir - 1;
            yd = 0;
        } else {
            x += xd;
            y += yd;
        }
        k += vacant;
    }
    return 0;
}

namespace {

// Raster (by rows) and wipe (by columns) scans: the first
// sizeOfUpperLeftGroup macroblocks in scan order take the direction flag.
int32_t raster_or_wipe(s264td_ctx *h, const s264td_pps *p, bool by_columns)
{
    const int32_t size = h->mbn, w = h->mbw, hh = h->mbh, units0 = units_in_group0(h, p);
    const int32_t dir = p->slice_group_change_dir;
    const int32_t upper = dir ? size - units0 : units0;
    for (int32_t k = 0; k < size; ++k) {
        const int32_t i = by_columns ? (k % hh) * w + k / hh : k;
        h->sg_map[i] = uint16_t(k < upper ? dir : 1 - dir);
    }
    return 0;
}

} // namespace

extern "C" int32_t s264td_fmo_map_raster(s264td_ctx *h, const s264td_pps *p) { return raster_or_wipe(h, p, false); }
extern "C" int32_t s264td_fmo_map_wipe(s264td_ctx *h, const s264td_pps *p) { return raster_or_wipe(h, p, true); }

extern "C" int32_t s264td_fmo_map_explicit(s264td_ctx *h, const s264td_pps *p)
{
    if (int32_t(p->pic_size) != h->mbn || !p->slice_group_id) return -1;
    std::memcpy(h->sg_map, p->slice_group_id, sizeof(uint16_t) * size_t(h->mbn));
    return 0;
}

extern "C" int32_t (*const s264t_tbl_gen_slice_grp_map_unit[7])(s264td_ctx *, const s264td_pps *) = {
    s264td_fmo_map_interleaved, s264td_fmo_map_dispersed, s264td_fmo_map_foreground, s264td_fmo_map_box_out,
    s264td_fmo_map_raster,      s264td_fmo_map_wipe,      s264td_fmo_map_explicit,
};

extern "C" int32_t s264td_fmo_init(s264td_ctx *h, const s264td_pps *p)
{
    if (p->num_slice_groups <= 1) {
        std::fill(h->sg_map, h->sg_map + h->mbn, 0);
        return 0;
    }
    if (p->slice_group_map_type == 0)
        for (int32_t g = 0; g < p->num_slice_groups; ++g)
            if (p->run_length[g] > h->mbn) return -1;
    return s264t_tbl_gen_slice_grp_map_unit[p->slice_group_map_type](h, p);
}

extern "C" void s264td_fmo_next_mb(s264td_ctx *h, s264td_mbrec *mb)
{
    // A macroblock decoded again (a repeated slice) completes nothing.
    const uint32_t addr = mb->addr;
    if (!h->mb_slice[addr]) --h->missing;
    h->mb_slice[addr] = mb->slice;
    uint32_t next = 65535;
    if (!h->prev_pps || h->prev_pps->num_slice_groups <= 1) {
        next = addr + 1;
    } else {
        const uint16_t g = h->sg_map[addr];
        for (uint32_t a = addr + 1; a < uint32_t(h->mbn); ++a)
            if (h->sg_map[a] == g) {
                next = a;
                break;
            }
    }
    if (next >= uint32_t(h->mbn)) next = 65535;
    mb->addr = next;
    mb->x = next % uint32_t(h->mbw);
    mb->y = next / uint32_t(h->mbw);
}
