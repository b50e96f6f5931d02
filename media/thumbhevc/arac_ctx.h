// Internal records of the thumbnail HEVC decoder: bit reader, parameter
// sets, slice header, picture buffers, picture manager, kernel table and
// the decoder handle. Later stages (slice data, loop filters, inter) fill
// the kernel slots and extend aracd_eco / aracd_lcu.
#pragma once

#include <mediathumb/aracd.h>
#include <mediathumb/sxqk.h>

#include <cstdint>

#define ARAC_EXPORT SXQK_API

// Only declared here because the worker contexts and the kernel table need pointers to the handle
// before it is defined at the end of the header.
struct aracd_ctx;
struct arac_sd; // slice data state (arac_slice.cpp)

// ---------------------------------------------------------------- reader
struct aracd_cabac {
    uint32_t range;
    uint32_t value;
    int bits_needed;
    // One byte a context. The numbering in arac_cabac.h ends at C_COUNT = 157, so every index it
    // defines falls inside these 188 bytes.
    uint8_t ctx[188];
};

// The CABAC state hangs off a pointer, so a plain struct copy of a reader shares it with the
// source: bins decoded through one copy change the contexts seen by the other.
struct aracd_bsr {
    sxqk_bsr bs;
    int zero_run;
    aracd_cabac *cabac;
    aracd_trace_fn trace; // syntax trace, NULL when off
    void *trace_opaque;
};

extern "C" {

// the utility layer's aligned allocation, zeroed (freed by
// sxqk_mfree_align32); not exported
void *sxqk_calloc_align32(size_t size);

// Takes the inner sxqk_bsr, while the calls below work on the whole aracd_bsr.
ARAC_EXPORT int aracd_bsr_flush(sxqk_bsr *bs, int n);
ARAC_EXPORT const uint8_t *aracd_bsr_get_byte_pos(const aracd_bsr *r);
ARAC_EXPORT int aracd_bsr_is_more_rbsp_data(aracd_bsr *r);
ARAC_EXPORT int aracd_bsr_annexb_to_ebsp(aracd_bsr *r);
ARAC_EXPORT int aracd_bsr_byte_alignment(aracd_bsr *r);
ARAC_EXPORT int aracd_bsr_rbsp_slice_segment_trailing_bits(aracd_bsr *r);
ARAC_EXPORT int aracd_bsr_clone(aracd_bsr *dst, const aracd_bsr *src);
ARAC_EXPORT void aracd_bsr_cpy(aracd_bsr *dst, const aracd_bsr *src);
ARAC_EXPORT void aracd_cabac_flush(aracd_bsr *r);
}

// ---------------------------------------------------------- parameter sets
struct aracd_ptl {
    uint8_t profile_space, tier_flag, profile_idc;
    // Flag j sits in bit 31 - j, so compatibility with profile 1 (Main) is tested with 1u << 30.
    uint32_t profile_compatibility_flags; // flag 0 in bit 31
    // H.265 codes 30 times the level number: level 5.1 is 153 and level 6.2 is 186, which still
    // fits a byte.
    uint8_t level_idc;
    uint8_t progressive_source_flag, interlaced_source_flag, non_packed_constraint_flag,
        frame_only_constraint_flag;
};

// TemporalId runs from 0 to 6, hence seven sub-layers. The sub_layer arrays below need only six
// entries, because the highest sub-layer is described by the general record.
constexpr int ARAC_MAX_SUB_LAYERS = 7;

// List links shared by the three parameter set types. It must stay the first member of each of
// them, so that a pointer to the record is also a pointer to its links; the links are void
// pointers because the record type differs from list to list.
struct aracd_list_hdr {
    void *prev, *next;
    uint8_t active, listed;
};

struct aracd_vps {
    aracd_list_hdr hdr;
    uint8_t vps_video_parameter_set_id;
    uint8_t vps_temporal_id_nesting_flag;
    uint8_t vps_max_sub_layers;
    aracd_ptl general;
    aracd_ptl sub_layer[6];
    uint8_t sub_layer_profile_present_flag[6], sub_layer_level_present_flag[6];
    uint8_t vps_sub_layer_ordering_info_present_flag;
    // The latency limit is coded plus 1 in H.265, so 0 means that no limit is given, not a limit
    // of zero pictures.
    uint8_t vps_max_dec_pic_buffering[8], vps_max_num_reorder_pics[8], vps_max_latency_increase_plus1[8];
    uint8_t vps_max_layer_id;
    // The count goes up to 1024 in H.265, too much for a byte.
    uint16_t vps_num_layer_sets;
    uint8_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick, vps_time_scale;
    uint8_t vps_poc_proportional_to_timing_flag;
    uint32_t vps_num_ticks_poc_diff_one;
    uint16_t vps_num_hrd_parameters;
};

// The first index is the transform size (4x4 to 32x32), the second the matrix. At most 64
// coefficients are coded for a matrix: a 4x4 one uses 16 of them, while 16x16 and 32x32 ones are
// enlarged from an 8x8 list by repeating entries. Their DC value is coded separately, which is why
// dc exists beside coef.
struct aracd_scaling_list {
    uint8_t refMatrixId[4][6];
    uint8_t dc[4][6];
    uint8_t coef[4][6][64];
};

