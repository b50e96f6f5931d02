// Sequence and picture parameter sets (kept in doubly linked lists,
// newest first), scaling lists, and the SEI, access unit delimiter and
// filler units.
#include <cstdlib>
#include <cstring>

#include "s264td_int.h"

// Each entry is the previous value plus a signed delta, modulo 256, starting from 8, and goes
// through the zigzag scan to its raster position. Once the running value reaches 0 no more deltas
// are read and the last value fills the rest. Deltas 8 and -16 give 16, then 0, so all entries
// become 16. A first delta of -8 gives 0 at once and sets use_default; the list then holds only
// 8s, which s264td_dq_setup ignores in favour of the default table.
extern "C" void s264td_scaling_list(s264td_bs *b, uint8_t *list, int32_t size, uint8_t *use_default)
{
    const uint8_t *scan = size == 16 ? s264t_tbl_zigzag4 : s264t_tbl_zigzag8;
    int last = 8, next = 8;
    *use_default = 0;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int32_t delta = s264td_bs_read_se(b);
            // An out-of-range delta counts as 0, so the sum below stays non-negative before the
            // modulo; the error reaches the caller only through b->over.
            if (delta < -128 || delta > 127) delta = 0, b->over = 1;
            next = (last + delta + 256) % 256;
            if (j == 0 && next == 0) *use_default = 1;
        }
        list[scan[j]] = uint8_t(next == 0 ? last : next);
        last = list[scan[j]];
    }
}

// Steps over one set of HRD parameters without storing them. There is no return value, so failure
// shows only in b->over, which vui() tests at its end.
extern "C" void s264td_sps_skip_hrd(s264td_bs *b)
{
    // The count is coded minus one, hence the inclusive loop below: 0 still means one schedule.
    const uint32_t cpb_cnt = s264td_bs_read_ue(b);
    if (cpb_cnt > 31) {
        b->over = 1;
        return;
    }
    // Two 4-bit scale fields.
    s264td_bs_skip(b, 8);
    for (uint32_t i = 0; i <= cpb_cnt; ++i) {
        s264td_bs_read_ue(b);
        s264td_bs_read_ue(b);
        s264td_bs_skip(b, 1);
    }
    // Four 5-bit length fields.
    s264td_bs_skip(b, 20);
}

