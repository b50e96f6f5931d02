// NAL unit dispatch, sequence activation, picture start and completion.
#include "arac_syntax.h"

#include <cstdlib>
#include <cstring>

namespace {

// Takes the pointer by reference so that it is also cleared. Since free accepts null,
// aracd_release_seq can run repeatedly or after a partial allocation.
template <typename T> void free_ptr(T *&p)
{
    std::free(p);
    p = nullptr;
}

// Types 0 to 9 are ordinary pictures including RASL (8 and 9); 16 to 21 are BLA, IDR and CRA.
bool is_slice(int t) { return t <= 9 || (t >= 16 && t <= 21); }

// Works out column widths and row heights in CTBs and fills tile_map with a tile number per 4x4
// unit. Without tiles, one tile covers the picture.
int build_tiles(aracd_ctx *h, aracd_pps *pps)
{
    int cols = pps->tiles_enabled_flag ? pps->num_tile_columns : 1;
    int rows = pps->tiles_enabled_flag ? pps->num_tile_rows : 1;
    // Must precede the loops below: cw and rh have room for 10 and 11 entries, and tile numbers up
    // to 89 fit the bytes of tile_map.
    if (cols > 9 || rows > 10)
        return ARACD_ERR_UNSUPPORTED;
    if (cols > h->w_ctb || rows > h->h_ctb)
        return ARACD_ERR_BITSTREAM;
    uint16_t cw[10], rh[11];
    int uniform = !pps->tiles_enabled_flag || pps->uniform_spacing_flag;
    int sum = 0;
    for (int i = 0; i < cols; i++) {
        // Differences of rounded-down boundaries always add up to the full width. 10 CTBs in 3
        // columns have boundaries 0, 3, 6, 10 and so widths 3, 3, 4.
        if (uniform)
            cw[i] = static_cast<uint16_t>((i + 1) * h->w_ctb / cols - i * h->w_ctb / cols);
        else if (i < cols - 1) {
            cw[i] = pps->column_width[i];
            sum += cw[i];
        }
    }
    if (!uniform) {
        // The last column is whatever the coded ones leave, and at least one CTB must remain for
        // it.
        if (sum >= h->w_ctb)
            return ARACD_ERR_BITSTREAM;
        cw[cols - 1] = static_cast<uint16_t>(h->w_ctb - sum);
    }
    sum = 0;
    for (int i = 0; i < rows; i++) {
        if (uniform)
            rh[i] = static_cast<uint16_t>((i + 1) * h->h_ctb / rows - i * h->h_ctb / rows);
        else if (i < rows - 1) {
            rh[i] = pps->row_height[i];
            sum += rh[i];
        }
    }
    if (!uniform) {
        if (sum >= h->h_ctb)
            return ARACD_ERR_BITSTREAM;
        rh[rows - 1] = static_cast<uint16_t>(h->h_ctb - sum);
    }
    // the table is rebuilt whenever the layout itself changes
    if (h->tiles && h->tile_cols == cols && h->tile_rows == rows && h->tile_uniform == uniform &&
        !std::memcmp(h->tile_col_w, cw, sizeof(uint16_t) * static_cast<size_t>(cols)) &&
        !std::memcmp(h->tile_row_h, rh, sizeof(uint16_t) * static_cast<size_t>(rows)))
        return 0;
    // The counts are cleared along with the table, so a failed allocation cannot leave an old
    // layout that looks current.
    free_ptr(h->tiles);
    h->tile_cols = h->tile_rows = 0;
    h->tiles = static_cast<aracd_tile *>(std::calloc(static_cast<size_t>(cols * rows), sizeof(aracd_tile)));
    if (!h->tiles)
        return ARACD_ERR_OUT_OF_MEMORY;
    h->tile_cols = static_cast<uint16_t>(cols);
    h->tile_rows = static_cast<uint16_t>(rows);
    h->tile_uniform = static_cast<uint8_t>(uniform);
    std::memcpy(h->tile_col_w, cw, sizeof(uint16_t) * static_cast<size_t>(cols));
    std::memcpy(h->tile_row_h, rh, sizeof(uint16_t) * static_cast<size_t>(rows));
    if (pps->tiles_enabled_flag) {
        for (int i = 0; i < cols; i++)
            pps->column_width[i] = cw[i];
        for (int i = 0; i < rows; i++)
            pps->row_height[i] = rh[i];
    }
    int y0 = 0;
    for (int r = 0; r < rows; r++) {
        int x0 = 0;
        for (int c = 0; c < cols; c++) {
            aracd_tile *t = &h->tiles[r * cols + c];
            t->width = cw[c];
            t->height = rh[r];
            t->count = static_cast<uint32_t>(cw[c]) * rh[r];
            // Raster address of the tile's first CTB, x0 and y0 being counted in CTBs.
            t->first_ctu = static_cast<uint32_t>(x0 + y0 * h->w_ctb);
            int unit = h->ctb_size / 4;
            // The clip to h4 and w4 matters when the last CTB sticks out of the picture. A height
            // of 1080 with 64-sample CTBs has 17 rows of 16 units, 272, while h4 is 270.
            for (int y = y0 * unit; y < (y0 + rh[r]) * unit && y < h->h4; y++)
                for (int x = x0 * unit; x < (x0 + cw[c]) * unit && x < h->w4; x++)
                    h->tile_map[static_cast<size_t>(y) * h->w4 + x] = static_cast<uint8_t>(r * cols + c);
            x0 += cw[c];
        }
        y0 += rh[r];
    }
    return 0;
}

// Expands the scaling lists into full matrices, already multiplied by the level scale of each of
// the six QP remainders. Lists of the PPS go before those of the SPS, and the defaults come last.
int scaling_factors(aracd_ctx *h, const aracd_sps *sps, aracd_pps *pps)
{
    if (!sps->scaling_list_enabled_flag)
        return 0;
    const aracd_scaling_list *sl;
    aracd_scaling_list def;
    if (pps->pps_scaling_list_data_present_flag) {
        sl = &pps->scaling;
    } else if (sps->sps_scaling_list_data_present_flag) {
        sl = &sps->scaling;
    } else {
        // The defaults are written into pps->scaling while the present flag stays off, so a later
        // call takes this branch again.
        std::memset(&def, 0, sizeof(def));
        for (int s = 0; s < 4; s++)
            for (int m = 0; m < arac_tbl_scaling_list_num[s]; m++) {
                // Size 0 has a table of its own. For the larger sizes the first three matrices are
                // intra and the rest inter, except at size 3, where only matrix 0 is intra.
                const uint8_t *src = s == 0 ? arac_tbl_dq_default_4x4
                                     : (m < 3 && !(s == 3 && m > 0)) ? arac_tbl_dq_intra_default_8x8
                                                                     : arac_tbl_dq_inter_default_8x8;
                std::memcpy(def.coef[s][m], src, s == 0 ? 16 : 64);
                def.dc[s][m] = 16;
            }
        pps->scaling = def;
        sl = &pps->scaling;
    }
    for (int s = 0; s < 4; s++) {
        int n = 4 << s;
        // Sizes 16 and 32 repeat each entry of an 8x8 list 2 or 4 times each way. At 32x32, x = 5
        // and y = 13 read entry 3 * 8 + 1 = 25.
        int stride = s == 0 ? 4 : 8, ratio = s == 0 ? 1 : n / 8;
        for (int m = 0; m < arac_tbl_scaling_list_num[s]; m++)
            for (int k = 0; k < 6; k++) {
                // Buffers are allocated on first use and refilled afterwards; aracd_release_seq
                // frees them, including those from a call that failed halfway.
                int16_t *&t = h->scale_factor[s][m][k];
                if (!t)
                    t = static_cast<int16_t *>(std::calloc(static_cast<size_t>(n * n), sizeof(int16_t)));
                if (!t)
                    return ARACD_ERR_OUT_OF_MEMORY;
                for (int y = 0; y < n; y++)
                    for (int x = 0; x < n; x++)
                        t[y * n + x] = static_cast<int16_t>(sl->coef[s][m][(y / ratio) * stride + x / ratio] * arac_tbl_dq[k]);
                // The two largest sizes carry a separate DC value, which replaces the repeated
                // top-left entry, so this must follow the fill.
                if (s >= 2)
                    t[0] = static_cast<int16_t>(sl->dc[s][m] * arac_tbl_dq[k]);
            }
    }
    return 0;
}

// Turns the coded weight deltas into ready weights and offsets for each reference. Unused entries
// stay zero from the memset.
void fill_weights(aracd_ctx *h, const aracd_sps *sps)
{
    const aracd_sh *sh = &h->sh;
    std::memset(h->pred_weight, 0, sizeof(h->pred_weight));
    // Slice type 0 is B and uses two lists. Type 1 is P; the caller does not come here for type 2.
    int lists = sh->slice_type == 0 ? 2 : 1;
    int ld = sh->luma_log2_weight_denom, cd = ld + sh->delta_chroma_log2_weight_denom;
    for (int l = 0; l < lists; l++) {
        int n = l ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
        for (int i = 0; i < n && i < 16; i++) {
            auto &e = h->pred_weight[l][i];
            e.comp[0].flag = sh->luma_weight_flag[l][i];
            e.comp[0].log2_denom = static_cast<uint8_t>(ld);
            // Without the flag the weight is 1 << ld, a factor of one, and the offset is 0, so
            // flagged and unflagged references go through the same arithmetic.
            e.comp[0].weight = static_cast<int16_t>((1 << ld) + (e.comp[0].flag ? sh->delta_luma_weight[l][i] : 0));
            // Offsets are coded on an 8-bit scale: 3 becomes 12 at 10 bits. They may be negative,
            // hence a multiplication instead of a shift.
            e.comp[0].offset = static_cast<int16_t>(e.comp[0].flag ? sh->luma_offset[l][i] * (1 << (sps->BitDepthY - 8)) : 0);
            for (int c = 0; c < 2; c++) {
                auto &ce = e.comp[c + 1];
                ce.flag = sh->chroma_weight_flag[l][i];
                ce.log2_denom = static_cast<uint8_t>(cd);
                int w = (1 << cd) + (ce.flag ? sh->delta_chroma_weight[l][i][c] : 0);
                int o = 0;
                if (ce.flag) {
                    // H.265 (7-56) with WpOffsetHalfRangeC = 128
                    o = sh->delta_chroma_offset[l][i][c] - ((128 * w) >> cd) + 128;
                    // With cd = 6 and no delta, w is 64 and the correction cancels out, so the
                    // offset is the coded one. With w = 96 it is 192 - 128 = 64 lower. The clip to
                    // the 8-bit range comes before scaling to the bit depth.
                    o = o < -128 ? -128 : o > 127 ? 127 : o;
                }
                ce.weight = static_cast<int16_t>(w);
                ce.offset = static_cast<int16_t>(o * (1 << (sps->BitDepthC - 8)));
            }
        }
    }
}

// Overwrites the buffer pointers, so the former sequence must have been released. A failure
// returns with some buffers allocated, and the caller then has to call aracd_release_seq.
int alloc_seq(aracd_ctx *h, const aracd_sps *sps)
{
    h->width = sps->pic_width_in_luma_samples;
    h->height = sps->pic_height_in_luma_samples;
    h->log2_ctb = sps->CtbLog2SizeY;
    h->ctb_size = sps->CtbSizeY;
    h->ctb_in_scu = static_cast<uint8_t>(h->ctb_size / 8);
    h->log2_ctb_in_scu = arac_tbl_log2[h->ctb_in_scu];
    h->scu_per_ctb = static_cast<uint8_t>(h->ctb_in_scu * h->ctb_in_scu);
    h->log2_scu_per_ctb = arac_tbl_log2[h->scu_per_ctb];
    h->max_cuwh_depth = sps->log2_diff_max_min_luma_coding_block_size;
    // Sizes in CTBs are rounded up: 1920x1080 with 64-sample CTBs is 30 x 17.
    h->w_ctb = static_cast<uint16_t>((h->width + h->ctb_size - 1) / h->ctb_size);
    h->h_ctb = static_cast<uint16_t>((h->height + h->ctb_size - 1) / h->ctb_size);
    h->f_ctb = static_cast<uint32_t>(h->w_ctb) * h->h_ctb;
    h->w8 = static_cast<uint16_t>((h->width + 7) / 8);
    h->h8 = static_cast<uint16_t>((h->height + 7) / 8);
    h->f8 = static_cast<uint32_t>(h->w8) * h->h8;
    // Derived from w8, not from the width, so the 4x4 maps always cover whole 8x8 blocks and have
    // even dimensions.
    h->w4 = static_cast<uint16_t>(2 * h->w8);
    h->h4 = static_cast<uint16_t>(2 * h->h8);
    h->f4 = static_cast<uint32_t>(h->w4) * h->h4;
    h->seq_bit_depth = sps->BitDepthY;
    h->seq_bit_depth_c = sps->BitDepthC;
    h->seq_chroma_format = sps->chroma_format_idc;
    h->lcu = static_cast<aracd_lcu *>(sxqk_malloc_fast_align32(sizeof(aracd_lcu) * h->f_ctb));
    if (h->lcu)
        std::memset(h->lcu, 0, sizeof(aracd_lcu) * h->f_ctb);
    h->nz_map = static_cast<uint8_t *>(std::calloc(h->f4, 1));
    h->intra_mode_map = static_cast<uint8_t *>(std::calloc(h->f4, 1));
    h->tile_map = static_cast<uint8_t *>(std::calloc(h->f4, 1));
    h->ipm_map = static_cast<uint8_t *>(std::calloc(h->f4, 1));
    h->bs_map = static_cast<uint16_t *>(std::calloc(h->f8, sizeof(uint16_t)));
    h->scu_map_buf[0] = static_cast<uint32_t *>(std::calloc(h->f8, sizeof(uint32_t)));
    if (h->mt_latch)
        h->scu_map_buf[1] = static_cast<uint32_t *>(std::calloc(h->f8, sizeof(uint32_t)));
    h->row_claim = static_cast<int32_t *>(std::calloc(h->h_ctb, sizeof(int32_t)));
    if (!h->lcu || !h->nz_map || !h->intra_mode_map || !h->tile_map || !h->ipm_map || !h->bs_map ||
        !h->scu_map_buf[0] || (h->mt_latch && !h->scu_map_buf[1]) || !h->row_claim)
        return ARACD_ERR_OUT_OF_MEMORY;
    // Without mt_latch both pointers name the same buffer, and the swap in aracd_pic_push changes
    // nothing. With it, one picture can be filtered from its map while the next one fills the
    // other.
    h->scu_map_dec = h->scu_map_buf[0];
    h->scu_map_flt = h->mt_latch ? h->scu_map_buf[1] : h->scu_map_buf[0];
    h->row_claim_ptr = h->row_claim;
    return arac_sd_alloc(h);
}

// The picture being decoded is dropped (its buffer goes back unshown).
void drop_current(aracd_ctx *h)
{
    if (!h->pic)
        return;
    // Reconstruction work for the picture is dropped before its buffer is released, so that
    // nothing still refers to the buffer.
    arac_sd_rec_drop(h);
    arac_picbuf *p = h->pic;
    if (h->pm.rec.release)
        h->pm.rec.release(&h->pm.rec, p);
    // While a picture is in progress its motion maps belong to the context and are freed here.
    // After a successful push the context no longer holds them.
    std::free(h->refidx_map);
    std::free(h->mv_map);
    // The picture manager keeps its own pointers to the same picture and maps; they are cleared so
    // they do not dangle.
    if (h->pm.cur == p) {
        h->pm.cur = nullptr;
        h->pm.cur_refidx_map = h->pm.cur_mv_map = nullptr;
    }
    h->pic = nullptr;
    h->refidx_map = h->mv_map = nullptr;
}

// Decodes one slice segment: header, activation of its parameter sets, picture start if needed,
// reference lists, then the slice data. When the last CTB is done it also pushes the picture.
int decode_slice(aracd_ctx *h, aracd_bsr *r, int nut)
{
    aracd_sh *sh = &h->sh;
    // The header is parsed in two halves. This one yields the PPS id; the rest is read by
    // aracd_eco_sh_end, after the sequence buffers match the SPS.
    int e = aracd_eco_sh_beg(h, r, nut, sh);
    if (e)
        return e;
    aracd_pps *pps = aracd_pps_get(&h->pps_list, sh->slice_pic_parameter_set_id);
    aracd_sps *sps = pps ? aracd_sps_get(&h->sps_list, pps->pps_seq_parameter_set_id) : nullptr;
    if (!pps || !sps)
        return ARACD_ERR_STATE;
    aracd_vps *vps = aracd_vps_get(&h->vps_list, sps->sps_video_parameter_set_id);
    // formats this decoder cannot reconstruct
    if (sps->chroma_format_idc != 1 && sps->chroma_format_idc != 2)
        return ARACD_ERR_UNSUPPORTED;
    // Luma and chroma must both be 8-bit or both be deeper.
    if ((sps->BitDepthY == 8) != (sps->BitDepthC == 8) || sps->unsupported_ext || pps->unsupported_ext)
        return ARACD_ERR_UNSUPPORTED;
    if (pps->init_qp < -static_cast<int>(sps->QpBdOffsetY) || pps->diff_cu_qp_delta_depth > sps->log2_diff_max_min_luma_coding_block_size ||
        pps->Log2ParMrgLevel > sps->CtbLog2SizeY)
        return ARACD_ERR_BITSTREAM;

    // Buffers survive a new SPS as long as size, CTB size, bit depths and chroma format stay
    // equal. Anything added to alloc_seq that depends on another SPS field has to be compared here
    // too.
    bool same = h->seq_ready && h->width == sps->pic_width_in_luma_samples &&
                h->height == sps->pic_height_in_luma_samples && h->log2_ctb == sps->CtbLog2SizeY &&
                h->seq_bit_depth == sps->BitDepthY && h->seq_bit_depth_c == sps->BitDepthC &&
                h->seq_chroma_format == sps->chroma_format_idc;
    if (!same) {
        // Also finishes and filters a picture still in progress, which needs the old maps, so it
        // has to run before alloc_seq replaces them.
        aracd_release_seq(h);
        if ((e = alloc_seq(h, sps))) {
            aracd_release_seq(h);
            return e;
        }
        arac_pic_alloc_rec rec{};
        rec.alloc = aracd_pic_alloc;
        rec.release = aracd_pic_free;
        rec.width = h->width;
        rec.height = h->height;
        rec.pad_luma = 80;
        // 4:2:2 chroma has full height, so it keeps the luma padding; 4:2:0 chroma gets half.
        rec.pad_chroma = sps->chroma_format_idc == 2 ? 80 : 40;
        rec.bit_depth = sps->BitDepthY;
        rec.chroma_format_idc = sps->chroma_format_idc;
        if ((e = arac_picman_init(&h->pm, ARAC_DPB_SIZE, 16, &rec))) {
            aracd_release_seq(h);
            return e;
        }
        if ((e = aracd_eco_init(&h->eco[0]))) {
            aracd_release_seq(h);
            return e;
        }
        // Set only after every allocation succeeded; after a failure the next slice starts the
        // activation afresh.
        h->seq_ready = true;
    }
    if ((e = aracd_eco_sh_end(h, r, sps, pps, nut, sh)))
        return e;

    // RASL pictures of a CRA that starts the stream cannot be decoded
    if (nut >= 16 && nut <= 21)
        h->skip_rasl = (nut == 21 && !h->seen_pic) || (nut >= 16 && nut <= 18);
    // skip_rasl is changed only by types 16 to 21, so it holds for all RASL pictures up to the
    // next such picture. A CRA that follows other pictures clears it, and its RASL pictures are
    // decoded.
    if ((nut == 8 || nut == 9) && h->skip_rasl) {
        h->last_pushed = nullptr; // its hash SEI describes no picture of ours
        return 0;
    }

    // a segment of a picture that is complete already carries nothing new
    if (!h->pic && !sh->first_slice_segment_in_pic_flag && h->last_done_poc == h->poc)
        return 0;

    // A changed POC or a first-segment flag means a new picture has begun, though the old one
    // never reached its last CTB. The old one is pushed as it is, or dropped if that fails.
    if (h->pic && (h->poc != h->pic_poc || sh->first_slice_segment_in_pic_flag)) {
        if ((e = aracd_pic_push(h, h->pic_poc)) < 0) {
            drop_current(h);
            return e;
        }
    }
    bool starting = !h->pic;
    if ((starting && sh->dependent_slice_segment_flag) || !h->rps)
        return ARACD_ERR_BITSTREAM; // a dependent segment has nothing to continue
    // Per-picture state is reset here, before any slice data of the new picture is read.
    if (starting) {
        h->slice_num = 0;
        std::memset(h->nz_map, 0, h->f4);
        if ((e = build_tiles(h, pps)))
            return e;
        arac_sd_new_pic(h);
    }
    // Marks pictures that start afresh: IDR, BLA, and a CRA with no picture before it, either at
    // the start or after an end-of-sequence unit. The flag goes to both the reference marking and
    // the push.
    h->idr = static_cast<uint8_t>(nut == 19 || nut == 20 || (nut >= 16 && nut <= 18) || (nut == 21 && !h->seen_pic));
    // CTBs from this segment's start to the end of the picture. The value 0 after dec_slice is the
    // sign that the picture is complete.
    h->ctu_remaining = h->f_ctb - sh->slice_segment_address;
    h->eco[0].ctu_addr = sh->slice_segment_address;
    h->slice_qp = static_cast<uint8_t>(sh->slice_qp);
    // A dependent segment continues its slice and so keeps the running QP predictor.
    if (!sh->dependent_slice_segment_flag)
        h->eco[0].prev_qp = sh->slice_qp;
    if (sh->first_slice_segment_in_pic_flag || starting) {
        if ((e = scaling_factors(h, sps, pps)))
            return e;
        // Cleared once per picture and set by any slice that wants deblocking, so one such slice
        // turns the step on for the picture.
        h->deblock_needed = 0;
    }
    if ((pps->weighted_pred_flag && sh->slice_type == 1) || (pps->weighted_bipred_flag && sh->slice_type == 0))
        fill_weights(h, sps);
    if (!sh->slice_deblocking_filter_disabled_flag)
        h->deblock_needed = 1;
    if (!sh->dependent_slice_segment_flag) {
        if (h->slice_num + 1 >= ARAC_MAX_SLICES)
            return ARACD_ERR_BITSTREAM; // slice tables hold 127 independent segments
        // Incremented before use, so slices are numbered from 1. col_slice() starts its search at
        // 1 to match, and a dependent segment keeps the number of its slice.
        h->slice_num++;
        h->slice_start.addr[h->slice_num] = static_cast<int32_t>(sh->slice_segment_address);
        h->slice_start.last_plus1 = h->slice_num + 1;
        h->slice_start.log2_ctb = h->log2_ctb;
        h->slice_start.w4 = h->w4;
        h->slice_start.pic_width_ctbs = h->w_ctb;
    }
    h->vps = vps;
    h->sps = sps;
    h->pps = pps;

    // Marking has to precede the list setup, because H.265 builds the lists from the marked
    // reference sets.
    if ((e = arac_picman_rps_marking_st(&h->pm, h->rps, h->idr)))
        return e;
    aracd_slice_refs *refs = &h->slice_refs[h->slice_num];
    const aracd_slice_refs *prev = &h->slice_refs[h->slice_num > 0 ? h->slice_num - 1 : 0];
    int n0 = sh->num_ref_idx_l0_active, n1 = sh->num_ref_idx_l1_active;
    // From the second slice on, a list is made at least as long as that of the slice before: 2
    // active entries after a list of 3 give 3.
    if (h->slice_num > 1) {
        n0 = n0 > prev->list[0].length ? n0 : prev->list[0].length;
        n1 = n1 > prev->list[1].length ? n1 : prev->list[1].length;
    }
    if (sh->slice_type == 2)
        n0 = n1 = 0;
    else if (sh->slice_type == 1)
        n1 = 0;
    arac_picman_ref_list_init(&h->pm, sh->slice_type, n0, n1,
                              sh->ref_pic_list_modification_flag_l0 ? sh->list_entry_l0 : nullptr,
                              sh->ref_pic_list_modification_flag_l1 ? sh->list_entry_l1 : nullptr, refs);
    h->no_back_pred = 0;
    if (sh->slice_type != 2) {
        // Starts as true and falls as soon as one reference has a POC above the current one.
        // temporal() uses it to choose the collocated list.
        h->no_back_pred = 1;
        // A B slice whose list 1 came out empty gets a copy of list 0, so later lookups in list 1
        // find entries.
        if (sh->slice_type == 0 && refs->list[1].length == 0)
            refs->list[1] = refs->list[0];
        for (int l = 0; l < (sh->slice_type == 0 ? 2 : 1); l++)
            for (int i = 0; i < refs->list[l].length; i++)
                if (refs->list[l].poc[i] > h->poc)
                    h->no_back_pred = 0;
    }

    // The buffer is taken only after the checks and list setup above, so an error there on a new
    // picture leaves no half-started picture behind.
    if (!h->pic) {
        // the previous picture's outstanding steps run now: its buffer may
        // be taken for this picture
        if (h->pending_pp)
            aracd_post_proc(h, h->pending_pp);
        h->pending_pp = nullptr;
        h->last_pushed = nullptr;
        int err = 0;
        arac_picbuf *p = arac_picman_get_empty_pic(&h->pm, static_cast<int>(h->f4), &h->refidx_map, &h->mv_map,
                                                   &err, sps->BitDepthY, sps->chroma_format_idc);
        if (!p)
            return err;
        h->pic = p;
        h->pic_poc = h->poc;
        h->seen_pic = 1;
        sxqk_imgb *img = p->imgb;
        // The conformance window only narrows the visible size and sets the crop origin; decoding
        // still covers the full coded size.
        img->width = sps->pic_width_in_luma_samples - sps->conf_win_left_offset - sps->conf_win_right_offset;
        img->height = sps->pic_height_in_luma_samples - sps->conf_win_top_offset - sps->conf_win_bottom_offset;
        img->crop_x = sps->conf_win_left_offset;
        img->crop_y = sps->conf_win_top_offset;
        // The caller's data from the unit that started the picture stays with it, so it comes out
        // with the right picture after reordering.
        std::memcpy(img->user, h->cur_user, sizeof(img->user));
    }
    // The same delay with workers: a finished picture is filtered before it
    // is given out in both modes, and one more held picture would change
    // the output order of streams whose POCs go back.
    h->pm.delay = sps->sps_max_num_reorder_pics[sps->sps_max_sub_layers - 1];
    // The SAO bit is only ever added, so one slice using it is enough. The deblocking bit is
    // rewritten each time from deblock_needed.
    if (sps->sample_adaptive_offset_enabled_flag && (sh->slice_sao_luma_flag || sh->slice_sao_chroma_flag))
        h->pic->flags[1] |= ARAC_PP_SAO;
    h->pic->flags[1] = (h->pic->flags[1] & ~ARAC_PP_DEBLOCK) | (h->deblock_needed ? ARAC_PP_DEBLOCK : 0);
    // The cast to uint8_t keeps the sign bits of a negative offset out of the other field: cb = -2
    // and cr = 3 pack to 0xFE03.
    h->pic->flags[2] = static_cast<uint32_t>(static_cast<uint8_t>(pps->pps_cb_qp_offset)) << 8 |
                       static_cast<uint8_t>(pps->pps_cr_qp_offset);
    int result = h->ppi.dec_slice ? h->ppi.dec_slice(h, h->eco) : ARACD_ERR_STATE;
    // The picture is pushed even if the slice reported an error. A push error replaces the result
    // only when decoding itself succeeded.
    if (h->ctu_remaining == 0) {
        int pe = aracd_pic_push(h, h->pic_poc);
        if (pe < 0) {
            drop_current(h);
            if (result >= 0)
                result = pe;
        }
    }
    return result;
}

} // namespace

