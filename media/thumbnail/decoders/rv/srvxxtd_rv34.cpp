// RealVideo 3.0/4.0 pictures: the first slice header, the slice walk over
// the frame's slice table and the intra macroblock loop.
#include "srvxxtd_rv34.h"

#include <cstdlib>
#include <cstring>

#include <vornscmn/scmn.h>

#include "srvxxt_recon.h"
#include "srvxxtd_dbf_rv9.h"
#include "srvxxtd_tbl.h"

namespace {

// Decodes intra pictures of both stream kinds into the frame buffer of the embedded H.263 handle.
// srvxxtd_ready has to build the state with its code tables before srvxxtd_dec_rv34 runs. The
// decoder takes size and quantiser from the first slice header, then hands macroblocks in raster
// order to mb_intra, which parses, dequantises and reconstructs them one at a time. Edge flags and
// stored 4x4 modes link neighbouring macroblocks, while the tq and cbpw arrays collect what the
// loop filter needs after the last macroblock.
int32_t build_set(srvxxtd_set *s, int32_t k)
{
    int32_t r = 0;
    for (int i = 0; i < 2; ++i) {
        r |= srvxxtd_build_vlc(1296, 0, srvxxtd_len_cbppat[k][i], &s->cbppat[i]);
        // Stored by (coded quarters - 1) x 2 + pattern code.
        for (int j = 0; j < 4; ++j) r |= srvxxtd_build_vlc(16, 1, srvxxtd_len_cbp[k][2 * j + i], &s->cbp[i][j]);
        r |= srvxxtd_build_vlc(108, 0, srvxxtd_len_second[k][i], &s->second[i]);
        r |= srvxxtd_build_vlc(108, 0, srvxxtd_len_third[k][i], &s->third[i]);
    }
    // Stored order: chroma, luma 4x4, luma 16x16 AC, DC block.
    r |= srvxxtd_build_vlc(864, 1, srvxxtd_len_first[k][0], &s->first[SRVXXTD_FIRST_CHROMA]);
    // The second argument is the first symbol that gets a code: like chroma above, this table
    // leaves symbol 0 without one, while the DC-block table starts at 0.
    r |= srvxxtd_build_vlc(864, 1, srvxxtd_len_first[k][1], &s->first[SRVXXTD_FIRST_LUMA4]);
    r |= srvxxtd_build_vlc(864, 1, srvxxtd_len_first[k][2], &s->first[SRVXXTD_FIRST_LUMA16]);
    r |= srvxxtd_build_vlc(864, 0, srvxxtd_len_first[k][3], &s->first[SRVXXTD_FIRST_DC]);
    r |= srvxxtd_build_vlc(32, 0, srvxxtd_len_coeff[k], &s->coeff);
    return r;
}

void free_arrays(srvxxtd_state *s)
{
    std::free(s->edge);
    std::free(s->tq);
    std::free(s->cbpw);
    std::free(s->top);
    s->edge = nullptr;
    s->tq = nullptr;
    s->cbpw = nullptr;
    s->top = nullptr;
    s->cap = 0;
}

int32_t ensure_arrays(srvxxtd_state *s, int32_t cols, int32_t rows)
{
    const int32_t n = cols * rows;
    // The arrays only grow: after 22 x 18 = 396 entries, a picture of 11 x 9 = 99 keeps the same
    // memory. Growth drops the old contents, so the caller has to fill them for each picture.
    if (n > s->cap) {
        free_arrays(s);
        s->edge = static_cast<uint8_t *>(std::malloc(size_t(n)));
        s->tq = static_cast<uint16_t *>(std::malloc(2 * size_t(n)));
        s->cbpw = static_cast<uint32_t *>(std::malloc(4 * size_t(n)));
        s->top = static_cast<int8_t *>(std::malloc(4 * size_t(n)));
        if (!s->edge || !s->tq || !s->cbpw || !s->top) {
            free_arrays(s);
            return -1;
        }
        s->cap = n;
    }
    s->cols = cols;
    s->rows = rows;
    return 0;
}

// Picture sizes of the 3.0 size list: the stream size first.
void rv30_sizes(const srvxxtd_ctx *h, int32_t *n, int32_t *w, int32_t *hh)
{
    const srvxxtd_cfg &c = h->cfg;
    w[0] = c.width;
    hh[0] = c.height;
    *n = 0;
    // n ends as the highest usable index, not as a count: size_count 3 gives n = 2, and 0 or 1
    // gives n = 0, which leaves only the stream size.
    for (int32_t j = 1; j < c.size_count && j < SRV_MAX_SIZES; ++j) {
        w[j] = c.size_w[j];
        hh[j] = c.size_h[j];
        *n = j;
    }
}

int32_t read_sh(srvxxtd_ctx *h, s263t_bits *b, srvxxtd_sh *sh, const srvxxtd_sh *first)
{
    const srvxxtd_state *s = static_cast<const srvxxtd_state *>(h->rv34);
    if (h->rv9_tools) return srvxxtd_sh_rv40(b, sh, first, s->prev_w, s->prev_h);
    int32_t n, w[SRV_MAX_SIZES], hh[SRV_MAX_SIZES];
    rv30_sizes(h, &n, w, hh);
    return srvxxtd_sh_rv30(b, sh, first, n, w, hh);
}

// The 4.0 macroblock type: 1 intra 16x16, 0 intra 4x4, after a DQUANT
// when the first two bits are 0 (*q and *tsq then change). -1 for a cut
// code or a quantiser outside 0..30.
int32_t type_rv40(s263t_bits *b, int32_t *q, int32_t *tsq, int32_t vlc_mode)
{
    if (s263t_bits_left(b) < 1) return -1;
    if (s263t_read(b, 1)) return 1;
    if (s263t_bits_left(b) < 1) return -1;
    if (s263t_read(b, 1)) return 0;
    // Code 00: the new quantiser comes first, then one more bit gives the type, where 1 is again
    // 16x16. A refused DQUANT leaves *q and *tsq as they were.
    const int32_t nq = srvxxtd_vld_dquant(b, *q);
    if (nq < 0) return -1;
    *q = nq;
    *tsq = srvxxtd_tsq(nq, vlc_mode);
    if (s263t_bits_left(b) < 1) return -1;
    return int32_t(s263t_read(b, 1));
}

// One intra macroblock at index mb (3.0, or 4.0 with rv9_tools); q and
// tsq the running quantisers (a 4.0 DQUANT changes them). 0, -1 or -105.
int32_t mb_intra(srvxxtd_ctx *h, s263t_bits *b, int32_t mb, int32_t *qp, int32_t *tsqp)
{
    srvxxtd_state *s = static_cast<srvxxtd_state *>(h->rv34);
    const int32_t col = mb % s->cols, row = mb / s->cols;
    const uint32_t edge = s->edge[mb];
    int32_t i16;
    if (h->rv9_tools) {
        i16 = type_rv40(b, qp, tsqp, s->first.vlc_mode);
        if (i16 < 0) return -1;
    } else {
        if (s263t_bits_left(b) < 1) return -1;
        i16 = int32_t(s263t_read(b, 1));
    }
    const int32_t q = *qp, tsq = *tsqp;
    int8_t modes[16];
    int32_t i16_mode = 0;
    if (i16) {
        if (s263t_bits_left(b) < 2) return -1;
        i16_mode = int32_t(s263t_read(b, 2));
        // A 16x16 macroblock stores its mode for all 16 blocks, so that 4x4 neighbours decoded
        // later find a context of 0 to 3.
        std::memset(modes, i16_mode, sizeof modes);
    } else {
        int8_t above[4], left[4];
        for (int k = 0; k < 4; ++k) {
            // Edge bit 4 means nothing usable above and bit 1 nothing to the left, at a picture
            // border or a slice start. The -1 tells the mode readers so, whatever older modes top
            // and left still hold.
            above[k] = (edge & 4) ? -1 : s->top[4 * col + k];
            left[k] = (edge & 1) ? -1 : s->left[k];
        }
        const int32_t r = h->rv9_tools ? srvxxtd_vld_itype_rv40(b, modes, above, left)
                                       : srvxxtd_vld_itype_rv30(b, modes, above, left);
        if (r < 0) return r;
    }
    for (int k = 0; k < 4; ++k) {
        s->top[4 * col + k] = modes[12 + k];
        s->left[k] = modes[4 * k + 3];
    }
    // tsq picks only the code tables, while the steps below follow q. With q = 10 and vlc_mode 1,
    // tsq is 15.
    const srvxxtd_set *set = &s->set[srvxxtd_tbl_quant_set[tsq & 31]];
    uint32_t cbp = 0;
    if (srvxxtd_vld_cbp(b, set, i16, &cbp) < 0) return -1;
    if (srvxxtd_vld_mb_coef(b, set, i16, cbp, s->blk, s->dc) < 0) return -1;
    const int32_t step = srvxxt_tbl_bquant_tbl[q];
    uint32_t mask = 0;
    if (i16) {
        // The first three DC-block values take the DC step, the others step(q).
        const int32_t dci = h->rv9_tools ? srvxxt_tbl_luma_intra_quant_dc[q] : srvxxt_tbl_luma_quant_dc_rv8[q];
        srvxxt_dq_i16_dc(s->dc, dci, q);
        srvxxt_dq_l_16x16_mb(s->blk, s->dc, &mask, cbp, step);
    } else {
        srvxxt_dq_l_mb(s->blk, cbp, step);
    }
    // Blocks 16 to 23 are chroma, with their coded bits from bit 16 of cbp up. q first passes
    // through a chroma table, a separate one for DC, and the result selects the step.
    srvxxt_dq_c_mb(s->blk + 16, cbp >> 16, srvxxt_tbl_bquant_tbl[srvxxt_tbl_chroma_quant[q]],
                   srvxxt_tbl_bquant_tbl[srvxxt_tbl_chroma_quant_dc[q]]);
    srvxxt_it(s->blk, i16, &cbp, mask);
    const sthmbc_frmbuf &fb = h->m.fb;
    uint8_t *y = fb.origin[0] + row * 16 * fb.luma_stride + col * 16;
    uint8_t *u = fb.origin[1] + row * 8 * fb.chroma_stride + col * 8;
    uint8_t *v = fb.origin[2] + row * 8 * fb.chroma_stride + col * 8;
    if (srvxxtd_pred_intra(y, u, v, fb.luma_stride, fb.chroma_stride, edge, i16, i16_mode, modes, cbp, s->blk) < 0)
        return -105;
    // For example q = 25 in a 16x16 macroblock gives 25 + 256 = 281. q stays below 32, so it
    // cannot reach the type bits.
    s->tq[mb] = uint16_t(q | i16 << 8);
    // All 16 luma and 8 chroma bits are set whatever cbp said, so the loop filter is told that
    // each block of an intra macroblock is coded.
    s->cbpw[mb] = 0xFFFFFFu;
    return 0;
}

} // namespace

