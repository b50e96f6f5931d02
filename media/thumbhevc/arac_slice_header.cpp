// NAL unit header, slice segment header (H.265 7.3.6 with st_ref_pic_set
// and pred_weight_table), picture order count, AUD and filler data.
#include "arac_syntax.h"

#include <cstring>

namespace {

constexpr int BS_ERR = ARACD_ERR_BITSTREAM;

// Number of bits needed to code values 0 to v - 1. With v = 5, clz(4) is 29 and the result is 3; v
// = 8 also gives 3, v = 9 gives 4. The test for v <= 1 is needed because __builtin_clz(0) is
// undefined, and it yields a field of zero bits.
int ceil_log2(uint32_t v) { return v <= 1 ? 0 : 32 - __builtin_clz(v - 1); }

// NAL unit type ranges: 16 to 18 are BLA, 19 and 20 IDR, 21 CRA, and 22 and 23 are reserved IRAP
// types.
bool is_irap(int t) { return t >= 16 && t <= 23; }
bool is_idr(int t) { return t == 19 || t == 20; }
bool is_bla(int t) { return t >= 16 && t <= 18; }
// RASL, RADL and sub-layer non-reference pictures do not become prevTid0Pic
bool is_rasl_radl_slnr(int t) { return (t >= 6 && t <= 9) || (t <= 14 && (t & 1) == 0); }

// Reads explicit weights for list 0 and, for B slices (slice_type 0), list 1. The slice type and
// both active reference counts must already be in sh, since they set the loop bounds. Entries
// whose flag is 0 are not written and keep the zeros that aracd_eco_sh_end put there.
int pred_weight_table(aracd_bsr *r, const aracd_sps *sps, aracd_sh *sh)
{
    int denom = rd_ue(r, "luma_log2_weight_denom");
    if (denom < 0 || denom > 7)
        return BS_ERR;
    sh->luma_log2_weight_denom = static_cast<uint8_t>(denom);
    bool chroma = sps->chroma_format_idc != 0;
    if (chroma) {
        // The chroma denominator is coded relative to luma and the sum must also lie in 0 to 7.
        // With a luma value of 6, a delta of -1 gives 5 and a delta of 2 is rejected.
        int d = rd_se(r, "delta_chroma_log2_weight_denom");
        if (denom + d < 0 || denom + d > 7)
            return BS_ERR;
        sh->delta_chroma_log2_weight_denom = static_cast<int8_t>(d);
    }
    int lists = sh->slice_type == 0 ? 2 : 1;
    for (int l = 0; l < lists; l++) {
        int n = l ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
        // The syntax sends the flags of a whole list before its first weight, luma flags first and
        // then chroma flags, so these loops cannot be merged with the value loop below.
        for (int i = 0; i < n; i++)
            sh->luma_weight_flag[l][i] = static_cast<uint8_t>(rd_flag(r, "luma_weight_l%d_flag[%d]", l, i) == 1);
        if (chroma)
            for (int i = 0; i < n; i++)
                sh->chroma_weight_flag[l][i] =
                    static_cast<uint8_t>(rd_flag(r, "chroma_weight_l%d_flag[%d]", l, i) == 1);
        for (int i = 0; i < n; i++) {
            if (sh->luma_weight_flag[l][i]) {
                int w = rd_se(r, "delta_luma_weight_l%d[%d]", l, i);
                int o = rd_se(r, "luma_offset_l%d[%d]", l, i);
                if (w < -128 || w > 127 || o < -128 || o > 127)
                    return BS_ERR;
                sh->delta_luma_weight[l][i] = static_cast<int16_t>(w);
                sh->luma_offset[l][i] = static_cast<int16_t>(o);
            }
            if (sh->chroma_weight_flag[l][i]) {
                // j selects the chroma component, Cb and then Cr. One flag covers both, so a set
                // flag is followed by two weight and offset pairs.
                for (int j = 0; j < 2; j++) {
                    int w = rd_se(r, "delta_chroma_weight_l%d[%d][%d]", l, i, j);
                    int o = rd_se(r, "delta_chroma_offset_l%d[%d][%d]", l, i, j);
                    if (w < -128 || w > 127 || o < -512 || o > 511)
                        return BS_ERR;
                    sh->delta_chroma_weight[l][i][j] = static_cast<int16_t>(w);
                    sh->delta_chroma_offset[l][i][j] = static_cast<int16_t>(o);
                }
            }
        }
    }
    // A flag that could not be read was stored as 0 by the == 1 tests above, so running out of
    // bits is detected here for the table as a whole.
    return r->bs.leftbits < 0 ? BS_ERR : 0;
}

} // namespace