struct aracd_hrd {
    uint8_t nal_hrd_parameters_present_flag, vcl_hrd_parameters_present_flag;
    uint8_t sub_pic_hrd_params_present_flag;
    uint16_t tick_divisor;
    uint8_t du_cpb_removal_delay_increment_length;
    uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag;
    uint8_t dpb_output_delay_du_length;
    uint8_t bit_rate_scale, cpb_size_scale, cpb_size_du_scale;
    uint8_t initial_cpb_removal_delay_length, au_cpb_removal_delay_length, dpb_output_delay_length;
    uint8_t fixed_pic_rate_general_flag[8], fixed_pic_rate_within_cvs_flag[8];
    int elemental_duration_in_tc[8];
    uint8_t low_delay_hrd_flag[8];
    int CpbCnt[8];
    // Indexed by sub-layer, then CPB, then one of two sets, as H.265 can send NAL and VCL
    // parameters side by side. CpbCnt must not exceed 32, the size of the middle index. Each array
    // takes 8 * 32 * 2 * 4 = 2048 bytes, and every SPS carries them through its VUI.
    uint32_t bit_rate_value[8][32][2], cpb_size_value[8][32][2], cpb_size_du_value[8][32][2],
        bit_rate_du_value[8][32][2];
    uint8_t cbr_flag[8][32][2];
};

struct aracd_vui {
    uint8_t aspect_ratio_info_present_flag, aspect_ratio_idc;
    // Coded only when aspect_ratio_idc is 255; the other values select a ratio from a table in
    // H.265.
    uint16_t sar_width, sar_height;
    uint8_t overscan_info_present_flag, overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag, video_format, video_full_range_flag,
        colour_description_present_flag, colour_primaries, transfer_characteristics, matrix_coeffs;
    uint8_t chroma_loc_info_present_flag;
    int chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field;
    uint8_t neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag;
    int def_disp_win_left_offset, def_disp_win_right_offset, def_disp_win_top_offset,
        def_disp_win_bottom_offset;
    uint8_t vui_hrd_parameters_present_flag;
    aracd_hrd hrd;
    uint8_t vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick, vui_time_scale;
    uint8_t vui_poc_proportional_to_timing_flag;
    uint32_t vui_num_ticks_poc_diff_one;
    uint8_t bitstream_restriction_flag, tiles_fixed_structure_flag,
        motion_vectors_over_pic_boundaries_flag, restricted_ref_pic_lists_flag;
    uint16_t min_spatial_segmentation_idc;
    int max_bytes_per_pic_denom, max_bits_per_min_cu_denom, log2_max_mv_length_horizontal,
        log2_max_mv_length_vertical;
};

constexpr int ARAC_RPS_MAX = 16;

struct aracd_rps {
    uint8_t inter_ref_pic_set_prediction_flag;
    uint8_t delta_idx;
    uint8_t RefEntryCount;
    // One entry more than a set can hold: a predicted set has a code for each delta POC of its
    // reference set and one for the reference set's own delta, so 16 deltas need 17 codes.
    uint8_t RefEntryCode[17];
    int32_t DeltaPoc[ARAC_RPS_MAX];
    int32_t Poc[ARAC_RPS_MAX];
    uint8_t UsedByCurrPic[ARAC_RPS_MAX];
    uint8_t delta_poc_msb_present_flag[ARAC_RPS_MAX];
    uint8_t NumDeltaPocs;
    uint8_t NumNegativePics, NumPositivePics;
    // Short-term and long-term entries share the arrays above, so their sum must not exceed
    // ARAC_RPS_MAX. With 3 short-term and 2 long-term entries, indexes 0 to 2 are short-term and 3
    // to 4 long-term.
    uint8_t NumLongTerm;
    // long-term entries sit after the short-term ones; their Poc is the
    // full POC when delta_poc_msb_present_flag is set, else the POC LSBs
    uint32_t PocLsbMask; // MaxPicOrderCntLsb - 1
};

struct aracd_sps {
    aracd_list_hdr hdr;
    uint8_t sps_video_parameter_set_id;
    uint8_t sps_max_sub_layers;
    uint8_t sps_temporal_id_nesting_flag;
    aracd_ptl general;
    aracd_ptl sub_layer[6];
    uint8_t sub_layer_profile_present_flag[6], sub_layer_level_present_flag[6];
    uint8_t sps_seq_parameter_set_id;
    uint8_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint16_t pic_width_in_luma_samples, pic_height_in_luma_samples;
    uint8_t conformance_window_flag;
    uint16_t conf_win_left_offset, conf_win_right_offset, conf_win_top_offset, conf_win_bottom_offset;
    uint8_t BitDepthY, BitDepthC;
    // H.265 defines the offset as 6 * (bit depth - 8), so 10-bit samples give 12 and 8-bit samples
    // give 0. It widens the QP range downwards, to -12 in the 10-bit case.
    uint16_t QpBdOffsetY, QpBdOffsetC;
    uint8_t pcm_enabled_flag;
    uint8_t PcmBitDepthY, PcmBitDepthC;
    // Between 4 and 16 in H.265. With 8, MaxPicOrderCntLsb is 256 and the matching PocLsbMask is
    // 255.
    uint8_t log2_max_pic_order_cnt_lsb;
    uint8_t sps_max_dec_pic_buffering[8], sps_max_num_reorder_pics[8], sps_max_latency_increase_plus1[8];
    uint8_t MinCbLog2SizeY, CtbLog2SizeY, log2_diff_max_min_luma_coding_block_size;
    // The largest CTB is 64x64, so the size itself fits a byte.
    uint8_t CtbSizeY;
    uint8_t MinTbLog2SizeY, MaxTbLog2SizeY;
    uint8_t Log2MinIpcmCbSizeY, Log2MaxIpcmCbSizeY;
    uint8_t log2_diff_max_min_pcm_luma_coding_block_size;
    uint8_t max_pcm_size, min_pcm_size;
    uint8_t max_transform_hierarchy_depth_inter, max_transform_hierarchy_depth_intra;
    // Enabled without list data does not mean flat scaling: H.265 then uses its default lists,
    // unless the PPS brings lists of its own.
    uint8_t scaling_list_enabled_flag, sps_scaling_list_data_present_flag;
    aracd_scaling_list scaling;
    uint8_t amp_enabled_flag, sample_adaptive_offset_enabled_flag, pcm_loop_filter_disabled_flag;
    uint8_t num_short_term_ref_pic_sets;
    // H.265 allows up to 64 sets here. Apart from the first, a set may be predicted from an
    // earlier one, so they have to be parsed in order.
    aracd_rps st_rps[64];
    uint8_t long_term_ref_pics_present_flag;
    uint8_t num_long_term_ref_pics_sps;
    uint16_t lt_ref_pic_poc_lsb_sps[32]; // H.265 bounds the count by 32
    uint8_t used_by_curr_pic_lt_sps_flag[32];
    uint8_t sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag,
        vui_parameters_present_flag;
    aracd_vui vui;
    uint8_t unsupported_ext; // range-extension tools are in use
};

