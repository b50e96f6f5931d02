// Macroblock layer with CAVLC (ITU-T H.264 clauses 7.3.5 and 9.2) for the
// four intra kinds: prediction modes, coded_block_pattern, mb_qp_delta and
// the residual, dequantised as it is placed.
#include <algorithm>
#include <cstring>

#include "s264td_cavlc.h"
#include "s264td_int.h"

namespace {

inline int16_t clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Availability of the left (A), top (B), top-right (C) and top-left (D)
// macroblocks: inside the picture and decoded in the same slice.
uint8_t mb_avail(const s264td_ctx *h, const s264td_mbrec *mb)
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

// Predicted intra mode from the 4x4 neighbours of raster block (bx, by).
int pred_mode(const s264td_ctx *h, const s264td_mbrec *mb, int bx, int by)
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

int read_modes(s264td_ctx *h, s264td_mbrec *mb)
{
    s264td_bs *b = &h->bs;
    if (mb->t8) {
        for (int k = 0; k < 4; ++k) {
            const int bx = (k & 1) * 2, by = (k >> 1) * 2;
            const int pred = pred_mode(h, mb, bx, by);
            int m = pred;
            if (!s264td_bs_u1(b)) {
                const int r = int(s264td_bs_u(b, 3));
                m = r < pred ? r : r + 1;
            }
            mb->modes[by * 4 + bx] = mb->modes[by * 4 + bx + 1] = uint8_t(m);
            mb->modes[by * 4 + bx + 4] = mb->modes[by * 4 + bx + 5] = uint8_t(m);
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            const int r = s264t_tbl_blk_zig_to_ras[i], bx = r & 3, by = r >> 2;
            const int pred = pred_mode(h, mb, bx, by);
            int m = pred;
            if (!s264td_bs_u1(b)) {
                const int rem = int(s264td_bs_u(b, 3));
                m = rem < pred ? rem : rem + 1;
            }
            mb->modes[r] = uint8_t(m);
        }
    }
    return b->over ? -1 : 0;
}

// nC of luma raster block (bx, by) (clause 9.2.1).
int luma_nc(const s264td_ctx *h, const s264td_mbrec *mb, const uint8_t *cur, int bx, int by)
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
    if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
    return na >= 0 ? na : nb >= 0 ? nb : 0;
}

int chroma_nc(const s264td_ctx *h, const s264td_mbrec *mb, const uint8_t *cur, int c, int bx, int by)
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
    if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
    return na >= 0 ? na : nb >= 0 ? nb : 0;
}

// ((c * LS) << s + round) >> shift, saturated to 16 bits.
inline int16_t dq(int32_t c, int32_t ls, int s, int round, int shift)
{
    return clamp16(((int64_t(c) * ls * (int64_t(1) << s)) + round) >> shift);
}