extern "C" {

// Parses the two-byte header, 1 + 6 + 6 + 3 bits. The TemporalId stored here matters later:
// aracd_eco_sh_end reads it from h->nalu to decide whether a picture becomes the POC reference.
int aracd_eco_nh(aracd_bsr *r, aracd_nalu *nh)
{
    nh->forbidden_zero_bit = static_cast<uint8_t>(rd_u(r, 1, "forbidden_zero_bit"));
    nh->nal_unit_type = static_cast<uint8_t>(rd_u(r, 6, "nal_unit_type"));
    nh->nuh_layer_id = static_cast<uint8_t>(rd_u(r, 6, "nuh_layer_id"));
    // The layer is coded plus one. Zero is forbidden, and subtracting 1 from it would wrap to 255
    // in the 8-bit TemporalId.
    uint32_t tid = rd_u(r, 3, "nuh_temporal_id_plus1");
    if (r->bs.leftbits < 0 || tid == 0 || tid > 7)
        return BS_ERR;
    nh->TemporalId = static_cast<uint8_t>(tid - 1);
    return 0;
}

// Parses one short-term reference picture set, either listed explicitly or predicted from an
// earlier set. An idx below num_short_term_ref_pic_sets means a set in the SPS; idx equal to it
// means a set sent in the slice header. Prediction reads sps->st_rps at a lower index, so the SPS
// sets have to be filled in ascending order.
int aracd_eco_st_rps(aracd_bsr *r, aracd_rps *rps, const aracd_sps *sps, int idx)
{
    // Clears everything in the set, PocLsbMask included, which is why the slice header code
    // assigns the mask again after this call. It also leaves the prediction flag at 0 for idx 0,
    // which has no earlier set to predict from.
    std::memset(rps, 0, sizeof(*rps));
    if (idx > 0)
        rps->inter_ref_pic_set_prediction_flag =
            static_cast<uint8_t>(rd_flag(r, "inter_ref_pic_set_prediction_flag") == 1);
    if (rps->inter_ref_pic_set_prediction_flag) {
        int delta_idx = 1;
        // A set inside the SPS is predicted from its direct predecessor, so delta_idx stays 1. A
        // slice header set may choose its source: with idx 4, d can be 0 to 3, which selects sets
        // 3 down to 0.
        if (idx == sps->num_short_term_ref_pic_sets) {
            int d = rd_ue(r, "delta_idx_minus1");
            if (d < 0 || d >= idx)
                return BS_ERR;
            delta_idx = d + 1;
        }
        rps->delta_idx = static_cast<uint8_t>(delta_idx);
        const aracd_rps *ref = &sps->st_rps[idx - delta_idx];
        int sign = rd_flag(r, "delta_rps_sign");
        int abs_minus1 = rd_ue(r, "abs_delta_rps_minus1");
        if (sign < 0 || abs_minus1 < 0 || abs_minus1 > 32767)
            return BS_ERR;
        // The magnitude is coded minus one, so delta_rps is never 0. Sign 1 with abs_minus1 = 2
        // gives -3.
        int delta_rps = (sign ? -1 : 1) * (abs_minus1 + 1);
        uint8_t used[17] = {}, use_delta[17] = {};
        rps->RefEntryCount = static_cast<uint8_t>(ref->NumDeltaPocs + 1);
        // There is one more entry than the source set has pictures. The last one, j ==
        // NumDeltaPocs, stands for the picture the source set belongs to, whose distance is
        // delta_rps itself.
        for (int j = 0; j <= ref->NumDeltaPocs; j++) {
            used[j] = static_cast<uint8_t>(rd_flag(r, "used_by_curr_pic_flag[%d]", j) == 1);
            // use_delta_flag is present in the stream just for entries the current picture does
            // not use; otherwise it is inferred as 1.
            use_delta[j] = 1;
            if (!used[j])
                use_delta[j] = static_cast<uint8_t>(rd_flag(r, "use_delta_flag[%d]", j) == 1);
            // Keeps the parsed choice per source entry: 1 for used by the current picture, 2 for
            // kept but not used by it, 0 for dropped.
            rps->RefEntryCode[j] = used[j] ? 1 : (use_delta[j] ? 2 : 0);
        }
        // H.265 (7-61) and (7-62)
        const int nneg = ref->NumNegativePics, npos = ref->NumPositivePics, nd = ref->NumDeltaPocs;
        int32_t s0[17], s1[17];
        uint8_t u0[17], u1[17];
        int i = 0;
        // Appends one entry but goes on counting when the arrays are full, so that the total
        // tested against ARAC_RPS_MAX shows the excess instead of hiding it.
        auto add = [](int32_t *d, uint8_t *u, int &n, int32_t v, uint8_t f) {
            if (n < 17) {
                d[n] = v;
                u[n] = f;
            }
            n++;
        };
        // Builds the negative distances, nearest first: positive source entries pushed below zero,
        // walked from the farthest, then delta_rps, then the shifted negative entries. Source {-1,
        // -3, +2} with delta_rps = -1 and every entry kept gives -1, -2, -4 here and +1 in the
        // positive pass. A distance of exactly 0 would be the current picture and goes in neither
        // list.
        for (int j = npos - 1; j >= 0; j--) {
            int dpoc = ref->DeltaPoc[nneg + j] + delta_rps;
            if (dpoc < 0 && use_delta[nneg + j])
                add(s0, u0, i, dpoc, used[nneg + j]);
        }
        if (delta_rps < 0 && use_delta[nd])
            add(s0, u0, i, delta_rps, used[nd]);
        for (int j = 0; j < nneg; j++) {
            int dpoc = ref->DeltaPoc[j] + delta_rps;
            if (dpoc < 0 && use_delta[j])
                add(s0, u0, i, dpoc, used[j]);
        }
        int neg = i;
        i = 0;
        // Mirror image of the negative pass: negative source entries that moved above zero, walked
        // from the farthest, then delta_rps, then the positive ones. This again leaves the nearest
        // picture first.
        for (int j = nneg - 1; j >= 0; j--) {
            int dpoc = ref->DeltaPoc[j] + delta_rps;
            if (dpoc > 0 && use_delta[j])
                add(s1, u1, i, dpoc, used[j]);
        }
        if (delta_rps > 0 && use_delta[nd])
            add(s1, u1, i, delta_rps, used[nd]);
        for (int j = 0; j < npos; j++) {
            int dpoc = ref->DeltaPoc[nneg + j] + delta_rps;
            if (dpoc > 0 && use_delta[nneg + j])
                add(s1, u1, i, dpoc, used[nneg + j]);
        }
        int pos = i;
        if (neg + pos > ARAC_RPS_MAX)
            return BS_ERR;
        for (int k = 0; k < neg; k++) {
            rps->DeltaPoc[k] = s0[k];
            rps->UsedByCurrPic[k] = u0[k];
        }
        // Positive entries follow directly after the negative ones in the shared arrays.
        // Prediction from this set relies on that layout when it indexes DeltaPoc[nneg + j].
        for (int k = 0; k < pos; k++) {
            rps->DeltaPoc[neg + k] = s1[k];
            rps->UsedByCurrPic[neg + k] = u1[k];
        }
        rps->NumNegativePics = static_cast<uint8_t>(neg);
        rps->NumPositivePics = static_cast<uint8_t>(pos);
    } else {
        int neg = rd_ue(r, "num_negative_pics");
        int pos = rd_ue(r, "num_positive_pics");
        if (neg < 0 || pos < 0 || neg + pos > ARAC_RPS_MAX)
            return BS_ERR;
        // Distances are coded as steps from the previous entry, minus one, so they cannot repeat
        // and they grow away from the current picture. Coded values 0, 1 and 0 give -1, -3, -4.
        int32_t prev = 0;
        for (int i = 0; i < neg; i++) {
            int d = rd_ue(r, "delta_poc_s0_minus1[%d]", i);
            if (d < 0 || d > 32767)
                return BS_ERR;
            prev -= d + 1;
            rps->DeltaPoc[i] = prev;
            rps->UsedByCurrPic[i] = static_cast<uint8_t>(rd_flag(r, "used_by_curr_pic_s0_flag[%d]", i) == 1);
        }
        // The positive side starts again from the current picture, not from the last negative
        // distance.
        prev = 0;
        for (int i = 0; i < pos; i++) {
            int d = rd_ue(r, "delta_poc_s1_minus1[%d]", i);
            if (d < 0 || d > 32767)
                return BS_ERR;
            prev += d + 1;
            rps->DeltaPoc[neg + i] = prev;
            rps->UsedByCurrPic[neg + i] =
                static_cast<uint8_t>(rd_flag(r, "used_by_curr_pic_s1_flag[%d]", i) == 1);
        }
        rps->NumNegativePics = static_cast<uint8_t>(neg);
        rps->NumPositivePics = static_cast<uint8_t>(pos);
    }
    // Later sets predicted from this one use the sum as their loop bound, so it has to match the
    // two counts in both branches.
    rps->NumDeltaPocs = static_cast<uint8_t>(rps->NumNegativePics + rps->NumPositivePics);
    return r->bs.leftbits < 0 ? BS_ERR : 0;
}

// Counts the entries the current picture may reference, short-term and long-term together. The
// result does not depend on the slice type argument. It is 0 after an IDR or BLA header, because
// the set is empty there.
int arac_get_num_rps_cur_temp_list(int, const aracd_rps *rps)
{
    int n = 0, total = rps->NumNegativePics + rps->NumPositivePics + rps->NumLongTerm;
    for (int i = 0; i < total && i < ARAC_RPS_MAX; i++)
        n += rps->UsedByCurrPic[i] != 0;
    return n;
}

// First half of the slice header, up to the PPS id. It is separate because the second half needs
// the SPS and PPS which that id selects, so the caller must look them up before calling
// aracd_eco_sh_end on the same reader and the same sh.
int aracd_eco_sh_beg(aracd_ctx *, aracd_bsr *r, int nal_unit_type, aracd_sh *sh)
{
    sh->first_slice_segment_in_pic_flag = static_cast<uint8_t>(rd_flag(r, "first_slice_segment_in_pic_flag") == 1);
    if (is_irap(nal_unit_type))
        sh->no_output_of_prior_pics_flag = static_cast<uint8_t>(rd_flag(r, "no_output_of_prior_pics_flag") == 1);
    int id = rd_ue(r, "slice_pic_parameter_set_id");
    if (id < 0 || id > 63)
        return BS_ERR;
    sh->slice_pic_parameter_set_id = static_cast<uint8_t>(id);
    return 0;
}

// Second half of the slice header: address, picture order count, reference sets, prediction and
// filter settings, then entry points. It must continue at the bit where aracd_eco_sh_beg stopped.
// It updates h->poc, the prev_tid0 values and h->rps, and also writes substream_count in the PPS.
int aracd_eco_sh_end(aracd_ctx *h, aracd_bsr *r, const aracd_sps *sps, aracd_pps *pps, int nut, aracd_sh *sh)
{
    int e;
    int dependent = 0;
    if (pps->dependent_slice_segments_enabled_flag && !sh->first_slice_segment_in_pic_flag)
        dependent = rd_flag(r, "dependent_slice_segment_flag") == 1;
    // A dependent segment inherits the fields of the preceding independent one, so sh must still
    // hold that header and is left as it is. An independent segment starts from zero, except for
    // the three fields that aracd_eco_sh_beg has already read.
    if (!dependent) {
        uint8_t first = sh->first_slice_segment_in_pic_flag, noout = sh->no_output_of_prior_pics_flag,
                id = sh->slice_pic_parameter_set_id;
        std::memset(sh, 0, sizeof(*sh));
        sh->first_slice_segment_in_pic_flag = first;
        sh->no_output_of_prior_pics_flag = noout;
        sh->slice_pic_parameter_set_id = id;
        h->rps = nullptr;
    }
    sh->dependent_slice_segment_flag = static_cast<uint8_t>(dependent);
    uint32_t ctb = sps->CtbSizeY;
    // Picture size in CTBs, rounded up so that partial blocks at the right and bottom edges count.
    // 1920x1080 with 64x64 blocks gives 30 x 17 = 510.
    uint32_t w_ctb = (sps->pic_width_in_luma_samples + ctb - 1) / ctb;
    uint32_t h_ctb = (sps->pic_height_in_luma_samples + ctb - 1) / ctb;
    uint32_t size_ctb = w_ctb * h_ctb;
    sh->slice_segment_address = 0;
    if (!sh->first_slice_segment_in_pic_flag) {
        // The field is just wide enough for the last address, but it can also express values past
        // it. With 510 blocks it has 9 bits, so 510 and 511 can be coded and must be refused.
        uint32_t a = rd_u(r, ceil_log2(size_ctb), "slice_segment_address");
        if (a >= size_ctb)
            return BS_ERR;
        sh->slice_segment_address = a;
    }
    const int max_lsb = 1 << sps->log2_max_pic_order_cnt_lsb;
    if (!dependent) {
        // Reserved bits have no effect here but must be consumed, or each later field would be
        // read from the wrong position.
        for (int i = 0; i < pps->num_extra_slice_header_bits; i++)
            rd_flag(r, "slice_reserved_flag[%d]", i);
        int st = rd_ue(r, "slice_type");
        if (st < 0 || st > 2)
            return BS_ERR;
        sh->slice_type = static_cast<uint8_t>(st);
        sh->pic_output_flag = 1;
        if (pps->output_flag_present_flag)
            sh->pic_output_flag = static_cast<uint8_t>(rd_flag(r, "pic_output_flag") == 1);
        if (sps->separate_colour_plane_flag)
            rd_u(r, 2, "colour_plane_id");
        aracd_rps *rps = &sh->own_rps;
        std::memset(rps, 0, sizeof(*rps));
        rps->PocLsbMask = static_cast<uint32_t>(max_lsb - 1);
        // An IDR picture carries no POC or reference set syntax. Its POC is 0, it resets the base
        // for later pictures, and its reference set stays empty.
        if (is_idr(nut)) {
            h->poc = 0;
            h->prev_tid0_lsb = h->prev_tid0_msb = 0;
            sh->slice_pic_order_cnt_lsb = 0;
        } else {
            int lsb = static_cast<int>(rd_u(r, sps->log2_max_pic_order_cnt_lsb, "slice_pic_order_cnt_lsb"));
            if (r->bs.leftbits < 0)
                return BS_ERR;
            sh->slice_pic_order_cnt_lsb = lsb;
            int msb;
            // IRAP pictures that start a coded video sequence: BLA always,
            // CRA when it is the first picture the decoder sees
            bool new_cvs = is_bla(nut) || (nut == 21 && !h->seen_pic);
            if (new_cvs) {
                msb = 0;
            } else {
                // Only the low bits of the POC are sent, so the high part is taken from the
                // previous reference, choosing the nearer wrap. With max_lsb = 256, a previous lsb
                // of 250 and msb of 0, lsb 4 is 246 behind, so msb becomes 256 and the POC 260. In
                // the other direction, lsb 250 after 4 gives msb -256 and POC -6.
                int pl = h->prev_tid0_lsb, pm = h->prev_tid0_msb;
                if (lsb < pl && pl - lsb >= max_lsb / 2)
                    msb = pm + max_lsb;
                else if (lsb > pl && lsb - pl > max_lsb / 2)
                    msb = pm - max_lsb;
                else
                    msb = pm;
            }
            // keeps every POC derived from it far inside 32 bits
            if (msb < -(1 << 30) || msb > (1 << 30))
                return BS_ERR;
            h->poc = msb + lsb;
            // Pictures that may be dropped must not move the base, or a decoder that skipped them
            // would derive other POCs. Running this for each slice of one picture is harmless: a
            // repeated lsb equals the stored one and yields the same msb.
            if (h->nalu.TemporalId == 0 && !is_rasl_radl_slnr(nut)) {
                h->prev_tid0_lsb = lsb;
                h->prev_tid0_msb = msb;
            }
            int sps_flag = rd_flag(r, "short_term_ref_pic_set_sps_flag");
            if (sps_flag < 0)
                return BS_ERR;
            if (!sps_flag) {
                if ((e = aracd_eco_st_rps(r, rps, sps, sps->num_short_term_ref_pic_sets)))
                    return e;
                rps->PocLsbMask = static_cast<uint32_t>(max_lsb - 1);
            } else {
                if (sps->num_short_term_ref_pic_sets == 0)
                    return BS_ERR;
                // The index is coded in as few bits as the number of sets needs. With 5 sets it
                // has 3 bits, so 5 to 7 can be coded but name no set.
                uint32_t idx = rd_u(r, ceil_log2(sps->num_short_term_ref_pic_sets), "short_term_ref_pic_set_idx");
                if (idx >= sps->num_short_term_ref_pic_sets)
                    return BS_ERR;
                *rps = sps->st_rps[idx];
                // The copy from the SPS replaced the mask, so it is set again from the current lsb
                // range.
                rps->PocLsbMask = static_cast<uint32_t>(max_lsb - 1);
            }
            // Turns distances into absolute POCs. At POC 260 a distance of -4 becomes 256. This
            // has to follow the POC derivation above.
            for (int i = 0; i < rps->NumDeltaPocs; i++)
                rps->Poc[i] = rps->DeltaPoc[i] + h->poc;
            if (sps->long_term_ref_pics_present_flag) {
                int nsps = 0;
                if (sps->num_long_term_ref_pics_sps > 0)
                    nsps = rd_ue(r, "num_long_term_sps");
                int npics = rd_ue(r, "num_long_term_pics");
                if (nsps < 0 || npics < 0 || nsps > sps->num_long_term_ref_pics_sps ||
                    rps->NumDeltaPocs + nsps + npics > ARAC_RPS_MAX)
                    return BS_ERR;
                int prev_cycle = 0;
                // Long-term entries are placed after the short-term ones in the same arrays. The
                // first nsps take their lsb and usage flag from the SPS candidate list, the other
                // npics carry both in the slice header.
                for (int i = 0; i < nsps + npics; i++) {
                    int k = rps->NumDeltaPocs + i;
                    int poc_lsb;
                    if (i < nsps) {
                        uint32_t lt = 0;
                        if (sps->num_long_term_ref_pics_sps > 1)
                            lt = rd_u(r, ceil_log2(sps->num_long_term_ref_pics_sps), "lt_idx_sps[%d]", i);
                        if (lt >= sps->num_long_term_ref_pics_sps)
                            return BS_ERR;
                        poc_lsb = sps->lt_ref_pic_poc_lsb_sps[lt];
                        rps->UsedByCurrPic[k] = sps->used_by_curr_pic_lt_sps_flag[lt];
                    } else {
                        poc_lsb = static_cast<int>(rd_u(r, sps->log2_max_pic_order_cnt_lsb, "poc_lsb_lt[%d]", i));
                        rps->UsedByCurrPic[k] = static_cast<uint8_t>(rd_flag(r, "used_by_curr_pic_lt_flag[%d]", i) == 1);
                    }
                    int msb_present = rd_flag(r, "delta_poc_msb_present_flag[%d]", i) == 1;
                    rps->delta_poc_msb_present_flag[k] = static_cast<uint8_t>(msb_present);
                    int cycle = 0;
                    if (msb_present) {
                        cycle = rd_ue(r, "delta_poc_msb_cycle_lt[%d]", i);
                        if (cycle < 0 || cycle > (1 << 16))
                            return BS_ERR;
                    }
                    // H.265 (7-52): cycles accumulate within each of the two groups
                    if (i != 0 && i != nsps)
                        cycle += prev_cycle;
                    // Stored even for an entry without msb information, whose own cycle counts as
                    // 0, so the running sum passes through to the next entry of the group.
                    prev_cycle = cycle;
                    rps->DeltaPoc[k] = 0;
                    // Removes the low bits of the current POC, steps back by whole lsb cycles and
                    // adds the entry's lsb. POC 260, max_lsb 256, cycle 1 and poc_lsb 250 give 260
                    // - 256 - 4 + 250 = 250. The 64-bit type lets the range check see a result
                    // that does not fit.
                    int64_t full = static_cast<int64_t>(h->poc) - static_cast<int64_t>(cycle) * max_lsb -
                                   (h->poc & (max_lsb - 1)) + poc_lsb;
                    if (full < INT32_MIN || full > INT32_MAX)
                        return BS_ERR;
                    // Without msb information Poc holds just the lsb, not a full POC. Code that
                    // looks up the picture must check delta_poc_msb_present_flag before comparing.
                    rps->Poc[k] = msb_present ? static_cast<int32_t>(full) : poc_lsb;
                }
                rps->NumLongTerm = static_cast<uint8_t>(nsps + npics);
            }
            // A BLA picture ignores references from before it, yet its header still carries the
            // set. The counts are therefore cleared after parsing, which keeps the reader in step.
            if (is_bla(nut)) {
                rps->NumNegativePics = rps->NumPositivePics = rps->NumDeltaPocs = rps->NumLongTerm = 0;
            }
            if (sps->sps_temporal_mvp_enabled_flag)
                sh->slice_temporal_mvp_enabled_flag =
                    static_cast<uint8_t>(rd_flag(r, "slice_temporal_mvp_enabled_flag") == 1);
        }
        // The context points into sh rather than holding a copy, so sh must stay alive and in
        // place while h->rps is in use. Dependent segments go on using this pointer.
        h->rps = rps;
        if (sps->sample_adaptive_offset_enabled_flag) {
            sh->slice_sao_luma_flag = static_cast<uint8_t>(rd_flag(r, "slice_sao_luma_flag") == 1);
            if (sps->chroma_format_idc != 0)
                sh->slice_sao_chroma_flag = static_cast<uint8_t>(rd_flag(r, "slice_sao_chroma_flag") == 1);
        }
        if (st != 2) {
            // The PPS defaults apply unless overridden. For a P slice the list 1 count is 0, so
            // loops over list 1 do nothing.
            sh->num_ref_idx_l0_active = pps->num_ref_idx_l0_default_active;
            sh->num_ref_idx_l1_active = st == 0 ? pps->num_ref_idx_l1_default_active : 0;
            if (rd_flag(r, "num_ref_idx_active_override_flag") == 1) {
                int l0 = rd_ue(r, "num_ref_idx_l0_active_minus1");
                if (l0 < 0 || l0 > 14)
                    return BS_ERR;
                sh->num_ref_idx_l0_active = static_cast<uint8_t>(l0 + 1);
                if (st == 0) {
                    int l1 = rd_ue(r, "num_ref_idx_l1_active_minus1");
                    if (l1 < 0 || l1 > 14)
                        return BS_ERR;
                    sh->num_ref_idx_l1_active = static_cast<uint8_t>(l1 + 1);
                }
            }
            // Entries index the combined list of usable pictures, so their width and limit come
            // from this count. With 3 pictures each entry has 2 bits and the value 3 is refused.
            // With a single picture there is nothing to reorder and no flag is sent.
            int total = arac_get_num_rps_cur_temp_list(st, rps);
            if (pps->lists_modification_present_flag && total > 1) {
                int bits = ceil_log2(static_cast<uint32_t>(total));
                sh->ref_pic_list_modification_flag_l0 =
                    static_cast<uint8_t>(rd_flag(r, "ref_pic_list_modification_flag_l0") == 1);
                if (sh->ref_pic_list_modification_flag_l0)
                    for (int i = 0; i < sh->num_ref_idx_l0_active; i++) {
                        uint32_t v = rd_u(r, bits, "list_entry_l0[%d]", i);
                        if (v >= static_cast<uint32_t>(total))
                            return BS_ERR;
                        sh->list_entry_l0[i] = static_cast<uint8_t>(v);
                    }
                if (st == 0) {
                    sh->ref_pic_list_modification_flag_l1 =
                        static_cast<uint8_t>(rd_flag(r, "ref_pic_list_modification_flag_l1") == 1);
                    if (sh->ref_pic_list_modification_flag_l1)
                        for (int i = 0; i < sh->num_ref_idx_l1_active; i++) {
                            uint32_t v = rd_u(r, bits, "list_entry_l1[%d]", i);
                            if (v >= static_cast<uint32_t>(total))
                                return BS_ERR;
                            sh->list_entry_l1[i] = static_cast<uint8_t>(v);
                        }
                }
            }
            if (st == 0)
                sh->mvd_l1_zero_flag = static_cast<uint8_t>(rd_flag(r, "mvd_l1_zero_flag") == 1);
            if (pps->cabac_init_present_flag)
                sh->cabac_init_flag = static_cast<uint8_t>(rd_flag(r, "cabac_init_flag") == 1);
            if (sh->slice_temporal_mvp_enabled_flag) {
                // Without the flag, as in P slices, the collocated picture comes from list 0. The
                // index is sent just when the chosen list has more than one entry; otherwise it
                // stays 0.
                sh->collocated_from_l0_flag = 1;
                if (st == 0)
                    sh->collocated_from_l0_flag = static_cast<uint8_t>(rd_flag(r, "collocated_from_l0_flag") == 1);
                int n = sh->collocated_from_l0_flag ? sh->num_ref_idx_l0_active : sh->num_ref_idx_l1_active;
                if (n > 1) {
                    int c = rd_ue(r, "collocated_ref_idx");
                    if (c < 0 || c >= n)
                        return BS_ERR;
                    sh->collocated_ref_idx = static_cast<uint8_t>(c);
                }
            }
            if ((pps->weighted_pred_flag && st == 1) || (pps->weighted_bipred_flag && st == 0))
                if ((e = pred_weight_table(r, sps, sh)))
                    return e;
            int m = rd_ue(r, "five_minus_max_num_merge_cand");
            if (m < 0 || m > 4)
                return BS_ERR;
            // Coded as the shortfall from five, so 0 to 4 gives 5 down to 1 merge candidates.
            sh->MaxNumMergeCand = static_cast<uint8_t>(5 - m);
        } else {
            sh->collocated_from_l0_flag = sh->slice_temporal_mvp_enabled_flag;
        }
        int dqp = rd_se(r, "slice_qp_delta");
        // The lower limit falls with bit depth: QpBdOffsetY is 0 for 8-bit luma, allowing 0 to 51,
        // and 12 for 10-bit, allowing -12 to 51.
        int qp = pps->init_qp + dqp;
        if (qp < -static_cast<int>(sps->QpBdOffsetY) || qp > 51)
            return BS_ERR;
        sh->slice_qp_delta = static_cast<int8_t>(dqp);
        sh->slice_qp = qp;
        if (pps->pps_slice_chroma_qp_offsets_present_flag) {
            // The slice offset adds to the PPS offset, and both it and the sum must stay within
            // -12 to 12. With a PPS offset of 10, a slice offset of 3 is rejected.
            int cb = rd_se(r, "slice_cb_qp_offset"), cr = rd_se(r, "slice_cr_qp_offset");
            if (cb < -12 || cb > 12 || cr < -12 || cr > 12 || cb + pps->pps_cb_qp_offset < -12 ||
                cb + pps->pps_cb_qp_offset > 12 || cr + pps->pps_cr_qp_offset < -12 || cr + pps->pps_cr_qp_offset > 12)
                return BS_ERR;
            sh->slice_cb_qp_offset = static_cast<int8_t>(cb);
            sh->slice_cr_qp_offset = static_cast<int8_t>(cr);
        }
        // Starts from the PPS values, so a slice without an override, or one whose override leaves
        // the offsets out, still has defined settings.
        sh->slice_deblocking_filter_disabled_flag = pps->pps_deblocking_filter_disabled_flag;
        sh->slice_beta_offset_div2 = pps->pps_beta_offset_div2;
        sh->slice_tc_offset_div2 = pps->pps_tc_offset_div2;
        if (pps->deblocking_filter_override_enabled_flag)
            sh->deblocking_filter_override_flag =
                static_cast<uint8_t>(rd_flag(r, "deblocking_filter_override_flag") == 1);
        if (sh->deblocking_filter_override_flag) {
            sh->slice_deblocking_filter_disabled_flag =
                static_cast<uint8_t>(rd_flag(r, "slice_deblocking_filter_disabled_flag") == 1);
            if (!sh->slice_deblocking_filter_disabled_flag) {
                int b = rd_se(r, "slice_beta_offset_div2"), t = rd_se(r, "slice_tc_offset_div2");
                if (b < -6 || b > 6 || t < -6 || t > 6)
                    return BS_ERR;
                sh->slice_beta_offset_div2 = static_cast<int8_t>(b);
                sh->slice_tc_offset_div2 = static_cast<int8_t>(t);
            }
        }
        // The flag is in the stream just when the PPS allows crossing and the slice runs SAO or
        // deblocking. The SAO and deblocking fields must therefore be final before this point;
        // otherwise the PPS value stands.
        sh->slice_loop_filter_across_slices_enabled_flag = pps->pps_loop_filter_across_slices_enabled_flag;
        if (pps->pps_loop_filter_across_slices_enabled_flag &&
            (sh->slice_sao_luma_flag || sh->slice_sao_chroma_flag || !sh->slice_deblocking_filter_disabled_flag))
            sh->slice_loop_filter_across_slices_enabled_flag =
                static_cast<uint8_t>(rd_flag(r, "slice_loop_filter_across_slices_enabled_flag") == 1);
    }
    // entry points
    pps->substream_count = 1;
    sh->substream_count = 1;
    std::memset(sh->tile_entry, 0, sizeof(sh->tile_entry));
    std::memset(sh->row_entry, 0, sizeof(sh->row_entry));
    uint64_t entry_total = 0;
    // Dependent segments come through here too, since each segment carries its own entry points.
    // The limit is one less than the number of substreams, as the first begins right after the
    // header: tile columns times CTB rows when both tools are on, tiles for tiles alone, CTB rows
    // for wavefronts alone.
    if (pps->tiles_enabled_flag || pps->entropy_coding_sync_enabled_flag) {
        int max_entries;
        if (pps->tiles_enabled_flag && pps->entropy_coding_sync_enabled_flag)
            max_entries = pps->num_tile_columns * static_cast<int>(h_ctb) - 1;
        else if (pps->tiles_enabled_flag)
            max_entries = pps->num_tile_columns * pps->num_tile_rows - 1;
        else
            max_entries = static_cast<int>(h_ctb) - 1;
        if (max_entries > ARAC_MAX_ENTRY_POINTS - 1)
            max_entries = ARAC_MAX_ENTRY_POINTS - 1;
        int n = rd_ue(r, "num_entry_point_offsets");
        if (n < 0 || n > max_entries)
            return BS_ERR;
        // The slice count covers the substreams in this segment, while the PPS count for
        // wavefronts alone covers the CTB rows of the whole picture, capped at 255 to fit its
        // byte.
        sh->substream_count = static_cast<uint8_t>(n + 1);
        if (!pps->tiles_enabled_flag)
            pps->substream_count = static_cast<uint8_t>(h_ctb > 255 ? 255 : h_ctb);
        if (n > 0) {
            int len = rd_ue(r, "offset_len_minus1");
            if (len < 0 || len > 31)
                return BS_ERR;
            for (int i = 0; i < n; i++) {
                uint32_t off = rd_u(r, len + 1, "entry_point_offset_minus1[%d]", i);
                if (r->bs.leftbits < 0)
                    return BS_ERR;
                // Offsets are coded minus one and can use 32 bits, hence the 64-bit sum.
                // tile_entry holds running starts and row_entry separate sizes: coded values 99
                // and 49 give 100 and 150 for tiles but 100 and 50 for rows. The sum is 150 either
                // way.
                entry_total += static_cast<uint64_t>(off) + 1;
                if (pps->tiles_enabled_flag)
                    sh->tile_entry[i] = static_cast<uint32_t>(entry_total > UINT32_MAX ? UINT32_MAX : entry_total);
                else
                    sh->row_entry[i] = off + 1;
            }
        }
    }
    // Extension bytes are read and dropped so that the alignment step below starts at the right
    // bit.
    if (pps->slice_segment_header_extension_present_flag) {
        int len = rd_ue(r, "slice_segment_header_extension_length");
        if (len < 0 || len > 256)
            return BS_ERR;
        for (int i = 0; i < len; i++)
            rd_u(r, 8, "slice_segment_header_extension_data_byte[%d]", i);
    }
    if (r->bs.leftbits < 0 || aracd_bsr_byte_alignment(r))
        return BS_ERR;
    // every substream must start inside the unit
    const uint8_t *data = aracd_bsr_get_byte_pos(r);
    // Distance in bytes from the start of the buffer to the first byte of slice data, valid once
    // the reader is byte aligned.
    sh->data_offset = static_cast<uint32_t>(data - r->bs.beg);
    // bs.end is the last byte itself, hence the + 1. With 100 bytes left, a sum of 99 starts the
    // last substream on the final byte, while 100 would start it past the end and is rejected.
    uint64_t left = static_cast<uint64_t>(r->bs.end - data + 1);
    if (entry_total >= left && entry_total > 0)
        return BS_ERR;
    return 0;
}

// The picture type is a hint that decoding here does not use, so it is consumed and dropped. The
// return value is that of the alignment check.
int aracd_eco_aud_data(aracd_bsr *r)
{
    rd_u(r, 3, "pic_type");
    return aracd_bsr_byte_alignment(r);
}

// Skips a run of 0xFF bytes, peeking first so that the byte ending the run, normally the 0x80
// trailing bits, is left unread. The length of the run is not checked and the result is 0 in every
// case.
int aracd_eco_filler_data(aracd_bsr *r)
{
    while (sxqk_bsr_peek(&r->bs, 8) == 0xFF && r->bs.cur <= r->bs.end + 1) {
        // Ends the loop once the bits are used up and the read position is past the last byte,
        // whatever the peek returned.
        if (r->bs.leftbits <= 0 && r->bs.cur > r->bs.end)
            break;
        sxqk_bsr_skip(&r->bs, 8);
    }
    return 0;
}

} // extern "C"
