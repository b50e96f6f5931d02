// H.264 sequence and picture parameter sets of a codec configuration.
#include <morvcmn/morvcmn.h>
#include <morvcmn/svcp_records.h>

#include "config_reader.h"

#include <cstring>

using morvcmn::UnitReader;

namespace {

constexpr int kErr = -104;

bool scaling_list(UnitReader &r, uint8_t *list, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; j++) {
        if (next != 0) {
            const int32_t delta = r.se();
            if (delta < -128 || delta > 127)
                return false;
            next = (last + delta + 256) % 256;
        }
        list[j] = static_cast<uint8_t>(next == 0 ? last : next);
        last = list[j];
    }
    return !r.failed();
}

bool hrd_parameters(UnitReader &r)
{
    const uint32_t cpb_cnt = r.ue() + 1;
    if (cpb_cnt > 32)
        return false;
    r.skip(8); // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < cpb_cnt && !r.failed(); i++) {
        r.ue();
        r.ue();
        r.skip(1);
    }
    r.skip(20);
    return !r.failed();
}

bool vui_parameters(UnitReader &r, svcp_h264_sps &s)
{
    s.aspect_ratio_info_present_flag = r.flag();
    if (s.aspect_ratio_info_present_flag) {
        s.aspect_ratio_idc = static_cast<int>(r.u(8));
        if (s.aspect_ratio_idc >= 17 && s.aspect_ratio_idc <= 254)
            return false;
        if (s.aspect_ratio_idc == 255) {
            s.sar_width = static_cast<int>(r.u(16));
            s.sar_height = static_cast<int>(r.u(16));
        }
    }
    if (r.flag()) // overscan_info_present_flag
        r.skip(1);
    if (r.flag()) { // video_signal_type_present_flag
        r.skip(4);
        if (r.flag())
            r.skip(24);
    }
    if (r.flag()) { // chroma_loc_info_present_flag
        r.ue();
        r.ue();
    }
    s.timing_info_present_flag = r.flag();
    if (s.timing_info_present_flag) {
        s.num_units_in_tick = r.u(32);
        s.time_scale = r.u(32);
        s.fixed_frame_rate_flag = r.flag();
    }
    const bool nal_hrd = r.flag();
    if (nal_hrd && !hrd_parameters(r))
        return false;
    const bool vcl_hrd = r.flag();
    if (vcl_hrd && !hrd_parameters(r))
        return false;
    if (nal_hrd || vcl_hrd)
        r.skip(1); // low_delay_hrd_flag
    r.skip(1);     // pic_struct_present_flag
    s.bitstream_restriction_flag = r.flag();
    if (s.bitstream_restriction_flag) {
        r.skip(1);
        s.max_bytes_per_pic_denom = static_cast<int>(r.ue());
        s.max_bits_per_mb_denom = static_cast<int>(r.ue());
        s.log2_max_mv_length_horizontal = static_cast<int>(r.ue());
        s.log2_max_mv_length_vertical = static_cast<int>(r.ue());
        const uint32_t reorder = r.ue();
        const uint32_t dpb = r.ue();
        if (s.max_bytes_per_pic_denom > 16 || s.max_bits_per_mb_denom > 16 ||
            s.log2_max_mv_length_horizontal > 16 || s.log2_max_mv_length_vertical > 16)
            return false;
        if (dpb < reorder || dpb < static_cast<uint32_t>(s.max_num_ref_frames))
            return false;
        s.max_num_reorder_frames = static_cast<int>(reorder);
        s.max_dec_frame_buffering = static_cast<int>(dpb);
    }
    return !r.failed();
}

