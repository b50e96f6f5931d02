// Macroblock layer with CAVLC (ITU-T H.264 clauses 7.3.5 and 9.2) for the
// four intra kinds, and the set-up both entropy coders share: modes,
// patterns and QPs from the syntax, the residual placed and dequantised.
#include <algorithm>
#include <cstring>

#include "s264td_cavlc.h"
#include "s264td_int.h"
#include "s264td_mb.h"

// Left (A), top (B), top-right (C) and top-left (D) macroblocks: inside
// the picture and decoded in the same slice.
uint8_t s264td_mb_avail(const s264td_ctx *h, const s264td_mbrec *mb)
{
    const uint16_t *sl = h->mb_slice;
    const uint16_t me = h->slice_num;
    const int32_t a = int32_t(mb->addr), w = h->mbw;
    uint8_t f = 0;
    if (mb->x > 0 && sl[a - 1] == me) f |= S264_AV_A;
    if (mb->y > 0) {
        if (sl[a - w] == me) f |= S264_AV_B;
        if (mb->x > 0 && sl[a - w - 1] == me) f |= S264_AV_D;
        if (int32_t(mb->x) < w - 1 && sl[a - w + 1] == me) f |= S264_AV_C;
    }
    return f;
}

int s264td_pred_mode(const s264td_ctx *h, const s264td_mbrec *mb, int bx, int by)
{
    int a, b;
    if (bx > 0)
        a = mb->modes[by * 4 + bx - 1];
    else if (mb->avail & S264_AV_A)
        a = h->ipred[(mb->addr - 1) * 16 + by * 4 + 3];
    else
        return 2;
    if (by > 0)
        b = mb->modes[(by - 1) * 4 + bx];
    else if (mb->avail & S264_AV_B)
        b = h->ipred[(mb->addr - h->mbw) * 16 + 12 + bx];
    else
        return 2;
    return std::min(a, b);
}

void s264td_mb_set_qp(const s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb)
{
    mb->qp = uint8_t(h->qp);
    // Cb from chroma_qp_index_offset, Cr from second_chroma_qp_index_offset.
    mb->qpc[0] = s264t_tbl_qp_scale_c_w_clip51[h->qp + p->chroma_qp_index_offset + 14];
    mb->qpc[1] = s264t_tbl_qp_scale_c_w_clip51[h->qp + p->second_chroma_qp_index_offset + 14];
}

void s264td_mb_i16x16(s264td_mbrec *mb, uint32_t t)
{
    std::memset(mb->modes, 2, 16);
    mb->i16_mode = uint8_t((t - 1) % 4);
    mb->cbp_c = uint8_t(((t - 1) / 4) % 3);
    mb->cbp_l = t >= 13 ? 15 : 0;
}

void s264td_mb_pcm(s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb)
{
    std::memset(h->nnz + size_t(mb->addr) * 24, 16, 24);
    std::memset(mb->modes, 2, 16);
    mb->cbp_l = 15;
    mb->cbp_c = 2;
    s264td_mb_set_qp(h, p, mb);
}

// Inverse Hadamard of the Intra 16x16 DC matrix (c16 by scan position), then scaling.
void s264td_place_luma_dc(s264td_ctx *h, s264td_mbrec *mb, const int32_t *c16)
{
    const int qs = s264t_tbl_qp_div_6[mb->qp] & 15, qm = s264t_tbl_qp_div_6[mb->qp] >> 4;
    const int32_t *ls = h->ls4[0][qm];
    int32_t m[16], t[16];
    for (int i = 0; i < 16; ++i) m[s264t_tbl_zigzag4[i]] = c16[i];
    for (int i = 0; i < 4; ++i) {
        const int32_t *r = m + 4 * i;
        const int32_t e = r[0] + r[1], f = r[0] - r[1], g = r[2] + r[3], k = r[2] - r[3];
        t[4 * i + 0] = e + g;
        t[4 * i + 1] = e - g;
        t[4 * i + 2] = f - k;
        t[4 * i + 3] = f + k;
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t e = t[j] + t[4 + j], f = t[j] - t[4 + j], g = t[8 + j] + t[12 + j], k = t[8 + j] - t[12 + j];
        const int32_t col[4] = {e + g, e - g, f - k, f + k};
        for (int i = 0; i < 4; ++i) mb->coef_l[(i * 4) * 16 + j * 4] = s264td_dq(col[i], ls[0], qs, 32, 6);
    }
}

void s264td_place_chroma_dc(s264td_ctx *h, s264td_mbrec *mb, int comp, const int32_t *dc)
{
    const int q = mb->qpc[comp], s = s264t_tbl_qp_div_6[q] & 15, m = s264t_tbl_qp_div_6[q] >> 4;
    const int32_t *lsc = h->ls4[1 + comp][m];
    const int32_t f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                          dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
    for (int k = 0; k < 4; ++k) {
        const int16_t v = s264td_clamp16((int64_t(f[k]) * lsc[0] * (int64_t(1) << s)) >> 5);
        mb->coef_c[comp][(k >> 1) * 32 + (k & 1) * 4] = v;
        if (v) mb->chroma_mask[comp] |= uint8_t(1u << k);
    }
}