struct aracd_pps {
    aracd_list_hdr hdr;
    uint8_t pps_pic_parameter_set_id;
    uint8_t pps_seq_parameter_set_id;
    uint8_t dependent_slice_segments_enabled_flag, output_flag_present_flag;
    uint8_t num_extra_slice_header_bits;
    uint8_t sign_data_hiding_enabled_flag, cabac_init_present_flag;
    uint8_t num_ref_idx_l0_default_active, num_ref_idx_l1_default_active;
    // Signed because the range starts at -QpBdOffsetY: an initial QP of -12 is valid for 10-bit
    // video.
    int8_t init_qp;
    uint8_t constrained_intra_pred_flag, transform_skip_enabled_flag, cu_qp_delta_enabled_flag;
    // Sets the size of the quantization groups: with 64x64 CTBs (log2 of 6) and a depth of 2, a QP
    // delta can be sent for each 16x16 area, as 6 - 2 = 4.
    uint8_t diff_cu_qp_delta_depth;
    int8_t pps_cb_qp_offset, pps_cr_qp_offset;
    uint8_t pps_slice_chroma_qp_offsets_present_flag, weighted_pred_flag, weighted_bipred_flag,
        transquant_bypass_enabled_flag, tiles_enabled_flag, entropy_coding_sync_enabled_flag;
    uint8_t num_tile_columns, num_tile_rows;
    // With uniform spacing no sizes are coded; column i spans from i * W / n to (i + 1) * W / n in
    // whole CTBs. For W = 10 and n = 3 the widths are 3, 3 and 4. The picture size needed for this
    // is in the SPS, not in the PPS.
    uint8_t uniform_spacing_flag;
    // Bounds num_tile_columns to 10 and, with row_height, num_tile_rows to 11. The copies in
    // aracd_ctx have the same sizes, so all four arrays must change together.
    uint16_t column_width[10];
    uint16_t row_height[11];
    uint8_t loop_filter_across_tiles_enabled_flag;
    uint8_t pps_loop_filter_across_slices_enabled_flag, deblocking_filter_control_present_flag,
        deblocking_filter_override_enabled_flag, pps_deblocking_filter_disabled_flag;
    // Stored halved, as coded: a value of 3 stands for an offset of 6, so users have to double it.
    int8_t pps_beta_offset_div2, pps_tc_offset_div2;
    uint8_t pps_scaling_list_data_present_flag;
    aracd_scaling_list scaling;
    uint8_t lists_modification_present_flag;
    uint8_t Log2ParMrgLevel;
    uint8_t slice_segment_header_extension_present_flag;
    uint8_t substream_count;
    uint8_t unsupported_ext; // range-extension tools are in use
};

// ----------------------------------------------------------- slice header
struct aracd_nalu {
    // The four fields of the two-byte unit header, with widths 1, 6, 6 and 3 bits. H.265 codes the
    // last one plus 1, so a coded 1 is TemporalId 0 and a coded 0 is not allowed.
    uint8_t forbidden_zero_bit, nal_unit_type, nuh_layer_id, TemporalId;
};

// Equals 10 tile columns times 11 tile rows. It sizes both entry tables of the slice header, so a
// larger count from the stream would write past them.
constexpr int ARAC_MAX_ENTRY_POINTS = 110;

struct aracd_sh {
    uint8_t first_slice_segment_in_pic_flag;
    uint8_t no_output_of_prior_pics_flag;
    uint8_t slice_pic_parameter_set_id;
    // A dependent segment codes only a few fields itself; H.265 gives it the rest from the
    // preceding independent segment of the same slice.
    uint8_t dependent_slice_segment_flag;
    uint32_t slice_segment_address;
    uint8_t slice_type;
    uint8_t pic_output_flag;
    // For a set coded in the slice header itself, as an alternative to choosing one of the SPS
    // sets by index. It may be predicted from an SPS set.
    aracd_rps own_rps;
    uint8_t slice_sao_luma_flag, slice_sao_chroma_flag;
    uint8_t slice_temporal_mvp_enabled_flag;
    uint8_t num_ref_idx_l0_active, num_ref_idx_l1_active;
    uint8_t ref_pic_list_modification_flag_l0, ref_pic_list_modification_flag_l1;
    // Positions in the initial reference list, not POCs. H.265 codes each in Ceil(Log2(n)) bits
    // for n usable pictures, so 5 pictures take 3 bits and the values 5 to 7 can appear in a
    // damaged stream.
    uint8_t list_entry_l0[32], list_entry_l1[32];
    uint8_t mvd_l1_zero_flag, cabac_init_flag;
    int8_t slice_qp_delta;
    int8_t slice_cb_qp_offset, slice_cr_qp_offset;
    uint8_t deblocking_filter_override_flag, slice_deblocking_filter_disabled_flag;
    int8_t slice_beta_offset_div2, slice_tc_offset_div2;
    uint8_t collocated_from_l0_flag;
    uint8_t collocated_ref_idx;
    uint8_t luma_log2_weight_denom;
    // Signed because it is added to the luma denominator: 6 with a delta of -1 gives a chroma
    // denominator of 5. H.265 requires the sum to stay within 0 to 7.
    int8_t delta_chroma_log2_weight_denom;
    uint8_t luma_weight_flag[2][16], chroma_weight_flag[2][16];
    int16_t delta_luma_weight[2][16], luma_offset[2][16];
    int16_t delta_chroma_weight[2][16][2], delta_chroma_offset[2][16][2];
    uint8_t MaxNumMergeCand;
    uint8_t slice_loop_filter_across_slices_enabled_flag;
    uint8_t substream_count;
    uint32_t tile_entry[ARAC_MAX_ENTRY_POINTS];
    uint32_t row_entry[ARAC_MAX_ENTRY_POINTS];
    // H.265 adds 26, init_qp_minus26 and slice_qp_delta: 26 + 4 - 2 gives 28. The lower bound is
    // negative above 8 bits, which an unsigned type would lose.
    int32_t slice_qp; // SliceQpY, bounded to -QpBdOffsetY..51
    int32_t slice_pic_order_cnt_lsb;
    // Counted with the emulation prevention bytes, in the same units as the entry point offsets of
    // H.265, so the two can be added without first unescaping the data.
    uint32_t data_offset; // escaped bytes from the unit's start to the slice data
};