bool is_high(int profile)
{
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

bool parse_sps(const uint8_t *p, int n, svcp_h264_sps &s)
{
    std::memset(&s, 0, sizeof(s));
    UnitReader r(p, n, true);
    s.profile_idc = static_cast<int>(r.u(8));
    s.constraint_set0 = r.flag();
    s.constraint_set1 = r.flag();
    s.constraint_set2 = r.flag();
    r.skip(5);
    s.level_idc = static_cast<int>(r.u(8));
    s.seq_parameter_set_id = static_cast<int>(r.ue());
    if (r.failed())
        return false;
    const int pr = s.profile_idc;
    if (pr != 66 && pr != 77 && !is_high(pr))
        return false;
    if (s.seq_parameter_set_id > 31)
        return false;
    s.chroma_format_idc = 1;
    if (is_high(pr)) {
        s.chroma_format_idc = static_cast<int>(r.ue());
        if (s.chroma_format_idc > 3)
            return false;
        if (s.chroma_format_idc == 3)
            s.separate_colour_plane_flag = r.flag();
        s.bit_depth_luma_minus8 = static_cast<int>(r.ue());
        s.bit_depth_chroma_minus8 = static_cast<int>(r.ue());
        if (s.bit_depth_luma_minus8 > 4 || s.bit_depth_chroma_minus8 > 4)
            return false;
        s.qpprime_y_zero_transform_bypass_flag = r.flag();
        s.seq_scaling_matrix_present_flag = r.flag();
        if (s.seq_scaling_matrix_present_flag) {
            const int lists = s.chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists; i++) {
                s.seq_scaling_list_present[i] = r.flag();
                if (s.seq_scaling_list_present[i] &&
                    !scaling_list(r, s.scaling_list[i], i < 6 ? 16 : 64))
                    return false;
            }
        }
    }
    s.log2_max_frame_num_minus4 = static_cast<int>(r.ue());
    if (r.failed() || s.log2_max_frame_num_minus4 > 12)
        return false;
    s.pic_order_cnt_type = static_cast<int>(r.ue());
    if (s.pic_order_cnt_type > 2)
        return false;
    if (s.pic_order_cnt_type == 0) {
        s.log2_max_pic_order_cnt_lsb_minus4 = static_cast<int>(r.ue());
        if (s.log2_max_pic_order_cnt_lsb_minus4 > 12)
            return false;
    } else if (s.pic_order_cnt_type == 1) {
        s.delta_pic_order_always_zero_flag = r.flag();
        s.offset_for_non_ref_pic = r.se();
        s.offset_for_top_to_bottom_field = r.se();
        const uint32_t cycle = r.ue();
        if (cycle > 16)
            return false;
        s.num_ref_frames_in_pic_order_cnt_cycle = static_cast<int>(cycle);
        for (uint32_t i = 0; i < cycle; i++)
            s.offset_for_ref_frame[i] = r.se();
    }
    const uint32_t refs = r.ue();
    if (refs > 16)
        return false;
    s.max_num_ref_frames = static_cast<int>(refs);
    s.gaps_in_frame_num_value_allowed_flag = r.flag();
    const uint32_t wmb = r.ue(), hmu = r.ue();
    if (wmb > 0xFFFF || hmu > 0xFFFF)
        return false;
    s.pic_width_in_mbs_minus1 = static_cast<uint16_t>(wmb);
    s.pic_height_in_map_units_minus1 = static_cast<uint16_t>(hmu);
    s.frame_mbs_only_flag = r.flag();
    if (!s.frame_mbs_only_flag)
        s.mb_adaptive_frame_field_flag = r.flag();
    s.direct_8x8_inference_flag = r.flag();
    s.frame_cropping_flag = r.flag();
    if (s.frame_cropping_flag) {
        s.crop_left = r.ue();
        s.crop_right = r.ue();
        s.crop_top = r.ue();
        s.crop_bottom = r.ue();
    }
    s.vui_parameters_present_flag = r.flag();
    if (s.vui_parameters_present_flag && !vui_parameters(r, s))
        return false;
    return !r.failed();
}

bool parse_pps(const uint8_t *p, int n, svcp_h264_pps &s)
{
    std::memset(&s, 0, sizeof(s));
    UnitReader r(p, n, true);
    s.pic_parameter_set_id = static_cast<int>(r.ue());
    const uint32_t sps_id = r.ue();
    if (r.failed() || s.pic_parameter_set_id > 255 || sps_id >= 32)
        return false;
    s.seq_parameter_set_id = static_cast<int>(sps_id);
    s.entropy_coding_mode_flag = r.flag();
    s.bottom_field_pic_order_in_frame_present_flag = r.flag();
    const uint32_t groups = r.ue();
    if (groups >= 8)
        return false;
    s.num_slice_groups_minus1 = static_cast<int>(groups);
    if (groups > 0) {
        const uint32_t type = r.ue();
        if (type > 6)
            return false;
        s.slice_group_map_type = static_cast<int>(type);
        if (type == 0) {
            for (uint32_t g = 0; g <= groups; g++)
                r.ue();
        } else if (type == 2) {
            for (uint32_t g = 0; g < groups; g++) {
                const uint32_t top_left = r.ue(), bottom_right = r.ue();
                if (bottom_right < top_left)
                    return false;
            }
        } else if (type >= 3 && type <= 5) {
            s.slice_group_change_direction_flag = r.flag();
            s.slice_group_change_rate_minus1 = static_cast<int>(r.ue());
        } else if (type == 6) {
            // The ids are only checked, never stored: their count comes
            // from the stream and a short unit ends the loop.
            const uint32_t units = r.ue();
            const int bits = scmn_ceil_log2(groups + 1);
            for (uint64_t i = 0; i <= units && !r.failed(); i++) {
                const uint32_t id = r.u(bits);
                if (id > groups || id > units)
                    return false;
            }
        }
    }
    const uint32_t l0 = r.ue(), l1 = r.ue();
    if (l0 >= 32 || l1 >= 32)
        return false;
    s.num_ref_idx_l0_default_active_minus1 = static_cast<int>(l0);
    s.num_ref_idx_l1_default_active_minus1 = static_cast<int>(l1);
    s.weighted_pred_flag = r.flag();
    s.weighted_bipred_idc = static_cast<int>(r.u(2));
    if (s.weighted_bipred_idc > 2)
        return false;
    s.pic_init_qp_minus26 = r.se();
    s.pic_init_qs_minus26 = r.se();
    s.chroma_qp_index_offset = r.se();
    if (s.pic_init_qp_minus26 < -26 || s.pic_init_qp_minus26 > 25 ||
        s.pic_init_qs_minus26 < -26 || s.pic_init_qs_minus26 > 25 ||
        s.chroma_qp_index_offset < -12 || s.chroma_qp_index_offset > 12)
        return false;
    s.deblocking_filter_control_present_flag = r.flag();
    s.constrained_intra_pred_flag = r.flag();
    s.redundant_pic_cnt_present_flag = r.flag();
    if (r.failed())
        return false;
    s.second_chroma_qp_index_offset = s.chroma_qp_index_offset;
    if (r.more_rbsp_data()) {
        s.transform_8x8_mode_flag = r.flag();
        s.pic_scaling_matrix_present_flag = r.flag();
        if (s.pic_scaling_matrix_present_flag) {
            uint8_t list[64];
            for (int i = 0; i < 6 + 2 * s.transform_8x8_mode_flag; i++)
                if (r.flag() && !scaling_list(r, list, i < 6 ? 16 : 64))
                    return false;
        }
        s.second_chroma_qp_index_offset = r.se();
        if (s.second_chroma_qp_index_offset < -12 || s.second_chroma_qp_index_offset > 12)
            return false;
    }
    return !r.failed();
}

