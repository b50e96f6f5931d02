// Sequence and picture parameter sets: the two stores, the parsers with
// the limits that refuse a set, scaling lists, and the dequantisation
// scale table of the pair a slice activates.
#include <string.h>

#include "s264d_int.h"

namespace {

// Profiles whose streams are decoded. 66 and 77 are missing from high_profile, so their sets skip
// the chroma, depth and scaling fields in s264d_sps_dec. The other four are in both lists and go
// through them.
bool profile_ok(int p) { return p == 66 || p == 77 || p == 100 || p == 110 || p == 122 || p == 144; }
// Profiles whose SPS carries chroma_format_idc and the bit depths (H.264
// 7.3.2.1.1), read so a refusal can name the feature behind it.
bool high_profile(int p)
{
    switch (p) {
    case 100: case 110: case 122: case 144: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
    case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

// Reads n bits; false when the unit ran out.
bool bits(s264d_bs *bs, int n, uint32_t *v)
{
    // Both tests matter: a negative result is a failed read, and a negative bits_left means the
    // read went past the end. *v is written only on success.
    const int x = scmn_bsr_read(&bs->r, n);
    if (x < 0 || bs->r.bits_left < 0)
        return false;
    *v = static_cast<uint32_t>(x);
    return true;
}

// One-bit counterpart of bits: *f keeps its old value when the read fails, so a field cleared
// beforehand stays 0.
bool flag(s264d_bs *bs, uint8_t *f)
{
    const int x = scmn_bsr_read1(&bs->r);
    if (x < 0)
        return false;
    *f = static_cast<uint8_t>(x);
    return true;
}

// Reads an unsigned Exp-Golomb value and checks it against an inclusive limit. *v is stored before
// the test, so it is overwritten even when the result is false.
bool ue_max(s264d_bs *bs, uint32_t max, uint32_t *v)
{
    *v = s264d_bs_read_ue(bs);
    return *v <= max;
}

// Signed counterpart of ue_max, with both ends inclusive and *v likewise overwritten on failure.
bool se_range(s264d_bs *bs, int32_t lo, int32_t hi, int32_t *v)
{
    *v = s264d_bs_read_se(bs);
    return *v >= lo && *v <= hi;
}

// Lists 0 to 5 are 4x4 and go to l4; from 6 on they are 8x8 and go to l8[i - 6]. An absent list is
// left untouched with its present flag at 0, and choose_lists later finds the substitute.
bool scaling_lists(s264d_bs *bs, int count, uint8_t *present, uint8_t (*l4)[16], uint8_t (*l8)[64],
                   uint8_t *use_default)
{
    for (int i = 0; i < count; i++) {
        if (!flag(bs, &present[i]))
            return false;
        if (!present[i])
            continue;
        const int r = i < 6 ? s264d_scaling_list(bs, l4[i], 16, &use_default[i])
                            : s264d_scaling_list(bs, l8[i - 6], 64, &use_default[i]);
        if (r)
            return false;
    }
    return true;
}

}  // namespace

// Finds the id without moving the caller's reader, since it works on a copy. The 24 bits skipped
// are what s264d_sps_dec reads ahead of the id: 8 of profile, 4 flags, 4 unused bits and 8 of
// level. Returns -1 for an id above 31.
int s264d_sps_peek_paramset_id(s264d_bs *bs)
{
    s264d_bs copy = *bs;
    scmn_bsr_skip(&copy.r, 24);
    const uint32_t id = s264d_bs_read_ue(&copy);
    return id > 31 ? -1 : static_cast<int>(id);
}

// The id is the first field of a picture set, so nothing is skipped; here too a copy is read.
// Returns -1 above 255.
int s264d_pps_peek_paramset_id(s264d_bs *bs)
{
    s264d_bs copy = *bs;
    const uint32_t id = s264d_bs_read_ue(&copy);
    return id > 255 ? -1 : static_cast<int>(id);
}

// Searches from the head, where s264d_sps_alloc inserts, so if two sets share an id the one added
// last is found. Returns null when there is no match.
s264d_sps *s264d_sps_get(s264d_sps *head, int id)
{
    for (s264d_sps *s = head; s; s = s->next)
        if (s->seq_parameter_set_id == id)
            return s;
    return nullptr;
}

s264d_pps *s264d_pps_get(s264d_pps *head, int id)
{
    for (s264d_pps *p = head; p; p = p->next)
        if (p->pic_parameter_set_id == id)
            return p;
    return nullptr;
}

// Links a zeroed set in at the head and leaves the list as it was if memory runs out. Until it is
// parsed the new set has id 0, so s264d_sps_get can return it for that id.
s264d_sps *s264d_sps_alloc(s264d_sps **head)
{
    auto *s = static_cast<s264d_sps *>(scmn_malloc_align32(sizeof(s264d_sps)));
    if (!s)
        return nullptr;
    memset(s, 0, sizeof *s);
    s->next = *head;
    if (*head)
        (*head)->prev = s;
    *head = s;
    return s;
}

s264d_pps *s264d_pps_alloc(s264d_pps **head)
{
    auto *p = static_cast<s264d_pps *>(scmn_malloc_align32(sizeof(s264d_pps)));
    if (!p)
        return nullptr;
    // Zeroing also makes slice_group_id null, which s264d_pps_dec counts on: it releases that
    // pointer before its first parse.
    memset(p, 0, sizeof *p);
    p->next = *head;
    if (*head)
        (*head)->prev = p;
    *head = p;
    return p;
}

// Unlinks the set, then releases it. The set must belong to the list of *head, because a null prev
// is taken to mean that it is the first entry and *head is moved on. A null s is ignored.
void s264d_sps_free(s264d_sps **head, s264d_sps *s)
{
    if (!s)
        return;
    if (s->prev)
        s->prev->next = s->next;
    else
        *head = s->next;
    if (s->next)
        s->next->prev = s->prev;
    scmn_mfree_align32(s);
}

void s264d_pps_free(s264d_pps **head, s264d_pps *p)
{
    if (!p)
        return;
    if (p->prev)
        p->prev->next = p->next;
    else
        *head = p->next;
    if (p->next)
        p->next->prev = p->prev;
    // The picture set owns its slice group map, so the map goes first, while the pointer to it can
    // still be read.
    scmn_mfree_align32(p->slice_group_id);
    scmn_mfree_align32(p);
}

void s264d_sps_free_all(s264d_sps **head)
{
    // Each pass frees the first entry, and s264d_sps_free moves *head to the next one, so the loop
    // ends with *head null.
    while (*head)
        s264d_sps_free(head, *head);
}

void s264d_pps_free_all(s264d_pps **head)
{
    while (*head)
        s264d_pps_free(head, *head);
}

// Decodes one list from deltas. Once next becomes 0 no more deltas are read and the last value
// fills the rest: deltas 2 and -10 give 10, then 0, so all entries are 10. A first delta of -8
// gives 0 at once, which sets *use_default; the list is then filled with 8s that choose_lists does
// not use.
int s264d_scaling_list(s264d_bs *bs, uint8_t *list, int size, uint8_t *use_default)
{
    const uint8_t *zz = size == 16 ? s264_tbl_zigzag4x4 : s264_tbl_zigzag8x8;
    int last = 8, next = 8;
    *use_default = 0;
    for (int j = 0; j < size; j++) {
        if (next != 0) {
            const int32_t d = s264d_bs_read_se(bs);
            // With the delta held to this range and last never negative, adding 256 keeps the sum
            // below positive, so the remainder lies in 0 to 255.
            if (d < -128 || d > 127)
                return -1;
            next = (last + d + 256) % 256;
            *use_default = (j == 0 && next == 0);
        }
        const int v = next ? next : last;
        // Values arrive in zigzag order and are stored at the position the scan table gives, so
        // choose_lists can hand out parsed and default lists alike.
        list[zz[j]] = static_cast<uint8_t>(v);
        last = v;
    }
    return 0;
}

// Steps over the HRD parameters without keeping them; only the position matters, as more VUI
// fields follow. n is a count less one, so the loop runs n + 1 times, at most 32.
int s264d_hrd_parameters(s264d_bs *bs)
{
    const uint32_t n = s264d_bs_read_ue(bs);
    if (n > 31)
        return -1;
    // Two 4-bit scales, for bit rate and buffer size.
    scmn_bsr_skip(&bs->r, 8);
    for (uint32_t i = 0; i <= n; i++) {
        if (s264d_bs_read_ue(bs) == S264D_UE_BAD || s264d_bs_read_ue(bs) == S264D_UE_BAD)
            return -1;
        scmn_bsr_skip(&bs->r, 1);
    }
    // Four 5-bit length fields.
    scmn_bsr_skip(&bs->r, 20);
    // The skips are not tested one by one, so a unit that ended inside the structure shows up here
    // as a negative bit count.
    return bs->r.bits_left < 0 ? -1 : 0;
}

// Parses a set in place. Returns 0 on success, -1 for damaged or out-of-range data, or an
// S264D_REFUSED_ code naming a feature that is not decoded. After any other result than 0 the set
// holds only the fields read so far.
int s264d_sps_dec(s264d_bs *bs, s264d_sps *s)
{
    // The set may already be linked into the store, so its links are carried over the memset;
    // without them the rest of the list would be lost.
    s264d_sps *prev = s->prev, *next = s->next;
    memset(s, 0, sizeof *s);
    s->prev = prev;
    s->next = next;
    uint32_t v;
    if (!bits(bs, 8, &v))
        return -1;
    // A profile in either list gets past this point. Those only in high_profile are parsed
    // further, so that the refusal can name the chroma format, bit depth or lossless mode.
    if (!profile_ok(static_cast<int>(v)) && !high_profile(static_cast<int>(v)))
        return S264D_REFUSED_PROFILE;
    s->profile_idc = static_cast<uint8_t>(v);
    for (int i = 0; i < 4; i++)
        if (!flag(bs, &s->constraint_set_flag[i]))
            return -1;
    // The first 4 bits are read only to get past them; the level then overwrites v.
    if (!bits(bs, 4, &v) || !bits(bs, 8, &v))
        return -1;
    s->level_idc = static_cast<uint8_t>(v);
    if (!ue_max(bs, 31, &v))
        return -1;
    s->seq_parameter_set_id = static_cast<uint8_t>(v);
    // 4:2:0 is the format implied when the profile does not carry the field.
    s->chroma_format_idc = 1;
    if (high_profile(s->profile_idc)) {
        if (!ue_max(bs, 3, &v))
            return -1;
        s->chroma_format_idc = static_cast<uint8_t>(v);
        if (v == 3 && !flag(bs, &s->separate_colour_plane_flag))
            return -1;
        if (!ue_max(bs, 4, &v))
            return -1;
        s->bit_depth_luma_minus8 = static_cast<uint8_t>(v);
        if (!ue_max(bs, 4, &v))
            return -1;
        s->bit_depth_chroma_minus8 = static_cast<uint8_t>(v);
        if (!flag(bs, &s->qpprime_y_zero_transform_bypass_flag))
            return -1;
        // Only 8-bit 4:2:0 is decoded: other formats change the macroblock
        // syntax (and 4:4:4 the number of scaling lists that follow).
        if (s->chroma_format_idc != 1)
            return s->chroma_format_idc == 0   ? S264D_REFUSED_MONOCHROME
                   : s->chroma_format_idc == 2 ? S264D_REFUSED_CHROMA_422
                                               : S264D_REFUSED_CHROMA_444;
        // Tested after the chroma format, so a 10-bit 4:2:2 stream is reported as 4:2:2 and not by
        // its depth.
        if (s->bit_depth_luma_minus8 || s->bit_depth_chroma_minus8)
            return S264D_REFUSED_BIT_DEPTH;
        if (s->qpprime_y_zero_transform_bypass_flag)
            return S264D_REFUSED_LOSSLESS;
        // Catches profiles such as 244 whose set turned out to be plain 8-bit 4:2:0: the features
        // would do, but the profile is not in profile_ok.
        if (!profile_ok(s->profile_idc))
            return S264D_REFUSED_PROFILE;
        if (!flag(bs, &s->seq_scaling_matrix_present_flag))
            return -1;
        if (s->seq_scaling_matrix_present_flag &&
            !scaling_lists(bs, 8, s->seq_scaling_list_present_flag, s->scaling_list_4x4,
                           s->scaling_list_8x8, s->use_default_scaling_matrix_flag))
            return -1;
    }
    if (!ue_max(bs, 12, &v))
        return -1;
    s->log2_max_frame_num_minus4 = static_cast<uint8_t>(v);
    if (!ue_max(bs, 2, &v))
        return -1;
    s->pic_order_cnt_type = static_cast<uint8_t>(v);
    // Type 2 has no fields of its own, so neither branch runs for it.
    if (s->pic_order_cnt_type == 0) {
        if (!ue_max(bs, 12, &v))
            return -1;
        s->log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(v);
    } else if (s->pic_order_cnt_type == 1) {
        int32_t x;
        if (!flag(bs, &s->delta_pic_order_always_zero_flag))
            return -1;
        if (!se_range(bs, INT32_MIN + 1, INT32_MAX, &x))
            return -1;
        s->offset_for_non_ref_pic = x;
        if (!se_range(bs, INT32_MIN + 1, INT32_MAX, &x))
            return -1;
        s->offset_for_top_to_bottom_field = x;
        if (!ue_max(bs, 16, &v))
            return -1;
        s->num_ref_frames_in_pic_order_cnt_cycle = static_cast<uint8_t>(v);
        // v still holds the cycle length as the bound here, which is why the offsets are read into
        // x.
        for (uint32_t i = 0; i < v; i++) {
            if (!se_range(bs, INT32_MIN + 1, INT32_MAX, &x))
                return -1;
            s->offset_for_ref_frame[i] = x;
        }
    }
    if (!ue_max(bs, 16, &v))
        return -1;
    s->max_num_ref_frames = static_cast<uint8_t>(v);
    if (!flag(bs, &s->gaps_in_frame_num_value_allowed_flag))
        return -1;
    // Pictures wider or taller than the frame buffers take are refused here,
    // so no record names a size the sequence memory cannot hold.
    // A side up to the largest of H.264's levels (8192 x 4320, 1056
    // macroblocks at most) but beyond them is a size this decoder does not
    // take; more than that is a damaged header.
    uint32_t side[2];
    for (uint32_t &d : side) {
        if (!ue_max(bs, 1055, &d))
            return -1;
    }
    // Both values are sizes less one, so a side of exactly S264D_MAX_MB_SIDE macroblocks is
    // accepted and one more is refused.
    if (side[0] >= S264D_MAX_MB_SIDE || side[1] >= S264D_MAX_MB_SIDE)
        return S264D_REFUSED_SIZE;
    s->pic_width_in_mbs_minus1 = static_cast<uint16_t>(side[0]);
    s->pic_height_in_map_units_minus1 = static_cast<uint16_t>(side[1]);
    if (!flag(bs, &s->frame_mbs_only_flag))
        return -1;
    // Any stream that may contain fields is refused; the extra flag is read only to pick the code.
    // Past this point a map unit is one macroblock, which the cropping check below needs for its
    // height.
    if (!s->frame_mbs_only_flag) {
        uint8_t mbaff;
        if (!flag(bs, &mbaff))
            return -1;
        return mbaff ? S264D_REFUSED_MBAFF : S264D_REFUSED_FIELDS;
    }
    if (!flag(bs, &s->direct_8x8_inference_flag) || !flag(bs, &s->frame_cropping_flag))
        return -1;
    if (s->frame_cropping_flag) {
        uint16_t *o[4] = {&s->frame_crop_left_offset, &s->frame_crop_right_offset,
                          &s->frame_crop_top_offset, &s->frame_crop_bottom_offset};
        for (auto *p : o) {
            if (!ue_max(bs, 0xffff, &v))
                return -1;
            *p = static_cast<uint16_t>(v);
        }
        // Crop units of 4:2:0: 2 samples each way; the window must leave a picture.
        const uint32_t w = 16u * (s->pic_width_in_mbs_minus1 + 1u);
        // Example: 68 rows give h = 1088, and a bottom offset of 4 removes 8 lines, leaving 1080.
        // A crop that takes the whole width or height fails the set.
        const uint32_t h = 16u * (s->pic_height_in_map_units_minus1 + 1u);
        if (2u * (s->frame_crop_left_offset + s->frame_crop_right_offset) >= w ||
            2u * (s->frame_crop_top_offset + s->frame_crop_bottom_offset) >= h)
            return -1;
    }
    if (!flag(bs, &s->vui_parameters_present_flag))
        return -1;
    // VUI fields that are not kept are still read, into v or f, because each later field can only
    // be found by parsing the ones before it.
    if (s->vui_parameters_present_flag) {
        if (!flag(bs, &s->aspect_ratio_info_present_flag))
            return -1;
        if (s->aspect_ratio_info_present_flag) {
            // Values 17 to 254 fail the set; 255 announces an explicit width and height of 16 bits
            // each.
            if (!bits(bs, 8, &v) || (v > 16 && v != 255))
                return -1;
            s->aspect_ratio_idc = static_cast<uint8_t>(v);
            if (v == 255) {
                if (!bits(bs, 16, &v))
                    return -1;
                s->sar_width = static_cast<uint16_t>(v);
                if (!bits(bs, 16, &v))
                    return -1;
                s->sar_height = static_cast<uint16_t>(v);
            }
        }
        uint8_t f;
        if (!flag(bs, &s->overscan_info_present_flag))
            return -1;
        if (s->overscan_info_present_flag && !flag(bs, &f))
            return -1;
        if (!flag(bs, &s->video_signal_type_present_flag))
            return -1;
        if (s->video_signal_type_present_flag) {
            // The 4 bits are the video format and the range flag; f then tells whether three 8-bit
            // colour codes follow.
            if (!bits(bs, 4, &v) || !flag(bs, &f))
                return -1;
            if (f && !bits(bs, 24, &v))
                return -1;
        }
        if (!flag(bs, &s->chroma_loc_info_present_flag))
            return -1;
        if (s->chroma_loc_info_present_flag) {
            if (!ue_max(bs, 5, &v) || !ue_max(bs, 5, &v))
                return -1;
        }
        if (!flag(bs, &s->timing_info_present_flag))
            return -1;
        if (s->timing_info_present_flag) {
            if (!bits(bs, 32, &s->num_units_in_tick) || !bits(bs, 32, &s->time_scale) ||
                !flag(bs, &s->fixed_frame_rate_flag))
                return -1;
        }
        if (!flag(bs, &s->nal_hrd_parameters_present_flag))
            return -1;
        if (s->nal_hrd_parameters_present_flag && s264d_hrd_parameters(bs))
            return -1;
        if (!flag(bs, &s->vcl_hrd_parameters_present_flag))
            return -1;
        if (s->vcl_hrd_parameters_present_flag && s264d_hrd_parameters(bs))
            return -1;
        // The low-delay flag is sent once if either HRD structure was present, and not at all
        // otherwise.
        if ((s->nal_hrd_parameters_present_flag || s->vcl_hrd_parameters_present_flag) && !flag(bs, &f))
            return -1;
        if (!flag(bs, &s->pic_struct_present_flag) || !flag(bs, &s->bitstream_restriction_flag))
            return -1;
        // Without this block the reorder and buffering counts stay 0 from the memset, so
        // bitstream_restriction_flag is what tells a count that was not sent from a real 0.
        if (s->bitstream_restriction_flag) {
            if (!flag(bs, &s->motion_vectors_over_pic_boundaries_flag))
                return -1;
            uint8_t *d[4] = {&s->max_bytes_per_pic_denom, &s->max_bits_per_mb_denom,
                             &s->log2_max_mv_length_horizontal, &s->log2_max_mv_length_vertical};
            for (auto *p : d) {
                if (!ue_max(bs, 16, &v))
                    return -1;
                *p = static_cast<uint8_t>(v);
            }
            if (!ue_max(bs, 16, &v))
                return -1;
            s->max_num_reorder_frames = static_cast<uint8_t>(v);
            if (!ue_max(bs, 16, &v))
                return -1;
            s->max_dec_frame_buffering = static_cast<uint8_t>(v);
            // The picture buffer must have room for the reordered frames and for the reference
            // frames, each taken alone; a set that contradicts itself here is rejected.
            if (s->max_dec_frame_buffering < s->max_num_reorder_frames ||
                s->max_dec_frame_buffering < s->max_num_ref_frames)
                return -1;
        }
    }
    return 0;
}

// Parses a picture set in place and returns 0 or -1. The sequence set is recorded by id only and
// not looked up, so nothing here is checked against it. After a failure a slice group map may
// already be attached; it still belongs to the set and goes with the next parse or s264d_pps_free.
int s264d_pps_dec(s264d_bs *bs, s264d_pps *p)
{
    s264d_pps *prev = p->prev, *next = p->next;
    // Has to come before the memset, which would wipe the only pointer to the old map and leak it.
    scmn_mfree_align32(p->slice_group_id);
    memset(p, 0, sizeof *p);
    p->prev = prev;
    p->next = next;
    uint32_t v;
    int32_t x;
    if (!ue_max(bs, 255, &v))
        return -1;
    p->pic_parameter_set_id = static_cast<uint8_t>(v);
    if (!ue_max(bs, 31, &v))
        return -1;
    p->seq_parameter_set_id = static_cast<uint8_t>(v);
    if (!flag(bs, &p->entropy_coding_mode_flag) || !flag(bs, &p->bottom_field_pic_order_in_frame_present_flag))
        return -1;
    if (!ue_max(bs, 7, &v))
        return -1;
    p->num_slice_groups_minus1 = static_cast<uint8_t>(v);
    if (p->num_slice_groups_minus1) {
        if (!ue_max(bs, 6, &v))
            return -1;
        p->slice_group_map_type = static_cast<uint8_t>(v);
        const int n = p->num_slice_groups_minus1;
        // Type 1 has no parameters and falls to the default case.
        switch (p->slice_group_map_type) {
        case 0:
            // One run length for each group, n + 1 in all, whereas type 2 below sends only n
            // rectangles: the last group takes what they leave uncovered.
            for (int i = 0; i <= n; i++) {
                if (!ue_max(bs, 0xffff, &v))
                    return -1;
                p->run_length_minus1[i] = static_cast<uint16_t>(v);
            }
            break;
        case 2:
            for (int i = 0; i < n; i++) {
                uint32_t tl, br;
                if (!ue_max(bs, 0xffff, &tl) || !ue_max(bs, 0xffff, &br) || br < tl)
                    return -1;
                p->top_left[i] = static_cast<uint16_t>(tl);
                p->bottom_right[i] = static_cast<uint16_t>(br);
            }
            break;
        case 3:
        case 4:
        case 5:
            // The limit 0xfffe lets the rate itself, one more than the stored value, still fit in
            // 16 bits.
            if (!flag(bs, &p->slice_group_change_direction_flag) || !ue_max(bs, 0xfffe, &v))
                return -1;
            p->slice_group_change_rate_minus1 = static_cast<uint16_t>(v);
            break;
        case 6: {
            if (!ue_max(bs, S264D_MAX_MB_SIDE * S264D_MAX_MB_SIDE - 1, &v))
                return -1;
            p->pic_size_in_map_units_minus1 = static_cast<uint16_t>(v);
            // One 16-bit group id for each map unit; v is the count less one.
            p->slice_group_id = static_cast<uint16_t *>(scmn_malloc_align32(2 * (static_cast<int>(v) + 1)));
            if (!p->slice_group_id)
                return -1;
            // Bits per id: three groups (n = 2) need 2 bits. Those 2 bits can also spell 3, which
            // names no group, hence the test against n below.
            const int nb = scmn_ceil_log2(static_cast<uint32_t>(n + 1));
            for (uint32_t i = 0; i <= v; i++) {
                uint32_t g;
                if (!bits(bs, nb, &g) || g > static_cast<uint32_t>(n) || g > v)
                    return -1;
                p->slice_group_id[i] = static_cast<uint16_t>(g);
            }
            break;
        }
        default:
            break;
        }
    }
    if (!ue_max(bs, 31, &v))
        return -1;
    p->num_ref_idx_l0_default_active_minus1 = static_cast<uint8_t>(v);
    if (!ue_max(bs, 31, &v))
        return -1;
    p->num_ref_idx_l1_default_active_minus1 = static_cast<uint8_t>(v);
    // The 2-bit field can hold 3, which is not a defined mode, so it is rejected.
    if (!flag(bs, &p->weighted_pred_flag) || !bits(bs, 2, &v) || v > 2)
        return -1;
    p->weighted_bipred_idc = static_cast<uint8_t>(v);
    // Stored relative to 26, so this range stands for a starting QP of 0 to 51.
    if (!se_range(bs, -26, 25, &x))
        return -1;
    p->pic_init_qp_minus26 = static_cast<int8_t>(x);
    if (!se_range(bs, -26, 25, &x))
        return -1;
    p->pic_init_qs_minus26 = static_cast<int8_t>(x);
    if (!se_range(bs, -12, 12, &x))
        return -1;
    p->chroma_qp_index_offset = static_cast<int8_t>(x);
    if (!flag(bs, &p->deblocking_filter_control_present_flag) || !flag(bs, &p->constrained_intra_pred_flag) ||
        !flag(bs, &p->redundant_pic_cnt_present_flag))
        return -1;
    // Set before the optional tail is looked for: a set without the tail uses the first chroma
    // offset for both planes, and a tail overwrites it below.
    p->second_chroma_qp_index_offset = p->chroma_qp_index_offset;
    if (s264d_bs_is_more_rbsp_data(bs)) {
        p->tail_present = 1;
        if (!flag(bs, &p->transform_8x8_mode_flag) || !flag(bs, &p->pic_scaling_matrix_present_flag))
            return -1;
        // The two 8x8 lists are sent only when the 8x8 transform is on, so 6 or 8 lists follow.
        if (p->pic_scaling_matrix_present_flag &&
            !scaling_lists(bs, 6 + 2 * p->transform_8x8_mode_flag, p->pic_scaling_list_present_flag,
                           p->scaling_list_4x4, p->scaling_list_8x8, p->use_default_scaling_matrix_flag))
            return -1;
        if (!se_range(bs, -12, 12, &x))
            return -1;
        p->second_chroma_qp_index_offset = static_cast<int8_t>(x);
    }
    return 0;
}

namespace {

// Default weights by list number: 0 to 2 intra 4x4, 3 to 5 inter 4x4, 6 intra 8x8, 7 inter 8x8.
const uint8_t *default_list(int i)
{
    return i < 3 ? s264_tbl_dq_intra_default : i < 6 ? s264_tbl_dq_inter_default
           : i == 6 ? s264_tbl_dq8x8_intra_default : s264_tbl_dq8x8_inter_default;
}

// Weight lists by the fall-back rules A (sequence) and B (picture) of Table 7-2.
void choose_lists(const s264d_sps *s, const s264d_pps *p, const uint8_t *w[8])
{
    // Starts from the defaults, which stay in force for lists 0, 3, 6 and 7 when the sequence set
    // does not send them. The results are pointers into the two sets or the constant tables, not
    // copies, so they hold only as long as the sets do.
    const uint8_t *seq[8];
    for (int i = 0; i < 8; i++)
        seq[i] = default_list(i);
    if (s->seq_scaling_matrix_present_flag) {
        for (int i = 0; i < 8; i++) {
            // An absent chroma list takes the one before it, so the choice is passed along: if
            // only list 0 is sent, lists 1 and 2 follow it while 3 to 5 use the inter default.
            // This needs the ascending order of the loop.
            if (s->seq_scaling_list_present_flag[i])
                seq[i] = s->use_default_scaling_matrix_flag[i] ? default_list(i)
                         : i < 6 ? s->scaling_list_4x4[i] : s->scaling_list_8x8[i - 6];
            else if (i == 1 || i == 2 || i == 4 || i == 5)
                seq[i] = seq[i - 1];
        }
    }
    if (!p->pic_scaling_matrix_present_flag) {
        for (int i = 0; i < 8; i++)
            w[i] = seq[i];
        return;
    }
    for (int i = 0; i < 8; i++) {
        // Lists 6 and 7 count as sent only with the 8x8 transform on, the same condition under
        // which s264d_pps_dec reads them.
        const bool present = (i < 6 || p->transform_8x8_mode_flag) && p->pic_scaling_list_present_flag[i];
        if (present)
            w[i] = p->use_default_scaling_matrix_flag[i] ? default_list(i)
                   : i < 6 ? p->scaling_list_4x4[i] : p->scaling_list_8x8[i - 6];
        else if (i == 1 || i == 2 || i == 4 || i == 5)
            w[i] = w[i - 1];
        else
            w[i] = s->seq_scaling_matrix_present_flag ? seq[i] : default_list(i);
    }
}

}  // namespace

// Builds the scale table for the pair of sets given. Returns 0, or -101 when the table cannot be
// allocated.
int s264d_dq_matrix_setup(s264d_ctx *c, const s264d_sps *s, const s264d_pps *p)
{
    // With no matrix in either set the weighting is switched off through recon_matrix, and a table
    // from an earlier pair is left in place but out of date.
    if (!s->seq_scaling_matrix_present_flag && !p->pic_scaling_matrix_present_flag) {
        c->recon_matrix = 0;
        return 0;
    }
    c->recon_matrix = 1;
    // Allocated on first need and then refilled for each later pair. The 1344 entries are six 4x4
    // lists of 6 x 16 (576) and two 8x8 lists of 6 x 64 (768).
    if (!c->dq_scale) {
        c->dq_scale = static_cast<int16_t *>(scmn_malloc_align32(1344 * 2));
        if (!c->dq_scale)
            return -101;
    }
    const uint8_t *w[8];
    choose_lists(s, p, w);
    // Y/Cb/Cr intra 4x4, Y intra 8x8, Y/Cb/Cr inter 4x4, Y inter 8x8.
    int16_t *d = c->dq_scale;
    // Maps table order to list number. The blocks start at entries 0 (intra 4x4), 288 (intra 8x8),
    // 672 (inter 4x4) and 960 (inter 8x8); code that reads the table depends on these places.
    const int order[8] = {0, 1, 2, 6, 3, 4, 5, 7};
    for (int k = 0; k < 8; k++) {
        const int i = order[k];
        if (i < 6) {
            for (int m = 0; m < 6; m++)
                for (int pos = 0; pos < 16; pos++)
                    *d++ = static_cast<int16_t>(w[i][pos] * s264_tbl_dq_matrix[m][pos]);
        } else {
            // With the 8x8 transform off, zeros are written instead of skipping the block, so d
            // still advances by 384 and the inter lists keep their offsets.
            for (int m = 0; m < 6; m++)
                for (int pos = 0; pos < 64; pos++)
                    *d++ = static_cast<int16_t>(p->transform_8x8_mode_flag ? w[i][pos] * s264_tbl_dq_matrix8x8[m][pos] : 0);
        }
    }
    return 0;
}