// ------------------------------------------------------------- pictures
struct arac_picbuf {
    void *base[3];
    void *origin[3];
    // As strides are in bytes, they must be halved before they step a uint16_t pointer: 4096 bytes
    // are 2048 samples of 16 bits.
    int stride_luma, stride_chroma; // bytes
    int width, height, width_chroma, height_chroma;
    int pad_luma, pad_chroma;
    uint32_t flags[4]; // [1] post-processing bits, [2] chroma QP offsets
    sxqk_imgb *imgb;
    int bit_depth;
    int chroma_format_idc;
};

// Separate bits, so steps combine: deblocking and SAO together are 1 | 2 = 3.
constexpr uint32_t ARAC_PP_DEBLOCK = 1, ARAC_PP_SAO = 2, ARAC_PP_FINISH = 4;

// Callbacks and the picture format in one record. Each callback receives the record itself, so it
// can read size and padding from there without further arguments; aracd_pic_alloc and
// aracd_pic_free have the matching signatures.
struct arac_pic_alloc_rec {
    arac_picbuf *(*alloc)(arac_pic_alloc_rec *rec, int *err, int bit_depth, int chroma_format_idc);
    void (*release)(arac_pic_alloc_rec *rec, arac_picbuf *pic);
    int width, height;
    int pad_luma, pad_chroma;
    int bit_depth, chroma_format_idc; // pictures of another format are re-made
};

constexpr int ARAC_MAX_SLICES = 128; // slice numbers 1..127
// H.265 limits the decoded picture buffer to 16 pictures, which leaves 8 slots beyond that limit.
constexpr int ARAC_DPB_SIZE = 24;

struct aracd_slice_start {
    int32_t addr[ARAC_MAX_SLICES];
    int32_t last_plus1, log2_ctb, w4, pic_width_ctbs;
};

struct arac_slice_pocs {
    int32_t poc[2][16];
    uint8_t lt[2][16]; // the entry was a long-term reference
};

struct aracd_slice_list {
    arac_picbuf *pic[16];
    uint8_t length;
    int32_t poc[16];
    uint8_t *refidx_map[16];
    uint8_t *mv_map[16];
    // This and the other pointers in the list refer to data of the reference picture instead of
    // copying it, so that data must stay alive and unchanged while slices using the list are
    // decoded.
    const arac_slice_pocs *slice_pocs[16];
    const aracd_slice_start *slice_start[16];
    uint8_t lt[16]; // long-term reference (H.265 LongTermRefPic)
};

struct aracd_slice_refs {
    aracd_slice_list list[2];
};

struct arac_pic {
    arac_picbuf *pic;
    int32_t poc;
    int32_t out_poc;
    // Reference use and output are tracked apart because H.265 frees a buffer only when its
    // picture is neither used for reference nor waiting for output.
    uint8_t ref;
    uint8_t out;
    uint8_t *refidx_map;
    uint8_t *mv_map;
    // Held inline for every slice number: 128 * 160 bytes, or 20480 bytes a picture.
    arac_slice_pocs slice_pocs[ARAC_MAX_SLICES];
    aracd_slice_start slice_start;
    int32_t pic_order_cnt; // PicOrderCntVal, reported to the trace
};

struct arac_picman {
    arac_pic *slot[ARAC_DPB_SIZE];
    uint8_t n_ref;
    int32_t last_out_poc;
    int32_t pending;
    int32_t threshold;
    int32_t delay;
    int32_t poc_floor;
    uint8_t flush;
    uint8_t count;
    uint8_t capacity;
    arac_picbuf *cur;
    uint8_t *cur_refidx_map;
    uint8_t *cur_mv_map;
    // H.265 fills list 0 from before, after, lt and list 1 from after, before, lt, starting over
    // when the pictures run out. With A before, B after and three active entries, list 0 is A, B,
    // A and list 1 is B, A, B.
    uint8_t before[16], after[16], lt[16];
    uint8_t n_before, n_after, n_lt;
    arac_pic_alloc_rec rec;
    int32_t missing_poc[16]; // POCs of the references the stream names but the buffer lacks
    uint8_t n_missing;
};

// A value such as 0 or -1 could not mark "no picture", since both are ordinary POCs: pictures
// output ahead of an IDR have negative ones.
constexpr int32_t ARAC_POC_NONE = INT32_MIN;

