/* Parse records of the video configuration parsers. */
#ifndef MORVCMN_SVCP_RECORDS_H
#define MORVCMN_SVCP_RECORDS_H

#include <stdint.h>

#include <vornscmn/scmn.h>

struct svcp_h264_sps {
    int profile_idc;
    int constraint_set0, constraint_set1, constraint_set2;
    int level_idc;
    int seq_parameter_set_id;
    int chroma_format_idc;
    int separate_colour_plane_flag;
    int bit_depth_luma_minus8, bit_depth_chroma_minus8;
    int qpprime_y_zero_transform_bypass_flag;
    int seq_scaling_matrix_present_flag;
    int seq_scaling_list_present[12];
    uint8_t scaling_list[12][64];
    int log2_max_frame_num_minus4;
    int pic_order_cnt_type;
    int log2_max_pic_order_cnt_lsb_minus4;
    int delta_pic_order_always_zero_flag;
    int offset_for_non_ref_pic, offset_for_top_to_bottom_field;
    int num_ref_frames_in_pic_order_cnt_cycle;
    int offset_for_ref_frame[16];
    int max_num_ref_frames;
    int gaps_in_frame_num_value_allowed_flag;
    uint16_t pic_width_in_mbs_minus1, pic_height_in_map_units_minus1;
    int frame_mbs_only_flag, mb_adaptive_frame_field_flag, direct_8x8_inference_flag;
    int frame_cropping_flag;
    unsigned crop_left, crop_right, crop_top, crop_bottom;
    int vui_parameters_present_flag;
    int aspect_ratio_info_present_flag, aspect_ratio_idc;
    int sar_width, sar_height;
    int timing_info_present_flag;
    uint32_t num_units_in_tick, time_scale;
    int fixed_frame_rate_flag;
    int bitstream_restriction_flag;
    int max_bytes_per_pic_denom, max_bits_per_mb_denom;
    int log2_max_mv_length_horizontal, log2_max_mv_length_vertical;
    int max_num_reorder_frames, max_dec_frame_buffering;
};

struct svcp_h264_pps {
    int pic_parameter_set_id, seq_parameter_set_id;
    int entropy_coding_mode_flag, bottom_field_pic_order_in_frame_present_flag;
    int num_slice_groups_minus1, slice_group_map_type;
    int slice_group_change_direction_flag, slice_group_change_rate_minus1;
    int num_ref_idx_l0_default_active_minus1, num_ref_idx_l1_default_active_minus1;
    int weighted_pred_flag, weighted_bipred_idc;
    int pic_init_qp_minus26, pic_init_qs_minus26, chroma_qp_index_offset;
    int deblocking_filter_control_present_flag, constrained_intra_pred_flag;
    int redundant_pic_cnt_present_flag;
    int transform_8x8_mode_flag;
    int pic_scaling_matrix_present_flag;
    int second_chroma_qp_index_offset;
};

struct svcp_h264_rec {
    struct svcp_h264_sps sps;
    struct svcp_h264_pps pps;
    uint32_t frame_width, frame_height;
    int32_t aspect;
};

struct svcp_mp4v_rec {
    int width, height;
    int profile_and_level, profile_and_level_vol;
    int obmc_disable, not_8_bit, sprite_warping_points;
    int interlaced, fgs, divx_packed, short_video_header;
    int32_t aspect;
    int vol_verid, chroma_format, shape, time_increment_resolution, time_increment_bits;
    int sprite_enable, quant_type, quarter_sample, complexity_estimation_disable;
    int resync_marker_disable, data_partitioned, reversible_vlc, newpred_enable;
    int reduced_resolution_vop_enable, scalability;
    int visual_object_verid, visual_object_priority;
    scmn_bsr reader;
};

struct svcp_wmv9_rec {
    int width, height, profile, interlace;
    int32_t aspect;
};

struct svcp_vp8_rec {
    int width, height, version;
    uint8_t inter_frame;
};

#endif
