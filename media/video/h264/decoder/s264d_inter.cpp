// Inter prediction (H.264 clause 8.4.2): motion compensation of each
// block from its reference pictures, the default, explicit and implicit
// weighted sample prediction, and the residual added on top. Also the
// per-slice values that prediction reads: reference identities, the
// temporal-direct distance scale factors and the implicit weights.
#include <stdlib.h>
#include <string.h>

#include <android/log.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

namespace {

// Columns right of a block's last one that a luma kernel may read (the
// NEON forms load 16 bytes from two columns left of each eight-column
// strip), and the same for chroma.
constexpr int kLumaRight = 13, kChromaRight = 8;

// One list's w x h luma prediction from ref at picture position (bx, by)
// displaced by mv, into dst.
void luma_mc(const s264_dsp &k, const frmbuf &f, int bx, int by, int w, int h, const int16_t *mv, uint8_t *dst,
             int ds)
{
    const int x = bx + (mv[0] >> 2), y = by + (mv[1] >> 2);
    const int pos = 4 * (mv[0] & 3) + (mv[1] & 3);
    const int W = f.width, H = f.height;
    const int right = w + 3 > kLumaRight ? w + 3 : kLumaRight;
    const s264_qpel_fn fn = k.mc_luma[s264_wclass(w)][pos];
    if (x - 2 < -VCODEC_BORDER_Y || x + right >= W + VCODEC_BORDER_Y || y - 2 < -VCODEC_BORDER_Y ||
        y + h + 3 > H + VCODEC_BORDER_Y) {
        // Beyond the border: replicate the edge samples explicitly.
        alignas(16) uint8_t emu[21 * 32];
        for (int j = -2; j < h + 3; j++) {
            const uint8_t *row = f.y + clampi(y + j, 0, H - 1) * f.stride_y;
            uint8_t *e = emu + (j + 2) * 32;
            for (int i = -2; i < 30; i++)
                e[i + 2] = row[clampi(x + i, 0, W - 1)];
        }
        fn(dst, ds, emu + 2 * 32 + 2, 32, h);
        return;
    }
    fn(dst, ds, f.y + y * f.stride_y + x, f.stride_y, h);
}

void chroma_mc(const s264_dsp &k, const frmbuf &f, int bx, int by, int w, int h, const int16_t *mv, uint8_t *dcb,
               uint8_t *dcr, int ds)
{
    const int cw = w >> 1, ch = h >> 1;
    const int cx = (bx >> 1) + (mv[0] >> 3), cy = (by >> 1) + (mv[1] >> 3);
    const int fx = mv[0] & 7, fy = mv[1] & 7;
    const int Wc = f.width_c, Hc = f.height_c;
    const s264_epel_fn fn = k.mc_chroma[s264_wclass(cw) - 1];
    if (cx < -VCODEC_BORDER_C || cx + kChromaRight >= Wc + VCODEC_BORDER_C || cy < -VCODEC_BORDER_C ||
        cy + ch + 1 > Hc + VCODEC_BORDER_C) {
        const uint8_t *planes[2] = {f.cb, f.cr};
        uint8_t *out[2] = {dcb, dcr};
        for (int p = 0; p < 2; p++) {
            alignas(16) uint8_t emu[9 * 16];
            for (int j = 0; j <= ch; j++) {
                const uint8_t *row = planes[p] + clampi(cy + j, 0, Hc - 1) * f.stride_c;
                for (int i = 0; i < 16; i++)
                    emu[j * 16 + i] = row[clampi(cx + i, 0, Wc - 1)];
            }
            fn(out[p], ds, emu, 16, ch, fx, fy);
        }
        return;
    }
    const int o = cy * f.stride_c + cx;
    fn(dcb, ds, f.cb + o, f.stride_c, ch, fx, fy);
    fn(dcr, ds, f.cr + o, f.stride_c, ch, fx, fy);
}

}  // namespace

// One list's prediction of a w x h luma block and its two chroma blocks.
void s264d_mc_pred(const s264_picbuf *ref, int bx, int by, int w, int h, const int16_t *mv,
                   uint8_t *py, uint8_t *pcb, uint8_t *pcr)
{
    const s264_dsp &k = s264_dsp_default();
    luma_mc(k, ref->fb, bx, by, w, h, mv, py, 16);
    chroma_mc(k, ref->fb, bx, by, w, h, mv, pcb, pcr, 8);
}

