// Slice header in three steps, the slice set-up (new picture by
// frame_num, QP, activation of the parameter sets, entropy decoder,
// weighted-prediction mode) and the picture order count.
#include <string.h>

#include "s264d_int.h"

namespace {

// The value is stored even when it is over max, so callers must test the result before using it.
bool ue_max(s264d_bs *bs, uint32_t max, uint32_t *v)
{
    *v = s264d_bs_read_ue(bs);
    return *v <= max;
}

// On a failed read the target keeps its old value, hence callers clear optional flags or return at
// once.
bool flag(s264d_bs *bs, uint8_t *f)
{
    const int x = scmn_bsr_read1(&bs->r);
    if (x < 0)
        return false;
    *f = static_cast<uint8_t>(x);
    return true;
}

// A negative bits_left catches a read that ran past the end although it returned a value. The
// value passes through int, so n must stay below 32 or a set top bit would look like a failure.
bool bits(s264d_bs *bs, int n, uint32_t *v)
{
    const int x = scmn_bsr_read(&bs->r, n);
    if (x < 0 || bs->r.bits_left < 0)
        return false;
    *v = static_cast<uint32_t>(x);
    return true;
}

// Returns 0 on success and -1 on bad data. The arrays are cleared before the flag is examined, so
// entries of an earlier header cannot survive in a list without modifications.
int list_modification(s264d_bs *bs, s264d_slice_hdr *sh, int list, uint32_t max_frame_num)
{
    uint8_t f;
    if (!flag(bs, &f))
        return -1;
    sh->ref_pic_list_modification_flag[list] = f;
    memset(sh->modification_of_pic_nums_idc[list], 0, sizeof sh->modification_of_pic_nums_idc[list]);
    memset(sh->abs_diff_pic_num_minus1[list], 0, sizeof sh->abs_diff_pic_num_minus1[list]);
    memset(sh->long_term_pic_num[list], 0, sizeof sh->long_term_pic_num[list]);
    sh->modification_count[list] = 0;
    if (!f)
        return 0;
    for (int i = 0;; i++) {
        // Room for 16 commands plus the terminator at index 16. A seventeenth command is caught
        // here on the next pass, before anything is written beyond the limit.
        if (i >= 17)
            return -1;
        uint32_t idc, v;
        if (!ue_max(bs, 3, &idc))
            return -1;
        sh->modification_of_pic_nums_idc[list][i] = static_cast<int32_t>(idc);
        // The count includes the terminating 3: the sequence 0, 2, 3 gives a count of 3.
        sh->modification_count[list] = i + 1;
        if (idc == 3)
            return 0;
        // One operand follows whichever command was read, limited to max_frame_num - 1, for
        // example 15 when max_frame_num is 16. The command decides which array takes it.
        if (!ue_max(bs, max_frame_num - 1, &v))
            return -1;
        if (idc < 2)
            sh->abs_diff_pic_num_minus1[list][i] = static_cast<int32_t>(v);
        else
            sh->long_term_pic_num[list][i] = static_cast<int32_t>(v);
    }
}

// Weights, offsets and denominators go into the context, the flags into the slice header. A
// failure midway leaves the context partly updated, so the slice must be dropped.
int pred_weight_table(s264d_ctx *c, s264d_bs *bs, s264d_slice_hdr *sh)
{
    uint32_t v;
    if (!ue_max(bs, 7, &v))
        return -1;
    c->wp_log2_denom_y = static_cast<uint8_t>(v);
    if (!ue_max(bs, 7, &v))
        return -1;
    c->wp_log2_denom_c = static_cast<uint8_t>(v);
    // Half of the divisor, for rounding: a log2 denominator of 5 gives 16. Zero needs its own
    // case, as the shift count would be -1.
    c->wp_round_y = c->wp_log2_denom_y ? static_cast<uint8_t>(1 << (c->wp_log2_denom_y - 1)) : 0;
    c->wp_round_c = c->wp_log2_denom_c ? static_cast<uint8_t>(1 << (c->wp_log2_denom_c - 1)) : 0;
    for (int i = 0; i < 32; i++) {
        // Each entry starts as the identity, weight 1 << denominator and offset 0, so references
        // whose flag is 0 need no special handling. Slots 0 and 1 are luma for lists 0 and 1, and
        // slots 2 to 5 are chroma.
        for (int k = 0; k < 6; k++) {
            c->wp_weight[i][k] = static_cast<int16_t>(1 << (k < 2 ? c->wp_log2_denom_y : c->wp_log2_denom_c));
            c->wp_offset[i][k] = 0;
        }
    }
    memset(sh->luma_weight_flag, 0, sizeof sh->luma_weight_flag);
    memset(sh->chroma_weight_flag, 0, sizeof sh->chroma_weight_flag);
    const int lists = sh->slice_type == 1 ? 2 : 1;
    for (int l = 0; l < lists; l++) {
        // Counts are at most 16, because s264d_vld_head_slice_mid refuses larger ones before
        // calling this.
        const int n = (l ? sh->num_ref_idx_l1_active_minus1 : sh->num_ref_idx_l0_active_minus1) + 1;
        for (int i = 0; i < n; i++) {
            uint8_t f;
            if (!flag(bs, &f))
                return -1;
            sh->luma_weight_flag[l][i] = f;
            if (f) {
                // The declarators are evaluated left to right, so the weight is read before the
                // offset, as the bitstream has them.
                const int32_t w = s264d_bs_read_se(bs), o = s264d_bs_read_se(bs);
                if (w < -128 || w > 127 || o < -128 || o > 127)
                    return -1;
                c->wp_weight[i][l] = static_cast<int16_t>(w);
                c->wp_offset[i][l] = static_cast<int8_t>(o);
            }
            if (!flag(bs, &f))
                return -1;
            sh->chroma_weight_flag[l][i] = f;
            if (f) {
                for (int j = 0; j < 2; j++) {
                    const int32_t w = s264d_bs_read_se(bs), o = s264d_bs_read_se(bs);
                    if (w < -128 || w > 127 || o < -128 || o > 127)
                        return -1;
                    // j picks the chroma plane and l the list: the second plane with list 0 lands
                    // in slot 4, the first plane with list 1 in slot 3.
                    c->wp_weight[i][2 + 2 * j + l] = static_cast<int16_t>(w);
                    c->wp_offset[i][2 + 2 * j + l] = static_cast<int8_t>(o);
                }
            }
        }
    }
    return 0;
}

// The marking fields are reset first, so an early return leaves no operations from a previous
// slice behind.
int dec_ref_pic_marking(s264d_bs *bs, const s264d_nal *nal, s264d_slice_hdr *sh)
{
    sh->mmco_count = 0;
    sh->no_output_of_prior_pics_flag = sh->long_term_reference_flag = 0;
    sh->adaptive_ref_pic_marking_mode_flag = 0;
    // An IDR picture carries just these two flags and no operation list. The && keeps their
    // reading order and stops at the first failure.
    if (nal->nal_unit_type == 5)
        return flag(bs, &sh->no_output_of_prior_pics_flag) && flag(bs, &sh->long_term_reference_flag) ? 0 : -1;
    if (!flag(bs, &sh->adaptive_ref_pic_marking_mode_flag))
        return -1;
    if (!sh->adaptive_ref_pic_marking_mode_flag)
        return 0;
    for (int i = 0;; i++) {
        uint32_t op, v;
        if (!ue_max(bs, 6, &op))
            return -1;
        if (op == 0)
            return 0;
        // Tested after the terminator, so 15 operations followed by a 0 pass while a sixteenth
        // operation fails.
        if (i >= 15)
            return -1;
        sh->memory_management_control_operation[i] = static_cast<uint8_t>(op);
        sh->difference_of_pic_nums_minus1[i] = sh->long_term_pic_num_mmco[i] = 0;
        sh->long_term_frame_idx[i] = sh->max_long_term_frame_idx_plus1[i] = 0;
        // Operation 3 takes two operands, the picture number difference and then the frame index,
        // so the order of these ifs is the bitstream order. Operation 5 matches none of them and
        // has no operand.
        if (op == 1 || op == 3) {
            if (!ue_max(bs, 0xffff, &v))
                return -1;
            sh->difference_of_pic_nums_minus1[i] = static_cast<uint16_t>(v);
        }
        if (op == 2) {
            if (!ue_max(bs, 0xffff, &v))
                return -1;
            sh->long_term_pic_num_mmco[i] = static_cast<uint16_t>(v);
        }
        if (op == 3 || op == 6) {
            if (!ue_max(bs, 15, &v))
                return -1;
            sh->long_term_frame_idx[i] = static_cast<uint16_t>(v);
        }
        if (op == 4) {
            if (!ue_max(bs, 16, &v))
                return -1;
            sh->max_long_term_frame_idx_plus1[i] = static_cast<uint16_t>(v);
        }
        // Raised only after the operands were read, and the closing 0 is not counted, unlike in
        // list_modification: operations 1, 3, 0 give 2.
        sh->mmco_count = static_cast<uint8_t>(i + 1);
    }
}

}  // namespace