// ------------------------------------------------------ worker contexts
struct aracd_eco {
    aracd_ctx *h;
    aracd_bsr *bsr;
    uint32_t ctu_addr;
    // The QP prediction of H.265 falls back on the last QP in decoding order. It restarts from
    // SliceQpY at the start of a slice, of a tile and, with entropy coding sync, of a CTB row, so
    // each worker needs its own.
    int prev_qp;
};

struct aracd_lcu {
    uint8_t done;
};

struct aracd_tile {
    uint16_t width, height;
    uint32_t count;
    // For instance, 8192x4320 with 16x16 CTBs has 512 * 270 = 138240 CTBs, above 65535.
    uint32_t first_ctu; // 16 bits do not hold every level-6.2 address
};

// --------------------------------------------------------- kernel table
// Slots whose kernels later stages define are held as a generic pointer
// type until those stages give them their signatures.
typedef void (*aracd_kernel)(void);

// The handle holds this table by value, so two decoders open at once can run kernels for different
// bit depths. Where a slot is fully typed, as for sao or md5_check, the plain and _16 functions
// share one signature and can be exchanged without touching the callers.
struct aracd_ppi {
    int (*ready)(aracd_ctx *h);
    void (*flush)(aracd_ctx *h);
    int (*dec_nal)(aracd_ctx *h, sxqk_bitb *bitb, aracd_stat *stat);
    int (*dec_slice)(aracd_ctx *h, aracd_eco *eco);
    int (*pull_frm)(aracd_ctx *h, sxqk_imgb **out);
    int (*clone_frm)(aracd_ctx *h, sxqk_imgb *dst);
    // Such a slot has to be cast back to the kernel's real signature before the call; calling it
    // through aracd_kernel would be undefined behaviour.
    aracd_kernel deblock_scu;
    int (*deblock_scu_dqp)(aracd_ctx *h, arac_picbuf *pic);
    aracd_kernel df_scu_ver_l, df_scu_hor_l, df_scu_ver_c, df_scu_hor_c;
    int (*sao)(aracd_ctx *h, void *sao_pic, arac_picbuf *pic, int comp);
    arac_picbuf *(*picbuf_alloc)(aracd_ctx *h, int w, int h_, int *err, int bit_depth, int cfi);
    void (*picbuf_free)(aracd_ctx *h, arac_picbuf *pic);
    int (*picbuf_expand)(aracd_ctx *h, arac_picbuf *pic);
    // The shift that turns samples into bytes: 0 for 8-bit and 1 for 16-bit storage, so a row of
    // 1920 samples is 1920 << 1 = 3840 bytes.
    void (*picbuf_cpy)(const arac_picbuf *src, arac_picbuf *dst, int log2_sample_bytes);
    void (*picbuf_clr)(arac_picbuf *pic);
    aracd_kernel recon;
    aracd_kernel pred_intra;
    aracd_kernel ipred_ang, ipred_planar, ipred_smoothing, ipred_strong_smoothing, ipred_dc_filtering;
    aracd_kernel blk_itdq;
    aracd_kernel dq[4];
    aracd_kernel dq_sl[4];
    aracd_kernel it[4];
    aracd_kernel it_4x4_dst, it_skip, it_dc_only, it_dc_4x4;
    aracd_kernel mc_l[16];
    aracd_kernel mc_c[4];
    aracd_kernel mc_bi_avg;
    // H.265 has four edge offset classes: horizontal, vertical and the two diagonals.
    aracd_kernel sao_eo[4];
    aracd_kernel sao_bo;
    aracd_kernel mc_wp;
    aracd_kernel mc_bi_avg_wp;
    void (*sync_wake)(volatile int32_t *p, int32_t value);
    sxqk_imgb *(*imgb_create)(int, int, int, unsigned, const uint32_t *, const uint32_t *,
                              sxqk_alloc_fn, sxqk_free_fn, int *);
    aracd_kernel eco_ipcm;
    int (*md5_check)(const arac_picbuf *pic, const uint8_t expected[48]);
};
// Adds up to 38 single slots, 16 in mc_l and five arrays of 4. It catches a slot added or removed
// without updating the count, but not two slots that changed places.
static_assert(sizeof(aracd_ppi) == 74 * sizeof(void *), "74 slots");

struct aracd_pred_weight {
    struct {
        uint8_t flag;
        // H.265 weights are (1 << denominator) + delta: 64 - 3 = 61 for a denominator of 6.
        // Without a coded weight the delta is 0. The largest value, 128 + 127 = 255, does not fit
        // int8_t, so the sum needs 16 bits although the delta does not.
        int16_t weight;
        int16_t offset;
        uint8_t log2_denom;
    } comp[3];
};

// --------------------------------------------------------- decoder handle
struct aracd_ctx {
    uint32_t tag;
    aracd_ctx *self;
    aracd_eco *eco;
    aracd_bsr bsr[4];
    aracd_sh sh;
    aracd_nalu nalu;
    arac_picman pm;
    aracd_cdsc cdsc;
    aracd_vps *vps;
    aracd_sps *sps;
    aracd_pps *pps;
    aracd_rps *rps;
    arac_picbuf *pic;
    aracd_vps *vps_list;
    aracd_sps *sps_list;
    aracd_pps *pps_list;

    // sequence geometry
    uint16_t width, height;
    uint8_t ctb_size, log2_ctb;
    uint8_t ctb_in_scu, log2_ctb_in_scu;
    uint8_t scu_per_ctb, log2_scu_per_ctb;
    uint8_t max_cuwh_depth;
    // Partial CTBs at the right and bottom edges count as whole ones: 1920x1080 with 64x64 CTBs is
    // 30 by 17, the last row covering only 56 lines.
    uint16_t w_ctb, h_ctb;
    uint32_t f_ctb;
    uint16_t w8, h8;
    uint32_t f8;
    uint16_t w4, h4;
    uint32_t f4;
    uint8_t seq_bit_depth, seq_bit_depth_c, seq_chroma_format;
    bool seq_ready;