namespace {

// A missing reference picture is replaced by entry 0 of the list, or the
// list contributes nothing. The line is logged once per picture, so a
// broken stream cannot flood the log.
const s264_picbuf *ref_pic(s264d_ctx *c, int list, int idx)
{
    if (c->ref_list[list][idx])
        return c->ref_list[list][idx];
    if (c->ref_logged != c->cur_pic->pic_id) {
        c->ref_logged = c->cur_pic->pic_id;
        __android_log_print(4, nullptr, "unexpected reference picture\n");
    }
    return c->ref_list[list][0];
}

// Weights of 2^d with no offset leave the samples as they are (one list)
// or average them (two): the kernels that give the same bytes.
inline void uni_plane(s264_wuni_fn f, uint8_t *d, int ds, int h, int denom, int w, int o)
{
    if (w != 1 << denom || o != 0)
        f(d, ds, h, denom, w, o);
}

inline void bi_plane(s264_wbi_fn f, s264_avg_fn avg, uint8_t *d, int ds, const uint8_t *src, int ss, int h, int denom,
                     int w0, int w1, int o)
{
    if (w0 == 1 << denom && w1 == w0 && o == 0)
        avg(d, ds, src, ss, h);
    else
        f(d, ds, src, ss, h, denom, w0, w1, o);
}

// The first list's prediction goes straight into the picture; a second
// one into a buffer, then averaged or weighted into the picture.
void predict_part(s264d_ctx *c, s264d_mb *mb, int x4, int y4, int w4, int h4)
{
    const int b = 4 * y4 + x4;
    const int8_t *refs = c->mb_ref + 32 * mb->mb_addr + 2 * b;
    const int16_t *mvs = c->mb_mv + 64 * mb->mb_addr + 4 * b;
    const int w = 4 * w4, h = 4 * h4;
    const int bx = 16 * mb->mb_x + 4 * x4, by = 16 * mb->mb_y + 4 * y4;
    const s264_picbuf *pics[2] = {nullptr, nullptr};
    for (int l = 0; l < 2; l++)
        if (refs[l] >= 0)
            pics[l] = ref_pic(c, l, refs[l]);
    if (!pics[0] && !pics[1])
        return;
    const s264_dsp &k = s264_dsp_default();
    const frmbuf &f = c->cur_pic->fb;
    const int sy = f.stride_y, sc = f.stride_c;
    uint8_t *dy = f.y + by * sy + bx;
    const int co = (by >> 1) * sc + (bx >> 1);
    uint8_t *dcb = f.cb + co, *dcr = f.cr + co;
    const int first = pics[0] ? 0 : 1;
    luma_mc(k, pics[first]->fb, bx, by, w, h, mvs + 2 * first, dy, sy);
    chroma_mc(k, pics[first]->fb, bx, by, w, h, mvs + 2 * first, dcb, dcr, sc);
    const bool bi = pics[0] && pics[1];
    alignas(16) uint8_t ty[256], tcb[64], tcr[64];
    if (bi) {
        luma_mc(k, pics[1]->fb, bx, by, w, h, mvs + 2, ty, 16);
        chroma_mc(k, pics[1]->fb, bx, by, w, h, mvs + 2, tcb, tcr, 8);
    }
    const int wl = s264_wclass(w), wc = wl + 1;
    const int mode = c->wp_mode;
    if (mode == 1 || mode == 2) {
        const int dl = c->wp_log2_denom_y, dc = c->wp_log2_denom_c;
        if (bi) {
            const int8_t *o0 = c->wp_offset[refs[0]], *o1 = c->wp_offset[refs[1]];
            const int16_t *w0 = c->wp_weight[refs[0]], *w1 = c->wp_weight[refs[1]];
            bi_plane(k.weight_bi[wl], k.avg[wl], dy, sy, ty, 16, h, dl, w0[0], w1[1], (o0[0] + o1[1] + 1) >> 1);
            bi_plane(k.weight_bi[wc], k.avg[wc], dcb, sc, tcb, 8, h >> 1, dc, w0[2], w1[3], (o0[2] + o1[3] + 1) >> 1);
            bi_plane(k.weight_bi[wc], k.avg[wc], dcr, sc, tcr, 8, h >> 1, dc, w0[4], w1[5], (o0[4] + o1[5] + 1) >> 1);
        } else {
            const int l = first, r = refs[l];
            const int8_t *o = c->wp_offset[r];
            const int16_t *wt = c->wp_weight[r];
            uni_plane(k.weight_uni[wl], dy, sy, h, dl, wt[l], o[l]);
            uni_plane(k.weight_uni[wc], dcb, sc, h >> 1, dc, wt[2 + l], o[2 + l]);
            uni_plane(k.weight_uni[wc], dcr, sc, h >> 1, dc, wt[4 + l], o[4 + l]);
        }
        return;
    }
    if (!bi)
        return;
    const int w0 = mode == 3 ? c->wp_implicit[refs[0]][refs[1]] : 32;
    if (w0 == 32) {  // equal weights: the plain average
        k.avg[wl](dy, sy, ty, 16, h);
        k.avg[wc](dcb, sc, tcb, 8, h >> 1);
        k.avg[wc](dcr, sc, tcr, 8, h >> 1);
        return;
    }
    k.weight_bi[wl](dy, sy, ty, 16, h, 5, w0, 64 - w0, 0);
    k.weight_bi[wc](dcb, sc, tcb, 8, h >> 1, 5, w0, 64 - w0, 0);
    k.weight_bi[wc](dcr, sc, tcr, 8, h >> 1, 5, w0, 64 - w0, 0);
}

// Whether the 4x4 blocks of the w4 x h4 area at (x4, y4) share one motion.
bool uniform(const s264d_ctx *c, const s264d_mb *mb, int x4, int y4, int w4, int h4)
{
    const int8_t *refs = c->mb_ref + 32 * mb->mb_addr;
    const int16_t *mvs = c->mb_mv + 64 * mb->mb_addr;
    const int b0 = 4 * y4 + x4;
    for (int j = y4; j < y4 + h4; j++)
        for (int i = x4; i < x4 + w4; i++) {
            const int b = 4 * j + i;
            if (memcmp(refs + 2 * b, refs + 2 * b0, 2) || memcmp(mvs + 4 * b, mvs + 4 * b0, 8))
                return false;
        }
    return true;
}

}  // namespace

