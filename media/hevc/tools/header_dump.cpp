/*
 * Turns decoded parameter sets and slice segment headers back into a list of named syntax elements
 * with their coded values, in bitstream order. A hook placed in the decoder state receives each
 * record with its NAL type, which selects the SPS, PPS or slice dump, and the result goes to the
 * caller's sink. The sink can also gather one picture order count per picture. Slice dumps depend
 * on the active SPS and PPS in the state, because these decide which elements the header contains.
 */
#include "header_dump.h"

namespace {

struct Out {
    SrnHeaderDump d;
    void add(const std::string &name, int64_t v) { d.elements.emplace_back(name, v); }
    // Indexed elements get their subscripts in the name, so index 3 of column_width_minus1 becomes
    // "column_width_minus1[3]". The number of integers in the call selects the overload, the last
    // one being the value.
    void add(const std::string &name, int i, int64_t v) { add(name + "[" + std::to_string(i) + "]", v); }
    void add(const std::string &name, int i, int j, int64_t v)
    {
        add(name + "[" + std::to_string(i) + "][" + std::to_string(j) + "]", v);
    }
};

// The record partly holds derived values, so offsets such as minus1 or minus8 are applied again to
// get what was coded. An element under a condition is listed only when its flag says it was in the
// stream; otherwise the list would no longer line up with a trace of the same stream.
void dumpSps(Out &o, const RuxaH265SPS *s)
{
    o.d.kind = "SPS";
    o.add("sps_video_parameter_set_id", s->sps_video_parameter_set_id);
    o.add("sps_max_sub_layers_minus1", s->spsMaxSubLayers - 1);
    o.add("sps_temporal_id_nesting_flag", s->sps_temporal_id_nesting_flag);
    const RuxaH265PTL &p = s->ptl;
    o.add("general_profile_space", p.general_profile_space);
    o.add("general_tier_flag", p.general_tier_flag);
    o.add("general_profile_idc", p.general_profile_idc);
    for (int j = 0; j < 32; j++)
        o.add("general_profile_compatibility_flag", j, p.general_profile_compatibility_flag[j]);
    o.add("general_progressive_source_flag", p.general_progressive_source_flag);
    o.add("general_interlaced_source_flag", p.general_interlaced_source_flag);
    o.add("general_non_packed_constraint_flag", p.general_non_packed_constraint_flag);
    o.add("general_frame_only_constraint_flag", p.general_frame_only_constraint_flag);
    o.add("general_level_idc", p.general_level_idc);
    o.add("sps_seq_parameter_set_id", s->sps_seq_parameter_set_id);
    o.add("chroma_format_idc", s->chroma_format_idc);
    o.add("pic_width_in_luma_samples", s->pic_width_in_luma_samples);
    o.add("pic_height_in_luma_samples", s->pic_height_in_luma_samples);
    o.add("conformance_window_flag", s->conformance_window_flag);
    if (s->conformance_window_flag) {
        // Halving turns a window kept in luma samples back into chroma units, as fits 4:2:0, where
        // one unit is two luma samples both ways: 8 samples give an offset of 4.
        o.add("conf_win_left_offset", s->confWinLeft >> 1);
        o.add("conf_win_right_offset", s->confWinRight >> 1);
        o.add("conf_win_top_offset", s->confWinTop >> 1);
        o.add("conf_win_bottom_offset", s->confWinBottom >> 1);
    }
    o.add("bit_depth_luma_minus8", s->bitDepthY - 8);
    o.add("bit_depth_chroma_minus8", s->bitDepthC - 8);
    o.add("log2_max_pic_order_cnt_lsb_minus4", s->log2MaxPicOrderCntLsb - 4);
    o.add("sps_sub_layer_ordering_info_present_flag", s->sps_sub_layer_ordering_info_present_flag);
    int top = s->spsMaxSubLayers - 1;
    // Without the present flag only the values of the highest sub-layer are coded, so the loop
    // starts at top and runs once. With the flag it covers every sub-layer from 0.
    for (int i = s->sps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; i++) {
        o.add("sps_max_dec_pic_buffering_minus1", i, s->spsMaxDecPicBuffering[i] - 1);
        o.add("sps_max_num_reorder_pics", i, s->sps_max_num_reorder_pics[i]);
        // The cast comes before the addition, so adding the 1 back is done in 64 bits and cannot
        // overflow a narrower type.
        o.add("sps_max_latency_increase_plus1", i, (int64_t)s->spsMaxLatencyIncrease[i] + 1);
    }
    o.add("log2_min_luma_coding_block_size_minus3", s->minCbLog2SizeY - 3);
    o.add("log2_diff_max_min_luma_coding_block_size", s->log2_diff_max_min_luma_coding_block_size);
    o.add("log2_min_luma_transform_block_size_minus2", s->minTbLog2SizeY - 2);
    o.add("log2_diff_max_min_luma_transform_block_size", s->log2_diff_max_min_luma_transform_block_size);
    o.add("max_transform_hierarchy_depth_inter", s->max_transform_hierarchy_depth_inter);
    o.add("max_transform_hierarchy_depth_intra", s->max_transform_hierarchy_depth_intra);
    o.add("scaling_list_enabled_flag", s->scaling_list_enabled_flag);
    if (s->scaling_list_enabled_flag)
        o.add("sps_scaling_list_data_present_flag", s->sps_scaling_list_data_present_flag);
    o.add("amp_enabled_flag", s->amp_enabled_flag);
    o.add("sample_adaptive_offset_enabled_flag", s->sample_adaptive_offset_enabled_flag);
    o.add("pcm_enabled_flag", s->pcm_enabled_flag);
    if (s->pcm_enabled_flag) {
        o.add("pcm_sample_bit_depth_luma_minus1", s->pcmBitDepthY - 1);
        o.add("pcm_sample_bit_depth_chroma_minus1", s->pcmBitDepthC - 1);
        o.add("log2_min_pcm_luma_coding_block_size_minus3", s->log2MinPcmCbSizeY - 3);
        o.add("log2_diff_max_min_pcm_luma_coding_block_size", s->log2_diff_max_min_pcm_luma_coding_block_size);
        o.add("pcm_loop_filter_disabled_flag", s->pcm_loop_filter_disabled_flag);
    }
    // Only the number of sets is listed, not their contents. The same goes for scaling lists and
    // VUI, where just the flags appear.
    o.add("num_short_term_ref_pic_sets", s->num_short_term_ref_pic_sets);
    o.add("long_term_ref_pics_present_flag", s->long_term_ref_pics_present_flag);
    if (s->long_term_ref_pics_present_flag) {
        o.add("num_long_term_ref_pics_sps", s->num_long_term_ref_pics_sps);
        for (int i = 0; i < s->num_long_term_ref_pics_sps; i++) {
            o.add("lt_ref_pic_poc_lsb_sps", i, s->lt_ref_pic_poc_lsb_sps[i]);
            o.add("used_by_curr_pic_lt_sps_flag", i, s->used_by_curr_pic_lt_sps_flag[i]);
        }
    }
    o.add("sps_temporal_mvp_enabled_flag", s->sps_temporal_mvp_enabled_flag);
    o.add("strong_intra_smoothing_enabled_flag", s->strong_intra_smoothing_enabled_flag);
    o.add("vui_parameters_present_flag", s->vui_parameters_present_flag);
}

// Works like dumpSps: stored counts and sizes are turned back into coded values, and conditional
// elements appear only under their flags. The order of the calls is the order of the PPS syntax
// and has to stay so for a comparison element by element.
void dumpPps(Out &o, const RuxaH265PPS *p)
{
    o.d.kind = "PPS";
    o.add("pps_pic_parameter_set_id", p->pps_pic_parameter_set_id);
    o.add("pps_seq_parameter_set_id", p->pps_seq_parameter_set_id);
    o.add("dependent_slice_segments_enabled_flag", p->dependent_slice_segments_enabled_flag);
    o.add("output_flag_present_flag", p->output_flag_present_flag);
    o.add("num_extra_slice_header_bits", p->num_extra_slice_header_bits);
    o.add("sign_data_hiding_enabled_flag", p->sign_data_hiding_enabled_flag);
    o.add("cabac_init_present_flag", p->cabac_init_present_flag);
    o.add("num_ref_idx_l0_default_active_minus1", p->numRefIdxL0DefaultActive - 1);
    o.add("num_ref_idx_l1_default_active_minus1", p->numRefIdxL1DefaultActive - 1);
    o.add("init_qp_minus26", p->init_qp_minus26);
    o.add("constrained_intra_pred_flag", p->constrained_intra_pred_flag);
    o.add("transform_skip_enabled_flag", p->transform_skip_enabled_flag);
    o.add("cu_qp_delta_enabled_flag", p->cu_qp_delta_enabled_flag);
    if (p->cu_qp_delta_enabled_flag)
        o.add("diff_cu_qp_delta_depth", p->diff_cu_qp_delta_depth);
    o.add("pps_cb_qp_offset", p->pps_cb_qp_offset);
    o.add("pps_cr_qp_offset", p->pps_cr_qp_offset);
    o.add("pps_slice_chroma_qp_offsets_present_flag", p->pps_slice_chroma_qp_offsets_present_flag);
    o.add("weighted_pred_flag", p->weighted_pred_flag);
    o.add("weighted_bipred_flag", p->weighted_bipred_flag);
    o.add("transquant_bypass_enabled_flag", p->transquant_bypass_enabled_flag);
    o.add("tiles_enabled_flag", p->tiles_enabled_flag);
    o.add("entropy_coding_sync_enabled_flag", p->entropy_coding_sync_enabled_flag);
    if (p->tiles_enabled_flag) {
        o.add("num_tile_columns_minus1", p->numTileColumns - 1);
        o.add("num_tile_rows_minus1", p->numTileRows - 1);
        o.add("uniform_spacing_flag", p->uniform_spacing_flag);
        if (!p->uniform_spacing_flag) {
            // The last column has no coded width because it takes what is left, so the loop stops
            // one short. Writing i + 1 < count rather than i < count - 1 also keeps an unsigned
            // count of 0 from wrapping. Columns of 3 and 5 CTBs give the single element
            // column_width_minus1[0] = 2.
            for (uint32_t i = 0; i + 1 < p->numTileColumns; i++)
                o.add("column_width_minus1", (int)i, p->colWidth[i] - 1);
            for (uint32_t i = 0; i + 1 < p->numTileRows; i++)
                o.add("row_height_minus1", (int)i, p->rowHeight[i] - 1);
        }
        o.add("loop_filter_across_tiles_enabled_flag", p->loop_filter_across_tiles_enabled_flag);
    }
    o.add("pps_loop_filter_across_slices_enabled_flag", p->pps_loop_filter_across_slices_enabled_flag);
    o.add("deblocking_filter_control_present_flag", p->deblocking_filter_control_present_flag);
    if (p->deblocking_filter_control_present_flag) {
        o.add("deblocking_filter_override_enabled_flag", p->deblocking_filter_override_enabled_flag);
        o.add("pps_deblocking_filter_disabled_flag", p->pps_deblocking_filter_disabled_flag);
        if (!p->pps_deblocking_filter_disabled_flag) {
            // The record keeps the offsets doubled, so the division is exact for negative values
            // too: a coded -2 is stored as -4 and comes back as -2.
            o.add("pps_beta_offset_div2", p->ppsBetaOffset / 2);
            o.add("pps_tc_offset_div2", p->ppsTcOffset / 2);
        }
    }
    o.add("pps_scaling_list_data_present_flag", p->pps_scaling_list_data_present_flag);
    o.add("lists_modification_present_flag", p->lists_modification_present_flag);
    o.add("log2_parallel_merge_level_minus2", p->log2ParMrgLevel - 2);
    o.add("slice_segment_header_extension_present_flag", p->slice_segment_header_extension_present_flag);
}

// Follows the slice segment header syntax and repeats its conditions from the parsed fields and
// the active parameter sets. st must therefore still have the SPS and PPS this slice refers to as
// active when the call is made, and neither pointer may be null.
void dumpSlice(Out &o, int nalType, const RuxaH265SliceHeader *h, const RuxaH265DecState *st)
{
    o.d.kind = "SLICE";
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    // Types 16 to 23 are the IRAP range and carry no_output_of_prior_pics_flag. 19 and 20 are the
    // IDR types, which have no POC or reference picture sets in the header.
    const bool irap = nalType >= 16 && nalType <= 23, idr = nalType == 19 || nalType == 20;
    o.add("first_slice_segment_in_pic_flag", h->first_slice_segment_in_pic_flag);
    if (irap)
        o.add("no_output_of_prior_pics_flag", h->no_output_of_prior_pics_flag);
    o.add("slice_pic_parameter_set_id", h->slice_pic_parameter_set_id);
    if (!h->first_slice_segment_in_pic_flag) {
        if (pps->dependent_slice_segments_enabled_flag)
            o.add("dependent_slice_segment_flag", h->dependent_slice_segment_flag);
        o.add("slice_segment_address", h->slice_segment_address);
    }
    // A dependent segment takes these fields from the slice before it, so none of them were coded
    // here and none are listed. The entry points and the header extension further down belong to
    // every segment and stay outside this block.
    if (!h->dependent_slice_segment_flag) {
        o.add("slice_type", h->slice_type);
        if (pps->output_flag_present_flag)
            o.add("pic_output_flag", h->pic_output_flag);
        if (!idr) {
            o.add("slice_pic_order_cnt_lsb", h->slice_pic_order_cnt_lsb);
            o.add("short_term_ref_pic_set_sps_flag", h->short_term_ref_pic_set_sps_flag);
            // With a single set in the SPS the index needs no bits and is inferred to be 0, so it
            // is listed only from two sets on.
            if (h->short_term_ref_pic_set_sps_flag && sps->num_short_term_ref_pic_sets > 1)
                o.add("short_term_ref_pic_set_idx", h->short_term_ref_pic_set_idx);
            // Just the two counts are listed for long-term pictures; the entries themselves, like
            // an explicitly coded short-term set, do not appear in the dump.
            if (sps->long_term_ref_pics_present_flag) {
                if (sps->num_long_term_ref_pics_sps > 0)
                    o.add("num_long_term_sps", h->num_long_term_sps);
                o.add("num_long_term_pics", h->num_long_term_pics);
            }
            if (sps->sps_temporal_mvp_enabled_flag)
                o.add("slice_temporal_mvp_enabled_flag", h->slice_temporal_mvp_enabled_flag);
        }
        if (sps->sample_adaptive_offset_enabled_flag) {
            o.add("slice_sao_luma_flag", h->slice_sao_luma_flag);
            // One coded flag covers both chroma components, so the first array element is enough.
            o.add("slice_sao_chroma_flag", h->slice_sao_chroma_flag[0]);
        }
        if (h->slice_type != 2) {
            o.add("num_ref_idx_active_override_flag", h->num_ref_idx_active_override_flag);
            if (h->num_ref_idx_active_override_flag) {
                o.add("num_ref_idx_l0_active_minus1", h->numRefIdxActive[0] - 1);
                if (h->slice_type == 0)
                    o.add("num_ref_idx_l1_active_minus1", h->numRefIdxActive[1] - 1);
            }
            // With one usable picture there is nothing to reorder and the syntax leaves the
            // modification flags out. This count must match the one the parser used, or the
            // elements listed differ from those read.
            if (pps->lists_modification_present_flag && h->NumPicTotalCurr > 1) {
                o.add("ref_pic_list_modification_flag_l0", h->ref_pic_list_modification_flag_l0);
                if (h->ref_pic_list_modification_flag_l0)
                    for (uint32_t i = 0; i < h->numRefIdxActive[0]; i++)
                        o.add("list_entry_l0", (int)i, h->list_entry_l0[i]);
                if (h->slice_type == 0) {
                    o.add("ref_pic_list_modification_flag_l1", h->ref_pic_list_modification_flag_l1);
                    if (h->ref_pic_list_modification_flag_l1)
                        for (uint32_t i = 0; i < h->numRefIdxActive[1]; i++)
                            o.add("list_entry_l1", (int)i, h->list_entry_l1[i]);
                }
            }
            if (h->slice_type == 0)
                o.add("mvd_l1_zero_flag", h->mvd_l1_zero_flag);
            if (pps->cabac_init_present_flag)
                o.add("cabac_init_flag", h->cabac_init_flag);
            if (h->slice_temporal_mvp_enabled_flag) {
                if (h->slice_type == 0)
                    o.add("collocated_from_l0_flag", h->collocated_from_l0_flag);
                // colList is the list that holds the collocated picture. The index is coded only
                // when that list has more than one active entry.
                if (h->numRefIdxActive[h->colList] > 1)
                    o.add("collocated_ref_idx", h->collocated_ref_idx);
            }
            // Each slice type has its own PPS switch: weighted_pred_flag governs P slices and
            // weighted_bipred_flag governs B slices.
            if ((pps->weighted_pred_flag && h->slice_type == 1) || (pps->weighted_bipred_flag && h->slice_type == 0)) {
                o.add("luma_log2_weight_denom", h->luma_log2_weight_denom);
                // The chroma denominator is coded as a difference from luma, so it is recovered by
                // subtraction: 2 for chroma and 3 for luma give -1.
                o.add("delta_chroma_log2_weight_denom", h->ChromaLog2WeightDenom - h->luma_log2_weight_denom);
                for (int l = 0; l < (h->slice_type == 0 ? 2 : 1); l++) {
                    std::string x = l ? "l1" : "l0";
                    uint32_t n = h->numRefIdxActive[l];
                    // Three separate loops, because the stream holds all luma flags of a list,
                    // then all its chroma flags, then the weights for each reference. Merging them
                    // would list the right values in the wrong order.
                    for (uint32_t i = 0; i < n; i++)
                        o.add("luma_weight_" + x + "_flag", (int)i, h->luma_weight_flag[l][i]);
                    for (uint32_t i = 0; i < n; i++)
                        o.add("chroma_weight_" + x + "_flag", (int)i, h->chroma_weight_flag[l][i]);
                    for (uint32_t i = 0; i < n; i++) {
                        if (h->luma_weight_flag[l][i]) {
                            o.add("delta_luma_weight_" + x, (int)i, h->delta_luma_weight[l][i]);
                            o.add("luma_offset_" + x, (int)i, (l ? h->luma_offset_l1 : h->luma_offset_l0)[i]);
                        }
                        if (h->chroma_weight_flag[l][i])
                            for (int c = 0; c < 2; c++) {
                                o.add("delta_chroma_weight_" + x, (int)i, c, h->delta_chroma_weight[l][i][c]);
                                o.add("chroma_offset_" + x, (int)i, c, h->delta_chroma_offset[l][i][c]);  // delta_chroma_offset_lX, named as trace_headers names it
                            }
                    }
                }
            }
            // The coded value counts down from five, so four merge candidates are listed as 1.
            o.add("five_minus_max_num_merge_cand", 5 - h->MaxNumMergeCand);
        }
        o.add("slice_qp_delta", h->slice_qp_delta);
        if (pps->pps_slice_chroma_qp_offsets_present_flag) {
            o.add("slice_cb_qp_offset", h->slice_cb_qp_offset);
            o.add("slice_cr_qp_offset", h->slice_cr_qp_offset);
        }
        if (pps->deblocking_filter_override_enabled_flag)
            o.add("deblocking_filter_override_flag", h->deblocking_filter_override_flag);
        // Tested without looking at the PPS, so the parser must leave this flag 0 where it was not
        // coded.
        if (h->deblocking_filter_override_flag) {
            o.add("slice_deblocking_filter_disabled_flag", h->slice_deblocking_filter_disabled_flag);
            if (!h->slice_deblocking_filter_disabled_flag) {
                o.add("slice_beta_offset_div2", h->sliceBetaOffset / 2);
                o.add("slice_tc_offset_div2", h->sliceTcOffset / 2);
            }
        }
        // The flag is present only if some in-loop filter runs in this slice. The disabled flag is
        // read even without an override, so it must then hold the value taken over from the PPS.
        if (pps->pps_loop_filter_across_slices_enabled_flag &&
            (h->slice_sao_luma_flag || h->slice_sao_chroma_flag[0] || !h->slice_deblocking_filter_disabled_flag))
            o.add("slice_loop_filter_across_slices_enabled_flag", h->slice_loop_filter_across_slices_enabled_flag);
    }
    if (pps->tiles_enabled_flag || pps->entropy_coding_sync_enabled_flag) {
        o.add("num_entry_point_offsets", h->num_entry_point_offsets);
        if (h->num_entry_point_offsets > 0) {
            o.add("offset_len_minus1", h->offset_len_minus1);
            // Coded offsets sit from index 1 on in the array and are stored without the minus one.
            // A coded 3 is thus kept as 4 in element 1 and listed as entry_point_offset_minus1[0]
            // = 3.
            for (uint32_t i = 0; i < h->num_entry_point_offsets; i++)
                o.add("entry_point_offset_minus1", (int)i, (int64_t)h->entryPointOffset[i + 1] - 1);
        }
    }
    // Only the length is listed; the extension bytes are not.
    if (pps->slice_segment_header_extension_present_flag)
        o.add("slice_segment_header_extension_length", h->slice_segment_header_extension_length);
}

// Called by the decoder with the sink as ctx. Both outputs are optional: a null headers or
// decodePoc pointer switches that part off.
void collectHook(void *ctx, int nalType, const void *record, const RuxaH265DecState *st)
{
    SrnHeaderSink *sink = static_cast<SrnHeaderSink *>(ctx);
    if (sink->headers)
        sink->headers->push_back(srnDumpHeader(nalType, record, st));
    // The NAL type has to be tested before the cast, since a parameter set record is not a slice
    // header. Taking the first segment alone gives one entry per picture, in decoding order, and
    // relies on picOrderCntVal already being set for this picture when the hook runs.
    if (sink->decodePoc && nalType != 33 && nalType != 34 &&
        static_cast<const RuxaH265SliceHeader *>(record)->first_slice_segment_in_pic_flag)
        sink->decodePoc->push_back(st->picOrderCntVal);
}

} // namespace

// nalType alone decides how record is read: 33 as an SPS, 34 as a PPS and any other value as a
// slice header, so the pointer must match. st is used only for slices.
SrnHeaderDump srnDumpHeader(int nalType, const void *record, const RuxaH265DecState *st)
{
    Out o;
    if (nalType == 33)
        dumpSps(o, static_cast<const RuxaH265SPS *>(record));
    else if (nalType == 34)
        dumpPps(o, static_cast<const RuxaH265PPS *>(record));
    else
        dumpSlice(o, nalType, static_cast<const RuxaH265SliceHeader *>(record), st);
    return o.d;
}

// Keeps the bare sink pointer in the state and takes the place of any hook set before. The sink
// and the vectors it points to must outlive decoding with st. Call this before the first data is
// decoded, as earlier headers are not collected afterwards.
void srnCollectHeaders(RuxaH265DecState *st, SrnHeaderSink *sink)
{
    st->headerHook = collectHook;
    st->headerHookCtx = sink;
}