    // per-sequence buffers
    aracd_lcu *lcu;
    uint8_t *nz_map, *intra_mode_map, *tile_map, *ipm_map;
    uint16_t *bs_map;
    uint32_t *scu_map_dec, *scu_map_flt;
    uint32_t *scu_map_buf[2];
    int32_t *row_claim;
    aracd_tile *tiles;
    uint16_t tile_cols, tile_rows;
    uint8_t tile_uniform;
    // A new PPS can change the tile layout while the SPS stays the same, so an unchanged sequence
    // does not prove that the tile table still fits.
    uint16_t tile_col_w[10], tile_row_h[11]; // layout the table was built for
    // H.265 scaling picks one of six level scales by qP % 6, so qP 28 uses index 4. A matrix entry
    // times a level scale is at most 255 * 72 = 18360, which fits int16_t.
    int16_t *scale_factor[4][6][6];

    // picture flow
    int32_t poc;
    // POC state of the last TemporalId 0 picture that H.265 accepts as anchor (not RASL, RADL or a
    // sub-layer non-reference picture). With 256 LSB values, a previous LSB of 250 and MSB of 0, a
    // new LSB of 3 is 247 lower, at least half the range, so the MSB becomes 256 and the POC 259.
    int32_t prev_tid0_lsb, prev_tid0_msb;
    int32_t pic_poc;
    uint32_t ctu_remaining;
    uint8_t slice_qp;
    uint8_t deblock_needed;
    uint8_t idr;
    // H.265 checks whether no reference of the slice comes after the current picture in output
    // order. If so, temporal prediction from a block with two vectors takes the one of the list
    // being predicted; otherwise collocated_from_l0_flag decides.
    uint8_t no_back_pred;
    uint32_t pic_count;
    uint8_t *refidx_map;
    uint8_t *mv_map;
    uint16_t slice_num;
    // Kept for all slices of the picture because deblocking compares the pictures referred to, not
    // the indexes: across a slice boundary the same index can name two different pictures.
    aracd_slice_refs slice_refs[ARAC_MAX_SLICES];
    aracd_slice_start slice_start;
    aracd_pred_weight pred_weight[2][16];
    int32_t last_done_poc; // POC of the picture completed last (ARAC_POC_NONE)
    uint8_t seen_pic;      // a picture has been started since creation
    arac_picbuf *last_pushed; // picture completed last, for its hash SEI
    uint8_t cur_user[32];     // caller block of the unit being decoded
    // RASL pictures may refer to pictures before the CRA in decoding order. When decoding starts
    // at that CRA those were never decoded, so the RASL pictures cannot be rebuilt.
    uint8_t skip_rasl;     // RASL pictures of the current CRA are not decodable

    // SEI
    uint8_t hash_type;
    // One row of 16 bytes a plane, stored without gaps, which matches the 48 bytes that md5_check
    // expects.
    uint8_t hash[3][16];
    // In this header an aracd_vui exists only inside an aracd_sps, and an aracd_hrd only inside
    // the VUI. If these point there, they must not be used after that SPS is freed or replaced.
    // Timing SEI messages need them because the HRD sets the lengths of their delay fields.
    const aracd_vui *last_vui;
    const aracd_hrd *last_hrd;

    uint8_t cfg_2413;
    uint8_t reset_req;
    uint8_t check_hash;
    aracd_ppi ppi;
    sxqk_mtal mtal;
    // Limits worker_count to 8.
    void *worker[8];
    arac_picbuf *pending_pp;
    int32_t mt_latch;
    int32_t *row_claim_ptr;
    int32_t pic_done_flag;
    int32_t sao_spread;
    int32_t threads;
    uint8_t bit_depth_luma, bit_depth_chroma, chroma_format_idc;
    int worker_count;
    arac_sd *sd;
};

