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

// One list's prediction of a w x h luma block and its two chroma blocks.
void s264d_mc_pred(const s264_picbuf *ref, int bx, int by, int w, int h, const int16_t *mv,
                   uint8_t *py, uint8_t *pcb, uint8_t *pcr)
{
    const frmbuf &f = ref->fb;
    const int x = bx + (mv[0] >> 2), y = by + (mv[1] >> 2);
    const int fx = mv[0] & 3, fy = mv[1] & 3;
    const int W = f.width, H = f.height;
    const s264_dsp &k = s264_dsp_default();
    uint8_t emu[21 * 24];
    // The kernels read up to column w + 9 (eight samples at a time).
    if (x - 2 < -VCODEC_BORDER_Y || x + w + 10 > W + VCODEC_BORDER_Y || y - 2 < -VCODEC_BORDER_Y ||
        y + h + 3 > H + VCODEC_BORDER_Y) {
        // Beyond the border: replicate the edge samples explicitly.
        for (int j = -2; j < h + 3; j++) {
            const uint8_t *row = f.y + clampi(y + j, 0, H - 1) * f.stride_y;
            for (int i = -2; i < w + 3; i++)
                emu[(j + 2) * 24 + i + 2] = row[clampi(x + i, 0, W - 1)];
        }
        k.mc_luma(py, 16, emu + 2 * 24 + 2, 24, w, h, fx, fy);
    } else {
        k.mc_luma(py, 16, f.y + y * f.stride_y + x, f.stride_y, w, h, fx, fy);
    }
    const int cw = w >> 1, ch = h >> 1;
    const int cx = (bx >> 1) + (mv[0] >> 3), cy = (by >> 1) + (mv[1] >> 3);
    const int cfx = mv[0] & 7, cfy = mv[1] & 7;
    const int Wc = f.width_c, Hc = f.height_c;
    const uint8_t *planes[2] = {f.cb, f.cr};
    uint8_t *out[2] = {pcb, pcr};
    const bool outside = cx < -VCODEC_BORDER_C || cx + cw + 5 > Wc + VCODEC_BORDER_C || cy < -VCODEC_BORDER_C ||
                         cy + ch + 1 > Hc + VCODEC_BORDER_C;
    for (int p = 0; p < 2; p++) {
        if (outside) {
            for (int j = 0; j <= ch; j++) {
                const uint8_t *row = planes[p] + clampi(cy + j, 0, Hc - 1) * f.stride_c;
                for (int i = 0; i <= cw; i++)
                    emu[j * 24 + i] = row[clampi(cx + i, 0, Wc - 1)];
            }
            k.mc_chroma(out[p], 8, emu, 24, cw, ch, cfx, cfy);
        } else {
            k.mc_chroma(out[p], 8, planes[p] + cy * f.stride_c + cx, f.stride_c, cw, ch, cfx, cfy);
        }
    }
}

namespace {

struct weights {
    int mode;      // 0 default, 1 explicit, 2 implicit
    int denom[3];  // log2 denominator per plane (Y, Cb, Cr)
    int w[2][3], o[2][3];
};

void write_plane(uint8_t *dst, int stride, int w, int h, const uint8_t *p0, const uint8_t *p1, int ps,
                 const weights &wt, int plane)
{
    const s264_dsp &k = s264_dsp_default();
    const int d = wt.denom[plane];
    if ((wt.mode == 0 || wt.mode == 2) && !(p0 && p1)) {
        const uint8_t *s = p0 ? p0 : p1;
        for (int y = 0; y < h; y++)
            memcpy(dst + y * stride, s + y * ps, w);
    } else if (wt.mode == 0) {
        k.avg(dst, stride, p0, p1, ps, w, h);
    } else if (p0 && p1) {
        k.weight_bi(dst, stride, p0, p1, ps, w, h, d, wt.w[0][plane], wt.w[1][plane],
                    (wt.o[0][plane] + wt.o[1][plane] + 1) >> 1);
    } else {
        const int l = p0 ? 0 : 1;
        k.weight_uni(dst, stride, p0 ? p0 : p1, ps, w, h, d, wt.w[l][plane], wt.o[l][plane]);
    }
}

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

void predict_part(s264d_ctx *c, s264d_mb *mb, int x4, int y4, int w4, int h4)
{
    const int b = 4 * y4 + x4;
    const int8_t *refs = c->mb_ref + 32 * mb->mb_addr + 2 * b;
    const int16_t *mvs = c->mb_mv + 64 * mb->mb_addr + 4 * b;
    const int w = 4 * w4, h = 4 * h4;
    const int bx = 16 * mb->mb_x + 4 * x4, by = 16 * mb->mb_y + 4 * y4;
    uint8_t py[2][256], pcb[2][64], pcr[2][64];
    bool used[2] = {false, false};
    const s264_picbuf *pics[2] = {nullptr, nullptr};
    for (int l = 0; l < 2; l++)
        if (refs[l] >= 0 && (pics[l] = ref_pic(c, l, refs[l])) != nullptr)
            used[l] = true;
    for (int l = 0; l < 2; l++) {
        if (!used[l])
            continue;
        s264d_mc_pred(pics[l], bx, by, w, h, mvs + 2 * l, py[l], pcb[l], pcr[l]);
    }
    if (!used[0] && !used[1])
        return;
    weights wt{};
    if (c->wp_mode == 1 || c->wp_mode == 2) {
        wt.mode = 1;
        wt.denom[0] = c->wp_log2_denom_y;
        wt.denom[1] = wt.denom[2] = c->wp_log2_denom_c;
        for (int l = 0; l < 2; l++) {
            if (!used[l])
                continue;
            const int r = refs[l];
            for (int p = 0; p < 3; p++) {
                wt.w[l][p] = c->wp_weight[r][2 * p + l];
                wt.o[l][p] = c->wp_offset[r][2 * p + l];
            }
        }
    } else if (c->wp_mode == 3 && used[0] && used[1]) {
        wt.mode = 2;
        wt.denom[0] = wt.denom[1] = wt.denom[2] = 5;
        const int w0 = c->wp_implicit[refs[0]][refs[1]];
        for (int p = 0; p < 3; p++) {
            wt.w[0][p] = w0;
            wt.w[1][p] = 64 - w0;
        }
    }
    const frmbuf &f = c->cur_pic->fb;
    uint8_t *dy = f.y + by * f.stride_y + bx;
    const int co = (by >> 1) * f.stride_c + (bx >> 1);
    write_plane(dy, f.stride_y, w, h, used[0] ? py[0] : nullptr, used[1] ? py[1] : nullptr, 16, wt, 0);
    write_plane(f.cb + co, f.stride_c, w / 2, h / 2, used[0] ? pcb[0] : nullptr, used[1] ? pcb[1] : nullptr, 8, wt, 1);
    write_plane(f.cr + co, f.stride_c, w / 2, h / 2, used[0] ? pcr[0] : nullptr, used[1] ? pcr[1] : nullptr, 8, wt, 2);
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