int residual(s264td_ctx *h, s264td_mbrec *mb)
{
    s264td_bs *b = &h->bs;
    uint8_t *cur = h->nnz + size_t(mb->addr) * 24;
    const int qp = mb->qp, qs = s264t_tbl_qp_div_6[qp] & 15, qm = s264t_tbl_qp_div_6[qp] >> 4;
    const int32_t *ls = h->ls4[0][qm];
    int32_t c[64], lv[16];
    uint8_t ps[16];

    if (mb->kind == S264_MB_I16x16) {
        std::fill(c, c + 16, 0);
        const int n = s264td_vld_cavlc(b, luma_nc(h, mb, cur, 0, 0), 16, lv, ps);
        if (n < 0) return -1;
        for (int i = 0; i < n; ++i) c[ps[i]] = lv[i];
        // Inverse Hadamard of the DC matrix (scan -> raster), then scaling.
        int32_t m[16], t[16];
        for (int i = 0; i < 16; ++i) m[s264t_tbl_zigzag4[i]] = c[i];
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
            for (int i = 0; i < 4; ++i)
                mb->coef_l[(i * 4) * 16 + j * 4] = dq(col[i], ls[0], qs, 32, 6);
        }
    }

    mb->luma_mask = 0;
    if (mb->kind == S264_MB_I8x8) {
        const int32_t *ls8 = h->ls8[qm];
        for (int k = 0; k < 4; ++k) {
            const int bx = (k & 1) * 2, by = (k >> 1) * 2;
            if (!(mb->cbp_l >> k & 1)) continue;
            std::memset(c, 0, sizeof c);
            int any = 0;
            for (int i = 0; i < 4; ++i) {
                const int sx = bx + (i & 1), sy = by + (i >> 1);
                const int n = s264td_vld_cavlc(b, luma_nc(h, mb, cur, sx, sy), 16, lv, ps);
                if (n < 0) return -1;
                cur[sy * 4 + sx] = uint8_t(n);
                any |= n;
                for (int j = 0; j < n; ++j) c[4 * ps[j] + i] = lv[j];
            }
            if (!any) continue;
            mb->luma_mask |= uint16_t(0x33u << (by * 4 + bx));
            int16_t *dst = mb->coef_l + by * 4 * 16 + bx * 4;
            for (int j = 0; j < 64; ++j) {
                if (!c[j]) continue;
                const int r = s264t_tbl_zigzag8[j];
                dst[(r >> 3) * 16 + (r & 7)] = dq(c[j], ls8[r], qs, 32, 6);
            }
        }
    } else {
        const bool ac = mb->kind == S264_MB_I16x16;
        for (int k = 0; k < 4; ++k) {
            if (!(mb->cbp_l >> k & 1)) continue;
            for (int i = 0; i < 4; ++i) {
                const int idx = k * 4 + i, r = s264t_tbl_blk_zig_to_ras[idx], bx = r & 3, by = r >> 2;
                const int n = s264td_vld_cavlc(b, luma_nc(h, mb, cur, bx, by), ac ? 15 : 16, lv, ps);
                if (n < 0) return -1;
                cur[r] = uint8_t(n);
                if (!n) continue;
                mb->luma_mask |= uint16_t(1u << r);
                int16_t *dst = mb->coef_l + by * 64 + bx * 4;
                for (int j = 0; j < n; ++j) {
                    const int pos = s264t_tbl_zigzag4[ps[j] + (ac ? 1 : 0)];
                    dst[(pos >> 2) * 16 + (pos & 3)] = dq(lv[j], ls[pos], qs, 8, 4);
                }
            }
        }
    }

    mb->chroma_mask[0] = mb->chroma_mask[1] = 0;
    if (mb->cbp_c) {
        for (int comp = 0; comp < 2; ++comp) {
            const int q = mb->qpc[comp], s = s264t_tbl_qp_div_6[q] & 15, m = s264t_tbl_qp_div_6[q] >> 4;
            const int32_t *lsc = h->ls4[1 + comp][m];
            int32_t dc[4] = {0, 0, 0, 0};
            const int n = s264td_vld_cavlc(b, -1, 4, lv, ps);
            if (n < 0) return -1;
            for (int i = 0; i < n; ++i) dc[ps[i]] = lv[i];
            const int32_t f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                                  dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
            for (int k = 0; k < 4; ++k) {
                const int16_t v = clamp16((int64_t(f[k]) * lsc[0] * (int64_t(1) << s)) >> 5);
                mb->coef_c[comp][(k >> 1) * 32 + (k & 1) * 4] = v;
                if (v) mb->chroma_mask[comp] |= uint8_t(1u << k);
            }
        }
    }
    for (int comp = 0; comp < 2; ++comp) {
        if (mb->cbp_c != 2) continue;
        const int q = mb->qpc[comp], s = s264t_tbl_qp_div_6[q] & 15, m = s264t_tbl_qp_div_6[q] >> 4;
        const int32_t *lsc = h->ls4[1 + comp][m];
        for (int k = 0; k < 4; ++k) {
            const int bx = k & 1, by = k >> 1;
            const int n = s264td_vld_cavlc(b, chroma_nc(h, mb, cur, comp, bx, by), 15, lv, ps);
            if (n < 0) return -1;
            cur[16 + 4 * comp + k] = uint8_t(n);
            if (!n) continue;
            mb->chroma_mask[comp] |= uint8_t(1u << k);
            int16_t *dst = mb->coef_c[comp] + by * 32 + bx * 4;
            for (int j = 0; j < n; ++j) {
                const int pos = s264t_tbl_zigzag4[ps[j] + 1];
                dst[(pos >> 2) * 8 + (pos & 3)] = dq(lv[j], lsc[pos], s, 8, 4);
            }
        }
    }
    return b->over ? -1 : 0;
}

void set_chroma_qp(s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb)
{
    mb->qp = uint8_t(h->qp);
    // Cb from chroma_qp_index_offset, Cr from second_chroma_qp_index_offset.
    mb->qpc[0] = s264t_tbl_qp_scale_c_w_clip51[h->qp + p->chroma_qp_index_offset + 14];
    mb->qpc[1] = s264t_tbl_qp_scale_c_w_clip51[h->qp + p->second_chroma_qp_index_offset + 14];
}

} // namespace

int s264td_vld_mb(s264td_ctx *h, s264td_mbrec *mb, const s264td_pps *p)
{
    s264td_bs *b = &h->bs;
    mb->avail = mb_avail(h, mb);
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
        std::memset(cur, 16, 24);
        std::memset(mb->modes, 2, 16);
        mb->cbp_l = 15;
        mb->cbp_c = 2;
        set_chroma_qp(h, p, mb);
        return s264td_bs_is_more_rbsp_data(b);
    }
    if (mb->kind == S264_MB_I4x4 && p->transform_8x8_mode && s264td_bs_u1(b)) {
        mb->kind = S264_MB_I8x8;
        mb->t8 = 1;
    }
    if (mb->kind == S264_MB_I16x16) {
        std::memset(mb->modes, 2, 16);
        mb->i16_mode = uint8_t((t - 1) % 4);
        mb->cbp_c = uint8_t(((t - 1) / 4) % 3);
        mb->cbp_l = t >= 13 ? 15 : 0;
    } else if (read_modes(h, mb) < 0) {
        return -1;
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
    set_chroma_qp(h, p, mb);
    std::memset(mb->coef_l, 0, sizeof mb->coef_l);
    std::memset(mb->coef_c, 0, sizeof mb->coef_c);
    mb->luma_mask = 0;
    mb->chroma_mask[0] = mb->chroma_mask[1] = 0;
    if ((mb->cbp_l || mb->cbp_c || mb->kind == S264_MB_I16x16) && residual(h, mb) < 0) return -1;
    return s264td_bs_is_more_rbsp_data(b);
}