// Stops after the parameter set id because the rest cannot be parsed without it: the caller has to
// look up the PPS and SPS that s264d_vld_head_slice_mid takes.
int s264d_vld_head_slice_beg(s264d_bs *bs, s264d_ctx *, s264d_slice_hdr *sh)
{
    uint32_t v;
    if (!ue_max(bs, 0xffff, &v))
        return -1;
    sh->first_mb_in_slice = static_cast<uint16_t>(v);
    if (!ue_max(bs, 9, &v))
        return -1;
    sh->slice_type_raw = static_cast<uint8_t>(v);
    // Values 5 to 9 fold onto 0 to 4, so a raw 7 becomes 2. The unfolded value stays in
    // slice_type_raw.
    if (v > 4)
        v -= 5;
    if (v > 2)
        return -1;  // SP and SI slices
    sh->slice_type = static_cast<uint8_t>(v);
    if (!ue_max(bs, 255, &v))
        return -1;
    sh->pic_parameter_set_id = static_cast<uint8_t>(v);
    return 0;
}

// Fields are read strictly in bitstream order, since one misread field shifts everything after it.
// Optional fields get their default first, so an absent one never shows the value of an earlier
// slice.
int s264d_vld_head_slice_mid(s264d_ctx *c, s264d_bs *bs, const s264d_sps *s, const s264d_pps *p,
                             const s264d_nal *nal, s264d_slice_hdr *sh)
{
    uint32_t v;
    // The field width is the log2 value, so a stored 0 means 4 bits and frame numbers 0 to 15.
    const uint32_t max_frame_num = 1u << (s->log2_max_frame_num_minus4 + 4);
    if (!bits(bs, s->log2_max_frame_num_minus4 + 4, &v))
        return -1;
    sh->frame_num = static_cast<uint16_t>(v);
    sh->idr_pic_id = 0;
    if (nal->nal_unit_type == 5) {
        if (!ue_max(bs, 65535, &v))
            return -1;
        sh->idr_pic_id = static_cast<uint16_t>(v);
    }
    sh->pic_order_cnt_lsb = 0;
    sh->delta_pic_order_cnt_bottom = 0;
    sh->delta_pic_order_cnt[0] = sh->delta_pic_order_cnt[1] = 0;
    if (s->pic_order_cnt_type == 0) {
        if (!bits(bs, s->log2_max_pic_order_cnt_lsb_minus4 + 4, &v))
            return -1;
        sh->pic_order_cnt_lsb = static_cast<uint16_t>(v);
        if (p->bottom_field_pic_order_in_frame_present_flag) {
            sh->delta_pic_order_cnt_bottom = s264d_bs_read_se(bs);
            // INT32_MIN is taken as the reader's failure value, here and for the other signed
            // fields that have no tighter range check.
            if (sh->delta_pic_order_cnt_bottom == INT32_MIN)
                return -1;
        }
    } else if (s->pic_order_cnt_type == 1 && !s->delta_pic_order_always_zero_flag) {
        sh->delta_pic_order_cnt[0] = s264d_bs_read_se(bs);
        if (sh->delta_pic_order_cnt[0] == INT32_MIN)
            return -1;
        if (p->bottom_field_pic_order_in_frame_present_flag) {
            sh->delta_pic_order_cnt[1] = s264d_bs_read_se(bs);
            if (sh->delta_pic_order_cnt[1] == INT32_MIN)
                return -1;
        }
    }
    sh->redundant_pic_cnt = 0;
    // Redundant slices are refused: the count must be readable and equal to 0.
    if (p->redundant_pic_cnt_present_flag) {
        if (!ue_max(bs, 127, &v) || v != 0)
            return -1;
    }
    sh->direct_spatial_mv_pred_flag = 0;
    if (sh->slice_type == 1 && !flag(bs, &sh->direct_spatial_mv_pred_flag))
        return -1;
    sh->num_ref_idx_active_override_flag = 0;
    // PPS defaults first, then the optional override. The list 1 count matters only for type 1, so
    // it is checked only there.
    sh->num_ref_idx_l0_active_minus1 = p->num_ref_idx_l0_default_active_minus1;
    sh->num_ref_idx_l1_active_minus1 = p->num_ref_idx_l1_default_active_minus1;
    if (sh->slice_type != 2) {
        if (!flag(bs, &sh->num_ref_idx_active_override_flag))
            return -1;
        if (sh->num_ref_idx_active_override_flag) {
            if (!ue_max(bs, 15, &v))
                return -1;
            sh->num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(v);
            if (sh->slice_type == 1) {
                if (!ue_max(bs, 15, &v))
                    return -1;
                sh->num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(v);
            }
        }
        // The lists hold 16 frames: larger counts (PPS defaults up to 31)
        // are refused rather than run past them.
        if (sh->num_ref_idx_l0_active_minus1 > 15 || (sh->slice_type == 1 && sh->num_ref_idx_l1_active_minus1 > 15))
            return -1;
    }
    sh->ref_pic_list_modification_flag[0] = sh->ref_pic_list_modification_flag[1] = 0;
    sh->modification_count[0] = sh->modification_count[1] = 0;
    if (sh->slice_type != 2) {
        if (list_modification(bs, sh, 0, max_frame_num))
            return -1;
        if (sh->slice_type == 1 && list_modification(bs, sh, 1, max_frame_num))
            return -1;
    }
    // An explicit table is present just in these two cases. Otherwise the weights in the context
    // are left as they were, and wp_mode from s264d_slice_setup decides whether they apply.
    if ((p->weighted_pred_flag && sh->slice_type == 0) || (p->weighted_bipred_idc == 1 && sh->slice_type == 1)) {
        if (pred_weight_table(c, bs, sh))
            return -1;
    }
    sh->mmco_count = 0;
    sh->adaptive_ref_pic_marking_mode_flag = 0;
    sh->no_output_of_prior_pics_flag = sh->long_term_reference_flag = 0;
    // Without nal_ref_idc there is no marking syntax to read, so the defaults set just above
    // stand.
    if (nal->nal_ref_idc && dec_ref_pic_marking(bs, nal, sh))
        return -1;
    sh->cabac_init_idc = 0;
    if (p->entropy_coding_mode_flag && sh->slice_type != 2) {
        if (!ue_max(bs, 2, &v))
            return -1;
        sh->cabac_init_idc = static_cast<uint8_t>(v);
    }
    const int32_t qd = s264d_bs_read_se(bs);
    // The delta is relative to the PPS value: pic_init_qp_minus26 = 4 and a delta of -6 give 24.
    // Results outside 0 to 51 end the parse.
    const int qp = 26 + p->pic_init_qp_minus26 + qd;
    if (qd == INT32_MIN || qp < 0 || qp > 51)
        return -1;
    sh->slice_qp_delta = static_cast<int8_t>(qd);
    sh->disable_deblocking_filter_idc = 0;
    sh->filter_offset_a = sh->filter_offset_b = 0;
    if (p->deblocking_filter_control_present_flag) {
        if (!ue_max(bs, 2, &v))
            return -1;
        sh->disable_deblocking_filter_idc = static_cast<uint8_t>(v);
        // A value of 1 turns the filter off and carries no offsets. Reading them anyway would
        // misalign the rest of the header.
        if (v != 1) {
            const int32_t a = s264d_bs_read_se(bs), b = s264d_bs_read_se(bs);
            if (a < -6 || a > 6 || b < -6 || b > 6)
                return -1;
            // The bitstream holds half the offset: -3 is stored as -6, so the fields span -12 to
            // 12.
            sh->filter_offset_a = static_cast<int8_t>(2 * a);
            sh->filter_offset_b = static_cast<int8_t>(2 * b);
        }
    }
    return 0;
}