namespace {

// CAVLC blocks, nC from the count store (clause 9.2.1).
struct CavlcBlocks {
    s264td_ctx *h;
    s264td_mbrec *mb;
    uint8_t *cur;

    int nc(int na, int nb) const
    {
        if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
        return na >= 0 ? na : nb >= 0 ? nb : 0;
    }
    int luma_nc(int bx, int by) const
    {
        int na = -1, nb = -1;
        if (bx > 0)
            na = cur[by * 4 + bx - 1];
        else if (mb->avail & S264_AV_A)
            na = h->nnz[(mb->addr - 1) * 24 + by * 4 + 3];
        if (by > 0)
            nb = cur[(by - 1) * 4 + bx];
        else if (mb->avail & S264_AV_B)
            nb = h->nnz[(mb->addr - h->mbw) * 24 + 12 + bx];
        return nc(na, nb);
    }
    int chroma_nc(int c, int bx, int by) const
    {
        int na = -1, nb = -1;
        const int base = 16 + 4 * c;
        if (bx > 0)
            na = cur[base + by * 2];
        else if (mb->avail & S264_AV_A)
            na = h->nnz[(mb->addr - 1) * 24 + base + by * 2 + 1];
        if (by > 0)
            nb = cur[base + bx];
        else if (mb->avail & S264_AV_B)
            nb = h->nnz[(mb->addr - h->mbw) * 24 + base + 2 + bx];
        return nc(na, nb);
    }
    int luma_dc(int32_t *lv, uint8_t *ps) { return s264td_vld_cavlc(&h->bs, luma_nc(0, 0), 16, lv, ps); }
    int luma_4x4(int r, bool ac, int32_t *lv, uint8_t *ps)
    {
        return s264td_vld_cavlc(&h->bs, luma_nc(r & 3, r >> 2), ac ? 15 : 16, lv, ps);
    }
    // Four interleaved 4x4 blocks.
    int luma_8x8(int k, int32_t *c)
    {
        const int bx = (k & 1) * 2, by = (k >> 1) * 2;
        int32_t lv[16];
        uint8_t ps[16];
        int any = 0;
        for (int i = 0; i < 4; ++i) {
            const int sx = bx + (i & 1), sy = by + (i >> 1);
            const int n = s264td_vld_cavlc(&h->bs, luma_nc(sx, sy), 16, lv, ps);
            if (n < 0) return -1;
            cur[sy * 4 + sx] = uint8_t(n);
            any |= n;
            for (int j = 0; j < n; ++j) c[4 * ps[j] + i] = lv[j];
        }
        return any;
    }
    int chroma_dc(int, int32_t *lv, uint8_t *ps) { return s264td_vld_cavlc(&h->bs, -1, 4, lv, ps); }
    int chroma_ac(int comp, int k, int32_t *lv, uint8_t *ps)
    {
        return s264td_vld_cavlc(&h->bs, chroma_nc(comp, k & 1, k >> 1), 15, lv, ps);
    }
};

} // namespace

int s264td_vld_mb(s264td_ctx *h, s264td_mbrec *mb, const s264td_pps *p)
{
    s264td_bs *b = &h->bs;
    mb->avail = s264td_mb_avail(h, mb);
    mb->t8 = 0;
    uint8_t *cur = h->nnz + size_t(mb->addr) * 24;
    std::memset(cur, 0, 24);

    const uint32_t t = s264td_bs_read_ue(b);
    if (t > 25) return -1;
    mb->kind = s264td_tbl_mb_type_s2m_i[t];
    if (mb->kind == S264_MB_PCM) {
        s264td_bs_align(b);
        for (int i = 0; i < 384; ++i) mb->pcm[i] = uint8_t(s264td_bs_u(b, 8));
        if (b->over) return -1;
        s264td_mb_pcm(h, p, mb);
        return s264td_bs_is_more_rbsp_data(b);
    }
    if (mb->kind == S264_MB_I4x4 && p->transform_8x8_mode && s264td_bs_u1(b)) {
        mb->kind = S264_MB_I8x8;
        mb->t8 = 1;
    }
    if (mb->kind == S264_MB_I16x16) {
        s264td_mb_i16x16(mb, t);
    } else {
        s264td_mb_modes(h, mb, [b]() { return s264td_bs_u1(b) ? -1 : int(s264td_bs_u(b, 3)); });
        if (b->over) return -1;
    }
    const uint32_t cm = s264td_bs_read_ue(b);
    if (cm > 3) return -1;
    mb->chroma_mode = uint8_t(cm);
    if (mb->kind != S264_MB_I16x16) {
        const uint32_t cbp = s264td_bs_read_ue(b);
        if (cbp > 47) return -1;
        mb->cbp_l = s264t_tbl_cbp_intra[cbp] & 15;
        mb->cbp_c = s264t_tbl_cbp_intra[cbp] >> 4;
    }
    if (mb->cbp_l || mb->cbp_c || mb->kind == S264_MB_I16x16) {
        const int32_t d = s264td_bs_read_se(b);
        if (d < -26 || d > 25) return -1;
        h->qp = (h->qp + d + 52) % 52;
    }
    s264td_mb_set_qp(h, p, mb);
    CavlcBlocks src{h, mb, cur};
    if (s264td_mb_residual(h, mb, src) < 0 || b->over) return -1;
    return s264td_bs_is_more_rbsp_data(b);
}