extern "C" {

// Does nothing when the state exists. h->rv34 is set only at the end, so after a failure the
// handle has no state and a later call starts over.
int32_t srvxxtd_ready(srvxxtd_ctx *h)
{
    if (h->rv34) return 0;
    auto *s = static_cast<srvxxtd_state *>(scmn_malloc_align32(sizeof(srvxxtd_state)));
    if (!s) return STHMBC_ERR_NOMEM;
    std::memset(s, 0, sizeof *s);
    for (int k = 0; k < 5; ++k)
        if (build_set(&s->set[k], k) < 0) {
            scmn_mfree_align32(s);
            return STHMBC_ERR_NOMEM;
        }
    srvxxtd_db_init(&s->db);
    h->rv34 = s;
    return 0;
}

void srvxxtd_state_free(srvxxtd_ctx *h)
{
    auto *s = static_cast<srvxxtd_state *>(h->rv34);
    if (!s) return;
    srvxxtd_db_free(&s->db);
    free_arrays(s);
    scmn_mfree_align32(s);
    h->rv34 = nullptr;
}

int32_t srvxxtd_dec_rv34(srvxxtd_ctx *h, const uint8_t *data, int32_t len, simgp_img *out, srvxxtd_status *st)
{
    (void)out;
    auto *s = static_cast<srvxxtd_state *>(h->rv34);
    if (!data || len < 1 || !s) return STHMBC_ERR_ARG;
    if (h->slice_count == 0 || !h->slices) return STHMBC_ERR_DATA;
    // The first slice starts the picture data.
    if (!h->slices[0].valid || h->slices[0].offset != 0) return STHMBC_ERR_DATA;
    s263t_bits *b = &h->m.bits;
    // A slice runs to the offset of the next entry, the last one to len: with offsets 0 and 500
    // and len 900, the slices hold 500 and 400 bytes.
    auto slice_end = [&](uint32_t k) {
        return k + 1 < h->slice_count ? int32_t(h->slices[k + 1].offset) : len;
    };
    s263t_bits_init(b, data, slice_end(0));
    srvxxtd_sh sh;
    const int32_t r = read_sh(h, b, &sh, nullptr);
    if (r < 0) return r;
    // Predicted pictures have no decoder here; B pictures are only
    // counted once two others were seen.
    if (sh.type == 2) return STHMBC_ERR_DATA;
    if (sh.type == 3) {
        if (h->non_b < 2) return STHMBC_ERR_DATA;
        h->pic.pic_type = 3;
        return srvxxtd_end_frm(h, 0, st);
    }
    // Rounds up to whole macroblocks: 176 x 132 gives 11 x 9. The limit of 255 keeps both counts
    // within the uint8_t fields mb_cols and mb_rows.
    const int32_t cols = (sh.width + 15) >> 4, rows = (sh.height + 15) >> 4;
    if (cols > 255 || rows > 255) return STHMBC_ERR_DATA;
    if (cols != h->m.alloc_cols || rows != h->m.alloc_rows || !h->m.fb.origin[0]) {
        if (srvxxtd_set_size(h, cols, rows) < 0) return STHMBC_ERR_NOMEM;
    }
    if (ensure_arrays(s, cols, rows) < 0) return STHMBC_ERR_NOMEM;
    // Later slice headers are checked against this copy, and mb_intra takes vlc_mode from it, so
    // it has to be set before the loop.
    s->first = sh;
    h->pic.width = sh.width;
    h->pic.height = sh.height;
    h->pic.mb_cols = uint8_t(cols);
    h->pic.mb_rows = uint8_t(rows);
    h->pic.pic_type = sh.type;
    h->pic.pquant = sh.quant;
    const int32_t count = cols * rows;
    srvxxtd_reset_all_edge_types(s->edge, cols, rows);
    std::memset(s->tq, 0, 2 * size_t(count));
    std::memset(s->cbpw, 0, 4 * size_t(count));
    if (sh.start != 0) return STHMBC_ERR_DATA;
    srvxxtd_mark_slice_edges(s->edge, cols, rows, 0);
    uint32_t cur = 0;
    int32_t q = sh.quant, tsq = sh.tsq;
    for (int32_t mb = 0; mb < count; ++mb) {
        if (mb > 0) {
            // End of the current slice: its data used up, up to seven
            // zero bits of stuffing left.
            const int64_t left = s263t_bits_left(b);
            bool at_end = left <= 0;
            // With 5 bits left, five zeroes end the slice, while a set bit among them means that
            // another macroblock follows.
            if (left > 0 && left < 8) at_end = s263t_peek(b, int(left)) == 0;
            if (at_end) {
                if (left < 0 || cur + 1 >= h->slice_count) return STHMBC_ERR_DATA;
                ++cur;
                if (!h->slices[cur].valid) return STHMBC_ERR_DATA;
                const int32_t off = int32_t(h->slices[cur].offset);
                s263t_bits_init(b, data + off, slice_end(cur) - off);
                srvxxtd_sh ns;
                // The slice has to start exactly at the macroblock now due, so a lost slice fails
                // the picture instead of leaving a gap.
                if (read_sh(h, b, &ns, &s->first) < 0 || ns.start != mb) return STHMBC_ERR_DATA;
                // Has to precede mb_intra, which reads the flags to keep mode contexts and
                // prediction from crossing into the previous slice.
                srvxxtd_mark_slice_edges(s->edge, cols, rows, mb);
                q = ns.quant;
                tsq = ns.tsq;
            }
        }
        if (mb % cols == 0) std::memset(s->left, -1, sizeof s->left);
        const int32_t rc = mb_intra(h, b, mb, &q, &tsq);
        if (rc < 0) return STHMBC_ERR_DATA;
    }
    const sthmbc_frmbuf &fb = h->m.fb;
    // The first header's flag decides for the whole picture. Filtering waits for the last
    // macroblock, so that intra prediction works on unfiltered neighbours.
    if (sh.lf_off) {
    } else if (h->rv9_tools) {
        srvxxtd_deblock_rv9_planes(fb.origin[0], fb.origin[1], fb.origin[2], fb.luma_stride, fb.chroma_stride, cols,
                                   rows, s->tq, s->cbpw, sh.width, sh.height);
    } else if (!sh.lf_off) {
        (void)srvxxtd_deblock_rv8_planes(&s->db, fb.origin[0], fb.origin[1], fb.origin[2], fb.luma_stride,
                                         fb.chroma_stride, cols, rows, s->tq, s->cbpw, 1);
    }
    // Set only after a full decode, for later 4.0 headers of type 2 or 3 that repeat the size.
    s->prev_w = sh.width;
    s->prev_h = sh.height;
    const int32_t rc = srvxxtd_end_frm(h, 0, st);
    // The reader covered the last slice only: the picture used all data.
    st->consumed = len;
    return rc;
}

} // extern "C"