extern "C" {

void aracd_mt_post_proc(aracd_ctx *h, arac_picbuf *pic, int) { aracd_post_proc(h, pic); }

// Completes the current picture and hands it to the picture manager. On a negative result h->pic
// is still set, so the caller must drop it with drop_current().
int aracd_pic_push(aracd_ctx *h, int poc)
{
    // an incomplete picture's parsed CTBs are reconstructed first, the
    // rest filled
    int re = arac_sd_rec_finish(h);
    if (re < 0)
        return re;
    arac_sd_fill_lost(h);
    // The motion maps and slice tables go along with the picture, since later pictures read them
    // as collocated motion.
    int e = arac_picman_put_pic(&h->pm, h->pic, poc, h->idr, 1, 0, h->sh.pic_output_flag, h->slice_refs,
                                h->slice_num, h->refidx_map, h->mv_map, &h->slice_start);
    if (e < 0)
        return e;
    h->pic_done_flag = 1;
    h->pic_count++;
    // Filtering is left pending here; it runs when the next picture starts or when the sequence is
    // released.
    h->pending_pp = h->pic;
    h->last_pushed = h->pic;
    // Lets decode_slice recognise a late segment of a picture that is already finished.
    h->last_done_poc = poc;
    h->pic = nullptr;
    // The maps have been handed over; clearing the pointers keeps drop_current() from freeing
    // them.
    h->refidx_map = h->mv_map = nullptr;
    // The finished picture's SCU map becomes the one the filter reads, and the next picture writes
    // to the other.
    uint32_t *t = h->scu_map_dec;
    h->scu_map_dec = h->scu_map_flt;
    h->scu_map_flt = t;
    return 0;
}

void aracd_release_seq(aracd_ctx *h)
{
    // The picture in progress is finished while the maps of its sequence
    // are still there: its parsed CTBs reconstructed, the rest filled, and
    // it is filtered below like any pending picture.
    if (h->pic && aracd_pic_push(h, h->pic_poc) < 0)
        drop_current(h);
    // The filter still reads the sequence's maps, so it has to run before anything below is freed.
    if (h->pending_pp) {
        aracd_mt_post_proc(h, h->pending_pp, h->threads);
        h->pending_pp = nullptr;
    }
    arac_sd_free(h);
    free_ptr(h->nz_map);
    free_ptr(h->intra_mode_map);
    free_ptr(h->tile_map);
    free_ptr(h->ipm_map);
    free_ptr(h->bs_map);
    free_ptr(h->tiles);
    free_ptr(h->row_claim);
    h->row_claim_ptr = nullptr;
    h->tile_cols = h->tile_rows = 0;
    free_ptr(h->scu_map_buf[0]);
    free_ptr(h->scu_map_buf[1]);
    h->scu_map_dec = h->scu_map_flt = nullptr;
    // Iterates by reference, so that the table entries themselves are cleared; scaling_factors
    // allocates again wherever it finds null.
    for (auto &a : h->scale_factor)
        for (auto &b : a)
            for (auto &c : b)
                free_ptr(c);
    // Comes from the aligned allocator and so must go back through its matching function, not
    // free().
    sxqk_mfree_fast_align32(h->lcu);
    h->lcu = nullptr;
    h->last_pushed = nullptr;
    // Forces the next slice to allocate anew, even for an unchanged SPS.
    h->seq_ready = false;
}

// Handles one NAL unit per call. A picture can be finished by its own last slice or by a later
// unit, so completion is reported through pic_done_flag and not tied to the type of unit.
int aracd_dec_nal(aracd_ctx *h, sxqk_bitb *bitb, aracd_stat *stat)
{
    if (h->reset_req) {
        // Cleared before the reset is tried, so a failing reset is reported once and not repeated
        // on each call.
        h->reset_req = 0;
        int e = arac_picman_reset(&h->pm);
        if (e)
            return e;
    }
    // Zeroed ahead of the argument checks, so an early error return still leaves defined values.
    if (stat)
        std::memset(stat, 0, sizeof(*stat));
    if (!bitb || !bitb->addr || bitb->size < 0)
        return ARACD_ERR_ARGUMENT;
    aracd_bsr *r = &h->bsr[0];
    sxqk_bsr_init(&r->bs, static_cast<const uint8_t *>(bitb->addr), bitb->size, aracd_bsr_flush);
    r->zero_run = 0;
    if (aracd_bsr_annexb_to_ebsp(r) < 0)
        return ARACD_ERR_BITSTREAM;
    aracd_nalu nh{};
    if (aracd_eco_nh(r, &nh) < 0)
        return ARACD_ERR_BITSTREAM;
    h->nalu = nh;
    // Cleared for every unit and set by aracd_pic_push, so the statistics below tell whether this
    // call finished a picture.
    h->pic_done_flag = 0;
    std::memcpy(h->cur_user, bitb->user, sizeof(h->cur_user));
    int t = nh.nal_unit_type;
    int result = 0;
    if (nh.nuh_layer_id > 0) {
        // units of other layers are not part of the base layer: skipped
        sxqk_bsr_skip_align8(&r->bs);
    } else if (is_slice(t)) {
        result = decode_slice(h, r, t);
    } else if (t == 32) {
        // Each parameter set is parsed into a new entry that joins the list only on success; a
        // failed one is freed. The SPS and PPS branches follow the same pattern.
        aracd_vps *v = aracd_vps_alloc(&h->vps_list);
        if (!v)
            return ARACD_ERR_OUT_OF_MEMORY;
        if ((result = aracd_vps_dec(r, v)) < 0) {
            aracd_vps_free(v);
            return result;
        }
        aracd_vps_put(&h->vps_list, v);
    } else if (t == 33) {
        aracd_sps *s = aracd_sps_alloc(&h->sps_list);
        if (!s)
            return ARACD_ERR_OUT_OF_MEMORY;
        if ((result = aracd_sps_dec(h, r, s)) < 0) {
            // The parser may have left last_vui pointing into this SPS; it and last_hrd are
            // cleared before the memory goes.
            if (h->last_vui == &s->vui) {
                h->last_vui = nullptr;
                h->last_hrd = nullptr;
            }
            aracd_sps_free(s);
            return result;
        }
        aracd_sps_put(&h->sps_list, s);
        // These take effect when the SPS arrives, not when a slice activates it, and
        // aracd_set_ppi_by_bit_depth runs right after they are set.
        h->bit_depth_luma = s->BitDepthY;
        h->bit_depth_chroma = s->BitDepthC;
        h->chroma_format_idc = s->chroma_format_idc;
        aracd_set_ppi_by_bit_depth(h);
    } else if (t == 34) {
        aracd_pps *p = aracd_pps_alloc(&h->pps_list);
        if (!p)
            return ARACD_ERR_OUT_OF_MEMORY;
        // The PPS parser is given the SPS list, so an SPS should arrive before the PPS that refers
        // to it.
        if ((result = aracd_pps_dec(r, &h->sps_list, p)) < 0) {
            aracd_pps_free(p);
            return result;
        }
        aracd_pps_put(&h->pps_list, p);
    } else if (t == 35) {
        if ((result = aracd_eco_aud_data(r)) < 0)
            return result;
    } else if (t == 38) {
        aracd_eco_filler_data(r);
    } else if (t == 36 || t == 37) {
        // end of sequence or bitstream: the next picture starts a new
        // coded video sequence (POC MSB 0, a CRA's RASL pictures skipped)
        h->seen_pic = 0;
    } else if (t == 39 || t == 40) {
        result = aracd_eco_sei_data(h, r, t);
        if (h->hash_type == 0)
            h->hash_type = 255;
        if (result < 0)
            return result;
    } else {
        // reserved and unspecified types are ignored, as H.265 asks
        sxqk_bsr_skip_align8(&r->bs);
    }
    if (stat) {
        const sxqk_bsr *bs = &r->bs;
        // Whole bytes fetched into the bit buffer but not used do not count as consumed: 12 bytes
        // fetched with 20 bits left give 12 - 2 = 10.
        int left = bs->leftbits > 0 ? bs->leftbits / 8 : 0;
        stat->nal_bytes = static_cast<int32_t>(bs->cur - bs->beg) - left;
        stat->nal_type = t;
        // Renumbers the types as I = 1, P = 2, B = 3. For a unit that is not a slice this still
        // describes the last slice header parsed.
        int st = h->sh.slice_type;
        stat->slice_kind = st == 2 ? 1 : st == 1 ? 2 : st == 0 ? 3 : 0;
        // The count and QP are valid only when this call finished a picture; -1 marks all other
        // calls.
        if (h->pic_done_flag) {
            stat->pic_cnt = static_cast<int32_t>(h->pic_count);
            stat->slice_qp = h->slice_qp;
        } else {
            stat->pic_cnt = -1;
            stat->slice_qp = -1;
        }
    }
    return result;
}

} // extern "C"