// Call it with a parsed header while prev_sh and prev_nal still describe the preceding slice.
// Returns 0, or the error of s264d_dq_matrix_setup.
int s264d_slice_setup(s264d_ctx *c, s264d_mb *mb, s264d_slice_hdr *sh, s264d_sps *s, s264d_pps *p)
{
    const int max_frame_num = 1 << (s->log2_max_frame_num_minus4 + 4);
    const bool idr = c->nal.nal_unit_type == 5;
    // First slice of a new picture (H.264 clause 7.4.1.2.4): any of these
    // differ from the previous slice. A picture left unfinished is then
    // concealed (when asked) and stored, so it is still shown and referenced.
    bool first = true;
    if (c->have_prev) {
        // The order count fields are compared only for the type that transmits them. Other types
        // leave them at their defaults.
        const s264d_slice_hdr &q = c->prev_sh;
        first = sh->frame_num != q.frame_num || sh->pic_parameter_set_id != q.pic_parameter_set_id ||
                (c->nal.nal_ref_idc == 0) != (c->prev_nal.nal_ref_idc == 0) ||
                idr != (c->prev_nal.nal_unit_type == 5) || (idr && sh->idr_pic_id != q.idr_pic_id) ||
                (s->pic_order_cnt_type == 0 && (sh->pic_order_cnt_lsb != q.pic_order_cnt_lsb ||
                                                sh->delta_pic_order_cnt_bottom != q.delta_pic_order_cnt_bottom)) ||
                (s->pic_order_cnt_type == 1 && (sh->delta_pic_order_cnt[0] != q.delta_pic_order_cnt[0] ||
                                                sh->delta_pic_order_cnt[1] != q.delta_pic_order_cnt[1]));
    }
    // Macroblocks are still outstanding in the current slot although a new picture begins.
    // Settling, concealment and storing must run in this order, as each works on the result of the
    // one before.
    if (first && c->mbs_left[c->slot] != 0) {
        s264d_wave_settle(c);  // concealment needs the macroblocks reconstructed
        if (c->cdsc[1])
            s264d_ec_pic(c);
        if (sh->first_mb_in_slice == 0)
            c->ref_missing = 1;
        s264d_store_unfinished(c);
        c->mbs_left[c->slot] = 0;
        c->slices_in_pic = 0;
        // The abandoned picture counts as the previous one when s264d_vld_head_slice_end looks for
        // a frame_num wrap.
        c->prev_ref_frame_num = c->prev_frame_num;
    }
    // A gap is a frame_num that is neither repeated nor the next one modulo max_frame_num. With 16
    // values, 0 after 15 is fine but 2 after 15 marks a missing reference, unless the slice is of
    // type 2.
    if (first && !idr && sh->frame_num != (c->prev_frame_num + 1) % max_frame_num &&
        sh->frame_num != c->prev_frame_num)
        c->ref_missing = sh->slice_type != 2;
    c->max_frame_num = max_frame_num;
    // Type 2 slices use no references, so this also clears a mark set in the unfinished-picture
    // branch above.
    if (sh->slice_type == 2)
        c->ref_missing = 0;
    // Must follow the gap test, which needs the old value.
    c->prev_frame_num = sh->frame_num;
    if (idr)
        c->prev_ref_frame_num = sh->frame_num;
    c->idr = idr;

    // For a header accepted by s264d_vld_head_slice_mid the sum is 0 to 51 before 52 is added, so
    // the modulo hands it back unchanged: 82 % 52 = 30.
    const int qp = (26 + p->pic_init_qp_minus26 + sh->slice_qp_delta + 52) % 52;
    c->slice_qp = static_cast<uint8_t>(qp);
    // The bias of 14 keeps the index from going negative: qp 0 with an offset of -12 reads entry
    // 2.
    c->slice_qpc_cb = s264_tbl_qp_scale_c_w_clip51[qp + p->chroma_qp_index_offset + 14];
    c->slice_qpc_cr = s264_tbl_qp_scale_c_w_clip51[qp + p->second_chroma_qp_index_offset + 14];

    // Scaling tables are rebuilt only when a parameter set pointer changes. The new pointers are
    // stored after the set-up succeeded, so a failure keeps the old pair and the next slice tries
    // again.
    if (s != c->sps || p != c->pps) {
        const int r = s264d_dq_matrix_setup(c, s, p);
        if (r)
            return r;
        if (s != c->sps)
            s264d_crop_update(c, s);
        c->sps = s;
        c->pps = p;
    }
    mb->mb_addr = sh->first_mb_in_slice;
    // Raster address to position, with mb_w nonzero: address 25 in a picture 11 wide is row 2,
    // column 3.
    mb->mb_y = static_cast<uint16_t>(sh->first_mb_in_slice / c->mb_w);
    mb->mb_x = static_cast<uint16_t>(sh->first_mb_in_slice % c->mb_w);
    c->mb_fn = p->entropy_coding_mode_flag ? s264d_cabac_mb : s264d_vld_mb;
    // 0 is no weighting and 1 is type 0 with weights. For type 1, weighted_bipred_idc 1 and 2
    // become 2 and 3.
    c->wp_mode = 0;
    if (sh->slice_type == 0 && p->weighted_pred_flag)
        c->wp_mode = 1;
    else if (sh->slice_type == 1 && p->weighted_bipred_idc)
        c->wp_mode = static_cast<uint8_t>(p->weighted_bipred_idc + 1);
    return 0;
}