namespace {

// List operations shared by both kinds of set.
template <class T> T *list_alloc(T **head)
{
    // Zeroed memory gives a null prev, which list_unlink reads as the head, and a null
    // slice_group_id, which s264td_pps_dec can free. The id is also 0 until the record is parsed,
    // so a lookup of id 0 matches a fresh record.
    T *r = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (!r) return nullptr;
    r->next = *head;
    if (*head) (*head)->prev = r;
    *head = r;
    return r;
}

// Records are added at the head, so with duplicate ids the newest one is found.
template <class T> T *list_get(T *list, int32_t id)
{
    for (T *r = list; r; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

// Only the neighbours and the head are changed. The record keeps its old links and its memory,
// which the caller must release.
template <class T> void list_unlink(T **head, T *r)
{
    if (r->prev)
        r->prev->next = r->next;
    else
        *head = r->next;
    if (r->next) r->next->prev = r->prev;
}

// Walks the VUI fields to check them and stores nothing. max_num_ref_frames must already be set in
// s, because the buffering limit is compared with it.
int vui(s264td_bs *b, const s264td_sps *s)
{
    if (s264td_bs_u1(b)) { // aspect_ratio_info_present_flag
        const uint32_t idc = s264td_bs_u(b, 8);
        // Values 17 to 254 are refused; 255 announces an explicit 16-bit width and height.
        if (idc > 16 && idc != 255) return -1;
        if (idc == 255) s264td_bs_skip(b, 32);
    }
    if (s264td_bs_u1(b)) s264td_bs_skip(b, 1);    // overscan
    if (s264td_bs_u1(b)) {                         // video signal type
        // Three bits of video format and the full-range flag.
        s264td_bs_skip(b, 4);
        if (s264td_bs_u1(b)) s264td_bs_skip(b, 24); // colour description
    }
    if (s264td_bs_u1(b)) { // chroma location
        s264td_bs_read_ue(b);
        s264td_bs_read_ue(b);
    }
    if (s264td_bs_u1(b)) { // timing
        s264td_bs_skip(b, 32);
        s264td_bs_skip(b, 32);
        s264td_bs_skip(b, 1);
    }
    const uint32_t nal_hrd = s264td_bs_u1(b);
    if (nal_hrd) s264td_sps_skip_hrd(b);
    const uint32_t vcl_hrd = s264td_bs_u1(b);
    if (vcl_hrd) s264td_sps_skip_hrd(b);
    // The flag is coded once if either HRD set is present, so both presence bits are kept until
    // here.
    if (nal_hrd || vcl_hrd) s264td_bs_skip(b, 1); // low_delay_hrd_flag
    s264td_bs_skip(b, 1);                          // pic_struct_present_flag
    if (s264td_bs_u1(b)) {                         // bitstream restriction
        s264td_bs_skip(b, 1);
        for (int i = 0; i < 4; ++i)
            if (s264td_bs_read_ue(b) > 16) return -1;
        // The declarators are evaluated left to right, so the reorder count is read before the
        // buffer size, as coded.
        const uint32_t reorder = s264td_bs_read_ue(b), buffering = s264td_bs_read_ue(b);
        // The buffer must hold every reordered and every reference frame: 4 reference frames with
        // a buffering of 3 are refused.
        if (buffering < reorder || buffering < s->max_num_ref_frames || buffering > 16) return -1;
    }
    return b->over ? -1 : 0;
}

} // namespace

extern "C" s264td_sps *s264td_sps_alloc(s264td_sps **head) { return list_alloc(head); }
extern "C" s264td_sps *s264td_sps_get(s264td_sps *list, int32_t id) { return list_get(list, id); }

// Any pointer to the record obtained from s264td_sps_get is dangling afterwards.
extern "C" void s264td_sps_free(s264td_sps **head, s264td_sps *s)
{
    if (!s) return;
    list_unlink(head, s);
    std::free(s);
}

// Each call moves *head to the next record, so the loop ends with an empty list and a null head.
extern "C" void s264td_sps_free_all(s264td_sps **head)
{
    while (*head) s264td_sps_free(head, *head);
}

// Reads the id on a copy of the reader, so the caller's position stays put and s264td_sps_dec can
// still parse from the start.
extern "C" int32_t s264td_sps_peek_paramset_id(const s264td_bs *b)
{
    s264td_bs peek = *b;
    // The profile, constraint and level bytes precede the id.
    s264td_bs_skip(&peek, 24);
    const uint32_t id = s264td_bs_read_ue(&peek);
    return id > 31 || peek.over ? -1 : int32_t(id);
}

// Parses into the record, keeping its list links.
extern "C" int32_t s264td_sps_dec(s264td_bs *b, s264td_sps *s)
{
    // The memset below would wipe the links and cut the list at this record. A later -1 return
    // leaves the record linked and only partly filled, so the caller has to deal with it.
    s264td_sps *const prev = s->prev, *const next = s->next;
    std::memset(s, 0, sizeof *s);
    s->prev = prev;
    s->next = next;
    s->profile_idc = uint8_t(s264td_bs_u(b, 8));
    s264td_bs_skip(b, 8); // constraint flags, reserved bits
    s->level_idc = uint8_t(s264td_bs_u(b, 8));
    const uint32_t id = s264td_bs_read_ue(b);
    if (id > 31) return -1;
    s->id = uint8_t(id);
    const int p = s->profile_idc;
    if (p != 66 && p != 77 && p != 100 && p != 110 && p != 122 && p != 144) return -1;
    // Profiles below 100 don't code the chroma format; they imply 4:2:0.
    s->chroma_format_idc = 1;
    if (p >= 100) {
        const uint32_t cf = s264td_bs_read_ue(b);
        if (cf > 3) return -1;
        s->chroma_format_idc = uint8_t(cf);
        if (cf == 3) s264td_bs_skip(b, 1); // separate_colour_plane_flag
        const uint32_t dl = s264td_bs_read_ue(b), dc = s264td_bs_read_ue(b);
        // This is the syntax range only. The whole set is still parsed before the check at the end
        // refuses anything but 8-bit.
        if (dl > 4 || dc > 4) return -1;
        s->bit_depth_luma_minus8 = uint8_t(dl);
        s->bit_depth_chroma_minus8 = uint8_t(dc);
        s->transform_bypass = uint8_t(s264td_bs_u1(b));
        s->scaling_present = uint8_t(s264td_bs_u1(b));
        if (s->scaling_present) {
            for (int i = 0; i < 8; ++i) {
                s->list_present[i] = uint8_t(s264td_bs_u1(b));
                if (!s->list_present[i]) continue;
                // Entries 0 to 5 are 4x4 lists and 6 to 7 are 8x8 lists, which is why list8 is
                // indexed by i - 6 while the flags use i.
                if (i < 6)
                    s264td_scaling_list(b, s->list4[i], 16, &s->use_default[i]);
                else
                    s264td_scaling_list(b, s->list8[i - 6], 64, &s->use_default[i]);
            }
        }
    }
    const uint32_t mfn = s264td_bs_read_ue(b);
    if (mfn > 12) return -1;
    // Coded minus 4, so the stored value lies in 4..16.
    s->log2_max_frame_num = uint8_t(mfn + 4);
    const uint32_t poc = s264td_bs_read_ue(b);
    if (poc > 2) return -1;
    s->poc_type = uint8_t(poc);
    if (poc == 0) {
        const uint32_t l = s264td_bs_read_ue(b);
        if (l > 12) return -1;
        s->log2_max_poc_lsb = uint8_t(l + 4);
    } else if (poc == 1) {
        // Of this type only the flag is kept. The offsets are read just to reach the next field.
        s->delta_pic_order_always_zero = uint8_t(s264td_bs_u1(b));
        s264td_bs_read_se(b);
        s264td_bs_read_se(b);
        const uint32_t n = s264td_bs_read_ue(b);
        if (n > 255) return -1;
        for (uint32_t i = 0; i < n; ++i) s264td_bs_read_se(b);
    }
    const uint32_t refs = s264td_bs_read_ue(b);
    if (refs > 16) return -1;
    s->max_num_ref_frames = uint8_t(refs);
    s264td_bs_skip(b, 1); // gaps_in_frame_num_value_allowed_flag
    const uint32_t w = s264td_bs_read_ue(b), hm = s264td_bs_read_ue(b);
    // Fewer than 65536 macroblocks, refused before anything is allocated.
    if (w >= S264TD_MAX_MBS || hm >= S264TD_MAX_MBS || uint64_t(w + 1) * (hm + 1) >= S264TD_MAX_MBS) return -1;
    s->width_mbs = uint16_t(w + 1);
    s->height_mbs = uint16_t(hm + 1);
    s->frame_mbs_only = uint8_t(s264td_bs_u1(b));
    // Read only when the frame flag is 0, to keep the reader in step; such a stream is refused
    // further down.
    if (!s->frame_mbs_only) s->mb_aff = uint8_t(s264td_bs_u1(b));
    s->direct_8x8_inference = uint8_t(s264td_bs_u1(b));
    s->frame_cropping = uint8_t(s264td_bs_u1(b));
    if (s->frame_cropping) {
        const uint32_t l = s264td_bs_read_ue(b), r = s264td_bs_read_ue(b);
        const uint32_t t = s264td_bs_read_ue(b), bo = s264td_bs_read_ue(b);
        if (l > 0xFFFF || r > 0xFFFF || t > 0xFFFF || bo > 0xFFFF) return -1;
        s->crop_left = uint16_t(l);
        s->crop_right = uint16_t(r);
        s->crop_top = uint16_t(t);
        s->crop_bottom = uint16_t(bo);
    }
    // The presence bit is consumed in either case; vui() runs only when it is set.
    if (s264td_bs_u1(b) && vui(b, s) < 0) return -1;
    // Single reads aren't checked for running out of data, so this test must come before the
    // fields are relied on.
    if (b->over) return -1;

    // What the rest of the decoder handles: 8-bit 4:2:0 frames.
    if (s->chroma_format_idc != 1 || s->bit_depth_luma_minus8 || s->bit_depth_chroma_minus8 ||
        s->transform_bypass || !s->frame_mbs_only)
        return -1;
    // The crop must leave at least one column and one row (units of 2).
    if (s->frame_cropping && (2u * (uint32_t(s->crop_left) + s->crop_right) >= 16u * s->width_mbs ||
                              2u * (uint32_t(s->crop_top) + s->crop_bottom) >= 16u * s->height_mbs))
        return -1;
    return 0;
}

extern "C" s264td_pps *s264td_pps_alloc(s264td_pps **head) { return list_alloc(head); }
extern "C" s264td_pps *s264td_pps_get(s264td_pps *list, int32_t id) { return list_get(list, id); }

// Unlike a sequence set, this record owns a second allocation, the slice-group map, which has to
// go first.
extern "C" void s264td_pps_free(s264td_pps **head, s264td_pps *p)
{
    if (!p) return;
    list_unlink(head, p);
    std::free(p->slice_group_id);
    std::free(p);
}

extern "C" void s264td_pps_free_all(s264td_pps **head)
{
    while (*head) s264td_pps_free(head, *head);
}

// The id is the first field here, so nothing is skipped before it.
extern "C" int32_t s264td_pps_peek_paramset_id(const s264td_bs *b)
{
    s264td_bs peek = *b;
    const uint32_t id = s264td_bs_read_ue(&peek);
    return id > 255 || peek.over ? -1 : int32_t(id);
}

// Parses into the record (its slice-group array freed first), keeping its
// list links.
extern "C" int32_t s264td_pps_dec(s264td_bs *b, s264td_pps *p)
{
    s264td_pps *const prev = p->prev, *const next = p->next;
    // This has to precede the memset, which would lose the pointer. On a fresh record it is null
    // and free does nothing.
    std::free(p->slice_group_id);
    std::memset(p, 0, sizeof *p);
    p->prev = prev;
    p->next = next;
    const uint32_t id = s264td_bs_read_ue(b), sid = s264td_bs_read_ue(b);
    if (id > 255 || sid > 31) return -1;
    p->id = uint8_t(id);
    p->sps_id = uint8_t(sid);
    p->entropy_coding_mode = uint8_t(s264td_bs_u1(b));
    p->bottom_field_pic_order_present = uint8_t(s264td_bs_u1(b));
    const uint32_t groups = s264td_bs_read_ue(b);
    if (groups > 7) return -1;
    // 1 to 8 groups; the syntax value itself is the highest group number, used as the bound below.
    p->num_slice_groups = uint8_t(groups + 1);
    if (groups) {
        const uint32_t type = s264td_bs_read_ue(b);
        if (type > 6) return -1;
        p->slice_group_map_type = uint8_t(type);
        if (type == 0) {
            for (uint32_t i = 0; i <= groups; ++i) {
                const uint32_t r = s264td_bs_read_ue(b);
                if (r >= S264TD_MAX_MBS) return -1;
                p->run_length[i] = uint16_t(r + 1);
            }
        } else if (type == 2) {
            // One rectangle fewer than there are groups, since the last group takes what the
            // rectangles leave: three groups have two rectangles.
            for (uint32_t i = 0; i < groups; ++i) {
                const uint32_t tl = s264td_bs_read_ue(b), br = s264td_bs_read_ue(b);
                if (tl >= S264TD_MAX_MBS || br >= S264TD_MAX_MBS || br < tl) return -1;
                p->top_left[i] = uint16_t(tl);
                p->bottom_right[i] = uint16_t(br);
            }
        } else if (type >= 3 && type <= 5) {
            p->slice_group_change_dir = uint8_t(s264td_bs_u1(b));
            const uint32_t r = s264td_bs_read_ue(b);
            if (r >= S264TD_MAX_MBS) return -1;
            p->slice_group_change_rate = uint16_t(r + 1);
        } else if (type == 6) {
            const uint32_t n = s264td_bs_read_ue(b);
            // Capped before allocating: pictures have fewer than 65536 macroblocks.
            if (n >= S264TD_MAX_MBS - 1) return -1;
            p->pic_size = n + 1;
            // The record owns this array from here on. The failure returns below leave it in place
            // for s264td_pps_free or the next parse to release.
            p->slice_group_id = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * p->pic_size));
            if (!p->slice_group_id) return -1;
            // The smallest width that can code every group number. Three groups need 2 bits, which
            // can also code 3, hence the check against groups in the loop.
            int bits = 0;
            while ((1u << bits) < groups + 1) ++bits;
            for (uint32_t i = 0; i < p->pic_size; ++i) {
                const uint32_t g = s264td_bs_u(b, bits);
                if (g > groups) return -1;
                p->slice_group_id[i] = uint16_t(g);
            }
            if (b->over) return -1;
        }
    }
    const uint32_t l0 = s264td_bs_read_ue(b), l1 = s264td_bs_read_ue(b);
    if (l0 > 31 || l1 > 31) return -1;
    p->num_ref_idx_l0_default = uint8_t(l0 + 1);
    p->num_ref_idx_l1_default = uint8_t(l1 + 1);
    p->weighted_pred = uint8_t(s264td_bs_u1(b));
    p->weighted_bipred_idc = uint8_t(s264td_bs_u(b, 2));
    if (p->weighted_bipred_idc > 2) return -1;
    const int32_t qp = s264td_bs_read_se(b), qs = s264td_bs_read_se(b), cqo = s264td_bs_read_se(b);
    if (qp < -26 || qp > 25 || qs < -26 || qs > 25 || cqo < -12 || cqo > 12) return -1;
    // The offset is relative to 26, so the range check above leaves 0..51.
    p->pic_init_qp = int8_t(26 + qp);
    p->pic_init_qs = int8_t(26 + qs);
    p->chroma_qp_index_offset = int8_t(cqo);
    p->deblocking_filter_control_present = uint8_t(s264td_bs_u1(b));
    p->constrained_intra_pred = uint8_t(s264td_bs_u1(b));
    p->redundant_pic_cnt_present = uint8_t(s264td_bs_u1(b));
    // The second offset is in the optional tail. Setting it here first covers sets that end before
    // that tail.
    p->second_chroma_qp_index_offset = p->chroma_qp_index_offset;
    if (b->over) return -1;
    if (s264td_bs_is_more_rbsp_data(b)) {
        p->transform_8x8_mode = uint8_t(s264td_bs_u1(b));
        p->scaling_present = uint8_t(s264td_bs_u1(b));
        if (p->scaling_present) {
            // The two 8x8 lists are coded only when the 8x8 transform is on, giving 6 or 8 rounds.
            for (int i = 0; i < 6 + 2 * p->transform_8x8_mode; ++i) {
                p->list_present[i] = uint8_t(s264td_bs_u1(b));
                if (!p->list_present[i]) continue;
                if (i < 6)
                    s264td_scaling_list(b, p->list4[i], 16, &p->use_default[i]);
                else
                    s264td_scaling_list(b, p->list8[i - 6], 64, &p->use_default[i]);
            }
        }
        const int32_t c2 = s264td_bs_read_se(b);
        if (c2 < -12 || c2 > 12) return -1;
        p->second_chroma_qp_index_offset = int8_t(c2);
    }
    return b->over ? -1 : 0;
}

