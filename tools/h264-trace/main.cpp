// h264-trace IN.264
// Feeds an Annex B stream to the H.264 decoder one NAL unit per call and
// prints, for every SPS, PPS and slice it accepted, the fields it parsed
// under the element names of ffmpeg's trace_headers filter:
//   nal INDEX TYPE RESULT
//   name = value
// plus "pic_poc = P" at the first slice of each picture, "rbsp_end = 0/1"
// after each CAVLC slice (1: the slice data ended exactly at its stop
// bit) and "output_poc = P" for each picture output, drained included.
// Exit status 0, or 1 when the file cannot be read.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "s264d_int.h"

namespace {

void p(const char *name, long v) { printf("%s = %ld\n", name, v); }

void pi(const char *name, int i, long v) { printf("%s[%d] = %ld\n", name, i, v); }

void pij(const char *name, int i, int j, long v) { printf("%s[%d][%d] = %ld\n", name, i, j, v); }

void scaling(const char *flag_name, const uint8_t *present, int n, const uint8_t (*l4)[16], const uint8_t (*l8)[64])
{
    for (int i = 0; i < n; i++) {
        pi(flag_name, i, present[i]);
        (void)l4;
        (void)l8;
    }
}

void print_sps(const s264d_sps *s)
{
    p("profile_idc", s->profile_idc);
    for (int i = 0; i < 4; i++) {
        char n[32];
        snprintf(n, sizeof n, "constraint_set%d_flag", i);
        p(n, s->constraint_set_flag[i]);
    }
    p("level_idc", s->level_idc);
    p("seq_parameter_set_id", s->seq_parameter_set_id);
    if (s->profile_idc == 100 || s->profile_idc == 110 || s->profile_idc == 122 || s->profile_idc == 144) {
        p("chroma_format_idc", s->chroma_format_idc);
        p("bit_depth_luma_minus8", s->bit_depth_luma_minus8);
        p("bit_depth_chroma_minus8", s->bit_depth_chroma_minus8);
        p("qpprime_y_zero_transform_bypass_flag", s->qpprime_y_zero_transform_bypass_flag);
        p("seq_scaling_matrix_present_flag", s->seq_scaling_matrix_present_flag);
        if (s->seq_scaling_matrix_present_flag)
            scaling("seq_scaling_list_present_flag", s->seq_scaling_list_present_flag, 8, s->scaling_list_4x4,
                    s->scaling_list_8x8);
    }
    p("log2_max_frame_num_minus4", s->log2_max_frame_num_minus4);
    p("pic_order_cnt_type", s->pic_order_cnt_type);
    if (s->pic_order_cnt_type == 0) {
        p("log2_max_pic_order_cnt_lsb_minus4", s->log2_max_pic_order_cnt_lsb_minus4);
    } else if (s->pic_order_cnt_type == 1) {
        p("delta_pic_order_always_zero_flag", s->delta_pic_order_always_zero_flag);
        p("offset_for_non_ref_pic", s->offset_for_non_ref_pic);
        p("offset_for_top_to_bottom_field", s->offset_for_top_to_bottom_field);
        p("num_ref_frames_in_pic_order_cnt_cycle", s->num_ref_frames_in_pic_order_cnt_cycle);
        for (int i = 0; i < s->num_ref_frames_in_pic_order_cnt_cycle; i++)
            pi("offset_for_ref_frame", i, s->offset_for_ref_frame[i]);
    }
    p("max_num_ref_frames", s->max_num_ref_frames);
    p("gaps_in_frame_num_allowed_flag", s->gaps_in_frame_num_value_allowed_flag);
    p("pic_width_in_mbs_minus1", s->pic_width_in_mbs_minus1);
    p("pic_height_in_map_units_minus1", s->pic_height_in_map_units_minus1);
    p("frame_mbs_only_flag", s->frame_mbs_only_flag);
    p("direct_8x8_inference_flag", s->direct_8x8_inference_flag);
    p("frame_cropping_flag", s->frame_cropping_flag);
    if (s->frame_cropping_flag) {
        p("frame_crop_left_offset", s->frame_crop_left_offset);
        p("frame_crop_right_offset", s->frame_crop_right_offset);
        p("frame_crop_top_offset", s->frame_crop_top_offset);
        p("frame_crop_bottom_offset", s->frame_crop_bottom_offset);
    }
    p("vui_parameters_present_flag", s->vui_parameters_present_flag);
    if (!s->vui_parameters_present_flag)
        return;
    p("aspect_ratio_info_present_flag", s->aspect_ratio_info_present_flag);
    if (s->aspect_ratio_info_present_flag)
        p("aspect_ratio_idc", s->aspect_ratio_idc);
    p("overscan_info_present_flag", s->overscan_info_present_flag);
    p("video_signal_type_present_flag", s->video_signal_type_present_flag);
    p("chroma_loc_info_present_flag", s->chroma_loc_info_present_flag);
    p("timing_info_present_flag", s->timing_info_present_flag);
    if (s->timing_info_present_flag) {
        p("num_units_in_tick", s->num_units_in_tick);
        p("time_scale", s->time_scale);
        p("fixed_frame_rate_flag", s->fixed_frame_rate_flag);
    }
    p("nal_hrd_parameters_present_flag", s->nal_hrd_parameters_present_flag);
    p("vcl_hrd_parameters_present_flag", s->vcl_hrd_parameters_present_flag);
    p("pic_struct_present_flag", s->pic_struct_present_flag);
    p("bitstream_restriction_flag", s->bitstream_restriction_flag);
    if (s->bitstream_restriction_flag) {
        p("motion_vectors_over_pic_boundaries_flag", s->motion_vectors_over_pic_boundaries_flag);
        p("max_bytes_per_pic_denom", s->max_bytes_per_pic_denom);
        p("max_bits_per_mb_denom", s->max_bits_per_mb_denom);
        p("log2_max_mv_length_horizontal", s->log2_max_mv_length_horizontal);
        p("log2_max_mv_length_vertical", s->log2_max_mv_length_vertical);
        p("max_num_reorder_frames", s->max_num_reorder_frames);
        p("max_dec_frame_buffering", s->max_dec_frame_buffering);
    }
}

void print_pps(const s264d_pps *q)
{
    p("pic_parameter_set_id", q->pic_parameter_set_id);
    p("seq_parameter_set_id", q->seq_parameter_set_id);
    p("entropy_coding_mode_flag", q->entropy_coding_mode_flag);
    p("bottom_field_pic_order_in_frame_present_flag", q->bottom_field_pic_order_in_frame_present_flag);
    p("num_slice_groups_minus1", q->num_slice_groups_minus1);
    if (q->num_slice_groups_minus1)
        p("slice_group_map_type", q->slice_group_map_type);
    p("num_ref_idx_l0_default_active_minus1", q->num_ref_idx_l0_default_active_minus1);
    p("num_ref_idx_l1_default_active_minus1", q->num_ref_idx_l1_default_active_minus1);
    p("weighted_pred_flag", q->weighted_pred_flag);
    p("weighted_bipred_idc", q->weighted_bipred_idc);
    p("pic_init_qp_minus26", q->pic_init_qp_minus26);
    p("pic_init_qs_minus26", q->pic_init_qs_minus26);
    p("chroma_qp_index_offset", q->chroma_qp_index_offset);
    p("deblocking_filter_control_present_flag", q->deblocking_filter_control_present_flag);
    p("constrained_intra_pred_flag", q->constrained_intra_pred_flag);
    p("redundant_pic_cnt_present_flag", q->redundant_pic_cnt_present_flag);
    if (!q->tail_present)
        return;
    p("transform_8x8_mode_flag", q->transform_8x8_mode_flag);
    p("pic_scaling_matrix_present_flag", q->pic_scaling_matrix_present_flag);
    if (q->pic_scaling_matrix_present_flag)
        scaling("pic_scaling_list_present_flag", q->pic_scaling_list_present_flag, 6 + 2 * q->transform_8x8_mode_flag,
                q->scaling_list_4x4, q->scaling_list_8x8);
    p("second_chroma_qp_index_offset", q->second_chroma_qp_index_offset);
}

void print_slice(const s264d_ctx *c)
{
    const s264d_slice_hdr &sh = c->sh;
    const s264d_sps *s = s264d_sps_get(c->sps_list, s264d_pps_get(c->pps_list, sh.pic_parameter_set_id)->seq_parameter_set_id);
    const s264d_pps *q = s264d_pps_get(c->pps_list, sh.pic_parameter_set_id);
    p("first_mb_in_slice", sh.first_mb_in_slice);
    p("slice_type", sh.slice_type_raw);
    p("pic_parameter_set_id", sh.pic_parameter_set_id);
    p("frame_num", sh.frame_num);
    if (c->nal.nal_unit_type == 5)
        p("idr_pic_id", sh.idr_pic_id);
    if (s->pic_order_cnt_type == 0) {
        p("pic_order_cnt_lsb", sh.pic_order_cnt_lsb);
        if (q->bottom_field_pic_order_in_frame_present_flag)
            p("delta_pic_order_cnt_bottom", sh.delta_pic_order_cnt_bottom);
    } else if (s->pic_order_cnt_type == 1 && !s->delta_pic_order_always_zero_flag) {
        pi("delta_pic_order_cnt", 0, sh.delta_pic_order_cnt[0]);
        if (q->bottom_field_pic_order_in_frame_present_flag)
            pi("delta_pic_order_cnt", 1, sh.delta_pic_order_cnt[1]);
    }
    if (sh.slice_type == 1)
        p("direct_spatial_mv_pred_flag", sh.direct_spatial_mv_pred_flag);
    if (sh.slice_type != 2) {
        p("num_ref_idx_active_override_flag", sh.num_ref_idx_active_override_flag);
        if (sh.num_ref_idx_active_override_flag) {
            p("num_ref_idx_l0_active_minus1", sh.num_ref_idx_l0_active_minus1);
            if (sh.slice_type == 1)
                p("num_ref_idx_l1_active_minus1", sh.num_ref_idx_l1_active_minus1);
        }
        for (int l = 0; l < (sh.slice_type == 1 ? 2 : 1); l++) {
            char n[48];
            snprintf(n, sizeof n, "ref_pic_list_modification_flag_l%d", l);
            p(n, sh.ref_pic_list_modification_flag[l]);
            for (int i = 0; i < sh.modification_count[l]; i++) {
                const int idc = sh.modification_of_pic_nums_idc[l][i];
                p("modification_of_pic_nums_idc", idc);
                if (idc < 2)
                    p("abs_diff_pic_num_minus1", sh.abs_diff_pic_num_minus1[l][i]);
                else if (idc == 2)
                    p("long_term_pic_num", sh.long_term_pic_num[l][i]);
            }
        }
    }
    if ((q->weighted_pred_flag && sh.slice_type == 0) || (q->weighted_bipred_idc == 1 && sh.slice_type == 1)) {
        p("luma_log2_weight_denom", c->wp_log2_denom_y);
        p("chroma_log2_weight_denom", c->wp_log2_denom_c);
        for (int l = 0; l < (sh.slice_type == 1 ? 2 : 1); l++) {
            const int n = (l ? sh.num_ref_idx_l1_active_minus1 : sh.num_ref_idx_l0_active_minus1) + 1;
            char a[48], b[48], w[48], o[48];
            snprintf(a, sizeof a, "luma_weight_l%d_flag", l);
            snprintf(b, sizeof b, "chroma_weight_l%d_flag", l);
            for (int i = 0; i < n; i++) {
                pi(a, i, sh.luma_weight_flag[l][i]);
                if (sh.luma_weight_flag[l][i]) {
                    snprintf(w, sizeof w, "luma_weight_l%d", l);
                    snprintf(o, sizeof o, "luma_offset_l%d", l);
                    pi(w, i, c->wp_weight[i][l]);
                    pi(o, i, c->wp_offset[i][l]);
                }
                pi(b, i, sh.chroma_weight_flag[l][i]);
                if (sh.chroma_weight_flag[l][i]) {
                    snprintf(w, sizeof w, "chroma_weight_l%d", l);
                    snprintf(o, sizeof o, "chroma_offset_l%d", l);
                    for (int j = 0; j < 2; j++) {
                        pij(w, i, j, c->wp_weight[i][2 + 2 * j + l]);
                        pij(o, i, j, c->wp_offset[i][2 + 2 * j + l]);
                    }
                }
            }
        }
    }
    if (c->nal.nal_ref_idc) {
        if (c->nal.nal_unit_type == 5) {
            p("no_output_of_prior_pics_flag", sh.no_output_of_prior_pics_flag);
            p("long_term_reference_flag", sh.long_term_reference_flag);
        } else {
            p("adaptive_ref_pic_marking_mode_flag", sh.adaptive_ref_pic_marking_mode_flag);
            for (int i = 0; i < sh.mmco_count; i++) {
                const int op = sh.memory_management_control_operation[i];
                p("memory_management_control_operation", op);
                if (op == 1 || op == 3)
                    p("difference_of_pic_nums_minus1", sh.difference_of_pic_nums_minus1[i]);
                if (op == 2)
                    p("long_term_pic_num", sh.long_term_pic_num_mmco[i]);
                if (op == 3 || op == 6)
                    p("long_term_frame_idx", sh.long_term_frame_idx[i]);
                if (op == 4)
                    p("max_long_term_frame_idx_plus1", sh.max_long_term_frame_idx_plus1[i]);
            }
            if (sh.adaptive_ref_pic_marking_mode_flag)
                p("memory_management_control_operation", 0);
        }
    }
    if (q->entropy_coding_mode_flag && sh.slice_type != 2)
        p("cabac_init_idc", sh.cabac_init_idc);
    p("slice_qp_delta", sh.slice_qp_delta);
    if (q->deblocking_filter_control_present_flag) {
        p("disable_deblocking_filter_idc", sh.disable_deblocking_filter_idc);
        if (sh.disable_deblocking_filter_idc != 1) {
            p("slice_alpha_c0_offset_div2", sh.filter_offset_a / 2);
            p("slice_beta_offset_div2", sh.filter_offset_b / 2);
        }
    }
    if (q->num_slice_groups_minus1 && q->slice_group_map_type >= 3 && q->slice_group_map_type <= 5)
        p("slice_group_change_cycle", sh.slice_group_change_cycle);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: h264-trace IN.264\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "h264-trace: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    const bool read_failed = ferror(f) != 0;
    fclose(f);
    if (read_failed) {
        fprintf(stderr, "h264-trace: cannot read %s\n", argv[1]);
        return 1;
    }
    // Unit starts: each 00 00 01 (a leading 00 of a four-byte code stays with the unit before).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < data.size(); i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i);
    s264_init();
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    cd.h264d.annexb = 1;
    int err = 0;
    s264d_ctx *c = s264d_create(&cd, &err);
    if (!c)
        return 1;
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : data.size();
        vcodec_bs in;
        memset(&in, 0, sizeof in);
        in.addr = data.data() + a;
        in.size = in.bsize = static_cast<int32_t>(b - a);
        simgp_img img;
        vcodec_stat st;
        const int r = s264d_decode(c, &in, &img, &st);
        const int type = data.size() > a + 3 ? data[a + 3] & 31 : 0;
        printf("nal %zu %d %d\n", k, type, r);
        // Slices are printed once their header is through (the macroblock
        // layer may still refuse them).
        const bool header_ok = c->slice_hdr_ok;
        if (type == 7 && r >= 0 && c->last_sps)
            print_sps(c->last_sps);
        else if (type == 8 && r >= 0 && c->last_pps)
            print_pps(c->last_pps);
        else if ((type == 1 || type == 5) && header_ok && s264d_pps_get(c->pps_list, c->sh.pic_parameter_set_id))
            print_slice(c);
        if ((type == 1 || type == 5) && header_ok && c->sh.first_mb_in_slice == 0)
            printf("pic_poc = %d\n", c->cur_poc);
        if ((type == 1 || type == 5) && header_ok)
            printf("rbsp_end = %d\n", c->slice_rbsp_end);
        if (st.pic_out && r >= 0)
            printf("output_poc = %d\n", st.poc);
    }
    simgp_img img;
    vcodec_stat st;
    while (s264d_dpb_flush(c, &img, &st) == 0)
        printf("output_poc = %d\n", st.poc);
    s264d_delete(c);
    return 0;
}