// Reads the last header field from the context's own bitstream, so it must follow the middle step,
// then derives cur_poc from state kept between pictures.
int s264d_vld_head_slice_end(s264d_ctx *c, const s264d_sps *s, const s264d_pps *p, s264d_slice_hdr *sh)
{
    sh->slice_group_change_cycle = 0;
    if (p->num_slice_groups_minus1 && p->slice_group_map_type >= 3 && p->slice_group_map_type <= 5) {
        // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) with exact division
        const uint32_t rate = p->slice_group_change_rate_minus1 + 1u;
        // Rounding up leaves the logarithm correct: 99 macroblocks at rate 10 give 10 units and a
        // 4-bit field, in which 11 to 15 are refused.
        const uint32_t units = (uint32_t(c->mb_count) + rate - 1u) / rate;
        const int n = scmn_ceil_log2(units + 1u);
        const int v = scmn_bsr_read(&c->bs.r, n);
        if (v < 0 || c->bs.r.bits_left < 0 || uint32_t(v) > units)
            return -1;
        sh->slice_group_change_cycle = static_cast<uint16_t>(v);
    }
    const bool idr = c->nal.nal_unit_type == 5;
    const int32_t max_frame_num = 1 << (s->log2_max_frame_num_minus4 + 4);
    if (s->pic_order_cnt_type == 0) {
        const int32_t max_lsb = 1 << (s->log2_max_pic_order_cnt_lsb_minus4 + 4);
        int32_t pmsb = c->prev_poc_msb, plsb = c->prev_poc_lsb;
        // After an IDR or a pending mmco5 the prediction restarts from zero instead of the stored
        // values.
        if (idr || c->mmco5_seen)
            pmsb = plsb = 0;
        const int32_t lsb = sh->pic_order_cnt_lsb;
        int32_t msb;
        // The nearest wrap is chosen. With max_lsb 16, going from 14 to 2 adds 16 and going from 2
        // to 14 subtracts 16. A distance of exactly half counts as forward in both directions.
        if (lsb < plsb && plsb - lsb >= max_lsb / 2)
            msb = pmsb + max_lsb;
        else if (lsb > plsb && lsb - plsb > max_lsb / 2)
            msb = pmsb - max_lsb;
        else
            msb = pmsb;
        c->cur_poc = msb + lsb;
        // The previous values come from reference pictures (8.2.1.1).
        if (c->nal.nal_ref_idc) {
            c->prev_poc_msb = msb;
            c->prev_poc_lsb = lsb;
        }
    } else {
        int32_t offset;
        if (idr) {
            offset = 0;
        } else if (c->mmco5_seen) {
            offset = 0;
            c->prev_ref_frame_num = 0;
        } else {
            // frame_num_offset accumulates the wraps: with 16 values, 15 followed by 0 adds 16.
            // The comparison is strict, so a repeated frame_num adds nothing.
            offset = c->frame_num_offset;
            if (c->prev_ref_frame_num > sh->frame_num)
                offset += max_frame_num;
        }
        if (s->pic_order_cnt_type == 1) {
            const int cycle = s->num_ref_frames_in_pic_order_cnt_cycle;
            // An empty cycle forces 0, which also keeps the division by cycle below from being
            // reached. Sums are 64-bit, so large offsets do not overflow before the final cast.
            int64_t abs_fn = cycle ? int64_t(offset) + sh->frame_num : 0;
            if (!c->nal.nal_ref_idc && abs_fn > 0)
                abs_fn--;
            int64_t expected = 0;
            if (abs_fn > 0) {
                int64_t delta = 0;
                for (int i = 0; i < cycle; i++)
                    delta += s->offset_for_ref_frame[i];
                // n full cycles plus the first k + 1 entries. With offsets 2 and 4 and abs_fn = 4,
                // n = 1 and k = 1, so expected is 6 + 2 + 4 = 12.
                const int64_t n = (abs_fn - 1) / cycle, k = (abs_fn - 1) % cycle;
                expected = n * delta;
                for (int i = 0; i <= k; i++)
                    expected += s->offset_for_ref_frame[i];
            }
            if (!c->nal.nal_ref_idc)
                expected += s->offset_for_non_ref_pic;
            const int64_t d0 = idr ? 0 : sh->delta_pic_order_cnt[0];
            const int64_t top = expected + d0;
            const int64_t bot = top + s->offset_for_top_to_bottom_field + sh->delta_pic_order_cnt[1];
            // The frame takes the smaller of its two field counts.
            c->cur_poc = static_cast<int32_t>(top < bot ? top : bot);
        } else {
            // Output follows decoding order here. Offset 16 and frame_num 3 give 38 for a
            // reference and 37 for a non-reference picture, which places it just before.
            int64_t t = idr ? 0 : 2 * (int64_t(offset) + sh->frame_num);
            if (!idr && !c->nal.nal_ref_idc)
                t--;
            c->cur_poc = static_cast<int32_t>(t);
        }
        c->frame_num_offset = offset;
    }
    c->prev_ref_frame_num = sh->frame_num;
    // An IDR picture always ends at 0, whatever the branches above computed, and its stored msb
    // and lsb are cleared for the next type 0 prediction.
    if (idr) {
        c->cur_poc = 0;
        c->prev_poc_msb = c->prev_poc_lsb = 0;
    }
    // Cleared after use, so a pending reset affects a single call.
    c->mmco5_seen = 0;
    return 0;
}