// -------------------------------------------------------- internal calls
extern "C" {
// picture buffers (arac_picbuf.cpp)
ARAC_EXPORT arac_picbuf *arac_picbuf_alloc(int w, int h, int luma_pad, int chroma_pad, int *err,
                                           int bit_depth, int chroma_format_idc);
ARAC_EXPORT void arac_picbuf_free(arac_picbuf *pic);
ARAC_EXPORT int arac_picbuf_expand(arac_picbuf *pic, int luma_pad, int chroma_pad);
ARAC_EXPORT void arac_picbuf_cpy(const arac_picbuf *src, arac_picbuf *dst, int log2_sample_bytes);
ARAC_EXPORT void arac_picbuf_clr(arac_picbuf *pic);
// Takes the bit depth as well, so unlike arac_picbuf_clr it does not fit the picbuf_clr slot
// directly.
ARAC_EXPORT void arac_picbuf_clr_16(arac_picbuf *pic, int bit_depth);
ARAC_EXPORT arac_picbuf *aracd_pic_alloc(arac_pic_alloc_rec *rec, int *err, int bit_depth, int cfi);
ARAC_EXPORT void aracd_pic_free(arac_pic_alloc_rec *rec, arac_picbuf *pic);
ARAC_EXPORT int aracd_post_proc(aracd_ctx *h, arac_picbuf *pic);
ARAC_EXPORT int aracd_pull_frm(aracd_ctx *h, sxqk_imgb **out);
ARAC_EXPORT int aracd_clone_frm(aracd_ctx *h, sxqk_imgb *dst);
ARAC_EXPORT int aracd_clone_frm_16(aracd_ctx *h, sxqk_imgb *dst);

// picture manager (arac_picman.cpp)
ARAC_EXPORT int arac_picman_init(arac_picman *pm, int capacity, int value, const arac_pic_alloc_rec *rec);
ARAC_EXPORT int arac_picman_deinit(arac_picman *pm);
ARAC_EXPORT int arac_picman_reset(arac_picman *pm);
ARAC_EXPORT arac_picbuf *arac_picman_get_empty_pic(arac_picman *pm, int unused, uint8_t **map1,
                                                   uint8_t **map2, int *err, int bit_depth, int cfi);
// Counterpart of arac_picman_get_empty_pic: the picture and its two maps are obtained there before
// decoding and handed over here afterwards.
ARAC_EXPORT int arac_picman_put_pic(arac_picman *pm, arac_picbuf *pic, int poc, int is_idr, int is_ref,
                                    int value, int need_output, const aracd_slice_refs *refs,
                                    int slice_count, uint8_t *map1, uint8_t *map2,
                                    aracd_slice_start *tab);
ARAC_EXPORT arac_picbuf *arac_picman_out_pic(arac_picman *pm, int *status);
// H.265 applies the reference picture set once a picture, after the first slice header is parsed
// and before any block is decoded. Pictures the set does not name stop being references, so the
// lists may only be built after this step.
ARAC_EXPORT int arac_picman_rps_marking_st(arac_picman *pm, const aracd_rps *rps, int is_idr);
ARAC_EXPORT void arac_picman_ref_list_init(arac_picman *pm, int slice_type, int num_l0, int num_l1,
                                           const uint8_t *entry_l0, const uint8_t *entry_l1,
                                           aracd_slice_refs *out);
ARAC_EXPORT int arac_picman_get_maps(arac_picman *pm, arac_picbuf *pic, uint8_t **map1, uint8_t **map2);
ARAC_EXPORT void arac_picman_ref_list_reorder(void);
ARAC_EXPORT void arac_picman_idr_reset(arac_picman *pm);
ARAC_EXPORT void arac_picman_drop_unref(arac_picman *pm);
// the output POC (as decoded) of the picture last handed out
ARAC_EXPORT int32_t arac_picman_pic_poc(const arac_picman *pm, const arac_picbuf *pic);

// parameter sets (arac_paramset.cpp)
#define ARAC_PS_LIST_OPS(k)                                                                    \
    ARAC_EXPORT aracd_##k *aracd_##k##_alloc(aracd_##k **list);                                \
    ARAC_EXPORT void aracd_##k##_put(aracd_##k **list, aracd_##k *rec);                        \
    ARAC_EXPORT aracd_##k *aracd_##k##_get(aracd_##k **list, int id);                          \
    ARAC_EXPORT void aracd_##k##_free(aracd_##k *rec);                                         \
    ARAC_EXPORT void aracd_##k##_free_all(aracd_##k **list);                                   \
    ARAC_EXPORT aracd_##k *aracd_##k##_alloc2(aracd_##k **list);                               \
    ARAC_EXPORT void aracd_##k##_free_from_list(aracd_##k **list, aracd_##k *rec);              \
    ARAC_EXPORT int aracd_##k##_peek_paramset_id(aracd_bsr *r);
// Each use declares the same eight functions for one record type, such as aracd_vps_get. They
// mostly take the address of the list head, so the head itself can be changed. The macro ends in a
// semicolon, so its uses carry none.
ARAC_PS_LIST_OPS(vps)
ARAC_PS_LIST_OPS(sps)
ARAC_PS_LIST_OPS(pps)
ARAC_EXPORT int aracd_vps_dec(aracd_bsr *r, aracd_vps *vps);
ARAC_EXPORT int aracd_sps_dec(aracd_ctx *h, aracd_bsr *r, aracd_sps *sps);
ARAC_EXPORT int aracd_pps_dec(aracd_bsr *r, aracd_sps **sps_list, aracd_pps *pps);
ARAC_EXPORT int aracd_dec_ptl(aracd_bsr *r, aracd_ptl *ptl, int profile_present, int level_present,
                              int sub_layer /* -1: general */);
ARAC_EXPORT int aracd_dec_scaling_list(aracd_bsr *r, aracd_scaling_list *sl);
ARAC_EXPORT extern const uint16_t arac_tbl_scaling_list_size[4];
ARAC_EXPORT extern const uint8_t arac_tbl_scaling_list_num[4];
ARAC_EXPORT extern const uint8_t arac_tbl_sig_last_scan[16];
ARAC_EXPORT extern const uint8_t arac_tbl_sig_last_scan32x32[64];
ARAC_EXPORT extern const uint8_t arac_tbl_dq_default_4x4[16];
ARAC_EXPORT extern const uint8_t arac_tbl_dq_intra_default_8x8[64];
ARAC_EXPORT extern const uint8_t arac_tbl_dq_inter_default_8x8[64];
ARAC_EXPORT extern const uint8_t arac_tbl_dq[6];
// Has 13 entries, as does the luma rate table below: H.265 defines 13 levels from 1 to 6.2.
ARAC_EXPORT extern const uint8_t arac_tbl_level[13];
ARAC_EXPORT extern const uint32_t arac_tbl_max_luma_pixel_rate[13];
// 257 entries make 256 itself a valid index.
ARAC_EXPORT extern const uint8_t arac_tbl_log2[257];

// slice header (arac_slice_header.cpp)
ARAC_EXPORT int aracd_eco_nh(aracd_bsr *r, aracd_nalu *nh);
// The header is parsed in two halves because the fields after the PPS id depend on the parameter
// sets. This half yields slice_pic_parameter_set_id; the caller then finds the PPS and SPS and
// passes them to aracd_eco_sh_end with the same reader and record.
ARAC_EXPORT int aracd_eco_sh_beg(aracd_ctx *h, aracd_bsr *r, int nal_unit_type, aracd_sh *sh);
ARAC_EXPORT int aracd_eco_sh_end(aracd_ctx *h, aracd_bsr *r, const aracd_sps *sps, aracd_pps *pps,
                                 int nal_unit_type, aracd_sh *sh);
// An idx equal to num_short_term_ref_pic_sets denotes the set in a slice header. Only there does
// H.265 code how far back the reference set lies; inside the SPS it is the set just before.
ARAC_EXPORT int aracd_eco_st_rps(aracd_bsr *r, aracd_rps *rps, const aracd_sps *sps, int idx);
ARAC_EXPORT int arac_get_num_rps_cur_temp_list(int slice_type, const aracd_rps *rps);
ARAC_EXPORT int aracd_eco_aud_data(aracd_bsr *r);
ARAC_EXPORT int aracd_eco_filler_data(aracd_bsr *r);

// SEI and hash (arac_sei.cpp)
ARAC_EXPORT int aracd_eco_sei_data(aracd_ctx *h, aracd_bsr *r, int nal_unit_type);
ARAC_EXPORT void aracd_sei_skip_user_data(aracd_bsr *r, int payload_size);
ARAC_EXPORT void aracd_md5_plane(sxqk_md5_ctx *c, const uint8_t *plane, int w, int h, int stride);
// H.265 hashes samples deeper than 8 bits as two bytes, the low one first, so the byte order
// affects the digest.
ARAC_EXPORT void aracd_md5_plane_16(sxqk_md5_ctx *c, const uint16_t *plane, int w, int h, int stride);
ARAC_EXPORT void aracd_md5(const arac_picbuf *pic, uint8_t out[16]);
ARAC_EXPORT void aracd_md5_16(const arac_picbuf *pic, uint8_t out[16]);
ARAC_EXPORT int aracd_md5_check(const arac_picbuf *pic, const uint8_t expected[48]);
ARAC_EXPORT int aracd_md5_check_16(const arac_picbuf *pic, const uint8_t expected[48]);

// NAL layer (arac_nal.cpp)
ARAC_EXPORT int aracd_dec_nal(aracd_ctx *h, sxqk_bitb *bitb, aracd_stat *stat);
ARAC_EXPORT int aracd_pic_push(aracd_ctx *h, int poc);
ARAC_EXPORT void aracd_release_seq(aracd_ctx *h);
ARAC_EXPORT void aracd_mt_post_proc(aracd_ctx *h, arac_picbuf *pic, int threads);

// interface (arac_api.cpp)
ARAC_EXPORT int aracd_platform_init(aracd_ctx *h);
ARAC_EXPORT void aracd_platform_deinit(aracd_ctx *h);
ARAC_EXPORT int aracd_ready(aracd_ctx *h);
ARAC_EXPORT void aracd_flush(aracd_ctx *h);
ARAC_EXPORT int aracd_set_ppi(aracd_ctx *h);
ARAC_EXPORT int aracd_set_ppi_by_bit_depth(aracd_ctx *h);

// slice data (arac_slice.cpp)
ARAC_EXPORT int arac_sd_alloc(aracd_ctx *h);
ARAC_EXPORT void arac_sd_free(aracd_ctx *h);
ARAC_EXPORT void arac_sd_new_pic(aracd_ctx *h);
// the records of the current picture replayed on the row tasks (threaded
// mode), or dropped
ARAC_EXPORT int arac_sd_rec_finish(aracd_ctx *h);
ARAC_EXPORT void arac_sd_rec_drop(aracd_ctx *h);
// Every CTB of the current picture that no segment decoded whole (a lost
// or failed slice) is set to mid-grey, so what shows there does not depend
// on the buffer the picture got (nor on the thread count).
ARAC_EXPORT void arac_sd_fill_lost(aracd_ctx *h);
// bound of the record arena; *peak: the most a picture used of it
ARAC_EXPORT size_t arac_sd_rec_bound(const aracd_ctx *h, size_t *peak);
ARAC_EXPORT int aracd_dec_slice(aracd_ctx *h, aracd_eco *eco);
// Has the signature of aracd_dec_slice, so either can fill the dec_slice slot.
ARAC_EXPORT int aracd_dec_slice_mt_delayed_post(aracd_ctx *h, aracd_eco *eco);
ARAC_EXPORT void arac_sync_wake(volatile int32_t *p, int32_t value);
ARAC_EXPORT int aracd_eco_init(aracd_eco *eco);

// loop filters (arac_loopfilter.cpp)
ARAC_EXPORT int aracd_deblock_scu_dqp(aracd_ctx *h, arac_picbuf *pic);
ARAC_EXPORT int aracd_deblock_scu_dqp_16(aracd_ctx *h, arac_picbuf *pic);
ARAC_EXPORT int aracd_sao(aracd_ctx *h, void *sao_pic, arac_picbuf *pic, int comp);
ARAC_EXPORT int aracd_sao_16(aracd_ctx *h, void *sao_pic, arac_picbuf *pic, int comp);
// the in-loop chain of the picture in progress: set up at each slice
// segment, advanced by whoever finishes a CTB row, completed (1) or not
// used (0) when the picture is post-processed
ARAC_EXPORT int arac_lf_chain_prepare(aracd_ctx *h, arac_picbuf *pic);
// runs the jobs that are ready (slot: the caller's SAO scratch); 1 when it ran one
ARAC_EXPORT int arac_lf_chain_pump(aracd_ctx *h, int slot);
// runs one ready job, if there is one; 1 when it ran one
ARAC_EXPORT int arac_lf_chain_pump_one(aracd_ctx *h, int slot);
// jobs claimed by other threads and still running
ARAC_EXPORT int arac_lf_chain_running(const aracd_ctx *h);
ARAC_EXPORT int arac_lf_chain_finish(aracd_ctx *h, arac_picbuf *pic);
ARAC_EXPORT void aracd_cabac_deinit(aracd_bsr *r);
}

// syntax trace helpers (arac_syntax.h)