void s264d_inter_slice_init(s264d_ctx *c)
{
    for (int l = 0; l < 2; l++)
        for (int i = 0; i < S264D_MAX_REFS; i++)
            c->ref_id[l][i] = c->ref_list[l][i] ? c->ref_list[l][i]->pic_id : -2 - i;
    // Numbers for the deblocking that stand for the same picture in every
    // slice of this one (more than 16 pictures happen only in a damaged
    // stream: they share the last number).
    const int active[2] = {c->sh.slice_type == 2 ? 0 : c->sh.num_ref_idx_l0_active_minus1 + 1,
                           c->sh.slice_type == 1 ? c->sh.num_ref_idx_l1_active_minus1 + 1 : 0};
    memset(c->dref_of, 15, sizeof c->dref_of);
    for (int l = 0; l < 2; l++)
        for (int i = 0; i < active[l] && i < S264D_MAX_REFS; i++) {
            int k = 0;
            while (k < c->dref_count && c->dref_ids[k] != c->ref_id[l][i])
                k++;
            if (k == c->dref_count) {
                if (k < 16)
                    c->dref_ids[c->dref_count++] = c->ref_id[l][i];
                else
                    k = 15;
            }
            c->dref_of[l][i] = static_cast<uint8_t>(k);
        }
    if (c->sh.slice_type != 1)
        return;
    const int n0 = c->sh.num_ref_idx_l0_active_minus1 + 1, n1 = c->sh.num_ref_idx_l1_active_minus1 + 1;
    const int poc1 = c->ref_poc[1][0];
    for (int i = 0; i < S264D_MAX_REFS; i++) {
        c->dist_scale[i] = S264D_DSF_NONE;
        if (i >= n0)
            continue;
        const int poc0 = c->ref_poc[0][i];
        const int td = clip3(-128, 127, poc1 - poc0);
        if (c->ref_is_long[0][i] || td == 0)
            continue;
        const int tb = clip3(-128, 127, c->cur_poc - poc0);
        const int tx = (16384 + abs(td / 2)) / td;
        c->dist_scale[i] = clip3(-1024, 1023, (tb * tx + 32) >> 6);
    }
    if (c->wp_mode != 3)
        return;
    for (int i = 0; i < n0; i++)
        for (int j = 0; j < n1; j++) {
            int w0 = 32;
            const int poc0 = c->ref_poc[0][i], pj = c->ref_poc[1][j];
            const int td = clip3(-128, 127, pj - poc0);
            if (td && !c->ref_is_long[0][i] && !c->ref_is_long[1][j]) {
                const int tb = clip3(-128, 127, c->cur_poc - poc0);
                const int tx = (16384 + abs(td / 2)) / td;
                const int dsf = (tb * tx + 32) >> 6;
                if ((dsf >> 2) >= -64 && (dsf >> 2) <= 128)
                    w0 = 64 - (dsf >> 2);
            }
            c->wp_implicit[i][j] = static_cast<int16_t>(w0);
        }
}

int s264d_pred_inter(s264d_ctx *c, s264d_mb *mb)
{
    if (uniform(c, mb, 0, 0, 4, 4)) {
        predict_part(c, mb, 0, 0, 4, 4);
    } else {
        for (int k = 0; k < 4; k++) {
            const int x4 = (k & 1) * 2, y4 = (k >> 1) * 2;
            if (uniform(c, mb, x4, y4, 2, 2)) {
                predict_part(c, mb, x4, y4, 2, 2);
            } else {
                for (int i = 0; i < 4; i++)
                    predict_part(c, mb, x4 + (i & 1), y4 + (i >> 1), 1, 1);
            }
        }
    }
    const frmbuf &f = c->cur_pic->fb;
    s264d_add_luma_residual(mb, f.y + 16 * mb->mb_y * f.stride_y + 16 * mb->mb_x, f.stride_y);
    if (mb->cbp_chroma) {
        const int co = 8 * mb->mb_y * f.stride_c + 8 * mb->mb_x;
        s264_recon(mb->coef_cb, 8, f.cb + co, f.stride_c, 8);
        s264_recon(mb->coef_cr, 8, f.cr + co, f.stride_c, 8);
    }
    return 0;
}