// Table E-1 sample aspect ratios for aspect_ratio_idc 1 to 13.
constexpr int kSar[14][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},
                             {40, 33}, {24, 11}, {20, 11}, {32, 11}, {80, 33},
                             {18, 11}, {15, 11}, {64, 33}, {160, 99}};

bool compute_results(svcp_h264_rec &rec)
{
    const svcp_h264_sps &s = rec.sps;
    const uint32_t frame_mbs = static_cast<uint32_t>(s.frame_mbs_only_flag);
    uint32_t w = (s.pic_width_in_mbs_minus1 + 1u) * 16u;
    uint32_t h = (2u - frame_mbs) * (s.pic_height_in_map_units_minus1 + 1u) * 16u;
    if (s.frame_cropping_flag) {
        const int cat = s.separate_colour_plane_flag ? 0 : s.chroma_format_idc;
        static const uint32_t unit_x[4] = {1, 2, 2, 1}, sub_h[4] = {1, 2, 1, 1};
        const uint64_t cx = uint64_t(unit_x[cat]) * (uint64_t(s.crop_left) + s.crop_right);
        const uint64_t cy = uint64_t(sub_h[cat]) * (2u - frame_mbs) *
                            (uint64_t(s.crop_top) + s.crop_bottom);
        // Cropping may not remove the whole picture.
        if (cx >= w || cy >= h)
            return false;
        w -= static_cast<uint32_t>(cx);
        h -= static_cast<uint32_t>(cy);
    }
    rec.frame_width = w;
    rec.frame_height = h;
    rec.aspect = 0;
    if (s.aspect_ratio_info_present_flag) {
        if (s.aspect_ratio_idc == 255)
            rec.aspect = (s.sar_width << 16) | s.sar_height;
        else if (s.aspect_ratio_idc >= 1 && s.aspect_ratio_idc <= 13)
            rec.aspect = (kSar[s.aspect_ratio_idc][0] << 16) | kSar[s.aspect_ratio_idc][1];
    }
    return true;
}

}  // namespace

extern "C" int svcp_h264(const uint8_t *data, unsigned size, svcp_h264_rec *rec)
{
    std::memset(rec, 0, sizeof(*rec));
    if (!data || size > 0x7FFFFFFFu)
        return 2;
    const int n = static_cast<int>(size);
    bool have_sps = false, have_pps = false, seen = false;
    int pending = 2;
    int i = 0;
    while (i + 3 <= n) {
        if (!(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)) {
            i++;
            continue;
        }
        const int start = i + 3;
        int end = start;
        while (end + 3 <= n && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1))
            end++;
        if (end + 3 > n)
            end = n;
        i = end;
        if (start >= n)
            break;
        const int type = data[start] & 0x1F;
        if (type != 7 && type != 8)
            continue;
        seen = true;
        const uint8_t *payload = data + start + 1;
        const int len = end - start - 1;
        bool completes = false;
        if (len > 0) {
            if (type == 7 && !have_sps) {
                have_sps = parse_sps(payload, len, rec->sps);
                completes = have_sps && have_pps;
            } else if (type == 8 && !have_pps) {
                have_pps = parse_pps(payload, len, rec->pps);
                completes = have_sps && have_pps;
            }
        }
        if (completes)
            return compute_results(*rec) ? 0 : kErr;
        pending = kErr;
    }
    return seen ? pending : 2;
}