// Only payload type 45 is interpreted, and its result goes to h->fpa_mode; other payloads are
// stepped over by size. The return value is 0 even if the data runs out.
extern "C" int32_t s264td_vld_sei_data(s264td_bs *b, s264td_ctx *h)
{
    uint8_t *fpa_mode = &h->fpa_mode;
    while (s264td_bs_is_more_rbsp_data(b) && !b->over) {
        // Type and size are each coded as a run of 0xFF bytes worth 255 plus one final byte: 0xFF
        // 0x05 means 260.
        uint32_t type = 0, size = 0, v;
        while ((v = s264td_bs_u(b, 8)) == 0xFF && !b->over) type += 255;
        type += v;
        while ((v = s264td_bs_u(b, 8)) == 0xFF && !b->over) size += 255;
        size += v;
        if (b->over) break;
        const uint32_t start = s264td_bs_pos(b);
        if (type == 45) {
            s264td_bs_read_ue(b); // frame_packing_arrangement_id
            if (s264td_bs_u1(b)) {
                *fpa_mode = 0; // cancelled
            } else {
                const uint32_t kind = s264td_bs_u(b, 7);
                const uint32_t quincunx = s264td_bs_u1(b);
                s264td_bs_skip(b, 6); // content_interpretation_type
                s264td_bs_skip(b, 6); // six flags
                // Four 4-bit grid positions, absent with quincunx sampling or arrangement 5.
                if (!quincunx && kind != 5) s264td_bs_skip(b, 16);
                s264td_bs_skip(b, 8);
                s264td_bs_read_ue(b);
                // Only arrangements 3 and 4 are kept and others count as 0. A truncated message
                // leaves the earlier mode in force.
                if (!b->over) *fpa_mode = kind == 3 || kind == 4 ? uint8_t(kind) : 0;
            }
            s264td_bs_skip(b, 1);
        }
        // Skip to the payload's end (whatever was read of it).
        uint64_t target = uint64_t(start) + 8ull * size;
        // Skips at most 32 bits at a time. If the fields read above already went past the declared
        // size, nothing is skipped.
        while (s264td_bs_pos(b) < target && !b->over) {
            const uint64_t left = target - s264td_bs_pos(b);
            s264td_bs_skip(b, int(left > 32 ? 32 : left));
        }
        s264td_bs_align(b);
    }
    return 0;
}

// primary_pic_type, then the rest of the byte (the trailing bits).
extern "C" int32_t s264td_vld_aud_data(s264td_bs *b)
{
    s264td_bs_skip(b, 3);
    s264td_bs_skip(b, 5);
    return 0;
}

// Consumes 0xFF bytes and stops at the first other byte, which leaves the trailing bits unread.
extern "C" int32_t s264td_vld_filler_data(s264td_bs *b)
{
    while (!b->over && s264td_bs_peek(b, 8) == 0xFF) s264td_bs_skip(b, 8);
    return 0;
}
